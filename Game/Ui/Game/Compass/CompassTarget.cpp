// CompassTarget: the living content of the compass. Every agent within range is a dot,
// sorted by the agent views' filter words into seven groups with their own shade and
// shape (an agent of two groups is drawn twice); the selected target (the focus agent
// when observing) gets a highlight; a locked compass shows the player as an arrow
// turned to the camera's heading; the active quest's marker is a spinning star, on the
// rim when out of range and fading out as the player reaches it. A newly set quest
// marker plays a one-second burst, a child frame that destroys itself.
//
// Guarantees: agents beyond the rim are not drawn (unlike markers and flags, they are
// not put on the rim); there is at most one burst (a new one replaces the running
// one), and it ends by itself once it is older than a second.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kLayerDots = 4, kLayerStar = 8;
constexpr uint32_t kDotTexture = 50465, kHighlightTexture = 50466, kStarTexture = 111829;
constexpr uint32_t kArrowObserving = 158487, kArrowPlaying = 23867;
constexpr uint32_t kEffectTexture = 111831, kQuestSound = 122702;
// Squared radius of the visible disc as a share of the picture: 0.40625 * 0.40625. Comparing
// squares spares a root for each agent.
constexpr float kDisc2 = 0.16503906f;
constexpr float kEffectSize = 65.0f;
// Must agree with the layout of CompassVertex, which Update fills with a position, a colour and
// one pair of texture coordinates.
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

// Returns a new material that the caller must close, or pass to Square, which closes it. With
// `transform` set the material gets a texture transform selector; the highlight and the star are
// built that way because TextureHalf shifts their texture.
HGrMaterial Material(uint32_t fileId, uint32_t textureFlags, uint32_t op, uint32_t layerFlags, bool transform,
                     unsigned sortOrder) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    const int32_t selector = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, transform ? &selector : nullptr, 0x3E0, sortOrder);
    // The local texture reference ends here, so later drawing relies on the one the material
    // holds.
    HandleCloseSafe(texture);
    return material;
}

// Takes over the material and closes it on every path, which lets callers nest the Material call.
// A null material gives a null model. With half 0.5 the square has edge 1, so a later scale is
// directly its size on the canvas.
HGrModel Square(HGrMaterial material, float half) {
    const float rect[4] = {-half, -half, half, half};
    HGrModel model = material ? GrBuildRectModel(rect, 0, 1, material) : nullptr;
    HandleCloseSafe(material);
    if (model)
        GrModelSetCategory(model, 6);
    return model;
}

// Squeezes the texture range 0..1 to half its size and shifts it by u: u = 0 shows columns 0 to
// 0.5, u = 0.5 shows 0.5 to 1, both from rows 0 to 0.5. The push and pop leave the shared
// transform stack as it was.
void TextureHalf(HGrModel model, float u) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float offset[3] = {u, 0, 0}, half[3] = {0.5f, 0.5f, 1};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrTransformScale3(GR_TRANSFORM_TEXTURE, half);
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The live bursts, as pointers to records owned by their frames: added on the create message and
// taken out on destroy, before the record is deleted.
std::vector<CompassQuestEffect*> s_effects;

} // namespace

// Each entry is a mask for the agent views and a style: bit 1 halves the dot's colour, bit 2 takes
// the right half of the dot texture. Update walks the table in order, so later groups come later
// in the index list, and the last group holding the target decides the highlight's shape.
const CompassDotFilter COMPASS_DOT_FILTERS[7] = {
    {0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2}, {0x1F808, 0}, {0x5F900, 0}, {0x801, 0},
};

// r is a distance from the centre as a share of the picture and must not be negative. The alpha is
// 0 at the centre, 127 at half of COMPASS_QUEST_FADE, and 255 from there outwards once the full
// fade distance is reached.
uint32_t CompassQuestAlpha(float r) {
    return r < COMPASS_QUEST_FADE ? (uint32_t)std::floor(r * 255.0f / COMPASS_QUEST_FADE) : 255;
}

// Each model is optional: if one cannot be built its handle stays null and the rest still work.
// The star has to exist before the active quest is read at the end, because SetQuest and
// ClearQuest switch its visibility.
CompassTarget::CompassTarget(uint32_t frame, const CompassRect& rect) : m_frame(frame), m_rect(rect) {
    const CompassSources* s = CompassGetSources();
    m_dynaset = GrDynasetCreate(kFvf, 0);
    if (HGrMaterial material = Material(kDotTexture, 0x20, 7, 0x1E2, false, 10)) {
        if (m_dynaset) {
            // The model is tied to the dynaset and not to fixed geometry, so Update only refills
            // the vertices and never rebuilds the model.
            const void* geometry = m_dynaset;
            m_dotModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            if (m_dotModel) {
                GrModelSetCategory(m_dotModel, 6);
                // The dots' vertices are written in canvas units already, so their model keeps an
                // identity transform.
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrModelSetTransform(m_dotModel, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
        }
        HandleClose(material);
    }
    m_highlight = Square(Material(kHighlightTexture, 0x20, 4, 0x99A, true, 11), 0.5f);
    if (m_highlight) {
        const uint32_t yellow = 0xFFFFFF00;
        GrModelSetColor(m_highlight, &yellow);
    }
    // The arrow's tip points along +y; its texture inset by a texel of 64.
    if (HGrMaterial material = Material(s->isObserver() ? kArrowObserving : kArrowPlaying, 0x10, 7, 0x192, false, 0)) {
        // The origin, about which the arrow turns and which lands on the player's position, lies
        // 4.5 units below the middle of this 32-unit square. The art is chosen once, here, so a
        // change of observing later on does not alter it.
        const float rect[4] = {-16, -11.5f, 16, 20.5f};
        m_arrow = GrBuildRectModel(rect, 0, 1, material);
        HandleClose(material);
    }
    m_star = Square(Material(kStarTexture, 0x10, 7, 0x99A, true, 11), 0.5f);
    Show(m_highlight, false);
    Show(m_arrow, false);
    Show(m_star, false);
    uint32_t quest = CHAR_QUEST_NONE;
    // Starts as infinity, the mark for no marker, so a source that reports a quest without filling
    // in a point counts as having none.
    CharCliPoint point = {INFINITY, INFINITY, 0, 0};
    // No animation: a quest that is already active when the compass is built gets its star but no
    // burst and no sound.
    if (s->activeQuest(&quest, &point) && !(std::isinf(point.x) && std::isinf(point.y)))
        SetQuest(quest, point.x, point.y, false);
    else
        ClearQuest();
}

CompassTarget::~CompassTarget() {
    HandleCloseSafe(m_dotModel);
    HandleCloseSafe(m_dynaset);
    HandleCloseSafe(m_highlight);
    HandleCloseSafe(m_arrow);
    HandleCloseSafe(m_star);
}

void CompassTarget::Show(HGrModel model, bool shown) {
    if (model)
        GrModelSetSubmodelVisible(model, 0, shown ? 1 : 0);
}

// Attaches hidden models as well; whether they are seen is left to Show, and where they sit to
// Update.
void CompassTarget::Paint(uint32_t frame) {
    for (HGrModel model : {m_dotModel, m_highlight})
        if (model)
            FrameSetContentModels(frame, 1, &model, kLayerDots);
    for (HGrModel model : {m_star, m_arrow})
        if (model)
            FrameSetContentModels(frame, 1, &model, kLayerStar);
}

// Recomputes everything from the sources in one pass: dots and highlight, the vertex buffer, the
// arrow, then the star and the burst's frame. The quest part must stay last, because the function
// returns early when there is no marker.
void CompassTarget::Update(const CompassView& view) {
    const CompassSources* s = CompassGetSources();
    const uint32_t focus = s->focusAgent();
    m_highlighted = s->isObserver() ? focus : s->selectTarget();
    m_centre = view.centre;
    m_heading = view.heading;
    m_highlightShown = false;
    const bool locked = s->locked();
    const MathVec2 c = view.centre, r = view.rotation;
    const float width = m_rect.x1 - m_rect.x0, height = m_rect.y1 - m_rect.y0, side = std::min(width, height);
    // Half a dot's edge, taken from the shorter side: on a 256-unit compass it is 6, so dots are
    // 12 units wide.
    const float half = side * 6 / 256;
    // Turns a world position into canvas units and tells whether it lies within the disc. A
    // distance of COMPASS_RANGE becomes COMPASS_RADIUS of the picture; with rotation (0, 1)
    // nothing turns, and the centre lands at 128 of a width of 256. The result is written even
    // when the answer is false, and m_rect.y0 is left for the caller to add.
    auto canvas = [&](const float at[2], MathVec2* out) {
        const float dx = (at[0] - c.x) * COMPASS_RADIUS / COMPASS_RANGE, dy = (at[1] - c.y) * COMPASS_RADIUS / COMPASS_RANGE;
        *out = MathVec2{(r.y * dx - r.x * dy + 0.5f) * width, (r.x * dx + r.y * dy + 0.5f) * height};
        return dx * dx + dy * dy <= kDisc2;
    };

    m_dots.clear();
    for (const CompassDotFilter& filter : COMPASS_DOT_FILTERS) {
        m_scratch.clear();
        s->collect(filter.mask, &m_scratch);
        for (uint32_t agent : m_scratch) {
            float at[2];
            MathVec2 p;
            // The order matters: agentPosition has to fill `at` before canvas reads it. On a
            // locked compass the focus agent is skipped because the arrow stands for it.
            if ((locked && agent == focus) || !s->agentPosition(agent, at) || !canvas(at, &p))
                continue;
            uint32_t colour = s->agentColour(agent);
            if (filter.style & 1)
                colour = (colour & 0xFF000000) | ((colour >> 1) & 0x7F7F7F);
            m_dots.push_back(Dot{agent, filter.style, p.x, p.y, colour});
            // The highlight depends on the target having a dot: a target out of range, or in none
            // of the groups, leaves it hidden.
            if (agent == m_highlighted && m_highlight) {
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                const float to[3] = {p.x, p.y + m_rect.y0, 0};
                // Translate comes before scale so that the square is scaled about its own centre
                // and then moved; the other way round, the position would be scaled too. The size
                // makes the highlight 1.5 times a dot's edge, 18 units against 12.
                GrTransformTranslate(GR_TRANSFORM_WORLD, to);
                GrTransformScale(GR_TRANSFORM_WORLD, 3 * half);
                FrameSetContentModelTransform(m_frame, m_highlight);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                TextureHalf(m_highlight, filter.style & 2 ? 0.5f : 0);
                m_highlightShown = true;
                m_highlightAt = MathVec2{p.x, p.y + m_rect.y0};
            }
        }
    }
    Show(m_highlight, m_highlightShown);
    if (m_dynaset) {
        const unsigned count = (unsigned)m_dots.size() * 4;
        CompassVertex* v = (CompassVertex*)GrDynasetLockVertices(m_dynaset, count);
        const CompassVertex* const vertex = v;
        std::vector<uint16_t> indices;
        indices.reserve(m_dots.size() * 6);
        if (v) {
            for (const Dot& dot : m_dots) {
                // Style bit 2 moves the quad to the right half of the texture. The rows end at
                // 0.484375, just short of the lower half.
                const float u0 = dot.style & 2 ? 0.5f : 0, y = dot.y + m_rect.y0;
                // Must be taken before the four writes move v on. Being 16 bits wide, it can
                // address 65536 vertices, which is 16384 dots.
                const uint16_t b = (uint16_t)(v - vertex);
                *v++ = CompassVertex{dot.x - half, y + half, 0, dot.colour, u0, 0};
                *v++ = CompassVertex{dot.x + half, y + half, 0, dot.colour, u0 + 0.5f, 0};
                *v++ = CompassVertex{dot.x - half, y - half, 0, dot.colour, u0, 0.484375f};
                *v++ = CompassVertex{dot.x + half, y - half, 0, dot.colour, u0 + 0.5f, 0.484375f};
                // Two triangles with the same winding that share an edge; the second dot, with b =
                // 4, gives 4, 5, 6 and 6, 5, 7.
                for (uint16_t i : {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2), (uint16_t)(b + 1),
                                   (uint16_t)(b + 3)})
                    indices.push_back(i);
            }
            ASSERTMSG(v == vertex + count, "v == vertex + targetCount * 4");
        }
        const float low[3] = {0, 0, 0}, high[3] = {256, 256, 256};
        GrDynasetUnlockVertices(m_dynaset, low, high);
        // Also called with no dots, so that the quads of the previous update are not kept.
        GrDynasetSetIndices(m_dynaset, (unsigned)indices.size(), indices.empty() ? nullptr : indices.data());
    }

    // The heading arrow stands for the player while the picture does not turn.
    float at[2];
    MathVec2 p;
    m_arrowShown = locked && focus && s->agentPosition(focus, at);
    if (m_arrowShown) {
        // The in-range answer is ignored on purpose of the arrow: it is placed wherever the player
        // is, even beyond the disc.
        canvas(at, &p);
        m_arrowAt = MathVec2{p.x, p.y + m_rect.y0};
        if (m_arrow) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            const float to[3] = {m_arrowAt.x, m_arrowAt.y, 0};
            GrTransformTranslate(GR_TRANSFORM_WORLD, to);
            const float hx = m_heading.x, hy = m_heading.y;
            // Turns the arrow's +y tip to the heading: (0, 1) gives the identity, (1, 0) points
            // the tip along +x. The heading should have length 1, as any other length would also
            // resize the arrow.
            const float row0[4] = {hy, hx, 0, 0}, row1[4] = {-hx, hy, 0, 0}, row2[4] = {0, 0, 1, 0};
            GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, row0, row1, row2);
            GrTransformScale(GR_TRANSFORM_WORLD, 0.6f * side / 256);
            FrameSetContentModelTransform(m_frame, m_arrow);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    Show(m_arrow, m_arrowShown);

    // An infinite coordinate marks the absence of a quest marker, so the star and burst steps
    // below are skipped.
    if (std::isinf(m_questPoint.x) || std::isinf(m_questPoint.y))
        return;
    // One full turn takes 16 seconds, running backwards. fmod keeps the sign, so a negative angle
    // is lifted back into 0 to 2 pi. The pulses below use whole multiples of this angle, so they
    // do not jump when it wraps.
    m_starAngle -= view.seconds * 2 * kPi / 16;
    m_starAngle = std::fmod(m_starAngle, 2 * kPi);
    if (m_starAngle < 0)
        m_starAngle += 2 * kPi;
    float dx = (m_questPoint.x - c.x) * COMPASS_RADIUS / COMPASS_RANGE;
    float dy = (m_questPoint.y - c.y) * COMPASS_RADIUS / COMPASS_RANGE;
    const float r2 = dx * dx + dy * dy;
    // The marker's direction from the centre as seen on the turned picture. Out of range it is
    // used as it is, so the rim star faces along that direction; in range the spin is added to it.
    float turn = std::atan2(r.x * dx + r.y * dy, r.y * dx - r.x * dy);
    if (r2 <= kDisc2) {
        m_starU = 0;
        m_starColour = (CompassQuestAlpha(std::sqrt(r2)) << 24) | 0xFFFFFF;
        turn += m_starAngle;
        // Pulses between 0.8 and 1.2, eight times per turn, which is once every two seconds.
        m_starSize = 1 + 0.2f * std::sin(8 * m_starAngle);
    } else {
        m_starU = 0.5f;
        // Cannot be zero here, since r2 is above kDisc2. The offset keeps its direction and is cut
        // to COMPASS_RADIUS, which puts the star on the rim.
        const float length = std::sqrt(r2);
        dx = dx / length * COMPASS_RADIUS;
        dy = dy / length * COMPASS_RADIUS;
        m_starColour = 0xFFFFFFFF;
        m_starSize = 1.5f + 0.1f * std::sin(12 * m_starAngle);
    }
    m_starAt = MathVec2{(r.y * dx - r.x * dy + 0.5f) * side, (r.x * dx + r.y * dy + 0.5f) * side + m_rect.y0};
    if (m_star) {
        TextureHalf(m_star, m_starU);
        GrModelSetColor(m_star, &m_starColour);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const float to[3] = {m_starAt.x, m_starAt.y, 0}, axis[3] = {0, 0, -1};
        GrTransformTranslate(GR_TRANSFORM_WORLD, to);
        // At size 1 on a 256-unit compass the star is 16 units wide.
        GrTransformScale(GR_TRANSFORM_WORLD, m_starSize * 16 * side / 256);
        GrTransformRotate(GR_TRANSFORM_WORLD, turn, axis);
        FrameSetContentModelTransform(m_frame, m_star);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // Child 0 is the running burst, if there is one. It is centred on the star again at each
    // update, so it follows while the map moves or turns.
    if (const uint32_t effect = FrameGetChild(m_frame, 0)) {
        FrameVec2 pos = {0, 0}, dims = {0, 0};
        FrameGetRectInfo(effect, nullptr, &dims, nullptr, nullptr);
        pos = FrameVec2{m_starAt.x - kEffectSize / 2, m_starAt.y - kEffectSize / 2};
        FrameMove(effect, pos, FrameVec2{kEffectSize, kEffectSize});
    }
}

// Records the marker and shows the star at once, but the star's position is not worked out until
// the next Update. Only an animated call touches the burst or plays the sound.
void CompassTarget::SetQuest(uint32_t quest, float x, float y, bool animate) {
    m_quest = quest;
    m_questPoint = MathVec2{x, y};
    m_starShown = true;
    Show(m_star, true);
    if (!animate)
        return;
    // The new burst uses the same child id 0, so the old frame has to go first.
    if (const uint32_t old = FrameGetChild(m_frame, 0))
        FrameDestroy(old);
    // Passed by address to the burst's create message, which copies the value into its record.
    float size = kEffectSize;
    const uint32_t effect = FrameCreate(m_frame, 0, 0, CompassQuestEffectProc, &size, nullptr);
    FrameSetDepthLayer(effect, 1);
    // m_starAt still holds the place from the last Update; the next one moves the burst to the new
    // marker.
    FrameMove(effect, FrameVec2{m_starAt.x - kEffectSize / 2, m_starAt.y - kEffectSize / 2},
              FrameVec2{kEffectSize, kEffectSize});
    CompassGetSources()->uiSound(kQuestSound);
}

// Infinity is what Update tests to skip the star. m_quest keeps its old value, so it does not tell
// whether a marker is shown.
void CompassTarget::ClearQuest() {
    m_questPoint = MathVec2{INFINITY, INFINITY};
    m_starShown = false;
    Show(m_star, false);
    if (const uint32_t old = FrameGetChild(m_frame, 0))
        FrameDestroy(old);
}

CompassTargets* CompassTargetCreate(uint32_t frame, const CompassRect& rect) {
    return new CompassTarget(frame, rect);
}

// ---- the burst ----------------------------------------------------------------------------------------------------
void CompassQuestSpring(float* position, float* velocity, float target, float dt) {
    // One step of a critically damped spring with a smoothing time of 0.5 seconds, so omega is 4.
    // k approximates exp(-x) by a polynomial and stays below 1, which keeps long frames stable.
    // From rest at 0 towards 1 with dt 0.1, x is 0.4 and k about 0.671, giving position 0.061 and
    // velocity 1.07.
    const float omega = 2.0f / 0.5f, x = omega * dt;
    const float k = 1.0f / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = *position - target, temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *position = target + (change + temp) * k;
}

// Alpha rises over the first tenth of a second, holds, and falls over the last tenth. The peak is
// floor(0.85 * 255) = 216; at 0.05 seconds it is 108. Ages past one second count as one, so the
// colour stays transparent until the frame is gone.
uint32_t CompassQuestEffectColour(float age) {
    const float t = std::min(age, 1.0f);
    float f = t <= 0.1f ? t / 0.1f : t <= 0.9f ? 1.0f : 1.0f - (t - 0.9f) / 0.1f;
    f = std::min(std::max(f, 0.0f), 1.0f);
    const uint32_t alpha = (uint32_t)std::floor(f * 0.85f * 255.0f);
    return (alpha << 24) | 0xFF8019;
}

// The record belongs to the frame: the pointer is good only until that frame handles its destroy
// message.
CompassQuestEffect* CompassQuestEffectGet(uint32_t frame) {
    for (CompassQuestEffect* e : s_effects)
        if (e->frame == frame)
            return e;
    return nullptr;
}

// The record hangs on the frame's param slot, which is null before create and after destroy, hence
// the tests of e in the cases. Create builds it, each rendered frame advances it, and destroy
// frees it.
int32_t CompassQuestEffectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, msg, result);
    CompassQuestEffect* e = (CompassQuestEffect*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!e, "!obj");
            if (e)
                break;
            // The message holds a pointer to the creation argument, here the address of a float,
            // so it is read through two levels. Without one the default size is used.
            const float* size = msg ? *(const float* const*)msg : nullptr;
            e = new CompassQuestEffect{size ? *size : kEffectSize, hdr->frameId, {nullptr, nullptr}, 0.0001f, 1.0f, 0,
                                       0, 0, {0, 0}, {0, 0}};
            *hdr->param = e;
            s_effects.push_back(e);
            char16_t path[16];
            FileIdToPath(path, kEffectTexture);
            HGrTexture texture = GrTextureCreateFromFile(path, 0);
            const uint32_t op = 4, layerFlags = 0x19A;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
            HandleCloseSafe(texture);
            const float square[4] = {-1, -1, 1, 1};
            // Both models share one material and differ only in scale and turn. The square reaches
            // 1 each way, so the scale set later is half its edge.
            for (HGrModel& model : e->models) {
                model = material ? GrBuildRectModel(square, 0, 1, material) : nullptr;
                if (model)
                    GrModelSetCategory(model, 6);
            }
            HandleCloseSafe(material);
            // Rendered messages drive the burst's age; without this subscription it would neither
            // move nor end.
            FrameSubscribe(hdr->frameId, FRAME_MSG_RENDERED);
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        }
        case FRAME_MSG_PAINT:
            if (e)
                for (HGrModel model : e->models)
                    if (model)
                        FrameSetContentModels(hdr->frameId, 1, &model, 4);
            break;
        case FRAME_MSG_DESTROY:
            if (e) {
                for (HGrModel model : e->models)
                    HandleCloseSafe(model);
                // Leaves the list before the delete, so CompassQuestEffectGet cannot return a
                // freed record.
                s_effects.erase(std::remove(s_effects.begin(), s_effects.end(), e), s_effects.end());
                delete e;
                *hdr->param = nullptr;
            }
            break;
        case FRAME_MSG_RENDERED: {
            if (!e || !msg)
                return 0;
            const float dt = ((const FrameMsgRendered*)msg)->renderElapsed;
            e->age += dt;
            const float t = std::min(e->age, 1.0f);
            // The burst swells for the first half second, then the target drops and it shrinks.
            // The spring carries its velocity over, so the reversal is smooth. The low target is
            // slightly above zero.
            e->target = t < 0.5f ? 1.0f : 0.0001f;
            CompassQuestSpring(&e->position, &e->velocity, e->target, dt);
            e->colour = CompassQuestEffectColour(e->age);
            e->scale[0] = e->size * e->position;
            // The second square is 1.65 times as large and turns the other way: by the end the
            // first has turned -162 degrees and the second 270.
            e->scale[1] = e->size * e->position * 1.65f;
            e->turn[0] = -0.9f * kPi * t;
            e->turn[1] = 1.5f * kPi * t;
            for (unsigned i = 0; i < 2; ++i) {
                if (!e->models[i])
                    continue;
                GrModelSetColor(e->models[i], &e->colour);
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                const float centre[3] = {e->size / 2, e->size / 2, 0}, axis[3] = {0, 0, -1};
                GrTransformTranslate(GR_TRANSFORM_WORLD, centre);
                GrTransformScale(GR_TRANSFORM_WORLD, e->scale[i]);
                GrTransformRotate(GR_TRANSFORM_WORLD, e->turn[i], axis);
                FrameSetContentModelTransform(hdr->frameId, e->models[i]);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
            // Comes last because the destroy case deletes e; nothing may read the record after
            // this call.
            if (e->age > 1.0f)
                FrameDestroy(hdr->frameId);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
