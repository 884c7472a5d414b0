// Composite: the composite character models' services to the application core, the
// composite data file (which parts exist and which files make them), and the
// painting of body parts into the composite textures.
//
// The data file comes from the archive and every id in it, like every composite id a
// server names, is outside data: a bad id is logged and answered with an empty record,
// never trusted. A corrupt data file is deleted from the archive (so it is fetched
// again) and the tables keep what was read before the fault.
//
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cstdint>

HANDLE_TYPE(HGrTexture);
HANDLE_TYPE(HModel);

// Reads the composite data file; a missing or corrupt file is logged and start-up goes on.
void CpsInit();
// Drops the player's own composite and every cached composite texture.
void CpsShutdown();
// Whether CpsInit ran and CpsShutdown has not since (tests).
bool CpsIsInitializedForTests();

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
