// tonal_dsp_reverb: the "TONAL Reverb" unit (see tonal_dsp_reverb.h).
#include "External/Src/Tonal/src/tonal_dsp_reverb.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdint.h>
#include <string.h>

namespace Tonal {

namespace {

// Implements a stereo reverb effect on a bank of delay lines and wraps it as a DSP unit. Each
// frame is summed to one scaled input, which runs through parallel combs and then through
// all-passes in series, separately for left and right; the two results are cross-mixed by width
// and added to the dry signal. The parameter setters store scaled values, from which update()
// derives the coefficients that the mix loop reads. construct() has to run before any processing,
// because it points every delay line into the model's one shared buffer.
DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.5f, "Roomsize", "", "Roomsize. 0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.5f, "Damp", "", "Damp. 0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.33f, "Wet", "", "Wet mix. 0.0 to 1.0.  Default = 0.33"},
    {0.0f, 1.0f, 0.66f, "Dry", "", "Dry mix. 0.0 to 1.0.  Default = 0.66"},
    {0.0f, 1.0f, 1.0f, "Width", "", "Stereo width. 0.0 to 1.0.  Default = 1.0"},
    {0.0f, 1.0f, 0.0f, "Mode", "", "Mode. 0 (normal), 1 (freeze).  Default = 0"},
};

constexpr int s_combLengths[TONAL_REVERB_COMBS] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int s_allpassLengths[TONAL_REVERB_ALLPASSES] = {556, 441, 341, 225};

// Each length counts once for the left line and once, plus the spread, for the right: the first
// comb takes 1116 + (1116 + spread) floats. construct() must carve the buffer by the same sum.
constexpr int bufferFloats() {
    int sum = 0;
    for (int n : s_combLengths)
        sum += 2 * n + TONAL_REVERB_STEREO_SPREAD;
    for (int n : s_allpassLengths)
        sum += 2 * n + TONAL_REVERB_STEREO_SPREAD;
    return sum;
}
static_assert(bufferFloats() == TONAL_REVERB_BUFFER_FLOATS, "the model's buffers hold every comb and all-pass");

constexpr float kFixedGain = 0.015f;
constexpr float kScaleWet = 3.0f;
constexpr float kScaleDry = 2.0f;
constexpr float kScaleDamp = 0.4f;
// A room size of 0 to 1 becomes a comb feedback of 0.7 to 0.98, so 0.5 gives 0.84. Staying below 1
// is what makes the tail die away.
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kInitialWet = 1.0f / kScaleWet;

// Zero and denormals (all exponent bits clear) read as 0.
inline float flushed(float v) {
    // A decaying feedback loop drifts into denormals, which many processors handle slowly. memcpy
    // reads the bits without breaking the aliasing rules.
    uint32_t bits;
    memcpy(&bits, &v, sizeof(bits));
    return (bits & 0x7F800000u) ? v : 0.0f;
}

} // namespace

// The slot at position holds what was written length steps ago, so it is read before being
// overwritten. A one-pole low-pass sits in the feedback path, so high frequencies fade faster than
// low ones as damp1 grows.
float FreeverbComb::step(float x) {
    const float out = flushed(buffer[position]);
    filterState = flushed(out * damp2 + filterState * damp1);
    buffer[position] = x + filterState * feedback;
    if (++position >= length)
        position = 0;
    return out;
}

// With feedback 0.5 and an empty line, an input of 1 returns -1 at once and stores 1; length steps
// later, with silent input, it returns 1 and stores 0.5.
float FreeverbAllpass::step(float x) {
    const float b = flushed(buffer[position]);
    buffer[position] = x + b * feedback;
    if (++position >= length)
        position = 0;
    return b - x;
}

// Hands out consecutive slices of buffers, left then right for each length, the right one longer
// by the spread. The lines keep pointers into this object, so it must not be copied or moved
// afterwards.
void FreeverbModel::construct() {
    float* next = buffers;
    for (int i = 0; i < TONAL_REVERB_COMBS; ++i) {
        FreeverbComb* sides[2] = {&combL[i], &combR[i]};
        for (int s = 0; s < 2; ++s) {
            sides[s]->filterState = 0.0f;
            sides[s]->position = 0;
            sides[s]->length = s_combLengths[i] + s * TONAL_REVERB_STEREO_SPREAD;
            sides[s]->buffer = next;
            next += sides[s]->length;
        }
    }
    for (int i = 0; i < TONAL_REVERB_ALLPASSES; ++i) {
        FreeverbAllpass* sides[2] = {&allpassL[i], &allpassR[i]};
        for (int s = 0; s < 2; ++s) {
            sides[s]->position = 0;
            sides[s]->length = s_allpassLengths[i] + s * TONAL_REVERB_STEREO_SPREAD;
            sides[s]->buffer = next;
            sides[s]->feedback = 0.5f;
            next += sides[s]->length;
        }
    }
    // Every setter here except setDry() runs update(), so the derived coefficients are final only
    // after setMode(). mute() comes last because it reads the mode and would keep the buffer
    // contents in freeze.
    setWet(kInitialWet);
    setRoomSize(0.5f);
    setDry(0.0f);
    setDamp(0.5f);
    setWidth(1.0f);
    setMode(0.0f);
    mute();
}

void FreeverbModel::setRoomSize(float v) {
    roomSize = v * kScaleRoom + kOffsetRoom;
    update();
}
float FreeverbModel::getRoomSize() const {
    return (roomSize - kOffsetRoom) / kScaleRoom;
}
void FreeverbModel::setDamp(float v) {
    damp = v * kScaleDamp;
    update();
}
float FreeverbModel::getDamp() const {
    return damp / kScaleDamp;
}
void FreeverbModel::setWet(float v) {
    wet = v * kScaleWet;
    update();
}
float FreeverbModel::getWet() const {
    return wet / kScaleWet;
}
// No update() is needed, since the mix loop reads dry directly.
void FreeverbModel::setDry(float v) {
    dry = v * kScaleDry;
}
float FreeverbModel::getDry() const {
    return dry / kScaleDry;
}
void FreeverbModel::setWidth(float v) {
    width = v;
    update();
}
float FreeverbModel::getWidth() const {
    return width;
}
void FreeverbModel::setMode(float v) {
    mode = v;
    update();
}
// Returns exactly 0 or 1, which lets mute() compare with ==.
float FreeverbModel::getMode() const {
    return mode >= 0.5f ? 1.0f : 0.0f;
}

void FreeverbModel::update() {
    // Width 1 gives wet1 = wet and wet2 = 0, keeping the sides apart; width 0 gives both half of
    // wet, so the two sides carry the same reverb.
    wet1 = wet * (width / 2.0f + 0.5f);
    wet2 = wet * ((1.0f - width) / 2.0f);
    if (mode >= 0.5f) {
        // Freeze: full feedback, no damping and no new input make each comb recirculate its
        // contents unchanged, while the dry signal still passes.
        roomSize1 = 1.0f;
        damp1 = 0.0f;
        gain = 0.0f;
    } else {
        roomSize1 = roomSize;
        damp1 = damp;
        gain = kFixedGain;
    }
    for (int i = 0; i < TONAL_REVERB_COMBS; ++i)
        for (FreeverbComb* c : {&combL[i], &combR[i]}) {
            c->feedback = roomSize1;
            c->damp1 = damp1;
            // The two weights sum to 1, so damping leaves the level of a constant signal alone.
            c->damp2 = 1.0f - damp1;
        }
}

// In freeze the buffers hold the sustained sound, so they are left as they are.
void FreeverbModel::mute() {
    if (getMode() == 1.0f)
        return;
    memset(buffers, 0, sizeof(buffers));
}

namespace {

int create(DSPState* state) {
    dspEffectEnter(state);
    dspEffectOf<FreeverbModel>(state)->construct();
    return dspEffectDefaults(state);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    const unsigned int m = state->speakerMask & 3u;
    // Bits 0 and 1 of the mask select channels 0 and 1. If neither is selected, or a mono block
    // lacks bit 0, the input passes through unchanged.
    if (!m || inChannels <= 0 || (inChannels == 1 && !(m & 1u))) {
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    FreeverbModel* s = dspEffectOf<FreeverbModel>(state);
    // The loop writes only the selected ones of the first two channels, so the rest must be copied
    // beforehand. With stereo and both bits set, every sample gets written and the copy is
    // skipped.
    if (inChannels > 2 || m != 3u)
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
    // A mono block is the same sample on both sides; only its one channel is written.
    const bool mono = inChannels == 1;
    const bool left = mono || (m & 1u), right = mono || (m & 2u);
    for (unsigned int f = 0; f < length; ++f) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        // Both inputs are read before either output is written, so out may be the same buffer as
        // in.
        const float l = x[0], r = mono ? x[0] : x[1];
        const float input = (l + r) * s->gain;
        float aL = 0.0f, aR = 0.0f;
        if (left) {
            for (FreeverbComb& c : s->combL)
                aL += c.step(input);
            for (FreeverbAllpass& a : s->allpassL)
                aL = a.step(aL);
        }
        if (right) {
            for (FreeverbComb& c : s->combR)
                aR += c.step(input);
            for (FreeverbAllpass& a : s->allpassR)
                aR = a.step(aR);
        }
        if (left)
            y[0] = aL * s->wet1 + aR * s->wet2 + l * s->dry;
        if (right && !mono)
            y[1] = aR * s->wet1 + aL * s->wet2 + r * s->dry;
    }
    return TONAL_OK;
}

// An index outside 0 to 5 is ignored and still answers TONAL_OK. The lock is held across the whole
// setter because update() rewrites the coefficients of every comb; without a system no lock is
// taken.
int setParameter(DSPState* state, int index, float value) {
    if (index < 0 || index > 5)
        return TONAL_OK;
    FreeverbModel* s = dspEffectOf<FreeverbModel>(state);
    SystemI* system = state->instance->m_system;
    if (system)
        system->m_dspLock.enter();
    const float v = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    switch (index) {
        case 0:
            s->setRoomSize(v);
            break;
        case 1:
            s->setDamp(v);
            break;
        case 2:
            s->setWet(v);
            break;
        case 3:
            s->setDry(v);
            break;
        case 4:
            s->setWidth(v);
            break;
        default:
            s->setMode(value >= 0.5f ? 1.0f : 0.0f);
            break;
    }
    if (system)
        system->m_dspLock.leave();
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const FreeverbModel* s = dspEffectOf<FreeverbModel>(state);
    if (index == 5)
        return dspReportParameter(s->getMode(), value, text, TONAL_DSP_TEXT_FREEZE);
    // The order must match the cases in setParameter() and the rows of s_parameters. The getters
    // undo the scaling, so a wet value stored as 0.99 reports 0.33.
    const float values[] = {s->getRoomSize(), s->getDamp(), s->getWet(), s->getDry(), s->getWidth()};
    return dspReportFixed2(values, 5, index, value, text);
}

// Holds the address of its own link member, which is a constant expression, so constinit
// guarantees it is set before any dynamic initialiser runs.
constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Reverb", 13, 0, 6, s_parameters, dspEffectObjectSize<FreeverbModel>());
    d.create = create;
    d.release = dspNoOp;
    d.reset = dspNoOp;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspReverbDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
