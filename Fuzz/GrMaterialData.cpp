// Fuzz target for material data: the header check, the chunk walk with the material
// header (GRMT) and the fixed-function layer chunk (GRSN) with its conversion, whose
// layers then go through the stage compiler pass by pass. Every read must stay inside
// the input; a layer chunk is either refused or every layer's texture and transform
// index is in range. The same bytes then go the way embedded data goes: a material
// made from them with the textures and transforms the header asks for, resolved,
// every pass of its file shader asked for (each stage on one of the material's
// textures and transforms) and its shader chunk handed out as the back end asks.
//
// Input: material data as it stands.
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned kTextures = 8;
HGrTexture s_textures[kTextures];

// A material made from the bytes, resolved and drawn as far as the core goes.
void LoadEmbedded(const uint8_t* bytes, size_t size, const GrMaterialHeader* header) {
    const unsigned textures = header && header->textureCount <= kTextures ? header->textureCount : 1;
    const unsigned transforms = header ? header->texTransformRange : 0; // 0..8 when read
    if (!size)
        return; // the creator's contract: embedded data has bytes
    int32_t list[8];
    for (unsigned i = 0; i < transforms; ++i)
        list[i] = (int32_t)(7 - i);
    HGrMaterial material = GrMaterialCreateFromData((unsigned)size, bytes, textures, s_textures, transforms, list, 0);
    if (!material)
        return;
    CIGrMaterial* object = GrMaterialDeref(material);
    GrMaterialIsReady(material);
    GrMaterialDrawInfo info;
    GrMaterialGetDrawInfo(object, &info);
    if (GrMaterialIsUsable(object)) {
        uint32_t stageCount[KMAT_MAX_LAYERS + 1] = {};
        GrStageRecord records[16];
        for (unsigned pass = 0; pass <= KMAT_MAX_LAYERS; ++pass) {
            stageCount[pass] = 9;
            uint32_t flags = 0;
            int last = 0;
            if (!DdiShaderGetPass(info.shaderId, pass, stageCount, records, &flags, &last))
                break;
            for (unsigned i = 0; i < stageCount[pass]; ++i) {
                if (records[i].texLayer != -1 && (unsigned)records[i].texLayer >= textures)
                    abort();
                if (records[i].texTransform != -1 && (records[i].texTransform < 0 || records[i].texTransform > 7))
                    abort();
            }
            if (last)
                break;
        }
        DdiShaderBinary binary;
        if (DdiShaderGetBinary(info.shaderId, KMAT_DATA_CHUNK_DX9, &binary) &&
            (binary.bytes > size || binary.transformCount != transforms))
            abort();
    }
    HandleClose(material);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    ImgDims dims;
    dims.x = dims.y = 8;
    for (HGrTexture& texture : s_textures)
        texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(copy.get(), data, size);
    const uint8_t* bytes = copy.get();
    if (GrMaterialDataCheck(bytes, size)) {
        LoadEmbedded(bytes, size, nullptr);
        return 0;
    }
    GrMaterialHeader header;
    const bool haveHeader = GrMaterialDataReadHeader(bytes, size, &header);
    LoadEmbedded(bytes, size, haveHeader ? &header : nullptr);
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
