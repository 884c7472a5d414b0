// The store end to end: the Game frame opens it as its child 4 when the pre-game screen
// asks, against the shop peer over loopback; the network-cancel dialog comes, the shop
// opens, the item list arrives and the start page shows with its top bar and the
// placeholders of the navigation bar and the start page, drawn by the Direct3D 9 back end
// on the reference rasteriser; leaving through the navigation bar with an empty cart
// fades the store out and the Game frame lets it go. Also: the store and character
// creation, which share the window-family broadcast numbers, never live at once.
#include "Tests/Game/Ui/Store/StoreFrameFixture.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/Gr.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"
#include "Tests/Fixtures/StoreContentWriter.h"
#include "Tests/Game/Ui/Dialog/EndToEnd/EndToEndPicture.h"
#include "Tests/Game/Ui/Game/EndToEnd/UiGameDrawn.h"
#include "Tests/Support/GoldenFile.h"

namespace StoreEndToEndTestLocal {

using namespace StoreFrameFixture;

constexpr uint32_t kWidth = 256, kHeight = 192; // the window and the picture
constexpr uint32_t kFrameMs = 17;
constexpr uint8_t kOctet = 94;
constexpr uint32_t kToken = 0xA11CE;
constexpr char kGolden[] = "Tests/Game/Ui/Store/Golden/";

inline uint32_t s_game;
inline std::vector<uint32_t> s_pregameMessages;

// The Game frame's other screens: the pre-game screen records what it is sent and shows
// the character list (message 78's answer).
int32_t ScreenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
        if (FrameGetCode(hdr->frameId) == UI_GAME_CHILD_PREGAME_SCREEN)
            s_pregameMessages.push_back(hdr->msgId);
        if (hdr->msgId == 78 && result)
            *(uint32_t*)result = 2;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class StoreEndToEndTest : public StoreFrameTest {
public:
    void SetUp() override {
        GrViewShutdown();
        GrTransformStartup();
        GrLightStartup();
        dx9test::StartCoreBackEnd("minimal");
        StoreFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        s_pregameMessages.clear();
        // The top bar's art.
        const ImgFileBytes art = StoreContentArtBytes(200563, 256, 8);
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, 200563, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, art.data(), (uint32_t)art.size());
        HandleClose(file);
        if (!PrefIsInitialized())
            PrefInitialize();
        PlatD3d9SetBackBufferFillForTests(false); // only the picture's frame is filled
    }
    void TearDown() override {
        PlatD3d9SetBackBufferFillForTests(true);
        if (m_context) {
            OnGame([] {
                if (s_game && FrameIsValid(s_game))
                    FrameDestroy(s_game);
                s_game = 0;
                UiGameSeamsReset();
                UiGameSetStoreProc(nullptr);
            });
        }
        StoreFrameTest::TearDown();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        GrRecordingUninstall();
        dx9test::EndCoreBackEnd();
    }

    HGrDevice MakeDevice() {
        m_device = UiGameDrawnDevice(kWidth, kHeight);
        return m_device;
    }
    // Connects to the shop peer and makes the Game frame, which has the store for its
    // child 4 as the store's start-up gives it.
    void StartGame() {
        m_peer = std::make_unique<CMsgPeer>();
        ASSERT_TRUE(m_peer->Start(ShopPeer::Config(kOctet, m_script))) << m_peer->Error();
        const std::string hosts = "127.0.0." + std::to_string(kOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(m_peer->Port());
        ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer->Error();
        HGrDevice device = MakeDevice();
        ASSERT_TRUE(device);
        OnGame([&] {
            PropContextGet()->flags = 0; // the game's own context is the interactive one
            FrameInit(device);
            const EventOsSize size = {(int32_t)kWidth, (int32_t)kHeight};
            EvtDispatchCall(&m_context->handlers, EVENT_MODE_LIVE, EVENT_SIZE, sizeof(size), &size, nullptr);
            StoreSeamsReset();
            // The archive holds no backdrop models: the picture shows the backdrop's clear
            // colour behind the pages and no stand-in boxes.
            StoreGetSeams()->backdropBuild = [](HModel*) {};
            StorePages::Install();
            UiErrorShownReset();
            UiGameSeamsReset();
            StoreStartup();
            UiGameSeams* seams = UiGameGetSeams();
            for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                                 &seams->charCreateProc, &seams->pregameProc, &seams->skillTextOfferProc,
                                 &seams->reconnectProc})
                *p = ScreenProc;
            // The store's placements: the top bar across the top, the navigation bar
            // under it, the start page below.
            const FrameFormControl controls[] = {
                {STORE_CHILD_TOP_BAR, 0, 0, 1024, 24, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
                {STORE_CHILD_NAV_BAR, 16, 32, 992, 96, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
                {STORE_CHILD_START_PAGE, 96, 160, 832, 560, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
                {STORE_CHILD_LOGO, 700, 600, 300, 100, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            };
            FrameFormCreate(0, u"Store-Base", FrameFormDims{1024, 768}, 4, controls);
            s_game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, UiGameProc, nullptr, nullptr);
        });
        // The game's context now steps as the interactive one does: the network, the
        // frame time and the render.
        m_context->flags |= EVENT_FLAG_INTERACTIVE;
    }
    void Frame() {
        OnGame([] { GcFlushTick(0); });
        AdvanceMs(kFrameMs);
        EventPump(Now(), 1);
    }
    bool FramesUntil(const std::function<bool()>& done, unsigned limit = 2000) {
        return UiGameFramesUntil([this] { Frame(); }, [this](const std::function<void()>& call) { OnGame(call); }, done,
                                 limit);
    }
    // The pre-game screen asks for the store.
    void AskForTheStore() {
        OnGame([] {
            uint32_t record[3] = {kToken, 0, 0};
            FrameNotifyParent(FrameGetChild(s_game, UI_GAME_CHILD_PREGAME_SCREEN), 10, record, nullptr);
        });
    }
    uint32_t StoreChild() {
        uint32_t store = 0;
        OnGame([&] { store = FrameGetChild(s_game, UI_GAME_CHILD_STORE); });
        return store;
    }

    HGrDevice m_device = nullptr;
};

TEST_F(StoreEndToEndTest, TheGameFrameOpensTheStoreWhichShowsItsStartPageAndLeavesAgain) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    AskForTheStore();
    m_store = StoreChild();
    ASSERT_TRUE(m_store) << "the Game frame made child 4";
    bool isStore = false, netCancel = false;
    OnGame([&] {
        isStore = FrameHasClass(m_store, StoreProc);
        netCancel = FrameHasClass(FrameGetChild(m_store, STORE_CHILD_NET_CANCEL), DlgNetCancelProc);
    });
    EXPECT_TRUE(isStore);
    EXPECT_TRUE(netCancel) << "the network-cancel dialog while the shop opens";
    ASSERT_TRUE(FramesUntil([&] {
        StoreFrameView view = {};
        return StoreFrameGetView(m_store, &view) && view.state == STORE_STATE_START_PAGE && FrameIsEnabled(m_store);
    })) << Requests();
    EXPECT_EQ((std::vector<int32_t>{STORE_CHILD_NAV_BAR, STORE_CHILD_START_PAGE, STORE_CHILD_TOP_BAR}), Children())
        << "no logo on the start page, the dialog gone";
    for (unsigned i = 0; i < 30; ++i) // the fades end
        Frame();

    const std::vector<uint8_t> picture = EndToEndPicture::Next([&] { Frame(); }, true, 1);
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "StoreStartPage.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");

    // Leaving through the navigation bar with an empty cart.
    s_pregameMessages.clear();
    ASSERT_TRUE(Notify(STORE_CHILD_NAV_BAR, 71));
    EXPECT_FALSE(Enabled(m_store)) << "the store fades out disabled";
    ASSERT_TRUE(FramesUntil([] { return FrameGetChild(s_game, UI_GAME_CHILD_STORE) == 0; }));
    EXPECT_EQ((std::vector<uint32_t>{83, 82}), s_pregameMessages) << "the Game frame told the pre-game screen";
    ASSERT_TRUE(FramesUntil([&] { return ShopPeer::Ids(m_peer->Received()).size() >= 3; }));
    ExpectSourceFile(std::string(kGolden) + "StoreEndToEnd.txt", Requests());
}

TEST_F(StoreEndToEndTest, TheStoreAndCharacterCreationNeverLiveAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    // Creation open: the store is refused.
    OnGame([] { FrameCreate(s_game, 0, UI_GAME_CHILD_CHARACTER_CREATION, ScreenProc, nullptr, nullptr); });
    AskForTheStore();
    EXPECT_EQ(0u, StoreChild());
    OnGame([] { FrameDestroy(FrameGetChild(s_game, UI_GAME_CHILD_CHARACTER_CREATION)); });
    // The store open: creation, asked for and then ready, is refused.
    AskForTheStore();
    ASSERT_TRUE(StoreChild());
    OnGame([] {
        FrameNotifyParent(FrameGetChild(s_game, UI_GAME_CHILD_PREGAME_SCREEN), 14, nullptr, nullptr);
        FrameBroadcastMessage(UI_MSG_CHAR_CREATE_READY, nullptr, nullptr);
    });
    uint32_t creation = 0;
    OnGame([&] { creation = FrameGetChild(s_game, UI_GAME_CHILD_CHARACTER_CREATION); });
    EXPECT_EQ(0u, creation);
    EXPECT_TRUE(StoreChild());
}

} // namespace StoreEndToEndTestLocal
