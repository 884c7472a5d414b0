// GmApi: the small services the in-game windows share (display time of texts, the
// names of item kinds, mission states for map labels, the list prefs' value pairs,
// watchable tests, the skill icon cache, the camera forwarders, players met and the
// skill descriptions).
//
// Guarantees: a mission id from the server outside the table is logged and answered
// with state 0; a bit array shorter than the word asked counts as all clear; the
// icon cache exists exactly between its first acquire and its last release.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Friend/Friend.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmSkHelpers.h"

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

constexpr uint32_t GM_UNLOCK_NONE = 1440;
constexpr uint32_t GM_MISSION_FLAG_LOCKABLE = 0x100;
constexpr uint32_t GM_AGENT_FLAG_DEAD = 0x10;
constexpr unsigned GM_SPECIAL_PROGRESS_WORD = 3;
constexpr uint32_t GM_SPECIAL_PROGRESS_BITS[] = {0x100000, 0x200000, 0x400000};

// ---- item kinds -------------------------------------------------------------------------------
// One row per group of item types: the text with bit 16 set, with only bit 20 set, and
// with neither. Types whose row says onlyBit20 ignore bit 16.
struct ItemKindRow {
    uint32_t types[6];
    unsigned typeCount;
    uint32_t withA, withB, without;
    bool onlyB;
};
const ItemKindRow s_itemKinds[] = {
    {{0, 4, 7, 13, 16, 19}, 6, 53717, 8629, 8629, false}, {{2}, 1, 8624, 8636, GM_ITEM_TEXT_NONE, false},
    {{5}, 1, 8625, 8637, GM_ITEM_TEXT_NONE, false},       {{15}, 1, 8626, 8638, GM_ITEM_TEXT_NONE, false},
    {{26}, 1, 8627, 8639, GM_ITEM_TEXT_NONE, false},      {{27}, 1, 8628, 8640, GM_ITEM_TEXT_NONE, false},
    {{32}, 1, 21694, 21697, GM_ITEM_TEXT_NONE, false},    {{35}, 1, 39535, 39539, GM_ITEM_TEXT_NONE, false},
    {{36}, 1, 39536, 39540, GM_ITEM_TEXT_NONE, false},    {{12}, 1, 39659, 39659, GM_ITEM_TEXT_NONE, true},
    {{22}, 1, 39660, 39660, GM_ITEM_TEXT_NONE, true},     {{24}, 1, 39661, 39661, GM_ITEM_TEXT_NONE, true},
};
constexpr uint32_t GM_ITEM_TEXT_SPECIAL = 39906;

// ---- the list prefs' pairs {internal, stored}; the first pair is the account default -------
const PrefMapping s_pairsTournamentSort[] = {{1, 0}, {0, 1}};
const PrefMapping s_pairsRarityOrView[] = {{2, 2}, {0, 0}, {1, 1}};
const PrefMapping s_pairsSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
constexpr unsigned GM_LIST_TOURNAMENT_SORT = 0;
constexpr unsigned GM_LIST_SKILL_RARITY = 16;
constexpr unsigned GM_LIST_SKILL_SORT = 17;
constexpr unsigned GM_LIST_SKILL_VIEW = 18;

// ---- default sources ----------------------------------------------------------------------------
bool OwnPartyHasMember(uint32_t playerNumber) {
    return PartyCliFindMember(0, playerNumber, nullptr) != 0;
}
bool OwnPartyHasHenchman(uint32_t agent) {
    return PartyCliFindHenchman(0, agent, nullptr) != 0;
}
bool OwnPartyHasHero(uint32_t agent) {
    const uint32_t count = PartyCliGetHeroCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        const PartyHero* hero = PartyCliGetHero(0, i);
        if (hero && hero->agent == agent)
            return true;
    }
    return false;
}
uint32_t AgentPlayer(uint32_t agent) {
    return AvCharIsPlayer(agent) ? AvCharGetPlayerNumber(agent) : 0;
}
bool AgentExists(uint32_t agent) {
    return agent && AvCharExists(agent);
}
void AddMet(const char16_t* charName, const char16_t* friendName, uint32_t category) {
    FriendAdd(charName, friendName, category);
}
uint32_t SkillType(uint32_t skill) {
    const ConstSkillData* row = ConstSkillGet(skill);
    return row ? row->type : 0xFFFFFFFFu;
}

// The member record of the player in the own party (the one party whose records the
// party client keeps by player).
bool PartyRecord(uint32_t playerNumber, uint32_t words[2]) {
    uint32_t index = 0;
    if (!PartyCliFindMember(0, playerNumber, &index))
        return false;
    const PartyPlayer* member = PartyCliGetMember(0, index);
    if (!member)
        return false;
    words[0] = member->playerId;
    words[1] = member->value;
    return true;
}

bool HotKeySkill(uint32_t agent, uint32_t hotKey) {
    uint32_t skill = 0, copy = 0;
    return CharCliSkillGetHotKey(agent, hotKey, &skill, &copy) && skill;
}

// The item in an equipment slot. An inventory the item client does not hold yet tells
// nothing, and advice about an empty slot would be wrong then.
uint32_t Equipped(uint32_t inventory, uint32_t equipSlot) {
    if (!ItemCliInvExists(inventory))
        return GM_EQUIP_UNKNOWN;
    uint32_t shown = 0;
    return ItemCliGetEquipped(inventory, equipSlot, &shown);
}

const GmApiSources s_defaultSources = {
    ConstMissionGetClientData,
    CharCliMissionGetCompletion,
    CharCliQuestDoneBits,
    CharCliMissionPrimaryBits,
    CharCliMissionSecondaryBits,
    MissionCliIsObserver,
    MissionCliGetPlayerId,
    CharCliPlayerGetAgent,
    CharCliPlayerGetName,
    AgentExists,
    AvCharGetFlags,
    AgentPlayer,
    AvGetControlledAgent,
    OwnPartyHasMember,
    OwnPartyHasHenchman,
    OwnPartyHasHero,
    AddMet,
    SkillType,
    PartyRecord,
    PartyCliGetPlayerPartyId,
    CharCliHeroEnum,
    CharCliAttribGetPointsAvailable,
    AttribGetPointsTotal,
    HotKeySkill,
    Equipped,
    CharCliAgentGetName,
    AvManagerCollectAgents,
};
const GmApiSources* s_sources = &s_defaultSources;

unsigned s_iconCacheRefs;

// Bit n of a word array; words past the end read as clear.
bool TestBit(const uint32_t* words, uint32_t wordCount, uint32_t bit) {
    return words && bit / 32 < wordCount && (words[bit / 32] >> (bit % 32)) & 1;
}

uint32_t ProgressWord(const uint32_t* (*bits)(uint32_t*)) {
    uint32_t count = 0;
    const uint32_t* words = bits(&count);
    return words && count > GM_SPECIAL_PROGRESS_WORD ? words[GM_SPECIAL_PROGRESS_WORD] : 0;
}

bool OwnCharacterIsDead() {
    const uint32_t own = s_sources->playerAgent(s_sources->ownPlayer());
    return s_sources->agentExists(own) && (s_sources->agentFlags(own) & GM_AGENT_FLAG_DEAD);
}

} // namespace

void GmApiSetSources(const GmApiSources* sources) {
    s_sources = sources ? sources : &s_defaultSources;
}

const GmApiSources* GmApiGetSources() {
    return s_sources;
}

float GmApiTextGetDisplaySeconds(const char16_t* text) {
    ASSERTMSG(text, "text");
    if (!text)
        return 1.0f;
    return 1.0f + 0.075f * (float)(unsigned)StrLen(text);
}

uint32_t GmItemTypeGetTextId(uint32_t itemType, uint32_t itemFlags) {
    if (itemFlags & GM_ITEM_FLAG_KIND_SPECIAL)
        return GM_ITEM_TEXT_SPECIAL;
    for (const ItemKindRow& row : s_itemKinds) {
        for (unsigned i = 0; i < row.typeCount; ++i) {
            if (row.types[i] != itemType)
                continue;
            if (!row.onlyB && (itemFlags & GM_ITEM_FLAG_KIND_A))
                return row.withA;
            return (itemFlags & GM_ITEM_FLAG_KIND_B) ? row.withB : row.without;
        }
    }
    return GM_ITEM_TEXT_NONE;
}

uint32_t GmApiMissionGetMapState(uint32_t mission) {
    if (mission >= MISSIONS) {
        LogMsg(LOG_ERROR, u"GmApi: mission %u is outside the mission table; map state 0", mission);
        return 0;
    }
    if (mission == GM_MAP_STATE_SPECIAL_MISSION) {
        const uint32_t a = ProgressWord(s_sources->progressBitsA), b = ProgressWord(s_sources->progressBitsB);
        for (uint32_t bit : GM_SPECIAL_PROGRESS_BITS)
            if (!(a & bit) && !(b & bit))
                return GM_MAP_STATE_LOCKED;
        return GM_MAP_STATE_SPECIAL_OPEN;
    }
    const ConstMissionClientData* row = s_sources->mission(mission);
    if (!row)
        return 0;
    if ((row->mapType == 4 || row->mapType == 5) && (row->flags & GM_MISSION_FLAG_LOCKABLE) &&
        !s_sources->missionCompletion(mission) && row->bitNumber != GM_UNLOCK_NONE) {
        uint32_t count = 0;
        const uint32_t* bits = s_sources->unlockBits(&count);
        if (!TestBit(bits, count, row->bitNumber))
            return GM_MAP_STATE_LOCKED;
    }
    return row->type;
}

void GmApiGetPairList(unsigned listKind, const PrefMapping** pairs, unsigned* count) {
    *pairs = nullptr;
    *count = 0;
    switch (listKind) {
        case GM_LIST_TOURNAMENT_SORT:
            *pairs = s_pairsTournamentSort;
            *count = arrsize(s_pairsTournamentSort);
            break;
        case GM_LIST_SKILL_RARITY:
        case GM_LIST_SKILL_VIEW:
            *pairs = s_pairsRarityOrView;
            *count = arrsize(s_pairsRarityOrView);
            break;
        case GM_LIST_SKILL_SORT:
            *pairs = s_pairsSortMethod;
            *count = arrsize(s_pairsSortMethod);
            break;
        default:
            break;
    }
}

bool GmApiPlayerIsWatchable(uint32_t playerNumber) {
    if (playerNumber && s_sources->isObserver())
        return true;
    const uint32_t own = s_sources->ownPlayer();
    if (own && playerNumber == own)
        return true;
    return OwnCharacterIsDead() && s_sources->ownPartyHasMember(playerNumber);
}

bool GmApiAgentIsWatchable(uint32_t agent) {
    const uint32_t player = s_sources->agentPlayer(agent);
    if (player)
        return GmApiPlayerIsWatchable(player);
    if (s_sources->isObserver())
        return true;
    const uint32_t controlled = s_sources->controlledAgent();
    if (!s_sources->agentExists(controlled))
        return false;
    if (agent == controlled)
        return true;
    if (!(s_sources->agentFlags(controlled) & GM_AGENT_FLAG_DEAD))
        return false;
    return s_sources->ownPartyHasHenchman(agent) || s_sources->ownPartyHasHero(agent);
}

void GmApiSkillIconCacheAcquire() {
    if (s_iconCacheRefs++)
        return;
    SkillIconCacheCreate();
}

void GmApiSkillIconCacheRelease() {
    ASSERTMSG(s_iconCacheRefs, "Controls::SkillImage::s_iconTextureCache");
    if (!s_iconCacheRefs || --s_iconCacheRefs)
        return;
    SkillIconCacheDelete();
}

void GmApiSkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds) {
    SkillIconCachePreload(count, iconFileIds);
}

void GmApiSkillIconCacheUpdate(uint32_t value) {
    ASSERTMSG(s_iconCacheRefs, "Controls::SkillImage::s_iconTextureCache");
    if (s_iconCacheRefs)
        SkillIconCacheUpdate(value);
}

void GmApiCamSetFovDegrees(float degrees) {
    GmCamSetFovDegrees(degrees);
}

void GmApiCamSetSensitivity(float sensitivity) {
    GmCamSetSensitivity(sensitivity);
}

void GmApiCamGetDefaultView(const float point[2], float yaw, float eye[3], float target[3]) {
    GmCamGetDefaultView(point, yaw, eye, target);
}

void GmViewRememberPerson(uint32_t playerNumber, uint32_t category) {
    const char16_t* name = s_sources->playerName(playerNumber);
    if (!name || !*name)
        return;
    char16_t plain[FRIEND_NAME_CHARS];
    ChatCopyNameNoSuffix(plain, name, FRIEND_NAME_CHARS);
    if (*plain)
        s_sources->addMet(plain, plain, category);
}

// The concise-text offer shows both forms side by side, so the form is the caller's and
// not the concise preference's.
const char16_t* GmApiSkillGetDescription(uint32_t skill, uint32_t extra) {
    const ConstSkillData* row = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    const uint32_t highestRank = row && GmSkRowTitle(*row) < TITLES ? 15 : 12;
    return GmSkFormatDescription(skill, 0, highestRank, extra != 0);
}
