#pragma once

#include <QString>

namespace varrelin {

class Shell;

// Renders the windows in representative states to PNG files for review: the main window (live,
// and without camera access), the calibration window (collecting, done, failed) and the ring in
// each mode over the window.
class Screenshots {
  public:
    explicit Screenshots(Shell& shell) : shell_(shell) {}
    // Returns the process exit status.
    int run(const QString& dir);

  private:
    Shell& shell_;
};

}  // namespace varrelin
