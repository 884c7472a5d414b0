// tonal_reverbi: reverb settings and their software units (see tonal_reverbi.h).
#include "External/Src/Tonal/src/tonal_reverbi.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// The first test is negated so that NaN, which fails every comparison, returns lo. Written as v <
// lo, it would let NaN through both tests and into a unit's parameters.
float clampF(float v, float lo, float hi) {
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

int32_t clampI(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Word indices of the level fields, summed as gains in a blend.
bool isLevelWord(int word) {
    // These are the positions of RoomEffect, RoomEffectHF, RoomEffectLF, Reflections and Reverb,
    // counted in 32-bit words from the start of ReverbProperties. Reordering or inserting fields
    // means renumbering here; the size assertion on the record does not catch a change of order.
    return word == 4 || word == 5 || word == 6 || word == 10 || word == 15;
}
// Word indices holding integers.
bool isIntegerWord(int word) {
    // Words 0 and 1 are Instance and Environment. Flags, word 30, is not covered, so the blend
    // loops stop at 29 and carry the flags separately.
    return word <= 1 || isLevelWord(word);
}

float wordOf(const ReverbProperties* p, int word) {
    const uint32_t* w = (const uint32_t*)p;
    if (isIntegerWord(word))
        return (float)(int32_t)w[word];
    float f;
    // Copying the bytes reinterprets the word as a float without reading it through a pointer of
    // the wrong type.
    memcpy(&f, &w[word], sizeof(f));
    return f;
}

void setWord(ReverbProperties* p, int word, float value) {
    uint32_t* w = (uint32_t*)p;
    if (isIntegerWord(word)) {
        // The limit is the largest float below 2^31, so the rounded value fits an int32_t, and NaN
        // becomes the lower limit. lrintf rounds to the nearest integer under the default rounding
        // mode, so -519.3 is stored as -519 and -519.7 as -520.
        int32_t i = (int32_t)lrintf(clampF(value, -2147483520.0f, 2147483520.0f));
        memcpy(&w[word], &i, sizeof(i));
    } else {
        memcpy(&w[word], &value, sizeof(value));
    }
}

} // namespace

void reverbDefaultProperties(ReverbProperties* p, int instance) {
    memset(p, 0, sizeof(*p));
    p->Instance = instance;
    // -1 is also the value setProperties looks for before it puts a software unit to work.
    p->Environment = -1;
    p->EnvironmentSize = 7.5f;
    p->EnvironmentDiffusion = 1.0f;
    // -10000 is the bottom of the range. As a gain it is 10^(-10000 / 2000) = 0.00001, so an
    // instance left at its defaults is practically silent.
    p->RoomEffect = -10000;
    p->RoomEffectHF = -10000;
    p->RoomEffectLF = 0;
    p->DecayTime = 1.0f;
    p->DecayHFRatio = 1.0f;
    p->DecayLFRatio = 1.0f;
    p->Reflections = -2602;
    p->ReflectionsDelay = 0.007f;
    p->Reverb = 200;
    p->ReverbDelay = 0.011f;
    p->EchoTime = 0.25f;
    p->EchoDepth = 0.0f;
    p->ModulationTime = 0.25f;
    p->ModulationDepth = 0.0f;
    p->AirAbsorptionHF = -5.0f;
    p->HFReference = 5000.0f;
    p->LFReference = 250.0f;
    p->RoomRolloffFactor = 0.0f;
    p->Flags = 0x33F;
}

void reverbDefaultChannelProperties(ChannelReverbProperties* p) {
    memset(p, 0, sizeof(*p));
    p->OcclusionLFRatio = 0.25f;
    p->OcclusionRoomRatio = 1.5f;
    p->OcclusionDirectRatio = 1.0f;
    p->ExclusionLFRatio = 1.0f;
    p->AirAbsorptionFactor = 1.0f;
    p->Flags = 15;
}

// The two pans, Instance and Flags have no range here and pass through as given. The integer
// fields cannot hold NaN, so the plain integer clamp is enough for them.
void reverbClampProperties(ReverbProperties* p) {
    p->Environment = clampI(p->Environment, -1, 25);
    p->EnvironmentSize = clampF(p->EnvironmentSize, 1.0f, 100.0f);
    p->EnvironmentDiffusion = clampF(p->EnvironmentDiffusion, 0.0f, 1.0f);
    p->RoomEffect = clampI(p->RoomEffect, -10000, 0);
    p->RoomEffectHF = clampI(p->RoomEffectHF, -10000, 0);
    p->RoomEffectLF = clampI(p->RoomEffectLF, -10000, 0);
    p->DecayTime = clampF(p->DecayTime, 0.1f, 20.0f);
    p->DecayHFRatio = clampF(p->DecayHFRatio, 0.1f, 2.0f);
    p->DecayLFRatio = clampF(p->DecayLFRatio, 0.1f, 2.0f);
    p->Reflections = clampI(p->Reflections, -10000, 1000);
    p->ReflectionsDelay = clampF(p->ReflectionsDelay, 0.0f, 0.3f);
    p->Reverb = clampI(p->Reverb, -10000, 2000);
    p->ReverbDelay = clampF(p->ReverbDelay, 0.0f, 0.1f);
    p->EchoTime = clampF(p->EchoTime, 0.075f, 0.25f);
    p->EchoDepth = clampF(p->EchoDepth, 0.0f, 1.0f);
    p->ModulationTime = clampF(p->ModulationTime, 0.04f, 4.0f);
    p->ModulationDepth = clampF(p->ModulationDepth, 0.0f, 1.0f);
    p->AirAbsorptionHF = clampF(p->AirAbsorptionHF, -100.0f, 0.0f);
    p->HFReference = clampF(p->HFReference, 1000.0f, 20000.0f);
    p->LFReference = clampF(p->LFReference, 20.0f, 1000.0f);
    p->RoomRolloffFactor = clampF(p->RoomRolloffFactor, 0.0f, 10.0f);
    p->Diffusion = clampF(p->Diffusion, 0.0f, 100.0f);
    p->Density = clampF(p->Density, 0.0f, 100.0f);
}

// Call this before the first reverbBlendAdd: the sums, the heaviest weight and the flags must all
// start from zero.
void reverbBlendClear(ReverbBlend* blend) {
    memset(blend, 0, sizeof(*blend));
}

void reverbBlendAdd(ReverbBlend* blend, const ReverbProperties* p, float weight) {
    // Instance (word 0) names a slot and Flags (word 30) is a set of bits, so neither is averaged.
    for (int word = 1; word < 30; ++word) {
        float v = wordOf(p, word);
        // Levels are averaged as gains, with 2000 millibels to a factor of ten. Records at 0 and
        // -2000 with equal weights give (1 + 0.1) / 2 = 0.55, which comes back as about -519,
        // where averaging the millibels would give -1000.
        if (isLevelWord(word))
            v = powf(10.0f, v / 2000.0f);
        blend->words[word] += weight * v;
    }
    // Flags come whole from the record with the largest weight. The strict comparison keeps the
    // earlier record on a tie, and a weight of zero or less cannot supply flags.
    if (weight > blend->heaviest) {
        blend->heaviest = weight;
        blend->flags = p->Flags;
    }
}

void reverbBlendResult(const ReverbBlend* blend, float sum, ReverbProperties* out) {
    // Pass the total of the weights given to reverbBlendAdd to get a weighted average. Weights 0.5
    // and 0.25 need sum 0.75; leaving the blend unscaled suits weights that already add up to one.
    const float scale = sum > 0.0f ? 1.0f / sum : 1.0f;
    memset(out, 0, sizeof(*out));
    for (int word = 2; word < 30; ++word) {
        float v = blend->words[word] * scale;
        // The floor keeps log10f away from zero and negative input. It corresponds to 2000 * -5 =
        // -10000, the lowest level the clamp accepts, so a level with no gain ends at the bottom
        // of its range.
        if (isLevelWord(word))
            v = 2000.0f * log10f(v > 0.00001f ? v : 0.00001f);
        setWord(out, word, v);
    }
    out->Instance = 0;
    out->Environment = -1; // presets do not mix; the blend is its own setting
    out->Flags = blend->flags;
    // Clamping comes last because an unscaled or empty blend can leave fields outside their
    // ranges; a DecayTime of 0, for example, becomes 0.1.
    reverbClampProperties(out);
}

ReverbI::ReverbI()
    : m_system(nullptr), m_3D(false), m_position{}, m_minDistance(0.0f), m_maxDistance(0.0f), m_range(0.0f),
      m_main(false), m_active(false) {
    m_node.initNode();
    m_node.data = this;
    for (int i = 0; i < TONAL_REVERB_INSTANCES; ++i) {
        reverbDefaultProperties(&m_instance[i].properties, i);
        m_instance[i].unit = nullptr;
        m_instance[i].channels = nullptr;
        m_instance[i].channelCount = 0;
    }
}

// Safe to repeat: existing records are kept, and their count stays what m_maxChannels was when
// they were made. Without a system or channels this succeeds but leaves the pointer null, and the
// per-channel methods then answer with TONAL_ERR_REVERB_INSTANCE.
int ReverbI::allocChannels(int instance) {
    ReverbInstance& inst = m_instance[instance];
    if (inst.channels)
        return TONAL_OK;
    const int count = m_system ? m_system->m_maxChannels : 0;
    if (count <= 0)
        return TONAL_OK;
    inst.channels = (ReverbChannel*)TONAL_Memory_Calloc((unsigned int)count * sizeof(ReverbChannel));
    if (!inst.channels)
        return TONAL_ERR_MEMORY;
    for (int c = 0; c < count; ++c) {
        reverbDefaultChannelProperties(&inst.channels[c].properties);
        inst.channels[c].connection = nullptr;
        inst.channels[c].gain = 0.0f;
    }
    inst.channelCount = count;
    return TONAL_OK;
}

bool ReverbI::outputHasReverb() const {
    return m_system && m_system->m_output && m_system->m_output->m_description.setReverb;
}

int ReverbI::init(SystemI* system, bool is3D, bool active) {
    m_system = system;
    for (int i = 0; i < TONAL_REVERB_INSTANCES; ++i)
        reverbDefaultProperties(&m_instance[i].properties, i);
    m_3D = is3D;
    m_active = active;
    m_position[0] = m_position[1] = m_position[2] = 0.0f;
    m_minDistance = m_maxDistance = m_range = 0.0f;
    // Decided once, here: the system's pointer to a built-in reverb must already be set when init
    // runs, or the reverb is not treated as a main one.
    m_main = system && (system->m_reverbGlobal == this || system->m_reverb3D == this);
    // The other instances get their records when createInstanceUnit is called for them.
    return allocChannels(0);
}

int ReverbI::release(bool freeMemory) {
    for (int i = 0; i < TONAL_REVERB_INSTANCES; ++i) {
        if (m_instance[i].channels)
            TONAL_Memory_Free(m_instance[i].channels);
        m_instance[i].channels = nullptr;
        m_instance[i].channelCount = 0;
        releaseInstanceUnit(i);
    }
    // An unlinked node points to itself. This has to be read before removeNode, and the list is
    // tested for emptiness after it, so that this reverb no longer counts as present.
    const bool wasLinked = m_node.next != &m_node;
    m_node.removeNode();
    // With the last 3-D reverb gone, the main reverb's settings hold everywhere again.
    SystemI* system = m_system;
    if (wasLinked && system && system->m_reverb3DHead.isEmpty() && system->m_reverbGlobal &&
        system->m_reverbGlobal != this) {
        ReverbI* main = system->m_reverbGlobal;
        // The stored values equal the ones passed in, so setProperties sends no unit parameters
        // here. What it repeats is the bypass decision and the hand-over to the output's own
        // reverb.
        for (int i = 0; i < TONAL_REVERB_INSTANCES; ++i) {
            ReverbProperties p = main->m_instance[i].properties;
            main->setProperties(&p);
        }
    }
    // The object lives in engine memory, so its destructor is called by hand before the block is
    // freed. The caller must not use the pointer afterwards.
    if (freeMemory) {
        this->~ReverbI();
        TONAL_Memory_Free(this);
    }
    return TONAL_OK;
}

int ReverbI::setProperties(const ReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    const int instance = properties->Instance;
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    ReverbInstance& inst = m_instance[instance];
    // The previous record is kept to find out which unit parameters changed.
    const ReverbProperties old = inst.properties;
    ReverbProperties now = *properties;
    reverbClampProperties(&now);
    // The clamped copy is stored before anything is sent on, so it stays in force even when the
    // unit or the output reports an error. The caller's record is not modified.
    inst.properties = now;

    int result = TONAL_OK;
    if (DSPI* unit = inst.unit) {
        // The software unit runs only for a main reverb with no preset and an output without its
        // own reverb; in every other case it is bypassed.
        if (m_main && now.Environment == -1 && !outputHasReverb()) {
            unit->setBypass(false);
            unit->setActive(true);
            unit->reset();
        } else {
            unit->setBypass(true);
        }
        // Each row pairs a unit parameter index with its old and new value. Index 0, the dry
        // level, is left out because createInstanceUnit fixes it.
        const struct {
            int index;
            float before;
            float after;
        } params[] = {
            {1, (float)old.RoomEffect, (float)now.RoomEffect},
            {2, (float)old.RoomEffectHF, (float)now.RoomEffectHF},
            {3, old.RoomRolloffFactor, now.RoomRolloffFactor},
            {4, old.DecayTime, now.DecayTime},
            {5, old.DecayHFRatio, now.DecayHFRatio},
            {6, (float)old.Reflections, (float)now.Reflections},
            {7, old.ReflectionsDelay, now.ReflectionsDelay},
            {8, (float)old.Reverb, (float)now.Reverb},
            {9, old.ReverbDelay, now.ReverbDelay},
            {10, old.Diffusion, now.Diffusion},
            {11, old.Density, now.Density},
            {12, old.HFReference, now.HFReference},
            {13, (float)old.RoomEffectLF, (float)now.RoomEffectLF},
            {14, old.LFReference, now.LFReference},
        };
        for (const auto& p : params) {
            if (p.before == p.after)
                continue;
            int r = unit->setParameter(p.index, p.after);
            // The first error is kept for the return value, while the remaining parameters are
            // still sent.
            if (r != TONAL_OK && result == TONAL_OK)
                result = r;
        }
    }
    // This does not depend on a software unit existing. An earlier unit error takes precedence
    // over the output's result.
    if (m_main && outputHasReverb()) {
        Output* output = m_system->m_output;
        int r = output->m_description.setReverb(&output->m_state, &now);
        if (result == TONAL_OK)
            result = r;
    }
    return result;
}

int ReverbI::getProperties(ReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    const int instance = properties->Instance;
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    *properties = m_instance[instance].properties;
    return TONAL_OK;
}

// Can be called again for an instance that already has its unit. The channel records are made
// first, so they remain usable when no unit can be created.
int ReverbI::createInstanceUnit(int instance) {
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    int result = allocChannels(instance);
    if (result != TONAL_OK)
        return result;
    ReverbInstance& inst = m_instance[instance];
    if (inst.unit)
        return TONAL_OK;
    PluginFactory* factory = m_system ? m_system->m_pluginFactory : nullptr;
    if (!factory)
        return TONAL_ERR_PLUGIN_MISSING;
    int count = 0;
    factory->getDSPCount(&count);
    DSPDescription* found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        DSPDescription* d = nullptr;
        if (factory->getDSP(i, &d) == TONAL_OK && d && d->unitType == TONAL_DSP_TYPE_SFXREVERB)
            found = d;
    }
    if (!found)
        return TONAL_ERR_PLUGIN_MISSING;
    // Work on a copy, so that setting the channel count leaves the factory's registered
    // description unchanged.
    DSPDescription description = *found;
    description.channels = m_system->m_outputChannels;
    DSPI* unit = nullptr;
    if ((result = factory->createDSP(&description, &unit)) != TONAL_OK)
        return result;
    // With the dry level at the bottom, the unit contributes the reverberation and practically
    // none of its direct input.
    unit->setParameter(0, -10000.0f);
    inst.unit = unit;
    return TONAL_OK;
}

int ReverbI::releaseInstanceUnit(int instance) {
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    ReverbInstance& inst = m_instance[instance];
    if (!inst.unit)
        return TONAL_OK;
    DSPI* unit = inst.unit;
    // Cleared first, so the instance does not keep pointing to the unit whatever release returns.
    inst.unit = nullptr;
    unit->disconnectAll(true, true, true);
    return unit->release(true);
}

int ReverbI::getChannelProperties(int instance, int channel, ChannelReverbProperties* properties,
                                  DSPConnectionI** connection) {
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES || !m_instance[instance].channels)
        return TONAL_ERR_REVERB_INSTANCE;
    const ReverbInstance& inst = m_instance[instance];
    if (channel < 0 || channel >= inst.channelCount)
        return TONAL_ERR_INVALID_PARAM;
    if (properties)
        *properties = inst.channels[channel].properties;
    if (connection)
        *connection = inst.channels[channel].connection;
    return TONAL_OK;
}

// A null properties or connection leaves that part of the record as it was, so one can be updated
// without the other. Properties are stored as given, without clamping. The connection is only
// remembered; release frees the record, not the connection.
int ReverbI::setChannelProperties(int instance, int channel, const ChannelReverbProperties* properties,
                                  DSPConnectionI* connection) {
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES || !m_instance[instance].channels)
        return TONAL_ERR_REVERB_INSTANCE;
    ReverbInstance& inst = m_instance[instance];
    if (channel < 0 || channel >= inst.channelCount)
        return TONAL_ERR_INVALID_PARAM;
    if (properties)
        inst.channels[channel].properties = *properties;
    if (connection)
        inst.channels[channel].connection = connection;
    return TONAL_OK;
}

int ReverbI::setChannelGain(int instance, int channel, float gain) {
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES || !m_instance[instance].channels)
        return TONAL_ERR_REVERB_INSTANCE;
    ReverbInstance& inst = m_instance[instance];
    if (channel < 0 || channel >= inst.channelCount)
        return TONAL_ERR_INVALID_PARAM;
    inst.channels[channel].gain = gain;
    return TONAL_OK;
}

int ReverbI::getChannelGain(int instance, int channel, float* gain) {
    if (!gain)
        return TONAL_ERR_INVALID_PARAM;
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES || !m_instance[instance].channels)
        return TONAL_ERR_REVERB_INSTANCE;
    const ReverbInstance& inst = m_instance[instance];
    if (channel < 0 || channel >= inst.channelCount)
        return TONAL_ERR_INVALID_PARAM;
    *gain = inst.channels[channel].gain;
    return TONAL_OK;
}

int ReverbI::set3DAttributes(const float* position, float minDistance, float maxDistance) {
    // Negated so that a NaN distance is refused too. Equal distances are accepted, and nothing is
    // changed on failure.
    if (!(maxDistance >= minDistance))
        return TONAL_ERR_INVALID_PARAM;
    if (position) {
        m_position[0] = position[0];
        m_position[1] = position[1];
        m_position[2] = position[2];
    }
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    m_range = maxDistance - minDistance;
    return TONAL_OK;
}

int ReverbI::get3DAttributes(float* position, float* minDistance, float* maxDistance) {
    if (position) {
        position[0] = m_position[0];
        position[1] = m_position[1];
        position[2] = m_position[2];
    }
    if (minDistance)
        *minDistance = m_minDistance;
    if (maxDistance)
        *maxDistance = m_maxDistance;
    return TONAL_OK;
}

int ReverbI::getGainAt(const float* listener, float* curveGain, float* linearGain) {
    if (!listener || !curveGain || !linearGain)
        return TONAL_ERR_INVALID_PARAM;
    *curveGain = 1.0f;
    *linearGain = 1.0f;
    if (!m_3D)
        return TONAL_OK;
    const float dx = listener[0] - m_position[0];
    const float dy = listener[1] - m_position[1];
    const float dz = listener[2] - m_position[2];
    const float d = sqrtf(dx * dx + dy * dy + dz * dz);
    // Tested before the maximum, so when both distances are equal a listener exactly on the edge
    // still gets full gain.
    if (d <= m_minDistance)
        return TONAL_OK;
    if (d >= m_maxDistance) {
        *curveGain = 0.0f;
        *linearGain = 0.0f;
        return TONAL_OK;
    }
    // Between the distances t runs from 0 to 1. With minimum 10, maximum 20 and a listener at 15,
    // t is 0.5: the curve gain is 10^-1.5, about 0.032, and the linear gain 0.5. The curve
    // approaches 0.001 near the maximum, then the test above drops it to 0.
    if (m_range > 0.0f) {
        const float t = (d - m_minDistance) / m_range;
        *curveGain = powf(10.0f, -3.0f * t);
        *linearGain = 1.0f - t;
    }
    return TONAL_OK;
}

} // namespace Tonal
