// PlatDSound: a DirectSound 8 stand-in over the virtual audio device.
//
// Our own declarations of the few DirectSound operations the sound engine's
// DirectSound output calls: the device, sound buffers (primary and secondary),
// the 3-D listener and 3-D buffer, and the property set. Results are HRESULT
// words; the values of the DirectSound-specific ones are ours.
//
// Behaviour: the devices are the virtual device's active render endpoints;
// enumeration lists a null-GUID "Primary Sound Driver" first, then one entry
// per endpoint (its description), and a null GUID opens the default endpoint.
// Caps (free hardware buffers, 3-D limits, emulation, rate range, speaker
// configuration) are set by tests; a device counts its free hardware voices
// as DirectSound places buffers: a buffer created in hardware takes one at
// creation, one placed at play time (and each duplicate of it) takes one from
// a Play in hardware until it stops or goes; none left, creation or Play
// fails. A secondary buffer plays from the audio clock: its play cursor runs
// at its frequency, its write cursor a set
// distance ahead. Playing buffers are mixed into the endpoint's sink: a lone
// buffer at volume 0, pan 0 and the endpoint's rate is copied exactly (the
// engine's mix buffer); otherwise every playing buffer is summed by gain and
// pan with nearest resampling into float frames of the endpoint's format,
// enough to measure levels. Every call can be made to fail, and every call is
// recorded in order.
//
// Records that keep their bytes (caps 96, listener and 3-D buffer parameters
// 64) are plain 32-bit fields; the buffer descriptors carry a pointer and are
// in-memory records, the short one told apart from the full one by its size.
#pragma once

#include "Platform/Audio/PlatAudio.h"
#include "Platform/Com/PlatCom.h"

#include <stdint.h>

#include <string>
#include <vector>

// ---- results ------------------------------------------------------------------------------
constexpr PlatHResult PLAT_DS_OK = 0;
constexpr PlatHResult PLAT_DSERR_GENERIC = PLAT_E_FAIL;
constexpr PlatHResult PLAT_DSERR_INVALIDPARAM = PLAT_E_INVALIDARG;
constexpr PlatHResult PLAT_DSERR_OUTOFMEMORY = PLAT_E_OUTOFMEMORY;
constexpr PlatHResult PLAT_DSERR_NODRIVER = (int32_t)0x88790078;
constexpr PlatHResult PLAT_DSERR_BUFFERLOST = (int32_t)0x88790096;
constexpr PlatHResult PLAT_DSERR_BADFORMAT = (int32_t)0x88790064;
constexpr PlatHResult PLAT_DSERR_PRIOLEVELNEEDED = (int32_t)0x88790046;
constexpr PlatHResult PLAT_DSERR_UNSUPPORTED = (int32_t)0x88790080;
constexpr PlatHResult PLAT_DSERR_ALLOCATED = (int32_t)0x8879000A; // no hardware voice left
// A fault inside the call where Windows would raise a structured exception (an
// access violation in a driver): this system has none, so the call answers this.
constexpr PlatHResult PLAT_DS_FAULT = (int32_t)0xC0000005;

// ---- identifiers ----------------------------------------------------------------------------
extern const PlatGuid PLAT_IID_IDirectSound3DListener; // {279AFA84-4981-11CE-A521-0020AF0BE560}
extern const PlatGuid PLAT_IID_IDirectSound3DBuffer;   // {279AFA86-4981-11CE-A521-0020AF0BE560}
extern const PlatGuid PLAT_IID_IKsPropertySet;         // {31EFAC30-515C-11D0-A9AA-00AA0061BE93}
extern const PlatGuid PLAT_IID_IDirectSoundBuffer8;    // {6825A449-7524-4D82-920F-50E36AB3AB1E}
extern const PlatGuid PLAT_DSDEVID_DefaultPlayback;    // {DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}
// EAX property sets: the EAX 5.0 and 4.0 context, four FX slots and source sets,
// and the EAX 3.0 and 2.0 listener and buffer sets.
extern const PlatGuid PLAT_EAX50_CONTEXT;
extern const PlatGuid PLAT_EAX50_FXSLOT[4];
extern const PlatGuid PLAT_EAX50_SOURCE;
extern const PlatGuid PLAT_EAX40_CONTEXT;
extern const PlatGuid PLAT_EAX40_FXSLOT[4];
extern const PlatGuid PLAT_EAX40_SOURCE;
extern const PlatGuid PLAT_EAX30_LISTENER;
extern const PlatGuid PLAT_EAX30_BUFFER;
extern const PlatGuid PLAT_EAX20_LISTENER;
extern const PlatGuid PLAT_EAX20_BUFFER;
extern const PlatGuid PLAT_DS3DALG_NO_VIRTUALIZATION;
extern const PlatGuid PLAT_DS3DALG_HRTF_LIGHT;
extern const PlatGuid PLAT_DS3DALG_HRTF_FULL;

// ---- flags ------------------------------------------------------------------------------------
enum : uint32_t {
    PLAT_DSSCL_PRIORITY = 2,
    // Buffer description flags.
    PLAT_DSBCAPS_PRIMARYBUFFER = 0x1,
    PLAT_DSBCAPS_LOCHARDWARE = 0x4,
    PLAT_DSBCAPS_LOCSOFTWARE = 0x8,
    PLAT_DSBCAPS_CTRL3D = 0x10,
    PLAT_DSBCAPS_CTRLFREQUENCY = 0x20,
    PLAT_DSBCAPS_CTRLPAN = 0x40,
    PLAT_DSBCAPS_CTRLVOLUME = 0x80,
    PLAT_DSBCAPS_GLOBALFOCUS = 0x8000,
    PLAT_DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
    PLAT_DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000,
    PLAT_DSBCAPS_LOCDEFER = 0x40000,
    // Play flags.
    PLAT_DSBPLAY_LOOPING = 0x1,
    PLAT_DSBPLAY_LOCHARDWARE = 0x2,
    PLAT_DSBPLAY_LOCSOFTWARE = 0x4,
    // Status bits.
    PLAT_DSBSTATUS_PLAYING = 0x1,
    PLAT_DSBSTATUS_BUFFERLOST = 0x2,
    PLAT_DSBSTATUS_LOOPING = 0x4,
    // Caps flags.
    PLAT_DSCAPS_EMULDRIVER = 0x20,
    // 3-D apply modes.
    PLAT_DS3D_IMMEDIATE = 0,
    PLAT_DS3D_DEFERRED = 1,
    // Property set support.
    PLAT_KSPROPERTY_SUPPORT_GET = 1,
    PLAT_KSPROPERTY_SUPPORT_SET = 2,
};
// The desktop window the engine uses when it is given none.
constexpr uintptr_t PLAT_DESKTOP_WINDOW = 0x10010;

// ---- records ----------------------------------------------------------------------------------
// The device caps: 24 words.
struct PlatDSCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t primaryBuffers;
    uint32_t maxHwMixingAll;
    uint32_t maxHwMixingStatic;
    uint32_t maxHwMixingStreaming;
    uint32_t freeHwMixingAll;
    uint32_t freeHwMixingStatic;
    uint32_t freeHwMixingStreaming;
    uint32_t maxHw3DAll;
    uint32_t maxHw3DStatic;
    uint32_t maxHw3DStreaming;
    uint32_t freeHw3DAll;
    uint32_t freeHw3DStatic;
    uint32_t freeHw3DStreaming;
    uint32_t totalHwMemBytes;
    uint32_t freeHwMemBytes;
    uint32_t maxContigFreeHwMemBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
    uint32_t reserved1;
    uint32_t reserved2;
};
static_assert(sizeof(PlatDSCaps) == 96, "the caps record is 96 bytes");

struct PlatDSVector {
    float x, y, z;
};

// The listener's parameters.
struct PlatDS3DListener {
    uint32_t size;
    PlatDSVector position;
    PlatDSVector velocity;
    PlatDSVector orientFront;
    PlatDSVector orientTop;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
};
static_assert(sizeof(PlatDS3DListener) == 64, "the listener record is 64 bytes");

// A 3-D buffer's parameters.
struct PlatDS3DBuffer {
    uint32_t size;
    PlatDSVector position;
    PlatDSVector velocity;
    uint32_t insideConeAngle;
    uint32_t outsideConeAngle;
    PlatDSVector coneOrientation;
    int32_t coneOutsideVolume;
    float minDistance;
    float maxDistance;
    uint32_t mode;
};
static_assert(sizeof(PlatDS3DBuffer) == 64, "the 3-D buffer record is 64 bytes");
enum : uint32_t { PLAT_DS3DMODE_NORMAL = 0, PLAT_DS3DMODE_HEADRELATIVE = 1, PLAT_DS3DMODE_DISABLE = 2 };

// A secondary buffer's caps: 5 words.
struct PlatDSBCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};
static_assert(sizeof(PlatDSBCaps) == 20, "the buffer caps record is 20 bytes");

// Buffer descriptors (in memory; the format points at an 18- or 40-byte wave
// format record). The short form has no 3-D algorithm.
struct PlatDSBufferDesc1 {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const void* format;
};
struct PlatDSBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const void* format;
    PlatGuid algorithm3D;
};

// ---- interfaces ------------------------------------------------------------------------------

class PlatDirectSoundBuffer : public PlatUnknown {
public:
    virtual PlatHResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual PlatHResult Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* len1, void** ptr2, uint32_t* len2,
                             uint32_t flags) = 0;
    virtual PlatHResult Unlock(void* ptr1, uint32_t len1, void* ptr2, uint32_t len2) = 0;
    virtual PlatHResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual PlatHResult Stop() = 0;
    virtual PlatHResult SetCurrentPosition(uint32_t position) = 0;
    virtual PlatHResult SetVolume(int32_t volume) = 0;
    virtual PlatHResult SetPan(int32_t pan) = 0;
    virtual PlatHResult SetFrequency(uint32_t frequency) = 0;
    virtual PlatHResult SetFormat(const void* format) = 0;
    virtual PlatHResult GetStatus(uint32_t* status) = 0;
    virtual PlatHResult Restore() = 0;
    virtual PlatHResult AcquireResources(uint32_t flags, uint32_t count, int32_t* results) = 0;
    // The flags the buffer was placed with (hardware or software) and its size.
    virtual PlatHResult GetCaps(PlatDSBCaps* caps) = 0;
    // The buffer's wave format (18 bytes, or 40 in the extensible form).
    virtual PlatHResult GetFormat(void* format, uint32_t bytes, uint32_t* written) = 0;
};

class PlatDirectSound3DListener : public PlatUnknown {
public:
    virtual PlatHResult SetAllParameters(const PlatDS3DListener* parameters, uint32_t apply) = 0;
    virtual PlatHResult CommitDeferredSettings() = 0;
};

class PlatDirectSound3DBuffer : public PlatUnknown {
public:
    virtual PlatHResult GetAllParameters(PlatDS3DBuffer* parameters) = 0;
    virtual PlatHResult SetAllParameters(const PlatDS3DBuffer* parameters, uint32_t apply) = 0;
    virtual PlatHResult SetMinDistance(float distance, uint32_t apply) = 0;
    virtual PlatHResult SetMaxDistance(float distance, uint32_t apply) = 0;
    virtual PlatHResult SetMode(uint32_t mode, uint32_t apply) = 0;
    virtual PlatHResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
};

class PlatKsPropertySet : public PlatUnknown {
public:
    virtual PlatHResult QuerySupport(const PlatGuid& set, uint32_t id, uint32_t* support) = 0;
    virtual PlatHResult Get(const PlatGuid& set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
                            uint32_t bytes, uint32_t* returned) = 0;
    virtual PlatHResult Set(const PlatGuid& set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
                            uint32_t bytes) = 0;
};

class PlatDirectSound8 : public PlatUnknown {
public:
    virtual PlatHResult GetCaps(PlatDSCaps* caps) = 0;
    virtual PlatHResult SetCooperativeLevel(uintptr_t window, uint32_t level) = 0;
    // `description` is a PlatDSBufferDesc or PlatDSBufferDesc1, told apart by size.
    virtual PlatHResult CreateSoundBuffer(const void* description, PlatDirectSoundBuffer** buffer, void* outer) = 0;
    virtual PlatHResult DuplicateSoundBuffer(PlatDirectSoundBuffer* original, PlatDirectSoundBuffer** duplicate) = 0;
    virtual PlatHResult GetSpeakerConfig(uint32_t* config) = 0;
    virtual PlatHResult SetSpeakerConfig(uint32_t config) = 0;
};

// Capture: a looping or one-pass capture buffer filled from the endpoint's
// capture source at the clock's pace.
struct PlatDSCBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const void* format;
    uint32_t fxCount;
    const void* fx;
};
enum : uint32_t { PLAT_DSCBSTART_LOOPING = 1 };

class PlatDirectSoundCaptureBuffer : public PlatUnknown {
public:
    virtual PlatHResult Start(uint32_t flags) = 0;
    virtual PlatHResult Stop() = 0;
    virtual PlatHResult GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
    virtual PlatHResult Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* len1, void** ptr2, uint32_t* len2,
                             uint32_t flags) = 0;
    virtual PlatHResult Unlock(void* ptr1, uint32_t len1, void* ptr2, uint32_t len2) = 0;
};

class PlatDirectSoundCapture : public PlatUnknown {
public:
    virtual PlatHResult CreateCaptureBuffer(const PlatDSCBufferDesc* description, PlatDirectSoundCaptureBuffer** buffer,
                                            void* outer) = 0;
};

// ---- entry points (looked up by name in "dsound.dll") -----------------------------------------
typedef bool (*PlatDSEnumCallback)(const PlatGuid* guid, const char* description, const char* module, void* context);
PlatHResult DirectSoundCreate8(const PlatGuid* device, PlatDirectSound8** out, void* outer);
PlatHResult DirectSoundCreate(const PlatGuid* device, PlatDirectSound8** out, void* outer);
PlatHResult DirectSoundEnumerateA(PlatDSEnumCallback callback, void* context);
// The device GUID behind an alias (the default playback device: the endpoint marked
// default); any other GUID stands for itself.
PlatHResult GetDeviceID(const PlatGuid* source, PlatGuid* dest);
PlatHResult DirectSoundCaptureCreate8(const PlatGuid* device, PlatDirectSoundCapture** out, void* outer);
PlatHResult DirectSoundCaptureCreate(const PlatGuid* device, PlatDirectSoundCapture** out, void* outer);
// Lists a null-GUID "Primary Sound Capture Driver" first, then the capture endpoints.
PlatHResult DirectSoundCaptureEnumerateA(PlatDSEnumCallback callback, void* context);

// ---- test controls ----------------------------------------------------------------------------
struct PlatDSoundConfig {
    uint32_t freeHwStreaming = 0;   // free hardware streaming (2-D) buffers
    uint32_t maxHw3D = 0;           // most hardware 3-D buffers
    uint32_t freeHw3DStreaming = 0; // free hardware 3-D streaming buffers
    bool emulated = false;          // the driver is emulated
    uint32_t minRate = 100;
    uint32_t maxRate = 200000;
    uint32_t speakerConfig = 4;          // stereo; the low 16 bits are the configuration
    uint32_t writeLeadMs = 10;           // the write cursor's distance ahead of the play cursor
    bool fullDescriptionRefused = false; // only the short buffer descriptor is accepted
};
void PlatDSoundSetConfig(const PlatDSoundConfig& config);
PlatDSoundConfig PlatDSoundGetConfig();

enum PlatDSoundCall : int {
    PLAT_DS_CREATE,      // DirectSoundCreate8 / DirectSoundCreate
    PLAT_DS_GETCAPS,     //
    PLAT_DS_COOPERATIVE, // SetCooperativeLevel
    PLAT_DS_CREATE_PRIMARY,
    PLAT_DS_CREATE_BUFFER, // secondary buffers
    PLAT_DS_DUPLICATE,
    PLAT_DS_SPEAKERS,
    PLAT_DS_SETFORMAT,
    PLAT_DS_LISTENER, // asking the primary buffer for its listener
    PLAT_DS_BUFFER3D, // asking a buffer for its 3-D interface
    PLAT_DS_PROPERTYSET,
    PLAT_DS_POSITION, // GetCurrentPosition
    PLAT_DS_LOCK,
    PLAT_DS_UNLOCK,
    PLAT_DS_PLAY,
    PLAT_DS_STOP,
    PLAT_DS_SETPOSITION,
    PLAT_DS_VOLUME,
    PLAT_DS_PAN,
    PLAT_DS_FREQUENCY,
    PLAT_DS_STATUS,
    PLAT_DS_LISTENER_SET,
    PLAT_DS_COMMIT,
    PLAT_DS_BUFFER3D_GET,
    PLAT_DS_BUFFER3D_SET,
    PLAT_DS_CAPTURE_CREATE,
    PLAT_DS_CAPTURE_BUFFER, // CreateCaptureBuffer
    PLAT_DS_CAPTURE_START,
    PLAT_DS_CAPTURE_POSITION,
    PLAT_DS_CAPTURE_LOCK,
    PLAT_DS_BUFFER_CAPS, // a secondary buffer's GetCaps
    PLAT_DS_CALLS
};
// Makes every later call of a kind answer `result` (0: works again).
void PlatDSoundFail(PlatDSoundCall call, PlatHResult result);
// Every call made since the last reset or clear, one text each ("SetVolume 0").
std::vector<std::string> PlatDSoundCalls();
void PlatDSoundClearCalls();
// Marks every secondary buffer lost: it sounds no more, though its cursors
// run on, and Lock and Play answer BUFFERLOST until Restore.
void PlatDSoundLoseBuffers();
// The listener's parameters in force (after commits), and how many commits ran.
PlatDS3DListener PlatDSoundListener();
// Live devices and secondary buffers (for leak checks).
int PlatDSoundLiveDevices();
int PlatDSoundLiveCaptureBuffers();
// The size and bytes asked of the last capture buffer.
void PlatDSoundLastCaptureDescriptor(uint32_t* size, uint32_t* bufferBytes);
int PlatDSoundLiveBuffers();
// The bytes of the last wave format handed to SetFormat or CreateSoundBuffer.
std::vector<unsigned char> PlatDSoundLastFormat(bool primary);
// Size field of the last buffer descriptor, and its flags.
void PlatDSoundLastDescriptor(bool primary, uint32_t* size, uint32_t* flags);
// The property store behind every 3-D buffer's property set, keyed by set
// identifier and property id: what QuerySupport answers per id (0 unless
// set), values Get hands out, refusals, and every Get and Set in order.
void PlatDSoundSetPropertySupport(const PlatGuid& set, uint32_t id, uint32_t support);
void PlatDSoundSetPropertyValue(const PlatGuid& set, uint32_t id, const std::vector<unsigned char>& bytes);
void PlatDSoundRefuseProperty(const PlatGuid& set, uint32_t id, bool refuse);
struct PlatDSoundPropertyCall {
    bool set; // else a Get
    PlatGuid guid;
    uint32_t id;
    std::vector<unsigned char> bytes; // handed to Set, or the size asked by Get
};
std::vector<PlatDSoundPropertyCall> PlatDSoundPropertyCalls();
// Back to the first state: default config, no failures, no calls recorded.
void PlatDSoundReset();
