// The cinematic and gadget clients end to end over loopback: after the mission client's
// join the game peer adds two characters, the cinematic agent, a chest, a lever and a
// gadget without a view, defines the gadget types, switches the gadgets' states, names
// and teams, drives two props of the map (animation, colour, team colour, blockers) and
// sends the texts of a gadget interaction; then a 30-second cinematic script in three
// 259 chunks with the characters' tokens (257), plays it (258), starts groups 1 and 2
// (255) and ends it (260). The test is the game camera: it answers the start-camera
// query and samples the cinematic camera every 0.5 s of the fake frame clock until the
// script ends; the camera turns from a named point to the first character, a sound
// plays at that character, a subtitle names the second, who fades out partly and is
// brought back to full opacity when the script ends. The UI messages, the camera
// samples, the observed sound calls, the seams' calls and the state the clients leave
// (objects, views and the sequences their models play, props, blockers) equal the
// golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before
// it is committed); the end leaves the volumes as before and no sound playing.
// A second scene drives the game camera itself: a cut, then a shot whose look-at point
// glides to the first character while the angle turns through pi; the game camera's
// trace (its eye, target and fov with the cinematic camera it was given) equals a golden
// text, run after run, until the end flag hands the view back to the follow camera.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"
#include "Tests/Fixtures/CineScriptAssembler.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Support/GoldenFile.h"

#include <array>
#include <cstring>
#include <sstream>

namespace CinematicLoopbackTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

const uint8_t kCineLoopKey[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                  0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
const uint8_t kCineLoopCharacter[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
constexpr uint8_t kCineLoopAuthOctet = 84, kCineLoopGameOctet = 94;

std::vector<std::string>* s_cineLoopLines;

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "%x", v);
    return text;
}

std::string Units(const char16_t* text) {
    if (!text)
        return "null";
    std::string out;
    for (const char16_t* p = text; *p; ++p)
        out += (out.empty() ? "" : ".") + Hex(*p);
    return "[" + out + "]";
}

// One line per UI message, with its payload as the sending module lays it out.
std::string UiLine(uint32_t id, const void* msg) {
    std::ostringstream out;
    out << "ui " << Hex(id);
    const uint8_t* p = (const uint8_t*)msg;
    auto word = [&](size_t at) {
        uint32_t w;
        memcpy(&w, p + at, 4);
        return w;
    };
    auto real = [&](size_t at) {
        float f;
        memcpy(&f, p + at, 4);
        return f;
    };
    auto text = [&](size_t at) {
        const char16_t* t;
        memcpy(&t, p + at, sizeof(t));
        return Units(t);
    };
    switch (id) {
    case UI_MSG_CINEMATIC_STARTED: out << " " << (uint32_t)(uintptr_t)msg; break;
    case UI_MSG_CINEMATIC_FADE: out << " " << real(0); break;
    case UI_MSG_CINEMATIC_COLOUR: out << " " << real(0) << " " << Hex(word(4)) << " " << word(8); break;
    case UI_MSG_CINEMATIC_EFFECT_70: out << " " << real(0) << " " << real(4); break;
    case UI_MSG_CINEMATIC_SUBTITLE: out << " " << text(0) << " " << word(8); break;
    case UI_MSG_GADGET_TEXT:
    case UI_MSG_GADGET_LONG_TEXT: out << " " << word(0) << " " << text(8); break;
    default: break;
    }
    return out.str();
}

int32_t CineLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_cineLoopLines)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    if (hdr->msgId == UI_MSG_CINEMATIC_CAMERA_QUERY) {
        // The game camera: 10 units east of and 5 above its look-at point.
        float* const* query = (float* const*)msg;
        const float position[3] = {110, 200, -55}, lookAt[3] = {100, 200, -50};
        memcpy(query[0], position, sizeof(position));
        *query[1] = 1.0f;
        memcpy(query[2], lookAt, sizeof(lookAt));
        s_cineLoopLines->push_back("ui " + Hex(hdr->msgId) + " answered");
        return 1;
    }
    s_cineLoopLines->push_back(UiLine(hdr->msgId, msg));
    return 1;
}

bool Has(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "\n" + line;
    return out;
}

// The world of the scene: two characters (tokens 7 and 8 of the script), the cinematic
// agent, a chest, a lever and a banner whose type has no view; props 5 and 6 of the map.
constexpr AgentId kFirstActor = 20, kSecondActor = 21, kCineAgent = 22, kChest = 30, kLever = 31, kBanner = 32,
                  kGoneChest = 33;
constexpr uint32_t kChestType = 4, kLeverType = 5, kBannerType = 6, kAnimatedProp = 5, kGateProp = 6;

// The chest's and the lever's model files: a triangle whose skeleton has the gadget's
// idle and open sequences, each stream in the test's archive as the loader asks.
constexpr uint32_t kChestFile = 0x6101, kLeverFile = 0x6102;

void WriteGadgetModel(uint32_t fileId) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    g.material = 0;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}})
        g.vertices.push_back({{p[0], p[1], p[2]}, {0, 0}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2};
    g.groupRuns = {3};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.textures = {u"gadget.dds"};
    // Sorted by id, one second each.
    d.skeleton.sequences = {MdlPackedSequence{AV_GADGET_SEQ_OPEN, 0, 100000, 0, 0, 1.0f, 0},
                            MdlPackedSequence{AV_GADGET_SEQ_IDLE, 0, 100000, 0, 0, 1.0f, 0}};
    const std::pair<uint8_t, std::string> streams[] = {{MDL_STREAM_PACKED, MdlWritePackedFile(d)},
                                                       {MDL_STREAM_EXPANDED, MdlWriteExpandedFile(d)},
                                                       {MDL_STREAM_COLLISION, MdlWriteCollisionFile(d)}};
    for (const auto& [stream, bytes] : streams) {
        char16_t path[16];
        FileIdToPathStream(path, fileId, stream);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
}

// The sequence a gadget's model plays ("none" without a model).
std::string PlayedSequence(const IAgentView::CGadgetView* view) {
    const CModel* model = view->m_model ? (const CModel*)HandleGetObject(view->m_model, MODEL_HANDLE_KEY) : nullptr;
    if (!model || !model->m_primary.sequence)
        return "none";
    const uint32_t id = model->m_primary.sequence->id;
    return id == AV_GADGET_SEQ_OPEN ? "open" : id == AV_GADGET_SEQ_IDLE ? "idle" : Hex(id);
}

// Message 32 for an agent of the kind standing at (x, y) facing +x.
PeerMsg AddAgent(AgentId agent, uint32_t value, uint32_t kind, float x, float y) {
    return Msg(32, {U32(agent),          U32(value),          U32(kind),
                    U32(0),              CharTestPair(x, y),  U32(0),
                    CharTestPair(1, 0),  U32(1),              CharTestF32(200),
                    CharTestF32(1),      CharTestF32(20),     U32(7),
                    CharTestF32(10),     U32(0),              U32(0),
                    U32(0),              U32(0),              CharTestPair(0, 0),
                    CharTestPair(INFINITY, INFINITY), U32(0), U32(0),
                    CharTestPair(INFINITY, INFINITY), U32(0)});
}

// The 30-second scene: the camera swings round a named point and back, then its look-at
// moves to the first character; the view narrows and widens, two sounds and a category
// change, a subtitle, a line naming the second character, who then fades to 40 % while
// the first plays an animation, a colour and an effect, a sound at the first character,
// and a fade at the end.
const char* kScene = "8 3 100 200 -50;"
                     "30 1 0 3 0; 30 1 20000 3 0; 29 1 24000 7 1;"
                     "23 1 0 20 45 -10 0; 23 1 10000 40 135 -20 1; 24 1 20000 8;"
                     "25 1 5000 60 1; 26 1 25000 1;"
                     "14 1 1000 4096 80; 16 1 2000 4097 100; 13 1 3000 1 50 500;"
                     "34 1 4000 s:108 5; 40 1 6000 8 s:109; 37 1 7000 8 40 1000; 51 1 8000 7 12345;"
                     "10 1 28000 2000; 1 1 30000 0;"
                     "12 2 15000 500 3; 21 2 16000 10 500; 15 2 17000 7 4098 100";

class CinematicLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kCineLoopKey, kCineLoopCharacter);
        GcTransSetCounter(700);
        GrTestReset();
        s_cineLoopLines = &m_lines;
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    // The authentication peer that sends the client on to the game peer of the instance
    // `mission`, and the game peer that joins the client there and then plays `scene`;
    // *port is the peers' port.
    void StartPeers(CMsgPeer* auth, CMsgPeer* game, uint32_t mission, const std::vector<MsgPeerStep>& scene,
                    uint16_t* port) {
        MsgPeerConfig authConfig = AuthPeer::Config(kCineLoopAuthOctet);
        ASSERT_TRUE(auth->Start(authConfig)) << auth->Error();
        *port = auth->Port();
        auth->Stop();
        authConfig.port = *port;
        ExeAddr gameAddress = Addr(0x7F000000u | kCineLoopGameOctet, *port);
        PeerBytes gameAddressBytes(24);
        GcAddrStore(gameAddressBytes.data(), &gameAddress);
        authConfig.script = {
            MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
            AuthPeer::Send(Msg(9, {U32(701), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
            MsgPeerStep::Expect(100)};
        ASSERT_TRUE(auth->Start(authConfig)) << auth->Error();

        PeerBytes serverTime(8, 0);
        MsgPeerConfig gameConfig = GamePeer::Config(kCineLoopGameOctet, *port);
        gameConfig.script = {
            MsgPeerStep::Expect(1), // the system report
            GamePeer::Send(Msg(365, {U32(0)})),
            GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
            GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                     PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
            MsgPeerStep::Expect(2), // the language report
        };
        for (const MsgPeerStep& step : scene)
            gameConfig.script.push_back(step);
        ASSERT_TRUE(game->Start(gameConfig)) << game->Error();
    }
    void TearDown() override {
        s_cineLoopLines = nullptr;
        if (m_context) {
            OnGame([this] {
                CinematicCliReset();
                // The game removes its agents first: their objects and views go with them.
                AgentRemoveAll(true);
                if (m_path) {
                    Map()->path = m_ownPath;
                    PathDestroy(m_path);
                    m_path = nullptr;
                }
                MapDestroy();
                AvShutdown();
                AvSeamSetFactories(nullptr);
                SndObserverStop();
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kCineLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            // The game's one context is the interactive one: the views' models are
            // graphics objects made inside the message handling.
            PropContextGet()->flags = 0;
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, CineLoopListener, nullptr, nullptr);
            for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_MISSION_MAP_LOAD, UI_MSG_CINEMATIC_CAMERA_QUERY, UI_MSG_CINEMATIC_STARTED,
                                UI_MSG_CINEMATIC_ENDED, UI_MSG_CINEMATIC_FADE, UI_MSG_CINEMATIC_COLOUR,
                                UI_MSG_CINEMATIC_EFFECT_70, UI_MSG_CINEMATIC_SUBTITLE, UI_MSG_GADGET_TEXT,
                                UI_MSG_GADGET_LONG_TEXT})
                FrameSubscribe(listener, id);
            // The world: agents on a 3000-unit square with views of the real kind (the
            // chest's and the lever's models in the archive, the characters' default
            // figures); an empty map with the two props the server names and a path whose
            // planes are prop 6's layers 0 to 2.
            const float rect[4] = {0, 0, 3000, 3000};
            AgentSetWorldDims(rect);
            AvSeamSetFactories(nullptr);
            AvInitialize();
            WriteGadgetModel(kChestFile);
            WriteGadgetModel(kLeverFile);
            ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
            Props* props = Map()->props;
            for (uint32_t i = 0; i < 2; ++i) {
                PropRecord record{};
                record.position[0] = 100.0f + 40.0f * (float)i;
                record.position[1] = 260.0f;
                record.scale = 1;
                PropsAddProp(props, PropsCreateProp(props, i, u"gate.mdl", record));
            }
            const uint16_t ids[2][2] = {{kAnimatedProp, 0}, {kGateProp, 1}};
            PropsSetIdTable(props, 2, ids);
            PcwChunk chunk;
            chunk.planes = {PcwSquarePlane(0, 0, 3000, 3000), PcwSquarePlane(130, 250, 150, 270),
                            PcwSquarePlane(130, 250, 150, 270), PcwSquarePlane(130, 250, 150, 270)};
            chunk.propList = {0, 1, 1, 1};
            const std::vector<uint8_t> bytes = PcwBloated(chunk);
            m_path = PathCreateFromData(nullptr, (uint32_t)bytes.size(), bytes.data(), nullptr);
            ASSERT_TRUE(m_path);
            m_ownPath = Map()->path;
            Map()->path = m_path;
            MapSetPropPlaneEnabled(kGateProp, 0, 0); // the gate's layer 0 starts closed
            MissionCliSetCharacterId(kCineLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
            SndObserverStart();
            SndObserverWatchControls(true);
            CinematicSeamClearCalls();
            GadgetSeamClearCalls();
        });
    }
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }

    static MapContext* Map() { return (MapContext*)PropContextGetSlot(PROP_SLOT_MAP); }

    std::vector<std::string> m_lines;
    Path* m_path = nullptr;
    void* m_ownPath = nullptr;
};

std::vector<MsgPeerStep> SceneScript() {
    std::vector<MsgPeerStep> steps = {
        // Gadgets: a chest and a lever type, a type without views.
        GamePeer::Send(Msg(262, {U32(kChestType), U32(kChestFile), U32(6), U32(100), Text(u"\x0120")})),
        GamePeer::Send(Msg(262, {U32(kLeverType), U32(kLeverFile), U32(2), U32(100), Text(u"\x0121")})),
        GamePeer::Send(Msg(263, {U32(kBannerType)})),
        // The agents: two characters, the cinematic agent and three gadgets.
        GamePeer::Send(AddAgent(kFirstActor, CHAR_CLASS_MONSTER_BASE + 2, QV_AGENTDEF_CHAR, 140, 230)),
        GamePeer::Send(AddAgent(kSecondActor, CHAR_CLASS_MONSTER_BASE + 2, QV_AGENTDEF_CHAR, 60, 180)),
        GamePeer::Send(AddAgent(kCineAgent, 0, 5, 100, 200)),
        GamePeer::Send(AddAgent(kChest, kChestType, QV_AGENTDEF_GADGET, 150, 250)),
        GamePeer::Send(AddAgent(kLever, kLeverType, QV_AGENTDEF_GADGET, 120, 180)),
        GamePeer::Send(AddAgent(kBanner, kBannerType, QV_AGENTDEF_GADGET, 90, 240)),
        // The chest gets a name and a team and opens; the lever shows a value, opens with
        // its switch (bit 5) on, closes keeping it, and is reset; the banner only keeps
        // its state.
        GamePeer::Send(Msg(274, {U32(kChest), Text(u"\x0124")})),
        GamePeer::Send(Msg(275, {U32(kChest), U32(2)})),
        GamePeer::Send(Msg(276, {U32(kChest), U32(1)})),
        GamePeer::Send(Msg(273, {U32(kLever), U32(3)})),
        GamePeer::Send(Msg(276, {U32(kLever), U32(0x21)})),
        GamePeer::Send(Msg(276, {U32(kLever), U32(0x20)})),
        GamePeer::Send(Msg(268, {U32(kLever)})),
        GamePeer::Send(Msg(276, {U32(kBanner), U32(0x21)})),
        // A second chest opens and is removed: its view and object go with it.
        GamePeer::Send(AddAgent(kGoneChest, kChestType, QV_AGENTDEF_GADGET, 170, 250)),
        GamePeer::Send(Msg(276, {U32(kGoneChest), U32(1)})),
        GamePeer::Send(Msg(33, {U32(kGoneChest)})),
        // The props: one plays its open sequence once; the gate is coloured, takes its
        // variations, its team's colour and opens layer 0 while closing layer 2.
        GamePeer::Send(Msg(269, {U32(kAnimatedProp), U32(1), U32(1)})),
        GamePeer::Send(Msg(270, {U32(kGateProp), U32(3)})),
        GamePeer::Send(Msg(270, {U32(kGateProp), U32(0)})),
        GamePeer::Send(Msg(271, {U32(kGateProp), U32(2)})),
        GamePeer::Send(Msg(272, {U32(kGateProp), U32(0b100), U32(0b101)})),
        // The interaction's texts.
        GamePeer::Send(Msg(264, {U32(3), Text(u"\x0108")})),
        GamePeer::Send(Msg(266, {Text(u"\x0108\x8101")})),
        GamePeer::Send(Msg(266, {Text(u"\x0109")})),
        GamePeer::Send(Msg(267, {U32(5)})),
    };
    const std::vector<uint8_t> scene = CineScriptAssemble(kScene);
    const size_t third = scene.size() / 3;
    for (size_t at = 0; at < scene.size(); at += third) {
        const size_t n = std::min(third, scene.size() - at);
        steps.push_back(GamePeer::Send(
            Msg(259, {U32((uint32_t)n), Blob(PeerBytes(scene.begin() + (ptrdiff_t)at, scene.begin() + (ptrdiff_t)(at + n)))})));
    }
    steps.push_back(GamePeer::Send(Msg(259, {U32(0), Blob({})})));
    steps.push_back(GamePeer::Send(Msg(257, {U32(7), U32(kFirstActor), Text(u"\x0122")})));
    steps.push_back(GamePeer::Send(Msg(257, {U32(8), U32(kSecondActor), Text(u"\x0123")})));
    steps.push_back(GamePeer::Send(Msg(258, {})));
    steps.push_back(GamePeer::Send(Msg(255, {U32(1)})));
    steps.push_back(GamePeer::Send(Msg(255, {U32(2)})));
    steps.push_back(GamePeer::Send(Msg(260, {})));
    steps.push_back(GamePeer::Send(Msg(264, {U32(99), Text(u"\x0108")}))); // the end of the peer's part
    steps.push_back(MsgPeerStep::Expect(100));
    return steps;
}

TEST_F(CinematicLoopbackTest, AScenePlaysAndPutsEverythingBack) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartPeers(&auth, &game, mission, SceneScript(), &port));
    StartClient(port);
    float volumesBefore[5] = {};
    OnGame([&] {
        for (unsigned t = 0; t < 5; ++t)
            volumesBefore[t] = SndGetVolume(t);
    });
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return Has(m_lines, "ui 100000a2 99");
    })) << "game: " << game.Error() << Joined(m_lines);

    // The game camera's frames, 0.5 s apart, until the script has ended.
    std::ostringstream text;
    for (const std::string& line : m_lines)
        text << line << "\n";
    m_lines.clear();
    OnGame([&] {
        char line[200];
        float fadeTarget = 1.0f;
        for (int frame = 1; frame <= 80 && CinematicCliIsRunning(); ++frame) {
            float position[3], lookAt[3], fov;
            uint32_t flags;
            CinematicCliUpdate(0.5f, position, lookAt, &fov, &flags);
            for (const std::string& ui : m_lines)
                text << ui << "\n";
            m_lines.clear();
            const IAgentView::CCharView* faded = AvCharFind(kSecondActor);
            if (faded && faded->m_alphaTarget != fadeTarget) {
                fadeTarget = faded->m_alphaTarget;
                text << "character " << kSecondActor << " fades to " << fadeTarget << "\n";
            }
            snprintf(line, sizeof(line), "t=%4.1f camera (%.3f, %.3f, %.3f) look-at (%.3f, %.3f, %.3f) fov %.4f flags %u\n",
                     0.5 * frame, position[0], position[1], position[2], lookAt[0], lookAt[1], lookAt[2], fov, flags);
            text << line;
        }
        text << "running after the scene: " << CinematicCliIsRunning() << "\n";
        ASSERT_TRUE(AvCharFind(kSecondActor));
        EXPECT_EQ(AvCharFind(kSecondActor)->m_alphaTarget, 1.0f) << "the end brings the token back to full opacity";
        text << "character " << kSecondActor << " after the scene: opacity " << AvCharFind(kSecondActor)->m_alphaTarget
             << "\n";
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i) {
            if (call->kind == SND_OBSERVED_PLAY) {
                text << "sound play " << Units(call->name) << " flags " << Hex(call->flags);
                const float* at = call->info.position;
                if (at[0] || at[1] || at[2])
                    text << " at (" << at[0] << ", " << at[1] << ", " << at[2] << ")";
                text << "\n";
            }
            else if (call->kind == SND_OBSERVED_STOP)
                text << "sound stop fade " << call->fadeMs << " ms\n";
            else if (call->kind == SND_OBSERVED_SET_SOUND_VOLUME)
                text << "sound volume " << call->volume << "\n";
        }
        for (unsigned i = 0; i < CinematicSeamCallCount(); ++i)
            text << "cinematic seam " << CinematicSeamCall(i) << "\n";
        for (unsigned i = 0; i < GadgetSeamCallCount(); ++i)
            text << "gadget seam " << GadgetSeamCall(i) << "\n";
        for (unsigned t = 0; t < 5; ++t)
            EXPECT_NEAR(SndGetVolume(t), volumesBefore[t], 0.002f) << "sound type " << t;
        // Every sound that started was stopped (its handle is closed by now).
        unsigned started = 0, stopped = 0;
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i) {
            started += call->kind == SND_OBSERVED_PLAY && call->handle;
            stopped += call->kind == SND_OBSERVED_STOP;
        }
        EXPECT_EQ(stopped, started);
        text << "type 4: " << Units(GadgetCliGetType(4)->name) << " flags " << GadgetCliGetType(4)->typeFlags
             << "; type 6 flags " << GadgetCliGetType(6)->typeFlags << "\n";

        // What the scene leaves in the clients.
        EXPECT_EQ(CinematicCliGetAgent(), kCineAgent);
        text << "cinematic agent " << CinematicCliGetAgent() << "\n";
        for (AgentId agent : {kFirstActor, kSecondActor}) {
            float p[3];
            AvGetPosition(p, agent);
            EXPECT_TRUE(CharCliCharGet(agent) && AvValidate(agent)) << "character " << agent;
            text << "character " << agent << (CharCliCharGet(agent) ? " made" : " none")
                 << (AvValidate(agent) ? " with view" : "") << " at (" << p[0] << ", " << p[1] << ", " << p[2]
                 << ") height " << AvGetHeight(agent) << "\n";
        }
        for (AgentId agent : {kChest, kLever, kBanner}) {
            const IAgentView::CGadgetView* view = GadgetViewFind(agent);
            text << "gadget " << agent << " name " << Units(GadgetCliGetName(agent));
            if (view)
                text << " view " << (view->m_flags & AV_FLAG_SHOWN ? "open" : "closed") << " playing "
                     << PlayedSequence(view) << " client word " << AvGadgetGetClientWord(agent);
            else
                text << " no view";
            text << "\n";
        }
        ASSERT_TRUE(GadgetViewFind(kChest) && GadgetViewFind(kLever));
        EXPECT_TRUE(GadgetViewFind(kChest)->m_flags & AV_FLAG_SHOWN) << "the chest opened";
        EXPECT_EQ(PlayedSequence(GadgetViewFind(kChest)), "open");
        EXPECT_EQ(PlayedSequence(GadgetViewFind(kLever)), "idle") << "the lever opened and closed again";
        EXPECT_FALSE(GadgetViewFind(kBanner)) << "type 6 has no views";
        EXPECT_FALSE(AgentExists(kGoneChest) || GadgetViewFind(kGoneChest)) << "the removed chest";
        text << "gadget " << kGoneChest << (AgentExists(kGoneChest) ? " exists" : " removed")
             << (GadgetViewFind(kGoneChest) ? " with view" : " without view") << "\n";
        Props* props = Map()->props;
        for (unsigned i = 0; i < props->propArray.Count(); ++i) {
            const IProps::Prop* prop = props->propArray[i];
            text << "prop " << prop->idRecord->id << " sequence " << Hex(prop->sequenceId) << " flags "
                 << prop->sequenceFlags;
            if (prop->colorIndex) {
                const PropColor& colour = props->colors.Data()[prop->colorIndex];
                text << " colour";
                for (float v : colour.value)
                    text << " " << v;
            }
            if (prop->textureFnIndex) {
                const PropTextureFn& fn = props->textureFns.Data()[prop->textureFnIndex];
                text << " texture key " << fn.key << (fn.callback == GadgetCliTeamColour ? " team colour" : " other");
            }
            text << "\n";
        }
        text << "gate layers:";
        for (unsigned plane = 1; plane <= 3; ++plane)
            text << " " << (m_path->planeFlags[plane] & PATH_PLANE_CLOSED ? "closed" : "open");
        text << "\n";
        EXPECT_EQ(m_path->planeFlags[1] & PATH_PLANE_CLOSED, 0u) << "layer 0: clear in the open bits";
        EXPECT_EQ(m_path->planeFlags[3] & PATH_PLANE_CLOSED, PATH_PLANE_CLOSED) << "layer 2: set in them";
    });
    ExpectSourceFile("Tests/Game/Cinematic/CinematicLoopback.txt", text.str());
}

// ---- the game camera -----------------------------------------------------------------------------

// The camera's scene: a cut at 2 s (the angle jumps, the look-at point stays), then from
// 4 s to 8 s the look-at point glides from the named point to the first character while
// the angle turns from 160 to -150 degrees, nearer and wider; the script ends at 10 s.
const char* kCameraScene = "8 3 100 200 -50;"
                           "30 1 0 3 0; 30 1 4000 3 0; 29 1 8000 7 1;"
                           "23 1 0 300 45 20 0; 23 1 2000 250 160 25 0; 23 1 4000 250 160 25 0;"
                           "23 1 8000 400 -150 30 1;"
                           "25 1 0 50 0; 25 1 4000 50 0; 25 1 8000 70 1;"
                           "1 1 10000 0";

std::vector<MsgPeerStep> CameraSceneScript() {
    const std::vector<uint8_t> scene = CineScriptAssemble(kCameraScene);
    return {
        GamePeer::Send(AddAgent(kFirstActor, CHAR_CLASS_MONSTER_BASE + 2, QV_AGENTDEF_CHAR, 140, 230)),
        GamePeer::Send(Msg(259, {U32((uint32_t)scene.size()), Blob(PeerBytes(scene.begin(), scene.end()))})),
        GamePeer::Send(Msg(259, {U32(0), Blob({})})),
        GamePeer::Send(Msg(257, {U32(7), U32(kFirstActor), Text(u"\x0122")})),
        GamePeer::Send(Msg(258, {})),
        GamePeer::Send(Msg(255, {U32(1)})),
        GamePeer::Send(Msg(260, {})),
        GamePeer::Send(Msg(264, {U32(99), Text(u"\x0108")})), // the end of the peer's part
        MsgPeerStep::Expect(100),
    };
}

// The cinematic camera the game camera was given in its last frame.
struct GivenShot {
    float eye[3], target[3], fov;
    uint32_t flags;
    bool asked;
};
GivenShot s_given;

void GivenCamera(float dt, float eye[3], float target[3], float* fov, uint32_t* flags) {
    CinematicCliUpdate(dt, eye, target, fov, flags);
    memcpy(s_given.eye, eye, sizeof(s_given.eye));
    memcpy(s_given.target, target, sizeof(s_given.target));
    s_given.fov = *fov;
    s_given.flags = *flags;
    s_given.asked = true;
}

class CinematicCameraLoopbackTest : public CinematicLoopbackTest {
protected:
    // Logs in, plays the camera scene over loopback and runs the game camera every 0.04 s
    // of the frame clock (a blend closes 40 % of its gap a frame); the trace goes to the
    // golden text, every frame of the blend and every fifth of the rest.
    void Run() {
        const uint32_t mission = InstanceMission();
        ASSERT_NE(mission, MISSIONS);
        CMsgPeer auth, game;
        uint16_t port = 0;
        ASSERT_NO_FATAL_FAILURE(StartPeers(&auth, &game, mission, CameraSceneScript(), &port));
        StartClient(port);
        ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
        OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
        ASSERT_TRUE(PumpUntil([&] {
            OnGame([] { GcFlushTick(0); });
            return Has(m_lines, "ui 100000a2 99");
        })) << "game: " << game.Error() << Joined(m_lines);

        std::string text;
        OnGame([&] {
            GmCamTestStartFresh();
            GmCamScene scene = GmCamGetScene();
            scene.cinematicCamera = GivenCamera;
            GmCamSetScene(&scene);
            GmCamRig& rig = GmCamGet()->m_rig;
            rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION; // no ground in this world
            // What the game view does: the views report the controlled agent, the
            // cinematic module its start.
            GmCamSetAgent(kFirstActor);
            ASSERT_TRUE(CinematicCliIsRunning());
            GmCamSetRequest(GM_CAM_MODE_CINEMATIC, 1);
            float eye[3] = {}, target[3] = {}, fov = 0.0f;
            unsigned cuts = 0, blends = 0, after = 0;
            for (int frame = 1; frame <= 300 && after < 5; ++frame) {
                s_given = {};
                const bool cinematic = GmCamGetRequest(GM_CAM_MODE_CINEMATIC) != 0;
                GmCamUpdate(0.04f, eye, target, &fov);
                if (s_given.asked && !(s_given.flags & 2)) {
                    // A cut shows the cinematic camera as it is.
                    EXPECT_EQ(memcmp(eye, s_given.eye, sizeof(eye)), 0) << "frame " << frame;
                    EXPECT_EQ(memcmp(target, s_given.target, sizeof(target)), 0) << "frame " << frame;
                    ++cuts;
                }
                blends += s_given.asked && (s_given.flags & 2);
                after += !cinematic;
                if (frame % 5 && !(s_given.flags & 3) && cinematic)
                    continue;
                text += GoldenLine("%3d %s eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.4f", frame,
                                   cinematic ? "cinematic" : "follow   ", eye[0], eye[1], eye[2], target[0], target[1],
                                   target[2], fov);
                if (s_given.asked)
                    text += GoldenLine("    given eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.4f flags %u",
                                       s_given.eye[0], s_given.eye[1], s_given.eye[2], s_given.target[0],
                                       s_given.target[1], s_given.target[2], s_given.fov, s_given.flags);
            }
            EXPECT_GT(cuts, 0u);
            EXPECT_GT(blends, 0u);
            EXPECT_EQ(after, 5u) << "the end flag handed the view to the follow camera";
            EXPECT_FALSE(CinematicCliIsRunning());
            GmCamReset();
            GmCamSetScene(nullptr);
            GmCamTestStartFresh();
        });
        ExpectSourceFile("Tests/Game/Cinematic/CinematicCameraLoopback.txt", text);
    }
};

TEST_F(CinematicCameraLoopbackTest, ACutAndABlendedShotDriveTheGameCamera) {
    Run();
}

TEST_F(CinematicCameraLoopbackTest, TheSameSceneDrivesTheSameCameraAgain) {
    Run();
}

} // namespace CinematicLoopbackTestLocal
