// tonal_dsp_pitchshift: the "TONAL Pitch Shifter" unit (type 11) and the table
// cosine (see tonal_dsp_pitchshift.h).
#include "External/Src/Tonal/src/tonal_dsp_pitchshift.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace Tonal {

// Changes the pitch of each flagged channel by taking overlapping windowed frames to the frequency
// domain, moving their bins and adding the transformed frames back together, with sines and
// cosines read from a quarter-turn table. setParameter sizes the window and the channel states;
// read hands each flagged channel to shiftChannel, which queues samples and calls shiftFrame
// whenever a frame is full. Phases, queues and the overlap sum live in the channel state, while
// the scratch arrays are shared by all channels, so frames must be worked one at a time.
void dspFillCosTable(float* table) {
    for (int i = 0; i < TONAL_DSP_COS_TABLE; ++i)
        table[i] = (float)cos((double)i * 2.0 * M_PI / 32768.0);
}

float dspCos2Pi(const float* table, float turns) {
    // A phase that has grown for hours still converts without overflow (only
    // the low 15 bits of the step count matter).
    const double steps = (double)turns * 32768.0;
    // Converting a double outside the range of int64_t is undefined, so steps near 2^63 and beyond
    // read as phase 0, whose cosine is 1.
    const int64_t whole = steps > 9.0e18 || steps < -9.0e18 ? 0 : (int64_t)steps;
    // Cosine is even, so the sign can be dropped before the mask removes whole turns: 1.25 turns
    // are 40960 steps, which the mask folds to 8192, and -0.25 turns give the same 8192.
    const int i = (int)((whole < 0 ? -whole : whole) & 0x7FFF);
    // The quarter decides the sign and the reading direction. The two mirrored quarters count down
    // from 16383 and 32767, which keeps the index within 0 ... 8191: step 8192 reads entry 8191
    // and step 16383 reads entry 0, giving -1.
    switch (i / 8192) {
        case 0:
            return table[i];
        case 1:
            return -table[16383 - i];
        case 2:
            return -table[i - 16384];
        default:
            return table[32767 - i];
    }
}

namespace {

DSPParameterDesc s_parameters[] = {
    {0.5f, 2.0f, 1.0f, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change the "
     "pitch."},
    {256.0f, 4096.0f, 1024.0f, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This effect "
     "is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1.0f, 32.0f, 4.0f, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a factor of "
     "2 doubles the CPU usage."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the software mixer's channel count.  Default = 0."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_INT};

// The window and inFifo arrays in the header hold 4096 samples as well, and setParameter picks no
// larger size; the three must change together.
constexpr int kMaxSize = 4096;
constexpr double kPi = 3.14159265358979323846;

// The transform's scratch, one set for every channel of every pitch shifter
// in the process: safe while one system mixes on one thread (as the game
// does), since `read` uses it one channel at a time.
float s_workspace[2 * kMaxSize];
float s_analysisMagnitude[kMaxSize];
float s_analysisFrequency[kMaxSize];
float s_synthesisMagnitude[kMaxSize];
float s_synthesisFrequency[kMaxSize];

// The rising half (i = 0 to 512) of the 1,024-point Hann window.
const float* hannHalf() {
    // Built on the first call and kept. Entry 0 is 0 and entry 512 is the peak, 1; the falling
    // half is read from the same entries by symmetry.
    static const struct Table {
        float h[513];
        Table() {
            for (int i = 0; i <= 512; ++i)
                h[i] = (float)(0.5 - 0.5 * cos(2.0 * kPi * (double)i / 1024.0));
        }
    } s_table;
    return s_table.h;
}

DSPPitchShiftState* shifterOf(DSPState* state) {
    return dspEffectOf<DSPPitchShiftState>(state);
}

int log2Of(int n) {
    int l = 0;
    while ((1 << l) < n)
        ++l;
    return l;
}

// Stretches the 1,024-point Hann window to the frame size and scales it. shiftFrame applies the
// window before the forward and again after the inverse transform, so the divisor counts twice:
// for 1024 samples and an overlap of 4 it is 32, squared 1024, which cancels the factor n of the
// unscaled transform pair.
void buildWindow(DSPPitchShiftState* s) {
    const float* h = hannHalf();
    const int n = s->fftSize;
    const float scale = sqrtf((float)s->overlap * (float)n * 0.25f);
    for (int k = 0; k < n; ++k) {
        float w;
        if (n == 1024) {
            w = k < 513 ? h[k] : h[1024 - k];
        } else {
            float x = (float)k * 1024.0f / (float)n;
            if (x > 512.0f)
                x = 1024.0f - x;
            const int i = (int)x;
            // The exact case needs no neighbour, and at the peak, where i is 512, it avoids
            // reading h[513], which does not exist. At n = 2048, k = 1 falls at 0.5 and takes the
            // mean of h[0] and h[1].
            w = x == (float)i ? h[i] : h[i] + (x - (float)i) * (h[i + 1] - h[i]);
        }
        s->window[k] = w / scale;
    }
}

} // namespace

// Reorders the pairs by reversed index and then joins ever larger groups in place. n must be a
// power of two and log2n its exponent, and x must hold 2 x n floats.
void dspPitchFft(float* x, int n, int log2n, int sign, const float* table) {
    // Bit reversal of the complex pairs.
    for (int p = 1; p < n - 1; ++p) {
        int r = 0;
        for (int b = 0; b < log2n; ++b)
            r |= ((p >> b) & 1) << (log2n - 1 - b);
        // Swapping just when p is the smaller index exchanges each pair once; without the test a
        // second swap would undo the first. With n = 8, index 1 (001) trades places with 4 (100),
        // while 2 stays.
        if (p < r) {
            float t = x[2 * p];
            x[2 * p] = x[2 * r];
            x[2 * r] = t;
            t = x[2 * p + 1];
            x[2 * p + 1] = x[2 * r + 1];
            x[2 * r + 1] = t;
        }
    }
    // le counts floats, not complex values: the first stage joins pairs (4 floats), the last spans
    // all 2 x n.
    for (int stage = 0, le = 4; stage < log2n; ++stage, le <<= 1) {
        const int le2 = le >> 1;
        const float turns = 2.0f / (float)le;
        const float wr = dspCos2Pi(table, turns), wi = (float)sign * dspCos2Pi(table, turns - 0.25f);
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < le2; j += 2) {
            for (int i = j; i < 2 * n; i += le) {
                float* p1 = x + i;
                float* p2 = x + i + le2;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            // Turns the twiddle on by one step. The new real part waits in t because the imaginary
            // part still needs the old one.
            const float t = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = t;
        }
    }
}

namespace {

// One frame of the phase vocoder on channel state `c` (its inFifo full).
void shiftFrame(DSPPitchChannel* c, float pitch, int overlap, int rate) {
    // With 1024 samples and an overlap of 4, step is 256 and latency 768: each frame brings in 256
    // new samples and keeps 768 old ones.
    const int n = c->fftSize, half = n / 2, step = n / overlap, latency = n - step;
    const double freqPerBin = (double)rate / (double)n;
    // The phase that bin 1 gains over one step if its tone sits exactly at the bin's centre; bin k
    // gains k times as much. With an overlap of 4 it is pi / 2.
    const double expect = 2.0 * kPi * (double)step / (double)n;
    for (int k = 0; k < n; ++k) {
        s_workspace[2 * k] = c->window[k] * c->inFifo[k];
        s_workspace[2 * k + 1] = 0.0f;
    }
    dspPitchFft(s_workspace, n, c->fftLog2, -1, c->cosTable);
    for (int k = 0; k <= half; ++k) {
        const float re = s_workspace[2 * k], im = s_workspace[2 * k + 1];
        // Doubled because the bins above half, the mirror image of a real signal's spectrum, are
        // left out of the inverse transform.
        const float magnitude = 2.0f * sqrtf(re * re + im * im);
        const double phase = im == 0.0f   ? 0.0
                             : re == 0.0f ? (im > 0 ? kPi / 2 : -kPi / 2)
                                          : atan2((double)im, (double)re);
        double d = phase - (double)c->lastPhase[k];
        c->lastPhase[k] = (float)phase;
        d -= (double)k * expect;
        // Brings the deviation into -pi ... pi by taking off an even number of half turns. For d =
        // 4, q is 1, rounded away from zero to 2, leaving about -2.28; for d = 7, q is already 2
        // and leaves about 0.72.
        long q = (long)(d / kPi);
        if (q >= 0)
            q += q & 1;
        else
            q -= q & 1;
        d -= kPi * (double)q;
        // The remaining deviation tells how far the tone lies from the bin's centre. With an
        // overlap of 4, a deviation of pi / 4 is half a bin, so at 46.875 Hz a bin, bin 10 holds a
        // tone of about 492.2 Hz.
        s_analysisFrequency[k] = (float)((double)k * freqPerBin + d * overlap * freqPerBin / (2.0 * kPi));
        s_analysisMagnitude[k] = magnitude;
    }
    const size_t bins = n > 0 && n <= kMaxSize ? (size_t)n : 0;
    memset(s_synthesisMagnitude, 0, sizeof(float) * bins);
    memset(s_synthesisFrequency, 0, sizeof(float) * bins);
    for (int k = 0; k <= half; ++k) {
        // Rounds to the nearest target bin; targets above half are dropped. At a pitch of 0.5,
        // bins 1 and 2 both land on 1: their magnitudes add up and the later one sets the
        // frequency. Above 1 some targets get no source and keep the zeros set above.
        const int m = (int)((float)k * pitch + 0.5f);
        if (m <= half) {
            s_synthesisFrequency[m] = s_analysisFrequency[k] * pitch;
            s_synthesisMagnitude[m] += s_analysisMagnitude[k];
        }
    }
    for (int k = 0; k <= half; ++k) {
        // Advances the running phase by what the new frequency covers in one step, so successive
        // frames join without a jump.
        double sum = (double)c->sumPhase[k] + (double)k * expect +
                     ((double)s_synthesisFrequency[k] / freqPerBin - (double)k) * 2.0 * kPi / (double)overlap;
        // Whole turns are cut off so the float keeps its precision however long the sound runs.
        // The cut truncates: 7 becomes about 0.72, but 4 stays 4, so the stored phase lies within
        // one turn either side of 0.
        if (sum > kPi || sum < -kPi)
            sum -= (double)(long)(sum / (2.0 * kPi)) * 2.0 * kPi;
        c->sumPhase[k] = (float)sum;
        const float turns = (float)(sum / (2.0 * kPi));
        s_workspace[2 * k] = s_synthesisMagnitude[k] * dspCos2Pi(c->cosTable, turns);
        s_workspace[2 * k + 1] = s_synthesisMagnitude[k] * dspCos2Pi(c->cosTable, turns - 0.25f);
    }
    // Bins 0 to half fill floats 0 to n + 1. The rest still holds the forward transform and would
    // be mixed into the result.
    for (int k = n + 2; k < 2 * n; ++k)
        s_workspace[k] = 0.0f;
    dspPitchFft(s_workspace, n, c->fftLog2, 1, c->cosTable);
    for (int k = 0; k < n; ++k)
        c->outputAccum[k] += c->window[k] * s_workspace[2 * k];
    // The first step samples are finished, since the next frame starts one step later. They go to
    // the output queue, the sum moves down by that much, and the freed tail is zeroed for the next
    // frame to add to.
    memcpy(c->outFifo, c->outputAccum, sizeof(float) * (size_t)step);
    memmove(c->outputAccum, c->outputAccum + step, sizeof(float) * (size_t)latency);
    memset(c->outputAccum + latency, 0, sizeof(float) * (size_t)(n - latency));
    memmove(c->inFifo, c->inFifo + step, sizeof(float) * (size_t)latency);
}

// Channel `ch` of a `channels`-wide block through state `c`.
void shiftChannel(DSPPitchChannel* c, const float* in, float* out, unsigned int length, int ch, int channels,
                  float pitch, int overlap, int rate) {
    float sum = 0.0f;
    for (unsigned int f = 0; f < length; ++f)
        sum += fabsf(in[(size_t)f * channels + ch]);
    if (sum < 0.001f) {
        // Near silence: zeros out, and the channel's frame position stays.
        for (unsigned int f = 0; f < length; ++f)
            out[(size_t)f * channels + ch] = 0.0f;
        return;
    }
    const int n = c->fftSize, step = n / overlap, latency = n - step;
    // 0 marks a channel fresh from a reset. Starting at latency makes the first frame due after
    // one step, with the zeros left by the reset standing in for earlier input.
    if (c->rover == 0)
        c->rover = latency;
    if (c->clearPhases) {
        memset(c->lastPhase, 0, sizeof(c->lastPhase));
        memset(c->sumPhase, 0, sizeof(c->sumPhase));
        c->clearPhases = false;
    }
    for (unsigned int f = 0; f < length; ++f) {
        c->inFifo[c->rover] = in[(size_t)f * channels + ch];
        // Each sample taken in releases one made by the previous frame. With 1024 samples and an
        // overlap of 4, rover runs from 768 to 1023 and reads places 0 to 255 of outFifo.
        out[(size_t)f * channels + ch] = c->outFifo[c->rover - latency];
        if (++c->rover >= n) {
            c->rover = latency;
            shiftFrame(c, pitch, overlap, rate);
        }
    }
}

// The clearing wipes the borrowed pointers and the sizes too, so they are put back from the unit.
// It also sets rover to 0, which shiftChannel takes as a new start.
void resetChannel(DSPPitchShiftState* s, DSPPitchChannel* c) {
    memset(c, 0, sizeof(*c));
    c->window = s->window;
    c->cosTable = s->cosTable;
    c->fftSize = s->fftSize;
    c->fftLog2 = s->fftLog2;
}

int reset(DSPState* state) {
    DSPPitchShiftState* s = shifterOf(state);
    for (int i = 0; s->states && i < s->channelCount; ++i)
        resetChannel(s, &s->states[i]);
    memset(s_workspace, 0, sizeof(s_workspace));
    memset(s_analysisMagnitude, 0, sizeof(s_analysisMagnitude));
    memset(s_analysisFrequency, 0, sizeof(s_analysisFrequency));
    memset(s_synthesisMagnitude, 0, sizeof(s_synthesisMagnitude));
    memset(s_synthesisFrequency, 0, sizeof(s_synthesisFrequency));
    return TONAL_OK;
}

int release(DSPState* state) {
    DSPPitchShiftState* s = shifterOf(state);
    if (s->states)
        TONAL_Memory_Free(s->states);
    s->states = nullptr;
    return TONAL_OK;
}

int create(DSPState* state) {
    // states must be null before the defaults are set, because setParameter tests the pointer and
    // may release what it points to.
    dspEffectEnter(state);
    DSPPitchShiftState* s = shifterOf(state);
    dspFillCosTable(s->cosTable);
    s->overlap = 4;
    s->pitch = 1.0f;
    s->states = nullptr;
    return dspEffectDefaults(state);
}

// The DSP lock, taken at most once however many conditions ask for it, and
// left once on every way out (it is re-entrant: a second enter would keep the
// mixer out for good after the single leave).
struct OnceLock {
    RankedLock* lock;
    bool held = false;
    explicit OnceLock(RankedLock* l) : lock(l) {}
    void take() {
        if (!held && lock) {
            lock->enter();
            held = true;
        }
    }
    ~OnceLock() {
        if (held)
            lock->leave();
    }
};

// Every parameter runs through all the steps below, so setting any one of them also picks up a
// changed mixer rate or channel count.
int setParameter(DSPState* state, int index, float value) {
    DSPPitchShiftState* s = shifterOf(state);
    SystemI* system = state->instance->m_system;
    if (!system)
        return TONAL_ERR_UNINITIALIZED;
    OnceLock lock(&system->m_dspLock);
    // 1. What changes are measured against.
    const int oldChannels = s->channelCount, oldOverlap = s->overlap, oldSize = s->fftSize;
    const float oldPitch = s->pitch;
    // 2. The value.
    switch (index) {
        case 0:
            // A pitch of 0 would fold every bin onto bin 0, so it is stored as 1.
            s->pitch = value == 0.0f ? 1.0f : value;
            break;
        case 1: {
            // The smallest power of two from 256 up that holds the value: 1000 gives 1024 and 1025
            // gives 2048. Anything above 4096 keeps the starting 4096.
            int size = 4096;
            if (value <= 4096.0f)
                for (int candidate = 256; candidate <= 4096; candidate <<= 1)
                    if ((float)candidate >= value) {
                        size = candidate;
                        break;
                    }
            // The lock comes before the store: a block mixing meanwhile
            // must not see the new size with a frame position of the old.
            if (size != oldSize)
                lock.take();
            s->fftSize = size;
            break;
        }
        case 2:
            s->overlap = 4;
            if (s->overlap != oldOverlap)
                lock.take();
            break;
        case 3:
            s->maxChannels = (int)value;
            break;
        default:
            break;
    }
    // 3. The rate and the output's channels.
    int rate = 0, outputChannels = 0;
    int result = system->getSoftwareFormat(&rate, nullptr, &outputChannels, nullptr, nullptr, nullptr);
    if (result != TONAL_OK)
        return result;
    // 4. "Max channels" wins. Both are stored under the lock when they
    // change: a block mixing meanwhile must not walk more states than exist.
    const int count = s->maxChannels != 0 ? s->maxChannels : outputChannels;
    if (count != oldChannels || rate != s->sampleRate)
        lock.take();
    s->sampleRate = rate;
    s->channelCount = count;
    s->fftLog2 = log2Of(s->fftSize);
    // 5. A new frame size: a new window and every channel reset.
    if (s->fftSize != oldSize || s->overlap != oldOverlap) {
        // A new frame size needs states to reset. Before they exist this call fails; setting the
        // pitch or the channel limit creates them in step 6.
        if (!s->states)
            return TONAL_ERR_INVALID_HANDLE;
        buildWindow(s);
        reset(state);
    }
    // 6. A new channel count (or none yet): new states.
    if (s->channelCount != oldChannels || !s->states) {
        // Covers the case where no states exist and the count is unchanged; if the lock is already
        // held, this does nothing.
        lock.take();
        release(state);
        if (s->channelCount > 0) {
            s->states = (DSPPitchChannel*)TONAL_Memory_Calloc(
                (unsigned int)(sizeof(DSPPitchChannel) * (size_t)s->channelCount));
            if (!s->states)
                return TONAL_ERR_MEMORY;
            for (int i = 0; i < s->channelCount; ++i)
                resetChannel(s, &s->states[i]);
        }
    }
    // 7. A new pitch starts the phases again.
    if (s->pitch != oldPitch)
        for (int i = 0; s->states && i < s->channelCount; ++i)
            s->states[i].clearPhases = true;
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPPitchShiftState* s = shifterOf(state);
    const float values[] = {s->pitch, (float)s->fftSize, (float)s->overlap, (float)s->maxChannels};
    if (index < 0 || index > 3)
        return TONAL_OK;
    return dspReportParameter(values[index], value, text, s_texts[index]);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    DSPPitchShiftState* s = shifterOf(state);
    const unsigned int flagged = dspEffectMask(state, inChannels);
    // A block wider than the states, or with no flagged channel, is copied whole. memmove allows
    // in and out to be the same buffer.
    if (inChannels > s->channelCount || !s->states || !flagged) {
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    for (int j = 0; j < inChannels; ++j) {
        // Unflagged channels, and those from the 17th on, are copied as they are. With a mask of
        // 101 in binary, channels 0 and 2 are shifted and channel 1 is copied.
        if (j >= 16 || !(flagged >> j & 1u)) {
            for (unsigned int f = 0; f < length; ++f)
                out[(size_t)f * inChannels + j] = in[(size_t)f * inChannels + j];
            continue;
        }
        DSPPitchChannel* c = &s->states[j];
        c->fftSize = s->fftSize;
        c->fftLog2 = s->fftLog2;
        shiftChannel(c, in, out, length, j, inChannels, s->pitch, s->overlap, s->sampleRate);
    }
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Pitch Shifter", 11, 0, 4, s_parameters, dspEffectObjectSize<DSPPitchShiftState>());
    d.create = create;
    d.release = release;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspPitchShiftDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
