// UiCtlStat: stat lines, their header and the "+" button (see UiCtlStat.h).
#include "Game/Ui/Controls/UiCtlStat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"

#include <algorithm>

namespace {

// These procedures build the rows of a statistics list. A stat line creates a label and a value
// child, places and measures them itself, and forwards text from its set messages to them; a
// number first becomes coded text. The value box and the plus button are variants of a base
// control, named in their answer to the class query, and they let that base measure before
// widening the result. The section header has no children of its own and paints its art and title
// on separate layers.
constexpr uint32_t LABEL_STYLES = 0x80300;
constexpr uint32_t VALUE_STYLES = 0x300;
constexpr uint32_t VALUE_CLASS_STYLES = 0xA4000;
constexpr uint32_t VALUE_FONT_FLAGS = 64;
constexpr uint32_t PLACE_VALUE = 138; // right, centred vertically, width taken
constexpr uint32_t PLACE_LABEL = 134; // left, centred vertically, width taken
constexpr uint32_t HEADER_ART_OP = 7;
constexpr uint32_t HEADER_TITLE_CHARS = 20;
constexpr uint32_t HEADER_TITLE_FLAGS = 64;
constexpr uint32_t PLUS_CLASS_STYLES = 0x20000;
constexpr float PLUS_EXTRA_WIDTH = 16;

// Each layer has one bit in the paint message's mask: layer 3 is tested with 8. A null paint
// message counts as nothing to draw.
bool Dirty(const FrameMsgPaint* paint, uint32_t layer) {
    return paint && (paint->layers & (1u << layer));
}

// Both children start without text and are filled later by the set messages. Neither takes the
// mouse, so the line is not covered by its own parts.
void CreateLine(uint32_t frame) {
    const uint32_t label = FrameCreate(frame, LABEL_STYLES, UI_STAT_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
    CtlSendMsg74Value(label, UI_STAT_LABEL_COLOR);
    FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    const uint32_t value = FrameCreate(frame, VALUE_STYLES, UI_STAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
    FrameSetMouseFlags(value, 0, 0xFFFFFFFF);
}

void PlaceLine(uint32_t frame, const FrameMsgSize* size) {
    // Both are placed in the whole rectangle: the label may run under a long value.
    for (const auto& [code, flags] : {std::pair<int32_t, uint32_t>{UI_STAT_CHILD_VALUE, PLACE_VALUE},
                                      std::pair<int32_t, uint32_t>{UI_STAT_CHILD_LABEL, PLACE_LABEL}}) {
        // A missing child is skipped, so the other one is still placed.
        const uint32_t child = FrameGetChild(frame, code);
        if (!child)
            continue;
        FrameRect margins = {0, 0, size->width, size->height};
        FrameMarginsParams params = {};
        FrameSetMargins(child, flags, &margins, &params);
    }
}

// Widths add up and the taller child sets the height: a value of 23 by 14 and a label of 60 by 16
// give 23 + 5 + 60 = 88 by 16. The caller must have checked calc->answer.
void MeasureLine(uint32_t frame, const FrameMsgCalcSize* calc) {
    FrameVec2 total = {0, 0};
    const uint32_t value = FrameGetChild(frame, UI_STAT_CHILD_VALUE), label = FrameGetChild(frame, UI_STAT_CHILD_LABEL);
    if (value) {
        const FrameVec2 dims = FrameCalcFitDims(value, calc->maxDims);
        total = dims;
    }
    // The gap is added even when a child is missing.
    total.x += UI_STAT_GAP;
    if (label) {
        // The label is measured against the full limit, not against what the value left over, so
        // the total may exceed maxDims.
        const FrameVec2 dims = FrameCalcFitDims(label, calc->maxDims);
        total.x += dims.x;
        total.y = std::max(total.y, dims.y);
    }
    *calc->answer = total;
}

void SetChildText(uint32_t frame, int32_t code, const char16_t* coded) {
    if (const uint32_t child = FrameGetChild(frame, code))
        CtlTextSetCodedText(child, coded);
}

} // namespace

// For example, -7 gives the negative string with 7, while 0 takes the plain one.
const char16_t* UiCtlStatNumberText(int32_t n) {
    if (n < 0) {
        // The magnitude in 64 bits: the smallest number has none in 32.
        const uint32_t magnitude = (uint32_t)(-(int64_t)n);
        return TextMakeCodedParams(UI_STAT_STRING_NEGATIVE, {TextParamNumber(PARAM_NUM1, magnitude)});
    }
    return TextMakeCodedParams(UI_STAT_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, (uint32_t)n)});
}

// The strip is 20 + 12 = 32 high, the height of the art itself, so it is not stretched that way. A
// client rectangle from 0 to 200 with its top at 100 gives 5 to 195 across and 80 to 112 in
// height.
FrameRect UiCtlStatHeaderArtRect(const FrameRect& c) {
    return FrameRect{c.left + 5, c.top - 20, c.right - 5, c.top + 12};
}

// The title is inset by 32 at both sides and stops at the client top: the same client rectangle
// gives 32 to 168 across and 80 to 100 in height.
FrameRect UiCtlStatHeaderTitleRect(const FrameRect& c) {
    return FrameRect{c.left + 32, c.top - 20, c.right - 32, c.top};
}

int32_t UiCtlStatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateLine(frame);
            break;
        case FRAME_MSG_GET_BORDER:
            ASSERTMSG(result, "clientBorder");
            if (result)
                *(FrameRect*)result = FrameRect{0, 2, 0, 2};
            return 0;
        case FRAME_MSG_SIZE:
            if (msg)
                PlaceLine(frame, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // Without a place for the answer the message goes to the default handling, since
            // MeasureLine writes through that pointer.
            if (calc && calc->answer) {
                MeasureLine(frame, calc);
                return 1;
            }
            break;
        }
        case UI_STAT_MSG_SET_LABEL:
            ASSERTMSG(msg, "codedName");
            // A null text leaves the label as it was.
            if (msg)
                SetChildText(frame, UI_STAT_CHILD_LABEL, (const char16_t*)msg);
            return 1;
        case UI_STAT_MSG_SET_VALUE:
            ASSERTMSG(msg, "codedText");
            if (msg)
                SetChildText(frame, UI_STAT_CHILD_VALUE, (const char16_t*)msg);
            return 1;
        // The number travels in the message pointer itself, so a null msg is the valid value 0 and
        // must not be rejected as in the two text messages.
        case UI_STAT_MSG_SET_NUMBER:
            SetChildText(frame, UI_STAT_CHILD_VALUE, UiCtlStatNumberText((int32_t)(intptr_t)msg));
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlTextProc;
            // The bits are added with OR, so styles chosen by the creator stay in force.
            if (query->styles)
                *query->styles |= VALUE_CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            CtlSendMsg74Value(hdr->frameId, UI_STAT_VALUE_COLOR);
            CtlSendMsg75Value(hdr->frameId, VALUE_FONT_FLAGS);
            // The border procedure is laid over this one, so the panel comes from it while the
            // text stays with CtlTextProc.
            FrameSubclass(hdr->frameId, UiCtlStatValueBorderProc, 0);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The base must measure first, because the minimum is applied to its answer: a text 9
            // wide becomes 23 and one 40 wide stays 40.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            if (calc && calc->answer)
                calc->answer->x = std::max(calc->answer->x, UI_STAT_VALUE_MIN_WIDTH);
            return answer;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlStatValueBorderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Runs first because the subtraction below adjusts the border it leaves in result.
    const int32_t answer = UiCtlBorderProc(hdr, msg, result);
    // The panel's lower edge sits closer to the digits than the art's own border.
    if (hdr->msgId == FRAME_MSG_GET_BORDER && result)
        ((FrameRect*)result)->bottom -= 2;
    return answer;
}

int32_t UiCtlStatHeaderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // Art and title are tested apart, so a repaint of one layer does not set the other
            // again.
            if (Dirty(paint, 0)) {
                const FrameRect r = UiCtlStatHeaderArtRect(paint->clientRect);
                const float rect[4] = {r.left, r.bottom, r.right, r.top};
                char16_t path[8];
                FileIdToPath(path, UI_STAT_HEADER_ART);
                FrameSetContentArtSlicedThirds(hdr->frameId, rect, path, ImgDims{128, 32}, HEADER_ART_OP, 0, 0,
                                               nullptr);
            }
            if (Dirty(paint, 3)) {
                const char16_t* title = FrameGetTitle(hdr->frameId);
                // A frame with no title or an empty one gets the art alone.
                if (title && *title)
                    FrameSetContentText(hdr->frameId, title, HEADER_TITLE_CHARS,
                                        UiCtlStatHeaderTitleRect(paint->clientRect), HEADER_TITLE_FLAGS,
                                        FRAME_TEXT_STYLE_DEFAULT, 0, UI_STAT_HEADER_TITLE_COLOR, nullptr, nullptr, 3);
            }
            break;
        }
        // The 20 equals the height of the title rectangle, so the two must change together.
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 20};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlStatPlusBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            // The base is the game's button with the alternative skin flag; the style bits are
            // added to those already given.
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = UiCtlBtnProc;
            *query->baseFlags = UI_BTN_FLAG_ALT_SKIN;
            if (query->styles)
                *query->styles |= PLUS_CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            // The plus sign goes in as the literal argument of a coded string, because the button
            // takes coded text and not plain characters.
            CtlSendMsg76Value(hdr->frameId, (uintptr_t)TextMakeCodedParams(
                                                UI_STAT_STRING_LITERAL, {TextParamText(PARAM_STR1, u"+")}));
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The base sizes the button for its label, then 16 is added to the width; the height
            // stays as measured.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            if (calc && calc->answer)
                calc->answer->x += PLUS_EXTRA_WIDTH;
            return answer;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
