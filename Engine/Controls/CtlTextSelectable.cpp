// CtlTextSelectable: one row of text that can be hovered, selected and activated, with an
// optional number column in front, and the natural compare that sorts such rows.
//
// The row never selects itself: a click (or a hover under the style) asks its parent with
// notification 7, and the parent, usually a selectable frame list, answers with message 71.
// A parent may destroy the row while it is asked, so nothing touches the row after a
// notification that can end it. The compare reads every text only up to its terminator,
// whatever the bytes, since rows carry names from servers and string files.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>

namespace {

constexpr uint32_t BACKGROUND_LAYER = 0;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t TEXT_LAYER_MASK = 1u << TEXT_LAYER;
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t DISABLED_COLOR = 0xFF808080;
// Sent when a selected row is disabled or made unselectable. The row keeps m_selected until the
// parent answers with message 70.
constexpr uint32_t NOTIFY_UNSELECTABLE = 6;
constexpr uint32_t NOTIFY_SELECT_ME = 7;
constexpr uint32_t NOTIFY_ACTIVATED = 8;
constexpr uint32_t NOTIFY_DECODED = 9;
// Paint sends these three to the row's own frame, and the proc below does the drawing. They must
// stay within the 70 to 82 range of IsOurs, or the proc would not fetch the record for them.
constexpr uint32_t MSG_DRAW_TEXT = 80;
constexpr uint32_t MSG_DRAW_NUMBER = 81;
constexpr uint32_t MSG_DRAW_BACKGROUND = 82;

struct CCtlTextSelectable {
    uint32_t m_frameId = 0;
    uint32_t m_selected = 0;
    uint32_t m_selectable = 1;
    CtlTextStore m_text; // its decodedStart is the resolved offset: -1 none, 0 plain
    uint32_t m_layoutFlags = 0;
    int32_t m_number = -1; // -1: no number column
    float m_columnWidth = 0;
};

// For changes to the text or the number column. Both feed NaturalSize, so a repaint alone would
// leave the row at its old size.
void Changed(uint32_t frameId) {
    FrameInvalidateContentLayers(frameId, TEXT_LAYER_MASK);
    FrameRequestResize(frameId);
}

// Compares the coded form, not the decoded one. Null on either side counts as different, even null
// against null.
bool SameText(const CCtlTextSelectable* rec, const char16_t* text) {
    const char16_t* held = rec->m_text.Coded();
    return held && text && !StrCmp(held, text);
}

void Paint(const FrameMsgHdr* hdr, CCtlTextSelectable* rec, FrameMsgPaint* paint) {
    const uint32_t frameId = hdr->frameId;
    if (paint->layers & TEXT_LAYER_MASK) {
        const FrameRect& r = paint->frameRect;
        float textLeft = r.left;
        // The column takes the left of the row and the text the rest: with left 0, right 200 and a
        // width of 30, the number gets 0 to 30 and the text 30 to 200. The arrays hold left,
        // bottom, right, top, the order in which the draw case rebuilds a FrameRect.
        if (rec->m_number != -1) {
            char16_t number[16];
            StrPrintf(number, 16, u"%i", rec->m_number);
            const float column[4] = {r.left, r.bottom, std::min(r.left + rec->m_columnWidth, r.right), r.top};
            FrameSendTextMessage(frameId, MSG_DRAW_NUMBER, number, 0xFFFFFFFF, column, rec->m_layoutFlags, 0, 0,
                                 nullptr, nullptr);
            textLeft = r.left + rec->m_columnWidth;
        }
        if (const char16_t* decoded = rec->m_text.Decoded()) {
            const float rect[4] = {textLeft, r.bottom, r.right, r.top};
            FrameSendTextMessage(frameId, MSG_DRAW_TEXT, decoded, 0xFFFFFFFF, rect, rec->m_layoutFlags, 0, 0, nullptr,
                                 nullptr);
        }
    }
    FrameSendMessage(frameId, MSG_DRAW_BACKGROUND, paint, nullptr);
}

void DrawBackground(uint32_t frameId, const CCtlTextSelectable* rec, const FrameMsgPaint* paint) {
    if (!(paint->layers & (1u << BACKGROUND_LAYER)) || !rec->m_selectable)
        return;
    const bool hovered = FrameHasMouseFocus(frameId);
    // A selected row is 0x96 grey under the mouse and 0x80 otherwise; an unselected one is 0x40
    // under the mouse. The remaining case, 0, means no background and returns before a material is
    // built.
    const uint32_t color = rec->m_selected ? (hovered ? 0xFF969696 : 0xFF808080) : (hovered ? 0xFF404040 : 0);
    if (!color)
        return;
    HGrMaterial material = GrBuildSolidMaterial(color, BACKGROUND_MATERIAL_FLAGS, 0);
    if (!material)
        return;
    const FrameRect& c = paint->clientRect;
    const float rect[4] = {c.left, c.bottom, c.right, c.top};
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, BACKGROUND_LAYER, nullptr);
    HandleClose(material);
}

// The measured text, widened by the number column and clamped to the limits. With text 180 by 14,
// a column of 30, a font height of 16 and limits of 200 by 50, the answer is 200 by 16: 210 is cut
// to 200, and the number raises the height to a full line.
void NaturalSize(uint32_t frameId, uint32_t styles, const CCtlTextSelectable* rec, const FrameMsgCalcSize* size) {
    FrameVec2 answer = {0, 0};
    // While there is no decoded text, a single-line row still claims one line's height; other rows
    // answer 0 unless they show a number.
    if (const char16_t* decoded = rec->m_text.Decoded())
        FrameMeasureText(&answer, frameId, decoded, 0xFFFFFFFF, FrameRect{0, 0, size->maxDims.x, size->maxDims.y},
                         rec->m_layoutFlags, 0);
    else if (styles & CTL_TEXTSEL_STYLE_SINGLE_LINE)
        answer = FrameVec2{0, std::min(FrameGetFontHeight(frameId), size->maxDims.y)};
    if (rec->m_number != -1) {
        answer.x = std::min(rec->m_columnWidth + answer.x, size->maxDims.x);
        answer.y = std::min(std::max(FrameGetFontHeight(frameId), answer.y), size->maxDims.y);
    }
    if (size->answer)
        *size->answer = answer;
}

// The messages whose cases in the proc need the record; the rest go to FrameDefProc without a
// lookup. A new case in the second switch must be listed here too, or it is not reached.
bool IsOurs(uint32_t msgId) {
    switch (msgId) {
        case FRAME_MSG_PAINT:
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_CALC_SIZE:
        case FRAME_MSG_TEXT_STYLE:
        case FRAME_MSG_TEXT_DECODED:
        case FRAME_MSG_LANGUAGE:
            return true;
        default:
            return msgId >= 70 && msgId <= 82;
    }
}

} // namespace

// Works in two stages: the first switch handles what must run without a fetched record, such as
// creation and destruction, and the second works on the record. Cases that break go on to
// FrameDefProc; those of the second switch return 0 early just when a notification has ended the
// frame.
int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
                return FrameDefProc(hdr, msg, result);
            CCtlTextSelectable* rec = new CCtlTextSelectable();
            rec->m_frameId = frameId;
            rec->m_layoutFlags = (hdr->styles & CTL_TEXTSEL_STYLE_SINGLE_LINE) ? (uint32_t)FRAME_TEXT_SINGLE_LINE : 0u;
            *hdr->param = rec;
            // msg points to the text pointer, not to the text, and may be null for a row without
            // text. The slot is filled first, so a message that arrives during this call finds the
            // record.
            rec->m_text.SetCoded(frameId, msg ? *(const char16_t* const*)msg : nullptr, 0);
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlTextSelectable>(hdr, "obj");
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_GET_BORDER:
            ASSERTMSG(result, "param");
            if (result)
                *(FrameRect*)result = FrameRect{1, 0, 1, 2};
            return FrameDefProc(hdr, msg, result);
        default:
            break;
    }
    CCtlTextSelectable* rec = IsOurs(hdr->msgId) ? CtlRecord<CCtlTextSelectable>(hdr, "obj") : nullptr;
    if (!rec)
        return FrameDefProc(hdr, msg, result);

    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            Paint(hdr, rec, (FrameMsgPaint*)msg);
            break;
        // A null msg means disabled. The text is repainted because its colour depends on the
        // enabled state; the background's does not.
        case FRAME_MSG_ENABLE:
            FrameInvalidateContentLayers(frameId, TEXT_LAYER_MASK);
            if (!msg && rec->m_selected)
                FrameNotifyParent(frameId, NOTIFY_UNSELECTABLE, nullptr, nullptr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (!rec->m_selectable || mouse->button != 0)
                break;
            // Selection is asked for before activation, so a parent that answers at once handles
            // the activation with the row already selected. A press on a selected row skips the
            // request and still activates.
            if (!rec->m_selected) {
                FrameNotifyParent(frameId, NOTIFY_SELECT_ME, nullptr, nullptr);
                // A frame can still be valid while it is being destroyed; going on would send an
                // activation from a dying row.
                if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
                    return 0; // the parent ended the row: its record is gone
            }
            // By default the press activates. With the style it waits for MOUSE_UP, where a
            // release outside the row activates nothing.
            if (!(hdr->styles & CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE))
                FrameNotifyParent(frameId, NOTIFY_ACTIVATED, msg, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (rec->m_selectable)
                FrameInvalidateContent(frameId);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if (rec->m_selectable && (hdr->styles & CTL_TEXTSEL_STYLE_SELECT_ON_HOVER) && !rec->m_selected) {
                FrameNotifyParent(frameId, NOTIFY_SELECT_ME, nullptr, nullptr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (rec->m_selectable && (hdr->styles & CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE) && mouse->inside &&
                mouse->button == 0) {
                FrameNotifyParent(frameId, NOTIFY_ACTIVATED, msg, nullptr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            NaturalSize(frameId, hdr->styles, rec, (const FrameMsgCalcSize*)msg);
            break;
        case FRAME_MSG_TEXT_STYLE:
            Changed(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            if (!rec->m_text.Accept(decoded))
                break;
            Changed(frameId);
            // The slot number itself travels in the data pointer, so the receiver must not
            // dereference it.
            FrameNotifyParent(frameId, NOTIFY_DECODED, (void*)(uintptr_t)decoded->slot, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_LANGUAGE:
            rec->m_text.Redecode(frameId, ((const FrameMsgLanguage*)msg)->flag);
            break;
        case 70:
            ASSERTMSG(rec->m_selected, "m_selected");
            rec->m_selected = 0;
            FrameInvalidateContent(frameId);
            break;
        case 71:
            // Reported, yet selected all the same: the list has already recorded it.
            ASSERTMSG(!rec->m_selected, "!m_selected");
            ASSERTMSG(rec->m_selectable, "m_selectable");
            rec->m_selected = 1;
            FrameInvalidateContent(frameId);
            break;
        case 72:
            ASSERTMSG(result, "param");
            if (result)
                *(CtlTextSelectableNumber*)result = CtlTextSelectableNumber{rec->m_number, rec->m_columnWidth};
            break;
        case 73:
            if (result)
                *(uint32_t*)result = rec->m_selectable;
            break;
        case 74:
            if (result)
                *(uint32_t*)result = rec->m_selected;
            break;
        case 75:
            if (result)
                rec->m_text.CopyDecoded((TArray<char16_t>*)result);
            break;
        case 76: {
            const CtlTextSelectableNumber* number = (const CtlTextSelectableNumber*)msg;
            ASSERTMSG(number, "msg");
            if (number && (number->number != rec->m_number || number->columnWidth != rec->m_columnWidth)) {
                rec->m_number = number->number;
                rec->m_columnWidth = number->columnWidth;
                Changed(frameId);
            }
            break;
        }
        case 77: {
            // Any non-null value becomes 1, so the comparison with the stored 0 or 1 holds:
            // setting 5 and then 1 is one change.
            const uint32_t selectable = msg ? 1 : 0;
            if (selectable == rec->m_selectable)
                break;
            rec->m_selectable = selectable;
            FrameInvalidateContent(frameId);
            // The flag is stored first, so a parent that asks with message 73 during this
            // notification gets the new value.
            if (!selectable && rec->m_selected)
                FrameNotifyParent(frameId, NOTIFY_UNSELECTABLE, nullptr, nullptr);
            break;
        }
        case 78:
            // Without text there is nothing to decode, so the change is announced here. New coded
            // text is left to the TEXT_DECODED case, which calls Changed when a result is
            // accepted.
            if (!msg) {
                rec->m_text.SetCoded(frameId, nullptr, 0);
                Changed(frameId);
            } else if (!SameText(rec, (const char16_t*)msg)) {
                rec->m_text.SetCoded(frameId, (const char16_t*)msg, 0);
            }
            break;
        case 79:
            if (!SameText(rec, (const char16_t*)msg)) {
                rec->m_text.SetPlain((const char16_t*)msg);
                Changed(frameId);
            }
            break;
        case MSG_DRAW_TEXT:
        case MSG_DRAW_NUMBER: {
            const FrameMsgText* text = (const FrameMsgText*)msg;
            const uint32_t color = FrameIsEnabled(frameId) ? 0 : DISABLED_COLOR;
            FrameSetContentText(frameId, text->text, text->maxChars,
                                FrameRect{text->rect[0], text->rect[1], text->rect[2], text->rect[3]},
                                text->layoutFlags, FrameGetTextStyle(frameId), text->fontFlags, color, nullptr, nullptr,
                                TEXT_LAYER);
            break;
        }
        case MSG_DRAW_BACKGROUND:
            DrawBackground(frameId, rec, (const FrameMsgPaint*)msg);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

namespace {

constexpr uint32_t NUMBER_MAX = 0xFFFFFFFF;

// Reads an unsigned number with the base its prefix gives ("0x" and a hex digit:
// hexadecimal; a leading 0: octal; else decimal), saturating instead of wrapping so that
// long runs of digits still compare by size. Stops at the first character outside the base,
// and so never passes the terminator.
uint32_t ReadNumber(const char16_t** cursor) {
    const char16_t* p = *cursor;
    unsigned base = 10;
    // The digit after the x is required: "0x1F" reads as 31, while "0xyz" falls to the octal
    // branch, reads as 0 and stops at the x. p[2] is looked at only after p[1] proved to be an x,
    // so not past the terminator.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && StrHexDigitValue(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == u'0') {
        // The zero is read as a digit, as it adds nothing: "010" gives 8, and "08" gives 0 with
        // the cursor left on the 8.
        base = 8;
    }
    uint64_t value = 0;
    for (int d; (d = StrHexDigitValue(*p)) >= 0 && (unsigned)d < base; ++p) {
        value = value * base + (unsigned)d;
        // Held at 2^32 after each further digit, the value stays far below the 64-bit limit.
        // "4294967296" and "99999999999" both come out as NUMBER_MAX and so tie.
        if (value > NUMBER_MAX)
            value = NUMBER_MAX + 1ull; // stays above the limit without growing
    }
    *cursor = p;
    return value > NUMBER_MAX ? NUMBER_MAX : (uint32_t)value;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Walks both texts together. Where both have a digit, whole runs are read as numbers, but a
// difference between them is held back: the characters after the runs are compared first, and the
// numbers decide at the next pair of runs or at the end. So "a2" sorts before "a10" and "a2b"
// before "a10c", but "a10b" before "a2c". Different texts can tie: "7" and "07" both read as 7.
int CtlTextSelectableCompare(const char16_t* str1, const char16_t* str2) {
    ASSERTMSG(str1, "str1");
    ASSERTMSG(str2, "str2");
    if (!str1 || !str2)
        return str1 ? 1 : (str2 ? -1 : 0);
    uint32_t n1 = 0, n2 = 0;
    for (;;) {
        if (IsDigit(*str1) && IsDigit(*str2)) {
            // An undecided difference from the previous runs must be settled before the reads
            // below overwrite it: "a2x9" against "a10x1" returns -1 here.
            if (n1 != n2)
                return n1 > n2 ? 1 : -1;
            n1 = ReadNumber(&str1);
            n2 = ReadNumber(&str2);
        }
        // Code units are compared as they are, so upper and lower case differ. The terminator, as
        // 0, is below any character, so the text that ends first sorts first.
        const uint16_t c1 = *str1, c2 = *str2;
        if (c1 != c2)
            return c1 > c2 ? 1 : -1;
        if (!c1)
            return n1 == n2 ? 0 : (n1 > n2 ? 1 : -1);
        ++str1;
        ++str2;
    }
}

// Not a three-way result: 1 when A belongs after B, 0 when it belongs before B or ties.
int32_t CtlTextSelectableSortHandler(uint32_t frameIdA, uint32_t frameIdB) {
    TArray<char16_t> a{128}, b{128};
    CtlTextSelectableGetText(frameIdA, &a);
    CtlTextSelectableGetText(frameIdB, &b);
    return CtlTextSelectableCompare(a.Data(), b.Data()) > 0;
}

void CtlTextSelectableGetText(uint32_t frameId, TArray<char16_t>* text) {
    ASSERTMSG(text, "unencodedText");
    if (!text)
        return;
    // The array starts as an empty terminated string, so a frame that does not answer message 75
    // still leaves the caller readable text.
    ArrayClear(text);
    ArrayAdd(text, u'\0');
    FrameSendMessage(frameId, 75, nullptr, text);
}

// A number of -1 removes the column. The record lives on the stack for this call; the row copies
// both fields out of it.
void CtlTextSelectableSetNumber(uint32_t frameId, int32_t number, float columnWidth) {
    CtlTextSelectableNumber record = {number, columnWidth};
    FrameSendMessage(frameId, 76, &record, nullptr);
}
