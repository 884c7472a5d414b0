// ActCrEmail: the e-mail page of account creation (see ActCreate.h). Four edits (the
// address twice, the password twice), each with a state image and an error text. All
// four rules run on every change of any edit, since a change of the address or the
// password can make its confirmation valid or invalid; the page then tells the screen
// whether the whole page is valid. The password texts read for the rules are wiped
// before the call returns.
#include "Game/Ui/Account/ActCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Net/GameLib/GameLib.h"

#include <cstring>

namespace {

constexpr uint32_t kEmLabelColor = 0xFFFFEAB8;
constexpr uint32_t kEmErrorStyles = 0x2000;
constexpr int32_t kEmSmallTextStyle = 8;
constexpr uint32_t kEmPasswordLengthShown = 7; // the shortest password the rule takes

// One list serves every page of the class: it is created when the class registers, closed when it
// unregisters, and may be null, which EmCreate allows for.
HFrameImageList sm_imageList;

// One field: its label, its edit and the text of its error.
struct EmField {
    int32_t labelCode;
    uint32_t labelText;
    const char16_t* labelName;
    int32_t editCode;
    const char16_t* editName;
    // Counted without the terminator, so every buffer and edit limit built from it adds one.
    unsigned maxChars;
    bool password;
    const char16_t* imageName;
    uint32_t errorText;
    const char16_t* errorName;
};
// The row order is a contract. The index is also the bit in ActCrEmailCheckFields, the offset of
// the image and error children and the position in EmValidate's text array. The password, index 2,
// is thus bit value 4, image child 12 + 2 = 14 and error child 17 + 2 = 19. Moving a row means
// changing all of these together.
const EmField s_emFields[ACT_CREMAIL_FIELDS] = {
    {ACT_CREMAIL_CHILD_EMAIL_TEXT, 55, u"EmailText", ACT_CREMAIL_CHILD_EMAIL, u"EmailEdit", ACT_CREATE_EMAIL_CHARS,
     false, u"ErrorEmailImg", 52, u"ErrorEmail"},
    {ACT_CREMAIL_CHILD_EMAIL_VERIFY_TEXT, 56, u"EmailVerifyText", ACT_CREMAIL_CHILD_EMAIL_VERIFY, u"EmailVerifyEdit",
     ACT_CREATE_EMAIL_CHARS, false, u"ErrorEmailVerifyImg", 129, u"ErrorEmailVerify"},
    {ACT_CREMAIL_CHILD_PASSWORD_TEXT, 172, u"PasswordText", ACT_CREMAIL_CHILD_PASSWORD, u"PasswordEdit",
     ACT_CREATE_PASSWORD_CHARS, true, u"ErrorPasswordImg", 297, u"ErrorPassword"},
    {ACT_CREMAIL_CHILD_PASSWORD_VERIFY_TEXT, 57, u"PasswordVerifyText", ACT_CREMAIL_CHILD_PASSWORD_VERIFY,
     u"PasswordVerifyEdit", ACT_CREATE_PASSWORD_CHARS, true, u"ErrorPasswordVerifyImg", 53, u"ErrorPasswordVerify"},
};

// Only the return code matters, with 0 meaning accepted; the copy made by the check is thrown
// away, so the caller goes on using the text as typed.
bool EmEmailOk(const char16_t* email) {
    char16_t checked[ACT_CREATE_EMAIL_CHARS] = {};
    return GmNameCopyEmail(checked, email, ACT_CREATE_EMAIL_CHARS, 0) == 0;
}

// Builds the fixed texts first, then label, edit, image and error text for each row of s_emFields.
// EmValidate looks these children up by code, so this must run before it.
void EmCreate(uint32_t page) {
    FrameCreate(page, 0, ACT_CREMAIL_CHILD_EXPLAIN, CtlTextProc, (void*)TextMakeCoded(31429), u"EmailExplain");
    const uint32_t policy =
        FrameCreate(page, 0, ACT_CREMAIL_CHILD_POLICY, CtlTextProc, (void*)TextMakeCoded(54), u"EmailPolicyText");
    FrameSetTextStyle(policy, kEmSmallTextStyle);
    const uint32_t age =
        FrameCreate(page, 0, ACT_CREMAIL_CHILD_AGE, CtlTextProc, (void*)TextMakeCoded(79267), u"EmailAgeText");
    FrameSetTextStyle(age, kEmSmallTextStyle);
    for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
        const EmField& field = s_emFields[i];
        const uint32_t label = FrameCreate(page, 0, field.labelCode, CtlTextProc,
                                           (void*)TextMakeCoded(field.labelText), field.labelName);
        CtlSendMsg74Value(label, kEmLabelColor);
        const uint32_t styles = CTL_STYLE_TABSTOP | (field.password ? (uint32_t)CTL_EDIT_STYLE_PASSWORD : 0u);
        const uint32_t edit = FrameCreate(page, styles, field.editCode, UiCtlEditProc, nullptr, field.editName);
        // The limit counts the terminator: 65 for an address and 102 for a password, the same
        // sizes as the buffers EmValidate reads into.
        CtlSendMsg74Value(edit, field.maxChars + 1);
        // Each image starts as invalid, which suits an edit that is still empty. Without an image
        // list the child is still created, only with no create argument.
        CtlImageListImage image = {sm_imageList, ACT_CREMAIL_IMAGE_INVALID};
        FrameCreate(page, 0, ACT_CREMAIL_CHILD_IMAGE_FIRST + (int32_t)i, CtlImageListProc,
                    sm_imageList ? &image : nullptr, field.imageName);
        // Text 297 is the one error that takes a parameter, the minimum length. The rule itself is
        // tested by GameLibPasswordLengthOk, so the number shown here has to be kept in step with
        // it by hand.
        const char16_t* error = field.errorText == 297
                                    ? TextMakeCodedParams(297, {TextParamNumber(PARAM_NUM1, kEmPasswordLengthShown)})
                                    : TextMakeCoded(field.errorText);
        const uint32_t text = FrameCreate(page, kEmErrorStyles, ACT_CREMAIL_CHILD_ERROR_FIRST + (int32_t)i, CtlTextProc,
                                          (void*)error, field.errorName);
        // Error texts are created hidden; EmValidate decides from then on which ones show.
        FrameShow(text, 0);
    }
    // The border fills the whole page, so it goes on layer -1 instead of sharing the layer of the
    // fields.
    const uint32_t border = FrameCreate(page, FRAME_STYLE_FILL_PARENT, ACT_CREMAIL_CHILD_BORDER, UiCtlBorderProc,
                                        nullptr, u"Border");
    FrameSetDepthLayer(border, -1);
    FrameSetMouseFlags(border, 0, 0xFFFFFFFF);
    FrameFormOpen(page, u"ActCrEmail");
}

// Reads an edit into a buffer of maxChars + 1 characters.
void EmReadEdit(uint32_t page, int32_t code, char16_t* out, unsigned maxChars) {
    // Terminated before the lookup because callers pass uninitialised arrays: if the child is
    // missing, the result is an empty text and not stack contents.
    out[0] = 0;
    if (const uint32_t edit = FrameGetChild(page, code))
        CtlEditGetText(edit, out, maxChars + 1);
}

// Runs the rules over the page's four texts, shows each verdict and tells the screen.
void EmValidate(uint32_t page) {
    char16_t email[ACT_CREATE_EMAIL_CHARS + 1], emailVerify[ACT_CREATE_EMAIL_CHARS + 1];
    char16_t password[ACT_CREATE_PASSWORD_CHARS + 1], passwordVerify[ACT_CREATE_PASSWORD_CHARS + 1];
    EmReadEdit(page, ACT_CREMAIL_CHILD_EMAIL, email, ACT_CREATE_EMAIL_CHARS);
    EmReadEdit(page, ACT_CREMAIL_CHILD_EMAIL_VERIFY, emailVerify, ACT_CREATE_EMAIL_CHARS);
    EmReadEdit(page, ACT_CREMAIL_CHILD_PASSWORD, password, ACT_CREATE_PASSWORD_CHARS);
    EmReadEdit(page, ACT_CREMAIL_CHILD_PASSWORD_VERIFY, passwordVerify, ACT_CREATE_PASSWORD_CHARS);
    // One bit per field. If only the password confirmation differs, the result is 1 + 2 + 4 = 7,
    // so the last image turns invalid and the page as a whole fails.
    const uint32_t valid = ActCrEmailCheckFields(email, emailVerify, password, passwordVerify);
    const char16_t* texts[ACT_CREMAIL_FIELDS] = {email, emailVerify, password, passwordVerify};
    for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
        const bool ok = (valid >> i) & 1;
        if (const uint32_t image = FrameGetChild(page, ACT_CREMAIL_CHILD_IMAGE_FIRST + (int32_t)i))
            CtlImageListSetImage(image, sm_imageList, ok ? ACT_CREMAIL_IMAGE_VALID : ACT_CREMAIL_IMAGE_INVALID);
        // An empty field is not yet a mistake: its image says it is missing, and its
        // error text waits until something was typed.
        if (const uint32_t error = FrameGetChild(page, ACT_CREMAIL_CHILD_ERROR_FIRST + (int32_t)i))
            FrameShow(error, !ok && texts[i][0] ? 1 : 0);
    }
    // The loop above reads the first character of these buffers through texts, so the wipe has to
    // follow it. It comes before the notification so that the parent's code does not run while the
    // copies still exist.
    ActWipe(password, sizeof(password));
    ActWipe(passwordVerify, sizeof(passwordVerify));
    // All four bits make 16 - 1 = 15, the one value that sends 6. The verdict goes out on each
    // run, even when it is the same as the last one.
    FrameNotifyParent(page, valid == (1u << ACT_CREMAIL_FIELDS) - 1 ? 6 : 7, nullptr, nullptr);
}

// Copies the texts without testing them; the screen asks only after a valid verdict. Clearing the
// record first leaves zeros after each text. The caller owns the record and has to wipe the
// password in it.
void EmFillRecord(uint32_t page, ActCreateAccountRecord* record) {
    memset(record, 0, sizeof(*record));
    EmReadEdit(page, ACT_CREMAIL_CHILD_EMAIL, record->email, ACT_CREATE_EMAIL_CHARS);
    EmReadEdit(page, ACT_CREMAIL_CHILD_PASSWORD, record->password, ACT_CREATE_PASSWORD_CHARS);
}

void EmOnNotify(uint32_t page, const FrameMsgNotify* n) {
    const int32_t code = n->childCode;
    // A click on an error text leads to the edit it complains about: child 19 gives 19 - 17 = 2,
    // the password edit. Other notifications from these children end here too.
    if (code >= ACT_CREMAIL_CHILD_ERROR_FIRST && code < ACT_CREMAIL_CHILD_ERROR_FIRST + (int32_t)ACT_CREMAIL_FIELDS) {
        if (n->notifyId == FRAME_NOTIFY_CLICK)
            FrameSetFocus(FrameGetChild(page, s_emFields[code - ACT_CREMAIL_CHILD_ERROR_FIRST].editCode));
        return;
    }
    for (const EmField& field : s_emFields)
        if (code == field.editCode && n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            EmValidate(page);
            return;
        }
}

} // namespace

// Each confirmation must pass the rule itself as well as match, so two identical but malformed
// addresses earn neither bit 1 nor bit 2. Null texts count as empty. The function touches no
// frame, so it can be called without a page.
uint32_t ActCrEmailCheckFields(const char16_t* email, const char16_t* emailVerify, const char16_t* password,
                               const char16_t* passwordVerify) {
    email = email ? email : u"";
    emailVerify = emailVerify ? emailVerify : u"";
    password = password ? password : u"";
    passwordVerify = passwordVerify ? passwordVerify : u"";
    uint32_t valid = 0;
    if (EmEmailOk(email))
        valid |= 1;
    // StrCmp answers 0 for equal texts. The comparison uses both addresses as typed, not the
    // copies made by the check.
    if (EmEmailOk(emailVerify) && !StrCmp(emailVerify, email))
        valid |= 2;
    if (GameLibPasswordLengthOk(password))
        valid |= 4;
    if (GameLibPasswordLengthOk(passwordVerify) && !StrCmp(passwordVerify, password))
        valid |= 8;
    return valid;
}

int32_t ActCrEmailProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Without a frame id the message concerns the class, not a page. All such messages return from
    // this block, so the code below can rely on a real page id.
    if (!hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            // The assertion reports a second registration; this test keeps the existing list even
            // then, so its handle is not overwritten and lost.
            if (!sm_imageList) {
                char16_t art[8];
                FileIdToPath(art, ACT_CREMAIL_ART);
                sm_imageList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{64, 64}, art, 4);
            }
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER && sm_imageList) {
            HandleClose(sm_imageList);
            // Cleared so that a later registration builds a new list instead of meeting a closed
            // handle.
            sm_imageList = nullptr;
        }
        return 0;
    }
    const uint32_t page = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            EmCreate(page);
            // Gives the images their first state and tells the screen that the empty page is not
            // valid, before the user has typed anything.
            EmValidate(page);
            return 1;
        case FRAME_MSG_FOCUS: {
            // The page holds the focus only on its way to a field: the first one.
            const uint32_t focus = FrameGetFocus();
            // A focus that already sits on some other frame is left alone, and the message goes on
            // to the default handling.
            if (msg && (!focus || focus == page)) {
                FrameSetFocus(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL));
                return 1;
            }
            break;
        }
        case FRAME_MSG_NOTIFY:
            if (msg)
                EmOnNotify(page, (const FrameMsgNotify*)msg);
            break;
        case ACT_CREMAIL_MSG_RECORD:
            if (msg)
                EmFillRecord(page, (ActCreateAccountRecord*)msg);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
