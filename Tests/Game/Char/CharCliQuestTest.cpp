// The quest log, the map markers, mission completion and the designated point: what
// the server's messages leave in the store, what the windows are told, what the getters
// answer, and what the character reset keeps.
#include "Tests/Game/Char/CharCliQuestUiText.h"
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include "Game/Party/Cli/PartyCli.h"

#include <cmath>
#include <functional>

namespace CharCliQuestTestLocal {

using CharCliQuestUiTextLocal::CharCliQuestUiText;
using Lines = std::vector<std::string>;

// The two points differ in x, y and the third field, so a told line shows at once whether a marker
// was replaced or kept.
const CharCliPoint kHere = {1000, 2000, 1, 0};
const CharCliPoint kThere = {-50, 75, 2, 0};

// Fixture for calling the message functions directly on the character store, with no peer or
// socket. A test makes calls, compares the lines drained by Told, then reads the store through the
// getters or Ctx().
class CharCliQuestTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // The recorder lives strictly inside the base fixture's lifetime: built after its SetUp
        // here and dropped before its TearDown below. Keep that nesting.
        m_text = std::make_unique<CharCliQuestUiText>();
    }
    void TearDown() override {
        m_text.reset();
        CharCliTest::TearDown();
    }
    // The lines the windows were told since the last call.
    Lines Told() {
        // Draining makes each expectation cover just the calls since the previous one. A test that
        // skips a drain finds the older lines at the front of its next comparison.
        Lines out = m_text->lines;
        m_text->lines.clear();
        return out;
    }
    static const CharCliQuest* Quest(uint32_t id) { return CharCliQuestFind(Ctx(), id); }
    // Answers "(none)" when the getter reports no description, which keeps that case apart from a
    // description whose second text is empty.
    static std::string Desc2(uint32_t id) {
        CharCliQuestDesc desc;
        return CharCliQuestGetDesc(id, &desc) ? Narrow(desc.text2) : "(none)";
    }

    std::unique_ptr<CharCliQuestUiText> m_text;
};

// One long sequence on quests 5 and 7, where each step starts from the state the earlier ones
// left. Moving or removing a call changes the flags, the active quest and the texts expected
// further down.
TEST_F(CharCliQuestTest, QuestMessagesKeepTheLogInOrderAndTellTheWindows) {
    CharCliQuestAdd(7, kHere, 30, 4, u"Seven", u"two", u"three", 9);
    CharCliQuestAdd(5, kHere, 31, 8, u"Five", nullptr, nullptr, 1);
    // A told line holds the quest, its marker, the mission and the flags; the texts and the value
    // are not in it and have to be read through the getters.
    EXPECT_EQ(Told(), (Lines{"0x10000149 {7, (1000, 2000, 1, 0), 30, 4}", "0x10000149 {5, (1000, 2000, 1, 0), 31, 8}"}));
    // The latest 72 takes over as the active quest: 7 was added first, then 5. The next 72 for
    // quest 7 moves it back, which the marker steps below depend on.
    EXPECT_EQ(Ctx()->activeQuest, 5u);
    // An existing quest keeps its own flags; its texts, marker and value are replaced.
    CharCliQuestAdd(7, kThere, 32, 0x40, u"Seven again", nullptr, u"new", 10);
    EXPECT_EQ(Told(), Lines{"0x10000149 {7, (-50, 75, 2, 0), 32, 4}"});
    // The order is by id and not by arrival: 7 came first, yet 5 is answered first. The iterator
    // starts at 0 and carries the position from call to call until CHAR_QUEST_NONE ends the walk.
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliQuestEnum(&iterator), 5u);
    EXPECT_EQ(CharCliQuestEnum(&iterator), 7u);
    EXPECT_EQ(CharCliQuestEnum(&iterator), CHAR_QUEST_NONE);
    CharCliQuestText text;
    CharCliQuestGetText(7, &text);
    EXPECT_EQ(Narrow(text.name), "Seven again");
    // The casts turn this into a byte comparison, which is enough here because an empty char16_t
    // text begins with a zero byte.
    EXPECT_STREQ((const char*)text.text2, (const char*)u""); // the shared empty text, never null
    EXPECT_EQ(text.flags, 4u);

    // 79 clears the marker and the mission; the description flag is the description's own.
    CharCliQuestAddNoMarker(7, CHAR_QUEST_FLAG_DESC_FILLED | 0x10, u"Seven", nullptr, nullptr, 3);
    EXPECT_TRUE(Logged("QuestAddNoMarker (quest 7, flags 0x11)"));
    // Unlike 72, 79 does replace the flags of an existing quest: the earlier 4 is gone. Of the
    // 0x11 passed in, the description bit 1 is dropped and 0x10 stays, told as 16.
    EXPECT_EQ(Told(), Lines{"0x10000149 {7, (inf, inf, 0, 0), 877, 16}"});
    EXPECT_EQ(Desc2(7), "(none)");

    // 83 appends only after 75.
    CharCliQuestAppendDesc(7, u" early");
    EXPECT_EQ(Told(), Lines{});
    CharCliQuestSetDesc(7, u"Go", u"north");
    CharCliQuestAppendDesc(7, u" then east");
    // Both lines show 17, the 16 kept from 79 plus the description bit 1 that 75 sets. That bit is
    // why this append is accepted while the early one was ignored.
    EXPECT_EQ(Told(), (Lines{"0x1000014A {7, (inf, inf, 0, 0), 877, 17}", "0x1000014A {7, (inf, inf, 0, 0), 877, 17}"}));
    EXPECT_EQ(Desc2(7), "north then east");
    CharCliQuestDesc desc;
    ASSERT_TRUE(CharCliQuestGetDesc(7, &desc));
    EXPECT_EQ(Narrow(desc.text1) + "|" + Narrow(desc.text3), "Go|"); // 79 replaced the third text
    EXPECT_EQ(desc.value, 3u);

    // Markers: 76 marks the flag, 80 tells only for the active quest (7 since its 72), 82
    // makes it active.
    CharCliQuestMarker(76, 7, kHere, 40);
    CharCliQuestMarker(80, 7, kThere, 41);
    CharCliQuestMarker(80, 5, kThere, 42);
    CharCliQuestMarker(82, 7, kHere, 43);
    // Four calls give three lines, since 80 for quest 5 stays silent while 7 is active. 76 adds
    // bit 2 to the flags, 17 becoming 19, and the later marker messages leave them at 19.
    EXPECT_EQ(Told(), (Lines{"0x1000014F {7, (1000, 2000, 1, 0), 40, 19}", "0x1000014C {7, (-50, 75, 2, 0), 41, 19}",
                             "0x1000014E {7, (1000, 2000, 1, 0), 43, 19}"}));
    uint32_t active = 0, mission = 0;
    CharCliPoint point;
    ASSERT_TRUE(CharCliQuestGetActive(&active, &point, &mission));
    EXPECT_EQ(active, 7u);
    EXPECT_EQ(point.x, 1000.0f);
    EXPECT_EQ(mission, 43u);

    // 81 tells the windows even of a quest the log never held; 73 finishes and removes.
    CharCliQuestRemove(99);
    // Finishing goes beyond removal: it also sets the quest's done bit. The windows get the same
    // message number as for 81, and because 7 was active the active quest falls back to 0.
    CharCliQuestFinish(7);
    EXPECT_EQ(Told(), (Lines{"0x1000014D {99}", "0x1000014D {7}"}));
    EXPECT_FALSE(Quest(7));
    EXPECT_EQ(Ctx()->activeQuest, 0u);
    EXPECT_TRUE(BitArrayTestBit(&Ctx()->questDoneBits, 7));
    // With no active quest the getter returns false but still writes all three outputs: quest 0,
    // an infinite point and CHAR_QUEST_NO_MISSION.
    EXPECT_FALSE(CharCliQuestGetActive(&active, &point, &mission));
    EXPECT_EQ(active, 0u);
    EXPECT_TRUE(std::isinf(point.x) && std::isinf(point.y));
    EXPECT_EQ(mission, CHAR_QUEST_NO_MISSION);

    // 74 replaces the finished bits whole.
    const uint32_t bits[2] = {0x3, 0x80000000};
    CharCliQuestSetDoneBits(2, bits);
    uint32_t words = 0;
    const uint32_t* done = CharCliQuestDoneBits(&words);
    ASSERT_EQ(words, 2u);
    // Exactly 0x3 proves the replacement, as bit 7 from the finished quest above would have made
    // it 0x83. The second word's top bit stands for quest 63.
    EXPECT_EQ(done[0], 0x3u);
    EXPECT_EQ(done[1], 0x80000000u);
}

TEST_F(CharCliQuestTest, MessagesForAQuestTheLogDoesNotHoldAreLoggedAndChangeNothing) {
    CharCliQuestAdd(5, kHere, 30, 0, u"Five", nullptr, nullptr, 0);
    Told();
    const struct {
        const char* log;
        std::function<void()> send;
    } cases[] = {
        {"QuestSetDesc (quest 6): ptr", [] { CharCliQuestSetDesc(6, u"a", u"b"); }},
        {"QuestAppendDesc (quest 6): ptr", [] { CharCliQuestAppendDesc(6, u"a"); }},
        {"QuestSetMarker (quest 6): ptr", [] { CharCliQuestMarker(76, 6, kThere, 1); }},
        {"QuestMoveMarker (quest 6): ptr", [] { CharCliQuestMarker(80, 6, kThere, 1); }},
        {"QuestMakeActive (quest 6): ptr", [] { CharCliQuestMarker(82, 6, kThere, 1); }},
    };
    // The log is cleared for each case so that a match can come from that case alone. Quest 5 is
    // the sole entry and the active one, so a count of 1 and its old marker show that the unknown
    // id was neither added nor applied to it.
    for (const auto& c : cases) {
        g_logged.clear();
        c.send();
        EXPECT_TRUE(Logged(c.log)) << c.log;
        EXPECT_EQ(Told(), Lines{}) << c.log;
        EXPECT_EQ(Ctx()->challengeSortArray.Count(), 1u) << c.log;
        EXPECT_EQ(Ctx()->activeQuest, 5u) << c.log;
        EXPECT_EQ(Quest(5)->marker.x, 1000.0f) << c.log;
    }
    // A finished quest id past the kept bits is logged, and the quest still leaves.
    CharCliQuestFinish(0x7FFFFFFF);
    EXPECT_TRUE(Logged("QuestFinish (quest 2147483647): id past the done bits"));
    // Without the bound, this id would need word 2147483647 / 32 = 67108863, and the bit array
    // would grow to about 256 MB for a single message.
    EXPECT_LE(Ctx()->questDoneBits.Count(), CHAR_QUEST_ID_LIMIT / 32);
}

TEST_F(CharCliQuestTest, SettingTheActiveQuestTellsItsMarkerAndAsksTheServer) {
    // Static so that the lambda can reach it without a capture. It outlives the test body, hence
    // the clear before use.
    static std::vector<std::vector<uint32_t>> s_sent;
    s_sent.clear();
    CharCliSetSendObserver([](uint32_t bytes, const void* record) {
        const uint32_t* w = (const uint32_t*)record;
        s_sent.emplace_back(w, w + bytes / 4);
    });
    CharCliQuestAdd(5, kHere, 30, 0, nullptr, nullptr, nullptr, 0);
    CharCliQuestAddNoMarker(6, 0, nullptr, nullptr, nullptr, 0);
    Told();
    // Quest 6 has no marker, so the windows are told nothing, yet the request still goes out.
    EXPECT_EQ(CharCliQuestSetActive(6), 0u);
    EXPECT_EQ(Told(), Lines{});
    EXPECT_EQ(CharCliQuestSetActive(5), 0u);
    EXPECT_EQ(Told(), Lines{"0x1000014C {5, (1000, 2000, 1, 0), 30, 0}"});
    // Each record is the message number, the quest and a third word, which is 1 for quest 6
    // without a marker and 0 for quest 5 with one.
    EXPECT_EQ(s_sent, (std::vector<std::vector<uint32_t>>{{19, 6, 1}, {19, 5, 0}}));
    EXPECT_EQ(Ctx()->activeQuest, 5u);
    EXPECT_EQ(CharCliQuestClearActive(), 0u);
    EXPECT_EQ(Told(), Lines{"0x1000014B"});
    // Null is accepted for each output, so a caller can ask just whether a quest is active.
    EXPECT_FALSE(CharCliQuestGetActive(nullptr, nullptr, nullptr));
    EXPECT_EQ(s_sent.back(), std::vector<uint32_t>{18});
    // An unknown quest asserts here, whereas the server messages for one are logged and ignored.
    EXPECT_ASSERT_DEATH(CharCliQuestSetActive(8), "ptr");
    CharCliSetSendObserver(nullptr);
}

// These entries follow the same rules as quests: enumeration by ascending id, ended by
// CHAR_QUEST_NONE. Reading an id that was not added asserts, so callers take ids from the
// enumeration.
TEST_F(CharCliQuestTest, QuestLogEntriesAreEnumeratedAndRead) {
    CharCliQuestLogAdd(9, 1, u"nine");
    CharCliQuestLogAdd(4, 0, u"four");
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliQuestLogEnum(&iterator), 4u);
    EXPECT_EQ(CharCliQuestLogEnum(&iterator), 9u);
    EXPECT_EQ(CharCliQuestLogEnum(&iterator), CHAR_QUEST_NONE);
    CharCliQuestLogText entry;
    CharCliQuestLogGet(9, &entry);
    EXPECT_EQ(Narrow(entry.text), "nine");
    EXPECT_EQ(entry.flags, 1u);
    EXPECT_ASSERT_DEATH(CharCliQuestLogGet(5, &entry), "ptr");
}

TEST_F(CharCliQuestTest, MarkersGrowClearOnlyTheirOwnSlotAndChangeOnlyUsedOnes) {
    struct Step {
        const char* what;
        std::function<bool()> call;
        bool told;
    };
    // The steps run in order on one array, and told is compared with each call's return value.
    // Setting 3 first leaves lower slots free, which the refused calls on 2 rely on.
    const Step steps[] = {
        {"set 3", [] { return CharCliMarkerSet(3, kHere, 1, 2, 3, u"Camp"); }, true},
        {"set 1", [] { return CharCliMarkerSet(1, kThere, 4, 5, 6, nullptr); }, true},
        {"a of free 2", [] { return CharCliMarkerSetA(2, 9); }, false},
        {"c past the array", [] { return CharCliMarkerSetC(40, 9); }, false},
        {"remove free 2", [] { return CharCliMarkerRemove(2); }, false},
        {"a of 3", [] { return CharCliMarkerSetA(3, 7); }, true},
        {"c of 3", [] { return CharCliMarkerSetC(3, 8); }, true},
        {"remove 1", [] { return CharCliMarkerRemove(1); }, true},
        {"remove 1 again", [] { return CharCliMarkerRemove(1); }, false},
        {"id 0", [] { return CharCliMarkerSet(0, kHere, 1, 2, 3, nullptr); }, false},
        {"id past the bound", [] { return CharCliMarkerSet(CHAR_MARKER_ID_LIMIT, kHere, 1, 2, 3, nullptr); }, false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(step.call(), step.told) << step.what;
    // The highest accepted id is 3, so the array holds slots 0 to 3. The refused call on 40 must
    // not have grown it.
    EXPECT_EQ(Ctx()->markerArray.Count(), 4u);
    CharCliMarker marker;
    ASSERT_TRUE(CharCliMarkerGet(3, &marker));
    EXPECT_EQ(marker.id, 3u);
    EXPECT_EQ(marker.x, 1000.0f);
    EXPECT_EQ(marker.plane, 1u);
    // Packs three fields into one number: a changed to 7, b still 2 from the set, c changed to 8.
    EXPECT_EQ(marker.a * 100 + marker.b * 10 + marker.c, 728u);
    EXPECT_EQ(Narrow(marker.name), "Camp");
    EXPECT_FALSE(CharCliMarkerGet(1, &marker));
    // A failed get clears the output, so marker 3's values from the read above do not linger. The
    // sum is zero only when all its parts are.
    EXPECT_EQ(marker.id + marker.a + (marker.name != nullptr), 0u);
    uint32_t iterator = 0;
    ASSERT_TRUE(CharCliMarkerEnum(&iterator, &marker));
    EXPECT_EQ(marker.id, 3u);
    EXPECT_FALSE(CharCliMarkerEnum(&iterator, &marker));
}

TEST_F(CharCliQuestTest, CompletionReadsTwoBitsPerMissionInEitherMode) {
    const uint32_t primary[1] = {0x5}, secondary[1] = {0x6}, alt[1] = {0x1}, none[1] = {0}, flags[1] = {0x8};
    const uint32_t counts[5] = {1, 1, 1, 0, 1};
    // The order is fixed: primary, secondary, alternate primary, alternate secondary, flags. A
    // count of 0 means an empty set whatever its pointer holds.
    const uint32_t* const lists[5] = {primary, secondary, alt, none, flags};
    CharCliMissionSetCompletion(counts, lists);
    struct Case {
        uint32_t mission, normal, altMode;
    };
    // Primary counts 2 and secondary 1. Mission 2 has its bit in both 0x5 and 0x6, giving 3;
    // mission 1 is in 0x6 alone, giving 1. Missions 32 and 5000 lie past the single word and read
    // as 0.
    const Case cases[] = {{0, 2, 2}, {1, 1, 0}, {2, 3, 0}, {3, 0, 0}, {32, 0, 0}, {5000, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CharCliMissionGetCompletion(c.mission), c.normal) << c.mission;
        EXPECT_EQ(CharCliMissionGetCompletionAltMode(c.mission), c.altMode) << c.mission;
    }
    // 148 with flags 4 works on the alternate pair only; bit 0 primary, bit 1 secondary.
    CharCliMissionSetBits(40, 4 | 3);
    EXPECT_EQ(CharCliMissionGetCompletion(40), 0u);
    EXPECT_EQ(CharCliMissionGetCompletionAltMode(40), 3u);
    // The bits are assigned, not added: mission 2 had both, and flags 2 leave just the secondary,
    // so 3 becomes 1. Flags 4 alone likewise clear the alternate pair below.
    CharCliMissionSetBits(2, 2);
    EXPECT_EQ(CharCliMissionGetCompletion(2), 1u);
    CharCliMissionSetBits(40, 4);
    EXPECT_EQ(CharCliMissionGetCompletionAltMode(40), 0u);
    CharCliMissionSetBits(40, 4 | 1);
    // The windows read the pair of the party's mode.
    PartyCliContext* party = (PartyCliContext*)PropContextGetSlot(PROP_SLOT_PARTY);
    ASSERT_TRUE(party);
    EXPECT_EQ(CharCliMissionGetCompletionCurrent(40), 0u);
    party->flags |= PARTY_FLAG_ALT_MODE;
    EXPECT_EQ(CharCliMissionGetCompletionCurrent(40), 2u);
    party->flags &= ~PARTY_FLAG_ALT_MODE;
    // 152 sets a flag bit; 147 replaces all five sets.
    CharCliMissionSetFlag(33);
    uint32_t words = 0;
    const uint32_t* bits = CharCliMissionFlagBits(&words);
    // Mission 33 is bit 1 of word 1, so the set grows from one word to two and keeps the 0x8
    // already in word 0.
    ASSERT_EQ(words, 2u);
    EXPECT_EQ(bits[0], 0x8u);
    EXPECT_EQ(bits[1], 0x2u);
    // The lists still point at real words, so the zero counts alone must empty the sets, including
    // those that mission 40 had grown.
    const uint32_t counts2[5] = {0, 0, 0, 0, 0};
    CharCliMissionSetCompletion(counts2, lists);
    for (auto* getter : {CharCliMissionPrimaryBits, CharCliMissionSecondaryBits, CharCliMissionPrimaryAltBits,
                         CharCliMissionSecondaryAltBits, CharCliMissionFlagBits}) {
        getter(&words);
        EXPECT_EQ(words, 0u);
    }
}

TEST_F(CharCliQuestTest, TheResetEndsQuestsAndMarkersAndKeepsWhatTheCharacterEarned) {
    const uint32_t primary[1] = {0x4};
    const uint32_t counts[5] = {1, 0, 0, 0, 0};
    const uint32_t* const lists[5] = {primary, nullptr, nullptr, nullptr, nullptr};
    CharCliMissionSetCompletion(counts, lists);
    CharCliQuestAdd(5, kHere, 30, 0, u"Five", u"b", u"c", 0);
    CharCliQuestSetDesc(5, u"d", u"e");
    // Quest 6 is not in the log, but finishing it still records its done bit, which gives the
    // reset something to keep while quest 5 stays for it to remove.
    CharCliQuestFinish(6);
    CharCliMarkerSet(2, kHere, 1, 2, 3, u"Camp");
    Ctx()->designatedPoint = CharCliMapPoint{1, 2, 3, 0};
    CharCliReset();
    EXPECT_FALSE(CharCliQuestGetActive(nullptr, nullptr, nullptr));
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliQuestEnum(&iterator), CHAR_QUEST_NONE);
    CharCliMarker marker;
    for (uint32_t id = 0; id < 4; ++id)
        EXPECT_FALSE(CharCliMarkerGet(id, &marker)) << id;
    // Mission 2 is bit 2 of the 0x4 stored before the reset, primary only, hence 2.
    EXPECT_EQ(CharCliMissionGetCompletion(2), 2u);
    EXPECT_TRUE(BitArrayTestBit(&Ctx()->questDoneBits, 6));
    CharCliPoint point;
    CharCliGetDesignatedPoint(&point);
    EXPECT_TRUE(std::isinf(point.x) && std::isinf(point.y));
}

} // namespace CharCliQuestTestLocal
