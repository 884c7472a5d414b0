// SndSeams: what sounds, the sound cache, scripts, the decode thread, reverb, music and
// the real sound devices do until each of them exists.
//
// A play request that reaches the cache becomes a quiet stand-in sound: no device
// buffer, nothing played, but it exists (its handle is active and it takes new
// positions) until it is stopped, every sound ends or a test ends it. Every other step
// does nothing and reports no sounds unless a test sets the counts. The decode thread
// starts, music has no stream, the settings loads only keep the file they were given,
// and the sound-engine, DirectSound and mute devices fail to open, so sound turns off
// as on a machine without audio. The play-request observer of Sound.h lives here.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndLocal.h"

#include <cstring>
#include <vector>

struct CSoundImp {
    CSoundHandle* handle; // null once the handle let go or detached
    SndInfo info;
    CSoundImp* prev;
    CSoundImp* next;
};

namespace {

CSoundImp* s_sounds; // the stand-in sounds, newest first
unsigned s_playingSounds;
unsigned s_playingStreams;
uint32_t s_categoryFile;
uint32_t s_reverbFile;
unsigned s_loads;
std::vector<SndObservedCall> s_observed;
bool s_observerStartedSound;
uint32_t s_requestFlags; // the caller's flags of the play request under way

// Until their own work lands, these devices cannot open an audio output.
CSndNullDevice s_engineDevice;
CSndNullDevice s_dsoundDevice;
CSndNullDevice s_muteDevice;

// The observer's device: it opens, plays nothing and creates nothing.
class CQuietDevice : public CSndNullDevice {
public:
    bool Init() override { return true; }
    const char* GetDeviceName() override { return "Quiet Device"; }
    const char* GetVendorName() override { return "Quiet Vendor"; }
};
CQuietDevice s_quietDevice;

SoundDevice* QuietHook(SoundDevice*) {
    return &s_quietDevice;
}

void EndSound(CSoundImp* sound) {
    if (sound->handle) {
        sound->handle->m_sound = nullptr;
        sound->handle = nullptr;
    }
    if (sound->prev)
        sound->prev->next = sound->next;
    else
        s_sounds = sound->next;
    if (sound->next)
        sound->next->prev = sound->prev;
    delete sound;
}

uint32_t FileOf(const char16_t* archiveFile) {
    return archiveFile && *archiveFile ? ExtractArchiveFileId(archiveFile, nullptr) : 0;
}

SndObservedCall NewCall(uint32_t kind, HSound handle) {
    SndObservedCall call{};
    call.kind = kind;
    call.handle = handle;
    return call;
}

} // namespace

// ---- devices ----------------------------------------------------------------------------------

SoundDevice* SndEngineDevice() {
    return &s_engineDevice;
}
SoundDevice* SndDSoundDevice() {
    return &s_dsoundDevice;
}
SoundDevice* SndMuteDevice() {
    return &s_muteDevice;
}

// ---- sounds -----------------------------------------------------------------------------------

void SndSoundsEndAll() {
    while (s_sounds)
        EndSound(s_sounds);
}
void SndSoundsResetForReinit() {
    SndSoundsEndAll();
}
void SndSoundsCheckEnd() {}
void SndSoundsStep() {}
void SndSoundsRerank() {}
void SndSoundsRefreshType(unsigned) {}
void SndSoundsRefreshAll() {}
void SndSoundsFadeAll(uint32_t) {}
unsigned SndSoundsCountPlaying(bool streams) {
    return streams ? s_playingStreams : s_playingSounds;
}
bool SndSoundsCheckEmpty() {
    return s_sounds == nullptr;
}
void SndSoundStop(CSoundImp* sound, uint32_t) {
    EndSound(sound);
}
void SndSoundDetach(CSoundImp* sound) {
    sound->handle = nullptr;
}
void SndSoundSetVolume(CSoundImp* sound, int32_t attenuation) {
    sound->info.volume = attenuation;
}
void SndSoundSetPosition(CSoundImp* sound, const float position[3]) {
    memcpy(sound->info.position, position, sizeof(sound->info.position));
}
void SndSoundSetScriptValue(CSoundImp*, uint32_t, int32_t) {}
float SndSoundGetLevel(CSoundImp*) {
    return 0.0f;
}
void SndSoundHandleClosed(CSoundImp* sound) {
    sound->handle = nullptr;
    // Nothing could stop a loop without its handle; a one-shot sound plays on.
    if (sound->info.flags & SND_FLAG_LOOPING)
        EndSound(sound);
}

void SndSeamSetPlayingCounts(unsigned sounds, unsigned streams) {
    s_playingSounds = sounds;
    s_playingStreams = streams;
}

// ---- categories -------------------------------------------------------------------------------

void SndCategoryLoad(const char16_t* archiveFile) {
    s_categoryFile = FileOf(archiveFile);
    ++s_loads;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndCategoryLoad(file %u)", s_categoryFile);
}
void SndCategoryRecount(float) {}
void SndCategoryFree() {}
uint32_t SndSeamGetCategoryFile() {
    return s_categoryFile;
}

// ---- cache ------------------------------------------------------------------------------------

void SndCachePlay(const char16_t* fileName, HSound handle, const SndInfo* info) {
    SndObservedCall call = NewCall(SND_OBSERVED_PLAY, handle);
    StrCopy(call.name, fileName, SND_OBSERVED_NAME_CHARS);
    call.flags = s_requestFlags;
    s_requestFlags = 0;
    call.info = *info;
    CSoundImp* sound = new CSoundImp{nullptr, *info, nullptr, s_sounds};
    if (s_sounds)
        s_sounds->prev = sound;
    s_sounds = sound;
    if (CSoundHandle* object = SndHandleGet(handle)) {
        object->m_sound = sound;
        sound->handle = object;
    }
    s_observed.push_back(call);
}
void SndCacheSetBudget() {}
void SndCacheUpdate() {}
void SndCacheEvict() {}
void SndCacheFlush() {}
void SndCacheDestroy() {}
uint64_t SndCacheBytes() {
    return 0;
}
unsigned SndCacheDecodesRunning() {
    return 0;
}

// ---- scripts ----------------------------------------------------------------------------------

void SndScriptsRunDue() {}
unsigned SndScriptsCount() {
    return 0;
}

// ---- decode thread and reverb -------------------------------------------------------------------

bool SndDecodeStart() {
    return true;
}
void SndDecodeStop() {}
void SndDecodeReap() {}
void SndReverbLoad(const char16_t* archiveFile) {
    s_reverbFile = FileOf(archiveFile);
    ++s_loads;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndReverbLoad(file %u)", s_reverbFile);
}
void SndReverbBlend() {}
void SndReverbClear() {}
void SndReverbFree() {}
uint32_t SndSeamGetReverbFile() {
    return s_reverbFile;
}
unsigned SndSeamGetLoadCount() {
    return s_loads;
}

// ---- music ------------------------------------------------------------------------------------

void SndMusicStep() {}
void SndMusicRefreshVolume() {}
void SndMusicStopAllNow(uint32_t) {}
void SndMusicDestroyAll() {}
void SndMusicSetInteractiveValue(uint32_t, int32_t) {}

// ---- observer ---------------------------------------------------------------------------------

void SndObservePlayRequest(uint32_t flags) {
    s_requestFlags = flags;
}

void SndObserveSetPosition(HSound sound, const float position[3], bool result) {
    SndObservedCall call = NewCall(SND_OBSERVED_SET_POSITION, sound);
    if (position)
        memcpy(call.position, position, sizeof(call.position));
    call.result = result;
    s_observed.push_back(call);
}

void SndObserveSetScriptValue(HSound sound, uint32_t key, int32_t value) {
    SndObservedCall call = NewCall(SND_OBSERVED_SET_SCRIPT_VALUE, sound);
    call.key = key;
    call.value = value;
    s_observed.push_back(call);
}

void SndObserverStart() {
    SndObserverClear();
    SndUseQuietDeviceForTests(true);
    if (SndIsOff()) {
        SndInit(0);
        s_observerStartedSound = !SndIsOff();
    }
}

void SndObserverStop() {
    if (s_observerStartedSound)
        SndShutdown();
    s_observerStartedSound = false;
    SndUseQuietDeviceForTests(false);
}

unsigned SndObserverCount() {
    return (unsigned)s_observed.size();
}

const SndObservedCall* SndObserverGet(unsigned index) {
    return index < s_observed.size() ? &s_observed[index] : nullptr;
}

void SndObserverClear() {
    s_observed.clear();
}

void SndSeamsResetForTests() {
    SndSoundsEndAll();
    s_observed.clear();
    s_requestFlags = 0;
    s_loads = 0;
    s_categoryFile = 0;
    s_reverbFile = 0;
    s_playingSounds = 0;
    s_playingStreams = 0;
    s_observerStartedSound = false;
}

bool SndObserverEndSound(HSound sound) {
    CSoundHandle* handle = SndHandleGet(sound);
    if (!handle || !handle->m_sound)
        return false;
    EndSound(handle->m_sound);
    return true;
}

void SndUseQuietDeviceForTests(bool on) {
    SndSetDeviceHookForTests(on ? QuietHook : nullptr);
}
