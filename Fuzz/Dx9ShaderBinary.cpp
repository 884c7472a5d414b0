// Fuzz target for a material's Direct3D 9 shader chunk (DX9S): validation, then, when
// it passes, the whole technique path on a back-end context without a device: the
// choice of a technique, the loading of its passes through the shader cache (where
// the records meet the cache's own checks), the sampler lists with the anisotropy
// upgrade, and the application of every pass. Every read must stay inside the chunk.
//
// Input: byte 0 the material's texture count (low 3 bits) and detail level (bits
// 3-4), byte 1 the anisotropy caps; the rest is the chunk's payload.
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Engine/Gr/GrDdi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t textures = data[0] & 7;
    const uint32_t level = data[1] & 0x8 ? 16 : data[1] & 0x4 ? 8 : data[1] & 0x2 ? 4 : 0;
    const uint32_t bytes = (uint32_t)(size - 2);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes ? bytes : 1]);
    if (bytes)
        memcpy(copy.get(), data + 2, bytes);
    if (!Dx9ShaderBinaryValidate(copy.get(), bytes, textures))
        return 0;

    static const uint32_t kTransforms[2] = {3, 4};
    const DdiShaderBinary binary = {copy.get(), bytes, 0x1000, kTransforms, 2, textures};
    DxContext context;
    context.shaderDetail = (data[0] >> 3) & 3;
    context.adapter.pixelShaderVersion = 0xFFFF0200;
    context.adapter.vertexShaderVersion = 0xFFFE0101;
    context.shaderCache = Dx9ShaderCacheCreate(nullptr);
    Dx9Shader* shader = Dx9ShaderBinaryCreateFrom(&context, 1, &binary, level);
    for (unsigned pass = 0; pass < shader->GetPassCount(); ++pass) {
        Dx9PassInfo info;
        if (!shader->ApplyPass(pass, &info))
            abort();
        uint32_t vs, lighting, count;
        const uint32_t* texGen;
        shader->GetVertexInfo(pass, &vs, &lighting, &count, &texGen);
        if (count > 7)
            abort();
    }
    delete shader;
    Dx9ShaderCacheDestroy(context.shaderCache);
    return 0;
}
