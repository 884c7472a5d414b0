// TonalScene: the sound engine's whole mix, driven the way the game's engine
// device drives it, beside OpenAL Soft rendering the same scene.
//
// W1: the device's start-up (128 software channels, 128 channels, blocks of
// 1,024 frames x 4) on the non-real-time no-sound output, which mixes one
// block at every update; 128 looping 16-bit mono 22,050 Hz sounds created from
// memory as raw PCM (mode 0x184A) and played as the device plays them, each
// at a random pitch from 0.8 to 1.25 and a random pan; 60 s of 48 kHz 16-bit
// stereo. W1-3D: the same sounds as 3-D voices (mode 0x81852) circling one
// listener who turns in place, every voice and the listener placed 60 times
// a second of audio, with the device's distances (144 to 19,200 units) and
// 3-D settings. Each scene runs with the SSE kernels and with the scalar forms
// forced, and through OpenAL Soft's loopback device on the same data, pitches,
// pans and paths (linear resampling where the library lets it be chosen,
// inverse clamped distance like the engine's, no HRTF, no output limiter).
//
// Prints ns per block (mean and p99; a block is the placement calls due before
// it plus the mix), the process's CPU time as a share of the audio's duration,
// and the ratios to OpenAL Soft. Nothing is asserted about speed. Without the
// OpenAL headers at build time the reference runs are skipped.
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if __has_include(<AL/al.h>) && __has_include(<AL/alc.h>) && __has_include(<AL/alext.h>)
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#define QV_BENCH_OPENAL 1
#else
#define QV_BENCH_OPENAL 0
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdio.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr int kVoices = 128;
constexpr int kSoundRate = 22050;
constexpr int kOutputRate = 48000;
constexpr unsigned int kBlock = 1024;
constexpr int kBlockCount = 4;
constexpr int kFrameRate = 60; // placements per second of audio in the 3-D scene
// Blocks of one render: the first that reaches 60 s of audio.
constexpr int kBlocks = (60 * kOutputRate + (int)kBlock - 1) / (int)kBlock;
constexpr double kAudioSeconds = (double)kBlocks * kBlock / kOutputRate;

// The device's modes and settings.
constexpr unsigned int kMode2D = 0x184A;  // raw PCM, from memory (copied), software, 2-D, loop
constexpr unsigned int kMode3D = 0x81852; // the same, 3-D with world-relative positions
constexpr int kSampleFormatPcm16 = 2;
constexpr float kMinDistance = 480.0f * 0.3f;  // default radius x minimum-distance scale
constexpr float kMaxDistance = 480.0f * 40.0f; // default radius x maximum-distance scale
constexpr float kDistanceFactor = 0.0254f;
constexpr float kRolloff = 1.0f;

// ---- the scene -----------------------------------------------------------------------------

struct Voice {
    std::vector<int16_t> pcm;
    float pitch;
    float pan;
    // 3-D path: a circle around the origin at `height`.
    float radius, speed, phase, height;
};

struct Placement {
    float listenerForward[3];
    std::vector<float> positions; // three floats per voice
};

const std::vector<Voice>& scene() {
    static const std::vector<Voice> voices = [] {
        std::vector<Voice> v(kVoices);
        std::mt19937 random(58);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        for (Voice& voice : v) {
            // Loops of 0.25 to 2 s: two partials and a little noise, so the
            // voices never line up; quiet enough that 128 of them seldom clip.
            const int frames = (int)(kSoundRate * (0.25f + 1.75f * unit(random)));
            const float f1 = 80.0f + 900.0f * unit(random), f2 = 1000.0f + 6000.0f * unit(random);
            voice.pcm.resize((size_t)frames);
            for (int i = 0; i < frames; ++i) {
                const double t = (double)i / kSoundRate;
                const double s =
                    0.03 * std::sin(2.0 * M_PI * f1 * t) + 0.01 * std::sin(2.0 * M_PI * f2 * t) + noise(random);
                voice.pcm[(size_t)i] = (int16_t)std::lround(std::max(-1.0, std::min(1.0, s)) * 32767.0);
            }
            voice.pitch = 0.8f + 0.45f * unit(random);
            voice.pan = -1.0f + 2.0f * unit(random);
            voice.radius = 60.0f * std::pow(4000.0f / 60.0f, unit(random));
            voice.speed = (0.3f + 1.7f * unit(random)) * (unit(random) < 0.5f ? -1.0f : 1.0f);
            voice.phase = 2.0f * (float)M_PI * unit(random);
            voice.height = -200.0f + 400.0f * unit(random);
        }
        return v;
    }();
    return voices;
}

// Where everything is at placement `frame` (1/60 s each). The listener stays
// at the origin and turns once every 12.6 s; the world's up is -z.
void placeAt(int frame, Placement* p) {
    const float t = (float)frame / kFrameRate;
    p->listenerForward[0] = std::cos(0.5f * t);
    p->listenerForward[1] = std::sin(0.5f * t);
    p->listenerForward[2] = 0.0f;
    p->positions.resize(kVoices * 3);
    const std::vector<Voice>& voices = scene();
    for (int i = 0; i < kVoices; ++i) {
        const Voice& v = voices[(size_t)i];
        const float a = v.phase + v.speed * t;
        p->positions[(size_t)i * 3 + 0] = v.radius * std::cos(a);
        p->positions[(size_t)i * 3 + 1] = v.radius * std::sin(a);
        p->positions[(size_t)i * 3 + 2] = v.height;
    }
}

// ---- the engine, as the device drives it ---------------------------------------------------

class TonalRenderer {
public:
    ~TonalRenderer() { close(); }

    // The device's start-up, with the no-sound output chosen first and the
    // force-stereo flag set; then the sounds created and played.
    std::string open(bool threeD) {
        int r = TONAL_System_Create(&m_system);
        if (r != 0)
            return "TONAL_System_Create gave " + std::to_string(r);
        if ((r = TONAL_System_SetOutput(m_system, Tonal::TONAL_OUTPUTTYPE_NOSOUND_NRT)) != 0)
            return "TONAL_System_SetOutput gave " + std::to_string(r);
        int drivers = 0;
        TONAL_System_GetNumDrivers(m_system, &drivers);
        char name[128];
        for (int i = 0; i < drivers; ++i)
            TONAL_System_GetDriverInfo(m_system, i, name, (int)sizeof(name), nullptr);
        if ((r = TONAL_System_SetSoftwareChannels(m_system, kVoices)) != 0)
            return "TONAL_System_SetSoftwareChannels gave " + std::to_string(r);
        unsigned int caps = 0;
        int speakerMode = 0;
        if ((r = TONAL_System_GetDriverCaps(m_system, 0, &caps, nullptr, nullptr, &speakerMode)) != 0)
            return "TONAL_System_GetDriverCaps gave " + std::to_string(r);
        TONAL_System_SetSpeakerMode(m_system, 2);
        TONAL_System_SetDSPBufferSize(m_system, kBlock, kBlockCount);
        if ((r = TONAL_System_Init(m_system, kVoices, 0, nullptr)) != 0)
            return "TONAL_System_Init gave " + std::to_string(r);
        int hw2D = 0, hw3D = 0, total = 0;
        if ((r = TONAL_System_GetHardwareChannels(m_system, &hw2D, &hw3D, &total)) != 0)
            return "TONAL_System_GetHardwareChannels gave " + std::to_string(r);
        TONAL_System_Set3DSettings(m_system, 1.0f, kDistanceFactor, kRolloff);

        const std::vector<Voice>& voices = scene();
        m_sounds.assign(kVoices, nullptr);
        m_channels.assign(kVoices, 0);
        Placement start;
        placeAt(0, &start);
        for (int i = 0; i < kVoices; ++i) {
            const Voice& v = voices[(size_t)i];
            Tonal::CreateSoundExInfo info = {};
            info.size = (int)sizeof(info);
            info.length = (unsigned int)(v.pcm.size() * sizeof(int16_t));
            info.channels = 1;
            info.defaultFrequency = kSoundRate;
            info.format = kSampleFormatPcm16;
            if ((r = TONAL_System_CreateSound(m_system, (const char*)v.pcm.data(), threeD ? kMode3D : kMode2D, &info,
                                              &m_sounds[(size_t)i])) != 0)
                return "TONAL_System_CreateSound gave " + std::to_string(r);
            TONAL_CHANNEL& channel = m_channels[(size_t)i];
            if ((r = TONAL_System_PlaySound(m_system, -1, m_sounds[(size_t)i], true, &channel)) != 0)
                return "TONAL_System_PlaySound gave " + std::to_string(r);
            TONAL_Channel_SetVolume(channel, 1.0f); // attenuation 0
            TONAL_Channel_SetLoopCount(channel, -1);
            if (!threeD)
                TONAL_Channel_SetPan(channel, v.pan);
            TONAL_Channel_SetFrequency(channel, v.pitch * (float)kSoundRate);
            if (threeD) {
                const float zero[3] = {0.0f, 0.0f, 0.0f};
                TONAL_Channel_Set3DMinMaxDistance(channel, kMinDistance, kMaxDistance);
                TONAL_Channel_Set3DAttributes(channel, &start.positions[(size_t)i * 3], zero);
            }
            if ((r = TONAL_Channel_SetPaused(channel, false)) != 0)
                return "TONAL_Channel_SetPaused gave " + std::to_string(r);
        }
        return std::string();
    }

    // One frame's placements: the sound system's listener update and the
    // device's `SetPosition` for every voice.
    void place(const Placement& p) {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        const float up[3] = {0.0f, 0.0f, -1.0f};
        TONAL_System_Set3DListenerAttributes(m_system, 0, zero, zero, p.listenerForward, up);
        for (int i = 0; i < kVoices; ++i)
            TONAL_Channel_Set3DAttributes(m_channels[(size_t)i], &p.positions[(size_t)i * 3], zero);
    }

    // The engine's clock runs with the audio, not with the (much faster)
    // render: each update sees the block's own 1,024 frames of time pass, so
    // doppler and fades work on the scene's timing.
    void mix() {
        m_mixedFrames += kBlock;
        const uint64_t nowUs = m_mixedFrames * 1000000 / kOutputRate;
        Tonal::osAdvanceFakeClock(nowUs - m_clockUs);
        m_clockUs = nowUs;
        TONAL_System_Update(m_system);
    }

    // Voices that stopped would make the mix cheaper than the scene asks.
    int stoppedVoices() const {
        int stopped = 0;
        for (TONAL_CHANNEL c : m_channels) {
            bool playing = false;
            if (TONAL_Channel_IsPlaying(c, &playing) != 0 || !playing)
                ++stopped;
        }
        return stopped;
    }

    void close() {
        for (TONAL_CHANNEL c : m_channels)
            if (c)
                TONAL_Channel_Stop(c);
        m_channels.clear();
        for (TONAL_SOUND* s : m_sounds)
            if (s)
                TONAL_Sound_Release(s);
        m_sounds.clear();
        if (m_system)
            TONAL_System_Release(m_system);
        m_system = nullptr;
    }

private:
    TONAL_SYSTEM* m_system = nullptr;
    uint64_t m_mixedFrames = 0; // since open: the engine clock follows them
    uint64_t m_clockUs = 0;
    std::vector<TONAL_SOUND*> m_sounds;
    std::vector<TONAL_CHANNEL> m_channels;
};

// ---- OpenAL Soft through its loopback device -----------------------------------------------

#if QV_BENCH_OPENAL
class OpenAlRenderer {
public:
    ~OpenAlRenderer() { close(); }

    std::string open(bool threeD) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return "OpenAL has no ALC_SOFT_loopback";
        auto openLoopback = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
        auto supported = (LPALCISRENDERFORMATSUPPORTEDSOFT)alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT");
        m_render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
        if (!openLoopback || !supported || !m_render)
            return "OpenAL's loopback functions are missing";
        m_device = openLoopback(nullptr);
        if (!m_device)
            return "alcLoopbackOpenDeviceSOFT failed";
        if (!supported(m_device, kOutputRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT))
            return "OpenAL cannot render 48 kHz 16-bit stereo";
        std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT,
                                          ALC_STEREO_SOFT,
                                          ALC_FORMAT_TYPE_SOFT,
                                          ALC_SHORT_SOFT,
                                          ALC_FREQUENCY,
                                          kOutputRate,
                                          ALC_MONO_SOURCES,
                                          kVoices,
                                          ALC_STEREO_SOURCES,
                                          0};
#ifdef ALC_HRTF_SOFT
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
#endif
#ifdef ALC_OUTPUT_LIMITER_SOFT
        // The engine clips; a limiter would be work it does not do.
        attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
#endif
        attributes.push_back(0);
        m_context = alcCreateContext(m_device, attributes.data());
        if (!m_context || !alcMakeContextCurrent(m_context))
            return "OpenAL context creation failed";
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);

        ALint resampler = -1;
#ifdef AL_SOFT_source_resampler
        if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
            auto name = (LPALGETSTRINGISOFT)alGetProcAddress("alGetStringiSOFT");
            const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
            for (ALint i = 0; name && i < count && resampler < 0; ++i) {
                const ALchar* text = name(AL_RESAMPLER_NAME_SOFT, i);
                if (text && std::string(text).find("inear") != std::string::npos) {
                    resampler = i;
                    m_resamplerName = text;
                }
            }
        }
#endif
        m_linear = resampler >= 0;

        const std::vector<Voice>& voices = scene();
        m_buffers.assign(kVoices, 0);
        m_sources.assign(kVoices, 0);
        alGenBuffers(kVoices, m_buffers.data());
        alGenSources(kVoices, m_sources.data());
        if (alGetError() != AL_NO_ERROR)
            return "OpenAL could not make 128 buffers and sources";
        Placement start;
        placeAt(0, &start);
        for (int i = 0; i < kVoices; ++i) {
            const Voice& v = voices[(size_t)i];
            const ALuint s = m_sources[(size_t)i];
            alBufferData(m_buffers[(size_t)i], AL_FORMAT_MONO16, v.pcm.data(),
                         (ALsizei)(v.pcm.size() * sizeof(int16_t)), kSoundRate);
            alSourcei(s, AL_BUFFER, (ALint)m_buffers[(size_t)i]);
            alSourcei(s, AL_LOOPING, AL_TRUE);
            alSourcef(s, AL_PITCH, v.pitch);
#ifdef AL_SOFT_source_resampler
            if (m_linear)
                alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
#endif
            if (threeD) {
                alSourcef(s, AL_REFERENCE_DISTANCE, kMinDistance);
                alSourcef(s, AL_MAX_DISTANCE, kMaxDistance);
                alSourcef(s, AL_ROLLOFF_FACTOR, kRolloff);
                setPosition(s, &start.positions[(size_t)i * 3]);
            } else {
                // A pan as a direction on the unit circle in front of the listener.
                const float a = v.pan * (float)M_PI / 2.0f;
                alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
                alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
                alSource3f(s, AL_POSITION, std::sin(a), 0.0f, -std::cos(a));
            }
        }
        if (threeD)
            place(start);
        alSourcePlayv(kVoices, m_sources.data());
        if (alGetError() != AL_NO_ERROR)
            return "OpenAL could not set the scene up";
        m_block.assign(kBlock * 2, 0);
        return std::string();
    }

    bool linear() const {
        return m_linear;
    }
    const std::string& resamplerName() const {
        return m_resamplerName;
    }

    // The engine's world is left-handed, OpenAL's right-handed: z flips.
    void place(const Placement& p) {
        const ALfloat orientation[6] = {
            p.listenerForward[0], p.listenerForward[1], -p.listenerForward[2], 0.0f, 0.0f, 1.0f};
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        alListenerfv(AL_ORIENTATION, orientation);
        for (int i = 0; i < kVoices; ++i)
            setPosition(m_sources[(size_t)i], &p.positions[(size_t)i * 3]);
    }

    void mix() {
        m_render(m_device, m_block.data(), (ALCsizei)kBlock);
    }

    void close() {
        if (m_context) {
            if (!m_sources.empty()) {
                alSourceStopv((ALsizei)m_sources.size(), m_sources.data());
                alDeleteSources((ALsizei)m_sources.size(), m_sources.data());
            }
            if (!m_buffers.empty())
                alDeleteBuffers((ALsizei)m_buffers.size(), m_buffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m_context);
        }
        m_sources.clear();
        m_buffers.clear();
        m_context = nullptr;
        if (m_device)
            alcCloseDevice(m_device);
        m_device = nullptr;
    }

private:
    static void setPosition(ALuint source, const float* p) {
        alSource3f(source, AL_POSITION, p[0], p[1], -p[2]);
    }

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    std::vector<ALuint> m_buffers, m_sources;
    std::vector<int16_t> m_block;
    bool m_linear = false;
    std::string m_resamplerName;
};
#endif

// ---- measuring -----------------------------------------------------------------------------

struct Result {
    double meanNs = 0, p99Ns = 0, cpuShare = 0;
};
std::map<std::string, std::string> s_notes; // by benchmark name: what the summary should mention

// Each benchmark's figures as the median over its repetitions (only the runs Google
// Benchmark reports, not the ones it makes to choose an iteration count), so that one
// slow or lucky run does not stand for the mixer.
class SceneReporter : public BenchConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_mean.See(run);
            m_p99.See(run);
            m_cpu.See(run);
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                ++m_repetitions[Case(run.run_name.str())];
        }
    }
    std::map<std::string, Result> Medians() const {
        std::map<std::string, Result> medians;
        const std::map<std::string, double> p99 = m_p99.All(), cpu = m_cpu.All();
        for (const auto& [name, mean] : m_mean.All())
            medians[Case(name)] = {mean, p99.count(name) ? p99.at(name) : 0.0, cpu.count(name) ? cpu.at(name) / 100.0 : 0.0};
        return medians;
    }
    size_t Repetitions() const {
        size_t most = 0;
        for (const auto& [name, count] : m_repetitions)
            most = std::max(most, count);
        return most;
    }

private:
    // "W1/TonalSse/real_time" -> "W1/TonalSse", the name the summary looks up.
    static std::string Case(const std::string& name) {
        return name.substr(0, name.find('/', name.find('/') + 1));
    }
    BenchMedianCounter m_mean{"ns_block"}, m_p99{"ns_block_p99"}, m_cpu{"cpu_pct"};
    std::map<std::string, size_t> m_repetitions;
};

double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Renders 60 s of audio per iteration, timing every block: the placements due
// before it (3-D only) and its mix. Placement frames and blocks run on from
// one iteration to the next, as the scene's clock does.
template <class Renderer>
void render(benchmark::State& state, const std::string& name, Renderer& renderer, bool threeD) {
    std::vector<int64_t> all;
    all.reserve((size_t)kBlocks);
    Placement placement;
    int64_t block = 0, frame = 1; // frame 0 was placed when the voices started
    double cpu = 0.0, audio = 0.0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        for (int b = 0; b < kBlocks; ++b, ++block) {
            const auto start = std::chrono::steady_clock::now();
            if (threeD)
                for (; frame * kOutputRate <= block * (int64_t)kBlock * kFrameRate; ++frame) {
                    placeAt((int)frame, &placement);
                    renderer.place(placement);
                }
            renderer.mix();
            const auto end = std::chrono::steady_clock::now();
            all.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
        cpu += processCpuSeconds() - cpuStart;
        audio += kAudioSeconds;
    }
    if (all.empty())
        return;
    Result r;
    double sum = 0;
    for (int64_t ns : all)
        sum += (double)ns;
    r.meanNs = sum / (double)all.size();
    const size_t p99 = std::min(all.size() - 1, (size_t)std::ceil(0.99 * (double)all.size()) - 1);
    std::nth_element(all.begin(), all.begin() + (ptrdiff_t)p99, all.end());
    r.p99Ns = (double)all[p99];
    r.cpuShare = audio > 0 ? cpu / audio : 0.0;
    state.counters["ns_block"] = r.meanNs;
    state.counters["ns_block_p99"] = r.p99Ns;
    state.counters["cpu_pct"] = 100.0 * r.cpuShare;
}

void BM_Tonal(benchmark::State& state, std::string name, bool threeD, bool scalar) {
    Tonal::osForceScalar(scalar);
    Tonal::osSetFakeClock(true, 1000000);
    {
        TonalRenderer renderer;
        const std::string error = renderer.open(threeD);
        if (!error.empty())
            state.SkipWithError(error.c_str());
        else
            render(state, name, renderer, threeD);
        if (error.empty() && renderer.stoppedVoices() > 0)
            s_notes[name] = std::to_string(renderer.stoppedVoices()) + " voices no longer playing at the end";
    }
    Tonal::osSetFakeClock(false, 0);
    Tonal::osForceScalar(false);
}

void BM_OpenAl(benchmark::State& state, std::string name, bool threeD) {
#if QV_BENCH_OPENAL
    OpenAlRenderer renderer;
    const std::string error = renderer.open(threeD);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    s_notes[name] = renderer.linear() ? "resampler \"" + renderer.resamplerName() + "\""
                                      : "its default resampler: no linear one could be chosen";
    render(state, name, renderer, threeD);
#else
    state.SkipWithError("built without the OpenAL headers (libopenal-dev)");
#endif
}

const char* const kScenes[] = {"W1", "W1-3D"};

void printSummary(const SceneReporter& reporter) {
    const std::map<std::string, Result> results = reporter.Medians();
    printf("\nmedian of %zu repetition(s)", reporter.Repetitions());
    printf("\n%-8s %-14s %14s %14s %10s %12s %12s\n", "scene", "mixer", "ns/block mean", "ns/block p99", "CPU/audio",
           "OpenAL:mean", "OpenAL:p99");
    for (const char* scene : kScenes) {
        const std::string base = std::string(scene) + "/";
        const auto reference = results.find(base + "OpenAlSoft");
        for (const char* impl : {"TonalSse", "TonalScalar", "OpenAlSoft"}) {
            const auto it = results.find(base + impl);
            if (it == results.end()) {
                printf("%-8s %-14s %14s\n", scene, impl, "(not run)");
                continue;
            }
            const Result& r = it->second;
            printf("%-8s %-14s %14.0f %14.0f %9.2f%%", scene, impl, r.meanNs, r.p99Ns, 100.0 * r.cpuShare);
            if (reference != results.end() && r.meanNs > 0 && r.p99Ns > 0) {
                printf(" %12.2f %12.2f", reference->second.meanNs / r.meanNs, reference->second.p99Ns / r.p99Ns);
                if (strcmp(impl, "OpenAlSoft"))
                    BenchSummaryLine(std::string("scene ") + scene + " " + impl, "OpenAL Soft",
                                     reference->second.meanNs / r.meanNs);
            }
            printf("\n");
        }
        const auto sse = results.find(base + "TonalSse"), scalar = results.find(base + "TonalScalar");
        if (sse != results.end() && scalar != results.end() && sse->second.meanNs > 0)
            printf("%-8s scalar : SSE (mean) = %.2f\n", scene, scalar->second.meanNs / sse->second.meanNs);
    }
    for (const auto& [name, note] : s_notes)
        printf("note: %s: %s\n", name.c_str(), note.c_str());
    printf("(ratios: OpenAL Soft's time / the row's, throughput; above 1 is faster. %d blocks of %u frames = %.2f s of "
           "audio per iteration)\n",
           kBlocks, kBlock, kAudioSeconds);
}

void registerAll() {
    for (int s = 0; s < 2; ++s) {
        const bool threeD = s == 1;
        const std::string base = std::string(kScenes[s]) + "/";
        benchmark::RegisterBenchmark((base + "TonalSse").c_str(), BM_Tonal, base + "TonalSse", threeD, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "TonalScalar").c_str(), BM_Tonal, base + "TonalScalar", threeD, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "OpenAlSoft").c_str(), BM_OpenAl, base + "OpenAlSoft", threeD)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    scene();
    registerAll();
    SceneReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
