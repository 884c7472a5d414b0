// Dx9Target: where the scene is drawn and how it is read back: the render target
// (the back buffer or a render-target texture, each with its depth surface), the
// viewport as fractions of the target, the user clip planes, the gamma ramp, the
// copy of the back buffer into a texture and the capture of the current target.
//
// Guarantees: running out of video memory for a render target's depth surface still
// leaves the target bound (result 8); the back-buffer capture always calls the fill
// routine, with null source bits when nothing could be read; every surface reference
// taken here is released before the command returns.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <cmath>
#include <cstring>

namespace {

// The assertion reports a missing device, and the returned bool lets a command still leave with
// DDI_NO_DEVICE if execution carries on past it.
bool HaveDevice(const DxContext* context) {
    ASSERTMSG(context->device, "context->device");
    return context->device != nullptr;
}

// Accepts null, so the cleanup paths below can release a surface without knowing whether it was
// ever obtained.
void Release(IDirect3DSurface9* surface) {
    if (surface)
        surface->Release();
}

// ---- clip planes -----------------------------------------------------------------------------

uint32_t SetClipPlanes(DxContext* context, const uint8_t* record) {
    // The stored planes are replaced before the device is looked at. A command that arrives
    // without a device, or while it is lost, therefore still updates the state that the
    // applyClipPlanes hook sends later. A count of 0 empties the list and so turns clipping off at
    // the next apply.
    const uint32_t count = DdiGetU32(record, DdiClipPlanes::COUNT);
    context->clipPlanes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        for (unsigned j = 0; j < 4; ++j)
            context->clipPlanes[i].v[j] =
                DdiGetF32(record, DdiClipPlanes::PLANES + i * DdiClipPlanes::PLANE_BYTES + 4 * j);
    if (!DdiGetU32(record, DdiClipPlanes::APPLY_NOW))
        return DDI_OK;
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    // A lost device is no error here: the planes are already stored and the command answers DDI_OK
    // without sending them.
    if (!context->devLost)
        IDxDeviceApplyClipPlanes(context, nullptr);
    return DDI_OK;
}

// ---- viewport --------------------------------------------------------------------------------

uint32_t SetViewport(DxContext* context, const uint8_t* record) {
    // The four fractions are kept as they come, with x measured from the left and y from the
    // bottom of the target. IDxDeviceApplyViewport turns them into pixels, so the same values stay
    // usable when the target changes size.
    context->viewport[0] = DdiGetF32(record, DdiViewport::X0);
    context->viewport[1] = DdiGetF32(record, DdiViewport::Y0);
    context->viewport[2] = DdiGetF32(record, DdiViewport::X1);
    context->viewport[3] = DdiGetF32(record, DdiViewport::Y1);
    if (!DdiGetU32(record, DdiViewport::APPLY_NOW))
        return DDI_OK;
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    // While the device is lost the fractions are just remembered, and a later apply picks them up.
    if (context->devLost)
        return DDI_OK;
    return IDxDeviceApplyViewport(context);
}

// ---- render target ---------------------------------------------------------------------------

// The render targets' own depth surface, grown to cover the texture; 8 when video
// memory ran out (the surface is then null).
uint32_t GrowTargetDepth(DxContext* context, uint32_t width, uint32_t height) {
    // One surface serves any target that fits inside it, because Direct3D 9 accepts a depth
    // surface larger than the render target but not a smaller one.
    if (context->targetDepthSurface && context->targetDepthWidth >= width && context->targetDepthHeight >= height)
        return DDI_OK;
    // Each side takes the larger of the old and the requested value, so the surface does not
    // shrink in one direction while growing in the other. With 512 x 1024 in place, a request for
    // 1024 x 512 creates 1024 x 1024, which covers both targets.
    width = width > context->targetDepthWidth ? width : context->targetDepthWidth;
    height = height > context->targetDepthHeight ? height : context->targetDepthHeight;
    // The old surface goes before the new one is created, so that both need not fit in video
    // memory together. Clearing the pointer and the sizes means a failed creation leaves a
    // consistent empty state, and the next call tries again.
    Release(context->targetDepthSurface);
    context->targetDepthSurface = nullptr;
    context->targetDepthWidth = context->targetDepthHeight = 0;
    IDirect3DDevice9* device = context->device;
    // Pushes managed textures out of video memory to make room; Direct3D reloads them from their
    // system copies when they are next used.
    REPORT_IF_FAILED(device->EvictManagedResources());
    IDirect3DSurface9* surface = nullptr;
    const HRESULT result = device->CreateDepthStencilSurface(width, height, (D3DFORMAT)context->depthFormat,
                                                             D3DMULTISAMPLE_NONE, 0, 1, &surface, nullptr);
    if (result == D3DERR_OUTOFVIDEOMEMORY)
        return DDI_OUT_OF_VIDEO_MEMORY;
    // Any failure other than exhausted memory is reported and answered with DDI_OK. The surface
    // stays null, so the caller binds the target without depth.
    if (FAILED(result) || !surface) {
        DxReportFailure(result, __FILE__, __LINE__);
        return DDI_OK;
    }
    context->targetDepthSurface = surface;
    context->targetDepthWidth = width;
    context->targetDepthHeight = height;
    context->targetDepthFormat = context->depthFormat;
    return DDI_OK;
}

uint32_t SetRenderTarget(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    if (context->devLost)
        return DDI_DEVICE_LOST;
    IDirect3DDevice9* device = context->device;
    // Neither the back buffer nor the main depth surface is released in this function, unlike the
    // texture surface further down, whose reference belongs to the caller.
    IDirect3DSurface9* backBuffer = IDxDeviceGetBackBufferSurface(context);
    IDirect3DSurface9* mainDepth = IDxDeviceGetMainDepthSurface(context);
    const uint32_t textureId = DdiGetU32(record, DdiRenderTarget::TEXTURE);
    const uint32_t useDepth = DdiGetU32(record, DdiRenderTarget::USE_DEPTH);
    // Has to be stored before IDxDeviceApplyViewport runs, since that function reads it to decide
    // whose size the viewport fractions refer to. Capture, CopyBackBuffer and IDxTexFree depend on
    // it as well.
    context->devRenderTarget = textureId;

    if (textureId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        REPORT_IF_FAILED(device->SetRenderTarget(0, backBuffer));
        REPORT_IF_FAILED(device->SetDepthStencilSurface(mainDepth));
        // SetRenderTarget resets the device viewport to the whole target, so the stored one must
        // be sent again afterwards, not before.
        IDxDeviceApplyViewport(context);
        return DDI_OK;
    }

    uint32_t format = 0, size[2] = {};
    IDirect3DSurface9* surface = nullptr;
    // Asks for the texture itself without a read-back and insists on a render target: a texture
    // not flagged as one gives DDI_FAILED and no surface. A texture not yet realised is created by
    // this call.
    const uint32_t got = IDxTexGetSurface(context, textureId, 0, 1, &format, size, &surface);
    if (!surface)
        return got;
    // Follows the command and not the surface bound below: with the compatibility flag set, a
    // depth surface is attached although depthDisabled is 1.
    context->depthDisabled = useDepth == 0;
    uint32_t result = DDI_OK;
    IDirect3DSurface9* depth = nullptr;
    if (useDepth || (context->adapter.compatFlags & DX_COMPAT_TARGETS_NEED_DEPTH)) {
        // The main depth surface can be shared only if it covers the target and has the same
        // multisample type. Texture targets are not multisampled, so a multisampled back buffer
        // rules it out whatever the size. With an 800 x 600 back buffer, a 512 x 512 target shares
        // it, while a 1024 x 512 one needs its own because 1024 > 800.
        if (size[0] > context->backBufferWidth || size[1] > context->backBufferHeight ||
            context->multiSampleType != D3DMULTISAMPLE_NONE) {
            result = GrowTargetDepth(context, size[0], size[1]);
            // Null when growing failed. The target is still bound below, without depth, and result
            // carries DDI_OUT_OF_VIDEO_MEMORY to the caller if memory was the cause.
            depth = context->targetDepthSurface;
        } else {
            depth = mainDepth;
        }
    }
    const HRESULT bound = device->SetRenderTarget(0, surface);
    // This error calls for the device to be restored, so the request is left in needsRestore and
    // the depth surface is not touched. The surface reference must be dropped here because the
    // normal release is further down.
    if (bound == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        context->needsRestore = 1;
        return DDI_NEEDS_RESTORE;
    }
    if (FAILED(bound))
        DxReportFailure(bound, __FILE__, __LINE__);
    REPORT_IF_FAILED(device->SetDepthStencilSurface(depth));
    // The device holds its own reference to a bound target, so the one obtained from
    // IDxTexGetSurface can go.
    surface->Release();
    return result;
}

// ---- copy and capture ------------------------------------------------------------------------

uint32_t CopyBackBuffer(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    if (context->devLost)
        return DDI_DEVICE_LOST;
    IDxDeviceEndScene(context);
    // The copy reads the back buffer whatever is bound, so a texture target at this point would
    // mean the picture is not the one just drawn.
    ASSERTMSG(context->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    IDirect3DDevice9* device = context->device;
    IDirect3DSurface9* backBuffer = nullptr;
    // GetBackBuffer adds a reference, which is why this pointer is released at the end.
    REPORT_IF_FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    uint32_t format = 0, size[2] = {};
    IDirect3DSurface9* dest = nullptr;
    // The result code is not needed: dest stays null on failure and is tested below. The texture
    // need not be a render target for this call; if the device refuses it as a destination,
    // StretchRect fails and the formats are logged.
    IDxTexGetSurface(context, DdiGetU32(record, DdiCopyBackBuffer::TEXTURE), 0, 0, &format, size, &dest);
    uint32_t result = DDI_FAILED;
    D3DSURFACE_DESC source = {};
    // Sizes must match exactly, so the copy is one pixel to one pixel and never scales. A missing
    // surface or a different size leaves the result at DDI_FAILED.
    if (backBuffer && dest && SUCCEEDED(backBuffer->GetDesc(&source)) && source.Width == size[0] &&
        source.Height == size[1]) {
        const HRESULT copied = device->StretchRect(backBuffer, nullptr, dest, nullptr, D3DTEXF_NONE);
        // Device loss is the one copy error passed to the caller. Other failures are logged with
        // both formats and reported, and the command answers DDI_OK.
        if (copied == D3DERR_DEVICELOST) {
            result = DDI_DEVICE_LOST;
        } else {
            if (FAILED(copied)) {
                D3DSURFACE_DESC target = {};
                dest->GetDesc(&target);
                LogMsgAnsi(LOG_ERROR, "Failed to copy %u to %u.\n", (unsigned)source.Format, (unsigned)target.Format);
                DxReportFailure(copied, __FILE__, __LINE__);
            }
            result = DDI_OK;
        }
    }
    Release(dest);
    Release(backBuffer);
    return result;
}

// Reads the back buffer into the capture surface (through a resolve surface when it
// is multisampled). *surface is the capture surface, kept by the context.
uint32_t ReadBackBuffer(DxContext* context, uint32_t width, uint32_t height, uint32_t format,
                        IDirect3DSurface9** surface) {
    IDirect3DDevice9* device = context->device;
    *surface = IDxDeviceGetCaptureSurface(context, width, height, format);
    if (!*surface) {
        LogMsgAnsi(LOG_ERROR, "(%u, %u, %u)\n", width, height, format);
        return DDI_UNKNOWN;
    }
    IDirect3DSurface9* backBuffer = IDxDeviceGetBackBufferSurface(context);
    IDirect3DSurface9* resolve = nullptr;
    // GetRenderTargetData cannot read a multisampled surface, so the samples are first blended by
    // StretchRect into a plain target of the same size and format.
    if (context->multiSampleType != D3DMULTISAMPLE_NONE && backBuffer) {
        HRESULT made =
            device->CreateRenderTarget(width, height, (D3DFORMAT)format, D3DMULTISAMPLE_NONE, 0, 0, &resolve, nullptr);
        // One second attempt after managed textures have been moved out of video memory, since the
        // temporary target needs room there.
        if (FAILED(made)) {
            device->EvictManagedResources();
            made = device->CreateRenderTarget(width, height, (D3DFORMAT)format, D3DMULTISAMPLE_NONE, 0, 0, &resolve,
                                              nullptr);
        }
        if (FAILED(made) || !resolve) {
            resolve = nullptr;
            LogMsgAnsi(LOG_ERROR,
                       "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                       width, height, format, (unsigned)made);
        } else {
            const HRESULT stretched = device->StretchRect(backBuffer, nullptr, resolve, nullptr, D3DTEXF_NONE);
            if (FAILED(stretched)) {
                LogMsgAnsi(LOG_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width, height,
                           format, (unsigned)stretched);
                // Falling back to a null resolve makes the read below use the back buffer
                // directly.
                resolve->Release();
                resolve = nullptr;
            }
        }
    }
    IDirect3DSurface9* source = resolve ? resolve : backBuffer;
    // With no source at all the read counts as an invalid call, which ends as DDI_UNKNOWN below
    // without calling the device on a null surface.
    const HRESULT read = source ? device->GetRenderTargetData(source, *surface) : D3DERR_INVALIDCALL;
    Release(resolve);
    if (read == D3DERR_DEVICELOST)
        return DDI_DEVICE_LOST;
    if (read == D3DERR_NOTAVAILABLE)
        return DDI_FAILED;
    return FAILED(read) ? DDI_UNKNOWN : DDI_OK;
}

uint32_t Capture(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    if (context->devLost)
        return DDI_DEVICE_LOST;
    IDxDeviceEndScene(context);
    // These hooks run before anything is read back, so whatever they draw into the current target
    // becomes part of the captured picture.
    if (context->perfHud && context->perfHudVisible) {
        g_dxDeviceHooks.resetShaderState(context);
        g_dxDeviceHooks.drawOverlay(context);
        g_dxDeviceHooks.resetDrawState(context);
    }
    const auto fill = (DdiCaptureFillProc)DdiGetPtr(record, DdiCapture::FILL_PTR);
    void* destBits = DdiGetPtr(record, DdiCapture::BITS_PTR);
    const uint32_t destFormat = DdiGetU32(record, DdiCapture::FORMAT);
    const uint32_t destDims[2] = {DdiGetU32(record, DdiCapture::WIDTH), DdiGetU32(record, DdiCapture::HEIGHT)};

    uint32_t result = DDI_OK;
    // GR_FORMATS stands for no format. It is what the fill routine receives if the back buffer's
    // format has no counterpart in DxTargetCaptureFormat.
    uint32_t sourceFormat = GR_FORMATS, sourceDims[2] = {};
    IDirect3DSurface9* surface = nullptr;
    bool ownReference = false; // the texture path's staging surface
    if (context->devRenderTarget == DDI_INVALID_ID) {
        sourceDims[0] = context->backBufferWidth;
        sourceDims[1] = context->backBufferHeight;
        if (!sourceDims[0] || !sourceDims[1])
            return DDI_OK;
        const uint32_t format = IDxDeviceGetBackBufferFormat(context);
        sourceFormat = DxTargetCaptureFormat(format);
        if (sourceFormat == GR_FORMATS) {
            ASSERT_UNREACHABLE("No valid case for switch variable 'mode.Format'");
            result = DDI_FAILED;
        } else {
            // The read takes the Direct3D format, since both surfaces must agree on it, while the
            // fill routine is given the GR format.
            result = ReadBackBuffer(context, sourceDims[0], sourceDims[1], format, &surface);
        }
    } else {
        // The texture path asks for a read-back: for a render target, IDxTexGetSurface copies the
        // pixels into a system-memory texture and returns that surface with a reference. This is
        // why ownReference is set below, whereas the capture surface of the other path belongs to
        // the context and must not be released here.
        result = IDxTexGetSurface(context, context->devRenderTarget, 1, 0, &sourceFormat, sourceDims, &surface);
        if (result != DDI_OK) {
            Release(surface);
            return result;
        }
        ownReference = true;
        if (!sourceDims[0] || !sourceDims[1]) {
            Release(surface);
            return DDI_OK;
        }
    }

    D3DLOCKED_RECT locked = {};
    // Bits are passed on only after a successful lock. Without a surface, or if the lock fails,
    // the fill routine still runs but gets null bits and a pitch of 0, so it has to handle both.
    const bool haveBits = surface && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (fill)
        fill(destBits, destFormat, destDims, haveBits ? locked.pBits : nullptr, sourceFormat, sourceDims,
             haveBits ? (uint32_t)locked.Pitch : 0);
    // The fill routine has to finish with the pixels before it returns, because the pointer is no
    // longer valid after this unlock.
    if (haveBits)
        surface->UnlockRect();
    if (ownReference)
        Release(surface);
    return result;
}

// Fits the hook's signature: no matrix, so the planes go out as stored and the clip frustum is
// forgotten.
void ApplyClipPlanesHook(DxContext* context) {
    IDxDeviceApplyClipPlanes(context, nullptr);
}

// Drops the result code, which the hook has no way to return.
void ApplyViewportHook(DxContext* context) {
    IDxDeviceApplyViewport(context);
}

} // namespace

// Sends the stored planes, optionally moved into another space by the matrix, and then enables
// exactly that many. The count is recorded first, even for adapters whose compatibility flag
// suppresses the device calls.
uint32_t IDxDeviceApplyClipPlanes(DxContext* context, const float (*matrix)[4]) {
    const uint32_t count = (uint32_t)context->clipPlanes.size();
    context->activeClipPlanes = count;
    if (context->adapter.compatFlags & DX_COMPAT_NO_CLIP_PLANES)
        return DDI_OK;
    IDirect3DDevice9* device = context->device;
    if (!device)
        return DDI_FAILED;
    // Untransformed planes belong to no frustum, so a remembered id would wrongly say that the
    // device still holds the transformed set.
    if (!matrix)
        context->clipFrustumId = DDI_INVALID_ID;
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = context->clipPlanes[i].v;
        float plane[4] = {p[0], p[1], p[2], p[3]};
        // The plane is a row vector multiplied by the matrix. A matrix with the diagonal 2, 2, 2,
        // 1 and zeros elsewhere turns (0, 0, 1, -5) into (0, 0, 2, -5). The stored plane is left
        // unchanged, so repeated calls do not accumulate.
        if (matrix)
            for (unsigned j = 0; j < 4; ++j)
                plane[j] = p[0] * matrix[0][j] + p[1] * matrix[1][j] + p[2] * matrix[2][j] + p[3] * matrix[3][j];
        failed |= FAILED(device->SetClipPlane(i, plane));
    }
    // One bit for each plane from bit 0 up: 3 planes give (1 << 3) - 1 = 7, and none gives 0,
    // which disables clipping. Counts from 32 up need the separate case because shifting a 32-bit
    // value by 32 is undefined.
    const uint32_t mask = count >= 32 ? 0xFFFFFFFF : (1u << count) - 1;
    failed |= FAILED(device->SetRenderState(D3DRS_CLIPPLANEENABLE, mask));
    return failed ? DDI_FAILED : DDI_OK;
}

// Remembers which frustum the device's planes were transformed for. The id is stored before the
// apply, which resets it if the matrix is null; the assertion allows that only together with
// DDI_INVALID_ID, so both steps agree.
void IDxDeviceSetClipFrustum(DxContext* context, const float (*matrix)[4], uint32_t frustumId) {
    ASSERTMSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    context->clipFrustumId = frustumId;
    IDxDeviceApplyClipPlanes(context, matrix);
}

uint32_t IDxDeviceGetClipFrustum(const DxContext* context) {
    return context->clipFrustumId;
}

uint32_t IDxDeviceApplyViewport(DxContext* context) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    uint32_t size[2] = {context->backBufferWidth, context->backBufferHeight};
    // IDxTexGetSize does not create the texture and writes zeros when it is not realised, so the
    // back buffer's size has to be put back.
    if (context->devRenderTarget != DDI_INVALID_ID && !IDxTexGetSize(context, context->devRenderTarget, size)) {
        size[0] = context->backBufferWidth;
        size[1] = context->backBufferHeight;
    }
    // A size with the top bit set would be negative as a signed number. It is logged with its
    // origin and refused before it reaches the device.
    if ((int32_t)size[0] < 0 || (int32_t)size[1] < 0) {
        LogMsgAnsi(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget,
                   size[0], size[1], context->backBufferWidth, context->backBufferHeight);
        ASSERTMSG((int32_t)size[0] >= 0, "(int)width >= 0");
        ASSERTMSG((int32_t)size[1] >= 0, "(int)height >= 0");
        return DDI_FAILED;
    }
    const float w = (float)size[0], h = (float)size[1];
    const float* v = context->viewport;
    D3DVIEWPORT9 viewport = {};
    // Direct3D counts y from the top, so the upper fraction v[3] gives Y and the lower one v[1]
    // gives the bottom edge. On an 800 x 600 target, the fractions (0, 0.5, 1, 1) give X 0, Y 0,
    // width 800 and height 300, the upper half. Both edges are rounded before subtracting, so two
    // viewports that share a fraction also share a pixel edge, without gap or overlap.
    viewport.X = MathRoundToUnsigned(v[0] * w);
    viewport.Y = MathRoundToUnsigned((1.0f - v[3]) * h);
    viewport.Width = MathRoundToUnsigned(v[2] * w) - viewport.X;
    viewport.Height = MathRoundToUnsigned((1.0f - v[1]) * h) - viewport.Y;
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    return FAILED(context->device->SetViewport(&viewport)) ? DDI_FAILED : DDI_OK;
}

void IDxDeviceApplyGamma(DxContext* context) {
    uint32_t value = 0;
    if (!(context->adapter.devCaps & DX_CAPS_FULLSCREEN_GAMMA) || !context->device ||
        !DxGetMetric(context, GR_METRIC_GAMMA, &value))
        return;
    // The metric is fixed point with 65536 as 1.0, so 131072 means gamma 2.0. Zero is taken as
    // 1.0, which also avoids dividing by zero below.
    const float gamma = value ? (float)value / 65536.0f : 1.0f;
    D3DGAMMARAMP old = {};
    context->device->GetGammaRamp(0, &old);
    D3DGAMMARAMP ramp = {};
    for (unsigned i = 0; i < 256; ++i) {
        // The exponent is the inverse of gamma, so values above 1.0 brighten the middle tones. The
        // ends stay put whatever the gamma: entry 0 gives 0 and entry 255 gives 65535.
        const float level = powf((float)i / 255.0f, 1.0f / gamma) * 65535.0f;
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (uint16_t)MathFloorToUnsigned(level);
    }
    // A ramp equal to the device's would be ignored by some drivers: make it differ.
    if (!memcmp(&ramp, &old, sizeof(ramp))) {
        // Flipping the lowest bit of the last entry, 65535 to 65534 for example, changes the
        // brightest level by one step in 65536.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    context->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

uint32_t IDxDeviceGetRenderTarget(const DxContext* context) {
    return context->devRenderTarget;
}

// Names the GR format with the same pixel layout as the back buffer. Formats with an unused X
// channel share the entry of their alpha twin, so the alpha bits of such a capture carry no
// meaning. GR_FORMATS means that the format cannot be captured.
uint32_t DxTargetCaptureFormat(uint32_t backBufferFormat) {
    switch (backBufferFormat) {
        case D3DFMT_R8G8B8:
            return GR_FORMAT_RGB888;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return GR_FORMAT_ARGB8888;
        case D3DFMT_R5G6B5:
            return GR_FORMAT_RGB565;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return GR_FORMAT_ARGB1555;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            return GR_FORMAT_ARGB4444;
        default:
            return GR_FORMATS;
    }
}

// Connects this file's commands and device hooks. The two wrappers are registered instead of the
// functions themselves because the hooks take just the context and return nothing.
void DxTargetRegister() {
    Dx9SetCmdHandler(DDI_CMD_CLIP_PLANES, SetClipPlanes);
    Dx9SetCmdHandler(DDI_CMD_COPY_BACK_BUFFER, CopyBackBuffer);
    Dx9SetCmdHandler(DDI_CMD_CAPTURE, Capture);
    Dx9SetCmdHandler(DDI_CMD_RENDER_TARGET, SetRenderTarget);
    Dx9SetCmdHandler(DDI_CMD_VIEWPORT, SetViewport);
    g_dxDeviceHooks.applyGamma = IDxDeviceApplyGamma;
    g_dxDeviceHooks.applyClipPlanes = ApplyClipPlanesHook;
    g_dxDeviceHooks.applyViewport = ApplyViewportHook;
}
