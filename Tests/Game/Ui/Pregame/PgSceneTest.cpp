// The pre-game scene's frame: what creation builds and starts, which screen is up (the
// UI state), the top frame's requests, the children's notifications and the way between
// the login frame, the select screen and the chooser.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Engine/Gr/GrLightLocal.h"

namespace {

// The account text given to CreateScene() decides the first screen: any text leads to the login
// frame, null to the select screen. The state is read twice, once by asking the scene with message
// 78 and once through IsStateLogin(). s_state stays at 10, so the Game frame answers the UI-state
// question with the scene's own answer.
TEST_F(PgTest, CreationWithAnAccountStartsOnTheLoginFrameInTheLoginView) {
    CreateScene();
    ASSERT_TRUE(Scene());
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_LOGIN));
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_SELECT));
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_DOWNLOAD));
    EXPECT_TRUE(FrameHasClass(Child(UI_PREGAME_CHILD_DOWNLOAD), NetStatusProc));
    EXPECT_EQ(UI_PREGAME_CAM_LOGIN, Cam().mode);
    EXPECT_EQ(UI_STATE_PREGAME_LOGIN, State());
    EXPECT_TRUE(IsStateLogin());
    EXPECT_EQ(1u, ModelGetTextureLevel());
    // Destroying the frame takes effect within the call: the scene pointer is null and the texture
    // level is back at 0 on the very next lines, without a Step().
    FrameDestroy(m_scene);
    EXPECT_FALSE(Scene());
    EXPECT_EQ(0u, ModelGetTextureLevel()) << "released with the record";
}

TEST_F(PgTest, CreationWithoutAnAccountOpensTheSelectScreenInTheSelectView) {
    CreateScene(nullptr);
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_LOGIN));
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_SELECT));
    EXPECT_EQ(UI_STATE_PREGAME_CHAR_SELECT, State());
    EXPECT_FALSE(IsStateLogin());
    EXPECT_EQ(UI_PREGAME_CAM_SELECT, Cam().mode);
    EXPECT_FLOAT_EQ(0.0190058f, Cam().pitch.target);
    EXPECT_EQ(100.0f, Cam().distance.target);
    EXPECT_EQ(0.0f, Cam().yaw.target);
    // Comparing the whole list demands exactly one broadcast. It is caught by the Game frame,
    // which subscribed in SetUp() before the scene existed.
    EXPECT_EQ(std::vector<uint32_t>{UI_MSG_PREGAME_SELECT_OPENED}, s_broadcasts);
    // The direction keys reach the scene as key commands.
    std::vector<uint32_t> keys;
    // The test procedure is laid over the scene's own frame, so it records what is delivered to
    // m_scene itself. It hands each message on to FrameDefProc, which keeps the scene working
    // underneath.
    Class(4).on = [&keys](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        if (hdr->msgId == FRAME_MSG_KEY_COMMAND && msg)
            keys.push_back(((const FrameMsgKey*)msg)->key);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubclass(m_scene, FrClassProc<4>, 0);
    for (uint32_t key = 28; key <= 31; ++key)
        Key(key);
    EXPECT_EQ((std::vector<uint32_t>{28, 29, 30, 31}), keys);
}

// Sounds and downloads are recorded in two separate lists, so the test merges them into one
// sequence before comparing. The order matters here: an ambience started before the stop would
// appear ahead of "stop all 500".
TEST_F(PgTest, CreationStopsTheSoundsThenRequestsTheMusicThenPlaysTheAmbience) {
    CreateScene();
    std::vector<std::string> calls;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        if (call->kind == SND_OBSERVED_STOP_ALL)
            calls.push_back("stop all " + std::to_string(call->fadeMs));
        if (call->kind == SND_OBSERVED_PLAY) {
            char16_t path[4];
            FileIdToPath(path, kPgAmbientFile);
            calls.push_back(std::string(std::u16string(call->name) == path ? "ambience" : "other") + " flags " +
                            std::to_string(call->flags));
        }
        // A download that saw i + 1 sound calls was made after call i and before the next one.
        // With the stop as call 0, the music request stores a count of 1, matches at i = 0 and
        // lands right behind the stop. A request made before any sound call stores 0, matches no i
        // and would be missing from the list.
        for (const PgDownloadCall& download : PgDownloads())
            if (download.soundsBefore == i + 1 && download.ids == std::vector<uint32_t>{kPgMusicFile})
                calls.push_back("music requested");
    }
    EXPECT_EQ((std::vector<std::string>{"stop all 500", "music requested", "ambience flags 65"}), calls);
    ASSERT_EQ(1u, PgDownloads().size());
    // Flags 17: kept as cancelable, sent at high priority.
    EXPECT_EQ(2u, PgDownloads()[0].word & 3);
}

TEST_F(PgTest, TheLightsTheZoneAndTheSpotAreBuiltAsTheSceneDescribesThem) {
    CreateScene();
    const CIGrLight* main = IGrLightDeref(Scene()->mainLight);
    ASSERT_TRUE(main);
    // Colours blue, green, red, each byte x intensity / 255.
    EXPECT_NEAR(80 * 0.8f / 255, main->m_record.color[0], 1e-5);
    // Index 0 is the blue byte and index 2 the red one, so blue gives 80 * 0.8 / 255, about 0.251,
    // and red gives 70 * 0.8 / 255, about 0.220.
    EXPECT_NEAR(70 * 0.8f / 255, main->m_record.color[2], 1e-5);
    EXPECT_NEAR(52 * 0.35f / 255, main->m_record.secondary[0], 1e-5);
    // The position of this light is a unit direction built from two angles in radians: 1.0 around
    // the vertical axis and 0.27830899 out of the horizontal plane. That gives x of about 0.520
    // and z of about 0.275.
    EXPECT_NEAR(std::cos(1.0) * std::cos(0.27830899), main->m_record.position[0], 1e-5);
    EXPECT_NEAR(std::sin(0.27830899), main->m_record.position[2], 1e-5);
    const CIGrLight* zoneA = IGrLightDeref(Scene()->zoneLights[0]);
    const CIGrLight* zoneB = IGrLightDeref(Scene()->zoneLights[1]);
    ASSERT_TRUE(zoneA && zoneB);
    // Both zone lights must point at the very same zone object that the scene's handle names; an
    // equal copy would fail here.
    EXPECT_EQ(IGrLightZoneDeref(Scene()->lightZone), zoneA->m_zone);
    EXPECT_EQ(zoneA->m_zone, zoneB->m_zone);
    EXPECT_NEAR(183 * 0.553554f / 255, zoneA->m_record.color[0], 1e-5);
    EXPECT_NEAR(139 * 0.503504f / 255, zoneA->m_record.secondary[2], 1e-5);
    // The zone light's direction is given unnormalised, with a length of about 0.862, and is
    // stored as a unit vector, so the expected y is -0.801802 / 0.862, about -0.930.
    const float zoneLength = std::sqrt(0.263263f * 0.263263f + 0.801802f * 0.801802f + 0.177177f * 0.177177f);
    EXPECT_NEAR(-0.801802f / zoneLength, zoneA->m_record.position[1], 1e-5);
    EXPECT_NEAR(73 * 0.6182184f / 255, zoneB->m_record.color[1], 1e-5);

    // The spot: the environment's attach point, facing horizontally.
    EXPECT_EQ(kPgSpot[0], Cam().anchor.x);
    EXPECT_EQ(kPgSpot[1], Cam().anchor.y);
    EXPECT_EQ(kPgSpot[2], Cam().anchor.z);
    EXPECT_EQ(0.0f, Cam().facing.z);
    EXPECT_NEAR(1.0f, std::hypot(Cam().facing.x, Cam().facing.y), 1e-5);
}

TEST_F(PgTest, WithoutASpotTheCharacterStandsAtTheOriginFacingNowhere) {
    m_withSpot = false;
    // SetUp() has already written an environment model that carries the spot, and m_withSpot is
    // read only while storing. The models therefore have to be written again after the flag
    // changes and before CreateScene() loads them.
    StoreScene();
    CreateScene();
    EXPECT_EQ(0.0f, Cam().anchor.x);
    EXPECT_EQ(0.0f, Cam().anchor.y);
    EXPECT_EQ(0.0f, Cam().facing.x);
    EXPECT_EQ(0.0f, Cam().facing.y);
}

// Which children exist and which are on their way out decide the answer to 78.
TEST_F(PgTest, TheUiStateFollowsTheLiveScreensChooserFirst) {
    struct Case {
        bool login, loginDying, select, selectDying, chooser, chooserDying;
        uint32_t state;
    };
    // The rows give the precedence: chooser, then select screen, then login frame, then idle, with
    // a child under destruction counted as absent. In the third row the chooser is dying, so the
    // live select screen decides. The dying child must be the last one made in its row, because
    // the state is asked during its destruction, when later children would not exist yet.
    const Case cases[] = {
        {true, false, true, false, true, false, UI_STATE_PREGAME_CHAR_CREATE_PREPARE},
        {false, false, true, false, true, false, UI_STATE_PREGAME_CHAR_CREATE_PREPARE},
        {false, false, true, false, true, true, UI_STATE_PREGAME_CHAR_SELECT},
        {true, false, true, false, false, false, UI_STATE_PREGAME_CHAR_SELECT},
        {true, false, true, true, false, false, UI_STATE_PREGAME_LOGIN},
        {true, false, false, false, false, false, UI_STATE_PREGAME_LOGIN},
        {true, true, false, false, false, false, UI_STATE_PREGAME_IDLE},
        {false, false, false, false, false, false, UI_STATE_PREGAME_IDLE},
    };
    for (const Case& c : cases) {
        CreateScene();
        FrameDestroy(Child(UI_PREGAME_CHILD_LOGIN));
        std::vector<std::pair<int32_t, bool>> children = {{UI_PREGAME_CHILD_LOGIN, c.loginDying},
                                                          {UI_PREGAME_CHILD_SELECT, c.selectDying},
                                                          {UI_PREGAME_CHILD_CHOOSER, c.chooserDying}};
        const bool made[3] = {c.login, c.select, c.chooser};
        uint32_t answer = 0;
        for (unsigned i = 0; i < 3; ++i) {
            if (!made[i])
                continue;
            const uint32_t child = Make<5>("child", m_scene, 0, nullptr, children[i].first);
            if (children[i].second) {
                // Asked while its destruction runs.
                Class(5).on = [&answer, this](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                    // The question has to be asked inside the destroy message. Once FrameDestroy()
                    // returns the child is gone, and the test would only see the ordinary case of
                    // a child that does not exist.
                    if (hdr->msgId == FRAME_MSG_DESTROY)
                        answer = State();
                    return FrameDefProc(hdr, msg, result);
                };
                FrameDestroy(child);
                Class(5).on = nullptr;
            }
        }
        // Rows with a dying child already have their answer from the handler, and asking again
        // here would replace it with the state after the destruction.
        if (!(c.loginDying || c.selectDying || c.chooserDying))
            answer = State();
        EXPECT_EQ(c.state, answer) << c.login << c.loginDying << c.select << c.selectDying << c.chooser
                                   << c.chooserDying;
        FrameDestroy(m_scene);
    }
}

// Message 80 disables the login frame at once but leaves it alive for its fade. For that time both
// screens exist, and the state must already name the select screen.
TEST_F(PgTest, LoginDoneFadesTheLoginFrameAndOpensTheSelectScreen) {
    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    Send(80);
    EXPECT_FALSE(FrameIsEnabled(login));
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_SELECT));
    EXPECT_EQ(UI_STATE_PREGAME_CHAR_SELECT, State());
    EXPECT_EQ(UI_PREGAME_CAM_SELECT, Cam().mode);
    // At sixty steps a second this is half a second, within which the fade has to finish and
    // destroy the login frame.
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_FALSE(FrameIsValid(login)) << "the fade ends it";
}

TEST_F(PgTest, ThePrefillGoesToTheLoginFrameAndIsReportedOnTheSelectScreen) {
    CreateScene();
    UiPregameLoginPrefill prefill = {u"player@example.invalid", u"secret", u"Hero"};
    // The capture has to exist before the first message 79, as the test first shows that a prefill
    // on the login frame logs nothing. After message 80 the same prefill adds a log line naming
    // the failed condition, yet the submit count still rises from 1 to 2.
    FrLogCapture log;
    Send(79, &prefill);
    EXPECT_EQ(1u, UiPregameGetSeamCalls()->submitPasswords);
    EXPECT_EQ(std::u16string(u"secret"), UiPregameGetSeamCalls()->lastPassword);
    EXPECT_TRUE(FrLogCapture::Lines().empty());
    Send(80);
    Send(79, &prefill);
    EXPECT_EQ(2u, UiPregameGetSeamCalls()->submitPasswords) << "the password still goes on";
    ASSERT_FALSE(FrLogCapture::Lines().empty());
    EXPECT_NE(std::string::npos, FrLogCapture::Lines().back().find("IsStateLogin()"));
}

TEST_F(PgTest, HidingAndShowingTheSelectScreenRestoresTheShownCharacter) {
    CreateScene(nullptr);
    AddCharacter(u"Ann");
    AddCharacter(u"Bob");
    // Slot 1 is used rather than 0 so that a restored selection cannot be confused with a fallback
    // to the first slot. While the screen is hidden the shown slot reads -1, so the scene has to
    // remember the 1 elsewhere.
    UiPregameSetShownSlot(1);
    Send(83, (void*)0);
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(-1, UiPregameGetShownSlot());
    Send(83, (void*)1);
    EXPECT_TRUE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(1, UiPregameGetShownSlot());
}

TEST_F(PgTest, HidingAndShowingTheLoginFrameOnlyHidesAndShowsIt) {
    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    UiPregameSetShownSlot(-1);
    Send(83, (void*)0);
    EXPECT_FALSE(FrameIsShown(login));
    EXPECT_EQ(-1, UiPregameGetShownSlot());
    Send(83, (void*)1);
    EXPECT_TRUE(FrameIsShown(login));
    // The same frame id after hiding and showing proves that the login frame was kept and not
    // built anew.
    EXPECT_EQ(login, Child(UI_PREGAME_CHILD_LOGIN));
    EXPECT_EQ(UI_PREGAME_CAM_LOGIN, Cam().mode);
}

TEST_F(PgTest, AResetWithoutItsFlagChangesNothing) {
    ChatStart();
    CreateScene(nullptr);
    AddCharacter(u"Ann");
    const uint32_t select = Child(UI_PREGAME_CHILD_SELECT);
    // The second word is 7 on purpose: a value other than zero there must not trigger the reset
    // while the flag is 0.
    const UiPregameResetMsg reset = {0, 7};
    FrameBroadcastMessage(UI_MSG_PREGAME_RESET, &reset, nullptr);
    EXPECT_EQ(select, Child(UI_PREGAME_CHILD_SELECT));
    EXPECT_EQ(1u, UiPregameSlotCount());
    EXPECT_TRUE(ChatIsStarted()) << "the chat code keeps running";
}

// From each screen, a reset with its flag ends on one new login frame with no slots,
// the session ended and the login view.
TEST_F(PgTest, AResetWithItsFlagAlwaysEndsOnANewLoginFrame) {
    enum Start { LOGIN, SELECT, CHOOSER };
    for (Start start : {LOGIN, SELECT, CHOOSER}) {
        ChatStart();
        // Creating the scene can broadcast by itself, as it does for the select screen, so the
        // list is emptied for each start and only the last entry is checked after the reset.
        s_broadcasts.clear();
        CreateScene(start == LOGIN ? u"player@example.invalid" : nullptr);
        AddCharacter(u"Ann");
        AddCharacter(u"Bob");
        // The chooser cannot be reached at creation. It is opened the way the select screen does
        // it, by notification 8 with the slot index as its data.
        if (start == CHOOSER)
            Notify(UI_PREGAME_CHILD_SELECT, 8, (void*)1);
        // This is 0 when the scene starts on the select screen or the chooser. Only the login
        // start uses it to prove that the old frame was replaced and not reused.
        const uint32_t oldLogin = Child(UI_PREGAME_CHILD_LOGIN);
        const UiPregameResetMsg reset = {1, 0};
        FrameBroadcastMessage(UI_MSG_PREGAME_RESET, &reset, nullptr);
        const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
        EXPECT_TRUE(login && login != oldLogin) << start;
        EXPECT_FALSE(Child(UI_PREGAME_CHILD_SELECT)) << start;
        EXPECT_FALSE(Child(UI_PREGAME_CHILD_CHOOSER)) << start;
        EXPECT_EQ(0u, UiPregameSlotCount()) << start;
        EXPECT_FALSE(ChatIsStarted()) << start;
        EXPECT_EQ(UI_STATE_PREGAME_LOGIN, State()) << start;
        EXPECT_EQ(UI_PREGAME_CAM_LOGIN, Cam().mode) << start;
        EXPECT_EQ(-1, UiPregameGetCreationSlot()) << start;
        ASSERT_FALSE(s_broadcasts.empty());
        EXPECT_EQ(UI_MSG_PREGAME_LOGIN_OPENED, s_broadcasts.back()) << start;
        FrameDestroy(m_scene);
    }
}

TEST_F(PgTest, TheLogoutMessageBecomesAResetWithoutItsFlag) {
    CreateScene(nullptr);
    std::vector<UiPregameResetMsg> resets;
    Class(4).on = [&resets](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        if (hdr->msgId == UI_MSG_PREGAME_RESET && msg)
            resets.push_back(*(const UiPregameResetMsg*)msg);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t listener = Make<4>("listener", m_game);
    FrameSubscribe(listener, UI_MSG_PREGAME_RESET);
    FrameBroadcastMessage(UI_MSG_PREGAME_LOGOUT, nullptr, nullptr);
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ(0u, resets[0].flag);
    EXPECT_EQ(0u, resets[0].word);
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_SELECT)) << "a reset without its flag leaves the screen";
}

// Every notification that goes up reaches the Game frame with its mapped id.
TEST_F(PgTest, ChildNotificationsReachTheParentWithTheMappedIds) {
    struct Case {
        int32_t child;
        uint32_t id;
        uint32_t parentId;
        bool sameData;
    };
    const Case cases[] = {
        {UI_PREGAME_CHILD_LOGIN, 6, 11, true},   {UI_PREGAME_CHILD_LOGIN, 7, 6, true},
        {UI_PREGAME_CHILD_LOGIN, 8, 9, false},   {UI_PREGAME_CHILD_SELECT, 6, 7, false},
        {UI_PREGAME_CHILD_SELECT, 12, 10, true}, {UI_PREGAME_CHILD_SELECT, 14, 12, true},
        {UI_PREGAME_CHILD_SELECT, 16, 13, true}, {UI_PREGAME_CHILD_CHOOSER, 7, 14, true},
    };
    // Only the address of this variable matters. It marks the data pointer, so the test can tell a
    // notification that passes its data on from one that replaces it with null.
    int payload = 0;
    for (const Case& c : cases) {
        CreateScene(c.child == UI_PREGAME_CHILD_LOGIN ? u"player@example.invalid" : nullptr);
        if (c.child == UI_PREGAME_CHILD_CHOOSER) {
            AddCharacter(u"Ann");
            Notify(UI_PREGAME_CHILD_SELECT, 8, (void*)0);
        }
        // Opening the chooser above also runs through the scene's notification code, so the list
        // is emptied here and the single notice found later belongs to the case under test.
        s_notices.clear();
        Notify(c.child, c.id, &payload);
        ASSERT_EQ(1u, s_notices.size()) << c.child << "/" << c.id;
        EXPECT_EQ(c.parentId, s_notices[0].id) << c.child << "/" << c.id;
        // As an example, login notification 6 arrives as 11 with the payload's address, while
        // login notification 8 arrives as 9 with null data.
        EXPECT_EQ(c.sameData ? (void*)&payload : nullptr, s_notices[0].data) << c.child << "/" << c.id;
        FrameDestroy(m_scene);
    }
}

TEST_F(PgTest, TheSelectScreensSlotRequestsGoToTheSlotOperations) {
    CreateScene(nullptr);
    Notify(UI_PREGAME_CHILD_SELECT, 7);
    Notify(UI_PREGAME_CHILD_SELECT, 9);
    Notify(UI_PREGAME_CHILD_SELECT, 10, (void*)u"Ann");
    Notify(UI_PREGAME_CHILD_SELECT, 13);
    Notify(UI_PREGAME_CHILD_SELECT, 15, (void*)u"Bob");
    const UiPregameSeamCalls* calls = UiPregameGetSeamCalls();
    EXPECT_EQ(1u, calls->slotAdds);
    EXPECT_EQ(1u, calls->slotRemoveAlls);
    EXPECT_EQ(1u, calls->slotRemoveByNames);
    EXPECT_EQ(1u, calls->slotRenames);
    EXPECT_EQ(1u, calls->slotShows);
    // These five requests are handled inside the scene, so none of them may travel on to the Game
    // frame.
    EXPECT_TRUE(s_notices.empty());
}

TEST_F(PgTest, CreatingACharacterOpensTheChooserInTheLoginViewAndItsBackReturnsToSelect) {
    CreateScene(nullptr);
    AddCharacter(u"Ann");
    AddCharacter(u"Bob");
    UiPregameSetShownSlot(1);
    // Both camera targets are moved to odd values first, so the checks below prove that opening
    // the chooser sets them and does not merely leave defaults alone.
    Cam().fov.target = 0.5f;
    Cam().lookOffset.targetX = 3;
    const uint32_t select = Child(UI_PREGAME_CHILD_SELECT);
    Notify(UI_PREGAME_CHILD_SELECT, 8, (void*)1);
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_CHOOSER));
    EXPECT_EQ(UI_STATE_PREGAME_CHAR_CREATE_PREPARE, State());
    EXPECT_FALSE(FrameIsShown(select));
    // The select screen is hidden and disabled but not destroyed, which is why its frame id can be
    // used again on the way back, and why the state answer must prefer the chooser.
    EXPECT_FALSE(FrameIsEnabled(select));
    EXPECT_EQ(1, UiPregameGetCreateSlot());
    EXPECT_EQ(-1, UiPregameGetShownSlot());
    EXPECT_EQ(UI_PREGAME_CAM_LOGIN, Cam().mode);
    EXPECT_EQ(0.0f, Cam().pitch.target);
    EXPECT_EQ(100.0f, Cam().distance.target);
    // The field of view is in radians; 1.3089970 is 75 degrees.
    EXPECT_FLOAT_EQ(1.3089970f, Cam().fov.target);
    EXPECT_EQ(-50.0f, Cam().lookOffset.targetX);
    EXPECT_EQ(75.0f, Cam().lookOffset.targetY);

    // Back: the select screen's selection is shown again and its idle restarts.
    UiPregameGetSeams()->selectProc = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        // Message 70 to the select screen asks for its selected slot. The answer is 0 although
        // slot 1 was shown before, so a shown slot of 0 afterwards must come from this answer and
        // not from a remembered value.
        if (hdr->frameId && hdr->msgId == 70 && result) {
            *(int32_t*)result = 0;
            return 1;
        }
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    };
    // The select frame already exists, so the new procedure is put on the frame itself as well as
    // in the seams.
    FrameSetClassProc(select, 0, UiPregameGetSeams()->selectProc, 0);
    Notify(UI_PREGAME_CHILD_CHOOSER, 6);
    Step(); // the chooser goes
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_CHOOSER));
    EXPECT_TRUE(FrameIsShown(select));
    EXPECT_TRUE(FrameIsEnabled(select));
    EXPECT_EQ(0, UiPregameGetShownSlot());
    EXPECT_EQ(0, UiPregameGetSeamCalls()->lastIdleSlot);
    EXPECT_EQ(UI_PREGAME_CAM_SELECT, Cam().mode);
    EXPECT_FLOAT_EQ(0.0190058f, Cam().pitch.target);
}

TEST_F(PgTest, CreationEndedShowsTheChooserAndDropsTheCreationModel) {
    CreateScene(nullptr);
    AddCharacter(u"Ann");
    const int32_t creation = AddCharacter(u"");
    Notify(UI_PREGAME_CHILD_SELECT, 8, (void*)(intptr_t)creation);
    const uint32_t chooser = Child(UI_PREGAME_CHILD_CHOOSER);
    // The chooser is hidden and disabled by hand, so that its return after message 70 is a visible
    // change.
    FrameShow(chooser, 0);
    FrameEnable(chooser, 0);
    UiPregameSetCreationSlot(creation);
    Send(76, (void*)1);
    EXPECT_EQ(creation, UiPregameGetShownSlot());
    // The start value is -2 because -1 already means "no slot"; an unanswered request can then be
    // told from either real answer.
    int32_t slot = -2;
    Send(77, nullptr, &slot);
    EXPECT_EQ(creation, slot);
    // Sent to the scene, message 70 ends the creation, unlike the message of the same number that
    // the select screen answers.
    Send(70);
    EXPECT_TRUE(FrameIsShown(chooser));
    EXPECT_TRUE(FrameIsEnabled(chooser));
    EXPECT_EQ(-1, UiPregameGetCreationSlot());
    EXPECT_EQ(-1, UiPregameGetShownSlot());
    // The slot's entry can still be read afterwards with its model cleared, and its removal is
    // only counted as deferred.
    EXPECT_FALSE(UiPregameSlotGet((unsigned)creation)->model);
    EXPECT_EQ(1u, UiPregameGetSeamCalls()->deferredRemoves);
}

TEST_F(PgTest, WithoutACreationSlotTheCreationRequestsAnswerNothing) {
    CreateScene(nullptr);
    // The -1 start values here and in the span show that the scene writes zeros itself when there
    // is no creation slot, and does not just leave the result untouched.
    float height = -1;
    Send(72, nullptr, &height);
    EXPECT_EQ(0.0f, height);
    UiPregameScreenSpan span = {-1, -1};
    Send(73, nullptr, &span);
    EXPECT_EQ(0.0f, span.low);
    EXPECT_EQ(0.0f, span.high);
    Send(74, (void*)0x1234);
    UiPregameItemMsg item = {12, 3};
    Send(75, &item);
    EXPECT_EQ(0u, UiPregameGetSeamCalls()->appearances);
    EXPECT_EQ(0u, UiPregameGetSeamCalls()->items);
    // Beginning a creation is the one request here that needs no creation slot, so it still gets
    // through.
    Send(71);
    EXPECT_EQ(1u, UiPregameGetSeamCalls()->beginCreations);
}

TEST_F(PgTest, ACreationSlotWhoseModelIsGoneIsReported) {
    CreateScene(nullptr);
    const int32_t slot = UiPregameSlotAppend(nullptr, u"");
    UiPregameSetCreationSlot(slot);
    // The assert hook is a plain function pointer, so its lambda cannot capture anything and the
    // list has to be static. A static list outlives the test, hence the clear.
    static std::vector<std::string> reports;
    reports.clear();
    const ErrAssertHook old = ErrSetAssertHook([](const char* text, const char*, unsigned) {
        reports.push_back(text);
        return true;
    });
    float height = -1;
    Send(72, nullptr, &height);
    Send(74, (void*)1);
    // The old hook goes back before the checks, so a later assert is not collected into this
    // test's list.
    ErrSetAssertHook(old);
    EXPECT_EQ(0.0f, height);
    // Exactly two reports are expected, in this order, each holding the text of the condition that
    // failed.
    EXPECT_EQ((std::vector<std::string>{"m_charSlots[m_charCreation].model", "model"}), reports);
    EXPECT_EQ(0u, UiPregameGetSeamCalls()->appearances);
}

TEST_F(PgTest, TheMusicIsPolledUntilTheArchiveHoldsItAndThenPlaysOnce) {
    CreateScene();
    // Each call counts over all sounds observed since SetUp(), so the result is a running total.
    // The flag check inside is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    auto musicPlays = []() {
        char16_t path[4];
        FileIdToPath(path, kPgMusicFile);
        unsigned plays = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            if (call->kind == SND_OBSERVED_PLAY && std::u16string(call->name) == path) {
                EXPECT_EQ(67u, call->flags);
                ++plays;
            }
        }
        return plays;
    };
    for (int i = 0; i < 90; ++i) // a second and a half of frames
        Step();
    EXPECT_EQ(0u, musicPlays());
    StoreMusic();
    // Two seconds of frames leave time for the poll to find the file, and for a second start to
    // show up as a count of 2 if the polling went on after the first play.
    for (int i = 0; i < 120; ++i)
        Step();
    EXPECT_EQ(1u, musicPlays());
}

} // namespace
