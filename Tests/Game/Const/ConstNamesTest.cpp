// Names and small rules: observer and ticket names, round texts, guild costs and
// emblems, and spot checks of the visual tables.
#include "Game/Const/ConstEffect.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Const/Programmer/ConstObserve.h"
#include "Game/Const/Programmer/ConstStreak.h"
#include "Game/Const/Programmer/ConstTournament.h"
#include "Tests/Support/TestSupport.h"

#include <string>

namespace ConstNamesTestLocal {

namespace {

TEST(ConstObserve, TypeNamesCoverTheKnownTypesOnly) {
    // The entries sit on both sides of each change. Types 1 to 13 span 2684 to 2696, while 14 and
    // 15 break away from that run. 25 and 99 share one name, 100 to 102 have their own again, and
    // 0 and 103 have none.
    struct Case {
        unsigned type;
        uint32_t name;
    } cases[] = {
        {0, TEXT_STRING_NONE},
        {1, 2684},
        {13, 2696},
        {14, 34457},
        {15, 59961},
        {24, 59962},
        {25, 100298},
        {99, 100298},
        {100, 2697},
        {101, 2698},
        {102, 31743},
        {103, TEXT_STRING_NONE},
        {~0u, TEXT_STRING_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstObserveGetTypeName(c.type), c.name) << c.type;
    EXPECT_EQ(ConstObserveGetCategoryName(0), 2663u);
    EXPECT_EQ(ConstObserveGetCategoryName(9), 69104u);
}

// Tickets 2 and 31 are 29 apart, as are their text ids 81892 and 81921. Tickets 0 and 1 lie
// outside that run and need their own values.
TEST(ConstTournament, TicketNames) {
    EXPECT_EQ(ConstTournamentGetTicketName(0), 59135u);
    EXPECT_EQ(ConstTournamentGetTicketName(1), 75506u);
    EXPECT_EQ(ConstTournamentGetTicketName(2), 81892u);
    EXPECT_EQ(ConstTournamentGetTicketName(31), 81921u);
}

TEST(ConstTournament, RoundTextByKindWithItsTwoNumbers) {
    struct Case {
        // Kinds 0 to 4 each have their own text. 5 and 1000 share 73496, which shows that a kind
        // past the known ones falls back to a general text and does not fail.
        uint32_t kind, text;
    } cases[] = {{0, 73504}, {1, 73499}, {2, 73500}, {3, 73501}, {4, 73497}, {5, 73496}, {1000, 73496}};
    for (const Case& c : cases) {
        // 70000 does not fit in 16 bits, so a number cut short on its way into the coded text
        // would show. The two numbers also differ, so swapping them fails as well.
        ConstTournamentRound round = {c.kind, 3, 70000};
        std::u16string got = ConstTournamentFormatRound(&round);
        std::u16string expected =
            TextMakeCodedParams(c.text, {TextParamNumber(PARAM_NUM1, 3), TextParamNumber(PARAM_NUM2, 70000)});
        EXPECT_EQ(got, expected) << c.kind;
    }
}

TEST(ConstGuild, ServiceCostsAndTheSecondValue) {
    struct Case {
        unsigned service;
        uint32_t cost;
    } cases[] = {{0, 1000}, {2, 100000}, {3, 50000}, {6, 25000}, {14, 10000}};
    for (const Case& c : cases) {
        // The second value starts at 1 because the expected result is 0: a call that did not write
        // it would otherwise pass unnoticed.
        uint32_t cost = 0, second = 1;
        ConstGuildGetService(c.service, &cost, &second);
        EXPECT_EQ(cost, c.cost) << c.service;
        EXPECT_EQ(second, 0u);
    }
}

TEST(ConstGuild, EmblemsAndCapes) {
    // The two emblem counts differ by two, so the number of table entries is not the number of
    // emblems a guild may use. Using the larger one as the limit for a choice would let two extra
    // entries through.
    EXPECT_EQ(ConstEmblemGetCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstEmblemGetFileId(2), 64339u);
    EXPECT_EQ(ConstCapeGetShapeCount(), 9u);
    // A cape shape names two files, and both are checked so that a swapped or dropped column shows
    // up.
    EXPECT_EQ(ConstCapeGetShape(1)->fileId[0], 90045u);
    EXPECT_EQ(ConstCapeGetShape(1)->fileId[1], 170909u);
    EXPECT_EQ(ConstCapeGetTrimCount(), 32u);
    EXPECT_EQ(ConstCapeGetTrim(2), 65794u);
}

TEST(ConstVisual, SpotValues) {
    EXPECT_EQ(ConstGlowGet(6)->rgb, 0xe987a7u);
    EXPECT_EQ(ConstGlowGet(10)->rgb, 0x606000u);
    EXPECT_EQ(ConstNpcBangGet(1)->text, 266103u);
    EXPECT_EQ(ConstNpcBangGet(7)->fileId[1], 333487u);
    // The row carries the id it was looked up by. Comparing the two catches a table that has
    // slipped by a row, which a check for a non-null result would not.
    EXPECT_EQ(ConstEffectGet(2076)->effectId, 2076u);
    EXPECT_EQ(ConstAuraGet(43)->auraId, 43u);
}

} // namespace

} // namespace ConstNamesTestLocal
