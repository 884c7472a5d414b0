// MissionCliTourn: the observable matches and the automated tournaments the game server
// lists, with the player's challenges, the rounds and their match pairings, and the
// countdown notice derived from them.
//
// A tournament set is an array indexed by tournament id, an id from the server: ids at
// or above TOURN_ID_LIMIT are refused (adds) or not found (everything else), so no
// message can ask for an array of gigabytes. The pending match list is bounded too.
// While a batch is open (366 ... 367) the messages fill the other set and the windows
// keep reading the current one; the close swaps them.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstTournament.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

// Stops at whichever comes first: the terminator, the end of the source array, or room minus one.
// The source may therefore lack a terminator, and the result always has one. With room 5 and
// srcRoom 6, "ABCDEF" becomes "ABCD". room must be at least 1, since the terminator is written
// unconditionally.
void CopyText(char16_t* dest, const char16_t* src, unsigned room, unsigned srcRoom) {
    unsigned n = 0;
    while (n + 1 < room && n < srcRoom && src[n]) {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = 0;
}

// ---- observing -------------------------------------------------------------------------------------------
void FreeCommitted(MissionCliObserveTable& t) {
    // The committed list owns the records, while byKey only points at them. Both are cleared
    // together so that no lookup can reach a deleted record.
    for (MissionCliObserveRecord* r : t.committed)
        delete r;
    t.committed.clear();
    t.byKey.clear();
}

// ---- tournaments -----------------------------------------------------------------------------------------
MissionCliTournaments& Tourns() {
    return MissionCliCtx().tournaments;
}
// No separate flag marks an open batch: differing indexes are the mark. Anything that sets one
// index without the other opens or closes a batch.
bool IsBatching(const MissionCliTournaments& t) {
    return t.current != t.filling;
}
MissionCliTournSet& Current(MissionCliTournaments& t) {
    return t.sets[t.current];
}
// Outside a batch this is the same set as Current, so single adds and removals edit what the
// windows read. Inside a batch they go to the hidden set.
MissionCliTournSet& Filling(MissionCliTournaments& t) {
    return t.sets[t.filling];
}

// The bounds check is against the array's actual length, so an id of any size from the server is
// simply not found. Slots between used ids hold null.
MissionCliTourn* Find(MissionCliTournSet& set, uint32_t id) {
    return id < set.byId.size() ? set.byId[id] : nullptr;
}

void FreeMatches(std::vector<MissionCliMatch*>& matches) {
    for (MissionCliMatch* m : matches)
        delete m;
    matches.clear();
}

// Rounds own their matches, so these go first. The tournament itself stays and can take new
// rounds.
void FreeRounds(MissionCliTourn* tourn) {
    for (auto& [number, round] : tourn->rounds) {
        FreeMatches(round->matches);
        delete round;
    }
    tourn->rounds.clear();
}

// Leaves a null slot instead of shrinking the array, because the index is the id. The count drops
// only when a record was really there, so a second call for the same id changes nothing.
void FreeTourn(MissionCliTournSet& set, uint32_t id) {
    MissionCliTourn* tourn = Find(set, id);
    if (!tourn)
        return;
    FreeRounds(tourn);
    delete tourn;
    set.byId[id] = nullptr;
    --set.count;
}

void EmptySet(MissionCliTournSet& set) {
    for (uint32_t id = 0; id < set.byId.size(); ++id)
        FreeTourn(set, id);
    set.byId.clear();
    set.count = 0;
}

// The list may hold several challenges for one tournament, as 372 appends without looking for an
// earlier one. The oldest decides the reported state and the notice.
const MissionCliChallenge* FirstChallenge(const MissionCliTournaments& t, uint32_t tournament) {
    for (const MissionCliChallenge& ch : t.challenges)
        if (ch.tournament == tournament)
            return &ch;
    return nullptr;
}

// Removes the first challenge of the tournament whose value matches (0 matches any).
bool RemoveChallenge(MissionCliTournaments& t, uint32_t tournament, uint32_t value) {
    for (size_t i = 0; i < t.challenges.size(); ++i)
        if (t.challenges[i].tournament == tournament && (!value || t.challenges[i].value == value)) {
            // Erasing shifts the later entries down and keeps their order, so the next oldest
            // challenge of the tournament becomes the one FirstChallenge finds.
            t.challenges.erase(t.challenges.begin() + (ptrdiff_t)i);
            return true;
        }
    return false;
}

// While a batch is open the windows' set has not changed, so nothing is announced; the close in
// 367 sends one broadcast for the whole batch.
void BroadcastIfEqual(const MissionCliTournaments& t) {
    if (!IsBatching(t))
        FrameBroadcastMessage(UI_MSG_MISSION_TOURNAMENTS, nullptr, nullptr);
}

void AddTourn(const MissionRecTourn& m) {
    MissionCliTournaments& t = Tourns();
    const uint32_t id = m.f[0];
    // Tested before anything is allocated or resized: 65535 is the highest id accepted, and it
    // grows the array to 65536 pointers at most.
    if (id >= TOURN_ID_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: tournament %u: id beyond %u; refused", id, TOURN_ID_LIMIT);
        return;
    }
    MissionCliTournSet& set = Filling(t);
    MissionCliTourn* tourn = new MissionCliTourn{};
    MissionCliTournInfo& info = tourn->info;
    // The size comes from the destination, so info.fields must not grow past the 23 words the
    // message record holds.
    memcpy(info.fields, m.f, sizeof(info.fields));
    info.id = id;
    info.kind = m.f[1];
    info.nameId = m.f[2];
    info.countdown = m.f[7];
    info.format1 = m.f[10];
    info.formatKind = m.f[11];
    info.format2 = m.f[12];
    info.state = m.f[22];
    // f[4] is taken as seconds already elapsed and turned into a local start time, so the
    // countdown needs no further messages. With f[4] = 30 at second 1000 the start is 970; a
    // countdown of 120 then has 120 + 970 - 1000 = 90 seconds left.
    info.startTime = TimeGetSeconds() - m.f[4];
    // resize fills the new slots with null, which Find and the walks over the set read as no
    // tournament.
    if (set.byId.size() <= id)
        set.byId.resize(id + 1);
    if (set.byId[id])
        FreeTourn(set, id); // replaced; the count rises only for a new id
    set.byId[id] = tourn;
    ++set.count;
}

} // namespace

// ---- observing -------------------------------------------------------------------------------------------
void MissionCliObserveReset(MissionCliContext* c) {
    // Pending records are not yet in the committed list, so they need their own delete. Clearing
    // requested lets the next refresh ask the server at once, without the 15 second wait.
    MissionCliObserveTable& t = c->observeTable;
    FreeCommitted(t);
    for (MissionCliObserveRecord* r : t.pending)
        delete r;
    t.pending.clear();
    t.requested = false;
}

// Builds one record of the observe list and parks it in pending. Readers see nothing of it until
// 413 commits the whole list.
uint32_t MissionCliOn412(const void* r, void*) {
    const MissionRecObserve m = MsgRecordAs<MissionRecObserve>(r);
    MissionCliObserveRecord* rec = new MissionCliObserveRecord{};
    rec->gameKey = m.key;
    MissionCliObserveView& v = rec->view;
    v.gameKey = m.key;
    v.head[0] = m.h1;
    v.head[1] = m.h2;
    v.head[2] = m.b1;
    v.head[3] = m.b2;
    v.head[4] = m.b3;
    // The message record has room for three teams but the view for two, so the count is capped
    // before it drives any loop.
    v.teamCount = m.count < 2 ? m.count : 2;
    // Positions are remembered as offsets because a later insert may reallocate names and leave
    // earlier pointers dangling.
    size_t offsets[2] = {};
    for (uint32_t i = 0; i < v.teamCount; ++i) {
        const MissionRecObserveTeam& team = m.teams[i];
        uint32_t* w = v.teams[i].words;
        w[0] = team.b[1];
        // Bits 0 and 1 of b[0] are split into separate words: a value of 2 gives w[1] = 0 and w[2]
        // = 1. The words b[2] to b[6] then land in w[3] to w[7].
        w[1] = team.b[0] & 1;
        w[2] = (team.b[0] >> 1) & 1;
        for (unsigned k = 0; k < 5; ++k)
            w[3 + k] = team.b[2 + k];
        w[8] = team.word;
        w[9] = team.last;
        offsets[i] = rec->names.size();
        unsigned n = 0;
        // The scan is bounded by the array's 48 characters, so a name that fills it without a
        // terminator is still copied whole and terminated by the push below.
        while (n < 48 && team.name[n])
            ++n;
        rec->names.insert(rec->names.end(), team.name, team.name + n);
        rec->names.push_back(0);
    }
    // The pointers are set once every name is copied, since the storage may move.
    for (uint32_t i = 0; i < v.teamCount; ++i)
        v.teams[i].name = rec->names.data() + offsets[i];
    MissionCliCtx().observeTable.pending.push_back(rec);
    return 1;
}

// Replaces the committed list with the pending one. Pointers handed out earlier by the index and
// key getters die here, so windows must fetch them again after the broadcast.
uint32_t MissionCliOn413(const void*, void*) {
    MissionCliObserveTable& t = MissionCliCtx().observeTable;
    FreeCommitted(t);
    for (MissionCliObserveRecord* rec : t.pending) {
        auto [slot, added] = t.byKey.emplace(rec->gameKey, rec);
        if (!added)
            slot->second = rec; // a repeated key finds the later record
        // A record with a repeated key stays in this list as well, which keeps it owned and
        // counted; only the key lookup prefers the later one.
        t.committed.push_back(rec);
    }
    t.pending.clear();
    FrameBroadcastMessage(UI_MSG_MISSION_OBSERVE_LIST, nullptr, nullptr);
    return 1;
}

uint32_t MissionCliObserveGetCount() {
    return (uint32_t)MissionCliCtx().observeTable.committed.size();
}

const MissionCliObserveView* MissionCliObserveGetByIndex(uint32_t index) {
    const MissionCliObserveTable& t = MissionCliCtx().observeTable;
    return index < t.committed.size() ? &t.committed[index]->view : nullptr;
}

const MissionCliObserveView* MissionCliObserveFind(uint32_t gameKey) {
    const MissionCliObserveTable& t = MissionCliCtx().observeTable;
    const auto found = t.byKey.find(gameKey);
    return found == t.byKey.end() ? nullptr : &found->second->view;
}

void MissionCliObserveRequest(uint32_t gameKey) {
    // An unknown key is logged but the request is still sent, so the local list does not decide
    // what may be asked for.
    if (!MissionCliObserveFind(gameKey))
        LogMsgAnsi(LOG_ERROR, "MissionCli: observe %u: context->observeTable.Find(gameKey)", gameKey);
    MissionCliSendObserve(gameKey);
}

void MissionCliObserveRefresh() {
    MissionCliContext& c = MissionCliCtx();
    const uint32_t now = TimeGetMs();
    // The signed difference stays right when the millisecond tick wraps past zero. Within 15
    // seconds of the last request the windows are only told to read the list already held.
    if (c.observeTable.requested && (int32_t)(now - c.observeRequestTime) < 15000) {
        FrameBroadcastMessage(UI_MSG_MISSION_OBSERVE_LIST, nullptr, nullptr);
        return;
    }
    MissionCliSendObserveListRequest();
    c.observeRequestTime = now;
    c.observeTable.requested = true;
}

// ---- tournaments -----------------------------------------------------------------------------------------
void MissionCliTournReset(MissionCliContext* c) {
    MissionCliTournaments& t = c->tournaments;
    EmptySet(t.sets[0]);
    EmptySet(t.sets[1]);
    // Equal indexes also end a batch that was open, so the next 366 is accepted.
    t.current = t.filling = 0;
    t.noticeFlags = 0;
    t.challenges.clear();
    FreeMatches(t.pendingMatches);
}

uint32_t MissionCliOn366(const void*, void*) {
    MissionCliTournaments& t = Tourns();
    if (IsBatching(t)) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: tournament batch: !IsBatching()");
        return 1;
    }
    // Flips to the other of the two sets: 1 when current is 0, 0 when it is 1. From here until
    // 367, adds, removals and rounds go there.
    t.filling = 1 - t.current;
    EmptySet(Filling(t));
    // Challenges are not kept per set. The old ones vanish as soon as the batch opens, and those
    // arriving during it are visible at once.
    t.challenges.clear();
    return 1;
}

uint32_t MissionCliOn367(const void*, void*) {
    MissionCliTournaments& t = Tourns();
    if (!IsBatching(t)) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: tournament batch end: IsBatching()");
        return 1;
    }
    // The old set must be emptied before the index moves, since Current would afterwards name the
    // newly filled one.
    EmptySet(Current(t));
    t.current = t.filling;
    FrameBroadcastMessage(UI_MSG_MISSION_CHALLENGES, nullptr, nullptr);
    FrameBroadcastMessage(UI_MSG_MISSION_TOURNAMENTS, nullptr, nullptr);
    // Comes after the swap because the refresh returns early while the indexes differ.
    MissionCliTournRefreshNotice();
    return 1;
}

uint32_t MissionCliOn368(const void* r, void*) {
    AddTourn(MsgRecordAs<MissionRecTourn>(r));
    BroadcastIfEqual(Tourns());
    MissionCliTournRefreshNotice();
    return 1;
}

uint32_t MissionCliOn369(const void* r, void*) {
    MissionCliTournaments& t = Tourns();
    const uint32_t id = MsgRecordAs<MissionRecWord>(r).value;
    RemoveChallenge(t, id, 0);
    // A missing tournament is only logged. FreeTourn ignores it, and its challenge has already
    // been removed.
    if (!Find(Filling(t), id))
        LogMsgAnsi(LOG_ERROR, "MissionCli: tournament %u removed: tourn", id);
    FreeTourn(Filling(t), id);
    BroadcastIfEqual(t);
    return 1;
}

// Clears a tournament's rounds and its oldest challenge but keeps the tournament record, unlike
// 369, which deletes it.
uint32_t MissionCliOn370(const void* r, void*) {
    MissionCliTournaments& t = Tourns();
    const uint32_t id = MsgRecordAs<MissionRecWord>(r).value;
    if (MissionCliTourn* tourn = Find(Filling(t), id))
        FreeRounds(tourn);
    else
        LogMsgAnsi(LOG_ERROR, "MissionCli: tournament %u rounds: tourn", id);
    RemoveChallenge(t, id, 0);
    BroadcastIfEqual(t);
    MissionCliTournRefreshNotice();
    return 1;
}

// Replaces a tournament's whole record. Its rounds go with the old one, so they are empty until
// 376 fills them again. An id beyond the limit is left for AddTourn to log and refuse.
uint32_t MissionCliOn371(const void* r, void*) {
    const MissionRecTourn m = MsgRecordAs<MissionRecTourn>(r);
    if (m.f[0] < TOURN_ID_LIMIT)
        FreeTourn(Filling(Tourns()), m.f[0]);
    AddTourn(m);
    BroadcastIfEqual(Tourns());
    MissionCliTournRefreshNotice();
    return 1;
}

uint32_t MissionCliOn372(const void* r, void*) {
    const MissionRecChallenge m = MsgRecordAs<MissionRecChallenge>(r);
    MissionCliChallenge ch = {m.tournament, m.value, m.state, {}};
    CopyText(ch.name, m.name, 32, 64);
    Tourns().challenges.push_back(ch);
    // Sent even during a batch, since challenges are shared by both sets; the notice refresh below
    // does nothing until the batch closes.
    FrameBroadcastMessage(UI_MSG_MISSION_CHALLENGES, nullptr, nullptr);
    MissionCliTournRefreshNotice();
    return 1;
}

uint32_t MissionCliOn373(const void* r, void*) {
    const MissionRecTwo m = MsgRecordAs<MissionRecTwo>(r);
    if (RemoveChallenge(Tourns(), m.a, m.b)) {
        FrameBroadcastMessage(UI_MSG_MISSION_CHALLENGES, nullptr, nullptr);
        MissionCliTournRefreshNotice();
    }
    return 1;
}

// Updates the oldest challenge of the tournament in place. If there is none, nothing is added,
// though the windows are still told.
uint32_t MissionCliOn374(const void* r, void*) {
    const MissionRecChallenge m = MsgRecordAs<MissionRecChallenge>(r);
    MissionCliTournaments& t = Tourns();
    for (MissionCliChallenge& ch : t.challenges)
        if (ch.tournament == m.tournament) {
            ch.value = m.value;
            ch.state = m.state;
            CopyText(ch.name, m.name, 32, 64);
            break;
        }
    FrameBroadcastMessage(UI_MSG_MISSION_CHALLENGES, nullptr, nullptr);
    if (!IsBatching(t) && Current(t).count)
        MissionCliTournRefreshNotice();
    return 1;
}

// Matches arrive without a tournament or round and wait in pendingMatches until 376 names both and
// takes them over.
uint32_t MissionCliOn375(const void* r, void*) {
    const MissionRecMatch m = MsgRecordAs<MissionRecMatch>(r);
    MissionCliTournaments& t = Tourns();
    // At the limit the whole waiting list is freed along with the arriving match, so collecting
    // starts again from empty with the next 375.
    if (t.pendingMatches.size() >= MISSION_PENDING_MATCH_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: pending matches pass %u; dropped", MISSION_PENDING_MATCH_LIMIT);
        FreeMatches(t.pendingMatches);
        return 1;
    }
    MissionCliMatch* match = new MissionCliMatch{};
    match->a = m.a;
    CopyText(match->text, m.text, 32, 64);
    CopyText(match->tag, m.tag, 5, 6);
    for (unsigned i = 0; i < 17; ++i)
        match->fields[i] = (int32_t)m.f[i];
    // The 13th number of the message (its u16 after the second group of bytes) reads
    // 0xFFFF as none.
    if (m.f[11] == 0xFFFF)
        match->fields[11] = -1;
    t.pendingMatches.push_back(match);
    return 1;
}

uint32_t MissionCliOn376(const void* r, void*) {
    const MissionRecThree m = MsgRecordAs<MissionRecThree>(r);
    MissionCliTournaments& t = Tourns();
    MissionCliTourn* tourn = m.a < TOURN_ID_LIMIT ? Find(Filling(t), m.a) : nullptr;
    if (!tourn) {
        // The waiting matches are freed even though their tournament is unknown; left in place,
        // they would be added to the next round that 376 names.
        FreeMatches(t.pendingMatches);
        return 1;
    }
    // A reference to the map's slot: looking up a new round number inserts null, and the
    // assignment below stores the new round straight into the map.
    MissionCliRound*& round = tourn->rounds[m.b];
    if (!round)
        round = new MissionCliRound{};
    round->time = TimeGetMs();
    round->value = m.c;
    // A repeated message for the same round replaces its pairings instead of adding to them.
    FreeMatches(round->matches);
    uint32_t sequence = 0;
    for (MissionCliMatch* match : t.pendingMatches) {
        // Numbers the matches from 1 in the order they arrived.
        match->sequence = ++sequence;
        round->matches.push_back(match);
    }
    // Only the pointers are dropped, because the round owns the matches now. FreeMatches here
    // would delete them under it.
    t.pendingMatches.clear();
    const uint32_t payload[2] = {m.a, m.b};
    FrameBroadcastMessage(UI_MSG_MISSION_TOURN_ROUND, payload, nullptr);
    return 1;
}

const MissionCliTournInfo* MissionCliTournGet(uint32_t id) {
    MissionCliTourn* tourn = Find(Current(Tourns()), id);
    return tourn ? &tourn->info : nullptr;
}

// Walks the current set in id order. With ids 3 and 7 and a cursor of 0, the first call returns 3
// and leaves 4, the second returns 7 and leaves 8, the third returns null. A null cursor gives the
// lowest id each time.
const MissionCliTournInfo* MissionCliTournNext(uint32_t* cursor) {
    MissionCliTournSet& set = Current(Tourns());
    for (uint32_t id = cursor ? *cursor : 0; id < set.byId.size(); ++id)
        if (set.byId[id]) {
            if (cursor)
                *cursor = id + 1;
            return &set.byId[id]->info;
        }
    if (cursor)
        *cursor = (uint32_t)set.byId.size();
    return nullptr;
}

uint32_t MissionCliTournGetCount() {
    return Current(Tourns()).count;
}

// A tournament without a challenge answers 0, the same as a challenge whose state is 0.
uint32_t MissionCliTournGetChallengeState(uint32_t tournament) {
    const MissionCliChallenge* ch = FirstChallenge(Tourns(), tournament);
    return ch ? ch->state : 0;
}

namespace {
// Searches the current set only, so rounds received during a batch are found once it closes.
MissionCliRound* FindRound(uint32_t tournament, uint32_t round) {
    MissionCliTourn* tourn = Find(Current(Tourns()), tournament);
    if (!tourn)
        return nullptr;
    const auto found = tourn->rounds.find(round);
    return found == tourn->rounds.end() ? nullptr : found->second;
}
} // namespace

const MissionCliMatch* MissionCliTournGetMatch(uint32_t tournament, uint32_t round, uint32_t index) {
    const MissionCliRound* r = FindRound(tournament, round);
    return r && index < r->matches.size() ? r->matches[index] : nullptr;
}

uint32_t MissionCliTournGetRoundValue(uint32_t tournament, uint32_t round) {
    const MissionCliRound* r = FindRound(tournament, round);
    return r ? r->value : 0;
}

// Limits reports to one per round every 2 seconds. A call that comes sooner sends nothing and
// returns the milliseconds since the last report or since the round arrived; 0 is returned after a
// send or when the round is not found.
uint32_t MissionCliTournReportRound(uint32_t tournament, uint32_t round) {
    MissionCliRound* r = FindRound(tournament, round);
    if (!r)
        return 0;
    const uint32_t now = TimeGetMs();
    const int32_t age = (int32_t)(now - r->time);
    if (age >= 0 && age < 2000)
        return (uint32_t)age;
    // Past 60 seconds the stored round value is replaced by 0 in the report. At an age of 5000 the
    // value itself is sent.
    MissionCliSendTournamentReport(tournament, round, age > 60000 ? 0 : r->value);
    r->time = now;
    return 0;
}

// Picks the player's challenged tournament with the least time left and broadcasts it as the
// notice. It must run after any change to the tournaments or challenges that could alter that
// choice.
void MissionCliTournRefreshNotice() {
    MissionCliTournaments& t = Tourns();
    if (IsBatching(t))
        return;
    const uint32_t mapType = MissionCliGetMapType();
    const MissionCliTourn* best = nullptr;
    const MissionCliChallenge* bestChallenge = nullptr;
    uint32_t bestRemaining = 0;
    MissionCliTournSet& set = Current(t);
    if (set.count && (mapType == 4 || mapType == 15)) {
        const uint32_t now = TimeGetSeconds();
        for (const MissionCliTourn* tourn : set.byId) {
            if (!tourn)
                continue;
            const MissionCliChallenge* ch = FirstChallenge(t, tourn->info.id);
            if (!ch)
                continue;
            // Kind 1 counts only on map type 4 and kind 0 only on map type 15; any other kind
            // passes on both.
            if ((tourn->info.kind == 1 && mapType != 4) || (tourn->info.kind == 0 && mapType != 15))
                continue;
            // Computed in 64 bits so that a countdown already past goes negative and is held at 0,
            // rather than wrapping to a huge unsigned value.
            const int64_t left = (int64_t)tourn->info.countdown + tourn->info.startTime - now;
            const uint32_t remaining = left > 0 ? (uint32_t)left : 0;
            // The mask lets through states 1, 4 and 6 to 12. The range test comes first because
            // shifting a 32-bit value by 32 or more is undefined.
            if (ch->state >= 32 || !((0x1FD2u >> ch->state) & 1))
                continue;
            // On a tie the earlier one stays, which is the lower id since the set is walked in id
            // order.
            if (best && remaining >= bestRemaining)
                continue;
            best = tourn;
            bestChallenge = ch;
            bestRemaining = remaining;
        }
    }
    if (!best) {
        // Bit 2 records that a notice was sent. The empty notice goes out once to take it back,
        // and further refreshes with no candidate stay silent.
        if (t.noticeFlags & 2) {
            const MissionCliTournNotice none = {nullptr, 0, 0, 0};
            FrameBroadcastMessage(UI_MSG_MISSION_TOURN_NOTICE, &none, nullptr);
            t.noticeFlags &= ~2u;
        }
        return;
    }
    const MissionCliTournInfo& info = best->info;
    const ConstTournamentRound format = {info.formatKind, info.format1, info.format2};
    const char16_t* name = TextMakeCoded(info.nameId);
    const char16_t* text = nullptr;
    uint32_t kind = 4;
    if (info.state == 1) {
        text = TextMakeCodedParams(59884, {TextParamCoded(10, name)});
    } else if (info.state == 3) {
        const char16_t* formatText = ConstTournamentFormatRound(&format);
        text = TextMakeCodedParams(59901, {TextParamCoded(10, name), TextParamCoded(11, formatText),
                                           TextParamNumber(1, info.format1), TextParamNumber(2, info.format2)});
    } else if (info.state == 2) {
        const char16_t* formatText = ConstTournamentFormatRound(&format);
        const bool tournamentMode = PartyCliIsTournamentMode() != 0;
        uint32_t stringId;
        // With challenge state 1 the kind stays 4. In the other states it is 5 outside tournament
        // mode; in that mode it is 6 when the party is ready and flag 7 is set, otherwise 4.
        if (bestChallenge->state == 1) {
            stringId = 63053;
        } else {
            stringId = tournamentMode ? 59885 : 61782;
            kind = !tournamentMode ? 5 : (PartyCliIsReady() && PartyCliTestFlag7()) ? 6 : 4;
        }
        text = TextMakeCodedParams(stringId, {TextParamNumber(1, info.format1), TextParamNumber(2, info.format2),
                                              TextParamCoded(10, name), TextParamText(7, bestChallenge->name),
                                              TextParamCoded(11, formatText)});
    } else {
        // A state the client does not know reads as announced.
        text = TextMakeCodedParams(59884, {TextParamCoded(10, name)});
    }
    const MissionCliTournNotice notice = {text, kind, info.id, bestRemaining};
    FrameBroadcastMessage(UI_MSG_MISSION_TOURN_NOTICE, &notice, nullptr);
    t.noticeFlags |= 2;
}
