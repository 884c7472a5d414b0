// Writing prefs back: the flush deadlines on the context's clock, seen through the
// writer calls; playback; dropped account changes at a new login; the local flush.
#include "Tests/Game/Pref/PrefTestFixture.h"

#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"

namespace PrefFlushTestLocal {

namespace {

// The times (ms after the test's start) at which each writer call was made.
struct Write {
    uint32_t kind;
    uint32_t location;
    uint32_t atMs;
    bool operator==(const Write&) const = default;
};

class PrefFlushTest : public PrefTest {
protected:
    void SetUp() override {
        PrefTest::SetUp();
        m_start = Now();
    }
    // Steps the clock 100 ms at a time up to the time given.
    void RunTo(uint32_t ms) {
        while ((int32_t)(Now() - m_start - ms) < 0)
            Advance(100);
    }
    std::vector<Write> Seen() {
        std::vector<Write> out;
        for (const auto& w : Writes())
            out.push_back({w.kind, w.location, w.timeMs - m_start});
        return out;
    }
    uint32_t m_start = 0;
};

constexpr uint32_t PACK = 0, LOCAL = 1;
constexpr unsigned ACCT_FLAG = 22, LOCAL_FLAG = 20, ACCT_WINDOW = 3;

void MoveWindow(unsigned window, float left) {
    PrefWindow record;
    PrefGetWindow(window, &record);
    record.left = left;
    PrefSetWindow(window, &record);
}

TEST_F(PrefFlushTest, TwoFlagChangesFlushThreeSecondsAfterTheFirst) {
    PrefSetFlag(ACCT_FLAG, 1);
    RunTo(2000);
    PrefSetFlag(ACCT_FLAG, 0);
    RunTo(2900);
    EXPECT_TRUE(Seen().empty());
    RunTo(10000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 3000}}));
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
}

TEST_F(PrefFlushTest, FirstWindowChangeFlushesAfterThirtySeconds) {
    MoveWindow(ACCT_WINDOW, 100);
    RunTo(29900);
    EXPECT_TRUE(Seen().empty());
    RunTo(40000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 30000}}));
}

TEST_F(PrefFlushTest, ValueChangeLongAfterAWindowChangeFlushesAtOnce) {
    MoveWindow(ACCT_WINDOW, 100);
    RunTo(5000);
    PrefSetFlag(ACCT_FLAG, 1);
    Advance(0);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 5000}}));
}

TEST_F(PrefFlushTest, LaterChangesNeverPushTheDeadlineBack) {
    // A flag change at 0 sets 3,000 ms; window changes after it keep that deadline.
    PrefSetFlag(ACCT_FLAG, 1);
    RunTo(2000);
    MoveWindow(ACCT_WINDOW, 100);
    RunTo(2500);
    MoveWindow(ACCT_WINDOW, 200);
    RunTo(40000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 3000}}));
}

TEST_F(PrefFlushTest, LocationsFlushApart) {
    PrefSetFlag(LOCAL_FLAG, 1);
    RunTo(1000);
    PrefSetFlag(ACCT_FLAG, 1);
    RunTo(1500);
    PrefSetFlag(49, 1); // character
    RunTo(10000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{LOCAL, PREF_LOCATION_LOCAL, 3000},
                                          {PACK, PREF_LOCATION_ACCT, 4000},
                                          {PACK, PREF_LOCATION_CHAR, 4500}}));
}

// The account's carrier takes no blob while the one before is still being stored: the
// changes stay unsaved and are offered again three seconds later.
TEST_F(PrefFlushTest, AnAccountBlobTheCarrierCannotTakeYetIsOfferedAgain) {
    GcAccountSetBlobStatus(NET_PENDING);
    PrefSetFlag(ACCT_FLAG, 1);
    RunTo(3500);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 3000}}));
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));
    GcAccountSetBlobStatus(0);
    RunTo(10000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{PACK, PREF_LOCATION_ACCT, 3000}, {PACK, PREF_LOCATION_ACCT, 6000}}));
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    GcAccountResetForTests();
}

TEST_F(PrefFlushTest, PlaybackMarksNothingAndWritesNothing) {
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    PrefSetFlag(ACCT_FLAG, 1);
    PrefSetFlag(LOCAL_FLAG, 1);
    MoveWindow(ACCT_WINDOW, 100);
    PrefFlushLocal();
    EXPECT_EQ(PrefGetFlag(ACCT_FLAG), 1u); // the values change all the same
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        EXPECT_FALSE(PrefIsDirty(location));
    RunTo(60000);
    EXPECT_TRUE(Seen().empty());
}

TEST_F(PrefFlushTest, NewLoginDropsUnsavedAccountAndCharacterChanges) {
    PrefSetFlag(ACCT_FLAG, 1);
    PrefSetFlag(49, 1);
    PrefSetFlag(LOCAL_FLAG, 1);
    RunTo(1000);
    PrefResetAccountChar();
    RunTo(60000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{LOCAL, PREF_LOCATION_LOCAL, 3000}}));
    EXPECT_EQ(PrefGetFlag(ACCT_FLAG), 0u);
}

TEST_F(PrefFlushTest, LocalFlushWritesNowAndLeavesTheTimer) {
    PrefFlushLocal(); // nothing unsaved: nothing written
    EXPECT_TRUE(Seen().empty());
    PrefSetFlag(LOCAL_FLAG, 1);
    RunTo(1000);
    PrefFlushLocal();
    RunTo(10000);
    EXPECT_EQ(Seen(), (std::vector<Write>{{LOCAL, PREF_LOCATION_LOCAL, 1000}, {LOCAL, PREF_LOCATION_LOCAL, 3000}}));
}

} // namespace

} // namespace PrefFlushTestLocal
