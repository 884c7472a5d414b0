// Terrain: the map's ground as a height field of samples 96 units apart, cut into
// chunks of 32 x 32 cells, with its per-sample maps (heights, tile ids, intensity) kept
// in block grids, the per-tile lists and the per-chunk shadow data. The map creates and
// ends a terrain through its Terrain chunk's handlers and reaches it only through the
// functions here. Everything runs on the game thread; the two preferences are
// process-wide and outlive every terrain.
//
// Guarantees: a terrain is never half built (creation cannot fail; an import that fails
// yields no terrain); a stored shadow field is read only within the bytes it was given,
// and a field that does not fit leaves the shadow data as it was before the read.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct MsProgress;
struct TrnTerrain;
struct TrnShadowData;
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrGeoset);
HANDLE_TYPE(HGrTexture);

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;
constexpr unsigned XY_DIST = 96;        // world units between neighbouring samples
constexpr unsigned CHUNK_SIZE = 32;     // samples per chunk side
constexpr unsigned CHUNK_SIZE_LOG2 = 5;
constexpr float CHUNK_DIMS = 3072.0f;   // world units per chunk side
constexpr unsigned TRN_MAX_DIMS = 4096; // samples per axis

// Preferences (the map's preference numbers): 1 reflections 0..3, 2 texture quality 0..4.
constexpr unsigned TRN_PREF_REFLECTIONS = 1;
constexpr unsigned TRN_PREF_TEX_QUALITY = 2;
constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;

// ---- block grids ------------------------------------------------------------------------------------
// A per-sample map of dims.x + 1 by dims.y + 1 cells stored in 32 x 32-cell blocks: one
// block per chunk, and a thin right column and bottom row of edge blocks that share
// physical blocks (edge block r holds only its column 0, bottom block k only its row 0).
// Cell (cx, cy) of a block lies at element 32 cy + cx.
template <class T>
struct BlockGrid {
    uint32_t dims[2] = {};
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    TArray<T*> blocks; // blocksX * blocksY, row-major; blocks[0] is the storage's address
};

// Walks a rectangle {x0, y0, x1, y1} (x1, y1 exclusive) row by row, x fastest. The caller
// sets rect, then seeks; cell is the current cell and runEnd the last cell of the run
// inside the current block.
template <class T>
struct BlockGridCursor {
    const BlockGrid<T>* grid;
    uint32_t rect[4];
    uint32_t x, y;
    T* const* block; // the current block's slot in grid->blocks
    uint32_t run;    // cells of the rectangle left in this block's row, counting the current one
    T* cell;
    T* runEnd;
};

// cellBytes is 1 or 4 by the grid's type. The interior blocks are left uncleared; the
// edge area is zero.
void BlockGridInit(BlockGrid<float>* grid, const uint32_t dims[2]);
void BlockGridInit(BlockGrid<uint8_t>* grid, const uint32_t dims[2]);
void BlockGridFree(BlockGrid<float>* grid);
void BlockGridFree(BlockGrid<uint8_t>* grid);
// Places the cursor on cell (x, y) of its rectangle's walk; a cell whose block lies
// beyond the grid puts it on cell (0, 0) (reported).
void BlockGridCursorSeek(BlockGridCursor<float>* cursor, uint32_t x, uint32_t y);
void BlockGridCursorSeek(BlockGridCursor<uint8_t>* cursor, uint32_t x, uint32_t y);

// One cell on: along the run, into the next block of the row, or to the next row.
void TrnGridCursorNext(BlockGridCursor<float>* cursor);
void TrnGridByteCursorNext(BlockGridCursor<uint8_t>* cursor);
// n cells on along the rectangle, as n single steps would go.
void TrnGridCursorSkip(BlockGridCursor<float>* cursor, uint32_t n);
// The value one row above, or one column left of, the current cell (which must not be
// on the grid's first row, or first column).
float TrnGridCursorAbove(const BlockGridCursor<float>* cursor);
float TrnGridCursorLeft(const BlockGridCursor<float>* cursor);

// ---- the terrain ------------------------------------------------------------------------------------
// Samples per axis for a map rectangle {x0, y0, x1, y1}: the width in samples rounded,
// 0 made 64, then up to a multiple of 32; rect out (may be null) keeps x0 and y1 and
// grows right and down to the dims.
void TrnAdjustDims(const float mapRect[4], uint32_t adjDims[2], float rect[4]);
// An empty terrain of the map rectangle: heights -100 (the last row and column 0), one
// tile of type 0 and flags 0, flat-ground intensity, no shadows.
TrnTerrain* TrnCreate(const float mapRect[4], uint32_t flags);
// A terrain from the bloated Terrain chunk body; null (logged) when it does not import.
TrnTerrain* TrnCreateFromData(const float mapRect[4], uint32_t flags, uint32_t bloatDataLength, const void* bloatData,
                              const char16_t* deps, MsProgress* progress);
void TrnDestroy(TrnTerrain* terrain);
// Converts a stripped Terrain chunk body to the bloated one, appended to buffer; false
// (logged) when the body does not convert. What was appended stays.
bool TrnBloatData(const float mapRect[4], uint32_t stripDataLength, const void* stripData, MsProgress* progress,
                  TArray<uint8_t>* buffer);
// The detail range in world units: kept as a window of round(range / 3,072) chunks, at least 3.
void TrnSetRange(TrnTerrain* terrain, float range);

// Start-up steps (world table): the chunks' fixed box and triangle tables, and the
// reciprocal tables of the light maps and of the DXT1 encoder.
void TrnTableInit();
void TrnLightMapRecipInit();
void TrnDxtRecipInit();

// ---- the per-frame work ------------------------------------------------------------------------------
// The camera moved: keeps the window of chunks around it, queues their work and, with
// run non-zero, runs queued steps within the frame's allowance.
void TrnUpdateFrame(TrnTerrain* terrain, const float camera[3], const float lookPoint[3], int run);
// Appends the models of the window's visible built chunks; view 0 the normal, 1 the reflected grid.
void TrnCollectModels(TrnTerrain* terrain, int view, TArray<HGrModel>* models);
constexpr unsigned TRN_BUDGETS = 3; // levels 0, 1, 2: 3,000, 5,000 and 5,000,000 thousand units a frame
void TrnSetBudget(TrnTerrain* terrain, unsigned level);
void TrnSetUpdateEnabled(TrnTerrain* terrain, unsigned enabled);
// Process-wide: the window radius is multiplied by it (1 or 2; 0 counts as 1).
void TrnSetWindowScale(unsigned scale);
unsigned TrnGetWindowScale();
// Process-wide: a larger factor coarsens the chunks' boxes (at least 0.1); a given terrain
// re-evaluates its chunks.
void TrnSetLodFactor(TrnTerrain* terrain, float factor);
// Runs the queued work with a large allowance when any is queued.
void TrnFlushTasks(TrnTerrain* terrain);
// Rebuilds a chunk rectangle {x0, y0, x1, y1} (request flags: 1 recompute errors, 2 relight).
void TrnInvalidateRect(TrnTerrain* terrain, const uint32_t rect[4], uint32_t requestFlags);

void TrnGetDims(const TrnTerrain* terrain, uint32_t dims[2]);
void TrnGetRect(const TrnTerrain* terrain, float rect[4]);

// The process-wide preferences. Set stores (the caller applies); Get answers.
void TrnPrefsSet(unsigned pref, uint32_t value);
uint32_t TrnPrefsGet(unsigned pref);
// The preferences as the process starts with them (tests that ran a start).
void TrnPrefsResetForTests();
// Brings the terrain's texturing in line with the texture quality preference.
void TrnPrefsApply(TrnTerrain* terrain);

// ---- tiles and per-sample maps ----------------------------------------------------------------------
uint32_t TrnMapGetTileFlags(const TrnTerrain* terrain, const uint32_t sample[2]);
const uint32_t* TrnMapGetTileFlagList(const TrnTerrain* terrain, uint32_t* count);
// Cursors over a sample rectangle {x0, y0, x1, y1} (x1 <= dims.x + 1, y1 <= dims.y + 1),
// placed on (x0, y0).
void TrnMapHeightCursor(BlockGridCursor<float>* out, const TrnTerrain* terrain, const uint32_t rect[4]);
void TrnMapTileCursor(BlockGridCursor<uint8_t>* out, const TrnTerrain* terrain, const uint32_t rect[4]);
// The heights of samples (0 .. dims.x - 1, 0 .. dims.y - 1), row-major.
void TrnMapExportHeights(const TrnTerrain* terrain, uint32_t dims[2], TArray<float>* heights);

// ---- texturing -------------------------------------------------------------------------------------
// The display mode of the chunks' materials (0 the ground; 1 lays the overlay texture,
// of which a reference is kept, over it); a change retextures the window's chunks.
void TrnTexSetDisplayMode(TrnTerrain* terrain, uint32_t mode);
void TrnTexSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture);
// One RGB 565 word per tile id: the colour of its tile texture.
const uint16_t* TrnTexGetTileColors(TrnTerrain* terrain, uint32_t* count);
// The device-wide "lightAmbient" and "lightDiffusePlusAmbient" from the environment's light:
// colours as bytes {B, G, R}; the terrain is not read (it may be null).
void TrnTexSetLightConstants(TrnTerrain* terrain, const uint8_t diffuse[3], float diffuseScale,
                             const uint8_t ambient[3], float ambientScale, const float direction[3]);
// The light texture of the chunk holding a sample (x < dims.x, y < dims.y) as a new
// reference the caller closes, and in *level (may be null) the level it was built for;
// null and level 0 for a chunk without a record, null for one without a light texture.
HGrTexture TrnTexGetChunkLightMap(TrnTerrain* terrain, const uint32_t sample[2], int32_t* level);

// ---- queries at full resolution -------------------------------------------------------------------
// Up is -z. The highest ground (smallest z) under the circle (radius 0 counts as 1) and
// the averaged unit normal there; false (altitude 0, normal untouched) when the circle
// misses the terrain. With terrain flag bit 0 ground below z = 0 answers 0, (0, 0, -1).
bool TrnQueryAltitude(const TrnTerrain* terrain, const MathCircle& circle, float* altitude, MathVec3* normal);
// The sample rect {x0, y0, x1, y1} and chunk rect a circle can touch; false when it misses.
bool TrnQueryCircleRect(const TrnTerrain* terrain, const MathCircle& circle, uint32_t vertexRect[4],
                        uint32_t chunkRect[4]);
// One triangle (corners relative to the circle's centre): flags 1 lowers *altitude to
// the triangle's highest point under the circle, 2 adds its unit normal to *normalSum.
bool TrnQueryAltitudeTriangle(const MathVec3& a, const MathVec3& b, const MathVec3& c, float radius, unsigned flags,
                              float* altitude, MathVec3* normalSum);
// The unit normal of the cell triangle under the point, or averaged over the circle
// (weighted by 1 - d^2 / r^2; below a radius of 96 the point normal).
void TrnQueryNormalAtPoint(const TrnTerrain* terrain, const MathVec2& point, MathVec3* normal);
void TrnQueryNormal(const TrnTerrain* terrain, const MathCircle& circle, MathVec3* normal);
// Where p0-p1 first meets the ground from above, as the fraction t of the way; false
// when it does not (t is not written when the segment misses the terrain rect).
bool TrnQuerySegment(const TrnTerrain* terrain, const MathVec3& p0, const MathVec3& p1, float* t);
// A ray of at most 40,000 units; on a hit *distance becomes the hit's distance.
bool TrnQueryIntersect(const TrnTerrain* terrain, const MathVec3& origin, const MathVec3& direction, float* distance);

// The highest ground under the circle as the chunks are drawn now: their current
// triangles (brought up to date first), full resolution where a chunk has no record.
bool TrnQueryAltitudeLod(TrnTerrain* terrain, const MathCircle& circle, float* altitude);
// The drawn triangles touching a circle (inside the chunk window) or overlapping a
// quadrilateral (corners in clockwise order on the map), as a position-only geoset; the
// geoset and its content hash are the caller's and are replaced only when the content
// changes. At most 16,383 vertices (logged when cut); nothing collected releases it.
void TrnQueryGeoCircle(TrnTerrain* terrain, const MathCircle& circle, HGrGeoset* geoset, uint32_t* hash,
                       bool* changed);
void TrnQueryGeoQuad(TrnTerrain* terrain, const MathVec2 quad[4], HGrGeoset* geoset, uint32_t* hash, bool* changed);
unsigned TrnQueryCollectedCount(); // vertices of the last collection
// The profile under a line as the ground is drawn: its start at the drawn height, then
// every crossing of a drawn triangle's edge in order, at that edge's height; fewer than
// two points become {start, 0} and {end, 0}. False when the line misses the terrain.
bool TrnQueryLine(TrnTerrain* terrain, const MathVec2& start, const MathVec2& end, TArray<MathVec3>* lineVertices);
// Whether the chunk's light map is fully shaded (alpha 255) under the point; false off
// the terrain, for a chunk without a record or without a light map.
bool TrnQueryTextureOpaque(TrnTerrain* terrain, const MathVec2& point);
void TrnQueryReleaseScratch();

// ---- the sample grid --------------------------------------------------------------------------------
// Element 0 a chunk (3,072 units), 1 a sample cell (96 units).
void TrnGetElementSize(float size[2], unsigned element);
// The nearest sample to a point up to half a cell beyond the terrain; false further out.
bool TrnGetVertexCoord(const TrnTerrain* terrain, const float point[2], uint32_t coord[2]);
void TrnGetFullVertexRect(const TrnTerrain* terrain, uint32_t rect[4]);
// The samples a world rect {x0, y0, x1, y1} covers once its centre is snapped to a
// sample, aligned outward to a power of two; origin: the snapped centre's sample; size:
// the samples spanned before clipping. False when nothing of the terrain is covered.
bool TrnGetVertexRect(const TrnTerrain* terrain, const float worldRect[4], uint32_t alignment, uint32_t vertexRect[4],
                      int32_t origin[2], int32_t size[2]);

// ---- seam (tests): the terrain's later parts -----------------------------------------------------------
// The chunk work, texturing and import this terrain hands on answer as an empty terrain
// does and record each call ("TrnFlushTasks", "TrnTexSetQuality(3)", ...), in order.
unsigned TrnSeamCallCount();
const char* TrnSeamCall(unsigned index); // null past the end
void TrnSeamClearCalls();

// ---- tile texture files -------------------------------------------------------------------------
// Bloats a fetched tile texture file's bytes (a 256 x 256 DXT3 image): the image as KTTX,
// its tile set and colour in a chunk container, and the trailer that marks the file
// bloated, all in out (emptied first). False, logged, with out empty for anything else.
bool TrnTileTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out);
