// tonal_output_wasapi: the WASAPI output (see tonal_output_wasapi.h).
//
// The render stream's buffer is only ever appended to: `lock` ignores the
// offset the feed computes and hands out room at the end of what is queued,
// and only when a block fits with room to spare, so the endpoint never gets a
// block twice. When the endpoint has run dry (nothing queued), the next
// position resyncs the feed to the block after the one being played.
//
// Records handed to the device interfaces keep their exact bytes: the wave
// format (40 bytes, extensible) is written field by field.
#include "External/Src/Tonal/posix/src/tonal_output_wasapi.h"

#include "External/Src/Tonal/posix/src/tonal_output_timer.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/WinMm/PlatWinMm.h"
#include "Platform/Wasapi/PlatWasapi.h"

#include <string.h>

namespace Tonal {

namespace {

// Plays the mix through a WASAPI render stream and records through a separate capture stream, both
// kept in one instance on the state's plug-in data. Enumeration fills a playback and a recording
// list, and opening either stream picks an endpoint from them by index. Playback is pulled by the
// timed feed, which calls getPosition, lock and unlock on every due block. Recording has its own
// timer, which drains captured packets into a ring that the caller reads through recordLock. The
// instance is created on the first enumeration, and closeOutput stops both timers before it
// releases what they use.
constexpr int kMaxDrivers = 32;
constexpr uint32_t kExclusiveFlag = 0x100;
constexpr int64_t kCaptureBuffer = 5000000; // 500 ms in 100-ns units

// The two strings come from different allocators, so each has to go back to its own; freeList does
// this.
struct DriverEntry {
    char16_t* id; // from the task allocator
    char* name;   // "description (interface name)"
};

// Entries below count own their strings. When the system has a default endpoint it is added first,
// so it is entry 0.
struct DriverList {
    int count;
    DriverEntry entries[kMaxDrivers];
};

// Allocated zeroed, so a null pointer, a timer id of 0 or a false flag means that part has not
// been made yet. The render fields serve the feed's ticks, which run under the feed's lock; the
// capture fields serve the capture ticks, which run under recordLock.
struct WasapiInstance {
    OutputTimed timed; // first: the feed finds itself on the plug-in data
    bool comInitialised;
    bool initialised;
    bool exclusive;
    DriverList drivers;
    PlatAudioClient* audioClient;
    PlatAudioClock* clock;
    PlatAudioRenderClient* renderClient;
    unsigned char* bufferData;
    uint32_t bufferFrames;
    DriverList recordDrivers;
    PlatAudioClient* captureAudioClient;
    PlatAudioCaptureClient* captureClient;
    unsigned char* ring;
    // Bytes of one ring frame, counted with the sound's channels. A device frame is twice as long
    // when halfFrames is set.
    int frameBytes;
    float recordPeriod;
    // The ring frame the next captured packet starts at, kept below ringFrames.
    uint32_t writeFrame;
    // Set when a mono sound is recorded from a stereo stream, of which only the first channel is
    // kept.
    bool halfFrames;
    CriticalSection* recordLock;
    uint32_t recordTimer;
    // Beyond the listed fields: what the callbacks need to remember.
    int rate;               // of the render stream
    int streamFrameBytes;   // of the render stream
    uint32_t ringFrames;    // of the capture ring
    bool recordProAudioSet; // the capture timer's thread has registered
};

void writeFormat(WaveFormatRecord* record, int channels, int rate, int bits, bool isFloat) {
    outputWriteWaveFormat(record, channels, rate, bits, isFloat, true);
}

void setFormatRate(WaveFormatRecord* record, int rate) {
    outputSetWaveFormatRate(record, rate);
}

// Channels and rate of a mix format record the interface handed out.
void readMixFormat(const void* format, int* channels, int* rate) {
    // The offsets are those of WAVEFORMATEX: a 16-bit channel count at byte 2 and a 32-bit sample
    // rate at byte 4, both little-endian. Rate bytes 80 BB 00 00 give 48000. Reading byte by byte
    // asks nothing of the pointer's alignment.
    const unsigned char* p = (const unsigned char*)format;
    *channels = p[2] | (p[3] << 8);
    *rate = (int)((uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24);
}

// Measures one sample of one channel, so a 2-byte format gives 16. A format that samplesToBytes
// refuses gives 0, which the callers turn into a format error.
int bitsOf(int format) {
    unsigned int bytes = 0;
    if (SystemI::samplesToBytes(1, 1, format, &bytes) != TONAL_OK)
        return 0;
    return (int)bytes * 8;
}

// Clears the pointer as well, so releasing twice, or releasing something that was never obtained,
// does nothing.
template <typename T>
void releaseInterface(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Creates the instance on first use and returns null only for a null state or failed memory. The
// playback and recording callbacks read the plug-in data directly instead, so they see null before
// the first enumeration and do not create anything.
WasapiInstance* instanceOf(OutputState* state) {
    if (!state)
        return nullptr;
    if (!state->pluginData)
        state->pluginData = TONAL_Memory_Calloc(sizeof(WasapiInstance));
    return (WasapiInstance*)state->pluginData;
}

void freeList(DriverList* list) {
    for (int i = 0; i < list->count; ++i) {
        CoTaskMemFree(list->entries[i].id);
        TONAL_Memory_Free(list->entries[i].name);
    }
    // Resets count along with the pointers, so the list can be filled again and a second freeList
    // finds nothing to free.
    memset(list, 0, sizeof(*list));
}

// "description (interface name)" from a device's property store. 42 when
// memory fails, 60 for any other failure.
int endpointName(PlatMMDevice* device, char** name) {
    PlatPropertyStore* store = nullptr;
    if (device->OpenPropertyStore(0, &store) < 0 || !store)
        return TONAL_ERR_OUTPUT_INIT;
    PlatPropVariant description, friendly;
    // Both are initialised up front because the clears below run on every path, including the one
    // where the first GetValue fails and the second is skipped.
    PropVariantInit(&description);
    PropVariantInit(&friendly);
    int result = TONAL_OK;
    if (store->GetValue(PLAT_PKEY_Device_DeviceDesc, &description) < 0 ||
        store->GetValue(PLAT_PKEY_DeviceInterface_FriendlyName, &friendly) < 0)
        result = TONAL_ERR_OUTPUT_INIT;
    char a[256] = "", b[256] = "";
    if (result == TONAL_OK) {
        // A name too long for the buffer is cut, not refused.
        if (description.text && strUtf16ToUtf8(description.text, a, (int)sizeof(a)) < 0)
            a[0] = 0;
        if (friendly.text && strUtf16ToUtf8(friendly.text, b, (int)sizeof(b)) < 0)
            b[0] = 0;
        // The 4 covers the space, the two brackets and the terminator: "Speakers" (8) and "USB
        // Audio" (9) need 21 bytes.
        const int length = strLength(a) + strLength(b) + 4;
        *name = (char*)TONAL_Memory_Alloc((unsigned int)length);
        if (!*name) {
            result = TONAL_ERR_MEMORY;
        } else {
            strCopy(*name, a);
            strAppend(*name, " (");
            strAppend(*name, b);
            strAppend(*name, ")");
        }
    }
    PropVariantClear(&description);
    PropVariantClear(&friendly);
    store->Release();
    return result;
}

// Adds a device to a list: when the list has room and the name differs from
// its entry 0 (the default endpoint, which enumeration meets again).
int addDevice(DriverList* list, PlatMMDevice* device, bool force) {
    char* name = nullptr;
    int result = endpointName(device, &name);
    if (result != TONAL_OK)
        return result;
    // A full list or a repeat of the default counts as success, so enumeration goes on with the
    // next device. The name has to be freed here because no entry takes it over.
    if (list->count >= kMaxDrivers || (!force && list->count > 0 && strCompare(list->entries[0].name, name) == 0)) {
        TONAL_Memory_Free(name);
        return TONAL_OK;
    }
    char16_t* id = nullptr;
    if (device->GetId(&id) < 0 || !id) {
        TONAL_Memory_Free(name);
        return TONAL_ERR_OUTPUT_INIT;
    }
    // From here the list owns both strings. The count rises last, after the entry is complete.
    list->entries[list->count].id = id;
    list->entries[list->count].name = name;
    ++list->count;
    return TONAL_OK;
}

int addDefault(PlatMMDeviceEnumerator* enumerator, int flow, DriverList* list) {
    PlatMMDevice* device = nullptr;
    const PlatHResult hr = enumerator->GetDefaultAudioEndpoint(flow, PLAT_eConsole, &device);
    // A system without a default endpoint for this direction is not an error; the list simply gets
    // no default entry.
    if (hr == PLAT_E_NOTFOUND)
        return TONAL_OK;
    if (hr < 0 || !device)
        return TONAL_ERR_OUTPUT_INIT;
    // The forced add skips the name comparison, which only makes sense for devices that come after
    // the default.
    const int result = addDevice(list, device, true);
    device->Release();
    return result;
}

// Sorts every active endpoint into the playback or recording list by its data flow. The first
// failure ends the loop, and enumerate then empties both lists, so a half-filled list is not kept.
int addActive(PlatMMDeviceEnumerator* enumerator, WasapiInstance* w) {
    PlatMMDeviceCollection* devices = nullptr;
    if (enumerator->EnumAudioEndpoints(PLAT_eAll, PLAT_DEVICE_STATE_ACTIVE, &devices) < 0 || !devices)
        return TONAL_ERR_OUTPUT_INIT;
    uint32_t count = 0;
    int result = devices->GetCount(&count) < 0 ? TONAL_ERR_OUTPUT_INIT : TONAL_OK;
    for (uint32_t i = 0; i < count && result == TONAL_OK; ++i) {
        PlatMMDevice* device = nullptr;
        PlatMMEndpoint* endpoint = nullptr;
        int flow = -1;
        // The data flow belongs to the endpoint interface, so each device is queried for that
        // first. The chain stops at the first failing call, and the releases below cope with
        // whatever is still null.
        if (devices->Item(i, &device) < 0 || !device ||
            device->QueryInterface(PLAT_IID_IMMEndpoint, (void**)&endpoint) < 0 || !endpoint ||
            endpoint->GetDataFlow(&flow) < 0)
            result = TONAL_ERR_OUTPUT_INIT;
        if (result == TONAL_OK && (flow == PLAT_eRender || flow == PLAT_eAll))
            result = addDevice(&w->drivers, device, false);
        if (result == TONAL_OK && (flow == PLAT_eCapture || flow == PLAT_eAll))
            result = addDevice(&w->recordDrivers, device, false);
        releaseInterface(endpoint);
        releaseInterface(device);
    }
    devices->Release();
    return result;
}

// COM has to be initialised on the calling thread for this to work. The error code is passed on by
// enumerate, while openClient replaces it with its own.
int createEnumerator(PlatMMDeviceEnumerator** enumerator) {
    *enumerator = nullptr;
    if (CoCreateInstance(PLAT_CLSID_MMDeviceEnumerator, nullptr, PLAT_CLSCTX_ALL, PLAT_IID_IMMDeviceEnumerator,
                         (void**)enumerator) < 0 ||
        !*enumerator)
        return TONAL_ERR_DEVICE_ENUMERATOR;
    return TONAL_OK;
}

// Both driver lists, once until they are marked stale.
int enumerate(OutputState* state) {
    WasapiInstance* w = instanceOf(state);
    if (!w)
        return TONAL_ERR_MEMORY;
    Output* output = state->output;
    // Both flags must be set, since one pass fills both lists. While they are, driver indices and
    // the strings behind them stay as they were.
    if (output->m_driversEnumerated && output->m_recordDriversEnumerated)
        return TONAL_OK;
    // Each successful CoInitialize needs one CoUninitialize, so success is remembered for
    // closeOutput. A failure is not reported here: COM may already be running on this thread in
    // another mode, and createEnumerator shows whether it can be used.
    if (!w->comInitialised && CoInitialize(nullptr) >= 0)
        w->comInitialised = true;
    freeList(&w->drivers);
    freeList(&w->recordDrivers);
    PlatMMDeviceEnumerator* enumerator = nullptr;
    int result = createEnumerator(&enumerator);
    if (result != TONAL_OK)
        return result;
    // The defaults go in before the active endpoints because addDevice compares later names with
    // entry 0 to drop the second sighting of the default.
    if ((result = addDefault(enumerator, PLAT_eRender, &w->drivers)) == TONAL_OK &&
        (result = addDefault(enumerator, PLAT_eCapture, &w->recordDrivers)) == TONAL_OK)
        result = addActive(enumerator, w);
    enumerator->Release();
    if (result != TONAL_OK) {
        freeList(&w->drivers);
        freeList(&w->recordDrivers);
        return result;
    }
    output->m_driversEnumerated = output->m_recordDriversEnumerated = true;
    return TONAL_OK;
}

// The instance and one of its lists, enumerated.
int listOf(OutputState* state, bool record, WasapiInstance** instance, const DriverList** list) {
    // Success also guarantees that the instance exists, so the instanceOf calls below cannot
    // return null.
    const int result = enumerate(state);
    if (result != TONAL_OK)
        return result;
    *instance = instanceOf(state);
    *list = record ? &(*instance)->recordDrivers : &(*instance)->drivers;
    return TONAL_OK;
}

// A driver to open: 60 when the list is empty, 37 outside it.
int pickDriver(OutputState* state, bool record, int driver, WasapiInstance** instance, const DriverList** list) {
    const int result = listOf(state, record, instance, list);
    if (result != TONAL_OK)
        return result;
    if ((*list)->count <= 0)
        return TONAL_ERR_OUTPUT_INIT;
    return driver < 0 || driver >= (*list)->count ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
}

int countOf(OutputState* state, int* count, bool record) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    WasapiInstance* w = nullptr;
    const DriverList* list = nullptr;
    const int result = listOf(state, record, &w, &list);
    if (result == TONAL_OK)
        *count = list->count;
    return result;
}

int getDriverCount(OutputState* state, int* count) {
    return countOf(state, count, false);
}

int recordGetDriverCount(OutputState* state, int* count) {
    return countOf(state, count, true);
}

int infoOf(OutputState* state, int id, char* name, int nameLength, void* guid, bool record) {
    WasapiInstance* w = nullptr;
    const DriverList* lists = nullptr;
    const int result = listOf(state, record, &w, &lists);
    if (result != TONAL_OK)
        return result;
    const DriverList& list = *lists;
    if (id < 0 || id >= list.count)
        return TONAL_ERR_INVALID_PARAM;
    if (name && nameLength > 0) {
        // At most nameLength - 1 characters are copied and the last byte is the terminator, so a
        // buffer of 8 holds 7 characters of a longer name.
        strCopyN(name, list.entries[id].name, nameLength - 1);
        name[nameLength - 1] = 0;
        // A shorter name is ended at its own length too, so the result does not depend on whether
        // strCopyN writes a terminator.
        const int length = strLength(list.entries[id].name);
        if (length < nameLength - 1)
            name[length] = 0;
    }
    if (guid)
        outputWASAPIGuidOf(list.entries[id].id, (unsigned char*)guid);
    return TONAL_OK;
}

int getDriverInfo(OutputState* state, int id, char* name, int nameLength, void* guid) {
    return infoOf(state, id, name, nameLength, guid, false);
}

int recordGetDriverInfo(OutputState* state, int id, char* name, int nameLength, void* guid) {
    return infoOf(state, id, name, nameLength, guid, true);
}

// An audio client activated on a listed endpoint, and its mix format's
// channels and rate. 60 on any failure.
int openClient(const DriverEntry& entry, PlatAudioClient** client, int* channels, int* rate) {
    *client = nullptr;
    PlatMMDeviceEnumerator* enumerator = nullptr;
    if (createEnumerator(&enumerator) != TONAL_OK)
        return TONAL_ERR_OUTPUT_INIT;
    PlatMMDevice* device = nullptr;
    void* mix = nullptr;
    int result = TONAL_ERR_OUTPUT_INIT;
    // Each step needs the one before it: the stored id gives the device, the device gives the
    // client and the client gives the mix format. The result turns to success only when all of
    // them worked.
    if (enumerator->GetDevice(entry.id, &device) >= 0 && device &&
        device->Activate(PLAT_IID_IAudioClient, PLAT_CLSCTX_ALL, nullptr, (void**)client) >= 0 && *client &&
        (*client)->GetMixFormat(&mix) >= 0 && mix) {
        readMixFormat(mix, channels, rate);
        result = TONAL_OK;
    }
    // The mix format comes from the task allocator. Freeing null is allowed, so the failing paths
    // need no test.
    CoTaskMemFree(mix);
    releaseInterface(device);
    enumerator->Release();
    // On success the client's reference passes to the caller, who has to release it.
    if (result != TONAL_OK)
        releaseInterface(*client);
    return result;
}

int capsOf(OutputState* state, int id, unsigned int* caps, int* minRate, int* maxRate, int* speakerMode, bool record) {
    int result = enumerate(state);
    if (result != TONAL_OK)
        return result;
    WasapiInstance* w = instanceOf(state);
    const DriverList& list = record ? w->recordDrivers : w->drivers;
    if (id < 0 || id >= list.count)
        return TONAL_ERR_INVALID_PARAM;
    PlatAudioClient* client = nullptr;
    int channels = 0, rate = 0;
    if ((result = openClient(list.entries[id], &client, &channels, &rate)) != TONAL_OK)
        return result;
    // The client was opened only to read the mix format. That format has one rate, so the minimum
    // and the maximum reported below are the same value.
    client->Release();
    if (minRate)
        *minRate = rate;
    if (maxRate)
        *maxRate = rate;
    // The bits are added to what the caller already has in caps. The two values differ only in bit
    // 0x04, set for more than two channels.
    if (caps)
        *caps |= channels > 2 ? 0xFC : 0xF8; // 8 to 32-bit and float output, and multichannel
    // Channel counts other than 4, 6 and 8 report mode 2, mono included.
    if (speakerMode)
        *speakerMode = channels == 4 ? 3 : channels == 6 ? 5 : channels == 8 ? 6 : 2;
    return TONAL_OK;
}

int getDriverCapsEx(OutputState* state, int id, unsigned int* caps, int* minRate, int* maxRate, int* speakerMode) {
    return capsOf(state, id, caps, minRate, maxRate, speakerMode, false);
}

int recordGetDriverCaps(OutputState* state, int id, unsigned int* caps, int* minRate, int* maxRate, int*) {
    return capsOf(state, id, caps, minRate, maxRate, nullptr, true);
}

// The clock and the render client were obtained from the audio client, so they go before it. With
// bufferFrames at 0 and the pointers null, getPosition and lock return an error instead of
// touching a released stream.
void releaseRender(WasapiInstance* w) {
    releaseInterface(w->clock);
    releaseInterface(w->renderClient);
    releaseInterface(w->audioClient);
    w->bufferData = nullptr;
    w->bufferFrames = 0;
}

// The part of initEx after the audio client exists; any failure 60 unless
// given otherwise.
int initStream(WasapiInstance* w, int* rate, int channels, int mixRate, int bits, bool isFloat, int blockLength,
               int blockCount) {
    WaveFormatRecord format;
    writeFormat(&format, channels, *rate, bits, isFloat);
    // The share mode chosen by initEx decides three things here: how the format is tested, which
    // device period is used and whether that period is passed on.
    const int shareMode = w->exclusive ? PLAT_AUDCLNT_SHAREMODE_EXCLUSIVE : PLAT_AUDCLNT_SHAREMODE_SHARED;
    void* closest = nullptr;
    const PlatHResult support = w->audioClient->IsFormatSupported(shareMode, format.bytes, &closest);
    CoTaskMemFree(closest);
    // S_FALSE means that only a similar format is supported, so it is handled like a refusal. Only
    // the rate changes: asking for 44100 on an endpoint mixing at 48000 gives 48000, and the
    // caller learns it through rate. The channels already match the endpoint, and the sample
    // format is left for Initialize to accept or reject.
    if (support == PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT || support == PLAT_S_FALSE) {
        *rate = mixRate;
        setFormatRate(&format, mixRate);
    }
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (w->audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod) < 0)
        return TONAL_ERR_OUTPUT_INIT;
    const int64_t period = w->exclusive ? minimumPeriod : defaultPeriod;
    // The duration is in 100-ns units and uses the rate settled above: 4 blocks of 1024 samples at
    // 48000 give 853333, about 85 ms. The 64-bit product keeps large block sizes from overflowing.
    const int64_t duration = (int64_t)((uint64_t)(uint32_t)blockLength * (uint64_t)(uint32_t)blockCount * 10000000ull /
                                       (uint64_t)(uint32_t)*rate);
    // Shared mode requires a periodicity of 0, so the period is passed only in exclusive mode.
    const PlatHResult hr =
        w->audioClient->Initialize(shareMode, 0, duration, w->exclusive ? period : 0, format.bytes, nullptr);
    if (hr == PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT)
        return TONAL_ERR_OUTPUT_FORMAT;
    if (hr < 0)
        return TONAL_ERR_OUTPUT_INIT;
    // Both values are kept for the callbacks: getPosition converts clock ticks with the rate, and
    // lock and unlock convert bytes to frames. Two channels of 16 bits make 4 bytes.
    w->rate = *rate;
    w->streamFrameBytes = channels * bits / 8;
    // The endpoint may allocate more than was asked for, so the real size is read back; positions
    // and free room are worked out from it.
    if (w->audioClient->GetBufferSize(&w->bufferFrames) < 0 ||
        w->audioClient->GetService(PLAT_IID_IAudioRenderClient, (void**)&w->renderClient) < 0 || !w->renderClient ||
        w->audioClient->GetService(PLAT_IID_IAudioClock, (void**)&w->clock) < 0 || !w->clock)
        return TONAL_ERR_OUTPUT_INIT;
    // The whole buffer is queued once as it was handed out: what it holds is
    // the device interface's business.
    if (w->renderClient->GetBuffer(w->bufferFrames, &w->bufferData) < 0 ||
        w->renderClient->ReleaseBuffer(w->bufferFrames, 0) < 0)
        return TONAL_ERR_OUTPUT_INIT;
    // A lock that already exists is kept when the output is initialised again.
    if (!w->recordLock && criticalSectionCreate(&w->recordLock, false) != TONAL_OK)
        return TONAL_ERR_OUTPUT_INIT;
    return TONAL_OK;
}

int initEx(OutputState* state, int driver, unsigned int flags, int* rate, int, int* format, int* speakerMode,
           int blockLength, int blockCount, void*, void*, void*) {
    if (!rate || !format || *rate <= 0 || blockLength <= 0 || blockCount <= 0)
        return TONAL_ERR_INVALID_PARAM;
    WasapiInstance* w = nullptr;
    const DriverList* list = nullptr;
    int result = pickDriver(state, false, driver, &w, &list);
    if (result != TONAL_OK)
        return result;
    // This choice also holds for recording, as openCapture reads the same field.
    w->exclusive = (flags & kExclusiveFlag) != 0;
    // An earlier stream has to go first, because opening the new client overwrites its pointer and
    // would lose the reference.
    releaseRender(w);
    int mixChannels = 0, mixRate = 0;
    if ((result = openClient(w->drivers.entries[driver], &w->audioClient, &mixChannels, &mixRate)) != TONAL_OK)
        return result;
    const int bits = bitsOf(*format);
    if (!bits || mixChannels <= 0 || mixRate <= 0) {
        releaseRender(w);
        return bits ? TONAL_ERR_OUTPUT_INIT : TONAL_ERR_OUTPUT_FORMAT;
    }
    // The mode is replaced only if the caller passed a nonzero one. The table is indexed by the
    // endpoint's channel count: 6 gives mode 5, while 3 maps to -1 and leaves the caller's mode
    // alone.
    if (speakerMode && *speakerMode) {
        static const int kModeOf[9] = {-1, 1, 2, -1, 3, -1, 5, -1, 6};
        if (mixChannels <= 8 && kModeOf[mixChannels] >= 0)
            *speakerMode = kModeOf[mixChannels];
    }
    // The stream is opened with the endpoint's own channel count, and rate may come back changed.
    result = initStream(w, rate, mixChannels, mixRate, bits, *format == TONAL_SOUND_FORMAT_PCMFLOAT, blockLength,
                        blockCount);
    if (result != TONAL_OK) {
        releaseRender(w);
        return result;
    }
    // Set only once the whole stream exists; until then stop has nothing to do and returns
    // success.
    w->initialised = true;
    return TONAL_OK;
}

int getPosition(OutputState* state, unsigned int* position) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !position)
        return TONAL_ERR_INVALID_PARAM;
    if (!w->clock || !w->audioClient || !w->bufferFrames)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    uint64_t ticks = 0, frequency = 0;
    if (w->clock->GetPosition(&ticks, nullptr) < 0 || w->clock->GetFrequency(&frequency) < 0 || !frequency)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Ticks divided by frequency is time in seconds, so ticks of 25000000 at a frequency of
    // 10000000 and a rate of 48000 are 120000 samples, which is 1216 in a buffer of 4096 frames.
    // The 128-bit product keeps a long-running clock from overflowing before the division.
    const uint64_t samples = (uint64_t)((unsigned __int128)(uint32_t)w->rate * ticks / frequency);
    *position = (unsigned int)(samples % w->bufferFrames);
    uint32_t padding = 0;
    if (w->audioClient->GetCurrentPadding(&padding) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Padding is what is queued but not yet played, so 0 means that the stream has caught up with
    // the feed.
    if (!padding) {
        // The endpoint ran dry: write again from the block after the one playing.
        unsigned int length = 0;
        int blocks = 0;
        state->output->m_system->getDSPBufferSize(&length, &blocks);
        // At position 1216 with 4 blocks of 1024, block 1 is playing and lastBlock becomes 2. The
        // tick that asked for the position then writes 2, 3 and 0, one block less than the full
        // round. Leaving lastBlock equal to the playing block would write nothing.
        if (length && blocks > 0)
            w->timed.lastBlock = (int32_t)(((*position / length) % (unsigned int)blocks + 1) % (unsigned int)blocks);
    }
    return TONAL_OK;
}

int lock(OutputState* state, unsigned int, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
         unsigned int* len2) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    if (!w->audioClient || !w->renderClient || w->streamFrameBytes <= 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    uint32_t padding = 0;
    if (w->audioClient->GetCurrentPadding(&padding) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // The feed counts in bytes and the render client in frames: 4096 bytes at 4 bytes a frame are
    // 1024 frames.
    const uint32_t frames = length / (unsigned int)w->streamFrameBytes;
    // The first test keeps the unsigned subtraction from wrapping. The second is strict: with 4096
    // frames and 3072 queued, a block of 1024 does not fit. In that case the call still succeeds,
    // with a null pointer and a length of 0.
    if (padding < w->bufferFrames && frames < w->bufferFrames - padding) {
        unsigned char* data = nullptr;
        if (w->renderClient->GetBuffer(frames, &data) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        *ptr1 = data;
        *len1 = length;
    }
    return TONAL_OK;
}

int unlock(OutputState* state, void*, void*, unsigned int len1, unsigned int) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !w->renderClient || w->streamFrameBytes <= 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Completes the GetBuffer made in lock with the same number of frames. When lock found no
    // room, len1 is 0 and this releases 0 frames.
    if (w->renderClient->ReleaseBuffer(len1 / (unsigned int)w->streamFrameBytes, 0) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

int start(OutputState* state) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !w->audioClient)
        return TONAL_ERR_UNINITIALIZED;
    // The feed starts before the stream and is stopped again if the stream refuses to start, so a
    // failed start leaves no timer running.
    int result = w->timed.startFeed(state);
    if (result != TONAL_OK)
        return result;
    if (w->audioClient->Start() < 0) {
        w->timed.stopFeed();
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int stop(OutputState* state) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !w->initialised)
        return TONAL_OK;
    // The feed goes first, so no tick is still writing blocks when the client stops.
    w->timed.stopFeed();
    if (w->audioClient && w->audioClient->Stop() < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

int getHandle(OutputState* state, void** handle) {
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    // The render client is handed out without an added reference, so it is valid only until
    // releaseRender. Before initialisation the handle is null and the call still succeeds.
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    *handle = w ? (void*)w->renderClient : nullptr;
    return TONAL_OK;
}

// ---- recording ---------------------------------------------------------------------------

void releaseCapture(WasapiInstance* w) {
    releaseInterface(w->captureClient);
    releaseInterface(w->captureAudioClient);
    if (w->ring) {
        TONAL_Memory_Free(w->ring);
        w->ring = nullptr;
    }
    // With this at 0, captureTick returns early and recordLock refuses every offset.
    w->ringFrames = 0;
}

// Copies `frames` device frames into the ring at the write frame, wrapping.
void copyToRing(WasapiInstance* w, const unsigned char* data, uint32_t frames) {
    // The caller passes at most ringFrames frames, so one wrap is enough. writeFrame is only read
    // here; captureTick moves it once the packet has been given back.
    const uint32_t fb = (uint32_t)w->frameBytes;
    // For 16-bit mono from a stereo stream, fb is 2 and the source advances by 4 bytes, so the
    // frames cannot be copied as one run.
    if (w->halfFrames) {
        uint32_t at = w->writeFrame;
        for (uint32_t i = 0; i < frames; ++i) {
            memcpy(w->ring + (size_t)at * fb, data + (size_t)i * fb * 2, fb); // the first half of each frame
            at = at + 1 == w->ringFrames ? 0 : at + 1;
        }
        return;
    }
    // With a ring of 1000 frames, writeFrame 900 and 300 frames to store, 100 go to the end and
    // 200 to the start.
    const uint32_t first = frames < w->ringFrames - w->writeFrame ? frames : w->ringFrames - w->writeFrame;
    memcpy(w->ring + (size_t)w->writeFrame * fb, data, (size_t)first * fb);
    if (frames > first)
        memcpy(w->ring, data + (size_t)first * fb, (size_t)(frames - first) * fb);
}

int captureTick(OutputState* state) {
    WasapiInstance* w = (WasapiInstance*)state->pluginData;
    // Nothing is taken from the device until the output is marked as recording, nor after
    // releaseCapture has cleared the ring.
    if (!state->output->m_recording || !w->captureClient || !w->ring || !w->ringFrames)
        return TONAL_OK;
    if (!w->recordProAudioSet) {
        outputRegisterProAudio();
        w->recordProAudioSet = true;
    }
    // Several packets can be waiting after a late tick, so this goes on until the device reports
    // an empty queue.
    for (;;) {
        uint32_t next = 0;
        if (w->captureClient->GetNextPacketSize(&next) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        if (!next)
            return TONAL_OK;
        unsigned char* data = nullptr;
        uint32_t frames = 0, flags = 0;
        if (w->captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        // A packet larger than the ring keeps its newest frames.
        uint32_t skip = frames > w->ringFrames ? frames - w->ringFrames : 0;
        // The skipped frames are counted in the device's layout, which is twice the ring's frame
        // size when only half of each frame is kept.
        const uint32_t deviceFrameBytes = (uint32_t)w->frameBytes * (w->halfFrames ? 2u : 1u);
        if (data && frames > skip)
            copyToRing(w, data + (size_t)skip * deviceFrameBytes, frames - skip);
        // The whole packet is given back, including frames that were skipped.
        if (w->captureClient->ReleaseBuffer(frames) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        // The 64-bit sum cannot wrap before the modulo: 900 plus 300 in a ring of 1000 gives 200.
        // A packet without data advances the position as well, though nothing is copied for it.
        w->writeFrame = (uint32_t)(((uint64_t)w->writeFrame + (frames - skip)) % w->ringFrames);
    }
}

void captureTimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    OutputState* state = (OutputState*)user;
    WasapiInstance* w = (WasapiInstance*)state->pluginData;
    if (!w || !w->recordLock)
        return;
    // Holding the lock for the whole tick lets recordStop wait for it before releasing the stream.
    // The result of the tick is dropped, and the next one tries again.
    criticalSectionEnter(w->recordLock);
    captureTick(state);
    criticalSectionLeave(w->recordLock);
}

// Opens and initialises the capture stream for `sound` (steps 2 to 6).
int openCapture(OutputState* state, WasapiInstance* w, int driver, Sample* sound, int64_t* period) {
    int mixChannels = 0, mixRate = 0;
    if (openClient(w->recordDrivers.entries[driver], &w->captureAudioClient, &mixChannels, &mixRate) != TONAL_OK)
        return TONAL_ERR_OUTPUT_INIT;
    const int bits = bitsOf(sound->m_format);
    if (!bits)
        return TONAL_ERR_FORMAT;
    // The sound's own layout is asked for first; both values may change below if the endpoint
    // refuses it.
    int channels = sound->m_channels;
    int rate = (int)sound->m_defaultFrequency;
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (w->captureAudioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod) < 0)
        return TONAL_ERR_OUTPUT_INIT;
    *period = w->exclusive ? minimumPeriod : defaultPeriod;
    const bool isFloat = sound->m_format == TONAL_SOUND_FORMAT_PCMFLOAT;
    WaveFormatRecord format;
    writeFormat(&format, channels, rate, bits, isFloat);
    const int shareMode = w->exclusive ? PLAT_AUDCLNT_SHAREMODE_EXCLUSIVE : PLAT_AUDCLNT_SHAREMODE_SHARED;
    void* closest = nullptr;
    const PlatHResult support = w->captureAudioClient->IsFormatSupported(shareMode, format.bytes, &closest);
    CoTaskMemFree(closest);
    w->halfFrames = false;
    // The second attempt takes the endpoint's rate, and a mono sound on a stereo endpoint also
    // opens two channels. Mono at 44100 on a stereo endpoint at 48000 thus opens stereo at 48000.
    // Other channel counts stay as they are and are left for Initialize to judge.
    if (support == PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT || support == PLAT_S_FALSE) {
        if (channels == 1 && mixChannels == 2) {
            channels = 2;
            w->halfFrames = true;
        }
        if (mixRate != rate)
            rate = mixRate;
        writeFormat(&format, channels, rate, bits, isFloat);
    }
    const PlatHResult hr = w->captureAudioClient->Initialize(shareMode, 0, kCaptureBuffer, w->exclusive ? *period : 0,
                                                             format.bytes, nullptr);
    if (hr == PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT)
        return TONAL_ERR_FORMAT;
    if (hr < 0)
        return TONAL_ERR_OUTPUT_INIT;
    Output* output = state->output;
    // This is the rate really captured, which can differ from the sound's default frequency.
    output->m_recordRate = rate;
    output->m_recordFormat = sound->m_format;
    // Uses the sound's channels and not the local count, which may have become 2: the ring holds
    // frames in the sound's layout.
    w->frameBytes = bits / 8 * sound->m_channels;
    uint32_t frames = 0;
    if (w->captureAudioClient->GetBufferSize(&frames) < 0 || !frames)
        return TONAL_ERR_OUTPUT_INIT;
    // The ring holds as many frames as the endpoint's own buffer.
    w->ringFrames = frames;
    output->m_recordBufferLength = frames * (uint32_t)w->frameBytes; // the base counts the ring in bytes
    if (w->captureAudioClient->GetService(PLAT_IID_IAudioCaptureClient, (void**)&w->captureClient) < 0 ||
        !w->captureClient)
        return TONAL_ERR_OUTPUT_INIT;
    // Zeroed, so parts not yet recorded read as zero bytes.
    w->ring = (unsigned char*)TONAL_Memory_Calloc(output->m_recordBufferLength);
    if (!w->ring)
        return TONAL_ERR_MEMORY;
    w->writeFrame = 0;
    return TONAL_OK;
}

int recordStart(OutputState* state, int driver, void* soundPointer, bool) {
    Sample* sound = (Sample*)soundPointer;
    if (!sound || !sound->m_length)
        return TONAL_ERR_INVALID_PARAM;
    WasapiInstance* w = nullptr;
    const DriverList* list = nullptr;
    int result = pickDriver(state, true, driver, &w, &list);
    if (result != TONAL_OK)
        return result;
    // One recording at a time: an open capture client blocks another start until recordStop or
    // closeOutput releases it.
    if (w->captureAudioClient)
        return TONAL_ERR_OUTPUT_ALLOCATED;
    // Made here if no playback stream was initialised first; the capture callback does nothing
    // without it.
    if (!w->recordLock && criticalSectionCreate(&w->recordLock, false) != TONAL_OK)
        return TONAL_ERR_MEMORY;
    int64_t period = 0;
    // openCapture returns from the middle on failure, so whatever it had already obtained is
    // released here.
    if ((result = openCapture(state, w, driver, sound, &period)) != TONAL_OK) {
        releaseCapture(w);
        return result;
    }
    // Converts 100-ns units to milliseconds: 100000 becomes 10.
    w->recordPeriod = (float)period * 0.0001f;
    // A new timer may call back on another thread, which then has to ask for its scheduling again.
    w->recordProAudioSet = false;
    // A period below 1 ms would become 0 in the cast, so 1 is the least the timer is given.
    const uint32_t periodMs = w->recordPeriod >= 1.0f ? (uint32_t)w->recordPeriod : 1;
    w->recordTimer = timeSetEvent(periodMs, 0, captureTimerCallback, (uintptr_t)state, PLAT_TIME_PERIODIC);
    // Both the timer and the stream are needed; if either fails, the timer is killed and the
    // capture objects are released, so a later start finds nothing allocated.
    if (!w->recordTimer || w->captureAudioClient->Start() < 0) {
        if (w->recordTimer)
            timeKillEvent(w->recordTimer);
        w->recordTimer = 0;
        releaseCapture(w);
        return TONAL_ERR_OUTPUT_INIT;
    }
    return TONAL_OK;
}

int recordStop(OutputState* state) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !w->captureAudioClient)
        return TONAL_OK;
    if (w->recordTimer)
        timeKillEvent(w->recordTimer);
    w->recordTimer = 0;
    // Killing the timer does not end a callback that is already running, so taking the lock waits
    // for it. A callback that was waiting for the lock gets it afterwards, finds the capture
    // client gone and returns.
    criticalSectionEnter(w->recordLock);
    w->captureAudioClient->Stop();
    releaseCapture(w);
    criticalSectionLeave(w->recordLock);
    return TONAL_OK;
}

int recordGetPosition(OutputState* state, unsigned int* frame) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !frame)
        return TONAL_ERR_INVALID_PARAM;
    *frame = w->writeFrame;
    // The position is in frames, while recordLock takes its offset and length in bytes.
    return TONAL_OK;
}

int recordLock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
               unsigned int* len1, unsigned int* len2) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    const unsigned int size = w->ringFrames * (unsigned int)w->frameBytes;
    // Limiting the length to the ring keeps the second span from running into the first.
    if (length > size)
        length = size;
    // Covers the time before and after a recording too: the size is then 0, so every offset is
    // refused and both spans are cleared.
    if (offset >= size || !w->ring) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return TONAL_ERR_INVALID_PARAM;
    }
    *ptr1 = w->ring + offset;
    // With a ring of 2000 bytes, offset 1500 and length 1000, the first span is the last 500 bytes
    // and the second the first 500. The 64-bit sum keeps a large offset from wrapping past the
    // test.
    if ((uint64_t)offset + length > size) {
        *len1 = size - offset;
        *ptr2 = w->ring;
        *len2 = length - *len1;
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
    return TONAL_OK;
}

int closeOutput(OutputState* state) {
    WasapiInstance* w = (WasapiInstance*)(state ? state->pluginData : nullptr);
    if (!w)
        return TONAL_OK;
    // Whatever still runs stops before its objects go.
    w->timed.stopFeed();
    if (w->recordTimer)
        timeKillEvent(w->recordTimer);
    w->recordTimer = 0;
    releaseRender(w);
    releaseCapture(w);
    freeList(&w->drivers);
    freeList(&w->recordDrivers);
    // Comes after the interfaces are released, since they must not be used once COM is shut down,
    // and only if this output initialised it.
    if (w->comInitialised)
        CoUninitialize();
    if (w->recordLock)
        criticalSectionFree(w->recordLock);
    // The lists go with the instance. Without this, the next enumeration would trust the flags and
    // find the empty lists of a new instance.
    state->output->markDriversStale();
    TONAL_Memory_Free(w);
    // Later callbacks then see no instance, a second close returns at once, and the next
    // enumeration starts with a fresh one.
    state->pluginData = nullptr;
    return TONAL_OK;
}

OutputDescription makeDescription() {
    OutputDescription d;
    // Callbacks not set below stay null, which is how a caller sees that the output does not offer
    // them; the feed tests for this before it calls position, lock and unlock.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL WASAPI Output";
    d.version = 0x00010100;
    d.polled = 0;
    d.getDriverCount = getDriverCount;
    d.getDriverInfo = getDriverInfo;
    d.getDriverCapsEx = getDriverCapsEx;
    d.initEx = initEx;
    d.close = closeOutput;
    d.getHandle = getHandle;
    d.getPosition = getPosition;
    d.lock = lock;
    d.unlock = unlock;
    d.start = start;
    d.stop = stop;
    d.recordGetDriverCount = recordGetDriverCount;
    d.recordGetDriverInfo = recordGetDriverInfo;
    d.recordGetDriverCaps = recordGetDriverCaps;
    d.recordStart = recordStart;
    d.recordStop = recordStop;
    d.recordGetPosition = recordGetPosition;
    d.recordLock = recordLock;
    d.outputType = TONAL_OUTPUTTYPE_WASAPI;
    return d;
}

// Returns -1 for anything that is not a hexadecimal digit, which makes outputWASAPIGuidOf give up.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

void outputWASAPIGuidOf(const char16_t* id, unsigned char guid[16]) {
    // Cleared first, so an id that is null, too short or malformed leaves 16 zero bytes. The
    // caller's buffer is written again only after the whole text has been checked.
    memset(guid, 0, 16);
    if (!id)
        return;
    // Characters 18 to 53: 8-4-4-4-12 hexadecimal digits. The text comes from
    // the device interface: check its length before reading there.
    int length = 0;
    // Stops at the terminator or at 54, the end of the last digit read below (18 + 36), so a long
    // id is not scanned further.
    while (length < 54 && id[length])
        ++length;
    if (length < 54)
        return;
    const char16_t* g = id + 18;
    unsigned char digits[32];
    int n = 0;
    for (int i = 0; i < 36; ++i) {
        // The four separators store no digit, so 36 characters give exactly the 32 digits that
        // fill the array.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (g[i] != u'-')
                return;
            continue;
        }
        const int v = hexValue(g[i]);
        if (v < 0)
            return;
        digits[n++] = (unsigned char)v;
    }
    // Joins digits 2k and 2k + 1 into one byte, the first as the high half: A and 3 give 0xA3.
    auto byteAt = [&](int k) { return (unsigned char)(digits[2 * k] << 4 | digits[2 * k + 1]); };
    // data1 (32 bits), data2 and data3 (16 bits) little-endian, data4 as written.
    unsigned char out[16];
    // Reverses the first four bytes: the text 01234567 is stored as 67 45 23 01. The two 16-bit
    // fields are swapped in the same way below.
    for (int k = 0; k < 4; ++k)
        out[k] = byteAt(3 - k);
    out[4] = byteAt(5);
    out[5] = byteAt(4);
    out[6] = byteAt(7);
    out[7] = byteAt(6);
    for (int k = 8; k < 16; ++k)
        out[k] = byteAt(k);
    memcpy(guid, out, 16);
}

const OutputDescription* outputWASAPIDescription() {
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the pointer.
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
