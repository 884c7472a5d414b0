// PlatWaveIn: wave-in devices over the virtual audio device (see PlatWinMm.h).
//
// A started device runs a driver thread that fills the queued buffers, front
// first, with frames the endpoint's source captured at the clock's pace; each
// full buffer is marked done and handed to the callback (WIM_DATA) outside the
// device's lock. The thread looks every millisecond of real time, and at once
// when the test clock moves.
#include "Platform/WinMm/PlatWinMmLocal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string.h>
#include <thread>
#include <vector>

// Records from a capture endpoint into buffers the caller lends. waveInOpen builds the device,
// lists it and starts its driver thread; once headers are prepared, added and the device started,
// the driver fills the front header whole and passes it to the callback. The device's lock guards
// its queue, its state and the header flags, while a separate lock guards the list against which
// handles are checked. waveInReset empties the queue, and waveInClose resets, ends the thread and
// only then frees the device.
struct PlatWaveIn {
    std::string endpointId;
    PlatAudioFormat format;
    PlatAudioStream* stream = nullptr;
    PlatWaveInCallback callback = nullptr;
    uintptr_t instance = 0;
    std::mutex lock;
    std::condition_variable wake;
    // The headers belong to the caller and must stay alive while queued; the device holds bare
    // pointers and never frees them.
    std::deque<PlatWaveHdr*> queue;
    bool started = false;
    bool closing = false;
    std::thread driver;
};

namespace {

// Where both locks are needed this one is taken first and the device's own lock second; the
// reverse order elsewhere could deadlock.
std::mutex s_devicesLock;
std::vector<PlatWaveIn*> s_devices;

bool known(PlatHWaveIn h) {
    std::lock_guard<std::mutex> guard(s_devicesLock);
    return h && std::find(s_devices.begin(), s_devices.end(), h) != s_devices.end();
}

void wakeAll(void*) {
    std::lock_guard<std::mutex> guard(s_devicesLock);
    for (PlatWaveIn* d : s_devices) {
        // With the device's lock held, its driver is either waiting or has yet to look at the
        // queue, so the wake-up cannot fall between its look and its wait.
        std::lock_guard<std::mutex> g(d->lock);
        d->wake.notify_all();
    }
}

void driverBody(PlatWaveIn* d) {
    std::unique_lock<std::mutex> guard(d->lock);
    while (!d->closing) {
        PlatWaveHdr* filled = nullptr;
        if (d->started && !d->queue.empty()) {
            PlatWaveHdr* h = d->queue.front();
            // Counts whole frames: 4410 bytes at 4 bytes a frame give 1102 frames, so
            // bytesRecorded becomes 4408. The floor of 1 prevents a division by zero.
            const uint32_t frames = h->bufferLength / (uint32_t)std::max(1, d->format.frameBytes());
            // When the read fails the header stays at the front and is tried again on the next
            // pass.
            if (frames && PlatAudioStreamCaptureRead(d->stream, h->data, frames)) {
                d->queue.pop_front();
                h->bytesRecorded = frames * (uint32_t)d->format.frameBytes();
                h->flags = (h->flags & ~PLAT_WHDR_INQUEUE) | PLAT_WHDR_DONE;
                filled = h;
            }
        }
        if (filled) {
            // The callback may call waveInAddBuffer to queue the header again, which takes this
            // same non-recursive lock, so it must be free here.
            guard.unlock();
            d->callback(d, PLAT_WIM_DATA, d->instance, (uintptr_t)filled, 0);
            guard.lock();
            // Looks at closing and at the next header again without waiting, so buffers that are
            // ready go out one after another.
            continue;
        }
        d->wake.wait_for(guard, std::chrono::milliseconds(1));
    }
}

} // namespace

uint32_t waveInGetDevCapsA(uintptr_t deviceId, PlatWaveOutCaps* caps, uint32_t size) {
    if (!caps || size < sizeof(PlatWaveOutCaps))
        return PLAT_MMSYSERR_INVALPARAM;
    PlatAudioEndpointDesc e;
    const std::string id = platWinMmEndpoint((uint32_t)deviceId, true);
    if (id.empty() || !PlatAudioFindEndpoint(id, &e))
        return PLAT_MMSYSERR_BADDEVICEID;
    memset(caps->name, 0, sizeof(caps->name));
    strncpy(caps->name, e.description.c_str(), sizeof(caps->name) - 1);
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInOpen(PlatHWaveIn* handle, uint32_t deviceId, const void* format, uintptr_t callback, uintptr_t instance,
                    uint32_t flags) {
    if (!handle || !format)
        return PLAT_MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (uint32_t fail = platWinMmFailure(PLAT_WINMM_IN_OPEN))
        return fail;
    const std::string id = platWinMmEndpoint(deviceId, true);
    if (id.empty())
        return PLAT_MMSYSERR_BADDEVICEID;
    // The flag spans two bits, so the whole value is compared; 0x10000 alone would be refused.
    if ((flags & PLAT_CALLBACK_FUNCTION) != PLAT_CALLBACK_FUNCTION || !callback)
        return PLAT_MMSYSERR_INVALPARAM;
    const unsigned char* p = (const unsigned char*)format;
    PlatAudioFormat f;
    // The first two bytes are the little-endian format tag; 0xFFFE marks the extensible record of
    // 40 bytes, and others are read as 18.
    if (!PlatWaveFormatRead(format, (p[0] | (p[1] << 8)) == 0xFFFE ? 40 : 18, &f))
        return PLAT_WAVERR_BADFORMAT;
    PlatWaveIn* d = new PlatWaveIn;
    d->endpointId = id;
    d->format = f;
    d->callback = (PlatWaveInCallback)callback;
    d->instance = instance;
    d->stream = PlatAudioStreamOpen(id, true, f, (uint32_t)f.rate); // a second of room
    if (!d->stream) {
        delete d;
        return PLAT_MMSYSERR_ERROR;
    }
    {
        std::lock_guard<std::mutex> guard(s_devicesLock);
        if (s_devices.empty())
            PlatAudioAddCatchUp(wakeAll, nullptr);
        s_devices.push_back(d);
    }
    // Comes after the fields are set, as the driver reads them; it delivers nothing until
    // waveInStart sets started.
    d->driver = std::thread(driverBody, d);
    *handle = d;
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInPrepareHeader(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr) || !header->data)
        return PLAT_MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!(header->flags & PLAT_WHDR_PREPARED)) {
        header->flags |= PLAT_WHDR_PREPARED;
        platWinMmCountPrepared(1);
    }
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInUnprepareHeader(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr))
        return PLAT_MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (header->flags & PLAT_WHDR_INQUEUE)
        return PLAT_MMSYSERR_INVALPARAM; // still with the driver
    if (header->flags & PLAT_WHDR_PREPARED) {
        header->flags &= ~PLAT_WHDR_PREPARED;
        platWinMmCountPrepared(-1);
    }
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInAddBuffer(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(PlatWaveHdr))
        return PLAT_MMSYSERR_INVALPARAM;
    if (uint32_t fail = platWinMmFailure(PLAT_WINMM_IN_ADD))
        return fail;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!(header->flags & PLAT_WHDR_PREPARED))
        return PLAT_WAVERR_UNPREPARED;
    header->flags = (header->flags & ~PLAT_WHDR_DONE) | PLAT_WHDR_INQUEUE;
    header->bytesRecorded = 0;
    handle->queue.push_back(header);
    handle->wake.notify_all();
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInStart(PlatHWaveIn handle) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    if (uint32_t fail = platWinMmFailure(PLAT_WINMM_IN_START))
        return fail;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!handle->started) {
        PlatAudioStreamStart(handle->stream);
        handle->started = true;
    }
    handle->wake.notify_all();
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInReset(PlatHWaveIn handle) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (handle->started)
        PlatAudioStreamStop(handle->stream);
    handle->started = false;
    // These go back with bytesRecorded still 0 from waveInAddBuffer. A buffer the driver has
    // already taken off the queue is not among them, and its callback may still be running.
    for (PlatWaveHdr* h : handle->queue)
        h->flags = (h->flags & ~PLAT_WHDR_INQUEUE) | PLAT_WHDR_DONE;
    handle->queue.clear();
    return PLAT_MMSYSERR_NOERROR;
}

uint32_t waveInClose(PlatHWaveIn handle) {
    if (!known(handle))
        return PLAT_MMSYSERR_INVALHANDLE;
    waveInReset(handle);
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        handle->closing = true;
        handle->wake.notify_all();
    }
    // Joined without the lock, which the driver needs to see closing. The join waits for a
    // callback in progress, so this must not be called from the device's own callback.
    handle->driver.join();
    {
        std::lock_guard<std::mutex> guard(s_devicesLock);
        s_devices.erase(std::find(s_devices.begin(), s_devices.end(), handle));
        if (s_devices.empty())
            PlatAudioRemoveCatchUp(wakeAll, nullptr);
    }
    // By now the driver has ended and wakeAll can no longer find the device, so neither can touch
    // it while it is freed.
    PlatAudioStreamClose(handle->stream);
    delete handle;
    return PLAT_MMSYSERR_NOERROR;
}

int PlatWinMmQueuedInBuffers() {
    std::lock_guard<std::mutex> guard(s_devicesLock);
    int n = 0;
    for (PlatWaveIn* d : s_devices) {
        std::lock_guard<std::mutex> g(d->lock);
        n += (int)d->queue.size();
    }
    return n;
}

int PlatWinMmOpenInDevices() {
    std::lock_guard<std::mutex> guard(s_devicesLock);
    return (int)s_devices.size();
}
