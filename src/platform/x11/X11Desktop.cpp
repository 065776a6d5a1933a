/*
 * Turns points relative to the primary output into X pixels and posts pointer motion, button and
 * wheel events there through XTEST, on a display connection that the object owns. Public methods
 * that touch the connection take the mutex and then work through the Locked helpers. Those helpers
 * expect it to be held already: the mutex is not recursive, so calling a public locking method
 * from inside another would hang. Conversions pass through mappingLocked, which joins the cached
 * output rectangle with the current pixel ratio, so a layout or scale change applies from the next
 * call.
 */
#include "platform/x11/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

namespace varrelin {

Result<std::unique_ptr<X11Desktop>> X11Desktop::open(const char* displayName) {
    // Has to come before XOpenDisplay: a display gets its own lock only if Xlib's threading was
    // set up when it was opened.
    XInitThreads();
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return Failure{"cannot open the X display \"" + std::string(XDisplayName(displayName)) +
                       "\""};
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        // Copied before the display is closed, because DisplayString points into the display
        // structure.
        const std::string name = DisplayString(dpy);
        XCloseDisplay(dpy);
        return Failure{"the X server at \"" + name + "\" lacks the XTEST extension"};
    }
    // Our own fake input must never be held back by another client's server grab.
    XTestGrabControl(dpy, True);
    // RandR is optional here. Without it no change events are asked for, and queryBoundsLocked
    // reports the whole screen.
    int rrEvent = 0, rrError = 0;
    if (XRRQueryExtension(dpy, &rrEvent, &rrError)) {
        XRRSelectInput(
            dpy, DefaultRootWindow(dpy),
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    return std::unique_ptr<X11Desktop>(new X11Desktop(dpy));
}

X11Desktop::~X11Desktop() {
    XCloseDisplay(dpy_);
}

std::string X11Desktop::displayName() const {
    return DisplayString(dpy_);
}

Rect X11Desktop::boundsLocked() const {
    // Screen changes arrive as RandR events on this connection; reading them costs no round
    // trip, so the cached geometry is dropped exactly when the layout changes.
    while (XPending(dpy_) > 0) {
        // The kind of event does not matter: whatever arrives empties the cache, at the cost of
        // one extra query at most.
        XEvent ev;
        XNextEvent(dpy_, &ev);
        cachedBounds_.reset();
    }
    if (cachedBounds_) return *cachedBounds_;
    cachedBounds_ = queryBoundsLocked();
    return *cachedBounds_;
}

Rect X11Desktop::queryBoundsLocked() const {
    const Window root = DefaultRootWindow(dpy_);
    const int screen = DefaultScreen(dpy_);
    // The answer for each failure below: no RandR, no resources, an output that is switched off,
    // or a CRTC of zero size.
    Rect whole{0, 0, static_cast<double>(DisplayWidth(dpy_, screen)),
               static_cast<double>(DisplayHeight(dpy_, screen))};
    int event = 0, error = 0;
    if (!XRRQueryExtension(dpy_, &event, &error)) return whole;
    // The Current variant returns what the server already knows instead of probing the hardware
    // for monitors, which can be slow.
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy_, root);
    if (!res) return whole;
    RROutput primary = XRRGetOutputPrimary(dpy_, root);
    // With no primary output set, the first one listed stands in for it. If that one drives no
    // CRTC, the whole screen is returned.
    if (primary == None && res->noutput > 0) primary = res->outputs[0];
    std::optional<Rect> found;
    if (primary != None) {
        if (XRROutputInfo* out = XRRGetOutputInfo(dpy_, res, primary)) {
            if (out->crtc != None) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy_, res, out->crtc)) {
                    if (crtc->width > 0 && crtc->height > 0) {
                        found = Rect{static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                                     static_cast<double>(crtc->width),
                                     static_cast<double>(crtc->height)};
                    }
                    // The rectangle was copied into `found`, so the RandR structures can be
                    // released at each level whatever was found.
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(out);
        }
    }
    XRRFreeScreenResources(res);
    return found.value_or(whole);
}

Rect X11Desktop::mainDisplayBounds() const {
    std::lock_guard lock(mutex_);
    return boundsLocked();
}

double X11Desktop::devicePixelRatio() const {
    return scaleSource_ ? saneScale(scaleSource_->devicePixelRatio()) : 1.0;
}

// Needs the mutex. With the primary output at x 1920, y 0 and a ratio of 2, the point (100, 50)
// maps to the pixel (2120, 100).
ScreenMapping X11Desktop::mappingLocked() const {
    const Rect b = boundsLocked();
    return {{b.x, b.y}, devicePixelRatio()};
}

ScreenMapping X11Desktop::mapping() const {
    std::lock_guard lock(mutex_);
    return mappingLocked();
}

// The size in points shrinks as the ratio grows: 3840 by 2160 pixels at a ratio of 2 give 1920 by
// 1080.
Size X11Desktop::mainDisplaySize() const {
    std::lock_guard lock(mutex_);
    const Rect r = boundsLocked();
    return mappingLocked().toPoints(Size{r.width, r.height});
}

void X11Desktop::moveLocked(Point p) {
    const Point d = mappingLocked().toDevice(p);
    // Screen -1 means the screen the pointer is on. Rounding to the nearest pixel, rather than
    // truncating, keeps fractional points from drifting towards zero.
    XTestFakeMotionEvent(dpy_, -1, static_cast<int>(std::lround(d.x)),
                         static_cast<int>(std::lround(d.y)), CurrentTime);
}

// The event type names the button (left for down/up/drag, right for the right pair).
void X11Desktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/, int /*clicks*/) {
    std::lock_guard lock(mutex_);
    // X button events happen where the pointer is, so every event first brings it to p.
    moveLocked(p);
    switch (type) {
        case MouseEventType::moved:
        // A drag needs nothing beyond the motion: the server still holds the button down from the
        // earlier leftDown.
        case MouseEventType::leftDragged:
            break;
        case MouseEventType::leftDown:
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            break;
        case MouseEventType::leftUp:
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
            break;
        case MouseEventType::rightDown:
            XTestFakeButtonEvent(dpy_, 3, True, CurrentTime);
            break;
        case MouseEventType::rightUp:
            XTestFakeButtonEvent(dpy_, 3, False, CurrentTime);
            break;
    }
    // Xlib buffers requests, so without this the motion and the button event could sit unsent
    // until some later call.
    XFlush(dpy_);
}

void X11Desktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    // May be 0 when the pixels do not yet fill a click; then the loop does not run and nothing is
    // flushed. A result of -3 presses and releases button 5 three times.
    const int32_t clicks = wheel_.add(pixels);
    const unsigned int wheelButton = clicks > 0 ? 4 : 5;
    for (int32_t k = 0; k < std::abs(clicks); ++k) {
        XTestFakeButtonEvent(dpy_, wheelButton, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, wheelButton, False, CurrentTime);
    }
    if (clicks != 0) XFlush(dpy_);
}

void X11Desktop::warp(Point p) {
    std::lock_guard lock(mutex_);
    const Point d = mappingLocked().toDevice(p);
    // With no source window the move is unconditional, and the target is relative to the root
    // window, as the mapping's pixels are.
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0,
                 static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.y)));
    XFlush(dpy_);
}

std::optional<Point> X11Desktop::cursorPosition() const {
    std::lock_guard lock(mutex_);
    Window rootOut = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &rootOut, &child, &rx, &ry, &wx, &wy,
                       &mask)) {
        return std::nullopt;  // the pointer is on another screen
    }
    // The cursor may be outside the primary output, so coordinates can be negative: at a ratio of
    // 1 with the primary output at x 1920, pixel 1000 becomes -920.
    return mappingLocked().toPoints(Point{static_cast<double>(rx), static_cast<double>(ry)});
}

}  // namespace varrelin
