// The store's art cache over loopback: three file peers serve the store's labelled art
// into the data archive through the downloader and the file client; a frame subscribed
// to the art broadcast sees each file become ready once. End to end, a panel of every
// store control, its art delivered the same way, is drawn on the recording device (its
// decoded command stream equals a golden text) and on the reference rasteriser (its
// pixels equal a golden picture). Also the network status indicator and the clock over a
// download from the same peers, with the game peer's pings.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Fixtures/StoreContentWriter.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Store/StoreFrameFixture.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Base/Rtl/Time.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Store/Store.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Support/GoldenFile.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace StoreArtCacheTestLocal {

constexpr uint32_t kVersion = 0x100000; // a file's version id beside its base
constexpr uint32_t kDepsId = 0x2001, kProgramId = 0x2002;
constexpr uint32_t kFlyerArt = 300256; // a product's picture, as big as the flyer draws it

std::atomic<bool> s_hold{true};
std::vector<uintptr_t> s_broadcasts;

std::string FileServerName(unsigned number) {
    char16_t wide[128];
    DnsNameBuild(0, u"File", number, 1, 128, wide, 0);
    std::string out;
    for (const char16_t* p = wide; *p; ++p)
        out.push_back((char)*p);
    return out;
}

HFile FailingOpen(uint32_t, uint32_t, uint32_t* error) {
    if (error)
        *error = 2;
    return nullptr;
}

std::set<uint32_t> s_opened;

HFile RecordingOpen(uint32_t fileId, uint32_t, uint32_t* error) {
    s_opened.insert(fileId);
    if (error)
        *error = 2;
    return nullptr;
}

// Every art file named by a catalogue category's rows.
std::set<uint32_t> CategoryArt(unsigned category) {
    std::set<uint32_t> files;
    const ConstStoreCategory* c = ConstStoreGetCategory(category);
    for (const ConstStoreRow* const* row = c->first; row != c->end; ++row)
        for (uint32_t id : (*row)->file)
            if (id)
                files.insert(id);
    return files;
}

class StoreArtCacheTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        s_hold = true;
        s_broadcasts.clear();
        FilePeerConfig configs[3];
        configs[0].depsId = kDepsId;
        configs[0].programId = kProgramId;
        std::vector<FileListRecord> list;
        for (const StoreContentArt& art : StoreContentArtFiles()) {
            list.push_back({art.fileId + kVersion, art.fileId, {}});
            const ImgFileBytes bytes = StoreContentArtBytes(art.fileId, art.width, art.height);
            configs[0].catalogue[art.fileId + kVersion] = FileBytes(bytes.begin(), bytes.end());
        }
        list.push_back({kFlyerArt + kVersion, kFlyerArt, {}});
        // The art of both catalogue categories' rows, which the store asks for after its
        // frames (small stand-in bytes: nothing reads them as pictures).
        std::set<uint32_t> listed;
        for (const StoreContentArt& art : StoreContentArtFiles())
            listed.insert(art.fileId);
        listed.insert(kFlyerArt);
        for (unsigned category = 0; category < 2; ++category)
            for (uint32_t id : CategoryArt(category))
                if (listed.insert(id).second) {
                    list.push_back({id + kVersion, id, {}});
                    configs[0].catalogue[id + kVersion] = FileBytes(64, (uint8_t)id);
                }
        const ImgFileBytes flyer = StoreContentArtBytes(kFlyerArt, 256, 256);
        configs[0].catalogue[kFlyerArt + kVersion] = FileBytes(flyer.begin(), flyer.end());
        configs[0].catalogue[kDepsId] = FileListBytes(list);
        configs[0].catalogue[kProgramId] = FileBytes(300, 9);
        configs[0].hold = [](uint32_t fileId) { return fileId > kVersion && s_hold.load(); };
        configs[1] = configs[2] = configs[0];
        ASSERT_TRUE(FilePeerStartTrio(m_peers, configs));
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", m_peers[0].Port(), 0);
        char16_t path[16];
        FileIdToPath(path, 1);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
        std::string hosts;
        for (unsigned k = 0; k < 3; ++k)
            hosts += "127.0.0." + std::to_string(2 + k) + " " + FileServerName(1 + k) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        DownloadResetForTests();
        DownloadSetEnabled(true);
        DownloadSetManifestProc([](unsigned, unsigned* count) -> const uint32_t* {
            *count = 0;
            return nullptr;
        });
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        FileCliStart(m_archive->Handle(), 0);
        PropContextSet(context);
        m_fileClient = true;
        FileCliSetMode(0);

        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == STORE_MSG_ART_READY)
                s_broadcasts.push_back((uintptr_t)msg);
            return FrameDefProc(hdr, msg, result);
        };
        m_listener = FrameCreate(0, 0, 0, FrClassProc<2>, nullptr, nullptr);
        ASSERT_TRUE(m_listener);
        FrameSubscribe(m_listener, STORE_MSG_ART_READY);
    }
    void TearDown() override {
        s_hold = false;
        StoreArtSetFileOpenForTests(nullptr);
        StoreArtCacheFree();
        if (m_listener && FrameIsValid(m_listener))
            FrameDestroy(m_listener);
        if (m_fileClient) {
            FileCliShutdown();
            DownloadResetForTests();
        }
        DownloadSetManifestProc(nullptr);
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        CtlEndToEndTest::TearDown();
    }
    // The base ids the peers were asked for, each as often as it was asked.
    std::multiset<uint32_t> Asked() {
        std::multiset<uint32_t> out;
        for (CFilePeer& peer : m_peers)
            for (const FilePeerRequest& r : peer.Requests())
                if (r.fileId != kDepsId && r.fileId != kProgramId)
                    out.insert(r.fileId - kVersion);
        return out;
    }
    // Lets the downloader send and the file client take in what the peers send, until
    // the wanted ids were asked for (and, with arrive, are in the archive under their
    // base ids, which the writer links after the file itself).
    bool Pump(const std::vector<uint32_t>& ids, bool arrive) {
        for (unsigned i = 0; i < 20000; ++i) {
            DownloadUpdate();
            const std::multiset<uint32_t> asked = Asked();
            bool all = true;
            for (uint32_t id : ids)
                all = all && asked.count(id) && (!arrive || FileArchiveExists(nullptr, id, 0));
            if (all)
                return true;
            ExeSleep(1);
        }
        return false;
    }

    // Requests as a page refreshing does, until the archive's read of the file is in
    // (bounded); the last answer.
    static int RequestUntilReady(uint32_t fileId, int closeWhenReady) {
        int answer = 0;
        for (unsigned i = 0; i < 5000 && !answer; ++i) {
            answer = StoreArtRequest(fileId, closeWhenReady);
            if (!answer)
                ExeSleep(1);
        }
        return answer;
    }

    CFilePeer m_peers[3];
    bool m_fileClient = false;
    uint32_t m_listener = 0;
};

TEST_F(StoreArtCacheTest, AFileIsAskedForOnceAndAnnouncedOnceWhenItArrives) {
    const uint32_t art = 200541, other = 200542;
    EXPECT_EQ(0, StoreArtRequest(0, 1)) << "file id 0 is never art";
    EXPECT_EQ(0, StoreArtRequest(art, 1)) << "not downloaded yet";
    EXPECT_EQ(0, StoreArtRequest(art, 1)) << "still on its way";
    ASSERT_TRUE(Pump({art}, false));
    // A failing open answers 0 and leaves the record to try again.
    StoreArtSetFileOpenForTests(FailingOpen);
    s_hold = false;
    ASSERT_TRUE(Pump({art}, true));
    EXPECT_EQ(0, StoreArtRequest(art, 1));
    EXPECT_TRUE(s_broadcasts.empty());
    StoreArtSetFileOpenForTests(nullptr);

    const unsigned handles = HandleGetAllocCount();
    EXPECT_EQ(1, RequestUntilReady(art, 1));
    EXPECT_EQ(std::vector<uintptr_t>{art}, s_broadcasts);
    EXPECT_EQ(handles, HandleGetAllocCount()) << "closeWhenReady lets the file go";
    EXPECT_EQ(1, StoreArtRequest(art, 1)) << "ready stays ready";
    EXPECT_EQ(std::vector<uintptr_t>{art}, s_broadcasts) << "no second broadcast";

    // A file kept open: the next request of another file is the only one asked for.
    EXPECT_EQ(0, StoreArtRequest(other, 0));
    ASSERT_TRUE(Pump({other}, true));
    EXPECT_EQ(1, RequestUntilReady(other, 0));
    EXPECT_EQ(handles + 1, HandleGetAllocCount()) << "the file stays open in its record";
    EXPECT_EQ((std::multiset<uint32_t>{art, other}), Asked()) << "each file asked for once, id 0 never";

    StoreArtCacheFree();
    EXPECT_EQ(handles, HandleGetAllocCount());
    // An emptied cache starts again: the file is found in the archive and announced anew.
    EXPECT_EQ(1, RequestUntilReady(art, 1));
    EXPECT_EQ((std::vector<uintptr_t>{art, other, art}), s_broadcasts);
}

TEST_F(StoreArtCacheTest, ACategoryAsksForTheArtOfItsRowsInUseAndKeepsItOpen) {
    // Rows of the variant in use and of variant 0 are shown; the others belong to another
    // territory or language.
    const uint32_t inUse = ConstStoreGetPageColumns((unsigned)GcGetAccountTerritory(), TextGetLanguage());
    ConstStoreRow rows[4] = {};
    rows[0].variant = 0;
    rows[0].file[0] = 200541;
    rows[0].file[2] = 200542;
    rows[1].variant = inUse;
    rows[1].file[0] = 200543;
    rows[1].file[3] = 200544;
    rows[2].variant = inUse + 1;
    rows[2].file[0] = 200547;
    rows[3].variant = inUse + 2;
    rows[3].file[1] = 200552;
    const ConstStoreRow* sorted[4] = {&rows[0], &rows[1], &rows[2], &rows[3]};
    const ConstStoreCategory category = {sorted, sorted + 4};
    const std::vector<uint32_t> wanted = {200541, 200542, 200543, 200544};

    s_hold = false;
    const unsigned handles = HandleGetAllocCount();
    StoreArtRequestCategory(&category);
    ASSERT_TRUE(Pump(wanted, true));
    for (unsigned i = 0; i < 5000 && s_broadcasts.size() < wanted.size(); ++i) {
        StoreArtRequestCategory(&category); // as the backdrop does every frame
        ExeSleep(1);
    }
    EXPECT_EQ((std::multiset<uint32_t>(wanted.begin(), wanted.end())), Asked()) << "each once, none of the others";
    EXPECT_EQ((std::multiset<uintptr_t>(wanted.begin(), wanted.end())),
              std::multiset<uintptr_t>(s_broadcasts.begin(), s_broadcasts.end()));
    EXPECT_EQ(handles + wanted.size(), HandleGetAllocCount()) << "every file stays open in its record";
    for (uint32_t id : wanted)
        EXPECT_EQ(1, StoreArtRequest(id, 1));
    StoreArtCacheFree();
    EXPECT_EQ(handles, HandleGetAllocCount());
}

TEST_F(StoreArtCacheTest, TheRowsAskedForFollowTheAccountsTerritoryAndTheTextLanguage) {
    // One row of each variant, its art id the variant beside a base: a category asks for
    // variant 0's and the variant in use's.
    constexpr uint32_t kBase = 400000;
    ConstStoreRow rows[7] = {};
    const ConstStoreRow* sorted[7];
    for (uint32_t v = 0; v < 7; ++v) {
        rows[v].variant = v;
        rows[v].file[0] = kBase + v;
        sorted[v] = &rows[v];
    }
    const ConstStoreCategory category = {sorted, sorted + 7};
    const struct {
        int territory;
        unsigned language, variant;
    } cases[] = {
        {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, // one variant outside territory 2
        {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6},
    };
    StoreArtSetFileOpenForTests(RecordingOpen);
    for (const auto& c : cases) {
        GcAccountLoginForTests(c.territory);
        TextSetLanguage(c.language);
        s_opened.clear();
        StoreArtRequestCategory(&category);
        EXPECT_EQ((std::set<uint32_t>{kBase, kBase + c.variant}), s_opened)
            << "territory " << c.territory << " language " << c.language;
        StoreArtCacheFree();
    }
    TextSetLanguage(0);
    GcAccountResetForTests();
}

// A panel of every store control with the art served by the peers: the five button
// looks (normal, hovered, checked, disabled, pulsing), the price in each currency, both
// badges, totals of two and of five rows, both field marks and a flyer on its way. The
// pulse and the flight stand where the fixed frame clock leaves them after the same
// number of frames in both tests.
class StorePanelTest : public StoreArtCacheTest {
protected:
    static constexpr unsigned kFrames = 6;

    // Every art file arrives over loopback before the first store frame asks for it.
    void DeliverArt() {
        std::vector<uint32_t> ids = {kFlyerArt};
        for (const StoreContentArt& art : StoreContentArtFiles())
            ids.push_back(art.fileId);
        s_hold = false;
        for (uint32_t id : ids)
            StoreArtRequest(id, 1);
        ASSERT_TRUE(Pump(ids, true));
        for (uint32_t id : ids)
            ASSERT_EQ(1, RequestUntilReady(id, 1)) << id;
    }
    // The store's own texts, so that each text shows its string id: the fixture's
    // language 0 keeps its files, so the store's are language 1's.
    void UseStoreStrings() {
        const StringFileSet strings = StoreContentStrings();
        for (unsigned k = 0; k < strings.fileIds.size(); ++k) {
            const StringBytes bytes = strings.File(k);
            m_archive->Write(strings.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        TextSetDownloadProc([](uint32_t) {}, STORE_CONTENT_STRINGS_PER_FILE);
        const std::vector<std::u16string> paths = strings.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(1, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(1);
    }
    void TearDown() override {
        TextSetLanguage(0);
        GrPerfShutdown();
        StoreArtCacheTest::TearDown();
    }
    uint32_t Button(uint32_t styles, int32_t code, float y) {
        const void* create[1] = {m_label.c_str()};
        const uint32_t id = FrameCreate(m_panel, styles, code, StoreButtonProc, (void*)create, nullptr);
        Put(id, 10, y, 170, 36);
        return id;
    }
    // Controls are placed once their texts are in, so that each lays out its decoded
    // text whatever the string cache held before.
    void Put(uint32_t id, float x, float y, float w, float h) { m_places.push_back({id, {x, y}, {w, h}}); }
    void BuildPanel() {
        DeliverArt();
        UseStoreStrings();
        m_label = TextMakeCoded(34893);
        m_panel = Place<3>("panel", 0, 0, 100, 100, 560, 400);
        Button(0x1000, 10, 354);
        m_hovered = Button(0x2000, 11, 312);
        const uint32_t checked = Button(0x10000, 12, 270);
        const uint32_t disabled = Button(0x4000, 13, 228);
        const uint32_t pulsing = Button(0x8000, 14, 186);
        FrameSendMessage(checked, STORE_BUTTON_MSG_CHECKED, (void*)1, nullptr);
        FrameEnable(disabled, 0);
        for (uint32_t currency = 0; currency < 4; ++currency) {
            const StorePriceRecord price = {{12.5f, 9.99f, 1250, 7.25f}, currency, 0};
            const uint32_t text = FrameCreate(m_panel, 0, 20 + (int32_t)currency, StorePriceTextProc, (void*)&price,
                                              nullptr);
            Put(text, 190, 360 - 34.0f * currency, 130, 30);
        }
        for (uintptr_t on : {1, 0}) {
            const uint32_t badge = FrameCreate(m_panel, 0, 30 + (int32_t)on, StoreBadgeProc, (void*)on, nullptr);
            Put(badge, 190 + 64.0f * on, 170, 56, 56);
        }
        const StoreTotalsRecord two = {0, 0, 0, 0, {10, 0, 0, 0, 10}};
        const StoreTotalsRecord five = {0, 0, 1, 0, {10, 1.5f, 2.25f, 3, 16.75f}};
        const StoreTotalsRecord* totalsRecords[2] = {&two, &five};
        for (int32_t k = 0; k < 2; ++k) {
            const uint32_t totals = FrameCreate(m_panel, 0, 40 + k, StoreTotalsProc, nullptr, nullptr);
            Put(totals, 330, 250 - 150.0f * k, 220, 140);
            FrameSendMessage(totals, STORE_MSG_SHOW_TOTALS, (void*)totalsRecords[k], nullptr);
        }
        for (uintptr_t error : {1, 0}) {
            const uint32_t mark =
                FrameCreate(m_panel, 0, 50 + (int32_t)error, StoreErrorProc, (void*)(uintptr_t)34880, nullptr);
            Put(mark, 10, 60 + 50.0f * error, 300, 40);
            FrameSendMessage(mark, STORE_MSG_MARK_ERROR, (void*)error, nullptr);
        }
        Step();
        ASSERT_TRUE(PumpIdle());
        for (const Placement& place : m_places)
            FrameMove(place.id, place.pos, place.size);
        FrameLayoutPass();
        Step();
        // The pointer rests on the hovered button. The window's pointer maps over the
        // device's back buffer, which on the rasteriser is the canvas, not the window.
        const FrameRect r = FrameGetFrameRect(m_hovered);
        const FrameVec2 screen = FrameGetScreenDims();
        const int span = m_realDevice ? (int)kCanvas : kSize;
        PlatWindowInjectMouseMove(m_window, (int)((r.left + r.right) / 2 / screen.x * span),
                                  span - 1 - (int)((r.bottom + r.top) / 2 / screen.y * span));
        Step();
        ASSERT_TRUE(FrameHasMouseFocus(m_hovered));
        const StoreFlyerCreate flight = {kFlyerArt, {190, 4}, {80, 80}, {250, 120}, 0, 24};
        m_flyer = FrameCreate(m_panel, 32, 3, StoreFlyerProc, (void*)&flight, nullptr);
        FrameSendMessage(pulsing, STORE_BUTTON_MSG_PULSE, (void*)1, nullptr);
        for (unsigned frame = 0; frame < kFrames; ++frame)
            Step();
        ASSERT_TRUE(FrameIsValid(m_flyer)) << "still in flight";
        ASSERT_TRUE(PumpIdle());
    }
    struct Placement {
        uint32_t id;
        FrameVec2 pos, size;
    };
    std::vector<Placement> m_places;
    std::u16string m_label;
    uint32_t m_panel = 0, m_hovered = 0, m_flyer = 0;
};

TEST_F(StorePanelTest, ThePanelOfEveryStoreControlGivesTheGoldenCommandStream) {
    BuildPanel();
    if (HasFatalFailure())
        return;
    FrameInvalidateContent(m_panel);
    GrExpectGolden("Tests/Game/Ui/Store/Golden", "Panel", Canonical(RecordFrame(), {}));
}

using StorePanelPictureTest = CtlPictureOf<StorePanelTest>;

TEST_F(StorePanelPictureTest, ThePanelOfEveryStoreControlGivesTheGoldenPicture) {
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    BuildPanel();
    if (HasFatalFailure())
        return;
    CtlPicture::CropTo(m_panel);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    FrameInvalidateContent(m_panel);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Store/Golden/Panel.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

// The network client in this context, on the port of a game peer that takes the client's
// report and sends two pings (180 and 420 ms) once a connection comes.
class StoreGameServerTest : public StoreArtCacheTest {
protected:
    void SetUp() override {
        StoreArtCacheTest::SetUp();
        if (HasFatalFailure())
            return;
        MsgPeerConfig config = GamePeer::Config(kGameOctet, 0);
        config.script = {MsgPeerStep::Expect(1), GamePeer::Send(GamePeer::Msg(13, {GamePeer::U32(180)})),
                         GamePeer::Send(GamePeer::Msg(13, {GamePeer::U32(420)}))};
        ASSERT_TRUE(m_gamePeer.Start(config)) << m_gamePeer.Error();
        const uint8_t key[16] = {0x5A}, character[16] = {0xC5};
        GcTestStoreLogin(key, character);
        ASSERT_TRUE(GcInit(m_gamePeer.Port()));
        m_network = true;
    }
    void TearDown() override {
        if (m_network)
            GcShutdown();
        m_gamePeer.Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        StoreArtCacheTest::TearDown();
    }
    // A frame with the network's flush; the downloader steps in it as the game's upkeep
    // steps it.
    void Frame() {
        DownloadUpdate();
        GcFlushTick(0);
        Step();
    }
    static constexpr uint8_t kGameOctet = 95;
    CMsgPeer m_gamePeer;
    bool m_network = false;
};

// After a frame is drawn the store asks for the art of the category pages it shows: the
// file peers receive the requests for the shown category's art on a category page and for
// both categories' on the start page (each case on peers of its own: art once fetched is
// never asked for again). No shop answers here; the pages are set as the flow would.
class StoreBackdropArtTest : public StoreGameServerTest {
protected:
    void TearDown() override {
        if (m_parent && FrameIsValid(m_parent))
            FrameDestroy(m_parent); // the store's end sends the shop's close: before the network's
        StoreSeamsReset();
        StoreBackdropSetBuildForTests(nullptr);
        StoreGameServerTest::TearDown();
    }
    // The requests the peers received after frames drawn in the state, until they stop.
    std::set<uint32_t> AskedIn(int32_t state) {
        if (!m_store) {
            StoreSeamsReset();
            StoreBackdropSetBuildForTests([](HModel*) {});
            // The store's parent stands for the Game frame, which says the UI is in the store.
            m_parent = FrameCreate(0, 0, 2, StoreFrameFixture::ParentProc, nullptr, nullptr);
            FrameSubscribe(m_parent, UI_MSG_UI_GET_STATE);
            StoreCreateRecord record = {1, 0, 0};
            m_store =
                FrameCreate(m_parent, FRAME_STYLE_MOUSE_NORMALIZED, UI_GAME_CHILD_STORE, StoreProc, &record, nullptr);
        }
        EXPECT_TRUE(m_store);
        FrameEnable(m_store, 1);
        StoreFrameSetStateForTests(m_store, state, -1);
        const std::multiset<uint32_t> before = Asked();
        s_hold = false;
        size_t count = 0;
        for (unsigned quiet = 0, i = 0; quiet < 200 && i < 20000; ++i) {
            Frame();
            const size_t now = Asked().size();
            quiet = now == count ? quiet + 1 : 0;
            count = now;
            ExeSleep(1);
        }
        std::set<uint32_t> asked;
        std::multiset<uint32_t> all = Asked();
        for (const uint32_t id : before)
            all.erase(all.find(id));
        asked.insert(all.begin(), all.end());
        return asked;
    }
    uint32_t m_parent = 0, m_store = 0;
};

TEST_F(StoreBackdropArtTest, ACategoryPageAsksThePeersForItsOwnArt) {
    const std::set<uint32_t> zero = CategoryArt(0), one = CategoryArt(1);
    const std::set<uint32_t> first = AskedIn(STORE_STATE_STORE_START);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(std::includes(zero.begin(), zero.end(), first.begin(), first.end())) << "category 0's art only";
    const std::set<uint32_t> second = AskedIn(STORE_STATE_STORE_LAST);
    EXPECT_FALSE(second.empty());
    EXPECT_TRUE(std::includes(one.begin(), one.end(), second.begin(), second.end())) << "category 1's art only";
    for (const int32_t state : {STORE_STATE_CHECKOUT, STORE_STATE_CONFIRM, STORE_STATE_PROMO})
        EXPECT_TRUE(AskedIn(state).empty()) << "state " << state;
}

TEST_F(StoreBackdropArtTest, TheStartPageAsksThePeersForBothCategoriesArt) {
    const std::set<uint32_t> zero = CategoryArt(0), one = CategoryArt(1);
    const std::set<uint32_t> asked = AskedIn(STORE_STATE_START_PAGE);
    std::set<uint32_t> both = zero;
    both.insert(one.begin(), one.end());
    EXPECT_TRUE(std::includes(both.begin(), both.end(), asked.begin(), asked.end()));
    bool fromZero = false, fromOne = false;
    for (const uint32_t id : asked) {
        fromZero = fromZero || (zero.count(id) && !one.count(id));
        fromOne = fromOne || (one.count(id) && !zero.count(id));
    }
    EXPECT_TRUE(fromZero && fromOne) << "art of both categories";
}

// The network status indicator and the status clock of a game view, under a parent of
// their own, while the downloader fetches store art from the file peers and the game
// peer sends the client its pings, all over loopback: the indicator opens the one
// tracking period and shows its download picture; once the files are in, it reads the
// amount they brought from the downloader, the latency from the pings and the address
// from the mission client that made the connection. With the pointer on it, its tooltip
// opens: the indicator and the tooltip drawn on the rasteriser equal a golden picture,
// the tooltip's text, decoded from string files of the test's own, a golden text, and
// the clock's text in the C locale at the fake clock's time (UTC) another.
class StoreNetStatusDownloadTest : public StoreGameServerTest {
protected:
    void SetUp() override {
        StoreGameServerTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"LC_ALL", "TZ"}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? value : "", value != nullptr});
        }
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        tzset();
        if (!PrefIsInitialized())
            PrefInitialize();
        // The four latency icons (green, yellow, red, grey) and the download picture (a
        // white arrow on blue).
        m_archive->Write(kIconArt, UiTestArtDds(64, 16, [](uint32_t x, uint32_t) -> uint32_t {
                             static const uint32_t colours[4] = {0xFF30C030, 0xFFE0D020, 0xFFD03030, 0xFF808080};
                             return colours[x / 16];
                         }));
        m_archive->Write(kDownloadArt, UiTestArtDds(16, 16, [](uint32_t x, uint32_t y) -> uint32_t {
                             const bool arrow = (x >= 6 && x < 10 && y < 10) || (y >= 10 && y < 14 && x + 10 >= y && x <= y + 5);
                             return arrow ? 0xFFFFFFFF : 0xFF2050C0;
                         }));
        // The tooltip's texts, made up here, in string files of 1,024 strings; only the
        // two files that hold them are in the archive.
        m_strings.stringsPerFile = kStringsPerFile;
        for (uint32_t k = 0; k <= kTextMegabytes / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(kStringFileBase + k);
        m_strings.records[kTextSeparator] = StringRecordPlain(u"\n");
        m_strings.records[kTextFrameRate] = StringRecordPlain(u"%num1% frames a second");
        m_strings.records[kTextLatency] = StringRecordPlain(u"Latency %num1% ms, %num2% ms on average");
        m_strings.records[kTextAddress] = StringRecordPlain(u"Server %str1%");
        m_strings.records[kTextKilobytes] = StringRecordPlain(u"%num1% KB downloaded");
        m_strings.records[kTextMegabytes] = StringRecordPlain(u"%num1%.%num2% MB downloaded");
        for (uint32_t k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes file = m_strings.File(k);
            if (k == 0 || k == kTextFrameRate / kStringsPerFile)
                m_archive->Write(m_strings.fileIds[k], std::string(file.begin(), file.end()));
        }
        TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
        const std::vector<std::u16string> paths = m_strings.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        // A language of their own: the fixture gave language 0 its made-up set.
        TextSetLanguageFiles(kLanguage, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(kLanguage);

        StoreNetSetSourcesForTests(nullptr); // the downloader, the network client and the frame rate
        StoreSetOpen(1);
        GrPerfShutdown(); // the frame rate of this test's frames alone
    }
    void TearDown() override {
        StoreSetOpen(0);
        StoreNetSetSourcesForTests(nullptr);
        TextSetLanguage(0);
        GrPerfShutdown();
        for (const Saved& s : m_saved) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        tzset();
        StoreGameServerTest::TearDown();
    }
    // A coded text as the text engine decodes it, "(not decoded)" when it never does.
    static std::u16string Decode(const char16_t* coded) {
        static std::u16string s_text;
        static bool s_done;
        s_done = false;
        TextDecodeAsync(
            coded,
            [](uintptr_t, const char16_t* text) {
                s_text = text;
                s_done = true;
            },
            0);
        PumpUntil([] { return s_done; });
        return s_done ? s_text : u"(not decoded)";
    }
    static constexpr uint32_t kIconArt = 277147, kDownloadArt = 8976;
    static constexpr uint32_t kStringsPerFile = 1024, kStringFileBase = 7000;
    static constexpr uint32_t kTextSeparator = 2, kTextKilobytes = 47336, kTextMegabytes = 47337, kTextAddress = 47338,
                              kTextLatency = 47339, kTextFrameRate = 47357;
    static constexpr unsigned kLanguage = 1;
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
    StringFileSet m_strings;
};

using StoreNetStatusPictureTest = CtlPictureOf<StoreNetStatusDownloadTest>;

TEST_F(StoreNetStatusPictureTest, TheIndicatorOverADownloadWithItsTooltipAndTheClockAtTheFakeTime) {
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    const uint32_t parent = Place<2>("parent", 0, 0, 100, 100, 400, 200);
    const uint32_t indicator = FrameCreate(parent, 0, 77, NetStatusProc, nullptr, u"DnStat");
    const uint32_t clock = FrameCreate(parent, 0x800, 15, StatusClockProc, nullptr, u"StClock");
    ASSERT_TRUE(indicator && clock);
    FrameMove(indicator, FrameVec2{370, 170}, FrameVec2{16, 16});
    FrameMove(clock, FrameVec2{10, 10}, FrameVec2{200, 24});
    // The part of the parent the picture shows: the indicator, and its tooltip below it
    // to the left.
    const uint32_t region = Place<3>("region", parent, 0, 130, 30, 265, 160);
    FrameSetMouseFlags(region, 0, 0xFFFFFFFF);
    FrameLayoutPass();
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 1);
    Frame();

    // The mission client connects to the game server, which sends its pings.
    uint8_t address[24] = {};
    ExeAddr host = {};
    ASSERT_TRUE(ExeAddrFromString(&host, u"127.0.0.95", 9));
    GcAddrStore(address, &host);
    MissionCliConnect(1, 0, 0, address, 0, 0, 1);
    uint32_t latest = 0, average = 0;
    for (unsigned i = 0; i < 5000 && latest != 420; ++i) {
        Frame();
        GcGetPingStats(&latest, &average);
        ExeSleep(1);
    }
    ASSERT_EQ(420u, latest) << m_gamePeer.Error();
    EXPECT_EQ(300u, average);

    // Three pieces of store art, held by the peers until the indicator has seen the
    // downloader busy.
    std::vector<uint32_t> ids;
    for (const StoreContentArt& art : StoreContentArtFiles()) {
        if (ids.size() < 3)
            ids.push_back(art.fileId);
    }
    s_hold = true;
    DownloadRequestFiles((uint32_t)ids.size(), ids.data(), 0);
    ASSERT_TRUE(Pump(ids, false));
    Frame();
    StoreNetStatusView view = {};
    ASSERT_TRUE(StoreNetStatusGetView(indicator, &view));
    EXPECT_TRUE(view.tracking) << "the busy downloader opened the tracking period";
    EXPECT_TRUE(FrameIsShown(FrameGetChild(indicator, 0))) << "the download picture";
    s_hold = false;
    ASSERT_TRUE(Pump(ids, true));
    Frame();
    ASSERT_TRUE(StoreNetStatusGetView(indicator, &view));
    EXPECT_GT(view.downloadedBytes, 0u) << "the amount the download brought";
    for (unsigned i = 0; i < 70; ++i) // the indicator's timer reads the latency
        Frame();
    ASSERT_TRUE(StoreNetStatusGetView(indicator, &view));
    EXPECT_EQ(1u, view.iconIndex) << "the latest latency, 420 ms";

    // The pointer rests on the indicator: its tooltip opens.
    // The window's pointer maps over the device's back buffer: on the rasteriser the
    // canvas, not the window.
    const FrameRect r = FrameGetFrameRect(indicator);
    const FrameVec2 screen = FrameGetScreenDims();
    const int span = (int)kCanvas;
    PlatWindowInjectMouseMove(m_window, (int)((r.left + r.right) / 2 / screen.x * span),
                              span - 1 - (int)((r.bottom + r.top) / 2 / screen.y * span));
    Frame();
    ASSERT_TRUE(FrameHasMouseFocus(indicator));
    ASSERT_TRUE(FrameHasTooltip(indicator));
    for (unsigned i = 0; i < 40; ++i)
        Frame();
    // Its text decoded (the clock's texts have no string files here and never are).
    ASSERT_TRUE(StoreNetStatusGetView(indicator, &view));
    ASSERT_TRUE(view.tooltip);
    const std::u16string tooltip = Decode(view.tooltip);
    for (unsigned i = 0; i < 10; ++i) {
        TextUpdate(16);
        Frame();
    }
    EXPECT_TRUE(FrameIsShown(FrameGetChild(indicator, 0))) << "within 3 s of the last change";

    CtlPicture::SettleArt({kIconArt, kDownloadArt});
    CtlPicture::CropTo(region);
    const std::vector<uint8_t> picture = CtlPicture::Next([&] { Frame(); });
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Store/Golden/StatusIndicator.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    // Three seconds after the amount last changed, with no batch in progress, the
    // download picture goes and the period with it: the latency icon shows (yellow,
    // 420 ms), the tooltip still open.
    for (unsigned i = 0; i < 200; ++i)
        Frame();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(indicator, 0)));
    ASSERT_TRUE(StoreNetStatusGetView(indicator, &view));
    EXPECT_FALSE(view.tracking);
    const std::vector<uint8_t> latency = CtlPicture::Next([&] { Frame(); });
    ASSERT_EQ(picture.size(), latency.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Store/Golden/StatusIndicatorLatency.png", latency, CtlPicture::width,
                                   CtlPicture::height, false));

    // The tooltip decoded, the amount behind it, and the clock's coded text, its control
    // words written as numbers.
    auto printable = [](const char16_t* coded) {
        std::string text;
        for (const char16_t* c = coded; c && *c; ++c)
            text += (*c >= 0x20 && *c < 0x7f) ? std::string(1, (char)*c) : "<" + std::to_string((unsigned)*c) + ">";
        return text;
    };
    TArray<char16_t> coded;
    CtlTextGetCodedText(FrameGetChild(clock, 0), &coded);
    ASSERT_TRUE(coded.Count());
    const uint64_t minutes = TimeGetFileTime() / 600000000ull;
    // The frame rate counts the frames the graphics core timed over its last second,
    // which a loaded machine draws fewer of (the rate's own test pins the figure): the
    // golden keeps the line, not the figure.
    std::string shown = printable(tooltip.c_str());
    if (const size_t at = shown.find(" frames a second"); at != std::string::npos) {
        size_t from = at;
        while (from && isdigit((unsigned char)shown[from - 1]))
            --from;
        EXPECT_LT(from, at) << "a figure before \"frames a second\"";
        shown.replace(from, at - from, "N");
    }
    ExpectSourceFile(
        "Tests/Game/Ui/Store/Golden/StatusTexts.txt",
        GoldenLine("downloaded %u bytes", view.downloadedBytes) + "tooltip\n" + shown + "\n" +
            GoldenLine("time of day %02u:%02u UTC", (unsigned)(minutes / 60 % 24), (unsigned)(minutes % 60)) +
            "clock " + printable(coded.Data()) + "\n");
}

} // namespace StoreArtCacheTestLocal
