#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/MainThread.h"
#include "platform/x11/HotKeyGrab.h"
#include "services/HotKeyService.h"

namespace varrelin {

// Control-Alt-T on an X display, with a connection and thread of its own so that it works without
// a toolkit. Each press calls the handler on `main`; holding the key down (auto-repeat) counts
// once.
class X11HotKey final : public HotKeyService {
  public:
    // `main` must outlive this object; `displayName` null means $DISPLAY.
    explicit X11HotKey(MainThread& main, std::string displayName = {});
    ~X11HotKey() override;
    X11HotKey(const X11HotKey&) = delete;
    X11HotKey& operator=(const X11HotKey&) = delete;

    // Grabs the key on first use and replaces the handler. False when there is no display or
    // another client holds the combination; the key then does nothing.
    bool registerHotKey(std::function<void()> handler) override;

  private:
    struct Shared {
        std::mutex mutex;
        std::function<void()> handler;
    };
    void run();
    void pressed();

    MainThread& main_;
    std::string displayName_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    xcb_connection_t* conn_ = nullptr;
    std::optional<HotKeyGrab> grab_;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace varrelin
