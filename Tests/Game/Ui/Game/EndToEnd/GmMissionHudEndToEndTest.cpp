// The mission status, the mission progress and the experience bar end to end over
// loopback, in the world of the view's end-to-end run (GmViewWorld.h), with the view's
// real frames for the three. After the world the game peer starts a 95 s countdown
// mission clock, adds two progress entries and the character's statistics, and names a
// party redirect with a button (a party notice). On the test's cue the peer changes one
// entry, raises the experience past a step and announces a tournament with the player's
// challenge, whose wait shows as a third clock (the map is of the tournaments' type).
// The frames 1 s, 66 s and 70 s into the
// mission clock equal golden PNGs on the Direct3D 9 stand-in's reference rasteriser. The
// test then clicks the redirect's button and the experience bar (then again with the call
// key held); the messages the peer recorded after the world, and what the clicks left, equal
// a golden text.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/UiPlacementContainer.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <cstdio>
#include <cstring>

namespace GmMissionHudEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

// The server's texts: a coded string's unit is its id + 0x100.
constexpr uint32_t kClockCaption = 3010, kGateCaption = 3011, kTowerCaption = 3012, kRedirectCaption = 3013;
constexpr uint32_t kTournamentName = 3014;
// The tournament: announced (state 1), 90 s from its start, for the maps of type 4; its
// text names it.
constexpr uint32_t kTournament = 1, kTournamentKind = 1, kTournamentSeconds = 90, kTournamentAnnounced = 1;
constexpr uint32_t kTournamentText = 59884, kTournamentMapType = 4;
constexpr uint32_t kClockMs = 95000;
constexpr uint32_t kTipPanelArt = 143005;
// The call command's key: the letter K (scan code 0x25) in the player's key settings.
constexpr uint32_t kCallCommand = 148, kCallLetter = 'K', kCallScan = 0x25;
constexpr uint32_t kStatExperience = 0, kStatLevel = 9;
constexpr uint32_t kExperience = 900, kExperienceRaise = 1500, kLevel = 3;

std::u16string Coded(uint32_t id) {
    return std::u16string(1, (char16_t)(id + 0x100));
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The entries' fill and border colours (the entry's values A and B).
constexpr uint32_t kGateFill = 0xFF30C040, kTowerFill = 0xFFE04030, kBorder = 0xFFFFFFFF;

// Two progress entries (no rate), the statistics (with the experience and the level),
// the mission clock and the party redirect with its button.
std::vector<MsgPeerStep> MissionScript() {
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(Msg(415, {U32(1), Text(Coded(kGateCaption).c_str()), Text(u""), U32(0), U32(0),
                                              U32(FloatBits(0.75f)), U32(kGateFill), U32(kBorder)})));
    script.push_back(GamePeer::Send(Msg(415, {U32(2), Text(Coded(kTowerCaption).c_str()), Text(u""), U32(0), U32(0),
                                              U32(FloatBits(0.25f)), U32(kTowerFill), U32(kBorder)})));
    std::vector<PeerField> stats;
    for (uint32_t i = 0; i < CHAR_STATS; ++i)
        stats.push_back(U32(i == kStatExperience ? kExperience : i == kStatLevel ? kLevel : 0));
    script.push_back(GamePeer::Send(Msg(232, stats)));
    // The party redirect: ready, with the button, its caption.
    script.push_back(GamePeer::Send(Msg(472, {U32(1), U32(1), Text(Coded(kRedirectCaption).c_str())})));
    return script;
}

// The peer's answers to the test's cues: "clock" starts the mission clock (its caption,
// flags with bit 0 for the tip panel, nothing elapsed, 95 s); at "change" entry 2 fills
// to 0.6 and the experience rises past the step (with the change of statistic 9 the
// attribute button comes).
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    if (msg.fields[1].text == u"clock")
        return {GamePeer::Encode(Msg(383, {Text(Coded(kClockCaption).c_str()), U32(1), U32(0), U32(kClockMs)}))};
    if (msg.fields[1].text != u"change")
        return {};
    // The tournament's record: id, kind, name, seconds since its start (0) and its
    // countdown; its state last.
    std::vector<PeerField> tournament(23, U32(0));
    tournament[0] = U32(kTournament);
    tournament[1] = U32(kTournamentKind);
    tournament[2] = U32(kTournamentName);
    tournament[7] = U32(kTournamentSeconds);
    tournament[22] = U32(kTournamentAnnounced);
    return {GamePeer::Encode(Msg(417, {U32(2), U32(0), U32(0), U32(FloatBits(0.6f)), U32(kTowerFill), U32(kBorder)})),
            GamePeer::Encode(Msg(237, {U32(kStatExperience), U32(kExperienceRaise)})),
            GamePeer::Encode(Msg(237, {U32(kStatLevel), U32(1)})), GamePeer::Encode(Msg(368, tournament)),
            // The player's challenge in it (value 0, state 1).
            GamePeer::Encode(Msg(372, {U32(kTournament), U32(0), U32(1), Text(u"Own")}))};
}

class GmMissionHudEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    // The first mission of the tournaments' map type.
    uint32_t JoinMission() const override {
        for (uint32_t mission = 0; mission < MISSIONS; ++mission)
            if (ConstMissionGetClientData(mission)->type == kTournamentMapType)
                return mission;
        return 0;
    }
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            if (code == GM_CONTROL_LEVEL_PROGRESS)
                return GmLevelProgressProc;
            if (code == GM_CONTROL_MISSION_PROGRESS)
                return GmMissionProgressProc;
            return GmPlaceholderFrames::ChildProc(name, code);
        };
        // No map name label: it fades in over as many frames as the machine took.
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        const std::pair<uint32_t, const char16_t*> strings[] = {
            {kClockCaption, u"Hold the gate"}, {kGateCaption, u"Gate"},   {kTowerCaption, u"Tower"},
            {kRedirectCaption, u"Next map"},   {31896, u"%str2%:%str3%"}, {31895, u"%str1%:%str2%:%str3%"},
            {821, u"Level %num1%"},            {822, u"+"},               {24, u"Go"},
            {1210, u"Join"},                   {63139, u"Watch"},
            {kTournamentName, u"Cup"},         {kTournamentText, u"%str1% starts"}};
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text);
            last = std::max(last, id);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= last / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        // The art of the tip panels behind the clocks and meters (dark blue) and of the
        // meters' fill and frame (white, tinted by the entries' colours; the frame a ring of
        // two texels). A fill's art is the filled part up to its sixth column and clear
        // after it, as the bar places it at the value; the marker is the light edge of the
        // filled part and clear elsewhere, so the entry's colour shows under it.
        const std::string panel = UiTestFlatFace(0xFF182848);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kTipPanelArt, panel.data(), panel.size()));
        const std::string base = UiTestArtDds(16, 16, [](uint32_t x, uint32_t) { return x < 6 ? 0xFFFFFFFFu : 0u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(UI_CTL_PROGRESS_FILL_BASE_FILE, base.data(), base.size()));
        const std::string marker =
            UiTestArtDds(16, 16, [](uint32_t x, uint32_t) { return x == 4 || x == 5 ? 0xFFFFFFFFu : 0u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(UI_CTL_PROGRESS_FILL_MARKER_FILE, marker.data(), marker.size()));
        // The experience bar's fill (skin 4): gold up to its fifth column.
        const std::string gold = UiTestArtDds(16, 16, [](uint32_t x, uint32_t) { return x < 5 ? 0xFFE0B030u : 0u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(UI_CTL_PROGRESS_STAT_FILL_FILES[4], gold.data(), gold.size()));
        const std::string ring = UiTestArtDds(16, 16, [](uint32_t x, uint32_t y) {
            return x < 2 || y < 2 || x > 13 || y > 13 ? 0xFFFFFFFFu : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(UI_CTL_PROGRESS_FILL_FRAME_FILE, ring.data(), ring.size()));
        PrefSetFlag(GM_LEVEL_PREF_BUTTON, 0);
    }
    void TearDown() override {
        if (m_context)
            OnGame([] { PrefSetFlag(GM_LEVEL_PREF_BUTTON, 0); });
        GmViewWorldTest::TearDown();
        FrameKeyResetRemapTable();
        OsInputResetForTests();
    }
    // The player's key settings: K calls.
    void BeforeTheJoin() override {
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[kCallLetter] = kCallCommand;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    // The mission status item inside the view's "MissionStatus" container.
    static uint32_t Status() {
        const uint32_t container = FrameGetChild(View(), GM_CONTROL_MISSION_STATUS);
        return container ? UiPlacementContainerGetItem(container, 0) : 0;
    }
    // The mission clock's remaining milliseconds.
    uint32_t Remaining() {
        uint32_t ms = 0;
        OnGame([&] { MissionCliClockGet(&ms); });
        return ms;
    }
    // Frames of the test's clock until the mission clock has `remaining` ms left when the
    // next frame is drawn; at most a second a frame, so that every transition of the
    // frames in between has ended.
    void RunClockTo(uint32_t remaining) {
        for (uint32_t left = Remaining(); left > remaining + kFrameMs; left = Remaining()) {
            const uint32_t step = std::min<uint32_t>(1000, left - remaining - kFrameMs);
            if (step < kFrameMs) {
                AdvanceMs(step); // the next frame's own step makes up the rest
                break;
            }
            AdvanceMs(step - kFrameMs);
            Frame();
        }
        ASSERT_EQ(remaining + kFrameMs, Remaining());
    }
    // Frames until the camera has the same eye and target two frames running (it eases
    // after the player's character from the join on).
    bool CameraStill() {
        std::vector<float> last;
        return FramesUntil([&last] {
            float eye[3], target[3], fov;
            GmViewGetCamera(eye, target, &fov);
            std::vector<float> now = {eye[0], eye[1], eye[2], target[0], target[1], target[2]};
            const bool same = now == last;
            last = now;
            return same;
        });
    }
    FrameVec2 Centre(uint32_t frame) {
        FrameVec2 centre = {};
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(frame);
            centre = FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
        });
        return centre;
    }
    // The picture when the mission clock has `remaining` ms left, the camera still.
    void ComparePicture(uint32_t remaining, const char* name) {
        ASSERT_TRUE(CameraStill());
        ASSERT_NO_FATAL_FAILURE(RunClockTo(remaining));
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "")
            << name;
    }
};

TEST_F(GmMissionHudEndToEndTest, ClocksMetersAndTheExperienceBarFollowThePeerAndTheirClicksReachIt) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // Large enough to read the clocks' digits and the bars' captions.
    m_width = 576;
    m_height = 432;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, MissionScript(), &port));
    HidePlaceholders();
    const size_t worldMessages = game.Received().size();
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));

    // Everything of the script has arrived and shows: the redirect, both bars and the
    // statistics.
    ASSERT_TRUE(FramesUntil([] {
        const uint32_t status = Status();
        const uint32_t progress = FrameGetChild(View(), GM_CONTROL_MISSION_PROGRESS);
        return FrameTextDecodePendingCount() == 0 && status && FrameGetChild(status, GM_STATUS_CHILD_REDIRECT) &&
               progress && FrameGetChild(progress, 1) && FrameGetChild(progress, 2) &&
               CharCliStatGet(kStatLevel) == kLevel;
    })) << game.Error();
    // The mission clock starts once the camera is still; until it arrives the game's loop
    // runs without the test's clock moving, however long the network takes.
    ASSERT_TRUE(CameraStill());
    OnGame([] { CommCliSendChat(u"clock", 0); });
    ASSERT_TRUE(UiGameFramesUntil([this] { EventPump(Now(), 1); },
                                  [this](const std::function<void()>& call) { OnGame(call); }, [] {
        const uint32_t status = Status();
        return FrameTextDecodePendingCount() == 0 && status && FrameGetChild(status, GM_STATUS_CHILD_GAME_CLOCK);
    }, 20000)) << game.Error();

    ComparePicture(kClockMs - 1000, "GmMissionHud1s.png");

    OnGame([] { CommCliSendChat(u"change", 0); });
    ASSERT_TRUE(FramesUntil([] {
        return CharCliStatGet(kStatLevel) == kLevel + 1 && FrameTextDecodePendingCount() == 0 && Status() &&
               FrameGetChild(Status(), GM_STATUS_CHILD_PARTY_WAIT);
    })) << game.Error();
    ComparePicture(kClockMs - 66000, "GmMissionHud66s.png");
    ComparePicture(kClockMs - 70000, "GmMissionHud70s.png");

    // The clicks: the redirect's button, the experience bar, and the bar with the call key
    // held.
    std::string text;
    uint32_t redirectButton = 0, bar = 0;
    OnGame([&] {
        redirectButton = FrameGetChild(FrameGetChild(Status(), GM_STATUS_CHILD_REDIRECT), 1);
        bar = FrameGetChild(FrameGetChild(View(), GM_CONTROL_LEVEL_PROGRESS), GM_LEVEL_CHILD_BAR);
    });
    ASSERT_TRUE(redirectButton && bar);
    ClickAt(Centre(redirectButton));
    OnGame([&] { text += std::string("redirect button ") + (FrameIsEnabled(redirectButton) ? "enabled" : "disabled") + "\n"; });
    OnGame([] { AvSelectSetManualTarget(0); });
    ClickAt(Centre(bar));
    OnGame([&] { text += "after the bar's click the manual target is " + std::to_string(AvSelectGetManualTarget()) + "\n"; });
    // With the call key held the click also calls the controlled character (kind 2).
    EXPECT_TRUE(PlatWindowInjectKey(Window(), kCallScan, false, true, false));
    Frames(2);
    ClickAt(Centre(bar));
    EXPECT_TRUE(PlatWindowInjectKey(Window(), kCallScan, false, false, false));
    Frames(2);
    // Every message the peer recorded after the world.
    ASSERT_TRUE(FramesUntil([&] {
        bool request = false, call = false;
        for (const PeerMsg& m : game.Received()) {
            request = request || m.id == 162;
            call = call || m.id == 34;
        }
        return request && call;
    })) << game.Error();
    const std::vector<PeerMsg> received = game.Received();
    for (size_t i = worldMessages; i < received.size(); ++i) {
        text += "request " + std::to_string(received[i].id);
        for (const PeerField& field : received[i].fields)
            text += field.text.empty() ? " " + std::to_string(field.w[0]) : " text";
        text += "\n";
    }
    ExpectSourceFile(std::string(kGolden) + "GmMissionHudEndToEnd.txt", text);
}

} // namespace GmMissionHudEndToEndTestLocal
