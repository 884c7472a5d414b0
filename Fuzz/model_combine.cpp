// Fuzz target for the mesh combine: the input holds two to four model files (a count
// byte, then per file a 32-bit little-endian length and its bytes; the last file takes
// what is left), each written to disk and loaded by the model file loader, which
// refuses what it must; the geometry records it gives are combined for one fixed
// skeleton. The combine must read and write nothing outside any record (ASan, UBSan)
// and reach no assertion (an assertion aborts); its output geosets address only their
// own vertices.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr unsigned kMaxFiles = 4;
constexpr unsigned kBones = 8;

std::string s_dir, s_files[kMaxFiles];
char16_t s_paths[kMaxFiles][MAX_PATH];

bool AbortOnAssert(const char*, const char*, unsigned) {
    abort();
}

void Remove() {
    for (const std::string& file : s_files)
        if (!file.empty())
            unlink(file.c_str());
    if (!s_dir.empty())
        rmdir(s_dir.c_str());
}

// Bones 0..7: a chain 0 <- 1 <- 2 <- 3 and roots 4..7, each with an action point on
// track 1 or none.
CModelSkeletonRecord* FixedSkeleton() {
    CModelSkeletonRecord* skeleton = ModelSkeletonRecordCreate(u"skeleton");
    ModelSkeletonFields& s = skeleton->m_s;
    s.m_bones = (ModelBone*)MemNew(kBones * sizeof(ModelBone));
    memset(s.m_bones, 0, kBones * sizeof(ModelBone));
    for (unsigned i = 0; i < kBones; ++i)
        s.m_bones[i].flags = i > 0 && i < 4 ? i : 0;
    s.m_boneCount = kBones;
    s.m_actionPoints = (MdlActionPoint*)MemNew(2 * sizeof(MdlActionPoint));
    s.m_actionPoints[0] = MdlActionPoint{0xA1, {1, 2, 3}, 5, 1};
    s.m_actionPoints[1] = MdlActionPoint{0xB2, {0, 0, 0}, 2, 0};
    s.m_actionPointCount = 2;
    return skeleton;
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
    // The session-long tables the loads fill (the material constants' names among them)
    // go at exit as the program's own end frees them, not as leaks.
    atexit(StartupShutdown);
    const char* root = getenv("QV_ROOT");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/ModelCombineXXXXXX";
    if (mkdtemp(pattern.data())) {
        s_dir = pattern;
        for (unsigned i = 0; i < kMaxFiles; ++i) {
            s_files[i] = s_dir + "/piece" + std::to_string(i) + ".mdl";
            OsPathFromPosix(s_files[i].c_str(), s_paths[i], MAX_PATH);
        }
    }
    atexit(Remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (s_dir.empty() || size < 1 || size > (4u << 20))
        return 0;
    const unsigned count = 2 + data[0] % 3;
    size_t at = 1;
    CModelGeometryRecord* geometries[kMaxFiles] = {};
    for (unsigned i = 0; i < count; ++i) {
        size_t length = size - at;
        if (i + 1 < count) {
            uint32_t word = 0;
            if (size - at >= 4) {
                memcpy(&word, data + at, 4);
                at += 4;
            }
            length = word < size - at ? word : size - at;
        }
        FILE* f = fopen(s_files[i].c_str(), "wb");
        if (!f)
            return 0;
        if (length)
            fwrite(data + at, 1, length, f);
        fclose(f);
        at += length;
        ModelFileLoad(s_paths[i], &geometries[i], nullptr, nullptr);
        if (!geometries[i])
            __builtin_trap();
        ModelRecordAcquire(geometries[i]);
    }
    CModelSkeletonRecord* skeleton = FixedSkeleton();
    CModelGeometryRecord* target = ModelGeometryRecordCreate(u"");
    uint32_t results[kMaxFiles] = {};
    ModelCombineGeometry(target, count, geometries, skeleton, nullptr, results);
    for (uint32_t i = 0; i < target->m_geoCount; ++i) {
        const ModelGeoset& g = target->m_geosets[i];
        for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level)
            for (uint32_t k = 0; k < g.header.indices[level]; ++k)
                if (g.indices[level][k] >= g.header.vertices)
                    __builtin_trap();
    }
    delete target;
    delete skeleton;
    for (unsigned i = 0; i < count; ++i)
        ModelRecordRelease(geometries[i], false);
    ModelFileCacheReset();
    return 0;
}
