// The mission client's match parts on the fake clock: the clock, progress bars, score
// timers and feats; configuration values, the team table and the mission notices;
// observing and tournaments with the countdown notice. Each message is handed to its
// row's handler as the message layer's record; the UI messages are caught by a frame.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Programmer/ConstTournament.h"
#include "Game/Party/Cli/PartyCli.h"

#include <gtest/gtest.h>

namespace MissionCliPartsTestLocal {

using namespace MissionCliTestSupportLocal;

// A copy of one UI message. The texts are copied into strings, so a test can read them after the
// broadcast has ended; what each entry of words holds depends on id and is set in CatchProc.
struct Caught {
    uint32_t id;
    std::u16string text, second;
    uint32_t words[4];
};
// Shared by CatchProc, which appends in order of arrival, and the tests, which clear it before a
// step to look at that step's messages alone.
inline std::vector<Caught> s_caught;

// A null text and an empty one both become an empty string, so comparisons made through Str cannot
// tell them apart.
std::u16string Str(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Messages below FRAME_MSG_EX go on to the default procedure. The rest are recorded and answered
// with 1; the payload has no tag of its own, so msgId alone decides how msg is read.
int32_t CatchProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX)
        return FrameDefProc(hdr, msg, result);
    // All four words start at zero, so a word that a case below does not fill compares as 0.
    Caught c = {hdr->msgId, {}, {}, {}};
    switch (hdr->msgId) {
    case UI_MSG_MISSION_NOTICE: {
        const MissionCliNotice& n = *(const MissionCliNotice*)msg;
        c.text = Str(n.text);
        c.second = Str(n.second);
        c.words[0] = n.color;
        break;
    }
    case UI_MSG_MISSION_TOURN_NOTICE: {
        const MissionCliTournNotice& n = *(const MissionCliTournNotice*)msg;
        c.text = Str(n.text);
        c.words[0] = n.kind;
        c.words[1] = n.tournament;
        c.words[2] = n.remaining;
        break;
    }
    case UI_MSG_MISSION_CLOCK: {
        // Mirrors the payload's layout, two words followed by a text pointer. The order and types
        // of the members must match what the mission client broadcasts, or the pointer is read
        // from the wrong place.
        const struct P {
            uint32_t a, b;
            const char16_t* text;
        }& p = *(const P*)msg;
        c.text = Str(p.text);
        c.words[0] = p.a;
        c.words[1] = p.b;
        break;
    }
    case UI_MSG_MISSION_PROGRESS_REMOVED: {
        // The bar is still there while the windows hear of its removal.
        c.words[0] = *(const uint32_t*)msg;
        // The query is made inside the broadcast, since only then can the order of announcing and
        // deleting be seen. words[1] keeps the getter's result: 1 while the bar exists, 0 if it
        // had gone first.
        MissionCliProgress bar;
        c.words[1] = (uint32_t)MissionCliProgressGet(c.words[0], &bar);
        break;
    }
    case UI_MSG_MISSION_COLLECTED_TEXT:
        // The payload here is a pointer to the text pointer, hence one more dereference than for a
        // text passed directly.
        c.text = Str(*(const char16_t* const*)msg);
        break;
    case UI_MSG_MISSION_FEAT_COMPLETE:
    case UI_MSG_MISSION_TOURN_ROUND:
        // Both messages carry two words that the tests may check, for example feat 300 and group 2
        // for a completed feat.
        memcpy(c.words, msg, 8);
        break;
    case UI_MSG_MISSION_PROGRESS_ADDED:
    case UI_MSG_MISSION_PROGRESS_CHANGED:
    case UI_MSG_MISSION_SCORE:
    case UI_MSG_MISSION_SCORE_REMOVED:
        // Only the first word of these payloads is kept.
        memcpy(c.words, msg, 4);
        break;
    default:
        break; // no payload
    }
    s_caught.push_back(c);
    return 1;
}

// The first string id of a coded string.
uint32_t FirstId(const std::u16string& coded) {
    // Each unit gives one digit: its low 15 bits less WORD_VALUE_BASE. Digits come most
    // significant first, so two digits a and b give a * WORD_DIGIT_BASE + b. The first unit
    // without WORD_BIT_MORE ends the id, which leaves any parameters after it unread; an empty
    // string gives 0.
    uint32_t id = 0;
    for (char16_t w : coded) {
        id = id * WORD_DIGIT_BASE + ((w & 0x7FFFu) - WORD_VALUE_BASE);
        if (!(w & WORD_BIT_MORE))
            break;
    }
    return id;
}

// Builds the message records for the tests and catches the resulting UI messages. The static
// helpers fill in fixed values for fields that a test does not vary, and several tests rely on
// those values in their expectations.
class MissionCliPartsTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the frame would be created on a client that was not set up.
        if (HasFatalFailure())
            return;
        // The list is global and still holds the previous test's messages.
        s_caught.clear();
        m_catch = FrameCreate(0, 0, 0, CatchProc, nullptr, nullptr);
        // A message whose id is not listed here is not subscribed to, so a check that s_caught is
        // empty says nothing about it. A new UI message needs an entry here and, if it has a
        // payload worth checking, a case in CatchProc.
        for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_MISSION_FEAT_COMPLETE, UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_MISSION_CLOCK,
                            UI_MSG_MISSION_PROGRESS_ADDED, UI_MSG_MISSION_PROGRESS_REMOVED,
                            UI_MSG_MISSION_PROGRESS_CHANGED, UI_MSG_MISSION_SCORE, UI_MSG_MISSION_SCORE_REMOVED,
                            UI_MSG_MISSION_NOTICE, UI_MSG_MISSION_COLLECTED_TEXT, UI_MSG_MISSION_OBSERVE_LIST,
                            UI_MSG_MISSION_CHALLENGES, UI_MSG_MISSION_TOURN_NOTICE, UI_MSG_MISSION_TOURNAMENTS,
                            UI_MSG_MISSION_TOURN_ROUND})
            FrameSubscribe(m_catch, id);
    }
    // The game thread's clock: the context's tick and real time move together.
    static void Advance(uint32_t ms) { TimeAdvance(ms); }
    // Gives the ids in order of arrival, for tests where the sequence of messages matters and not
    // just their presence.
    std::vector<uint32_t> CaughtIds() const {
        std::vector<uint32_t> ids;
        for (const Caught& c : s_caught)
            ids.push_back(c.id);
        return ids;
    }
    // Returns copies, so a stored result is a snapshot: messages caught later do not appear in it
    // and CaughtOf must be called again.
    std::vector<Caught> CaughtOf(uint32_t id) const {
        std::vector<Caught> out;
        for (const Caught& c : s_caught)
            if (c.id == id)
                out.push_back(c);
        return out;
    }
    // The records built here all have the message id as their first word, so one pointer is enough
    // to pass both the id and the fields.
    template <class T>
    static void Send(const T& record) {
        Deliver(&record);
    }
    static void Word(uint32_t id, uint32_t value) { Send(MissionRecWord{id, value}); }
    static void Two(uint32_t id, uint32_t a, uint32_t b) { Send(MissionRecTwo{id, a, b}); }
    static void Three(uint32_t id, uint32_t a, uint32_t b, uint32_t c) { Send(MissionRecThree{id, a, b, c}); }
    // For messages without fields: the record is the id alone.
    static void Id(uint32_t id) { Deliver(&id); }
    // A clock message with a valid coded text.
    static void StartClock(uint32_t flags, uint32_t elapsed, uint32_t limit) {
        // The text has to be a valid coded string. The values are passed on unchanged, so a test
        // can also ask for an elapsed time beyond the limit.
        MissionRecClock m = {383, {}, flags, elapsed, limit};
        StrCopy(m.text, TextMakeCoded(1234), 122);
        Send(m);
    }
    static uint32_t ClockValue() {
        // The start value is one the getter must overwrite. If it returned 1 without writing, the
        // caller's comparison would see 57005 instead of a plausible time.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(MissionCliClockGet(&value), 1);
        return value;
    }
    // The record carries rate and fill as raw 32-bit fields, so the floats are copied bit for bit;
    // an assignment would convert 0.25 to the integer 0. The byte 0xFF is the kind that must come
    // back as -1, and both texts stay empty.
    static void Bar(uint32_t id, float rate, float fill) {
        MissionRecBar m = {415, id, {}, {}, 0xFF, 0, 0, 7, 8};
        memcpy(&m.rate, &rate, 4);
        memcpy(&m.fill, &fill, 4);
        Send(m);
    }
    // Parties are added one record at a time, and several may name the same team. The default name
    // serves tests that look only at team, flags or colour.
    static void Team(uint32_t party, uint32_t team, uint32_t flags, uint32_t colour, const char16_t* name = u"T") {
        MissionRecTeam m = {428, party, team, flags, colour, 3, {}};
        StrCopy(m.name, name, 20);
        Send(m);
    }
    // Fills just the fields the tests need. The values 3, formatKind and 5 in f[10] to f[12]
    // return in the notice's format text, and 500 + id returns as its name, 509 for tournament 9.
    // The countdown is in seconds, while Advance takes milliseconds.
    static void Tourn(uint32_t id, uint32_t kind, uint32_t state, uint32_t countdown, uint32_t formatKind = 1) {
        MissionRecTourn m = {368, {}};
        m.f[0] = id;
        m.f[1] = kind;
        m.f[2] = 500 + id; // the name's string id
        m.f[4] = 0;        // started now
        m.f[7] = countdown;
        m.f[10] = 3;
        m.f[11] = formatKind;
        m.f[12] = 5;
        m.f[22] = state;
        Send(m);
    }
    // The helper takes the state before the value, but the record holds the value before the
    // state. Keep this in mind when adding arguments to a call.
    static void Challenge(uint32_t tournament, uint32_t state, uint32_t value = 1) {
        MissionRecChallenge m = {372, tournament, value, state, {}};
        StrCopy(m.name, u"Squad", 64);
        Send(m);
    }
    // A match names no tournament. It waits in a pending list until a 376 message says which round
    // it belongs to.
    static void Match(uint32_t a) {
        MissionRecMatch m = {375, a, {}, {}, {}};
        StrCopy(m.text, u"m", 64);
        Send(m);
    }

    uint32_t m_catch = 0;
};

// ---- clock --------------------------------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, ClockCountsUpOrDownAndIsOnlyEverSetBack) {
    // Starts at 1 so that the 0 checked below proves the getter clears its output when there is no
    // clock.
    uint32_t value = 1;
    EXPECT_EQ(MissionCliClockGet(&value), 0);
    EXPECT_EQ(value, 0u);

    // With a limit of 0 the clock shows the elapsed time: 500 at the start, then 500 + 1500 = 2000
    // after the advance.
    StartClock(3, 500, 0); // counts up
    EXPECT_EQ(ClockValue(), 500u);
    Advance(1500);
    EXPECT_EQ(ClockValue(), 2000u);
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_CLOCK).size(), 1u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_CLOCK)[0].words[0], 1u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_CLOCK)[0].words[1], 1u);

    // 382 with a larger elapsed time would move the start earlier: ignored.
    s_caught.clear();
    Word(382, 5000);
    EXPECT_EQ(ClockValue(), 2000u);
    EXPECT_TRUE(s_caught.empty());
    // A smaller one sets the clock back.
    Word(382, 1200);
    EXPECT_EQ(ClockValue(), 1200u);
    EXPECT_EQ(CaughtIds(), std::vector<uint32_t>{UI_MSG_MISSION_CLOCK});

    // Stopped: the frozen value is replaced by any different one.
    s_caught.clear();
    // The list was cleared before this stop, so the emptiness check below also shows that 384
    // itself announces nothing. The 5000 ms that follow must not move the value from 700.
    Word(384, 700);
    Advance(5000);
    EXPECT_EQ(ClockValue(), 700u);
    Word(382, 700);
    EXPECT_TRUE(s_caught.empty()) << "the same value changes nothing";
    Word(382, 9000);
    EXPECT_EQ(ClockValue(), 9000u);
    EXPECT_EQ(CaughtIds(), std::vector<uint32_t>{UI_MSG_MISSION_CLOCK});

    // Limit 10,000 with 12,000 ms elapsed: nothing remains.
    s_caught.clear();
    // A limit other than 0 makes the clock show limit less elapsed. Here that would be -2000,
    // which as an unsigned number would read 4294965296, so the value has to be held at 0. As a
    // clock exists already, its removal is announced before the new one.
    StartClock(0, 12000, 10000);
    EXPECT_EQ(ClockValue(), 0u);
    EXPECT_EQ(CaughtIds(), (std::vector<uint32_t>{UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_MISSION_CLOCK}));
    // The same limit with less time gone: 10000 - 4000 = 6000 ms remain.
    StartClock(0, 4000, 10000);
    EXPECT_EQ(ClockValue(), 6000u);

    s_caught.clear();
    // The first 381 removes the clock and announces it. The second finds none and must stay
    // silent, so the list ends with one entry for two messages.
    Id(381);
    EXPECT_EQ(MissionCliClockGet(&value), 0);
    Id(381);
    EXPECT_EQ(CaughtIds(), std::vector<uint32_t>{UI_MSG_MISSION_CLOCK_REMOVED}) << "only when there was one";
}

TEST_F(MissionCliPartsTest, ClockKeepsCountingAcrossTheTickWrap) {
    // The argument is worked out in unsigned arithmetic so that the tick lands on 0xFFFFFFFF -
    // 1000 whatever it was before. Advancing by 3000 then takes it past the end to 1999.
    Advance(0xFFFFFFFFu - TimeGetMs() - 1000); // 1,001 ms before the wrap
    // Flags and limit are both 0 and the clock still counts up, so it is the limit and not the
    // flags that makes the clock in the previous test count down.
    StartClock(0, 0, 0);
    Word(382, 0); // checked before the wrap: unchanged
    Advance(3000);
    EXPECT_LT(TimeGetMs(), 3000u) << "the tick wrapped";
    EXPECT_EQ(ClockValue(), 3000u);
    // At tick 1999 an elapsed time of 2500 puts the start 501 ms before the wrap. The old start
    // lay 1001 ms before it, so the new one is later by 500 ms and is accepted.
    Word(382, 2500); // set back across the wrap
    EXPECT_EQ(ClockValue(), 2500u);
    // This would put the start 901 ms before the wrap, 400 ms earlier than the current one, so it
    // is ignored.
    Word(382, 2900); // "later" is a signed difference: not forward
    EXPECT_EQ(ClockValue(), 2500u);
}

// ---- progress bars and scores -----------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, ProgressBarsFillWithinZeroAndOneAndAnnounceTheirRemovalFirst) {
    // The bars are created with the higher id first, so that a list sorted by id would differ from
    // one in creation order.
    Bar(3, -0.5f, 0.75f);
    Bar(1, 0.25f, 0.5f);
    MissionCliProgress bar;
    ASSERT_EQ(MissionCliProgressGet(3, &bar), 1);
    EXPECT_EQ(bar.kind, -1) << "kind sign-extended";
    EXPECT_EQ(bar.valueA, 7u);
    EXPECT_FALSE(bar.text1) << "an empty text is none";
    uint32_t ids[4];
    ASSERT_EQ(MissionCliProgressList(ids, 4), 2u);
    EXPECT_EQ(ids[0], 3u) << "creation order";
    EXPECT_EQ(ids[1], 1u);

    // The step is in seconds and the rate is per second: bar 3 goes from 0.75 to 0.25, then would
    // reach -0.25 and is held at 0. Bar 1 goes 0.75, 1.0 and would then pass 1.
    MissionCliProgressAdvance(1.0f);
    MissionCliProgressGet(3, &bar);
    EXPECT_FLOAT_EQ(bar.fill, 0.25f);
    MissionCliProgressAdvance(1.0f);
    MissionCliProgressAdvance(1.0f);
    MissionCliProgressGet(3, &bar);
    // An exact comparison is right here, because a bar at its end holds the bound itself and not a
    // computed value close to it.
    EXPECT_EQ(bar.fill, 0.0f) << "emptied and stopped at 0";
    MissionCliProgressGet(1, &bar);
    EXPECT_EQ(bar.fill, 1.0f) << "full and stopped at 1";

    // A taken id and an id of 32 or more are logged and still used.
    Bar(3, 0.0f, 0.5f);
    EXPECT_TRUE(Logged("id >= m_array.Count() || !m_array[id]"));
    Bar(40, 0.0f, 0.5f);
    EXPECT_TRUE(Logged("id < 32"));
    EXPECT_EQ(MissionCliProgressGet(40, &bar), 1);
    // The order is now 1, 3, 40: replacing bar 3 took it out of its old first place.
    ASSERT_EQ(MissionCliProgressList(ids, 4), 3u);
    EXPECT_EQ(ids[1], 3u) << "the replaced bar is linked last";

    s_caught.clear();
    // The list is cleared first so that only this removal is examined. CatchProc looks the bar up
    // during the broadcast, and the getter below looks again once the handler is done.
    Word(416, 3);
    const std::vector<Caught> removed = CaughtOf(UI_MSG_MISSION_PROGRESS_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].words[1], 1u) << "the bar still exists during the broadcast";
    EXPECT_EQ(MissionCliProgressGet(3, &bar), 0);
    // A failed lookup must also clear the caller's struct, which still held another bar's data
    // from the calls above.
    EXPECT_EQ(bar.barId, 0u);
    EXPECT_EQ(bar.fill, 0.0f);

    // A change for a bar that does not exist is reported with its id.
    Send(MissionRecBarChange{417, 9, 1, 0, 0, 0, 0});
    EXPECT_TRUE(Logged("progress bar 9 changed: no such bar"));
}

TEST_F(MissionCliPartsTest, ScoreTimersRunStopAndRestart) {
    // Score 4 is a timer with a limit of 10000 ms. Flag 8 is not sent; the client adds it when the
    // timer starts to run, as the flags check shows.
    MissionRecScore m = {421, 4, 2 | 0x40, 10000, {}, 1, {}, 2, 3, 4};
    Send(m);
    const MissionCliScoreFields* score = MissionCliScoreGet(4);
    ASSERT_TRUE(score);
    EXPECT_EQ(score->flags, 2u | 0x40 | 8) << "a timer starts at once";
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_SCORE).size(), 1u);
    Advance(3000);
    // The timer gives what remains: 10000 - 3000 = 7000.
    EXPECT_EQ(MissionCliScoreGetTime(4), 7000u);
    // 424 brings the elapsed time at which the timer stands, so 10000 - 1234 = 8766 remain, and
    // the next 5000 ms change nothing.
    Two(424, 4, 1234); // stopped at 1,234 ms
    Advance(5000);
    EXPECT_EQ(MissionCliScoreGetTime(4), 8766u);
    // Restarting keeps the time already used: 8766 - 1000 = 7766 after one more second.
    Two(423, 4, 0); // runs on from there
    Advance(1000);
    EXPECT_EQ(MissionCliScoreGetTime(4), 7766u);
    Two(423, 4, 0); // already running: unchanged
    EXPECT_EQ(MissionCliScoreGetTime(4), 7766u);

    MissionRecScore plain = {421, 5, 0, 0, {}, 1, {}, 2, 3, 4};
    Send(plain);
    EXPECT_EQ(MissionCliScoreGetTime(5), 0u) << "no timer";
    // After the removal the fields are gone and the time reads 0, the same answer as for a score
    // without a timer; only MissionCliScoreGet tells the two apart.
    Word(422, 4);
    EXPECT_FALSE(MissionCliScoreGet(4));
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_SCORE_REMOVED).size(), 1u);
}

// ---- feats --------------------------------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, FeatRequestsAreAnsweredLocallyForAMinute) {
    // One entry at index 0 for feat 300, group 2. The 402 below marks that group complete, which
    // starts the time during which requests are answered without the server.
    MissionRecFeat feat = {401, 300, 1, 2, 0, 9, {}, 1, {}};
    StrCopy(feat.title, u"Title", 64);
    StrCopy(feat.names[0], u"Ann", 20);
    Send(feat);
    Two(402, 300, 2);
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_FEAT_COMPLETE).size(), 1u);

    s_caught.clear();
    // At 59999 ms the stored answer still counts: the request sends nothing and the completion
    // message is broadcast again for the windows.
    Advance(59999);
    MissionCliFeatRequest(300, 2);
    EXPECT_TRUE(s_sent.empty());
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_FEAT_COMPLETE).size(), 1u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_FEAT_COMPLETE)[0].words[0], 300u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_FEAT_COMPLETE)[0].words[1], 2u);

    s_caught.clear();
    // One more millisecond makes it exactly 60000, and the stored answer no longer counts. The
    // request goes out as message 140 with feat and group, and no local answer is given.
    Advance(1);
    MissionCliFeatRequest(300, 2);
    EXPECT_TRUE(s_caught.empty());
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{140});
    EXPECT_EQ(s_sent[0].Word(1), 300u);
    EXPECT_EQ(s_sent[0].Word(2), 2u);
    // A group without stored entries has nothing to answer with, so it is always asked for.
    MissionCliFeatRequest(300, 7); // a group never seen
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{140, 140}));
}

TEST_F(MissionCliPartsTest, AFeatEntryForACompleteGroupStartsANewSeries) {
    // The first entry to arrive has index 2, so the client must make room for 0 and 1, which stay
    // empty until they are sent.
    MissionRecFeat feat = {401, 1, 0, 4, 2, 0, {}, 2, {}};
    StrCopy(feat.title, u"Old", 64);
    StrCopy(feat.names[0], u"A", 20);
    StrCopy(feat.names[1], u"B", 20);
    Send(feat);
    ASSERT_TRUE(MissionCliFeatGet(1, 4, 2));
    EXPECT_EQ(std::u16string(MissionCliFeatGet(1, 4, 2)->names[1]), u"B");
    EXPECT_FALSE(MissionCliFeatGet(1, 4, 0)) << "skipped indices are empty";
    // Completing the group is what makes the next entry start afresh. The new entry goes to index
    // 0, so finding index 2 empty shows that the whole old series was dropped and not just one
    // slot overwritten.
    Two(402, 1, 4);
    feat.entryIndex = 0;
    StrCopy(feat.title, u"New", 64);
    Send(feat);
    EXPECT_FALSE(MissionCliFeatGet(1, 4, 2)) << "the old series is gone";
    ASSERT_TRUE(MissionCliFeatGet(1, 4, 0));
    EXPECT_EQ(std::u16string(MissionCliFeatGet(1, 4, 0)->title), u"New");
    // No time has passed since the 402, so a request sent now can only mean that the new series
    // cleared the complete mark.
    MissionCliFeatRequest(1, 4);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{140}) << "no longer complete";
}

// ---- configuration values and teams ---------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, NamedValuesAndTextsByNarrowName) {
    // With no value stored yet, the getter returns the caller's default.
    EXPECT_EQ(MissionCliGetNamedValue("MsgQueueFlushMs", 16), 16u);
    MissionRecNamed number = {386, {}, 5};
    StrCopy(number.name, u"MsgQueueFlushMs", 128);
    // 386 and 388 fill separate tables. The same name is used for both so that a mix-up would
    // return 5 here instead of the default 16.
    Send(number);
    EXPECT_EQ(MissionCliGetNamedValue("MsgQueueFlushMs", 16), 16u) << "another table";
    EXPECT_EQ(MissionCliGetConfigNumber("MsgQueueFlushMs", 0), 5u);
    MissionRecNamed named = number;
    named.id = 388;
    named.value = 33;
    Send(named);
    EXPECT_EQ(MissionCliGetNamedValue("MsgQueueFlushMs", 16), 33u);
    named.value = 40;
    Send(named);
    EXPECT_EQ(MissionCliGetNamedValue("MsgQueueFlushMs", 16), 40u) << "replaced";

    MissionRecNamedText text = {387, {}, {}};
    StrCopy(text.name, u"Motd", 128);
    // Every unit is filled, the last one included, so the handler may not rely on a terminator.
    // The text comes back cut to 255 characters.
    for (char16_t& c : text.text)
        c = u'x'; // no terminator in the whole room
    Send(text);
    ASSERT_TRUE(MissionCliGetConfigText("Motd"));
    EXPECT_EQ(std::u16string(MissionCliGetConfigText("Motd")), std::u16string(255, u'x'));
    Word(390, 77);
    EXPECT_EQ(MissionCliGetNoticeNumber(), 77u);
}

TEST_F(MissionCliPartsTest, TeamRecordsAndTheirGetters) {
    // The team getters report a log entry when the map is not a game map, and a check further down
    // relies on there being none up to that point.
    Ctx().map = MISSION_MAP_GAME;
    // Parties 1 and 2 share team 10 so that a lookup by team has more than one result. The flags
    // announce which extra block, account or guild, follows in its own message.
    Team(1, 10, TEAM_PARTY_FLAG_ACCOUNT, 2, u"Acc");
    Team(2, 10, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 0, u"Gld");
    Team(3, 20, 0, 0, u"Plain");
    Send(MissionRecTeamAccount{427, 1, 11, 12, u"Player"});
    MissionRecTeamGuild guild = {429, 2, {1, 2, 3, 4, 5, 6, 7}, 21, 22, {}, {}};
    StrCopy(guild.name, u"Guild Name", 32);
    // Five letters are sent and the name expected below has only TAGX: the tag is shown with at
    // most four.
    StrCopy(guild.tag, u"TAGXY", 6);
    Send(guild);

    EXPECT_EQ(MissionCliTeamGetCount(), 3u);
    struct NameCase {
        uint32_t party, stringId;
        std::vector<TextParam> params;
    };
    // One row for each way a name is built: no such party, an account with its player's name, a
    // guild with name and tag, and a party without a block, which uses the name from its own
    // record.
    const NameCase names[] = {
        {9, 3, {}},
        {1, 8, {TextParamText(7, u"Player")}},
        {2, 2654, {TextParamText(7, u"Guild Name"), TextParamText(8, u"TAGX")}},
        {3, 2656, {TextParamText(7, u"Plain")}},
    };
    for (const NameCase& c : names) {
        std::vector<TextParam> params = c.params;
        // The parameter list is passed as a bare pointer, so the end mark has to be added. It goes
        // on a copy, since the table is const.
        params.push_back(TEXT_PARAM_END);
        const std::u16string want = TextMakeCodedParams(c.stringId, params.data());
        EXPECT_EQ(Str(MissionCliTeamGetName(c.party)), want) << "party " << c.party;
    }
    // The value comes from whichever block the party has: 11 from the account of party 1, 22 from
    // the guild of party 2. Party 3 has neither and gives 0.
    EXPECT_EQ(MissionCliTeamGetValue1(1), 11u);
    EXPECT_EQ(MissionCliTeamGetValue2(2), 22u);
    EXPECT_EQ(MissionCliTeamGetValue1(3), 0u);
    ASSERT_TRUE(MissionCliTeamGetEmblem(2));
    EXPECT_EQ(MissionCliTeamGetEmblem(2)[6], 7u);
    // Party 1 exists but lacks the emblem flag, and null is the answer for that.
    EXPECT_FALSE(MissionCliTeamGetEmblem(1));
    EXPECT_EQ(MissionCliTeamGetColour(1), 2u);
    EXPECT_EQ(MissionCliTeamGetSide(3), 3u);
    EXPECT_EQ(MissionCliTeamGetSide(99), MISSION_TEAM_SIDE_NONE);
    // The second argument counts within the team in order of arrival. Past the last party the
    // result is 0, which is therefore no usable party id.
    EXPECT_EQ(MissionCliTeamGetPartyId(10, 0), 1u);
    EXPECT_EQ(MissionCliTeamGetPartyId(10, 1), 2u);
    EXPECT_EQ(MissionCliTeamGetPartyId(10, 2), 0u);
    uint32_t list[8];
    ASSERT_EQ(MissionCliTeamListPartyIds(list, 8), 3u);
    EXPECT_EQ(list[2], 3u);
    EXPECT_EQ(MissionCliValidateTeam(20), 1);
    EXPECT_EQ(MissionCliValidateTeam(30), 0);
    EXPECT_FALSE(Logged("MISSION_MAP_GAME"));

    // 427 for a party without the account flag: logged, and the block is still given.
    Send(MissionRecTeamAccount{427, 3, 5, 6, u"X"});
    EXPECT_TRUE(Logged("party->flags & TEAM_PARTY_FLAG_ACCOUNT"));
    Send(MissionRecTeamAccount{427, 50, 5, 6, u"X"});
    EXPECT_TRUE(Logged("(party 50): party"));
    // A party flagged without its block gives 0 with a report.
    Team(4, 20, TEAM_PARTY_FLAG_GUILD, 0);
    EXPECT_EQ(MissionCliTeamGetValue1(4), 0u);
    EXPECT_TRUE(Logged("party->guildInfo"));
    // A party id given twice: reported, the array points at the new record.
    Team(3, 30, 0, 0, u"Again");
    EXPECT_TRUE(Logged("!m_tableByPartyId[partyId]"));
    EXPECT_EQ(MissionCliTeamGetSide(3), 3u);
    EXPECT_EQ(MissionCliValidateTeam(30), 1);

    // Outside a game map the getters log and still answer.
    Ctx().map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(MissionCliTeamGetValue1(1), 11u);
    EXPECT_TRUE(Logged("context->map == MISSION_MAP_GAME"));
}

// ---- notices ---------------------------------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, MissionNoticesByKindTeamAndObserver) {
    constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF;
    // Own and other teams are told apart by the player's party, so its real id is put in team 1.
    // Teams 2 and 3 are then the others.
    const uint32_t ownParty = PartyCliGetPlayerPartyId();
    Team(ownParty, 1, 0, 0);
    Team(40, 2, 0, 0);     // another team without a colour
    Team(41, 3, 0, 4);     // another team with colour 4
    // This number is used only much later, where kinds 16 and 17 show it in their second text.
    Word(390, 12);
    const uint32_t light4 = ConstColorGetArgbLight(nullptr, 4);
    enum Col : uint32_t { DEFAULT = 1 };
    // withTeam says that the notice text has a parameter naming the team. A textId of 0 means that
    // the message must produce no notice at all.
    struct Case {
        uint32_t kind, team;
        bool observer;
        uint32_t textId; // 0: no notice
        bool withTeam;
        uint32_t color;
    };
    // Players see texts worded for their own side: kind 2 gives 2630 in green for team 1 and 2631
    // in red for team 2. Observers get 2632, which names the team, in that team's light colour, or
    // green if it has none. Some kinds differ, such as 11, which falls to white for team 3.
    const Case cases[] = {
        {0, 1, false, 2628, false, kRed},   {0, 2, false, 0, false, 0},     {0, 1, true, 0, false, 0},
        {1, 1, false, 2629, false, kRed},   {2, 1, false, 2630, false, kGreen}, {2, 2, false, 2631, false, kRed},
        {2, 2, true, 2632, true, kGreen},   {2, 3, true, 2632, true, light4},   {3, 1, false, 37712, false, kGreen},
        {3, 2, false, 54519, false, kRed},  {3, 3, true, 54520, true, light4},  {4, 1, false, 2636, false, kGreen},
        {4, 2, false, 2638, true, kRed},    {4, 1, true, 2636, false, kGreen},  {4, 3, true, 2638, true, light4},
        {5, 1, false, 2633, false, kGreen}, {5, 2, false, 2634, false, kRed},   {5, 2, true, 2635, true, kGreen},
        {6, 1, false, 2639, false, kRed},   {6, 2, false, 0, false, 0},         {6, 3, true, 2640, true, light4},
        {7, 2, false, 2641, false, kWhite}, {7, 0, true, 2641, false, kWhite},  {8, 1, false, 2642, false, kWhite},
        {9, 1, false, 2643, false, kGreen}, {9, 2, false, 2644, false, kRed},   {9, 2, true, 2645, true, kGreen},
        {10, 2, false, 28139, false, kRed}, {10, 0, false, 28139, false, kRed}, {10, 0, true, 28139, false, kGreen},
        {11, 1, false, 54746, false, kRed}, {11, 2, false, 54745, false, kGreen}, {11, 1, true, 54747, true, kRed},
        {11, 3, true, 54747, true, kWhite}, {12, 1, false, 58608, false, kRed}, {12, 2, false, 58608, false, kGreen},
        {12, 2, true, 58608, false, kWhite}, {13, 1, false, 0, false, 0},       {14, 2, false, 2646, false, kWhite},
        {15, 3, true, 2647, false, kWhite}, {16, 2, false, 0, false, 0},        {16, 3, true, 2649, true, light4},
        {17, 2, false, 0, false, 0},        {17, 2, true, 2651, true, kGreen},  {18, 1, false, 0, false, 0},
        {7, 99, false, 0, false, 0}, // a team id without records makes no notice
    };
    // The cases share one context, so the observer flag is set or cleared for each of them and not
    // carried over from the previous row.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " team " << c.team << " observer " << c.observer);
        if (c.observer)
            Ctx().playerFlags |= PLAYER_FLAG_OBSERVER;
        else
            Ctx().playerFlags &= ~PLAYER_FLAG_OBSERVER;
        s_caught.clear();
        Two(399, c.kind, c.team);
        if (!c.textId) {
            EXPECT_TRUE(s_caught.empty());
            continue;
        }
        ASSERT_EQ(s_caught.size(), 1u);
        const Caught& n = s_caught[0];
        EXPECT_EQ(FirstId(n.text), c.textId);
        // Team 3 is named by the text of its colour 4. A team without a colour is named by string
        // 3.
        const uint32_t word = c.team == 3 ? ConstColorGetTextId(4) : 3;
        const std::u16string withTeam = TextMakeCodedParams(c.textId, {TextParamCoded(10, TextMakeCoded(word))});
        EXPECT_EQ(n.text, c.withTeam ? withTeam : std::u16string(TextMakeCoded(c.textId)));
        EXPECT_EQ(n.words[0], c.color);
        EXPECT_EQ(n.second, c.kind == 14 ? std::u16string(TextMakeCoded(2653)) : u"");
    }

    // The second text of kinds 16 and 17 by the mission's map type.
    Ctx().playerFlags &= ~PLAYER_FLAG_OBSERVER;
    // The 12 is the number that message 390 stored at the start of the test.
    const std::u16string number = TextMakeCodedParams(2652, {TextParamNumber(1, 12)});
    struct MapCase {
        uint32_t mapType;
        bool second;
    };
    // Of these map types only 4 gives kinds 16 and 17 their second text. Type 0 is tested even if
    // the search returns MISSIONS, so the handler may then run with that value as its mission id.
    for (const MapCase& m : {MapCase{0, false}, MapCase{3, false}, MapCase{16, false}, MapCase{4, true}}) {
        const uint32_t mission = MissionOfMapType(m.mapType);
        if (mission == MISSIONS && m.mapType)
            continue; // the table has no such mission
        Ctx().missionId = mission;
        for (uint32_t kind : {16u, 17u}) {
            s_caught.clear();
            Two(399, kind, 1);
            ASSERT_EQ(s_caught.size(), 1u) << "map type " << m.mapType;
            EXPECT_EQ(FirstId(s_caught[0].text), kind == 16 ? 2648u : 2650u);
            EXPECT_EQ(s_caught[0].second, m.second ? number : u"") << "map type " << m.mapType;
        }
    }
}

TEST_F(MissionCliPartsTest, CollectedTextBecomesANoticeOrATextMessage) {
    // The coded string is sent in two parts, split after its first unit. The notice must hold them
    // joined in the order they came.
    const std::u16string coded = TextMakeCoded(4321);
    MissionRecText part = {430, {}};
    StrCopy(part.text, coded.substr(0, 1).c_str(), 122);
    Send(part);
    StrCopy(part.text, coded.substr(1).c_str(), 122);
    Send(part);
    Word(377, 1);
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_NOTICE).size(), 1u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_NOTICE)[0].text, coded);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_NOTICE)[0].words[0], 0xFF00FF00u);

    // 377 shows the collected text as a notice and 378 as a text message; both use up the buffer.
    // Had 377 left its text behind, this one would arrive with the earlier text in front.
    StrCopy(part.text, coded.c_str(), 122);
    Send(part);
    Id(378);
    ASSERT_EQ(CaughtOf(UI_MSG_MISSION_COLLECTED_TEXT).size(), 1u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_COLLECTED_TEXT)[0].text, coded) << "the buffer was freed after 377";

    // Text that is not a coded string is logged, not shown.
    s_caught.clear();
    StrCopy(part.text, u"plain", 122);
    Send(part);
    Word(377, 0);
    EXPECT_TRUE(s_caught.empty());
    EXPECT_TRUE(Logged("Invalid coded string"));

    // A server that never ends the text cannot grow it without bound.
    for (char16_t& c : part.text)
        c = u'a';
    for (int i = 0; i < 600; ++i)
        Send(part);
    EXPECT_TRUE(Logged("collected text passes 65536 units"));
    EXPECT_LE(Ctx().textBuffer.Count(), MISSION_COLLECTED_TEXT_LIMIT);
}

// ---- observing -----------------------------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, ObserveListCommitsAndRefreshesAtMostTwiceAMinute) {
    // The list is built in two steps: each 412 adds a game to a pending list, and 413 puts that
    // list in place of the current one. The record names one team, so only teams[0] may have a
    // name afterwards.
    MissionRecObserve m = {412, 7, 1, 2, 3, 4, 5, 1, {}};
    StrCopy(m.teams[0].name, u"Red", 48);
    Send(m);
    EXPECT_EQ(MissionCliObserveGetCount(), 0u) << "pending until 413";
    m.key = 8;
    Send(m);
    Id(413);
    ASSERT_EQ(MissionCliObserveGetCount(), 2u);
    EXPECT_EQ(MissionCliObserveGetByIndex(1)->gameKey, 8u);
    ASSERT_TRUE(MissionCliObserveFind(7));
    EXPECT_EQ(Str(MissionCliObserveFind(7)->teams[0].name), u"Red");
    EXPECT_FALSE(MissionCliObserveFind(7)->teams[1].name) << "a team beyond the count is zero";
    // Committing with nothing pending gives an empty list and does not keep the old one.
    Id(413);
    EXPECT_EQ(MissionCliObserveGetCount(), 0u);

    MissionCliObserveRequest(9);
    EXPECT_TRUE(Logged("context->observeTable.Find(gameKey)"));
    // The request above is not part of this check, so whatever it sent is dropped before the
    // refreshes are counted.
    s_sent.clear();
    // The first refresh asks the server with 142. A second one 14999 ms later is within the 15000
    // ms wait, so it sends nothing and only broadcasts the list already held.
    MissionCliObserveRefresh();
    Advance(14999);
    MissionCliObserveRefresh();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{142});
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_OBSERVE_LIST).size(), 3u) << "the two 413s and the local answer";
    // This completes 15000 ms since the request was sent, and the next refresh may ask again.
    Advance(1);
    MissionCliObserveRefresh();
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{142, 142}));
}

// ---- tournaments --------------------------------------------------------------------------------------------
TEST_F(MissionCliPartsTest, ABatchFillsTheOtherSetAndSwapsOnce) {
    // Outside a batch a tournament goes straight into the current set and is announced at once.
    Tourn(5, 2, 1, 60);
    EXPECT_EQ(CaughtIds(), std::vector<uint32_t>{UI_MSG_MISSION_TOURNAMENTS});
    s_caught.clear();
    // From 366 to 367 new tournaments go into a second set while readers keep the old one, so the
    // windows never see a half-filled list. The swap replaces the whole set: 5 is gone because the
    // batch did not repeat it.
    Id(366);
    Tourn(6, 2, 1, 60);
    Tourn(7, 2, 1, 60);
    EXPECT_TRUE(MissionCliTournGet(5)) << "the windows read the current set";
    EXPECT_FALSE(MissionCliTournGet(6));
    EXPECT_TRUE(s_caught.empty());
    Id(367);
    EXPECT_EQ(CaughtIds(), (std::vector<uint32_t>{UI_MSG_MISSION_CHALLENGES, UI_MSG_MISSION_TOURNAMENTS}));
    EXPECT_FALSE(MissionCliTournGet(5));
    EXPECT_EQ(MissionCliTournGetCount(), 2u);
    uint32_t cursor = 0;
    EXPECT_EQ(MissionCliTournNext(&cursor)->id, 6u);
    EXPECT_EQ(MissionCliTournNext(&cursor)->id, 7u);
    EXPECT_FALSE(MissionCliTournNext(&cursor));

    // A 367 with no batch open and a 366 inside an open one are both reported. The batch closed
    // after that received nothing, so the current set becomes empty.
    Id(367);
    EXPECT_TRUE(Logged("IsBatching()"));
    Id(366);
    Id(366);
    EXPECT_TRUE(Logged("!IsBatching()"));
    Id(367);
    EXPECT_EQ(MissionCliTournGetCount(), 0u);

    // A replaced id does not count twice; a large id is refused (no array of gigabytes).
    Tourn(6, 2, 1, 60);
    Tourn(6, 2, 3, 60);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    EXPECT_EQ(MissionCliTournGet(6)->state, 3u);
    Tourn(0x80000000u, 2, 1, 60);
    EXPECT_TRUE(Logged("tournament 2147483648: id beyond 65536; refused"));
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    EXPECT_FALSE(MissionCliTournGet(0x80000000u));
    // Messages that refer to a tournament need the same care as the one that creates it: with
    // these ids they must neither reach past the array nor change the count.
    Word(369, 0x80000000u);
    Word(370, 0xFFFFFFFFu);
    Three(376, 0x80000000u, 1, 1);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    Word(369, 6);
    EXPECT_EQ(MissionCliTournGetCount(), 0u);
}

TEST_F(MissionCliPartsTest, RoundsTakeThePendingMatchesInOrder) {
    // The three matches wait in the pending list until 376 assigns them to round 2 of tournament 3
    // with the value 9. Their sequence numbers start at 1, although the getter's index starts at
    // 0.
    Tourn(3, 2, 1, 60);
    Match(11);
    Match(12);
    Match(13);
    Three(376, 3, 2, 9);
    // Checked first at the highest index, because the loop below uses the results without testing
    // for null.
    ASSERT_TRUE(MissionCliTournGetMatch(3, 2, 2));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(MissionCliTournGetMatch(3, 2, i)->a, 11 + i);
        EXPECT_EQ(MissionCliTournGetMatch(3, 2, i)->sequence, i + 1);
    }
    EXPECT_EQ(MissionCliTournGetRoundValue(3, 2), 9u);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_ROUND).size(), 1u);
    // For an unknown tournament the pending matches are freed.
    Match(20);
    Three(376, 4, 1, 1);
    Three(376, 3, 2, 5);
    EXPECT_FALSE(MissionCliTournGetMatch(3, 2, 0)) << "the round's old matches went, nothing was pending";
    EXPECT_EQ(MissionCliTournGetRoundValue(3, 2), 5u);

    // Reports: one within 2 s, the value 0 after a minute.
    s_sent.clear();
    Advance(2000);
    // This report is sent and returns 0. The next call, 1500 ms later, sends nothing and returns
    // the time since the last report.
    EXPECT_EQ(MissionCliTournReportRound(3, 2), 0u);
    Advance(1500);
    EXPECT_EQ(MissionCliTournReportRound(3, 2), 1500u);
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{149});
    EXPECT_EQ(s_sent[0].Word(1), 3u);
    EXPECT_EQ(s_sent[0].Word(2), 2u);
    EXPECT_EQ(s_sent[0].Word(3), 5u);
    // The last report sent is now 1500 + 58500 = 60000 ms old, and the round's value 5 still goes
    // out. The next gap is 60001 ms, and from there on the value sent is 0.
    Advance(58500);
    MissionCliTournReportRound(3, 2);
    EXPECT_EQ(s_sent.back().Word(3), 5u) << "exactly a minute";
    Advance(60001);
    MissionCliTournReportRound(3, 2);
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{149, 149, 149}));
    EXPECT_EQ(s_sent.back().Word(3), 0u);
    // The result is 0 here as well, as it was for a report that was sent, so the unchanged number
    // of sent messages is the real check.
    EXPECT_EQ(MissionCliTournReportRound(3, 7), 0u);
    EXPECT_EQ(s_sent.size(), 3u) << "no such round";

    // The pending list is bounded.
    for (uint32_t i = 0; i <= MISSION_PENDING_MATCH_LIMIT; ++i)
        Match(i);
    EXPECT_TRUE(Logged("pending matches pass 4096"));
}

TEST_F(MissionCliPartsTest, TheCountdownNoticeFollowsTheBestChallenge) {
    // The context stores a mission id and not a map type, so missions of types 4 and 15 are looked
    // up first. The assertions below stop the test if there is none, as the table would then mean
    // nothing.
    const uint32_t type4 = MissionOfMapType(4), type15 = MissionOfMapType(15);
    ASSERT_NE(type4, MISSIONS);
    ASSERT_NE(type15, MISSIONS);
    struct Case {
        uint32_t mission, kind, state, challengeState;
        uint32_t stringId, noticeKind; // stringId 0: no notice
    };
    // Kind 1 gives a notice on type 4 but not on type 15, kind 0 gives one on type 15, and kind 2
    // on both. For kind 2 the tournament's state and the challenge's state together choose the
    // text, and some challenge states give none.
    const Case cases[] = {
        {type4, 1, 1, 1, 59884, 4},   {type15, 1, 1, 1, 0, 0},      {type15, 0, 1, 4, 59884, 4},
        {type4, 0, 1, 1, 0, 0},       {type4, 2, 3, 6, 59901, 4},   {type4, 2, 2, 1, 63053, 4},
        {type4, 2, 2, 7, 61782, 5},   {type4, 2, 1, 2, 0, 0},       {type4, 2, 1, 13, 0, 0},
        {type4, 2, 1, 0, 0, 0},       {type15, 2, 2, 12, 61782, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.mission << " kind " << c.kind << " state " << c.state
                                        << " challenge " << c.challengeState);
        Ctx().missionId = c.mission;
        s_caught.clear();
        // An empty batch removes the tournaments of the previous row, so that they cannot compete
        // with this one.
        Id(366);
        Id(367); // empties both sets; a notice shown before is withdrawn
        s_caught.clear();
        Tourn(9, c.kind, c.state, 100);
        Challenge(9, c.challengeState);
        const std::vector<Caught> notices = CaughtOf(UI_MSG_MISSION_TOURN_NOTICE);
        if (!c.stringId) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_FALSE(notices.empty());
        // The last notice is the one to check, because the tournament and the challenge arrive
        // separately and more than one notice may have been broadcast.
        EXPECT_EQ(FirstId(notices.back().text), c.stringId);
        EXPECT_EQ(notices.back().words[0], c.noticeKind);
        EXPECT_EQ(notices.back().words[1], 9u);
        EXPECT_EQ(notices.back().words[2], 100u);
    }

    // The format text is the constant routine's, with the tournament's numbers.
    Ctx().missionId = type4;
    Id(366);
    Id(367);
    s_caught.clear();
    Tourn(9, 2, 3, 100, 2);
    Challenge(9, 1);
    // The members are in the order format kind, f[10], f[12] of the helper's record: 2, 3 and 5.
    // The last two also appear as number parameters 1 and 2 of the expected text.
    const ConstTournamentRound round = {2, 3, 5};
    const std::u16string format = ConstTournamentFormatRound(&round);
    const std::u16string want =
        TextMakeCodedParams(59901, {TextParamCoded(10, TextMakeCoded(509)), TextParamCoded(11, format.c_str()),
                                    TextParamNumber(1, 3), TextParamNumber(2, 5)});
    ASSERT_FALSE(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).empty());
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).back().text, want);

    // The smaller remaining time wins; time passes.
    Tourn(4, 2, 1, 50);
    Challenge(4, 1);
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).back().words[1], 4u);
    // 20 seconds pass and 50 - 20 = 30 remain. The notice is brought up to date by the refresh
    // call.
    Advance(20000);
    MissionCliTournRefreshNotice();
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).back().words[2], 30u);
    // In all 220 seconds have passed, more than either countdown, so the remaining time must stop
    // at 0 and not wrap to a huge unsigned number.
    Advance(200000);
    MissionCliTournRefreshNotice();
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).back().words[2], 0u) << "0 once past";

    // Once none qualifies: {0, 0, 0, 0}, once.
    s_caught.clear();
    // Taking away the challenge of tournament 4 lets the notice fall back to 9; taking away that
    // of 9 leaves none, and the empty notice tells the windows to drop what they show.
    Two(373, 4, 0);
    Two(373, 9, 0);
    std::vector<Caught> notices = CaughtOf(UI_MSG_MISSION_TOURN_NOTICE);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].text, u"");
    EXPECT_EQ(notices[1].words[0], 0u);
    EXPECT_EQ(notices[1].words[1], 0u);
    EXPECT_EQ(notices[1].words[2], 0u);
    // With nothing to show and the empty notice already sent, a refresh must stay silent, so the
    // count remains 2.
    MissionCliTournRefreshNotice();
    EXPECT_EQ(CaughtOf(UI_MSG_MISSION_TOURN_NOTICE).size(), 2u);
}

} // namespace MissionCliPartsTestLocal

namespace MissionCliPartsTestLocal {

// The party client shows a tournament's offers only for tournaments the mission client
// knows, by the player's challenge there.
TEST_F(MissionCliPartsTest, PartyOffersFollowTheKnownTournaments) {
    ASSERT_TRUE(PropContextGetSlot(PROP_SLOT_PARTY)) << "the party client's context";
    // Must have the same layout as message 434, because the party client's handler receives it as
    // a bare pointer.
    struct Offer {
        uint32_t id, slot, kind;
        char16_t name[32];
        uint32_t value, flag, tournament;
    };
    // Message 434 belongs to the party client and not to the mission client, so its handler is
    // looked up in that client's own rows and called directly.
    const GcGameModuleRows* rows = PartyCliGetRows();
    auto offer = [&](uint32_t slot, uint32_t kind, uint32_t tournament) {
        const Offer m = {434, slot, kind, u"o", 0, 0, tournament};
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == 434)
                rows->recvRows[i].dispatch(&m, nullptr);
    };
    offer(0, 1, 0);  // no tournament: always shown
    offer(1, 1, 8);  // unknown tournament: hidden
    offer(2, 6, 9);  // kind 6 with a challenge: hidden
    offer(3, 7, 9);  // kind 7 with a challenge: shown
    offer(4, 8, 10); // kind 8 without a challenge: hidden
    offer(5, 6, 10); // kind 6 without a challenge: shown
    // The tournaments arrive after the offers that refer to them, so the filter has to work when
    // the offers are listed and not when they are received. Tournament 8 is never sent, and only 9
    // gets a challenge.
    Tourn(9, 2, 1, 60);
    Tourn(10, 2, 1, 60);
    Challenge(9, 4);
    std::vector<uint32_t> shown;
    uint32_t cursor = 0;
    // The cursor starts at 0 and is moved on by each call; a null result ends the list.
    while (const PartyOffer* o = PartyCliNextOffer(&cursor))
        shown.push_back(o->slot);
    EXPECT_EQ(shown, (std::vector<uint32_t>{0, 3, 5}));
}

} // namespace MissionCliPartsTestLocal
