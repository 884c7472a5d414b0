// SndMusic: music streams, one at a time.
//
// Requests queue in order; only the head plays. A new request stops the head (unless
// the head asked to be played to its end) and starts once the head's stream task has
// ended, while the old buffer fades out on the decode thread. A music file plays once
// to its end whatever the request's loop flags; the interactive-music library, when it
// offers a stream, plays instead of the file. Game thread only.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"

#include <list>

namespace {

constexpr uint32_t MUSIC_KEY = HandleKey('a', 'm', 'u', 's');
constexpr uint32_t MUSIC_TYPE = SND_TYPE_MUSIC;
constexpr uint32_t PLAY_TO_END = 0x8000; // the head is not stopped by a newer request
constexpr uint32_t DEFAULT_FADE_MS = 1000;
// Caps only the fade of SndMusicStopAll; SndMusicStop takes its caller's time as it is.
constexpr uint32_t MAX_STOP_ALL_FADE_MS = 3500;
// StepPlaying moves the envelope at most once in this many ms and hands it the whole time gone by,
// so no time is lost between steps.
constexpr uint32_t ENVELOPE_STEP_MS = 50;
constexpr unsigned NAME_CHARS = 260;

enum MusicState : uint32_t { OPENING = 0, LOADING = 1, PLAYING = 2, STOPPING = 3, FINISHED = 4 };

class CMusicHandle;

// Owned by s_music from SndMusicOpen until Destroy. It can outlive its handle: closing the handle
// only stops the music, and the record stays queued until SndMusicUpdate or a stop-all call
// destroys it.
struct CMusic {
    CMusicHandle* handle = nullptr;
    HDecodeTask task = nullptr;
    SndInfo info;
    // 0 until StepLoading gets the buffer from the task, and 0 again once Stop has released it.
    DeviceSound buffer = 0;
    uint32_t m_state = OPENING;
    HFile file = nullptr;
    uint32_t streamBytes = 0;
    const void* data = nullptr;
    uint32_t dataBytes = 0;
    uint32_t envelopeTime = 0;
    uint32_t fadeMs = DEFAULT_FADE_MS;
    SndWaveFormat format{};
    char16_t name[NAME_CHARS] = {};
};

class CMusicHandle : public CHandleObject {
public:
    ~CMusicHandle() override;
    // Null when no record was made or the record is gone; SndMusicIsActive reports just this.
    CMusic* m_music = nullptr;
};

std::list<CMusic*> s_music; // in request order; the front is the head
// The six values handed to the interactive-music library when a stream starts.
int32_t s_values[6] = {1, 0, 0, 0, 0, 0};

SndCategory* MusicCategory() {
    return SndCategoryFind(SND_CATEGORY_MUSIC);
}

void SetVolume(CMusic* m) {
    m->info.attenuation = SndSoundComputeAttenuation(&m->info, MusicCategory());
    if (m->buffer)
        SndGetDevice()->SetVolume(m->buffer, m->info.attenuation);
}

void TaskEnded(uintptr_t data) {
    ((CMusic*)data)->m_state = FINISHED;
}
// Takes the place of TaskEnded when the record is about to be deleted, so a late end of the task
// writes to no freed CMusic.
void TaskEndedQuietly(uintptr_t) {}

void Stop(CMusic* m) {
    // Stopping twice changes nothing: the first call's fade goes on and the callback is set once.
    if (m->m_state == STOPPING || m->m_state == FINISHED)
        return;
    if (m->buffer) {
        // A stream that ran out by itself needs no fade. The fade is asked for before
        // ReleaseSound, while the buffer is still held here.
        if (SndGetDevice()->IsPlaying(m->buffer))
            SndDecodeFade(m->buffer, m->fadeMs, m->info.attenuation);
        SndGetDevice()->ReleaseSound(m->buffer);
        m->buffer = 0;
    }
    // With a task the record must wait for TaskEnded, and Step holds the queue meanwhile. Without
    // one, as when the file is still being read or the request never reached the front, there is
    // nothing to wait for.
    if (m->task) {
        m->m_state = STOPPING;
        SndDecodeTaskOnDone(m->task, TaskEnded, (uintptr_t)m);
    } else {
        m->m_state = FINISHED;
    }
}

void Destroy(CMusic* m) {
    // The handle may live on with its caller; cut off from the record, its destructor finds null
    // and leaves the freed memory alone.
    if (m->handle)
        m->handle->m_music = nullptr;
    m->handle = nullptr;
    if (m->file) {
        if (m->data)
            FileUnlock(m->file, m->data);
        HandleClose(m->file);
    }
    if (m->task) {
        SndDecodeTaskOnDone(m->task, TaskEndedQuietly, 0);
        HandleClose(m->task);
    }
    if (m->buffer)
        SndGetDevice()->ReleaseSound(m->buffer);
    s_music.remove(m);
    delete m;
}

uint32_t StepOpening(CMusic* m) {
    if (!(m->info.flags & SND_FLAG_NO_INTERACTIVE_MUSIC)) {
        // A zero token, or a task that cannot be made, falls through to the file.
        if (uint32_t token = ArtistryStreamStart(s_values)) {
            m->task = SndDecodeTaskCreateMusicSource(token);
            m->info.volumeOffset = ArtistryStreamGetVolume(token);
            if (m->task) {
                m->m_state = LOADING;
                return 1;
            }
        }
    }
    uint32_t error = 0;
    uint32_t archiveId = ExtractArchiveFileId(m->name, nullptr);
    // Without a data archive an archive name cannot open: the file is missing.
    if (!archiveId || ArchiveHasDefault())
        m->file = FileOpen(m->name, FILE_OPEN_READ, &error);
    if (!m->file) {
        char16_t shown[NAME_CHARS];
        SndFileNameForLog(m->name, shown, NAME_CHARS);
        LogMsg(LOG_ERROR, u"Music '%s' failed to open (%d)", shown, (int)error);
        return 0;
    }
    m->m_state = LOADING;
    return 1;
}

uint32_t StepLoading(CMusic* m) {
    // The first passes wait for the file, lock it and create the task; later ones poll that task.
    // A library stream arrives with its task already set and never reaches the file part.
    if (m->task) {
        DeviceSound buffer = 0;
        if (!SndDecodeTaskPoll(&m->task, &buffer, &m->streamBytes, &m->format))
            return 1;
        // A task that is done but gave no buffer has failed; returning 0 lets SndMusicUpdate
        // destroy the record.
        if (!buffer)
            return 0;
        m->buffer = buffer;
        m->info.attenuation = SndSoundComputeAttenuation(&m->info, MusicCategory());
        SndGetDevice()->Play(&m->info, &m->format, m->buffer);
        // The envelope's clock starts with playback, so loading time does not use it up.
        m->envelopeTime = SndGetNowMs();
        m->m_state = PLAYING;
        return 1;
    }
    if (!FileIsReady(m->file))
        return 1;
    m->data = FileLock(m->file, &m->dataBytes);
    // Container type 8 is the one SndScriptCodeLoad takes, so a compiled script is refused as
    // music.
    if (!m->data || !m->dataBytes || RiffGetType(m->dataBytes, m->data) == 8)
        return 0;
    // Music plays once to its end: the stream is made without the loop flag.
    m->task = SndDecodeTaskCreate((uintptr_t)m->file, m->data, m->dataBytes, SND_FLAG_STREAMING, nullptr);
    ASSERTMSG(m->task, "m_decodeTask");
    return m->task ? 1 : 0;
}

uint32_t StepPlaying(CMusic* m) {
    uint32_t now = SndGetNowMs();
    // Unsigned subtraction stays right when the ms counter wraps: from 0xFFFFFFF0 to 0x30 gives
    // 64, and a step is taken.
    uint32_t elapsed = now - m->envelopeTime;
    if (elapsed >= ENVELOPE_STEP_MS) {
        m->envelopeTime = now;
        if ((m->info.flags & SND_FLAG_VOLUME_ENVELOPE) && m->info.volumeEnvelope.keys.Count()) {
            int32_t offset = SndEnvelopeStep(&m->info.volumeEnvelope, elapsed);
            if (offset != m->info.volumeOffset) {
                m->info.volumeOffset = offset;
                SetVolume(m);
            }
            // The last offset stays in volumeOffset; only the stepping ends.
            if (SndEnvelopeAtEnd(&m->info.volumeEnvelope))
                m->info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
    }
    if (m->buffer && !SndGetDevice()->IsPlaying(m->buffer))
        Stop(m);
    return 1;
}

// Nonzero keeps the head for the next update, 0 has SndMusicUpdate destroy it. STOPPING answers 1
// until TaskEnded moves the state on.
uint32_t Step(CMusic* m) {
    switch (m->m_state) {
        case OPENING:
            return StepOpening(m);
        case LOADING:
            return StepLoading(m);
        case PLAYING:
            return StepPlaying(m);
        case STOPPING:
            return 1;
        case FINISHED:
            return 0;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'm_state'");
            return 0;
    }
}

CMusicHandle* HandleOf(HMusic music) {
    return (CMusicHandle*)HandleGetObject(music, MUSIC_KEY);
}

CMusicHandle::~CMusicHandle() {
    if (CMusic* m = m_music) {
        m_music = nullptr;
        m->handle = nullptr;
        Stop(m);
    }
}

} // namespace

HMusic SndMusicOpen(const char16_t* name, const SndInfo* info) {
    ASSERTMSG(!(info->flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    CMusicHandle* handle = new CMusicHandle;
    HMusic result = (HMusic)HandleCreate(handle, "HMusic", MUSIC_KEY, nullptr, nullptr);
    // With sound off or no name the caller still gets a handle to close, but one that is never
    // active.
    if (SndIsOff() || !name)
        return result;
    CMusic* m = new CMusic;
    m->info = *info;
    m->info.flags = (m->info.flags & ~SND_FLAG_TYPE_MASK) | MUSIC_TYPE | SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    m->info.category = (int32_t)SND_CATEGORY_MUSIC;
    StrCopy(m->name, name, NAME_CHARS);
    m->handle = handle;
    handle->m_music = m;
    // Only the front can have started anything. With A playing and B waiting, a request C finds A
    // already stopping; when A ends, SndMusicUpdate drops A and B, and C is opened on the next
    // update.
    if (!s_music.empty() && !(s_music.front()->info.flags & PLAY_TO_END))
        Stop(s_music.front());
    s_music.push_back(m);
    return result;
}

void SndMusicClose(HMusic music) {
    HandleCloseSafe(music);
}

bool SndMusicIsActive(HMusic music) {
    CMusicHandle* handle = HandleOf(music);
    return handle && handle->m_music;
}

void SndMusicSetVolume(HMusic music, float volume) {
    CMusicHandle* handle = HandleOf(music);
    if (!handle || !handle->m_music)
        return;
    handle->m_music->info.volume = SndVolumeToAttenuation(volume);
    SetVolume(handle->m_music);
}

void SndMusicStop(HMusic music, uint32_t fadeMs) {
    CMusicHandle* handle = HandleOf(music);
    if (!handle || !handle->m_music)
        return;
    // Stored before Stop, which reads the fade time from the record.
    handle->m_music->fadeMs = fadeMs;
    Stop(handle->m_music);
}

void SndMusicSetParams(int32_t p1, int32_t p2, int32_t p3) {
    s_values[3] = p1;
    s_values[4] = p2;
    s_values[5] = p3;
}

void SndMusicSetInteractiveValue(uint32_t key, int32_t value) {
    if (key == SND_GLOBAL_MUSIC_STATE)
        s_values[1] = value;
    else if (key == SND_GLOBAL_MUSIC_PARAM)
        s_values[2] = value;
}

void SndMusicStopAll(uint32_t fadeMs) {
    if (s_music.empty())
        return;
    s_music.front()->fadeMs = fadeMs < MAX_STOP_ALL_FADE_MS ? fadeMs : MAX_STOP_ALL_FADE_MS;
    SndMusicStopAllNow(0);
}

void SndMusicStopAllNow(uint32_t) {
    // Queued requests have started no stream and can go at once; the head stays so that it can
    // fade and its task can end.
    while (s_music.size() > 1)
        Destroy(s_music.back());
    if (!s_music.empty())
        Stop(s_music.front());
}

void SndMusicDestroyAll() {
    while (!s_music.empty())
        Destroy(s_music.front());
}

void SndMusicRefreshType(uint32_t type) {
    // Only the head can have a buffer; queued music works out its attenuation in StepLoading.
    if (type == SND_TYPE_MUSIC && !s_music.empty())
        SetVolume(s_music.front());
}

void SndMusicUpdate() {
    if (s_music.empty() || Step(s_music.front()))
        return;
    Destroy(s_music.front());
    // Only the newest request is still wanted.
    while (s_music.size() > 1)
        Destroy(s_music.front());
}

bool SndMusicIsReading() {
    if (s_music.empty())
        return false;
    const CMusic* head = s_music.front();
    // A library stream has a task and no file, so it never counts as reading.
    return head->m_state == LOADING && !head->task && head->file && !FileIsReady(head->file);
}

unsigned SndMusicCount() {
    return (unsigned)s_music.size();
}
