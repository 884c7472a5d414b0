// CharCliLocal: the character client's context record and the records it holds. Only
// the module's own files include it (and its tests, which fill and inspect it).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Sound.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>
#include <vector>

struct CharCliMapPoint {
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
};

// The account name record of messages 48 to 50: the name points into `buffer`.
struct CharCliAcctName {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
    char16_t buffer[32];
};

struct CharCliRewardItem {
    uint32_t kind, a, b, c;
};

struct CharCliDisplayRecord {
    uint32_t agent; // sort key
    uint32_t token;
    uint32_t classId;
};

struct CharCliTextValue {
    uint32_t value;
    char16_t* text; // owned
};

struct CharCliQuestLogEntry {
    uint32_t id;    // sort key
    char16_t* text; // owned
    uint32_t flags;
};

struct CharCliAgentValue {
    uint32_t agent, value;
};

struct CharCliNpcClass {
    CharClassData data;
    TArray<uint32_t> composites; // at most MONSTER_COMPOSITE_MAX_DWORDS file ids
};

struct CharCliPlayer {
    uint32_t agent;
    CharClassData data;
    char16_t* name; // owned plain name
    uint32_t leader;
    uint32_t value243;
    uint32_t groupOwner;
    uint32_t groupValue;
    TArray<uint32_t> members; // chunk 64
};

struct CharCliAgentChar {
    uint32_t appearance;
    uint32_t compositeItems[CHAR_COMPOSITE_SLOTS];
    uint32_t compositeColors[CHAR_COMPOSITE_SLOTS];
    uint32_t level;
    uint32_t modelOverride; // used when its top byte is not 0
    char16_t* name;         // owned; empty when it holds at most one byte
    bool touched;
};

struct CharCliTitle {
    uint32_t words[8];
    char16_t* name;
    char16_t* text;
};

struct CharCliTitleTier {
    uint32_t flags, value;
    char16_t* name;
};

// One agent's professions (the profession sort array, sorted by agent).
struct CharCliProfession {
    uint32_t agent; // sort key
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flag; // 0 or 1
};

// One agent's attributes (the attribute array, sorted by agent).
struct CharCliAttribMod {
    uint32_t sequence;
    uint32_t attribute;
    int32_t baseDelta;   // +1 or -1, clamped so that the base stays at least 0
    int32_t pointsDelta; // clamped so that the free points stay at least 0
};
struct CharCliAttribState {
    uint32_t agent;
    CharCliAttrib attrib[CHAR_ATTRIBS];
    TArray<CharCliAttribMod> mods; // pending, oldest first
    TArray<uint32_t> freeSequences; // released, reused last first
    uint32_t nextSequence;
    TArray<uint32_t> list; // listed attribute ids, ascending
    int32_t attribPointsAvail;
    uint32_t pointsTotal;
};
struct CharCliContext;
// Empties the attribute array (the character reset).
void CharCliAttribReset(CharCliContext* context);

// The hero and pet stores (CharCliHero.cpp).
struct CharCliHeroStore {
    TArray<CharCliHero> active{4};   // sorted by agent
    TArray<CharCliHeroData> pool{4}; // sorted by hero
};
struct CharCliPetStore {
    TArray<CharCliPet> pets{4}; // sorted by agent; each name owned
};
// The character reset's part for them: every record goes, with the pets' names.
void CharCliHeroReset(CharCliContext* context);

// One hot key: adrenaline, the adrenaline the bar shows, the recharge end (client ms; 0
// ready, CHAR_SKILL_RECHARGE_NEVER never), the skill (0 empty) and its copy.
struct CharCliHotKey {
    uint32_t adrenaline;
    uint32_t adrenalineShown;
    uint32_t rechargeEnd;
    uint32_t skill;
    uint32_t copy;
};
// A use the client started that the server has not confirmed: key = skill x 65536 + copy.
struct CharCliPendingUse {
    uint32_t key; // sort key
    uint32_t count;
};
// One agent's skill bar (hotKeyState).
struct CharCliSkillBar {
    uint32_t agent; // sort key
    CharCliHotKey hotKey[CHAR_SKILL_HOTKEYS];
    uint32_t switchBits; // bit k: hot key k
    TArray<CharCliPendingUse> pending{32};
    uint32_t activeHotKey; // CHAR_SKILL_HOTKEY_NONE: none
};
struct CharCliSkillCount {
    uint32_t skill; // sort key
    uint32_t copies;
};
struct CharCliSkillStore {
    TArray<CharCliSkillBar*> bars{8}; // sorted by agent
    TBitArray unlockBits;
    TBitArray skillBits;
    TArray<CharCliSkillCount> m_inventoryCountSortArray; // owned skills with explicit copies
};
// One agent's buffs (BuffState).
struct CharCliBuffState {
    uint32_t agent; // sort key
    TArray<CharCliBuffSource> sources{16};
    TArray<CharCliBuffTarget> targets{10};
};
struct CharCliBuffStore {
    TArray<CharCliBuffState*> states{7}; // sorted by agent
};
// The skill row the character client reads (the tests' rows when they set some).
const ConstSkillData* CharCliSkillRow(uint32_t skill);
// The character reset's parts for these stores: every bar and every buff goes; the
// skill inventory is the character's and stays.
void CharCliSkillReset(CharCliContext* context);
void CharCliBuffReset(CharCliContext* context);
// The agent's per-agent record, made when absent (null for an id past the limit).
CharCliAgentChar* CharCliAgentCharGrow(CharCliContext* context, uint32_t agent);
// Hands a line about an agent-view call to the test observer, when one is set.
void CharCliViewNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The stat flush's and the adrenaline display's way to run after the queued view events.
void CharCliDeferCall(void (*proc)(void*), void* value);

// ---- quests, markers, morale, observer and scores -----------------------------------------
// One quest of the log (challengeSortArray, sorted by id). Texts are owned; null for none.
struct CharCliQuest {
    uint32_t id; // sort key
    uint32_t flags;
    char16_t* name;
    char16_t* text2;
    char16_t* text3;
    uint32_t value;
    CharCliMapPoint marker; // (+inf, +inf, 0, 0) without one
    uint32_t mission;       // CHAR_QUEST_NO_MISSION without a marker
    char16_t* desc1;
    char16_t* desc2;
};
// The quest with the id, or null.
CharCliQuest* CharCliQuestFind(CharCliContext* context, uint32_t quest);
// The character reset's part for the quests and markers (texts and names freed).
void CharCliQuestReset(CharCliContext* context);

struct CharCliMorale {
    uint32_t agent; // hash key
    THashLink link;
    uint32_t morale;
};
struct CharCliMoraleStore {
    CharCliMoraleStore() : table(HASH_OFFSET(CharCliMorale, link)) {}
    ~CharCliMoraleStore();
    THash<CharCliMorale> table;
};

// The observer: an agent timer that ranks the teams near the observed point.
class CCharCliObserver : public CAgentTimer {
public:
    enum : uint32_t { TIMER_RANK = 0x1 };
    struct Team {
        float score;
        uint32_t token;
    };
    void OnTimer() override; // Update
    void Rank();
    void Reset();

    TArray<Team> m_teams; // sorted by token
    uint32_t m_timerBits = 0;
    uint32_t m_due = 0;
    uint32_t m_agent = 0;
    uint32_t m_marker = 0;
};

struct CharCliScoreStore {
    std::vector<std::vector<uint32_t>> columns; // three words per time slice
    uint32_t m_timeSliceCount = 0;
};
// The character reset's parts for these stores.
void CharCliObserveReset(CharCliContext* context);
void CharCliScoreReset(CharCliContext* context);

struct CharCliContext {
    CharCliAcctName* acctNameData;
    TArray<char16_t> pendingCodedText;
    TArray<char16_t> pendingCodedText2;
    TArray<uint32_t> accumIntList[2];
    TArray<uint8_t> accumMapInitData;
    uint32_t accumMapInitDims[2];
    uint32_t accumMapInitOffset;
    TArray<CharCliRewardItem> missionRewardList;
    TArray<uint32_t> pendingScoreList;
    TArray<CharPoolRecord> charPoolArray; // indexed by agent
    TArray<CharCliDisplayRecord> displaySortArray;
    CharCliMapPoint designatedPoint;
    TArray<CharCliAttribState*> attribArray; // sorted by agent
    CCharCliChar* charObjectList; // every live character object, oldest first
    TArray<CharCliTextValue> textValueList;
    CharCliBuffStore effectStore;
    TBitArray questDoneBits;
    uint32_t activeQuest;
    TArray<CharCliQuest> challengeSortArray;
    uint32_t clientFlags;
    TArray<uint32_t> requestedFileIds;
    uint32_t pendingAnim[5];
    TArray<CharCliQuestLogEntry> questLogSortArray;
    TArray<uint32_t> agentRosterSet;
    CharCliHeroStore heroStore;
    TBitArray mapBits;
    uint32_t mapDims[2];
    TArray<CharCliAgentValue> agentValueList;
    TBitArray missionPrimaryBits, missionSecondaryBits;
    TBitArray missionPrimaryAltBits, missionSecondaryAltBits;
    TBitArray missionFlagBits;
    CharCliMoraleStore moraleStore;
    uint32_t eventSourceValue;
    CCharCliObserver observer;
    uint32_t pendingStat;
    uint32_t controlledPlayerId;
    CCharCliChar* playerControlledChar;
    uint32_t formationMode;
    uint32_t serverUiValue;
    char16_t* controlledCharName;
    uint32_t serverValue124;
    CharCliMapPoint lastSentPos;
    uint32_t lastEvent64Agent;
    uint32_t playerTeamToken;
    CharCliPetStore petStore;
    TArray<CharCliProfession> professionSortArray;
    CharCliScoreStore scoreStore;
    CharCliSkillStore skillStore;
    TArray<HSound> soundHandles; // owned handles of message 167
    uint32_t stat[CHAR_STATS][2];
    uint32_t faction[4];
    uint32_t playerFlags;
    TArray<CharCliAgentChar> agentCharArray;
    TArray<CharCliMarker> markerArray;
    TArray<CharCliNpcClass*> npcClassArray; // records made on first touch
    TArray<CharCliPlayer*> playerArray;     // records made on first touch
    TArray<CharCliTitle> titleArray;
    TArray<CharCliTitleTier> titleTierArray;
    TBitArray titleBits;
    uint32_t effectsBarValue[2];
    // The character object of each agent id, so that a lookup never trusts an object
    // another agent kind's factory made (grows to the highest agent + 1).
    TArray<CCharCliChar*> charObjectByAgent;
    // The agent that speaks next in a dialogue and whether message 195 named it since the
    // last dialogue broadcast.
    uint32_t dialogAgent;
    uint32_t dialogAgentFresh;
    // Accumulators a server overfed (CHAR_SPOILED_*): emptied, and their closing
    // message drops them instead of handing them on.
    uint32_t spoiled;
    // Agents whose shown adrenaline waits for the deferred update, oldest first; each
    // entry has one deferred call that takes it.
    TArray<uint32_t> skillAdrenalineUpdateArray{8};
};
enum : uint32_t {
    CHAR_SPOILED_CODED = 0x1,
    CHAR_SPOILED_CODED2 = 0x2,
    CHAR_SPOILED_ACCUM0 = 0x4,
    CHAR_SPOILED_ACCUM1 = 0x8,
    CHAR_SPOILED_SCORE = 0x10,
    CHAR_SPOILED_REWARD = 0x20,
};

// The client object of one character agent (see CharCliChar.cpp). Fields in order
// after the agent timer base; the movement fields matter only for the controlled one.
class CCharCliChar : public CAgentTimer {
public:
    enum : uint32_t {
        FLAG_TURN_SUSPENDED = 0x1,
        FLAG_CONTROLLED = 0x2,
        FLAG_TURN_ENABLED = 0x4,
        FLAG_NPC_10 = 0x8,
        FLAG_NPC_20 = 0x10,
        FLAG_NEVER_TURNS = 0x20,
        FLAG_DISPLAYED = 0x40,
        FLAG_HIDDEN = 0x80, // the player's own model is hidden (the camera is inside it)
        PATH_POINTS = 8,
        TIMER_TURN = 0x1,
        TIMER_VELOCITY = 0x2,
    };

    CCharCliChar(uint32_t agent, uint32_t classId);
    ~CCharCliChar() override;
    void OnTimer() override; // Update

    static void OnNotify(const AgentNotifyRecord* notify);
    uint32_t Walk(const MapPoint& current, const float direction[2], const MapPoint& target, uint32_t kind);
    uint32_t MoveToPoint(const MapPoint& target);
    void Rotate(float rotation);
    void SetFacing(const float direction[2]);
    void EnableTurn(bool enable);
    void StopMoving();
    void ClearMoveCommand();
    void SetStatus(uint32_t status);
    void SetEquipment(uint32_t slot, uint32_t item);
    void OnAgentEvent(uint32_t type, uint32_t source, uint32_t value);
    bool IsPlayer() const { return (m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }

    void SetTimers(uint32_t bits);
    void ScheduleTurn();
    void ScheduleVelocityWatch();
    void NoteMovement();
    void TurnCheck();
    void PathStep(uint32_t sequence);
    void ClearPath();

    uint32_t m_agent;
    uint32_t m_class;
    uint32_t m_classOverride;
    uint32_t m_compositeMask;
    uint32_t m_equipment[9];
    uint32_t m_heldItemType; // 46 when slot 0 is empty
    float m_facing[2];
    float m_walkDirection[2];
    uint32_t m_walkKind;
    uint32_t m_pathFlags;
    uint32_t m_flags;
    uint32_t m_moveSequence;
    float m_speedFactor;
    MapPoint m_path[PATH_POINTS];
    float m_rotationRate;
    float m_lastTurnSent[2]; // angle, rate factor
    uint32_t m_status;
    uint32_t m_timerBits;
    uint32_t m_due[2];
    uint32_t m_lastMovement;
    CCharCliChar* m_prev; // charObjectList
    CCharCliChar* m_next;
};

// The context of the current property context (null when none was made).
CharCliContext* CharCliGetContext();
// Frees what the per-map records own (the reset and the destroy share it).
void CharCliFreeServerState(CharCliContext* context);
// Forgets every character object (the context goes; the agents own the objects).
void CharCliUnlinkObjects(CharCliContext* context);
// The agent's pool record, grown to it and initialised (null for an id past the limit).
CharPoolRecord* CharCliPoolRecord(CharCliContext* context, uint32_t agent);
// Hands a record to the game connection (and to the test observer).
void CharCliSend(uint32_t bytes, const void* record);
// Requests 13 and 14 {agent, sequence, attribute}, and 15 (count <= CHAR_ATTRIB_REQUEST_MAX).
void CharCliSendAttribChange(uint32_t id, uint32_t agent, uint32_t sequence, uint32_t attribute);
void CharCliSendAttribSet(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* values);
void CharCliSendPosition(float x, float y, uint32_t plane); // 70
// Records of the requests with strings and counted lists (their field lists beside the
// rows in CharCliMsg.cpp).
struct CharCliReq42 { // compass drawing: knot words (y << 16) | (x & 0xFFFF)
    uint32_t id, a, knotCount;
    uint32_t knotData[16];
};
struct CharCliReq53 { // guild registration
    uint32_t id, a;
    char16_t name[32];
    char16_t tag[6];
};
struct CharCliReq77 { // account name request
    uint32_t id, a;
    char16_t text[122];
};
struct CharCliReq191 { // vote
    uint32_t id;
    char16_t name[32];
    uint32_t vote;
};
struct CharCliReq60 { // a walk by keys
    uint32_t id;
    float x, y;
    uint32_t plane;
    float direction[2];
    uint32_t kind;
};
struct CharCliReq51 { // guild services
    uint32_t id, selection, a, itemCount;
    uint32_t items[4];
};
struct CharCliReq92 { // the whole skill bar
    uint32_t id, agent, skillCount;
    uint32_t skills[8];
};
struct CharCliReq68 { // the character preference blob
    uint32_t id, bytes;
    uint8_t data[256];
};
struct CharCliReq73 { // a transaction of whole stacks
    uint32_t id, a, b;
    uint32_t giveCount;
    uint32_t give[16];
    uint32_t c;
    uint32_t receiveCount;
    uint32_t receive[16];
};
struct CharCliReq75 { // a trader's quote
    uint32_t id, a, flag, b;
    uint32_t giveCount;
    uint32_t give[16];
    uint32_t c;
    uint32_t receiveCount;
    uint32_t receive[16];
};
struct CharCliReq76 { // a transaction with quantities (one byte each)
    uint32_t id, a, b;
    uint32_t giveCount;
    uint32_t give[16];
    uint32_t giveQtyCount;
    uint8_t giveQty[16];
    uint32_t c;
    uint32_t receiveCount;
    uint32_t receive[16];
    uint32_t receiveQtyCount;
    uint8_t receiveQty[16];
};
