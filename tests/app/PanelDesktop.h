#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

namespace varrelin::test {

// IceWM on a given X display: a light window manager with a panel along the bottom edge and a
// system tray (XEmbed) in it, with a configuration folder of its own (nothing of the user's is
// read). The panel is IceWM's light grey, or a dark one. Stopped at the end.
class PanelDesktop {
  public:
    PanelDesktop(const std::string& display, bool darkPanel);
    ~PanelDesktop();
    PanelDesktop(const PanelDesktop&) = delete;
    PanelDesktop& operator=(const PanelDesktop&) = delete;
    // The tray is there: its selection has an owner.
    bool ok() const { return ok_; }

  private:
    std::string dir_;
    std::unique_ptr<ChildProcess> wm_;
    bool ok_ = false;
};

}  // namespace varrelin::test
