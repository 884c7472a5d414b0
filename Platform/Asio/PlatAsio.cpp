// PlatAsio: the fake ASIO drivers (see PlatAsio.h).
//
// What tests look at (counts, received half-buffers) lives in a record per
// installed class that the driver objects share, so it outlives them. The
// driver thread on the test clock is a ticker of Platform/Audio: the clock's
// advance hands it each due switch and waits until the switch has run on the
// driver's own thread, so callbacks never run on the test's thread.
#include "Platform/Asio/PlatAsio.h"

#include "Platform/Audio/PlatAudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string.h>
#include <thread>
#include <time.h>

namespace {

// Simulates ASIO drivers created by class id, each with a thread that fills inputs, calls the host
// and collects outputs. Installing stores a record under the class id; createDriver looks it up
// and the new driver copies its description. A host then calls createBuffers, start, stop and
// disposeBuffers in that order, and doSwitch does the work of one period between start and stop.
// The record's lock guards the counts and received bytes, which the test and driver threads share;
// m_threadLock guards the stop flag and the tickets passed between clock and driver thread.
struct ClassRecord {
    PlatAsioDriverDesc desc;
    std::mutex lock;
    PlatAsioStats stats;
    std::vector<std::vector<unsigned char>> received; // per output channel
    uint64_t lastSwitchThread = 0;
};

// Guards the map, not the records in it: each record has its own lock, taken after recordOf has
// released this one.
std::mutex s_lock;
std::map<std::string, std::shared_ptr<ClassRecord>> s_classes;
// One forced result per call, shared by the drivers of every class; 0 means the call works
// normally.
std::atomic<int32_t> s_fail[PLAT_ASIO_CALLS];

std::string keyOf(const PlatGuid& clsid) {
    // The explicit length keeps zero bytes inside the id; building the string from the pointer
    // alone would stop at the first one.
    return std::string((const char*)&clsid, sizeof(clsid));
}

// Hands out shared ownership, so a record stays usable after its lookup even if a reset or a new
// install drops it from the map.
std::shared_ptr<ClassRecord> recordOf(const PlatGuid& clsid) {
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_classes.find(keyOf(clsid));
    return it == s_classes.end() ? nullptr : it->second;
}

int32_t failure(PlatAsioCall call) {
    return s_fail[call].load();
}

uint64_t threadNumber() {
    return (uint64_t)pthread_self();
}

void copyText(char* dst, const std::string& src, size_t room) {
    // Cuts long text so the terminator fits: with room for 32, at most 31 characters are copied.
    // Room must be at least 1, or the subtraction wraps.
    const size_t n = std::min(src.size(), room - 1);
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Writes the low bytes of v, lowest first. The unsigned cast makes the shifts plain bit moves for
// negative values: -2 in two bytes becomes FE FF.
void putLe(unsigned char* p, int64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char)((uint64_t)v >> (8 * i));
}

int64_t getLeSigned(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    // Moves the sample's top bit up to bit 63, so the signed shift back copies it downwards. For 3
    // bytes the shift is 40, and FF FF FF comes back as -1 instead of 16777215. Needs 1 to 8
    // bytes; 0 would shift by the full 64.
    const int shift = 64 - 8 * bytes;
    return (int64_t)(v << shift) >> shift;
}

// Bits a 32-bit container type carries (0 for other types).
int containerBits(int32_t type) {
    static const int s_bits[4] = {16, 18, 20, 24};
    // Folds the second family onto the first: type 27 becomes 11, which gives 24 bits; type 9
    // gives 18.
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    return base >= 8 && base <= 11 ? s_bits[base - 8] : 0;
}

class FakeDriver;

// Paces one driver's switches on the test clock.
struct SwitchTicker : PlatAudioTicker {
    FakeDriver* owner = nullptr;
    uint64_t nextDueUs() override;
    void runDue(uint64_t nowUs) override;
};

class FakeDriver : public PlatAsioDriver {
public:
    explicit FakeDriver(std::shared_ptr<ClassRecord> record) : m_record(std::move(record)) {
        {
            std::lock_guard<std::mutex> guard(m_record->lock);
            // The driver works from its own copy, so later reads of the description need no lock.
            m_desc = m_record->desc;
            ++m_record->stats.created;
            ++m_record->stats.live;
        }
        m_ticker.owner = this;
    }
    ~FakeDriver() override {
        // The thread must end before the members it uses are destroyed. halt and freeBuffers take
        // the record's lock themselves, so it is taken here after they return.
        halt();
        freeBuffers();
        std::lock_guard<std::mutex> guard(m_record->lock);
        --m_record->stats.live;
    }

    int32_t init(void* systemReference) override {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->stats.lastSystemReference = systemReference;
        return m_desc.initResult ? 1 : 0;
    }
    void getDriverName(char* name) override { copyText(name, m_desc.name, 32); }
    int32_t getDriverVersion() override { return m_desc.version; }
    void getErrorMessage(char* text) override { copyText(text, m_desc.errorMessage, 124); }

    int32_t start() override;
    int32_t stop() override;

    int32_t getChannels(int32_t* inputs, int32_t* outputs) override {
        // A forced result is answered before the parameters are checked, so a test sees it
        // whatever the host passed.
        if (int32_t f = failure(PLAT_ASIO_CHANNELS))
            return f;
        if (!inputs || !outputs)
            return PLAT_ASE_INVALID_PARAMETER;
        *inputs = (int32_t)m_desc.inputs.size();
        *outputs = (int32_t)m_desc.outputs.size();
        return PLAT_ASE_OK;
    }
    int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        if (int32_t f = failure(PLAT_ASIO_BUFFER_SIZE))
            return f;
        if (!minimum || !maximum || !preferred || !granularity)
            return PLAT_ASE_INVALID_PARAMETER;
        *minimum = m_desc.minSize;
        *maximum = m_desc.maxSize;
        *preferred = m_desc.preferredSize;
        *granularity = m_desc.granularity;
        return PLAT_ASE_OK;
    }
    int32_t getSampleRate(double* rate) override {
        if (int32_t f = failure(PLAT_ASIO_SAMPLE_RATE))
            return f;
        if (!rate)
            return PLAT_ASE_INVALID_PARAMETER;
        *rate = m_desc.sampleRate;
        return PLAT_ASE_OK;
    }
    int32_t getSamplePosition(PlatAsio64* position, PlatAsio64* systemTime) override {
        if (int32_t f = failure(PLAT_ASIO_SAMPLE_POSITION))
            return f;
        if (!position || !systemTime)
            return PLAT_ASE_INVALID_PARAMETER;
        const uint64_t frames = m_framesPlayed.load();
        // Nanoseconds are split into two words: a clock at 5000000 us gives 5000000000 ns, handed
        // over as hi 1 and lo 705032704.
        const uint64_t ns = PlatAudioClockNowUs() * 1000u;
        *position = PlatAsio64{(uint32_t)(frames >> 32), (uint32_t)frames};
        *systemTime = PlatAsio64{(uint32_t)(ns >> 32), (uint32_t)ns};
        return PLAT_ASE_OK;
    }
    int32_t getChannelInfo(PlatAsioChannelInfo* info) override {
        if (int32_t f = failure(PLAT_ASIO_CHANNEL_INFO))
            return f;
        if (!info)
            return PLAT_ASE_INVALID_PARAMETER;
        const std::vector<PlatAsioChannelDesc>& list = info->isInput ? m_desc.inputs : m_desc.outputs;
        if (info->channel < 0 || info->channel >= (int32_t)list.size())
            return PLAT_ASE_INVALID_PARAMETER;
        // With failOutputInfoFrom at 2, outputs 0 and 1 still answer and existing outputs from 2
        // on fail; a negative value turns this off. Channels out of range were already refused as
        // invalid parameters.
        if (!info->isInput && m_desc.failOutputInfoFrom >= 0 && info->channel >= m_desc.failOutputInfoFrom)
            return PLAT_ASE_HW_MALFUNCTION;
        const PlatAsioChannelDesc& c = list[(size_t)info->channel];
        info->isActive = m_buffers.empty() ? 0 : 1;
        info->channelGroup = 0;
        info->type = c.type;
        copyText(info->name, c.name, sizeof(info->name));
        return PLAT_ASE_OK;
    }
    int32_t createBuffers(PlatAsioBufferInfo* infos, int32_t channels, int32_t bufferSize,
                          const PlatAsioCallbacks* callbacks) override;
    int32_t disposeBuffers() override {
        if (int32_t f = failure(PLAT_ASIO_DISPOSE_BUFFERS))
            return f;
        return freeBuffers() ? PLAT_ASE_OK : PLAT_ASE_INVALID_MODE;
    }
    int32_t outputReady() override {
        // Takes the record's lock, so doSwitch must not hold that lock while it calls the host,
        // which may call this from inside the switch.
        std::lock_guard<std::mutex> guard(m_record->lock);
        ++m_record->stats.outputReadyCalls;
        return m_desc.acceptOutputReady ? PLAT_ASE_OK : PLAT_ASE_NOT_PRESENT;
    }
    int32_t unusedSlot10() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot12() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot14() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot15() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot16() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot21() override { return PLAT_ASE_NOT_PRESENT; }
    int32_t unusedSlot22() override { return PLAT_ASE_NOT_PRESENT; }

    // ---- the driver thread ----
    uint64_t dueUs(uint64_t n) const { return m_startUs + (uint64_t)std::ceil((double)n * m_periodUs); }
    uint64_t nextDue() {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // While the driver is stopping, the largest time stands for no further switch.
        return m_stopping ? UINT64_MAX : dueUs(m_ticked + 1);
    }
    void runDue(uint64_t nowUs) {
        std::unique_lock<std::mutex> guard(m_threadLock);
        // Moves past every due time up to now but asks for one switch: with a 1000 us period and a
        // jump from 0 to 3000, m_ticked goes to 3 and a single ticket is issued.
        while (dueUs(m_ticked + 1) <= nowUs)
            ++m_ticked;
        if (m_stopping)
            return;
        const uint64_t ticket = ++m_requested;
        m_wake.notify_all();
        // Blocks the clock's caller until the driver thread has done this ticket. The wait gives
        // up the lock so that thread can proceed, and m_stopping ends it when no switch will come.
        m_done.wait(guard, [&] { return m_completed >= ticket || m_stopping; });
    }

protected:
    // The driver answers to its own class id as an interface id, which is how ASIO hosts ask for
    // the driver interface.
    bool hasInterface(const PlatGuid& iid) const override { return PlatGuidEqual(iid, m_desc.clsid); }

private:
    struct Channel {
        bool input;
        int32_t number;
        int32_t type;
    };

    void threadMain();
    void doSwitch();
    // Ends the driver thread (a switch in progress finishes first).
    void halt();
    // Stops and frees the half-buffers; false when there were none.
    bool freeBuffers() {
        // The thread reads and writes the half-buffers without a lock, so it has to end before
        // they are cleared. This also means disposing of buffers stops a running driver.
        halt();
        const bool had = !m_buffers.empty();
        m_buffers.clear();
        m_channels.clear();
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->stats.buffersMade = false;
        return had;
    }

    std::shared_ptr<ClassRecord> m_record;
    PlatAsioDriverDesc m_desc;
    std::vector<Channel> m_channels;
    // Channel i owns entries i * 2 and i * 2 + 1, where i is its place in the createBuffers
    // request, not its channel number.
    std::vector<std::vector<unsigned char>> m_buffers; // two per channel
    PlatAsioCallbacks m_callbacks{};
    int32_t m_bufferSize = 0;
    int32_t m_index = 0;
    // Atomic because the driver thread adds to it while a host may ask for the position from
    // another thread.
    std::atomic<uint64_t> m_framesPlayed{0};
    PlatAudioStream* m_capture = nullptr;

    std::thread m_thread;
    std::mutex m_threadLock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_running = false;
    bool m_stopping = false;
    // Fixed at start, so threadMain and halt follow the same kind of clock for the whole run.
    bool m_testClock = false;
    uint64_t m_startUs = 0;
    double m_periodUs = 0.0;
    uint64_t m_ticked = 0;
    // Tickets issued by runDue; the thread has work while m_completed is behind this.
    uint64_t m_requested = 0;
    uint64_t m_completed = 0;
    SwitchTicker m_ticker;
};

uint64_t SwitchTicker::nextDueUs() {
    return owner->nextDue();
}

void SwitchTicker::runDue(uint64_t nowUs) {
    owner->runDue(nowUs);
}

int32_t FakeDriver::createBuffers(PlatAsioBufferInfo* infos, int32_t channels, int32_t bufferSize,
                                  const PlatAsioCallbacks* callbacks) {
    if (int32_t f = failure(PLAT_ASIO_CREATE_BUFFERS))
        return f;
    // Existing buffers must be disposed of before new ones are made; a second request is refused
    // and leaves the first set alone.
    if (!infos || channels <= 0 || bufferSize <= 0 || !callbacks || !m_buffers.empty())
        return PLAT_ASE_INVALID_MODE;
    // The whole request is checked into a local list first, so a bad channel number fails before
    // any member changes and the host can try again.
    std::vector<Channel> list;
    for (int32_t i = 0; i < channels; ++i) {
        const std::vector<PlatAsioChannelDesc>& side = infos[i].isInput ? m_desc.inputs : m_desc.outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= (int32_t)side.size())
            return PLAT_ASE_INVALID_PARAMETER;
        list.push_back(Channel{infos[i].isInput != 0, infos[i].channelNum, side[(size_t)infos[i].channelNum].type});
    }
    m_channels = list;
    m_bufferSize = bufferSize;
    // Copied, so the host's callback record need not outlive this call.
    m_callbacks = *callbacks;
    // The outer vector gets its full size before any data pointer is handed out. The host keeps
    // those pointers, so the half-buffers must not be resized until freeBuffers.
    m_buffers.assign((size_t)channels * 2, std::vector<unsigned char>());
    for (int32_t i = 0; i < channels; ++i) {
        // A type the drivers do not know still gets room, so a host that writes it does no harm.
        const int known = PlatAsioSampleBytes(m_channels[(size_t)i].type);
        const int bytes = known ? known : 4;
        for (int h = 0; h < 2; ++h) {
            m_buffers[(size_t)i * 2 + h].assign((size_t)bufferSize * (size_t)bytes, m_desc.fillByte);
            infos[i].buffers[h] = m_buffers[(size_t)i * 2 + h].data();
        }
    }
    std::lock_guard<std::mutex> guard(m_record->lock);
    m_record->stats.buffersMade = true;
    m_record->stats.bufferLayout.clear();
    for (const Channel& c : m_channels)
        m_record->stats.bufferLayout.emplace_back(c.input ? 1 : 0, c.number);
    return PLAT_ASE_OK;
}

int32_t FakeDriver::start() {
    if (int32_t f = failure(PLAT_ASIO_START))
        return f;
    if (m_buffers.empty())
        return PLAT_ASE_INVALID_MODE;
    // Starting twice is harmless; assigning a new thread over one still running would end the
    // program.
    if (m_running)
        return PLAT_ASE_OK;
    int inputs = 0;
    for (const Channel& c : m_channels)
        inputs += c.input ? 1 : 0;
    if (inputs && !m_desc.endpointId.empty()) {
        // Rounded up, so a half-buffer's frames have been captured by its due time.
        PlatAudioFormat format{PLAT_AUDIO_FLOAT, inputs, (int)std::ceil(m_desc.sampleRate), 32};
        // Opened with one channel per requested input, the layout doSwitch reads back. If it
        // cannot be opened the driver still runs, and its inputs get silence.
        m_capture = PlatAudioStreamOpen(m_desc.endpointId, true, format, (uint32_t)m_bufferSize * 8);
        if (m_capture)
            PlatAudioStreamStart(m_capture);
    }
    m_testClock = PlatAudioClockIsTest();
    m_startUs = PlatAudioClockNowUs();
    // 1024 frames at 48000 Hz give 21333.33 us; a rate of zero or less is paced as 48000.
    m_periodUs = (double)m_bufferSize * 1000000.0 / (m_desc.sampleRate > 0 ? m_desc.sampleRate : 48000.0);
    // The counters and flags are set before the thread and ticker exist, because both read them as
    // soon as they start.
    m_ticked = m_requested = m_completed = 0;
    m_stopping = false;
    m_running = true;
    m_thread = std::thread([this] { threadMain(); });
    // Added after the thread is made, so a switch the clock hands over has a thread to run it. If
    // the thread is not waiting yet, the ticket count still shows it the work.
    if (m_testClock)
        PlatAudioClockAddTicker(&m_ticker);
    std::lock_guard<std::mutex> guard(m_record->lock);
    m_record->stats.running = true;
    return PLAT_ASE_OK;
}

int32_t FakeDriver::stop() {
    // A forced failure returns with the thread still running. The destructor and freeBuffers call
    // halt directly, so they are not held up by it.
    if (int32_t f = failure(PLAT_ASIO_STOP))
        return f;
    halt();
    return PLAT_ASE_OK;
}

void FakeDriver::halt() {
    if (!m_running)
        return;
    // Comes before m_stopping is set, so a switch already handed over can complete normally.
    if (m_testClock)
        PlatAudioClockRemoveTicker(&m_ticker); // waits for a switch the clock handed over
    {
        // Setting the flag under the lock closes the gap between a waiter's check and its sleep,
        // where the notification would be missed.
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_stopping = true;
        m_wake.notify_all();
        m_done.notify_all();
    }
    // A host may stop the driver from inside its callback, which runs on this very thread, and a
    // thread cannot join itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
    m_running = false;
    // Closed after the join, since doSwitch reads from the stream.
    if (m_capture) {
        PlatAudioStreamClose(m_capture);
        m_capture = nullptr;
    }
    // Taken last: doSwitch needs this lock to finish, so holding it across the join would
    // deadlock.
    std::lock_guard<std::mutex> guard(m_record->lock);
    m_record->stats.running = false;
}

void FakeDriver::threadMain() {
    pthread_setname_np(pthread_self(), "asio driver");
    if (m_testClock) {
        std::unique_lock<std::mutex> guard(m_threadLock);
        for (;;) {
            m_wake.wait(guard, [&] { return m_stopping || m_completed < m_requested; });
            if (m_stopping)
                break;
            // The lock is released during the switch, so the host's callback can call stop, which
            // takes it.
            guard.unlock();
            doSwitch();
            guard.lock();
            // Brings the done count up to the issued tickets, which releases the runDue that is
            // waiting.
            m_completed = m_requested;
            m_done.notify_all();
        }
        m_done.notify_all();
        return;
    }
    for (uint64_t n = 1;; ++n) {
        const uint64_t due = dueUs(n);
        std::unique_lock<std::mutex> guard(m_threadLock);
        for (;;) {
            if (m_stopping)
                return;
            const uint64_t now = PlatAudioClockNowUs();
            if (now >= due)
                break;
            // The wait can end early, by a stop or for no reason, so the loop checks the flag and
            // the clock again.
            m_wake.wait_for(guard, std::chrono::microseconds(due - now));
        }
        guard.unlock();
        doSwitch();
        // A late switch does not try to catch up with the ones it missed.
        const uint64_t now = PlatAudioClockNowUs();
        // Lateness of up to a second is made up by switches run back to back; beyond that, numbers
        // are skipped. With a 21333.33 us period, if switch 1 ends 2000000 us after the start, n
        // moves to 46 and switch 47, due at 1002667 us, runs next.
        while (dueUs(n + 1) + 1000000u < now)
            ++n;
    }
}

void FakeDriver::doSwitch() {
    const int32_t index = m_index;
    const size_t frames = (size_t)m_bufferSize;
    int inputs = 0;
    for (const Channel& c : m_channels)
        inputs += c.input ? 1 : 0;
    if (inputs) {
        // Starts as silence, so the inputs have defined values when there is no capture stream.
        std::vector<float> captured(frames * (size_t)inputs, 0.0f);
        if (m_capture)
            PlatAudioStreamCaptureRead(m_capture, captured.data(), (uint32_t)frames);
        int k = 0;
        for (size_t i = 0; i < m_channels.size(); ++i) {
            if (!m_channels[i].input)
                continue;
            const int bytes = PlatAsioSampleBytes(m_channels[i].type);
            unsigned char* half = m_buffers[i * 2 + (size_t)index].data();
            // Captured frames are interleaved in the order the inputs were requested: with two
            // inputs, frame 3 of the second one is at 3 * 2 + 1 = 7. A type of unknown size skips
            // the loop and keeps its bytes.
            for (size_t f = 0; bytes && f < frames; ++f)
                PlatAsioEncode(m_channels[i].type, captured[f * (size_t)inputs + (size_t)k], half + f * (size_t)bytes);
            ++k;
        }
    }
    {
        // Held for the counts alone and released before the callback, because the host may call
        // outputReady, which takes the same lock.
        std::lock_guard<std::mutex> guard(m_record->lock);
        ++m_record->stats.switches;
        m_record->lastSwitchThread = threadNumber();
    }
    if (m_desc.timeInfoSwitch) {
        if (m_callbacks.bufferSwitchTimeInfo) {
            PlatAsioTime time;
            memset(&time, 0, sizeof(time));
            PlatAsio64 position, systemTime;
            // If the position call is made to fail, the record stays zeroed, and its flags of 0
            // tell the host that neither time nor position is valid.
            if (getSamplePosition(&position, &systemTime) == PLAT_ASE_OK) {
                time.timeInfo.samplePosition = position;
                time.timeInfo.systemTime = systemTime;
                time.timeInfo.sampleRate = m_desc.sampleRate;
                // 1 + 2: both the system time and the sample position are valid.
                time.timeInfo.flags = 3;
            }
            m_callbacks.bufferSwitchTimeInfo(&time, index, 0);
        }
    } else if (m_callbacks.bufferSwitch) {
        m_callbacks.bufferSwitch(index, 0);
    }
    // What the outputs received: kept raw, and decoded into the endpoint's sink.
    std::vector<size_t> outputs;
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (!m_channels[i].input)
            outputs.push_back(i);
    std::vector<float> played(frames * outputs.size(), 0.0f);
    {
        std::lock_guard<std::mutex> guard(m_record->lock);
        // Kept bytes are filed by channel number, not request order, so a host that opens output 5
        // alone fills entry 5. Sizing by the description makes room for every valid number.
        if (m_record->received.size() < m_desc.outputs.size())
            m_record->received.resize(m_desc.outputs.size());
        for (size_t k = 0; k < outputs.size(); ++k) {
            const Channel& c = m_channels[outputs[k]];
            const std::vector<unsigned char>& half = m_buffers[outputs[k] * 2 + (size_t)index];
            if (m_desc.keepReceived) {
                std::vector<unsigned char>& kept = m_record->received[(size_t)c.number];
                kept.insert(kept.end(), half.begin(), half.end());
            }
            const int bytes = PlatAsioSampleBytes(c.type);
            // Interleaves by request order, k being the place among the outputs; outputs of
            // unknown type stay silent.
            for (size_t f = 0; bytes && f < frames; ++f)
                played[f * outputs.size() + k] = (float)PlatAsioDecode(c.type, half.data() + f * (size_t)bytes);
        }
    }
    if (!m_desc.endpointId.empty() && !outputs.empty()) {
        PlatAudioFormat format{PLAT_AUDIO_FLOAT, (int)outputs.size(), (int)m_desc.sampleRate, 32};
        PlatAudioSinkAppend(m_desc.endpointId, format, played.data(), played.size() * sizeof(float));
    }
    // Added after the callback, so a position read inside it is that of the half-buffer's first
    // frame: 0 in a new driver's first switch, then 1024 in the next for 1024 frames.
    m_framesPlayed.fetch_add(frames);
    m_index = 1 - index;
}

PlatHResult createDriver(const PlatGuid& clsid, const PlatGuid& iid, void** object) {
    std::shared_ptr<ClassRecord> record = recordOf(clsid);
    if (!record)
        return PLAT_REGDB_E_CLASSNOTREG;
    FakeDriver* driver = new FakeDriver(record);
    const PlatHResult hr = driver->QueryInterface(iid, object);
    // Drops the creator's own reference. On success the caller's reference keeps the driver alive;
    // if the interface was refused, this was the last one and the driver goes away.
    driver->Release();
    return hr;
}

} // namespace

bool PlatAsioInstall(const PlatAsioDriverDesc& desc) {
    // A fresh record makes the counts start from zero. Drivers made from an earlier install keep
    // writing to their old record, which lookups by class id no longer reach.
    auto record = std::make_shared<ClassRecord>();
    record->desc = desc;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        // Stored before the class is registered, so createDriver finds the record as soon as the
        // class can be created.
        s_classes[keyOf(desc.clsid)] = record;
    }
    return PlatComRegisterClass(desc.clsid, createDriver);
}

void PlatAsioReset() {
    std::lock_guard<std::mutex> guard(s_lock);
    for (auto& [key, record] : s_classes)
        PlatComUnregisterClass(record->desc.clsid);
    // Live drivers hold their own share of the record and carry on, but the counts asked by class
    // id read as defaults from here.
    s_classes.clear();
    for (std::atomic<int32_t>& f : s_fail)
        f.store(0);
}

void PlatAsioFail(PlatAsioCall call, int32_t result) {
    // PLAT_ASIO_CALLS is the number of calls, not a call, so it is refused with anything else
    // outside the table.
    if (call >= 0 && call < PLAT_ASIO_CALLS)
        s_fail[call].store(result);
}

// Returns a snapshot taken under the lock. An unknown class gives default counts, the same as a
// class nobody has created yet.
PlatAsioStats PlatAsioGetStats(const PlatGuid& clsid) {
    std::shared_ptr<ClassRecord> record = recordOf(clsid);
    if (!record)
        return PlatAsioStats();
    std::lock_guard<std::mutex> guard(record->lock);
    return record->stats;
}

std::vector<unsigned char> PlatAsioReceived(const PlatGuid& clsid, int channel) {
    std::shared_ptr<ClassRecord> record = recordOf(clsid);
    if (!record)
        return {};
    std::lock_guard<std::mutex> guard(record->lock);
    // Empty for a channel out of range, before the first switch, and when the description says not
    // to keep the bytes.
    return channel >= 0 && (size_t)channel < record->received.size() ? record->received[(size_t)channel]
                                                                     : std::vector<unsigned char>();
}

// 0 means the class is unknown or has made no switch yet.
uint64_t PlatAsioLastSwitchThread(const PlatGuid& clsid) {
    std::shared_ptr<ClassRecord> record = recordOf(clsid);
    if (!record)
        return 0;
    std::lock_guard<std::mutex> guard(record->lock);
    return record->lastSwitchThread;
}

int PlatAsioSampleBytes(int32_t type) {
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    // The zeros at 5 to 7 mark types with no known layout. Containers take 4 bytes whatever they
    // carry: type 27 becomes 11 and gives 4.
    static const int s_bytes[12] = {2, 3, 4, 4, 8, 0, 0, 0, 4, 4, 4, 4};
    return base >= 0 && base < 12 ? s_bytes[base] : 0;
}

double PlatAsioDecode(int32_t type, const unsigned char* p) {
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    switch (base) {
        case PLAT_ASIO_INT16:
            // Dividing by 32768 maps -32768 to exactly -1.0, while the highest value, 32767, stays
            // just under 1.0.
            return (double)getLeSigned(p, 2) / 32768.0;
        case PLAT_ASIO_INT24:
            return (double)getLeSigned(p, 3) / 8388608.0;
        case PLAT_ASIO_INT32:
            return (double)getLeSigned(p, 4) / 2147483648.0;
        case PLAT_ASIO_FLOAT32: {
            float v;
            memcpy(&v, p, 4);
            return v;
        }
        case PLAT_ASIO_FLOAT64: {
            double v;
            memcpy(&v, p, 8);
            return v;
        }
        default:
            if (const int bits = containerBits(type))
                return (double)getLeSigned(p, 4) / (double)(1ll << (bits - 1));
            return 0.0;
    }
}

void PlatAsioEncode(int32_t type, double v, unsigned char* p) {
    const int base = type >= PLAT_ASIO_LSB ? type - PLAT_ASIO_LSB : type;
    // Float types are stored as given, without the clamp that the integer types get below, so
    // values beyond 1.0 survive.
    if (base == PLAT_ASIO_FLOAT32) {
        const float f = (float)v;
        memcpy(p, &f, 4);
        return;
    }
    if (base == PLAT_ASIO_FLOAT64) {
        memcpy(p, &v, 8);
        return;
    }
    v = std::clamp(v, -1.0, 1.0);
    const int bits = base == PLAT_ASIO_INT16   ? 16
                     : base == PLAT_ASIO_INT24 ? 24
                     : base == PLAT_ASIO_INT32 ? 32
                                               : containerBits(type);
    // An unknown type leaves the destination untouched.
    if (!bits)
        return;
    const double full = (double)(1ll << (bits - 1));
    // Full scale has no positive match in two's complement, so 1.0 in 16 bits is held to 32767
    // instead of 32768, while -1.0 gives -32768 and 0.5 gives 16384.
    const int64_t s = (int64_t)llrint(std::min(v * full, full - 1.0));
    // Containers take the 4-byte case, so a negative value's sign fills the upper bytes, as
    // PlatAsioDecode expects.
    putLe(p, s, base == PLAT_ASIO_INT16 ? 2 : base == PLAT_ASIO_INT24 ? 3 : 4);
}
