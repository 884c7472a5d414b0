// GcStandIn: STAND-IN for the network client's services that later parts build (see
// GcCli.h): the portal library (reported absent), the protocol registrations, the
// active authentication connection (none unless a test sets one), the game
// connection's state and its leave record their calls for the tests; the account blob
// is kept and the territory is -1 unless a test sets it.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

// The authentication transaction's record: the blob travels in it.
struct AuthTrans {
    uint8_t m_authData[GC_AUTH_DATA_BYTES];
};

GcStandInState s_state;
int s_territory = -1;
bool s_authError;

} // namespace

void GcStandInRecord(GcStep step) {
    if (s_state.steps < sizeof(s_state.step) / sizeof(s_state.step[0]))
        s_state.step[s_state.steps++] = step;
}

bool GcPortalLoad(const char16_t*, bool* rightsMissing) {
    GcStandInRecord(GC_STEP_PORTAL_LOAD);
    if (rightsMissing)
        *rightsMissing = s_state.portalRightsMissing;
    return false;
}

void PortalStartCleanup() {
    GcStandInRecord(GC_STEP_PORTAL_CLEANUP);
}

void PortalDestroy() {
    GcStandInRecord(GC_STEP_PORTAL_DESTROY);
}

void GcGameCmdRegister() {
    GcStandInRecord(GC_STEP_GAME_REGISTER);
}

void GcGameCmdUnregister() {
    GcStandInRecord(GC_STEP_GAME_UNREGISTER);
}

uint32_t GcLoginStateValue() {
    return 0; // no character is logged in until the account data exists
}

uint32_t GcGameState() {
    return s_state.gameState;
}

void GcLeaveGameServer() {
    ++s_state.leaves;
}

void GcPortalCancel() {
    ++s_state.portalCancels;
}

int GcStoreAuthData(unsigned bytes, const void* data) {
    AuthTrans* trans = nullptr;
    ASSERTMSG(bytes <= sizeof(trans->m_authData), "bytes <= sizeof(trans->m_authData)");
    if (bytes > sizeof(trans->m_authData) || (bytes && !data))
        return 0;
    if (s_authError)
        return 0;
    if (bytes == s_state.lastBlobBytes && (!bytes || MemCmp(data, s_state.lastBlob, bytes) == 0) &&
        s_state.authRequests)
        return 1;
    if (bytes)
        MemCopy(s_state.lastBlob, data, bytes);
    s_state.lastBlobBytes = bytes;
    ++s_state.authRequests;
    return 1;
}

int GcGetAccountTerritory() {
    return s_territory;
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

void GcStandInSetAccountTerritory(int territory) {
    s_territory = territory;
}

void GcStandInSetAuthError(bool error) {
    s_authError = error;
}

void GcStandInReset() {
    s_state = GcStandInState{};
    s_territory = -1;
    s_authError = false;
}
