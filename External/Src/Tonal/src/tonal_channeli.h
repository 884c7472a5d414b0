// tonal_channeli: the channel object (`ChannelI`), one logical voice.
//
// A channel plays one sound or one DSP unit and keeps every setting the caller
// gives it (volume, frequency, pan or speaker levels, mute, pause, loops,
// position, 3-D attributes and distances, priority, group, delays). It makes
// no sound itself: it forwards each setting to the real channels (voices)
// bound to it, and it can move from real voices to an emulated one and back
// without the caller noticing, carrying its state across in a snapshot.
//
// Guarantees:
// - A handle names one use of a channel slot: its low 16 bits count the
//   renewals of the slot, so a handle from an earlier use fails the check (36
//   one renewal behind, 11 further off) instead of reaching the new use.
// - Every value is clamped to its range before it is stored; the stored value
//   is what a later move to another voice re-applies.
// - A stopped channel gives back everything it borrowed: its voices forget
//   the sound, the speaker-level matrix goes back to the pool, the channel
//   goes back on the system's free list and out of the priority list.
//
// Per update (tonal_channeli_3d.cpp) a channel computes distance, cone and
// doppler for the nearest listener, its audibility, and its place in the
// system's priority list (ascending key; the tail is stolen first).
//
// No locks of its own: every call runs on the caller's thread, which
// serialises the engine's entry points.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;
class DSPI;
class RealChannel;
class SoundI;
struct RolloffPoint;

// Bits of ChannelI::m_flags.
enum : uint32_t {
    TONAL_CHANNEL_PAUSED = 0x1,         // paused by the caller
    TONAL_CHANNEL_MUTED = 0x2,          // muted by the caller
    TONAL_CHANNEL_EMULATED_START = 0x4, // started on an emulated voice
    TONAL_CHANNEL_EFFECTIVE_MUTE = 0x8, // own mute or a muted group up the chain
    TONAL_CHANNEL_3D_CHANGED = 0x10,    // 3-D attributes or distances changed since the last computation
    TONAL_CHANNEL_INTERNAL_20 = 0x20,   // cleared by stop
    TONAL_CHANNEL_MADE_VIRTUAL = 0x40,  // audibility (or the system) made it virtual
    TONAL_CHANNEL_INTERNAL_80 = 0x80,   // cleared by stop
    TONAL_CHANNEL_SETUP = 0x100,        // being set up by play; cleared by the first un-pause
    TONAL_CHANNEL_STOP_PENDING = 0x400, // stop waits for the end delay
};

constexpr int TONAL_CHANNEL_MAX_REAL = 16;
constexpr uint32_t TONAL_SORTKEY_NONE = 0xFFFFFFFFu;

// What a channel carries across a move to another voice (captureState /
// applyState), with the channel's own stored settings.
struct ChannelSnapshot {
    float* speakerLevels;
    unsigned int position; // samples
    unsigned int loopStart;
    unsigned int loopEnd; // samples, inclusive
    RealChannel* firstReal;
    SoundI* sound;
    DSPI* dsp;
    int loopCount;
    bool mute;
    bool paused;
    ChannelReverbProperties reverb;
    DSPI* inserted; // always null here
    uint32_t mode;
};

// The engine's process-wide pseudo-random generator for the channels'
// variations: values 0 to 32,767; the same seed gives the same sequence.
void channelRandomSeed(uint32_t seed);
int channelRandom();

class ChannelI {
public:
    ChannelI();
    ChannelI(const ChannelI&) = delete;
    ChannelI& operator=(const ChannelI&) = delete;
    virtual ~ChannelI();

    // ---- setters a channel group calls (virtual, so tests can record them) ----
    virtual int setVolume(float volume, bool force);
    virtual int setFrequency(float frequency);
    virtual int setPaused(bool paused);
    virtual int setMute(bool mute);
    // Null group: the system's master group.
    virtual int setChannelGroup(ChannelGroupI* group, bool apply);

    // ---- slot and handle ----
    // The system's array: index and first handle (count 1), default settings.
    int init(SystemI* system, int index);
    // Every setting back to its default; list memberships and handles stay.
    int reset();
    // Keeps the system and index bits; count + 1, 65535 followed by 1. With
    // start the value goes to both the handle and the start handle.
    void renewHandle(bool start);
    // The handle check of every channel entry point: 37 for a null out, 36
    // for an unknown system or index, 77 for a system without channels, 36 for
    // a handle one count behind, 11 for older (or newer) ones; count 0 names
    // the slot whatever it plays.
    static int validate(uint32_t handle, ChannelI** channel);

    // ---- starting and stopping ----
    void resetStartState();
    int bindSound(SoundI* sound, bool reset);
    int play(SoundI* sound, bool paused, bool reset, bool startMuted);
    int bindDSP(DSPI* dsp, bool reset);
    int playDSP(DSPI* dsp, bool paused, bool reset, bool startMuted);
    // Priority, volume, frequency, pan or mix of the sound or unit played,
    // with the variations drawn from channelRandom.
    int applySoundDefaults();
    int startVoices();
    // The steps play and playDSP share around their own binding: the paused
    // start with the defaults, and the 3-D placement, mute and un-pause.
    int startBound(bool reset, bool startMuted);
    int finishStart(bool paused, bool reset);

    struct StopOptions {
        bool renewHandle, release, clearCallbacks, stopVoices, notify, leaveGroup, passThrough, honourEndDelay;
    };
    // The caller's stop: renew, release, clear, stop the voices, notify and
    // leave the group.
    int stop();
    int stop(const StopOptions& options);

    // ---- settings ----
    int getPaused(bool* paused);
    int getVolume(float* volume);
    int getFrequency(float* frequency);
    int setPan(float pan, bool apply);
    int setSpeakerMix(const float levels[8], bool apply);
    int setSpeakerLevels(int speaker, const float* levels, int count, bool apply);
    int getSpeakerLevels(int speaker, float* levels, int count);
    int getMute(bool* mute);
    // Type 0 end delay (ms in high), 1 start clock, 2 end clock; else 37.
    int setDelay(int type, uint32_t high, uint32_t low);
    int set3DAttributes(const float* position, const float* velocity);
    int set3DMinMaxDistance(float minDistance, float maxDistance);
    int setReverbProperties(const ChannelReverbProperties* properties);
    int getReverbProperties(ChannelReverbProperties* properties);
    int isPlaying(bool* playing);
    int isVirtual(bool* isVirtual);
    int getCurrentSound(SoundI** sound);
    int getCurrentDSP(DSPI** dsp);
    int setPosition(unsigned int position, unsigned int unit);
    int getPosition(unsigned int* position, unsigned int unit);
    int getDSPHead(DSPI** head);
    int setMode(uint32_t mode);
    int getMode(uint32_t* mode);
    int setLoopCount(int count);
    int getLoopCount(int* count);
    int setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit);
    int getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit);

    // ---- per update: 3-D, audibility, virtual voices (tonal_channeli_3d.cpp) ----
    int update(int deltaMs);
    int compute3D(int deltaMs);
    int getAudibility(float* audibility, bool withFade);
    int updateAudibility();
    int makeVirtual(bool makeIt);
    int captureState(ChannelSnapshot* snapshot);
    int applyState(const ChannelSnapshot* snapshot);
    int getRealChannels(RealChannel*** channels, int* count);
    // Continues on other voices (real ones, or one emulated voice): the state
    // is captured, the old voices stop, the sound or unit starts again on
    // the new ones and the state, group and pause are re-applied.
    int moveToVoices(RealChannel* const* voices, int count);

    // The sound the caller started (the parent of a split sample's per-channel
    // samples), or null.
    SoundI* callerSound() const;
    bool is3D() const;

    // ---- fields ----
    LinkedListNode m_listNode;   // the system's free or in-use list; data = this channel
    LinkedListNode m_sortedNode; // the system's priority list, ascending m_sortKey; data = this channel
    int m_index = 0;
    uint32_t m_startHandle = 0;
    SystemI* m_system;
    int m_numRealChannels = 1;
    RealChannel* m_realChannels[TONAL_CHANNEL_MAX_REAL] = {};
    RealChannel*& m_realChannel = m_realChannels[0]; // the first voice
    uint32_t m_handle = 0;
    uint32_t m_flags;
    int m_mode2D = 0; // how the output mix was last set: 0 pan, 1 speaker mix, 2 speaker levels
    int m_priority = 128;
    uint32_t m_sortKey = TONAL_SORTKEY_NONE;
    void* m_syncCursor = nullptr; // no sync callbacks in this engine; kept for the record
    uint32_t m_syncPosition = 0;
    ChannelGroupI* m_group;
    LinkedListNode m_groupNode; // in the group's channel list; data = this channel
    float m_fadeLevel = 1.0f;
    float m_fadeTarget = 1.0f;
    uint32_t m_endDelayMs = 0;
    uint64_t m_startClock = 0; // mixer clocks at which the voice starts and stops (0 none)
    uint64_t m_endClock = 0;
    float m_volume;
    float m_frequency;
    float m_pan = 0.0f;                 // -1...1
    float m_speakerMix[8] = {};         // FL, FR, C, LFE, BL, BR, SL, SR
    float* m_speakerLevels = nullptr;   // from the system's pool: speakers x maxInputChannels, or null
    float m_directOcclusionGain = 1.0f; // 1 - direct occlusion
    float m_reverbDirectLevel = 1.0f;   // from the reverb properties' direct level
    float m_distanceGain = 1.0f;        // roll-off at the current distance
    float m_dopplerFactor = 1.0f;       // pitch factor of the relative motion
    float m_position3D[3] = {};
    float m_velocity3D[3] = {};
    float m_distance = 0.0f; // to the nearest listener, at the last computation
    float m_minDistance = 1.0f;
    float m_maxDistance = 1000000000.0f;
    float m_coneGain = 1.0f;
    float m_coneInsideAngle = 360.0f;
    float m_coneOutsideAngle = 360.0f;
    float m_coneOutsideVolume = 1.0f;
    float m_coneOrientation[3] = {0.0f, 0.0f, 1.0f};
    float m_directOcclusion = 0.0f; // occlusion values: no geometry sets them here
    float m_reverbOcclusion = 0.0f;
    float m_directTarget = 0.0f;
    float m_reverbTarget = 0.0f;
    RolloffPoint* m_rolloffPoints = nullptr; // the sound's custom curve (shared, not owned)
    int m_rolloffCount = 0;
    float m_level3D = 1.0f; // share of the 3-D gains (0 a 2-D mix, 1 full 3-D)
    float m_dopplerLevel = 1.0f;

    // Read by the positional panning of the voices.
    float m_spread = 0.0f;     // degrees
    float m_panLevel3D = 1.0f; // share of the positional levels in a 3-D mix
    float m_lfeLevel = 0.0f;   // level of the low-frequency speaker in a 3-D mix

private:
    void moveToSortedTail();
};

} // namespace Tonal
