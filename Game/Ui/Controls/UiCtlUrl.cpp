// UiCtlUrl: the link button (see UiCtlUrl.h).
#include "Game/Ui/Controls/UiCtlUrl.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Ui.h"

#include <iterator>

namespace {

const UiUrlInfo s_urlInfo[] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};
static_assert(std::size(s_urlInfo) == UI_URL_BUTTONS);

// The row a button was made with or last told, checked: a bad row is our own code's error.
const UiUrlInfo* Row(uintptr_t url) {
    ASSERTMSG(url < std::size(s_urlInfo), "url < arrsize(s_urlInfo)");
    return UiUrlInfoGet(url < UI_URL_BUTTONS ? (uint32_t)url : UI_URL_BUTTONS);
}

} // namespace

const UiUrlInfo* UiUrlInfoGet(uint32_t row) {
    return row < std::size(s_urlInfo) ? &s_urlInfo[row] : nullptr;
}

int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            // The text button starts with the row's label, so it is never drawn empty.
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlTextBtnProc;
            const UiUrlInfo* row = Row((uintptr_t)query->createParam);
            *query->baseParam = row ? (void*)TextMakeCoded(row->stringId) : nullptr;
            return 0;
        }
        case FRAME_MSG_CREATE:
            if (hdr->param)
                *hdr->param = msg ? *(void**)msg : nullptr;
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (hdr->param && notify && notify->notifyId == 6)
                if (const UiUrlInfo* row = UiUrlInfoGet((uint32_t)(uintptr_t)*hdr->param))
                    UiOpenUrlId(row->urlId);
            break;
        }
        case UI_URL_MSG_SET: {
            const uintptr_t url = msg ? *(const uint32_t*)msg : UI_URL_BUTTONS;
            const UiUrlInfo* row = Row(url);
            if (!row || !hdr->param)
                return 0; // the button keeps its page and label
            *hdr->param = (void*)url;
            CtlTextBtnSetCodedText(hdr->frameId, TextMakeCoded(row->stringId));
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
