// GmMap: the map windows' shared face: the queries over the mission table and the
// character's state that every map window asks (ports, how a location is shown, who
// holds a contested location, where a mission lies in the world picture), the model
// builders the map pictures share (tiled pictures and the border shading), the
// mission-picture layer, and the frontier between the two factions of world 2.
//
// Picture space: one unit is one picture pixel, y grows downward. Model space is
// picture space with y negated, so the map's models draw with y up.
//
// Values that come from the server (the active quest's mission, the territory value)
// never reach a table's range assertion: an id out of range is logged and read as
// "none". Mission ids handed in by our own callers are checked by assertions.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

struct ConstMissionClientData;
struct ConstMissionChapterData;

// ---- shared map queries --------------------------------------------------------------------
constexpr uint32_t GM_MAP_FACTION_NONE = 4;
constexpr uint32_t GM_MAP_PORT_EXTRA_MISSION = 857; // offered beside a port of its own world
// Result bits of GmMapGetMissionDisplayFlags.
enum : uint32_t {
    GM_MAP_SHOW_CLICKABLE = 0x1,
    GM_MAP_SHOW_IMAGE = 0x2,
    GM_MAP_SHOW_LABEL = 0x4,
};

// The ports a location of sourceWorld offers, most recent chapter first (empty for
// an observer).
void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList);
// How a mission's location is shown (GM_MAP_SHOW_* bits); *locked (may be null)
// tells whether it is still locked. A special location answers for its successor.
uint32_t GmMapGetMissionDisplayFlags(uint32_t mission, bool* locked);
// The faction holding a location of world 2: 0, 1 or GM_MAP_FACTION_NONE.
uint32_t GmMapGetMissionFaction(uint32_t mission);
// The interface colour id a faction is drawn in.
uint32_t GmMapFactionColour(uint32_t faction);
// The active quest's mission, MISSIONS when there is none.
uint32_t GmMapGetQuestMission();
// The mission's rectangle in the world picture (x0, y0, x1, y1) for the current map kind.
void GmMapMissionRect(uint32_t mission, uint32_t rect[4]);
// Where a mission's icon sits in the world picture; (+inf, +inf) when it has none
// here. viewRect (x0, y0, x1, y1) is the visible rectangle; an empty one shows nothing.
MathVec2 GmMapMissionIconPos(uint32_t mission, const float viewRect[4]);
// The mission's location, or the centre of its rectangle when it has none.
MathVec2 GmMapMissionLocation(uint32_t mission);
// Whether the map draws the character's trail.
bool GmMapShowsTrail(uint32_t mapKind, uint32_t flags);

// Where the queries read the mission table and the character's state. By default the
// constant tables and the client modules; tests hand in rows and state of their own,
// null restores the defaults.
struct GmMapSources {
    const ConstMissionClientData* (*mission)(unsigned index);
    const ConstMissionChapterData* (*chapter)(unsigned index);
    const uint32_t* (*worldMissions)(unsigned world, unsigned* count);
    const uint32_t* (*travelBits)(uint32_t* wordCount); // bit n: mission n is open for travel
    bool (*isObserver)();
    uint32_t (*controlledFlag11)();
    uint32_t (*chapterAccess)();
    uint32_t (*questMission)(); // as the server sent it: may be out of range
    uint32_t (*territoryValue)();
    uint32_t (*mapKind)(); // 0: an outpost
    uint32_t (*world)();
};
void GmMapSetSources(const GmMapSources* sources);
const GmMapSources* GmMapGetSources();

// ---- the map window's viewport and layers ---------------------------------------------------
// The part of the picture a map window shows, and the layers drawn over it. The map
// window builds the real viewports; the layers only read them.
struct GmMapSmoothCentre {
    float smoothTime;
    float currentX, currentY;
    float targetX, targetY;
    float velocityX, velocityY;
};
class CGmMapViewport {
public:
    virtual ~CGmMapViewport() = default;
    // Visible size and centre (picture space), both in and out.
    virtual void AdjustVisible(MathVec2* size, MathVec2* centre) = 0;
    virtual float GetZoom() = 0;
    virtual int IsFloating() { return 0; }
    virtual void SetCenter(const MathVec2& point, int snap) = 0;

    float m_lastPlayer[2] = {};
    uint32_t m_frameId = 0;
    float m_frameWidth = 0, m_frameHeight = 0;
    GmMapSmoothCentre m_centre = {1.0f, 0, 0, 0, 0, 0, 0};
    uint32_t m_bounds[4] = {};  // picture space: the centre is held within
    uint32_t m_world = 0;
    uint32_t m_missionRect[4] = {};
};
// Sets the view and projection for drawing model-space models through the viewport.
void GmMapViewportApplyView(CGmMapViewport* viewport);

class CGmMapLayer {
public:
    virtual ~CGmMapLayer() = default;
    virtual int Update(float elapsed) { (void)elapsed; return 0; }
    virtual int OnMouseDown(const void* mouse) { (void)mouse; return 0; }
    virtual int OnMouseMove(const void* mouse) { (void)mouse; return 0; }
    virtual int OnUiMessage(uint32_t message, const void* payload) { (void)message; (void)payload; return 0; }
    virtual int OnZoomChanged() { return 0; }
    virtual int Render() { return 0; }
    virtual int PostRender() { return 0; }
};

// ---- shared map models ----------------------------------------------------------------------
// A model of cx x cy textured quads covering rect (x0, y0, x1, y1, model space) from
// its top-left corner, tile (column j, row i) with materials[i * cx + j]. Tiles are
// w x h texels; with overlap neighbours share their edge texels.
HGrModel GmMapBuildTileModel(const float rect[4], const unsigned tiles[2], const unsigned tileSize[2], bool overlap,
                             const HGrMaterial* materials);
// The shading outside `inner` (up to `outer`), fading out over `width` inside inner's
// edges. Rectangles in model space (x0, y0, x1, y1, y up).
HGrGeoset GmMapBuildBorderGeoset(const float inner[4], float width, const float outer[4], unsigned textureSize);
HGrModel GmMapBuildBorderModel(const float inner[4], float width, const float outer[4]);
void GmMapUpdateBorderModel(HGrModel model, const float inner[4], float width, const float outer[4]);
constexpr unsigned GM_MAP_BORDER_RAMP_SIZE = 32;
constexpr unsigned GM_MAP_TILE_SIZE = 256;

// ---- the mission-picture layer --------------------------------------------------------------
// The mission's own map picture (a DXT1 file), cut into 256 x 256 tiles, with the
// area outside the viewport's bounds shaded. A missing or non-DXT1 picture leaves the
// layer without a picture (it draws nothing).
class CGmMapLayerMission : public CGmMapLayer {
public:
    CGmMapLayerMission(CGmMapViewport* viewport, uint32_t mission);
    ~CGmMapLayerMission() override;
    int Update(float elapsed) override;
    int Render() override;
    // Rebuilds the shading when the visible rectangle left the one it was built for.
    void UpdateShading();

    CGmMapViewport* m_viewport;
    HGrModel m_shadingModel = nullptr;
    float m_shadedRect[4] = {}; // model space
    HGrModel m_pictureModel = nullptr;
};

// ---- the frontier of world 2 ----------------------------------------------------------------
constexpr uint32_t GM_MAP_FRONTIER_WORLD = 2;
constexpr unsigned GM_MAP_FRONTIER_FACTIONS = 2;
class CGmMapFrontierState;
class CGmMapFrontier {
public:
    explicit CGmMapFrontier(uint32_t world);
    ~CGmMapFrontier();
    CGmMapFrontier(const CGmMapFrontier&) = delete;
    CGmMapFrontier& operator=(const CGmMapFrontier&) = delete;

    // Control points from the world's missions and their holders.
    void UpdateControlPoints();
    // Appends a new reference to each faction's ribbon model (0, then 1) that exists;
    // the list must be empty.
    void BuildFrontierModels(TArray<HGrModel>* models);

    CGmMapFrontierState* m_state;
    uint32_t m_world;
};

// ---- the map picture view -------------------------------------------------------------------
// The picture of one world: the parchment tiles under everything, the satellite tiles
// and the streamed 512 x 512 chunks above them, both hidden where the character has not
// explored, and the overlays (frontier, paper, animated layers, trail, border shading,
// markers). Rectangles are picture space (x0, y0, x1, y1) unless named model space.
constexpr unsigned GM_MAP_CHUNK_SIZE = 512;
constexpr unsigned GM_MAP_CHUNK_CELLS = 16; // explored cells across a chunk
constexpr unsigned GM_MAP_CELL_PIXELS = 32;
constexpr unsigned GM_MAP_DXT_BLOCK = 4;
constexpr float GM_MAP_CHUNK_FADE_SECONDS = 0.25f;
constexpr float GM_MAP_CHUNK_KEEP_SECONDS = 10;
constexpr uint32_t GM_MAP_VIEW_ANIMATED = 0x1; // creation flag: the world map's animated layers

struct GmMapChunk;
template <class T>
class THash;
template <class T>
class TList;
class CGmMapView {
public:
    CGmMapView(uint32_t world, uint32_t flags);
    ~CGmMapView();
    CGmMapView(const CGmMapView&) = delete;
    CGmMapView& operator=(const CGmMapView&) = delete;

    void Tick(float dt);
    // Draws the layers into the current frame (the caller set the viewport).
    void Render();
    // Draws the marker the last Render chose, on top.
    void RenderMarker();
    void SetTransparency(float t);  // 0..1, the whole view's alpha
    void SetFade(float amount);     // 0: satellite alone, 1: chunks alone
    void SetMarkerScale(float scale);
    void SetShowTrail(bool show);
    void SetBounds(const uint32_t rect[4]); // the current mission's place in the picture
    void SetWorldRect(const float rect[4]);
    void SetViewRect(const float rect[4]);
    void SetChunkRect(const float rect[4]);
    void SetPlayerPosition(const MathVec2& position);
    // Marker 0 (the arrow) at target, marker 1 (the spinning mark) at location; an
    // infinite position hides a marker.
    void SetMarkers(int32_t id, const MathVec2& target, const MathVec2& location);
    void ClearMarkers();
    // Re-reads the explored map around a picture rectangle after the character explored it.
    void UpdateExplored(const float rect[4]);
    void RebuildFrontier();

    // The explored fog.
    // Bit 3 * row + column for each explored cell of the 3 x 3 neighbourhood.
    unsigned ExploredMask(int64_t cellX, int64_t cellY) const;
    // A chunk's 16 x 16 quads over a picture rectangle, explored values from cellX0, cellY0.
    HGrGeoset BuildChunkGeoset(const float rect[4], uint32_t cellX0, uint32_t cellY0) const;
    // Rewrites the satellite alpha over a texel rectangle (x1, y1 exclusive).
    void UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    // Chunk streaming.
    void RefreshChunks();
    bool LoadChunk(GmMapChunk* chunk, bool wait);
    void RenderChunks(float f);
    void RenderSatellite(float f);
    void RebuildBorder();
    void UpdateTrail();
    GmMapChunk* FindChunk(uint32_t x, uint32_t y) const;
    void DestroyChunk(GmMapChunk* chunk);
    void AppendModel(HGrModel model, uint32_t colour);
    void EndBatch();
    void ApplyCamera() const;

    struct Marker {
        float x, y;
        float angle;
        HGrModel model;
    };

    uint32_t m_parchmentCX = 0, m_parchmentCY = 0, m_satelliteCX = 0, m_satelliteCY = 0;
    uint32_t m_satelliteTile = 0; // T: texels across a satellite tile
    uint32_t m_chunkCX = 0, m_chunkCY = 0;
    float m_width = 0, m_height = 0; // the picture in pixels
    HGrTexture m_fogRamp = nullptr;
    THash<GmMapChunk>* m_chunks;
    TList<GmMapChunk>* m_waiting;
    TList<GmMapChunk>* m_fading;
    uint32_t m_materialFlags = 1; // 1 not yet validated, 2 validated, 0 chunks unsupported
    HGrModel m_layerA = nullptr, m_layerB = nullptr, m_paper = nullptr;
    uint32_t m_flags;
    bool m_syncLoad = true;
    HGrModel m_border = nullptr;
    float m_extent[4] = {}; // model space
    CGmMapFrontier* m_frontier = nullptr;
    TArray<HGrModel> m_frontierModels;
    uint32_t m_columns = 0, m_rows = 0;
    HGrDynaset m_trailSet = nullptr;
    bool m_showTrail = false;
    HGrModel m_trail = nullptr;
    uint32_t m_trailCell[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    unsigned m_trailPoints = 0;
    HGrModel m_parchment = nullptr;
    MathVec2 m_player = {0, 0};
    int32_t m_markerId = -1;
    Marker m_markers[2] = {};
    int m_markerChosen = -1;
    uint32_t m_markerAlpha = 0;
    TArray<uint32_t> m_batches;
    TArray<HGrModel> m_renderList;
    float m_viewTime = 0;
    float m_transparency = 0;
    float m_chunkRectSize[2] = {0, 0};
    float m_camera[4] = {};
    uint32_t m_world;
    TArray<HGrTexture> m_satelliteTextures;
    HGrModel m_satellite = nullptr;
    int64_t m_firstColumn = 0, m_firstRow = 0;
    float m_chunkOrigin[2] = {};
    uint32_t m_bounds[4] = {};
    float m_worldRect[4] = {}; // model space
    float m_validRect[4] = {}; // the row's valid rectangle, model space
    float m_fade = 1, m_markerScale = 1;
    bool m_widthMismatchLogged = false;
};

// Whether the map window and the compass show the whole mission map without
// exploration: for observers, and on a game map of a mission with its own map picture
// and mission flag 0x40000.
bool GmMapShowsMissionMap();
