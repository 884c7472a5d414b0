// Fuzz target for what the login library and the login reply hand the account screens:
// the game-account list of the choose-account dialog (the count the library reports,
// null entries, names of any length with or without a terminator) and the three
// challenge cells of the matrix card. Both dialogs are built and worked (selections,
// double clicks, OK, Cancel, the keypad, layouts). Nothing may read past a name (ASan),
// no assertion may fire, and the chosen name must be one of the list's, cut to its slot.
//
// Input: the current account (byte: 0 none, else that name's number), the count, then
// per name a byte (bit 7: null entry, bit 6: no terminator, low 6 bits x 2: length)
// and its units as bytes; then three u32 cells; then operations, one byte each with a
// value byte after it.
#include "Base/Rtl/Random.h"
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
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActDlgChooseAcct.h"
#include "Game/Ui/Account/ActMatrixCard.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file

constexpr unsigned MAX_NAMES = 24;
constexpr unsigned NAME_SLOT = ACT_CHOOSE_NAME_CHARS;

// Each name in a block of its own exact size, so ASan sees any read past it.
std::vector<std::unique_ptr<char16_t[]>> s_blocks;
std::vector<const char16_t*> s_names;
std::vector<std::u16string> s_expected; // each entry as the dialog may show it
uintptr_t s_count;
const char16_t* s_current;
std::u16string s_chosen;
bool s_choseAgain;

bool FuzzAccounts(uintptr_t out[2]) {
    out[0] = (uintptr_t)s_names.data();
    out[1] = s_count;
    return true;
}

const char16_t* FuzzCurrent() {
    return s_current;
}

void ReadList(FuzzReader* in) {
    s_blocks.clear();
    s_names.clear();
    s_expected.clear();
    const uint32_t current = in->U8();
    s_count = in->U8() % (MAX_NAMES + 1);
    for (uintptr_t i = 0; i < s_count; ++i) {
        const uint32_t head = in->U8();
        if (head & 0x80) {
            s_names.push_back(nullptr);
            continue;
        }
        const bool terminated = !(head & 0x40);
        unsigned length = (head & 0x3F) * 2;
        // A name the library leaves unterminated still fills its slot: nobody can bound
        // a shorter one.
        if (!terminated && length < NAME_SLOT)
            length = NAME_SLOT;
        auto block = std::make_unique<char16_t[]>(length + (terminated ? 1 : 0));
        for (unsigned u = 0; u < length; ++u) {
            const uint32_t b = in->U8();
            block[u] = (char16_t)(b ? b : 'x');
        }
        if (terminated)
            block[length] = 0;
        const std::u16string text(block.get(), std::min(length, NAME_SLOT - 1));
        s_expected.push_back(text);
        s_names.push_back(block.get());
        s_blocks.push_back(std::move(block));
    }
    s_current = current && current <= s_names.size() ? s_names[current - 1] : nullptr;
}

void Chosen(uint32_t id, const void* data) {
    if (id != 6)
        return;
    if (!s_chosen.empty() || s_choseAgain)
        abort(); // the choice goes out once
    s_chosen = data ? (const char16_t*)data : u"";
    if (s_chosen.empty())
        s_choseAgain = true;
    bool known = false;
    for (const std::u16string& name : s_expected)
        known = known || name == s_chosen;
    if (!known)
        abort();
}

int32_t HostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childCode == 0)
            Chosen(n->notifyId, n->notifyData);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void Choose(uint32_t parent, FuzzReader* in) {
    s_chosen.clear();
    s_choseAgain = false;
    const uint32_t dialog = FrameCreate(parent, 0, 0, ActDlgChooseAcctProc, nullptr, u"ChooseAccount");
    FrameMove(dialog, FrameVec2{10, 10}, FrameVec2{300, 300});
    FrameLayoutPass();
    const uint32_t list = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST);
    for (unsigned steps = 0; steps < 16 && !in->AtEnd() && FrameIsValid(dialog); ++steps) {
        const uint32_t op = in->U8(), value = in->U8();
        const uint32_t item = CtlFrameListGetItemFrameId(list, (int32_t)(value % (MAX_NAMES + 1)));
        switch (op % 5) {
            case 0:
                if (item)
                    FrameNotifyParent(item, 7, nullptr, nullptr); // select
                break;
            case 1:
                if (item)
                    FrameNotifyParent(item, 8, nullptr, nullptr); // double click
                break;
            case 2:
                CtlSendMsg70(FrameGetChild(dialog, ACT_CHOOSE_CHILD_OK));
                break;
            case 3:
                FrameMove(dialog, FrameVec2{10, 10}, FrameVec2{(float)(value + 50), (float)(op + 50)});
                FrameLayoutPass();
                break;
            default:
                FrameNotifyParent(FrameGetChild(dialog, ACT_CHOOSE_CHILD_TEXT), 7, (void*)(uintptr_t)(value & 1),
                                  nullptr);
                break;
        }
    }
    FrameDestroy(dialog);
}

void Matrix(uint32_t parent, FuzzReader* in) {
    uint32_t cells[3] = {in->U32(), in->U32(), in->U32()};
    const uint32_t dialog = FrameCreate(parent, 0, 1, ActMatrixCardProc, cells, u"MatrixCard");
    FrameMove(dialog, FrameVec2{10, 10}, FrameVec2{420, 380});
    FrameLayoutPass();
    const uint32_t keypad = FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD);
    for (unsigned steps = 0; steps < 48 && !in->AtEnd(); ++steps) {
        const uint32_t op = in->U8(), value = in->U8();
        switch (op % 4) {
            case 0:
                FrameNotifyParent(keypad, 6, (void*)(uintptr_t)value, nullptr);
                break;
            case 1:
                FrameNotifyParent(keypad, 7, (void*)(uintptr_t)value, nullptr);
                break;
            case 2:
                CtlSendMsg70(FrameGetChild(dialog, value & 1 ? ACT_MATRIX_CHILD_OK : ACT_MATRIX_CHILD_CANCEL));
                break;
            default:
                FrameMove(dialog, FrameVec2{10, 10}, FrameVec2{(float)(value + 100), (float)(op + 100)});
                FrameLayoutPass();
                break;
        }
        char16_t text[MATRIX_ANSWER_MAX + 8] = {};
        CtlEditGetText(FrameGetChild(dialog, ACT_MATRIX_CHILD_EDIT), text, MATRIX_ANSWER_MAX + 8);
        size_t length = 0;
        while (text[length])
            ++length;
        if (length > MATRIX_ANSWER_MAX)
            abort();
    }
    FrameDestroy(dialog);
}

} // namespace

// The start-up tables, assertions that abort, an empty default archive (the cells' art
// is looked up and not found) and the preferences.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzUiStart(&s_scratch, "AccountList");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    ActLoginSeamsReset();
    UiErrorSetObserver(nullptr);
    ActLoginGetSeams()->getGameAccounts = FuzzAccounts;
    ActLoginGetSeams()->currentAccountName = FuzzCurrent;
    RandomSetSeeds(1, 2);
    FuzzReader in = {data, size};
    ReadList(&in);
    const uint32_t parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, HostProc, nullptr, nullptr);
    Choose(parent, &in);
    Matrix(parent, &in);
    FrameDestroy(parent);
    s_blocks.clear();
    s_names.clear();
    s_expected.clear();
    s_current = nullptr;
    TextSetLanguage(0);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
