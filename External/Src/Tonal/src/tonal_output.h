// tonal_output: the output description and the output objects made from it.
//
// `OutputDescription` is the record by which an output back end plugs into the
// engine: its name, version, whether the engine polls it, and its callbacks,
// each taking the output's state record first (absent callbacks are null and
// mean "not supported"). The record never leaves the process, so words that
// carry pointers are pointer-sized.
//
// Caller-first seam: `Output`, `OutputPolled` and `OutputOpenAL` are built by
// later steps; here they hold what the factory fills in (the state record, the
// system object, the description copy), so objects of the right kind and size
// can be created already.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_plugin.h"

#include <stdint.h>

namespace Tonal {

class ChannelGroupI;
class SystemI;
struct WaveFormat;
struct OutputState;

typedef int (*OutputReadFromMixerCallback)(OutputState* state, void* buffer, unsigned int length);

// The state record handed to every output callback.
struct OutputState {
    void* pluginData;
    OutputReadFromMixerCallback readFromMixer;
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

// ---- caller-first seam: the output objects ------------------------------------------

class Output : public Plugin {
public:
    Output();
    // The read-from-mixer function stored in every output's state record. Until
    // the DSP network exists there is no soundcard unit to read: 37.
    static int readFromMixer(OutputState* state, void* buffer, unsigned int length);

    OutputState m_state;
    SystemI* m_system;
    OutputDescription m_description;              // its link words point to themselves
    ChannelGroupI* m_musicChannelGroup = nullptr; // the group named "music"
};

class OutputPolled : public Output {
public:
    // Room for the mixer thread and its block bookkeeping, which arrive later.
    unsigned char m_polledSeam[512];
};

class OutputOpenAL : public Output {
public:
    // Room for the OpenAL output's fields, which arrive later.
    unsigned char m_openALSeam[1024];
};

} // namespace Tonal
