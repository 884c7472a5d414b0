// Fuzz target for the collision data of model files: the input is a loose collision
// file (the chunks of stream 11), opened through ModelOpenCollisionData and read with
// ModelReadCollisionInfo and ModelReadCollisionPlanes. No input may read outside the
// file or assert; what comes back must be consistent: one flag and one count per plane
// set, and as many planes as the counts add up to.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Model/Model.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>

namespace {

FuzzScratch s_scratch;

bool OnAssert(const char*, const char*, unsigned) {
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    ErrSetAssertHook(OnAssert);
    s_scratch.Make("qv-fuzz-model-collision-", "collision.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20) || !s_scratch.Write(data, size))
        return 0;

    uint32_t error = 0;
    HFile file = ModelOpenCollisionData(s_scratch.path, &error);
    if (!file)
        return 0;
    uint32_t skeletonFlags = 0, geometryFlags = 0;
    TArray<ModelCollisionRecord> records;
    TArray<ModelCylinder> cylinders;
    ModelReadCollisionInfo(file, &skeletonFlags, &geometryFlags, &records, &cylinders);
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    if (flags.Count() != counts.Count())
        __builtin_trap();
    uint64_t total = 0;
    for (unsigned i = 0; i < counts.Count(); ++i)
        total += counts.Data()[i];
    if (total != planes.Count())
        __builtin_trap();
    HandleClose(file);
    return 0;
}
