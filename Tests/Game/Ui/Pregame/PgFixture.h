// PgFixture: the pre-game scene in the game's interactive context: a "Game" frame of a
// test class that answers the UI-state question and keeps the scene's notifications,
// the nine scene models, the ambient sound and (when a test wants it) the music in the
// test's data archive, the sound system on the mute device with its play observer, and
// a file client that records the downloader's requests.
#pragma once

#include "Tests/Engine/Controls/CtlPreviewFixture.h"

#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Game/Chat/Chat.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Game/Ui/UiPregameLocal.h"
#include "Tests/Fixtures/RiffWavWriter.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPgMusicFile = 134812;
constexpr uint32_t kPgAmbientFile = 96693;
constexpr uint32_t kPgFigureFile = 0x6B01; // a character's model (and its texture after it)
const uint32_t kPgModelFiles[UI_PREGAME_MODELS] = {301007, 301072, 300852, 300851, 229360,
                                                   164377, 301069, 301016, 301026};
// The character spot on the environment model.
const float kPgSpot[3] = {5, 10, 0};
// The scene models' textures, one file each (the models' own ids lie too close for the
// id after each).
constexpr uint32_t kPgSceneTextures = 0x6C01;

// A one-block DXT1 texture of one colour (red, green, blue bytes).
inline std::string PgSolidTexture(uint8_t r, uint8_t g, uint8_t b) {
    const uint16_t c = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    const ImgFileBytes block = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)c, (uint8_t)(c >> 8), 0, 0, 0, 0};
    const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), block);
    return std::string(dds.begin(), dds.end());
}

// A quad of four corners (both faces), with the normal the light sees.
inline MdlDescGeoset PgQuad(const std::array<std::array<float, 3>, 4>& corners, float nx, float ny, bool negZ) {
    MdlDescGeoset g;
    uint16_t normal[2];
    MdlEncodeNormal(nx, ny, negZ, normal);
    for (const auto& c : corners)
        g.vertices.push_back({{c[0], c[1], c[2]}, {normal[0], normal[1]}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    g.groupRuns = {4};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}
// An upright wall across x at depth y, from the ground (z = 0) up to height h (z = -h);
// its normal leans towards the scene's main light, which comes from behind it.
inline MdlDescGeoset PgWall(float x0, float x1, float y, float h) {
    return PgQuad({{{x0, y, 0}, {x1, y, 0}, {x1, y, -h}, {x0, y, -h}}}, -0.52f, -0.81f, true);
}
// A flat square on the ground about (x, y), facing up.
inline MdlDescGeoset PgFloor(float x, float y, float half) {
    return PgQuad(
        {{{x - half, y - half, 0}, {x + half, y - half, 0}, {x + half, y + half, 0}, {x - half, y + half, 0}}}, 0, 0,
        true);
}

// A still model of geosets with one texture (an archive file of its own) and the
// action points on its root bone.
inline MdlDesc PgStill(uint32_t textureId, std::vector<MdlDescGeoset> geosets,
                       std::vector<MdlActionPoint> points = {}) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0x0A, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    d.geometry.geosets = std::move(geosets);
    char16_t texture[4];
    FileIdToPath(texture, textureId);
    d.textures = {texture};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.bones[0].flags = (uint32_t)points.size() << 8;
    d.skeleton.rootDepth = 1;
    d.skeleton.actionPoints = std::move(points);
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    return d;
}

// The scene's environment: a back wall and a floor carrying the spot, two pillars, a
// low block in two colours (the plain and the rich variant), a sky far behind, the
// spot's disc, the character's floor mark and the second-pass panel.
struct PgSceneModel {
    std::vector<MdlDescGeoset> geosets;
    std::array<uint8_t, 3> color;
};
inline std::vector<PgSceneModel> PgSceneModels() {
    return {
        {{PgWall(-400, 400, -220, 400), PgFloor(0, -60, 200)}, {170, 180, 220}}, // 1 environment
        {{PgFloor(kPgSpot[0], kPgSpot[1] + 4, 8)}, {240, 200, 80}},              // 2 floor mark
        {{PgWall(-60, 60, -140, 40)}, {200, 180, 60}},                           // 3 plain block
        {{PgWall(-60, 60, -140, 40)}, {160, 60, 200}},                           // 4 rich block
        {{PgWall(150, 220, -100, 120)}, {60, 200, 200}},                         // 5 second pass
        {{PgFloor(0, 0, 30)}, {230, 230, 230}},                                  // 6 the spot's disc
        {{PgWall(-8000, 8000, -6000, 6000)}, {120, 170, 230}},                   // 7 sky
        {{PgWall(-220, -150, -160, 220)}, {200, 70, 60}},                        // 8 left pillar
        {{PgWall(150, 220, -160, 220)}, {70, 180, 80}},                          // 9 right pillar
    };
}

// What the file client was asked for: the ids and the request word of each call.
struct PgDownloadCall {
    std::vector<uint32_t> ids;
    uint32_t word;
    unsigned soundsBefore; // the sound observer's count at the time
};
inline std::vector<PgDownloadCall>& PgDownloads() {
    static std::vector<PgDownloadCall> calls;
    return calls;
}
inline const DownloadFileCliProcs* PgRecordingFileCli() {
    static const DownloadFileCliProcs procs = {
        [](HArchive, uint32_t) {},
        []() {},
        [](const uint32_t* ids, uint32_t count, uint32_t word) -> uint32_t {
            PgDownloads().push_back({std::vector<uint32_t>(ids, ids + count), word, SndObserverCount()});
            return 1;
        },
        [](uint32_t) {},
        [](uint32_t) -> uint32_t { return 0; },
        [](FileCliProgress*) -> uint32_t { return 0; },
        []() { return false; },
        [](uint32_t) {},
        [](uint32_t*) -> uint32_t { return 0; },
        []() -> uint32_t { return 0; },
    };
    return &procs;
}

// A notification the scene gave its parent.
struct PgNotice {
    uint32_t id;
    void* data;
};

class PgTest : public CtlPreviewTest {
protected:
    void SetUp() override {
        CtlPreviewTest::SetUp();
        UiPregameSeamsReset();
        ChatStop();
        StoreNetSetSourcesForTests(nullptr);
        PgDownloads().clear();
        DownloadResetForTests();
        DownloadSetFileCliProcs(PgRecordingFileCli());
        SndUseQuietDeviceForTests(true);
        SndInit(1);
        SndObserverStart();
        SndObserverWatchControls(true);
        StoreScene();
        s_state = 10;
        s_notices.clear();
        // The "Game" frame: answers the UI-state question as the test sets it (the
        // scene's answer to 78 when the test leaves it at 10) and keeps notifications.
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == UI_MSG_GET_STATE && result) {
                uint32_t state = s_state;
                if (state == 10 && UiPregameGetFrame())
                    FrameSendMessage(UiPregameGetFrame(), 78, nullptr, &state);
                *(uint32_t*)result = state;
                return 1;
            }
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->childCode == UI_GAME_CHILD_PREGAME && notify->notifyId >= FRAME_NOTIFY_EX)
                    s_notices.push_back({notify->notifyId, notify->notifyData});
            }
            if (hdr->msgId == UI_MSG_PREGAME_SELECT_OPENED || hdr->msgId == UI_MSG_PREGAME_LOGIN_OPENED)
                s_broadcasts.push_back(hdr->msgId);
            return FrameDefProc(hdr, msg, result);
        };
        m_game = Place<3>("game", 0, FRAME_STYLE_FILL_PARENT, 0, 0, m_dims.x, m_dims.y);
        FrameSubscribe(m_game, UI_MSG_GET_STATE);
        FrameSubscribe(m_game, UI_MSG_PREGAME_SELECT_OPENED);
        FrameSubscribe(m_game, UI_MSG_PREGAME_LOGIN_OPENED);
        FrameSubscribe(m_game, UI_MSG_OPEN_URL);
        s_broadcasts.clear();
    }
    void TearDown() override {
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        for (HModel model : m_figures)
            HandleClose(model);
        m_figures.clear();
        // The scene's render made the post-processing's fallback quad, which the game's
        // shutdown releases: a test stands in for that shutdown, or the quad's texture
        // and ids outlive the test.
        PostProcShutdown();
        ChatStop();
        SndObserverStop();
        SndShutdown();
        SndUseQuietDeviceForTests(false);
        DownloadSetFileCliProcs(nullptr);
        DownloadResetForTests();
        UiPregameSeamsReset();
        CtlPreviewTest::TearDown();
    }

    void StoreScene() {
        const std::vector<PgSceneModel> models = PgSceneModels();
        for (unsigned i = 0; i < UI_PREGAME_MODELS; ++i) {
            std::vector<MdlActionPoint> points;
            if (i == 0 && m_withSpot)
                points = {MdlActionPoint{UI_PREGAME_SPOT_KEY, {kPgSpot[0], kPgSpot[1], kPgSpot[2]}, 0, 0}};
            const auto& c = models[i].color;
            m_archive->Write(kPgSceneTextures + i, PgSolidTexture(c[0], c[1], c[2]));
            m_archive->Write(kPgModelFiles[i],
                             MdlWritePackedFile(PgStill(kPgSceneTextures + i, models[i].geosets, points)));
        }
        m_archive->Write(kPgAmbientFile, Wave());
    }
    static std::string Wave() {
        const RiffWavWriter::Bytes wav =
            RiffWavWriter::wave({RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, 1, 22050, 16)),
                                 RiffWavWriter::chunk("data", RiffWavWriter::Bytes(88200, 0))});
        return std::string(wav.begin(), wav.end());
    }
    void StoreMusic() { m_archive->Write(kPgMusicFile, Wave()); }

    // The scene under the Game frame: with an account text on the login frame, else on
    // the select screen.
    uint32_t CreateScene(const char16_t* account = u"player@example.invalid") {
        m_scene =
            FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME, UiPregameProc, (void*)account, nullptr);
        FrTestState::s_names[m_scene] = "scene";
        FrameLayoutPass();
        return m_scene;
    }
    // The headless game window (the preview fixture's m_window names its own frame).
    uint32_t GameWindow() const { return CtlEndToEndTest::m_window; }
    UiPregameScene* Scene() const { return UiPregameScenePtr(); }
    UiPregameCamera& Cam() const { return Scene()->cam; }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_scene, code); }
    uint32_t Send(uint32_t msgId, void* msg = nullptr, void* result = nullptr) {
        return (uint32_t)FrameSendMessage(m_scene, msgId, msg, result);
    }
    uint32_t State() {
        uint32_t state = 0;
        Send(78, nullptr, &state);
        return state;
    }
    // A child's notification to the scene, as the child sends it.
    void Notify(int32_t childCode, uint32_t id, void* data = nullptr) {
        const uint32_t child = Child(childCode);
        ASSERT_TRUE(child) << "child " << childCode;
        FrameNotifyParent(child, id, data, nullptr);
    }
    // A character of the figure in a new slot -> its index.
    int32_t AddCharacter(const char16_t* name) {
        if (m_figureFile.empty())
            m_figureFile = StoreFigure(kPgFigureFile);
        HModel model = ModelCreate(m_figureFile.c_str(), MathVec3{kPgSpot[0], kPgSpot[1], kPgSpot[2]}, 0x32, nullptr);
        m_figures.push_back(model);
        return UiPregameSlotAppend(model, name);
    }

    // Textures are read from the archive in the background; finishing every read the
    // scene and the character asked for keeps the frames the same on every run.
    static void FinishTextures() {
        std::vector<uint32_t> ids = {kPgFigureFile + 1};
        for (uint32_t i = 0; i < UI_PREGAME_MODELS; ++i)
            ids.push_back(kPgSceneTextures + i);
        for (uint32_t id : ids) {
            char16_t path[4];
            FileIdToPath(path, id);
            if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
                GrTextureFileCompleteRead(file);
        }
    }

    bool m_withSpot = true;
    uint32_t m_game = 0, m_scene = 0;
    std::u16string m_figureFile;
    std::vector<HModel> m_figures;
    static inline uint32_t s_state = 10;
    static inline std::vector<PgNotice> s_notices;
    static inline std::vector<uint32_t> s_broadcasts;
};

} // namespace
