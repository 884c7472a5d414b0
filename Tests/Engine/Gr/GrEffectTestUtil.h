// GrEffectTestUtil: what the cloud and lightning suites share: a model fixture that
// closes the effects it made, an independent copy of the C runtime generator for
// reference computations, and the fill of an effect into buffers of exactly the
// counts it reports (so the sanitizer sees a write past them).
#pragma once

#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrEffectLocal.h"
#include "Tests/Engine/Gr/GrModelTestUtil.h"

#include <cmath>
#include <vector>

// The generator the effects were tuned with, written out again for the references.
struct RefCrt {
    uint32_t state;
    explicit RefCrt(uint32_t seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
    float U() { return (float)Next() / 32767.0f; }
    // A range {min, max}: min without a draw when max == min.
    float Sample(float min, float max) { return max == min ? min : min + U() * (max - min); }
    // A direction of length in [min, max] (min != 0), or a point of the ball of radius max.
    void Vector(float min, float max, float out[3]) {
        if (min != 0) {
            float sq;
            do {
                for (int c = 0; c < 3; ++c)
                    out[c] = 2 * U() - 1;
                sq = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
            } while (!(sq > 0 && sq <= 1));
            float len = sq;
            MathFastSqrt(&len);
            const float k = Sample(min, max);
            for (int c = 0; c < 3; ++c)
                out[c] = out[c] / len * k;
        } else if (max != 0) {
            do {
                for (int c = 0; c < 3; ++c)
                    out[c] = U() * 2 * max - max;
            } while (!(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] <= max * max));
        } else {
            out[0] = out[1] = out[2] = 0;
        }
    }
};

// The square root the fills take of the matrix's first row (a table approximation).
inline float FastSqrt(float value) {
    MathFastSqrt(&value);
    return value;
}

struct EffectFill {
    std::vector<GrEffectVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t transformed = 99;
};

// Fills a dynamic geometry the way the back end does: counts first, then the output.
inline EffectFill FillEffect(CGrDynBase* dyn, const GrMatrix* matrix = nullptr, const GrMatrix* view = nullptr,
                             uint32_t extra = 0) {
    EffectFill fill;
    fill.vertices.resize(dyn->GetVertexCount());
    fill.indices.resize(dyn->GetIndexCount());
    dyn->OutputVertices((unsigned)fill.vertices.size(), fill.vertices.data(), dyn->GetVertexFvf(),
                        (unsigned)fill.indices.size(), fill.indices.data(), matrix, view, &fill.transformed, extra);
    return fill;
}

class GrEffectFixture : public GrModelFixture {
protected:
    void TearDown() override {
        for (void* handle : m_effects)
            HandleClose(handle);
        m_effects.clear();
        GrModelFixture::TearDown();
    }
    template <class H>
    H KeepEffect(H handle) {
        if (handle)
            m_effects.push_back(handle);
        return handle;
    }
    std::vector<void*> m_effects;
};

inline GrMatrix MatrixRows(const float r0[4], const float r1[4], const float r2[4]) {
    GrMatrix m = {};
    for (int c = 0; c < 4; ++c) {
        m.m[0][c] = r0[c];
        m.m[1][c] = r1[c];
        m.m[2][c] = r2[c];
    }
    return m;
}
