// UiNameCreatorSeams: STAND-IN for the shell's name entry (see UiNameCreator.h): an edit
// box whose name is valid when the game's name tidying accepts it.
#include "Game/Ui/Controls/UiNameCreator.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Net/GameLib/GameLib.h"

namespace {

constexpr unsigned kNcChars = 20;

// The edit's text tidied; 0 when it is a valid name.
int NcTidy(uint32_t frameId, char16_t (&name)[kNcChars + 1]) {
    name[0] = 0;
    CtlEditGetText(frameId, name, kNcChars + 1);
    name[kNcChars] = 0;
    return name[0] ? GmNameNormalize(name) : 27;
}

} // namespace

int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        if (msg)
            *((FrameMsgGetClass*)msg)->baseProc = CtlEditProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case UI_NAME_CREATOR_MSG_GET: {
            const UiNameCreatorGet* get = (const UiNameCreatorGet*)msg;
            if (!get || !get->buffer || !get->count)
                return 0;
            char16_t name[kNcChars + 1];
            NcTidy(hdr->frameId, name);
            StrCopy(get->buffer, name, get->count);
            return 1;
        }
        case UI_NAME_CREATOR_MSG_IS_VALID: {
            char16_t name[kNcChars + 1];
            if (result)
                *(uint32_t*)result = NcTidy(hdr->frameId, name) == 0 ? 1 : 0;
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
