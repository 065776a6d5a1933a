#pragma once

#include <functional>

namespace varrelin {

// The desktop's global shortcut facility for Control-Alt-T. The handler is called on the main
// thread for each press. A combination already taken makes registration fail quietly.
class HotKeyService {
  public:
    virtual ~HotKeyService() = default;
    virtual bool registerHotKey(std::function<void()> handler) = 0;
};

}  // namespace varrelin
