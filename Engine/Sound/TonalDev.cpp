// TonalDev: the sound device that plays through our own sound engine.
//
// One engine system object with software mixing and 128 channels. Every device sound
// is an engine sound made from raw 16-bit PCM in memory (the engine keeps its own
// copy) and plays on an engine channel; duplicates share one engine sound, so a
// cached sound replays without copying its data. The device has no reverb and no
// per-sound occlusion.
//
// Threads: the game thread and the decode thread call the device at once, and the
// engine's entry points take no lock of their own, so every engine call after Init
// is made under the device's one re-entrant lock. The lock is held only around engine
// calls (and the zero-filling of the silence buffer), never across another device
// operation. Reference counts of device sounds and their shared samples change
// atomically. Init and Shutdown run while the decode thread is stopped.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TonalDevLocal.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns the sound module's calls on opaque handles into engine calls made through the s_api table,
// which tests can replace. Init opens the system object, chooses speakers and buffering, and fills
// the file-level variables that the getters report. CreateSound wraps an engine sound in a
// CTonalSample held by a CTonalSound; Play then gives the CTonalSound a channel, and the volume,
// pan, frequency and position calls act on that channel, so they need Play first. The EAX cap and
// forced stereo are read during Init, so they must be set before it.
constexpr unsigned TONALDEV_NAME_CHARS = 48;
// Used twice in Init, as the software channel count and as the channel limit of systemInit; the
// two are kept equal.
constexpr int TONALDEV_CHANNELS = 128;
// Samples in one mixer block. The delay is this times the block count: 4 blocks are 4096 samples,
// about 93 ms at 44,100 Hz, and 10 blocks about 232 ms.
constexpr unsigned TONALDEV_BLOCK_SAMPLES = 1024;
constexpr int TONAL_OK = 0;

// Engine values the device uses that the engine's headers do not name.
enum : unsigned int {
    TONALDEV_MODE_MEMORY = 0x800, // the data is in memory and the engine copies it
    TONALDEV_CAPS_EMULATED = 0x2,
    TONALDEV_CAPS_EAX2 = 0x100,
    TONALDEV_CAPS_EAX3 = 0x200,
    TONALDEV_CAPS_EAX4 = 0x400,
};
enum : int {
    TONALDEV_SPEAKERS_STEREO = 2,
    TONALDEV_SPEAKERS_SURROUND = 4,
    TONALDEV_SPEAKERS_5_1 = 5,
    TONALDEV_SPEAKERS_7_1 = 6,
};

// Indexed by the EAX kind itself, so an entry's place in the list matters.
const char* const s_eaxNames[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The entries are matched to TonalDevApi's members by position. Volume, frequency and pan have the
// same signature, so swapping two of them would still compile and send values to the wrong engine
// call.
const TonalDevApi s_engineApi = {
    TONAL_System_Create,
    TONAL_System_Release,
    TONAL_System_SetOutput,
    TONAL_System_GetNumDrivers,
    TONAL_System_GetDriverInfo,
    TONAL_System_GetDriverCaps,
    TONAL_System_SetSoftwareChannels,
    TONAL_System_SetDSPBufferSize,
    TONAL_System_SetSpeakerMode,
    TONAL_System_Init,
    TONAL_System_Update,
    TONAL_System_Set3DSettings,
    TONAL_System_Set3DListenerAttributes,
    TONAL_System_GetHardwareChannels,
    TONAL_System_CreateSound,
    TONAL_System_PlaySound,
    TONAL_Sound_Release,
    TONAL_Sound_Lock,
    TONAL_Sound_Unlock,
    TONAL_Channel_Stop,
    TONAL_Channel_SetPaused,
    TONAL_Channel_SetVolume,
    TONAL_Channel_SetFrequency,
    TONAL_Channel_SetPan,
    TONAL_Channel_GetPosition,
    TONAL_Channel_Set3DAttributes,
    TONAL_Channel_Set3DMinMaxDistance,
    TONAL_Channel_IsPlaying,
    TONAL_Channel_SetLoopCount,
};

// ---- device state ---------------------------------------------------------------------------

const TonalDevApi* s_api = &s_engineApi;
// 0 means that no output is forced; Init reads it right after making the system object.
int s_testOutput;
TonalDevReportProc s_reportProc;

// Null exactly while the device is closed; Shutdown tests it, so a second Shutdown does nothing.
TONAL_SYSTEM* s_system;
char s_deviceName[TONALDEV_NAME_CHARS] = "Unknown Device";
char s_vendorName[TONALDEV_NAME_CHARS] = "Unknown Vendor";
int s_driverCount;
// What the matched driver can do. s_eaxLevel is this limited by s_eaxLevelCap: kind 4 under a cap
// of 3 is reported as level 3, while the device information still says EAX 4.
uint32_t s_eaxKind;
uint32_t s_eaxLevel;
uint32_t s_eaxLevelCap = 3;
int s_hw2d;
int s_hw3d;
uint32_t s_speakerMode;
bool s_forceStereo;
float s_rolloff = 1.0f;
// The scales multiply a sound's radius to give its 3D distances: the default radius 600 gives 600
// * 0.15 = 90 and 600 * 15 = 9000.
float s_minScale = 0.15f;
float s_maxScale = 15.0f;
float s_defaultRadius = 600.0f;
// Keeps the device information to one report per run, however often Init is called.
bool s_reported;
// Source data for sounds created without any. It is shared by all threads, so it is touched only
// under the lock.
unsigned char s_silence[TONALDEV_SILENCE_BYTES];

// How deep the calling thread is inside the lock (for the tests' owner check).
thread_local int t_lockDepth;

// Made on first use, which the language makes safe from both threads; it lives for
// the whole run.
CritSect* TonalLock() {
    static CritSect s_section;
    static CritSect* s_made = CritSectInit(&s_section);
    return s_made;
}

// Holds the device's lock for a block, so early returns leave it too. The depth goes up after
// entering and down before leaving; a depth above 0 therefore means that this thread really holds
// the lock, nested scopes included.
class CTonalLockScope {
public:
    CTonalLockScope() {
        CritSectEnter(TonalLock());
        ++t_lockDepth;
    }
    ~CTonalLockScope() {
        --t_lockDepth;
        CritSectLeave(TonalLock());
    }
    CTonalLockScope(const CTonalLockScope&) = delete;
    CTonalLockScope& operator=(const CTonalLockScope&) = delete;
};

// ---- device sounds --------------------------------------------------------------------------

// One engine sound, shared by a sound and its duplicates.
class CTonalSample : public CHandleObject {
public:
    // The count starts at 1 for the creator, whose reference passes to the first CTonalSound
    // without another increment.
    explicit CTonalSample(TONAL_SOUND* sound) : m_sound(sound) { m_refCount.store(1); }

    TONAL_SOUND* m_sound;
};

// One playable instance: a reference to a shared sample plus a channel of its own. The destructor
// stops the channel but does not drop the sample reference; ReleaseSound does that before the last
// release.
class CTonalSound : public CHandleObject {
public:
    explicit CTonalSound(CTonalSample* sample) : m_sample(sample) { m_refCount.store(1); }
    ~CTonalSound() override {
        // A sound that was never played has channel 0 and needs no engine call here.
        if (m_channel) {
            CTonalLockScope lock;
            s_api->channelStop(m_channel);
        }
    }

    // Null when the sample is gone and also when the sample's engine sound has been released.
    TONAL_SOUND* GetSound() const { return m_sample ? m_sample->m_sound : nullptr; }
    TONAL_CHANNEL GetChannel() const { return m_channel; }

    CTonalSample* m_sample;
    TONAL_CHANNEL m_channel = 0;
};

// A plain cast with no check of the handle; a zero handle becomes a null pointer, which callers
// test themselves.
CTonalSound* SoundOf(DeviceSound sound) {
    return (CTonalSound*)sound;
}

bool HasSound(const CTonalSound* tonalsound) {
    ASSERTMSG(tonalsound && tonalsound->GetSound(), "tonalsound && tonalsound->GetSound()");
    // The test is repeated after the assertion so that callers can back out if the run goes on.
    return tonalsound && tonalsound->GetSound();
}

// The sound's channel; a missing one is reported and the engine call that follows
// refuses the null channel.
TONAL_CHANNEL ChannelOf(const CTonalSound* tonalsound) {
    ASSERTMSG(tonalsound && tonalsound->GetChannel(), "tonalsound && tonalsound->GetChannel()");
    return tonalsound ? tonalsound->GetChannel() : 0;
}

// Logs and returns false so that Init can leave in one statement. It does not close the system:
// after a failure past systemCreate the object stays in s_system until Shutdown, which the next
// Init also calls.
bool InitFailed() {
    LogMsgAnsi(LOG_ERROR, "Unable to initialize Tonal.");
    return false;
}

// The highest bit wins, so the tests must run from EAX 4 down: caps of 0x300 hold the EAX 2 and
// EAX 3 bits and give 3. With none of the bits the kind is 0.
uint32_t EaxKindOf(unsigned int caps) {
    if (caps & TONALDEV_CAPS_EAX4)
        return 4;
    if (caps & TONALDEV_CAPS_EAX3)
        return 3;
    if (caps & TONALDEV_CAPS_EAX2)
        return 2;
    return 0;
}

uint32_t SpeakerModeCodeOf(int engineMode) {
    switch (engineMode) {
        case TONALDEV_SPEAKERS_SURROUND:
            return SND_SPEAKERS_SURROUND;
        case TONALDEV_SPEAKERS_5_1:
            return SND_SPEAKERS_5_1;
        case TONALDEV_SPEAKERS_7_1:
            return SND_SPEAKERS_7_1;
        // Stereo also stands for every engine mode without a case above.
        default:
            return SND_SPEAKERS_STEREO;
    }
}

// Mixer blocks: more of them where the mix is late more often.
int BufferCountOf(unsigned int driver0Caps) {
    // An emulated driver gets 10 blocks whatever the settings say. Otherwise the fast-buffer
    // switch gives 4, and without it the preset decides: 0 or 1 gives 8, 2 gives 6, 3 and up gives
    // 4.
    if (driver0Caps & TONALDEV_CAPS_EMULATED)
        return 10;
    if (SndGetGlobal(SND_GLOBAL_FASTBUF))
        return 4;
    int level = SndGetPreset();
    return level < 2 ? 8 : level == 2 ? 6 : 4;
}

// The name of the driver whose capabilities equal those of "Primary Sound Driver"
// becomes the device's, and its capabilities tell the EAX kind.
void MatchDriver() {
    // These hold the primary driver's values once the loop has passed it. A driver listed earlier
    // is compared with the start values instead, so the match relies on the primary entry coming
    // first.
    unsigned int refCaps = 0;
    int refMin = 0, refMax = 0, refMode = TONALDEV_SPEAKERS_STEREO;
    for (int i = 0; i < s_driverCount; ++i) {
        // Zero-filled so that a failed info call leaves an empty name instead of stack contents.
        char name[128] = {};
        s_api->systemGetDriverInfo(s_system, i, name, (int)sizeof(name), nullptr);
        // strcmp below needs a terminator even if the engine filled the whole array.
        name[sizeof(name) - 1] = 0;
        unsigned int caps = 0;
        int minRate = 0, maxRate = 0, mode = 0;
        if (std::strcmp(name, "Primary Sound Driver") == 0) {
            s_api->systemGetDriverCaps(s_system, i, &refCaps, &refMin, &refMax, &refMode);
            // The primary entry serves only as the reference and never gives the device its name.
            continue;
        }
        s_api->systemGetDriverCaps(s_system, i, &caps, &minRate, &maxRate, &mode);
        // All four values must agree, and the first driver that matches ends the search. Without a
        // match the name stays "Unknown Device".
        if (caps == refCaps && minRate == refMin && maxRate == refMax && mode == refMode) {
            // The name is kept to what the device's field holds.
            std::memcpy(s_deviceName, name, sizeof(s_deviceName) - 1);
            // At most 47 bytes are kept, so a 60-character name loses its last 13.
            s_deviceName[sizeof(s_deviceName) - 1] = 0;
            s_eaxKind = EaxKindOf(caps);
            s_eaxLevel = std::min(s_eaxKind, s_eaxLevelCap);
            break;
        }
    }
}

// Needs the voice counts from systemGetHardwareChannels and the kind from MatchDriver, so Init
// calls it after both. A longer text would be cut at the buffer's end, still terminated.
void ReportDeviceInfo() {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n", s_hw3d,
                  s_hw2d, s_eaxNames[s_eaxKind < 6 ? s_eaxKind : 0], s_driverCount);
    if (s_reportProc)
        s_reportProc("DirectSound Device Info", text);
    else
        ErrAddReportSection("DirectSound Device Info", text);
}

// Has no fields of its own: its state is in the file-level variables above, which is why the test
// functions below can reset it without reaching into the object.
class CTonalDevice : public SoundDevice {
public:
    void AddRefSound(DeviceSound sound) override {
        CTonalSound* tonalsound = SoundOf(sound);
        ASSERTMSG(tonalsound, "tonalsound");
        // Adds a reference to the same device sound, which keeps its one channel. A sound that
        // must play beside it needs DuplicateSound.
        if (tonalsound)
            HandleObjectAddRef(tonalsound);
    }

    // Describes the raw data to the engine, has the engine sound made under the lock, then wraps
    // it outside the lock. Returns 0 for a missing format, for too large a request without data
    // and for an engine failure.
    DeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override {
        ASSERTMSG(format, "format");
        if (!format)
            return 0;
        Tonal::CreateSoundExInfo info;
        // Fields not set below must reach the engine as zero.
        std::memset(&info, 0, sizeof(info));
        info.size = (int)sizeof(info);
        info.length = bytes;
        info.channels = format->channels;
        info.defaultFrequency = (int)format->samplesPerSec;
        // The sample format is fixed; only the channel count and the rate are taken from the
        // caller's format, so the data must be 16-bit PCM.
        info.format = Tonal::TONAL_SOUND_FORMAT_PCM16;
        TONAL_SOUND* sound = nullptr;
        {
            CTonalLockScope lock;
            if (!data) {
                // A ring larger than the silence buffer can only come from an outside
                // format; refuse it rather than read past the buffer.
                if (bytes > sizeof(s_silence)) {
                    LogMsgAnsi(LOG_ERROR, "TonalDev::CreateSound() %u bytes without data exceed the %u-byte silence",
                               bytes, (unsigned)sizeof(s_silence));
                    return 0;
                }
                // Cleared on each use, under the same lock as the create call, so the other thread
                // cannot touch the buffer before the engine has copied it.
                std::memset(s_silence, 0, sizeof(s_silence));
                data = s_silence;
            }
            // A success code with a null sound also counts as failure, so no CTonalSample is made
            // around a null engine sound here.
            if (s_api->systemCreateSound(s_system, (const char*)data, TonalDevModeOf(flags), &info, &sound) !=
                    TONAL_OK ||
                !sound)
                return 0;
        }
        return (DeviceSound) new CTonalSound(new CTonalSample(sound));
    }

    // Closes only the system object. Names, voice counts and speaker mode stay, so the getters go
    // on answering with the last Init's values.
    void Shutdown() override {
        if (!s_system)
            return;
        CTonalLockScope lock;
        s_api->systemRelease(s_system);
        s_system = nullptr;
    }

    // Makes no engine call. The new sound shares the sample but starts with channel 0, so it can
    // play at the same time as its source once it has had its own Play.
    DeviceSound DuplicateSound(DeviceSound sound) override {
        CTonalSound* tonalsound = SoundOf(sound);
        ASSERTMSG(tonalsound, "tonalsound");
        if (!tonalsound)
            return 0;
        CTonalSample* sample = tonalsound->m_sample;
        // The reference is taken for the new CTonalSound, whose constructor does not add one.
        if (sample)
            HandleObjectAddRef(sample);
        return (DeviceSound) new CTonalSound(sample);
    }

    bool HasFailed() override { return false; }
    uint32_t GetHardwareSoundCount() override { return 0; }
    const char* GetDeviceName() override { return s_deviceName; }
    uint32_t GetEaxLevel() override { return s_eaxLevel; }
    uint32_t GetNum2dHardwareVoices() override { return (uint32_t)s_hw2d; }
    uint32_t GetNum3dHardwareVoices() override { return (uint32_t)s_hw3d; }

    // A sound not yet played is an ordinary false here, without an assertion. The position is in
    // PCM bytes, not samples: one second of 44,100 Hz 16-bit stereo is 176,400. playCursor may be
    // null and is written only on success.
    bool GetPlayPosition(DeviceSound sound, uint32_t* playCursor) override {
        CTonalSound* tonalsound = SoundOf(sound);
        if (!tonalsound || !tonalsound->GetChannel())
            return false;
        unsigned int position = 0;
        CTonalLockScope lock;
        if (s_api->channelGetPosition(tonalsound->GetChannel(), &position, Tonal::TONAL_TIMEUNIT_PCMBYTES) != TONAL_OK)
            return false;
        if (playCursor)
            *playCursor = position;
        return true;
    }

    uint32_t GetSpeakerMode() override { return s_speakerMode; }
    const char* GetVendorName() override { return s_vendorName; }

    // Which of the engine's outputs plays: the log says where a run's sound went (the
    // platform's line names the device a person hears). No engine call: the order of
    // the start's calls stays as it is.
    static void LogOutput() {
        // WinMM is tested before ASIO, in the same order as Init tests them.
        const char* output = s_testOutput                     ? "chosen"
                             : SndGetGlobal(SND_GLOBAL_WINMM) ? "WinMM"
                             : SndGetGlobal(SND_GLOBAL_ASIO)  ? "ASIO"
                                                              : "default (WASAPI)";
        LogMsgAnsi(LOG_DEBUG, "Sound: the sound engine plays through its %s output", output);
    }

    // Output, channel count, speaker mode and block settings all go in before systemInit, so the
    // engine starts with them; the hardware counts are asked for afterwards. Failures of the
    // optional settings are ignored, while the checked calls end the start.
    bool Init() override {
        // Tested before Shutdown, so a call without a window leaves an open device as it was.
        if (!SndGetWindow())
            return InitFailed();
        // A system left open by a caller that did not shut down first is not leaked.
        Shutdown();
        if (s_api->systemCreate(&s_system) != TONAL_OK || !s_system) {
            s_system = nullptr;
            return InitFailed();
        }
        if (s_testOutput)
            s_api->systemSetOutput(s_system, s_testOutput);
        // Reset because MatchDriver writes the name only on a match; an earlier Init's name would
        // otherwise survive.
        std::snprintf(s_deviceName, sizeof(s_deviceName), "Unknown Device");
        std::snprintf(s_vendorName, sizeof(s_vendorName), "Unknown Vendor");
        // If the count call fails without writing, 0 makes MatchDriver's loop do nothing.
        s_driverCount = 0;
        s_api->systemGetNumDrivers(s_system, &s_driverCount);
        MatchDriver();

        if (s_api->systemSetSoftwareChannels(s_system, TONALDEV_CHANNELS) != TONAL_OK)
            return InitFailed();
        unsigned int caps = 0;
        int engineSpeakers = 0;
        // Driver 0 decides speakers and buffering, whichever driver gave the name. The rates are
        // not needed, hence the nulls.
        if (s_api->systemGetDriverCaps(s_system, 0, &caps, nullptr, nullptr, &engineSpeakers) != TONAL_OK)
            return InitFailed();
        // Records the driver's own mode even when stereo is forced: a 5.1 driver is still reported
        // as 5.1 while the engine is set to stereo.
        s_speakerMode = SpeakerModeCodeOf(engineSpeakers);
        s_api->systemSetSpeakerMode(s_system, s_forceStereo ? TONALDEV_SPEAKERS_STEREO : engineSpeakers);
        s_api->systemSetDSPBufferSize(s_system, TONALDEV_BLOCK_SAMPLES, BufferCountOf(caps));
        if (SndGetGlobal(SND_GLOBAL_WINMM)) {
            s_api->systemSetOutput(s_system, Tonal::TONAL_OUTPUTTYPE_WINMM);
            // Replaces the block count set just above, so this must stay after that call. ASIO
            // keeps the earlier count.
            s_api->systemSetDSPBufferSize(s_system, TONALDEV_BLOCK_SAMPLES, 10);
        } else if (SndGetGlobal(SND_GLOBAL_ASIO)) {
            s_api->systemSetOutput(s_system, Tonal::TONAL_OUTPUTTYPE_ASIO);
        }
        if (s_api->systemInit(s_system, TONALDEV_CHANNELS, 0, nullptr) != TONAL_OK)
            return InitFailed();
        int total = 0;
        if (s_api->systemGetHardwareChannels(s_system, &s_hw2d, &s_hw3d, &total) != TONAL_OK)
            return InitFailed();
        if (!s_reported) {
            s_reported = true;
            ReportDeviceInfo();
        }
        LogOutput();
        return true;
    }

    // The device's lock is released on return and is not held until Unlock; the caller must hand
    // the same pointers and sizes to Unlock.
    bool Lock(DeviceSound sound, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override {
        CTonalSound* tonalsound = SoundOf(sound);
        if (!HasSound(tonalsound))
            return false;
        CTonalLockScope lock;
        // The engine takes both pointers first and then both sizes, unlike this method's own
        // order.
        return s_api->soundLock(tonalsound->GetSound(), offset, bytes, first, second, firstBytes, secondBytes) ==
               TONAL_OK;
    }

    // Starts the channel paused, applies the settings and unpauses last, so nothing is heard with
    // the wrong volume or place. It returns 0 on success as well as on failure, so the result
    // tells the caller nothing.
    uint32_t Play(const SndInfo* info, const SndWaveFormat* format, DeviceSound sound) override {
        CTonalSound* tonalsound = SoundOf(sound);
        if (!HasSound(tonalsound) || !info || !format)
            return 0;
        TONAL_CHANNEL channel = 0;
        {
            CTonalLockScope lock;
            if (s_api->systemPlaySound(s_system, -1, tonalsound->GetSound(), true, &channel) != TONAL_OK)
                return 0;
        }
        {
            CTonalLockScope lock;
            // Must be stored before SetVolume, which finds the channel through the sound and not
            // through the local variable.
            tonalsound->m_channel = channel;
        }
        SetVolume(sound, info->attenuation);
        CTonalLockScope lock;
        // Streams loop as well, since their data is a ring; PlayToEnd later sets the count to 0.
        if (info->flags & (SND_FLAG_LOOPING | SND_FLAG_STREAMING))
            s_api->channelSetLoopCount(channel, -1);
        if (info->flags & SND_FLAG_PAN)
            s_api->channelSetPan(channel, info->pan);
        // Pitch is a factor on the format's rate: 1.5 at 22,050 Hz sets 33,075.
        if (info->flags & SND_FLAG_PITCH)
            s_api->channelSetFrequency(channel, info->pitch * (float)format->samplesPerSec);
        if (info->flags & SND_FLAG_3D) {
            // A radius of 100 with the start scales gives distances of 15 and 1500. The scales are
            // read now, so a later Set3dSettings does not change a channel already playing.
            const float r = (info->flags & SND_FLAG_RADIUS) ? info->radius : s_defaultRadius;
            s_api->channelSet3DMinMaxDistance(channel, r * s_minScale, r * s_maxScale);
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            s_api->channelSet3DAttributes(channel, info->position, zero);
        }
        s_api->channelSetPaused(channel, false);
        return 0;
    }

    bool IsPlaying(DeviceSound sound) override {
        CTonalSound* tonalsound = SoundOf(sound);
        ASSERTMSG(tonalsound && tonalsound->GetChannel(), "tonalsound && tonalsound->GetChannel()");
        if (!tonalsound || !tonalsound->GetChannel())
            return false;
        bool playing = false;
        CTonalLockScope lock;
        // An engine error counts as not playing, so the flag is trusted only with a success code.
        return s_api->channelIsPlaying(tonalsound->GetChannel(), &playing) == TONAL_OK && playing;
    }

    // The engine sound goes with the last device sound that shares it, and before that
    // sound's channel stops.
    void ReleaseSound(DeviceSound sound) override {
        CTonalSound* tonalsound = SoundOf(sound);
        ASSERTMSG(tonalsound, "tonalsound");
        if (!tonalsound)
            return;
        // A count of 1 means this call drops the last reference; with more, only the count goes
        // down at the end. For a sound and one duplicate the sample's count is 2: the first
        // release lowers it to 1, and the second frees the engine sound.
        if (tonalsound->m_refCount.load() == 1 && tonalsound->m_sample) {
            CTonalSample* sample = tonalsound->m_sample;
            if (sample->m_refCount.load() == 1 && sample->m_sound) {
                CTonalLockScope lock;
                s_api->soundRelease(sample->m_sound);
                sample->m_sound = nullptr;
            }
            // Cleared before the release, since the sample may be destroyed by it.
            tonalsound->m_sample = nullptr;
            HandleObjectRelease(sample);
        }
        // On the last reference this runs the destructor, which takes the lock itself to stop the
        // channel.
        HandleObjectRelease(tonalsound);
    }

    // Only stored; the reported level changes when MatchDriver next finds its driver, during Init.
    void SetEaxLevelCap(uint32_t level) override { s_eaxLevelCap = level; }
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(bool on) override { s_forceStereo = on; }

    // The scales and the radius are kept for later Play calls, and only the rolloff goes to the
    // engine at once, beside a fixed Doppler scale of 1.0 and distance factor of 0.0254. The
    // system must be open.
    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius) override {
        ASSERTMSG(s_system, "s_system");
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultRadius = defaultRadius;
        CTonalLockScope lock;
        s_api->systemSet3DSettings(s_system, 1.0f, 0.0254f, rolloff);
    }

    void ClearFailed() override {}

    void PlayToEnd(DeviceSound sound) override {
        TONAL_CHANNEL channel = ChannelOf(SoundOf(sound));
        CTonalLockScope lock;
        // Takes back the loop count of -1 that Play gave a looping or streaming sound.
        s_api->channelSetLoopCount(channel, 0);
    }

    void Update() override {
        ASSERTMSG(s_system, "s_system");
        CTonalLockScope lock;
        s_api->systemUpdate(s_system);
    }

    // Takes an absolute rate, not a factor, so it replaces any rate that Play derived from the
    // pitch.
    void SetFrequency(DeviceSound sound, uint32_t samplesPerSec) override {
        TONAL_CHANNEL channel = ChannelOf(SoundOf(sound));
        CTonalLockScope lock;
        s_api->channelSetFrequency(channel, (float)samplesPerSec);
    }

    void UpdateListener(const float position[3], const float facing[3]) override {
        ASSERTMSG(s_system, "s_system");
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        // Up is negative z in the coordinates handed to the engine. The velocity is zero here and
        // for the sounds.
        const float up[3] = {0.0f, 0.0f, -1.0f};
        CTonalLockScope lock;
        s_api->systemSet3DListenerAttributes(s_system, 0, position, zero, facing, up);
    }

    void SetEnvironment(const SndEnvironment*) override {}

    void SetPan(DeviceSound sound, float pan) override {
        TONAL_CHANNEL channel = ChannelOf(SoundOf(sound));
        CTonalLockScope lock;
        s_api->channelSetPan(channel, pan);
    }

    void SetPosition(DeviceSound sound, const float position[3]) override {
        ASSERTMSG(s_system, "s_system");
        TONAL_CHANNEL channel = ChannelOf(SoundOf(sound));
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        CTonalLockScope lock;
        s_api->channelSet3DAttributes(channel, position, zero);
    }

    void SetOcclusion(DeviceSound, const SndOcclusion*) override {}

    // Louder than full is full; anything below -10000 stays just audible (10^-5), the
    // engine's volume never reaching 0 from here.
    void SetVolume(DeviceSound sound, int32_t attenuation) override {
        TONAL_CHANNEL channel = ChannelOf(SoundOf(sound));
        // The casts give min and max matching types. The clamp comes before the power, so +500
        // becomes 0 and a volume of 1.
        int32_t a = std::max(std::min(attenuation, (int32_t)0), (int32_t)SND_ATTENUATION_SILENT);
        // Attenuation is in hundredths of a decibel: -2000 gives 0.1 and -600 about 0.5. Dividing
        // by 2000.0 rather than 2000 matters, since integer division would turn -600 into 0.
        const float volume = (float)std::pow(10.0, a / 2000.0);
        CTonalLockScope lock;
        s_api->channelSetVolume(channel, volume);
    }

    void Unlock(DeviceSound sound, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        CTonalSound* tonalsound = SoundOf(sound);
        if (!HasSound(tonalsound))
            return;
        CTonalLockScope lock;
        // Pointers and sizes are regrouped for the engine as in Lock.
        s_api->soundUnlock(tonalsound->GetSound(), first, second, firstBytes, secondBytes);
    }
};

CTonalDevice s_device;

} // namespace

// The caller gets the one static device and must not delete it.
SoundDevice* SndEngineDevice() {
    return &s_device;
}

// Exactly one of 2D and 3D and one of the loop modes is set. Looping is fixed here for the engine
// sound, so duplicates share it; a sound with a duration is also created looping.
unsigned int TonalDevModeOf(uint32_t flags) {
    unsigned int mode = TONALDEV_MODE_MEMORY;
    mode |= Tonal::TONAL_MODE_OPENRAW | Tonal::TONAL_MODE_SOFTWARE;
    mode |= (flags & SND_FLAG_3D) ? Tonal::TONAL_MODE_3D | Tonal::TONAL_MODE_3D_WORLDRELATIVE : Tonal::TONAL_MODE_2D;
    mode |= (flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING)) ? Tonal::TONAL_MODE_LOOP_NORMAL
                                                                                  : Tonal::TONAL_MODE_LOOP_OFF;
    return mode;
}

const TonalDevApi* TonalDevEngineApi() {
    return &s_engineApi;
}

// Change the table only while the device is closed, or the system would be released through a
// different table from the one that made it.
void TonalDevSetApiForTests(const TonalDevApi* api) {
    s_api = api ? api : &s_engineApi;
}

void TonalDevSetOutputForTests(int outputType) {
    s_testOutput = outputType;
}

void TonalDevSetReportHookForTests(TonalDevReportProc proc) {
    s_reportProc = proc;
}

// Reads a per-thread counter, so it needs no lock and is false when only another thread holds it.
bool TonalDevLockHeldByCaller() {
    return t_lockDepth > 0;
}

TONAL_SYSTEM* TonalDevGetSystem() {
    return s_system;
}

void TonalDevResetForTests() {
    // Comes first so that the system is released through the table still in place, before the
    // engine's own is restored.
    s_device.Shutdown();
    s_api = &s_engineApi;
    s_testOutput = 0;
    s_reportProc = nullptr;
    std::snprintf(s_deviceName, sizeof(s_deviceName), "Unknown Device");
    std::snprintf(s_vendorName, sizeof(s_vendorName), "Unknown Vendor");
    s_driverCount = 0;
    s_eaxKind = 0;
    s_eaxLevel = 0;
    s_eaxLevelCap = 3;
    s_hw2d = 0;
    s_hw3d = 0;
    s_speakerMode = 0;
    s_forceStereo = false;
    s_rolloff = 1.0f;
    s_minScale = 0.15f;
    s_maxScale = 15.0f;
    s_defaultRadius = 600.0f;
    // Lets the next Init report the device information again.
    s_reported = false;
}
