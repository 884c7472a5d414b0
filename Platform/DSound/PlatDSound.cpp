// PlatDSound: the DirectSound stand-in (see PlatDSound.h).
//
// Time is counted in frames of the device's endpoint since the device was
// made: a buffer started at device frame d0 from its frame p0 stands at
// p0 + (d - d0) x frequency / rate at device frame d. What the device plays is
// put into the endpoint's sink lazily (whenever a buffer's position is asked,
// before any change of a buffer's playing state, and when the audio clock
// catches its devices up), so what a test reads always matches the clock.
// A buffer with 3-D control is mixed at the level its distance from the listener
// gives (full within its minimum distance, then falling as minimum / distance with
// the listener's rolloff, held at its maximum distance or silent there when asked);
// it has no panning by direction. One re-entrant lock guards every device and buffer.
#include "Platform/DSound/PlatDSound.h"
#include "Platform/Version/PlatVersion.h"

#include <algorithm>
#include <map>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Plays DirectSound buffers against the platform audio clock and records what callers do, so tests
// can inspect both. An entry point picks an endpoint and makes a Device; the Device makes Buffers,
// and a Buffer hands out the listener or its 3-D face. Calls pass through called(), which logs
// them and may return a refusal set by a test. Methods that change how a buffer sounds first run
// Device::catchUp(), so frames already due are written with the old settings. Capture works apart,
// moving stream frames into a ring when asked. The functions at the end read or set the shared
// state.
const PlatGuid PLAT_IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const PlatGuid PLAT_IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const PlatGuid PLAT_IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const PlatGuid PLAT_IID_IDirectSoundBuffer8 = {
    0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const PlatGuid PLAT_DSDEVID_DefaultPlayback = {
    0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The EAX identifiers from here down to PLAT_EAX20_BUFFER serve as lookup keys: PropertySet treats
// them all alike and finds support, refusals and values under the pair of GUID and property id.
const PlatGuid PLAT_EAX50_CONTEXT = {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
const PlatGuid PLAT_EAX50_FXSLOT[4] = {
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
};
const PlatGuid PLAT_EAX50_SOURCE = {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
const PlatGuid PLAT_EAX40_CONTEXT = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
const PlatGuid PLAT_EAX40_FXSLOT[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
};
const PlatGuid PLAT_EAX40_SOURCE = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
const PlatGuid PLAT_EAX30_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid PLAT_EAX30_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid PLAT_EAX20_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid PLAT_EAX20_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
// Our own values: nothing but these three compare them.
const PlatGuid PLAT_DS3DALG_NO_VIRTUALIZATION = {0x44530001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const PlatGuid PLAT_DS3DALG_HRTF_LIGHT = {0x44530001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
const PlatGuid PLAT_DS3DALG_HRTF_FULL = {0x44530001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

namespace {

// Answered by the property set when a property is unsupported or refused, or when Get or Set is
// given no data pointer.
constexpr PlatHResult PLAT_E_NOTFOUND_PROPERTY = (int32_t)0x80070490;

class Device;
class Buffer;

// It has to be re-entrant: methods that hold it call called(), which locks again, Buffer::Lock
// calls GetCurrentPosition, and releasing a buffer can run the device's destructor.
std::recursive_mutex s_lock;
PlatDSoundConfig s_config;
// One refusal for each kind of call, 0 for none. A refusal stays in force until another value is
// stored or PlatDSoundReset clears it. The entries are atomic because PlatDSoundFail stores them
// without taking s_lock.
std::atomic<PlatHResult> s_fail[PLAT_DS_CALLS];
std::vector<std::string> s_calls;
// Plain pointers that hold no reference. The Device constructor adds itself and the destructor
// removes itself under s_lock, so walk this list with the lock held.
std::vector<Device*> s_devices;
// Counts secondary buffers; primary ones are left out in both the constructor and the destructor.
std::atomic<int> s_liveBuffers{0};
// One listener for all devices: setting it through one device also changes the distance gain of
// 3-D buffers on the others.
PlatDS3DListener s_listener;
// Index 0 is for secondary buffers and index 1 for primary ones, here and in the two arrays below.
std::vector<unsigned char> s_lastFormat[2];
uint32_t s_lastDescSize[2], s_lastDescFlags[2];

// Records a call; answers the refusal a test set for its kind (0: none).
PlatHResult called(PlatDSoundCall kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is cut at 159 characters. PLAT_DS_CALLS as the kind lies outside s_fail, so a call
// logged with it gets 0 back and cannot be refused.
PlatHResult called(PlatDSoundCall kind, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_calls.emplace_back(text);
    return kind >= 0 && kind < PLAT_DS_CALLS ? s_fail[kind].load() : 0;
}

// Size of a wave format block, told from its little-endian tag in the first two bytes: 0xFFFE
// (extensible) has 22 bytes after the 18-byte header, so 40, and anything else counts as 18.
// Callers copy that many bytes, so even a plain PCM format must have 18 readable bytes.
size_t formatBytes(const void* format) {
    const unsigned char* p = (const unsigned char*)format;
    return (p[0] | (p[1] << 8)) == 0xFFFE ? 40 : 18;
}

// A GUID of its own for every endpoint identifier (never the null GUID).
PlatGuid guidOf(const std::string& id) {
    // Two 64-bit hashes of the same text with different starting values fill the 16 bytes of the
    // GUID. The result depends on the identifier alone, so endpointOf can find an endpoint again
    // by hashing each identifier anew, with no table to keep.
    uint64_t h[2] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull};
    for (int k = 0; k < 2; ++k)
        for (unsigned char c : id)
            h[k] = (h[k] ^ c) * 0x100000001B3ull;
    PlatGuid g;
    memcpy(&g, h, sizeof(g));
    // Forcing the lowest bit on keeps the GUID from being all zero, whatever the hashes give.
    g.data1 |= 1;
    return g;
}

// The active endpoints of a flow, and the one a GUID names (null: the default).
std::string endpointOf(const PlatGuid* guid, int flow) {
    // Inactive endpoints are dropped before either lookup, so a GUID that was valid earlier finds
    // nothing once its endpoint goes inactive. An endpoint marked for both flows serves render and
    // capture alike.
    std::vector<std::string> active;
    for (const PlatAudioEndpointDesc& e : PlatAudioEndpoints())
        if (e.active && (e.flow == flow || e.flow == PLAT_AUDIO_BOTH))
            active.push_back(e.id);
    // The default is used only while it is active; otherwise the first active endpoint stands in.
    // An empty string means there is none, and callers turn that into PLAT_DSERR_NODRIVER.
    if (!guid) {
        const std::string def = PlatAudioDefault(flow);
        if (std::find(active.begin(), active.end(), def) != active.end())
            return def;
        return active.empty() ? std::string() : active.front();
    }
    for (const std::string& id : active)
        if (PlatGuidEqual(guidOf(id), *guid))
            return id;
    return std::string();
}

// The driver file every endpoint names, and the version information it carries
// unless a test gave it its own.
constexpr const char* kDriverModule = "vad.sys";
void registerDriverVersion() {
    // An existing record is left alone, so a test can register its own before the first
    // enumeration and keep it.
    if (PlatVersionFind(kDriverModule, nullptr))
        return;
    PlatVersionRecord record;
    record.description = "Virtual Audio Device";
    record.fileVersionMS = 0x00060001;
    record.fileVersionLS = 0x1DB10000;
    record.translations = {0x04B00409};
    record.companyName = "Veldrun";
    PlatVersionRegister(kDriverModule, record);
}

// The default device (null GUID) under `primary`, then every active endpoint of the flow.
PlatHResult enumerate(int flow, const char* primary, PlatDSEnumCallback callback, void* context) {
    if (!callback)
        return PLAT_DSERR_INVALIDPARAM;
    registerDriverVersion();
    // A callback that returns false ends the enumeration, and the result is still PLAT_DS_OK. The
    // default entry is offered even when the flow has no active endpoint.
    if (!callback(nullptr, primary, "", context))
        return PLAT_DS_OK;
    for (const PlatAudioEndpointDesc& e : PlatAudioEndpoints()) {
        if (!e.active || (e.flow != flow && e.flow != PLAT_AUDIO_BOTH))
            continue;
        // The GUID lives for one turn of the loop, so a callback that wants to keep it must copy
        // it and not the pointer.
        const PlatGuid guid = guidOf(e.id);
        if (!callback(&guid, e.description.c_str(), kDriverModule, context))
            break;
    }
    return PLAT_DS_OK;
}

void catchUpAll(void*);

class Device : public PlatDirectSound8 {
public:
    // Takes the endpoint's rate and channels but mixes in 32-bit float. The free voice counts are
    // copied here, so a later PlatDSoundSetConfig does not change them for this device. The
    // constructor touches s_devices without locking; create() already holds s_lock around it.
    Device(const std::string& endpointId, const PlatAudioEndpointDesc& e) : m_endpointId(endpointId) {
        m_mixFormat = e.mixFormat;
        m_mixFormat.type = PLAT_AUDIO_FLOAT;
        m_mixFormat.bits = 32;
        m_lastFormat = m_mixFormat;
        m_startUs = PlatAudioClockNowUs();
        m_free[0] = (int)s_config.freeHwStreaming;
        m_free[1] = (int)s_config.freeHw3DStreaming;
        // The clock hook is shared by all devices: the first one adds it and the last one to go
        // removes it, so it is registered once however many devices exist.
        if (s_devices.empty())
            PlatAudioAddCatchUp(catchUpAll, nullptr);
        s_devices.push_back(this);
    }
    ~Device() override;

    PlatHResult GetCaps(PlatDSCaps* caps) override;
    PlatHResult SetCooperativeLevel(uintptr_t window, uint32_t level) override {
        if (PlatHResult r = called(PLAT_DS_COOPERATIVE, "SetCooperativeLevel %s %u",
                                   window == PLAT_DESKTOP_WINDOW ? "desktop" : "window", level))
            return r;
        return window ? PLAT_DS_OK : PLAT_DSERR_INVALIDPARAM;
    }
    PlatHResult CreateSoundBuffer(const void* description, PlatDirectSoundBuffer** buffer, void* outer) override;
    PlatHResult DuplicateSoundBuffer(PlatDirectSoundBuffer* original, PlatDirectSoundBuffer** duplicate) override;
    PlatHResult GetSpeakerConfig(uint32_t* config) override {
        if (PlatHResult r = called(PLAT_DS_SPEAKERS, "GetSpeakerConfig"))
            return r;
        if (!config)
            return PLAT_DSERR_INVALIDPARAM;
        *config = s_config.speakerConfig;
        return PLAT_DS_OK;
    }
    PlatHResult SetSpeakerConfig(uint32_t config) override {
        if (PlatHResult r = called(PLAT_DS_SPEAKERS, "SetSpeakerConfig %u", config))
            return r;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        s_config.speakerConfig = config;
        return PLAT_DS_OK;
    }

    // Frames of the endpoint since the device was made.
    uint64_t framesNow() const {
        // A clock that stands before the start time counts as no time elapsed, since the unsigned
        // subtraction would otherwise wrap to a huge frame count.
        const uint64_t now = PlatAudioClockNowUs();
        const uint64_t elapsed = now > m_startUs ? now - m_startUs : 0;
        // Microseconds times rate is widened to 128 bits so the product cannot overflow before the
        // division. At 48000 Hz, 1500000 microseconds give 72000 frames; a part of a frame is
        // dropped.
        return (uint64_t)((unsigned __int128)elapsed * (unsigned)m_mixFormat.rate / 1000000u);
    }
    void catchUp();

    std::string m_endpointId;
    PlatAudioFormat m_mixFormat;
    PlatAudioFormat m_lastFormat; // of the last frames put into the sink
    uint64_t m_startUs = 0;
    // The gap between this and framesNow() is what catchUp() still owes the sink.
    uint64_t m_played = 0; // device frames already in the sink
    // Plain pointers without a reference: a buffer holds a reference on its device, not the other
    // way round, so the two do not keep each other alive.
    std::vector<Buffer*> m_buffers;
    // The last listener set with PLAT_DS3D_DEFERRED, waiting for CommitDeferredSettings. A second
    // deferred set replaces the whole structure.
    PlatDS3DListener m_pendingListener{};
    bool m_listenerPending = false;
    int m_free[2] = {0, 0}; // free hardware voices: 2-D, 3-D
};

// Kept apart from Buffer so that duplicates can share the same bytes through a shared_ptr.
struct BufferData {
    std::vector<unsigned char> bytes;
};

class Buffer : public PlatDirectSoundBuffer {
public:
    // The reference taken on the device keeps it alive as long as the buffer, and the entry in
    // m_buffers lets catchUp() find the buffer to mix it.
    Buffer(Device* device, bool primary, uint32_t flags) : m_device(device), m_primary(primary), m_flags(flags) {
        // DirectSound's defaults: a minimum distance of 1 and no maximum to speak of.
        m_params3D.size = sizeof(m_params3D);
        m_params3D.minDistance = 1.0f;
        m_params3D.maxDistance = 1e9f;
        if (!primary)
            ++s_liveBuffers;
        if (device) {
            device->AddRef();
            device->m_buffers.push_back(this);
        }
    }
    ~Buffer() override {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        if (!m_primary)
            --s_liveBuffers;
        // The voice goes back while m_device is still valid, as the count lives in the device.
        giveVoice();
        if (m_device) {
            // Frames this buffer has played must reach the sink while it is still in the device's
            // list. Release comes last because it may destroy the device.
            m_device->catchUp();
            auto& list = m_device->m_buffers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            m_device->Release();
        }
    }

    PlatHResult QueryInterface(const PlatGuid& iid, void** object) override;
    // Only a secondary buffer answers for IDirectSoundBuffer8.
    bool hasInterface(const PlatGuid& iid) const override {
        return !m_primary && PlatGuidEqual(iid, PLAT_IID_IDirectSoundBuffer8);
    }
    PlatHResult GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    PlatHResult Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* len1, void** ptr2, uint32_t* len2,
                     uint32_t flags) override;
    PlatHResult Unlock(void* ptr1, uint32_t len1, void* ptr2, uint32_t len2) override;
    PlatHResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    PlatHResult Stop() override;
    PlatHResult SetCurrentPosition(uint32_t position) override;
    PlatHResult SetVolume(int32_t volume) override;
    PlatHResult SetPan(int32_t pan) override;
    PlatHResult SetFrequency(uint32_t frequency) override;
    PlatHResult SetFormat(const void* format) override;
    PlatHResult GetStatus(uint32_t* status) override;
    // Clears the lost mark so that Lock and Play work again. The sample bytes are not touched by
    // the loss or by the restore.
    PlatHResult Restore() override {
        called(PLAT_DS_CALLS, "Restore");
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        m_lost = false;
        return PLAT_DS_OK;
    }
    PlatHResult AcquireResources(uint32_t, uint32_t, int32_t*) override {
        called(PLAT_DS_CALLS, "AcquireResources");
        return PLAT_DS_OK;
    }
    PlatHResult GetCaps(PlatDSBCaps* caps) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER_CAPS, "Buffer.GetCaps"))
            return r;
        if (!caps || caps->size != sizeof(PlatDSBCaps))
            return PLAT_DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // Reports where the buffer is now, not what was asked: a buffer made with LOCDEFER shows
        // as software until Play takes a hardware voice for it, and the LOCDEFER flag itself is
        // masked out below.
        const uint32_t placement =
            m_holdsVoice || (m_flags & PLAT_DSBCAPS_LOCHARDWARE) ? PLAT_DSBCAPS_LOCHARDWARE : PLAT_DSBCAPS_LOCSOFTWARE;
        caps->flags =
            (m_flags & ~(uint32_t)(PLAT_DSBCAPS_LOCHARDWARE | PLAT_DSBCAPS_LOCSOFTWARE | PLAT_DSBCAPS_LOCDEFER)) |
            placement;
        caps->bufferBytes = m_data ? (uint32_t)m_data->bytes.size() : 0;
        caps->unlockTransferRate = 0;
        caps->playCpuOverhead = 0;
        return PLAT_DS_OK;
    }
    PlatHResult GetFormat(void* format, uint32_t bytes, uint32_t* written) override {
        called(PLAT_DS_CALLS, "Buffer.GetFormat");
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        unsigned char full[40];
        PlatWaveFormatWrite(m_format, full);
        // The short form for plain PCM of up to two channels, as a driver answers.
        unsigned char shortForm[18] = {};
        // Other formats, such as float, 24-bit or more than two channels, are answered in the
        // 40-byte form.
        const bool plain = m_format.type == PLAT_AUDIO_PCM && m_format.channels <= 2 && m_format.bits <= 16;
        if (plain) {
            const uint32_t rate = (uint32_t)m_format.rate, align = (uint32_t)m_format.frameBytes();
            // Bytes per second: 44100 Hz with 4-byte frames gives 176400. The bytes below are
            // written low byte first, as the wave format lays them out.
            const uint32_t perSecond = rate * align;
            const unsigned char b[18] = {1,
                                         0,
                                         (unsigned char)m_format.channels,
                                         0,
                                         (unsigned char)rate,
                                         (unsigned char)(rate >> 8),
                                         (unsigned char)(rate >> 16),
                                         (unsigned char)(rate >> 24),
                                         (unsigned char)perSecond,
                                         (unsigned char)(perSecond >> 8),
                                         (unsigned char)(perSecond >> 16),
                                         (unsigned char)(perSecond >> 24),
                                         (unsigned char)align,
                                         0,
                                         (unsigned char)m_format.bits,
                                         0,
                                         0,
                                         0};
            memcpy(shortForm, b, sizeof(b));
        }
        const unsigned char* source = plain ? shortForm : full;
        const uint32_t size = plain ? 18u : 40u;
        // The size is reported before the other checks, so a caller can pass a null format to
        // learn whether it needs 18 or 40 bytes, then call again.
        if (written)
            *written = size;
        if (!format)
            return PLAT_DS_OK;
        if (bytes < size)
            return PLAT_DSERR_INVALIDPARAM;
        memcpy(format, source, size);
        return PLAT_DS_OK;
    }

    // A hardware voice for the buffer (one of its kind, 2-D or 3-D); false
    // when none is left. Held until given back.
    bool takeVoice() {
        // A buffer holds one voice at most, so playing it again does not use up another.
        if (m_holdsVoice)
            return true;
        int& free = m_device->m_free[(m_flags & PLAT_DSBCAPS_CTRL3D) ? 1 : 0];
        if (free <= 0)
            return false;
        --free;
        m_holdsVoice = true;
        return true;
    }
    // Does nothing to the count when no voice is held, so it may be called twice or on a buffer
    // whose takeVoice() failed.
    void giveVoice() {
        if (m_holdsVoice && m_device)
            ++m_device->m_free[(m_flags & PLAT_DSBCAPS_CTRL3D) ? 1 : 0];
        m_holdsVoice = false;
    }

    // Length in whole frames, 0 for a buffer with no data such as the primary; callers test for 0
    // before dividing by it.
    uint32_t frames() const {
        const int frameBytes = m_format.frameBytes();
        return m_data && frameBytes > 0 ? (uint32_t)(m_data->bytes.size() / (size_t)frameBytes) : 0;
    }
    // The frame the buffer plays at device frame `d`; a buffer that does not
    // loop stops at its end.
    uint32_t cursorAt(uint64_t d) {
        // Asking has a side effect: a one-shot buffer found past its end is marked stopped here.
        // Run catchUp() before asking for the current frame, or the buffer leaves the mix before
        // its last frames are written.
        const uint32_t n = frames();
        if (!m_playing || !n)
            return m_stoppedFrame;
        // Device frames since the start are scaled to buffer frames. With m_p0 = 100, a 44100 Hz
        // buffer on a 48000 Hz device stands 480 device frames later at 100 + 480 x 44100 / 48000
        // = 541. A device frame before the start counts as no advance.
        const uint64_t advanced = (uint64_t)((unsigned __int128)(d > m_d0 ? d - m_d0 : 0) * m_frequency /
                                             (unsigned)m_device->m_mixFormat.rate);
        const uint64_t at = m_p0 + advanced;
        // A looping buffer of 1000 frames that has reached 2500 stands at frame 500.
        if (m_looping)
            return (uint32_t)(at % n);
        // The end itself already counts as stopped, so the frame returned for a playing buffer is
        // always below n. The cursor goes back to 0, where the next Play begins.
        if (at >= n) {
            m_playing = false;
            m_stoppedFrame = 0;
            return 0;
        }
        return (uint32_t)at;
    }
    // Rebases the play start at the device's current frame.
    void rebase() {
        if (!m_device)
            return;
        // Moves the origin of a playing buffer to the present without moving its cursor. This has
        // to happen before frequency, looping or position changes, since cursorAt() would
        // otherwise apply the new value to time already played.
        const uint64_t d = m_device->framesNow();
        const uint32_t at = cursorAt(d);
        if (m_playing) {
            m_p0 = at;
            m_d0 = d;
        } else {
            m_stoppedFrame = at;
        }
    }
    // True when the buffer's frames can go to the sink unchanged: one buffer frame for each device
    // frame, no volume or pan, and full level at its distance. A single setting that differs sends
    // the buffer through the float mix.
    bool exact() const {
        return m_frequency == (uint32_t)m_device->m_mixFormat.rate && m_volume == 0 && m_pan == 0 &&
               distanceGain() == 1.0f;
    }
    // The level of a 3-D buffer at its distance from the listener (1 for any other).
    float distanceGain() const {
        if (m_primary || !(m_flags & PLAT_DSBCAPS_CTRL3D) || m_params3D.mode == PLAT_DS3DMODE_DISABLE)
            return 1.0f;
        PlatDSVector at = m_params3D.position;
        // A head-relative position is already measured from the listener, so nothing is
        // subtracted.
        if (m_params3D.mode != PLAT_DS3DMODE_HEADRELATIVE) {
            at.x -= s_listener.position.x;
            at.y -= s_listener.position.y;
            at.z -= s_listener.position.z;
        }
        double d = std::sqrt((double)at.x * at.x + (double)at.y * at.y + (double)at.z * at.z);
        const double low = std::max(m_params3D.minDistance, 0.0f), high = m_params3D.maxDistance;
        // Past the maximum the level is either silent or held at what it was there. With minimum
        // 1, maximum 10 and rolloff 1, a buffer at distance 50 is treated as at 10 and gets 0.1. A
        // maximum below the minimum is ignored.
        if (d > high && high >= low) {
            if (m_flags & PLAT_DSBCAPS_MUTE3DATMAXDISTANCE)
                return 0.0f;
            d = high;
        }
        if (d <= low)
            return 1.0f;
        const double rolloff = std::max(s_listener.rolloffFactor, 0.0f);
        // With minimum 1 and rolloff 1, distance 4 gives 1 / (1 + 3) = 0.25. A larger rolloff
        // makes the level fall faster, and a negative one is taken as 0.
        return (float)(low / (low + rolloff * (d - low)));
    }
    // One sample as a float, with full scale at 1. The frame must be below frames(), since nothing
    // is checked here; cursorAt() gives such a frame while the buffer plays.
    float sampleAt(uint32_t frame, int channel) const {
        const int bits = m_format.bits, channels = m_format.channels;
        // The channel wraps round the buffer's own channels: a mono buffer feeds each output
        // channel, and a stereo one on a four-channel endpoint gives left, right, left, right.
        const unsigned char* p = m_data->bytes.data() + (size_t)frame * (size_t)m_format.frameBytes() +
                                 (size_t)(channel % channels) * bits / 8;
        if (m_format.type == PLAT_AUDIO_FLOAT) {
            float f;
            memcpy(&f, p, 4);
            return f;
        }
        switch (bits) {
            case 8:
                // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 128 becomes 0.
                return (p[0] - 128) / 128.0f;
            case 16:
                return (int16_t)(p[0] | p[1] << 8) / 32768.0f;
            case 24:
                // The three bytes go into the top of a 32-bit word and are shifted back down so
                // the sign bit carries over: FF FF FF becomes -1, not 16777215.
                return (float)((int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8) /
                       8388608.0f;
            default:
                return (float)(int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) / 2147483648.0f;
        }
    }

    Device* m_device;
    bool m_primary;
    uint32_t m_flags;
    // Shared with duplicates, and absent for a primary buffer. The vector is sized once at
    // creation and not resized later, so the pointers Lock gives out stay valid while the data
    // lives.
    std::shared_ptr<BufferData> m_data;
    PlatAudioFormat m_format;
    uint32_t m_frequency = 44100;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    bool m_holdsVoice = false;
    // The buffer frame at which the current stretch of play began; m_d0 is the device frame of the
    // same moment. The two are meaningful as a pair, and while m_playing is true.
    uint32_t m_p0 = 0;
    uint64_t m_d0 = 0;
    uint32_t m_stoppedFrame = 0;
    PlatDS3DBuffer m_params3D{};
    // Deferred 3-D settings, in use only while m_pending3DSet is true; the mix reads m_params3D.
    PlatDS3DBuffer m_pending3D{};
    bool m_pending3DSet = false;
};

Device::~Device() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Whatever fell due before the device ends is written to the sink first.
    catchUp();
    // A buffer left without a device must not follow the old pointer; methods such as Play, Stop
    // and GetCurrentPosition test m_device and take their no-device path.
    for (Buffer* b : m_buffers)
        b->m_device = nullptr;
    s_devices.erase(std::remove(s_devices.begin(), s_devices.end(), this), s_devices.end());
    if (s_devices.empty())
        PlatAudioRemoveCatchUp(catchUpAll, nullptr);
}

// Brings the sink from m_played up to the present in stretches, each handled in one of three ways:
// a direct copy of one unaltered buffer, silence, or a float mix. It takes no lock itself, so the
// caller must hold s_lock.
void Device::catchUp() {
    const uint64_t now = framesNow();
    const int channels = m_mixFormat.channels;
    while (m_played < now) {
        // Collected again for each stretch, because cursorAt() may have stopped a buffer in the
        // one before. Lost buffers stay silent even though they still count as playing.
        std::vector<Buffer*> playing;
        for (Buffer* b : m_buffers)
            if (!b->m_primary && b->m_playing && !b->m_lost && b->frames())
                playing.push_back(b);
        if (playing.size() == 1 && playing[0]->exact()) {
            // Copied as it stands, up to the buffer's end (or the frames due).
            Buffer* b = playing[0];
            const uint32_t at = b->cursorAt(m_played);
            // The one-shot buffer had already ended at m_played. Nothing was written, and the next
            // turn no longer finds it in the list, so the time becomes silence.
            if (!b->m_playing)
                continue;
            // A copy cannot run past the buffer's end. With 300 frames due and a looping buffer of
            // 1000 frames at 900, this turn copies 100 and the next copies 200 from the start.
            const uint64_t n = std::min<uint64_t>(now - m_played, b->frames() - at);
            const size_t frameBytes = (size_t)b->m_format.frameBytes();
            PlatAudioSinkAppend(m_endpointId, b->m_format, b->m_data->bytes.data() + at * frameBytes,
                                (size_t)n * frameBytes);
            // The copy goes out in the buffer's own format, which silence that follows has to
            // match.
            m_lastFormat = b->m_format;
            m_played += n;
            continue;
        }
        if (playing.empty()) {
            // With nothing playing, the rest of the time is appended without data, in the format
            // of the frames before it, so the sink's length keeps up with the clock.
            const uint64_t n = now - m_played;
            PlatAudioSinkAppend(m_endpointId, m_lastFormat, nullptr, (size_t)n * (size_t)m_lastFormat.frameBytes());
            m_played = now;
            break;
        }
        // Summed by gain and pan, nearest frame of each buffer.
        const uint64_t n = std::min<uint64_t>(now - m_played, 4096);
        std::vector<float> out((size_t)n * (size_t)channels, 0.0f);
        for (Buffer* b : playing) {
            // Volume is in hundredths of a decibel, so dividing by 2000 gives the power of ten: 0
            // gives 1, and -2000 (20 dB down) gives 0.1.
            const float gain = (float)std::pow(10.0, b->m_volume / 2000.0) * b->distanceGain();
            // Pan lowers one side and leaves the other: a pan of 2000 turns the left down to 0.1
            // with the right at full level, and a negative pan does the reverse.
            const float left = b->m_pan > 0 ? (float)std::pow(10.0, -b->m_pan / 2000.0) : 1.0f;
            const float right = b->m_pan < 0 ? (float)std::pow(10.0, b->m_pan / 2000.0) : 1.0f;
            for (uint64_t i = 0; i < n; ++i) {
                // Asked for each device frame, which is how the rate is converted: a 24000 Hz
                // buffer on a 48000 Hz device gives each of its frames twice.
                const uint32_t at = b->cursorAt(m_played + i);
                // A one-shot buffer that ends inside the stretch adds nothing more; the zeros in
                // its place leave the other buffers as they are.
                if (!b->m_playing)
                    break;
                for (int c = 0; c < channels; ++c) {
                    // Pan touches the first two output channels; further ones get volume and
                    // distance gain alone.
                    const float side = c == 0 ? left : c == 1 ? right : 1.0f;
                    out[(size_t)i * (size_t)channels + (size_t)c] += b->sampleAt(at, c) * gain * side;
                }
            }
        }
        PlatAudioSinkAppend(m_endpointId, m_mixFormat, out.data(), out.size() * sizeof(float));
        m_lastFormat = m_mixFormat;
        m_played += n;
    }
}

// Run by the audio clock through the hook the first device added. It takes s_lock for the whole
// walk, as Device::catchUp() expects.
void catchUpAll(void*) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (Device* d : s_devices)
        d->catchUp();
}

PlatHResult Device::GetCaps(PlatDSCaps* caps) {
    if (PlatHResult r = called(PLAT_DS_GETCAPS, "GetCaps"))
        return r;
    // The caller has to fill in the size first; a structure of another size is refused before
    // anything is written to it.
    if (!caps || caps->size != sizeof(PlatDSCaps))
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    memset(caps, 0, sizeof(*caps));
    caps->size = sizeof(PlatDSCaps);
    caps->flags = s_config.emulated ? (uint32_t)PLAT_DSCAPS_EMULDRIVER : 0u;
    caps->minSecondaryRate = s_config.minRate;
    caps->maxSecondaryRate = s_config.maxRate;
    caps->primaryBuffers = 1;
    // The maximum figures come from the configuration as it is now, the free ones from this
    // device's own counts, which fall as its buffers take voices.
    caps->maxHwMixingAll = caps->maxHwMixingStreaming = s_config.freeHwStreaming;
    caps->freeHwMixingAll = caps->freeHwMixingStreaming = (uint32_t)m_free[0];
    caps->maxHw3DAll = caps->maxHw3DStreaming = s_config.maxHw3D;
    caps->freeHw3DAll = caps->freeHw3DStreaming = (uint32_t)m_free[1];
    return PLAT_DS_OK;
}

PlatHResult Device::CreateSoundBuffer(const void* description, PlatDirectSoundBuffer** buffer, void*) {
    if (!description || !buffer)
        return PLAT_DSERR_INVALIDPARAM;
    *buffer = nullptr;
    PlatDSBufferDesc d;
    memset(&d, 0, sizeof(d));
    // The first field of either description layout is its size, and it decides how many bytes may
    // be read. With the shorter layout, the rest of d stays zero from the memset.
    const uint32_t size = *(const uint32_t*)description;
    if (size == sizeof(PlatDSBufferDesc) && s_config.fullDescriptionRefused)
        return PLAT_DSERR_INVALIDPARAM;
    if (size == sizeof(PlatDSBufferDesc))
        memcpy(&d, description, sizeof(d));
    else if (size == sizeof(PlatDSBufferDesc1))
        memcpy(&d, description, sizeof(PlatDSBufferDesc1));
    else
        return PLAT_DSERR_INVALIDPARAM;
    const bool primary = d.flags & PLAT_DSBCAPS_PRIMARYBUFFER;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Noted before called() can refuse, so a test also sees the description of a refused attempt.
    // The bool serves as the index: 0 secondary, 1 primary.
    s_lastDescSize[primary] = size;
    s_lastDescFlags[primary] = d.flags;
    if (primary) {
        if (PlatHResult r = called(PLAT_DS_CREATE_PRIMARY, "CreateSoundBuffer primary 0x%X", d.flags))
            return r;
        *buffer = new Buffer(this, true, d.flags);
        return PLAT_DS_OK;
    }
    if (PlatHResult r = called(PLAT_DS_CREATE_BUFFER, "CreateSoundBuffer 0x%X %u", d.flags, d.bufferBytes))
        return r;
    if (!d.format)
        return PLAT_DSERR_INVALIDPARAM;
    const size_t bytes = formatBytes(d.format);
    // The raw format is kept before it is parsed, so PlatDSoundLastFormat also shows one that was
    // rejected.
    s_lastFormat[0].assign((const unsigned char*)d.format, (const unsigned char*)d.format + bytes);
    PlatAudioFormat format;
    if (!PlatWaveFormatRead(d.format, bytes, &format))
        return PLAT_DSERR_BADFORMAT;
    // The buffer must hold whole frames: with 4-byte frames, 1000 bytes make 250 frames and 1002
    // bytes are refused. The position and wrap arithmetic counts in frames and relies on this.
    if (!d.bufferBytes || d.bufferBytes % (uint32_t)format.frameBytes())
        return PLAT_DSERR_INVALIDPARAM;
    Buffer* b = new Buffer(this, false, d.flags);
    // A buffer placed in hardware takes its voice now; one placed at play
    // time, when it plays in hardware.
    if ((d.flags & PLAT_DSBCAPS_LOCHARDWARE) && !b->takeVoice()) {
        // Release runs the destructor, which takes the buffer off the device's list and lowers the
        // live count again. The caller's pointer stays null.
        b->Release();
        return PLAT_DSERR_ALLOCATED;
    }
    b->m_format = format;
    b->m_frequency = (uint32_t)format.rate;
    b->m_data = std::make_shared<BufferData>();
    b->m_data->bytes.assign(d.bufferBytes, 0);
    *buffer = b;
    return PLAT_DS_OK;
}

// The copy shares the original's sample data but has its own cursor, settings and voice. It starts
// stopped at frame 0, even if the original is playing.
PlatHResult Device::DuplicateSoundBuffer(PlatDirectSoundBuffer* original, PlatDirectSoundBuffer** duplicate) {
    if (PlatHResult r = called(PLAT_DS_DUPLICATE, "DuplicateSoundBuffer"))
        return r;
    if (!original || !duplicate)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // The cast is unchecked, so the original has to be a buffer made by this implementation.
    Buffer* o = (Buffer*)original;
    if (o->m_primary)
        return PLAT_DSERR_INVALIDPARAM;
    Buffer* b = new Buffer(this, false, o->m_flags);
    // The copy needs a hardware voice of its own, so duplication can fail with no voice left
    // although the original plays on.
    if ((o->m_flags & PLAT_DSBCAPS_LOCHARDWARE) && !b->takeVoice()) {
        b->Release();
        return PLAT_DSERR_ALLOCATED;
    }
    b->m_format = o->m_format;
    b->m_frequency = o->m_frequency;
    b->m_volume = o->m_volume;
    b->m_pan = o->m_pan;
    b->m_params3D = o->m_params3D;
    // Bytes written through one buffer's Lock are heard from both, and the data lives until the
    // last buffer sharing it is gone.
    b->m_data = o->m_data;
    *duplicate = b;
    return PLAT_DS_OK;
}

// ---- 3-D interfaces -------------------------------------------------------------------------

class Listener : public PlatDirectSound3DListener {
public:
    // The reference on the device lets the listener outlive the primary buffer it was asked from.
    explicit Listener(Device* device) : m_device(device) { device->AddRef(); }
    ~Listener() override { m_device->Release(); }
    PlatHResult SetAllParameters(const PlatDS3DListener* p, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_LISTENER_SET, "Listener.SetAllParameters %u", apply))
            return r;
        if (!p || p->size != sizeof(PlatDS3DListener))
            return PLAT_DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // A deferred change is parked on the device and has no effect on the sound until the
        // commit; any other apply value takes effect at once.
        if (apply == PLAT_DS3D_DEFERRED) {
            m_device->m_pendingListener = *p;
            m_device->m_listenerPending = true;
        } else {
            m_device->catchUp(); // what played so far played where the listener was
            s_listener = *p;
        }
        return PLAT_DS_OK;
    }
    PlatHResult CommitDeferredSettings() override {
        if (PlatHResult r = called(PLAT_DS_COMMIT, "Listener.CommitDeferredSettings"))
            return r;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // The time up to now is mixed with the old listener and 3-D settings before either is
        // replaced.
        m_device->catchUp();
        if (m_device->m_listenerPending)
            s_listener = m_device->m_pendingListener;
        m_device->m_listenerPending = false;
        // Listener and buffers change together under the lock, so no mix sees one without the
        // other. Only this device's buffers are committed.
        for (Buffer* b : m_device->m_buffers)
            if (b->m_pending3DSet) {
                b->m_params3D = b->m_pending3D;
                b->m_pending3DSet = false;
            }
        return PLAT_DS_OK;
    }
    Device* m_device;
};

// ---- property sets ---------------------------------------------------------------------------

struct PropertyKey {
    PlatGuid guid;
    uint32_t id;
    // Orders by the raw bytes of the GUID, then by id. The order has no meaning beyond giving the
    // maps one that is consistent.
    bool operator<(const PropertyKey& o) const {
        const int c = memcmp(&guid, &o.guid, sizeof(guid));
        return c != 0 ? c < 0 : id < o.id;
    }
};
// Property state belongs to the process and not to a buffer: each PropertySet object reads and
// writes these same maps, whichever buffer it came from.
std::map<PropertyKey, uint32_t> s_propertySupport;
std::map<PropertyKey, std::vector<unsigned char>> s_propertyValues;
std::map<PropertyKey, bool> s_propertyRefused;
std::vector<PlatDSoundPropertyCall> s_propertyCalls;

// Holds no data of its own, so objects of this class are interchangeable. Answers come from what
// tests put in the maps and from values stored by earlier Set calls.
class PropertySet : public PlatKsPropertySet {
public:
    PlatHResult QuerySupport(const PlatGuid& set, uint32_t id, uint32_t* support) override {
        called(PLAT_DS_CALLS, "PropertySet.QuerySupport %u", id);
        if (!support)
            return PLAT_DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // A property without an entry has support 0 and is reported as not found. Refusals are not
        // looked at here, so a refused property can still be announced as supported.
        auto it = s_propertySupport.find({set, id});
        *support = it == s_propertySupport.end() ? 0 : it->second;
        return *support ? PLAT_DS_OK : PLAT_E_NOTFOUND_PROPERTY;
    }
    PlatHResult Get(const PlatGuid& set, uint32_t id, void*, uint32_t, void* data, uint32_t bytes,
                    uint32_t* returned) override {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // Logged before the permission check, so a refused read shows too. A read carries no data,
        // so its entry holds zeros of the size asked for.
        s_propertyCalls.push_back({false, set, id, std::vector<unsigned char>(bytes, 0)});
        if (!allowed(set, id, PLAT_KSPROPERTY_SUPPORT_GET) || !data)
            return PLAT_E_NOTFOUND_PROPERTY;
        // Cleared first so that a short stored value leaves no old bytes behind: 4 stored bytes
        // read into 8 give those 4 and then 4 zeros. A longer value is cut to the caller's size.
        memset(data, 0, bytes);
        auto it = s_propertyValues.find({set, id});
        if (it != s_propertyValues.end())
            memcpy(data, it->second.data(), std::min<size_t>(bytes, it->second.size()));
        if (returned)
            *returned = bytes;
        return PLAT_DS_OK;
    }
    PlatHResult Set(const PlatGuid& set, uint32_t id, void*, uint32_t, void* data, uint32_t bytes) override {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        const unsigned char* p = (const unsigned char*)data;
        // A write with a null pointer is logged with no bytes and then rejected below.
        s_propertyCalls.push_back(
            {true, set, id, p ? std::vector<unsigned char>(p, p + bytes) : std::vector<unsigned char>()});
        if (!allowed(set, id, PLAT_KSPROPERTY_SUPPORT_SET) || !data)
            return PLAT_E_NOTFOUND_PROPERTY;
        // Replaces the whole earlier value, including its length; a later Get reads it back if
        // reading is supported too.
        s_propertyValues[{set, id}].assign(p, p + bytes);
        return PLAT_DS_OK;
    }

private:
    // A refusal outweighs support. Without one, the property needs an entry with the bit for this
    // kind of access, so a property nobody configured is denied.
    static bool allowed(const PlatGuid& set, uint32_t id, uint32_t kind) {
        auto refused = s_propertyRefused.find({set, id});
        if (refused != s_propertyRefused.end() && refused->second)
            return false;
        auto it = s_propertySupport.find({set, id});
        return it != s_propertySupport.end() && (it->second & kind);
    }
};

class Buffer3D : public PlatDirectSound3DBuffer {
public:
    // The reference keeps the buffer alive, so the 3-D face can be used after the caller has
    // released the buffer itself.
    explicit Buffer3D(Buffer* buffer) : m_buffer(buffer) { buffer->AddRef(); }
    ~Buffer3D() override { m_buffer->Release(); }
    PlatHResult QueryInterface(const PlatGuid& iid, void** object) override {
        if (!object)
            return PLAT_E_POINTER;
        *object = nullptr;
        // The property set is reached through this 3-D face; Buffer::QueryInterface turns the same
        // request down.
        if (!PlatGuidEqual(iid, PLAT_IID_IKsPropertySet))
            return PlatUnknown::QueryInterface(iid, object);
        if (PlatHResult r = called(PLAT_DS_PROPERTYSET, "QueryInterface property set"))
            return r;
        *object = static_cast<PlatKsPropertySet*>(new PropertySet);
        return PLAT_DS_OK;
    }
    PlatHResult GetAllParameters(PlatDS3DBuffer* p) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_GET, "Buffer3D.GetAllParameters"))
            return r;
        if (!p)
            return PLAT_DSERR_INVALIDPARAM;
        // Returns the settings in force; deferred ones do not show until they are committed.
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        *p = m_buffer->m_params3D;
        return PLAT_DS_OK;
    }
    PlatHResult SetAllParameters(const PlatDS3DBuffer* p, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_SET, "Buffer3D.SetAllParameters %u", apply))
            return r;
        if (!p || p->size != sizeof(PlatDS3DBuffer))
            return PLAT_DSERR_INVALIDPARAM;
        change(apply, [&](PlatDS3DBuffer& q) { q = *p; });
        return PLAT_DS_OK;
    }
    PlatHResult SetMinDistance(float distance, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_SET, "Buffer3D.SetMinDistance %g %u", distance, apply))
            return r;
        change(apply, [&](PlatDS3DBuffer& q) { q.minDistance = distance; });
        return PLAT_DS_OK;
    }
    PlatHResult SetMaxDistance(float distance, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_SET, "Buffer3D.SetMaxDistance %g %u", distance, apply))
            return r;
        change(apply, [&](PlatDS3DBuffer& q) { q.maxDistance = distance; });
        return PLAT_DS_OK;
    }
    PlatHResult SetMode(uint32_t mode, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_SET, "Buffer3D.SetMode %u %u", mode, apply))
            return r;
        change(apply, [&](PlatDS3DBuffer& q) { q.mode = mode; });
        return PLAT_DS_OK;
    }
    PlatHResult SetPosition(float x, float y, float z, uint32_t apply) override {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D_SET, "Buffer3D.SetPosition %g %g %g %u", x, y, z, apply))
            return r;
        change(apply, [&](PlatDS3DBuffer& q) { q.position = {x, y, z}; });
        return PLAT_DS_OK;
    }

private:
    // Common path of the setters: edit changes one or more fields of either the live or the
    // pending settings, under the lock.
    template <typename F>
    void change(uint32_t apply, F edit) {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        if (apply == PLAT_DS3D_DEFERRED) {
            // The first deferred edit starts from a copy of the live settings and later ones add
            // to it. A deferred minimum distance followed by a deferred position therefore commits
            // both and keeps the other fields.
            if (!m_buffer->m_pending3DSet)
                m_buffer->m_pending3D = m_buffer->m_params3D;
            edit(m_buffer->m_pending3D);
            m_buffer->m_pending3DSet = true;
        } else {
            // Time already played is mixed at the old distance level before the live settings
            // change.
            if (m_buffer->m_device)
                m_buffer->m_device->catchUp();
            edit(m_buffer->m_params3D);
        }
    }
    Buffer* m_buffer;
};

// ---- buffer operations ----------------------------------------------------------------------

PlatHResult Buffer::QueryInterface(const PlatGuid& iid, void** object) {
    if (!object)
        return PLAT_E_POINTER;
    *object = nullptr;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (PlatGuidEqual(iid, PLAT_IID_IDirectSound3DListener)) {
        if (PlatHResult r = called(PLAT_DS_LISTENER, "QueryInterface listener"))
            return r;
        // The listener belongs to a primary buffer made with 3-D control. The refusal set by a
        // test is checked before this, so the request is logged even when the buffer does not
        // qualify.
        if (!m_primary || !(m_flags & PLAT_DSBCAPS_CTRL3D) || !m_device)
            return PLAT_E_NOINTERFACE;
        *object = static_cast<PlatDirectSound3DListener*>(new Listener(m_device));
        return PLAT_DS_OK;
    }
    if (PlatGuidEqual(iid, PLAT_IID_IDirectSound3DBuffer)) {
        if (PlatHResult r = called(PLAT_DS_BUFFER3D, "QueryInterface 3-D buffer"))
            return r;
        if (m_primary || !(m_flags & PLAT_DSBCAPS_CTRL3D))
            return PLAT_E_NOINTERFACE;
        *object = static_cast<PlatDirectSound3DBuffer*>(new Buffer3D(this));
        return PLAT_DS_OK;
    }
    // Still logged and open to a refusal of its own, but a plain buffer has no property set to
    // give.
    if (PlatGuidEqual(iid, PLAT_IID_IKsPropertySet)) {
        if (PlatHResult r = called(PLAT_DS_PROPERTYSET, "QueryInterface property set"))
            return r;
        return PLAT_E_NOINTERFACE;
    }
    return PlatUnknown::QueryInterface(iid, object);
}

PlatHResult Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    if (PlatHResult r = called(PLAT_DS_POSITION, "GetCurrentPosition"))
        return r;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_primary || !m_device)
        return PLAT_DSERR_INVALIDPARAM;
    // Has to come before cursorAt(), which may mark a one-shot buffer stopped and so remove it
    // from the mix.
    m_device->catchUp();
    const uint32_t n = frames();
    const uint32_t at = cursorAt(m_device->framesNow());
    // Worked out after cursorAt(), since that call may have just cleared m_playing, and a stopped
    // buffer has no lead. A lead of 15 ms at 48000 Hz is 720 frames.
    const uint32_t lead = m_playing ? (uint32_t)((uint64_t)s_config.writeLeadMs * m_frequency / 1000u) : 0;
    const uint32_t frameBytes = (uint32_t)m_format.frameBytes();
    if (play)
        *play = at * frameBytes;
    // The write cursor wraps at the end: play frame 900 with a lead of 720 in a 1000-frame buffer
    // gives 620. Both positions are returned in bytes.
    if (write)
        *write = n ? (uint32_t)((at + lead) % n) * frameBytes : 0;
    return PLAT_DS_OK;
}

PlatHResult Buffer::Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* len1, void** ptr2, uint32_t* len2,
                         uint32_t flags) {
    if (PlatHResult r = called(PLAT_DS_LOCK, "Lock %u %u %u", offset, bytes, flags))
        return r;
    if (!ptr1 || !len1)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_primary)
        return PLAT_DSERR_INVALIDPARAM;
    if (m_lost)
        return PLAT_DSERR_BUFFERLOST;
    const uint32_t size = (uint32_t)m_data->bytes.size();
    // Bit 2 asks for the whole buffer and bit 1 for a start at the write cursor. With both, the
    // region begins at the cursor and wraps round to it.
    if (flags & 2)
        bytes = size;
    if (flags & 1) {
        uint32_t write = 0;
        // Logged as a position call of its own. If a test has set a refusal for that kind, write
        // stays 0 and the lock starts at the beginning.
        GetCurrentPosition(nullptr, &write);
        offset = write;
    }
    if (offset >= size || !bytes || bytes > size)
        return PLAT_DSERR_INVALIDPARAM;
    // A region running past the end is split in two. In a 1000-byte buffer, 300 bytes from 900
    // give 100 bytes there and 200 at the start. The pointers lead straight into the sample data,
    // with no copy between.
    const uint32_t first = std::min(bytes, size - offset);
    *ptr1 = m_data->bytes.data() + offset;
    *len1 = first;
    if (ptr2)
        *ptr2 = first < bytes ? m_data->bytes.data() : nullptr;
    if (len2)
        *len2 = bytes - first;
    return PLAT_DS_OK;
}

PlatHResult Buffer::Unlock(void* ptr1, uint32_t len1, void* ptr2, uint32_t len2) {
    if (PlatHResult r = called(PLAT_DS_UNLOCK, "Unlock %u %u", len1, len2))
        return r;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_primary || !m_data)
        return PLAT_DSERR_INVALIDPARAM;
    const unsigned char* begin = m_data->bytes.data();
    const unsigned char* end = begin + m_data->bytes.size();
    // The bytes were written in place, so there is nothing to copy back; Unlock just checks that
    // each region lies within the buffer. A null pointer passes, as the second region is null when
    // the lock did not wrap.
    auto inside = [&](void* p, uint32_t n) {
        return !p || ((const unsigned char*)p >= begin && (const unsigned char*)p + n <= end);
    };
    return inside(ptr1, len1) && inside(ptr2, len2) ? PLAT_DS_OK : PLAT_DSERR_INVALIDPARAM;
}

PlatHResult Buffer::Play(uint32_t, uint32_t, uint32_t flags) {
    if (PlatHResult r = called(PLAT_DS_PLAY, "Play %u", flags))
        return r;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // The primary buffer has no data to play, so the call succeeds without effect.
    if (m_primary || !m_device)
        return PLAT_DS_OK;
    if (m_lost)
        return PLAT_DSERR_BUFFERLOST;
    // A buffer with deferred placement takes its voice here. This stands before any state change,
    // so a failure leaves the buffer playing or stopped as it was.
    if ((m_flags & PLAT_DSBCAPS_LOCDEFER) && (flags & PLAT_DSBPLAY_LOCHARDWARE) && !takeVoice())
        return PLAT_DSERR_ALLOCATED;
    m_device->catchUp();
    // Needed before m_looping changes below. A looping buffer of 1000 frames that has run 2500
    // stands at 500; without the new origin, a switch to one-shot would count 2500 as past the end
    // and stop it.
    rebase();
    // Playing a buffer that already plays does not restart it; only its looping flag is updated.
    if (!m_playing) {
        m_playing = true;
        m_p0 = m_stoppedFrame;
        m_d0 = m_device->framesNow();
    }
    m_looping = flags & PLAT_DSBPLAY_LOOPING;
    return PLAT_DS_OK;
}

PlatHResult Buffer::Stop() {
    if (PlatHResult r = called(PLAT_DS_STOP, "Stop"))
        return r;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_primary || !m_device)
        return PLAT_DS_OK;
    // The frames due are written while the buffer still counts as playing; afterwards the mix
    // would skip it.
    m_device->catchUp();
    rebase();
    m_playing = false;
    // A voice taken at play time is given back here. A buffer created in hardware keeps its voice
    // until it is destroyed.
    if (m_flags & PLAT_DSBCAPS_LOCDEFER)
        giveVoice();
    return PLAT_DS_OK;
}

PlatHResult Buffer::SetCurrentPosition(uint32_t position) {
    if (PlatHResult r = called(PLAT_DS_SETPOSITION, "SetCurrentPosition %u", position))
        return r;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_primary || !m_data || position >= m_data->bytes.size())
        return PLAT_DSERR_INVALIDPARAM;
    if (m_device)
        m_device->catchUp();
    // Sets m_d0 to the present, so that the new m_p0 below counts from now and the time already
    // played is not added to it.
    rebase();
    // Rounds down to a whole frame: byte 1003 with 4-byte frames becomes frame 250.
    const uint32_t frame = position / (uint32_t)m_format.frameBytes();
    if (m_playing)
        m_p0 = frame;
    else
        m_stoppedFrame = frame;
    return PLAT_DS_OK;
}

PlatHResult Buffer::SetVolume(int32_t volume) {
    if (PlatHResult r = called(PLAT_DS_VOLUME, "SetVolume %d", volume))
        return r;
    // Volume can only lower the level: 0 is full and -10000, or 100 dB down, is the least
    // accepted.
    if (volume > 0 || volume < -10000)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_device)
        m_device->catchUp();
    m_volume = volume;
    return PLAT_DS_OK;
}

PlatHResult Buffer::SetPan(int32_t pan) {
    if (PlatHResult r = called(PLAT_DS_PAN, "SetPan %d", pan))
        return r;
    // Pan runs from -10000 (right side lowered) through 0 to 10000 (left side lowered).
    if (pan > 10000 || pan < -10000)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_device)
        m_device->catchUp();
    m_pan = pan;
    return PLAT_DS_OK;
}

PlatHResult Buffer::SetFrequency(uint32_t frequency) {
    if (PlatHResult r = called(PLAT_DS_FREQUENCY, "SetFrequency %u", frequency))
        return r;
    if (m_primary || (frequency && (frequency < s_config.minRate || frequency > s_config.maxRate)))
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_device)
        m_device->catchUp();
    // Play up to now must be counted at the old frequency. On a 48000 Hz device, a buffer that ran
    // one second at 24000 stands at frame 24000; setting 48000 without this would move it to
    // 48000.
    rebase();
    // Zero restores the rate of the buffer's own format, which is why the range check above lets
    // it through.
    m_frequency = frequency ? frequency : (uint32_t)m_format.rate;
    return PLAT_DS_OK;
}

PlatHResult Buffer::SetFormat(const void* format) {
    if (PlatHResult r = called(PLAT_DS_SETFORMAT, "SetFormat"))
        return r;
    if (!m_primary || !format)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    const size_t bytes = formatBytes(format);
    // The raw bytes are kept for PlatDSoundLastFormat. The parsed format is used only to choose
    // the result, and the device goes on mixing in its endpoint's format.
    s_lastFormat[1].assign((const unsigned char*)format, (const unsigned char*)format + bytes);
    PlatAudioFormat f;
    return PlatWaveFormatRead(format, bytes, &f) ? PLAT_DS_OK : PLAT_DSERR_BADFORMAT;
}

PlatHResult Buffer::GetStatus(uint32_t* status) {
    if (PlatHResult r = called(PLAT_DS_STATUS, "GetStatus"))
        return r;
    if (!status)
        return PLAT_DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (m_device && !m_primary) {
        m_device->catchUp();
        // Called for its side effect: a one-shot buffer whose time has run out is marked stopped,
        // so the status below does not report it as playing.
        cursorAt(m_device->framesNow());
    }
    *status = (m_playing ? (uint32_t)PLAT_DSBSTATUS_PLAYING : 0u) |
              (m_playing && m_looping ? (uint32_t)PLAT_DSBSTATUS_LOOPING : 0u) |
              (m_lost ? (uint32_t)PLAT_DSBSTATUS_BUFFERLOST : 0u);
    return PLAT_DS_OK;
}

// Shared by both creation entry points, which differ in the name they log. The endpoint is
// resolved before the Device is made, so a failure leaves nothing behind and the caller's pointer
// null.
PlatHResult create(const char* name, const PlatGuid* device, PlatDirectSound8** out) {
    if (PlatHResult r = called(PLAT_DS_CREATE, "%s", name))
        return r;
    if (!out)
        return PLAT_DSERR_INVALIDPARAM;
    *out = nullptr;
    const std::string id = endpointOf(device, PLAT_AUDIO_RENDER);
    PlatAudioEndpointDesc e;
    if (id.empty() || !PlatAudioFindEndpoint(id, &e))
        return PLAT_DSERR_NODRIVER;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    *out = new Device(id, e);
    return PLAT_DS_OK;
}

// ---- capture --------------------------------------------------------------------------------

std::atomic<int> s_liveCaptureBuffers{0};
// Size fields of the last capture description, noted even when the creation was refused.
uint32_t s_lastCaptureSize = 0, s_lastCaptureBytes = 0;

// Owns its stream and a ring of the size asked for. The clock hook does not reach it: frames move
// from the stream into the ring when Stop, GetCurrentPosition or Lock asks.
class CaptureBuffer : public PlatDirectSoundCaptureBuffer {
public:
    CaptureBuffer(PlatAudioStream* stream, uint32_t bytes) : m_stream(stream), m_ring(bytes, 0) {
        ++s_liveCaptureBuffers;
    }
    ~CaptureBuffer() override {
        PlatAudioStreamClose(m_stream);
        --s_liveCaptureBuffers;
    }
    PlatHResult Start(uint32_t flags) override {
        if (PlatHResult r = called(PLAT_DS_CAPTURE_START, "Capture.Start %u", flags))
            return r;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        m_looping = flags & PLAT_DSCBSTART_LOOPING;
        // Starting a running buffer changes its looping flag and nothing else.
        if (!m_running) {
            // A one-shot buffer that filled up left its cursor at the end, which is outside the
            // ring, so a new start goes back to the beginning. After an ordinary Stop the cursor
            // stays and recording goes on from there.
            if (m_write >= m_ring.size())
                m_write = 0;
            m_running = true;
            // Counting starts at the stream's present position, so frames from before the start
            // are not taken as due.
            m_consumed = PlatAudioStreamPosition(m_stream);
            PlatAudioStreamStart(m_stream);
        }
        return PLAT_DS_OK;
    }
    PlatHResult Stop() override {
        called(PLAT_DS_CALLS, "Capture.Stop");
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // Takes in the last frames before the stream stops. This may itself fill a one-shot buffer
        // and stop the stream, which is why m_running is tested afterwards.
        catchUp();
        if (m_running)
            PlatAudioStreamStop(m_stream);
        m_running = false;
        return PLAT_DS_OK;
    }
    PlatHResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
        if (PlatHResult r = called(PLAT_DS_CAPTURE_POSITION, "Capture.GetCurrentPosition"))
            return r;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        catchUp();
        // Both cursors are the same, as all bytes before the write position are ready to read. For
        // a full one-shot buffer they equal the ring size.
        if (capture)
            *capture = m_write;
        if (read)
            *read = m_write;
        return PLAT_DS_OK;
    }
    PlatHResult Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* len1, void** ptr2, uint32_t* len2,
                     uint32_t) override {
        if (PlatHResult r = called(PLAT_DS_CAPTURE_LOCK, "Capture.Lock %u %u", offset, bytes))
            return r;
        if (!ptr1 || !len1)
            return PLAT_DSERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        catchUp();
        const uint32_t size = (uint32_t)m_ring.size();
        if (offset >= size || !bytes || bytes > size)
            return PLAT_DSERR_INVALIDPARAM;
        // Split as in a playback buffer: in a ring of 4000 bytes, 800 bytes from 3600 give 400
        // there and 400 at the start. The caller reads the ring itself, so later captures can
        // overwrite the region.
        const uint32_t first = std::min(bytes, size - offset);
        *ptr1 = m_ring.data() + offset;
        *len1 = first;
        if (ptr2)
            *ptr2 = first < bytes ? m_ring.data() : nullptr;
        if (len2)
            *len2 = bytes - first;
        return PLAT_DS_OK;
    }
    PlatHResult Unlock(void*, uint32_t len1, void*, uint32_t len2) override {
        called(PLAT_DS_CALLS, "Capture.Unlock %u %u", len1, len2);
        return PLAT_DS_OK;
    }

private:
    // Takes what the source produced since the last look into the ring.
    void catchUp() {
        // Expects s_lock to be held by the caller.
        if (!m_running)
            return;
        const uint64_t now = PlatAudioStreamPosition(m_stream);
        const PlatAudioFormat& f = PlatAudioStreamFormat(m_stream);
        const uint32_t frameBytes = (uint32_t)f.frameBytes();
        std::vector<unsigned char> frame(frameBytes);
        // Moves one frame at a time so the ring's end is met exactly: the cursor either wraps to 0
        // or stops a one-shot buffer there.
        while (m_consumed < now && m_running) {
            if (!PlatAudioStreamCaptureRead(m_stream, frame.data(), 1))
                break;
            ++m_consumed;
            memcpy(m_ring.data() + m_write, frame.data(), frameBytes);
            m_write += frameBytes;
            if (m_write >= m_ring.size()) {
                // A one-shot buffer stops full, its cursors at its end, until
                // it is started again.
                if (!m_looping) {
                    m_running = false;
                    PlatAudioStreamStop(m_stream);
                    break;
                }
                m_write = 0;
            }
        }
        m_consumed = now;
    }

    PlatAudioStream* m_stream;
    std::vector<unsigned char> m_ring;
    uint32_t m_write = 0;
    uint64_t m_consumed = 0;
    bool m_running = false;
    bool m_looping = false;
};

// Remembers only the endpoint; the stream is opened for each capture buffer, in the format that
// buffer asks for.
class Capture : public PlatDirectSoundCapture {
public:
    explicit Capture(const std::string& endpointId) : m_endpointId(endpointId) {}
    PlatHResult CreateCaptureBuffer(const PlatDSCBufferDesc* d, PlatDirectSoundCaptureBuffer** buffer, void*) override {
        if (!d || !buffer)
            return PLAT_DSERR_INVALIDPARAM;
        *buffer = nullptr;
        {
            // Noted in a short lock of its own before called() can refuse, so a test sees refused
            // attempts as well.
            std::lock_guard<std::recursive_mutex> guard(s_lock);
            s_lastCaptureSize = d->size;
            s_lastCaptureBytes = d->bufferBytes;
        }
        if (PlatHResult r = called(PLAT_DS_CAPTURE_BUFFER, "CreateCaptureBuffer %u", d->bufferBytes))
            return r;
        PlatAudioFormat format;
        if (d->size != sizeof(PlatDSCBufferDesc) || !d->format ||
            !PlatWaveFormatRead(d->format, formatBytes(d->format), &format))
            return PLAT_DSERR_INVALIDPARAM;
        // Whole frames are required, because the ring is filled frame by frame and its cursor must
        // land exactly on the end.
        if (!d->bufferBytes || d->bufferBytes % (uint32_t)format.frameBytes())
            return PLAT_DSERR_INVALIDPARAM;
        // The stream's length is given in frames: 32000 bytes of 2-byte frames make 16000. The
        // CaptureBuffer takes the stream over and closes it in its destructor.
        PlatAudioStream* stream =
            PlatAudioStreamOpen(m_endpointId, true, format, d->bufferBytes / (uint32_t)format.frameBytes());
        if (!stream)
            return PLAT_DSERR_NODRIVER;
        *buffer = new CaptureBuffer(stream, d->bufferBytes);
        return PLAT_DS_OK;
    }
    std::string m_endpointId;
};

PlatHResult createCapture(const char* name, const PlatGuid* device, PlatDirectSoundCapture** out) {
    if (PlatHResult r = called(PLAT_DS_CAPTURE_CREATE, "%s", name))
        return r;
    if (!out)
        return PLAT_DSERR_INVALIDPARAM;
    *out = nullptr;
    // Any active capture endpoint is enough here; a stream that cannot be opened shows later, when
    // CreateCaptureBuffer fails.
    const std::string id = endpointOf(device, PLAT_AUDIO_CAPTURE);
    if (id.empty())
        return PLAT_DSERR_NODRIVER;
    *out = new Capture(id);
    return PLAT_DS_OK;
}

} // namespace

PlatHResult DirectSoundCaptureCreate8(const PlatGuid* device, PlatDirectSoundCapture** out, void*) {
    return createCapture("DirectSoundCaptureCreate8", device, out);
}

PlatHResult DirectSoundCaptureCreate(const PlatGuid* device, PlatDirectSoundCapture** out, void*) {
    return createCapture("DirectSoundCaptureCreate", device, out);
}

PlatHResult DirectSoundCaptureEnumerateA(PlatDSEnumCallback callback, void* context) {
    // Logged under PLAT_DS_CALLS, so a test cannot make the enumeration fail through
    // PlatDSoundFail.
    called(PLAT_DS_CALLS, "DirectSoundCaptureEnumerateA");
    return enumerate(PLAT_AUDIO_CAPTURE, "Primary Sound Capture Driver", callback, context);
}

int PlatDSoundLiveCaptureBuffers() {
    return s_liveCaptureBuffers.load();
}

void PlatDSoundLastCaptureDescriptor(uint32_t* size, uint32_t* bufferBytes) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (size)
        *size = s_lastCaptureSize;
    if (bufferBytes)
        *bufferBytes = s_lastCaptureBytes;
}

PlatHResult DirectSoundCreate8(const PlatGuid* device, PlatDirectSound8** out, void*) {
    return create("DirectSoundCreate8", device, out);
}

PlatHResult DirectSoundCreate(const PlatGuid* device, PlatDirectSound8** out, void*) {
    return create("DirectSoundCreate", device, out);
}

PlatHResult DirectSoundEnumerateA(PlatDSEnumCallback callback, void* context) {
    called(PLAT_DS_CALLS, "DirectSoundEnumerateA");
    return enumerate(PLAT_AUDIO_RENDER, "Primary Sound Driver", callback, context);
}

PlatHResult GetDeviceID(const PlatGuid* source, PlatGuid* dest) {
    called(PLAT_DS_CALLS, "GetDeviceID");
    if (!source || !dest)
        return PLAT_DSERR_INVALIDPARAM;
    // Any other GUID is handed back as it came, without a check that it names an endpoint.
    if (!PlatGuidEqual(*source, PLAT_DSDEVID_DefaultPlayback)) {
        *dest = *source;
        return PLAT_DS_OK;
    }
    // Resolves to the same endpoint that a creation with a null GUID would choose, and returns the
    // GUID enumeration lists it under.
    const std::string id = endpointOf(nullptr, PLAT_AUDIO_RENDER);
    if (id.empty())
        return PLAT_DSERR_NODRIVER;
    *dest = guidOf(id);
    return PLAT_DS_OK;
}

// Rates, speaker setup and write lead are read when needed, so they change for existing devices
// too. Free voice counts were copied when a device was made, so new ones apply to devices created
// afterwards.
void PlatDSoundSetConfig(const PlatDSoundConfig& config) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_config = config;
}

PlatDSoundConfig PlatDSoundGetConfig() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return s_config;
}

// The result is returned by each later call of this kind until it is changed; storing 0 lets them
// through again. A kind outside the table is ignored.
void PlatDSoundFail(PlatDSoundCall call, PlatHResult result) {
    if (call >= 0 && call < PLAT_DS_CALLS)
        s_fail[call].store(result);
}

std::vector<std::string> PlatDSoundCalls() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return s_calls;
}

void PlatDSoundClearCalls() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_calls.clear();
}

void PlatDSoundLoseBuffers() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (Device* d : s_devices)
        for (Buffer* b : d->m_buffers)
            if (!b->m_primary) {
                // What the buffers played before the loss is written first, since catchUp() leaves
                // lost buffers out of the mix.
                d->catchUp();
                b->m_lost = true;
            }
}

PlatDS3DListener PlatDSoundListener() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return s_listener;
}

int PlatDSoundLiveDevices() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return (int)s_devices.size();
}

int PlatDSoundLiveBuffers() {
    return s_liveBuffers.load();
}

std::vector<unsigned char> PlatDSoundLastFormat(bool primary) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return s_lastFormat[primary ? 1 : 0];
}

void PlatDSoundLastDescriptor(bool primary, uint32_t* size, uint32_t* flags) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (size)
        *size = s_lastDescSize[primary ? 1 : 0];
    if (flags)
        *flags = s_lastDescFlags[primary ? 1 : 0];
}

// Clears what tests set and what was logged. Devices and buffers that are still alive stay, along
// with their counts, so anything not released remains visible to the next test.
void PlatDSoundReset() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_config = PlatDSoundConfig();
    for (auto& f : s_fail)
        f.store(0);
    s_calls.clear();
    s_propertySupport.clear();
    s_propertyValues.clear();
    s_propertyRefused.clear();
    s_propertyCalls.clear();
    // A zeroed listener stands at the origin with a rolloff of 0, so a buffer with a positive
    // minimum distance does not fade until a listener is set.
    memset(&s_listener, 0, sizeof(s_listener));
    for (int i = 0; i < 2; ++i) {
        s_lastFormat[i].clear();
        s_lastDescSize[i] = s_lastDescFlags[i] = 0;
    }
}

// Replaces the support bits of one property; PropertySet tests them against the GET and SET bits
// separately, so one can be allowed without the other.
void PlatDSoundSetPropertySupport(const PlatGuid& set, uint32_t id, uint32_t support) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_propertySupport[{set, id}] = support;
}

// Stores the value without regard to support, so Get returns it only if reading is allowed as
// well.
void PlatDSoundSetPropertyValue(const PlatGuid& set, uint32_t id, const std::vector<unsigned char>& bytes) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_propertyValues[{set, id}] = bytes;
}

// Turns Get and Set down whatever the support bits say. Passing false lifts the refusal and the
// support bits count again.
void PlatDSoundRefuseProperty(const PlatGuid& set, uint32_t id, bool refuse) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_propertyRefused[{set, id}] = refuse;
}

// Returns a copy, in call order, of reads and writes including the refused ones; support queries
// go to the general call log instead.
std::vector<PlatDSoundPropertyCall> PlatDSoundPropertyCalls() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return s_propertyCalls;
}
