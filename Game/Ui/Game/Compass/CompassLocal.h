// CompassLocal: the compass's insides, shared by its files and its tests: the record of
// the compass frame, the geometry of the disc and of the hero-flag ring, the components
// (ring, canvas and the component entries of the minimap, face, markers and target),
// and the table through which the compass reads the game and sends its commands (the
// game's modules by default; tests fill it).
#pragma once

#include "Game/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

typedef struct HSoundTag* HSound;

// ---- what the compass reads of the game and asks of it ------------------------------------------------
struct CompassSources {
    uint32_t (*missionMap)(); // 0 on an outpost
    bool (*isObserver)();
    uint32_t (*heroCount)();
    // The activated hero at index (0 based, the character module's order): its agent and
    // flag point; false past the end.
    bool (*hero)(uint32_t index, uint32_t* agent, CharCliPoint* flag);
    void (*partyFlag)(CharCliPoint* out); // (+inf, +inf) while none is placed
    bool (*partyFlag7)();
    // Henchmen and heroes of the player's party.
    uint32_t (*partyHelpers)();
    const char16_t* (*agentName)(uint32_t agent);
    // The agent the view is centred on, the marker it follows, and where each is.
    uint32_t (*focusAgent)();
    uint32_t (*focusMarker)();
    bool (*agentPosition)(uint32_t agent, float out[2]); // false: the agent is gone
    bool (*markerPosition)(uint32_t marker, float out[2]);
    void (*lookVector)(float out[3]);
    bool (*locked)(); // the compass-lock option
    // The flag commands to the game server: the party flag and a hero's flag.
    void (*commandParty)(const CharCliPoint& point);
    void (*commandHero)(uint32_t agent, const CharCliPoint& point);
    // The 3-D flags in the world.
    void (*worldFlagSet)(uint32_t flag, const CharCliPoint& point);
    void (*worldFlagClear)(uint32_t flag);
    // The walkable ground under a point of the 3-D view (-1..1); false when the ray misses.
    bool (*groundUnder)(FrameVec2 point, CharCliPoint* out);
    // Sounds: an interface sound, and the ping's (the caller closes it).
    void (*uiSound)(uint32_t fileId);
    HSound (*pingSound)(uint32_t fileId);
    // The drawing: the millisecond clock and game message 42 (at most CHAR_COMPASS_KNOTS knots).
    uint32_t (*nowMs)();
    void (*drawSend)(uint32_t stroke, uint32_t count, const int32_t (*knots)[2]);
    // The minimap: the map's world rectangle {X0, Y0, X1, Y1}, the mission's world and
    // client row (null for none), a world-map chunk's file (null for none) and loading
    // an image the way GrImageLoadFromFile does.
    void (*mapRect)(float rect[4]);
    uint32_t (*world)();
    const ConstMissionClientData* (*missionRow)();
    const char16_t* (*chunkFile)(uint32_t world, uint32_t cx, uint32_t cy);
    int (*imageLoad)(const char16_t* path, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims,
                     unsigned* levels);
    // The markers: a marker and the present ones, the explored grid, whether the whole
    // map is revealed, and a colour record (null for none).
    bool (*marker)(uint32_t id, CharCliMarker* out);
    bool (*markerEnum)(uint32_t* iterator, CharCliMarker* out);
    void (*exploredDims)(uint32_t dims[2]);
    const uint32_t* (*exploredBits)(uint32_t* words);
    bool (*fullyRevealed)();
    const ConstColorShift* (*colour)(uint32_t id);
    // The dots: the agents of a filter word, an agent's colour, the selected target and
    // the active quest with its marker.
    void (*collect)(uint32_t mask, std::vector<uint32_t>* out);
    uint32_t (*agentColour)(uint32_t agent);
    uint32_t (*selectTarget)();
    bool (*activeQuest)(uint32_t* quest, CharCliPoint* point);
};
CompassSources* CompassGetSources();
void CompassSourcesReset();

// A vertex of the compass's dynasets (position, colour, one texture set).
struct CompassVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(CompassVertex) == 24);

// ---- geometry --------------------------------------------------------------------------------------------
struct CompassRect {
    float x0, y0, x1, y1;
};
constexpr float COMPASS_FLAG_LIMIT = 0.40625f; // flags are drawn within this, else on the rim
constexpr float COMPASS_PING_LIMIT = 0.375f;
constexpr float COMPASS_WORLD_PER_UNIT = 11076.923f; // COMPASS_RANGE / COMPASS_RADIUS

// A world point on the canvas (relative to the rectangle's x0 and y0) for the centre c
// and rotation r (unit length); a point beyond the limit is put on the rim in its
// direction. True when it lay within the limit.
bool CompassWorldToCanvas(const CompassRect& rect, MathVec2 c, MathVec2 r, MathVec2 world, float limit,
                          MathVec2* out);
// A point of the compass frame in the world.
MathVec2 CompassCanvasToWorld(const CompassRect& rect, MathVec2 c, MathVec2 r, FrameVec2 point);
// The point lies inside the disc.
bool CompassDiscHit(const CompassRect& rect, FrameVec2 point);

// The hero-flag ring over a panel of w x h: the button at a point (0..3, or 8) and
// whether the point lies in the clear button's sector.
struct CompassRingHit {
    uint32_t button; // 0..3, AI_COMMAND_FLAGS for none
    bool clear;
};
CompassRingHit CompassRingAt(float w, float h, FrameVec2 point);

// ---- the components of the minimap, face, markers and target ---------------------------------------------------
// What the compass hands every component each frame.
struct CompassView {
    MathVec2 centre;
    MathVec2 rotation;
    MathVec2 heading;
    float seconds;
};
class CompassPart {
public:
    virtual ~CompassPart() = default;
    virtual void Resize(const CompassRect& rect) = 0;
    virtual void Paint(uint32_t frame) = 0;
    virtual void Update(const CompassView& view) = 0;
};
// A marker under a point, and its map point.
struct CompassMarkerHit {
    uint32_t marker; // 0: none
    CharCliPoint point;
};
class CompassMarkers : public CompassPart {
public:
    virtual CompassMarkerHit HitTest(FrameVec2 point) = 0;
    virtual uint32_t Near(float x, float y) = 0; // a shown marker within reach of the point, 0 none
    virtual void Refresh(uint32_t marker) = 0;
    virtual void RefreshAll() = 0;
    virtual void SetHover(uint32_t marker) = 0;
    virtual const char16_t* Name(uint32_t marker) = 0; // coded, null for none
};
class CompassTargets : public CompassPart {
public:
    virtual void SetQuest(uint32_t quest, float x, float y, bool animate) = 0;
    virtual void ClearQuest() = 0;
    virtual uint32_t Quest() = 0;
};
// The minimap picture: a DXT1 texture of world-map pixels (96 world units each) used
// as a wrapping ring buffer, filled in 4 x 4 blocks from the world map's chunk images
// (or the mission's own picture, or the filler) and mapped onto the disc.
constexpr uint32_t CONST_WORLD_CHUNK_SIZE = 512;
constexpr float COMPASS_MAP_PIXEL = 96.0f; // world units per world-map pixel
constexpr uint32_t COMPASS_FILLER_FILE = 9153;
struct CompassPixelRect {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const CompassPixelRect&) const = default;
};
struct CompassDxt {
    void** bits = nullptr; // an image block (GrImageFree)
    uint32_t width = 0, height = 0;
    const uint8_t* Block(uint32_t x, uint32_t y) const; // the block of pixel (x mod width, y mod height)
};
struct CompassChunk {
    int32_t cx = -1, cy = -1;
    CompassDxt image; // null bits: no image (its blocks are the filler)
    uint32_t stamp = 0;
};
// The region of world-map pixels the texture must hold for a centre.
CompassPixelRect CompassMapRegion(const float mapRect[4], MathVec2 centre);
class CompassMap : public CompassPart {
public:
    explicit CompassMap(const CompassRect& rect);
    ~CompassMap() override;
    CompassMap(const CompassMap&) = delete;
    CompassMap& operator=(const CompassMap&) = delete;
    void Resize(const CompassRect& rect) override;
    void Paint(uint32_t frame) override;
    void Update(const CompassView& view) override;

    uint32_t Size() const { return m_size; }
    const CompassPixelRect& Region() const { return m_region; }
    const CompassChunk& Cache(unsigned i) const { return m_cache[i]; }
    const CompassDxt& Filler() const { return m_filler; }
    const uint8_t* TexelBlock(int32_t x, int32_t y) const; // the block holding world-map pixel (x, y)
    unsigned Textures() const { return m_textures; }       // made since creation
    const std::vector<CompassPixelRect>& Strips() const { return m_strips; } // filled by the last region change
    HGrModel Disc() const { return m_disc; }
    // The disc's texture transform for a centre and rotation: rows {u, v} of (basis x, basis y, offset).
    void Mapping(MathVec2 centre, MathVec2 rotation, float out[2][3]) const;

private:
    bool LoadDxt(const char16_t* path, CompassDxt* out, bool chunk);
    void Fill(const CompassPixelRect& r);
    void FillFiller(const CompassPixelRect& r);
    void CopyChunk(int32_t cx, int32_t cy, const CompassPixelRect& source, int32_t dx, int32_t dy);
    void FillOutside(const CompassPixelRect& r, const CompassPixelRect& inner, bool filler);
    uint8_t* Dest(int32_t x, int32_t y);
    void NewTexture();

    void** m_bits = nullptr;
    uint32_t m_size = 0;
    CompassChunk m_cache[4];
    bool m_pictureLoaded = false;
    CompassPixelRect m_mapPixels = {0, 0, 0, 0};
    float m_mapWorld[4] = {0, 0, 0, 0};
    CompassPixelRect m_region = {0, 0, 0, 0};
    uint32_t m_stamp = 0;
    uint32_t m_world = 0;
    CompassDxt m_filler;
    uint8_t m_fillerBlock[8];
    HGrModel m_disc = nullptr;
    CompassRect m_rect;
    unsigned m_textures = 0;
    std::vector<CompassPixelRect> m_strips;
};
// The face over the picture: three layers, the inner one turning with the compass.
class CompassModel : public CompassPart {
public:
    explicit CompassModel(const CompassRect& rect);
    ~CompassModel() override;
    CompassModel(const CompassModel&) = delete;
    CompassModel& operator=(const CompassModel&) = delete;
    void Resize(const CompassRect& rect) override;
    void Paint(uint32_t frame) override;
    void Update(const CompassView& view) override;
    HGrModel Face() const { return m_face; }

private:
    HGrModel m_face = nullptr;
    CompassRect m_rect;
};
CompassPart* CompassModelCreate(const CompassRect& rect);
CompassPart* CompassMapCreate(const CompassRect& rect);
CompassMarkers* CompassMarkerCreate(const CompassRect& rect);

// The map markers on the compass: icons in pages of 16 (128 x 128 textures), shown when
// meant for the compass and explored, faded near the centre and on the rim when far.
constexpr uint32_t COMPASS_MARKER_ID_LIMIT = 65536; // ids from the server at or above it are refused
constexpr uint32_t COMPASS_ICON_SLOT_NONE = 0xFFFFFFFF;
constexpr float COMPASS_MARKER_HIT = 0.0021972656f; // (3 / 64)^2
struct CompassMarkerEntry {
    uint32_t marker; // 0: no marker
    bool shown;
    uint32_t slot;
    float x, y; // canvas point
};
struct CompassIconPage {
    std::vector<CompassVertex> vertices;
    HGrDynaset dynaset;
    HGrModel model;
    HGrTexture texture;
};
// The alpha of a marker at canvas distance r from the centre (before it is put on the rim).
uint32_t CompassMarkerAlpha(float r, bool hovered);
class CompassMarker : public CompassMarkers {
public:
    explicit CompassMarker(const CompassRect& rect);
    ~CompassMarker() override;
    CompassMarker(const CompassMarker&) = delete;
    CompassMarker& operator=(const CompassMarker&) = delete;
    void Resize(const CompassRect& rect) override { m_rect = rect; }
    void Paint(uint32_t frame) override;
    void Update(const CompassView& view) override;
    CompassMarkerHit HitTest(FrameVec2 point) override;
    uint32_t Near(float x, float y) override;
    void Refresh(uint32_t marker) override;
    void RefreshAll() override;
    void SetHover(uint32_t marker) override { m_hover = marker; }
    const char16_t* Name(uint32_t marker) override;

    bool Shown(const CharCliMarker& marker) const;
    const std::vector<CompassMarkerEntry>& Entries() const { return m_entries; }
    const std::vector<CompassIconPage>& Pages() const { return m_pages; }
    const CompassPixelRect& Region() const { return m_region; }

private:
    bool Exists(uint32_t marker, CharCliMarker* out = nullptr) const;
    void DrawIcon(const CharCliMarker& marker, uint32_t slot);

    CompassRect m_rect;
    CompassPixelRect m_region = {0, 0, 0, 0};
    std::vector<CompassMarkerEntry> m_entries;
    std::vector<CompassIconPage> m_pages;
    uint32_t m_nextSlot = 0;
    uint32_t m_hover = 0;
};

// The agents as dots, the selected target, the heading arrow and the active quest's star.
struct CompassDotFilter {
    uint32_t mask;
    uint32_t style; // bit 0 darker, bit 1 the second shape
};
extern const CompassDotFilter COMPASS_DOT_FILTERS[7];
constexpr float COMPASS_QUEST_FADE = 0.1015625f; // a quarter of the disc's radius
// The star's look at canvas distance r: alpha, and whether it is drawn on the rim.
uint32_t CompassQuestAlpha(float r);
class CompassTarget : public CompassTargets {
public:
    CompassTarget(uint32_t frame, const CompassRect& rect);
    ~CompassTarget() override;
    CompassTarget(const CompassTarget&) = delete;
    CompassTarget& operator=(const CompassTarget&) = delete;
    void Resize(const CompassRect& rect) override { m_rect = rect; }
    void Paint(uint32_t frame) override;
    void Update(const CompassView& view) override;
    void SetQuest(uint32_t quest, float x, float y, bool animate) override;
    void ClearQuest() override;
    uint32_t Quest() override { return m_quest; }

    struct Dot {
        uint32_t agent;
        uint32_t style;
        float x, y; // canvas point (y from the rectangle's y0)
        uint32_t colour;
    };
    const std::vector<Dot>& Dots() const { return m_dots; }
    HGrDynaset DotDynaset() const { return m_dynaset; }
    bool HighlightShown() const { return m_highlightShown; }
    MathVec2 HighlightAt() const { return m_highlightAt; }
    bool ArrowShown() const { return m_arrowShown; }
    MathVec2 ArrowAt() const { return m_arrowAt; }
    bool StarShown() const { return m_starShown; }
    uint32_t StarColour() const { return m_starColour; }
    float StarU() const { return m_starU; }     // the texture's half: 0 inside, 0.5 on the rim
    float StarSize() const { return m_starSize; } // the size factor
    MathVec2 StarAt() const { return m_starAt; }
    float StarAngle() const { return m_starAngle; }
    void SetStarAngle(float angle) { m_starAngle = angle; } // the star's turn from a known phase
    MathVec2 QuestPoint() const { return m_questPoint; }

private:
    void Show(HGrModel model, bool shown);

    uint32_t m_frame;
    CompassRect m_rect;
    HGrDynaset m_dynaset = nullptr;
    HGrModel m_dotModel = nullptr, m_highlight = nullptr, m_arrow = nullptr, m_star = nullptr;
    std::vector<Dot> m_dots;
    std::vector<uint32_t> m_scratch;
    MathVec2 m_centre = {0, 0}, m_heading = {0, 1};
    uint32_t m_quest = CHAR_QUEST_NONE;
    MathVec2 m_questPoint = {INFINITY, INFINITY};
    float m_starAngle = 0;
    uint32_t m_highlighted = 0;
    bool m_highlightShown = false, m_arrowShown = false, m_starShown = false;
    MathVec2 m_highlightAt = {0, 0}, m_arrowAt = {0, 0}, m_starAt = {0, 0};
    uint32_t m_starColour = 0;
    float m_starU = 0, m_starSize = 0;
};
// The quest star's burst: a child frame (code 0) of the compass, created with {size}.
int32_t CompassQuestEffectProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct CompassQuestEffect {
    float size;
    uint32_t frame;
    HGrModel models[2]; // the inner and the outer half of the burst
    float position, target, velocity;
    float age;
    uint32_t colour;   // of the last step
    float scale[2];    // submodels 0 and 1, of the last step
    float turn[2];
};
// One step of the burst's critically damped spring (smoothing time 0.5 s).
void CompassQuestSpring(float* position, float* velocity, float target, float dt);
// The burst's colour at age t (clamped to 1).
uint32_t CompassQuestEffectColour(float age);
CompassQuestEffect* CompassQuestEffectGet(uint32_t frame);
CompassTargets* CompassTargetCreate(uint32_t frame, const CompassRect& rect);

// ---- the hero-flag ring ---------------------------------------------------------------------------------------
constexpr uint32_t COMPASS_TIP_NONE = 7;
class CompassAIControl {
public:
    CompassAIControl(float w, float h, HFrameImageList buttons);
    ~CompassAIControl();
    CompassAIControl(const CompassAIControl&) = delete;
    CompassAIControl& operator=(const CompassAIControl&) = delete;

    void Resize(float w, float h);
    void Paint(uint32_t frame);
    // The point lies on the ring or on a hovered button.
    bool HitTest(FrameVec2 point) const;
    // The button at a point for a click or a drop: unavailable when the flag is not, or
    // for the clear sector while no flag is placed.
    struct Click {
        uint32_t button;
        bool clear;
        bool unavailable;
    };
    Click ClickAt(uint32_t frame, FrameVec2 point) const;
    void Track(uint32_t frame, FrameVec2 point);
    void Leave(uint32_t frame);

    static bool IsAvailable(uint32_t flag);
    // Where button i (0..3) and the clear button are drawn on a panel of width w.
    static void ButtonRect(uint32_t button, float w, float out[4]);
    static void ClearRect(float w, float out[4]);
    // The image drawn for button i (0..3) in its states.
    static uint32_t ButtonImage(uint32_t button, bool unavailable, bool hovered, bool carried, bool placed);

    uint32_t Hovered() const { return m_hovered; }
    bool ClearHovered() const { return m_clearHovered; }
    uint32_t TipKind() const { return m_tipKind; }
    const char16_t* TipText() const { return m_tipText.c_str(); } // the coded text set last

    float PanelWidth() const { return m_w; }
    float PanelHeight() const { return m_h; }

private:
    void UpdateTip(uint32_t frame);

    uint32_t m_hovered = AI_COMMAND_FLAGS;
    uint32_t m_tipKind = COMPASS_TIP_NONE;
    HFrameImageList m_buttons = nullptr;
    bool m_clearHovered = false;
    float m_w = 0, m_h = 0;
    HGrModel m_backdrop = nullptr;
    std::u16string m_tipText;
};

// ---- the canvas: flags, pings and what players draw -------------------------------------------------------------
struct CompassFlag {
    HGrModel model; // null while the flag is not placed
    float x, y;
    uint32_t image; // of the flag-icon list, chosen when the model was built
};
struct CompassPing {
    float age;
    uint32_t agent;  // followed; 0 for a fixed point
    uint32_t colour; // ARGB
    HGrModel ring;
    HGrModel spot;
    float x, y;
    HSound sound;
    bool follows;
};
// The flag command for flag 0..7 (a hero's flag names its hero's agent); nothing but a
// log line when the party no longer has that hero.
void CompassSendFlag(uint32_t flag, const CharCliPoint& point);

// How a ping of an age looks: its ring's alpha and texture scale, and its spot's alpha.
struct CompassPingLook {
    uint32_t ringAlpha;
    float ringScale; // the texture scale k / g: the ring is 1 / ringScale of the disc
    uint32_t spotAlpha;
};
CompassPingLook CompassPingLookAt(float age, bool follows, uint32_t colour);

constexpr unsigned COMPASS_PINGS = 8;
constexpr float COMPASS_PING_SECONDS = 3.0f;
constexpr uint32_t COMPASS_PING_AGENT_COLOUR = 0xFFFF0000;

// What players draw: a path per (owner, stroke), owner 0 the player's own strokes, -1
// the route the game view shows; each point appears at its time and fades over 5 s.
struct CompassPathPoint {
    uint32_t appear; // ms: the first time the point may be seen
    float age;       // seconds
    float x, y;      // world
};
struct CompassPath {
    int32_t owner; // the key's two words come first (HashFindKey8)
    int32_t stroke;
    uint32_t colour;
    std::vector<CompassPathPoint> points;
    THashLink link;
};
struct CompassKnot {
    int32_t x, y; // world / 96, rounded
};
constexpr uint32_t COMPASS_KNOT_MS = 25;       // a new knot only after more than this
constexpr uint32_t COMPASS_REPLAY_MS = 25;     // a remote knot after the one before
constexpr uint32_t COMPASS_KNOT_SEND_MS = 250; // pending knots go out this often
constexpr float COMPASS_POINT_SECONDS = 5.0f;
constexpr float COMPASS_RIBBON_HALF_WIDTH = 1.92f;
constexpr uint32_t COMPASS_DRAW_COLOUR = 0xFFFFFFFF, COMPASS_ROUTE_COLOUR = 0xFFFFFF20;
constexpr uint32_t COMPASS_CLICK_COLOUR = 0xFFFF0000;
// The ribbon's size for P points of D paths: 2 (P + 3 (P - D)) vertices, 24 (P - D) indices.
constexpr unsigned CompassRibbonVertices(unsigned points, unsigned paths) {
    return 2 * (points + 3 * (points - paths));
}
constexpr unsigned CompassRibbonIndices(unsigned points, unsigned paths) {
    return 24 * (points - paths);
}

class CompassCanvas {
public:
    CompassCanvas(uint32_t frame, const CompassRect& rect, HFrameImageList icons);
    ~CompassCanvas();
    CompassCanvas(const CompassCanvas&) = delete;
    CompassCanvas& operator=(const CompassCanvas&) = delete;

    void Resize(const CompassRect& rect);
    void Paint(uint32_t frame);
    void Update(MathVec2 centre, MathVec2 rotation, float seconds);
    bool HitDisc(FrameVec2 point) const { return CompassDiscHit(m_rect, point); }

    // A flag the server placed (heroAgent 0: the party flag); (+inf, +inf) removes it.
    void SetFlag(uint32_t heroAgent, const CharCliPoint& point, bool onMarker);
    // Asks the server to remove flag 0..7 when it is placed, or every placed flag for 8.
    void ClearFlag(uint32_t flag);
    // The carried flag dropped at a point of the compass frame (true when it was on the
    // disc), of the 3-D view, or of the world.
    bool DropAtPoint(FrameVec2 point);
    void DropAtScreen(FrameVec2 point);
    void DropAtWorld(float x, float y);
    void PingGrid(int32_t x, int32_t y, uint32_t colour);
    void PingAgent(uint32_t agent);

    // What players draw on the compass; their owner comes later.
    void StrokeDown(FrameVec2 point);
    void StrokeMove(FrameVec2 point);
    void StrokeUp(FrameVec2 point);
    void AddKnots(const CharCliKnots& knots);
    void ShowPath(uint32_t count, const float* points);

    const CompassFlag& Flag(uint32_t flag) const { return m_flags[flag]; }
    const std::vector<CompassPing>& Pings() const { return m_pings; }
    const CompassRect& Rect() const { return m_rect; }

    // The drawing side (tests read it).
    CompassPath* FindPath(int32_t owner, int32_t stroke) const;
    const THash<CompassPath>& Paths() const { return m_paths; }
    const std::vector<CompassKnot>& Pending() const { return m_pending; }
    const std::deque<int32_t>& FreeStrokes() const { return m_freeStrokes; }
    int32_t Stroke() const { return m_stroke; }
    bool Drawing() const { return m_drawing; }
    uint32_t SendCountdown() const { return m_countdown; } // ms until pending knots go out
    const std::vector<MathVec2>& RibbonPoints() const { return m_points; }
    const std::vector<float>& Intensities() const { return m_intensities; }
    unsigned RibbonVertices() const { return m_ribbonVertices; }
    unsigned RibbonIndices() const { return m_ribbonIndices; }
    HGrModel PathModel() const { return m_pathModel; }

private:
    void Send(uint32_t flag, const CharCliPoint& point);
    void AddPing(float x, float y, uint32_t agent, uint32_t colour, bool follows);
    void BuildFlag(uint32_t flag, bool onMarker);
    void ClosePing(CompassPing& ping);
    // The drawing's life (CompassDraw.cpp).
    void DrawCreate();
    void DrawDestroy();
    void DrawStep(uint32_t now);
    CompassPath* NewPath(int32_t owner, int32_t stroke, uint32_t colour);
    void FreePath(CompassPath* path);
    MathVec2 ToWorld(FrameVec2 point) const;
    void SendKnots();
    void BuildRibbon();

    uint32_t m_frame;
    CompassRect m_rect;
    HFrameImageList m_icons = nullptr;
    CompassFlag m_flags[AI_COMMAND_FLAGS] = {};
    std::vector<CompassPing> m_pings;
    MathVec2 m_centre = {0, 0};
    MathVec2 m_rotation = {0, 1};
    // What players draw.
    THash<CompassPath> m_paths{HASH_OFFSET(CompassPath, link)};
    HGrDynaset m_pathDynaset = nullptr;
    HGrModel m_pathModel = nullptr;
    bool m_drawing = false;
    int32_t m_stroke = 0;
    int32_t m_nextStroke = 8;
    std::deque<int32_t> m_freeStrokes;
    uint32_t m_lastKnot = 0, m_lastUpdate = 0;
    std::vector<CompassKnot> m_pending;
    uint32_t m_countdown = COMPASS_KNOT_SEND_MS;
    std::vector<MathVec2> m_points;
    std::vector<float> m_intensities;
    std::vector<uint32_t> m_pathColours;
    std::vector<uint32_t> m_pathCounts;
    unsigned m_ribbonVertices = 0, m_ribbonIndices = 0;
};

// ---- the compass frame's record ---------------------------------------------------------------------------------
struct Compass {
    uint32_t m_heldFlag = AI_COMMAND_FLAGS;
    bool m_startDrag = false;
    uint32_t m_keyFlag = AI_COMMAND_FLAGS;
    uint32_t m_frame = 0;
    uint32_t m_hoverMarker = 0;
    MathVec2 m_heading = {0, 1};
    MathSmoothDampState2 m_centre = {0.5f, 0, 0, 0, 0, 0, 0};
    CompassAIControl* m_ring = nullptr;
    CompassCanvas* m_canvas = nullptr;
    CompassPart* m_model = nullptr;
    CompassPart* m_map = nullptr;
    CompassMarkers* m_markers = nullptr;
    CompassTargets* m_target = nullptr;
    HFrameImageList m_buttons = nullptr;
    HFrameImageList m_icons = nullptr;
};
// The record of a compass frame (tests), null for another frame.
Compass* CompassGet(uint32_t frame);
// Whether the ring may exist now: not an outpost, and heroes, or henchmen and heroes
// in the party with party flag bit 7.
bool CompassRingWanted();
