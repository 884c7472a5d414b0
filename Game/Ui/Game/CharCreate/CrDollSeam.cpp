// CrDollSeam: STAND-IN for the character doll, the base class of the appearance pickers'
// cells (see CharCreate.h). It keeps what the doll messages asked for, so the cells'
// words, pauses and views can be checked, and draws nothing of its own.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include <map>

namespace {

std::map<uint32_t, CrDollSeamState>* s_dollSeams;

std::map<uint32_t, CrDollSeamState>& DollSeams() {
    if (!s_dollSeams)
        s_dollSeams = new std::map<uint32_t, CrDollSeamState>();
    return *s_dollSeams;
}

} // namespace

int32_t CrDollSeamProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DollSeams()[hdr->frameId] = CrDollSeamState{0, 0, 0, 0, 14, 1};
            break;
        case FRAME_MSG_DESTROY:
            DollSeams().erase(hdr->frameId);
            break;
        case 70:
        case 71:
        case 73:
        case 77:
        case 82: {
            auto it = DollSeams().find(hdr->frameId);
            if (it == DollSeams().end())
                return 0;
            CrDollSeamState& doll = it->second;
            if (hdr->msgId == 70 && msg)
                doll.pause = *(const float*)msg;
            else if (hdr->msgId == 71) {
                doll.appearance = (uint32_t)(uintptr_t)msg;
                ++doll.appearances;
            } else if (hdr->msgId == 73)
                doll.partMask = (int32_t)(intptr_t)msg;
            else if (hdr->msgId == 77 && msg) {
                doll.rotatable = ((const uint32_t*)msg)[0];
                doll.preset = ((const uint32_t*)msg)[2];
            } else if (hdr->msgId == 82 && msg)
                doll.preset = ((const uint32_t*)msg)[0];
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

const CrDollSeamState* CrDollSeamGet(uint32_t frameId) {
    auto it = DollSeams().find(frameId);
    return it == DollSeams().end() ? nullptr : &it->second;
}
