// End to end, drawn: the scene of twelve walking characters, their movement messages
// sent by the game peer over loopback, each view holding a textured figure written by
// the model writer and read from a test archive, rendered every frame from the list
// AvCollectModels gives. On the recording entry the decoded
// streams of frames 0, 300 and 599 equal Golden/AgentViewFrames.txt; on the Direct3D 9
// stand-in's rasteriser frame 599, lit by a sun and seen from nearer, equals
// Golden/AgentViewFrame-599.png (320 x 240). A second scene: one character walks for
// 8 s with a spark in its hand, a one-shot spark where it set out and a spark on the
// water; frames 0, 120 and 479 equal Golden/GhostSceneFrames.txt and frame 120 on the
// rasteriser Golden/GhostScene-120.png. A third: three characters walk over a slope
// and a deck for 6 s, leaving footprints and texture shadows; frames at 2 s and 6 s on
// the rasteriser equal Golden/FootstepScene-2s.png and -6s.png. A fourth: the selection
// scene of AvSelectScene.h, whose selections the peer records and whose frames 25 and 75
// equal Golden/SelectScene-25.png and -75.png; and picking by a drawn figure's model. A
// fifth: the looks scene of AvLookScene.h, its five moments as Golden/LookScene-*.png.
// QV_UPDATE_GOLDEN=1 writes them anew (look at the difference before committing it).
#include "Engine/Agent/AgLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Tests/Game/AgentView/AvCharScene.h"
#include "Tests/Game/AgentView/AvLookScene.h"
#include "Tests/Game/AgentView/AvLoopback.h"
#include "Tests/Game/AgentView/AvMarkerTextures.h"
#include "Tests/Game/AgentView/AvSelectScene.h"
#include "Tests/Game/AgentView/AvTestScene.h"
#include "Tests/Game/AgentView/AvTestView.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"
#include "Game/Party/Cli/PartyCliLocal.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr uint32_t kFigureId = 0x7A01;
const float kUp[3] = {0, 0, -1};

// A figure of four parts (head, body, two legs) on two crossed planes, each part a
// quad with a face of its own on either side so that both sides are lit, mapped to its
// band of the figure's texture: it reads as a figure whichever way it faces.
constexpr uint32_t kFigureTextureId = 0x7A02;

struct FigurePart {
    float x0, x1, z0, z1; // across the plane, and down from the top of the head
    float v0, v1;         // the band of the texture
};
const FigurePart kFigureParts[] = {
    {-60, 60, -640, -500, 0.0f, 0.25f},     // head
    {-120, 120, -500, -260, 0.25f, 0.625f}, // body
    {-100, -15, -260, 0, 0.625f, 1.0f},     // left leg
    {15, 100, -260, 0, 0.625f, 1.0f},       // right leg
};

// The plane is x-z (across = 0) or y-z (across = 1).
MdlDescGeoset FigurePlane(unsigned across) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    for (const FigurePart& part : kFigureParts) {
        for (int side = 0; side < 2; ++side) {
            const uint16_t base = (uint16_t)g.vertices.size();
            const float corners[4][3] = {
                {part.x0, part.z1, 0}, {part.x1, part.z1, 1}, {part.x1, part.z0, 1}, {part.x0, part.z0, 0}};
            const float u[2] = {0, 1};
            const float v[4] = {part.v1, part.v1, part.v0, part.v0};
            for (unsigned c = 0; c < 4; ++c) {
                MdlDescVertex vertex{{0, 0, corners[c][1]}, {}, {0, 0}, {0, 0}};
                vertex.pos[across] = corners[c][0];
                const float n = side ? -1.0f : 1.0f; // the face's normal points out of the plane
                MdlEncodeNormal(across ? n : 0.0f, across ? 0.0f : n, false, vertex.normal);
                g.vertices.push_back(vertex);
                g.texSets[0].push_back(MdlEncodeTexCoord(u[(unsigned)corners[c][2]], v[c]));
            }
            const uint16_t front[6] = {0, 1, 2, 0, 2, 3}, back[6] = {0, 2, 1, 0, 3, 2};
            for (uint16_t i : side ? back : front)
                g.levels[0].push_back((uint16_t)(base + i));
        }
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

MdlDesc Figure() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kFigureTextureId);
    d.textures = {texture};
    d.geometry.geosets = {FigurePlane(0), FigurePlane(1)};
    return d;
}

// The figure with a hand: an attachment point of kHandKey beside its body at shoulder
// height, where a following ghost is held.
constexpr uint32_t kCarrierId = 0x7A03, kSparkId = 0x7A04, kSparkTextureId = 0x7A05;
constexpr uint32_t kHandKey = 0x6A4D, kSparkSequence = 10;

MdlDesc Carrier() {
    MdlDesc d = Figure();
    d.skeleton.actionPoints = {MdlActionPoint{kHandKey, {160, 0, -420}, 0, 0}};
    d.skeleton.bones[0].flags = 1u << 8; // the root bone carries the one action point
    return d;
}

// An effect: a flat yellow-white star of two crossed quads, 200 across, held by its
// carrier's hand (its own attachment key), with a one-second sequence.
MdlDesc Spark() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kSparkTextureId);
    d.textures = {texture};
    auto quad = [](unsigned across) {
        MdlDescGeoset g;
        g.texSets.resize(1);
        const float corners[4][2] = {{-100, 100}, {100, 100}, {100, -100}, {-100, -100}};
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{0, 0, corners[c][1]}, {}, {0, 0}, {0, 0}};
            v.pos[across] = corners[c][0];
            MdlEncodeNormal(across ? 1.0f : 0.0f, across ? 0.0f : -1.0f, false, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        g.groupRuns = {4};
        g.groupBones = {1};
        g.boneTable = {0};
        return g;
    };
    d.geometry.geosets = {quad(0), quad(1)};
    d.skeleton.sequences = {MdlPackedSequence{kSparkSequence, 0, 30000, 0, 0, 1.0f, 0}};
    d.skeleton.header.parentAttachKey = kHandKey;
    return d;
}

// The figure at a quarter of its size, 160 high, with the hit cylinder (radius 20,
// height 160) a character view reads its height from.
constexpr uint32_t kSmallFigureId = 0x7A06;

MdlDesc SmallFigure() {
    MdlDesc d = Figure();
    for (MdlDescGeoset& g : d.geometry.geosets)
        for (MdlDescVertex& v : g.vertices)
            for (float& c : v.pos)
                c *= 0.25f;
    d.skeleton.cylinders = {MdlCylinder{0, 20, 160, 0}, MdlCylinder{1, 20, 160, 0}};
    return d;
}

// ---- the footstep scene's ground and walkers ------------------------------------------------------
// The ground: 96-unit squares from (4000, 4000), 20 across and 12 deep, flat up to
// x = 4800 and rising by a quarter of a unit per unit up to x = 5760 (up is -z); a wooden
// deck, a prop's walkable plane, lies over the flat part at x 4096..4704, y 4704..5000.
constexpr uint32_t kWalkerId = 0x7A07, kGroundId = 0x7A08, kGroundTextureId = 0x7A09;
constexpr uint32_t kStepColumns = 20, kStepRows = 12;
const float kStepOrigin[2] = {4000, 4000};
const float kDeckRect[4] = {4096, 4704, 4704, 5000};
constexpr uint32_t kFootprintTextureId = 87548, kShadowBlobId = 9087;

float StepHeight(unsigned column) {
    const float x = kStepOrigin[0] + 96.0f * (float)column;
    return x <= 4800 ? 0.0f : -0.25f * ((x > 5760 ? 5760 : x) - 4800);
}
std::vector<float> StepHeights() {
    std::vector<float> heights;
    for (unsigned r = 0; r <= kStepRows; ++r)
        for (unsigned c = 0; c <= kStepColumns; ++c)
            heights.push_back(StepHeight(c));
    return heights;
}
bool OnDeck(float x, float y) {
    return x >= kDeckRect[0] && x < kDeckRect[2] && y >= kDeckRect[1] && y < kDeckRect[3];
}

// The ground as a model: each square's two triangles cut along y - x = constant as the
// map's height field cuts them, both faces, lit by their own normal; grass in the left
// half of the texture, the deck's planks in the right.
MdlDesc Ground() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kGroundTextureId);
    d.textures = {texture};
    d.skeleton.actionPoints.clear();
    d.geometry.collisionMeshes.clear();
    MdlDescGeoset g;
    g.texSets.resize(1);
    auto corner = [](unsigned c, unsigned r) {
        return std::array<float, 3>{kStepOrigin[0] + 96.0f * (float)c, kStepOrigin[1] + 96.0f * (float)r,
                                    StepHeight(c)};
    };
    for (unsigned r = 0; r < kStepRows; ++r)
        for (unsigned c = 0; c < kStepColumns; ++c) {
            const auto p00 = corner(c, r), p10 = corner(c + 1, r), p11 = corner(c + 1, r + 1),
                       p01 = corner(c, r + 1);
            const float u = OnDeck(p00[0] + 48, p00[1] + 48) ? 0.75f : 0.25f;
            // The height changes along x only: the upward normal of z = h(x) is (h', 0, -1)
            // made unit, the same for both triangles of a square.
            const float slopeX = (p10[2] - p00[2]) / 96.0f;
            const float length = std::sqrt(slopeX * slopeX + 1.0f);
            for (const auto& tri : {std::array<std::array<float, 3>, 3>{p00, p10, p11},
                                    std::array<std::array<float, 3>, 3>{p00, p11, p01}}) {
                const uint16_t base = (uint16_t)g.vertices.size();
                for (const auto& p : tri) {
                    MdlDescVertex v{{p[0], p[1], p[2]}, {}, {0, 0}, {0, 0}};
                    MdlEncodeNormal(slopeX / length, 0.0f, true, v.normal);
                    g.vertices.push_back(v);
                    g.texSets[0].push_back(MdlEncodeTexCoord(u, 0.5f));
                }
                for (uint16_t i : {0, 1, 2, 0, 2, 1})
                    g.levels[0].push_back((uint16_t)(base + i));
            }
        }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    return d;
}

// The small figure with the sequences a walking character plays (the keys of the
// character animations in the default weapon style), its feet down at a quarter and
// three quarters of each stride (events 2 and 6).
MdlDesc Walker() {
    MdlDesc d = SmallFigure();
    d.skeleton.actionPoints.clear();
    d.skeleton.seqEvents.clear();
    struct Seq {
        uint32_t key;
        bool steps;
    };
    const Seq seqs[] = {{0x33E46F23, false}, {0x3712868A, false}, {0x365BE353, true}, {0x365BEA51, true}};
    std::vector<std::pair<uint32_t, bool>> styled;
    for (const Seq& q : seqs)
        styled.push_back({CharAnimStyleKey(q.key, CharAnimStyleLetter(0)), q.steps});
    std::sort(styled.begin(), styled.end());
    d.skeleton.sequences.clear();
    for (const auto& [key, steps] : styled) {
        const uint8_t first = (uint8_t)d.skeleton.seqEvents.size();
        if (steps) {
            d.skeleton.seqEvents.push_back({25000, 2});
            d.skeleton.seqEvents.push_back({75000, 6});
        }
        d.skeleton.sequences.push_back(
            MdlPackedSequence{key, 0, 100000, first, (uint8_t)d.skeleton.seqEvents.size(), 1.0f, 0});
    }
    return d;
}

// The textures of the scene: the ground's (grass, planks), the footprints' atlas (a dark
// print in each quarter on a neutral grey that leaves the ground as it is) and the round
// shadow blob.
std::vector<std::pair<uint32_t, ImgFileBytes>> StepTextures() {
    return {
        {kGroundTextureId, MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
             if (x < 8)
                 return (x + y) % 5 ? 0xFF4C8A3A : 0xFF437C33;
             return y % 4 == 3 ? 0xFF5A3C22 : 0xFF9A6A40;
         })},
        {kFootprintTextureId, MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
             const float dx = ((float)(x % 8) - 3.5f) / 2.2f, dy = ((float)(y % 8) - 3.5f) / 3.4f;
             return dx * dx + dy * dy <= 1.0f ? 0xFF3A2A1A : 0x00808080;
         })},
        // The shadow overlays darken the ground by their texture's colour (the frame keeps
        // one minus it): the blob is white in its middle fading to black at its rim.
        {kShadowBlobId, MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
             const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
             const float r = std::sqrt(dx * dx + dy * dy) / 7.5f;
             const uint32_t a = r >= 1.0f ? 0u : (uint32_t)((1.0f - r) * 255.0f);
             return a << 24 | a << 16 | a << 8 | a;
         })},
    };
}

ImgFileBytes SparkTexture() {
    return MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
        const int dx = (int)x * 2 - 15, dy = (int)y * 2 - 15;
        const int r = dx * dx + dy * dy;
        return r < 40 ? 0xFFFFFFE0 : r < 120 ? 0xFFFFE040 : 0xFFE08020;
    });
}

// ---- the selection scene's projectile, ground and ring art -----------------------------------------
// The projectile: a spark 30 across (three crossed quads), its two streak points 12 units
// either side of its flight (the model's x), with the flight sequence it plays.
constexpr uint32_t kBoltId = 0x7A0A, kSelectGroundId = 0x7A0B;
constexpr uint32_t kStreakPointKey = 0x5D820664, kFlightSequence = 0xF60D3909;
constexpr uint32_t kRingTextureId = 9089, kDashedRingTextureId = 9091, kStreakTextureId = 9192;

MdlDesc Bolt() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kSparkTextureId);
    d.textures = {texture};
    d.geometry.collisionMeshes.clear();
    // The quad across axes a and b (0 x, 1 y, 2 z).
    auto quad = [](unsigned a, unsigned b) {
        MdlDescGeoset g;
        g.texSets.resize(1);
        const float corners[4][2] = {{-15, 15}, {15, 15}, {15, -15}, {-15, -15}};
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{0, 0, 0}, {}, {0, 0}, {0, 0}};
            v.pos[a] = corners[c][0];
            v.pos[b] = corners[c][1];
            MdlEncodeNormal(0.0f, 0.0f, true, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        g.groupRuns = {4};
        g.groupBones = {1};
        g.boneTable = {0};
        return g;
    };
    d.geometry.geosets = {quad(0, 1), quad(0, 2), quad(1, 2)};
    d.skeleton.actionPoints = {MdlActionPoint{kStreakPointKey, {-12, 0, 0}, 0, 0},
                               MdlActionPoint{kStreakPointKey, {12, 0, 0}, 0, 0}};
    d.skeleton.bones[0].flags = 2u << 8; // the root bone carries both points
    d.skeleton.sequences = {MdlPackedSequence{kFlightSequence, 0, 30000, 0, 0, 1.0f, 0}};
    return d;
}

// Flat grass under the selection scene: x 4300..5700, y 4600..6400 at height 0.
MdlDesc SelectGround() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kGroundTextureId);
    d.textures = {texture};
    d.skeleton.actionPoints.clear();
    d.geometry.collisionMeshes.clear();
    MdlDescGeoset g;
    g.texSets.resize(1);
    const float corners[4][2] = {{4300, 4600}, {5700, 4600}, {5700, 6400}, {4300, 6400}};
    for (const auto& c : corners) {
        MdlDescVertex v{{c[0], c[1], 0}, {}, {0, 0}, {0, 0}};
        MdlEncodeNormal(0.0f, 0.0f, true, v.normal);
        g.vertices.push_back(v);
        g.texSets[0].push_back(MdlEncodeTexCoord(0.25f, 0.5f));
    }
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    g.groupRuns = {4};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    return d;
}

// The ring art: 64 x 64, a white ring from 0.75 to 0.95 of the radius on a clear ground;
// the dashed one broken into twelve dashes.
ImgFileBytes RingTexture(bool dashed) {
    constexpr unsigned kSide = 64;
    ImgFileBytes pixels;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x) {
            const float dx = ((float)x + 0.5f) / (kSide / 2) - 1.0f, dy = ((float)y + 0.5f) / (kSide / 2) - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            bool on = r >= 0.75f && r <= 0.95f;
            if (dashed && on)
                on = (int)std::floor((std::atan2(dy, dx) + 3.1415927f) / (3.1415927f / 6)) % 2 == 0;
            const uint32_t c = on ? 0xFFFFFFFF : 0x00FFFFFF;
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, kSide, kSide), pixels);
}

// The streak's texture: white, soft towards its two edges.
ImgFileBytes StreakTexture() {
    return MdlPictureTexture([](unsigned, unsigned y) -> uint32_t {
        const float edge = std::fabs((float)y - 7.5f) / 7.5f;
        return (uint32_t)((1.0f - edge * edge) * 255.0f) << 24 | 0xFFFFFF;
    });
}

// 16 x 16: a face with dark hair and eyes, a red shirt with a belt, blue trousers.
ImgFileBytes FigureTexture() {
    return MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
        if (y < 4) {
            if (y == 0)
                return 0xFF402810;
            return y == 2 && (x == 4 || x == 11) ? 0xFF202020 : 0xFFE8B890;
        }
        if (y < 10)
            return y == 9 ? 0xFF302010 : (x == 7 || x == 8 ? 0xFFE0D040 : 0xFFC03028);
        return y == 15 ? 0xFF301808 : 0xFF3050A0;
    });
}

// Where a suite watches from: the scene's eye with the whole circle in view, or, for the
// picture, a nearer eye whose narrower view fills the frame with the walkers.
struct Camera {
    const float* eye;
    const float* target;
    float halfWidth; // of the far plane, at depth 8000
};
const Camera kSceneCamera = {kSceneEye, kSceneTarget, 5000};
const float kPictureEye[3] = {kCentre, kCentre - 3900, -2300};
const float kPictureTarget[3] = {kCentre, kCentre + 200, -150};
const Camera kPictureCamera = {kPictureEye, kPictureTarget, 5600};

void SetCamera(const Camera& camera) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLookAt(GR_TRANSFORM_VIEW, camera.eye, camera.target, kUp);
    const float frustum[4] = {-camera.halfWidth, -camera.halfWidth * 0.75f, camera.halfWidth,
                              camera.halfWidth * 0.75f}; // the far plane's rectangle
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
}

class AvRenderTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        ModelViewReset();
        SetCamera(m_camera);
        GrDeviceFlush(nullptr);
        Sent();
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kFigureId, Figure());
        MdlAddToArchive(&builder, kCarrierId, Carrier());
        MdlAddToArchive(&builder, kSparkId, Spark());
        const ImgFileBytes spark = SparkTexture();
        builder.AddFile(kSparkTextureId, 0, ArchiveBytes(spark.begin(), spark.end()));
        const ImgFileBytes texture = FigureTexture();
        builder.AddFile(kFigureTextureId, 0, ArchiveBytes(texture.begin(), texture.end()));
        MdlAddToArchive(&builder, kSmallFigureId, SmallFigure());
        MdlAddToArchive(&builder, kWalkerId, Walker());
        MdlAddToArchive(&builder, kGroundId, Ground());
        for (const auto& [id, bytes] : StepTextures())
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        const ImgFileBytes bar = AvMarkerBarTexture(), pointer = AvMarkerPointerTexture();
        builder.AddFile(AV_MARKER_BAR_FILE_ID, 0, ArchiveBytes(bar.begin(), bar.end()));
        builder.AddFile(AV_MARKER_POINTER_FILE_ID, 0, ArchiveBytes(pointer.begin(), pointer.end()));
        MdlAddToArchive(&builder, kBoltId, Bolt());
        MdlAddToArchive(&builder, kSelectGroundId, SelectGround());
        const ImgFileBytes ring = RingTexture(false), dashed = RingTexture(true), streak = StreakTexture();
        builder.AddFile(kRingTextureId, 0, ArchiveBytes(ring.begin(), ring.end()));
        builder.AddFile(kDashedRingTextureId, 0, ArchiveBytes(dashed.begin(), dashed.end()));
        builder.AddFile(kStreakTextureId, 0, ArchiveBytes(streak.begin(), streak.end()));
        UseArchive(builder);
        m_agents = std::make_unique<AgentTestScope>();
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        const float rect[4] = {0, 0, 10000, 10000};
        MapSeamSetRect(rect);
        MapSeamSetGround(true, 0.0f, nullptr);
        MapSeamSetWalkable(true);
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        AvInitialize();
    }
    void TearDown() override {
        g_agentNoteHook = nullptr;
        AvShutdown();
        m_agents.reset();
        AvSeamSetFactories(nullptr);
        MapSeamSetWalkable(false);
        ModelViewReset();
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }

    // Plays the scene; draw gets each frame's list as AvCollectModels left it.
    void Play(const std::function<void(unsigned frame, const TArray<HGrModel>& list)>& draw) {
        std::vector<AgentTraceStep> steps;
        std::string error;
        ASSERT_TRUE(AgentTraceParse(m_script, &steps, &error)) << error;
        s_self = this;
        g_agentNoteHook = [](const AgentNotifyRecord* note) {
            if (note->type != AGENT_NOTIFY_ADDED)
                return;
            if (s_self->m_onAdded) {
                s_self->m_onAdded(note->agent);
                return;
            }
            AvCharCreate(note->agent, 0);
            if (IAgentView::CAgentView* view = ManagerFindCharView(note->agent))
                view->SetModel(s_self->Create(PseudoPath(s_self->m_figureId), MODEL_FLAG_MATERIALS_AT_ONCE));
        };
        AvLoopbackFeed feed;
        ASSERT_TRUE(feed.Start(steps, 103)) << feed.Error();
        size_t next = 0;
        uint32_t now = 0;
        bool delivered = true;
        const float* eye = m_camera.eye;
        const float* target = m_camera.target;
        const float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        for (unsigned frame = 0; frame < m_frames && delivered; ++frame) {
            while (delivered && next < steps.size() && steps[next].atMs <= now)
                delivered = feed.Deliver(next++);
            AvSetEye(eye, target);
            AvUpdate(kFrameMs / 1000.0f);
            ModelAdvanceTime(kFrameMs / 1000.0f);
            ModelViewSet(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);
            SetCamera(m_camera);
            if (m_beforeCollect)
                m_beforeCollect(frame);
            TArray<HGrModel> list;
            unsigned first = 0, count = 0;
            AvCollectModels(kFrameMs / 1000.0f, &list, &first, &count);
            draw(frame, list);
            ArrayClear(&list);
            now += kFrameMs;
        }
        EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
        if (m_beforeStop)
            m_beforeStop(feed);
        feed.Stop();
        g_agentNoteHook = nullptr;
    }
    // Each view's model named by its agent and the figure's geosets (shared by every
    // view), for the canonical stream.
    static std::map<std::string, std::string> Labels() {
        std::map<std::string, std::string> labels;
        for (AgentId id = 1; id <= kAgents; ++id) {
            const IAgentView::CAgentView* view = ManagerFindAgent(id);
            if (!view || !view->m_model)
                continue;
            const std::string name = "view" + std::to_string(id);
            CIGrModel* gr = IGrModelDeref(ModelGetGrModel(view->m_model));
            labels["model=" + std::to_string(gr->m_id)] = name;
            for (const GrSubmodel& r : gr->m_submodel)
                labels["geoset=" + std::to_string(r.geosetId)] = "figure/" + std::to_string(r.index);
        }
        return labels;
    }

    std::unique_ptr<AgentTestScope> m_agents;
    uint32_t m_figureId = kFigureId;
    Camera m_camera = kSceneCamera;
    std::string m_script = Script();
    unsigned m_frames = kFrames;
    std::function<void(unsigned frame)> m_beforeCollect;
    std::function<void(AgentId agent)> m_onAdded; // in place of a test view with the figure
    std::function<void(AvLoopbackFeed& feed)> m_beforeStop; // the peer is still there
    static inline AvRenderTest* s_self;
};

TEST_F(AvRenderTest, TheViewsModelsAreDrawnWhereTheirAgentsWalk) {
    std::string text;
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
        GrDeviceEndFrame(nullptr);
        const std::string stream = Sent();
        if (frame == 0 || frame == 300 || frame == kFrames - 1)
            text += "frame " + std::to_string(frame) + "\n" + Canonical(stream, Labels());
    });
    GrExpectGolden("Tests/Game/AgentView/Golden", "AgentViewFrames", text);
}

// Picking by the drawn figure: with no controlled view a cylinder hit nearer than 500
// does not count, so the figures below are picked by their models alone, and a model hit
// counts only farther than 20 units along the ray: a nearer one gives way to the figure
// behind it.
TEST_F(AvRenderTest, AModelHitCountsOnlyFartherThanTwentyUnits) {
    // The eye looks along +x, 300 units up; the ray through the screen's centre runs 30
    // units beside the figures' feet, through their bodies' plane across it.
    const float eye[3] = {1000, 970, -300}, target[3] = {2000, 970, -300};
    const Camera camera = {eye, target, 5000};
    SetCamera(camera);
    AvSetEye(eye, target);
    float origin[3];
    GrTransformScreenToWorld(origin, 0, 0, 0);
    struct Case {
        float distance; // of the nearer figure's body along the ray
        bool nearerPicked;
    } cases[] = {{15, false}, {19.5f, false}, {20.5f, true}, {120, true}};
    AgentId next = 0;
    for (const Case& c : cases) {
        const AgentId nearer = ++next, farther = ++next;
        for (const auto& [agent, x] : {std::pair{nearer, origin[0] + c.distance}, std::pair{farther, origin[0] + 400}}) {
            AgentTestSpec spec;
            spec.agent = agent;
            spec.x = x;
            spec.y = 1000;
            AgentTestAdd(spec);
            CTestView* view = new CTestView(agent, AV_TYPE_CHAR);
            view->SetModel(Create(PseudoPath(kFigureId), MODEL_FLAG_MATERIALS_AT_ONCE));
            view->m_flags |= AV_FLAG_ANIMATED;
            ManagerAddAgent(view);
        }
        // Both figures drawn once their files arrived.
        bool drawn = false;
        for (unsigned i = 0; i < 2000 && !drawn; ++i) {
            AvUpdate(kFrameMs / 1000.0f);
            SetCamera(camera);
            TArray<HGrModel> list;
            AvCollectModels(kFrameMs / 1000.0f, &list, nullptr, nullptr);
            ArrayClear(&list);
            drawn = ManagerFindAgent(nearer)->m_frameModelCount && ManagerFindAgent(farther)->m_frameModelCount;
            if (!drawn)
                ExeSleep(1);
        }
        ASSERT_TRUE(drawn);
        EXPECT_FLOAT_EQ(ManagerFindAgent(nearer)->m_position.x, origin[0] + c.distance);
        const float centre[2] = {0, 0};
        EXPECT_EQ(AvPickAgent(AV_TYPE_CHAR, centre), c.nearerPicked ? nearer : farther) << c.distance;
        for (AgentId agent : {nearer, farther})
            ManagerDestroyAgent(ManagerFindAgent(agent));
    }
}

// The picture at 320 x 240, lit by a zone of its own: a sun from above and behind the
// eye, with some ambient light, so that the figures' colours and sides show.
constexpr uint32_t kPictureWidth = 320, kPictureHeight = 240;

class AvPictureTest : public AvRenderTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        m_camera = kPictureCamera;
        AvRenderTest::SetUp();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        if (m_dx.m_device) {
            GrDeviceSetModeMetric(m_dx.m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kPictureWidth);
            GrDeviceSetModeMetric(m_dx.m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kPictureHeight);
            GrDeviceSetMode(m_dx.m_device, GR_MODE_WINDOWED);
            EXPECT_TRUE(GrDeviceValidate(m_dx.m_device));
        }
        SetCamera(m_camera);
        m_zone = GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE);
        m_sun = GrLightCreateInZone(m_zone, GR_LIGHT_DIRECTIONAL, 0xFFFFF0E0, 0.8f);
        GrLightSetSecondaryColor(m_sun, 0xFFC0C8D8, 0.45f);
        const float down[3] = {0.35f, 0.55f, 0.76f};
        GrLightSetDirection(m_sun, down, 0);
        GrLightEnable(m_sun);
        GrLightZoneSelect(m_zone);
    }
    void TearDown() override {
        AvShutdown();
        AvInitialize(); // the views' models go before the stand-in stops
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        GrLightZoneSelectGlobal();
        HandleClose(m_sun);
        HandleClose(m_zone);
        m_dx.Stop();
        AvRenderTest::TearDown();
    }
    // Every view's texture has arrived (the archive's reads run beside the frames).
    static bool TexturesReady() {
        for (AgentId id = 1; id <= kAgents; ++id) {
            const IAgentView::CAgentView* view = ManagerFindAgent(id);
            if (!view || !view->m_model)
                continue;
            const CModelGeometryRecord* g = Rec(view->m_model)->m_geom;
            for (uint32_t i = 0; g && i < g->m_textureCount; ++i) {
                CIGrTexture2dData* data =
                    g->m_baseTexs && g->m_baseTexs[i] ? GrTextureDataOf(g->m_baseTexs[i]) : nullptr;
                if (!data || !data->IsReady())
                    return false;
            }
        }
        return true;
    }
    std::vector<uint32_t> DrawFrame(const std::vector<HGrModel>& models) {
        std::vector<uint32_t> pixels(kPictureWidth * kPictureHeight, 0);
        GrDeviceClear(m_dx.m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF405060);
        GrDeviceRender(m_dx.m_device, (unsigned)models.size(), models.data(), 0);
        const uint32_t dims[2] = {kPictureWidth, kPictureHeight};
        GrDeviceCapture(m_dx.m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_dx.m_device);
        return pixels;
    }
    Dx9 m_dx;
    HGrLightZone m_zone = nullptr;
    HGrLight m_sun = nullptr;
};

TEST_F(AvPictureTest, TheLastFrameOnTheRasteriser) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (frame != kFrames - 1)
            return;
        for (unsigned i = 0; i < 2000 && !TexturesReady(); ++i)
            ExeSleep(1);
        EXPECT_TRUE(TexturesReady());
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(DrawFrame(models));
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-AgentViewFrame-599.png").c_str(), bytes.data(),
                                           kPictureWidth, kPictureHeight));
        }
        EXPECT_EQ(D3dCompareGolden("Tests/Game/AgentView/Golden/AgentViewFrame-599.png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
}

// One character walks for 8 seconds (480 frames); a spark follows its hand, a second
// spark of duration 0 plays its second out where the walk started and goes, and a water
// spark rides the water level under the character.
constexpr unsigned kGhostFrames = 480;

std::string GhostScript() {
    std::string text = "0 31 time=1000\n";
    text += Format("0 32 agent=1 creationValue=10 def=1 flags=0 position=4400,5000 facing=1,0 facingMode=1 "
                   "maxSpeed=150 moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf "
                   "segmentPoint=inf,inf\n");
    for (uint32_t t = 100; t <= kGhostFrames * kFrameMs; t += 100) {
        text += Format("%u 30 time=100\n", t);
        if (t == 500)
            text += "500 41 agent=1 point=5600,5000\n";
    }
    return text;
}

const float kGhostEye[3] = {5000, 3400, -900};
const float kGhostTarget[3] = {5000, 5000, -250};
const Camera kGhostCamera = {kGhostEye, kGhostTarget, 4600};
const Camera kCharCamera = {AvCharScene::EYE, AvCharScene::TARGET, 6200};

// Makes the three ghosts once the character's view exists, and keeps what they do.
struct GhostScene {
    Ghost* follow = nullptr;
    Ghost* once = nullptr;
    Ghost* water = nullptr;
    bool onceGone = false;
    std::vector<MathVec3> followPositions, handPoints;
    float waterZ = 0;

    void Frame(unsigned frame, const HModel sparks[3]) {
        IAgentView::CAgentView* view = ManagerFindAgent(1);
        if (!view || !view->m_model)
            return;
        if (!follow) {
            view->m_flags |= AV_FLAG_ANIMATED; // as a character view's once its model plays
            follow = GhostCreateAtAgent(sparks[0], kSparkSequence, std::numeric_limits<float>::infinity(), 1, 0);
            GhostFollowAgent(follow, 1);
            const MathVec3 start = {4400, 5000, -300};
            ModelSetPositionOnly(sparks[1], start); // a ghost made from a model stands where the model does
            once = GhostCreate(sparks[1], kSparkSequence, 0.0f, start, 0);
            water = GhostCreate(sparks[2], kSparkSequence, std::numeric_limits<float>::infinity(), MathVec3{},
                                GHOST_FLAG_WATER_EFFECT);
            GhostFollowAgent(water, 1);
            return;
        }
        unsigned active = 0, dying = 0, free = 0;
        GhostGetListCounts(&active, &dying, &free);
        onceGone = onceGone || active == 2;
        // Ghosts are placed before the views are posed, so a ghost holds the hand where
        // the last frame left it: the follower's place now is the hand's one frame back.
        if (frame % 60 == 0) {
            MathVec3 hand;
            if (AvUtilGetActionPoint(view->m_model, kHandKey, &hand))
                handPoints.push_back(hand);
        } else if (frame % 60 == 1 && followPositions.size() < handPoints.size()) {
            followPositions.push_back(follow->position);
        }
        waterZ = water->position.z;
    }
};

class AvGhostSceneTest : public AvRenderTest {
protected:
    void SetUp() override {
        m_camera = kGhostCamera;
        AvRenderTest::SetUp();
        m_script = GhostScript();
        m_frames = kGhostFrames;
        m_figureId = kCarrierId;
        AvSeamSetWaterLevel(true, -60.0f);
        for (HModel& spark : m_sparks)
            spark = Create(PseudoPath(kSparkId), MODEL_FLAG_MATERIALS_AT_ONCE);
        m_beforeCollect = [this](unsigned frame) { m_scene.Frame(frame, m_sparks); };
    }
    void TearDown() override {
        AvSeamSetWaterLevel(false, 0);
        AvRenderTest::TearDown();
    }
    HModel m_sparks[3] = {};
    GhostScene m_scene;
};

TEST_F(AvGhostSceneTest, GhostsFollowPlayOutAndRideTheWater) {
    std::string text;
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
        GrDeviceEndFrame(nullptr);
        const std::string stream = Sent();
        if (frame == 0 || frame == 120 || frame == kGhostFrames - 1) {
            std::map<std::string, std::string> labels = Labels();
            const std::pair<Ghost*, const char*> ghosts[] = {
                {m_scene.follow, "follow"}, {m_scene.once, "once"}, {m_scene.water, "water"}};
            for (const auto& ghost : ghosts) {
                if (!ghost.first->model)
                    continue;
                CIGrModel* gr = IGrModelDeref(ModelGetGrModel(ghost.first->model));
                labels["model=" + std::to_string(gr->m_id)] = ghost.second;
                for (const GrSubmodel& r : gr->m_submodel)
                    labels["geoset=" + std::to_string(r.geosetId)] = "spark/" + std::to_string(r.index);
            }
            text += "frame " + std::to_string(frame) + "\n" + Canonical(stream, labels);
        }
    });
    ASSERT_TRUE(m_scene.follow);
    ASSERT_GE(m_scene.followPositions.size(), 5u);
    for (size_t i = 0; i < m_scene.followPositions.size(); ++i) {
        EXPECT_NEAR(m_scene.followPositions[i].x, m_scene.handPoints[i].x, 1e-3f) << i;
        EXPECT_NEAR(m_scene.followPositions[i].y, m_scene.handPoints[i].y, 1e-3f) << i;
    }
    EXPECT_GT(m_scene.handPoints.back().x, m_scene.handPoints.front().x + 500) << "the hand walked";
    EXPECT_TRUE(m_scene.onceGone) << "the one-shot spark played out and went";
    EXPECT_NEAR(m_scene.waterZ, -60.5f, 1e-4f);
    GrExpectGolden("Tests/Game/AgentView/Golden", "GhostSceneFrames", text);
}

class AvGhostPictureTest : public AvPictureTest {
protected:
    void SetUp() override {
        AvPictureTest::SetUp();
        m_camera = kGhostCamera;
        SetCamera(m_camera);
        m_script = GhostScript();
        m_frames = 121;
        m_figureId = kCarrierId;
        AvSeamSetWaterLevel(true, -60.0f);
        for (HModel& spark : m_sparks)
            spark = Create(PseudoPath(kSparkId), MODEL_FLAG_MATERIALS_AT_ONCE);
        m_beforeCollect = [this](unsigned frame) { m_scene.Frame(frame, m_sparks); };
    }
    void TearDown() override {
        AvSeamSetWaterLevel(false, 0);
        AvPictureTest::TearDown();
    }
    HModel m_sparks[3] = {};
    GhostScene m_scene;
};

TEST_F(AvGhostPictureTest, Frame120OnTheRasteriser) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (frame != 120)
            return;
        for (unsigned i = 0; i < 2000 && !TexturesReady(); ++i)
            ExeSleep(1);
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(DrawFrame(models));
        EXPECT_EQ(D3dCompareGolden("Tests/Game/AgentView/Golden/GhostScene-120.png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
}

// The character scene of AvCharScene.h drawn: after 2 s the frame on the rasteriser
// equals Golden/CharScene-124.png (the figures, the markers over the wounded and the
// selected, the pointer over the targeted one).
class AvCharPictureTest : public AvPictureTest {
protected:
    void SetUp() override {
        AvPictureTest::SetUp();
        m_camera = kCharCamera;
        SetCamera(m_camera);
        m_script = AvCharScene::Script();
        m_frames = AvCharScene::FRAMES;
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        // The character client registers its own objects for characters; the scene
        // hears of them through the test's objects.
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        AvCharScene::Prepare(kSmallFigureId);
        m_onAdded = AvCharScene::Create;
        m_beforeCollect = AvCharScene::Frame;
    }
    void TearDown() override {
        CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
        PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        MissionStandInReset();
        AvPictureTest::TearDown();
    }
    // The marker textures have arrived too (their opens share the views' data).
    static bool MarkerTexturesReady() {
        bool ready = true;
        for (uint32_t id : {AV_MARKER_BAR_FILE_ID, AV_MARKER_POINTER_FILE_ID}) {
            char16_t path[8];
            FileIdToPath(path, id);
            HGrTexture texture = GrTextureCreateFromFile(path, 0);
            CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
            ready = ready && data && data->IsReady();
            HandleCloseSafe(texture);
        }
        return ready;
    }
};

TEST_F(AvCharPictureTest, SixCharactersWithTheirMarkersAfterTwoSeconds) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (frame != AvCharScene::FRAMES - 1)
            return;
        for (unsigned i = 0; i < 2000 && !(TexturesReady() && MarkerTexturesReady()); ++i)
            ExeSleep(1);
        EXPECT_TRUE(TexturesReady() && MarkerTexturesReady());
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(DrawFrame(models));
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-CharScene-124.png").c_str(), bytes.data(),
                                           kPictureWidth, kPictureHeight));
        }
        EXPECT_EQ(D3dCompareGolden("Tests/Game/AgentView/Golden/CharScene-124.png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
}



// Three characters walk for 6 s over the ground of Ground(): two side by side from the
// flat part up the slope, one along the deck (plane 1). On a game map every party
// member steps, so each leaves footprints where its feet fall on the terrain and none on
// the deck; shadow setting 3 on a device that renders to textures gives each of the
// three a texture shadow. The overlays are drawn by the map's overlay render. The frames
// at 2 s and 6 s on the rasteriser equal Golden/FootstepScene-2s.png and -6s.png.
constexpr unsigned kStepFrames = 375; // 6 s of 16 ms frames
constexpr uint32_t kStepPlayer = 7;
const float kStepEye[3] = {4700, 4000, -800};
const float kStepTarget[3] = {4750, 4600, -40};
const Camera kStepCamera = {kStepEye, kStepTarget, 6000};

std::string StepScript() {
    std::string text = "0 31 time=1000\n";
    const struct {
        unsigned x, y, plane, toX;
    } kWalks[] = {{4300, 4450, 0, 5600}, {4300, 4250, 0, 5600}, {4150, 4850, 1, 4650}};
    for (AgentId id = 1; id <= 3; ++id) {
        const auto& w = kWalks[id - 1];
        text += Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%u,%u plane=%u facing=1,0 "
                       "facingMode=1 maxSpeed=150 moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       id, id * 10, w.x, w.y, w.plane);
    }
    for (uint32_t t = 100; t <= kStepFrames * kFrameMs; t += 100) {
        text += Format("%u 30 time=100\n", t);
        if (t == 500)
            for (AgentId id = 1; id <= 3; ++id)
                text += Format("500 41 agent=%u point=%u,%u plane=%u currentPlane=%u\n", id, kWalks[id - 1].toX,
                               kWalks[id - 1].y, kWalks[id - 1].plane, kWalks[id - 1].plane);
    }
    return text;
}

class AvStepPictureTest : public AvPictureTest {
protected:
    void SetUp() override {
        AvPictureTest::SetUp();
        if (HasFatalFailure() || !m_dx.m_device)
            return;
        m_camera = kStepCamera;
        SetCamera(m_camera);
        // A sunlit scene: the sun at full strength and some ambient light (0.45), so that
        // the ground under a shadow keeps 45 % of its light. (Without sun the shadows are
        // the faintest the light allows: 75 % kept.)
        const uint32_t light[5] = {0xFFFFFFFF, 0x3EE66666, 0xFFFFFFFF, 0x3F800000, 0x3F32B8C2};
        MapSeamSetLight(0, light);
        m_script = StepScript();
        m_frames = kStepFrames;
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        MissionStandInTable mission = {};
        mission.map = 1;
        mission.playerId = kStepPlayer;
        MissionStandInSet(mission);
        AvMapInit();
        const uint32_t words[5] = {kWalkerId, 0, 0, 0, 0};
        CharCliNpcClassSet(1, words, 1, 20, nullptr);
        // The three players form the own party (5).
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
        PartyCliOnBuildStart(5);
        for (uint32_t player = kStepPlayer; player < kStepPlayer + 3; ++player)
            PartyCliOnPlayerAdd(5, player, 0);
        PartyCliOnBuildEnd(5);
        PartyCliOnOwnParty(5, 0);
        const std::vector<float> heights = StepHeights();
        MapSeamSetHeightField(kStepOrigin, kStepColumns, kStepRows, heights.data());
        MapSeamSetOverlaysMade(true);
        // The stand-in's device renders to textures; shadows and footprints start again on it.
        const uint32_t caps = GrDeviceGetMetric(m_dx.m_device, GR_METRIC_CAPS);
        EXPECT_TRUE(caps & 0x80000) << std::hex << caps;
        ShadowsShutdown();
        ShadowsInitialize();
        AvSetPref(0, 3);
        FootprintShutdown();
        FootprintInit();
        m_ground = Create(PseudoPath(kGroundId), MODEL_FLAG_MATERIALS_AT_ONCE);
        m_onAdded = [](AgentId agent) {
            AvCharCreatePlayer(agent, CHAR_CLASS_MONSTER_BASE + 1, kStepPlayer + agent - 1);
            AvCharScene::WearClassFigure(agent, CHAR_CLASS_MONSTER_BASE + 1);
        };
        m_beforeCollect = [](unsigned frame) {
            if (frame == 1)
                AvSetControlledAgent(1);
        };
    }
    void TearDown() override {
        AvSetPref(0, 0);
        AvPictureTest::TearDown(); // the views and their shadows go
        MapSeamSetOverlaysMade(false);
        MapSeamSetHeightField(kStepOrigin, 0, 0, nullptr);
        const uint32_t light[5] = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0x3F800000, 0x3F32B8C2};
        MapSeamSetLight(0, light);
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, nullptr);
        CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
        PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        MissionStandInReset();
    }
    // Every file the scene reads has arrived: the views' figures, the ground's and the
    // footprints' and blob's textures.
    bool SceneTexturesReady() {
        if (!TexturesReady())
            return false;
        for (uint32_t id : {kGroundTextureId, kFootprintTextureId, kShadowBlobId}) {
            char16_t path[8];
            FileIdToPath(path, id);
            HGrTexture texture = GrTextureCreateFromFile(path, 0);
            CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
            const bool ready = data && data->IsReady();
            HandleCloseSafe(texture);
            if (!ready)
                return false;
        }
        return true;
    }
    // The frame's models: the views', the ground and the map's overlays in the current view.
    std::vector<uint8_t> Picture(const TArray<HGrModel>& list) {
        for (unsigned i = 0; i < 2000 && !SceneTexturesReady(); ++i)
            ExeSleep(1);
        EXPECT_TRUE(SceneTexturesReady());
        TArray<HGrModel> extra;
        ModelAnimate(m_ground, 0, &extra, 0);
        MapEmptyOverlayRender(&extra);
        GrModelsSetView(extra.Count(), extra.Data());
        std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        models.insert(models.end(), extra.Data(), extra.Data() + extra.Count());
        ArrayClear(&extra);
        return D3dOpaqueBytes(DrawFrame(models));
    }
    HModel m_ground = nullptr;
};

TEST_F(AvStepPictureTest, FootprintsOnTheSlopeNoneOnTheDeckAndTextureShadowsAtTwoAndSixSeconds) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        const char* name = frame == 124 ? "FootstepScene-2s" : frame == kStepFrames - 1 ? "FootstepScene-6s" : nullptr;
        if (!name) {
            GrDeviceEndFrame(m_dx.m_device);
            return;
        }
        // Every walker has a texture shadow (a rectangle) and the terrain's walkers left prints.
        EXPECT_EQ(MapSeamOverlayCount(), 3u);
        for (unsigned i = 0; i < MapSeamOverlayCount(); ++i)
            EXPECT_FALSE(MapSeamOverlayAt(i)->circle) << i;
        uint32_t chunk[5] = {};
        HGrDynaset prints = nullptr;
        EXPECT_TRUE(FootprintGetChunk(1, 1, chunk, &prints) && chunk[0] > 0);
        const std::vector<uint8_t> bytes = Picture(list);
        EXPECT_EQ(D3dCompareGolden(std::string("Tests/Game/AgentView/Golden/") + name + ".png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
}

// The controlled walker's shadow texture, read back once it was drawn: the figure seen
// from the sun fills its middle as a white silhouette (grey only where its edges were
// filtered, never its own colours), the margin the narrowed viewport leaves keeps the
// clear black, and the figure covers only part of it (a texture copied from one texel of
// the render target would be a single colour throughout). QV_MILESTONE_PNG=<path> writes
// the texture beside it.
TEST_F(AvStepPictureTest, TheShadowTextureHoldsTheFigureSeenFromTheSun) {
    ASSERT_TRUE(m_dx.m_device);
    m_frames = 40;
    std::vector<uint32_t> pixels;
    constexpr uint32_t kSide = 128; // setting 3's textures
    Play([&](unsigned frame, const TArray<HGrModel>&) {
        if (frame + 1 == m_frames) {
            const auto* view = static_cast<const IAgentView::CCharView*>(ManagerFindAgent(1));
            ShadowState state = {};
            ASSERT_TRUE(view && view->m_shadow && ShadowGetState((HShadow)view->m_shadow, &state));
            HGrTexture texture = ShadowGetPoolTexture(state.textureIndex);
            ASSERT_TRUE(texture);
            pixels.assign(kSide * kSide, 0x12345678);
            GrDeviceSetRenderTarget(m_dx.m_device, texture, 0);
            const uint32_t dims[2] = {kSide, kSide};
            GrDeviceCapture(m_dx.m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
            GrDeviceSetRenderTarget(m_dx.m_device, nullptr, 1);
        }
        GrDeviceEndFrame(m_dx.m_device);
    });
    ASSERT_EQ(pixels.size(), (size_t)kSide * kSide);
    const char* out = getenv("QV_MILESTONE_PNG");
    if (out && *out) {
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(pixels);
        EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-ShadowTexture.png").c_str(), bytes.data(), kSide, kSide));
    }
    const uint32_t clear = pixels[0];
    EXPECT_EQ(clear & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels[(kSide / 2) * kSide + kSide / 2] & 0xFFFFFF, 0xFFFFFFu) << "the figure's middle is the centre";
    for (uint32_t pixel : pixels) {
        const uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        if (r != g || g != b) {
            ADD_FAILURE() << std::hex << pixel << ": a colour of the figure's own";
            break;
        }
    }
    size_t figure = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const bool margin = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
            if (margin) {
                EXPECT_EQ(pixels[y * kSide + x], clear) << x << ", " << y;
            }
            figure += pixels[y * kSide + x] != clear;
        }
    EXPECT_GT(figure, kSide * kSide / 50) << "too little of the figure";
    EXPECT_LT(figure, kSide * kSide / 2) << "the figure fills the texture";
}

// The selection scene of AvSelectScene.h drawn, its movement messages sent by the game
// peer over loopback: the player's picks and cycling send the selections (192) in order,
// and two frames on the rasteriser equal golden pictures: at frame 25 the target ring
// under hostile 3, picked by the screen point of its figure
// (Golden/SelectScene-25.png); at frame 75 the target ring under friend 5, the fainter
// highlight under friend 6 and the projectile in flight towards hostile 3 trailing its
// streak (Golden/SelectScene-75.png).
class AvSelectPictureTest : public AvPictureTest {
protected:
    void SetUp() override {
        AvPictureTest::SetUp();
        if (HasFatalFailure() || !m_dx.m_device)
            return;
        m_camera = Camera{AvSelectScene::EYE, AvSelectScene::TARGET, AvSelectScene::HALF_WIDTH};
        SetCamera(m_camera);
        m_script = AvSelectScene::Script();
        m_frames = AvSelectScene::FRAMES;
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        GcGameModuleAdd(CharCliGetRows());
        AvSelectScene::Prepare(kSmallFigureId);
        MapSeamSetOverlaysMade(true);
        // The ring art and the shadows' blob start again on the stand-in's device.
        AvSelectShutdown();
        AvSelectInit();
        ShadowsShutdown();
        ShadowsInitialize();
        m_ground = Create(PseudoPath(kSelectGroundId), MODEL_FLAG_MATERIALS_AT_ONCE);
        // The projectile's model is resident before it is fired.
        char16_t bolt[8];
        FileIdToPath(bolt, kBoltId);
        for (unsigned i = 0; i < 2000 && ModelPreload(bolt) != 1; ++i)
            ExeSleep(1);
        m_onAdded = [](AgentId agent) { AvSelectScene::Create(agent); };
    }
    void TearDown() override {
        ModelPreloadShutdown(); // the preloaded projectile goes before the count of live models
        AvPictureTest::TearDown(); // the views and their rings go
        MapSeamSetOverlaysMade(false);
        CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
        PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        MissionStandInReset();
    }
    bool SceneTexturesReady() {
        if (!TexturesReady())
            return false;
        for (uint32_t id : {kGroundTextureId, kSparkTextureId, kRingTextureId, kStreakTextureId, kShadowBlobId}) {
            char16_t path[8];
            FileIdToPath(path, id);
            HGrTexture texture = GrTextureCreateFromFile(path, 0);
            CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
            const bool ready = data && data->IsReady();
            HandleCloseSafe(texture);
            if (!ready)
                return false;
        }
        return true;
    }
    // The frame's models: the views', the projectile's and the streak's, the ground and
    // the map's overlays (the rings and the shadows).
    std::vector<uint8_t> Picture(const TArray<HGrModel>& list) {
        for (unsigned i = 0; i < 2000 && !SceneTexturesReady(); ++i)
            ExeSleep(1);
        EXPECT_TRUE(SceneTexturesReady());
        TArray<HGrModel> extra;
        ModelAnimate(m_ground, 0, &extra, 0);
        MapEmptyOverlayRender(&extra);
        GrModelsSetView(extra.Count(), extra.Data());
        std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        // The projectile's model joins the list as it was animated, without a view: the
        // frame's drawer gives it the one the frame is seen through.
        GrModelsSetView((unsigned)models.size(), models.data());
        models.insert(models.end(), extra.Data(), extra.Data() + extra.Count());
        ArrayClear(&extra);
        return D3dOpaqueBytes(DrawFrame(models));
    }
    HModel m_ground = nullptr;
};

TEST_F(AvSelectPictureTest, RingsUnderTheTargetsAndAProjectileWithItsStreakInFlight) {
    ASSERT_TRUE(m_dx.m_device);
    AgentId picked = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    m_beforeStop = [&](AvLoopbackFeed& feed) {
        for (const PeerMsg& m : feed.Await(192, 3))
            sent.push_back({m.fields.size() > 0 ? m.fields[0].w[0] : 0, m.fields.size() > 1 ? m.fields[1].w[0] : 0});
    };
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        AvSelectScene::Frame(frame, kBoltId, &picked);
        const char* name = frame == 25 ? "SelectScene-25" : frame == 75 ? "SelectScene-75" : nullptr;
        if (!name) {
            GrDeviceEndFrame(m_dx.m_device);
            return;
        }
        if (frame == 75) {
            EXPECT_EQ(ProjectileGetCount(), 1u);
            EXPECT_EQ(StreakGetCount(), 1u) << "the projectile trails its streak";
        }
        const std::vector<uint8_t> bytes = Picture(list);
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-" + name + ".png").c_str(), bytes.data(),
                                           kPictureWidth, kPictureHeight));
        }
        EXPECT_EQ(D3dCompareGolden(std::string("Tests/Game/AgentView/Golden/") + name + ".png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
    EXPECT_EQ(picked, 3u);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{3, 0}, {2, 0}, {5, 2}};
    EXPECT_EQ(sent, expected) << "pick, cycle, then a friend with the hostile as the secondary target";
}

// The looks scene of AvLookScene.h drawn: the frames at its five moments on the
// rasteriser equal Golden/LookScene-<frame>.png: the person with sword and shield
// beside the armed beast and the guard, the chest behind them (30); the loot rising
// out of the open chest on its drop effect (72); the person picking it up beside the
// beast turned into the purple giant, still armed (108); the loot taken, the beast back
// with its arms, flag 2's banner (150; the guard's team colour is a material variant
// whose effect adds no layer here); and the end (199).
class AvLookPictureTest : public AvPictureTest {
protected:
    void SetUp() override {
        AvPictureTest::SetUp();
        m_camera = kCharCamera;
        SetCamera(m_camera);
        m_script = AvLookScene::Script();
        m_frames = AvLookScene::FRAMES;
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        AvLookScene::Prepare();
        // Every file read before the scene starts, so no frame depends on when a read
        // ends: the models preloaded, the textures held open until the end.
        std::vector<uint32_t> models;
        for (const AvLookScene::Written& w : AvLookScene::Models())
            models.push_back(w.fileId);
        for (uint32_t i = 0; i < models.size(); ++i) {
            char16_t path[16];
            FileIdToPath(path, AvLookScene::TEXTURE_BASE + i);
            m_textures.push_back(GrTextureCreateFromFile(path, 0));
        }
        bool ready = false;
        for (unsigned i = 0; i < 4000 && !ready; ++i) {
            ModelPreloadUpdate();
            GrTextureEndFrame(); // the texture reads move on frame by frame
            ready = true;
            for (uint32_t id : models) {
                char16_t path[16];
                FileIdToPath(path, id);
                ready = ModelPreload(path) == 1 && ready;
            }
            for (HGrTexture texture : m_textures) {
                CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
                ready = ready && data && data->IsReady();
            }
            if (!ready)
                ExeSleep(1);
        }
        EXPECT_TRUE(ready) << "the scene's files were not read";
        m_onAdded = AvLookScene::Create;
        m_beforeCollect = [](unsigned frame) {
            AvLookScene::Frame(frame);
            CompositePollPending();
            GrTextureEndFrame(); // texture reads move on every frame, drawn or not
        };
    }
    void TearDown() override {
        AvShutdown();
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        m_textures.clear();
        ModelPreloadShutdown();
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
        PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        AvLookScene::Unprepare();
        MissionStandInReset();
        AvPictureTest::TearDown();
    }
    std::vector<HGrTexture> m_textures;
};

TEST_F(AvLookPictureTest, FiveMomentsOfTheLooksScene) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (std::find(std::begin(AvLookScene::MOMENTS), std::end(AvLookScene::MOMENTS), frame) ==
            std::end(AvLookScene::MOMENTS))
            return;
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        // Under the frame's view, as the map's frame sets it on the list: models made
        // inside the network client's handling have none of their own.
        GrModelsSetView((unsigned)models.size(), models.data());
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(DrawFrame(models));
        const std::string name = "LookScene-" + std::to_string(frame);
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-" + name + ".png").c_str(), bytes.data(),
                                           kPictureWidth, kPictureHeight));
        }
        EXPECT_EQ(D3dCompareGolden("Tests/Game/AgentView/Golden/" + name + ".png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "")
            << name;
    });
}

} // namespace
