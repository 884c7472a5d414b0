// UiErrorHost: the small host frames that show an error or a text as a game-skinned
// message dialog, and tell their parent when it is closed (see UiError.h).
#include "Game/Ui/UiError.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"

namespace {

// Turns an error record, a code, a refused name or a plain text into a host frame that owns one
// dialog as child 0. A creator builds the coded text and passes it as the host's create argument;
// the host's procedure builds the dialog from it, later translates the dialog's notification into
// 6 or 7 for the parent, and destroys itself. The code to show selects the host: 14 account, 104
// question, others plain. The account dialog procedure and the observer are shared by all hosts,
// so they must be set before the frames they should affect are created.
constexpr uint32_t UI_ERROR_STR_OK = 23;
constexpr uint32_t UI_ERROR_STR_CANCEL = 24;
constexpr uint32_t UI_ERROR_STR_WITH_CODE = 1240;
constexpr uint32_t UI_ERROR_STR_LITERAL = 8;
constexpr uint32_t UI_ERROR_HOST_STYLES = 0xA0;
// Flags A and B travel as style bits on the host frame; UiErrorDialogProc reads them back when it
// creates its dialog.
constexpr uint32_t UI_ERROR_HOST_FLAG_A = 0x1000;
constexpr uint32_t UI_ERROR_HOST_FLAG_B = 0x2000;
constexpr uint32_t UI_ERROR_CODE_ACCOUNT = 14;
constexpr uint32_t UI_ERROR_CODE_QUESTION = 104;
constexpr uint32_t UI_ERROR_CODE_WIDE = 227;
// Enough for any int: the longest, -2147483648, takes 11 characters plus the terminator.
constexpr unsigned UI_ERROR_CODE_CHARS = 16;

// Link numbers 1 to 9 of an error text open these URL ids.
const uint32_t s_linkUrls[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

int32_t PlaceholderAccountDialog(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
// Never null, since the setter puts the placeholder back for null; the account host can create
// from it without a test.
FrameProc s_accountDialogProc = PlaceholderAccountDialog;
UiErrorObserver s_observer;

// Passes the frame through, so a creator can report and return in one expression. The frame is an
// argument, so it already exists when the observer hears of it.
uint32_t Observed(uint32_t frame, uint32_t parent, int32_t childCode, uint32_t kind, uint32_t error,
                  const char16_t* text, const char16_t* shown) {
    UiErrorObserve(UiErrorCreated{frame, parent, childCode, kind, error, text, false, shown});
    return frame;
}

uint32_t CreateDialog(uint32_t host, uint32_t styles, const char16_t* text) {
    DlgMsgCreate create = {text};
    // Child code 0 is what the hosts look up on activation and test in notifications; another code
    // would leave the buttons without effect.
    const uint32_t dialog = FrameCreate(host, styles, 0, UiDlgMsgProc, &create, nullptr);
    FrameSubclass(dialog, UiCtlDlgProc, 0);
    return dialog;
}

// The parent hears its notification, then the host goes.
void Close(uint32_t host, uint32_t notifyId) {
    // The parent is told while the host still exists. Its handler may destroy the host itself,
    // hence the check before destroying it here.
    FrameNotifyParent(host, notifyId, nullptr, nullptr);
    if (FrameIsValid(host) && !FrameIsDestroying(host))
        FrameDestroy(host);
}

const char16_t* HostText(void* msg) {
    // The create message points to the create argument, not to the text, so one dereference yields
    // the pointer Host passed in.
    return msg ? *(const char16_t* const*)msg : nullptr;
}

// The text with its code as "%03d".
const char16_t* WithCode(const char16_t* text, uint32_t code) {
    char16_t digits[UI_ERROR_CODE_CHARS];
    // Three digits is a minimum width: 7 becomes 007, while 1240 stays 1240.
    StrPrintf(digits, UI_ERROR_CODE_CHARS, u"%03d", (int)code);
    return TextMakeCodedParams(UI_ERROR_STR_WITH_CODE,
                               {TextParamCoded(PARAM_SEG1, text), TextParamText(PARAM_STR2, digits)});
}

uint32_t Host(uint32_t parent, int32_t childCode, uint32_t styles, FrameProc proc, const char16_t* text) {
    return FrameCreate(parent, styles, childCode, proc, (void*)text, nullptr);
}

// What the host of a built text and its code shows (the account dialog shows none).
const char16_t* ShownText(const char16_t* codedText, uint32_t code) {
    if (code == UI_ERROR_CODE_ACCOUNT)
        return nullptr;
    return code == UI_ERROR_CODE_QUESTION ? codedText : WithCode(codedText, code);
}

// Expects text that has been through ShownText already; adding the code here as well would show it
// twice.
uint32_t HostShowing(uint32_t parent, int32_t childCode, const char16_t* shown, uint32_t code) {
    if (code == UI_ERROR_CODE_ACCOUNT)
        return UiErrorAccountFrameCreate(parent, childCode);
    if (code == UI_ERROR_CODE_QUESTION)
        return Host(parent, childCode, 0x80, UiErrorQuestionDialogProc, shown);
    // 0x20A0 is the usual 0xA0 plus flag B, so code 227 gets dialog styles 0x588000 from
    // UiErrorDialogProc.
    const uint32_t styles = code == UI_ERROR_CODE_WIDE ? 0x20A0 : UI_ERROR_HOST_STYLES;
    return Host(parent, childCode, styles, UiErrorDialogProc, shown);
}

} // namespace

int32_t UiErrorDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const bool a = FrameTestStyles(hdr->frameId, UI_ERROR_HOST_FLAG_A) != 0;
            const bool b = FrameTestStyles(hdr->frameId, UI_ERROR_HOST_FLAG_B) != 0;
            // The flags act independently on the base 0x188000: A removes 0x80000 and B adds
            // 0x400000. Both together give 0x508000.
            const uint32_t styles = a && b ? 0x508000 : b ? 0x588000 : a ? 0x108000 : 0x188000;
            const uint32_t dialog = CreateDialog(hdr->frameId, styles, HostText(msg));
            FrameSendMessage(dialog, 77, (void*)TextMakeCoded(UI_ERROR_STR_OK), nullptr);
            return 1;
        }
        case FRAME_MSG_ACTIVATE:
            // Only a nonzero msg passes activation on to the dialog; default handling follows in
            // either case.
            if (msg)
                if (const uint32_t dialog = FrameGetChild(hdr->frameId, 0))
                    FrameActivate(dialog);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n || n->childCode != 0)
                break;
            if (n->notifyId == DLG_MSG_NOTIFY_LINK) {
                const uintptr_t link = (uintptr_t)n->notifyData;
                // Links count from 1 and the table from 0, so link 3 opens URL id 37. Other
                // numbers open nothing, and the dialog stays up after any link.
                if (link >= 1 && link <= 9)
                    UiOpenUrlId(s_linkUrls[link - 1]);
                return 1;
            }
            if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                // Return straight after closing: the host may be gone, so its id must not reach
                // FrameDefProc.
                Close(hdr->frameId, 6);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiErrorQuestionDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uint32_t dialog = CreateDialog(hdr->frameId, 0x49000, HostText(msg));
        FrameSendMessage(dialog, 77, (void*)TextMakeCoded(UI_ERROR_STR_OK), nullptr);
        FrameSendMessage(dialog, 73, (void*)TextMakeCoded(UI_ERROR_STR_CANCEL), nullptr);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childCode == 0 && (n->notifyId == DLG_MSG_NOTIFY_OK || n->notifyId == DLG_MSG_NOTIFY_CANCEL)) {
            // Cancel sends the 6 that a plain host sends on dismissal, so a parent need treat only
            // 7 as consent.
            Close(hdr->frameId, n->notifyId == DLG_MSG_NOTIFY_OK ? 7 : 6);
            return 1;
        }
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiErrorAccountDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The procedure is read at creation, so a later UiErrorSetAccountDialogProc doesn't affect
        // an account host already open.
        const uint32_t dialog = FrameCreate(hdr->frameId, 0x30, 0, s_accountDialogProc, nullptr, nullptr);
        FrameSubclass(dialog, UiCtlDlgProc, 0);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childCode == 0 && (n->notifyId == 6 || n->notifyId == 7)) {
            Close(hdr->frameId, n->notifyId == 6 ? 7 : 6);
            return 1;
        }
    }
    return FrameDefProc(hdr, msg, result);
}

void UiErrorSetAccountDialogProc(FrameProc proc) {
    s_accountDialogProc = proc ? proc : PlaceholderAccountDialog;
}

uint32_t UiErrorFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, uint32_t code) {
    return HostShowing(parent, childCode, ShownText(codedText, code), code);
}

uint32_t UiErrorAccountFrameCreate(uint32_t parent, int32_t childCode) {
    return Host(parent, childCode, 0x80, UiErrorAccountDialogProc, nullptr);
}

void UiErrorSetObserver(UiErrorObserver observer) {
    // There is one slot: a new observer replaces the previous one.
    s_observer = observer;
}

void UiErrorObserve(const UiErrorCreated& created) {
    if (s_observer)
        s_observer(&created);
}

uint32_t UiErrorTextFrameCreate(uint32_t parent, int32_t childCode, uint32_t kind, const void* record) {
    uint32_t shown = 0;
    // The code written to shown, not the record's own error word, picks the host and the number
    // displayed. For a store reply with code 10 and sub-code 3, shown is 100003 while the observer
    // still gets 10.
    const char16_t* built = UiErrorGetText(kind, record, &shown);
    const char16_t* text = ShownText(built, shown);
    const uint32_t error = record ? LoadLe32((const uint8_t*)record) : 0;
    return Observed(HostShowing(parent, childCode, text, shown), parent, childCode, kind, error, nullptr, text);
}

uint32_t UiErrorCodeFrameCreate(uint32_t parent, int32_t childCode, uint32_t code) {
    const char16_t* text = ShownText(UiErrorGetCodeText(code), code);
    return Observed(HostShowing(parent, childCode, text, code), parent, childCode, 0, code, nullptr, text);
}

// Bypasses ShownText and HostShowing, so the code is appended for question 104 too, and 14 gets
// the plain host. Only codes 25, 29 and 31 have a string that takes the literal; for others it
// reaches the observer but not the dialog.
uint32_t UiErrorLiteralFrameCreate(uint32_t parent, int32_t childCode, uint32_t code, const char16_t* literal) {
    const char16_t* text;
    const uint32_t id = code == 25 ? 1273 : code == 29 ? 1274 : code == 31 ? 1275 : 0;
    if (id) {
        // The literal is a name the user typed or the server refused: controls cannot travel.
        char16_t clean[256];
        unsigned n = 0;
        // Stops after 255 characters to leave room for the terminator, so longer names are cut. A
        // null literal leaves an empty string.
        for (; literal && literal[n] && n + 1 < 256; ++n)
            clean[n] = literal[n] < STRING_CHAR_FIRST ? u'?' : literal[n];
        clean[n] = 0;
        text = TextMakeCodedParams(id, {TextParamText(PARAM_STR1, clean)});
    } else {
        text = UiErrorGetCodeText(code);
    }
    const FrameProc proc = code == UI_ERROR_CODE_QUESTION ? UiErrorQuestionDialogProc : UiErrorDialogProc;
    const char16_t* shown = WithCode(text, code);
    // The observer gets the caller's literal, not the cleaned copy, with null turned into an empty
    // string.
    return Observed(Host(parent, childCode, 0x80, proc, shown), parent, childCode, 0, code, literal ? literal : u"",
                    shown);
}

uint32_t UiTextFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, int flagA, int flagB) {
    // With only flagA set this gives 0x10A0, from which the host picks dialog styles 0x108000.
    const uint32_t styles =
        UI_ERROR_HOST_STYLES | (flagA ? UI_ERROR_HOST_FLAG_A : 0) | (flagB ? UI_ERROR_HOST_FLAG_B : 0);
    // The text goes to the host as given, with no code appended. The observer's text field
    // replaces null with an empty string, while its shown field keeps the null.
    return Observed(Host(parent, childCode, styles, UiErrorDialogProc, codedText), parent, childCode, 0, 0,
                    codedText ? codedText : u"", codedText);
}
