// StoreSeams: STAND-INS (see Store.h): the defaults of the store frame's later pages
// (frames that pass every message on).
#include "Game/Ui/Store/Store.h"

namespace {

int32_t PlaceholderPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

StoreSeams Defaults() {
    StoreSeams seams = {};
    for (FrameProc& page : seams.pages)
        page = PlaceholderPageProc;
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
