// CtlProgress: a bar filled by current against maximum, with an optional text, that can
// count its value up or down by itself at a rate.
//
// The bar draws through message 78 and its text through message 77, both sent to
// itself, so a skin answers them first. Its text is either a coded string it decodes
// or one it composes from its values ("%u%%" or "%u / %u"); the products behind the
// percent are computed in 64 bits, and a maximum of 0 shows "0%".
//
// Counting runs on the tick broadcast: each tick adds its elapsed seconds, takes as many
// whole steps as the rate allows and, once a step was taken, ends when the value stands
// at the bound it counts toward; the end is notified once.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t BAR_LAYER = 4;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t KIND_FILL = 1;
constexpr uint32_t TEXT_LAYOUT_FLAGS = FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE;
constexpr uint32_t TEXT_FONT_FLAGS = 0x10;
constexpr float TEXT_MIN_FONT_HEIGHTS = 0.85f;
constexpr float NATURAL_FONT_HEIGHTS = 1.5f;
constexpr unsigned COMPOSED_CHARS = 64;
constexpr uint32_t NOTIFY_COUNTING_ENDED = 6;

enum : uint32_t { PART_BAR = 0x1, PART_FILL = 0x2, PART_TEXT = 0x4 };

struct CtlProgress {
    uint32_t frameId = 0;
    uint32_t current = 0;
    uint32_t maximum = 100;
    float incrementsPerSecond = 0;
    float accumulated = 0;
    CtlTextStore text;
    TArray<char16_t> composed{128};
};

bool AutoText(uint32_t frameId) {
    return FrameTestStyles(frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) != 0;
}

void Compose(CtlProgress* p) {
    ArrayClear(&p->composed);
    ArrayReserveMore(&p->composed, COMPOSED_CHARS);
    if (FrameTestStyles(p->frameId, CTL_PROGRESS_STYLE_PERCENT)) {
        const uint64_t percent = p->maximum ? (uint64_t)p->current * 100 / p->maximum : 0;
        StrPrintfAppend(&p->composed, u"%u%%", (unsigned)(percent > UINT32_MAX ? UINT32_MAX : percent));
    } else {
        StrPrintfAppend(&p->composed, u"%u / %u", p->current, p->maximum);
    }
}

// The text to show, or null when there is none.
const char16_t* Shown(const CtlProgress* p) {
    const char16_t* text =
        AutoText(p->frameId) ? (p->composed.Count() ? p->composed.Data() : nullptr) : p->text.Decoded();
    return text && *text ? text : nullptr;
}

void Paint(CtlProgress* p, const FrameMsgPaint* paint) {
    if (AutoText(p->frameId))
        Compose(p);
    CtlProgressDrawRecord record = {paint->layers, paint->frameRect, paint->clientRect,
                                    p->current,    p->maximum,       Shown(p)};
    FrameSendMessage(p->frameId, 78, &record, nullptr);
}

// The plain drawing: the fill from the left edge (from the lower edge on a vertical bar,
// measured on the bar turned horizontal) and the text across a horizontal bar.
void Draw(uint32_t frameId, const CtlProgressDrawRecord* record) {
    if (!record)
        return;
    float f = record->maximum ? (float)((double)record->current / (double)record->maximum) : 0.0f;
    f = f > 1 ? 1 : f; // a current beyond the maximum fills the bar, no further
    const bool vertical = CtlProgressRectIsVertical(record->frameRect);
    if (record->layers & (1u << BAR_LAYER)) {
        FrameRect fill = record->frameRect;
        if (vertical)
            CtlProgressRotateRect(&fill);
        fill.right = fill.left + (fill.right - fill.left) * f;
        if (vertical) // back upright: the frame system places layer models by their corner alone
            fill = FrameRect{-fill.top, fill.left, -fill.bottom, fill.right};
        const float rect[4] = {fill.left, fill.bottom, fill.right, fill.top};
        HGrModel model = nullptr;
        FrameContentCommand(frameId, KIND_FILL, 0, rect, BAR_LAYER, &model);
        HandleCloseSafe(model);
    }
    const FrameRect& r = record->frameRect;
    if ((record->layers & (1u << TEXT_LAYER)) && !vertical && record->text &&
        r.top - r.bottom >= TEXT_MIN_FONT_HEIGHTS * FrameGetFontHeight(frameId)) {
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameSendTextMessage(frameId, 77, record->text, 0xFFFFFFFF, rect, TEXT_LAYOUT_FLAGS, TEXT_FONT_FLAGS, 0,
                             nullptr, nullptr);
    }
}

void Invalidate(uint32_t frameId, uint32_t parts) {
    uint32_t layers = 0;
    if (parts & (PART_BAR | PART_FILL))
        layers |= 1u << BAR_LAYER;
    if (parts & PART_TEXT)
        layers |= 1u << TEXT_LAYER;
    if (layers)
        FrameInvalidateContentLayers(frameId, layers);
}

// Through message 79, so that a skin, which keeps the parts on layers of its own, redraws
// them; the bar's own handler of 79 invalidates its layers.
void Redraw(uint32_t frameId, uint32_t parts) {
    FrameSendMessage(frameId, 79, (void*)(uintptr_t)parts, nullptr);
}

void Changed(uint32_t frameId) {
    Redraw(frameId, AutoText(frameId) ? PART_BAR | PART_FILL | PART_TEXT : PART_BAR | PART_FILL);
}

void SetCurrent(CtlProgress* p, uint32_t value) {
    if (value == p->current)
        return;
    p->current = value;
    Changed(p->frameId);
}

void SetMaximum(CtlProgress* p, uint32_t value) {
    if (value == p->maximum)
        return;
    p->maximum = value;
    Changed(p->frameId);
}

void SetPercent(CtlProgress* p, uint32_t percent) {
    const uint64_t value = (uint64_t)percent * p->maximum / 100;
    SetCurrent(p, value > UINT32_MAX ? UINT32_MAX : (uint32_t)value);
}

bool SameCoded(const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return false;
    const unsigned length = TextCodedLen(a);
    return length == TextCodedLen(b) && !std::memcmp(a, b, length * sizeof(char16_t));
}

void SetCodedText(CtlProgress* p, const char16_t* coded) {
    if (AutoText(p->frameId)) {
        ErrAssertFailed("!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)", __FILE__, __LINE__);
        return;
    }
    if (!coded) {
        p->text.SetCoded(p->frameId, nullptr, 0);
        Redraw(p->frameId, PART_TEXT);
        return;
    }
    if (p->text.decodedStart != 0 && SameCoded(coded, p->text.Coded()))
        return;
    p->text.SetCoded(p->frameId, coded, 0);
}

void SetRate(CtlProgress* p, const float* rate) {
    if (!rate) {
        ErrAssertFailed("incrementsPerSecond", __FILE__, __LINE__);
        return;
    }
    if (*rate == p->incrementsPerSecond)
        return;
    p->incrementsPerSecond = *rate;
    p->accumulated = 0;
    FrameSubscribe(p->frameId, FRAME_MSG_TICK);
}

void Count(CtlProgress* p, const FrameMsgTick* tick) {
    const float rate = p->incrementsPerSecond;
    if (rate == 0 || !tick)
        return;
    const double speed = std::fabs((double)rate);
    p->accumulated += tick->smoothedElapsed;
    const double steps = std::floor((double)p->accumulated * speed);
    if (!(steps >= 1))
        return; // no whole step yet (or a rate that is not a number)
    const uint32_t n = steps >= 4294967295.0 ? UINT32_MAX : (uint32_t)steps;
    p->accumulated -= (float)((double)n / speed);
    const uint32_t before = p->current;
    if (rate > 0) {
        const uint32_t room = p->current < p->maximum ? p->maximum - p->current : 0;
        p->current += n < room ? n : room;
    } else {
        p->current -= n < p->current ? n : p->current;
    }
    const uint32_t frameId = p->frameId;
    if (p->current != before)
        Changed(frameId);
    const bool ended = rate > 0 ? p->current >= p->maximum : p->current == 0;
    if (!ended)
        return;
    p->incrementsPerSecond = 0; // the tick subscription stays for the next rate
    p->accumulated = 0;
    FrameNotifyParent(frameId, NOTIFY_COUNTING_ENDED, nullptr, nullptr);
}

void WriteWord(void* result, uint32_t value, const char* name) {
    if (!result)
        ErrAssertFailed(name, __FILE__, __LINE__);
    else
        *(uint32_t*)result = value;
}

} // namespace

bool CtlProgressRectIsVertical(const FrameRect& rect) {
    if (!(rect.right >= rect.left && rect.top >= rect.bottom)) {
        ErrAssertFailed("MathRectIsValid(rect)", __FILE__, __LINE__);
        return false;
    }
    return rect.top - rect.bottom > rect.right - rect.left;
}

void CtlProgressRotateRect(FrameRect* rect) {
    if (!rect) {
        ErrAssertFailed("rect", __FILE__, __LINE__);
        return;
    }
    if (!CtlProgressRectIsVertical(*rect)) {
        ErrAssertFailed("CtlProgressRectIsVertical(*rect)", __FILE__, __LINE__);
        return;
    }
    *rect = FrameRect{rect->bottom, -rect->right, rect->top, -rect->left};
}

void CtlProgressRotateModels(unsigned count, const HGrModel* models) {
    if (!count || !models)
        return;
    static const float s_axes[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, s_axes[0], s_axes[1], s_axes[2]);
    for (unsigned i = 0; i < count; ++i)
        if (models[i])
            GrModelSetTransform(models[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void CtlProgressSetIncrementsPerSecond(uint32_t frameId, float incrementsPerSecond) {
    FrameSendMessage(frameId, 73, &incrementsPerSecond, nullptr);
}

int32_t CtlProgressProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
                return 0;
            CtlProgress* p = new CtlProgress;
            p->frameId = frameId;
            *hdr->param = p;
            FrameSetMouseFlags(frameId, 0, MOUSE_FLAGS_ALL);
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CtlProgress>(hdr, "obj");
            return 0;
        case 77:
            if (const FrameMsgText* text = (const FrameMsgText*)msg)
                FrameSetContentTextParams(frameId, text);
            return 0;
        case 78:
            Draw(frameId, (const CtlProgressDrawRecord*)msg);
            return 0;
        case 79:
            Invalidate(frameId, (uint32_t)(uintptr_t)msg);
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc->answer)
                *calc->answer = FrameVec2{calc->maxDims.x, NATURAL_FONT_HEIGHTS * FrameGetFontHeight(frameId)};
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            Redraw(frameId, PART_BAR | PART_TEXT);
            FrameRequestResize(frameId);
            return 0;
        default:
            break;
    }
    const uint32_t id = hdr->msgId;
    const bool ours = id == FRAME_MSG_PAINT || id == FRAME_MSG_TEXT_DECODED || id == FRAME_MSG_TICK ||
                      id == FRAME_MSG_LANGUAGE || (id >= 70 && id <= 76);
    if (!ours)
        return FrameDefProc(hdr, msg, result);
    CtlProgress* p = CtlRecord<CtlProgress>(hdr, "obj");
    if (!p)
        return 0;
    switch (id) {
        case FRAME_MSG_PAINT:
            Paint(p, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (p->text.Accept((const FrameMsgTextDecoded*)msg))
                Redraw(frameId, PART_TEXT);
            break;
        case FRAME_MSG_TICK:
            Count(p, (const FrameMsgTick*)msg);
            break;
        case FRAME_MSG_LANGUAGE:
            p->text.Redecode(frameId, 0);
            break;
        case 70:
            WriteWord(result, p->current, "curr");
            break;
        case 71:
            WriteWord(result, p->maximum, "max");
            break;
        case 72:
            SetCurrent(p, (uint32_t)(uintptr_t)msg);
            break;
        case 73:
            SetRate(p, (const float*)msg);
            break;
        case 74:
            SetMaximum(p, (uint32_t)(uintptr_t)msg);
            break;
        case 75:
            SetPercent(p, (uint32_t)(uintptr_t)msg);
            break;
        case 76:
            SetCodedText(p, (const char16_t*)msg);
            break;
        default:
            break;
    }
    return 0;
}
