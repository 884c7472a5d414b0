// Fuzz target for the auto-complete edit's candidate lists: the input decodes into
// message 82 records (packed texts, terminated or not, empty ones among them, with a
// total length within the texts given), typed characters, Up, Down, Backspace, focus
// changes and layout passes, sent to an auto-complete edit. Nothing may read past the
// texts (ASan, UBSan), and the popup lives only while the edit has the focus.
//
// Input: operations, each a byte whose low 3 bits pick the operation; the bytes after it
// are its values.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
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
    const uint32_t styles = in->U8() & 1 ? CTL_EDIT_STYLE_SUGGEST_EMPTY : 0;
    const uint32_t edit = FrameCreate(dialog, styles, 0, CtlEditAutoCompleteProc, nullptr, nullptr);
    FrameMove(edit, FrameVec2{10, (float)(in->U8() * 4)}, FrameVec2{300, 30});
    FrameLayoutPass();
    for (unsigned ops = 0; ops < 200 && !in->AtEnd() && FrameIsValid(edit); ++ops) {
        switch (in->U8() & 7) {
            case 0:
            case 1: {
                const std::vector<char16_t> texts = ReadTexts(in);
                CtlEditAutoCompleteCandidates record = {texts.empty() ? nullptr : texts.data(), 0,
                                                        in->U16() % ((uint32_t)texts.size() + 1)};
                FrameSendMessage(edit, 82, &record, nullptr);
                break;
            }
            case 2:
            case 3: {
                FrameMsgKey key = {(uint32_t)(u'a' + in->U8() % 26), 0, 0};
                Frame* frame = Frame::FromId(edit);
                FrameDispatch(frame, FRAME_MSG_KEY, &key, nullptr);
                break;
            }
            case 4: {
                static const uint32_t s_keys[] = {28, 31, 18, 9, 20};
                FrameMsgKey key = {s_keys[in->U8() % 5], 0, 0};
                FrameDispatch(Frame::FromId(edit), FRAME_MSG_KEY_COMMAND, &key, nullptr);
                break;
            }
            case 5:
                FrameSetFocus(in->U8() & 1 ? edit : 0);
                break;
            default:
                FrameInvalidateContent(edit);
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
