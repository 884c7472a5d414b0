// CrName: the name page of character creation (control key "Name", child 6, state 5):
// a caption over the shell's name entry. The page keeps the context told whether the
// entered name is valid, after every change of the text, and hands the name to the
// creation frame (message 70). The name rules are the entry's; the entry keeps its text
// across state changes, since the page is only hidden.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"

namespace {

// Puts up a caption with a name entry under it and acts as go-between for the entry and the
// creation context. CrNameProc makes both children on create. Each edit notice from the entry then
// plays a sound, asks the entry whether its text is valid and passes the answer to the context.
// The page keeps no copy of the name: message 70 is forwarded to the entry. NameLayout and the
// size calculation use the same gap, so the size asked for matches the placement.
constexpr uint32_t kNameCaptionText = 359;
constexpr uint32_t kNameTextSound = 175328;
constexpr float kNameGap = 4;
constexpr uint32_t kNameCaptionPlace = 276, kNameEntryPlace = 304;
enum : int32_t { kNameCaption = 0, kNameEntry = 1 };

struct CrNamePage {
    CrContext* context;
    uint32_t frameId;
};

void TextSound() {
    char16_t path[8];
    FileIdToPath(path, kNameTextSound);
    // A null sound is skipped; otherwise the page closes its handle at once, since nothing here
    // needs it after the start.
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

void NameLayout(uint32_t frameId) {
    FrameRect margins = FrameGetClientRect(frameId);
    // Moves the client rectangle to the origin, keeping only its width and height.
    margins = FrameRect{0, 0, margins.right - margins.left, margins.top - margins.bottom};
    FrameMarginsParams params = {};
    if (const uint32_t caption = FrameGetChild(frameId, kNameCaption))
        FrameSetMargins(caption, kNameCaptionPlace, &margins, &params);
    // The gap comes off the top after the caption is placed and before the entry is, so it falls
    // between the two.
    FrameMarginsInset(kNameGap, FRAME_MARGINS_TOP, &margins);
    if (const uint32_t entry = FrameGetChild(frameId, kNameEntry))
        FrameSetMargins(entry, kNameEntryPlace, &margins, &params);
}

} // namespace

int32_t CrNameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiArtPanelProc;
        return 0;
    }
    // The class query above is answered before this test; everything below reads the instance slot
    // through hdr->param.
    if (!hdr->frameId || !hdr->param)
        return 0;
    CrNamePage* page = (CrNamePage*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation argument points to a context pointer. The page only borrows that
            // context, so deleting the page leaves it alone.
            page = new CrNamePage{msg ? *(CrContext* const*)msg : nullptr, hdr->frameId};
            *hdr->param = page;
            FrameSubclass(hdr->frameId, CtlDefProc, 0);
            const uint32_t caption = FrameCreate(hdr->frameId, 0x300, kNameCaption, CtlTextProc,
                                                 (void*)TextMakeCoded(kNameCaptionText), nullptr);
            FrameSetTextStyle(caption, 7);
            CtlSendMsg74Value(caption, 0xFFFFEAB8);
            const uint32_t entry = FrameCreate(hdr->frameId, 0x300, kNameEntry, UiNameCreatorProc, nullptr, nullptr);
            FrameSetFocus(entry);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete page;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!page || !notify || notify->childCode != kNameEntry || notify->notifyId != FRAME_NOTIFY_EX)
                break;
            TextSound();
            // Starts at 0, so a query the entry leaves unanswered counts as an invalid name.
            uint32_t valid = 0;
            FrameSendMessage(notify->childId, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
            if (page->context)
                CrContextSetNameValid(page->context, valid);
            return 1;
        }
        case FRAME_MSG_SIZE:
            NameLayout(hdr->frameId);
            break;
        // Width is the wider child, height the sum plus the gap: a 100 x 20 caption over a 160 x
        // 30 entry gives 160 x 54.
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (!calc || !calc->answer)
                break;
            FrameVec2 caption = {0, 0}, entry = {0, 0};
            if (const uint32_t c = FrameGetChild(hdr->frameId, kNameCaption))
                caption = FrameCalcFitDims(c, calc->maxDims);
            if (const uint32_t e = FrameGetChild(hdr->frameId, kNameEntry))
                entry = FrameCalcFitDims(e, calc->maxDims);
            *calc->answer = FrameVec2{caption.x > entry.x ? caption.x : entry.x, caption.y + kNameGap + entry.y};
            return 1;
        }
        case 70:
            if (const uint32_t entry = FrameGetChild(hdr->frameId, kNameEntry))
                return FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET, msg, result);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
