// The game view's floating windows end to end over loopback, in the world of the view's
// end-to-end run (GmViewWorld.h): on the joined map the game peer sends the character
// module's messages that open the announcement (51), a merchant of kind 3 (the dialogue
// agent 195, then 194) and the trade module's invitation from another player (a trade
// prompt); the test opens the inventory as its key would (row 17) and drags it by its
// title bar with mouse events on the game's context. The client leaves and joins again:
// the window preferences the windows left, and the windows the second view reopens with
// their rectangles, equal a golden text, and the second view with its windows on the
// Direct3D 9 stand-in's reference rasteriser equals a golden PNG.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Ui/Controls/UiCtlDlg.h"

#include <algorithm>
#include <cstdio>

namespace GmViewDialogsEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kOtherPlayer = 2; // the character the merchant and the trade come from
constexpr int32_t kAnnouncement = 25, kInventory = 35, kTrade = 71, kVendor = 72;
constexpr uint32_t kInventoryRow = 17;
constexpr uint32_t kPrefs[] = {62, 90, 92}; // the inventory's, the trade's and the vendor's windows

// The inventory's stand-in: the placeholder, which answers its calculated size (message
// 52) as the inventory does from the children it stacks. The inventory does not stretch,
// so the view gives it that size back wherever its remembered record places it.
constexpr FrameVec2 kInventoryDims = {160, 200};
int32_t InventoryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE && msg) {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
        if (calc->answer)
            *calc->answer = FrameVec2{std::min(kInventoryDims.x, calc->maxDims.x),
                                      std::min(kInventoryDims.y, calc->maxDims.y)};
        return 0;
    }
    return GmPlaceholderFrames::Proc(hdr, msg, result);
}

FrameProc ChildProc(const char16_t* name, int32_t code) {
    const FrameProc placeholder = GmPlaceholderFrames::ChildProc(name, code);
    return code == kInventory ? InventoryProc : placeholder;
}

// The world, then what opens the windows: the announcement, the merchant of kind 3 with
// the other player's character as the dialogue's agent, and that player's trade
// invitation.
std::vector<MsgPeerStep> WindowsScript() {
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(Msg(51, {Text(u"The market opens at dawn")})));
    script.push_back(GamePeer::Send(Msg(195, {U32(kOtherPlayer)})));
    script.push_back(GamePeer::Send(Msg(194, {U32(3), U32(0)})));
    script.push_back(GamePeer::Send(Msg(0, {U32(kOtherPlayer)})));
    return script;
}

class GmViewDialogsEndToEndTest : public GmViewWorldTest {
protected:
    // The window preferences outlive maps and logins: the run leaves them as the form
    // places the windows, for the suites after it.
    void TearDown() override {
        if (m_context)
            OnGame([] {
                for (uint32_t pref : kPrefs)
                    PrefResetWindow(pref);
            });
        GmViewWorldTest::TearDown();
    }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    // A mouse event at a point in interface units, with the left button held or not.
    void Mouse(unsigned id, FrameVec2 at, bool held) {
        OnGame([&] {
            const FrameVec2 screen = FrameGetScreenDims();
            EventMouse mouse = {id == EVENT_MOUSE_MOVE ? 5u : 0u, 0, at.x / screen.x, at.y / screen.y,
                                held ? 1u : 0u, 0};
            Dispatch(id, &mouse, sizeof(mouse));
        });
        Frame();
    }
    // A left-button drag from a point, in a few moves.
    void Drag(FrameVec2 from, FrameVec2 by) {
        Mouse(EVENT_MOUSE_MOVE, from, false);
        Mouse(EVENT_MOUSE_DOWN, from, true);
        for (int i = 1; i <= 4; ++i)
            Mouse(EVENT_MOUSE_MOVE, FrameVec2{from.x + by.x * (float)i / 4, from.y + by.y * (float)i / 4}, true);
        Mouse(EVENT_MOUSE_UP, FrameVec2{from.x + by.x, from.y + by.y}, false);
    }
    static FrameRect Rect(int32_t code) {
        FrameRect r = {};
        if (const uint32_t window = FrameGetChild(View(), code))
            r = FrameGetFrameRect(window);
        return r;
    }
    static std::string RectText(float left, float bottom, float right, float top) {
        char text[96];
        snprintf(text, sizeof(text), "left %.1f bottom %.1f right %.1f top %.1f", left, bottom, right, top);
        return text;
    }
    // The window preferences the windows use, with their open bit and place.
    static std::string Prefs() {
        std::string text;
        for (uint32_t pref : kPrefs) {
            PrefWindow w = {};
            PrefGetWindow(pref, &w);
            char head[48];
            snprintf(head, sizeof(head), "pref %u flags 0x%x ", pref, w.flags);
            text += head + RectText(w.left, w.bottom, w.right, w.top) + "\n";
        }
        return text;
    }
    // The view's floating windows (codes 18 to 74), by code and rectangle.
    static std::string Windows() {
        std::string text;
        for (int32_t code = 18; code <= 74; ++code)
            if (const uint32_t window = FrameGetChild(View(), code)) {
                const FrameRect r = FrameGetFrameRect(window);
                text += "window " + std::to_string(code) + (FrameIsShown(window) ? " shown " : " hidden ") +
                        RectText(r.left, r.bottom, r.right, r.top) + "\n";
            }
        return text;
    }
};

TEST_F(GmViewDialogsEndToEndTest, WindowsOpenedByTheServerAndByTheKeyAndADraggedInventoryAreRememberedAcrossAJoin) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    GmViewGetSeams()->childProc = ChildProc;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WindowsScript(), &port));
    ASSERT_TRUE(FramesUntil([] {
        return FrameGetChild(View(), kAnnouncement) && FrameGetChild(View(), kVendor) && FrameGetChild(View(), kTrade);
    })) << "the announcement, the merchant and the trade prompt opened; " << game.Error() << Lines();
    EXPECT_EQ(GmViewGetNpcAgent(), kOtherPlayer) << "the merchant's agent is remembered";

    // The inventory, as its key opens it, at the place an earlier session left it
    // (anchored on all four edges); then dragged by its title bar.
    OnGame([] {
        const PrefWindow earlier = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 300, 200, 280, 180};
        PrefSetWindow(62, &earlier);
        // The placeholder lets the pointer through to the view; the real inventory, as
        // every window, takes the presses and moves over its own rectangle.
        if (const uint32_t inventory = GmViewToggleDialog(View(), kInventoryRow, nullptr))
            FrameSetMouseFlags(inventory, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    });
    Frame();
    ASSERT_TRUE(FrameGetChild(View(), kInventory));
    const FrameRect opened = Rect(kInventory);
    // Its own size inside the dialog frame's border, not the remembered record's.
    const FrameRect border = UiCtlDlgBorder(UiCtlDlgFlags(GmViewGetFloatingDialog(kInventoryRow)->dlgFlags));
    EXPECT_NEAR(opened.right - opened.left, kInventoryDims.x + border.left + border.right, 0.5f);
    EXPECT_NEAR(opened.top - opened.bottom, kInventoryDims.y + border.bottom + border.top, 0.5f);
    // In the title bar, left of its close box.
    const FrameVec2 caption = {opened.left + 2, opened.top - 10};
    const FrameVec2 by = {40, -30};
    Drag(caption, by);
    const FrameRect dragged = Rect(kInventory);
    EXPECT_NEAR(dragged.left, opened.left + by.x, 1.0f) << "the inventory moved with the mouse";
    EXPECT_NEAR(dragged.top, opened.top + by.y, 1.0f);

    // The player's return and the server's close leave the map, then the character joins
    // again through a second game server that only builds the world.
    OnGame([] { FrameBroadcastMessage(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); });
    ASSERT_TRUE(FramesUntil([&] { return !GamePeer::Of(game.Received(), 177).empty(); })) << game.Error();
    game.Stop();
    ASSERT_TRUE(FramesUntil([] { return View() == 0; })) << Lines();
    std::string text = "after the leave:\n";
    OnGame([&] { text += Prefs(); });
    GmPlaceholderFrames::Reset();
    CMsgPeer again;
    StartGamePeer(&again, port, WorldScript());
    ChooseCharacter();
    ASSERT_NO_FATAL_FAILURE(EnterWorld(again, auth));
    for (unsigned f = 0; f < 20; ++f)
        Frame();
    text += "reopened:\n";
    OnGame([&] { text += Windows(); });
    const FrameRect reopened = Rect(kInventory);
    EXPECT_NEAR(reopened.left, dragged.left, 0.5f) << "the inventory reopens where it was dragged";
    EXPECT_NEAR(reopened.top, dragged.top, 0.5f);
    ExpectSourceFile(std::string(kGolden) + "GmViewDialogsWindows.txt", text);

    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "the second view drew a frame";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmViewDialogs.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}

} // namespace GmViewDialogsEndToEndTestLocal
