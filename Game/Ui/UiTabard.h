// UiTabard: the tabard view: a guild's cape with its emblem, for the guild and party
// windows. Views of the same guild in the same look share one record and one material
// (cape textures are large and every roster shows many), found by the 36 bytes that
// describe them; a record lives while a view references it and hands its id back when the
// last one goes. The view that follows the player's own guild refreshes when the guild
// client reports that the cape changed.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

typedef struct HGrMaterialTag* HGrMaterial;

constexpr unsigned UI_TABARD_DESIGN_BYTES = 28;
// The key of a shared record: byte for byte.
struct UiTabardData {
    uint32_t word0; // the guild's word from the message that set it (0 for the own guild)
    uint32_t flags; // UI_TABARD_FLAG_*
    uint8_t design[UI_TABARD_DESIGN_BYTES];
};
static_assert(sizeof(UiTabardData) == 36);
enum : uint32_t {
    UI_TABARD_FLAG_NO_DESIGN = 0x1, // the plain cape
    UI_TABARD_FLAG_LOW_RES = 0x2,   // the view has frame style 0x2000
    UI_TABARD_FLAG_OVERLAY = 0x4,   // the view has frame style 0x4000
};
constexpr uint32_t UI_TABARD_STYLE_OWN_GUILD = 0x1000;
constexpr uint32_t UI_TABARD_STYLE_LOW_RES = 0x2000;
constexpr uint32_t UI_TABARD_STYLE_OVERLAY = 0x4000;
constexpr uint32_t UI_TABARD_OVERLAY_FILE = 107270;
constexpr uint32_t UI_MSG_GUILD_CAPE_CHANGED = 0x100000de;
constexpr float UI_TABARD_MAX_WIDTH = 64;

// Message 70's record and the create record: the guild's word and its 28-byte cape
// design (null: the plain cape).
struct UiTabardSetRecord {
    uint32_t word0;
    const void* design;
};
constexpr uint32_t UI_TABARD_MSG_SET = 70;
constexpr uint32_t UI_TABARD_MSG_GET_ID = 71; // result: uint32_t* the record id (0: none)

int32_t UiTabardProc(const FrameMsgHdr* hdr, void* msg, void* result);
void UiTabardSet(uint32_t frameId, uint32_t word0, const void* design);
uint32_t UiTabardGetId(uint32_t frameId); // 0: none

// The shared records (ids from 1; a freed id is handed out again before a new one).
uint32_t UiTabardHash(const UiTabardData& data);
uint32_t UiTabardAcquire(const UiTabardData& data);
void UiTabardRelease(uint32_t id);
void UiTabardFreeId(uint32_t id);
HGrMaterial UiTabardGetMaterial(uint32_t id); // built on first use; null for no record
unsigned UiTabardGetRefCount(uint32_t id);    // 0: no record

// The drawn rectangle: the largest 1 : 2 rectangle centred in the client rectangle.
FrameRect UiTabardDrawRect(const FrameRect& client);
// The size the view asks for within maxDims.
FrameVec2 UiTabardCalcSize(FrameVec2 maxDims);

// The start-up table's step: the record table (and its end: every record dropped).
void UiTabardStartup();
void UiTabardShutdown();
