// Fuzz target for what the servers tell character creation: the created character's
// record (a summary size of any value, summary bytes, a name of 20 units without a
// terminator, the server's word), the refused name's code, the play request's result
// notice (any length, shorter than its result word included), the preview character's
// items and profession answers, in any order and interleaved with the player's steps,
// Create and the clock. The created record is kept within its 64 bytes and the copy the
// Game frame is handed never says more; no input may reach an assertion.
//
// Input: a sequence of operations, one byte each with its fields after it: 0 created
// {summary size word, summary bytes (1 byte count), 20 name units, value word}, 1
// refused {code}, 2 play notice {1 byte length, the bytes}, 3 item added, 4 item
// removed, 5 item changed {item word}, 6 profession answer {agent byte, profession
// byte}, 7 a page's "next", 8 Create, 9 the clock {ms byte} and a frame, 10 a chapter
// {byte}, 11 a slot colour {slot byte, colour byte}, 12 the name {valid byte}; missing
// bytes are zero.
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzUiStart.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Main/Main.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file

// A clock the input moves, so the throttles' waits run the same on every replay.
uint32_t s_fccTick;
uint32_t FccTick() {
    return s_fccTick;
}
uint64_t FccFileTime() {
    return 0x01DA000000000000ull + (uint64_t)s_fccTick * 10000; // a day of 2024, moving with the tick
}
bool FccCounter(uint64_t* counter) {
    *counter = s_fccTick;
    return true;
}
bool FccFrequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
const ExeClockSource s_fccClock = {FccTick, FccFileTime, FccCounter, FccFrequency};

// The Game frame's side: checks the record it is handed.
int32_t FccGameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
        if (notify->notifyId == CR_NOTIFY_PLAY) {
            const CharCreateRecord* record = (const CharCreateRecord*)notify->notifyData;
            if (!record || record->summaryBytes > NET_CHARACTER_SUMMARY_MAX)
                abort();
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void FccNotice(FuzzReader* in) {
    std::vector<uint8_t> bytes(in->U8());
    if (!bytes.empty())
        in->Bytes(bytes.data(), bytes.size());
    FrameMsgServer server = {35, 0, (uint32_t)bytes.size(), bytes.empty() ? nullptr : bytes.data()};
    FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
}

void FccCreated(FuzzReader* in) {
    CrMsgCharacterCreated msg = {};
    msg.summaryBytes = in->U32();
    std::vector<uint8_t> summary(in->U8());
    if (!summary.empty())
        in->Bytes(summary.data(), summary.size());
    // The client module hands over what it holds: the summary never extends past the
    // bytes it received, while the size word may say anything.
    if (msg.summaryBytes <= summary.size())
        msg.summary = summary.empty() ? nullptr : summary.data();
    else
        msg.summary = nullptr;
    char16_t name[20];
    for (char16_t& unit : name)
        unit = (char16_t)in->U16();
    msg.name = name;
    for (uint32_t& word : msg.characterId)
        word = in->U32();
    msg.serverValue = in->U32();
    FrameBroadcastMessage(UI_MSG_CHARACTER_CREATED, &msg, nullptr);
}

void Run(FuzzReader* in) {
    const uint32_t game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FccGameProc, nullptr, nullptr);
    CharCreateArg arg = {in->U8() & 1, 0};
    const uint32_t frame =
        FrameCreate(game, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_CHAR_CREATE, CharCreateProc, &arg, u"CharCreate");
    CrContext* context = CharCreateGetContext(frame);
    if (!context)
        abort();
    for (unsigned steps = 0; steps < 64 && !in->AtEnd(); ++steps) {
        const uint32_t op = in->U8();
        switch (op % 13) {
            case 0:
                FccCreated(in);
                break;
            case 1: {
                const uint32_t code[1] = {in->U32()};
                FrameBroadcastMessage(UI_MSG_CHARACTER_NAME_REFUSED, code, nullptr);
                break;
            }
            case 2:
                FccNotice(in);
                break;
            case 3:
            case 4:
            case 5: {
                const uint32_t item[1] = {in->U32()};
                const uint32_t ids[] = {UI_MSG_CR_ITEM_ADDED, UI_MSG_CR_ITEM_REMOVED, UI_MSG_CR_ITEM_CHANGED};
                FrameBroadcastMessage(ids[op % 13 - 3], item, nullptr);
                break;
            }
            case 6: {
                const uint32_t record[3] = {in->U8(), in->U8(), 0};
                FrameBroadcastMessage(UI_MSG_CR_PROFESSIONS_CHANGED, record, nullptr);
                break;
            }
            case 7:
                if (const uint32_t next = FrameGetChild(frame, CR_CHILD_STATE_NEXT))
                    FrameNotifyParent(next, 6, nullptr, nullptr);
                break;
            case 8:
                if (const uint32_t create = FrameGetChild(frame, CR_CHILD_STATE_CREATE))
                    FrameNotifyParent(create, 6, nullptr, nullptr);
                break;
            case 9: {
                FrameMsgUpdate update = {0.016f, 0.016f, nullptr};
                s_fccTick += in->U8() * 4;
                FrameBroadcastInternal(FRAME_MSG_UPDATE, &update, nullptr); // as the frame tick does
                break;
            }
            case 10:
                CrContextSetChapter(context, in->U8() % 4);
                break;
            case 11:
                CrContextSetSlotColor(context, in->U8() % EQUIPMENT_SLOTS, in->U8() % 14);
                break;
            default:
                CrContextSetNameValid(context, in->U8() & 1); // as the name page does after an edit
                break;
        }
        if (CharCreateGetContext(frame) != context)
            abort();
    }
    FrameDestroy(game);
}

} // namespace

// The start-up tables, assertions that abort, an empty default archive (the art is
// looked up and not found), the installation's registry folder and the preferences.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzUiStart(&s_scratch, "CharCreateServer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    s_fccTick = 100000;
    ExeTimeSetClockSource(&s_fccClock);
    FuzzFramesBegin(&s_frames);
    UiErrorSetObserver(nullptr);
    CharCreateSetPlayProc([](const char16_t*) {});
    FuzzReader in = {data, size};
    Run(&in);
    CharCreateSetPlayProc(nullptr);
    GcAccountResetForTests();
    FuzzFramesEnd(&s_frames);
    ExeTimeSetClockSource(nullptr);
    return 0;
}
