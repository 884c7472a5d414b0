// Fuzz target for the edit control: the input decodes into a sequence of characters, key
// commands, clipboard texts, input-method records (messages 25, 28 and 29 with any
// caret, anchor, text and clauses), pointer presses and drags, focus changes, new
// maximums, set texts, markers, wheel turns, scroll bar moves and paints, sent to two
// edits whose style words come from the input (single-line or multi-line). After every operation each edit must hold a
// terminated text whose count is within its maximum (less the selection while composing), with its caret, anchor and
// clauses inside the text; nothing may read past a text (ASan, UBSan).
//
// Input: two style words, then operations. Each starts with a byte whose low 4 bits
// pick the operation, bit 4 the edit; the bytes after it are its values.
#include "Base/Os/Posix/OsClipboard.h"
#include "Engine/Controls/CtlEditLocal.h"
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
CCtlEdit* s_edits[2];

// A system message straight into the frame's chain, as the frame system delivers it.
int32_t CtlEditSystemMessage(uint32_t frameId, uint32_t msgId, void* msg, void* result) {
    Frame* frame = Frame::FromId(frameId);
    return frame ? FrameDispatch(frame, msgId, msg, result) : 0;
}

int32_t EditSpy(const FrameMsgHdr* hdr, void* msg, void* result) {
    for (CCtlEdit*& edit : s_edits)
        if (hdr->msgId == FRAME_MSG_DESTROY && edit && edit->m_frameId == hdr->frameId)
            edit = nullptr;
    const int32_t r = CtlEditProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_CREATE)
        for (CCtlEdit*& edit : s_edits)
            if (!edit) {
                edit = (CCtlEdit*)*hdr->param;
                break;
            }
    return r;
}

// Styles the class query would report (fatal) are taken apart.
uint32_t Styles(uint32_t bits) {
    uint32_t styles = (bits << 13) & 0x3FFE000;
    if ((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD))
        styles &= ~CTL_EDIT_STYLE_PASSWORD;
    if (styles & CTL_EDIT_STYLE_MULTIWORD) {
        if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
            styles |= CTL_EDIT_STYLE_ALPHA;
        styles &= ~CTL_EDIT_STYLE_NO_WHITESPACE;
    }
    return styles;
}

std::u16string ReadText(FuzzReader* in) {
    std::u16string text(in->U8(), u'\0');
    for (char16_t& c : text)
        c = (char16_t)in->U16();
    return text;
}

void Check(const CCtlEdit* edit) {
    if (!edit)
        return;
    const uint32_t count = edit->m_text.Count();
    if (!count || edit->m_text.Data()[count - 1] != 0)
        abort();
    const uint32_t length = count - 1;
    const uint32_t selection = edit->SelMax() - edit->SelMin();
    if (edit->m_cursorIndex > length || edit->m_selectionIndex > length)
        abort();
    if (count - (edit->m_composing ? selection : 0) > edit->m_maxCharCount)
        abort();
    for (const CtlEditClause& clause : edit->m_clauses)
        if (clause.start > clause.end || clause.end > length || clause.attribute > 4)
            abort();
    // Every character of the text is read, so a count past the block shows.
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum = sum + edit->m_text.Data()[i];
}

void Run(FuzzReader* in) {
    const uint32_t dialog = FrameCreate(0, 0, 0, CtlDefDlgProc, nullptr, nullptr);
    FrameMove(dialog, FrameVec2{0, 0}, FrameVec2{1000, 1000});
    uint32_t frames[2];
    for (uint32_t& frame : frames) {
        frame = FrameCreate(dialog, Styles(in->U16()), 0, EditSpy, nullptr, nullptr);
        FrameMove(frame, FrameVec2{10, 10}, FrameVec2{(float)(in->U8() * 2), 30});
    }
    FrameLayoutPass();
    for (unsigned ops = 0; ops < 400 && !in->AtEnd(); ++ops) {
        const uint32_t op = in->U8();
        const unsigned which = op >> 4 & 1;
        const uint32_t frame = frames[which];
        if (!FrameIsValid(frame) || !s_edits[which])
            continue;
        switch (op & 15) {
            case 0: {
                FrameMsgKey key = {in->U16(), 0, 0};
                CtlEditSystemMessage(frame, FRAME_MSG_KEY, &key, nullptr);
                break;
            }
            case 1: {
                FrameMsgKey key = {in->U8() % 120, in->U8() & 1, in->U8() & 7};
                CtlEditSystemMessage(frame, FRAME_MSG_KEY_COMMAND, &key, nullptr);
                break;
            }
            case 2: {
                const std::u16string text = ReadText(in);
                ClipboardSetText(text.c_str());
                break;
            }
            case 3: {
                FrameMsgImeComposition record = {};
                for (uint32_t& word : record.words)
                    word = in->U32();
                record.words[0] %= 300, record.words[1] %= 300;
                const std::u16string text = ReadText(in);
                std::vector<CtlEditClause> clauses(in->U8() % 8);
                for (CtlEditClause& clause : clauses)
                    clause = {in->U8(), in->U8(), in->U32()};
                if (in->U8() & 1)
                    clauses.push_back({in->U32(), in->U32(), in->U8()});
                record.text = text.c_str();
                record.chars = (uint32_t)text.size();
                record.runs = clauses.empty() ? nullptr : clauses.data();
                record.runCount = (uint32_t)clauses.size();
                CtlEditSystemMessage(frame, FRAME_MSG_IME_COMPOSITION, &record, nullptr);
                break;
            }
            case 4: {
                FrameMsgImeSelection record = {{in->U32(), in->U32(), in->U32()}};
                CtlEditSystemMessage(frame, FRAME_MSG_IME_CURSOR, &record, nullptr);
                break;
            }
            case 5: {
                FrameMsgImeMode record = {in->U8() & 7, in->U8()};
                CtlEditSystemMessage(frame, FRAME_MSG_IME_MODE, &record, nullptr);
                break;
            }
            case 6:
                FrameSetFocus(in->U8() & 1 ? frame : 0);
                break;
            case 7:
                FrameSendMessage(frame, 74, (void*)(uintptr_t)(in->U16() % 40 + 1), nullptr);
                break;
            case 8: {
                const std::u16string text = ReadText(in);
                CtlEditSetText(frame, text.c_str());
                break;
            }
            case 9:
                FrameInvalidateContent(frame);
                FrameLayoutPass();
                FrameContentAdvance(0.05f);
                break;
            case 10:
            case 11: {
                FrameMsgMouse mouse = {in->U8() & 1, in->U8() & 1, {in->F32(), in->F32()}, 1,
                                       in->U8() & 1, in->U8() & 7};
                CtlEditSystemMessage(frame, (op & 15) == 10 ? FRAME_MSG_MOUSE_DOWN : FRAME_MSG_MOUSE_MOVE, &mouse,
                                     nullptr);
                break;
            }
            case 12:
                FrameSendMessage(frame, 75, (void*)(uintptr_t)(in->U8() & 1), nullptr);
                break;
            case 13: {
                const uint32_t count = s_edits[which]->m_text.Count();
                CtlEditSetSelection(frame, in->U16() % count, in->U16() % count);
                break;
            }
            case 14: {
                std::vector<uint32_t> values(in->U8() % 64);
                for (uint32_t& value : values)
                    value = in->U8() % 12;
                CtlEditMarkers markers = {(uint32_t)values.size(), values.data()};
                FrameSendMessage(frame, 73, &markers, nullptr);
                break;
            }
            default: {
                const uint32_t msgId = in->U8() % 5;
                if (msgId == 3) { // the wheel, which moves a multi-line edit's window
                    FrameMsgMouse wheel = {in->U8() & 1 ? 120u : (uint32_t)-120, 0, {0, 0}, 1, 0, 0};
                    CtlEditSystemMessage(frame, FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
                    break;
                }
                if (msgId == 4) { // a multi-line edit's scroll bar notifies as it would
                    if (const uint32_t bar = FrameGetChild(frame, CTL_EDIT_CHILD_SCROLL))
                        FrameNotifyParent(bar, 6 + in->U8() % 5, (void*)(intptr_t)(in->U16() % 2000), nullptr);
                    break;
                }
                FrameMsgImeCandidates record = {};
                CtlEditSystemMessage(frame,
                                     msgId == 0   ? FRAME_MSG_IME_CANDIDATE_OPEN
                                     : msgId == 1 ? FRAME_MSG_IME_CANDIDATE_CLOSE
                                                  : FRAME_MSG_IME_CANDIDATE_CHANGE,
                                     &record, nullptr);
                break;
            }
        }
        Check(s_edits[0]);
        Check(s_edits[1]);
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
    s_edits[0] = s_edits[1] = nullptr;
    FuzzReader in = {data, size};
    Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&s_frames);
    return 0;
}
