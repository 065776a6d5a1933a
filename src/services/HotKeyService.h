#pragma once

#include <functional>

namespace varrelin {

// The desktop's global shortcut facility for Control-Alt-T. The handler is called on the main
// thread for each press. A combination already taken makes registration fail quietly.
class HotKeyService {
  public:
    virtual ~HotKeyService() = default;
    virtual bool registerHotKey(std::function<void()> handler) = 0;
    // For a desktop that may answer after registration returned (one that asks the user first):
    // called on the main thread with whether the key turned out to be ours. Set it before
    // registering.
    virtual void onLateAnswer(std::function<void(bool bound)> answered) { (void)answered; }
};

}  // namespace varrelin
