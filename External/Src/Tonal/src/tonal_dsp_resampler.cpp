// tonal_dsp_resampler: the four resampling kernels and the ring-fed resampler
// units (see tonal_dsp_resampler.h).
//
// The ring holds ringLength = 2 x blockLength frames. Reading at position p
// needs frames p-2 ... p+3; blocks count from `overlap` frames in, so the
// block being read is refilled only once the reader is past its first frames,
// and the first block's first 8 frames are copied past the ring's end for the
// reads that reach over it. The position wraps back by ringLength once it
// reaches ringLength + overlap.
#include "External/Src/Tonal/src/tonal_dsp_resampler.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <emmintrin.h>
#include <string.h>

namespace Tonal {

namespace {

// Reads PCM or float frames at a 64-bit position, whose high half counts frames and low half is
// the fraction, and writes interpolated floats. The kernels share one path: dispatch picks the
// sample format, run walks the frames and frameValue fetches the neighbours an interpolation
// needs. DSPResampler drives them over a ring: fillBlocks refills it, framesAvailable limits a run
// to the next block or source end, the kernel advances the position and wrapPosition folds it
// back. DSPResamplerUnit runs the same cycle but fills its ring from its inputs.
constexpr float kFraction = 1.0f / 4294967296.0f;

template <int F>
inline float decode(const void* source, int64_t index) {
    if constexpr (F == TONAL_SOUND_FORMAT_PCM8) {
        return (float)((const int8_t*)source)[index] * (1.0f / 128.0f);
    } else if constexpr (F == TONAL_SOUND_FORMAT_PCM16) {
        return (float)((const int16_t*)source)[index] * (1.0f / 32768.0f);
    } else if constexpr (F == TONAL_SOUND_FORMAT_PCM24) {
        const uint8_t* p = (const uint8_t*)source + index * 3;
        // The three bytes, lowest first, go to the top of the word so that the shift back by 8
        // carries the sign along: FF FF FF becomes FFFFFF00 and then -1.
        const uint32_t u = (uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24;
        return (float)((int32_t)u >> 8) * (1.0f / 8388608.0f);
    } else if constexpr (F == TONAL_SOUND_FORMAT_PCM32) {
        return (float)((const int32_t*)source)[index] * (1.0f / 2147483648.0f);
    } else {
        return ((const float*)source)[index];
    }
}

// Going through int32_t keeps the sign, so a high half of FFFFFFFF is frame -1 and not a frame
// four thousand million further on.
inline int64_t integerOf(uint64_t position) {
    return (int64_t)(int32_t)(uint32_t)(position >> 32);
}

// The interpolations, on the samples around the position.
struct Nearest {
    static float value(float, float, float x0, float, float, float, float) { return x0; }
};
struct Linear {
    static float value(float t, float, float, float x0, float x1, float, float) { return (1.0f - t) * x0 + t * x1; }
};
// The Catmull-Rom curve through four samples: it gives x0 at t = 0 and x1 at t = 1, with the slope
// at each taken from its two neighbours, so adjoining pieces meet smoothly.
struct Cubic {
    static float value(float t, float, float xm1, float x0, float x1, float x2, float) {
        return x0 + t * (0.5f * (x1 - xm1) +
                         t * ((xm1 + 2.0f * x1 - 0.5f * (x2 + 5.0f * x0)) + 0.5f * t * (x2 + 3.0f * (x0 - x1) - xm1)));
    }
};
// A fifth-order curve over six samples. At t = 1 the factors of x1 add up to 24 and those of the
// others to 0, so it also passes through both x0 and x1.
struct Spline {
    static float value(float t, float xm2, float xm1, float x0, float x1, float x2, float x3) {
        return x0 +
               t / 24.0f *
                   (16.0f * (x1 - xm1) + 2.0f * (xm2 - x2) +
                    t * (16.0f * (xm1 + x1) - xm2 - 30.0f * x0 - x2 +
                         t * (66.0f * x1 - 70.0f * x0 - 33.0f * x2 + 7.0f * x3 + 39.0f * xm1 - 9.0f * xm2 +
                              t * (126.0f * x0 - 124.0f * x1 + 61.0f * x2 - 64.0f * xm1 - 12.0f * x3 + 13.0f * xm2 +
                                   t * (25.0f * (xm1 - x2) + 50.0f * (x1 - x0) + 5.0f * (x3 - xm2))))));
    }
};

// Which neighbours a kernel reads (so the nearest kernel never touches the others).
template <typename K>
constexpr int kReach = 3;
template <>
constexpr int kReach<Nearest> = 0;
template <>
constexpr int kReach<Linear> = 1;

template <int F, typename K>
inline float frameValue(const void* source, uint64_t position, int channels, int c) {
    const int64_t base = integerOf(position);
    const float t = (float)(uint32_t)position * kFraction;
    // Samples are interleaved, so the neighbour k frames away lies k x channels samples off. The
    // branches below are settled at compile time, so a kernel with a short reach has no code that
    // reads further out, which matters at the ends of a source.
    auto x = [&](int k) { return decode<F>(source, (base + k) * channels + c); };
    if constexpr (kReach<K> == 0)
        return x(0);
    else if constexpr (kReach<K> == 1)
        return K::value(t, 0.0f, 0.0f, x(0), x(1), 0.0f, 0.0f);
    else
        return K::value(t, x(-2), x(-1), x(0), x(1), x(2), x(3));
}

template <int F, typename K>
void run(float* dest, unsigned int frames, const void* source, uint64_t* position, uint64_t rate, int channels) {
    // The position moves by whole integer steps, so no rounding builds up; it is handed back
    // pointing at the first frame not yet produced.
    uint64_t p = *position;
    unsigned int f = 0;
    if (channels == 1) {
        // Mono, four frames a step.
        for (; f + 4 <= frames; f += 4, dest += 4) {
            dest[0] = frameValue<F, K>(source, p, 1, 0);
            dest[1] = frameValue<F, K>(source, p + rate, 1, 0);
            dest[2] = frameValue<F, K>(source, p + 2 * rate, 1, 0);
            dest[3] = frameValue<F, K>(source, p + 3 * rate, 1, 0);
            p += 4 * rate;
        }
    }
    for (; f < frames; ++f, dest += channels, p += rate)
        for (int c = 0; c < channels; ++c)
            dest[c] = frameValue<F, K>(source, p, channels, c);
    *position = p;
}

template <typename K>
void dispatch(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
              int channels) {
    // Bad arguments and unknown formats return with both dest and the position unchanged. The
    // format is settled here once a call, not once a sample.
    if (!dest || !source || !position || channels <= 0)
        return;
    switch (format) {
        case TONAL_SOUND_FORMAT_PCM8:
            return run<TONAL_SOUND_FORMAT_PCM8, K>(dest, frames, source, position, rate, channels);
        case TONAL_SOUND_FORMAT_PCM16:
            return run<TONAL_SOUND_FORMAT_PCM16, K>(dest, frames, source, position, rate, channels);
        case TONAL_SOUND_FORMAT_PCM24:
            return run<TONAL_SOUND_FORMAT_PCM24, K>(dest, frames, source, position, rate, channels);
        case TONAL_SOUND_FORMAT_PCM32:
            return run<TONAL_SOUND_FORMAT_PCM32, K>(dest, frames, source, position, rate, channels);
        case TONAL_SOUND_FORMAT_PCMFLOAT:
            return run<TONAL_SOUND_FORMAT_PCMFLOAT, K>(dest, frames, source, position, rate, channels);
        default:
            return;
    }
}

// The SSE linear forms of 16-bit mono and stereo: four frames a step, the
// fraction halved to a 31-bit integer so the signed conversion takes it.
void linear16SSE(float* dest, unsigned int frames, const int16_t* source, uint64_t* position, uint64_t rate,
                 int channels) {
    uint64_t p = *position;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(1.0f / 2147483648.0f);
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    unsigned int f = 0;
    for (; f + 4 <= frames; f += 4) {
        int64_t i[4];
        int32_t fr[4];
        for (int k = 0; k < 4; ++k) {
            const uint64_t q = p + (uint64_t)k * rate;
            i[k] = integerOf(q);
            // Halving keeps the top bit clear: C0000000 becomes 60000000, and times 2^-31 that is
            // 0.75. Unhalved, it would convert as a negative number.
            fr[k] = (int32_t)((uint32_t)q >> 1);
        }
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(fr[0], fr[1], fr[2], fr[3])), half);
        if (channels == 1) {
            const __m128 x0 = _mm_mul_ps(
                _mm_cvtepi32_ps(_mm_setr_epi32(source[i[0]], source[i[1]], source[i[2]], source[i[3]])), scale);
            const __m128 x1 = _mm_mul_ps(
                _mm_cvtepi32_ps(_mm_setr_epi32(source[i[0] + 1], source[i[1] + 1], source[i[2] + 1], source[i[3] + 1])),
                scale);
            _mm_storeu_ps(dest, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, t), x0), _mm_mul_ps(t, x1)));
            dest += 4;
        } else {
            for (int h = 0; h < 2; ++h) {
                // Each turn handles two stereo frames, so every fraction is doubled to serve left
                // and right. a and b are the left samples of the two frames, and 2 further on is
                // the left sample of the next frame.
                const int64_t a = i[2 * h] * 2, b = i[2 * h + 1] * 2;
                const __m128 tt = h == 0 ? _mm_unpacklo_ps(t, t) : _mm_unpackhi_ps(t, t);
                const __m128 x0 = _mm_mul_ps(
                    _mm_cvtepi32_ps(_mm_setr_epi32(source[a], source[a + 1], source[b], source[b + 1])), scale);
                const __m128 x1 = _mm_mul_ps(
                    _mm_cvtepi32_ps(_mm_setr_epi32(source[a + 2], source[a + 3], source[b + 2], source[b + 3])), scale);
                _mm_storeu_ps(dest, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, tt), x0), _mm_mul_ps(tt, x1)));
                dest += 4;
            }
        }
        p += 4 * rate;
    }
    *position = p;
    // The last one to three frames go through the scalar kernel, which continues from the position
    // just stored.
    resampleLinearScalar(dest, frames - f, source, TONAL_SOUND_FORMAT_PCM16, position, rate, channels);
}

// Rounds up to a multiple of 16, using up to 15 bytes; an address that is already aligned stays.
float* align16(void* memory) {
    return (float*)(((uintptr_t)memory + 15) & ~(uintptr_t)15);
}

} // namespace

void resampleNearest(float* dest, unsigned int frames, const void* source, int format, uint64_t* position,
                     uint64_t rate, int channels) {
    dispatch<Nearest>(dest, frames, source, format, position, rate, channels);
}

void resampleLinearScalar(float* dest, unsigned int frames, const void* source, int format, uint64_t* position,
                          uint64_t rate, int channels) {
    dispatch<Linear>(dest, frames, source, format, position, rate, channels);
}

void resampleLinear(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                    int channels) {
    // The SSE form does not check its pointers, so they are tested here; the scalar path makes its
    // own check in dispatch.
    if (format == TONAL_SOUND_FORMAT_PCM16 && (channels == 1 || channels == 2) && dest && source && position &&
        osHasSSE()) {
        linear16SSE(dest, frames, (const int16_t*)source, position, rate, channels);
        return;
    }
    resampleLinearScalar(dest, frames, source, format, position, rate, channels);
}

void resampleCubic(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                   int channels) {
    dispatch<Cubic>(dest, frames, source, format, position, rate, channels);
}

void resampleSpline(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                    int channels) {
    dispatch<Spline>(dest, frames, source, format, position, rate, channels);
}

ResampleKernel resampleKernelFor(int method, uint64_t rate) {
    // At this rate the reader moves one whole frame a step, so there is nothing to interpolate and
    // the cheapest kernel serves for every method.
    if (rate == TONAL_RATE_ONE)
        return resampleNearest;
    switch (method) {
        case TONAL_RESAMPLE_NEAREST:
            return resampleNearest;
        case TONAL_RESAMPLE_CUBIC:
            return resampleCubic;
        case TONAL_RESAMPLE_SPLINE:
            return resampleSpline;
        default:
            return resampleLinear;
    }
}

uint64_t resampleRateOf(float frequency, int outputRate) {
    // Without an output rate there is nothing to divide by, and the result 0 stops the reader. The
    // sign of the frequency is dropped next, so -44100 gives the same rate as 44100. 96000 into
    // 48000 gives 2 x 2^32, two frames a step.
    if (outputRate <= 0)
        return 0;
    if (frequency < 0.0f)
        frequency = -frequency;
    // In float, then truncated: the rate a caller can predict to the unit. A
    // rate one unit off drifts by a frame every 2^32 frames.
    const float rate = frequency / (float)outputRate * 4294967296.0f;
    // Rates beyond 2^31 would overflow the position words long before they matter.
    return rate >= 9.2e18f ? (uint64_t)9.2e18 : (uint64_t)rate;
}

// Counts on the formats being numbered 1 to 5 in the table's order: 24-bit stereo takes 6 bytes. 0
// stands for an unusable format or channel count, and allocate turns it into an error.
unsigned int resampleBytesPerFrame(int format, int channels) {
    static const unsigned int s_bytes[6] = {0, 1, 2, 3, 4, 4};
    if (format < 1 || format > 5 || channels <= 0)
        return 0;
    return s_bytes[format] * (unsigned int)channels;
}

// ---- DSPResampler --------------------------------------------------------------------------

DSPResampler::DSPResampler()
    : m_requestedBlockLength(0), m_ringInline(nullptr), m_ringInlineBytes(0), m_blockLength(0), m_ringLength(0),
      m_ringMemory(nullptr), m_ring(nullptr), m_format(TONAL_SOUND_FORMAT_PCMFLOAT), m_channels(0), m_bytesPerFrame(0),
      m_writePosition(0), m_blocksToFill(2), m_endMark(-1), m_position(0), m_rate(TONAL_RATE_ONE), m_frequency(0.0f),
      m_startTime(0), m_endTime(0), m_sourcePosition(0), m_sourceLength(0), m_loopStart(0), m_loopLength(0),
      m_loopCount(0), m_mode(0) {}

DSPResampler::~DSPResampler() {
    // m_ringMemory is set just for a ring allocated here. One lent through m_ringInline is not
    // owned and stays alone.
    if (m_ringMemory)
        TONAL_Memory_Free(m_ringMemory);
    m_ringMemory = nullptr;
}

void DSPResampler::setFrequency(float frequency) {
    m_frequency = frequency;
    m_rate = resampleRateOf(frequency, m_system ? m_system->m_outputRate : 0);
}

int DSPResampler::allocate(const DSPDescription* description) {
    int result = DSPI::allocate(description);
    if (result != TONAL_OK)
        return result;
    // A unit set up again drops its earlier ring first, as the sizes below may differ.
    if (m_ringMemory) {
        TONAL_Memory_Free(m_ringMemory);
        m_ringMemory = nullptr;
    }
    m_blockLength = m_requestedBlockLength ? m_requestedBlockLength : m_system->m_dspBlockLength;
    m_channels = description->channels > 0 ? description->channels : m_system->m_maxInputChannels;
    m_ringLength = 2 * m_blockLength;
    if (!m_description.format)
        m_description.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    m_format = m_description.format;
    m_bytesPerFrame = resampleBytesPerFrame(m_format, m_channels);
    if (!m_bytesPerFrame || !m_blockLength)
        return TONAL_ERR_FORMAT;
    // 32 bytes of slack: the start is aligned, and the data start after the
    // overlap is aligned again.
    const uint64_t bytes = (uint64_t)(m_ringLength + 4 * TONAL_RESAMPLER_OVERLAP) * m_bytesPerFrame + 32;
    // The size is worked out in 64 bits and must fit the unsigned int passed on below. Two blocks
    // of 1024 stereo float frames with an overlap of 4 need (2048 + 16) x 8 + 32 = 16544 bytes.
    if (bytes > 0xFFFFFFF0u)
        return TONAL_ERR_MEMORY;
    void* base = nullptr;
    if (m_ringInline && m_ringInlineBytes >= bytes) {
        base = m_ringInline;
        // A lent ring may hold old data; zeroing it matches what the other branch gets from the
        // allocator.
        memset(base, 0, (size_t)bytes);
    } else {
        base = m_ringMemory = TONAL_Memory_Calloc((unsigned int)bytes);
        if (!base)
            return TONAL_ERR_MEMORY;
    }
    // The ring starts after a zeroed lead-in of overlap frames, so that a kernel at position 0,
    // which looks back two frames, reads silence from the same allocation. The two alignments take
    // at most 15 bytes each, within the 32 spare ones.
    m_ring = (unsigned char*)align16((unsigned char*)align16(base) + TONAL_RESAMPLER_OVERLAP * m_bytesPerFrame);
    m_sourcePosition = 0;
    restartRing();
    return TONAL_OK;
}

// Empties the ring: -1 means no end has been seen, and both blocks are due, so the next read fills
// the whole ring before any frame is taken from it.
void DSPResampler::restartRing() {
    m_endMark = -1;
    m_position = 0;
    m_writePosition = 0;
    m_blocksToFill = 2;
}

int DSPResampler::setPosition(unsigned int position, bool recurse) {
    int result = DSPI::setPosition(position, recurse);
    // Frames buffered from the old place would still be heard, so the ring restarts whatever the
    // base call returned; its result is passed on.
    restartRing();
    m_sourcePosition = (uint64_t)position << 32;
    return result;
}

int DSPResampler::release(bool freeMemory) {
    // The base class is told to keep the object, because the ring pointers are still needed here.
    // destroy comes last, and after it just the local result is used.
    int result = DSPFilter::release(false);
    if (m_ringMemory)
        TONAL_Memory_Free(m_ringMemory);
    m_ringMemory = nullptr;
    m_ring = nullptr;
    if (freeMemory)
        destroy();
    return result;
}

int DSPResampler::connectInputAndRestart(DSPI*) {
    return TONAL_ERR_DSP_CONNECTION;
}

// Writes the blocks that are due, one after another round the ring. fill writes one block at dest
// and returns nonzero when the source ended in it. Once an end is marked, later blocks are silence
// and the source is left alone.
template <typename Fill>
void DSPResampler::fillBlocks(Fill fill) {
    while (m_blocksToFill > 0) {
        unsigned char* dest = m_ring + (size_t)m_writePosition * m_bytesPerFrame;
        // Noted before the write position moves on, since the copy past the ring's end is due
        // after block 0 alone.
        const bool first = m_writePosition == 0;
        int ended = 0;
        if (m_endMark == -1)
            ended = fill(dest);
        else
            memset(dest, 0, (size_t)m_blockLength * m_bytesPerFrame);
        m_writePosition += m_blockLength;
        if (m_writePosition >= m_ringLength)
            m_writePosition = 0;
        if (m_endMark == -1 && ended)
            m_endMark = m_writePosition ? m_writePosition : m_ringLength;
        if (first)
            memcpy(m_ring + (size_t)m_ringLength * m_bytesPerFrame, m_ring,
                   (size_t)2 * TONAL_RESAMPLER_OVERLAP * m_bytesPerFrame);
        --m_blocksToFill;
    }
}

// Tells how many output frames can be made, up to wanted, before the reader crosses into the next
// block or reaches the end mark. When the end comes first, or both fall together, sourceEnds is
// set and blockEnds is not.
unsigned int DSPResampler::framesAvailable(unsigned int wanted, bool* blockEnds, bool* sourceEnds) const {
    *blockEnds = false;
    *sourceEnds = false;
    // So slow a reader needs at least 2^24 output frames to move one frame on, and a rate of 0
    // must not reach the division below.
    if (m_rate <= 256)
        return wanted;
    const int64_t fromOverlap = integerOf(m_position) - (int64_t)TONAL_RESAMPLER_OVERLAP;
    // With blocks of 1024 and an overlap of 4, position 0 gives -4 / 1024, truncated to 0, so the
    // block ends at 1028. From 1028 on the end is 2052, which is also where wrapPosition takes
    // over.
    const uint64_t blockEnd =
        TONAL_RESAMPLER_OVERLAP + (uint64_t)m_blockLength * (uint64_t)(fromOverlap / (int64_t)m_blockLength + 1);
    uint64_t avail = (blockEnd << 32) - m_position;
    bool ends = false;
    if (m_endMark != -1) {
        // The end lies ahead in the ring: behind the position it is a lap away.
        const uint64_t mark = (uint64_t)m_endMark << 32;
        const uint64_t distance =
            mark >= m_position ? mark - m_position : mark + ((uint64_t)m_ringLength << 32) - m_position;
        if (distance <= avail) {
            avail = distance;
            ends = true;
        }
    }
    // Rounded up, because a frame that starts before the end still counts. 1028 frames at a rate
    // of 1.5 give 686: the last one starts at 1027.5, and the position is then 1029.
    const uint64_t n = (avail + m_rate - 1) / m_rate;
    if (n <= wanted) {
        *blockEnds = !ends;
        *sourceEnds = ends;
        return (unsigned int)n;
    }
    return wanted;
}

void DSPResampler::wrapPosition() {
    // With a ring of 2048 and an overlap of 4, position 2052 becomes 4 and keeps its fraction. Up
    // to there the kernels read the 8 copied frames past the end; after the jump, looking back two
    // frames stays inside the ring.
    if ((uint64_t)integerOf(m_position) >= m_ringLength + TONAL_RESAMPLER_OVERLAP)
        m_position -= (uint64_t)m_ringLength << 32;
}

// Keeps the position within the source, apart from the one in the ring, which runs ahead by the
// frames buffered.
void DSPResampler::advanceSourcePosition(unsigned int frames) {
    unsigned int loopLength = m_loopLength;
    // A loop that reaches past the source's end is cut to what is there. A length of FFFFFFFF
    // marks a source without a known end, to which the cut does not apply.
    if (m_sourceLength != 0xFFFFFFFFu && (uint64_t)m_loopStart + loopLength > m_sourceLength)
        loopLength = m_sourceLength > m_loopStart ? m_sourceLength - m_loopStart : 0;
    const bool looping = (m_mode & 0x2) && m_loopCount != 0;
    const int64_t endPoint = looping ? (int64_t)m_loopStart + loopLength - 1 : (int64_t)m_sourceLength - 1;
    m_sourcePosition += (uint64_t)frames * m_rate;
    // Repeats because one step may cover several laps of a short loop. With a loop of 500 frames
    // from 1000 the last frame is 1499, so 1500 goes back to 1000. A loop length of 0 takes the
    // other branch, since subtracting nothing would go on for ever.
    while ((int64_t)(m_sourcePosition >> 32) > endPoint) {
        if ((looping || m_sourceLength == 0xFFFFFFFFu) && loopLength) {
            m_sourcePosition -= (uint64_t)loopLength << 32;
        } else {
            m_sourcePosition = (uint64_t)m_sourceLength << 32;
            break;
        }
    }
}

void DSPResampler::applyClocks(float* out, unsigned int length, int channels, unsigned int* skip,
                               unsigned int* produce) {
    const uint64_t clock = m_system->m_mixedSamples;
    *skip = 0;
    *produce = length;
    // An end time of 0 means none. With the clock at 10000, a block of 1024 and an end at 10500,
    // 500 frames are kept, the other 524 are zeroed, and the unit counts as finished from the next
    // read on.
    if (m_endTime && clock + length > m_endTime) {
        const uint64_t keep = m_endTime > clock ? m_endTime - clock : 0;
        memset(out + keep * channels, 0, (size_t)(length - keep) * channels * sizeof(float));
        *produce = (unsigned int)keep;
        setFlag(TONAL_DSP_FLAG_FINISHED);
    }
    // A start at 10300 in the same block zeroes and skips the first 300 frames. A start beyond the
    // block zeroes all of it, and read then produces nothing.
    if (m_startTime > clock) {
        const uint64_t zero = m_startTime - clock < length ? m_startTime - clock : length;
        memset(out, 0, (size_t)zero * channels * sizeof(float));
        *skip = (unsigned int)zero;
    }
}

int DSPResampler::read(float* work, float** result, unsigned int* length, int channels, int* resultChannels, int) {
    if (!m_system || !result || !length || !resultChannels || !m_ring)
        return TONAL_ERR_INVALID_PARAM;
    *result = work;
    *resultChannels = channels;
    if (hasFlag(TONAL_DSP_FLAG_FINISHED)) {
        setFlag(TONAL_DSP_FLAG_SILENT);
        return TONAL_OK;
    }
    clearFlag(TONAL_DSP_FLAG_SILENT);
    // The block was already mixed for another reader. Resampling again would move the position
    // twice, so the same buffer is handed out.
    if (hasFlag(TONAL_DSP_FLAG_PROCESSED)) {
        *result = m_mixBuffer;
        *resultChannels = m_channels;
        return TONAL_OK;
    }
    if (*length > m_system->m_dspBlockLength)
        *length = m_system->m_dspBlockLength;
    const unsigned int length_ = *length;
    float* out = m_mixBuffer ? m_mixBuffer : work;
    unsigned int done = 0, produce = 0;
    applyClocks(out, length_, m_channels, &done, &produce);
    const ResampleKernel kernel = resampleKernelFor(m_system->m_resampleMethod, m_rate);
    unsigned int fromSource = 0;
    while (done < produce) {
        fillBlocks([&](unsigned char* dest) {
            // A unit without a read function counts as a source that has ended.
            if (!m_description.read)
                return 1;
            m_state.instance = this;
            return m_description.read(&m_state, nullptr, (float*)dest, m_blockLength, m_channels, m_channels);
        });
        // The fill must come before this count, because a new end mark shortens it. The kernel
        // then moves m_position itself, which is why the wrap follows straight after it.
        bool blockEnds = false, sourceEnds = false;
        const unsigned int n = framesAvailable(produce - done, &blockEnds, &sourceEnds);
        kernel(out + (size_t)done * m_channels, n, m_ring, m_format, &m_position, m_rate, m_channels);
        done += n;
        fromSource += n;
        wrapPosition();
        if (sourceEnds) {
            // Clears to the end of the whole block, not just to produce, so nothing old is left
            // behind the last frame.
            memset(out + (size_t)done * m_channels, 0, (size_t)(length_ - done) * m_channels * sizeof(float));
            setFlag(TONAL_DSP_FLAG_FINISHED);
            break;
        }
        // The reader has left a block, which may now be overwritten. The refill happens at the
        // next turn of the loop, or in the next read if this block is complete.
        if (blockEnds)
            ++m_blocksToFill;
    }
    // Counts frames made from the source, without those skipped before the start time.
    advanceSourcePosition(fromSource);
    *result = out;
    *resultChannels = m_channels;
    m_lastOutChannels = m_channels;
    return TONAL_OK;
}

// ---- the resampler unit -----------------------------------------------------------------

int DSPResamplerUnit::read(float* work, float** result, unsigned int* length, int channels, int* resultChannels,
                           int speakerMode) {
    if (!m_system || !result || !length || !resultChannels || !m_ring)
        return TONAL_ERR_INVALID_PARAM;
    if (hasFlag(TONAL_DSP_FLAG_FINISHED))
        return TONAL_OK;
    *result = work;
    *resultChannels = channels;
    // Silent until the loop below has produced something, so a return on the way out with an error
    // leaves the unit marked silent.
    setFlag(TONAL_DSP_FLAG_SILENT);
    if (hasFlag(TONAL_DSP_FLAG_PROCESSED)) {
        *result = m_mixBuffer;
        *resultChannels = m_channels;
        clearFlag(TONAL_DSP_FLAG_SILENT);
        return TONAL_OK;
    }
    if (!m_mixBuffer)
        return TONAL_ERR_INTERNAL;
    if (*length > m_system->m_dspBlockLength)
        *length = m_system->m_dspBlockLength;
    const unsigned int wanted = *length;
    const int entryIndex = m_system->m_tempBufferIndex;
    // The ring holds at most the channels it was made for.
    const int capacity = m_system->m_maxInputChannels > m_system->m_outputChannels ? m_system->m_maxInputChannels
                                                                                   : m_system->m_outputChannels;
    const ResampleKernel kernel = resampleKernelFor(m_system->m_resampleMethod, m_rate);
    unsigned int done = 0;
    while (done < wanted) {
        fillBlocks([&](unsigned char* dest) {
            // A network read of this unit's inputs into the ring. The unit's own
            // buffers stay out of it: the block goes where the ring wants it.
            clearProcessed();
            // The read below may move the index of the system's temporary buffers. Setting it back
            // before and after lets every refill start from the same one and leaves the caller's
            // untouched.
            m_system->m_tempBufferIndex = entryIndex;
            float* const savedMix = m_mixBuffer;
            void* const savedOwn = m_ownBufferMemory;
            float* const savedHistory = m_history;
            m_mixBuffer = nullptr;
            m_ownBufferMemory = nullptr;
            m_history = nullptr;
            float* r = (float*)dest;
            int rc = channels < capacity ? channels : capacity;
            unsigned int n = m_blockLength;
            const int code = DSPFilter::read((float*)dest, &r, &n, rc, &rc, speakerMode);
            m_mixBuffer = savedMix;
            m_ownBufferMemory = savedOwn;
            m_history = savedHistory;
            m_system->m_tempBufferIndex = entryIndex;
            // A failed read, or one without channels, leaves a block of silence and a mark at its
            // start, so fillBlocks writes silence from then on.
            if (code != TONAL_OK || rc <= 0) {
                memset(dest, 0, (size_t)m_blockLength * m_bytesPerFrame);
                if (m_endMark == -1)
                    m_endMark = m_writePosition;
                return 0;
            }
            if (rc > capacity)
                rc = capacity;
            // The inputs may deliver another channel count than the ring had so far. The frame
            // size must follow at once, as fillBlocks uses it for its copy after this returns.
            if (rc != m_channels) {
                m_channels = rc;
                m_bytesPerFrame = resampleBytesPerFrame(TONAL_SOUND_FORMAT_PCMFLOAT, rc);
            }
            // The base read may answer with a buffer of its own instead of dest; its frames are
            // then moved into the ring. No buffer at all counts as no frames.
            if (r != (float*)dest) {
                if (r)
                    memmove(dest, r, (size_t)n * rc * sizeof(float));
                else
                    n = 0;
            }
            // A short block is filled up with zeros, or the frames of the previous lap would be
            // heard again.
            if (n < m_blockLength)
                memset(dest + (size_t)n * m_bytesPerFrame, 0, (size_t)(m_blockLength - n) * m_bytesPerFrame);
            return 0;
        });
        // Blocks keep coming from the network: no end mark in the count.
        const int64_t endMark = m_endMark;
        m_endMark = -1;
        bool blockEnds = false, sourceEnds = false;
        const unsigned int n = framesAvailable(wanted - done, &blockEnds, &sourceEnds);
        m_endMark = endMark;
        kernel(m_mixBuffer + (size_t)done * m_channels, n, m_ring, TONAL_SOUND_FORMAT_PCMFLOAT, &m_position, m_rate,
               m_channels);
        done += n;
        wrapPosition();
        clearFlag(TONAL_DSP_FLAG_SILENT);
        if (blockEnds)
            ++m_blocksToFill;
    }
    *result = m_mixBuffer;
    *resultChannels = m_channels;
    m_lastOutChannels = m_channels;
    return TONAL_OK;
}

int DSPResamplerUnit::connectInputAndRestart(DSPI* input) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    // The reader goes back to the start of the ring with both blocks due, whether or not the
    // connection worked; the caller learns that from the result.
    int result = connectQueued(input, true, nullptr, nullptr);
    m_sourcePosition = 0;
    m_position = 0;
    m_writePosition = 0;
    m_blocksToFill = 2;
    return result;
}

} // namespace Tonal
