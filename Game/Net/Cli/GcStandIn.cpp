// GcStandIn: the record of the network client's start and shutdown steps for the
// tests (see GcCli.h), and the portal rights switch they set.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

GcStandInState s_state;

} // namespace

void GcStandInRecord(GcStep step) {
    if (s_state.steps < sizeof(s_state.step) / sizeof(s_state.step[0]))
        s_state.step[s_state.steps++] = step;
}

const GcStandInState* GcStandInGetState() {
    return &s_state;
}

void GcStandInSetPortalRightsMissing(bool missing) {
    s_state.portalRightsMissing = missing;
}

void GcStandInReset() {
    s_state = GcStandInState{};
}
