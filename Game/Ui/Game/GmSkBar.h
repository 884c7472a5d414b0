// GmSkBar: a bar of eight skill slots, one per hot key of an agent's skill bar as the
// character client keeps it. A slot shows its skill as a skill icon with its recharge,
// adrenaline, disabled, active and availability states, uses the skill on a click, can
// be dragged off or onto and takes skills dragged from the skill list. The bar lays its
// slots out as a row, a column or a grid, docks its background art to the nearest
// screen edge and draws locked art in combat maps, unlocked art in outposts.
//
// Guarantees: the client's hot keys are the truth: every change goes out as a request and
// a slot repaints only from the client's UI messages. A slot without an agent asks the
// client nothing.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    GM_SK_BAR_STYLE_ALWAYS_TIPS = 0x1000,
    SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,
    GM_SK_BAR_STYLE_MAIN = 0x4000,
    GM_SK_BAR_STYLE_BACKGROUND = 0x8000,
    GM_SK_BAR_STYLE_ONE_ROW = 0x10000,
};
enum : uint32_t {
    GM_SK_BAR_MSG_ICON_DIMS = 70, // bar: FrameRect* out, slot 0's rectangle
    GM_SK_BAR_MSG_AGENT = 71,     // bar: the agent id
    GM_SK_SLOT_MSG_AGENT = 70,    // slot: the agent id
    GM_SK_SLOT_MSG_MODE = 71,     // slot: const GmSkBarMode*
};
constexpr int32_t GM_SK_BAR_HUD_CODE = 101; // the game view's bar, "SkillBar"
constexpr uint32_t MODE_EDGES = 4, MODE_TYPES = 2;
constexpr uint32_t GM_SK_BAR_SLOTS = 8;
constexpr uint32_t MOUSE_OP_DRAG_SKILL = 8;
constexpr int32_t GM_SK_SLOT_CHILD_DARKENER = 0, GM_SK_SLOT_CHILD_ICON = 2;
constexpr int32_t GM_SK_BAR_CHILD_BACKGROUND = 8; // after the slots' codes 0..7

struct GmSkBarMode {
    uint32_t modeEdge, modeType;
};
// The drag record of a skill.
struct GmSkDragRecord {
    uint32_t skillId, agentId, hotKeyIndex; // hot key 8: not from a bar
};
// The placement record of message 48.
struct GmSkBarPlacement {
    float x, y, width, height, screenWidth, screenHeight;
};

int32_t GmSkBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmSkBarSlotProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules (open to tests) ------------------------------------------------------------------
struct GmSkBarGrid {
    uint32_t columns, rows;
    float size;
};
GmSkBarGrid GmSkBarGetGrid(float width, float height, uint32_t styles);
uint32_t GmSkBarGetEdge(const GmSkBarPlacement& placement);
struct GmSkBarModeRow {
    uint32_t art[MODE_TYPES];
    float extension[4]; // left, bottom, right, top
    bool mirrorLeftRight, mirrorTopBottom;
    uint32_t tipAnchor, tipAlign;
    FrameVec2 tipOffset;
};
const GmSkBarModeRow& GmSkBarGetMode(uint32_t edge);
// Whether a slot takes a dragged skill.
bool GmSkBarAcceptsDrag(uint32_t slotAgent, uint32_t slotSkill, const GmSkDragRecord& drag, uint32_t mapKind);
// Placing a skill onto hot key target of a bar holding skills[8] and copies[8]: the hot
// keys to empty (bit i), the removed skills to announce, and the copy the skill takes.
struct GmSkBarPlan {
    bool place;
    uint32_t emptied;  // bit i: hot key i is emptied first, lowest first
    uint32_t announce; // bit i: the skill of hot key i is announced as removed
    uint32_t copy;
};
GmSkBarPlan GmSkBarPlanPlacement(uint32_t skill, uint32_t target, const uint32_t skills[8], const uint32_t copies[8],
                                 uint32_t allowance);
// The skill a placement puts down for a dragged one (a linked skill stands in).
uint32_t GmSkBarPlacedSkill(uint32_t skill);
