#pragma once

#include <string>

#include "Printer.h"
#include "engine/Engine.h"

namespace varrelin::replay {

// Prints what the window would show as it changes: the gesture label with its state, and the
// knock note.
class FeedPrinter {
  public:
    explicit FeedPrinter(const Printer& out) : out_(out) {}
    // Listens to the engine's feeds from now on.
    void watch(Engine& engine);
    // Prints the label and the state when either changed since the last line. Called each time
    // the main queue has run: label and state reach the main thread as two hand-offs, and one
    // line tells both.
    void flush();

  private:
    const Printer& out_;
    Engine* engine_ = nullptr;
    std::string lastLabel_;
    GestureState lastState_ = GestureState::none;
    bool printed_ = false;
    bool changed_ = false;
};

}  // namespace varrelin::replay
