#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/MainThread.h"
#include "services/HotKeyService.h"

namespace varrelin {

// Control-Alt-T on KDE Plasma through its global shortcut service, org.kde.kglobalaccel (hosted
// by KWin on Plasma's Wayland session): our action is registered with Ctrl+Alt+T as its key, and
// each globalShortcutPressed of it calls the handler on `main`. A key another component already
// holds comes back empty: registration then fails and the key does nothing. A key the user chose
// for the action in Plasma's settings is kept. The D-Bus work runs on a thread of its own with a
// private GLib main context.
class KGlobalAccelHotKey final : public HotKeyService {
  public:
    static constexpr const char* component = "varrelin";
    static constexpr const char* action = "toggle-touch-control";
    // Qt's number for Ctrl+Alt+T, the form kglobalaccel keeps keys in.
    static constexpr int ctrlAltT = 0x04000000 | 0x08000000 | 0x54;

    // `busAddress` empty means the session bus.
    explicit KGlobalAccelHotKey(MainThread& main, std::string busAddress = {});
    ~KGlobalAccelHotKey() override;
    KGlobalAccelHotKey(const KGlobalAccelHotKey&) = delete;
    KGlobalAccelHotKey& operator=(const KGlobalAccelHotKey&) = delete;

    // Replaces the handler; on first use registers the action. False when kglobalaccel does not
    // answer or gives the action no key.
    bool registerHotKey(std::function<void()> handler) override;

    struct Shared;

  private:
    MainThread& main_;
    std::string address_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace varrelin
