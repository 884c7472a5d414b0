// UiCtlSmall: the group header, the bullet, the shy text and the hover-fade container (see
// UiCtlSmall.h).
#include "Game/Ui/Controls/UiCtlSmall.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/Ui/Controls/UiCtlBtnExpand.h"
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

namespace {

// Four frame procedures answer the messages they know and hand the rest to FrameDefProc. The group
// header keeps no state of its own: the expand button child holds whether it is open and the text
// child holds the name, so queries and commands go on to those children and their notifications
// come back through it. The shy text keeps a small record in its frame's param slot from create to
// destroy, while the bullets share one image list. The shy text and the hover-fade container
// subscribe to pointer focus and start a fade when the pointer crosses into or out of a frame
// tree.
constexpr int32_t HEADER_CHILD_CHECK = 0, HEADER_CHILD_TEXT = 1;
constexpr uint32_t HEADER_TEXT_STYLES = 0xA0000;
constexpr uint32_t HEADER_TEXT_COLOR = 0xFFFFEAB8, HEADER_TEXT_HOVER = 0xFFFFF5DF, HEADER_TEXT_FLAGS = 16;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t BTN_NOTIFY_CHECKED = 7, BTN_NOTIFY_UNCHECKED = 8;
constexpr uint32_t NAME_NOTIFY_CLICK = 5, NAME_NOTIFY_8 = 8;

// ---- the group header ----

void HeaderCreate(uint32_t frameId, uint32_t styles, const char16_t* codedName) {
    const uint32_t check = FrameCreate(frameId, 0, HEADER_CHILD_CHECK, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
    const uint32_t text =
        FrameCreate(frameId, HEADER_TEXT_STYLES, HEADER_CHILD_TEXT, CtlTextBtnProc, (void*)codedName, u"TxtName");
    // Messages 75 to 77 take the address of their value, so each constant needs a local to point
    // at.
    uint32_t color = HEADER_TEXT_COLOR, hover = HEADER_TEXT_HOVER, flags = HEADER_TEXT_FLAGS;
    FrameSendMessage(text, 75, &color, nullptr);
    FrameSendMessage(text, 77, &hover, nullptr);
    FrameSendMessage(text, 76, &flags, nullptr);
    FrameSetTextStyle(text, HEADER_TEXT_STYLE);
    if (styles & UI_GROUP_HEADER_STYLE_NO_MOUSE)
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    FrameFormOpen(frameId, u"UiCtlGroupHeader");
    if (styles & UI_GROUP_HEADER_STYLE_FIXED) {
        FrameShow(check, 0);
        FrameEnable(text, 0);
    }
}

// A header whose button child is missing counts as closed.
bool IsOpen(uint32_t frameId) {
    const uint32_t check = FrameGetChild(frameId, HEADER_CHILD_CHECK);
    return check && CtlQueryMsg(check, 72);
}

// ---- the shy text ----

struct ShyText {
    uint32_t frameId = 0;
    // Child code of the sibling to watch. A negative code watches nothing, so a new text does not
    // fade until message 78 names one.
    int32_t watched = -1;
};

// Looks the sibling up by code on each call instead of keeping its frame id, so one that is
// created or replaced later is still found. Gives 0 without a parent, for a negative code or when
// no such child exists.
uint32_t Watched(uint32_t frameId, int32_t code) {
    const uint32_t parent = FrameGetParent(frameId);
    return parent && code >= 0 ? FrameGetChild(parent, code) : 0;
}

// A zero id on either side gives false, so a pointer over no frame counts as outside.
bool Inside(uint32_t watched, uint32_t frame) {
    return watched && frame && FrameIsAncestor(watched, frame);
}

// Goes from 1 to 0.2 when away is set and back from 0.2 to 1 otherwise, the return being slower.
// Both ends are fixed, so callers must call it just on a real change of side.
void Fade(uint32_t frameId, bool away) {
    if (away)
        FrameFadeOpacity(frameId, 1, UI_SHY_FADED, UI_SHY_FADE_OUT, 0);
    else
        FrameFadeOpacity(frameId, UI_SHY_FADED, 1, UI_SHY_FADE_IN, 0);
}

void ShyFocus(ShyText* s, const FrameMsgPointerFocus* f) {
    const uint32_t watched = Watched(s->frameId, s->watched);
    if (!watched)
        return;
    // A move between two frames inside the watched tree makes both true and starts no fade; a move
    // from outside to inside makes just inNew true and fades the text out.
    const bool inNew = Inside(watched, f->newFrameId), inOld = Inside(watched, f->oldFrameId);
    if (inNew && !inOld)
        Fade(s->frameId, true);
    else if (inOld && !inNew)
        Fade(s->frameId, false);
}

void ShySetCode(ShyText* s, int32_t code) {
    if (code == s->watched)
        return;
    // Changing the watched sibling moves no pointer, so no focus message can be relied on here.
    // The pointer's present frame is tested against the old and the new sibling, and the text
    // fades when the two answers differ.
    const uint32_t pointer = FrameGetPointerFocus();
    const bool inOld = Inside(Watched(s->frameId, s->watched), pointer);
    const bool inNew = Inside(Watched(s->frameId, code), pointer);
    if (inNew && !inOld)
        Fade(s->frameId, true);
    else if (inOld && !inNew)
        Fade(s->frameId, false);
    // Stored after the tests, because inOld is found through the old code.
    s->watched = code;
}

// ---- the hover-fade container ----

class CUiCtlHoverFade final : public CCtlInstance {};

// Shared by the bullet frames: MakeList is called on it at class registration and again as each
// bullet is created, and class unregistration closes it.
HFrameImageList s_bulletImageList;

} // namespace

int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // On create, msg points at the createParam, so the name is read through one more
            // level; a null msg creates the header with a null name.
            HeaderCreate(frameId, hdr->styles, msg ? *(const char16_t* const*)msg : nullptr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n)
                break;
            if (n->childCode == HEADER_CHILD_CHECK &&
                (n->notifyId == BTN_NOTIFY_CHECKED || n->notifyId == BTN_NOTIFY_UNCHECKED)) {
                // The button's notification 7 goes up as 6 with 1, and its 8 as 6 with 0.
                FrameNotifyParent(frameId, 6, (void*)(uintptr_t)(n->notifyId == BTN_NOTIFY_CHECKED ? 1 : 0), nullptr);
                return 0;
            }
            // A click counts when it carries no data or when the first word of its data is 0;
            // others go to the default handling.
            if (n->childCode == HEADER_CHILD_TEXT && n->notifyId == NAME_NOTIFY_CLICK &&
                (!n->notifyData || *(const uint32_t*)n->notifyData == 0)) {
                // The click is passed to the button and not reported from here, so the parent
                // hears of a change through the button's own notification, by the branch above.
                if (const uint32_t check = FrameGetChild(frameId, HEADER_CHILD_CHECK))
                    CtlSendMsg70(check);
                return 0;
            }
            if (n->childCode == HEADER_CHILD_TEXT && n->notifyId == NAME_NOTIFY_8) {
                FrameNotifyParent(frameId, 7, n->notifyData, n->notifyParam);
                return 0;
            }
            break;
        }
        case 70:
            ASSERTMSG(result, "isOpen");
            if (result)
                *(uint32_t*)result = IsOpen(frameId) ? 1 : 0;
            return 0;
        case 71: {
            TArray<char16_t>* out = (TArray<char16_t>*)result;
            ASSERTMSG(out, "decodedName");
            if (!out)
                return 0;
            // Zeroed, so that a header without its name child yields an empty string.
            char16_t text[256] = {};
            if (const uint32_t name = FrameGetChild(frameId, HEADER_CHILD_TEXT)) {
                CtlTextBtnText record = {text, 256};
                FrameSendMessage(name, 73, &record, nullptr);
            }
            ArrayClear(out);
            for (const char16_t* p = text; *p; ++p)
                ArrayAdd(out, *p);
            // The terminator is an element of the array: a three-letter name gives a count of 4
            // and an empty one a count of 1.
            ArrayAdd(out, u'\0');
            return 0;
        }
        case 72:
            if (const uint32_t check = FrameGetChild(frameId, HEADER_CHILD_CHECK))
                CtlSendMsg71Value(check, msg ? 1 : 0);
            return 0;
        case 73: {
            ASSERTMSG(msg, "codedName");
            const char16_t* coded = (const char16_t*)msg;
            // Message 79 takes the address of the string pointer, not the pointer itself.
            if (const uint32_t name = FrameGetChild(frameId, HEADER_CHILD_TEXT); name && coded)
                FrameSendMessage(name, 79, &coded, nullptr);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlImageListProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            UiCtlSkinLocal::MakeList(&s_bulletImageList, UI_BULLET_ART, ImgDims{13, 13}, ImgDims{32, 16}, 2);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            UiCtlSkinLocal::CloseList(&s_bulletImageList);
            return 0;
        default:
            break;
    }
    const uint32_t frameId = hdr->frameId;
    // The class messages above are answered before this test because they concern the class and
    // not one frame.
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED:
            UiCtlSkinLocal::MakeList(&s_bulletImageList, UI_BULLET_ART, ImgDims{13, 13}, ImgDims{32, 16}, 2);
            CtlImageListSetImage(frameId, s_bulletImageList, 0);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 2, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The size is a fixed 10 by 10, whatever space is offered; without a place for the
            // answer the base decides.
            if (calc && calc->answer) {
                *calc->answer = FrameVec2{10, 10};
                return 0;
            }
            break;
        }
        case 74:
            // The flag is inverted into an image index: nonzero shows image 0, zero shows image 1.
            CtlImageListSetImage(frameId, s_bulletImageList, msg ? 0 : 1);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    // Null until create has filled the slot and after destroy has emptied it, so the cases below
    // test it.
    ShyText* s = hdr->param ? (ShyText*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
            ASSERTMSG(FrameGetParent(frameId), "parentFrameId");
            // The record is made just for an empty slot, so a pointer already there is neither
            // overwritten nor leaked.
            if (hdr->param && !*hdr->param) {
                s = new ShyText();
                s->frameId = frameId;
                *hdr->param = s;
                FrameSubscribe(frameId, FRAME_MSG_POINTER_FOCUS);
            }
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared before the record goes, so the default handling that follows
            // finds no dangling pointer.
            if (s) {
                *hdr->param = nullptr;
                delete s;
            }
            break;
        case FRAME_MSG_POINTER_FOCUS:
            if (s && msg)
                ShyFocus(s, (const FrameMsgPointerFocus*)msg);
            break;
        case 78:
            if (s)
                ShySetCode(s, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlHoverFadeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The resting opacity and the subscription are set up just when the instance was made.
            if (CtlInstanceCreate<CUiCtlHoverFade>(hdr)) {
                FrameSetOpacity(frameId, UI_HOVER_FADE_REST);
                FrameSubscribe(frameId, FRAME_MSG_POINTER_FOCUS);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CUiCtlHoverFade>(hdr);
            break;
        case FRAME_MSG_POINTER_FOCUS: {
            const FrameMsgPointerFocus* f = (const FrameMsgPointerFocus*)msg;
            if (!f)
                break;
            // Pointer moves between children of the container make both flags true, so the opacity
            // stays where it is.
            const bool inNew = f->newFrameId && FrameIsAncestor(frameId, f->newFrameId);
            const bool inOld = f->oldFrameId && FrameIsAncestor(frameId, f->oldFrameId);
            if (inNew && !inOld)
                FrameFadeOpacity(frameId, UI_HOVER_FADE_REST, 1, UI_HOVER_FADE_SECONDS, 0);
            else if (inOld && !inNew)
                FrameFadeOpacity(frameId, 1, UI_HOVER_FADE_REST, UI_HOVER_FADE_SECONDS, 0);
            break;
        }
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
