// Fuzz target: arbitrary bytes as a Light chunk body, loaded into a fresh light list.
// Every input must end in a whole list or in nothing added: no read outside the input
// (the body is an exactly sized copy), no assertion, no light left open afterwards.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLight.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    MapLightList* list = MapLightCreate();
    const int loaded = MapLightLoad(list, (uint32_t)body.size(), body.empty() ? nullptr : body.data());
    const unsigned count = MapLightCount(list);
    if (loaded) {
        FuzzCheck(body.size() >= 7);
        FuzzCheck(count == (unsigned)(body[5] | body[6] << 8));
        FuzzCheck(7 + (size_t)count * MAP_LIGHT_FILE_RECORD_BYTES <= body.size());
        for (unsigned i = 0; i < count; ++i) {
            const MapLightRecord* r = MapLightGet(list, i);
            FuzzCheck(r && r->intensity >= -30.0f && r->intensity < 30.0f && std::isfinite(r->range1));
        }
    } else {
        FuzzCheck(count == 0);
    }
    MapLightDestroy(list);
    return 0;
}
