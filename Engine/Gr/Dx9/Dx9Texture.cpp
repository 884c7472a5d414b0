// Dx9Texture: the core's textures on the device.
//
// A texture id is realised the first time a command needs it: the back end walks
// the core's format candidates until the device supports one, creates the Direct3D
// texture (managed, or in video memory for render targets) and pulls every level's
// pixels through the fill callbacks. The context keeps the objects by id and in
// least-recently-used order, counts the memory each frame uses, and trades the
// detail of managed textures against the video-memory budget: at most four textures
// down per frame when over, one up per frame once 600 frames have passed without a
// reduction. Bindings to the sampler stages are sent only when they change.
//
// Guarantees: a texture whose format no candidate offers becomes an empty 4 x 4
// texture instead of failing; render targets are re-created first after a reset,
// then high-priority textures, then the rest by decreasing size; an update never
// writes outside the texture; the read-back of a render target reports a lost
// device (2), a needed restore (3) or an unavailable read (7) to its caller.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

// The device side of one texture id. The context's texArray owns it, and link keeps it in the
// usage list. It can outlive its Direct3D objects: after a release for a device reset the record
// stays and a null texture marks it as lost.
struct IDxTexture {
    // Holds one reference. The actual type follows m_type: a 2D texture or a cube texture.
    IDirect3DBaseTexture9* texture;
    IDirect3DTexture9* m_bufferStaging; // system-memory copy: read-back and updates of video-memory textures
    DxContext* m_context;
    // Smallest depth passed to Touch during the frame in lastUse; infinity if the texture was
    // merely asked to be resident.
    float nearestDepth;
    uint32_t pool; // 1 managed, 0 default (render targets)
    uint32_t width, height;
    uint32_t flags;
    uint32_t m_format; // GR format, GR_FORMATS = none
    uint32_t bitsPerPixel;
    // Number of the frame that last touched it, 0 before the first touch.
    uint32_t lastUse;
    uint32_t levels;
    // Most detailed level the device may use: 0 is full detail and each step halves both sides.
    uint32_t lod;
    uint32_t m_textureId;
    uint32_t m_type;
    // Estimated bytes from level lod downwards. It is derived by Recompute and has to be refreshed
    // whenever the dimensions, bits, levels or lod change.
    uint32_t size;
    TLink link;
};

namespace {

// Both bits belong to IDxTexProbeFormats, which clears and sets them in devCaps at each probe.
constexpr uint32_t kCapsRenderTargets = 0x80000;
constexpr uint32_t kCapsRenderTargetAlpha = 0x100000;
constexpr uint32_t kReducedFramesBeforeRaise = 600;
// Detail is raised only if the total stays this many bytes below the budget, so a raise does not
// push the next frame over it and cause a reduction at once.
constexpr uint32_t kRaiseMargin = 1048576;
// Bounds the loss of detail in a single frame. If the total is still too high, the next frame
// continues.
constexpr unsigned kMaxReductionsPerFrame = 4;
constexpr unsigned kMaxCandidates = 64; // the core's candidate lists are far shorter

struct FormatRow {
    D3DFORMAT format;
    uint8_t alpha;
};
// Indexed by GR format, so the order of the rows matters. The extra row at the end serves
// GR_FORMATS itself and values beyond it. D3DFMT_UNKNOWN marks a format without a Direct3D
// counterpart, and several GR formats may share one Direct3D format.
const FormatRow kFormats[GR_FORMATS + 1] = {
    {D3DFMT_A8R8G8B8, 1}, {D3DFMT_X8R8G8B8, 0}, {D3DFMT_A4R4G4B4, 1}, {D3DFMT_A1R5G5B5, 1}, {D3DFMT_R8G8B8, 0},
    {D3DFMT_R5G6B5, 0},   {D3DFMT_X1R5G5B5, 0}, {D3DFMT_R32F, 0},     {D3DFMT_A8L8, 1},     {D3DFMT_A4L4, 1},
    {D3DFMT_UNKNOWN, 0},  {D3DFMT_L8, 0},       {D3DFMT_A8, 1},       {D3DFMT_UNKNOWN, 0},  {D3DFMT_V8U8, 0},
    {D3DFMT_DXT1, 1},     {D3DFMT_DXT2, 1},     {D3DFMT_DXT3, 1},     {D3DFMT_DXT4, 1},     {D3DFMT_DXT5, 1},
    {D3DFMT_UNKNOWN, 1},  {D3DFMT_DXT5, 0},     {D3DFMT_DXT5, 0},     {D3DFMT_UNKNOWN, 0},
};
// A new GR format would otherwise leave a zeroed row or shift the meaning of the rows after it.
static_assert(GR_FORMATS == 23);

// Sets the offset of the link inside IDxTexture on first use, as the list cannot find its links
// without it. All access to the list has to go through here for that reason.
TListBase& TexList(DxContext* context) {
    if (context->texList.LinkOffset() == LINK_OFFSET_UNINIT)
        context->texList.SetLinkOffset((int)offsetof(IDxTexture, link));
    return context->texList;
}

// An id beyond the end of the array has not been realised yet and is answered like an empty slot.
IDxTexture* Realised(const DxContext* context, uint32_t id) {
    return id < context->texArray.size() ? context->texArray[id] : nullptr;
}

void GrowArray(DxContext* context, size_t count) {
    if (context->texArray.size() < count)
        context->texArray.resize(count, nullptr);
}

bool Is16BitBackBuffer(uint32_t format) {
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
           format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4;
}

void Recompute(IDxTexture* t) {
    t->size = IDxTexSizeAt(t->width, t->height, t->bitsPerPixel, t->levels, t->lod);
}

// Counted as used in this frame at this depth, and the newest in the list.
void Touch(IDxTexture* t, float depth) {
    DxContext* context = t->m_context;
    // The size is added to the frame's total on the first touch of the frame, so binding a texture
    // many times counts it once. That first touch also replaces the depth left from an earlier
    // frame; later ones can only bring it nearer.
    if (t->lastUse != context->frameNumber) {
        t->lastUse = context->frameNumber;
        context->textureBytesThisFrame += t->size;
        t->nearestDepth = depth;
    } else if (depth < t->nearestDepth) {
        t->nearestDepth = depth;
    }
    t->link.Unlink();
    ListLink(&TexList(context), t, LIST_LINK_BEFORE, nullptr);
}

// Creates the Direct3D object for the type, format and dimensions in the record. For the two known
// types, failure leaves t->texture null, which the rest of the code reads as not on the device. A
// cube uses the width as its edge length.
HRESULT CreateDeviceTexture(DxContext* context, IDxTexture* t, D3DFORMAT format, DWORD usage, D3DPOOL pool) {
    IDirect3DDevice9* device = context->device;
    if (t->m_type == DDI_TEXTURE_2D) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT result =
            device->CreateTexture(t->width, t->height, t->levels, usage, format, pool, &texture, nullptr);
        t->texture = SUCCEEDED(result) ? texture : nullptr;
        return result;
    }
    if (t->m_type == DDI_TEXTURE_CUBE) {
        IDirect3DCubeTexture9* texture = nullptr;
        const HRESULT result = device->CreateCubeTexture(t->width, t->levels, usage, format, pool, &texture, nullptr);
        t->texture = SUCCEEDED(result) ? texture : nullptr;
        return result;
    }
    ASSERTMSG(false, "0");
    return D3DERR_INVALIDCALL;
}

// Pulls the pixels of every level, and of every face for a cube, straight into the locked texture
// through the core's callbacks. It needs a lockable texture, so IDxTexCreate does not call it for
// render targets, which live in the default pool.
void Fill(DxContext* context, IDxTexture* t) {
    const uint32_t id = t->m_textureId;
    if (t->m_type == DDI_TEXTURE_2D) {
        auto blt = DxCallback<DdiTextureBltProc>(DDI_CB_TEXTURE_BLT);
        auto* texture = (IDirect3DTexture9*)t->texture;
        for (uint32_t level = 0; level < t->levels; ++level) {
            D3DLOCKED_RECT locked = {};
            const HRESULT result = texture->LockRect(level, &locked, nullptr, 0);
            // A level that cannot be locked is reported and skipped, and the others are still
            // filled.
            if (FAILED(result)) {
                DxReportFailure(result, __FILE__, __LINE__);
                continue;
            }
            if (blt)
                blt(id, locked.pBits, t->m_format, (uint32_t)locked.Pitch, level);
            REPORT_IF_FAILED(texture->UnlockRect(level));
        }
    } else {
        auto blt = DxCallback<DdiTextureCubeBltProc>(DDI_CB_TEXTURE_CUBE_BLT);
        auto* texture = (IDirect3DCubeTexture9*)t->texture;
        for (unsigned face = 0; face < D3DCUBEMAP_FACES_COUNT; ++face) {
            for (uint32_t level = 0; level < t->levels; ++level) {
                D3DLOCKED_RECT locked = {};
                const HRESULT result = texture->LockRect((D3DCUBEMAP_FACES)face, level, &locked, nullptr, 0);
                if (FAILED(result)) {
                    DxReportFailure(result, __FILE__, __LINE__);
                    continue;
                }
                if (blt)
                    blt(id, face, locked.pBits, t->m_format, (uint32_t)locked.Pitch, level);
                REPORT_IF_FAILED(texture->UnlockRect((D3DCUBEMAP_FACES)face, level));
            }
        }
    }
    // Comes after the last level, because the core may drop its pixels once told and the loops
    // above still read them.
    if (t->flags & DDI_TEXTURE_TRANSFER_DEVICE) {
        if (auto release = DxCallback<DdiTextureReleaseBitsProc>(DDI_CB_TEXTURE_RELEASE_BITS))
            release(id);
    }
}

// Gives up the Direct3D objects but keeps the record, its id and its place in the list, so
// IDxTexRestore can find it by the null texture.
void ReleaseDeviceTextures(IDxTexture* t) {
    if (t->texture)
        t->texture->Release();
    t->texture = nullptr;
    if (t->m_bufferStaging)
        t->m_bufferStaging->Release();
    t->m_bufferStaging = nullptr;
}

// A texture whose detail may change at the end of the frame: used in this very frame, managed,
// present and not flagged to keep its detail. Since it compares with the current frame number, the
// budget pass has to run before that number moves on.
bool Candidate(const IDxTexture* t) {
    return t->lastUse == t->m_context->frameNumber && !(t->flags & (GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPS)) &&
           t->pool == 1 && t->texture;
}

// The stage cache no longer matches the device after a release: nothing is bound.
void ForgetBindings(DxContext* context) {
    for (uint32_t& id : context->texStageIds)
        id = DDI_INVALID_ID;
    context->texStagesInUse = 0;
}

} // namespace

// ---- formats and sizes ------------------------------------------------------------------------

unsigned DxFormatBits(uint32_t format) {
    switch (format) {
        case D3DFMT_R8G8B8:
            return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16:
            return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8P8:
        case D3DFMT_V8U8:
            return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
            return 8;
        case D3DFMT_DXT1:
            return 4;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return 8;
        default:
            return 0;
    }
}

uint32_t DxTexDeviceFormat(uint32_t grFormat, int* alpha) {
    // Values out of range land on the last row, so the caller gets D3DFMT_UNKNOWN and no read goes
    // past the table.
    const FormatRow& row = kFormats[grFormat < GR_FORMATS ? grFormat : GR_FORMATS];
    if (alpha)
        *alpha = row.alpha;
    return row.format;
}

uint32_t IDxTexSizeAt(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t levels, uint32_t lod) {
    // A texture with one level has nothing to skip, whatever the lod. The cap at 31 keeps the
    // shift of a 32-bit value defined.
    const uint32_t skip = levels == 1 ? 0 : (lod < 31 ? lod : 31);
    // A side does not fall below one pixel: 256 x 4 at lod 4 counts as 16 x 1.
    const uint64_t w = std::max<uint64_t>(width >> skip, 1), h = std::max<uint64_t>(height >> skip, 1);
    uint64_t bytes = w * h * bitsPerPixel / 8;
    // Each further level has a quarter of the pixels, and 1 + 1/4 + 1/16 and so on approaches 4/3.
    // For 256 x 256 at 32 bits with several levels, lod 1 gives 128 * 128 * 4 = 65536 bytes, and
    // 87381 with the smaller levels. The sum is done in 64 bits and capped, so it cannot wrap.
    if (levels >= 2)
        bytes = bytes * 4 / 3;
    return bytes > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)bytes;
}

// ---- realising ---------------------------------------------------------------------------------

IDxTexture* IDxTexCreate(DxContext* context, uint32_t textureId) {
    if (textureId == DDI_INVALID_ID)
        return nullptr;
    IDxTexture* existing = Realised(context, textureId);
    ASSERTMSG(!existing, "!context->texArray[textureId]");
    if (existing)
        return existing;
    auto* t = new IDxTexture{};
    t->nearestDepth = std::numeric_limits<float>::infinity();
    t->pool = 1;
    // Not used yet: the first touch counts it in its frame (frame numbers are never 0).
    t->lastUse = 0;
    t->m_format = GR_FORMATS;
    t->m_textureId = textureId;
    t->m_context = context;
    if (auto type = DxCallback<DdiTextureGetTypeProc>(DDI_CB_TEXTURE_GET_TYPE))
        t->m_type = type(textureId);
    uint32_t dims[2] = {0, 0};
    if (auto info = DxCallback<DdiTextureGetInfoProc>(DDI_CB_TEXTURE_GET_INFO))
        info(textureId, dims, &t->levels, &t->flags);
    t->width = dims[0];
    t->height = dims[1];
    // At least one level is guaranteed from here on, so levels - 1 cannot wrap below.
    if (!t->levels)
        t->levels = 1;
    if (t->m_type == DDI_TEXTURE_CUBE && !(context->adapter.devCaps & DX_CAPS_CUBE_MIP_FILTER))
        t->levels = 1;

    // The first candidate the device takes.
    const uint32_t compat = context->adapter.compatFlags;
    const bool renderTarget = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    if (auto fallback = DxCallback<DdiTextureFallbackProc>(DDI_CB_TEXTURE_FALLBACK_FORMAT)) {
        for (unsigned k = 0; k < kMaxCandidates; ++k) {
            uint32_t format = GR_FORMATS, bits = 0;
            // The list ends when the callback returns 0 or names no real format; m_format then
            // still holds GR_FORMATS unless an earlier candidate was taken.
            if (!fallback(textureId, k, &format, &bits) || format >= GR_FORMATS)
                break;
            if (format == GR_FORMAT_DXT1 && (t->flags & GR_TEXTURE_AVOID_DXT1) && (compat & DX_COMPAT_AVOID_DXT1))
                continue;
            // On these adapters a 16-bit target is passed over unless the back buffer is 16-bit
            // too, and the search moves on to the next candidate.
            if (renderTarget && bits == 16 && (compat & DX_COMPAT_16BIT_TARGETS_WITH_16BIT_BACK_BUFFER) &&
                !Is16BitBackBuffer(IDxDeviceGetBackBufferFormat(context)))
                continue;
            // Drawing into a format is a stricter demand than sampling from it, so the two uses
            // have separate masks, one bit for each GR format.
            const uint32_t mask = renderTarget ? context->texSupportedRenderTargets : context->texSupportedFormats;
            if (mask & (1u << format)) {
                t->m_format = format;
                t->bitsPerPixel = bits;
                break;
            }
        }
    }
    if (renderTarget && t->m_format != GR_FORMATS && !(context->texSupportedRenderTargets & (1u << t->m_format))) {
        LogMsgAnsi(LOG_ERROR, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", t->m_format,
                   IDxDeviceGetBackBufferFormat(context), context->texSupportedFormats,
                   context->texSupportedRenderTargets, context->adapter.devCaps);
        ASSERTMSG(false, "context->texSupportedRenderTargets & (1 << m_format)");
    }

    const D3DFORMAT format = (D3DFORMAT)DxTexDeviceFormat(t->m_format, nullptr);
    if (context->device && format != D3DFMT_UNKNOWN) {
        // Direct3D 9 allows render targets only in the default pool, which does not survive a
        // device reset. Everything else is managed and keeps a system copy.
        const D3DPOOL pool = renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        const DWORD usage = renderTarget ? (DWORD)D3DUSAGE_RENDERTARGET : 0u;
        t->pool = pool == D3DPOOL_MANAGED ? 1 : 0;
        HRESULT result = CreateDeviceTexture(context, t, format, usage, pool);
        if (FAILED(result) && renderTarget) {
            // Make room once: managed textures out of video memory, and the buffers
            // unless a draw is reading them.
            REPORT_IF_FAILED(context->device->EvictManagedResources());
            // During a batch the draw still needs its buffers, so then only the eviction above
            // makes room.
            if (!context->drawInBatch)
                DxBufferDestroyAll(context);
            result = CreateDeviceTexture(context, t, format, usage, pool);
        }
        if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
    } else if (context->device) {
        // Nothing the device takes: an empty placeholder that samples as nothing.
        t->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        t->m_format = GR_FORMATS;
        // The values describe the 4 x 4 texture created below, so its size is counted correctly.
        // With the render-target flag cleared, a request to draw into it is refused by
        // IDxTexGetSurface.
        t->width = t->height = 4;
        t->levels = 1;
        t->bitsPerPixel = 16;
        t->pool = 1;
        HRESULT result = CreateDeviceTexture(context, t, D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED);
        if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
    }

    if (t->texture) {
        if (t->flags & GR_TEXTURE_HIGH_PRIORITY) {
            t->texture->SetPriority(1);
            t->texture->PreLoad();
        }
        if (context->texMinLod && t->pool == 1 && !(t->flags & GR_TEXTURE_FULL_DETAIL) &&
            (t->width > 4 || t->height > 4)) {
            // texMinLod is at least 1 here, so taking one off for textures that prefer detail
            // cannot wrap. With texMinLod 2 such a texture starts at level 1 and others at 2, both
            // limited to the last level. The result is never above texMinLod, so texAboveMinLod
            // needs no change.
            uint32_t lod = context->texMinLod - ((t->flags & GR_TEXTURE_PREFER_DETAIL) ? 1 : 0);
            if (lod > t->levels - 1)
                lod = t->levels - 1;
            t->lod = lod;
            t->texture->SetLOD(lod);
        }
        // The local format is still D3DFMT_UNKNOWN for the placeholder, so the core is not asked
        // for pixels it cannot supply in that layout. A render target gets its contents by
        // drawing.
        if (format != D3DFMT_UNKNOWN && !(t->flags & DDI_TEXTURE_RENDER_TARGET))
            Fill(context, t);
    }

    Recompute(t);
    // The sum is done in size_t, so a large id does not wrap to a small array.
    GrowArray(context, (size_t)textureId + 1);
    context->texArray[textureId] = t;
    ListLink(&TexList(context), t, LIST_LINK_BEFORE, nullptr);
    // Tells the core that this device now holds something under the id.
    if (auto mark = DxCallback<DdiIdMarkProc>(DDI_CB_ID_MARK))
        mark(context->ddiIndex, DDI_KIND_TEXTURE, textureId);
    return t;
}

// Frees the record and everything it holds. It does not touch the sampler stages, so callers deal
// with those first: IDxTexFree unbinds the id and IDxTexRelease forgets all bindings.
void IDxTexDestroy(IDxTexture* t) {
    DxContext* context = t->m_context;
    ASSERTMSG(Realised(context, t->m_textureId) == t, "this == m_context->texArray[m_textureId]");
    if (Realised(context, t->m_textureId) == t)
        context->texArray[t->m_textureId] = nullptr;
    // A texture reduced below the general detail level is counted in texAboveMinLod, and its share
    // has to leave with it. The test for zero keeps the counter from wrapping after
    // IDxTexSetMinLod has reset it.
    if (t->lod > context->texMinLod && context->texAboveMinLod)
        --context->texAboveMinLod;
    ReleaseDeviceTextures(t);
    t->link.Unlink();
    delete t;
}

// Asks Direct3D which GR formats can be sampled and which can be drawn into, and stores the
// answers as bit masks that IDxTexCreate consults. Without a device both masks stay 0.
void IDxTexProbeFormats(DxContext* context) {
    IDirect3DDevice9* device = context->device;
    IDirect3D9* d3d = DxBindGetD3D();
    context->adapter.devCaps &= ~(kCapsRenderTargets | kCapsRenderTargetAlpha);
    context->texSupportedFormats = 0;
    context->texSupportedRenderTargets = 0;
    if (!device || !d3d)
        return;
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
    IDirect3DSurface9* depthBuffer = nullptr;
    // Render-target formats are checked against the depth format in use, so the depth surface must
    // be bound when this runs.
    REPORT_IF_FAILED(device->GetDepthStencilSurface(&depthBuffer));
    ASSERTMSG(depthBuffer, "depthBuffer");
    if (depthBuffer) {
        D3DSURFACE_DESC desc = {};
        REPORT_IF_FAILED(depthBuffer->GetDesc(&desc));
        depthFormat = desc.Format;
        depthBuffer->Release();
    }
    D3DDISPLAYMODE mode = {};
    REPORT_IF_FAILED(device->GetDisplayMode(0, &mode));
    const UINT adapter = context->adapter.ordinal;
    const auto type = (D3DDEVTYPE)context->adapter.deviceType;
    const uint32_t compat = context->adapter.compatFlags;
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        int alpha = 0;
        const auto format = (D3DFORMAT)DxTexDeviceFormat(f, &alpha);
        if (format == D3DFMT_UNKNOWN)
            continue;
        if ((compat & DX_COMPAT_NO_32BIT_TEXTURES) &&
            (f == GR_FORMAT_ARGB8888 || f == GR_FORMAT_XRGB8888 || f == GR_FORMAT_RGB888))
            continue;
        // Usage 0 asks for plain sampling. Any answer but D3D_OK leaves the format's bit clear.
        HRESULT result = d3d->CheckDeviceFormat(adapter, type, mode.Format, 0, D3DRTYPE_TEXTURE, format);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                  "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result == D3D_OK)
            context->texSupportedFormats |= 1u << f;
        if (compat & DX_COMPAT_NO_RENDER_TARGET_TEXTURES)
            continue;
        result = d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                  "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result != D3D_OK)
            continue;
        // Being drawable is not enough: the format also has to work together with the current
        // depth format, or a target could not be used with depth testing.
        result = d3d->CheckDepthStencilMatch(adapter, type, mode.Format, format, depthFormat);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                  "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result != D3D_OK)
            continue;
        // With 23 formats each bit fits in the 32-bit mask.
        context->texSupportedRenderTargets |= 1u << f;
        context->adapter.devCaps |= kCapsRenderTargets;
        if (alpha)
            context->adapter.devCaps |= kCapsRenderTargetAlpha;
    }
}

void IDxTexRestore(DxContext* context) {
    // Has to come first, because the textures created below choose their formats from these masks.
    IDxTexProbeFormats(context);
    // The lost textures are collected before any is replaced, since destroying and creating both
    // write to texArray.
    std::vector<IDxTexture*> lost;
    for (IDxTexture* t : context->texArray)
        if (t && !t->texture)
            lost.push_back(t);
    // Render targets first (they need contiguous video memory most), then what
    // asked for priority, then the largest.
    std::stable_sort(lost.begin(), lost.end(), [](const IDxTexture* a, const IDxTexture* b) {
        const bool ta = a->flags & DDI_TEXTURE_RENDER_TARGET, tb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ta != tb)
            return ta;
        const bool pa = a->flags & GR_TEXTURE_HIGH_PRIORITY, pb = b->flags & GR_TEXTURE_HIGH_PRIORITY;
        if (pa != pb)
            return pa;
        // Equal sizes keep the order of their ids, because the sort is stable and the array is
        // walked by id.
        return a->size > b->size;
    });
    for (IDxTexture* t : lost) {
        // The id must be saved first, as the record is deleted on the next line. The new record
        // asks the core for everything again, so its format may differ from the old one.
        const uint32_t id = t->m_textureId;
        IDxTexDestroy(t);
        IDxTexCreate(context, id);
    }
}

void IDxTexRelease(DxContext* context, int full) {
    // Clears the record of what is bound without calling the device, so the next IDxTexSetTextures
    // sends all bindings afresh.
    ForgetBindings(context);
    if (full) {
        // IDxTexDestroy empties slots but does not resize the array, so walking it here stays
        // valid.
        for (IDxTexture* t : context->texArray)
            if (t)
                IDxTexDestroy(t);
        context->texArray.clear();
        context->texArray.shrink_to_fit();
        context->texAboveMinLod = 0;
        return;
    }
    // Direct3D 9 refuses to reset a device while default-pool resources exist, so those are given
    // up and managed textures stay. The records remain for IDxTexRestore.
    for (IDxTexture* t : context->texArray)
        if (t && t->pool == 0)
            ReleaseDeviceTextures(t);
}

// ---- surfaces, sizes, residency, updates --------------------------------------------------------

uint32_t IDxTexGetSurface(DxContext* context, uint32_t textureId, int readBack, int renderTargetOnly, uint32_t* format,
                          uint32_t size[2], IDirect3DSurface9** surface) {
    *surface = nullptr;
    // Realises the texture if needed and hands back the surface of its top level, or of a
    // system-memory copy if a render target is to be read. A surface returned here carries a
    // reference that the caller must release. Format and size are filled in even if the request is
    // then refused.
    IDxTexture* t = Realised(context, textureId);
    if (!t)
        t = IDxTexCreate(context, textureId);
    ASSERTMSG(t, "texture");
    if (!t) {
        *format = GR_FORMATS;
        size[0] = size[1] = 0;
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    *format = t->m_format;
    size[0] = t->width;
    size[1] = t->height;
    const bool renderTarget = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    if (renderTargetOnly && !renderTarget)
        return DDI_FAILED;
    ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (t->m_type != DDI_TEXTURE_2D || !t->texture)
        return DDI_OUT_OF_VIDEO_MEMORY;
    IDirect3DSurface9* textureSurface = nullptr;
    REPORT_IF_FAILED(((IDirect3DTexture9*)t->texture)->GetSurfaceLevel(0, &textureSurface));
    ASSERTMSG(textureSurface, "textureSurface");
    if (!textureSurface)
        return DDI_OUT_OF_VIDEO_MEMORY;
    // A texture that is not a render target is returned directly, also when a read-back was asked
    // for.
    if (!readBack || !renderTarget) {
        *surface = textureSurface;
        return DDI_OK;
    }
    // Created at the first read-back and kept for later ones. GetRenderTargetData needs a
    // system-memory surface of the same size and format as the source.
    if (!t->m_bufferStaging) {
        const HRESULT result = context->device->CreateTexture(t->width, t->height, 1, 0,
                                                              (D3DFORMAT)DxTexDeviceFormat(t->m_format, nullptr),
                                                              D3DPOOL_SYSTEMMEM, &t->m_bufferStaging, nullptr);
        if (FAILED(result)) {
            t->m_bufferStaging = nullptr;
            textureSurface->Release();
            return DDI_OUT_OF_VIDEO_MEMORY;
        }
    }
    ASSERTMSG(t->m_bufferStaging, "m_bufferStaging");
    IDirect3DSurface9* stagingSurface = nullptr;
    REPORT_IF_FAILED(t->m_bufferStaging->GetSurfaceLevel(0, &stagingSurface));
    ASSERTMSG(stagingSurface, "stagingSurface");
    if (!stagingSurface) {
        textureSurface->Release();
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    const HRESULT result = context->device->GetRenderTargetData(textureSurface, stagingSurface);
    // The texture's surface is done with whatever the outcome; what remains is the staging
    // reference, which goes either to the caller or away below.
    textureSurface->Release();
    if (SUCCEEDED(result)) {
        *surface = stagingSurface;
        return DDI_OK;
    }
    stagingSurface->Release();
    // The caller learns that the device has to be restored, and needsRestore keeps the request for
    // later.
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->needsRestore = 1;
        return DDI_NEEDS_RESTORE;
    }
    if (result == D3DERR_DEVICELOST)
        return DDI_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_FAILED;
    // Ends in DDI_OK with *surface null, so callers have to test the pointer as well as the
    // result.
    DxReportFailure(result, __FILE__, __LINE__);
    return DDI_OK;
}

// Only looks the texture up and does not realise it. An unknown id writes zeros and returns 0, so
// callers needing a size must supply their own.
uint32_t IDxTexGetSize(DxContext* context, uint32_t textureId, uint32_t size[2]) {
    const IDxTexture* t = Realised(context, textureId);
    size[0] = t ? t->width : 0;
    size[1] = t ? t->height : 0;
    return t ? 1 : 0;
}

void IDxTexFree(DxContext* context, uint32_t textureId) {
    IDxTexture* t = Realised(context, textureId);
    if (!t)
        return;
    if (t->flags & DDI_TEXTURE_RENDER_TARGET)
        ASSERTMSG(textureId != context->devRenderTarget, "textureId != IDxDeviceGetRenderTarget(context)");
    // A stage still naming the id would skip binding a texture realised anew under it.
    for (uint32_t stage = 0; stage < context->texStagesInUse; ++stage) {
        if (context->texStageIds[stage] == textureId) {
            if (context->device)
                REPORT_IF_FAILED(context->device->SetTexture(stage, nullptr));
            context->texStageIds[stage] = DDI_INVALID_ID;
        }
    }
    // Comes after the stages are cleared, so none of them still names the id when the record
    // disappears.
    IDxTexDestroy(t);
    ASSERTMSG(!Realised(context, textureId), "!context->texArray[textureId]");
}

namespace {

uint32_t Residency(DxContext* context, const uint8_t* record) {
    const uint32_t words = DdiGetU32(record, DdiResidency::COUNT);
    // Grows the array once for the whole range the words can name, instead of step by step as ids
    // are created.
    GrowArray(context, (size_t)words * 32 + 1);
    for (uint32_t j = 0; j < words; ++j) {
        uint32_t word = DdiGetU32(record, DdiResidency::WORDS + 4 * j);
        while (word) {
            // Visits just the set bits, lowest first: the index is read and word &= word - 1 then
            // clears that bit. If word 1 holds 5, bits 0 and 2 are set and the ids are 32 and 34.
            const unsigned k = (unsigned)__builtin_ctz(word);
            word &= word - 1;
            const uint32_t id = 32 * j + k;
            IDxTexture* t = Realised(context, id);
            if (!t)
                t = IDxTexCreate(context, id);
            // Infinity marks the texture as wanted but not seen at any distance, so among equals
            // it loses detail first. A binding in the same frame lowers the value through Touch.
            if (t)
                Touch(t, std::numeric_limits<float>::infinity());
        }
    }
    return DDI_OK;
}

uint32_t Update(DxContext* context, const uint8_t* record) {
    const uint32_t id = DdiGetU32(record, DdiTextureUpdate::TEXTURE);
    IDxTexture* t = Realised(context, id);
    // A texture not on the device has nothing to update; a managed one gets its current pixels
    // from Fill when it is realised.
    if (!t || !t->texture)
        return DDI_OK;
    ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (t->m_type != DDI_TEXTURE_2D)
        return DDI_OK;
    uint32_t rect[4];
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = DdiGetU32(record, DdiTextureUpdate::RECT + 4 * i);
    // The right and bottom edges are cut to the texture, and the test below drops what is then
    // empty. On a texture 256 wide, a span from 200 to 300 becomes 200 to 256, and one from 300 to
    // 400 is dropped because 256 <= 300.
    rect[2] = std::min(rect[2], t->width);
    rect[3] = std::min(rect[3], t->height);
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return DDI_OK;
    const auto format = (D3DFORMAT)DxTexDeviceFormat(t->m_format, nullptr);
    if (format == D3DFMT_UNKNOWN)
        return DDI_OK;
    auto* texture = (IDirect3DTexture9*)t->texture;
    IDirect3DTexture9* target = texture;
    // A default-pool texture cannot be locked, so the pixels go into a system-memory copy and
    // UpdateTexture carries them over.
    if (t->pool == 0) {
        if (!t->m_bufferStaging) {
            const HRESULT result = context->device->CreateTexture(t->width, t->height, t->levels, 0, format,
                                                                  D3DPOOL_SYSTEMMEM, &t->m_bufferStaging, nullptr);
            if (FAILED(result)) {
                DxReportFailure(result, __FILE__, __LINE__);
                t->m_bufferStaging = nullptr;
            }
        }
        ASSERTMSG(t->m_bufferStaging, "m_bufferStaging");
        if (!t->m_bufferStaging)
            return DDI_OK;
        target = t->m_bufferStaging;
    }
    std::vector<void*> bits(t->levels, nullptr);
    std::vector<size_t> pitches(t->levels, 0);
    // Counts the levels locked so far, so the unlock loop further down releases exactly those.
    uint32_t locked = 0;
    for (; locked < t->levels; ++locked) {
        D3DLOCKED_RECT lock = {};
        // The flag keeps the lock from marking whole levels as changed; the rectangle that really
        // changed is added by AddDirtyRect afterwards.
        const HRESULT result = target->LockRect(locked, &lock, nullptr, D3DLOCK_NO_DIRTY_UPDATE);
        if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
        // The lock structure starts out zeroed, so a failed LockRect shows up here as null bits.
        ASSERTMSG(lock.pBits, "lock.pBits");
        if (!lock.pBits)
            break;
        bits[locked] = lock.pBits;
        pitches[locked] = (size_t)lock.Pitch;
    }
    // Only a whole chain is written: a level that would not lock leaves them all as they were.
    if (locked == t->levels) {
        if (auto blt = DxCallback<DdiTextureBltRectProc>(DDI_CB_TEXTURE_BLT_RECT)) {
            const uint32_t pos[2] = {rect[0], rect[1]};
            const uint32_t dims[2] = {t->width, t->height};
            blt(id, bits.data(), t->m_format, pos, dims, pitches.data(), rect, t->levels);
        }
    }
    for (uint32_t level = 0; level < locked; ++level)
        REPORT_IF_FAILED(target->UnlockRect(level));
    if (locked != t->levels)
        return DDI_OK;
    const RECT dirty = {(int32_t)rect[0], (int32_t)rect[1], (int32_t)rect[2], (int32_t)rect[3]};
    // The rectangle is in pixels of the top level, and Direct3D applies it to the smaller levels
    // itself. It has to be added before UpdateTexture, which copies the dirty part.
    REPORT_IF_FAILED(target->AddDirtyRect(&dirty));
    if (target != texture)
        REPORT_IF_FAILED(context->device->UpdateTexture(target, texture));
    return DDI_OK;
}

} // namespace

// ---- bindings -----------------------------------------------------------------------------------

void IDxTexSetTextures(DxContext* context, uint32_t samplerCount, const uint32_t* ids, float nearestDepth) {
    ASSERTMSG(samplerCount <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    if (samplerCount > SHADER_MAX_STAGES)
        samplerCount = SHADER_MAX_STAGES;
    IDirect3DDevice9* device = context->device;
    if (!device)
        return;
    // Stages used for the first time hold no meaningful id, so they are marked empty before being
    // compared.
    for (uint32_t stage = context->texStagesInUse; stage < samplerCount; ++stage)
        context->texStageIds[stage] = DDI_INVALID_ID;
    if (context->texStagesInUse < samplerCount)
        context->texStagesInUse = samplerCount;
    // Stages that are no longer wanted are cleared first. The count in use is not lowered here, so
    // stages beyond samplerCount are still visited.
    for (uint32_t j = context->texStagesInUse; j-- > 0;) {
        // The comparison with samplerCount has to stand first, because ids has no entries from
        // there on.
        if ((j >= samplerCount || ids[j] == DDI_INVALID_ID) && context->texStageIds[j] != DDI_INVALID_ID) {
            REPORT_IF_FAILED(device->SetTexture(j, nullptr));
            context->texStageIds[j] = DDI_INVALID_ID;
        }
    }
    for (uint32_t i = samplerCount; i-- > 0;) {
        // Also passes over stages meant to be empty, as the loop above has already set them to
        // DDI_INVALID_ID. That is why the assertion below can expect a real id.
        if (ids[i] == context->texStageIds[i])
            continue;
        ASSERTMSG(ids[i] != DDI_INVALID_ID, "textureId[index] != DDI_INVALID_ID");
        IDxTexture* t = Realised(context, ids[i]);
        if (!t)
            t = IDxTexCreate(context, ids[i]);
        ASSERTMSG(t, "texture");
        if (!t)
            continue;
        // Counts the texture's memory for this frame and notes its distance, which the budget pass
        // uses to choose what to reduce.
        Touch(t, nearestDepth);
        if (t->texture)
            REPORT_IF_FAILED(device->SetTexture(i, t->texture));
        context->texStageIds[i] = ids[i];
    }
}

// Without a device the mirror is still emptied, so later bindings start from a known state.
void IDxTexUnbindAll(DxContext* context) {
    for (uint32_t stage = context->texStagesInUse; stage-- > 0;) {
        if (context->texStageIds[stage] != DDI_INVALID_ID) {
            if (context->device)
                REPORT_IF_FAILED(context->device->SetTexture(stage, nullptr));
            context->texStageIds[stage] = DDI_INVALID_ID;
        }
    }
    context->texStagesInUse = 0;
}

// ---- detail ---------------------------------------------------------------------------------------

uint32_t IDxTexSetLod(IDxTexture* t, uint32_t level) {
    if (!t->texture || (t->flags & GR_TEXTURE_FULL_DETAIL) || t->pool != 1 || (t->width <= 4 && t->height <= 4) ||
        level == t->lod)
        return 0;
    DxContext* context = t->m_context;
    if (level > t->levels - 1)
        level = t->levels - 1;
    // texAboveMinLod counts textures reduced further than the general level, so it changes only
    // when a texture crosses that line.
    const bool wasAbove = t->lod > context->texMinLod;
    t->lod = level;
    t->texture->SetLOD(level);
    const bool isAbove = t->lod > context->texMinLod;
    if (isAbove && !wasAbove)
        ++context->texAboveMinLod;
    else if (wasAbove && !isAbove && context->texAboveMinLod)
        --context->texAboveMinLod;
    // The new level changes the memory estimate, which IDxTexFrameEnd reads right after this call.
    Recompute(t);
    return 1;
}

void IDxTexSetMinLod(DxContext* context, uint32_t level) {
    if (level == context->texMinLod)
        return;
    context->texMinLod = level;
    // The count referred to the old level. It restarts at 0 before the loop, which brings the
    // textures that can change to the new level or one finer.
    context->texAboveMinLod = 0;
    if (context->devLost)
        return;
    for (IDxTexture* t : context->texArray) {
        if (!t)
            continue;
        // Textures that prefer detail stay one level finer, except at level 0, where there is none
        // finer and level - 1 would wrap.
        IDxTexSetLod(t, level > 0 && (t->flags & GR_TEXTURE_PREFER_DETAIL) ? level - 1 : level);
    }
}

// Compares the frame's textures and surfaces with the budget and either lowers the detail of a few
// textures or raises one, never both in a frame. It relies on the sizes and depths gathered by
// Touch.
void IDxTexFrameEnd(DxContext* context, uint32_t surfaceBytes) {
    const uint64_t budget = context->textureBudget;
    // A budget of 0 switches the management off. It also gives up when the surfaces alone take
    // seven eighths or more, 56 of 64 MiB for example, because little would then be left for
    // textures. The products are formed in 64 bits.
    if (!budget || (uint64_t)surfaceBytes * 8 >= budget * 7)
        return;
    int64_t total = (int64_t)surfaceBytes + context->textureBytesThisFrame;
    std::vector<IDxTexture*> candidates;
    if (total > (int64_t)budget) {
        // Stamped for any frame over budget, even if no texture can be reduced, so the wait before
        // a raise counts from the last shortage.
        context->texLastReduction = context->frameNumber;
        for (IDxTexture* t : context->texArray)
            if (t && Candidate(t) && t->lod + 1 < t->levels)
                candidates.push_back(t);
        std::stable_sort(candidates.begin(), candidates.end(), [](const IDxTexture* a, const IDxTexture* b) {
            // The least reduced textures go first, which spreads the loss evenly; among equals the
            // farthest goes first, where it shows least.
            if (a->lod != b->lod)
                return a->lod < b->lod;
            return a->nearestDepth > b->nearestDepth;
        });
        unsigned reduced = 0;
        for (IDxTexture* t : candidates) {
            if (total <= (int64_t)budget || reduced >= kMaxReductionsPerFrame)
                break;
            const uint32_t before = t->size;
            if (IDxTexSetLod(t, t->lod + 1)) {
                // The difference is negative. A 1024 x 1024 texture at 32 bits with mip levels
                // goes from 5592405 to 1398101 bytes at lod 1, so the total drops by 4194304, and
                // the loop stops as soon as the budget is met.
                total += (int64_t)t->size - before;
                ++reduced;
            }
        }
        return;
    }
    // Signed, so a budget smaller than the margin gives a negative ceiling and simply rules out
    // any raise.
    const int64_t ceiling = (int64_t)budget - kRaiseMargin;
    if (!context->texAboveMinLod || context->frameNumber - context->texLastReduction <= kReducedFramesBeforeRaise ||
        total >= ceiling)
        return;
    for (IDxTexture* t : context->texArray)
        if (t && Candidate(t) && t->lod > context->texMinLod)
            candidates.push_back(t);
    std::stable_sort(candidates.begin(), candidates.end(), [](const IDxTexture* a, const IDxTexture* b) {
        // The reverse of the order above: the most reduced come first, and among equals the
        // nearest, where extra detail is most visible.
        if (a->lod != b->lod)
            return a->lod > b->lod;
        return a->nearestDepth < b->nearestDepth;
    });
    for (IDxTexture* t : candidates) {
        // Candidates have a lod above texMinLod, so it is at least 1 and lod - 1 cannot wrap.
        const uint32_t larger = IDxTexSizeAt(t->width, t->height, t->bitsPerPixel, t->levels, t->lod - 1);
        // Swaps the texture's present size for the larger one in the total. One that would not fit
        // is passed over for the next, and the first that fits ends the pass.
        if (total - t->size + larger < ceiling) {
            IDxTexSetLod(t, t->lod - 1);
            return;
        }
    }
}

// ---- inspection and registration ------------------------------------------------------------------

int IDxTexGetInfo(DxContext* context, uint32_t textureId, IDxTexInfo* info) {
    *info = {};
    const IDxTexture* t = Realised(context, textureId);
    if (!t)
        return 0;
    info->texture = t->texture;
    info->staging = t->m_bufferStaging;
    info->format = t->m_format;
    info->width = t->width;
    info->height = t->height;
    info->levels = t->levels;
    info->lod = t->lod;
    info->size = t->size;
    info->pool = t->pool;
    info->flags = t->flags;
    info->lastUse = t->lastUse;
    info->nearestDepth = t->nearestDepth;
    return 1;
}

// Lists the ids from the head of the usage list. Going through TexList makes this valid even
// before the first texture has set the link offset.
std::vector<uint32_t> IDxTexListOrder(DxContext* context) {
    std::vector<uint32_t> ids;
    TListBase& list = TexList(context);
    for (auto* t = (IDxTexture*)list.Head(); t; t = (IDxTexture*)list.Next(t))
        ids.push_back(t->m_textureId);
    return ids;
}

// Connects the texture commands, the freeing of texture ids and the hooks through which the device
// code releases, recreates and budgets textures.
void IDxTexRegister() {
    Dx9SetCmdHandler(DDI_CMD_RESIDENCY, Residency);
    Dx9SetCmdHandler(DDI_CMD_TEXTURE_UPDATE, Update);
    Dx9SetFreeHandler(DDI_KIND_TEXTURE, IDxTexFree);
    g_dxDeviceHooks.releaseTextures = IDxTexRelease;
    g_dxDeviceHooks.recreateTextures = IDxTexRestore;
    g_dxDeviceHooks.textureFrameEnd = IDxTexFrameEnd;
    g_dxDeviceHooks.setMinTextureLod = IDxTexSetMinLod;
}
