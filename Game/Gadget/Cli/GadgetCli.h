// GadgetCli: the gadget client. Gadgets are the world's interactive objects that are not
// characters (levers, chests, gates, banners): agents of kind 2 whose look comes from a
// gadget type the server defines, and props of the map the server opens, colours and
// animates. The module keeps the type table and one object per gadget agent, passes the
// server's changes to the agent views and the map, and hands the interface the texts of
// gadget interactions. State lives in property slot 14; everything runs on the game
// thread.
//
// Server data never asks for unbounded memory: type ids from GADGET_TYPE_LIMIT up are
// refused, and the text collected across messages 266 stops at GADGET_TEXT_LIMIT units.
// A gadget of a type not yet defined is made with a view and logged.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

struct GcGameModuleRows;
HANDLE_TYPE(HGrTexture);

// A gadget type: value the model file, typeFlags bit 0 gadgets without a view (0x2 and
// 0x4: selectable), value2 the scale in percent, name an owned text or null.
struct GadgetCliType {
    uint32_t value;
    uint32_t typeFlags;
    uint8_t value2;
    char16_t* name;
};
constexpr uint32_t GADGET_TYPE_FLAG_NO_VIEW = 1;
constexpr uint32_t GADGET_TYPE_LIMIT = 65536;
constexpr uint32_t GADGET_TEXT_LIMIT = 65536;
constexpr uint32_t GADGET_SEQUENCES = 26;
constexpr uint32_t QV_AGENTDEF_GADGET_NO_OBJECT = 3;

// UI messages.
enum : uint32_t {
    UI_MSG_GADGET_INTERACTION = 0x100000a1, // {u32, coded text, u32, u32} (message 265)
    UI_MSG_GADGET_TEXT = 0x100000a2,        // {u32, coded text} (message 264)
    UI_MSG_GADGET_LONG_TEXT = 0x100000a4,   // {u32, coded text or null} (message 267)
};

// ---- the module ---------------------------------------------------------------------------
void GadgetCliRegister(); // slot 14's procedures (start-up table)
void GadgetCliStartup();  // the slot and the protocol rows
void* GadgetCliContextCreate();
void GadgetCliContextDestroy(void* context);
const GcGameModuleRows* GadgetCliGetRows();

// ---- operations ---------------------------------------------------------------------------------
// Stores a type (message 262); false for an id at or above the limit. An empty name
// keeps the one stored.
bool GadgetCliSetType(uint32_t type, uint32_t value, uint32_t typeFlags, uint32_t value2, const char16_t* name);
// The type's record; an id not defined is logged ("index < m_count") and answers a
// zeroed record.
const GadgetCliType* GadgetCliGetType(uint32_t type);
// The gadget's own name, else its type's; null for none or for an agent that is no
// gadget (logged).
const char16_t* GadgetCliGetName(uint32_t agent);
// The colour procedure of team-coloured props: the team's emblem painted into the
// texture (useEmblem and an emblem), else the texture tinted with the team's colour.
void GadgetCliTeamColour(HGrTexture texture, uint32_t teamToken, uint32_t useEmblem);

// ---- seams (tests read the calls of parts that do not exist yet) --------------------------------
// The gadget views' reset, value, team and switch, and the props' variation, have no
// counterpart yet: each call is recorded ("AvGadgetSetFlag 12 1", ...).
void AvGadgetReset(uint32_t agent);
void AvGadgetSetValue(uint32_t agent, uint32_t value);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetSetFlag(uint32_t agent, uint32_t on);
void MapPropSetVariation(uint32_t prop, uint32_t variation);
unsigned GadgetSeamCallCount();
const char* GadgetSeamCall(unsigned index); // null past the end
void GadgetSeamClearCalls();
