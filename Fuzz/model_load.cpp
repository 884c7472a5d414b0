// Fuzz target for the model file loader: the input is a loose model file, written to
// disk and loaded through ModelFileLoad into its geometry and skeleton records, then
// the cache is emptied for the next input. Every input must load or fail with a
// logged result code, read nothing outside the file (ASan), and reach no assertion
// (an assertion aborts). A loaded record must be consistent: a failed one is empty.
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Fuzz/FuzzLoader.h"

#include <cstdint>
#include <cstdlib>

namespace {

FuzzScratch s_scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        FuzzLoaderStart(&s_scratch, "ModelLoad", "model.mdl");
        // The session-long tables the loads fill (the material constants' names among
        // them) go at exit as the program's own end frees them, not as leaks.
        atexit(StartupShutdown);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (s_scratch.folder.empty() || size > (1u << 20) || !s_scratch.Write(data, size))
        return 0;
    CModelGeometryRecord* geometry = nullptr;
    CModelSkeletonRecord* skeleton = nullptr;
    ModelFileLoad(s_scratch.path, &geometry, &skeleton, nullptr);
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
