// aSfxDsp: the signal engine of the "SFX Reverb" unit.
//
// One mono signal (the sum of the block's channels) runs through two input
// poles and an optional low shelf into a pre-delay line with nine taps: tap 0
// feeds the early section (a gain, two all-passes and a seven-tap line), taps
// 1 to 8 feed eight late feedback lines with decay gains and damping, mixed by
// a three-stage rotation. The output spreads eight early and eight late terms
// over the channels beside a dry share of the input.
//
// Every line is a power-of-two ring addressed by mask; positions move
// downwards, each use first decrementing and masking. A tap of D samples is
// set D - 1 above the write position, so after this frame's write it returns
// the sample written D - 1 frames earlier (D = 1: the sample just written).
// Values the effect changes between blocks (targets) glide over the next
// block: scalars and decay gains ramp linearly, moved taps and lines
// cross-fade from the old read position to the new one.
#pragma once

#include <stdint.h>

namespace Tonal {

constexpr int ASFX_LATE_LINES = 8;
constexpr int ASFX_PRE_TAPS = 9;
constexpr int ASFX_EARLY_TAPS = 7;
constexpr int ASFX_ALLPASSES = 2;

// Results of init (internal: the effect answers any of them as out of memory).
constexpr int ASFX_ERR_ALLPASS = 4500;
constexpr int ASFX_ERR_PREDELAY = 4501;
constexpr int ASFX_ERR_EARLY = 4502;
constexpr int ASFX_ERR_LATE = 4503;

// 2 to the power (trunc(log2 n) + 1): an exact power of two doubles.
int asfxNextPow2(int n);
// Allocation length of a line for `seconds` at `rate`.
int asfxLineLength(int rate, double seconds);

// A value the effect sets (target) and the block ramps from `previous` to `current`.
struct ASfxRamp {
    float target;
    float current;
    float last;
    float previous;
    bool ramp;
};

struct ASfxTap {
    float time; // seconds
    int length; // samples
    int lastLength;
    int read;
    int previousRead;
    uint8_t moved;
};

struct ASfxLate {
    float* buffer;
    int allocLength;
    int mask;
    int write;
    float time; // seconds
    int length; // D, samples
    int lastLength;
    int read;
    int previousRead;
    uint8_t moved;
    int outLength; // T, samples
    int outRead;
    float gain; // decay gain target
    float gainCurrent;
    float gainLast;
    float gainPrevious;
    float damp; // damping coefficient target
    float dampCurrent;
    float dampOneMinus;
    float dampLast;
    float dampPrevious;
    bool dampRamp;
    float z;
};

struct ASfxAllpass {
    float* buffer;
    int allocLength;
    int mask;
    int write;
    int length;
    int read;
};

class ASfxDsp {
public:
    // Mono buffer, one block long.
    float* m_mono;
    int m_monoLength;

    // Input stage.
    ASfxRamp m_hfCoef;
    float m_y1, m_y2;
    float m_b0, m_b1, m_b2, m_a1, m_a2;
    float m_roomLfDb;
    float m_s1, m_s2;

    // Pre-delay line and its taps: 0 early, 1 to 8 late.
    float* m_pre;
    int m_preLength;
    int m_preMask;
    int m_preWrite;
    ASfxTap m_taps[ASFX_PRE_TAPS];

    // Early section.
    ASfxRamp m_reflectionsGain;
    ASfxAllpass m_allpass[ASFX_ALLPASSES];
    float m_allpassCoef;
    float* m_early;
    int m_earlyLength;
    int m_earlyMask;
    int m_earlyWrite;
    int m_earlyTapLength[ASFX_EARLY_TAPS];
    int m_earlyTapRead[ASFX_EARLY_TAPS];

    // Late section.
    int m_numLines;
    ASfxLate m_lines[ASFX_LATE_LINES];
    ASfxRamp m_reverbGain;
    ASfxRamp m_diffusionTan;
    ASfxRamp m_diffusionGain;
    float m_rotation[24];

    // Results 0 or ASFX_ERR_*; what was allocated stays until release.
    int init(int rate);
    // Reallocates the mono buffer when `frames` differs; whether it did.
    bool setMonoLength(int frames);
    void setLateDelays(float lateDelay, float base, float ratio, int rate);
    void setEarlyTaps(float base, float ratio, int rate);
    void setAllpassDelays(int rate);
    void setLineDelays(float base, float ratio, float outBase, float outRatio, int rate);
    void clear();
    void release();
    void process(const float* in, float* out, int channels, int frames, int rate, float dryGain,
                 unsigned short speakerMask);
};

} // namespace Tonal
