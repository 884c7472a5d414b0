// CtlDef: what every control shares: the default control and dialog procedures, the tab
// order, the sender family and the text store of the controls that show text.
//
// The tab order is a walk of the frame tree, children before their parent, that never
// leaves the nearest dialog (it wraps around inside it) and ends after one round, so Tab
// always terminates even when no frame can take the focus. The default procedures keep
// no record of their own; every message they see goes on down the chain, except the
// frame system's background request, which a control answers with no background.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t KEY_TAB = 22;
constexpr uint32_t MODIFIER_SHIFT = 0x4;

bool IsCandidate(uint32_t frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId);
}

struct WalkOrder {
    uint32_t first; // relation of the child the walk starts with
    uint32_t next;  // relation of the sibling that follows
};

WalkOrder OrderOf(uint32_t flags) {
    if (flags & CTL_FOCUS_BACKWARD)
        return {FRAME_REL_LAST, FRAME_REL_PREV};
    return {FRAME_REL_FIRST, FRAME_REL_NEXT};
}

// Post-order over the subtree of f: its children first, then f itself. Meeting stop
// (the walk's start) means the walk has gone round and ends it with 1.
uint32_t WalkSubtree(uint32_t f, uint32_t stop, const WalkOrder& order, CtlFocusVisitor visitor, void* userData) {
    if (f == stop)
        return 1;
    for (uint32_t c = FrameGetRelative(f, order.first, 0); c; c = FrameGetRelative(f, order.next, c))
        if (uint32_t r = WalkSubtree(c, stop, order, visitor, userData))
            return r;
    return IsCandidate(f) ? visitor(f, userData) : 0;
}

uint32_t FirstChild(uint32_t frameId) {
    return FrameGetRelative(frameId, FRAME_REL_FIRST, 0);
}

} // namespace

// ---- tab order ------------------------------------------------------------------------------

uint32_t CtlFocusWalk(uint32_t start, uint32_t flags, CtlFocusVisitor visitor, void* userData) {
    if (!start)
        return 0;
    ASSERT(visitor);
    if (!visitor || !FrameIsValid(start))
        return 0;
    const WalkOrder order = OrderOf(flags);
    if (!(flags & CTL_FOCUS_SKIP_SELF))
        if (uint32_t r = WalkSubtree(start, 0, order, visitor, userData))
            return r;
    uint32_t cur = start;
    while (uint32_t parent = FrameGetParent(cur)) {
        uint32_t n = FrameGetRelative(parent, order.next, cur);
        if (!n) {
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                // Children come before their parent: leaving a container whose last
                // child was reached visits the container next, if it is focusable.
                cur = parent;
                if (IsCandidate(parent))
                    if (uint32_t r = visitor(parent, userData))
                        return r;
                continue;
            }
            n = FrameGetRelative(parent, order.first, 0); // wrap around inside the dialog
            if (!n) {
                ErrAssertFailed("frameId", __FILE__, __LINE__);
                return 0;
            }
        }
        if (n == start)
            return 0; // gone round
        for (uint32_t c = FrameGetRelative(n, order.first, 0); c; c = FrameGetRelative(n, order.next, c))
            if (uint32_t r = WalkSubtree(c, start, order, visitor, userData))
                return r;
        if (IsCandidate(n))
            if (uint32_t r = visitor(n, userData))
                return r;
        cur = n;
    }
    return 0;
}

uint32_t CtlFocusTryTake(uint32_t frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TABSTOP))
        return 0;
    FrameSetFocus(frameId);
    return 1;
}

void CtlDlgEnableChildren(uint32_t frameId, int enable) {
    for (uint32_t c = FirstChild(frameId); c; c = FrameGetRelative(frameId, FRAME_REL_NEXT, c)) {
        if (FrameTestStyles(c, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(c, enable);
        if (FrameIsValid(c)) // the enable message may have destroyed it
            CtlDlgEnableChildren(c, enable);
    }
}

// ---- default procedures ---------------------------------------------------------------------

int32_t CtlDefProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT:
            if (((const FrameMsgContent*)msg)->kind == 0)
                return 0; // no background unless a class above answers it
            break;
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = FrameContentProc;
            break;
        case FRAME_MSG_CREATE:
            if (!FrameHasClass(hdr->frameId, CtlDefProc))
                ErrAssertFailed("FrameHasClass(frameId, CtlDefProc)", __FILE__, __LINE__);
            break;
        case FRAME_MSG_KEY_COMMAND: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            uint32_t dialog = FrameGetParent(hdr->frameId);
            while (dialog && !FrameHasClass(dialog, CtlDefDlgProc))
                dialog = FrameGetParent(dialog);
            if (!dialog || key->key != KEY_TAB)
                break;
            if (key->modifiers == 0)
                CtlFocusWalk(hdr->frameId, CTL_FOCUS_SKIP_SELF, CtlFocusTryTake, nullptr);
            else if (key->modifiers == MODIFIER_SHIFT)
                CtlFocusWalk(hdr->frameId, CTL_FOCUS_SKIP_SELF | CTL_FOCUS_BACKWARD, CtlFocusTryTake, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (((const FrameMsgMouse*)msg)->button == 0 && (hdr->styles & CTL_STYLE_TABSTOP))
                FrameSetFocus(hdr->frameId);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_ACTIVATE:
        case FRAME_MSG_MOUSE_DOWN:
            if (hdr->msgId == FRAME_MSG_ACTIVATE && !(uintptr_t)msg)
                break;
            if (!FrameIsAncestor(dialog, FrameGetFocus()))
                CtlFocusWalk(FirstChild(dialog), 0, CtlFocusTryTake, nullptr);
            break;
        case FRAME_MSG_CREATE:
            if (!FrameHasClass(dialog, CtlDefDlgProc))
                ErrAssertFailed("FrameHasClass(frameId, CtlDefDlgProc)", __FILE__, __LINE__);
            break;
        case FRAME_MSG_ENABLE:
            CtlDlgEnableChildren(dialog, (int)(uintptr_t)msg);
            break;
        case FRAME_MSG_FOCUS:
            if (!(uintptr_t)msg)
                break;
            CtlFocusWalk(FirstChild(dialog), 0, CtlFocusTryTake, nullptr);
            if (FrameIsValid(dialog) && FrameHasFocus(dialog))
                FrameSetFocus(0); // nowhere rather than on the dialog itself
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the sender family ----------------------------------------------------------------------

int32_t CtlSendMsgPlain(uint32_t frameId, uint32_t msgId) {
    return FrameSendMessage(frameId, msgId, nullptr, nullptr);
}

int32_t CtlSendMsgValue(uint32_t frameId, uint32_t msgId, uintptr_t value) {
    return FrameSendMessage(frameId, msgId, (void*)value, nullptr);
}

int32_t CtlSendMsgOut(uint32_t frameId, uint32_t msgId, void* out) {
    return FrameSendMessage(frameId, msgId, nullptr, out);
}

uint32_t CtlQueryMsg(uint32_t frameId, uint32_t msgId) {
    uint32_t word = 0;
    FrameSendMessage(frameId, msgId, nullptr, &word);
    return word;
}

uint32_t CtlQueryMsgValue(uint32_t frameId, uint32_t msgId, uintptr_t value) {
    uint32_t word = 0;
    FrameSendMessage(frameId, msgId, (void*)value, &word);
    return word;
}

uint32_t CtlQueryMsgRecord(uint32_t frameId, uint32_t msgId, void* record) {
    uint32_t word = 0;
    FrameSendMessage(frameId, msgId, record, &word);
    return word;
}

// ---- the text store -------------------------------------------------------------------------

namespace {

void CopyWithTerminator(TArray<char16_t>* out, const char16_t* text, unsigned chars) {
    ArrayClear(out);
    if (text)
        ArrayAppend(out, text, chars);
    ArrayAdd(out, u'\0');
}

} // namespace

void CtlTextStore::SetCoded(uint32_t frameId, const char16_t* codedText, uint32_t decodeTag) {
    ArrayClear(&text);
    decodedStart = -1;
    pending = false;
    if (!codedText || !*codedText)
        return; // nothing to decode: the control shows nothing
    ArrayAppend(&text, codedText, TextCodedLen(codedText) + 1);
    tag = decodeTag;
    pending = true;
    FrameTextDecode(frameId, text.Data(), decodeTag);
}

void CtlTextStore::SetPlain(const char16_t* plainText) {
    ArrayClear(&text);
    pending = false;
    decodedStart = 0;
    if (plainText)
        ArrayAppend(&text, plainText, StrLen(plainText) + 1);
    else
        ArrayAdd(&text, u'\0');
}

bool CtlTextStore::Accept(const FrameMsgTextDecoded* decoded) {
    if (!decoded || !pending || decoded->slot != tag)
        return false; // an older decode that lost to newer text
    pending = false;
    if (decodedStart > 0)
        ArraySetCount(&text, (unsigned)decodedStart); // back to the coded text
    decodedStart = (int32_t)text.Count();
    const char16_t* t = decoded->text ? decoded->text : u"";
    ArrayAppend(&text, t, StrLen(t) + 1);
    return true;
}

bool CtlTextStore::Redecode(uint32_t frameId, uint32_t decodeTag) {
    if (IsEmpty() || decodedStart == 0)
        return false;
    if (decodedStart > 0)
        ArraySetCount(&text, (unsigned)decodedStart);
    decodedStart = -1;
    tag = decodeTag;
    pending = true;
    FrameTextDecode(frameId, text.Data(), decodeTag);
    return true;
}

void CtlTextStore::CopyCoded(TArray<char16_t>* out) const {
    // The coded text ends where the decoded text starts, or with the array.
    const unsigned end = decodedStart > 0 ? (unsigned)decodedStart : text.Count();
    CopyWithTerminator(out, Coded(), end ? end - 1 : 0);
}

void CtlTextStore::CopyDecoded(TArray<char16_t>* out) const {
    const char16_t* decoded = Decoded();
    CopyWithTerminator(out, decoded, decoded ? text.Count() - (unsigned)decodedStart - 1 : 0);
}
