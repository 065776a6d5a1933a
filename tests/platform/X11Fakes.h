#pragma once

#include <string>
#include <vector>

using Display = struct _XDisplay;

namespace varrelin::test {

// A test's own connection to a private X server, to fake input as a user would make it: on the
// server's real (non-XTEST) devices, or through XTEST like another program.
class XInputFaker {
  public:
    explicit XInputFaker(const std::string& display);
    ~XInputFaker();
    XInputFaker(const XInputFaker&) = delete;
    XInputFaker& operator=(const XInputFaker&) = delete;
    bool ok() const;  // connected, with a hardware mouse and keyboard
    bool dpyOk() const { return dpy_ != nullptr; }

    // As the server's own mouse and keyboard (hardware, not XTEST).
    void hardwareMotion(int x, int y);
    void hardwareKey(const char* keysym);
    // Through XTEST: a key combination pressed in order and released in reverse.
    void xtestKeys(const std::vector<std::string>& keysyms);
    void xtestMotion(int x, int y);
    void sync();
    // The mouse buttons the server shows held (its button masks), as any client sees them.
    unsigned heldButtons();

  private:
    Display* dpy_ = nullptr;
    void* mouse_ = nullptr;     // XDevice*
    void* keyboard_ = nullptr;  // XDevice*
};

}  // namespace varrelin::test
