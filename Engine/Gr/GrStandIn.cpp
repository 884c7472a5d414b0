// GrStandIn: STAND-IN for the graphics core's completion of downloaded textures (see
// Gr.h). It succeeds with no new data unless a test scripts otherwise, and records its
// calls. Replaced by the graphics core's texture code.
#include "Engine/Gr/Gr.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <vector>

namespace {

GrStandInKtexState s_ktex;
bool s_ktexSucceeds = true;
unsigned s_ktexCalls = 1;
std::vector<uint8_t> s_ktexData;

} // namespace

bool GrImageKtexCompleteMips(uint32_t bytes, const void*, TArray<uint8_t>* newData, uintptr_t* context) {
    ++s_ktex.calls;
    s_ktex.bytes = bytes;
    s_ktex.hadContext = context != nullptr;
    LogMsgAnsi(LOG_DEBUG, "Gr: GrImageKtexCompleteMips(%u)", bytes);
    // The context counts the calls made so far for this file.
    if (context && ++*context < s_ktexCalls)
        return true;
    if (context)
        *context = 0;
    ++s_ktex.done;
    if (newData && !s_ktexData.empty())
        ArrayAssign(newData, s_ktexData.data(), (unsigned)s_ktexData.size());
    return s_ktexSucceeds;
}

const GrStandInKtexState* GrStandInGetKtexState() {
    return &s_ktex;
}

void GrStandInSetKtex(bool succeed, unsigned callsWithContext, const uint8_t* newData, uint32_t bytes) {
    s_ktex = GrStandInKtexState{};
    s_ktexSucceeds = succeed;
    s_ktexCalls = callsWithContext ? callsWithContext : 1;
    s_ktexData.assign(newData, newData + (newData ? bytes : 0));
}
