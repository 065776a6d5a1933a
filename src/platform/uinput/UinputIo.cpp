/*
 * Forwards each call of the interface straight to the operating system, through one stateless
 * object shared by all callers; results and errno reach the caller unchanged.
 */
#include "platform/uinput/UinputIo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varrelin {

namespace {

class SystemUinputIo final : public UinputIo {
  public:
    // Close-on-exec keeps programs started by this process from inheriting the descriptor and
    // holding the device open.
    int open(const char* path) override { return ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
    int ioctl(int fd, unsigned long request, const void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    int ioctlInt(int fd, unsigned long request, int value) override {
        return ::ioctl(fd, request, value);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        return ::write(fd, data, size);
    }
    int close(int fd) override { return ::close(fd); }
};

}  // namespace

UinputIo& UinputIo::system() {
    static SystemUinputIo io;
    return io;
}

}  // namespace varrelin
