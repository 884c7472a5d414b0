// ModelStandIn: STAND-IN for the model layer's services to the application core (see
// Model.h). The counters behave as the model layer's will; every call is logged so a
// run's log shows the order of start-up and shutdown. Replaced by the model layer.
#include "Engine/Model/Model.h"

#include "Base/Rtl/Log.h"

namespace {

ModelStandInState s_state;

} // namespace

void ModelSetClientFlag(uint32_t value) {
    s_state.clientFlag = value;
    ++s_state.clientFlagCalls;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelSetClientFlag(%u)", value);
}

void ModelSetStaticMaterials(int delta) {
    s_state.staticMaterials += delta;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelSetStaticMaterials(%d) count %d", delta, s_state.staticMaterials);
}

void ModelSetFullAnimRate(int delta) {
    s_state.fullAnimRate += delta;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelSetFullAnimRate(%d) count %d", delta, s_state.fullAnimRate);
}

void ModelShutdown() {
    ++s_state.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelShutdown");
}

const ModelStandInState* ModelStandInGetState() {
    return &s_state;
}

void ModelStandInReset() {
    s_state = ModelStandInState{};
}
