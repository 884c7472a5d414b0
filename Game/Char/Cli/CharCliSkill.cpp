// CharCliSkill: the skill bar store and the skill inventory store of the character
// client, with the skill bar's requests.
//
// Bars are kept per agent, sorted by agent id; a bar is made only by a fresh message 217
// and goes with message 247 or the character reset. Every server operation looks the
// bar up first and then the first hot key holding exactly the (skill, copy) pair it
// names; without either nothing changes. Recharge ends are absolute client times
// (TimeGetMs), compared by signed difference, so a bar recharges across the 32-bit wrap
// without updates. Server data never ends the process: skill ids at or above SKILLS,
// hot keys of 8 or more, counts past their bounds and floats that are not finite are
// logged ("CharCli: <operation> (<arguments>): <reason>") and refused.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/Model.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// MissionCliGetMap is compared with these two: the player's assign requests need kMapOutpost or a
// synth client, while use and cancel orders and the preloads of SkillBarSetAll and
// SkillBarSetHotKey need kMapGame.
constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;
constexpr uint32_t kBitArrayWords = 128; // messages 210 and 218
// Sent with every UI_MSG_SKILL_ADRENALINE_ROSE as a fixed figure; it does not follow the amount
// that was added.
constexpr float kAdrenalineRise = 25.0f;

// Both hooks are null unless the ForTests setters fill them. Null selects the normal path, so
// passing null to a setter restores it.
CharCliSkillRowProc s_rowProc;
CharCliPreloadProc s_preloadProc;

// ---- requests 27, 28 and 91 to 94 ----------------------------------------------------------
// The request table registers their rows; the records here are laid out by the same
// field lists.
constexpr MsgField U32 = MsgFieldInt(4);
constexpr MsgField W32 = MSG_DWORD;
// Each record is sent as raw bytes with its sizeof, so a struct whose size drifts from its field
// list must not compile. The check compares sizes alone: two swapped fields of four bytes each
// would still pass, so keep members in list order by hand.
#define SKILL_RECORD(record, list)                                                                                     \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")

constexpr MsgField kSend27[] = {27, W32, U32, U32, W32};
struct SkillMsgOrderUse {
    uint32_t id, agent, skill, copy, target;
};
SKILL_RECORD(SkillMsgOrderUse, kSend27);
constexpr MsgField kSend28[] = {28, W32, U32, U32};
struct SkillMsgOrderCancel {
    uint32_t id, agent, skill, copy;
};
SKILL_RECORD(SkillMsgOrderCancel, kSend28);
constexpr MsgField kSend91[] = {91, W32, U32, U32, U32};
struct SkillMsgAssign {
    uint32_t id, agent, hotKey, skill, copy;
};
SKILL_RECORD(SkillMsgAssign, kSend91);
constexpr MsgField kSend92[] = {92, W32, MsgFieldArraySize(CHAR_SKILL_HOTKEYS, 2), MSG_ARRAY};
// Always sent at full size. count tells how many entries of skills are meant, and the rest stay
// zero.
struct SkillMsgAssignAll {
    uint32_t id, agent, count;
    uint32_t skills[CHAR_SKILL_HOTKEYS];
};
SKILL_RECORD(SkillMsgAssignAll, kSend92);
constexpr MsgField kSend93[] = {93, W32, U32, U32, U32, U32};
struct SkillMsgSwap {
    uint32_t id, agent, skill1, copy1, skill2, copy2;
};
SKILL_RECORD(SkillMsgSwap, kSend93);
constexpr MsgField kSend94[] = {94, W32, U32, U32, U32};
struct SkillMsgMove {
    uint32_t id, agent, skill, copy, hotKey;
};
SKILL_RECORD(SkillMsgMove, kSend94);


// ---- helpers ----------------------------------------------------------------------------------
void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, (void*)payload, nullptr);
}

void BroadcastAgent(uint32_t id, uint32_t agent) {
    const uint32_t payload[1] = {agent};
    Broadcast(id, payload);
}

void BroadcastFour(uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t payload[4] = {a, b, c, d};
    Broadcast(id, payload);
}

// A test hook replaces the table completely and receives ids without the SKILLS bound. Without a
// hook an id out of range gives null, so callers test the row before use.
const ConstSkillData* SkillRow(uint32_t skill) {
    if (s_rowProc)
        return s_rowProc(skill);
    return skill < SKILLS ? ConstSkillGet(skill) : nullptr;
}

// Skill 0 passes, since it marks an empty key; operations that need a real skill have to test for
// it themselves. The inventory operations have no agent and pass 0 for the log.
bool SkillIdValid(const char16_t* operation, uint32_t agent, uint32_t skill) {
    if (skill < SKILLS)
        return true;
    LogMsg(2, u"CharCli: %s (agent %u, skill %u): skill < SKILLS", operation, agent, skill);
    return false;
}

// Binary search for the first bar whose agent is not below the given one: the bar itself if it
// exists, else the place where it would be inserted, which may be the end. It reads through each
// pointer it probes, so the array must be sorted and hold no null while this runs.
CharCliSkillBar** BarSlot(CharCliContext* c, uint32_t agent) {
    CharCliSkillBar** begin = c->skillStore.bars.Data();
    CharCliSkillBar** end = begin + c->skillStore.bars.Count();
    return std::lower_bound(begin, end, agent, [](const CharCliSkillBar* bar, uint32_t key) { return bar->agent < key; });
}

// Accepts a null context, so BarGet can pass on CharCliGetContext unchecked. The end test comes
// before the agent comparison because BarSlot may return the end, which must not be read.
CharCliSkillBar* BarFind(CharCliContext* c, uint32_t agent) {
    if (!c)
        return nullptr;
    CharCliSkillBar** at = BarSlot(c, agent);
    return at != c->skillStore.bars.Data() + c->skillStore.bars.Count() && (*at)->agent == agent ? *at : nullptr;
}

CharCliSkillBar* BarGet(uint32_t agent) {
    return BarFind(CharCliGetContext(), agent);
}

// All zero is the empty state of a key: no skill, no adrenaline, and a rechargeEnd of 0, which
// means ready.
void BarClearKeys(CharCliSkillBar* bar) {
    memset(bar->hotKey, 0, sizeof(bar->hotKey));
}

// The first hot key holding exactly (skill, copy); an empty key holds nothing.
CharCliHotKey* KeyFind(CharCliSkillBar* bar, uint32_t skill, uint32_t copy, uint32_t* index = nullptr) {
    if (!bar || !skill)
        return nullptr;
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
        if (bar->hotKey[k].skill == skill && bar->hotKey[k].copy == copy) {
            if (index)
                *index = k;
            return &bar->hotKey[k];
        }
    return nullptr;
}

// The key of a server message about (skill, copy) on the agent's bar, or null.
CharCliHotKey* ServerKey(const char16_t* operation, uint32_t agent, uint32_t skill, uint32_t copy) {
    if (!SkillIdValid(operation, agent, skill))
        return nullptr;
    return KeyFind(BarGet(agent), skill, copy);
}

// An end time is stored in the same word as two markers, 0 for ready and CHAR_SKILL_RECHARGE_NEVER
// for disabled, so a computed time that lands on either is moved on by a millisecond. It loops
// because stepping off one marker could land on the other. For example, a sum that wraps to
// exactly 0 becomes 1, or the key would count as ready at once.
uint32_t MoveOffSpecial(uint32_t end) {
    while (end == 0 || end == CHAR_SKILL_RECHARGE_NEVER)
        ++end;
    return end;
}

void PreloadFile(uint32_t fileId) {
    if (s_preloadProc) {
        s_preloadProc(fileId);
        return;
    }
    char16_t path[16];
    FileIdToPath(path, fileId);
    ModelPreload(path);
}

// The skill's effect models, so its first use does not wait for them.
void PreloadSkill(uint32_t skill) {
    const ConstSkillData* row = SkillRow(skill);
    if (!row)
        return;
    for (uint32_t effect : row->effect) {
        if (effect >= EFFECTS)
            continue;
        if (const ConstEffectData* data = ConstEffectGet(effect))
            if (data->fileId)
                PreloadFile(data->fileId);
    }
}

bool OnGameMap() {
    return MissionCliGetMap() == kMapGame;
}

// The adrenaline display waits for the view events queued before it.
void AdrenalineShow(void*) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    TArray<uint32_t>& queue = c->skillAdrenalineUpdateArray;
    ASSERTMSG(queue.Count(), "context->skillAdrenalineUpdateArray.Count()");
    if (!queue.Count())
        return;
    // The entry is taken off before the bar is looked up, so a bar that has gone in the meantime
    // still uses up its entry and later calls keep matching theirs.
    const uint32_t agent = queue.Data()[0];
    memmove(queue.Data(), queue.Data() + 1, (queue.Count() - 1) * sizeof(uint32_t));
    ArraySetCount(&queue, queue.Count() - 1);
    CharCliSkillBar* bar = BarFind(c, agent);
    if (!bar)
        return;
    // Copies the present value, not the one at queue time. After two quick gains the first call
    // already shows both, and the second repeats the same display.
    for (CharCliHotKey& key : bar->hotKey)
        key.adrenalineShown = key.adrenaline;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// total and seconds are both in seconds: the full length and the part still to run.
// SkillBarDisableRecharge sends infinity for both.
void BroadcastRecharge(uint32_t agent, uint32_t skill, uint32_t copy, float total, float seconds) {
    const CharCliSkillRechargeMsg payload = {agent, skill, copy, total, seconds};
    Broadcast(UI_MSG_SKILL_RECHARGE, &payload);
}

CharCliPendingUse* PendingFind(CharCliSkillBar* bar, uint32_t key, unsigned* index) {
    return ArrayFindSorted(&bar->pending, key, index);
}

// Packs the pair into the word that sorts the pending list, skill in the high half and copy in the
// low: skill 5, copy 2 gives 5 * 65536 + 2 = 327682. A copy above 0xFFFF would spill into the
// skill half, so that skill 5, copy 65536 would read as skill 6, copy 0; it is refused instead.
bool PendingKey(const char16_t* operation, uint32_t agent, uint32_t skill, uint32_t copy, uint32_t* key) {
    if (!SkillIdValid(operation, agent, skill))
        return false;
    if (copy > 0xFFFF) {
        LogMsg(2, u"CharCli: %s (agent %u, skill %u, copy %u): copy < 65536", operation, agent, skill, copy);
        return false;
    }
    *key = skill * 65536 + copy;
    return true;
}

// ---- inventory helpers --------------------------------------------------------------------------
CharCliSkillCount* CountFind(CharCliContext* c, uint32_t skill, unsigned* index) {
    return ArrayFindSorted(&c->skillStore.m_inventoryCountSortArray, skill, index);
}

void CountStore(CharCliContext* c, uint32_t skill, uint32_t copies) {
    unsigned index;
    CharCliSkillCount* entry = CountFind(c, skill, &index);
    if (!entry)
        entry = ArrayInsertAt(&c->skillStore.m_inventoryCountSortArray, skill, index);
    entry->copies = copies;
}

// Closes the gap by moving the later entries down one, so pointers from an earlier CountFind no
// longer name the same entry afterwards. A skill without an entry is left alone.
void CountRemove(CharCliContext* c, uint32_t skill) {
    unsigned index;
    if (!CountFind(c, skill, &index))
        return;
    TArray<CharCliSkillCount>& list = c->skillStore.m_inventoryCountSortArray;
    memmove(list.Data() + index, list.Data() + index + 1, (list.Count() - index - 1) * sizeof(CharCliSkillCount));
    ArraySetCount(&list, list.Count() - 1);
}

// Replaces the whole set; bits absent from the new words end up cleared. The cap of 128 words
// allows 4096 bits, so a set is not held to SKILLS here, and SkillNext checks for that when it
// reads.
void ReplaceBits(TBitArray* bits, uint32_t count, const uint32_t* words) {
    ArrayClear(bits);
    if (count > kBitArrayWords)
        count = kBitArrayWords; // the message's bound; its decoder never gives more
    ArrayAssign(bits, words, count);
}

bool CopiesValid(const char16_t* operation, uint32_t skill, uint32_t copies) {
    if (copies <= CHAR_SKILL_COPIES_MAX)
        return true;
    LogMsg(2, u"CharCli: %s (skill %u, copies %u): copies <= %u", operation, skill, copies, CHAR_SKILL_COPIES_MAX);
    return false;
}

// The bar may be edited in an outpost, or anywhere by a synth client. The context is tested for
// null because the map alone can decide the answer without one.
bool MayChangeBar() {
    const CharCliContext* c = CharCliGetContext();
    return MissionCliGetMap() == kMapOutpost || (c && (c->clientFlags & CHAR_CLIENT_FLAG_SYNTH));
}

} // namespace

// ---- the store's lifecycle ----------------------------------------------------------------------
void CharCliSkillReset(CharCliContext* c) {
    for (CharCliSkillBar* bar : c->skillStore.bars)
        delete bar;
    ArrayClear(&c->skillStore.bars);
    // The adrenaline queue stays: each entry's deferred call still comes and takes it,
    // finding no bar.
}

// Deletes one agent's bar and closes the gap in the sorted array. An agent without a bar is
// ignored.
void SkillForget(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    CharCliSkillBar** at = BarSlot(c, agent);
    TArray<CharCliSkillBar*>& bars = c->skillStore.bars;
    const unsigned index = (unsigned)(at - bars.Data());
    // The bounds test has to come first: for an agent above all the others, at is the end of the
    // array and must not be read.
    if (index >= bars.Count() || (*at)->agent != agent)
        return;
    // The bar is deleted before the move, which overwrites the slot that holds its pointer.
    delete *at;
    memmove(bars.Data() + index, bars.Data() + index + 1, (bars.Count() - index - 1) * sizeof(CharCliSkillBar*));
    ArraySetCount(&bars, bars.Count() - 1);
}

const ConstSkillData* CharCliSkillRow(uint32_t skill) {
    return SkillRow(skill);
}

void CharCliSkillSetRowsForTests(CharCliSkillRowProc proc) {
    s_rowProc = proc;
}

void CharCliSkillSetPreloadForTests(CharCliPreloadProc proc) {
    s_preloadProc = proc;
}

// ---- server side: switch bits and the active skill ------------------------------------------------
void SkillBarSetSwitch(uint32_t agent, uint32_t hotKey, uint32_t flag) {
    // A key past the eighth has no switch bit, and one past 31 would shift past the word.
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(2, u"CharCli: SkillBarSetSwitch (agent %u, hotKey %u): hotKey < CHAR_SKILL_HOTKEYS", agent, hotKey);
        return;
    }
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    if (flag)
        bar->switchBits |= 1u << hotKey;
    else
        bar->switchBits &= ~(1u << hotKey);
    const uint32_t payload[3] = {agent, hotKey, flag};
    Broadcast(UI_MSG_SKILL_SWITCH, payload);
}

void SkillBarSetSwitches(uint32_t agent, uint32_t bits) {
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    // One bit for each of the eight keys; higher bits from the message are dropped so that they
    // are never stored.
    bits &= 0xFF;
    // XOR leaves exactly the keys whose bit differs. Going from 0101 to 0110 gives 0011, so key 0
    // is reported off and key 1 on, while key 2 stays silent. The new bits are stored before the
    // broadcasts, so a listener that asks back sees the final state.
    const uint32_t changed = bar->switchBits ^ bits;
    bar->switchBits = bits;
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
        if (changed & (1u << k)) {
            const uint32_t payload[3] = {agent, k, (bits >> k) & 1};
            Broadcast(UI_MSG_SKILL_SWITCH, payload);
        }
}

// Moves the active mark to the first key holding the pair. Listeners hear the old key go off
// before the new one goes on, and nothing at all if the mark is already there. Unlike most lookups
// by pair, a miss is logged.
void SkillBarSetActive(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (!SkillIdValid(u"SkillBarSetActive", agent, skill))
        return;
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    uint32_t k;
    if (!KeyFind(bar, skill, copy, &k)) {
        LogMsg(2, u"CharCli: SkillBarSetActive (agent %u, skill %u, copy %u): hotKeyIndex < arrsize(hotKeyState->hotKey)",
               agent, skill, copy);
        return;
    }
    if (bar->activeHotKey == k)
        return;
    const uint32_t before = bar->activeHotKey;
    bar->activeHotKey = k;
    // before is CHAR_SKILL_HOTKEY_NONE when no key was active; the range test keeps that value
    // from being used as an index.
    if (before < CHAR_SKILL_HOTKEYS)
        BroadcastFour(UI_MSG_SKILL_ACTIVE, agent, bar->hotKey[before].skill, bar->hotKey[before].copy, 0);
    BroadcastFour(UI_MSG_SKILL_ACTIVE, agent, skill, copy, 1);
}

void SkillBarClearActive(uint32_t agent) {
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar || bar->activeHotKey >= CHAR_SKILL_HOTKEYS)
        return;
    // The reference is taken while activeHotKey still names the key, because the next line resets
    // it and the broadcast needs the skill and copy afterwards.
    const CharCliHotKey& key = bar->hotKey[bar->activeHotKey];
    bar->activeHotKey = CHAR_SKILL_HOTKEY_NONE;
    BroadcastFour(UI_MSG_SKILL_ACTIVE, agent, key.skill, key.copy, 0);
}

// ---- server side: adrenaline ---------------------------------------------------------------------
void SkillBarAddAdrenaline(uint32_t agent, uint32_t amount) {
    CharCliContext* c = CharCliGetContext();
    CharCliSkillBar* bar = BarFind(c, agent);
    if (!bar)
        return;
    bool changed = false;
    for (CharCliHotKey& key : bar->hotKey) {
        // Any rechargeEnd other than 0 blocks the gain, even one whose time has passed, until the
        // key is marked ready.
        if (key.rechargeEnd || !key.skill)
            continue;
        const ConstSkillData* row = SkillRow(key.skill);
        // The low 16 bits of the row's field hold the cost. A cost of 0, or a skill without a row,
        // means the key collects no adrenaline.
        const uint32_t cost = row ? row->adrenaline & 0xFFFF : 0;
        if (!cost)
            continue;
        // Summed in 64 bits so that a huge amount cannot wrap to a small value before the cap.
        // With a cost of 100, a key at 90 that gains 25 ends at 100.
        const uint64_t sum = (uint64_t)key.adrenaline + amount;
        const uint32_t value = sum < cost ? (uint32_t)sum : cost;
        if (value != key.adrenaline) {
            key.adrenaline = value;
            changed = true;
        }
    }
    if (!changed)
        return;
    const CharCliSkillAgentReal payload = {agent, kAdrenalineRise};
    Broadcast(UI_MSG_SKILL_ADRENALINE_ROSE, &payload);
    // Exactly one queue entry per deferred call; AdrenalineShow relies on that to find its agent
    // at the front.
    ArrayAdd(&c->skillAdrenalineUpdateArray, agent);
    CharCliDeferCall(AdrenalineShow, nullptr);
}

void SkillBarClearAdrenaline(uint32_t agent) {
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    for (CharCliHotKey& key : bar->hotKey)
        key.adrenaline = key.adrenalineShown = 0;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// Sets the real and the shown value together, at once and without capping at the skill's cost. The
// next gain from SkillBarAddAdrenaline brings a higher value down to the cost.
void SkillBarSetAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
    CharCliHotKey* key = ServerKey(u"SkillBarSetAdrenaline", agent, skill, copy);
    if (!key)
        return;
    key->adrenaline = key->adrenalineShown = value;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// Using a skill empties its own key and takes 25 from every other filled key, stopping at 0. The
// real and the shown value are reduced separately, since the shown one may still lag behind a
// queued gain.
void SkillBarUseAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (!SkillIdValid(u"SkillBarUseAdrenaline", agent, skill))
        return;
    if (!skill)
        LogMsg(2, u"CharCli: SkillBarUseAdrenaline (agent %u, skill %u, copy %u): asserting skill", agent, skill, copy);
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    for (CharCliHotKey& key : bar->hotKey) {
        if (!key.skill)
            continue;
        const bool used = key.skill == skill && key.copy == copy;
        // Values below 26 go straight to 0, which keeps the unsigned subtraction from wrapping: 25
        // becomes 0, 26 becomes 1 and 60 becomes 35.
        for (uint32_t* value : {&key.adrenaline, &key.adrenalineShown})
            *value = used || *value < 26 ? 0 : *value - 25;
    }
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// ---- server side: recharge -----------------------------------------------------------------------
void SkillBarStartRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    CharCliHotKey* key = ServerKey(u"SkillBarStartRecharge", agent, skill, copy);
    if (!key)
        return;
    const uint32_t shown = key->adrenalineShown;
    key->adrenaline = key->adrenalineShown = 0;
    if (shown)
        BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
    // Ends further than 2^31 ms ahead would read as past by the signed difference.
    const uint64_t ms = (uint64_t)seconds * 1000u;
    const uint32_t delay = ms >= CHAR_SKILL_RECHARGE_LEFT_NEVER ? CHAR_SKILL_RECHARGE_LEFT_NEVER : (uint32_t)ms;
    // Zero seconds stores the ready marker directly. Otherwise the sum may wrap past 32 bits,
    // which RechargeLeft allows for, and MoveOffSpecial keeps it off both markers.
    key->rechargeEnd = seconds ? MoveOffSpecial(TimeGetMs() + delay) : 0;
    BroadcastRecharge(agent, skill, copy, (float)seconds, (float)seconds);
}

// Clears the recharge mark without a broadcast. From here on the key gains adrenaline again, and
// CharCliSkillGetRechargeLeft gives 0 instead of at least 1.
void SkillBarSetReady(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (CharCliHotKey* key = ServerKey(u"SkillBarSetReady", agent, skill, copy))
        key->rechargeEnd = 0;
}

void SkillBarDisableRecharge(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharCliHotKey* key = ServerKey(u"SkillBarDisableRecharge", agent, skill, copy);
    if (!key)
        return;
    const uint32_t shown = key->adrenalineShown;
    key->adrenaline = key->adrenalineShown = 0;
    if (shown)
        BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
    // A marker, not a time, so RechargeLeft has to test for it before subtracting. It stays until
    // another message changes the key's recharge or refills the key.
    key->rechargeEnd = CHAR_SKILL_RECHARGE_NEVER;
    BroadcastRecharge(agent, skill, copy, INFINITY, INFINITY);
}

// Sets a recharge that is already partly over: seconds is what is left and decides the end, while
// total is only passed on to listeners. Unlike SkillBarStartRecharge it leaves adrenaline alone.
void SkillBarSetRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total, float seconds) {
    // A recharge time has to be a time: NaN, infinities and negatives cannot be rounded
    // into a client time.
    if (!std::isfinite(seconds) || seconds < 0) {
        LogMsg(2, u"CharCli: SkillBarSetRecharge (agent %u, skill %u, copy %u): seconds is not a time", agent, skill,
               copy);
        return;
    }
    CharCliHotKey* key = ServerKey(u"SkillBarSetRecharge", agent, skill, copy);
    if (!key)
        return;
    // Ends further than 2^31 ms ahead would read as past by the signed difference.
    const double ms = std::round((double)seconds * 1000.0);
    // The comparison is made in double, before the cast, because converting a double too large for
    // uint32_t is undefined. 2.5 seconds gives 2500 ms.
    const uint32_t delay = ms >= (double)CHAR_SKILL_RECHARGE_LEFT_NEVER ? CHAR_SKILL_RECHARGE_LEFT_NEVER : (uint32_t)ms;
    // Only exactly 0 seconds means ready. A tiny value such as 0.0001 rounds to a delay of 0 ms
    // but still stores a time, so the key stays marked as recharging until it is set ready.
    key->rechargeEnd = seconds == 0 ? 0 : MoveOffSpecial(TimeGetMs() + delay);
    BroadcastRecharge(agent, skill, copy, (float)total, seconds);
}

// ---- server side: the bar's skills -----------------------------------------------------------------
void SkillBarSetAll(uint32_t agent, uint32_t n, const uint32_t* skills, const uint32_t* copies, uint32_t fresh) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (n > CHAR_SKILL_HOTKEYS)
        n = CHAR_SKILL_HOTKEYS;
    // All ids are checked before anything changes, so one bad id refuses the whole message instead
    // of leaving a half-filled bar.
    for (uint32_t k = 0; k < n; ++k)
        if (!SkillIdValid(u"SkillBarSetAll", agent, skills[k]))
            return;
    CharCliSkillBar* bar = BarFind(c, agent);
    const bool rearrange = bar && !fresh;
    if (!bar) {
        if (!fresh)
            return;
        if (c->skillStore.bars.Count() >= AGENT_ID_LIMIT)
            return;
        CharCliSkillBar** at = BarSlot(c, agent);
        // The slot is kept as an index because ArrayAdd may move the storage, which would leave at
        // dangling.
        const unsigned index = (unsigned)(at - c->skillStore.bars.Data());
        // Grows the array by a placeholder, then shifts the tail up by one: with three bars and
        // index 1 the count becomes 4 and two pointers move. The null must be gone before the next
        // BarSlot call, which would read through it.
        ArrayAdd(&c->skillStore.bars, (CharCliSkillBar*)nullptr);
        CharCliSkillBar** data = c->skillStore.bars.Data();
        memmove(data + index + 1, data + index, (c->skillStore.bars.Count() - 1 - index) * sizeof(CharCliSkillBar*));
        bar = data[index] = new CharCliSkillBar();
        bar->agent = agent;
    }
    // Filled and sorted only when rearranging, and read only then.
    CharCliHotKey old[CHAR_SKILL_HOTKEYS];
    const auto byPair = [](const CharCliHotKey& a, const CharCliHotKey& b) {
        return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
    };
    if (rearrange) {
        memcpy(old, bar->hotKey, sizeof(old));
        std::sort(old, old + CHAR_SKILL_HOTKEYS, byPair);
    }
    bar->activeHotKey = CHAR_SKILL_HOTKEY_NONE;
    bar->switchBits = 0;
    // Clears all eight keys, so those at n and beyond stay empty. The old keys have to be saved
    // before this.
    BarClearKeys(bar);
    const bool preload = OnGameMap();
    for (uint32_t k = 0; k < n; ++k) {
        CharCliHotKey& key = bar->hotKey[k];
        key.skill = skills[k];
        key.copy = copies[k];
        if (rearrange) {
            // Looks the pair up among the old keys, sorted by skill and then copy, and on a match
            // takes over the whole key with its adrenaline and recharge end. A pair that is new to
            // the bar keeps the zeros from the clearing above.
            const CharCliHotKey* found = std::lower_bound(old, old + CHAR_SKILL_HOTKEYS, key, byPair);
            if (found != old + CHAR_SKILL_HOTKEYS && found->skill == key.skill && found->copy == key.copy)
                key = *found;
        }
        if (preload)
            PreloadSkill(key.skill);
    }
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void SkillBarSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(2, u"CharCli: SkillBarSetHotKey (agent %u, hotKey %u): hotKey < arrsize(hotKeyState->hotKey)", agent,
               hotKey);
        return;
    }
    if (!SkillIdValid(u"SkillBarSetHotKey", agent, skill))
        return;
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    // The new key starts without adrenaline and ready, even if the same pair was there before.
    bar->hotKey[hotKey] = CharCliHotKey{0, 0, 0, skill, copy};
    if (OnGameMap())
        PreloadSkill(skill);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// ---- server side: pending uses ------------------------------------------------------------------
void SkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
    uint32_t key;
    if (!PendingKey(u"SkillPendingAdd", agent, skill, copy, &key))
        return;
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    unsigned index;
    if (CharCliPendingUse* pending = PendingFind(bar, key, &index)) {
        ++pending->count;
        return;
    }
    // index comes from the failed search and is where the key belongs, which keeps the list sorted
    // for the next search.
    ArrayInsertAt(&bar->pending, key, index)->count = 1;
    BroadcastFour(UI_MSG_SKILL_PENDING, agent, skill, copy, 1);
}

void SkillPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy) {
    uint32_t key;
    if (!PendingKey(u"SkillPendingRelease", agent, skill, copy, &key))
        return;
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    unsigned index;
    CharCliPendingUse* pending = PendingFind(bar, key, &index);
    if (!pending) {
        LogMsg(2, u"CharCli: Pending skill %u copy %d not found", skill, (int32_t)copy);
        return;
    }
    ASSERTMSG(pending->count, "pending->refCount");
    // A use that leaves others outstanding ends here. An entry whose count is already 0 is not
    // decremented, which would wrap, but falls through and is removed.
    if (pending->count && --pending->count)
        return;
    TArray<CharCliPendingUse>& list = bar->pending;
    memmove(list.Data() + index, list.Data() + index + 1, (list.Count() - index - 1) * sizeof(CharCliPendingUse));
    ArraySetCount(&list, list.Count() - 1);
    BroadcastFour(UI_MSG_SKILL_PENDING, agent, skill, copy, 0);
}

// ---- server side: the skill inventory -------------------------------------------------------------
void SkillInvSetUnlockBits(uint32_t count, const uint32_t* bits) {
    if (CharCliContext* c = CharCliGetContext())
        ReplaceBits(&c->skillStore.unlockBits, count, bits);
}

bool SkillInvTestUnlock(uint32_t unlock) {
    const CharCliContext* c = CharCliGetContext();
    return c && BitArrayTestBit(&c->skillStore.unlockBits, unlock);
}

void SkillInvSetSkillBits(uint32_t count, const uint32_t* bits) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    ReplaceBits(&c->skillStore.skillBits, count, bits);
    FrameBroadcastMessage(UI_MSG_SKILL_BITS, nullptr, nullptr);
}

// Marks the skill as owned and stores its number of copies, replacing any earlier count. The
// message names the highest copy, counted from 0, so 3 copies are announced as copy 2.
void SkillAdd(uint32_t skill, uint32_t copies) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !SkillIdValid(u"SkillAdd", 0, skill) || !CopiesValid(u"SkillAdd", skill, copies))
        return;
    if (!copies)
        LogMsg(2, u"CharCli: SkillAdd (skill %u, copies %u): copies", skill, copies);
    BitArraySetBit(&c->skillStore.skillBits, skill);
    CountStore(c, skill, copies);
    const CharCliSkillCopiesMsg payload = {skill, copies - 1, 0xFFFFFFFF};
    Broadcast(UI_MSG_SKILL_COPIES_ADDED, &payload);
}

// Keeps the count list short: a skill that is owned without an entry counts as one copy, so
// entries are stored from two copies up. Zero clears both the bit and the entry. Nothing is
// broadcast.
void SkillSetCopies(uint32_t skill, uint32_t copies) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !SkillIdValid(u"SkillSetCopies", 0, skill) || !CopiesValid(u"SkillSetCopies", skill, copies))
        return;
    if (!copies) {
        BitArrayClearBit(&c->skillStore.skillBits, skill);
        CountRemove(c, skill);
    } else if (copies == 1) {
        BitArraySetBit(&c->skillStore.skillBits, skill);
        CountRemove(c, skill);
    } else {
        BitArraySetBit(&c->skillStore.skillBits, skill);
        CountStore(c, skill, copies);
    }
}

void SkillRemove(uint32_t skill) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !SkillIdValid(u"SkillRemove", 0, skill))
        return;
    BitArrayClearBit(&c->skillStore.skillBits, skill);
    uint32_t n = 1;
    unsigned index;
    if (const CharCliSkillCount* entry = CountFind(c, skill, &index)) {
        // Read before CountRemove, which shifts the array under entry.
        n = entry->copies;
        CountRemove(c, skill);
    }
    // Announces the copies from the highest down to 0, after the store has already dropped them:
    // with 3 copies, listeners get 2, 1 and 0. The test before the decrement ends the loop without
    // wrapping the unsigned counter.
    for (uint32_t copy = n; copy-- > 0;) {
        const uint32_t payload[2] = {skill, copy};
        Broadcast(UI_MSG_SKILL_COPY_GONE, payload);
    }
}

// Trades one copy of source for target: first in the inventory, then on the controlled agent's bar
// if it has one. The bad-id checks stop the call, while the later ones only log and let it go on.
void SkillReplace(uint32_t target, uint32_t source, uint32_t sourceCopy) {
    CharCliContext* c = CharCliGetContext();
    if (!c || !SkillIdValid(u"SkillReplace", 0, target) || !SkillIdValid(u"SkillReplace", 0, source))
        return;
    unsigned index;
    if (target == source)
        LogMsg(2, u"CharCli: SkillReplace (target %u, source %u): targetSkill != sourceSkill", target, source);
    if (CountFind(c, target, &index))
        LogMsg(2, u"CharCli: SkillReplace (target %u, source %u): !m_inventoryCountSortArray.Find(targetSkill)", target,
               source);
    if ((int32_t)sourceCopy < 0)
        LogMsg(2, u"CharCli: SkillReplace (target %u, source %u, copy %d): sourceSkillCopy >= 0", target, source,
               (int32_t)sourceCopy);
    BitArraySetBit(&c->skillStore.skillBits, target);
    const CharCliSkillCopiesMsg added = {target, 0, 0xFFFFFFFF};
    Broadcast(UI_MSG_SKILL_COPIES_ADDED, &added);
    CharCliSkillCount* entry = CountFind(c, source, &index);
    // No entry means a single copy, as in SkillGetCopies.
    const uint32_t copies = entry ? entry->copies : 1;
    if (sourceCopy >= copies)
        LogMsg(2, u"CharCli: SkillReplace (target %u, source %u, copy %u): (unsigned)sourceSkillCopy < copies", target,
               source, sourceCopy);
    if (copies < 2) {
        CountRemove(c, source);
        BitArrayClearBit(&c->skillStore.skillBits, source);
    } else {
        // entry cannot be null here, because two or more copies can only have come from an entry.
        // Going from 2 to 1 leaves the entry in place, which reads the same as none.
        --entry->copies;
    }
    const uint32_t gone[2] = {source, sourceCopy};
    Broadcast(UI_MSG_SKILL_COPY_GONE, gone);
    const uint32_t agent = CharCliAgentGetControlled();
    CharCliSkillBar* bar = agent ? BarFind(c, agent) : nullptr;
    if (!bar)
        return;
    bool replaced = false;
    // Copies are numbered from 0 without gaps, so taking one out moves the higher ones down. If
    // copy 1 of three is replaced, the first key holding copy 1 becomes copy 0 of target, and a
    // key holding copy 2 now holds copy 1.
    for (CharCliHotKey& key : bar->hotKey) {
        if (key.skill != source)
            continue;
        if (key.copy == sourceCopy && !replaced) {
            key = CharCliHotKey{0, 0, 0, target, 0};
            replaced = true;
        } else if (key.copy > sourceCopy) {
            --key.copy;
        }
    }
    PreloadSkill(target);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// ---- player side ----------------------------------------------------------------------------------
void SkillBarAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    if (hotKey >= CHAR_SKILL_HOTKEYS || !MayChangeBar())
        return;
    const SkillMsgAssign record = {91, agent, hotKey, skill, copy};
    CharCliSend(sizeof(record), &record);
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    bar->hotKey[hotKey] = CharCliHotKey{0, 0, 0, skill, copy};
    // A switch bit belongs to the skill that was on the key, so the new skill starts without it.
    bar->switchBits &= ~(1u << hotKey);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// Carries skill ids without copy numbers, which are worked out here for the local bar. Entries
// past the eighth are dropped, and keys past n end up empty.
void SkillBarAssignAll(uint32_t agent, uint32_t n, const uint32_t* skills) {
    if (!MayChangeBar())
        return;
    if (n > CHAR_SKILL_HOTKEYS)
        n = CHAR_SKILL_HOTKEYS;
    SkillMsgAssignAll record = {92, agent, n, {}};
    memcpy(record.skills, skills, n * sizeof(uint32_t));
    CharCliSend(sizeof(record), &record);
    CharCliSkillBar* bar = BarGet(agent);
    if (!bar)
        return;
    BarClearKeys(bar);
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t copy = 0;
        // A skill's copy number is how many earlier keys hold the same skill: 7, 7, 0, 7 gets
        // copies 0, 1, 0, 2. Empty keys skip the count and stay at copy 0.
        for (uint32_t j = 0; j < k && skills[k]; ++j)
            copy += bar->hotKey[j].skill == skills[k];
        bar->hotKey[k].skill = skills[k];
        bar->hotKey[k].copy = copy;
    }
    bar->switchBits = 0;
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// The request depends on what the keys hold: two skills are swapped with message 93, a single one
// is moved to the other key with message 94, and two empty keys send nothing. The local bar
// changes at once in each case.
void SkillBarSwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERTMSG(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
    CharCliSkillBar* bar = BarGet(agent);
    if (hotKey1 >= CHAR_SKILL_HOTKEYS || hotKey2 >= CHAR_SKILL_HOTKEYS || !bar)
        return;
    CharCliHotKey& a = bar->hotKey[hotKey1];
    CharCliHotKey& b = bar->hotKey[hotKey2];
    if (a.skill && b.skill) {
        // The records must be filled before std::swap, because a and b are references into the bar
        // and would then name the opposite contents.
        const SkillMsgSwap record = {93, agent, a.skill, a.copy, b.skill, b.copy};
        CharCliSend(sizeof(record), &record);
    } else if (a.skill || b.skill) {
        const CharCliHotKey& held = a.skill ? a : b;
        const SkillMsgMove record = {94, agent, held.skill, held.copy, a.skill ? hotKey2 : hotKey1};
        CharCliSend(sizeof(record), &record);
    }
    std::swap(a, b);
    // Both bits are read before either is cleared, so that they can cross over. With only bit 0
    // set, swapping keys 0 and 2 leaves only bit 2 set.
    const uint32_t bit1 = (bar->switchBits >> hotKey1) & 1, bit2 = (bar->switchBits >> hotKey2) & 1;
    bar->switchBits &= ~((1u << hotKey1) | (1u << hotKey2));
    bar->switchBits |= (bit1 << hotKey2) | (bit2 << hotKey1);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// Turns the key into its (skill, copy) pair for the request and changes nothing on the bar.
// Recharge is not tested here; SkillBarCheckUse is the separate call for that.
void SkillBarOrderUse(uint32_t agent, uint32_t hotKey, uint32_t target) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharCliSkillBar* bar = BarGet(agent);
    if (hotKey >= CHAR_SKILL_HOTKEYS || !bar || !OnGameMap() || !bar->hotKey[hotKey].skill)
        return;
    const SkillMsgOrderUse record = {27, agent, bar->hotKey[hotKey].skill, bar->hotKey[hotKey].copy, target};
    CharCliSend(sizeof(record), &record);
}

void SkillBarOrderCancel(uint32_t agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharCliSkillBar* bar = BarGet(agent);
    if (hotKey >= CHAR_SKILL_HOTKEYS || !bar || !OnGameMap() || !bar->hotKey[hotKey].skill)
        return;
    const SkillMsgOrderCancel record = {28, agent, bar->hotKey[hotKey].skill, bar->hotKey[hotKey].copy};
    CharCliSend(sizeof(record), &record);
}

// ---- getters --------------------------------------------------------------------------------------
namespace {
// Common lookup of the getters. barOut receives the bar or null, and a non-null result means the
// bar is non-null too, so callers read the bar only after testing the key.
const CharCliHotKey* GetterKey(uint32_t agent, uint32_t hotKey, CharCliSkillBar** barOut = nullptr) {
    // Only a synthetic client keeps a bar without an agent; our windows never ask for one otherwise.
    const CharCliContext* c = CharCliGetContext();
    ASSERTMSG(agent || (c && (c->clientFlags & CHAR_CLIENT_FLAG_SYNTH)),
              "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharCliSkillBar* bar = BarGet(agent);
    if (barOut)
        *barOut = bar;
    return bar && hotKey < CHAR_SKILL_HOTKEYS ? &bar->hotKey[hotKey] : nullptr;
}

// The ms a key still recharges: 0 for a ready key (or none), CHAR_SKILL_RECHARGE_LEFT_NEVER
// for one that never recharges, else its end less now (by signed difference, so the
// clock may wrap); passedEnd once that end has passed.
uint32_t RechargeLeft(const CharCliHotKey* key, uint32_t passedEnd) {
    if (!key || !key->rechargeEnd)
        return 0;
    // Tested before the subtraction, which would turn the marker into a meaningless time.
    if (key->rechargeEnd == CHAR_SKILL_RECHARGE_NEVER)
        return CHAR_SKILL_RECHARGE_LEFT_NEVER;
    // The unsigned subtraction wraps and the cast makes the result signed: an end of 0x10 seen at
    // 0xFFFFFFF0 gives 0x20, so 32 ms are left. This holds only for ends less than 2^31 ms away,
    // which is why the setters cap the delay.
    const int32_t left = (int32_t)(key->rechargeEnd - TimeGetMs());
    return left > 0 ? (uint32_t)left : passedEnd;
}
} // namespace

// Returns true for an empty key as long as the bar exists, with skill 0. Both outputs are written
// in every case.
bool CharCliSkillGetHotKey(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    const CharCliHotKey* key = GetterKey(agent, hotKey);
    *skill = key ? key->skill : 0;
    *copy = key ? key->copy : 0;
    return key != nullptr;
}

uint32_t SkillBarCheckUse(uint32_t agent, uint32_t hotKey) {
    // The server decides; the client only spares it requests for keys still recharging.
    // A key whose end has passed may be used before the server's "ready" arrives.
    return RechargeLeft(GetterKey(agent, hotKey), 0);
}

// Returns the shown value, which can trail the real one until the deferred AdrenalineShow has run.
uint32_t CharCliSkillGetAdrenaline(uint32_t agent, uint32_t hotKey) {
    const CharCliHotKey* key = GetterKey(agent, hotKey);
    return key ? key->adrenalineShown : 0;
}

bool CharCliSkillTestSwitch(uint32_t agent, uint32_t hotKey) {
    CharCliSkillBar* bar;
    return GetterKey(agent, hotKey, &bar) && (bar->switchBits >> hotKey) & 1;
}

bool CharCliSkillIsPending(uint32_t agent, uint32_t hotKey) {
    CharCliSkillBar* bar;
    const CharCliHotKey* key = GetterKey(agent, hotKey, &bar);
    unsigned index;
    // The copy bound matches PendingKey: a larger copy cannot be in the list, and packing it here
    // could hit another skill's entry.
    return key && key->skill && key->copy <= 0xFFFF && PendingFind(bar, key->skill * 65536 + key->copy, &index);
}

bool CharCliSkillIsActive(uint32_t agent, uint32_t hotKey) {
    CharCliSkillBar* bar;
    return GetterKey(agent, hotKey, &bar) && bar->activeHotKey == hotKey;
}

uint32_t CharCliSkillGetRechargeLeft(uint32_t agent, uint32_t hotKey) {
    // A key still marked recharging reads at least 1 until the server's "ready" arrives.
    return RechargeLeft(GetterKey(agent, hotKey), 1);
}

// The skill bit decides ownership and the count list only adds detail, so an owned skill without
// an entry has one copy.
uint32_t SkillGetCopies(uint32_t skill) {
    CharCliContext* c = CharCliGetContext();
    if (!c || skill >= SKILLS || !BitArrayTestBit(&c->skillStore.skillBits, skill))
        return 0;
    unsigned index;
    const CharCliSkillCount* entry = CountFind(c, skill, &index);
    return entry ? entry->copies : 1;
}

// Walks the owned skills in ascending order. Start with *position at 0 and call until it returns
// false; position then holds the next id to look at, and skill and copies are written only on
// true.
bool SkillNext(uint32_t* position, uint32_t* skill, uint32_t* copies) {
    CharCliContext* c = CharCliGetContext();
    if (!c || *position >= SKILLS)
        return false;
    const unsigned found =
        BitArrayFindNextSet(&c->skillStore.skillBits, *position / 32, 0xFFFFFFFFu << (*position % 32));
    // The replaced bit sets of messages 210 and 218 may hold bits past the last skill.
    if (found == BIT_ARRAY_NONE || found >= SKILLS) {
        *position = SKILLS;
        return false;
    }
    ASSERTMSG(found < SKILLS, "skill");
    *skill = found;
    *copies = SkillGetCopies(found);
    *position = found + 1;
    return true;
}
