// GcStandIn: STAND-IN for the network client's services that later parts build (see
// GcCli.h): the game protocol's registration, the game connection's state and its
// leave record their calls for the tests.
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

void GcGameCmdRegister() {
    GcStandInRecord(GC_STEP_GAME_REGISTER);
}

void GcGameCmdUnregister() {
    GcStandInRecord(GC_STEP_GAME_UNREGISTER);
}

uint32_t GcGameState() {
    return s_state.gameState;
}

void GcLeaveGameServer() {
    ++s_state.leaves;
}

const GcStandInState* GcStandInGetState() {
    return &s_state;
}

void GcStandInSetPortalRightsMissing(bool missing) {
    s_state.portalRightsMissing = missing;
}

void GcStandInSetGameState(uint32_t state) {
    s_state.gameState = state;
}

void GcStandInReset() {
    s_state = GcStandInState{};
}
