// StoreSeams: STAND-IN for the download-status indicator (see Store.h): it takes no
// mouse input, asks for 16 x 16 and shows nothing.
#include "Game/Ui/Store/Store.h"

namespace {
unsigned s_netStatusCreates;
} // namespace

int32_t NetStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ++s_netStatusCreates;
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_HOVER, 0x28);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (size && size->answer)
                *size->answer = FrameVec2{16, 16};
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

unsigned StoreStandInGetNetStatusCreates() {
    return s_netStatusCreates;
}

void StoreStandInReset() {
    s_netStatusCreates = 0;
}
