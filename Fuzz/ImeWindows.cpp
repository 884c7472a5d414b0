// Fuzz target for the input method's candidate and reading windows: the input decodes
// into candidate list records (vertical flag, count, labels, selection, page start,
// page sizes and packed texts, terminated or not, with a byte count within the texts
// given) and reading records (layout flag, string count, selection and packed strings),
// sent to both windows, with layout passes, paints and the children's notifications in
// between. Nothing may read past the texts or divide by zero (ASan, UBSan); page sizes
// above the ten slots are only logged.
//
// Input: operations, each a byte whose low 2 bits pick the operation; the bytes after it
// are its values.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

FuzzFrames s_frames;

// Packed texts: characters from the input, a zero wherever the input gives one.
std::vector<char16_t> ReadTexts(FuzzReader* in) {
    std::vector<char16_t> texts(in->U8());
    for (char16_t& c : texts)
        c = (char16_t)(in->U8() < 200 ? u'a' + in->U8() % 26 : 0);
    return texts;
}

void Run(FuzzReader* in) {
    const uint32_t dialog = FrameCreate(0, 0, 0, CtlDefDlgProc, nullptr, nullptr);
    FrameMove(dialog, FrameVec2{0, 0}, FrameVec2{1000, 1000});
    const uint32_t cand = FrameCreate(dialog, FRAME_STYLE_POPUP, 1, CtlImeCandProc, nullptr, nullptr);
    const uint32_t reading = FrameCreate(dialog, FRAME_STYLE_POPUP, 2, CtlImeReadingProc, nullptr, nullptr);
    FrameMove(cand, FrameVec2{10, 500}, FrameVec2{400, 30});
    FrameMove(reading, FrameVec2{10, 600}, FrameVec2{200, 30});
    for (unsigned ops = 0; ops < 200 && !in->AtEnd(); ++ops) {
        switch (in->U8() & 3) {
            case 0: {
                FrameMsgImeCandidates record = {};
                for (uint32_t& word : record.words)
                    word = in->U8() < 128 ? in->U8() : in->U32();
                const std::vector<char16_t> texts = ReadTexts(in);
                record.words[7] %= (uint32_t)texts.size() * 2 + 1; // the producer counts what it wrote
                record.data = texts.empty() ? nullptr : texts.data();
                FrameSendMessage(cand, 70, &record, nullptr);
                break;
            }
            case 1: {
                FrameMsgImeReading record = {};
                for (uint32_t& word : record.words)
                    word = in->U8() < 128 ? in->U8() : in->U32();
                const std::vector<char16_t> texts = ReadTexts(in);
                record.words[3] %= (uint32_t)texts.size() * 2 + 1;
                record.data = texts.empty() ? nullptr : texts.data();
                FrameSendMessage(reading, 70, &record, nullptr);
                break;
            }
            case 2: {
                // A child of the candidate window notifies as it would: a click, a page
                // button, a bar move to a position it holds.
                const int32_t code = (int32_t)(in->U8() % 15);
                const uint32_t child = FrameGetChild(cand, code);
                const uint32_t notifyId = 6 + in->U8() % 5;
                if (child)
                    FrameNotifyParent(child, notifyId, (void*)(intptr_t)(in->U16() % 100), nullptr);
                break;
            }
            default:
                FrameInvalidateContent(cand);
                FrameInvalidateContent(reading);
                FrameLayoutPass();
                FrameContentAdvance(0.05f);
                break;
        }
    }
    FrameDestroy(dialog);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    // An assertion aborts, so the fuzzer keeps the input that reached it.
    ErrSetAssertHook(FuzzAbortOnAssert);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFramesStartup();
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&s_frames);
    FuzzReader in = {data, size};
    Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
