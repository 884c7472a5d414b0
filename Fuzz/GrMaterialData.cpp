// Fuzz target for material data: the header check, the chunk walk with the material
// header (GRMT) and the fixed-function layer chunk (GRSN) with its conversion, whose
// layers then go through the stage compiler pass by pass. Every read must stay inside
// the input; a layer chunk is either refused or every layer's texture and transform
// index is in range.
//
// Input: material data as it stands.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(copy.get(), data, size);
    const uint8_t* bytes = copy.get();
    if (GrMaterialDataCheck(bytes, size))
        return 0;
    GrMaterialHeader header;
    const bool haveHeader = GrMaterialDataReadHeader(bytes, size, &header);
    const unsigned textures = haveHeader ? header.textureCount : 2;
    const unsigned transforms = haveHeader ? header.texTransformRange : 2;
    GrFileLayer layers[KMAT_MAX_LAYERS];
    const unsigned count = GrMaterialDataReadLayers(bytes, size, textures, transforms, layers);
    if (count > KMAT_MAX_LAYERS)
        abort();
    for (unsigned i = 0; i < count; ++i) {
        if (layers[i].texture != -1 && (unsigned)layers[i].texture >= textures)
            abort();
        if (layers[i].texTransform != -1 && ((unsigned)layers[i].texTransform & 0xFF) >= transforms)
            abort();
        if (layers[i].op >= GR_TEXOPS)
            abort();
    }
    uint32_t ops[KMAT_MAX_LAYERS], flags[KMAT_MAX_LAYERS];
    for (unsigned i = 0; i < count; ++i) {
        ops[i] = layers[i].op;
        flags[i] = layers[i].flags;
    }
    uint32_t stageCount[KMAT_MAX_LAYERS + 1] = {};
    GrStageRecord records[16];
    for (unsigned pass = 0; count && pass <= KMAT_MAX_LAYERS; ++pass) {
        stageCount[pass] = 9;
        int last = 0;
        if (!GrStageBuildPass(count, ops, flags, pass, stageCount, records, &last) || last)
            break;
    }
    return 0;
}
