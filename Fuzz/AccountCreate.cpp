// Fuzz target for the account creation screen: the input decodes into network notices
// 13 (the creation's result) of any length and content, typing into the e-mail page's
// four fields, presses of its buttons, the wait dialog's cancel and the dismissal of
// its texts. Nothing may read past a record (ASan, UBSan), no assertion may fire, the
// screen ends at most once, and "BtnCreate" is never enabled while the page is not
// valid or a request is out.
//
// Input: operations, each a byte whose low 3 bits pick it; the bytes after it are its
// values.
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
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/ActCreate.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file
unsigned s_ends;       // notifications 6 the host received

int32_t HostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg && ((FrameMsgNotify*)msg)->notifyId == 6)
        ++s_ends;
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void CreatedNotice(FuzzReader* in) {
    std::vector<uint8_t> bytes(in->U8() % 12);
    if (!bytes.empty())
        in->Bytes(bytes.data(), bytes.size());
    FrameMsgServer server = {ACT_NOTICE_ACCOUNT_CREATED, 0, (uint32_t)bytes.size(),
                             bytes.empty() ? nullptr : bytes.data()};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

void TypeField(uint32_t screen, FuzzReader* in) {
    static const char16_t* const texts[] = {u"mira@example.invalid", u"Mira@example.invalid", u"mira@", u"",
                                            u"abcdef", u"abcdefg", u"x@y.example", u"a very long password text"};
    const uint32_t page = FrameGetChild(screen, ACT_CREATE_CHILD_EMAIL);
    const uint32_t edit = FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL + 2 * (int32_t)(in->U8() % 4));
    if (!edit)
        return;
    CtlEditSetText(edit, texts[in->U8() % 8]);
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
}

void Press(uint32_t screen, FuzzReader* in) {
    static const int32_t children[] = {ACT_CREATE_CHILD_BTN_CREATE, ACT_CREATE_CHILD_BTN_PREV, ACT_CREATE_CHILD_WAIT,
                                       ACT_CREATE_CHILD_ERROR, ACT_CREATE_CHILD_MESSAGE};
    const uint32_t child = FrameGetChild(screen, children[in->U8() % 5]);
    // The controls' own click: a disabled button takes none.
    if (child && FrameIsEnabled(child))
        CtlSendMsg70(child);
}

void Check(uint32_t screen) {
    if (s_ends > 1)
        abort();
    const ActCreateFrame* f = ActCreateGet(screen);
    if (!f)
        abort();
    const uint32_t create = FrameGetChild(screen, ACT_CREATE_CHILD_BTN_CREATE);
    if (create && FrameIsEnabled(create) &&
        (ActCreateGetNextState(f) < 0 || FrameGetChild(screen, ACT_CREATE_CHILD_WAIT)))
        abort();
}

void Run(FuzzReader* in) {
    s_ends = 0;
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, HostProc, nullptr, nullptr);
    const uint32_t screen =
        FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 1, ActCreateProc, (void*)(intptr_t)(int8_t)in->U8(), nullptr);
    GcCreateAccountSeamGet()->answer = false;
    for (unsigned steps = 0; steps < 64 && !in->AtEnd(); ++steps) {
        const uint32_t op = in->U8();
        switch (op & 7) {
            case 0:
            case 1:
                TypeField(screen, in);
                break;
            case 2:
                CreatedNotice(in);
                break;
            case 3:
                Press(screen, in);
                break;
            case 4:
                GcCreateAccountSeamAnswer(in->U8() % 4 ? 0 : in->U8());
                break;
            case 5:
                FrameSetLanguage(0, 0);
                break;
            default:
                // Notifications of the children as their own code gives them.
                if (const uint32_t child = FrameGetChild(screen, (int32_t)(in->U8() % 20)))
                    FrameNotifyParent(child, 6 + in->U8() % 3, nullptr, nullptr);
                break;
        }
        Check(screen);
    }
    FrameDestroy(parent);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzUiStart(&s_scratch, "AccountCreate");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    UiErrorSetObserver(nullptr);
    GcCreateAccountSeamReset();
    FuzzReader in = {data, size};
    Run(&in);
    GcCreateAccountSeamReset();
    GcAccountResetForTests();
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
