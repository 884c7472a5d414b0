// ActFrLogin: the login frame of the pre-game scene (see Account.h).
//
// The frame keeps its own copy of the login reply (the fixed 304 bytes) and runs the
// post-login checks in order: e-mail validation, licence agreement, matrix card. Every
// way back to the login dialog logs the account out first. Network notices are read
// within the bytes they carry; a territory outside the licence table is not checked.
#include "Game/Ui/Account/AccountLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiError.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiPregame.h"
#include "Game/Ui/UiReauth.h"
#include "Game/Ui/Account/ActCreate.h"
#include "Game/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Game/Ui/Account/ActEdit.h"

#include <cstring>

namespace {

// One row per dialog of the frame: name becomes the child frame's name, flags is handed to the
// UiCtlDlgProc subclass, and titleText is a coded text id for the title bar.
struct ActDialogRow {
    const char16_t* name;
    uint32_t flags;
    uint32_t titleText;
};
constexpr uint32_t ACT_NO_TITLE = 100298; // ids from here on mean no title
// The row index is the dialog number that also picks the child code and the entry of dialogProcs,
// so the rows must stay in the order of the DLG_ constants.
const ActDialogRow s_dialogs[DIALOGS] = {
    {u"Eula", 0, 292},
    {u"Login", 0, 173},
    {u"MatrixCard", 0, 58760},
    {u"Rename", 0, 311},
    {u"ValidationError", 0, 333},
    {u"ChooseAccount", 0, 1},
    {nullptr, 0, 1},
};

// Art files of the frame (archive ids).
constexpr uint32_t ACT_ART_BANNER = 0x31A01;
constexpr uint32_t ACT_ART_BANNER_TALL = 0x31A02;
constexpr uint32_t ACT_ART_RATING = 0x31A03;
constexpr uint32_t ACT_ART_BORDER_A = 0x31A04;
constexpr uint32_t ACT_ART_BORDER_B = 0x31A05;

// width and height serve twice, as the pixel size of the image and as its size in frame units, so
// the banner is drawn unscaled. A negative offset lowers the art's top edge below the frame's top.
struct ActBannerArt {
    uint32_t file;
    float width, height;
    float offset;
};
const ActBannerArt s_actBannerDefault = {ACT_ART_BANNER, 512, 128, -18};
const ActBannerArt s_actBannerTraditional = {ACT_ART_BANNER_TALL, 512, 256, 0};
const ActBannerArt s_actBannerSimplified = {ACT_ART_BANNER_TALL, 512, 256, 26};

// Valid territories are 0 to 6; ActFrCheckEula tests this range before it asks for a licence
// version.
constexpr uint32_t ACT_TERRITORIES = 7; // rows of the licence table
constexpr uint32_t ACT_REGION_KOREA = 1;
constexpr uint32_t ACT_LOCALE_KOREA = 1; // the locale's country group for Korea

// The header's param points at the frame's own slot for its controller. The slot is filled on
// create and cleared on destroy, so the result can be null and callers must test it.
ActLoginFrame* ActFrGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActLoginFrame*)*hdr->param : nullptr;
}

// A region of -1 means none has been received, and the guess from the system locale stands in. Any
// received value wins, even 0: a Korean locale (1) with a received region of 0 gives 0.
int32_t ActFrEffectiveRegion(const ActLoginFrame* f) {
    return f->m_region == -1 ? f->m_localeRegion : f->m_region;
}

// Dialog n lives at child code ACT_DIALOG_CHILD_FIRST + n; callers read a result of 0 as "not
// open".
uint32_t ActFrDialog(uint32_t frame, uint32_t dialog) {
    return FrameGetChild(frame, ACT_DIALOG_CHILD_FIRST + (int32_t)dialog);
}

// A child that does not exist is skipped, so callers can clear a code before reusing it without
// testing first.
void ActFrDestroyChild(uint32_t frame, int32_t code) {
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// A dialog the server's records open: one that is open already gives way to the new one.
uint32_t ActFrOpenDialog(uint32_t frame, uint32_t dialog, void* createParam) {
    // ActFrLoginShowDialog asserts and returns 0 when the child code is taken, so the old dialog
    // has to go first.
    ActFrDestroyChild(frame, ACT_DIALOG_CHILD_FIRST + (int32_t)dialog);
    return ActFrLoginShowDialog(frame, dialog, 0, createParam);
}

// The login dialog is hidden rather than destroyed: ActFrCreate makes it once, and
// ActFrLoginShowLogin expects to find it again on the way back.
void ActFrHideLogin(uint32_t frame) {
    const uint32_t login = ActFrDialog(frame, DLG_LOGIN);
    ASSERTMSG(login, "GetDialog(frame, DLG_LOGIN)");
    if (login)
        FrameShow(login, 0);
}

// The message of the day may not have arrived yet, so unlike the login dialog it is allowed to be
// missing here.
void ActFrHideLoginAndMotd(uint32_t frame) {
    ActFrHideLogin(frame);
    if (const uint32_t motd = FrameGetChild(frame, ACT_FR_CHILD_MOTD))
        FrameShow(motd, 0);
}

// A dialog that follows a login is open (the message of the day then stays hidden).
bool ActFrPostLoginDialogOpen(uint32_t frame) {
    // The login dialog has to be left out of the search: it exists even while hidden, and counting
    // it would make the answer true all the time.
    for (uint32_t dialog = 0; dialog < DIALOGS; ++dialog)
        if (dialog != DLG_LOGIN && ActFrDialog(frame, dialog))
            return true;
    return false;
}

// Created hidden when a later dialog covers the scene; ActFrLoginShowLogin reveals it when the
// player comes back.
void ActFrCreateMotd(uint32_t frame, bool hidden) {
    FrameCreate(frame, hidden ? (uint32_t)FRAME_STYLE_HIDDEN : 0u, ACT_FR_CHILD_MOTD, ActLoginGetSeams()->motdProc, nullptr,
                u"Motd");
}

// Last step of a successful login. The frame is disabled before the parent hears 6, so no further
// input reaches it. The parent receives a pointer into the controller's own buffer, which dies
// with this frame; it must copy whatever it keeps.
void ActFrComplete(uint32_t frame, ActLoginFrame* f) {
    FrameEnable(frame, 0);
    FrameNotifyParent(frame, 6, f->m_login, nullptr);
}

// The last of the checks. A zero word in the stored reply means no card is asked for and the login
// completes at once; otherwise completion waits for ACT_NOTICE_MATRIX_RESULT. The dialog is given
// a pointer to the cells inside m_login, not a copy.
void ActFrCheckMatrixCard(uint32_t frame, ActLoginFrame* f) {
    if (LoadLe32(f->m_login + ACT_LOGIN_MATRIX_AT)) {
        ActFrHideLoginAndMotd(frame);
        ActFrOpenDialog(frame, DLG_MATRIX_CARD, f->m_login + ACT_LOGIN_CELLS_AT);
        return;
    }
    ActFrComplete(frame, f);
}

// Either opens the licence dialog and stops, or falls through to the matrix card check. When the
// dialog is accepted, ActFrOnNotify resumes at ActFrCheckMatrixCard, not here, so the version is
// not compared a second time.
void ActFrCheckEula(uint32_t frame, ActLoginFrame* f) {
    const int territory = GcGetAccountTerritory();
    if (territory < 0 || territory >= (int)ACT_TERRITORIES) {
        // The server's territory has no licence row: nothing to agree to here.
        LogMsgAnsi(LOG_ERROR, "ActFrLogin: account territory %d has no licence row", territory);
    } else {
        const uint32_t version = ActLoginGetSeams()->eulaVersion((unsigned)territory);
        // Version 0 means there is nothing to agree to. Otherwise the reply's byte must equal the
        // current version: with version 3, a stored 3 goes on to the matrix card and a stored 2
        // opens the dialog.
        if (version && version != f->m_login[ACT_LOGIN_EULA_AT]) {
            ActFrHideLoginAndMotd(frame);
            // The create parameter is the territory number itself stored in a pointer, not an
            // address; the dialog must not dereference it.
            ActFrOpenDialog(frame, DLG_EULA, (void*)(uintptr_t)territory);
            return;
        }
    }
    ActFrCheckMatrixCard(frame, f);
}

// Entry to the checks after the login dialog reports 6. Each check that opens a dialog returns,
// and the dialog's notification picks up the chain at the next step.
void ActFrOnLoginRecord(uint32_t frame, ActLoginFrame* f, const ActLoginRecord* record) {
    if (!record || !record->reply)
        return;
    // Copied before anything else, because the matrix card, the mail box and the final
    // notification read the reply from m_login in later messages, when the sender's record need
    // not exist any more.
    memcpy(f->m_login, record->reply, ACT_LOGIN_REPLY_BYTES);
    f->m_emailStatus = record->emailStatus;
    // A login record means the code prompt has served its purpose; left open, it would also count
    // as a dialog in ActFrPostLoginDialogOpen.
    ActFrDestroyChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE);
    // These two statuses stop the chain at the validation dialog; any other status goes straight
    // on to the licence check.
    if (f->m_emailStatus == NET_MAIL_VALIDATION_REJECTED || f->m_emailStatus == NET_MAIL_VALIDATION_RETURNED) {
        ActFrHideLogin(frame);
        ActFrOpenDialog(frame, DLG_VALIDATION_ERROR, (void*)record);
        return;
    }
    ActFrCheckEula(frame, f);
}

// Shared way back for a refused or cancelled dialog. The logout comes before the login dialog is
// enabled again, so a new attempt starts without the old session.
void ActFrBackToLogin(uint32_t frame, uint32_t notifying) {
    FrameDestroy(notifying);
    GcLogout();
    ActFrLoginShowLogin(frame);
}

void ActFrSetRatingReasonArt(uint32_t frame, const FrameMsgPaint* paint);

// The reason panel of the rating notice: the sliced panel art around its paint rect.
int32_t ActFrRatingReasonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered ahead of the frame id test, so the class query works even when the header carries
    // no frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlImgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (msg)
                ActFrSetRatingReasonArt(hdr->frameId, (const FrameMsgPaint*)msg);
            break;
        // The margins are returned with 1, which keeps FrameDefProc from answering in their place;
        // without a result pointer the default handling runs.
        case FRAME_MSG_GET_BORDER:
            if (result) {
                *(FrameRect*)result = FrameRect{9, 10, 9, 3};
                return 1;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void ActFrSetRatingReasonArt(uint32_t frame, const FrameMsgPaint* paint) {
    char16_t art[8];
    FileIdToPath(art, ACT_ART_RATING);
    // The order is left, bottom, right, top, with y growing upward. The panel overhangs the paint
    // rect by 3 at the sides, 5 below and 12 above: a rect of 0 to 100 by 0 to 50 becomes -3, -5,
    // 103, 62.
    const float rect[4] = {paint->frameRect.left - 3, paint->frameRect.bottom - 5, paint->frameRect.right + 3,
                           paint->frameRect.top + 12};
    FrameSetContentArtSliced(frame, rect, FrameSlices{16, 16, 16, 16}, art, ImgDims{128, 128}, 7, 0, 1, nullptr);
}

// Builds the three rating children for Korea. The caller must have removed any earlier ones, since
// the same child codes are used again.
void ActFrBuildRating(uint32_t frame) {
    char16_t art[8];
    FileIdToPath(art, ACT_ART_RATING);
    HFrameImageList list =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{128, 128}, art, 4);
    const uint32_t rating = FrameCreate(frame, 0, ACT_FR_CHILD_RATING, CtlImageListProc, nullptr, u"RatingKorea");
    // Stored as region + 1, here 1 + 1 = 2. ActFrLoginUpdateRating compares against the same sum
    // to see that the notice is already up.
    FrameSetUserValue(rating, ACT_REGION_KOREA + 1);
    CtlImageListSetImage(rating, list, 2);
    // Released after the control has been given the list; a failed creation leaves null, and then
    // there is nothing to close.
    if (list)
        HandleClose(list);
    FrameCreate(frame, 0, ACT_FR_CHILD_RATING_REASON, ActFrRatingReasonProc, nullptr, u"RatingKoreaReason");
    const uint32_t text = FrameCreate(frame, 0x4000, ACT_FR_CHILD_RATING_TEXT, CtlTextProc,
                                      (void*)TextMakeCoded(73187), u"RatingKoreaTxt");
    CtlSendMsg75Value(text, 8);
    FrameSetTextStyle(text, 7);
}

// Handles the notices subscribed to in ActFrCreate. The region and matrix notices carry their
// value in the first four payload bytes; a shorter payload leaves hasWord false and each case
// decides what that means.
void ActFrOnServer(uint32_t frame, ActLoginFrame* f, const FrameMsgServer* server) {
    uint32_t word = 0;
    const bool hasWord = server->payload && server->bytes >= 4;
    if (hasWord)
        memcpy(&word, server->payload, 4);
    switch (server->code) {
        case ACT_NOTICE_REGION:
            // A short notice is logged and dropped, so the region known so far and its rating
            // notice stay as they are.
            if (!hasWord) {
                LogMsgAnsi(LOG_ERROR, "ActFrLogin: a region notice of %u bytes", server->bytes);
                return;
            }
            // Must be stored before the update, which fetches the controller again and reads the
            // region from it.
            f->m_region = (int32_t)word;
            ActFrLoginUpdateRating(frame);
            break;
        case ACT_NOTICE_MOTD_STORED:
            // An existing frame is left alone. A new one starts hidden if a dialog is open, so it
            // does not appear behind a licence or matrix prompt.
            if (!FrameGetChild(frame, ACT_FR_CHILD_MOTD))
                ActFrCreateMotd(frame, ActFrPostLoginDialogOpen(frame));
            break;
        case ACT_NOTICE_MATRIX_RESULT: {
            const uint32_t matrix = ActFrDialog(frame, DLG_MATRIX_CARD);
            if (!matrix)
                return; // no challenge is open: the answer is no longer awaited
            // Undoes the disabling done when the answer was sent.
            FrameEnable(matrix, 1);
            if (!hasWord)
                LogMsgAnsi(LOG_ERROR, "ActFrLogin: a matrix-card result of %u bytes", server->bytes);
            // Zero is success and ends the login. A truncated result must not pass for it, which
            // is why hasWord is tested along with the value.
            if (hasWord && word == 0) {
                FrameDestroy(matrix);
                ActFrComplete(frame, f);
                return;
            }
            // A result too short to read is shown to the player as a bad reply error. The matrix
            // dialog stays open underneath until the error box is dismissed, which then closes
            // both and logs out.
            const uint32_t result = hasWord ? word : ACT_LOGIN_ERROR_BAD_REPLY;
            ActFrDestroyChild(frame, ACT_FR_CHILD_MATRIX_ERROR);
            UiErrorTextFrameCreate(frame, ACT_FR_CHILD_MATRIX_ERROR, ACT_NOTICE_MATRIX_RESULT, &result);
            break;
        }
        default:
            break;
    }
}

// Like ActFrBackToLogin, but it also clears the login dialog, since the account name typed there
// was the old address.
void ActFrOnEmailChanged(uint32_t frame, uint32_t notifying, const void* data) {
    FrameDestroy(notifying);
    GcLogout();
    if (const uint32_t login = ActFrDialog(frame, DLG_LOGIN))
        FrameSendMessage(login, ACT_DLG_MSG_CLEAR, nullptr, nullptr);
    ActFrLoginShowLogin(frame);
    // Zeroed so that missing data still gives two valid, empty strings for the message.
    char16_t oldEmail[ACT_LOGIN_EMAIL_CHARS] = {}, newEmail[ACT_LOGIN_EMAIL_CHARS] = {};
    if (data) {
        ActReadText((const uint8_t*)data + 4, ACT_LOGIN_EMAIL_CHARS, oldEmail);
        // The two addresses follow a 4-byte lead: the old one starts at 4 and the new one at 132,
        // which leaves 128 bytes, or 64 UTF-16 units, for the first.
        ActReadText((const uint8_t*)data + 132, ACT_LOGIN_EMAIL_CHARS, newEmail);
    }
    ActFrDestroyChild(frame, ACT_FR_CHILD_EMAIL_CHANGED);
    UiTextFrameCreate(frame, ACT_FR_CHILD_EMAIL_CHANGED,
                      TextMakeCodedParams(315, {TextParamText(7, oldEmail), TextParamText(7, newEmail)}), 1, 0);
}

// Dispatches on the child code first, because the ids mean different things per child: 6 is
// acceptance from the licence dialog, but a way back from the matrix card and authentication code
// dialogs.
void ActFrOnNotify(uint32_t frame, ActLoginFrame* f, const FrameMsgNotify* n) {
    const uint32_t child = n->childId;
    const uint32_t id = n->notifyId;
    switch (n->childCode) {
        case ACT_FR_CHILD_HIDE_UI:
            // 7 sets the preference and 8 clears it; other ids leave it untouched.
            if (id == 7 || id == 8)
                PrefSetFlag(ACT_PREF_FLAG_AUTO_HIDE_UI, id == 7 ? 1 : 0);
            break;
        case ACT_FR_CHILD_OPTIONS:
            if (id == 6)
                FrameBroadcastMessage(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
            break;
        case ACT_FR_CHILD_MAIL_SENT:
            // Dismissing the mail box resumes the checks at the licence step, using the reply kept
            // in m_login.
            if (id == 6) {
                FrameDestroy(child);
                ActFrCheckEula(frame, f);
            }
            break;
        case ACT_FR_CHILD_MATRIX_ERROR:
            // A failed card cannot be retried within the same login: the error box, the card
            // dialog and the session all go.
            if (id == 6) {
                FrameDestroy(child);
                ActFrDestroyChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD);
                GcLogout();
                ActFrLoginShowLogin(frame);
            }
            break;
        case ACT_FR_CHILD_EMAIL_CHANGED:
            break; // it closes itself
        case ACT_DIALOG_CHILD_FIRST + DLG_LOGIN:
            switch (id) {
                case 6:
                    ActFrOnLoginRecord(frame, f, (const ActLoginRecord*)n->notifyData);
                    break;
                case 7:
                    // The region travels by value inside the pointer argument, so the parent casts
                    // it back instead of reading through it.
                    FrameNotifyParent(frame, 7, (void*)(intptr_t)ActFrEffectiveRegion(f), nullptr);
                    break;
                case 8:
                    FrameNotifyParent(frame, 8, nullptr, nullptr);
                    break;
                // The server needs an account to be picked. A code prompt still open is closed
                // first, so the two dialogs do not stack.
                case 9:
                    ActFrHideLoginAndMotd(frame);
                    ActFrDestroyChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE);
                    ActFrOpenDialog(frame, DLG_CHOOSE_ACCOUNT, nullptr);
                    break;
                case 10:
                    ActFrHideLoginAndMotd(frame);
                    ActFrOpenDialog(frame, DLG_AUTH_CODE, n->notifyData);
                    break;
                default:
                    break;
            }
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_EULA:
            if (id == 6) {
                // The low byte of the pointer value is the choice itself. It is sent before the
                // next check, which may complete the login at once.
                GcSendLoginChoice((uint8_t)(uintptr_t)n->notifyData);
                FrameDestroy(child);
                ActFrCheckMatrixCard(frame, f);
            } else if (id == 7) {
                ActFrBackToLogin(frame, child);
            }
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD:
            if (id == 7) {
                ActLoginGetSeams()->sendMatrixAnswer((const char16_t*)n->notifyData);
                // Disabled until the server's result arrives, so a second answer cannot be
                // submitted in the meantime.
                FrameEnable(child, 0);
            } else if (id == 6) {
                ActFrBackToLogin(frame, child);
            }
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_RENAME:
            if (id == 6)
                ActFrOnEmailChanged(frame, child, n->notifyData);
            else if (id == 7)
                ActFrBackToLogin(frame, child);
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_VALIDATION_ERROR:
            // 6 goes on to the rename dialog, 7 logs out, 8 carries on with the licence check, and
            // 9 shows the login dialog under a box that names the address mail was sent to.
            switch (id) {
                case 6:
                    FrameDestroy(child);
                    ActFrHideLogin(frame);
                    ActFrOpenDialog(frame, DLG_RENAME, nullptr);
                    break;
                case 7:
                    ActFrBackToLogin(frame, child);
                    break;
                case 8:
                    FrameDestroy(child);
                    ActFrCheckEula(frame, f);
                    break;
                case 9: {
                    FrameDestroy(child);
                    ActFrLoginShowLogin(frame);
                    char16_t email[ACT_LOGIN_EMAIL_CHARS];
                    // Read from the frame's own copy of the reply, as this message carries no
                    // login record.
                    ActReadText(f->m_login + ACT_LOGIN_EMAIL_AT, ACT_LOGIN_EMAIL_CHARS, email);
                    ActFrDestroyChild(frame, ACT_FR_CHILD_MAIL_SENT);
                    UiTextFrameCreate(frame, ACT_FR_CHILD_MAIL_SENT,
                                      TextMakeCodedParams(338, {TextParamText(7, email)}), 1, 0);
                    break;
                }
                default:
                    break;
            }
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT:
            if (id == 6) {
                // Copied with a length limit before the chooser is destroyed; without data the
                // name stays empty.
                char16_t name[ACT_LOGIN_ACCOUNT_CHARS] = {};
                if (n->notifyData)
                    StrCopy(name, (const char16_t*)n->notifyData, ACT_LOGIN_ACCOUNT_CHARS);
                GcPortalSelectAccount(name);
                FrameDestroy(child);
                ActFrLoginShowLogin(frame);
            } else if (id == 7) {
                FrameDestroy(child);
                // Cancelling the chooser cancels the requests instead of calling GcLogout; the
                // authentication code dialog does the same.
                GcCancelRequests(1);
                ActFrLoginShowLogin(frame);
            }
            break;
        case ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE:
            if (id == 6) {
                FrameDestroy(child);
                GcCancelRequests(1);
                ActFrLoginShowLogin(frame);
            }
            break;
        default:
            break;
    }
}

// Order matters here. The controller must already be in the frame's slot, the login dialog must
// exist before ActFrLoginShowLogin asserts it, and both regions must be set before the rating is
// worked out.
void ActFrCreate(uint32_t frame, ActLoginFrame* f, void* createParam) {
    const uint32_t hide = FrameCreate(frame, 0, ACT_FR_CHILD_HIDE_UI, UiCtlHideUiProc, nullptr, u"HideUi");
    FrameSubclass(hide, UiCtlBorderProc, 4);
    // Brings the check box in line with the saved preference; later changes come back as
    // notifications 7 and 8.
    if (PrefGetFlag(ACT_PREF_FLAG_AUTO_HIDE_UI))
        CtlSendMsg71Value(hide, 1);
    ActFrLoginShowDialog(frame, DLG_LOGIN, 0, createParam);
    FrameCreate(frame, CTL_BTN_STYLE_NO_BOX, ACT_FR_CHILD_OPTIONS, UiCtlBtnProc, (void*)TextMakeCoded(1345),
                u"OptionsBtn");
    const uint32_t bar = FrameCreate(frame, 0, ACT_FR_CHILD_BOTTOM_BAR, ActFrLoginBottomBarProc, nullptr, u"BottomBar");
    FrameSetDepthLayer(bar, -1);
    f->m_region = -1;
    f->m_localeRegion = OsGetUserCountryGroup() == (int)ACT_LOCALE_KOREA ? (int32_t)ACT_REGION_KOREA : 0;
    FrameSubscribe(frame, FRAME_MSG_SERVER);
    // Picks up a region that is already known, a negative value meaning none; later changes arrive
    // as ACT_NOTICE_REGION.
    const int32_t region = ActLoginGetSeams()->authRegion();
    if (region >= 0)
        f->m_region = region;
    ActFrLoginUpdateRating(frame);
    f->m_emailStatus = 0;
    ActFrLoginShowLogin(frame);
    FrameFormOpen(frame, u"ActFrLogin");
    FrameSubscribe(frame, FRAME_MSG_LANGUAGE);
}

void ActFrPaint(uint32_t frame, const FrameMsgPaint* paint) {
    const uint32_t language = TextGetLanguage();
    const int user = OsGetUserLanguage();
    // Either the text language or the system's user language is enough, and 6 is tested before 7:
    // text language 7 on a system set to 6 still gets the traditional banner.
    const ActBannerArt& art = language == 6 || user == 6   ? s_actBannerTraditional
                              : language == 7 || user == 7 ? s_actBannerSimplified
                                                           : s_actBannerDefault;
    char16_t file[8];
    FileIdToPath(file, art.file);
    // Centres the art: a frame 1024 wide puts a 512 banner at 256. In a frame 400 wide left is
    // -56, and the banner overhangs both sides equally.
    const float left = (paint->width - art.width) / 2;
    // Frame y grows upward: the offset moves the art's top edge above the frame's.
    const float top = paint->height + art.offset;
    // For a frame 768 high the default banner spans 622 to 750, while the simplified one spans 538
    // to 794 and so rises 26 above the frame.
    const float rect[4] = {left, top - art.height, left + art.width, top};
    FrameSetContentArt(frame, rect, file, ImgDims{(uint32_t)art.width, (uint32_t)art.height}, FrameVec2{0, 0},
                       FrameVec2{art.width, art.height}, 7, 18, 5, nullptr);
}

// The scene hands on the top frame's texts; only the password is ours.
void ActFrLoginSubmitPrefill(uint32_t loginFrame, const UiPregameLoginPrefill* prefill) {
    ActFrLoginSubmitPassword(loginFrame, prefill ? prefill->password : nullptr);
}

} // namespace

// Registers this module's procedures with the shell and creates no frames, so it has to run before
// the shell opens the screens that depend on them.
void ActLoginStartup() {
    UiPregameSeams* seams = UiPregameGetSeams();
    seams->loginProc = ActFrLoginProc;
    seams->loginSubmitPassword = ActFrLoginSubmitPrefill;
    UiReauthSetDialogProc(ActDlgAuthProc);
    UiGameSetAccountScreens(ActCreateProc, ActEditProc, ActDlgConciseSkillTextOfferProc);
}

// Returns null for a frame of another class. The pointer belongs to the frame and is invalid once
// that frame is destroyed.
const ActLoginFrame* ActFrLoginGet(uint32_t frame) {
    ActLoginFrame* f = nullptr;
    if (FrameHasClass(frame, ActFrLoginProc))
        FrameSendMessage(frame, ACT_FR_MSG_CONTROLLER, nullptr, &f);
    return f;
}

// Returns the new child, or 0 for a number out of range or a dialog that is already open. Both
// conditions are tested again after the assertion, so they hold even where assertions are compiled
// out. Use ActFrOpenDialog to replace an open dialog.
uint32_t ActFrLoginShowDialog(uint32_t frame, uint32_t dialog, uint32_t styles, void* createParam) {
    ASSERTMSG(dialog < DIALOGS, "dialog < DIALOGS");
    if (dialog >= DIALOGS)
        return 0;
    const int32_t code = ACT_DIALOG_CHILD_FIRST + (int32_t)dialog;
    ASSERTMSG(!FrameGetChild(frame, code), "!FrameGetChild(frame, code)");
    if (FrameGetChild(frame, code))
        return 0;
    const ActDialogRow& row = s_dialogs[dialog];
    // The login dialog's procedure is fixed; the others come from the seams table and can be
    // swapped there.
    const FrameProc proc = dialog == DLG_LOGIN ? ActDlgLoginProc : ActLoginGetSeams()->dialogProcs[dialog];
    const uint32_t child = FrameCreate(frame, styles, code, proc, createParam, row.name);
    FrameSubclass(child, UiCtlDlgProc, row.flags);
    if (row.titleText < ACT_NO_TITLE)
        FrameSetTitle(child, TextMakeCoded(row.titleText));
    FrameFormOpen(frame, u"ActFrLogin");
    return child;
}

void ActFrLoginShowLogin(uint32_t frame) {
    const uint32_t login = ActFrDialog(frame, DLG_LOGIN);
    ASSERTMSG(login, "GetDialog(frame, DLG_LOGIN)");
    if (login) {
        // Shown and enabled before it takes the focus, because it may have been hidden by one of
        // the later dialogs.
        FrameShow(login, 1);
        FrameEnable(login, 1);
        FrameSetFocus(login);
    }
    if (const uint32_t motd = FrameGetChild(frame, ACT_FR_CHILD_MOTD))
        FrameShow(motd, 1);
    else
        ActFrCreateMotd(frame, false);
}

// Brings the rating notice in line with the effective region and can be called at any time.
// Example: a Korean locale builds it with user value 2; a notice of region 0 then expects 1, so
// the three children are removed and none are built.
void ActFrLoginUpdateRating(uint32_t frame) {
    const ActLoginFrame* f = ActFrLoginGet(frame);
    if (!f)
        return;
    const int32_t region = ActFrEffectiveRegion(f);
    const uint32_t rating = FrameGetChild(frame, ACT_FR_CHILD_RATING);
    if (rating && FrameGetUserValue(rating) == (uint32_t)region + 1)
        return;
    ActFrDestroyChild(frame, ACT_FR_CHILD_RATING);
    ActFrDestroyChild(frame, ACT_FR_CHILD_RATING_REASON);
    ActFrDestroyChild(frame, ACT_FR_CHILD_RATING_TEXT);
    if (region == (int32_t)ACT_REGION_KOREA)
        ActFrBuildRating(frame);
}

// A null password is passed on as an empty string, so the dialog gets a readable pointer either
// way. Without a login dialog nothing is sent.
void ActFrLoginSubmitPassword(uint32_t loginFrame, const char16_t* password) {
    if (const uint32_t login = FrameGetChild(loginFrame, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN))
        FrameSendMessage(login, ACT_DLG_MSG_SUBMIT_PASSWORD, (void*)(password ? password : u""), nullptr);
}

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t frame = hdr->frameId;
    ActLoginFrame* f = ActFrGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!f, "!obj");
            if (f)
                return 1;
            // The slot must be filled before ActFrCreate runs: ActFrLoginUpdateRating finds the
            // controller by sending this frame a message, and would do nothing if it came back
            // null.
            f = new ActLoginFrame();
            *hdr->param = f;
            ActFrCreate(frame, f, msg ? *(void**)msg : nullptr);
            return 1;
        case FRAME_MSG_DESTROY:
            // The frame owns its controller. Clearing the slot makes the notify and server cases
            // ignore messages that come after this.
            delete f;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_PAINT:
            if (msg)
                ActFrPaint(frame, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_NOTIFY:
            if (f && msg)
                ActFrOnNotify(frame, f, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SHOW:
            // Here msg is a flag and not a pointer: nonzero means the frame is being shown.
            if (msg)
                ActFrLoginShowLogin(frame);
            break;
        case FRAME_MSG_LANGUAGE:
            // The banner depends on the text language, so the content has to be painted again.
            FrameInvalidateContent(frame);
            break;
        case FRAME_MSG_SERVER:
            if (f && msg)
                ActFrOnServer(frame, f, (const FrameMsgServer*)msg);
            break;
        case ACT_FR_MSG_CONTROLLER:
            // Serves ActFrLoginGet; the value is null when no controller exists.
            if (result)
                *(ActLoginFrame**)result = f;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ActFrLoginBottomBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            return 1;
        case FRAME_MSG_PAINT:
            if (msg)
                UiArtSetBarArt(hdr->frameId, &((const FrameMsgPaint*)msg)->frameRect, 1);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Draws a decorative band and leaves everything else to FrameDefProc. Bit 0 of the frame's flags
// selects the second art file.
int32_t ActBorderArtProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        // Paint can be asked for by layer; the art is set just when bit 0 is among those
        // requested.
        if (paint->layers & 1) {
            char16_t file[8];
            FileIdToPath(file, hdr->flags & 1 ? ACT_ART_BORDER_B : ACT_ART_BORDER_A);
            // A band 380 units high along the top edge (frame y grows upward).
            const FrameRect& r = paint->frameRect;
            // For a rect of 0 to 520 by 0 to 600 this gives 0, 220, 512, 600. The source is the
            // 512 by 128 strip of the image, so at that width it is stretched in height alone,
            // from 128 to 380.
            const float rect[4] = {r.left, r.top - 380, r.right - 8, r.top};
            FrameSetContentArt(hdr->frameId, rect, file, ImgDims{512, 512}, FrameVec2{0, 0}, FrameVec2{512, 128}, 7,
                               0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}
