// SndSeams: the test sources.
//
// A test may feed the interactive-music bridge its own source. Test
// sources serve a file name as raw 16-bit PCM of silence from memory (a fixed format, or
// one a test gave the name) in place of a sound file. The play-request observer of
// Sound.h lives here; its device is the mute device and it turns test sources on, so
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

namespace {

// Stands in for sound files and records the calls made to the sound code, so a test can check
// both. A play request leaves its flags in s_requestFlags, the refusal countdown may then turn it
// down, and a play that goes through picks the flags up into its record. Records gather in
// s_observed in call order until cleared. Starting the observer clears them and disarms the
// countdown, so a refusal has to be armed after the start.
constexpr SndWaveFormat SEAM_FORMAT = {1, 1, 22050, 44100, 2, 16, 0};
// At 22050 samples a second and 2 bytes a sample, 44100 bytes last one second.
constexpr uint32_t SEAM_BYTES = 44100; // one second

struct SourceShape {
    SndWaveFormat format;
    uint32_t bytes;
};

std::map<std::u16string, SourceShape> s_shapes;
bool s_useSources;
std::vector<SndObservedCall> s_observed;
// Set only when the observer itself brought sound up, so that stopping it leaves sound that was
// already running alone.
bool s_observerStartedSound;
bool s_observing;         // the observer runs (SndObserverStart)
bool s_watchControls;     // and records the stop, volume, listener and update kinds
unsigned s_refuseIn = ~0u; // play requests until the refused one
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

} // namespace

// ---- test sources -----------------------------------------------------------------------------

void SndSeamUseSources(bool on) {
    s_useSources = on;
}

void SndSeamDefineSource(const char16_t* fileName, const SndWaveFormat* format, uint32_t bytes) {
    // The format is copied, and defining a name again replaces its earlier shape.
    s_shapes[fileName] = SourceShape{*format, bytes};
}

// Returns false with both outputs untouched while test sources are off. When they are on, a name
// without a shape of its own gets the default one, so no name fails.
bool SndSeamSourceFor(const char16_t* fileName, SndWaveFormat* format, uint32_t* bytes) {
    if (!s_useSources)
        return false;
    auto shape = s_shapes.find(fileName);
    *format = shape != s_shapes.end() ? shape->second.format : SEAM_FORMAT;
    *bytes = shape != s_shapes.end() ? shape->second.bytes : SEAM_BYTES;
    return true;
}

void SndObservePlay(const char16_t* fileName, HSound handle, const SndInfo* info) {
    SndObservedCall call = NewCall(SND_OBSERVED_PLAY, handle);
    StrCopy(call.name, fileName, SND_OBSERVED_NAME_CHARS);
    call.flags = s_requestFlags;
    // Taken once: a later play without a request of its own records 0 instead of these flags.
    s_requestFlags = 0;
    call.info = *info;
    s_observed.push_back(call);
}

// ---- interactive-music test source -------------------------------------------------------------------

namespace {
const SndMusicSourceForTests* s_musicSource;
} // namespace

const SndMusicSourceForTests* SndSeamMusicSource() {
    return s_musicSource;
}
// Only the pointer is kept, so the source must outlive its use; null removes it.
void SndSetMusicSourceForTests(const SndMusicSourceForTests* source) {
    s_musicSource = source;
}

// ---- observer ---------------------------------------------------------------------------------

void SndObservePlayRequest(uint32_t flags) {
    s_requestFlags = flags;
}

void SndObserveSetPosition(HSound sound, const float position[3], bool result) {
    SndObservedCall call = NewCall(SND_OBSERVED_SET_POSITION, sound);
    // A null position is recorded as zeros, since the record starts zeroed.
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

void SndObserveStop(HSound sound, uint32_t fadeMs) {
    if (!s_observing || !s_watchControls)
        return;
    SndObservedCall call = NewCall(SND_OBSERVED_STOP, sound);
    call.fadeMs = fadeMs;
    s_observed.push_back(call);
}

void SndObserveStopAll(uint32_t fadeMs) {
    if (!s_observing || !s_watchControls)
        return;
    SndObservedCall call = NewCall(SND_OBSERVED_STOP_ALL, nullptr);
    call.fadeMs = fadeMs;
    s_observed.push_back(call);
}

void SndObserveSetSoundVolume(HSound sound, float volume) {
    if (!s_observing || !s_watchControls)
        return;
    SndObservedCall call = NewCall(SND_OBSERVED_SET_SOUND_VOLUME, sound);
    call.volume = volume;
    s_observed.push_back(call);
}

void SndObserveSetListener(const float position[3], const float facing[3]) {
    if (!s_observing || !s_watchControls)
        return;
    SndObservedCall call = NewCall(SND_OBSERVED_SET_LISTENER, nullptr);
    memcpy(call.position, position, sizeof(call.position));
    memcpy(call.facing, facing, sizeof(call.facing));
    s_observed.push_back(call);
}

void SndObserveUpdate() {
    if (s_observing && s_watchControls)
        s_observed.push_back(NewCall(SND_OBSERVED_UPDATE, nullptr));
}

bool SndObservePlayRefused() {
    if (!s_observing || s_refuseIn == ~0u)
        return false;
    // Counts down from the armed value: with 2, two requests pass and the third is refused. With 0
    // the very next one is refused.
    if (s_refuseIn--)
        return false;
    // Disarms, so one arming refuses one request. The flags go too, or a later play could record
    // them.
    s_refuseIn = ~0u;
    s_requestFlags = 0;
    return true;
}

void SndObserverRefusePlay(unsigned nth) {
    s_refuseIn = nth;
}

void SndObserverWatchControls(bool on) {
    s_watchControls = on;
}

void SndObserverStart() {
    SndObserverClear();
    s_observing = true;
    s_refuseIn = ~0u;
    SndSeamUseSources(true);
    // The hook is in place before SndInit, so sound comes up on the mute device.
    SndUseQuietDeviceForTests(true);
    if (SndIsOff()) {
        SndInit(0);
        s_observerStartedSound = !SndIsOff();
    }
}

// The records stay readable after the stop, but control watching has to be turned on again for the
// next run.
void SndObserverStop() {
    s_observing = false;
    s_watchControls = false;
    s_refuseIn = ~0u;
    if (s_observerStartedSound)
        SndShutdown();
    s_observerStartedSound = false;
    SndUseQuietDeviceForTests(false);
}

unsigned SndObserverCount() {
    return (unsigned)s_observed.size();
}

// Null past the end. The pointer goes into the vector, so the next recorded call or a clear may
// invalidate it.
const SndObservedCall* SndObserverGet(unsigned index) {
    return index < s_observed.size() ? &s_observed[index] : nullptr;
}

void SndObserverClear() {
    s_observed.clear();
}

void SndSeamsResetForTests() {
    // Sounds end before the cache goes, because ending a sound still calls into its cache entry.
    SndSoundsEndAll();
    SndCacheDestroy();
    s_shapes.clear();
    s_useSources = false;
    s_observed.clear();
    s_requestFlags = 0;
    s_observing = false;
    s_watchControls = false;
    s_refuseIn = ~0u;
    SndReverbResetForTests();
    s_observerStartedSound = false;
}

// Ending the sound also empties its handle, so a second call with the same handle returns false.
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
