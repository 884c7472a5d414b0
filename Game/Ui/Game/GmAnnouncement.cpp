// GmAnnouncement: floating window 7, a scrolling markup text the character module opens
// with an announcement's coded text (a text that is not a valid coded text is logged and
// the window stays empty). The window chrome, title and place come from the view's
// floating window registry; this class only fills the window.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Engine/Frame/Frame.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

namespace GmAnnouncementLocal {

constexpr uint32_t ANNOUNCEMENT_VIEW_STYLES = 0x20080;

} // namespace GmAnnouncementLocal

int32_t GmAnnouncementProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmAnnouncementLocal;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const char16_t* text = *(const char16_t* const*)msg;
            ASSERTMSG(text, "msg.createParam");
            // The announcement's text comes from the server as it was sent.
            if (text && !TextValidateCoded(text, StrLen(text) + 1)) {
                LogMsg(LOG_ERROR, u"GmAnnouncement: the announcement is no valid coded text");
                text = nullptr;
            }
            CtlViewFrameRecord content = {0, CtlTextMlProc, (void*)text};
            FrameCreate(hdr->frameId, ANNOUNCEMENT_VIEW_STYLES, 0, UiCtlViewProc, &content, nullptr);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
