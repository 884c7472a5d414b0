// PlatWasapi: the multimedia device interfaces over the virtual audio device.
//
// Our own declarations of the operations the WASAPI output calls: the device
// enumerator (made by CoCreateInstance of its class), the device collection,
// the device with its property store and endpoint, the audio client and its
// render client, clock and capture client. Results are HRESULT words; the
// format-not-supported result and the close-match answer (1) are told apart as
// the real interface does.
//
// Behaviour: endpoint identifiers, names, flows, defaults and mix formats come
// from Platform/Audio. Shared mode accepts any PCM or float format at the mix
// rate with a channel count the endpoint allows (the endpoint converts, as a
// system mixer would) and answers a close match with the mix format otherwise;
// exclusive mode accepts only the formats a test allows. The buffer is the
// asked duration rounded up to whole frames. Every call can be made to fail.
#pragma once

#include "Platform/Com/PlatCom.h"

#include <stdint.h>

extern const PlatGuid PLAT_CLSID_MMDeviceEnumerator;
extern const PlatGuid PLAT_IID_IMMDeviceEnumerator;
extern const PlatGuid PLAT_IID_IMMEndpoint;
extern const PlatGuid PLAT_IID_IAudioClient;
extern const PlatGuid PLAT_IID_IAudioRenderClient;
extern const PlatGuid PLAT_IID_IAudioClock;
extern const PlatGuid PLAT_IID_IAudioCaptureClient;

struct PlatPropertyKey {
    PlatGuid fmtid;
    uint32_t pid;
};
extern const PlatPropertyKey PLAT_PKEY_Device_DeviceDesc;            // the description
extern const PlatPropertyKey PLAT_PKEY_DeviceInterface_FriendlyName; // the interface's name

// A property value: only wide text is ever handed out.
struct PlatPropVariant {
    uint16_t vt; // 31: wide text in `text`, 0: empty
    char16_t* text;
};
enum : uint16_t { PLAT_VT_EMPTY = 0, PLAT_VT_LPWSTR = 31 };
void PropVariantInit(PlatPropVariant* value);
PlatHResult PropVariantClear(PlatPropVariant* value);

constexpr PlatHResult PLAT_AUDCLNT_E_NOT_INITIALIZED = (int32_t)0x88890001;
constexpr PlatHResult PLAT_AUDCLNT_E_ALREADY_INITIALIZED = (int32_t)0x88890002;
constexpr PlatHResult PLAT_AUDCLNT_E_BUFFER_TOO_LARGE = (int32_t)0x88890006;
constexpr PlatHResult PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT = (int32_t)0x88890008;
constexpr PlatHResult PLAT_E_NOTFOUND = (int32_t)0x80070490;

enum : int { PLAT_eRender = 0, PLAT_eCapture = 1, PLAT_eAll = 2 };
enum : int { PLAT_eConsole = 0 };
enum : uint32_t { PLAT_DEVICE_STATE_ACTIVE = 1 };
enum : int { PLAT_AUDCLNT_SHAREMODE_SHARED = 0, PLAT_AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

class PlatPropertyStore : public PlatUnknown {
public:
    virtual PlatHResult GetValue(const PlatPropertyKey& key, PlatPropVariant* value) = 0;
};

class PlatMMDevice : public PlatUnknown {
public:
    virtual PlatHResult Activate(const PlatGuid& iid, uint32_t context, void* params, void** object) = 0;
    virtual PlatHResult OpenPropertyStore(uint32_t access, PlatPropertyStore** store) = 0;
    // The identifier text, from the task allocator.
    virtual PlatHResult GetId(char16_t** id) = 0;
};

class PlatMMEndpoint : public PlatUnknown {
public:
    virtual PlatHResult GetDataFlow(int* flow) = 0;
};

class PlatMMDeviceCollection : public PlatUnknown {
public:
    virtual PlatHResult GetCount(uint32_t* count) = 0;
    virtual PlatHResult Item(uint32_t index, PlatMMDevice** device) = 0;
};

class PlatMMDeviceEnumerator : public PlatUnknown {
public:
    virtual PlatHResult EnumAudioEndpoints(int flow, uint32_t stateMask, PlatMMDeviceCollection** devices) = 0;
    virtual PlatHResult GetDefaultAudioEndpoint(int flow, int role, PlatMMDevice** device) = 0;
    virtual PlatHResult GetDevice(const char16_t* id, PlatMMDevice** device) = 0;
};

class PlatAudioClient : public PlatUnknown {
public:
    virtual PlatHResult Initialize(int shareMode, uint32_t streamFlags, int64_t bufferDuration, int64_t periodicity,
                                   const void* format, const PlatGuid* session) = 0;
    virtual PlatHResult GetBufferSize(uint32_t* frames) = 0;
    virtual PlatHResult GetCurrentPadding(uint32_t* frames) = 0;
    // `closest` receives the mix format (task allocator) on a close match.
    virtual PlatHResult IsFormatSupported(int shareMode, const void* format, void** closest) = 0;
    // The mix format record (40 bytes, task allocator).
    virtual PlatHResult GetMixFormat(void** format) = 0;
    virtual PlatHResult GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) = 0;
    virtual PlatHResult Start() = 0;
    virtual PlatHResult Stop() = 0;
    virtual PlatHResult GetService(const PlatGuid& iid, void** object) = 0;
};

class PlatAudioRenderClient : public PlatUnknown {
public:
    virtual PlatHResult GetBuffer(uint32_t frames, unsigned char** data) = 0;
    virtual PlatHResult ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class PlatAudioClock : public PlatUnknown {
public:
    virtual PlatHResult GetFrequency(uint64_t* frequency) = 0;
    virtual PlatHResult GetPosition(uint64_t* position, uint64_t* qpcPosition) = 0;
};

class PlatAudioCaptureClient : public PlatUnknown {
public:
    virtual PlatHResult GetBuffer(unsigned char** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                                  uint64_t* qpcPosition) = 0;
    virtual PlatHResult ReleaseBuffer(uint32_t frames) = 0;
    virtual PlatHResult GetNextPacketSize(uint32_t* frames) = 0;
};

// The class table's entry for the device enumerator.
PlatHResult PlatWasapiCreateEnumerator(const PlatGuid& iid, void** object);

// ---- test controls ----------------------------------------------------------------------
enum PlatWasapiCall : int {
    PLAT_WASAPI_ENUM_ENDPOINTS,
    PLAT_WASAPI_DEFAULT_ENDPOINT,
    PLAT_WASAPI_GET_DEVICE,
    PLAT_WASAPI_ACTIVATE,
    PLAT_WASAPI_PROPERTY,
    PLAT_WASAPI_MIX_FORMAT,
    PLAT_WASAPI_FORMAT_SUPPORTED,
    PLAT_WASAPI_DEVICE_PERIOD,
    PLAT_WASAPI_INITIALIZE,
    PLAT_WASAPI_BUFFER_SIZE,
    PLAT_WASAPI_PADDING,
    PLAT_WASAPI_START,
    PLAT_WASAPI_STOP,
    PLAT_WASAPI_SERVICE,
    PLAT_WASAPI_GET_BUFFER,
    PLAT_WASAPI_RELEASE_BUFFER,
    PLAT_WASAPI_CLOCK_POSITION,
    PLAT_WASAPI_NEXT_PACKET,
    PLAT_WASAPI_CALLS
};
// Makes every later `call` answer `result` (0: works again).
void PlatWasapiFail(PlatWasapiCall call, PlatHResult result);
void PlatWasapiClearFailures();
// Called inside the clock's GetPosition (null: none); tests hold a tick there.
void PlatWasapiSetPositionHook(void (*hook)());
// What the last Initialize was asked: share mode, buffer duration, periodicity
// and the format record's bytes.
struct PlatWasapiInitRecord {
    int shareMode = -1;
    int64_t bufferDuration = 0;
    int64_t periodicity = 0;
    unsigned char format[40] = {};
    int formatBytes = 0;
};
PlatWasapiInitRecord PlatWasapiLastInitialize(bool capture);
// The virtual stream behind the last render or capture client initialised.
struct PlatAudioStream* PlatWasapiLastStream(bool capture);
