// CharCli: the character client: the client's replica of what the game server says
// about the characters of the current map (players, NPC classes, per-agent records,
// the display list and the roster, the health and energy pools, the professions of
// agents), the client object of every character agent with the controlled
// character's movement and turning, and the getters the windows, the agent views and
// the composite models read it through.
//
// The module keeps its state in property slot 11 (created and destroyed with the
// property context), receives its messages on the game protocol through the rows it
// hands to the game connection at start-up, and tells the interface what changed with
// frame broadcasts. Everything runs on the game thread. Server data never ends the
// process: a message that names an id at or above its limit, or that contradicts the
// replica, is logged ("CharCli: <operation> (<arguments>): <reason>") and the replica
// is left as it was; getters asked about such ids answer their empty value.
//
// STAND-IN (still): character creation's player agent is served by CharCliStandIn.cpp
// until its store is built; its seam section is for tests. CharCliStoreSeams.cpp records
// the calls the server messages make to the stores not built yet.
#pragma once

#include "Game/Const/Const.h" // CHAR_PROFESSIONS (11 also stands for unknown)

#include <cstdint>

struct AgentNotifyRecord;
struct GcGameModuleRows;

// ---- class ids and limits --------------------------------------------------------------------
constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;
constexpr uint32_t CHAR_STATS = 15;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr uint32_t CHAR_COMPOSITE_SLOTS = 5;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
// Ids from the server index arrays; these bound them (agents stop at AGENT_ID_LIMIT).
// Players also travel as u16, so no larger player id can be meant.
constexpr uint32_t CHAR_PLAYER_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_NPC_CLASS_LIMIT = 0x10000;
constexpr uint32_t CHAR_MARKER_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_TITLE_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_TITLE_TIER_LIMIT = 0x10000;

// The nine words of class data an NPC class record and a player record both carry.
struct CharClassData {
    uint32_t wordA;
    uint32_t wordB;
    uint32_t model;
    uint32_t appearance;
    uint32_t flags; // 0x8 player info arrived; 0x30, 0x100, 0x200 relation; 0x800 chapter access
    uint32_t primary;
    uint32_t secondary;
    uint32_t level;
    const char16_t* codedName; // owned by the record
};
enum : uint32_t {
    CHAR_CLASS_FLAG_PLAYER_INFO = 0x8,
    CHAR_CLASS_FLAG_CHAPTER_ACCESS = 0x800,
};

// A player's group: its owner, a value and the member list.
struct CharPlayerGroup {
    uint32_t owner;
    uint32_t value;
    const uint32_t* members;
    uint32_t memberCount;
};

// UI messages of this part of the module.
enum : uint32_t {
    UI_MSG_CHAR_NAME_CHANGED = 0x1000001E,   // {agent, name}
    UI_MSG_CHAR_ROSTER_REMOVED = 0x10000037, // {agent}
    UI_MSG_CHAR_GROUP_CHANGED = 0x10000048,  // payload value: a player id
    UI_MSG_CHAR_PLAYER_VALUE = 0x10000064,   // {player, value}
};
struct CharCliNameChanged {
    uint32_t agent;
    const char16_t* name;
};
struct CharCliPlayerValue {
    uint32_t player;
    uint32_t value;
};

// Relation kinds.
enum : uint32_t {
    CHAR_RELATION_ALLY = 1,
    CHAR_RELATION_NEUTRAL_ANIMAL = 2,
    CHAR_RELATION_ENEMY = 3,
    CHAR_RELATION_NPC = 4,
    CHAR_RELATION_NPC_MINION = 5,
    CHAR_RELATION_NPC_SPIRIT = 6,
};

// ---- module --------------------------------------------------------------------------------
// Start-up row: registers the slot-11 procedures and hands the receive and send rows to
// the game connection (registered again at every start of the network client).
void CharCliStartup();
void CharCliRegister();
void* CharCliContextCreate();
void CharCliContextDestroy(void* context);
// Empties what belongs to one game server; keeps the character's lasting state.
void CharCliReset();
// The module's rows on the game protocol.
const GcGameModuleRows* CharCliGetRows();

// ---- players and character agents ----------------------------------------------------------
uint32_t CharCliAgentGetControlled();
uint32_t CharCliPlayerGetAgent(uint32_t playerId);
const CharClassData* CharCliPlayerGetInfo(uint32_t playerId);
const char16_t* CharCliPlayerGetCodedName(uint32_t playerId);
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetName2(uint32_t playerId);
uint32_t CharCliPlayerFindByName(const char16_t* name);
uint32_t CharCliPlayerGetValue12(uint32_t playerId);
// Copies the group of the player's leader; false (and a zeroed group) when none.
bool CharCliPlayerGetLeaderGroup(uint32_t playerId, CharPlayerGroup* out);
const char16_t* CharCliAgentGetName(uint32_t agent);
uint32_t CharCliAgentGetAppearance(uint32_t agent);
uint32_t CharCliAgentGetCompositeItem(uint32_t agent, uint32_t id);
uint32_t CharCliAgentGetCompositeColor(uint32_t agent, uint32_t id);
uint32_t CharCliAgentGetBundle(uint32_t agent);
// View slots 0 to 8 read equipment slots 0, 1, 2, 4, 6, 3, 5, 7, 8.
uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t prop);
const CharClassData* CharCliGetClassData(uint32_t classId);
const CharClassData* CharCliAgentGetClassData(uint32_t agent);
const CharClassData* CharCliAgentGetBaseClassData(uint32_t agent);
uint32_t CharCliAgentGetModel(uint32_t agent);
uint32_t CharCliAgentGetLevel(uint32_t agent);
// 1 with the next composite file id in *id, 0 at the end; *iterator starts at 0.
uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* iterator, uint32_t* id);
uint32_t CharCliAgentGetRelation(uint32_t agent);
bool CharCliRelationIsFriendly(uint32_t relation);
bool CharCliAgentIsDisplayed(uint32_t agent);
const CharClassData* CharCliDisplayGetClass(uint32_t agent);
// Next roster agent (0 at the end); *iterator starts at 0.
uint32_t CharCliRosterEnum(uint32_t* iterator);
uint32_t CharCliControlledTestFlag11();
uint32_t CharCliProfessionGetPrimary(uint32_t agent);   // CHAR_PROFESSIONS when unknown
uint32_t CharCliProfessionGetSecondary(uint32_t agent); // CHAR_PROFESSIONS when unknown
bool CharCliAgentCanTarget(uint32_t targetType, uint32_t agent);
// Whether a skill of the chapter bits may be used here: the mission's chapter access
// when the controlled player's flag 11 is set, else the account's union; missions 721
// to 725 and sealed-deck maps allow every chapter.
bool CharCliChapterAllowed(uint32_t chapterBits);

// The operations the message handlers call (tests call them too).
void CharCliNpcClassSet(uint32_t classIndex, const uint32_t words[5], uint32_t primary, uint32_t level,
                        const char16_t* codedName);
void CharCliNpcClassSetComposites(uint32_t classIndex, uint32_t count, const uint32_t* ids);
void CharCliPlayerAnnounce(uint32_t playerId, const char16_t* name);
void CharCliPlayerInfo(uint32_t playerId, uint32_t agent, uint32_t appearance, uint32_t secondary, uint32_t flags,
                       const char16_t* name);
void CharCliPlayerRemove(uint32_t playerId);
void CharCliAgentRemove(uint32_t agent);
void CharCliAgentSetModel(uint32_t agent, uint32_t model);
void CharCliAgentSetAppearance(uint32_t agent, uint32_t appearance);
void CharCliAgentSetName(uint32_t agent, const char16_t* name);
void CharCliDisplayAdd(uint32_t agent, uint32_t token, uint32_t classId);
void CharCliAgentSetClassOverride(uint32_t agent, uint32_t npc);
void CharCliSetControlledName(const char16_t* name);
void CharCliPlayerSetGroupOwner(uint32_t playerId, uint32_t value);
void CharCliPlayerSetLeader(uint32_t playerId, uint32_t leader);
void CharCliSetTeamToken(uint32_t token);
void CharCliPlayerSetValue(uint32_t playerId, uint32_t value);
void CharCliRosterAdd(uint32_t agent);

// ---- data encodings (the character client's names for them) -------------------------------------
uint32_t CharCliAppearanceEncode(uint32_t slot, uint32_t value);
uint32_t CharCliAppearanceDecode(uint32_t slot, uint32_t word);
uint32_t CharCliPriceForCount(uint32_t count);

// ---- health and energy pools ---------------------------------------------------------------------
// A pool regenerates over agent time: its value at t is current + regen x (t - time) / 1000,
// at most max, and never below 0 when current is above 0 (nor below current otherwise).
struct CharPool {
    float current;
    float max;
    float regen; // per second
    uint32_t time; // agent-world ms of the last update
};
enum : uint32_t {
    CHAR_POOL_ENERGY = 0,
    CHAR_POOL_SECOND = 1, // bounds energy changes
    CHAR_POOL_HEALTH = 2,
    CHAR_POOLS = 3,
};
// The pools and status flags the module keeps for each agent.
struct CharPoolRecord {
    CharPool pool[CHAR_POOLS];
    uint32_t status; // CHAR_STATUS_DEAD, ...
};
void CharPoolInit(CharPool* pool); // {1, 1, 0, 0}
float CharPoolGet(const CharPool* pool, uint32_t t);
void CharPoolUpdate(CharPool* pool, uint32_t t);
void CharPoolAdd(CharPool* pool, uint32_t t, float base, float delta, bool clampAtFloor);
void CharPoolSetFraction(CharPool* pool, uint32_t t, float fraction);
void CharPoolSet(CharPool* pool, uint32_t t, float value);
// 1 when the maximum changed; with adjust the current value moves by the same amount
// (a raise never past the new maximum).
uint32_t CharPoolSetMax(CharPool* pool, uint32_t t, uint32_t range, bool adjust);
uint32_t CharPoolSetRegen(CharPool* pool, uint32_t t, float rate);
// Agent events 32 (full health), 41 (energy range) and 42 (health range).
void CharCliPoolEvent(uint32_t agent, uint32_t event, uint32_t range);
// A value change on a channel (16, 33, 34, 43, 44, 52, 55, 62 change pools).
void CharCliPoolChange(uint32_t agent, uint32_t channel, float x);
// Message 156: the second energy pool's fraction and regeneration.
void CharCliPoolSetSecond(uint32_t agent, float fraction, float regenFraction);
// Messages 239 and 240: the status word (dead empties every pool).
void CharCliPoolSetStatus(uint32_t agent, uint32_t flags);
// Copies one stored pool (not evaluated at the current time); false when the agent has
// no record.
bool CharCliPoolGet(uint32_t agent, uint32_t pool, CharPool* out);
uint32_t CharCliPoolGetStatus(uint32_t agent); // 0 without a record

// ---- professions of agents -----------------------------------------------------------------------
enum : uint32_t {
    UI_MSG_CHAR_PROFESSION_BITS = 0x1000004D, // {agent, secondary bits}
    UI_MSG_CHAR_PROFESSIONS = 0x1000004E,     // {agent, primary, secondary}
};
void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag);
void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits);
void CharCliProfessionForget(uint32_t agent);
uint32_t CharCliProfessionGetBits(uint32_t agent); // 0 when none
uint32_t CharCliProfessionGetFlag(uint32_t agent); // 0 when none
bool CharCliProfessionHas(uint32_t agent, uint32_t profession);

// ---- character agent objects ------------------------------------------------------------------
enum : uint32_t {
    CHAR_STATUS_NO_PATH = 0x100, // no path movement
    UI_MSG_CHAR_CONTROL_LOST = 0x10000013,   // no record
    UI_MSG_CHAR_CONTROL_GAINED = 0x10000021, // value: the player id
    UI_MSG_CHAR_STOPPED = 0x1000004F,        // no record
    CHAR_CLI_MSG_TURN = 63,                  // {f32 angle, f32 factor}
};
class CCharCliChar;
// The factory of agent kind 1 (the context registers it).
void CharCliCreateCharObject(uint32_t agent, uint32_t classId, uint32_t ignored,
                             void (**notify)(const AgentNotifyRecord*), void** object,
                             float visibilityRadius[3], uint32_t visibilityDefMask[2]);
// The character object of an agent, null when the agent has none.
CCharCliChar* CharCliCharGet(uint32_t agent);
// Turns the object's agent toward another agent (the events and messages that face one).
void CharCliFaceAgent(CCharCliChar* object, uint32_t agent);
// Test seam: sees every record the module sends on the game connection (null: none).
void CharCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));

// ---- heroes and pets ------------------------------------------------------------------------
// The hero pool (every hero of the account, by hero id), the activated heroes (heroes
// that are agents of this map, by agent) and the pets of this map (by agent), as the
// server reports them. A message that contradicts the stores is logged and changes
// nothing; the character reset empties all three.
struct CharCliHeroCommandPoint { // a map point
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
};
struct CharCliHero { // an activated hero
    uint32_t hero;
    uint32_t agent; // sort key
    uint32_t inventory;
    uint32_t aiMode;
    CharCliHeroCommandPoint commandPoint; // x and y +inf until a point is ordered
    uint32_t value;            // message 98
};
struct CharCliHeroData { // a hero of the pool
    uint32_t hero;  // sort key
    uint32_t agent; // its activated agent, 0 when none
    uint32_t level;
    uint32_t values[5]; // of 114 and 115; the fourth also of 120
    uint32_t flags;     // CHAR_HERO_FLAG_DISABLED
    uint32_t nameFlag;  // nonzero when name holds a name
    uint32_t items[5];  // material << 16 | file id of each look item
    uint32_t dyes[5];
    char16_t name[20];
};
struct CharCliPet {
    uint32_t agent; // sort key
    uint32_t owner;
    const char16_t* name; // the store's own copy (valid until the next message)
    uint32_t values[2];
    uint32_t aiMode;
    uint32_t value; // message 98
};
constexpr uint32_t CHAR_HERO_FLAG_DISABLED = 0x1;
constexpr uint32_t CHAR_HERO_NAME_CHARS = 20; // 19 and the terminator
enum : uint32_t {
    UI_MSG_HERO_ACTIVATED = 0x10000038,   // const CharCliHero*
    UI_MSG_HERO_ADDED = 0x10000039,       // const CharCliHeroData*
    UI_MSG_HERO_AI_MODE = 0x1000003A,     // const CharCliHero*
    UI_MSG_HERO_DEACTIVATED = 0x1000003B, // a copy of the removed CharCliHero
    UI_MSG_HERO_DISABLED = 0x1000003C,    // const CharCliHeroData*
    UI_MSG_HERO_ENABLED = 0x1000003D,     // const CharCliHeroData*
    UI_MSG_HERO_POOL_VALUE = 0x1000003E,  // const CharCliHeroData*
    UI_MSG_HERO_VALUE = 0x1000003F,       // const CharCliHero*
    UI_MSG_HERO_COMMAND_POINT = 0x1000009E, // CharCliHeroPoint
    UI_MSG_PET_ADDED = 0x10000049,        // {agent, AI mode}
    UI_MSG_PET_REMOVED = 0x1000004A,      // value: the agent
    UI_MSG_PET_AI_MODE = 0x1000004B,      // {agent, AI mode}
    UI_MSG_PET_VALUE = 0x1000004C,        // {agent, value}
    UI_MSG_PET_RENAMED = 0x100000AB,      // value: the agent
};
struct CharCliHeroPoint {
    uint32_t agent;
    CharCliHeroCommandPoint point;
};
// The hero's pool look becomes the controlled player's (source nonzero) or none
// (source 0); the hero window's appearance choice and the mercenary roster call it.
void HeroSetAppearanceFromPlayer(uint32_t hero, uint32_t source);
// Getters. The enumerators take *iterator from 0 and answer null at the end; pointers
// stay valid until the next message.
const CharCliHero* CharCliHeroEnum(uint32_t* iterator);
uint32_t CharCliHeroGetCount();
const CharCliHero* CharCliHeroGet(uint32_t agent);
const CharCliHeroData* CharCliHeroDataEnum(uint32_t* iterator);
uint32_t CharCliHeroDataGetCount();
const CharCliHeroData* CharCliHeroDataGet(uint32_t hero);
bool CharCliHeroIsDisabled(uint32_t hero); // false when not in the pool
// The name string id of the agent's activated hero (0: none).
uint32_t CharCliHeroGetNameId(uint32_t agent);
const CharCliPet* CharCliPetEnum(uint32_t* iterator);
// Copies the agent's pet record; false and a zeroed record when it is no pet.
bool CharCliPetGet(uint32_t agent, CharCliPet* out);
uint32_t CharCliPetGetOwner(uint32_t agent); // 0 when no pet
bool CharCliPetIsOf(uint32_t pet, uint32_t owner);

// ---- getters for the windows -------------------------------------------------------------------
// The account-name record of messages 48 to 50, null when none arrived.
struct CharCliAcctName;
const CharCliAcctName* CharCliGetAcctNameData();
constexpr uint32_t CHAR_STATS_VIS = 8;
uint32_t CharCliStatsVisible(uint32_t vis); // bit vis of the player flags
uint32_t CharCliGetPlayerFlags();
uint32_t CharCliFactionGet0();
uint32_t CharCliFactionGet1();
uint32_t CharCliFactionGet2();
uint32_t CharCliFactionGet3();
// 4 when the reported stats 1 and 3 are equal, 1 when stat 3's is larger, else 0.
uint32_t CharCliFactionCompare();
uint32_t CharCliGetServerUiValue();
uint32_t CharCliGetFormationMode();
const char16_t* CharCliGetControlledName();
uint32_t CharCliGetLastEvent64Agent();
uint32_t CharCliGetEffectsBarValue0();
uint32_t CharCliGetEffectsBarValue1();
// The next {text, value} of the server's list from *iterator (start at 0): 1, or 0 with
// both zeroed at the end.
uint32_t CharCliTextValueEnum(uint32_t* iterator, const char16_t** text, uint32_t* value);
uint32_t CharCliAgentValueGet(uint32_t agent); // 0 when none
// Titles: the next title id from *iterator (start at 0) whose value word is not 0,
// 0xFFFFFFFF at the end.
struct CharCliTitle;
uint32_t CharCliTitleEnum(uint32_t* iterator);
const CharCliTitle* CharCliTitleGet(uint32_t title); // null past the array
const char16_t* CharCliTitleGetName(uint32_t title);
const char16_t* CharCliTitleGetText(uint32_t title);
uint32_t CharCliTitleGetValue(uint32_t title); // 0 past the array
class TBitArray;
const TBitArray* CharCliTitleBits();
struct CharCliTitleTier;
const CharCliTitleTier* CharCliTitleTierGet(uint32_t index); // null past the array
// A word (below 8) of a title's record and a tier's flag word and value; 0 and false
// past the arrays.
uint32_t CharCliTitleGetWord(uint32_t title, unsigned word);
bool CharCliTitleTierGetWords(uint32_t index, uint32_t* flags, uint32_t* value);
// The tier's coded name (null when none); with withRank, the name and its rank in the
// form of the sex flag.
const char16_t* CharCliTitleTierText(uint32_t index, uint32_t flag, uint32_t withRank);
// A rank as a coded text: flags bit 0 shows value / 10 with one decimal place.
const char16_t* CharCliRankText(uint32_t flags, uint32_t value);
// The controlled character's object: its walk direction ({0, 0} without an object or
// when not walking by keys), whether it moved less than 2,500 ms ago, its turning-
// suspended bit, a move to a point (its answer; ~(status >> 4) when dead, 0 without an
// object), turning toward its facing on or off, and turning by keys (-1 to 1).
constexpr uint32_t CHAR_CONTROLLED_RECENT_MS = 2500;
struct CharCliPoint;
void CharCliControlledGetWords(float out[2]);
// The direction the controlled character faces, standing or moving ({0, 0} without an
// object); turning it to a direction (nothing while it is dead); and the flag that hides
// the player's own model when the camera comes too close to it.
void CharCliControlledGetFacing(float out[2]);
void CharCliControlledSetFacing(const float direction[2]);
void CharCliControlledSetHidden(uint32_t hidden);
uint32_t CharCliControlledIsHidden();
uint32_t CharCliControlledRecent();
uint32_t CharCliControlledFlag0();
uint32_t CharCliControlledQuery(const CharCliPoint& point);
void CharCliControlledSet(uint32_t enable);
void CharCliControlledRotate(float rotation);
// Stops the controlled character's key movement where it stands (its path and the
// control of its agent are left alone); nothing without an object.
void CharCliStop();
// True while the controlled character follows a path of a move to a point.
bool CharCliControlledIsPathing();
// The next player skill after *iterator of the chapter (key) and profession (key2): 1
// with its id in *iterator and *skill; 0 once the ids are past the last skill.
uint32_t CharCliSkillFind(uint32_t key, uint32_t key2, uint32_t* iterator, uint32_t* skill);

// 192: tells the game server the player's target and the secondary (automatic) target;
// nothing without a game connection.
uint32_t CharCliSelectRequest(uint32_t target, uint32_t secondary);

// A map marker (id 0: a free slot); x, y, plane and path hint serve as a map point. The
// name is the store's coded text (null for none), valid until the marker changes.
struct CharCliMarker {
    uint32_t id;
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
    uint32_t a, b, c;
    const char16_t* name;
};
// Copies the marker; false and a zeroed record when the slot is free or past the array.
bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out);

// Character creation: the preview character's profession (95 {chapter, profession}; a
// PvP character sends chapter 0). The player's own character is the controlled agent.
uint32_t CharCliCreateRequest(uint32_t chapter, uint32_t profession);
uint32_t CharCliGetPlayerAgent();

// ---- stand-in seam (tests) --------------------------------------------------------------
// The agent CharCliGetPlayerAgent answers instead of the controlled one (0: the controlled).
void CharCliStandInSetPlayerAgent(uint32_t agent);
void CharCliStandInReset();

// ---- server messages 48 to 252 -----------------------------------------------------------
// The operations behind the receive rows (tests call them too). Every one takes the
// fields of its message; server data that breaks a rule is logged and changes nothing.
struct CharCliPoint {
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
};
// A reward item {kind, a, b, c}; the items of a list sit in an eight-word area.
struct CharCliReward {
    uint32_t kind, a, b, c;
};
// Payload of 0x10000150, 0x10000151, 0x10000154 and (with held and gained) 0x10000153.
struct CharCliRewardList {
    uint32_t zero;
    uint32_t count;
    const CharCliReward* items; // null when count is 0
    uint32_t held, gained;      // 0x10000153 only
};
struct CharCliMsgAccount60 {
    const char16_t* a; // coded, null when empty
    const char16_t* b; // null when empty
    uint32_t c;
    float minusOne;
    uint32_t d;
};
struct CharCliCodedLine {
    uint32_t channel;
    const char16_t* text;
    const void* extra1; // 94: the message's coded data; 95: the sender's name; 96: the player
    uint32_t extra2;    // 94: the agent
    const void* extra3; // 95: the six-unit data
};
struct CharCliHint { // 0x100000DF
    uint32_t hintId;
    const char16_t* data;
    uint32_t a;
    uint32_t durationMs;
    uint32_t b;
};
// 0x100000B3 (UI_MSG_CHAR_DIALOG): {kind, dialogAgent, w2, dialogAgentFresh, ...}.
struct CharCliDialogHead {
    uint32_t kind, agent, w2, fresh;
};
struct CharCliDialogWords { // 194 (head only), 199 {b, c}, 200 {b}, 204 {b, c, d}
    CharCliDialogHead head;
    uint32_t b, c, d;
};
struct CharCliDialogText { // 196
    CharCliDialogHead head;
    float one;
    uint32_t count; // the list's count - 1
    const uint32_t* values; // from the list's second element
    const char16_t* text;
    uint32_t first;
};
struct CharCliDialogList { // 198 (w2 = b), 202 (values: pairs {value & 0x7FFFFFFF, value >> 31})
    CharCliDialogHead head;
    uint32_t count;
    const uint32_t* values;
};
struct CharCliDialogReal { // 201
    CharCliDialogHead head;
    float b;
    uint32_t count;
    const uint32_t* values;
};
enum : uint32_t {
    UI_MSG_CHAR_DIALOG = 0x100000B3,
    UI_MSG_CHAR_TRANSACT_RESULT = 0x100000B4, // {service, result}: refused or failed
    UI_MSG_CHAR_TRANSACT_DONE = 0x100000B9,   // {service}: went through
};
struct CharCliList1 { // 0x100000B6
    uint32_t a, count;
    const uint32_t* values;
};
struct CharCliList2 { // 0x100000B7: two lists of one count
    uint32_t a, count;
    const uint32_t* list0;
    const uint32_t* list1;
};
struct CharCliListSwap { // 0x10000052: list 1 first
    uint32_t count1;
    const uint32_t* list1;
    uint32_t count0;
    const uint32_t* list0;
};
struct CharCliListPayload { // 0x100000B8
    uint32_t a;
    uint32_t count0;
    const uint32_t* list0;
    uint32_t count1;
    const uint32_t* list1;
};
struct CharCliKnots { // 0x1000009C
    uint32_t a, b, count;
    const int32_t* knots; // count pairs {x, y}
};
struct CharCliRecordsMsg { // 0x100000B5
    uint32_t a, count;
    const uint32_t* records; // count records of 30 words
};
// Payloads that carry texts (pointers into the message or the context, valid during
// the broadcast).
struct CharCliText0C { // 0x1000000C
    uint32_t a;
    const char16_t* name;
    const char16_t* text;
    uint32_t zero, c;
};
struct CharCliText17 { // 0x10000017
    uint32_t a;
    const char16_t* text;
    uint32_t zero[2];
};
struct CharCliTextA1 { // 0x100000A1
    uint32_t a;
    const char16_t* text;
    uint32_t b, c;
};
struct CharCliTextA4 { // 0x100000A4
    uint32_t one, agent;
    const char16_t* text; // null when none arrived
};
struct CharCliMedal { // 0x10000152
    const char16_t* text;
    uint32_t count;
    const CharCliReward* items;
    uint32_t medal;
};
struct CharCliTextValueMsg { // 0x10000147
    const char16_t* text;
    uint32_t value;
};
struct CharCliQuestLogMsg { // 0x10000155
    uint32_t id;
    const char16_t* text;
    uint32_t flags;
};
struct CharCliText158 { // 0x10000158
    uint32_t a;
    const char16_t* text1;
    uint32_t b;
    const char16_t* text2;
    uint32_t c;
};
struct CharCliName6D { // 0x1000006D
    uint32_t a;
    const char16_t* name;
};
enum : uint32_t {
    CHAR_CLI_HINT_ID_BIT_CLIENT = 0x10000000,
    CHAR_CLI_ACCUM_CAP = 65536, // units or entries a server-fed accumulator may hold
    CHAR_CLI_AURA_NONE = 44,
};
void CharCliAcctNameCreate(const char16_t* name, const uint32_t values[6]);
void CharCliAcctNameSetName(const char16_t* name);
void CharCliAcctNameSetValues(const uint32_t values[6]);
void CharCliCodedPiece(uint32_t which, const char16_t* piece); // which 0: 92, 1: 127
void CharCliCodedLineFromPlayer(uint32_t msg, uint32_t player, uint32_t channel); // 93, 96
void CharCliCodedLineFromAgent(uint32_t agent, uint32_t channel, const char16_t* data);
void CharCliCodedLineFromName(uint32_t channel, const char16_t* name, const char16_t* data);
void CharCliCodedLineFacing(uint32_t agent); // 128
void CharCliEquipmentSet(uint32_t msg, uint32_t agent, uint32_t first, uint32_t count, const uint32_t* items);
// Test seam: the costume aura of an item's file id in view slot 7 or 8 (null: the costume
// tables, whose sets carry no aura yet).
typedef uint32_t (*CharCliCostumeAuraProc)(uint32_t viewSlot, uint32_t fileId);
void CharCliSetCostumeAuraForTests(CharCliCostumeAuraProc proc);
void CharCliHintShow(uint32_t hint, const char16_t* data, uint32_t seconds, uint32_t a, uint32_t b);
void CharCliRewardBroadcast(uint32_t uiMsg, uint32_t a, uint32_t b, uint32_t c);
void CharCliMissionNonMedal(uint32_t gained, uint32_t held, uint32_t a, uint32_t b, uint32_t c);
void CharCliRecords119(uint32_t a, uint32_t count, const uint32_t (*items)[5]);
// which: 0 or 1; a spoiled list is dropped by the message that closes it.
void CharCliAccumAppend(uint32_t which, uint32_t count, const uint32_t* values);
void CharCliAccumHand(uint32_t msg, uint32_t a); // 132, 133, 211, 224
void CharCliDialogAgent(uint32_t agent);         // 195
// 194, 196, 198 to 202, 204: b, c, d are the message's words after the kind (201: the
// float's bits), values its counted list (198), text its text (196).
void CharCliDialog(uint32_t msg, uint32_t kind, uint32_t b, uint32_t c, uint32_t d, const uint32_t* values,
                   uint32_t count, const char16_t* text);
void CharCliSoundAt(const CharCliPoint& point, uint32_t file);
void CharCliRequestFile(uint32_t file);
void CharCliStatsSet(const uint32_t values[CHAR_STATS]);
void CharCliStatDelta(uint32_t stat, uint32_t delta);
uint32_t CharCliStatGet(uint32_t stat);
// Test seam: where the stat flush is deferred to (null: the agent views' queue, which
// runs it at once when nothing is queued there).
typedef void (*CharCliDeferProc)(void (*proc)(void*), void* value);
void CharCliSetDeferForTests(CharCliDeferProc defer);
void CharCliPlayerFlagsMerge(uint32_t flags, uint32_t mask);
void CharCliTitleTierSet(uint32_t index, uint32_t a, uint32_t b, const char16_t* name);
void CharCliTitleSet(uint32_t title, const uint32_t words[8], const char16_t* name, const char16_t* text);
void CharCliTitleSetValue(uint32_t title, uint32_t value);
void CharCliTitleBitSet(uint32_t bit, uint32_t a, uint32_t b);
void CharCliAgentValueSet(uint32_t agent, uint32_t value);
void CharCliAgentForget(uint32_t agent);
void CharCliTextValueAdd(const char16_t* text, uint32_t value);
void CharCliQuestLogAdd(uint32_t id, uint32_t flags, const char16_t* text);
void CharCliQuestLogDone(uint32_t id);
void CharCliQuestLogAppend(uint32_t id, const char16_t* text);
void CharCliMissionRewardAdd(uint32_t kind, uint32_t a, uint32_t b, uint32_t c);
void CharCliMissionMedal(uint32_t medal, const char16_t* text);
void CharCliScoreAppend(uint32_t count, const uint32_t* values);
void CharCliScoreClose(uint32_t msg, uint32_t slices, uint32_t mask); // 192, 193
void CharCliServerFlags(uint32_t msg, uint32_t a, uint32_t b);
void CharCliPrefsLoad(uint32_t bytes, const void* data); // 180: the character's blob        // the plain words and broadcasts
// Whether a coded text from the server may be used: empty, or valid. A bad one is logged.
bool CharCliCodedFromServer(const char16_t* operation, const char16_t* text);

// ---- skill bars and the skill inventory -------------------------------------------------------
// Every agent the server gives a bar (the controlled character, its heroes, others) has
// eight hot keys with skill, copy, adrenaline and recharge, switch bits, the skill in use
// and the uses the client started that the server has not confirmed. The inventory holds
// the character's skills with their copies and the unlocked skills. Server data that
// names no bar or a pair no key holds changes nothing; ids at or above SKILLS, hot keys
// of 8 or more and floats that are not finite are logged and refused.
constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
constexpr uint32_t CHAR_SKILL_HOTKEY_NONE = 8;           // no active hot key
constexpr uint32_t CHAR_SKILL_RECHARGE_NEVER = 0xFFFFFFFF; // a recharge end that never comes
constexpr uint32_t CHAR_SKILL_RECHARGE_LEFT_NEVER = 0x7FFFFFFF;
constexpr uint32_t CHAR_SKILL_COPIES_MAX = 0xFFFF; // copies a server may give one skill
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 0x2;   // clientFlags bit 1
enum : uint32_t {
    UI_MSG_SKILL_COPIES_ADDED = 0x10000051,   // CharCliSkillCopiesMsg
    UI_MSG_SKILL_REPLACED = 0x10000054,       // value: the target skill
    UI_MSG_SKILL_ADRENALINE_ROSE = 0x10000058, // CharCliSkillAgentReal {agent, 25.0}
    UI_MSG_SKILL_ADRENALINE = 0x10000059,     // {agent}
    UI_MSG_SKILL_SWITCH = 0x1000005A,         // {agent, hotKey, flag}
    UI_MSG_SKILL_PENDING = 0x1000005B,        // {agent, skill, copy, 1 or 0}
    UI_MSG_SKILL_ACTIVE = 0x1000005C,         // {agent, skill, copy, 1 or 0}
    UI_MSG_SKILL_RECHARGE = 0x1000005D,       // CharCliSkillRechargeMsg
    UI_MSG_SKILL_BAR = 0x1000005E,            // {agent}
    UI_MSG_SKILL_BITS = 0x1000005F,           // no record
    UI_MSG_SKILL_COPY_GONE = 0x10000060,      // {skill, copy}
};
struct CharCliSkillCopiesMsg {
    uint32_t skill;
    uint32_t copiesLess1;
    uint32_t none; // 0xFFFFFFFF
};
struct CharCliSkillAgentReal {
    uint32_t agent;
    float value;
};
struct CharCliSkillRechargeMsg {
    uint32_t agent, skill, copy;
    float total;   // +inf when the key never recharges
    float seconds; // +inf when the key never recharges
};
// Server side (messages 99 to 104 and 206 to 231; the handlers call them, tests too).
void SkillBarSetSwitch(uint32_t agent, uint32_t hotKey, uint32_t flag); // 99
void SkillBarSetSwitches(uint32_t agent, uint32_t bits);                // 100
void SkillBarSetActive(uint32_t agent, uint32_t skill, uint32_t copy);   // 103
void SkillBarClearActive(uint32_t agent);                                // 104
void SkillBarAddAdrenaline(uint32_t agent, uint32_t amount);             // 206
void SkillBarClearAdrenaline(uint32_t agent);                            // 207
void SkillBarSetAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value); // 208
void SkillBarUseAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy);                 // 209
void SkillInvSetUnlockBits(uint32_t count, const uint32_t* bits);                          // 210
bool SkillInvTestUnlock(uint32_t unlock);
void SkillReplace(uint32_t target, uint32_t source, uint32_t copy);                        // 213
void SkillBarSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);    // 216
// 217: fresh 1 makes (or clears) the bar; fresh 0 rearranges an existing one, keeping
// adrenaline and recharge by (skill, copy).
void SkillBarSetAll(uint32_t agent, uint32_t n, const uint32_t* skills, const uint32_t* copies, uint32_t fresh);
void SkillInvSetSkillBits(uint32_t count, const uint32_t* bits); // 218
void SkillAdd(uint32_t skill, uint32_t copies);                  // 219
void SkillSetCopies(uint32_t skill, uint32_t copies);            // 220
void SkillRemove(uint32_t skill);                                // 221
void SkillPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy);                  // 225, 226
void SkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);                      // 227, skill use
void SkillBarStartRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds); // 228
void SkillBarSetReady(uint32_t agent, uint32_t skill, uint32_t copy);                     // 229
void SkillBarDisableRecharge(uint32_t agent, uint32_t skill, uint32_t copy);              // 230
void SkillBarSetRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total, float seconds); // 231
void SkillForget(uint32_t agent); // 247: the agent's bar goes
// Player side (the skill windows): sent at once as 91 to 94, 27 and 28; the bar shows the
// change at once for 91 to 94. Hot keys are the windows' own and asserted below 8.
void SkillBarAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void SkillBarAssignAll(uint32_t agent, uint32_t n, const uint32_t* skills);
void SkillBarSwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);
void SkillBarOrderUse(uint32_t agent, uint32_t hotKey, uint32_t target);
void SkillBarOrderCancel(uint32_t agent, uint32_t hotKey);
// Getters: an agent without a bar answers false, 0 or CHAR_SKILL_HOTKEY_NONE.
bool CharCliSkillGetHotKey(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
uint32_t CharCliSkillGetAdrenaline(uint32_t agent, uint32_t hotKey); // the shown value
bool CharCliSkillTestSwitch(uint32_t agent, uint32_t hotKey);
bool CharCliSkillIsPending(uint32_t agent, uint32_t hotKey);
bool CharCliSkillIsActive(uint32_t agent, uint32_t hotKey);
// Recharge time left in ms: 0 ready, CHAR_SKILL_RECHARGE_LEFT_NEVER, else at least 1.
uint32_t CharCliSkillGetRechargeLeft(uint32_t agent, uint32_t hotKey);
// Whether the skill use may ask for the key now: 0 yes, else the ms it still recharges
// (CHAR_SKILL_RECHARGE_LEFT_NEVER for a key that never does).
uint32_t SkillBarCheckUse(uint32_t agent, uint32_t hotKey);
uint32_t SkillGetCopies(uint32_t skill); // 0 when not owned
// The next owned skill from *position (start at 0); false at the end.
bool SkillNext(uint32_t* position, uint32_t* skill, uint32_t* copies);
// Test seams: the skill row the store reads (null: the constant tables), and where skill
// effect models are preloaded (null: the model layer's preloader).
struct ConstSkillData;
typedef const ConstSkillData* (*CharCliSkillRowProc)(uint32_t skill);
void CharCliSkillSetRowsForTests(CharCliSkillRowProc proc);
typedef void (*CharCliPreloadProc)(uint32_t fileId);
void CharCliSkillSetPreloadForTests(CharCliPreloadProc proc);

// ---- effects on agents ---------------------------------------------------------------------------
// Buffs twice over: on the agent that maintains one (source records) and on the agent
// that carries it (target records), each sorted by buff id. An inconsistent message is
// logged ("BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent") and ignored.
enum : uint32_t {
    UI_MSG_BUFF_TARGET_ADDED = 0x10000055,   // CharCliBuffTargetMsg
    UI_MSG_BUFF_TARGET_EXTENDED = 0x10000056, // CharCliBuffExtendMsg
    UI_MSG_BUFF_TARGET_REMOVED = 0x10000057,  // value: the buff id
    UI_MSG_BUFF_SOURCE_ADDED = 0x10000062,    // CharCliBuffSourceMsg
    UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063,  // {agent, buff}
};
struct CharCliBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buff; // sort key
    uint32_t target;
};
struct CharCliBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buff;        // sort key
    uint32_t sourceAgent; // 0 for a timed buff
    float duration;       // seconds, 0 without duration
    uint32_t start;       // TimeGetMs when the duration was set, else 0
};
struct CharCliBuffSourceMsg {
    uint32_t agent;
    const CharCliBuffSource* record;
};
struct CharCliBuffTargetMsg {
    uint32_t agent;
    const CharCliBuffTarget* record;
};
struct CharCliBuffExtendMsg {
    uint32_t buff, value;
    float duration;
};
void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buff); // 62
void BuffSourceRemove(uint32_t agent, uint32_t buff);                                                // 63
void BuffTargetAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buff); // 64
void BuffTargetAddTimed(uint32_t target, uint32_t skill, uint32_t value, uint32_t buff, float duration); // 65
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buff, float duration);             // 66
void BuffTargetRemove(uint32_t agent, uint32_t buff);                                                  // 67
void BuffForget(uint32_t agent); // 247
// The next record of the agent's source (target) buffs from *index (start at 0) in
// buff-id order; null at the end and for an agent without buffs.
const CharCliBuffSource* BuffSourceNext(uint32_t agent, uint32_t* index);
const CharCliBuffTarget* BuffTargetNext(uint32_t agent, uint32_t* index);

// ---- agent events and value changes ------------------------------------------------------------
// Messages 158 and 159 (events) and 161 and 162 (value changes): the pool record and the
// character object hear of each, then the agent view through one row per kind, unless
// the server set CHAR_CLIENT_FLAG_SYNTH. Floats that are not finite are refused whole.
enum : uint32_t { UI_MSG_CHAR_EVENT_48 = 0x10000025 }; // {agent, value}
void CharCliAgentEvent(uint32_t event, uint32_t agent, uint32_t source, uint32_t value);
void CharCliValueChange(uint32_t channel, uint32_t agent, uint32_t a, float x);
// Test seam: sees a text line for every agent-view call the events, value changes and
// other agent-view messages make ("AvCharSetLevel(5, 3)"); null: none.
void CharCliSetViewObserver(void (*observer)(const char* line));

// ---- the call record of hand-offs not built yet ----------------------------------------------
// The agent view's hand-offs that have no operation of their own yet record their call as a
// text line ("Name(arg, ...)") and do nothing else.
void CharCliSeamRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
unsigned CharCliSeamCount();
const char* CharCliSeamGet(unsigned index); // null past the end
void CharCliSeamClear();

// ---- the stores' operations the message rows call -----------------------------------------
// Attribute store.
void AttribAck(uint32_t agent, uint32_t sequence);
void AttribStateCreate(uint32_t agent, uint32_t freePoints, uint32_t total);
void AttribSetPointsAvail(uint32_t agent, uint32_t points);
void AttribSetPointsTotal(uint32_t agent, uint32_t points);
void AttribSetAll(uint32_t agent, uint32_t n, const uint32_t* ids, const uint32_t* bases, const uint32_t* values);
void AttribSet(uint32_t agent, uint32_t attribute, uint32_t base, uint32_t value);
void AttribRefresh(uint32_t agent);
// The state of an agent leaves (message 247 and the agent's end).
void AttribStateRemove(uint32_t agent);
constexpr uint32_t CHAR_ATTRIBS = 51;          // attribute ids 0..50
constexpr uint32_t CHAR_ATTRIB_RANK_MAX = 12;  // ranks 0..12
constexpr uint32_t CHAR_ATTRIB_REQUEST_MAX = 16; // attributes of one request 15
enum : uint32_t {
    UI_MSG_ATTRIB_UNLISTED = 0x1000002D, // {agent, attribute id}
    UI_MSG_ATTRIB_POINTS = 0x1000002E,   // {agent, free points}
    UI_MSG_ATTRIB_TOTAL = 0x1000002F,    // {agent, total points}
    UI_MSG_ATTRIB_CHANGED = 0x10000030,  // {agent, const CharCliAttrib*}
    UI_MSG_CHAR_STAT_CHANGED = 0x10000066, // the message value: the statistic's number
};
// One attribute of an agent: costs are the points of the current base rank and of the
// next one (0xFFFFFFFF when the attribute cannot be raised).
struct CharCliAttrib {
    uint32_t id;
    uint32_t baseValue;
    uint32_t value;
    uint32_t cost;
    uint32_t nextCost;
};
struct CharCliAttribChanged {
    uint32_t agent;
    const CharCliAttrib* record;
};
// The player's changes: applied at once as pending changes and sent as requests 14 and 13.
void AttribRaise(uint32_t agent, uint32_t attribute);
void AttribLower(uint32_t agent, uint32_t attribute);
// Request 15 as it stands: count ids and count values (count <= CHAR_ATTRIB_REQUEST_MAX).
void AttribRequestSet(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* values);
// Getters: null or 0 for an agent without a state.
const CharCliAttrib* CharCliAttribGet(uint32_t agent, uint32_t attribute);
// The record of the next listed attribute from *index (start at 0), or null at the end.
const CharCliAttrib* AttribListNext(uint32_t agent, uint32_t* index);
uint32_t CharCliAttribGetPointsAvailable(uint32_t agent);
uint32_t AttribGetPointsTotal(uint32_t agent);

// ---- requests (the client's messages on the game connection) --------------------------------
// Operations that report a result return 0 when the request went out, ~(status >> 4)
// when the controlled character is dead, CHAR_REQUEST_ERR_NO_CHAR without one and
// CHAR_REQUEST_ERR_NOT_GAME_MAP off a game map (an outpost's map kind is 0, which would
// read as success).
constexpr uint32_t CHAR_REQUEST_ERR_NOT_GAME_MAP = 0xFFFFFFFF;
constexpr uint32_t CHAR_REQUEST_ERR_NO_CHAR = 0xFFFFFFFE;
constexpr uint32_t CHAR_AI_MODES = 3;
uint32_t CharCliSetAiMode(uint32_t agent, uint32_t mode); // 20
uint32_t CharCliCommandTarget(uint32_t agent, uint32_t target); // 21
uint32_t CharCliCommandCancel(uint32_t agent); // 22
uint32_t CharCliRequest31(uint32_t a); // 31
uint32_t CharCliEffectRequest32(uint32_t a, uint32_t b); // 32
uint32_t CharCliEffectRequest33(uint32_t a, uint32_t b); // 33
uint32_t CharCliSendCallAgent(uint32_t code, uint32_t agent); // 34
uint32_t CharCliSkillMonitorRequest(uint32_t a, uint32_t b); // 35
uint32_t CharCliWeaponSetRequest(uint32_t a, uint32_t b, uint32_t c); // 36
uint32_t CharCliCoreAction37(uint32_t agent, uint32_t a); // 37
uint32_t CharCliRequest39(); // 39
uint32_t CharCliEffectRequest40(uint32_t a); // 40
uint32_t CharCliRequest43Value(uint32_t a, uint32_t b); // 43
uint32_t CharCliRequest46(uint32_t a); // 46
uint32_t CharCliItemRequest47(uint32_t a); // 47
uint32_t CharCliItemRequest48(uint32_t a, uint32_t b); // 48
uint32_t CharCliWeaponSetSelect(uint32_t slot); // 49
uint32_t CharCliCoreAction50(uint32_t a); // 50
uint32_t CharCliCoreAction56(uint32_t agent, uint32_t a); // 56
uint32_t CharCliNpcDialogAnswer(uint32_t answer); // 58
uint32_t CharCliSkillPlace(uint32_t a); // 59
uint32_t CharCliCoreAction62(uint32_t agent, uint32_t a); // 62
uint32_t CharCliDeckRequest(uint32_t a, uint32_t b); // 64
uint32_t CharCliRequest65(uint32_t a); // 65
uint32_t CharCliMapRequest66(uint32_t a); // 66
uint32_t CharCliRequest67(uint32_t a); // 67
uint32_t CharCliCoreAction72(uint32_t agent); // 72
uint32_t CharCliTraderRequest(uint32_t a); // 74
uint32_t CharCliCoreAction80(uint32_t agent, uint32_t a); // 80
uint32_t CharCliRequest81(uint32_t a, uint32_t b); // 81
uint32_t CharCliNpcRequest82(uint32_t a); // 82
uint32_t CharCliNpcRequest84(uint32_t a); // 84
uint32_t CharCliAttribTipRequest(uint32_t a, uint32_t b); // 86
uint32_t CharCliTitleSelect(uint32_t title); // 87
uint32_t CharCliTitleClear(); // 88
uint32_t CharCliSkillCaptureRequest(); // 89
uint32_t CharCliSkillCaptureSelect(uint32_t a); // 90
uint32_t CharCliRequest43(uint32_t a); // 43 {a, 1}
constexpr uint32_t CHAR_VOTES = 6;
constexpr uint32_t CHAR_COMPASS_KNOTS = 16;
// 42: n knots of two 32-bit coordinates each (n <= CHAR_COMPASS_KNOTS).
void CharCliCompassDraw(uint32_t a, uint32_t n, const int32_t (*knots)[2]);
// 53, 77 and 191: the texts are copied truncated and terminated into their fields.
uint32_t CharCliGuildRegister(uint32_t a, const char16_t* name, const char16_t* tag);
uint32_t CharCliAcctNameRequest(uint32_t a, const char16_t* text);
void CharCliVote(const char16_t* name, uint32_t vote);
// 70: the controlled character's position, unless it moved less than 1 on both axes on
// the same plane since the last report.
uint32_t CharCliReportPosition();
// More results of the request operations, each distinct from a map kind and from 0.
constexpr uint32_t CHAR_REQUEST_ERR_NO_SKILL = 0xFFFFFFFD;    // the hot key holds no skill
constexpr uint32_t CHAR_REQUEST_ERR_NOT_SENT = 0xFFFFFFFC;    // a skill kind the server is never told of
constexpr uint32_t CHAR_REQUEST_ERR_QUANTITY = 0xFFFFFFFB;    // a quantity past one byte
constexpr uint32_t CHAR_REQUEST_ERR_OUTSIDE_MAP = 0xFFFFFFFA; // a point outside the map's rectangle
constexpr uint32_t CHAR_REQUEST_ERR_COUNT = 0xFFFFFFF9;       // a count or id past its bound (asserted)
constexpr uint32_t CHAR_SKILL_FLAG_NO_CANCEL = 0x800000;
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
// 38 (kind 14) or 69: uses the skill on hot key hotKey of target's bar. 0 when sent;
// else the guard's result, the skill bar's own answer, or the skill chapter's bit when
// the chapter may not be used here. Kinds 0 and 17 are never sent; kinds 3, 15, 16 and
// 20 and skills with CHAR_SKILL_FLAG_NO_CANCEL leave the character's action going.
uint32_t CharCliSkillUse(uint32_t target, uint32_t hotKey, uint32_t b, uint32_t c);
// The walk kind of the forward and sideways input (1 to 8).
uint32_t CharCliWalkKind(float forward, float side);
// 60: walks by keys along direction x scale; with send the server is told even when the
// map refuses the move (which stops the character).
uint32_t CharCliMoveDirection(const float direction[2], float scale, float forward, float side, bool send);
// 61: walks to a point inside the map's rectangle (half-open); 71: interacts there.
uint32_t CharCliMoveToPoint(const CharCliPoint& point);
uint32_t CharCliMoveInteract(const CharCliPoint& point);
// 73 or 76: gives and receives items (at most CHAR_MAX_TRANSACT_ITEM_COUNT a side);
// quantities (null: whole stacks) of the given items that equal their stacks are
// dropped; a quantity above 255 refuses the whole transaction.
uint32_t CharCliTransact(uint32_t a, uint32_t b, uint32_t giveCount, const uint32_t* giveItems,
                         const uint32_t* giveQuantities, uint32_t c, uint32_t receiveCount,
                         const uint32_t* receiveItems, const uint32_t* receiveQuantities);
uint32_t CharCliTraderQuote(uint32_t a, uint32_t flag, uint32_t b, uint32_t giveCount, const uint32_t* give,
                            uint32_t c, uint32_t receiveCount, const uint32_t* receive); // 75
// Heroes (1 to 37; 38 may be kicked) in an outpost: 29 adds, 30 kicks.
uint32_t CharCliHeroAdd(uint32_t hero);
uint32_t CharCliHeroKick(uint32_t hero);
// The mercenary roster: the hero store records the change; 30 goes out in an outpost,
// then 85 {hero, 0} or {hero, a + 1}.
void CharCliMercenaryDisable(uint32_t hero);
void CharCliMercenaryEnable(uint32_t hero, uint32_t a);
uint32_t CharCliGuildServiceAdd(uint32_t selection, uint32_t a, uint32_t n, const uint32_t* items); // 51, n <= 4
uint32_t CharCliGuildFactionAdjust(uint32_t a, uint32_t b, uint32_t c);                           // 52
uint32_t CharCliGuildTabard(uint32_t a, const uint32_t record[7]);                                // 55
uint32_t CharCliItemRequest78(uint32_t a, uint32_t b, uint32_t c);
uint32_t CharCliItemRequest79(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Quests: 16 and 17 for a quest of the quest log (asserted), 18 clears the active quest
// (0x1000014B first).
enum : uint32_t { UI_MSG_CHAR_QUEST_ACTIVE_CLEARED = 0x1000014B };
uint32_t CharCliQuestRequest16(uint32_t quest);
uint32_t CharCliQuestRequest17(uint32_t quest);
uint32_t CharCliQuestClearActive();
// 19: the quest log's active quest (it decides the marker and its broadcast).
uint32_t CharCliQuestSetActiveRequest(uint32_t quest, uint32_t noMarker);
uint32_t CharCliSkillHotKeyRequest(uint32_t agent, uint32_t hotKey); // 24
uint32_t CharCliCompassPing(uint32_t a, const CharCliPoint& point);  // 25, game map
uint32_t CharCliCompassPoint(const CharCliPoint& point);             // 26, game map
// 45: drops the bundle the controlled character carries (CHAR_REQUEST_ERR_NOT_SENT: none).
uint32_t CharCliBundleDrop();
// 68: the character preference blob (at most 256 bytes) while a character is controlled.
uint32_t CharCliPrefStore(uint32_t bytes, const void* data);
// Hero and pet stores.
void HeroPetSetAiMode(uint32_t agent, uint32_t mode);
void HeroPetSetValue(uint32_t agent, uint32_t value);
void CommandMoveToPoint(uint32_t agent, const CharCliPoint& point);
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t a, uint32_t b);
void HeroDataAdd(uint32_t hero, const uint32_t values[7], uint32_t nameFlag, const uint32_t items[5],
                 const uint32_t dyes[5], const char16_t* name);
void HeroDeactivate(uint32_t agent);
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void HeroSetPoolValue(uint32_t hero, uint32_t value);
void HeroForget(uint32_t agent);
void HeroSetLevel(uint32_t agent, uint32_t level); // agent event 37: a hero's level
void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t b, uint32_t c, uint32_t d);
void PetRemove(uint32_t agent);
void PetRename(uint32_t agent, const char16_t* name);
void PetForget(uint32_t agent);
// Quests, markers, mission completion and the explored map (see the block below).
void CharCliQuestAdd(uint32_t quest, const CharCliPoint& point, uint32_t mission, uint32_t flags,
                     const char16_t* name, const char16_t* text2, const char16_t* text3, uint32_t value); // 72
void CharCliQuestAddNoMarker(uint32_t quest, uint32_t flags, const char16_t* name, const char16_t* text2,
                             const char16_t* text3, uint32_t value); // 79
void CharCliQuestFinish(uint32_t quest);                            // 73
void CharCliQuestSetDoneBits(uint32_t count, const uint32_t* bits); // 74
void CharCliQuestSetDesc(uint32_t quest, const char16_t* text1, const char16_t* text2); // 75
void CharCliQuestMarker(uint32_t msg, uint32_t quest, const CharCliPoint& point, uint32_t mission); // 76, 80, 82
void CharCliQuestRemove(uint32_t quest);                              // 81
void CharCliQuestAppendDesc(uint32_t quest, const char16_t* text);    // 83
void CharCliMapStreamPiece(uint32_t count, const uint32_t* words);    // 137
void CharCliMapStreamStart(uint32_t x, uint32_t y, uint32_t bytes);   // 138
// 139: false (and nothing to broadcast) without a grid or for a cell outside it.
bool CharCliMapReveal(uint32_t x, uint32_t y);
// 140 to 143: false (nothing to broadcast) when the message changed nothing.
bool CharCliMarkerSet(uint32_t marker, const CharCliPoint& point, uint32_t a, uint32_t b, uint32_t c,
                      const char16_t* name);
bool CharCliMarkerRemove(uint32_t marker);
bool CharCliMarkerSetA(uint32_t marker, uint32_t a);
bool CharCliMarkerSetC(uint32_t marker, uint32_t c);
void CharCliMissionSetCompletion(const uint32_t counts[5], const uint32_t* const lists[5]); // 147
void CharCliMissionSetBits(uint32_t mission, uint32_t flags);                              // 148
void CharCliMissionSetFlag(uint32_t mission);                                              // 152
// Morale, observer and score stores (see the block below).
void MoraleSet(uint32_t agent, uint32_t morale); // 155
void ObserveAgent(uint32_t agent);               // 171
void ObserveMarker(uint32_t marker);             // 172
// 192 and 193: false when the collected values do not fit the message (the store is
// left as it was and nothing is broadcast).
bool ScoreSetAll(uint32_t slices, uint32_t mask, uint32_t count, const uint32_t* values);
bool ScoreAddSlice(uint32_t slice, uint32_t mask, uint32_t count, const uint32_t* values);

// ---- quests, markers, mission completion and the explored map --------------------------------
// The quest log keeps the quests the server sends sorted by id with their texts, marker
// and mission; the active quest is 0 or 0xFFFFFFFF when there is none. Markers are
// indexed by marker id (0: a free slot). Mission completion is two bits per mission in
// a normal and an alternate pair of sets, plus a flag set; bits past a set's end are 0.
// The explored map is a grid of bits, row-major, x a multiple of 32, decoded from a
// stream the server sends in pieces; a stream past CHAR_MAP_CELL_LIMIT cells or
// CHAR_MAP_STREAM_LIMIT bytes is refused and the old grid stays.
constexpr uint32_t CHAR_QUEST_NONE = 0xFFFFFFFF;     // the enumerators' end, a cleared active quest
constexpr uint32_t CHAR_QUEST_NO_MISSION = 877;      // the mission of a quest without a marker
constexpr uint32_t CHAR_QUEST_FLAG_DESC_FILLED = 0x1; // the description arrived
constexpr uint32_t CHAR_QUEST_FLAG_MARKER_SET = 0x2;  // message 76 set the marker
constexpr uint32_t CHAR_QUEST_ID_LIMIT = 0x10000;     // done bits are kept below it
constexpr uint32_t CHAR_MAP_CELL_LIMIT = 1u << 24;
constexpr uint32_t CHAR_MAP_STREAM_LIMIT = 1u << 20;
enum : uint32_t {
    UI_MSG_CHAR_MAP_REVEALED = 0x1000008E,        // no record
    UI_MSG_CHAR_MARKER_CHANGED = 0x1000008F,      // value: the marker id
    UI_MSG_CHAR_MISSION_FLAG = 0x100000C0,        // {mission, a}
    UI_MSG_CHAR_MISSION_COMPLETION = 0x100000C5,  // no record
    UI_MSG_CHAR_QUEST_ADDED = 0x10000149,         // CharCliQuestMsg
    UI_MSG_CHAR_QUEST_DESC = 0x1000014A,          // CharCliQuestMsg
    UI_MSG_CHAR_QUEST_ACTIVE_MARKER = 0x1000014C, // CharCliQuestMsg
    UI_MSG_CHAR_QUEST_REMOVED = 0x1000014D,       // {quest}
    UI_MSG_CHAR_QUEST_MADE_ACTIVE = 0x1000014E,   // CharCliQuestMsg
    UI_MSG_CHAR_QUEST_MARKER_SET = 0x1000014F,    // CharCliQuestMsg
};
struct CharCliQuestMsg {
    uint32_t quest;
    float x, y;
    uint32_t plane, pathHint;
    uint32_t mission;
    uint32_t flags;
};
struct CharCliQuestText {
    const char16_t* name;
    const char16_t* text2;
    uint32_t flags;
};
struct CharCliQuestDesc {
    const char16_t* text1;
    const char16_t* text2;
    const char16_t* text3;
    uint32_t value;
};
struct CharCliQuestLogText {
    const char16_t* text;
    uint32_t flags;
};
// Texts handed out point into the store (the shared empty text for none) and stay
// valid until the record changes.
uint32_t CharCliQuestEnum(uint32_t* iterator); // *iterator starts at 0; CHAR_QUEST_NONE at the end
void CharCliQuestGetText(uint32_t quest, CharCliQuestText* out); // the quest must exist
bool CharCliQuestGetDesc(uint32_t quest, CharCliQuestDesc* out); // false until the description arrived
// The active quest's id, marker and mission (0, (+inf, +inf, 0, 0), 877 without one);
// each output may be null.
bool CharCliQuestGetActive(uint32_t* quest, CharCliPoint* point, uint32_t* mission);
// 19 for a quest of the log (broadcasting its marker first when it has one).
uint32_t CharCliQuestSetActive(uint32_t quest);
uint32_t CharCliQuestLogEnum(uint32_t* iterator); // *iterator starts at 0; CHAR_QUEST_NONE at the end
void CharCliQuestLogGet(uint32_t id, CharCliQuestLogText* out); // the entry must exist
const uint32_t* CharCliQuestDoneBits(uint32_t* wordCount);
bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarker* out); // *iterator starts at 0
uint32_t CharCliMissionGetCompletion(uint32_t mission);        // bit 1 primary, bit 0 secondary
uint32_t CharCliMissionGetCompletionAltMode(uint32_t mission);
// The mode the party client is in decides which pair the windows read.
uint32_t CharCliMissionGetCompletionCurrent(uint32_t mission);
const uint32_t* CharCliMissionPrimaryBits(uint32_t* wordCount);
const uint32_t* CharCliMissionSecondaryBits(uint32_t* wordCount);
const uint32_t* CharCliMissionPrimaryAltBits(uint32_t* wordCount);
const uint32_t* CharCliMissionSecondaryAltBits(uint32_t* wordCount);
const uint32_t* CharCliMissionFlagBits(uint32_t* wordCount);
const uint32_t* CharCliGetMapData(uint32_t* wordCount); // bit i of the grid: bit i % 32 of word i / 32
void CharCliGetMapDims(uint32_t dims[2]);
void CharCliGetDesignatedPoint(CharCliPoint* out);

// ---- morale, observation and score series ------------------------------------------------------
// While the player observes a match the observer follows an agent or a map marker and
// every CHAR_OBSERVE_PERIOD_MS of agent time ranks the teams present by their characters
// near the observed point: 100 for the observed or manually selected agent, else 1 within
// 1,250 units, 0.5 within 2,000, 0.25 beyond. It stops when nothing is observed.
constexpr uint32_t CHAR_OBSERVE_PERIOD_MS = 5000;
enum : uint32_t {
    UI_MSG_CHAR_MORALE = 0x10000047,      // {agent, morale}
    UI_MSG_CHAR_TEAM_RANKING = 0x1000010C, // CharCliTeamRanking
};
struct CharCliTeamRanking {
    uint32_t count;
    const uint32_t* tokens; // best first
};
uint32_t MoraleGet(uint32_t agent); // 0 without a record
uint32_t ObserverGetAgent();        // 0: none
uint32_t ObserverGetMarker();       // 0: none
// The next column from *index on that holds slices (the index moves past it); false at the end.
bool ScoreNextColumn(uint32_t* index, uint32_t* column);
// Appends part 0 to 2 of every slice of the column to out (count words at most); returns
// how many words the column has for that part.
uint32_t ScoreGetColumn(uint32_t column, uint32_t part, uint32_t* out, uint32_t count);
uint32_t ScoreGetSliceCount();

