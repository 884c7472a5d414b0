// ZnLocal: the zone set's insides, for the zone files and their tests.
//
// A zone set has four parts: the definitions (CDefs), the model tables (CModels), the
// zone map (CMap: the level windows and clusters near the camera) and the zone store
// (CZones: polygons, BSP nodes, coverage bytes, the partition). Definitions live while
// a zone refers to them; zones, definitions and models do not change after the load.
#pragma once

#include "Engine/Map/Zones/Zones.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Services/Partition/Partition.h"

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

HANDLE_TYPE(HGrTexture);
HANDLE_TYPE(HGrGeoset);
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrMaterial);
struct ZonePlacement;

namespace IZones {

// ---- levels -------------------------------------------------------------------------------------
// A level-L cell is 96·2^L units; the window half-size d(L) and draw distance D(L) follow
// from the density factor q.
constexpr float ZONE_SAMPLE = 96.0f;
constexpr float ZONE_COVERAGE_CELL = 192.0f;
constexpr unsigned ZONE_MAX_VERTICES = 100;
constexpr unsigned ZONE_MAX_LAYER_MODELS = 256;
constexpr uint32_t ZONE_MAX_DEF_ID = 65535;
uint32_t LevelN(unsigned q, unsigned level);
uint32_t LevelHalfSize(unsigned q, unsigned level);     // d(L), in cells
float LevelDrawDistance(unsigned q, unsigned level);    // D(L), world units
unsigned LayerLevel(float radius);                      // 0 to 4
float LayerFadeStart(unsigned q, unsigned level, unsigned cls);

// ---- definitions ------------------------------------------------------------------------------
struct Layer {
    uint32_t level;
    uint32_t cls;
    float fadeStart;
    float radius;
    float spacing;
    float density;
    float scaleVariance;
    uint32_t pattern;
    uint32_t modelCount;
    float* cumulative;
    uint32_t* modelFlags;
    const char16_t** modelNames;
    void** models; // ClusterModel (level 0) or PropModel (levels 1-4), filled on first use
    float* modelFade;
};

struct Def {
    virtual ~Def() = default;
    std::u16string name;
    uint32_t id = 0;
    uint32_t refCount = 0;
    uint32_t layerCount = 0;
    std::vector<Layer> layers;
    // The per-model arrays; each layer points at its own consecutive slice.
    std::vector<float> cumulative;
    std::vector<uint32_t> modelFlags;
    std::vector<std::u16string> nameStore;
    std::vector<const char16_t*> modelNames;
    std::vector<void*> models;
    std::vector<float> modelFade;
};

// The chunk's arrays of one definition, as read.
struct DefData {
    uint32_t id;
    uint32_t layerCount;
    const uint32_t* cls;
    const float* radius;
    const float* spacing;
    const float* density;
    const float* scaleVariance;
    const uint8_t* pattern;
    const uint32_t* modelCount;
    const float* cumulative;
    const uint32_t* modelFlags;
    const char16_t* const* names; // totalModels names
};

class CDefs {
public:
    CDefs();
    ~CDefs();
    // 0 when the id is taken (logged); id 0 takes a free id.
    Def* Create(unsigned q, const DefData& data);
    Def* Lookup(uint32_t id) const;
    void Release(Def* def);
    void Purge();
    unsigned Count() const { return (unsigned)m_defArray.size(); }

private:
    std::vector<Def*> m_defArray; // entry 0 is always null
    std::vector<uint32_t> m_freeIds;
};

// ---- model tables -----------------------------------------------------------------------------
struct ClusterModel {
    virtual ~ClusterModel() = default;
    std::u16string name;
    uint32_t index; // 1-based, in order of registration
    uint32_t width, height;
};

struct PropModel {
    virtual ~PropModel() = default;
    std::u16string name;
    float collisionRadius = 0;
    float height = 0;
    float viewDistance = 3000.0f;
    uint32_t flag = 0;
};

// One collision shape {type, a, b, c} of a prop model's collision data.
struct CollisionShape {
    uint32_t type;
    float a, b, c;
};

// The prop-model fields from collision shapes and the collision flags word.
void PropModelApplyShapes(PropModel* model, const CollisionShape* shapes, unsigned count, uint32_t flags);

class CModels {
public:
    ~CModels();
    // Registers cluster models anew (the old ones go): names[i] with size code codes[i];
    // a name met before keeps its first entry.
    void RegisterClusterModels(unsigned count, const char16_t* const* names, const uint8_t* codes);
    const ClusterModel* FindClusterModel(const char16_t* name) const;
    unsigned ClusterModelCount() const { return (unsigned)m_cluster.size(); }
    const ClusterModel* ClusterModelAt(unsigned i) const { return m_cluster[i]; }
    // Made on first use from the model file's collision data.
    PropModel* GetPropModel(const char16_t* name);
    void Clear();

private:
    std::vector<ClusterModel*> m_cluster;
    std::unordered_map<std::u16string, PropModel*> m_prop; // key folded to upper case
};

// Texture size of a 4-bit size code: 8 << ((k + 1) / 2) by 8 << (k / 2).
inline uint32_t SizeCodeWidth(unsigned code) {
    return 8u << ((code + 1) / 2);
}
inline uint32_t SizeCodeHeight(unsigned code) {
    return 8u << (code / 2);
}

// ---- zones ---------------------------------------------------------------------------------------
struct BspNode {
    float px, py;
    float dx, dy;
    int32_t front; // -1: inside leaf
    int32_t back;  // -1: outside leaf
};

struct Vertex {
    float x, y;
};

struct Zone {
    uint32_t coverageOffset = 0;
    int32_t coverageRect[4] = {}; // x0, y0, x1, y1 in 192-unit cells
    int32_t bspRoot = -1;
    Def* def = nullptr;
    PartitionObject partition;
    uint32_t seed = 0;
    float altitude = 0;
    uint32_t vertexCount = 0;
    uint32_t firstVertex = 0;
};

// A zone layer that applies to the placement chunk being populated.
struct LayerEntry {
    Zone* zone;
    Layer* layer;
    unsigned coverage; // 1 partial, 3 full
};

struct Segment {
    float px, py;
    float dx, dy;
};

class CZones {
public:
    CZones(const float rect[4], bool client);
    ~CZones();
    // Adds a zone (BSP tree, then the stored coverage or, for coverageOffset -1, a new grid).
    Zone* Add(CDefs* defs, uint32_t defId, unsigned vertexCount, const Vertex* vertices, uint32_t seed,
              float altitude, uint32_t coverageOffset, const int32_t coverageRect[4]);
    void Tag(Zone* zone);
    // 0 none, 1 partial, 3 full.
    unsigned Coverage(const Zone* zone, unsigned level, int32_t cx, int32_t cy) const;
    unsigned CoverageCode(const Zone* zone, int32_t cellX, int32_t cellY) const; // a cell of the grid
    void Clear(CDefs* defs);
    void Shrink();

    // BSP tree of a zone and its tests (ZnBsp.cpp).
    void BspBuild(Zone* zone);
    int BspCircle(const Zone* zone, float x, float y, float r);
    int BspPoint(const Zone* zone, float x, float y) const;
    void BspSegment(const Zone* zone, const Segment& segment, bool* someInside, bool* whollyInside);

    float m_rect[4];
    bool m_client;
    TArray<uint8_t> m_coverage{16384};
    TArray<BspNode> m_nodes{16384};
    TArray<Vertex> m_vertices{16384};
    TArray<Zone*> m_zones{64};
    Partition m_partition;
    Environment* m_environment = nullptr;
    TrnTerrain* m_terrain = nullptr;
    // Placement collection: the caller's array (null outside), its flag, and the chunks
    // already handed out.
    TArray<ZonePlacement>* m_collect = nullptr;
    uint32_t m_skipZeroRadius = 0;
    std::set<std::tuple<uint32_t, int32_t, int32_t>> m_collected;
    // Reused by every population; empty between them.
    TArray<Zone*> m_reusableZoneArray{16};
    TArray<LayerEntry> m_reusableLayerArray{16};
    // The generator of the last layer entry as it was left (how many numbers it drew).
    RandomSeed m_lastGenerator = {0, 0};

private:
    void BuildCoverage(Zone* zone, const float box[4]);
    int32_t NewNode(const Segment& s);
    void BspInsert(int32_t root, const Segment& s);
    std::vector<int32_t> m_testStack;
    std::vector<std::pair<int32_t, Segment>> m_buildStack;
    std::vector<std::pair<int32_t, Segment>> m_segmentStack;
};

// ---- clusters and the zone map --------------------------------------------------------------------
constexpr uint8_t CLUSTER_FLAG_SECOND_TEXTURE = 0x1;
constexpr uint8_t CLUSTER_FLAG_MULTITEXTURED = 0x2;

struct ClusterTexture {
    HGrGeoset geoset;
    float rowU[3];
    float rowV[3];
    uint32_t flags;
};

struct Cluster {
    float x, y;
    float z;
    float texOffsetX, texOffsetY;
    HGrModel model;
    uint8_t alpha;
    uint8_t flags;
};

// The instance record of a placement cell; level-0 records name their cluster model by
// its 1-based index.
struct Prop {
    uintptr_t model;
    uint8_t mipLevel;
    uint8_t modelIndex;
    float position[3];
    float forward[3];
    float up[3];
    float fadeTimer;
    float opacity;
    Layer* layer;
    uint32_t lastFrame;
};

// The packing of an atlas: per texture its class and position, and the atlas size.
struct AtlasPacking {
    uint32_t width, height;
    std::vector<uint32_t> x, y;
    bool exceeded;
};
// Packs textures of the given sizes as buddy blocks (logged when over budget).
void AtlasPack(unsigned count, const uint32_t* widths, const uint32_t* heights, AtlasPacking* out);
unsigned AtlasClass(uint32_t w, uint32_t h);

constexpr unsigned SLOTS_PER_CHUNK = 5;
constexpr uint32_t ZONE_NO_RUN = 0xFFFFFFFF;

// One level's window of placement cells: a ring buffer of cell words (count in bits
// 29-31, occupied slots in 24-28, first record in 0-23) over the active rectangle.
struct LevelWindow {
    int32_t active[4] = {0, 0, 0, 0}; // x0, y0, x1, y1 in level cells; all 0 when empty
    TArray<uint32_t> cells{64};
    uint32_t width = 0, height = 0;
    int32_t origin[2] = {0, 0};
    int32_t ring[2] = {0, 0};
};

class CZoneSet;

class CMap {
public:
    CMap(const float rect[4], uint32_t flags, bool client);
    ~CMap();

    // ---- windows and instance storage (ZnMap.cpp) ----
    void CreateWindows();
    void DestroyWindows();
    void RefillWindows();
    uint32_t* CellWord(unsigned level, int32_t cx, int32_t cy);
    // The count of a held cell's records, its first record and occupied bits; 0 when empty.
    unsigned CellRead(unsigned level, int32_t cx, int32_t cy, const Prop** first, uint32_t* occupied);
    void CellStore(unsigned level, int32_t cx, int32_t cy, unsigned count, const uint8_t occupied[SLOTS_PER_CHUNK],
                   const Prop* records);
    void CellRelease(uint32_t* word);
    uint32_t Allocate(unsigned count);
    void Fill(unsigned level, const int32_t rect[4]);
    void Release(unsigned level, const int32_t rect[4]);
    void MoveWindow(unsigned level, int32_t cx, int32_t cy);
    void Update(const float eye[3], const float target[3]);
    void Render(unsigned pass, float step, float swayRate, uint32_t frame, TArray<HGrModel>* models);
    Cluster* GroupCluster(int32_t cx0, int32_t cy0);

    CZoneSet* m_set = nullptr;
    LevelWindow m_levels[ZONE_LEVEL_COUNT];
    float m_eye[3] = {0, 0, 0};
    float m_target[3] = {0, 0, 0};
    float m_viewDir[3] = {0, 0, 0};
    float m_viewDist = 0;
    TArray<Prop> m_props[SLOTS_PER_CHUNK];
    uint32_t m_freeHead[SLOTS_PER_CHUNK] = {ZONE_NO_RUN, ZONE_NO_RUN, ZONE_NO_RUN, ZONE_NO_RUN, ZONE_NO_RUN};
    float m_swayPhase = 0;
    uint32_t m_afsId = 0xFFFFFFFF;
    TArray<Prop*> m_visibleProps[2];       // normal view, reflection
    TArray<Cluster*> m_visibleClusters[2]; // normal view, reflection

private:
    void Gather(unsigned level, int32_t bx, int32_t by);
    void GatherClusters(int32_t bx, int32_t by);
    void FadeProp(Prop* prop, float step, const HGrModel* appended, unsigned count);

public:
    // After the chunk: the cluster texture table and atlas.
    void Finish(CZones* zones, CDefs* defs, CModels* models);
    void ReleaseClusters();
    // The cluster of the 4 x 4 group of level-0 cells from (cx0, cy0), from its records.
    void BuildCluster(CZones* zones, int32_t cx0, int32_t cy0, unsigned count, const Prop* records, Cluster* cluster);
    HGrMaterial ClusterMaterial(HGrTexture lightMap, bool secondTexture, uint8_t* clusterFlags);
    void ClusterFade(Cluster* cluster, const float eye[3]);
    void ClusterTextureTransform(const Cluster* cluster);
    void ClusterRelease(Cluster* cluster);

    float m_rect[4];
    uint32_t m_flags;
    bool m_client;
    unsigned m_q;
    int32_t m_levelRect[ZONE_LEVEL_COUNT][4]; // the map rectangle in level cells
    uint32_t m_materialFlags = 1;
    uint32_t m_inactive = 0;
    uint32_t m_propsInvalid = 1;
    TArray<ClusterTexture> m_textures{8};
    TArray<Cluster> m_clusters{64};
    HGrTexture m_atlas = nullptr;
    uint32_t m_atlasDims[2] = {0, 0};
};

// ---- population (ZnPopulate.cpp) ------------------------------------------------------------------
void ZnPopulateCell(CZoneSet* set, unsigned level, int32_t cx, int32_t cy);
void ZnPopulateChunk(CZoneSet* set, unsigned level, unsigned count, const LayerEntry* entries, int32_t cx, int32_t cy,
                     const float rect[4]);
// 0 accept, 1 accept on opaque ground texture, 2 reject.
unsigned ZnTestSite(CZoneSet* set, float x, float y, float r, float altitude, uint32_t flags, float normal[3]);
void ZnOrientInstance(const CZoneSet* set, const float position[3], const float normalIn[3], uint32_t flags,
                      float heading, float forward[3], float up[3]);
// The pattern noise at the integer pair (a, b) scaled by k.
float ZnPatternNoise(int32_t a, int32_t b, float k);
extern const float g_znPatternNoise[16][16];
// Opacity of a level 1-4 instance at (x, y) for the eye.
float ZnDistanceOpacity(const CMap* map, const Layer* layer, unsigned modelIndex, float x, float y);

class CZoneSet {
public:
    CZoneSet(const MapParams* params, uint32_t flags, bool client);
    ~CZoneSet();
    CDefs m_defs;
    CModels m_models;
    CMap m_map;
    CZones m_zones;
    uint32_t m_active = 1;
};

// ---- the chunk (ZnChunk.cpp) ---------------------------------------------------------------------
int ChunkImport(CZoneSet* set, uint32_t bytes, const uint8_t* data, const char16_t* names);

} // namespace IZones
