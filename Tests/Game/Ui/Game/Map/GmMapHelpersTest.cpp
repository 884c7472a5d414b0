// The map queries over synthetic mission rows and character state: the port list's
// order and its extra mission, the display flags by location type with the locked and
// hidden cases, the holder of a contested location, the rectangle by map kind and the
// icon position with its "nowhere" answers, and a quest mission from the server that
// lies outside the table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Game/Char/Cli/CharCli.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"
#include "Tests/Support/TestSupport.h"

namespace GmMapHelpersTestLocal {

// The array goes in already holding 12345, so a query that appended instead of replacing would put
// that value at the front of the result. The copy into a std::vector lets EXPECT_EQ check length
// and order together.
std::vector<uint32_t> Ports(uint32_t sourceWorld) {
    TArray<uint32_t> list;
    ArrayAdd(&list, 12345u); // the list is emptied first
    GmMapGetPortList(sourceWorld, &list);
    return std::vector<uint32_t>(list.begin(), list.end());
}

// Ports 100 + chapter in world 1 (chapter 0's in world 1 too), mission 857 in world 1.
struct PortWorld : GmMapTestWorld {
    // Ports and the extra mission share mapType 1, so the same-world condition for 857 holds
    // whenever any port is listed. That leaves access, travel bits and flag 11 to decide the cases
    // built on this world.
    PortWorld() {
        for (unsigned chapter = 0; chapter < CHAPTERS; ++chapter) {
            SetPort(chapter, 100 + chapter);
            rows[100 + chapter].mapType = 1;
        }
        rows[GM_MAP_PORT_EXTRA_MISSION].mapType = 1;
    }
};

// Bit n of access stands for chapter n: 0x3E opens chapters 1 to 5, 0x06 chapters 1 and 2. A
// chapter port needs both its access bit and its travel bit, so access 0x06 with travel {101}
// lists 101 but not 102. Mission 100 never gets a travel bit here; it follows once some chapter
// port is listed.
TEST(GmMapHelpersTest, PortListFollowsChaptersAccessAndTravelBits) {
    struct Case {
        const char* name;
        bool observer;
        uint32_t flag11, access;
        std::vector<uint32_t> travel;
        uint32_t sourceWorld;
        std::vector<uint32_t> want;
    };
    // With flag 11 the chapter ports drop out even when open for travel, and 100 depends on
    // sourceWorld: 0 and 5 list it, 3 does not. From world 3 the list stays empty although 857 has
    // its travel bit, because 857 needs a listed port beside it.
    const Case cases[] = {
        {"observer", true, 0, 0x3E, {101, 102, 103, 104, 105, 857}, 0, {}},
        {"chapters 5 to 1, then chapter 0, then 857", false, 0, 0x3E, {101, 102, 103, 104, 105, 857}, 0,
         {105, 104, 103, 102, 101, 100, 857}},
        {"access without travel bit", false, 0, 0x06, {101}, 0, {101, 100}},
        {"no chapter port at all: no chapter 0", false, 0, 0x06, {}, 0, {}},
        {"857 without its bit", false, 0, 0x04, {102}, 0, {102, 100}},
        {"flag 11: chapter 0 only", false, 1, 0x3E, {101, 102}, 0, {100}},
        {"flag 11 from world 3", false, 1, 0x3E, {101, 857}, 3, {}},
        {"flag 11 with 857", false, 1, 0, {857}, 5, {100, 857}},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the travel bits of one case out of the next. It must
        // stay alive across the Ports call, which reads this state without being handed it.
        PortWorld w;
        w.observer = c.observer;
        w.flag11 = c.flag11;
        w.access = c.access;
        for (uint32_t m : c.travel)
            w.SetTravel(m);
        EXPECT_EQ(Ports(c.sourceWorld), c.want) << c.name;
    }
}

// The world that counts is the mapType of the listed ports, not sourceWorld: both calls pass 0,
// and only the change to row 100 lets 857 in.
TEST(GmMapHelpersTest, ExtraMissionJoinsOnlyBesideAPortOfItsWorld) {
    PortWorld w;
    w.access = 0x02;
    w.SetTravel(101);
    w.SetTravel(857);
    w.rows[GM_MAP_PORT_EXTRA_MISSION].mapType = 4; // no listed port lies in world 4
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{101, 100}));
    w.rows[100].mapType = 4; // chapter 0's port does
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{101, 100, 857}));
}

// WORLDS is the first value out of range. The second call passes a valid world, so only the null
// list can stop it.
TEST(GmMapHelpersTest, PortListChecksItsArguments) {
    GmMapTestWorld w;
    EXPECT_ASSERT_DEATH(Ports(WORLDS), "sourceWorld < WORLDS");
    EXPECT_ASSERT_DEATH(GmMapGetPortList(0, nullptr), "portList");
}

// The result and the locked output are checked separately, since a location can be hidden without
// being locked.
TEST(GmMapHelpersTest, DisplayFlagsByTypeLockAndHiding) {
    struct Case {
        const char* name;
        uint32_t type, flags;
        bool travel;
        int32_t x, y;
        bool quest;
        uint32_t want;
        bool locked;
    };
    // Bit 0x4 is the label and 0x2 the image. A location counts as missing when x and y are both
    // 0: type 1 then falls from 0x7 to 0, while type 2, which shows no image, keeps its 0x4. The
    // active quest keeps just the label, and a locked quest mission still reports locked.
    const Case cases[] = {
        {"other type, open", 1, 0, true, 10, 20, false, 0x7, false},
        {"type 2: label only", 2, 0, true, 10, 20, false, 0x4, false},
        {"type 14: nothing", 14, 0, true, 10, 20, false, 0x0, false},
        {"type 17: image only", 17, 0, true, 10, 20, false, 0x2, false},
        {"type 18: image only", 18, 0, true, 10, 20, false, 0x2, false},
        {"locked: hidden", 1, 0, false, 10, 20, false, 0x0, true},
        {"outpost is never locked", 1, 0x10000, false, 10, 20, false, 0x7, false},
        {"hidden flag", 1, 0x20, true, 10, 20, false, 0x0, false},
        {"image without location hides", 1, 0, true, 0, 0, false, 0x0, false},
        {"label only ignores a missing location", 2, 0, true, 0, 0, false, 0x4, false},
        {"hidden keeps the active quest's label", 1, 0x20, true, 10, 20, true, 0x4, false},
        {"locked keeps the active quest's label", 1, 0, false, 10, 20, true, 0x4, true},
    };
    for (const Case& c : cases) {
        GmMapTestWorld w;
        ConstMissionClientData& row = w.rows[40];
        row.type = c.type;
        row.flags = c.flags;
        row.x = c.x;
        row.y = c.y;
        if (c.travel)
            w.SetTravel(40);
        if (c.quest)
            w.quest = 40;
        // Starting from the opposite of the expected value makes a call that leaves the output
        // unwritten fail.
        bool locked = !c.locked;
        EXPECT_EQ(GmMapGetMissionDisplayFlags(40, &locked), c.want) << c.name;
        EXPECT_EQ(locked, c.locked) << c.name;
    }
}

// Only mission 8 has a travel bit, so the unlocked answer for 7 shows that the lock, like the
// type, is taken from the successor. Type 2 of row 8 gives the label where type 14 of row 7 would
// give 0.
TEST(GmMapHelpersTest, SpecialLocationAnswersForItsSuccessor) {
    GmMapTestWorld w;
    w.rows[7].flags = MISSION_FLAG_HAS_SUCCESSOR;
    w.rows[7].type = 14; // would show nothing by itself
    w.rows[7].successor = 8;
    w.rows[8].type = 2;
    w.SetTravel(8);
    bool locked = true;
    EXPECT_EQ(GmMapGetMissionDisplayFlags(7, &locked), (uint32_t)GM_MAP_SHOW_LABEL);
    EXPECT_FALSE(locked);

    // MISSIONS is the index just past the table, so a row flagged as having a successor must name
    // a real one.
    w.rows[7].successor = MISSIONS;
    EXPECT_ASSERT_DEATH(GmMapGetMissionDisplayFlags(7, nullptr), "MISSIONS != testMissionData.successor");
}

TEST(GmMapHelpersTest, FactionOfAContestedLocation) {
    struct Case {
        const char* name;
        uint32_t world, fixed, holder, territory, want;
    };
    // The checks rank in this order: world 2, then a fixed faction, then the holder word. Fixed 1
    // wins although territory 9 against holder 5 would give 0, and fixed 0 wins although territory
    // 0 would give 1. Without a fixed faction, holder 0 means none; otherwise territory below the
    // holder word gives 1, and equal or above gives 0.
    const Case cases[] = {
        {"another world", 1, 0, 5, 0, GM_MAP_FACTION_NONE},
        {"fixed faction 1", 2, 1, 5, 9, 1},
        {"fixed faction 0", 2, 0, 5, 0, 0},
        {"holder word 0", 2, GM_MAP_FACTION_NONE, 0, 0, GM_MAP_FACTION_NONE},
        {"territory below the holder word", 2, GM_MAP_FACTION_NONE, 5, 4, 1},
        {"territory at the holder word", 2, GM_MAP_FACTION_NONE, 5, 5, 0},
        {"territory above the holder word", 2, GM_MAP_FACTION_NONE, 5, 6, 0},
    };
    for (const Case& c : cases) {
        GmMapTestWorld w;
        w.rows[60].mapType = c.world;
        w.rows[60].figure11 = c.fixed;
        w.rows[60].figure10 = c.holder;
        w.territory = c.territory;
        EXPECT_EQ(GmMapGetMissionFaction(60), c.want) << c.name;
    }
    EXPECT_EQ(GmMapFactionColour(0), 1u);
    EXPECT_EQ(GmMapFactionColour(1), 2u);
    EXPECT_EQ(GmMapFactionColour(GM_MAP_FACTION_NONE), 5u);
}

TEST(GmMapHelpersTest, RectangleByMapKind) {
    struct Case {
        const char* name;
        uint32_t mapKind;
        bool hasA, hasB;
        uint32_t want[4];
    };
    // Each map kind has a preferred rectangle and falls back to the other: kind 0 takes A first,
    // kind 1 takes B first. Only when both are absent is the result four zeros.
    const Case cases[] = {
        {"outpost with A", 0, true, true, {10, 20, 30, 40}},
        {"outpost without A", 0, false, true, {100, 200, 300, 400}},
        {"explorable with B", 1, true, true, {100, 200, 300, 400}},
        {"explorable without B", 1, true, false, {10, 20, 30, 40}},
        {"neither", 1, false, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        GmMapTestWorld w;
        w.mapKind = c.mapKind;
        if (c.hasA)
            w.SetRect(5, false, 10, 20, 30, 40);
        if (c.hasB)
            w.SetRect(5, true, 100, 200, 300, 400);
        // Left uninitialised on purpose of the last case: the query itself has to write the zeros.
        uint32_t rect[4];
        GmMapMissionRect(5, rect);
        EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), std::vector<uint32_t>(c.want, c.want + 4)) << c.name;
    }
}

TEST(GmMapHelpersTest, IconPositionAndLocation) {
    const float view[4] = {0, 0, 1000, 1000};
    // The width is 0 while the height is 1000, so one flat side is enough to make a view empty.
    const float empty[4] = {0, 0, 0, 1000};
    struct Case {
        const char* name;
        uint32_t mission, world;
        int32_t x, y;
        bool rect;
        const float* viewRect;
        float wantX, wantY;
    };
    const float inf = HUGE_VALF;
    // A location is lifted by 35, from y 300 to 265; a rectangle centre is not. The centre uses
    // integer halving: (11 + 90) / 2 = 50 and (51 + 150) / 2 = 100, where float division would
    // give 50.5 and 100.5. Infinity in both coordinates is the "nowhere" answer.
    const Case cases[] = {
        {"location, lifted", 9, 3, 400, 300, true, view, 400, 265},
        {"rectangle centre, integer halving", 9, 3, 0, 0, true, view, 50, 100},
        {"mission 877", MISSIONS, 3, 400, 300, true, view, inf, inf},
        {"empty view", 9, 3, 400, 300, true, empty, inf, inf},
        {"another world", 9, 4, 400, 300, true, view, inf, inf},
        {"no location and no rectangle", 9, 3, 0, 0, false, view, inf, inf},
    };
    for (const Case& c : cases) {
        GmMapTestWorld w;
        w.world = c.world;
        w.rows[9].mapType = 3;
        w.rows[9].x = c.x;
        w.rows[9].y = c.y;
        if (c.rect)
            w.SetRect(9, true, 11, 51, 90, 150);
        const MathVec2 pos = GmMapMissionIconPos(c.mission, c.viewRect);
        EXPECT_EQ(pos.x, c.wantX) << c.name;
        EXPECT_EQ(pos.y, c.wantY) << c.name;
    }
    // The plain location carries no lift. The rectangle serves only while both coordinates are 0:
    // once x is 7, the answer is (7, 0) and not the centre.
    GmMapTestWorld w;
    w.SetRect(9, true, 11, 51, 90, 150);
    EXPECT_EQ(GmMapMissionLocation(9).x, 50.0f);
    EXPECT_EQ(GmMapMissionLocation(9).y, 100.0f);
    w.rows[9].x = 7;
    EXPECT_EQ(GmMapMissionLocation(9).x, 7.0f);
    EXPECT_EQ(GmMapMissionLocation(9).y, 0.0f);
}

// MISSIONS doubles as the "no mission" value, and larger ids are folded into it so that callers
// have one value to test.
TEST(GmMapHelpersTest, QuestMissionFromTheServerOutsideTheTableIsNone) {
    GmMapTestWorld w;
    w.quest = 12;
    EXPECT_EQ(GmMapGetQuestMission(), 12u);
    w.quest = MISSIONS;
    EXPECT_EQ(GmMapGetQuestMission(), MISSIONS);
    w.quest = 90000;
    EXPECT_EQ(GmMapGetQuestMission(), MISSIONS);
    // A hidden location's label is not kept for a quest of no mission.
    w.rows[MISSIONS - 1].flags = 0x20;
    // The travel bit rules out the lock, leaving flag 0x20 as the reason to hide. The quest is
    // still 90000 here; had it been clamped to the last row instead, this mission would keep its
    // label and return 0x4.
    w.SetTravel(MISSIONS - 1);
    EXPECT_EQ(GmMapGetMissionDisplayFlags(MISSIONS - 1, nullptr), 0u);
    const float view[4] = {0, 0, 10, 10};
    EXPECT_TRUE(std::isinf(GmMapMissionIconPos(GmMapGetQuestMission(), view).x));
}

// Flag 0x20, which hides a location's display, does not stop the trail; 0x40000 does. Map kind 0
// has no trail even with no flags set.
TEST(GmMapHelpersTest, TrailNeedsAMapKindAndNoFlag) {
    EXPECT_FALSE(GmMapShowsTrail(0, 0));
    EXPECT_TRUE(GmMapShowsTrail(1, 0x20));
    EXPECT_FALSE(GmMapShowsTrail(1, 0x40000));
}

} // namespace GmMapHelpersTestLocal

namespace GmMapHelpersTestLocal {

// Without test sources the queries read the constant tables and the client modules: a
// mission becomes unlocked once the server marks it open for travel (message 152).
class GmMapDefaultSourcesTest : public GmMapGraphicsTest {};

// No GmMapTestWorld is created, since one would replace the sources under test.
TEST_F(GmMapDefaultSourcesTest, TravelBitsComeFromTheCharacterClient) {
    constexpr uint32_t kMission = 55; // chapter 1's port in the constant table
    ASSERT_EQ(ConstMissionGetChapterData(1)->map[0], kMission);
    // The variable starts false and is then reused while true, so each of the two calls has to
    // write its answer to pass.
    bool locked = false;
    GmMapGetMissionDisplayFlags(kMission, &locked);
    EXPECT_TRUE(locked);
    CharCliMissionSetFlag(kMission);
    GmMapGetMissionDisplayFlags(kMission, &locked);
    EXPECT_FALSE(locked);
    EXPECT_EQ(GmMapGetQuestMission(), MISSIONS);
}

} // namespace GmMapHelpersTestLocal
