// SndSound: playing sounds, their priorities, caps, envelopes and the voice manager.
//
// A sound (CSoundImp) carries its own SndInfo, plays from the source that holds its
// file and owns at most one device buffer. Every sound joins a priority queue whose
// top is the least important one: at most 256 sounds exist at once, and a new sound
// steals the top's place only when it ranks above it. Each category allows a number of
// playing sounds that follows the load factor. Looping 3-D sounds are managed: at each
// listener commit the voice manager gives buffers to the nearest ones of each category
// and takes them from the rest. One-shot sounds are checked for their end one a frame.
// Sounds that run scripts wait in a schedule by their next run time; a frame runs the
// scripts due when its pass began, a bounded number of them, so no script (not even
// one that plays itself) keeps the game thread in one frame.
// Game thread only; sounds and handles come from pools that are empty once every
// sound has ended.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "Engine/Sound/SndThreadLocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

struct CSoundImp {
    TLink allLink;      // the list of all sounds
    TLink checkLink;    // s_checkSnd: one-shot sounds whose end is checked
    TPriQLink priq;     // the priority queue, priority = class + 1
    TPriQLink schedule; // the script schedule, priority = next run time
    TLink deferredLink; // started while the schedule ran: joins it when the pass is over
    TLink envelopeLink; // sounds with envelopes or a filter
    TLink managedLink;  // looping 3-D sounds
    TLink sourceLink;   // the cache entry's sounds
    SndInfo m_info;
    float distance; // squared distance to the listener at the last re-rank
    CSoundHandle* handle;
    DeviceSound m_buffer;
    HSndScriptContext m_context;     // the script it runs, or null
    SndEnvironmentSound environment; // on the environment list once its script chose one
    bool environmentLinked;
    CSndCacheImp* source;
    uint32_t startTime;
    uint32_t envelopeTime;
    uint32_t filterTime;
    HDecodeTask streamTask;
    bool streamBytes; // the ring's bytes count in the entry
    bool culled;
    SndOcclusion occlusion;
    SndCategory* m_category;
    SndOcclusionState occlusionState;
    uint32_t resetPass; // the re-initialisation that last reset its script
};

namespace {

constexpr unsigned SND_MAX_SOUNDS = 256;
constexpr uint32_t SND_ENVELOPE_FLAGS =
    SND_FLAG_FILTER | SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE | SND_FLAG_PAN_ENVELOPE;

TPool s_soundPool;
unsigned s_liveSounds;
unsigned s_streams;
unsigned s_extraSounds; // test counts added to the real ones
unsigned s_extraStreams;
SndSoundEventProc s_eventProc;

TPriQ<CSoundImp>& Queue() {
    static TPriQ<CSoundImp> s_queue(PRIQ_OFFSET(CSoundImp, priq));
    return s_queue;
}
TList<CSoundImp>& All() {
    static TList<CSoundImp> s_all(LIST_OFFSET(CSoundImp, allLink));
    return s_all;
}
TList<CSoundImp>& Check() {
    static TList<CSoundImp> s_checkSnd(LIST_OFFSET(CSoundImp, checkLink));
    return s_checkSnd;
}
TPriQ<CSoundImp>& Schedule() {
    static TPriQ<CSoundImp> s_schedule(PRIQ_OFFSET(CSoundImp, schedule));
    return s_schedule;
}
TList<CSoundImp>& Deferred() {
    static TList<CSoundImp> s_deferred(LIST_OFFSET(CSoundImp, deferredLink));
    return s_deferred;
}
TList<CSoundImp>& Envelopes() {
    static TList<CSoundImp> s_envelopes(LIST_OFFSET(CSoundImp, envelopeLink));
    return s_envelopes;
}
TList<CSoundImp>& Managed() {
    static TList<CSoundImp> s_managed(LIST_OFFSET(CSoundImp, managedLink));
    return s_managed;
}

void Event(const char* what, CSoundImp* sound) {
    if (s_eventProc)
        s_eventProc(what, sound);
}

unsigned TypeOf(const SndInfo* info) {
    return info->flags & SND_FLAG_TYPE_MASK;
}

bool Is3d(const CSoundImp* s) {
    return (s->m_info.flags & SND_FLAG_3D) != 0;
}

float DistanceSq(const CSoundImp* s) {
    float listener[3];
    SndGetListenerPosition(listener);
    float dx = s->m_info.position[0] - listener[0];
    float dy = s->m_info.position[1] - listener[1];
    float dz = s->m_info.position[2] - listener[2];
    return dx * dx + dy * dy + dz * dz;
}

void Unqueue(CSoundImp* s) {
    if (s->priq.IsLinked())
        Queue().Remove(s);
}

void Enqueue(CSoundImp* s) {
    if (!s->priq.IsLinked()) {
        s->priq.m_priority = SndSoundPriorityClass(s->m_info.flags) + 1;
        Queue().Insert(s);
    }
}

void Recompute(CSoundImp* s) {
    int32_t a = SndSoundComputeAttenuation(&s->m_info, s->m_category);
    if (a != s->m_info.attenuation && s->m_buffer)
        SndGetDevice()->SetVolume(s->m_buffer, a);
    s->m_info.attenuation = a;
}

// The sound whose script runs now: a game callback the script fires may stop it, and
// it ends only once its run is over.
CSoundImp* s_running;
bool s_runningEnded;
bool s_schedulePass; // SndScriptsRunDue is walking the schedule

void Destroy(CSoundImp* s) {
    if (s == s_running) {
        s_runningEnded = true;
        return;
    }
    Event("ended", s);
    if (s->handle) {
        s->handle->m_sound = nullptr;
        s->handle = nullptr;
    }
    if ((s->m_info.flags & SND_FLAG_COUNTED) && (s->m_info.flags & SND_FLAG_STREAMING) && s_streams)
        --s_streams;
    if (s->streamBytes)
        s->source->ReleaseStreamBytes();
    s->source->RemoveSound(s);
    HandleCloseSafe(s->streamTask);
    s->streamTask = nullptr;
    if (s->m_buffer) {
        SndGetDevice()->ReleaseSound(s->m_buffer);
        s->m_buffer = 0;
    }
    if (s->m_info.flags & SND_FLAG_COUNTED)
        s->m_category->RemovePlaying();
    Unqueue(s);
    if (s->schedule.IsLinked())
        Schedule().Remove(s);
    Deferred().Unlink(s);
    if (s->environmentLinked)
        SndReverbRemoveSound(&s->environment);
    s->environmentLinked = false;
    if (HSndScriptContext context = s->m_context) {
        // Closing the context closes its children, which may end sounds of their own.
        s->m_context = nullptr;
        SndScriptContextClose(context);
    }
    All().Unlink(s);
    Check().Unlink(s);
    Envelopes().Unlink(s);
    Managed().Unlink(s);
    s->~CSoundImp();
    PoolFree(&s_soundPool, s);
    --s_liveSounds;
}

void Cull(CSoundImp* s) {
    s->culled = true;
    Unqueue(s);
    // A stream keeps its buffer and plays on: its decode task still fills it.
    if (s->m_buffer && !(s->m_info.flags & SND_FLAG_STREAMING)) {
        SndGetDevice()->ReleaseSound(s->m_buffer);
        s->m_buffer = 0;
    }
    Event("culled", s);
}

// A 3-D sound's occlusion for now, sent to its buffer.
void SendOcclusion(CSoundImp* s) {
    if (!s->m_buffer || !Is3d(s))
        return;
    SndOcclusionCompute(s->m_info.position, s->m_category->GetEffects(), &s->occlusion, &s->occlusionState);
    SndGetDevice()->SetOcclusion(s->m_buffer, &s->occlusion);
}

void Revive(CSoundImp* s) {
    s->culled = false;
    Enqueue(s);
    if (s->m_buffer)
        return;
    s->m_buffer = s->source->GetBuffer();
    if (!s->m_buffer)
        return;
    // Its last volume was computed without a buffer; the device gets it with Play.
    s->m_info.attenuation = SndSoundComputeAttenuation(&s->m_info, s->m_category);
    SendOcclusion(s);
    SndMarkListenerDue();
    SndGetDevice()->Play(&s->m_info, s->source->GetFormat(), s->m_buffer);
    Event("revived", s);
}

bool Alive(CSoundImp* s) {
    if (s->m_info.flags & SND_FLAG_DURATION)
        return (int32_t)(SndGetNowMs() - s->startTime) < s->m_info.duration;
    return s->culled || s->m_context || (s->m_buffer && SndGetDevice()->IsPlaying(s->m_buffer));
}

void StepEnvelopes(CSoundImp* s, uint32_t now) {
    if (!s->m_buffer)
        return;
    SoundDevice* device = SndGetDevice();
    if (now - s->envelopeTime >= SndGetRampStepMs()) {
        uint32_t d = now - s->envelopeTime;
        s->envelopeTime = now;
        SndInfo& info = s->m_info;
        if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
            info.volumeOffset = SndEnvelopeStep(&info.volumeEnvelope, d);
            Recompute(s);
            if (SndEnvelopeAtEnd(&info.volumeEnvelope))
                info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
        if (info.flags & SND_FLAG_PITCH_ENVELOPE) {
            float pitch = SndEnvelopeStep(&info.pitchEnvelope, d);
            if (pitch != info.pitch) {
                info.pitch = pitch;
                const SndWaveFormat* format = s->source->GetFormat();
                device->SetFrequency(s->m_buffer, (uint32_t)(pitch * (float)format->samplesPerSec));
            }
            if (SndEnvelopeAtEnd(&info.pitchEnvelope))
                info.flags &= ~SND_FLAG_PITCH_ENVELOPE;
        }
        if (info.flags & SND_FLAG_PAN_ENVELOPE) {
            float pan = SndEnvelopeStep(&info.panEnvelope, d);
            if (pan != info.pan) {
                info.pan = pan;
                device->SetPan(s->m_buffer, pan);
            }
            if (SndEnvelopeAtEnd(&info.panEnvelope))
                info.flags &= ~SND_FLAG_PAN_ENVELOPE;
        }
    }
    if ((s->m_info.flags & SND_FLAG_FILTER) && Alive(s)) {
        uint32_t ms = now - s->filterTime;
        s->source->TickFilter(ms ? ms : 1);
        s->filterTime = now;
    }
}

// Takes the value of an envelope at 0 ms when it has keys.
template <class T>
void FirstValue(SndEnvelope<T>* envelope, T* value) {
    if (envelope->keys.Count())
        *value = SndEnvelopeStep(envelope, 0);
}

} // namespace

// ---- rules ----------------------------------------------------------------------------------

unsigned SndSoundPriorityClass(uint32_t flags) {
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_FLAG_TYPE_MASK) {
        case 4:
            return 5;
        case 3:
            return 4;
        case 2:
            return 3;
    }
    if (flags & SND_FLAG_PRIORITY)
        return 2;
    return (flags & SND_FLAG_TYPE_MASK) == 1 ? 1 : 0;
}

int32_t SndSoundComputeAttenuation(const SndInfo* info, SndCategory* category) {
    if (!SndGetFocus() && !SndGetBackgroundSound())
        return SND_ATTENUATION_SILENT;
    // Every term is bounded (type and user volumes by the volume law, the category's
    // by the file's reading, the sound's own by the callers), so the sum fits.
    int64_t a = (int64_t)SndGetTypeAttenuation(TypeOf(info)) + info->volume + info->volumeOffset;
    if ((info->flags & SND_FLAG_CATEGORY) && category)
        a += category->GetVolume();
    if (a > 0)
        a = 0;
    if (a < SND_ATTENUATION_SILENT)
        a = SND_ATTENUATION_SILENT;
    return (int32_t)a;
}

// ---- sounds ---------------------------------------------------------------------------------

CSoundImp* SndSoundCreate(CSndCacheImp* source, HSound handle, const SndInfo* info) {
    void* block = PoolAlloc(&s_soundPool, sizeof(CSoundImp), "CSoundImp");
    CSoundImp* s = new (block) CSoundImp{};
    ++s_liveSounds;
    s->source = source;
    s->m_info = *info;
    SndOcclusionDefaults(&s->occlusion);
    s->occlusionState.factor = 1.0f;
    SndInfo& mine = s->m_info;
    if (CSoundHandle* object = SndHandleGet(handle)) {
        object->m_sound = s;
        s->handle = object;
    }
    source->AddSound(s);
    if (!(mine.flags & SND_FLAG_CATEGORY)) {
        mine.category = (int32_t)SND_CATEGORY_DEFAULT;
        mine.flags |= SND_FLAG_CATEGORY;
    }
    if (!(mine.flags & SND_FLAG_VOLUME_OFFSET))
        mine.volumeOffset = 0;
    if (mine.flags & SND_ENVELOPE_FLAGS) {
        Envelopes().LinkBefore(s);
        if (mine.flags & SND_FLAG_PITCH_ENVELOPE)
            FirstValue(&mine.pitchEnvelope, &mine.pitch);
        if (mine.flags & SND_FLAG_PAN_ENVELOPE)
            FirstValue(&mine.panEnvelope, &mine.pan);
        if (mine.flags & SND_FLAG_VOLUME_ENVELOPE)
            FirstValue(&mine.volumeEnvelope, &mine.volumeOffset);
    }
    s->m_category = SndCategoryFind((uint32_t)mine.category);
    if (!TypeOf(&mine))
        mine.flags |= s->m_category->GetSoundType() & SND_FLAG_TYPE_MASK;
    mine.attenuation = SndSoundComputeAttenuation(&mine, s->m_category);
    All().LinkBefore(s);
    Enqueue(s);
    return s;
}

bool SndSoundStart(CSoundImp* s) {
    SndInfo& info = s->m_info;
    SoundDevice* device = SndGetDevice();
    const SndWaveFormat* format = s->source->GetFormat();
    s->startTime = s->envelopeTime = s->filterTime = SndGetNowMs();
    if ((info.flags & SND_FLAG_3D) && format->channels > 1)
        info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);

    if ((info.flags & SND_FLAG_3D) && (info.flags & SND_FLAG_LOOPING)) {
        Managed().LinkBefore(s);
        if (!s->m_context)
            Cull(s);
        return true;
    }
    if ((info.flags & SND_FLAG_3D) && !(info.flags & SND_FLAG_STREAMING) && !SndListenerInRange(info.position, &info)) {
        Event("out of range", s);
        return false;
    }
    if (Queue().Count() >= SND_MAX_SOUNDS) {
        CSoundImp* top = Queue().Top();
        if (SndSoundPriorityClass(top->m_info.flags) >= SndSoundPriorityClass(info.flags)) {
            Event("refused by the cap", s);
            return false;
        }
        Event("stolen", top);
        Destroy(top);
    }
    if (s->m_category->GetNumPlaying() >= s->m_category->GetAllowed()) {
        Event("refused by its category", s);
        return false;
    }
    if (!(info.flags & SND_FLAG_STREAMING))
        s->m_buffer = s->source->GetBuffer();
    if (!s->m_buffer)
        return false;
    info.flags |= SND_FLAG_COUNTED;
    s->m_category->AddPlaying();
    if (info.flags & SND_FLAG_STREAMING)
        ++s_streams;
    if (!(info.flags & SND_FLAG_LOOPING))
        Check().LinkBefore(s);
    info.attenuation = SndSoundComputeAttenuation(&info, s->m_category);
    if (info.flags & SND_FLAG_3D) {
        SendOcclusion(s);
        SndMarkListenerDue();
    }
    device->Play(&info, format, s->m_buffer);
    Event("started", s);
    return true;
}

bool SndSoundStartStream(CSoundImp* s) {
    if (!(s->m_info.flags & SND_FLAG_STREAMING)) {
        s->m_info.flags |= SND_FLAG_STREAMING;
        s->streamTask = s->source->CreateStreamTask(s->m_info.flags);
        return !s->streamTask; // no task: ready at once, without a buffer
    }
    if (!s->streamTask)
        return true;
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    if (!s->source->PollStreamTask(&s->streamTask, &buffer, &bytes, &format))
        return false;
    if (buffer) {
        s->m_buffer = buffer;
        s->source->AddStreamBytes(bytes);
        s->streamBytes = true;
    } else {
        // The data does not decode: later plays of the file end at once.
        s->source->ClearLoadable();
    }
    return true;
}

bool SndSoundStartScript(CSoundImp* s, HSndScriptCode code) {
    ASSERTMSG(!s->m_buffer, "!m_buffer");
    ASSERTMSG(!s->m_context, "!m_context");
    if (s->m_buffer || s->m_context || !code)
        return false;
    s->m_context = SndScriptContextCreate(code, s->m_info.position, s->m_info.radius, s->m_info.flags);
    if (!s->m_context)
        return false;
    // The script plays children of its own; it is no voice and runs in this frame, or
    // in the next one when a script started it: a child due at once would otherwise
    // run in its parent's pass, and a script that plays itself would never let the
    // pass end.
    Unqueue(s);
    s->startTime = SndGetNowMs();
    s->schedule.m_priority = s->startTime;
    if (s_schedulePass)
        Deferred().LinkBefore(s);
    else
        Schedule().Insert(s);
    return true;
}

void SndScriptsRunDue() {
    // A pass runs what was due when it began, at most SND_SCRIPT_RUNS_PER_FRAME of it;
    // the rest stays due, oldest first, for the next frame.
    const uint32_t now = SndGetNowMs();
    s_schedulePass = true;
    for (unsigned runs = 0; runs < SND_SCRIPT_RUNS_PER_FRAME; ++runs) {
        CSoundImp* s = Schedule().Top();
        if (!s || (int32_t)(s->schedule.m_priority - now) > 0)
            break;
        Schedule().Remove(s);
        s_running = s;
        s_runningEnded = false;
        uint32_t wait = SndScriptRun(s->m_context);
        s_running = nullptr;
        if (s_runningEnded) {
            Destroy(s);
            continue;
        }
        if (SndScriptPollEnvironment(s->m_context)) {
            s->environment.index = SndScriptGetEnvironment(s->m_context);
            s->environment.volume = s->m_info.attenuation;
            if (!s->environmentLinked)
                SndReverbAddSound(&s->environment);
            s->environmentLinked = true;
        }
        if (!wait) {
            Destroy(s);
            continue;
        }
        s->schedule.m_priority = now + wait;
        Schedule().Insert(s);
    }
    s_schedulePass = false;
    while (CSoundImp* s = Deferred().Head()) {
        Deferred().Unlink(s);
        Schedule().Insert(s);
    }
}

unsigned SndScriptsCount() {
    return Schedule().Count();
}

void SndSoundEnd(CSoundImp* sound) {
    Destroy(sound);
}

const SndInfo* SndSoundGetInfo(const CSoundImp* sound) {
    return &sound->m_info;
}
DeviceSound SndSoundGetDeviceSound(const CSoundImp* sound) {
    return sound->m_buffer;
}
bool SndSoundIsCulled(const CSoundImp* sound) {
    return sound->culled;
}
bool SndSoundRunsScript(const CSoundImp* sound) {
    return sound->m_context != nullptr;
}
CSndCacheImp* SndSoundGetSource(const CSoundImp* sound) {
    return sound->source;
}
int SndSoundSourceLinkOffset() {
    return LIST_OFFSET(CSoundImp, sourceLink);
}
unsigned SndSoundsLive() {
    return s_liveSounds;
}
void SndSetSoundEventHookForTests(SndSoundEventProc proc) {
    s_eventProc = proc;
}

// ---- per frame ------------------------------------------------------------------------------

void SndSoundsCheckEnd() {
    while (CSoundImp* head = Check().Head()) {
        if (!Alive(head)) {
            Destroy(head);
            continue;
        }
        Check().LinkBefore(head); // to the tail
        break;
    }
}

void SndSoundsStep() {
    uint32_t now = SndGetNowMs();
    for (CSoundImp* s = Envelopes().Head(); s;) {
        CSoundImp* next = Envelopes().Next(s);
        StepEnvelopes(s, now);
        if (!(s->m_info.flags & SND_ENVELOPE_FLAGS))
            Envelopes().Unlink(s);
        s = next;
    } // Occlusion: every playing 3-D sound, with this frame's share of rays.
    for (CSoundImp* s = All().Head(); s; s = All().Next(s))
        if (s->priq.IsLinked())
            SendOcclusion(s);
}

void SndSoundsRerank() {
    struct Candidate {
        uint32_t category;
        float distance;
        CSoundImp* sound;
    };
    std::vector<Candidate> candidates;
    for (CSoundImp* s = Managed().Head(); s; s = Managed().Next(s)) {
        if (Is3d(s) && SndListenerInRange(s->m_info.position, &s->m_info)) {
            s->distance = DistanceSq(s);
            candidates.push_back({s->m_category->m_id, s->distance, s});
        } else if (!s->m_context && !s->culled) {
            Cull(s);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.category != b.category ? a.category < b.category : a.distance < b.distance;
    });
    uint32_t category = 0;
    int32_t count = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        CSoundImp* s = candidates[i].sound;
        if (i == 0 || candidates[i].category != category) {
            category = candidates[i].category;
            count = 0;
        }
        if (count < s->m_category->GetAllowed()) {
            if (s->culled && !s->m_context)
                Revive(s);
            ++count;
        } else if (!s->m_context && !s->culled) {
            Cull(s);
        }
    }
}

void SndSoundsRefreshType(unsigned type) {
    for (CSoundImp* s = All().Head(); s; s = All().Next(s))
        if (TypeOf(&s->m_info) == type)
            Recompute(s);
}

void SndSoundsRefreshAll() {
    for (CSoundImp* s = All().Head(); s; s = All().Next(s))
        Recompute(s);
}

void SndSoundsFadeAll(uint32_t fadeMs) {
    if (!fadeMs)
        return;
    // The fade tasks hold their own references: the buffers fade out on the decode
    // thread after their sounds have ended.
    for (CSoundImp* s = All().Head(); s; s = All().Next(s))
        if (s->priq.IsLinked() && s->m_buffer && !s->culled)
            SndDecodeFade(s->m_buffer, fadeMs, s->m_info.attenuation);
}

void SndSoundsEndAll() {
    while (CSoundImp* s = All().Head())
        Destroy(s);
}

void SndSoundsResetForReinit() {
    // Scripts survive the new device: each starts again from its first instruction and
    // plays its children anew. Resetting closes a script's children, and a child that
    // runs a script of its own ends with its handle, so the walk starts over after each
    // reset instead of holding on to a sound that may be gone.
    static uint32_t s_pass;
    ++s_pass;
    for (bool again = true; again;) {
        again = false;
        for (CSoundImp* s = All().Head(); s; s = All().Next(s)) {
            if (!s->m_context || !s->schedule.IsLinked() || s->resetPass == s_pass)
                continue;
            s->resetPass = s_pass;
            SndScriptReset(s->m_context);
            again = true;
            break;
        }
    }
    // Every other sound played on the old device (or waits for its file) and ends.
    while (CSoundImp* s = Queue().Top()) {
        if (s == s_running)
            break;
        Destroy(s);
    }
    while (CSoundImp* s = Managed().Head()) {
        if (s == s_running)
            break;
        Destroy(s);
    }
}

unsigned SndSoundsCountPlaying(bool streams) {
    if (streams)
        return s_streams + s_extraStreams;
    unsigned playing = 0;
    for (CSoundImp* s = All().Head(); s; s = All().Next(s))
        if (s->m_buffer && !(s->m_info.flags & SND_FLAG_STREAMING))
            ++playing;
    return playing + s_extraSounds;
}

bool SndSoundsCheckEmpty() {
    return Check().Head() == nullptr;
}

void SndSeamSetPlayingCounts(unsigned sounds, unsigned streams) {
    s_extraSounds = sounds;
    s_extraStreams = streams;
}

void SndSoundsResetForTests() {
    SndSoundsEndAll();
    s_extraSounds = 0;
    s_extraStreams = 0;
    s_eventProc = nullptr;
    PoolDestroy(&s_soundPool);
}

// ---- one sound ------------------------------------------------------------------------------

void SndSoundStop(CSoundImp* sound, uint32_t fadeMs) {
    if (sound->m_context)
        SndScriptStop(sound->m_context, fadeMs);
    if (fadeMs && sound->m_buffer)
        SndDecodeFade(sound->m_buffer, fadeMs, sound->m_info.attenuation);
    Destroy(sound);
}

void SndSoundDetach(CSoundImp* sound) {
    sound->handle = nullptr;
}

void SndSoundSetVolume(CSoundImp* sound, int32_t attenuation) {
    sound->m_info.volume = attenuation;
    Recompute(sound);
    if (sound->m_context)
        SndScriptSetVolume(sound->m_context, SndAttenuationToVolume(attenuation));
}

void SndSoundSetPosition(CSoundImp* s, const float position[3]) {
    if (!(s->m_info.flags & SND_FLAG_MOVABLE))
        return;
    float dx = position[0] - s->m_info.position[0];
    float dy = position[1] - s->m_info.position[1];
    float dz = position[2] - s->m_info.position[2];
    if (dx * dx + dy * dy + dz * dz < SndGetMoveThresholdSq())
        return;
    memcpy(s->m_info.position, position, sizeof(s->m_info.position));
    SndMarkListenerDue();
    if (s->m_buffer)
        SndGetDevice()->SetPosition(s->m_buffer, s->m_info.position);
    if (s->m_context)
        SndScriptSetPosition(s->m_context, s->m_info.position);
}

void SndSoundSetScriptValue(CSoundImp* sound, uint32_t key, int32_t value) {
    // Only a sound that runs a script takes values.
    if (sound->m_context)
        SndScriptSetValue(sound->m_context, key, value);
}

float SndSoundGetLevel(CSoundImp* sound) {
    if (sound->m_context)
        return SndScriptGetLevel(sound->m_context);
    return sound->source->GetLevel();
}

void SndSoundHandleClosed(CSoundImp* sound) {
    sound->handle = nullptr;
    // Nothing could stop a loop or a script without its handle; a one-shot plays on.
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context)
        Destroy(sound);
}
