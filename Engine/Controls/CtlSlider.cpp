// CtlSlider: a thumb on a track that picks a whole value in a range.
//
// The position is a float from 0 to 1 along the track; the value is the position
// rounded onto the range. The thumb is always drawn on whole values, so a drag shows
// where the value is, not where the pointer is.
//
// Guarantees: every length of the range is computed in 64 bits, so the widest range of
// 32-bit values works; a range whose max is not above its min is a fixed slider at
// position 0 and value min that neither steps nor starts a timer, so no division by the
// range's length can give a NaN position, a NaN thumb or an endless timer.
//
// The frame system places every layer model at its layer's corner after the paint. So
// the paint draws the thumb where it stands, and a thumb that moves between paints is
// moved by the difference to where it was drawn; a move of the frame redraws it.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

#include <cmath>

namespace {

constexpr uint32_t TRACK_LAYER = 4;
constexpr uint32_t THUMB_LAYER = 5;
constexpr uint32_t KIND_TRACK = 1;
constexpr uint32_t KIND_THUMB = 2;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t STEP_TIMER = 0;
constexpr float FIRST_STEP_SECONDS = 0.25f;
constexpr uint32_t LEFT_BUTTON = 0;
constexpr CtlSliderMetrics DEFAULT_METRICS = {4.0f, 16.0f, 8.0f};

enum : uint32_t { KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31 };
enum : uint32_t { NOTIFY_PRESSED = 6, NOTIFY_CHANGED = 7, NOTIFY_RELEASED = 8 };
enum : uint32_t { STATE_DRAGGING = 0x1 };

struct CtlSlider {
    uint32_t state = 0;
    float grabOffset = 0;
    uint32_t frameId = 0;
    CtlSliderRange range = {0, 0};
    float position = 0;
    float target = 0;
    FrameVec2 thumbDims = {0, 0};
    FrameVec2 trackLength = {0, 0};
    HGrModel thumb = nullptr;

    bool Vertical() const { return FrameTestStyles(frameId, CTL_SLIDER_STYLE_VERTICAL) != 0; }
    // The number of steps; 0 for a fixed slider.
    int64_t Span() const {
        const int64_t span = (int64_t)range.max - range.min;
        return span > 0 ? span : 0;
    }
    int32_t Value() const { return ValueAt(position); }
    int32_t ValueAt(float p) const {
        const int64_t span = Span();
        if (!span)
            return range.min;
        // Nearest, halves to even, as the rounding of small ranges does.
        int64_t steps = (int64_t)std::nearbyint((double)p * (double)span);
        steps = steps < 0 ? 0 : steps > span ? span : steps;
        return (int32_t)(range.min + steps);
    }
    float PositionOf(int32_t value) const {
        const int64_t span = Span();
        return span ? (float)((double)((int64_t)value - range.min) / (double)span) : 0.0f;
    }
    float Step() const {
        const int64_t span = Span();
        return span ? (float)(1.0 / (double)span) : 0.0f;
    }
    // The thumb's offset along the axis for the value it shows.
    float ThumbOffset() const {
        const int64_t span = Span();
        if (!span)
            return 0;
        const float length = Vertical() ? trackLength.y : trackLength.x;
        return (float)((double)((int64_t)Value() - range.min) * length / (double)span);
    }
};

CtlSliderMetrics Metrics(uint32_t frameId) {
    CtlSliderMetrics metrics = {0, 0, 0};
    FrameSendMessage(frameId, 73, nullptr, &metrics);
    return metrics;
}

void Measure(CtlSlider* s, float width, float height) {
    const CtlSliderMetrics metrics = Metrics(s->frameId);
    s->thumbDims = FrameVec2{metrics.thumbThickness, metrics.thumbLength};
    s->trackLength = FrameVec2{width - s->thumbDims.x, height - s->thumbDims.y};
}

// The thumb's rectangle with its start at offset along the axis, centred across it.
FrameRect ThumbRect(const CtlSlider* s, FrameVec2 size, float offset) {
    const FrameVec2 d = s->thumbDims;
    if (s->Vertical())
        return {size.x / 2 - d.x / 2, offset, size.x / 2 + d.x / 2, offset + d.y};
    return {offset, size.y / 2 - d.y / 2, offset + d.x, size.y / 2 + d.y / 2};
}

void ReleaseThumb(CtlSlider* s) {
    HandleCloseSafe(s->thumb);
    s->thumb = nullptr;
}

// Moves the thumb model to the whole value the position shows: the model is drawn at
// the track's start and carries its offset as its own transform, under the frame's
// placement.
void PlaceThumb(CtlSlider* s) {
    if (!s->thumb)
        return;
    const float offset = FrameAlignToPixel(s->ThumbOffset());
    const bool vertical = s->Vertical();
    const float at[3] = {vertical ? 0 : offset, vertical ? offset : 0, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    FrameSetContentModelTransform(s->frameId, s->thumb);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Paint(CtlSlider* s, const FrameMsgPaint* paint) {
    const FrameVec2 size = {paint->width, paint->height};
    Measure(s, size.x, size.y);
    if (paint->layers & (1u << THUMB_LAYER)) {
        ReleaseThumb(s);
        const FrameRect r = ThumbRect(s, size, 0);
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameContentCommand(s->frameId, KIND_THUMB, 0, rect, THUMB_LAYER, &s->thumb);
        PlaceThumb(s);
    }
    if (paint->layers & (1u << TRACK_LAYER)) {
        const float t = Metrics(s->frameId).trackThickness;
        const FrameRect r = s->Vertical() ? FrameRect{size.x / 2 - t / 2, 0, size.x / 2 + t / 2, size.y}
                                          : FrameRect{0, size.y / 2 - t / 2, size.x, size.y / 2 + t / 2};
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameContentCommand(s->frameId, KIND_TRACK, 0, rect, TRACK_LAYER, nullptr);
    }
}

void SetPosition(CtlSlider* s, float p, bool notify) {
    if (!(p > 0) || !s->Span())
        p = 0; // NaN too; a fixed slider stays at its start
    if (p > 1)
        p = 1;
    if (p == s->position)
        return;
    const int32_t oldValue = s->Value();
    s->position = p;
    if (s->thumb)
        PlaceThumb(s);
    else
        FrameInvalidateContentLayers(s->frameId, 1u << THUMB_LAYER);
    const int32_t value = s->Value();
    if (notify && value != oldValue)
        FrameNotifyParent(s->frameId, NOTIFY_CHANGED, (void*)(intptr_t)value, nullptr);
}

float PositionOfPoint(const CtlSlider* s, FrameVec2 point) {
    const bool vertical = s->Vertical();
    const float length = vertical ? s->trackLength.y : s->trackLength.x;
    if (!(length > 0))
        return 0; // a track no longer than the thumb has one place
    const float p = vertical ? (point.y - s->thumbDims.y / 2) / length : (point.x - s->thumbDims.x / 2) / length;
    return p < 0 ? 0 : p > 1 ? 1 : p;
}

// The point less the grab offset along the axis.
FrameVec2 Grabbed(const CtlSlider* s, FrameVec2 point) {
    if (s->Vertical())
        point.y -= s->grabOffset;
    else
        point.x -= s->grabOffset;
    return point;
}

// One step toward the target; true when the thumb moved.
bool StepTowardTarget(CtlSlider* s) {
    const float step = s->target < s->position ? -s->Step() : s->Step();
    const float next = s->position + step;
    if (!(std::fabs(next - s->target) < std::fabs(s->position - s->target)))
        return false;
    SetPosition(s, next, true);
    return true;
}

bool Alive(uint32_t frameId) {
    return FrameIsValid(frameId) && !FrameIsDestroying(frameId);
}

void Press(CtlSlider* s, const FrameMsgMouse* mouse) {
    const uint32_t frameId = s->frameId;
    FrameNotifyParent(frameId, NOTIFY_PRESSED, nullptr, nullptr);
    if (!Alive(frameId))
        return; // the parent destroyed the slider in answer
    const FrameRect client = FrameGetClientRect(frameId);
    const FrameVec2 size = {client.right - client.left, client.top - client.bottom};
    Measure(s, size.x, size.y);
    const bool vertical = s->Vertical();
    const float start = s->position * (vertical ? s->trackLength.y : s->trackLength.x);
    const FrameRect thumb = ThumbRect(s, size, start);
    const FrameVec2 pt = mouse->point;
    if (pt.x >= thumb.left && pt.x <= thumb.right && pt.y >= thumb.bottom && pt.y <= thumb.top) {
        s->grabOffset = vertical ? pt.y - (thumb.bottom + thumb.top) / 2 : pt.x - (thumb.left + thumb.right) / 2;
        s->state |= STATE_DRAGGING;
        SetPosition(s, PositionOfPoint(s, Grabbed(s, pt)), true);
        return;
    }
    s->target = PositionOfPoint(s, pt);
    if (StepTowardTarget(s) && Alive(frameId))
        FrameSetTimer(frameId, STEP_TIMER, FIRST_STEP_SECONDS);
}

void Move(CtlSlider* s, const FrameMsgMouse* mouse) {
    if (s->state & STATE_DRAGGING)
        SetPosition(s, PositionOfPoint(s, Grabbed(s, mouse->point)), true);
    else if (mouse->buttonState & 1)
        s->target = PositionOfPoint(s, mouse->point);
}

void Release(CtlSlider* s, const FrameMsgMouse* mouse) {
    if (s->state & STATE_DRAGGING) {
        const int32_t value = s->ValueAt(PositionOfPoint(s, Grabbed(s, mouse->point)));
        SetPosition(s, s->PositionOf(value), false);
        s->state &= ~STATE_DRAGGING;
    } else {
        FrameKillTimer(s->frameId, STEP_TIMER);
    }
    FrameNotifyParent(s->frameId, NOTIFY_RELEASED, (void*)(intptr_t)s->Value(), nullptr);
}

void Key(CtlSlider* s, const FrameMsgKey* key) {
    if (key->key == KEY_DOWN || key->key == KEY_RIGHT)
        SetPosition(s, s->position + s->Step(), true);
    else if (key->key == KEY_UP || key->key == KEY_LEFT)
        SetPosition(s, s->position - s->Step(), true);
}

void CalcSize(CtlSlider* s, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const CtlSliderMetrics m = Metrics(s->frameId);
    const double span = (double)s->Span();
    if (s->Vertical()) {
        const float width = m.trackThickness > m.thumbThickness ? m.trackThickness : m.thumbThickness;
        *calc->answer = FrameVec2{width, (float)(span * width * 0.5)};
    } else {
        const float height = m.trackThickness > m.thumbLength ? m.trackThickness : m.thumbLength;
        *calc->answer = FrameVec2{(float)(span * height * 0.5), height};
    }
}

void SetRange(CtlSlider* s, const CtlSliderRange* range) {
    if (!range)
        return;
    s->range = *range;
    if (!s->Span())
        s->position = s->target = 0;
    FrameInvalidateContentLayers(s->frameId, 1u << THUMB_LAYER);
    FrameRequestResize(s->frameId);
}

void SetValue(CtlSlider* s, int32_t value) {
    if (value < s->range.min) {
        ErrAssertFailed("value >= m_range.min", __FILE__, __LINE__);
        return;
    }
    if (value > s->range.max) {
        ErrAssertFailed("value <= m_range.max", __FILE__, __LINE__);
        return;
    }
    SetPosition(s, s->PositionOf(value), false);
}

void SolidQuad(uint32_t frameId, const FrameMsgContent* content, uint32_t colour) {
    HGrMaterial material = GrBuildSolidMaterial(colour, SOLID_MATERIAL_FLAGS, 0);
    FrameSetContentMaterial(frameId, content->rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, content->layer,
                            content->modelOut);
    HandleCloseSafe(material);
}

} // namespace

int32_t CtlSliderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            CtlSlider* s = new CtlSlider;
            s->frameId = frameId;
            if (const CtlSliderRange* range = *(const CtlSliderRange* const*)msg)
                s->range = *range;
            *hdr->param = s;
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            if (CtlSlider* s = CtlRecordTake<CtlSlider>(hdr, "obj")) {
                ReleaseThumb(s);
                delete s;
            }
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (content->kind == KIND_TRACK) {
                SolidQuad(frameId, content, 0xFFC8C8C8);
                return 0;
            }
            if (content->kind == KIND_THUMB) {
                SolidQuad(frameId, content, FrameIsEnabled(frameId) ? 0xFF808080 : 0xFFC8C8C8);
                return 0;
            }
            return FrameDefProc(hdr, msg, result);
        }
        case 73:
            if (result)
                *(CtlSliderMetrics*)result = DEFAULT_METRICS;
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            FrameRequestResize(frameId);
            return FrameDefProc(hdr, msg, result);
        default:
            break;
    }
    const uint32_t id = hdr->msgId;
    const bool ours = id == FRAME_MSG_PAINT || id == FRAME_MSG_KEY_COMMAND || id == FRAME_MSG_MOUSE_DOWN ||
                      id == FRAME_MSG_MOUSE_MOVE || id == FRAME_MSG_MOUSE_UP || id == FRAME_MSG_CALC_SIZE ||
                      id == FRAME_MSG_TIMER || id == FRAME_MSG_MOVE || id == FRAME_MSG_ENABLE || id == 70 || id == 71 ||
                      id == 72;
    if (!ours)
        return FrameDefProc(hdr, msg, result);
    CtlSlider* s = CtlRecord<CtlSlider>(hdr, "obj");
    if (!s)
        return 0;
    switch (id) {
        case FRAME_MSG_PAINT:
            Paint(s, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_KEY_COMMAND:
            Key(s, (const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (((const FrameMsgMouse*)msg)->button == LEFT_BUTTON)
                Press(s, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            Move(s, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_UP:
            if (((const FrameMsgMouse*)msg)->button == LEFT_BUTTON)
                Release(s, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            CalcSize(s, (const FrameMsgCalcSize*)msg);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer*)msg)->code == STEP_TIMER && StepTowardTarget(s) && Alive(frameId))
                FrameSetTimer(frameId, STEP_TIMER, s->Step());
            break;
        case FRAME_MSG_MOVE:
            // The frame system placed the thumb at the corner again: draw it anew.
            FrameInvalidateContentLayers(frameId, 1u << THUMB_LAYER);
            break;
        case FRAME_MSG_ENABLE:
            FrameInvalidateContentLayers(frameId, 1u << THUMB_LAYER); // the thumb's colour follows
            break;
        case 70:
            SetRange(s, (const CtlSliderRange*)msg);
            break;
        case 71:
            SetValue(s, (int32_t)(intptr_t)msg);
            break;
        case 72:
            if (!result)
                ErrAssertFailed("value", __FILE__, __LINE__);
            else
                *(int32_t*)result = s->Value();
            break;
        default:
            break;
    }
    if (!Alive(frameId))
        return 0; // destroyed by the parent's answer to a notification
    return FrameDefProc(hdr, msg, result);
}
