// The creation context on the fixture's fake clock: profession and colour requests
// throttled and coalesced, nothing sent once the character exists, readiness and its
// broadcasts, the random appearance on a fixed seed, and the appearance conversions.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Game/Char/CharData.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Ui/UiIconLocal.h"

#include <set>

namespace CrContextTestLocal {

using Lines = std::vector<std::string>;

// The seven colour messages a profession change re-sends, in slot order, all of the
// given colour.
Lines SevenColours(uint32_t color) {
    // The position in the list is the creation slot and the number is its equip slot, so slot 0 is
    // equip slot 4, slot 3 is equip slot 6 and slot 6 is equip slot 1. Callers index the result by
    // creation slot and compare it whole, so the order matters.
    Lines lines;
    for (uint32_t equip : {4u, 2u, 3u, 6u, 5u, 0u, 1u})
        lines.push_back("131 " + std::to_string(equip) + " " + std::to_string(color));
    return lines;
}

class CrContextTest : public CrTest {
protected:
    // A context whose chapter 1 request went out and was answered: nothing in flight.
    CrContext* Settled(uint32_t profession = 1) {
        // The clock is not moved here, so the chapter's request still counts as the last one sent:
        // a profession picked less than 50 ms after this returns is deferred. The answer alone
        // puts the context on the given profession, whatever was asked for, and clearing the log
        // leaves tests with only their own messages.
        CrContext* c = Context();
        CrContextSetChapter(c, 1);
        CrContextOnProfession(c, profession);
        CrSent().clear();
        return c;
    }
};

// ---- profession requests ---------------------------------------------------------------------
struct ProfessionCase {
    const char* name;
    // In ascending time order. A pick later than the last tick would never be made, because the
    // picks are applied on the way to each tick.
    std::vector<std::pair<uint32_t, uint32_t>> picks; // {ms after the settling, profession}
    std::vector<uint32_t> ticks;                      // ms after the settling
    Lines sent95;
    // Separates a request sent by the pick itself from one held back until a tick; the text of the
    // message alone would not show the difference.
    uint32_t sentAtTick; // index of the tick that sent the 95 (-1: sent by a pick)
};

// In the first case the pick at 30 ms restarts the wait, so the ticks at 60 and 79 ms send nothing
// and the one at 80 ms, index 2, sends profession 4. In the last case the pick at 40 ms moves the
// sending to 90 ms, index 1.
TEST_F(CrContextTest, ProfessionPicksAreThrottledToOneRequestEveryFiftyMilliseconds) {
    const ProfessionCase cases[] = {
        {"two picks within 50 ms: the later one, by the tick 50 ms after it",
         {{10, 3}, {30, 4}},
         {60, 79, 80},
         {"95 1 4"},
         2},
        {"a pick 50 ms after the last request goes at once", {{50, 3}}, {60, 120}, {"95 1 3"}, (uint32_t)-1},
        {"a pick while one is deferred replaces it", {{5, 6}, {20, 2}, {40, 5}}, {89, 90}, {"95 1 5"}, 1},
    };
    for (const ProfessionCase& k : cases) {
        SCOPED_TRACE(k.name);
        CrContext* c = Settled();
        const uint32_t start = Now();
        // Holds -2 until a 95 is seen, then -1 for a pick or the index of the tick, and is not
        // overwritten after that.
        uint32_t sentAt = (uint32_t)-2;
        // Moves the clock to an offset from the settling instead of by a step. The subtraction is
        // unsigned, so the offsets must not decrease.
        auto at = [&](uint32_t ms) { AdvanceMs(start + ms - Now()); };
        size_t pick = 0;
        for (size_t t = 0; t < k.ticks.size(); ++t) {
            // Each pick due by this tick is made at its own time, before the clock reaches the
            // tick.
            for (; pick < k.picks.size() && k.picks[pick].first <= k.ticks[t]; ++pick) {
                at(k.picks[pick].first);
                CrContextRequestProfession(c, k.picks[pick].second);
                if (!CrSentOf(95).empty() && sentAt == (uint32_t)-2)
                    sentAt = (uint32_t)-1;
            }
            at(k.ticks[t]);
            CrContextTick(c);
            if (!CrSentOf(95).empty() && sentAt == (uint32_t)-2)
                sentAt = (uint32_t)t;
        }
        EXPECT_EQ(k.sent95, CrSentOf(95));
        EXPECT_EQ(k.sentAtTick, sentAt);
    }
}

TEST_F(CrContextTest, AProfessionChangeSendsTheSevenColoursAgain) {
    CrContext* c = Settled();
    CrContextSetSlotColor(c, 3, 12); // slot 3 is equip slot 6
    CrContextOnItemAdded(c, 0);      // its answer ends the request
    CrSent().clear();
    // Past the 50 ms throttle, so the request leaves from the call itself and no tick is needed.
    AdvanceMs(100);
    CrContextRequestProfession(c, 4);
    Lines expected = {"95 1 4"};
    // The slots start out with one common colour, so slot 0's stands for the slots that were not
    // changed; only entry 3 is then replaced.
    Lines colours = SevenColours(CrContextGetSlotColor(c, 0));
    colours[3] = "131 6 12";
    expected.insert(expected.end(), colours.begin(), colours.end());
    // The whole log is compared, which fixes the order as well: the profession goes first, then
    // the colours.
    EXPECT_EQ(expected, CrSent());
}

TEST_F(CrContextTest, ChoosingAChapterKeepsOrReplacesTheProfession) {
    struct Case {
        uint32_t profession;
        const char* sent;
    };
    // Chapter 2 keeps professions 3 and 7 but not 9, which falls back to profession 1.
    const Case cases[] = {{3, "95 2 3"}, {9, "95 2 1"}, {7, "95 2 7"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profession);
        CrContext* c = Settled(k.profession);
        // Without this wait the new chapter's request would fall inside the throttle after the
        // settling and be deferred.
        AdvanceMs(100);
        CrContextSetChapter(c, 2);
        EXPECT_EQ(Lines{k.sent}, CrSentOf(95));
    }
}

TEST_F(CrContextTest, APvpCharactersProfessionRequestCarriesChapterZero) {
    CrContext* c = Context();
    CrContextSetPvp(c);
    CrContextSetChapter(c, 3);
    // The first number is the chapter: 0 is sent although chapter 3 was just chosen. The 1 is the
    // profession.
    EXPECT_EQ(Lines{"95 0 1"}, CrSentOf(95));
    EXPECT_EQ(1u, PrefGetFlag(14));
}

TEST_F(CrContextTest, TheProfessionStepPlaysTheProfessionsMusic) {
    CrContext* c = Settled(4);
    // Clears what the settling may have left, so the checks below can only pass on values set by
    // entering the state.
    SndSetMusicState(0, 0);
    CrContextSetState(c, CR_STATE_PROFESSION);
    EXPECT_EQ(4, SndGetGlobal(SND_GLOBAL_MUSIC_STATE));
    EXPECT_EQ(CrContextGetProfessionMusic(4), SndGetGlobal(SND_GLOBAL_MUSIC_ID));
    AdvanceMs(100);
    CrContextRequestProfession(c, 6);
    CrContextOnProfession(c, 6);
    EXPECT_EQ(CrContextGetProfessionMusic(6), SndGetGlobal(SND_GLOBAL_MUSIC_ID));
    // Were the two ids equal, the check after the switch to profession 6 would also pass with the
    // music unchanged.
    EXPECT_NE(CrContextGetProfessionMusic(4), CrContextGetProfessionMusic(6));
    // Elsewhere an answer leaves the music alone.
    CrContextSetState(c, CR_STATE_SEX);
    AdvanceMs(100);
    CrContextRequestProfession(c, 2);
    CrContextOnProfession(c, 2);
    EXPECT_EQ(CrContextGetProfessionMusic(6), SndGetGlobal(SND_GLOBAL_MUSIC_ID));
}

// ---- slot colours -------------------------------------------------------------------------------
TEST_F(CrContextTest, ColourChangesWithinHalfASecondGoOneSlotPerFrameLowestFirst) {
    CrContext* c = Settled();
    // Maps each item to its equip slot, from which the context finds the creation slot: 501 goes
    // to slot 0, 502 to slot 1, 503 to slot 3 and 504 to slot 4.
    CrItems().slotOf = {{501, 4}, {502, 2}, {503, 6}, {504, 5}};
    const uint32_t start = Now();
    auto at = [&](uint32_t ms) { AdvanceMs(start + ms - Now()); };
    at(600);
    CrContextSetSlotColor(c, 4, 10); // nothing changed for 600 ms: at once
    EXPECT_EQ(Lines{"131 5 10"}, CrSent());
    at(700);
    CrContextSetSlotColor(c, 3, 11);
    at(800);
    CrContextSetSlotColor(c, 0, 12);
    at(900);
    CrContextSetSlotColor(c, 1, 13);
    // A slot is busy from the moment its colour is changed, even though none of these three
    // requests has been sent yet.
    EXPECT_TRUE(CrContextIsSlotBusy(c, 0) && CrContextIsSlotBusy(c, 1) && CrContextIsSlotBusy(c, 3));
    // Ends the request in flight since 600 ms, so that from here on only the half-second wait
    // holds the other slots back.
    CrContextOnItemAdded(c, 504); // slot 4's answer
    struct Step {
        uint32_t ms;
        uint32_t answer;  // the item answered after the tick (0: none)
        const char* sent; // what the tick sent (null: nothing)
    };
    // The last change came at 900 ms, so the first send is due at 1400, and each send pushes the
    // next one 500 ms on, to 1900 and 2400. Slot 3 was changed first but goes last, because the
    // lowest slot wins.
    const Step steps[] = {
        {1399, 0, nullptr},      // 499 ms after the last change
        {1400, 501, "131 4 12"}, // slot 0 first
        {1401, 0, nullptr},      // the next waits 500 ms after the send
        {1900, 502, "131 2 13"}, // slot 1
        {2400, 503, "131 6 11"}, // slot 3
        {3000, 0, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        CrSent().clear();
        at(s.ms);
        CrContextTick(c);
        // Checked before the answer is given, so the line seen comes from the tick alone.
        EXPECT_EQ(s.sent ? Lines{s.sent} : Lines{}, CrSent());
        if (s.answer)
            CrContextOnItemAdded(c, s.answer);
    }
    // Item 502 sits in equip slot 2, which is creation slot 1; the answer is stored by creation
    // slot, not by equip slot.
    EXPECT_EQ(502u, c->slotItems[1]);
    EXPECT_FALSE(CrContextIsSlotBusy(c, 3));
}

TEST_F(CrContextTest, AnItemAnswerForNoCreationSlotStoresNothingAndEndsTheRequest) {
    CrContext* c = Settled();
    AdvanceMs(600);
    CrContextSetSlotColor(c, 2, 12);
    ASSERT_TRUE(c->m_netRequestPending);
    // The creation slots cover equip slots 0 to 6, so an item in equip slot 7 belongs to none of
    // them.
    CrItems().slotOf = {{700, 7}};
    UiIconCache items(UI_ICON_ITEM_MAX); // icons without textures
    // The local cache must be swapped out again before it goes out of scope. The only ASSERT
    // stands before the swap, so no early return can skip the restoring call.
    UiIconCache* startup = UiIconSwapCacheForTests(UI_ICON_CACHE_ITEMS, &items);
    // Looked up beforehand so that the last check has an entry whose removal it can see.
    UiIconCacheGet(&items, 700);
    CrContextOnItemAdded(c, 700);
    UiIconSwapCacheForTests(UI_ICON_CACHE_ITEMS, startup);
    EXPECT_FALSE(c->m_netRequestPending);
    for (uint32_t item : c->slotItems)
        EXPECT_EQ(0u, item);
    EXPECT_FALSE(items.Contains(700)) << "the item's icon is dropped";
}

TEST_F(CrContextTest, OnceTheCharacterIsCreatedNoRequestLeaves) {
    CrContext* c = Context();
    CrContextSetCreated(c);
    AdvanceMs(1000);
    CrContextSetChapter(c, 2);
    CrContextRequestProfession(c, 5);
    CrContextSetSlotColor(c, 0, 12);
    CrContextSetSlotColor(c, 5, 13);
    // Each step is longer than both the 50 ms profession wait and the 500 ms colour wait, so
    // anything deferred by the calls above would be due at these ticks.
    for (unsigned i = 0; i < 4; ++i) {
        AdvanceMs(600);
        CrContextTick(c);
    }
    EXPECT_EQ(Lines{}, CrSent());
}

// ---- readiness ------------------------------------------------------------------------------------
TEST_F(CrContextTest, ReadinessNeedsAValidNameAndNothingInFlightOrWaiting) {
    // Created before the context, so that no readiness broadcast is missed when they are counted
    // at the end.
    UiMsgRecorder ready({{UI_MSG_CR_READY, 0}});
    CrContext* c = Settled();
    std::vector<std::pair<const char*, bool>> seen;
    auto note = [&](const char* what) { seen.push_back({what, CrContextIsReady(c)}); };
    note("no name");
    CrContextSetNameValid(c, 1);
    note("valid name");
    // Lets the first colour go out at once; the second, set at the same instant, then has to wait.
    AdvanceMs(600);
    CrContextSetSlotColor(c, 0, 12);
    note("a colour in flight");
    CrContextSetSlotColor(c, 1, 12);
    note("another waiting");
    // Ends the request in flight, but slot 1's colour is still unsent, and that alone keeps the
    // context from being ready.
    CrContextOnItemAdded(c, 0);
    note("the first answered, one waiting");
    AdvanceMs(600);
    CrContextTick(c);
    CrContextOnItemAdded(c, 0);
    note("both answered");
    CrContextRequestProfession(c, 2);
    note("a profession in flight");
    CrContextOnProfession(c, 2);
    note("the profession answered");
    // The clock has not moved since the request for profession 2, so this one is deferred, and a
    // deferred request blocks readiness just as one in flight does.
    CrContextRequestProfession(c, 3);
    note("a profession deferred (within 50 ms)");
    AdvanceMs(50);
    CrContextTick(c);
    note("the deferred profession in flight");
    CrContextOnProfession(c, 3);
    note("that one answered");
    CrContextSetNameValid(c, 0);
    note("name no longer valid");
    const std::vector<std::pair<const char*, bool>> expected = {
        {"no name", false},
        {"valid name", true},
        {"a colour in flight", false},
        {"another waiting", false},
        {"the first answered, one waiting", false},
        {"both answered", true},
        {"a profession in flight", false},
        {"the profession answered", true},
        {"a profession deferred (within 50 ms)", false},
        {"the deferred profession in flight", false},
        {"that one answered", true},
        {"name no longer valid", false},
    };
    EXPECT_EQ(expected, seen);
    // One broadcast for each change of readiness, none for the rest.
    size_t changes = 0;
    // The sequence flips eight times, so eight messages are expected; steps such as the deferred
    // profession going out keep the value and must add none.
    for (size_t i = 1; i < seen.size(); ++i)
        changes += seen[i].second != seen[i - 1].second;
    EXPECT_EQ(changes, ready.Messages().size());
}

using CrContextDeathTest = CrContextTest;
TEST_F(CrContextDeathTest, ASecondRequestWhileOneIsInFlightIsAFault) {
    CrContext* c = Context();
    // The context has no chapter yet, so nothing is pending and this first call passes. It is left
    // unanswered to make the second one trip the assertion.
    CrContextBeginRequest(c);
    EXPECT_ASSERT_DEATH(CrContextBeginRequest(c), "!m_netRequestPending");
}

// ---- the random appearance ------------------------------------------------------------------------
// The words of a race, sex and profession as the context's draws make them.
struct Draws {
    uint32_t face, hairStyle, hairColor, skinColor;
    // Signed, from -8 to 7.
    int32_t height;
};
uint32_t Word(uint32_t race, uint32_t profession, uint32_t sex, const Draws& d) {
    // A negative height becomes a large unsigned number, -8 being 0xFFFFFFF8, so this relies on
    // the encoder keeping only the bits of its own field; otherwise the OR would spill into the
    // others.
    return CharDataAppearanceEncode(5, (uint32_t)d.height) | CharDataAppearanceEncode(7, d.skinColor) |
           CharDataAppearanceEncode(1, d.hairColor) | CharDataAppearanceEncode(2, d.hairStyle) |
           CharDataAppearanceEncode(0, d.face) | CharDataAppearanceEncode(4, race) |
           CharDataAppearanceEncode(3, profession) | CharDataAppearanceEncode(6, sex);
}

TEST_F(CrContextTest, TheRandomAppearanceDrawsFaceHairStyleHairColourSkinColourThenHeight) {
    // Race 0, profession 1, sex 0: three faces, four hair styles, the colour tables'
    // eight hair and eight skin colours, of which hair 0 and 5 and skin 2 and 7 are
    // never drawn.
    const uint32_t hairCandidates[] = {1, 2, 3, 4, 6, 7};
    const uint32_t skinCandidates[] = {0, 1, 3, 4, 5, 6};
    // The same seeds are set twice: first to read the five raw numbers, then to let the context
    // draw those same numbers itself.
    RandomSetSeeds(0xBEEF, 0xF00D);
    uint32_t r[5];
    for (uint32_t& v : r)
        v = RandomGet();
    // Colours are drawn as an index into the allowed ones, not as the colour: a remainder of 4
    // gives hair colour 6, because 0 and 5 are left out. A height remainder of 0 gives -8 and 15
    // gives 7.
    const Draws expected = {r[0] % 3, r[1] % 4, hairCandidates[r[2] % 6], skinCandidates[r[3] % 6],
                            (int32_t)(r[4] % 16) - 8};
    RandomSetSeeds(0xBEEF, 0xF00D);
    EXPECT_EQ(Word(0, 1, 0, expected), CrContextRandomAppearance(0, 1, 0));
}

TEST_F(CrContextTest, ACombinationWithoutFaceHairStyleOrColoursGivesZeroAndDrawsNothing) {
    struct Case {
        uint32_t race, profession, sex;
        const char* what;
    };
    const Case cases[] = {
        {0, 2, 0, "faces but no hair style"},
        {0, 0, 0, "profession 0 has no colours"},
        {2, 3, 1, "no parts in the race's table nor its chapter's"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RandomSetSeeds(7, 9);
        EXPECT_EQ(0u, CrContextRandomAppearance(k.race, k.profession, k.sex));
        RandomSetSeeds(7, 9);
        // The first number of this seed. Had the call below drawn even one, the next RandomGet
        // would return a later number of the sequence.
        const uint32_t first = RandomGet();
        RandomSetSeeds(7, 9);
        CrContextRandomAppearance(k.race, k.profession, k.sex);
        EXPECT_EQ(first, RandomGet()) << "no number was drawn";
    }
}

TEST_F(CrContextTest, OnlyColoursThatMayBeDrawnAtRandomAreDrawn) {
    std::set<uint32_t> hair, skin;
    for (uint32_t seed = 1; seed < 400; ++seed) {
        RandomSetSeeds(seed, seed * 31);
        const uint32_t word = CrContextRandomAppearance(0, 1, 0);
        ASSERT_NE(0u, word);
        hair.insert(CharDataAppearanceDecode(1, word));
        skin.insert(CharDataAppearanceDecode(7, word));
    }
    // Equality of the sets checks both directions: the excluded colours never turn up, and each
    // allowed one does within the 399 seeds.
    EXPECT_EQ((std::set<uint32_t>{1, 2, 3, 4, 6, 7}), hair);
    EXPECT_EQ((std::set<uint32_t>{0, 1, 3, 4, 5, 6}), skin);
}

TEST_F(CrContextTest, TheContextDrawsTheSexThenTheWordsThenOneStarterColour) {
    RandomSetSeeds(0xABC, 0xDEF);
    const uint32_t sexDraw = RandomGet();
    // Same shape as the context's own table, since the two are compared byte by byte. The loops
    // must nest as race, sex, profession, because all words draw from one running sequence and
    // another order would give other words.
    uint32_t words[3][2][11];
    unsigned drawn = 0;
    for (uint32_t race = 0; race < 3; ++race)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 0; profession < 11; ++profession) {
                words[race][sex][profession] = CrContextRandomAppearance(race, profession, sex);
                drawn += words[race][sex][profession] != 0;
            }
    const uint32_t colour = ConstItemGetStarterColor(RandomGet() % 8);
    // Combinations without parts give zero words; this makes sure the comparison covers more than
    // a table of zeros.
    ASSERT_GT(drawn, 4u);

    RandomSetSeeds(0xABC, 0xDEF);
    CrContext* a = Context();
    RandomSetSeeds(0xABC, 0xDEF);
    CrContext* b = Context();
    EXPECT_EQ(sexDraw & 1, a->sex);
    EXPECT_EQ(0, memcmp(words, a->appearance, sizeof(words)));
    EXPECT_EQ(0, memcmp(a->appearance, b->appearance, sizeof(words))) << "the same seed, the same words";
    // One number is drawn for all the slots, not one for each.
    for (const CrSlot& slot : a->slots)
        EXPECT_EQ(colour, slot.color);
    EXPECT_EQ(CR_STATE_NONE, a->state);
    // The professions run from 0 to 10, so 11 matches none of them: no pick is waiting.
    EXPECT_EQ(11u, a->deferredProfession);
}

// ---- conversions -----------------------------------------------------------------------------------
TEST_F(CrContextTest, ChoiceIndicesBecomeValuesAndBackPerRace) {
    const uint32_t p = 1, sex = 0;
    // The number of faces of races 0 and 1, which offset the faces of the races after them. With
    // three faces for race 0, face 1 of race 1 has the value 4.
    const uint32_t faces0 = ConstCharGetAppearance(0, 0, p, sex), faces1 = ConstCharGetAppearance(0, 1, p, sex);
    struct Case {
        uint32_t property, index, race, value;
    };
    const Case cases[] = {
        // Race 0 keeps the index.
        {CR_APPEARANCE_HAIR_STYLE, 3, 0, 3},
        {CR_APPEARANCE_FACE, 2, 0, 2},
        {CR_APPEARANCE_HAIR_COLOR, 4, 0, 4},
        {CR_APPEARANCE_SKIN_COLOR, 5, 0, 5},
        // Faces run across the races.
        {CR_APPEARANCE_FACE, 1, 1, 1 + faces0},
        {CR_APPEARANCE_FACE, 0, 2, faces0 + faces1},
        // Races 1 and 2 take the character tables' values.
        {CR_APPEARANCE_HAIR_STYLE, 1, 1, ConstCharJoinLook2(1, 1, p, sex)},
        {CR_APPEARANCE_HAIR_STYLE, 2, 2, ConstCharJoinLook2(2, 2, p, sex)},
        {CR_APPEARANCE_HAIR_COLOR, 0, 1, ConstCharJoinHairColor(0, 1, p)},
        {CR_APPEARANCE_HAIR_COLOR, 3, 2, ConstCharJoinHairColor(3, 2, p)},
        {CR_APPEARANCE_SKIN_COLOR, 2, 1, ConstCharJoinSkinColor(2, 1, p)},
        {CR_APPEARANCE_SKIN_COLOR, 4, 2, ConstCharJoinSkinColor(4, 2, p)},
        // Other properties are their index.
        {CR_APPEARANCE_HEIGHT, 6, 2, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "property " << k.property << " index " << k.index << " race " << k.race);
        EXPECT_EQ(k.value, CrAppearanceIndexToValue(k.property, k.index, k.race, sex, p));
        // The way back must undo the way there for the same race, sex and profession; the value
        // alone does not tell which race's choices it came from.
        EXPECT_EQ(k.index, CrAppearanceValueToIndex(k.property, k.value, k.race, sex, p));
    }
    // A value that matches nothing maps to itself.
    for (uint32_t race = 1; race < 3; ++race) {
        EXPECT_EQ(31u, CrAppearanceValueToIndex(CR_APPEARANCE_HAIR_COLOR, 31, race, sex, p));
        EXPECT_EQ(31u, CrAppearanceValueToIndex(CR_APPEARANCE_SKIN_COLOR, 31, race, sex, p));
        EXPECT_EQ(31u, CrAppearanceValueToIndex(CR_APPEARANCE_HAIR_STYLE, 31, race, sex, p));
    }
    // The faces of races 0 and 1 are not subtracted from a value beyond race 2's range; it comes
    // back as it went in.
    EXPECT_EQ(200u, CrAppearanceValueToIndex(CR_APPEARANCE_FACE, 200, 2, sex, p));
}

TEST_F(CrContextTest, ChoiceCountsComeFromThePartsAndTheColourTables) {
    // The arguments are race, sex, profession, property, whereas CrContextRandomAppearance takes
    // the profession before the sex.
    EXPECT_EQ(3u, CrAppearanceChoiceCount(0, 0, 1, CR_APPEARANCE_FACE));
    EXPECT_EQ(2u, CrAppearanceChoiceCount(0, 1, 1, CR_APPEARANCE_FACE));
    EXPECT_EQ(4u, CrAppearanceChoiceCount(0, 0, 1, CR_APPEARANCE_HAIR_STYLE));
    EXPECT_EQ(3u, CrAppearanceChoiceCount(1, 1, 1, CR_APPEARANCE_HAIR_STYLE));
    EXPECT_EQ(8u, CrAppearanceChoiceCount(0, 0, 1, CR_APPEARANCE_HAIR_COLOR));
    // Height is not counted as a list of choices, and race 3 on the next line is past the last
    // race; both give 0.
    EXPECT_EQ(0u, CrAppearanceChoiceCount(0, 0, 1, CR_APPEARANCE_HEIGHT));
    EXPECT_EQ(0u, CrAppearanceChoiceCount(3, 0, 1, CR_APPEARANCE_FACE));
}

// ---- properties ------------------------------------------------------------------------------------
TEST_F(CrContextTest, SettingAPropertyChangesOnlyItsFieldOfTheCurrentWord) {
    UiMsgRecorder changes({{UI_MSG_CR_PROPERTY, 0}});
    CrContext* c = Settled();
    // Fixed before the word is read, since the sex selects which word of the table is the current
    // one.
    c->sex = 0;
    const uint32_t before = CrContextGetAppearance(c);
    CrContextSetProperty(c, CR_APPEARANCE_HAIR_STYLE, 1);
    const uint32_t after = CrContextGetAppearance(c);
    // Encoding all ones leaves exactly the hair style's bits, so the inverse mask compares all the
    // other fields at once.
    const uint32_t mask = CharDataAppearanceEncode(2, 0xFFFFFFFF);
    EXPECT_EQ(before & ~mask, after & ~mask);
    EXPECT_EQ(1u, CharDataAppearanceDecode(2, after));
    const size_t broadcasts = changes.Messages().size();
    CrContextSetProperty(c, CR_APPEARANCE_HAIR_STYLE, 1); // unchanged: no broadcast
    EXPECT_EQ(broadcasts, changes.Messages().size());
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(changes.Messages().empty());
    EXPECT_EQ((UiMsgRecord{UI_MSG_CR_PROPERTY, {CR_APPEARANCE_HAIR_STYLE}}), changes.Messages().back());
}

} // namespace CrContextTestLocal
