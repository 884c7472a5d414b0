// SndThread: the decode thread "DsDecodeThread" and its tasks.
//
// Tasks run round robin: each scheduler step runs every queued task once and sleeps for
// the shortest interval any of them asked for. A task whose handle is closed stops at
// its next run and waits in the finished list until the game thread reaps it. Bytes
// from files are not trusted: a damaged MP3 ends its data (zero-filled) instead of
// looping for ever, and trims never reach outside the decoded sound.
#include "Engine/Sound/SndThreadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/SndCacheLocal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

class DecodeTask;

// The object behind an HDecodeTask; the task points back to it.
class TaskHandle : public CHandleObject {
public:
    ~TaskHandle() override;
    DecodeTask* m_task = nullptr;
};

class DecodeTask {
public:
    virtual ~DecodeTask();
    virtual int Run() = 0;
    virtual uint32_t GetInterval() = 0;
    virtual bool IsStream() { return false; }

    std::atomic<TaskHandle*> m_handle{nullptr};
    uint32_t m_flags = 0;
    DeviceSound m_buffer = 0;
    std::atomic<bool> m_ready{false};
    uint32_t m_bufferSize = 0;
    SndWaveFormat m_format{};
    SndFilter* m_filter = nullptr;
    std::atomic<SndDecodeDoneProc> m_onDone{nullptr}; // set by the game thread, read by both
    uintptr_t m_onDoneData = 0;
    // The task's own handle on the file and its own lock on the data, so that the file's
    // owner may let go of both while the task still reads.
    HFile m_file = nullptr;
    const void* m_fileData = nullptr;
};

// Never run: the scheduler's place marker.
class MarkerTask : public DecodeTask {
public:
    int Run() override { return 0; }
    uint32_t GetInterval() override { return OS_INFINITE; }
};

struct DecodeState {
    CritSect lock;
    bool lockReady = false;
    OsEvent* event = nullptr;
    HExeThread thread = nullptr;
    std::atomic<bool> running{false};
    bool manual = false;
    std::list<DecodeTask*> queue;
    std::list<DecodeTask*> finished;
    MarkerTask marker;
    std::atomic<unsigned> oneShots{0};
    unsigned live = 0;
    uint32_t lastReap = 0;
    bool reaped = false;
};

DecodeState s_dec;

void EnsureLock() {
    if (!s_dec.lockReady) {
        CritSectInit(&s_dec.lock);
        s_dec.event = OsEventCreate(false, false);
        s_dec.lockReady = true;
    }
}

TaskHandle::~TaskHandle() {
    if (m_task)
        m_task->m_handle.store(nullptr);
}

DecodeTask::~DecodeTask() {
    if (m_buffer)
        SndGetDevice()->ReleaseSound(m_buffer);
    if (TaskHandle* h = m_handle.load())
        h->m_task = nullptr;
    if (m_filter)
        SndFilterChainRelease(m_filter);
    if (m_fileData)
        FileUnlock(m_file, m_fileData);
    if (m_file)
        HandleClose(m_file);
    --s_dec.live;
    if (SndDecodeDoneProc done = m_onDone.load())
        done(m_onDoneData);
}

// ---- fade -------------------------------------------------------------------------------------

class FadeTask : public DecodeTask {
public:
    FadeTask(DeviceSound buffer, uint32_t fadeMs, int32_t base) : m_fadeMs(fadeMs), m_base(base) {
        m_buffer = buffer;
        m_start = ExeTimeGetMs();
    }
    int Run() override {
        float into = (float)(ExeTimeGetMs() - m_start);
        float v = m_fadeMs ? std::max(1.0f - into / (float)m_fadeMs, 0.0f) : 0.0f;
        SndGetDevice()->SetVolume(m_buffer, SndVolumeToAttenuation(v) + m_base);
        return v > 0.0f;
    }
    uint32_t GetInterval() override { return SND_INTERVAL_FADE; }

private:
    uint32_t m_fadeMs;
    uint32_t m_start;
    int32_t m_base;
};

// ---- MP3 data ---------------------------------------------------------------------------------

// The MP3 data of a file behind its optional trim header.
struct Mp3Source {
    std::unique_ptr<Mp3Decoder> mp{new Mp3Decoder};
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    SndAmpHeader amp{};
    bool open = false;

    bool Open(const void* bytes, uint32_t bytesSize, SndWaveFormat* format) {
        amp = SndCacheReadAmpHeader(bytes, bytesSize);
        data = (const uint8_t*)bytes + amp.headerBytes;
        size = bytesSize - amp.headerBytes;
        open = Mp3Open(mp.get(), data, size, format);
        return open;
    }
};

class OneShotTask : public DecodeTask {
public:
    OneShotTask(const void* data, uint32_t size, uint32_t flags, SndFilter* filter) {
        m_flags = flags;
        m_filter = filter;
        m_src.Open(data, size, &m_format);
        ++s_dec.oneShots;
    }
    ~OneShotTask() override { --s_dec.oneShots; }
    int Run() override {
        if (!m_handle.load()) {
            // Nobody waits for the sound any more.
            m_ready.store(true);
            return 0;
        }
        unsigned steps = SndGetDecodeStepsPerWake();
        if (!steps)
            return 1;
        for (unsigned i = 0; i < steps; ++i) {
            if (m_src.open && DecodeStep())
                continue;
            Finish();
            return 0;
        }
        return 1;
    }
    uint32_t GetInterval() override { return SND_INTERVAL_ONE_SHOT; }

private:
    static constexpr uint32_t STEP_BYTES = 4608; // the most PCM one frame gives
    int DecodeStep() {
        size_t old = m_pcm.size();
        m_pcm.resize(old + STEP_BYTES);
        uint8_t* dst = m_pcm.data() + old;
        uint32_t room = STEP_BYTES;
        int result = Mp3Decode(m_src.mp.get(), &dst, &room);
        m_pcm.resize((size_t)(dst - m_pcm.data()));
        if (result == 1)
            return 1;
        m_pcm.resize(
            SndTrimPcm(m_pcm.data(), (uint32_t)m_pcm.size(), &m_format, m_src.amp.startTrim, m_src.amp.endTrim));
        return 0;
    }
    void Finish() {
        if (m_src.open && !m_pcm.empty()) {
            m_bufferSize = (uint32_t)m_pcm.size();
            m_buffer = SndGetDevice()->CreateSound(m_flags, &m_format, m_bufferSize, m_pcm.data());
            if (m_buffer && m_filter)
                SndFilterChainProcess(m_filter, (const int16_t*)m_pcm.data(), m_bufferSize);
            if (!m_buffer)
                m_bufferSize = 0;
        }
        std::vector<uint8_t>().swap(m_pcm);
        m_ready.store(true);
    }

    Mp3Source m_src;
    std::vector<uint8_t> m_pcm;
};

// ---- streams ----------------------------------------------------------------------------------

class StreamTask : public DecodeTask {
public:
    bool IsStream() override { return true; }
    int Run() override {
        if (!m_handle.load() || m_onDone)
            return 0;
        bool ok;
        if (!m_buffer) {
            ok = Open();
            m_ready.store(true);
        } else {
            ok = Fill();
        }
        return ok && m_handle.load() && !m_onDone;
    }
    uint32_t GetInterval() override { return SND_INTERVAL_STREAM; }

protected:
    virtual bool OpenSource() = 0; // sets the format and the refill unit and ring size
    virtual int DecodeInto(uint8_t* dst, uint32_t bytes, uint32_t* written) = 0;

    bool Open() {
        if (!OpenSource() || !m_bufferSize)
            return false;
        SoundDevice* device = SndGetDevice();
        m_buffer = device->CreateSound(m_flags, &m_format, m_bufferSize, nullptr);
        if (!m_buffer)
            return false;
        if (m_filter)
            SndFilterInit(m_filter, &m_format, m_bufferSize);
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        if (!device->Lock(m_buffer, 0, m_bufferSize, &first, &firstBytes, &second, &secondBytes)) {
            device->ReleaseSound(m_buffer);
            m_buffer = 0;
            return false;
        }
        uint32_t written = 0;
        DecodeInto((uint8_t*)first, firstBytes, &written);
        written = std::min(written, firstBytes);
        if (m_filter)
            SndFilterChainProcess(m_filter, (const int16_t*)first, written);
        memset((uint8_t*)first + written, 0, firstBytes - written);
        if (second && secondBytes)
            memset(second, 0, secondBytes);
        m_writePos = 0;
        device->Unlock(m_buffer, first, firstBytes, second, secondBytes);
        return true;
    }

    bool Fill() {
        SoundDevice* device = SndGetDevice();
        uint32_t cursor = 0;
        if (!device->GetPlayPosition(m_buffer, &cursor))
            return true;
        uint32_t free = (uint32_t)(((uint64_t)cursor + m_bufferSize - m_writePos % m_bufferSize) % m_bufferSize);
        if (free <= m_unit + SND_STREAM_SLACK)
            return true;
        uint32_t n = (free - SND_STREAM_SLACK) / m_unit * m_unit;
        if (!n || n > m_bufferSize)
            return true;
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        if (!device->Lock(m_buffer, m_writePos, n, &first, &firstBytes, &second, &secondBytes))
            return false;
        uint32_t written = 0, piece = 0;
        int more = DecodeInto((uint8_t*)first, firstBytes, &piece);
        piece = std::min(piece, firstBytes);
        if (m_filter)
            SndFilterChainProcess(m_filter, (const int16_t*)first, piece);
        written += piece;
        if (more && second && secondBytes) {
            piece = 0;
            more = DecodeInto((uint8_t*)second, secondBytes, &piece);
            piece = std::min(piece, secondBytes);
            if (m_filter)
                SndFilterChainProcess(m_filter, (const int16_t*)second, piece);
            written += piece;
        } else if (second && secondBytes) {
            // The data ended in the first piece: no older sound is left behind it.
            memset(second, 0, secondBytes);
        }
        device->Unlock(m_buffer, first, firstBytes, second, secondBytes);
        if (more || m_writePos + n < m_bufferSize) {
            m_writePos = (uint32_t)(((uint64_t)m_writePos + written) % m_bufferSize);
            return true;
        }
        device->PlayToEnd(m_buffer);
        return false;
    }

    uint32_t m_writePos = 0;
    uint32_t m_unit = 0;
};

class Mp3StreamTask : public StreamTask {
public:
    Mp3StreamTask(const void* data, uint32_t size, uint32_t flags, SndFilter* filter) : m_data(data), m_size(size) {
        m_flags = flags;
        m_filter = filter;
    }

protected:
    bool OpenSource() override {
        if (!m_src.Open(m_data, m_size, &m_format) || !m_format.channels || m_format.bitsPerSample < 8)
            return false;
        m_flags |= SND_FLAG_STREAMING;
        m_unit = Mp3GetFrameBytes(m_format.samplesPerSec, m_format.channels, m_format.bitsPerSample / 8);
        m_bufferSize = m_unit * SND_STREAM_RING_UNITS;
        return m_unit != 0;
    }
    // Decodes until the piece is full; a looping sound restarts at the end of its data.
    // A restart that gives no PCM before the next end ends the data, so damaged data
    // cannot keep this thread restarting.
    int DecodeInto(uint8_t* dst, uint32_t bytes, uint32_t* written) override {
        uint8_t* at = dst;
        uint32_t room = bytes;
        bool sinceRestart = false; // PCM came since the last restart
        bool restarted = false;
        while (room) {
            int result = m_src.open ? Mp3Decode(m_src.mp.get(), &at, &room) : 0;
            if (result == 1) {
                sinceRestart = true;
                continue;
            }
            if (result == 0 && (m_flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION)) && (!restarted || sinceRestart)) {
                SndWaveFormat format;
                m_src.open = Mp3Open(m_src.mp.get(), m_src.data, m_src.size, &format);
                restarted = true;
                sinceRestart = false;
                if (m_src.open)
                    continue;
            }
            // The end of the data, or a frame larger than the room left: silence fills
            // the rest of the piece.
            memset(at, 0, room);
            *written = bytes;
            return result != 0;
        }
        *written = bytes;
        return 1;
    }

private:
    const void* m_data;
    uint32_t m_size;
    Mp3Source m_src;
};

// The interactive-music library's PCM. A read that delivers nothing is silence for
// the piece and the music goes on: the library pauses briefly at times, and ending the
// stream there would end the music for good. The stream ends when its task is stopped.
class MusicStreamTask : public StreamTask {
public:
    explicit MusicStreamTask(uint32_t token) : m_token(token) { m_flags = SND_FLAG_STREAMING; }
    ~MusicStreamTask() override { ArtistryStreamStop(m_token); }

protected:
    bool OpenSource() override {
        if (!ArtistryStreamGetFormat(m_token, &m_format) || !m_format.blockAlign || !m_format.avgBytesPerSec)
            return false;
        uint64_t ring = (uint64_t)m_format.avgBytesPerSec * 4;
        ring = std::min<uint64_t>(ring, 0x10000000) / m_format.blockAlign * m_format.blockAlign;
        m_bufferSize = (uint32_t)ring;
        m_unit = m_bufferSize / 100;
        return m_unit != 0;
    }
    int DecodeInto(uint8_t* dst, uint32_t bytes, uint32_t* written) override {
        uint32_t got = std::min(ArtistryStreamRead(m_token, dst, bytes), bytes);
        if (!got) {
            memset(dst, 0, bytes);
            got = bytes;
        }
        *written = got;
        return 1;
    }

private:
    uint32_t m_token;
};

// ---- queue ------------------------------------------------------------------------------------

HDecodeTask Queue(DecodeTask* task) {
    EnsureLock();
    ++s_dec.live;
    TaskHandle* object = new TaskHandle;
    object->m_task = task;
    task->m_handle.store(object);
    HDecodeTask handle = (HDecodeTask)HandleCreate(object, "HDecodeTask", SND_DECODE_TASK_KEY, nullptr, nullptr);
    CritSectEnter(&s_dec.lock);
    s_dec.queue.push_back(task);
    CritSectLeave(&s_dec.lock);
    OsEventSet(s_dec.event);
    return handle;
}

uint32_t SchedulerStep() {
    EnsureLock();
    uint32_t wait = OS_INFINITE;
    CritSectEnter(&s_dec.lock);
    s_dec.queue.push_front(&s_dec.marker);
    auto marker = s_dec.queue.begin();
    for (;;) {
        auto next = std::next(marker);
        if (next == s_dec.queue.end())
            break;
        DecodeTask* task = *next;
        s_dec.queue.erase(next);
        CritSectLeave(&s_dec.lock);
        int again = task->Run();
        CritSectEnter(&s_dec.lock);
        if (again) {
            s_dec.queue.insert(marker, task);
            wait = std::min(wait, task->GetInterval());
        } else {
            s_dec.finished.push_back(task);
        }
    }
    s_dec.queue.erase(marker);
    CritSectLeave(&s_dec.lock);
    return wait;
}

unsigned ThreadBody(ExeThreadRecord*) {
    uint32_t wait = OS_INFINITE;
    for (;;) {
        OsEventWait(s_dec.event, wait);
        if (!s_dec.running.load() || SndGetDevice()->HasFailed())
            break;
        wait = SchedulerStep();
    }
    return 0;
}

TaskHandle* HandleObject(HDecodeTask task) {
    return task ? (TaskHandle*)HandleGetObject(task, SND_DECODE_TASK_KEY) : nullptr;
}

void DestroyAll(std::list<DecodeTask*>* list) {
    while (!list->empty()) {
        DecodeTask* task = list->front();
        list->pop_front();
        delete task;
    }
}

} // namespace

// ---- interface --------------------------------------------------------------------------------

bool SndDecodeStart() {
    EnsureLock();
    Mp3Startup();
    ArtistryLoad();
    // A wake left from before (a task queued while no thread ran) must not reach the
    // new thread as a spurious first step.
    OsEventWait(s_dec.event, 0);
    s_dec.running.store(true);
    s_dec.reaped = false;
    ASSERT(!s_dec.thread);
    if (!s_dec.manual && !s_dec.thread)
        s_dec.thread = ExeThreadCreate(ThreadBody, 0, u"DsDecodeThread");
    return true;
}

void SndDecodeStop() {
    EnsureLock();
    s_dec.running.store(false);
    if (s_dec.thread) {
        OsEventSet(s_dec.event);
        ExeThreadWaitClose(s_dec.thread);
        s_dec.thread = nullptr;
    }
    // The thread has ended: nothing else touches the lists now.
    DestroyAll(&s_dec.queue);
    DestroyAll(&s_dec.finished);
    ArtistryUnload();
}

HDecodeTask SndDecodeTaskCreate(uintptr_t file, const void* data, uint32_t size, uint32_t flags, SndFilter* filter) {
    ASSERT(data);
    if (!data)
        return nullptr;
    // The task keeps the file open and its data locked for itself.
    HFile own = file ? (HFile)HandleDuplicate((void*)file) : nullptr;
    const void* ownData = nullptr;
    if (own) {
        uint32_t ownSize = 0;
        ownData = FileLock(own, &ownSize);
        if (ownData) {
            data = ownData;
            size = ownSize;
        }
    }
    if (filter)
        SndFilterChainAddRef(filter);
    DecodeTask* task;
    if (flags & SND_FLAG_STREAMING)
        task = new Mp3StreamTask(data, size, flags, filter);
    else
        task = new OneShotTask(data, size, flags, filter);
    task->m_file = own;
    task->m_fileData = ownData;
    return Queue(task);
}

HDecodeTask SndDecodeTaskCreateMusicSource(uint32_t token) {
    ASSERT(token);
    if (!token)
        return nullptr;
    return Queue(new MusicStreamTask(token));
}

int SndDecodeTaskPoll(HDecodeTask* handle, DeviceSound* buffer, uint32_t* bytes, SndWaveFormat* format) {
    TaskHandle* object = HandleObject(*handle);
    DecodeTask* task = object ? object->m_task : nullptr;
    if (!task) {
        HandleCloseSafe(*handle);
        *handle = nullptr;
        return 1;
    }
    if (!task->m_ready.load())
        return 0;
    if (task->m_buffer) {
        SndGetDevice()->AddRefSound(task->m_buffer);
        *buffer = task->m_buffer;
        *bytes = task->m_bufferSize;
        ASSERT(format);
        if (format)
            *format = task->m_format;
    }
    if (!task->IsStream() || !task->m_buffer) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return 1;
}

void SndDecodeTaskOnDone(HDecodeTask handle, SndDecodeDoneProc proc, uintptr_t data) {
    TaskHandle* object = HandleObject(handle);
    DecodeTask* task = object ? object->m_task : nullptr;
    if (!task) {
        proc(data);
        return;
    }
    task->m_onDoneData = data;
    task->m_onDone.store(proc);
}

void SndDecodeFade(DeviceSound buffer, uint32_t fadeMs, int32_t baseAttenuation) {
    ASSERT(buffer);
    if (!buffer)
        return;
    SndGetDevice()->AddRefSound(buffer);
    HDecodeTask handle = Queue(new FadeTask(buffer, fadeMs, baseAttenuation));
    HandleClose(handle); // nobody polls a fade; it ends by itself
}

void SndDecodeReap() {
    EnsureLock();
    uint32_t now = ExeTimeGetMs();
    if (s_dec.reaped && now - s_dec.lastReap < SND_INTERVAL_STREAM)
        return;
    s_dec.reaped = true;
    s_dec.lastReap = now;
    std::list<DecodeTask*> taken;
    CritSectEnter(&s_dec.lock);
    while (!s_dec.finished.empty()) {
        DecodeTask* task = s_dec.finished.front();
        s_dec.finished.pop_front();
        if (!task->m_handle.load() || task->m_onDone) {
            taken.push_back(task);
            continue;
        }
        s_dec.finished.push_back(task);
        break;
    }
    CritSectLeave(&s_dec.lock);
    DestroyAll(&taken);
}

unsigned SndCacheDecodesRunning() {
    return s_dec.oneShots.load();
}

void SndDecodeSetManualForTests(bool manual) {
    s_dec.manual = manual;
}

uint32_t SndDecodeStepForTests() {
    return SchedulerStep();
}

unsigned SndDecodeTasksLive() {
    return s_dec.live;
}

bool SndDecodeThreadRunning() {
    return s_dec.thread != nullptr;
}
