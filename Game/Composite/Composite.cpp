// Composite: the composite module's start and end in the application core: the data
// file is read when the interactive context starts, and the texture caches are
// emptied when it ends. Each call is logged ("Composite: ...") and recorded, so the
// start-up order can be checked by tests.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/Log.h"

namespace {
CompositeStandInState s_state;
} // namespace

void CompositeInitialize() {
    s_state.initialized = true;
    ++s_state.initializes;
    LogMsgAnsi(LOG_DEBUG, "Composite: CompositeInitialize");
    CpsDataLoad(CPS_DATA_FILE_ID);
}

void CompositeShutdown() {
    s_state.initialized = false;
    ++s_state.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Composite: CompositeShutdown");
    CpsCacheClear();
}

const CompositeStandInState* CompositeStandInGetState() {
    return &s_state;
}

void CompositeStandInReset() {
    s_state = CompositeStandInState{};
}
