// Fuzz target: arbitrary bytes as a CubeMap chunk body (an exactly sized copy, so a read
// beyond it is caught), its sample images through the DDS cube decoder. Every input must
// end in an object of at most as many samples as the count says, each with a texture,
// whose nearest and first queries answer one of them, or in a logged refusal; either way,
// once the object is gone no cube texture is left: no read outside the input, no
// assertion, no leak.
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = LLVMFuzzerInitialize(nullptr, nullptr) == 0;
    (void)started;
    if (size > (1u << 22))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    MapCubeMap* cube = MapCubeMapCreateFromData((uint32_t)body.size(), body.empty() ? nullptr : body.data(), nullptr);
    if (cube) {
        FuzzCheck(size >= 11 && cube->samples.Count() == (unsigned)(body[9] | body[10] << 8));
        for (const MapCubeMapSample& sample : cube->samples)
            FuzzCheck(sample.texture != nullptr);
        const float origin[3] = {0, 0, 0};
        HGrTexture nearest = MapCubeMapGetNearest(cube, origin);
        FuzzCheck(nearest != nullptr);
        HGrTexture first = MapCubeMapGetFirst(cube, 1);
        FuzzCheck(!first || (cube->samples.Count() && (cube->samples[0].flags & 1)));
        HandleCloseSafe(first);
        MapCubeMapDestroy(cube);
    }
    FuzzCheck(GrTextureCubeGetDataCount() == 0);
    return 0;
}
