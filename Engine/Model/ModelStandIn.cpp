// ModelStandIn: STAND-IN for the model layer's services outside the model API (see
// Model.h): the client flag and the static-material counter are kept as the layer will,
// and the expansion of downloaded model files answers as a test sets it. Every call is
// logged so a run's log shows the order of start-up. The expansion moves to the model
// decompressor when it exists.
#include "Engine/Model/Model.h"

#include "Base/Rtl/Log.h"

namespace {

ModelStandInState s_state;
bool s_bloatSucceeds = true;
unsigned s_bloatCalls = 1;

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

bool ModelBloatFile(uint32_t fileId, uint32_t bytes, const void*, uintptr_t* context) {
    ++s_state.bloatCalls;
    s_state.bloatFileId = fileId;
    s_state.bloatBytes = bytes;
    s_state.bloatHadContext = context != nullptr;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelBloatFile(%#x, %u)", fileId, bytes);
    // The context counts the calls made so far for this file.
    if (context && ++*context < s_bloatCalls)
        return true;
    if (context)
        *context = 0;
    ++s_state.bloatsDone;
    return s_bloatSucceeds;
}

const ModelStandInState* ModelStandInGetState() {
    return &s_state;
}

void ModelStandInReset() {
    s_state = ModelStandInState{};
    s_bloatSucceeds = true;
    s_bloatCalls = 1;
}

void ModelStandInSetBloat(bool succeed, unsigned callsWithContext) {
    s_bloatSucceeds = succeed;
    s_bloatCalls = callsWithContext ? callsWithContext : 1;
}
