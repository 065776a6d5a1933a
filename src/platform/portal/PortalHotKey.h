#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/MainThread.h"
#include "services/HotKeyService.h"

namespace varrelin {

// Control-Alt-T on Wayland desktops through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts over D-Bus): a session is created and the shortcut bound
// with "CTRL+ALT+t" as the preferred trigger; the desktop may ask the user to confirm or choose
// another key. Each activation calls the handler on `main`. The D-Bus work runs on a thread of
// its own with a private GLib main context.
class PortalHotKey final : public HotKeyService {
  public:
    static constexpr const char* shortcutId = "toggle-touch-control";

    // `busAddress` empty means the session bus.
    explicit PortalHotKey(MainThread& main, std::string busAddress = {});
    ~PortalHotKey() override;
    PortalHotKey(const PortalHotKey&) = delete;
    PortalHotKey& operator=(const PortalHotKey&) = delete;

    // Replaces the handler; on first use asks the portal for the shortcut. False when no portal
    // offers GlobalShortcuts (the key then does nothing). The binding itself completes later, and
    // if the user or the desktop refuses it, the key does nothing either.
    bool registerHotKey(std::function<void()> handler) override;

    enum class Binding { pending, bound, refused };
    // The portal's answer to the binding so far (for diagnostics and tests).
    Binding binding() const;

    struct Shared;

  private:
    MainThread& main_;
    std::string address_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace varrelin
