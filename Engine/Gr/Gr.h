// Gr: the graphics core's face: devices and their settings, and the handles of the
// graphics objects.
//
// A device (HGrDevice) is one rendering target driven by one back end. Every
// request that needs the graphics hardware is recorded into the device's command
// queues and handed to the back end's entry at a flush; nothing here calls drawing
// code directly. A null HGrDevice means the default device (the first one created)
// in every device operation; without any device the operations report "ptr" and
// answer their safe value (0, or 3 for the interface and mode getters).
//
// All devices and graphics objects belong to the game thread. Guarded arguments are
// assertions that report and let the operation return its safe value.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_TYPE(HGrDevice);
HANDLE_TYPE(HGrTexture);
HANDLE_TYPE(HGrTextureCube);
HANDLE_TYPE(HGrTextureSheet);
HANDLE_TYPE(HGrMaterial);
HANDLE_TYPE(HGrPerfGraph);

struct ImgDims;
struct GrImageRect;
struct MathVec2;
struct MathVec3;
template <class T>
class TArray;

// ---- modes and metrics -----------------------------------------------------------------
enum : unsigned {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1, // the window is not shown
    GR_MODE_WINDOWED = 2,
    GR_MODES = 3,
    GR_MODE_NONE = 3, // no mode selected yet, or no device
};

enum : unsigned {
    GR_METRIC_COLOR_BITS = 0, // full-screen back buffer depth (16 or 32)
    GR_METRIC_USER = 1,       // carries a change bit; nothing reads it
    GR_METRIC_LOCKABLE = 2,
    GR_METRIC_FPS_LIMIT = 3,
    GR_METRIC_GAMMA = 4, // 16.16 fixed point
    GR_METRIC_MULTISAMPLE = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH = 8,       // full-screen refresh rate, 0 = adapter default
    GR_METRIC_SHADER_DETAIL = 9, // 3 from construction
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_ANISOTROPY = 12,
    GR_METRIC_MIN_LOD = 13,
    GR_METRIC_SHADER_SWITCH = 14,
    GR_METRIC_VSYNC = 15,
    GR_METRIC_WINDOW_STYLE = 16, // 0 framed, 1 borderless work area, 2 borderless monitor
    GR_METRIC_DEVICE_ID = 17,    // written by the back end from here on
    GR_METRIC_VENDOR_ID = 18,
    GR_METRIC_CAPS = 19,
    GR_METRIC_SHADER_P = 20, // the adapter's family value A
    GR_METRIC_SHADER_V = 21, // the adapter's family value B
    GR_METRIC_DISPLAY_REFRESH = 22,
    GR_METRIC_TEXTURE_MAX_CX = 23, // set by the back end only
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRIC_VIDEO_MEMORY = 25, // bytes
    GR_METRICS = 26,
};

// Clear flags of GrDeviceClear.
enum : uint32_t {
    GR_CLEAR_COLOR = 1,
    GR_CLEAR_DEPTH = 2,
    GR_CLEAR_STENCIL = 4,
};

// Debug display modes.
constexpr unsigned GR_DEBUGS = 6;

// Texture flags, given at creation.
enum : uint32_t {
    GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1, // creation only: the caller's bits block passes to the texture
    GR_TEXTURE_BLIT_SOURCE = 0x2,        // the bits stay available as a blit source
    GR_TEXTURE_CURSOR = 0x4,             // dims must be 32 x 32
    GR_TEXTURE_PREFER_DETAIL = 0x8,      // back end: reduce detail one level less
    GR_TEXTURE_FULL_DETAIL = 0x10,       // back end: never reduce detail
    GR_TEXTURE_NO_MIPS = 0x20,           // a single level
    GR_TEXTURE_AVOID_DXT1 = 0x80,        // back end: no DXT1 on devices flagged for it
    GR_TEXTURE_FORCE_MIP_LEVELS = 0x100, // the caller's level count instead of the full chain
    GR_TEXTURE_HIGH_PRIORITY = 0x200,    // back end: raise priority and preload
};
// Texture flag that gives every handle its own copy on first write.
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;
constexpr unsigned GR_CURSOR_DIM = 32;

struct GrPoint {
    int32_t x;
    int32_t y;
};

struct GrViewport {
    float x0, y0, x1, y1; // fractions of the target
};

// ---- devices ---------------------------------------------------------------------------
// The interface a device is created on when 0 is asked for: probed once per process.
unsigned GrDeviceGetDefaultInterface();
// A new device on an interface (0 = default) for an adapter, taking the display
// settings and title of a template device when one is given; null when the back end
// cannot create its context (always so on the null interface).
HGrDevice GrDeviceCreate(unsigned interfaceId, unsigned adapter, HGrDevice templateDevice);
void GrDeviceMakeDefault(HGrDevice device);
// The default device's handle as created, or null when there is none.
HGrDevice GrDeviceGetDefault();
int GrDeviceIsCreated();
uint32_t GrDeviceGetDefaultId(); // 0xFFFFFFFF when there is no default device
unsigned GrDeviceGetInterface(HGrDevice device);

uint32_t GrDeviceGetMetric(HGrDevice device, unsigned metric);
uint32_t GrDeviceGetModeMetric(HGrDevice device, unsigned mode, unsigned metric);
void GrDeviceSetModeMetric(HGrDevice device, unsigned mode, unsigned metric, uint32_t value);
// The current mode (GR_MODE_NONE without a device); null means the default device.
unsigned GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, unsigned mode);
// Nonzero when the device is usable; applies pending display changes first.
int GrDeviceValidate(HGrDevice device);

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t& color);
void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const float* planes);
int GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture);
uint32_t GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const GrPoint& hotSpot);
int GrDeviceDisableCaps(HGrDevice device, uint32_t caps);
uintptr_t GrDeviceGetWindow(HGrDevice device);
void GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);
void GrDeviceSetHaze(HGrDevice device, const uint32_t& color, float nearDist, float farDist);
void GrDeviceSetHazeHeight(HGrDevice device, float a, float b);
int GrDeviceWindowOp(HGrDevice device, unsigned operation, uint32_t first, uint32_t second);
void GrDeviceRestore(HGrDevice device);
void GrDevicePreloadTextures(HGrDevice device, unsigned count, const HGrTexture* textures);
int GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
// Reads the back buffer into bits (format, w x h); compressed formats are refused.
void GrDeviceCapture(HGrDevice device, unsigned format, const uint32_t dims[2], void* bits);
uint32_t GrDeviceGetResetCount(HGrDevice device);
unsigned GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, unsigned debugMode);
void GrDeviceSetShaderConstant(HGrDevice device, unsigned id, const float value[4]);
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, int useDepthBuffer);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceSetViewport(HGrDevice device, const GrViewport& viewport);
int GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// Adapter facts without a device; each output may be null. 1 on success.
int GrDeviceQueryAdapter(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name,
                         uint32_t* compatFlags, uint32_t* videoMemory);
// The adapter's capability word (the bits of the device's capability metric, without
// the stencil bit) and video memory in bytes, without a device; both are 0 after a
// failure. Interface 0 and adapter 0 are the defaults. 1 on success.
int GrGetAdapterCaps(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name,
                     uint32_t* capabilityFlags, uint32_t* videoMemory);
// One display mode of an adapter; every output is required. 1 on success.
int GrDeviceQueryMode(unsigned interfaceId, unsigned adapter, unsigned modeIndex, uint32_t* width, uint32_t* height,
                      uint32_t* colorBits, uint32_t* refreshRate);

// Event-layer hook: keeps a handle of the device until the event layer shuts down.
void EvtGrSetDevice(HGrDevice device);

// ---- textures ----------------------------------------------------------------------------
// A further handle to a texture; modifiable textures get a handle object of their own.
HGrTexture GrTextureRefCreate(HGrTexture texture);
// A texture from an image block (level table). With GR_TEXTURE_TRANSFER_OWNERSHIP the
// block passes to the texture, which adopts it when laid out as the image library
// allocates a full chain and otherwise copies and frees it.
HGrTexture GrTextureCreate(void** bits, unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags);
// A modifiable texture without bits (filled later); levels only with GR_TEXTURE_FORCE_MIP_LEVELS.
HGrTexture GrTextureCreateEmpty(unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags);
HGrTexture GrTextureCreateRenderTarget(const ImgDims& dims, int withAlpha);
HGrTexture GrTextureCreateRenderTargetEx(const ImgDims& dims, unsigned format, int highPriority);
int GrTextureSetRenderTargetSize(HGrTexture texture, const ImgDims& dims, unsigned format);
// A texture read from a file (or an archive pseudo-path) over the next frames; it
// shows a transparent 4 x 4 placeholder until then, and for good when the file is
// missing or cannot be decoded. Opens of one name share their data.
HGrTexture GrTextureCreateFromFile(const char16_t* filename, uint32_t flags);
// The alpha (0 to 255) of a DXT5 texture's level at uv (0 to 1); levels beyond the last
// sample the last.
unsigned GrTextureSampleAlpha(HGrTexture texture, const MathVec2& uv, unsigned level);
// The modification cost limit of a frame: on (60) or off (no limit).
void GrTextureSetModifyThrottle(int on);

// Changes of modifiable textures (GR_TEXTURE_ENABLE_MODIFICATION). A handle whose data
// another handle shares first gets a copy of its own, so the other handles keep what
// they showed. A change runs at once when its textures are ready and the frame's cost
// budget (colour changes and unpacks 1, blended blits 1 or 10 by the source's size)
// lasts; otherwise it waits, and changes of one texture always run in the order asked.
// 0, 1, 0, 1, 1 change nothing; hue in radians.
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value);
// Copies sourceRect of a source level to destPos, clipped to both; bltFlags are the
// image library's GR_BLT_ flags. A whole source level onto a texture of its size also
// fills the lower levels.
void GrTextureBlt(HGrTexture dest, const ImgDims& destPos, HGrTexture source, const GrImageRect& sourceRect,
                  unsigned sourceLevel, uint32_t bltFlags);
void GrTextureBltAll(HGrTexture dest, const ImgDims& destPos, HGrTexture source, uint32_t bltFlags);
// Drops the top mip level (not the last block); refresh rebuilds the device copies.
void GrTextureRemoveLevel(HGrTexture texture, int refresh);
// Stretches half of the alpha range over the whole (variant 1 the lower half).
void GrTextureUnpack(HGrTexture texture, unsigned variant);

// ---- cube textures ---------------------------------------------------------------------
// Six square faces of one format, size and level count; never modified. bits is a cube
// block (six face level tables); a file must be a DDS cube map, read over the next
// frames like 2-D texture files (a transparent 4 x 4 DXT1 cube meanwhile, and for
// good when it is missing or no cube map). Opens of one name share one handle object.
HGrTextureCube GrTextureCubeCreate(void*** bits, unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags);
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* filename, uint32_t flags);

// ---- texture sheets --------------------------------------------------------------------
// One render-target texture (ARGB 8888) carved into rectangles, each handed out as a
// texture of its own that shares the sheet's data; closing that texture gives the
// rectangle back. Rectangles may outlive their sheet.
HGrTextureSheet GrTextureSheetCreate(const ImgDims& dims);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// A texture on a new rectangle of dims, its place in rect {x0, y0, x1, y1}; null when
// no free rectangle fits.
HGrTexture GrTextureCreateFromSheet(HGrTextureSheet sheet, const ImgDims& dims, uint32_t rect[4]);
// 1 when a rectangle of dims could be had now (a quarter of the sheet or more is
// judged by the free texels alone); allocates nothing.
int GrTextureSheetCanAllocate(HGrTextureSheet sheet, const ImgDims& dims);
int GrTextureSheetIsFull(HGrTextureSheet sheet);

// ---- materials -----------------------------------------------------------------------------
// How triangles are coloured: textures, how texture stages combine them (layers,
// explicit passes or pixel programs; texture ops and layer flags are GrStage.h's),
// culling, depth and stencil options from the material flags, and the sort group.
// Equal materials are one object; every creator returns a new handle or null after a
// report (missing arrays, ops out of range, a texture handle that does not resolve).
HANDLE_TYPE(HGrMaterialProgram);

constexpr unsigned GR_SORTS = 17;
constexpr unsigned GR_SORT_DEFAULT = 0;
constexpr uint32_t GR_MATERIAL_DISABLE_CULLING = 0x80;

// Layers from the bottom (0) up; a layer whose op loads hides the layers below it.
// Absent per-layer arrays mean flags 0, texture-coordinate set 0 and no transform.
HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t flags, unsigned sortOrder);
// Explicit passes: stageCount[pass] stages each, stageTotalCount in all; texture has
// one entry per stage and may hold nulls (stages without texture).
HGrMaterial GrMaterialCreatePasses(unsigned passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                   unsigned stageTotalCount, const uint32_t* argBits, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                                   unsigned sortOrder);
// Program passes: pass i samples the next textureCount[i] textures and is blended by
// frameBlend[i]; vertexProgram may be null.
HGrMaterial GrMaterialCreateProgram(unsigned passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t flags,
                                    unsigned sortOrder);
// Materials described by material data (a file, or bytes embedded in a model file).
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, unsigned textureCount, const HGrTexture* texture,
                                     unsigned texTransformCount, const int32_t* texTransform, uint32_t flags);
HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void* data, unsigned textureCount, const HGrTexture* texture,
                                     unsigned texTransformCount, const int32_t* texTransform, uint32_t flags);
// The name shown in messages about a content file (materials, models): an archive
// file id as "%#08x", any other name as is.
struct FileDisplayName {
    char text[260];
};
void FileDisplayNameInit(FileDisplayName* shown, const char16_t* name);
// Whether a material can be drawn now: always, unless its flags ask it to wait for
// its textures (0x2); then once every texture is ready.
int GrMaterialIsReady(HGrMaterial material);
// A pixel (kind 0) or vertex (kind 1) program of size token bytes with the names of
// its constants. Programs with the same tokens and kind are one, whatever the names.
HGrMaterialProgram GrMaterialProgramCreate(unsigned kind, unsigned size, const void* data, unsigned constantCount,
                                           const char* const* constants);

// Named shader constants, numbered from 0 in the order of first use for the life of
// the process. Asking again with another register count is logged; the smaller
// count is kept.
uint32_t GrMatConstGetIdRegisters(const char* name, unsigned registers);
uint32_t GrMatConstGetId(const char* name); // one register
const char* GrMatConstGetName(uint32_t id); // "" for an unknown id

// ---- images ------------------------------------------------------------------------------
// Image blocks are the image library's: a level table at the head of one allocation
// that also holds the palette (P 8) and the levels. Free them with GrImageFree.
struct GrImageRect {
    uint32_t x0, y0, x1, y1; // x1, y1 exclusive
};

// Loads an image file from memory: 1 on success with every requested output set, else
// 0 with the outputs cleared (null bits and palette, format GR_FORMATS, 0 x 0, 0 levels).
// Each output may be null; a paletted image asked for without a palette comes back as
// ARGB 8888 (some entry not opaque) or RGB 888.
int GrImageLoadFromMemory(size_t bytes, const void* data, void*** bits, uint32_t** palette, unsigned* format,
                          ImgDims* dims, unsigned* levels);
int GrImageLoadFromFile(const char16_t* filename, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims,
                        unsigned* levels);
// A DDS cube map: bits receives the cube block (six face level tables).
int GrImageLoadCubeFromMemory(size_t bytes, const void* data, void**** bits, unsigned* format, ImgDims* dims,
                              unsigned* levels);
// Encodes by the file name's extension (or the whole text, one leading "." skipped):
// ktex, kttx, bmp, dcx, dds, jpg, pcx, psd, raw, rle, tga. Anything else writes
// nothing and answers 0. levels 0 means the full chain.
int GrImageSaveToMemory(TArray<uint8_t>* fileData, const char16_t* filename, void* const* bits, const uint32_t* palette,
                        unsigned format, const ImgDims& dims, unsigned levels);
int GrImageSaveFile(const char16_t* filename, void* const* bits, const uint32_t* palette, unsigned format,
                    const ImgDims& dims, unsigned levels);
// Converts whole levels (0 = the full chain).
void GrImageBlt(void* const* dest, uint32_t* destPalette, unsigned destFormat, const void* const* source,
                const uint32_t* sourcePalette, unsigned sourceFormat, const ImgDims& dims, unsigned levels,
                uint32_t bltFlags);
// Copies a rectangle of the source to destPos over several levels.
void GrImageBltRect(void* const* dest, uint32_t* destPalette, unsigned destFormat, const ImgDims& destPos,
                    const ImgDims& destDims, const void* const* source, const uint32_t* sourcePalette,
                    unsigned sourceFormat, const GrImageRect& sourceRect, const ImgDims& sourceDims, unsigned levels,
                    uint32_t bltFlags);
// Rescales level 0 of the source into level 0 of the destination.
void GrImageScale(void* const* destBits, uint32_t* destPalette, unsigned destFormat, const ImgDims& destDims,
                  const void* const* sourceBits, const uint32_t* sourcePalette, unsigned sourceFormat,
                  const ImgDims& sourceDims, float sharpness);
// Fills levels levelsProvided to levelsRequested - 1 (0 or beyond the chain: the full chain).
void GrImageGenerateMips(void* const* bits, uint32_t* palette, unsigned format, const ImgDims& dims,
                         unsigned levelsProvided, unsigned levelsRequested, float sharpness);
void** GrImageAlloc(unsigned format, const ImgDims& dims, unsigned levels, uint32_t** palette);
unsigned GrImageCalcLevelCount(const ImgDims& dims);
void GrImageFree(void* const* block); // null allowed

// ---- performance counters and graphs -----------------------------------------------------
// Running totals since start, one frame history of a little more than a second.
enum : unsigned {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_MODEL_WORK = 1,
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT = 3,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_MAX_LIGHTS = 5,
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_CLOUDS = 9,
    GR_COUNTER_SUBMODELS_EXAMINED = 10,
    GR_COUNTER_SUBMODELS_DRAWN = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
    GR_COUNTERS = 18,
};
// Periods: 0 average per frame over the history, 1 so far in this frame, 2 the last
// frame, 3 total over the history, 4 total since start.
constexpr unsigned GR_PERIODS = 5;
uint32_t GrPerfGetCounter(unsigned counter, unsigned period);
// The back end's counters only (draw calls, materials, passes, vertices, video memory).
void GrPerfAddCounter(unsigned counter, uint32_t amount);
// Ends a frame: counts it and takes a snapshot (called by the device's end of frame).
void GrPerfFrameEnd();
// A graph of named series fed once per frame; null after a report for a missing
// title, series, names or colours, or more than 32 toggles. range: minimum, maximum.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColors, const float range[2], unsigned toggleCount,
                               const char16_t* const* toggleNames);
// Takes one value per series as the graph's current point and tells the default device.
void GrPerfGraphAddPoint(HGrPerfGraph graph, const float* values);

// ---- matrices ---------------------------------------------------------------------------
// A 3 x 4 row-major affine matrix: row r gives output coordinate r, column 3 the
// translation; a point maps as M (p, 1). The flags are hints set by the operations
// that build a matrix and ORed by products, never recomputed from the numbers.
constexpr uint32_t GR_MATRIX_ROTATION = 0x1;
constexpr uint32_t GR_MATRIX_SCALE = 0x2;
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4;
constexpr uint32_t GR_MATRIX_SHEAR = 0x8;
constexpr uint32_t GR_MATRIX_ORTHOGRAPHIC = 0x10; // a projection without perspective division

struct GrMatrix {
    float m[3][4];
    uint32_t flags;
};

// Strip bits of GrMatrixStrip and GrTransformStrip.
constexpr uint32_t GR_STRIP_TRANSLATION = 0x1;
constexpr uint32_t GR_STRIP_ROTATION = 0x2;
constexpr uint32_t GR_STRIP_SCALE = 0x4;

void GrMatrixIdentity(GrMatrix* out);
void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b); // a x b, b applied first
void GrMatrixPostMultiplyRows(GrMatrix* out, const GrMatrix& src, const float row0[4], const float row1[4],
                              const float row2[4], uint32_t opFlags); // src x R
void GrMatrixPreMultiplyRows(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4],
                             uint32_t opFlags, const GrMatrix& src);                // R x src
void GrMatrixTranslateParent(GrMatrix* out, const float p[3], const GrMatrix& src); // translation(p) x src
void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix& src, const float p[3]);  // src x translation(p)
void GrMatrixInvertRigid(GrMatrix* matrix);                                         // rotation with uniform scale
void GrMatrixInvert(GrMatrix* matrix); // zeroes a matrix whose determinant is not above 1e-8
void GrMatrixStrip(GrMatrix* matrix, uint32_t strip);
float GrMatrixGetMaxScale(const GrMatrix& matrix);
void GrMatrixFromAxes(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4]);
void GrMatrixFromTexAxes(GrMatrix* out, const float u[3], const float v[3]);
void GrMatrixInverseTransformPoint(const GrMatrix& matrix, float out[3], float x, float y, float z);
void GrMatrixInverseTransformVector(const GrMatrix& matrix, float out[3], float x, float y, float z);
// Plane (n, d) through three points; counter-clockwise points face the viewer.
void GrPlaneFromPoints(float out[4], const float a[3], const float b[3], const float c[3]);

// ---- transform stacks ------------------------------------------------------------------
// Five process-wide stacks with push marks; transform 0 also keeps its exact inverse.
// Every operation that writes transform 0 or 1 drops the current view snapshot.
enum : unsigned {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1,
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_PERTURB = 4,
    GR_TRANSFORMS = 5,
};

enum EGrPerspectiveType : unsigned {
    GR_PERSPECTIVE_DIAGONAL = 0, // the angle spans the screen diagonal (no wider than 16:9)
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

void GrTransformIdentity(unsigned transform);
void GrTransformLoad(unsigned transform, const GrMatrix& matrix);
const GrMatrix* GrTransformGetTop(unsigned transform);
void GrTransformPush(unsigned transform);
void GrTransformPop(unsigned transform, unsigned popCount);
void GrTransformRevert(unsigned transform, unsigned popCount);
void GrTransformTranslate(unsigned transform, const float point[3]);
void GrTransformRotate(unsigned transform, float angle, const float axis[3]);
void GrTransformScale(unsigned transform, float scale);
void GrTransformScale3(unsigned transform, const float scale[3]);
void GrTransformScaleOffset(unsigned transform, const float scale[3], const float point[3]);
void GrTransformMultiplyBasis(unsigned transform, const float row0[4], const float row1[4], const float row2[4]);
void GrTransformLookAt(unsigned transform, const float eye[3], const float target[3], const float up[3]);
void GrTransformOrtho(unsigned transform, const float rect[4], float depth);
void GrTransformFrustum(unsigned transform, const float rect[4], float depth);
void GrTransformPerspective(unsigned transform, float angle, float depth, float aspect, EGrPerspectiveType type);
void GrTransformPerspectiveScreen(unsigned transform, float angle, float depth, EGrPerspectiveType type);
float GrTransformConvertFov(float angle, float aspect, unsigned fromType, unsigned toType);
void GrTransformRemapRect(unsigned transform, const float from[4], const float to[4], const float offset[2],
                          const float scale[2], int depthOffset);
void GrTransformMultiplyInverseView(unsigned transform);
void GrTransformPopInverse(unsigned transform);
void GrTransformStrip(unsigned transform, uint32_t strip);
void GrTransformPoints(unsigned transform, int inverse, unsigned count, float* points);   // 3 floats each
void GrTransformVectors(unsigned transform, int inverse, unsigned count, float* vectors); // 3 floats each
void GrTransformProjectPoints(unsigned count, float* points);                             // 4 floats each
void GrTransformScreenToWorld(float out[3], float x, float y, int farPlane);
void GrTransformScreenToRay(float out[3], float x, float y);
void GrTransformGetViewTangents(float out[2]);
// Device forms: 4 x 4 matrices for row vectors.
void GrMatrixToDeviceAffine(const GrMatrix& matrix, float out[4][4]);
void GrMatrixToDeviceProjection(const GrMatrix& matrix, float out[4][4]);

// ---- bounds ------------------------------------------------------------------------------
// A box and a sphere about one centre.
struct GrBound {
    float centre[3];
    float m_sphereRadius;
    float m_boxExtent[3]; // half-sizes, non-negative
};

void GrBoundFromBox(GrBound* bound, const float min[3], const float max[3]);
// Points are three floats at the start of each stride-byte record.
void GrBoundFromPoints(GrBound* bound, unsigned count, const void* points, unsigned stride);
void GrBoundFromSpheres(GrBound* bound, unsigned count, const float* spheres); // x, y, z, radius each
bool GrBoundOverlapsBox(const GrBound& bound, const float boxMin[3], const float boxMax[3]);
bool GrSphereTestCone(const float sphere[4], const float origin[3], const float direction[3], float slope);
float GrSphereRayDistance(const float sphere[4], const float origin[3], const float direction[3]);
// The vertical cylinder about (point x, y) that holds every sphere of radius above 0;
// zRange starts at (+infinity, -infinity) and radius at 0.
void GrBoundSpheresCylinder(unsigned count, const float* spheres, const float point[3], float* radius, float zRange[2]);

// ---- culling ---------------------------------------------------------------------------------
// Planes (a, b, c, d) have outward normals: a point is inside when a x + b y + c z + d <= 0.
float GrBoundPlaneDistance(const GrBound& bound, const float plane[4]);
// Whether the bound can be seen through the five planes (x = -1, y = -1, x = +1, y = +1,
// far face) and is in no occluder quad's shadow (five planes per quad); depthKey gets
// the nearest point's depth mapped onto [2^-10, 1] (0 when not visible).
bool GrBoundCullView(const GrBound& bound, const float planes[5][4], float depth, unsigned occluderPlaneCount,
                     const float* occluderPlanes, float* depthKey);
struct GrCullLineRange {
    int32_t min, max; // rows min .. max - 1
};
struct GrCullLine {
    int32_t x0, x1; // cell columns x0 .. x1 - 1; {0, 0}: none
};
// The cells of a ground grid under the current view's frustum: one column range per row
// of the range (horzLineData, max - min entries) and the overall cell rectangle
// {x0, y0, x1, y1}; either may be null, not both.
void GrCullGrid(const float gridStep[2], const GrCullLineRange& horzLineRange, GrCullLine* horzLineData,
                int32_t overallBounds[4]);

// The occluders the next views cull against: count quads of 4 points of 3 floats; the
// view builds five planes from each.
void GrViewSetOccluders(unsigned count, const float* quads);

// ---- lights and light zones --------------------------------------------------------------------
// Colours are 0xAARRGGBB words; each of blue, green and red becomes intensity x byte / 255.
HANDLE_TYPE(HGrLight);
HANDLE_TYPE(HGrLightZone);
enum : unsigned {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
    GR_LIGHTTYPES = 2,
};
constexpr uint32_t GR_LIGHTZONE_EXCLUSIVE = 0x1; // the global zone's lights do not reach its draws

// A light in the global zone (made on first use, and made current when no zone is).
HGrLight GrLightCreate(unsigned type, uint32_t color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, uint32_t color, float intensity);
void GrLightSetColor(HGrLight light, uint32_t color, float intensity);
void GrLightSetSecondaryColor(HGrLight light, uint32_t color, float intensity);
void GrLightSetRange(HGrLight light, float nearDist, float farDist); // omni lights
// Directional lights; inWorld: rotated by the current world transform first.
void GrLightSetDirection(HGrLight light, const float vector[3], int inWorld);
// Omni lights; inWorld: transformed by the current world transform first.
void GrLightSetPosition(HGrLight light, const float point[3], int inWorld);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
HGrLightZone GrLightZoneCreate(uint32_t flags);
// Keeps the zone's ranged omni lights in a grid over the rectangle from now on; a
// null zone means the global zone.
void GrLightZoneSetBounds(HGrLightZone zone, const float rect[4], uint32_t tilesPerCell);
void GrLightZoneSelect(HGrLightZone zone);
void GrLightZoneSelectGlobal();
// A new zone with the template's flags, bounds and a copy of each of its lights.
HGrLightZone GrLightZoneClone(HGrLightZone zone);

// ---- vertex formats ------------------------------------------------------------------------
// A vertex-format word says which elements a vertex holds. Present elements follow each
// other in the order of their bits, packed without padding; 0x80 and the bits from
// 0x10000 up mean nothing. The packed tangent frame is never combined with the
// normal, tangent or bitangent in a word handed to a back end.
enum : uint32_t {
    GR_FVF_POSITION = 0x1,       // x, y, z: 3 floats
    GR_FVF_GROUP = 0x2,          // u32 group word; its low byte names the vertex's matrix
    GR_FVF_NORMAL = 0x4,         // 3 floats
    GR_FVF_DIFFUSE = 0x8,        // u32 colour, copied unchanged
    GR_FVF_TANGENT = 0x10,       // 3 floats
    GR_FVF_BITANGENT = 0x20,     // 3 floats
    GR_FVF_TANGENT_FRAME = 0x40, // normal, tangent, bitangent packed into three u32
    GR_FVF_TEXCOORD0 = 0x100,    // set k is GR_FVF_TEXCOORD0 << k: u, v as 2 floats
};
constexpr unsigned GR_FVF_TEXCOORD_SETS = 8;
// n sets, contiguous from bit 8 (n at most 8).
constexpr uint32_t GR_FVF_TEXCOORDS(unsigned n) {
    return ((1u << n) - 1) << 8;
}
// One above the highest texture set present (the count when sets are contiguous).
constexpr unsigned GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    return fvf & 0xFF00 ? 32u - (unsigned)__builtin_clz(fvf & 0xFF00) - 8u : 0u;
}

uint32_t GrFvfGetVertexSize(uint32_t fvf);
// Position, texCoordCount sets, a normal when asked and group words for more than one group.
void GrFvfMake(int normals, unsigned texCoordCount, unsigned groupCount, uint32_t* fvf, uint32_t* size);
// Converts count vertices into dest from vertex destFirst on. Positions and vectors go
// through matrices when transform is set, and always when group words are dropped:
// each vertex through the record its group byte names (record 0 without group words).
// matrices must hold a record for every group byte that occurs.
void ConvertFvf(void* dest, unsigned destFirst, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* matrices, bool transform);
void ConvertFvfSimple(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                      const GrMatrix* matrices);
// Applies the 2-D affine part of a matrix to one texture set of vertices first ..
// first + count - 1 in place; a null matrix changes nothing.
void GrFvfTransformTexCoords(void* vertices, unsigned first, uint32_t fvf, unsigned texCoord, unsigned count,
                             const GrMatrix* matrix);
// out[i] = a x + b y + c z + d of vertex i against planes[group word] (4 floats each;
// the whole word indexes) with group words, else against planes[0].
void GrFvfComputePlaneValues(float* out, const void* vertices, uint32_t fvf, unsigned count, const float* planes);

// ---- geosets ---------------------------------------------------------------------------------
// Static geometry: vertices in one format, 16-bit triangle indices and the groups that
// tie runs of vertices to transforms. Geometry that breaks the rules (groups without
// group words, group words out of range or going back, no position, indices beyond
// the vertices in use) is refused with a log line; creation then answers null, and a
// block handed over for ownership is freed either way.
HANDLE_TYPE(HGrGeoset);
HANDLE_TYPE(HGrDynaset);

enum : uint32_t {
    GR_GEOSET_ADOPT_INDICES = 0x1,  // the indices are a heap block the geoset takes over
    GR_GEOSET_ADOPT_VERTICES = 0x2, // the same for the vertices
};
constexpr unsigned GR_GEOSET_MAX_GROUPS = 256;

HGrGeoset GrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                         const uint16_t* indices, uint32_t flags);
// groupCount 0 counts as 1; null groupTransformCounts means one transform per group,
// null transformIndices max(groupCount, transformIndexCount) zeros.
HGrGeoset GrGeosetCreateGroups(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                               const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCounts,
                               unsigned transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
// A new geoset with a copy of the source's data and another index list.
HGrGeoset GrGeosetCreateCopy(HGrGeoset source, unsigned indexCount, const uint16_t* indices, uint32_t flags);
// Replaces the index list and the vertices drawn; devices drop their copies. Refused
// lists leave the geoset as it was.
void GrGeosetSetIndices(HGrGeoset geoset, unsigned indexCount, const uint16_t* indices, unsigned verticesInUse,
                        uint32_t flags);

// ---- ray queries on geosets ------------------------------------------------------------------
// The geoset is placed by the top of the world transform. dist is in and out: the
// farthest distance of interest on entry, lowered to the nearest hit found; the result
// is whether it changed. Distances run along the unit direction from the origin;
// triangles facing away from the origin are never hit.
// A thin ray (slope 0) or a cone of that slope around the ray (picking).
bool GrGeosetIntersectRay(HGrGeoset geoset, const float origin[3], const float direction[3], float slope, float* dist);
// A cylinder of the radius around the ray (radius 0: a thin ray).
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const float origin[3], const float direction[3], float radius,
                               float* dist);
// Appends the stored (untransformed) positions of every triangle the ray or cylinder
// touches at any distance, three points each, in index-list order.
void GrGeosetCollectHits(HGrGeoset geoset, const float origin[3], const float direction[3], float radius,
                         TArray<MathVec3>* points);

// ---- dynasets --------------------------------------------------------------------------------
// Geometry whose owner rewrites it between a lock and an unlock; the back end pulls the
// current contents each time it draws it.
HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex);
void* GrDynasetLockVertices(HGrDynaset dynaset, unsigned count);
// The box encloses the vertices written; one beyond +-1,000,000 leaves a zero bound.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const float boxMin[3], const float boxMax[3]);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, unsigned count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies count indices; 0 frees the list.
void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const uint16_t* indices);

// ---- models ---------------------------------------------------------------------------------
// What callers draw: an ordered list of submodels, each one geometry (a geoset or a
// dynamic geometry) with one material, a colour and a visible word, plus world
// transforms by index, texture and perturbation matrices by slot, a category, an
// owner tag, a view and light zones. From GrDeviceRender until the end of that
// device's frame a model is queued: geometry, material, view and light-zone changes
// are then reported and refused; the rest may change at any time.
HANDLE_TYPE(HGrModel);

// geometry: geoset or dynamic geometry handles; visible and colors may be null (1 and
// 0xFFFFFFFF). Null after a report when an array is missing or a handle does not resolve.
HGrModel GrModelCreate(unsigned count, const void* const* geometry, const HGrMaterial* materials,
                       const uint32_t* visible, const uint32_t* colors);
// One submodel whose geoset merges single-group geosets, each moved by its world rows
// (three rows of four) and its texture rows (two of three) on texture set 0.
// texCoordModes has a nibble per texture set, lowest first: 1 fills the set with the
// source's world translation x, y; 2 zeroes it (sets the source lacks only).
HGrModel GrModelCreateEx(unsigned count, const HGrGeoset* geosets, HGrMaterial material,
                         const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                         const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                         const float (*yTextureTransform)[3], uint32_t texCoordModes);
// Shares geometry and materials; tag and category start at 0.
HGrModel GrModelClone(HGrModel model);
void GrModelSetGeoset(HGrModel model, unsigned index, const void* geometry);
void GrModelSetGeosets(HGrModel model, unsigned count, const void* const* geometry);
void GrModelSetMaterial(HGrModel model, unsigned index, HGrMaterial material);
void GrModelSetMaterialAll(HGrModel model, HGrMaterial material);
void GrModelSetColor(HGrModel model, const uint32_t* color);
void GrModelSetSubmodelColor(HGrModel model, unsigned index, const uint32_t* color);
void GrModelSetAlpha(HGrModel model, uint8_t alpha);
void GrModelSetSubmodelFlag(HGrModel model, uint32_t value);
void GrModelSetSubmodelVisible(HGrModel model, unsigned index, uint32_t value);
// Sets or inserts a material-constant override of one submodel.
void GrModelSetSubmodelValue(HGrModel model, unsigned index, uint32_t key, const float value[4]);
void GrModelSetTag(HGrModel model, uint32_t tag);
void GrModelSetCategory(HGrModel model, uint32_t category); // 0 .. 8
// World index w takes the top of the world transform; a matrix with an infinite row or
// a translation of 1,000,000 or more is logged (the first eight in the process) and
// replaced by the identity.
void GrModelSetTransform(HGrModel model, unsigned worldIndex);
void GrModelGetTransform(HGrModel model, unsigned worldIndex);  // loads the world transform
void GrModelSetTextureTransform(HGrModel model, unsigned slot); // the top of transform 3
void GrModelSetPerturbTransform(HGrModel model, unsigned slot); // the top of transform 4
void GrModelSetView(HGrModel model);                            // the current view snapshot
void GrModelsSetView(unsigned count, const HGrModel* models);
void GrModelsSetLightZone(unsigned count, const HGrModel* models, HGrLightZone zone); // null: none
void GrModelsSetCurrentLightZone(unsigned count, const HGrModel* models);
void GrModelsCacheAddRef(unsigned count, const HGrModel* models);
void GrModelsCacheRelease(unsigned count, const HGrModel* models);
// Nearest hit of the ray (radius 0) or of the cone of that slope; dist is in and out.
// Flags bit 0 skips submodels whose shader is marked as not pickable.
int GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3], float radius, float* dist,
                        uint32_t flags);
// The vertical cylinder about (point x, y) that holds the bound spheres of the models;
// radius from 0 and zRange from (+infinity, -infinity).
void GrBoundModelsCylinder(unsigned count, const HGrModel* models, const float point[3], float* radius,
                           float zRange[2]);

// ---- cloth and streaks ------------------------------------------------------------------------
// Dynamic geometries a model draws like geosets (handles of the geometry tag). Values
// from model files that would index outside an array are refused or dropped with a
// log line; nothing is read outside the cloth's or the model's arrays.
HANDLE_TYPE(HGrCloth);
HANDLE_TYPE(HGrStreak);

enum : uint32_t {
    GR_CLOTH_DOUBLE_SIDED = 0x1, // a back copy of every vertex and triangle
    GR_CLOTH_NORMALIZE = 0x2,    // unit normals after each step
    GR_CLOTH_SOFT_LOCK = 0x4,    // a group index per vertex; free vertices blend toward their skinned place
};
enum : uint32_t {
    GR_CLOTH_COLLIDER_HALF_CYLINDER = 0, // along +axis from the point
    GR_CLOTH_COLLIDER_PLANE = 1,         // through the point, normal axis
    GR_CLOTH_COLLIDER_SPHERE = 2,
};

// vertices: vertexCount records of a position and texCoordSets (1 to 4) uv pairs; the
// first lockedCount vertices are pinned to the submodel matrices that groupIndices
// name (lockedCount entries, or vertexCount with GR_CLOTH_SOFT_LOCK; null: all 0;
// entry 0 is the anchor). The group arguments are the geometry's groups as for
// GrGeosetCreateGroups. Null after a log line for a set count outside 1 to 4, an
// index at or beyond the vertices, more locked vertices than vertices, no locked
// vertex without GR_CLOTH_SOFT_LOCK, or groups that follow no transform.
HGrCloth GrClothCreate(unsigned texCoordSets, unsigned vertexCount, const void* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint32_t* groupIndices, unsigned groupCount,
                       const uint32_t* groupTransformCounts, unsigned transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags);
// Replaces a level's distance constraints (pairs of u16, rest lengths in model
// units); entries beyond the level's vertices or without a length above 0 are dropped.
void GrClothSetConstraints(HGrCloth cloth, unsigned lodLevel, unsigned count, const uint16_t* pairs,
                           const float* restLengths);
// Level 1 from LOD 0's first vertexCount vertices, once. Each vertex LOD 0 has beyond
// it is rebuilt from 3 weights over 3 level 1 vertices when level 0 comes back.
void GrClothSetLodData(HGrCloth cloth, unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                       const float* weights, const uint16_t* weightIndices);
void GrClothAddCollider(HGrCloth cloth, unsigned type, unsigned boneIndex, const float point[3], const float axis[3],
                        float radius);
// One weight per free vertex of LOD 0 (0 simulated, 1 skinned); needs GR_CLOTH_SOFT_LOCK
// at creation.
void GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float* weights);
void GrClothSetLod(HGrCloth cloth, unsigned level); // 0 or 1
// Takes at most one step of 1/30 s when its time has come. acceleration in units per
// second squared; dragDivisor scales how much the anchor's own motion drags the cloth.
void GrClothUpdate(HGrCloth cloth, float elapsed, unsigned iterations, HGrModel model, unsigned submodel,
                   const float acceleration[3], float dragDivisor);
void GrClothEnable(int on); // off: no cloth steps or draws

enum : uint32_t {
    GR_STREAK_OPAQUE = 0x1,       // no fading
    GR_STREAK_PATH_TEXTURE = 0x2, // texture fixed to the path, not to the tip
    GR_STREAK_BY_DISTANCE = 0x4,  // progress by the distance A moved, not by time
};
// Ribbon trails in the space of one transform.
HGrStreak GrStreakCreate(uint32_t transformIndex);
// The new emitter's index, or -1 after a log line (a period or lifetime not above 0,
// or more drops than the ribbon's 16-bit indices reach).
int GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureRepeat, uint32_t flags);
void GrStreakUpdateEmitter(HGrStreak streak, unsigned emitter, float elapsed, const float a[3],
                           const float velocityA[3], const float b[3], const float velocityB[3]);
void GrStreakSetColor(HGrStreak streak, unsigned emitter, const uint32_t* color);
void GrStreakUpdateBounds(HGrStreak streak); // a zero bound without drops

// ---- render submission ----------------------------------------------------------------------
enum : uint32_t {
    GR_RENDER_KEEP_GROUP_DEPTHS = 0x1, // the group depth tables of the previous call
    GR_RENDER_LAST_GROUP_ONLY = 0x2,   // only sort group 16 (which other calls leave out)
};
// Culls, sorts and records the models' submodels as draw batches on the device (null:
// the default device); they go to the back end at the next flush.
void GrDeviceRender(HGrDevice device, unsigned count, const HGrModel* models, uint32_t flags);

// ---- clouds and lightning ----------------------------------------------------------------
// Effect geometries a model draws as the geometry of a submodel. Their numbers come from
// model files: values no model can mean (a lifetime not above 0, a period not above 0,
// an unknown shape, a flipbook of no cells) are refused with a log line and the null
// handle, -1 or no change; ranges with min above max are logged and used as given.
// Random numbers are the C runtime generator's (RandomCrtSetSeed seeds it).
HANDLE_TYPE(HGrCloud);
HANDLE_TYPE(HGrLightning);

struct GrRange {
    float min, max;
};

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 0x1, // quads (4 vertices, 6 indices each), else triangles
    GR_CLOUD_TURNED_QUADS = 0x2,  // flat quads turned by each particle's variant (sets 0x1 too)
};
enum : unsigned {
    GR_CLOUD_SHAPE_RING = 0,
    GR_CLOUD_SHAPE_LINE = 1,
    GR_CLOUD_SHAPE_SURFACE = 2, // vertices of a submodel of the emitter's model
    GR_CLOUD_SHAPE_RECTANGLE = 3,
    GR_CLOUD_SHAPE_BALL = 4,
    GR_CLOUD_SHAPES = 5,
};
enum : uint32_t {
    GR_CLOUD_OBSTACLE_REFLECT = 0,
    GR_CLOUD_OBSTACLE_NO_REFLECTION = 1,
    GR_CLOUD_OBSTACLE_STOP = 2,
    GR_CLOUD_OBSTACLE_KILL = 3,
};

// Particles under force / mass + gravity with linear drag, born by emitters, coloured
// and sized by ramps over their age; rebirth is kept but never simulated.
HGrCloud GrCloudCreate(unsigned matrixIndex, float size, const float force[3], const float gravity[3], float drag,
                       const GrRange& lifetime, float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags);
// The emitter's index, or -1. Reserves room for the particles it can keep alive.
int GrCloudAddEmitter(HGrCloud cloud, unsigned shape, float period, const GrRange& placement,
                      const float baseVelocity[3], const GrRange& inherit, const GrRange& outward,
                      const GrRange& randomVelocity, const GrRange& mass);
// The model (or null) and submodels whose vertices a surface emitter emits from.
void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model, unsigned submodelCount,
                            const uint32_t* submodels);
void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter); // the top of the world transform
// Ramps over the particle's age (times ascending, seconds) baked into tables.
void GrCloudSetColorRamp(HGrCloud cloud, unsigned keyCount, const float* times, const uint32_t* colors);
void GrCloudSetScaleRamp(HGrCloud cloud, unsigned keyCount, const float* times, const float* scales);
// Frames start .. start + count - 1 of a grid of cells, fps frames a second; draws quads.
void GrCloudSetFlipbook(HGrCloud cloud, unsigned cellX, unsigned cellY, unsigned start, unsigned count, float fps);
// planes: normal and offset (4 floats each); types GR_CLOUD_OBSTACLE_*; frictions 0..1.
void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float* planes, const uint32_t* types,
                         const float* frictions);
// Moves the particles and lets emitters whose switch is nonzero give birth; nonzero
// while particles exist. vector is not used.
int GrCloudUpdate(HGrCloud cloud, float elapsed, const float vector[3], unsigned emitterCount,
                  const uint32_t* switches);
// The largest remaining life (lifetime - age) of the cloud's particles; 0 without any.
float GrCloudGetLife(HGrCloud cloud);
// Removes the emitters; the seconds until the last particle dies.
float GrCloudStop(HGrCloud cloud);

// Bolts between sources and at most 32 targets, jagged by midpoint displacement.
// lifetime: a bolt's; numSegments 1 .. 32767. Flags bit 0: each bolt's own texture offset.
HGrLightning GrLightningCreate(unsigned matrixIndex, const GrRange& lifetime, float jitterRate, unsigned numSegments,
                               float scrollRate, float textureLength, float halfWidth, float jitterAmplitude,
                               uint32_t flags);
// Endpoint shapes: 0 a horizontal ring, 1 a half ball toward the other end, 2 a ball.
// The source's index; the period is at least 0.01 s.
int GrLightningAddSource(HGrLightning lightning, unsigned shape, float period, const GrRange& range,
                         const float position[3], uint32_t targetMask);
int GrLightningAddTarget(HGrLightning lightning, unsigned shape, const GrRange& range, const float position[3]);
// Moving an endpoint moves the ends of its bolts with it.
void GrLightningSetSource(HGrLightning lightning, unsigned index, unsigned shape, float period, const GrRange& range,
                          const float position[3], uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, unsigned index, unsigned shape, const GrRange& range,
                          const float position[3]);
void GrLightningSetColorRamp(HGrLightning lightning, unsigned keyCount, const float* times, const uint32_t* colors);
// Ages, re-jags and fires bolts (elapsed at most 1 s counts); nonzero while bolts exist.
int GrLightningUpdate(HGrLightning lightning, float elapsed, uint32_t sourceMask, uint32_t targetMask);

// ---- downloaded textures ---------------------------------------------------------------------
// Completes the mip chain of a downloaded "KTEX" texture: newData receives the texture
// with every level. With a context the work spans several calls, one level or one
// conversion each: the file is done when *context is 0 again, and that call answers
// the result. False for fewer than 4 bytes, another magic, or bytes that do not load.
bool GrImageKtexCompleteMips(uint32_t bytes, const void* data, TArray<uint8_t>* newData, uintptr_t* context);

// ---- fonts and geometry builders -------------------------------------------------------
// A font is a set of character ranges of run-length coded glyphs, each range read from
// its file on first use (or built in) and dropped after five idle minutes. Texts
// become models of one textured quad per band of at most 256 texels, their pages kept
// in shared 256 x 256 glyph sheets. Heights and positions are in world units, y up;
// clip is {x0, y0, x1, y1}. A character outside every range draws nothing and
// advances like a space.
HANDLE_TYPE(HGrFont);

// Build flags (the low 8 also steer the layout).
enum : uint32_t {
    GR_FONT_BOLD = 0x1,
    GR_FONT_MNEMONIC = 0x2, // an underscore underlines the next glyph instead of showing
    GR_FONT_INVERSE = 0x4,
    GR_FONT_OUTLINE = 0x8,
    GR_FONT_SHADOW = 0x10,
    GR_FONT_SHADOW_LOWER_RIGHT = 0x20,
    GR_FONT_SHADOW_SOFT = 0x40,
    GR_FONT_STRIKE = 0x80,
    GR_FONT_UNDERLINE = 0x100,
};

// autoLevels: coverage levels, kerning gap and space width from the glyphs themselves.
HGrFont GrFontCreate(int autoLevels, const ImgDims& dims);
// The built-in font: printable ASCII from '!' in a small cell.
HGrFont GrFontCreateDefault();
// Characters firstChar .. termChar - 1 from a range file, read on first use.
void GrFontAddRange(HGrFont font, uint16_t firstChar, uint16_t termChar, const char16_t* filename);
ImgDims GrFontGetDims(HGrFont font); // the cell; 0 x 0 for a bad handle
// The characters of text (up to charCount or its terminator) that fit in maxWidth at
// this height, and the width they take.
void GrFontMeasure(HGrFont font, const char16_t* text, unsigned charCount, float maxWidth, float height, uint32_t flags,
                   unsigned* chars, float* width);
// colour is 0xAARRGGBB; null after a report for a bad handle, text or height.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, unsigned charCount, float height, const float position[3],
                          const float clip[4], uint32_t colour, uint32_t flags);
void GrFontPurgeRanges(); // ranges idle for more than 300,000 ms
void GrFontEndFrame();    // the device's end of frame

// Ready-made objects; every result is a new handle the caller closes. Geometry has
// position, normal and one texture set (0x105) and 16-bit triangle lists. Colours are
// 0xAARRGGBB.
// One 4 x 4 block of the colour: DXT1 (8 bytes) for alpha 0 and 255, else DXT5 (16).
void GrBuildSolidDxtBlock(uint32_t colour, unsigned* format, uint8_t block[16]);
HGrTexture GrBuildSolidTexture(uint32_t colour);
HGrTexture GrBuildSolidTextureEx(uint32_t colour, uint32_t textureFlags);
HGrTextureCube GrBuildSolidTextureCube(uint32_t colour, uint32_t textureFlags);
HGrMaterial GrBuildSolidMaterialDefault(uint32_t colour);
HGrMaterial GrBuildSolidMaterial(uint32_t colour, uint32_t materialFlags, uint32_t textureFlags);
// A quad {x0, y0, x1, y1} at depth z; uvMode 1 maps it onto the texture once, any
// other value from -1 to 1.
HGrGeoset GrBuildRectGeoset(const float rect[4], float z, unsigned uvMode);
HGrModel GrBuildRectModel(const float rect[4], float z, unsigned uvMode, HGrMaterial material);
// A picture over a whole render target: the material mapped once onto the square -1..1
// at depth 0.999, fixed under an orthographic view of that square, so it draws the
// same whatever camera the target is later rendered with. Null without a material.
HGrModel GrBuildTargetPictureModel(HGrMaterial material);
// A flat disc of rings rim points (at least 3) about centre; null after a report.
HGrModel GrBuildDiscModel(const float centre[3], float radius, unsigned rings, unsigned uvMode, HGrMaterial material);
// A box between two corners (null after a report when max is below min on an axis).
HGrGeoset GrBuildBoxGeoset(const float minPoint[3], const float maxPoint[3]);
// A capped cylinder about centre's x, y from zRange[0] to zRange[1] (rings at least 3).
HGrGeoset GrBuildCylinderGeoset(const float centre[3], float radius, const float zRange[2], unsigned rings);
HGrModel GrBuildCylinderModel(const float centre[3], float radius, const float zRange[2], unsigned rings,
                              HGrMaterial material);

// ---- start-up ------------------------------------------------------------------------------
struct StartupEntry;
extern const StartupEntry g_startupGr[];
extern const unsigned g_startupGrCount;
