// AtPending: STAND-IN procedures for the agent texts built later (speech bubbles, name
// plates, party marks). The game view creates them by their names already; until their
// classes exist they are bare avoiding items of the agent their code names, so they
// take part in the overlap pass with their frame's size.
#include "Game/Ui/Game/AgentText/AtLocal.h"

namespace {

int32_t PendingAvoidProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    // The view's shutdown deletes the avoiding items before their frames go.
    if (*hdr->param && !AtAvoidFind(hdr->frameId))
        *hdr->param = nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            AtAvoid* item = new AtAvoid(hdr->frameId);
            item->m_agent = (uint32_t)FrameGetCode(hdr->frameId) % AT_CODE_RANGE;
            *hdr->param = item;
            item->Hide();
            break;
        }
        case FRAME_MSG_DESTROY:
            delete (AtAvoid*)*hdr->param;
            *hdr->param = nullptr;
            break;
        default:
            break;
    }
    return AtBaseProc(hdr, msg, result);
}

} // namespace

int32_t AtMonologProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return PendingAvoidProc(hdr, msg, result);
}

int32_t AtNameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return PendingAvoidProc(hdr, msg, result);
}

int32_t AtPartyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return PendingAvoidProc(hdr, msg, result);
}
