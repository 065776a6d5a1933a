#pragma once

#include <QObject>
#include <QRect>
#include <QSocketNotifier>
#include <memory>

struct wl_display;
struct wl_compositor;
struct wl_shm;
struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace varrelin {

class OverlayView;
struct WaylandGlobals;

// The ring on wlroots compositors: a layer-shell surface on the overlay layer over the main output,
// with an empty input region (every click goes to the window beneath) and no keyboard focus. Qt
// 6.4 cannot make such a surface itself, so this is a plain Wayland client on a connection of its
// own, showing what the ring window would paint, in shared-memory buffers painted by QPainter.
class LayerShellRing final : public QObject {
    Q_OBJECT

  public:
    // None when there is no Wayland display or it offers no layer shell.
    static std::unique_ptr<LayerShellRing> create(OverlayView& view);
    ~LayerShellRing() override;

    // Maps the surface (and keeps it in step with the view) or removes it.
    void setActive(bool active);
    bool active() const { return surface_ != nullptr; }
    // The surface's size as the compositor configured it; empty before the first configure.
    QSize size() const { return size_; }
    // Buffer pixels per logical pixel: the main output's scale, so a HiDPI screen gets a sharp
    // ring rather than one the compositor enlarged.
    int bufferScale() const { return scale_; }

  private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* pixels = nullptr;
        bool busy = false;  // held by the compositor until it releases it
        QRect drawn;        // what this buffer shows besides transparency
    };

    explicit LayerShellRing(OverlayView& view);
    bool connectDisplay();
    void createSurface();
    void destroySurface();
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    bool allocate(QSize size, int scale);
    void freeBuffers();
    void paint();
    void dispatch();
    void flush();

    static void onConfigure(void*, zwlr_layer_surface_v1*, uint32_t, uint32_t, uint32_t);
    static void onClosed(void*, zwlr_layer_surface_v1*);
    static void onRelease(void*, wl_buffer*);
    static void onFrameDone(void*, wl_callback*, uint32_t);

    OverlayView& view_;
    wl_display* display_ = nullptr;
    std::unique_ptr<WaylandGlobals> globals_;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_callback* frame_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QSize size_;     // logical pixels
    int scale_ = 1;  // buffer pixels per logical pixel: the output's scale
    Buffer buffers_[2];
    uchar* memory_ = nullptr;
    size_t memorySize_ = 0;
    QRect shown_;  // what the surface shows now
    bool configured_ = false;
    bool pending_ = false;  // a change waits for the next frame
};

}  // namespace varrelin
