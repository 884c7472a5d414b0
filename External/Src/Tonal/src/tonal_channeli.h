// tonal_channeli: the channel object, as far as channel groups need it.
//
// Caller-first seam: the channel object with its voices, 3-D state and
// handles comes with the channels' step. Here are its membership of a channel
// group and the setters a group calls to make a member re-apply its own
// settings; they are virtual only in this seam, so tests can record the
// calls. `setChannelGroup` moves the channel between group lists and, asked
// to apply, re-applies mute, pause, volume and frequency in that order.
//
// The system's share: each channel of a system's array knows its index and its
// handle, sits on the system's free or in-use list and in the priority list,
// and answers the channel entry points. It has no voices yet, so it never
// plays: every operation that needs a voice gives 36.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;
class RealChannel;
class SoundI;

// Bits of ChannelI::m_flags that groups look at.
enum : uint32_t {
    TONAL_CHANNEL_PAUSED = 0x1,         // paused by the caller
    TONAL_CHANNEL_MUTED = 0x2,          // muted by the caller
    TONAL_CHANNEL_EFFECTIVE_MUTE = 0x8, // own mute or a muted group up the chain
};

class ChannelI {
public:
    ChannelI();
    virtual ~ChannelI();

    virtual int setVolume(float volume, bool force);
    virtual int setFrequency(float frequency);
    virtual int setPaused(bool paused);
    virtual int setMute(bool mute);
    // Null group: the system's master group.
    virtual int setChannelGroup(ChannelGroupI* group, bool apply);

    // The system's array: index and first handle (count 1), free list, master group.
    int init(SystemI* system, int index);
    // Back to the state of a free channel (no sound, default settings).
    int reset();
    // Keeps the system and index bits; count + 1, 65535 followed by 1. With
    // start the value goes to both the handle and the start handle.
    void renewHandle(bool start);
    // The handle check of every channel entry point: 37 for a null out, 36
    // for an unknown system or index, 77 for a system without channels, 36 for
    // a handle one count behind, 11 for older (or newer) ones; count 0 names
    // the slot whatever it plays.
    static int validate(uint32_t handle, ChannelI** channel);

    int stop();
    int isPlaying(bool* playing);
    int update(int elapsedMs);
    int setPan(float pan);
    int getPosition(unsigned int* position, int unit);
    int set3DAttributes(const float* position, const float* velocity);
    int set3DMinMaxDistance(float minDistance, float maxDistance);
    int setLoopCount(int count);

    SystemI* m_system;
    uint32_t m_flags;
    ChannelGroupI* m_group;
    LinkedListNode m_groupNode; // in the group's channel list; data = this channel
    float m_volume;
    float m_frequency;

    int m_index = 0;
    uint32_t m_handle = 0;
    uint32_t m_startHandle = 0;
    LinkedListNode m_listNode;            // the system's free or in-use list; data = this channel
    LinkedListNode m_sortedNode;          // the system's priority list; data = this channel
    RealChannel* m_realChannel = nullptr; // the first voice; none until voices exist
    SoundI* m_sound = nullptr;
    float m_fadeLevel = 1.0f;
    float m_fadeTarget = 1.0f;

    // ---- what the voices read ----
    // The channel's own computation of these comes with the channel step;
    // until then they keep their neutral values unless set directly.
    RealChannel* m_realChannels[16] = {}; // one voice per input channel where the output needs it
    int m_numRealChannels = 0;
    float m_level3D = 1.0f;             // share of the 3-D gains (0 a 2-D mix, 1 full 3-D)
    float m_distanceGain = 1.0f;        // roll-off at the current distance
    float m_coneGain = 1.0f;            //
    float m_dopplerFactor = 1.0f;       // pitch factor of the relative motion
    float m_directOcclusionGain = 1.0f; // 1 - direct occlusion
    float m_reverbOcclusion = 0.0f;     // 0...1
    float m_reverbDirectLevel = 1.0f;   // from the reverb properties' direct level
    float m_position3D[3] = {};         //
    float m_spread = 0.0f;              // degrees
    float m_panLevel3D = 1.0f;          // share of the positional levels in a 3-D mix
    int m_mode2D = 0;                   // 0 pan, 1 speaker mix, 2 speaker levels
    float m_pan = 0.0f;                 // -1...1
    float m_speakerMix[8] = {};         // FL, FR, C, LFE, BL, BR, SL, SR
    float m_lfeLevel = 0.0f;            // level of the low-frequency speaker in a 3-D mix
    float* m_speakerLevels = nullptr;   // 8 speakers x the system's maxInputChannels, or null
    uint64_t m_startClock = 0;          // mixer clocks at which the voice starts and stops (0 none)
    uint64_t m_endClock = 0;
};

} // namespace Tonal
