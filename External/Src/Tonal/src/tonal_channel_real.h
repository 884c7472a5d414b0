// tonal_channel_real: the voice interface (`RealChannel`).
//
// A real channel is one voice of an output: the thing that really produces the
// sound of a channel object. All kinds of voices derive from this class and
// its 37 virtual operations (the destructor among them) are the only way a
// channel talks to a voice; their order is fixed, since every kind of voice
// overrides the same slots. The base behaviour of each slot is the one a voice
// gets that cannot do better: voices that can only take a volume and a pan
// turn speaker mixes and level matrices into those two.
//
// A voice belongs to one pool and, while it plays, to one owner (`ChannelI`),
// whose volume, 3-D state and group the voice reads whenever a setter asks it
// to re-apply its state.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_soundi.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;
class ChannelI;
class ChannelPool;
class DSPI;
class Output;
class SoundI;
struct ChannelReverbProperties;

// Bits of RealChannel::m_flags.
enum : uint32_t {
    TONAL_REALCHANNEL_RESERVED = 0x10,   // reserved by the pool
    TONAL_REALCHANNEL_PAUSED = 0x20,     //
    TONAL_REALCHANNEL_PLAYING = 0x40,    //
    TONAL_REALCHANNEL_STOPPED = 0x80,    //
    TONAL_REALCHANNEL_ALLOCATED = 0x100, // allocated by the pool
    TONAL_REALCHANNEL_MARKED = 0x1000,   // skipped by the pool's walk unless asked for
    TONAL_REALCHANNEL_BOUND = 0x2000,    // bound to a channel
};

// Units of positions (the mode word a voice copies is the sound's, tonal_soundi.h).
enum : unsigned int {
    TONAL_UNIT_MS = 1,
    TONAL_UNIT_PCM = 2,
    TONAL_UNIT_PCMBYTES = 4,
    TONAL_UNIT_SENTENCE_MS = 0x10000,
    TONAL_UNIT_SENTENCE_PCM = 0x20000,
    TONAL_UNIT_SENTENCE_PCMBYTES = 0x40000,
    TONAL_UNIT_SENTENCE = 0x80000,
    TONAL_UNIT_SENTENCE_SUBSOUND = 0x100000,
    TONAL_UNIT_BUFFERED = 0x10000000, // ignored by voices
};

constexpr int TONAL_MAX_SUBVOICES = 16;

class RealChannel {
public:
    RealChannel();

    // Loop count -1; sound, flags, mode and position cleared; stores output,
    // system and index; one sub-voice; the last 3-D angle 0.
    virtual int init(int index, SystemI* system, Output* output, DSPI* groupUnit);
    // After each 3-D computation of the owner. The base does nothing.
    virtual int update3DPan();
    virtual int isStreamChannel(bool* stream);
    virtual int moveToGroup(ChannelGroupI* from, ChannelGroupI* to);
    virtual ~RealChannel();
    // Stops the voice and marks it stopped.
    virtual int close();
    // The pool's in-use count + 1; position 0.
    virtual int prepareDSP(DSPI* unit);
    virtual int prepareSound();
    virtual int start();
    virtual int update(int deltaMs);
    virtual int updateStream();
    virtual int stop(bool allVoices, bool stopVoices, bool passThrough);
    // Gives back the pool's in-use count; with markStopped: not reserved, not
    // paused, not playing, stopped.
    virtual int stopVoice(bool allVoices, bool markStopped);
    virtual int setPaused(bool paused);
    virtual int getPaused(bool* paused);
    virtual int setVolume(float volume);
    virtual int setFrequency(float frequency);
    virtual int setPan(float pan, float balance);
    virtual int applyDelay();
    // FL, FR, C, LFE, BL, BR, SL, SR. The base turns them into a volume and a
    // pan (by subIndex for a sound of several channels).
    virtual int setSpeakerMix(const float levels[8]);
    virtual int setSpeakerLevels(int speaker, const float* levels, int count);
    // The owner's level matrix turned into a volume (times `volume`) and a pan.
    virtual int applySpeakerLevels(float volume);
    virtual int setPosition(unsigned int position, unsigned int unit);
    virtual int getPosition(unsigned int* position, unsigned int unit);
    // No sound 37; start at or beyond the sound's length, or start + length
    // beyond it, 37.
    virtual int setLoopPoints(unsigned int start, unsigned int length);
    virtual int setLoopCount(int count);
    virtual int set3DAttributes();
    virtual int set3DMinMaxDistance();
    virtual int set3DOcclusion(float direct, float reverb);
    virtual int setReverbProperties(const ChannelReverbProperties* properties);
    virtual int getReverbProperties(ChannelReverbProperties* properties);
    virtual int isPlaying(bool* playing);
    virtual int isVirtual(bool* isVirtual);
    virtual int getSpectrum(float* out, int count, int channel, int windowType);
    virtual int getWaveData(float* out, int count, int channel);
    virtual int getDSPHead(DSPI** head);
    virtual int setMode(uint32_t mode);

    // The reverb instance a properties record names by its flags (0x10, 0x20,
    // 0x40 give 1, 2, 3; else 0).
    static int reverbInstanceOf(const ChannelReverbProperties* properties);
    // Channels of what the voice plays: the parent sound's, the sound's or the
    // played unit's; 0 when none.
    int sourceChannels() const;

    SystemI* m_system;
    int m_subCount;
    RealChannel* m_subVoices[TONAL_MAX_SUBVOICES];
    int m_subIndex;
    ChannelPool* m_pool;
    ChannelI* m_owner;
    Output* m_output;
    SoundI* m_sound;
    DSPI* m_dsp;
    uint32_t m_mode;
    uint32_t m_flags;
    int m_index;
    uint32_t m_position;
    int m_loopCount;
    unsigned int m_loopStart;
    unsigned int m_loopLength;
    unsigned int m_length;
    float m_maxFrequency;
    float m_minFrequency;
    int m_sentenceEntry;
    float m_last3DAngle; // degrees, 0...180 from straight ahead (positional panning)
};

} // namespace Tonal
