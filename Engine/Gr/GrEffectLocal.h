// GrEffectLocal: the insides of clouds and lightning, shared by their files, the
// benchmark and tests.
//
// Both are dynamic geometries (DDI kind 2, tag grgm) that a model draws as the
// geometry of a submodel: the back end asks them for their counts and has them
// write their vertices into its buffers when it draws. Their random numbers come
// from the C runtime generator of Base/Rtl/Random.h only, in a fixed order, so a
// seed gives the same particles and bolts on every run.
#pragma once

#include "Engine/Gr/GrGeoLocal.h"

#include <cstdint>

class CIGrModel;

// ---- shared random draws and ramps -------------------------------------------------------
// A range as the effects keep it: {min, max - min}.
struct GrEffectRange {
    float min;
    float range;
};

// Stores {min, max - min}; reports "range.min <= range.max" (a log line: the values come
// from model files) and keeps the range as given.
GrEffectRange GrEffectRangeFrom(const GrRange& range, const char* module);
bool GrEffectRangeIsZero(const GrEffectRange& range); // {0, 0}: nothing drawn
float GrEffectRandU();                                // rand() / 32767
// min without a draw when the span is 0, else min + u x span.
float GrEffectSample(const GrEffectRange& range);
// A random direction with a length in the range (min != 0), a point of the ball of
// radius max (min == 0), or zero (both 0, or a span that is not finite).
void GrEffectRandomVector(float out[3], const GrEffectRange& range);
// Negates v when it points into the back half space of n.
void GrEffectTurnToHalfSpace(float v[3], const float n[3]);

// The value of a ramp at an age, colours byte by byte truncated toward zero.
uint32_t GrEffectRampColor(float age, unsigned keyCount, const float* times, const uint32_t* colors);
float GrEffectRampScale(float age, unsigned keyCount, const float* times, const float* scales);
// Entries of a ramp table over ages 0..lifetime: min(cap, floor(60 x lifetime) + 1),
// 1 for a lifetime that is not above 0 or not a number.
unsigned GrEffectRampEntries(float lifetime, unsigned cap);
// The age of entry j of a table at rate entries per second (entry 0 is age 0, also
// when the rate is 0).
float GrEffectRampAge(unsigned j, float rate);
// round(value) as a table index in 0..last (NaN and negatives give 0).
unsigned GrEffectRoundIndex(float value, unsigned last);
inline uint32_t GrEffectHalveColor(uint32_t color) {
    return (color >> 1) & 0x7F7F7F7F;
}

// ---- clouds ------------------------------------------------------------------------------
constexpr uint32_t GR_CLOUD_VERTEX_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0; // 0x109
// 16-bit indices reach 65,535: quads of particles beyond this many are not drawn.
constexpr unsigned GR_CLOUD_MAX_QUAD_PARTICLES = 16384;
// Extra flag bits of a draw the fill reads.
constexpr uint32_t GR_EFFECT_EXTRA_HALF_COLOR = 0x2000;
constexpr uint32_t GR_CLOUD_EXTRA_DEPTH_SORT = 0xE0000;

struct GrEffectVertex {
    float position[3];
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(GrEffectVertex) == 24);

struct GrCloudParticle {
    float position[3];
    float velocity[3];
    float acceleration[3];
    float inverseMass;
    float age;
    float lifetime;
    uint32_t variant; // 0..15
};

struct GrCloudEmitter {
    uint32_t shape;
    float timeSinceBirth; // starts at the period
    float period;
    GrEffectRange placement;
    float baseVelocity[3];
    GrEffectRange inherit;
    GrEffectRange outward;
    GrEffectRange randomVelocity;
    GrEffectRange mass;
    float previousPosition[3];
    float previousVelocity[3];
    CIGrModel* model;    // one reference held, or null
    uint32_t* submodels; // heap block of submodelCount entries, or null
    uint32_t submodelCount;
    GrMatrix matrix; // translation = position; rows 0 and 1 = axes 0 and 1
};

struct GrCloudObstacle {
    float normal[3];
    float offset; // p is in front when n.p + offset > 0
    uint32_t type;
    float friction;
};

struct GrCloudFlipbook {
    uint32_t cellX, cellY;
    uint32_t start, count;
    float fps;
};

class CIGrCloud : public CGrDynBase {
public:
    ~CIGrCloud() override;
    uint32_t GetVertexFvf() override { return GR_CLOUD_VERTEX_FVF; }
    void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                        uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;

    // Particles drawn: all of them, quads at most GR_CLOUD_MAX_QUAD_PARTICLES.
    unsigned DrawnCount() const;

    uint32_t m_updated = 0;
    float m_force[3] = {};
    float m_gravity[3] = {};
    float m_drag = 0;
    GrEffectRange m_particleLifetime = {};
    uint32_t m_rebirthProbability = 0;
    CIGrCloud* m_rebirthCloud = nullptr;
    uint32_t m_flags = 0;
    GrCloudFlipbook* m_flipbook = nullptr;
    TArray<GrCloudEmitter> m_emitters{1};
    TArray<GrCloudParticle> m_particleArray{4};
    TArray<GrCloudObstacle> m_obstacles;
    TArray<uint32_t> m_colorTable;
    TArray<float> m_scaleTable;
    float m_size = 0;
    float m_rampRate = 0;
    // Surface emitters' source vertices (position and normal), reused between updates.
    TArray<float> m_surface;
};

CIGrCloud* IGrCloudDeref(HGrCloud cloud); // null (after the report) for anything else
// Entry k of the 16-entry circle table of turned quads.
const float* GrCloudCircleEntry(unsigned k);
// The four texture coordinate pairs of a flipbook frame number f.
void GrCloudFlipbookFrame(const GrCloudFlipbook& flipbook, uint32_t f, float uv[4][2]);

// ---- lightning ---------------------------------------------------------------------------
constexpr unsigned GR_LIGHTNING_MAX_TARGETS = 32;
constexpr unsigned GR_LIGHTNING_MAX_COLORS = 16;
// A bolt's 2N + 2 vertices must fit 16-bit indices.
constexpr unsigned GR_LIGHTNING_MAX_SEGMENTS = 32767;
constexpr unsigned GR_LIGHTNING_MAX_VERTICES = 65536;
// A source fires at most this many bolts in one update: what a period of 0.01 s gives
// in the longest update (1 s), with a bolt to spare.
constexpr unsigned GR_LIGHTNING_MAX_FIRES = 101;
constexpr float GR_LIGHTNING_MIN_PERIOD = 0.01f;

struct GrLightningParams {
    float lifetimeMin;
    float lifetimeMax;
    uint32_t flags; // bit 0: each bolt's own texture offset
    float jitterRate;
    uint32_t numSegments;
    float scrollRate;
    float textureLength;
    float halfWidth;
    float jitterAmplitude;
};

struct GrLightningEndpoint {
    float position[3];
    uint32_t shape; // 0 ring, 1 half space, 2 ball
    GrEffectRange range;
};

struct GrLightningSource {
    GrLightningEndpoint ep;
    float timer;
    float period;
    uint32_t targetMask;
};

struct GrLightningBolt {
    float start[3];
    float end[3];
    float age;
    float lifetime;
    float* points; // N + 2 points of (x, y)
    float textureOffset;
    uint32_t source;
    uint32_t target;
};

class CIGrLightning : public CGrDynBase {
public:
    ~CIGrLightning() override;
    uint32_t GetVertexFvf() override { return GR_CLOUD_VERTEX_FVF; }
    void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                        uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;

    // Bolts drawn: as many as keep the vertices within 16-bit indices.
    unsigned DrawnCount() const;

    TArray<GrLightningBolt> m_bolts{5};
    TArray<uint32_t> m_colorTable;
    uint32_t m_targetBits = 0;
    float m_jitterTime = 0;
    TArray<float*> m_freePoints{64};
    GrLightningParams m_params = {};
    float m_colorRate = 0;
    TArray<GrLightningSource> m_sources{7};
    TArray<GrLightningEndpoint> m_targets{10};
    float m_textureJitter = 0;
};

CIGrLightning* IGrLightningDeref(HGrLightning lightning);
// Jags one bolt anew (midpoint displacement) and draws its own texture offset.
void GrLightningJag(CIGrLightning* lightning, GrLightningBolt* bolt);
