// GmScoreBoxSeams: STAND-IN for the match score box the mission status holds (see
// GmOwnerSeams.h): a frame that draws nothing, takes no mouse input and answers a fixed
// fitted size.
#include "Game/Ui/Game/GmOwnerSeams.h"

namespace {

FrameVec2 s_fitted = {160, 40};

} // namespace

void ScoreBoxSetFittedSize(float width, float height) {
    s_fitted = FrameVec2{width, height};
}

int32_t ScoreBoxProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg; calc && calc->answer)
                *calc->answer = s_fitted;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
