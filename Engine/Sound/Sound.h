// Sound: the sound system's face to the game.
//
// The game starts the sound system (SndInit), plays and stops sounds through HSound
// handles, sets volumes, moves the listener and runs it once a frame (SndUpdate).
// Every volume inside is an attenuation in hundredths of a decibel (0 full volume,
// -10000 silence). Exactly one sound device is current and it is never missing: when
// sound is off, or after a serious device error, it is the null device, and every call
// still works against it (play requests return handles with no sound behind them).
// Everything here runs on the game thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HSound);

constexpr unsigned SND_NUM_TYPES = 5; // sound types 0..4; type 3 is music
constexpr unsigned SND_TYPE_MUSIC = 3;
constexpr unsigned SND_NUM_LEVELS = 5; // quality presets 0..4
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
constexpr int32_t SND_ATTENUATION_SILENT = -10000;

// Flags of SndInfo (the type sits in the low four bits).
enum : uint32_t {
    SND_FLAG_TYPE_MASK = 0x0F,
    SND_FLAG_LOOPING = 0x10,
    SND_FLAG_UNIQUE = 0x20, // only when this file is not already playing
    SND_FLAG_NO_HANDLE = 0x40,
    SND_FLAG_VOLUME_OFFSET = 0x80,
    SND_FLAG_PAN = 0x100,
    SND_FLAG_PITCH = 0x200,
    SND_FLAG_3D = 0x400,
    SND_FLAG_MOVABLE = 0x800,
    SND_FLAG_RADIUS = 0x1000,
    SND_FLAG_PRIORITY = 0x2000,
    SND_FLAG_DURATION = 0x4000,
    SND_FLAG_FILTER = 0x10000,
    SND_FLAG_CATEGORY = 0x40000,
    SND_FLAG_VOLUME_ENVELOPE = 0x80000,
    SND_FLAG_PITCH_ENVELOPE = 0x100000,
    SND_FLAG_PAN_ENVELOPE = 0x200000,
    SND_FLAG_NO_INTERACTIVE_MUSIC = 0x10000000,
    SND_FLAG_COUNTED = 0x20000000,   // internal: counted in its category
    SND_FLAG_STREAMING = 0x40000000, // internal: a ring buffer the decode thread refills
    SND_FLAG_INTERNAL_NO_HANDLE = 0x80000000,
};
// Flags a caller of SndPlay, and of SndPlay3d, may not pass.
constexpr uint32_t SND_PLAY_NOT_ALLOWED = 0xF0001F80;
constexpr uint32_t SND_PLAY3D_NOT_ALLOWED = 0xF0000380;

// The configuration value that chooses the device before SndInit.
enum : uint32_t {
    SND_OUTPUT_AUTO = 0,   // the sound-engine device with software voices, else DirectSound
    SND_OUTPUT_ENGINE = 1, // the sound engine with a special output
    SND_OUTPUT_DSOUND = 2,
    SND_OUTPUT_MUTE = 3,
    SND_OUTPUT_NONE = 4,
};

// Voice modes.
enum : uint32_t {
    SND_VOICES_HARDWARE = 0,
    SND_VOICES_REDUCED = 1,
    SND_VOICES_SOFTWARE = 2,
};

// Keys of sound-script globals set by the start handler (sound-engine output options),
// at SndInit (0x30001F5E) and by the music state.
enum : uint32_t {
    SND_GLOBAL_ASIO = 0x30027BEA,
    SND_GLOBAL_WINMM = 0x30311CD0,
    SND_GLOBAL_FASTBUF = 0x636FFF0F,
    SND_GLOBAL_DEV = 0x30001F5E,
    SND_GLOBAL_MUSIC_STATE = 0x4DD95B92,
    SND_GLOBAL_MUSIC_ID = 0x9735747C,
    SND_GLOBAL_MUSIC_PARAM = 0x9F0460BA,
};

// Statistics of SndGetStat.
enum : unsigned {
    SND_STAT_SOUNDS = 0,  // playing sounds that are not streams
    SND_STAT_STREAMS = 1, // playing streams
    SND_STAT_SCRIPTS = 2, // sounds that run scripts
    SND_STAT_CACHE_BYTES = 3,
    SND_STAT_DECODES = 4, // one-shot decodes running
};

// An envelope: keys of {value, time in ms}, the current key and the time into it.
template <class T>
struct SndEnvelopeKey {
    T value;
    uint32_t time;
};
template <class T>
struct SndEnvelope {
    TArray<SndEnvelopeKey<T>> keys{32};
    unsigned current = 0;
    uint32_t elapsed = 0;
};

// The description of one sound to play; a sound keeps its own copy.
struct SndInfo {
    uint32_t flags = 0;
    int32_t volumeOffset = 0; // attenuation set by a script or the volume envelope
    int32_t volume = 0;       // attenuation of this sound
    int32_t attenuation = 0;  // what the device is given
    float pan = 0.0f;         // -1 .. +1
    float pitch = 0.0f;       // rate ratio 0.2 .. 2.0
    float radius = 0.0f;      // world units
    int32_t duration = 0;     // ms
    float position[3] = {0.0f, 0.0f, 0.0f};
    int32_t category = 0;
    SndEnvelope<int32_t> volumeEnvelope;
    SndEnvelope<float> pitchEnvelope;
    SndEnvelope<float> panEnvelope;
};

// ---- volume law -------------------------------------------------------------------------
// -10000 below 0.01, else 2000 x log10(volume) truncated toward zero.
int32_t SndVolumeToAttenuation(float volume);
float SndAttenuationToVolume(int32_t attenuation); // 10^(attenuation / 2000)

// ---- start, stop, frame ---------------------------------------------------------------------
// Starts sound on the device the configuration value chooses; seed 0 takes the next
// value of the current context's generator for the sound system's own.
void SndInit(uint32_t seed);
void SndShutdown(); // afterwards the device is the null device
void SndUpdate();   // once a frame
void SndReinit();   // re-creates the device after a setting that needs it changed

// ---- sounds ---------------------------------------------------------------------------------
// Plays a 2-D sound; null with SND_FLAG_NO_HANDLE. The handle is the caller's to close.
HSound SndPlay(const char16_t* fileName, uint32_t flags);
// Plays a positioned sound (radius 0: the default radius).
HSound SndPlay3d(const char16_t* fileName, uint32_t flags, const float position[3], float radius);
void SndStop(HSound sound, uint32_t fadeMs);
void SndStopAll(uint32_t fadeMs);
void SndDetach(HSound sound); // the sound plays on without reporting to the handle
bool SndIsActive(HSound sound);
void SndSetSoundVolume(HSound sound, float volume);
bool SndSetPosition(HSound sound, const float position[3]); // false once the sound is gone
void SndSetScriptValue(HSound sound, uint32_t key, int32_t value);
float SndGetLevel(HSound sound);

// ---- volumes and settings -------------------------------------------------------------------
void SndSetVolume(unsigned type, float volume);
float SndGetVolume(unsigned type);
void SndSetTypeScale(unsigned type, float scale, uint32_t rampMs);
void SndSetMasterVolume(float factor);
int32_t SndGetTypeAttenuation(unsigned type);
void SndSelectPreset(int level);
int SndGetPreset();
void SndSet3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius);
void SndSetListener(const float position[3], const float facing[3]);
void SndSetHardwareVoices(uint32_t allowed);
void SndSetForceStereo(uint32_t on);
void SndSetReverb(uint32_t on);
void SndSetBackgroundSound(uint32_t on);
void SndSetFocus(uint32_t focused);
void SndSetDeviceChoice(uint32_t value); // SND_OUTPUT_*
void SndSetWindow(uint32_t windowId);    // 0: none
void SndSetDefaults();
bool SndIsOff();
bool SndHasEax();
bool SndHas3dHardware();
// The kind of output the configuration chose: 1 the sound engine, 2 DirectSound, 3 the
// mute device, 4 none (sound off); 0 for anything else.
uint32_t SndGetOutputKind();
// The outside interactive-music library, as the options show it.
enum : int32_t {
    SND_MUSIC_NONE = 0,    // not installed
    SND_MUSIC_READY = 1,   // loaded, no interactive stream playing
    SND_MUSIC_PLAYING = 2, // an interactive stream plays
    SND_MUSIC_FAILED = 3,  // installed, but it would not load or start up
};
int32_t SndGetMusicStatus();
uint32_t SndGetSpeakerMode();
uint32_t SndGetStat(unsigned index);

// Getters of the settings and the frame.
uint32_t SndGetDeviceChoice();
uint32_t SndGetHardwareVoices();
uint32_t SndGetReverb();
uint32_t SndGetForceStereo();
uint32_t SndGetBackgroundSound();
uint32_t SndGetFocus();
uint32_t SndGetWindow();
uint32_t SndGetVoiceMode();
uint32_t SndGetMaxVoices();
uint32_t SndGetElapsedMs();
float SndGetElapsedSeconds();
uint32_t SndGetNowMs();
float SndGetNowSeconds();
void SndGetListenerPosition(float position[3]);
float SndGetLoadFactor();
// Fields of the current preset.
unsigned SndGetDecodeSlots();
uint32_t SndGetRampStepMs();
uint32_t SndGetListenerPeriodMs(bool hardware);
unsigned SndGetDecodeStepsPerWake();

// ---- global script variables and callbacks --------------------------------------------------
void SndSetGlobal(uint32_t key, int32_t value);
int32_t SndGetGlobal(uint32_t key); // 0 when absent
void SndSetMusicState(int32_t state, int32_t musicId);
int32_t SndGetMusicState();
void SndSetMusicParam(int32_t value);
typedef void (*SndCallback)(int32_t value);
void SndRegisterCallback(SndCallback fn, uint32_t key, int32_t value);
void SndUnregisterCallback(uint32_t key);
void SndFireCallback(uint32_t key);

// ---- settings files -------------------------------------------------------------------------
// The sound-category profile (an empty name counts as no file) and the reverb
// environments, both from data-archive files.
void SndCategoryLoad(const char16_t* archiveFile);
void SndReverbLoad(const char16_t* archiveFile);

// ---- play-request observer (tests) ----------------------------------------------------------
// The observer lists, in call order, every play request that reaches the cache and
// every SndSetPosition and SndSetScriptValue. Observed sounds are real sounds on the
// mute device: they start, play out their file and end (or a test ends them here).
enum SndObservedKind : uint32_t {
    SND_OBSERVED_PLAY = 1,
    SND_OBSERVED_SET_POSITION = 2,
    SND_OBSERVED_SET_SCRIPT_VALUE = 3,
    // Recorded only while SndObserverWatchControls is on:
    SND_OBSERVED_STOP = 4,             // handle, fadeMs
    SND_OBSERVED_STOP_ALL = 5,         // fadeMs
    SND_OBSERVED_SET_SOUND_VOLUME = 6, // handle, volume
    SND_OBSERVED_SET_LISTENER = 7,     // position, facing
    SND_OBSERVED_UPDATE = 8,
};
constexpr unsigned SND_OBSERVED_NAME_CHARS = 260;
struct SndObservedCall {
    uint32_t kind;
    char16_t name[SND_OBSERVED_NAME_CHARS]; // play: the file name (cut to fit)
    uint32_t flags;                         // play: the flags the caller gave
    SndInfo info;                           // play: the info as it reached the cache
    HSound handle;                          // the handle (play: null without one)
    float position[3];                      // set position
    uint32_t key;                           // set script value
    int32_t value;
    bool result; // set position: what it answered
    uint32_t fadeMs;   // stop, stop all
    float volume;      // set sound volume
    float facing[3];   // set listener (its position in position)
};
// Starts observing: clears the list and, when sound is off, starts the sound system on
// the mute device (nothing is heard), so requests go through.
void SndObserverStart();
// Stops observing: shuts the sound system down when the observer started it.
void SndObserverStop();
unsigned SndObserverCount();
const SndObservedCall* SndObserverGet(unsigned index); // null past the end
void SndObserverClear();
// While observing, also record stops, volumes, the listener and updates (off at start).
void SndObserverWatchControls(bool on);
// While observing: the play request `nth` requests from now (0: the next) answers null,
// as a sound that cannot start would.
void SndObserverRefusePlay(unsigned nth);
// Ends the sound behind a handle, as its file reaching its end would.
bool SndObserverEndSound(HSound sound);
// While on, SndInit and SndReinit open the mute device in place of the one the
// configuration chooses (the choice is still made and kept).
void SndUseQuietDeviceForTests(bool on);

// Makes SndGetMusicStatus answer the status (-1: the library's own again).
void SndSetMusicStatusForTests(int32_t status);

// Shuts sound down when it is on and forgets every setting, global, callback and
// observed call, back to the start values.
void SndResetForTests();
