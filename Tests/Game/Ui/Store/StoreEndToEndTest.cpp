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
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <array>
#include <cctype>
#include <map>
#include <sstream>

namespace StoreEndToEndTestLocal {

using namespace StoreFrameFixture;

constexpr uint32_t kWidth = 256, kHeight = 192; // the window and the picture
constexpr uint32_t kFrameMs = 17;
constexpr uint8_t kOctet = 94;
constexpr uint32_t kToken = 0xA11CE;
constexpr char kGolden[] = "Tests/Game/Ui/Store/Golden/";

inline uint32_t s_game;
// The backdrop models the store built (the real build from the archive).
inline HModel s_backdrop[STORE_BACKDROP_MODELS];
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

// ---- the backdrop's content: five writer-made models and the overlay's art -----------------

constexpr uint32_t kBackdropFiles[STORE_BACKDROP_MODELS] = {193159, 193156, 296983, 272066, 200569};
constexpr uint32_t kOverlayArt = 200556;
constexpr uint32_t kLogoArt = 134737;
// Each model's colour (RGB 5:6:5): red, green, blue, yellow, cyan.
constexpr uint16_t kBackdropColours[STORE_BACKDROP_MODELS] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF};


inline HGrTexture s_keptArt[4];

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
                for (HGrTexture& texture : s_keptArt) {
                    HandleCloseSafe(texture);
                    texture = nullptr;
                }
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
            if (m_realBackdrop) {
                // The store builds its models from the archive; the test keeps their handles.
                // Their textures, the overlay's and the logo's art are read to the end at
                // once, so no picture depends on when a background read ends.
                StoreBackdropSetBuildForTests([](HModel models[STORE_BACKDROP_MODELS]) {
                    StoreBackdropBuild(models);
                    memcpy(s_backdrop, models, sizeof(s_backdrop));
                    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
                        EXPECT_TRUE(FinishTexture(kBackdropFiles[i] + 1)) << "model " << i;
                    ReadArt();
                });
            } else if (m_artOnly) {
                // No models: the clear colour and the overlay alone.
                StoreBackdropSetBuildForTests([](HModel*) { ReadArt(); });
            } else {
                // The archive holds no backdrop models: the picture shows the backdrop's
                // clear colour behind the pages and no stand-in boxes.
                StoreBackdropSetBuildForTests([](HModel*) {});
            }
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
                {STORE_CHILD_LOGO, 480, 380, 300, 100, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
                // The category pages' column at the left.
                {STORE_CHILD_CATEGORIES, 16, 160, 160, 560, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            };
            // Without placements: only the language notice's row, which no state shows.
            const FrameFormControl none[] = {
                {STORE_CHILD_LANGUAGE_TEXT, 0, 0, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
            if (m_noPlacements)
                FrameFormCreate(0, u"Store-Base", FrameFormDims{1024, 768}, 1, none);
            else
                FrameFormCreate(0, u"Store-Base", FrameFormDims{1024, 768}, (unsigned)std::size(controls), controls);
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

    // Writes the bytes as an archive file (stream 0).
    void WriteFile(uint32_t fileId, const std::string& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // The overlay's and the logo's art, with and without its smaller levels (whichever its
    // user asks for), read to the end and kept until the test ends.
    static void ReadArt() {
        const uint32_t art[2] = {kOverlayArt, kLogoArt};
        for (unsigned k = 0; k < 2; ++k) {
            char16_t path[16];
            FileIdToPath(path, art[k]);
            s_keptArt[2 * k] = GrTextureCreateFromFile(path, 0x30);
            s_keptArt[2 * k + 1] = GrTextureCreateFromFile(path, 0);
            EXPECT_TRUE(FinishTexture(art[k]));
        }
    }
    // The Game frame opens the store, which shows its start page.
    void OpenToTheStartPage() {
        ASSERT_NO_FATAL_FAILURE(StartGame());
        AskForTheStore();
        m_store = StoreChild();
        ASSERT_TRUE(m_store);
        ASSERT_TRUE(FramesUntil([&] {
            StoreFrameView view = {};
            return StoreFrameGetView(m_store, &view) && view.state == STORE_STATE_START_PAGE &&
                   FrameIsEnabled(m_store);
        })) << Requests();
    }
    // The overlay's art, a translucent grey ramp from top to bottom, and the logo's.
    void WriteArt() {
        ASSERT_NO_FATAL_FAILURE(WriteFile(kOverlayArt, UiTestArtDds(64, 64, [](uint32_t, uint32_t y) -> uint32_t {
            const uint32_t grey = y * 4;
            return 0x90000000u | grey << 16 | grey << 8 | grey;
        })));
        const ImgFileBytes logo = StoreContentArtBytes(kLogoArt, 512, 128);
        ASSERT_NO_FATAL_FAILURE(WriteFile(kLogoArt, std::string(logo.begin(), logo.end())));
    }
    // Finishes the background read of a texture file the store asked for.
    static bool FinishTexture(uint32_t fileId) {
        char16_t path[16];
        FileIdToPath(path, fileId);
        bool found = false;
        for (uint32_t mip : {0u, 1u})
            if (CIGrTextureFile* file = GrTextureFindFile(path, mip)) {
                GrTextureFileCompleteRead(file);
                found = true;
            }
        return found;
    }
    // A mouse event of the live input at the centre of a frame.
    void MouseAt(unsigned id, uint32_t frame, bool held) {
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(frame);
            const FrameVec2 screen = FrameGetScreenDims();
            EventMouse mouse = {id == EVENT_MOUSE_MOVE ? 5u : 0u, 0, (r.left + r.right) / 2 / screen.x,
                                (r.bottom + r.top) / 2 / screen.y, held ? 1u : 0u, 0};
            EvtDispatchCall(&m_context->handlers, EVENT_MODE_LIVE, id, sizeof(mouse), &mouse, nullptr);
        });
        Frame();
    }
    // Frames until the backdrop's colour rests on its target. The frame times the glide
    // was stepped by depend on how many frames the shop's answers took, so a colour in
    // mid-glide may differ in its last places from run to run; at rest it is the target.
    void SettleBackdrop() {
        std::array<float, 3> last = {-1, -1, -1};
        for (unsigned settle = 0; settle < 3000; ++settle) {
            Frame();
            const StoreFrameView view = View();
            const std::array<float, 3> now = {view.colour[0], view.colour[1], view.colour[2]};
            if (now == last)
                return;
            last = now;
        }
        ADD_FAILURE() << "the backdrop's colour never came to rest";
    }
    // One frame's commands, as the recording entry passed them to the back end.
    static std::string Commands() {
        return GrCmdDecodeRecorded();
    }

    HGrDevice m_device = nullptr;
    bool m_realBackdrop = false, m_artOnly = false;
    uint8_t m_clear[3][3] = {};
    bool m_noPlacements = false; // the store's children keep no room: only the backdrop shows
};

// A panel of one colour, upright and facing the backdrop's eye (which looks along +x from
// (-60, 0, 0), up being -z), at a horizontal place of its own; one bone, one looping
// sequence that keeps it still. Its texture is the archive file after the model's.
MdlDesc BackdropPanel(uint32_t fileId, float y0, float y1) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    // The texture blended over the backdrop by the alpha the store gives the model each
    // frame: the file's op 4 (blend by alpha) with the modulate and constant-alpha bits.
    layered.layers = {MdlDescLayer{0x802, 0, 0, 4, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    const float corners[4][3] = {{0, y0, 20}, {0, y1, 20}, {0, y1, -20}, {0, y0, -20}};
    for (const auto& c : corners)
        g.vertices.push_back({{c[0], c[1], c[2]}, {32768, 0}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    g.groupRuns = {4};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    char16_t texture[16];
    FileIdToPath(texture, fileId + 1);
    d.textures = {texture};
    d.skeleton.header.scale = 1;
    MdlDescBone bone;
    for (uint32_t t : {0u, 100000u}) {
        bone.positions.push_back({t, {0, 0, 0}});
        bone.rotations.push_back({t, {MdlAngleCode(0), MdlAngleCode(0), MdlAngleCode(0)}});
        bone.scales.push_back({t, {1, 1, 1}});
    }
    d.skeleton.bones = {bone};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{100, 0, 100000, 0, 0, 1.0f, 0}};
    return d;
}

// One DXT1 block of one colour, as a 4 x 4 texture.
std::string SolidDxt1(uint16_t rgb565) {
    const ImgFileBytes block = {(uint8_t)rgb565, (uint8_t)(rgb565 >> 8), (uint8_t)rgb565, (uint8_t)(rgb565 >> 8),
                                0, 0, 0, 0};
    const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), block);
    return std::string(dds.begin(), dds.end());
}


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
    SettleBackdrop(); // the fades and the glide end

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

// A category page over the backdrop: the store, on the shop peer, builds its five models
// from the archive (writer-made panels of five colours at five places) and shows the
// category page's overlay (a translucent grey ramp from top to bottom, below the page's
// band). Asked for category 0 from the start page, the clear colour glides from the start
// page's (77, 37, 26) towards (95, 66, 22) and the red panel (model 0) fades out as the
// green one (model 1) fades in: the frames at 0, 0.5 and 2 s equal their goldens, and the
// first one's commands equal a golden text. Then the logo, which the category page shows
// with its picture, is clicked through the live input: back to the start page, with the
// click's sound.
TEST_F(StoreEndToEndTest, ACategoryPageGlidesItsBackdropAndItsLogoLeadsBackToTheStartPage) {
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        const float y0 = -42 + 17 * (float)i;
        ASSERT_NO_FATAL_FAILURE(WriteFile(kBackdropFiles[i], MdlWritePackedFile(BackdropPanel(kBackdropFiles[i], y0, y0 + 14))));
        ASSERT_NO_FATAL_FAILURE(WriteFile(kBackdropFiles[i] + 1, SolidDxt1(kBackdropColours[i])));
    }
    ASSERT_NO_FATAL_FAILURE(WriteArt());
    m_realBackdrop = true;
    ASSERT_NO_FATAL_FAILURE(OpenToTheStartPage());
    OnGame([&] {
        for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
            EXPECT_TRUE(s_backdrop[i] && ModelIsLoaded(s_backdrop[i])) << "model " << i;
    });
    // The start page's glide and fades end (the shop's answers took frames of their own:
    // the page change starts from the same colour whatever they took).
    SettleBackdrop();

    OnGame([] { FrameBroadcastMessage(STORE_MSG_SHOW_CATEGORY, (const void*)0, nullptr); });
    ASSERT_EQ(STORE_STATE_STORE_START, View().state);
    ASSERT_TRUE(HasChild(STORE_CHILD_LOGO)) << "the category page shows the logo";
    const struct {
        unsigned frames; // from the change
        const char* golden;
    } shots[] = {{0, "StoreBackdrop0s.png"}, {29, "StoreBackdrop05s.png"}, {118, "StoreBackdrop2s.png"}};
    unsigned frames = 0;
    for (const auto& shot : shots) {
        for (; frames < shot.frames; ++frames)
            Frame();
        GrRecordingClearBuffers();
        const std::vector<uint8_t> picture = EndToEndPicture::Next([&] { Frame(); }, true, 1);
        ++frames;
        ASSERT_FALSE(picture.empty()) << shot.golden;
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + shot.golden, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "");
        // The frame's clear colour is the glide's colour truncated, and each of the five
        // models is drawn, at alpha 0 too, with 40 % of its fade.
        const std::string commands = Commands();
        const StoreFrameView view = View();
        char clear[64];
        snprintf(clear, sizeof(clear), "clear flags=0x3 color=0xff%02x%02x%02x\n", (unsigned)view.colour[0],
                 (unsigned)view.colour[1], (unsigned)view.colour[2]);
        EXPECT_NE(std::string::npos, commands.find(clear)) << shot.golden << ": " << clear;
        size_t at = commands.find(clear);
        for (unsigned i = 0; i < STORE_BACKDROP_MODELS && at != std::string::npos; ++i) {
            at = commands.find("draw-geoset", at + 1);
            const size_t colour = commands.find(" color=0x", at);
            ASSERT_NE(std::string::npos, colour) << shot.golden << ", model " << i;
            const uint32_t argb = (uint32_t)std::stoul(commands.substr(colour + 9, 8), nullptr, 16);
            EXPECT_EQ((unsigned)StoreBackdropAlpha(view.modelFade[i]), argb >> 24) << shot.golden << ", model " << i;
        }
        if (shot.frames == 0)
            ExpectSourceFile(std::string(kGolden) + "StoreBackdropCommands.txt", GrCmdNumberByAppearance(commands));
    }

    // The logo, clicked.
    OnGame([] { SndObserverStart(); });
    const uint32_t logoFrame = Child(STORE_CHILD_LOGO);
    MouseAt(EVENT_MOUSE_MOVE, logoFrame, false);
    MouseAt(EVENT_MOUSE_DOWN, logoFrame, true);
    MouseAt(EVENT_MOUSE_UP, logoFrame, false);
    EXPECT_EQ(STORE_STATE_START_PAGE, View().state) << "the logo leads back to the start page";
    EXPECT_EQ(1u, Clicks());
}

// The overlay, drawn flat over the store's frame: on a category page it leaves the page's
// band of 105 units at the top, where the clear colour shows, and below the band it is
// the same picture as on a page that it covers whole (the confirmation page, whose clear
// colour is the category page's); the promotion page has none. The store's children keep
// no room here and the archive has no models, so the pictures hold the backdrop alone.
TEST_F(StoreEndToEndTest, TheOverlayLeavesTheCategoryPagesBandAndIsFlatBelowIt) {
    ASSERT_NO_FATAL_FAILURE(WriteArt());
    m_artOnly = true;
    m_noPlacements = true;
    ASSERT_NO_FATAL_FAILURE(OpenToTheStartPage());
    auto settled = [&](int32_t state, uint8_t clear[3]) {
        SetState(state, -1);
        for (unsigned i = 0; i < 600; ++i) // ten seconds: the glide has ended
            Frame();
        std::vector<uint8_t> picture = EndToEndPicture::Next([&] { Frame(); }, true, 1);
        const StoreFrameView view = View();
        for (unsigned c = 0; c < 3; ++c)
            clear[c] = (uint8_t)view.colour[c];
        return picture;
    };
    const std::vector<uint8_t> category = settled(STORE_STATE_STORE_START, m_clear[0]);
    const std::vector<uint8_t> confirm = settled(STORE_STATE_CONFIRM, m_clear[1]);
    const std::vector<uint8_t> promo = settled(STORE_STATE_PROMO, m_clear[2]);
    const uint32_t w = EndToEndPicture::width, h = EndToEndPicture::height;
    ASSERT_EQ((size_t)w * h * 3, category.size());
    ASSERT_EQ(category.size(), confirm.size());
    ASSERT_EQ(category.size(), promo.size());
    float frameHeight = 0;
    OnGame([&] {
        const FrameRect r = FrameGetFrameRect(m_store);
        frameHeight = r.top - r.bottom;
    });
    ASSERT_GT(frameHeight, 105.0f);
    auto row = [&](const std::vector<uint8_t>& picture, uint32_t y) {
        return std::vector<uint8_t>(picture.begin() + (size_t)y * w * 3, picture.begin() + (size_t)(y + 1) * w * 3);
    };
    auto uniform = [&](const std::vector<uint8_t>& picture, uint32_t y, const uint8_t bgr[3]) {
        for (uint32_t x = 0; x < w; ++x)
            if (memcmp(&picture[((size_t)y * w + x) * 3], bgr, 3) != 0)
                return false;
        return true;
    };
    // The clear colours: the glides' colours truncated, about (95, 66, 22) on both pages
    // and (60, 25, 39) on the promotion.
    const uint8_t brown[3] = {m_clear[0][2], m_clear[0][1], m_clear[0][0]};
    const uint8_t plum[3] = {m_clear[2][2], m_clear[2][1], m_clear[2][0]};
    const uint8_t targets[3][3] = {{95, 66, 22}, {95, 66, 22}, {60, 25, 39}};
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(targets[k][c], m_clear[k][c], 1) << "picture " << k << ", component " << c;
    ASSERT_EQ(0, memcmp(m_clear[0], m_clear[1], 3)) << "both pages clear with one colour";
    const uint32_t band = (uint32_t)std::lround(105.0f / frameHeight * (float)h); // in rows, from the top
    for (uint32_t y = 0; y < h; ++y) {
        SCOPED_TRACE("row " + std::to_string(y) + " of " + std::to_string(h) + ", band " + std::to_string(band));
        EXPECT_TRUE(uniform(promo, y, plum)) << "no overlay on the promotion page";
        if (y + 1 < band) {
            EXPECT_TRUE(uniform(category, y, brown)) << "the band shows the clear colour";
            EXPECT_FALSE(uniform(confirm, y, brown)) << "the confirmation page is covered to the top";
        } else if (y > band) {
            EXPECT_EQ(row(confirm, y), row(category, y)) << "below the band the overlay is the same";
        }
    }
}

} // namespace StoreEndToEndTestLocal
