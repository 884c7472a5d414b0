// PlatD3d9: our own Direct3D 9 shaped layer, standing in for the platform library
// the back end draws through on Windows.
//
// Only what the back end calls is here: the Direct3D object, the device, 2-D and
// cube textures, surfaces, vertex and index buffers, vertex declarations and
// shaders, each reference-counted, with only the methods and record fields the back
// end uses. Resources hold real host memory in every pool, so locks, clears and
// copies can be checked byte for byte. The device keeps its state as Direct3D 9
// does and records every draw with that state (a picture device executes them
// later). Loss and reset behave as Direct3D 9 publicly documents them.
//
// Numbers: where the graphics code states a number (render states 0 to 63 and their
// values, texture-stage states, the flexible-vertex-format bits, shader tokens and
// version words), it is used here. EVERY OTHER NUMBER IN THIS FILE IS OUR OWN and is
// not the platform's numbering: formats, pools, usages, lock flags, compare and
// blend codes, declaration types, result codes, sampler states, and the render
// states named without a number (which start at 64, outside the 0-63 range that
// state lists and data files address). Failure codes have the top bit set.
//
// For tests: every call writes one line to the call log ("Method(arg=value, ...) ->
// RESULT"); any method can be made to fail; the capability profile ("minimal" by
// default, "full", or QV_D3D9_PROFILE) can be chosen and any of its fields
// overridden; objects still alive can be listed at teardown.
#pragma once

#include <cstdint>

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uintptr_t HWND;

// ---- results (our own values; failures have the top bit set) ------------------------------------
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8D390001;
constexpr HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8D390002;
constexpr HRESULT D3DERR_DEVICELOST = (HRESULT)0x8D390003;
constexpr HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x8D390004;
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = (HRESULT)0x8D390005;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8D390006;
constexpr HRESULT D3DERR_WASSTILLDRAWING = (HRESULT)0x8D390007;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8D39000E;
inline bool FAILED(HRESULT result) {
    return result < 0;
}
inline bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// ---- formats (our own numbering) ----------------------------------------------------------------
enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8,
    D3DFMT_A8R8G8B8,
    D3DFMT_X8R8G8B8,
    D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4,
    D3DFMT_R3G3B2,
    D3DFMT_A8,
    D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,
    D3DFMT_A8P8,
    D3DFMT_P8,
    D3DFMT_L8,
    D3DFMT_A8L8,
    D3DFMT_A4L4,
    D3DFMT_V8U8,
    D3DFMT_V16U16,
    D3DFMT_G16R16,
    D3DFMT_R32F,
    D3DFMT_DXT1,
    D3DFMT_DXT2,
    D3DFMT_DXT3,
    D3DFMT_DXT4,
    D3DFMT_DXT5,
    D3DFMT_D16,
    D3DFMT_D24S8,
    D3DFMT_INDEX16,
    D3DFMT_INDEX32,
    D3DFMT_COUNT,
};
// A mask of formats: bit f for format f.
constexpr uint64_t D3DFMT_BIT(D3DFORMAT format) {
    return (uint64_t)1 << format;
}

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 2,
    D3DRTYPE_CUBETEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 4,
    D3DRTYPE_INDEXBUFFER = 5,
};
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 }; // 2..16: samples
enum D3DCUBEMAP_FACES : uint32_t { D3DCUBEMAP_FACE_POSITIVE_X = 0, D3DCUBEMAP_FACES_COUNT = 6 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DTEXTUREFILTERTYPE : uint32_t {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3
};
enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Usages, lock flags, clear flags, creation flags, present flags: our own bits.
enum : DWORD {
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_DYNAMIC = 0x4,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_SOFTWAREPROCESSING = 0x10,
};
enum : DWORD {
    D3DLOCK_READONLY = 0x1,
    D3DLOCK_DISCARD = 0x2,
    D3DLOCK_NOOVERWRITE = 0x4,
    D3DLOCK_NOSYSLOCK = 0x8,
    D3DLOCK_NO_DIRTY_UPDATE = 0x10,
};
enum : DWORD { D3DCLEAR_TARGET = 0x1, D3DCLEAR_ZBUFFER = 0x2, D3DCLEAR_STENCIL = 0x4 };
enum : DWORD {
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x1,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x2,
    D3DCREATE_MIXED_VERTEXPROCESSING = 0x4,
    D3DCREATE_PUREDEVICE = 0x8,
    D3DCREATE_FPU_PRESERVE = 0x10,
};
enum : DWORD { D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1 };
enum : UINT { D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_ONE = 1, D3DPRESENT_INTERVAL_IMMEDIATE = 0x80 };
enum : DWORD { D3DSGR_NO_CALIBRATION = 0 };

// Capability bits (our own bits; the fields are those of the caps record below).
enum : DWORD { D3DCAPS2_FULLSCREENGAMMA = 0x1, D3DCAPS2_CANCALIBRATEGAMMA = 0x2 };
enum : DWORD { D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x1, D3DDEVCAPS_HWRASTERIZATION = 0x2, D3DDEVCAPS_PUREDEVICE = 0x4 };
enum : DWORD { D3DPTEXTURECAPS_POW2 = 0x1, D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x2, D3DPTEXTURECAPS_CUBEMAP = 0x4 };
enum : DWORD {
    D3DPTFILTERCAPS_MINFPOINT = 0x1,
    D3DPTFILTERCAPS_MINFLINEAR = 0x2,
    D3DPTFILTERCAPS_MINFANISOTROPIC = 0x4,
    D3DPTFILTERCAPS_MIPFPOINT = 0x8,
    D3DPTFILTERCAPS_MIPFLINEAR = 0x10,
    D3DPTFILTERCAPS_MAGFPOINT = 0x20,
    D3DPTFILTERCAPS_MAGFLINEAR = 0x40,
};

// Shader version words and tokens, as the shader code writes them.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) {
    return 0xFFFE0000 | major << 8 | minor;
}
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) {
    return 0xFFFF0000 | major << 8 | minor;
}
constexpr DWORD D3DSIO_END = 0x0000FFFF;
constexpr DWORD D3DSIO_COMMENT = 0x0000FFFE; // low word; the length in words is in bits 16-30

// ---- flexible vertex format (the bits the vertex code states; XYZRHW ours) ------------------
enum : DWORD {
    D3DFVF_XYZ = 0x2,
    D3DFVF_XYZRHW = 0x4,
    D3DFVF_XYZB1 = 0x6,
    D3DFVF_POSITION_MASK = 0xE,
    D3DFVF_NORMAL = 0x10,
    D3DFVF_DIFFUSE = 0x40,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};
// Bytes of one vertex of an FVF word (its own bits only); 0 for bits it cannot size.
UINT PlatD3d9FvfStride(DWORD fvf);

// ---- render states --------------------------------------------------------------------------------
// 0-63 as the state tables number them; the others from 64 up (ours).
constexpr unsigned D3D_RENDER_STATES = 96;
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_FILLMODE = 8,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGCOLOR = 34,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_ZENABLE = 64,
    D3DRS_ZWRITEENABLE,
    D3DRS_ZFUNC,
    D3DRS_DEPTHBIAS,
    D3DRS_AMBIENT,
    D3DRS_LIGHTING,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_COLORWRITEENABLE,
    D3DRS_DITHERENABLE,
    D3DRS_FOGENABLE,
    D3DRS_LOCALVIEWER,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_NORMALIZENORMALS,
    D3DRS_TEXTUREFACTOR,
    D3DRS_STENCILENABLE,
    D3DRS_SPECULARENABLE,
};
// Values the state tables give.
enum : DWORD { D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : DWORD { D3DSTENCILOP_KEEP = 1 };

// Sampler states, numbered as Direct3D 9 numbers them: material data carries sampler
// blocks whose mask bits are these numbers, and they reach the device unchanged.
constexpr unsigned D3D_SAMPLER_STATES = 32;
enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
enum : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };

// Texture-stage states and their values, as the state tables number them.
constexpr unsigned D3D_STAGE_STATES = 32;
enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
enum : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_BUMPENVMAP = 22,
};
enum : DWORD {
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SELECTMASK = 0xF,
    D3DTA_COMPLEMENT = 0x10,
};
enum : DWORD { D3DTTFF_DISABLE = 0, D3DTTFF_PROJECTED = 0x100 };

// ---- vertex declarations (types and usages ours) ----------------------------------------------------
enum : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_UNUSED = 17,
};
enum : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };
enum : uint8_t {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
};
struct D3DVERTEXELEMENT9 {
    uint16_t Stream; // 0xFF ends the list
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
constexpr unsigned D3D_MAX_DECL_ELEMENTS = 64;

// What a DISCARD lock fills fresh memory with.
constexpr uint8_t PLAT_D3D9_POISON = 0xCD;

// ---- records ------------------------------------------------------------------------------------------
struct RECT {
    int32_t left, top, right, bottom;
};
struct D3DRECT {
    int32_t x1, y1, x2, y2;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
typedef uint32_t D3DCOLOR; // ARGB

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps2;
    DWORD DevCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD MaxTextureWidth, MaxTextureHeight;
    DWORD MaxAnisotropy;
    DWORD MaxUserClipPlanes;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD MaxStreams;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    float PixelShader1xMaxValue; // the range of ps_1_x registers: [-value, value]
};
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    uint64_t DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
};
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};
struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
};
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};
struct D3DGAMMARAMP {
    uint16_t red[256], green[256], blue[256];
};

// ---- objects ------------------------------------------------------------------------------------------
class IDirect3DDevice9;

// What every object shares: its reference count and its place in the list of live
// objects. The object is freed when the count reaches 0; an object that belongs to
// a container (a texture's levels) counts on its container instead.
class PlatD3dObject {
public:
    ULONG AddRef();
    ULONG Release();
    virtual ~PlatD3dObject();
    PlatD3dObject(const PlatD3dObject&) = delete;
    PlatD3dObject& operator=(const PlatD3dObject&) = delete;

    // Inspection (tests).
    uint32_t m_kind;   // PLAT_D3D_KIND_*
    uint32_t m_serial; // "#n" in the call log, counted from 1 since the last reset
    ULONG m_refs = 1;
    PlatD3dObject* m_container = nullptr;
    char* m_origin = nullptr; // the call line that made it
    PlatD3dObject* m_prevLive = nullptr;
    PlatD3dObject* m_nextLive = nullptr;

protected:
    PlatD3dObject(uint32_t kind, const char* origin);
};

enum : uint32_t {
    PLAT_D3D_KIND_DIRECT3D,
    PLAT_D3D_KIND_DEVICE,
    PLAT_D3D_KIND_TEXTURE,
    PLAT_D3D_KIND_CUBE_TEXTURE,
    PLAT_D3D_KIND_SURFACE,
    PLAT_D3D_KIND_VERTEX_BUFFER,
    PLAT_D3D_KIND_INDEX_BUFFER,
    PLAT_D3D_KIND_VERTEX_DECLARATION,
    PLAT_D3D_KIND_VERTEX_SHADER,
    PLAT_D3D_KIND_PIXEL_SHADER,
};

// A resource made by a device: its pool, usage and host memory. When the device
// goes first, the resource stays valid but is no longer the device's.
class PlatD3dResource : public PlatD3dObject {
public:
    IDirect3DDevice9* m_device;
    D3DPOOL m_pool;
    DWORD m_usage;
    bool m_implicit = false; // the device's own back buffer or depth surface

protected:
    PlatD3dResource(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage);
    ~PlatD3dResource() override;
};

class IDirect3DSurface9 : public PlatD3dResource {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    // Inspection and the device's own use.
    D3DSURFACE_DESC m_desc;
    uint8_t* m_bits = nullptr;
    uint64_t m_bytes = 0;
    uint32_t m_pitch = 0;
    bool m_locked = false;
    IDirect3DSurface9(const char* origin, IDirect3DDevice9* device, const D3DSURFACE_DESC& desc,
                      PlatD3dObject* container);
    ~IDirect3DSurface9() override;
    bool Allocate(); // (re)allocates zero-filled memory for m_desc; false when too large
};

class IDirect3DBaseTexture9 : public PlatD3dResource {
public:
    DWORD SetLOD(DWORD lod);
    DWORD GetLOD();
    DWORD SetPriority(DWORD priority);
    void PreLoad();
    DWORD GetLevelCount();

    UINT m_levels;
    D3DFORMAT m_format;
    DWORD m_lod = 0, m_priority = 0;
    IDirect3DSurface9** m_surfaces = nullptr; // faces x levels, face-major
    UINT m_faces;
    // What UpdateTexture copies from each face of this texture, in texels of level 0:
    // everything until an update, then the rectangles added by AddDirtyRect and by
    // locks of level 0. Past the list's room they merge into one.
    static constexpr UINT kDirtyRoom = 8;
    struct DirtyList {
        bool all = true;
        UINT count = 0;
        RECT rects[kDirtyRoom];
        void Add(const RECT& rect);
    };
    DirtyList m_dirty[D3DCUBEMAP_FACES_COUNT];

protected:
    IDirect3DBaseTexture9(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                          UINT levels, D3DFORMAT format, UINT faces);
    ~IDirect3DBaseTexture9() override;
    IDirect3DSurface9* Level(UINT face, UINT level);
    HRESULT LockLevel(const char* method, UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(const char* method, UINT face, UINT level);
    HRESULT DirtyRect(const char* method, UINT face, const RECT* rect);
    friend class IDirect3DDevice9;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT AddDirtyRect(const RECT* rect);
    IDirect3DTexture9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT levels,
                      D3DFORMAT format);
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect);
    IDirect3DCubeTexture9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT levels,
                          D3DFORMAT format);
};

// Vertex and index buffers share their memory and locking.
class PlatD3dBuffer : public PlatD3dResource {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

    uint8_t* m_bits = nullptr;
    UINT m_length;
    bool m_locked = false;

protected:
    PlatD3dBuffer(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length);
    ~PlatD3dBuffer() override;
};
class IDirect3DVertexBuffer9 : public PlatD3dBuffer {
public:
    DWORD m_fvf;
    IDirect3DVertexBuffer9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length,
                           DWORD fvf);
};
class IDirect3DIndexBuffer9 : public PlatD3dBuffer {
public:
    D3DFORMAT m_format;
    IDirect3DIndexBuffer9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage, UINT length,
                          D3DFORMAT format);
};

class IDirect3DVertexDeclaration9 : public PlatD3dResource {
public:
    D3DVERTEXELEMENT9 m_elements[D3D_MAX_DECL_ELEMENTS + 1];
    UINT m_count; // without the end marker
    IDirect3DVertexDeclaration9(const char* origin, IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements,
                                UINT count);
};

// Vertex and pixel shaders keep a copy of their token stream.
class PlatD3dShader : public PlatD3dResource {
public:
    DWORD* m_tokens = nullptr;
    UINT m_tokenCount;

protected:
    PlatD3dShader(uint32_t kind, const char* origin, IDirect3DDevice9* device, const DWORD* tokens, UINT count);
    ~PlatD3dShader() override;
};
struct PlatVsProgram;
class IDirect3DVertexShader9 : public PlatD3dShader {
public:
    PlatVsProgram* m_program = nullptr; // decoded once, at creation (PlatD3d9Shader.h)
    IDirect3DVertexShader9(const char* origin, IDirect3DDevice9* device, const DWORD* tokens, UINT count);
    ~IDirect3DVertexShader9() override;
};
struct PlatPsProgram;
class IDirect3DPixelShader9 : public PlatD3dShader {
public:
    PlatPsProgram* m_program = nullptr; // decoded once, at creation (PlatD3d9PixelShader.h)
    IDirect3DPixelShader9(const char* origin, IDirect3DDevice9* device, const DWORD* tokens, UINT count);
    ~IDirect3DPixelShader9() override;
};

// ---- the device ---------------------------------------------------------------------------------------
constexpr unsigned D3D_SAMPLERS = 16;
constexpr unsigned D3D_STAGES = 8;
constexpr unsigned D3D_STREAMS = 4;
constexpr unsigned D3D_CLIP_PLANES = 6;
constexpr unsigned D3D_VS_CONSTANTS = 256;
constexpr unsigned D3D_PS_CONSTANTS = 32;

// Everything a draw depends on, as the device holds it. Object pointers identify
// what was bound; the record holds no reference.
struct PlatD3dState {
    DWORD renderStates[D3D_RENDER_STATES];
    DWORD samplerStates[D3D_SAMPLERS][D3D_SAMPLER_STATES];
    DWORD stageStates[D3D_STAGES][D3D_STAGE_STATES];
    IDirect3DBaseTexture9* textures[D3D_SAMPLERS];
    IDirect3DVertexBuffer9* streams[D3D_STREAMS];
    UINT streamOffsets[D3D_STREAMS];
    UINT streamStrides[D3D_STREAMS];
    IDirect3DIndexBuffer9* indices;
    DWORD fvf;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    float vsConstants[D3D_VS_CONSTANTS][4];
    float psConstants[D3D_PS_CONSTANTS][4];
    D3DVIEWPORT9 viewport;
    float clipPlanes[D3D_CLIP_PLANES][4];
    IDirect3DSurface9* renderTarget;
    IDirect3DSurface9* depthStencil;
    D3DMATERIAL9 material;
};

// One draw as it is executed, with the state it runs with and, for DrawPrimitiveUP, a
// copy of its vertices.
struct PlatD3dDraw {
    const char* method; // "DrawPrimitive", "DrawIndexedPrimitive" or "DrawPrimitiveUP"
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    int32_t baseVertex;
    UINT startVertex, minIndex, vertexCount, startIndex;
    UINT upStride;
    uint8_t* upVertices; // vertexCount x upStride bytes, or null
    bool upOwned;        // upVertices is the draw's own copy (a recorded draw keeps it)
    PlatD3dState state;
};

// A state the draw log keeps, shared by the recorded draws that ran with it.
struct PlatD3dStateCopy {
    PlatD3dState state;
    uint32_t refs;
};

// One draw of the log: the draw's fields, and its state shared with the draws
// recorded before it while the device's state stayed the same, so that a frame of
// many draws under one state keeps one copy of it.
struct PlatD3dLoggedDraw {
    const char* method;
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    int32_t baseVertex;
    UINT startVertex, minIndex, vertexCount, startIndex;
    UINT upStride;
    uint8_t* upVertices; // owned by the entry
    const PlatD3dStateCopy* shared;
    const PlatD3dState& State() const { return shared->state; }
};

class IDirect3DDevice9 : public PlatD3dObject {
public:
    // Device and frame.
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion);
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp);
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp);
    HRESULT EvictManagedResources();
    HRESULT SetDialogBoxMode(BOOL enable);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
    // Surfaces and targets.
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* shared);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared);
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT SetClipPlane(DWORD index, const float* plane);
    // Resources.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* shared);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared);
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* shared);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetFVF(DWORD fvf);
    // States, shaders and drawing.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count);
    HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);

    // Inspection (tests) and the stand-in's own use.
    IDirect3DDevice9(const char* origin, const D3DPRESENT_PARAMETERS& params, DWORD behavior);
    ~IDirect3DDevice9() override;
    bool Build(const D3DPRESENT_PARAMETERS& params); // back buffer, depth surface, default state
    void ReleaseBindings();
    void ResetState();
    void Record(const PlatD3dDraw& draw);
    void ClearDraws();
    bool Lost() const { return m_lost; }
    HRESULT Scene(const char* method, bool begin);

    D3DPRESENT_PARAMETERS m_params;
    DWORD m_behavior;
    PlatD3dState m_state;
    D3DGAMMARAMP m_gamma;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_autoDepth = nullptr;
    bool m_inScene = false;
    bool m_lost = false;
    bool m_givenBack = false;
    BOOL m_dialogBoxMode = 0;
    uint32_t m_presents = 0;
    bool m_presentedSinceDraw = false;
    HWND m_focusWindow = 0;         // CreateDevice's; Present shows in it without a device window
    PlatD3dLoggedDraw* m_draws = nullptr; // the draws since the last present (or of the frame it ended)
    UINT m_drawCount = 0, m_drawCapacity = 0;
    PlatD3dStateCopy* m_loggedState = nullptr; // the state of the last recorded draw (one reference)
    struct PlatD3dIdPlane* m_idPlane = nullptr; // tests: who wrote each pixel (PlatD3d9SetIdPlane)
    class PlatD3dExecutor* m_executor = nullptr; // who draws (null: the reference rasteriser)
};

class IDirect3D9 : public PlatD3dObject {
public:
    UINT GetAdapterCount();
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode);
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels);
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device);

    explicit IDirect3D9(const char* origin);
};

// The library's entry point (found by name by the library binding). Null for an
// SDK version other than 32.
extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// ---- capability profiles --------------------------------------------------------------------------
constexpr unsigned PLAT_D3D9_MAX_MODES = 16;
struct PlatD3d9Profile {
    char name[16];
    UINT adapterCount;
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DCAPS9 caps;
    D3DDISPLAYMODE modes[PLAT_D3D9_MAX_MODES]; // X8R8G8B8 modes
    UINT modeCount;
    D3DDISPLAYMODE desktop;
    uint64_t textureFormats;      // CheckDeviceFormat for textures
    uint64_t renderTargetFormats; // ... with D3DUSAGE_RENDERTARGET
    uint64_t depthFormats;        // ... with D3DUSAGE_DEPTHSTENCIL
    uint32_t multiSampleTypes;    // bit n: type n is accepted
    DWORD nonMaskableQualityLevels;
};
// The current profile; tests may change any field. The first use picks the profile
// QV_D3D9_PROFILE names ("minimal" when unset or unknown).
PlatD3d9Profile* PlatD3d9GetProfile();
// Picks a profile by name; false (and no change) for an unknown name.
bool PlatD3d9UseProfile(const char* name);

// ---- call log, faults and teardown (tests) -----------------------------------------------------------
// Whether calls are recorded: the call log's lines and each frame's draws (m_draws).
// On at start, for the tests that read them; the client turns it off, as nothing
// there reads them and a frame then makes no text and copies no state. Faults and
// scripted results work either way.
void PlatD3d9SetRecording(bool on);
bool PlatD3d9Recording();
// Every call's line, oldest first (the newest PLAT_D3D9_LOG_LINES); cleared by
// PlatD3d9LogClear.
constexpr unsigned PLAT_D3D9_LOG_LINES = 65536;
UINT PlatD3d9LogCount();
const char* PlatD3d9LogLine(UINT index);
void PlatD3d9LogClear();
// Makes a method ("CreateTexture", "DrawIndexedPrimitive", "Lock" ...) answer result
// on its n-th call from now (1 = the next), or on every call from the n-th on.
void PlatD3d9FailCall(const char* method, UINT nth, HRESULT result, bool fromThenOn);
// The next calls of a method answer these results in order (D3D_OK: that call runs
// as usual, and the fault set above, if any, still counts it).
void PlatD3d9ScriptCalls(const char* method, const HRESULT* results, UINT count);
// CreateDevice fails while its behaviour flags have any of these bits; CreateDevice
// and Reset fail for this automatic depth format (D3DFMT_UNKNOWN: none).
void PlatD3d9FailBehavior(DWORD behaviorBits, HRESULT result);
void PlatD3d9FailDepthFormat(D3DFORMAT format, HRESULT result);
void PlatD3d9ClearFaults();
// An extra check of vertex shaders after the decoder's own rules (tests); null adds
// none. tokens excludes nothing: version token to end token.
typedef bool (*PlatD3d9ShaderValidator)(const DWORD* tokens, UINT count, const D3DCAPS9* caps);
void PlatD3d9SetVertexShaderValidator(PlatD3d9ShaderValidator validator);
// Loses the device, or gives it back (TestCooperativeLevel then answers
// DEVICENOTRESET until a Reset succeeds).
void PlatD3d9LoseDevice(IDirect3DDevice9* device);
void PlatD3d9GiveDeviceBack(IDirect3DDevice9* device);
// The objects still alive, one line each ("kind pool: origin"), written to the log
// too; returns how many. Text of the lines is valid until the next call.
UINT PlatD3d9ListAlive(const char** lines, UINT capacity);
UINT PlatD3d9AliveCount();
// Back to the start: the profile from the environment, no faults, an empty log that
// records, the accepting validator. Objects still alive are left alone.
void PlatD3d9ResetForTests();
// How many presents have converted the back buffer into a picture of their own (a
// frame file, or a window whose back buffer's format a presenter cannot take).
uint64_t PlatD3d9PresentConversionsForTests();
// How many vertices the vertex-shader interpreter has shaded for draws (tests: which
// executor ran a program).
uint64_t PlatD3d9InterpretedVerticesForTests();
// Reading what draws left (tests): a pixel of a surface as A8R8G8B8 (alpha 0xFF in
// formats without one), and a depth surface's stored depth (D16: 0-65535; D24S8: the
// upper 24 bits, 0-16777215). false outside the surface or for another format.
bool PlatD3d9ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR* color);
bool PlatD3d9ReadDepth(IDirect3DSurface9* surface, UINT x, UINT y, uint32_t* depth);
// The id plane (tests): while on, every pixel a draw writes records that draw's
// number (counted from 1 when the plane was turned on) and the primitive within it.
void PlatD3d9SetIdPlane(IDirect3DDevice9* device, bool on);
// Tests that read only some of the frames they draw: while off, a draw into a device's
// own back buffer is checked, logged and counted as ever but fills no pixel, since the
// fill is nearly all a frame's cost (clears, other targets and the id plane's draws are
// untouched). On again before the frame that is read. Returns the setting before.
bool PlatD3d9SetBackBufferFillForTests(bool fill);
// The writer of a pixel of the current render target; false when the plane is off,
// the pixel lies outside it, or nothing wrote it (draw 0).
bool PlatD3d9ReadId(IDirect3DDevice9* device, UINT x, UINT y, uint32_t* draw, uint32_t* primitive);
// The threads the reference rasteriser draws a draw on (the calling one among them):
// 0, the default, takes as many as the cores the process may run on (at most 16).
// The pixels are the same for any number.
void PlatD3d9SetRasterThreads(unsigned threads);
unsigned PlatD3d9RasterThreads();
// Who draws a device's draws: "reference" (the reference rasteriser, which every
// golden picture comes from) or "opengl". The choice is made at CreateDevice: the
// variable QV_D3D9_EXECUTOR, else the registry value "Executor" (REG_SZ) under the
// current user's "Software\Veldrun\Direct3D", each "opengl", "reference" or "auto"
// (the default: OpenGL when the windows are on a desktop and OpenGL draws here).
const char* PlatD3d9ExecutorName(const IDirect3DDevice9* device);
// Names of our own numbers (static text; "?" when unknown).
const char* PlatD3d9FormatName(D3DFORMAT format);
const char* PlatD3d9ResultName(HRESULT result);

// ---- the libraries --------------------------------------------------------------------------------
// What LoadLibraryA, GetProcAddress and FreeLibrary find: "d3d9.dll", "dxgi.dll" and
// "ddraw.dll" are provided inside the program by our stand-ins (names compared
// without case), with their entry points "Direct3DCreate9", "CreateDXGIFactory" and
// "DirectDrawCreate" found by name. Every call writes a call-log line.
struct PlatD3d9Library;
typedef PlatD3d9Library* HMODULE;
// Null for a library that is not provided or that a test hides; otherwise one more
// reference to it.
HMODULE PlatD3d9LoadLibrary(const char* name);
// Null for an unknown or hidden entry point (or a null module).
void* PlatD3d9GetProcAddress(HMODULE module, const char* name);
// Drops one reference; false for a null module or one without references.
BOOL PlatD3d9FreeLibrary(HMODULE module);
// Tests: hide a library or one entry point (true) or show it again; the loads asked
// for by name (found or not), the frees and the references held.
void PlatD3d9HideLibrary(const char* name, bool hidden);
void PlatD3d9HideEntryPoint(const char* name, bool hidden);
UINT PlatD3d9LibraryLoads(const char* name);
UINT PlatD3d9LibraryFrees(const char* name);
UINT PlatD3d9LibraryRefs(const char* name);

// A fault of this result (PlatD3d9FailCall) stands for a structured exception raised
// inside the call: the call fails, and the exception stays pending until the
// caller's guard takes it. Nothing of ours throws, so a guard asks after each step.
constexpr HRESULT PLAT_D3D9_EXCEPTION = (HRESULT)0x8D39EEEE;
// True (once) when a simulated exception was raised since the last call.
bool PlatD3d9TakeException();
