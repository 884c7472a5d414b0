// GmMapLocal: the map module's insides that its own files, tests, fuzz targets and
// benchmarks share: the plain geometry behind the shared models, the DXT1 tile cutter
// and the frontier's field, chains and ribbons.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Game/Map/GmMap.h"

#include <cstddef>
#include <cstdint>

// ---- model geometry --------------------------------------------------------------------------
// Position and one texture-coordinate set.
struct GmMapTexVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(GmMapTexVertex) == 20);
constexpr uint32_t GM_MAP_TEX_VERTEX_FVF = 0x101;

// A one-layer material over a new texture of one level made from level 0's bytes
// (texture flags: a single level). Null when the graphics core refuses either.
HGrMaterial GmMapImageMaterial(unsigned format, const ImgDims& dims, const void* level0, size_t bytes, uint32_t texOp,
                               uint32_t layerFlags, uint32_t materialFlags, unsigned sortOrder);
// Gives a model the identity world transform (the map's models are placed by the view).
void GmMapModelSetIdentity(HGrModel model);
// A model of one geoset and one material with the identity world transform; null when
// either is null or the graphics core refuses. Both temporaries are closed either way.
HGrModel GmMapModelFromGeoset(HGrGeoset geoset, HGrMaterial material);
// A value of any float (not a number included) as an integer in [lo, hi]; not a
// number gives lo.
int64_t GmMapClampToInt(double value, int64_t lo, int64_t hi);

// The quad of tile (column, row): top-left, bottom-left, top-right, bottom-right.
void GmMapTileQuad(const float rect[4], const unsigned tiles[2], const unsigned tileSize[2], bool overlap,
                   unsigned column, unsigned row, GmMapTexVertex out[4]);
extern const uint16_t g_gmMapQuadIndices[6];

constexpr unsigned GM_MAP_BORDER_VERTICES = 16;
constexpr unsigned GM_MAP_BORDER_INDICES = 48;
void GmMapBorderVertices(const float inner[4], float width, const float outer[4], unsigned textureSize,
                         GmMapTexVertex out[GM_MAP_BORDER_VERTICES]);
extern const uint16_t g_gmMapBorderIndices[GM_MAP_BORDER_INDICES];
// The shading ramp: 32 rows of L8, 255 on the first row down to 0 on the last.
void GmMapBorderRamp(uint8_t out[GM_MAP_BORDER_RAMP_SIZE * GM_MAP_BORDER_RAMP_SIZE]);

// ---- the mission picture's tiles -------------------------------------------------------------
constexpr unsigned GM_MAP_DXT1_BLOCK_BYTES = 8;
constexpr unsigned GM_MAP_TILE_BLOCKS = GM_MAP_TILE_SIZE / 4;
constexpr size_t GM_MAP_TILE_BYTES = (size_t)GM_MAP_TILE_BLOCKS * GM_MAP_TILE_BLOCKS * GM_MAP_DXT1_BLOCK_BYTES;
// Tiles across and down a picture of width x height pixels.
void GmMapTileCount(uint32_t width, uint32_t height, unsigned tiles[2]);
// Fills one 256 x 256 DXT1 tile (GM_MAP_TILE_BYTES) from level 0 of a DXT1 picture of
// width x height pixels, laid out as ceil(width / 4) blocks a row and ceil(height / 4)
// block rows. Blocks beyond the picture are zeros.
void GmMapCutDxt1Tile(const uint8_t* source, uint32_t width, uint32_t height, unsigned tileX, unsigned tileY,
                      uint8_t* tile);

// ---- the frontier ----------------------------------------------------------------------------
struct GmMapFrontierNode {
    GmMapFrontierNode* prev;
    GmMapFrontierNode* next;
    float x, y;
    float gradX, gradY;
    float other; // the other side's influence
    uint32_t sequence; // creation order: fixes the member that stands for a closed chain

    bool IsHead() const { return !prev; }
    bool IsTail() const { return !next; }
    bool IsLinked() const { return prev || next; }
};

struct GmMapFrontierSample {
    float value;
    float gradX, gradY;
    float other;
};

struct GmMapControlPoint {
    uint32_t mission;
    THashLink hashLink;
    uint32_t faction;
    float x, y;
};
struct GmMapFactionRecord {
    uint32_t faction;
    THashLink hashLink;
    HGrMaterial material;
    float uScale;
    HGrModel model;
    bool dirty;
};

// Ribbon vertex: position, colour, one texture-coordinate set.
struct GmMapRibbonVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmMapRibbonVertex) == 24);
constexpr uint32_t GM_MAP_RIBBON_FVF = 0x109;

class CGmMapFrontierState {
public:
    CGmMapFrontierState();
    ~CGmMapFrontierState();
    CGmMapFrontierState(const CGmMapFrontierState&) = delete;
    CGmMapFrontierState& operator=(const CGmMapFrontierState&) = delete;

    void SetControlPoint(uint32_t mission, uint32_t faction, float x, float y);
    void RemoveControlPoint(uint32_t mission);
    void SetFalloff(float a, float start, float end, float bias);
    void SetCellSize(float cell);
    void SetAlphaBand(float low, float high);
    void MarkDirty();
    GmMapFactionRecord* FindOrCreateRecord(uint32_t faction);
    // A new reference to the faction's model, rebuilt when dirty; 0 when none.
    HGrModel GetFactionModel(uint32_t faction);

    GmMapFrontierSample SampleField(uint32_t faction, float px, float py) const;
    // Bounds (x0, y0, x1, y1), columns and rows of the raster; all 0 without points.
    void CalculateRasterBounds(float bounds[4], unsigned* columns, unsigned* rows) const;
    // Marching squares over the faction's field: fills m_heads with one member of
    // every chain (its head, or the fixed member of a closed chain).
    void TraceChains(uint32_t faction);
    // Ribbon vertices and indices of the traced chains.
    void BuildRibbon(float uScale, TArray<GmMapRibbonVertex>* vertices, TArray<uint16_t>* indices) const;
    void FreeChains();

    THash<GmMapControlPoint> m_points{HASH_OFFSET(GmMapControlPoint, hashLink)};
    THash<GmMapFactionRecord> m_records{HASH_OFFSET(GmMapFactionRecord, hashLink)};
    float m_k = 1, m_start = 0, m_end = 1000, m_bias = 0;
    float m_endSquared = 1000000, m_w0 = 1, m_slope = 0.001f, m_slopeEnd = 1;
    float m_cell = 100;
    float m_alphaLow = 0, m_alphaHigh = 0;
    TArray<GmMapFrontierNode*> m_heads;  // chain hooks, then heads
    TArray<GmMapFrontierNode*> m_nodes;  // every node made by the last trace
};

// Joins the intercepts of one raster cell into the chains (see GmMapFrontier.cpp).
// bottom and left are the incoming hooks; *outRight and *outTop receive the outgoing ones.
void GmMapFrontierLinkCell(GmMapFrontierNode* right, GmMapFrontierNode* top, GmMapFrontierNode* bottom,
                           GmMapFrontierNode* left, GmMapFrontierNode** outRight, GmMapFrontierNode** outTop,
                           TArray<GmMapFrontierNode*>* hooks);
// Replaces every hook by the head of its chain (the lowest-numbered member of a closed
// one), sorted by creation number without duplicates.
void GmMapFrontierFinishChains(TArray<GmMapFrontierNode*>* hooks);
// What is wrong with the chains of the last trace, or null when they keep their
// promises: every node reached once from the heads, links that agree both ways, heads
// in creation order without a previous node, closed chains entered at their first
// member. For tests and fuzz targets.
const char* GmMapFrontierChainFault(const CGmMapFrontierState& state);
// The ribbon alpha of an other-side influence.
unsigned GmMapFrontierAlpha(float other, float low, float high);

// ---- the map picture view and its fog ----------------------------------------------------------
// Where the view reads the explored map and the trail grid. By default the character
// client and the agent views; tests and fuzz targets hand in their own, null restores.
struct GmMapViewSources {
    const uint32_t* (*mapData)(uint32_t* wordCount);
    void (*mapDims)(uint32_t dims[2]);
    const uint16_t* (*trailGrid)(uint32_t dims[2]);
};
void GmMapSetViewSources(const GmMapViewSources* sources);
const GmMapViewSources* GmMapGetViewSources();

// The explored bit grid as the character client keeps it: rows of whole 32-bit words.
struct GmMapExploredGrid {
    const uint32_t* words;
    uint32_t wordCount;
    uint32_t width, height; // cells
};
GmMapExploredGrid GmMapExploredGridGet();
// Cells outside the grid, and cells whose word the grid lacks, are unexplored.
unsigned GmMapExploredMaskOf(const GmMapExploredGrid& grid, int64_t cellX, int64_t cellY);
// The explored values of a cell's corners from its mask: top-left, top-right,
// bottom-left, bottom-right (0, 0.25, 0.5, 0.75 or 1).
void GmMapCornerValues(unsigned mask, float corners[4]);

// Chunk vertex: position and two texture-coordinate sets (the picture, then (e, e)).
struct GmMapChunkVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(GmMapChunkVertex) == 28);
constexpr uint32_t GM_MAP_CHUNK_VERTEX_FVF = 0x301;
constexpr unsigned GM_MAP_CHUNK_VERTICES = GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS * 4;
constexpr unsigned GM_MAP_CHUNK_INDICES = GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS * 6;
void GmMapChunkVertices(const GmMapExploredGrid& grid, const float rect[4], uint32_t cellX0, uint32_t cellY0,
                        GmMapChunkVertex vertices[GM_MAP_CHUNK_VERTICES], uint16_t indices[GM_MAP_CHUNK_INDICES]);

// One DXT3 block of a cell: 4-bit alphas row by row, lowest nibble first, from the
// corner values; the colour half zero.
constexpr unsigned GM_MAP_DXT3_BLOCK_BYTES = 16;
void GmMapSatelliteAlphaBlock(unsigned mask, uint8_t block[GM_MAP_DXT3_BLOCK_BYTES]);

// A piece of the satellite alpha write: a tile and a texel rectangle of the whole layer
// inside that tile (x, y multiples of 4; width and height multiples of 4).
struct GmMapSatelliteRegion {
    uint32_t tile; // row-major
    uint32_t x, y, width, height;
};
// The pieces for a texel rectangle (x1, y1 exclusive): each tile's share from its
// block-aligned top-left corner, raised to a power of two of at most one tile, moved
// back from the layer's edge, and clipped to the tile.
void GmMapSatelliteRegions(const uint32_t rect[4], uint32_t tilesX, uint32_t tilesY, uint32_t tileSize,
                           TArray<GmMapSatelliteRegion>* regions);
// Called with every satellite alpha blit a view makes (tests and fuzz targets check the
// regions); null for none.
void GmMapSetSatelliteBlitHook(void (*hook)(const CGmMapView* view, const GmMapSatelliteRegion& region));

// One requested or loaded chunk of the picture.
struct GmMapChunk {
    uint32_t x, y; // the hash key
    float timer;   // fade-in seconds left
    HFile file;
    THashLink hashLink;
    float lastUsed; // view time
    TLink stateLink; // waiting or fading
    HGrModel model;
};
