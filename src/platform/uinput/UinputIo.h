#pragma once

#include <sys/types.h>

#include <cstddef>

namespace varrelin {

// The system calls a uinput device needs, behind an interface so the device set-up and the event
// records can be checked without /dev/uinput.
class UinputIo {
  public:
    virtual ~UinputIo() = default;
    virtual int open(const char* path) = 0;
    virtual int ioctl(int fd, unsigned long request, const void* arg) = 0;
    // ioctls that take a plain integer argument (UI_SET_EVBIT, UI_SET_KEYBIT, ...).
    virtual int ioctlInt(int fd, unsigned long request, int value) = 0;
    virtual ssize_t write(int fd, const void* data, size_t size) = 0;
    virtual int close(int fd) = 0;

    static UinputIo& system();
};

}  // namespace varrelin
