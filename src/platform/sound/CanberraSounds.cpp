/*
 * Turns a named sound into a theme event id and hands it to one libcanberra context shared by the
 * whole process. The mutex beside that context serialises playback requests. If the context could
 * not be created it stays null, and every later request returns false without trying again.
 */
#include "platform/sound/CanberraSounds.h"

#include <canberra.h>

namespace varrelin {

namespace {

struct SharedContext {
    std::mutex mutex;
    ca_context* context = nullptr;

    SharedContext() {
        if (ca_context_create(&context) != CA_SUCCESS) {
            context = nullptr;
            return;
        }
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Varrelin",
                                CA_PROP_APPLICATION_ID, "org.varrelin.Varrelin", nullptr);
    }
};

SharedContext& shared() {
    // The first caller constructs it; C++ makes concurrent first callers wait until that is done.
    static auto* s = new SharedContext;  // deliberately never destroyed, see the header
    return *s;
}

}  // namespace

const char* CanberraSounds::eventId(NamedSound sound) {
    switch (sound) {
        case NamedSound::tink:
            return "message";
        case NamedSound::glass:
            return "complete";
    }
    return "message";
}

void CanberraSounds::play(NamedSound sound) {
    playEvent(eventId(sound));
}

bool CanberraSounds::playEvent(const char* id) {
    SharedContext& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.context) return false;
    return ca_context_play(s.context, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION,
                           "Varrelin feedback", nullptr) == CA_SUCCESS;
}

}  // namespace varrelin
