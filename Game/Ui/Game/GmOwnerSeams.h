// GmOwnerSeams: STAND-IN for the modules the game-view context and its services call
// that are not built yet: the automated-tournament, guild and observer contexts, the
// skill icon service and the start menu's items. GmApiSeams.cpp serves them; each call
// records itself (tests read the order), and the real owner replaces its entries here
// and there.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Game/GmPerson.h"

#include <cstdint>

void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
// The skill icon service's per-identity state.
void SkillIconReset();
// The icon texture cache the skill icons share: made, deleted, preloaded and trimmed
// (Controls/GmCtlSkIconCache.cpp).
void SkillIconCacheCreate();
void SkillIconCacheDelete();
void SkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds);
void SkillIconCacheUpdate(uint32_t value);
// Whether a start-menu item (< 17) is offered now. The stand-in answers through the hook
// below; without one every item is offered.
bool GmStartMenuItemIsAvailable(uint32_t item);
void GmStartMenuItemSetAnswer(bool (*answer)(uint32_t item)); // null: every item is offered

// ---- what the game view's message hub asks of the windows built later --------------------------
// The item helpers: give an item to the player's character or a hero; move a quantity
// of a stack into a bag slot of an inventory.
void GmItemMoveToAgent(uint32_t itemId, uint32_t agentId);
void GmItemMoveToBag(uint32_t itemId, uint32_t quantity, uint32_t inventoryId, uint32_t bagSlot);
// The skill icons: one skill's icons show a new value; a hero's icons are drawn again.
void GmCtlSkImageRefresh(uint32_t skill, uint32_t value);
void GmCtlSkImageRefreshAgent(uint32_t agent);
// The hero commanders: the commander of a hero is found again (the party changed), or
// its entry goes (the hero left the party).
void GmAgentCommanderLocate(uint32_t heroAgent);
void GmAgentCommanderRemove(uint32_t heroAgent);
// A start-menu item's button under a parent (its window preference places it).
uint32_t GmStartMenuItemCreate(uint32_t item, uint32_t parent, int32_t code);

// ---- what the game view's key commands ask of modes and windows built later ------------------------
// The first start-menu item from start on that a key command opens (17 when none): the
// key column of the start menu's item table.
uint32_t GmStartMenuItemForKey(uint32_t key, uint32_t start);
// Whether a key bound to the call command (148) is held; never for an observer.
bool GmChatIsCallKeyDown();

// ---- what the vendor rows ask of the item windows built later ------------------------------------
// The item image (75 {0, itemId, 0} the item, 73 the icon state), the row selection (70
// hover, 71 selected) and the item tooltip ({itemId, 255}): stand-ins that record messages
// 70 to 75 ("GmCtlItemImage.75 12": the item id of 75, else the argument as a value) and
// pass everything on; the image draws a flat square of a colour by item (darker in use),
// the selection a flat band while selected.
int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmTipItemProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- what the effects bar asks of the skill windows and the help guide built later ----------
// The upkeep tooltip {buff id, skill id, target agent}: a stand-in that records its buff
// and shows nothing else.
int32_t GmUpkeepInfo(const FrameMsgHdr* hdr, void* msg, void* result);
// The material of an image-list icon (a new reference) with its texture rectangle
// (corners min, max) and its size; null for a bad list or index.
HGrMaterial GmCtlSkIconMaterial(FrameVec2 texRect[2], HFrameImageList imageList, uint32_t index, FrameVec2* dims);
// A mission's medal state (3: complete); the stand-in answers 0.
uint32_t GmEffectMedalState(uint32_t mission);

// ---- what the mission status holds of the windows built later ------------------------------------
// The match score box: the stand-in draws nothing and answers a fixed fitted size, which
// tests may set (the status lays its clocks out as a row under a wide box, else as a column).
int32_t ScoreBoxProc(const FrameMsgHdr* hdr, void* msg, void* result);
void ScoreBoxSetFittedSize(float width, float height);

// ---- the recorder (tests) ------------------------------------------------------------------
// Every call in order: its name, with its first number after a space when it has one
// ("SkillIconCacheUpdate 100").
unsigned GmOwnerSeamCallCount();
const char* GmOwnerSeamCallGet(unsigned index); // null past the end
void GmOwnerSeamCallsReset();
// Records a stand-in's call as above (the stand-in files of other owners use it).
void GmOwnerSeamRecord(const char* name, uint32_t value);
