// Dx9Draw: the draw batch (command 21). Its draws are regrouped by vertex buffer
// within each section, then every run of draws that share a material is drawn pass
// by pass; for each draw only the state that changed is sent: textures, lights,
// vertex shader and constants, colour, depth and fog states, transforms, texture and
// bump matrices, then one DrawPrimitive or DrawIndexedPrimitive.
//
// Guarantees: draws keep their order between sections and within one vertex buffer;
// every render state, texture binding and constant of registers 0-52 (vertex) and
// 0-7 (pixel) goes to the device only when it differs from what the device holds; a
// driver-internal error on a draw stops the batch and asks for a restoration; after
// every reset of the draw state the first draw sends its fog and antialias states.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Draw flags (the draw record's material flags) the draw path reads.
enum : uint32_t {
    DRAW_DEPTH_EQUAL = 0x4,
    DRAW_LESSEQUAL_LATER_PASSES = 0x40,
    DRAW_NO_FOG = 0x100,
    DRAW_NO_ANTIALIAS = 0x200,
    DRAW_NO_DIRECTIONAL_LIGHTS = 0x1000,
    DRAW_DEPTH_WRITE_MASK = 0xE0000,
};
// Shader flags of the material item.
enum : uint32_t {
    MAT_NO_DEPTH_TEST = 0x80,
    MAT_NO_DEPTH_WRITE = 0x100,
    MAT_FACTOR_COLOR = 0x20000,
    MAT_FACTOR_ZERO = 0x40000,
    MAT_LIT = 0x80000,
    MAT_DEPTH_WRITE_KEEP = 0x400000,
    MAT_DEPTH_WRITE_OFF = 0x3800000,
    MAT_DEPTH_WRITE_SORTED = 0x4000000,
    MAT_DEPTH_BIAS = 0x40000000,
};
// Pass flags.
enum : uint32_t {
    PASS_NO_COLOR = 0x4,
    PASS_ALPHA_ONLY = 0x8,
    PASS_DEPTH_LESSEQUAL = 0x10,
    PASS_NO_DEPTH_TEST = 0x20,
    PASS_NO_DEPTH_WRITE = 0x40,
    PASS_BUMP_MATRICES = 0x400,
    PASS_TEXTURE_MATRICES = 0x800,
};
constexpr uint32_t kUnmapped = 0xFFFFFFFF;
constexpr unsigned kMaxTexCoords = 7;
constexpr unsigned kChainSlots = 4;
constexpr uint64_t kEightHours = 288000000000ull; // 100-ns units

// One draw of the batch after regrouping.
struct Item {
    const uint8_t* draw;
    const uint8_t* item22;
    const uint8_t* item25;
    uint32_t worldSpace; // the vertices are in world space already
    DxBufferAlloc* vertex;
    DxBufferAlloc* index;
    uint32_t vertexCount;
    int32_t next;
};
// One process-wide list: commands run on one thread.
std::vector<Item> s_items;
int32_t s_first = -1;

struct Chain {
    const void* key; // the vertex buffer
    int32_t first, last;
};

// What one batch adds to the counters.
struct BatchCounts {
    uint32_t draws, bindings, pass0Bindings;
};

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

DxDrawState MakeTemplate() {
    DxDrawState t = {};
    t.cameraPosition[3] = 1.0f;
    t.colorWrite = 0xFFFFFFFF;
    t.textureFactor = 0xFFFFFFFF;
    t.depthBias = 0.0f;
    t.depthFunc = D3DCMP_LESSEQUAL;
    t.depthWrite = 1;
    t.depthTest = 1;
    t.viewId = 0xFFFFFFFF;
    for (unsigned i = 0; i < DX_DRAW_LIGHTS; ++i)
        t.dirLights[i] = t.pointLights[i] = 0xFFFFFFFF;
    // The device's fog and antialias states are not known after a reset (a new device
    // holds fog off, one that drew the overlay holds whatever the frame left): the
    // first draw sends both.
    t.fogFlags = 0;
    t.fogFlagsKnown = 0;
    memcpy(t.view, kIdentity, sizeof(kIdentity));
    memcpy(t.projection, kIdentity, sizeof(kIdentity));
    memcpy(t.viewProj, kIdentity, sizeof(kIdentity));
    for (int32_t& entry : t.registerMap)
        entry = -1;
    return t;
}
const DxDrawState kTemplate = MakeTemplate();

const DxDrawShaderOps kDefaultOps = {SelectPass, BindVertexShader};

void SetState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, uint32_t value) {
    REPORT_IF_FAILED(device->SetRenderState(state, value));
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

uint32_t Mapped(const DxContext* context, uint32_t id) {
    return (uint32_t)context->drawState.registerMap[id];
}

// Sends a matrix constant of the map (at most four registers of a 4 x 4 matrix).
void SetMatrixConstant(DxContext* context, uint32_t id, const float m[4][4]) {
    const uint32_t entry = Mapped(context, id);
    if (entry == kUnmapped)
        return;
    uint32_t count = entry >> 16;
    if (count > 4)
        count = 4;
    float t[4][4];
    memcpy(t, m, sizeof(t));
    Matrix4Transpose(t);
    SetVertexConstants(context, (entry & 0xFFFF) | count << 16, &t[0][0]);
}

void SetMappedConstant(DxContext* context, uint32_t id, const float value[4]) {
    const uint32_t entry = Mapped(context, id);
    if (entry != kUnmapped)
        SetVertexConstant(context, entry & 0xFFFF, value);
}

// A material constant of the draw: its override, else the device's, else null.
const float* MaterialConstant(const DxContext* context, const uint8_t* draw, uint32_t index, float scratch[4]) {
    const auto* overrides = (const DxConstOverride*)DdiGetPtr(draw, DdiDraw::KEYED_PTR);
    uint32_t lo = 0, hi = overrides ? DdiGetU32(draw, DdiDraw::KEYED_COUNT) : 0;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t key = overrides[mid].index;
        if (key == index) {
            memcpy(scratch, overrides[mid].value, 4 * sizeof(float));
            return scratch;
        }
        if (key < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (auto proc = DxCallback<DdiDeviceConstantsProc>(DDI_CB_DEVICE_CONSTANTS)) {
        const float* values = nullptr;
        const uint32_t count = proc(context->ddiIndex, &values);
        if (values && index < count)
            return values + 4 * (size_t)index;
    }
    return nullptr;
}

void ColorOf(uint32_t argb, float out[4]) {
    const float scale = 0.003921569f;
    out[0] = (float)(argb >> 16 & 0xFF) * scale;
    out[1] = (float)(argb >> 8 & 0xFF) * scale;
    out[2] = (float)(argb & 0xFF) * scale;
    out[3] = (float)(argb >> 24) * scale;
}

// ---- the item list -------------------------------------------------------------------------

void CloseChains(Chain* chains, int32_t* previous) {
    for (unsigned i = 0; i < kChainSlots; ++i) {
        Chain& chain = chains[i];
        if (chain.first < 0)
            continue;
        if (*previous < 0)
            s_first = chain.first;
        else
            s_items[*previous].next = chain.first;
        *previous = chain.last;
        chain = {nullptr, -1, -1};
    }
}

// Fills the list from the batch's records; false when a record is malformed (the
// list then holds what came before it).
void BuildItemList(DxContext* context, const uint8_t* record, uint32_t length) {
    s_items.clear();
    s_first = -1;
    Chain chains[kChainSlots];
    for (Chain& chain : chains)
        chain = {nullptr, -1, -1};
    int32_t previous = -1;
    uint32_t section = 0;
    const uint8_t* item25 = nullptr;
    const uint8_t* item22 = nullptr;
    bool lastWasState = false;
    uint32_t offset = DdiDrawBatch::SIZE;
    while (offset < length) {
        const uint8_t* curr = record + offset;
        const uint32_t left = length - offset;
        const uint32_t size = left >= DDI_HEADER ? DdiGetU32(curr, 0) : 0;
        const uint32_t type = left >= DDI_HEADER ? DdiGetU32(curr, 4) : 0;
        const uint32_t needed = type == DDI_ITEM_STATE          ? (uint32_t)DdiState::SIZE
                                : type == DDI_ITEM_SECOND_KEY   ? (uint32_t)DdiSecondKey::SIZE
                                : type == DDI_ITEM_DRAW_GEOSET  ? (uint32_t)DdiDraw::SIZE
                                : type == DDI_ITEM_DRAW_DYNASET ? (uint32_t)DdiDraw::SIZE
                                                                : (uint32_t)DDI_HEADER;
        if (left < DDI_HEADER || size < needed || size > left) {
            ASSERTMSG(false, "batch item within the batch");
            break;
        }
        offset += size;
        lastWasState = type == DDI_ITEM_STATE || type == DDI_ITEM_SECOND_KEY;
        if (type == DDI_ITEM_STATE) {
            item25 = curr;
            continue;
        }
        if (type == DDI_ITEM_SECOND_KEY) {
            item22 = curr;
            continue;
        }
        if (type != DDI_ITEM_DRAW_GEOSET && type != DDI_ITEM_DRAW_DYNASET) {
            ASSERTMSG(false, "batch item type");
            continue;
        }
        const uint32_t drawSection = DdiGetU32(curr, DdiDraw::SECTION);
        if (drawSection != section) {
            CloseChains(chains, &previous);
            section = drawSection;
        }
        const DxDrawItem draw = {DdiGetU32(curr, DdiDraw::VIEW), DdiGetU32(curr, DdiDraw::MODEL),
                                 DdiGetU32(curr, DdiDraw::OBJECT), DdiGetU32(curr, DdiDraw::SUBMODEL),
                                 DdiGetU32(curr, DdiDraw::MATERIAL_FLAGS)};
        DxGeometry geometry = {};
        if (type == DDI_ITEM_DRAW_GEOSET)
            DxBufferUploadGeoset(context, item25 ? DdiGetU32(item25, DdiState::SHADER_FLAGS) : 0, draw, &geometry);
        else
            DxBufferUploadDynaset(context, draw, &geometry);
        const int32_t index = (int32_t)s_items.size();
        s_items.push_back(
            {curr, item22, item25, geometry.skinned, geometry.vertex, geometry.index, geometry.vertexCount, -1});
        const void* key = geometry.vertex ? (const void*)geometry.vertex->buffer : nullptr;
        unsigned slot = 0;
        while (slot < kChainSlots - 1 && chains[slot].first >= 0 && chains[slot].key != key)
            ++slot;
        Chain& chain = chains[slot];
        if (chain.first < 0) {
            chain = {key, index, index};
        } else {
            s_items[chain.last].next = index;
            chain.last = index;
        }
    }
    ASSERTMSG(!lastWasState, "curr != term");
    CloseChains(chains, &previous);
    if (previous >= 0)
        s_items[previous].next = -1;
}

// ---- drawing one item ----------------------------------------------------------------------

void BindTextures(DxContext* context, const Item& item, uint32_t pass, const Dx9PassInfo& out, BatchCounts* counts) {
    DxDrawState& ds = context->drawState;
    const uint32_t* setIds = nullptr;
    uint32_t layerCount = 0;
    if (item.item22)
        if (auto proc = DxCallback<DdiTextureSetGetProc>(DDI_CB_TEXTURE_SET_GET))
            layerCount = proc(DdiGetU32(item.item22, DdiSecondKey::KEY), &setIds);
    if (!setIds)
        layerCount = 0;
    uint32_t ids[SHADER_MAX_STAGES];
    const uint32_t samplers = out.samplerCount < SHADER_MAX_STAGES ? out.samplerCount : SHADER_MAX_STAGES;
    for (uint32_t s = 0; s < samplers; ++s) {
        const uint32_t layer = out.texLayers ? out.texLayers[s] : 0xFFFFFFFF;
        ids[s] = DDI_INVALID_ID;
        if (layer == 0xFFFFFFFF)
            continue;
        ASSERTMSG(layer < layerCount, "layer < layerCount");
        if (layer < layerCount)
            ids[s] = setIds[layer];
    }
    const float nearest = item.item22 ? DdiGetF32(item.item22, DdiSecondKey::MIN_DEPTH) : 0.0f;
    IDxTexSetTextures(context, samplers, ids, nearest);
    ds.boundItem22 = item.item22;
    ds.bindingPass = pass;
    ++counts->bindings;
    if (pass == 0)
        ++counts->pass0Bindings;
}

// Fills the light lists and the colour sum from the draw's light set.
void GatherLights(DxContext* context, uint32_t lightSet, uint32_t drawFlags) {
    DxDrawState& ds = context->drawState;
    ds.dirCount = ds.pointCount = 0;
    ds.lightSum[0] = ds.lightSum[1] = ds.lightSum[2] = ds.lightSum[3] = 0.0f;
    for (int bit = 31; bit >= 0; --bit) {
        if (!(lightSet >> bit & 1))
            continue;
        const DxLight& light = context->lights[bit];
        if (light.kind == GR_LIGHT_DIRECTIONAL) {
            if (ds.dirCount < DX_DRAW_LIGHTS && !(drawFlags & DRAW_NO_DIRECTIONAL_LIGHTS))
                ds.dirLights[ds.dirCount++] = (uint32_t)bit;
        } else if (light.kind == GR_LIGHT_OMNI) {
            if (ds.pointCount < DX_DRAW_LIGHTS)
                ds.pointLights[ds.pointCount++] = (uint32_t)bit;
        } else {
            ASSERTMSG(false, "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        }
        for (unsigned c = 0; c < 3; ++c)
            ds.lightSum[c] += light.secondary[c];
    }
}

void SetLightConstants(DxContext* context) {
    const DxDrawState& ds = context->drawState;
    SetMappedConstant(context, SHADER_CONST_LIGHT_AMBIENT, ds.lightSum);
    for (uint32_t i = 0; i < ds.dirCount; ++i) {
        const DxLight& light = context->lights[ds.dirLights[i]];
        const float dir[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        SetMappedConstant(context, SHADER_CONST_LIGHT_DIR_DIR0 + i, dir);
        SetMappedConstant(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, light.color);
    }
    for (uint32_t i = 0; i < ds.pointCount; ++i) {
        const DxLight& light = context->lights[ds.pointLights[i]];
        const float pos[4] = {light.position[0], light.position[1], light.position[2], 1.0f / light.invFar};
        const float diffuse[4] = {light.color[0], light.color[1], light.color[2], light.range};
        SetMappedConstant(context, SHADER_CONST_LIGHT_PT_POS0 + i, pos);
        SetMappedConstant(context, SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, diffuse);
    }
    if (!ds.dirCount) {
        const float zero[4] = {};
        SetMappedConstant(context, SHADER_CONST_LIGHT_DIR_DIR0, zero);
        SetMappedConstant(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0, zero);
    }
}

void SetFogStates(DxContext* context, uint32_t drawFlags) {
    DxDrawState& ds = context->drawState;
    const uint32_t f = drawFlags | (context->hazeEnabled ? 0u : (uint32_t)DRAW_NO_FOG);
    const uint32_t changed = ds.fogFlagsKnown ? f ^ ds.fogFlags : DRAW_NO_FOG | DRAW_NO_ANTIALIAS;
    if (!changed)
        return;
    IDirect3DDevice9* device = context->device;
    if (changed & DRAW_NO_FOG)
        SetState(device, D3DRS_FOGENABLE, (f & DRAW_NO_FOG) ? 0 : 1);
    if ((changed & DRAW_NO_ANTIALIAS) && context->multiSampleType != D3DMULTISAMPLE_NONE)
        SetState(device, D3DRS_MULTISAMPLEANTIALIAS, (f & DRAW_NO_ANTIALIAS) ? 0 : 1);
    ds.fogFlags = f;
    ds.fogFlagsKnown = 1;
}

void SetDepthStates(DxContext* context, uint32_t d, uint32_t m, uint32_t f, uint32_t pass) {
    DxDrawState& ds = context->drawState;
    IDirect3DDevice9* device = context->device;
    uint32_t func, write;
    if (context->depthDisabled) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        func = (pass == 0 || (f & PASS_DEPTH_LESSEQUAL) || (d & DRAW_LESSEQUAL_LATER_PASSES)) ? D3DCMP_LESSEQUAL
                                                                                              : D3DCMP_EQUAL;
        write = !(m & MAT_DEPTH_WRITE_OFF) &&
                (!(m & MAT_DEPTH_WRITE_SORTED) || ((m & MAT_DEPTH_WRITE_KEEP) && !(d & DRAW_DEPTH_WRITE_MASK)));
    }
    if ((m & MAT_NO_DEPTH_WRITE) || (f & PASS_NO_DEPTH_WRITE))
        write = 0;
    const uint32_t test = !((m & MAT_NO_DEPTH_TEST) || (f & PASS_NO_DEPTH_TEST));
    if (d & DRAW_DEPTH_EQUAL)
        func = D3DCMP_EQUAL;
    if (func != ds.depthFunc) {
        SetState(device, D3DRS_ZFUNC, func);
        ds.depthFunc = func;
    }
    if (write != ds.depthWrite) {
        SetState(device, D3DRS_ZWRITEENABLE, write);
        ds.depthWrite = write;
    }
    if (test != ds.depthTest) {
        SetState(device, D3DRS_ZENABLE, test);
        ds.depthTest = test;
    }
    const float bias = (pass > 0 && (m & MAT_DEPTH_BIAS)) ? -(float)pass / 65535.0f : 0.0f;
    if (FloatBits(bias) != FloatBits(ds.depthBias)) {
        SetState(device, D3DRS_DEPTHBIAS, FloatBits(bias));
        ds.depthBias = bias;
    }
}

// The view snapshot's matrices, with the single user clip plane folded into the
// projection where the device's own clip planes are not used.
void LoadView(DxContext* context, uint32_t viewId) {
    DxDrawState& ds = context->drawState;
    ds.viewId = viewId;
    float v[4][4], p[4][4], eye[3] = {};
    memcpy(v, kIdentity, sizeof(v));
    memcpy(p, kIdentity, sizeof(p));
    if (auto proc = DxCallback<DdiViewDeviceMatricesProc>(DDI_CB_VIEW_DEVICE_MATRICES))
        if (proc(viewId, v, p, eye)) {
            ds.cameraPosition[0] = eye[0];
            ds.cameraPosition[1] = eye[1];
            ds.cameraPosition[2] = eye[2];
            ds.cameraPosition[3] = 1.0f;
        }
    const bool folded = (context->adapter.compatFlags & DX_COMPAT_NO_CLIP_PLANES) != 0;
    if (context->activeClipPlanes && folded) {
        ASSERTMSG(context->activeClipPlanes == 1, "context->clipPlanes == 1");
        ASSERTMSG(!context->clipPlanes.empty(), "index < m_count");
        if (!context->clipPlanes.empty()) {
            const float* plane = context->clipPlanes[0].v;
            float t[4][4];
            Matrix4Multiply(t, v, p);
            Matrix4Invert(t);
            Matrix4Transpose(t);
            float c[4][4];
            memcpy(c, kIdentity, sizeof(c));
            for (unsigned i = 0; i < 4; ++i)
                c[i][2] = plane[0] * t[0][i] + plane[1] * t[1][i] + plane[2] * t[2][i] + plane[3] * t[3][i];
            Matrix4Multiply(p, p, c);
        }
    }
    memcpy(ds.view, v, sizeof(v));
    memcpy(ds.projection, p, sizeof(p));
    Matrix4Multiply(ds.viewProj, v, p);
    if (context->activeClipPlanes && !folded && IDxDeviceGetClipFrustum(context) != viewId) {
        float m[4][4];
        memcpy(m, ds.viewProj, sizeof(m));
        Matrix4Invert(m);
        Matrix4Transpose(m);
        IDxDeviceSetClipFrustum(context, m, viewId);
    }
}

void SetTransforms(DxContext* context, const Item& item) {
    DxDrawState& ds = context->drawState;
    const uint32_t viewId = DdiGetU32(item.draw, DdiDraw::VIEW);
    if (viewId != ds.viewId)
        LoadView(context, viewId);
    SetMatrixConstant(context, SHADER_CONST_VIEW, ds.view);
    SetMatrixConstant(context, SHADER_CONST_PROJECTION, ds.projection);
    SetMatrixConstant(context, SHADER_CONST_VIEW_PROJ, ds.viewProj);

    float w[4][4];
    memcpy(w, kIdentity, sizeof(w));
    if (!item.worldSpace) {
        uint32_t count = 0;
        const float* matrices = nullptr;
        if (auto proc = DxCallback<DdiModelMatricesProc>(DDI_CB_MODEL_WORLD_MATRICES))
            matrices = proc(DdiGetU32(item.draw, DdiDraw::MODEL), DdiGetU32(item.draw, DdiDraw::SUBMODEL), &count);
        if (!matrices)
            count = 0;
        ASSERTMSG(count, "groupCount");
        if (count) {
            const uint32_t bones = Mapped(context, SHADER_CONST_BONES);
            if (bones != kUnmapped)
                SetVertexConstants(context, (bones & 0xFFFF) | (3 * count) << 16, matrices);
            // The core's 3 x 4 rows for column vectors become the columns of a row-vector matrix.
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 3; ++c)
                    w[r][c] = matrices[4 * c + r];
        }
    }
    SetMappedConstant(context, SHADER_CONST_CAMERA_POSITION, ds.cameraPosition);
    SetMatrixConstant(context, SHADER_CONST_WORLD, w);
    if (Mapped(context, SHADER_CONST_WORLD_VIEW) != kUnmapped) {
        float wv[4][4];
        Matrix4Multiply(wv, w, ds.view);
        SetMatrixConstant(context, SHADER_CONST_WORLD_VIEW, wv);
    }
    if (Mapped(context, SHADER_CONST_WORLD_VIEW_PROJ) != kUnmapped) {
        float wvp[4][4];
        Matrix4Multiply(wvp, w, ds.viewProj);
        SetMatrixConstant(context, SHADER_CONST_WORLD_VIEW_PROJ, wvp);
    }
}

void SetPixelConstants(DxContext* context, const Item& item, const Dx9PassInfo& out) {
    const DxDrawState& ds = context->drawState;
    const uint32_t drawFlags = DdiGetU32(item.draw, DdiDraw::MATERIAL_FLAGS);
    for (uint32_t i = 0; i < out.constants.count; ++i) {
        const uint32_t id = out.constants.data[i].id;
        const uint32_t reg = out.constants.data[i].word & 0xFFFF;
        float value[4] = {}, scratch[4];
        const DxLight* dir0 = ds.dirCount ? &context->lights[ds.dirLights[0]] : nullptr;
        switch (id) {
            case SHADER_CONST_LIGHT_AMBIENT:
                memcpy(value, ds.lightSum, sizeof(value));
                break;
            case SHADER_CONST_LIGHT_DIR_DIFFUSE0:
                if (dir0 && !(drawFlags & DRAW_NO_DIRECTIONAL_LIGHTS))
                    memcpy(value, dir0->color, sizeof(value));
                break;
            case SHADER_CONST_LIGHT_DIR_DIR0:
                if (dir0)
                    memcpy(value, dir0->position, 3 * sizeof(float));
                break;
            case SHADER_CONST_MODEL_COLOR:
                ColorOf(DdiGetU32(item.draw, DdiDraw::COLOR), value);
                break;
            case SHADER_CONST_HAZE_COLOR:
                memcpy(value, context->hazeColor, sizeof(value));
                break;
            default:
                if (id < SHADER_CONST_COUNT)
                    continue;
                if (const float* found = MaterialConstant(context, item.draw, id - SHADER_CONST_COUNT, scratch))
                    memcpy(value, found, sizeof(value));
                break;
        }
        SetPixelConstant(context, reg, value);
    }
}

void SetTextureMatrices(DxContext* context, const Item& item, const Dx9PassInfo& out) {
    uint32_t n = out.texCoordCount;
    ASSERTMSG(n <= kMaxTexCoords, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    if (n > kMaxTexCoords)
        n = kMaxTexCoords;
    if (!n || !out.texTransform)
        return;
    uint32_t projected[kMaxTexCoords] = {};
    for (uint32_t u = 0; u < n; ++u)
        projected[u] = out.texGen && out.texGen[u] != SHADER_TEXGEN_UNUSED && (out.texGen[u] & SHADER_TEXGEN_MATRIX_3D);
    float matrices[kMaxTexCoords][4][4];
    for (auto& m : matrices)
        memcpy(m, kIdentity, sizeof(m));
    if (auto proc = DxCallback<DdiModelTextureMatricesProc>(DDI_CB_MODEL_TEXTURE_MATRICES))
        proc(DdiGetU32(item.draw, DdiDraw::MODEL), n, out.texTransform, projected, matrices);
    for (uint32_t u = 0; u < n; ++u) {
        const uint32_t entry = Mapped(context, SHADER_CONST_TEX_TRANS0 + u);
        if (out.texTransform[u] == 0xFFFFFFFF || entry == kUnmapped)
            continue;
        Matrix4Transpose(matrices[u]);
        // A program may bind only the rows it reads (two for a 2-D transform).
        const uint32_t rows = (entry >> 16) < 3 ? entry >> 16 : 3;
        SetVertexConstants(context, (entry & 0xFFFF) | rows << 16, &matrices[u][0][0]);
    }
}

void SetBumpMatrices(DxContext* context, const Item& item, const Dx9PassInfo& out) {
    uint32_t n = out.texCoordCount < kMaxTexCoords ? out.texCoordCount : kMaxTexCoords;
    if (!n || !out.texTransform)
        return;
    float values[kMaxTexCoords][4] = {};
    if (auto proc = DxCallback<DdiModelPerturbMatricesProc>(DDI_CB_MODEL_PERTURB_MATRICES))
        proc(DdiGetU32(item.draw, DdiDraw::MODEL), n, out.texTransform, values);
    static const D3DTEXTURESTAGESTATETYPE kStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                        D3DTSS_BUMPENVMAT11};
    static const char* const kChecks[4] = {
        "fabs(perturbMatrix[coord][0][0]) <= 1.0f", "fabs(perturbMatrix[coord][0][1]) <= 1.0f",
        "fabs(perturbMatrix[coord][1][0]) <= 1.0f", "fabs(perturbMatrix[coord][1][1]) <= 1.0f"};
    for (uint32_t u = 0; u < n; ++u) {
        const uint32_t word = out.texTransform[u];
        if (word == 0xFFFFFFFF || !(word & 0x100))
            continue;
        ASSERTMSG(FloatBits(values[u][0]) != 0xFFFFFFFF, "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        for (unsigned k = 0; k < 4; ++k) {
            ASSERTMSG(fabsf(values[u][k]) <= 1.0f, kChecks[k]);
            REPORT_IF_FAILED(context->device->SetTextureStageState(u, kStates[k], FloatBits(values[u][k])));
        }
    }
}

void DrawItem(DxContext* context, const Item& item, uint32_t pass, bool firstOfPass, const Dx9PassInfo& out,
              BatchCounts* counts) {
    if (!item.vertex)
        return;
    DxDrawState& ds = context->drawState;
    IDirect3DDevice9* device = context->device;
    const uint32_t drawFlags = DdiGetU32(item.draw, DdiDraw::MATERIAL_FLAGS);
    const uint32_t shaderId = DdiGetU32(item.item25, DdiState::SHADER);
    const uint32_t shaderFlags = DdiGetU32(item.item25, DdiState::SHADER_FLAGS);
    const uint32_t color = DdiGetU32(item.draw, DdiDraw::COLOR);
    const uint32_t fvf = DxBufferGetFvf(item.vertex);

    if (firstOfPass || item.item22 != ds.boundItem22 || pass != ds.bindingPass)
        BindTextures(context, item, pass, out, counts);

    const bool lit = (shaderFlags & MAT_LIT) && !(fvf & D3DFVF_DIFFUSE);
    if (lit)
        GatherLights(context, DdiGetU32(item.draw, DdiDraw::LIGHT_MASK), drawFlags);
    else
        ds.dirCount = ds.pointCount = 0;

    g_dxDrawShaderOps.bindVertexShader(context, shaderId, drawFlags, pass, fvf, ds.dirCount, ds.pointCount,
                                       (const DxConstOverride*)DdiGetPtr(item.draw, DdiDraw::KEYED_PTR),
                                       DdiGetU32(item.draw, DdiDraw::KEYED_COUNT), ds.registerMap);
    if (lit)
        SetLightConstants(context);

    const uint32_t colorWrite = (out.passFlags & PASS_NO_COLOR) ? 0 : (out.passFlags & PASS_ALPHA_ONLY) ? 8 : 15;
    if (colorWrite != ds.colorWrite) {
        SetState(device, D3DRS_COLORWRITEENABLE, colorWrite);
        ds.colorWrite = colorWrite;
    }
    if (shaderFlags & MAT_FACTOR_ZERO) {
        if (ds.textureFactor != 0) {
            SetState(device, D3DRS_TEXTUREFACTOR, 0);
            ds.textureFactor = 0;
        }
    } else if ((shaderFlags & MAT_FACTOR_COLOR) && color != ds.textureFactor) {
        SetState(device, D3DRS_TEXTUREFACTOR, color);
        ds.textureFactor = color;
    }
    if (Mapped(context, SHADER_CONST_MODEL_COLOR) != kUnmapped) {
        float value[4];
        ColorOf(color, value);
        SetMappedConstant(context, SHADER_CONST_MODEL_COLOR, value);
    }
    SetFogStates(context, drawFlags);
    SetDepthStates(context, drawFlags, shaderFlags, out.passFlags, pass);
    SetMappedConstant(context, SHADER_CONST_HAZE_COLOR, context->hazeColor);
    SetMappedConstant(context, SHADER_CONST_HAZE_HEIGHT, context->heightHaze);
    SetMappedConstant(context, SHADER_CONST_HAZE_PARAMS, context->hazeRange);
    SetTransforms(context, item);
    if (out.constants.count)
        SetPixelConstants(context, item, out);
    if (Mapped(context, SHADER_CONST_TIME) != kUnmapped) {
        const float t = (float)((double)(ExeTimeGetFileTime() % kEightHours) / 10000000.0);
        const float value[4] = {t, t, t, t};
        SetMappedConstant(context, SHADER_CONST_TIME, value);
    }
    if (out.passFlags & PASS_TEXTURE_MATRICES)
        SetTextureMatrices(context, item, out);
    if (out.passFlags & PASS_BUMP_MATRICES)
        SetBumpMatrices(context, item, out);

    DxBufferSetStream(context, &context->streams, item.vertex);
    HRESULT result;
    uint32_t first = 0, count = 0;
    DxBufferGetRange(item.vertex, &first, &count);
    if (!item.index) {
        result = device->DrawPrimitive(D3DPT_TRIANGLELIST, first, count / 3);
    } else {
        DxBufferSetIndices(context, &context->streams, item.index);
        uint32_t startIndex = 0, indexCount = 0;
        DxBufferGetRange(item.index, &startIndex, &indexCount);
        result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (int32_t)first, 0, item.vertexCount, startIndex,
                                              indexCount / 3);
    }
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->needsRestore = 1;
    else if (FAILED(result))
        DxReportFailure(result, __FILE__, __LINE__);
    ++counts->draws;
}

// Draws every run pass by pass; stops on a device that was lost or must be restored.
void WalkItems(DxContext* context, BatchCounts* counts) {
    Dx9PassInfo out = {};
    int32_t index = s_first;
    int32_t runStart = -1;
    const uint8_t* run25 = nullptr;
    uint32_t pass = 0;
    bool active = false;
    int last = 1;
    while (!context->needsRestore && !context->devLost) {
        if (index >= 0 && active && s_items[index].item25 == run25) {
            DrawItem(context, s_items[index], pass, false, out, counts);
            index = s_items[index].next;
            continue;
        }
        if (active && !last) {
            ++pass;
            index = runStart;
        } else if (index < 0) {
            break;
        } else {
            runStart = index;
            pass = 0;
            run25 = s_items[index].item25;
        }
        out = {};
        last = 1;
        active = run25 && g_dxDrawShaderOps.selectPass(context, DdiGetU32(run25, DdiState::SHADER), pass, &out, &last);
        context->drawState.item25 = active ? run25 : nullptr;
        if (!active) {
            // A pass that vanished after the first: the rest of the run is skipped
            // rather than drawn again from pass 0.
            index = s_items[index].next;
            if (pass > 0)
                while (index >= 0 && s_items[index].item25 == run25)
                    index = s_items[index].next;
            continue;
        }
        DrawItem(context, s_items[index], pass, true, out, counts);
        index = s_items[index].next;
    }
}

uint32_t DrawBatch(DxContext* context, const uint8_t* record) {
    return ExecuteDrawBatch(context, record);
}

void RecreateDrawState(DxContext* context) {
    ResetDrawState(context);
    context->ambientKnown = 0;
}

void ResetAfterOverlay(DxContext* context) {
    ResetDrawState(context);
    ForgetVertexFormat(context);
}

} // namespace

DxDrawShaderOps g_dxDrawShaderOps = kDefaultOps;

void DxDrawShaderOpsReset() {
    g_dxDrawShaderOps = kDefaultOps;
}

uint32_t ExecuteDrawBatch(DxContext* context, const uint8_t* record) {
    if (!context->device) {
        ASSERTMSG(false, "context->device");
        return DDI_NO_DEVICE;
    }
    if (!context->inScene) {
        const uint32_t begun = IDxDeviceBeginScene(context);
        if (begun != DDI_OK)
            return begun;
    }
    if (context->devLost)
        return DDI_DEVICE_LOST;
    IDirect3DDevice9* device = context->device;
    const uint32_t ambient = DdiGetU32(record, DdiDrawBatch::AMBIENT);
    if (!context->ambientKnown || ambient != context->ambientColor) {
        context->ambientColor = ambient;
        context->ambientKnown = 1;
        SetState(device, D3DRS_AMBIENT, ambient);
    }
    BuildItemList(context, record, DdiGetU32(record, DdiDrawBatch::LENGTH));
    if (s_first < 0)
        return DDI_OK;
    if (context->needsRestore)
        return DDI_NEEDS_RESTORE;

    BatchCounts counts = {};
    context->drawInBatch = 1;
    WalkItems(context, &counts);

    REPORT_IF_FAILED(device->SetStreamSource(0, nullptr, 0, 0));
    REPORT_IF_FAILED(device->SetIndices(nullptr));
    context->streams = {};
    context->drawInBatch = 0;
    IDxTexUnbindAll(context);
    REPORT_IF_FAILED(device->SetPixelShader(nullptr));
    REPORT_IF_FAILED(device->SetVertexShader(nullptr));
    DxDrawState& ds = context->drawState;
    ds.boundItem22 = nullptr;
    ds.viewId = 0xFFFFFFFF;
    ds.item25 = nullptr;
    context->pixelShader = nullptr;
    context->vertexShader = nullptr;

    if (auto addCounter = DxCallback<DdiPerfAddCounterProc>(DDI_CB_PERF_ADD_COUNTER)) {
        addCounter(GR_COUNTER_DRAW_CALLS, counts.draws);
        addCounter(GR_COUNTER_MATERIALS, counts.pass0Bindings);
        addCounter(GR_COUNTER_MATERIAL_PASSES, counts.bindings);
    }
    return context->needsRestore ? DDI_NEEDS_RESTORE : DDI_OK;
}

void ResetDrawState(DxContext* context) {
    context->drawState = kTemplate;
}

void ForgetVertexFormat(DxContext* context) {
    context->vertexFormat = 0;
}

// ---- constants -----------------------------------------------------------------------------

void SetVertexConstant(DxContext* context, uint32_t reg, const float value[4]) {
    ASSERTMSG(reg < DX_VS_CONSTANT_REGISTERS, "reg < DX_VS_CONSTANT_REGISTERS");
    if (!context->device)
        return;
    if (reg < DX_VS_CONSTANT_REGISTERS) {
        if (!memcmp(context->vsConstants[reg], value, 4 * sizeof(float)))
            return;
        memcpy(context->vsConstants[reg], value, 4 * sizeof(float));
    }
    REPORT_IF_FAILED(context->device->SetVertexShaderConstantF(reg, value, 1));
}

void SetVertexConstants(DxContext* context, uint32_t regAndCount, const float* values) {
    const uint32_t reg = regAndCount & 0xFFFF, count = regAndCount >> 16;
    if (!context->device || !count)
        return;
    if (reg < DX_VS_CONSTANT_REGISTERS) {
        ASSERTMSG(reg + count <= DX_VS_CONSTANT_REGISTERS, "reg + count <= DX_VS_CONSTANT_REGISTERS");
        const uint32_t cached = reg + count <= DX_VS_CONSTANT_REGISTERS ? count : DX_VS_CONSTANT_REGISTERS - reg;
        if (!memcmp(context->vsConstants[reg], values, (size_t)cached * 4 * sizeof(float)) && cached == count)
            return;
        memcpy(context->vsConstants[reg], values, (size_t)cached * 4 * sizeof(float));
    }
    REPORT_IF_FAILED(context->device->SetVertexShaderConstantF(reg, values, count));
}

void SetPixelConstant(DxContext* context, uint32_t reg, const float value[4]) {
    ASSERTMSG(reg < DX_PS_CONSTANT_REGISTERS, "reg < DX_PS_CONSTANT_REGISTERS");
    if (!context->device)
        return;
    if (reg < DX_PS_CONSTANT_REGISTERS) {
        float* cached = context->psConstants[reg];
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3])
            return;
        memcpy(cached, value, 4 * sizeof(float));
    }
    REPORT_IF_FAILED(context->device->SetPixelShaderConstantF(reg, value, 1));
}

// ---- matrices ------------------------------------------------------------------------------

void Matrix4Multiply(float out[4][4], const float a[4][4], const float b[4][4]) {
    float r[4][4];
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    memcpy(out, r, sizeof(r));
}

void Matrix4Invert(float m[4][4]) {
    // Cofactors from the 2 x 2 minors of the upper and lower row pairs.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The magnitude decides: a mirroring matrix has a negative determinant and an
    // inverse all the same.
    if (fabsf(det) <= 1e-8f) {
        memset(m, 0, 16 * sizeof(float));
        return;
    }
    const float k = 1.0f / det;
    float r[4][4];
    r[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
    r[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
    r[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
    r[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
    r[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
    r[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
    r[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
    r[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
    r[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
    r[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
    r[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
    r[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
    r[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
    r[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
    r[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
    r[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
    memcpy(m, r, sizeof(r));
}

void Matrix4Transpose(float m[4][4]) {
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = i + 1; j < 4; ++j) {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
}

void DxDrawRegister() {
    Dx9SetCmdHandler(DDI_CMD_DRAW_BATCH, DrawBatch);
    g_dxDeviceHooks.recreateDrawState = RecreateDrawState;
    g_dxDeviceHooks.resetDrawState = ResetAfterOverlay;
}
