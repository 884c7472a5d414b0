// AtPlateLocal: the avoiding items with content of their own (name plates, party marks,
// speech bubbles) and what they read of the game, for this folder's files and their
// tests only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <cstdint>

// What the plates, marks and bubbles read beyond the agents' places: tests replace them;
// the defaults ask the character client, the agent views, the camera and the preferences.
struct AtPlateSources {
    const char16_t* (*agentName)(uint32_t agent);  // coded, null when the agent has none
    const char16_t* (*agentTitle)(uint32_t agent); // coded, null when no title is shown
    uint32_t (*agentCharFlags)(uint32_t agent);
    uint32_t (*playerAgent)(uint32_t player);
    void (*eye)(float out[3]);
    uint32_t (*flagPref)(unsigned pref);
    unsigned (*chatFilterLevel)();
    FrameProc markupProc; // the plate's name and description lines
};
AtPlateSources* AtPlateGetSources();
void AtPlateResetSources();

// The controller in an avoiding item's frame slot; the view's shutdown deletes the items
// before their frames go, so a slot whose item left the registry is cleared here.
inline AtAvoid* AtAvoidController(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return nullptr;
    if (!AtAvoidFind(hdr->frameId)) {
        *hdr->param = nullptr;
        return nullptr;
    }
    return static_cast<AtAvoid*>((AtBase*)*hdr->param);
}

// ---- name plates --------------------------------------------------------------------------------
constexpr int32_t AT_NAME_CHILD_NAME = 0;
constexpr int32_t AT_NAME_CHILD_DESC = 1;
constexpr uint32_t AT_NAME_CHILD_STYLES = 0x300;
constexpr uint32_t AT_NAME_FLAGS_ALWAYS = 0x10;     // added to the request's markup flags
constexpr uint32_t AT_CHAR_FLAG_MARKED = 0x80000000; // the character flag the marker shows
constexpr unsigned AT_PREF_NO_NAME_FADE = 60;        // flag preference: plates never fade
constexpr uint32_t AT_NAME_MARKER_ART = 379423;
constexpr uint32_t AT_NAME_DESC_ART = 143005;
constexpr uint32_t AT_NAME_MARKER_LAYER = 5;
constexpr float AT_NAME_MAX_WIDTH = 400;
constexpr float AT_NAME_FAR_OPACITY = 0.55f;

// The plate's request is the agent views' label record: agent, background, interactive,
// the agent whose coded name is shown, the depth layer, the name's colour, style and
// markup flags, the agent whose title is the description (0: none), its colour and style.
class AtName : public AtAvoid {
public:
    explicit AtName(uint32_t frameId);
    using AtBase::Update;
    void Create(const AvLabelMsg* request);
    void Update(const AvLabelMsg* request);
    void OnAgentFlags(const uint32_t* msg);
    void UpdateFade();
    void OnFlagPref(uint32_t pref, uint32_t value);
    void Paint(const FrameMsgPaint* paint);
    void Size(const FrameMsgSize* size);
    FrameVec2 CalcSize(FrameVec2 maxDims);

private:
    void ApplyName(const AvLabelMsg& request, bool create);
    bool ApplyDescription(const AvLabelMsg& request);
    void ApplyDepth(const AvLabelMsg& request);
    void FollowPref(bool noFade);
};
// The plate's opacity for a squared distance from the camera's eye.
float AtNameFadeOpacity(float distanceSquared);

// ---- party marks --------------------------------------------------------------------------------
constexpr int32_t AT_PARTY_CHILD_TEXT = 4;
constexpr int32_t AT_PARTY_CHILD_ROSTER = 5;
constexpr int32_t AT_PARTY_CHILD_ICON = 6;
constexpr uint32_t AT_PARTY_ICON_ART = 9125;
constexpr uint32_t AT_PARTY_NUMBER_STRING = 4;

class AtParty : public AtAvoid {
public:
    explicit AtParty(uint32_t frameId);
    void Create(const AtPartyRequest* request);
    void Size(const FrameMsgSize* size);
    FrameVec2 CalcSize(FrameVec2 maxDims);

    uint32_t m_colour = 0;
};
void AtPartyInitialize();
void AtPartyShutdown();
HFrameImageList AtPartyGetIconList();

// ---- speech bubbles -----------------------------------------------------------------------------
constexpr int32_t AT_MONOLOG_CHILD_TEXT = 3;
constexpr uint32_t AT_MONOLOG_TEXT_STYLES = 0x100001;
constexpr uint32_t AT_MONOLOG_TEXTURE = 144538;
constexpr float AT_MONOLOG_MAX_WIDTH = 256;
constexpr unsigned AT_MONOLOG_TRUNCATE_AT = 31; // longer texts are cut
constexpr unsigned AT_MONOLOG_TRUNCATE_KEEP = 28;
constexpr unsigned AT_MONOLOG_COLUMNS = 6, AT_MONOLOG_ROWS = 4;
constexpr unsigned AT_MONOLOG_VERTICES = AT_MONOLOG_COLUMNS * AT_MONOLOG_ROWS;
constexpr unsigned AT_MONOLOG_INDICES = (AT_MONOLOG_COLUMNS - 1) * (AT_MONOLOG_ROWS - 1) * 6;

class AtMonolog : public AtAvoid {
public:
    explicit AtMonolog(uint32_t frameId);
    void Create(const AtMonologRequest* request);
    void OnTextReady();
    void OnFilterLevel(unsigned level);
    FrameVec2 CalcSize(FrameVec2 maxDims);
    void Paint(const FrameMsgPaint* paint);

    TArray<char16_t> m_display{128}; // cleaned and filtered, terminated
    TArray<char16_t> m_raw{128};     // as decoded, for filtering again
};

// Cleans a terminated text in place: tag arguments and paragraph tags go, the chat filter
// of the level runs, and with truncate a text longer than 31 characters keeps 28 and "...".
void AtMonologFormatText(TArray<char16_t>* text, unsigned level, bool truncate);
// Removes every "<p>" from the start up to the first "<" that does not open one.
void AtMonologStripParagraphs(TArray<char16_t>* text);

struct AtMonologVertex {
    float x, y, z, u, v;
};
// Where the tail starts, measured from the bubble's left edge: the speaker's place over
// the bubble less 4, kept 4 from either edge for a bubble of width W.
float AtMonologTailOffset(float anchorX, float left, float rectWidth, float width);
// The bubble's grid over (x0, y0)-(x1, y1) with the tail at x0 + m.
void AtMonologBuildGrid(float x0, float y0, float x1, float y1, float m, AtMonologVertex vertices[AT_MONOLOG_VERTICES],
                        uint16_t indices[AT_MONOLOG_INDICES]);
