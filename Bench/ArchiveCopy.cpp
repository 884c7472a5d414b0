// The archive copy against a plain copy of the same file: a source archive of many
// contents (one to three streams each, 1 to 64 KiB, some named by two ids) is copied
// into a fresh destination archive with ExeFileCopy, published once and waited for;
// the reference copies the source archive's file with read and write in 1 MiB pieces
// and one fsync, as the publication ends with a flush. Both read a source the page cache
// holds after the first round. MB/s counts the source's stored stream bytes for both.
//
// Default: 2000 contents (about 65 MiB); QV_BENCH_COPY_CONTENTS=n sets the count. The
// files go to a fresh folder under QV_BENCH_DIR (default /var/tmp), removed at the end.
// The ratio printed is the plain copy's time over ours (throughput; above 1 means faster).
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint32_t s_contents = 2000;
std::string s_dir;
uint64_t s_storedBytes;

std::string SourcePath() {
    return s_dir + "/Src.dat";
}
std::string DestinationPath() {
    return s_dir + "/Dst.dat";
}
std::string PlainPath() {
    return s_dir + "/Plain.dat";
}

ExeArchiveMgr* Open(const std::string& path) {
    return BenchArchiveOpen(path, EXE_FILE_OPEN_WRITE);
}

uint32_t Mix(uint32_t x) {
    x *= 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    return x ^ (x >> 13);
}

// The source: content i has ids 2i+1 (and 2i+2 for every third), 1 to 3 streams.
bool BuildSource() {
    unlink(SourcePath().c_str());
    ExeArchiveMgr* mgr = Open(SourcePath());
    if (!mgr)
        return false;
    ExeFileSetAutoWriteBack(mgr, false);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < s_contents; ++i) {
        uint32_t id = 2 * i + 1;
        uint32_t streams = 1 + Mix(i) % 3;
        for (uint32_t s = 0; s < streams; ++s) {
            uint32_t bytes = 1024 + Mix(i * 4 + s) % (63 * 1024);
            data.resize(bytes);
            for (uint32_t k = 0; k < bytes; ++k)
                data[k] = (uint8_t)Mix(i ^ (k << 8) ^ s);
            uint32_t opened = 0;
            ExeFileWrite(mgr, id, (uint8_t)s, data.data(), bytes, EXE_FILE_WRITE_RAW, &opened);
            ExeFileClose(mgr, id, (uint8_t)s, &opened);
        }
        if (i % 3 == 0)
            ExeFileLink(mgr, id + 1, id);
    }
    ExeFileSetAutoWriteBack(mgr, true);
    BenchArchiveWaitPublished(mgr);
    TArray<ExeArchiveListRecord> list;
    ExeFileListFiles(mgr, &list);
    s_storedBytes = 0;
    for (const ExeArchiveListRecord& r : list)
        s_storedBytes += r.size;
    BenchArchiveClose(mgr, SourcePath());
    return true;
}

bool KeepGoing(void*, uint64_t, uint64_t) {
    return true;
}

void BM_Copy_Ours(benchmark::State& state) {
    ExeArchiveMgr* src = Open(SourcePath());
    if (!src) {
        state.SkipWithError("source");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        unlink(DestinationPath().c_str());
        state.ResumeTiming();
        ExeArchiveMgr* dst = Open(DestinationPath());
        if (!dst) {
            state.SkipWithError("destination");
            break;
        }
        TArray<ExeArchiveListRecord> list;
        ExeFileListFiles(src, &list);
        bool canceled = false;
        ExeFileCopy(src, dst, &list, KeepGoing, nullptr, &canceled);
        BenchArchiveWaitPublished(dst);
        BenchArchiveClose(dst, DestinationPath());
    }
    BenchArchiveClose(src, SourcePath());
    state.SetBytesProcessed((int64_t)(s_storedBytes * state.iterations()));
}

void BM_Copy_Plain(benchmark::State& state) {
    std::vector<char> buffer(1u << 20);
    for (auto _ : state) {
        int in = open(SourcePath().c_str(), O_RDONLY);
        int out = open(PlainPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            state.SkipWithError("open");
            break;
        }
        for (;;) {
            ssize_t got = read(in, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            if (write(out, buffer.data(), (size_t)got) != got) {
                state.SkipWithError("write");
                break;
            }
        }
        fsync(out);
        close(out);
        close(in);
    }
    state.SetBytesProcessed((int64_t)(s_storedBytes * state.iterations()));
}

void RemoveFiles() {
    unlink(SourcePath().c_str());
    unlink(DestinationPath().c_str());
    unlink(PlainPath().c_str());
    rmdir(s_dir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    ExeIoInitialize();
    if (const char* count = getenv("QV_BENCH_COPY_CONTENTS"))
        if (atoi(count) > 0)
            s_contents = (uint32_t)atoi(count);
    s_dir = BenchMakeScratchDir("qv-copy-bench");
    if (s_dir.empty())
        return 1;
    if (!BuildSource()) {
        RemoveFiles();
        return 1;
    }
    printf("source archive in %s: %u contents, %.1f MiB of stored streams\n", s_dir.c_str(), s_contents,
           (double)s_storedBytes / (1 << 20));

    benchmark::RegisterBenchmark("BM_ArchiveCopy/ours", BM_Copy_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ArchiveCopy/plain", BM_Copy_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
    BenchRunWithRatios(&argc, argv);
    RemoveFiles();
    StartupShutdown();
    return BenchExitCode();
}
