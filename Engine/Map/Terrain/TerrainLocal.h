// TerrainLocal: the terrain's records and the operations its own files share. Only
// Engine/Map/Terrain includes this header (and the terrain's tests and fuzz target).
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstddef>
#include <cstdint>

// ---- shadow data ------------------------------------------------------------------------------------
// One chunk's shadow bitmap: 272 x 272 one-bit texels (8 per cell over the chunk's 32
// cells and one border cell each side), rows of 34 bytes, bit 7 leftmost, 1 = shadow.
constexpr unsigned TRN_SHADOW_TEXELS = 272;
constexpr unsigned TRN_SHADOW_STRIDE = 34;
constexpr unsigned TRN_SHADOW_BITMAP_BYTES = TRN_SHADOW_STRIDE * TRN_SHADOW_TEXELS; // 9,248
constexpr unsigned TRN_SHADOW_MASK_BYTES = 128; // 32 x 32 cell bits
constexpr unsigned TRN_SHADOW_RUN_MAX = 254;

// The compressed bitmap of a chunk (byteCount bytes at bytes, within m_shadowData) and
// its cell mask (within masks). Both pointers are pointer-sized; the stored form keeps
// only {u32 byteCount, bytes, 128 mask bytes}.
struct TrnShadowEntry {
    uint32_t byteCount;
    const uint8_t* bytes;
    uint8_t* mask;
};

struct TrnShadowData {
    TArray<TrnShadowEntry> entries; // one per chunk, row-major
    uint32_t chunks[2] = {};
    TArray<uint8_t> masks;                // 128 bytes per chunk
    TArray<uint8_t> m_shadowData{256};    // the compressed bitmaps, back to back
};

// Row-coded run lengths: each row starts clear; a byte 0..254 is that many texels of the
// current colour, then the colour toggles; 255 is 254 texels and keeps the colour.
// Encode: bytes past capacity are dropped; *size receives the bytes written. Always 1.
int TrnShadowEncode(const uint8_t* bitmap, unsigned width, unsigned stride, unsigned rows, unsigned capacity,
                    uint8_t* output, unsigned* size);
// false as soon as a row does not add up to width or the input ends; rows decoded
// before stay written.
bool TrnShadowDecode(unsigned size, const uint8_t* compressed, uint8_t* bitmap, unsigned width, unsigned stride,
                     unsigned rows);

// The writer of one encoded row: appends while there is room, counts every byte.
struct TrnShadowOut {
    uint8_t* data;
    unsigned capacity;
    unsigned count;
};
void TrnShadowPutRun(TrnShadowOut* out, unsigned run);
void TrnShadowEncodeRow(TrnShadowOut* out, const uint8_t* row, unsigned width);

// The bit writer of the decoder: bits enter the buffer from the top and leave as whole
// bytes, most significant first, never past the row's end.
struct TrnBitStore {
    uint8_t* rowStart;
    uint8_t* rowEnd;
    uint8_t* write;
    unsigned freeBits; // free bits left in buffer
    uint32_t buffer;
};
void TrnBitStoreWrite(TrnBitStore* store, unsigned count, uint32_t value);
// Decodes one row at *cursor (advanced past what it read) into row; true when the runs
// add up to width exactly.
bool TrnShadowDecodeRow(const uint8_t** cursor, const uint8_t* end, uint8_t* row, unsigned width);

void TrnShadowDataConstruct(TrnShadowData* shadow, const uint32_t dims[2]);
void TrnShadowDataDestroy(TrnShadowData* shadow);
// Every chunk shares one all-clear compressed bitmap; every mask is zero.
void TrnShadowDataInit(TrnShadowData* shadow);
// Reads the stored encoding from [*cursor, end); 1 and the cursor past it, or 0 (logged)
// with the shadow data all clear again and the cursor unmoved.
int TrnShadowDataRead(TrnShadowData* shadow, const uint8_t** cursor, const uint8_t* end);
int TrnShadowDataWrite(const TrnShadowData* shadow, TArray<uint8_t>* out);
// The chunk's bitmap (9,248 bytes); false when its compressed form is short or corrupt.
bool TrnShadowDataDecode(const TrnShadowData* shadow, const uint32_t chunk[2], uint8_t* bitmap);

// ---- the per-sample maps ------------------------------------------------------------------------------
struct TrnChunkRange {
    float lowest;
    float highest;
};

// Two bits per cell, dims.x / 4 bytes per row, rows top to bottom, cell x in byte x / 4
// at bit 2 (x mod 4).
struct TrnCellBits {
    uint32_t width = 0;
    uint32_t height = 0;
    TArray<uint8_t> bits;
};

struct TrnMapMgr {
    uint32_t dims[2] = {};
    BlockGrid<float> heights;
    TArray<TrnChunkRange> chunkRanges; // one per chunk, row-major
    BlockGrid<uint8_t> tileIds;
    TArray<uint32_t> tileFlags;
    TArray<uint8_t> tileTypes;
    BlockGrid<uint8_t> intensity;
    TrnShadowData shadow;
    TrnCellBits cellBits;

    unsigned GetTileCount() const { return tileTypes.Count(); }
};

void TrnMapInit(TrnMapMgr* mapMgr, const uint32_t dims[2]);
// The height of one sample (0 to dims on each axis).
float TrnMapHeightAt(const TrnTerrain* terrain, uint32_t x, uint32_t y);
void TrnMapFree(TrnMapMgr* mapMgr);
void TrnMapSetTileFlags(TrnMapMgr* mapMgr, unsigned count, const uint32_t* values);
void TrnMapSetTileTypes(TrnMapMgr* mapMgr, unsigned count, const uint8_t* values);
// Chunk rectangle {x0, y0, x1, y1}, half-open, in chunks.
void TrnMapUpdateChunkRanges(TrnMapMgr* mapMgr, const uint32_t chunkRect[4]);
void TrnMapUpdateAllChunkRanges(TrnMapMgr* mapMgr);
// box {x0, y0, x1, y1, z0, z1} of a chunk of the terrain rectangle.
void TrnMapChunkBounds(const TrnMapMgr* mapMgr, const float rect[4], const uint32_t chunk[2], float box[6]);
// Needs dims.x * dims.y / 4 bytes in [*cursor, end): reads them from chunk order into
// row order and advances the cursor; false (cursor unmoved) when short.
bool TrnVariantMapRead(TrnCellBits* cellBits, const uint8_t** cursor, const uint8_t* end);

// ---- the chunk manager (TrnChunkMgr.cpp) ----------------------------------------------------------------
constexpr unsigned DIRECTIONS = 4; // 0 left, 1 right, 2 top, 3 bottom; the opposite of d is d ^ 1

constexpr uint32_t CHUNK_FLAG_DETAIL_PENDING = 0x1;
constexpr uint32_t CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2;
constexpr uint32_t CHUNK_FLAG_AWAITING_MODELING = 0x4;
constexpr uint32_t CHUNK_FLAG_AWAITING_INSTALL = 0x8;
constexpr uint32_t CHUNK_FLAG_BUILT = 0x10;
constexpr uint32_t CHUNK_FLAG_GEOMETRY_READY = 0x20;
constexpr uint32_t CHUNK_FLAG_LIGHTING = 0x40;
constexpr uint32_t CHUNK_FLAG_TEXTURING = 0x80;
constexpr uint32_t CHUNK_FLAG_DESTROYED = 0x100;
constexpr uint32_t CHUNK_FLAG_NEEDS_ERRORS = 0x200;
constexpr uint32_t CHUNK_FLAG_MODEL_CELLS = 0x400;
constexpr uint32_t CHUNK_FLAG_NEW = 0x800;
constexpr uint32_t CHUNK_FLAG_GEOSET_CHANGED = 0x1000;
constexpr uint32_t CHUNK_FLAG_CELLS = 0x2000;
constexpr uint32_t CHUNK_FLAG_FULL_DETAIL = 0x4000;
constexpr uint32_t CHUNK_FLAG_GEOSET_CELLS = 0x8000;
constexpr uint32_t CHUNK_FLAG_MATERIAL_CELLS = 0x10000;
constexpr uint32_t CHUNK_FLAG_BUILD_QUEUED = 0x20000;
constexpr uint32_t CHUNK_FLAG_LIGHT_QUEUED = 0x40000;
constexpr uint32_t CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000;
constexpr uint32_t CHUNK_FLAG_TEXTURE_QUEUED = 0x100000;
constexpr uint32_t CHUNK_FLAGS_RESET = CHUNK_FLAG_NEEDS_ERRORS | CHUNK_FLAG_NEW;

constexpr unsigned TRN_PEAK_BLOCK_BYTES = 1023; // 341 16-bit peak indices, then 341 error bytes
constexpr unsigned TRN_ERROR_FIELD_OFFSET = 682;
constexpr unsigned TRN_BOX_MAP_BYTES = 684;
constexpr unsigned TRN_CHAIN_GROWTH = 65536;
constexpr unsigned TRN_SCRATCH_SLOTS = 4;
constexpr unsigned TRN_SCRATCH_BYTES = 16376;
constexpr unsigned TRN_QUAD_INDICES = 6144;

// A node of the box chains' pool: the next node (0 ends a list) and 16 values.
struct TrnChainNode {
    uint16_t next;
    uint16_t values[16];
};
static_assert(sizeof(TrnChainNode) == 34);
struct TrnChainPool {
    TArray<TrnChainNode> m_chunkBuffer{TRN_CHAIN_GROWTH}; // node 0 is never handed out
    uint16_t freeHead = 0;                                // 0: no free node
};
// A chunk's leaf boxes in drawing order: four values inline, the rest in pool nodes.
struct TrnChain {
    TrnChainPool* m_allocator;
    uint16_t inlineValues[4];
    uint16_t first;
    uint16_t cursorNode;
    uint16_t count;
    uint16_t cursorPos;
};
struct TrnBoxMap {
    uint32_t leafCount;
    TrnChain chain;
    uint8_t* data; // 684 bytes: 0xFF, 171 bytes of box bits, 512 bytes of triangle bits
    uint32_t hash;
    uint8_t* triangleBits;
};
void TrnBoxMapInit(TrnBoxMap* map);
void TrnBoxMapReset(TrnBoxMap* map, TrnChainPool* pool);
void TrnBoxMapFree(TrnBoxMap* map);
void TrnChainRelease(TrnChain* chain);

// A node of an edge list: a box of the neighbour's tree that must receive a forced split.
struct TrnEdgeNode {
    uint32_t box;
    TrnEdgeNode* next;
};
struct TrnEdgeList {
    uint32_t count;
    TrnEdgeNode* head;
};

// ---- the box tree, box maps and box chains (TrnBox.cpp) ------------------------------------------------
constexpr unsigned TRN_BOXES = (MathRaise4(CHUNK_SIZE_LOG2 + 1) - 1) / 3;    // 1,365
constexpr unsigned TRN_SPLIT_BOXES = (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3; // 341: boxes 0 to 340 split
constexpr unsigned TRN_BOX_BITS_BYTES = 172;                                 // byte 0 and the box bits
constexpr unsigned TRN_CHAIN_NODE_VALUES = 16;
constexpr unsigned TRN_CHAIN_INLINE = 4;
constexpr unsigned TRN_CHAIN_MAX_NODES = (1u << 16) - 2;

// The fixed tables of one box: its size and top-left sample inside the chunk, its
// triangle bits, the chunk edges it touches (1 left, 2 right, 4 top, 8 bottom), the box
// of the same size across each side (modulo 32: across a chunk edge it lies in the
// neighbouring chunk), the next box of its level along the curve and, for a box that
// splits, the child (0 to 3) at which the curve enters it.
struct TrnBoxInfo {
    uint8_t size;
    uint8_t u, v;
    uint8_t edgeMask;
    uint16_t triangleBit;
    uint16_t neighbour[DIRECTIONS];
    uint16_t next;
    uint8_t entryChild;
};
extern TrnBoxInfo g_trnBoxes[TRN_BOXES];
// The box of a level (0 = whole chunk) at sample (u, v).
unsigned TrnBoxAt(unsigned level, unsigned u, unsigned v);

bool TrnBoxIsSplit(const TrnBoxMap* map, unsigned box);
bool TrnBoxExists(const TrnBoxMap* map, unsigned box);
void TrnBoxMapSplit(TrnBoxMap* map, unsigned box);
void TrnBoxMapSplitAll(TrnBoxMap* map);
unsigned TrnBoxMapFindLeaf(const TrnBoxMap* map, unsigned box);
void TrnBoxMapCopy(TrnBoxMap* to, TrnBoxMap* from);
void TrnBoxMapMoveChain(TrnBoxMap* to, TrnBoxMap* from);
void TrnBoxMapBuildLeaves(TrnBoxMap* map);

// A list of ceil(n / 16) nodes from the pool; 0 when none was needed (or the pool is full).
uint16_t TrnChainAlloc(TrnChainPool* pool, unsigned n);
void TrnChainFree(TrnChainPool* pool, uint16_t first);
void TrnChainMove(TrnChain* to, TrnChain* from);
// The chain's old nodes go back; the values are kept in order, four inline.
void TrnChainStore(TrnChain* chain, const uint16_t* values, unsigned count);
// Reads a chain's values in order.
struct TrnChainCursor {
    const TrnChain* chain;
    unsigned index;
    uint16_t node;
};
void TrnChainCursorStart(TrnChainCursor* cursor, const TrnChain* chain);
bool TrnChainCursorNext(TrnChainCursor* cursor, uint16_t* value);

struct TrnChunk {
    uint32_t coord[2];
    float origin[2]; // world x of the left edge, world y of the top edge
    TrnChunk* neighbours[DIRECTIONS];
    float lodDistance;
    float corners[4]; // top-left, top-right, bottom-left, bottom-right
    uint8_t* m_errorField;
    uint32_t indexCount;
    uint32_t indexRange;
    struct {
        uint16_t* indices;
    } m_indexBuffer;
    uint8_t* m_peakField;
    float heightRange[2]; // largest, smallest
    TrnBoxMap boxMaps[2];
    TrnBoxMap* liveBoxMap;
    uint32_t flags;
    int32_t textureLevel[2]; // wanted, built for
    uint32_t triangleCount;
    TrnEdgeList edges[DIRECTIONS];
    uint8_t receiveBits;
    uint8_t m_splitsToBeSent;
    HGrGeoset geoset;
    HGrGeoset newGeoset;
    HGrMaterial material;
    HGrMaterial newMaterial;
    HGrModel model;
    HGrTexture texture;
    HGrModel overlayModel;
    TLink link;

    bool FlagTest(uint32_t mask) const { return (flags & mask) != 0; }
};
inline bool ChunkIsBuilt(const TrnChunk* chunk) {
    return chunk->FlagTest(CHUNK_FLAG_BUILT);
}

struct TrnChunkMgr {
    TrnChainPool chains;
    TArray<TrnChunk*> grid; // row-major
    uint32_t m_gridDims[2] = {};
    TList<TrnChunk> freeList{LIST_OFFSET(TrnChunk, link)};
};

void TrnChunkMgrInit(TrnChunkMgr* mgr, const uint32_t dims[2]);
void TrnChunkMgrDestroy(TrnChunkMgr* mgr);
// Null for a coordinate outside the grid (reported) or without a record.
TrnChunk* TrnChunkGet(const TrnChunkMgr* mgr, const uint32_t coord[2]);
TrnChunk* TrnChunkAcquire(TrnChunkMgr* mgr, const uint32_t coord[2]);
void TrnChunkReset(TrnChunk* chunk, TrnChunkMgr* mgr);
void TrnChunkRelease(TrnChunkMgr* mgr, const uint32_t coord[2]);
void TrnChunkFreeResources(TrnChunk* chunk);
void TrnChunkSetCoord(TrnChunk* chunk, const uint32_t coord[2], const float terrainRect[4]);
void TrnChunkSetCorners(TrnChunk* chunk, float topLeft, float topRight, float bottomLeft, float bottomRight);
void TrnChunkSetGeoset(TrnChunk* chunk, HGrGeoset geoset);
void TrnChunkSetMaterial(TrnChunk* chunk, HGrMaterial material);
void TrnChunkSetLightTexture(TrnChunk* chunk, HGrTexture texture);
void TrnLinkNeighbours(TrnChunkMgr* mgr, const uint32_t chunkDims[2], const uint32_t coord[2]);
// Clears the back pointers and receive bits of the chunk's built neighbours.
void TrnUnlinkNeighbours(TrnChunkMgr* mgr, const uint32_t coord[2]);

// Walks the grid entries of a chunk rectangle {x0, y0, x1, y1} row by row, x fastest.
// A rectangle beyond the grid or turned inside out is reported and visits nothing.
struct TrnChunkCursor {
    const TrnChunkMgr* m_mgr;
    uint32_t rect[4];
    uint32_t x, y;
};
void TrnChunkCursorStart(TrnChunkCursor* cursor, const TrnChunkMgr* mgr, const uint32_t rect[4]);
// false past the end; else the entry (may be null) and its coordinate.
bool TrnChunkCursorNext(TrnChunkCursor* cursor, TrnChunk** chunk, uint32_t coord[2]);

void* TrnScratchAlloc(unsigned index);
void* TrnScratchGet(unsigned index);
void TrnScratchFree(unsigned index);
void TrnQuadIndices(uint16_t* indices);

// ---- level of detail (TrnLod.cpp) ----------------------------------------------------------------------
float TrnGetLodScale();
// Tests: the scale the process starts with (exactly 1). Setting factor 1.0 stores the
// approximate reciprocal instead, which draws a little differently.
void TrnLodResetForTests();
// The measure of a corner seen from a point: linear near, fourth power far, times factor / 5,000.
float TrnLodDistance(const float point[3], const float corner[3]);
// The error byte of a box of size samples at (u, v) of a block of samples (row stride stride).
uint8_t TrnBoxError(unsigned u, unsigned v, unsigned size, float worldSize, const float* block, unsigned stride);
void TrnChunkComputeErrors(TrnTerrain* terrain, const uint32_t coord[2]);
void TrnChunkRefineBoxes(TrnChunk* chunk, const float point[3], uint32_t* edgeMask, bool* changed);

// ---- the task queues and the per-frame update (TrnTasks.cpp) -------------------------------------------
enum : unsigned {
    TASK_BUILD = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE = 2,
    TASK_LIGHT = 3,
    TASK_TEXTURE = 4,
    TASKS = 5,
    TASK_NONE = 5,
};
constexpr uint32_t TRN_PRIORITY_NONE = 0xFFFFFFFF;

struct TrnTask {
    uint32_t priority;
    TLink link;
};
struct TrnCoordTask : TrnTask {
    uint32_t coord[2];
};
struct TrnBuildTask : TrnCoordTask {
    uint32_t phase;
};
struct TrnDecimateTask : TrnTask {
    uint32_t phase;
};
struct TrnTextureTask : TrnCoordTask {
    uint32_t phase;
    uint32_t step;
};

struct TrnTaskQueue {
    TList<TrnTask> list{LIST_OFFSET(TrnTask, link)};
    uint32_t count = 0;
    uint32_t headPriority = 0;
};
struct TrnTaskQueues {
    TrnTaskQueue queues[TASKS];
    TPool pools[TASKS] = {}; // Build, Decimate, Light, Predecimate, Texture
    uint32_t activePriority = 0;
    uint32_t activeQueue = TASK_NONE;
    uint32_t total = 0;
};

void TrnTasksInit(TrnTaskQueues* tasks);
void TrnTaskAdd(TrnTaskQueues* tasks, unsigned kind, uint32_t priority, const uint32_t coord[2]);
void TrnTaskAddDecimate(TrnTaskQueues* tasks, unsigned kind, uint32_t priority);
uint32_t TrnTaskActivePriority(TrnTaskQueues* tasks);
void TrnTaskRemoveHead(TrnTaskQueues* tasks, unsigned kind);
void TrnTaskRemoveAt(TrnTaskQueues* tasks, unsigned kind, const uint32_t coord[2]);
void TrnTaskMgrDestroy(TrnTaskQueues* tasks);
inline void TrnTasksDestroy(TrnTaskQueues* tasks) {
    TrnTaskMgrDestroy(tasks);
}

constexpr uint32_t TRN_UPDATE_DETAIL_NEAR = 0x1;
constexpr uint32_t TRN_UPDATE_SUSPENDED = 0x2;
constexpr uint32_t TRN_UPDATE_REEVALUATE = 0x4;
constexpr uint32_t TRN_UPDATE_SKIPPED = 0x8;
// Request flags of TrnRequestRect and TrnInvalidateRect; refresh flags of TrnRefreshArea.
constexpr uint32_t TRN_REQUEST_ERRORS = 0x1;
constexpr uint32_t TRN_REQUEST_LIGHT = 0x2;
constexpr uint32_t TRN_REFRESH_CELLS = 0x1;
constexpr uint32_t TRN_REFRESH_LIGHT = 0x2;
constexpr uint32_t TRN_URGENCY_IDLE = 3;
constexpr uint32_t TRN_URGENCY_DETAIL = 10;
constexpr uint32_t TRN_URGENCY_JUMP = 5000;
constexpr unsigned TRN_VERTEX_BYTES = 32;
constexpr unsigned TRN_CHUNK_VERTICES = 33 * 33;

struct TrnChunkCoord {
    uint32_t x, y;
};
struct TrnTransfer {
    uint32_t x, y, direction;
};
struct TrnUpdate {
    uint32_t lastPriority = 0;
    uint32_t window[4] = {};
    uint32_t generation = 0;
    uint32_t urgency = TRN_URGENCY_IDLE;
    uint32_t budget = 3;
    int32_t vertexCoord[2] = {-1, -1};
    float camera[3] = {-50000.0f, 50000.0f, 0};
    float lookPoint[3] = {};
    int32_t cameraChunk[2] = {INT32_MIN, INT32_MIN};
    int32_t cameraHalfCell[2] = {INT32_MIN, INT32_MIN};
    uint32_t flags = 0;
    uint32_t cursors[3] = {}; // modelling, transfer, triangulation
    TArray<TrnChunkCoord> installList{32};
    TArray<TrnChunkCoord> modelingList{32};
    TArray<TrnTransfer> transferList{21};
    TArray<TrnChunkCoord> triangulationList{32};
    uint8_t vertexScratch[TRN_CHUNK_VERTICES * TRN_VERTEX_BYTES];
    void* cellVertices = nullptr;
    uint32_t windowRadius = 8;
};

void TrnUpdateInit(TrnUpdate* update);
void TrnUpdateFreeLists(TrnUpdate* update);
void TrnRunTasks(TrnTerrain* terrain, uint32_t overrideLevel);
void TrnRequestRect(TrnTerrain* terrain, const uint32_t rect[4], uint32_t requestFlags);
void TrnRefreshArea(TrnTerrain* terrain, const uint32_t rect[4], uint32_t refreshFlags);
void TrnReleaseRect(TrnTerrain* terrain, const uint32_t rect[4]);
void TrnCompleteChunk(TrnTerrain* terrain, TrnChunk* chunk, uint32_t overrideLevel);
// Puts a chunk on the install list once (CHUNK_FLAG_AWAITING_INSTALL marks it there).
void TrnUpdateAddInstall(TrnUpdate* update, TrnChunk* chunk);

// Test hook: each step the runner charges reports its queue, chunk (0, 0 for none),
// phase, cost and the allowance left after it.
struct TrnStepTrace {
    unsigned queue;
    uint32_t coord[2];
    unsigned phase;
    uint32_t cost;
    int64_t allowanceLeft;
};
typedef void (*TrnStepTraceProc)(const TrnStepTrace& step);
void TrnSetStepTraceHook(TrnStepTraceProc proc); // null: none

// ---- texturing (TrnTex.cpp, TrnTexMaterial.cpp) ---------------------------------------------------
constexpr unsigned TRN_TEX_LEVELS = 4;
constexpr unsigned TRN_CORNER_ORDER_BYTES = CHUNK_SIZE * CHUNK_SIZE;
constexpr unsigned TRN_LIGHT_SCRATCH_BYTES = 256 * 256;
constexpr uint32_t TRN_TEX_STEP_PACK = 0x10000;
constexpr unsigned TRN_PROGRAM_STATES = 3;

// ---- tile textures (TrnTileTexture.cpp) and tile blending (TrnTexBlend.cpp) ---------------------------
constexpr uint32_t HTILE_TEXEL_CX = 256; // a tile texture as authored: DXT3 with its nine levels
constexpr uint32_t HTILE_TEXEL_CY = 256;
constexpr unsigned HTILE_LEVELS = 9;
constexpr uint32_t LTILE_TEXEL_CX = 128; // its tile set: sixteen 32 x 32 tiles, four levels
constexpr uint32_t LTILE_TEXEL_CY = 128;
constexpr unsigned TILE_LEVELS = 4;
constexpr unsigned MAP_TILE_MAX_COUNT = 63;
constexpr uint32_t TRN_TILE_RIFF_TYPE = 7;
constexpr uint32_t TRN_TILE_TAG = 0x4B545458; // "KTTX", 'K' in the top byte
constexpr unsigned TRN_TILE_TRAILER_BYTES = 12;
constexpr uint16_t TRN_PIECE_TURNED = 0x8000;
constexpr uint16_t TRN_PIECE_NONE = 0xFFFF;
// The pieces of each corner mask (bit 0 TL, 1 TR, 2 BL, 3 BR), first drawn first; the
// second is TRN_PIECE_NONE when the mask needs one piece.
extern const uint16_t g_trnTileVar[16][2];
// The tile of the tile set each base variant shows.
extern const uint8_t g_trnBaseVariantTile[4];

// One tile texture: the tile set composition reads (tile-contiguous, four levels), the
// image the atlas takes when it is placed, its slot there, its colour word and its link
// in the atlas's cache. A record is one per name, case ignored.
class TrnTileTexture {
public:
    TrnTileTexture() { HashLinkInit(&link); }
    virtual ~TrnTileTexture();
    TrnTileTexture(const TrnTileTexture&) = delete;
    TrnTileTexture& operator=(const TrnTileTexture&) = delete;

    TArray<char16_t> name;
    void** loRes = nullptr;
    void** hiRes = nullptr;
    float slotU = 0, slotV = 0;
    uint16_t color = 0xFFFF;
    THashLink link;
};
typedef THash<TrnTileTexture> TrnTileCache;

// The tile atlas: one DXT3 texture of m_tileDims slots of 256 x 256 texels (slot {0, 0} a
// transparent grey for empty layers), the next free slot, the coordinates the per-cell
// vertices use, the tile of each tile id and the cache that owns every record.
struct TrnTileAtlas {
    HGrTexture atlas = nullptr;
    float slotU = 0, slotV = 0;
    uint32_t m_advTilePos[2] = {};
    float blankU = 0, blankV = 0;
    uint32_t m_tileDims[2] = {};
    float slotSizeU = 0, slotSizeV = 0;
    float texelU = 0, texelV = 0;
    float blankCentreU = 0, blankCentreV = 0;
    float pieceSizeU = 0, pieceSizeV = 0;
    float quadrantOrigin[4][2] = {};
    TArray<TrnTileTexture*> tiles{64};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    TrnTileCache cache{HASH_OFFSET(TrnTileTexture, link)};
#pragma GCC diagnostic pop
};

// Reads a tile texture file (bloating it first when it is not bloated yet, and writing
// the bloated form back when writable); false with the white substitute in the record.
bool TrnTileTextureRead(TrnTileTexture* record, HFile file, bool writable);
// A record of the name read from the file (null: none could be opened); a failure is
// logged with the file's display name and leaves the white substitute.
TrnTileTexture* TrnTileTextureLoad(const char16_t* name, HFile file, bool writable);
TrnTileTexture* TrnTileTextureSolid();
// Fills the record's images and colour with the white substitute (old images freed).
void TrnTileTextureWhite(TrnTileTexture* record);
TrnTileTexture* TrnTileCacheFind(TrnTileCache* cache, const char16_t* name);
// Destroys every record, the cache's slots and the tile list, and closes the atlas texture.
void TrnTileCacheClear(TrnTileAtlas* atlas);
// Reads a bloated file's parts into the record (nothing changed on false, logged).
bool TrnTileReadBloated(TrnTileTexture* record, uint32_t bytes, const void* data);
// Whether the bytes end with the bloated trailer.
bool TrnTileIsBloated(uint32_t bytes, const void* data);
// The tile set of a 256 x 256 DXT3 image's 64 x 64 level (levels 2 on of `image`, its
// chain complete): a 128 x 128 DXT3 image of four levels in tile-contiguous order.
void** TrnBloatMakeLoTiles(void* const* image);
// The colour word of the image's 1 x 1 level block (16 bytes, DXT3).
uint16_t TrnBloatColorOf(const uint8_t block[16]);
// Turns a DXT3 block by 180 degrees in place.
void TrnDxt3TurnBlock(uint8_t block[16]);
// Reorders a 128 x 128 DXT3 image's four levels into tile-contiguous order.
void TrnTileSetTileOrder(void* const* dest, void* const* source);
// Test hook: the write-back of a bloated file (null: FileWrite).
typedef void (*TrnTileWriteProc)(HFile file, const void* data, uint32_t bytes);
void TrnTileSetWriteHook(TrnTileWriteProc proc);

void TrnTileAtlasReset(TrnTileAtlas* atlas, unsigned count);
void TrnTileAtlasAdd(TrnTileAtlas* atlas, TrnTileTexture* tile);

struct TrnTex {
    uint32_t m_displayMode = 0;
    uint32_t materialVariant = 0;
    HGrTexture m_overlayTexture = nullptr;
    HGrTexture blackTexture = nullptr;
    uint32_t texQuality = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    uint32_t shadowColor = 0;
    float lightAngle = 0.6981317f;
    float lightDir[3] = {0.7660444f, 0, 0.6427876f};
    TArray<uint16_t> tileColors;
    TrnTileAtlas atlas;
    RandomSeed random = {};
    uint32_t cornerChunk[2] = {UINT32_MAX, UINT32_MAX};
    uint8_t cornerOrder[TRN_CORNER_ORDER_BYTES] = {};
    uint8_t shadowBits[TRN_SHADOW_BITMAP_BYTES] = {};
    uint8_t* lightScratch = nullptr;
    void** m_lightMap = nullptr;
    void** m_loResBuffer = nullptr;
    uint32_t programState[TRN_PROGRAM_STATES] = {1, 1, 1};
    float nScale = 1.0f;
    float shinyHeight = 0;
    HGrTexture shinyTexture = nullptr;
    float shinyScale = 0;
    float shinyStrength = 0;
    // Terrain data beyond the blending's limits, logged once per terrain (TRN_TEX_LOGGED_*),
    // and the white tile a tile id without a tile texture draws.
    uint32_t limitsLogged = 0;
    TrnTileTexture* missingTile = nullptr;
};
constexpr uint32_t TRN_TEX_LOGGED_LAYERS = 0x1;
constexpr uint32_t TRN_TEX_LOGGED_MISSING = 0x2;
constexpr uint32_t TRN_TEX_LOGGED_COUNT = 0x4;

struct TrnTerrain {
    uint32_t type;
    uint32_t dims[2];
    uint32_t chunkDims[2];
    uint32_t flags;
    float rect[4];
    TrnMapMgr mapMgr;
    uint32_t debugOverlay;
    TrnChunkMgr chunkMgr;
    TrnTaskQueues tasks;
    TrnTex tex;
    TrnUpdate update;
};

// The record with every member built, the preferences applied and, with flag 0x20, the
// alternate materials selected; the maps are not filled.
TrnTerrain* TrnConstruct(const uint32_t dims[2], const float rect[4], uint32_t flags);

// ---- triangulation (TrnTri.cpp) ---------------------------------------------------------------------
constexpr unsigned TRN_TRI_NODES = 4094;                 // levels 0 to 10 of a 32 x 32 box
constexpr unsigned TRN_GRID_SIDE = CHUNK_SIZE + 1;       // 33 grid points a side
constexpr unsigned TRN_GRID_POINTS = TRN_GRID_SIDE * TRN_GRID_SIDE;
constexpr unsigned TRN_TRI_NO_PARTNER = 0xFFFF;
constexpr unsigned TRN_LIGHTMAP_RECIPS = 256;
constexpr unsigned TRN_DXT_RECIPS = 440;

// One node of the canonical bintree of a 32 x 32 box: its vertex ids (apex, left, right),
// the node sharing its base (across the box's boundary when the base lies on it), whether
// one of its sides lies on the boundary, the direction from its base to its apex (0 to 7)
// and the size of the box level it belongs to.
struct TrnTriInfo {
    uint16_t vertex[3];
    uint16_t partner;
    uint8_t onBoundary;
    uint8_t orientation;
    uint8_t levelSize;
};
extern TrnTriInfo g_trnTris[TRN_TRI_NODES];
extern uint16_t g_trnGridId[TRN_GRID_SIDE][TRN_GRID_SIDE]; // [y][x]: the vertex id of grid point (x, y)
extern uint8_t g_trnIdPoint[TRN_GRID_POINTS][2];           // the grid point {x, y} of a vertex id
// For a box below a leaf (numbered like the box tree, relative to the leaf): the two nodes
// filling it, the one with a leg on its left side first.
extern uint16_t g_trnHalfTris[TRN_SPLIT_BOXES][2];
extern float g_trnTexCoord[TRN_GRID_SIDE];
// The light map's DXT5 index reciprocals: 458,752 / i.
extern uint32_t g_trnLightMapRecip[TRN_LIGHTMAP_RECIPS];
// The DXT1 encoder's key-range reciprocals, four equal lanes each: A, B, C.
extern uint16_t g_trnDxtRecip[3][TRN_DXT_RECIPS][4];
void TrnBoxTablesInit();
unsigned TrnTriLevel(unsigned node);

constexpr uint32_t EDGE_VERTICAL = 0x10;
constexpr uint32_t EDGE_HORIZONTAL = 0x20;
constexpr uint32_t EDGE_LEFT = 0x11;
constexpr uint32_t EDGE_RIGHT = 0x12;
constexpr uint32_t EDGE_TOP = 0x24;
constexpr uint32_t EDGE_BOTTOM = 0x28;

// The triangle bits of one box: bit offset + t set when node t exists.
struct TrnTriMapView {
    uint8_t* bits;
    unsigned offset;
    unsigned nodeCount;
};
TrnTriMapView TrnTriMapOf(TrnBoxMap* map, unsigned box);
bool TrnTriExists(const TrnTriMapView& view, unsigned node);
bool TrnTriIsSplit(const TrnTriMapView& view, unsigned node);
// Splits node t (making it exist first when needed); answers how many of its children
// have a side on the box's boundary, the last of them in *edgeChild.
unsigned TrnTriSplit(TrnTriMapView* view, unsigned node, unsigned* firstChild, unsigned* edgeChild, int* forced);

struct TrnPendingSplit {
    uint32_t box;
    uint32_t edge;
};
typedef TArray<TrnPendingSplit> TrnPendingList;
void TrnBoxTriangulate(TrnChunk* chunk, unsigned leaf, const uint32_t dims[2], TrnPendingList* pending,
                       TArray<TrnTransfer>* transfers);
void TrnForceSplit(TrnChunk* chunk, unsigned box, uint32_t edge, const uint32_t dims[2], TrnPendingList* pending,
                   TArray<TrnTransfer>* transfers);
void TrnRecordEdgeSplit(TrnChunk* chunk, unsigned box, unsigned node, const uint32_t dims[2], TrnPendingList* pending,
                        TArray<TrnTransfer>* transfers);
void TrnSendSplits(TrnChunk* chunk, const uint32_t dims[2], TrnChunk* neighbour, unsigned direction,
                   TArray<TrnTransfer>* transfers);
void TrnQueueNeighbourTransfers(TrnChunk* chunk, TArray<TrnTransfer>* transfers);
void TrnChunkTriangulate(TrnChunk* chunk, const uint32_t dims[2], TArray<TrnChunkCoord>* triangulationList,
                         TArray<TrnTransfer>* transfers);
void TrnChunkBuildIndices(TrnChunk* chunk);
// The leaf triangles of the current box map as vertex ids (apex, left, right), at most
// 6,144; *range is the largest id + 1 (1 for none).
unsigned TrnChunkEmitIndices(TrnChunk* chunk, uint16_t* out, unsigned* range);

// The edge-node pool: a chunk record's four lists join as users when it is made and
// leave when it is freed; the blocks go when the last chunk has gone.
void TrnEdgePoolJoin();
void TrnEdgePoolLeave();
void TrnEdgeListFree(TrnEdgeList* list);
void TrnEdgeListPush(TrnEdgeList* list, uint32_t box);
// Frees the pool's blocks when no chunk record uses it (terrain destruction).
void TrnEdgePoolRelease();
unsigned TrnEdgePoolBlockCount();

// ---- chunk geometry (TrnGeometry.cpp) ---------------------------------------------------------------
constexpr uint32_t TRN_CELL_VERTEX_FVF = 0xF05;
constexpr unsigned TRN_CELL_VERTEX_BYTES = 56;
constexpr unsigned TRN_CELL_VERTICES = 4096;
constexpr uint32_t TRN_VERTEX_FVF = 0x105;
constexpr uint32_t TRN_OVERLAY_BORDER_COLOR = 0x6000FF00;
constexpr uint32_t TRN_OVERLAY_MIDDLE_COLOR = 0x600F0FFF;
struct TrnVertex {
    float position[3];
    float normal[3];
    float tex[2];
};
static_assert(sizeof(TrnVertex) == TRN_VERTEX_BYTES);
struct TrnCellVertex {
    float position[3];
    float normal[3];
    float tex[4][2];
};
static_assert(sizeof(TrnCellVertex) == TRN_CELL_VERTEX_BYTES);

void TrnBuildVertices(TrnUpdate* update, TrnTerrain* terrain, const uint32_t coord[2]);
void TrnBuildCellVertices(TrnUpdate* update, TrnTerrain* terrain, const uint32_t coord[2]);
void TrnSampleNormal(const TrnTerrain* terrain, const uint32_t sample[2], float normal[3]);
void TrnChunkComputePeaks(TrnUpdate* update, TrnTerrain* terrain, const uint32_t coord[2]);
void TrnMakeGeoset(TrnTerrain* terrain, TrnChunk* chunk);
void TrnChunkInstall(TrnChunk* chunk, TrnTerrain* terrain);
HGrModel TrnChunkDebugOverlay(TrnChunk* chunk, TrnTerrain* terrain);
// The seeding of the texturing's generator for a chunk's cells.
void TrnTexSeedChunk(TrnTex* tex, const uint32_t coord[2]);
// A plain white material lit by the vertex colour (the geometry's own tests draw with it).
HGrMaterial TrnPlaceholderMaterial();

// The classification of a chunk by distance (TrnLod.cpp), the light task's intensity
// update (TrnIntensity.cpp) and the texture task (TrnTex.cpp, TrnTexLight.cpp).
// 0 nothing to do, 1 the chunk must be rebuilt, 2 it must be retextured.
enum : int { TRN_CLASSIFY_KEEP = 0, TRN_CLASSIFY_REBUILD = 1, TRN_CLASSIFY_RETEXTURE = 2 };
int TrnChunkClassify(TrnTerrain* terrain, TrnChunk* chunk);
void TrnChunkPredecimate(TrnTerrain* terrain, TrnChunk* chunk);
// The light task's work: the intensity of every sample of the rect {x0, y0, x1, y1}
// (half-open, x1 and y1 clamped to dims + 1) from the current heights and light direction.
void TrnIntensityRect(TrnTex* tex, TrnTerrain* terrain, const uint32_t sampleRect[4]);
// Phase 0 of a texture task, after the runner has claimed the chunk: the corner orders.
void TrnTexBeginChunk(TrnTerrain* terrain, TrnChunk* chunk);
// Texture phases 1 to 5: 0 with nothing changed when the allowance is too small, else
// the phase's cost charged, its work done, the task's next phase set and 1.
int TrnTexRunPhase(TrnTerrain* terrain, TrnTextureTask* task, TrnChunk* chunk, int64_t* allowance);
void TrnTexFreeImages(TrnTerrain* terrain, TrnChunk* chunk);
// Forgets the texturing's cached chunk when it lies in the chunk rectangle.
void TrnTexReleaseRect(TrnTex* tex, const uint32_t rect[4]);
// Phase 1: the chunk's shadow bitmap into shadowBits (clear, and logged, when its entry
// does not decode). Phase 2 (step word: row step below TRN_TEX_STEP_PACK, else packing):
// the chunk's 8-bit light map in the light scratch, then m_lightMap, a DXT5 image of
// (256 >> level) texels a side with every level.
int TrnTexShadowStep(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, int64_t* budget);
int TrnTexLightStep(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget);
int TrnTexLightRows(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget);
int TrnTexLightPack(TrnTex* tex, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget);
// One DXT5 block of a light map from 4 x 4 light values (rows stride bytes apart): alpha
// 255 - value, the colour half the shadow colour word pair with every index 0.
void TrnDxt5AlphaBlock(const uint8_t* values, unsigned stride, uint32_t shadowColor, uint8_t block[16]);

// ---- tile blending (TrnTexBlend.cpp) ---------------------------------------------------------------
// One layer of a cell: its tile id and the mask of the corners it covers.
struct TrnCellLayer {
    uint8_t tileId;
    uint8_t mask;
};
// The layers of a cell from its corners' tile ids and types and its corner-order byte,
// base first; up to four (terrain data should keep within three).
unsigned TrnTexCellLayers(const uint8_t ids[4], const uint8_t types[4], uint8_t order, TrnCellLayer layers[4]);
// Draws the cell's number and answers its base variant (cell bits when not 0).
unsigned TrnTexCellVariant(TrnTex* tex, unsigned cellBits);
// Phase 3 (step word: cell row | level offset << 16) and phase 4 of a chunk's colour image.
int TrnTexBlendLoStep(TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget);
int TrnTexBlendLoMips(TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget);
// The three layers' atlas coordinates of one cell's four vertices (sets 0 to 2).
void TrnTexBlendHiCell(TrnTex* tex, TrnTerrain* terrain, const uint8_t ids[4], uint8_t order, unsigned cellBits,
                       TrnCellVertex vertices[4]);
// Every cell of a per-cell chunk, in rows, after the chunk's corner orders are computed.
void TrnTexBlendHiChunk(TrnTerrain* terrain, const uint32_t coord[2], TrnCellVertex* cells);
// Passes over the next atlas slot (a tile id sharing an earlier id's record).
void TrnTileAtlasSkip(TrnTileAtlas* atlas);

// ---- DXT1 block blending (TrnDxt.cpp) ---------------------------------------------------------------
// A layer block is 16 bytes: 64 bits of 4-bit coverage (texel 0 lowest), then a DXT1 block.
// Blends the layers [layers, end), bottom first, into one DXT1 block; layers without
// coverage add nothing.
void TrnDxtBlend(const uint8_t* const* layers, const uint8_t* const* end, uint8_t out[8]);
// The cheap case first: a fully covering top layer (or, under an empty top, middle layer)
// is copied, two empty upper layers copy the bottom; otherwise the blend runs from the
// highest fully covering layer up to the highest one with coverage.
void TrnDxtBlendChoose(const uint8_t* const layers[3], uint8_t out[8]);
// One block of the next level from the 2 x 2 blocks source[0], [1], [stride], [stride + 1];
// a stride of 0 reduces a level of one block from that block alone.
void TrnDxtReduce(const uint8_t* source, unsigned stride, uint8_t out[8]);
// The encoder the blend and the reduction share, on 16 texels of 5/6/5-bit red, green, blue.
void TrnDxtEncodeColors(const uint8_t colors[16][3], uint8_t out[8]);
void TrnTexInit(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
void TrnTexSetQuality(TrnTex* tex, uint32_t value);
void TrnTexSetMaterialVariant(TrnTex* tex, TrnTerrain* terrain, uint32_t value);
void TrnTexSetTileTextures(TrnTex* tex, TrnTerrain* terrain, unsigned count, const char16_t* const* names);
void TrnTexSetShadowColor(TrnTex* tex, TrnTerrain* terrain, const uint8_t bgr[3]);
// The corner-order bytes of the chunk's cells into cornerOrder (once per chunk).
void TrnTexComputeCornerOrder(TrnTex* tex, const TrnTerrain* terrain, const uint32_t coord[2]);
// The byte of one cell from its corners' tile types.
uint8_t TrnTexCornerOrderByte(const uint8_t types[4]);
// The process-wide per-layer flag word of the terrain materials.
uint32_t TrnTexLayerFlags();
// The cube map a shiny chunk reflects at a point (a reference of the caller's).
HGrTexture TrnTexCubeMapAt(TrnTerrain* terrain, const float point[3]);

// The built-in data of the materials (TrnTexMaterialData.inc, written by the terrain's
// material tests): material records for devices without pixel programs, and the pixel
// and vertex programs, each a token stream of shader model 1.1.
enum : unsigned {
    TRN_RECORD_CHUNK,
    TRN_RECORD_CHUNK_ALT,
    TRN_RECORD_CHUNK_SHINY,
    TRN_RECORD_CHUNK_REFLECT,
    TRN_RECORD_CHUNK_DIAG,
    TRN_RECORD_CHUNK_DIAG_ALT,
    TRN_RECORD_CELLS,
    TRN_RECORD_CELLS_ALT,
    TRN_RECORD_CELLS_SHINY,
    TRN_RECORD_CELLS_REFLECT,
    TRN_RECORD_CELLS_DIAG,
    TRN_RECORD_CELLS_DIAG_ALT,
    TRN_RECORDS,
};
struct TrnRecordData {
    const uint8_t* bytes;
    unsigned count;
};
extern const TrnRecordData g_trnRecords[TRN_RECORDS];
extern const uint32_t g_trnPsPlainCells[], g_trnPsPlainChunk[], g_trnPsBumped[], g_trnPsReflect[];
extern const uint32_t g_trnVsBumped[], g_trnVsReflect[];
extern const unsigned g_trnPsPlainCellsCount, g_trnPsPlainChunkCount, g_trnPsBumpedCount, g_trnPsReflectCount;
extern const unsigned g_trnVsBumpedCount, g_trnVsReflectCount;

// Materials (TrnTexMaterial.cpp): each returns a new handle (null when the device makes none).
HGrMaterial TrnTexMaterialPlain0(TrnTex* tex, HGrTexture lightMap);
HGrMaterial TrnTexMaterialShiny0(TrnTex* tex, HGrTexture lightMap, HGrTexture cubeMap);
HGrMaterial TrnTexMaterialUnlit0(TrnTex* tex);
HGrMaterial TrnTexMaterialPlain(TrnTex* tex, HGrTexture colour, HGrTexture lightMap);
HGrMaterial TrnTexMaterialShiny(TrnTex* tex, HGrTexture colour, HGrTexture lightMap, HGrTexture cubeMap);
HGrMaterial TrnTexMaterialUnlit(TrnTex* tex, HGrTexture colour);
// The material of a chunk by display mode; colour is null for a per-cell chunk.
HGrMaterial TrnTexChunkMaterial(TrnTerrain* terrain, TrnChunk* chunk, HGrTexture colour, HGrTexture lightMap);
TrnTerrain* TrnImportData(const float mapRect[4], uint32_t flags, uint32_t bytes, const void* data,
                          const char16_t* deps, MsProgress* progress);
void TrnReleaseScratch();
void TrnSeamRecord(const char* format, ...);

// ---- the height codec (TrnHeightCodec.cpp) ----------------------------------------------------------
// Reads a byte range most significant bit first; bits beyond the range read as 0 and a
// position never moves past the range's end.
struct TrnBitReader {
    const uint8_t* data;
    uint32_t length;
    uint64_t pos;   // bits consumed
    uint64_t total; // bits in the range
};
void TrnBitReaderInit(TrnBitReader* reader, const uint8_t* data, uint32_t length);
uint32_t TrnBitReaderPeek(const TrnBitReader* reader, unsigned bitCount); // 1..32 bits
void TrnBitReaderSkip(TrnBitReader* reader, unsigned bitCount);           // 1..31 bits
uint32_t TrnBitReaderRead(TrnBitReader* reader, unsigned bitCount);       // peek, then skip
unsigned TrnBitReaderValidBits(const TrnBitReader* reader);               // 0: exhausted
void TrnBitReaderAlign(TrnBitReader* reader);
uint32_t TrnBitReaderBytesConsumed(const TrnBitReader* reader);

constexpr unsigned TRN_HUFFMAN_MAX_ALPHABET = 1024;
constexpr unsigned TRN_HUFFMAN_MAX_LENGTH = 31;
constexpr unsigned TRN_HEIGHT_ALPHABET = 1024;
constexpr unsigned TRN_HEIGHT_MAX_LENGTH = 18;
constexpr unsigned TRN_HEIGHT_ESCAPE = 1023;

struct TrnHuffmanTable {
    uint32_t alphabet;
    uint32_t total;
    uint32_t maxLength;
    uint32_t counts[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint16_t symbols[TRN_HUFFMAN_MAX_ALPHABET];
};
void TrnHuffmanTableInit(TrnHuffmanTable* table, uint32_t alphabet, uint32_t maxLength);
// false when the stream ends inside the counts, or the table could not be a prefix code
// (a count width above 31 bits, more symbols than the alphabet, lengths beyond Kraft's
// inequality).
bool TrnHuffmanTableRead(TrnHuffmanTable* table, TrnBitReader* reader, unsigned countWidthBits);
void TrnHuffmanTableFree(TrnHuffmanTable* table);

struct TrnHuffmanFirstByte {
    uint16_t symbol;
    uint8_t length; // 0: no code of 8 bits or fewer starts with this byte
};
constexpr uint32_t TRN_HUFFMAN_NO_CODE = 0xFFFFFFFF;
struct TrnHuffmanDecoder {
    const TrnHuffmanTable* table;
    TrnHuffmanFirstByte firstByte[256];
    uint32_t firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t lastCode[TRN_HUFFMAN_MAX_LENGTH + 1]; // TRN_HUFFMAN_NO_CODE: no symbol of the length
};
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanTable* table);
uint32_t TrnHuffmanDecoderDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader);
void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder);

struct TrnValuePair {
    int32_t base;
    uint32_t width; // 1..16 bits
};
// One 4 x 4 block into out (row stride 32 floats).
bool TrnHeightBlockDecode(TrnBitReader* reader, const TrnValuePair& dc, const TrnValuePair& escape,
                          const TrnHuffmanDecoder* decoder, float* out);
// One chunk: its pairs, its table and 64 blocks, into 1,024 floats.
bool TrnHeightChunkDecode(TrnBitReader* reader, float* out);
// All chunks of dims from *cursor: appends dims.x * dims.y floats (little-endian) to out;
// on success the cursor moves past the stream's final padding.
bool TrnCodecHeightDecode(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out);
void TrnHeightsChunkToRows(const uint32_t dims[2], const float* chunks, float* rows);
void TrnHeightsRowsToChunks(const uint32_t dims[2], const float* rows, float* chunks);

// ---- intensity (TrnIntensity.cpp) ----------------------------------------------------------------------
// The share of direct light on a sample from its height and its four neighbours' (up is
// the previous row).
uint8_t TrnIntensityCompute(float h, float up, float left, float right, float down, const float lightDir[3]);
// Appends dims.x * dims.y bytes in chunk order from chunk-ordered heights.
void TrnIntensityBuild(const uint32_t dims[2], const float lightDir[3], const float* heights, TArray<uint8_t>* out);

// ---- the Terrain chunk (TrnTerrainData.cpp) --------------------------------------------------------------
constexpr uint32_t TRN_DATA_SIGNATURE = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;
constexpr unsigned TRN_DATA_HEADER_BYTES = 26;
constexpr unsigned TRN_SHINY_BYTES = 17;
constexpr float TRN_MAX_RANGE = 63.0f * 3072.0f;
constexpr float TRN_MAX_HEIGHT = 1048576.0f; // no stored height field decodes beyond it
enum : unsigned {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TILE_IDS = 2,
    TRN_TAG_CELL_BITS = 3, // and, at its later position, the shiny values
    TRN_TAG_TILE_TYPES = 4,
    TRN_TAG_TILE_FLAGS = 5,
    TRN_TAG_SHADOWS = 7,
    TRN_TAG_INTENSITY = 9,
    TRN_TAG_END = 255,
};

// The bloated header: 26 packed bytes, read and written field by field.
struct TrnDataHeader {
    uint32_t dims[2];
    float range;
    float lightAngle;
    uint16_t shadowColor;
    float ambient;
    float diffuse;
};
void TrnDataHeaderWrite(const TrnDataHeader& header, uint8_t out[TRN_DATA_HEADER_BYTES]);
void TrnDataHeaderRead(const uint8_t in[TRN_DATA_HEADER_BYTES], TrnDataHeader* header);
// Each side a multiple of 32 from 32 to 4,096.
bool TrnDataDimsUsable(const uint32_t dims[2]);

// The texturing's settings the import hands over.
void TrnTexSetAmbient(TrnTex* tex, TrnTerrain* terrain, float value);
void TrnTexSetDiffuse(TrnTex* tex, TrnTerrain* terrain, float value);
void TrnTexSetLightAngle(TrnTex* tex, TrnTerrain* terrain, float angle);
void TrnTexSetShadowColorWord(TrnTex* tex, TrnTerrain* terrain, uint16_t word);
// Stores the shiny settings and, with a device, sets their shader constants.
void TrnTexSetShiny(TrnTex* tex, TrnTerrain* terrain, float strength, float scale, float nScale, float height,
                    const char16_t* texture);
