// GmMissionProgress: the progress meters of the current map instance, one bar per entry
// of the mission client (caption, meter, tooltip), stacked from the corner of the screen
// the container stands in, horizontal in a wide container and vertical in a tall one.
//
// Guarantees: an entry added again reuses its bar (fading it in from where its opacity
// is); a value from the server never ends the process: NaN counts as 0 and the fraction is
// held in [0, 1] before it is scaled, in the damped follow of mission 467 too; an entry the
// mission client cannot give (or gives without a caption) is logged and the bar keeps its
// caption and value.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/UiTip.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kBarStyles = FRAME_STYLE_PARENT_RELAYOUT; // 256
constexpr uint32_t kMeterStyles = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t kCaptionStyles = CTL_TEXT_STYLE_SINGLE_LINE | kMeterStyles;
constexpr uint32_t kFillStyles = FRAME_STYLE_FILL_PARENT;
constexpr float kFadeIn = 0.2f, kFadeOut = 0.4f;
// The first gap lies vertically between bars stacked in a wide container, the second horizontally
// between bars standing side by side in a tall one.
constexpr float kGapWide = 3, kGapTall = 2;
constexpr float kMeterThickness = 16, kMeterLength = 150;
constexpr float kSmoothTime = 0.5f;
constexpr uint32_t kBackgroundArt = 143005;
constexpr uint32_t kBackgroundLayer = 7;
constexpr uint32_t kArtOp = 7; // as the tip panel draws the same art
enum : uint32_t { TIP_ANCHOR_LEFT = 12, TIP_ANCHOR_RIGHT = 10 };

// Records of the progress messages start with the id, so the first word is read whatever the
// record's type. A null record gives MISSION_PROGRESS_BARS, one past the last valid id, which
// OnEntry refuses and which no bar made by OnEntry carries.
uint32_t IdOf(const void* record) {
    return record ? *(const uint32_t*)record : MISSION_PROGRESS_BARS;
}

// The progress id from a create argument (the 0x100000ac record).
uint32_t CreateId(void* record) {
    // The create record holds a pointer to the argument given to FrameCreate, hence the two steps.
    // For a bar that argument is the message of the added entry, and the bar hands the same
    // pointer on to its meter, so both read the same id.
    const void* create = record ? *(void* const*)record : nullptr;
    return IdOf(create);
}

bool ReadEntry(uint32_t id, MissionCliProgress* data) {
    if (MissionCliProgressGet(id, data))
        return true;
    LogMsg(LOG_ERROR, u"GmMissionProgress: progress %u has no entry (success); the bar keeps what it shows", id);
    return false;
}

// Where a frame stands on the screen: below the middle, left of the middle.
void Quadrant(uint32_t frame, bool* lowY, bool* left) {
    // Screen y grows upwards here, so the centre is compared from the bottom. On a screen 1000
    // high, a frame from 100 to 300 has its centre at 200, below 500, and counts as low. A centre
    // exactly in the middle is neither low nor left.
    const FrameRect r = FrameGetFrameRect(frame);
    const FrameVec2 screen = FrameGetScreenDims();
    *lowY = (r.bottom + r.top) / 2 < screen.y / 2;
    *left = (r.left + r.right) / 2 < screen.x / 2;
}

// The messages the bar and its meter both take: the orientation, and their entry's
// change (T::Refresh); the bound object of the class T, null when none is bound.
template <class T>
bool ProgressClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    // The slot holds a CUiFrame pointer, so it is read as that base first and then cast down to T.
    T* self = hdr->param && *hdr->param ? static_cast<T*>((CUiFrame*)*hdr->param) : nullptr;
    // The orientation travels by value in the msg pointer, not as an address. The message ends
    // here, without FrameDefProc, even when no object is bound.
    if (hdr->msgId == GM_PROGRESS_MSG_ORIENTATION) {
        if (self)
            self->SetOrientation((uint32_t)(uintptr_t)msg);
        *answer = 0;
        return true;
    }
    if (hdr->msgId == UI_MSG_MISSION_PROGRESS_CHANGED) {
        // The change is heard by each subscribed bar and meter, so each compares the id and
        // refreshes only for its own entry. The message is still passed on afterwards.
        if (self && IdOf(msg) == self->m_id)
            self->Refresh();
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }
    return false;
}

// ---- the meter -----------------------------------------------------------------------------
class CGmProgressMeter final : public CUiFrame {
    friend bool ProgressClassMessage<CGmProgressMeter>(const FrameMsgHdr*, void*, void*, int32_t*);

public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        return ProgressClassMessage<CGmProgressMeter>(hdr, msg, result, answer);
    }
    void Refresh() { Update(); }

    void OnCreate(void* record) override {
        m_id = CreateId(record);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        const uint32_t fill =
            FrameCreate(m_frameId, kFillStyles, GM_PROGRESS_CHILD_FILL, UiCtlProgressFillProc, nullptr, nullptr);
        CtlSendMsg74Value(fill, (uintptr_t)GM_PROGRESS_SCALE);
        // The mode is chosen once, before the first Update, because Update branches on it. Only a
        // smooth meter subscribes to the tick; the others move by the rate they send to the fill.
        m_smooth = MissionCliGetMissionId() == GM_PROGRESS_SMOOTH_MISSION;
        Update();
        FrameSubscribe(m_frameId, UI_MSG_MISSION_PROGRESS_CHANGED);
        if (m_smooth)
            FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    }

    void OnTick(void* record) override {
        const FrameMsgTick* tick = (const FrameMsgTick*)record;
        if (!tick || !m_smooth)
            return;
        // The step uses the target stored by the last Update. The Update after it shows the new
        // position and reads the entry again, so a value that changed in between is followed from
        // the next tick.
        GmMissionProgressDamp(&m_displayed, &m_velocity, m_target, tick->smoothedElapsed);
        Update();
    }

    void OnCalcSize(void* record) override {
        // The meter takes the whole length offered but asks for at least 150: an offer of 100
        // gives 150, one of 400 gives 400. The thickness stays 16, and the two swap axes with the
        // orientation.
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        *calc->answer = m_orientation == 0 ? FrameVec2{std::max(calc->maxDims.x, kMeterLength), kMeterThickness}
                                           : FrameVec2{kMeterThickness, std::max(calc->maxDims.y, kMeterLength)};
    }

private:
    // NaN is tested first because std::clamp would return it unchanged: its comparisons with both
    // bounds are false.
    static float Fraction(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

    void SetOrientation(uint32_t orientation) {
        ASSERTMSG(orientation < MISSION_PROGRESS_ORIENTATIONS, "orientation < MISSION_PROGRESS_ORIENTATIONS");
        // The container sends the orientation on every layout pass. Returning when it is unchanged
        // keeps a pass from requesting another resize, which would lead to a further pass.
        if (orientation >= MISSION_PROGRESS_ORIENTATIONS || orientation == m_orientation)
            return;
        m_orientation = orientation;
        FrameRequestResize(m_frameId);
    }

    void Update() {
        MissionCliProgress data = {};
        if (!ReadEntry(m_id, &data))
            return;
        const uint32_t fill = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_FILL);
        if (!fill)
            return;
        if (m_smooth) {
            // The target must be finite before it reaches the damping. A NaN would enter both
            // m_displayed and m_velocity, and since each step is computed from the one before, no
            // later good value could bring them back.
            m_target = Fraction(data.fill);
            CtlSendMsg72Value(fill, GmMissionProgressScale(m_displayed));
        } else {
            CtlSendMsg72Value(fill, GmMissionProgressScale(data.fill));
            // The rate is multiplied by the same scale as the fraction, so the fill gets both in
            // one unit. An infinite or NaN rate is sent as 0, which leaves the fill at the value
            // just set.
            float perSecond = std::isfinite(data.rate) ? data.rate * GM_PROGRESS_SCALE : 0.0f;
            FrameSendMessage(fill, 73, &perSecond, nullptr);
        }
        CtlSendMsg82Value(fill, (uint32_t)data.kind);
        uint32_t fillColor = data.valueA, borderColor = data.valueB;
        FrameSendMessage(fill, 81, &fillColor, nullptr);
        FrameSendMessage(fill, 80, &borderColor, nullptr);
    }

    uint32_t m_id = MISSION_PROGRESS_BARS;
    uint32_t m_orientation = 0;
    bool m_smooth = false;
    // Used in smooth mode only: the fraction now shown, the fraction being followed, and the speed
    // between them. The shown value starts at 0, so a new meter runs up to its entry's value.
    float m_displayed = 0, m_target = 0, m_velocity = 0;
};

// ---- a bar: the caption over the meter ------------------------------------------------------
class CGmProgressBar final : public CUiFrame {
    friend bool ProgressClassMessage<CGmProgressBar>(const FrameMsgHdr*, void*, void*, int32_t*);

public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        return ProgressClassMessage<CGmProgressBar>(hdr, msg, result, answer);
    }
    void Refresh() { SetText(); }

    void OnCreate(void* record) override {
        m_id = CreateId(record);
        const void* create = record ? *(void* const*)record : nullptr;
        // The meter gets the bar's own create argument so that it finds its id in OnCreate. The
        // argument is the sender's message, which is why it is read during creation and only the
        // id is kept.
        FrameCreate(m_frameId, kMeterStyles, GM_PROGRESS_CHILD_METER, GmMissionProgressMeterProc,
                    const_cast<void*>(create), nullptr);
        const uint32_t caption = FrameCreate(m_frameId, kCaptionStyles, GM_PROGRESS_CHILD_CAPTION,
                                             GmMissionProgressCaptionProc, nullptr, nullptr);
        FrameSetMouseFlags(caption, 0, 0xFFFFFFFF);
        // This is the placement for the right half of the screen. It matches the initial false of
        // m_left, so OnPlaced need not set it again for a bar that first appears in the upper
        // right.
        FrameSetTooltipPlacement(m_frameId, TIP_ANCHOR_RIGHT, TIP_ANCHOR_LEFT, FrameVec2{0, 0});
        SetText();
        FrameSubscribe(m_frameId, UI_MSG_MISSION_PROGRESS_CHANGED);
    }

    void OnPaint(void* record) override {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
        if (!paint || !(paint->layers & 1))
            return;
        char16_t path[8];
        FileIdToPath(path, kBackgroundArt);
        const FrameRect& r = paint->frameRect;
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        FrameSetContentArtSlicedThirds(m_frameId, rect, path, ImgDims{32, 32}, kArtOp, 0, kBackgroundLayer, nullptr);
    }

    void OnPlaced(void*) override {
        bool lowY = false, left = false;
        Quadrant(m_frameId, &lowY, &left);
        // Only a change of corner goes further. The invalidation below leads to a new placement,
        // and without this test the two could keep calling for each other.
        if (lowY == m_lowY && left == m_left)
            return;
        m_lowY = lowY;
        m_left = left;
        FrameSetTooltipPlacement(m_frameId, left ? TIP_ANCHOR_LEFT : TIP_ANCHOR_RIGHT,
                                 left ? TIP_ANCHOR_RIGHT : TIP_ANCHOR_LEFT, FrameVec2{0, 0});
        FrameInvalidateLayout(m_frameId);
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        // Both children are placed from this one rectangle, so the order counts: the caption takes
        // its height off the top and the meter fills what is left. In vertical orientation the
        // caption is hidden and skipped, and the meter gets the whole bar.
        FrameRect margins = {0, 0, size->width, size->height};
        const uint32_t caption = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_CAPTION);
        if (m_orientation == 0 && caption)
            FrameSetMargins(caption, FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &margins,
                            nullptr);
        if (const uint32_t meter = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_METER))
            FrameSetMargins(meter, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, nullptr);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        const uint32_t meter = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_METER);
        const FrameVec2 meterSize = meter ? FrameCalcFitDims(meter, calc->maxDims) : FrameVec2{0, 0};
        // A horizontal bar takes the full width offered and the heights of both children: a
        // caption 14 high over a meter 16 high asks for 30. A vertical bar asks for the meter's
        // width and the full height, with no room for the caption.
        if (m_orientation == 0) {
            const uint32_t caption = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_CAPTION);
            const FrameVec2 captionSize = caption ? FrameCalcFitDims(caption, calc->maxDims) : FrameVec2{0, 0};
            *calc->answer = FrameVec2{calc->maxDims.x, captionSize.y + meterSize.y};
        } else {
            *calc->answer = FrameVec2{meterSize.x, calc->maxDims.y};
        }
    }

private:
    void SetOrientation(uint32_t orientation) {
        ASSERTMSG(orientation < MISSION_PROGRESS_ORIENTATIONS, "orientation < MISSION_PROGRESS_ORIENTATIONS");
        if (orientation >= MISSION_PROGRESS_ORIENTATIONS || orientation == m_orientation)
            return;
        m_orientation = orientation;
        // The meter keeps an orientation of its own and must be told before the resize, since the
        // bar's size is computed from the meter's answer.
        if (const uint32_t meter = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_METER))
            FrameSendMessage(meter, GM_PROGRESS_MSG_ORIENTATION, (void*)(uintptr_t)orientation, nullptr);
        if (const uint32_t caption = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_CAPTION))
            FrameShow(caption, orientation == 0);
        FrameInvalidateLayout(m_frameId);
        FrameRequestResize(m_frameId);
    }

    // GmMissionProgressBarSetText: the caption and the tooltip from the entry.
    void SetText() {
        MissionCliProgress data = {};
        if (!ReadEntry(m_id, &data))
            return;
        // A missing caption does not end the method: the text shown stays, and the tooltip below
        // is still set from the same entry.
        if (!data.text1 || !data.text1[0]) {
            LogMsg(LOG_ERROR, u"GmMissionProgress: progress %u has no caption (progressData.codedContentText)", m_id);
        } else if (const uint32_t caption = FrameGetChild(m_frameId, GM_PROGRESS_CHILD_CAPTION)) {
            CtlTextSetCodedText(caption, data.text1);
        }
        // The size is given in bytes and includes the terminator: a text of three units gives (3 +
        // 1) * 2 = 8.
        if (data.text2 && data.text2[0])
            FrameSetTooltip(m_frameId, 0, UiTipProc, (void*)data.text2,
                            (uint32_t)((StrLen(data.text2) + 1) * sizeof(char16_t)));
    }

    uint32_t m_id = MISSION_PROGRESS_BARS;
    uint32_t m_orientation = 0;
    bool m_lowY = false, m_left = false;
};

// ---- the container ----------------------------------------------------------------------------
class CGmProgressContainer final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId != UI_MSG_MISSION_PROGRESS_ADDED && hdr->msgId != UI_MSG_MISSION_PROGRESS_REMOVED)
            return false;
        if (hdr->param && *hdr->param)
            static_cast<CGmProgressContainer*>((CUiFrame*)*hdr->param)->OnEntry(hdr->msgId, msg);
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void*) override {
        FrameSubscribe(m_frameId, UI_MSG_MISSION_PROGRESS_ADDED);
        FrameSubscribe(m_frameId, UI_MSG_MISSION_PROGRESS_REMOVED);
    }

    void OnPlaced(void*) override {
        bool lowY = false, left = false;
        Quadrant(m_frameId, &lowY, &left);
        // The corner decides from which end Layout stacks, so a move across the middle of the
        // screen needs a new layout even when the container's size is the same.
        if (lowY == m_lowY && left == m_left)
            return;
        m_lowY = lowY;
        m_left = left;
        FrameInvalidateLayout(m_frameId);
    }

    void OnSize(void* record) override {
        if (const FrameMsgSize* size = (const FrameMsgSize*)record)
            Layout(size->width, size->height);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (calc && calc->answer)
            *calc->answer = calc->maxDims;
    }

private:
    void OnEntry(uint32_t msgId, const void* msg) {
        const uint32_t id = IdOf(msg);
        // The id becomes the child code of the bar, so it is checked before any lookup. This also
        // catches the value IdOf gives for a null message.
        if (id >= MISSION_PROGRESS_BARS) {
            LogMsg(LOG_ERROR, u"GmMissionProgress: progress id %u is out of range", id);
            return;
        }
        uint32_t bar = FrameGetChild(m_frameId, (int32_t)id);
        if (msgId == UI_MSG_MISSION_PROGRESS_ADDED) {
            // A bar that is still fading out is found here under its id and reused, so two
            // children never get the same code. Only a new bar is set to opacity 0, as a reused
            // one must not jump to invisible.
            if (!bar) {
                bar = FrameCreate(m_frameId, kBarStyles, (int32_t)id, GmMissionProgressBarProc,
                                  const_cast<void*>(msg), nullptr);
                FrameSetOpacity(bar, 0);
            }
            FrameFadeOpacity(bar, 0, 1, kFadeIn, 0);
            FrameInvalidateLayout(m_frameId);
        } else if (bar) {
            // The fade itself destroys the bar at its end, so the frame stays a child for up to
            // 0.4 seconds after the removal. A removal for an id without a bar does nothing.
            FrameFadeOpacity(bar, 1, 0, kFadeOut, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        }
    }

    // GmMissionProgressLayout: the bars from the corner outwards.
    void Layout(float W, float H) {
        const bool wide = H < W;
        bool first = true;
        float next = 0;
        for (uint32_t bar = FrameGetRelative(m_frameId, FRAME_REL_FIRST, 0); bar;
             bar = FrameGetRelative(m_frameId, FRAME_REL_NEXT, bar)) {
            if (FrameIsDestroying(bar))
                continue;
            // The orientation must arrive before the bar is measured, because the bar's answer to
            // the size question depends on it.
            FrameSendMessage(bar, GM_PROGRESS_MSG_ORIENTATION, (void*)(uintptr_t)(wide ? 0 : 1), nullptr);
            const FrameVec2 size = FrameCalcFitDims(bar, FrameVec2{W, H});
            float x, y;
            // Wide: with bars 30 high in a container 200 high, a low container puts them at y 0,
            // 33, 66. A high one starts at 200 - 30 = 170 and goes on at 167 - 30 = 137. Here next
            // is the free edge: the lower edge of the coming bar going up, its upper edge going
            // down.
            if (wide) {
                x = m_left ? 0 : W - size.x;
                if (m_lowY)
                    y = first ? 0 : next;
                else
                    y = (first ? H : next) - size.y;
                next = m_lowY ? y + size.y + kGapWide : y - kGapWide;
            } else {
                // Tall: the same stacking turned to x. Bars 16 wide stand at 0, 18, 36 in the left
                // half; in the right half of a container 100 wide they stand at 84, 66, 48.
                y = m_lowY ? 0 : H - size.y;
                if (m_left)
                    x = first ? 0 : next;
                else
                    x = (first ? W : next) - size.x;
                next = m_left ? x + size.x + kGapTall : x - kGapTall;
            }
            FrameMove(bar, FrameVec2{x, y}, size);
            first = false;
        }
    }

    // The corner found by the last OnPlaced. The initial false values mean upper right, which
    // Layout uses until a placement says otherwise.
    bool m_lowY = false, m_left = false;
};

} // namespace

uint32_t GmMissionProgressScale(float fraction) {
    // The result lies between 0 and GM_PROGRESS_SCALE for whatever is passed in. This covers the
    // damped value too, should a step carry it past either end.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return MathRoundToUnsigned(f * GM_PROGRESS_SCALE);
}

void GmMissionProgressDamp(float* x, float* v, float t, float dt) {
    // A critically damped spring: x moves towards t without swinging, and v carries the speed from
    // step to step. Both are changed in place, so the caller must keep the pair together.
    const float omega = 2.0f / kSmoothTime;
    const float w = omega * dt;
    // k stands for exp(-w), taken from the first terms of its series, so it stays within 0 and 1
    // for any step that is not negative, and a long frame cannot throw x off. With x = 0, v = 0, t
    // = 1 and dt = 0.25, w is 1, k is 0.375, g is -1, x becomes 0.25 and v becomes 1.5. A dt of 0
    // changes nothing.
    const float k = 1.0f / (1.0f + w + 0.5f * w * w + w * w * w / 6.0f);
    const float d = *x - t;
    const float g = dt * (*v + omega * d);
    *x = t + k * (d + g);
    *v = k * (*v - omega * g);
}

int32_t GmMissionProgressProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmProgressContainer>(hdr, msg, result);
}

int32_t GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmProgressBar>(hdr, msg, result);
}

int32_t GmMissionProgressMeterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmProgressMeter>(hdr, msg, result);
}

int32_t GmMissionProgressCaptionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The caption is a text control with a border of its own: naming CtlTextProc as the base class
    // leaves the drawing and the text messages to it, and only the border question is answered
    // here.
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{5, 5, 5, 2}; // left, bottom, right, top
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
