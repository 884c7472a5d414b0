// The creation frame under a Game frame of the test: the children of each state, the
// steps and the step bar's camera stages, the Create button following readiness, the
// creation message, the name refusal, the character created and the play request's
// answers, the Game frame's queries, the character-order preference and a summary
// longer than the record holds.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

namespace CharCreateTestLocal {

using Codes = std::vector<int32_t>;

// Drives the creation frame from both sides: CrNotify stands for the player's buttons and pages,
// while Refused, Created and Notice bring the server's answers. A test that creates several frames
// destroys each before making the next.
class CharCreateTest : public CrTest {
protected:
    // Next until the state is reached.
    void WalkTo(uint32_t state) {
        // Moves forward only. If the frame is already at or past the state, nothing is pressed and
        // only the layout pass runs.
        while (CrContextGetState(FrameContext()) < state) {
            const uint32_t before = CrContextGetState(FrameContext());
            CrNotify(CR_CHILD_STATE_NEXT, 6);
            // Ends the loop when Next does not move the state, which would otherwise repeat
            // forever. A failed assertion here leaves this helper, not the calling test.
            ASSERT_NE(before, CrContextGetState(FrameContext()));
        }
        FrameLayoutPass();
    }
    // Up to a valid name on the name page.
    void Named(const char16_t* name) {
        WalkTo(CR_STATE_NAME);
        CrTypeName(name);
    }
    void ClickCreate() { CrNotify(CR_CHILD_STATE_CREATE, 6); }
    // The play request's answer (network notice 35).
    void PlayAnswer(uint32_t result) { Notice(35, Result(result)); }
    // The error dialogs the creation frame opened (the select screen under the scene
    // answers the play notice with its own).
    std::vector<const UiErrorShownRecord*> Errors() const {
        // The pointers lead into the recorder's own records, so tests that loop over cases call
        // UiErrorShownReset first and count from zero.
        std::vector<const UiErrorShownRecord*> out;
        for (unsigned i = 0; i < UiErrorShownCount(); ++i)
            if (UiErrorShownGet(i)->parent == m_create)
                out.push_back(UiErrorShownGet(i));
        return out;
    }
};

TEST_F(CharCreateTest, EachStateShowsItsChildren) {
    CreateFrame();
    // Indexed by state number, with the codes in the order Shown returns them.
    const Codes expected[CREATE_STATES] = {
        {3, 9, 10, 12, 14},       // chapter: Cancel and Next, no Previous
        {7, 9, 12, 13, 14},       // profession
        {8, 9, 12, 13, 14},       // sex
        {0, 4, 9, 12, 13, 14},    // appearance
        {1, 4, 5, 9, 12, 13, 14}, // body
        {2, 4, 6, 9, 11, 13, 14}, // name: Previous and Create, no Next
    };
    for (uint32_t state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(state);
        WalkTo(state);
        EXPECT_EQ(expected[state], Shown());
    }
    // A page's "next" in the last state leaves it there.
    CrNotify(CR_CHILD_STATE_NEXT, 6);
    // The page's own notification is tried as well as the Next button, since either could push the
    // state past the last one.
    CrNotify(CR_CHILD_PROFESSION, 6);
    EXPECT_EQ(CR_STATE_NAME, CrContextGetState(FrameContext()));
    // Previous walks back.
    CrNotify(CR_CHILD_STATE_PREV, 6);
    EXPECT_EQ(CR_STATE_BODY, CrContextGetState(FrameContext()));
}

TEST_F(CharCreateTest, TheStepBarSendsTheCameraStageAndAClickedStepIsTheNewState) {
    CreateFrame();
    const uint32_t bar = CrChild(CR_CHILD_STATE);
    // The frame is already in the chapter state, so this click changes no state but still sends a
    // stage, the third 0 below.
    ClickOn(FrameGetChild(bar, 0));
    EXPECT_EQ(CR_STATE_CHAPTER, CrContextGetState(FrameContext()));
    // The step bar sent its stage on creation, on the server's answer to the chapter
    // page's profession request and on the click.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), CrStages()) << "a fresh start shows no doll yet";
    WalkTo(CR_STATE_BODY);
    // Drops the stages sent while walking, so the last one found below comes from the click.
    CrStages().clear();
    ClickOn(FrameGetChild(bar, 0));
    EXPECT_EQ(CR_STATE_CHAPTER, CrContextGetState(FrameContext()));
    ASSERT_FALSE(CrStages().empty());
    // The same step sent stage 0 before the walk. Having reached the body state makes it 3, so the
    // stage depends on the step and on whether the doll was seen.
    EXPECT_EQ(3u, CrStages().back()) << "the doll was seen";
    EXPECT_TRUE(CrStateGetDollSeen(bar));
    EXPECT_EQ(UI_PREGAME_CAM_SELECT, UiPregameGetCamera()->mode);
}

TEST_F(CharCreateTest, CreateIsEnabledExactlyWhenTheContextIsReady) {
    CreateFrame();
    Named(u"Bea Wren");
    const uint32_t create = CrChild(CR_CHILD_STATE_CREATE);
    ASSERT_TRUE(create);
    EXPECT_TRUE(FrameIsEnabled(create));
    CrContext* c = FrameContext();
    AdvanceMs(600);
    // Two conditions are broken one at a time: first a pending colour request, which the item
    // added for slot 0 settles, then an empty name. The button must be enabled again in between,
    // or the second check would prove nothing.
    CrContextSetSlotColor(c, 0, 12); // a colour request in flight
    EXPECT_FALSE(FrameIsEnabled(create));
    CrContextOnItemAdded(c, 0);
    EXPECT_TRUE(FrameIsEnabled(create));
    CrTypeName(u"");
    EXPECT_FALSE(FrameIsEnabled(create));
}

TEST_F(CharCreateTest, CreateSendsTheNameAndTheAppearanceWord) {
    CreateFrame();
    Named(u"Bea Wren");
    // Leaves only what the click sends, so the comparison below also catches a second or unrelated
    // request.
    CrSent().clear();
    const std::u16string order = Pref(1);
    ClickCreate();
    char line[64];
    // The expected line is the request number 138, the name, the appearance as eight hex digits
    // and a final 0.
    snprintf(line, sizeof(line), "138 Bea Wren 0x%08x 0", CrContextGetAppearance(FrameContext()));
    EXPECT_EQ(std::vector<std::string>{line}, CrSent());
    // While the answer is awaited the whole page is disabled, not just the Create button, so the
    // name and look cannot change under the request.
    for (int32_t code : Shown())
        EXPECT_FALSE(FrameIsEnabled(CrChild(code))) << code;
    EXPECT_EQ(order, Pref(1)) << "the order waits for the server";
}

TEST_F(CharCreateTest, ARefusedNameOpensTheNameErrorWithItsCodeAndTheScreenComesBack) {
    // 104 is the one code here whose dialog sends the creation again; the other three only inform.
    for (uint32_t code : {25u, 29u, 31u, 104u}) {
        SCOPED_TRACE(code);
        UiErrorShownReset();
        CreateFrame();
        Named(u"Bob Ash");
        ClickCreate();
        Refused(code);
        ASSERT_EQ(1u, Errors().size());
        const UiErrorShownRecord* dialog = Errors()[0];
        EXPECT_EQ(CR_CHILD_NAME_ERROR, dialog->childCode);
        EXPECT_EQ(code, dialog->error);
        EXPECT_EQ(u"Bob Ash", std::u16string(dialog->text));
        // The refusal must undo the disabling done by the Create click, even while the dialog is
        // still open.
        for (int32_t child : Shown())
            EXPECT_TRUE(FrameIsEnabled(CrChild(child))) << child;
        // A question (104) offers to send the creation again and its OK does; the other
        // codes' dialogs only close.
        CrSent().clear();
        UiErrorShownClose(dialog->frame);
        // Sent was cleared after the refusal, so a count of 1 is the repeated request and not the
        // first one.
        EXPECT_EQ(code == 104 ? 1u : 0u, CrSentOf(138).size());
        EXPECT_FALSE(CrChild(CR_CHILD_NAME_ERROR));
        FrameDestroy(m_create);
    }
}

TEST_F(CharCreateTest, TheCreatedCharacterIsPlayedAndHandedToTheGameFrame) {
    // Set up before the frame exists so that no message is missed. The 2 matches the two words
    // compared below.
    UiMsgRecorder started({{UI_MSG_CR_PLAY_STARTED, 2}});
    CreateFrame();
    Named(u"Bea Wren");
    ClickCreate();
    const std::vector<uint8_t> summary = {1, 2, 3, 4, 5, 6, 7, 8};
    Created(u"Bea Wren", (uint32_t)summary.size(), summary, 0x99);
    EXPECT_EQ(u"Bea Wren", Pref(2));
    EXPECT_TRUE(CrChild(CR_CHILD_NET_CANCEL));
    EXPECT_EQ((std::vector<UiMsgRecord>{{UI_MSG_CR_PLAY_STARTED, {0, 0}}}), started.Messages());
    EXPECT_EQ(std::vector<std::u16string>{u"Bea Wren"}, CrPlays());
    // Both start at values the answers must replace: 0 becomes 1 for playing and 7 becomes 0 for
    // cancelled. A query nobody answered would leave them as they are.
    uint32_t playing = 0, cancelled = 7;
    FrameBroadcastMessage(UI_MSG_CR_QUERY_PLAYING, nullptr, &playing);
    FrameBroadcastMessage(UI_MSG_CR_QUERY_CANCELLED, nullptr, &cancelled);
    EXPECT_EQ(1u, playing);
    EXPECT_EQ(0u, cancelled);
    // Nothing more leaves once the character exists.
    CrSent().clear();
    AdvanceMs(1000);
    // A colour change would normally send a request, as the readiness test shows; here it must
    // stay local even after a second has passed.
    CrContextSetSlotColor(FrameContext(), 0, 13);
    Step();
    EXPECT_TRUE(CrSent().empty());

    // Result 0 is success: the cancel dialog closes and the Game frame receives the record.
    PlayAnswer(0);
    EXPECT_FALSE(CrChild(CR_CHILD_NET_CANCEL));
    ASSERT_EQ(1u, CrNotices().size());
    EXPECT_EQ(CR_NOTIFY_PLAY, CrNotices()[0].id);
    CharCreateRecord record;
    // The size is checked first because the next line copies a whole record out of the notice's
    // bytes.
    ASSERT_EQ(sizeof(record), CrNotices()[0].record.size());
    memcpy(&record, CrNotices()[0].record.data(), sizeof(record));
    EXPECT_EQ(0x11u, record.characterId[0]);
    EXPECT_EQ(0x44u, record.characterId[3]);
    EXPECT_EQ(u"Bea Wren", std::u16string(record.name));
    EXPECT_EQ(0x99u, record.serverValue);
    EXPECT_EQ(8u, record.summaryBytes);
    EXPECT_TRUE(std::equal(summary.begin(), summary.end(), record.summary));
    // The variable still holds 1 from the earlier query, so the 0 has to be a fresh answer.
    FrameBroadcastMessage(UI_MSG_CR_QUERY_PLAYING, nullptr, &playing);
    EXPECT_EQ(0u, playing);
}

TEST_F(CharCreateTest, APlayRequestThatFailsLeavesCreation) {
    struct Case {
        uint32_t result;
        bool errorDialog;
    };
    // Result 1 leaves at once without a dialog, while 17 shows the error and leaves only after it
    // is closed. Both end with exactly one leave notice.
    for (const Case& k : {Case{1, false}, Case{17, true}}) {
        SCOPED_TRACE(k.result);
        UiErrorShownReset();
        CrNotices().clear();
        CreateFrame();
        Named(u"Bea Wren");
        ClickCreate();
        Created(u"Bea Wren", 0, {});
        PlayAnswer(k.result);
        EXPECT_FALSE(CrChild(CR_CHILD_NET_CANCEL));
        const std::vector<const UiErrorShownRecord*> errors = Errors();
        if (k.errorDialog) {
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(CR_CHILD_PLAY_ERROR, errors[0]->childCode);
            EXPECT_EQ(35u, errors[0]->kind);
            EXPECT_EQ(k.result, errors[0]->error);
            EXPECT_TRUE(CrNotices().empty()) << "the player reads the error first";
            // Closing the dialog is what sends the leave notice checked after the branch.
            UiErrorShownClose(errors[0]->frame);
        } else {
            EXPECT_TRUE(errors.empty());
        }
        ASSERT_EQ(1u, CrNotices().size());
        EXPECT_EQ(CR_NOTIFY_LEAVE, CrNotices()[0].id);
        FrameDestroy(m_create);
    }
}

TEST_F(CharCreateTest, CancelOnTheChapterPageIsReportedAndAnsweredToTheGameFramesQuery) {
    CreateFrame();
    uint32_t cancelled = 0;
    FrameBroadcastMessage(UI_MSG_CR_QUERY_CANCELLED, nullptr, &cancelled);
    EXPECT_EQ(0u, cancelled);
    CrNotify(CR_CHILD_STATE_CANCEL, 6);
    FrameBroadcastMessage(UI_MSG_CR_QUERY_CANCELLED, nullptr, &cancelled);
    EXPECT_EQ(1u, cancelled);
    ASSERT_EQ(1u, CrNotices().size());
    EXPECT_EQ(CR_NOTIFY_CANCELLED, CrNotices()[0].id);
}

TEST_F(CharCreateTest, TheServersProfessionAnswerCountsOnlyForThePlayersAgent) {
    // The notices below carry an agent in their first word and a profession in the second. Agent
    // 41 must leave the request pending, and agent 42 must settle it and set profession 7.
    CharCliStandInSetPlayerAgent(42);
    CreateFrame();
    CrContext* c = FrameContext();
    CrContextSetChapter(c, 2);
    // Choosing a chapter has to leave a request open, otherwise the ignored notice below could not
    // be told from an accepted one.
    ASSERT_TRUE(c->m_netRequestPending);
    const uint32_t other[3] = {41, 8, 0};
    FrameBroadcastMessage(UI_MSG_CR_PROFESSIONS_CHANGED, other, nullptr);
    EXPECT_TRUE(c->m_netRequestPending);
    const uint32_t mine[3] = {42, 7, 0};
    FrameBroadcastMessage(UI_MSG_CR_PROFESSIONS_CHANGED, mine, nullptr);
    EXPECT_FALSE(c->m_netRequestPending);
    EXPECT_EQ(7u, CrContextGetProfession(c));
}

// ---- the character order (string preference 1) ------------------------------------------------------
std::vector<ChChar> AnnCyd() {
    return {{u"Ann", ChSummary(1, 0)}, {u"Cyd", ChSummary(2, 0)}};
}

TEST_F(CharCreateTest, TheNewCharactersOrderUnitIsInsertedOnceWhenTheServerCreatesIt) {
    struct Case {
        const char* what;
        std::vector<ChChar> chars;
        std::u16string saved;
        std::vector<std::u16string> attempts; // refused names, then the accepted one (or none)
        bool accepted;
        std::u16string expected;
    };
    // One unit per character, in name order: Ann has 2 and Cyd has 1. Bea Wren sorts between them,
    // so her unit 3 goes in the middle and gives 2, 3, 1; Dax sorts last and gives 2, 1, 3.
    const std::u16string annCyd = {2, 1};
    const Case cases[] = {
        {"a refused name, then an accepted one", AnnCyd(), annCyd, {u"Bob Ash", u"Bea Wren"}, true, {2, 3, 1}},
        {"leaving after a refusal", AnnCyd(), annCyd, {u"Bob Ash"}, false, annCyd},
        {"no characters", {}, u"", {u"Zed"}, true, {3}},
        {"the last name", AnnCyd(), annCyd, {u"Dax"}, true, {2, 1, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GcAccountResetForTests();
        Account(k.chars);
        PrefSetString(1, k.saved.c_str());
        // With this slot at 2 the new unit is 3 in every accepted case, even for an account
        // without characters, so it does not follow the number of characters.
        CrCreationSlot() = 2;
        CreateFrame();
        for (size_t i = 0; i < k.attempts.size(); ++i) {
            const bool last = i + 1 == k.attempts.size();
            // Only the first name needs the walk to the name page; after a refusal the frame is
            // still there and the name is simply typed over.
            if (i == 0)
                Named(k.attempts[i].c_str());
            else
                CrTypeName(k.attempts[i].c_str());
            ClickCreate();
            if (last && k.accepted) {
                Created(k.attempts[i], 0, {});
            } else {
                // Closing the dialog for 104 sends the creation again, so the 29 that follows
                // answers that second request. Its dialog only closes, which leaves the page ready
                // for the next name.
                Refused(104);
                // The name-error question's "send again" does not touch the order either.
                UiErrorShownClose(FrameGetChild(m_create, CR_CHILD_NAME_ERROR));
                Refused(29);
                UiErrorShownClose(FrameGetChild(m_create, CR_CHILD_NAME_ERROR));
            }
        }
        EXPECT_EQ(k.expected, Pref(1));
        FrameDestroy(m_create);
        // The scene goes too, and its id is zeroed so that the next case does not use a destroyed
        // frame.
        FrameDestroy(m_scene);
        m_scene = 0;
    }
}

// ---- server data ---------------------------------------------------------------------------------------
TEST_F(CharCreateTest, ASummaryLongerThanTheRecordIsLoggedAndPlayGoesOnWithNone) {
    CreateFrame();
    Named(u"Bea Wren");
    ClickCreate();
    std::vector<uint8_t> summary(65, 0xAB); // ASan sees any read past it
    Created(u"Bea Wren", 65, summary);
    // Set by any matching line, since other messages may be logged around it.
    bool logged = false;
    for (const std::u16string& line : ChLogLines())
        logged |= line.find(u"summary has 65 bytes") != std::u16string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(std::vector<std::u16string>{u"Bea Wren"}, CrPlays());
    PlayAnswer(0);
    ASSERT_EQ(1u, CrNotices().size());
    CharCreateRecord record;
    memcpy(&record, CrNotices()[0].record.data(), sizeof(record));
    // The length is zero and so is every byte, so no part of the 0xAB data was copied before the
    // summary was rejected.
    EXPECT_EQ(0u, record.summaryBytes);
    for (uint8_t b : record.summary)
        EXPECT_EQ(0, b);
}

TEST_F(CharCreateTest, APlayNoticeTooShortForItsResultIsAFailure) {
    CreateFrame();
    Named(u"Bea Wren");
    ClickCreate();
    Created(u"Bea Wren", 0, {});
    // Two bytes cannot hold the result. Read as a short number they would give 1, the failure that
    // leaves without a dialog; the dialog with 0xFFFFFFFF shows that the notice's length was
    // checked instead.
    Notice(35, {1, 0});
    ASSERT_EQ(1u, Errors().size());
    EXPECT_EQ(0xFFFFFFFFu, Errors()[0]->error);
}

} // namespace CharCreateTestLocal
