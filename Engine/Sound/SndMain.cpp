// SndMain: the sound system's face and its per-frame update.
//
// Owns the global state of sound: the current device (never null; the null device
// whenever sound is off), the five sound types with their user volumes and ramped
// scale records, the quality presets and the voice budget derived from them, the
// listener, the global script variables, the callbacks and the frame clock. Sounds,
// the cache, scripts, the decode thread and music hang below and are driven from
// SndUpdate. Game thread only.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"

#include <cmath>
#include <cstring>

namespace {

// The seven fields of a quality preset.
struct SndPreset {
    unsigned decodeSlots;
    uint32_t rampStepMs;
    uint32_t listenerSoftwareMs;
    uint32_t listenerHardwareMs;
    unsigned decodeStepsPerWake;
    float moveThresholdSq;
    float turnThresholdCos;
};

// Turn thresholds are the cosines of 14 down to 10 degrees.
const SndPreset s_presets[SND_NUM_LEVELS] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.97029573f}, {8, 60, 150, 50, 6, 900.0f, 0.97437006f},
    {10, 40, 100, 0, 8, 576.0f, 0.97814760f},   {12, 30, 50, 0, 10, 324.0f, 0.98162718f},
    {14, 20, 25, 0, 12, 144.0f, 0.98480775f},
};
const uint32_t s_voiceCaps[SND_NUM_LEVELS] = {28, 36, 44, 60, 92};

constexpr int32_t SND_START_VOLUME = -193; // the attenuation of 0.8
constexpr uint32_t SND_MAX_ELAPSED_MS = 200;
constexpr uint32_t SND_HARDWARE_MODE_2D_VOICES = 28;
constexpr uint32_t SND_3D_HARDWARE_VOICES = 15;

struct SndTypeScale {
    float master;
    float start;
    float target;
    uint32_t startTime;
    uint32_t endTime;
    int32_t attenuation;
    bool changing;
};
constexpr SndTypeScale SND_TYPE_SCALE_START = {1.0f, 1.0f, 1.0f, 0, 0, 0, false};

struct KeyValue {
    uint32_t key;
    int32_t value;
    THashLink link;
};

struct SndCallbackRec {
    uint32_t key;
    SndCallback fn;
    int32_t value;
    THashLink link;
};

struct SndState {
    SoundDevice* device;
    SoundDevice* chosen; // what the configuration chose (before the test hook)
    int32_t volume[SND_NUM_TYPES];
    SndTypeScale typeScale[SND_NUM_TYPES];
    int level;
    SndPreset preset;
    uint32_t voiceMode;
    uint32_t maxVoices;
    float loadFactor;
    float listenerPos[3];
    float listenerFacing[3];
    bool listenerTouched;
    bool listenerDue;
    uint32_t listenerCommitMs;
    float rolloff, minScale, maxScale, defaultRadius;
    float audibleDistanceSq;
    float maxScaleSq;
    uint32_t deviceChoice;
    uint32_t hardwareVoices;
    uint32_t reverb;
    uint32_t forceStereo;
    uint32_t backgroundSound;
    uint32_t focus;
    uint32_t window;
    uint32_t startMs;
    uint32_t nowMs;
    uint32_t elapsedMs;
    uint32_t prevUpdateMs;
    uint32_t rampStepMs; // time of the last type-ramp step
    bool updated;        // an update has run
    int32_t musicState;
    int32_t musicParam;
    RandomSeed seed;
};

SndState StartState() {
    SndState s{};
    s.device = SndNullDevice();
    s.chosen = SndNullDevice();
    for (unsigned t = 0; t < SND_NUM_TYPES; ++t) {
        s.volume[t] = SND_START_VOLUME;
        s.typeScale[t] = SND_TYPE_SCALE_START;
    }
    s.level = 2;
    s.preset = s_presets[2];
    s.voiceMode = SND_VOICES_SOFTWARE;
    s.maxVoices = 32;
    s.loadFactor = 1.0f;
    s.listenerFacing[1] = 1.0f;
    s.focus = 1;
    return s;
}

SndState s_snd = StartState();
SndDeviceHook s_deviceHook;
TPool s_keyValuePool;
TPool s_handlePool;

THash<KeyValue>& Globals() {
    static THash<KeyValue> s_globals(HASH_OFFSET(KeyValue, link));
    return s_globals;
}

THash<SndCallbackRec>& Callbacks() {
    static THash<SndCallbackRec> s_callbacks(HASH_OFFSET(SndCallbackRec, link));
    return s_callbacks;
}

KeyValue* FindGlobal(uint32_t key) {
    return (KeyValue*)HashFindRaw(
        &Globals(), key, [](const void* e, const void* k) { return ((const KeyValue*)e)->key == *(const uint32_t*)k; },
        &key);
}

// The earliest registered record of a key.
SndCallbackRec* FindCallback(uint32_t key) {
    for (SndCallbackRec* rec = Callbacks().Head(); rec; rec = Callbacks().Next(rec))
        if (rec->key == key)
            return rec;
    return nullptr;
}

void FreeGlobalsAndCallbacks() {
    while (KeyValue* kv = Globals().Head()) {
        Globals().Remove(kv);
        PoolFree(&s_keyValuePool, kv);
    }
    while (SndCallbackRec* rec = Callbacks().Head()) {
        Callbacks().Remove(rec);
        delete rec;
    }
}

bool TimeReached(uint32_t now, uint32_t since, uint32_t period) {
    return now - since >= period;
}

int32_t StepTypeScale(SndTypeScale* r, uint32_t now) {
    if ((int32_t)(now - r->endTime) <= 0 && (int32_t)(r->endTime - r->startTime) > 0) {
        int32_t span = (int32_t)(r->endTime - r->startTime);
        float factor = r->start + (r->target - r->start) * (float)(int32_t)(now - r->startTime) / (float)span;
        factor = std::fmin(std::fmax(factor, 0.0f), 1.0f);
        r->attenuation = SndVolumeToAttenuation(std::fmin(r->master * factor, 1.0f));
    } else {
        r->attenuation = SndVolumeToAttenuation(std::fmin(std::fmax(r->master * r->target, 0.0f), 1.0f));
        r->changing = false;
    }
    return r->attenuation;
}

void RefreshType(unsigned type) {
    SndSoundsRefreshType(type);
    SndMusicRefreshType(type);
}

// The voice mode and the budget from the device's hardware voices.
void ComputeVoices(uint32_t voices2d, uint32_t voices3d) {
    if (s_snd.hardwareVoices) {
        s_snd.voiceMode = voices2d >= SND_HARDWARE_MODE_2D_VOICES ? SND_VOICES_HARDWARE : SND_VOICES_REDUCED;
    } else {
        s_snd.voiceMode = SND_VOICES_SOFTWARE;
        SndSetReverb(0);
    }
    uint32_t cap = s_voiceCaps[s_snd.level];
    if (s_snd.voiceMode == SND_VOICES_HARDWARE)
        s_snd.maxVoices = voices3d < cap ? voices3d : cap;
    else if (s_snd.voiceMode == SND_VOICES_REDUCED)
        s_snd.maxVoices = s_voiceCaps[0];
    else
        s_snd.maxVoices = cap;
}

void RecomputeVoices() {
    uint32_t voices2d = s_snd.hardwareVoices ? s_snd.device->GetNum2dHardwareVoices() : 0;
    uint32_t voices3d = s_snd.hardwareVoices ? s_snd.device->GetNum3dHardwareVoices() : 0;
    ComputeVoices(voices2d, voices3d);
}

SoundDevice* TakeDevice(SoundDevice* chosen) {
    s_snd.chosen = chosen;
    SoundDevice* device = s_deviceHook ? s_deviceHook(chosen) : chosen;
    return device ? device : SndNullDevice();
}

// Opens the current device and starts what runs on it; false (sound off) on failure.
bool StartDevice(const char* initFailed, const char* decodeFailed) {
    SoundDevice* device = s_snd.device;
    device->SetForceStereo(s_snd.forceStereo != 0);
    if (!device->Init()) {
        LogMsgAnsi(LOG_ERROR, "%s", initFailed);
        SndShutdown();
        return false;
    }
    uint32_t voices2d = device->GetNum2dHardwareVoices();
    uint32_t voices3d = device->GetNum3dHardwareVoices();
    const char* name = device->GetDeviceName();
    const char* vendor = device->GetVendorName();
    uint32_t eax = device->GetEaxLevel();
    if (!SndDecodeStart()) {
        LogMsgAnsi(LOG_ERROR, "%s", decodeFailed);
        SndShutdown();
        return false;
    }
    ComputeVoices(voices2d, voices3d);
    SndSet3dSettings(1.5f, 0.3f, 40.0f, 480.0f);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float forward[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(origin, forward);
    s_snd.listenerDue = true;
    // Crash reports name the audio device the run used, and so does the log.
    OsSetSoundInfo(name ? name : "", vendor ? vendor : "", voices2d, voices3d, eax);
    LogMsgAnsi(LOG_DEBUG, "Sound: the device \"%s\" plays", name ? name : "");
    return true;
}

HSound PlayRequest(const char16_t* fileName, SndInfo* info) {
    ASSERTMSG(fileName, "filename");
    if (!fileName)
        return nullptr;
    HSound result = nullptr;
    if (info->flags & SND_FLAG_NO_HANDLE) {
        ASSERTMSG((info->flags & SND_FLAG_LOOPING) == 0, "(info.flags & SND_FLAG_LOOPING) == 0");
        // Nothing could ever stop a loop without a handle.
        info->flags &= ~SND_FLAG_LOOPING;
        info->flags |= SND_FLAG_INTERNAL_NO_HANDLE;
    } else {
        CSoundHandle* handle = new CSoundHandle;
        result = (HSound)HandleCreate(handle, "HSound", SND_HANDLE_KEY, nullptr, nullptr);
    }
    if (SndIsOff())
        return result;
    if (info->radius == 0.0f)
        info->flags &= ~SND_FLAG_RADIUS;
    if ((info->flags & SND_FLAG_PAN) && (info->flags & SND_FLAG_3D))
        info->flags &= ~SND_FLAG_3D;
    SndCachePlay(fileName, result, info);
    return result;
}

CSoundImp* SoundOf(HSound sound) {
    CSoundHandle* handle = SndHandleGet(sound);
    return handle ? handle->m_sound : nullptr;
}

} // namespace

// ---- handle ---------------------------------------------------------------------------------

CSoundHandle::~CSoundHandle() {
    if (m_sound) {
        CSoundImp* sound = m_sound;
        m_sound = nullptr;
        SndSoundHandleClosed(sound);
    }
}

void* CSoundHandle::operator new(size_t bytes) {
    return PoolAlloc(&s_handlePool, (unsigned)bytes, "CSoundHandle");
}

void CSoundHandle::operator delete(void* block) {
    PoolFree(&s_handlePool, block);
}

CSoundHandle* SndHandleGet(HSound sound) {
    if (!sound)
        return nullptr;
    const HandleRec* rec = (const HandleRec*)sound;
    ASSERTMSG(rec->accessKey == SND_HANDLE_KEY, "handle");
    if (rec->accessKey != SND_HANDLE_KEY)
        return nullptr;
    return (CSoundHandle*)HandleGetObject(sound, SND_HANDLE_KEY);
}

// ---- volume law -----------------------------------------------------------------------------

int32_t SndVolumeToAttenuation(float volume) {
    ASSERTMSG(volume >= 0.0f, "volume >= 0.0f");
    ASSERTMSG(volume <= 1.0f, "volume <= 1.0f");
    if (!(volume >= 0.01f))
        return SND_ATTENUATION_SILENT;
    return (int32_t)(2000.0 * std::log10((double)volume));
}

float SndAttenuationToVolume(int32_t attenuation) {
    return (float)std::pow(10.0, attenuation / 2000.0);
}

// ---- start, stop, frame ---------------------------------------------------------------------

void SndInit(uint32_t seed) {
    LogMsgAnsi(LOG_DEBUG, "Sound: SndInit, device choice %u", s_snd.deviceChoice);
    s_snd.startMs = ExeTimeGetMs();
    // Sounds played before the first update take their start time from here.
    s_snd.nowMs = s_snd.startMs;
    SndSetGlobal(SND_GLOBAL_DEV, 0);
    RandomSeedInit(&s_snd.seed, seed ? seed : RandomGet());
    SndCacheSetBudget();
    for (SndTypeScale& r : s_snd.typeScale) {
        r.start = r.target = 1.0f;
        r.attenuation = SndVolumeToAttenuation(std::fmin(std::fmax(r.master, 0.0f), 1.0f));
        r.changing = false;
    }

    SoundDevice* chosen;
    switch (s_snd.deviceChoice) {
        case SND_OUTPUT_AUTO:
            chosen = s_snd.voiceMode == SND_VOICES_SOFTWARE ? SndEngineDevice() : SndDSoundDevice();
            break;
        case SND_OUTPUT_ENGINE:
            chosen = SndEngineDevice();
            break;
        case SND_OUTPUT_DSOUND:
            chosen = SndDSoundDevice();
            break;
        case SND_OUTPUT_MUTE:
            chosen = SndMuteDevice();
            break;
        case SND_OUTPUT_NONE:
            s_snd.chosen = SndNullDevice();
            s_snd.device = SndNullDevice();
            return;
        default:
            chosen = SndNullDevice();
            break;
    }
    s_snd.device = TakeDevice(chosen);
    if (!StartDevice("Sound failed to init", "Sound decode thread failed to init"))
        return;
    SndSetGlobal(SND_GLOBAL_MUSIC_STATE, 0);
    SndSetGlobal(SND_GLOBAL_MUSIC_ID, 0);
    SndSetGlobal(SND_GLOBAL_MUSIC_PARAM, 0);
}

void SndShutdown() {
    LogMsgAnsi(LOG_DEBUG, "Sound: SndShutdown");
    FreeGlobalsAndCallbacks();
    SndSoundsEndAll();
    SndMusicDestroyAll();
    s_snd.device->ClearFailed();
    SndDecodeStop();
    SndCacheDestroy();
    ASSERTMSG(!SndCacheBytes(), "!s_cacheBytes");
    ASSERTMSG(SndSoundsCheckEmpty(), "!s_checkSnd.Head()");
    s_snd.device->Shutdown();
    SndReverbFree();
    SndCategoryFree();
    s_snd.device = SndNullDevice();
    s_snd.chosen = SndNullDevice();
    PoolDestroy(&s_keyValuePool);
}

void SndReinit() {
    // Sound that is off (by choice or after a serious error) stays off.
    if (SndIsOff())
        return;
    SndSoundsResetForReinit();
    SndMusicDestroyAll();
    s_snd.device->ClearFailed();
    SndDecodeStop();
    SndCacheFlush();
    s_snd.device->Shutdown();
    SoundDevice* chosen = s_snd.deviceChoice != SND_OUTPUT_DSOUND && s_snd.voiceMode == SND_VOICES_SOFTWARE
                              ? SndEngineDevice()
                              : SndDSoundDevice();
    s_snd.device = TakeDevice(chosen);
    StartDevice("Sound failed to re-initialize", "Sound decode thread failed to re-initialize");
}

void SndUpdate() {
    SndObserveUpdate();
    uint32_t now = ExeTimeGetMs();
    if (!s_snd.updated) {
        s_snd.updated = true;
        s_snd.prevUpdateMs = now;
        s_snd.rampStepMs = now;
    }
    s_snd.nowMs = now;
    uint32_t elapsed = now - s_snd.prevUpdateMs;
    s_snd.elapsedMs = elapsed < SND_MAX_ELAPSED_MS ? elapsed : SND_MAX_ELAPSED_MS;

    SndDecodeReap();
    SndSoundsCheckEnd();
    SndCacheUpdate();
    SndScriptsRunDue();

    if (s_snd.voiceMode == SND_VOICES_SOFTWARE) {
        if (TimeReached(now, s_snd.listenerCommitMs, s_snd.preset.listenerSoftwareMs))
            s_snd.listenerDue = true;
        else if (s_snd.level <= 1)
            s_snd.listenerDue = false;
    } else if (TimeReached(now, s_snd.listenerCommitMs, s_snd.preset.listenerHardwareMs)) {
        s_snd.listenerDue = true;
    }
    if (s_snd.chosen == SndEngineDevice() || (s_snd.listenerDue && s_snd.listenerTouched)) {
        s_snd.device->UpdateListener(s_snd.listenerPos, s_snd.listenerFacing);
        SndReverbUpdate();
        SndSoundsRerank();
        s_snd.listenerDue = false;
        s_snd.listenerTouched = false;
        s_snd.listenerCommitMs = now;
    }

    SndOcclusionBeginFrame(); // the sounds' occlusion steps share this frame's rays
    SndSoundsStep();
    SndMusicUpdate();

    if (TimeReached(now, s_snd.rampStepMs, s_snd.preset.rampStepMs)) {
        s_snd.rampStepMs = now;
        for (unsigned t = 0; t < SND_NUM_TYPES; ++t) {
            if (!s_snd.typeScale[t].changing)
                continue;
            StepTypeScale(&s_snd.typeScale[t], now);
            RefreshType(t);
        }
    }

    SndCacheEvict();

    // Hardware with 2-D voices but no 3-D ones leaves no budget: the share is then full
    // only while something plays, never the quotient of 0 by 0.
    unsigned playing = SndSoundsCountPlaying(false);
    float used = s_snd.maxVoices ? (float)playing / (float)s_snd.maxVoices : (playing ? 1.0f : 0.0f);
    used = std::fmin(std::fmax(used, 0.0f), 1.0f);
    float target = 1.0f - used;
    float seconds = (float)s_snd.elapsedMs / 1000.0f;
    if (s_snd.loadFactor + 0.1f < target)
        s_snd.loadFactor += std::fmin(target - s_snd.loadFactor, 0.03f) * seconds;
    else if (s_snd.loadFactor - 0.1f > target)
        s_snd.loadFactor -= std::fmin(s_snd.loadFactor - target, 0.5f) * seconds;
    s_snd.loadFactor = std::fmin(std::fmax(s_snd.loadFactor, 0.0f), 1.0f);
    SndCategoryRecount(s_snd.loadFactor);

    s_snd.device->Update();
    if (s_snd.device->HasFailed()) {
        LogMsgAnsi(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    s_snd.prevUpdateMs = now;
}

// ---- sounds ---------------------------------------------------------------------------------

HSound SndPlay(const char16_t* fileName, uint32_t flags) {
    ASSERTMSG(!(flags & SND_PLAY_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndInfo info;
    info.flags = flags;
    SndObservePlayRequest(flags);
    if (SndObservePlayRefused())
        return nullptr;
    return PlayRequest(fileName, &info);
}

HSound SndPlay3d(const char16_t* fileName, uint32_t flags, const float position[3], float radius) {
    ASSERTMSG(!(flags & SND_PLAY3D_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndInfo info;
    info.flags = flags | SND_FLAG_3D | SND_FLAG_RADIUS;
    SndObservePlayRequest(flags);
    if (SndObservePlayRefused())
        return nullptr;
    info.radius = radius;
    if (position)
        memcpy(info.position, position, sizeof(info.position));
    return PlayRequest(fileName, &info);
}

HSound SndPlayInfo(const char16_t* fileName, SndInfo* info) {
    SndObservePlayRequest(info->flags);
    if (SndObservePlayRefused())
        return nullptr;
    return PlayRequest(fileName, info);
}

RandomSeed* SndGetRandomSeed() {
    return &s_snd.seed;
}

void SndStop(HSound sound, uint32_t fadeMs) {
    SndObserveStop(sound, fadeMs);
    if (CSoundImp* s = SoundOf(sound))
        SndSoundStop(s, fadeMs);
}

void SndStopAll(uint32_t fadeMs) {
    SndObserveStopAll(fadeMs);
    SndSoundsFadeAll(fadeMs);
    SndMusicStopAllNow(fadeMs);
    SndSoundsEndAll();
    SndMusicDestroyAll();
}

void SndDetach(HSound sound) {
    CSoundHandle* handle = SndHandleGet(sound);
    if (!handle || !handle->m_sound)
        return;
    CSoundImp* s = handle->m_sound;
    handle->m_sound = nullptr;
    SndSoundDetach(s);
}

bool SndIsActive(HSound sound) {
    return SoundOf(sound) != nullptr;
}

void SndSetSoundVolume(HSound sound, float volume) {
    ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
    ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
    SndObserveSetSoundVolume(sound, volume);
    if (CSoundImp* s = SoundOf(sound))
        SndSoundSetVolume(s, SndVolumeToAttenuation(std::fmin(std::fmax(volume, 0.0f), 1.0f)));
}

bool SndSetPosition(HSound sound, const float position[3]) {
    CSoundImp* s = SoundOf(sound);
    if (s)
        SndSoundSetPosition(s, position);
    SndObserveSetPosition(sound, position, s != nullptr);
    return s != nullptr;
}

void SndSetScriptValue(HSound sound, uint32_t key, int32_t value) {
    if (CSoundImp* s = SoundOf(sound))
        SndSoundSetScriptValue(s, key, value);
    SndObserveSetScriptValue(sound, key, value);
}

float SndGetLevel(HSound sound) {
    CSoundImp* s = SoundOf(sound);
    return s ? SndSoundGetLevel(s) : 0.0f;
}

// ---- volumes and settings -------------------------------------------------------------------

void SndSetVolume(unsigned type, float volume) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    if (type >= SND_NUM_TYPES)
        return;
    int32_t attenuation = SndVolumeToAttenuation(std::fmin(std::fmax(volume, 0.0f), 1.0f));
    if (attenuation == s_snd.volume[type])
        return;
    s_snd.volume[type] = attenuation;
    RefreshType(type);
}

float SndGetVolume(unsigned type) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    if (type >= SND_NUM_TYPES)
        return 0.0f;
    return std::fmin(std::fmax(SndAttenuationToVolume(s_snd.volume[type]), 0.0f), 1.0f);
}

void SndSetTypeScale(unsigned type, float scale, uint32_t rampMs) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERTMSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    if (type >= SND_NUM_TYPES)
        return;
    SndTypeScale& r = s_snd.typeScale[type];
    uint32_t now = ExeTimeGetMs();
    r.start = SndAttenuationToVolume(r.attenuation);
    r.target = scale;
    r.startTime = now;
    r.endTime = now + rampMs;
    r.changing = true;
}

void SndSetMasterVolume(float factor) {
    factor = std::fmin(std::fmax(factor, 0.0f), 1.0f);
    for (SndTypeScale& r : s_snd.typeScale) {
        r.master = factor;
        r.changing = true;
    }
}

int32_t SndGetTypeAttenuation(unsigned type) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    if (type >= SND_NUM_TYPES)
        return SND_ATTENUATION_SILENT;
    return s_snd.typeScale[type].attenuation + s_snd.volume[type];
}

void SndSelectPreset(int level) {
    if (level == s_snd.level)
        return;
    level = level < 0 ? 0 : level >= (int)SND_NUM_LEVELS ? (int)SND_NUM_LEVELS - 1 : level;
    s_snd.level = level;
    s_snd.preset = s_presets[level];
    RecomputeVoices();
}

int SndGetPreset() {
    return s_snd.level;
}

void SndSet3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius) {
    ASSERTMSG(rolloff >= 0, "rolloff >= 0");
    ASSERTMSG(rolloff <= 10, "rolloff <= 10");
    s_snd.rolloff = rolloff;
    s_snd.minScale = minScale;
    s_snd.maxScale = maxScale;
    s_snd.defaultRadius = defaultRadius;
    float audible = maxScale * defaultRadius;
    s_snd.audibleDistanceSq = audible * audible;
    s_snd.maxScaleSq = maxScale * maxScale;
    s_snd.listenerDue = true;
    s_snd.device->Set3dSettings(rolloff, minScale, maxScale, defaultRadius);
}

void SndSetListener(const float position[3], const float facing[3]) {
    SndObserveSetListener(position, facing);
    s_snd.listenerTouched = true;
    float dx = position[0] - s_snd.listenerPos[0];
    float dy = position[1] - s_snd.listenerPos[1];
    float dz = position[2] - s_snd.listenerPos[2];
    float distanceSq = dx * dx + dy * dy + dz * dz;
    float dot =
        facing[0] * s_snd.listenerFacing[0] + facing[1] * s_snd.listenerFacing[1] + facing[2] * s_snd.listenerFacing[2];
    if (distanceSq > s_snd.preset.moveThresholdSq || std::fabs(dot) < s_snd.preset.turnThresholdCos) {
        memcpy(s_snd.listenerPos, position, sizeof(s_snd.listenerPos));
        memcpy(s_snd.listenerFacing, facing, sizeof(s_snd.listenerFacing));
    }
}

void SndSetHardwareVoices(uint32_t allowed) {
    allowed = allowed ? 1 : 0;
    bool changed = allowed != s_snd.hardwareVoices;
    s_snd.hardwareVoices = allowed;
    RecomputeVoices();
    if (changed && !SndIsOff())
        SndReinit();
}

void SndSetForceStereo(uint32_t on) {
    on = on ? 1 : 0;
    bool changed = on != s_snd.forceStereo;
    s_snd.forceStereo = on;
    RecomputeVoices();
    if (changed && !SndIsOff())
        SndReinit();
}

void SndSetReverb(uint32_t on) {
    s_snd.reverb = on ? 1 : 0;
    if (!on)
        SndReverbOff();
}

void SndSetBackgroundSound(uint32_t on) {
    s_snd.backgroundSound = on ? 1 : 0;
}

void SndSetFocus(uint32_t focused) {
    s_snd.focus = focused ? 1 : 0;
    SndSoundsRefreshAll();
    SndMusicRefreshType(SND_TYPE_MUSIC);
}

void SndSetDeviceChoice(uint32_t value) {
    LogMsgAnsi(LOG_DEBUG, "Sound: device choice %u", value);
    s_snd.deviceChoice = value;
}

void SndSetWindow(uint32_t windowId) {
    s_snd.window = windowId;
}

void SndSetDefaults() {
    SndSetBackgroundSound(0);
    SndSetHardwareVoices(0);
    SndSetReverb(0);
    SndSelectPreset(2);
    SndSetForceStereo(0);
    for (unsigned t = 0; t < SND_NUM_TYPES; ++t)
        SndSetVolume(t, 0.8f);
}

bool SndIsOff() {
    return s_snd.device == SndNullDevice();
}

bool SndHasEax() {
    return s_snd.device->GetEaxLevel() != 0;
}

uint32_t SndGetOutputKind() {
    const SoundDevice* chosen = s_snd.chosen;
    if (chosen == SndEngineDevice())
        return SND_OUTPUT_ENGINE;
    if (chosen == SndDSoundDevice())
        return SND_OUTPUT_DSOUND;
    if (chosen == SndMuteDevice())
        return SND_OUTPUT_MUTE;
    if (chosen == SndNullDevice())
        return SND_OUTPUT_NONE;
    return 0;
}

bool SndHas3dHardware() {
    return s_snd.device->GetNum3dHardwareVoices() > SND_3D_HARDWARE_VOICES;
}

uint32_t SndGetSpeakerMode() {
    return s_snd.device->GetSpeakerMode();
}

uint32_t SndGetStat(unsigned index) {
    switch (index) {
        case SND_STAT_SOUNDS:
            return SndSoundsCountPlaying(false);
        case SND_STAT_STREAMS:
            return SndSoundsCountPlaying(true);
        case SND_STAT_SCRIPTS:
            return SndScriptsCount();
        case SND_STAT_CACHE_BYTES: {
            uint64_t bytes = SndCacheBytes();
            return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
        }
        case SND_STAT_DECODES:
            return SndCacheDecodesRunning();
        default:
            return 0;
    }
}

uint32_t SndGetDeviceChoice() {
    return s_snd.deviceChoice;
}
uint32_t SndGetHardwareVoices() {
    return s_snd.hardwareVoices;
}
uint32_t SndGetReverb() {
    return s_snd.reverb;
}
uint32_t SndGetForceStereo() {
    return s_snd.forceStereo;
}
uint32_t SndGetBackgroundSound() {
    return s_snd.backgroundSound;
}
uint32_t SndGetFocus() {
    return s_snd.focus;
}
uint32_t SndGetWindow() {
    return s_snd.window;
}
uint32_t SndGetVoiceMode() {
    return s_snd.voiceMode;
}
uint32_t SndGetMaxVoices() {
    return s_snd.maxVoices;
}
uint32_t SndGetElapsedMs() {
    return s_snd.elapsedMs;
}
float SndGetElapsedSeconds() {
    return (float)s_snd.elapsedMs / 1000.0f;
}
uint32_t SndGetNowMs() {
    return s_snd.nowMs;
}
float SndGetNowSeconds() {
    return (float)s_snd.nowMs / 1000.0f;
}
void SndGetListenerPosition(float position[3]) {
    memcpy(position, s_snd.listenerPos, sizeof(s_snd.listenerPos));
}
float SndGetLoadFactor() {
    return s_snd.loadFactor;
}
unsigned SndGetDecodeSlots() {
    return s_snd.preset.decodeSlots;
}
uint32_t SndGetRampStepMs() {
    return s_snd.preset.rampStepMs;
}
uint32_t SndGetListenerPeriodMs(bool hardware) {
    return hardware ? s_snd.preset.listenerHardwareMs : s_snd.preset.listenerSoftwareMs;
}
unsigned SndGetDecodeStepsPerWake() {
    return s_snd.preset.decodeStepsPerWake;
}
SoundDevice* SndGetDevice() {
    return s_snd.device;
}
SoundDevice* SndGetChosenDevice() {
    return s_snd.chosen;
}
int32_t SndGetVolumeAttenuation(unsigned type) {
    return type < SND_NUM_TYPES ? s_snd.volume[type] : SND_ATTENUATION_SILENT;
}

float SndGetAudibleDistanceSq(const SndInfo* info) {
    if ((info->flags & SND_FLAG_RADIUS) && info->radius != 0.0f)
        return s_snd.maxScaleSq * info->radius * info->radius;
    return s_snd.audibleDistanceSq;
}

bool SndListenerInRange(const float position[3], const SndInfo* info) {
    float dx = position[0] - s_snd.listenerPos[0];
    float dy = position[1] - s_snd.listenerPos[1];
    float dz = position[2] - s_snd.listenerPos[2];
    return dx * dx + dy * dy + dz * dz < SndGetAudibleDistanceSq(info);
}

float SndGetMoveThresholdSq() {
    return s_snd.preset.moveThresholdSq;
}

void SndMarkListenerDue() {
    s_snd.listenerDue = true;
}

void SndSetDeviceHookForTests(SndDeviceHook hook) {
    s_deviceHook = hook;
}

// ---- global script variables and callbacks --------------------------------------------------

void SndSetGlobal(uint32_t key, int32_t value) {
    KeyValue* kv = FindGlobal(key);
    if (!kv) {
        kv = (KeyValue*)PoolAlloc(&s_keyValuePool, sizeof(KeyValue), "KeyValue");
        kv->key = key;
        HashLinkInit(&kv->link);
        Globals().Add(kv, key);
    }
    kv->value = value;
    if (key == SND_GLOBAL_MUSIC_STATE || key == SND_GLOBAL_MUSIC_PARAM)
        SndMusicSetInteractiveValue(key, value);
}

int32_t SndGetGlobal(uint32_t key) {
    KeyValue* kv = FindGlobal(key);
    return kv ? kv->value : 0;
}

void SndSetMusicState(int32_t state, int32_t musicId) {
    s_snd.musicState = state;
    SndSetGlobal(SND_GLOBAL_MUSIC_STATE, state);
    SndSetGlobal(SND_GLOBAL_MUSIC_ID, musicId);
}

int32_t SndGetMusicState() {
    return SndGetGlobal(SND_GLOBAL_MUSIC_STATE);
}

void SndSetMusicParam(int32_t value) {
    s_snd.musicParam = value;
    SndSetGlobal(SND_GLOBAL_MUSIC_PARAM, value);
}

void SndRegisterCallback(SndCallback fn, uint32_t key, int32_t value) {
    ASSERTMSG(fn, "fn");
    if (!fn)
        return;
    SndCallbackRec* rec = new SndCallbackRec;
    rec->key = key;
    rec->fn = fn;
    rec->value = value;
    HashLinkInit(&rec->link);
    Callbacks().Add(rec, key);
}

void SndUnregisterCallback(uint32_t key) {
    if (SndCallbackRec* rec = FindCallback(key)) {
        Callbacks().Remove(rec);
        delete rec;
    }
}

void SndFireCallback(uint32_t key) {
    if (SndCallbackRec* rec = FindCallback(key))
        rec->fn(rec->value);
}

// ---- tests ----------------------------------------------------------------------------------

void SndResetForTests() {
    if (!SndIsOff())
        SndShutdown();
    FreeGlobalsAndCallbacks();
    PoolDestroy(&s_keyValuePool);
    s_snd = StartState();
    s_deviceHook = nullptr;
    SndUseQuietDeviceForTests(false);
    SndSetMusicStatusForTests(-1);
    SndSeamsResetForTests();
    SndSoundsResetForTests();
    SndCategoryResetForTests();
}
