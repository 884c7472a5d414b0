// CompassCanvas: what moves on the compass disc (the eight hero command flags and the
// pings) and the disc's geometry: a world point on the canvas and back, and which points
// lie on the disc. A carried flag dropped on the disc, on the 3-D view or at a world
// point becomes a flag command; the flag shows only when the server answers with its
// new point.
//
// Guarantees: a flag's model exists exactly while the server reports it placed; at
// most COMPASS_PINGS pings live, each closed with its models and sound when it ends; a
// flag or ping far away is drawn on the rim, never outside the disc; a point the server
// sends that is not finite (other than the (+inf, +inf) of a removal) is logged and
// changes nothing.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Sound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kModelCategory = 6;
// Paint gives the drawn path to the first layer, and the pings and flags to the second.
constexpr uint32_t kLayerPath = 4, kLayerFlags = 8;
constexpr uint32_t kPathTexture = 50465, kSpotTexture = 50468, kRingTexture = 49225;
constexpr uint32_t kFlagSound = 50466, kPingSound = 63533;
constexpr uint32_t kPathFvf = 265;
constexpr float kFlagScale = 32.0f / 256.0f; // a flag is 32 units wide on a compass of 256
constexpr float kSpotScale = 19.2f;
constexpr unsigned kRingSegments = 16;

// Both coordinates must be +inf to count as a removal. A point with just one infinite coordinate,
// or with -inf, is not a removal, and SetFlag rejects it as not finite.
bool Infinite(float x, float y) {
    return std::isinf(x) && x > 0 && std::isinf(y) && y > 0;
}

// Returns a material the caller must close. The texture handle is closed here, so the material is
// the one handle that leaves the function.
HGrMaterial OneLayerMaterial(uint32_t fileId, uint32_t textureFlags, uint32_t layerFlags, unsigned sortOrder) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    const uint32_t op = 4;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, &transform, 0x3E0, sortOrder);
    HandleCloseSafe(texture);
    return material;
}

// Puts a model at (x, y) in the frame by way of the world transform stack; the push and pop leave
// that stack as it was. The flag and spot quads run from -0.5 to 0.5, so for them scale is the
// width on the canvas. A null model is accepted, which lets Update pass m_pathModel without a
// test.
void PlaceModel(uint32_t frame, HGrModel model, float x, float y, float scale) {
    if (!model)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {x, y, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
    FrameSetContentModelTransform(frame, model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Replaces the top byte and keeps the rest: 0x80FF0000 with alpha 0x40 gives 0x40FF0000. The clamp
// keeps a larger alpha from losing its high bits in the shift.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) {
    return (colour & 0xFFFFFF) | (std::min(alpha, 255u) << 24);
}

} // namespace

// ---- geometry ---------------------------------------------------------------------------------------------
bool CompassWorldToCanvas(const CompassRect& rect, MathVec2 c, MathVec2 r, MathVec2 world, float limit,
                          MathVec2* out) {
    // World offsets become fractions of the rect: COMPASS_RANGE units away is COMPASS_RADIUS from
    // the middle. The limit is in the same fractions.
    const float dx = (world.x - c.x) * COMPASS_RADIUS / COMPASS_RANGE;
    const float dy = (world.y - c.y) * COMPASS_RADIUS / COMPASS_RANGE;
    // Turns the offset so that the heading r points along +v. With r = (0, 1) nothing turns and u,
    // v are just dx, dy moved to the middle at 0.5. r must have unit length, or distances are
    // stretched.
    float u = r.y * dx - r.x * dy + 0.5f, v = r.x * dx + r.y * dy + 0.5f;
    const bool inside = dx * dx + dy * dy <= limit * limit;
    // A point beyond the limit is pulled back along its own direction, and out is written even
    // though the result is false. With r = (0, 1), dx = 0.8, dy = 0 and limit 0.4, u goes from 1.3
    // to 0.9, which is x = 180 on a rect 200 wide. The result is relative to the rect's corner:
    // Update adds y0 itself.
    if (!inside) {
        const float ox = u - 0.5f, oy = v - 0.5f, length = std::sqrt(ox * ox + oy * oy);
        if (length > 0) {
            u = ox / length * limit + 0.5f;
            v = oy / length * limit + 0.5f;
        }
    }
    *out = MathVec2{u * (rect.x1 - rect.x0), v * (rect.y1 - rect.y0)};
    return inside;
}

// Undoes the turn of CompassWorldToCanvas by applying the transposed rotation, which is its
// inverse only while r has unit length. Unlike that function's result, the point here is in frame
// coordinates, so the rect's corner is taken off first. The rect must not be empty, since its
// sides are divisors.
MathVec2 CompassCanvasToWorld(const CompassRect& rect, MathVec2 c, MathVec2 r, FrameVec2 point) {
    const float nu = (point.x - rect.x0) / (rect.x1 - rect.x0) - 0.5f;
    const float nv = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f;
    return MathVec2{c.x + (r.x * nv + r.y * nu) * COMPASS_WORLD_PER_UNIT,
                    c.y + (r.y * nv - r.x * nu) * COMPASS_WORLD_PER_UNIT};
}

bool CompassDiscHit(const CompassRect& rect, FrameVec2 point) {
    // Written as negated comparisons so that a NaN side is refused along with an empty or reversed
    // rect, before the divisions below.
    if (!(rect.x1 > rect.x0) || !(rect.y1 > rect.y0))
        return false;
    const float nu = (point.x - rect.x0) / (rect.x1 - rect.x0) - 0.5f;
    const float nv = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f;
    // The comparison is strict, so a point exactly on the rim is off the disc. Each axis is
    // measured against its own side, so on a rect that is not square the hit area is an ellipse.
    return nu * nu + nv * nv < COMPASS_RADIUS * COMPASS_RADIUS;
}

// ---- life -----------------------------------------------------------------------------------------------------
CompassCanvas::CompassCanvas(uint32_t frame, const CompassRect& rect, HFrameImageList icons)
    : m_frame(frame), m_rect(rect) {
    // The canvas holds its own handle to the image list and closes it in the destructor. It must
    // be set before the BuildFlag calls below, which make no model without it.
    m_icons = icons ? (HFrameImageList)HandleDuplicate(icons) : nullptr;
    DrawCreate();
    // The flags placed before the compass was made (no 3-D flag: the world has them).
    const CompassSources* s = CompassGetSources();
    CharCliPoint party;
    s->partyFlag(&party);
    if (!Infinite(party.x, party.y) && std::isfinite(party.x) && std::isfinite(party.y)) {
        m_flags[0].x = party.x;
        m_flags[0].y = party.y;
        BuildFlag(0, false);
    }
    uint32_t agent = 0;
    CharCliPoint flag;
    // Slot 0 is the party's flag, so hero i uses slot i + 1. The walk ends at the first index for
    // which hero() returns false.
    for (uint32_t i = 0; i + 1 < AI_COMMAND_FLAGS && s->hero(i, &agent, &flag); ++i)
        if (!Infinite(flag.x, flag.y) && std::isfinite(flag.x) && std::isfinite(flag.y)) {
            m_flags[i + 1].x = flag.x;
            m_flags[i + 1].y = flag.y;
            BuildFlag(i + 1, false);
        }
}

CompassCanvas::~CompassCanvas() {
    DrawDestroy();
    for (CompassPing& ping : m_pings)
        ClosePing(ping);
    m_pings.clear();
    for (CompassFlag& flag : m_flags) {
        HandleCloseSafe(flag.model);
        flag.model = nullptr;
    }
    HandleCloseSafe(m_icons);
}

// Only stores the rect. Flag positions and sizes follow at the next Update, which computes them
// from it each time.
void CompassCanvas::Resize(const CompassRect& rect) {
    m_rect = rect;
}

// Hands over which models exist; where they stand is set by Update. SetFlag, AddPing and Update
// therefore invalidate the content whenever a flag or ping model comes or goes.
void CompassCanvas::Paint(uint32_t frame) {
    if (m_pathModel)
        FrameSetContentModels(frame, 1, &m_pathModel, kLayerPath);
    for (const CompassPing& ping : m_pings) {
        const HGrModel models[2] = {ping.spot, ping.ring};
        for (HGrModel model : models)
            if (model)
                FrameSetContentModels(frame, 1, &model, kLayerFlags);
    }
    for (const CompassFlag& flag : m_flags)
        if (flag.model)
            FrameSetContentModels(frame, 1, &flag.model, kLayerFlags);
}

// ---- flags -------------------------------------------------------------------------------------------------------
void CompassCanvas::BuildFlag(uint32_t flag, bool onMarker) {
    if (!m_icons)
        return;
    // Slots 0 to 3 have their own image, higher ones share image 1, and the marker variants lie
    // four further on. Slot 2 on a marker gives 6; slot 6 gives 1, or 5 on a marker.
    const uint32_t image = (flag < 4 ? flag : 1) + (onMarker ? 4 : 0);
    m_flags[flag].image = image;
    FrameVec2 texDims = {0, 0}, texPos = {0, 0};
    HGrMaterial material = FrameImageListGetImage(m_icons, image, &texDims, &texPos);
    if (!material)
        return;
    const float square[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    HGrGeoset quad = GrBuildRectGeoset(square, 0, 1);
    static const float kWorld[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Each row scales a texture coordinate by the image's size and shifts it to the image's place,
    // so the quad shows one image out of the list's texture.
    const float texU[1][3] = {{texDims.x, 0, texPos.x}}, texV[1][3] = {{0, texDims.y, texPos.y}};
    m_flags[flag].model =
        quad ? GrModelCreateEx(1, &quad, material, &kWorld[0], &kWorld[1], &kWorld[2], texU, texV, 0) : nullptr;
    if (m_flags[flag].model)
        GrModelSetCategory(m_flags[flag].model, kModelCategory);
    HandleCloseSafe(quad);
    HandleCloseSafe(material);
}

// Applies a flag state to the canvas and to the world. Agent 0 means the party's flag in slot 0;
// any other agent is looked up among the heroes to find its slot.
void CompassCanvas::SetFlag(uint32_t heroAgent, const CharCliPoint& point, bool onMarker) {
    const CompassSources* s = CompassGetSources();
    uint32_t flag = 0;
    if (heroAgent) {
        uint32_t agent = 0;
        CharCliPoint ignored;
        for (uint32_t i = 0; i + 1 < AI_COMMAND_FLAGS && s->hero(i, &agent, &ignored); ++i)
            if (agent == heroAgent) {
                flag = i + 1;
                break;
            }
        // Slot 0 belongs to the party and no hero can match it, so it also serves as "not found"
        // here.
        if (!flag) {
            LogMsg(LOG_ERROR, u"Compass: hero agent %u of a flag is not an activated hero; ignored", heroAgent);
            return;
        }
    }
    // This must come before the finite test, which would otherwise reject a removal as a bad
    // point.
    if (Infinite(point.x, point.y)) {
        s->worldFlagClear(flag);
        HandleCloseSafe(m_flags[flag].model);
        m_flags[flag].model = nullptr;
        FrameInvalidateContent(m_frame);
        return;
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        LogMsg(LOG_ERROR, u"Compass: flag %u at a point that is not finite; ignored", flag);
        return;
    }
    // A flag that only moves keeps its model and just takes the new point; BuildFlag would leak
    // the old one.
    if (!m_flags[flag].model)
        BuildFlag(flag, onMarker);
    s->uiSound(kFlagSound);
    m_flags[flag].x = point.x;
    m_flags[flag].y = point.y;
    s->worldFlagSet(flag, point);
    FrameInvalidateContent(m_frame);
}

// Slot 0 goes out as a party command, other slots as a command to the hero's agent. No canvas
// state changes here; that is left to SetFlag.
void CompassSendFlag(uint32_t flag, const CharCliPoint& point) {
    const CompassSources* s = CompassGetSources();
    if (flag == 0) {
        s->commandParty(point);
        return;
    }
    // A flag picked up while its hero was in the party may come down after the server
    // took the hero away.
    if (const uint32_t agent = CompassIntGetHeroAgent(flag))
        s->commandHero(agent, point);
    else
        LogMsg(LOG_ERROR, u"Compass: flag %u has no activated hero any more; nothing is sent", flag);
}

void CompassCanvas::Send(uint32_t flag, const CharCliPoint& point) {
    CompassSendFlag(flag, point);
}

// A valid slot clears that flag alone; any value from AI_COMMAND_FLAGS up clears them all,
// starting at 0. Only flags the frame reports as placed are sent, with the (+inf, +inf) point that
// SetFlag reads as a removal.
void CompassCanvas::ClearFlag(uint32_t flag) {
    const CharCliPoint none = {INFINITY, INFINITY, 0, 0};
    for (uint32_t f = flag < AI_COMMAND_FLAGS ? flag : 0; f < AI_COMMAND_FLAGS; ++f) {
        uint32_t placed = 0;
        FrameSendMessage(m_frame, COMPASS_MSG_IS_FLAG_PLACED, &f, &placed);
        if (placed)
            Send(f, none);
        if (flag < AI_COMMAND_FLAGS)
            break;
    }
}

bool CompassCanvas::DropAtPoint(FrameVec2 point) {
    // AI_COMMAND_FLAGS stands for "no flag held", so a message that leaves the value untouched
    // reads as nothing to drop.
    uint32_t held = AI_COMMAND_FLAGS;
    FrameSendMessage(m_frame, COMPASS_MSG_GET_HELD_FLAG, nullptr, &held);
    if (held >= AI_COMMAND_FLAGS || !HitDisc(point))
        return false;
    // The disc test has to pass first, because the conversion would also turn a point outside the
    // disc into a world position.
    const MathVec2 world = ToWorld(point);
    Send(held, CharCliPoint{world.x, world.y, 0, 0});
    return true;
}

void CompassCanvas::DropAtScreen(FrameVec2 point) {
    uint32_t held = AI_COMMAND_FLAGS;
    FrameSendMessage(m_frame, COMPASS_MSG_GET_HELD_FLAG, nullptr, &held);
    CharCliPoint ground;
    // Unlike the other two drops, this one passes on the plane of the ground that was found; they
    // send plane 0.
    if (held < AI_COMMAND_FLAGS && CompassGetSources()->groundUnder(point, &ground))
        Send(held, CharCliPoint{ground.x, ground.y, ground.plane, 0});
}

void CompassCanvas::DropAtWorld(float x, float y) {
    uint32_t held = AI_COMMAND_FLAGS;
    FrameSendMessage(m_frame, COMPASS_MSG_GET_HELD_FLAG, nullptr, &held);
    if (held < AI_COMMAND_FLAGS)
        Send(held, CharCliPoint{x, y, 0, 0});
}

// ---- pings ---------------------------------------------------------------------------------------------------------
void CompassCanvas::PingGrid(int32_t x, int32_t y, uint32_t colour) {
    // Grid cells are 96 world units apart: (10, -3) becomes (960, -288).
    AddPing((float)x * 96.0f, (float)y * 96.0f, 0, colour, false);
}

void CompassCanvas::PingAgent(uint32_t agent) {
    float at[2] = {0, 0};
    // The result is not checked here: Update asks again before it places the ping, and closes it
    // if the agent has no position.
    CompassGetSources()->agentPosition(agent, at);
    AddPing(at[0], at[1], agent, COMPASS_PING_AGENT_COLOUR, true);
}

// Does nothing when the list is full, so running pings are never cut short by a new one. A ping
// whose texture or model fails is still added and simply lacks that part.
void CompassCanvas::AddPing(float x, float y, uint32_t agent, uint32_t colour, bool follows) {
    if (m_pings.size() >= COMPASS_PINGS)
        return;
    CompassPing ping = {0, agent, colour, nullptr, nullptr, x, y, nullptr, follows};
    const float w = m_rect.x1 - m_rect.x0, h = m_rect.y1 - m_rect.y0;
    if (HGrMaterial ring = OneLayerMaterial(kRingTexture, 0x20, 0x99A, 0)) {
        const float centre[3] = {w / 2, h / 2, 0};
        // The disc is built at full size in canvas coordinates and is never scaled itself; Update
        // makes the ring grow by changing its texture transform.
        ping.ring = GrBuildDiscModel(centre, COMPASS_RADIUS * std::min(w, h), kRingSegments, 1, ring);
        HandleClose(ring);
    }
    if (HGrMaterial spot = OneLayerMaterial(kSpotTexture, 0x20, 0x19A, 0)) {
        const float square[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        ping.spot = GrBuildRectModel(square, 0, 1, spot);
        HandleClose(spot);
    }
    for (HGrModel model : {ping.ring, ping.spot})
        if (model)
            GrModelSetCategory(model, kModelCategory);
    // A hidden compass adds the ping without its sound.
    if (FrameIsVisible(m_frame))
        ping.sound = CompassGetSources()->pingSound(kPingSound);
    // The copy in m_pings now owns the handles, which is why the local ones are not closed.
    m_pings.push_back(ping);
    FrameInvalidateContent(m_frame);
}

// Closes what the ping owns but leaves the record in m_pings; taking it out is up to the caller.
void CompassCanvas::ClosePing(CompassPing& ping) {
    HandleCloseSafe(ping.ring);
    HandleCloseSafe(ping.spot);
    HandleCloseSafe(ping.sound);
    ping.ring = ping.spot = nullptr;
    ping.sound = nullptr;
}

CompassPingLook CompassPingLookAt(float age, bool follows, uint32_t colour) {
    // Each second the ring grows from the ping to the disc's size (to 0.4 of it after
    // the first second, half as large for a ping on an agent) and fades as it grows.
    const float k = follows ? 2.0f : 1.0f;
    // At age 1.5, f is 0.5 and fade 0.75, so an alpha of 128 becomes 96.
    const float f = std::fmod(age, 1.0f), fade = 1 - f * f;
    const uint32_t alpha = colour >> 24, faded = (uint32_t)std::floor((float)alpha * fade);
    // The scale k / g applies to texture coordinates, so a larger value draws a smaller ring: age
    // 0.5 gives 2, age 1.5 gives 1 / 0.2 = 5. The floor of 0.001 prevents a division by zero at
    // the start of each second.
    const float g = std::max(age > 1.0f ? f * 0.4f : f, 0.001f);
    // The spot keeps its full alpha for two seconds and from then on fades along with the ring.
    return CompassPingLook{faded, k / g, age <= 2.0f ? alpha : faded};
}

// ---- every frame -------------------------------------------------------------------------------------------------------
void CompassCanvas::Update(MathVec2 centre, MathVec2 rotation, float seconds) {
    // Kept in members because DrawStep, called below, projects the path points with them.
    m_centre = centre;
    m_rotation = rotation;
    const CompassSources* s = CompassGetSources();
    const float w = m_rect.x1 - m_rect.x0, h = m_rect.y1 - m_rect.y0;
    bool removed = false;
    for (size_t i = 0; i < m_pings.size();) {
        CompassPing& ping = m_pings[i];
        ping.age += seconds;
        float at[2] = {ping.x, ping.y};
        // Age is tested first, so an expired ping does not query its agent. For a following ping
        // the call also fills in the position used below.
        if (ping.age > COMPASS_PING_SECONDS || (ping.follows && !s->agentPosition(ping.agent, at))) {
            ClosePing(ping);
            // The last ping fills the gap, so i stays put and the moved ping is handled next.
            // ClosePing has to come first, as the copy overwrites the old handles.
            ping = m_pings.back();
            m_pings.pop_back();
            removed = true;
            continue;
        }
        if (ping.follows) {
            ping.x = at[0];
            ping.y = at[1];
        }
        const CompassPingLook look = CompassPingLookAt(ping.age, ping.follows, ping.colour);
        if (ping.ring) {
            const uint32_t colour = WithAlpha(ping.colour, look.ringAlpha);
            GrModelSetColor(ping.ring, &colour);
            // Here a whole COMPASS_RANGE counts as 1, the disc's radius. The texture spans the
            // diameter, hence the halves below: u = 0.5 shifts it by -0.25.
            const float dx = (ping.x - centre.x) / COMPASS_RANGE, dy = (ping.y - centre.y) / COMPASS_RANGE;
            const float u = rotation.y * dx - rotation.x * dy, v = rotation.x * dx + rotation.y * dy;
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            const float half[3] = {0.5f, 0.5f, 0}, minusHalf[3] = {-0.5f, -0.5f, 0}, at3[3] = {-u / 2, v / 2, 0};
            // Scales about the texture's middle. The shift to the ping comes last in the calls and
            // so acts on the coordinates before the scale, which keeps the ring centred on the
            // ping as it grows.
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, half);
            GrTransformScale(GR_TRANSFORM_TEXTURE, look.ringScale);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, minusHalf);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, at3);
            GrModelSetTextureTransform(ping.ring, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
            // The disc's geometry already holds its centre within the rect, so only the rect's top
            // offset is added.
            PlaceModel(m_frame, ping.ring, 0, m_rect.y0, 1);
        }
        if (ping.spot) {
            MathVec2 p;
            // The result is ignored because a ping out of range is still wanted, at the limit.
            CompassWorldToCanvas(m_rect, centre, rotation, MathVec2{ping.x, ping.y}, COMPASS_PING_LIMIT, &p);
            const uint32_t colour = WithAlpha(ping.colour, look.spotAlpha);
            GrModelSetColor(ping.spot, &colour);
            PlaceModel(m_frame, ping.spot, p.x, p.y + m_rect.y0, kSpotScale);
        }
        ++i;
    }
    for (const CompassFlag& flag : m_flags)
        if (flag.model) {
            MathVec2 p;
            CompassWorldToCanvas(m_rect, centre, rotation, MathVec2{flag.x, flag.y}, COMPASS_FLAG_LIMIT, &p);
            // The smaller side sets the size: a compass 160 wide and high gives flags 20 wide.
            PlaceModel(m_frame, flag.model, p.x, p.y + m_rect.y0, std::min(w, h) * kFlagScale);
        }
    DrawStep(s->nowMs());
    PlaceModel(m_frame, m_pathModel, 0, m_rect.y0, 1);
    if (removed)
        FrameInvalidateContent(m_frame);
}
