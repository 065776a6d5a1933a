#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "common/SerialQueue.h"
#include "engine/PointerSmoother.h"
#include "mapping/PointerMapping.h"
#include "services/FixedDisplay.h"

namespace varrelin {
namespace {

// The periodic timing line reads the smoother's and the mapping's figures on the main thread
// while the engine queue keeps writing them; under ThreadSanitizer this must stay clean, and no
// read may see a value the writer never stored.
TEST(TimingFigures, MainThreadReadsWhileTheEngineQueueWrites) {
    FixedDisplay display({1920, 1080});
    PointerMapping mapping(display);
    PointerSmoother smoother;
    smoother.configure(0.35, mapping.mapGain);
    SerialQueue engine("varrelin.engine");
    std::atomic<bool> reading{false}, done{false};
    engine.async([&] {
        while (!reading) {
        }
        for (int i = 0; i < 3000; ++i) {
            const double t = 10 + i / 30.0;
            const Point m{960 + 40 * std::sin(i * 0.3), 540 + 25 * std::cos(i * 0.7)};
            smoother.chain(m, m, t, false, 0.35);
            mapping.updateGain();
        }
        done = true;
    });
    reading = true;
    do {
        const double leash = smoother.leashRadius(), jitter = smoother.jitterPx();
        const double gain = mapping.mapGain;
        ASSERT_GE(leash, 2.5);
        ASSERT_LE(leash, 12);
        ASSERT_GE(jitter, 0);
        ASSERT_GT(gain, 0);
    } while (!done);
    engine.sync([] {});
}

}  // namespace
}  // namespace varrelin
