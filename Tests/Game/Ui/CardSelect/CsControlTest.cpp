// The carousel's control: the fly-in and its sounds, edge scrolling and its limits,
// cards standing up as they fade in, the highlight of the first update, picking and
// selecting by mouse and keys (one table), the shared card-frame model across
// carousels, and the labels (asynchronous decode, colours, stacked vertical labels,
// layout only once the frame has a size).
#include "Tests/Game/Ui/CardSelect/CsFixture.h"

#include "Engine/Gr/GrModelLocal.h"

#include <functional>

namespace CsControlTestLocal {

namespace {

// Drives the carousel's control and compares its cards, scroll, notices and sounds with values
// worked out by hand. Tests of motion call Update through Run with a chosen time step, which makes
// the arithmetic repeatable, while tests of input and decoding go through whole frames with Step.
// Cards must be added after the carousel is created, and a test that loops destroys the control
// before making the next. This helper drops highlight notices, which come along with picks, so
// that the input table can list picks alone.
std::vector<CsNotice> WithoutHighlights(const std::vector<CsNotice>& notices) {
    std::vector<CsNotice> kept;
    for (const CsNotice& n : notices)
        if (n.id != UI_CARD_SELECT_NOTIFY_HIGHLIGHT)
            kept.push_back(n);
    return kept;
}

// Five cards share half a second, so neighbours start 1/8 s apart. Card 1 needs a running time
// above 0.125: update 4 gives exactly 0.125 and is too early, update 5 gives 0.1875, which matches
// 3 + 2 x 1. The step is a power of two, so these sums are exact.
TEST_F(CsTest, FlyInStaggersTheCardsWithOneAppearSoundEach) {
    CreateCarousel();
    AddCards(5);
    const float dt = 0.0625f; // the stagger steps of 1/8 s are two updates each
    // Two updates pass the start stages; the running time grows from the third.
    std::vector<unsigned> startedAt(5, 0);
    for (unsigned update = 1; update <= 20; ++update) {
        Ctl()->Update(dt);
        for (unsigned i = 0; i < 5; ++i)
            if (!startedAt[i] && (Ctl()->m_cards[i]->flags & UI_CARD_FADE_STARTED)) {
                // Zero marks a card that hasn't started, which works because updates are numbered
                // from 1.
                startedAt[i] = update;
                EXPECT_GT(Ctl()->m_fadeIn[i].value, 0.0f) << "advanced in the update that starts it";
            }
        unsigned started = 0;
        for (unsigned at : startedAt)
            started += at != 0;
        // Compared after every update, so a sound played early, late or twice is caught at the
        // step where it happens.
        EXPECT_EQ(started, Plays(UI_CARD_SELECT_SOUND_APPEAR)) << "update " << update;
    }
    // Card i starts once the running time (update - 2) x dt passes 0.5 i / 4.
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(3 + 2 * i, startedAt[i]) << "card " << i;
    // A restart flies in again, with the sounds again.
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
    // Checked before any further update: the restart message itself puts the fades back to zero.
    EXPECT_EQ(0.0f, Ctl()->m_fadeIn[4].value);
    Run(20, dt);
    // The observer isn't cleared in between, so this is five plays from the first flight and five
    // from the second.
    EXPECT_EQ(10u, Plays(UI_CARD_SELECT_SOUND_APPEAR));
}

TEST_F(CsTest, ASingleCardFliesInAtOnce) {
    CreateCarousel();
    AddCards(1);
    // Two updates go to the start stages and the third starts the card. With one card there is no
    // gap between neighbours to spread the half second over.
    Run(3, 0.05f);
    EXPECT_TRUE(Ctl()->m_cards[0]->flags & UI_CARD_FADE_STARTED);
    EXPECT_EQ(1u, Plays(UI_CARD_SELECT_SOUND_APPEAR));
    EXPECT_NEAR(0.5f, Ctl()->CardPosition(0), 1e-6f) << "centred";
}

TEST_F(CsTest, EdgeScrollingNeedsTheMouseFocusAndASettledScroll) {
    CreateCarousel();
    // The limit is half the row's steps, (n - 1) / 2, less 0.5, divided by V - 1, with n = 8 cards
    // and V = 5 visible positions.
    AddCards(8); // lim = (3.5 - 0.5) / 4 = 0.75
    Run(150);
    CUiCardSelect* c = Ctl();
    ASSERT_EQ(0.0f, c->m_scroll.value);
    // Near the right edge, but outside the control: no scrolling.
    c->m_pointer = FrameVec2{0.95f, 0};
    MoveTo(2, 2);
    ASSERT_FALSE(FrameHasMouseFocus(m_control));
    // Set again because MoveTo runs a frame, which can replace the pointer. The pointer then asks
    // for scrolling, and the missing mouse focus alone holds the row still.
    c->m_pointer = FrameVec2{0.95f, 0};
    Run(1, 0.1f);
    EXPECT_EQ(0.0f, c->m_scroll.value);
    // Over the control near its right edge: the row scrolls left by g^2 x 8 / V x dt.
    const FrameRect r = FrameGetFrameRect(m_control);
    int x = 0, y = 0;
    Pixel(r.left + 0.98f * (r.right - r.left), (r.bottom + r.top) / 2, &x, &y);
    MoveTo(x, y);
    ASSERT_TRUE(FrameHasMouseFocus(m_control));
    // Read back from the control, since the injected position is rounded to whole pixels.
    const float px = c->m_pointer.x;
    ASSERT_GT(px, 0.75f);
    // Runs from 0 at pointer 0.75 to 1 at the edge, and its square sets the speed. At 0.95, g is
    // 0.8 and one update of 0.05 s moves the row by 0.64 x 8 / 5 x 0.05 = 0.0512.
    const float g = (px - 0.75f) * 4;
    const float before = c->m_scroll.value;
    Run(1, 0.05f);
    EXPECT_NEAR(before - g * g * 8 / 5 * 0.05f, c->m_scroll.value, 1e-5f);
    // Edge scrolling moves the target along with the value, so the scroll still counts as settled
    // in the next update.
    EXPECT_EQ(c->m_scroll.value, c->m_scroll.target);
    // An unsettled scroll is left to its smoothing.
    c->m_scroll.target = c->m_scroll.value + 0.2f;
    // A copy taken before the update is advanced by one plain smoothing step; any edge scrolling
    // added on top would show as a difference.
    MathSmoothDampState expected = c->m_scroll;
    MathSmoothDamp(&expected, 0.05f);
    Run(1, 0.05f);
    EXPECT_FLOAT_EQ(expected.value, c->m_scroll.value);
    // Held there, the row stops at the limit.
    c->m_scroll.target = c->m_scroll.value;
    // The velocity is cleared as well, so no leftover motion from the smoothing is carried into
    // the run to the limit.
    c->m_scroll.velocity = 0;
    Run(200, 0.05f);
    EXPECT_FLOAT_EQ(-0.75f, c->m_scroll.value);
    EXPECT_FLOAT_EQ(-0.75f, c->m_scroll.target);
}

struct ClampCase {
    unsigned n;
    float asked;
    float expected;
};

// For n = 9 the limit is (4 - 0.5) / 4 = 0.875. Three cards would get 0.125 by the same rule but
// are held at 0, so the short rows need their own cases.
TEST_F(CsTest, TheScrollIsClampedByRowLength) {
    // V = 5: n <= 3 is held at 0; n = 4 follows step 5 (1 / 4); n = 5 is 1.5 / 4.
    const ClampCase cases[] = {{3, 0.6f, 0},      {2, -0.3f, 0},     {4, 0.6f, 0.25f}, {4, -0.6f, -0.25f},
                               {5, 0.6f, 0.375f}, {5, -0.2f, -0.2f}, {9, 2, 0.875f}};
    for (const ClampCase& k : cases) {
        CreateCarousel();
        AddCards(k.n);
        // Value and target are both set to the asked position, and the update takes no time, so
        // clamping is the one thing that can move them.
        Ctl()->m_scroll = MathSmoothDampState{0.5f, k.asked, k.asked, 0};
        Run(1, 0);
        EXPECT_FLOAT_EQ(k.expected, Ctl()->m_scroll.value) << k.n << " cards, asked " << k.asked;
        EXPECT_FLOAT_EQ(k.expected, Ctl()->m_scroll.target) << k.n << " cards, asked " << k.asked;
        FrameDestroy(m_control);
    }
}

TEST_F(CsTest, CardsStandUpFromFlatAsTheyFadeIn) {
    CreateCarousel();
    AddCards(5); // card 2 stands at t = 0.5, in the middle of the path, facing the eye
    for (float fade : {0.0f, 0.5f, 1.0f}) {
        CUiCardSelect* c = Ctl();
        // The fade is put in place by hand with value equal to target, and the update of zero
        // seconds leaves it there.
        c->m_fadeIn[2] = MathSmoothDampState{0.2f, fade, fade, 0};
        c->m_startStage = 0;
        Run(1, 0);
        const GrMatrix* m = IGrModelGetWorldMatrix(IGrModelDeref(c->m_cards[2]->faceModel), 0);
        ASSERT_TRUE(m);
        // Runs from -90 degrees at fade 0 to 0 at fade 1. At fade 0 the card's up column is (0, 0,
        // -1), lying flat towards the eye; at 0.5 it is about (0, 0.71, -0.71); at 1 it is (0, 1,
        // 0), upright.
        const double angle = fade * M_PI / 2 - M_PI / 2;
        MathVec3 origin, tangent;
        UiCardSelectSamplePath(c->m_path, 0.5f, &origin, &tangent);
        // Columns: x along the path, y the card's up (rising from the eye's side), z away.
        const double expected[3][4] = {{1, 0, 0, origin.x},
                                       {0, std::cos(angle), -std::sin(angle), origin.y},
                                       {0, std::sin(angle), std::cos(angle), origin.z}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(expected[i][j], m->m[i][j], 1e-5) << "fade " << fade << " [" << i << "][" << j << "]";
        // A card at fade 0 still gets its matrix but isn't marked visible.
        EXPECT_EQ(fade > 0, (c->m_cards[2]->flags & UI_CARD_VISIBLE) != 0) << "fade " << fade;
    }
}

TEST_F(CsTest, TheFirstUpdateHighlightsTheSelectionWithoutASound) {
    CreateCarousel();
    AddCards(5);
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)1, nullptr);
    // The highlight follows the selection in the next update and not in the message, so nothing
    // has been sent yet.
    EXPECT_TRUE(Take().empty()) << "message 77 does not notify";
    Run(1);
    EXPECT_TRUE(Ctl()->m_cards[1]->flags & UI_CARD_HIGHLIGHTED);
    EXPECT_EQ((std::vector<CsNotice>{{6, 0, 1}}), Take());
    EXPECT_EQ(0u, Plays(UI_CARD_SELECT_SOUND_HIGHLIGHT));
    // Later changes of the highlight sound.
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)2, nullptr);
    Run(1);
    // Moving the highlight gives two notices, the card that loses it first and then the one that
    // gains it, and the sound is counted twice as well.
    EXPECT_EQ((std::vector<CsNotice>{{6, 0, 1}, {6, 0, 2}}), Take());
    EXPECT_EQ(2u, Plays(UI_CARD_SELECT_SOUND_HIGHLIGHT));
}

// ---- input ----------------------------------------------------------------------------------

struct InputCase {
    const char* name;
    std::vector<bool> enabled;
    int32_t selectFirst; // message 77 before the action, -1: none
    std::function<void(CsTest*)> action;
    // Notice 7 carries the card in its third field, with 1 in the second for a double click;
    // notice 8 carries the disabled card in the second.
    std::vector<CsNotice> notices; // 7 and 8 in order
    int32_t selected;
    unsigned selectSounds;
};

// The table's actions get a plain CsTest pointer, through which a test can't call the fixture's
// protected helpers. These public wrappers make them reachable, and the cast in the actions holds
// because every case passes a test of this class.
class CsInputTest : public CsTest {
public:
    void Key(uint32_t key) { Direction(key); }
    void Click(unsigned card, bool dbl) { ClickCard(card, dbl); }
    void Send(uint32_t msg, uint32_t index) { FrameSendMessage(m_control, msg, (void*)(uintptr_t)index, nullptr); }
};

// The search for the next card skips disabled ones and wraps. With cards 1 to 3 enabled and 3
// selected, key 30 passes 4 and 0 and stops at 1.
TEST_F(CsInputTest, PickingBySelectionKeysAndMouse) {
    const InputCase cases[] = {
        {"key 30 on the last enabled card wraps past the disabled ones",
         {false, true, true, true, false},
         3,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Key(30); },
         {{7, 0, 1}},
         1,
         1},
        {"key 29 steps back over a disabled card",
         {true, true, false, true, true},
         3,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Key(29); },
         {{7, 0, 1}},
         1,
         1},
        {"key 31 without a selection starts after the last card",
         {true, true, true, true, true},
         -1,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Key(31); },
         {{7, 0, 0}},
         0,
         1},
        {"a double click on an enabled card activates it",
         {true, true, true, true, true},
         -1,
         [](CsTest* t) {
             static_cast<CsInputTest*>(t)->Click(3, false);
             // The card's pixel is worked out afresh, because the first click selects the card and
             // the row may already be gliding.
             static_cast<CsInputTest*>(t)->Click(3, true);
         },
         {{7, 0, 3}, {7, 1, 3}},
         3,
         2},
        {"a click on a disabled card only tells the page",
         {true, true, false, true, true},
         1,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Click(2, false); },
         {{8, 2, 0}},
         1,
         0},
        {"disabling the selected card moves the selection on",
         {true, true, true, false, true},
         2,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Send(UI_CARD_SELECT_MSG_DISABLE, 2); },
         {{7, 0, 4}},
         4,
         1},
        {"disabling the last selected card wraps to the first enabled",
         {false, true, true, true, true},
         4,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Send(UI_CARD_SELECT_MSG_DISABLE, 4); },
         {{7, 0, 1}},
         1,
         1},
        {"message 77 selects without notifying",
         {true, true, true, true, true},
         -1,
         [](CsTest* t) { static_cast<CsInputTest*>(t)->Send(UI_CARD_SELECT_MSG_SET_SELECTED, 4); },
         {},
         4,
         0},
    };
    for (const InputCase& k : cases) {
        CreateCarousel();
        AddCards(5, k.enabled);
        // Done before the fly-in frames so that the row has settled on the selection when the
        // action looks up a card's pixel.
        if (k.selectFirst >= 0)
            Send(UI_CARD_SELECT_MSG_SET_SELECTED, (uint32_t)k.selectFirst);
        for (unsigned frame = 0; frame < 150; ++frame) // the fly-in, drawn as the game draws it
            Step();
        FrameSetFocus(m_control);
        // Drops the notices of the setup, and the next line its sounds; both must come after the
        // frames and the focus change, or those would be counted as results of the action.
        Take();
        SndObserverClear();
        k.action(this);
        EXPECT_EQ(k.notices, WithoutHighlights(Take())) << k.name;
        EXPECT_EQ(k.selected, UiCardSelectGetSelected(m_control)) << k.name;
        EXPECT_EQ(k.selectSounds, Plays(UI_CARD_SELECT_SOUND_SELECT)) << k.name;
        FrameDestroy(m_control);
    }
}

// A page may tear the carousel down in answer to its notifications: nothing of the
// control is touched afterwards (the sanitizers see any use of the freed controller).
TEST_F(CsTest, APageMayDestroyTheCarouselFromItsNotifications) {
    // The two notices arrive by different routes: the highlight during a frame's update, the
    // selection while a key is handled.
    for (uint32_t dropOn : {UI_CARD_SELECT_NOTIFY_SELECT, UI_CARD_SELECT_NOTIFY_HIGHLIGHT}) {
        // Static because the handler captures nothing; it is set again for each round before the
        // carousel exists.
        static uint32_t s_dropOn;
        s_dropOn = dropOn;
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg && ((const FrameMsgNotify*)msg)->notifyId == s_dropOn)
                FrameDestroy(((const FrameMsgNotify*)msg)->childId);
            return FrameDefProc(hdr, msg, result);
        };
        CreateCarousel();
        AddCards(3);
        FrameSendMessage(m_control, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)0, nullptr);
        FrameSetFocus(m_control);
        // Validity is tested before each frame because the highlight round loses the control in
        // here. In the selection round it survives, since message 77 doesn't notify, and the key
        // press below ends it.
        for (unsigned frame = 0; frame < 5 && FrameIsValid(m_control); ++frame)
            Step();
        if (FrameIsValid(m_control))
            Direction(30);
        EXPECT_FALSE(FrameIsValid(m_control)) << "notification " << dropOn;
        EXPECT_FALSE(UiCardSelectFind(m_control));
        // The cards' records must be given back even when the control is destroyed in the middle
        // of its own notification.
        EXPECT_EQ(0u, UiCardSelectGetCardCount());
    }
}

TEST_F(CsTest, OutOfRangeIndicesAreReportedAndChangeNothing) {
    ErrSetAssertHook(CsAsserts::Hook);
    CreateCarousel();
    AddCards(2);
    // With two cards, index 2 is the first one past the end, so a check that let the count itself
    // through would fail here.
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_DISABLE, (void*)(uintptr_t)2, nullptr);
    UiCardSelectMaterial material = {5, nullptr};
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_SET_MATERIAL, &material, nullptr);
    UiCardSelectSetLabel(m_control, 9, 0, u"x");
    EXPECT_EQ((std::vector<std::string>{"cardIndex < m_cards.Count()", "msg.index < m_cards.Count()",
                                        "msg.index < m_cards.Count()"}),
              CsAsserts::s_texts);
    EXPECT_TRUE(Ctl()->m_cards[1]->flags & UI_CARD_ENABLED);
}

TEST_F(CsTest, TwoVisiblePositionsAreRefused) {
    ErrSetAssertHook(CsAsserts::Hook);
    CreateCarousel(UiCardSelectParams{0.5f, 0.5f, 0, 0.5f, 1.0f, 2});
    // The report comes at creation and once; adding cards and updating afterwards must work
    // without a path to place them on.
    ASSERT_EQ(1u, CsAsserts::s_texts.size());
    EXPECT_EQ("m_params.visibleCards >= 3", CsAsserts::s_texts[0]);
    AddCards(2);
    Run(10); // nothing is placed on a path of one point
    EXPECT_FALSE(Ctl()->m_cards[0]->flags & UI_CARD_VISIBLE);
}

// ---- the shared card-frame model -------------------------------------------------------------

TEST_F(CsTest, TheSharedFrameModelLivesWhileAnyCarouselHasCards) {
    const unsigned before = UiCardSelectGetCardCount();
    // The count is shared by all carousels, so a card left behind by an earlier test would spoil
    // the sums below.
    ASSERT_EQ(0u, before);
    EXPECT_FALSE(UiCardSelectGetSharedModel());
    CreateCarousel();
    const uint32_t first = m_control;
    AddCards(2);
    UiCardSelectParams params = kCsChapters;
    const uint32_t second = FrameCreate(m_page, 0, 2, UiCardSelectProc, &params, nullptr);
    // Borrows the face material that AddCards made for the first carousel, so that call has to
    // come first.
    for (unsigned i = 0; i < 3; ++i)
        UiCardSelectAddCard(second, true, m_materials[0], 0, 0, 1, 1);
    EXPECT_EQ(5u, UiCardSelectGetCardCount());
    HGrModel shared = UiCardSelectGetSharedModel();
    ASSERT_TRUE(shared);
    // Clearing gives back two of the five records. The model stays until the count reaches 0,
    // which happens when the second carousel is destroyed with its three.
    FrameSendMessage(first, UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(3u, UiCardSelectGetCardCount());
    EXPECT_EQ(shared, UiCardSelectGetSharedModel()) << "kept for the other carousel";
    FrameDestroy(second);
    EXPECT_EQ(0u, UiCardSelectGetCardCount());
    EXPECT_FALSE(UiCardSelectGetSharedModel()) << "closed with the last card";
    // A release with no card left is reported and changes nothing.
    ErrSetAssertHook(CsAsserts::Hook);
    UiCardSelectReleaseCardRecord();
    EXPECT_EQ(std::vector<std::string>{"s_cardCount"}, CsAsserts::s_texts);
    // The count must stay at 0; it is unsigned, so a decrement would wrap to a huge number and
    // keep the model from being closed.
    EXPECT_EQ(0u, UiCardSelectGetCardCount());
    // A new card builds it again.
    AddCards(1);
    EXPECT_TRUE(UiCardSelectGetSharedModel());
}

// ---- labels -----------------------------------------------------------------------------------

TEST_F(CsTest, LabelsDecodeAsynchronouslyAndLayOutOnlyWithASize) {
    CreateCarousel();
    AddCards(3, {true, false, true});
    // Keeps the rectangle from before the control is shrunk to nothing, so the same size can be
    // given back later.
    const FrameRect r = FrameGetFrameRect(m_control);
    FrameMove(m_control, FrameVec2{0, 0}, FrameVec2{0, 0}); // no size yet
    FrameLayoutPass();
    ASSERT_EQ(0.0f, Ctl()->m_frameSize.x);
    UiCardSelectSetLabel(m_control, 0, 0, Coded(STR_ABSENT)); // waits for its string file
    UiCardSelectSetLabel(m_control, 1, 0, Coded(STR_PLAIN));
    // Waits for one label, card 1's; card 0's can't finish until Deliver brings its string file.
    ASSERT_TRUE(PumpReady(1));
    Step();
    EXPECT_EQ(std::u16string(u"Sword"), std::u16string(Ctl()->m_cards[1]->label.Data()));
    EXPECT_EQ(0u, Ctl()->m_cards[1]->labelModels.Count()) << "no layout before the frame has a size";
    EXPECT_EQ(0u, Ctl()->m_cards[0]->label.Count()) << "still decoding";
    ASSERT_TRUE(Deliver());
    Step();
    EXPECT_EQ(std::u16string(u"Faraway"), std::u16string(Ctl()->m_cards[0]->label.Data()));
    FrameMove(m_control, FrameVec2{0, 0}, FrameVec2{r.right - r.left, r.top - r.bottom});
    FrameLayoutPass();
    // Both texts were decoded while there was no room for them; gaining a size has to lay them out
    // without the labels being set again.
    EXPECT_EQ(1u, Ctl()->m_cards[0]->labelModels.Count());
    EXPECT_EQ(1u, Ctl()->m_cards[1]->labelModels.Count());
    EXPECT_EQ(0xFFFFFFFFu, Ctl()->m_cards[0]->labelColor);
    EXPECT_EQ(0xFFA0A0A0u, Ctl()->m_cards[1]->labelColor) << "a disabled card's label is grey";
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_ENABLE, (void*)(uintptr_t)1, nullptr);
    // No update runs between the message and the check, so enabling and disabling recolour the
    // label at once.
    EXPECT_EQ(0xFFFFFFFFu, Ctl()->m_cards[1]->labelColor);
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_DISABLE, (void*)(uintptr_t)0, nullptr);
    EXPECT_EQ(0xFFA0A0A0u, Ctl()->m_cards[0]->labelColor);
}

TEST_F(CsTest, VerticalLabelsAreStackedCharacterByCharacterInLanguage7) {
    for (int32_t language : {0, 7}) {
        // Set before the carousel and its label are made; TearDown puts language 0 back for later
        // tests.
        UiLanguageResetForTests(language, 0);
        CreateCarousel();
        AddCards(1);
        UiCardSelectSetLabel(m_control, 0, UI_CARD_SELECT_LABEL_VERTICAL, Coded(STR_PLAIN));
        ASSERT_TRUE(PumpIdle());
        Step();
        const UiCard* card = Ctl()->m_cards[0];
        ASSERT_EQ(std::u16string(u"Sword"), std::u16string(card->label.Data()));
        if (language == 7) {
            ASSERT_EQ(5u, card->labelModels.Count()) << "one model a character";
            for (unsigned j = 1; j < 5; ++j) {
                // Row 1, column 3 is the vertical offset, so every character must sit lower than
                // the one before it.
                EXPECT_LT(card->labelPlacement[j].m[1][3], card->labelPlacement[j - 1].m[1][3]) << "stacked downwards";
            }
        } else {
            ASSERT_EQ(1u, card->labelModels.Count()) << "one line";
            // A 1 here sends the text's x axis to y, a quarter turn, so the line reads upwards as
            // one model.
            EXPECT_EQ(1.0f, card->labelPlacement[0].m[1][0]) << "turned to run up the card's side";
        }
        FrameDestroy(m_control);
    }
}

} // namespace

} // namespace CsControlTestLocal
