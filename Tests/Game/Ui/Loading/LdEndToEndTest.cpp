// The loading screen end to end through the Game frame: the mission client's start of a
// map load makes the Game frame open the loading screen, which asks the downloader for
// the loading manifest; three file peers serve its ten files (a map of the map-file
// writer and nine large ones) over loopback into the data archive, the Game frame loads
// the map from there, and the start of the world fades the screen out. Each part of the
// download is held back at the peers until the test lets it go, and the screen steps on
// the fake clock only while nothing is on its way, so every figure it shows is the same
// on every run. The screen is drawn on the Direct3D 9 stand-in's rasteriser at its
// creation, with more than 1,000 KB received, and half-way through the fade; then the
// player re-enters the loaded map and the screen shows a still of it. Each picture
// equals a golden PNG (QV_UPDATE_GOLDEN=1 writes them; a person looked at each first).
#include "Tests/Fixtures/CtlPicture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Engine/Map/Map.h"
#include "Game/Const/ConstMission.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiGame.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Game/Ui/Loading/LdArt.h"
#include "Tests/Peers/FilePeer.h"

#include <atomic>
#include <string>

namespace LdEndToEndTestLocal {

using LdArt::Art;
using LdArt::FrameArt;

constexpr uint32_t kMission = 0;
constexpr uint32_t kFirstBase = 9100; // the manifest's files: this base and the nine after it; the first is the map
constexpr unsigned kFiles = 10;
constexpr unsigned kFirstPart = 7;             // the map and six large files: 1,020 KB and more
constexpr uint32_t kLargeBytes = 170 * 1024;   // as stored: noise does not compress
constexpr uint32_t kVersion = 0x100000;        // a file's version id beside its base
constexpr uint32_t kDepsId = 0x2001, kProgramId = 0x2002;

uint32_t s_manifest[kFiles];
std::atomic<bool> s_holdFirst{true}, s_holdRest{true};

FileBytes Noise(size_t bytes, uint32_t seed) {
    FileBytes out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return out;
}

std::string FileServerName(unsigned number) {
    char16_t wide[128];
    DnsNameBuild(0, u"File", number, 1, 128, wide, 0);
    std::string out;
    for (const char16_t* p = wide; *p; ++p)
        out.push_back((char)*p);
    return out;
}

int32_t PlainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

std::u16string CodedOf(uint32_t frameId) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(frameId, &coded);
    return std::u16string(coded.Data());
}

std::u16string Expect(uint32_t stringId, std::initializer_list<uint32_t> numbers) {
    TextParam params[4] = {};
    unsigned n = 0;
    for (uint32_t v : numbers) {
        params[n] = TextParamNumber(n + 1, v);
        ++n;
    }
    params[n] = TEXT_PARAM_END;
    return std::u16string(TextMakeCodedParams(stringId, params));
}

class LdEndToEndTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        s_holdFirst = s_holdRest = true;
        // The screen's art.
        m_picture = LdPictureFileOf(ConstMissionGetClientData(kMission)->region);
        m_archive->Write(m_picture, Art(1024, 512, 0xFF203850, 0xFF805030));
        m_archive->Write(LD_BANNER_FILE, Art(8, 32, 0xFF101010, 0xFF101010));
        m_archive->Write(UI_ART_LOADING_BAND_FILE, Art(256, 128, 0xFF304020, 0xFF607040));
        for (uint32_t file : UI_CTL_PROGRESS_ACTION_FILL_FILES)
            m_archive->Write(file, Art(256, 16, 0xFF20A040, 0xFFE0F080, 186));
        m_archive->Write(UI_CTL_PROGRESS_ACTION_FRAME_FILE, FrameArt());

        // The file peers: the dependency list and the ten files of the loading manifest.
        FilePeerConfig configs[3];
        configs[0].depsId = kDepsId;
        configs[0].programId = kProgramId;
        std::vector<FileListRecord> list;
        for (unsigned k = 0; k < kFiles; ++k) {
            const uint32_t base = kFirstBase + k;
            s_manifest[k] = base;
            list.push_back({base + kVersion, base, {}});
            configs[0].catalogue[base + kVersion] =
                k == 0 ? MapFileWriter().Header().Params(1536).Bytes() : Noise(kLargeBytes, base);
        }
        configs[0].catalogue[kDepsId] = FileListBytes(list);
        configs[0].catalogue[kProgramId] = FileBytes(300, 9);
        configs[0].hold = [](uint32_t fileId) {
            const uint32_t k = fileId - kVersion - kFirstBase;
            return k < kFiles && k >= kFirstPart ? s_holdRest.load() : s_holdFirst.load();
        };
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
        // The content manifests are empty here: the map's own files are the download.
        DownloadSetManifestProc([](unsigned, unsigned* count) -> const uint32_t* {
            *count = 0;
            return nullptr;
        });
        // Started outside the screen's event context: the writer's completions are polled.
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        FileCliStart(m_archive->Handle(), 0);
        PropContextSet(context);
        m_fileClient = true;
        FileCliSetMode(0);

        // The Game frame with placeholder screens, the loading screen its own.
        UiGameSeamsReset();
        UiGameSeams* seams = UiGameGetSeams();
        for (FrameProc* p : {&seams->accountCreateProc, &seams->accountEditProc, &seams->charCreateProc,
                             &seams->storeProc, &seams->pregameProc, &seams->gameViewProc, &seams->skillTextOfferProc,
                             &seams->netCancelProc, &seams->reconnectProc})
            *p = PlainProc;
        UiContextCreate();
        if (!PrefIsInitialized())
            PrefInitialize();
        Step();
        const FrameVec2 screen = FrameGetScreenDims();
        m_host = Place<2>("host", 0, 0, 0, 0, screen.x, screen.y);
        m_game = FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 2, UiGameProc, nullptr, u"Game");
        ASSERT_TRUE(m_game);
        // The rasteriser reads its back buffer back: the capture capability.
        HGrDevice device = GrDeviceGetDefault();
        const unsigned mode = GrDeviceGetMode(device);
        GrDeviceSetModeMetric(device, mode, GR_METRIC_CAPS,
                              GrDeviceGetModeMetric(device, mode, GR_METRIC_CAPS) | 0x80000);
        // A painter clears the screen black before the tree is drawn.
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_RENDERED)
                GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
            return FrameDefProc(hdr, msg, result);
        };
        FrameSubscribe(m_host, FRAME_MSG_RENDERED);
        FrameLayoutPass();
        Step();
    }
    void TearDown() override {
        s_holdFirst = s_holdRest = false;
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        if (m_host && FrameIsValid(m_host))
            FrameDestroy(m_host);
        if (MapIsCreated())
            MapDestroy();
        if (m_fileClient) {
            FileCliShutdown();
            DownloadResetForTests();
        }
        DownloadSetManifestProc(nullptr);
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        UiGameSeamsReset();
        UiContextDestroy();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    uint32_t Loading() const { return FrameGetChild(m_game, UI_GAME_CHILD_LOADING); }
    uint32_t LoadingChild(int32_t code) const { return FrameGetChild(Loading(), code); }
    // Lets the file client take in and expand what the peers send, as the interactive
    // context's frames would, without a frame of the screen: until the files are in the
    // archive and nothing is on its way (bounded).
    bool Receive(unsigned files) {
        for (unsigned i = 0; i < 30000; ++i) {
            DownloadUpdate();
            FileCliProgress p = {};
            FileCliGetProgress(&p);
            bool all = p.transferTotal == 0 && p.bloatIndex == p.downloadIndex && !p.countUnknown;
            for (unsigned k = 0; k < files && all; ++k)
                all = FileArchiveExists(nullptr, kFirstBase + k + kVersion, 0);
            if (all)
                return true;
            ExeSleep(1);
        }
        return false;
    }
    // The whole screen as the next frame draws it.
    std::vector<uint8_t> Picture() {
        CtlPicture::CropTo(m_game);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
        FrameInvalidateContent(Loading());
        Step();
        CtlPicture::pixels = nullptr;
        EXPECT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        return picture;
    }
    std::string Compare(const char* name, const std::vector<uint8_t>& picture) {
        return D3dCompareGolden(std::string("Tests/Game/Ui/Loading/Golden/") + name, picture, CtlPicture::width,
                                CtlPicture::height, false);
    }
    CFilePeer m_peers[3];
    bool m_fileClient = false;
    uint32_t m_picture = 0;
    uint32_t m_host = 0, m_game = 0;
};

TEST_F(LdEndToEndTest, TheMapsFilesArriveUnderTheLoadingScreenWhichFadesWhenTheWorldStarts) {
    // The mission client's start of a map load: {map, not re-entered, files expected};
    // then the map's manifest, whose request the screen's progress follows.
    const uint32_t start[3] = {kMission, 0, 1};
    FrameBroadcastMessage(UI_MSG_MAP_LOADING, start, nullptr);
    ASSERT_TRUE(Loading()) << "the Game frame opened the loading screen";
    EXPECT_TRUE(DownloadIsLoadingScreenActive());
    DownloadRequestFiles(kFiles, s_manifest, DOWNLOAD_FLAG_TRACKED);
    EXPECT_EQ(LdGetBackgroundInfo()->kind, 1u);
    EXPECT_EQ(LdGetBackgroundInfo()->fileId, m_picture);
    FrameLayoutPass();
    Step();
    const std::vector<uint8_t> first = Picture();
    EXPECT_EQ("", Compare("LoadingStart.png", first));

    // The map and six large files: the bar moves and the left text counts megabytes.
    s_holdFirst = false;
    ASSERT_TRUE(Receive(kFirstPart)) << m_peers[0].Error();
    Step(120);
    FileCliProgress p = {};
    FileCliGetProgress(&p);
    const uint32_t kb = p.totalDataBytes / 1024;
    ASSERT_GE(kb, 1000u);
    EXPECT_EQ(Expect(682, {kb / 1000, (kb / 100) % 10, 0}), CodedOf(LoadingChild(LD_CHILD_STATE_TEXT)));
    EXPECT_EQ(Expect(686, {(uint32_t)(p.totalFileCount - p.bloatIndex)}), CodedOf(LoadingChild(LD_CHILD_FILES_TEXT)));
    uint32_t percent = 0;
    FrameSendMessage(LoadingChild(LD_CHILD_BAR), 70, nullptr, &percent);
    EXPECT_GT(percent, 0u);
    EXPECT_LT(percent, 100u);
    Step();
    EXPECT_EQ("", Compare("LoadingPartWay.png", Picture()));

    // The rest; then the Game frame loads the map from the archive and the world starts.
    s_holdRest = false;
    ASSERT_TRUE(Receive(kFiles)) << m_peers[0].Error();
    Step(120);
    FrameSendMessage(LoadingChild(LD_CHILD_BAR), 70, nullptr, &percent);
    EXPECT_EQ(percent, 100u);
    char16_t path[8];
    FileIdToPath(path, kFirstBase);
    uint32_t loaded = 0;
    UiGameMapLoadMsg load = {path, kMission, MISSION_MAP_OUTPOST, {0, 0}, 0, 0, &loaded};
    FrameBroadcastMessage(UI_MSG_MAP_LOAD, &load, nullptr);
    ASSERT_EQ(loaded, 1u) << "the map came from the file peers";
    FrameBroadcastMessage(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
    for (int k = 0; k < 3; ++k)
        Step(250); // 0.75 s of the 1.5-s fade (the picture's frame adds 17 ms)
    ASSERT_TRUE(Loading());
    const std::vector<uint8_t> fading = Picture();
    EXPECT_EQ("", Compare("LoadingFading.png", fading));
    // Half-way the whole screen fades, its picture and its band too: the picture lets the
    // black through by about half, the band (over the fading picture) by less.
    const struct {
        uint32_t row, most; // tenths
    } rows[] = {{CtlPicture::height / 2, 7}, {CtlPicture::height - 8, 8}};
    for (const auto& r : rows) {
        const size_t at = ((size_t)r.row * CtlPicture::width + CtlPicture::width / 2) * 3;
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_GT(fading[at + c], first[at + c] * 3 / 10) << "row " << r.row;
            EXPECT_LT(fading[at + c], first[at + c] * r.most / 10) << "row " << r.row;
        }
    }
    // The world's frames from here on fill the back buffer: the screen's snapshot below
    // copies the last of them.
    CtlPicture::fill = true;
    for (int k = 0; k < 6 && Loading(); ++k)
        Step(250);
    EXPECT_FALSE(Loading()) << "the fade ends the screen";
    EXPECT_FALSE(DownloadIsLoadingScreenActive()) << "the downloader's tracking ends with it";

    // Re-entering the loaded map: a still of its view under the screen.
    const uint32_t again[3] = {kMission, 1, 0};
    FrameBroadcastMessage(UI_MSG_MAP_LOADING, again, nullptr);
    ASSERT_TRUE(Loading());
    EXPECT_EQ(LdGetBackgroundInfo()->kind, 2u) << "a snapshot";
    CtlPicture::fill = false;
    FrameLayoutPass();
    Step();
    EXPECT_EQ("", Compare("LoadingSnapshot.png", Picture()));
}

} // namespace LdEndToEndTestLocal
