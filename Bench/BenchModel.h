// BenchModel: the main of a model benchmark. Everything the models write or read lies
// in a scratch folder of their own (QV_ROOT), the graphics core runs on a device whose
// back end accepts every command, and QV_BENCH_LOG shows the log on stderr.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"

#include "Bench/BenchLog.h"
#include "Bench/BenchRatio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Writes bytes as a file of the scratch folder; the program's name of it (empty when
// the path cannot be converted).
inline std::u16string BenchModelWriteFile(const std::string& folder, const std::string& name,
                                          const std::string& bytes) {
    const std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    char16_t wide[MAX_PATH];
    return OsPathFromPosix(path.c_str(), wide, MAX_PATH) ? std::u16string(wide) : std::u16string();
}

// Runs the registered benchmarks with `folder` set to the scratch folder; 1 when the
// folder cannot be made.
inline int BenchModelMain(int* argc, char** argv, const char* name, std::string* folder) {
    std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    *folder = pattern;
    setenv("QV_ROOT", pattern.c_str(), 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    ExeIoInitialize();
    if (getenv("QV_BENCH_LOG"))
        BenchLogToStderr();
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    BenchRunWithRatios(argc, argv);
    ModelPurgeUnused();
    HandleClose(device);
    StartupShutdown();
    std::error_code error;
    std::filesystem::remove_all(*folder, error);
    return BenchExitCode();
}
