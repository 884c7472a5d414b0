// Dx9Device: the device context's presentation state: creating and re-creating the
// Direct3D device (colour and depth formats, presentation interval, multisampling,
// the vertex-processing fall-backs), loss and lazy restoration, the scene bracket,
// clearing, the end of frame with its video-memory estimate and frame pacing, haze,
// and the adapter facts published to the core.
//
// Guarantees: a failed reset leaves the context marked lost (never half made), and
// the next scene begin tries again; frame numbers never take the value 0; frame
// pacing sleeps through a hook, so tests never wait.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <cstdio>
#include <cstring>

namespace {

// The hooks are called without a null test, so every entry needs a function even when there is
// nothing to do.
void NoContext(DxContext*) {}
void NoTextures(DxContext*, int) {}
void NoFrameEnd(DxContext*, uint32_t) {}
void NoLevel(DxContext*, uint32_t) {}

void NoSelect(DxContext*, int) {}
void NoKey(DxContext*, char16_t) {}

// The last three entries reach real services; the others do nothing until they are replaced.
const DxDeviceHooks kDefaultHooks = {
    .releaseShaders = NoContext,
    .clearDeclarations = NoContext,
    .destroyBuffers = NoContext,
    .releaseTextures = NoTextures,
    .recreateDrawState = NoContext,
    .recreateShaders = NoContext,
    .recreateTextures = NoContext,
    .applyGamma = NoContext,
    .applyClipPlanes = NoContext,
    .applyViewport = NoContext,
    .resetShaderState = NoContext,
    .resetDrawState = NoContext,
    .createOverlay = NoContext,
    .drawOverlay = NoContext,
    .destroyOverlay = NoContext,
    .overlaySelect = NoSelect,
    .overlayKey = NoKey,
    .bufferFrameEnd = NoContext,
    .textureFrameEnd = NoFrameEnd,
    .setMinTextureLod = NoLevel,
    .sleep = ExeSleep,
    .addReportSection = ErrAddReportSection,
    .inputMessage = OsInputWindowProc,
};

// Shared by all contexts: the section is added once, however many devices are created, until
// IDxDeviceResetReportSection clears this.
bool s_deviceInfoReported;

// The back end's own messages to the application's input pump.
constexpr uint32_t kMsgMustRestore = 0x8000;
// Sent after an existing device has been reset, not after a first creation.
constexpr uint32_t kMsgWasReset = 0x8001;
// Added to the published capabilities by PublishCaps; the adapter's devCaps never receives it from
// there, because it depends on the depth format in use.
constexpr uint32_t kCapsWithStencil = 0x200000;
// DisableCaps asserts that a request contains at least one of these bits.
constexpr uint32_t kAllowDisable = 0xC08000;

// Callers take false to mean 16 bits: Present counts 4 bytes a pixel for a listed format and 2 for
// any other.
bool Is32Bit(uint32_t format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Lets a handler refuse with DDI_NO_DEVICE after the assertion, instead of going on to use a null
// device.
bool HaveDevice(const DxContext* context) {
    ASSERTMSG(context->device, "context->device");
    return context->device != nullptr;
}

void ReportDeviceInfo(const DxContext* context) {
    if (s_deviceInfoReported)
        return;
    // Set before the query, so a failure is not retried with each new device.
    s_deviceInfoReported = true;
    IDirect3D9* d3d = DxBindGetD3D();
    // Zeroed so that the report still has defined values to print if Direct3D is missing or the
    // query fails.
    D3DADAPTER_IDENTIFIER9 id = {};
    if (d3d) {
        const HRESULT result = d3d->GetAdapterIdentifier(context->adapter.ordinal, 0, &id);
        if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
    }
    id.Description[sizeof(id.Description) - 1] = 0;
    const uint32_t high = (uint32_t)(id.DriverVersion >> 32), low = (uint32_t)id.DriverVersion;
    char text[1024];
    // Text beyond the buffer is cut off and still terminated. The memory size is shifted from
    // bytes to megabytes: 268435456 is shown as 256.
    snprintf(text, sizeof(text),
             "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\nDescription = "
             "%s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
             id.VendorId, id.DeviceId, high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF, id.Description,
             context->adapter.compatFlags, context->adapter.videoMemory >> 20);
    g_dxDeviceHooks.addReportSection("DirectX Device Info", text);
}

void ReleaseSurface(IDirect3DSurface9** surface) {
    if (*surface)
        (*surface)->Release();
    *surface = nullptr;
}

// Video memory of a surface that exists, by the estimate's format table.
uint64_t SurfaceBytes(IDirect3DSurface9* surface) {
    // A null surface, or one that cannot be described, counts as 0, so Present can add up surfaces
    // without testing each.
    D3DSURFACE_DESC desc = {};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return 0;
    // The cast comes first so that the whole product is worked out in 64 bits. Example: 1024 by
    // 768 at 32 bits is 3145728 bytes.
    return (uint64_t)desc.Width * desc.Height * DxFormatBits(desc.Format) / 8;
}

// Call again whenever devCaps or stencilAvailable changes, as IDxDeviceReset and DisableCaps do,
// or the core keeps the old set.
void PublishCaps(DxContext* context) {
    DxSetMetric(context, DxCurrentMode(context), GR_METRIC_CAPS,
                context->adapter.devCaps | (context->stencilAvailable ? kCapsWithStencil : 0), 0);
}

} // namespace

DxDeviceHooks g_dxDeviceHooks = kDefaultHooks;

void DxDeviceHooksReset() {
    g_dxDeviceHooks = kDefaultHooks;
}

void IDxDeviceResetReportSection() {
    s_deviceInfoReported = false;
}

// ---- the core's services -----------------------------------------------------------------

int DxGetMetric(const DxContext* context, unsigned metric, uint32_t* value) {
    *value = 0;
    auto proc = DxCallback<DdiDeviceGetMetricProc>(DDI_CB_DEVICE_GET_METRIC);
    // Cleared a second time because the callback may have written something before it failed.
    // Callers such as the multisample query ignore the return value and rely on 0.
    if (!proc || !proc(context->ddiIndex, metric, value)) {
        *value = 0;
        return 0;
    }
    return 1;
}

void DxSetMetric(const DxContext* context, unsigned mode, unsigned metric, uint32_t value, int notify) {
    if (auto proc = DxCallback<DdiDeviceSetMetricProc>(DDI_CB_DEVICE_SET_METRIC))
        proc(context->ddiIndex, mode, metric, value, notify);
}

// A missing callback and a failing one both give GR_MODE_NONE, which DxCurrentMode replaces by the
// context's own mode when it is out of range.
unsigned DxGetCoreMode(const DxContext* context) {
    unsigned mode = GR_MODE_NONE;
    auto proc = DxCallback<DdiDeviceGetModeProc>(DDI_CB_DEVICE_GET_MODE);
    if (!proc || !proc(context->ddiIndex, &mode))
        return GR_MODE_NONE;
    return mode;
}

uint32_t DxGetParentWindow(const DxContext* context) {
    auto proc = DxCallback<DdiDeviceParentWindowProc>(DDI_CB_DEVICE_PARENT_WINDOW);
    return proc ? (uint32_t)proc(context->ddiIndex) : 0;
}

void DxSetCoreMode(const DxContext* context, unsigned mode, int notify) {
    if (auto proc = DxCallback<DdiDeviceSetModeProc>(DDI_CB_DEVICE_SET_MODE))
        proc(context->ddiIndex, mode, notify);
}

unsigned DxCurrentMode(const DxContext* context) {
    const unsigned mode = DxGetCoreMode(context);
    // Metrics are stored per mode, so a value that is not below GR_MODES must not be passed on as
    // one.
    return mode < GR_MODES ? mode : context->devMode;
}

// ---- scene, targets, resources -----------------------------------------------------------

uint32_t IDxDeviceBeginScene(DxContext* context) {
    // Handlers may call this without knowing whether a scene is open; a repeated call costs
    // nothing.
    if (context->inScene)
        return DDI_OK;
    // This is where a lost device is brought back: the update is tried at each scene begin, and
    // drawing is refused until it succeeds.
    if (context->devLost && !IDxDeviceUpdate(context, 0x80))
        return DDI_DEVICE_LOST;
    if (!context->device || FAILED(context->device->BeginScene()))
        return DDI_DEVICE_LOST;
    // Set only once Direct3D has accepted the scene, so that EndScene is never called without a
    // matching BeginScene.
    context->inScene = 1;
    return DDI_OK;
}

void IDxDeviceEndScene(DxContext* context) {
    if (!context->inScene)
        return;
    // Cleared before the call, so the scene counts as closed even if there is no device or
    // EndScene fails.
    context->inScene = 0;
    if (context->device)
        REPORT_IF_FAILED(context->device->EndScene());
}

// With alsoDevice 0 the device stays and only the context's references go, which is what a reset
// needs: Direct3D 9 refuses Reset while references to the back buffer or the implicit depth
// surface are held. Otherwise the overlay is destroyed first, while the device still exists, and
// then the device is released.
void IDxDeviceReleaseTargets(DxContext* context, int alsoDevice) {
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->mainDepthSurface);
    ReleaseSurface(&context->captureSurface);
    // The recorded size and format describe the capture surface and must go with it.
    context->captureWidth = context->captureHeight = context->captureFormat = 0;
    if (!alsoDevice)
        return;
    if (context->perfHud)
        g_dxDeviceHooks.destroyOverlay(context);
    if (context->device)
        context->device->Release();
    context->device = nullptr;
    context->inScene = 0;
}

// The context keeps the reference that GetBackBuffer adds, so callers must not release the result.
// It is dropped by Present and IDxDeviceReleaseTargets, so the pointer should not be kept beyond
// the frame. The result is null if there is no device or the call fails.
IDirect3DSurface9* IDxDeviceGetBackBufferSurface(DxContext* context) {
    if (!context->backBufferSurface && context->device)
        REPORT_IF_FAILED(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBufferSurface));
    return context->backBufferSurface;
}

// Same ownership as the back buffer: one reference held by the context, fetched on first use and
// released at the end of the frame.
IDirect3DSurface9* IDxDeviceGetMainDepthSurface(DxContext* context) {
    if (!context->mainDepthSurface && context->device)
        REPORT_IF_FAILED(context->device->GetDepthStencilSurface(&context->mainDepthSurface));
    return context->mainDepthSurface;
}

IDirect3DSurface9* IDxDeviceGetCaptureSurface(DxContext* context, uint32_t width, uint32_t height, uint32_t format) {
    // One surface is kept and reused while width, height and format all stay the same; a
    // difference in any of them replaces it.
    if (context->captureSurface &&
        (context->captureWidth != width || context->captureHeight != height || context->captureFormat != format)) {
        ReleaseSurface(&context->captureSurface);
        context->captureWidth = context->captureHeight = context->captureFormat = 0;
    }
    if (!context->captureSurface && context->device) {
        REPORT_IF_FAILED(context->device->CreateOffscreenPlainSurface(
            width, height, (D3DFORMAT)format, D3DPOOL_SYSTEMMEM, &context->captureSurface, nullptr));
        // Recorded only on success. After a failure the pointer is null and the next call tries
        // again.
        if (context->captureSurface) {
            context->captureWidth = width;
            context->captureHeight = height;
            context->captureFormat = format;
        }
    }
    return context->captureSurface;
}

// Needs the device to be alive still. IDxDeviceReset passes 0, which keeps the shaders;
// DestroyContext passes 1, which releases them too. The texture hook gets the same choice.
void IDxDeviceReleaseResources(DxContext* context, int full) {
    IDxDeviceDestroyCursor(context);
    if (full)
        g_dxDeviceHooks.releaseShaders(context);
    g_dxDeviceHooks.clearDeclarations(context);
    g_dxDeviceHooks.destroyBuffers(context);
    g_dxDeviceHooks.releaseTextures(context, full);
    ReleaseSurface(&context->targetDepthSurface);
    context->targetDepthWidth = context->targetDepthHeight = 0;
}

// Only sets a flag, so several requests in one frame lead to one message, sent by Present once the
// frame is over.
void IDxDeviceRequestRestore(DxContext* context) {
    context->needsRestore = 1;
}

// Element 3 is the format of the display mode read back after the last successful reset, behind
// width, height and refresh rate.
uint32_t IDxDeviceGetBackBufferFormat(const DxContext* context) {
    return context->backBufferMode[3];
}

// Leaves context->device null on failure, so the caller can try again with other settings. On
// success the adapter's facts are published before it returns.
int32_t IDxDeviceCreateDevice(DxContext* context, uint32_t behavior, void* presentParameters) {
    IDirect3D9* d3d = DxBindGetD3D();
    ASSERTMSG(d3d, "d3d");
    if (!d3d)
        return D3DERR_NOTAVAILABLE;
    auto* params = (D3DPRESENT_PARAMETERS*)presentParameters;
    IDirect3DDevice9* device = nullptr;
    HRESULT result = d3d->CreateDevice(context->adapter.ordinal, (D3DDEVTYPE)context->adapter.deviceType,
                                       context->devWindow, behavior, params, &device);
    // A fault inside the driver counts as a failed creation.
    if (PlatD3d9TakeException()) {
        // After a fault the pointer is dropped and not released, since the object behind it may be
        // only half built.
        if (device)
            device = nullptr;
        result = PLAT_D3D9_EXCEPTION;
    }
    if (FAILED(result) || !device) {
        context->device = nullptr;
        // A call that reports success without giving a device is turned into a failure, so a
        // caller testing SUCCEEDED can rely on the device.
        return FAILED(result) ? result : D3DERR_NOTAVAILABLE;
    }
    context->device = device;
    const DxAdapter& adapter = context->adapter;
    // Written for every mode, because these facts belong to the adapter and stay the same when the
    // core changes mode.
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        DxSetMetric(context, mode, GR_METRIC_VIDEO_MEMORY, adapter.videoMemory, 0);
        DxSetMetric(context, mode, GR_METRIC_SHADER_P, adapter.familyA, 0);
        DxSetMetric(context, mode, GR_METRIC_SHADER_V, adapter.familyB, 0);
        DxSetMetric(context, mode, GR_METRIC_DEVICE_ID, adapter.deviceId, 0);
        DxSetMetric(context, mode, GR_METRIC_VENDOR_ID, adapter.vendorId, 0);
    }
    ReportDeviceInfo(context);
    return D3D_OK;
}

// Works out the presentation parameters from the core's metrics, then resets the existing device
// or creates the first one. It returns 1 on success. On failure it returns 0 with devLost set, and
// the next scene begin tries again.
uint32_t IDxDeviceReset(DxContext* context) {
    // Comes first because Direct3D 9 refuses Reset while resources in the default pool are still
    // held.
    IDxDeviceReleaseResources(context, 0);
    IDirect3D9* d3d = DxBindGetD3D();
    ASSERTMSG(d3d, "d3d");
    if (!d3d) {
        context->devLost = 1;
        return 0;
    }
    const DxAdapter& adapter = context->adapter;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;

    // Colour format.
    D3DFORMAT format = (D3DFORMAT)context->displayMode[3];
    // In a window the back buffer takes the desktop's format; full screen chooses its own below.
    const bool display32 = Is32Bit(format);
    bool color16 = !display32;
    uint32_t refresh = 0;
    if (fullScreen) {
        uint32_t depth;
        if (!DxGetMetric(context, GR_METRIC_COLOR_BITS, &depth))
            depth = display32 ? 32 : 16;
        // Only two depths are offered: a request for 24 gets the 32-bit format and a request for
        // 16 or less gets R5G6B5.
        format = depth > 16 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        color16 = depth <= 16;
        // Written back so that the core sees the depth chosen, not the one it asked for: 24
        // becomes 32.
        DxSetMetric(context, DxCurrentMode(context), GR_METRIC_COLOR_BITS, depth > 16 ? 32 : 16, 0);
        DxGetMetric(context, GR_METRIC_REFRESH, &refresh);
    }

    // Presentation interval.
    uint32_t vsync;
    // Three cases: an unanswered query leaves the choice to Direct3D, a nonzero value waits for
    // the vertical blank, and 0 presents at once.
    const UINT interval = !DxGetMetric(context, GR_METRIC_VSYNC, &vsync) ? D3DPRESENT_INTERVAL_DEFAULT
                          : vsync                                        ? D3DPRESENT_INTERVAL_ONE
                                                                         : D3DPRESENT_INTERVAL_IMMEDIATE;

    // Multisampling.
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    if (!(adapter.compatFlags & DX_COMPAT_NO_MULTISAMPLING)) {
        uint32_t level = 0;
        DxGetMetric(context, GR_METRIC_MULTISAMPLE, &level);
        // Keeps the level within the five entries of kSamples and of msQuality, both subscripted
        // by it below.
        if (level > 4)
            level = 4;
        // Levels 1 to 4 ask for 2, 3, 4 and 8 samples.
        static const D3DMULTISAMPLE_TYPE kSamples[5] = {D3DMULTISAMPLE_NONE, (D3DMULTISAMPLE_TYPE)2,
                                                        (D3DMULTISAMPLE_TYPE)3, (D3DMULTISAMPLE_TYPE)4,
                                                        (D3DMULTISAMPLE_TYPE)8};
        if (level && adapter.msQualityFlag) {
            // With this type the sample count is not named; the quality value selects it from what
            // the adapter offers. A missing table means quality 0.
            multiSample = D3DMULTISAMPLE_NONMASKABLE;
            quality = adapter.msQuality ? adapter.msQuality[level] : 0;
        } else if (level) {
            multiSample = kSamples[level];
        }
    }

    // A lockable back buffer only where old systems need one.
    const uint32_t version = OsGetVersion();
    uint32_t lockable = 0;
    DxGetMetric(context, GR_METRIC_LOCKABLE, &lockable);
    DWORD presentFlags = 0;
    // The top bit marks the Windows 95 family, and a low byte up to 5 covers Windows 2000 and XP.
    // Example: 0x0105 has major 5 and may get the flag, 0x0006 may not. The core must also have
    // asked for it.
    if (((version & 0x80000000) || (version & 0xFF) <= 5) && lockable)
        presentFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

    ImeSetOwnUi(fullScreen);

    D3DPRESENT_PARAMETERS params = {};
    const int32_t width = context->clientRect[2] - context->clientRect[0];
    const int32_t height = context->clientRect[3] - context->clientRect[1];
    // An empty client area, as of a minimised window, gives a 1 by 1 buffer. A 0 would tell
    // Direct3D to choose the size itself in a window, and is not valid in full screen.
    params.BackBufferWidth = width > 1 ? (UINT)width : 1;
    params.BackBufferHeight = height > 1 ? (UINT)height : 1;
    params.BackBufferFormat = format;
    params.MultiSampleType = multiSample;
    params.MultiSampleQuality = quality;
    params.Flags = presentFlags;
    // The one swap effect Direct3D 9 allows together with multisampling.
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow;
    params.Windowed = fullScreen ? 0 : 1;
    params.EnableAutoDepthStencil = 1;
    // Must be 0 in a window, where the desktop sets the rate.
    params.FullScreen_RefreshRateInHz = fullScreen ? refresh : 0;
    params.PresentationInterval = interval;

    // In order of preference: the first has a stencil, the second is the fallback without one.
    D3DFORMAT depths[2] = {D3DFMT_D24S8, D3DFMT_D16};
    unsigned depthCount = 2;
    if (!fullScreen && (adapter.compatFlags & DX_COMPAT_WINDOWED_DEPTH_D16)) {
        depths[0] = D3DFMT_D16;
        depthCount = 1;
    }

    // Noted before anything changes, since a creation below also leaves a device behind and the
    // two cases end differently.
    const bool wasReset = context->device != nullptr;
    D3DFORMAT used = D3DFMT_UNKNOWN;
    if (wasReset) {
        IDxDeviceReleaseTargets(context, 0);
        for (unsigned i = 0; i < depthCount && used == D3DFMT_UNKNOWN; ++i) {
            // Each attempt gets a fresh copy, because Direct3D may write into the structure and
            // one attempt must not affect the next.
            D3DPRESENT_PARAMETERS attempt = params;
            attempt.AutoDepthStencilFormat = depths[i];
            context->device->TestCooperativeLevel();
            if (SUCCEEDED(context->device->Reset(&attempt)))
                used = depths[i];
        }
    } else {
        // Chosen at creation only; Reset cannot change how a device processes vertices.
        context->softwareVertexProcessing =
            (adapter.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) || !(adapter.devCaps & DX_CAPS_VS_11);
        const DWORD behavior = context->softwareVertexProcessing ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                                 : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        // The depth format is the outer loop, so all three ways of processing vertices are tried
        // with D24S8 before D16 is considered. A software device with a stencil therefore wins
        // over a hardware one without.
        for (unsigned i = 0; i < depthCount && used == D3DFMT_UNKNOWN; ++i) {
            struct Attempt {
                DWORD behavior;
                bool hardwareOnly;
                bool software;
            } attempts[] = {{behavior | D3DCREATE_PUREDEVICE, true, false},
                            {behavior, true, false},
                            {D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, true}};
            for (const Attempt& a : attempts) {
                // Other device types go straight to the last attempt, the plain software one.
                if (a.hardwareOnly && adapter.deviceType != D3DDEVTYPE_HAL)
                    continue;
                D3DPRESENT_PARAMETERS attempt = params;
                attempt.AutoDepthStencilFormat = depths[i];
                if (SUCCEEDED(IDxDeviceCreateDevice(context, a.behavior, &attempt))) {
                    // Corrects the flag when hardware processing was intended but only the
                    // software attempt succeeded.
                    if (a.software)
                        context->softwareVertexProcessing = 1;
                    used = depths[i];
                    break;
                }
            }
        }
    }
    // On a failed reset the old device pointer stays, so a later call takes the reset branch again
    // instead of creating a second device.
    if (used == D3DFMT_UNKNOWN) {
        context->devLost = 1;
        return 0;
    }
    context->stencilAvailable = used == D3DFMT_D24S8;
    context->devLost = 0;

    IDirect3DDevice9* device = context->device;
    if (fullScreen)
        REPORT_IF_FAILED(device->SetDialogBoxMode(lockable ? 1 : 0));
    D3DDISPLAYMODE mode = {};
    REPORT_IF_FAILED(device->GetDisplayMode(0, &mode));
    // The order is width, height, refresh rate, format; IDxDeviceGetBackBufferFormat depends on
    // the format being last.
    context->backBufferMode[0] = mode.Width;
    context->backBufferMode[1] = mode.Height;
    context->backBufferMode[2] = mode.RefreshRate;
    context->backBufferMode[3] = mode.Format;
    context->depthFormat = used;
    context->multiSampleType = multiSample;
    context->multiSampleQuality = quality;
    context->textureBudget = adapter.videoMemory;

    // A reset returns render states and the material to Direct3D's defaults, so they are set after
    // every reset as well as after creation.
    REPORT_IF_FAILED(device->SetRenderState(D3DRS_NORMALIZENORMALS, (adapter.devCaps & DX_CAPS_HW_TRANSFORM) ? 1 : 0));
    // Example: 16-bit full screen on a 32-bit desktop turns dithering on; a window on the same
    // desktop leaves it off.
    REPORT_IF_FAILED(device->SetRenderState(D3DRS_DITHERENABLE, (fullScreen && color16) || !display32 ? 1 : 0));
    REPORT_IF_FAILED(device->SetRenderState(D3DRS_LOCALVIEWER, 0));
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    REPORT_IF_FAILED(device->SetMaterial(&material));

    // The hooks run only now, when the device is usable and the context already holds its new
    // formats, modes and texture budget.
    g_dxDeviceHooks.recreateDrawState(context);
    g_dxDeviceHooks.recreateShaders(context);
    g_dxDeviceHooks.recreateTextures(context);
    g_dxDeviceHooks.applyGamma(context);
    // Has to follow the choice of depth format, which decides the stencil bit.
    PublishCaps(context);
    // A newly created device has no earlier state to announce, so both notices are sent only for a
    // reset.
    if (wasReset) {
        g_dxDeviceHooks.inputMessage(context->devWindow, kMsgWasReset, 0, 0);
        if (auto noteReset = DxCallback<DdiDeviceNoteResetProc>(DDI_CB_DEVICE_NOTE_RESET))
            noteReset(context->ddiIndex);
    }
    return 1;
}

// ---- command handlers ----------------------------------------------------------------------

namespace {

uint32_t CreateContext(DxContext* context, const uint8_t* record) {
    context->devMode = GR_MODE_HIDDEN;
    if (!DxBindAcquire()) {
        // The reference counts in every case; the context goes with this failure.
        DxBindRelease();
        return DDI_NO_LIBRARY;
    }
    // The window is created only if the adapter was found. Either failure gives back the library
    // reference taken above.
    if (!DxEnumGetAdapter(DdiGetU32(record, DdiCreateContext::ADAPTER), &context->adapter) ||
        !IDxDeviceCreateWindow(context)) {
        DxBindRelease();
        return DDI_NO_DEVICE;
    }
    context->viewport[0] = context->viewport[1] = 0;
    context->viewport[2] = context->viewport[3] = 1;
    // Starts at 1 because 0 is not used as a frame number; Present keeps to this when the counter
    // wraps.
    context->frameNumber = 1;
    // DDI_INVALID_ID means none; Clear compares devRenderTarget with it to tell whether the back
    // buffer is the target.
    context->clipFrustumId = context->cursorTexture = context->devRenderTarget = DDI_INVALID_ID;
    IDxDeviceSetShown(context, GR_MODE_WINDOWED);
    // Each matrix takes three constants of what remains after 53: with 256 constants, 203 / 3
    // gives 67 matrices; with 96 it gives 14.
    if (context->adapter.devCaps & DX_CAPS_VS_11)
        context->maxSkinMatrices = (context->adapter.vsConstants - 53) / 3;
    return DDI_OK;
}

uint32_t DestroyContext(DxContext* context, const uint8_t*) {
    ASSERTMSG(!IDxDeviceIsUpdating(), "!s_updating");
    // Stays set for the whole teardown, including the destruction of the window.
    IDxDeviceSetUpdating(1);
    // The order matters: resources need the device, so they go first, then the surfaces and the
    // device, then the window, and the library reference last.
    IDxDeviceReleaseResources(context, 1);
    IDxDeviceReleaseTargets(context, 1);
    if (context->devWindow) {
        IDxDeviceDestroyGameWindow(context);
        ASSERTMSG(!context->devWindow, "!context->devWindow");
    } else {
        ASSERTMSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    IDxDeviceSetUpdating(0);
    DxBindRelease();
    return DDI_OK;
}

uint32_t Clear(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    // Opens the scene if needed, and through that also tries to restore a lost device.
    if (IDxDeviceBeginScene(context) != DDI_OK)
        return DDI_DEVICE_LOST;
    const uint32_t bits = DdiGetU32(record, DdiClear::FLAGS);
    DWORD flags = 0;
    // The compatibility flag forces a colour clear on the back buffer only; a render target is
    // cleared in colour only on request.
    if ((bits & GR_CLEAR_COLOR) ||
        (context->devRenderTarget == DDI_INVALID_ID && (context->adapter.compatFlags & DX_COMPAT_ALWAYS_CLEAR_COLOR)))
        flags |= D3DCLEAR_TARGET;
    if (bits & GR_CLEAR_DEPTH) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_ZBUFFER;
    }
    // Without a stencil the request is dropped silently, because Direct3D fails the entire Clear
    // if asked for a stencil that the depth surface lacks.
    if ((bits & GR_CLEAR_STENCIL) && context->stencilAvailable) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_STENCIL;
    }
    // No rectangles means the whole viewport. Depth is cleared to 1.0, the far end, and the
    // stencil to 0.
    REPORT_IF_FAILED(context->device->Clear(0, nullptr, flags, DdiGetU32(record, DdiClear::COLOR), 1.0f, 0));
    return DDI_OK;
}

uint32_t Restore(DxContext* context, const uint8_t*) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    // The scene has to be closed before the device may be reset.
    IDxDeviceEndScene(context);
    // A device already lost is left to the next scene begin. The result of the reset needs no
    // check, as a failure sets devLost and is handled there too.
    if (!context->devLost && !(context->adapter.compatFlags & DX_COMPAT_RESTORE_KEEPS_DEVICE))
        IDxDeviceReset(context);
    return DDI_OK;
}

uint32_t Present(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    // Without a window there is nothing to present to, and the frame counter stays as it is.
    if (!context->devWindow)
        return DDI_OK;
    IDxDeviceEndScene(context);

    // The video memory this frame's surfaces take.
    IDirect3DDevice9* device = context->device;
    // Held in 64 bits so that the product below cannot overflow.
    const uint64_t width = context->backBufferWidth, height = context->backBufferHeight;
    const uint32_t format = IDxDeviceGetBackBufferFormat(context);
    // The back buffer itself, then each surface this frame held on to.
    uint64_t surfaceBytes = width * height * (Is32Bit(format) ? 4 : 2);
    surfaceBytes += SurfaceBytes(context->backBufferSurface);
    surfaceBytes += SurfaceBytes(context->mainDepthSurface);
    surfaceBytes += SurfaceBytes(context->targetDepthSurface);
    // The counters and the texture hook take 32 bits; a larger sum is held at the maximum instead
    // of wrapping to a small number.
    const uint32_t surfaces = surfaceBytes > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)surfaceBytes;
    if (auto addCounter = DxCallback<DdiPerfAddCounterProc>(DDI_CB_PERF_ADD_COUNTER)) {
        addCounter(GR_COUNTER_VIDMEM_RESOURCES, context->textureBytesThisFrame);
        addCounter(GR_COUNTER_VIDMEM_TOTAL, surfaces + context->textureBytesThisFrame);
    }
    // The next frame fetches them again: the swap changed what they are.
    ReleaseSurface(&context->backBufferSurface);
    ReleaseSurface(&context->mainDepthSurface);

    if (context->perfHud && context->perfHudVisible && !context->devLost) {
        g_dxDeviceHooks.resetShaderState(context);
        g_dxDeviceHooks.drawOverlay(context);
        g_dxDeviceHooks.resetDrawState(context);
    }

    // A skipped frame leaves out the swap and the pacing, but the end-of-frame work below still
    // runs, so frame numbers and budgets advance.
    if (!DdiGetU32(record, DdiPresent::SKIP)) {
        const HRESULT result = device->Present(nullptr, nullptr, 0, nullptr);
        // Losing the device is an ordinary event, so it is not reported; the next scene begin
        // tries to restore it.
        if (result == D3DERR_DEVICELOST)
            context->devLost = 1;
        else if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
        // The interval is in milliseconds, and 0 means no limit.
        if (context->frameInterval) {
            const uint64_t now = ExeTimeGetFileTime();
            // File time counts units of 100 ns, so 10000 make a millisecond. If the clock was set
            // back, the elapsed time is taken as 0 instead of a huge unsigned difference.
            const uint64_t elapsed = now > context->lastPresentTime ? (now - context->lastPresentTime) / 10000 : 0;
            uint64_t presented = now;
            if (elapsed < context->frameInterval) {
                // Example: interval 16 and elapsed 10 give a sleep of 6 ms, and the frame's end is
                // recorded as now plus 60000 units. The cast loses nothing, since elapsed is below
                // a 32-bit interval.
                const uint32_t rest = context->frameInterval - (uint32_t)elapsed;
                g_dxDeviceHooks.sleep(rest);
                // The frame ends when the sleep does: counting from the time before it
                // would let every other frame through unpaced, far above the limit.
                presented = now + (uint64_t)rest * 10000;
            }
            context->lastPresentTime = presented;
        }
    }

    g_dxDeviceHooks.bufferFrameEnd(context);
    g_dxDeviceHooks.textureFrameEnd(context, surfaces);
    if (!++context->frameNumber)
        context->frameNumber = 1;
    context->textureBytesThisFrame = 0;
    OsInputTrimQueue(context->devWindow);
    if (context->needsRestore) {
        // Cleared before the message goes out, so a request made while it is handled is kept for
        // the next frame.
        context->needsRestore = 0;
        g_dxDeviceHooks.inputMessage(context->devWindow, kMsgMustRestore, 0, 0);
    }
    return DDI_OK;
}

uint32_t DisableCaps(DxContext* context, const uint8_t* record) {
    uint32_t bits = DdiGetU32(record, DdiDisableCaps::CAPS);
    ASSERTMSG(bits & kAllowDisable, "cmd.disabledDevCaps & allowDisable");
    // Without vertex shaders the bit for their use makes no sense, so it is taken away along with
    // them.
    if (bits & DX_CAPS_VS_11)
        bits |= DX_CAPS_VERTEX_SHADERS_USED;
    // Changes this context's adapter data, and this command has no way to give a capability back.
    context->adapter.devCaps &= ~bits;
    PublishCaps(context);
    return DDI_OK;
}

uint32_t DriverInfo(DxContext* context, const uint8_t* record) {
    if (auto* current = (uint32_t*)DdiGetPtr(record, DdiDriverInfo::RESULT_PTR))
        *current = (context->adapter.compatFlags & DX_COMPAT_DRIVER_OUTDATED) ? 0 : 1;
    // In characters. The name and the driver's state are separate results: either pointer may be
    // null, and a capacity of 0 writes no name.
    const uint32_t chars = DdiGetU32(record, DdiDriverInfo::CAPACITY);
    if (auto* name = (char16_t*)DdiGetPtr(record, DdiDriverInfo::BUFFER_PTR); name && chars)
        StrCopy(name, context->adapter.vendorName, chars);
    return DDI_OK;
}

uint32_t WindowHandle(DxContext* context, const uint8_t* record) {
    if (!DxBindGetD3D()) {
        ASSERTMSG(false, "d3d");
        return DDI_NO_LIBRARY;
    }
    if (auto* window = (uintptr_t*)DdiGetPtr(record, DdiWindowHandle::RESULT_PTR))
        *window = context->devWindow;
    return DDI_OK;
}

uint32_t Haze(DxContext* context, const uint8_t* record) {
    const uint32_t color = DdiGetU32(record, DdiHaze::COLOR);
    const float nearZ = DdiGetF32(record, DdiHaze::NEAR), farZ = DdiGetF32(record, DdiHaze::FAR);
    if (farZ != 0.0f && farZ >= nearZ) {
        context->hazeEnabled = 1;
        const float range = farZ - nearZ;
        // The last two give a factor of far / range - z / range, which is 1 at near and 0 at far.
        // Example: near 100 and far 500 give 0.0025 and 1.25, so z 100 yields 1 and z 500 yields
        // 0.
        const float values[4] = {nearZ, farZ, 1.0f / range, farZ / range};
        memcpy(context->hazeRange, values, sizeof(values));
        // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. Example: 0xFF8040 gives about
        // 1.0, 0.502 and 0.251. The top byte is ignored here and alpha is fixed at 1, while
        // hazeColorWord keeps the word as it came.
        context->hazeColor[0] = (float)(color >> 16 & 0xFF) / 255.0f;
        context->hazeColor[1] = (float)(color >> 8 & 0xFF) / 255.0f;
        context->hazeColor[2] = (float)(color & 0xFF) / 255.0f;
        context->hazeColor[3] = 1.0f;
        context->hazeColorWord = color;
    } else {
        // Only the switch is cleared; range and colour keep their last values.
        context->hazeEnabled = 0;
    }
    return DDI_OK;
}

uint32_t HazeHeight(DxContext* context, const uint8_t* record) {
    // Answers DDI_OK, so the caller sees no error on an adapter that cannot show this effect.
    if (context->adapter.compatFlags & DX_COMPAT_NO_HEIGHT_HAZE)
        return DDI_OK;
    const float low = DdiGetF32(record, DdiHazeHeight::LOW), high = DdiGetF32(record, DdiHazeHeight::HIGH);
    // The strict comparison keeps the span above 0 for the divisions below; equal heights turn the
    // effect off.
    if (high > low) {
        const float span = high - low;
        // Example: low 10 and high 30 give a span of 20 and the values 10, 0.025, 0.05 and 1.5.
        const float values[4] = {low, 1.0f / (2.0f * span), 1.0f / span, high / span};
        memcpy(context->heightHaze, values, sizeof(values));
        context->heightHazeEnabled = 1;
    } else {
        context->heightHazeEnabled = 0;
    }
    return DDI_OK;
}

uint32_t ShowPerfHud(DxContext* context, const uint8_t* record) {
    if (!HaveDevice(context))
        return DDI_NO_DEVICE;
    if (context->devLost)
        return DDI_DEVICE_LOST;
    if (DdiGetU32(record, DdiPerfOverlay::ON)) {
        // Created when first shown and then kept: hiding only clears the visible flag, and the
        // overlay is destroyed together with the device.
        if (!context->perfHud)
            g_dxDeviceHooks.createOverlay(context);
        context->perfHudVisible = 1;
    } else {
        context->perfHudVisible = 0;
    }
    return DDI_OK;
}

} // namespace

void DxDeviceRegister() {
    Dx9SetCmdHandler(DDI_CMD_CREATE_CONTEXT, CreateContext);
    Dx9SetCmdHandler(DDI_CMD_DESTROY_CONTEXT, DestroyContext);
    Dx9SetCmdHandler(DDI_CMD_CLEAR, Clear);
    Dx9SetCmdHandler(DDI_CMD_RESTORE, Restore);
    Dx9SetCmdHandler(DDI_CMD_PRESENT, Present);
    Dx9SetCmdHandler(DDI_CMD_DISABLE_CAPS, DisableCaps);
    Dx9SetCmdHandler(DDI_CMD_DRIVER_INFO, DriverInfo);
    Dx9SetCmdHandler(DDI_CMD_WINDOW_HANDLE, WindowHandle);
    Dx9SetCmdHandler(DDI_CMD_HAZE, Haze);
    Dx9SetCmdHandler(DDI_CMD_HAZE_HEIGHT, HazeHeight);
    Dx9SetCmdHandler(DDI_CMD_PERF_OVERLAY, ShowPerfHud);
    IDxDeviceRegisterWindowCommands();
}
