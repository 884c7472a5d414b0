// tonal_plugin: the plug-in base and sample format conversion (see tonal_plugin.h).
//
// Every float to integer conversion clamps in float before converting, so a
// value far out of range never reaches an undefined conversion, and NaN becomes
// 0. The 8- and 16-bit paths are unrolled by four (8-bit into float by eight).
#include "External/Src/Tonal/src/tonal_plugin.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tonal {

// Sets up and frees plug-in objects, and converts samples between float and the integer PCM
// formats. convertSamples is the entry: it demands float on at least one side, then sends float
// input to fromFloat and integer input to intoFloat. Both walk the two buffers with separate
// strides, so a single channel can be picked out of interleaved data. fromFloat goes through the
// saturating helpers, and for 16-bit output it chooses between a vector and a scalar loop.
Plugin::Plugin() {
    m_node.initNode();
    m_node.data = this;
    m_globals = gGlobal;
}

// The object frees its own memory through the engine allocator, so it must have been allocated
// there, and nothing may use it afterwards. No destructor is run.
int Plugin::release() {
    m_globals->memory->free(this, __FILE__, __LINE__, 0);
    return TONAL_OK;
}

namespace {

// Truncates toward zero and saturates to [lo, hi]; NaN gives 0.
inline int32_t saturate(float v, float lo, float hi, int32_t loValue, int32_t hiValue) {
    if (v != v)
        return 0;
    // Both tests include the bound itself, so the cast at the end sees only values strictly
    // between the limits, which fit in 32 bits.
    if (v >= hi)
        return hiValue;
    if (v <= lo)
        return loValue;
    return (int32_t)v;
}

// Values arrive already multiplied by 128: 1.0 gives 128 and saturates to 127, -1.0 gives -128,
// and 0.3 gives 38.4 and truncates to 38.
inline int8_t toPCM8(float v) {
    return (int8_t)saturate(v, -128.0f, 127.0f, -128, 127);
}
inline int16_t toPCM16(float v) {
    return (int16_t)saturate(v, -32768.0f, 32767.0f, -32768, 32767);
}
// Both limits are exact in float, which holds 24 bits of precision.
inline int32_t toPCM24(float v) {
    return saturate(v, -8388608.0f, 8388607.0f, -8388608, 8388607);
}
// Both ends give their own magnitude: -1.0 becomes -2147483647, the mirror of
// +1.0, and no value becomes 0x80000000.
inline int32_t toPCM32(float v) {
    // 2147483647 has no exact float, so the upper test uses 2^31 and the integer result is passed
    // separately. The largest float below that, 2147483520, still converts directly.
    return saturate(v, -2147483648.0f, 2147483648.0f, -2147483647, 2147483647);
}
// A NaN fails both comparisons and comes through unchanged.
inline float clampUnit(float v) {
    return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
}

// The top byte is sign-extended before it is shifted, so FF FF FF reads as -1. The shift is done
// unsigned, which avoids shifting a negative number.
inline int32_t readPCM24(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)(int32_t)(int8_t)p[2] << 16));
}

// Keeps the low 24 bits, so the value must already be in range, as toPCM24 ensures; -2 becomes FE
// FF FF.
inline void writePCM24(uint8_t* p, int32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
}

// The strides count samples. Ten samples take two rounds of four, and the second loop does the
// last two, so nothing past the count is read or written.
void floatToPCM8(int8_t* out, const float* in, unsigned n, unsigned os, unsigned is, float k) {
    unsigned i = 0;
    for (; i + 4 <= n; i += 4, out += 4 * os, in += 4 * is) {
        out[0] = toPCM8(in[0] * k);
        out[os] = toPCM8(in[is] * k);
        out[2 * os] = toPCM8(in[2 * is] * k);
        out[3 * os] = toPCM8(in[3 * is] * k);
    }
    for (; i < n; ++i, out += os, in += is)
        *out = toPCM8(*in * k);
}

// The caller's scale and the format's full-scale value are merged into one factor, so each sample
// costs a single multiplication before it is clamped.
int fromFloat(void* out, const float* in, int outFormat, unsigned n, unsigned os, unsigned is, float scale) {
    switch (outFormat) {
        case TONAL_SOUND_FORMAT_PCM8:
            floatToPCM8((int8_t*)out, in, n, os, is, scale * 128.0f);
            break;
        case TONAL_SOUND_FORMAT_PCM16:
            // Chosen at run time by the processor. Both versions clamp and truncate alike, so the
            // choice changes speed and not the samples.
            if (osHasSSE())
                convertFloatToPCM16SSE((int16_t*)out, in, n, os, is, scale * 32768.0f);
            else
                convertFloatToPCM16Scalar((int16_t*)out, in, n, os, is, scale * 32768.0f);
            break;
        case TONAL_SOUND_FORMAT_PCM24: {
            uint8_t* o = (uint8_t*)out;
            const float k = scale * 8388608.0f;
            // Packed 24-bit samples are addressed as bytes, so the stride is multiplied by 3.
            for (unsigned i = 0; i < n; ++i, o += 3 * os, in += is)
                writePCM24(o, toPCM24(*in * k));
            break;
        }
        case TONAL_SOUND_FORMAT_PCM32: {
            int32_t* o = (int32_t*)out;
            const float k = scale * 2147483648.0f;
            for (unsigned i = 0; i < n; ++i, o += os, in += is)
                *o = toPCM32(*in * k);
            break;
        }
        case TONAL_SOUND_FORMAT_PCMFLOAT: {
            float* o = (float*)out;
            for (unsigned i = 0; i < n; ++i, o += os, in += is)
                *o = clampUnit(*in * scale);
            break;
        }
        default:
            break;
    }
    return TONAL_OK;
}

// Needs no clamp, as an integer sample divided by its full scale stays within -1 to 1 before the
// caller's scale: -128 gives -1.0 and 127 gives 0.9921875. Float input has no case here because
// convertSamples sends it to fromFloat.
int intoFloat(float* out, const void* in, int inFormat, unsigned n, unsigned os, unsigned is, float scale) {
    switch (inFormat) {
        case TONAL_SOUND_FORMAT_PCM8: {
            const int8_t* s = (const int8_t*)in;
            const float k = scale * (1.0f / 128.0f);
            unsigned i = 0;
            for (; i + 8 <= n; i += 8, out += 8 * os, s += 8 * is) {
                out[0] = s[0] * k;
                out[os] = s[is] * k;
                out[2 * os] = s[2 * is] * k;
                out[3 * os] = s[3 * is] * k;
                out[4 * os] = s[4 * is] * k;
                out[5 * os] = s[5 * is] * k;
                out[6 * os] = s[6 * is] * k;
                out[7 * os] = s[7 * is] * k;
            }
            for (; i < n; ++i, out += os, s += is)
                *out = *s * k;
            break;
        }
        case TONAL_SOUND_FORMAT_PCM16: {
            const int16_t* s = (const int16_t*)in;
            const float k = scale * (1.0f / 32768.0f);
            unsigned i = 0;
            for (; i + 4 <= n; i += 4, out += 4 * os, s += 4 * is) {
                out[0] = s[0] * k;
                out[os] = s[is] * k;
                out[2 * os] = s[2 * is] * k;
                out[3 * os] = s[3 * is] * k;
            }
            for (; i < n; ++i, out += os, s += is)
                *out = *s * k;
            break;
        }
        case TONAL_SOUND_FORMAT_PCM24: {
            const uint8_t* s = (const uint8_t*)in;
            const float k = scale * (1.0f / 8388608.0f);
            for (unsigned i = 0; i < n; ++i, out += os, s += 3 * is)
                *out = (float)readPCM24(s) * k;
            break;
        }
        case TONAL_SOUND_FORMAT_PCM32: {
            const int32_t* s = (const int32_t*)in;
            // Float keeps 24 bits, so large values round: 2147483647 becomes 2^31 and gives
            // exactly 1.0 at scale 1.
            const float k = scale * (1.0f / 2147483648.0f);
            for (unsigned i = 0; i < n; ++i, out += os, s += is)
                *out = (float)*s * k;
            break;
        }
        default:
            break;
    }
    return TONAL_OK;
}

} // namespace

// The scale must already contain the factor 32768, as fromFloat passes it; with a bare 1.0 every
// normal sample would truncate to -1, 0 or 1.
void convertFloatToPCM16Scalar(int16_t* out, const float* in, unsigned int count, unsigned int os, unsigned int is,
                               float scale) {
    unsigned i = 0;
    for (; i + 4 <= count; i += 4, out += 4 * os, in += 4 * is) {
        out[0] = toPCM16(in[0] * scale);
        out[os] = toPCM16(in[is] * scale);
        out[2 * os] = toPCM16(in[2 * is] * scale);
        out[3 * os] = toPCM16(in[3 * is] * scale);
    }
    for (; i < count; ++i, out += os, in += is)
        *out = toPCM16(*in * scale);
}

void convertFloatToPCM16SSE(int16_t* out, const float* in, unsigned int count, unsigned int os, unsigned int is,
                            float scale) {
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(scale);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    unsigned i = 0;
    for (; i + 4 <= count; i += 4, out += 4 * os, in += 4 * is) {
        // Adjacent samples are loaded together, with no alignment needed; any other stride gathers
        // four values one at a time.
        __m128 v = is == 1 ? _mm_loadu_ps(in) : _mm_setr_ps(in[0], in[is], in[2 * is], in[3 * is]);
        v = _mm_mul_ps(v, k);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // NaN -> 0
        // Clamp before converting: out-of-range floats convert to 0x80000000,
        // which would saturate large positive values to -32768.
        v = _mm_max_ps(_mm_min_ps(v, hi), lo);
        // Truncates toward zero like the scalar cast, so the vector part and the tail loop agree.
        __m128i w = _mm_cvttps_epi32(v);
        // The same four values are packed into both halves. The lower half, 8 bytes, is what gets
        // stored, either in one go or lane by lane for a wider stride.
        __m128i packed = _mm_packs_epi32(w, w);
        if (os == 1) {
            _mm_storel_epi64((__m128i*)out, packed);
        } else {
            out[0] = (int16_t)_mm_extract_epi16(packed, 0);
            out[os] = (int16_t)_mm_extract_epi16(packed, 1);
            out[2 * os] = (int16_t)_mm_extract_epi16(packed, 2);
            out[3 * os] = (int16_t)_mm_extract_epi16(packed, 3);
        }
    }
    for (; i < count; ++i, out += os, in += is)
        *out = toPCM16(*in * scale);
#else
    convertFloatToPCM16Scalar(out, in, count, os, is, scale);
#endif
}

int convertSamples(void* out, const void* in, int outFormat, int inFormat, unsigned int count, unsigned int outStride,
                   unsigned int inStride, float scale) {
    // Checked first, so a conversion between two integer formats is refused even for a count of 0.
    // A count of 0 is then accepted with null buffers.
    if (inFormat != TONAL_SOUND_FORMAT_PCMFLOAT && outFormat != TONAL_SOUND_FORMAT_PCMFLOAT)
        return TONAL_ERR_FORMAT_CONVERSION;
    if (!count)
        return TONAL_OK;
    if (!out || !in)
        return TONAL_ERR_INVALID_PARAM;
    // Float to float also goes this way and is scaled and clamped to -1 to 1, so it is not a plain
    // copy.
    if (inFormat == TONAL_SOUND_FORMAT_PCMFLOAT)
        return fromFloat(out, (const float*)in, outFormat, count, outStride, inStride, scale);
    return intoFloat((float*)out, in, inFormat, count, outStride, inStride, scale);
}

} // namespace Tonal
