// AgentText: the texts the game view draws over agents (floating lines and numbers,
// name plates, speech bubbles, party marks). Every item is a child frame of the game
// view whose code is a range start plus the agent id; its controller follows the agent
// on screen every frame, hides while the agent is gone or off screen, and the plates,
// bubbles and marks are pushed apart so that none covers another.
//
// Guarantees: an item never outlives its frame (the frame's destroy message deletes the
// controller, which leaves every list it is in); an item whose agent is gone stays
// hidden until it is removed; horizontal placement keeps an item inside the view with
// a margin of one unit.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// An item's flags (bit 0x80 means one thing per class).
enum : uint32_t {
    AT_FLAG_BACKGROUND = 0x1,      // a background is painted behind the item
    AT_FLAG_BACKGROUND_DARK = 0x2, // the dark background instead of the light one
    AT_FLAG_HIDDEN = 0x4,          // agent gone, off screen or not placed yet
    AT_FLAG_TRUNCATE = 0x8,        // speech bubbles: long texts are cut
    AT_FLAG_INTERACTIVE = 0x10,    // a click selects the agent, hovering reports it
    AT_FLAG_HEAD = 0x20,           // anchored 12 units above the agent's height
    AT_FLAG_BODY = 0x40,           // anchored at three quarters of the height plus 12
    AT_FLAG_MARKED = 0x80,         // name plates: the marked character flag is set
    AT_FLAG_TIMED = 0x80,          // speech bubbles: the request gave a display time
};

// Child codes under the game view: range start + agent id (the id stays below the range).
enum : uint32_t {
    AT_CODE_FLOAT = 0x1000000,   // floating lines, numbers and model texts (shared by one agent's)
    AT_CODE_MONOLOG = 0x2000000, // speech bubble
    AT_CODE_NAME = 0x3000000,    // name plate
    AT_CODE_PARTY = 0x4000000,   // party mark
    AT_CODE_RANGE = 0x1000000,   // the width of each range
};

// The UI messages the agent views send for these items; their records are the agent
// view's (Game/AgentView/AgentView.h): AvFloatTextMsg for a floating line {agent, kind,
// coded text, colour, text style, fast}, AvFloatNumberMsg, AvFloatModelTextMsg,
// AvLabelMsg for name plates.
enum : uint32_t {
    AT_MSG_SELECT = 0x100000b1, // {select flags, agent} after a click on an interactive item
    AT_MSG_HOVER = 0x10000185,  // the agent under the pointer, 0 when it left
};
constexpr uint32_t AT_SELECT_DBL_CLICK = 1;
constexpr uint32_t AT_SELECT_DUE_TO_CLICK = 2;

// A speech bubble's create record.
struct AtMonologRequest {
    uint32_t agentId;
    const char16_t* codedText;
    uint32_t displayMs; // 0: derived from the text's length
    uint32_t truncate;  // nonzero: long texts are cut
};

// A party mark's create record.
struct AtPartyRequest {
    uint32_t playerId;
    uint32_t number;
    uint32_t colour; // ARGB
};

// Once by the game view at its creation, before any item exists.
void AtInitialize();
// By the game view on its destruction: the materials go, every avoiding item still
// registered is deleted.
void AtShutdown();
// Every frame: places the plates, bubbles and marks and pushes them apart.
void AtAvoidUpdate(float seconds);

// The common procedure every item's procedure ends in (paint, hit test, press, hover).
int32_t AtBaseProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A floating text line (create record: AvFloatTextMsg).
int32_t AtFloatProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A floating number (create record: AvFloatNumberMsg) and a floating model text
// (AvFloatModelTextMsg), both drawn as models that follow key curves.
int32_t AtModelNumberProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t AtModelTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A speech bubble (create record: AtMonologRequest).
int32_t AtMonologProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A name plate (create record: AvLabelMsg; 0x1000001c updates it with another, 0x10000009
// brings the agent's character flags).
int32_t AtNameProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A party mark (create record: AtPartyRequest).
int32_t AtPartyProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The procedure of an agent-text child the game view creates by name ("AtFloat",
// "AtModelNumber", "AtModelText", "AtMonolog", "AtName", "AtParty"); null for others.
FrameProc AtProcByName(const char16_t* name);
