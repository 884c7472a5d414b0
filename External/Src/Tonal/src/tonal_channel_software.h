// tonal_channel_software: the software voice, a small chain of DSP units per
// voice inside the system's DSP network.
//
// Every voice owns a head unit ("TONAL Channel DSPHead Unit") and a wave-table
// unit ("TONAL WaveTable Unit"), both built inside the voice's own storage,
// and while it plays a DSP unit a resampler taken from the system. The head
// feeds the channel group's unit through one connection (`groupConnection`)
// that carries the voice's volume and speaker levels; every start makes that
// connection afresh and every stop gives it back, so a reused voice feeds its
// group exactly once. One software voice plays every input channel of its
// sound, so the setters of voices with a subIndex above 0 do nothing. A
// sentence is handed to the wave-table unit as its play list of sub-sounds.
//
// Whatever the mixer reads of a voice in more than one word (the chain being
// built or taken down, the wave-table unit's sound and position) changes only
// under the system's DSP channel lock, which the mixer holds for each block:
// a block never sees a half-prepared voice.
//
// Positional panning (`update3DPan`) lives here as `realChannelPan3D`, shared
// by every voice that takes speaker levels.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_dsp_filter.h"
#include "External/Src/Tonal/src/tonal_dsp_wavetable.h"

namespace Tonal {

class DSPConnectionI;
class DSPResampler;
class SampleSoftware;
class ReverbI;

constexpr unsigned int TONAL_VOICE_HISTORY = 16384; // frames the head keeps for wave data and spectra
constexpr float TONAL_LOWPASS_OPEN = 22050.0f;      // a cut-off at which the low-pass does nothing
constexpr int TONAL_DSP_TYPE_LOWPASS = 19;

// Holds the system's DSP channel lock, which the mixer takes around each
// block (and so around the post-mix steps of the outputs that have one).
class ChannelLock {
public:
    explicit ChannelLock(SystemI* system);
    ~ChannelLock();
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

private:
    SystemI* m_system;
};

class ChannelSoftware : public RealChannel {
public:
    ChannelSoftware();
    ~ChannelSoftware() override;

    int init(int index, SystemI* system, Output* output, DSPI* groupUnit) override;
    int update3DPan() override;
    int moveToGroup(ChannelGroupI* from, ChannelGroupI* to) override;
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
    int applyDelay() override;
    int setSpeakerMix(const float levels[8]) override;
    int setSpeakerLevels(int speaker, const float* levels, int count) override;
    int setPosition(unsigned int position, unsigned int unit) override;
    int getPosition(unsigned int* position, unsigned int unit) override;
    int setLoopPoints(unsigned int start, unsigned int length) override;
    int setLoopCount(int count) override;
    int set3DOcclusion(float direct, float reverb) override;
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;
    int isPlaying(bool* playing) override;
    int getSpectrum(float* out, int count, int channel, int windowType) override;
    int getWaveData(float* out, int count, int channel) override;
    int getDSPHead(DSPI** head) override;
    int setMode(uint32_t mode) override;

    // The gain of the last setVolume before the direct path (the reverb sends
    // scale by it).
    float m_lastVolume;
    // The cut-off the low-pass unit was last given, or 0 when bypassed.
    float m_lowpassCutoff;
    // The chain feeds no mix and no reverb: a voice of an output that reads
    // the head itself (OpenAL) sets it before it is prepared.
    bool m_detached = false;

    DSPFilter m_headUnit;         // constructed in place; m_head points here once made
    DSPWaveTable m_waveTableUnit; // constructed in place
    DSPI* m_head;                 //
    DSPWaveTable* m_waveTable;    //
    DSPResampler* m_resampler;    // while a DSP unit plays
    DSPI* m_lowpass;              // with the system's init flag 0x8 or 0x10 and a registered type 19
    DSPI* m_sendSource;           // the unit feeding the reverbs
    DSPI* m_codecUnit;            // never made: compressed samples are refused
    DSPI* m_groupUnit;            // the unit the head feeds
    DSPConnectionI* m_groupConnection;
    WaveTableVoice m_waveVoice; // what the wave-table unit reads of this voice
    WaveTableSound m_waveSound; // what it reads of the sample
    // A sentence's play list and one record per sub-sound, handed to the
    // wave-table unit: one allocation, grown when a longer sentence comes and
    // kept until the voice closes.
    void* m_sentenceTables;
    size_t m_sentenceTablesBytes;

private:
    int connectSends();
    int applySends();
    void disconnectSends();
    // The i-th reverb the voice may feed (system instances 0...3, the 3-D
    // reverb, then user reverbs); false past the last.
    bool reverbAt(int i, ReverbI** reverb, int* instance, int* kind);
    void syncWaveVoice();
    int handSentence();
    // The sentence entry that holds `samples` (0 without a sentence).
    int sentenceEntryAt(unsigned int samples) const;
};

// The positional panning of a 3-D voice from its owner's position: speaker
// levels through the voice's setSpeakerMix (mono) or setSpeakerLevels
// (several channels). 39 when the listener's axes are not unit length; the
// levels stay as they were.
int realChannelPan3D(RealChannel* voice);

} // namespace Tonal
