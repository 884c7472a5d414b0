// PlatD3d9Device: the device: its state as Direct3D 9 keeps it, resource creation,
// clears and copies into real memory, the recorded draws, and loss and reset.
//
// Loss: once lost (a test switch), every call but Present, TestCooperativeLevel and
// Reset succeeds and does nothing (creation and locks still work, as they do on a
// lost device); Present answers DEVICELOST, TestCooperativeLevel DEVICELOST until
// the device is given back and DEVICENOTRESET after, and Reset restores it. Reset is
// refused while a DEFAULT-pool resource of the device or an outside reference to
// its back buffer or depth surface is alive; the log names each.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Sample.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Render-state names for the call log; the others print their number.
const char* RenderStateName(DWORD state) {
    // A state missing here falls through to null, and SetRenderState tests for that and logs the
    // number instead, so a new state needs no entry to be logged.
    switch (state) {
        case D3DRS_FILLMODE:
            return "FILLMODE";
        case D3DRS_ALPHATESTENABLE:
            return "ALPHATESTENABLE";
        case D3DRS_SRCBLEND:
            return "SRCBLEND";
        case D3DRS_DESTBLEND:
            return "DESTBLEND";
        case D3DRS_CULLMODE:
            return "CULLMODE";
        case D3DRS_ALPHAREF:
            return "ALPHAREF";
        case D3DRS_ALPHAFUNC:
            return "ALPHAFUNC";
        case D3DRS_ALPHABLENDENABLE:
            return "ALPHABLENDENABLE";
        case D3DRS_FOGCOLOR:
            return "FOGCOLOR";
        case D3DRS_STENCILPASS:
            return "STENCILPASS";
        case D3DRS_STENCILFUNC:
            return "STENCILFUNC";
        case D3DRS_ZENABLE:
            return "ZENABLE";
        case D3DRS_ZWRITEENABLE:
            return "ZWRITEENABLE";
        case D3DRS_ZFUNC:
            return "ZFUNC";
        case D3DRS_DEPTHBIAS:
            return "DEPTHBIAS";
        case D3DRS_AMBIENT:
            return "AMBIENT";
        case D3DRS_LIGHTING:
            return "LIGHTING";
        case D3DRS_CLIPPLANEENABLE:
            return "CLIPPLANEENABLE";
        case D3DRS_COLORWRITEENABLE:
            return "COLORWRITEENABLE";
        case D3DRS_DITHERENABLE:
            return "DITHERENABLE";
        case D3DRS_FOGENABLE:
            return "FOGENABLE";
        case D3DRS_LOCALVIEWER:
            return "LOCALVIEWER";
        case D3DRS_MULTISAMPLEANTIALIAS:
            return "MULTISAMPLEANTIALIAS";
        case D3DRS_NORMALIZENORMALS:
            return "NORMALIZENORMALS";
        case D3DRS_TEXTUREFACTOR:
            return "TEXTUREFACTOR";
        case D3DRS_STENCILENABLE:
            return "STENCILENABLE";
        case D3DRS_SPECULARENABLE:
            return "SPECULARENABLE";
    }
    return nullptr;
}

// The draw calls log this name before they check the type, so an unknown type has to yield a
// printable string rather than null.
const char* PrimitiveName(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST:
            return "POINTLIST";
        case D3DPT_LINELIST:
            return "LINELIST";
        case D3DPT_LINESTRIP:
            return "LINESTRIP";
        case D3DPT_TRIANGLELIST:
            return "TRIANGLELIST";
        case D3DPT_TRIANGLESTRIP:
            return "TRIANGLESTRIP";
        case D3DPT_TRIANGLEFAN:
            return "TRIANGLEFAN";
    }
    return "?";
}

// The kinds that Reset examines for a DEFAULT pool. Shaders and vertex declarations are not among
// them, so a live shader or declaration does not block a reset.
bool IsPoolResource(uint32_t kind) {
    return kind == PLAT_D3D_KIND_TEXTURE || kind == PLAT_D3D_KIND_CUBE_TEXTURE || kind == PLAT_D3D_KIND_SURFACE ||
           kind == PLAT_D3D_KIND_VERTEX_BUFFER || kind == PLAT_D3D_KIND_INDEX_BUFFER;
}

// Holds a reference in a binding slot: the new object first, so rebinding the same
// object never frees it.
template <class T>
void Bind(T*& slot, T* object) {
    // A null object empties the slot. Rebinding an object whose one reference is the slot's own
    // takes its count from 1 to 2 and back to 1; releasing first would have reached 0.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Stores the low bytes of the value, least significant first, whatever the byte order of the host:
// 0xF800 in two bytes becomes 00 F8. At most four bytes fit the 32-bit value.
void WritePixel(uint8_t* at, unsigned bytes, uint32_t value) {
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

// The inverse of WritePixel, so a read, mask and write leaves the kept bits exactly as they were.
// Bytes past the given count read as zero in the result.
uint32_t ReadPixel(const uint8_t* at, unsigned bytes) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= (uint32_t)at[i] << (8 * i);
    return value;
}

// Fills a rectangle of a surface with one pixel value; keep is the mask of bits to
// leave as they are.
void FillRect(IDirect3DSurface9* s, const RECT& r, uint32_t value, uint32_t keep) {
    // Nothing is clipped here: the caller must already have cut the rectangle to the surface, as
    // Clear does with Intersect. The arithmetic is for formats of whole bytes per pixel.
    const unsigned bytes = PlatD3dFormat(s->m_desc.Format)->bitsPerPixel / 8;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = s->m_bits + (uint64_t)y * s->m_pitch;
        for (int32_t x = r.left; x < r.right; ++x) {
            uint8_t* at = row + (uint64_t)x * bytes;
            // With keep 0xFF, an old pixel 0x12345607 and a value of 0x80000001 give 0x80000007:
            // the upper 24 bits are replaced and the low byte stays.
            WritePixel(at, bytes, (ReadPixel(at, bytes) & keep) | (value & ~keep));
        }
    }
}

// Narrows r in place and answers whether anything is left. On false r holds a degenerate
// rectangle, so callers that go on work on a copy. Rectangles that merely touch, such as right 10
// against left 10, count as empty.
bool Intersect(RECT* r, const RECT& with) {
    r->left = r->left > with.left ? r->left : with.left;
    r->top = r->top > with.top ? r->top : with.top;
    r->right = r->right < with.right ? r->right : with.right;
    r->bottom = r->bottom < with.bottom ? r->bottom : with.bottom;
    return r->left < r->right && r->top < r->bottom;
}

RECT WholeSurface(const IDirect3DSurface9* s) {
    return RECT{0, 0, (int32_t)s->m_desc.Width, (int32_t)s->m_desc.Height};
}

// Also refuses an empty or inverted rectangle, so a caller that passes this test can use right
// minus left and bottom minus top as positive sizes.
bool RectInside(const RECT& r, const IDirect3DSurface9* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= (int32_t)s->m_desc.Width &&
           r.bottom <= (int32_t)s->m_desc.Height;
}

// The answer of a call that only stores state: an injected fault, INVALIDCALL for
// arguments out of range, else success, having stored the value unless the device
// is lost (a lost device accepts every call and keeps nothing).
template <class Store>
HRESULT Apply(PlatD3dCall& call, IDirect3DDevice9* device, bool valid, Store store) {
    // The injected fault comes before the argument check, so a test can force a chosen answer even
    // for a call with bad arguments.
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Validity is settled before the store runs, which lets the callers' lambdas dereference
    // pointers and index arrays without checks of their own.
    if (!valid)
        return call.Done(D3DERR_INVALIDCALL);
    // Skipping the store also skips the Bind in it, so a lost device takes no new references and
    // keeps the bindings it had.
    if (!device->Lost())
        store();
    return call.Done(D3D_OK);
}

// Makes, or reshapes after a reset, one of the device's own surfaces.
bool Implicit(IDirect3DSurface9** slot, const char* name, IDirect3DDevice9* device, const D3DSURFACE_DESC& desc) {
    // An existing surface is kept and given a new description, so its address stays the same
    // across a reset. The reference it is born with is the device's own, the 1 that Reset counts.
    if (!*slot) {
        *slot = new IDirect3DSurface9(name, device, desc, nullptr);
        (*slot)->m_implicit = true;
    }
    (*slot)->m_desc = desc;
    // Allocate is given no sizes, so the new description has to be in place before it runs.
    return (*slot)->Allocate();
}

// Diffuse comes first in D3DMATERIAL9: white with alpha 0, while ambient, specular, emissive and
// power are all zero.
const D3DMATERIAL9 kDefaultMaterial = {{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

} // namespace

// Vertices a primitive count of a type uses; 0 for an unknown type.
uint64_t PlatD3dVertexCount(D3DPRIMITIVETYPE type, UINT count) {
    // The sums are made in 64 bits so that a huge count cannot wrap into a small, plausible one.
    // Four triangles take 12 vertices as a list and 6 as a strip or fan; three lines take 6 as a
    // list and 4 as a strip.
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return 2ull * count;
        case D3DPT_LINESTRIP:
            return count + 1ull;
        case D3DPT_TRIANGLELIST:
            return 3ull * count;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return count + 2ull;
    }
    return 0;
}

// ---- life ---------------------------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(const char* origin, const D3DPRESENT_PARAMETERS& params, DWORD behavior)
    : PlatD3dObject(PLAT_D3D_KIND_DEVICE, origin), m_params(params), m_behavior(behavior) {
    // The binding slots must be null before the first ResetState, because it releases whatever
    // they hold.
    memset(&m_state, 0, sizeof(m_state));
    // An identity ramp: multiplying by 257 spreads 0..255 over the full 16 bits, so 255 becomes
    // 65535 and 128 becomes 32896.
    for (unsigned i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = (uint16_t)(i * 257);
}

namespace {

// Drops one reference to a state the draw log keeps.
void DeviceLoggedStateRelease(PlatD3dStateCopy* copy) {
    // Both the device's m_loggedState and each recorded draw hold one reference, so a copy goes
    // away when the last of them lets go. Null is accepted because no draw may have been recorded
    // yet.
    if (copy && --copy->refs == 0)
        delete copy;
}

} // namespace

IDirect3DDevice9::~IDirect3DDevice9() {
    // The slots hold references of their own, to the back buffer and depth surface too, so they
    // are emptied before the device gives up its own reference to each.
    ReleaseBindings();
    // The device pointer is cleared before the release, because the release may free the surface,
    // and an outside reference may keep it alive beyond the device.
    for (IDirect3DSurface9** implicit : {&m_backBuffer, &m_autoDepth}) {
        if (*implicit) {
            (*implicit)->m_device = nullptr;
            (*implicit)->Release();
        }
    }
    // What outlives the device stays valid but is no longer the device's.
    for (PlatD3dObject* o = PlatD3dFirstLive(); o; o = o->m_nextLive)
        if (o->m_kind != PLAT_D3D_KIND_DIRECT3D && o->m_kind != PLAT_D3D_KIND_DEVICE &&
            ((PlatD3dResource*)o)->m_device == this)
            ((PlatD3dResource*)o)->m_device = nullptr;
    // ClearDraws reads the entries to free the vertex copies and state references they hold, so it
    // has to run before the array itself is deleted.
    ClearDraws();
    delete[] m_draws;
    DeviceLoggedStateRelease(m_loggedState);
    PlatD3dIdPlaneFree(m_idPlane);
}

void IDirect3DDevice9::ClearDraws() {
    // The array and its capacity stay for the next frame; what goes is each entry's vertex copy,
    // null for draws from buffers, and its reference to the shared state. The device's own
    // reference keeps the last state for comparison.
    for (UINT i = 0; i < m_drawCount; ++i) {
        delete[] m_draws[i].upVertices;
        DeviceLoggedStateRelease(const_cast<PlatD3dStateCopy*>(m_draws[i].shared));
    }
    m_drawCount = 0;
}

bool IDirect3DDevice9::Build(const D3DPRESENT_PARAMETERS& params) {
    // ResetState, called at the end, takes the viewport size and the depth default from m_params,
    // so the parameters are stored first.
    m_params = params;
    const D3DSURFACE_DESC color = {params.BackBufferFormat, D3DRTYPE_SURFACE,       D3DUSAGE_RENDERTARGET,
                                   D3DPOOL_DEFAULT,         params.MultiSampleType, params.MultiSampleQuality,
                                   params.BackBufferWidth,  params.BackBufferHeight};
    if (!Implicit(&m_backBuffer, "(back buffer)", this, color))
        return false;
    // The depth surface takes the size and multisampling of the back buffer, so the two fit each
    // other after each build.
    if (params.EnableAutoDepthStencil) {
        const D3DSURFACE_DESC depth = {
            params.AutoDepthStencilFormat, D3DRTYPE_SURFACE,          D3DUSAGE_DEPTHSTENCIL,  D3DPOOL_DEFAULT,
            params.MultiSampleType,        params.MultiSampleQuality, params.BackBufferWidth, params.BackBufferHeight};
        if (!Implicit(&m_autoDepth, "(depth surface)", this, depth))
            return false;
    } else if (m_autoDepth) {
        // The new parameters want no depth surface, so the one from before the reset is detached
        // and dropped. Clearing the member matters: ResetState binds whatever it holds.
        m_autoDepth->m_device = nullptr;
        m_autoDepth->Release();
        m_autoDepth = nullptr;
    }
    // The defaults come last because they bind the two surfaces made above. If either allocation
    // fails, Build returns before this and leaves the binding slots as they were.
    ResetState();
    return true;
}

void IDirect3DDevice9::ReleaseBindings() {
    // The casts give the template its type, which a bare nullptr cannot. Bind leaves each slot
    // null, so calling this twice in a row, as Reset and then ResetState do, is harmless.
    for (auto& texture : m_state.textures)
        Bind(texture, (IDirect3DBaseTexture9*)nullptr);
    for (auto& stream : m_state.streams)
        Bind(stream, (IDirect3DVertexBuffer9*)nullptr);
    Bind(m_state.indices, (IDirect3DIndexBuffer9*)nullptr);
    Bind(m_state.declaration, (IDirect3DVertexDeclaration9*)nullptr);
    Bind(m_state.vertexShader, (IDirect3DVertexShader9*)nullptr);
    Bind(m_state.pixelShader, (IDirect3DPixelShader9*)nullptr);
    Bind(m_state.renderTarget, (IDirect3DSurface9*)nullptr);
    Bind(m_state.depthStencil, (IDirect3DSurface9*)nullptr);
}

// Direct3D 9's defaults for the states the back end restores from its own tables;
// every other state starts at 0.
void IDirect3DDevice9::ResetState() {
    // The references must be dropped before the memset: wiping the slots first would lose the
    // pointers and leak what they held.
    ReleaseBindings();
    memset(&m_state, 0, sizeof(m_state));
    DWORD* rs = m_state.renderStates;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    // Depth testing starts on only if the device made a depth surface of its own.
    rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? 1 : 0;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_LIGHTING] = 1;
    // One bit for each of red, green, blue and alpha, so all four channels are written.
    rs[D3DRS_COLORWRITEENABLE] = 15;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    for (auto& sampler : m_state.samplerStates) {
        // The array is indexed by the state's own number, so entries that are not set here keep
        // the zero from the memset.
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
        DWORD* ts = m_state.stageStates[unit];
        // Stage 0 multiplies texture by current colour and takes alpha from its first argument,
        // the texture. The later stages are disabled, which ends the cascade after stage 0.
        ts[D3DTSS_COLOROP] = unit ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = unit ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
        // Each stage starts with the texture coordinate set of its own number: stage 2 reads set
        // 2.
        ts[D3DTSS_TEXCOORDINDEX] = unit;
    }
    m_state.material = kDefaultMaterial;
    // These binds take references on top of the device's own one, which is why Reset adds the
    // bound slots when it counts what belongs to the device.
    Bind(m_state.renderTarget, m_backBuffer);
    Bind(m_state.depthStencil, m_autoDepth);
    // The viewport covers the whole back buffer, matching the render target just bound, with the
    // full depth range of 0 to 1.
    m_state.viewport = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
}

// The list holds one frame: the first draw after a present starts it anew, so a long
// session keeps no more than a frame's draws.
void IDirect3DDevice9::Record(const PlatD3dDraw& draw) {
    // Record takes over the draw's owned vertex copy in either case: here it is freed at once,
    // further down the list keeps it until ClearDraws.
    if (!PlatD3d9Recording()) {
        // The draw's own copy of user memory, if it made one, goes with it.
        if (draw.upVertices && draw.upOwned)
            delete[] draw.upVertices;
        return;
    }
    // Clearing waits for the next draw instead of happening in Present, so the finished frame can
    // still be read from the list after it was presented.
    if (m_presentedSinceDraw) {
        ClearDraws();
        m_presentedSinceDraw = false;
    }
    // The list starts at 16 entries and doubles, so 40 draws in a frame pass through capacities of
    // 16, 32 and 64. The capacity is kept from frame to frame.
    if (m_drawCount == m_drawCapacity) {
        UINT capacity = m_drawCapacity ? 2 * m_drawCapacity : 16;
        PlatD3dLoggedDraw* grown = new PlatD3dLoggedDraw[capacity];
        // The entries move as raw bytes, so their vertex pointers and state references pass to the
        // new array with no change of count. The old array is then deleted without ClearDraws,
        // which would free what the new entries point to.
        if (m_drawCount)
            memcpy((void*)grown, (const void*)m_draws, m_drawCount * sizeof(PlatD3dLoggedDraw));
        delete[] m_draws;
        m_draws = grown;
        m_drawCapacity = capacity;
    }
    // The state is copied only when it differs from the last one kept (byte for byte,
    // so an equal state is the same state).
    if (!m_loggedState || memcmp(&m_loggedState->state, &draw.state, sizeof(draw.state)) != 0) {
        // This gives up the device's reference alone; earlier draws that share the old state hold
        // theirs and keep it alive.
        DeviceLoggedStateRelease(m_loggedState);
        m_loggedState = new PlatD3dStateCopy;
        memcpy((void*)&m_loggedState->state, &draw.state, sizeof(draw.state));
        m_loggedState->refs = 1;
    }
    // One reference for the new entry, on top of the device's own. After three draws with the same
    // state the count is 4, and ClearDraws brings it back to 1.
    ++m_loggedState->refs;
    // The vertex pointer changes owner here, so the caller must not free it after Record.
    m_draws[m_drawCount++] = {draw.method,      draw.type,       draw.primitiveCount, draw.baseVertex,
                              draw.startVertex, draw.minIndex,   draw.vertexCount,    draw.startIndex,
                              draw.upStride,    draw.upVertices, m_loggedState};
}

// ---- device and frame ---------------------------------------------------------------------------

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    PlatD3dCall call("TestCooperativeLevel");
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The two answers tell the application whether to wait or to call Reset: DEVICELOST while the
    // device is away, DEVICENOTRESET once PlatD3d9GiveDeviceBack has run.
    if (m_lost)
        return call.Done(m_givenBack ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST);
    return call.Done(D3D_OK);
}

// Works in three steps: refuse what cannot be reset, look for resources and references that stand
// in the way, then drop the bindings and rebuild. A refusal over live resources comes before the
// bindings are touched, so the device keeps its state.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
    PlatD3dCall call("Reset");
    if (params)
        call.U("width", params->BackBufferWidth)
            .U("height", params->BackBufferHeight)
            .S("format", PlatD3d9FormatName(params->BackBufferFormat))
            .S("depth", params->EnableAutoDepthStencil ? PlatD3d9FormatName(params->AutoDepthStencilFormat) : "none");
    HRESULT result;
    if (call.Injected(&result) ||
        (params && params->EnableAutoDepthStencil && PlatD3dDepthFault(params->AutoDepthStencilFormat, &result))) {
        m_lost = m_givenBack = true; // a failed reset leaves a device that needs one
        return call.Done(result);
    }
    if (!params)
        return call.Done(D3DERR_INVALIDCALL);
    // A lost device cannot be reset until it is given back, so the caller has to poll
    // TestCooperativeLevel first.
    if (m_lost && !m_givenBack)
        return call.Done(D3DERR_DEVICELOST);
    bool blocked = false;
    // The walk goes on after the first hit, so that the log names every blocking resource in one
    // go instead of one per attempt.
    for (PlatD3dObject* o = PlatD3dFirstLive(); o; o = o->m_nextLive) {
        // An object with a container is passed over, so a texture is reported once and not again
        // for each of its level surfaces.
        if (o->m_container || !IsPoolResource(o->m_kind))
            continue;
        PlatD3dResource* r = (PlatD3dResource*)o;
        // Bindings are still in place at this point, so a DEFAULT resource the application has
        // released but left bound counts as alive and blocks the reset. The device's implicit
        // surfaces are judged by their reference counts below.
        if (r->m_device == this && r->m_pool == D3DPOOL_DEFAULT && !r->m_implicit) {
            LogMsgAnsi(LOG_ERROR, "D3d9: Reset refused: DEFAULT %s #%u alive, made by %s", PlatD3dKindName(o->m_kind),
                       o->m_serial, o->m_origin);
            blocked = true;
        }
    }
    for (IDirect3DSurface9* implicit : {m_backBuffer, m_autoDepth}) {
        if (!implicit)
            continue;
        // The device's own share: 1 for its member plus 1 for each slot that binds the surface. A
        // back buffer bound as render target gives 2, so a count of 3 means one outside reference.
        ULONG own = 1 + (m_state.renderTarget == implicit) + (m_state.depthStencil == implicit);
        if (implicit->m_refs > own) {
            LogMsgAnsi(LOG_ERROR, "D3d9: Reset refused: %u outside references to the %s", implicit->m_refs - own,
                       implicit == m_backBuffer ? "back buffer" : "depth surface");
            blocked = true;
        }
    }
    if (blocked)
        return call.Done(D3DERR_INVALIDCALL);
    // PlatD3dChoosePresent works on the caller's values, and the result is written back only after
    // Build succeeds, so a failed reset leaves the caller's structure as it was.
    const D3DPRESENT_PARAMETERS chosen = PlatD3dChoosePresent(*params);
    // The old bindings go before the surfaces are reshaped. In the case without a depth surface,
    // Build's release can then drop the last reference.
    ReleaseBindings();
    // Build may have changed one surface before failing on the other, so the device is marked as
    // lost but given back: a further Reset is allowed, and drawing is not.
    if (!Build(chosen)) {
        m_lost = m_givenBack = true;
        return call.Done(D3DERR_INVALIDCALL);
    }
    *params = chosen;
    // A reset also ends an open scene, so the application must call BeginScene again before it
    // draws.
    m_lost = m_givenBack = m_inScene = false;
    return call.Done(D3D_OK);
}

// The scene bracket: a begin inside a scene, or an end outside one, is refused.
HRESULT IDirect3DDevice9::Scene(const char* method, bool begin) {
    PlatD3dCall call(method);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (m_lost)
        return call.Done(D3D_OK);
    // One comparison covers both refusals: begin is true while already inside, or false while
    // already outside. A refused call leaves the bracket as it was.
    if (m_inScene == begin)
        return call.Done(D3DERR_INVALIDCALL);
    m_inScene = begin;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::BeginScene() {
    return Scene("BeginScene", true);
}

HRESULT IDirect3DDevice9::EndScene() {
    return Scene("EndScene", false);
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, HWND window, const void*) {
    PlatD3dCall call("Present");
    call.R("source", source).R("dest", dest);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Loss is reported before the scene check, because Present is where an application learns of
    // it.
    if (m_lost)
        return call.Done(D3DERR_DEVICELOST);
    if (m_inScene)
        return call.Done(D3DERR_INVALIDCALL);
    // The counter advances before the picture is made, so the first frame is numbered 1. A refused
    // present changes neither the counter nor the draw list.
    ++m_presents;
    m_presentedSinceDraw = true;
    // The window given with the call wins, then the one from the present parameters, then the
    // focus window. It can still be null, in which case the executor is not asked to show the
    // frame.
    const HWND shown = window ? window : m_params.hDeviceWindow ? m_params.hDeviceWindow : m_focusWindow;
    // An executor that shows frames in the desktop window itself keeps the frame where
    // it was drawn; host memory is then brought up to date only for a frame file.
    const UINT interval = m_params.PresentationInterval;
    // The interval becomes a count for the executor: IMMEDIATE is 0, DEFAULT is 1, and other
    // values pass unchanged. If the executor answers false, the path through host memory below
    // takes over.
    if (shown && m_executor &&
        m_executor->Present(m_backBuffer, (uint32_t)shown,
                            interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0u
                            : interval == D3DPRESENT_INTERVAL_DEFAULT ? 1u
                                                                      : interval)) {
        // The window is passed as 0 here because the executor has already shown the frame; this
        // call serves the frame folder alone.
        if (PlatWindowFrameFolder()) {
            PlatD3dHostUse(m_backBuffer, false);
            PlatD3dPresentPicture(m_backBuffer, 0, m_presents);
        }
        return call.Done(D3D_OK);
    }
    // The picture is made only for someone who looks at it; it brings host memory up
    // to date itself.
    PlatD3dPresentPicture(m_backBuffer, (uint32_t)shown, m_presents);
    return call.Done(D3D_OK);
}

// Tries the executor first and otherwise fills host memory pixel by pixel. Each area is the
// viewport cut by one rectangle, or the viewport itself when no rectangles are given.
HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
    PlatD3dCall call("Clear");
    call.U("count", count).X("flags", flags).X("color", color).F("z", z).U("stencil", stencil);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (m_lost)
        return call.Done(D3D_OK);
    IDirect3DSurface9* target = m_state.renderTarget;
    IDirect3DSurface9* depth = m_state.depthStencil;
    // D24S8 is the one format treated as having stencil bits, so a stencil clear of any other
    // depth surface is refused below.
    const bool depthHasStencil = depth && depth->m_desc.Format == D3DFMT_D24S8;
    // The range test on z is written as a negated conjunction so that a NaN, for which both
    // comparisons are false, is refused as well.
    if ((count && !rects) || !flags || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
        ((flags & D3DCLEAR_ZBUFFER) && !depth) || ((flags & D3DCLEAR_STENCIL) && !depthHasStencil) ||
        ((flags & D3DCLEAR_TARGET) && !target) || !(z >= 0.0f && z <= 1.0f))
        return call.Done(D3DERR_INVALIDCALL);
    const D3DVIEWPORT9& v = m_state.viewport;
    // SetViewport and SetRenderTarget keep the viewport inside the target, so these sums stay
    // within the target's size while one is bound.
    const RECT viewport = {(int32_t)v.X, (int32_t)v.Y, (int32_t)(v.X + v.Width), (int32_t)(v.Y + v.Height)};
    if (m_executor) {
        // Each area inside the viewport and both surfaces it clears.
        std::vector<RECT> areas;
        // With no rectangles the loop still runs once, and the rects pointer, which may then be
        // null, is not read.
        for (DWORD i = 0; i < (count ? count : 1); ++i) {
            RECT area = viewport;
            if (count && !Intersect(&area, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}))
                continue;
            if ((flags & D3DCLEAR_TARGET) && !Intersect(&area, WholeSurface(target)))
                continue;
            // The executor gets one list of areas for all the surfaces it clears, so each area is
            // cut to the depth surface as well as to the target.
            if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !Intersect(&area, WholeSurface(depth)))
                continue;
            areas.push_back(area);
        }
        // The executor path is limited to these three target formats; with any other one the clear
        // goes through PlatD3dPackColor and FillRect. A clear of depth or stencil alone has no
        // colour to pack.
        const bool packs = !(flags & D3DCLEAR_TARGET) ||
                           (target->m_desc.Format == D3DFMT_A8R8G8B8 || target->m_desc.Format == D3DFMT_X8R8G8B8 ||
                            target->m_desc.Format == D3DFMT_R5G6B5);
        // A smaller depth surface would shrink the shared area and leave part of the target
        // untouched: 800 x 600 with a depth of 640 x 480 would clear 640 x 480 of both. The host
        // path below cuts each surface separately instead.
        const bool sameArea =
            !(flags & D3DCLEAR_TARGET) || !(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
            (depth->m_desc.Width >= target->m_desc.Width && depth->m_desc.Height >= target->m_desc.Height);
        // A false answer means the executor did not do it, and the clear goes on in host memory.
        // The surfaces are not brought to the host before that, so a clear done by the executor
        // needs no copy.
        if (packs && sameArea &&
            m_executor->Clear(target, depth, flags, color, z, stencil, areas.data(), (UINT)areas.size()))
            return call.Done(D3D_OK);
    }
    // True if the clear overwrites the whole surface, in which case its old content need not be
    // kept. Any rectangle list counts as partial, even one that happens to cover everything.
    auto covers = [&](const IDirect3DSurface9* s) {
        return !count && v.X == 0 && v.Y == 0 && v.Width >= s->m_desc.Width && v.Height >= s->m_desc.Height;
    };
    if (flags & D3DCLEAR_TARGET)
        PlatD3dHostUse(target, true, covers(target));
    // Clearing depth without stencil, or the reverse, keeps the other bits of each pixel, so a
    // packed surface counts as fully overwritten only when both flags are set. D16 has nothing
    // else to keep.
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        PlatD3dHostUse(depth, true,
                       covers(depth) &&
                           (depth->m_desc.Format == D3DFMT_D16 ||
                            (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)));
    for (DWORD i = 0; i < (count ? count : 1); ++i) {
        RECT area = viewport;
        if (count && !Intersect(&area, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}))
            continue;
        // The target and the depth surface are each cut from a fresh copy of the area, so a small
        // target does not narrow the depth clear.
        if (flags & D3DCLEAR_TARGET) {
            RECT r = area;
            uint32_t packed;
            if (PlatD3dPackColor(target->m_desc.Format, color, &packed) && Intersect(&r, WholeSurface(target)))
                FillRect(target, r, packed, 0);
        }
        RECT r = area;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && Intersect(&r, WholeSurface(depth))) {
            // A stencil flag with D16 was refused above, so this branch has depth alone to write.
            if (depth->m_desc.Format == D3DFMT_D16) {
                // Depth 1.0 becomes 65535 and 0.5 becomes 32768, since lround takes 32767.5 away
                // from zero. The product is made in double precision.
                FillRect(depth, r, (uint32_t)lround(z * 65535.0), 0);
            } else {
                // Depth takes the upper 24 bits and stencil the low 8. A depth of 0.5 with stencil
                // 1 gives 8388608, or 0x800000, shifted to 0x80000001; stencil bits above the low
                // 8 are cut off.
                uint32_t value = (uint32_t)lround(z * 16777215.0) << 8 | (stencil & 0xFF);
                // Each part that is not being cleared goes into the mask: depth alone gives keep
                // 0xFF, stencil alone 0xFFFFFF00, and both together 0.
                uint32_t keep = (flags & D3DCLEAR_ZBUFFER ? 0 : 0xFFFFFF00) | (flags & D3DCLEAR_STENCIL ? 0 : 0xFF);
                FillRect(depth, r, value, keep);
            }
        }
    }
    return call.Done(D3D_OK);
}

// The call has no result to report, so a null ramp or a lost device leaves the stored ramp as it
// is without telling the caller.
void IDirect3DDevice9::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) {
    PlatD3dCall call("SetGammaRamp");
    call.U("swapChain", swapChain).X("flags", flags);
    if (ramp && !m_lost)
        m_gamma = *ramp;
    call.DoneVoid();
}

// Reads back the ramp last stored, or the identity ramp from the constructor if none was set. It
// works on a lost device too.
void IDirect3DDevice9::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
    PlatD3dCall call("GetGammaRamp");
    call.U("swapChain", swapChain);
    if (ramp)
        *ramp = m_gamma;
    call.DoneVoid();
}

HRESULT IDirect3DDevice9::EvictManagedResources() {
    PlatD3dCall call("EvictManagedResources");
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Nothing is evicted: apart from an injected fault the call just answers success.
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(BOOL enable) {
    PlatD3dCall call("SetDialogBoxMode");
    call.U("enable", (uint32_t)enable);
    return Apply(call, this, true, [&] { m_dialogBoxMode = enable; });
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
    PlatD3dCall call("SetMaterial");
    // The lambda dereferences the pointer, which Apply allows only after the null check passed to
    // it as the validity.
    return Apply(call, this, material != nullptr, [&] { m_state.material = *material; });
}

HRESULT IDirect3DDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    PlatD3dCall call("GetDisplayMode");
    call.U("swapChain", swapChain);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // One swap chain exists, number 0. A windowed device reports the desktop mode of the profile,
    // a full-screen one its own back buffer size, rate and format.
    if (!mode || swapChain)
        return call.Done(D3DERR_INVALIDCALL);
    *mode = m_params.Windowed ? PlatD3d9GetProfile()->desktop
                              : D3DDISPLAYMODE{m_params.BackBufferWidth, m_params.BackBufferHeight,
                                               m_params.FullScreen_RefreshRateInHz, m_params.BackBufferFormat};
    return call.Done(D3D_OK);
}

// ---- surfaces and targets -----------------------------------------------------------------------

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
    PlatD3dCall call("GetBackBuffer");
    call.U("swapChain", swapChain).U("index", index);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // There is one swap chain with one back buffer, so both numbers must be 0.
    if (!surface || swapChain || index || type != D3DBACKBUFFER_TYPE_MONO || !m_backBuffer)
        return call.Done(D3DERR_INVALIDCALL);
    // The caller gets a reference of its own and must release it: Reset counts it as an outside
    // reference and refuses while it is held.
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    PlatD3dCall call("SetRenderTarget");
    call.U("index", index).O("surface", surface);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Target 0 is the only one and cannot be unbound, so null is refused, as is a surface that
    // belongs to another device. These checks hold on a lost device too.
    if (index || !surface || !(surface->m_desc.Usage & D3DUSAGE_RENDERTARGET) || surface->m_device != this)
        return call.Done(D3DERR_INVALIDCALL);
    if (m_lost)
        return call.Done(D3D_OK);
    // The bind and the viewport change go together: a smaller new target would otherwise leave a
    // viewport that reaches past its edges, which SetViewport does not allow.
    Bind(m_state.renderTarget, surface);
    // Setting a render target resets the viewport to the whole target.
    m_state.viewport = {0, 0, surface->m_desc.Width, surface->m_desc.Height, 0.0f, 1.0f};
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    PlatD3dCall call("GetDepthStencilSurface");
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // With no depth surface bound the call is refused, and the caller's pointer is left unwritten.
    if (!surface || !m_state.depthStencil)
        return call.Done(D3DERR_INVALIDCALL);
    // As with the back buffer, the reference is the caller's to release, and holding one on the
    // device's own depth surface blocks Reset.
    m_state.depthStencil->AddRef();
    *surface = m_state.depthStencil;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    PlatD3dCall call("SetDepthStencilSurface");
    call.O("surface", surface);
    // Null is valid here, unlike for the render target, and turns the depth buffer off. A depth
    // clear is refused after that until a surface is bound again.
    return Apply(call, this, !surface || ((surface->m_desc.Usage & D3DUSAGE_DEPTHSTENCIL) && surface->m_device == this),
                 [&] { Bind(m_state.depthStencil, surface); });
}

namespace {

// Makes a stand-alone surface after the checks every creation shares.
HRESULT NewSurface(PlatD3dCall& call, IDirect3DDevice9* device, const D3DSURFACE_DESC& desc,
                   IDirect3DSurface9** surface) {
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!surface)
        return call.Done(D3DERR_INVALIDCALL);
    *surface = nullptr;
    // Unknown formats and those with no bit size are refused along with zero dimensions, since
    // none of these gives a usable allocation size.
    const PlatD3dFormatInfo* info = PlatD3dFormat(desc.Format);
    if (!info || !info->bitsPerPixel || !desc.Width || !desc.Height)
        return call.Done(D3DERR_INVALIDCALL);
    IDirect3DSurface9* made = new IDirect3DSurface9(call.Origin().c_str(), device, desc, nullptr);
    if (!made->Allocate()) {
        // The surface already exists as an object when its memory cannot be had, so it is released
        // here, and the caller's pointer stays null.
        made->Release();
        // The error depends on the pool: DEFAULT stands for video memory, the others for system
        // memory. The texture and buffer creations follow the same rule.
        return call.Done(desc.Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY);
    }
    *surface = made;
    return call.Done(D3D_OK);
}

} // namespace

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** surface, void*) {
    PlatD3dCall call("CreateDepthStencilSurface");
    call.U("width", width).U("height", height).S("format", PlatD3d9FormatName(format)).U("multiSample", multiSample);
    if (!(PlatD3d9GetProfile()->depthFormats & D3DFMT_BIT(format)) && format < D3DFMT_COUNT) {
        if (surface)
            *surface = nullptr;
        return call.Done(D3DERR_INVALIDCALL);
    }
    const D3DSURFACE_DESC desc = {
        format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, width, height};
    return NewSurface(call, this, desc, surface);
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*) {
    PlatD3dCall call("CreateOffscreenPlainSurface");
    call.U("width", width).U("height", height).S("format", PlatD3d9FormatName(format)).S("pool", PlatD3dPoolName(pool));
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return NewSurface(call, this, desc, surface);
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void*) {
    PlatD3dCall call("CreateRenderTarget");
    call.U("width", width).U("height", height).S("format", PlatD3d9FormatName(format)).U("multiSample", multiSample);
    // The bit test is made only for format numbers below D3DFMT_COUNT. Larger ones pass on to
    // NewSurface, which refuses those that PlatD3dFormat does not know.
    if (format < D3DFMT_COUNT && !(PlatD3d9GetProfile()->renderTargetFormats & D3DFMT_BIT(format))) {
        if (surface)
            *surface = nullptr;
        return call.Done(D3DERR_INVALIDCALL);
    }
    const D3DSURFACE_DESC desc = {
        format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality, width, height};
    return NewSurface(call, this, desc, surface);
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
    PlatD3dCall call("GetRenderTargetData");
    call.O("target", target).O("dest", dest);
    // Size and format must match exactly, as the copy is one block with no conversion or scaling.
    // A locked surface on either side is refused, because its user may be reading or writing the
    // same memory.
    return Apply(call, this,
                 target && dest && (target->m_desc.Usage & D3DUSAGE_RENDERTARGET) &&
                     target->m_desc.MultiSampleType == D3DMULTISAMPLE_NONE && dest->m_pool == D3DPOOL_SYSTEMMEM &&
                     target->m_desc.Width == dest->m_desc.Width && target->m_desc.Height == dest->m_desc.Height &&
                     target->m_desc.Format == dest->m_desc.Format && !dest->m_locked && !target->m_locked,
                 [&] {
                     // The target is brought up to date for reading first. The destination is then
                     // declared as fully overwritten, so its old content does not matter.
                     PlatD3dHostUse(target, false);
                     PlatD3dHostUse(dest, true, true);
                     memcpy(dest->m_bits, target->m_bits, dest->m_bytes);
                 });
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    PlatD3dCall call("StretchRect");
    call.O("source", source).R("sourceRect", sourceRect).O("dest", dest).R("destRect", destRect).U("filter", filter);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The same surface on both sides is refused, so the row copies below cannot overlap.
    if (!source || !dest || source == dest || source->m_pool != D3DPOOL_DEFAULT || dest->m_pool != D3DPOOL_DEFAULT ||
        source->m_desc.Format != dest->m_desc.Format || source->m_locked || dest->m_locked)
        return call.Done(D3DERR_INVALIDCALL);
    const PlatD3dFormatInfo* info = PlatD3dFormat(source->m_desc.Format);
    const RECT s = sourceRect ? *sourceRect : WholeSurface(source);
    const RECT d = destRect ? *destRect : WholeSurface(dest);
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // Block-compressed and depth formats are refused, because the copy addresses single pixels by
    // row and column.
    if (info->blockX != 1 || info->depth || !RectInside(s, source) || !RectInside(d, dest))
        return call.Done(D3DERR_INVALIDCALL);
    if (sw != dw || sh != dh) { // scaling copies are not made here
        call.S("unsupported", "rectangles of different sizes");
        return call.Done(D3DERR_INVALIDCALL);
    }
    // Loss is tested after the arguments, so a wrong call is refused on a lost device just as on a
    // working one.
    if (m_lost)
        return call.Done(D3D_OK);
    const unsigned bytes = info->bitsPerPixel / 8;
    PlatD3dHostUse(source, false);
    // Only a copy that fills the whole destination may discard its old content; a partial one has
    // to keep the pixels around the rectangle.
    PlatD3dHostUse(dest, true, dw == (int32_t)dest->m_desc.Width && dh == (int32_t)dest->m_desc.Height);
    // Rows are copied one at a time because the two surfaces may have different pitches. With 4
    // bytes a pixel and a pitch of 256, a rectangle at left 10, top 2 starts at byte 2 * 256 + 40
    // = 552.
    for (int32_t y = 0; y < dh; ++y)
        memcpy(dest->m_bits + (uint64_t)(d.top + y) * dest->m_pitch + (uint64_t)d.left * bytes,
               source->m_bits + (uint64_t)(s.top + y) * source->m_pitch + (uint64_t)s.left * bytes, (size_t)dw * bytes);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    PlatD3dCall call("SetViewport");
    if (viewport)
        call.U("x", viewport->X).U("y", viewport->Y).U("width", viewport->Width).U("height", viewport->Height);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!viewport)
        return call.Done(D3DERR_INVALIDCALL);
    const IDirect3DSurface9* target = m_state.renderTarget;
    // The sums are widened to 64 bits: X 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and
    // pass. Touching the edge exactly is allowed.
    if (target && ((uint64_t)viewport->X + viewport->Width > target->m_desc.Width ||
                   (uint64_t)viewport->Y + viewport->Height > target->m_desc.Height))
        return call.Done(D3DERR_INVALIDCALL);
    if (!m_lost)
        m_state.viewport = *viewport;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane) {
    PlatD3dCall call("SetClipPlane");
    call.U("index", index);
    if (plane)
        call.F("a", plane[0]).F("b", plane[1]).F("c", plane[2]).F("d", plane[3]);
    // The plane is four floats, copied by value, so the caller's array need not outlive the call.
    return Apply(call, this, plane && index < D3D_CLIP_PLANES,
                 [&] { memcpy(m_state.clipPlanes[index], plane, 4 * sizeof(float)); });
}

// ---- resources ----------------------------------------------------------------------------------

namespace {

// Serves plain and cube textures alike: the face count comes from the made object, and the
// surfaces lie face by face, each with its full run of levels.
template <class T>
HRESULT NewTexture(PlatD3dCall& call, IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                   D3DFORMAT format, D3DPOOL pool, T** texture) {
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!texture)
        return call.Done(D3DERR_INVALIDCALL);
    *texture = nullptr;
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    const PlatD3dFormatInfo* info = PlatD3dFormat(format);
    // The usage picks which of the profile's format sets applies. Render target is tested first,
    // so it decides when both usage flags are set.
    const uint64_t allowed = usage & D3DUSAGE_RENDERTARGET   ? profile->renderTargetFormats
                             : usage & D3DUSAGE_DEPTHSTENCIL ? profile->depthFormats
                                                             : profile->textureFormats;
    // The format info is tested before the format's bit is used, so an unknown format stops at the
    // first condition. Targets and depth textures must be in the DEFAULT pool, and pools numbered
    // above SYSTEMMEM are refused.
    if (!info || !(allowed & D3DFMT_BIT(format)) || !width || !height || width > profile->caps.MaxTextureWidth ||
        height > profile->caps.MaxTextureHeight || pool > D3DPOOL_SYSTEMMEM ||
        ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT))
        return call.Done(D3DERR_INVALIDCALL);
    // Levels 0 asks for the whole chain, down to 1 x 1.
    UINT chain = 1;
    // Each side halves until it reaches 1 and then stays there while the other goes on. A 256 x 64
    // texture takes 8 halvings, so its chain has 9 levels.
    for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        ++chain;
    if (levels > chain)
        return call.Done(D3DERR_INVALIDCALL);
    if (!levels)
        levels = chain;
    T* made = new T(call.Origin().c_str(), device, pool, usage, levels, format);
    // The empty parentheses zero the array, so slots not yet filled are null if a level fails and
    // the texture is released halfway.
    made->m_surfaces = new IDirect3DSurface9*[made->m_faces * levels]();
    uint64_t total = 0;
    for (UINT face = 0; face < made->m_faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            // A side that shifts down to 0 is held at 1: level 7 of a 256 x 64 texture is 2 x 1.
            const UINT w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
            const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, w, h};
            IDirect3DSurface9* surface = new IDirect3DSurface9("", device, desc, made);
            // The surface goes into its slot before it is allocated, so a failure leaves it with
            // the texture and needs no release of its own. With 9 levels, face 1 level 2 lies at
            // index 11.
            made->m_surfaces[face * levels + level] = surface;
            // The limit applies to the sum over all faces and levels, so a texture can be refused
            // though each of its surfaces would fit.
            if (!surface->Allocate() || (total += surface->m_bytes) > PLAT_D3D_MAX_BYTES) {
                made->Release();
                return call.Done(pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY);
            }
        }
    }
    *texture = made;
    return call.Done(D3D_OK);
}

} // namespace

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*) {
    PlatD3dCall call("CreateTexture");
    call.U("width", width)
        .U("height", height)
        .U("levels", levels)
        .X("usage", usage)
        .S("format", PlatD3d9FormatName(format))
        .S("pool", PlatD3dPoolName(pool));
    return NewTexture(call, this, width, height, levels, usage, format, pool, texture);
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*) {
    PlatD3dCall call("CreateCubeTexture");
    call.U("edge", edge)
        .U("levels", levels)
        .X("usage", usage)
        .S("format", PlatD3d9FormatName(format))
        .S("pool", PlatD3dPoolName(pool));
    // One edge length serves as both width and height, so the faces are square and share one chain
    // length.
    return NewTexture(call, this, edge, edge, levels, usage, format, pool, texture);
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    PlatD3dCall call("UpdateTexture");
    call.O("source", source).O("dest", dest);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Equal kind, level count, format and top-level size make every lower level equal as well, so
    // the copies need no size check for each level.
    if (!source || !dest || source->m_pool != D3DPOOL_SYSTEMMEM || dest->m_pool != D3DPOOL_DEFAULT ||
        source->m_kind != dest->m_kind || source->m_levels != dest->m_levels || source->m_format != dest->m_format ||
        source->m_surfaces[0]->m_desc.Width != dest->m_surfaces[0]->m_desc.Width ||
        source->m_surfaces[0]->m_desc.Height != dest->m_surfaces[0]->m_desc.Height)
        return call.Done(D3DERR_INVALIDCALL);
    // All surfaces are checked before anything is copied, so a lock on a late level cannot leave
    // the destination half updated.
    for (UINT i = 0; i < source->m_faces * source->m_levels; ++i)
        if (source->m_surfaces[i]->m_locked || dest->m_surfaces[i]->m_locked)
            return call.Done(D3DERR_INVALIDCALL);
    // Returning here leaves the dirty lists as they are, so the changes are still marked for a
    // later update.
    if (m_lost)
        return call.Done(D3D_OK);
    // The dirty rectangles, scaled to each level and widened to whole blocks.
    const PlatD3dFormatInfo* info = PlatD3dFormat(source->m_format);
    // Bytes in one block, which is a single pixel for plain formats: 32 bits give 4 bytes, and a 4
    // x 4 block at 4 bits a pixel gives 8.
    const uint64_t unitBytes = (uint64_t)info->bitsPerPixel * info->blockX * info->blockY / 8;
    for (UINT i = 0; i < source->m_faces * source->m_levels; ++i) {
        const IDirect3DSurface9* from = source->m_surfaces[i];
        IDirect3DSurface9* to = dest->m_surfaces[i];
        // There is one list per face, in level 0 coordinates. Dividing by the level count turns
        // the surface index into its face.
        const IDirect3DBaseTexture9::DirtyList& dirty = source->m_dirty[i / source->m_levels];
        PlatD3dHostUse(source->m_surfaces[i], false);
        // Only a wholly dirty face lets the old content go; with separate rectangles the pixels
        // outside them must survive. A face with an empty list copies nothing.
        PlatD3dHostUse(to, true, dirty.all);
        if (dirty.all) {
            memcpy(to->m_bits, from->m_bits, to->m_bytes);
            continue;
        }
        const UINT level = i % source->m_levels;
        const int64_t w = from->m_desc.Width, h = from->m_desc.Height;
        for (UINT r = 0; r < dirty.count; ++r) {
            const RECT& d = dirty.rects[r];
            // The left and top edges round down and the right and bottom edges up, so no touched
            // pixel is missed: at level 2, columns 5 to 10 become 1 to 3.
            const int64_t step = (int64_t)1 << level;
            int64_t left = d.left / step, top = d.top / step;
            // The cut to the level's size is needed for odd sizes: a width of 5 has a level 1 of 2
            // pixels, but a right edge of 5 rounds up to 3.
            int64_t right = std::min(w, (d.right + step - 1) / step),
                    bottom = std::min(h, (d.bottom + step - 1) / step);
            // From here on the edges count blocks, not pixels. With blocks of 4, columns 1 to 3
            // become blocks 0 to 1, which is one whole block; for plain formats nothing changes.
            left /= info->blockX, top /= info->blockY;
            right = (right + info->blockX - 1) / info->blockX, bottom = (bottom + info->blockY - 1) / info->blockY;
            for (int64_t y = top; y < bottom; ++y)
                memcpy(to->m_bits + (uint64_t)y * to->m_pitch + (uint64_t)left * unitBytes,
                       from->m_bits + (uint64_t)y * from->m_pitch + (uint64_t)left * unitBytes,
                       (size_t)((right - left) * unitBytes));
        }
    }
    // The lists are emptied after all levels are done, since each level of a face reads the same
    // list. A second update without new changes then copies nothing.
    for (IDirect3DBaseTexture9::DirtyList& dirty : source->m_dirty)
        dirty.all = false, dirty.count = 0;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
    PlatD3dCall call("SetTexture");
    call.U("sampler", sampler).O("texture", texture);
    // Null unbinds the sampler. The binding holds a reference, so a texture released by the
    // application lives on until the slot is changed.
    return Apply(call, this, sampler < D3D_SAMPLERS, [&] { Bind(m_state.textures[sampler], texture); });
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*) {
    PlatD3dCall call("CreateVertexBuffer");
    call.U("length", length).X("usage", usage).X("fvf", fvf).S("pool", PlatD3dPoolName(pool));
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // A refusal here leaves the caller's pointer unwritten, whereas the size limit below answers
    // with a null pointer.
    if (!buffer || !length || pool > D3DPOOL_SYSTEMMEM)
        return call.Done(D3DERR_INVALIDCALL);
    *buffer = nullptr;
    if (length > PLAT_D3D_MAX_BYTES)
        return call.Done(pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY);
    *buffer = new IDirect3DVertexBuffer9(call.Origin().c_str(), this, pool, usage, length, fvf);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    PlatD3dCall call("CreateIndexBuffer");
    call.U("length", length).X("usage", usage).S("format", PlatD3d9FormatName(format)).S("pool", PlatD3dPoolName(pool));
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The index format is restricted to 16 and 32 bits, which DrawIndexedPrimitive relies on when
    // it takes anything but INDEX32 as 2 bytes an index.
    if (!buffer || !length || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return call.Done(D3DERR_INVALIDCALL);
    *buffer = nullptr;
    if (length > PLAT_D3D_MAX_BYTES)
        return call.Done(pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY);
    *buffer = new IDirect3DIndexBuffer9(call.Origin().c_str(), this, pool, usage, length, format);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    PlatD3dCall call("SetStreamSource");
    call.U("stream", stream).O("buffer", buffer).U("offset", offset).U("stride", stride);
    // An offset must lie inside the buffer, so one equal to the length is refused. With a null
    // buffer any offset passes. Buffer, offset and stride are stored together or not at all.
    return Apply(call, this, stream < D3D_STREAMS && (!buffer || offset < buffer->m_length), [&] {
        Bind(m_state.streams[stream], buffer);
        m_state.streamOffsets[stream] = offset;
        m_state.streamStrides[stream] = stride;
    });
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
    PlatD3dCall call("SetIndices");
    call.O("buffer", buffer);
    return Apply(call, this, true, [&] { Bind(m_state.indices, buffer); });
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    PlatD3dCall call("CreateVertexDeclaration");
    UINT count = 0;
    // The end marker, stream 0xFF, is not counted. The loop stops one past the limit, so an array
    // without a marker gives a count that the check below refuses instead of being walked without
    // end.
    while (elements && count <= D3D_MAX_DECL_ELEMENTS && elements[count].Stream != 0xFF)
        ++count;
    call.U("elements", count);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!elements || !declaration || count > D3D_MAX_DECL_ELEMENTS)
        return call.Done(D3DERR_INVALIDCALL);
    *declaration = new IDirect3DVertexDeclaration9(call.Origin().c_str(), this, elements, count);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    PlatD3dCall call("SetVertexDeclaration");
    call.O("declaration", declaration);
    return Apply(call, this, true, [&] {
        Bind(m_state.declaration, declaration);
        m_state.fvf = 0; // the two describe the same thing: the last one set holds
    });
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
    PlatD3dCall call("SetFVF");
    call.X("fvf", fvf);
    // An FVF code replaces a declaration in the same way as SetVertexDeclaration clears the code,
    // so at most one of the two is set.
    return Apply(call, this, true, [&] {
        m_state.fvf = fvf;
        Bind(m_state.declaration, (IDirect3DVertexDeclaration9*)nullptr);
    });
}

// ---- states, shaders and drawing ----------------------------------------------------------------

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    PlatD3dCall call("SetRenderState");
    if (const char* name = RenderStateName(state))
        call.S("state", name);
    else
        call.U("state", state);
    call.U("value", value);
    // The value is kept unchecked; the number of the state is the one thing tested, because it
    // indexes the array.
    return Apply(call, this, state < D3D_RENDER_STATES, [&] { m_state.renderStates[state] = value; });
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
    PlatD3dCall call("SetSamplerState");
    call.U("sampler", sampler).U("state", state).U("value", value);
    return Apply(call, this, sampler < D3D_SAMPLERS && state < D3D_SAMPLER_STATES,
                 [&] { m_state.samplerStates[sampler][state] = value; });
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
    PlatD3dCall call("SetTextureStageState");
    call.U("stage", stage).U("state", state).U("value", value);
    return Apply(call, this, stage < D3D_STAGES && state < D3D_STAGE_STATES,
                 [&] { m_state.stageStates[stage][state] = value; });
}

namespace {

constexpr UINT kMaxShaderTokens = 1u << 16;

// The tokens of a stream from its version token to its end token, comments skipped
// whole and a def's four values never taken for an end token; 0 when no end token
// comes within the limit.
UINT ShaderLength(const DWORD* tokens) {
    // Starts after the version token. The result counts both the version and the end token, so a
    // stream of just those two has length 2.
    for (UINT i = 1; i < kMaxShaderTokens;) {
        const DWORD token = tokens[i];
        if (token == D3DSIO_END)
            return i + 1;
        // Parameter tokens have bit 31 set and are not taken for a comment. A comment header
        // 0x0003FFFE carries 3 tokens, so 4 are skipped; a def skips 6, for the opcode, the
        // destination and its four values.
        if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & 0x80000000))
            i += 1 + ((token >> 16) & 0x7FFF);
        else if ((token & 0x8000FFFF) == D3DSIO_DEF) // ps_2_0's carries its length in the high bits
            i += 6;
        else
            ++i;
    }
    return 0;
}

} // namespace

namespace {

// Keeps a copy of a shader stream after checking its kind and version against what
// the profile supports (0: none) and its framing. Vertex streams are decoded and
// checked against the vs_1_1 rules, pixel streams against their version's; a
// refusal names its rule in the call line.
template <class T>
HRESULT NewShader(const char* method, IDirect3DDevice9* device, const DWORD* tokens, T** shader, DWORD kind,
                  DWORD supported) {
    PlatD3dCall call(method);
    if (tokens)
        call.X("version", tokens[0]);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!tokens || !shader)
        return call.Done(D3DERR_INVALIDCALL);
    *shader = nullptr;
    // The kind tells the two shader types apart, and must agree with T, which picks the matching
    // program member at the end.
    const bool vertex = kind == D3DVS_VERSION(0, 0);
    // The supported version is consulted for pixel shaders alone; the limits for both kinds are
    // taken from the profile's caps when the stream is decoded.
    if (!vertex && !supported)
        return call.S("rule", "no pixel shaders on this device").Done(D3DERR_INVALIDCALL);
    // The length must be known before decoding, since both decoders and the stored copy take a
    // token count and the caller gives none.
    const UINT count = ShaderLength(tokens);
    if (!count)
        return call.S("rule", "no end token").Done(D3DERR_INVALIDCALL);
    PlatVsProgram* program = nullptr;
    PlatPsProgram* pixelProgram = nullptr;
    if (!vertex) {
        const char* rule = nullptr;
        pixelProgram = PlatPsDecode(tokens, count, PlatPsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
        if (!pixelProgram)
            return call.S("rule", rule).Done(D3DERR_INVALIDCALL);
    } else {
        const char* rule = nullptr;
        program = PlatVsDecode(tokens, count, PlatVsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
        if (!program)
            return call.S("rule", rule).Done(D3DERR_INVALIDCALL);
        // The decoded program has no owner yet at this point, so it must be freed by hand when the
        // validator refuses the stream.
        if (!PlatD3dValidateVertexShader(tokens, count)) {
            PlatVsFree(program);
            return call.S("rule", "refused by the test validator").Done(D3DERR_INVALIDCALL);
        }
    }
    *shader = new T(call.Origin().c_str(), device, tokens, count);
    // The two shader classes hold different program types, so the choice is made at compile time;
    // an ordinary if would have to compile both assignments for either class. The shader takes the
    // program over here.
    if constexpr (std::is_same_v<T, IDirect3DVertexShader9>)
        (*shader)->m_program = program;
    else
        (*shader)->m_program = pixelProgram;
    return call.Done(D3D_OK);
}

} // namespace

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) {
    return NewShader("CreateVertexShader", this, tokens, shader, D3DVS_VERSION(0, 0),
                     PlatD3d9GetProfile()->caps.VertexShaderVersion);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) {
    return NewShader("CreatePixelShader", this, tokens, shader, D3DPS_VERSION(0, 0),
                     PlatD3d9GetProfile()->caps.PixelShaderVersion);
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    PlatD3dCall call("SetVertexShader");
    call.O("shader", shader);
    return Apply(call, this, true, [&] { Bind(m_state.vertexShader, shader); });
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    PlatD3dCall call("SetPixelShader");
    call.O("shader", shader);
    return Apply(call, this, true, [&] { Bind(m_state.pixelShader, shader); });
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* values, UINT count) {
    PlatD3dCall call("SetVertexShaderConstantF");
    call.U("start", start).U("count", count);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The lower of the profile's limit and the size of the array applies, so a profile with a
    // large limit cannot make the copy run past vsConstants.
    const UINT limit = PlatD3d9GetProfile()->caps.MaxVertexShaderConst;
    // The sum is made in 64 bits so that a large start plus count cannot wrap to a small number
    // and pass.
    if (!values || (uint64_t)start + count > (limit < D3D_VS_CONSTANTS ? limit : D3D_VS_CONSTANTS))
        return call.Done(D3DERR_INVALIDCALL);
    if (!m_lost)
        memcpy(m_state.vsConstants[start], values, (size_t)count * 4 * sizeof(float));
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* values, UINT count) {
    PlatD3dCall call("SetPixelShaderConstantF");
    call.U("start", start).U("count", count);
    // One constant is four floats, so start 2 with count 3 writes 48 bytes over registers 2 to 4.
    // The bound is the array size alone; the profile is not asked.
    return Apply(call, this, values && (uint64_t)start + count <= D3D_PS_CONSTANTS,
                 [&] { memcpy(m_state.psConstants[start], values, (size_t)count * 4 * sizeof(float)); });
}

namespace {

PlatD3dDraw NewDraw(const char* method, D3DPRIMITIVETYPE type, UINT primitiveCount, const PlatD3dState& state) {
    PlatD3dDraw draw;
    // Fields that a draw method does not set must read as zero: Record passes the vertex pointer
    // on, and ClearDraws deletes it, so it has to be null for draws from buffers.
    memset((void*)&draw, 0, sizeof(draw));
    draw.method = method;
    draw.type = type;
    draw.primitiveCount = primitiveCount;
    // The state is copied whole, its bindings as plain pointers, so the draw takes no references
    // on the bound objects.
    draw.state = state;
    return draw;
}

} // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    PlatD3dCall call("DrawPrimitive");
    call.S("type", PrimitiveName(type)).U("startVertex", startVertex).U("count", primitiveCount);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The primitive count needs its own test, because a strip or fan of 0 primitives still yields
    // 2 vertices; the vertex count alone catches an unknown type.
    if (!PlatD3dVertexCount(type, primitiveCount) || !primitiveCount)
        return call.Done(D3DERR_INVALIDCALL);
    // This has to precede the scene check: losing the device ends the scene, and the rest of the
    // application's frame must still get success.
    if (m_lost)
        return call.Done(D3D_OK);
    if (!m_state.streams[0] || !m_inScene)
        return call.Done(D3DERR_INVALIDCALL);
    PlatD3dDraw draw = NewDraw("DrawPrimitive", type, primitiveCount, m_state);
    draw.startVertex = startVertex;
    draw.vertexCount = (UINT)PlatD3dVertexCount(type, primitiveCount);
    // A draw that fails is not recorded, so the list holds draws that were carried out.
    if (FAILED(result = PlatD3dExecuteDraw(this, draw, call)))
        return call.Done(result);
    Record(draw);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex,
                                               UINT vertexCount, UINT startIndex, UINT primitiveCount) {
    PlatD3dCall call("DrawIndexedPrimitive");
    call.S("type", PrimitiveName(type))
        .I("baseVertex", baseVertex)
        .U("minIndex", minIndex)
        .U("vertices", vertexCount)
        .U("startIndex", startIndex)
        .U("count", primitiveCount);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!PlatD3dVertexCount(type, primitiveCount) || !primitiveCount)
        return call.Done(D3DERR_INVALIDCALL);
    if (m_lost)
        return call.Done(D3D_OK);
    IDirect3DIndexBuffer9* indices = m_state.indices;
    const uint64_t indexBytes = indices && indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
    // The index range is computed in 64 bits and must fit the buffer: 2 triangles as a list from
    // index 6 need (6 + 6) * 2 = 24 bytes of 16-bit indices.
    if (!m_state.streams[0] || !indices || !m_inScene ||
        (startIndex + PlatD3dVertexCount(type, primitiveCount)) * indexBytes > indices->m_length)
        return call.Done(D3DERR_INVALIDCALL);
    PlatD3dDraw draw = NewDraw("DrawIndexedPrimitive", type, primitiveCount, m_state);
    draw.baseVertex = baseVertex;
    draw.minIndex = minIndex;
    draw.vertexCount = vertexCount;
    draw.startIndex = startIndex;
    if (FAILED(result = PlatD3dExecuteDraw(this, draw, call)))
        return call.Done(result);
    Record(draw);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                          UINT stride) {
    PlatD3dCall call("DrawPrimitiveUP");
    call.S("type", PrimitiveName(type)).U("count", primitiveCount).U("stride", stride);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const uint64_t count = PlatD3dVertexCount(type, primitiveCount);
    if (!count || !primitiveCount || !vertices || !stride || count * stride > PLAT_D3D_MAX_BYTES)
        return call.Done(D3DERR_INVALIDCALL);
    // On a lost device the call ends before the vertices are copied and before stream 0 is unset,
    // so the device state stays as it was.
    if (m_lost)
        return call.Done(D3D_OK);
    if (!m_inScene)
        return call.Done(D3DERR_INVALIDCALL);
    PlatD3dDraw draw = NewDraw("DrawPrimitiveUP", type, primitiveCount, m_state);
    // Direct3D leaves stream 0 unset after a draw from user memory.
    draw.vertexCount = (UINT)count;
    draw.upStride = stride;
    // The draw runs now: only a recorded draw, kept past this call, needs its own copy.
    draw.upOwned = PlatD3d9Recording();
    if (draw.upOwned) {
        draw.upVertices = new uint8_t[count * stride];
        // The copy spans vertex count times stride: 4 triangles as a strip with a stride of 20
        // take 6 * 20 = 120 bytes.
        memcpy(draw.upVertices, vertices, count * stride);
    } else
        draw.upVertices = (uint8_t*)const_cast<void*>(vertices);
    // A failed draw does not reach Record, which would otherwise take over the copy, so it is
    // freed here. Stream 0 stays bound in that case.
    if (FAILED(result = PlatD3dExecuteDraw(this, draw, call))) {
        if (draw.upOwned)
            delete[] draw.upVertices;
        return call.Done(result);
    }
    // From here the copy belongs to the draw list, or is already freed, and draw.upVertices must
    // not be used again.
    Record(draw);
    // The draw took its copy of the state earlier, so what is recorded still shows stream 0 as it
    // was before the call.
    Bind(m_state.streams[0], (IDirect3DVertexBuffer9*)nullptr);
    m_state.streamOffsets[0] = m_state.streamStrides[0] = 0;
    return call.Done(D3D_OK);
}

// ---- the test switch ------------------------------------------------------------------------------

void PlatD3d9LoseDevice(IDirect3DDevice9* device) {
    if (!device)
        return;
    // Clearing the given-back flag also restarts the cycle for a device that was waiting for its
    // reset: it must be given back again before Reset accepts it.
    device->m_lost = true;
    device->m_givenBack = false;
    // The scene ends with the loss, so that after a Reset the application can begin a new one
    // without being refused.
    device->m_inScene = false;
}

void PlatD3d9GiveDeviceBack(IDirect3DDevice9* device) {
    // A device that is not lost is left alone. The flag does not end the loss: it changes the
    // answer of TestCooperativeLevel and lets Reset through, and Reset ends it.
    if (device && device->m_lost)
        device->m_givenBack = true;
}
