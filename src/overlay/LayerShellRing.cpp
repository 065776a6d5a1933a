/*
 * Shows the overlay view's ring on a layer-shell surface through a private Wayland connection.
 * Activation creates the surface and commits it without a buffer; the compositor's configure event
 * then leads to two shared-memory buffers and the first paint. After that the view's `changed`
 * signal drives painting, held back while a frame callback is outstanding so that several changes
 * merge into one frame. A socket notifier feeds incoming events to the listeners, which recover
 * their object from the `data` pointer.
 */
#include "overlay/LayerShellRing.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "overlay/Overlay.h"
#include "overlay/RingPainter.h"
#include "platform/wayland/WaylandOutput.h"
// The generated header names an argument `namespace`, a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace varrelin {

void LayerShellRing::onConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w,
                                 uint32_t h) {
    static_cast<LayerShellRing*>(data)->configure(serial, w, h);
}

void LayerShellRing::onClosed(void* data, zwlr_layer_surface_v1*) {
    // The compositor removed the output; a new activation makes a new surface.
    static_cast<LayerShellRing*>(data)->destroySurface();
}

void LayerShellRing::onRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}

void LayerShellRing::onFrameDone(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<LayerShellRing*>(data);
    wl_callback_destroy(callback);
    // Cleared before painting, because `paint()` stores the next callback here.
    self->frame_ = nullptr;
    if (self->pending_) self->paint();
}

std::unique_ptr<LayerShellRing> LayerShellRing::create(OverlayView& view) {
    std::unique_ptr<LayerShellRing> ring(new LayerShellRing(view));
    if (!ring->connectDisplay()) return nullptr;
    return ring;
}

LayerShellRing::LayerShellRing(OverlayView& view)
    : view_(view), globals_(std::make_unique<WaylandGlobals>()) {}

// Also runs after a failed `connectDisplay()`, hence the null checks. Wayland objects go before
// the connection they belong to, and the notifier goes before the disconnect closes the descriptor
// it watches.
LayerShellRing::~LayerShellRing() {
    destroySurface();
    if (shell_) zwlr_layer_shell_v1_destroy(shell_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    notifier_.reset();
    if (display_) {
        releaseGlobals(*globals_);
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

bool LayerShellRing::connectDisplay() {
    display_ = wl_display_connect(nullptr);
    if (!display_) return false;
    if (!readGlobals(display_, *globals_)) return false;
    const auto shell = globals_->find("zwlr_layer_shell_v1");
    const auto compositor = globals_->find("wl_compositor");
    const auto shm = globals_->find("wl_shm");
    if (!shell.name || !compositor.name || !shm.name || !globals_->main.output) return false;
    shell_ = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(globals_->registry, shell.name, &zwlr_layer_shell_v1_interface, 1));
    // Version 4 is the first with `wl_surface_damage_buffer`, which `paint()` uses.
    compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(globals_->registry, compositor.name, &wl_compositor_interface, 4));
    shm_ =
        static_cast<wl_shm*>(wl_registry_bind(globals_->registry, shm.name, &wl_shm_interface, 1));
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { dispatch(); });
    // No buffer may be attached before the first configure, so earlier changes are dropped here;
    // the paint in `configure()` reads the view's state afresh.
    connect(&view_, &OverlayView::changed, this, [this] {
        if (!configured_) return;
        if (frame_) {
            pending_ = true;  // painted when the compositor shows the last one
        } else {
            paint();
        }
    });
    return wl_display_roundtrip(display_) >= 0;
}

void LayerShellRing::dispatch() {
    if (wl_display_dispatch(display_) < 0) {
        // The compositor is gone: nothing more can be shown; stop listening.
        notifier_->setEnabled(false);
    }
}

void LayerShellRing::flush() {
    wl_display_flush(display_);
}

// Repeating the current state does nothing. The flush matters because requests otherwise stay in
// the client's own buffer: the notifier reacts to incoming data alone.
void LayerShellRing::setActive(bool active) {
    if (active == (surface_ != nullptr)) return;
    if (active) {
        createSurface();
    } else {
        destroySurface();
    }
    flush();
}

void LayerShellRing::createSurface() {
    static const zwlr_layer_surface_v1_listener listener{onConfigure, onClosed};
    surface_ = wl_compositor_create_surface(compositor_);
    // An empty input region: pointer events pass to whatever lies beneath.
    wl_region* none = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    layer_ =
        zwlr_layer_shell_v1_get_layer_surface(shell_, surface_, globals_->main.output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "varrelin-ring");
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Over the whole output, panels included, and moving nothing else aside.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
    // Committing with no buffer asks the compositor for the first configure. With all four edges
    // anchored and no size requested, it picks the size itself.
    wl_surface_commit(surface_);
}

// Also reached from `onClosed`, so it has to leave the object ready for another `createSurface()`.
// Destroying the callback keeps `onFrameDone` from arriving for a dead surface, and the layer role
// goes before the surface that carries it. `size_` and `scale_` stay, but the freed buffers force
// a new allocation at the next configure.
void LayerShellRing::destroySurface() {
    if (frame_) {
        wl_callback_destroy(frame_);
        frame_ = nullptr;
    }
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = false;
    pending_ = false;
    shown_ = {};
    freeBuffers();
}

// Acknowledges first, since the commit in `paint()` must follow the acknowledgement. An unchanged
// size and scale keep the existing buffers.
void LayerShellRing::configure(uint32_t serial, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    if (size.isEmpty()) return;
    // The output's scale as last announced (the connection keeps following it).
    const int scale = std::max(1, static_cast<int>(globals_->main.bufferScale()));
    if (size != size_ || scale != scale_ || !buffers_[0].buffer) {
        freeBuffers();
        if (!allocate(size, scale)) return;
    }
    configured_ = true;
    shown_ = QRect(QPoint(0, 0), size_);  // the first buffer covers everything
    paint();
}

// Places both buffers one after the other in a single memory file. At 1920x1080 and scale 2 a row
// takes 3840 * 4 = 15360 bytes, a buffer 15360 * 2160 = 33177600 and the file twice that.
bool LayerShellRing::allocate(QSize size, int scale) {
    const QSize pixels = size * scale;
    const int stride = pixels.width() * 4;
    const size_t one = static_cast<size_t>(stride) * static_cast<size_t>(pixels.height());
    const int fd = memfd_create("varrelin-ring", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(2 * one)) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    memory_ = static_cast<uchar*>(memory);
    memorySize_ = 2 * one;
    std::memset(memory_, 0, memorySize_);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(2 * one));
    static const wl_buffer_listener release{onRelease};
    for (int i = 0; i < 2; ++i) {
        Buffer& b = buffers_[i];
        b.pixels = memory_ + i * one;
        // ARGB8888 in memory order B, G, R, A: QImage's premultiplied ARGB32 on little-endian.
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * one), pixels.width(),
                                             pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
        wl_buffer_add_listener(b.buffer, &release, &b);
        b.busy = false;
        b.drawn = QRect(QPoint(0, 0), size);  // unknown: cleared in full on first use
    }
    // Pool and descriptor can go now: the buffers keep the compositor's storage alive, and the
    // mapping stays valid until `munmap`.
    wl_shm_pool_destroy(pool);
    close(fd);
    size_ = size;
    scale_ = scale;
    wl_surface_set_buffer_scale(surface_, scale);
    return true;
}

void LayerShellRing::freeBuffers() {
    for (Buffer& b : buffers_) {
        if (b.buffer) wl_buffer_destroy(b.buffer);
        b = {};
    }
    if (memory_) munmap(memory_, memorySize_);
    memory_ = nullptr;
    memorySize_ = 0;
}

// Redraws just the areas that can differ, which are not the same for the buffer and the screen.
// Say the ring went from A to B and now to C: the free buffer still holds A, so A and C are
// cleared and C is painted, while the screen shows B, so the damage covers A, B and C.
void LayerShellRing::paint() {
    pending_ = false;
    Buffer* target = !buffers_[0].busy ? &buffers_[0] : !buffers_[1].busy ? &buffers_[1] : nullptr;
    if (!target || !surface_) {
        pending_ = true;  // both with the compositor: wait for the next frame
        return;
    }
    const RingState state = view_.state();
    const QRect now = ringPaintBounds(state).toAlignedRect().intersected(QRect({0, 0}, size_));
    const QRect area = target->drawn.united(now);
    const QSize pixels = size_ * scale_;
    // Wraps the shared memory without copying, so the painter writes straight into the buffer.
    QImage image(target->pixels, pixels.width(), pixels.height(), pixels.width() * 4,
                 QImage::Format_ARGB32_Premultiplied);
    // Painted in logical pixels, as the ring window would be; the image holds device pixels.
    image.setDevicePixelRatio(scale_);
    if (!area.isEmpty()) {
        QPainter p(&image);
        p.setClipRect(area);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintRing(p, state);
    }
    target->drawn = now;
    const QRect damage = area.united(shown_);
    shown_ = now;
    // From here until `onRelease` the compositor may read the buffer, so `paint()` won't pick it.
    target->busy = true;
    wl_surface_attach(surface_, target->buffer, 0, 0);
    if (!damage.isEmpty()) {
        // Damage is in buffer pixels: a 50x50 area at (10, 20) with scale 2 becomes 100x100 at
        // (20, 40).
        wl_surface_damage_buffer(surface_, damage.x() * scale_, damage.y() * scale_,
                                 damage.width() * scale_, damage.height() * scale_);
    }
    static const wl_callback_listener done{onFrameDone};
    // Requested before the commit, since the callback belongs to the commit that follows it.
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &done, this);
    wl_surface_commit(surface_);
    flush();
}

}  // namespace varrelin
