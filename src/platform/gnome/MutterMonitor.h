#pragma once

#include <optional>
#include <string>

#include "common/Point.h"
#include "common/Result.h"

typedef struct _GVariant GVariant;

namespace varrelin {

// The primary monitor as mutter's display configuration describes it: its connector (the name
// a screen-cast stream records), its size in logical pixels (what clients and the engine work in)
// and how many stream pixels make one logical pixel.
struct MutterMonitor {
    std::string connector;
    Size logical;
    double scale = 1.0;
};

// Reads the answer of org.gnome.Mutter.DisplayConfig.GetCurrentState (type
// (ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})), or says why it shows no primary
// monitor with a current mode.
Result<MutterMonitor> primaryMonitor(GVariant* state);

}  // namespace varrelin
