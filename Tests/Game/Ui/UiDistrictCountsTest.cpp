// District counts: one request per (mission, territory) until the answer is 31 s old,
// answers and failures taken from the network client's posted results and told to the
// windows, the session's portal login first, and the records dropped when the game
// connection ends (across a wrap of the millisecond tick).
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Time.h"
#include "Game/Ui/UiDistrict.h"

#include <memory>
#include <string>
#include <vector>

namespace UiDistrictCountsTestLocal {

// Login and Request write to the same list, so comparing it checks their order as well as their
// number.
std::vector<std::string> s_calls;
// What HasSession answers; SetUp puts it back to true for each test.
bool s_session = true;

bool HasSession() {
    return s_session;
}
void Login() {
    s_calls.push_back("login");
}
// Only logs the call. No answer follows by itself, so a request stays in flight until the test
// posts a result.
void Request(uint32_t gameType, uint32_t missionId, int32_t territory) {
    s_calls.push_back("request " + std::to_string(gameType) + " " + std::to_string(missionId) + " " +
                      std::to_string(territory));
}
uint32_t GameTypeOf(uint32_t missionId) {
    return missionId % 7;
}

// The network client's result record: result, game type, mission, territory, total, 11 counts.
std::vector<uint8_t> Result(uint32_t result, uint32_t mission, int32_t territory,
                            std::vector<uint32_t> counts = {}, uint32_t bytes = UI_DISTRICT_COUNTS_RESULT_BYTES) {
    // Built at full size and cut at the end, so the writes at fixed offsets stay inside the buffer
    // even when the caller wants 3 bytes.
    std::vector<uint8_t> r(UI_DISTRICT_COUNTS_RESULT_BYTES, 0);
    StoreLe32(r.data(), result);
    StoreLe32(r.data() + 4, GameTypeOf(mission));
    StoreLe32(r.data() + 8, mission);
    StoreLe32(r.data() + 12, (uint32_t)territory);
    uint32_t total = 0;
    // The counts start at byte 20, after five 32-bit fields, so the eleventh sits at byte 60.
    // Languages that are not given stay 0.
    for (size_t i = 0; i < counts.size() && i < UI_DISTRICT_COUNT_LANGUAGES; ++i) {
        StoreLe32(r.data() + 20 + 4 * i, counts[i]);
        total += counts[i];
    }
    StoreLe32(r.data() + 16, total);
    // Cutting makes the damaged records: 40 bytes leave room for five counts, 4 bytes hold just
    // the result code, and 3 bytes not even that.
    r.resize(bytes);
    return r;
}

class UiDistrictCountsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_calls.clear();
        s_session = true;
        const UiDistrictCountsNetProcs procs = {HasSession, Login, Request, GameTypeOf};
        // The procs are in place before the context is created, and TearDown takes them away after
        // it is destroyed.
        UiDistrictCountsSetNetProcs(&procs);
        UiDistrictCountsCreate();
        // Each recorded message carries two values, the mission and the territory.
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{UI_MSG_DISTRICT_COUNTS, 2}});
    }
    void TearDown() override {
        // One test destroys the context itself, so it may already be gone here.
        if (UiDistrictCountsExists())
            UiDistrictCountsDestroy();
        UiDistrictCountsSetNetProcs(nullptr);
        m_recorder.reset();
        FrameTest::TearDown();
    }
    // The result as the event layer hands it over: event 35's head, then the record.
    void Post(uint32_t kind, const std::vector<uint8_t>& record) {
        // The head carries the record's own length, so a shortened record is announced with its
        // shortened size.
        EventPostMsg head = {kind, 0, (uint32_t)record.size()};
        std::vector<uint8_t> payload(sizeof(head));
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), record.begin(), record.end());
        Dispatch(EVENT_POST, payload.data(), (uint32_t)payload.size());
    }
    // The unsigned subtraction gives the right step across a wrap too: 2000 ms on from 0xFFFFFFFF
    // - 1000 is tick 999. The check matters because the tests rely on limits that are exact to one
    // millisecond.
    static void AdvanceTo(uint32_t tick) {
        TimeAdvance(tick - TimeGetMs());
        ASSERT_EQ(tick, TimeGetMs());
    }
    static void Advance(uint32_t ms) { AdvanceTo(TimeGetMs() + ms); }
    // Keeps the order of the module's own list, so the comparisons in the tests check that order
    // too.
    static std::vector<std::pair<uint32_t, int32_t>> Records() {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const DistrictCounts::QueryRecord* r = UiDistrictCountsFirst(); r; r = UiDistrictCountsNext(r))
            out.emplace_back(r->missionId, r->territory);
        return out;
    }
    // Handed out by reference so that a test can clear what earlier steps recorded.
    std::vector<UiMsgRecord>& Broadcasts() { return m_recorder->Messages(); }
    std::unique_ptr<UiMsgRecorder> m_recorder;
};

// State 0 means no record for the pair, 1 a request in flight or a fresh answer, and 2 an answer
// that is due for renewal. Asking again in state 1 sends nothing.
TEST_F(UiDistrictCountsTest, OneRequestUntilTheAnswerIsThirtyOneSecondsOld) {
    UiDistrictCountsRequest(12, 2);
    UiDistrictCountsRequest(12, 2);
    EXPECT_EQ(s_calls, std::vector<std::string>{"request 5 12 2"}) << "two in a row send one";
    EXPECT_EQ(1u, UiDistrictCountsGetState(12, 2));
    EXPECT_EQ(0u, UiDistrictCountsGetState(12, 3));

    // Values in the first, third and last places, with zeros between, would show a count read from
    // the wrong offset.
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 12, 2, {4, 0, 3, 0, 0, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(Broadcasts(), (std::vector<UiMsgRecord>{{UI_MSG_DISTRICT_COUNTS, {12, 2}}}));
    EXPECT_EQ(4u, UiDistrictCountsGet(12, 2, 0));
    EXPECT_EQ(3u, UiDistrictCountsGet(12, 2, 2));
    EXPECT_EQ(9u, UiDistrictCountsGet(12, 2, 10));

    // The limit is tested from both sides: at 30,999 ms the answer is still fresh, and one more
    // millisecond makes it 31,000 and stale.
    Advance(30999);
    UiDistrictCountsRequest(12, 2);
    EXPECT_EQ(1u, s_calls.size()) << "a fresh answer asks nothing";
    EXPECT_EQ(1u, UiDistrictCountsGetState(12, 2));
    Advance(1);
    EXPECT_EQ(2u, UiDistrictCountsGetState(12, 2));
    UiDistrictCountsRequest(12, 2);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"request 5 12 2", "request 5 12 2"}));
    EXPECT_EQ(4u, UiDistrictCountsGet(12, 2, 0)) << "the old counts stay until the new ones come";
    // The second request reuses the existing record and does not add another for the same pair.
    EXPECT_EQ(1u, Records().size());
}

// Each post differs from the expected answer in one respect, so any one of them being accepted
// would show as a broadcast, a new record or a count of 7.
TEST_F(UiDistrictCountsTest, ResultsNobodyAskedForAndOtherKindsChangeNothing) {
    UiDistrictCountsRequest(12, 2);
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 12, 3, {7}));     // another territory
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 13, 2, {7}));     // another mission
    Post(UI_DISTRICT_COUNTS_RESULT + 1, Result(0, 12, 2, {7})); // another request's result
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 12, 2, {7}, 3));  // too short to hold a result
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{12, 2}}), Records());
    EXPECT_EQ(1u, UiDistrictCountsGetState(12, 2));
    // The flag is read directly because state 1 alone cannot tell a request in flight from a fresh
    // answer.
    EXPECT_TRUE(UiDistrictCountsFind(12, 2)->requestInFlight);
    EXPECT_EQ(0u, UiDistrictCountsGet(12, 2, 0));
}

// A request that fails reads as answered with no districts, so a waiting selector goes
// on; when the failure names no (mission, territory) every request in flight ends so.
TEST_F(UiDistrictCountsTest, AFailedRequestEndsWithZeroCountsAndOneBroadcast) {
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        // The territory is sent as an unsigned value, hence the cast of -2.
        std::vector<UiMsgRecord> broadcasts;
    } cases[] = {
        {"a result code", Result(9, 12, 2, {5, 5}), {{UI_MSG_DISTRICT_COUNTS, {12, 2}}}},
        {"a success without its counts", Result(0, 12, 2, {5, 5}, 40), {{UI_MSG_DISTRICT_COUNTS, {12, 2}}}},
        {"no mission named", Result(9, 12, 2, {}, 4),
         {{UI_MSG_DISTRICT_COUNTS, {12, 2}}, {UI_MSG_DISTRICT_COUNTS, {30, (uint32_t)-2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's records; otherwise its answered (12, 2) could still be fresh,
        // and no new request would go out.
        UiDistrictCountsReset();
        UiDistrictCountsRequest(12, 2);
        UiDistrictCountsRequest(20, 2);
        UiDistrictCountsRequest(30, -2);
        // Leaves (12, 2) and (30, -2) in flight, so the failure that names no mission must reach
        // those two and pass over (20, 2). This answer broadcasts as well, which is why the list
        // is cleared next.
        Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 20, 2, {6})); // answered: not in flight any more
        Broadcasts().clear();
        s_calls.clear();
        Post(UI_DISTRICT_COUNTS_RESULT, c.record);
        EXPECT_EQ(c.broadcasts, Broadcasts());
        const DistrictCounts::QueryRecord* r = UiDistrictCountsFind(12, 2);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->requestInFlight);
        // The failed record may carry counts of 5, but they must not be taken over.
        EXPECT_EQ(0u, UiDistrictCountsGet(12, 2, 0));
        EXPECT_EQ(1u, UiDistrictCountsGetState(12, 2));
        EXPECT_EQ(6u, UiDistrictCountsGet(20, 2, 0)) << "an answered record keeps its counts";
        // The same failure again, now that nothing is in flight, tells nobody.
        Broadcasts().clear();
        Post(UI_DISTRICT_COUNTS_RESULT, c.record);
        EXPECT_TRUE(Broadcasts().empty());
        // A failure counts as an answer given at that moment, so the next request waits out the
        // same time as after a success.
        UiDistrictCountsRequest(12, 2);
        EXPECT_TRUE(s_calls.empty()) << "not before the 31 s";
        Advance(UI_DISTRICT_COUNTS_FRESH_MS);
        UiDistrictCountsRequest(12, 2);
        EXPECT_EQ(s_calls, std::vector<std::string>{"request 5 12 2"});
    }
}

TEST_F(UiDistrictCountsTest, WithoutASessionThePortalLoginComesFirst) {
    s_session = false;
    UiDistrictCountsRequest(40, 1);
    // The request goes out in the same call, right behind the login, without waiting for any reply
    // to it.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"login", "request 5 40 1"}));
}

// Old answers go across a wrap of the tick; a record never answered goes too, even at
// a tick so small that its marker would look recent.
TEST_F(UiDistrictCountsTest, ExpireDropsOldAndUnansweredRecords) {
    // Starts just short of the wrap, so the first answer is stamped with a huge tick and the
    // second, 2000 ms later, with 999. Comparing the ticks directly instead of by their difference
    // would get the ages wrong.
    AdvanceTo(0xFFFFFFFFu - 1000);
    UiDistrictCountsRequest(1, 2);
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 1, 2, {1}));
    Advance(2000); // past the wrap
    UiDistrictCountsRequest(2, 2);
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 2, 2, {2}));
    UiDistrictCountsExpire();
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1, 2}, {2, 2}}), Records());
    // Brings the first record to exactly the keep time, which is still kept; one millisecond more
    // drops it. The second record is 2000 ms younger and stays.
    Advance(UI_DISTRICT_COUNTS_KEEP_MS - 2000);
    UiDistrictCountsExpire();
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1, 2}, {2, 2}}), Records()) << "300,999 ms is kept";
    Advance(1);
    UiDistrictCountsExpire();
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{2, 2}}), Records());

    UiDistrictCountsReset();
    // The tick is already past 1000, so this moves it forward through another wrap. The reset
    // before it leaves no older record to take part.
    AdvanceTo(1000);
    UiDistrictCountsRequest(3, 2); // in flight, never answered
    UiDistrictCountsExpire();
    EXPECT_TRUE(Records().empty());
    Broadcasts().clear();
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 3, 2, {1}));
    EXPECT_TRUE(Broadcasts().empty()) << "the late answer finds no record";
}

// The pair (12, 2) exists, so each call has a single fault: a missing record, then language 11
// where 10 is the last, then a second context. Reading counts of a missing record asserts, whereas
// asking for its state gives 0.
TEST_F(UiDistrictCountsTest, OnlyExistingRecordsAndLanguagesAreRead) {
    UiDistrictCountsRequest(12, 2);
    EXPECT_ASSERT_DEATH(UiDistrictCountsGet(12, 3, 0), "queryRecord");
    EXPECT_ASSERT_DEATH(UiDistrictCountsGet(12, 2, UI_DISTRICT_COUNT_LANGUAGES),
                        "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    EXPECT_ASSERT_DEATH(UiDistrictCountsCreate(), "!DistrictCounts::s_context");
}

// The request is still in flight at the destroy, so its answer would have been broadcast had the
// module gone on listening. Afterwards even the state query asserts, since it needs the context.
TEST_F(UiDistrictCountsTest, DestroyStopsListeningAndFreesTheRecords) {
    UiDistrictCountsRequest(12, 2);
    UiDistrictCountsDestroy();
    EXPECT_FALSE(UiDistrictCountsExists());
    Post(UI_DISTRICT_COUNTS_RESULT, Result(0, 12, 2, {1}));
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_ASSERT_DEATH(UiDistrictCountsGetState(12, 2), "DistrictCounts::s_context");
}

} // namespace UiDistrictCountsTestLocal
