// End to end: the authentication peer on loopback delivers a login reply with three
// character records (a summary the codec knows, an 8-byte appearance-only summary and
// one whose length word says 200 bytes); the network client keeps them, each summary is
// unpacked from the client's record, a character model is dressed from it (its items,
// else the starter outfit) and put in a slot of the pre-game scene at the scene's
// anchor, and the information panel shows each character by name. The panels' texts
// and the frame of the valid character, decoded from the command stream, equal golden
// texts; drawn on the Direct3D 9 stand-in, that frame equals a golden picture
// (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes them anew; a person looks at each).
// The test has a program of its own: the graphics core's light slots and sort keys carry
// what earlier tests of a process did.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Char/UiChFixture.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace ChEndToEndTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

constexpr uint32_t kCeFrameMs = 100;
constexpr int32_t kCePanelCode = 40;

struct CeCharacter {
    const char16_t* name;
    uint32_t length;
    PeerBytes summary;
};

// The scene's character seams reach the character model that owns the engine model
// (the scene keeps a handle of its own to the same model).
std::map<const void*, UiChModel*>& CeModels() {
    static std::map<const void*, UiChModel*> models;
    return models;
}
const void* CeKey(HModel model) {
    return model ? HandleGetObject(model, MODEL_HANDLE_KEY) : nullptr;
}
UiChModel* CeOf(HModel model) {
    auto found = CeModels().find(CeKey(model));
    return found == CeModels().end() ? nullptr : found->second;
}

class ChEndToEndTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x10000);
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcAccountResetForTests();
        GcConnSetTestSeed(0);
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        ExeAddrSetHosts("", 0, true);
        UiCharModelResetForTests();
        RandomSetSeeds(0x1234, 0x5678);
        CeModels().clear();
        UiPregameSeams* seams = UiPregameGetSeams();
        seams->selectProc = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->frameId && hdr->msgId == 70 && result) {
                *(int32_t*)result = 0;
                return 1;
            }
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        };
        seams->modelMeasure = [](HModel model, float* height, float* low, float* high) {
            UiChModel* m = CeOf(model);
            if (!m)
                return false;
            UiChModelMeasure(m, height, low, high);
            return *height > 0;
        };
        // The scene's update asks for the variant and then the models of each slot;
        // its drawing asks for the shown slot's models again, which the update gathered
        // (a model is animated once a frame).
        seams->modelUpdateVariant = [](HModel model) {
            if (UiChModel* m = CeOf(model)) {
                UiChModelUpdateVariant(m);
                s_updating = m;
            }
        };
        seams->modelAppend = [](HModel model, float seconds, TArray<HGrModel>* list) {
            UiChModel* m = CeOf(model);
            if (m && m == s_updating)
                UiChModelUpdate(m, seconds, list);
            else if (m)
                UiChModelAppendModels(m, list);
            s_updating = nullptr;
        };
        seams->modelScale = [](HModel model) {
            UiChModel* m = CeOf(model);
            return m ? UiChModelGetScale(m) : 1.0f;
        };
        // The composite data and the character's files in the scene's archive.
        CArchiveBuilder files = UcArchive();
        files.AddFile(CPS_DATA_FILE_ID, 0, UcDataFile().Bytes());
        for (const ArchiveBuilderContent& content : files.m_contents)
            for (const ArchiveBuilderStream& stream : content.streams)
                if (stream.stream == 0)
                    m_archive->Write(content.ids[0], std::string(stream.stored.begin(),
                                                                 stream.stored.end() - stream.extraBytes));
        CpsDataLoad(CPS_DATA_FILE_ID);
    }
    void TearDown() override {
        if (m_panel && FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        m_game = 0;
        for (UiChModel* m : m_models)
            HandleObjectRelease(m);
        m_models.clear();
        CeModels().clear();
        CpsSetPlayerComposite(nullptr);
        CpsCacheClear();
        CpsDataLoad(0xFFFFFF);
        if (m_netStarted)
            GcShutdown();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        GcAccountResetForTests();
        UiCharModelResetForTests();
        PgTest::TearDown();
    }
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushTick(0);
            Step(kCeFrameMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string Received() {
        std::string ids = "; the peer received";
        for (const PeerMsg& m : m_peer.Received())
            ids += " " + std::to_string(m.id) + (m.fields.size() > 1 ? "(" + std::to_string(m.fields[0].w[0]) + ")" : "");
        return ids;
    }
    static uint32_t LengthOf(const uint8_t rec[132]) {
        return (uint32_t)rec[4] | (uint32_t)rec[5] << 8 | (uint32_t)rec[6] << 16 | (uint32_t)rec[7] << 24;
    }

    // The login: the peer sends the three records and the end of the list.
    void Login() {
        uint32_t words[CHAR_SUMMARY_WORDS] = {};
        words[CHAR_SUMMARY_WORD_APPEARANCE] = UcAppearance();
        words[CHAR_SUMMARY_WORD_CHAPTER] = 1;
        words[CHAR_SUMMARY_WORD_ITEM_COUNT] = 2;
        words[CHAR_SUMMARY_WORD_ITEM_IDS] = UC_CHEST;
        words[CHAR_SUMMARY_WORD_ITEM_COLORS] = 9;
        words[CHAR_SUMMARY_WORD_ITEM_IDS + 1] = UC_LEGS;
        words[CHAR_SUMMARY_WORD_ITEM_COLORS + 1] = 3;
        words[CHAR_SUMMARY_WORD_LEVEL] = 20;
        words[CHAR_SUMMARY_WORD_MAP] = 248;
        const PeerBytes canned = UcSummaryBlob(words);
        const uint32_t eight = UcAppearance();
        const PeerBytes appearanceOnly = {(uint8_t)eight, (uint8_t)(eight >> 8), (uint8_t)(eight >> 16),
                                          (uint8_t)(eight >> 24), 9, 9, 9, 9};
        PeerBytes long200(64);
        for (size_t i = 0; i < long200.size(); ++i)
            long200[i] = (uint8_t)(0x80 + 3 * i);
        m_characters = {{u"Aldra", (uint32_t)canned.size(), canned}, {u"Brin", 8, appearanceOnly}, {u"Cael", 200, long200}};

        const uint32_t id = 301;
        MsgPeerConfig config = AuthPeer::Config(92);
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1)), MsgPeerStep::Expect(5)};
        const PeerBytes zero16(16, 0);
        config.script.push_back(AuthPeer::Send(Msg(17, {U32(id), U32(0), U32(0), Blob(PeerBytes(8, 0)),
                                                         Blob(PeerBytes(8, 0)), Blob(zero16), Blob(zero16), U32(0),
                                                         U32(0), Blob({}), U32(0), U32(0)})));
        for (const CeCharacter& c : m_characters)
            config.script.push_back(AuthPeer::Send(
                Msg(7, {U32(id), Blob(zero16), U32(0), Text(c.name), U32(c.length), Blob(c.summary)})));
        config.script.push_back(AuthPeer::Send(AuthPeer::PrefData(id)));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(id), U32(0)})));
        ASSERT_TRUE(m_peer.Start(config)) << m_peer.Error();
        const std::string hosts = "127.0.0.92 Auth1.tolhaven.example.\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        ASSERT_TRUE(GcInit(m_peer.Port()));
        m_netStarted = true;
        ASSERT_TRUE(RunUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer.Error();
        const PeerBytes user(16, 1), token(16, 2);
        GcTransSetCounter(id - 1);
        GcLoginRequest(user.data(), token.data(), u"Aldra", false);
        ASSERT_TRUE(RunUntil([] {
            uint8_t rec[132];
            GcGetCharacterSummary(u"Brin", rec);
            // The length word of 200 is above the message field's 64 bytes: the client
            // refuses that message and drops the connection.
            return LengthOf(rec) != 0 && GcAuthStatus(nullptr) != 0;
        })) << m_peer.Error() << Received();
    }

    // Each character of the login dressed from its summary, in a slot at the anchor;
    // the trace tells what each summary gave.
    void DressCharacters(std::ostringstream* trace) {
        const UiPregameCamera* cam = UiPregameGetCamera();
        ASSERT_TRUE(cam);
        for (const CeCharacter& c : m_characters) {
            uint8_t rec[132];
            GcGetCharacterSummary(c.name, rec);
            if (!rec[24] && !rec[25]) { // not held: the select screen has no slot for it
                *trace << "character " << std::string(c.name, c.name + StrLen(c.name)) << ": no record\n";
                continue;
            }
            m_held.push_back(c.name);
            UiChSummary summary;
            uint32_t error = 0;
            const bool valid = UiChSummaryParse(&summary, LengthOf(rec), rec + 64, &error);
            UiChModel* m = UiChModelCreate();
            HandleObjectAddRef(m);
            m_models.push_back(m);
            UiChModelSetAppearance(m, summary.appearance);
            UiChModelClearItems(m);
            if (summary.items.Count()) {
                for (const UiChSummaryItem& item : summary.items)
                    UiChModelAddItem(m, item.compositeId, item.color, item.extra);
            } else {
                UiChModelDressStarter(m, summary.chapter, 0);
            }
            UiChModelPlace(m, cam->anchor, cam->facing);
            *trace << "character " << std::string(c.name, c.name + StrLen(c.name)) << ": length "
                   << LengthOf(rec) << (valid ? " valid" : " invalid") << ", appearance 0x" << std::hex
                   << summary.appearance << std::dec << ", chapter " << summary.chapter << ", items "
                   << summary.items.Count() << "\n";
        }
    }

    // The panel's shown children and their coded texts (string id words in hex).
    void Panel(const char16_t* name, std::ostringstream* trace) {
        if (!m_panel)
            m_panel = FrameCreate(m_game, 0, kCePanelCode, UiChInfoProc, (void*)name, nullptr);
        else
            FrameSendMessage(m_panel, 75, (void*)name, nullptr);
        *trace << "panel " << std::string(name, name + StrLen(name)) << ":\n";
        for (int32_t child = 0; child < 7; ++child) {
            const uint32_t id = FrameGetChild(m_panel, child);
            if (!id || !FrameIsShown(id))
                continue;
            TArray<char16_t> coded;
            CtlTextGetCodedText(id, &coded);
            *trace << "  child " << child << ":";
            if (coded.Count())
                for (unsigned i = 0; i < TextCodedLen(coded.Data()); ++i)
                    *trace << " " << std::hex << (unsigned)coded[i] << std::dec;
            *trace << "\n";
        }
    }

    // The character's part textures are read in the background as the scene's are.
    static void FinishCharacterTextures() {
        for (uint32_t id : {kUcFace, kUcBody, kUcHair, kUcChest, kUcLegs}) {
            char16_t path[4];
            FileIdToPath(path, id);
            if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
                GrTextureFileCompleteRead(file);
        }
    }
    static bool Ready(HModel model) {
        const CModel* rec = (const CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
        const ModelMtlList* list = rec ? rec->m_mtls : nullptr;
        for (unsigned i = 0; list && i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            if (!m || !m->m_resolved)
                return false;
        }
        return list != nullptr;
    }

    // The whole run up to the valid character shown, its model built and the camera
    // settled on it.
    void Play(std::ostringstream* trace) {
        Login();
        if (HasFatalFailure())
            return;
        CreateScene(nullptr);
        FinishTextures();
        Step(kCeFrameMs);
        DressCharacters(trace);
        for (const char16_t* name : m_held)
            Panel(name, trace);
        // A dressed composite builds a new engine model; the slots take the built ones.
        auto built = [&] {
            FinishCharacterTextures();
            CompositePollPending();
            for (UiChModel* m : m_models)
                if (!m->m_model || !Ready(m->m_model))
                    return false;
            return true;
        };
        for (unsigned i = 0; i < 2000 && !built(); ++i) {
            Step(kCeFrameMs);
            ExeSleep(1);
        }
        // The wait took as many frames as the machine needed; a new scene (the same
        // anchor) gives the camera the same frames on every run.
        FrameDestroy(m_scene);
        CreateScene(nullptr);
        FinishTextures();
        for (unsigned i = 0; i < m_models.size(); ++i) {
            UiChModel* m = m_models[i];
            const bool ready = m->m_model && Ready(m->m_model);
            *trace << "model of " << std::string(m_held[i], m_held[i] + StrLen(m_held[i])) << ": "
                   << (ready ? "built" : "not built") << "\n";
            if (!ready)
                continue;
            CeModels()[CeKey(m->m_model)] = m;
            UiPregameSlotAppend(m->m_model, m_held[i]);
        }
        UiPregameSetShownSlot(0);
        for (unsigned i = 0; i < 3000; ++i) {
            GrTextureResetModifyCost();
            GrTextureEndFrame();
            CIGrTexture2dData* pending[1];
            if (!GrTextureListPendingMods(pending, 1))
                break;
            ExeSleep(1);
        }
        FinishTextures();
        for (unsigned i = 0; i < 150; ++i)
            Step(kCeFrameMs);
    }
    std::string Commands() {
        GrDeviceFlush(m_device);
        GrRecordingClearBuffers();
        Step(kCeFrameMs);
        std::string commands;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
            commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
        return Canonical(commands, {});
    }

    static inline UiChModel* s_updating = nullptr;
    CMsgPeer m_peer;
    bool m_netStarted = false;
    std::vector<CeCharacter> m_characters;
    std::vector<UiChModel*> m_models;
    std::vector<const char16_t*> m_held; // the names the client holds a record of
    uint32_t m_panel = 0;
};

TEST_F(ChEndToEndTest, TheLoginsCharactersAreDressedAtTheAnchorAndShownInThePanel) {
    std::ostringstream trace;
    Play(&trace);
    ASSERT_FALSE(HasFatalFailure());
    GrExpectGolden("Tests/Game/Ui/Char/EndToEnd/Golden", "LoginCharacters", trace.str());
    GrExpectGolden("Tests/Game/Ui/Char/EndToEnd/Golden", "LoginCharacterFrame", Commands());
}

// The same run drawn on the Direct3D 9 stand-in: the valid character, dressed in its
// chest and leggings, stands on the scene's spot before the block and the back wall.
using ChPictureTest = CtlPictureOf<ChEndToEndTest>;

TEST_F(ChPictureTest, TheValidCharacterStandsOnTheSceneSpot) {
    std::ostringstream trace;
    Play(&trace);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> picture;
    CtlPicture::CropTo(m_scene);
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Step(kCeFrameMs);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Char/EndToEnd/Golden/LoginCharacter.png", picture,
                                   CtlPicture::width, CtlPicture::height, false))
        << trace.str();
}

} // namespace ChEndToEndTestLocal
