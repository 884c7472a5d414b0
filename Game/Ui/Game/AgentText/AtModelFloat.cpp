// AtModelFloat: the motion of the floaters drawn as models. A floater is sized once at
// its start, by the user's floater scale, the interface scale and how far the camera
// is from its agent, steps aside from the floaters already there, and then follows
// three key curves (scale, opacity, rise) until the longest of them ends.
//
// Guarantees: a floater ends on time whatever its agent does (an agent gone or off
// screen only keeps it hidden); it ends earlier only when its opacity or scale reaches
// 0; its placement size is fixed at the start and never follows the animated scale, so
// neighbours placed beside it stay clear of it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>

namespace {

constexpr uint32_t AT_PREF_FLOATER_SCALE = 7; // percent, 0 to 100
constexpr float AT_START_SCALE = 0.0025f;      // all but invisible until the first tick
constexpr float AT_SCALE_FLOOR = 0.5f;
constexpr float AT_DISTANCE_SQ_UNIT = 3000000.0f; // the squared distance that takes 0.3 off
constexpr float AT_FLOAT_MODEL_GAP = 10.0f;
constexpr uint32_t AT_MODEL_LAYER = 8;

// The three motions' keys.
const AtModelFloatKey kGainScale[] = {{0, 0.757401f}};
const AtModelFloatKey kGainOpacity[] = {{0, 0.001f},          {0.200865f, 0.37137f}, {0.424039f, 1.0f},
                                        {0.837391f, 1.0f},    {1.080876f, 0.37137f}, {1.25f, 0.0f}};
const AtModelFloatKey kGainRise[] = {{0, 42.102146f}, {1.25f, 150.0f}};
const AtModelFloatKey kLossScale[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
const AtModelFloatKey kLossOpacity[] = {{0, 1.0f}, {1.12f, 1.0f}, {1.25f, 0.0f}};
const AtModelFloatKey kLossRise[] = {{0, 42.102146f}, {1.25f, 150.0f}};
const AtModelFloatKey kTextScale[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
const AtModelFloatKey kTextOpacity[] = {{0, 1.0f}, {1.12f, 1.0f}, {1.25f, 0.0f}};
const AtModelFloatKey kTextRise[] = {{0, 22.102146f}};

template <size_t N>
constexpr AtModelFloatCurve Curve(const AtModelFloatKey (&keys)[N], bool cubic) {
    return AtModelFloatCurve{keys, cubic ? 1u : 0u, (uint32_t)N};
}

AtModelFloatSpline s_splines[FLOATER_SPLINES];
bool s_splinesFilled;

float LastTime(const AtModelFloatCurve& curve) {
    return curve.keyCount ? curve.keys[curve.keyCount - 1].time : 0.0f;
}

void FillSplines() {
    s_splines[AT_SPLINE_GAIN] = {0, Curve(kGainScale, true), Curve(kGainOpacity, true), Curve(kGainRise, false)};
    s_splines[AT_SPLINE_LOSS] = {0, Curve(kLossScale, true), Curve(kLossOpacity, true), Curve(kLossRise, true)};
    s_splines[AT_SPLINE_TEXT] = {0, Curve(kTextScale, false), Curve(kTextOpacity, false), Curve(kTextRise, false)};
    for (AtModelFloatSpline& spline : s_splines)
        spline.duration = std::max({LastTime(spline.scale), LastTime(spline.opacity), LastTime(spline.rise)});
}

float Eval(const AtModelFloatCurve& curve, float time) {
    return AtModelFloatEvalCurve(curve.keys, curve.keyCount, time, curve.cubic);
}

// ---- what the floaters read -------------------------------------------------------------------
float DefaultInterfaceScale() {
    return FrameGetTextScaleFactor();
}
uint32_t DefaultFloaterScale() {
    return PrefGetValue(AT_PREF_FLOATER_SCALE);
}
void DefaultEye(float out[3]) {
    float target[3] = {}, fov = 0;
    GmCamGetView(out, target, &fov);
}
uint8_t DefaultAllegiance(uint32_t agent) {
    return AvCharGetAllegiance(agent);
}

const AtModelSources s_defaultSources = {DefaultInterfaceScale, DefaultFloaterScale, DefaultEye, DefaultAllegiance,
                                         true};
AtModelSources s_sources = s_defaultSources;

AtModelFloat* Controller(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<AtModelFloat*>((AtFloat*)*hdr->param) : nullptr;
}

} // namespace

AtModelSources* AtModelGetSources() {
    return &s_sources;
}

void AtModelResetSources() {
    s_sources = s_defaultSources;
}

// ---- curves -------------------------------------------------------------------------------------
void AtModelFloatInitialize() {
    AtFloatInitialize();
    if (!s_splinesFilled) {
        FillSplines();
        s_splinesFilled = true;
    }
}

const AtModelFloatSpline* AtModelFloatGetSpline(uint32_t spline) {
    return s_splinesFilled && spline < FLOATER_SPLINES ? &s_splines[spline] : nullptr;
}

float AtModelFloatEvalCurve(const AtModelFloatKey* keys, uint32_t n, float t, uint32_t cubic) {
    if (!n)
        return 0;
    // The first key whose time is not below t.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (keys[mid].time < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == n || n == 1)
        return keys[n - 1].value;
    const uint32_t i = lo ? lo - 1 : 0;
    if (t < keys[i].time)
        return keys[i].value;
    const float span = keys[i + 1].time - keys[i].time;
    const float u = span != 0 ? (t - keys[i].time) / span : 0.0f;
    if (!cubic)
        return keys[i].value + u * (keys[i + 1].value - keys[i].value);
    const float p0 = keys[i ? i - 1 : 0].value;
    const float p1 = keys[i].value;
    const float p2 = keys[i + 1].value;
    const float p3 = i + 2 >= n ? keys[i + 1].value : keys[i + 2].value;
    return p1 + u * (0.5f * (p2 - p0) +
                     u * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + u * 0.5f * (3.0f * p1 - p0 - 3.0f * p2 + p3)));
}

// ---- the floater --------------------------------------------------------------------------------
AtModelFloat::AtModelFloat(uint32_t frameId) : AtFloat(frameId) {}

AtModelFloat::~AtModelFloat() {
    HandleCloseSafe(m_model);
    m_model = nullptr;
}

float AtModelFloat::BaseScale() const {
    const float interfaceScale = s_sources.interfaceScale();
    float base = interfaceScale > 0 ? std::min(1.0f / interfaceScale, 1.0f) : 1.0f;
    base *= (float)s_sources.floaterScale() / 100.0f * 0.8f + 0.7f;
    if (m_agent && AtGetSources()->agentValid(m_agent)) {
        float eye[3] = {}, at[3] = {};
        s_sources.eye(eye);
        AtGetSources()->agentPosition(m_agent, at);
        const float dx = eye[0] - at[0], dy = eye[1] - at[1], dz = eye[2] - at[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        base *= 1.1f - d2 / AT_DISTANCE_SQ_UNIT * 0.3f;
    }
    return std::max(base, AT_SCALE_FLOOR);
}

// The model's own transform: its scale, and its horizontal extent centred on the
// frame. The frame system draws a frame's content clipped to the frame's rectangle,
// which is centred on the anchor; a model about the frame's corner would lose its left
// part (a number's sign) to the clip.
void AtModelFloat::SetModelScale(float scale) {
    if (!m_model)
        return;
    const float at[3] = {m_width * m_baseScale / 2 - m_modelCentre * scale, 0, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
    FrameSetContentModelTransform(m_frameId, m_model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void AtModelFloat::Start() {
    m_baseScale = BaseScale();
    SetModelScale(AT_START_SCALE);
    m_flags |= AT_FLAG_BODY;
    Update();
    ApplyPosition();
    // Out of the way of the floaters already there. A lone earlier floater that was never
    // placed (its agent off screen since its birth) has no rectangle to step around: this
    // one goes beside where it would be.
    const AtFloat* first = s_sources.stepAside ? AtFloatHead() : nullptr;
    if (first && AtFloatNext(first)) {
        AvoidFloats(AT_FLOAT_MODEL_GAP);
    } else if (first) {
        const AtRect& r = first->m_rect;
        if (r.left == 0 && r.bottom == 0 && r.right == 0 && r.top == 0)
            Shift(false, m_width * m_baseScale + AT_FLOAT_MODEL_GAP);
        else
            AvoidFloats(AT_FLOAT_MODEL_GAP);
    }
    m_startOffset = m_offset;
    Hide();
    FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
    LinkFloat();
    m_started = true;
    FrameEnable(m_frameId, 0);
}

void AtModelFloat::Update() {
    if (UpdateAnchor())
        SetRect(m_width * m_baseScale, m_height * m_baseScale);
}

void AtModelFloat::Tick(float seconds) {
    if (!m_model)
        return;
    m_time += seconds;
    ASSERT(m_spline < FLOATER_SPLINES);
    const AtModelFloatSpline* spline = AtModelFloatGetSpline(m_spline);
    if (!spline || m_time > spline->duration) {
        FrameDestroy(m_frameId);
        return;
    }
    m_scale = std::max(Eval(spline->scale, m_time) * m_baseScale, 0.0f);
    m_opacity = std::clamp(Eval(spline->opacity, m_time), 0.0f, 1.0f);
    m_offset.y = m_startOffset.y + Eval(spline->rise, m_time) * m_baseScale;
    if (m_opacity == 0 || m_scale == 0) {
        FrameDestroy(m_frameId);
        return;
    }
    FrameSetOpacity(m_frameId, m_opacity);
    SetModelScale(m_scale);
    Update();
    ApplyPosition();
}

FrameVec2 AtModelFloat::CalcSize(FrameVec2) {
    return FrameVec2{m_width * m_baseScale, m_height * m_baseScale};
}

void AtModelFloat::Paint(const FrameMsgPaint* paint) {
    if (m_model && paint && (paint->layers & (1u << AT_MODEL_LAYER)))
        FrameSetContentModels(m_frameId, 1, &m_model, AT_MODEL_LAYER);
}

int32_t AtModelFloatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT)
        if (AtModelFloat* item = Controller(hdr))
            item->Paint((const FrameMsgPaint*)msg);
    // The size query and the tick reach this class's own through the line's procedure.
    return AtFloatProc(hdr, msg, result);
}
