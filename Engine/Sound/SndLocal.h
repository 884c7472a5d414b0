// SndLocal: the sound module's insides, shared by its own files and its tests.
//
// The device interface every sound device implements, the sound handle object, and
// the steps that sounds, the cache, scripts, the decode thread and music provide to
// the system face. Callers outside the module include Sound.h only.
#pragma once

#include "Base/Services/Profile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Engine/Sound/Sound.h"

#include <cstddef>
#include <cstdint>

HANDLE_TYPE(HSndScriptCode);    // a script's code (SndScript.cpp), type name "HSndScriptCode"
HANDLE_TYPE(HSndScriptContext); // a running script, type name "HSndScriptContext"

// ---- device interface -----------------------------------------------------------------------
// An opaque device buffer; 0 is none.
typedef uintptr_t DeviceSound;

// Buffers hold PCM in the format the MP3 decoder delivers.
typedef Mp3WaveFormat SndWaveFormat;
struct SndOcclusion;
struct SndEnvironment;

// Speaker modes of GetSpeakerMode.
enum : uint32_t {
    SND_SPEAKERS_STEREO = 0, // also headphones and mono
    SND_SPEAKERS_QUAD = 1,
    SND_SPEAKERS_SURROUND = 2,
    SND_SPEAKERS_5_1 = 3,
    SND_SPEAKERS_7_1 = 4,
};

// The 33 operations, in slot order. Each device is one static object for the whole
// run; the system switches devices only while the old one is closed.
class SoundDevice {
public:
    virtual void AddRefSound(DeviceSound sound) = 0;
    virtual DeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) = 0;
    virtual void Shutdown() = 0;
    virtual DeviceSound DuplicateSound(DeviceSound sound) = 0;
    virtual bool HasFailed() = 0;
    virtual uint32_t GetHardwareSoundCount() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual uint32_t GetEaxLevel() = 0;
    virtual uint32_t GetNum2dHardwareVoices() = 0;
    virtual uint32_t GetNum3dHardwareVoices() = 0;
    virtual bool GetPlayPosition(DeviceSound sound, uint32_t* playCursor) = 0;
    virtual uint32_t GetSpeakerMode() = 0;
    virtual const char* GetVendorName() = 0;
    virtual bool Init() = 0;
    virtual bool Lock(DeviceSound sound, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                      void** second, uint32_t* secondBytes) = 0;
    virtual uint32_t Play(const SndInfo* info, const SndWaveFormat* format, DeviceSound sound) = 0;
    virtual bool IsPlaying(DeviceSound sound) = 0;
    virtual void ReleaseSound(DeviceSound sound) = 0;
    virtual void SetEaxLevelCap(uint32_t level) = 0;
    virtual void SetMaxHardwareSounds(uint32_t count) = 0;
    virtual void SetForceStereo(bool on) = 0;
    virtual void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius) = 0;
    virtual void ClearFailed() = 0;
    virtual void PlayToEnd(DeviceSound sound) = 0;
    virtual void Update() = 0;
    virtual void SetFrequency(DeviceSound sound, uint32_t samplesPerSec) = 0;
    virtual void UpdateListener(const float position[3], const float facing[3]) = 0;
    virtual void SetEnvironment(const SndEnvironment* environment) = 0;
    virtual void SetPan(DeviceSound sound, float pan) = 0;
    virtual void SetPosition(DeviceSound sound, const float position[3]) = 0;
    virtual void SetOcclusion(DeviceSound sound, const SndOcclusion* occlusion) = 0;
    virtual void SetVolume(DeviceSound sound, int32_t attenuation) = 0;
    virtual void Unlock(DeviceSound sound, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;

protected:
    ~SoundDevice() = default;
};

// The devices. The null device is current whenever sound is off.
SoundDevice* SndNullDevice();
SoundDevice* SndEngineDevice();
SoundDevice* SndDSoundDevice();
SoundDevice* SndMuteDevice();
// The current device (never null).
SoundDevice* SndGetDevice();

// Test hook: SndInit and SndReinit pass the device they chose to it and open the one
// it returns (null hook: the chosen one). The chosen device still decides the kind
// (the listener commits every frame for the sound-engine kind).
typedef SoundDevice* (*SndDeviceHook)(SoundDevice* chosen);
void SndSetDeviceHookForTests(SndDeviceHook hook);
// The device SndInit or SndReinit last chose (before the hook).
SoundDevice* SndGetChosenDevice();

// The null device: every operation does nothing and answers 0 or false, but the names.
// The devices of later work start as instances of it.
class CSndNullDevice : public SoundDevice {
public:
    void AddRefSound(DeviceSound) override {}
    DeviceSound CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override { return 0; }
    void Shutdown() override {}
    DeviceSound DuplicateSound(DeviceSound) override { return 0; }
    bool HasFailed() override { return false; }
    uint32_t GetHardwareSoundCount() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetNum2dHardwareVoices() override { return 0; }
    uint32_t GetNum3dHardwareVoices() override { return 0; }
    bool GetPlayPosition(DeviceSound, uint32_t*) override { return false; }
    uint32_t GetSpeakerMode() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Init() override { return false; }
    bool Lock(DeviceSound, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return false; }
    uint32_t Play(const SndInfo*, const SndWaveFormat*, DeviceSound) override { return 0; }
    bool IsPlaying(DeviceSound) override { return false; }
    void ReleaseSound(DeviceSound) override {}
    void SetEaxLevelCap(uint32_t) override {}
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(bool) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFailed() override {}
    void PlayToEnd(DeviceSound) override {}
    void Update() override {}
    void SetFrequency(DeviceSound, uint32_t) override {}
    void UpdateListener(const float*, const float*) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetPan(DeviceSound, float) override {}
    void SetPosition(DeviceSound, const float*) override {}
    void SetOcclusion(DeviceSound, const SndOcclusion*) override {}
    void SetVolume(DeviceSound, int32_t) override {}
    void Unlock(DeviceSound, void*, uint32_t, void*, uint32_t) override {}
};

// ---- envelopes ----------------------------------------------------------------------------------
// Adds a key; false (not added) when its time is earlier than the last key's. A first
// key after 0 ms also puts its value at 0 ms.
template <class T>
bool SndEnvelopeAddKey(SndEnvelope<T>* envelope, T value, uint32_t time);
// Moves the envelope on by stepMs and returns its value there (an envelope without keys
// is reported, "m_keys.Count()", and gives 0).
template <class T>
T SndEnvelopeStep(SndEnvelope<T>* envelope, uint32_t stepMs);
template <class T>
bool SndEnvelopeAtEnd(const SndEnvelope<T>* envelope); // at or past the last key

// ---- categories ---------------------------------------------------------------------------------
constexpr uint32_t SND_CATEGORY_ID_BASE = 0x30000000;
constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F; // "default"
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;   // "music"
constexpr unsigned SND_CATEGORY_NAME_CHARS = 8;       // seven and the terminating zero

// A category record: the values of its section of the category init file, the count of
// its playing sounds and the count it allows.
struct SndCategory {
    int32_t GetVolume();
    int32_t GetEffects();
    int32_t GetAllowed();
    int32_t GetNumPlaying();
    void AddPlaying();
    void RemovePlaying();
    uint32_t GetSoundType();
    uint32_t Get3dMode();
    uint32_t GetSolo();
    uint32_t GetMute();
    const char* GetName();

    uint32_t m_id = 0;
    THashLink m_link;
    int32_t m_volume = 0;  // attenuation added to its sounds
    int32_t m_effects = 0; // attenuation of the reverb send
    int32_t m_playing = 0;
    int32_t m_maxSounds = 0;
    int32_t m_allowed = 0;
    int32_t m_minSounds = 0;
    uint32_t m_soundType = 0;
    uint32_t m_3dMode = 0;
    uint32_t m_solo = 0;
    uint32_t m_mute = 0;
    char m_name[SND_CATEGORY_NAME_CHARS] = {};
};
// The id of a category name (at most seven characters count).
uint32_t SndCategoryId(const char* name);
// The category of an id, made on first use.
SndCategory* SndCategoryFind(uint32_t id);
SndCategory* SndCategoryFindExisting(uint32_t id); // null when none was made
// The allowed counts from the current load factor.
void SndCategoryUpdateAll();
// Forgets every category and whether a file was read.
void SndCategoryResetForTests();
unsigned SndCategoryLoadCount();

// ---- mute device ----------------------------------------------------------------------------
// Moves the cursor of every playing mute buffer by elapsed ms (what its UpdateListener
// does with the sound system's elapsed time).
void MuteDevAdvance(uint32_t elapsedMs);
size_t MuteDevScratchBytes(); // the shared scratch block's size
unsigned MuteDevLiveBuffers();

// ---- sound filter -----------------------------------------------------------------------------
// The loudness follower of a sound's PCM (kind 0, the only kind). Reference-counted,
// created with a count of 1; chains run through m_next.
class SndFilter : public CHandleObject {
public:
    SndFilter();
    ~SndFilter() override;
    virtual void Init(const SndWaveFormat* format, uint32_t ringSize);
    virtual float GetLevel();
    virtual void Process(const int16_t* samples, uint32_t bytes);
    virtual void Reset();

    SndWaveFormat m_format{};
    uint32_t m_ringSize = 0;
    uint32_t m_step = 0; // entries one read advances (ms)
    SndFilter* m_next = nullptr;
    float* m_ring = nullptr;
    uint32_t m_readIndex = 200;
    uint32_t m_writeIndex = 0;
    uint32_t m_blockLength = 0; // samples per level
    uint32_t m_count = 0;       // samples in the open block
    float m_peak = 0.0f;
    float m_level = 0.0f;
    float m_velocity = 0.0f;
    uint32_t m_hasData = 0;

private:
    void FinishBlock();
};
// Null (and reported, "0") for a kind other than 0.
SndFilter* SndFilterCreate(unsigned kind);
void SndFilterInit(SndFilter* filter, const SndWaveFormat* format, uint32_t ringSize);
void SndFilterProcess(SndFilter* filter, const int16_t* samples, uint32_t bytes);
void SndFilterGetLevel(SndFilter* filter, float* level);
void SndFilterReset(SndFilter* filter);
void SndFilterChainProcess(SndFilter* chain, const int16_t* samples, uint32_t bytes);
void SndFilterChainSetStep(SndFilter* chain, uint32_t ms);
void SndFilterChainReset(SndFilter* chain);
void SndFilterChainAddRef(SndFilter* chain);  // the chain's last filter
void SndFilterChainRelease(SndFilter* chain); // the last filter goes with its last reference

// ---- sound handle ---------------------------------------------------------------------------
struct CSoundImp;
class CSoundHandle : public CHandleObject {
public:
    ~CSoundHandle() override; // a sound still behind the handle is let go
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    CSoundImp* m_sound = nullptr; // null once the sound has ended
};
constexpr uint32_t SND_HANDLE_KEY = HandleKey('a', 's', 'n', 'd');
// The handle object of an HSound; null for a null handle (a handle of another kind is
// reported, "handle").
CSoundHandle* SndHandleGet(HSound sound);

// ---- sounds -------------------------------------------------------------------------------------
// The cache entry a sound plays from (SndCacheLocal.h).
class CSndCacheImp;

// Priority class from the flags: looping 6, types 4, 3, 2 give 5, 4, 3, the priority
// flag 2, type 1 gives 1, else 0.
unsigned SndSoundPriorityClass(uint32_t flags);
// The attenuation rule: type, sound and category volumes, clamped to -10000..0; silent
// while the window lacks the focus and background sound is off.
int32_t SndSoundComputeAttenuation(const SndInfo* info, SndCategory* category);
// A new sound over a source, linked to the handle and in the priority queue.
CSoundImp* SndSoundCreate(CSndCacheImp* source, HSound handle, const SndInfo* info);
// Starts a created sound once its source is ready; false: the caller ends it.
bool SndSoundStart(CSoundImp* sound);
// A streaming source's start: the first call makes the sound's own stream task; false
// until the task is ready. Once ready the sound holds the task's ring buffer (or none,
// and Start then fails).
bool SndSoundStartStream(CSoundImp* sound);
// A source that holds script code: the sound runs the script instead of a buffer and
// joins the script schedule, due at once; false when no context could be made. A sound that already has a
// buffer or a script is the sound system's own fault ("!m_buffer", "!m_context").
bool SndSoundStartScript(CSoundImp* sound, HSndScriptCode code);
void SndSoundEnd(CSoundImp* sound);
const SndInfo* SndSoundGetInfo(const CSoundImp* sound);
DeviceSound SndSoundGetDeviceSound(const CSoundImp* sound);
bool SndSoundIsCulled(const CSoundImp* sound);
bool SndSoundRunsScript(const CSoundImp* sound);
CSndCacheImp* SndSoundGetSource(const CSoundImp* sound);
int SndSoundSourceLinkOffset(); // the link of a sound in its entry's list
unsigned SndSoundsLive();       // sounds in the pool
// Test hook: told when a sound starts, is culled, revived, refused, stolen or ends.
typedef void (*SndSoundEventProc)(const char* what, const CSoundImp* sound);
void SndSetSoundEventHookForTests(SndSoundEventProc proc);
void SndSoundsResetForTests(); // ends every sound and frees the pool

// ---- shared state the steps read --------------------------------------------------------------
int32_t SndGetVolumeAttenuation(unsigned type); // s_volume[type]
float SndGetAudibleDistanceSq(const SndInfo* info);
bool SndListenerInRange(const float position[3], const SndInfo* info);
float SndGetMoveThresholdSq(); // a sound moves only this far (squared) or more
void SndMarkListenerDue();     // the listener commits at the next update

// ---- steps of sounds, cache, scripts, decode thread and music ---------------------------------
// Sounds.
void SndSoundsEndAll();
void SndSoundsResetForReinit();
void SndSoundsCheckEnd();
void SndSoundsStep();
void SndSoundsRerank();
void SndSoundsRefreshType(unsigned type); // device volume of every sound of the type
void SndSoundsRefreshAll();
void SndSoundsFadeAll(uint32_t fadeMs);
unsigned SndSoundsCountPlaying(bool streams);
bool SndSoundsCheckEmpty(); // nothing left in the check list
void SndSoundStop(CSoundImp* sound, uint32_t fadeMs);
void SndSoundDetach(CSoundImp* sound);
void SndSoundSetVolume(CSoundImp* sound, int32_t attenuation);
void SndSoundSetPosition(CSoundImp* sound, const float position[3]);
void SndSoundSetScriptValue(CSoundImp* sound, uint32_t key, int32_t value);
float SndSoundGetLevel(CSoundImp* sound);
void SndSoundHandleClosed(CSoundImp* sound); // the handle let go of the sound
// Categories.
void SndCategoryRecount(float loadFactor);
void SndCategoryFree();
// Cache.
void SndCachePlay(const char16_t* fileName, HSound handle, const SndInfo* info);
void SndCacheSetBudget();
void SndCacheUpdate(); // the load step of every pending entry
void SndCacheEvict();
void SndCacheFlush();
void SndCacheDestroy();
uint64_t SndCacheBytes();
unsigned SndCacheDecodesRunning();
unsigned SndCacheEntriesLive();
// Scripts (SndScript.cpp). A compiled sound script is a chunk container of type 8:
// chunk 1 the UTF-16 strings, chunk 2 the byte code.
// The code of a script file, or null when the bytes are not a type-8 container. name
// is the file's path (child names are taken from its folder) or an archive file id.
HSndScriptCode SndScriptCodeLoad(const char16_t* name, const void* data, uint32_t bytes);
void SndScriptCodeClose(HSndScriptCode code);
// A context that runs the code for a sound with that position, radius and flags; null
// when SND_SCRIPT_COPIES_MAX contexts of the code live already.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3], float radius, uint32_t flags);
void SndScriptContextClose(HSndScriptContext context); // closes its children and music
// Runs until the script waits or ends: the ms until the next run, 0 once it has ended
// and nothing it started plays on.
uint32_t SndScriptRun(HSndScriptContext context);
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void SndScriptReset(HSndScriptContext context);
void SndScriptSetPosition(HSndScriptContext context, const float position[3]);
void SndScriptSetVolume(HSndScriptContext context, float volume);
void SndScriptSetValue(HSndScriptContext context, uint32_t key, int32_t value);
bool SndScriptPollEnvironment(HSndScriptContext context); // returns and clears the flag
int32_t SndScriptGetEnvironment(HSndScriptContext context);
float SndScriptGetLevel(HSndScriptContext context);
// The schedule of sounds that run scripts (SndSound.cpp): each frame runs the scripts
// that were due when it began, at most this many runs; a script started by another
// script's run first runs in the next frame.
constexpr unsigned SND_SCRIPT_RUNS_PER_FRAME = 128;
// Live contexts of one script at most, as many as the sounds that may exist at once:
// SndScriptContextCreate refuses another (null), and the sound that asked ends.
constexpr unsigned SND_SCRIPT_COPIES_MAX = 256;
void SndScriptsRunDue();
unsigned SndScriptsCount();
// A play request with a ready SndInfo (what SndPlay and SndPlay3d end in); the handle
// is the caller's to close.
HSound SndPlayInfo(const char16_t* fileName, SndInfo* info);
// The sound system's own random sequence (seeded by SndInit).
RandomSeed* SndGetRandomSeed();
// Decode thread and reverb.
bool SndDecodeStart();
void SndDecodeStop();
void SndDecodeReap();
void SndReverbUpdate(); // the environment blend at each listener commit
void SndReverbOff();
void SndReverbFree();
// Music (SndMusic.cpp): one stream at a time; a new request fades the playing one out.
HANDLE_TYPE(HMusic); // type name "HMusic", key 'amus'
// A music request (asserts a handle is allowed); without sound the handle has no music.
HMusic SndMusicOpen(const char16_t* name, const SndInfo* info);
void SndMusicClose(HMusic music); // the music is stopped
bool SndMusicIsActive(HMusic music);
void SndMusicSetVolume(HMusic music, float volume);
void SndMusicStop(HMusic music, uint32_t fadeMs);           // that music alone fades out over fadeMs; the rest plays on
void SndMusicSetParams(int32_t p1, int32_t p2, int32_t p3); // the script's values for the library
// Fades the head out over fadeMs (at most 3,500) and drops every request behind it.
void SndMusicStopAll(uint32_t fadeMs);
void SndMusicUpdate();                    // once a frame: the head moves on; an ended head gives way to the newest
void SndMusicRefreshType(uint32_t type);  // the head's volume again after a change of its type's volume
void SndMusicStopAllNow(uint32_t fadeMs); // as SndMusicStopAll, keeping the head's fade time
void SndMusicDestroyAll();
void SndMusicSetInteractiveValue(uint32_t key, int32_t value);
unsigned SndMusicCount(); // requests queued, the head included
bool SndMusicIsReading(); // the head waits for its file to be read

// ---- observer hooks (SndSeams.cpp) --------------------------------------------------------------
void SndObservePlayRequest(uint32_t callerFlags); // the flags of the next cache request
void SndObservePlay(const char16_t* fileName, HSound handle, const SndInfo* info); // a cache request
void SndObserveSetPosition(HSound sound, const float position[3], bool result);
void SndObserveSetScriptValue(HSound sound, uint32_t key, int32_t value);
void SndObserveStop(HSound sound, uint32_t fadeMs);
void SndObserveStopAll(uint32_t fadeMs);
void SndObserveSetSoundVolume(HSound sound, float volume);
void SndObserveSetListener(const float position[3], const float facing[3]);
void SndObserveUpdate();
bool SndObservePlayRefused(); // true: the play request under way answers null

// ---- seam counts and sources (tests) -------------------------------------------------------------
// Playing non-stream sounds and streams added to the real counts (tests set them to
// drive the load factor and the statistics).
void SndSeamSetPlayingCounts(unsigned sounds, unsigned streams);
// The files the two settings loads were given (0: none, or not an archive file).
uint32_t SndSeamGetCategoryFile();
uint32_t SndSeamGetReverbFile();
unsigned SndSeamGetLoadCount();
void SndReverbResetForTests(); // forgets the environments, the sounds and the file
// Test sources: while they are on, a file name the cache meets for the first time is
// served as raw 16-bit PCM of silence from memory instead of a file, 22,050 Hz mono for
// one second unless a test gave the name its own format and length. The observer turns
// them on, so sounds the model plays live as real sounds without sound files.
void SndSeamUseSources(bool on);
void SndSeamDefineSource(const char16_t* fileName, const SndWaveFormat* format, uint32_t bytes);
// The PCM of a test source for that name (false: sources are off, use the file).
bool SndSeamSourceFor(const char16_t* fileName, SndWaveFormat* format, uint32_t* bytes);
// Ends the sounds and forgets every seam record, source and count.
void SndSeamsResetForTests();

// The name of a file as logs show it: the path, or an archive file id as "%#08x".
void SndFileNameForLog(const char16_t* path, char16_t* out, unsigned chars);
// A settings profile from a file, or null after "Sound: Failed to load <kind> init
// file <path or %#08x id>" (an archive file with no archive open counts as missing).
HProfile SndProfileOpen(const char16_t* path, const char* kind);
