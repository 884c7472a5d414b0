// Fuzz target: arbitrary bytes as a Locations chunk body (an exactly sized copy, so a
// read beyond it is caught), bloated as a Stripped body and imported as a Bloated one.
// Every input must end in the lists or a logged refusal: no read outside the input, no
// assertion, no leak; what a bloat writes must import, and a refused bloat appends nothing.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Locations/Locations.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    TArray<uint8_t> bloated;
    if (LocBloatData((uint32_t)body.size(), body.data(), &bloated)) {
        const std::vector<uint8_t> copy(bloated.Data(), bloated.Data() + bloated.Count());
        Locations* locations = LocCreateFromData((uint32_t)copy.size(), copy.data());
        FuzzCheck(locations != nullptr);
        LocDestroy(locations);
    } else {
        FuzzCheck(bloated.Count() == 0);
    }
    if (Locations* locations = LocCreateFromData((uint32_t)body.size(), body.data()))
        LocDestroy(locations);
    return 0;
}
