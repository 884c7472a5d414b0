// Dx9Enum: the list of the machine's adapters, built when Direct3D is bound, and the
// adapter and display-mode queries (commands 26 and 27) it answers.
//
// Each hardware adapter gets one record: identity and driver compatibility, the
// capability word the rest of the back end tests instead of the raw caps, shader
// versions and limits, multisampling support and video memory (DXGI's figure, else
// DirectDraw's, else 512 MiB). Device contexts copy records; the list lives from
// binding to unbinding.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/DDraw/PlatDDraw.h"
#include "Platform/Dxgi/PlatDxgi.h"

#include <cstring>
#include <vector>

namespace {

// One process-wide list: DxEnumAdapters fills it through AddAdapter, and lookups take the position
// in the list as the adapter number. An adapter that AddAdapter turns away leaves no gap, so later
// records move up by one.
std::vector<DxAdapter> s_adapters;

constexpr uint32_t kMaxVideoMemory = 0xDFFFFFFF;
constexpr uint32_t kDefaultVideoMemory = 0x20000000; // 512 MiB when nothing measures it
constexpr uint32_t kVideoMemory16MB = 0x1000000;
constexpr uint32_t kVideoMemory64MB = 0x4000000;
constexpr uint32_t kNvidia = 0x10DE;

// Quality values by multisampling level 0..4 for adapters that multisample through
// quality levels only.
const uint32_t kQualityNvidia[5] = {0, 0, 1, 2, 2};
const uint32_t kQualityOther[5] = {0, 0, 0, 1, 1};

// Shader version words carry major.minor in their low 16 bits.
bool VersionAtLeast(uint32_t versionWord, uint32_t major, uint32_t minor) {
    // The upper half of the word tags the shader type and must be masked off. For example,
    // 0xFFFF0200 (pixel shader 2.0) becomes 0x0200, which passes a test for 1.4 (0x0104).
    return (versionWord & 0xFFFF) >= (major << 8 | minor);
}

// Clamps before narrowing, because a plain cast would drop the high bits: 8 GiB would become 0,
// which VideoMemory takes as not measured. With the clamp it becomes 0xDFFFFFFF.
uint32_t CapMemory(uint64_t bytes) {
    return bytes >= kMaxVideoMemory ? kMaxVideoMemory : (uint32_t)bytes;
}

// DirectDraw's figure for 3-D surfaces in local video memory; 0 when it has none.
uint32_t DirectDrawVideoMemory() {
    // The library is loaded at run time, so a machine without it just yields 0 and the caller goes
    // on to its default.
    HMODULE ddraw = PlatD3d9LoadLibrary("ddraw.dll");
    if (!ddraw)
        return 0;
    typedef HRESULT (*DirectDrawCreateProc)(void* guid, IDirectDraw** directDraw, void* outer);
    uint32_t total = 0;
    IDirectDraw* directDraw = nullptr;
    auto create = (DirectDrawCreateProc)PlatD3d9GetProcAddress(ddraw, "DirectDrawCreate");
    if (create && SUCCEEDED(create(nullptr, &directDraw, nullptr)) && directDraw) {
        void* face = nullptr;
        // A successful query adds a reference of its own, so both the IDirectDraw7 and the
        // IDirectDraw pointer need a Release.
        if (SUCCEEDED(directDraw->QueryInterface(&IID_IDirectDraw7, &face)) && face) {
            IDirectDraw7* directDraw7 = (IDirectDraw7*)face;
            DDSCAPS2 caps = {DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM, 0, 0, 0};
            DWORD free = 0;
            // A failed call might leave a partial figure in total, so it is put back to 0, the
            // value that means nothing was measured.
            if (FAILED(directDraw7->GetAvailableVidMem(&caps, &total, &free)))
                total = 0;
            directDraw7->Release();
        }
        directDraw->Release();
    }
    // Unloading comes last because the Release calls above run code inside the library.
    PlatD3d9FreeLibrary(ddraw);
    return total;
}

// Tries DXGI, then DirectDraw, then the fixed default, where 0 at each step means no figure. It
// also replaces the record's description with DXGI's text when GetDesc succeeds, so it has to run
// after DxCompatLookup, which fills that field first.
uint32_t VideoMemory(DxAdapter* adapter, IDXGIFactory* factory) {
    uint32_t memory = 0;
    IDXGIAdapter* dxgiAdapter = nullptr;
    // Without a factory, or when it has no adapter at this ordinal, memory stays 0 and the
    // DirectDraw path takes over.
    if (factory && SUCCEEDED(factory->EnumAdapters(adapter->ordinal, &dxgiAdapter)) && dxgiAdapter) {
        DXGI_ADAPTER_DESC desc = {};
        if (SUCCEEDED(dxgiAdapter->GetDesc(&desc))) {
            const uint64_t sum = desc.DedicatedVideoMemory + desc.SharedSystemMemory;
            // Two 64-bit figures cannot overflow into something small: a wrapped sum is
            // taken as the most there is.
            memory = CapMemory(sum < desc.DedicatedVideoMemory ? UINT64_MAX : sum);
            static_assert(sizeof(desc.Description) == sizeof(adapter->description));
            memcpy(adapter->description, desc.Description, sizeof(adapter->description));
            // The text is copied as raw bytes, so the last character is forced to zero to keep
            // later string conversions inside the array.
            adapter->description[DX_DESCRIPTION_CHARS - 1] = 0;
        }
        dxgiAdapter->Release();
    }
    if (!memory)
        memory = DirectDrawVideoMemory();
    // DXGI's figure is already clamped and passes through unchanged; the second clamp is there for
    // DirectDraw's.
    return memory ? CapMemory(memory) : kDefaultVideoMemory;
}

// The crash report's graphics facts come from the first adapter.
void PublishVideoInfo(const DxAdapter& adapter) {
    OsVideoInfo info = {};
    info.adapterWord1 = adapter.vendorId;
    info.adapterWord2 = adapter.deviceId;
    // Bytes to MiB: the default 0x20000000 gives 512, and the ceiling 0xDFFFFFFF gives 3583.
    info.videoMemoryMB = adapter.videoMemory >> 20;
    OsStrToNarrow(info.desc, adapter.description, sizeof(info.desc));
    OsStrToNarrow(info.text, adapter.driverVersion, sizeof(info.text));
    OsSetVideoInfo(&info);
}

// Adds the multisampling bits to devCaps, first by real sample counts and, if none of 2, 3 or 4
// samples works, by quality levels. It only ORs bits in, so DxEnumCalcCaps, which assigns the
// whole word, must have run before.
void Multisampling(DxAdapter* adapter, IDirect3D9* d3d) {
    // Set before the early return, so each listed record has a valid table. The tables are static,
    // so copies of the record can share the pointer.
    adapter->msQuality = adapter->vendorId == kNvidia ? kQualityNvidia : kQualityOther;
    if (adapter->compatFlags & DX_COMPAT_NO_MULTISAMPLING)
        return;
    const D3DDEVTYPE type = (D3DDEVTYPE)adapter->deviceType;
    const struct {
        D3DMULTISAMPLE_TYPE samples;
        uint32_t bit;
    } levels[] = {{(D3DMULTISAMPLE_TYPE)2, DX_CAPS_MULTISAMPLE_1},
                  {(D3DMULTISAMPLE_TYPE)3, DX_CAPS_MULTISAMPLE_2},
                  {(D3DMULTISAMPLE_TYPE)4, DX_CAPS_MULTISAMPLE_3},
                  {(D3DMULTISAMPLE_TYPE)8, DX_CAPS_MULTISAMPLE_4}};
    for (const auto& level : levels)
        if (SUCCEEDED(
                d3d->CheckDeviceMultiSampleType(adapter->ordinal, type, D3DFMT_X8R8G8B8, 0, level.samples, nullptr)))
            adapter->devCaps |= level.bit;
    // Only the first three levels count here: an adapter that accepted 8 samples alone still goes
    // on to the quality-level test.
    if (adapter->devCaps & (DX_CAPS_MULTISAMPLE_1 | DX_CAPS_MULTISAMPLE_2 | DX_CAPS_MULTISAMPLE_3))
        return;
    DWORD quality = 0;
    if (FAILED(d3d->CheckDeviceMultiSampleType(adapter->ordinal, type, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE,
                                               &quality)))
        return;
    adapter->msQualityFlag = 1;
    // Level 1 maps to quality 0 in both tables, so support for the non-maskable type is enough for
    // it.
    adapter->devCaps |= DX_CAPS_MULTISAMPLE_1;
    if (adapter->vendorId == kNvidia) {
        if (quality >= 1)
            adapter->devCaps |= DX_CAPS_MULTISAMPLE_2;
        if (quality >= 2)
            adapter->devCaps |= DX_CAPS_MULTISAMPLE_3;
    } else if (quality >= 1) {
        // Level 2 is left out because kQualityOther gives it quality 0, the same as level 1; level
        // 3 is the first with quality 1.
        adapter->devCaps |= DX_CAPS_MULTISAMPLE_3;
    }
}

// Builds one record and appends it once complete. The steps depend on each other: the lookup needs
// ordinal and deviceType, the memory overrides and DxEnumCalcCaps need the lookup's flags, and
// Multisampling needs the finished devCaps.
void AddAdapter(IDirect3D9* d3d, IDXGIFactory* factory, uint32_t ordinal, D3DDEVTYPE type) {
    D3DCAPS9 caps = {};
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps)))
        return;
    // For the HAL type this drops an adapter whose driver does not report hardware rasterization.
    if (!!(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != (type == D3DDEVTYPE_HAL))
        return;
    DxAdapter adapter = {};
    adapter.ordinal = ordinal;
    adapter.deviceType = type;
    adapter.maxUserClipPlanes = caps.MaxUserClipPlanes;
    adapter.pixelShaderVersion = caps.PixelShaderVersion;
    // The smaller limit counts, since a stage needs both a blend unit and a texture: 8 stages with
    // 4 simultaneous textures give 4.
    adapter.textureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages
                                                                                      : caps.MaxSimultaneousTextures;
    adapter.vertexShaderVersion = caps.VertexShaderVersion;
    DxCompatLookup(&adapter);
    adapter.videoMemory = VideoMemory(&adapter, factory);
    // Published before the compatibility overrides below, so the crash report shows the measured
    // memory and not the forced 16 or 64 MiB.
    if (ordinal == 0)
        PublishVideoInfo(adapter);
    // Joins the driver flags from the lookup, so later code tests one bit whether the planes are
    // missing or unusable.
    if (!caps.MaxUserClipPlanes)
        adapter.compatFlags |= DX_COMPAT_NO_CLIP_PLANES;
    // When both flags are set, the smaller size wins.
    if (adapter.compatFlags & DX_COMPAT_VIDEO_MEMORY_16MB)
        adapter.videoMemory = kVideoMemory16MB;
    else if (adapter.compatFlags & DX_COMPAT_VIDEO_MEMORY_64MB)
        adapter.videoMemory = kVideoMemory64MB;
    DxEnumCalcCaps(&adapter, caps);
    Multisampling(&adapter, d3d);
    s_adapters.push_back(adapter);
}

} // namespace

// Collects the bits in a local word and stores it whole at the end, discarding any earlier
// devCaps. Expects compatFlags and deviceType to be set. The shader part depends on its order:
// grant by version, add software vertex shaders, then withdraw.
void DxEnumCalcCaps(DxAdapter* adapter, const D3DCAPS9& caps) {
    const uint32_t compat = adapter->compatFlags;
    uint32_t bits = DX_CAPS_ALWAYS;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        bits |= DX_CAPS_CUBE_MIP_FILTER;
    if (!(compat & DX_COMPAT_NO_ANISOTROPY) && (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC)) {
        // The bits accumulate: a maximum of 8 sets both the 4 and the 8 bit.
        if (caps.MaxAnisotropy >= 4)
            bits |= DX_CAPS_ANISOTROPY_4;
        if (caps.MaxAnisotropy >= 8)
            bits |= DX_CAPS_ANISOTROPY_8;
        if (caps.MaxAnisotropy >= 16)
            bits |= DX_CAPS_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        bits |= DX_CAPS_TRILINEAR;
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
        bits |= DX_CAPS_FULLSCREEN_GAMMA;
    if (adapter->deviceType == D3DDEVTYPE_HAL)
        bits |= DX_CAPS_HARDWARE_DEVICE;
    if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)
        bits |= DX_CAPS_HW_RASTERIZATION;
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        bits |= DX_CAPS_HW_TRANSFORM;
    // A clear POW2 bit means sizes are not restricted to powers of two; the conditional bit marks
    // limited support beside it and is accepted as well.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        bits |= DX_CAPS_ANY_TEXTURE_SIZE;
    if (VersionAtLeast(caps.PixelShaderVersion, 1, 1))
        bits |= DX_CAPS_PS_11;
    if (VersionAtLeast(caps.PixelShaderVersion, 1, 4))
        bits |= DX_CAPS_PS_14;
    if (VersionAtLeast(caps.PixelShaderVersion, 2, 0))
        bits |= DX_CAPS_PS_20;
    if (VersionAtLeast(caps.VertexShaderVersion, 1, 1))
        bits |= DX_CAPS_VS_11;
    if (compat & DX_COMPAT_SOFTWARE_VERTEX_SHADERS) {
        ASSERTMSG(compat & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                  "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        // The record then claims version 1.1 whatever the hardware reported, and the transform bit
        // is set along with it.
        adapter->vertexShaderVersion = D3DVS_VERSION(1, 1);
        bits |= DX_CAPS_VS_11 | DX_CAPS_HW_TRANSFORM;
    }
    // Withdrawing pixel shaders withdraws the vertex shaders that rely on them.
    if (compat & DX_COMPAT_NO_PIXEL_SHADERS)
        bits &= ~DX_CAPS_PS_11;
    if (!(bits & DX_CAPS_PS_11))
        bits &= ~DX_CAPS_VS_11;
    // Tested after the software case, so this flag also overrules software vertex shaders.
    if (compat & DX_COMPAT_NO_VERTEX_SHADERS)
        bits &= ~DX_CAPS_VS_11;
    if (bits & DX_CAPS_VS_11) {
        bits |= DX_CAPS_VERTEX_SHADERS_USED;
        adapter->vsSecondFigure = 128;
        // Clamped to 96..256: a reported 0, possible when shaders run in software, becomes 96, and
        // 1024 becomes 256.
        adapter->vsConstants = caps.MaxVertexShaderConst < 96    ? 96
                               : caps.MaxVertexShaderConst > 256 ? 256
                                                                 : caps.MaxVertexShaderConst;
    } else {
        adapter->vsSecondFigure = 0;
        adapter->vsConstants = 0;
    }
    adapter->devCaps = bits;
}

void DxEnumAdapters(IDirect3D9* direct3d, IDXGIFactory* dxgiFactory) {
    s_adapters.clear();
    ASSERT(direct3d);
    // The list is already empty here, so a null object leaves no stale records behind.
    if (!direct3d)
        return;
    const UINT count = direct3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal)
        AddAdapter(direct3d, dxgiFactory, ordinal, D3DDEVTYPE_HAL);
    s_adapters.shrink_to_fit();
}

void DxEnumFree() {
    s_adapters.clear();
    // Clearing alone keeps the capacity; this asks the vector to give the memory back.
    s_adapters.shrink_to_fit();
}

uint32_t DxEnumGetAdapter(uint32_t ordinal, DxAdapter* record) {
    if (ordinal >= s_adapters.size())
        return 0;
    // A null record turns the call into a plain existence test.
    if (record)
        *record = s_adapters[ordinal];
    return 1;
}

uint32_t DxEnumGetCount() {
    return (uint32_t)s_adapters.size();
}

// ---- commands 26 and 27 ----------------------------------------------------------------------

uint32_t DxEnumQueryAdapter(DxContext*, const uint8_t* record) {
    // Must come before the ordinal check: the list is built when Direct3D is bound, and this call
    // may be what binds it.
    IDirect3D9* d3d = DxBindGetD3D();
    if (!d3d)
        return DDI_NO_LIBRARY;
    const uint32_t ordinal = DdiGetU32(record, DdiAdapterQuery::ADAPTER);
    if (ordinal >= s_adapters.size())
        return DDI_NO_DEVICE;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    const HRESULT result = d3d->GetAdapterIdentifier(ordinal, 0, &identifier);
    if (FAILED(result)) {
        DxReportFailure(result, __FILE__, __LINE__);
        // The query still succeeds after a failure: the name comes out empty, while flags, memory
        // and capabilities come from the stored record.
        memset(&identifier, 0, sizeof(identifier));
    }
    identifier.Description[sizeof(identifier.Description) - 1] = 0;
    const uint32_t nameChars = DdiGetU32(record, DdiAdapterQuery::NAME_CHARS);
    // Each output pointer is optional, and a null one is skipped; the name also needs room for at
    // least one character.
    if (auto* name = (char16_t*)DdiGetPtr(record, DdiAdapterQuery::NAME_PTR); name && nameChars)
        OsStrToWide(name, identifier.Description, nameChars);
    if (auto* flags = (uint32_t*)DdiGetPtr(record, DdiAdapterQuery::FLAGS_PTR))
        *flags = s_adapters[ordinal].compatFlags;
    if (auto* memory = (uint32_t*)DdiGetPtr(record, DdiAdapterQuery::MEMORY_PTR))
        *memory = s_adapters[ordinal].videoMemory;
    if (auto* caps = (uint32_t*)DdiGetPtr(record, DdiAdapterQuery::CAPS_PTR))
        *caps = s_adapters[ordinal].devCaps;
    return DDI_OK;
}

uint32_t DxEnumQueryMode(DxContext*, const uint8_t* record) {
    IDirect3D9* d3d = DxBindGetD3D();
    if (!d3d)
        return DDI_NO_LIBRARY;
    const uint32_t ordinal = DdiGetU32(record, DdiModeQuery::ADAPTER);
    if (ordinal >= s_adapters.size())
        return DDI_NO_DEVICE;
    const uint32_t index = DdiGetU32(record, DdiModeQuery::MODE);
    // Modes are counted for X8R8G8B8 only, so the index is relative to that format's list, and a
    // count of 0 refuses every index.
    if (index >= d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8))
        return DDI_OUT_OF_RANGE;
    D3DDISPLAYMODE mode = {};
    const HRESULT result = d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, index, &mode);
    if (FAILED(result)) {
        DxReportFailure(result, __FILE__, __LINE__);
        // The outputs are then written as 0 x 0 at 0 Hz with 16 colour bits, because a zero format
        // is none of the true-colour ones, and the answer is still DDI_OK.
        memset(&mode, 0, sizeof(mode));
    }
    // Counts colour bits, not storage: the 32-bit formats answer 24 too, and anything else answers
    // 16.
    const bool trueColor =
        mode.Format == D3DFMT_R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 || mode.Format == D3DFMT_X8R8G8B8;
    // Pairs the place of each output pointer in the record with its value, so one loop handles the
    // null test for all four.
    const struct {
        unsigned offset;
        uint32_t value;
    } outputs[] = {{DdiModeQuery::WIDTH_PTR, mode.Width},
                   {DdiModeQuery::HEIGHT_PTR, mode.Height},
                   {DdiModeQuery::COLOR_BITS_PTR, trueColor ? 24u : 16u},
                   {DdiModeQuery::REFRESH_PTR, mode.RefreshRate}};
    for (const auto& output : outputs)
        if (auto* out = (uint32_t*)DdiGetPtr(record, output.offset))
            *out = output.value;
    return DDI_OK;
}

// Both handlers ignore their context argument, so they can serve queries sent before a device
// context exists.
void DxEnumRegister() {
    Dx9SetCmdHandler(DDI_CMD_ADAPTER_QUERY, DxEnumQueryAdapter);
    Dx9SetCmdHandler(DDI_CMD_MODE_QUERY, DxEnumQueryMode);
}
