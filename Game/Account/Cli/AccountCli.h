// AccountCli: the account client: the client's view of the player's account on the
// game connection (features with their totals and use counts, promotions on offer for
// a limited time, hero, PvP item and skill unlocks) and the local skill and equipment
// templates with their template codes.
//
// The module keeps its state in property slot 10, receives messages 15 to 29 on the
// game protocol through the rows it hands to the game connection at start-up, sends
// nothing, and tells the interface what changed with frame broadcasts. Everything runs
// on the game thread.
//
// Guarantees: server data never ends the process (an unlock id without a table row is
// logged "AccountCli: <operation> (<arguments>): <reason>" and ignored); a template code
// is checked field by field before any table is consulted, so no text can reach a table
// accessor with an id out of its range; a template save that did not reach the disk
// whole reports ACCOUNT_TEMPLATE_ERROR_FILE, leaves the file as it was (a new one is
// removed) and changes no record; a template name can only name files inside its
// type's folder.
#pragma once

#include "Base/Rtl/BitArray.h"

#include <cstdint>

struct GcGameModuleRows;

// ---- the account ---------------------------------------------------------------------------
constexpr uint32_t ACCOUNT_CLI_PROMOTION_NONE = 10; // ACCOUNT_PROMOTIONS: no promotion
constexpr unsigned ACCOUNT_CLI_PROMOTION_THRESHOLDS = 6;

// UI messages (payloads: records of 32-bit words unless stated).
enum : uint32_t {
    UI_MSG_ACCOUNT_FEATURE = 0x10000001,               // {feature, total, used}
    UI_MSG_ACCOUNT_TEMPLATE_ADDED = 0x10000002,        // template id as the payload value
    UI_MSG_ACCOUNT_TEMPLATE_REMOVED = 0x10000003,      // template id as the payload value
    UI_MSG_ACCOUNT_TEMPLATES_LOADED = 0x10000004,      // type as the payload value
    UI_MSG_ACCOUNT_TEMPLATE_CHANGED = 0x10000005,      // template id as the payload value
    UI_MSG_ACCOUNT_HERO_LOCKED = 0x100000a5,           // {hero}
    UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED = 0x100000a6,    // {unlock}
    UI_MSG_ACCOUNT_SKILL_LOCKED = 0x100000a7,          // {skill}
    UI_MSG_ACCOUNT_HERO_UNLOCKED = 0x100000bc,         // {hero, value, appearance 1, appearance 2}
    UI_MSG_ACCOUNT_HERO_BITS = 0x100000bd,             // no payload
    UI_MSG_ACCOUNT_PVP_UNLOCKED = 0x100000be,          // AccountCliPvpUnlockMsg
    UI_MSG_ACCOUNT_SKILL_UNLOCKED = 0x100000c1,        // {skill, 0}
    UI_MSG_ACCOUNT_SKILL_BITS = 0x100000c2,            // no payload
    UI_MSG_ACCOUNT_TEXT = 0x100000c4,                  // the terminated UTF-16 text itself
    UI_MSG_ACCOUNT_PVP_UNLOCKS_COMMITTED = 0x100000fa, // no payload
    UI_MSG_ACCOUNT_PROMOTION_REMOVED = 0x10000144,     // {promotion}
    UI_MSG_ACCOUNT_PROMOTION_FIRST = 0x10000145,       // {promotion, seconds to show, seconds left, end}
    UI_MSG_ACCOUNT_PROMOTION_WARNING = 0x10000146,     // {promotion, remaining seconds, 0}
};

// Payload of UI_MSG_ACCOUNT_PVP_UNLOCKED (the texts live for the call).
struct AccountCliPvpUnlockMsg {
    uint32_t unlock;
    const char16_t* name;
    const char16_t* description;
    uint32_t figure; // the first word of the unlock's table row
};

// Slot 10's procedures; the start-up row also hands the module's rows to the network client.
void AccountCliRegister();
void AccountCliStartup();
void* AccountCliContextCreate();
void AccountCliContextDestroy(void* context);
// Forgets what one game server reported: features, promotions and staged PvP unlocks.
void AccountCliReset();
const GcGameModuleRows* AccountCliGetRows();

uint32_t AccountCliFeatureGetRemaining(uint32_t feature); // total - used, 0 when used up or unknown
uint32_t AccountCliFeatureGetTotal(uint32_t feature);     // 0 when unknown
uint32_t AccountCliPromotionGetFirst();                   // ACCOUNT_CLI_PROMOTION_NONE when none

// The operations of the receive rows (the handlers call them; tests may too).
void AccountCliFeatureUpdate(uint32_t feature, uint32_t total, uint32_t used);
void AccountCliPromotionRemove(uint32_t promotion);
void AccountCliPromotionAdd(uint32_t promotion, uint32_t showSeconds, uint32_t secondsLeft);
void AccountCliPromotionUpdate(uint32_t promotion, uint32_t showSeconds);
void AccountCliText(const char16_t* text);

// ---- unlocks ------------------------------------------------------------------------------
void AccountCliHeroLock(uint32_t hero);
void AccountCliHeroUnlock(uint32_t hero, uint32_t value, uint32_t appearance1, uint32_t appearance2, uint32_t silent);
void AccountCliHeroSetBits(uint32_t count, const uint32_t* words);
void AccountCliPvpUnlockSet(uint32_t unlock, uint32_t silent, uint32_t count, const uint32_t* modifiers);
void AccountCliPvpUnlockStage(uint32_t unlock, uint32_t count, const uint32_t* modifiers);
void AccountCliPvpUnlockCommit();
void AccountCliPvpUnlockRemove(uint32_t unlock);
void AccountCliSkillLock(uint32_t skill);
void AccountCliSkillUnlock(uint32_t skill, uint32_t silent);
void AccountCliSkillSetBits(uint32_t count, const uint32_t* words);

const TBitArray* AccountCliPvpUnlockGetBits(); // the committed set (valid until the next message)
bool AccountCliPvpUnlocksComplete();           // a complete list was committed
const TBitArray* AccountCliSkillUnlockGetBits();
const TBitArray* AccountCliHeroUnlockGetBits(); // tests and diagnostics: the windows learn by broadcast
// The unlock's name and description composed with the account's modifiers when it is
// committed, else with the row's defaults; both null first.
bool AccountCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, const char16_t** name,
                                const char16_t** description);
// The modifiers the committed index holds for an unlock (count, list valid until the
// next message); 0 and null when it holds none.
uint32_t AccountCliPvpUnlockGetModifiers(uint32_t unlock, const uint32_t** modifiers);

// ---- templates ----------------------------------------------------------------------------
enum : uint32_t {
    ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
    ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
    ACCOUNT_TEMPLATE_TYPES = 2,
    ACCOUNT_TEMPLATE_STORE_LOCAL = 0,
    ACCOUNT_TEMPLATE_STORES = 1,
};
enum : uint32_t {
    ACCOUNT_TEMPLATE_ERROR_CODE = 0, // not a valid template
    ACCOUNT_TEMPLATE_ERROR_NAME = 1, // the name is empty after cleaning
    ACCOUNT_TEMPLATE_ERROR_FILE = 2, // not written, read or deleted, or in the way
    ACCOUNT_TEMPLATE_ERROR_NONE = 3,
};
// AccountCliTemplateCodeGetType's answers.
enum : uint32_t {
    ACCOUNT_TEMPLATE_CODE_SKILL = 0,
    ACCOUNT_TEMPLATE_CODE_EQUIP = 1,
    ACCOUNT_TEMPLATE_CODE_INVALID = 2,
};
constexpr unsigned ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr unsigned ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr unsigned ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr unsigned ACCOUNT_TEMPLATE_ITEM_UNLOCKS = 3;
constexpr unsigned ACCOUNT_TEMPLATE_NAME_CHARS = 260; // names keep at most 259 characters
// Room for any code the encoders write (94 + 11 * 23 bits of skills and attributes, or
// 19 + 7 * 45 bits of items, is below 64 characters) and its terminator.
constexpr unsigned ACCOUNT_TEMPLATE_CODE_CHARS = 128;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;   // 1..10 in a valid template
    uint32_t profSecondary; // 0 (none) .. 10
    uint32_t attribCount;   // entries used, below 12
    uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS]; // 0..12
    uint32_t skill[ACCOUNT_TEMPLATE_SKILLS];        // 0 = empty slot
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateEquipItem {
    uint32_t slot;                                    // equipment slot 0..8 (the code carries 3 bits)
    uint32_t pvpItemIndex;                            // below 340
    uint32_t unlockCount;                             // 0..3
    uint32_t unlockId[ACCOUNT_TEMPLATE_ITEM_UNLOCKS]; // below 390
    uint32_t color;                                   // 0..13, never 1
};
struct AccountTemplateDataEquip {
    uint32_t itemCount; // 0..7
    AccountTemplateEquipItem item[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

// Codes. The encoders write a NUL-terminated text of ACCOUNT_TEMPLATE_CODE_CHARS at most;
// the decoders clear the data and answer false (error CODE) for anything not valid.
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill* data, char16_t* code);
void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip* data, char16_t* code);
bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error);
uint32_t AccountCliTemplateCodeGetType(const char16_t* code);
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill* data);
void AccountCliTemplateSkillDropUnusedSecondary(AccountTemplateDataSkill* data);

// The local store. Ids are 32-bit, 0 for none; an error pointer may be null.
void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
void AccountCliTemplateUnload(uint32_t type);
bool AccountCliTemplateNext(uint32_t type, const char16_t* filterPath, uint32_t* templateId);
bool AccountCliTemplateDirNext(uint32_t type, const char16_t* filterPath, uint32_t* dirId);
const char16_t* AccountCliTemplateDirGetPath(uint32_t dirId);
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
void AccountCliTemplateGetFolderPath(uint32_t type, uint32_t store, char16_t* path); // 260 characters
bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error);
bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error);
bool AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);
// The cleaned form of a name (tests and the windows' previews); false when empty.
bool AccountCliTemplateCleanName(const char16_t* name, char16_t* out, unsigned outChars);
