// PlatAudio: the virtual audio device (see PlatAudio.h).
//
// Streams are moved lazily: whenever a stream is touched (and at every step of
// the test clock) it catches up with the clock, playing queued frames into the
// sink or producing captured frames, so what it shows always matches the
// clock, whichever thread looks. One mutex guards the device; the clock's
// observer and the tickers are called with it released.
#include "Platform/Audio/PlatAudio.h"
#include "Platform/Audio/PlatAudioLocal.h"

#include "Base/Os/Posix/OsPath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <time.h>

// Simulates sound devices in memory: a clock, real or moved by hand, says how many frames a stream
// should have passed, and the gap to what it has already handled is played or produced on the
// spot. Render audio goes from a staging buffer, by a commit, into the stream's fifo and then into
// a sink kept per endpoint id, which can record it, pass it to a tap and write it to a WAV file.
// Capture audio is made from the endpoint's test signal into the same kind of fifo, where the
// reader takes it. Functions whose names end in Locked expect the caller to hold s_lock.
struct PlatAudioStream {
    std::string endpointId;
    bool capture = false;
    PlatAudioFormat format;
    uint32_t bufferFrames = 0;
    bool running = false;
    uint64_t startUs = 0;
    uint64_t baseFrames = 0; // device frames counted before the current run
    // The gap between the stream's position and this count is what is due; catchUpLocked closes
    // it, so no frame is played or produced twice.
    uint64_t handled = 0;    // device frames already played or produced
    std::vector<unsigned char> fifo;
    size_t fifoHead = 0; // bytes of fifo already taken
    // Holds render frames handed out but not yet committed; they stay out of the fifo so that a
    // catch-up cannot play them half written.
    std::vector<unsigned char> staging;
    uint32_t periodFrames = 480;
    uint64_t sourceFrame = 0;
    PlatAudioEndpointDesc endpoint; // a copy taken at open
};

namespace {

// Output of one endpoint id, made on first use. Streams on the same endpoint append one after
// another here and are not mixed. The struct does not close its file itself, so closeWav must run
// before an entry is dropped.
struct Sink {
    PlatAudioRecording recording;
    FILE* wav = nullptr;
    uint32_t wavBytes = 0;
    PlatAudioSinkTap tap = nullptr;
    void* tapContext = nullptr;
    bool keep = true;
};

PlatAudioLock s_lock; // the device: endpoints, streams and sinks
std::vector<PlatAudioEndpointDesc> s_endpoints;
// Default endpoint ids, indexed by flow; an empty string means none is set.
std::string s_default[2];
std::vector<PlatAudioStream*> s_streams;
std::map<std::string, Sink> s_sinks;

std::atomic<bool> s_test{false};
std::atomic<uint64_t> s_testUs{0};
std::atomic<PlatAudioClockObserver> s_observer{nullptr};
// Guards s_tickers and stays held while a tick runs, so a ticker must not add or remove tickers
// from inside runDue on the same thread.
std::mutex s_tickerLock;
std::vector<PlatAudioTicker*> s_tickers;
std::recursive_mutex s_advanceLock; // one advance at a time
std::mutex s_catchUpLock;
std::vector<std::pair<PlatAudioCatchUp, void*>> s_catchUps;

// Calls a copy of the list with no lock held, so a callback may register or remove callbacks, or
// append to a sink, which takes s_lock.
void runCatchUps() {
    std::vector<std::pair<PlatAudioCatchUp, void*>> all;
    {
        std::lock_guard<std::mutex> guard(s_catchUpLock);
        all = s_catchUps;
    }
    for (auto& c : all)
        c.first(c.second);
}

uint64_t realUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000ull + (uint64_t)ts.tv_nsec / 1000ull;
}

// Keeps just the low bytes, so a negative sample cast to 64 bits comes out as two's complement: -2
// in two bytes is FE FF.
void putLe(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

uint64_t getLe(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

// The sub-format GUIDs of the extensible record: PCM and IEEE float share all
// but the first word.
const unsigned char kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The pointer leads into s_endpoints, so it holds only while s_lock is held and no endpoint is
// added or removed.
PlatAudioEndpointDesc* findLocked(const std::string& id) {
    for (PlatAudioEndpointDesc& e : s_endpoints)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Writes the 44-byte header over the start of the file, then returns to the end so that later
// audio is appended. It is called with a length of 0 when the file is opened and with the true
// length when it is closed.
void wavHeader(FILE* f, const PlatAudioFormat& format, uint32_t dataBytes) {
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own field: 36 header bytes plus the data, so 1000
    // data bytes give 1036.
    putLe(h + 4, 36 + dataBytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, (uint64_t)format.type, 2);
    putLe(h + 22, (uint64_t)format.channels, 2);
    putLe(h + 24, (uint64_t)format.rate, 4);
    putLe(h + 28, (uint64_t)format.rate * (uint64_t)format.frameBytes(), 4);
    putLe(h + 32, (uint64_t)format.frameBytes(), 2);
    putLe(h + 34, (uint64_t)format.bits, 2);
    memcpy(h + 36, "data", 4);
    putLe(h + 40, dataBytes, 4);
    fseek(f, 0, SEEK_SET);
    fwrite(h, 1, sizeof(h), f);
    fseek(f, 0, SEEK_END);
}

void closeWav(Sink& sink) {
    if (!sink.wav)
        return;
    // The header is rewritten here because the format may have been unknown when the file was
    // opened, and the length certainly was.
    wavHeader(sink.wav, sink.recording.format, sink.wavBytes);
    fclose(sink.wav);
    sink.wav = nullptr;
    sink.wavBytes = 0;
}

// Null data stands for a gap: the recording and the file get that many zero bytes, while the tap
// is handed the null pointer itself. dry is the number of frames the gap covers. The caller must
// hold s_lock, and the tap runs under it.
void sinkAppendTo(const std::string& endpointId, const PlatAudioFormat& format, const unsigned char* data, size_t bytes,
                  uint64_t dry) {
    Sink& sink = s_sinks[endpointId];
    // Only the latest format is kept, so earlier bytes in a different format are no longer
    // described by it.
    sink.recording.format = format;
    sink.recording.dryFrames += dry;
    if (sink.keep) {
        if (data)
            sink.recording.bytes.insert(sink.recording.bytes.end(), data, data + bytes);
        else
            sink.recording.bytes.resize(sink.recording.bytes.size() + bytes, 0);
    }
    if (sink.tap)
        sink.tap(sink.tapContext, format, data, bytes);
    if (sink.wav) {
        if (data)
            fwrite(data, 1, bytes, sink.wav);
        else
            for (size_t i = 0; i < bytes; ++i)
                fputc(0, sink.wav);
        sink.wavBytes += (uint32_t)bytes;
    }
}

void sinkAppend(PlatAudioStream* s, const unsigned char* data, size_t bytes, uint64_t dry) {
    sinkAppendTo(s->endpointId, s->format, data, bytes, dry);
}

// Frames from earlier runs plus those of the current one. At 48000 Hz, 10000 us after the start
// adds 480 frames; a part of a frame is rounded down.
uint64_t positionLocked(PlatAudioStream* s) {
    uint64_t frames = s->baseFrames;
    if (s->running) {
        const uint64_t now = PlatAudioClockNowUs();
        // The clock can be switched or set back while a stream runs; an earlier time then counts
        // as no time instead of wrapping to a huge number.
        const uint64_t elapsed = now > s->startUs ? now - s->startUs : 0;
        // The 128-bit product cannot overflow, however long the stream has run.
        frames += (uint64_t)((unsigned __int128)elapsed * (unsigned)s->format.rate / 1000000u);
    }
    return frames;
}

// One frame of the capture source, as doubles per channel.
double sourceValue(PlatAudioStream* s, uint64_t frame, int channel) {
    const PlatAudioEndpointDesc& e = s->endpoint;
    switch (e.source) {
        case PLAT_AUDIO_SOURCE_SINE:
            // Each channel has its own multiple of the pitch, so swapped channels can be told
            // apart: with sineHz at 440, channel 0 is 440 Hz and channel 1 is 880 Hz.
            return 0.5 * sin(2.0 * M_PI * e.sineHz * (channel + 1) * (double)frame / s->format.rate);
        case PLAT_AUDIO_SOURCE_RAMP: {
            // Climbs from -16384 at frame 0 to 16383 at frame 32767 and starts again. Divided by
            // 32768, each value comes back unchanged from 16-bit encoding, so a lost or repeated
            // frame shows as a jump.
            const int r = (int)(frame % 32768u) - 16384; // whole 16-bit steps
            const int v = channel == 0 ? r : channel == 1 ? -r : r + channel;
            return v / 32768.0;
        }
        case PLAT_AUDIO_SOURCE_SAMPLES: {
            const size_t channels = (size_t)std::max(1, s->format.channels);
            // Samples are interleaved by the stream's channel count and loop. Six samples in
            // stereo make 3 frames, so frame 4, channel 1 reads index (4 % 3) * 2 + 1 = 3. A
            // partial last frame is ignored.
            const size_t frames = e.samples.size() / channels;
            if (!frames)
                return 0.0;
            return e.samples[(size_t)(frame % frames) * channels + (size_t)channel];
        }
        default:
            return 0.0;
    }
}

void encodeSample(unsigned char* p, const PlatAudioFormat& f, double v) {
    // Values beyond full scale are clipped; wrapping would turn a loud peak into one of the
    // opposite sign.
    v = std::clamp(v, -1.0, 1.0);
    if (f.type == PLAT_AUDIO_FLOAT) {
        float x = (float)v;
        memcpy(p, &x, 4);
        return;
    }
    switch (f.bits) {
        case 8:
            // 8-bit samples are unsigned around 128: -1.0 gives 0, 0.0 gives 128 and 1.0 gives
            // 255. The upper limit is needed because 1.0 scales to 128, one step more than fits;
            // the wider formats limit their top value for the same reason.
            p[0] = (unsigned char)(128 + (int)lrint(std::min(v * 128.0, 127.0)));
            break;
        case 16:
            putLe(p, (uint64_t)(int64_t)lrint(std::min(v * 32768.0, 32767.0)), 2);
            break;
        case 24:
            putLe(p, (uint64_t)(int64_t)lrint(std::min(v * 8388608.0, 8388607.0)), 3);
            break;
        default:
            putLe(p, (uint64_t)(int64_t)llrint(std::min(v * 2147483648.0, 2147483647.0)), 4);
            break;
    }
}

// Brings a stream up to the clock: plays or produces the frames due.
void catchUpLocked(PlatAudioStream* s) {
    const uint64_t position = positionLocked(s);
    // Covers a stopped stream with nothing left over as well as a second look at the same instant.
    if (position <= s->handled)
        return;
    const uint64_t due = position - s->handled;
    s->handled = position;
    const size_t frameBytes = (size_t)s->format.frameBytes();
    if (!s->capture) {
        const size_t queued = (s->fifo.size() - s->fifoHead) / frameBytes;
        // Plays what is queued and fills the rest as a dry run: with 480 frames due and 300
        // queued, 300 are played and 180 are counted as dry. The tap can therefore be called twice
        // in one catch-up, and with zero bytes when nothing was queued.
        const size_t take = (size_t)std::min<uint64_t>(due, queued);
        sinkAppend(s, s->fifo.data() + s->fifoHead, take * frameBytes, 0);
        s->fifoHead += take * frameBytes;
        if (due > take)
            sinkAppend(s, nullptr, (size_t)(due - take) * frameBytes, due - take);
        // Once drained, the fifo starts again at offset 0 and its storage is reused.
        if (s->fifoHead == s->fifo.size()) {
            s->fifo.clear();
            s->fifoHead = 0;
        }
        return;
    }
    // Capture: produce the frames due; an overrun keeps the newest.
    const size_t start = s->fifo.size();
    s->fifo.resize(start + (size_t)due * frameBytes);
    const int sampleBytes = s->format.bits / 8;
    for (uint64_t i = 0; i < due; ++i) {
        unsigned char* frame = s->fifo.data() + start + (size_t)i * frameBytes;
        for (int c = 0; c < s->format.channels; ++c)
            encodeSample(frame + c * sampleBytes, s->format, sourceValue(s, s->sourceFrame, c));
        ++s->sourceFrame;
    }
    // With a buffer of 960 frames, 900 waiting and 480 more produced, 1380 would wait, so the head
    // skips the oldest 420.
    const size_t limit = (size_t)s->bufferFrames * frameBytes;
    if (s->fifo.size() - s->fifoHead > limit)
        s->fifoHead = s->fifo.size() - limit;
    // Taken bytes are removed only after more than 1 MiB has built up, since each erase moves all
    // the waiting bytes to the front.
    if (s->fifoHead > (1u << 20)) {
        s->fifo.erase(s->fifo.begin(), s->fifo.begin() + (ptrdiff_t)s->fifoHead);
        s->fifoHead = 0;
    }
}

void catchUpAllLocked() {
    for (PlatAudioStream* s : s_streams)
        catchUpLocked(s);
}

} // namespace

// ---- the clock ------------------------------------------------------------------------

void PlatAudioClockSetTest(bool test, uint64_t startUs) {
    // The time is stored before the flag, so a thread that sees test mode also sees the new start
    // time.
    s_testUs.store(startUs);
    s_test.store(test);
}

bool PlatAudioClockIsTest() {
    return s_test.load();
}

uint64_t PlatAudioClockNowUs() {
    return s_test.load() ? s_testUs.load() : realUs();
}

void PlatAudioClockSetObserver(PlatAudioClockObserver observer) {
    s_observer.store(observer);
}

void PlatAudioClockAddTicker(PlatAudioTicker* ticker) {
    std::lock_guard<std::mutex> guard(s_tickerLock);
    s_tickers.push_back(ticker);
}

// A tick runs with this lock held, so when this returns the advancing thread is no longer inside
// the ticker and cannot reach it again.
void PlatAudioClockRemoveTicker(PlatAudioTicker* ticker) {
    std::lock_guard<std::mutex> guard(s_tickerLock);
    s_tickers.erase(std::remove(s_tickers.begin(), s_tickers.end(), ticker), s_tickers.end());
}

// Moves test time in steps that stop at each tick. From 0 with 25000 us to go and a ticker due
// every 10000, it stops at 10000, 20000 and 25000. Does nothing on the real clock.
void PlatAudioClockAdvance(uint64_t us) {
    if (!s_test.load())
        return;
    std::lock_guard<std::recursive_mutex> advance(s_advanceLock);
    const uint64_t target = s_testUs.load() + us;
    for (;;) {
        const uint64_t now = s_testUs.load();
        uint64_t next = target;
        {
            std::lock_guard<std::mutex> guard(s_tickerLock);
            // A ticker that is overdue counts as due now, so time never steps backwards.
            for (PlatAudioTicker* t : s_tickers)
                next = std::min(next, std::max(t->nextDueUs(), now));
        }
        if (next > now) {
            s_testUs.store(next);
            if (PlatAudioClockObserver observer = s_observer.load())
                observer(next - now);
            {
                // Streams are brought up before the ticks run, so a tick finds the fifos as they
                // stand at this moment.
                std::lock_guard<PlatAudioLock> guard(s_lock);
                catchUpAllLocked();
            }
            runCatchUps();
        }
        // Run every tick due now, one at a time; a ticker taken out meanwhile is skipped.
        for (;;) {
            PlatAudioTicker* due = nullptr;
            {
                std::lock_guard<std::mutex> guard(s_tickerLock);
                for (PlatAudioTicker* t : s_tickers)
                    if (t->nextDueUs() <= next) {
                        due = t;
                        break;
                    }
                // runDue must move the ticker's due time past next, or this loop would pick the
                // same ticker for ever. The search begins afresh after each tick because the list
                // may have changed between them.
                if (due)
                    due->runDue(next); // the ticker moves its due time before it waits
            }
            if (!due)
                break;
        }
        if (next >= target)
            return;
    }
}

// ---- formats ---------------------------------------------------------------------------

bool PlatWaveFormatRead(const void* bytes, size_t size, PlatAudioFormat* format) {
    if (!bytes || size < 16 || !format)
        return false;
    const unsigned char* p = (const unsigned char*)bytes;
    const unsigned tag = (unsigned)getLe(p, 2);
    PlatAudioFormat f;
    f.channels = (int)getLe(p + 2, 2);
    f.rate = (int)getLe(p + 4, 4);
    f.bits = (int)getLe(p + 14, 2);
    if (tag == 1 || tag == 3) {
        // The type keeps the tag's own number, which lets the header writers store it back as it
        // is.
        f.type = (int)tag;
    } else if (tag == 0xFFFE) {
        // The extension must announce at least its 22 bytes, and the GUID must match in all but
        // its first word, which tells PCM from float.
        if (size < 40 || getLe(p + 16, 2) < 22 || memcmp(p + 28, kSubFormatTail, 12) != 0)
            return false;
        const uint64_t sub = getLe(p + 24, 4);
        if (sub != 1 && sub != 3)
            return false;
        f.type = (int)sub;
    } else {
        return false;
    }
    // A rate too large for an int turns negative in the cast and is refused here. The block size
    // must agree with the channels and bits, since all later byte counts rest on it.
    if (f.channels < 1 || f.channels > 32 || f.rate <= 0 || getLe(p + 12, 2) != (uint64_t)f.frameBytes())
        return false;
    if (f.type == PLAT_AUDIO_FLOAT ? f.bits != 32 : (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32))
        return false;
    *format = f;
    return true;
}

// Writes the extensible form even for plain PCM. All bits of a sample are marked as valid, and a
// channel mask of 0 assigns no speaker positions.
void PlatWaveFormatWrite(const PlatAudioFormat& f, unsigned char out[40]) {
    putLe(out, 0xFFFE, 2);
    putLe(out + 2, (uint64_t)f.channels, 2);
    putLe(out + 4, (uint64_t)f.rate, 4);
    putLe(out + 8, (uint64_t)f.rate * (uint64_t)f.frameBytes(), 4);
    putLe(out + 12, (uint64_t)f.frameBytes(), 2);
    putLe(out + 14, (uint64_t)f.bits, 2);
    putLe(out + 16, 22, 2);
    putLe(out + 18, (uint64_t)f.bits, 2);
    putLe(out + 20, 0, 4);
    putLe(out + 24, (uint64_t)f.type, 4);
    memcpy(out + 28, kSubFormatTail, 12);
}

// ---- endpoints -----------------------------------------------------------------------------

void PlatAudioReset() {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    s_endpoints.clear();
    s_default[0].clear();
    s_default[1].clear();
    for (auto& [id, sink] : s_sinks)
        closeWav(sink);
    s_sinks.clear();
    s_test.store(false);
}

// A known id is replaced in place. Streams already open keep the description they copied when
// opened.
bool PlatAudioAddEndpoint(const PlatAudioEndpointDesc& desc) {
    if (desc.id.empty())
        return false;
    std::lock_guard<PlatAudioLock> guard(s_lock);
    if (PlatAudioEndpointDesc* e = findLocked(desc.id))
        *e = desc;
    else
        s_endpoints.push_back(desc);
    return true;
}

bool PlatAudioRemoveEndpoint(const std::string& id) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    for (size_t i = 0; i < s_endpoints.size(); ++i)
        if (s_endpoints[i].id == id) {
            s_endpoints.erase(s_endpoints.begin() + (ptrdiff_t)i);
            // One id can be the default for both flows, so both entries are checked.
            for (std::string& d : s_default)
                if (d == id)
                    d.clear();
            return true;
        }
    return false;
}

void PlatAudioSetDefault(int flow, const std::string& id) {
    // flow is used as an index into s_default, so any other value has to be turned away first.
    if (flow != PLAT_AUDIO_RENDER && flow != PLAT_AUDIO_CAPTURE)
        return;
    std::lock_guard<PlatAudioLock> guard(s_lock);
    s_default[flow] = id;
}

std::string PlatAudioDefault(int flow) {
    if (flow != PLAT_AUDIO_RENDER && flow != PLAT_AUDIO_CAPTURE)
        return std::string();
    std::lock_guard<PlatAudioLock> guard(s_lock);
    return s_default[flow];
}

std::vector<PlatAudioEndpointDesc> PlatAudioEndpoints() {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    return s_endpoints;
}

// desc may be null when only the existence of the id matters.
bool PlatAudioFindEndpoint(const std::string& id, PlatAudioEndpointDesc* desc) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    const PlatAudioEndpointDesc* e = findLocked(id);
    if (e && desc)
        *desc = *e;
    return e != nullptr;
}

int PlatAudioActiveCount(int flow) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    int n = 0;
    for (const PlatAudioEndpointDesc& e : s_endpoints)
        if (e.active && (e.flow == flow || e.flow == PLAT_AUDIO_BOTH))
            ++n;
    return n;
}

// edit runs with s_lock held and must not keep the pointer, which is good only during the call.
bool PlatAudioEditEndpoint(const std::string& id, void (*edit)(PlatAudioEndpointDesc*, void*), void* context) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    PlatAudioEndpointDesc* e = findLocked(id);
    if (!e || !edit)
        return false;
    edit(e, context);
    return true;
}

// ---- streams -----------------------------------------------------------------------------

PlatAudioStream* PlatAudioStreamOpen(const std::string& endpointId, bool capture, const PlatAudioFormat& format,
                                     uint32_t bufferFrames) {
    if (!bufferFrames || format.channels < 1 || format.bits < 8 || format.rate <= 0)
        return nullptr;
    std::lock_guard<PlatAudioLock> guard(s_lock);
    const PlatAudioEndpointDesc* e = findLocked(endpointId);
    if (!e)
        return nullptr;
    PlatAudioStream* s = new PlatAudioStream;
    s->endpointId = endpointId;
    s->capture = capture;
    s->format = format;
    s->bufferFrames = bufferFrames;
    s->endpoint = *e;
    // Both counts begin at the endpoint's start value, so the position reads as a device already
    // in use while no frames are due for it.
    s->baseFrames = s->handled = e->clockStartFrames;
    // The period is in units of 100 ns: 48000 Hz with a period of 100000 gives 480 frames. At
    // least 1 keeps very short periods usable.
    s->periodFrames = (uint32_t)std::max<int64_t>(1, (int64_t)format.rate * e->defaultPeriod / 10000000);
    s_streams.push_back(s);
    return s;
}

void PlatAudioStreamClose(PlatAudioStream* stream) {
    if (!stream)
        return;
    std::lock_guard<PlatAudioLock> guard(s_lock);
    // Frames due up to now still reach the sink; those queued beyond that are discarded with the
    // stream.
    catchUpLocked(stream);
    s_streams.erase(std::remove(s_streams.begin(), s_streams.end(), stream), s_streams.end());
    delete stream;
}

void PlatAudioStreamStart(PlatAudioStream* s) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    // Starting a running stream is ignored, as a new start time would lose the frames of the
    // current run.
    if (!s || s->running)
        return;
    s->running = true;
    s->startUs = PlatAudioClockNowUs();
}

void PlatAudioStreamStop(PlatAudioStream* s) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    if (!s || !s->running)
        return;
    // Settles the run before its frames move into baseFrames. On the real clock a little time may
    // pass between the two calls; those frames stay due and the next catch-up handles them.
    catchUpLocked(s);
    s->baseFrames = positionLocked(s);
    s->running = false;
}

uint64_t PlatAudioStreamPosition(PlatAudioStream* s) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpLocked(s);
    return positionLocked(s);
}

uint32_t PlatAudioStreamBufferFrames(PlatAudioStream* s) {
    // Read without the lock because the size is fixed at opening.
    return s->bufferFrames;
}

const PlatAudioFormat& PlatAudioStreamFormat(PlatAudioStream* s) {
    return s->format;
}

uint32_t PlatAudioStreamQueued(PlatAudioStream* s) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpLocked(s);
    return (uint32_t)((s->fifo.size() - s->fifoHead) / (size_t)s->format.frameBytes());
}

// Hands out room for frames, or null if they do not fit beside what is queued: a 960-frame buffer
// with 480 queued has room for 480. The frames are not played until PlatAudioStreamRenderCommit.
unsigned char* PlatAudioStreamRenderBuffer(PlatAudioStream* s, uint32_t frames) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpLocked(s);
    const uint32_t queued = (uint32_t)((s->fifo.size() - s->fifoHead) / (size_t)s->format.frameBytes());
    if (s->capture || frames > s->bufferFrames - std::min(queued, s->bufferFrames))
        return nullptr;
    // As a device API may, hand out what a test asked the buffer to hold.
    s->staging.assign((size_t)frames * (size_t)s->format.frameBytes(), s->endpoint.fillPattern ? 0x5A : 0);
    return s->staging.data();
}

// Fewer frames than were asked for may be committed; the rest is dropped. Staging is emptied
// afterwards, so the same frames cannot be queued twice.
bool PlatAudioStreamRenderCommit(PlatAudioStream* s, uint32_t frames) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    const size_t bytes = (size_t)frames * (size_t)s->format.frameBytes();
    if (s->capture || bytes > s->staging.size())
        return false;
    // Must come before the insert: time already past is then counted as dry, instead of using up
    // frames that arrived too late for it.
    catchUpLocked(s);
    s->fifo.insert(s->fifo.end(), s->staging.begin(), s->staging.begin() + (ptrdiff_t)bytes);
    s->staging.clear();
    return true;
}

uint32_t PlatAudioStreamNextPacket(PlatAudioStream* s) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpLocked(s);
    const uint32_t waiting = (uint32_t)((s->fifo.size() - s->fifoHead) / (size_t)s->format.frameBytes());
    // Only whole periods are offered: with a period of 480 and 700 waiting, this gives 480, and
    // after their release 0 until 260 more arrive.
    return waiting >= s->periodFrames ? s->periodFrames : 0;
}

const unsigned char* PlatAudioStreamCaptureBuffer(PlatAudioStream* s, uint32_t* frames) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpLocked(s);
    const uint32_t waiting = (uint32_t)((s->fifo.size() - s->fifoHead) / (size_t)s->format.frameBytes());
    *frames = waiting >= s->periodFrames ? s->periodFrames : 0;
    // This points into the fifo itself, not to a copy, and the packet stays queued until
    // PlatAudioStreamCaptureRelease.
    return *frames ? s->fifo.data() + s->fifoHead : nullptr;
}

bool PlatAudioStreamCaptureRelease(PlatAudioStream* s, uint32_t frames) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    const size_t bytes = (size_t)frames * (size_t)s->format.frameBytes();
    if (!s->capture || bytes > s->fifo.size() - s->fifoHead)
        return false;
    // There is no catch-up in this call, since an overrun in it could move the head before the
    // packet is taken off.
    s->fifoHead += bytes;
    return true;
}

bool PlatAudioStreamCaptureRead(PlatAudioStream* s, void* out, uint32_t frames) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    if (!s->capture)
        return false;
    catchUpLocked(s);
    const size_t bytes = (size_t)frames * (size_t)s->format.frameBytes();
    // All or nothing: a short fifo leaves out untouched and takes nothing. Unlike the packet
    // calls, this accepts a count that is not a whole period.
    if (s->fifo.size() - s->fifoHead < bytes)
        return false;
    memcpy(out, s->fifo.data() + s->fifoHead, bytes);
    s->fifoHead += bytes;
    return true;
}

// ---- the sink ------------------------------------------------------------------------------

void PlatAudioAddCatchUp(PlatAudioCatchUp catchUp, void* context) {
    std::lock_guard<std::mutex> guard(s_catchUpLock);
    s_catchUps.emplace_back(catchUp, context);
}

void PlatAudioRemoveCatchUp(PlatAudioCatchUp catchUp, void* context) {
    std::lock_guard<std::mutex> guard(s_catchUpLock);
    // Function and context must both match, and one entry goes per call, so a pair added twice
    // must be removed twice.
    for (size_t i = 0; i < s_catchUps.size(); ++i)
        if (s_catchUps[i].first == catchUp && s_catchUps[i].second == context) {
            s_catchUps.erase(s_catchUps.begin() + (ptrdiff_t)i);
            return;
        }
}

PlatAudioRecording PlatAudioSinkRecording(const std::string& endpointId) {
    // Runs before s_lock is taken, so audio the callbacks append is already in the copy returned.
    // An unknown endpoint gives an empty recording.
    runCatchUps();
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpAllLocked();
    auto it = s_sinks.find(endpointId);
    return it == s_sinks.end() ? PlatAudioRecording() : it->second.recording;
}

void PlatAudioSinkClear(const std::string& endpointId) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    // Audio due before the clear is played first, so it cannot turn up in the new recording. The
    // tap and any open WAV file are left as they are.
    catchUpAllLocked();
    auto it = s_sinks.find(endpointId);
    if (it != s_sinks.end()) {
        it->second.recording.bytes.clear();
        it->second.recording.dryFrames = 0;
    }
}

void PlatAudioSinkAppend(const std::string& endpointId, const PlatAudioFormat& format, const void* data, size_t bytes) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    const size_t frameBytes = (size_t)std::max(1, format.frameBytes());
    // Null data counts as dry in full: 1920 bytes at 4 bytes a frame are 480 dry frames. The
    // minimum of 1 above prevents a division by zero for an empty format.
    sinkAppendTo(endpointId, format, (const unsigned char*)data, bytes, data ? 0 : bytes / frameBytes);
}

bool PlatAudioSinkSetWavFile(const std::string& endpointId, const std::string& path) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    Sink& sink = s_sinks[endpointId];
    // Any earlier file is finished first, so an empty path simply ends the writing. If the new
    // file cannot be opened, the sink goes on without one.
    closeWav(sink);
    if (path.empty())
        return true;
    sink.wav = OsPathOpenStream(path.c_str(), "wb");
    if (!sink.wav)
        return false;
    wavHeader(sink.wav, sink.recording.format, 0);
    return true;
}

void PlatAudioSinkSetTap(const std::string& endpointId, PlatAudioSinkTap tap, void* context, bool keep) {
    std::lock_guard<PlatAudioLock> guard(s_lock);
    Sink& sink = s_sinks[endpointId];
    sink.tap = tap;
    sink.tapContext = context;
    // With keep off, the recording's bytes stop growing, which suits long runs, while its format
    // and dry count are still updated.
    sink.keep = keep;
}

void PlatAudioCatchUpAll() {
    runCatchUps();
    std::lock_guard<PlatAudioLock> guard(s_lock);
    catchUpAllLocked();
}
