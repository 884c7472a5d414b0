// The status bars and the target panel end to end over loopback, in the world of the
// view's end-to-end run (GmViewWorld.h) joined into an explorable map, with the real
// "StatHealth", "StatEnergy" and "Target" children of the view. The game peer gives the
// player's character its health and energy (maxima and values), and places a hostile
// player's character in sight. Three moments are drawn on the Direct3D 9 stand-in's
// reference rasteriser and equal golden PNGs: the player's bars with their numbers; the
// hostile targeted and struck (the peer answers the target request with damage), shown
// in the target panel on its tint; the hostile dead (the peer answers the attack a
// double click on the target panel asks for with its death and the player's lower
// health and energy): the agent views drop the dead foe from the selection and the
// panel hides. Then the player calls the dead foe out and the peer removes it. The
// requests the peer heard and the selections broadcast after the click equal a golden
// text. Each step waits for its effect, never for a number of frames.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Tests/Game/AgentView/AvTestView.h"
#include "Tests/Game/Ui/Loading/LdArt.h"

#include <bit>
#include <cstdio>

namespace GmAgentStatusEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr AgentId kOwn = 1, kHostile = 5;
constexpr uint32_t kOwnPlayer = 5, kHostilePlayer = 6, kHostileTeam = 7;
constexpr float kHostileAt[2] = {330, 540};
constexpr uint32_t kHostileFigure = 0x7E50;

PeerField F32(float value) {
    return U32(std::bit_cast<uint32_t>(value));
}

// The world with the join's player as the own character's, the player's health (300 of
// 480) and energy (45 of 60), and a hostile player's character of another team with 480
// health points.
std::vector<MsgPeerStep> StatusScript() {
    std::vector<MsgPeerStep> script = WorldScript(kOwnPlayer);
    AddHostile(&script, kHostile, kHostilePlayer, kHostileTeam, kHostileAt);
    script.push_back(GamePeer::Send(Msg(158, {U32(41), U32(kOwn), U32(60)})));       // energy maximum
    script.push_back(GamePeer::Send(Msg(158, {U32(42), U32(kOwn), U32(480)})));      // health maximum
    script.push_back(GamePeer::Send(Msg(161, {U32(33), U32(kOwn), F32(0.75f)})));    // energy
    script.push_back(GamePeer::Send(Msg(161, {U32(34), U32(kOwn), F32(0.625f)})));   // health
    script.push_back(GamePeer::Send(Msg(158, {U32(42), U32(kHostile), U32(480)}))); // the foe's health maximum
    return script;
}

std::vector<std::string>* s_ui;

// The selections broadcast from the click on.
int32_t UiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if ((hdr->msgId == UI_MSG_GAME_SELECT_AGENT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER) && s_ui && msg) {
        const uint32_t* w = (const uint32_t*)msg;
        char line[96];
        snprintf(line, sizeof(line), "ui 0x%x {flags %u, %u}", hdr->msgId, w[0], w[1]);
        s_ui->push_back(line);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmAgentStatusEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        m_width = 320;
        m_height = 240;
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            if (code == GM_CONTROL_STAT_ENERGY || code == GM_CONTROL_STAT_HEALTH)
                return GmAgentStatusProc;
            if (code == GM_CONTROL_TARGET)
                return GmAgentSelectionProc;
            return GmPlaceholderFrames::ChildProc(name, code);
        };
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player) -> IAgentView::CAgentView* {
                IAgentView::CAgentView* view = new CFigureView(agent, classId, allegiance, player);
                HModel model = ModelCreate(Path(agent == kOwn ? kFigureId + 0x100 : agent == kHostile ? kHostileFigure
                                                                                                    : kFigureId)
                                               .c_str(),
                                           MathVec3{0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
                view->SetModel(model);
                s_models.push_back(model);
                return view;
            },
            nullptr,
            nullptr,
        };
        AvSeamSetFactories(&s_factories);
        MdlDesc figure = PropsTestBoxModel(Path(kHostileFigure + 1), 18, 12, 100, false);
        figure.skeleton.cylinders = {MdlCylinder{0, 20, 100, 0}, MdlCylinder{1, 20, 100, 0}};
        ASSERT_NO_FATAL_FAILURE(AvWriteModel(kHostileFigure, figure));
        const ImgFileBytes orange = MdlPictureTexture([](unsigned, unsigned) { return 0xFFF08020u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kHostileFigure + 1, orange.data(), orange.size()));
        // The bars' art: a fill of its own hue per skin, frames and the rate arrows; the
        // tip panel's and the close button's.
        uint32_t hue = 0xFF3040C0;
        for (uint32_t file : UI_CTL_PROGRESS_STAT_FILL_FILES) {
            Write(file, LdArt::Art(16, 16, hue, hue | 0x00404040, 5));
            hue += 0x00200800;
        }
        Write(UI_CTL_PROGRESS_TEAM_FILL_FILE, LdArt::Art(128, 16, 0xFFC02020, 0xFF2020C0));
        Write(UI_CTL_PROGRESS_STAT_WIDE_FRAME_FILE, LdArt::RingArt(32, 9));
        Write(UI_CTL_PROGRESS_STAT_FRAME_FILE, LdArt::RingArt(16, 4));
        for (uint32_t file : UI_CTL_PROGRESS_STAT_FLAG_FILES)
            Write(file, LdArt::RingArt(16, 4, 0xFFFF4040));
        Write(UI_CTL_PROGRESS_RATE_ARROW_FILE, LdArt::Art(32, 16, 0xFFFFFF00, 0xFFFF8000));
        for (uint32_t file : {143005u, 284000u})
            Write(file, LdArt::RingArt(32, 4, 0xFFD0C090));
        Write(GM_AGENT_SELECTION_CLOSE_ART, LdArt::Art(64, 16, 0xFFE04040, 0xFF4040E0));
        // The bars' numbers.
        m_strings.records[GM_AGENT_STATUS_TEXT_NUMBER] = StringRecordPlain(u"%num1%");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        s_ui = &m_ui;
    }
    void TearDown() override {
        s_ui = nullptr;
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
    }
    static void Write(uint32_t file, const std::string& bytes) {
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(file, bytes.data(), bytes.size()));
    }
    uint32_t JoinMap() const override { return MISSION_MAP_GAME; }
    // The target request strikes the foe; the attack kills it; the call-out of the dead
    // foe removes it.
    Answer GameAnswer() override {
        return [](const PeerMsg& msg) {
            std::vector<PeerBytes> out;
            const uint32_t first = msg.fields.empty() ? 0 : msg.fields[0].w[0];
            const uint32_t second = msg.fields.size() < 2 ? 0 : msg.fields[1].w[0];
            if (msg.id == 192 && first == kHostile)
                out.push_back(GamePeer::Encode(Msg(162, {U32(55), U32(kHostile), U32(kOwn), F32(-0.4f)})));
            else if (msg.id == 37 && first == kHostile) {
                out.push_back(GamePeer::Encode(Msg(161, {U32(33), U32(kOwn), F32(0.25f)})));
                out.push_back(GamePeer::Encode(Msg(161, {U32(34), U32(kOwn), F32(0.375f)})));
                out.push_back(GamePeer::Encode(Msg(239, {U32(kHostile), U32(CHAR_STATUS_DEAD)})));
            }
            else if (msg.id == 34 && second == kHostile)
                out.push_back(GamePeer::Encode(Agents(AgentMinute::Format("0 33 agent=%u", kHostile))));
            return out;
        };
    }
    uint32_t Window() const { return (uint32_t)GrDeviceGetWindow(m_device); }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t TargetPanel() { return FrameGetChild(View(), GM_CONTROL_TARGET); }
    // The client pixel of a point in interface units.
    void UiPixel(FrameVec2 at, int* x, int* y) const {
        const FrameVec2 screen = FrameGetScreenDims();
        *x = (int)(at.x / screen.x * (float)m_width);
        *y = (int)m_height - 1 - (int)(at.y / screen.y * (float)m_height);
    }
    // A statistic of an agent as the bars read it.
    static float Health(AgentId agent) {
        AvCharStats stats = {};
        AvCharGetStats(agent, &stats);
        return stats.value;
    }
    static float Energy(AgentId agent) {
        AvCharStats stats = {};
        AvCharGetEnergy(agent, &stats);
        return stats.value;
    }
    // The frame drawn now equals the golden picture.
    void ExpectPicture(const char* name) {
        ASSERT_NO_FATAL_FAILURE(CameraAtRest());
        Frames(2);
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "");
    }
    std::vector<std::string> m_ui;
};

TEST_F(GmAgentStatusEndToEndTest, TheBarsAndTheTargetPanelFollowThePlayerAndTheFoeTheServerReports) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, StatusScript(), &port));
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, UiListener, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)UI_MSG_GAME_SELECT_AGENT, (uint32_t)UI_MSG_GAME_SELECT_PLAYER})
            FrameSubscribe(listener, id);
    });

    // The player's bars: 300 of 480 health, 45 of 60 energy.
    ASSERT_TRUE(FramesUntil([] {
        return ManagerFindAgent(kHostile) && Health(kOwn) == 0.625f && Energy(kOwn) == 0.75f;
    })) << "the peer's statistics arrived";
    OnGame([] {
        GmAgentStatusInfo info = {};
        EXPECT_TRUE(GmAgentStatusGetInfo(FrameGetChild(View(), GM_CONTROL_STAT_HEALTH), &info));
        EXPECT_EQ(info.agent, kOwn) << "the view hands its bars the controlled agent";
        EXPECT_TRUE(GmAgentStatusGetInfo(FrameGetChild(View(), GM_CONTROL_STAT_ENERGY), &info));
        EXPECT_EQ(info.agent, kOwn);
        for (int32_t code : {GM_AGENT_SELECTION_CHILD_STATUS, GM_AGENT_SELECTION_CHILD_BACKGROUND,
                             GM_AGENT_SELECTION_CHILD_CLOSE})
            EXPECT_FALSE(FrameIsShown(FrameGetChild(TargetPanel(), code))) << "no target yet";
    });
    ASSERT_NO_FATAL_FAILURE(ExpectPicture("GmAgentStatusOwnBars.png"));

    // The foe targeted: the server hears it and strikes the foe, 0.4 of its health.
    OnGame([] { AvSelectSetManualTarget(kHostile); });
    ASSERT_TRUE(FramesUntil([] {
        return std::fabs(Health(kHostile) - 0.6f) < 1e-4f && FrameIsShown(FrameGetChild(TargetPanel(), 0)) &&
               FrameGetOpacity(FrameGetChild(TargetPanel(), 0)) == 1.0f;
    })) << "the foe was struck and shows in the target panel";
    OnGame([] {
        GmAgentStatusInfo info = {};
        EXPECT_TRUE(GmAgentStatusGetInfo(FrameGetChild(TargetPanel(), GM_AGENT_SELECTION_CHILD_STATUS), &info));
        EXPECT_EQ(info.agent, kHostile);
    });
    ASSERT_NO_FATAL_FAILURE(ExpectPicture("GmAgentStatusTargetStruck.png"));

    // A double click on the target panel: two selections, the second an interaction,
    // which attacks; the server answers with the foe's death.
    int x = 0, y = 0;
    OnGame([&] {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(TargetPanel(), GM_AGENT_SELECTION_CHILD_STATUS));
        UiPixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
    });
    m_ui.push_back("double click on the target panel");
    EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, x, y));
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, true, x, y));
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
    // The agent views drop a dead foe from the selection: the panel hides; the attack
    // cost the player energy and the foe's last blow health.
    ASSERT_TRUE(FramesUntil([] {
        return (AvCharGetFlags(kHostile) & CHAR_STATUS_DEAD) && Health(kHostile) == 0.0f &&
               !AvSelectGetManualTarget() && !FrameIsShown(FrameGetChild(TargetPanel(), 0)) &&
               Energy(kOwn) == 0.25f && Health(kOwn) == 0.375f;
    })) << "the foe died and the target panel hid";
    ASSERT_NO_FATAL_FAILURE(ExpectPicture("GmAgentStatusFoeDead.png"));

    // The dead foe called out; the server removes it and the panel stays hidden.
    m_ui.push_back("the dead foe called out");
    OnGame([] { CharCliSendCallAgent(0, kHostile); });
    ASSERT_TRUE(FramesUntil([] {
        return !ManagerFindAgent(kHostile) && !FrameIsShown(FrameGetChild(TargetPanel(), 0)) &&
               !FrameIsShown(FrameGetChild(TargetPanel(), GM_AGENT_SELECTION_CHILD_CLOSE));
    })) << "the foe was removed";

    std::string text = HeardRequests(game, {34, 37, 192});
    for (const std::string& line : m_ui)
        text += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "GmAgentStatusEndToEnd.txt", text);
}

} // namespace GmAgentStatusEndToEndTestLocal
