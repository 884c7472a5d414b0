// PlatWaveOut: wave-out devices over the virtual audio device (see PlatWinMm.h).
//
// A device counts the frames it has played from the clock since its first
// write; what it played is copied into the endpoint's sink lazily (whenever
// its position is asked, and when the audio clock catches its devices up), so
// the recording always matches the clock. Only the looping header of an
// endless loop is played; a device with nothing written plays nothing.
#include "Platform/WinMm/PlatWinMmLocal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

// Turns clock time into a playback position and copies what a looping header would have played
// into its endpoint's sink. waveOutWrite starts an endless loop by noting the clock; no thread
// runs, and framesNow later derives the position while catchUp appends the missing frames.
// waveOutGetPosition, waveOutReset and the clock's catch-up callback trigger that copy. One
// recursive lock covers the devices, their list, the accepted formats and the last format record,
// while the counters and the failure table are atomics, some shared with wave-in.
struct PlatWaveOut {
    std::string endpointId;
    PlatAudioFormat format;
    uint32_t startBytes = 0;
    PlatWaveHdr* loop = nullptr; // the header played
    bool playing = false;
    // The clock time at which frame 0 would have played; waveOutWrite sets it back when play
    // resumes after a reset.
    uint64_t startUs = 0;
    uint64_t played = 0; // frames already in the sink
};

namespace {

// Recursive because waveOutClose calls waveOutReset while holding it.
std::recursive_mutex s_lock;
std::vector<PlatWaveOut*> s_devices;
std::map<std::string, std::vector<PlatAudioFormat>> s_outFormats;
std::atomic<uint32_t> s_fail[PLAT_WINMM_CALLS];
std::atomic<uint32_t> s_startBytes{0};
std::atomic<int> s_prepared{0};
std::atomic<int> s_opens{0};
unsigned char s_lastFormat[40];
int s_lastFormatBytes = 0;

bool known(PlatHWaveOut h) {
    return h && std::find(s_devices.begin(), s_devices.end(), h) != s_devices.end();
}

uint64_t framesNow(PlatWaveOut* d) {
    if (!d->playing)
        return d->played;
    const uint64_t now = PlatAudioClockNowUs();
    const uint64_t elapsed = now > d->startUs ? now - d->startUs : 0;
    // Half a second at 44100 gives 500000 * 44100 / 1000000 = 22050 frames, rounded down. The
    // 128-bit product cannot overflow.
    return (uint64_t)((unsigned __int128)elapsed * (unsigned)d->format.rate / 1000000u);
}

// Copies the frames played since the last look into the sink.
void catchUp(PlatWaveOut* d) {
    if (!d->playing || !d->loop || !d->loop->data)
        return;
    // Read once, so the loop below has a fixed end even while the clock runs on.
    const uint64_t now = framesNow(d);
    const size_t frameBytes = (size_t)d->format.frameBytes();
    const uint64_t loopFrames = frameBytes ? d->loop->bufferLength / frameBytes : 0;
    if (!loopFrames)
        return;
    // Each pass stops at the end of the loop buffer. With 100 loop frames, 250 played and 420 due,
    // it appends 50 frames from offset 50, then 100 from the start, then 20, and played ends at
    // 420.
    while (d->played < now) {
        const uint64_t at = d->played % loopFrames;
        const uint64_t n = std::min(now - d->played, loopFrames - at);
        PlatAudioSinkAppend(d->endpointId, d->format, d->loop->data + at * frameBytes, (size_t)(n * frameBytes));
        d->played += n;
    }
}

void catchUpAll(void*) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (PlatWaveOut* d : s_devices)
        catchUp(d);
}

std::string renderEndpoint(uint32_t deviceId) {
    return platWinMmEndpoint(deviceId, false);
}

bool accepts(const std::string& id, const PlatAudioFormat& f) {
    // An endpoint with no entry takes any format, while an entry with an empty list takes none; a
    // listed rate of 0 matches every rate.
    auto it = s_outFormats.find(id);
    if (it == s_outFormats.end())
        return true;
    for (const PlatAudioFormat& x : it->second)
        if (x.type == f.type && x.channels == f.channels && x.bits == f.bits && (!x.rate || x.rate == f.rate))
            return true;
    return false;
}

} // namespace

uint32_t platWinMmFailure(PlatWinMmCall call) {
    return call >= 0 && call < PLAT_WINMM_CALLS ? s_fail[call].load() : 0;
}

void platWinMmCountPrepared(int delta) {
    s_prepared.fetch_add(delta);
}

std::string platWinMmEndpoint(uint32_t deviceId, bool capture) {
    const int flow = capture ? PLAT_AUDIO_CAPTURE : PLAT_AUDIO_RENDER;
    uint32_t n = 0;
    // The index counts matching endpoints alone, since n++ is reached just when the earlier tests
    // pass. For a list of render, inactive, capture and both, capture device 1 is the last one.
    for (const PlatAudioEndpointDesc& e : PlatAudioEndpoints())
        if (e.active && (e.flow == flow || e.flow == PLAT_AUDIO_BOTH) && n++ == deviceId)
            return e.id;
    return std::string();
}

uint32_t waveOutGetDevCapsA(uintptr_t deviceId, PlatWaveOutCaps* caps, uint32_t size) {
    if (!caps || size < sizeof(PlatWaveOutCaps))
        return PLAT_MMSYSERR_INVALPARAM;
    const std::string id = renderEndpoint((uint32_t)deviceId);
    PlatAudioEndpointDesc e;
    if (id.empty() || !PlatAudioFindEndpoint(id, &e))
        return PLAT_MMSYSERR_BADDEVICEID;
    memset(caps->name, 0, sizeof(caps->name));
    strncpy(caps->name, e.description.c_str(), sizeof(caps->name) - 1);
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutOpen(PlatHWaveOut* handle, uint32_t deviceId, const void* format, uintptr_t, uintptr_t, uint32_t) {
    if (!handle || !format)
        return PLAT_MMSYSERR_INVALPARAM;
    *handle = nullptr;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    const unsigned char* p = (const unsigned char*)format;
    // Recorded ahead of the refusals below, so PlatWinMmLastOpenFormat also shows the format of an
    // open that they turn down.
    s_lastFormatBytes = (p[0] | (p[1] << 8)) == 0xFFFE ? 40 : 18;
    memcpy(s_lastFormat, format, (size_t)s_lastFormatBytes);
    if (uint32_t fail = s_fail[PLAT_WINMM_OPEN].load())
        return fail;
    const std::string id = renderEndpoint(deviceId);
    if (id.empty())
        return PLAT_MMSYSERR_BADDEVICEID;
    PlatAudioFormat f;
    if (!PlatWaveFormatRead(format, (size_t)s_lastFormatBytes, &f) || !accepts(id, f))
        return PLAT_WAVERR_BADFORMAT;
    PlatWaveOut* d = new PlatWaveOut;
    d->endpointId = id;
    d->format = f;
    d->startBytes = s_startBytes.load();
    // The first device registers the callback and the last one closed removes it, so it is
    // registered once however many are open.
    if (s_devices.empty())
        PlatAudioAddCatchUp(catchUpAll, nullptr);
    s_devices.push_back(d);
    ++s_opens;
    *handle = d;
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutPrepareHeader(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr) || !header->data)
        return PLAT_MMSYSERR_INVALPARAM;
    if (uint32_t fail = s_fail[PLAT_WINMM_PREPARE].load())
        return fail;
    // Counts a header once even if it is prepared twice, which keeps the total balanced with
    // unprepare.
    if (!(header->flags & PLAT_WHDR_PREPARED)) {
        header->flags |= PLAT_WHDR_PREPARED;
        ++s_prepared;
    }
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr))
        return PLAT_MMSYSERR_INVALPARAM;
    if (header->flags & PLAT_WHDR_PREPARED) {
        header->flags &= ~PLAT_WHDR_PREPARED;
        --s_prepared;
    }
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutWrite(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr))
        return PLAT_MMSYSERR_INVALPARAM;
    if (uint32_t fail = s_fail[PLAT_WINMM_WRITE].load())
        return fail;
    if (!(header->flags & PLAT_WHDR_PREPARED))
        return PLAT_WAVERR_UNPREPARED;
    header->flags = (header->flags & ~PLAT_WHDR_DONE) | PLAT_WHDR_INQUEUE;
    // Both loop flags and the full 32-bit loop count are needed; a header with just one flag, or a
    // finite count, is marked queued but starts nothing.
    const bool endless =
        (header->flags & (PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP)) == (PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP) &&
        header->loops == 0xFFFFFFFFu;
    // While a loop plays, another endless header does not replace it.
    if (endless && !handle->playing) {
        handle->loop = header;
        handle->playing = true;
        // Sets the start back by the time already played: with 22050 frames at 44100 it lies
        // 500000 microseconds before now, so framesNow goes on from 22050 and not from 0.
        handle->startUs = PlatAudioClockNowUs() -
                          (uint64_t)((unsigned __int128)handle->played * 1000000u / (unsigned)handle->format.rate);
    }
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutGetPosition(PlatHWaveOut handle, PlatMmTime* time, uint32_t size) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(PlatMmTime))
        return PLAT_MMSYSERR_INVALPARAM;
    catchUp(handle);
    const uint64_t bytes = framesNow(handle) * (uint64_t)handle->format.frameBytes();
    time->type = PLAT_TIME_BYTES;
    // The sum is made in 64 bits and cut to 32: a start of 4294967000 plus 400 bytes reads as 104.
    time->bytes = (uint32_t)(handle->startBytes + bytes);
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutReset(PlatHWaveOut handle) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    catchUp(handle);
    // Must come before playing is cleared, because framesNow then answers with played. The count
    // is kept, so the position stands still and does not return to zero.
    handle->played = framesNow(handle);
    handle->playing = false;
    if (handle->loop)
        handle->loop->flags = (handle->loop->flags & ~PLAT_WHDR_INQUEUE) | PLAT_WHDR_DONE;
    handle->loop = nullptr;
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveOutClose(PlatHWaveOut handle) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    waveOutReset(handle);
    s_devices.erase(std::find(s_devices.begin(), s_devices.end(), handle));
    if (s_devices.empty())
        PlatAudioRemoveCatchUp(catchUpAll, nullptr);
    delete handle;
    return PLAT_MMSYSERR_NOERROR;
}

void PlatWinMmSetOutFormats(const char* endpointId, const PlatAudioFormat* formats, int count) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_outFormats[endpointId ? endpointId : ""].assign(formats, formats + std::max(0, count));
}

void PlatWinMmFail(PlatWinMmCall call, uint32_t result) {
    if (call >= 0 && call < PLAT_WINMM_CALLS)
        s_fail[call].store(result);
}

void PlatWinMmSetStartBytes(uint32_t bytes) {
    s_startBytes.store(bytes);
}

int PlatWinMmOpenDevices() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return (int)s_devices.size();
}

int PlatWinMmPreparedHeaders() {
    return s_prepared.load();
}

int PlatWinMmOpens() {
    return s_opens.load();
}

void PlatWinMmLastOpenFormat(unsigned char out[40], int* bytes) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Copies all 40 bytes; after an 18-byte record the rest may be left from an earlier open, and
    // bytes tells how many count.
    memcpy(out, s_lastFormat, sizeof(s_lastFormat));
    if (bytes)
        *bytes = s_lastFormatBytes;
}

// Clears what tests have set and the count of opens. Open devices, the prepared count and the last
// format stay as they are.
void PlatWinMmReset() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_outFormats.clear();
    for (auto& f : s_fail)
        f.store(0);
    s_startBytes.store(0);
    s_opens.store(0);
}
