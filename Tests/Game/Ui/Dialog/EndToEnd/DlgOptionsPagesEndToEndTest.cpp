// End to end: the program's main context in the world, drawing on the Direct3D 9
// stand-in's rasteriser. The player logs in to the authentication peer, which keeps the
// account's preference blob, and the game frame shows the game view, whose customisable
// heads-up windows it places from their window preferences (three of them are drawn
// here: "Chat", "Compass" and "Bundle"; the rest lie small in a corner). The options key
// opens the options window; on the key-binding tab a key pressed in the capture box is
// assigned to the selected command; on the sound tab the master volume is moved; on the
// customisation tab one window is dragged by its left handle and another, left at its
// form's place, hidden by its check box. Frames are compared with golden pictures at four
// points; the frames between them are drawn but not filled in. The next start reads the
// volume from the local preference file, and the key table and both window preferences
// from the blob the peer hands back at the next login; the game view places its windows
// by them, and the hidden window, shown again, opens at its form's place.
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Game/Ui/Dialog/EndToEnd/EndToEndPicture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/Dialog/DlgCustomize.h"
#include "Game/Ui/Dialog/DlgKey.h"
#include "Game/Ui/Dialog/DlgOptSound.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Dialog/DlgCustomizeWindows.h"
#include "Tests/Peers/AuthPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace DlgOptionsPagesEndToEndTestLocal {

constexpr uint32_t kF11Scan = 0x57, kBScan = 0x30;
constexpr float MIN_W = 60, MIN_H = 40;
using namespace DlgCustomizeWindows;
// Where the first and the third window are put at the first start, along the screen's
// left edge, clear of the options window; the second stays at its form's place.
const FrameRect s_starts[3] = {{10, 120, 150, 200}, {}, {10, 340, 150, 420}};
constexpr float FORM_W = 140, FORM_H = 80; // a window's size at its form's place

uint32_t s_gameView;

// An opaque rectangle over a frame's client area, as the world and the windows draw
// theirs: the frame system itself clears no colour.
void Fill(uint32_t frameId, const void* msg, uint32_t color) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
    if (!paint || !(paint->layers & 0x1))
        return;
    const FrameRect& c = paint->clientRect;
    const float quad[4] = {c.left, c.bottom, c.right, c.top};
    if (HGrMaterial material = GrBuildSolidMaterial(color, 0x3E0, 0)) {
        FrameSetContentMaterial(frameId, quad, material, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
        HandleClose(material);
    }
}

// The world's drawing, as the game view's scene starts every frame: the frame system
// itself clears no colour, and without it each frame would blend over the last.
struct World {
    static inline void (*drawTree)(float) = nullptr; // the hook in place before
    static void Draw(float renderElapsed) {
        const uint32_t color = 0xFF1C2A1C;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, color);
        drawTree(renderElapsed);
    }
    static void Install() {
        if (FrameGetHooks()->drawTree != Draw) {
            drawTree = FrameGetHooks()->drawTree;
            FrameGetHooks()->drawTree = Draw;
        }
    }
    static void Remove() {
        if (FrameGetHooks()->drawTree == Draw)
            FrameGetHooks()->drawTree = drawTree;
    }
};

// A floating window: never smaller than MIN_W x MIN_H.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT)
        Fill(hdr->frameId, msg, 0xFF4A6A8A);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CALC_SIZE && msg) {
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
        if (calc->answer) {
            *calc->answer = FrameVec2{std::clamp(calc->maxDims.x, MIN_W, FORM_W), std::clamp(calc->maxDims.y, MIN_H, FORM_H)};
            return 1;
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The game view's heads-up windows: the three drawn ones, and the others, which draw
// nothing and take no pointer.
int32_t HiddenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
FrameProc ChildProc(const char16_t* name, int32_t) {
    for (const char16_t* own : s_names)
        if (name && std::u16string(name) == own)
            return WindowProc;
    return HiddenProc;
}

// The world's own drawing is the clear above: the view's scene passes draw nothing.
void SetQuietScene() {
    GmViewFrameProcs* procs = GmViewGetFrameProcs();
    procs->modelAdvance = [](float) {};
    procs->mapUpdate = [](float, const float*, const float*, const float*, float*) {};
    procs->modelViewSet = [](const float*, const float*) {};
    procs->avCollect = [](float, TArray<HGrModel>*) {};
    procs->mapCollect = [](float, TArray<HGrModel>*, TArray<HGrModel>*, int*, uint32_t*) {};
    procs->postRender = [](const TArray<HGrModel>*, const TArray<HGrModel>*, uint32_t, uint32_t) {};
    procs->deviceFlush = [] {};
}

int32_t PlainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class DlgOptionsPagesEndToEndTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        GmViewGetSeams()->childProc = ChildProc;
        SetQuietScene();
        // No login screen: the test logs in itself, and a login page would take the
        // keyboard focus for its name box.
        UiGameGetSeams()->pregameProc = PlainProc;
        // Only the four pictures are read: the other frames are drawn but not filled in.
        PlatD3d9SetBackBufferFillForTests(false);
    }
    void TearDown() override {
        PlatD3d9SetBackBufferFillForTests(true);
        World::Remove();
        PropContextSet(nullptr);
        m_peer.Stop();
        MainTest::TearDown();
        UiGameSeamsReset();
        GmViewSeamsReset();
        GmViewFrameProcsReset();
        s_gameView = 0;
    }
    // The authentication peer, serving the account. The client connects on the file
    // client's port, the default one here (these runs download nothing); the peer's own
    // address keeps runs of the test side by side apart.
    void StartPeer() {
        PeerField x, y, k, v, table;
        x.bytes = PeerBytes(8, 1);
        y.bytes = PeerBytes(8, 2);
        k.bytes = PeerBytes(16, 0xA0);
        v.bytes = PeerBytes(16, 0xC0);
        MsgPeerConfig config = AuthPeer::Config(0);
        config.port = (uint16_t)FileCliGetPort();
        ASSERT_NE(config.port, 0);
        config.timeoutMs = 60000;
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6))};
        config.answer = AuthPeer::AccountAnswer(
            &m_account,
            {AuthPeer::Msg(17, {AuthPeer::U32(0), AuthPeer::U32(4), AuthPeer::U32(0), x, y, k, v, AuthPeer::U32(0),
                                AuthPeer::U32(0), table, AuthPeer::U32(0), AuthPeer::U32(0)})});
        for (unsigned tries = 0; tries < 64; ++tries) {
            if (!m_octet)
                m_octet = (uint8_t)(100 + (getpid() + tries) % 150);
            config.hostOctet = m_octet;
            if (m_peer.Start(config))
                break;
            m_octet = 0;
        }
        ASSERT_TRUE(m_octet) << m_peer.Error();
        const std::string address = "127.0.0." + std::to_string(m_octet);
        const std::string hosts =
            "#exclusive\n" + address + " Auth1.tolhaven.example.\n" + address + " Auth1.tolhaven.example\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    void Press(uint32_t scan) {
        PlatWindowInjectKey(Window(), scan, false, true, false);
        Step();
        PlatWindowInjectKey(Window(), scan, false, false, false);
        Step();
    }
    // UI units to the window's client pixels (top down).
    static void ToPixels(FrameVec2 ui, int* x, int* y) {
        const FrameVec2 screen = FrameGetScreenDims();
        int width = 0, height = 0;
        PlatWindowGetClientSize(Window(), &width, &height);
        *x = (int)(ui.x / screen.x * (float)width);
        *y = height - 1 - (int)(ui.y / screen.y * (float)height);
    }
    void MoveTo(FrameVec2 at) {
        int x, y;
        ToPixels(at, &x, &y);
        PlatWindowInjectMouseMove(Window(), x, y);
        Step();
    }
    void Button(FrameVec2 at, bool down) {
        int x, y;
        ToPixels(at, &x, &y);
        PlatWindowInjectButton(Window(), 0, down, false, x, y);
        Step();
    }
    void ClickAt(FrameVec2 at) {
        MoveTo(at);
        Button(at, true);
        Button(at, false);
    }
    // A left click in the middle of a frame.
    void Click(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        ClickAt(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2});
    }
    // A left-button drag in the game window's pixels, in a few moves.
    void Drag(FrameVec2 from, FrameVec2 by) {
        MoveTo(from);
        Button(from, true);
        for (int i = 1; i <= 4; ++i)
            MoveTo(FrameVec2{from.x + by.x * (float)i / 4, from.y + by.y * (float)i / 4});
        Button(FrameVec2{from.x + by.x, from.y + by.y}, false);
        Step();
    }
    // One step of the loop; the main context's property context is current again after
    // it, as the frames need it between steps.
    void StepMs(uint32_t ms) {
        PropContextSet(nullptr);
        AdvanceMs(ms);
        EventPump(Now(), 1);
        if (m_main)
            PropContextSet(m_main->property);
    }
    void Step() { StepMs(20); }
    // Steps until the condition holds, giving the peer's thread real time between them.
    template <class F>
    bool StepUntil(F done) {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void Start(bool first) {
        PropContextSet(nullptr);
        ParamParseCommandLine(u"-windowed");
        MainSetInstallStrings();
        PrefInitialize();
        MainStartRecord record;
        MainCliGetLoginDefaults(&record);
        m_main = EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr);
        ASSERT_NE(m_main, nullptr);
        EventPump(Now(), 1);
        PropContextSet(m_main->property);
        for (int i = 0; i < 3; ++i)
            Step();
        // The login, as the login screen asks it and then tells the game frame.
        ASSERT_TRUE(StepUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer.Error();
        const PeerBytes user(16, 1), token(16, 2);
        GcLoginRequest(user.data(), token.data(), u"Own", false);
        ASSERT_TRUE(StepUntil([] { return GcGetAccountTerritory() == 4; })) << m_peer.Error();
        uint8_t login[UI_GAME_LOGIN_BYTES] = {};
        memcpy(login + UI_GAME_LOGIN_ACCOUNT_NAME, u"mira", 8);
        memset(login + UI_GAME_LOGIN_ACCOUNT_KEY, 0xA0, 16);
        memset(login + UI_GAME_LOGIN_ACCOUNT_BITS, 1, 16);
        const uint32_t game = UiGameGetFrame();
        ASSERT_TRUE(game);
        FrameNotifyParent(FrameGetChild(game, UI_GAME_CHILD_PREGAME_SCREEN), 11, login, nullptr);
        Step();
        // The player is in the world: the game frame shows its view.
        World::Install();
        // This test's archive has no forms: the interface's root and the game frame are given
        // the screen, as their forms give it in the game.
        const FrameVec2 screen = FrameGetScreenDims();
        for (uint32_t frame : {UiRootGetFrame(), game})
            FrameMoveAnchored(frame, FrameVec2{0, 0}, screen,
                              FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP);
        UiGameCreateView();
        Step();
        s_gameView = FrameGetChild(game, UI_GAME_CHILD_VIEW);
        ASSERT_TRUE(s_gameView && FrameHasClass(s_gameView, GmViewProc));
        ASSERT_EQ(UiGetState(), (uint32_t)UI_STATE_IN_GAME);
        for (int i = 0; i < 3; ++i)
            FrameSetTitle(Floating(i), TextMakeCoded(38697 + (uint32_t)i));
        if (!first)
            return;
        // The first start: the windows' places (the account's blob keeps them for the next).
        UiFloatingWindows windows = {};
        FrameBroadcastMessage(UI_MSG_QUERY_FLOATING_WINDOWS, &windows, nullptr);
        ASSERT_EQ(windows.gameView, s_gameView);
        for (uint32_t i = 0; i < windows.count; ++i)
            if (std::find(std::begin(s_prefs), std::end(s_prefs), windows.prefs[i]) == std::end(s_prefs))
                StorePlace(windows.prefs[i], FrameRect{screen.x - 14, screen.y - 14, screen.x - 4, screen.y - 4});
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(windows.childCodes[s_listIndex[i]], s_codes[i]);
            ASSERT_EQ(windows.prefs[s_listIndex[i]], s_prefs[i]);
            if (i != 1)
                StorePlace(s_prefs[i], s_starts[i]);
        }
        Step();
    }
    void Stop() {
        World::Remove();
        PropContextSet(nullptr);
        End();
        m_main = nullptr;
    }
    uint32_t OpenOptions() {
        Press(kF11Scan);
        for (int i = 0; i < 10; ++i) // its fade-in: a faded frame takes no focus
            StepMs(100);
        const uint32_t window = FrameGetChild(UiRootGetFrame(), UI_ROOT_CHILD_OPTIONS);
        return window && FrameHasClass(window, DlgOptionsProc) ? window : 0;
    }
    void ShowTab(uint32_t window, int32_t tab) {
        const uint32_t pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
        Click(FrameGetChild(pages, ~tab));
    }
    // The whole frame, once every text has been decoded, against its golden.
    void ExpectPicture(const char* name) {
        for (int i = 0; i < 50 && FrameTextDecodePendingCount(); ++i)
            Step();
        EndToEndPicture::Expect(std::string("Tests/Game/Ui/Dialog/EndToEnd/Golden/") + name + ".png", [&] { Step(); });
    }
    // The messages the peer received, by id.
    std::string Ids() {
        std::string out;
        for (const PeerMsg& msg : m_peer.Received())
            out += " " + std::to_string(msg.id);
        return out;
    }
    static uint32_t Floating(int i) { return FrameGetChild(s_gameView, s_codes[i]); }
    static uint32_t Place(int i) { return FrameGetChild(s_gameView, FIRST_FREE + s_listIndex[i]); }
    EventContext* m_main = nullptr;
    CMsgPeer m_peer;
    AuthPeer::StoredAccount m_account;
    uint8_t m_octet = 0;
};

TEST_F(DlgOptionsPagesEndToEndTest, TheKeySoundAndWindowChoicesOutliveARestart) {
    StartPeer();
    Start(true);
    const uint32_t window = OpenOptions();
    ASSERT_TRUE(window) << "the options key opened the options window in the world";
    {
        const FrameRect r = FrameGetFrameRect(window);
        EXPECT_GT(r.right - r.left, 200.0f) << "a usable size with nothing stored for it";
        EXPECT_GT(r.top - r.bottom, 200.0f);
    }

    // Key bindings: the key pressed in the capture box goes to the selected command.
    ShowTab(window, DLG_OPTIONS_TAB_KEYS);
    const uint32_t keys = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_KEYS);
    ASSERT_TRUE(keys && FrameHasClass(keys, DlgKeyProc));
    int32_t command = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(DlgKeyGetCommandList(keys), &command));
    const std::vector<uint32_t> before(PrefGetKeyBindings(), PrefGetKeyBindings() + KEYS);
    Click(FrameGetChild(keys, DLG_KEY_CAPTURE));
    Press(kBScan);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(keys, DLG_KEY_ASSIGN))) << "a key bound elsewhere was captured";
    int32_t still = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(DlgKeyGetCommandList(keys), &still));
    EXPECT_EQ(command, still) << "the capture leaves the chosen command alone";
    Click(FrameGetChild(keys, DLG_KEY_ASSIGN));
    std::vector<uint32_t> changed;
    for (uint32_t key = 0; key < KEYS; ++key)
        if (PrefGetKeyBindings()[key] != before[key])
            changed.push_back(key);
    ASSERT_EQ(1u, changed.size());
    const uint32_t key = changed[0];
    EXPECT_EQ((uint32_t)command, PrefGetKeyBindings()[key]);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(keys, DLG_KEY_UNDO)));
    ExpectPicture("OptionsKeys");

    // Sound: the master volume.
    ShowTab(window, DLG_OPTIONS_TAB_SOUND);
    EXPECT_FALSE(FrameIsShown(keys)) << "the key page is hidden with its tab";
    const uint32_t sound = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_SOUND);
    ASSERT_TRUE(sound && FrameHasClass(sound, DlgOptSoundProc));
    const uint32_t master = FrameGetChild(sound, DLG_OPT_SOUND_MASTER);
    {
        // The thumb stands at the right end (100): dragged to about a third.
        const FrameRect r = FrameGetFrameRect(master);
        const float middle = (r.bottom + r.top) / 2;
        Drag(FrameVec2{r.right - 4, middle}, FrameVec2{(r.right - r.left) * -0.65f, 0});
    }
    const uint32_t volume = PrefGetValue(39);
    EXPECT_LT(volume, 60u) << "the slider moved towards its low end";
    EXPECT_GT(volume, 0u);
    ExpectPicture("OptionsSound");

    // Customisation: every window covered; one dragged by its left handle, one hidden.
    ShowTab(window, DLG_OPTIONS_TAB_CUSTOMIZE);
    const uint32_t customize = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_CUSTOMIZE);
    ASSERT_TRUE(customize && FrameHasClass(customize, DlgCustomizeProc));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Place(i)) << i;
        EXPECT_TRUE(FrameIsShown(Place(i))) << i;
    }
    const FrameRect start = FrameGetFrameRect(Floating(0));
    Drag(FrameVec2{start.left + 1, (start.bottom + start.top) / 2}, FrameVec2{30, 0});
    const FrameRect dragged = FrameGetFrameRect(Floating(0));
    EXPECT_NEAR(start.right, dragged.right, 0.01f) << "the right edge stays";
    EXPECT_NEAR(start.left + 30, dragged.left, 2.0f);
    PrefWindow moved;
    PrefGetWindow(s_prefs[0], &moved);
    const FrameRect formPlace = FrameGetFrameRect(Floating(1));
    const uint32_t box = FrameGetChild(DlgCustomizeGetList(customize), (int32_t)s_prefs[1]);
    ASSERT_TRUE(box);
    Click(box);
    EXPECT_EQ(0u, PrefGetWindowVisible(s_prefs[1]));
    EXPECT_FALSE(FrameIsShown(Floating(1)));
    PrefWindow hidden;
    PrefGetWindow(s_prefs[1], &hidden);
    ExpectPicture("OptionsCustomize");

    // Another tab hides the placement frames; the options key again closes the window
    // and its placement frames go with it.
    ShowTab(window, DLG_OPTIONS_TAB_GENERAL);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(FrameIsShown(Place(i))) << i;
    Press(kF11Scan);
    EXPECT_FALSE(FrameIsValid(window)) << "the options key again closed the window";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Place(i)) << i;
    const std::vector<uint32_t> bound(PrefGetKeyBindings(), PrefGetKeyBindings() + KEYS);
    // The account's preferences go to the server a while after their last change; the
    // client's copy of what it stored last is what the server holds.
    for (int i = 0; i < 8; ++i)
        StepMs(5000);
    ASSERT_TRUE(StepUntil([&] {
        if (GcAccountBlobStatus() != 0)
            return false;
        std::vector<uint8_t> sent(GC_AUTH_DATA_BYTES);
        sent.resize(GcGetAuthData(sent.data(), (unsigned)sent.size()));
        std::lock_guard<std::mutex> guard(m_account.lock);
        return m_account.stores && m_account.blob == sent;
    })) << m_peer.Error()
        << Ids();
    Stop();
    m_peer.Stop();

    // The next start: the volume from the local preference file, the rest from the
    // blob the server hands back at the login.
    UiTestReset();
    ParamResetForTests();
    PrefResetForTests();
    InstallResetForTests();
    MainResetForTests();
    GcAccountResetForTests(); // the login's account, as a new process starts without one
    StartPeer();
    Start(false);
    EXPECT_EQ(volume, PrefGetValue(39)) << "the volume is a local preference";
    EXPECT_EQ(bound, std::vector<uint32_t>(PrefGetKeyBindings(), PrefGetKeyBindings() + KEYS));
    // The account's form keeps the visible bit, the anchors and whole units.
    for (const auto& [i, stored] : {std::pair<int, PrefWindow>{0, moved}, {1, hidden}}) {
        PrefWindow now;
        PrefGetWindow(s_prefs[i], &now);
        EXPECT_EQ(stored.flags & ~0x2u, now.flags) << i;
    }
    const FrameRect placed = FrameGetFrameRect(Floating(0));
    EXPECT_NEAR(dragged.left, placed.left, 0.5f);
    EXPECT_NEAR(dragged.right, placed.right, 0.5f);
    EXPECT_NEAR(dragged.bottom, placed.bottom, 0.5f);
    EXPECT_NEAR(dragged.top, placed.top, 0.5f);
    EXPECT_FALSE(FrameIsShown(Floating(1)));
    EXPECT_TRUE(FrameIsShown(Floating(2)));
    // The placement frames show where the windows are.
    const uint32_t reopened = OpenOptions();
    ASSERT_TRUE(reopened);
    ShowTab(reopened, DLG_OPTIONS_TAB_CUSTOMIZE);
    ExpectPicture("RestartedCustomize");
    // The window saved hidden at its form's place: the blob kept no place for it, and
    // shown again it opens where its form puts it.
    const uint32_t again = FrameGetChild(DlgCustomizeGetList(DlgOptionsGetPage(reopened, DLG_OPTIONS_TAB_CUSTOMIZE)),
                                         (int32_t)s_prefs[1]);
    ASSERT_TRUE(again);
    Click(again);
    EXPECT_EQ(1u, PrefGetWindowVisible(s_prefs[1]));
    Step();
    EXPECT_TRUE(FrameIsShown(Floating(1)));
    const FrameRect shownAgain = FrameGetFrameRect(Floating(1));
    EXPECT_NEAR(formPlace.left, shownAgain.left, 0.5f);
    EXPECT_NEAR(formPlace.right, shownAgain.right, 0.5f);
    EXPECT_NEAR(formPlace.bottom, shownAgain.bottom, 0.5f);
    EXPECT_NEAR(formPlace.top, shownAgain.top, 0.5f);
    Stop();
}

} // namespace DlgOptionsPagesEndToEndTestLocal
