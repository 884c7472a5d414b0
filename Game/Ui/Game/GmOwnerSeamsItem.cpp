// GmOwnerSeamsItem: STAND-IN for the item image, the row selection and the item tooltip
// of the item windows (see GmOwnerSeams.h): frames that record what the vendor rows send
// them and pass everything on.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Engine/Frame/Frame.h"

#include <cstdio>

namespace {

int32_t ItemSeamRecord(const char* owner, const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 75) {
        char name[48];
        snprintf(name, sizeof(name), "%s.%u", owner, hdr->msgId);
        const uint32_t value = hdr->msgId == 75 ? (msg ? ((const uint32_t*)msg)[1] : 0) : (uint32_t)(uintptr_t)msg;
        GmOwnerSeamRecord(name, value);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return ItemSeamRecord("GmCtlItemImage", hdr, msg, result);
}

int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return ItemSeamRecord("GmCtlSelection", hdr, msg, result);
}

int32_t GmTipItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && msg && *(const uint32_t* const*)msg)
        GmOwnerSeamRecord("GmTipItem", (*(const uint32_t* const*)msg)[0]);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
