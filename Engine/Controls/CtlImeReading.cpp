// CtlImeReading: the input method's reading strings beside the edit's caret, side by
// side or stacked with the selected one highlighted.
//
// Guarantees: at most 20 strings are kept, each copied; the strings arrive from the
// platform's input method and are read only within the record's byte count.
#include "Engine/Controls/CtlEditLocal.h"

#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t MAX_STRINGS = 20;
constexpr float SIDE_GAP = 3;     // between strings side by side
constexpr float LINE_GAP = 2;     // between stacked lines
constexpr uint32_t MIN_LINES = 4; // a stacked window never shrinks below four lines
constexpr uint32_t LAYER_HIGHLIGHT = 4;
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t FLAGS_SIDE = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER_V;
constexpr uint32_t FLAGS_STACKED = FRAME_TEXT_SINGLE_LINE;
// Large enough that the measuring rectangle does not limit a string, so Measure gets its full
// single-line extent.
constexpr float UNBOUNDED = 1e9f;

enum : uint32_t { KIND_BACKGROUND = 0, KIND_HIGHLIGHT = 1 };
// The reading record's words.
enum : uint32_t { W_SIDE_BY_SIDE, W_COUNT, W_SELECTED, W_BYTES };

// The frame's record, made on create and deleted on destroy. Only strings below m_count are
// current: SetStrings leaves the later slots alone, so they can still hold text from an earlier,
// longer list.
struct CCtlImeReading {
    uint32_t m_unused[2] = {0, 0};
    uint32_t m_sideBySide = 0;
    uint32_t m_count = 0;
    // Stored without a range check. An index at or past m_count matches no line in Paint, so
    // nothing is highlighted. The side-by-side form does not use it.
    uint32_t m_selected = 0;
    TArray<char16_t> m_strings[MAX_STRINGS]; // each with its terminator
};

// Replaces the shown list from one record. The caller must then invalidate and resize the frame,
// as the FRAME_MSG_EX case does.
void SetStrings(CCtlImeReading* reading, const FrameMsgImeReading* record) {
    reading->m_sideBySide = record->words[W_SIDE_BY_SIDE] != 0;
    const uint32_t count = record->words[W_COUNT];
    // A larger announced count is cut to the array size: 25 becomes 20, and the last five strings
    // are ignored.
    reading->m_count = count < MAX_STRINGS ? count : MAX_STRINGS;
    reading->m_selected = record->words[W_SELECTED];
    const char16_t* data = (const char16_t*)record->data;
    // The record counts bytes while the reader counts 16-bit units, so an odd last byte is
    // dropped: 9 bytes give 4 units. Without data the limit is 0.
    const uint32_t limit = data ? record->words[W_BYTES] / 2 : 0;
    // Carried from call to call, so the strings must be read in order.
    uint32_t at = 0;
    for (uint32_t i = 0; i < reading->m_count; ++i)
        CtlEditNextPackedText(data, limit, &at, &reading->m_strings[i]);
}

FrameVec2 Measure(uint32_t frameId, const TArray<char16_t>& string) {
    FrameVec2 size = {0, 0};
    // Count includes the terminator, so 1 means an empty string. It measures as 0 by 0, and the
    // callers put the font height in place of the missing height.
    if (string.Count() > 1)
        FrameMeasureText(&size, frameId, string.Data(), string.Count() - 1, FrameRect{0, 0, UNBOUNDED, UNBOUNDED},
                         FRAME_TEXT_SINGLE_LINE, 0);
    return size;
}

// Adds up the strings with the same gaps and fallback height that Paint uses; change both together
// or the text will not fit the frame.
FrameVec2 CalcSize(uint32_t frameId, const CCtlImeReading* reading) {
    const float fontHeight = FrameGetFontHeight(frameId);
    FrameVec2 size = {0, 0};
    if (reading->m_sideBySide) {
        for (uint32_t i = 0; i < reading->m_count; ++i) {
            const FrameVec2 s = Measure(frameId, reading->m_strings[i]);
            // The gap goes before each string but the first: widths 10, 20 and 30 give 10 + 23 +
            // 33 = 66.
            size.x += s.x + (i ? SIDE_GAP : 0);
            size.y = s.y > size.y ? s.y : size.y;
        }
        size.y = size.y < fontHeight ? fontHeight : size.y;
        return size;
    }
    // Missing lines count as blank ones of font height. Two strings 12 high with a font height of
    // 12 give 4 * 12 + 3 * 2 = 54.
    const uint32_t lines = reading->m_count > MIN_LINES ? reading->m_count : MIN_LINES;
    size.x = fontHeight;
    for (uint32_t i = 0; i < lines; ++i) {
        const FrameVec2 s = i < reading->m_count ? Measure(frameId, reading->m_strings[i]) : FrameVec2{0, fontHeight};
        size.x = s.x > size.x ? s.x : size.x;
        size.y += (s.y > 0 ? s.y : fontHeight) + (i ? LINE_GAP : 0);
    }
    return size;
}

void Paint(uint32_t frameId, const CCtlImeReading* reading, const FrameMsgPaint* paint) {
    // The background fills the whole frame rectangle, border included, while the strings below are
    // placed within the client size.
    if (paint->layers & 1) {
        const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                               paint->frameRect.top};
        FrameContentCommand(frameId, KIND_BACKGROUND, 0, rect, 0, nullptr);
    }
    if (!(paint->layers & (1u << LAYER_TEXT)))
        return;
    const FrameRect& client = paint->clientRect;
    const float width = client.right - client.left, height = client.top - client.bottom;
    const float fontHeight = FrameGetFontHeight(frameId);
    // Vertical coordinates grow upwards, so stacking starts at the client height and moves down.
    float x = 0, top = height;
    for (uint32_t i = 0; i < reading->m_count && FrameIsValid(frameId); ++i) {
        const TArray<char16_t>& string = reading->m_strings[i];
        const FrameVec2 s = Measure(frameId, string);
        if (reading->m_sideBySide) {
            const float rect[4] = {x, 0, x + s.x, height};
            // Message 71 goes to this same frame, and CtlImeReadingProc hands it on as content
            // text parameters.
            FrameSendTextMessage(frameId, 71, string.Data(), string.Count() - 1, rect, FLAGS_SIDE, 0, 0, nullptr,
                                 nullptr);
            x += s.x + SIDE_GAP;
            continue;
        }
        const float lineHeight = s.y > 0 ? s.y : fontHeight;
        // With a height of 54 and lines of 12, the first line spans 42 to 54 and the second 28 to
        // 40.
        const float rect[4] = {0, top - lineHeight, width, top};
        if (i == reading->m_selected)
            FrameContentCommand(frameId, KIND_HIGHLIGHT, 0, rect, LAYER_HIGHLIGHT, nullptr);
        FrameSendTextMessage(frameId, 71, string.Data(), string.Count() - 1, rect, FLAGS_STACKED, 0, 0, nullptr,
                             nullptr);
        top -= lineHeight + LINE_GAP;
    }
}

} // namespace

// Class and content messages are answered here; the others go on to FrameDefProc, even after their
// case has done its work.
int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            // A slot already in use is left as it is, so an existing record is not overwritten and
            // lost.
            if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
                break;
            *hdr->param = new CCtlImeReading;
            break;
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlImeReading>(hdr, "ptr");
            break;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!content)
                break;
            // Cleared first, so a kind or layer that draws nothing still leaves the caller a null
            // model.
            if (content->modelOut)
                *content->modelOut = nullptr;
            // Zero marks an unknown kind, for which no fill is made.
            const uint32_t color = content->kind == KIND_BACKGROUND  ? 0x80000000
                                   : content->kind == KIND_HIGHLIGHT ? 0xC8C83232
                                                                     : 0;
            if (color && content->layer < FRAME_CONTENT_LAYERS)
                CtlEditFillSolid(frameId, content->rect, color, content->layer, content->modelOut);
            return 1;
        }
        case FRAME_MSG_PAINT:
            if (const CCtlImeReading* reading = CtlRecord<CCtlImeReading>(hdr, "ptr"); reading && msg)
                Paint(frameId, reading, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_GET_BORDER:
            if (!result) {
                ErrAssertFailed("clientBorder", __FILE__, __LINE__);
                break;
            }
            *(FrameRect*)result = FrameRect{3, 2, 3, 2};
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            const CCtlImeReading* reading = CtlRecord<CCtlImeReading>(hdr, "ptr");
            if (reading && size && size->answer)
                *size->answer = CalcSize(frameId, reading);
            break;
        }
        // Line heights and the minimum size follow the font, so a new text style needs both a
        // repaint and a new size.
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateContent(frameId);
            FrameRequestResize(frameId);
            break;
        case FRAME_MSG_EX:
            if (CCtlImeReading* reading = CtlRecord<CCtlImeReading>(hdr, "ptr"); reading && msg) {
                SetStrings(reading, (const FrameMsgImeReading*)msg);
                FrameInvalidateContent(frameId);
                FrameRequestResize(frameId);
            }
            break;
        case 71:
            if (msg)
                FrameSetContentTextParams(frameId, (const FrameMsgText*)msg);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
