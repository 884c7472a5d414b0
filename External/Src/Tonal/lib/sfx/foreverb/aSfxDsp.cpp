// aSfxDsp: the SFX reverb's signal engine (see aSfxDsp.h).
#include "External/Src/Tonal/lib/sfx/foreverb/aSfxDsp.h"

#include "External/Src/Tonal/src/tonal_memory.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Turns blocks of interleaved audio into early echoes and a late tail, added to the output
// channels the speaker mask selects. init sizes and allocates the delay rings, the delay setters
// turn seconds into sample lengths, and setMonoLength has to supply a buffer at least one block
// long before process does anything. process sums the input to mono, works out once per block
// which lengths and gains changed, then runs the network frame by frame while fading those changes
// in. Write positions and filter states stay in the object, so the tail carries over between
// blocks until clear wipes it.
constexpr double kLateBase = 0.061;     // seconds, line 0 at density scale 1
constexpr float kLineRatio = 1.32f;     // line j is kLateBase x 1.32^j
constexpr float kOutBase = 0.0015f;     // seconds, output tap of line 0
constexpr float kOutRatio = 1.47f;      // output tap j is kOutBase x 1.47^j
constexpr float kLateTapBase = 0.0187f; // pre-delay taps 2 to 8 beyond the late delay
constexpr float kLateTapRatio = 1.29f;
constexpr float kEarlyBase = 0.005f;
constexpr float kEarlyRatio = 1.59f;
constexpr double kAllpassTimes[ASFX_ALLPASSES] = {0.0059, 0.0077};
constexpr float kAllpassCoef = 0.63f;
constexpr float kLongestDelays = 0.4f; // largest reflections delay plus reverb delay
constexpr float kGuard = 1e-15f;

// With write 0, length 4 and mask 7 this gives 3. The frame then steps the reader to 2 and the
// writer to 7, which are 3 slots apart round the ring.
inline int tapPosition(int write, int length, int mask) {
    return (write + length - 1) & mask;
}

inline float next(const float* buffer, int* position, int mask) {
    *position = (*position - 1) & mask;
    return buffer[*position];
}

// A ramp's block set-up: the value starts this block where the last one ended.
inline void startRamp(ASfxRamp* r) {
    // Runs once per block. If the target went from 0.2 to 0.5, previous becomes 0.2 and last 0.5,
    // so an unchanged target in the next block compares equal and stays flat.
    r->current = r->target;
    r->ramp = r->current != r->last;
    if (r->ramp) {
        r->previous = r->last;
        r->last = r->current;
    }
}

// All four values must agree, or the first block would glide in from a stale one.
inline void startRampAt(ASfxRamp* r, float value) {
    r->target = r->current = r->last = r->previous = value;
    r->ramp = false;
}

// The caller passes rest = n - s. Going from 0.2 to 0.5 over n = 4 frames, frame 1 gives (0.5 + 3
// x 0.2) / 4 = 0.275 and frame 3 gives 0.425; the target itself is reached on the next block's
// first frame.
inline float at(const ASfxRamp& r, float s, float rest, float n) {
    return r.ramp ? (s * r.current + rest * r.previous) / n : r.current;
}

float* allocLine(int length) {
    return (float*)TONAL_Memory_Calloc((unsigned int)length * (unsigned int)sizeof(float));
}

// Clearing the pointer lets release run again, or run after an init that stopped half-way.
void freeLine(float** buffer) {
    if (*buffer)
        TONAL_Memory_Free(*buffer);
    *buffer = nullptr;
}

} // namespace

int asfxNextPow2(int n) {
    if (n < 1)
        return 1;
    int bits = 0;
    // Counts how far n can be shifted before it vanishes: 5 gives bits = 2 and a result of 8, and
    // 4 gives 8 as well. The result therefore exceeds n, which must stay below 2^30 to fit an int.
    while ((n >> (bits + 1)) != 0)
        ++bits;
    return 1 << (bits + 1);
}

int asfxLineLength(int rate, double seconds) {
    // The extra sample and the strict rounding up keep the ring longer than the delay, so a reader
    // cannot lap the writer. At 48000 Hz, 0.4259 s is about 20445 samples and gets 32768.
    return asfxNextPow2((int)((double)rate * seconds) + 1);
}

int ASfxDsp::init(int rate) {
    // The pointers are overwritten without being freed, so an engine that already holds lines
    // needs release first. Nulling them all here is what lets release follow a failed init.
    m_mono = nullptr;
    m_monoLength = 0;
    m_pre = nullptr;
    m_preWrite = 0;
    m_early = nullptr;
    m_earlyWrite = 0;
    for (ASfxAllpass& a : m_allpass) {
        a.buffer = nullptr;
        a.write = 0;
    }

    startRampAt(&m_hfCoef, 0.98f);
    m_b0 = 1.0f;
    // With b0 = 1 and the rest 0 the shelf passes its input unchanged, and a level of 0 dB makes
    // process skip it altogether.
    m_b1 = m_b2 = m_a1 = m_a2 = 0.0f;
    m_roomLfDb = 0.0f;
    startRampAt(&m_reflectionsGain, 0.0f);
    startRampAt(&m_reverbGain, 0.0f);
    // At tangent 1 each rotation stage raises the level by the square root of 2, so three give
    // about 2.83; the gain of 0.25 brings the loop back to about 0.71.
    startRampAt(&m_diffusionTan, 1.0f);
    startRampAt(&m_diffusionGain, 0.25f);
    m_allpassCoef = kAllpassCoef;
    m_numLines = ASFX_LATE_LINES;

    // Ring sizes first: the taps' read positions are masked by them.
    for (int j = 0; j < ASFX_LATE_LINES; ++j) {
        ASfxLate& l = m_lines[j];
        l.buffer = nullptr;
        l.write = 0;
        l.allocLength = asfxLineLength(rate, kLateBase * pow((double)kLineRatio, j));
        l.mask = l.allocLength - 1;
        // Target, current, last and previous start equal, so the first block sees no change to
        // fade.
        l.gain = l.gainCurrent = l.gainLast = l.gainPrevious = 0.32f;
        l.damp = l.dampCurrent = l.dampLast = l.dampPrevious = 0.4f;
        l.dampOneMinus = 1.0f - 0.4f;
        l.dampRamp = false;
        l.moved = 0;
        l.z = 0.0f;
    }
    // Exponent 6 belongs to the last of the seven spread taps: 0.0187 x 1.29^6 is about 0.086 s,
    // plus 0.4 s of delays makes 0.486 s, or 32768 samples at 48000 Hz.
    m_preLength = asfxLineLength(rate, kLateTapBase * pow((double)kLateTapRatio, 6) + kLongestDelays);
    m_preMask = m_preLength - 1;
    for (int i = 0; i < ASFX_ALLPASSES; ++i) {
        m_allpass[i].allocLength = asfxLineLength(rate, kAllpassTimes[i]);
        m_allpass[i].mask = m_allpass[i].allocLength - 1;
    }
    m_earlyLength = asfxLineLength(rate, kEarlyBase * pow((double)kEarlyRatio, ASFX_EARLY_TAPS - 1));
    m_earlyMask = m_earlyLength - 1;

    m_taps[0].time = 0.04f;
    m_taps[0].length = (int)((float)rate * m_taps[0].time);
    // A length of 0 would put the reader one slot below the writer, on the oldest sample in the
    // ring instead of the newest.
    if (m_taps[0].length < 1)
        m_taps[0].length = 1;
    setLateDelays(0.06f, kLateTapBase, kLateTapRatio, rate);
    setAllpassDelays(rate);
    setEarlyTaps(kEarlyBase, kEarlyRatio, rate);
    setLineDelays((float)kLateBase, kLineRatio, kOutBase, kOutRatio, rate);
    for (ASfxTap& t : m_taps) {
        // Equal lengths tell the first process call that nothing moved, so it starts without a
        // cross-fade.
        t.lastLength = t.length;
        t.previousRead = t.read;
        t.moved = 0;
    }
    for (ASfxLate& l : m_lines) {
        l.lastLength = l.length;
        l.previousRead = l.read;
    }

    for (ASfxLate& l : m_lines) {
        l.buffer = allocLine(l.allocLength);
        if (!l.buffer)
            return ASFX_ERR_LATE;
    }
    m_pre = allocLine(m_preLength);
    if (!m_pre)
        return ASFX_ERR_PREDELAY;
    for (ASfxAllpass& a : m_allpass) {
        a.buffer = allocLine(a.allocLength);
        if (!a.buffer)
            return ASFX_ERR_ALLPASS;
    }
    m_early = allocLine(m_earlyLength);
    if (!m_early)
        return ASFX_ERR_EARLY;
    // Besides the rings, this gives the filter memories and the rotation array their first values;
    // nothing earlier in init sets them.
    clear();
    return 0;
}

bool ASfxDsp::setMonoLength(int frames) {
    // After a failed allocation the stored length is 0, so asking again for the same size tries
    // again. A true result means the buffer was replaced, not that the allocation succeeded.
    if (frames == m_monoLength && (m_mono || frames == 0))
        return false;
    freeLine(&m_mono);
    m_monoLength = 0;
    if (frames > 0) {
        m_mono = allocLine(frames);
        if (m_mono)
            m_monoLength = frames;
    }
    return true;
}

// Stores lengths only; process derives the read positions at the next block and fades from the old
// ones. With the defaults, tap 1 sits at 0.06 s, tap 2 at 0.0787 s and tap 8 at about 0.146 s.
void ASfxDsp::setLateDelays(float lateDelay, float base, float ratio, int rate) {
    ASfxTap& late = m_taps[1];
    late.time = lateDelay;
    late.length = (int)((float)rate * lateDelay);
    if (late.length < 1)
        late.length = 1;
    for (int i = 0; i < ASFX_PRE_TAPS - 2; ++i) {
        ASfxTap& t = m_taps[2 + i];
        t.time = lateDelay + base * (float)pow((double)ratio, i);
        t.length = (int)((float)rate * t.time);
    }
}

void ASfxDsp::setEarlyTaps(float base, float ratio, int rate) {
    for (int i = 0; i < ASFX_EARLY_TAPS; ++i) {
        const float time = base * (float)pow((double)ratio, i);
        m_earlyTapLength[i] = (int)((float)rate * time);
        // process steps these readers but does not derive them again, so they must be set here
        // from the current write position. A new length takes effect at once, without a
        // cross-fade.
        m_earlyTapRead[i] = tapPosition(m_earlyWrite, m_earlyTapLength[i], m_earlyMask);
    }
}

void ASfxDsp::setAllpassDelays(int rate) {
    for (int i = 0; i < ASFX_ALLPASSES; ++i) {
        ASfxAllpass& a = m_allpass[i];
        // Fractions are dropped: at 48000 Hz the two lengths are 283 and 369 samples.
        a.length = (int)((double)rate * kAllpassTimes[i]);
        a.read = tapPosition(a.write, a.length, a.mask);
    }
}

void ASfxDsp::setLineDelays(float base, float ratio, float outBase, float outRatio, int rate) {
    for (int j = 0; j < ASFX_LATE_LINES; ++j) {
        ASfxLate& l = m_lines[j];
        l.time = base * (float)pow((double)ratio, j);
        l.length = (int)((double)rate * (double)l.time + 0.5);
        l.read = tapPosition(l.write, l.length, l.mask);
        l.outLength = (int)((double)outBase * rate * pow((double)outRatio, j) + 0.5);
        l.outRead = tapPosition(l.write, l.outLength, l.mask);
    }
}

// Silences the signal memory but keeps lengths, gains and write positions, so the settings
// survive. The null checks allow a call while the mono buffer has not been set.
void ASfxDsp::clear() {
    if (m_mono)
        memset(m_mono, 0, (size_t)m_monoLength * sizeof(float));
    for (ASfxLate& l : m_lines) {
        if (l.buffer)
            memset(l.buffer, 0, (size_t)l.allocLength * sizeof(float));
        l.z = 0.0f;
    }
    if (m_pre)
        memset(m_pre, 0, (size_t)m_preLength * sizeof(float));
    for (ASfxAllpass& a : m_allpass)
        if (a.buffer)
            memset(a.buffer, 0, (size_t)a.allocLength * sizeof(float));
    if (m_early)
        memset(m_early, 0, (size_t)m_earlyLength * sizeof(float));
    memset(m_rotation, 0, sizeof(m_rotation));
    m_y1 = m_y2 = m_s1 = m_s2 = 0.0f;
}

void ASfxDsp::release() {
    freeLine(&m_mono);
    m_monoLength = 0;
    for (ASfxLate& l : m_lines)
        freeLine(&l.buffer);
    freeLine(&m_pre);
    for (ASfxAllpass& a : m_allpass)
        freeLine(&a.buffer);
    freeLine(&m_early);
}

void ASfxDsp::process(const float* in, float* out, int channels, int frames, int, float dryGain,
                      unsigned short speakerMask) {
    // Returning here leaves the output buffer unwritten.
    if (channels <= 0 || frames <= 0 || !m_mono || frames > m_monoLength)
        return;
    // Alternating offsets keep silent tails out of denormal range; the mono
    // signal is the sum of the offset channels in channel order. The offset
    // samples go straight into the sum, so a block processed in place still
    // hands its unprocessed channels back untouched.
    switch (channels) {
        case 1:
            // The sign flips with each frame so that the offset adds no steady level, and at
            // ordinary sample levels it disappears in float rounding.
            for (int f = 0; f < frames; ++f)
                m_mono[f] = in[f] + ((f & 1) ? -kGuard : kGuard);
            break;
        case 6:
            for (int f = 0; f < frames; ++f) {
                const float* x = in + (size_t)f * 6;
                const float g = (f & 1) ? -kGuard : kGuard;
                m_mono[f] = (x[0] + g) + (x[1] + g) + (x[2] + g) + (x[3] + g) + (x[4] + g) + (x[5] + g);
            }
            break;
        case 8:
            for (int f = 0; f < frames; ++f) {
                const float* x = in + (size_t)f * 8;
                const float g = (f & 1) ? -kGuard : kGuard;
                m_mono[f] = (x[0] + g) + (x[1] + g) + (x[2] + g) + (x[3] + g) + (x[4] + g) + (x[5] + g) + (x[6] + g) +
                            (x[7] + g);
            }
            break;
        // Adds the channels in the same order as the unrolled cases; float addition depends on
        // order, so keep them alike.
        default:
            for (int f = 0; f < frames; ++f) {
                const float* x = in + (size_t)f * channels;
                const float g = (f & 1) ? -kGuard : kGuard;
                float sum = x[0] + g;
                for (int c = 1; c < channels; ++c)
                    sum += x[c] + g;
                m_mono[f] = sum;
            }
            break;
    }

    // Block set-up: what moved since the last block glides over this one.
    for (ASfxTap& t : m_taps) {
        t.read = tapPosition(m_preWrite, t.length, m_preMask);
        t.moved = t.length != t.lastLength;
        if (t.moved) {
            // Must use the old length before it is overwritten on the next step. Storing the new
            // length there limits the fade to this block.
            t.previousRead = tapPosition(m_preWrite, t.lastLength, m_preMask);
            t.lastLength = t.length;
        }
    }
    for (ASfxLate& l : m_lines) {
        l.read = tapPosition(l.write, l.length, l.mask);
        l.outRead = tapPosition(l.write, l.outLength, l.mask);
        l.moved = l.length != l.lastLength;
        if (l.moved) {
            l.previousRead = tapPosition(l.write, l.lastLength, l.mask);
            l.lastLength = l.length;
        }
        l.gainCurrent = l.gain;
        if (l.gainCurrent != l.gainLast) {
            // A gain change borrows the cross-fade for moved lines: both readers then sit on the
            // same sample and only their gains differ. If the length moved too, previousRead
            // already holds the old position, and deriving it again would lose that because
            // lastLength is now the new length.
            if (!l.moved) {
                l.moved = 1;
                l.previousRead = tapPosition(l.write, l.lastLength, l.mask);
            }
            l.gainPrevious = l.gainLast;
            l.gainLast = l.gainCurrent;
        } else {
            l.gainPrevious = l.gainCurrent;
        }
        l.dampCurrent = l.damp;
        l.dampOneMinus = 1.0f - l.dampCurrent;
        l.dampRamp = l.dampCurrent != l.dampLast;
        if (l.dampRamp) {
            l.dampPrevious = l.dampLast;
            l.dampLast = l.dampCurrent;
        }
    }
    startRamp(&m_hfCoef);
    startRamp(&m_diffusionTan);
    startRamp(&m_diffusionGain);
    startRamp(&m_reflectionsGain);
    startRamp(&m_reverbGain);

    // Frame by frame.
    const float n = (float)frames;
    // Two channels get 4 terms each, channel 0 taking 0, 2, 4 and 6. Six channels get one each,
    // leaving terms 6 and 7 unheard, and more than eight get none.
    const int terms = channels > ASFX_LATE_LINES ? 0 : ASFX_LATE_LINES / channels;
    float e[ASFX_EARLY_TAPS + 1];
    float* o = m_rotation;
    for (int f = 0; f < frames; ++f) {
        const float s = (float)f, rest = (float)(frames - f);

        float x = m_mono[f];
        const float k = at(m_hfCoef, s, rest, n);
        // Two equal one-pole low-passes in series; a coefficient of 1 would let the signal through
        // unfiltered.
        m_y1 = (1.0f - k) * m_y1 + k * x;
        m_y2 = (1.0f - k) * m_y2 + k * m_y1;
        x = m_y2;
        if (m_roomLfDb != 0.0f) {
            const float y = m_b0 * x + m_s1;
            // The feedback terms are added, so a1 and a2 carry the opposite sign to the common
            // subtracting form. m_s1 has to take the old m_s2 before that is updated.
            m_s1 = m_a1 * y + m_b1 * x + m_s2;
            m_s2 = m_b2 * x + m_a2 * y;
            x = y;
        }
        // The write comes before any tap reads, so a tap of length 1 returns this very sample.
        m_preWrite = (m_preWrite - 1) & m_preMask;
        m_pre[m_preWrite] = x;

        // Early reflections.
        const float rg = at(m_reflectionsGain, s, rest, n);
        ASfxTap& t0 = m_taps[0];
        float r = rg * next(m_pre, &t0.read, m_preMask);
        // Both readers advance each frame while the weight moves from the old position to the new;
        // frame 0 hears the old one alone.
        if (t0.moved)
            r = (s * r + rg * next(m_pre, &t0.previousRead, m_preMask) * rest) / n;
        for (ASfxAllpass& a : m_allpass) {
            // Each all-pass feeds its output back into the ring and subtracts its input from the
            // delayed sample, which smears echoes in time without colouring the spectrum. The read
            // must precede the write.
            const float v = next(a.buffer, &a.read, a.mask) - m_allpassCoef * r;
            a.write = (a.write - 1) & a.mask;
            a.buffer[a.write] = r + m_allpassCoef * v;
            r = v;
        }
        m_earlyWrite = (m_earlyWrite - 1) & m_earlyMask;
        m_early[m_earlyWrite] = r;
        e[0] = r;
        for (int i = 0; i < ASFX_EARLY_TAPS; ++i)
            e[1 + i] = next(m_early, &m_earlyTapRead[i], m_earlyMask);

        // Late lines.
        const float dg = at(m_diffusionGain, s, rest, n);
        const float vg = at(m_reverbGain, s, rest, n);
        float z[ASFX_LATE_LINES];
        for (int j = 0; j < ASFX_LATE_LINES; ++j) {
            ASfxTap& t = m_taps[1 + j];
            float p = next(m_pre, &t.read, m_preMask);
            if (t.moved)
                p = (s * p + next(m_pre, &t.previousRead, m_preMask) * rest) / n;
            ASfxLate& l = m_lines[j];
            float L = next(l.buffer, &l.read, l.mask) * l.gainCurrent;
            if (l.moved)
                L = (next(l.buffer, &l.previousRead, l.mask) * l.gainPrevious * rest + L * s) / n;
            // Decayed feedback and fresh input are scaled together by the diffusion gain, which
            // offsets the level the rotation adds.
            const float u = dg * (L + vg * p);
            if (l.dampRamp) {
                const float c = (s * l.dampCurrent + rest * l.dampPrevious) / n;
                l.z = c * u + (1.0f - c) * l.z;
            } else {
                l.z = l.dampCurrent * u + l.dampOneMinus * l.z;
            }
            z[j] = l.z;
            // Only the position moves here; the sample is stored after the rotation, which needs
            // all eight damped values first.
            l.write = (l.write - 1) & l.mask;
        }

        // Three rotation stages.
        const float tn = at(m_diffusionTan, s, rest, n);
        // Each pair turns by the angle whose tangent is tn and grows by sqrt(1 + tn^2). Stage one
        // mixes neighbours, stage two lines two apart and stage three lines four apart, so every
        // line reaches all eight; at tn = 0 nothing mixes.
        o[0] = z[0] + tn * z[1];
        o[1] = z[1] - tn * z[0];
        o[2] = z[2] + tn * z[3];
        o[3] = z[3] - tn * z[2];
        o[4] = z[4] + tn * z[5];
        o[5] = z[5] - tn * z[4];
        o[6] = z[6] + tn * z[7];
        o[7] = z[7] - tn * z[6];
        o[8] = o[0] + tn * o[2];
        o[9] = o[1] + tn * o[3];
        o[10] = o[2] - tn * o[0];
        o[11] = o[3] - tn * o[1];
        o[12] = o[4] + tn * o[6];
        o[13] = o[5] + tn * o[7];
        o[14] = o[6] - tn * o[4];
        o[15] = o[7] - tn * o[5];
        o[16] = o[8] + tn * o[12];
        o[17] = o[9] + tn * o[13];
        o[18] = o[10] + tn * o[14];
        o[19] = o[11] + tn * o[15];
        o[20] = o[12] - tn * o[8];
        o[21] = o[13] - tn * o[9];
        o[22] = o[14] - tn * o[10];
        o[23] = o[15] - tn * o[11];
        for (int j = 0; j < ASFX_LATE_LINES; ++j)
            m_lines[j].buffer[m_lines[j].write] = o[j == 7 ? 16 : 17 + j];

        // Output.
        const float* xi = in + (size_t)f * channels;
        float* yo = out + (size_t)f * channels;
        for (int c = 0; c < channels; ++c) {
            // The mask has 16 bits, so channels from 16 up are copied through like unselected
            // ones.
            if (c >= 16 || !(speakerMask >> c & 1u)) {
                yo[c] = xi[c];
                continue;
            }
            float early = 0.0f, late = 0.0f;
            for (int i = 0; i < terms; ++i) {
                const int j = c + i * channels;
                early += e[j];
                // Each line feeds at most one channel. Readers of skipped channels stand still,
                // which does no harm because the next block derives them again.
                late += next(m_lines[j].buffer, &m_lines[j].outRead, m_lines[j].mask);
            }
            yo[c] = dryGain != 0.0f ? dryGain * xi[c] + early + late : early + late;
        }
    }
}

} // namespace Tonal
