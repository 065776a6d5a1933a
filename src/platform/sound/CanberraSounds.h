#pragma once

#include <mutex>

#include "services/Sounds.h"

struct ca_context;

namespace varrelin {

// Plays the named feedback sounds from the desktop's sound theme through libcanberra:
//   tink  (a calibration capture) -> "message"
//   glass (a calibration result)  -> "complete"
// Playback is asynchronous; without a sound device, or when the theme lacks the sound, nothing
// is heard and nothing else happens.
//
// All instances share one libcanberra context that lives until the process ends: destroying a
// context unloads its output driver while the thread of a sound that just finished may still be
// running in it (a crash seen with the ALSA driver).
class CanberraSounds final : public Sounds {
  public:
    void play(NamedSound sound) override;
    // Plays a theme event id; true when libcanberra started it.
    bool playEvent(const char* eventId);

    static const char* eventId(NamedSound sound);
};

}  // namespace varrelin
