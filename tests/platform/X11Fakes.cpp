#include "X11Fakes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace varrelin::test {

XInputFaker::XInputFaker(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    // All three pointers stay null, so both checks report false and the destructor has nothing to
    // close.
    if (!dpy_) return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy_, XIAllDevices, &count);
    for (int k = 0; k < count; ++k) {
        const XIDeviceInfo& d = devices[k];
        // XTEST's devices are slaves as well and would otherwise be taken for the hardware.
        if (std::strstr(d.name, "XTEST")) continue;
        if (d.use == XISlavePointer && !mouse_)
            mouse_ = XOpenDevice(dpy_, static_cast<XID>(d.deviceid));
        if (d.use == XISlaveKeyboard && !keyboard_)
            keyboard_ = XOpenDevice(dpy_, static_cast<XID>(d.deviceid));
    }
    XIFreeDeviceInfo(devices);
}

XInputFaker::~XInputFaker() {
    if (!dpy_) return;
    if (mouse_) XCloseDevice(dpy_, static_cast<XDevice*>(mouse_));
    if (keyboard_) XCloseDevice(dpy_, static_cast<XDevice*>(keyboard_));
    XCloseDisplay(dpy_);
}

bool XInputFaker::ok() const {
    return dpy_ && mouse_ && keyboard_;
}

void XInputFaker::hardwareMotion(int x, int y) {
    int axes[2] = {x, y};
    // False makes the two axes, counted from 0, an absolute position.
    XTestFakeDeviceMotionEvent(dpy_, static_cast<XDevice*>(mouse_), False, 0, axes, 2, CurrentTime);
    sync();
}

void XInputFaker::hardwareKey(const char* keysym) {
    const unsigned int code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
    XTestFakeDeviceKeyEvent(dpy_, static_cast<XDevice*>(keyboard_), code, True, nullptr, 0,
                            CurrentTime);
    XTestFakeDeviceKeyEvent(dpy_, static_cast<XDevice*>(keyboard_), code, False, nullptr, 0,
                            CurrentTime);
    sync();
}

void XInputFaker::xtestKeys(const std::vector<std::string>& keysyms) {
    for (const auto& s : keysyms)
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, XStringToKeysym(s.c_str())), True,
                          CurrentTime);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, XStringToKeysym(it->c_str())), False,
                          CurrentTime);
    }
    sync();
}

void XInputFaker::xtestMotion(int x, int y) {
    // Screen -1 is the one the pointer is on.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    sync();
}

void XInputFaker::sync() {
    // Returns once the server has processed the requests; other clients may still have the
    // resulting events to read.
    XSync(dpy_, False);
}

unsigned XInputFaker::heldButtons() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

}  // namespace varrelin::test
