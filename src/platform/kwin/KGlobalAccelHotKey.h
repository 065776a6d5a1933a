#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/MainThread.h"
#include "platform/dbus/BusThread.h"
#include "services/HotKeyService.h"

namespace varrelin {

// Control-Alt-T on KDE Plasma through its global shortcut service, org.kde.kglobalaccel (hosted
// by KWin on Plasma's Wayland session): our action is registered with Ctrl+Alt+T as its key, and
// each globalShortcutPressed of it calls the handler on `main`. A key another component already
// holds comes back empty: registration then fails and the key does nothing. A key the user chose
// for the action in Plasma's settings is kept, and one the user gives it there later works at once
// (onLateAnswer hears of it).
class KGlobalAccelHotKey final : public HotKeyService {
  public:
    static constexpr const char* component = "varrelin";
    static constexpr const char* action = "toggle-touch-control";
    // Qt's number for Ctrl+Alt+T, the form kglobalaccel keeps keys in.
    static constexpr int ctrlAltT = 0x04000000 | 0x08000000 | 0x54;

    // `busAddress` empty means the session bus.
    explicit KGlobalAccelHotKey(MainThread& main, std::string busAddress = {})
        : presses_(main), address_(std::move(busAddress)), main_(main) {}

    // Whether kglobalaccel runs on the bus (`busAddress` empty: the session bus). Plasma's KWin
    // hosts it; elsewhere the desktop portal serves instead.
    static bool offered(const std::string& busAddress = {});

    // Replaces the handler; on first use registers the action. False when kglobalaccel does not
    // answer or gives the action no key.
    bool registerHotKey(std::function<void()> handler) override;
    // Called on the main thread whenever Plasma's settings give the action a key or take it away.
    void onLateAnswer(std::function<void(bool bound)> answered) override;

    // What onLateAnswer set, shared with the bus thread's calls to the main thread.
    struct Late {
        std::mutex mutex;
        std::function<void(bool)> answered;
    };

  private:
    HotKeyPresses presses_;
    std::string address_;
    MainThread& main_;
    std::shared_ptr<Late> late_ = std::make_shared<Late>();
    unsigned pressedSignal_ = 0;  // bus thread only
    unsigned changedSignal_ = 0;  // bus thread only
    // Last: its thread ends before the members it calls back into.
    BusThread bus_;
};

}  // namespace varrelin
