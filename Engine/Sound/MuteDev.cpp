// MuteDev: the sound device that plays nothing but keeps time.
//
// Chosen by the configuration value "mute", it opens no audio output, yet its buffers
// exist, report a play cursor, play for as long as their data lasts and end, so
// scripts, streams and music run as they would on a real device. Whatever is written
// into a buffer lands in one scratch block shared by all of them and is never read.
// The cursors move when the sound system commits the listener, by the time since the
// previous commit.
//
// Threads: the game thread and the decode thread both create and release buffers,
// while the game thread walks the list of live buffers to move their cursors. One lock
// of the device guards that list (it is never held while another device operation is
// called); reference counts change atomically. Lock and Unlock come from the decode
// thread only.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndLocal.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MUTE_SCRATCH_START = 4410000; // 25 s of 44,100 Hz 16-bit stereo
constexpr uint32_t MUTE_SCRATCH_SLACK = 4096;

// A buffer's state, apart from its reference count so the list can link it.
struct MuteBuffer {
    TLink link; // in the list of live buffers
    SndWaveFormat format;
    uint32_t flags;
    uint32_t playing;
    uint32_t looping;
    uint32_t size;
    uint32_t position; // play cursor in bytes
    uint32_t startMs;  // the sound system's time of its Play
    uint32_t fresh;    // played since the last clock step
};

// Made on first use, which the language makes safe from both threads.
CritSect* ListLock() {
    static CritSect s_lock;
    static CritSect* s_made = CritSectInit(&s_lock);
    return s_made;
}

TList<MuteBuffer>& Buffers() {
    static TList<MuteBuffer> s_buffers(LIST_OFFSET(MuteBuffer, link));
    return s_buffers;
}

uint8_t* s_scratch;
size_t s_scratchBytes;
bool s_bufferLocked;
uint32_t s_clockMs; // the sound system's time at the last clock step

// Moves every playing buffer on by elapsedMs; with now, buffers played since the last
// step only by the time since their Play.
void AdvanceBuffers(uint32_t elapsedMs, const uint32_t* now);

class CMuteSound : public CHandleObject {
public:
    CMuteSound(uint32_t flags, const SndWaveFormat* format, uint32_t size) {
        m_refCount.store(1);
        if (format)
            m_buffer.format = *format;
        m_buffer.flags = flags;
        m_buffer.looping = (flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING)) ? 1 : 0;
        m_buffer.size = size;
        CritSectEnter(ListLock());
        Buffers().LinkBefore(&m_buffer);
        CritSectLeave(ListLock());
    }
    ~CMuteSound() override {
        CritSectEnter(ListLock());
        Buffers().Unlink(&m_buffer);
        CritSectLeave(ListLock());
    }

    MuteBuffer m_buffer{};
};

MuteBuffer* BufferOf(DeviceSound sound) {
    return &((CMuteSound*)sound)->m_buffer;
}

bool GrowScratch(size_t bytes) {
    if (bytes <= s_scratchBytes)
        return true;
    uint8_t* grown = (uint8_t*)realloc(s_scratch, bytes);
    if (!grown)
        return false;
    s_scratch = grown;
    s_scratchBytes = bytes;
    return true;
}

class CMuteDevice : public CSndNullDevice {
public:
    void AddRefSound(DeviceSound sound) override {
        if (sound)
            HandleObjectAddRef((CMuteSound*)sound);
    }
    DeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void*) override {
        return (DeviceSound) new CMuteSound(flags, format, bytes);
    }
    void Shutdown() override {
        free(s_scratch);
        s_scratch = nullptr;
        s_scratchBytes = 0;
        s_bufferLocked = false;
    }
    DeviceSound DuplicateSound(DeviceSound sound) override {
        AddRefSound(sound);
        return sound;
    }
    bool GetPlayPosition(DeviceSound sound, uint32_t* playCursor) override {
        if (playCursor)
            *playCursor = sound ? BufferOf(sound)->position : 0;
        return true;
    }
    bool Init() override {
        GrowScratch(MUTE_SCRATCH_START);
        s_clockMs = SndGetNowMs();
        return true;
    }
    bool Lock(DeviceSound, uint32_t, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override {
        ASSERTMSG(!s_bufferLocked, "!s_bufferLocked");
        s_bufferLocked = true;
        if (!GrowScratch((size_t)bytes + MUTE_SCRATCH_SLACK))
            return false;
        if (first)
            *first = s_scratch;
        if (firstBytes)
            *firstBytes = bytes;
        if (second)
            *second = nullptr;
        if (secondBytes)
            *secondBytes = 0;
        return true;
    }
    uint32_t Play(const SndInfo*, const SndWaveFormat*, DeviceSound sound) override {
        if (!sound)
            return 0;
        MuteBuffer* buffer = BufferOf(sound);
        buffer->position = 0;
        buffer->startMs = SndGetNowMs();
        buffer->fresh = 1;
        // A buffer without bytes has nothing to play: it is over as it starts.
        buffer->playing = buffer->size ? 1 : 0;
        return 0;
    }
    bool IsPlaying(DeviceSound sound) override { return sound && BufferOf(sound)->playing != 0; }
    void ReleaseSound(DeviceSound sound) override {
        if (sound)
            HandleObjectRelease((CMuteSound*)sound);
    }
    void PlayToEnd(DeviceSound sound) override {
        if (sound)
            BufferOf(sound)->looping = 0;
    }
    // The listener commits only every few frames; a real device plays on in between,
    // so the cursors move by the time since the last commit, not by one frame's time.
    void UpdateListener(const float*, const float*) override {
        uint32_t now = SndGetNowMs();
        AdvanceBuffers(now - s_clockMs, &now);
        s_clockMs = now;
    }
    void Unlock(DeviceSound, void*, uint32_t, void*, uint32_t) override {
        ASSERTMSG(s_bufferLocked, "s_bufferLocked");
        s_bufferLocked = false;
    }
};

CMuteDevice s_muteDevice;

} // namespace

SoundDevice* SndMuteDevice() {
    return &s_muteDevice;
}

void MuteDevAdvance(uint32_t elapsedMs) {
    AdvanceBuffers(elapsedMs, nullptr);
}

namespace {

void AdvanceBuffers(uint32_t elapsedMs, const uint32_t* now) {
    CritSectEnter(ListLock());
    for (MuteBuffer* buffer = Buffers().Head(); buffer; buffer = Buffers().Next(buffer)) {
        if (!buffer->playing)
            continue;
        if (!buffer->size) {
            buffer->playing = 0;
            continue;
        }
        // A buffer that started after the last step has played only since its start:
        // crediting it the whole step would end it up to a listener period early.
        uint32_t ms = elapsedMs;
        if (now && buffer->fresh && *now - buffer->startMs < ms)
            ms = *now - buffer->startMs;
        buffer->fresh = 0;
        // A long gap between commits must not wrap the product.
        uint64_t position = buffer->position + (uint64_t)ms * buffer->format.avgBytesPerSec / 1000;
        if (position >= buffer->size) {
            if (buffer->looping) {
                buffer->position = (uint32_t)(position % buffer->size);
            } else {
                buffer->playing = 0;
                buffer->position = buffer->size - 1;
            }
        } else {
            buffer->position = (uint32_t)position;
        }
    }
    CritSectLeave(ListLock());
}

} // namespace

size_t MuteDevScratchBytes() {
    return s_scratchBytes;
}

unsigned MuteDevLiveBuffers() {
    CritSectEnter(ListLock());
    unsigned count = 0;
    for (MuteBuffer* buffer = Buffers().Head(); buffer; buffer = Buffers().Next(buffer))
        ++count;
    CritSectLeave(ListLock());
    return count;
}
