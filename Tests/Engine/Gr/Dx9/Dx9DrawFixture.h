// Dx9DrawFixture: draw batches over the Direct3D 9 stand-in with a scripted
// material side: a batch writer for command 21 and its items, the core's texture
// sets, views, group, texture and bump matrices behind the callback table, and
// shader operations whose passes and register maps the tests choose.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <map>
#include <string>
#include <vector>

namespace dx9draw {
using namespace dx9test;

// One pass of a scripted material.
struct Pass {
    uint32_t flags = 0;
    std::vector<uint32_t> layers = {};         // texture layer by sampler
    std::vector<uint32_t> pixelConstants = {}; // {id, register} pairs; empty: none
    std::vector<uint32_t> transforms = {};     // texture transform words by coordinate
    std::vector<uint32_t> texGen = {};
};
struct Material {
    std::vector<Pass> passes;
};
struct BindCall {
    uint32_t shaderId, pass, fvf, dirLights, pointLights;
};
struct DrawScript {
    std::map<uint32_t, Material> materials;         // by shader id
    std::map<uint32_t, std::vector<uint32_t>> sets; // texture set id -> texture ids
    int32_t map[DX_SHADER_CONSTANTS];               // the register map every bind hands out
    std::vector<BindCall> binds;
    std::vector<float> deviceConstants; // 4 per material constant
    std::vector<float> perturb;         // 4 per coordinate
    float view[4][4], projection[4][4], eye[3];
};
inline DrawScript s_draw;

inline std::vector<Dx9Binding> s_bindings;
inline uint32_t ScriptedSelectPass(DxContext*, uint32_t shaderId, unsigned pass, Dx9PassInfo* out, int* last) {
    auto found = s_draw.materials.find(shaderId);
    if (found == s_draw.materials.end() || pass >= found->second.passes.size())
        return 0;
    const Pass& p = found->second.passes[pass];
    out->samplerCount = (uint32_t)p.layers.size();
    out->texLayers = p.layers.empty() ? nullptr : p.layers.data();
    out->passFlags = p.flags;
    s_bindings.clear();
    for (size_t i = 0; i + 1 < p.pixelConstants.size(); i += 2)
        s_bindings.push_back({p.pixelConstants[i], p.pixelConstants[i + 1]});
    out->constants = {s_bindings.empty() ? nullptr : s_bindings.data(), (uint32_t)s_bindings.size()};
    out->texCoordCount = (uint32_t)p.transforms.size();
    out->texTransform = p.transforms.empty() ? nullptr : p.transforms.data();
    out->texGen = p.texGen.empty() ? nullptr : p.texGen.data();
    *last = pass + 1 == found->second.passes.size();
    return 1;
}
inline void ScriptedBind(DxContext* context, uint32_t shaderId, uint32_t, unsigned pass, uint32_t fvf,
                         uint32_t dirLights, uint32_t pointLights, const DxConstOverride*, uint32_t,
                         int32_t* registerMap) {
    s_draw.binds.push_back({shaderId, pass, fvf, dirLights, pointLights});
    if (context->vertexFormat != fvf) {
        DxSetVertexFormat(context, fvf);
        context->vertexFormat = fvf;
    }
    memcpy(registerMap, s_draw.map, sizeof(s_draw.map));
}

inline uint32_t TextureSetGet(uint32_t setId, const uint32_t** ids) {
    auto found = s_draw.sets.find(setId);
    if (found == s_draw.sets.end()) {
        *ids = nullptr;
        return 0;
    }
    *ids = found->second.data();
    return (uint32_t)found->second.size();
}
inline int ViewMatrices(uint32_t, float view[4][4], float projection[4][4], float eye[3]) {
    memcpy(view, s_draw.view, sizeof(s_draw.view));
    memcpy(projection, s_draw.projection, sizeof(s_draw.projection));
    memcpy(eye, s_draw.eye, sizeof(s_draw.eye));
    return 1;
}
inline uint32_t DeviceConstants(uint32_t, const float** values) {
    *values = s_draw.deviceConstants.empty() ? nullptr : s_draw.deviceConstants.data();
    return (uint32_t)s_draw.deviceConstants.size() / 4;
}
inline void PerturbMatrices(uint32_t, unsigned count, const uint32_t*, float (*out)[4]) {
    for (unsigned i = 0; i < count && 4 * i + 3 < s_draw.perturb.size(); ++i)
        memcpy(out[i], &s_draw.perturb[4 * i], 16);
}

// Writes a command 21 with its items.
class Batch {
public:
    explicit Batch(uint32_t ambient = 0) : m_bytes(DdiDrawBatch::SIZE, 0) {
        DdiPutU32(m_bytes.data(), 0, DdiDrawBatch::SIZE);
        DdiPutU32(m_bytes.data(), 4, DDI_CMD_DRAW_BATCH);
        DdiPutU32(m_bytes.data(), DdiDrawBatch::AMBIENT, ambient);
    }
    Batch& State(uint32_t shader, uint32_t flags) { return Add(DDI_ITEM_STATE, DdiState::SIZE, {shader, flags}); }
    Batch& Key(uint32_t set, float depth = 1.0f) {
        uint32_t bits;
        memcpy(&bits, &depth, 4);
        return Add(DDI_ITEM_SECOND_KEY, DdiSecondKey::SIZE, {set, bits});
    }
    struct Draw {
        uint32_t geoset = 1, view = 1, flags = 0, color = 0xFFFFFFFF, section = 0, lights = 0, model = 1;
        const void* overrides = nullptr;
        uint32_t overrideCount = 0;
        uint32_t type = DDI_ITEM_DRAW_GEOSET;
    };
    Batch& Geoset(const Draw& d) {
        Add(d.type, DdiDraw::SIZE, {d.model, 0, d.geoset, d.view, d.flags, d.color, d.section, d.lights});
        DdiPutPtr(m_bytes.data() + m_last, DdiDraw::KEYED_PTR, d.overrides);
        DdiPutU32(m_bytes.data() + m_last, DdiDraw::KEYED_COUNT, d.overrideCount);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() {
        DdiPutU32(m_bytes.data(), DdiDrawBatch::LENGTH, (uint32_t)m_bytes.size());
        return m_bytes;
    }

private:
    Batch& Add(uint32_t type, uint32_t size, std::vector<uint32_t> words) {
        m_last = m_bytes.size();
        std::vector<uint8_t> record = Record(type, size, std::move(words));
        m_bytes.insert(m_bytes.end(), record.begin(), record.end());
        return *this;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_last = 0;
};

// A geoset of `triangles` separate triangles over `vertices` positions (at least
// 3 x triangles), so that a draw's primitive count tells which geoset it was.
inline Geoset TriangleGeoset(uint32_t triangles, uint32_t vertices = 0, uint32_t fvf = GR_FVF_POSITION) {
    Geoset g;
    g.fvf = fvf;
    g.vertexCount = vertices > 3 * triangles ? vertices : 3 * triangles;
    g.verticesInUse = g.vertexCount;
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    g.vertices.assign((size_t)stride * g.vertexCount, 0);
    for (uint32_t i = 0; i < g.vertexCount; ++i) {
        const float position[3] = {(float)(i % 3), (float)(i % 2), 0.5f};
        memcpy(&g.vertices[(size_t)i * stride], position, 12);
    }
    for (uint16_t i = 0; i < 3 * triangles; ++i)
        g.indices.push_back(i);
    return g;
}

class DrawTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        DxTargetRegister();
        DxShaderRegister();
        DxDrawRegister();
        DxDrawShaderOpsReset();
        g_dxDrawShaderOps.selectPass = ScriptedSelectPass;
        g_dxDrawShaderOps.bindVertexShader = ScriptedBind;
        s_draw = DrawScript{};
        for (int32_t& entry : s_draw.map)
            entry = -1;
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        memcpy(s_draw.view, identity, sizeof(identity));
        memcpy(s_draw.projection, identity, sizeof(identity));
        m_table[DDI_CB_TEXTURE_SET_GET] = (DdiCallback)TextureSetGet;
        m_table[DDI_CB_VIEW_DEVICE_MATRICES] = (DdiCallback)ViewMatrices;
        m_table[DDI_CB_DEVICE_CONSTANTS] = (DdiCallback)DeviceConstants;
        m_table[DDI_CB_MODEL_PERTURB_MATRICES] = (DdiCallback)PerturbMatrices;
        s_core.matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    }
    void TearDown() override {
        DxDrawShaderOpsReset();
        ResourceTest::TearDown();
    }
    // Runs a batch and answers the handler's own result (lost and restore included).
    static uint32_t Execute(Batch& batch) {
        const std::vector<uint8_t>& bytes = batch.Bytes();
        uint32_t consumed = 0;
        return Dx9DdiDispatch(kContext, Dx9GetContext(kContext), bytes.data(), (uint32_t)bytes.size(), &consumed);
    }
    // Maps a constant id to a register (count registers).
    static void Map(uint32_t id, uint32_t reg, uint32_t count = 1) { s_draw.map[id] = (int32_t)(reg | count << 16); }
    // The primitive counts of the draws since the last present, in order.
    static std::vector<uint32_t> DrawnPrimitives(const DxContext* context) {
        std::vector<uint32_t> counts;
        for (UINT i = 0; i < context->device->m_drawCount; ++i)
            counts.push_back(context->device->m_draws[i].primitiveCount);
        return counts;
    }
    // The log lines from the first line of a method on (empty when none).
    static std::vector<std::string> LinesFrom(const char* method, unsigned nth = 1) {
        std::vector<std::string> lines;
        const std::string prefix = std::string(method) + "(";
        unsigned seen = 0;
        for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
            std::string line = PlatD3d9LogLine(i);
            if (seen < nth && line.compare(0, prefix.size(), prefix) == 0)
                ++seen;
            if (seen >= nth)
                lines.push_back(line);
        }
        return lines;
    }
};

} // namespace dx9draw
