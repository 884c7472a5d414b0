// Dx9ShaderGen: the vertex shader generator (see Dx9ShaderGen.h).
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

Dx9ShaderGenResult Dx9ShaderGen::Generate(TArray<uint32_t>* tokens, TArray<uint32_t>* constants, uint32_t flags,
                                          uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                          uint32_t boneCount) {
    (void)flags, (void)vertexFormat, (void)texGenCount, (void)texGen, (void)boneCount;
    ArrayClear(tokens);
    ArrayClear(constants);
    return DX9_SHADER_GEN_FAILED;
}
