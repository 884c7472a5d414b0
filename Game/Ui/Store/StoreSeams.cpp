// StoreSeams: STAND-INS (see Store.h): the defaults of the store frame's later pages
// (frames that pass every message on) and of its backdrop (calls that record themselves
// and build nothing).
#include "Game/Ui/Store/Store.h"

#include <cstdio>

namespace {
constexpr unsigned STORE_SEAM_CALLS = 256;
constexpr unsigned STORE_SEAM_CALL_CHARS = 48;
char s_calls[STORE_SEAM_CALLS][STORE_SEAM_CALL_CHARS];
unsigned s_callCount;

void Record(const char* format, int32_t a, uint32_t b) {
    if (s_callCount < STORE_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], STORE_SEAM_CALL_CHARS, format, a, b);
}

int32_t PlaceholderPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

StoreSeams Defaults() {
    StoreSeams seams = {};
    for (FrameProc& page : seams.pages)
        page = PlaceholderPageProc;
    seams.backdropBuild = [](HModel models[5]) { Record("backdropBuild", 0, 0); };
    seams.backdropRetarget = [](int32_t state, uint32_t product) { Record("retarget %d %u", state, product); };
    return seams;
}
StoreSeams s_seams = Defaults();
} // namespace

StoreSeams* StoreGetSeams() {
    return &s_seams;
}

void StoreSeamsReset() {
    s_seams = Defaults();
}

unsigned StoreSeamCallCount() {
    return s_callCount;
}

const char* StoreSeamCallGet(unsigned index) {
    return index < s_callCount ? s_calls[index] : nullptr;
}

void StoreSeamCallsReset() {
    s_callCount = 0;
}
