// Fuzz target for the credits category: the list and column texts, decoded from string
// files (outside data), arrive as arbitrary wide strings of up to 1024 characters and run
// through the category's fill, its layout and its natural size, with language changes in
// between. Nothing may read past a text (ASan, UBSan), no input may reach an assertion,
// and the children must stay within their code ranges: title and subtitle, the list from
// code 2 and the columns from 0x1000003, each range without gaps, and never a full-width
// entry beside columns in a category without a list text.
//
// Input: a header byte (bit 0 title, bit 1 subtitle, bit 2 list text, bit 3 column text),
// a width byte, then operations, each a byte whose low 2 bits pick it: 0 a decoded text
// (when the row has both texts, a byte whose bit 0 chooses the list; a length byte whose
// value times 4 is the character count; a byte a character, two for a character of any value),
// 1 a layout pass at a new width (a byte), 2 the natural size at a width (a byte), 3 a
// language change.
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Game/Credits/Credits.h"

#include <cstdlib>
#include <vector>

namespace CreditsTokensFuzz {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file

constexpr unsigned MAX_CHARS = 1024;

// The children's codes walked from each range's first code; every child must be counted.
void CheckChildren(uint32_t frame, bool hasList) {
    unsigned children = 0;
    for (uint32_t c = FrameGetRelative(frame, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(frame, FRAME_REL_NEXT, c))
        ++children;
    unsigned walked = 0;
    for (int32_t code : {(int32_t)CREDITS_CODE_TITLE, (int32_t)CREDITS_CODE_SUBTITLE})
        walked += FrameGetChild(frame, code) != 0;
    int32_t list = CREDITS_CODE_LIST;
    while (list < CREDITS_CODE_LIST_END && FrameGetChild(frame, list))
        ++list;
    int32_t column = CREDITS_CODE_COLUMN;
    while (column < CREDITS_CODE_COLUMN_END && FrameGetChild(frame, column))
        ++column;
    walked += (unsigned)(list - CREDITS_CODE_LIST) + (unsigned)(column - CREDITS_CODE_COLUMN);
    FuzzCheck(walked == children);
    if (!hasList)
        FuzzCheck(list == CREDITS_CODE_LIST || column == CREDITS_CODE_COLUMN);
}

void Run(FuzzReader* in) {
    const uint32_t header = in->U8();
    const uint32_t none = TEXT_STRING_NONE;
    // Ids the test archive does not hold: their decodes never finish and never interfere.
    const CreditsCategory row = {2, header & 1 ? 9001u : none, header & 2 ? 9002u : none,
                                 header & 4 ? 9003u : none, header & 8 ? 9004u : none};
    const uint32_t frame = FrameCreate(0, 0, 5, CreditsCategoryProc, (void*)&row, nullptr);
    FrameMove(frame, FrameVec2{0, 0}, FrameVec2{(float)(in->U8() * 4), 600});
    std::vector<char16_t> text;
    for (unsigned ops = 0; !in->AtEnd() && ops < 64; ++ops) {
        const uint32_t op = in->U8();
        switch (op & 3) {
            case 0: {
                // Only the texts the row has are ever decoded.
                const bool list = row.listText != none, column = row.columnText != none;
                const uint32_t slot =
                    list && (!column || (in->U8() & 1)) ? CREDITS_DECODE_LIST : CREDITS_DECODE_COLUMN;
                if (!list && !column)
                    break;
                const unsigned chars = (in->U8() * 4) % (MAX_CHARS + 1);
                text.assign(chars + 1, 0);
                for (unsigned i = 0; i < chars && !in->AtEnd(); ++i) {
                    const uint32_t pick = in->U8();
                    // Mostly the characters the tokenizer looks at, some of any value.
                    text[i] = pick < 64 ? u';' : pick < 96 ? u'"' : pick < 128 ? (char16_t)(u'a' + pick % 26)
                                                                              : (char16_t)(pick | in->U8() << 8);
                }
                // The text is exactly as long as it says: ASan sees a read past its end.
                std::vector<char16_t> exact(text.begin(), text.begin() + (ptrdiff_t)(std::char_traits<char16_t>::length(text.data()) + 1));
                FrameMsgTextDecoded decoded = {slot, exact.data()};
                FrameDispatch(FrameRequire(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
                CheckChildren(frame, row.listText != none);
                break;
            }
            case 1:
                FrameSetSize(frame, FrameVec2{(float)(in->U8() * 4), 600});
                FrameLayoutPass();
                break;
            case 2: {
                const FrameVec2 dims = FrameCalcFitDims(frame, FrameVec2{(float)(in->U8() * 4), 0});
                FuzzCheck(dims.x >= 0 && dims.y >= 0);
                break;
            }
            default:
                FrameSetLanguage(0, 1);
                break;
        }
    }
    FrameDestroy(frame);
}

} // namespace CreditsTokensFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&CreditsTokensFuzz::s_scratch, "CreditsTokens", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&CreditsTokensFuzz::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&CreditsTokensFuzz::s_frames);
    FuzzReader in = {data, size};
    CreditsTokensFuzz::Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&CreditsTokensFuzz::s_frames);
    return 0;
}
