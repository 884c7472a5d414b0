// tonal_dsp_distortion: the "TONAL Distortion" unit (see tonal_dsp_distortion.h).
#include "External/Src/Tonal/src/tonal_dsp_distortion.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <math.h>
#include <string.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Tonal {

namespace {

// Bends each sample along a curve whose steepness comes from a single level, which `setParameter`
// stores and `read` turns into `k` for every block. `create` notes whether SSE is present, then
// applies the default level. `read` first lets `dspEffectSettled` deal with blocks that need no
// shaping, then takes the plain copy, the SSE estimate or the exact division. `describe` ties
// these callbacks together for the published description.
DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

int create(DSPState* state) {
    dspEffectEnter(state);
    dspEffectOf<DSPDistortionState>(state)->hasSse = osHasSSE() ? 1 : 0;
    return dspEffectDefaults(state);
}

#if defined(__SSE__)
void shapeEstimated(const float* in, float* out, size_t count, float k) {
    const __m128 gain = _mm_set1_ps(1.0f + k);
    const __m128 slope = _mm_set1_ps(k);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 den = _mm_add_ps(one, _mm_mul_ps(slope, _mm_andnot_ps(sign, x)));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(gain, x), _mm_rcp_ps(den)));
    }
    for (; i < count; ++i) {
        // The tail takes the same estimate, so every sample of the form is alike.
        const __m128 x = _mm_set_ss(in[i]);
        const __m128 den = _mm_add_ss(one, _mm_mul_ss(slope, _mm_andnot_ps(sign, x)));
        out[i] = _mm_cvtss_f32(_mm_mul_ss(_mm_mul_ss(gain, x), _mm_rcp_ss(den)));
    }
}
#endif

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPDistortionState* s = dspEffectOf<DSPDistortionState>(state);
    // The formula divides by zero at level 1, hence the fixed value from there on. Level 0.5 gives
    // k = 1 / 0.5 = 2, and 0.75 gives 1.5 / 0.25 = 6.
    const float k = s->level >= 1.0f ? 19994.682f : 2.0f * s->level / (1.0f - s->level);
    const unsigned int mask = dspEffectMask(state, inChannels);
    if (k == 0.0f) {
        // Level 0 is the identity; the estimate would not give it exactly.
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
#if defined(__SSE__)
    if (s->hasSse) {
        shapeEstimated(in, out, (size_t)length * (size_t)inChannels, k);
        dspCopyUnflagged(in, out, length, inChannels, mask);
        return TONAL_OK;
    }
#endif
    const float gain = 1.0f + k;
    // The factor 1 + k keeps full scale in place: |x| = 1 comes out as (1 + k) / (1 + k) = 1 for
    // any k.
    dspRunSamples(in, out, length, inChannels, mask, [&](int, float x) { return gain * x / (1.0f + k * fabsf(x)); });
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    if (index == 0)
        dspEffectOf<DSPDistortionState>(state)->level = value;
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    return dspReportFixed2(&dspEffectOf<DSPDistortionState>(state)->level, 1, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Distortion", 8, 0, 1, s_parameters, dspEffectObjectSize<DSPDistortionState>());
    d.create = create;
    // The state is a level and a flag, with no memory and no sample history, so release and reset
    // have nothing to do.
    d.release = dspNoOp;
    d.reset = dspNoOp;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspDistortionDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
