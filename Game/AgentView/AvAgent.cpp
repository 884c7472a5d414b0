// AvAgent: the base of every agent view. A view follows its agent's predicted position:
// it turns smoothly toward the agent's facing, keeps its model on the ground, fades it
// by the distance from the eye, owns the selection ring while highlighted or targeted,
// tells the user interface when the floating label must appear, change or vanish, and
// answers the cylinder ray test that picking starts from.
//
// A standing view on the ground plane costs no map query: the altitude is cached by
// point and plane, and the model is placed again only when the view moved or turned.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"

#include <cmath>
#include <limits>

namespace {

// Below this difference UpdateFacing copies the agent's facing outright instead of turning toward
// it.
constexpr float kOneDegree = 0.017453292f;
// A difference of pi gives 20 radians per second, and the speed falls in proportion as the view
// closes in.
constexpr float kTurnRate = 6.3661976f; // 20 / pi per second per radian of difference
// Takes over below 5 / 6.3661976 = 0.785 radians (45 degrees), so the end of a turn does not slow
// down more and more as the difference shrinks.
constexpr float kMinTurnRate = 5.0f;

// A highlighted view that is also targeted counts as highlighted. OnFlagsChanged compares the
// results for the old and new flags to see whether the label needs a new message.
int32_t LabelKind(uint32_t flags) {
    if (flags & AV_FLAG_HIGHLIGHTED)
        return -4;
    if (flags & AV_FLAG_TARGETED)
        return -5;
    return -6;
}

// The message data is the address of this function's own parameter, so it is valid for the
// duration of the broadcast.
void BroadcastValue(uint32_t msgId, uint32_t value) {
    FrameBroadcastMessage(msgId, &value, nullptr);
}

} // namespace

namespace IAgentView {

CAgentView::CAgentView(AgentId agent, uint32_t type) : m_agent(agent), m_type(type) {
    // No real point equals infinity, so the first QueryAltitude misses the cache and asks the map.
    m_altitudeCache = MapPoint{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                               0xFFFFFFFFu, 0};
    if (!agent)
        return;
    // Written straight into the flags, without OnFlagsChanged: a view made while selection is off
    // starts with its label suppressed and has nothing to announce.
    if (!ManagerSelectIsEnabled())
        m_flags |= AV_FLAG_SELECT_DISABLED;
    // Views are made for agents the world holds; one made early starts at the origin
    // and picks up its agent's place on the first update that finds it.
    MapPoint point = {0.0f, 0.0f, 0, 0};
    float velocity[2] = {0.0f, 0.0f};
    float facing[2] = {1.0f, 0.0f};
    if (AgentExists(agent)) {
        AgentGetPosition(&point, agent);
        AgentGetVelocity(velocity, agent);
        AgentGetFacing(facing, agent);
    }
    // A zero facing would give m_forward no length, and UpdateBasis divides by that length
    // squared.
    if (facing[0] == 0.0f && facing[1] == 0.0f)
        facing[0] = 1.0f;
    m_plane = point.plane;
    // The height stays 0 until SetModel or the first moving Update queries the ground.
    m_position = MathVec3{point.x, point.y, 0.0f};
    m_velocity = MathVec3{velocity[0], velocity[1], 0.0f};
    m_facing = MathVec2{facing[0], facing[1]};
    m_facingAngle = std::atan2(facing[1], facing[0]);
    m_forward = MathVec3{facing[0], facing[1], 0.0f};
}

// The view owns its ring and its model reference and gives both back here. The flags still tell
// whether a label is up, and in that case the interface is told to remove it, as no later flag
// change will do so.
CAgentView::~CAgentView() {
    CloseRing();
    if (m_model)
        HandleClose(m_model);
    m_model = nullptr;
    if (IsLabelShown())
        BroadcastValue(AV_MSG_LABEL_REMOVED, m_agent);
    m_selectLink.Unlink();
    m_listLink.Unlink();
}

uint32_t CAgentView::GetRingStyle(uint32_t, AvRingRecord* ring) {
    *ring = AvRingRecord{0, 2};
    return 0;
}

// The highlight array is optional: OnFlagsChanged passes null for a view that is not highlighted.
void CAgentView::GetLabelInfo(uint32_t label[5], uint32_t* highlight) {
    for (unsigned i = 0; i < 5; ++i)
        label[i] = 0;
    for (unsigned i = 0; highlight && i < 5; ++i)
        highlight[i] = 0;
}

void CAgentView::Flush() {}

void CAgentView::OnTrigger(void*) {}

// The result is the bits shared with the view's type, so nonzero means the mask admits the view;
// the priority pointer may be null.
uint32_t CAgentView::MatchesMask(uint32_t mask, float* priority) {
    if (priority)
        *priority = 0.0f;
    return mask & m_type;
}

bool CAgentView::RayTest(const MathVec3& origin, const MathVec3& direction, float* distance) {
    // A view faded out completely cannot be hit, which includes those beyond AV_FADE_END.
    if (!m_alpha)
        return false;
    // Up is negative z, so the cylinder runs from the ground at m_position.z to the top at
    // m_position.z - Height().
    return AvUtilRayCylinder(m_position.x, m_position.y, Radius(), m_position.z - Height(), m_position.z, origin,
                             direction, distance);
}

// Facing comes first because the basis built further down uses it. The position, ground height and
// normal follow, then the model, and last the near flag and the ring, which read the new position.
void CAgentView::Update(float seconds) {
    const bool turned = UpdateFacing(seconds);
    bool moved = false;
    // A view that turns on the spot makes no altitude query, so it tilts by the normal of the last
    // one.
    MathVec3 normal = m_groundNormal;
    if (AgentExists(m_agent)) {
        MapPoint point;
        AgentGetPosition(&point, m_agent);
        if (point.x != m_position.x || point.y != m_position.y) {
            float velocity[2];
            AgentGetVelocity(velocity, m_agent);
            // Averaging with the previous value smooths jumps: going from 0 to a steady 100, the
            // view reports 50, 75, 87.5 and so on.
            m_velocity.x = (m_velocity.x + velocity[0]) * 0.5f;
            m_velocity.y = (m_velocity.y + velocity[1]) * 0.5f;
            moved = true;
        } else if (m_velocity.x != 0.0f || m_velocity.y != 0.0f || m_velocity.z != 0.0f) {
            // The first frame without movement clears the velocity and still counts as moved, so
            // the model is placed once more at rest. A z part left by GetVelocity leads here too.
            m_velocity = MathVec3{0.0f, 0.0f, 0.0f};
            moved = true;
        } else if (point.plane != 0) {
            // Off the ground plane the view counts as moved every frame. QueryAltitude still
            // answers from its cache unless the last map query failed, which is then tried again.
            moved = true;
        }
        if (moved) {
            m_plane = point.plane;
            m_position.x = point.x;
            m_position.y = point.y;
            m_position.z = QueryAltitude(point, &normal);
        }
    }
    if ((moved || turned) && m_model) {
        UpdateBasis(normal);
        PlaceModel();
    }
    const float dx = m_position.x - ManagerGetReferencePoint().x;
    const float dy = m_position.y - ManagerGetReferencePoint().y;
    const float dz = m_position.z - ManagerGetReferencePoint().z;
    const bool isNear = dx * dx + dy * dy + dz * dz < AV_NEAR_DISTANCE_SQ;
    // SetFlags leads to OnFlagsChanged, so crossing this distance can make a compact label appear
    // or vanish.
    if (isNear != ((m_flags & AV_FLAG_NEAR) != 0))
        SetFlags(AV_FLAG_NEAR, isNear);
    if (m_ring) {
        const float facing[2] = {m_facing.x, m_facing.y};
        MapOverlaySetPosition(m_ring, MapPoint{m_position.x, m_position.y, m_plane, 0}, facing);
    }
}

// Returns whether the facing changed in this call, which tells Update to rebuild the basis. An
// agent that does not exist is taken to face along positive x.
bool CAgentView::UpdateFacing(float seconds) {
    float d[2] = {1.0f, 0.0f};
    if (AgentExists(m_agent))
        AgentGetFacing(d, m_agent);
    if (d[0] == 0.0f && d[1] == 0.0f)
        d[0] = 1.0f;
    // The exact comparison can succeed because the snap below stores the agent's own values; a
    // facing rebuilt from cosine and sine might differ in the last bits and keep the view turning.
    if (d[0] == m_facing.x && d[1] == m_facing.y) {
        m_flags &= ~(AV_FLAG_TURNING_POSITIVE | AV_FLAG_TURNING_NEGATIVE);
        return false;
    }
    const float target = std::atan2(d[1], d[0]);
    float diff = target - m_facingAngle;
    // Without the wrap, a turn from 3.0 to -3.0 radians would have a difference of -6.0 and go the
    // long way round instead of about 0.28 forward.
    AvUtilWrapAngle(&diff);
    if (-kOneDegree < diff && diff < kOneDegree) {
        m_facing = MathVec2{d[0], d[1]};
        m_facingAngle = target;
    } else {
        // With a difference of 1.0 and a frame of 0.05 seconds the step is 0.318. With 0.2 the
        // speed of 1.27 is raised to 5, and the step of 0.25 is cut to 0.2 so the view does not
        // overshoot.
        float rate = diff * kTurnRate;
        float step;
        if (diff > 0.0f) {
            rate = rate > kMinTurnRate ? rate : kMinTurnRate;
            step = seconds * rate < diff ? seconds * rate : diff;
        } else {
            // The same limits mirrored for negative differences: the lower value is the faster
            // turn, and the higher one is the shorter step.
            rate = rate < -kMinTurnRate ? rate : -kMinTurnRate;
            step = seconds * rate > diff ? seconds * rate : diff;
        }
        m_facingAngle += step;
        AvUtilWrapAngle(&m_facingAngle);
        m_facing = MathVec2{std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    m_flags |= diff > 0.0f ? AV_FLAG_TURNING_POSITIVE : AV_FLAG_TURNING_NEGATIVE;
    return true;
}

// Asks the map when the point differs from the cached one or, off the ground plane, when the last
// query failed. A failure leaves cache, altitude and normal untouched, so the view keeps its last
// known height.
float CAgentView::QueryAltitude(const MapPoint& point, MathVec3* normal) {
    const bool samePoint = point.x == m_altitudeCache.x && point.y == m_altitudeCache.y &&
                           point.plane == m_altitudeCache.plane;
    if (!samePoint || (point.plane != 0 && (m_flags & AV_FLAG_ALTITUDE_FAILED))) {
        float altitude = 0.0f;
        float found[3] = {0.0f, 0.0f, -1.0f};
        if (MapQueryAltitude(point, Radius() * 0.25f, &altitude, found)) {
            m_altitudeCache = point;
            m_flags &= ~AV_FLAG_ALTITUDE_FAILED;
            m_groundNormal = MathVec3{found[0], found[1], found[2]};
            // With up being negative z, this holds the view one unit above the ground: a map
            // altitude of -200 is kept as -201.
            m_altitude = altitude - 1.0f;
        } else {
            m_flags |= AV_FLAG_ALTITUDE_FAILED;
        }
    }
    if (normal)
        *normal = m_groundNormal;
    return m_altitude;
}

// Builds m_forward and m_up from the facing. A skeleton with header bit 0x8 pitches along its
// facing, a ground-aligned view takes the whole normal and so also rolls, and the rest stay
// upright.
void CAgentView::UpdateBasis(const MathVec3& normal) {
    m_forward = MathVec3{m_facing.x, m_facing.y, 0.0f};
    m_up = MathVec3{0.0f, 0.0f, -1.0f};
    const uint32_t header = m_model ? ModelGetSkeletonFileFlags(m_model) : 0;
    if ((header & 0x8) && !(m_flags & AV_FLAG_GROUND_ALIGNED)) {
        // Pitch with the ground along the facing, keeping the up vector's horizontal
        // part in the facing's plane.
        const float lengthSq = m_forward.x * m_forward.x + m_forward.y * m_forward.y;
        // Projects the normal onto the facing. Facing (1, 0) with normal (0.6, 0, -0.8) gives k =
        // 0.6, up (0.6, 0, -0.8) and forward (0.8, 0, 0.6), which points downhill. A slope purely
        // across the facing gives k = 0 and no tilt.
        const float k = (m_forward.x * normal.x + m_forward.y * normal.y + m_forward.z * normal.z) / lengthSq;
        m_up.x = k * m_forward.x;
        m_up.y = k * m_forward.y;
        float rest = 1.0f - m_up.x * m_up.x - m_up.y * m_up.y;
        // Rounding can push the remainder slightly below 0, which has no square root.
        rest = rest > 0.0f ? rest : 0.0f;
        MathFastSqrt(&rest);
        m_up.z = -rest;
    } else if (m_flags & AV_FLAG_GROUND_ALIGNED) {
        m_up = normal;
    } else {
        return;
    }
    // This vector is perpendicular to m_up whatever the tilt, since its dot product with m_up
    // cancels out; for an upright m_up it is the flat facing again.
    const MathVec3 forward = {-m_forward.x * m_up.z, -m_forward.y * m_up.z,
                              m_forward.x * m_up.x + m_forward.y * m_up.y};
    MathVec3NormalizeTo(&m_forward, forward);
}

void CAgentView::PlaceModel() {
    if (!m_model)
        return;
    MathVec3 right;
    MathVec3Cross(&right, m_forward, m_up);
    MathFastNormalize(&right);
    // The model layer takes the y parts and the z parts of the right, forward and up axes, not the
    // axes themselves.
    ModelSetPosition(m_model, m_position, MathVec3{right.y, m_forward.y, m_up.y},
                     MathVec3{right.z, m_forward.z, m_up.z});
}

// Works out the alpha from the view's limit and the eye distance, and calls the model only when
// the value changes.
void CAgentView::UpdateFade() {
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    const float d = AvGetEyeDistance(position);
    if (d > AV_FADE_END) {
        if (m_alpha) {
            m_alpha = 0;
            if (m_model)
                ModelSetAlpha(m_model, 0);
        }
        return;
    }
    uint32_t target = m_maxAlpha;
    // This mode overrides the view's own limit, except for views that keep their alpha; the
    // distance fade below still applies.
    if (ManagerTestModeFlags(AV_MODE_ALL_OPAQUE) && !(m_flags & AV_FLAG_KEEP_ALPHA))
        target = 255;
    if (d > AV_FADE_START) {
        // Halfway between the two distances a limit of 200 drops by 100 and leaves 100. The check
        // on the next line keeps the unsigned subtraction from wrapping.
        const uint32_t drop = MathRoundToUnsigned((d - AV_FADE_START) * (float)target / (AV_FADE_END - AV_FADE_START));
        target = drop < target ? target - drop : 0;
    }
    if (target != m_alpha) {
        m_alpha = (uint8_t)target;
        if (m_model)
            ModelSetAlpha(m_model, m_alpha);
    }
}

// Takes its own reference, so the caller keeps and closes the handle it passed. Null just drops
// the current model.
void CAgentView::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    m_model = model ? (HModel)HandleDuplicate(model) : nullptr;
    if (!m_model)
        return;
    // The model layer answers bounds 0 and 1 only; pair 2 stays empty until it
    // answers the third.
    for (unsigned i = 0; i < 2; ++i) {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        ModelGetBoundCylinder(m_model, i, &a, &b, &c);
        // The sizes are stored already scaled, which SetScale relies on when it multiplies them by
        // a ratio.
        m_size[i][0] = a * m_scale;
        m_size[i][1] = (b - c) * m_scale;
    }
    m_position.z = QueryAltitude(MapPoint{m_position.x, m_position.y, m_plane, 0}, nullptr);
    PlaceModel();
    // UpdateFade sends changes only, so a model set on a faded view must be given the current
    // alpha here.
    if (m_alpha != 255)
        ModelSetAlpha(m_model, m_alpha);
}

// Needs a model. The reference goes to the manager instead of being closed here, and the view
// forgets it.
void CAgentView::ReleaseModel() {
    ASSERTMSG(m_model, "m_model");
    if (m_model)
        ManagerReleaseModel(m_model);
    m_model = nullptr;
}

void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0.0f)
        scale = 1.0f;
    // The sizes already contain the old scale, so only the ratio is applied: from 2 to 3 the
    // factor is 1.5 and a radius of 20 becomes 30. Replacing a scale of 0 by 1 also protects this
    // division in the next call.
    const float factor = scale / m_scale;
    for (auto& pair : m_size) {
        pair[0] *= factor;
        pair[1] *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

// Changes nothing visible by itself; the next UpdateFade picks it up.
void CAgentView::SetKeepAlpha(bool on) {
    m_flags = on ? m_flags | AV_FLAG_KEEP_ALPHA : m_flags & ~AV_FLAG_KEEP_ALPHA;
}

void CAgentView::SetGroundAligned(bool on) {
    if (((m_flags & AV_FLAG_GROUND_ALIGNED) != 0) == on)
        return;
    m_flags = on ? m_flags | AV_FLAG_GROUND_ALIGNED : m_flags & ~AV_FLAG_GROUND_ALIGNED;
    // The model is placed again at once because a view standing still on the ground plane would
    // not do so in Update.
    MathVec3 normal;
    QueryAltitude(MapPoint{m_position.x, m_position.y, m_plane, 0}, &normal);
    UpdateBasis(normal);
    PlaceModel();
}

// Reports to OnFlagsChanged only if a bit really changed, so repeating a call sends no label
// message.
void CAgentView::SetFlags(uint32_t bits, bool set) {
    const uint32_t old = m_flags;
    m_flags = set ? m_flags | bits : m_flags & ~bits;
    if (m_flags != old)
        OnFlagsChanged(old, m_flags, false);
}

// Overwrites m_ring, so a ring already there must be closed first. Kind 0 is the highlight ring
// and kind 1 the target ring; while selection is off no ring is made.
void CAgentView::CreateRing(uint32_t kind) {
    if (!ManagerSelectIsEnabled())
        return;
    AvRingRecord record = {};
    GetRingStyle(kind, &record);
    m_ring = AvSelectCreateRingOverlay(Radius(), record.style);
    const float facing[2] = {m_facing.x, m_facing.y};
    MapOverlaySetPosition(m_ring, MapPoint{m_position.x, m_position.y, m_plane, 0}, facing);
    MapOverlaySetColor(m_ring, record.color);
}

void CAgentView::CloseRing() {
    if (m_ring)
        HandleClose(m_ring);
    m_ring = nullptr;
}

// The view has one ring, and the target's wins: highlighting creates or closes a ring only while
// the view is not targeted. The controlled agent's model gets no highlight variant.
void CAgentView::SetHighlighted(bool on) {
    if (((m_flags & AV_FLAG_HIGHLIGHTED) != 0) == on)
        return;
    const uint32_t old = m_flags;
    const bool controlled = m_agent == ManagerGetControlledAgent();
    const bool targeted = (m_flags & AV_FLAG_TARGETED) != 0;
    if (on) {
        if (!controlled && m_model)
            ModelAddMaterialVariant(m_model, AV_HIGHLIGHT_VARIANT);
        if (!targeted)
            CreateRing(0);
        m_flags |= AV_FLAG_HIGHLIGHTED;
    } else {
        if (!controlled && m_model)
            ModelRemoveMaterialVariant(m_model, AV_HIGHLIGHT_VARIANT);
        if (!targeted)
            CloseRing();
        m_flags &= ~AV_FLAG_HIGHLIGHTED;
    }
    if (m_flags != old)
        OnFlagsChanged(old, m_flags, false);
}

void CAgentView::SetTargeted(bool on) {
    if (((m_flags & AV_FLAG_TARGETED) != 0) == on)
        return;
    const uint32_t old = m_flags;
    if (on) {
        // A highlighted view already has a ring of kind 0, which must go before CreateRing stores
        // the new one.
        if (m_flags & AV_FLAG_HIGHLIGHTED)
            CloseRing();
        CreateRing(1);
        m_flags |= AV_FLAG_TARGETED;
        OnFlagsChanged(old, m_flags, false);
    } else {
        m_flags &= ~AV_FLAG_TARGETED;
        OnFlagsChanged(old, m_flags, false);
        CloseRing();
        // The view is still highlighted, so it gets back the ring that targeting had replaced.
        if (m_flags & AV_FLAG_HIGHLIGHTED)
            CreateRing(0);
    }
}

void CAgentView::SetAutoTargeted(bool on) {
    SetFlags(AV_FLAG_AUTO_TARGETED, on);
}

// Without an animated model that knows the key, the answer is the middle of the view's height
// above its position.
void CAgentView::GetActionPoint(uint32_t key, MathVec3* out) const {
    if ((m_flags & AV_FLAG_ANIMATED) && m_model && AvUtilGetActionPoint(m_model, key, out))
        return;
    *out = MathVec3{m_position.x, m_position.y, m_position.z - Height() * 0.5f};
}

const MathVec3& CAgentView::GetVelocity(MathVec3* out) {
    const float altitude = QueryAltitude(MapPoint{m_position.x, m_position.y, m_plane, 0}, nullptr);
    // Turns the offset from the ground into a vertical speed: 5 units above it gives -50, as up is
    // negative. The value is stored in the view, not just returned.
    m_velocity.z = (m_position.z - altitude) / 0.1f;
    if (out)
        *out = m_velocity;
    return m_velocity;
}

// Disabled selection hides the label whatever else is set. A full-label flag comes next; otherwise
// a compact label needs both the near flag and the near-label mask, and no flag that forbids it.
void CAgentView::ClassifyLabel(uint32_t flags, bool* shown, bool* compact) {
    *shown = false;
    *compact = false;
    if (flags & AV_FLAG_SELECT_DISABLED)
        return;
    if (flags & AV_FLAGS_FULL_LABEL) {
        *shown = true;
    } else if (!(flags & AV_FLAG_NO_COMPACT_LABEL) && (flags & AV_FLAG_NEAR_LABEL_MASK) && (flags & AV_FLAG_NEAR)) {
        *shown = true;
        *compact = true;
    }
}

bool CAgentView::IsLabelShown() const {
    bool shown, compact;
    ClassifyLabel(m_flags, &shown, &compact);
    return shown;
}

void CAgentView::OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, bool force) {
    bool oldShown, oldCompact, shown, compact;
    ClassifyLabel(oldFlags, &oldShown, &oldCompact);
    ClassifyLabel(newFlags, &shown, &compact);
    // A vanishing label needs just the agent id and is handled before the force test, so force
    // cannot turn a removal into a change.
    if (oldShown && !shown) {
        BroadcastValue(AV_MSG_LABEL_REMOVED, m_agent);
        return;
    }
    if (!force && LabelKind(oldFlags) == LabelKind(newFlags) && oldShown == shown && oldCompact == compact)
        return;
    uint32_t label[5] = {};
    uint32_t highlight[5] = {};
    GetLabelInfo(label, (newFlags & AV_FLAG_HIGHLIGHTED) ? highlight : nullptr);
    // Without content there is no label to describe, so nothing is sent.
    if (!label[0])
        return;
    AvLabelMsg msg = {};
    msg.agent = m_agent;
    // A label is less than full only if it is compact, label[1] is 0 and the view is not targeted.
    const uint32_t full = (label[1] != 0 || !compact || (newFlags & AV_FLAG_TARGETED)) ? 1u : 0u;
    msg.full[0] = msg.full[1] = full;
    msg.content = label[0];
    msg.kind = LabelKind(newFlags);
    msg.style = (compact && !(newFlags & AV_FLAG_TARGETED)) ? label[3] : label[2];
    msg.style2 = label[4];
    msg.highlighted = (newFlags & AV_FLAG_HIGHLIGHTED) ? 0x100u : 0u;
    // Words 0, 2 and 4 match the positions of content, style and style2 in the label array; they
    // stay 0 unless the view is highlighted.
    msg.highlight[0] = highlight[0];
    msg.highlight[1] = highlight[2];
    msg.highlight[2] = highlight[4];
    // A label that went from shown to hidden has already returned above, so a difference here
    // means it has just appeared.
    FrameBroadcastMessage(shown != oldShown ? AV_MSG_LABEL_CREATED : AV_MSG_LABEL_CHANGED, &msg, nullptr);
}

// Floating text is held back while selection is off, beyond the distance where views have faded
// out, and for views whose alpha limit is 0 or 1.
bool CAgentView::MayPostFloat() const {
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    return ManagerSelectIsEnabled() && AvGetEyeDistance(position) <= AV_FADE_END && m_maxAlpha > 1;
}

void CAgentView::PostFloatText(uint32_t a, const char16_t* text, const uint32_t* b, uint32_t c, uint32_t d) {
    ASSERTMSG(text, "text");
    if (!MayPostFloat())
        return;
    // A null b is sent as 0.
    AvFloatTextMsg msg = {m_agent, a, text, b ? *b : 0u, c, d};
    FrameBroadcastMessage(AV_MSG_FLOAT_TEXT, &msg, nullptr);
}

void CAgentView::PostFloatNumber(uint32_t a, uint32_t b, uint32_t c) {
    if (!MayPostFloat())
        return;
    // The arguments change places: c is the value, while b and a fill the last two words.
    AvFloatNumberMsg msg = {m_agent, c, nullptr, 0.0f, 0, 0, 0, 0, b, a};
    FrameBroadcastMessage(AV_MSG_FLOAT_NUMBER, &msg, nullptr);
}

void CAgentView::PostSkillFloatNumber(uint32_t skill, uint32_t a, uint32_t b, uint32_t c) {
    if (!MayPostFloat())
        return;
    // The skill comes from a server message: an id past the table shows no name.
    const ConstSkillData* data = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    const char16_t* name = data ? TextMakeCoded(data->text[0]) : nullptr;
    // Unlike the plain number this record carries the skill id, its name if there is one, and 2 or
    // 1 depending on the manager's float style.
    AvFloatNumberMsg msg = {m_agent, c, name, 0.0f, 7, 0, skill, ManagerGetFloatStyle() ? 2u : 1u, b, a};
    FrameBroadcastMessage(AV_MSG_FLOAT_NUMBER, &msg, nullptr);
}

void CAgentView::PostFloatModelText(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (!MayPostFloat())
        return;
    // Here d moves to the front, followed by a, b and c; the other five words are 0.
    AvFloatModelTextMsg msg = {m_agent, {d, a, b, c, 0, 0, 0, 0, 0}};
    FrameBroadcastMessage(AV_MSG_FLOAT_MODEL_TEXT, &msg, nullptr);
}

} // namespace IAgentView
