// Fuzz target for the model file loader: the input is a loose model file, written to
// disk and loaded through ModelFileLoad into its geometry and skeleton records, then
// the cache is emptied for the next input. Every input must load or fail with a
// logged result code, read nothing outside the file (ASan), and reach no assertion
// (an assertion aborts). A loaded record must be consistent: a failed one is empty.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string s_dir, s_file;
char16_t s_path[MAX_PATH];

bool AbortOnAssert(const char*, const char*, unsigned) {
    abort();
}

void Remove() {
    if (!s_file.empty())
        unlink(s_file.c_str());
    if (!s_dir.empty())
        rmdir(s_dir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    ExeIoInitialize();
    ErrSetAssertHook(AbortOnAssert);
    const char* root = getenv("QV_ROOT");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/ModelLoadXXXXXX";
    if (mkdtemp(pattern.data())) {
        s_dir = pattern;
        s_file = s_dir + "/model.mdl";
        OsPathFromPosix(s_file.c_str(), s_path, MAX_PATH);
    }
    atexit(Remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (s_dir.empty() || size > (1u << 20))
        return 0;
    FILE* f = fopen(s_file.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    CModelGeometryRecord* geometry = nullptr;
    CModelSkeletonRecord* skeleton = nullptr;
    ModelFileLoad(s_path, &geometry, &skeleton, nullptr);
    if (!geometry || !skeleton)
        __builtin_trap();
    // Empty records have no arrays; full ones have what their counts say.
    if ((geometry->m_geoCount && !geometry->m_geosets) || (skeleton->m_s.m_seqCount && !skeleton->m_s.m_sequences))
        __builtin_trap();
    for (uint32_t i = 0; i < skeleton->m_s.m_seqCount; ++i) {
        const ModelSequence& s = skeleton->m_s.m_sequences[i];
        if (s.eventCount && (s.firstEvent < skeleton->m_s.m_seqEvents ||
                             s.firstEvent + s.eventCount > skeleton->m_s.m_seqEvents + skeleton->m_s.m_seqEventCount))
            __builtin_trap();
    }
    ModelFileCacheReset();
    return 0;
}
