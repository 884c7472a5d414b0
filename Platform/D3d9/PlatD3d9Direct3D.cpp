// PlatD3d9Direct3D: the Direct3D object: the adapter of the current profile (its
// identity, capabilities, display modes and the formats it accepts) and device
// creation, which tests can make fail for chosen behaviour flags or depth formats.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/Window/PlatWindow.h"

// The queries are answered from the profile that PlatD3d9GetProfile returns, fetched anew in each
// call, so the object itself keeps no adapter state. An entry point opens a PlatD3dCall, gives it
// arguments and closes it with the outcome through Done or DoneVoid. Those that return an HRESULT
// ask for an injected failure before they validate anything, so a test's failure wins over a bad
// argument. CreateDevice tests its formats and multisample type against the same profile masks the
// Check methods report from, so the two must change together.
IDirect3D9::IDirect3D9(const char* origin) : PlatD3dObject(PLAT_D3D_KIND_DIRECT3D, origin) {}

extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    PlatD3dCall call("Direct3DCreate9");
    call.U("sdkVersion", sdkVersion);
    HRESULT result;
    // A null pointer is the only failure the caller can see, so the injected code is dropped and
    // both causes are recorded as D3DERR_NOTAVAILABLE. Injected stands first, so it is asked even
    // when the version is wrong.
    if (call.Injected(&result) || sdkVersion != D3D_SDK_VERSION) {
        call.Done(D3DERR_NOTAVAILABLE);
        return nullptr;
    }
    IDirect3D9* d3d = new IDirect3D9(call.Origin().c_str());
    call.Done(D3D_OK);
    return d3d;
}

UINT IDirect3D9::GetAdapterCount() {
    PlatD3dCall call("GetAdapterCount");
    const UINT count = PlatD3d9GetProfile()->adapterCount;
    call.U("count", count).DoneVoid();
    return count;
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
    PlatD3dCall call("GetAdapterIdentifier");
    call.U("adapter", adapter).X("flags", flags);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (!identifier || adapter >= profile->adapterCount)
        return call.Done(D3DERR_INVALIDCALL);
    *identifier = profile->identifier;
    return call.Done(D3D_OK);
}

// Has no HRESULT to fail with: an adapter out of range simply counts 0 modes. The loop must keep
// the same bounds and format test as EnumAdapterModes, because callers use this count as the limit
// for the mode index there.
UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    PlatD3dCall call("GetAdapterModeCount");
    call.U("adapter", adapter).S("format", PlatD3d9FormatName(format));
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    UINT count = 0;
    if (adapter < profile->adapterCount)
        for (UINT i = 0; i < profile->modeCount && i < PLAT_D3D9_MAX_MODES; ++i)
            count += profile->modes[i].Format == format;
    call.U("count", count).DoneVoid();
    return count;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
    PlatD3dCall call("EnumAdapterModes");
    call.U("adapter", adapter).S("format", PlatD3d9FormatName(format)).U("mode", mode);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (!displayMode || adapter >= profile->adapterCount)
        return call.Done(D3DERR_INVALIDCALL);
    // i walks the whole mode table while n counts only the modes of the wanted format. With
    // formats X8R8G8B8, R5G6B5, X8R8G8B8 and a request for X8R8G8B8 mode 1, entry 0 raises n to 1,
    // entry 1 is skipped and entry 2 is returned.
    for (UINT i = 0, n = 0; i < profile->modeCount && i < PLAT_D3D9_MAX_MODES; ++i) {
        if (profile->modes[i].Format != format)
            continue;
        if (n++ == mode) {
            *displayMode = profile->modes[i];
            return call.Done(D3D_OK);
        }
    }
    // Reached when mode is not below the number of matching modes, which also ends a caller that
    // enumerates until failure.
    return call.Done(D3DERR_INVALIDCALL);
}

// The desktop mode is copied out first and only the caller's copy is then adjusted, so the profile
// keeps its own refresh rate.
HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    PlatD3dCall call("GetAdapterDisplayMode");
    call.U("adapter", adapter);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (!mode || adapter >= profile->adapterCount)
        return call.Done(D3DERR_INVALIDCALL);
    *mode = profile->desktop;
    // Without a desktop no display shows the frames, so there is no blank to wait for:
    // the rate is unknown (0, as an adapter reports a default rate), and a caller that
    // would let presents pace its frames keeps pacing them itself.
    if (!PlatWindowHasPresenter())
        mode->RefreshRate = 0;
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    PlatD3dCall call("GetDeviceCaps");
    call.U("adapter", adapter).U("type", type);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (!caps || adapter >= profile->adapterCount)
        return call.Done(D3DERR_INVALIDCALL);
    // Tested after the pointer and the ordinal: a bad adapter gives D3DERR_INVALIDCALL whatever
    // the device type.
    if (type != D3DDEVTYPE_HAL)
        return call.Done(D3DERR_NOTAVAILABLE);
    *caps = profile->caps;
    // One block of capabilities serves every adapter of the profile, so the ordinal asked for has
    // to be put in after the copy.
    caps->AdapterOrdinal = adapter;
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    PlatD3dCall call("CheckDeviceFormat");
    call.U("adapter", adapter)
        .S("adapterFormat", PlatD3d9FormatName(adapterFormat))
        .X("usage", usage)
        .U("resourceType", resourceType)
        .S("format", PlatD3d9FormatName(checkFormat));
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    // The format must be below D3DFMT_COUNT before D3DFMT_BIT turns it into a bit of the 64-bit
    // masks below.
    if (adapter >= profile->adapterCount || checkFormat >= D3DFMT_COUNT)
        return call.Done(D3DERR_INVALIDCALL);
    // One mask decides, and depth-stencil usage takes precedence over render target when both
    // flags are set. The adapter format and resource type are recorded on the call but do not
    // affect the answer.
    const uint64_t mask = usage & D3DUSAGE_DEPTHSTENCIL   ? profile->depthFormats
                          : usage & D3DUSAGE_RENDERTARGET ? profile->renderTargetFormats
                                                          : profile->textureFormats;
    return call.Done(type == D3DDEVTYPE_HAL && (mask & D3DFMT_BIT(checkFormat)) ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
    PlatD3dCall call("CheckDeviceMultiSampleType");
    call.U("adapter", adapter).S("format", PlatD3d9FormatName(format)).U("multiSample", multiSample);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (adapter >= profile->adapterCount || multiSample > 16)
        return call.Done(D3DERR_INVALIDCALL);
    // Bit n of multiSampleTypes stands for type n. With a mask of 0x11, type 4 is accepted (0x11
    // >> 4 & 1 is 1) and type 2 is not (0x11 >> 2 & 1 is 0).
    const bool accepted = type == D3DDEVTYPE_HAL && (profile->multiSampleTypes >> multiSample & 1);
    // The quality count is optional. It is written as 0 for a refused type too, but left untouched
    // on the earlier returns.
    if (qualityLevels)
        *qualityLevels = !accepted                                   ? 0
                         : multiSample == D3DMULTISAMPLE_NONMASKABLE ? profile->nonMaskableQualityLevels
                                                                     : 1;
    return call.Done(accepted ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
    PlatD3dCall call("CheckDepthStencilMatch");
    call.U("adapter", adapter)
        .S("targetFormat", PlatD3d9FormatName(targetFormat))
        .S("depthFormat", PlatD3d9FormatName(depthFormat));
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    if (adapter >= profile->adapterCount || depthFormat >= D3DFMT_COUNT || targetFormat >= D3DFMT_COUNT)
        return call.Done(D3DERR_INVALIDCALL);
    // The two formats are tested independently, so any depth format the profile accepts matches
    // any render target format it accepts.
    const bool match = type == D3DDEVTYPE_HAL && (profile->depthFormats & D3DFMT_BIT(depthFormat)) &&
                       (profile->renderTargetFormats & D3DFMT_BIT(targetFormat));
    return call.Done(match ? D3D_OK : D3DERR_NOTAVAILABLE);
}

// A back buffer of size 0 or of unknown format takes the desktop's, as a windowed
// device's does.
D3DPRESENT_PARAMETERS PlatD3dChoosePresent(const D3DPRESENT_PARAMETERS& params) {
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    D3DPRESENT_PARAMETERS chosen = params;
    // One zero dimension replaces both: 800 x 0 on a 1024 x 768 desktop becomes 1024 x 768, not
    // 800 x 768.
    if (!chosen.BackBufferWidth || !chosen.BackBufferHeight) {
        chosen.BackBufferWidth = profile->desktop.Width;
        chosen.BackBufferHeight = profile->desktop.Height;
    }
    if (chosen.BackBufferFormat == D3DFMT_UNKNOWN)
        chosen.BackBufferFormat = profile->desktop.Format;
    return chosen;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    PlatD3dCall call("CreateDevice");
    call.U("adapter", adapter).U("type", type).X("behavior", behavior);
    if (params)
        call.U("width", params->BackBufferWidth)
            .U("height", params->BackBufferHeight)
            .S("format", PlatD3d9FormatName(params->BackBufferFormat))
            .S("depth", params->EnableAutoDepthStencil ? PlatD3d9FormatName(params->AutoDepthStencilFormat) : "none");
    // Cleared before the first possible failure, so every error return leaves the caller with a
    // null device.
    if (device)
        *device = nullptr;
    HRESULT result;
    // The first fault that fires sets the result and the rest are not asked. The depth fault needs
    // params, which has not been validated yet, hence its own null test.
    if (call.Injected(&result) || PlatD3dBehaviorFault(behavior, &result) ||
        (params && params->EnableAutoDepthStencil && PlatD3dDepthFault(params->AutoDepthStencilFormat, &result)))
        return call.Done(result);
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    // Keeps only the three processing bits for the single-bit test below: 0x40 & 0x3F is 0, so one
    // kind passes, while 0x60 & 0x5F is 0x40, so two kinds are refused.
    const DWORD processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                         D3DCREATE_MIXED_VERTEXPROCESSING);
    if (!params || !device || adapter >= profile->adapterCount)
        return call.Done(D3DERR_INVALIDCALL);
    if (type != D3DDEVTYPE_HAL)
        return call.Done(D3DERR_NOTAVAILABLE);
    // Exactly one kind of vertex processing; a pure device only with hardware processing.
    if ((processing & (processing - 1)) || !processing ||
        ((behavior & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING) ||
        (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
         !(profile->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)))
        return call.Done(D3DERR_INVALIDCALL);
    // Works on a copy: the caller's params receive the filled-in size and format only once
    // creation has succeeded.
    const D3DPRESENT_PARAMETERS chosen = PlatD3dChoosePresent(*params);
    // Each range test comes before the D3DFMT_BIT or shift that relies on it. Multisample type 0
    // gets no exception: the profile must have bit 0 set for a device without multisampling.
    if (chosen.BackBufferFormat >= D3DFMT_COUNT ||
        !(profile->renderTargetFormats & D3DFMT_BIT(chosen.BackBufferFormat)) ||
        (chosen.EnableAutoDepthStencil && (chosen.AutoDepthStencilFormat >= D3DFMT_COUNT ||
                                           !(profile->depthFormats & D3DFMT_BIT(chosen.AutoDepthStencilFormat)))) ||
        chosen.MultiSampleType > 16 || !(profile->multiSampleTypes >> chosen.MultiSampleType & 1))
        return call.Done(D3DERR_INVALIDCALL);
    IDirect3DDevice9* made = new IDirect3DDevice9(call.Origin().c_str(), chosen, behavior);
    // A device that cannot be built is given up through Release, as a reference-counted object,
    // and never reaches the caller.
    if (!made->Build(chosen)) {
        made->Release();
        return call.Done(D3DERR_OUTOFVIDEOMEMORY);
    }
    made->m_focusWindow = focusWindow;
    // The executor is chosen once per device, here. Null is a valid choice and means the reference
    // rasteriser draws.
    made->m_executor = PlatD3dSelectExecutor();
    *params = chosen;
    *device = made;
    return call.Done(D3D_OK);
}
