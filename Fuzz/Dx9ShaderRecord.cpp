// Fuzz target for the shader cache's reading of compiled shader records, as material
// files carry them: the record is added twice (it must intern to one id), its
// binding list is built through the pixel or vertex path, and it is released twice.
// A record is either refused or every part of it lies inside its bytes; token
// streams are walked for their end token without a step past their count. The
// cache has no device, so nothing is created; the walk and the bindings still run.
//
// Input: the record bytes as they stand (the size field decides how much is read).
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so the sanitizers see any read past the record (never a null
    // pointer: an empty input is a record of no bytes).
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size)
        memcpy(copy.get(), data, size);
    const uint8_t* bytes = copy.get();
    Dx9ShaderCache* cache = Dx9ShaderCacheCreate(nullptr);
    const uint32_t id = Dx9ShaderCacheAdd(cache, bytes, (uint32_t)size);
    if (id != DX_SHADER_NO_ID) {
        if (Dx9ShaderCacheAdd(cache, bytes, (uint32_t)size) != id)
            abort();
        Dx9BindingList bindings;
        if (Dx9ShaderCacheIsPixelShader(cache, id))
            Dx9ShaderCacheGetPixelShader(cache, id, &bindings);
        else
            Dx9ShaderCacheGetVertexShader(cache, &bindings, id, 0, 0, 0, nullptr, 0);
        Dx9ShaderCacheRelease(cache, id);
        Dx9ShaderCacheRelease(cache, id);
    }
    Dx9ShaderCacheDestroy(cache);
    return 0;
}
