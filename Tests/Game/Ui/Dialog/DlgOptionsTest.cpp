// The options window (its tabs outside and inside the world, the customisation
// broadcast, the tab remembered across openings, the position in its window pref) and
// the general page (the lists' starting choices, the language lists waiting for the
// native names, the language changes the UI refuses, the audio language following the
// text, every check box and slider reaching its preference).
#include "Tests/Game/Ui/Dialog/DlgOptionsTestSupport.h"

#include "Game/Lang/LangApi.h"
#include "Game/Pref/Pref.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace DlgOptionsTestLocal {

using namespace DlgOptionsTestSupportLocal;

// Tests the options window as a whole and its general page alone, each through its own fixture on
// a shared base. Clicks, choices, slides and delivered messages go in; preferences, UI languages,
// camera values and the recorded broadcasts and error texts are checked afterwards. Language tests
// call DecodeAll between Make and a choice, because the language lists stay disabled until the
// native names have arrived. Account territory and UI state outlive a page, so cases that vary
// them set them again before building one. A window or page is closed before the next is opened.
class DlgOptionsWindowTest : public DlgOptionsTest {
protected:
    uint32_t Open(uint32_t styles) {
        m_window = FrameCreate(0, styles, 0, DlgOptionsProc, nullptr, u"Options");
        return m_window;
    }
    // May be called with no window open or twice in a row, since the id is zeroed; a test that has
    // already closed the window does not upset TearDown.
    void Close() {
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        m_window = 0;
    }
    void TearDown() override {
        // The window goes before the base fixture takes down what the window was built on.
        Close();
        DlgOptionsTest::TearDown();
    }
    uint32_t Pages() const { return FrameGetChild(m_window, DLG_OPTIONS_CHILD_PAGES); }
    bool TabEnabled(int32_t tab) const {
        // Starts at 0, so a query that gets no answer counts as a disabled tab.
        uint32_t enabled = 0;
        FrameSendMessage(Pages(), 76, (void*)(intptr_t)tab, &enabled);
        return enabled != 0;
    }
    int32_t CurrentTab() const {
        // -2 matches no tab, so a missing answer cannot be taken for a real one.
        int32_t tab = -2;
        FrameSendMessage(Pages(), 73, nullptr, &tab);
        return tab;
    }
    // The player clicks a tab's button.
    void ClickTab(int32_t tab) { Click(FrameGetChild(Pages(), ~tab)); }
    uint32_t m_window = 0;
};

TEST_F(DlgOptionsWindowTest, OutsideTheWorldTheLastTwoTabsAreDisabledAndThePositionIsItsOwn) {
    struct Case {
        uint32_t styles;
        bool lastTabs;
        unsigned pref, otherPref;
    };
    // Outside the world the window keeps its place in pref 70, inside it in pref 69. Each pass
    // checks one of them and watches the other.
    for (const Case& c : {Case{DLG_OPTIONS_STYLE_OUTSIDE_WORLD, false, 70, 69}, Case{0, true, 69, 70}}) {
        SCOPED_TRACE(c.styles);
        // Reset first, so the check further down that this pref is still at its default shows that
        // nothing was written to it.
        PrefResetWindow(c.otherPref);
        const PrefWindow stored = {12, 40, 300, 540, 100}; // left 40, top 100 below the top
        PrefSetWindow(c.pref, &stored);
        Open(c.styles);
        for (int32_t tab = 0; tab < DLG_OPTIONS_TABS; ++tab)
            EXPECT_EQ(TabEnabled(tab), tab < DLG_OPTIONS_TAB_KEYS || c.lastTabs) << tab;
        EXPECT_TRUE(DlgOptionsGetPage(m_window, DLG_OPTIONS_TAB_GENERAL));
        EXPECT_TRUE(FrameHasClass(DlgOptionsGetPage(m_window, DLG_OPTIONS_TAB_GENERAL), DlgOptGeneralProc));
        EXPECT_TRUE(FrameHasClass(DlgOptionsGetPage(m_window, DLG_OPTIONS_TAB_GRAPHICS), DlgOptGrProc));
        FramePosition placed = {};
        FrameGetPosition(m_window, &placed);
        // The stored place comes back anchored to the left and top edges, which makes 100 a
        // distance down from the top.
        EXPECT_EQ(placed.anchorFlags, (uint32_t)(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP));
        EXPECT_EQ(placed.left, 40);
        EXPECT_EQ(placed.top, 100);

        // Moved: saved into the same pref, 13 while the pref is marked visible.
        FrameMoveAnchored(m_window, FrameVec2{10, 200}, FrameVec2{500, 400}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameLayoutPass();
        // The two rounds also cover both messages that save the place: the end of a resize while
        // the pref is marked hidden, and the end of a move while it is marked visible.
        for (uint32_t visible : {0u, 1u}) {
            PrefSetWindowVisible(c.pref, visible);
            Deliver(m_window, visible ? FRAME_MSG_NC_MOVE_END : FRAME_MSG_NC_SIZE_END, nullptr);
            PrefWindow saved = {};
            PrefGetWindow(c.pref, &saved);
            // Visibility is the lowest bit, added to the 12 that is saved either way.
            EXPECT_EQ(saved.flags, visible ? 13u : 12u);
            EXPECT_EQ(saved.left, 10);
            // Left edge 10 plus width 500.
            EXPECT_EQ(saved.right, 510);
        }
        EXPECT_TRUE(PrefIsWindowDefault(c.otherPref)) << "the other pref is not touched";
        // Opened again, the window stands where it was left.
        const FrameRect before = FrameGetFrameRect(m_window);
        Close();
        Open(c.styles);
        FrameLayoutPass();
        const FrameRect after = FrameGetFrameRect(m_window);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        Close();
    }
}

TEST_F(DlgOptionsWindowTest, WithNothingStoredTheWindowOpensInTheMiddleAtAUsableSize) {
    // No stored place and no form: the window once kept its decoration's bare size.
    for (uint32_t styles : {0u, (uint32_t)DLG_OPTIONS_STYLE_OUTSIDE_WORLD}) {
        SCOPED_TRACE(styles);
        // Both prefs are cleared, so whichever one the style selects holds no place.
        PrefResetWindow(69);
        PrefResetWindow(70);
        Open(styles);
        FrameLayoutPass();
        const FrameVec2 screen = FrameGetScreenDims();
        const FrameRect r = FrameGetFrameRect(m_window);
        // The floor is 400 or the screen less 20, whichever is smaller: a screen 300 wide would
        // ask for at least 280.
        EXPECT_GE(r.right - r.left, std::min(400.0f, screen.x - 20));
        EXPECT_GE(r.top - r.bottom, std::min(400.0f, screen.y - 20));
        EXPECT_LE(r.right - r.left, screen.x);
        EXPECT_LE(r.top - r.bottom, screen.y);
        // The gap on the left has to equal the gap on the right; one unit of slack allows for
        // rounding when the spare space is odd.
        EXPECT_NEAR(r.left, screen.x - r.right, 1.0f) << "in the middle";
        EXPECT_NEAR(r.bottom, screen.y - r.top, 1.0f);
        EXPECT_TRUE(PrefIsWindowDefault(styles ? 70 : 69)) << "nothing is stored until the player moves it";
        Close();
    }
}

TEST_F(DlgOptionsWindowTest, TheCustomisationTabIsBroadcastAndTheTabIsRememberedAcrossOpenings) {
    Open(0);
    EXPECT_EQ(BroadcastsOf(UI_MSG_OPTIONS_CUSTOMIZE_PAGE), std::vector<uint32_t>{0}) << "opened on tab 0";
    // Opening already sent a broadcast, which must not be counted among those of the clicks.
    s_broadcasts.clear();
    // Tab 4 is the one that broadcasts 1; the other tabs broadcast 0. It is visited twice, so both
    // entering and leaving it are seen.
    for (int32_t tab : {4, 1, 3, 4, 2})
        ClickTab(tab);
    EXPECT_EQ(BroadcastsOf(UI_MSG_OPTIONS_CUSTOMIZE_PAGE), (std::vector<uint32_t>{1, 0, 0, 1, 0}));
    EXPECT_EQ(DlgOptionsGetCurrentPage(), 2);
    Close();

    s_broadcasts.clear();
    Open(0);
    EXPECT_EQ(CurrentTab(), 2) << "reopened on the tab chosen last";
    ClickTab(3);
    Close();
    Open(DLG_OPTIONS_STYLE_OUTSIDE_WORLD);
    // Tab 3 was clicked last and is the remembered one, but it cannot be shown with this style, so
    // the window falls back to tab 0.
    EXPECT_EQ(CurrentTab(), 0) << "the key-binding tab is disabled outside the world";
    Close();

    // Opened on the customisation tab: it is shown and broadcast, but not remembered.
    s_broadcasts.clear();
    Open(DLG_OPTIONS_STYLE_CUSTOMIZE);
    EXPECT_EQ(CurrentTab(), DLG_OPTIONS_TAB_CUSTOMIZE);
    EXPECT_EQ(BroadcastsOf(UI_MSG_OPTIONS_CUSTOMIZE_PAGE), std::vector<uint32_t>{1});
    ClickTab(1);
    // The remembered tab is still the 3 clicked two openings ago. Neither the fallback to tab 0,
    // nor opening on the customisation tab, nor the click on tab 1 in such a window replaced it.
    EXPECT_EQ(DlgOptionsGetCurrentPage(), 3);
}

// ---- the general page -----------------------------------------------------------------------
class DlgOptGeneralTest : public DlgOptionsTest {
protected:
    uint32_t Make() {
        m_page = FrameCreate(m_host, 0, 0, DlgOptGeneralProc, nullptr, nullptr);
        return m_page;
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // Plays the text decoder's part by delivering one language's native name to the page.
    void Decode(uint32_t language, const char16_t* name) {
        FrameMsgTextDecoded decoded = {language, name};
        Deliver(m_page, FRAME_MSG_TEXT_DECODED, &decoded);
    }
    void DecodeAll() {
        for (uint32_t language = 0; language < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
            Decode(language, u"Name");
    }
    uint32_t m_page = 0;
};

TEST_F(DlgOptGeneralTest, TheClockAndFilterListsStartFromTheirPreferences) {
    struct Case {
        uint32_t clock;
        int territory;
        unsigned level; // stored without a fixed territory
        uint32_t clockIndex, filterIndex;
        bool filterEnabled;
    };
    // Territories 5 and 6 fix the filter whatever is stored: the fourth case stores level 0, yet
    // the list shows entry 2 and is disabled.
    for (const Case& c : {Case{0, 0, 0, 0, 0, true}, Case{1, 2, 2, 1, 2, true}, Case{2, 0, 1, 2, 1, true},
                          Case{1, 5, 0, 1, 2, false}, Case{2, 6, 2, 2, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", territory " << c.territory);
        GcAccountResetForTests();
        // The login comes before Make, because the page picks its controls and the filter's state
        // by territory as it is built.
        GcAccountLoginForTests(c.territory);
        PrefStoreValue(40, c.clock, false); // as the preference file may hold it
        PrefSetChatFilterLevel(c.level);
        Make();
        EXPECT_EQ(Selection(Child(DLG_OPT_GENERAL_CLOCK_LIST)), c.clockIndex);
        EXPECT_EQ(Selection(Child(DLG_OPT_GENERAL_FILTER_LIST)), c.filterIndex);
        EXPECT_EQ(FrameIsEnabled(Child(DLG_OPT_GENERAL_FILTER_LIST)), c.filterEnabled);
        // None of the cases uses territory 1, so the loop only proves that the ratings box is
        // absent; the block after it proves that it is there.
        EXPECT_EQ(Child(DLG_OPT_GENERAL_KOREAN_RATINGS) != 0, c.territory == 1);
        FrameDestroy(m_page);
    }
    GcAccountResetForTests();
    GcAccountLoginForTests(1);
    Make();
    EXPECT_TRUE(Child(DLG_OPT_GENERAL_KOREAN_RATINGS)) << "the ratings box exists for territory 1 only";
}

TEST_F(DlgOptGeneralTest, TheLanguageListsWaitForEveryNativeName) {
    Make();
    const uint32_t text = Child(DLG_OPT_GENERAL_LANGUAGES_LIST), audio = Child(DLG_OPT_GENERAL_AUDIO_LIST);
    // Out of order, one of them twice, one empty at first.
    const uint32_t order[] = {10, 3, 0, 7, 7, 1, 9, 2, 8, 4, 6};
    // Eleven messages arrive, as many as there are names, but 7 comes twice, 5 is missing and 4 is
    // empty. A page that merely counted messages would enable the lists too early.
    for (uint32_t language : order) {
        Decode(language, language == 4 ? u"" : u"Native");
        EXPECT_FALSE(FrameIsEnabled(text)) << language;
        EXPECT_FALSE(FrameIsEnabled(audio)) << language;
    }
    Decode(5, u"Native");
    // By now every language has been heard from, yet an empty name does not count as delivered.
    EXPECT_FALSE(FrameIsEnabled(text)) << "language 4 is still empty";
    Decode(4, u"Native");
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(audio));
    // Every language the UI allows, never 7; the audio list follows the text first.
    const std::vector<uint32_t> values = Values(text);
    EXPECT_EQ(std::count(values.begin(), values.end(), 7u), 0);
    // One less than the language count, because 7 is left out.
    EXPECT_EQ(values.size(), LangGetCount() - 1);
    // 0xFFFF is the value of the item that makes the audio follow the text; it comes before the
    // real languages.
    EXPECT_EQ(Values(audio), (std::vector<uint32_t>{0xFFFF, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(SelectedValue(text), (uint32_t)UiLanguageGet(0));
}

TEST_F(DlgOptGeneralTest, ADecodedNameOfAnUnknownLanguageIsOurError) {
    Make();
    // The names run from 0 to 10, so 11 is the first index out of range. It is sent once where the
    // assertion is fatal and once with the assertion captured, to see what the page does after
    // reporting it.
    EXPECT_ASSERT_DEATH(Decode(11, u"Name"), "language < arrsize(m_decodedNativeLanguageNames)");
    AssertCapture reports;
    Decode(11, u"Name");
    EXPECT_TRUE(reports.Saw("language < arrsize(m_decodedNativeLanguageNames)"));
    // The valid names still complete the set, so the rejected one did not disturb the page.
    DecodeAll();
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GENERAL_LANGUAGES_LIST))) << "nothing else was stored";
}

TEST_F(DlgOptGeneralTest, ARefusedLanguageIsReselectedAndExplainedByItsReason) {
    struct Case {
        const char* what;
        uint32_t use; // 0 the text list, 1 the audio list
        uint32_t state;
        int territory;
        uint32_t language;
        uint32_t string; // 0: no text
    };
    const Case cases[] = {
        {"audio 7 outside territories 5 and 6 (reason 1)", 1, 2, 0, 7, 1382},
        {"text not in the store (reason 3)", 0, 6, 0, 6, 40930},
        {"text 7, never a text language (reason 2)", 0, 2, 0, 7, 0},
        {"text not in territories 5 and 6 (reason 4)", 0, 2, 5, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both languages go back to 0 and the follow flag is cleared, because each case expects
        // language 0 to be selected again after the refusal.
        UiLanguageResetForTests(0, 0);
        PrefSetFlag(19, 0);
        s_uiState = 2;
        GcAccountResetForTests();
        GcAccountLoginForTests(0);
        Make();
        DecodeAll();
        const uint32_t list = Child(c.use ? DLG_OPT_GENERAL_AUDIO_LIST : DLG_OPT_GENERAL_LANGUAGES_LIST);
        // The list was filled while the language was allowed, or holds one it never lists.
        CtlDropListAddItem(list, TextMakeCoded(LangGetNameTextId(7)), 7);
        // State and territory change only after the lists are filled. Changed earlier, they could
        // keep the refused language out of the list and leave nothing to choose.
        s_uiState = c.state;
        GcAccountResetForTests();
        GcAccountLoginForTests(c.territory);
        s_errorTexts.clear();
        const std::vector<uint32_t> values = Values(list);
        const auto at = std::find(values.begin(), values.end(), c.language);
        // Without this check a missing language would turn into an index one past the last item.
        ASSERT_NE(at, values.end());
        // The list is driven by position, so the language's place is looked up first.
        Choose(list, (uint32_t)(at - values.begin()));
        EXPECT_EQ(UiLanguageGet(c.use), 0);
        EXPECT_EQ(SelectedValue(list), 0u) << "the current language is selected again";
        if (c.string) {
            // Exactly one text is expected, and its start identifies the string; a second report
            // would also fail.
            ASSERT_EQ(s_errorTexts.size(), 1u);
            EXPECT_TRUE(StartsWith(s_errorTexts[0], c.string));
        } else {
            EXPECT_TRUE(s_errorTexts.empty());
        }
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptGeneralTest, TheAudioLanguageFollowsTheTextWhileFlag19IsSet) {
    UiLanguageResetForTests(0, 0);
    PrefSetFlag(19, 1);
    Make();
    DecodeAll();
    const uint32_t text = Child(DLG_OPT_GENERAL_LANGUAGES_LIST);
    const uint32_t audio = Child(DLG_OPT_GENERAL_AUDIO_LIST);
    // Selection gives the position and not the value: the follow item is first in the list and its
    // value is 0xFFFF.
    EXPECT_EQ(Selection(audio), 0u) << "the follow item";
    const std::vector<uint32_t> values = Values(text);
    const auto german = std::find(values.begin(), values.end(), 2u);
    ASSERT_NE(german, values.end());
    Choose(text, (uint32_t)(german - values.begin()));
    EXPECT_EQ(UiLanguageGet(0), 2);
    EXPECT_EQ(UiLanguageGet(1), 2) << "the audio followed";

    // The follow item again while already following: nothing changes.
    PrefSetFlag(19, 1);
    // Text 2 with audio 3 contradicts the follow flag on purpose. If choosing the follow item
    // again did any work, the audio would change to 2.
    UiLanguageResetForTests(2, 3);
    Choose(Child(DLG_OPT_GENERAL_AUDIO_LIST), 0);
    EXPECT_EQ(UiLanguageGet(1), 3);
    EXPECT_EQ(PrefGetFlag(19), 1u);

    // A language of its own: the flag clears and the audio changes.
    const std::vector<uint32_t> audioValues = Values(Child(DLG_OPT_GENERAL_AUDIO_LIST));
    const auto french = std::find(audioValues.begin(), audioValues.end(), 3u);
    ASSERT_NE(french, audioValues.end());
    // Both languages start at 2 with the flag still set, so an audio language of 3 can only come
    // from the choice below.
    UiLanguageResetForTests(2, 2);
    Choose(Child(DLG_OPT_GENERAL_AUDIO_LIST), (uint32_t)(french - audioValues.begin()));
    EXPECT_EQ(PrefGetFlag(19), 0u);
    EXPECT_EQ(UiLanguageGet(1), 3);
}

TEST_F(DlgOptGeneralTest, ARefusedAudioLanguageRestoresTheFlagOrTheItem) {
    struct Case {
        const char* what;
        bool following;
        uint32_t choose;        // the item's value
        uint32_t flagAfter;     // flag 19
        uint32_t selectedAfter; // the value
    };
    // In the first case the flag has to return to 1 along with the follow item; in the others it
    // stays 0 and the list goes back to language 0.
    const Case cases[] = {
        {"following, then a language of its own", true, 4, 1, 0xFFFF},
        {"a language of its own, then another", false, 4, 0, 0},
        {"a language of its own, then follow the text", false, 0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_uiState = 2;
        GcAccountResetForTests();
        GcAccountLoginForTests(0);
        // The text is 1 and the audio 0, so following the text would ask for audio 1. That is what
        // makes the third case a refusal; with equal languages there would be nothing to refuse.
        UiLanguageResetForTests(1, 0);
        PrefSetFlag(19, c.following ? 1 : 0);
        Make();
        DecodeAll();
        const uint32_t audio = Child(DLG_OPT_GENERAL_AUDIO_LIST);
        // Territories 5 and 6 allow audio 0 only, and explain nothing.
        GcAccountResetForTests();
        // Logged in again only now, when the audio list already holds the languages this territory
        // refuses.
        GcAccountLoginForTests(5);
        s_errorTexts.clear();
        const std::vector<uint32_t> values = Values(audio);
        const auto at = std::find(values.begin(), values.end(), c.choose);
        ASSERT_NE(at, values.end());
        Choose(audio, (uint32_t)(at - values.begin()));
        EXPECT_EQ(UiLanguageGet(1), 0);
        EXPECT_EQ(PrefGetFlag(19), c.flagAfter);
        EXPECT_EQ(SelectedValue(audio), c.selectedAfter);
        EXPECT_TRUE(s_errorTexts.empty()) << "reason 4 shows nothing";
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptGeneralTest, EveryCheckBoxWritesItsFlag) {
    struct Case {
        int32_t code;
        unsigned flag;
        bool inverted;
    };
    // Three of the boxes show the opposite of their flag: codes 7, 6 and 22 with flags 23, 21 and
    // 60.
    const Case cases[] = {{9, 18, false},  {7, 23, true},   {8, 22, false},  {23, 66, false}, {5, 92, false},
                          {6, 21, true},   {19, 57, false}, {20, 58, false}, {21, 59, false}, {24, 69, false},
                          {14, 52, false}, {10, 50, false}, {11, 85, false}, {12, 86, false}, {15, 87, false},
                          {16, 88, false}, {17, 89, false}, {18, 90, false}, {22, 60, true},  {13, 51, false},
                          {25, 17, false}};
    GcAccountResetForTests();
    // Territory 1 is the one whose page also has the ratings box.
    GcAccountLoginForTests(1);
    // Every flag is 1 before the page is built, so the boxes start from a known state and an
    // inverted one has to appear unchecked.
    for (const Case& c : cases)
        PrefSetFlag(c.flag, 1);
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const uint32_t box = Child(c.code);
        ASSERT_TRUE(box);
        EXPECT_EQ(Checked(box), !c.inverted) << "shows its flag";
        // The first click has to bring the flag to 0 for both kinds of box. Code 7 goes from
        // unchecked to checked while flag 23 drops from 1 to 0; the second click undoes it.
        Click(box);
        EXPECT_EQ(PrefGetFlag(c.flag), 0u);
        Click(box);
        EXPECT_EQ(PrefGetFlag(c.flag), 1u);
    }
}

TEST_F(DlgOptGeneralTest, TheSlidersAndListsWriteTheirValuesAndReachTheCamera) {
    Make();
    // Notification 8 marks the end of a slide, and this page stores the value then.
    Slide(Child(DLG_OPT_GENERAL_FLOATER_SLIDER), 42, 8);
    Slide(Child(DLG_OPT_GENERAL_FOV_SLIDER), 80, 8);
    Slide(Child(DLG_OPT_GENERAL_ROTATE_SLIDER), 150, 8);
    Slide(Child(DLG_OPT_GENERAL_ROTATE_SLIDER), 60, 7); // still moving: nothing yet
    EXPECT_EQ(PrefGetValue(7), 42u);
    EXPECT_EQ(PrefGetValue(36), 80u);
    // Still the 150 of the finished slide; the later 60 came with notification 7 and was not
    // stored. The sound page's sliders, by contrast, act on 7.
    EXPECT_EQ(PrefGetValue(37), 150u);
    // The camera holds the field of view in radians and the speed as a factor.
    EXPECT_FLOAT_EQ(GmCamGetDefaultFov(), 80.0f * 3.1415927f / 180.0f);
    // A slider value of 150 is a percentage and reaches the camera as 1.5.
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 1.5f);
    Choose(Child(DLG_OPT_GENERAL_CLOCK_LIST), 1);
    EXPECT_EQ(PrefGetValue(40), 1u);
    Choose(Child(DLG_OPT_GENERAL_FILTER_LIST), 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    // The filter level is announced as well as stored, once and with the level chosen; the clock
    // choice before it does not show up in this list.
    EXPECT_EQ(BroadcastsOf(UI_MSG_CHAT_FILTER_LEVEL), std::vector<uint32_t>{2});
}

} // namespace DlgOptionsTestLocal
