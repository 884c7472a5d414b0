// The person notices: merging by kind and character name, the two-second delay that a
// second event does not restart, the order of hand-on, clearing, an event without a
// character name, and our own callers' faults. Frames advance a hand-driven clock and
// tick the list by the milliseconds it moved, as the game view does.
#include "Game/Ui/Game/GmPerson.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <string>
#include <vector>

namespace {

struct Seen {
    uint32_t type;
    std::u16string characterName, friendName, guildMemberName;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> s_dispatched;

void Observe(const PersonNotice* notice) {
    s_dispatched.push_back({notice->type, notice->characterName, notice->friendName, notice->guildMemberName});
}

std::vector<Seen> Pending() {
    std::vector<Seen> pending;
    PersonNotice notice;
    for (unsigned i = 0; PersonGetPending(i, &notice); ++i)
        pending.push_back({notice.type, notice.characterName, notice.friendName, notice.guildMemberName});
    return pending;
}

class GmPersonTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestTickClock::s_tick = 1000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        m_last = ExeTimeGetMs();
        s_dispatched.clear();
        PersonSetDispatchObserver(Observe);
        PersonCreate();
    }
    void TearDown() override {
        PersonDestroy();
        PersonSetDispatchObserver(nullptr);
        ExeTimeSetClockSource(nullptr);
    }
    // Moves the clock on by ms and ticks the list by what it measured.
    void Frame(uint32_t ms) {
        TestTickClock::s_tick += ms;
        const uint32_t now = ExeTimeGetMs();
        PersonTick((float)(now - m_last) / 1000.0f);
        m_last = now;
    }
    uint32_t m_last = 0;
};

TEST_F(GmPersonTest, AFriendWhoIsAlsoAGuildMemberComingOnLineYieldsOneNoticeWithBothNames) {
    PersonNotifyFriendOnline(u"Ann", u"Ann Warden");
    Frame(1500);
    PersonNotifyGuildMemberOnline(u"Annie", u"ANN WARDEN");
    EXPECT_EQ(Pending(), (std::vector<Seen>{{PERSON_NOTIFY_ONLINE, u"Ann Warden", u"Ann", u"Annie"}}));
    Frame(400);
    EXPECT_TRUE(s_dispatched.empty()) << "1.9 s: still waiting";
    Frame(150);
    EXPECT_EQ(s_dispatched, (std::vector<Seen>{{PERSON_NOTIFY_ONLINE, u"Ann Warden", u"Ann", u"Annie"}}))
        << "the second event did not restart the delay: handed on 2 s after the first";
    EXPECT_TRUE(Pending().empty());
}

TEST_F(GmPersonTest, OffAndOnLineWithinTheDelayAreTwoNoticesHandedOnInTheOrderTheyWereMade) {
    PersonNotifyFriendOffline(u"Bran", u"Bran Oak");
    Frame(300);
    PersonNotifyFriendOnline(u"Bran", u"Bran Oak");
    EXPECT_EQ(Pending().size(), 2u);
    Frame(1800);
    EXPECT_EQ(s_dispatched, (std::vector<Seen>{{PERSON_NOTIFY_OFFLINE, u"Bran Oak", u"Bran", u""}}));
    Frame(300);
    EXPECT_EQ(s_dispatched, (std::vector<Seen>{{PERSON_NOTIFY_OFFLINE, u"Bran Oak", u"Bran", u""},
                                               {PERSON_NOTIFY_ONLINE, u"Bran Oak", u"Bran", u""}}));
    // One long frame hands on every notice due, in list order.
    PersonNotifyGuildMemberOnline(u"C", u"Cara");
    PersonNotifyGuildMemberOffline(u"D", u"Dane");
    s_dispatched.clear();
    Frame(5000);
    EXPECT_EQ(s_dispatched, (std::vector<Seen>{{PERSON_NOTIFY_ONLINE, u"Cara", u"", u"C"},
                                               {PERSON_NOTIFY_OFFLINE, u"Dane", u"", u"D"}}));
}

TEST_F(GmPersonTest, OnlyNamesThatDifferInAsciiCaseAreMerged) {
    const struct {
        const char16_t* first;
        const char16_t* second;
        bool merged;
    } cases[] = {
        {u"Ann Warden", u"ann warden", true},
        {u"Ann Warden", u"ANN WARDEN", true},
        {u"Ann Warden", u"Ann Warden", true},
        {u"\u00c9lan", u"\u00e9lan", false}, // letters outside ASCII keep their case
        {u"Ann Warden", u"Ann Warde", false},
        {u"Ann Warden", u"Ann  Warden", false},
    };
    for (const auto& c : cases) {
        PersonClear();
        PersonNotifyFriendOnline(u"F", c.first);
        PersonNotifyGuildMemberOnline(u"G", c.second);
        EXPECT_EQ(Pending().size(), c.merged ? 1u : 2u) << &c - cases;
    }
    // Other kinds never merge, whatever the name.
    PersonClear();
    PersonNotifyFriendOnline(u"F", u"Same");
    PersonNotifyFriendOffline(u"F", u"Same");
    EXPECT_EQ(Pending().size(), 2u);
    // A second event of the same kind and role takes the later name.
    PersonNotifyFriendOnline(u"F2", u"same");
    EXPECT_EQ(Pending()[0], (Seen{PERSON_NOTIFY_ONLINE, u"Same", u"F2", u""}));
}

TEST_F(GmPersonTest, ClearingDropsThePendingNoticesUnseen) {
    PersonNotifyFriendOnline(u"Ann", u"Ann Warden");
    PersonNotifyGuildMemberOffline(u"Bran", u"Bran Oak");
    Frame(1000);
    PersonClear();
    EXPECT_TRUE(Pending().empty());
    Frame(5000);
    EXPECT_TRUE(s_dispatched.empty());
    // The list still takes new notices after a clear.
    PersonNotifyFriendOnline(u"Ann", u"Ann Warden");
    Frame(2000);
    EXPECT_EQ(s_dispatched.size(), 1u);
}

TEST_F(GmPersonTest, AnEventWithoutACharacterNameIsLoggedAndQueuesNothing) {
    LogCapture log;
    PersonNotifyFriendOffline(u"Ann", u"");
    PersonNotifyGuildMemberOnline(u"Ann", u"");
    EXPECT_TRUE(Pending().empty());
    ASSERT_EQ(g_logged.size(), 2u);
    EXPECT_NE(g_logged[0].find("GmPerson"), std::string::npos);
    EXPECT_NE(g_logged[0].find("without a character name"), std::string::npos);
    // The walks that follow stay sound.
    PersonNotifyFriendOnline(u"Bran", u"Bran Oak");
    PersonNotifyFriendOnline(u"Bran", u"bran oak");
    EXPECT_EQ(Pending(), (std::vector<Seen>{{PERSON_NOTIFY_ONLINE, u"Bran Oak", u"Bran", u""}}));
    Frame(2000);
    EXPECT_EQ(s_dispatched, (std::vector<Seen>{{PERSON_NOTIFY_ONLINE, u"Bran Oak", u"Bran", u""}}));
}

TEST_F(GmPersonTest, TheListLivesWithTheGameViewContext) {
    PersonDestroy();
    GmContextCreate();
    PersonNotifyFriendOnline(u"Ann", u"Ann Warden");
    GmContextReset();
    EXPECT_TRUE(Pending().empty()) << "a new identity drops the notices";
    PersonNotifyFriendOnline(u"Ann", u"Ann Warden");
    GmContextDestroy();
    PersonNotice notice;
    EXPECT_FALSE(PersonGetPending(0, &notice));
    PersonCreate();
}

using GmPersonDeathTest = GmPersonTest;

TEST_F(GmPersonDeathTest, AMissingContextOrANullNameIsAFaultOfOurOwnCaller) {
    EXPECT_ASSERT_DEATH(PersonNotifyFriendOnline(nullptr, u"Ann"), "friendName");
    EXPECT_ASSERT_DEATH(PersonNotifyGuildMemberOffline(nullptr, u"Ann"), "guildMemberName");
    EXPECT_ASSERT_DEATH(PersonNotifyFriendOffline(u"Ann", nullptr), "characterName");
    PersonDestroy();
    EXPECT_ASSERT_DEATH(PersonNotifyGuildMemberOnline(u"Ann", u"Ann"), "Person::s_context");
    EXPECT_ASSERT_DEATH(PersonClear(), "s_context");
    EXPECT_ASSERT_DEATH(PersonDestroy(), "Person::s_context");
    {
        // Past the report, each answers safely.
        AssertCapture capture;
        PersonNotifyFriendOnline(u"Ann", u"Ann");
        PersonClear();
        EXPECT_TRUE(capture.Saw("Person::s_context"));
    }
    {
        // The game view ticks with or without the list: nothing to age is no fault.
        AssertCapture capture;
        PersonTick(3.0f);
        EXPECT_TRUE(capture.Reports().empty());
    }
    PersonCreate();
    AssertCapture capture;
    PersonNotifyFriendOnline(nullptr, u"Ann");
    PersonNotifyFriendOnline(u"Ann", nullptr);
    EXPECT_TRUE(Pending().empty());
}

} // namespace
