#pragma once

namespace varrelin {

class Engine;
struct GestureFrame;

// Two raised fingers scroll: raising them above the height they had at the start scrolls up,
// bending them down scrolls down. Only whole pixels are posted; fractions carry over.
// Engine queue only.
class Scroller {
  public:
    double liftNeutral = 0;
    double liftSmoothed = 0;
    double scrollVel = 0;  // pixels per second, positive scrolls up
    double lastScrollT = 0;
    double scrollAccum = 0;
    int noScrollFrames = 0;

    // Normalised deflection -1..1 of a smoothed lift from the neutral height.
    static double deflection(double liftSmoothed, double liftNeutral);

    void start(Engine& e, GestureFrame& fr);
    void step(Engine& e, GestureFrame& fr);

  private:
    void end(Engine& e, GestureFrame& fr);
};

}  // namespace varrelin
