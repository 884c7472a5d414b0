// GrStreakLocal: the insides of streaks (ribbon trails), shared by their own file and
// tests.
//
// Each emitter follows two points A and B given every update and leaves a drop (a pair
// of points on the curve they travelled) at a fixed period; drops keep drifting with
// the velocity they were given, fade over the emitter's lifetime and die from the old
// end. Drops live in a ring sized once when the emitter is added.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrGeoLocal.h"

#include <cstdint>

struct GrStreakDrop {
    MathVec3 a, b;
    MathVec3 velocityA, velocityB;
    float fade; // 1 at birth down to 0
    float path; // path coordinate
};

struct GrStreakEmitter {
    uint32_t color = 0xFFFFFFFF;
    float sinceDrop = 0; // T: time (or distance) since the last drop
    float dropPeriod = 0;
    uint32_t firstUpdate = 1;
    uint32_t flags = 0; // GR_STREAK_...
    MathVec3 aBeforeLast = {}, bBeforeLast = {};
    MathVec3 aLast = {}, bLast = {};
    float lifeTime = 0;
    float boundsMax[3];
    float boundsMin[3];
    uint32_t capacity = 0; // ceil(lifeTime / dropPeriod) + 3
    uint32_t m_count = 0;
    GrStreakDrop* drops = nullptr; // capacity drops
    uint32_t oldest = 0;
    float textureRepeat = 0;
    float pathLength = 0;

    GrStreakDrop& At(unsigned i) const { return drops[(oldest + i) % capacity]; } // 0 = oldest
};

// Output vertex: position, colour, one texture coordinate pair.
struct GrStreakVertex {
    float position[3];
    uint32_t color;
    float uv[2];
    static constexpr uint32_t Fvf = 0x109;
};
static_assert(sizeof(GrStreakVertex) == 24);

class CIGrStreak : public CGrDynBase {
public:
    ~CIGrStreak() override;
    uint32_t GetVertexFvf() override { return GrStreakVertex::Fvf; }
    void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                        uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override { return m_totalSegments * 2; }

    float m_zero[3] = {0, 0, 0};
    TArray<GrStreakEmitter*> m_emitters{64};
    uint32_t m_totalSegments = 0;
};

// The streak behind a handle, or null (a dynamic geometry of another sort included).
CIGrStreak* IGrStreakDeref(HGrStreak streak);
// The emitter update alone (what GrStreakUpdateEmitter runs between its counts).
void GrStreakEmitterUpdate(GrStreakEmitter* e, float elapsed, const MathVec3& a, const MathVec3& velocityA,
                           const MathVec3& b, const MathVec3& velocityB);
