/*
 * Performs the opening handshake of an X11 client by hand over the display's Unix socket and
 * reports whether the server accepts it. The cookie is read from the authority file, packed into
 * the set-up request, and the verdict is the first byte of the reply. Failures along the way give
 * false.
 */
#include "XServerAnswers.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace varrelin::test {

namespace {

// The cookie of an Xauthority file's first MIT-MAGIC-COOKIE-1 entry: records of a 16-bit family
// and four counted strings (address, display number, name, data), big-endian lengths.
std::string cookieOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, which leads to an empty cookie and a request
    // without authentication.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    size_t at = 0;
    // Reads one counted string and moves past it, or returns false if the file ends first. Bytes 0
    // and 18 announce 18 characters, the length of "MIT-MAGIC-COOKIE-1". The uint8_t casts keep
    // bytes above 127 from turning negative.
    const auto field = [&](std::string& out) {
        if (at + 2 > bytes.size()) return false;
        const size_t n = (uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]);
        if (at + 2 + n > bytes.size()) return false;
        out = bytes.substr(at + 2, n);
        at += 2 + n;
        return true;
    };
    while (at + 2 <= bytes.size()) {
        at += 2;  // family
        std::string address, number, name, data;
        if (!field(address) || !field(number) || !field(name) || !field(data)) break;
        // Address and display number are read just to get past them; they are not compared with
        // the display asked for.
        if (name == "MIT-MAGIC-COOKIE-1") return data;
    }
    return {};
}

// Rounds up to a multiple of four, as X11 requires for these strings: 18 becomes 20, 16 stays 16.
size_t padded(size_t n) {
    return (n + 3) & ~size_t(3);
}

}  // namespace

bool xServerAnswers(const std::string& display, const std::string& authorityFile,
                    std::chrono::milliseconds limit) {
    if (display.size() < 2 || display[0] != ':') return false;
    // Drops a screen suffix: ":1.0" gives "1". Without a dot the count is huge and substr stops at
    // the end, so ":12" gives "12".
    const std::string number = display.substr(1, display.find('.') - 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;

    // The connection set-up request, little-endian, protocol 11.0, with the cookie if any.
    const std::string cookie = authorityFile.empty() ? std::string() : cookieOf(authorityFile);
    const std::string name = cookie.empty() ? std::string() : "MIT-MAGIC-COOKIE-1";
    // The lengths in the header are the unpadded ones. With a 16-byte cookie the request is 12 +
    // 20 + 16 = 48 bytes.
    std::vector<char> request(12, 0);
    request[0] = 'l';
    request[2] = 11;
    request[6] = char(name.size());
    request[8] = char(cookie.size());
    request.insert(request.end(), name.begin(), name.end());
    request.resize(12 + padded(name.size()), 0);
    request.insert(request.end(), cookie.begin(), cookie.end());
    request.resize(12 + padded(name.size()) + padded(cookie.size()), 0);
    ok = ok && write(s, request.data(), request.size()) == ssize_t(request.size());

    // The first byte of the reply: 1 is success, 0 refused, 2 more authentication wanted.
    pollfd p{s, POLLIN, 0};
    char status = 0;
    // The read comes after poll reports data, so a silent server costs at most the limit rather
    // than blocking.
    ok = ok && poll(&p, 1, int(limit.count())) == 1 && read(s, &status, 1) == 1 && status == 1;
    close(s);
    return ok;
}

}  // namespace varrelin::test
