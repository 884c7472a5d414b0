// tonal_dsp_sfxreverb: the "SFX Reverb" unit (see tonal_dsp_sfxreverb.h).
#include "External/Src/Tonal/src/tonal_dsp_sfxreverb.h"
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Each row holds the lowest value, the highest value, the default, two labels around the unit and
// stands in the order of the index enum below, because setParameter and getParameter use the same
// numbers. The apply functions keep limits of their own, which can be wider: Decay Time ends at 20
// here, while applyDecayTime accepts up to 10000.
DSPParameterDesc s_parameters[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Dry Level"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Room"},
    {-10000.0f, 0.0f, 0.0f, "Room HF", "mB", "Room HF"},
    {0.0f, 10.0f, 0.0f, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20.0f, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2.0f, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000.0f, 1000.0f, -10000.0f, "Reflections", "mB", "Reflections"},
    {0.0f, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000.0f, 2000.0f, 0.0f, "Reverb", "mB", "Reverb"},
    {0.0f, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Diffusion"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Density"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "HF Reference"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Room LF"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "LF Reference"},
};

// Must match the rows of s_parameters, the enum below and the order of the values array in
// getParameter, so a new parameter has to be added to all of them.
constexpr int kParameters = 15;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrtEighth = 0.35355339059327373; // sqrt(0.125): eight terms share the level

// Property indices as the parameters number them.
enum : int {
    kDryLevel,
    kRoom,
    kRoomHF,
    kRoomRolloff,
    kDecayTime,
    kDecayHFRatio,
    kReflections,
    kReflectionsDelay,
    kReverb,
    kReverbDelay,
    kDiffusion,
    kDensity,
    kHFReference,
    kRoomLF,
    kLFReference,
};

// These properties are held as int: setParameter rounds them to whole millibels and getParameter
// reports them as integer text. Dry Level is also in millibels but stays a float.
constexpr bool isInteger(int index) {
    return index == kRoom || index == kRoomHF || index == kReflections || index == kReverb || index == kRoomLF;
}

// A NaN fails both comparisons and comes back unchanged, so setParameter replaces it with 0 before
// converting to int.
template <typename T>
T clamped(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

SfxReverbEffect* effectOf(DSPState* state) {
    return dspEffectOf<SfxReverbEffect>(state);
}

void applyReverb(SfxReverbEffect* e, int value);
void applyDecayTime(SfxReverbEffect* e, float value);

void applyRoomHF(SfxReverbEffect* e, int value) {
    e->current.roomHF = clamped(value, -10000, 0);
    // Each of the two input poles takes half the attenuation.
    const double gain = pow(10.0, e->current.roomHF / 4000.0);
    // The target is one minus the pole's coefficient. At 0 mB the gain is 1, sfxOnePole gives 0
    // and the target is 1. At -2000 mB each pole has a gain of 0.316 at the reference frequency,
    // and the two together give 0.1.
    e->engine.m_hfCoef.target = 1.0f - sfxOnePole((float)gain, e->current.hfReference, e->sampleRate);
}

// The room level is added in millibels before the conversion, so applyRoom has to call this again.
// With both levels at -1000 the sum is -2000, the power gives 0.1 and the target is 0.0354.
void applyReflections(SfxReverbEffect* e, int value) {
    e->current.reflections = clamped(value, -10000, 1000);
    e->engine.m_reflectionsGain.target =
        (float)(kSqrtEighth * pow(10.0, (e->current.room + e->current.reflections) / 2000.0));
}

// The new room level must be in current before the two calls, which read it from there and rebuild
// both gains with their own levels unchanged.
void applyRoom(SfxReverbEffect* e, int value) {
    e->current.room = clamped(value, -10000, 0);
    applyReflections(e, e->current.reflections);
    applyReverb(e, e->current.reverb);
}

// Depends on the room level and on the gains of the late lines, so a change to either has to end
// here.
void applyReverb(SfxReverbEffect* e, int value) {
    e->current.reverb = clamped(value, -10000, 2000);
    double g = pow(10.0, (e->current.room + e->current.reverb) / 2000.0);
    // The late lines' own gain: their steady energy grows as 1 / (1 - m).
    double m = 0.0;
    for (const ASfxLate& l : e->engine.m_lines)
        m += (double)l.gain * l.gain;
    m /= ASFX_LATE_LINES;
    // k works out to 1 / (1 - m). With a mean squared gain of 0.75 it is 4 and g is halved, which
    // offsets the energy a longer decay builds up. The test keeps an m of exactly 1 from dividing
    // by zero.
    const double k = m != 1.0 ? m / (1.0 - m) + 1.0 : 1.0;
    if (k > 0.0)
        g /= sqrt(k);
    e->engine.m_reverbGain.target = (float)(kSqrtEighth * g);
}

// Gives each line the loss its own length calls for, so that lines of different lengths all fall
// by 60 dB in the same decay time. It ends in applyReverb because that level is corrected by the
// gains set here.
void applyDecayTime(SfxReverbEffect* e, float value) {
    e->current.decayTime = clamped(value, 0.1f, 10000.0f);
    const double decay = e->current.decayTime, ratio = e->current.decayHFRatio;
    for (ASfxLate& l : e->engine.m_lines) {
        const double t = l.time;
        // The loss in dB over one pass through the line: 0.05 s at a decay time of 1 s gives -3
        // dB, a gain of 0.708.
        const double a = -60.0 * t / decay;
        l.gain = (float)pow(10.0, a / 20.0);
        // Only the loss the highs need beyond a. In the same example a ratio of 0.5 asks for -6
        // dB, so the damping supplies the other -3 dB. A ratio above 1 makes h exceed 1,
        // sfxOnePole returns 0 and the highs decay no slower than the rest.
        const double h = pow(10.0, (-60.0 * t / (ratio * decay) - a) / 20.0);
        l.damp = 1.0f - sfxOnePole((float)h, e->current.hfReference, e->sampleRate);
    }
    applyReverb(e, e->current.reverb);
}

// The lower limit keeps the divisor in applyDecayTime above zero.
void applyDecayHFRatio(SfxReverbEffect* e, float value) {
    e->current.decayHFRatio = clamped(value, 0.1f, 2.0f);
    applyDecayTime(e, e->current.decayTime);
}

// The late delays count from the sum of both delays, 0.02 s + 0.04 s = 0.06 s with the defaults,
// so applyReflectionsDelay has to call this as well.
void applyReverbDelay(SfxReverbEffect* e, float value) {
    e->current.reverbDelay = clamped(value, 0.0f, 0.1f);
    e->engine.setLateDelays(e->current.reflectionsDelay + e->current.reverbDelay, 0.0187f, 1.29f, e->sampleRate);
}

void applyReflectionsDelay(SfxReverbEffect* e, float value) {
    e->current.reflectionsDelay = clamped(value, 0.0f, 0.3f);
    ASfxTap& tap = e->engine.m_taps[0];
    tap.time = e->current.reflectionsDelay;
    tap.length = (int)(e->current.reflectionsDelay * (float)e->sampleRate);
    // A delay of 0 still gives the tap a length of one sample.
    if (tap.length < 1)
        tap.length = 1;
    applyReverbDelay(e, e->current.reverbDelay);
}

// Maps 0 to 100 % onto an angle of 0 to 45 degrees. At 100 the tangent is 1 and the gain, with
// three stages, is 0.7071 cubed or 0.354; at 0 they are 0 and 1. stageCount must be set before
// this runs.
void applyDiffusion(SfxReverbEffect* e, float value) {
    e->current.diffusion = clamped(value, 0.0f, 100.0f);
    const double theta = e->current.diffusion / 100.0 * kPi / 4.0;
    e->engine.m_diffusionTan.target = (float)tan(theta);
    e->engine.m_diffusionGain.target = (float)pow(cos(theta), e->stageCount);
}

void applyDensity(SfxReverbEffect* e, float value) {
    e->current.density = clamped(value, 0.0f, 100.0f);
    const double a = e->current.density / 100.0;
    // The cube keeps the lines short over much of the range: density 50 gives 0.9 * 0.125 + 0.1 =
    // 0.2125, and density 0 still leaves a tenth of the full length.
    const double scale = clamped(0.9 * a * a * a + 0.1, 0.1, 1.0);
    e->engine.setLineDelays((float)(0.061 * scale), 1.32f, 0.0015f, 1.47f, e->sampleRate);
    // The decay gains are worked out from each line's time, so they follow the delays just set.
    applyDecayTime(e, e->current.decayTime);
}

// Both the input poles and the damping of the late lines are tuned to this frequency, so both are
// rebuilt.
void applyHFReference(SfxReverbEffect* e, float value) {
    e->current.hfReference = clamped(value, 20.0f, 20000.0f);
    applyRoomHF(e, e->current.roomHF);
    applyDecayTime(e, e->current.decayTime);
}

// A low shelf that lowers frequencies below `frequency` by `db` and leaves the highs alone.
void lowShelf(SfxReverbEffect* e, float db, float frequency) {
    // The factor is ln(10) / 40, so A is 10^(db / 40) and its square is the whole gain at zero
    // frequency: -20 dB gives an A of 0.316 and a gain of 0.1.
    const double A = exp(db * 0.057564627);
    const double K = tan(kPi * frequency / e->sampleRate);
    // The zeros are placed by K and the poles by V. At 0 dB the two are equal, the halves of the
    // filter cancel and the signal passes unchanged.
    const double V = K / A;
    const double N = 1.0 / (V * (V + 1.4142135) + 1.0);
    ASfxDsp& d = e->engine;
    d.m_b0 = (float)(N * (K * (K + 1.4142135) + 1.0));
    d.m_b1 = (float)(2.0 * N * (K * K - 1.0));
    d.m_b2 = (float)(N * (K * (K - 1.4142135) + 1.0));
    // m_a1 and m_a2 carry the sign for a recurrence that adds its feedback terms.
    d.m_a1 = (float)(-2.0 * N * (V * V - 1.0));
    d.m_a2 = (float)(-N * (V * (V - 1.4142135) + 1.0));
}

void applyRoomLF(SfxReverbEffect* e, int value) {
    e->roomLF = clamped(value, -10000, 0);
    // Millibels to decibels: -600 becomes -6.
    e->engine.m_roomLfDb = (float)e->roomLF / 100.0f;
    lowShelf(e, e->engine.m_roomLfDb, e->lfReference);
}

void applyLFReference(SfxReverbEffect* e, float value) {
    e->lfReference = clamped(value, 20.0f, 1000.0f);
    applyRoomLF(e, e->roomLF);
}

// Every property whose pending value differs (all of them with `all`), in the order the formulas build on.
void applyProperties(SfxReverbEffect* e, bool all) {
    // The apply functions store clamped values in current, so a pending value outside its range
    // stays unequal and is applied again on every pass, with the same outcome.
    const SfxReverbProperties& p = e->pending;
    SfxReverbProperties& c = e->current;
    if (all || p.room != c.room)
        applyRoom(e, p.room);
    if (all || p.roomHF != c.roomHF)
        applyRoomHF(e, p.roomHF);
    if (all || p.roomRolloff != c.roomRolloff)
        c.roomRolloff = p.roomRolloff;
    if (all || p.decayTime != c.decayTime)
        applyDecayTime(e, p.decayTime);
    if (all || p.decayHFRatio != c.decayHFRatio)
        applyDecayHFRatio(e, p.decayHFRatio);
    if (all || p.reflections != c.reflections)
        applyReflections(e, p.reflections);
    if (all || p.reflectionsDelay != c.reflectionsDelay)
        applyReflectionsDelay(e, p.reflectionsDelay);
    if (all || p.reverb != c.reverb)
        applyReverb(e, p.reverb);
    if (all || p.reverbDelay != c.reverbDelay)
        applyReverbDelay(e, p.reverbDelay);
    if (all || p.diffusion != c.diffusion)
        applyDiffusion(e, p.diffusion);
    if (all || p.density != c.density)
        applyDensity(e, p.density);
    if (all || p.hfReference != c.hfReference)
        applyHFReference(e, p.hfReference);
    if (all || e->pendingRoomLF != e->roomLF)
        applyRoomLF(e, e->pendingRoomLF);
    if (all || e->pendingLfReference != e->lfReference)
        applyLFReference(e, e->pendingLfReference);
}

// Gives 0 when the instance has no system; create accepts that and leaves the mono buffer to the
// first block in read.
unsigned int blockLength(DSPState* state) {
    unsigned int length = 0;
    SystemI* system = state->instance->m_system;
    if (system)
        system->getDSPBufferSize(&length, nullptr);
    return length;
}

int reset(DSPState* state) {
    SfxReverbEffect* e = effectOf(state);
    e->engine.setMonoLength((int)blockLength(state));
    e->engine.clear();
    return TONAL_OK;
}

int create(DSPState* state) {
    dspEffectEnter(state);
    SfxReverbEffect* e = effectOf(state);
    // With every bit set, a first block that has no channel to process still leads to a reset in
    // read.
    e->lastSpeakerMask = 0xFFFF;
    int result = dspEffectRate(state, &e->sampleRate);
    if (result != TONAL_OK)
        return result;
    e->dirty = 0;
    // A unit whose create fails is freed without its release: the lines made
    // so far go here.
    if (e->engine.init(e->sampleRate) != 0) {
        e->engine.release();
        return TONAL_ERR_MEMORY;
    }
    const unsigned int length = blockLength(state);
    e->engine.setMonoLength((int)length);
    if (length && !e->engine.m_mono) {
        e->engine.release();
        return TONAL_ERR_MEMORY;
    }
    e->engine.m_numLines = ASFX_LATE_LINES;
    // Comes to 3; the added half keeps a quotient just under 3 from being cut to 2. applyDiffusion
    // uses it, so it is set before applyProperties.
    e->stageCount = (int)(log(8.0) / log(2.0) + 0.5);
    e->engine.clear();
    result = dspEffectDefaults(state);
    if (result != TONAL_OK) {
        e->engine.release();
        return result;
    }
    e->dirty = 0;
    // Filled before any formula runs, because the apply functions read one another's current
    // values: applyDecayTime, for one, uses the HF ratio that is applied after it.
    e->current = e->pending;
    e->roomLF = e->pendingRoomLF;
    e->lfReference = e->pendingLfReference;
    applyProperties(e, true);
    return TONAL_OK;
}

int release(DSPState* state) {
    dspEffectEnter(state);
    effectOf(state)->engine.release();
    return TONAL_OK;
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    SfxReverbEffect* e = effectOf(state);
    const unsigned int flagged = dspEffectMask(state, inChannels);
    if (!flagged) {
        dspEffectSettled(state, in, out, length, inChannels);
        // Two channels test the bits 0x3; 16 or more test the whole mask, which also avoids too
        // large a shift. The engine is reset when the last mask covered any of these channels, and
        // storing the new mask keeps later blocks from repeating it once those bits are gone.
        if (e->lastSpeakerMask & (inChannels >= 16 ? 0xFFFFu : (1u << inChannels) - 1u)) {
            e->lastSpeakerMask = state->speakerMask;
            reset(state);
        }
        return TONAL_OK;
    }
    e->lastSpeakerMask = state->speakerMask;
    // The mono buffer holds one block; a longer block would run past it.
    if (length > (unsigned int)e->engine.m_monoLength || !e->engine.m_mono) {
        e->engine.setMonoLength((int)length);
        if (!e->engine.m_mono) {
            // Without a mono buffer the input passes through unprocessed; memmove allows for in
            // and out overlapping.
            memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
            return TONAL_ERR_MEMORY;
        }
        e->engine.clear();
    }
    // All changes since the last block are applied in one pass, before the engine runs.
    if (e->dirty) {
        applyProperties(e, false);
        e->dirty = 0;
    }
    e->engine.process(in, out, inChannels, (int)length, e->sampleRate, e->dryGain, state->speakerMask);
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    if (index < 0 || index >= kParameters)
        return TONAL_ERR_INVALID_PARAM;
    SfxReverbEffect* e = effectOf(state);
    if (index == kDryLevel) {
        e->dryLevel = value;
        // Millibels to a linear factor: -2000 gives 0.1. process takes dryGain with every block,
        // so this path returns without setting dirty.
        e->dryGain = (float)pow(10.0, value * 0.0005);
        return TONAL_OK;
    }
    // Halves round away from zero; anything beyond an int's reach stops at its ends.
    const int whole = value != value ? 0 : (int)clamped(round((double)value), -2147483648.0, 2147483647.0);
    // Values are stored here as given; the limits are imposed when the apply functions copy them
    // into current.
    SfxReverbProperties& p = e->pending;
    switch (index) {
        case kRoom:
            p.room = whole;
            break;
        case kRoomHF:
            p.roomHF = whole;
            break;
        case kRoomRolloff:
            p.roomRolloff = value;
            break;
        case kDecayTime:
            p.decayTime = value;
            break;
        case kDecayHFRatio:
            p.decayHFRatio = value;
            break;
        case kReflections:
            p.reflections = whole;
            break;
        case kReflectionsDelay:
            p.reflectionsDelay = value;
            break;
        case kReverb:
            p.reverb = whole;
            break;
        case kReverbDelay:
            p.reverbDelay = value;
            break;
        case kDiffusion:
            p.diffusion = value;
            break;
        case kDensity:
            p.density = value;
            break;
        case kHFReference:
            p.hfReference = value;
            break;
        case kRoomLF:
            e->pendingRoomLF = whole;
            break;
        // Only kLFReference gets here, since the range check and the Dry Level branch have dealt
        // with the other indices.
        default:
            e->pendingLfReference = value;
            break;
    }
    e->dirty = 1;
    return TONAL_OK;
}

// Reports the applied, clamped values, so a change shows up only after a block has taken it over;
// Dry Level shows at once.
int getParameter(DSPState* state, int index, float* value, char* text) {
    if (index < 0 || index >= kParameters)
        return TONAL_ERR_INVALID_PARAM;
    const SfxReverbEffect* e = effectOf(state);
    const SfxReverbProperties& c = e->current;
    const float values[kParameters] = {e->dryLevel,     (float)c.room,    (float)c.roomHF,      c.roomRolloff,
                                       c.decayTime,     c.decayHFRatio,   (float)c.reflections, c.reflectionsDelay,
                                       (float)c.reverb, c.reverbDelay,    c.diffusion,          c.density,
                                       c.hfReference,   (float)e->roomLF, e->lfReference};
    return dspReportParameter(values[index], value, text, isInteger(index) ? TONAL_DSP_TEXT_INT : TONAL_DSP_TEXT_SIX);
}

// The link refers to the object itself, and constinit has it in place before any dynamic
// initialiser runs.
constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("SFX Reverb", 18, 0, kParameters, s_parameters, dspEffectObjectSize<SfxReverbEffect>());
    d.create = create;
    d.release = release;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

float sfxOnePole(float gain, float frequency, int rate) {
    const double d = gain < 1.0f ? gain : 1.0;
    if (d == 1.0)
        return 0.0f;
    const double w = cos(2.0 * kPi * frequency / rate);
    const double a = 2.0 * (1.0 - d * d * w);
    const double b = d * d - 1.0;
    // The two roots multiply to 1, so the one taken below is the stable one. Rounding can push the
    // difference slightly under zero, hence the test before the square root.
    const double disc = a * a - 4.0 * b * b;
    const double r = (sqrt(disc > 0.0 ? disc : 0.0) - a) / (2.0 * b);
    // The ceiling keeps the pole inside the unit circle; a very low gain at a low frequency may
    // therefore not be fully reached.
    return (float)clamped(r, 0.0, 0.99);
}

DSPDescription* dspSfxReverbDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
