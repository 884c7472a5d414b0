// MissionCliClock: the mission clock, the progress bars, the score records with their
// timers and the feat table of a match, as the game server reports them.
//
// Times are 32-bit millisecond ticks. Elapsed and remaining times are unsigned
// differences, so a start tick on the far side of a wrap still counts on; questions of
// "later" and "less than ... ago" are signed differences for the same reason. Texts
// from the server are coded strings: one that does not validate is logged and kept
// as no text, so no window ever decodes it.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

// A server text of a fixed room: terminated within the room and a valid coded string,
// else empty (logged).
std::u16string ServerText(const char16_t* text, unsigned room) {
    // Only a failed validation is logged here: a text with no terminator within the room, or one
    // of length zero, comes back empty without a log line.
    unsigned n = 0;
    while (n < room && text[n])
        ++n;
    if (n == room || !n)
        return {};
    // The count includes the terminator, which the test above has shown to lie within the room.
    if (!TextValidateCoded(text, n + 1)) {
        LogMsgAnsi(LOG_ERROR, "Invalid coded string received from server");
        return {};
    }
    return std::u16string(text, n);
}

// A plain text of a fixed room (feat titles, player names): up to its terminator or room.
std::u16string PlainText(const char16_t* text, unsigned room) {
    unsigned n = 0;
    while (n < room && text[n])
        ++n;
    return std::u16string(text, n);
}

// The pointer belongs to the string passed in, so it holds only until that string is reassigned or
// its owner is deleted.
const char16_t* OrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// A limit of 0 makes a timer that counts up. Any other limit counts down and stays at 0: limit
// 60000 with 45000 elapsed gives 15000, while 61000 elapsed gives 0 instead of a difference
// wrapped to a huge value.
uint32_t TimerValue(uint32_t limit, uint32_t elapsed) {
    if (!limit)
        return elapsed;
    return elapsed >= limit ? 0 : limit - elapsed;
}

// Rates and fills arrive as raw bits. The copy reinterprets them unchanged, so an infinity or a
// NaN passes through and has to be handled where the value is used.
float FloatOf(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Listeners get the two lowest flag bits as separate words, so flags 2 is sent as 0 and 1. The
// text points into the clock, which must therefore outlive the broadcast; a clock without text
// sends an empty string, not null.
void BroadcastClock(const MissionCliClock& clock) {
    const struct {
        uint32_t bit0, bit1;
        const char16_t* text;
    } payload = {clock.flags & 1, (clock.flags >> 1) & 1, clock.text.c_str()};
    FrameBroadcastMessage(UI_MSG_MISSION_CLOCK, &payload, nullptr);
}

// The result tells whether a clock existed, so that the message handlers announce a removal only
// when something was removed.
bool FreeClock(MissionCliContext& c) {
    if (!c.clock)
        return false;
    delete c.clock;
    c.clock = nullptr;
    return true;
}

void BroadcastId(uint32_t msgId, uint32_t id) {
    const uint32_t payload[1] = {id};
    FrameBroadcastMessage(msgId, payload, nullptr);
}

// An id past the end and an emptied slot both count as no bar, so callers need just the one null
// test.
MissionCliBar* FindBar(MissionCliContext& c, uint32_t id) {
    return id < c.progress.bars.size() ? c.progress.bars[id] : nullptr;
}

// A bar is held twice: bars owns it by id, and order lists the same pointer in order of arrival.
// Both must let go of it before the delete, or MissionCliProgressAdvance would write to freed
// memory.
void FreeBar(MissionCliContext& c, uint32_t id) {
    MissionCliBar* bar = FindBar(c, id);
    if (!bar)
        return;
    c.progress.bars[id] = nullptr;
    std::vector<MissionCliBar*>& order = c.progress.order;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == bar) {
            order.erase(order.begin() + (ptrdiff_t)i);
            break;
        }
    delete bar;
}

void CheckBarId(uint32_t id) {
    if (id >= MISSION_PROGRESS_BARS)
        LogMsgAnsi(LOG_ERROR, "MissionCli: progress bar %u: id < 32", id);
}

MissionCliScore* FindScore(MissionCliContext& c, uint32_t index) {
    return index < c.progress.scores.size() ? c.progress.scores[index] : nullptr;
}

// The slot is emptied but the vector keeps its length, so the other scores keep their indices. An
// index without a record does nothing.
void FreeScore(MissionCliContext& c, uint32_t index) {
    if (MissionCliScore* score = FindScore(c, index)) {
        delete score;
        c.progress.scores[index] = nullptr;
    }
}

// The low 16 bits of the set fill the upper half and the low 8 bits of the group the bottom byte:
// set 5 with group 3 gives 0x00050003. Higher bits are dropped, so the lookup and the insertion
// must both build their key here.
uint32_t FeatKey(uint32_t featSet, uint32_t group) {
    return (featSet & 0xFFFF) << 16 | (group & 0xFF);
}

// Entries can hold null where an index was skipped, which delete accepts. The group itself stays
// in the map; completeTime keeps its old value but is read only while complete is set.
void EmptyGroup(MissionCliFeatGroup* group) {
    for (MissionCliFeatStored* entry : group->entries)
        delete entry;
    group->entries.clear();
    group->complete = 0;
}

MissionCliFeatGroup* FindGroup(MissionCliContext& c, uint32_t featSet, uint32_t group) {
    const auto found = c.feats.groups.find(FeatKey(featSet, group));
    return found == c.feats.groups.end() ? nullptr : found->second;
}

} // namespace

// ---- resets -------------------------------------------------------------------------------------------
void MissionCliClockReset(MissionCliContext* c) {
    // The reset is silent: no removal message goes out for the clock, the bars or the scores.
    FreeClock(*c);
    for (MissionCliBar* bar : c->progress.bars)
        delete bar;
    c->progress.bars.clear();
    // These are the pointers just deleted through bars, so they are dropped and not deleted again.
    c->progress.order.clear();
    for (MissionCliScore* score : c->progress.scores)
        delete score;
    c->progress.scores.clear();
}

void MissionCliFeatsReset(MissionCliContext* c) {
    for (auto& [key, group] : c->feats.groups) {
        EmptyGroup(group);
        delete group;
    }
    c->feats.groups.clear();
}

// ---- clock --------------------------------------------------------------------------------------------
int MissionCliClockGet(uint32_t* out) {
    // Without a clock the result is 0 and the output, if wanted, is 0 too. The return value is
    // what tells this apart from a countdown that has run out.
    const MissionCliClock* clock = MissionCliCtx().clock;
    if (!clock) {
        if (out)
            *out = 0;
        return 0;
    }
    // The time field has two meanings: the start tick while the clock runs, and the elapsed time
    // itself once it is stopped. A start at 0xFFFFFF00 read at tick 0x100 still gives 512 ms.
    const uint32_t elapsed = (clock->flags & MISSION_CLOCK_RUNNING) ? TimeGetMs() - clock->time : clock->time;
    if (out)
        *out = TimerValue(clock->limit, elapsed);
    return 1;
}

uint32_t MissionCliOn381(const void*, void*) {
    if (FreeClock(MissionCliCtx()))
        FrameBroadcastMessage(UI_MSG_MISSION_CLOCK_REMOVED, nullptr, nullptr);
    return 1;
}

uint32_t MissionCliOn382(const void* r, void*) {
    MissionCliClock* clock = MissionCliCtx().clock;
    if (!clock)
        return 1;
    const uint32_t value = MsgRecordAs<MissionRecWord>(r).value;
    if (clock->flags & MISSION_CLOCK_RUNNING) {
        // The server sends an elapsed time, which becomes a start tick. At tick 10000 a value of
        // 3000 gives start 7000: a clock started at 6000 accepts it and drops from 4000 to 3000
        // elapsed, while one started at 7500 ignores it.
        const uint32_t start = TimeGetMs() - value;
        if ((int32_t)(start - clock->time) <= 0)
            return 1; // set back only, never forward
        clock->time = start;
    } else {
        // A stopped clock stores the elapsed time directly and accepts a change in either
        // direction; an equal value causes no broadcast.
        if (clock->time == value)
            return 1;
        clock->time = value;
    }
    BroadcastClock(*clock);
    return 1;
}

uint32_t MissionCliOn383(const void* r, void*) {
    const MissionRecClock m = MsgRecordAs<MissionRecClock>(r);
    MissionCliContext& c = MissionCliCtx();
    // The old clock is removed and announced first, so listeners see a removal before the new
    // clock arrives.
    if (FreeClock(c))
        FrameBroadcastMessage(UI_MSG_MISSION_CLOCK_REMOVED, nullptr, nullptr);
    // Subtracting the elapsed time puts the start in the past: 5000 elapsed at tick 20000 gives
    // 15000. Only the low byte of the server's flags is kept, and the clock runs from the outset
    // whatever they say.
    c.clock = new MissionCliClock{m.limit, TimeGetMs() - m.elapsed, (m.flags & 0xFF) | MISSION_CLOCK_RUNNING,
                                  ServerText(m.text, 122)};
    BroadcastClock(*c.clock);
    return 1;
}

uint32_t MissionCliOn384(const void* r, void*) {
    if (MissionCliClock* clock = MissionCliCtx().clock) {
        // The flag and the time must change together, since clearing the flag turns the time from
        // a start tick into an elapsed time. Nothing is broadcast; readers notice at their next
        // MissionCliClockGet.
        clock->flags &= ~MISSION_CLOCK_RUNNING;
        clock->time = MsgRecordAs<MissionRecWord>(r).value;
    }
    return 1;
}

uint32_t MissionCliOn385(const void* r, void*) {
    const MissionRecClockText m = MsgRecordAs<MissionRecClockText>(r);
    MissionCliClock* clock = MissionCliCtx().clock;
    if (!clock)
        return 1;
    // Only bit 0 follows the message. The other flag bits, the limit and the time stay, so the
    // count is not disturbed by a new text.
    clock->flags = (clock->flags & ~1u) | (m.flag ? 1u : 0u);
    clock->text = ServerText(m.text, 122);
    BroadcastClock(*clock);
    return 1;
}

// ---- progress bars ---------------------------------------------------------------------------------------
int MissionCliProgressGet(uint32_t barId, MissionCliProgress* out) {
    MissionCliProgress none = {};
    const MissionCliBar* bar = FindBar(MissionCliCtx(), barId);
    // The two texts point into the bar and are null when empty. They hold until the bar's texts
    // change or the bar is freed, so a caller that keeps them must copy them.
    if (out)
        *out = bar ? MissionCliProgress{bar->barId, OrNull(bar->text1), OrNull(bar->text2), bar->kind,
                                        bar->rate,  bar->fill,          bar->valueA,        bar->valueB}
                   : none;
    return bar ? 1 : 0;
}

// Moves the bars on between server messages, with the rate as fill per second. A fill of 0.9 at
// rate 0.25 reaches 1.15 after one second and is held at 1; a negative rate drains down to 0.
void MissionCliProgressAdvance(float seconds) {
    for (MissionCliBar* bar : MissionCliCtx().progress.order) {
        float fill = bar->fill + seconds * bar->rate;
        if (!(fill > 0.0f))
            fill = 0.0f; // also a NaN from the server's bits
        else if (fill > 1.0f)
            fill = 1.0f;
        bar->fill = fill;
    }
}

// Ids come in order of arrival. The result is the full count even when room is smaller, so a
// caller can learn the size with room 0, which leaves ids untouched.
uint32_t MissionCliProgressList(uint32_t* ids, uint32_t room) {
    const std::vector<MissionCliBar*>& order = MissionCliCtx().progress.order;
    for (uint32_t i = 0; i < order.size() && i < room; ++i)
        ids[i] = order[i]->barId;
    return (uint32_t)order.size();
}

uint32_t MissionCliOn415(const void* r, void*) {
    const MissionRecBar m = MsgRecordAs<MissionRecBar>(r);
    MissionCliContext& c = MissionCliCtx();
    CheckBarId(m.bar);
    // A live id is replaced, not refused. The old bar goes without a removal message, and the new
    // one joins the end of the order even if the old one stood first.
    if (FindBar(c, m.bar)) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: progress bar %u: id >= m_array.Count() || !m_array[id]", m.bar);
        FreeBar(c, m.bar);
    }
    // The kind is read as a signed byte, so 0xFF becomes -1.
    MissionCliBar* bar = new MissionCliBar{(int32_t)(int8_t)m.kind, m.valueA, m.valueB, ServerText(m.text1, 122),
                                           ServerText(m.text2, 122), m.bar, FloatOf(m.rate), FloatOf(m.fill)};
    // Ids may arrive with gaps: bar 5 in an empty table makes six slots, and the five unused ones
    // stay null.
    if (c.progress.bars.size() <= m.bar)
        c.progress.bars.resize(m.bar + 1);
    c.progress.bars[m.bar] = bar;
    c.progress.order.push_back(bar);
    BroadcastId(UI_MSG_MISSION_PROGRESS_ADDED, m.bar);
    return 1;
}

uint32_t MissionCliOn416(const void* r, void*) {
    const uint32_t id = MsgRecordAs<MissionRecWord>(r).value;
    MissionCliContext& c = MissionCliCtx();
    CheckBarId(id);
    if (!FindBar(c, id)) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: progress bar %u removed: no such bar", id);
        return 1;
    }
    BroadcastId(UI_MSG_MISSION_PROGRESS_REMOVED, id); // the windows read it one last time
    FreeBar(c, id);
    return 1;
}

uint32_t MissionCliOn417(const void* r, void*) {
    const MissionRecBarChange m = MsgRecordAs<MissionRecBarChange>(r);
    CheckBarId(m.bar);
    MissionCliBar* bar = FindBar(MissionCliCtx(), m.bar);
    if (!bar) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: progress bar %u changed: no such bar", m.bar);
        return 1;
    }
    bar->kind = (int32_t)(int8_t)m.kind;
    bar->rate = FloatOf(m.rate);
    // The server's fill overrides whatever MissionCliProgressAdvance had reached. It is stored as
    // it came and is brought into 0 to 1 at the next advance.
    bar->fill = FloatOf(m.fill);
    bar->valueA = m.valueA;
    bar->valueB = m.valueB;
    BroadcastId(UI_MSG_MISSION_PROGRESS_CHANGED, m.bar);
    return 1;
}

uint32_t MissionCliOn418(const void* r, void*) {
    const MissionRecBarTexts m = MsgRecordAs<MissionRecBarTexts>(r);
    CheckBarId(m.bar);
    MissionCliBar* bar = FindBar(MissionCliCtx(), m.bar);
    if (!bar) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: progress bar %u texts: no such bar", m.bar);
        return 1;
    }
    // Both texts are replaced each time, so one that is empty or fails validation clears the text
    // shown before.
    bar->text1 = ServerText(m.text1, 122);
    bar->text2 = ServerText(m.text2, 122);
    BroadcastId(UI_MSG_MISSION_PROGRESS_CHANGED, m.bar);
    return 1;
}

// ---- scores ----------------------------------------------------------------------------------------------
const MissionCliScoreFields* MissionCliScoreGet(uint32_t index) {
    const MissionCliScore* score = FindScore(MissionCliCtx(), index);
    // The view lives inside the record, so the pointer ends when the score is sent again, removed
    // or reset.
    return score ? &score->view : nullptr;
}

uint32_t MissionCliScoreGetTime(uint32_t index) {
    const MissionCliScore* score = FindScore(MissionCliCtx(), index);
    // The result 0 covers a missing record, a record without a timer and a countdown that has
    // ended.
    if (!score || !(score->flags & MISSION_SCORE_TIMER))
        return 0;
    const uint32_t elapsed = (score->flags & MISSION_SCORE_RUNNING) ? TimeGetMs() - score->time : score->time;
    return TimerValue(score->limit, elapsed);
}

uint32_t MissionCliOn421(const void* r, void*) {
    const MissionRecScore m = MsgRecordAs<MissionRecScore>(r);
    MissionCliContext& c = MissionCliCtx();
    // A score message replaces the whole record, so its timer starts over.
    FreeScore(c, m.index);
    MissionCliScore* score = new MissionCliScore{};
    score->flags = m.flags;
    score->limit = m.limit;
    score->text1 = ServerText(m.text1, 122);
    score->valueA = m.valueA;
    score->text2 = ServerText(m.text2, 122);
    score->valueB = m.valueB;
    score->valueC = m.valueC;
    score->valueD = m.valueD;
    // The message carries no elapsed time, so the timer counts from its arrival. The running bit
    // is set here for each record that has a timer.
    if (score->flags & MISSION_SCORE_TIMER) {
        score->flags |= MISSION_SCORE_RUNNING;
        score->time = TimeGetMs();
    }
    // This has to follow the text and flag assignments, because the view copies the flags and
    // borrows the strings' buffers. The record stays at one heap address, so those pointers
    // survive a resize of the table.
    score->view = {score->flags,  score->limit,  score->text1.c_str(), score->valueA, score->text2.c_str(),
                   score->valueB, score->valueC, score->valueD};
    if (c.progress.scores.size() <= m.index)
        c.progress.scores.resize(m.index + 1);
    c.progress.scores[m.index] = score;
    // The windows get the message's fields as they came.
    const MissionCliScoreFields fields = {m.flags,  m.limit,  score->text1.c_str(), m.valueA, score->text2.c_str(),
                                          m.valueB, m.valueC, m.valueD};
    // The payload and its fields are locals, so a listener may use them only during the broadcast.
    // Their flags lack the running bit added above, unless the server sent it.
    const MissionCliScorePayload payload = {m.index, &fields};
    FrameBroadcastMessage(UI_MSG_MISSION_SCORE, &payload, nullptr);
    return 1;
}

uint32_t MissionCliOn422(const void* r, void*) {
    const uint32_t index = MsgRecordAs<MissionRecWord>(r).value;
    // The record is gone before the message goes out, so a listener that asks for it gets null.
    // The message is sent even if there was no such score.
    FreeScore(MissionCliCtx(), index);
    BroadcastId(UI_MSG_MISSION_SCORE_REMOVED, index);
    return 1;
}

uint32_t MissionCliOn423(const void* r, void*) {
    MissionCliScore* score = FindScore(MissionCliCtx(), MsgRecordAs<MissionRecTwo>(r).a);
    if (score && (score->flags & MISSION_SCORE_TIMER) && !(score->flags & MISSION_SCORE_RUNNING)) {
        // While stopped, time holds the elapsed milliseconds, and this turns them back into a
        // start tick. With 2000 elapsed at tick 9000 the start is 7000, so a read at 9500 gives
        // 2500.
        score->time = TimeGetMs() - score->time;
        score->flags |= MISSION_SCORE_RUNNING;
        // The view keeps its own copy of the flags, which must follow each change.
        score->view.flags = score->flags;
    }
    return 1;
}

uint32_t MissionCliOn424(const void* r, void*) {
    const MissionRecTwo m = MsgRecordAs<MissionRecTwo>(r);
    MissionCliScore* score = FindScore(MissionCliCtx(), m.a);
    if (score && (score->flags & MISSION_SCORE_TIMER) && (score->flags & MISSION_SCORE_RUNNING)) {
        score->flags &= ~MISSION_SCORE_RUNNING;
        // The server's elapsed time replaces the local count. A second stop is ignored, since the
        // running bit is already clear.
        score->time = m.b;
        score->view.flags = score->flags;
    }
    return 1;
}

// ---- feats -------------------------------------------------------------------------------------------------
const MissionCliFeatEntry* MissionCliFeatGet(uint32_t featSet, uint32_t group, uint32_t entryIndex) {
    const MissionCliFeatGroup* g = FindGroup(MissionCliCtx(), featSet, group);
    // Entries arrive by index and may leave gaps, so a null slot inside the range is expected as
    // well as an index past the end.
    if (!g || entryIndex >= g->entries.size() || !g->entries[entryIndex])
        return nullptr;
    return &g->entries[entryIndex]->entry;
}

void MissionCliFeatRequest(uint32_t featSet, uint32_t group) {
    const MissionCliFeatGroup* g = FindGroup(MissionCliCtx(), featSet, group);
    // A series completed less than a minute ago is answered from the table by repeating the
    // completion message: 59999 ms still counts, 60000 does not.
    if (g && g->complete && (int32_t)(TimeGetMs() - g->completeTime) < 60000) {
        const uint32_t payload[2] = {featSet, group};
        FrameBroadcastMessage(UI_MSG_MISSION_FEAT_COMPLETE, payload, nullptr);
        return;
    }
    // The old entries stay readable while the request is under way. They are dropped when the
    // first message of the next series arrives.
    MissionCliSendFeatRequest(featSet, group);
}

uint32_t MissionCliOn401(const void* r, void*) {
    const MissionRecFeat m = MsgRecordAs<MissionRecFeat>(r);
    MissionCliContext& c = MissionCliCtx();
    // The lookup creates a null slot for an unknown key, and the reference lets the new group be
    // stored straight into it.
    MissionCliFeatGroup*& group = c.feats.groups[FeatKey(m.featSet, m.group)];
    if (!group)
        group = new MissionCliFeatGroup{m.featSet, m.group, {}, 0, 0};
    else if (group->complete)
        EmptyGroup(group); // a new series begins
    MissionCliFeatStored* stored = new MissionCliFeatStored{};
    // The server's count is capped here, which bounds the name indices in both loops below.
    const uint32_t names = m.count < MISSION_FEAT_NAMES ? m.count : MISSION_FEAT_NAMES;
    // One block: the title, then the names, each terminated.
    const std::u16string title = PlainText(m.title, 64);
    // Offsets are kept because the block may still move: five names reserve 132 units, but a
    // 64-unit title and five full names need 170. Pointers are taken only after the last append.
    std::vector<size_t> offsets;
    stored->storage.reserve(20 * names + 32);
    stored->storage.insert(stored->storage.end(), title.begin(), title.end());
    stored->storage.push_back(0);
    for (uint32_t i = 0; i < names; ++i) {
        offsets.push_back(stored->storage.size());
        const std::u16string name = PlainText(m.names[i], 20);
        stored->storage.insert(stored->storage.end(), name.begin(), name.end());
        stored->storage.push_back(0);
    }
    MissionCliFeatEntry& e = stored->entry;
    e = {m.featSet, m.second, m.group, m.entryIndex, m.value, stored->storage.data(), names, {}};
    for (uint32_t i = 0; i < names; ++i)
        e.names[i] = stored->storage.data() + offsets[i];
    if (group->entries.size() <= m.entryIndex)
        group->entries.resize(m.entryIndex + 1);
    // An index sent twice in one series replaces its first entry; an empty slot deletes null,
    // which does nothing.
    delete group->entries[m.entryIndex];
    group->entries[m.entryIndex] = stored;
    return 1;
}

uint32_t MissionCliOn402(const void* r, void*) {
    const MissionRecTwo m = MsgRecordAs<MissionRecTwo>(r);
    MissionCliFeatGroup* group = FindGroup(MissionCliCtx(), m.a, m.b);
    if (!group)
        return 1;
    // A group still marked complete has received no entry since its last completion, so the series
    // just ended was empty and the old entries must go. EmptyGroup clears the mark, so it has to
    // run before the mark is set.
    if (group->complete)
        EmptyGroup(group);
    group->complete = 1;
    group->completeTime = TimeGetMs();
    const uint32_t payload[2] = {m.a, m.b};
    FrameBroadcastMessage(UI_MSG_MISSION_FEAT_COMPLETE, payload, nullptr);
    return 1;
}
