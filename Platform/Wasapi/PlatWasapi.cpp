// PlatWasapi: the multimedia device interfaces over the virtual audio device
// (see PlatWasapi.h).
#include "Platform/Wasapi/PlatWasapi.h"

#include "Platform/Audio/PlatAudio.h"

#include <atomic>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

// Leads a caller from endpoint lookup to a running stream: an enumerator makes devices, a device
// makes an audio client, and Initialize on that client opens the stream that its render, capture
// and clock objects then work on. Devices, clients and property stores carry just the endpoint
// identifier and look its description up again when a call needs it. Initialize has to succeed
// before Start, Stop, the buffer queries or GetService can. File-wide state holds one injectable
// result per call kind, a hook for the clock, and a record of the latest Initialize and stream per
// direction for tests to read.
const PlatGuid PLAT_CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const PlatGuid PLAT_IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const PlatGuid PLAT_IID_IMMEndpoint = {0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
const PlatGuid PLAT_IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const PlatGuid PLAT_IID_IAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const PlatGuid PLAT_IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
const PlatGuid PLAT_IID_IAudioCaptureClient = {
    0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
const PlatPropertyKey PLAT_PKEY_Device_DeviceDesc = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
const PlatPropertyKey PLAT_PKEY_DeviceInterface_FriendlyName = {
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};

namespace {

// One forced result per call kind, zero meaning none. They are atomics so a test can switch a
// failure on while another thread is inside the interfaces.
std::atomic<PlatHResult> s_fail[PLAT_WASAPI_CALLS];
std::atomic<void (*)()> s_positionHook{nullptr};
// Guards s_lastInit and s_lastStream, in which slot 0 is render and slot 1 is capture.
std::mutex s_recordLock;
PlatWasapiInitRecord s_lastInit[2];
// Borrowed pointers: the AudioClient that opened a stream owns and closes it, so a caller must
// keep that client alive while using one.
PlatAudioStream* s_lastStream[2] = {nullptr, nullptr};

// Callers test the result for nonzero and return it at once, so a forced success code such as 1
// also cuts the call short. Render and capture clients share the GET_BUFFER and RELEASE_BUFFER
// entries, so one setting affects both.
PlatHResult failure(PlatWasapiCall call) {
    return s_fail[call].load();
}

// UTF-8 to UTF-16 in task memory.
char16_t* wideCopy(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        uint32_t cp = c;
        // The lead byte tells how many continuation bytes follow: 0xC0 and up one, 0xE0 and up
        // two, 0xF0 and up three.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
        // or three continuation bytes.
        if (extra)
            cp = c & (0x3F >> extra);
        ++i;
        // Testing the index as well as the count keeps a sequence cut off at the end of the text
        // from reading past it.
        for (; extra > 0 && i < text.size(); --extra, ++i)
            cp = (cp << 6) | ((unsigned char)text[i] & 0x3F);
        if (cp >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
    }
    char16_t* p = (char16_t*)CoTaskMemAlloc((out.size() + 1) * sizeof(char16_t));
    if (p) {
        memcpy(p, out.data(), out.size() * sizeof(char16_t));
        // The terminator has to be written by hand, as the copy above covers only out.size()
        // units; the allocation has one extra unit for it.
        p[out.size()] = 0;
    }
    return p;
}

// Turns a caller's UTF-16 identifier into the UTF-8 form the endpoint lookup takes, one unit at a
// time: 0x00E9 becomes the bytes 0xC3 0xA9. A null pointer gives an empty string.
std::string narrowId(const char16_t* id) {
    std::string out;
    for (; id && *id; ++id) {
        const char16_t c = *id;
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The caller owns the 40-byte block. Null means the allocation failed, which GetMixFormat reports
// as out of memory while IsFormatSupported still gives its close-match answer.
void* mixFormatRecord(const PlatAudioFormat& f) {
    unsigned char* p = (unsigned char*)CoTaskMemAlloc(40);
    if (p)
        PlatWaveFormatWrite(f, p);
    return p;
}

// The size of a wave format record from its own words.
int recordBytes(const void* format) {
    const unsigned char* p = (const unsigned char*)format;
    const unsigned tag = p[0] | (p[1] << 8);
    return tag == 0xFFFE ? 40 : 18;
}

class Stream;

// Writes go straight to the stream, which belongs to the audio client. Holding a reference on that
// client keeps the stream open for as long as this object lives, even if the caller releases the
// client first. The client keeps no pointer back, so no reference cycle arises.
class RenderClient : public PlatAudioRenderClient {
public:
    explicit RenderClient(PlatAudioClient* owner, PlatAudioStream* stream) : m_owner(owner), m_stream(stream) {
        m_owner->AddRef();
    }
    ~RenderClient() override { m_owner->Release(); }
    PlatHResult GetBuffer(uint32_t frames, unsigned char** data) override {
        if (!data)
            return PLAT_E_POINTER;
        *data = nullptr;
        // The output pointer was cleared beforehand, so a forced failure cannot leave a stale
        // buffer address with the caller.
        if (PlatHResult f = failure(PLAT_WASAPI_GET_BUFFER))
            return f;
        *data = PlatAudioStreamRenderBuffer(m_stream, frames);
        // A null buffer from the stream is the sole sign of refusal, and it is reported as a
        // request larger than the space available.
        return *data ? PLAT_S_OK : PLAT_AUDCLNT_E_BUFFER_TOO_LARGE;
    }
    PlatHResult ReleaseBuffer(uint32_t frames, uint32_t) override {
        if (PlatHResult f = failure(PLAT_WASAPI_RELEASE_BUFFER))
            return f;
        return PlatAudioStreamRenderCommit(m_stream, frames) ? PLAT_S_OK : PLAT_E_INVALIDARG;
    }

protected:
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, PLAT_IID_IAudioRenderClient); }

private:
    PlatAudioClient* m_owner;
    PlatAudioStream* m_stream;
};

// The reading counterpart of RenderClient, with the same hold on the owner. A caller polls
// GetNextPacketSize, takes the packet with GetBuffer and hands its frames back with ReleaseBuffer.
class CaptureClient : public PlatAudioCaptureClient {
public:
    explicit CaptureClient(PlatAudioClient* owner, PlatAudioStream* stream) : m_owner(owner), m_stream(stream) {
        m_owner->AddRef();
    }
    ~CaptureClient() override { m_owner->Release(); }
    PlatHResult GetBuffer(unsigned char** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                          uint64_t* qpcPosition) override {
        if (!data || !frames || !flags)
            return PLAT_E_POINTER;
        if (PlatHResult f = failure(PLAT_WASAPI_GET_BUFFER))
            return f;
        *data = (unsigned char*)PlatAudioStreamCaptureBuffer(m_stream, frames);
        *flags = 0;
        // Both positions are optional outputs and are reported as zero; no timing is derived for
        // captured packets.
        if (devicePosition)
            *devicePosition = 0;
        if (qpcPosition)
            *qpcPosition = 0;
        // The empty answer has its top bit clear, so it counts as a success code. Callers have to
        // compare against it, or look at the frame count, and not merely test for failure.
        return *frames ? PLAT_S_OK : (PlatHResult)0x08890001; // AUDCLNT_S_BUFFER_EMPTY
    }
    PlatHResult ReleaseBuffer(uint32_t frames) override {
        if (PlatHResult f = failure(PLAT_WASAPI_RELEASE_BUFFER))
            return f;
        return PlatAudioStreamCaptureRelease(m_stream, frames) ? PLAT_S_OK : PLAT_E_INVALIDARG;
    }
    PlatHResult GetNextPacketSize(uint32_t* frames) override {
        if (!frames)
            return PLAT_E_POINTER;
        if (PlatHResult f = failure(PLAT_WASAPI_NEXT_PACKET))
            return f;
        *frames = PlatAudioStreamNextPacket(m_stream);
        return PLAT_S_OK;
    }

protected:
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, PLAT_IID_IAudioCaptureClient); }

private:
    PlatAudioClient* m_owner;
    PlatAudioStream* m_stream;
};

// Reports stream progress in units of its own frequency, so position divided by GetFrequency is
// time in seconds whatever the sample rate. It holds the owner for the same reason as the render
// client.
class Clock : public PlatAudioClock {
public:
    Clock(PlatAudioClient* owner, PlatAudioStream* stream, uint64_t frequency)
        : m_owner(owner), m_stream(stream), m_frequency(frequency) {
        m_owner->AddRef();
    }
    ~Clock() override { m_owner->Release(); }
    PlatHResult GetFrequency(uint64_t* frequency) override {
        if (!frequency)
            return PLAT_E_POINTER;
        *frequency = m_frequency;
        return PLAT_S_OK;
    }
    PlatHResult GetPosition(uint64_t* position, uint64_t* qpcPosition) override {
        if (!position)
            return PLAT_E_POINTER;
        // The hook runs before the failure test and before the position is read, so whatever a
        // test changes while holding the call here shows in this very answer. It is loaded once,
        // so clearing it at the same moment cannot turn the call into a null one.
        if (void (*hook)() = s_positionHook.load())
            hook();
        if (PlatHResult f = failure(PLAT_WASAPI_CLOCK_POSITION))
            return f;
        // Frames are scaled by frequency over sample rate: 24000 frames at 48000 Hz with a
        // frequency of 10000000 give 5000000, half a second. The product is formed in 128 bits
        // because it could outgrow 64 bits on a long run; the division rounds down.
        const uint64_t frames = PlatAudioStreamPosition(m_stream);
        *position =
            (uint64_t)((unsigned __int128)frames * m_frequency / (unsigned)PlatAudioStreamFormat(m_stream).rate);
        if (qpcPosition)
            *qpcPosition = 0;
        return PLAT_S_OK;
    }

protected:
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, PLAT_IID_IAudioClock); }

private:
    PlatAudioClient* m_owner;
    PlatAudioStream* m_stream;
    uint64_t m_frequency;
};

// Owns at most one stream, opened by Initialize and closed on destruction. The direction is either
// fixed beforehand through setCaptureFlow or taken from the endpoint and left open to one
// correction in GetService.
class AudioClient : public PlatAudioClient {
public:
    explicit AudioClient(const std::string& id) : m_id(id) {}
    ~AudioClient() override {
        if (m_stream)
            PlatAudioStreamClose(m_stream);
    }

    bool endpoint(PlatAudioEndpointDesc* e) const { return PlatAudioFindEndpoint(m_id, e); }

    // S_OK, S_FALSE (close match) or the not-supported result.
    PlatHResult check(int shareMode, const void* format, PlatAudioFormat* parsed) {
        PlatAudioEndpointDesc e;
        if (!endpoint(&e))
            return PLAT_E_NOTFOUND;
        PlatAudioFormat f;
        if (!format || !PlatWaveFormatRead(format, (size_t)recordBytes(format), &f))
            return PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT;
        if (parsed)
            *parsed = f;
        if (shareMode == PLAT_AUDCLNT_SHAREMODE_EXCLUSIVE) {
            // Exclusive mode has no conversion, so type, channels, rate and bits all have to equal
            // one listed format, and there is no close match.
            for (const PlatAudioFormat& x : e.exclusiveFormats)
                if (x.type == f.type && x.channels == f.channels && x.rate == f.rate && x.bits == f.bits)
                    return PLAT_S_OK;
            return PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        // Bit n of allowedChannels stands for n channels: 0x104 allows 2 and 8. The bound comes
        // first because shifting a 32-bit value by 32 or more is undefined.
        const bool channelsOk = f.channels < 32 && (e.allowedChannels >> f.channels & 1u);
        // Sample type and bit depth play no part in shared mode. A 44100 Hz format on a 48000 Hz
        // mix gets S_FALSE, however well the rest fits.
        return f.rate == e.mixFormat.rate && channelsOk ? PLAT_S_OK : PLAT_S_FALSE;
    }

    PlatHResult Initialize(int shareMode, uint32_t, int64_t bufferDuration, int64_t periodicity, const void* format,
                           const PlatGuid*) override {
        PlatAudioEndpointDesc e;
        // An endpoint serving both directions counts as render here, as does an unknown
        // identifier, because only PLAT_AUDIO_CAPTURE sets the flag.
        const bool capture = endpoint(&e) && e.flow == PLAT_AUDIO_CAPTURE;
        {
            // The request is recorded ahead of every check, so tests can see what was asked even
            // when the call fails. The enclosing braces release the lock early; the same
            // non-recursive mutex is taken again further down.
            std::lock_guard<std::mutex> guard(s_recordLock);
            PlatWasapiInitRecord& r = s_lastInit[capture ? 1 : 0];
            r.shareMode = shareMode;
            r.bufferDuration = bufferDuration;
            r.periodicity = periodicity;
            r.formatBytes = format ? recordBytes(format) : 0;
            // Clearing first keeps the tail of an earlier 40-byte record from showing behind a
            // shorter 18-byte one.
            memset(r.format, 0, sizeof(r.format));
            if (format)
                memcpy(r.format, format, (size_t)r.formatBytes);
        }
        if (PlatHResult f = failure(PLAT_WASAPI_INITIALIZE))
            return f;
        if (m_stream)
            return PLAT_AUDCLNT_E_ALREADY_INITIALIZED;
        PlatAudioFormat f;
        // Anything but an exact S_OK is refused, including the close match and a missing endpoint,
        // and all of these give the same unsupported-format result. The duration test also keeps a
        // negative value from turning huge in the unsigned arithmetic below.
        if (check(shareMode, format, &f) != PLAT_S_OK || bufferDuration <= 0)
            return PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT;
        // The duration counts 100-nanosecond units, so adding 9999999 before dividing by 10000000
        // rounds up. 30000 units (3 ms) at 44100 Hz is 132.3 frames and becomes 133; 100000 units
        // at 48000 Hz is exactly 480 and stays so.
        const uint64_t frames = ((unsigned __int128)bufferDuration * (unsigned)f.rate + 9999999u) / 10000000u;
        // The upper limit of 16777216 frames also makes the narrowing to 32 bits below lossless.
        if (!frames || frames > (1u << 24))
            return PLAT_E_INVALIDARG;
        // A direction set by the opening device outranks the endpoint's own flow, which cannot
        // settle the matter for an endpoint that serves both.
        m_capture = m_captureFlowKnown ? m_captureFlow : capture;
        m_stream = PlatAudioStreamOpen(m_id, m_capture, f, (uint32_t)frames);
        if (!m_stream)
            return PLAT_E_NOTFOUND;
        // Without a configured clock frequency the sample rate is used, which makes the clock's
        // position equal to the frame count.
        m_frequency = e.clockFrequency ? e.clockFrequency : (uint64_t)f.rate;
        std::lock_guard<std::mutex> guard(s_recordLock);
        s_lastStream[m_capture ? 1 : 0] = m_stream;
        return PLAT_S_OK;
    }
    PlatHResult GetBufferSize(uint32_t* frames) override {
        if (!frames)
            return PLAT_E_POINTER;
        if (PlatHResult f = failure(PLAT_WASAPI_BUFFER_SIZE))
            return f;
        if (!m_stream)
            return PLAT_AUDCLNT_E_NOT_INITIALIZED;
        *frames = PlatAudioStreamBufferFrames(m_stream);
        return PLAT_S_OK;
    }
    PlatHResult GetCurrentPadding(uint32_t* frames) override {
        if (!frames)
            return PLAT_E_POINTER;
        if (PlatHResult f = failure(PLAT_WASAPI_PADDING))
            return f;
        // Set up so that an injected failure is reported even on a client that was not
        // initialised, since the forced result is tested first.
        if (!m_stream)
            return PLAT_AUDCLNT_E_NOT_INITIALIZED;
        *frames = m_capture ? PlatAudioStreamNextPacket(m_stream) : PlatAudioStreamQueued(m_stream);
        return PLAT_S_OK;
    }
    PlatHResult IsFormatSupported(int shareMode, const void* format, void** closest) override {
        if (closest)
            *closest = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_FORMAT_SUPPORTED))
            return f;
        const PlatHResult answer = check(shareMode, format, nullptr);
        // In shared mode even an unreadable or null format is answered with the mix format as the
        // suggestion. In exclusive mode the refusal goes back unchanged and closest stays null.
        if (answer == PLAT_S_FALSE || (answer == PLAT_AUDCLNT_E_UNSUPPORTED_FORMAT && shareMode == 0)) {
            PlatAudioEndpointDesc e;
            if (!endpoint(&e))
                return PLAT_E_NOTFOUND;
            if (closest)
                *closest = mixFormatRecord(e.mixFormat);
            return PLAT_S_FALSE;
        }
        return answer;
    }
    PlatHResult GetMixFormat(void** format) override {
        if (!format)
            return PLAT_E_POINTER;
        *format = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_MIX_FORMAT))
            return f;
        PlatAudioEndpointDesc e;
        if (!endpoint(&e))
            return PLAT_E_NOTFOUND;
        *format = mixFormatRecord(e.mixFormat);
        return *format ? PLAT_S_OK : PLAT_E_OUTOFMEMORY;
    }
    PlatHResult GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
        if (PlatHResult f = failure(PLAT_WASAPI_DEVICE_PERIOD))
            return f;
        PlatAudioEndpointDesc e;
        if (!endpoint(&e))
            return PLAT_E_NOTFOUND;
        if (defaultPeriod)
            *defaultPeriod = e.defaultPeriod;
        if (minimumPeriod)
            *minimumPeriod = e.minimumPeriod;
        return PLAT_S_OK;
    }
    PlatHResult Start() override {
        if (PlatHResult f = failure(PLAT_WASAPI_START))
            return f;
        if (!m_stream)
            return PLAT_AUDCLNT_E_NOT_INITIALIZED;
        PlatAudioStreamStart(m_stream);
        // Stop does not reset this: once started, a stream is not swapped for one of the other
        // direction.
        m_started = true;
        return PLAT_S_OK;
    }
    PlatHResult Stop() override {
        if (PlatHResult f = failure(PLAT_WASAPI_STOP))
            return f;
        if (!m_stream)
            return PLAT_AUDCLNT_E_NOT_INITIALIZED;
        PlatAudioStreamStop(m_stream);
        return PLAT_S_OK;
    }
    PlatHResult GetService(const PlatGuid& iid, void** object) override {
        if (!object)
            return PLAT_E_POINTER;
        *object = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_SERVICE))
            return f;
        if (!m_stream)
            return PLAT_AUDCLNT_E_NOT_INITIALIZED;
        // An endpoint of both flows opened by its identifier learns its
        // direction from the first client asked of it.
        const bool wantsCapture = PlatGuidEqual(iid, PLAT_IID_IAudioCaptureClient);
        // Reopening is confined to a client whose direction is still unsettled and which has not
        // started. No service object can be holding the old stream at that point, since handing
        // one out settles the direction.
        if ((wantsCapture || PlatGuidEqual(iid, PLAT_IID_IAudioRenderClient)) && wantsCapture != m_capture &&
            !m_captureFlowKnown && !m_started) {
            // Format and size are read before closing, because the stream cannot be asked
            // afterwards; the new one then keeps the geometry the caller negotiated.
            const PlatAudioFormat format = PlatAudioStreamFormat(m_stream);
            const uint32_t frames = PlatAudioStreamBufferFrames(m_stream);
            PlatAudioStreamClose(m_stream);
            m_capture = wantsCapture;
            m_stream = PlatAudioStreamOpen(m_id, m_capture, format, frames);
            if (!m_stream)
                return PLAT_E_NOTFOUND;
            std::lock_guard<std::mutex> guard(s_recordLock);
            s_lastStream[m_capture ? 1 : 0] = m_stream;
        }
        // Any request that gets this far settles the direction, the clock included. Otherwise a
        // clock handed out first would be left with a closed stream when a capture client was
        // asked for later.
        m_captureFlowKnown = true;
        // Each interface is cast to its own type before becoming a void pointer, since the caller
        // casts it back to that type. A client for the opposite direction of the stream matches no
        // branch and ends as no-interface.
        if (PlatGuidEqual(iid, PLAT_IID_IAudioRenderClient) && !m_capture)
            *object = static_cast<PlatAudioRenderClient*>(new RenderClient(this, m_stream));
        else if (PlatGuidEqual(iid, PLAT_IID_IAudioCaptureClient) && m_capture)
            *object = static_cast<PlatAudioCaptureClient*>(new CaptureClient(this, m_stream));
        else if (PlatGuidEqual(iid, PLAT_IID_IAudioClock))
            *object = static_cast<PlatAudioClock*>(new Clock(this, m_stream, m_frequency));
        return *object ? PLAT_S_OK : PLAT_E_NOINTERFACE;
    }

    // A device of flow "both" is opened for capture by the capture enumeration.
    void setCaptureFlow(bool capture) {
        m_captureFlowKnown = true;
        m_captureFlow = capture;
    }

protected:
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, PLAT_IID_IAudioClient); }

private:
    std::string m_id;
    PlatAudioStream* m_stream = nullptr;
    bool m_capture = false;
    // True once the direction may no longer change, through setCaptureFlow or the first GetService
    // that found a stream.
    bool m_captureFlowKnown = false;
    bool m_captureFlow = false;
    bool m_started = false;
    // Replaced when Initialize succeeds, so a Clock does not see this starting value.
    uint64_t m_frequency = 48000;
};

class PropertyStore : public PlatPropertyStore {
public:
    explicit PropertyStore(const std::string& id) : m_id(id) {}
    PlatHResult GetValue(const PlatPropertyKey& key, PlatPropVariant* value) override {
        if (!value)
            return PLAT_E_POINTER;
        // Overwrites the value without freeing, so a caller reusing one must clear it first or its
        // old text leaks. It comes before the failure test so that an error also leaves an empty
        // value.
        PropVariantInit(value);
        if (PlatHResult f = failure(PLAT_WASAPI_PROPERTY))
            return f;
        PlatAudioEndpointDesc e;
        if (!PlatAudioFindEndpoint(m_id, &e))
            return PLAT_E_NOTFOUND;
        const std::string* text = nullptr;
        if (PlatGuidEqual(key.fmtid, PLAT_PKEY_Device_DeviceDesc.fmtid) && key.pid == PLAT_PKEY_Device_DeviceDesc.pid)
            text = &e.description;
        else if (PlatGuidEqual(key.fmtid, PLAT_PKEY_DeviceInterface_FriendlyName.fmtid) &&
                 key.pid == PLAT_PKEY_DeviceInterface_FriendlyName.pid)
            text = &e.friendlyName;
        // An unknown key is not an error: the caller gets success with the type still empty and
        // has to check vt before using the text.
        if (!text)
            return PLAT_S_OK; // empty
        value->text = wideCopy(*text);
        if (!value->text)
            return PLAT_E_OUTOFMEMORY;
        // The type is set only after the text exists, so a failed allocation leaves the value
        // marked empty.
        value->vt = PLAT_VT_LPWSTR;
        return PLAT_S_OK;
    }

private:
    std::string m_id;
};

class Endpoint : public PlatMMEndpoint {
public:
    explicit Endpoint(const std::string& id) : m_id(id) {}
    PlatHResult GetDataFlow(int* flow) override {
        if (!flow)
            return PLAT_E_POINTER;
        PlatAudioEndpointDesc e;
        if (!PlatAudioFindEndpoint(m_id, &e))
            return PLAT_E_NOTFOUND;
        *flow = e.flow;
        return PLAT_S_OK;
    }

private:
    std::string m_id;
};

// A device is no more than an identifier and the direction it was opened with, so it can outlive
// its endpoint; Activate then reports not found.
class Device : public PlatMMDevice {
public:
    Device(const std::string& id, int openedFlow) : m_id(id), m_openedFlow(openedFlow) {}
    PlatHResult Activate(const PlatGuid& iid, uint32_t, void*, void** object) override {
        if (!object)
            return PLAT_E_POINTER;
        *object = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_ACTIVATE))
            return f;
        if (!PlatGuidEqual(iid, PLAT_IID_IAudioClient))
            return PLAT_E_NOINTERFACE;
        if (!PlatAudioFindEndpoint(m_id, nullptr))
            return PLAT_E_NOTFOUND;
        AudioClient* client = new AudioClient(m_id);
        // Only a concrete direction is passed on. A device opened with PLAT_eAll leaves the choice
        // to the client, which starts from the endpoint's flow.
        if (m_openedFlow == PLAT_eRender || m_openedFlow == PLAT_eCapture)
            client->setCaptureFlow(m_openedFlow == PLAT_eCapture);
        *object = static_cast<PlatAudioClient*>(client);
        return PLAT_S_OK;
    }
    PlatHResult OpenPropertyStore(uint32_t, PlatPropertyStore** store) override {
        if (!store)
            return PLAT_E_POINTER;
        *store = new PropertyStore(m_id);
        return PLAT_S_OK;
    }
    PlatHResult GetId(char16_t** id) override {
        if (!id)
            return PLAT_E_POINTER;
        *id = wideCopy(m_id);
        return *id ? PLAT_S_OK : PLAT_E_OUTOFMEMORY;
    }
    PlatHResult QueryInterface(const PlatGuid& iid, void** object) override {
        // The endpoint view is a separate object with its own copy of the identifier, so it does
        // not depend on this device staying alive. A null output pointer falls through to the base
        // class.
        if (object && PlatGuidEqual(iid, PLAT_IID_IMMEndpoint)) {
            *object = static_cast<PlatMMEndpoint*>(new Endpoint(m_id));
            return PLAT_S_OK;
        }
        return PlatUnknown::QueryInterface(iid, object);
    }

private:
    std::string m_id;
    int m_openedFlow;
};

// A snapshot of identifiers taken at enumeration. Later changes to the endpoint list do not shift
// the indices, and each Item call makes a new Device.
class Collection : public PlatMMDeviceCollection {
public:
    std::vector<std::string> m_ids;
    PlatHResult GetCount(uint32_t* count) override {
        if (!count)
            return PLAT_E_POINTER;
        *count = (uint32_t)m_ids.size();
        return PLAT_S_OK;
    }
    PlatHResult Item(uint32_t index, PlatMMDevice** device) override {
        if (!device)
            return PLAT_E_POINTER;
        *device = nullptr;
        if (index >= m_ids.size())
            return PLAT_E_INVALIDARG;
        *device = new Device(m_ids[index], PLAT_eAll);
        return PLAT_S_OK;
    }
};

class Enumerator : public PlatMMDeviceEnumerator {
public:
    PlatHResult EnumAudioEndpoints(int flow, uint32_t stateMask, PlatMMDeviceCollection** devices) override {
        if (!devices)
            return PLAT_E_POINTER;
        *devices = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_ENUM_ENDPOINTS))
            return f;
        Collection* c = new Collection;
        for (const PlatAudioEndpointDesc& e : PlatAudioEndpoints()) {
            // Only the active bit of the mask is examined; without it, inactive endpoints are
            // listed too.
            if ((stateMask & PLAT_DEVICE_STATE_ACTIVE) && !e.active)
                continue;
            // Endpoints serving both directions appear in either listing. The flow is compared
            // directly with the caller's number, so the endpoint flows and the PLAT_e values must
            // keep the same numbering.
            if (flow != PLAT_eAll && e.flow != flow && e.flow != PLAT_AUDIO_BOTH)
                continue;
            c->m_ids.push_back(e.id);
        }
        *devices = c;
        return PLAT_S_OK;
    }
    PlatHResult GetDefaultAudioEndpoint(int flow, int, PlatMMDevice** device) override {
        if (!device)
            return PLAT_E_POINTER;
        *device = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_DEFAULT_ENDPOINT))
            return f;
        const std::string id = PlatAudioDefault(flow);
        PlatAudioEndpointDesc e;
        // No default, a default naming a missing endpoint and an inactive default all look the
        // same to the caller.
        if (id.empty() || !PlatAudioFindEndpoint(id, &e) || !e.active)
            return PLAT_E_NOTFOUND;
        *device = new Device(id, flow);
        return PLAT_S_OK;
    }
    PlatHResult GetDevice(const char16_t* id, PlatMMDevice** device) override {
        if (!device || !id)
            return PLAT_E_POINTER;
        *device = nullptr;
        if (PlatHResult f = failure(PLAT_WASAPI_GET_DEVICE))
            return f;
        const std::string text = narrowId(id);
        // Unlike the default lookup, this accepts an inactive endpoint; existing is enough.
        if (!PlatAudioFindEndpoint(text, nullptr))
            return PLAT_E_NOTFOUND;
        *device = new Device(text, PLAT_eAll);
        return PLAT_S_OK;
    }

protected:
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, PLAT_IID_IMMDeviceEnumerator); }
};

} // namespace

void PropVariantInit(PlatPropVariant* value) {
    if (value) {
        value->vt = PLAT_VT_EMPTY;
        value->text = nullptr;
    }
}

PlatHResult PropVariantClear(PlatPropVariant* value) {
    if (!value)
        return PLAT_E_POINTER;
    // The text is freed whatever vt says, so the value must have been initialised before.
    // Resetting it afterwards means a second clear does not free the same text again.
    CoTaskMemFree(value->text);
    PropVariantInit(value);
    return PLAT_S_OK;
}

PlatHResult PlatWasapiCreateEnumerator(const PlatGuid& iid, void** object) {
    // On a mismatch the output is left unwritten, so callers should go by the result. The output
    // pointer itself must not be null.
    if (!PlatGuidEqual(iid, PLAT_IID_IMMDeviceEnumerator))
        return PLAT_E_NOINTERFACE;
    *object = static_cast<PlatMMDeviceEnumerator*>(new Enumerator);
    return PLAT_S_OK;
}

void PlatWasapiFail(PlatWasapiCall call, PlatHResult result) {
    // PLAT_WASAPI_CALLS is the number of entries and not a call, so it is excluded along with
    // other out-of-range values, which are ignored.
    if (call >= 0 && call < PLAT_WASAPI_CALLS)
        s_fail[call].store(result);
}

// Resets only the forced results; the position hook and the recorded requests stay as they are.
void PlatWasapiClearFailures() {
    for (auto& f : s_fail)
        f.store(0);
}

void PlatWasapiSetPositionHook(void (*hook)()) {
    s_positionHook.store(hook);
}

PlatWasapiInitRecord PlatWasapiLastInitialize(bool capture) {
    // The record is copied out under the lock, so the caller's copy cannot mix fields of two
    // Initialize calls.
    std::lock_guard<std::mutex> guard(s_recordLock);
    return s_lastInit[capture ? 1 : 0];
}

PlatAudioStream* PlatWasapiLastStream(bool capture) {
    std::lock_guard<std::mutex> guard(s_recordLock);
    return s_lastStream[capture ? 1 : 0];
}
