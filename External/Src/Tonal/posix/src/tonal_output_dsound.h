// tonal_output_dsound: the output that plays through DirectSound.
//
// "TONAL DirectSound Output" (type 6, polled) is the default output before
// Windows version 6. The engine's mixer thread writes the mix into one
// looping DirectSound buffer (the mix sample, a `SampleDSound`), following
// its write cursor: the buffer holds at least 500 ms, and the blocks added
// to reach that are the base's extra blocks, which the polled pass stays
// behind the cursor. Beside the mix buffer the device's hardware voices are
// offered as pools of 2-D and 3-D hardware channels (`ChannelDSound`), and
// the 3-D listener is sent deferred and committed once per update.
//
// "dsound.dll" and its entry points are loaded by name on the first driver
// query or initialisation and freed by `close`, which also drops the driver
// list; a driver query on a closed output loads them again. Its record
// (`OutputDSound`) lives inside the output object, behind the polled output,
// and starts zeroed; `close` undoes only what was done and may run twice.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_sample.h"

#include <stdint.h>

class PlatDirectSound8;
class PlatDirectSoundBuffer;
class PlatDirectSound3DListener;
class PlatDirectSound3DBuffer;
class PlatKsPropertySet;
struct PlatGuid;

namespace Tonal {

class SampleDSound;
class ChannelDSound;

const OutputDescription* outputDSoundDescription();

constexpr int TONAL_DSOUND_MAX_DRIVERS = 32;

// The output's own fields.
struct OutputDSound {
    bool libraryLoaded;
    bool comInitialised;
    bool desktopWindow;         // no window was given: buffers get global focus
    bool listenerCommitPending; // 3-D settings wait for the update's commit
    uint32_t initFlags;
    int32_t version; // 3, 8, or 9 when the system folder holds "d3d9.dll"
    void* dsoundModule;
    void* dsound3dModule;
    void* createDevice; // the device creation entry point
    void* enumerate;
    PlatDirectSound8* device;
    PlatDirectSound3DListener* listener;
    void* captureEnumerate;
    void* createCapture;
    void* capture;
    void* captureBuffer;
    int32_t eaxLevel; // 0 none, 2 EAX 4, 3 EAX 3, 4 EAX 2
    uint32_t eaxSupport;
    PlatKsPropertySet* eaxProperties;
    SampleDSound* eaxProbeSample;
    bool software2D, software3D; // DirectSound emulates the voices of that kind
    float minFrequency, maxFrequency;
    int32_t blockLength, blockCount; // the block count after the 500 ms rule
    float lastDoppler, lastDistanceFactor, lastRolloff;
    int32_t speakerMode;
    ChannelDSound* channels2D;
    ChannelDSound* channels3D;
    int32_t channelCount2D, channelCount3D;
    SampleDSound* mixSample;
    uint32_t sampleBytes, sampleBytesPeak;
    int32_t driverCount;
    char* driverNames[TONAL_DSOUND_MAX_DRIVERS];
    unsigned char driverGuids[TONAL_DSOUND_MAX_DRIVERS][16];
    int32_t recordDriverCount;
    char* recordDriverNames[TONAL_DSOUND_MAX_DRIVERS];
    unsigned char recordDriverGuids[TONAL_DSOUND_MAX_DRIVERS][16];
    Output* output; // the object the record lives in
};

// The record of an output made from the DirectSound description; null for others.
OutputDSound* outputDSoundOf(Output* output);

// A sound in a DirectSound buffer of its own (and the output's mix buffer).
class SampleDSound : public Sample {
public:
    SampleDSound();
    // No system: 77. Otherwise the sound's release: the channels playing the
    // sample stop before its buffers go.
    int release(bool freeMemory) override;
    void releaseData() override;
    // The buffer's Lock: 37 without a buffer or for an invalid argument; a
    // lost buffer is restored and played again, and nothing is locked (0).
    int lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                 unsigned int* len2) override;
    // 8-bit data becomes DirectSound's unsigned bytes first.
    int unlockData(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) override;
    // The play flags of the sample's buffer: 0 at a fixed location, else
    // software or hardware.
    uint32_t locationFlags() const;

    PlatDirectSoundBuffer* m_buffer;
    PlatDirectSound3DBuffer* m_buffer3D;
    OutputDSound* m_dsOutput;
    bool m_software;
};

// One of the device's hardware voices.
class ChannelDSound : public RealChannel {
public:
    ChannelDSound();
    int init(int index, SystemI* system, Output* output, DSPI* groupUnit) override;
    // Binds the sample's buffer (itself at a fixed location, else a
    // duplicate) and sends the 3-D set-up at once.
    int prepareSound() override;
    // Paused: nothing until un-paused.
    int start() override;
    int stopVoice(bool allVoices, bool markStopped) override;
    int setPaused(bool paused) override;
    // The gain product in hundredths of a decibel.
    int setVolume(float volume) override;
    int setFrequency(float frequency) override;
    // 25 for a 3-D buffer.
    int setPan(float pan, float balance) override;
    int setPosition(unsigned int position, unsigned int unit) override;
    int getPosition(unsigned int* position, unsigned int unit) override;
    // Deferred to the output's next commit unless reserved or paused.
    int set3DAttributes() override;
    int set3DMinMaxDistance() override;
    int set3DOcclusion(float direct, float reverb) override;
    int isPlaying(bool* playing) override;
    int setMode(uint32_t mode) override;

    // The play flags: the sample's location, plus looping.
    uint32_t playFlags() const;
    // Immediate while reserved or paused, else deferred (marking the commit).
    uint32_t applyMode();

    PlatDirectSoundBuffer* m_buffer;
    PlatDirectSound3DBuffer* m_buffer3D;
    OutputDSound* m_dsOutput;
    PlatKsPropertySet* m_eaxBuffer;
    bool m_software;
};

// The output's createSample: a new sample (or the one in *sample filled) with
// a cleared buffer of its own for the format; without a format the sample as
// it is.
int outputDSoundCreateSample(OutputState* state, unsigned int mode, WaveFormat* format, void** sample);

// What the output's two halves (playing and recording) share: the library
// (loaded once, see above), and the enumeration callback that adds a device
// to a list of at most 32 (`list` is a DSoundDriverList; the null GUID of the
// default device is never added).
int outputDSoundLoadLibrary(OutputDSound* ds);
struct DSoundDriverList {
    char** names;
    unsigned char (*guids)[16];
    int32_t* count;
};
bool outputDSoundAddDriver(const PlatGuid* guid, const char* description, const char* module, void* list);
// Driver `id` of a list: 37 outside it; at most nameLength - 1 characters of
// its name (stopping after the terminator), and its GUID when asked.
int outputDSoundDriverInfo(const DSoundDriverList& list, int id, char* name, int nameLength, void* guid);
// The recording operations (tonal_output_dsound_record.cpp) put into a description.
void outputDSoundFillRecording(OutputDescription* description);
// Ends a recording in progress (the output's close runs it).
int outputDSoundRecordStop(OutputState* state);

// ---- EAX (tonal_output_dsound_eax.cpp) ----
// Probes EAX 4, EAX 3 and EAX 2 in that order on a one-voice 3-D probe
// sample; the first found stays open (eaxLevel, eaxProperties,
// eaxProbeSample) and its caps bit (0x400, 0x200, 0x100) is answered; 0 when
// none is found.
unsigned int outputDSoundEaxProbe(OutputDSound* ds);
// Puts the device's reverb back to silence for the level found and frees the
// probe (the output's close and the caps query run it).
void outputDSoundEaxRelease(OutputDSound* ds);
// The system's reverb record (31 words) to the device's reverb by level.
int outputDSoundSetReverb(OutputDSound* ds, const void* properties);
// Frees a sample that never became a sound (the EAX probe).
void outputDSoundFreeSample(SampleDSound* sample);
// Forgets that the reverb effect was loaded into FX slots 2 and 3 (tests only:
// the process keeps them loaded).
void outputDSoundResetEaxSlots();

// A 3-D voice of a device with EAX: its reverb sends go to the voice's own
// property set, in the records of the level found.
class ChannelDSoundEAX : public ChannelDSound {
public:
    int setReverbProperties(const ChannelReverbProperties* properties) override;
    int getReverbProperties(ChannelReverbProperties* properties) override;

private:
    // The common start: the voice's property set made on first use.
    int propertySet();
};

// The listener update's call of a 3-D channel's own 3-D update (the
// channel's set3DAttributes unless a test puts a recorder in its place).
typedef int (*DSoundChannel3DUpdate)(RealChannel* channel);
void outputDSoundSetChannel3DUpdate(DSoundChannel3DUpdate update);

} // namespace Tonal
