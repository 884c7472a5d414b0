// tonal_channel_openal: a 3-D voice of the OpenAL output.
//
// A voice decodes and resamples its sound with the software voice's own unit
// chain (`ChannelSoftware`, detached: its head feeds neither the mix nor the
// engine's reverbs). After every block of mix the output's post-mix step
// runs the voice's stream service, which reads the head block by block,
// splits the block into mono 16-bit blocks and queues one on each of the
// OpenAL sources the voice claimed (one per channel of its sound, as many as
// the speaker mode allows); OpenAL then places those sources. A 2-D sound's
// sources stand fixed around the listener, a 3-D sound's at the voice's
// position, spread about the listener's up axis.
//
// Five classes differ in their EAX: EAX 5, 4, 3, 2 and none; the output
// builds every voice with the class of its EAX level. They share one size,
// so the output keeps them in one array.
//
// Sources are claimed and freed on the system's update thread, freed under
// the DSP lock, which the feed holds around the post-mix step: the stream
// service never sees a half-claimed voice.
#pragma once

#include "External/Src/Tonal/posix/src/tonal_output_openal.h"
#include "External/Src/Tonal/src/tonal_channel_software.h"

namespace Tonal {

class ChannelOpenAL : public ChannelSoftware {
public:
    ChannelOpenAL();
    ~ChannelOpenAL() override;

    int init(int index, SystemI* system, Output* output, DSPI* groupUnit) override;
    int close() override;
    int prepareDSP(DSPI* unit) override;
    int prepareSound() override;
    int start() override;
    int stop(bool allVoices, bool stopVoices, bool passThrough) override;
    int stopVoice(bool allVoices, bool markStopped) override;
    int setPaused(bool paused) override;
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    int setPan(float pan, float balance) override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int set3DAttributes() override;
    int set3DMinMaxDistance() override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int update3DPan() override;
    // Every claimed source's default EAX sends and properties (by class).
    virtual int applyEaxDefaults();

    // The stream service: fills the buffers the sources played (all of them
    // on the first fill, or when every source starved) from the head, and
    // plays the sources together after a full fill. 33 without an output.
    int streamService();
    // Claimed source i's OpenAL id.
    uint32_t sourceId(int i) const { return m_sources[i] ? m_sources[i]->id : 0; }

    OutputOpenAL* m_alOutput;
    int32_t m_sourceCount; // 0 to 16
    OpenALSource* m_sources[TONAL_MAX_SUBVOICES];
    bool m_firstFill;
    int16_t* m_block16;  // blockLength samples
    float* m_blockFloat; // blockLength x 16 samples: one block of the head
    float m_gain;        // the gain last given to the sources

protected:
    // Claims the sources for the sound's channels.
    int claimSources();
    void freeSources();
    // EAX through the output's table; false when the call failed.
    bool eax(bool get, int set, uint32_t property, int source, void* value, uint32_t size);
    int32_t eaxLevel() const;
    // The EAX 4 and 5 source calls, by the source set, the first FX slot's
    // set, the active-slot capacity (2 or 4) and the record's bytes (72 or 76).
    int sourceDefaults(int set, int firstSlot, int capacity, uint32_t recordBytes);
    int sourceSends(const ChannelReverbProperties* properties, int set, int firstSlot, int capacity,
                    uint32_t recordBytes);
    // The first source's record of `set` (72 or 76 bytes), flags bits 1, 2 and 4.
    int readSends(ChannelReverbProperties* properties, int set, uint32_t recordBytes);
};

// The EAX classes: the base is the class without EAX.
class ChannelOpenALEax5 : public ChannelOpenAL {
public:
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int applyEaxDefaults() override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
};
class ChannelOpenALEax4 : public ChannelOpenAL {
public:
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int applyEaxDefaults() override;
};
class ChannelOpenALEax3 : public ChannelOpenAL {
public:
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int applyEaxDefaults() override;
};
class ChannelOpenALEax2 : public ChannelOpenAL {
public:
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int applyEaxDefaults() override;
};

static_assert(sizeof(ChannelOpenALEax5) == sizeof(ChannelOpenAL) && sizeof(ChannelOpenALEax2) == sizeof(ChannelOpenAL),
              "the voice classes share one array layout");

// The 2-D position of source i of a sound of `channels` channels.
void channelOpenALPosition2D(int channels, int i, float position[3]);
// The spread table's entry of source i for a sound of `channels` channels.
float channelOpenALSpread(int channels, int i);

} // namespace Tonal
