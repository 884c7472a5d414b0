// Selection and the action menus end to end over loopback, in the world of the view's
// end-to-end run (GmViewWorld.h), joined into an explorable map: the player's character
// (agent 1, the join's player 5) and three allied players' characters, and besides them
// what the game peer places: a hostile player's character (another team's), an item on
// the ground, a gadget, and a henchman of the player's party (the player and the players
// of agents 2 and 3). The player's input comes through the game window (the window
// model's injection): single clicks target the ally, attack the hostile, pick up the
// item and open the gadget; a double click on another ally talks to it; then the key
// commands 227 (clear), 202 (the next of the party: the player, whom the server is asked
// to watch, then the next), 204 (interact), 147 (the nearest foe), 128 (act on the
// target) and 160 (target oneself) as the player's key settings bind them. A core action
// menu in a host frame for the hostile, opened by a click, is drawn over the world on
// the Direct3D 9 stand-in's reference rasteriser and equals a golden PNG; its first
// entry, the attack, clicked, attacks, and the server answers with the player's
// character's death. From then on a selection only watches, and only the party's: the
// party slot keys 151 and 153 (a player, the henchman), a double click on the party's
// ally; a click on the other ally sends nothing but the target. The requests the peer
// recorded (the player's target, 192, the watches 65 and 67 and the actions) and the
// selections the view broadcast equal a golden text. Each click waits for what it
// needs, the camera at rest and the pointer over the middle of the agent's figure, and
// each step for its effect, not for a number of frames.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Tests/Fixtures/ItemWriter.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cstdio>

namespace GmActionsEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr AgentId kOwn = 1, kOther = 2, kAlly = 3, kFourth = 4, kHostile = 5, kItem = 6, kGadget = 7, kHenchman = 8;
constexpr uint32_t kOwnPlayer = 5, kHostilePlayer = 6, kHostileTeam = 7;
constexpr uint32_t kItemId = 40, kGadgetType = 3, kParty = 10, kHenchmanClass = 1;
// Where the hostile, the item and the gadget stand, in sight of the camera behind the
// player's character.
constexpr float kHostileAt[2] = {330, 540}, kItemAt[2] = {-60, 360}, kGadgetAt[2] = {190, 330};
// The henchman stands behind the camera: it is chosen from the party, not by a click.
constexpr float kHenchmanAt[2] = {80, -900};
// Their figures: an orange box as tall as the characters, a low green one and a purple
// one in between.
constexpr uint32_t kHostileFigure = 0x7E50, kItemFigure = 0x7E52, kGadgetFigure = 0x7E54;

// The key commands as a player's key settings bind them: scan codes of the US layout,
// whose frame keys are their letters' capitals.
struct Binding {
    char letter;
    uint32_t scan;
    uint32_t command;
};
constexpr Binding kBindings[] = {
    {'Z', 0x2C, 227}, {'X', 0x2D, 147}, {'C', 0x2E, 128}, {'V', 0x2F, 160},
    {'B', 0x30, 202}, {'N', 0x31, 204}, {'M', 0x32, 151}, {'K', 0x25, 153},
};

// The menu's labels, each its own id.
const uint32_t kLabels[] = {38887, 38888, 38889, 38890, 38891, 38892, 38893, 38894, 38895};
constexpr uint32_t kLabelFiles = 38;

// The world with the join's player (5) as the player of the own character, then the
// hostile (another team's player), the item and the gadget.
std::vector<MsgPeerStep> ActionsScript() {
    std::vector<MsgPeerStep> script = WorldScript(kOwnPlayer);
    AddHostile(&script, kHostile, kHostilePlayer, kHostileTeam, kHostileAt);
    ItemFields item;
    item.itemId = kItemId;
    item.type = 11;
    item.name = u"Stone";
    script.push_back(GamePeer::Send(ItemWriterDetailed(item)));
    script.push_back(GamePeer::Send(Agents(Placed(kItem, kItemId, 4, kItemAt))));
    script.push_back(GamePeer::Send(Msg(262, {U32(kGadgetType), U32(0), U32(0), U32(0), Text(u"Lever")})));
    script.push_back(GamePeer::Send(Agents(Placed(kGadget, kGadgetType, QV_AGENTDEF_GADGET, kGadgetAt))));
    // A henchman of the party's.
    script.push_back(GamePeer::Send(Msg(85, {U32(kHenchmanClass), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0),
                                             U32(1), Text(u"Hench")})));
    script.push_back(
        GamePeer::Send(Agents(Placed(kHenchman, CHAR_CLASS_MONSTER_BASE | kHenchmanClass, 1, kHenchmanAt))));
    // The player's party: the player, the players of agents 2 and 3, the henchman.
    script.push_back(GamePeer::Send(Msg(465, {U32(kParty)})));
    for (uint32_t player : {kOwnPlayer, 2u, 3u})
        script.push_back(GamePeer::Send(Msg(458, {U32(kParty), U32(player), U32(player == kOwnPlayer)})));
    script.push_back(GamePeer::Send(Msg(446, {U32(kParty), U32(kHenchman), Text(u"Hench"), U32(0), U32(0)})));
    script.push_back(GamePeer::Send(Msg(466, {U32(kParty)})));
    script.push_back(GamePeer::Send(Msg(433, {U32(kParty), U32(1)})));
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
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player) -> IAgentView::CAgentView* {
                return Figure(new CFigureView(agent, classId, allegiance, player),
                              agent == kOwn ? kFigureId + 0x100 : agent == kHostile ? kHostileFigure : kFigureId);
            },
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* {
                return Figure(new CTestView(agent, AV_TYPE_GADGET), kGadgetFigure);
            },
            [](AgentId agent, void*) -> IAgentView::CAgentView* {
                return Figure(new CTestView(agent, AV_TYPE_ITEM), kItemFigure);
            },
        };
        AvSeamSetFactories(&s_factories);
        const struct {
            uint32_t model;
            float wide, deep, high;
            uint32_t colour;
        } figures[] = {
            {kHostileFigure, 18, 12, 100, 0xFFF08020u},
            {kItemFigure, 14, 14, 30, 0xFF20C040u},
            {kGadgetFigure, 24, 24, 60, 0xFFA040C0u},
        };
        for (const auto& f : figures) {
            MdlDesc figure = PropsTestBoxModel(Path(f.model + 1), f.wide, f.deep, f.high, false);
            figure.skeleton.cylinders = {MdlCylinder{0, 20, f.high, 0}, MdlCylinder{1, 20, f.high, 0}};
            ASSERT_NO_FATAL_FAILURE(AvWriteModel(f.model, figure));
            const uint32_t c = f.colour;
            const ImgFileBytes bytes = MdlPictureTexture([c](unsigned, unsigned) { return c; });
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(f.model + 1, bytes.data(), bytes.size()));
        }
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
    uint32_t JoinMap() const override { return MISSION_MAP_GAME; }
    // The third attack (the menu's) kills the player's character.
    Answer GameAnswer() override {
        auto attacks = std::make_shared<unsigned>(0);
        return [attacks](const PeerMsg& msg) {
            std::vector<PeerBytes> out;
            if (msg.id == 37 && ++*attacks == 3)
                out.push_back(GamePeer::Encode(Msg(239, {U32(kOwn), U32(CHAR_STATUS_DEAD)})));
            return out;
        };
    }
    static IAgentView::CAgentView* Figure(IAgentView::CAgentView* view, uint32_t modelId) {
        HModel model = ModelCreate(Path(modelId).c_str(), MathVec3{0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
        view->SetModel(model);
        s_models.push_back(model);
        return view;
    }
    // The client pixel of a point of the view (-1..1, upward).
    static void ViewPixel(const float point[2], int* x, int* y) {
        *x = (int)((point[0] + 1) / 2 * (float)kWidth);
        *y = (int)((1 - point[1]) / 2 * (float)kHeight);
    }
    // The point of the view (-1..1) at the middle of a client pixel.
    static void PixelPoint(int x, int y, float point[2]) {
        point[0] = ((float)x + 0.5f) / (float)kWidth * 2 - 1;
        point[1] = 1 - ((float)y + 0.5f) / (float)kHeight * 2;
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
    }
    // The client pixel in the middle of the agent's figure as the view's own pick finds
    // it (the pixel hit nearest to the hits' centre).
    void AgentPixel(AgentId agent, int* x, int* y) {
        std::vector<std::pair<int, int>> hits;
        OnGame([&] {
            for (int py = 0; py < (int)kHeight; py += 2)
                for (int px = 0; px < (int)kWidth; px += 2) {
                    float p[2];
                    PixelPoint(px, py, p);
                    if (PickAt(p) == agent)
                        hits.emplace_back(px, py);
                }
        });
        ASSERT_FALSE(hits.empty()) << "agent " << agent << " is in sight";
        long sx = 0, sy = 0;
        for (const auto& [px, py] : hits) {
            sx += px;
            sy += py;
        }
        const long cx = sx / (long)hits.size(), cy = sy / (long)hits.size();
        auto best = hits.front();
        for (const auto& hit : hits)
            if ((hit.first - cx) * (hit.first - cx) + (hit.second - cy) * (hit.second - cy) <
                (best.first - cx) * (best.first - cx) + (best.second - cy) * (best.second - cy))
                best = hit;
        *x = best.first;
        *y = best.second;
    }
    // A click (or a double click) on an agent, which the view announces as selected.
    void ClickAgent(AgentId agent, bool twice = false) {
        ASSERT_NO_FATAL_FAILURE(CameraAtRest());
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(AgentPixel(agent, &x, &y));
        Mark(std::string(twice ? "double click on agent " : "click on agent ") + std::to_string(agent));
        const size_t before = m_ui.size();
        const std::string announced = "ui 0x100000b1 {flags " + std::to_string(twice ? 3 : 2) + ", " +
                                      std::to_string(agent) + "}";
        Click(x, y, twice);
        ASSERT_TRUE(FramesUntil([&] {
            return std::find(m_ui.begin() + (long)before, m_ui.end(), announced) != m_ui.end();
        })) << announced;
        OnGame([&] { EXPECT_EQ(AvSelectGetManualTarget(), agent) << "the click targets"; });
    }
    // A key command, whose effect on the manual target is awaited.
    void KeyCommand(uint32_t command, AgentId target) {
        for (const Binding& binding : kBindings)
            if (binding.command == command) {
                Mark("key " + std::to_string(command));
                EXPECT_TRUE(PlatWindowInjectKey(Window(), binding.scan, false, true, false));
                EXPECT_TRUE(PlatWindowInjectKey(Window(), binding.scan, false, false, false));
            }
        EXPECT_TRUE(FramesUntil([&] { return AvSelectGetManualTarget() == target; }))
            << "key " << command << " leaves agent " << target << " the target";
        Frames(2);
    }
    void Mark(const std::string& what) { m_ui.push_back(what); }
    std::vector<std::string> m_ui;
};

TEST_F(GmActionsEndToEndTest, ClicksKeysAndTheMenuSelectAndActOnTheAgentsAndReachTheServer) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, ActionsScript(), &port));
    ASSERT_TRUE(FramesUntil([] { return ManagerFindAgent(kHenchman) && PartyCliGetEntryCount(0) == 4; }))
        << "the peer placed them all and formed the party";
    OnGame([] {
        EXPECT_EQ(AvCharGetAllegiance(kAlly), CHAR_RELATION_ALLY);
        EXPECT_EQ(AvCharGetAllegiance(kHostile), CHAR_RELATION_ENEMY);
        EXPECT_EQ(AvGetType(kItem), (uint32_t)AV_TYPE_ITEM);
        EXPECT_EQ(AvGetType(kGadget), (uint32_t)AV_TYPE_GADGET);
    });
    // The window's client area is the picture, and the input queue hears its size.
    PlatWindowSetClientRect(Window(), 0, 0, (int)kWidth, (int)kHeight);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(kHeight << 16 | kWidth));
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, UiListener, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)UI_MSG_GAME_SELECT_AGENT, (uint32_t)UI_MSG_GAME_SELECT_PLAYER, 0x100001a0u})
            FrameSubscribe(listener, id);
    });

    // Single clicks: the ally is only targeted, the hostile attacked, the item picked up and the gadget opened; a double click talks to the
    // other ally.
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kAlly));
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kHostile));
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kItem));
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kGadget));
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kFourth, true));
    // The keys: clear; the next of the party from none, which is the player (watched),
    // then the next one, interacted with; the nearest foe, acted on; oneself.
    const std::pair<uint32_t, AgentId> keys[] = {{227, 0},        {202, kOwn},     {202, kOther}, {204, kOther},
                                                 {147, kHostile}, {128, kHostile}, {160, kOwn}};
    for (const auto& [command, target] : keys)
        KeyCommand(command, target);

    // The core action menu on the hostile in a frame of the test's, opened and used by
    // clicks.
    uint32_t core = 0;
    OnGame([&] {
        const FrameVec2 screen = FrameGetScreenDims();
        const uint32_t host = FrameCreate(0, 0, 0, HostProc, nullptr, nullptr);
        FrameMove(host, FrameVec2{0, 0}, screen);
        core = FrameCreate(host, 0, 1, GmCoreActionProc, nullptr, nullptr);
        FrameMove(core, FrameVec2{screen.x * 0.55f, screen.y * 0.8f}, FrameVec2{24, 24});
        FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)kHostile, nullptr);
    });
    Frames(2);
    const auto list = [&] {
        return FrameGetChild(FrameGetChild(core, GM_CORE_ACTION_CHILD_MENU), UI_DROPMENU_CHILD_LIST);
    };
    const auto openMenu = [&] {
        int x = 0, y = 0;
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(core);
            UiPixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
        });
        Mark("menu opened");
        Click(x, y);
        ASSERT_TRUE(FramesUntil([&] { return list() != 0; })) << "the click opened the menu";
        Frames(2);
    };
    ASSERT_NO_FATAL_FAILURE(openMenu());
    // The menu open over the world.
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmActionsMenu.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
    // The first entry, the attack (the hostile's default), is clicked.
    std::vector<uint32_t> codes;
    int x = 0, y = 0;
    OnGame([&] {
        for (int32_t code = 0; code < 8; ++code)
            if (const uint32_t entry = CtlFrameListGetItemFrameId(list(), code))
                codes.push_back(FrameGetUserValue(entry));
        const uint32_t attack = CtlFrameListGetItemFrameId(list(), 0);
        const FrameRect r = FrameGetFrameRect(attack);
        UiPixel(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2}, &x, &y);
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{24, 25, 3})) << "the attack first, the walk up, the call; no trade";
    Mark("menu entry 0 clicked");
    Click(x, y);
    ASSERT_TRUE(FramesUntil([&] { return list() == 0; })) << "the choice closed the menu";

    // The server answers the attack with the player's character's death. Selecting then
    // only watches, and only the party's: the party's player and henchman chosen by
    // their slots, the party's ally double-clicked; the other ally not at all.
    Mark("the player's character dies");
    ASSERT_TRUE(FramesUntil([] { return (AvCharGetFlags(kOwn) & CHAR_STATUS_DEAD) != 0; })) << "the death came";
    KeyCommand(151, kOther);
    KeyCommand(153, kHenchman);
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kAlly, true));
    ASSERT_NO_FATAL_FAILURE(ClickAgent(kFourth));

    // The requests of the selection (192 the player's target), of the watch and of the
    // actions the peer recorded, in order.
    std::string text = HeardRequests(game, {34, 37, 50, 56, 62, 65, 67, 80, 192});
    for (const std::string& line : m_ui)
        text += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "GmActionsEndToEnd.txt", text);
}

} // namespace GmActionsEndToEndTestLocal
