// Fuzz target for the book window: the input chooses the book values (0 to 40) and found
// pages of three book items, which page texts arrived, the loose pages the inventory
// holds, and then a sequence of opens, the item module's UI messages, pointer presses,
// moves and releases on the flipping book, button clicks, ticks and layout passes. The
// window opens, turns and closes over a book table shaped as the game's; nothing may
// read outside the book table, the kind table or the art table (ASan, UBSan), and no
// input may reach an assertion.
//
// Input: a header (three items: book byte, mask word; a text bit mask; an inventory bit
// mask), then operations, each a byte whose low 3 bits pick the operation; the bytes
// after it are its values.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Pref/Pref.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <cstdlib>

namespace BookWindowFuzz {

using BkTestBooks::World;

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file
BkTestBooks::Table* s_table;
uint32_t s_nowMs;

// The loose page kinds of the shaped table (rows 0, 2, 4, 6 and 12).
const uint32_t s_kinds[] = {26, 27, 28, 29, 2982, 2983, 2984, 60, 61, 62, 66, 70, 71, 75, 80, 81, 82};

void Setup(FuzzReader* in) {
    World::s_table = s_table;
    World::Install();
    BkGetSources()->timeMs = [] { return s_nowMs; };
    for (uint32_t item = 1; item <= 3; ++item) {
        const uint32_t book = in->U8() % 41;
        World::s_items[item] = {book, in->U32()};
    }
    const uint32_t texts = in->U32();
    for (uint32_t page = 0; page < 32; ++page)
        if (texts & (1u << page))
            for (uint32_t book = 0; book < ITEM_BOOKS; ++book)
                World::s_texts[{book, page % 18}] = {TextMakeCoded(1000 + page), u"", TextMakeCoded(2000 + page),
                                                     u""};
    const uint32_t held = in->U32();
    for (uint32_t i = 0; i < sizeof(s_kinds) / sizeof(s_kinds[0]); ++i)
        if (held & (1u << i))
            World::s_inventory[s_kinds[i]] = 100 + i;
}

uint32_t Window() {
    return FrameGetChild(0, 10);
}

uint32_t Book() {
    const uint32_t window = Window();
    const uint32_t kind = window ? FrameGetChild(window, 0) : 0;
    return kind && FrameHasClass(kind, BkBookProc) ? kind : 0;
}

// A button of the book by a choice: the corners, or a button of a sheet's page.
uint32_t Button(uint32_t choice) {
    const uint32_t book = Book();
    if (!book)
        return 0;
    if (choice < 2)
        return FrameGetChild(book, 2 + (int32_t)choice);
    const uint32_t sheet = FrameGetChild(book, (int32_t)(choice & 1));
    const uint32_t host = sheet ? FrameGetChild(sheet, (int32_t)((choice >> 1) & 1)) : 0;
    const uint32_t page = host ? FrameGetChild(host, 0) : 0;
    return page ? FrameGetChild(page, (int32_t)((choice >> 2) & 1)) : 0;
}

void Pointer(FuzzReader* in) {
    const uint32_t book = Book();
    const uint32_t kind = in->U8() % 3;
    FrameMsgMouse mouse = {};
    mouse.button = in->U8() % 2;
    mouse.point = FrameVec2{(float)(in->U16() % 800) - 150, (float)(in->U16() % 700) - 120};
    mouse.buttonState = in->U8() & 1;
    s_nowMs += in->U16();
    if (!book)
        return;
    static const uint32_t s_ids[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP};
    FrameDispatch(Frame::FromId(book), s_ids[kind], &mouse, nullptr);
}

void UiMessage(FuzzReader* in) {
    const uint32_t which = in->U8() % 5;
    uint32_t words[4] = {0, 0, 0, 0};
    switch (which) {
        case 0:
            FrameBroadcastMessage(UI_MSG_ITEM_PUT, words, nullptr);
            break;
        case 1:
            words[1] = in->U8() % 5;
            FrameBroadcastMessage(UI_MSG_ITEM_TAKEN, words, nullptr);
            break;
        case 2:
            words[0] = in->U8() & 1 ? 332000 + in->U8() : 0;
            FrameBroadcastMessage(UI_MSG_ITEM_309, words, nullptr);
            break;
        case 3: {
            const uint32_t item = 1 + in->U8() % 3;
            // The server changed the item: its book value or found pages.
            if (in->U8() & 1)
                World::s_items[item].book = in->U8() % 41;
            World::s_items[item].mask = in->U32();
            words[0] = item;
            FrameBroadcastMessage(UI_MSG_ITEM_CHANGED, words, nullptr);
            break;
        }
        default:
            words[0] = 69;
            words[1] = in->U8() & 1;
            FrameBroadcastMessage(UI_MSG_PREF_FLAG, words, nullptr);
            break;
    }
}

void Run(FuzzReader* in) {
    Setup(in);
    for (unsigned ops = 0; ops < 300 && !in->AtEnd(); ++ops) {
        switch (in->U8() & 7) {
            case 0: {
                uint32_t window = Window();
                if (!window) {
                    window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
                    FrameMove(window, FrameVec2{50, 50}, FrameVec2{512, 450});
                }
                const uint32_t payload[2] = {1 + in->U8() % 4, in->U8() & 1 ? 332100u : 0u};
                FrameSendMessage(window, BK_MSG_OPEN, (void*)payload, nullptr);
                break;
            }
            case 1:
                UiMessage(in);
                break;
            case 2:
            case 3:
                Pointer(in);
                break;
            case 4:
                if (const uint32_t button = Button(in->U8() % 8))
                    FrameSendMessage(button, 70, nullptr, nullptr);
                break;
            case 5: {
                FrameMsgTick tick = {(float)in->U8() / 600, 0};
                if (const uint32_t book = Book())
                    FrameDispatch(Frame::FromId(book), FRAME_MSG_TICK, &tick, nullptr);
                break;
            }
            case 6:
                if (const uint32_t window = Window()) {
                    const uint32_t key[3] = {9, 0, 0};
                    if (in->U8() & 1)
                        FrameDispatch(Frame::FromId(window), FRAME_MSG_KEY_COMMAND, (void*)key, nullptr);
                }
                break;
            default:
                FrameLayoutPass();
                FrameContentAdvance(0.05f);
                break;
        }
    }
    if (const uint32_t window = Window())
        FrameDestroy(window);
    BkSourcesReset();
}

} // namespace BookWindowFuzz

// The start-up tables, assertions that abort and an empty default archive (the art is
// looked up and not found). Without preferences pref 69 reads as clear.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&BookWindowFuzz::s_scratch, "BookWindow", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&BookWindowFuzz::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&BookWindowFuzz::s_frames);
    if (!BookWindowFuzz::s_table)
        BookWindowFuzz::s_table = new BkTestBooks::Table();
    BookWindowFuzz::s_nowMs = 0xFFFFF000u;
    FuzzReader in = {data, size};
    BookWindowFuzz::Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&BookWindowFuzz::s_frames);
    return 0;
}
