// tonal_output: the output description and the output objects made from it.
//
// `OutputDescription` is the record by which an output back end plugs into the
// engine: its name, version, whether the engine polls it, and its callbacks,
// each taking the output's state record first (absent callbacks are null and
// mean "not supported"). The record never leaves the process, so words that
// carry pointers are pointer-sized.
//
// `Output` is the run-time object behind a description: it holds the state
// record the callbacks receive, hands out real channels from its pools and
// pulls each block of mix out of the DSP network (`mix`, reached by plug-ins
// through the state record's read-from-mixer function), which also moves what
// the output's capture device recorded into a sound. `OutputPolled` runs
// "TONAL mixer thread", which writes the mix block by block into a device
// buffer through the plug-in's position, lock and unlock callbacks.
//
// Caller-first seams: the channel pools are reached through a hook until the
// pool object exists. The OpenAL output's own object kind is declared beside
// it (tonal_output_openal.h).
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_thread.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;
class SystemI;
class Output;
class Sample;
class DSPResampler;
class ChannelPool;
class RealChannel;
struct WaveFormat;
struct OutputState;

typedef int (*OutputReadFromMixerCallback)(OutputState* state, void* buffer, unsigned int length);

// The state record handed to every output callback.
struct OutputState {
    void* pluginData;
    OutputReadFromMixerCallback readFromMixer;
    Output* output; // the object the record belongs to
};

typedef int (*OutputGetDriverCountCallback)(OutputState* state, int* count);
typedef int (*OutputGetDriverNameCallback)(OutputState* state, int id, char* name, int nameLength);
typedef int (*OutputGetDriverCapsCallback)(OutputState* state, int id, unsigned int* caps);
typedef int (*OutputInitCallback)(OutputState* state, int driver, unsigned int flags, int* rate, int channels,
                                  int* format, int blockLength, int blockCount, void* driverData);
typedef int (*OutputPlainCallback)(OutputState* state);
typedef int (*OutputGetHandleCallback)(OutputState* state, void** handle);
typedef int (*OutputGetPositionCallback)(OutputState* state, unsigned int* position);
typedef int (*OutputLockCallback)(OutputState* state, unsigned int offset, unsigned int length, void** ptr1,
                                  void** ptr2, unsigned int* len1, unsigned int* len2);
typedef int (*OutputUnlockCallback)(OutputState* state, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
typedef int (*OutputMaxSampleChannelsCallback)(OutputState* state, unsigned int mode, int format);
typedef int (*OutputGetDriverInfoCallback)(OutputState* state, int id, char* name, int nameLength, void* guid);
typedef int (*OutputGetDriverCapsExCallback)(OutputState* state, int id, unsigned int* caps, int* minRate, int* maxRate,
                                             int* speakerMode);
typedef int (*OutputGetDriverCapsFullCallback)(OutputState* state, int id, unsigned int* caps, int* minRate,
                                               int* maxRate, int* speakerMode, int* hw2d, int* hw3d, int* hwTotal);
typedef int (*OutputInitExCallback)(OutputState* state, int driver, unsigned int flags, int* rate, int channels,
                                    int* format, int* speakerMode, int blockLength, int blockCount, void* reserved1,
                                    void* reserved2, void* driverData);
typedef int (*OutputCreateSampleCallback)(OutputState* state, unsigned int mode, WaveFormat* format, void** sample);
typedef int (*OutputGetSampleMemoryCallback)(OutputState* state, unsigned int* a, unsigned int* b, unsigned int* c);
typedef int (*OutputRecordStartCallback)(OutputState* state, int id, void* sound, bool loop);
typedef int (*OutputSetReverbCallback)(OutputState* state, const void* properties);

// Output types by which an output is selected.
enum OutputType : int {
    TONAL_OUTPUTTYPE_AUTODETECT = 0,
    TONAL_OUTPUTTYPE_NOSOUND = 2,
    TONAL_OUTPUTTYPE_NOSOUND_NRT = 4,
    TONAL_OUTPUTTYPE_WAVWRITER_NRT = 5,
    TONAL_OUTPUTTYPE_DSOUND = 6,
    TONAL_OUTPUTTYPE_WINMM = 7,
    TONAL_OUTPUTTYPE_OPENAL = 8,
    TONAL_OUTPUTTYPE_WASAPI = 9,
    TONAL_OUTPUTTYPE_ASIO = 10,
    TONAL_OUTPUTTYPE_SOFTWARE = -2,
};

struct OutputDescription {
    const char* name;                                  // 1
    uintptr_t version;                                 // 2
    intptr_t polled;                                   // 3
    OutputGetDriverCountCallback getDriverCount;       // 4
    OutputGetDriverNameCallback getDriverName;         // 5
    OutputGetDriverCapsCallback getDriverCaps;         // 6
    OutputInitCallback init;                           // 7
    OutputPlainCallback close;                         // 8
    OutputPlainCallback update;                        // 9
    OutputGetHandleCallback getHandle;                 // 10
    OutputGetPositionCallback getPosition;             // 11
    OutputLockCallback lock;                           // 12
    OutputUnlockCallback unlock;                       // 13
    LinkedListNode link;                               // 14-16: the factory's own
    intptr_t outputType;                               // 17
    intptr_t objectSize;                               // 18
    void* module;                                      // 19
    OutputMaxSampleChannelsCallback maxSampleChannels; // 20
    OutputGetDriverInfoCallback getDriverInfo;         // 21
    OutputGetDriverCapsExCallback getDriverCapsEx;     // 22
    OutputGetDriverCapsFullCallback getDriverCapsFull; // 23
    OutputInitExCallback initEx;                       // 24
    OutputPlainCallback start;                         // 25
    OutputPlainCallback stop;                          // 26
    void* reserved27;                                  // 27
    OutputCreateSampleCallback createSample;           // 28
    OutputGetSampleMemoryCallback getSampleMemory;     // 29
    OutputPlainCallback postMix;                       // 30
    OutputGetDriverCountCallback recordGetDriverCount; // 31
    OutputGetDriverInfoCallback recordGetDriverInfo;   // 32
    OutputGetDriverCapsExCallback recordGetDriverCaps; // 33
    OutputRecordStartCallback recordStart;             // 34
    OutputPlainCallback recordStop;                    // 35
    OutputGetPositionCallback recordGetPosition;       // 36
    OutputLockCallback recordLock;                     // 37
    OutputUnlockCallback recordUnlock;                 // 38
    OutputSetReverbCallback setReverb;                 // 39
};
static_assert(sizeof(OutputDescription) == 39 * sizeof(void*), "39 pointer-sized words");

// ---- the output objects ------------------------------------------------------------

// Hardware-pool bit of getFreeChannel's flags.
constexpr unsigned int TONAL_CHANNEL_FLAG_HARDWARE = 0x10;

class Output : public Plugin {
public:
    Output();
    virtual ~Output();
    // Ends whatever the object runs and frees it through the memory manager.
    int release() override;
    // A channel from the hardware pool (flag 0x10) or the software pool; 10
    // when that pool does not exist, 37 for a null out argument.
    virtual int getFreeChannel(unsigned int flags, RealChannel** channel, int index, int wanted, int* found,
                               bool allowMarked);

    // The read-from-mixer function stored in every state record.
    static int readFromMixer(OutputState* state, void* buffer, unsigned int length);
    // Fills `buffer` with the next `length` samples of mix in the software
    // format: 37 for a null buffer, a length of 0 or no soundcard unit. Takes
    // the DSP channel lock, then the DSP lock, applies the queued edits, mixes
    // and leaves both; then advances the mixed-sample count by `length` and
    // the mixed-time clock by one DSP block.
    int mix(void* buffer, unsigned int length);

    // ---- capture into a sound (tonal_output_capture.cpp) ----
    // Starts the plug-in's capture into `sound` (a PCM sample): 37 for no
    // sound, 25 when the plug-in cannot record or the sound is not PCM. The
    // plug-in may set the capture rate, format and buffer length (bytes);
    // they default to the sound's. A capture rate other than the sound's
    // frequency goes through a resampler. Each read from the mixer then polls.
    int recordStart(int driver, Sample* sound, bool loop);
    // Ends the capture and frees its buffers (nothing when none runs).
    int recordStop();
    // What the plug-in has captured since the last poll goes into the sound;
    // with resampling only whole resampler blocks, keeping one back, and
    // nothing below three blocks.
    int capturePoll();
    // Writes `samples` captured samples (scaled to the sound's rate) into the
    // sound at the write position, wrapping (loop) or stopping at its end.
    int captureProcess(unsigned int samples);
    // Reads `frames` frames of the capture buffer as floats.
    int captureRead(float* out, unsigned int frames);
    // Frees the capture's buffers and resampler (the plug-in is not called).
    void recordFree();

    bool m_recording = false;
    bool m_recordLoop = false;
    unsigned int m_recordWritePosition = 0; // samples, in the target sound
    int m_recordFormat = 0;                 // of the capture buffer
    unsigned int m_recordReadPosition = 0;  // bytes, in the capture buffer
    unsigned int m_recordBufferLength = 0;  // bytes of the capture buffer
    Sample* m_recordSound = nullptr;
    int m_recordRate = 0; // of the capture buffer
    bool m_recordResample = false;
    DSPResampler* m_recordResampler = nullptr;
    float* m_recordFloatBuffer = nullptr;
    unsigned int m_recordFloatLength = 0; // frames the float buffer holds

    // Outputs that cache their driver lists keep them while these are set; a
    // change in the device list clears them (the lists are stale).
    bool m_driversEnumerated = false;
    bool m_recordDriversEnumerated = false;
    // Marks both driver lists stale.
    void markDriversStale() { m_driversEnumerated = m_recordDriversEnumerated = false; }

    OutputState m_state;
    ChannelPool* m_channelPool;   // software voices
    ChannelPool* m_channelPool3D; // hardware (3-D) voices; the same pool for software outputs
    SystemI* m_system;
    int m_hardware2D;
    int m_hardware3D;
    int m_hardwareTotal;
    int m_extraBlocks;                            // blocks a polled writer stays behind the play position
    OutputDescription m_description;              // its link words point to themselves
    ChannelGroupI* m_musicChannelGroup = nullptr; // the group named "music"
};

// Driver queries shared by the outputs that offer exactly one software driver:
// a count of 1, and the caps of a software mixer (bits 0x04 to 0x80).
int outputSingleDriverCount(OutputState* state, int* count);
int outputSoftwareDriverCaps(OutputState* state, int driver, unsigned int* caps);

// The ring lock over an output's own buffer of `ringBytes`: the offset taken
// modulo the ring, the length cut to it, a range past the end in two pieces.
int outputRingLock(unsigned char* ring, unsigned int ringBytes, unsigned int offset, unsigned int length, void** ptr1,
                   void** ptr2, unsigned int* len1, unsigned int* len2);

// The wave format record handed to the platform's device interfaces, written
// field by field: 18 bytes (tag 1 PCM or 3 float), or 40 in the extensible
// form (tag 0xFFFE, extension size 22, valid bits = bits, channel mask 0, the
// PCM or IEEE-float sub-format). Answers the record's size.
struct WaveFormatRecord {
    unsigned char bytes[40];
};
static_assert(sizeof(WaveFormatRecord) == 40, "the extensible wave format is 40 bytes");
int outputWriteWaveFormat(WaveFormatRecord* record, int channels, int rate, int bits, bool isFloat, bool extensible);
// Replaces the rate (and the bytes per second) of a written record.
void outputSetWaveFormatRate(WaveFormatRecord* record, int rate);

// The process-wide mixed-time clock: milliseconds of mix as 32.32 fixed point,
// advanced one DSP block per read from the mixer, and the millisecond time
// stamp of the last advance.
uint64_t outputMixedTime();
uint32_t outputMixedTimeStamp();

// The period of a thread or timer that feeds a device buffer, for a block
// length and mix rate, in ms: 10 for blocks of 20 ms or more, else a third of
// a block, at least 1.
float outputFeedPeriod(unsigned int blockLength, int rate);

class OutputPolled : public Output {
public:
    OutputPolled();
    ~OutputPolled() override;

    // Starts "TONAL mixer thread": woken by the system's update when it was
    // initialised with flag 0x400000, else on a period of a third of a block.
    int start();
    // Closes the thread, then frees the done semaphore.
    int stop();
    // One mixing pass: fills every block from lastBlock up to the one the
    // device plays now.
    int mixPass();
    // The mixer thread's period for a block length and mix rate (ms).
    static unsigned int periodMs(unsigned int blockLength, int rate);

    class MixerThread : public Thread {
    public:
        ~MixerThread() override { close(); }
        int run() override { return m_owner ? m_owner->mixPass() : TONAL_OK; }
        OutputPolled* m_owner = nullptr;
    };

    MixerThread m_thread;
    int32_t m_lastBlock;
    bool m_wakeMode;
    Semaphore* m_doneSemaphore;
};

// System init flag that makes the polled output's thread wait for wake-ups.
constexpr unsigned int TONAL_INIT_MIX_FROM_UPDATE = 0x400000;

} // namespace Tonal
