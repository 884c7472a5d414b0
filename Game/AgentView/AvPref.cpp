// AvPref: the agent views' preference switch. One preference exists, id 0, the shadow
// setting; an unknown id is reported and treated as 0.
#include "Game/AgentView/AvLocal.h"

#include "Base/Rtl/Log.h"

namespace {

void AvPrefCheck(uint32_t pref) {
    if (pref != 0)
        LogMsgAnsi(LOG_ERROR, "No valid case for switch variable 'pref'");
}

} // namespace

uint32_t AvGetPref(uint32_t pref) {
    AvPrefCheck(pref);
    return ShadowsGetMode();
}

void AvSetPref(uint32_t pref, uint32_t value) {
    AvPrefCheck(pref);
    ShadowsSetMode(value);
}
