// TonalDevDriver: the sound subsystem's engine device as the engine sees it.
//
// The device itself lives with the sound subsystem; this driver makes the very
// engine calls it makes, in the same order and with the same arguments, so the
// engine's suites can run the device's road end to end: opening the system
// (its initialisation from the creation of the system object to the hardware
// channel query), raw 16-bit sounds made from memory, playing them paused and
// setting them up before they sound, the per-frame listener and update, the
// locked refills of a looping buffer, the queries of the play cursor, and the
// release of sounds and of the system. One departure: the WAV writer
// (output type 5) is chosen right after the system object is created, so that
// the driver and caps queries already see the output the mix goes to; the
// default-output switch leaves that choice out and the engine plays through
// its default output (on the virtual audio device).
//
// Where the device asserts, the driver records the expression and goes on as
// the device does; tests expect the record to stay empty.
#pragma once

#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The PCM format of a device sound.
struct TonalDevFormat {
    int channels = 1;
    unsigned int samplesPerSec = 44100;
    int bitsPerSample = 16;
};

// What the sound system tells the device about one playing of a sound.
struct TonalDevSndInfo {
    unsigned int flags = 0; // below
    int attenuation = 0;    // hundredths of a decibel; above 0 plays at full volume
    float pan = 0.0f;       // -1 left ... 1 right
    float pitch = 1.0f;     // times the format's rate
    float radius = 0.0f;    // the sound's own radius (with its flag)
    float position[3] = {0.0f, 0.0f, 0.0f};
};

// Creation flags of a device sound.
enum : unsigned int {
    TONALDEV_SOUND_LOOP = 0x10,
    TONALDEV_SOUND_3D = 0x400,
    TONALDEV_SOUND_STREAM_LOOP = 0x4000,
    TONALDEV_SOUND_LOOP_ALWAYS = 0x40000000,
};
// Flags of a playing.
enum : unsigned int {
    TONALDEV_PLAY_LOOP = 0x10,
    TONALDEV_PLAY_PAN = 0x100,
    TONALDEV_PLAY_PITCH = 0x200,
    TONALDEV_PLAY_3D = 0x400,
    TONALDEV_PLAY_RADIUS = 0x1000,
    TONALDEV_PLAY_LOOP_ALWAYS = 0x40000000,
};

class TonalDevDriver {
public:
    // The data shared by duplicates: one engine sound.
    struct Sample {
        std::atomic<int> refs{1};
        TONAL_SOUND* sound = nullptr;
    };
    // One device sound: its sample and the channel it last played on.
    struct Sound {
        std::atomic<int> refs{1};
        Sample* sample = nullptr;
        TONAL_CHANNEL channel = 0;
    };

    static constexpr int kOk = 0;                          // the engine's result for success
    static constexpr unsigned int kSilenceBytes = 1411200; // eight seconds of 44,100 Hz 16-bit stereo

    TonalDevDriver() = default;
    TonalDevDriver(const TonalDevDriver&) = delete;
    TonalDevDriver& operator=(const TonalDevDriver&) = delete;
    ~TonalDevDriver() { Shutdown(); }

    // Leaves out the choice of the WAV writer (call before Init), or chooses
    // another output type in its place.
    void UseDefaultOutput(bool useDefault) { m_output = useDefault ? 0 : 5; }
    void UseOutput(int type) { m_output = type; }
    // The device's "sndasio" setting: the ASIO output (10) is chosen after the
    // driver queries and the buffer size, just before the engine's init.
    void UseAsio(bool asio) { m_asio = asio; }
    // Mixes in float, the software format an output that writes back float
    // (ASIO) leaves: a test's departure, for a reference render to compare with.
    void UseFloatMix(bool floatMix) { m_floatMix = floatMix; }

    // The engine volume of an attenuation: 0 and above is full volume, and
    // anything below -10000 is held there (10^-5, never silence).
    static float VolumeOf(int attenuation) {
        int a = std::min(attenuation, 0);
        a = std::max(a, -10000);
        return (float)std::pow(10.0, a / 2000.0);
    }

    // Opens the engine; `bufferCount` is the mixer's block count the sound
    // system's settings ask for (an emulated driver takes 10 whatever they say).
    bool Init(int bufferCount) {
        std::strcpy(m_deviceName, "Unknown Device");
        if (TONAL_System_Create(&m_system) != kOk)
            return fail();
        if (m_output)
            TONAL_System_SetOutput(m_system, m_output); // 5: the WAV writer, non-real-time
        TONAL_System_GetNumDrivers(m_system, &m_driverCount);

        unsigned int refCaps = 0;
        int refMin = 0, refMax = 0, refMode = 2;
        for (int i = 0; i < m_driverCount; ++i) {
            char name[128] = {};
            TONAL_System_GetDriverInfo(m_system, i, name, (int)sizeof(name), nullptr);
            unsigned int caps = 0;
            int minRate = 0, maxRate = 0, mode = 0;
            TONAL_System_GetDriverCaps(m_system, i, &caps, &minRate, &maxRate, &mode);
            if (std::strcmp(name, "Primary Sound Driver") == 0) {
                refCaps = caps, refMin = minRate, refMax = maxRate, refMode = mode;
                continue;
            }
            if (caps == refCaps && minRate == refMin && maxRate == refMax && mode == refMode) {
                std::strncpy(m_deviceName, name, sizeof(m_deviceName) - 1);
                m_eaxKind = (caps & 0x400) ? 4 : (caps & 0x200) ? 3 : (caps & 0x100) ? 2 : 0;
                m_eaxLevel = std::min(m_eaxKind, m_eaxLevelCap);
                break;
            }
        }

        if (TONAL_System_SetSoftwareChannels(m_system, 128) != kOk)
            return fail();
        unsigned int caps = 0;
        int speakerMode = 0;
        if (TONAL_System_GetDriverCaps(m_system, 0, &caps, nullptr, nullptr, &speakerMode) != kOk)
            return fail();
        m_speakerModeCode = speakerMode == 4 ? 2 : speakerMode == 5 ? 3 : speakerMode == 6 ? 4 : 0;
        TONAL_System_SetSpeakerMode(m_system, m_forceStereo ? 2 : speakerMode);
        const int n = (caps & 0x2) ? 10 : bufferCount;
        TONAL_System_SetDSPBufferSize(m_system, 1024, n);
        if (m_asio)
            TONAL_System_SetOutput(m_system, 10);
        if (m_floatMix)
            ((Tonal::SystemI*)m_system)->m_outputFormat = 5;
        if (TONAL_System_Init(m_system, 128, 0, nullptr) != kOk)
            return fail();
        int total = 0;
        if (TONAL_System_GetHardwareChannels(m_system, &m_hw2D, &m_hw3D, &total) != kOk)
            return fail();
        return true;
    }

    void Shutdown() {
        if (!m_system)
            return;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_System_Release(m_system);
        m_system = nullptr;
    }

    Sound* CreateSound(unsigned int flags, const TonalDevFormat& format, unsigned int bytes, const void* data) {
        unsigned int mode = 0x1000 | 0x800 | 0x40;
        mode |= (flags & TONALDEV_SOUND_3D) ? 0x10 | 0x80000 : 0x8;
        mode |= (flags & (TONALDEV_SOUND_LOOP | TONALDEV_SOUND_STREAM_LOOP | TONALDEV_SOUND_LOOP_ALWAYS)) ? 0x2 : 0x1;
        Tonal::CreateSoundExInfo info;
        std::memset(&info, 0, sizeof(info));
        info.size = (int)sizeof(info);
        info.length = bytes;
        info.channels = format.channels;
        info.defaultFrequency = (int)format.samplesPerSec;
        info.format = 2;
        TONAL_SOUND* sound = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (!data) {
                if (bytes > kSilenceBytes) {
                    report("arrsize(buffer) >= bytes");
                    return nullptr;
                }
                m_silence.assign(kSilenceBytes, 0);
                data = m_silence.data();
            }
            if (TONAL_System_CreateSound(m_system, (const char*)data, mode, &info, &sound) != kOk)
                return nullptr;
        }
        Sound* s = new Sound;
        s->sample = new Sample;
        s->sample->sound = sound;
        return s;
    }

    Sound* DuplicateSound(Sound* sound) {
        if (!sound) {
            report("tonalsound");
            return nullptr;
        }
        Sound* s = new Sound;
        s->sample = sound->sample;
        ++s->sample->refs;
        return s;
    }

    void Play(const TonalDevSndInfo& info, const TonalDevFormat& format, Sound* sound) {
        if (!sound || !sound->sample || !sound->sample->sound) {
            report("tonalsound && tonalsound->GetSound()");
            return;
        }
        TONAL_CHANNEL channel = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (TONAL_System_PlaySound(m_system, -1, sound->sample->sound, true, &channel) != kOk)
                return;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            sound->channel = channel;
        }
        SetVolume(sound, info.attenuation);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (info.flags & (TONALDEV_PLAY_LOOP | TONALDEV_PLAY_LOOP_ALWAYS))
            TONAL_Channel_SetLoopCount(channel, -1);
        if (info.flags & TONALDEV_PLAY_PAN)
            TONAL_Channel_SetPan(channel, info.pan);
        if (info.flags & TONALDEV_PLAY_PITCH)
            TONAL_Channel_SetFrequency(channel, info.pitch * (float)format.samplesPerSec);
        if (info.flags & TONALDEV_PLAY_3D) {
            const float r = (info.flags & TONALDEV_PLAY_RADIUS) ? info.radius : m_defaultRadius;
            TONAL_Channel_Set3DMinMaxDistance(channel, r * m_minScale, r * m_maxScale);
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            TONAL_Channel_Set3DAttributes(channel, info.position, zero);
        }
        TONAL_Channel_SetPaused(channel, false);
    }

    void SetVolume(Sound* sound, int attenuation) {
        const TONAL_CHANNEL channel = channelOf(sound);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Channel_SetVolume(channel, VolumeOf(attenuation));
    }

    void SetPan(Sound* sound, float pan) {
        const TONAL_CHANNEL channel = channelOf(sound);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Channel_SetPan(channel, pan);
    }

    void SetFrequency(Sound* sound, unsigned int samplesPerSec) {
        const TONAL_CHANNEL channel = channelOf(sound);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Channel_SetFrequency(channel, (float)samplesPerSec);
    }

    void SetPosition(Sound* sound, const float position[3]) {
        if (!m_system)
            report("s_system");
        const TONAL_CHANNEL channel = channelOf(sound);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Channel_Set3DAttributes(channel, position, zero);
    }

    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRadius) {
        if (!m_system)
            report("s_system");
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_defaultRadius = defaultRadius;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_System_Set3DSettings(m_system, 1.0f, 0.0254f, rolloff);
    }

    void UpdateListener(const float position[3], const float facing[3]) {
        if (!m_system)
            report("s_system");
        const float zero[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, -1.0f};
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_System_Set3DListenerAttributes(m_system, 0, position, zero, facing, up);
    }

    void Update() {
        if (!m_system)
            report("s_system");
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_System_Update(m_system);
    }

    bool Lock(Sound* sound, unsigned int offset, unsigned int bytes, void** first, unsigned int* firstLength,
              void** second, unsigned int* secondLength) {
        if (!sound || !sound->sample || !sound->sample->sound) {
            report("tonalsound && tonalsound->GetSound()");
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return TONAL_Sound_Lock(sound->sample->sound, offset, bytes, first, second, firstLength, secondLength) == kOk;
    }

    void Unlock(Sound* sound, void* first, unsigned int firstLength, void* second, unsigned int secondLength) {
        if (!sound || !sound->sample || !sound->sample->sound) {
            report("tonalsound && tonalsound->GetSound()");
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Sound_Unlock(sound->sample->sound, first, second, firstLength, secondLength);
    }

    bool GetPlayPosition(Sound* sound, unsigned int* position) {
        if (!sound || !sound->channel)
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return TONAL_Channel_GetPosition(sound->channel, position, 4) == kOk;
    }

    bool IsPlaying(Sound* sound) {
        if (!sound || !sound->channel) {
            report("tonalsound && tonalsound->GetChannel()");
            return false;
        }
        bool playing = false;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return TONAL_Channel_IsPlaying(sound->channel, &playing) == kOk && playing;
    }

    void PlayToEnd(Sound* sound) {
        const TONAL_CHANNEL channel = channelOf(sound);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        TONAL_Channel_SetLoopCount(channel, 0);
    }

    void ReleaseSound(Sound* sound) {
        if (!sound) {
            report("tonalsound");
            return;
        }
        if (sound->refs == 1 && sound->sample) {
            Sample* sample = sound->sample;
            if (sample->refs == 1 && sample->sound) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                TONAL_Sound_Release(sample->sound);
                sample->sound = nullptr;
            }
            if (--sample->refs == 0)
                delete sample;
            sound->sample = nullptr;
        }
        if (--sound->refs == 0) {
            if (sound->channel) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                TONAL_Channel_Stop(sound->channel);
            }
            delete sound;
        }
    }

    TONAL_SYSTEM* System() const { return m_system; }
    const std::vector<std::string>& Asserts() const { return m_asserts; }
    int DriverCount() const { return m_driverCount; }
    const char* DeviceName() const { return m_deviceName; }

private:
    bool fail() { return false; } // the device logs "Unable to initialize Tonal."

    void report(const char* expression) { m_asserts.push_back(expression); }

    // The sound's channel; a missing one is reported and the engine call
    // that follows refuses the null handle.
    TONAL_CHANNEL channelOf(Sound* sound) {
        if (sound && sound->channel)
            return sound->channel;
        report("tonalsound && tonalsound->GetChannel()");
        return 0;
    }

    TONAL_SYSTEM* m_system = nullptr;
    std::recursive_mutex m_lock;
    std::vector<unsigned char> m_silence;
    std::vector<std::string> m_asserts;
    char m_deviceName[48] = "Unknown Device";
    int m_driverCount = 0;
    int m_eaxKind = 0, m_eaxLevel = 0, m_eaxLevelCap = 3;
    int m_hw2D = 0, m_hw3D = 0;
    int m_speakerModeCode = 0;
    bool m_forceStereo = false;
    int m_output = 5;
    bool m_asio = false;
    bool m_floatMix = false;
    float m_rolloff = 1.0f, m_minScale = 0.15f, m_maxScale = 15.0f, m_defaultRadius = 600.0f;
};
