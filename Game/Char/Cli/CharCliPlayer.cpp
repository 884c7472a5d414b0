// CharCliPlayer: players, NPC classes, per-agent character records, the display list
// and the roster, with the getters that answer from them, the relation kind and the
// targeting test.
//
// Every id from the server is checked against its limit before an array grows, and
// growth is computed in 64 bits, so a hostile id cannot ask for gigabytes or wrap.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Game/Mission/Mission.h"
#include "Game/Party/Cli/PartyCli.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kPlayerNameString = 2729; // the coded form of a plain player name
constexpr uint32_t kNoNameString = 3;        // an agent the agent layer does not know
// Team tokens that CharCliAgentGetRelation singles out. They matter only when an agent's token
// differs from the player's own team token; on a match the agent's class decides instead.
constexpr uint32_t kTokenAnimal = 0x616E696D;
constexpr uint32_t kTokenNonCombatant = 0x6E6F6E63;
constexpr uint32_t kTokenNonNeutral = 0x6E6F6E6E;

// Grows an id-indexed array of records to index + 1 (new records zeroed).
template <class T>
T* GrowTo(TArray<T>* array, uint32_t index) {
    // With 4 records and index 9, need is 10, so the array grows to 10 and records 4 to 9 are
    // zeroed; index 3 changes nothing. The returned pointer goes into the array's own storage, so
    // a later growth of the same array can leave it dangling. Callers check the index against its
    // limit first, as there is no bound here.
    const uint64_t need = (uint64_t)index + 1;
    if (need > array->Count()) {
        const unsigned old = array->Count();
        ArraySetCount(array, (unsigned)need);
        MemZero(array->Data() + old, (size_t)(need - old) * sizeof(T));
    }
    return array->Data() + index;
}

// Null and empty text both give null, so a stored name is either null or holds at least one unit.
char16_t* DupOrNull(const char16_t* text) {
    return text && *text ? StrDup(text) : nullptr;
}

// The slot takes ownership of text, which must come from the same allocator because the next
// Replace frees it with MemFree. Arguments are evaluated before the call, so a copy made from the
// slot's old text is complete before that text is freed.
void Replace(char16_t** slot, char16_t* text) {
    if (*slot)
        MemFree(*slot);
    *slot = text;
}

const char16_t* MakePlayerCodedName(const char16_t* name) {
    if (!name || !*name)
        return nullptr;
    // The coded text is duplicated so that the player record owns its copy and can free it when
    // the name changes or the player is removed.
    return StrDup(TextMakeCodedParams(kPlayerNameString, {TextParamText(7, name)}));
}

// Id 0 passes this test. Callers that take 0 to mean no player have to check for it themselves.
bool PlayerIdUsable(uint32_t playerId) {
    return playerId < CHAR_PLAYER_ID_LIMIT;
}

// The array holds pointers, so growing it moves the slots but not the players: a CharCliPlayer
// pointer stays good while other players are added. Ids skipped over on the way keep null slots,
// which is why lookups and loops test for null.
CharCliPlayer* PlayerGrow(CharCliContext* c, uint32_t playerId) {
    CharCliPlayer** slot = GrowTo(&c->playerArray, playerId);
    if (!*slot) {
        *slot = new CharCliPlayer();
        (*slot)->members.m_chunkSize = 64;
    }
    return *slot;
}

// The lookup that never creates: null means the id lies past the array or its slot was never
// filled. Getters taking a const context have to use this one rather than PlayerGrow.
CharCliPlayer* PlayerFind(const CharCliContext* c, uint32_t playerId) {
    return playerId < c->playerArray.Count() ? c->playerArray.Data()[playerId] : nullptr;
}

CharCliNpcClass* NpcFind(const CharCliContext* c, uint32_t index) {
    return index < c->npcClassArray.Count() ? c->npcClassArray.Data()[index] : nullptr;
}

// As with players, the class objects live outside the array, so a pointer to one survives later
// growth.
CharCliNpcClass* NpcGrow(CharCliContext* c, uint32_t index) {
    CharCliNpcClass** slot = GrowTo(&c->npcClassArray, index);
    if (!*slot)
        *slot = new CharCliNpcClass();
    return *slot;
}

// These records sit in the array by value, unlike players and NPC classes, so the pointer holds
// only until the array grows. A record inside the array may still be all zero, because growing for
// a higher agent id creates every lower one too.
CharCliAgentChar* AgentCharFind(const CharCliContext* c, uint32_t agent) {
    return agent < c->agentCharArray.Count() ? c->agentCharArray.Data() + agent : nullptr;
}

CharCliAgentChar* AgentCharGrow(CharCliContext* c, uint32_t agent) {
    CharCliAgentChar* record = GrowTo(&c->agentCharArray, agent);
    // Marks a record that was asked for by id, as opposed to one that exists only because the
    // array grew past it.
    record->touched = true;
    return record;
}

// A name counts when its buffer holds more than one byte: at least one unit.
bool HasName(const char16_t* name) {
    return name && name[0];
}

// Closes the gap by moving the tail down one place, which keeps the order the binary searches
// depend on. With 5 elements and index 1, elements 2 to 4 move to 1 to 3 and the count becomes 4.
// The index must be that of an existing element, and elements are moved as raw bytes, so anything
// they own must be released beforehand.
void RemoveSorted(TArrayBase* array, size_t elemSize, unsigned index) {
    uint8_t* data = (uint8_t*)array->m_data;
    std::memmove(data + index * elemSize, data + (index + 1) * elemSize, (array->m_count - index - 1) * elemSize);
    --array->m_count;
}

// On a hit, index is the record's position; on a miss, it is where the agent has to be inserted to
// keep the array sorted. CharCliDisplayAdd and CharCliAgentRemove rely on both meanings.
CharCliDisplayRecord* DisplayFind(const CharCliContext* c, uint32_t agent, unsigned* index) {
    return ArrayFindSorted(&c->displaySortArray, agent, index);
}

// The class word and override of an agent's character object (0 for none).
uint32_t AgentClassWord(uint32_t agent, bool effective) {
    const CCharCliChar* object = CharCliCharGet(agent);
    if (!object)
        return 0;
    // An override of 0 means none, so the agent's own class is used. Passing false for effective
    // ignores a transformation, which names and relations need.
    return effective && object->m_classOverride ? object->m_classOverride : object->m_class;
}

// Splits the class word into a base, which picks the table, and an offset, which is the index in
// it. An unknown NPC class gives null, while a usable player id gets an empty record created for
// it. The result points into the record's heap object, so it survives array growth, but its
// contents change when the server sends new data.
const CharClassData* ClassData(CharCliContext* c, uint32_t classId, bool report) {
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_MONSTER_BASE) {
        const CharCliNpcClass* npc = NpcFind(c, classId - CHAR_CLASS_MONSTER_BASE);
        return npc ? &npc->data : nullptr;
    }
    if (base == CHAR_CLASS_PLAYER_BASE) {
        const uint32_t playerId = classId - CHAR_CLASS_PLAYER_BASE;
        if (!PlayerIdUsable(playerId))
            return nullptr;
        return &PlayerGrow(c, playerId)->data;
    }
    // Callers that treat an unknown base as an ordinary outcome pass false and get null without a
    // log line.
    if (report)
        LogMsg(2, u"CharCli: CharCliGetClassData (class 0x%08X): No valid case for switch variable 'baseClass'",
               classId);
    return nullptr;
}

void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

// Member order is not kept: removing 7 from {7, 8, 9} gives {9, 8}. Only the first match goes, and
// an id that is not in the list changes nothing.
void MemberRemove(CharCliPlayer* group, uint32_t playerId) {
    uint32_t* members = group->members.Data();
    for (unsigned i = 0; i < group->members.Count(); ++i)
        if (members[i] == playerId) {
            members[i] = members[group->members.Count() - 1]; // the last member fills the gap
            --group->members.m_count;
            return;
        }
}

} // namespace

// ---- players ---------------------------------------------------------------------------------

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
    CharCliContext* c = CharCliGetContext();
    // Player id 0 means no player and must not create a record. Any other usable id does create
    // one, whose agent is 0 until CharCliPlayerInfo sets it.
    if (!c || !playerId || !PlayerIdUsable(playerId))
        return 0;
    return PlayerGrow(c, playerId)->agent;
}

uint32_t CharCliAgentGetControlled() {
    // Gives 0 while the mission has no player id or the player's agent has not been announced, so
    // callers must be ready for 0.
    return CharCliPlayerGetAgent(MissionCliGetPlayerId());
}

const CharClassData* CharCliPlayerGetInfo(uint32_t playerId) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !PlayerIdUsable(playerId))
        return nullptr;
    // For a usable id, including 0, this returns a record even if the server never described the
    // player; its fields are then zero and codedName is null.
    return &PlayerGrow(c, playerId)->data;
}

const char16_t* CharCliPlayerGetCodedName(uint32_t playerId) {
    const CharCliContext* c = CharCliGetContext();
    if (!c)
        return nullptr;
    // The name set through CharCliSetControlledName takes precedence over the player record, but
    // only for the local player. The test for a nonzero id keeps 0 from matching a mission that
    // has no player id yet.
    if (playerId && playerId == MissionCliGetPlayerId() && c->controlledCharName)
        return c->controlledCharName;
    const CharCliPlayer* player = PlayerFind(c, playerId);
    return player ? player->data.codedName : nullptr;
}

const char16_t* CharCliPlayerGetName(uint32_t playerId) {
    const CharCliContext* c = CharCliGetContext();
    const CharCliPlayer* player = c ? PlayerFind(c, playerId) : nullptr;
    return player ? player->name : nullptr;
}

const char16_t* CharCliPlayerGetName2(uint32_t playerId) {
    return CharCliPlayerGetName(playerId);
}

uint32_t CharCliPlayerFindByName(const char16_t* name) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || !name)
        return 0;
    // The search starts at 1 because 0 is the answer for not found. If two players share a name,
    // the lower id wins.
    for (uint32_t id = 1; id < c->playerArray.Count(); ++id) {
        const CharCliPlayer* player = c->playerArray.Data()[id];
        if (player && player->name && !StrCmp(player->name, name))
            return id;
    }
    return 0;
}

uint32_t CharCliPlayerGetValue12(uint32_t playerId) {
    const CharCliContext* c = CharCliGetContext();
    const CharCliPlayer* player = c ? PlayerFind(c, playerId) : nullptr;
    return player ? player->value243 : 0;
}

bool CharCliPlayerGetLeaderGroup(uint32_t playerId, CharPlayerGroup* out) {
    *out = CharPlayerGroup{};
    const CharCliContext* c = CharCliGetContext();
    const CharCliPlayer* player = c ? PlayerFind(c, playerId) : nullptr;
    // The group lives on the leader's record, so the lookup takes two steps: the player, then the
    // player's leader. A player who leads a group must therefore name itself as leader to be found
    // this way. The output is cleared first, so it is empty when the result is false.
    const CharCliPlayer* leader = player ? PlayerFind(c, player->leader) : nullptr;
    if (!leader)
        return false;
    *out = CharPlayerGroup{leader->groupOwner, leader->groupValue, leader->members.Data(), leader->members.Count()};
    // The member list handed out is the leader's own array, not a copy. It is valid only until the
    // membership changes or the leader is removed.
    return true;
}

void CharCliPlayerAnnounce(uint32_t playerId, const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!PlayerIdUsable(playerId)) {
        LogMsg(2, u"CharCli: PlayerAnnounce (player %u): player id out of range", playerId);
        return;
    }
    CharCliPlayer* player = PlayerGrow(c, playerId);
    // An announcement starts the player afresh with no agent; CharCliPlayerInfo supplies the agent
    // and the class data later. The leader, the members and the group values are left as they
    // were.
    player->agent = 0;
    // The old coded name is saved before the class data is reset, because the reset overwrites the
    // only pointer to it.
    const char16_t* coded = player->data.codedName;
    player->data = CharClassData{};
    if (coded)
        MemFree((void*)coded);
    Replace(&player->name, DupOrNull(name));
    // The caller's text is read here after the old player name has been freed, so name must not be
    // the pointer returned by CharCliPlayerGetName for this player.
    player->data.codedName = MakePlayerCodedName(name);
}

void CharCliPlayerInfo(uint32_t playerId, uint32_t agent, uint32_t appearance, uint32_t secondary, uint32_t flags,
                       const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // A class word passed in place of a plain id has base bits set and is refused here, with its
    // own log line in hexadecimal. The range check that follows handles ids that are merely too
    // large.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsg(2, u"CharCli: PlayerInfo (player 0x%08X): !(playerId & CHAR_CLASS_BASE_MASK)", playerId);
        return;
    }
    if (!PlayerIdUsable(playerId) || agent >= AGENT_ID_LIMIT) {
        LogMsg(2, u"CharCli: PlayerInfo (player %u, agent %u): id out of range", playerId, agent);
        return;
    }
    // Each call replaces the whole class data, so nothing carries over from an earlier one; level
    // and model, which are not passed in, return to zero.
    CharCliPlayer* player = PlayerGrow(c, playerId);
    player->agent = agent;
    const char16_t* coded = player->data.codedName;
    player->data = CharClassData{};
    if (coded)
        MemFree((void*)coded);
    player->data.appearance = appearance;
    player->data.flags = flags | CHAR_CLASS_FLAG_PLAYER_INFO;
    // Takes bits 20 to 23 of the appearance word: 0x00512345 gives 5. The secondary value is not
    // packed there and comes as its own argument.
    player->data.primary = (appearance >> 20) & 0xF; // appearance field 3
    player->data.secondary = secondary;
    Replace(&player->name, DupOrNull(name));
    player->data.codedName = MakePlayerCodedName(name);
    // The agent views keep their own professions, so they are told as well. Without an agent there
    // is no view to update.
    if (agent)
        AvCharSetProfessions(agent, (uint8_t)player->data.primary, (uint8_t)secondary);
}

void CharCliPlayerRemove(uint32_t playerId) {
    CharCliContext* c = CharCliGetContext();
    CharCliPlayer* player = c ? PlayerFind(c, playerId) : nullptr;
    if (!player)
        return;
    // The agent's own records go first, while player->agent still tells which agent it is; that
    // field is cleared further down.
    if (player->agent)
        CharCliAgentRemove(player->agent);
    // The player object stays in its slot and is only emptied, so a later announcement of the same
    // id reuses it. Owned text is freed before the fields that hold it are reset.
    Replace(&player->name, nullptr);
    if (player->data.codedName)
        MemFree((void*)player->data.codedName);
    ArrayClear(&player->members);
    player->agent = 0;
    player->data = CharClassData{};
    player->leader = 0;
    player->value243 = 0;
    player->groupOwner = 0;
    player->groupValue = 0;
}

void CharCliPlayerSetValue(uint32_t playerId, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!PlayerIdUsable(playerId)) {
        LogMsg(2, u"CharCli: PlayerSetValue (player %u): player id out of range", playerId);
        return;
    }
    PlayerGrow(c, playerId)->value243 = value;
    // The payload is a local, so a subscriber that wants it after the broadcast has to copy the
    // values.
    const CharCliPlayerValue payload = {playerId, value};
    Broadcast(UI_MSG_CHAR_PLAYER_VALUE, &payload);
}

void CharCliPlayerSetGroupOwner(uint32_t playerId, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!PlayerIdUsable(playerId)) {
        LogMsg(2, u"CharCli: PlayerSetGroupOwner (player %u): player id out of range", playerId);
        return;
    }
    CharCliPlayer* player = PlayerGrow(c, playerId);
    // The player becomes the owner of its own group and value is stored beside it. Members see
    // both through CharCliPlayerGetLeaderGroup, which reads them from the leader's record.
    player->groupOwner = playerId;
    player->groupValue = value;
    // A subscriber may change the list: walk a copy.
    TArray<uint32_t> members;
    ArrayAssign(&members, player->members.Data(), player->members.Count());
    // The message carries the member's id in the pointer argument itself; it is not an address and
    // must not be dereferenced. One message goes out per member, so an empty group sends none.
    for (uint32_t member : members)
        FrameBroadcastMessage(UI_MSG_CHAR_GROUP_CHANGED, (const void*)(uintptr_t)member, nullptr);
}

void CharCliPlayerSetLeader(uint32_t playerId, uint32_t leader) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!PlayerIdUsable(playerId) || !PlayerIdUsable(leader)) {
        LogMsg(2, u"CharCli: PlayerSetLeader (player %u, leader %u): player id out of range", playerId, leader);
        return;
    }
    CharCliPlayer* player = PlayerGrow(c, playerId);
    // The same leader again is a no-op, which keeps the player from being added to the member list
    // twice and spares subscribers a message.
    if (player->leader == leader)
        return;
    // Leaving the old list comes before the leader field is overwritten, since that field is the
    // only link to the old group.
    if (CharCliPlayer* old = PlayerFind(c, player->leader))
        MemberRemove(old, playerId);
    player->leader = leader;
    // The leader may be named before it was announced; PlayerGrow then makes an empty record to
    // hold the members. That growth can move the pointer array but not the player objects, so
    // player is still valid.
    ArrayAdd(&PlayerGrow(c, leader)->members, playerId);
    FrameBroadcastMessage(UI_MSG_CHAR_GROUP_CHANGED, (const void*)(uintptr_t)playerId, nullptr);
}

void CharCliSetTeamToken(uint32_t token) {
    if (CharCliContext* c = CharCliGetContext())
        c->playerTeamToken = token;
}

void CharCliSetControlledName(const char16_t* name) {
    if (CharCliContext* c = CharCliGetContext())
        Replace(&c->controlledCharName, DupOrNull(name));
}

uint32_t CharCliControlledTestFlag11() {
    const CharCliContext* c = CharCliGetContext();
    // This reads the context's own controlled player id, not the mission's as
    // CharCliAgentGetControlled does. Without an id or a record the answer is 0, and otherwise it
    // is bit 11 of the class flags (0x800).
    if (!c || !c->controlledPlayerId)
        return 0;
    const CharCliPlayer* player = PlayerFind(c, c->controlledPlayerId);
    return player ? (player->data.flags >> 11) & 1 : 0;
}

// ---- NPC classes -------------------------------------------------------------------------------

void CharCliNpcClassSet(uint32_t classIndex, const uint32_t words[5], uint32_t primary, uint32_t level,
                        const char16_t* codedName) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (classIndex >= CHAR_NPC_CLASS_LIMIT) {
        LogMsg(2, u"CharCli: NpcClassSet (class %u): class index out of range", classIndex);
        return;
    }
    // The text is checked before anything is touched, so a bad string leaves the previous class
    // intact. The length passed includes the terminator, and a null or empty name skips the check
    // and means no name.
    if (HasName(codedName) && !TextValidateCoded(codedName, StrLen(codedName) + 1)) {
        LogMsg(2, u"CharCli: NpcClassSet (class %u): Invalid coded string received from server", classIndex);
        return;
    }
    CharCliNpcClass* npc = NpcGrow(c, classIndex);
    if (npc->data.codedName)
        MemFree((void*)npc->data.codedName);
    npc->data = CharClassData{};
    // The five words have a fixed order: two words kept as they come, then model, appearance and
    // flags.
    npc->data.wordA = words[0];
    npc->data.wordB = words[1];
    npc->data.model = words[2];
    npc->data.appearance = words[3];
    npc->data.flags = words[4];
    npc->data.primary = primary;
    npc->data.level = level;
    npc->data.codedName = HasName(codedName) ? StrDup(codedName) : nullptr;
    // Redefining a class drops its composites, so CharCliNpcClassSetComposites has to come after
    // this call, not before it.
    ArrayClear(&npc->composites);
}

void CharCliNpcClassSetComposites(uint32_t classIndex, uint32_t count, const uint32_t* ids) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (classIndex >= CHAR_NPC_CLASS_LIMIT || count > MONSTER_COMPOSITE_MAX_DWORDS) {
        LogMsg(2, u"CharCli: NpcClassSetComposites (class %u, count %u): out of range", classIndex, count);
        return;
    }
    // The new list replaces the old one rather than adding to it, and a count of 0 empties it. The
    // class need not be defined yet, since NpcGrow creates it.
    ArrayAssign(&NpcGrow(c, classIndex)->composites, ids, count);
}

// ---- per-agent records -------------------------------------------------------------------------

void CharCliAgentSetModel(uint32_t agent, uint32_t model) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, u"CharCli: AgentSetModel (agent %u): agent id out of range", agent);
        return;
    }
    // The value is stored as given. CharCliAgentGetModel decides whether it applies, and ignores
    // it for players.
    AgentCharGrow(c, agent)->modelOverride = model;
}

// Agent event 0: the agent's appearance word (hue, saturation, value and scale for a
// monster; the coded look for a player).
CharCliAgentChar* CharCliAgentCharGrow(CharCliContext* c, uint32_t agent) {
    // Returns null for an id out of range. The record may move when a higher agent id is seen, so
    // callers should not keep the pointer across calls that can grow the array.
    return agent < AGENT_ID_LIMIT ? AgentCharGrow(c, agent) : nullptr;
}

void CharCliAgentSetAppearance(uint32_t agent, uint32_t appearance) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, u"CharCli: AgentSetAppearance (agent %u): agent id out of range", agent);
        return;
    }
    AgentCharGrow(c, agent)->appearance = appearance;
}

void CharCliAgentSetName(uint32_t agent, const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, u"CharCli: AgentSetName (agent %u): agent id out of range", agent);
        return;
    }
    CharCliAgentChar* record = AgentCharGrow(c, agent);
    // Compared before Replace, which frees the old text. An agent without a name counts as changed
    // even if the new name is empty, and so does a null name.
    const bool changed = !HasName(record->name) || !name || StrCmp(record->name, name) != 0;
    Replace(&record->name, DupOrNull(name));
    unsigned index;
    // Only agents on the display list are announced; for others the name is just stored and found
    // later by CharCliAgentGetName.
    if (changed && DisplayFind(c, agent, &index)) {
        const CharCliNameChanged payload = {agent, name};
        Broadcast(UI_MSG_CHAR_NAME_CHANGED, &payload);
    }
}

void CharCliDisplayAdd(uint32_t agent, uint32_t token, uint32_t classId) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Only monster-based classes are accepted, which lets CharCliDisplayGetClass subtract the
    // monster base without checking it again.
    if (agent >= AGENT_ID_LIMIT || (classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE) {
        LogMsg(2, u"CharCli: DisplayAdd (agent %u, class 0x%08X): not an NPC agent", agent, classId);
        return;
    }
    unsigned index;
    // A second add for the same agent is ignored: the first token and class stay, and the parties
    // are not told twice.
    if (DisplayFind(c, agent, &index))
        return;
    CharCliDisplayRecord* record = ArrayInsertAt(&c->displaySortArray, agent, index);
    record->token = token;
    record->classId = classId;
    if (MissionCliGetMap() == 1)
        for (uint32_t i = 0; const uint32_t party = MissionCliTeamGetPartyId(token, i); ++i)
            PartyCliAddMinion(party, agent);
}

void CharCliRosterAdd(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c || agent >= AGENT_ID_LIMIT)
        return;
    unsigned index;
    // The roster is a sorted set: a failed search supplies the insertion place, and an agent
    // already present is not added again.
    if (!ArrayFindSorted(&c->agentRosterSet, agent, &index))
        ArrayInsertAt(&c->agentRosterSet, agent, index);
}

void CharCliAgentRemove(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    // The stored token finds the parties that were given this agent as a minion. They must be told
    // before RemoveSorted, which moves the next record over the one display points to.
    if (const CharCliDisplayRecord* display = DisplayFind(c, agent, &index)) {
        if (MissionCliGetMap() == 1)
            for (uint32_t i = 0; const uint32_t party = MissionCliTeamGetPartyId(display->token, i); ++i)
                PartyCliRemoveMinion(party, agent);
        RemoveSorted(&c->displaySortArray, sizeof(CharCliDisplayRecord), index);
    }
    AvCharResetData(agent);
    if (CharCliAgentChar* record = AgentCharFind(c, agent)) {
        // The name is freed before the record is reset, as the reset would lose the pointer. The
        // record itself stays, because the array is indexed by agent id and the id may be used
        // again.
        Replace(&record->name, nullptr);
        *record = CharCliAgentChar{};
    }
    // The roster message is sent only if the agent was really in the set, and after the removal,
    // so a subscriber that enumerates the roster no longer finds it.
    if (ArrayFindSorted(&c->agentRosterSet, agent, &index)) {
        RemoveSorted(&c->agentRosterSet, sizeof(uint32_t), index);
        const uint32_t payload = agent;
        Broadcast(UI_MSG_CHAR_ROSTER_REMOVED, &payload);
    }
}

void CharCliAgentSetClassOverride(uint32_t agent, uint32_t npc) {
    CCharCliChar* object = CharCliCharGet(agent);
    if (!object) {
        LogMsg(2, u"CharCli: AgentSetClassOverride (agent %u, npc %u): result", agent, npc);
        return;
    }
    // 0 ends a transformation, so NPC class 0 can't be used as an override. The override leaves
    // m_class alone, and reverting just clears the field.
    if (npc) {
        if (npc >= CHAR_NPC_CLASS_LIMIT) {
            LogMsg(2, u"CharCli: AgentSetClassOverride (agent %u, npc %u): class index out of range", agent, npc);
            return;
        }
        object->m_classOverride = CHAR_CLASS_MONSTER_BASE + npc;
        AvCharTransform(agent, object->m_classOverride);
    } else {
        object->m_classOverride = 0;
        AvCharRevertTransform(agent);
    }
}

// ---- getters ---------------------------------------------------------------------------------

const char16_t* CharCliAgentGetName(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return nullptr;
    // Sources are tried from the most specific to the most general: the local player's set name,
    // the agent's own name, the hero name, and last the name of its class.
    if (agent && agent == CharCliAgentGetControlled() && c->controlledCharName)
        return c->controlledCharName;
    if (const CharCliAgentChar* record = AgentCharFind(c, agent); record && HasName(record->name))
        return record->name;
    if (const uint32_t heroName = CharCliHeroGetNameId(agent))
        return TextMakeCoded(heroName);
    uint32_t def = 0;
    // An agent that the agent layer doesn't know gets a fixed text instead of null. Null still
    // comes back for a known agent whose class has no name or no record.
    void* user = nullptr;
    if (!AgentGetInfo(agent, &def, &user))
        return TextMakeCoded(kNoNameString);
    // The agent's own class is used, not the override, so a transformed agent keeps its name.
    const uint32_t classId = AgentClassWord(agent, false);
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_MONSTER_BASE) {
        const CharCliNpcClass* npc = NpcFind(c, classId - CHAR_CLASS_MONSTER_BASE);
        return npc ? npc->data.codedName : nullptr;
    }
    if (base == CHAR_CLASS_PLAYER_BASE) {
        const CharCliPlayer* player = PlayerFind(c, classId - CHAR_CLASS_PLAYER_BASE);
        return player ? player->data.codedName : nullptr;
    }
    return nullptr;
}

uint32_t CharCliAgentGetAppearance(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    const CharCliAgentChar* record = c ? AgentCharFind(c, agent) : nullptr;
    return record ? record->appearance : 0;
}

uint32_t CharCliAgentGetCompositeItem(uint32_t agent, uint32_t id) {
    const CharCliContext* c = CharCliGetContext();
    const CharCliAgentChar* record = c ? AgentCharFind(c, agent) : nullptr;
    ASSERTMSG(id < CHAR_COMPOSITE_SLOTS, "id < CHAR_COMPOSITE_SLOTS");
    // The bound is tested again after the assertion, so the array is not read out of range even
    // where the assertion lets execution go on.
    return record && id < CHAR_COMPOSITE_SLOTS ? record->compositeItems[id] : 0;
}

uint32_t CharCliAgentGetCompositeColor(uint32_t agent, uint32_t id) {
    const CharCliContext* c = CharCliGetContext();
    const CharCliAgentChar* record = c ? AgentCharFind(c, agent) : nullptr;
    ASSERTMSG(id < CHAR_COMPOSITE_SLOTS, "id < CHAR_COMPOSITE_SLOTS");
    return record && id < CHAR_COMPOSITE_SLOTS ? record->compositeColors[id] : 0;
}

uint32_t CharCliAgentGetBundle(uint32_t agent) {
    constexpr uint32_t kItemTypeBundle = 6;
    const CCharCliChar* object = CharCliCharGet(agent);
    // Equipment slot 0 holds whatever is in hand; it counts as a bundle only when the held item's
    // type says so. Anything else gives 0.
    return object && object->m_heldItemType == kItemTypeBundle ? object->m_equipment[0] : 0;
}

uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t prop) {
    // Maps the caller's property number to the storage slot, which has a different order in the
    // middle: property 3 reads slot 4, 4 reads 6 and 5 reads 3. The table has nine entries, hence
    // the limit of 9.
    static const uint8_t kEquipSlot[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    if (prop >= 9) {
        LogMsg(2, u"CharCli: CharCliAgentGetEquipment (agent %u, prop %u): No valid case for switch variable 'prop'",
               agent, prop);
        return 0;
    }
    const CCharCliChar* object = CharCliCharGet(agent);
    return object ? object->m_equipment[kEquipSlot[prop]] : 0;
}

const CharClassData* CharCliGetClassData(uint32_t classId) {
    CharCliContext* c = CharCliGetContext();
    return c ? ClassData(c, classId, true) : nullptr;
}

const CharClassData* CharCliAgentGetClassData(uint32_t agent) {
    const uint32_t classId = AgentClassWord(agent, true);
    // Class word 0 means there is no character object or no class yet. Returning here keeps that
    // ordinary case from being logged as an unknown base.
    return classId ? CharCliGetClassData(classId) : nullptr;
}

const CharClassData* CharCliAgentGetBaseClassData(uint32_t agent) {
    const uint32_t classId = AgentClassWord(agent, false);
    return classId ? CharCliGetClassData(classId) : nullptr;
}

uint32_t CharCliAgentGetModel(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return 0;
    const uint32_t classId = AgentClassWord(agent, true);
    // Looks at the effective class: a player's model comes from the class data alone, but a player
    // transformed into an NPC falls through to the override rules below.
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE) {
        const CharClassData* data = ClassData(c, classId, false);
        return data ? data->model : 0;
    }
    const CharCliAgentChar* record = AgentCharFind(c, agent);
    // An override counts only if its top byte is set: 0x01000020 is used, while 0x00000020 is
    // ignored and the class model is returned.
    if (record && (record->modelOverride & 0xFF000000))
        return record->modelOverride;
    const CharClassData* data = classId ? ClassData(c, classId, false) : nullptr;
    return data ? data->model : 0;
}

uint32_t CharCliAgentGetLevel(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return 0;
    const CharCliAgentChar* record = AgentCharFind(c, agent);
    // A level of 0 on the agent means not set, and the class level stands in. That is the
    // effective class, so a transformation can change the result.
    if (record && record->level)
        return record->level;
    const CharClassData* data = CharCliAgentGetClassData(agent);
    return data ? data->level : 0;
}

uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* iterator, uint32_t* id) {
    CharCliContext* c = CharCliGetContext();
    const CCharCliChar* object = CharCliCharGet(agent);
    const uint32_t classId = AgentClassWord(agent, true);
    if (!c || !object || (classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return 0;
    const CharCliNpcClass* npc = NpcFind(c, classId - CHAR_CLASS_MONSTER_BASE);
    if (!npc)
        return 0;
    // Start with an iterator of 0 and call until the result is 0; id is written only when the
    // result is 1. Bits of the mask hide entries: with three composites and mask 2, the calls
    // yield entries 0 and 2 and then stop. The iterator moves on before the test, so a hidden
    // entry is passed over once.
    while (*iterator < npc->composites.Count()) {
        const uint32_t index = (*iterator)++;
        // The mask has 32 bits, so entries from 32 on can't be hidden. Testing index first also
        // avoids a shift by 32 or more, which is undefined.
        if (index < 32 && (object->m_compositeMask >> index) & 1)
            continue;
        *id = npc->composites.Data()[index];
        return 1;
    }
    return 0;
}

bool CharCliRelationIsFriendly(uint32_t relation) {
    // The friendly values are not one range: 3 lies between them and is not friendly, so a simple
    // comparison would be wrong.
    return relation == 1 || relation == 2 || relation == 4 || relation == 5 || relation == 6;
}

uint32_t CharCliAgentGetRelation(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return CHAR_RELATION_NPC;
    // Asking for a relation also makes sure that the agent has a record and marks it as touched;
    // an id out of range skips this.
    if (agent < AGENT_ID_LIMIT)
        AgentCharGrow(c, agent);
    // The agent layer asserts on an id it does not hold; an agent that is gone (or not
    // yet there) has no team.
    const uint32_t token = AgentExists(agent) ? AgentGetTeamToken(agent) : 0;
    // Another team is settled by the token alone, whatever the class. An agent that doesn't exist
    // has token 0, so it counts as an enemy once the player has a nonzero team token.
    if (token != c->playerTeamToken) {
        if (token == kTokenAnimal)
            return CHAR_RELATION_NEUTRAL_ANIMAL;
        if (token == kTokenNonCombatant || token == kTokenNonNeutral)
            return CHAR_RELATION_NPC_SPIRIT;
        return CHAR_RELATION_ENEMY;
    }
    // On the same team the class decides, taken without the override so that a transformation does
    // not change sides or kind.
    const uint32_t classId = AgentClassWord(agent, false);
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE)
        return CHAR_RELATION_ALLY;
    const CharClassData* data = classId ? ClassData(c, classId, false) : nullptr;
    const uint32_t flags = data ? data->flags : 0;
    // The order of the tests sets the priority: flags 0x120 give an ally, because 0x20 is tested
    // before 0x100. With no class data the flags are 0 and the result is a plain NPC.
    if (flags & 0x30)
        return CHAR_RELATION_ALLY;
    if (flags & 0x200)
        return CHAR_RELATION_NPC_SPIRIT;
    if (flags & 0x100)
        return CHAR_RELATION_NPC_MINION;
    return CHAR_RELATION_NPC;
}

bool CharCliAgentIsDisplayed(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    unsigned index;
    return c && DisplayFind(c, agent, &index);
}

const CharClassData* CharCliDisplayGetClass(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    const CharCliDisplayRecord* display = c ? DisplayFind(c, agent, &index) : nullptr;
    if (!display) {
        LogMsg(2, u"CharCli: CharCliDisplayGetClass (agent %u): display", agent);
        return nullptr;
    }
    // The class may have been listed before it was defined, so null is possible here too, without
    // a log line.
    const CharCliNpcClass* npc = NpcFind(c, display->classId - CHAR_CLASS_MONSTER_BASE);
    return npc ? &npc->data : nullptr;
}

uint32_t CharCliRosterEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->agentRosterSet.Count())
        return 0;
    // Agents come in ascending id order, since the set is sorted. The iterator is a position, so
    // adding or removing agents during the walk can repeat or skip one.
    return c->agentRosterSet.Data()[(*iterator)++];
}

bool CharCliChapterAllowed(uint32_t chapterBits) {
    // The flag of the controlled character selects which access mask applies. One shared bit is
    // enough: mask 5 allows chapter bits 4 but not 2.
    const uint32_t mask =
        CharCliControlledTestFlag11() ? MissionCliGetChapterAccess() : MissionCliGetChapterAccessUnion();
    if (mask & chapterBits)
        return true;
    // These missions are open whatever the access mask says: ids 721 to 725 inclusive and the
    // sealed deck maps.
    const uint32_t mission = MissionCliGetMissionId();
    return (mission >= 721 && mission <= 725) || ConstSealedDeckIsMap(mission);
}

// ---- targeting ---------------------------------------------------------------------------------

bool CharCliAgentCanTarget(uint32_t targetType, uint32_t agent) {
    ASSERTMSG(agent, "targetAgent");
    const uint32_t controlled = CharCliAgentGetControlled();
    // Both ids are required from the caller. The test after the assertions repeats them, so a
    // missing one also gives false where assertions let execution go on.
    ASSERTMSG(controlled, "controlledAgent");
    if (!agent || !controlled)
        return false;
    uint32_t def = 0;
    void* user = nullptr;
    // Only character agents can be targets; an unknown agent or one of another kind is refused
    // before its character object is looked up.
    if (!AgentGetInfo(agent, &def, &user) || def != QV_AGENTDEF_CHAR)
        return false;
    const CCharCliChar* target = CharCliCharGet(agent);
    if (!target || !CharCliCharGet(controlled))
        return false;
    const bool dead = target->m_status & CHAR_STATUS_DEAD;
    const bool self = agent == controlled;
    // These facts are worked out once and combined by the cases below. The relation can treat the
    // agent itself as friendly, so cases that exclude the player's own agent test self separately.
    const bool friendly = CharCliRelationIsFriendly(CharCliAgentGetRelation(agent));
    // The class is the agent's own, not the override, so a transformed player still counts as a
    // player and an NPC keeps its class flags.
    const CharClassData* data = CharCliGetClassData(target->m_class);
    const uint32_t classFlags = data ? data->flags : 0;
    const bool player = (target->m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
    switch (targetType) {
        case 0:
            return !dead && self;
        case 1:
            return !dead;
        case 2:
            return !dead && !self;
        case 3:
            // The player's own agent is not excluded here; type 4 is the same test without it.
            return friendly && !dead;
        case 4:
            return friendly && !dead && !self;
        case 5:
        case 16:
            return !friendly && !dead;
        case 6:
            // Needs a dead party member other than the player. Players are looked up in the party
            // by player id, the rest by agent id.
            if (!dead || self)
                return false;
            return player ? PartyCliFindEntryByPlayer(0, target->m_class - CHAR_CLASS_PLAYER_BASE)
                          : PartyCliFindEntryByAgent(0, agent);
        case 7:
            // A dead target qualifies only if it is the controlled agent's own pet.
            return dead && CharCliPetIsOf(agent, controlled);
        case 8:
        case 10:
            // Known types that accept no agent at all. They are listed so that they don't reach
            // the assertion for unknown types.
            return false;
        case 9:
            return !dead && (classFlags & 0x200);
        // The status comes from the server: a living target is simply not a valid one.
        case 11:
            // Needs a dead target with status bit 0x4 clear and class flag 8 set. Without class
            // data the flags are 0, so the answer is no.
            return dead && !(target->m_status & 0x4) && (classFlags & 8);
        case 12:
            return !dead && player;
        case 13:
            return !dead && player && !self;
        case 14:
            return friendly && !dead && (classFlags & 0x100);
        case 15:
            return friendly && dead && !self;
        case 18:
            return friendly && !dead && (classFlags & 0x4000);
        case 19:
            return !dead && (classFlags & 0x4000);
        default:
            break;
    }
    // Types without a case, such as 17 or anything above 19, end here and are refused.
    ASSERTMSG(false, "No valid case for switch variable 'targetType'");
    return false;
}
