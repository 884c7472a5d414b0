// tonal_output_asio: the ASIO output (see tonal_output_asio.h).
//
// The callbacks run on the driver's thread while the caller's thread may be
// in `close`: close stops the driver first (its stop waits for a switch in
// progress), and only then disposes of the buffers and frees the arrays the
// callbacks read.
#include "External/Src/Tonal/posix/src/tonal_output_asio.h"

#include "External/Src/Tonal/posix/src/asio/asiolist.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <atomic>
#include <new>
#include <string.h>

namespace Tonal {

namespace {

constexpr int kNameChars = 256; // a driver name as init reads it
constexpr int kMixSilence = 8;  // a speaker-map entry that plays nothing
constexpr int kSpeakerMapSize = 8;

// Allocated zeroed, so a fresh record already means that nothing is set up: null arrays,
// bufferSize 0, both flags false. It is reached from the caller's thread and from the driver's
// callbacks, which is why each callback path tests its arrays before reading them.
struct AsioInstance {
    AsioDriverTable* table;
    int32_t inputCount, outputCount;
    int32_t minSize, maxSize, bufferSize, granularity;
    bool postOutput;
    // Interleaved float output of the mixer, bufferSize frames long and refilled at each switch.
    float* mix;
    float* ring;
    // Next frame to record into. It runs from 0 to ringFrames and rests at ringFrames when a
    // recording without loop has filled the ring.
    uint32_t writeFrame;
    bool recordLoop;
    PlatAsioCallbacks callbacks;
    // Parallel to channelInfos: entry i of both describes the same channel, with the inputs first
    // and then the outputs.
    PlatAsioBufferInfo* bufferInfos;
    PlatAsioChannelInfo* channelInfos;
    // Beyond the listed fields: what init set up, so close undoes only that.
    AsioDriverInfo driverInfo;
    // Kept apart from driverInUse because init can fail after the driver is started but before its
    // buffers exist; close then skips the stop and dispose calls.
    bool buffersCreated;
    bool driverInUse;
    int rate;            // the driver's, as written back
    uint32_t ringFrames; // 2 x bufferSize
    int ringChannels;    // the recording sound's
};

// The output the driver's callbacks serve.
std::atomic<OutputState*> s_served{nullptr};

// Null before the first driver query and again after close, so callers use it to tell whether
// there is a record at all.
AsioInstance* instanceOf(OutputState* state) {
    return state ? (AsioInstance*)state->pluginData : nullptr;
}

// The instance with its table, made on first use: 42 when memory fails.
int tableOf(OutputState* state, AsioInstance** instance) {
    if (!state)
        return TONAL_ERR_INVALID_PARAM;
    // The assignment runs only when no record exists yet. If the table's allocation below fails,
    // the record stays, and the next call retries just the table.
    if (!state->pluginData && !(state->pluginData = TONAL_Memory_Calloc(sizeof(AsioInstance))))
        return TONAL_ERR_MEMORY;
    AsioInstance* a = (AsioInstance*)state->pluginData;
    if (!a->table) {
        void* memory = TONAL_Memory_Calloc(sizeof(AsioDriverTable));
        if (!memory)
            return TONAL_ERR_MEMORY;
        // Built in place because the table has a constructor to run; closeOutput therefore calls
        // the destructor by hand before it frees the memory.
        a->table = new (memory) AsioDriverTable;
    }
    *instance = a;
    return TONAL_OK;
}

void freeBlock(void* block) {
    if (block)
        TONAL_Memory_Free(block);
}

// Takes the pointer by reference and nulls it, so freeing twice does nothing and the callbacks'
// null tests see that the array is gone.
template <typename T>
void freeArray(T*& block) {
    freeBlock(block);
    block = nullptr;
}

// The engine format of an ASIO sample type's family member: 16, 24 and
// 32-bit integers and float; 0 for double, the containers and unknown types.
int engineFormatOf(int32_t type) {
    // Folds the second family onto the first: type 18 less 16 gives base 2, which is PCM32. The
    // unread marker -1 stays negative and yields 0.
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    static const int s_formats[4] = {TONAL_SOUND_FORMAT_PCM16, TONAL_SOUND_FORMAT_PCM24, TONAL_SOUND_FORMAT_PCM32,
                                     TONAL_SOUND_FORMAT_PCMFLOAT};
    return base >= 0 && base < 4 ? s_formats[base] : 0;
}

bool isDouble(int32_t type) {
    return type == PLAT_ASIO_FLOAT64 || type == PLAT_ASIO_FLOAT64 + PLAT_ASIO_LSB;
}

bool isContainer(int32_t type) {
    // Same folding as in engineFormatOf: type 25 becomes 9 and counts as a container, while 16 to
    // 20 become 0 to 4 and do not.
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    return base >= 8 && base <= 11;
}

// `count` samples of mix channel `mix` (stride `stride`; null for silence)
// into a half-buffer of `type`. Unknown types are left alone.
void writeOutput(void* half, int32_t type, const float* mix, unsigned int count, unsigned int stride) {
    if (!half)
        return;
    if (isContainer(type)) {
        // Containers hold 4 bytes a sample, so 512 samples clear 2048 bytes. This test comes first
        // because engineFormatOf gives 0 for containers, which would leave the half-buffer
        // untouched.
        memset(half, 0, (size_t)count * 4);
        return;
    }
    if (isDouble(type)) {
        unsigned char* out = (unsigned char*)half;
        for (unsigned int i = 0; i < count; ++i) {
            const double v = mix ? (double)mix[(size_t)i * stride] : 0.0;
            // Copied bytewise, so the driver's buffer need not be aligned for double.
            memcpy(out + (size_t)i * 8, &v, 8);
        }
        return;
    }
    const int format = engineFormatOf(type);
    if (!format)
        return;
    // Silence still has to be written, or the half-buffer would replay what it held before.
    if (!mix) {
        unsigned int bytes = 0;
        SystemI::samplesToBytes(count, 1, format, &bytes);
        memset(half, 0, bytes);
        return;
    }
    // The half-buffer holds one channel, so its stride is 1; the mix is interleaved, so its stride
    // is the mix's channel count. readInput passes the two strides the other way round.
    convertSamples(half, mix, format, TONAL_SOUND_FORMAT_PCMFLOAT, count, 1, stride, 1.0f);
}

// `count` recorded samples of `type` into the ring (stride `stride`).
void readInput(float* ring, int32_t type, const void* half, unsigned int count, unsigned int stride) {
    if (!half)
        return;
    if (isContainer(type)) {
        // Zeros are written at this channel's stride only, so its neighbours in the interleaved
        // ring are untouched.
        for (unsigned int i = 0; i < count; ++i)
            ring[(size_t)i * stride] = 0.0f;
        return;
    }
    if (isDouble(type)) {
        const unsigned char* in = (const unsigned char*)half;
        for (unsigned int i = 0; i < count; ++i) {
            double v;
            memcpy(&v, in + (size_t)i * 8, 8);
            ring[(size_t)i * stride] = (float)v;
        }
        return;
    }
    if (const int format = engineFormatOf(type))
        convertSamples(ring, half, TONAL_SOUND_FORMAT_PCMFLOAT, format, count, stride, 1, 1.0f);
}

// Step 2 of a switch: the inputs' half-buffers into the ring.
void recordSwitch(Output* output, AsioInstance* a, int32_t index) {
    // Does nothing until m_recording is set and recordStart has made a ring; a ringChannels of 0
    // marks a failed ring allocation.
    Sample* sound = output->m_recordSound;
    if (!output->m_recording || !sound || !a->ring || !a->ringChannels || a->bufferSize <= 0)
        return;
    const int channels = a->ringChannels;
    const unsigned int count = (unsigned int)a->bufferSize;
    for (int i = 0; i < a->inputCount + a->outputCount; ++i) {
        const PlatAsioBufferInfo& b = a->bufferInfos[i];
        // Inputs beyond the recording sound's channels are dropped, since writing them would run
        // into the next frame's samples.
        if (!b.isInput || b.channelNum < 0 || b.channelNum >= channels)
            continue;
        // Interleaved position: with a stereo ring and 512-frame buffers, the second switch starts
        // at frame 512, so input 1 starts at float 512 * 2 + 1 = 1025 and steps by 2. The low bit
        // of index picks the half-buffer.
        readInput(a->ring + (size_t)a->writeFrame * (size_t)channels + (size_t)b.channelNum, a->channelInfos[i].type,
                  b.buffers[index & 1], count, (unsigned int)channels);
    }
    // Advanced once, after all inputs, so one switch's channels land on the same frames. The ring
    // holds exactly two buffers, so a switch never straddles its end.
    a->writeFrame += count;
    if (a->writeFrame >= a->ringFrames) {
        if (a->recordLoop) {
            a->writeFrame = 0;
        } else {
            SystemI* system = output->m_system;
            // The lock is held just for clearing the flag; later switches then return at the top
            // of this function.
            system->m_dspChannelLock.enter();
            output->m_recording = false;
            system->m_dspChannelLock.leave();
        }
    }
}

// ---- driver queries ------------------------------------------------------------------------

int getDriverCount(OutputState* state, int* count) {
    AsioInstance* a = nullptr;
    const int result = tableOf(state, &a);
    if (result != TONAL_OK)
        return result;
    if (count)
        *count = a->table->count();
    return count ? TONAL_OK : TONAL_ERR_INVALID_PARAM;
}

int getDriverName(OutputState* state, int index, char* name, int nameLength) {
    AsioInstance* a = nullptr;
    const int result = tableOf(state, &a);
    if (result != TONAL_OK)
        return result;
    if (name && nameLength > 0)
        a->table->name(index, name, nameLength);
    return TONAL_OK;
}

// The index and the caps pointer are ignored: the call only reports whether the table holds at
// least one driver, and writes no caps.
int getDriverCaps(OutputState* state, int, unsigned int*) {
    AsioInstance* a = nullptr;
    const int result = tableOf(state, &a);
    if (result != TONAL_OK)
        return result;
    return a->table->count() > 0 ? TONAL_OK : TONAL_ERR_NO_ASIO_DRIVER;
}

int recordGetDriverCount(OutputState* state, int* count) {
    AsioInstance* a = nullptr;
    const int result = tableOf(state, &a);
    if (result != TONAL_OK)
        return result;
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 1; // the same device records
    return TONAL_OK;
}

// Index 0 is the only one accepted, matching the count of 1 from recordGetDriverCount.
int recordGetDriverInfo(OutputState* state, int index, char* name, int nameLength, void*) {
    if (index != 0)
        return TONAL_ERR_INVALID_PARAM;
    return getDriverName(state, 0, name, nameLength);
}

// ---- init and close ------------------------------------------------------------------------------

// Frees the three arrays init makes before the buffers exist.
void freeArrays(AsioInstance* a) {
    freeArray(a->bufferInfos);
    freeArray(a->channelInfos);
    freeArray(a->mix);
}

// The numbered steps depend on each other: the driver is loaded, then started, then queried, and
// its answers size the arrays. Most failures return with earlier steps still in place; the flags
// in the record tell closeOutput what to undo.
int initSteps(OutputState* state, AsioInstance* a, int driver, int* rate, int channels, int* format, void* window) {
    // 1.
    if (a->table->count() <= 0)
        return TONAL_ERR_OUTPUT_INIT;
    // A negative index picks the first driver.
    if (driver < 0)
        driver = 0;
    // 2.
    char name[kNameChars];
    if (a->table->name(driver, name, kNameChars) != 0 || !a->table->load(name))
        return TONAL_ERR_OUTPUT_INIT;
    memset(&a->driverInfo, 0, sizeof(a->driverInfo));
    a->driverInfo.systemReference = window;
    // 3.
    *format = TONAL_SOUND_FORMAT_PCMFLOAT;
    double driverRate = 0.0;
    if (asioStartDriver(&a->driverInfo) != 0)
        return TONAL_ERR_OUTPUT_INIT;
    // Set as soon as the start succeeds, so that a failure in any later step still lets
    // closeOutput release the driver.
    a->driverInUse = true;
    // The rate bounds keep the cast to int below defined. Written as a negated range, the test
    // also refuses NaN, for which both comparisons are false.
    if (asioBufferSizes(&a->minSize, &a->maxSize, &a->bufferSize, &a->granularity) != 0 ||
        asioSampleRate(&driverRate) != 0 || a->bufferSize <= 0 || !(driverRate >= 1.0 && driverRate < 2147483647.0))
        return TONAL_ERR_OUTPUT_INIT;
    a->rate = (int)driverRate;
    *rate = a->rate;
    // 4.
    a->postOutput = asioOutputReady() == 0;
    // 5.
    if (asioChannelCounts(&a->inputCount, &a->outputCount) != 0 || a->inputCount < 0 || a->outputCount < 0 ||
        a->inputCount + a->outputCount <= 0)
        return TONAL_ERR_OUTPUT_INIT;
    const int all = a->inputCount + a->outputCount;
    // Drops the arrays of an earlier init on the same record, which would otherwise leak.
    freeArrays(a);
    a->bufferInfos = (PlatAsioBufferInfo*)TONAL_Memory_Calloc((unsigned int)(all * sizeof(PlatAsioBufferInfo)));
    a->channelInfos = (PlatAsioChannelInfo*)TONAL_Memory_Calloc((unsigned int)(all * sizeof(PlatAsioChannelInfo)));
    // Sized for at least one channel: 512 frames of 6 channels take 512 * 6 * 4 = 12288 bytes.
    a->mix = (float*)TONAL_Memory_Calloc(
        (unsigned int)((size_t)a->bufferSize * (size_t)(channels > 0 ? channels : 1) * sizeof(float)));
    if (!a->bufferInfos || !a->channelInfos || !a->mix) {
        freeArrays(a);
        return TONAL_ERR_MEMORY;
    }
    // 6.
    for (int i = 0; i < all; ++i) {
        // With 2 inputs and 4 outputs, entries 0 and 1 are inputs 0 and 1, and entries 2 to 5 are
        // outputs 0 to 3; numbering restarts at 0 for the outputs.
        const bool input = i < a->inputCount;
        a->bufferInfos[i].isInput = input ? 1 : 0;
        a->bufferInfos[i].channelNum = input ? i : i - a->inputCount;
        a->channelInfos[i].type = -1; // a channel whose information is never read is left alone
    }
    // The callback table lives in the record, not on the stack, because an ASIO driver keeps using
    // it after the create call returns.
    a->callbacks.bufferSwitch = outputASIOBufferSwitch;
    a->callbacks.sampleRateDidChange = [](double) {};
    a->callbacks.asioMessage = outputASIOMessage;
    a->callbacks.bufferSwitchTimeInfo = outputASIOBufferSwitchTimeInfo;
    // Stored before the buffers are created, so a callback arriving as early as that call finds
    // its output.
    s_served.store(state);
    if (asioCreateBuffers(a->bufferInfos, all, a->bufferSize, &a->callbacks) != 0) {
        freeArrays(a);
        return TONAL_ERR_OUTPUT_CREATE_BUFFER;
    }
    a->buffersCreated = true;
    // 7.
    SystemI* system = state->output->m_system;
    // Frees only the table of pointers; the name text belongs to channelInfos.
    freeArray(system->m_outputChannelNames);
    system->m_outputChannelNameCount = 0;
    system->m_outputChannelNames = (char**)TONAL_Memory_Calloc((unsigned int)(all * sizeof(char*)));
    if (!system->m_outputChannelNames)
        return TONAL_ERR_MEMORY;
    for (int i = 0; i < all; ++i) {
        PlatAsioChannelInfo& info = a->channelInfos[i];
        // The channel number and direction are the question put to the driver; type and name come
        // back in the same structure.
        info.channel = a->bufferInfos[i].channelNum;
        info.isInput = a->bufferInfos[i].isInput;
        // The first failure ends the loop but not init: the remaining channels keep type -1, so
        // they are neither converted nor named.
        if (asioChannelInfo(&info) != 0)
            break;
        info.name[sizeof(info.name) - 1] = 0;
        // Stores a pointer into channelInfos, not a copy, so the list is valid only while that
        // array lives. Inputs are skipped: with 2 inputs, entry 2 becomes name 0.
        if (!info.isInput)
            system->m_outputChannelNames[system->m_outputChannelNameCount++] = info.name;
    }
    return TONAL_OK;
}

// The unnamed arguments are ignored. The pointers initSteps relies on are checked before any
// record is made.
int init(OutputState* state, int driver, unsigned int, int* rate, int channels, int* format, int, int, void* window) {
    if (!state || !state->output || !state->output->m_system || !rate || !format)
        return TONAL_ERR_INVALID_PARAM;
    AsioInstance* a = nullptr;
    const int result = tableOf(state, &a);
    if (result != TONAL_OK)
        return result;
    return initSteps(state, a, driver, rate, channels, format, window);
}

int start(OutputState* state) {
    if (!instanceOf(state))
        return TONAL_ERR_UNINITIALIZED;
    return asioStart() == 0 ? TONAL_OK : TONAL_ERR_OUTPUT_DRIVER_CALL;
}

int stop(OutputState* state) {
    const AsioInstance* a = instanceOf(state);
    if (!a || !a->buffersCreated)
        return TONAL_OK; // nothing was started
    return asioStop() == 0 ? TONAL_OK : TONAL_ERR_OUTPUT_DRIVER_CALL;
}

// The handle is the driver table, not the driver itself, and is null while no record exists.
int getHandle(OutputState* state, void** handle) {
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    AsioInstance* a = instanceOf(state);
    *handle = a ? (void*)a->table : nullptr;
    return TONAL_OK;
}

int closeOutput(OutputState* state) {
    AsioInstance* a = instanceOf(state);
    if (!a)
        return TONAL_OK;
    if (a->buffersCreated) {
        // A driver still running would call back into what is freed below.
        asioStop();
        // The driver's buffers go before bufferInfos, which holds the pointers to them.
        asioDisposeBuffers();
        a->buffersCreated = false;
    }
    OutputState* served = state;
    // Clears the pointer only if it still names this output; one that was initialised later keeps
    // its callbacks.
    s_served.compare_exchange_strong(served, nullptr);
    freeArrays(a);
    freeArray(a->ring);
    if (a->driverInUse)
        asioStopDriverUse();
    if (a->table) {
        a->table->~AsioDriverTable();
        TONAL_Memory_Free(a->table);
    }
    if (SystemI* system = state->output ? state->output->m_system : nullptr) {
        freeArray(system->m_outputChannelNames);
        system->m_outputChannelNameCount = 0;
    }
    TONAL_Memory_Free(a);
    // Makes a second close return at once and lets the next driver query build a new record.
    state->pluginData = nullptr;
    return TONAL_OK;
}

// ---- recording ---------------------------------------------------------------------------------------

int recordStart(OutputState* state, int, void* soundPointer, bool loop) {
    Sample* sound = (Sample*)soundPointer;
    if (!sound || sound->m_channels <= 0)
        return TONAL_ERR_INVALID_PARAM;
    AsioInstance* a = instanceOf(state);
    // A bufferSize of 0 means init has not yet learned the driver's size, so the ring could not be
    // measured.
    if (!a || a->bufferSize <= 0)
        return TONAL_ERR_UNINITIALIZED;
    Output* output = state->output;
    a->recordLoop = loop;
    a->ringFrames = 2u * (uint32_t)a->bufferSize;
    a->ringChannels = sound->m_channels;
    // Length in bytes: 512-frame buffers give 1024 frames, and in stereo 1024 * 2 * 4 = 8192
    // bytes.
    output->m_recordBufferLength = a->ringFrames * (uint32_t)sound->m_channels * (uint32_t)sizeof(float);
    output->m_recordFormat = TONAL_SOUND_FORMAT_PCMFLOAT;
    // The inputs run at the driver's rate; the base resamples to the sound's.
    output->m_recordRate = a->rate;
    freeArray(a->ring);
    a->ring = (float*)TONAL_Memory_Calloc(output->m_recordBufferLength);
    if (!a->ring) {
        a->ringChannels = 0;
        return TONAL_ERR_MEMORY;
    }
    a->writeFrame = 0;
    return TONAL_OK;
}

// Serves as recordStop: the driver keeps running for playback, and the ring stays until the next
// recordStart or close.
int recordNothing(OutputState*) {
    return TONAL_OK;
}

// The position is in frames, not bytes, and moves in steps of a whole driver buffer.
int recordGetPosition(OutputState* state, unsigned int* frame) {
    AsioInstance* a = instanceOf(state);
    if (!frame)
        return TONAL_ERR_INVALID_PARAM;
    *frame = a ? a->writeFrame : 0;
    return TONAL_OK;
}

int recordLock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
               unsigned int* len1, unsigned int* len2) {
    AsioInstance* a = instanceOf(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    if (!a || !state->output->m_recordSound || !a->ring)
        return TONAL_ERR_INTERNAL;
    // Offsets here are bytes, unlike recordGetPosition's frames. In an 8192-byte ring, 8191 is the
    // last offset accepted.
    const unsigned int size = state->output->m_recordBufferLength;
    if (offset >= size) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return TONAL_ERR_INVALID_PARAM;
    }
    return outputRingLock((unsigned char*)a->ring, size, offset, length, ptr1, ptr2, len1, len2);
}

int recordUnlock(OutputState*, void*, void*, unsigned int, unsigned int) {
    return TONAL_OK;
}

OutputDescription makeDescription() {
    OutputDescription d;
    // Entries not assigned below stay null or zero.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL ASIO Output";
    d.version = 0x00010100;
    d.polled = 0;
    d.getDriverCount = getDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCaps = getDriverCaps;
    d.init = init;
    d.close = closeOutput;
    d.getHandle = getHandle;
    d.start = start;
    d.stop = stop;
    d.recordGetDriverCount = recordGetDriverCount;
    d.recordGetDriverInfo = recordGetDriverInfo;
    d.recordStart = recordStart;
    d.recordStop = recordNothing;
    d.recordGetPosition = recordGetPosition;
    d.recordLock = recordLock;
    d.recordUnlock = recordUnlock;
    d.outputType = TONAL_OUTPUTTYPE_ASIO;
    // A plain Output is enough, because this output's own state hangs off pluginData.
    d.objectSize = sizeof(Output);
    return d;
}

} // namespace

void outputASIOBufferSwitch(int32_t index, int32_t directProcess) {
    PlatAsioTime time;
    memset(&time, 0, sizeof(time));
    PlatAsio64 position, systemTime;
    // Position and time are filled in, and flagged, only when the driver reports them; otherwise
    // the record is passed on zeroed.
    if (asioSamplePosition(&position, &systemTime) == 0) {
        time.timeInfo.samplePosition = position;
        time.timeInfo.systemTime = systemTime;
        time.timeInfo.flags = 3;
    }
    outputASIOBufferSwitchTimeInfo(&time, index, directProcess);
}

int32_t outputASIOMessage(int32_t selector, int32_t value, void*, double*) {
    switch (selector) {
        case 1: // is this selector supported
            // Claims 2, 3 and 5 to 9. Selectors 8 and 9 are thus known here, yet asking them
            // directly falls to the default and gets 0; selector 4 gets 0 both ways.
            return value == 2 || value == 3 || (value >= 5 && value <= 9) ? 1 : 0;
        case 2: // the host's ASIO version
            return 2;
        case 3:
        case 5:
        case 6:
        case 7:
            return 1;
        default:
            return 0;
    }
}

// The work of one switch, on the driver's thread: record, mix, then write the outputs. The time
// argument is not used, and the result is null on every path.
PlatAsioTime* outputASIOBufferSwitchTimeInfo(PlatAsioTime*, int32_t index, int32_t) {
    OutputState* state = s_served.load();
    AsioInstance* a = instanceOf(state);
    if (!a || !a->bufferInfos || !a->mix || a->bufferSize <= 0)
        return nullptr;
    Output* output = state->output;
    SystemI* system = output->m_system;
    // 1.
    int channels = 0;
    // Asked at each switch because the count is the stride through the interleaved mix and the
    // limit for the speaker map.
    if (!system || system->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr) != TONAL_OK ||
        channels <= 0)
        return nullptr;
    // 2.
    recordSwitch(output, a, index);
    // 3.
    const unsigned int count = (unsigned int)a->bufferSize;
    if (state->readFromMixer(state, a->mix, count) != TONAL_OK)
        return nullptr;
    // 4.
    for (int i = 0; i < a->inputCount + a->outputCount; ++i) {
        const PlatAsioBufferInfo& b = a->bufferInfos[i];
        if (b.isInput || b.channelNum < 0 || b.channelNum >= channels)
            continue;
        // Picks the mix channel for this output: with a 6-channel mix and a map entry of 2, it
        // reads floats 2, 8, 14 and so on. Outputs numbered 8 and up have no map entry and get
        // silence.
        const int m = b.channelNum < kSpeakerMapSize ? system->m_speakerMap[b.channelNum] : kMixSilence;
        // A map entry outside the mix would read past its end: silence, as for 8.
        const float* from = m >= 0 && m < channels && m != kMixSilence ? a->mix + m : nullptr;
        writeOutput(b.buffers[index & 1], a->channelInfos[i].type, from, count, (unsigned int)channels);
    }
    // 5.
    if (a->postOutput)
        asioOutputReady();
    return nullptr;
}

const OutputDescription* outputASIODescription() {
    // Built on the first call and kept for the life of the process, so callers may hold the
    // pointer.
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
