// GrDdi: the command stream between the graphics core and a back end.
//
// This is the wire format the core writes and a back end (or a test decoder) reads;
// callers of the core never need it. A command record is a run of little-endian
// 32-bit words: {size in bytes including the 8-byte header, type, payload}. Records
// follow each other without gaps. The draw batch (21) is the one exception: its size
// covers its 16-byte header only and its word at offset 12 holds the length of the
// whole batch, items included.
//
// Fields that carry an address are pointer-sized (DDI_PTR bytes) in this build, so
// the records that hold one are longer than the 32-bit layout; every offset and
// size below is computed once here and shared by writer, back end and decoder.
// Fields are read and written one by one (DdiPut*/DdiGet*), never through a struct
// overlay, so no record depends on the compiler's layout or alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t DDI_IDS = 11;
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;
constexpr unsigned DDI_PTR = sizeof(void*);
constexpr unsigned DDI_HEADER = 8;

// DDI kinds: which id manager numbers an object.
enum : uint32_t {
    DDI_KIND_TEXTURE_SET = 0,
    DDI_KIND_DEVICE = 1,
    DDI_KIND_DYNASET = 2,
    DDI_KIND_VIEW = 3,
    DDI_KIND_GEOSET = 4,
    DDI_KIND_MODEL = 5,
    DDI_KIND_PERF_GRAPH = 6,
    DDI_KIND_SHADER = 7,
    DDI_KIND_PIXEL_PROGRAM = 8,
    DDI_KIND_VERTEX_PROGRAM = 9,
    DDI_KIND_TEXTURE = 10,
};

// Interfaces (back-end entries).
enum : uint32_t {
    DDI_INTERFACE_DX9 = 1,
    DDI_INTERFACE_NULL = 2,
    DDI_INTERFACES = 3, // entries 1 and 2
};

// Results of a back end's entry.
enum : uint32_t {
    DDI_OK = 0,
    DDI_DEVICE_LOST = 2,
    DDI_NEEDS_RESTORE = 3,
    DDI_NO_DEVICE = 4,
    DDI_NO_LIBRARY = 5,
    DDI_OUT_OF_RANGE = 6,
    DDI_FAILED = 7,
    DDI_OUT_OF_VIDEO_MEMORY = 8,
    DDI_UNKNOWN = 9,
};

// The entry of an interface: runs a buffer of records for a context (a device's DDI
// id, 0 for the adapter and mode queries) and answers the last record's result.
typedef uint32_t (*DdiEntryProc)(uint32_t contextIndex, uint32_t byteCount, const void* buffer);

// ---- command types and record layouts -------------------------------------------------
enum : uint32_t {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2,
    DDI_CMD_COPY_BACK_BUFFER = 3,
    DDI_CMD_CURSOR = 4,
    DDI_CMD_DESTROY_CONTEXT = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_DRIVER_INFO = 7,
    DDI_CMD_WINDOW_HANDLE = 8,
    DDI_CMD_HAZE = 9,
    DDI_CMD_HAZE_HEIGHT = 10,
    DDI_CMD_WINDOW_OP = 11,
    DDI_CMD_CREATE_CONTEXT = 12,
    DDI_CMD_RESTORE = 13,
    DDI_CMD_PERF_OVERLAY = 14,
    DDI_CMD_PRESENT = 15,
    DDI_CMD_CAPTURE = 16,
    DDI_CMD_APPLY_CHANGES = 17,
    DDI_CMD_RENDER_TARGET = 18,
    DDI_CMD_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_ITEM_SECOND_KEY = 22,
    DDI_ITEM_DRAW_DYNASET = 23,
    DDI_ITEM_DRAW_GEOSET = 24,
    DDI_ITEM_STATE = 25,
    DDI_CMD_ADAPTER_QUERY = 26,
    DDI_CMD_MODE_QUERY = 27,
    DDI_CMD_FREE = 28,
    DDI_CMD_LIGHT = 29,
    DDI_CMD_PERF_VALUES = 30,
    DDI_CMD_VALIDATE_SHADER = 32,
    DDI_CMD_RESIDENCY = 33,
    DDI_CMD_TEXTURE_UPDATE = 34,
    DDI_CMD_TYPES = 35,
};

// Offsets (from the record's start) and sizes, one namespace per record.
namespace DdiClear {
enum : unsigned { FLAGS = 8, COLOR = 12, SIZE = 16 };
}
namespace DdiClipPlanes {
enum : unsigned { APPLY_NOW = 8, COUNT = 12, PLANES = 16, PLANE_BYTES = 16, SIZE = 16 }; // + 16 per plane
}
namespace DdiCopyBackBuffer {
enum : unsigned { TEXTURE = 8, SIZE = 12 };
}
namespace DdiCursor {
enum : unsigned { TEXTURE = 8, HOT_X = 12, HOT_Y = 16, SIZE = 20 };
}
namespace DdiDisableCaps {
enum : unsigned { CAPS = 8, SIZE = 12 };
}
namespace DdiDriverInfo {
enum : unsigned { RESULT_PTR = 8, CAPACITY = 8 + DDI_PTR, BUFFER_PTR = 12 + DDI_PTR, SIZE = 12 + 2 * DDI_PTR };
}
namespace DdiWindowHandle {
enum : unsigned { RESULT_PTR = 8, SIZE = 8 + DDI_PTR };
}
namespace DdiHaze {
enum : unsigned { COLOR = 8, NEAR = 12, FAR = 16, IN_FRAME = 20, SIZE = 24 };
}
namespace DdiHazeHeight {
enum : unsigned { LOW = 8, HIGH = 12, IN_FRAME = 16, SIZE = 20 };
}
namespace DdiWindowOp {
enum : unsigned { OPERATION = 8, FIRST = 12, SECOND = 16, SIZE = 20 };
}
namespace DdiCreateContext {
enum : unsigned { ADAPTER = 8, TABLE_PTR = 12, SIZE = 12 + DDI_PTR };
}
namespace DdiPerfOverlay {
enum : unsigned { ON = 8, SIZE = 12 };
}
namespace DdiPresent {
enum : unsigned { SKIP = 8, SIZE = 12 };
}
namespace DdiCapture {
enum : unsigned {
    FILL_PTR = 8,
    FORMAT = 8 + DDI_PTR,
    WIDTH = 12 + DDI_PTR,
    HEIGHT = 16 + DDI_PTR,
    BITS_PTR = 20 + DDI_PTR,
    SIZE = 20 + 2 * DDI_PTR,
};
}
namespace DdiApplyChanges {
enum : unsigned { BITS = 8, SIZE = 12 };
}
namespace DdiRenderTarget {
enum : unsigned { TEXTURE = 8, USE_DEPTH = 12, SIZE = 16 };
}
namespace DdiViewport {
enum : unsigned { X0 = 8, Y0 = 12, X1 = 16, Y1 = 20, APPLY_NOW = 24, SIZE = 28 };
}
namespace DdiDrawBatch {
enum : unsigned { AMBIENT = 8, LENGTH = 12, SIZE = 16 };
}
namespace DdiSecondKey {
enum : unsigned { KEY = 8, MIN_DEPTH = 12, SIZE = 16 };
}
namespace DdiDraw { // items 23 (dynaset) and 24 (geoset)
enum : unsigned {
    MODEL = 8,
    SUBMODEL = 12,
    OBJECT = 16, // dynaset (kind 2) or geoset (kind 4) DDI id
    VIEW = 20,
    MATERIAL_FLAGS = 24,
    COLOR = 28,
    SECTION = 32,
    LIGHT_MASK = 36,
    KEYED_PTR = 40,
    KEYED_COUNT = 40 + DDI_PTR,
    SIZE = 44 + DDI_PTR,
};
}
namespace DdiState {
enum : unsigned { SHADER = 8, SHADER_FLAGS = 12, SIZE = 16 };
}
namespace DdiAdapterQuery {
enum : unsigned {
    ADAPTER = 8,
    NAME_CHARS = 12,
    NAME_PTR = 16,
    FLAGS_PTR = 16 + DDI_PTR, // the driver compatibility flags
    MEMORY_PTR = 16 + 2 * DDI_PTR,
    // The capability word, which the recommended settings test: the compatibility
    // flags give the same bits other meanings.
    CAPS_PTR = 16 + 3 * DDI_PTR,
    SIZE = 16 + 4 * DDI_PTR,
};
}
namespace DdiModeQuery {
enum : unsigned {
    ADAPTER = 8,
    MODE = 12,
    WIDTH_PTR = 16,
    HEIGHT_PTR = 16 + DDI_PTR,
    COLOR_BITS_PTR = 16 + 2 * DDI_PTR,
    REFRESH_PTR = 16 + 3 * DDI_PTR,
    SIZE = 16 + 4 * DDI_PTR,
};
}
namespace DdiFree {
enum : unsigned { KIND = 8, ID = 12, SIZE = 16 };
}
namespace DdiLight {
enum : unsigned { SLOT = 8, KIND = 12, VALUES = 16, VALUE_COUNT = 11, SIZE = 60 };
}
namespace DdiPerfValues {
enum : unsigned { GRAPH = 8, VALUES_PTR = 12, SIZE = 12 + DDI_PTR };
}
namespace DdiValidateShader {
enum : unsigned { SHADER = 8, SIZE = 12 };
}
namespace DdiResidency {
enum : unsigned { COUNT = 8, WORDS = 12, SIZE = 12 }; // + 4 per word
}
namespace DdiTextureUpdate {
enum : unsigned { TEXTURE = 8, RECT = 12, SIZE = 28 }; // x0, y0, x1, y1
}

// The fixed sizes as the 32-bit layout gave them, and as they are with 8-byte addresses.
static_assert(DdiClear::SIZE == 16 && DdiCopyBackBuffer::SIZE == 12 && DdiCursor::SIZE == 20);
static_assert(DdiDisableCaps::SIZE == 12 && DdiHaze::SIZE == 24 && DdiHazeHeight::SIZE == 20);
static_assert(DdiWindowOp::SIZE == 20 && DdiPerfOverlay::SIZE == 12 && DdiPresent::SIZE == 12);
static_assert(DdiApplyChanges::SIZE == 12 && DdiRenderTarget::SIZE == 16 && DdiViewport::SIZE == 28);
static_assert(DdiDrawBatch::SIZE == 16 && DdiSecondKey::SIZE == 16 && DdiState::SIZE == 16);
static_assert(DdiFree::SIZE == 16 && DdiLight::SIZE == DdiLight::VALUES + 4 * DdiLight::VALUE_COUNT + 0);
static_assert(DdiValidateShader::SIZE == 12 && DdiTextureUpdate::SIZE == 28);
static_assert(DDI_PTR != 8 || (DdiDriverInfo::SIZE == 28 && DdiWindowHandle::SIZE == 16 &&
                               DdiCreateContext::SIZE == 20 && DdiCapture::SIZE == 36 && DdiDraw::SIZE == 52 &&
                               DdiAdapterQuery::SIZE == 48 && DdiModeQuery::SIZE == 48 && DdiPerfValues::SIZE == 20),
              "the record sizes with 8-byte addresses");
static_assert(DDI_PTR != 4 || (DdiDriverInfo::SIZE == 20 && DdiCreateContext::SIZE == 16 && DdiCapture::SIZE == 28 &&
                               DdiDraw::SIZE == 48 && DdiAdapterQuery::SIZE == 32 && DdiModeQuery::SIZE == 32 &&
                               DdiPerfValues::SIZE == 16),
              "the record sizes with 4-byte addresses");

// ---- field access ------------------------------------------------------------------------
inline void DdiPutU32(void* record, unsigned offset, uint32_t value) {
    uint8_t* p = (uint8_t*)record + offset;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}
inline uint32_t DdiGetU32(const void* record, unsigned offset) {
    const uint8_t* p = (const uint8_t*)record + offset;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void DdiPutF32(void* record, unsigned offset, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    DdiPutU32(record, offset, bits);
}
inline float DdiGetF32(const void* record, unsigned offset) {
    uint32_t bits = DdiGetU32(record, offset);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}
inline void DdiPutPtr(void* record, unsigned offset, const void* pointer) {
    uint64_t value = (uint64_t)(uintptr_t)pointer;
    for (unsigned i = 0; i < DDI_PTR; ++i)
        ((uint8_t*)record)[offset + i] = (uint8_t)(value >> (8 * i));
}
inline void* DdiGetPtr(const void* record, unsigned offset) {
    uint64_t value = 0;
    for (unsigned i = 0; i < DDI_PTR; ++i)
        value |= (uint64_t)((const uint8_t*)record)[offset + i] << (8 * i);
    return (void*)(uintptr_t)value;
}

// ---- the callback table -----------------------------------------------------------------
// 44 routine addresses handed over with command 12. Each slot has its own signature;
// a back end casts a slot to the type named below before calling it.
constexpr unsigned DDI_CALLBACKS = 44;
typedef void (*DdiCallback)();

enum : unsigned {
    DDI_CB_TEXTURE_SET_GET = 0,
    DDI_CB_EMPTY = 1,
    DDI_CB_DEVICE_CONSTANTS = 2,
    DDI_CB_DEVICE_GET_METRIC = 3,
    DDI_CB_DEVICE_GET_MODE = 4,
    DDI_CB_DEVICE_PARENT_WINDOW = 5,
    DDI_CB_DEVICE_TITLE = 6,
    DDI_CB_DEVICE_SET_METRIC = 7,
    DDI_CB_DEVICE_SET_MODE = 8,
    DDI_CB_DEVICE_NOTE_RESET = 9,
    DDI_CB_DYN_VERTEX_FVF = 10,
    DDI_CB_DYN_INDEX_COUNT = 11,
    DDI_CB_DYN_VERTEX_COUNT = 12,
    DDI_CB_DYN_OUTPUT = 13,
    DDI_CB_FVF_PLANE_VALUES = 14,
    DDI_CB_FVF_CONVERT = 15,
    DDI_CB_GEOSET_INDICES = 16,
    DDI_CB_GEOSET_VERTICES = 17,
    DDI_CB_ID_MARK = 18,
    DDI_CB_PERF_ADD_COUNTER = 20,
    DDI_CB_PERF_GRAPH_INFO = 21,
    DDI_CB_PERF_GRAPH_TOGGLES = 22,
    DDI_CB_TEXTURE_RELEASE_BITS = 30,
    DDI_CB_TEXTURE_BLT = 31,
    DDI_CB_TEXTURE_BLT_RECT = 32,
    DDI_CB_TEXTURE_CUBE_BLT = 33,
    DDI_CB_TEXTURE_GET_INFO = 34,
    DDI_CB_TEXTURE_FALLBACK_FORMAT = 35,
    DDI_CB_TEXTURE_GET_TYPE = 36,
    DDI_CB_TEXTURE_IS_VALID = 37,
    DDI_CB_VIEW_DEVICE_MATRICES = 38,
};

// ---- model callbacks ---------------------------------------------------------------------------
// Per-draw data of a model (kind 5) by (model id, submodel). Matrix outputs lie in
// scratch arrays of the core, valid until the next call of the same slot.
enum : unsigned {
    DDI_CB_MODEL_GET_TAG = 19,
    DDI_CB_MODEL_DEPTH_PLANES = 39,
    DDI_CB_MODEL_WORLD_MATRICES = 40,
    DDI_CB_MODEL_DEVICE_WORLD_MATRICES = 41,
    DDI_CB_MODEL_TEXTURE_MATRICES = 42,
    DDI_CB_MODEL_PERTURB_MATRICES = 43,
};
// Slot 19: the model's owner tag, for messages.
typedef uint32_t (*DdiModelGetTagProc)(uint32_t modelId);
// Slot 39: per group matrix, the plane (4 floats) giving w' (view depth / far depth) of
// a model-space point with the view snapshot (kind 3).
typedef const float* (*DdiModelDepthPlanesProc)(uint32_t viewId, uint32_t modelId, uint32_t submodel, uint32_t* count);
// Slots 40 and 41: the group matrices as 3 x 4 rows (12 floats) or in device form (16).
typedef const float* (*DdiModelMatricesProc)(uint32_t modelId, uint32_t submodel, uint32_t* count);
// Slots 42 and 43: by stage word (slot in the low byte; 0xFFFFFFFF leaves the stage's
// output as it was): texture matrices (4 x 4; projected or the two-coordinate form)
// and bump-environment matrices (00, 10, 01, 11).
typedef void (*DdiModelTextureMatricesProc)(uint32_t modelId, unsigned count, const uint32_t* stageWords,
                                            const uint32_t* projected, float (*out)[4][4]);
typedef void (*DdiModelPerturbMatricesProc)(uint32_t modelId, unsigned count, const uint32_t* stageWords,
                                            float (*out)[4]);

typedef void (*DdiEmptyProc)();
typedef uint32_t (*DdiDeviceConstantsProc)(uint32_t deviceId, const float** values); // count of 4-float entries
typedef int (*DdiDeviceGetMetricProc)(uint32_t deviceId, unsigned metric, uint32_t* value);
typedef int (*DdiDeviceGetModeProc)(uint32_t deviceId, unsigned* mode);
typedef uintptr_t (*DdiDeviceParentWindowProc)(uint32_t deviceId);
typedef const char* (*DdiDeviceTitleProc)(uint32_t deviceId);
typedef void (*DdiDeviceSetMetricProc)(uint32_t deviceId, unsigned mode, unsigned metric, uint32_t value, int notify);
typedef void (*DdiDeviceSetModeProc)(uint32_t deviceId, unsigned mode, int notify);
typedef void (*DdiDeviceNoteResetProc)(uint32_t deviceId);
typedef void (*DdiIdMarkProc)(uint32_t deviceId, uint32_t kind, uint32_t id);
// Geometry. Matrix arrays are the core's matrix records (12 floats and a flags word).
struct GrMatrix;
typedef uint32_t (*DdiDynVertexFvfProc)(uint32_t dynId);
typedef uint32_t (*DdiDynIndexCountProc)(uint32_t dynId);
typedef uint32_t (*DdiDynVertexCountProc)(uint32_t dynId);
// Writes the counts obtained from slots 11 and 12 in the format of slot 10 (or any
// other format); transformed is set when the matrices were applied already.
typedef void (*DdiDynOutputProc)(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                                 uint16_t* destIndices, uint32_t dynId, uint32_t viewId, const GrMatrix* matrices,
                                 uint32_t* transformed, uint32_t extra);
typedef void (*DdiFvfPlaneValuesProc)(float* out, const void* vertices, uint32_t fvf, unsigned count,
                                      const float* planes);
typedef void (*DdiFvfConvertProc)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                                  const GrMatrix* matrices);
typedef void (*DdiGeosetIndicesProc)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                                     uint32_t* verticesInUse);
typedef void (*DdiGeosetVerticesProc)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                                      uint32_t* vertexFvf);
typedef void (*DdiPerfAddCounterProc)(unsigned counter, uint32_t amount);
// What the overlay needs of a graph; the texts and arrays stay the graph's. An id
// that no longer names a graph gives 0 series and 0 toggles (and answers 0).
struct DdiPerfGraphInfo {
    const char16_t* title;
    unsigned seriesCount;
    char16_t* const* seriesNames;
    const uint32_t* seriesColors;
    float minValue, maxValue;
    unsigned toggleCount;
    char16_t* const* toggleNames;
    uint32_t toggleState;
};
typedef int (*DdiPerfGraphInfoProc)(uint32_t graphId, DdiPerfGraphInfo* info);
typedef void (*DdiPerfGraphTogglesProc)(uint32_t graphId, uint32_t toggleState);
typedef void (*DdiTextureReleaseBitsProc)(uint32_t textureId);
// Fill a device texture's level from the core's bits (a placeholder when it has none).
typedef void (*DdiTextureBltProc)(uint32_t textureId, void* destBits, uint32_t destFormat, uint32_t destPitch,
                                  unsigned level);
// Copies a rectangle of the core's bits over levels into the device texture.
typedef void (*DdiTextureBltRectProc)(uint32_t textureId, void* const* destLevels, uint32_t destFormat,
                                      const uint32_t destPos[2], const uint32_t destDims[2], const size_t* destPitches,
                                      const uint32_t sourceRect[4], unsigned levels);
// Slot 33: the same for one level of one face (0 to 5) of a cube texture.
typedef void (*DdiTextureCubeBltProc)(uint32_t textureId, unsigned face, void* destBits, uint32_t destFormat,
                                      uint32_t destPitch, unsigned level);
typedef void (*DdiTextureGetInfoProc)(uint32_t textureId, uint32_t dims[2], uint32_t* levels, uint32_t* flags);
typedef int (*DdiTextureFallbackProc)(uint32_t textureId, unsigned attempt, uint32_t* format, uint32_t* bits);
typedef uint32_t (*DdiTextureGetTypeProc)(uint32_t textureId);
typedef int (*DdiTextureIsValidProc)(uint32_t textureId);
// The view snapshot's view and projection as 4 x 4 row-vector matrices, and the eye.
typedef int (*DdiViewDeviceMatricesProc)(uint32_t snapshotId, float view[4][4], float projection[4][4], float eye[3]);

// Texture data types (slot 36).
enum : uint32_t {
    DDI_TEXTURE_2D = 0,
    DDI_TEXTURE_CUBE = 2,
};
// Flags of the core-to-back-end interface kept in the texture flag word (slot 34).
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;   // the device renders into it; the core has no bits
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000; // file texture whose bits may go once the device has them

// The routine whose address command 16 carries: fills the destination from the
// back buffer the back end read (null source bits when it could not read it).
typedef void (*DdiCaptureFillProc)(void* destBits, uint32_t destFormat, const uint32_t destDims[2],
                                   const void* sourceBits, uint32_t sourceFormat, const uint32_t sourceDims[2],
                                   uint32_t sourcePitch);

// ---- material callbacks ----------------------------------------------------------------------
// Stage records and texture ops are GrStage.h's.
struct GrStageRecord;

enum : unsigned {
    DDI_CB_SHADER_GET_PASS = 23,
    DDI_CB_MATCONST_GET_ID = 24,
    DDI_CB_MATCONST_GET_NAME = 25,
    DDI_CB_SHADER_GET_BINARY = 26,
    DDI_CB_PIXEL_PROGRAM_GET = 27,
    DDI_CB_VERTEX_PROGRAM_GET = 28,
    DDI_CB_SHADER_IS_BINARY = 29,
};

// Slot 0: the texture data DDI ids of a texture set (kind 0); the array stays the set's.
typedef uint32_t (*DdiTextureSetGetProc)(uint32_t setId, const uint32_t** ids);
// Slot 23: pass `pass` of a shader (kind 7). stageCount[pass] holds the limit of the
// pass in records (end record included) and receives the count used; earlier entries
// hold the counts returned for the earlier passes, which must be asked first. 0 when
// the shader cannot produce the pass: the output is then the two-record fallback pass.
typedef int (*DdiShaderGetPassProc)(uint32_t shaderId, unsigned pass, uint32_t* stageCount, GrStageRecord* records,
                                    uint32_t* shaderFlags, int* last);
// Slots 24 and 25: named material constants (the back end numbers them after its own).
typedef uint32_t (*DdiMatConstGetIdProc)(const char* name, unsigned registers);
typedef const char* (*DdiMatConstGetNameProc)(uint32_t id);
// Slots 27 and 28: a pixel (kind 8) or vertex (kind 9) program's tokens and constant names.
typedef void (*DdiProgramGetProc)(uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                                  const char* const** names);
// Slot 26: chunk `chunkId` of a file shader's material data, with the material's
// shader flags, its texture-transform list and its texture count; 0 when the shader
// has no such chunk. The pointers stay valid while the shader lives.
struct DdiShaderBinary {
    const uint8_t* chunk; // the payload
    uint32_t bytes;       // payload bytes
    uint32_t shaderFlags;
    const uint32_t* transforms;
    uint32_t transformCount;
    uint32_t textureCount;
};
typedef int (*DdiShaderGetBinaryProc)(uint32_t shaderId, uint32_t chunkId, DdiShaderBinary* binary);
// Slot 29: whether a shader draws from material data of its own.
typedef int (*DdiShaderIsBinaryProc)(uint32_t shaderId);
