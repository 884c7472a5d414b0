// tonal_reverbi: reverb settings of up to four instances and their software units.
//
// A `ReverbI` keeps, for each of its four instances, a properties record, the
// "SFX Reverb" unit that renders it (made on demand) and one send record per
// channel of the system. Every field of a properties record is clamped into
// its range when set, so a unit never sees a value outside it. The system's
// main reverb also hands its settings to the output's own reverb when the
// output has one; the software unit then stays bypassed unless it is the only
// reverb there is. 3-D reverbs carry a position and a distance range and tell
// how present they are at a listener.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

class DSPConnectionI;
class DSPI;

constexpr int TONAL_REVERB_INSTANCES = 4;
constexpr int TONAL_DSP_TYPE_SFXREVERB = 18; // unit type of the "SFX Reverb" effect

// The reverb properties record: 31 words; levels in millibels.
struct ReverbProperties {
    int32_t Instance;           // 0 to 3
    int32_t Environment;        // -1 (no preset) to 25
    float EnvironmentSize;      // metres, 1 to 100
    float EnvironmentDiffusion; // 0 to 1
    int32_t RoomEffect;         // -10000 to 0
    int32_t RoomEffectHF;       // -10000 to 0
    int32_t RoomEffectLF;       // -10000 to 0
    float DecayTime;            // seconds, 0.1 to 20
    float DecayHFRatio;         // 0.1 to 2
    float DecayLFRatio;         // 0.1 to 2
    int32_t Reflections;        // -10000 to 1000
    float ReflectionsDelay;     // seconds, 0 to 0.3
    float ReflectionsPan[3];    //
    int32_t Reverb;             // -10000 to 2000
    float ReverbDelay;          // seconds, 0 to 0.1
    float ReverbPan[3];         //
    float EchoTime;             // seconds, 0.075 to 0.25
    float EchoDepth;            // 0 to 1
    float ModulationTime;       // seconds, 0.04 to 4
    float ModulationDepth;      // 0 to 1
    float AirAbsorptionHF;      // -100 to 0
    float HFReference;          // Hz, 1000 to 20000
    float LFReference;          // Hz, 20 to 1000
    float RoomRolloffFactor;    // 0 to 10
    float Diffusion;            // percent, 0 to 100
    float Density;              // percent, 0 to 100
    uint32_t Flags;             //
};
static_assert(sizeof(ReverbProperties) == 31 * 4, "31 words");

// A channel's send settings for one instance: 18 words.
struct ChannelReverbProperties {
    int32_t Direct;
    int32_t DirectHF;
    int32_t Room;
    int32_t RoomHF;
    int32_t Obstruction;
    float ObstructionLFRatio;
    int32_t Occlusion;
    float OcclusionLFRatio;
    float OcclusionRoomRatio;
    float OcclusionDirectRatio;
    int32_t Exclusion;
    float ExclusionLFRatio;
    int32_t OutsideVolumeHF;
    float DopplerFactor;
    float RolloffFactor;
    float RoomRolloffFactor;
    float AirAbsorptionFactor;
    uint32_t Flags;
};
static_assert(sizeof(ChannelReverbProperties) == 18 * 4, "18 words");

struct ReverbChannel {
    ChannelReverbProperties properties;
    DSPConnectionI* connection; // the connection feeding the instance's unit
    float gain;                 // send gain
};

struct ReverbInstance {
    ReverbProperties properties;
    DSPI* unit;
    ReverbChannel* channels; // one per channel of the system, or null
    int channelCount;
};

// The instance defaults and the channel record defaults.
void reverbDefaultProperties(ReverbProperties* properties, int instance);
void reverbDefaultChannelProperties(ChannelReverbProperties* properties);
// Clamps every field into its range (NaN goes to the lower bound); the instance is not touched.
void reverbClampProperties(ReverbProperties* properties);

// The blend accumulator: weight x field summed per field; the level fields
// (room, room HF, room LF, reflections, reverb) are summed as linear gains.
struct ReverbBlend {
    float words[31];
    float heaviest; // the largest weight added
    uint32_t flags; // the flags of that record
};
void reverbBlendClear(ReverbBlend* blend);
void reverbBlendAdd(ReverbBlend* blend, const ReverbProperties* properties, float weight);
// The blend divided by `sum` (0 gives the blend unscaled), levels back in
// millibels, environment -1, instance 0, clamped.
void reverbBlendResult(const ReverbBlend* blend, float sum, ReverbProperties* out);

class ReverbI {
public:
    ReverbI();

    // Defaults for the four instances, instance 0's per-channel records (42
    // when memory runs out), no 3-D attributes; the main reverb when it is one
    // of the system's two built-in reverbs.
    int init(SystemI* system, bool is3D, bool active);
    // Frees the per-channel records and the units, leaves the system's list,
    // lets the system's main reverb re-apply its settings when no 3-D reverb is
    // left, and frees the object (made with engine memory) when asked.
    int release(bool freeMemory);

    int setProperties(const ReverbProperties* properties);
    int getProperties(ReverbProperties* properties); // the record's instance chooses

    // The instance's per-channel records and its "SFX Reverb" unit (66 when no
    // such unit is registered), made with parameter 0 (dry level) at -10000.
    int createInstanceUnit(int instance);
    int releaseInstanceUnit(int instance);

    // 69: bad instance or one without records; 37: channel outside the records.
    int getChannelProperties(int instance, int channel, ChannelReverbProperties* properties,
                             DSPConnectionI** connection);
    int setChannelProperties(int instance, int channel, const ChannelReverbProperties* properties,
                             DSPConnectionI* connection);
    int setChannelGain(int instance, int channel, float gain);
    int getChannelGain(int instance, int channel, float* gain);

    // Maximum below minimum: 37.
    int set3DAttributes(const float* position, float minDistance, float maxDistance);
    int get3DAttributes(float* position, float* minDistance, float* maxDistance);
    // Both 1 without 3-D; else by the distance from the reverb's position.
    int getGainAt(const float* listener, float* curveGain, float* linearGain);

    LinkedListNode m_node; // the system's list of 3-D reverbs; data = this
    ReverbInstance m_instance[TONAL_REVERB_INSTANCES];
    SystemI* m_system;
    bool m_3D;
    float m_position[3];
    float m_minDistance;
    float m_maxDistance;
    float m_range;
    bool m_main;
    bool m_active;
    int m_kind = 2;          // user 3-D reverbs: 1 tracks its presence only, 2 joins the system's blend
    float m_presence = 0.0f; // kind 1: the presence at listener 0 of the last update

private:
    int allocChannels(int instance);
    bool outputHasReverb() const;
};

} // namespace Tonal
