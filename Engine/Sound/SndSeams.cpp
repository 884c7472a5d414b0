// SndSeams: what the sound cache, scripts, music and the interactive-music bridge do
// until each of them exists.
//
// A play request that reaches the cache plays from a seam source: raw 16-bit PCM of
// silence in memory in a fixed format (or one a test gave the file name), whose device
// buffer is made when its first sound plays and released with its last. Sources never
// stream and hold no script. Every other step does nothing. Music has no stream and the
// interactive-music bridge has no library (a test may feed its own source). The
// play-request observer of Sound.h lives here; its device is the mute device, so
// observed sounds really start, play out and end.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct SndSource {
    std::u16string name;
    SndWaveFormat format;
    std::vector<int16_t> pcm;
    DeviceSound buffer; // made with the first sound, released with the last
    std::vector<CSoundImp*> sounds;
    float level;
};

namespace {

constexpr SndWaveFormat SEAM_FORMAT = {1, 1, 22050, 44100, 2, 16, 0};
constexpr uint32_t SEAM_BYTES = 44100; // one second

struct SourceShape {
    SndWaveFormat format;
    uint32_t bytes;
};

std::map<std::u16string, SndSource*> s_sources;
std::map<std::u16string, SourceShape> s_shapes;
std::vector<SndObservedCall> s_observed;
bool s_observerStartedSound;
uint32_t s_requestFlags; // the caller's flags of the play request under way

SoundDevice* ObserverHook(SoundDevice*) {
    return SndMuteDevice();
}

SndObservedCall NewCall(uint32_t kind, HSound handle) {
    SndObservedCall call{};
    call.kind = kind;
    call.handle = handle;
    return call;
}

SndSource* SourceFor(const char16_t* fileName) {
    std::u16string name(fileName);
    auto found = s_sources.find(name);
    if (found != s_sources.end())
        return found->second;
    SndSource* source = new SndSource{};
    source->name = name;
    auto shape = s_shapes.find(name);
    source->format = shape != s_shapes.end() ? shape->second.format : SEAM_FORMAT;
    uint32_t bytes = shape != s_shapes.end() ? shape->second.bytes : SEAM_BYTES;
    source->pcm.assign(bytes / 2, 0);
    s_sources[name] = source;
    return source;
}

void FreeSource(SndSource* source) {
    if (source->buffer)
        SndGetDevice()->ReleaseSound(source->buffer);
    s_sources.erase(source->name);
    delete source;
}

} // namespace

// ---- sources ----------------------------------------------------------------------------------

const SndWaveFormat* SndSourceGetFormat(SndSource* source) {
    return &source->format;
}

DeviceSound SndSourceGetBuffer(SndSource* source) {
    SoundDevice* device = SndGetDevice();
    if (!source->buffer)
        source->buffer =
            device->CreateSound(0, &source->format, (uint32_t)(source->pcm.size() * 2), source->pcm.data());
    return source->buffer ? device->DuplicateSound(source->buffer) : 0;
}

void SndSourceAddSound(SndSource* source, CSoundImp* sound) {
    source->sounds.push_back(sound);
}

void SndSourceDropSound(SndSource* source, CSoundImp* sound) {
    for (size_t i = 0; i < source->sounds.size(); ++i) {
        if (source->sounds[i] == sound) {
            source->sounds.erase(source->sounds.begin() + (long)i);
            break;
        }
    }
    if (source->sounds.empty())
        FreeSource(source);
}

SndFilter* SndSourceGetFilter(SndSource*) {
    return nullptr;
}

void SndSourceSetLevel(SndSource* source, float level) {
    source->level = level;
}

float SndSourceGetLevel(SndSource* source) {
    return source->level;
}

const char16_t* SndSourceGetName(SndSource* source) {
    return source->name.c_str();
}

void SndSeamDefineSource(const char16_t* fileName, const SndWaveFormat* format, uint32_t bytes) {
    s_shapes[fileName] = SourceShape{*format, bytes};
}

unsigned SndSeamLiveSources() {
    return (unsigned)s_sources.size();
}

// ---- cache ------------------------------------------------------------------------------------

void SndCachePlay(const char16_t* fileName, HSound handle, const SndInfo* info) {
    SndObservedCall call = NewCall(SND_OBSERVED_PLAY, handle);
    StrCopy(call.name, fileName, SND_OBSERVED_NAME_CHARS);
    call.flags = s_requestFlags;
    s_requestFlags = 0;
    call.info = *info;
    s_observed.push_back(call);
    CSoundImp* sound = SndSoundCreate(SourceFor(fileName), handle, info);
    if (!SndSoundStart(sound))
        SndSoundEnd(sound);
}
void SndCacheUpdate() {}
void SndCacheEvict() {}
void SndCacheFlush() {}
void SndCacheDestroy() {}
uint64_t SndCacheBytes() {
    return 0;
}

// ---- scripts ----------------------------------------------------------------------------------

void SndScriptsRunDue() {}
unsigned SndScriptsCount() {
    return 0;
}

// ---- interactive-music bridge -------------------------------------------------------------------

namespace {
const SndMusicSourceForTests* s_musicSource;
} // namespace

bool ArtistryLoad() {
    return false;
}
void ArtistryUnload() {}
uint32_t ArtistryStreamStart(const void*) {
    return s_musicSource ? 1 : 0;
}
void ArtistryStreamStop(uint32_t token) {
    if (s_musicSource && token == 1 && s_musicSource->stop)
        s_musicSource->stop();
}
bool ArtistryStreamGetFormat(uint32_t token, SndWaveFormat* format) {
    return s_musicSource && token == 1 && s_musicSource->getFormat(format);
}
uint32_t ArtistryStreamRead(uint32_t token, void* buffer, uint32_t bytes) {
    return s_musicSource && token == 1 ? s_musicSource->read(buffer, bytes) : 0;
}
int32_t ArtistryStreamGetVolume(uint32_t) {
    return 0;
}
void SndSetMusicSourceForTests(const SndMusicSourceForTests* source) {
    s_musicSource = source;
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
    while (!s_sources.empty())
        FreeSource(s_sources.begin()->second);
    s_shapes.clear();
    s_observed.clear();
    s_requestFlags = 0;
    SndReverbResetForTests();
    s_observerStartedSound = false;
}

bool SndObserverEndSound(HSound sound) {
    CSoundHandle* handle = SndHandleGet(sound);
    if (!handle || !handle->m_sound)
        return false;
    SndSoundEnd(handle->m_sound);
    return true;
}

void SndUseQuietDeviceForTests(bool on) {
    SndSetDeviceHookForTests(on ? ObserverHook : nullptr);
}
