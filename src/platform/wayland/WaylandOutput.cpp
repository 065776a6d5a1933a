/*
 * Gathers the globals of a Wayland connection and follows the first output's size and position.
 * The C listeners receive a pointer to the struct they fill and pass each event to it, and every
 * size-related event recomputes the logical size from what is known so far. readGlobals() needs
 * two round trips, because the output can be bound only after the registry has announced it and
 * reports its properties only after that.
 */
#include "platform/wayland/WaylandOutput.h"

#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace varrelin {

namespace {

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    // Announcement order is kept, so find() returns the first output when there are several.
    static_cast<WaylandGlobals*>(data)->offers.push_back({interface, {name, version}});
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{onGlobal, onGlobalRemove};

void onGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t) {}
void onMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    // A compositor may list other modes too; only the current one describes the screen.
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<WaylandOutput*>(data)->mode(w, h);
}
void onDone(void*, wl_output*) {}
void onScale(void* data, wl_output*, int32_t factor) {
    static_cast<WaylandOutput*>(data)->scale(factor);
}
// Bound at version 2: the name and description events never come.
const wl_output_listener kOutput{onGeometry, onMode, onDone, onScale, nullptr, nullptr};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<WaylandOutput*>(data)->logicalPosition(x, y);
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    static_cast<WaylandOutput*>(data)->logicalSize(w, h);
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onName(void*, zxdg_output_v1*, const char*) {}
void onDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput{onLogicalPosition, onLogicalSize, onXdgDone, onName,
                                         onDescription};

}  // namespace

WaylandGlobals::Offer WaylandGlobals::find(const std::string& interface) const {
    for (const auto& [name, offer] : offers) {
        if (name == interface) return offer;
    }
    // An offer with name 0 stands for "not offered", which callers test for.
    return {};
}

void WaylandOutput::mode(int32_t width, int32_t height) {
    modeWidth_ = width;
    modeHeight_ = height;
    update();
}

void WaylandOutput::scale(int32_t factor) {
    // update() divides by this value, so it must never be zero.
    scale_ = factor > 0 ? factor : 1;
    update();
}

void WaylandOutput::logicalSize(int32_t width, int32_t height) {
    logicalWidth_ = width;
    logicalHeight_ = height;
    update();
}

// The xdg-output size wins once known, since the fallback can only divide by a whole number: a
// 3840 x 2160 mode at scale 2 gives 1920 x 1080. Events arrive one by one, so a mode heard before
// its scale is first taken at scale 1 and corrected by the next call. With neither size known, the
// old value stays.
void WaylandOutput::update() {
    if (logicalWidth_ > 0 && logicalHeight_ > 0) {
        logical = {double(logicalWidth_), double(logicalHeight_)};
    } else if (modeWidth_ > 0 && modeHeight_ > 0) {
        logical = {double(modeWidth_ / scale_), double(modeHeight_ / scale_)};
    }
}

bool readGlobals(wl_display* display, WaylandGlobals& out) {
    out.registry = wl_display_get_registry(display);
    // The listeners keep this address for as long as the proxies live, so the struct must not
    // move.
    wl_registry_add_listener(out.registry, &kRegistry, &out);
    if (wl_display_roundtrip(display) < 0) return false;

    const auto output = out.find("wl_output");
    // A missing output is not a connection failure; the caller has to check the size itself.
    if (output.name == 0) return true;
    out.main.output = static_cast<wl_output*>(wl_registry_bind(
        out.registry, output.name, &wl_output_interface, std::min<uint32_t>(output.version, 2)));
    wl_output_add_listener(out.main.output, &kOutput, &out.main);
    zxdg_output_manager_v1* manager = nullptr;
    if (const auto m = out.find("zxdg_output_manager_v1"); m.name != 0) {
        manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(out.registry, m.name, &zxdg_output_manager_v1_interface,
                             std::min<uint32_t>(m.version, 2)));
        out.main.xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, out.main.output);
        zxdg_output_v1_add_listener(out.main.xdgOutput, &kXdgOutput, &out.main);
    }
    // Delivers the first mode, scale and logical size, so they are known on return.
    const bool ok = wl_display_roundtrip(display) >= 0;
    // The xdg-output lives on without its manager, and keeps telling the logical size.
    if (manager) zxdg_output_manager_v1_destroy(manager);
    return ok;
}

// Copes with a partly filled struct, and the final reset makes a second call do nothing. The
// xdg-output goes before the output it describes.
void releaseGlobals(WaylandGlobals& g) {
    if (g.main.xdgOutput) zxdg_output_v1_destroy(g.main.xdgOutput);
    if (g.main.output) wl_output_destroy(g.main.output);
    if (g.registry) wl_registry_destroy(g.registry);
    g = {};
}

}  // namespace varrelin
