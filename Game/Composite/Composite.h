// Composite: the composite character models: characters whose model is assembled
// from parts (a player from its appearance word and armour, a monster from its class
// and hue-shifted skin), the items they hold at their skeleton's action points, the
// composite data file (which parts exist and which files make them), the painting of
// parts into the composite textures, and the item icons drawn from composite geometry.
//
// The data file comes from the archive and every id in it, like every composite id,
// appearance word and item record a server names, is outside data: a bad id is logged
// and answered with an empty record, never trusted. A corrupt data file is deleted
// from the archive (so it is fetched again) and the tables keep what was read before
// the fault. Composites change only through their pending list, once a frame
// (CompositePollPending), and a composite waiting for part files stays queued until
// it is repainted with them.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cstdint>

HANDLE_TYPE(HGrTexture);
HANDLE_TYPE(HModel);

HANDLE_TYPE(HComposite);       // monster and file composites, key 'comp'
HANDLE_TYPE(HCompositePlayer); // player composites, key 'comp'

constexpr uint32_t CPS_HANDLE_KEY = 0x636F6D70; // 'comp'
constexpr unsigned ITEM_EQUIP_SLOTS = 9;        // 0-6 own equipment (4 head), 7 costume body, 8 costume head

// Reads the composite data file; a missing or corrupt file is logged and start-up goes on.
void CpsInit();
// Drops the player's own composite and every cached composite texture.
void CpsShutdown();
// Whether CpsInit ran and CpsShutdown has not since (tests).
bool CpsIsInitializedForTests();
// Applies the queued changes of every composite; a composite still waiting for files
// stays queued for the next frame.
void CompositePollPending();

// ---- composite data file ------------------------------------------------------------------
constexpr uint32_t CPS_DATA_FILE_ID = 13290;
constexpr unsigned CPS_TYPES = 20;        // a type of 20 means "no such part"
constexpr unsigned CPS_PROFESSIONS = 11;
constexpr unsigned CPS_FILE_SLOTS = 11;   // 0 geometry, 1-4 textures (male); 5-9 female; 10 both
constexpr unsigned CPS_FILE_BASE_FEMALE = 5;
constexpr unsigned CPS_TYPE_FIRST_ITEM = 14;

// Word 0 of a record.
constexpr uint32_t CPS_WORD0_FILE_BITS = 0x7FF;
constexpr uint32_t CPS_WORD0_TINTED_SKIN = 0x800;
constexpr uint32_t CPS_WORD0_OVERLAY = 0x4000;
constexpr uint32_t CPS_WORD0_DEVELOPMENT = 0x20000;
constexpr unsigned CPS_WORD0_PROFESSION_SHIFT = 18; // 4 bits
constexpr unsigned CPS_WORD0_TYPE_SHIFT = 22;       // 10 bits

struct CpsDataRecord {
    uint32_t word0;
    uint32_t file[CPS_FILE_SLOTS]; // 0 where word 0's bit is clear
};

// Reads the data file (strictly in order) into fresh tables; a file that cannot be
// parsed is deleted from the default archive and what was read before the fault stays.
void CpsDataLoad(uint32_t fileId);
// The ids of one (type, race table, profession) list, falling back to the table of the
// profession's chapter; null with *count 0 when there are none.
const uint16_t* CpsDataGetIds(unsigned type, unsigned table, unsigned profession, unsigned* count);
// Record `id`; id 0 and ids beyond the records are logged and give an empty record.
const CpsDataRecord* CpsDataGetRecord(uint32_t id);
const CpsDataRecord* CpsDataGetRecords(unsigned* count);
bool CpsDataIsTextureSlot(unsigned slot);
// The archive pseudo-path of a file id (pathLength >= 4); an empty path for a bad id.
void CpsDataFileIdToPath(uint32_t fileId, char16_t* path, unsigned pathLength);
bool CpsIsItemComposite(uint32_t id);
uint32_t CpsGetType(uint32_t id); // CPS_TYPES for id 0 or beyond the records
bool CpsMatchesTypeProfession(uint32_t id, unsigned profession, unsigned type);
// Appends every file of the parts (development parts skipped) for the download manifest.
void CpsGetManifest(unsigned idCount, const uint32_t* ids, TArray<uint32_t>* files);
// Appends every file of every live part, texture slots as their half-resolution
// companions (file id + 1).
void CpsCollectAllFiles(TArray<uint32_t>* files);

// ---- composite textures --------------------------------------------------------------------
constexpr unsigned CPS_BLIT_SKIN = 0;
constexpr unsigned CPS_BLIT_ARMOR = 1;
constexpr unsigned CPS_BLIT_EMBLEM = 2;
constexpr unsigned CPS_RESOLUTIONS = 2; // 0 full size, 1 half size

// Cache modes.
enum : unsigned {
    CPS_CACHE_FILE = 0,        // the file as it is
    CPS_CACHE_HALF = 1,        // its half-resolution companion (file id + 1)
    CPS_CACHE_PLACEHOLDER = 2, // the file, the doubled companion while it is missing
    CPS_CACHE_DROP_TOP = 3,    // the file without its top mip level
};

// A texture of the cache (a new reference, null for file id 0); *placeholder tells
// whether it is the doubled companion standing in for a missing file.
HGrTexture CpsCacheGetTexture(uint32_t fileId, unsigned mode, bool* placeholder);
// Closes every cached texture (the part textures and the monster skins).
void CpsCacheClear();

// The guild tabard a cape or emblem shows.
struct CpsTabard {
    uint32_t backgroundColor; // packed guild colours
    uint32_t designColor;
    uint32_t emblemColor;
    uint32_t shape;   // < 9
    uint32_t design;  // < 32
    uint32_t emblem;  // < 174
    uint32_t pattern; // 0 none, 1 .. 13
};

HGrTexture CpsTexCreate(unsigned blitSlot, unsigned resolution, uint32_t textureFlags);
// The union of a part's rectangles in full-size texels, {width, height, 0, 0} of the
// slot when it has none.
void CpsTexGetBlitBounds(unsigned profession, unsigned sex, unsigned blitSlot, unsigned component, uint32_t rect[4]);
// Paints a part's texture into the model's blit texture of the slot.
void CpsTexBlitComponent(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitSlot,
                         unsigned component, unsigned resolution, uint32_t blitFlags);
// Paints the guild or team emblem into an emblem texture.
void CpsTexPaintEmblem(HGrTexture dest, unsigned resolution, uint32_t teamColorId, const CpsTabard* tabard);

namespace Composite {
// Paints a part dyed or tinted by the colour, through the mask when one is given.
void ITextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitSlot,
                  unsigned component, unsigned resolution, uint32_t blitFlags, const ConstColorShift* color,
                  HGrTexture mask);
} // namespace Composite

// ---- components ---------------------------------------------------------------------------
enum : uint32_t {
    CPS_COMPONENT_DYED = 0x1,   // the armour layer is dyed (through texture 1 when present)
    CPS_COMPONENT_TINTED = 0x2, // the skin layer is tinted (through texture 3 when present)
    CPS_COMPONENT_HALF = 0x8,
    CPS_COMPONENT_OVERLAY = 0x10,
    CPS_COMPONENT_PLACEHOLDER0 = 0x20, // << i: texture i is still a placeholder
};
constexpr uint32_t CPS_COMPONENT_PLACEHOLDERS = 0xF * CPS_COMPONENT_PLACEHOLDER0;

// One part of a composite: its geometry file, its four textures (0 armour layer, 1 its
// dye mask, 2 skin layer, 3 its tint mask) and its two colours.
struct CpsComponent {
    uint32_t flags;
    uint32_t fileBase; // 0 male, 5 female
    uint32_t id;
    uint32_t geometry;
    HGrTexture texture[4];
    ConstColorShift* colorA; // dye of the armour layer
    ConstColorShift* colorB; // tint of the skin layer
};

void ComponentInit(CpsComponent* component);
void ComponentClear(CpsComponent* component);
void ComponentSetup(CpsComponent* component, uint32_t id, unsigned sex, unsigned resolution, bool* pending);
uint32_t ComponentGetGeometry(const CpsComponent* component, bool* overlay);
bool ComponentPoll(CpsComponent* component, bool* pending);
void ComponentSetColorA(CpsComponent* component, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
void ComponentSetColorB(CpsComponent* component, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
void ComponentSetDye(CpsComponent* component, float c0, float c1, float c2, float c3, float c4);
void ComponentApply(const CpsComponent* component, HModel model, unsigned profession, unsigned sex, unsigned slot,
                    unsigned resolution);

// ---- composites ------------------------------------------------------------------------------
// The composite items a player composite wears, in the slot order 4, 2, 6, 3, 5.
struct CompositeSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t fileId[5];
    uint32_t dye[5];
    uint32_t tint[5];
};

HComposite CpsCreateMonsterComposite(uint32_t agentId, uint32_t classId, const float position[3], HModel* model,
                                     float* scale);
HComposite CpsCreateFileComposite(uint32_t skeletonFileId, uint32_t geometryFileId, const float position[3],
                                  HModel* model, float* scale);
HCompositePlayer CpsCreatePlayerComposite(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                          const float position[3], HModel* model, float* scale);
// Makes the composite (or none) the player's own; the new one is referenced first.
void CpsSetPlayerComposite(HCompositePlayer composite);

// Any composite (either handle kind); a null handle is logged and answered 0 or null.
HModel CpsGetModel(const void* composite);
void CpsSetSlotItem(const void* composite, unsigned slot, uint32_t itemId, uint16_t dye);
uint32_t CpsGetSlotItem(const void* composite, unsigned slot);
HModel CpsGetSlotModel(const void* composite, unsigned equipSlot);
uint32_t CpsGetItemClassFlags(const void* composite, unsigned equipSlot);
void CpsQueueUpdate(const void* composite);
void CpsRefreshItem(uint32_t itemId);
void CpsSetAgentGeometry(const void* composite, uint32_t agentId);

// Player composites; where noted a null handle means the player's own.
void CpsSetItemComposite(HCompositePlayer composite, uint32_t id, uint16_t dye, uint8_t tint); // null: own
bool CpsSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);            // null: own
bool CpsGetSummary(HCompositePlayer composite, CompositeSummary* summary);                       // null: own
void CpsSetVisibility(HCompositePlayer composite, uint16_t showBase, uint16_t hideBase, uint16_t showItem,
                      uint16_t hideItem);
void CpsSetTeamColor(HCompositePlayer composite, uint32_t teamColorId);
void CpsSetEmblem(HCompositePlayer composite, const CpsTabard* tabard, uint32_t teamColorId);
void CpsClearEmblem(HCompositePlayer composite);
void CpsResetItems(HCompositePlayer composite); // null: own
uint32_t CpsGetGeometry(uint32_t compositeId);  // with the player's own composite's sex
HModel CpsCreateItemModel(uint32_t itemId, const float position[3]);
float CpsGetBodyScale(uint32_t appearance, unsigned sex, unsigned profession);
bool CpsValidateAppearance(uint32_t flags, unsigned race, unsigned sex, unsigned profession, bool log);
const uint16_t* CpsGetIds(unsigned type, unsigned table, unsigned profession, unsigned* count);

// Emblem textures and item icons.
HGrTexture CpsCreateEmblemTexture(unsigned resolution);
void CpsPaintEmblem(HGrTexture texture, unsigned resolution, const CpsTabard* tabard, uint32_t teamColorId);
HGrTexture CpsLoadItemUiTexture(uint32_t itemId);
HGrTexture CpsLoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint);
HGrTexture CpsLoadUiTextureUndyed(uint32_t fileId, uint32_t itemFlags);
HGrTexture CpsLoadModelUiTexture(uint32_t fileId);
