// TonalStreams (W7): 64 streams at once from disk, beside libsndfile reading
// the same files (loaded at run time; absent, its rows report themselves
// unavailable).
//
// The files: 64 WAV and 64 headerless (raw) files of 10 s of 48 kHz stereo
// 16-bit noise-like music, written to a temporary folder. Benchmarks: each
// set read whole through our stream (codec and file layer, 16 KB reads) and
// through libsndfile's sf_readf_short, as frames per second and the ratio.
// Then a real-time run: the 64 WAV files (and then the 64 raw ones) play as
// streams with 400 ms decode buffers on the no-sound output's own mixer,
// while each source stalls for 50 ms once a second (its reads wait, on the
// shared file thread); every 5 ms the run samples each stream's decode-ahead
// margin (decoded but unplayed audio in the ring). It prints the starvations
// (a stream's played total passing what was decoded), the smallest and the
// average margin, and the process CPU time as a share of the audio's
// duration. Nothing is asserted.
#include "Bench/BenchAudioRefs.h"
#include "Bench/BenchRatio.h"

#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using BenchAudio::kRate;

constexpr int kStreams = 64;
constexpr int kChannels = 2;
constexpr int kSeconds = 10;
// At the header's 48 kHz this is 480,000 frames per file, or 1,920,000 bytes of stereo 16-bit
// samples.
constexpr size_t kFrames = (size_t)kRate * kSeconds;

// ---- the files ----

std::string folder() {
    // The folder is made once, on the first call, and each later call returns the same name.
    // mkdtemp writes the chosen letters over the X's, so the pattern has to be a writable array
    // and not a string literal.
    static const std::string s_folder = [] {
        char pattern[] = "/tmp/tonal-w7-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return s_folder;
}

// Takes the low 16 bits, low byte first, as WAV wants on any host: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
// The low half goes first, so 0x11223344 becomes 44 33 22 11.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The seed fixes both the tone (110 Hz plus the seed) and the noise, so file contents repeat from
// run to run and differ between streams. The channel number shifts the second channel by one
// radian.
std::vector<uint8_t> pcm(int seed) {
    std::vector<uint8_t> b;
    b.reserve(kFrames * kChannels * 2);
    std::mt19937 random((unsigned)seed);
    std::normal_distribution<double> noise(0.0, 600.0);
    for (size_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < kChannels; ++c) {
            // The sine peaks at 9,000 and the noise has a deviation of 600, so leaving the 16-bit
            // range would take a noise value of more than 38 deviations; the cast below relies on
            // that.
            const double v = 9000.0 * sin(2 * M_PI * (110.0 + seed) * (double)f / kRate + c) + noise(random);
            put16(b, (uint32_t)(uint16_t)(int16_t)v);
        }
    return b;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a late write error turns the result false.
    return fclose(f) == 0 && ok;
}

// The two lists run in parallel: wav[i] and raw[i] hold the same samples, and the WAV only adds
// its 44-byte header.
struct Files {
    std::vector<std::string> wav, raw;
};

const Files& files() {
    // The first call generates and writes everything, about 246 MB in 128 files; later calls only
    // return the paths.
    static const Files s_files = [] {
        Files f;
        for (int i = 0; i < kStreams; ++i) {
            const std::vector<uint8_t> data = pcm(i);
            std::vector<uint8_t> wav;
            wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
            // The RIFF size counts what follows this field: 36 more header bytes and the samples,
            // here 1,920,036.
            put32(wav, (uint32_t)(36 + data.size()));
            wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
            // 16 is the length of the plain format chunk, and the 1 after it marks uncompressed
            // PCM.
            put32(wav, 16);
            put16(wav, 1);
            put16(wav, kChannels);
            put32(wav, kRate);
            // Bytes per second, 48,000 * 2 * 2 = 192,000; the next field is the size of one frame,
            // 4 bytes.
            put32(wav, kRate * kChannels * 2);
            put16(wav, kChannels * 2);
            put16(wav, 16);
            wav.insert(wav.end(), {'d', 'a', 't', 'a'});
            put32(wav, (uint32_t)data.size());
            wav.insert(wav.end(), data.begin(), data.end());
            f.wav.push_back(folder() + "/s" + std::to_string(i) + ".wav");
            f.raw.push_back(folder() + "/s" + std::to_string(i) + ".raw");
            writeFile(f.wav.back(), wav);
            writeFile(f.raw.back(), data);
        }
        return f;
    }();
    return s_files;
}

// rmdir only removes an empty folder, so the files have to go first.
void removeFiles() {
    for (const std::vector<std::string>* set : {&files().wav, &files().raw})
        for (const std::string& p : *set)
            unlink(p.c_str());
    rmdir(folder().c_str());
}

// ---- the sources: disk reads that stall for 50 ms once a second of audio ----

std::atomic<bool> g_stalls{false};

// One per open file, created by sourceOpen, passed around as the handle and deleted by
// sourceClose. The stall counter lives here so that each source stalls by its own reading and not
// by the total.
struct Source {
    int fd = -1;
    uint64_t sinceStall = 0;
};

int sourceOpen(const void* name, int, unsigned int* size, void** handle, void**) {
    const int fd = open((const char*)name, O_RDONLY);
    if (fd < 0)
        return Tonal::TONAL_ERR_FILE_NOT_FOUND;
    Source* s = new Source;
    s->fd = fd;
    *size = (unsigned int)lseek(fd, 0, SEEK_END);
    // Finding the size left the position at the end of the file; without this the first read would
    // return nothing.
    lseek(fd, 0, SEEK_SET);
    *handle = s;
    return Tonal::TONAL_OK;
}
int sourceClose(void* handle, void*) {
    Source* s = (Source*)handle;
    close(s->fd);
    delete s;
    return Tonal::TONAL_OK;
}
int sourceRead(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    Source* s = (Source*)handle;
    // Counts the bytes asked for, not those delivered, and does so whether stalls are on or off.
    s->sinceStall += bytes;
    // The limit is one second of audio, 192,000 bytes. With 16,384-byte requests, for example, the
    // twelfth brings the count to 196,608 and waits; the count then restarts at 0, dropping the
    // excess. The sleep blocks the calling thread, so other sources served by that thread wait as
    // well.
    if (g_stalls.load() && s->sinceStall >= (uint64_t)kRate * kChannels * 2) {
        s->sinceStall = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The leading :: is needed because the parameter named read hides the system call.
    const ssize_t n = ::read(s->fd, buffer, bytes);
    *read = n > 0 ? (unsigned int)n : 0;
    // A read cut short by the end of the file reports EOF along with the bytes it did get, so a
    // caller has to use the count even when the result is not OK.
    return n < (ssize_t)bytes ? Tonal::TONAL_ERR_FILE_EOF : Tonal::TONAL_OK;
}
int sourceSeek(void* handle, unsigned int position, void*) {
    return lseek(((Source*)handle)->fd, position, SEEK_SET) < 0 ? Tonal::TONAL_ERR_FILE_COULD_NOT_SEEK
                                                                : Tonal::TONAL_OK;
}

Tonal::CreateSoundExInfo exInfo(bool raw, bool stalling) {
    Tonal::CreateSoundExInfo ex;
    // Whatever is not set below stays zero, which leaves the file callbacks null when no stalling
    // is wanted.
    memset(&ex, 0, sizeof(ex));
    ex.size = (int)sizeof(ex);
    // A raw file has no header to describe its samples, so the layout must be given here and must
    // match what pcm() writes.
    if (raw) {
        ex.channels = kChannels;
        ex.defaultFrequency = kRate;
        ex.format = Tonal::TONAL_SOUND_FORMAT_PCM16;
    }
    if (stalling) {
        ex.fileOpen = sourceOpen;
        ex.fileClose = sourceClose;
        ex.fileRead = sourceRead;
        ex.fileSeek = sourceSeek;
    }
    return ex;
}

unsigned int streamMode(bool raw) {
    return Tonal::TONAL_MODE_SOFTWARE | Tonal::TONAL_MODE_CREATESTREAM | (raw ? Tonal::TONAL_MODE_OPENRAW : 0u);
}

// ---- libsndfile, loaded at run time ----

struct SndFile {
    SNDFILE* (*open)(const char*, int, SF_INFO*) = nullptr;
    sf_count_t (*readShort)(SNDFILE*, short*, sf_count_t) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
    bool ok = false;
    // The lookup runs once, on first use. The library is never closed, so the pointers stay valid
    // until the process ends.
    static SndFile& get() {
        static SndFile s_lib = [] {
            SndFile s;
            void* lib = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
            if (lib) {
                s.open = (SNDFILE * (*)(const char*, int, SF_INFO*)) dlsym(lib, "sf_open");
                s.readShort = (sf_count_t(*)(SNDFILE*, short*, sf_count_t))dlsym(lib, "sf_readf_short");
                s.close = (int (*)(SNDFILE*))dlsym(lib, "sf_close");
                // One missing symbol is enough to leave ok false, and readSndFile then skips its
                // row before calling any of the pointers.
                s.ok = s.open && s.readShort && s.close;
            }
            return s;
        }();
        return s_lib;
    }
};

// ---- reading whole files ----

void readOurs(benchmark::State& state, bool raw) {
    TONAL_SYSTEM* sys = nullptr;
    TONAL_System_Create(&sys);
    TONAL_System_SetOutput(sys, Tonal::TONAL_OUTPUTTYPE_NOSOUND_NRT);
    if (TONAL_System_Init(sys, 8, Tonal::TONAL_INIT_STREAM_FROM_UPDATE, nullptr) != Tonal::TONAL_OK) {
        state.SkipWithError("no system");
        return;
    }
    const std::vector<std::string>& set = raw ? files().raw : files().wav;
    std::vector<uint8_t> buffer(16384);
    int64_t frames = 0;
    for (auto _ : state) {
        // One iteration reads all 64 files from start to end, so opening and closing them is part
        // of the measured time.
        for (const std::string& path : set) {
            Tonal::CreateSoundExInfo ex = exInfo(raw, false);
            Tonal::SoundI* sound = nullptr;
            if (sys->createSound(path.c_str(), streamMode(raw) | 0x2000, &ex, &sound) != Tonal::TONAL_OK) {
                state.SkipWithError("open failed");
                TONAL_System_Release(sys);
                return;
            }
            unsigned int got = 0;
            while (sound->readData(buffer.data(), (unsigned int)buffer.size(), &got) == Tonal::TONAL_OK && got)
                frames += got / (kChannels * 2);
            // The call that ends the loop can still have delivered a short last block, which the
            // loop body did not count. A file's 1,920,000 bytes are 117 full blocks of 16,384 and
            // a rest of 3,072 bytes, or 768 frames.
            frames += got / (kChannels * 2);
            sound->release(true);
        }
    }
    TONAL_System_Release(sys);
    // Counting frames as items makes the library report frames per second, the figure both readers
    // are compared by.
    state.SetItemsProcessed(frames);
}

void readSndFile(benchmark::State& state, bool raw) {
    SndFile& lib = SndFile::get();
    if (!lib.ok) {
        state.SkipWithError("libsndfile unavailable");
        return;
    }
    const std::vector<std::string>& set = raw ? files().raw : files().wav;
    // 4,096 stereo frames are 16,384 bytes, the same block size as readOurs uses, so neither side
    // gains from larger reads.
    std::vector<short> buffer(4096 * kChannels);
    int64_t frames = 0;
    for (auto _ : state) {
        for (const std::string& path : set) {
            SF_INFO info;
            // sf_open fills this in from a WAV header and expects the format to be zero
            // beforehand; only headerless data needs the rate, channels and format set by the
            // caller.
            memset(&info, 0, sizeof(info));
            if (raw) {
                info.samplerate = kRate;
                info.channels = kChannels;
                info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
            }
            SNDFILE* f = lib.open(path.c_str(), SFM_READ, &info);
            if (!f) {
                state.SkipWithError("sf_open failed");
                return;
            }
            sf_count_t n = 0;
            // sf_readf_short counts frames, not single samples, so n is added without dividing by
            // the channels; 0 means the end of the file.
            while ((n = lib.readShort(f, buffer.data(), 4096)) > 0)
                frames += n;
            lib.close(f);
        }
    }
    state.SetItemsProcessed(frames);
}

// ---- 64 streams in real time ----

struct RealTime {
    bool ok = false;
    int starvations = 0;
    // The minimum starts far above any real margin so that the first sample replaces it.
    double minMarginMs = 1e9, meanMarginMs = 0, cpuShare = 0;
};

RealTime playInRealTime(bool raw, double seconds) {
    RealTime r;
    TONAL_SYSTEM* sys = nullptr;
    TONAL_System_Create(&sys);
    TONAL_System_SetOutput(sys, Tonal::TONAL_OUTPUTTYPE_NOSOUND);
    TONAL_System_SetSoftwareChannels(sys, kStreams * kChannels);
    if (TONAL_System_Init(sys, kStreams * 2, 0, nullptr) != Tonal::TONAL_OK) {
        TONAL_System_Release(sys);
        return r;
    }
    std::vector<Tonal::SoundI*> sounds;
    const std::vector<std::string>& set = raw ? files().raw : files().wav;
    // Switched on before the first open, so reads made while the streams open and start can stall
    // too.
    g_stalls = true;
    for (const std::string& path : set) {
        Tonal::CreateSoundExInfo ex = exInfo(raw, true);
        Tonal::SoundI* sound = nullptr;
        // One failed open ends the loop and leaves ok false below. The measuring loop is then
        // skipped, but the sounds already opened are still released.
        if (sys->createSound(path.c_str(), streamMode(raw), &ex, &sound) != Tonal::TONAL_OK)
            break;
        sounds.push_back(sound);
        uint32_t handle = 0;
        sys->playSound(Tonal::TONAL_CHANNEL_FREE, sound, false, &handle);
    }
    r.ok = sounds.size() == (size_t)kStreams;
    // Both clocks start after the streams are playing, which keeps the cost of opening them out of
    // the CPU share.
    const double cpu0 = BenchAudio::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<bool> starved(sounds.size(), false);
    double marginSum = 0;
    int64_t marginCount = 0;
    while (r.ok && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TONAL_System_Update(sys);
        for (size_t i = 0; i < sounds.size(); ++i) {
            const Tonal::ChannelStream* c = (const Tonal::ChannelStream*)sounds[i]->m_streamChannel;
            if (!c || c->m_finished.load())
                continue;
            // Samples still to play before the ring runs into what is not refilled yet.
            const int64_t margin = (int64_t)c->m_decoded + (int64_t)c->m_stream->m_ringLength - (int64_t)c->m_played;
            // Converts frames to milliseconds: a margin of 4,800 at 48 kHz is 100 ms.
            const double ms = (double)margin * 1000.0 / kRate;
            // Counts each dip below zero once, however many samples it lasts: margins of 10, -3,
            // -8, 5, -1 give two starvations. The flag clears only when the margin is back at zero
            // or above.
            if (margin < 0 && !starved[i]) {
                starved[i] = true;
                ++r.starvations;
            } else if (margin >= 0) {
                starved[i] = false;
            }
            r.minMarginMs = std::min(r.minMarginMs, ms);
            marginSum += ms;
            ++marginCount;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU seconds per second of wall time: 0.3 s over a 6 s run is 0.05, printed as 5.0%. Several
    // busy threads can push it above 1.
    r.cpuShare = (BenchAudio::cpuSeconds() - cpu0) / wall;
    r.meanMarginMs = marginCount ? marginSum / (double)marginCount : 0;
    // Turned off before the releases so that reads still under way at shutdown meet no new stalls.
    g_stalls = false;
    // The sounds belong to the system, so they are released before it.
    for (Tonal::SoundI* s : sounds)
        s->release(true);
    TONAL_System_Release(sys);
    return r;
}

class StreamsReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        printf("\n%d streams in real time (400 ms decode buffers, each source stalling 50 ms once a second)\n",
               kStreams);
        for (bool raw : {false, true}) {
            // 6 s is shorter than the 10 s files, so streams playing at normal speed do not reach
            // their end during the run.
            const RealTime r = playInRealTime(raw, 6.0);
            if (!r.ok) {
                printf("  %-4s unavailable\n", raw ? "raw" : "wav");
                continue;
            }
            printf("  %-4s starvations %d, decode-ahead margin min %.1f ms mean %.1f ms, CPU %.1f%% of the audio's "
                   "duration\n",
                   raw ? "raw" : "wav", r.starvations, r.minMarginMs, r.meanMarginMs, 100.0 * r.cpuShare);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Writes the files before any benchmark starts; otherwise the first row to ask for them would
    // bear the cost.
    files();
    benchmark::RegisterBenchmark("read-wav/ours", [](benchmark::State& s) { readOurs(s, false); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read-wav/libsndfile", [](benchmark::State& s) { readSndFile(s, false); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read-raw/ours", [](benchmark::State& s) { readOurs(s, true); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read-raw/libsndfile", [](benchmark::State& s) { readSndFile(s, true); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    StreamsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Must stay after the benchmarks and the reporter's real-time runs, which open these files by
    // path.
    removeFiles();
    return BenchExitCode();
}
