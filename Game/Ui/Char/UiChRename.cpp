// UiChRename: the required rename and the paid rename dialogs of the select screen (see
// UiChDialogs.h). Both send one rename request while the dialog is disabled behind a
// cancel-network-operation box and wait for the reply that names their own pair of
// names; the paid one first makes the player type the old name and confirm the cost.
#include "Game/Ui/Char/UiChDialogs.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"
#include "Net/GameLib/GameLib.h"

namespace {

constexpr uint32_t kRnCancelText = 444, kRnOkText = 445, kRnRequiredText = 446;
constexpr uint32_t kRnPaidText = 87530, kRnPaidLabelOld = 87531, kRnPaidLabelNew = 87532, kRnConfirmText = 87755;
constexpr uint32_t kRnYesText = 25, kRnNoText = 26;
constexpr uint32_t kRnCancelStyles = 0x222300, kRnOkStyles = 0x224300, kRnPlainStyles = 0x300, kRnEditStyles = 0x2C300,
                   kRnStepTextStyles = 0x20300, kRnConfirmStyles = 0x254000;
constexpr uint32_t kRnRenameClass = 19; // the request class of both renames
constexpr int32_t kRnErrorChild = 3; // the error text's child code
constexpr uint32_t kRnArtSteps = 0x1B6D4; // 64 x 64: four 32 x 32 step icons
// Heights count upwards from the bottom edge: RnStack starts at the top and subtracts, while the
// buttons sit at kRnMargin.
constexpr float kRnMargin = 15, kRnGap = 8, kRnButtonMin = 100, kRnButtonHeight = 28, kRnRowHeight = 24;
constexpr float kRnMaxWidth = 450, kRnPaidNameWidth = 250, kRnIconSize = 32, kRnIconIndent = 32, kRnIconRaise = 8;

void RnGcCancel(uint16_t requestClass) {
    GcCancelRequests(requestClass);
}

// RnSend calls through the live copy s_rnSeams; this constant keeps the values that
// UiChDialogSeamsReset puts back.
const UiChDialogSeams s_rnDefaults = {GcRenameCharacter, GcRenameCharacterPaid};
UiChDialogSeams s_rnSeams = s_rnDefaults;

// Shared by the paid dialogs: made when their class is registered and closed when it is
// unregistered. It may be null, so the icons are then created without an image.
HFrameImageList sm_imageList;

// State of one dialog, owned through its frame's param: allocated on FRAME_MSG_CREATE and deleted
// on FRAME_MSG_DESTROY.
struct RnDialog {
    uint32_t frameId = 0;
    bool paid = false;
    bool pending = false; // a request is out: its reply is awaited
    char16_t oldName[UI_CH_NAME_CHARS + 1] = {};
    // Filled by RnSend and kept while the request is out, because RnReply compares the reply with
    // it.
    char16_t newName[UI_CH_NAME_CHARS + 1] = {};
};

// Children are looked up by code at each use instead of being stored; callers take 0 as no such
// child.
uint32_t RnChild(const RnDialog& d, int32_t code) {
    return FrameGetChild(d.frameId, code);
}

int32_t RnNameEntry(const RnDialog& d) {
    return d.paid ? UI_CH_RENAME_PAID_NAME : UI_CH_RENAME_NAME;
}

// The name entry's valid name that differs from the old one, else false.
bool RnNewNameReady(const RnDialog& d) {
    const uint32_t entry = RnChild(d, RnNameEntry(d));
    if (!entry)
        return false;
    // Stays 0 if the entry does not answer, which counts as not valid.
    uint32_t valid = 0;
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    if (!valid)
        return false;
    char16_t name[UI_CH_NAME_CHARS + 1] = {};
    UiNameCreatorGet get = {UI_CH_NAME_CHARS + 1, name};
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET, &get, nullptr);
    return StrCmp(name, d.oldName) != 0;
}

// The paid dialog's step 1: the typed old name equals the old name after tidying.
bool RnOldNameConfirmed(const RnDialog& d) {
    char16_t typed[UI_CH_NAME_CHARS + 1] = {}, old[UI_CH_NAME_CHARS + 1];
    if (const uint32_t edit = RnChild(d, UI_CH_RENAME_CONFIRM_OLD))
        CtlEditGetText(edit, typed, UI_CH_NAME_CHARS + 1);
    // A copy is normalized, since the request and the reply check need d.oldName exactly as it was
    // given.
    StrCopy(old, d.oldName, UI_CH_NAME_CHARS + 1);
    // An empty entry or a nonzero answer from GmNameNormalize for either name means not confirmed.
    if (!typed[0] || GmNameNormalize(typed) != 0 || GmNameNormalize(old) != 0)
        return false;
    return StrCmp(typed, old) == 0;
}

void RnSetStep(uint32_t icon, uint32_t text, bool done, uint32_t doneText, uint32_t openText) {
    if (icon)
        CtlImageListSetImage(icon, sm_imageList, done ? UI_CH_STEP_DONE_IMAGE : UI_CH_STEP_OPEN_IMAGE);
    if (text)
        CtlTextSetCodedText(text, TextMakeCoded(done ? doneText : openText));
}

// Derives the state of both buttons from scratch. Cancel needs an enabled dialog with no request
// out; OK also needs a usable new name and, when paid, a rename left and the old name confirmed.
// It has to run after any change to one of these, which is why creation, enabling, edits and
// failed replies call it.
void RnUpdate(RnDialog& d) {
    const bool enabled = FrameIsEnabled(d.frameId) && !d.pending;
    FrameEnable(RnChild(d, UI_CH_RENAME_CANCEL), enabled ? 1 : 0);
    bool ready = enabled;
    if (d.paid) {
        // Read again on each call. With none left, step 1 keeps its present look and OK stays off.
        const bool left = UiChPaidRenamesLeft() > 0;
        if (enabled && left) {
            const bool confirmed = RnOldNameConfirmed(d);
            RnSetStep(RnChild(d, UI_CH_RENAME_STEP1_ICON), RnChild(d, UI_CH_RENAME_STEP1_TEXT), confirmed,
                      UI_CH_STEP1_DONE_TEXT, UI_CH_STEP1_OPEN_TEXT);
            ready = confirmed;
        } else {
            ready = false;
        }
    }
    FrameEnable(RnChild(d, UI_CH_RENAME_OK), ready && RnNewNameReady(d) ? 1 : 0);
}

// Takes the new name from the entry, locks the dialog, puts up the wait box and only then sends,
// so that all state a reply is checked against is already in place.
void RnSend(RnDialog& d) {
    const uint32_t entry = RnChild(d, RnNameEntry(d));
    UiNameCreatorGet get = {UI_CH_NAME_CHARS + 1, d.newName};
    // Emptied first, so that an entry which does not answer cannot leave the name of an earlier
    // attempt.
    d.newName[0] = 0;
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET, &get, nullptr);
    d.newName[UI_CH_NAME_CHARS] = 0;
    // Set before the frame is disabled, so an RnUpdate reached through FRAME_MSG_ENABLE already
    // sees the request as out.
    d.pending = true;
    FrameEnable(d.frameId, 0);
    // A box left from an earlier attempt has the same child code and must go before the new one is
    // made.
    if (const uint32_t old = RnChild(d, UI_CH_RENAME_WAIT))
        FrameDestroy(old);
    FrameCreate(d.frameId, 0, UI_CH_RENAME_WAIT, DlgNetCancelProc, nullptr, nullptr);
    (d.paid ? s_rnSeams.renamePaid : s_rnSeams.rename)(d.oldName, d.newName);
}

// The parent may destroy the dialog while handling the notice, hence the test before destroying it
// here. Afterwards the RnDialog may be deleted, so callers must not touch it again.
void RnClose(uint32_t dialog, uint32_t notifyId, void* data) {
    FrameNotifyParent(dialog, notifyId, data, nullptr);
    if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
        FrameDestroy(dialog);
}

// Accepts a reply only if it has this dialog's code, a request is out, it is long enough and it
// carries both names as sent. An ignored reply leaves the dialog waiting.
void RnReply(RnDialog& d, const FrameMsgServer* server) {
    const uint32_t expected = d.paid ? UI_CH_NOTICE_RENAMED_PAID : UI_CH_NOTICE_RENAMED;
    if (!server || server->code != expected || !d.pending)
        return;
    UiChRenameReply reply;
    if (!UiChRenameReplyParse(server->payload, server->bytes, &reply)) {
        LogMsg(LOG_ERROR, u"UiChRename: rename reply %u of %u bytes is too short; ignored", server->code,
               server->bytes);
        return;
    }
    // The reply must be for the names this dialog sent; any other is not ours to act on.
    if (StrCmp(reply.oldName, d.oldName) || StrCmp(reply.newName, d.newName)) {
        LogMsg(LOG_ERROR, u"UiChRename: rename reply for %s -> %s while waiting for %s -> %s; ignored",
               reply.oldName, reply.newName, d.oldName, d.newName);
        return;
    }
    // Cleared before the frame is enabled, because RnUpdate keeps the buttons off while it is set.
    d.pending = false;
    if (const uint32_t wait = RnChild(d, UI_CH_RENAME_WAIT))
        FrameDestroy(wait);
    FrameEnable(d.frameId, 1);
    // Result 0 is success. For a paid rename the used counter is raised locally, so with 3 bought
    // and 1 used UiChPaidRenamesLeft drops from 2 to 1.
    if (reply.result == 0) {
        if (d.paid)
            GcIncrementAccountCounter();
        UiChRenameRecord record;
        MemZero(&record, sizeof(record));
        // Copies the full width without the terminator slot; RnDialog's arrays start zeroed, so no
        // unset characters are passed on.
        MemCopy(record.oldName, d.oldName, UI_CH_NAME_CHARS * sizeof(char16_t));
        MemCopy(record.newName, d.newName, UI_CH_NAME_CHARS * sizeof(char16_t));
        // The record lives on this stack, so the parent must copy what it wants to keep during the
        // notice. The return is needed because d may be gone.
        RnClose(d.frameId, 6, &record);
        return;
    }
    // Result 1 reopens the dialog without an error text; other failures show one built from the
    // raw payload.
    if (reply.result != 1) {
        const uint8_t* record = (const uint8_t*)server->payload;
        UiErrorTextFrameCreate(d.frameId, kRnErrorChild, expected, record);
    }
    RnUpdate(d);
}

void RnCreateRequired(RnDialog& d) {
    const uint32_t f = d.frameId;
    FrameCreate(f, kRnCancelStyles, UI_CH_RENAME_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(kRnCancelText), u"BtnCancel");
    FrameCreate(f, kRnOkStyles, UI_CH_RENAME_OK, UiCtlBtnProc, (void*)TextMakeCoded(kRnOkText), u"BtnRename");
    const uint32_t entry = FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_NAME, UiNameCreatorProc, nullptr, u"NameEntry");
    // The old name goes into the text as a parameter, so d.oldName must be set before this runs.
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_TEXT, CtlTextProc,
                (void*)TextMakeCodedParams(kRnRequiredText, {TextParamText(7, d.oldName)}), u"TxtRename");
    FrameSetFocus(entry);
}

void RnCreatePaid(RnDialog& d) {
    const uint32_t f = d.frameId;
    // Sampled once for the text and step 0. RnUpdate reads the count again for the OK button but
    // does not refresh these two.
    const uint32_t left = UiChPaidRenamesLeft();
    FrameCreate(f, kRnCancelStyles, UI_CH_RENAME_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(kRnCancelText), u"BtnCancel");
    FrameCreate(f, kRnOkStyles, UI_CH_RENAME_OK, UiCtlBtnProc, (void*)TextMakeCoded(kRnOkText), u"BtnRename");
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_PAID_LABEL_OLD, CtlTextProc, (void*)TextMakeCoded(kRnPaidLabelOld),
                u"TxtOldName");
    const uint32_t edit =
        FrameCreate(f, kRnEditStyles, UI_CH_RENAME_CONFIRM_OLD, UiCtlEditProc, nullptr, u"EdtOldName");
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_PAID_LABEL_NEW, CtlTextProc, (void*)TextMakeCoded(kRnPaidLabelNew),
                u"TxtNewName");
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_PAID_NAME, UiNameCreatorProc, nullptr, u"NameEntry");
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_PAID_TEXT, CtlTextMlProc,
                (void*)TextMakeCodedParams(kRnPaidText, {TextParamText(7, d.oldName), TextParamNumber(1, left)}),
                u"TxtRename");
    CtlImageListImage step0 = {sm_imageList, left ? UI_CH_STEP_DONE_IMAGE : UI_CH_STEP_OPEN_IMAGE};
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_STEP0_ICON, CtlImageListProc, sm_imageList ? &step0 : nullptr,
                u"ImgStep0");
    // The text with the next higher id is the one for having renames left.
    FrameCreate(f, kRnStepTextStyles, UI_CH_RENAME_STEP0_TEXT, CtlTextProc,
                (void*)TextMakeCoded(left ? UI_CH_STEP0_TEXT + 1 : UI_CH_STEP0_TEXT), u"TxtStep0");
    CtlImageListImage step1 = {sm_imageList, UI_CH_STEP_OPEN_IMAGE};
    FrameCreate(f, kRnPlainStyles, UI_CH_RENAME_STEP1_ICON, CtlImageListProc, sm_imageList ? &step1 : nullptr,
                u"ImgStep1");
    FrameCreate(f, kRnStepTextStyles, UI_CH_RENAME_STEP1_TEXT, CtlTextProc, (void*)TextMakeCoded(kRnPaidLabelNew),
                u"TxtStep1");
    FrameSetFocus(edit);
}

// ---- layout -------------------------------------------------------------------------------------

float RnFitHeight(uint32_t child, float width) {
    // 4096 serves as a height limit large enough not to constrain the fit; a missing child takes
    // no height.
    return child ? FrameCalcFitDims(child, FrameVec2{width, 4096}).y : 0;
}

// Rows from the top: {child, height, indent}; the buttons at the bottom. Returns the
// natural height; places the children when place is set.
float RnStack(const RnDialog& d, float width, float height, bool place) {
    const float inner = width - 2 * kRnMargin;
    struct Row {
        int32_t code;
        float indent;
        float fixedWidth; // 0: the inner width
        bool icon;
    };
    static const Row kRequired[] = {{UI_CH_RENAME_TEXT, 0, 0, false}, {UI_CH_RENAME_NAME, 0, 0, false}};
    static const Row kPaid[] = {
        {UI_CH_RENAME_PAID_TEXT, 0, 0, false},        {UI_CH_RENAME_STEP0_ICON, 0, 0, true},
        {UI_CH_RENAME_PAID_LABEL_OLD, 0, 0, false},   {UI_CH_RENAME_CONFIRM_OLD, 0, 0, false},
        {UI_CH_RENAME_STEP1_ICON, 0, 0, true},        {UI_CH_RENAME_PAID_LABEL_NEW, 0, 0, false},
        {UI_CH_RENAME_PAID_NAME, 0, kRnPaidNameWidth, false},
    };
    // Rows are stacked in table order, so the order of the entries is the order on screen. Missing
    // children are skipped and leave no gap.
    const Row* rows = d.paid ? kPaid : kRequired;
    const unsigned count = d.paid ? sizeof(kPaid) / sizeof(kPaid[0]) : sizeof(kRequired) / sizeof(kRequired[0]);
    float y = height - kRnMargin;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t child = RnChild(d, rows[i].code);
        if (!child)
            continue;
        // An icon row relies on the step text having the child code right after its icon's code.
        if (rows[i].icon) {
            // The icon with its step text beside it, indented and raised.
            const uint32_t text = RnChild(d, rows[i].code + 1);
            const float textWidth = inner - kRnIconIndent;
            const float textHeight = RnFitHeight(text, textWidth);
            // The taller of the two sets the row: text of 40 gives 40, text of 16 gives the icon's
            // 32.
            const float rowHeight = textHeight > kRnIconSize ? textHeight : kRnIconSize;
            if (place) {
                // With y at 400 and text 16 high, the icon spans 368 to 400 and the text 376 to
                // 392, level with the icon's middle. The next row then starts at 360.
                FrameMove(child, FrameVec2{kRnMargin, y - kRnIconSize}, FrameVec2{kRnIconSize, kRnIconSize});
                if (text)
                    FrameMove(text, FrameVec2{kRnMargin + kRnIconIndent, y - rowHeight + kRnIconRaise},
                              FrameVec2{textWidth, textHeight});
            }
            y -= rowHeight + kRnGap;
            continue;
        }
        // Edit fields get the fixed row height; other rows are as tall as their content at the
        // given width.
        const bool entry = rows[i].code == RnNameEntry(d) || (d.paid && rows[i].code == UI_CH_RENAME_CONFIRM_OLD);
        const float w = rows[i].fixedWidth ? rows[i].fixedWidth : inner;
        const float h = entry ? kRnRowHeight : RnFitHeight(child, w);
        if (place)
            FrameMove(child, FrameVec2{kRnMargin + rows[i].indent, y - h}, FrameVec2{w, h});
        y -= h + kRnGap;
    }
    // The buttons share the inner width: at 450 wide that is 420, so each gets 206, spanning 15 to
    // 221 and 229 to 435. Below a width of 238 they keep their minimum of 100 and reach into the
    // margins.
    float button = (inner - kRnGap) / 2;
    if (button < kRnButtonMin)
        button = kRnButtonMin;
    if (place) {
        const float middle = width / 2;
        if (const uint32_t cancel = RnChild(d, UI_CH_RENAME_CANCEL))
            FrameMove(cancel, FrameVec2{middle - kRnGap / 2 - button, kRnMargin}, FrameVec2{button, kRnButtonHeight});
        if (const uint32_t ok = RnChild(d, UI_CH_RENAME_OK))
            FrameMove(ok, FrameVec2{middle + kRnGap / 2, kRnMargin}, FrameVec2{button, kRnButtonHeight});
    }
    // The starting height cancels out, so measuring may pass any value. Rows of 40 and 24 use 80
    // with their gaps, and the margins and buttons add 58, giving 138.
    return (height - kRnMargin - y) + kRnMargin + kRnButtonHeight + kRnMargin;
}

// The paid width follows from its name field: two buttons need 238, less than the 280 of the field
// with margins, so the result is 280 plus two gaps, 296.
float RnNaturalWidth(const RnDialog& d) {
    const float minimum = 2 * kRnMargin + 2 * kRnButtonMin + kRnGap;
    if (d.paid)
        return minimum > 2 * kRnMargin + kRnPaidNameWidth ? minimum : 2 * kRnMargin + kRnPaidNameWidth + 2 * kRnGap;
    return kRnMaxWidth;
}

// ---- the procedure ---------------------------------------------------------------------------

int32_t RnProc(const FrameMsgHdr* hdr, void* msg, void* result, bool paid) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        if (msg)
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    // Messages without a frame concern the class as a whole. Only the paid class acts on them, so
    // the shared image list is made and closed once.
    if (!hdr->frameId) {
        if (paid && hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            if (!sm_imageList) {
                char16_t art[8];
                FileIdToPath(art, kRnArtSteps);
                sm_imageList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{64, 64}, art, 4);
            }
        } else if (paid && hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
            ASSERTMSG(sm_imageList, "sm_imageList");
            if (sm_imageList) {
                HandleClose(sm_imageList);
                sm_imageList = nullptr;
            }
        }
        return 0;
    }
    // Null before creation and after destruction, and also when creation was refused, so the cases
    // test it before use.
    RnDialog* d = hdr->param ? (RnDialog*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const char16_t* name = msg ? *(const char16_t* const*)msg : nullptr;
            ASSERTMSG(name, "msg.createParam");
            // Without a name no state is made, and the later messages find d null.
            if (!hdr->param || d || !name)
                break;
            d = new RnDialog;
            d->frameId = hdr->frameId;
            d->paid = paid;
            // The name is copied, so the creator's string need not outlive this message.
            StrCopy(d->oldName, name, UI_CH_NAME_CHARS + 1);
            *hdr->param = d;
            // The state is already in the frame's param here, so messages that creating the
            // children sends to this procedure can find it.
            if (paid)
                RnCreatePaid(*d);
            else
                RnCreateRequired(*d);
            // Rename replies arrive as FRAME_MSG_SERVER, so without this subscription the dialog
            // would wait for ever.
            FrameSubscribe(hdr->frameId, FRAME_MSG_SERVER);
            RnUpdate(*d);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (d) {
                *hdr->param = nullptr;
                delete d;
            }
            break;
        case FRAME_MSG_ENABLE: {
            // The default handling goes first so that RnUpdate reads the frame's new enabled
            // state.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            if (d)
                RnUpdate(*d);
            return answer;
        }
        case FRAME_MSG_SERVER:
            // A successful reply destroys the dialog, so d must not be used after this call.
            if (d)
                RnReply(*d, (const FrameMsgServer*)msg);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!d || !notify)
                break;
            if (notify->childCode == RnNameEntry(*d) || (paid && notify->childCode == UI_CH_RENAME_CONFIRM_OLD)) {
                if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                    RnUpdate(*d);
            } else if (notify->childCode == UI_CH_RENAME_CANCEL && notify->notifyId == 6) {
                // The parent is told 7 with no data for a cancel and 6 with a UiChRenameRecord for
                // a finished rename.
                RnClose(hdr->frameId, 7, nullptr);
                return 1;
            } else if (notify->childCode == UI_CH_RENAME_OK && notify->notifyId == 6) {
                // RnUpdate turns OK off while a request is out or the input is not ready, so
                // testing it here also keeps a second request from starting.
                if (!FrameIsEnabled(RnChild(*d, UI_CH_RENAME_OK)))
                    break;
                if (!paid) {
                    RnSend(*d);
                } else if (!RnChild(*d, UI_CH_RENAME_CONFIRM_BOX)) {
                    // The paid rename is not sent yet; the answer comes back as a notice from this
                    // box. An open box keeps a second one from being made.
                    DlgMsgCreate create = {TextMakeCoded(kRnConfirmText)};
                    const uint32_t box = FrameCreate(hdr->frameId, kRnConfirmStyles, UI_CH_RENAME_CONFIRM_BOX,
                                                     UiDlgMsgProc, &create, nullptr);
                    FrameSubclass(box, UiCtlDlgProc, 0);
                    DlgMsgSetButtonText(box, DLG_MSG_CHILD_YES, TextMakeCoded(kRnYesText));
                    DlgMsgSetButtonText(box, DLG_MSG_CHILD_NO, TextMakeCoded(kRnNoText));
                }
            } else if (paid && notify->childCode == UI_CH_RENAME_CONFIRM_BOX) {
                // The new name is tested again because the entry may have changed since OK was
                // pressed.
                if (notify->notifyId == DLG_MSG_NOTIFY_YES && RnNewNameReady(*d))
                    RnSend(*d);
            } else if (notify->childCode == UI_CH_RENAME_WAIT && notify->notifyId == 7 && d->pending) {
                // Only asks for the request to be cancelled; pending stays set, and RnReply is
                // what clears it.
                RnGcCancel(kRnRenameClass);
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (d && size)
                RnStack(*d, size->width, size->height, true);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (d && size && size->answer) {
                // Replaces the default answer. Nothing is moved during measuring; FRAME_MSG_SIZE
                // does the placing with the real size.
                const float width = RnNaturalWidth(*d);
                *size->answer = FrameVec2{width, RnStack(*d, width, 4096, false)};
            }
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

// Reads the result from bytes 0 to 3, the new name from byte 4 on and the old name from byte 44
// on. Longer payloads are accepted; on false, out is left untouched.
bool UiChRenameReplyParse(const void* payload, uint32_t bytes, UiChRenameReply* out) {
    if (!payload || bytes < UI_CH_RENAME_REPLY_BYTES || !out)
        return false;
    const uint8_t* p = (const uint8_t*)payload;
    out->result = LoadLe32(p);
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i) {
        // Units are put together from single bytes, low byte first, so neither alignment nor the
        // machine's byte order matters. For i = 1 the new name uses bytes 6 and 7, the old name 46
        // and 47.
        out->newName[i] = (char16_t)(p[4 + 2 * i] | p[5 + 2 * i] << 8);
        out->oldName[i] = (char16_t)(p[44 + 2 * i] | p[45 + 2 * i] << 8);
    }
    // A name that fills its field carries no terminator, so one is added in the extra slot.
    out->newName[UI_CH_NAME_CHARS] = 0;
    out->oldName[UI_CH_NAME_CHARS] = 0;
    return true;
}

uint32_t UiChPaidRenamesLeft() {
    const uint32_t bought = GcGetAccountUnlockCount(UI_CH_PAID_RENAME_KEY);
    const uint32_t used = GcGetAccountCounter();
    // Both counts are unsigned: with 1 bought and 2 used a plain subtraction would wrap to a huge
    // number, so the result is held at 0.
    return bought > used ? bought - used : 0;
}

// The create parameter must point to the old name, for this dialog and for the paid one.
int32_t UiChRenameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return RnProc(hdr, msg, result, false);
}

int32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return RnProc(hdr, msg, result, true);
}

// Gives out the live table, not a copy: a changed entry takes effect at the next RnSend and lasts
// until UiChDialogSeamsReset.
UiChDialogSeams* UiChDialogGetSeams() {
    return &s_rnSeams;
}

void UiChDialogSeamsReset() {
    s_rnSeams = s_rnDefaults;
}

// The select screen reaches these dialogs through its own seam table, so this must run before it
// opens one. Only these four entries are set.
void UiChDialogsStartup() {
    UiChSelectSeams* seams = UiChSelectGetSeams();
    seams->deleteDlgProc = UiChDeleteProc;
    seams->renamePaidDlgProc = UiChPaidRenameProc;
    seams->renameRequiredDlgProc = UiChRenameProc;
    seams->purchaseProc = UiPurchaseProc;
}
