// Dx9Local: the back end's internals shared by its own files (and its tests).
//
// The dispatcher owns the context table, the thread binding and the copy of the
// core's callback table. Every record type that does real work goes to a handler in
// a table that the back end's modules fill at start-up; an empty slot answers 9, as
// for a type without a handler. Handlers see only records whose size covers the
// fields their type carries: the walker checks that before dispatching.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include "Base/Rtl/List.h"

#include <cstdint>
#include <string>
#include <vector>

class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DPixelShader9;
class IDirect3DVertexShader9;
class Dx9Shader;
struct Dx9ShaderCache;
class IDirect3DIndexBuffer9;
class IDirect3DVertexBuffer9;
struct DxBufferAllocator;
struct DxBufferAlloc;
struct DxDeclCache;
struct IDxTexture;

// The geoset caches: what a geoset id uploaded once, kept until command 28 frees it.
struct DxGeosetIndexEntry {
    DxBufferAlloc* index;
    uint32_t vertexCount; // vertices the indices use
};
struct DxGeosetVertexEntry {
    DxBufferAlloc* vertex;
    uint32_t fvf;     // extended vertex format
    uint32_t skinned; // 1: skinned on the processor
};

// What the device has bound from the allocator's buffers, so a draw switches only
// when the buffer or the stride changes.
struct DxStreamState {
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    uint32_t stride = 0;
};

// Sampler stages the texture bindings track.
constexpr unsigned SHADER_MAX_STAGES = 7;

// The fixed-function state cache: Direct3D render states 0-63, and per texture unit
// sampler and texture-stage states 0-31.
constexpr unsigned SHADER_RS_COUNT = 64;
constexpr unsigned SHADER_SAMPLER_STATE_COUNT = 32;
constexpr unsigned SHADER_TSS_COUNT = 32;
// The default of a state that has none: it is never reset by the cache.
constexpr uint32_t NODEF = 0xFFFFFFFF;
// Shader constant registers the context caches.
constexpr unsigned DX_PS_CONSTANT_REGISTERS = 8;
constexpr unsigned DX_VS_CONSTANT_REGISTERS = 53;
struct DxUnitStates {
    uint32_t samplerChanged;
    uint32_t samplerValues[SHADER_SAMPLER_STATE_COUNT];
    uint32_t stageChanged;
    uint32_t stageValues[SHADER_TSS_COUNT];
};

constexpr unsigned DX_LIGHT_SLOTS = 32;
// Context indexes the entry accepts (device ids stay far below).
constexpr uint32_t DX_MAX_CONTEXTS = 0x10000;

// A plane {a, b, c, d}: a x + b y + c z + d w >= 0 is kept.
struct DxPlane {
    float v[4];
};

// ---- draw state (Dx9Draw.cpp) ----
// The lights of one kind a draw gathers: the generator key holds each count in
// three bits.
constexpr unsigned DX_DRAW_LIGHTS = 7;
constexpr unsigned DX_SHADER_CONSTANTS = 54; // built-in constant ids, "grProjection" to "grBones"
// What the draw path keeps between draws, restored from a template by ResetDrawState.
struct DxDrawState {
    float cameraPosition[4];
    const uint8_t* boundItem22; // the texture-set item of the last texture binding
    uint32_t colorWrite;        // D3DRS_COLORWRITEENABLE sent last (-1: unknown)
    uint32_t textureFactor;     // D3DRS_TEXTUREFACTOR (-1: unknown)
    float depthBias;
    uint32_t depthFunc, depthWrite, depthTest;
    uint32_t viewId; // the view snapshot whose matrices are current (-1: none)
    float lightSum[4];
    uint32_t dirCount, dirLights[DX_DRAW_LIGHTS];
    uint32_t pointCount, pointLights[DX_DRAW_LIGHTS];
    uint32_t fogFlags;      // draw flags 0x100 and 0x200 as last sent
    uint32_t fogFlagsKnown; // 0 after a reset: the device's fog and antialias states are unknown
    float view[4][4], projection[4][4], viewProj[4][4];
    uint32_t bindingPass;                     // the pass of the last texture binding
    const uint8_t* item25;                    // the material item of the current run
    int32_t registerMap[DX_SHADER_CONSTANTS]; // register | count << 16 by constant id, -1: unused
};

// One light slot as the draw code reads it.
struct DxLight {
    uint32_t kind;
    float position[3];  // position (omni) or direction (directional)
    float color[4];     // red, green, blue, 0
    float secondary[4]; // red, green, blue, 0
    float invFar;       // 32 / far distance
    float range;        // far distance, at most 1e19
};

// ---- adapters -------------------------------------------------------------------------------
class IDirect3D9;
class IDXGIFactory;
struct D3DCAPS9;

constexpr unsigned DX_VENDOR_NAME_CHARS = 32;
constexpr unsigned DX_DESCRIPTION_CHARS = 128;
constexpr unsigned DX_DRIVER_VERSION_CHARS = 20;

// Compatibility flags (compatFlags): known driver problems the back end steers around.
enum : uint32_t {
    DX_COMPAT_NO_CLIP_PLANES = 0x1,
    DX_COMPAT_SWALLOW_SET_CURSOR = 0x2,
    DX_COMPAT_16BIT_TARGETS_WITH_16BIT_BACK_BUFFER = 0x4,
    DX_COMPAT_NO_HEIGHT_HAZE = 0x8,
    DX_COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    DX_COMPAT_BUMP_ENV_MAP_REFUSED = 0x400,
    DX_COMPAT_NO_LOCK_FLAGS = 0x100,
    DX_COMPAT_NO_MULTISAMPLING = 0x200,
    DX_COMPAT_NO_PIXEL_SHADERS = 0x800,
    DX_COMPAT_NO_RENDER_TARGET_TEXTURES = 0x1000,
    DX_COMPAT_RESTORE_KEEPS_DEVICE = 0x2000,
    DX_COMPAT_WINDOWED_DEPTH_D16 = 0x4000,
    DX_COMPAT_NO_32BIT_TEXTURES = 0x8000,
    DX_COMPAT_NO_VERTEX_SHADERS = 0x10000,
    DX_COMPAT_SOFTWARE_SKINNING = 0x20000,
    DX_COMPAT_NO_WINDOWED_MODE = 0x40000,
    DX_COMPAT_ALWAYS_CLEAR_COLOR = 0x80000,
    DX_COMPAT_AVOID_DXT1 = 0x200000,
    DX_COMPAT_DRIVER_OUTDATED = 0x400000,
    DX_COMPAT_TARGETS_NEED_DEPTH = 0x800000,
    DX_COMPAT_SOFTWARE_VERTEX_SHADERS = 0x4000000,
    DX_COMPAT_VIDEO_MEMORY_16MB = 0x8000000,
    DX_COMPAT_VIDEO_MEMORY_64MB = 0x10000000,
};

// The capability word (devCaps) of an adapter.
enum : uint32_t {
    DX_CAPS_CUBE_MIP_FILTER = 0x1,
    DX_CAPS_ANISOTROPY_4 = 0x2,
    DX_CAPS_ANISOTROPY_8 = 0x4,
    DX_CAPS_ANISOTROPY_16 = 0x8,
    DX_CAPS_TRILINEAR = 0x10,
    DX_CAPS_FULLSCREEN_GAMMA = 0x20,
    DX_CAPS_HARDWARE_DEVICE = 0x40,
    DX_CAPS_HW_RASTERIZATION = 0x80,
    DX_CAPS_HW_TRANSFORM = 0x100,
    DX_CAPS_MULTISAMPLE_1 = 0x400, // 2 samples (or quality levels)
    DX_CAPS_MULTISAMPLE_2 = 0x800,
    DX_CAPS_MULTISAMPLE_3 = 0x1000,
    DX_CAPS_MULTISAMPLE_4 = 0x2000,
    DX_CAPS_ANY_TEXTURE_SIZE = 0x4000,
    DX_CAPS_PS_11 = 0x8000,
    DX_CAPS_PS_14 = 0x10000,
    DX_CAPS_PS_20 = 0x20000,
    DX_CAPS_VERTEX_SHADERS_USED = 0x400000,
    DX_CAPS_VS_11 = 0x800000,
    DX_CAPS_ALWAYS = 0x2000000,
};

// One adapter as the enumeration found it; device contexts keep copies.
struct DxAdapter {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType; // 1 = hardware
    uint32_t devCaps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t maxUserClipPlanes;
    uint32_t vsConstants;      // 96..256 with vertex shaders, else 0
    uint32_t vsSecondFigure;   // 128 with vertex shaders, else 0
    uint32_t msQualityFlag;    // 1: multisampling through quality levels
    const uint32_t* msQuality; // five quality values by multisampling level 0..4
    uint32_t familyA, familyB;
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    uint32_t vertexShaderVersion;
    uint32_t videoMemory; // bytes, at most 0xDFFFFFFF
    uint32_t family;      // the chip family the compatibility table found (0: none)
    char16_t vendorName[DX_VENDOR_NAME_CHARS];
    char16_t description[DX_DESCRIPTION_CHARS];
    char16_t driverVersion[DX_DRIVER_VERSION_CHARS];
};

// The back-end device context. The dispatcher reads and writes only the fields
// below; the device and presentation code owns the rest.
struct DxContext {
    uint32_t ddiIndex = 0;               // index in the context table = the core device id
    IDirect3DDevice9* device = nullptr;  // null until the first successful device creation
    uint32_t devLost = 0;                // 1 while the device is lost
    uint32_t needsRestore = 0;           // 1 after a driver-internal error, until the next present
    uint32_t inScene = 0;                // 1 between BeginScene and EndScene
    DxLight lights[DX_LIGHT_SLOTS] = {}; // command 29

    // ---- device, frame cycle and window (Dx9Device.cpp, Dx9Window.cpp) ----
    DxAdapter adapter = {};     // copied from the adapter list at creation
    uint32_t depthDisabled = 0; // 1 while the render target has no depth buffer
    uint32_t frameNumber = 0;   // presented frames from 1, never 0
    uint32_t textureBudget = 0; // bytes, the video memory at each (re)creation
    uint32_t textureBytesThisFrame = 0;
    float hazeColor[4] = {}; // r, g, b, 1
    uint32_t hazeColorWord = 0;
    uint32_t hazeEnabled = 0;
    float heightHaze[4] = {}; // min, 1/(2(max - min)), 1/(max - min), max/(max - min)
    uint32_t heightHazeEnabled = 0;
    float hazeRange[4] = {}; // near, far, 1/(far - near), far/(far - near)
    uint32_t maxSkinMatrices = 0;
    uint32_t multiSampleType = 0, multiSampleQuality = 0;
    void* perfHud = nullptr; // the performance overlay, made by its own module
    uint32_t perfHudVisible = 0;
    uint32_t shaderDetail = 3;
    uint32_t shaderFeature = 0;
    uint32_t softwareVertexProcessing = 0;
    uint32_t stencilAvailable = 0;
    uint32_t backBufferWidth = 0, backBufferHeight = 0; // the back buffer's description
    uint32_t clipFrustumId = 0xFFFFFFFF;
    uintptr_t cursor = 0; // the hardware cursor
    uint32_t cursorHotX = 0, cursorHotY = 0, cursorTexture = 0xFFFFFFFF;
    uint32_t depthFormat = 0;
    // Surfaces kept across calls: the back buffer and the main depth surface until the
    // present, the others until a reset or the release of the resources.
    IDirect3DSurface9* backBufferSurface = nullptr;
    IDirect3DSurface9* mainDepthSurface = nullptr;
    IDirect3DSurface9* targetDepthSurface = nullptr;      // the render targets' depth surface
    uint32_t targetDepthWidth = 0, targetDepthHeight = 0; // 0 x 0: no render-target depth surface
    uint32_t targetDepthFormat = 0;
    IDirect3DSurface9* captureSurface = nullptr; // system memory, for read-back
    uint32_t captureWidth = 0, captureHeight = 0, captureFormat = 0;
    uint32_t displayMode[4] = {};    // the adapter's: width, height, refresh, format
    int32_t workArea[4] = {};        // left, top, right, bottom
    uint32_t backBufferMode[4] = {}; // the device's display mode; [3] is the back-buffer format
    uint64_t lastPresentTime = 0;    // 100-ns units
    uint32_t frameInterval = 0;      // ms, 0 = no pacing
    uint32_t devMode = 1;            // 0 full screen, 1 hidden, 2 windowed
    uint8_t stickyKeys[8] = {};
    int32_t clientRect[4] = {};  // screen coordinates
    int32_t frameWidths[4] = {}; // left, top, right, bottom
    uint32_t devRenderTarget = 0xFFFFFFFF;
    float viewport[4] = {0, 0, 1, 1};
    std::vector<DxPlane> clipPlanes; // command 1, as the core sent them
    uint32_t activeClipPlanes = 0;   // planes last handed on (folded into the projection while 0x1 is set)
    uintptr_t monitor = 0;
    uint32_t devWindow = 0;
    uint32_t pendingFlags = 0;

    // ---- buffers and declarations (Dx9Buffer.cpp, Dx9Decl.cpp) ----
    DxBufferAllocator* bufferAllocator = nullptr; // made on first use
    std::vector<DxGeosetIndexEntry> geosetIb;     // by geoset id
    std::vector<DxGeosetVertexEntry> geosetVb;    // by geoset id
    DxStreamState streams;                        // what SetIndices and SetStreamSource bound
    uint32_t drawInBatch = 0;                     // 1 while a draw batch runs
    DxDrawState drawState = {};                   // (Dx9Draw.cpp)
    uint32_t ambientColor = 0;                    // D3DRS_AMBIENT as last sent
    uint32_t ambientKnown = 0;                    // 0 until sent on this device
    DxDeclCache* declCache = nullptr;             // made on first need

    // ---- textures (Dx9Texture.cpp) ----
    std::vector<IDxTexture*> texArray; // by texture id; null = not realised
    TListBase texList;                 // least recently used first (link offset set on first use)
    uint32_t texMinLod = 0;
    uint32_t texAboveMinLod = 0; // textures whose level of detail is above the minimum
    uint32_t texLastReduction = 0;
    uint32_t texStagesInUse = 0;
    uint32_t texStageIds[SHADER_MAX_STAGES] = {};
    uint32_t texSupportedFormats = 0; // GR formats usable as textures, bit per format
    uint32_t texSupportedRenderTargets = 0;

    // ---- fixed-function state cache (Dx9State.cpp) ----
    // A set changed bit means the device holds a non-default value, the one cached
    // beside it; a clear bit means it holds the state's default.
    uint32_t rsChanged[2] = {}; // render states 0-31, 32-63
    uint32_t rsValues[SHADER_RS_COUNT] = {};
    DxUnitStates unitStates[SHADER_MAX_STAGES] = {};
    float psConstants[DX_PS_CONSTANT_REGISTERS][4] = {}; // what the device holds
    float vsConstants[DX_VS_CONSTANT_REGISTERS][4] = {};
    IDirect3DPixelShader9* pixelShader = nullptr; // the current one; the cache owns it

    // ---- shader objects and the shader cache (Dx9ShaderObj.cpp, Dx9ShaderCache.cpp) ----
    std::vector<Dx9Shader*> shaderArray;            // by shader DDI id; null = not realised
    TListBase shaderList;                           // every live shader object (link offset set on first use)
    Dx9ShaderCache* shaderCache = nullptr;          // made by ResetStates
    IDirect3DVertexShader9* vertexShader = nullptr; // the current one; the cache owns it
    uint32_t vertexFormat = 0;                      // the current extended vertex format, 0 = none
};

// A command handler: the context (null for queries without one) and the record,
// whose size the walker has checked. Answers a result code of the command stream.
typedef uint32_t (*DxCmdHandler)(DxContext* context, const uint8_t* record);
// A free handler (command 28 kinds 4, 6, 7 and 10; command 34 while the device is
// lost uses kind 10's).
typedef void (*DxFreeHandler)(DxContext* context, uint32_t id);
// Reads the core's callback table from the address command 12 carries.
typedef void (*DxCallbackReader)(DdiCallback* table, const void* address);

// Installs the handler of a record type (0 .. DDI_CMD_TYPES - 1): the plain command
// types, 5 (destroy, run before the context is freed), 12 (create, run after the
// context is made), 21 (the whole draw batch), 26, 27, 32, 33 and 34 (the update).
// Types the dispatcher answers itself (22 to 25, 28, 29) take no handler. Returns the
// previous handler.
DxCmdHandler Dx9SetCmdHandler(uint32_t type, DxCmdHandler handler);
// Installs the free handler of a DDI kind (4, 6, 7 or 10).
DxFreeHandler Dx9SetFreeHandler(uint32_t kind, DxFreeHandler handler);
// Replaces the reader of command 12's callback table (tests that must not follow
// addresses); null restores the plain copy.
void Dx9SetCallbackReader(DxCallbackReader reader);
// Empties every handler slot and restores the plain callback reader.
void Dx9ClearHandlers();

// Executes one record (the bytes from record to the buffer's end are byteCount)
// and stores how many bytes it used. A malformed record (a size below its header
// or its fields, or beyond the bytes left) answers 9 with a report and consumes
// everything left, so the walk ends there.
uint32_t Dx9DdiDispatch(uint32_t contextIndex, DxContext* context, const uint8_t* record, uint32_t byteCount,
                        uint32_t* consumed);

// Inspection (tests and the back end's own modules).
DxContext* Dx9GetContext(uint32_t contextIndex);
uint32_t Dx9GetContextTableSize();
uint32_t Dx9GetBoundThread();
const DdiCallback* Dx9GetCallbacks();
// The core's callback in a slot, as its own type (null when the core gave none).
template <class T>
T DxCallback(unsigned slot) {
    return (T)Dx9GetCallbacks()[slot];
}
// Frees every context (running no handler) and releases the thread binding.
void Dx9DropContexts();

// ---- the library binding and the adapters (Dx9Bind.cpp, Dx9Compat.cpp, Dx9Enum.cpp) ----------
// Loads d3d9.dll (and dxgi.dll when usable) when no Direct3D object exists yet and
// answers it (null when unavailable); takes no reference.
IDirect3D9* DxBindGetD3D();
// One more reference in every case; 1 when Direct3D is available.
uint32_t DxBindAcquire();
// One reference less; the last unloads the libraries.
void DxBindRelease();
// Unloads whatever is loaded, references or not (the exit step).
void DxBindUnload();
uint32_t DxBindGetRefCount();
// Tests: unloads, drops the references and lets dxgi.dll be tried again.
void DxBindResetForTests();
// Reports a failed Direct3D call as the assertion "!FAILED(result), result = 0x..."
// with the caller's file and line; the caller goes on.
void DxReportFailure(int32_t result, const char* file, unsigned line);
// Runs a Direct3D call and reports it when it fails.
#define REPORT_IF_FAILED(call)                                                                                         \
    do {                                                                                                               \
        const int32_t result_ = (call);                                                                                \
        if (result_ < 0)                                                                                               \
            DxReportFailure(result_, __FILE__, __LINE__);                                                              \
    } while (0)

// Fills the compatibility facts of a hardware adapter record (ordinal and device
// type set): ids, description, driver version text, flags, family and its values,
// vendor name. Other device types keep flags 0 and family values 2, 2.
void DxCompatLookup(DxAdapter* adapter);
// The steps of the lookup, for the enumeration's tests.
uint32_t DxCompatWindowsIndex(uint32_t versionWord);
void DxCompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorIndex, uint32_t* family);
uint32_t DxCompatRuleFlags(uint32_t vendorIndex, uint32_t family, uint32_t system, uint64_t driverVersion);
void DxCompatDriverText(uint64_t driverVersion, char16_t* text, unsigned chars);

// Rebuilds the adapter list (hardware adapters only); the factory may be null.
void DxEnumAdapters(IDirect3D9* direct3d, IDXGIFactory* dxgiFactory);
void DxEnumFree();
// 1 and a copy of the record, or 0 for an ordinal beyond the list.
uint32_t DxEnumGetAdapter(uint32_t ordinal, DxAdapter* record);
uint32_t DxEnumGetCount();
// Builds devCaps and the vertex-shader figures from the caps and compatFlags.
void DxEnumCalcCaps(DxAdapter* adapter, const D3DCAPS9& caps);
// Commands 26 and 27, and their registration in the handler table.
uint32_t DxEnumQueryAdapter(DxContext* context, const uint8_t* record);
uint32_t DxEnumQueryMode(DxContext* context, const uint8_t* record);
void DxEnumRegister();

// ---- device context, frame cycle and game window (Dx9Device.cpp, Dx9Window.cpp) ---------------
// What the device code asks of the back end's other modules (buffers, textures,
// declarations, shaders, draw state, render targets, the overlay). Each defaults to
// doing nothing until its module installs it; sleep defaults to ExeSleep.
struct DxDeviceHooks {
    void (*releaseShaders)(DxContext* context);                         // tear the shader objects down
    void (*clearDeclarations)(DxContext* context);                      // empty the declaration cache
    void (*destroyBuffers)(DxContext* context);                         // the buffer allocator
    void (*releaseTextures)(DxContext* context, int all);               // all, or those in the default pool
    void (*recreateDrawState)(DxContext* context);                      // after a (re)creation
    void (*recreateShaders)(DxContext* context);                        // shader objects
    void (*recreateTextures)(DxContext* context);                       // textures whose device texture went
    void (*applyGamma)(DxContext* context);                             // the gamma ramp
    void (*applyClipPlanes)(DxContext* context);                        // user clip planes, without a matrix
    void (*applyViewport)(DxContext* context);                          // the viewport
    void (*resetShaderState)(DxContext* context);                       // before the overlay draws
    void (*resetDrawState)(DxContext* context);                         // after the overlay drew
    void (*createOverlay)(DxContext* context);                          // sets context->perfHud
    void (*drawOverlay)(DxContext* context);                            // at each present while visible
    void (*destroyOverlay)(DxContext* context);                         // clears context->perfHud
    void (*overlaySelect)(DxContext* context, int backwards);           // Tab in the game window
    void (*overlayKey)(DxContext* context, char16_t character);         // Alt + a character
    void (*bufferFrameEnd)(DxContext* context);                         // the buffer allocator's frame end
    void (*textureFrameEnd)(DxContext* context, uint32_t surfaceBytes); // the texture budget's
    void (*setMinTextureLod)(DxContext* context, uint32_t level);
    void (*sleep)(uint32_t ms);                                    // frame pacing
    void (*addReportSection)(const char* title, const char* text); // ErrAddReportSection
    // The platform input layer's window messages (OsInputWindowProc); nonzero: consumed.
    intptr_t (*inputMessage)(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
};
extern DxDeviceHooks g_dxDeviceHooks;
// Back to the defaults.
void DxDeviceHooksReset();

// The core's services through the callback table (missing slots answer nothing).
int DxGetMetric(const DxContext* context, unsigned metric, uint32_t* value);
void DxSetMetric(const DxContext* context, unsigned mode, unsigned metric, uint32_t value, int notify);
unsigned DxGetCoreMode(const DxContext* context);
void DxSetCoreMode(const DxContext* context, unsigned mode, int notify);
// The window the core wants the game window inside (slot 5); 0 for a top-level window.
uint32_t DxGetParentWindow(const DxContext* context);
// The mode whose metrics the back end writes: the core's current one, else devMode.
unsigned DxCurrentMode(const DxContext* context);

uint32_t IDxDeviceBeginScene(DxContext* context);
void IDxDeviceEndScene(DxContext* context);
uint32_t IDxDeviceReset(DxContext* context);
void IDxDeviceReleaseTargets(DxContext* context, int alsoDevice);
void IDxDeviceReleaseResources(DxContext* context, int full);
void IDxDeviceRequestRestore(DxContext* context);
uint32_t IDxDeviceGetBackBufferFormat(const DxContext* context);
// The cached surfaces, fetched or made on first use (null without a device or when the
// device refuses, which is reported). The context keeps the reference.
IDirect3DSurface9* IDxDeviceGetBackBufferSurface(DxContext* context);
IDirect3DSurface9* IDxDeviceGetMainDepthSurface(DxContext* context);
// A system-memory surface of this size and format; one of another size or format is
// released and made anew.
IDirect3DSurface9* IDxDeviceGetCaptureSurface(DxContext* context, uint32_t width, uint32_t height, uint32_t format);
int32_t IDxDeviceCreateDevice(DxContext* context, uint32_t behavior, void* presentParameters);
// Tests: the "DirectX Device Info" section may be added again.
void IDxDeviceResetReportSection();

// The game window.
uint32_t IDxDeviceCreateWindow(DxContext* context);
void IDxDeviceQueryDisplayMode(DxContext* context);
uint32_t IDxDeviceUpdate(DxContext* context, uint32_t flags);
void IDxDeviceCalcWindowRect(DxContext* context, uint32_t flags);
void IDxDevicePlaceWindow(DxContext* context);
// Builds the hardware cursor from the cursor texture (none for DDI_INVALID_ID).
void IDxDeviceApplyCursor(DxContext* context);
// Destroys the hardware cursor.
void IDxDeviceDestroyCursor(DxContext* context);
intptr_t IDxDeviceWndProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Process-wide state of the window code: the contexts not hidden, and s_updating.
uint32_t IDxDeviceGetShownCount();
uint32_t IDxDeviceIsUpdating();
void IDxDeviceSetUpdating(uint32_t updating);
// Enters the mode (and counts the context among the shown ones unless it is hidden).
void IDxDeviceSetShown(DxContext* context, uint32_t mode);
// Destroys the game window (its procedure clears devWindow).
void IDxDeviceDestroyGameWindow(DxContext* context);
void IDxDeviceResetWindowState();
void IDxDeviceRegisterWindowCommands();

// The handlers of the commands this code serves, and their registration.
void DxDeviceRegister();

// ---- vertex declarations (Dx9Decl.cpp) --------------------------------------------------------
// The program's own bits above Direct3D's in an extended vertex-format word.
constexpr uint32_t D3DFVF_TANGENT = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME = 0x40000;
// The extended word of a GR_FVF word (a word that mixes the packed frame with separate
// vectors, or holds bits no row covers, is reported; what translates, translates).
uint32_t DxFvfFromGr(uint32_t grFvf);
// SetFVF for a word of Direct3D's own bits, else the context's cached declaration.
void DxSetVertexFormat(DxContext* context, uint32_t fvf);
// A new declaration of the extended word (elements at the offsets the core's vertex
// layout gives them), or null when the device refuses it.
class IDirect3DVertexDeclaration9;
IDirect3DVertexDeclaration9* DxDeclBuild(DxContext* context, uint32_t fvf);
// Releases every cached declaration and the cache.
void DxDeclCacheDestroy(DxContext* context);

// ---- the buffer sub-allocator (Dx9Buffer.cpp) -------------------------------------------------
constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t BUFFER_GUARD_RELEASED = 0xDEADBEEF;
constexpr uint32_t DX_BUFFER_BLOCK = 262144;                // bytes of a shared buffer
constexpr uint32_t DX_BUFFER_SHARED_LIMIT = 2 * 262144 / 3; // requests below share buffers
constexpr uint32_t DX_BUFFER_IDLE_FRAMES = 601;             // unused this long: destroyed

struct DxBuffer;
// One sub-allocation. Records come from the allocator's pool; a released record
// keeps its guard word BUFFER_GUARD_RELEASED until the pool hands it out again.
struct DxBufferAlloc {
    TLink ringLink;   // in its buffer's allocation ring
    DxBuffer* buffer; // null once detached: the data is gone and must be uploaded again
    uint32_t fvf;     // extended vertex format; 0 for index data
    uint32_t guardValue;
    uint32_t offset; // bytes, a multiple of stride
    uint32_t size;   // bytes reserved: used plus padding
    uint32_t stride; // bytes per element
    uint32_t used;   // element count x stride
    TLink frameLink;
    TLink allLink;
};

// The geometry part of a draw item.
struct DxDrawItem {
    uint32_t viewId;
    uint32_t modelId;
    uint32_t objectId; // geoset or dynaset DDI id
    uint32_t submodel;
    uint32_t itemFlags; // 0x20000, 0x40000, 0x80000: depth-sorted triangles
};
enum : uint32_t {
    DX_ITEM_SORT_NEAREST = 0x20000, // key of a triangle: its smallest vertex key
    DX_ITEM_SORT_SUM = 0x40000,     // ... the sum of its vertex keys
    DX_ITEM_SORT_FARTHEST = 0x80000,
    DX_ITEM_SORT_MASK = 0xE0000,
};
// Material shader flags that change the uploaded vertex format.
enum : uint32_t {
    DX_SHADER_NEEDS_NORMAL_UNLESS_COLOR = 0x80000,
    DX_SHADER_NEEDS_NORMAL = 0x100000,
    DX_SHADER_NEEDS_TANGENT_FRAME = 0x200000,
};
// What an upload hands to the draw code.
struct DxGeometry {
    uint32_t skinned; // the processor applied the matrices
    uint32_t fvf;     // extended vertex format
    DxBufferAlloc* vertex;
    DxBufferAlloc* index;
    uint32_t vertexCount;
};

DxBufferAllocator* DxBufferGetAllocator(DxContext* context); // made when absent
// count elements of stride bytes, vertex or index data, per frame or kept.
DxBufferAlloc* DxBufferAllocate(DxBufferAllocator* allocator, DxContext* context, int vertex, uint32_t stride,
                                uint32_t count, int dynamic);
void* DxBufferLock(DxBufferAllocator* allocator, DxContext* context, DxBufferAlloc* alloc);
void DxBufferUnlock(DxBufferAlloc* alloc);
void DxBufferTouch(DxBufferAllocator* allocator, DxBufferAlloc* alloc);
void DxBufferDefer(DxBufferAllocator* allocator, DxBufferAlloc* alloc);
void DxBufferFree(DxBufferAllocator* allocator, DxBufferAlloc* alloc);
void DxBufferFrameEnd(DxContext* context);
void DxBufferSetIndices(DxContext* context, DxStreamState* state, DxBufferAlloc* alloc);
void DxBufferSetStream(DxContext* context, DxStreamState* state, DxBufferAlloc* alloc);
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc);
void DxBufferDestroyAll(DxContext* context);
void DxBufferForgetGeoset(DxContext* context, uint32_t geosetId);
void DxBufferUploadGeoset(DxContext* context, uint32_t drawFlags, const DxDrawItem& item, DxGeometry* out);
void DxBufferUploadDynaset(DxContext* context, const DxDrawItem& item, DxGeometry* out);
// Inspection (tests, the benchmark): the allocator's frame counter, and a buffer's
// facts (0 for a detached allocation).
uint32_t DxBufferFrameCounter(const DxBufferAllocator* allocator);
struct DxBufferInfo {
    uint32_t capacity, top, live, dynamic, lastUse;
    const void* d3dBuffer;
};
int DxBufferGetInfo(const DxBufferAlloc* alloc, DxBufferInfo* info);
// Installs the free handler of geosets and the device hooks of the allocator and
// the declarations.
void DxBufferRegister();

// ---- back-end textures (Dx9Texture.cpp) -------------------------------------------------------
// Bits per pixel of a device format (0 for formats the estimate does not know).
unsigned DxFormatBits(uint32_t format);
// The device format of a GR format, and whether it has alpha (0: none).
uint32_t DxTexDeviceFormat(uint32_t grFormat, int* alpha);

IDxTexture* IDxTexCreate(DxContext* context, uint32_t textureId);
void IDxTexDestroy(IDxTexture* texture);
void IDxTexProbeFormats(DxContext* context);
void IDxTexRestore(DxContext* context);
void IDxTexRelease(DxContext* context, int full);
class IDirect3DBaseTexture9;
uint32_t IDxTexGetSurface(DxContext* context, uint32_t textureId, int readBack, int renderTargetOnly, uint32_t* format,
                          uint32_t size[2], IDirect3DSurface9** surface);
uint32_t IDxTexGetSize(DxContext* context, uint32_t textureId, uint32_t size[2]);
void IDxTexFree(DxContext* context, uint32_t textureId);
void IDxTexSetTextures(DxContext* context, uint32_t samplerCount, const uint32_t* ids, float nearestDepth);
void IDxTexUnbindAll(DxContext* context);
void IDxTexSetMinLod(DxContext* context, uint32_t level);
uint32_t IDxTexSetLod(IDxTexture* texture, uint32_t level);
void IDxTexFrameEnd(DxContext* context, uint32_t surfaceBytes);
// Memory of a texture at a level of detail.
uint32_t IDxTexSizeAt(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t levels, uint32_t lod);
// Inspection (tests).
struct IDxTexInfo {
    IDirect3DBaseTexture9* texture;
    IDirect3DBaseTexture9* staging;
    uint32_t format, width, height, levels, lod, size, pool, flags, lastUse;
    float nearestDepth;
};
int IDxTexGetInfo(DxContext* context, uint32_t textureId, IDxTexInfo* info);
// The realised ids in texture-list order (least recently used first).
std::vector<uint32_t> IDxTexListOrder(DxContext* context);
// Installs commands 33 and 34, the free handler of textures and the device hooks.
void IDxTexRegister();

// ---- render targets, viewport, clip planes and read-back (Dx9Target.cpp) -----------------------
// Hands the stored planes on (or, with compatibility bit 0x1, only counts them),
// each first multiplied as a row vector by matrix when one is given; 7 when a device
// call failed.
uint32_t IDxDeviceApplyClipPlanes(DxContext* context, const float (*matrix)[4]);
// The planes are expressed in the space of this frustum (DDI_INVALID_ID: none).
void IDxDeviceSetClipFrustum(DxContext* context, const float (*matrix)[4], uint32_t frustumId);
uint32_t IDxDeviceGetClipFrustum(const DxContext* context);
// The stored viewport on the current target, rounded to whole pixels; 7 when refused.
uint32_t IDxDeviceApplyViewport(DxContext* context);
// The gamma ramp of metric 4, always different from the one the device holds.
void IDxDeviceApplyGamma(DxContext* context);
uint32_t IDxDeviceGetRenderTarget(const DxContext* context);
// The GR pixel format of a back-buffer format (GR_FORMATS when the capture has none).
uint32_t DxTargetCaptureFormat(uint32_t backBufferFormat);
// Commands 1, 3, 16, 18 and 20 and the device hooks of gamma, clip planes and viewport.
void DxTargetRegister();

// ---- fixed-function state blocks (Dx9State.cpp) -------------------------------------------------
// State lists: a render-state list is {mask of states 0-31, mask of 32-63, one value
// per set bit, low mask first, ascending}; a sampler or texture-stage list is {mask,
// one value per set bit}. A list names only states that differ from their defaults.
// Applying one first returns to its default each state the previous list of the
// group changed and this one drops (ascending), then sends only the values the
// device does not hold already.
void ApplyRenderStates(DxContext* context, unsigned count, const uint32_t* list);
void ApplySamplerStates(DxContext* context, unsigned sampler, unsigned count, const uint32_t* list);
void ApplyStageStates(DxContext* context, unsigned unit, unsigned count, const uint32_t* list);
// One render state through the same cache (nothing sent when the device holds it).
void SetCachedRenderState(DxContext* context, uint32_t state, uint32_t value);
// The defaults; a state without one is reported (unit 1 and up answer their own
// number for D3DTSS_TEXCOORDINDEX).
uint32_t GetRenderStateDefault(uint32_t state);
uint32_t GetSamplerStateDefault(uint32_t state);
uint32_t GetStageStateDefault(unsigned unit, uint32_t state);
// After device creation and reset: every default sent, the caches emptied, the
// constant caches sent whole; the device holds no shader.
void ResetStates(DxContext* context);
// Alpha-blended, point-filtered, single-texture drawing without a pixel shader.
void SetTwoDimensionalState(DxContext* context);
// Installs the device hooks of the state reset (after each creation and reset) and of
// the two-dimensional state (before the overlay draws).
void DxStateRegister();

// ---- draw batches (Dx9Draw.cpp) ------------------------------------------------------------------
// The shader objects' part of a draw (SelectPass and BindVertexShader by default;
// tests may script them).
struct Dx9PassInfo;
struct DxConstOverride;
struct DxDrawShaderOps {
    uint32_t (*selectPass)(DxContext* context, uint32_t shaderId, unsigned pass, Dx9PassInfo* info, int* lastPass);
    void (*bindVertexShader)(DxContext* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass,
                             uint32_t vertexFormat, uint32_t directionalLights, uint32_t pointLights,
                             const DxConstOverride* overrides, uint32_t overrideCount, int32_t* registerMap);
};
extern DxDrawShaderOps g_dxDrawShaderOps;
void DxDrawShaderOpsReset();

// Command 21: 0 done, 2 device lost, 3 device must be restored, 4 no device, or the
// failure of beginning the scene.
uint32_t ExecuteDrawBatch(DxContext* context, const uint8_t* record);
// The draw state from its template (after device creation and restoration, and after
// the overlay drew).
void ResetDrawState(DxContext* context);
// The next draw sends its vertex format again.
void ForgetVertexFormat(DxContext* context);
// Vertex-shader constants through the cache of registers 0-52; a run starting above
// 52 bypasses it (regAndCount = register | count << 16).
void SetVertexConstant(DxContext* context, uint32_t reg, const float value[4]);
void SetVertexConstants(DxContext* context, uint32_t regAndCount, const float* values);
// Pixel-shader constants through the cache of registers 0-7.
void SetPixelConstant(DxContext* context, uint32_t reg, const float value[4]);
// Row-major 4 x 4 matrices for row vectors: out = a x b (out may be a or b).
void Matrix4Multiply(float out[4][4], const float a[4][4], const float b[4][4]);
// In place; a matrix whose determinant is within 1e-8 of 0 becomes all zeros.
void Matrix4Invert(float m[4][4]);
void Matrix4Transpose(float m[4][4]);
// Command 21 and the device hooks of the draw state.
void DxDrawRegister();

// ---- the performance overlay (Dx9PerfHud.cpp) -------------------------------------------------
class IDirect3DTexture9;
// Pre-transformed vertices in screen pixels: lines, and text quads.
struct DxHudVertex {
    float x, y, z, rhw;
    uint32_t color;
};
struct DxHudTextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(DxHudVertex) == 20 && sizeof(DxHudTextVertex) == 28);
enum : unsigned { DX_HUD_TEXT_HEADINGS, DX_HUD_TEXT_SERIES, DX_HUD_TEXT_VALUES, DX_HUD_TEXT_TOGGLES, DX_HUD_TEXTS };
// One graph as the overlay draws it, made at its first values.
struct DxPerfGraph {
    uint32_t id = 0;
    float rect[4] = {};             // left, bottom, right, top (pixels; bottom > top)
    uint32_t width = 0, height = 0; // the back-buffer size the panel was laid out for
    uint32_t toggleState = 0;
    uint32_t rebuild = 1;
    uint32_t layoutBuilds = 0; // tests: how often the panel was laid out
    IDirect3DTexture9* text[DX_HUD_TEXTS] = {};
    uint32_t textHeight[DX_HUD_TEXTS] = {}; // texture heights in pixels
    float minValue = 0, maxValue = 0;
    std::vector<uint32_t> colors;
    unsigned seriesCount = 0, toggleCount = 0;
    std::vector<std::u16string> seriesNames, toggleNames;
    std::u16string title;
    std::vector<std::vector<DxHudVertex>> histories;
    uint32_t writePos = 0;
    std::vector<DxHudTextVertex> quads[DX_HUD_TEXTS]; // text quads by texture
    std::vector<DxHudVertex> outlines;                // frame, boxes and check marks
};
struct DxPerfHud {
    uint32_t current = 0;
    DxContext* context = nullptr;
    std::vector<DxPerfGraph*> graphs; // by graph id; entry 0 stays null
    uint32_t visible = 1;
};
// Command 30 for a context (nothing without an overlay).
uint32_t DxPerfHudAddValues(DxContext* context, uint32_t graphId, const float* values);
// Command 28 kind 6.
void DxPerfHudFreeGraph(DxContext* context, uint32_t graphId);
void DxPerfHudSelect(DxPerfHud* hud, int backwards);
void DxPerfHudKey(DxPerfHud* hud, char16_t character);
void DxPerfHudDraw(DxPerfHud* hud, DxContext* context);
void DxPerfHudDestroy(DxPerfHud* hud);
// Commands 30 and 28 kind 6 and the overlay's device hooks.
void DxPerfHudRegister();
