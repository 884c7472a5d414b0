// PlatAudioSystem: the endpoint a person hears (see PlatAudio.h).
//
// The sink's tap turns every frame the endpoint plays into 16-bit stereo (more
// channels are folded down, mono is doubled) and keeps it in a pending list;
// the feeder thread pulls the virtual device every few milliseconds, then hands
// what is pending to one OpenAL source as a queue of buffers. The library keeps
// its own clock: the source starts once a short fill is queued, starts again
// after running dry, and quiet frames that would push the queue past the latency
// cap are dropped (sounds only past a far longer hold-up). The feeder and the
// library's mixing thread run in the real-time class (where the process may), and
// a thread holding a lock the feeder waits for runs at the feeder's priority
// until it lets go (PlatAudioLocal.h). Every OpenAL
// call is made on the feeder thread (or, before it runs, under the start's lock)
// with our context current on that thread alone when the library offers
// thread-local contexts, so another user of the library in the process (the sound
// engine's own OpenAL output) keeps its own.
#include "Platform/Audio/PlatAudio.h"
#include "Platform/Audio/PlatAudioLocal.h"
#include "Platform/Avrt/PlatAvrt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

namespace {

// The library's published values (no OpenAL header is used).
enum : int {
    SYS_AL_BUFFER = 0x1009,
    SYS_AL_SOURCE_STATE = 0x1010,
    SYS_AL_PLAYING = 0x1012,
    SYS_AL_BUFFERS_QUEUED = 0x1015,
    SYS_AL_BUFFERS_PROCESSED = 0x1016,
    SYS_AL_FORMAT_STEREO16 = 0x1103,
    SYS_ALC_FREQUENCY = 0x1007,
    SYS_ALC_DEVICE_SPECIFIER = 0x1005,
    SYS_ALC_ALL_DEVICES_SPECIFIER = 0x1013,
};

constexpr int kFeedMs = 5; // how often the feeder pulls the device
// Queued before the source starts (again): rides out a feeder held back by a busy
// machine, whose cores can stall even a real-time thread for a tenth of a second.
constexpr int kStartFillMs = 150;
// Queued at most; beyond it quiet frames are dropped. Room above the fill for the
// library's own mixer falling behind and then taking the backlog at once.
constexpr int kLatencyCapMs = 400;
// Queued at most with sounds in it: a click made while the library's mixer is held
// back is played late, not lost, unless the hold-up outlasts this.
constexpr int kLatencyHardCapMs = 2000;
constexpr int kPendingCapMs = 1000;     // pending at most while the feeder is late (quiet frames)
constexpr int kPendingHardCapMs = 3000; // and with sounds in it
// At most this far from zero on both sides a frame counts as quiet (-54 dB).
constexpr int kQuietLevel = 64;
constexpr int kBufferFrames = 1024; // frames in one library buffer at most
constexpr int kDrainMs = 1000;      // the stop waits this long for the queue to play

struct AlApi {
    void* (*alcOpenDevice)(const char*);
    char (*alcCloseDevice)(void*);
    void* (*alcCreateContext)(void*, const int*);
    void (*alcDestroyContext)(void*);
    char (*alcMakeContextCurrent)(void*);
    const char* (*alcGetString)(void*, int);
    void (*alcGetIntegerv)(void*, int, int, int*);
    char (*alcIsExtensionPresent)(void*, const char*);
    void* (*alcGetProcAddress)(void*, const char*);
    void (*alGenSources)(int, unsigned*);
    void (*alDeleteSources)(int, const unsigned*);
    void (*alGenBuffers)(int, unsigned*);
    void (*alDeleteBuffers)(int, const unsigned*);
    void (*alBufferData)(unsigned, int, const void*, int, int);
    void (*alSourceQueueBuffers)(unsigned, int, const unsigned*);
    void (*alSourceUnqueueBuffers)(unsigned, int, unsigned*);
    void (*alGetSourcei)(unsigned, int, int*);
    void (*alSourcei)(unsigned, int, int);
    void (*alSourcePlay)(unsigned);
    void (*alSourceStop)(unsigned);
    int (*alGetError)();
};

const char* const kAlNames[] = {
    "alcOpenDevice",          "alcCloseDevice",        "alcCreateContext",
    "alcDestroyContext",      "alcMakeContextCurrent", "alcGetString",
    "alcGetIntegerv",         "alcIsExtensionPresent", "alcGetProcAddress",
    "alGenSources",           "alDeleteSources",       "alGenBuffers",
    "alDeleteBuffers",        "alBufferData",          "alSourceQueueBuffers",
    "alSourceUnqueueBuffers", "alGetSourcei",          "alSourcei",
    "alSourcePlay",           "alSourceStop",          "alGetError",
};
static_assert(sizeof(kAlNames) / sizeof(kAlNames[0]) == sizeof(AlApi) / sizeof(void*), "one name per entry point");

struct SystemOutput {
    std::mutex startLock; // start and stop
    void* library = nullptr;
    AlApi al{};
    char (*setThreadContext)(void*) = nullptr; // null: the context is made current process-wide
    void* device = nullptr;
    void* context = nullptr;
    unsigned source = 0;
    std::vector<unsigned> freeBuffers;
    std::vector<int> queuedFrames; // frames of each buffer in the source's queue, oldest first
    int queued = 0;                // their sum
    int alRate = 0;                // the rate of the buffers queued now
    std::thread feeder;
    bool stopping = false;
    std::condition_variable wake;

    // Filled by the tap (device lock held), emptied by the feeder.
    PlatAudioLock pendingLock;
    std::vector<int16_t> pending; // interleaved stereo
    int pendingRate = 0;
    bool draining = false; // the stop plays out what is left, however little
    std::atomic<uint64_t> played{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> ranDry{0};
    bool sourceStarted = false; // played since the last stop, by us or by running dry
    bool drySuspect = false;    // it ran dry with frames coming: an underrun if more come
    std::atomic<bool> running{false};
};

SystemOutput s_sys;

bool quietFrame(const int16_t* frame, int level) {
    return std::abs((int)frame[0]) <= level && std::abs((int)frame[1]) <= level;
}

double sampleValue(const PlatAudioFormat& f, const unsigned char* p) {
    if (f.type == PLAT_AUDIO_FLOAT) {
        float x;
        memcpy(&x, p, 4);
        return x;
    }
    switch (f.bits) {
        case 8:
            return ((int)p[0] - 128) / 128.0;
        case 16:
            return (int16_t)(p[0] | (p[1] << 8)) / 32768.0;
        case 24:
            return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) / 2147483648.0;
        default:
            return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24) /
                   2147483648.0;
    }
}

int16_t toInt16(double v) {
    v = std::clamp(v, -1.0, 1.0) * 32767.0;
    return (int16_t)(v < 0 ? v - 0.5 : v + 0.5);
}

// Keeps the pending list within its caps.
void capPendingLocked(int rate) {
    const size_t keepQuiet = (size_t)rate * kPendingCapMs / 1000;
    if (s_sys.pending.size() / 2 <= keepQuiet)
        return;
    s_sys.dropped.fetch_add(
        PlatAudioTrimQuietFirst(s_sys.pending, keepQuiet, (size_t)rate * kPendingHardCapMs / 1000, kQuietLevel));
}

// The sink's tap: the frames in 16-bit stereo. Front left and right go to
// their sides; centre and the surround pairs join both at -3 dB; the
// low-frequency channel is left out, as a stereo fold-down does.
void tapFrames(void*, const PlatAudioFormat& f, const unsigned char* data, size_t bytes) {
    const size_t frameBytes = (size_t)f.frameBytes();
    if (!frameBytes || f.channels < 1 || f.rate <= 0)
        return;
    const size_t frames = bytes / frameBytes;
    const int sampleBytes = f.bits / 8;
    std::lock_guard<PlatAudioLock> guard(s_sys.pendingLock);
    // A new rate restarts the library's queue (feed); the few frames still
    // pending at the old rate play at the new one.
    s_sys.pendingRate = f.rate;
    const size_t start = s_sys.pending.size();
    s_sys.pending.resize(start + frames * 2, 0);
    if (data) {
        int16_t* out = s_sys.pending.data() + start;
        const double side = 0.7071;
        for (size_t i = 0; i < frames; ++i) {
            const unsigned char* frame = data + i * frameBytes;
            double left, right;
            if (f.channels == 1) {
                left = right = sampleValue(f, frame);
            } else {
                left = sampleValue(f, frame);
                right = sampleValue(f, frame + sampleBytes);
                for (int c = 2; c < f.channels; ++c) {
                    if (c == 3)
                        continue; // the low-frequency channel
                    const double v = sampleValue(f, frame + c * sampleBytes) * side;
                    if (c == 2)
                        left += v, right += v;
                    else if (c % 2 == 0)
                        left += v;
                    else
                        right += v;
                }
            }
            out[2 * i] = toInt16(left);
            out[2 * i + 1] = toInt16(right);
        }
    }
    capPendingLocked(f.rate);
}

// Takes back the buffers the library has played.
void recycle() {
    AlApi& al = s_sys.al;
    int processed = 0;
    al.alGetSourcei(s_sys.source, SYS_AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !s_sys.queuedFrames.empty()) {
        unsigned buffer = 0;
        al.alSourceUnqueueBuffers(s_sys.source, 1, &buffer);
        s_sys.queued -= s_sys.queuedFrames.front();
        s_sys.queuedFrames.erase(s_sys.queuedFrames.begin());
        s_sys.freeBuffers.push_back(buffer);
    }
}

bool sourcePlaying() {
    int state = 0;
    s_sys.al.alGetSourcei(s_sys.source, SYS_AL_SOURCE_STATE, &state);
    return state == SYS_AL_PLAYING;
}

// Hands what is pending to the library and keeps the source playing.
void feed() {
    AlApi& al = s_sys.al;
    std::vector<int16_t> frames;
    int rate = 0;
    bool draining = false;
    {
        std::lock_guard<PlatAudioLock> guard(s_sys.pendingLock);
        frames.swap(s_sys.pending);
        rate = s_sys.pendingRate;
        draining = s_sys.draining;
    }
    recycle();
    size_t count = frames.size() / 2;
    // A source that stopped by itself has played its whole queue. While the endpoint
    // still plays (frames came in this round and come in the next) that is an
    // underrun: the feeder fell behind the library's clock. A stream's last frames
    // followed by none mean the endpoint fell quiet.
    if (s_sys.drySuspect) {
        if (count && !draining)
            s_sys.ranDry.fetch_add(1);
        s_sys.drySuspect = false;
    }
    if (s_sys.sourceStarted && !sourcePlaying()) {
        s_sys.drySuspect = count && !draining;
        s_sys.sourceStarted = false;
    }
    if (rate && rate != s_sys.alRate) {
        // One source plays buffers of one rate: the old ones go, the new rate starts afresh.
        al.alSourceStop(s_sys.source);
        recycle();
        s_sys.sourceStarted = false;
        s_sys.alRate = rate;
    }
    if (s_sys.alRate && count) {
        const auto room = [](int ms) {
            const size_t cap = (size_t)s_sys.alRate * (size_t)ms / 1000;
            return cap > (size_t)s_sys.queued ? cap - (size_t)s_sys.queued : 0;
        };
        if (count > room(kLatencyCapMs)) {
            s_sys.dropped.fetch_add(
                PlatAudioTrimQuietFirst(frames, room(kLatencyCapMs), room(kLatencyHardCapMs), kQuietLevel));
            count = frames.size() / 2;
        }
        size_t from = 0;
        while (from < count) {
            const int n = (int)std::min<size_t>(kBufferFrames, count - from);
            unsigned buffer = 0;
            if (!s_sys.freeBuffers.empty()) {
                buffer = s_sys.freeBuffers.back();
                s_sys.freeBuffers.pop_back();
            } else {
                al.alGenBuffers(1, &buffer);
            }
            al.alBufferData(buffer, SYS_AL_FORMAT_STEREO16, frames.data() + from * 2, n * 4, s_sys.alRate);
            al.alSourceQueueBuffers(s_sys.source, 1, &buffer);
            if (al.alGetError() != 0) {
                s_sys.freeBuffers.push_back(buffer);
                s_sys.dropped.fetch_add((uint64_t)n);
            } else {
                s_sys.queuedFrames.push_back(n);
                s_sys.queued += n;
                s_sys.played.fetch_add((uint64_t)n);
            }
            from += (size_t)n;
        }
    }
    const int fill = s_sys.alRate * kStartFillMs / 1000;
    if (s_sys.queued > 0 && (s_sys.queued >= fill || draining) && !sourcePlaying()) {
        al.alSourcePlay(s_sys.source);
        s_sys.sourceStarted = true;
    }
}

void feederMain() {
    // The feeder is the sound card's pull: on a loaded machine a normal thread wakes
    // late and the library's queue runs dry. It asks for the multimedia scheduler's
    // class, as the sound engine's own threads do (quietly normal where the process
    // may not, and in tests), above them: a mix the engine is writing must not hold
    // back the pull that plays the last one.
    uint32_t task = 0;
    AvSetMmThreadPriority(AvSetMmThreadCharacteristicsA("Pro Audio", &task), AVRT_PRIORITY_CRITICAL);
    if (s_sys.setThreadContext)
        s_sys.setThreadContext(s_sys.context);
    std::unique_lock<std::mutex> lock(s_sys.startLock, std::defer_lock);
    for (;;) {
        PlatAudioCatchUpAll();
        feed();
        lock.lock();
        if (s_sys.stopping) {
            lock.unlock();
            break;
        }
        s_sys.wake.wait_for(lock, std::chrono::milliseconds(kFeedMs));
        const bool stop = s_sys.stopping;
        lock.unlock();
        if (stop)
            break;
    }
    // Play out what is queued, so a short run's last sound is heard (and recorded).
    {
        std::lock_guard<PlatAudioLock> guard(s_sys.pendingLock);
        s_sys.draining = true;
    }
    PlatAudioCatchUpAll();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
    for (;;) {
        feed();
        if (s_sys.queued <= 0 || !sourcePlaying() || std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFeedMs));
    }
    s_sys.al.alSourceStop(s_sys.source);
    recycle();
    if (s_sys.setThreadContext)
        s_sys.setThreadContext(nullptr);
}

// Closes whatever the start made, in reverse.
void closeLocked() {
    AlApi& al = s_sys.al;
    if (s_sys.context) {
        if (s_sys.setThreadContext)
            s_sys.setThreadContext(s_sys.context);
        else
            al.alcMakeContextCurrent(s_sys.context);
        if (s_sys.source) {
            al.alSourceStop(s_sys.source);
            recycle();
            al.alDeleteSources(1, &s_sys.source);
        }
        if (!s_sys.freeBuffers.empty())
            al.alDeleteBuffers((int)s_sys.freeBuffers.size(), s_sys.freeBuffers.data());
        if (s_sys.setThreadContext)
            s_sys.setThreadContext(nullptr);
        else
            al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(s_sys.context);
    }
    if (s_sys.device)
        al.alcCloseDevice(s_sys.device);
    // The library stays loaded until the process ends: the sound libraries below it
    // (ALSA's configuration, PulseAudio's client) keep process-wide state that an
    // unload would strand, and they are not made to be loaded twice.
    s_sys.library = s_sys.device = s_sys.context = nullptr;
    s_sys.source = 0;
    s_sys.freeBuffers.clear();
    s_sys.queuedFrames.clear();
    s_sys.queued = 0;
    s_sys.alRate = 0;
    s_sys.setThreadContext = nullptr;
    s_sys.al = AlApi{};
}

// The threads of the process by id, and a thread's name.
std::vector<int> processThreads() {
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (const int id = atoi(e->d_name); id > 0)
                ids.push_back(id);
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string threadName(const std::string& statusFile) {
    char name[64] = {};
    if (FILE* f = fopen(statusFile.c_str(), "r")) {
        if (!fgets(name, sizeof(name), f))
            name[0] = 0;
        fclose(f);
    }
    std::string text(name);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The library mixes on a thread of its own that reads our queue as the device plays;
// it asks for no real-time class itself (the wave-file writer never does), so on busy
// cores it fell hundreds of milliseconds behind and then took the whole queue at once,
// running it dry. Its threads, the unnamed ones that appeared while it opened its
// device (every thread of ours has a name), join the class of the feeder, below it.
void registerLibraryThreads(const std::vector<int>& before) {
    const std::string processName = threadName("/proc/self/comm");
    for (int id : processThreads())
        if (!std::binary_search(before.begin(), before.end(), id) &&
            threadName("/proc/self/task/" + std::to_string(id) + "/comm") == processName)
            PlatAvrtRegisterThread(id, AVRT_PRIORITY_HIGH);
}

bool failLocked(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    closeLocked();
    return false;
}

} // namespace

bool PlatAudioSystemStart(const char* library, std::string* deviceName, std::string* why) {
    std::lock_guard<std::mutex> guard(s_sys.startLock);
    if (s_sys.running.load()) {
        if (why)
            *why = "already started";
        return false;
    }
    const char* name = library;
    if (!name) {
        const char* seam = getenv("QV_TEST_OPENAL_LIBRARY");
        name = seam && *seam ? seam : "libopenal.so.1";
    }
    s_sys.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!s_sys.library) {
        const char* error = dlerror();
        return failLocked(why, std::string("OpenAL Soft cannot be loaded: ") + (error ? error : name));
    }
    void** entries = (void**)&s_sys.al;
    for (size_t i = 0; i < sizeof(kAlNames) / sizeof(kAlNames[0]); ++i) {
        entries[i] = dlsym(s_sys.library, kAlNames[i]);
        if (!entries[i])
            return failLocked(why, std::string(name) + " lacks " + kAlNames[i]);
    }
    AlApi& al = s_sys.al;
    const std::vector<int> threadsBefore = processThreads();
    s_sys.device = al.alcOpenDevice(nullptr);
    if (!s_sys.device)
        return failLocked(why, "OpenAL Soft has no sound device");
    s_sys.context = al.alcCreateContext(s_sys.device, nullptr);
    if (!s_sys.context)
        return failLocked(why, "OpenAL Soft refused a context on its device");
    if (al.alcIsExtensionPresent(s_sys.device, "ALC_EXT_thread_local_context"))
        s_sys.setThreadContext = (char (*)(void*))al.alcGetProcAddress(s_sys.device, "alcSetThreadContext");
    if (s_sys.setThreadContext ? !s_sys.setThreadContext(s_sys.context) : !al.alcMakeContextCurrent(s_sys.context))
        return failLocked(why, "OpenAL Soft's context cannot be made current");
    al.alGetError();
    al.alGenSources(1, &s_sys.source);
    const bool made = al.alGetError() == 0 && s_sys.source;
    if (s_sys.setThreadContext)
        s_sys.setThreadContext(nullptr);
    if (!made) {
        s_sys.source = 0;
        return failLocked(why, "OpenAL Soft refused a source");
    }
    registerLibraryThreads(threadsBefore);

    const char* specifier = al.alcGetString(s_sys.device, SYS_ALC_ALL_DEVICES_SPECIFIER);
    if (!specifier || !*specifier)
        specifier = al.alcGetString(s_sys.device, SYS_ALC_DEVICE_SPECIFIER);
    const std::string device = specifier && *specifier ? specifier : "OpenAL Soft";
    int rate = 0;
    al.alcGetIntegerv(s_sys.device, SYS_ALC_FREQUENCY, 1, &rate);

    PlatAudioEndpointDesc e;
    e.id = PLAT_AUDIO_SYSTEM_ENDPOINT;
    e.description = device;
    e.friendlyName = "Speakers (" + device + ")";
    e.flow = PLAT_AUDIO_RENDER;
    // The device's own rate: the back ends mix at it and the library need not resample.
    if (rate >= 8000 && rate <= 192000)
        e.mixFormat.rate = rate;
    {
        std::lock_guard<PlatAudioLock> pending(s_sys.pendingLock);
        s_sys.pending.clear();
        s_sys.pendingRate = 0;
        s_sys.draining = false;
    }
    s_sys.played.store(0);
    s_sys.dropped.store(0);
    s_sys.ranDry.store(0);
    s_sys.sourceStarted = s_sys.drySuspect = false;
    PlatAudioAddEndpoint(e);
    PlatAudioSetDefault(PLAT_AUDIO_RENDER, e.id);
    PlatAudioSinkSetTap(e.id, tapFrames, nullptr, false);
    s_sys.stopping = false;
    s_sys.feeder = std::thread(feederMain);
    s_sys.running.store(true);
    if (deviceName)
        *deviceName = device;
    return true;
}

void PlatAudioSystemStop() {
    std::unique_lock<std::mutex> lock(s_sys.startLock);
    if (!s_sys.running.load())
        return;
    s_sys.stopping = true;
    s_sys.wake.notify_all();
    lock.unlock();
    s_sys.feeder.join();
    lock.lock();
    PlatAudioSinkSetTap(PLAT_AUDIO_SYSTEM_ENDPOINT, nullptr, nullptr, true);
    PlatAudioRemoveEndpoint(PLAT_AUDIO_SYSTEM_ENDPOINT);
    closeLocked();
    {
        std::lock_guard<PlatAudioLock> pending(s_sys.pendingLock);
        std::vector<int16_t>().swap(s_sys.pending);
    }
    s_sys.running.store(false);
}

bool PlatAudioSystemRunning() {
    return s_sys.running.load();
}

uint64_t PlatAudioSystemFramesPlayed() {
    return s_sys.played.load();
}

size_t PlatAudioTrimQuietFirst(std::vector<int16_t>& frames, size_t keepQuiet, size_t keepAll, int quietLevel) {
    const size_t count = frames.size() / 2;
    keepAll = std::max(keepAll, keepQuiet);
    if (count <= keepQuiet)
        return 0;
    size_t quiet = 0;
    for (size_t i = 0; i < count; ++i)
        quiet += quietFrame(&frames[2 * i], quietLevel);
    // Enough quiet frames to come down to keepQuiet (or as many as there are), then
    // the oldest sounds until keepAll is met.
    const size_t dropQuiet = std::min(quiet, count - keepQuiet);
    const size_t left = count - dropQuiet;
    size_t dropLoud = left > keepAll ? left - keepAll : 0;
    size_t quietToGo = dropQuiet, out = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool isQuiet = quietFrame(&frames[2 * i], quietLevel);
        if (isQuiet && quietToGo) {
            --quietToGo;
            continue;
        }
        if (!isQuiet && dropLoud) {
            --dropLoud;
            continue;
        }
        frames[2 * out] = frames[2 * i];
        frames[2 * out + 1] = frames[2 * i + 1];
        ++out;
    }
    frames.resize(out * 2);
    return count - out;
}

uint64_t PlatAudioSystemFramesDropped() {
    return s_sys.dropped.load();
}

uint64_t PlatAudioSystemUnderruns() {
    return s_sys.ranDry.load();
}
