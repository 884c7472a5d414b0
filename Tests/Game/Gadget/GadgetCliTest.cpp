// The gadget client: types, gadget objects with real gadget views, the texts of gadget
// interactions and the props of an empty map driven by the server's messages, each
// message handed to its receive row as the message layer decodes it.
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Game/AgentView/AvTestView.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GadgetCliTestLocal {

// Looks for text as a substring of a captured line and stops at the first hit, so a test can name
// just the stable part of a message. It tells that a line was logged at some point since capture
// began, not how often or by which call.
bool Logged(const std::string& text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class GadgetCliTest : public FrameTest {
protected:
    // The order matters: the gadget client's context fills its slot before a test creates agents,
    // because their views read types from it. An early return after a fatal failure leaves
    // m_agents null, which TearDown uses as its sign that the world was not set up.
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_GADGET_INTERACTION, 4}, {UI_MSG_GADGET_TEXT, 3}, {UI_MSG_GADGET_LONG_TEXT, 3}});
        m_archive = std::make_unique<FrTestArchive>(); // the views name their files by archive ids
        m_agents = std::make_unique<AgentTestScope>();
        AgentTestSetUpWorld();
        // Gadget views of the real kind (they read their type from the gadget client).
        static const AvSeamFactories s_views = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            nullptr,
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_views);
        AvInitialize();
        PropContextSetSlot(PROP_SLOT_GADGET, GadgetCliContextCreate());
        // The call record starts empty here, so the lists a test compares hold its own calls and
        // nothing from the set-up.
        GadgetSeamClearCalls();
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        // Capture ends before anything is taken down, which keeps lines logged by the removal of
        // agents and contexts out of the record.
        m_log.reset();
        if (m_agents) {
            // Agents go first, while the view layer and the gadget client's context still exist
            // for whatever their removal calls. The context is destroyed next, and its slot is
            // then cleared so that no dangling pointer stays behind.
            AgentRemoveAll(true);
            AvShutdown();
            AvSeamSetFactories(nullptr);
            GadgetCliContextDestroy(PropContextGetSlot(PROP_SLOT_GADGET));
            PropContextSetSlot(PROP_SLOT_GADGET, nullptr);
            m_agents.reset();
        }
        m_archive.reset();
        GadgetSeamClearCalls();
        m_recorder.reset();
        FrameTest::TearDown();
    }

    // Reads the message id from the record's first four bytes, finds the receive row whose first
    // command equals it and runs that row. The record must already have the layout the row
    // expects, since no size is passed along. A dispatch result other than 1, or an id without a
    // row, fails the test without stopping it.
    static void Deliver(const void* record) {
        uint32_t id;
        memcpy(&id, record, 4);
        const GcGameModuleRows* rows = GadgetCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == id) {
                EXPECT_EQ(rows->recvRows[i].dispatch(record, nullptr), 1u);
                return;
            }
        ADD_FAILURE() << "no row " << id;
    }
    // Word 0 is the message id and the rest are its fields in order. The vector is taken by value
    // and so lives until the dispatch returns.
    static void Words(std::vector<uint32_t> record) { Deliver(record.data()); }
    // Defines or redefines a type through message 262. The record's last field before the name is
    // fixed at 100. At most 31 units of the name are copied into a zeroed array of 32, so a
    // terminator remains even when a longer name is cut.
    static void Type(uint32_t type, uint32_t value, uint32_t flags, const char16_t* name = u"") {
        struct {
            uint32_t id, type, value, typeFlags, value2;
            char16_t name[32];
        } record = {262, type, value, flags, 100, {}};
        for (unsigned i = 0; name[i] && i < 31; ++i)
            record.name[i] = name[i];
        Deliver(&record);
    }
    // Sends one text of up to 121 units; the 122nd stays zero as the terminator.
    static void Text(uint32_t id, const char16_t* text) {
        struct {
            uint32_t id;
            char16_t text[122];
        } record = {id, {}};
        for (unsigned i = 0; text[i] && i < 121; ++i)
            record.text[i] = text[i];
        Deliver(&record);
    }
    // Gives one agent its own name through message 274, cut at 31 units as in Type.
    static void OwnName(uint32_t agent, const char16_t* name) {
        struct {
            uint32_t id, agent;
            char16_t name[32];
        } record = {274, agent, {}};
        for (unsigned i = 0; name[i] && i < 31; ++i)
            record.name[i] = name[i];
        Deliver(&record);
    }
    // A gadget agent of the type in both worlds, its addition delivered.
    static void Gadget(AgentId agent, uint32_t type) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            AgentCreateInfo info;
            info.agent = agent;
            // The type id travels as the agent's creation value, which is how the gadget client
            // learns the type of a new agent.
            info.creationValue = type;
            info.def = QV_AGENTDEF_GADGET;
            info.position = AgentTestPoint(1000, 1000);
            info.facingMode = 1;
            info.boundingRadius = 20;
            // Each world has its own timer, so the movement's start time is read from the world
            // the agent is being created in.
            info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            AgAgentCreate(world, info);
        }
        AgentUpdate(0);
    }
    // Copies the recorded calls in order, so comparing with an expected list checks their number,
    // order and arguments at once.
    static std::vector<std::string> SeamCalls() {
        std::vector<std::string> calls;
        for (unsigned i = 0; i < GadgetSeamCallCount(); ++i)
            calls.push_back(GadgetSeamCall(i));
        return calls;
    }
    // Returns the recorder's own list by reference, which lets a test clear it between steps.
    std::vector<UiMsgRecord>& Messages() { return m_recorder->Messages(); }

    std::unique_ptr<UiMsgRecorder> m_recorder;
    std::unique_ptr<FrTestArchive> m_archive;
    std::unique_ptr<AgentTestScope> m_agents;
    std::unique_ptr<LogCapture> m_log;
};

// A type marked without views before its agents appear: their objects skip every view
// call; an agent made before keeps its view and its calls.
TEST_F(GadgetCliTest, ATypeWithoutViewsHoldsForAgentsMadeAfterIt) {
    // Agent 10 is created while type 4 still has views. Message 263 then changes the type, and
    // agent 11 is created after it.
    Type(4, 0, 0);
    Gadget(10, 4);
    Words({263, 4});
    Gadget(11, 4);
    EXPECT_TRUE(AvValidate(10));
    EXPECT_FALSE(AvValidate(11));
    // Both agents get the same four messages, so the single set of calls expected below, all for
    // agent 10, shows that agent 11 was skipped.
    for (AgentId agent : {10u, 11u}) {
        Words({268, agent});
        Words({273, agent, 7});
        Words({275, agent, 3});
        Words({276, agent, 0x20});
    }
    // The state 0x20 arrives as flag 1 because bit five is set. Team 3 fails the mission client's
    // check and is logged, yet the call with 3 is still made.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"AvGadgetReset 10", "AvGadgetSetValue 10 7", "AvGadgetSetTeam 10 3",
                                                     "AvGadgetSetFlag 10 1"}));
    EXPECT_TRUE(Logged("MissionCliValidateTeam(teamToken)"));
    // Messages naming no gadget do nothing.
    GadgetSeamClearCalls();
    Words({268, 99});
    Words({276, 99, 0x20});
    EXPECT_TRUE(SeamCalls().empty());
}

// The steps share one gadget, so each result depends on the state left by the step before. 0x21
// sets bit five and gives a call with 1; 0x01 clears it and gives a call with 0. 0x03 and 0x02
// change lower bits while bit five stays clear, so no call follows.
TEST_F(GadgetCliTest, TheSwitchFollowsChangesOfBitFive) {
    Type(4, 0, 0);
    Gadget(10, 4);
    struct Step {
        uint32_t state;
        std::vector<std::string> calls;
    } steps[] = {
        {0x21, {"AvGadgetSetFlag 10 1"}},
        {0x01, {"AvGadgetSetFlag 10 0"}},
        {0x03, {}},
        {0x02, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.state);
        // Clearing here limits each comparison to the calls of one step.
        GadgetSeamClearCalls();
        Words({276, 10, s.state});
        EXPECT_EQ(SeamCalls(), s.calls);
    }
}

TEST_F(GadgetCliTest, TextsReachTheInterface) {
    // Pieces sent with 266 are held back: after two of them and one 267 there is a single
    // interface message, carrying the word of the 267.
    Text(266, u"\x0108");
    Text(266, u"\x0109");
    Words({267, 5});
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].words[0], 5u);
    Messages().clear();
    // Nothing pending: null; an invalid joined text: null and a log line.
    Words({267, 6});
    Text(266, u"\x0001");
    Words({267, 7});
    ASSERT_EQ(Messages().size(), 2u);
    for (const UiMsgRecord& m : Messages()) {
        const char16_t* none;
        // The payload is a 32-bit value followed by a pointer. Alignment puts the pointer at byte
        // 8, which is word 2, with word 1 as padding. Copying the bytes avoids reading a pointer
        // through an array of words.
        memcpy(&none, &m.words[2], sizeof(none));
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_TRUE(Logged("Invalid coded string received from server"));
}

// The joined text, read while the broadcast runs.
TEST_F(GadgetCliTest, PiecesOfTextJoinIntoOne) {
    // The frame's procedure is a lambda without captures, as a plain function pointer requires, so
    // it can reach the result only through a static. It is cleared first because a static outlives
    // a run of the test.
    static std::u16string s_seen;
    s_seen.clear();
    const uint32_t frame = FrameCreate(0, 0, 0,
                                       [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                                           if (hdr->msgId != UI_MSG_GADGET_LONG_TEXT)
                                               return FrameDefProc(hdr, msg, result);
                                           struct P {
                                               uint32_t value;
                                               const char16_t* text;
                                           };
                                           const P* p = (const P*)msg;
                                           // The text is copied during the call, so the comparison
                                           // below does not depend on how long the sender keeps
                                           // its buffer. A null pointer becomes a visible word
                                           // instead of being read.
                                           s_seen = p->text ? p->text : u"(null)";
                                           return 1;
                                       },
                                       nullptr, nullptr);
    // The message is broadcast to subscribers, so the frame has to subscribe before the 267 is
    // delivered.
    FrameSubscribe(frame, UI_MSG_GADGET_LONG_TEXT);
    Text(266, u"\x0108\x8101");
    Text(266, u"\x0109");
    Words({267, 5});
    // The pieces are joined in order of arrival with nothing between them: two units and then one
    // give three.
    EXPECT_EQ(s_seen, std::u16string(u"\x0108\x8101\x0109"));
}

TEST_F(GadgetCliTest, ShortTextsAreCheckedBeforeTheyAreShown) {
    struct {
        uint32_t id, value;
        char16_t text[122];
    } m264 = {264, 3, {0x108}};
    Deliver(&m264);
    struct {
        uint32_t id, first;
        char16_t text[122];
        // These two words follow the text directly. The id, the first word and 122 units take 4 +
        // 4 + 244 bytes, so the third word is at byte 252 with no padding.
        uint32_t third, fourth;
    } m265 = {265, 1, {0x108}, 2, 3}, bad = {265, 1, {0x1}, 2, 3};
    Deliver(&m265);
    Deliver(&bad);
    // Three records were delivered but two messages arrive: the one whose text begins with 0x1 is
    // refused and logged, and sends nothing.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].id, UI_MSG_GADGET_TEXT);
    EXPECT_EQ(Messages()[0].words[0], 3u);
    EXPECT_EQ(Messages()[1].id, UI_MSG_GADGET_INTERACTION);
    EXPECT_EQ(Messages()[1].words[0], 1u);
    EXPECT_TRUE(Logged("Invalid coded string received from server"));
}

TEST_F(GadgetCliTest, NamesPreferTheGadgetsOwn) {
    // With no name of its own, the gadget answers with the name of its type. Message 274 then
    // stores a name that takes precedence over it.
    Type(4, 0, 0, u"\x0120");
    Gadget(10, 4);
    EXPECT_EQ(std::u16string(GadgetCliGetName(10)), u"\x0120");
    OwnName(10, u"\x0121");
    EXPECT_EQ(std::u16string(GadgetCliGetName(10)), u"\x0121");
    OwnName(10, u""); // an empty name keeps the one stored
    EXPECT_EQ(std::u16string(GadgetCliGetName(10)), u"\x0121");
    Type(4, 0, 0, u""); // so does an empty type name
    EXPECT_EQ(std::u16string(GadgetCliGetType(4)->name), u"\x0120");
    // An agent that is not a gadget yields null and a log line, so callers have to be ready for a
    // null name.
    EXPECT_EQ(GadgetCliGetName(77), nullptr);
    EXPECT_TRUE(Logged("GadgetCliGetName (agent 77): result"));
}

// Type ids are server words: one beyond the limit is refused, and its agents are made
// as those of any type not defined: with a view, logged, answering a zeroed record.
TEST_F(GadgetCliTest, TypesPastTheLimitAndUnknownTypes) {
    // 0x10000 is 65536, already past the limit. Its flags are nonzero on purpose: had the record
    // been stored, the checks for zero below would fail.
    Type(0x10000, 0x6001, 0x6);
    Words({263, 0x7fffffff});
    EXPECT_TRUE(Logged("type id passes the limit"));
    // Type 3 gets the same flags under an accepted id, as the counterpart: agent 11 must answer 6
    // where agent 10 answers 0.
    Type(3, 0, 0x6);
    Gadget(10, 0x10000);
    Gadget(11, 3);
    EXPECT_TRUE(AvValidate(10));
    EXPECT_TRUE(Logged("type 65536 is not defined"));
    EXPECT_EQ(AvGadgetGetClientWord(10), 0u);
    EXPECT_EQ(AvGadgetGetClientWord(11), 6u);
    // The lookup of an unknown type gives a record that can be read, not null.
    EXPECT_EQ(GadgetCliGetType(0x10000)->typeFlags, 0u);
}

// ---- props of the map --------------------------------------------------------------------------
class GadgetCliPropTest : public GadgetCliTest {
protected:
    // Adds an empty map with two props on top of the gadget client. The map comes last, and
    // TearDown removes it first.
    void SetUp() override {
        GadgetCliTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
        Props* props = Map()->props;
        ASSERT_NE(props, nullptr);
        for (uint32_t i = 0; i < 2; ++i) {
            PropRecord record{};
            record.position[0] = 100.0f * (float)i;
            record.scale = 1;
            PropsAddProp(props, PropsCreateProp(props, i, u"lever.mdl", record));
        }
        // Each pair is the id used in messages and the prop's index in the array: id 5 is prop 0
        // and id 6 is prop 1. The two differ so that a mix-up of id and index would show.
        const uint16_t ids[2][2] = {{5, 0}, {6, 1}};
        PropsSetIdTable(props, 2, ids);
    }
    void TearDown() override {
        MapDestroy();
        GadgetCliTest::TearDown();
    }
    static MapContext* Map() { return (MapContext*)PropContextGetSlot(PROP_SLOT_MAP); }
    // Takes the array index, not the message id, and does not check it against the number of
    // props.
    static IProps::Prop* PropOf(unsigned index) { return Map()->props->propArray[index]; }
};

TEST_F(GadgetCliPropTest, SequencesColoursAndVariations) {
    struct Case {
        uint32_t index, flags;
        uint32_t sequence, playFlags;
    } cases[] = {{1, 1, 0x35E6AE29, 3}, {25, 3, 0x4312F307, 7}, {2, 2, 0x3D1F8A72, 4}};
    // The message's flags are translated, not copied: bit 0 becomes 3 and bit 1 becomes 4, so 1
    // gives 3, 2 gives 4 and 3 gives 3 + 4 = 7.
    for (const Case& c : cases) {
        Words({269, 5, c.index, c.flags});
        EXPECT_EQ(PropOf(0)->sequenceId, c.sequence);
        EXPECT_EQ(PropOf(0)->sequenceFlags, c.playFlags);
    }
    // Index 25 was accepted above and 26 is the first one refused. The prop keeps the sequence of
    // the last case, index 2.
    Words({269, 5, 26, 1});
    EXPECT_EQ(PropOf(0)->sequenceId, 0x3D1F8A72u) << "index 26 is past the table";
    EXPECT_TRUE(Logged("sequence index 26"));

    Words({270, 6, 3});
    // Index 0 means the prop has no colour entry, so this must hold before the index is used to
    // read the table.
    ASSERT_NE(PropOf(1)->colorIndex, 0u);
    const PropColor& colour = Map()->props->colors.Data()[PropOf(1)->colorIndex];
    EXPECT_EQ(colour.value[2], ConstColorGetRecord(3)->angle);
    Words({270, 6, 0});
    // Colour 3 selects variation 1 and colour 0 selects variation 2. The list holds just these two
    // calls, so the sequence messages before them recorded none.
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"MapPropSetVariation 6 1", "MapPropSetVariation 6 2"}));

    Words({271, 6, 9});
    // As with colours, index 0 stands for no procedure. The entry found pairs the tinting
    // procedure with the message's word as its key.
    ASSERT_NE(PropOf(1)->textureFnIndex, 0u);
    const PropTextureFn& fn = Map()->props->textureFns.Data()[PropOf(1)->textureFnIndex];
    EXPECT_EQ(fn.callback, GadgetCliTeamColour);
    EXPECT_EQ(fn.key, 9u);
}

// Mask 0b101 with open bits 0b100: layer 0 closed to walking (its blocker on), layer 2
// open; each followed by its line-of-sight state.
TEST_F(GadgetCliPropTest, BlockersFollowTheOpenBits) {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(0, 0, 100, 100), PcwSquarePlane(0, 0, 10, 10), PcwSquarePlane(0, 0, 10, 10),
                    PcwSquarePlane(0, 0, 10, 10)};
    chunk.propList = {0, 1, 1, 1}; // prop 1 (id 6) has layers 0 to 2
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    Path* withProps = PathCreateFromData(nullptr, (uint32_t)bytes.size(), bytes.data(), nullptr);
    ASSERT_TRUE(withProps);
    // The map's own path is set aside while the test's path takes its place, because the messages
    // reach the planes through the map.
    void* own = Map()->path;
    Map()->path = withProps;
    // The prop's layer n is plane n + 1 here. Closing layer 0 first makes the 0 expected after the
    // message proof of a change, where an untouched plane would already read 0.
    MapSetPropPlaneEnabled(6, 0, 0); // layer 0 starts closed
    ASSERT_EQ(withProps->planeFlags[1], PATH_PLANE_CLOSED);
    Words({272, 6, 0b100, 0b101});
    EXPECT_EQ(withProps->planeFlags[1], 0u) << "layer 0: its bit is clear in the open bits";
    EXPECT_EQ(withProps->planeFlags[2], 0u) << "layer 1 is not in the mask";
    EXPECT_EQ(withProps->planeFlags[3], PATH_PLANE_CLOSED) << "layer 2: its bit is set";
    // The map gets its own path back before the other is destroyed, so it does not hold a freed
    // path when TearDown destroys the map.
    Map()->path = own;
    PathDestroy(withProps);
}

} // namespace GadgetCliTestLocal
