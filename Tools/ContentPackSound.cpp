// ContentPackSound: the sounds of the sample content set (see ContentPackSound.h).
//
// The music is sixteen seconds in A minor at 120 beats a minute: a pad of the bar's
// chord (a few harmonics, slightly apart in the two channels), a plucked bass on every
// beat and a plucked melody in eighths. The ambience is wind (low-passed noise whose
// colour and level drift slowly) with a few bird calls. The interface sounds are short
// ticks and chimes. Each signal is made in doubles, scaled to its peak and rounded to
// 16 bits, written as a WAV file by the fixtures' writer and encoded by lame, which
// runs without a shell on files in a folder of its own.
#include "Tools/ContentPackSound.h"

#include "Tests/Fixtures/RiffWavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const double g_contentPackMusicRoots[8] = {110.0, 87.307, 130.813, 97.999, 110.0, 87.307, 97.999, 110.0};

namespace {

constexpr unsigned kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

double Midi(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked tone: a few harmonics under a fast attack and an exponential decay.
double Pluck(double f, double t, double decay, const double* harmonics, int count) {
    if (t < 0)
        return 0;
    const double attack = std::min(1.0, t / 0.005);
    double v = 0;
    for (int h = 0; h < count; ++h)
        v += harmonics[h] * std::sin(2 * kPi * f * (h + 1) * t);
    return v * attack * std::exp(-t / decay);
}

// Scales the signal so that its largest sample is `peak` of full scale.
ContentPackPcm Finish(unsigned channels, const std::vector<double>& signal, double peak) {
    double top = 0;
    for (double v : signal)
        top = std::max(top, std::fabs(v));
    const double scale = top > 0 ? peak / top : 0;
    ContentPackPcm pcm;
    pcm.rate = kRate;
    pcm.channels = channels;
    pcm.samples.reserve(signal.size());
    for (double v : signal) {
        const double s = std::clamp(v * scale, -1.0, 1.0) * 32767.0;
        pcm.samples.push_back((int16_t)std::lround(s));
    }
    return pcm;
}

// ---- the music ---------------------------------------------------------------------------

struct Chord {
    int bass;     // the root, an octave below the pad
    int pad[3];   // the triad
    int melody[8]; // eighths; -1 a rest
};

// clang-format off
const Chord s_bars[8] = {
    {45, {57, 60, 64}, {76, -1, 72, 69, 72, -1, 76, 79}}, // A minor
    {41, {53, 57, 60}, {77, -1, 72, 69, 65, -1, 69, 72}}, // F
    {48, {60, 64, 67}, {76, -1, 72, 67, 72, -1, 76, 74}}, // C
    {43, {55, 59, 62}, {74, -1, 71, 67, 74, -1, 79, -1}}, // G
    {45, {57, 60, 64}, {81, -1, 76, 72, 76, -1, 72, 69}}, // A minor
    {41, {53, 57, 60}, {77, -1, 76, 72, 69, -1, 72, 77}}, // F
    {43, {55, 59, 62}, {79, -1, 74, 71, 74, -1, 71, 67}}, // G
    {45, {57, 60, 64}, {69, -1, 72, 76, 81, -1, -1, -1}}, // A minor
};
// clang-format on

ContentPackPcm Music() {
    const double bar = CONTENT_PACK_MUSIC_BAR_SECONDS, beat = bar / 4, eighth = beat / 2;
    const size_t frames = (size_t)(8 * bar * kRate);
    std::vector<double> out(frames * 2, 0.0);
    const double bassHarmonics[] = {1.0, 0.5, 0.25, 0.12};
    const double bellHarmonics[] = {1.0, 0.3, 0.1};
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / kRate;
        const int b = std::min(7, (int)(t / bar));
        const double inBar = t - b * bar;
        const Chord& chord = s_bars[b];
        // The pad swells in and lets go before the next chord.
        const double swell = std::min(1.0, inBar / 0.25) * std::min(1.0, (bar - inBar) / 0.3);
        double left = 0, right = 0;
        for (int note : chord.pad) {
            const double f = Midi(note);
            for (int h = 1; h <= 5; ++h) {
                left += std::sin(2 * kPi * f * 1.002 * h * t) / h;
                right += std::sin(2 * kPi * f * 0.998 * h * t) / h;
            }
        }
        left *= 0.05 * swell;
        right *= 0.05 * swell;
        // The bass on every beat of the bar.
        const double sinceBeat = std::fmod(inBar, beat);
        const double bass = 0.3 * Pluck(Midi(chord.bass), sinceBeat, 0.35, bassHarmonics, 4);
        // The melody a little to the right.
        const int step = std::min(7, (int)(inBar / eighth));
        double bell = 0;
        if (chord.melody[step] >= 0)
            bell = 0.18 * Pluck(Midi(chord.melody[step]), inBar - step * eighth, 0.18, bellHarmonics, 3);
        const double fade = std::min(1.0, (8 * bar - t) / 1.5);
        out[2 * i] = (left + bass + 0.8 * bell) * fade;
        out[2 * i + 1] = (right + bass + bell) * fade;
    }
    return Finish(2, out, 0.8);
}

// ---- the ambience and the interface ------------------------------------------------------

// A fixed-seed generator: the same noise on every machine.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double)state / 2147483648.0 - 1.0;
    }
};

ContentPackPcm Ambience() {
    const double seconds = 20.0;
    const size_t frames = (size_t)(seconds * kRate);
    std::vector<double> out(frames);
    Noise noise;
    double low1 = 0, low2 = 0;
    const double calls[] = {3.1, 3.4, 7.8, 12.2, 12.45, 12.7, 16.9};
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / kRate;
        const double drift = 0.5 + 0.3 * std::sin(2 * kPi * 0.07 * t) + 0.2 * std::sin(2 * kPi * 0.13 * t + 1.0);
        const double k = 0.01 + 0.03 * drift;
        low1 += k * (noise.Next() - low1);
        low2 += k * (low1 - low2);
        double v = low2 * (0.4 + 0.6 * drift);
        for (double at : calls) {
            const double c = t - at;
            if (c >= 0 && c < 0.09) {
                const double window = 0.5 - 0.5 * std::cos(2 * kPi * c / 0.09);
                v += 0.02 * window * std::sin(2 * kPi * (2600.0 * c + 800.0 / 0.09 / 2 * c * c));
            }
        }
        out[i] = v * std::min(1.0, t / 2.0) * std::min(1.0, (seconds - t) / 2.0);
    }
    return Finish(1, out, 0.35);
}

ContentPackPcm Click() {
    const size_t frames = kRate * 40 / 1000;
    std::vector<double> out(frames);
    Noise noise;
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / kRate;
        out[i] = 0.5 * noise.Next() * std::exp(-t / 0.003) + 0.7 * std::sin(2 * kPi * 1800 * t) * std::exp(-t / 0.008);
    }
    return Finish(1, out, 0.7);
}

// A chime of one or two notes, each `noteSeconds` long.
ContentPackPcm Chime(std::initializer_list<double> notes, double noteSeconds, double decay, double peak) {
    const size_t noteFrames = (size_t)(noteSeconds * kRate);
    std::vector<double> out;
    const double harmonics[] = {1.0, 0.25};
    for (double f : notes)
        for (size_t i = 0; i < noteFrames; ++i)
            out.push_back(Pluck(f, (double)i / kRate, decay, harmonics, 2));
    return Finish(1, out, peak);
}

ContentPackPcm Appear() {
    const double seconds = 0.3;
    const size_t frames = (size_t)(seconds * kRate);
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / kRate;
        const double window = std::sin(kPi * t / seconds);
        const double phase = 2 * kPi * (500.0 * t + 1000.0 / seconds / 2 * t * t);
        out[i] = window * (std::sin(phase) + 0.3 * std::sin(2 * phase));
    }
    return Finish(1, out, 0.5);
}

// ---- encoding ----------------------------------------------------------------------------

// lame's exit code for `args`, its output thrown away; -1 when it cannot run.
int RunLame(std::vector<std::string> args) {
    args.insert(args.begin(), "lame");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "lame", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The MP3 of a signal at the given bit rate (kbit/s); false and why when lame fails.
bool Encode(const ContentPackPcm& pcm, unsigned kbits, std::vector<uint8_t>* mp3, std::string* why) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-contentpack-XXXXXX";
    if (!mkdtemp(folder.data())) {
        *why = "no temporary folder for lame in " + folder;
        return false;
    }
    const std::string wav = folder + "/in.wav", out = folder + "/out.mp3";
    RiffWavWriter::Bytes data;
    for (int16_t s : pcm.samples)
        RiffWavWriter::put16(data, (uint16_t)s);
    const RiffWavWriter::Bytes file =
        RiffWavWriter::wave({RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, (uint16_t)pcm.channels, pcm.rate, 16)),
                             RiffWavWriter::chunk("data", data)});
    bool made = false;
    if (FILE* f = fopen(wav.c_str(), "wb")) {
        made = fwrite(file.data(), 1, file.size(), f) == file.size();
        made = fclose(f) == 0 && made;
    }
    int code = -1;
    if (made) {
        code = RunLame({"--quiet", "--noreplaygain", "-m", pcm.channels == 1 ? "m" : "j", "-b", std::to_string(kbits),
                        wav, out});
        made = code == 0 && ContentPackReadFile(out, mp3);
    }
    remove(wav.c_str());
    remove(out.c_str());
    rmdir(folder.c_str());
    if (!made)
        *why = code == -1 ? "lame (Debian's package lame) cannot run to encode the sounds"
                          : "lame failed to encode a sound (exit code " + std::to_string(code) + ")";
    return made;
}

// ---- the profile files -----------------------------------------------------------------

// UTF-16 little-endian behind its byte-order mark, as the client's profile files are.
std::vector<uint8_t> ProfileText(const std::string& text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char c : text) {
        bytes.push_back((uint8_t)c);
        bytes.push_back(0);
    }
    return bytes;
}

// The categories: everything without one of its own plays as "default", which keeps
// the built-in counts; music never takes the room's reverb.
const char s_categories[] = "[default]\r\nVolume=0\r\nEffects=0\r\nMinSounds=4\r\nMaxSounds=16\r\nSoundType=0\r\n\r\n"
                            "[music]\r\nVolume=0\r\nEffects=-10000\r\nMinSounds=1\r\nMaxSounds=2\r\nSoundType=3\r\n\r\n"
                            "[ui]\r\nVolume=0\r\nEffects=-10000\r\nMinSounds=2\r\nMaxSounds=6\r\n\r\n"
                            "[ambient]\r\nVolume=-300\r\nEffects=-1000\r\nMinSounds=2\r\nMaxSounds=8\r\nSoundType=1\r\n\r\n"
                            "[voice]\r\nVolume=0\r\nEffects=-600\r\nMinSounds=2\r\nMaxSounds=6\r\nSoundType=2\r\n\r\n"
                            "[combat]\r\nVolume=-200\r\nEffects=0\r\nMinSounds=4\r\nMaxSounds=12\r\n\r\n"
                            "[steps]\r\nVolume=-600\r\nEffects=0\r\nMinSounds=2\r\nMaxSounds=8\r\n\r\n";

// The reverb environments, in the order places name them: open air first, then rooms,
// halls, caves, woods, streets, plains and water. Values are the room's own: loud
// early reflections and short tails in small rooms, long tails in halls and caves,
// little but air absorption outside.
const char s_reverb[] =
    "[generic]\r\nRoomEffect=-1000\r\nRoomEffectHF=-100\r\nDecayTime=1.49\r\nDecayHFRatio=0.83\r\n"
    "Reflections=-2602\r\nReflectionsDelay=0.007\r\nReverb=200\r\nReverbDelay=0.011\r\nEnvironmentDiffusion=1.0\r\n\r\n"
    "[room]\r\nRoomEffect=-1000\r\nRoomEffectHF=-454\r\nDecayTime=0.4\r\nDecayHFRatio=0.83\r\n"
    "Reflections=-1646\r\nReflectionsDelay=0.002\r\nReverb=53\r\nReverbDelay=0.003\r\nEnvironmentDiffusion=1.0\r\n\r\n"
    "[hall]\r\nRoomEffect=-1000\r\nRoomEffectHF=-500\r\nDecayTime=3.9\r\nDecayHFRatio=0.7\r\n"
    "Reflections=-1230\r\nReflectionsDelay=0.02\r\nReverb=-2\r\nReverbDelay=0.029\r\nEnvironmentDiffusion=1.0\r\n\r\n"
    "[cave]\r\nRoomEffect=-1000\r\nRoomEffectHF=0\r\nDecayTime=2.91\r\nDecayHFRatio=1.3\r\n"
    "Reflections=-602\r\nReflectionsDelay=0.015\r\nReverb=-302\r\nReverbDelay=0.022\r\nEchoTime=0.25\r\n"
    "EchoDepth=0.1\r\nEnvironmentDiffusion=1.0\r\n\r\n"
    "[forest]\r\nRoomEffect=-1000\r\nRoomEffectHF=-3300\r\nDecayTime=1.49\r\nDecayHFRatio=0.54\r\n"
    "Reflections=-2560\r\nReflectionsDelay=0.162\r\nReverb=-229\r\nReverbDelay=0.088\r\nEchoTime=0.125\r\n"
    "EchoDepth=1.0\r\nEnvironmentDiffusion=0.79\r\n\r\n"
    "[street]\r\nRoomEffect=-1000\r\nRoomEffectHF=-1300\r\nDecayTime=1.5\r\nDecayHFRatio=0.65\r\n"
    "Reflections=-1800\r\nReflectionsDelay=0.008\r\nReverb=-1200\r\nReverbDelay=0.012\r\nEnvironmentDiffusion=0.5\r\n\r\n"
    "[plain]\r\nRoomEffect=-1000\r\nRoomEffectHF=-2000\r\nDecayTime=1.49\r\nDecayHFRatio=0.5\r\n"
    "Reflections=-2466\r\nReflectionsDelay=0.179\r\nReverb=-1926\r\nReverbDelay=0.1\r\nEchoTime=0.25\r\n"
    "EchoDepth=1.0\r\nEnvironmentDiffusion=0.21\r\nAirAbsorptionHF=-5.0\r\n\r\n"
    "[water]\r\nRoomEffect=-1000\r\nRoomEffectHF=-4000\r\nDecayTime=1.49\r\nDecayHFRatio=0.1\r\n"
    "Reflections=-449\r\nReflectionsDelay=0.007\r\nReverb=1700\r\nReverbDelay=0.011\r\nModulationTime=1.18\r\n"
    "ModulationDepth=0.348\r\nEnvironmentDiffusion=1.0\r\n\r\n";

// The sounds: id, bit rate of the encoding.
struct SoundRow {
    uint32_t id;
    unsigned kbits;
};
const SoundRow s_sounds[] = {
    {CONTENT_PACK_MUSIC, 128}, {CONTENT_PACK_AMBIENCE, 64}, {CONTENT_PACK_CLICK, 96},
    {CONTENT_PACK_SELECT, 96}, {CONTENT_PACK_HIGHLIGHT, 96}, {CONTENT_PACK_APPEAR, 96},
};

} // namespace

ContentPackPcm ContentPackSoundPcm(uint32_t fileId) {
    switch (fileId) {
        case CONTENT_PACK_MUSIC:
            return Music();
        case CONTENT_PACK_AMBIENCE:
            return Ambience();
        case CONTENT_PACK_CLICK:
            return Click();
        case CONTENT_PACK_SELECT:
            return Chime({880.0, 1318.5}, 0.06, 0.02, 0.6);
        case CONTENT_PACK_HIGHLIGHT:
            return Chime({2400.0}, 0.05, 0.01, 0.4);
        case CONTENT_PACK_APPEAR:
            return Appear();
        default:
            return {};
    }
}

bool ContentPackSounds(ContentPackFiles* files, std::string* why) {
    for (const SoundRow& row : s_sounds) {
        std::vector<uint8_t> mp3;
        if (!Encode(ContentPackSoundPcm(row.id), row.kbits, &mp3, why))
            return false;
        (*files)[row.id] = std::move(mp3);
    }
    (*files)[CONTENT_PACK_CATEGORIES] = ProfileText(s_categories);
    (*files)[CONTENT_PACK_REVERB] = ProfileText(s_reverb);
    return true;
}
