// tonal_dsp_resampler: reading sample data at a fractional position, and the
// units that change the playback rate through a ring of blocks.
//
// Positions and rates are unsigned 64-bit fixed-point numbers with 32 fraction
// bits (integer word above, fraction below); rate 1.0 is 1 << 32. A backward
// rate is the 64-bit negation, so adding it wraps to the right place. The four
// kernels decode the five PCM formats (8, 16, 24, 32-bit signed, 32-bit float)
// into interleaved floats and read x[-2] to x[3] around the position, so the
// data needs two frames before and three after the range being played.
//
// `DSPResampler` keeps a ring of two blocks (with 4 frames of room before and
// 12 after) that its source fills block by block, reads it at the rate asked
// for and ends once the source's last frame has been played. The codec unit
// (tonal_dsp_codec.h) feeds it from a codec; the resampler unit
// (`DSPResamplerUnit`, category 7) from its network inputs. Nothing here
// allocates during a mix.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_filter.h"
#include "External/Src/Tonal/src/tonal_plugin.h"

#include <stdint.h>

namespace Tonal {

constexpr uint64_t TONAL_RATE_ONE = (uint64_t)1 << 32;
constexpr unsigned int TONAL_RESAMPLER_OVERLAP = 4; // frames

enum ResampleMethod : int {
    TONAL_RESAMPLE_NEAREST = 0,
    TONAL_RESAMPLE_LINEAR = 1,
    TONAL_RESAMPLE_CUBIC = 2,
    TONAL_RESAMPLE_SPLINE = 3,
};

// Writes `channels` floats per frame for `frames` frames, reading `source`
// (frame 0 of the data) in `format`, then advances *position by `rate` per
// frame. Unknown formats write nothing and leave the position.
typedef void (*ResampleKernel)(float* dest, unsigned int frames, const void* source, int format, uint64_t* position,
                               uint64_t rate, int channels);

void resampleNearest(float* dest, unsigned int frames, const void* source, int format, uint64_t* position,
                     uint64_t rate, int channels);
void resampleLinear(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                    int channels);
void resampleCubic(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                   int channels);
void resampleSpline(float* dest, unsigned int frames, const void* source, int format, uint64_t* position, uint64_t rate,
                    int channels);
// The plain linear form whatever the processor has (the SSE forms of 16-bit
// mono and stereo halve the fraction to 31 bits; they agree within rounding).
void resampleLinearScalar(float* dest, unsigned int frames, const void* source, int format, uint64_t* position,
                          uint64_t rate, int channels);

// The kernel of a resample method (any other value: linear); a rate of exactly
// 1.0 always copies with the nearest kernel.
ResampleKernel resampleKernelFor(int method, uint64_t rate);

// frequency / outputRate x 2^32, computed in float and truncated (the magnitude
// of a negative frequency).
uint64_t resampleRateOf(float frequency, int outputRate);

// Bytes of one frame of a PCM format (0 for others).
unsigned int resampleBytesPerFrame(int format, int channels);

class DSPResampler : public DSPFilter {
public:
    DSPResampler();
    ~DSPResampler() override;

    // The codec-fed read: blocks come from the description's read callback
    // (which answers nonzero once the source has ended).
    int read(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) override;
    int allocate(const DSPDescription* description) override;
    int setPosition(unsigned int position, bool recurse) override;
    int release(bool freeMemory) override;
    // The 22nd operation of the family.
    virtual int connectInputAndRestart(DSPI* input);

    void setFrequency(float frequency);

    // Frames produced by one fill (0: the system's block length). Set before
    // allocate by an owner that makes the unit itself.
    unsigned int m_requestedBlockLength;
    // Ring memory the owner provides inside its own object (null: allocated).
    void* m_ringInline;
    unsigned int m_ringInlineBytes;

    unsigned int m_blockLength;
    unsigned int m_ringLength;
    void* m_ringMemory;    // the allocation, when the ring is not inline
    unsigned char* m_ring; // frame 0 of the ring (overlap frames into the buffer)
    int m_format;
    int m_channels;
    unsigned int m_bytesPerFrame;
    unsigned int m_writePosition;
    int m_blocksToFill;
    int64_t m_endMark; // -1 while the source delivers
    uint64_t m_position;
    uint64_t m_rate;
    float m_frequency;

    // Codec-fed: clocks in samples of the system's mixed-sample clock (0: none)
    // and the source's position and loop.
    uint64_t m_startTime;
    uint64_t m_endTime;
    uint64_t m_sourcePosition;
    unsigned int m_sourceLength;
    unsigned int m_loopStart;
    unsigned int m_loopLength;
    int m_loopCount;
    unsigned int m_mode; // 0x2: normal loop

protected:
    // Resets the ring to its start: two blocks to fill, no end.
    void restartRing();
    // Fills the pending blocks; `fill` writes one block at `dest` and answers
    // nonzero when the source has ended.
    template <typename Fill>
    void fillBlocks(Fill fill);
    // Frames to produce before the current block ends (or the source does).
    unsigned int framesAvailable(unsigned int wanted, bool* blockEnds, bool* sourceEnds) const;
    void wrapPosition();
    void advanceSourcePosition(unsigned int frames);
    // Zeroes frames outside the start and end clocks; *skip frames before the
    // start and *produce frames in all.
    void applyClocks(float* out, unsigned int length, int channels, unsigned int* skip, unsigned int* produce);
};

// The resampler unit (category 7): resamples what its inputs produce.
class DSPResamplerUnit : public DSPResampler {
public:
    int read(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) override;
    int connectInputAndRestart(DSPI* input) override;
};

} // namespace Tonal
