// PlatD3d9Execute: who draws a device's draws. Every draw is checked the same way for
// every executor and its vertices shaded once, by the interpreter, or by the executor
// when it runs the vertex shader itself; the pixels then come from the reference
// rasteriser or from the OpenGL executor the device was given at creation.
//
// Guarantees: the device's caps, results and call lines do not depend on the executor,
// except the rasteriser's notes on how it sampled ("sampler=..."), which only it writes.
// Host memory of every surface stays the truth for everything outside a draw: the
// executor brings it up to date before anyone reads or writes it (PlatD3dHostUse), so
// locks, copies, clears, reading back and presenting see what the draws drew. A draw
// the executor cannot draw is drawn by the rasteriser on host memory instead.
//
// Choice: the variable QV_D3D9_EXECUTOR (tests), else the registry value "Executor"
// under the current user's "Software\Veldrun\Direct3D" key, each "opengl",
// "reference" or "auto". Auto takes OpenGL when the windows are on a desktop and
// OpenGL can draw here; a forced OpenGL that cannot says so once in the log and draws
// with the rasteriser.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include "Base/Rtl/Log.h"
#include "Platform/Registry/PlatRegistry.h"
#include "Platform/Window/PlatWindow.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

PlatD3dExecutor* s_active = nullptr; // the OpenGL executor once one has been made
bool s_forcedLogged = false;

enum class Choice { Auto, OpenGl, Reference };

bool Named(const char* text, Choice* choice) {
    if (!strcmp(text, "opengl"))
        *choice = Choice::OpenGl;
    else if (!strcmp(text, "reference"))
        *choice = Choice::Reference;
    else if (!strcmp(text, "auto"))
        *choice = Choice::Auto;
    else
        return false;
    return true;
}

Choice Chosen() {
    Choice choice = Choice::Auto;
    if (const char* env = getenv("QV_D3D9_EXECUTOR"); env && *env) {
        if (!Named(env, &choice))
            LogMsgAnsi(LOG_ERROR, "D3d9: QV_D3D9_EXECUTOR \"%s\" is none of opengl, reference, auto", env);
        return choice;
    }
    PlatHKey key = nullptr;
    if (PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun\\Direct3D", PLAT_KEY_QUERY_VALUE, &key) !=
        PLAT_REG_SUCCESS)
        return choice;
    char16_t value[16] = {};
    uint32_t type = 0, bytes = sizeof(value) - sizeof(char16_t);
    if (PlatRegQueryValue(key, u"Executor", &type, value, &bytes) == PLAT_REG_SUCCESS && type == PLAT_REG_SZ) {
        char narrow[16] = {};
        for (unsigned i = 0; i + 1 < 16 && value[i]; ++i)
            narrow[i] = value[i] < 0x80 ? (char)value[i] : '?';
        if (!Named(narrow, &choice))
            LogMsgAnsi(LOG_ERROR, "D3d9: the registry's executor \"%s\" is none of opengl, reference, auto", narrow);
    }
    PlatRegCloseKey(key);
    return choice;
}

} // namespace

PlatD3dExecutor* PlatD3dSelectExecutor() {
    const Choice choice = Chosen();
    if (choice == Choice::Reference || (choice == Choice::Auto && !PlatWindowHasPresenter()))
        return nullptr;
    const char* why = nullptr;
    PlatD3dExecutor* gl = PlatD3dOpenGlExecutor(&why);
    if (gl) {
        s_active = gl;
        return gl;
    }
    if (choice == Choice::OpenGl && !s_forcedLogged) {
        s_forcedLogged = true;
        LogMsgAnsi(LOG_ERROR, "D3d9: OpenGL was asked for but cannot draw here (%s): the reference rasteriser draws",
                   why ? why : "unknown");
    }
    return nullptr;
}

void PlatD3dDrawStreams(const PlatD3dDraw& draw, PlatVsStream* streams) {
    PlatD3dStreams(draw.state, streams);
    if (draw.upVertices) {
        streams[0] = {draw.upVertices, (uint64_t)draw.vertexCount * draw.upStride, draw.upStride};
        for (unsigned s = 1; s < D3D_STREAMS; ++s)
            streams[s] = {};
    }
}

bool PlatD3dPrepareUnshaded(const PlatD3dDraw& draw, PlatD3dPrepared* prepared) {
    // The limits of one draw: within the rasteriser's, so a draw it would refuse as too
    // large goes the long way and is refused there.
    constexpr uint64_t kMostVertices = 1u << 20, kMostIndices = 1u << 24;
    const PlatD3dState& state = draw.state;
    const IDirect3DVertexShader9* shader = state.vertexShader;
    const IDirect3DSurface9* target = state.renderTarget;
    const uint64_t n = PlatD3dVertexCount(draw.type, draw.primitiveCount);
    if (!shader || !shader->m_program || state.renderStates[D3DRS_STENCILENABLE] || draw.type == D3DPT_POINTLIST ||
        !n || n > kMostIndices || !target || !target->m_bits)
        return false;
    const D3DFORMAT format = target->m_desc.Format;
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5)
        return false;
    const IDirect3DSurface9* depth = state.depthStencil;
    if (depth && (depth->m_desc.Width < target->m_desc.Width || depth->m_desc.Height < target->m_desc.Height))
        return false;
    for (const IDirect3DBaseTexture9* texture : state.textures) // drawing into what it samples
        if (texture && texture->m_surfaces)
            for (UINT i = 0; i < texture->m_faces * texture->m_levels; ++i)
                if (texture->m_surfaces[i] == target)
                    return false;

    // The vertex range, every index inside it.
    const bool indexed = !strcmp(draw.method, "DrawIndexedPrimitive");
    uint64_t first = 0, count = n;
    if (!indexed) {
        first = draw.upVertices ? 0 : draw.startVertex;
    } else {
        const IDirect3DIndexBuffer9* ib = state.indices;
        const int64_t base = (int64_t)draw.baseVertex + draw.minIndex;
        if (!ib || base < 0 || base > 0xFFFFFFFFll)
            return false;
        first = (uint64_t)base;
        count = draw.vertexCount;
        const uint64_t low = draw.minIndex, high = (uint64_t)draw.minIndex + draw.vertexCount;
        if (ib->m_format == D3DFMT_INDEX32) {
            const uint8_t* at = ib->m_bits + (uint64_t)draw.startIndex * 4;
            for (uint64_t i = 0; i < n; ++i) {
                uint32_t index;
                memcpy(&index, at + 4 * i, 4);
                if (index < low || index >= high)
                    return false;
            }
        } else {
            const uint8_t* at = ib->m_bits + (uint64_t)draw.startIndex * 2;
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t index = (uint32_t)at[2 * i] | (uint32_t)at[2 * i + 1] << 8;
                if (index < low || index >= high)
                    return false;
            }
        }
    }
    if (!count || count > kMostVertices || first + count - 1 > 0xFFFFFFFFu)
        return false;

    // The last vertex of the range inside its streams: then every vertex before it is.
    D3DVERTEXELEMENT9 fvfElements[D3D_MAX_DECL_ELEMENTS + 1];
    const D3DVERTEXELEMENT9* elements;
    const UINT elementCount = PlatD3dLayout(state, fvfElements, &elements);
    PlatVsFetchPlan plan;
    const char* missing = nullptr;
    if (!PlatVsPlanFetch(shader->m_program, elements, elementCount, &plan, &missing))
        return false;
    PlatVsStream streams[D3D_STREAMS];
    PlatD3dDrawStreams(draw, streams);
    for (unsigned v = 0; v < PLAT_VS_INPUTS; ++v) // a stride of 0 repeats one vertex: the interpreter's case
        if (plan.element[v] >= 0 && !streams[elements[plan.element[v]].Stream].stride)
            return false;
    PlatVsInput probe;
    if (!PlatVsFetch(plan, elements, streams, (UINT)(first + count - 1), &probe))
        return false;
    // Reads through a0 outside the constants are counted on the call line, which the
    // interpreter writes: the part of the program that places a0 runs here over the
    // range, and a draw with such a read goes the long way.
    const PlatVsProgram* program = shader->m_program;
    if (PlatVsReadsRelative(program)) {
        std::vector<uint8_t> keep;
        PlatVsAddressingPart(program, &keep);
        constexpr UINT kSlice = 64;
        PlatVsInput inputs[kSlice];
        PlatVsOutput outputs[kSlice];
        for (uint64_t done = 0; done < count;) {
            const UINT n = (UINT)(count - done < kSlice ? count - done : kSlice);
            for (UINT i = 0; i < n; ++i)
                if (!PlatVsFetch(plan, elements, streams, (UINT)(first + done + i), &inputs[i]))
                    return false;
            if (PlatVsRunPart(program, keep.data(), state.vsConstants, D3D_VS_CONSTANTS, inputs, outputs, n))
                return false;
            done += n;
        }
    }
    prepared->verts.clear();
    prepared->drawable = true;
    prepared->pretransformed = false;
    prepared->indexed = indexed;
    prepared->first = first;
    prepared->count = count;
    prepared->unshaded = true;
    return true;
}

HRESULT PlatD3dExecuteDraw(IDirect3DDevice9* device, const PlatD3dDraw& draw, PlatD3dCall& call) {
    PlatD3dExecutor* executor = device->m_executor;
    if (!executor)
        return PlatD3dRasterDraw(device, draw, call);
    // A stencil draw the executor draws is checked and prepared as the same draw
    // without the stencil test, which is the one thing the rasteriser refuses in it;
    // should the executor fail it after all, it is refused as the rasteriser refuses it.
    const bool stencil = draw.state.renderStates[D3DRS_STENCILENABLE] && executor->DrawsStencil();
    std::unique_ptr<PlatD3dDraw> withoutStencil;
    if (stencil) {
        withoutStencil = std::make_unique<PlatD3dDraw>(draw);
        withoutStencil->state.renderStates[D3DRS_STENCILENABLE] = 0;
    }
    const PlatD3dDraw& checked = stencil ? *withoutStencil : draw;
    PlatD3dPrepared prepared;
    // The executor's own vertex processing when it has it; anything it cannot draw is
    // prepared again in full, which says on the call line what the checks found.
    if (executor->ShadesVertices(draw) && PlatD3dPrepareUnshaded(checked, &prepared)) {
        if (executor->Draw(draw, prepared))
            return D3D_OK;
        prepared = PlatD3dPrepared{};
    }
    const HRESULT result = PlatD3dPrepareDraw(checked, call, &prepared);
    if (result != D3D_OK || !prepared.drawable)
        return result;
    if (executor->Draw(draw, prepared))
        return D3D_OK;
    if (stencil) {
        call.S("unsupported", "STENCILENABLE set");
        return D3D_OK;
    }
    // The rasteriser works on host memory: bring what it reads and writes there.
    const PlatD3dState& state = draw.state;
    PlatD3dHostUse(state.renderTarget, true);
    PlatD3dHostUse(state.depthStencil, true);
    for (IDirect3DBaseTexture9* texture : state.textures)
        if (texture && texture->m_surfaces)
            for (UINT i = 0; i < texture->m_faces * texture->m_levels; ++i)
                PlatD3dHostUse(texture->m_surfaces[i], false);
    return PlatD3dRasterExecute(device, draw, prepared, call);
}

void PlatD3dHostUse(IDirect3DSurface9* surface, bool write, bool whole) {
    if (s_active && surface)
        s_active->HostUse(surface, write, whole);
}

void PlatD3dExecutorForget(const PlatD3dObject* object) {
    if (s_active)
        s_active->Forget(object);
}

const char* PlatD3d9ExecutorName(const IDirect3DDevice9* device) {
    return device && device->m_executor ? device->m_executor->Name() : "reference";
}
