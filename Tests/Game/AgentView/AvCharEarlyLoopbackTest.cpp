// Characters the game server announces before any map, over a loopback connection to the
// network client, on a drawing device with the agent views down as before the first map:
// after the handshake the server sets the agents' clock, or joins the client to a mission
// without a map, then adds a player character and a gadget. Nothing asserts and no view is
// kept for them; then the server loads a map, which starts the agent views as the game's
// frame does, and the characters and gadgets it adds afterwards have views, the
// character's with its markers, and a frame is drawn with them. The agents added before
// the map are still there.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Game/AgentView/AvLoopback.h"

#include "Engine/Map/Map.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Const/ConstMission.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Tests/Support/TestSupport.h"

namespace AvCharEarlyLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::U32;

constexpr uint32_t kPlayerClass = CHAR_CLASS_PLAYER_BASE;
constexpr uint32_t kGadgetId = 7;
const float kEye[3] = {4850, 4600, -400};
const float kTarget[3] = {4850, 5000, 0};

// A mission the server can join the client to: one of the instance type.
uint32_t InstanceMission() {
    for (uint32_t m = 0; m < MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->type == 2)
            return m;
    return MISSIONS;
}

// The agents' message that adds the agent of the definition (1 a character, 2 a gadget)
// with the creation value (its class, its gadget).
PeerMsg AddAgentMsg(AgentId agent, uint32_t def, uint32_t creationValue, float x) {
    const std::string line = "0 32 agent=" + std::to_string(agent) + " creationValue=" + std::to_string(creationValue) +
                             " def=" + std::to_string(def) + " flags=0 position=" + std::to_string((int)x) +
                             ",5000 facing=1,0 facingMode=1 maxSpeed=200 moveSpeed=1 boundingRadius=20 teamRadius=5 "
                             "targetPoint=inf,inf segmentPoint=inf,inf\n";
    std::vector<AgentTraceStep> steps;
    std::string error;
    EXPECT_TRUE(AgentTraceParse(line, &steps, &error)) << error;
    return steps.empty() ? PeerMsg{} : AgentTracePeerMsg(steps[0]);
}

PeerMsg SetTimeMsg() {
    std::vector<AgentTraceStep> steps;
    std::string error;
    EXPECT_TRUE(AgentTraceParse("0 31 time=1000\n", &steps, &error)) << error;
    return steps.empty() ? PeerMsg{} : AgentTracePeerMsg(steps[0]);
}

PeerMsg JoinMsg(uint32_t mission) {
    return Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)});
}

// The join that loads a map, and the in-place map change.
PeerMsg JoinAndLoadMsg(uint32_t mission) {
    return Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242), PeerField{},
                     U32(0), U32(64), U32(1), GamePeer::Text(u"Own"), AuthPeer::Blob(PeerBytes(8, 0))});
}
PeerMsg MapChangeMsg() {
    return Msg(404, {U32(4243), PeerField{}, U32(0), U32(255), U32(2), AuthPeer::Blob(PeerBytes(8, 0))});
}

// What the game's frame does with a map load: it takes the map and starts the agent views
// on it (ending those of a map it replaces).
bool s_viewsUp;
unsigned s_mapLoads;
int32_t MapFrame(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId != UI_MSG_MISSION_MAP_LOAD || !msg)
        return FrameDefProc(hdr, msg, result);
    MissionCliMapLoad* load = (MissionCliMapLoad*)msg;
    *load->accept = 1;
    ++s_mapLoads;
    if (s_viewsUp)
        AvShutdown();
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect);
    AvInitialize();
    s_viewsUp = true;
    return 0;
}

class AvCharEarlyLoopbackTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        // Real character views, characters and gadgets through their clients' objects, as
        // the game registers them (the fixture's world has test objects).
        UseRealCharViews();
        AgentRegisterDef(QV_AGENTDEF_CHAR, CharCliCreateCharObject);
        PropContextSetSlot(PROP_SLOT_GADGET, GadgetCliContextCreate());
        FrameSubscribe(FrameCreate(0, 0, 0, MapFrame, nullptr, nullptr), UI_MSG_MISSION_MAP_LOAD);
        s_viewsUp = true; // the fixture started them
    }
    void TearDown() override {
        if (!s_viewsUp)
            AvInitialize(); // the fixture's end stops the views
        // The gadgets' objects go before their client.
        AgentRemoveAll(true);
        if (void* gadgets = PropContextGetSlot(PROP_SLOT_GADGET)) {
            GadgetCliContextDestroy(gadgets);
            PropContextSetSlot(PROP_SLOT_GADGET, nullptr);
        }
        AvTest::TearDown();
    }
};

TEST_F(AvCharEarlyLoopbackTest, CharactersAnnouncedBeforeTheMapAssertNothingAndTheMapLoadStartsTheViews) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    struct Case {
        const char* name;
        PeerMsg first; // after the handshake
        PeerMsg load;  // the map load that follows the early agents
    } cases[] = {
        {"the agents' clock first, then a join with its map", SetTimeMsg(), JoinAndLoadMsg(mission)},
        {"a join without a map first, then a map change", JoinMsg(mission), MapChangeMsg()},
    };
    uint8_t octet = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvShutdown(); // as before the first map
        s_viewsUp = false;
        s_mapLoads = 0;
        ASSERT_TRUE(PropIsInteractive() && GrDeviceIsCreated()) << "a context that draws markers";
        const std::vector<PeerMsg> messages = {
            c.first,
            AddAgentMsg(1, QV_AGENTDEF_CHAR, kPlayerClass + 1, 4700),
            AddAgentMsg(2, QV_AGENTDEF_GADGET, kGadgetId, 4800),
            c.load,
            AddAgentMsg(3, QV_AGENTDEF_CHAR, kPlayerClass + 2, 4900),
            AddAgentMsg(4, QV_AGENTDEF_GADGET, kGadgetId, 5000),
        };
        constexpr size_t kBeforeMap = 3;
        AvLoopbackFeed feed;
        ASSERT_TRUE(feed.Start(messages, octet++)) << feed.Error();
        {
            AssertCapture capture;
            for (size_t i = 0; i < messages.size(); ++i) {
                ASSERT_TRUE(feed.Deliver(i)) << "message " << i << ": " << feed.Error();
                if (i + 1 == kBeforeMap) {
                    EXPECT_EQ(s_mapLoads, 0u);
                    EXPECT_TRUE(AgentExists(1) && AgentExists(2)) << "the early agents were added";
                    EXPECT_TRUE(CharCliCharGet(1)) << "the character client made the character's object";
                    EXPECT_FALSE(ManagerFindAgent(1)) << "no views before the map";
                    EXPECT_FALSE(ManagerFindAgent(2));
                }
            }
            // A frame drawn with the views the map started.
            AvSetEye(kEye, kTarget);
            AvUpdate(0.016f);
            TArray<HGrModel> list;
            AvCollectModels(0.016f, &list, nullptr, nullptr);
            ArrayClear(&list);
            for (const CapturedAssert& report : capture.Reports())
                ADD_FAILURE() << report.expression << " (" << report.file << ":" << report.line << ")";
        }
        EXPECT_EQ(s_mapLoads, 1u) << "the map was loaded";
        EXPECT_TRUE(AgentExists(1) && AgentExists(2)) << "the early agents are kept";
        const IAgentView::CCharView* view = AvCharFind(3);
        ASSERT_TRUE(view) << "the character added after the map has its view";
        EXPECT_TRUE(view->m_marker.barModel) << "with its markers";
        EXPECT_TRUE(view->m_marker.pointer);
        EXPECT_TRUE(ManagerFindGadgetView(4)) << "the gadget added after the map has its view";
        feed.Stop();
    }
}

} // namespace AvCharEarlyLoopbackTestLocal
