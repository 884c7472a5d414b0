// CompassLocal: the compass's insides, shared by its files and its tests: the record of
// the compass frame, the geometry of the disc and of the hero-flag ring, the components
// (ring, canvas and the component entries of the minimap, face, markers and target),
// and the table through which the compass reads the game and sends its commands (the
// game's modules by default; tests fill it).
#pragma once

#include "Game/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/RtlMath.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct HSoundTag* HSound;
typedef struct HGrDynasetTag* HGrDynaset;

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
};
CompassSources* CompassGetSources();
void CompassSourcesReset();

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
CompassPart* CompassModelCreate(const CompassRect& rect);
CompassPart* CompassMapCreate(const CompassRect& rect);
CompassMarkers* CompassMarkerCreate(const CompassRect& rect);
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

private:
    void Send(uint32_t flag, const CharCliPoint& point);
    void AddPing(float x, float y, uint32_t agent, uint32_t colour, bool follows);
    void BuildFlag(uint32_t flag, bool onMarker);
    void ClosePing(CompassPing& ping);

    uint32_t m_frame;
    CompassRect m_rect;
    HFrameImageList m_icons = nullptr;
    CompassFlag m_flags[AI_COMMAND_FLAGS] = {};
    std::vector<CompassPing> m_pings;
    MathVec2 m_centre = {0, 0};
    MathVec2 m_rotation = {0, 1};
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
