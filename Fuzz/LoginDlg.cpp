// Fuzz target for the login frame and its login dialog: the input decodes into network
// notices (14 login replies, 15 e-mail status, 205 one-time code, 10 region, 51 new
// message of the day, 191 matrix results, and 16 change-of-e-mail records handed over by
// the change-of-e-mail dialog) of any length and content, logins started, cancels, and
// the follow-up dialogs' answers. Nothing may read past a record (ASan, UBSan), no
// assertion may fire, and the frame's copy of the reply must keep its e-mail terminated
// within its 64 units.
//
// Input: language, server region (signed byte), the account's territory (any byte,
// read as signed), the licence version of the table, then operations. Each starts with a
// byte whose low 4 bits pick the operation; the bytes after it are its values.
#include "Base/Os/Posix/Install/InInstall.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzUiStart.h"
#include "Game/Main/Main.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file
int32_t s_fuzzRegion;
uint32_t s_fuzzEulaVersion;

void LoginNotice(uint32_t code, const std::vector<uint8_t>& bytes) {
    FrameMsgServer server = {code, 0, (uint32_t)bytes.size(), bytes.empty() ? nullptr : bytes.data()};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

std::vector<uint8_t> LoginRecord(FuzzReader* in) {
    std::vector<uint8_t> bytes(in->U16() % 400);
    if (!bytes.empty())
        in->Bytes(bytes.data(), bytes.size());
    return bytes;
}

void LoginType(uint32_t frame, FuzzReader* in) {
    const uint32_t dialog = FrameGetChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN);
    const uint32_t control = FrameGetChild(FrameGetChild(FrameGetChild(dialog, ACT_DLG_CHILD_HOST), 0), 0);
    static const char16_t* const accounts[] = {u"someone@example.invalid", u"name", u"domain\\name", u"bad address",
                                               u""};
    const uint32_t account = FrameGetChild(control, ACT_CTL_CHILD_ACCOUNT);
    const uint32_t password = FrameGetChild(control, ACT_CTL_CHILD_PASSWORD);
    CtlEditSetText(account, accounts[in->U8() % 5]);
    FrameNotifyParent(account, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    CtlEditSetText(password, in->U8() & 1 ? u"secret" : u"");
    FrameNotifyParent(password, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
}

// The follow-up dialogs answer as their own code would, with records of their own size.
void LoginAnswer(uint32_t frame, FuzzReader* in) {
    const int32_t code = ACT_DIALOG_CHILD_FIRST + (int32_t)(in->U8() % DIALOGS);
    const uint32_t child = FrameGetChild(frame, code);
    const uint32_t notifyId = 6 + in->U8() % 5;
    if (!child || code == ACT_DIALOG_CHILD_FIRST + DLG_LOGIN)
        return;
    static uint8_t changed[260];
    for (uint8_t& b : changed)
        b = (uint8_t)in->U8();
    void* data = nullptr;
    switch (code - ACT_DIALOG_CHILD_FIRST) {
        case DLG_EULA:
            data = (void*)(uintptr_t)(in->U8());
            break;
        case DLG_MATRIX_CARD:
            data = (void*)u"A1B2C3";
            break;
        case DLG_RENAME:
            data = changed;
            break;
        case DLG_CHOOSE_ACCOUNT:
            data = (void*)u"qvaccount";
            break;
        default:
            break;
    }
    FrameNotifyParent(child, notifyId, data, nullptr);
}

void LoginDismiss(uint32_t frame, FuzzReader* in) {
    const uint32_t dialog = FrameGetChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN);
    static const int32_t dialogChildren[] = {ACT_DLG_CHILD_SOFT_ERROR, ACT_DLG_CHILD_ERROR, ACT_DLG_CHILD_WAIT};
    static const int32_t frameChildren[] = {ACT_FR_CHILD_MAIL_SENT, ACT_FR_CHILD_MATRIX_ERROR,
                                            ACT_FR_CHILD_EMAIL_CHANGED};
    const uint32_t pick = in->U8() % 6;
    const uint32_t child = pick < 3 ? FrameGetChild(dialog, dialogChildren[pick])
                                    : FrameGetChild(frame, frameChildren[pick - 3]);
    if (child)
        CtlSendMsg70(child);
}

void LoginCheck(uint32_t frame) {
    const ActLoginFrame* f = ActFrLoginGet(frame);
    if (!f)
        abort();
    const uint8_t* last = f->m_login + ACT_LOGIN_EMAIL_AT + 2 * (ACT_LOGIN_EMAIL_CHARS - 1);
    if (last[0] || last[1])
        abort();
}

void Run(FuzzReader* in) {
    TextSetLanguage(in->U8() % 11);
    s_fuzzRegion = (int8_t)in->U8();
    GcAccountLoginForTests((int8_t)in->U8());
    s_fuzzEulaVersion = in->U8() % 4 ? 24 : 0;
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, nullptr, nullptr);
    const uint32_t frame = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    for (unsigned steps = 0; steps < 64 && !in->AtEnd(); ++steps) {
        if (!FrameIsValid(frame))
            abort();
        const uint32_t op = in->U8();
        const uint32_t dialog = FrameGetChild(frame, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN);
        if (!dialog)
            abort(); // the login dialog lives as long as the frame
        switch (op & 15) {
            case 0:
                LoginNotice(ACT_NOTICE_LOGIN, LoginRecord(in));
                break;
            case 1:
                LoginNotice(ACT_NOTICE_EMAIL_STATUS, LoginRecord(in));
                break;
            case 2:
                LoginNotice(ACT_NOTICE_AUTH_CODE, LoginRecord(in));
                break;
            case 3:
                LoginNotice(ACT_NOTICE_REGION, LoginRecord(in));
                break;
            case 4:
                LoginNotice(ACT_NOTICE_MOTD_STORED, LoginRecord(in));
                break;
            case 5:
                LoginNotice(ACT_NOTICE_MATRIX_RESULT, LoginRecord(in));
                break;
            case 6:
                LoginNotice(ACT_NOTICE_EMAIL_CHANGED, LoginRecord(in));
                break;
            case 7:
                LoginType(frame, in);
                break;
            case 8:
                if (const uint32_t button = FrameGetChild(dialog, ACT_DLG_CHILD_BTN_LOGIN))
                    FrameNotifyParent(button, 6, nullptr, nullptr);
                break;
            case 9:
                ActFrLoginSubmitPassword(frame, u"given");
                break;
            case 10:
                LoginAnswer(frame, in);
                break;
            case 11:
                LoginDismiss(frame, in);
                break;
            case 12:
                FrameShow(dialog, in->U8() & 1);
                break;
            case 13:
                if (const uint32_t drop = FrameGetChild(dialog, ACT_DLG_CHILD_TERRITORY))
                    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)(in->U8() % 5), nullptr);
                break;
            default:
                // The dialog's own notifications that carry no record of its copy.
                FrameNotifyParent(dialog, 7 + in->U8() % 4, (void*)(uintptr_t)in->U8(), nullptr);
                break;
        }
        LoginCheck(frame);
    }
    FrameDestroy(parent);
}

} // namespace

// The start-up tables, assertions that abort, an empty default archive (the art is
// looked up and not found, as in a program without it), the installation's registry
// folder and the preferences.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzUiStart(&s_scratch, "LoginDlg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    ActLoginSeamsReset();
    UiErrorSetObserver(nullptr);
    ActLoginGetSeams()->authRegion = [] { return s_fuzzRegion; };
    ActLoginGetSeams()->eulaVersion = [](unsigned) { return s_fuzzEulaVersion; };
    ActLoginGetSeams()->runDiagnostic = [](const char16_t*) { return 0; };
    FuzzReader in = {data, size};
    Run(&in);
    GcAccountResetForTests();
    TextSetLanguage(0);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
