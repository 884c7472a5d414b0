// Dx9ShaderFixture: a device context with its shader objects and cache on the
// recording device, and a scripted core behind the callback table: materials whose
// passes are stage records written by hand (asked for by pass and budget), the
// anisotropy metric, named material constants and the device's constant array.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrStage.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Fixtures/ShaderRecordWriter.h"

#include <functional>

namespace dx9test {

// A pass as the scripted core answers it: the records for a budget (empty: decline).
typedef std::function<std::vector<GrStageRecord>(unsigned pass, uint32_t budget, uint32_t* shaderFlags, int* last)>
    PassScript;

struct ShaderCore {
    std::map<uint32_t, PassScript> shaders;
    std::vector<std::pair<unsigned, uint32_t>> asks; // pass, budget
    uint32_t anisotropyMetric = 0;                   // metric 12; 0 = unset
    std::map<std::string, uint32_t> constantIds;     // named material constants
    std::vector<float> deviceConstants;              // four per constant
    std::vector<std::string> log;                    // "severity text"
};
inline ShaderCore s_shaders;

inline int GetPass(uint32_t shaderId, unsigned pass, uint32_t* stageCount, GrStageRecord* records,
                   uint32_t* shaderFlags, int* last) {
    s_shaders.asks.push_back({pass, stageCount[pass]});
    auto found = s_shaders.shaders.find(shaderId);
    *shaderFlags = 0;
    *last = 0;
    if (found == s_shaders.shaders.end())
        return 0;
    std::vector<GrStageRecord> list = found->second(pass, stageCount[pass], shaderFlags, last);
    if (list.empty() || list.size() > stageCount[pass])
        return 0;
    stageCount[pass] = (uint32_t)list.size();
    memcpy(records, list.data(), list.size() * sizeof(GrStageRecord));
    return 1;
}
inline int ShaderMetric(uint32_t, unsigned metric, uint32_t* value) {
    *value = 0;
    if (metric != GR_METRIC_ANISOTROPY || !s_shaders.anisotropyMetric)
        return 0;
    *value = s_shaders.anisotropyMetric;
    return 1;
}
inline uint32_t MatConstId(const char* name, unsigned) {
    auto [it, added] = s_shaders.constantIds.emplace(name, (uint32_t)s_shaders.constantIds.size());
    return it->second;
}
inline uint32_t DeviceConstants(uint32_t, const float** values) {
    *values = s_shaders.deviceConstants.empty() ? nullptr : s_shaders.deviceConstants.data();
    return (uint32_t)s_shaders.deviceConstants.size() / 4;
}
inline void ShaderLogSink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow += (char)*c;
    s_shaders.log.push_back(std::to_string(severity) + " " + narrow);
}

// A texture stage: the texture of a layer through coordinate set 0, colour op 0
// (select the texture), alpha passed through.
inline GrStageRecord Stage(int32_t texLayer = 0, int32_t colorOp = 0, int32_t alphaOp = GR_TEXOP_CURRENT,
                           int32_t argBits = GR_ARG1_TEXTURE, int32_t texFlags = 0, int32_t texArray = 0,
                           int32_t texTransform = -1) {
    return {argBits, colorOp, alphaOp, texFlags, texLayer, texArray, texTransform, -1, -1};
}
inline GrStageRecord End(int32_t bufferOp, int32_t texFlags = 0) {
    return {0, bufferOp, (int32_t)GR_TEXOP_NONE, texFlags, -1, GR_TEXARRAY_NONE, -1, -1, -1};
}
// A material of fixed passes (the last one last), each given at any budget it fits.
inline PassScript Passes(std::vector<std::vector<GrStageRecord>> passes, uint32_t flags = 0) {
    return [passes, flags](unsigned pass, uint32_t, uint32_t* shaderFlags, int* last) {
        *shaderFlags = flags;
        if (pass >= passes.size())
            return std::vector<GrStageRecord>{};
        *last = pass + 1 == passes.size();
        return passes[pass];
    };
}

class ShaderTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        DxShaderRegister();
        s_shaders = ShaderCore{};
        m_table[DDI_CB_SHADER_GET_PASS] = (DdiCallback)GetPass;
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)ShaderMetric;
        m_table[DDI_CB_MATCONST_GET_ID] = (DdiCallback)MatConstId;
        m_table[DDI_CB_DEVICE_CONSTANTS] = (DdiCallback)DeviceConstants;
        LogAddSink(ShaderLogSink);
    }
    void TearDown() override {
        LogRemoveSink(ShaderLogSink);
        g_dx9CreateBinaryShader = nullptr;
        PlatD3d9SetVertexShaderValidator(nullptr);
        PlatD3d9SetVertexShaderLimits(0, 0);
        ResourceTest::TearDown();
    }
    static size_t Logged(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : s_shaders.log)
            n += line.find(text) != std::string::npos;
        return n;
    }
    // The program the generator writes for a key, as the device must have received it.
    static std::vector<uint32_t> Program(uint32_t flags, uint32_t vertexFormat, std::vector<uint32_t> texGen,
                                         uint32_t bones) {
        TArray<uint32_t> tokens, constants;
        if (Dx9ShaderGen::Generate(&tokens, &constants, flags, vertexFormat, (uint32_t)texGen.size(), texGen.data(),
                                   bones) != DX9_SHADER_GEN_OK)
            return {};
        return std::vector<uint32_t>(tokens.Data(), tokens.Data() + tokens.Count());
    }
    static std::vector<uint32_t> Tokens(const IDirect3DVertexShader9* shader) {
        if (!shader)
            return {};
        return std::vector<uint32_t>(shader->m_tokens, shader->m_tokens + shader->m_tokenCount);
    }
};

} // namespace dx9test
