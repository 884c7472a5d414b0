// Fuzz target for the vendor window: the input builds service records as the character
// client hands them on (type, NPC, words 2 to 8, lists sized by their counts, in each of
// the record shapes the client builds) and sends them to a vendor window, interleaved
// with transaction results and completions of any service, requests of its pages, tab
// switches, page closes and layout passes. Pages not built yet are the tests' stand-ins,
// which follow the transaction protocol; later pages join the same table. Nothing may
// read outside the page table or a record's lists (ASan, UBSan), and no input may reach
// an assertion.
//
// Input: operations, each a byte whose low 3 bits pick the operation; the bytes after it
// are its values.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Game/Vendor/Vendor.h"
#include "Tests/Game/Ui/Game/Vendor/VnTestPages.h"

#include <cstdlib>
#include <vector>

namespace VendorServiceFuzz {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file

constexpr int32_t WINDOW_CODE = 72;

uint32_t Window() {
    return FrameGetChild(0, WINDOW_CODE);
}

uint32_t Page(FuzzReader* in) {
    const uint32_t window = Window();
    const uint32_t pages = window ? FrameGetChild(window, CTL_PAGE) : 0;
    return pages ? CtlQueryMsg74Value(pages, in->U8() % 8) : 0;
}

// A record in one of the client's shapes, its list (when it has one) sized by its count.
void Offer(FuzzReader* in) {
    uint32_t window = Window();
    if (!window) {
        window = FrameCreate(0, FRAME_STYLE_POPUP, WINDOW_CODE, VendorProc, nullptr, u"Vendor");
        FrameMove(window, FrameVec2{50, 50}, FrameVec2{500, 400});
    }
    CharCliDialogHead head;
    head.kind = in->U8() & 0x80 ? in->U32() : in->U8() % 20;
    head.agent = in->U32();
    head.w2 = in->U32();
    head.fresh = in->U8() & 1;
    std::vector<uint32_t> list(in->U8() % 24);
    for (uint32_t& v : list)
        v = in->U32();
    switch (in->U8() % 4) {
        case 0: {
            CharCliDialogWords words = {head, in->U32(), in->U32(), in->U32()};
            FrameSendMessage(window, VN_MSG_ADD_SERVICE, &words, nullptr);
            break;
        }
        case 1: {
            CharCliDialogList record = {head, (uint32_t)list.size(), list.data()};
            FrameSendMessage(window, VN_MSG_ADD_SERVICE, &record, nullptr);
            break;
        }
        case 2: {
            CharCliDialogReal record = {head, (float)in->U16() / 100, (uint32_t)list.size(), list.data()};
            FrameSendMessage(window, VN_MSG_ADD_SERVICE, &record, nullptr);
            break;
        }
        default: {
            const char16_t* text = TextMakeCoded(1000 + in->U8());
            CharCliDialogText record = {head, 1.0f, (uint32_t)list.size(), list.data(), text, in->U32()};
            FrameSendMessage(window, VN_MSG_ADD_SERVICE, &record, nullptr);
            break;
        }
    }
}

void Run(FuzzReader* in) {
    VnTestPages::Install();
    for (unsigned ops = 0; ops < 200 && !in->AtEnd(); ++ops) {
        switch (in->U8() & 7) {
            case 0:
            case 1:
                Offer(in);
                break;
            case 2: {
                const uint32_t result[2] = {in->U8() % 20, in->U8() % 24};
                FrameBroadcastMessage(UiMsgTransactResult, result, nullptr);
                break;
            }
            case 3: {
                const uint32_t done[1] = {in->U8() % 20};
                FrameBroadcastMessage(UiMsgTransactDone, done, nullptr);
                break;
            }
            case 4:
                if (const uint32_t page = Page(in))
                    FrameSendMessage(page, VnTestPages::MSG_REQUEST, nullptr, nullptr);
                break;
            case 5:
                if (const uint32_t window = Window()) {
                    // A tab click: the page control tells the window.
                    const uint32_t pages = FrameGetChild(window, CTL_PAGE);
                    FrameNotifyParent(pages, 6, (void*)(uintptr_t)(in->U8() % 8), nullptr);
                }
                break;
            case 6:
                if (const uint32_t page = Page(in))
                    FrameSendMessage(page, VnTestPages::MSG_CLOSE, nullptr, nullptr);
                break;
            default:
                FrameLayoutPass();
                FrameContentAdvance(0.05f);
                break;
        }
    }
    if (const uint32_t window = Window())
        FrameDestroy(window);
    VnTestPages::Uninstall();
}

} // namespace VendorServiceFuzz

// The start-up tables, assertions that abort and an empty default archive (the art is
// looked up and not found).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&VendorServiceFuzz::s_scratch, "VendorService", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&VendorServiceFuzz::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&VendorServiceFuzz::s_frames);
    FuzzReader in = {data, size};
    VendorServiceFuzz::Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&VendorServiceFuzz::s_frames);
    return 0;
}
