// Selection and the action menus end to end over loopback, in the world of the view's
// end-to-end run (GmViewWorld.h): the player's character and three other players'; the
// peer names the join's player (5) the player of the own character. The player's input
// comes through the game window (the window model's injection): a click on player 3's
// character targets it, a double click on player 4's (a character whose view offers no
// default action) only targets it too, and the key commands 227 (clear), 147 (the
// nearest), 128 (act on the target), 160 (target oneself), 202 (the next of the party) and
// 204 (interact) as the player's key settings bind them. A core action menu in a host
// frame for player 2's character opens by a click and its first entry, the walk up to the
// character, clicked, talks to it (50). The requests the peer recorded (the player's
// target, 192, and the actions) and the selections the view broadcast equal a golden
// text; the host frame's menu open over the world, on the Direct3D 9 stand-in's reference
// rasteriser, equals a golden PNG.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cstdio>

namespace GmActionsEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr AgentId kOther = 2, kAlly = 3, kFourth = 4;

// The key commands as a player's key settings bind them: scan codes of the US layout,
// whose frame keys are their letters' capitals.
struct Binding {
    char letter;
    uint32_t scan;
    uint32_t command;
};
constexpr Binding kBindings[] = {
    {'Z', 0x2C, 227}, {'X', 0x2D, 147}, {'C', 0x2E, 128}, {'V', 0x2F, 160}, {'B', 0x30, 202}, {'N', 0x31, 204},
};

// The menu's labels, each its own id.
const uint32_t kLabels[] = {38887, 38888, 38889, 38890, 38891, 38892, 38893, 38894, 38895};
constexpr uint32_t kLabelFiles = 38;

// The world, and the join's player (5) as the player of the own character.
std::vector<MsgPeerStep> ActionsScript() {
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(Msg(88, {U32(5), U32(1), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})));
    return script;
}

std::vector<std::string>* s_ui;

// The selections and the trade offers the view broadcasts.
int32_t UiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId >= 0x10000000 && s_ui && msg) {
        const uint32_t* w = (const uint32_t*)msg;
        char line[96];
        if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER)
            snprintf(line, sizeof(line), "ui 0x%x {flags %u, %u}", hdr->msgId, w[0], w[1]);
        else
            snprintf(line, sizeof(line), "ui 0x%x {%u}", hdr->msgId, w[0]);
        s_ui->push_back(line);
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The frame the test's menu lives in.
int32_t HostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmActionsEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // The game window's input reaches the program's input queue, as in the game.
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        // The characters' views as the world's run has them: test views, which have no
        // allegiance and so no default action.
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return Figure(new CTestView(agent, AV_TYPE_CHAR), agent == 1 ? kFigureId + 0x100 : kFigureId);
            },
            nullptr,
            nullptr,
        };
        m_factories = s_factories;
        AvSeamSetFactories(&m_factories);
        // The menu's labels in string files of their own beyond the world's.
        for (uint32_t id : kLabels) {
            std::u16string text = u"#";
            for (char c : std::to_string(id))
                text += (char16_t)c;
            m_strings.records[id] = StringRecordPlain(text);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= kLabelFiles; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        s_ui = &m_ui;
    }
    void TearDown() override {
        s_ui = nullptr;
        GmViewWorldTest::TearDown();
        FrameKeyResetRemapTable();
        OsInputResetForTests();
    }
    // The player's key settings.
    void BeforeTheJoin() override {
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        for (const Binding& binding : kBindings)
            table[(uint32_t)binding.letter] = binding.command;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    static IAgentView::CAgentView* Figure(IAgentView::CAgentView* view, uint32_t modelId) {
        HModel model = ModelCreate(Path(modelId).c_str(), MathVec3{0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
        view->SetModel(model);
        s_models.push_back(model);
        return view;
    }
    uint32_t Window() const { return (uint32_t)GrDeviceGetWindow(m_device); }
    // The client pixel of a point of the view (-1..1, upward).
    void ViewPixel(const float point[2], int* x, int* y) const {
        *x = (int)((point[0] + 1) / 2 * (float)kWidth);
        *y = (int)((1 - point[1]) / 2 * (float)kHeight);
    }
    // The client pixel of a point in interface units.
    static void UiPixel(FrameVec2 at, int* x, int* y) {
        const FrameVec2 screen = FrameGetScreenDims();
        *x = (int)(at.x / screen.x * (float)kWidth);
        *y = (int)kHeight - 1 - (int)(at.y / screen.y * (float)kHeight);
    }
    void Click(int x, int y, bool twice = false) {
        EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
        if (twice) {
            EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, true, x, y));
            EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
        }
        Frames(4);
    }
    // A click (or a double click) on an agent, found by the view's own pick.
    void ClickAgent(AgentId agent, bool twice = false) {
        float point[2] = {0, 0};
        bool found = false;
        OnGame([&] {
            for (int y = -20; y <= 20 && !found; ++y)
                for (int x = -20; x <= 20 && !found; ++x) {
                    const float p[2] = {x / 20.0f, y / 20.0f};
                    if (PickAt(p) == agent) {
                        point[0] = p[0];
                        point[1] = p[1];
                        found = true;
                    }
                }
        });
        ASSERT_TRUE(found) << "agent " << agent << " is in sight";
        int x = 0, y = 0;
        ViewPixel(point, &x, &y);
        Mark(std::string(twice ? "double click on agent " : "click on agent ") + std::to_string(agent));
        Click(x, y, twice);
    }
    void KeyCommand(uint32_t command) {
        for (const Binding& binding : kBindings)
            if (binding.command == command) {
                Mark("key " + std::to_string(command));
                EXPECT_TRUE(PlatWindowInjectKey(Window(), binding.scan, false, true, false));
                EXPECT_TRUE(PlatWindowInjectKey(Window(), binding.scan, false, false, false));
            }
        Frames(4);
    }
    void Mark(const std::string& what) { m_ui.push_back(what); }
    // The requests of the selection (192 the player's target) and of the actions the peer
    // recorded, in order.
    static std::string Requests(const std::vector<PeerMsg>& received) {
        static const uint32_t kIds[] = {34, 37, 50, 56, 62, 65, 67, 80, 192};
        std::string text;
        for (const PeerMsg& m : received) {
            if (std::find(std::begin(kIds), std::end(kIds), m.id) == std::end(kIds))
                continue;
            text += "request " + std::to_string(m.id);
            for (const PeerField& field : m.fields)
                text += " " + std::to_string(field.w[0]);
            text += "\n";
        }
        return text;
    }

    AvSeamFactories m_factories = {};
    std::vector<std::string> m_ui;
};

TEST_F(GmActionsEndToEndTest, ClicksKeysAndTheMenuSelectAndActOnTheAgentsAndReachTheServer) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, ActionsScript(), &port));
    // The window's client area is the picture, and the input queue hears its size.
    PlatWindowSetClientRect(Window(), 0, 0, (int)kWidth, (int)kHeight);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(kHeight << 16 | kWidth));
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, UiListener, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)UI_MSG_GAME_SELECT_AGENT, (uint32_t)UI_MSG_GAME_SELECT_PLAYER, 0x100001a0u})
            FrameSubscribe(listener, id);
    });
    Frames(10);

    ClickAgent(kAlly);
    OnGame([] { EXPECT_EQ(AvSelectGetManualTarget(), kAlly) << "the click targets"; });
    ClickAgent(kFourth, true);
    for (uint32_t command : {227u, 147u, 128u, 160u, 202u, 204u})
        KeyCommand(command);

    // The core action menu on player 2's character in a frame of the test's, opened and
    // used by clicks.
    uint32_t core = 0;
    OnGame([&] {
        const FrameVec2 screen = FrameGetScreenDims();
        const uint32_t host = FrameCreate(0, 0, 0, HostProc, nullptr, nullptr);
        FrameMove(host, FrameVec2{0, 0}, screen);
        core = FrameCreate(host, 0, 1, GmCoreActionProc, nullptr, nullptr);
        FrameMove(core, FrameVec2{screen.x * 0.55f, screen.y * 0.8f}, FrameVec2{24, 24});
        FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)kOther, nullptr);
    });
    Frames(2);
    const auto openMenu = [&] {
        int x = 0, y = 0;
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(core);
            UiPixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
        });
        Mark("menu opened");
        Click(x, y);
    };
    const auto list = [&] {
        uint32_t frame = 0;
        OnGame([&] { frame = FrameGetChild(FrameGetChild(core, GM_CORE_ACTION_CHILD_MENU), UI_DROPMENU_CHILD_LIST); });
        return frame;
    };
    openMenu();
    ASSERT_TRUE(list()) << "the click opened the menu";
    // The first entry, the walk up to the character (it offers no default action), is
    // clicked.
    std::vector<uint32_t> codes;
    int x = 0, y = 0;
    OnGame([&] {
        for (int32_t code = 0; code < 8; ++code)
            if (const uint32_t entry = CtlFrameListGetItemFrameId(list(), code))
                codes.push_back(FrameGetUserValue(entry));
        const uint32_t walk = CtlFrameListGetItemFrameId(list(), 0);
        const FrameRect r = FrameGetFrameRect(walk);
        UiPixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{25, 3})) << "the walk up and the call";
    Mark("menu entry 0 clicked");
    Click(x, y);
    EXPECT_FALSE(list()) << "the choice closed the menu";

    // Every request has reached the peer once no more arrive for half a second.
    OnGame([] { GcFlushTick(0); });
    for (size_t have = 0; have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 500);
    }
    std::string text = Requests(game.Received());
    for (const std::string& line : m_ui)
        text += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "GmActionsEndToEnd.txt", text);

    // The menu open again over the world.
    openMenu();
    ASSERT_TRUE(list());
    Frames(4);
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmActionsMenu.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}

} // namespace GmActionsEndToEndTestLocal
