// PrefDataStandIn: STAND-IN for the stored forms of the prefs (the account and
// character blobs and the local prefs file). It records each writer call with the
// time it was made, and the local read keeps the defaults, until the stored forms
// replace this file.
#include "Game/Pref/Pref.h"

#include "Base/Rtl/Time.h"

#include <vector>

namespace {

std::vector<PrefDataStandInCall>* s_calls;

void Record(uint32_t kind, uint32_t location) {
    if (!s_calls)
        s_calls = new std::vector<PrefDataStandInCall>();
    s_calls->push_back({kind, location, TimeGetMs()});
}

} // namespace

void PrefPackBlob(unsigned location) {
    Record(0, location);
}

void PrefWriteLocal() {
    Record(1, PREF_LOCATION_LOCAL);
}

void PrefReadLocal() {
    Record(2, PREF_LOCATION_LOCAL);
}

unsigned PrefDataStandInGetCalls(const PrefDataStandInCall** calls) {
    *calls = s_calls ? s_calls->data() : nullptr;
    return s_calls ? (unsigned)s_calls->size() : 0;
}

void PrefDataStandInReset() {
    delete s_calls;
    s_calls = nullptr;
}
