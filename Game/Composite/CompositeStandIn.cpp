// CompositeStandIn: STAND-IN for the composite character models' services to the
// application core (see Composite.h). Logs and records; replaced by the composite
// models.
#include "Game/Composite/Composite.h"

#include "Base/Rtl/Log.h"

namespace {
CompositeStandInState s_state;
} // namespace

void CompositeInitialize() {
    s_state.initialized = true;
    ++s_state.initializes;
    LogMsgAnsi(LOG_DEBUG, "Composite: CompositeInitialize");
}

void CompositeShutdown() {
    s_state.initialized = false;
    ++s_state.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Composite: CompositeShutdown");
}

const CompositeStandInState* CompositeStandInGetState() {
    return &s_state;
}

void CompositeStandInReset() {
    s_state = CompositeStandInState{};
}
