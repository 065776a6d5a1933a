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
// (org.freedesktop.portal.GlobalShortcuts over D-Bus): a session is created with the shortcut
// ("CTRL+ALT+t" as the preferred trigger) and, unless the session already holds it, the shortcut
// is bound; the desktop may ask the user to confirm or choose another key. The key counts as ours
// only when the portal names our shortcut in an answer: some portals read shortcuts only from
// CreateSession and answer BindShortcuts with an empty list, others the other way round. Each
// activation calls the handler on `main`. The D-Bus work runs on a thread of its own with a
// private GLib main context.
class PortalHotKey final : public HotKeyService {
  public:
    static constexpr const char* shortcutId = "toggle-touch-control";

    // `busAddress` empty means the session bus.
    explicit PortalHotKey(MainThread& main, std::string busAddress = {});
    ~PortalHotKey() override;
    PortalHotKey(const PortalHotKey&) = delete;
    PortalHotKey& operator=(const PortalHotKey&) = delete;

    // Replaces the handler; on first use asks the portal for the shortcut and waits a moment for
    // its answer. False when no portal offers GlobalShortcuts or the portal answered without our
    // shortcut (the key then does nothing). True when the key is bound, or when the portal has not
    // answered yet (it may be asking the user): onLateAnswer then tells how it ended.
    bool registerHotKey(std::function<void()> handler) override;
    void onLateAnswer(std::function<void(bool bound)> answered) override;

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
