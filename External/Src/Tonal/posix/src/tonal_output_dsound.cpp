// tonal_output_dsound: the DirectSound output (see tonal_output_dsound.h).
//
// Every operation that needs DirectSound loads the library first. The
// default device (the enumeration's null GUID) is never listed: driver 0 is
// the first real device. Any failure of initEx after its first step closes
// the output again, so a refused initialisation leaves no device, buffer or
// library behind.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/Com/PlatCom.h"
#include "Platform/DSound/PlatDSound.h"

#include <atomic>
#include <string.h>

namespace Tonal {

// Fills only what the caller asked for: a null name or a length of 0 skips the name, and a null
// guid skips the GUID. The arrays belong to the caller's list, so the playing driver list and any
// other DSoundDriverList can go through the same lookup.
int outputDSoundDriverInfo(const DSoundDriverList& list, int id, char* name, int nameLength, void* guid) {
    if (id < 0 || id >= *list.count)
        return TONAL_ERR_INVALID_PARAM;
    if (name && nameLength > 0) {
        const char* from = list.names[id];
        for (int i = 0; i < nameLength - 1; ++i) {
            name[i] = from[i];
            if (!from[i])
                break;
        }
    }
    if (guid)
        memcpy(guid, list.guids[id], 16);
    return TONAL_OK;
}

namespace {

typedef PlatHResult (*CreateDeviceFn)(const PlatGuid* device, PlatDirectSound8** out, void* outer);
typedef PlatHResult (*EnumerateFn)(PlatDSEnumCallback callback, void* context);

// Any one of these initialisation flags makes outputDSoundLoadLibrary load "dsound3d.dll" as well.
// That load is optional: its result is ignored.
constexpr uint32_t kDsound3DFlags = 0x200 | 0x400 | 0x800;
constexpr uint32_t kRightHanded = 0x2;
constexpr unsigned int kMixSampleMode = 0x2002A; // 2-D, looping, hardware, fixed location
// A 3-D voice whose mode has either of these bits gets its own 3-D update whenever the listener
// changes (see update).
constexpr unsigned int kEngineRolloff = 0x200000 | 0x4000000;

// Null means that update calls the channel's own set3DAttributes.
std::atomic<DSoundChannel3DUpdate> s_channelUpdate{nullptr};

// Distance from the start of the output object to its OutputDSound record: the size of
// OutputPolled rounded up to the record's alignment. With a size of 100 and an alignment of 8 it
// would be 107 / 8 = 13, times 8 = 104. outputDSoundOf and the description's objectSize must both
// use this value, or the record would lie outside the allocated object.
intptr_t recordOffset() {
    return ((intptr_t)sizeof(OutputPolled) + (intptr_t)alignof(OutputDSound) - 1) / (intptr_t)alignof(OutputDSound) *
           (intptr_t)alignof(OutputDSound);
}

OutputDSound* of(OutputState* state) {
    return state ? outputDSoundOf(state->output) : nullptr;
}

// Walks every slot rather than the first *count, and clears each pointer it frees, so it can run
// on a zeroed record and run twice.
void freeDriverNames(char** names, int32_t* count) {
    for (int i = 0; i < TONAL_DSOUND_MAX_DRIVERS; ++i)
        if (names[i]) {
            TONAL_Memory_Free(names[i]);
            names[i] = nullptr;
        }
    *count = 0;
}

// A result of 0 or above, which includes "already initialised on this thread", has to be balanced
// by one CoUninitialize; a negative result must not be. The flag records which case applied, and
// closeOutput acts on it.
void initCom(OutputDSound* ds) {
    if (!ds->comInitialised && CoInitialize(nullptr) >= 0)
        ds->comInitialised = true;
}

} // namespace

// Idempotent until closeOutput clears libraryLoaded. A creation entry point is required, while the
// enumeration and capture entry points are optional and stay null when the library lacks them, so
// callers test them before use.
int outputDSoundLoadLibrary(OutputDSound* ds) {
    if (ds->libraryLoaded) {
        // A driver query loaded it without the 3-D library an initialisation asks for.
        if ((ds->initFlags & kDsound3DFlags) && !ds->dsound3dModule)
            libraryLoad("dsound3d.dll", &ds->dsound3dModule);
        return TONAL_OK;
    }
    if (!ds->dsoundModule && libraryLoad("dsound.dll", &ds->dsoundModule) != TONAL_OK)
        return TONAL_ERR_OUTPUT_INIT;
    if ((ds->initFlags & kDsound3DFlags) && !ds->dsound3dModule)
        libraryLoad("dsound3d.dll", &ds->dsound3dModule);
    // Starts at the oldest interface and is raised by what is found: 8 with DirectSoundCreate8,
    // then 9 if the Direct3D 9 library also exists. initSteps picks the buffer description's size
    // by this number, and the caps query adds flags at 9.
    ds->version = 3;
    if (librarySymbol(ds->dsoundModule, "DirectSoundCreate8", &ds->createDevice) == TONAL_OK)
        ds->version = 8;
    else if (librarySymbol(ds->dsoundModule, "DirectSoundCreate", &ds->createDevice) != TONAL_OK) {
        // Without a way to create a device the library is of no use, so it is freed and the
        // pointers cleared; libraryLoaded is still false, and the next call starts over.
        libraryFree(ds->dsoundModule);
        ds->dsoundModule = nullptr;
        ds->createDevice = nullptr;
        return TONAL_ERR_OUTPUT_INIT;
    }
    if (librarySymbol(ds->dsoundModule, "DirectSoundEnumerateA", &ds->enumerate) != TONAL_OK)
        ds->enumerate = nullptr;
    char folder[1024];
    // The 16 bytes held back leave room for the appended "\d3d9.dll", which takes 10 with its
    // terminator. The file is only opened to see whether it exists and is closed at once.
    if (ds->version == 8 && osSystemFolder(folder, (int)sizeof(folder) - 16) == TONAL_OK) {
        strCopy(folder + strLength(folder), "\\d3d9.dll");
        uint32_t size = 0;
        intptr_t file = 0;
        if (fileOpen(folder, false, &size, &file) == TONAL_OK) {
            fileClose(file);
            ds->version = 9;
        }
    }
    if (librarySymbol(ds->dsoundModule, "DirectSoundCaptureCreate8", &ds->createCapture) != TONAL_OK &&
        librarySymbol(ds->dsoundModule, "DirectSoundCaptureCreate", &ds->createCapture) != TONAL_OK)
        ds->createCapture = nullptr;
    if (librarySymbol(ds->dsoundModule, "DirectSoundCaptureEnumerateA", &ds->captureEnumerate) != TONAL_OK)
        ds->captureEnumerate = nullptr;
    ds->libraryLoaded = true;
    return TONAL_OK;
}

// Returns true on every path because false would end DirectSound's enumeration: a device that is
// skipped, or whose name cannot be allocated, must not hide the ones after it. The count goes up
// last, once both name and GUID of the slot are filled, so entries below the count are complete.
bool outputDSoundAddDriver(const PlatGuid* guid, const char* description, const char*, void* context) {
    DSoundDriverList* list = (DSoundDriverList*)context;
    const int32_t n = *list->count;
    if (n >= TONAL_DSOUND_MAX_DRIVERS || !guid || !description)
        return true;
    const int length = strLength(description);
    char* name = (char*)TONAL_Memory_Alloc((unsigned int)length + 1);
    if (!name)
        return true;
    memcpy(name, description, (size_t)length + 1);
    list->names[n] = name;
    memcpy(list->guids[n], guid, 16);
    *list->count = n + 1;
    return true;
}

namespace {

// Builds the driver list once and keeps it until closeOutput clears m_driversEnumerated. A library
// without the enumeration entry point gives an empty list and still succeeds; callers that need a
// device check driverCount themselves.
int enumerateDrivers(OutputDSound* ds) {
    Output* output = ds->output;
    if (output->m_driversEnumerated)
        return TONAL_OK;
    int result = outputDSoundLoadLibrary(ds);
    if (result != TONAL_OK)
        return result;
    freeDriverNames(ds->driverNames, &ds->driverCount);
    DSoundDriverList list = {ds->driverNames, ds->driverGuids, &ds->driverCount};
    // The callback writes through the list's pointers straight into the record, so driverCount is
    // up to date when the call returns.
    if (ds->enumerate)
        ((EnumerateFn)ds->enumerate)(outputDSoundAddDriver, &list);
    output->m_driversEnumerated = true;
    return TONAL_OK;
}

// Needs the library loaded and the drivers enumerated, since it reads both the entry point and
// driverCount. A negative driver passes a null GUID, which selects the system's default device
// even though the list leaves that device out. On failure *device is null, so closeOutput has
// nothing to release.
int createDevice(OutputDSound* ds, int driver, PlatDirectSound8** device) {
    *device = nullptr;
    if (!ds->createDevice || driver >= ds->driverCount)
        return TONAL_ERR_OUTPUT_INIT;
    const PlatGuid* guid = driver < 0 ? nullptr : (const PlatGuid*)ds->driverGuids[driver];
    if (((CreateDeviceFn)ds->createDevice)(guid, device, nullptr) < 0 || !*device) {
        *device = nullptr;
        return TONAL_ERR_OUTPUT_INIT;
    }
    return TONAL_OK;
}

// Free hardware 3-D buffers, counted only for a driver that is not emulated
// and reports a sane maximum.
int hardware3DOf(const PlatDSCaps& caps) {
    // With a maximum of 64 and 30 free streaming buffers the answer is 30; with a maximum of 0 or
    // 500 it is 0, whatever the free count says. Callers take 0 as "3-D voices are emulated".
    if (caps.maxHw3DAll >= 1 && caps.maxHw3DAll <= 200 && !(caps.flags & PLAT_DSCAPS_EMULDRIVER))
        return (int)caps.freeHw3DStreaming;
    return 0;
}

int closeOutput(OutputState* state);

int getDriverCount(OutputState* state, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    OutputDSound* ds = of(state);
    if (!ds)
        return TONAL_ERR_INVALID_PARAM;
    int result = enumerateDrivers(ds);
    *count = result == TONAL_OK ? ds->driverCount : 0;
    return result;
}

int getDriverInfo(OutputState* state, int id, char* name, int nameLength, void* guid) {
    OutputDSound* ds = of(state);
    if (!ds)
        return TONAL_ERR_INVALID_PARAM;
    int result = enumerateDrivers(ds);
    if (result != TONAL_OK)
        return result;
    DSoundDriverList list = {ds->driverNames, ds->driverGuids, &ds->driverCount};
    return outputDSoundDriverInfo(list, id, name, nameLength, guid);
}

// Only the low word holds the speaker configuration; DirectSound keeps the speaker angle in the
// high word. 0x00140004 is masked to 4 and gives 2. A configuration not listed leaves the caller's
// mode unchanged.
int speakerModeOf(uint32_t config, int mode) {
    switch (config & 0xFFFF) {
        case 2:
            return 1;
        case 3:
            return 3;
        case 5:
            return 4;
        case 6:
            return 5;
        case 7:
        case 8:
            return 6;
        case 1:
        case 4:
            return 2;
        default:
            return mode;
    }
}

// Opens the device just long enough to ask it, then closes the output on success and failure
// alike. The close also drops the driver list and the library, so the next query loads and
// enumerates again. Bits are added to *caps, and *speakerMode is replaced only by a known
// configuration, so both must hold a value on entry.
int getDriverCapsFull(OutputState* state, int id, unsigned int* caps, int* minFrequency, int* maxFrequency,
                      int* speakerMode, int* hardware2D, int* hardware3D, int* hardwareTotal) {
    OutputDSound* ds = of(state);
    if (!ds || !caps || !minFrequency || !maxFrequency || !speakerMode || !hardware2D || !hardware3D || !hardwareTotal)
        return TONAL_ERR_INVALID_PARAM;
    int result = enumerateDrivers(ds);
    if (result == TONAL_OK && !ds->driverCount)
        result = TONAL_ERR_OUTPUT_INIT;
    if (result != TONAL_OK) {
        closeOutput(state);
        return result;
    }
    initCom(ds);
    PlatDSCaps dc;
    memset(&dc, 0, sizeof(dc));
    dc.size = sizeof(dc);
    // If the device was created but GetCaps fails, the device is already in the record, and
    // closeOutput releases it.
    if (createDevice(ds, id, &ds->device) != TONAL_OK || ds->device->GetCaps(&dc) < 0) {
        closeOutput(state);
        return TONAL_ERR_OUTPUT_INIT;
    }
    *minFrequency = (int)dc.minSecondaryRate;
    *maxFrequency = (int)dc.maxSecondaryRate;
    *hardware2D = dc.freeHwMixingStreaming ? (int)dc.freeHwMixingStreaming : 32;
    *hardware3D = hardware3DOf(dc);
    if (dc.flags & PLAT_DSCAPS_EMULDRIVER)
        *caps |= 0x2;
    // Emulated 3-D voices are not bound to the device's rates, so the wide range replaces what
    // GetCaps reported. A device with no free hardware voices at all ends up reporting 32 2-D, 0
    // 3-D and 32 in total.
    if (*hardware3D > 0) {
        *caps |= 0x1;
    } else {
        *minFrequency = 100;
        *maxFrequency = 200000;
    }
    *hardwareTotal = *hardware2D + *hardware3D;
    if (ds->version == 9)
        *caps |= 0xFC;
    if (*hardware3D > 0) {
        // This query does not run initSteps, which otherwise sets the flag, so it is set here
        // before the probe. The probe's sample lasts until the closeOutput below.
        ds->software3D = false;
        *caps |= outputDSoundEaxProbe(ds);
    }
    uint32_t config = 0;
    if (ds->device->GetSpeakerConfig(&config) >= 0)
        *speakerMode = speakerModeOf(config, *speakerMode);
    closeOutput(state);
    return TONAL_OK;
}

// Takes down what initEx, start and the queries built, in reverse order of dependence: recording
// and mixing first, then EAX, voices and listener, then the device, and the libraries last because
// their code serves all of those objects. Each step tests or clears its own state, so a
// half-finished initialisation and a second call are both handled.
int closeOutput(OutputState* state) {
    OutputDSound* ds = of(state);
    if (!ds)
        return TONAL_OK;
    Output* output = ds->output;
    outputDSoundRecordStop(state);
    // The buffer and the polled base stop while mixSample is still set, because lock, unlock and
    // getPosition reach the buffer through it.
    if (ds->mixSample) {
        if (ds->mixSample->m_buffer)
            ds->mixSample->m_buffer->Stop();
        ((OutputPolled*)output)->stop();
        SampleDSound* mix = ds->mixSample;
        ds->mixSample = nullptr;
        // A sample without a system refuses to be released (77), so it borrows the output's.
        if (!mix->m_system)
            mix->m_system = output->m_system;
        mix->release(true);
    }
    outputDSoundEaxRelease(ds);
    freeVoicePool(&output->m_channelPool, &ds->channels2D, ds->channelCount2D);
    freeVoicePool(&output->m_channelPool3D, &ds->channels3D, ds->channelCount3D);
    ds->channelCount2D = ds->channelCount3D = 0;
    if (ds->listener) {
        ds->listener->Release();
        ds->listener = nullptr;
    }
    if (ds->device) {
        ds->device->Release();
        ds->device = nullptr;
    }
    if (ds->dsound3dModule) {
        libraryFree(ds->dsound3dModule);
        ds->dsound3dModule = nullptr;
    }
    if (ds->dsoundModule) {
        libraryFree(ds->dsoundModule);
        ds->dsoundModule = nullptr;
    }
    // Cleared together with the entry points, which would otherwise point into a freed library;
    // the next outputDSoundLoadLibrary then looks them up again.
    ds->libraryLoaded = false;
    ds->createDevice = ds->enumerate = ds->createCapture = ds->captureEnumerate = nullptr;
    freeDriverNames(ds->driverNames, &ds->driverCount);
    freeDriverNames(ds->recordDriverNames, &ds->recordDriverCount);
    output->m_driversEnumerated = output->m_recordDriversEnumerated = false;
    // Balanced here, so the thread's COM count is what it was before the output.
    if (ds->comInitialised) {
        CoUninitialize();
        ds->comInitialised = false;
    }
    return TONAL_OK;
}

// Returns at the first failure without cleaning up. Everything it makes is stored in the record as
// soon as it exists, and initEx runs closeOutput on any error.
int initSteps(OutputState* state, OutputDSound* ds, int driver, int* rate, int blockLength, int blockCount,
              void* window) {
    Output* output = ds->output;
    SystemI* system = output->m_system;
    // 2. The device.
    if (createDevice(ds, driver, &ds->device) != TONAL_OK)
        return TONAL_ERR_OUTPUT_INIT;
    // 3. The cooperative level.
    ds->desktopWindow = !window;
    // The priority level is what allows SetFormat on the primary buffer further down; at the
    // normal level DirectSound refuses it.
    if (ds->device->SetCooperativeLevel(window ? (uintptr_t)window : PLAT_DESKTOP_WINDOW, PLAT_DSSCL_PRIORITY) < 0)
        return TONAL_ERR_OUTPUT_ALLOCATED;
    ds->speakerMode = system ? system->m_speakerMode : 2;
    // 4. What the device offers.
    PlatDSCaps dc;
    memset(&dc, 0, sizeof(dc));
    dc.size = sizeof(dc);
    if (ds->device->GetCaps(&dc) < 0)
        return TONAL_ERR_OUTPUT_INIT;
    ds->minFrequency = (float)dc.minSecondaryRate;
    ds->maxFrequency = (float)dc.maxSecondaryRate;
    int hardware2D = (int)dc.freeHwMixingStreaming;
    // No free hardware mixing buffers means DirectSound mixes in software; 32 emulated voices are
    // offered instead. The 3-D voices follow the same rule below, with the wider frequency range.
    ds->software2D = hardware2D == 0;
    if (!hardware2D)
        hardware2D = 32;
    int hardware3D = hardware3DOf(dc);
    ds->software3D = hardware3D == 0;
    if (!hardware3D) {
        ds->minFrequency = 100.0f;
        ds->maxFrequency = 200000.0f;
        hardware3D = 32;
    }
    // 5. The system's limits.
    if (system) {
        // Fewer voices than the range's lower bound count as none rather than being raised to it.
        // With a range of 16 to 64, 10 voices give 0, 30 stay 30 and 100 become 64.
        auto clamp = [](int count, const int range[2]) {
            return count < range[0] ? 0 : count > range[1] ? range[1] : count;
        };
        hardware2D = clamp(hardware2D, system->m_hardware2DRange);
        hardware3D = clamp(hardware3D, system->m_hardware3DRange);
    }
    // 6. At least 500 ms of buffer.
    ds->blockLength = blockLength;
    ds->blockCount = blockCount;
    // Adds whole blocks until the buffer lasts 500 ms. With 1024 samples a block, 4 blocks and
    // 48000 Hz, 23 blocks last 490 ms and 24 last 512, so the count becomes 24 and m_extraBlocks
    // 20. The 64-bit product keeps the multiplication by 1000 from overflowing. The loop ends only
    // for a positive block length, which initEx checks.
    while ((int64_t)blockLength * ds->blockCount * 1000 / *rate < 500)
        ++ds->blockCount;
    output->m_extraBlocks = ds->blockCount - blockCount;
    // 7. The primary buffer: its format and the listener.
    PlatDSBufferDesc desc;
    memset(&desc, 0, sizeof(desc));
    // Interfaces before version 8 know only the shorter description and judge it by its size
    // field.
    desc.size = ds->version < 8 ? (uint32_t)sizeof(PlatDSBufferDesc1) : (uint32_t)sizeof(PlatDSBufferDesc);
    desc.flags = PLAT_DSBCAPS_PRIMARYBUFFER | PLAT_DSBCAPS_CTRL3D;
    PlatDirectSoundBuffer* primary = nullptr;
    if (ds->device->CreateSoundBuffer(&desc, &primary, nullptr) < 0 || !primary)
        return TONAL_ERR_OUTPUT_CREATE_BUFFER;
    WaveFormatRecord format;
    outputWriteWaveFormat(&format, 2, 44100, 16, false, false);
    if (primary->SetFormat(format.bytes) < 0) {
        primary->Release();
        return TONAL_ERR_OUTPUT_FORMAT;
    }
    void* listener = nullptr;
    // The listener interface exists only on a primary buffer made with 3-D control. Lacking it is
    // not an error: the output goes on with no 3-D voices, and update then does nothing.
    if (primary->QueryInterface(PLAT_IID_IDirectSound3DListener, &listener) < 0 || !listener) {
        listener = nullptr;
        hardware3D = 0;
    }
    ds->listener = (PlatDirectSound3DListener*)listener;
    // The listener holds its own reference, so the primary buffer can be let go here.
    primary->Release();
    // 8. EAX on the hardware 3-D voices.
    if (hardware3D > 0 && !ds->software3D)
        outputDSoundEaxProbe(ds);
    // 9. The hardware voices.
    int result;
    if (hardware2D > 0) {
        if ((result = makeVoicePool(system, output, hardware2D, nullptr, &output->m_channelPool, &ds->channels2D)) !=
            TONAL_OK)
            return result;
        // Set only once the pool is complete; closeOutput passes this count to freeVoicePool.
        ds->channelCount2D = hardware2D;
    }
    if (hardware3D > 0) {
        // The probe above leaves eaxLevel at 0 when it finds nothing or did not run. The voice
        // class is chosen once here for the whole pool, as reverb sends need the EAX variant.
        if (ds->eaxLevel) {
            ChannelDSoundEAX* voices = nullptr;
            result = makeVoicePool(system, output, hardware3D, nullptr, &output->m_channelPool3D, &voices);
            ds->channels3D = voices;
        } else {
            result = makeVoicePool(system, output, hardware3D, nullptr, &output->m_channelPool3D, &ds->channels3D);
        }
        if (result != TONAL_OK)
            return result;
        ds->channelCount3D = hardware3D;
    }
    // 10.
    ds->sampleBytes = ds->sampleBytesPeak = 0;
    // A negative value differs from any ordinary scale, so the first update sends the listener's
    // settings even if the listener has not moved.
    ds->lastDoppler = ds->lastDistanceFactor = ds->lastRolloff = -1.0f;
    (void)state;
    return TONAL_OK;
}

// Resets the EAX and commit state, loads the library, enumerates the drivers and then leaves the
// device work to initSteps. The positive rate and block sizes are preconditions there: the rate is
// a divisor, and a block length of 0 would never reach 500 ms.
int initEx(OutputState* state, int driver, unsigned int flags, int* rate, int, int*, int*, int blockLength,
           int blockCount, void*, void*, void* window) {
    OutputDSound* ds = of(state);
    if (!ds || !rate || *rate <= 0 || blockLength <= 0 || blockCount <= 0)
        return TONAL_ERR_INVALID_PARAM;
    // 1.
    ds->listenerCommitPending = false;
    ds->eaxSupport = 0;
    ds->eaxProperties = nullptr;
    ds->eaxProbeSample = nullptr;
    ds->eaxLevel = 0;
    // Stored before the library is loaded, because outputDSoundLoadLibrary reads the flags to
    // decide on "dsound3d.dll".
    ds->initFlags = flags;
    int result = outputDSoundLoadLibrary(ds);
    if (result == TONAL_OK)
        result = enumerateDrivers(ds);
    if (result == TONAL_OK && !ds->driverCount)
        result = TONAL_ERR_OUTPUT_INIT;
    // Only the library and the driver list can exist at this point. They stay for the next query
    // or attempt, and closeOutput frees them.
    if (result != TONAL_OK)
        return result;
    initCom(ds);
    result = initSteps(state, ds, driver, rate, blockLength, blockCount, window);
    if (result != TONAL_OK)
        closeOutput(state);
    return result;
}

// Before initialisation or after close this succeeds with a null handle.
int getHandle(OutputState* state, void** handle) {
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    OutputDSound* ds = of(state);
    *handle = ds ? (void*)ds->device : nullptr;
    return TONAL_OK;
}

// Makes the looping mix buffer in the engine's software format, starts the polled base and then
// starts playback. A failure after mixSample is set leaves the sample in the record, where stop or
// closeOutput releases it.
int start(OutputState* state) {
    OutputDSound* ds = of(state);
    if (!ds || !ds->device)
        return TONAL_ERR_UNINITIALIZED;
    Output* output = ds->output;
    SystemI* system = output->m_system;
    int rate = 0, format = 0, channels = 0;
    if (!system || system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, nullptr) != TONAL_OK)
        return TONAL_ERR_UNINITIALIZED;
    WaveFormat wf;
    memset(&wf, 0, sizeof(wf));
    wf.format = format;
    wf.channels = channels;
    wf.frequency = rate;
    // The whole ring, extra blocks included: 24 blocks of 1024 make 24576 samples.
    wf.lengthPcm = (uint32_t)ds->blockLength * (uint32_t)ds->blockCount;
    void* made = nullptr;
    int result = outputDSoundCreateSample(state, kMixSampleMode, &wf, &made);
    if (result != TONAL_OK)
        return result;
    SampleDSound* mix = (SampleDSound*)made;
    mix->m_defaultFrequency = (float)rate;
    mix->m_format = format;
    mix->m_channels = channels;
    mix->m_system = system;
    // Recorded before the base starts, since lock, unlock and getPosition fail while it is null.
    ds->mixSample = mix;
    if ((result = ((OutputPolled*)output)->start()) != TONAL_OK)
        return result;
    PlatDirectSoundBuffer* b = mix->m_buffer;
    // In DirectSound a volume of 0 is no attenuation, not silence, and a pan of 0 is the centre.
    if (b->SetVolume(0) < 0 || b->SetFrequency((uint32_t)rate) < 0 || b->SetPan(0) < 0 ||
        b->Play(0, 0, PLAT_DSBPLAY_LOOPING) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

// Undoes start only: the device, the voices and the library stay, so start can run again without
// another initEx.
int stop(OutputState* state) {
    OutputDSound* ds = of(state);
    if (!ds || !ds->mixSample)
        return TONAL_ERR_UNINITIALIZED;
    if (ds->mixSample->m_buffer)
        ds->mixSample->m_buffer->Stop();
    ((OutputPolled*)ds->output)->stop();
    SampleDSound* mix = ds->mixSample;
    ds->mixSample = nullptr;
    mix->release(true);
    return TONAL_OK;
}

int getPosition(OutputState* state, unsigned int* position) {
    OutputDSound* ds = of(state);
    if (!ds || !ds->mixSample || !ds->mixSample->m_buffer || !position)
        return TONAL_ERR_INVALID_PARAM;
    uint32_t play = 0, write = 0;
    if (ds->mixSample->m_buffer->GetCurrentPosition(&play, &write) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // With extra blocks the position followed is the write cursor, otherwise the play cursor. The
    // byte offset is then converted to samples in the mix's own format.
    const uint32_t bytes = ds->output->m_extraBlocks ? write : play;
    return SystemI::bytesToSamples(bytes, ds->mixSample->m_channels, ds->mixSample->m_format, position);
}

int lock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
         unsigned int* len2) {
    OutputDSound* ds = of(state);
    if (!ds || !ds->mixSample)
        return TONAL_ERR_INVALID_PARAM;
    return ds->mixSample->lock(offset, length, ptr1, ptr2, len1, len2);
}

int unlock(OutputState* state, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    OutputDSound* ds = of(state);
    if (!ds || !ds->mixSample)
        return TONAL_ERR_INVALID_PARAM;
    return ds->mixSample->unlock(ptr1, ptr2, len1, len2);
}

void negateZ(PlatDSVector* v) {
    v->z = -v->z;
}

// Sends the listener only when a scale changed or listener 0 moved, then updates the voices that
// cannot rely on it alone. Everything is sent deferred, and the single commit at the end applies
// it together, so no voice is heard between old and new settings. Without a listener, a 3-D pool
// or a system there is nothing to do.
int update(OutputState* state) {
    OutputDSound* ds = of(state);
    Output* output = ds ? ds->output : nullptr;
    if (!ds || !ds->listener || !output->m_channelPool3D || !output->m_system)
        return TONAL_OK;
    SystemI* system = output->m_system;
    PlatDS3DListener l;
    memset(&l, 0, sizeof(l));
    l.size = sizeof(l);
    const bool one = system->m_numListeners == 1;
    if (one) {
        const SystemI::Listener& s = system->m_listener[0];
        l.position = {s.position[0], s.position[1], s.position[2]};
        l.velocity = {s.velocity[0], s.velocity[1], s.velocity[2]};
        l.orientFront = {s.forward[0], s.forward[1], s.forward[2]};
        l.orientTop = {s.up[0], s.up[1], s.up[2]};
    } else {
        // With several listeners no single position fits, so DirectSound's listener stays at the
        // origin with neutral axes, and every 3-D voice is updated individually below.
        l.orientFront = {0.0f, 0.0f, 1.0f};
        l.orientTop = {0.0f, 1.0f, 0.0f};
    }
    const float doppler = system->m_dopplerScale, distance = system->m_distanceFactor, rolloff = system->m_rolloffScale;
    if (doppler != ds->lastDoppler || distance != ds->lastDistanceFactor || rolloff != ds->lastRolloff ||
        system->m_listener[0].moved) {
        // DirectSound expects metres per unit, the inverse of the system's factor: 100 becomes
        // 0.01.
        l.distanceFactor = 1.0f / distance;
        l.rolloffFactor = rolloff;
        l.dopplerFactor = doppler;
        // DirectSound's axes are left-handed, so a right-handed system's vectors have z mirrored:
        // a front of (0, 0, 1) becomes (0, 0, -1).
        if (ds->initFlags & kRightHanded) {
            negateZ(&l.position);
            negateZ(&l.velocity);
            negateZ(&l.orientFront);
            negateZ(&l.orientTop);
        }
        if (ds->listener->SetAllParameters(&l, PLAT_DS3D_DEFERRED) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        // Remembered only after the call succeeded, so a changed scale that failed to go out still
        // differs at the next update and is sent again.
        ds->lastDoppler = doppler;
        ds->lastDistanceFactor = distance;
        ds->lastRolloff = rolloff;
        ds->listenerCommitPending = true;
        int count = 0;
        output->m_channelPool3D->getCount(&count);
        const DSoundChannel3DUpdate hook = s_channelUpdate.load();
        for (int i = 0; i < count; ++i) {
            RealChannel* channel = nullptr;
            output->m_channelPool3D->getVoice(i, &channel);
            if (!channel)
                return TONAL_ERR_INTERNAL;
            const float level = channel->m_owner ? channel->m_owner->m_level3D : 1.0f;
            // DirectSound recalculates an ordinary voice from the listener by itself. The others
            // depend on values the engine works out: several listeners, the rolloff modes, or an
            // owner whose 3-D level is not 1.
            if (!one || (channel->m_mode & kEngineRolloff) || level != 1.0f) {
                const int result = hook ? hook(channel) : channel->set3DAttributes();
                if (result != TONAL_OK)
                    return result;
            }
        }
    }
    // Outside the block above, because a channel's mode change also marks the commit and must go
    // out even when the listener stands still.
    if (ds->listenerCommitPending) {
        if (ds->listener->CommitDeferredSettings() < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        ds->listenerCommitPending = false;
    }
    return TONAL_OK;
}

// DirectSound accepts only mono data in a buffer with 3-D control.
int maxSampleChannels(OutputState*, unsigned int mode, int) {
    return (mode & TONAL_MODE_3D) ? 1 : 8;
}

int createSample(OutputState* state, unsigned int mode, WaveFormat* format, void** sample) {
    return outputDSoundCreateSample(state, mode, format, sample);
}

int getSampleMemory(OutputState* state, unsigned int* current, unsigned int* peak, unsigned int* total) {
    OutputDSound* ds = of(state);
    if (current)
        *current = ds ? ds->sampleBytes : 0;
    if (peak)
        *peak = ds ? ds->sampleBytesPeak : 0;
    if (total)
        *total = 0;
    return TONAL_OK;
}

// By EAX level; 0 without EAX.
int setReverb(OutputState* state, const void* properties) {
    return outputDSoundSetReverb(of(state), properties);
}

// The table through which the engine reaches this output. Entries not set here or by
// outputDSoundFillRecording stay null from the memset.
OutputDescription makeDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL DirectSound Output";
    d.version = 0x00010100;
    d.polled = 1;
    d.getDriverCount = getDriverCount;
    d.getDriverInfo = getDriverInfo;
    d.getDriverCapsFull = getDriverCapsFull;
    d.initEx = initEx;
    d.close = closeOutput;
    d.update = update;
    d.getHandle = getHandle;
    d.getPosition = getPosition;
    d.lock = lock;
    d.unlock = unlock;
    d.start = start;
    d.stop = stop;
    d.maxSampleChannels = maxSampleChannels;
    d.createSample = createSample;
    d.getSampleMemory = getSampleMemory;
    d.setReverb = setReverb;
    outputDSoundFillRecording(&d);
    d.outputType = TONAL_OUTPUTTYPE_DSOUND;
    // The engine must allocate this many bytes for the object, as the record lies behind the
    // polled output.
    d.objectSize = recordOffset() + (intptr_t)sizeof(OutputDSound);
    return d;
}

} // namespace

// Recognises its own outputs by the getDriverCapsFull pointer in their description, so that entry
// must stay unique to this output. The back pointer is written on each call because the record
// starts zeroed; the first call through any operation thus makes ds->output usable.
OutputDSound* outputDSoundOf(Output* output) {
    if (!output || output->m_description.getDriverCapsFull != getDriverCapsFull)
        return nullptr;
    OutputDSound* ds = (OutputDSound*)((unsigned char*)output + recordOffset());
    ds->output = output;
    return ds;
}

// Passing null restores the channels' own update.
void outputDSoundSetChannel3DUpdate(DSoundChannel3DUpdate update) {
    s_channelUpdate.store(update);
}

// Built on the first call and shared by all later ones; the pointer stays valid for the life of
// the process.
const OutputDescription* outputDSoundDescription() {
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
