// MissionCliContext: the mission client's record in property slot 17, its getters,
// the game-type and chapter tables, and the resets at the end of a game connection.
//
// Mission ids reach this module from servers (join messages, redirects, request
// results), so no getter indexes the mission table with an id it has not checked:
// every read of a mission's row goes through MissionCliGetClientData, which answers
// the all-zero row for an id of MISSIONS or more. Before any join the current mission
// is MISSIONS, and the getters answer that zero row without complaint.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Net/Cli/GcCli.h"


namespace {

// {game type, selector (1: f false, 0: f true), map type}; the first match wins.
struct MissionGameTypeRow {
    uint8_t gameType, selector, mapType;
};
// Order matters where a selector and map type occur twice: map type 13 with f false gives 0,
// because {0, 1, 13} stands before {3, 1, 13}.
constexpr MissionGameTypeRow s_missionGameTypes[] = {
    {5, 1, 1},   {5, 1, 0},   {5, 1, 6},   {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},   {3, 1, 9},   {3, 1, 10},  {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16},  {6, 0, 1},   {6, 0, 0},   {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11},  {1, 0, 2},   {1, 0, 14},  {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};
static_assert(sizeof(s_missionGameTypes) / sizeof(s_missionGameTypes[0]) == 30, "the game-type table");

// Per chapter row and per mask (in the order A, B, C, D): the tests
// {chapter low, chapter high, feature low, feature high}.
struct MissionChapterTest {
    uint32_t chapterLow, chapterHigh, featureLow, featureHigh;
};
// Row r grants bit r + 1 of a mask. With chapter bits 0x8 alone, row 0 passes for B (0x9 & 0x8)
// but not for A (0x1 & 0x8). An all-zero test can't pass, so row 4 never adds bit 5 to C or D.
constexpr MissionChapterTest s_missionChapterRules[5][4] = {
    {{0x1, 0, 0, 0}, {0x9, 0, 0, 0}, {1u << 20, 0, 0, 0}, {0, 1u << 8, 0, 0}},
    {{0x2, 0, 0, 0}, {0x12, 0, 0, 0}, {1u << 21, 0, 0, 0}, {0, 1u << 9, 0, 0}},
    {{0x4, 0, 0, 0}, {0x24, 0, 0, 0}, {1u << 22, 0, 0, 0}, {0, 1u << 10, 0, 0}},
    {{0, 0, 1u << 17, 0}, {0, 0, 1u << 17, 1}, {0, 0, 1u << 18, 0}, {0, 0, 1u << 18, 0}},
    {{0, 0, 0, 2}, {0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};
// Mask order of the rule table's columns, as context indexes.
constexpr unsigned s_missionRuleMask[4] = {MISSION_MASK_A, MISSION_MASK_B, MISSION_MASK_C, MISSION_MASK_D};

// Static storage, so a pointer to this row stays good for as long as the program runs.
constexpr ConstMissionClientData s_missionNoRow = {};

void (*s_missionResetObserver)(const char* step);

// Sets the fields for which zero would be a real value: mission id 0 lies inside the table, so "no
// mission" has to be MISSIONS. The stale masks make the next call of Mask compute them.
void InitValues(MissionCliContext* c) {
    for (uint32_t& mask : c->chapterMask)
        mask = MISSION_MASK_STALE;
    c->district = -1;
    c->districtLanguage = LANGUAGES;
    c->missionId = MISSIONS;
    c->homeMissionId = MISSIONS;
    c->map = MISSION_MAPS;
    c->homeMap = MISSION_MAPS;
}

MissionCliContext& Ctx() {
    return MissionCliCtx();
}

// Passes false because an id of MISSIONS is the normal state before a join and shouldn't fill the
// log.
const ConstMissionClientData& CurrentRow() {
    return *MissionCliGetClientData(Ctx().missionId, false);
}

// Fills the four masks in one pass from the account's chapter and feature bits. A test passes when
// one bit is shared in either set. Chapter bits of 0x1 pass row 0 for A and B, so both become 2 |
// 1 = 3, while C and D stay 0 if nothing else passes.
void ComputeChapterMasks(MissionCliContext& c) {
    const uint64_t chapter = GcGetAccountChapterBits(1);
    const uint64_t feature = GcGetAccountFeatureBits(1);
    const uint32_t chapterLow = (uint32_t)chapter, chapterHigh = (uint32_t)(chapter >> 32);
    const uint32_t featureLow = (uint32_t)feature, featureHigh = (uint32_t)(feature >> 32);
    uint32_t masks[4] = {};
    for (unsigned row = 0; row < 5; ++row)
        for (unsigned m = 0; m < 4; ++m) {
            const MissionChapterTest& t = s_missionChapterRules[row][m];
            // The constants limit which account bits can count at all, so a new bit in the rule
            // table also has to be added here or its test will not pass.
            const bool chapterPass = (chapterLow & t.chapterLow & 0x70003F) || (chapterHigh & t.chapterHigh & 0x700);
            const bool featurePass = (featureLow & t.featureLow & 0x60000) || (featureHigh & t.featureHigh & 3);
            if (chapterPass || featurePass)
                masks[s_missionRuleMask[m]] |= 1u << (row + 1);
        }
    // Bit 0 says that at least one row passed; a mask without a passing row is plain 0.
    for (unsigned m = 0; m < 4; ++m)
        c.chapterMask[m] = masks[m] ? (masks[m] | 1) : 0;
}

// Looks at the staleness of the requested mask only, but a recompute overwrites all four,
// including values stored by MissionCliSetChapterMasks.
uint32_t Mask(unsigned index) {
    MissionCliContext& c = Ctx();
    if (c.chapterMask[index] == MISSION_MASK_STALE)
        ComputeChapterMasks(c);
    return c.chapterMask[index];
}

// The observer hears the step's name before the step runs. A null reset announces a step whose
// work the caller does itself, as "mission" does in MissionCliModuleReset.
void StepReset(const char* step, void (*reset)()) {
    if (s_missionResetObserver)
        s_missionResetObserver(step);
    if (reset)
        reset();
}

} // namespace

// Null outside a game context. Callers that can't handle null use MissionCliCtx instead.
MissionCliContext* MissionCliGetContext() {
    return (MissionCliContext*)PropContextGetSlot(PROP_SLOT_MISSION);
}

// Outside a game context (tools, other modules' tests) the getters answer the state
// before any join; whatever is done to this record is forgotten at the next call.
MissionCliContext& MissionCliCtx() {
    if (MissionCliContext* c = MissionCliGetContext())
        return *c;
    static MissionCliContext s_none;
    static bool s_made;
    if (!s_made) {
        // Set before the init call, so a nested call from inside it would not start the init a
        // second time.
        s_made = true;
        MissionCliManifestInit(&s_none);
    }
    // The parts' tables are left alone: a caller may hold one of their records across
    // a getter.
    ArrayClear(&s_none.textBuffer);
    s_none.status = s_none.playerFlags = s_none.playerId = s_none.summaryValue = 0;
    s_none.serverTimeOffset = 0;
    InitValues(&s_none);
    // Comes after InitValues so that whatever it writes to the record is not overwritten by the
    // defaults.
    MissionCliSeamApplyWithoutContext(&s_none);
    return s_none;
}

void MissionCliSubPartsReset(MissionCliContext* c) {
    MissionCliTournReset(c);
    MissionCliFeatsReset(c);
    MissionCliTeamsReset(c);
    MissionCliObserveReset(c);
    MissionCliClockReset(c);
}

// For the final teardown only: unlike MissionCliSubPartsReset, which also runs at creation and at
// the end of each connection, this gives up the config too.
void MissionCliSubPartsDestroy(MissionCliContext* c) {
    MissionCliSubPartsReset(c);
    MissionCliConfigDestroy(c);
}

// fromServer decides only whether a bad id is logged; the answer is the same. The zero row's type
// is 0, which is also a real map type in the game-type table, so a caller that must tell a bad id
// apart has to compare the id with MISSIONS itself.
const ConstMissionClientData* MissionCliGetClientData(uint32_t missionId, bool fromServer) {
    if (missionId < MISSIONS)
        return ConstMissionGetClientData(missionId);
    if (fromServer)
        LogMsgAnsi(LOG_ERROR, "MissionCli: mission %u from the server is not a mission", missionId);
    return &s_missionNoRow;
}

// ---- lifetime -----------------------------------------------------------------------------------
void* MissionCliContextCreate() {
    MissionCliContext* c = new MissionCliContext{}; // zero-filled
    c->textBuffer.m_chunkSize = 128;
    // Has to follow the zero fill, which leaves the mission ids at 0, a valid id.
    InitValues(c);
    MissionCliManifestInit(c);
    MissionCliSubPartsReset(c);
    // Last, so that pending values land on a finished record and are not reset again.
    MissionCliSeamApplyPending(c);
    return c;
}

// Accepts null. The parts are torn down while the record still exists, because they work on it,
// and the text buffer is cleared before the record is deleted.
void MissionCliContextDestroy(void* context) {
    MissionCliContext* c = (MissionCliContext*)context;
    if (!c)
        return;
    ASSERTMSG(!c->m_head, "!m_head");
    MissionCliSubPartsDestroy(c);
    ArrayClear(&c->textBuffer);
    delete c;
}

void MissionCliRegister() {
    PropSetCreateProc(PROP_SLOT_MISSION, MissionCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_MISSION, MissionCliContextDestroy);
}

void MissionCliStartup() {
    MissionCliRegister();
    GcGameModuleAdd(MissionCliGetRows());
}

// Returns the record to its state before a join, but leaves the home mission and map, character
// id, account name, chapter masks, last connect record and last map request as they are.
void MissionCliContextReset(MissionCliContext* c) {
    // The timer handler arms itself again each time, and the connect record is kept here, so a
    // timer left running would go on stamping the reconnect record with new times.
    MissionCliStopRecordTimer();
    c->characterName[0] = 0;
    c->status = 0;
    c->playerFlags = 0;
    c->observeRequestTime = 0;
    c->serverTimeOffset = 0;
    c->summaryValue = 0;
    c->district = -1;
    c->districtLanguage = LANGUAGES;
    c->missionId = MISSIONS;
    c->map = MISSION_MAPS;
    ArrayClear(&c->textBuffer);
    MissionCliSubPartsReset(c);
}

// Ends a game connection: stops the manifest, resets this record, then the other client modules in
// a fixed order that the observer sees by name.
void MissionCliModuleReset() {
    MissionCliContext& c = Ctx();
    StepReset("manifest", MissionCliManifestStop);
    StepReset("mission", nullptr);
    MissionCliContextReset(&c);
    StepReset("account", AccountCliReset);
    StepReset("cinematic", CinematicCliReset);
    StepReset("communication", CommCliResetSent);
    StepReset("party", PartyCliReset);
    StepReset("character", CharCliReset);
    StepReset("item", ItemCliReset);
    StepReset("guild", GuildCliReset);
    StepReset("trade", TradeCliReset);
    // MissionCliContextReset has already zeroed the flags; this keeps the connected flag off even
    // if one of the resets since then turned it on.
    c.playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

// There is one slot: a new observer replaces the old one, and null turns the reports off.
void MissionCliSetResetObserver(void (*observer)(const char* step)) {
    s_missionResetObserver = observer;
}

// ---- getters --------------------------------------------------------------------------------------
uint32_t MissionCliGetMap() {
    return Ctx().map;
}

uint32_t MissionCliGetMissionId() {
    return Ctx().missionId;
}

// The mission last joined as a player. Observing another mission doesn't change it, nor does the
// reset at the end of a connection.
uint32_t MissionCliGetHomeMissionId() {
    return Ctx().homeMissionId;
}

int32_t MissionCliGetDistrict() {
    return Ctx().district;
}

uint32_t MissionCliGetDistrictLanguage() {
    return Ctx().districtLanguage;
}

uint32_t MissionCliGetPlayerId() {
    return Ctx().playerId;
}

bool MissionCliIsObserver() {
    return (Ctx().playerFlags & PLAYER_FLAG_OBSERVER) != 0;
}

bool MissionCliIsGameMaster() {
    return (Ctx().playerFlags & PLAYER_FLAG_GAME_MASTER) != 0;
}

bool MissionCliIsClientFlag2() {
    return (Ctx().playerFlags & PLAYER_FLAG_CLIENT2) != 0;
}

bool MissionCliIsConnected() {
    return (Ctx().playerFlags & PLAYER_FLAG_CONNECTED) != 0;
}

bool MissionCliIsStatusFlag0() {
    return (Ctx().status & MISSION_STATUS_SERVER0) != 0;
}

// True while either a map request or a game server connect is outstanding, the two things
// MissionCliCancelRequests can cancel.
bool MissionCliIsRequestPending() {
    return (Ctx().status & (MISSION_STATUS_CONNECTING | MISSION_STATUS_REQUEST_PENDING)) != 0;
}

// Answers the row's type field, the value that MissionCliGameTypeOf takes as its mapType; the
// row's own mapType field is what MissionCliGetWorld answers.
uint32_t MissionCliGetMapType() {
    return CurrentRow().type;
}

uint32_t MissionCliGetWorld() {
    return CurrentRow().mapType;
}

uint32_t MissionCliGetMissionFlags() {
    return CurrentRow().flags;
}

bool MissionCliIsChapter5() {
    return CurrentRow().chapter == 5;
}

// The same map type can give different answers for f: map type 5 gives 3 with f false and 4 with f
// true. Map type 2 with f false has no row and gives GAME_TYPES.
uint32_t MissionCliGameTypeOf(bool f, uint32_t mapType) {
    const uint8_t selector = f ? 0 : 1;
    for (const MissionGameTypeRow& row : s_missionGameTypes)
        if (row.selector == selector && row.mapType == mapType)
            return row.gameType;
    return GAME_TYPES;
}

uint32_t MissionCliGetGameType(uint32_t missionId, bool f) {
    // Checked here because the zero row would pass for map type 0 and give game type 5 with f
    // false.
    if (missionId >= MISSIONS)
        return GAME_TYPES;
    return MissionCliGameTypeOf(f, MissionCliGetClientData(missionId, false)->type);
}

bool MissionCliUseAltAssets() {
    const int territory = GcGetAccountTerritory();
    return territory == 5 || territory == 6;
}

// Type 4 or territory -2 is enough on any map. Otherwise the current map must be MISSION_MAP_GAME
// and the row needs flag bit 18 or type 6.
bool MissionCliChatChannelsOpen() {
    const ConstMissionClientData& row = CurrentRow();
    if (row.type == 4 || GcGetTerritory() == -2)
        return true;
    return Ctx().map == MISSION_MAP_GAME && ((row.flags & (1u << 18)) || row.type == 6);
}

uint32_t MissionCliGetChapterAccessUnion() {
    // Within a game context Mask goes first: if A is stale it recomputes C as well, so the direct
    // read below finds a current value.
    const uint32_t a = Mask(MISSION_MASK_A);
    return Ctx().chapterMask[MISSION_MASK_C] | a;
}

uint32_t MissionCliGetChapterAccessA() {
    return Mask(MISSION_MASK_A);
}

uint32_t MissionCliGetChapterAccess() {
    return Mask(MISSION_MASK_B);
}

// Nothing is computed or broadcast here; the next Mask call reads the account bits again.
void MissionCliResetChapterAccess() {
    for (uint32_t& mask : Ctx().chapterMask)
        mask = MISSION_MASK_STALE;
}

// Stored values are answered as they are until MissionCliResetChapterAccess marks them stale. All
// four are in place before the broadcast, so a listener can read them.
void MissionCliSetChapterMasks(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    MissionCliContext& ctx = Ctx();
    ctx.chapterMask[MISSION_MASK_A] = a;
    ctx.chapterMask[MISSION_MASK_B] = b;
    ctx.chapterMask[MISSION_MASK_C] = c;
    ctx.chapterMask[MISSION_MASK_D] = d;
    FrameBroadcastMessage(UI_MSG_MISSION_CHAPTERS, nullptr, nullptr);
}

// Points into the live record, so a later MissionCliSetCharacterId changes what the caller sees.
const uint8_t* MissionCliGetCharacterId() {
    return Ctx().characterId;
}

const char16_t* MissionCliGetCharacterName() {
    return Ctx().characterName;
}

const char16_t* MissionCliGetAccountName() {
    return Ctx().accountName;
}

void MissionCliSetCharacterId(const uint8_t id[16]) {
    if (id)
        MemCopy(Ctx().characterId, id, 16);
    else
        MemZero(Ctx().characterId, 16);
}

void MissionCliSetCharacterName(const char16_t* name) {
    StrCopy(Ctx().characterName, name ? name : u"", 20);
}

void MissionCliSetAccountName(const char16_t* name) {
    StrCopy(Ctx().accountName, name ? name : u"", 64);
}

// The address given to the latest MissionCliConnect, whether or not that connect succeeded.
void MissionCliGetServerAddress(uint8_t out[24]) {
    MemCopy(out, Ctx().conn.address, 24);
}

uint64_t MissionCliGetServerTime() {
    // Unsigned addition also handles a negative offset: -5 becomes 2^64 - 5, and the sum wraps
    // round to the local time minus 5.
    return TimeGetFileTime() + (uint64_t)Ctx().serverTimeOffset;
}

uint32_t MissionCliGetSummaryValue() {
    return Ctx().summaryValue;
}
