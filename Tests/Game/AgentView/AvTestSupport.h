// AvTestSupport: what the agent-view suites share: a fixture with the frame system up
// (a listener frame records the views' UI messages), a fresh agent state of its own and
// the agent views started; a test view standing in for the concrete views (a plain
// model with a chosen hit cylinder, animated into the frame's list); and agents placed
// in both worlds.
#pragma once

#include "Tests/Game/AgentView/AvMarkerTextures.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include "Engine/Agent/AgLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Mission/Mission.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A model file in the default archive, each stream as the loader asks for it.
inline void AvWriteModel(uint32_t fileId, const MdlDesc& desc) {
    const std::pair<uint8_t, std::string> streams[] = {{MDL_STREAM_PACKED, MdlWritePackedFile(desc)},
                                                       {MDL_STREAM_EXPANDED, MdlWriteExpandedFile(desc)},
                                                       {MDL_STREAM_COLLISION, MdlWriteCollisionFile(desc)}};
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

// One UI message as the listener saw it: its id and the first words of its record.
struct AvUiMessage {
    uint32_t id;
    uint32_t words[11];
};

class AvTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        const uint32_t listener = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
        for (uint32_t id : {AV_MSG_CHAR_CREATED, AV_MSG_CHAR_DESTROYED, AV_MSG_FLOAT_TEXT, AV_MSG_FLOAT_NUMBER,
                            AV_MSG_FLOAT_MODEL_TEXT, AV_MSG_CHAR_LEVEL, AV_MSG_LABEL_CREATED, AV_MSG_LABEL_REMOVED,
                            AV_MSG_LABEL_CHANGED, AV_MSG_CONTROLLED_AGENT, AV_MSG_MARKER_OBSERVED,
                            AV_MSG_CHAR_STATUS, AV_MSG_CHAR_PROFESSIONS})
            FrameSubscribe(listener, id);
        Messages().clear();
        s_log.clear();
        LogAddSink(LogSink);
        CharCliStandInReset();
        MissionStandInReset();
        const float rect[4] = {0, 0, 10000, 10000};
        MapSeamSetRect(rect);
        MapSeamSetGround(true, 0.0f, nullptr);
        AvSeamSetCongestion(false);
        AvSeamClearCalls();
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_factories);
        m_archive = std::make_unique<FrTestArchive>();
        const ImgFileBytes bar = AvMarkerBarTexture(), pointer = AvMarkerPointerTexture();
        m_archive->Write(AV_MARKER_BAR_FILE_ID, std::string(bar.begin(), bar.end()));
        m_archive->Write(AV_MARKER_POINTER_FILE_ID, std::string(pointer.begin(), pointer.end()));
        m_agents = std::make_unique<AgentTestScope>();
        // A character client of the test's own, as the game's context holds one.
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        AvInitialize();
        const float eye[3] = {0, 0, -100};
        const float target[3] = {100, 0, 0};
        AvSetEye(eye, target);
    }
    // Character views of the real kind, test views for gadgets and items.
    static void UseRealCharViews() {
        static const AvSeamFactories s_factories = {
            nullptr,
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_factories);
    }
    // The scene the automatic target is chosen in: real character views in a map that is
    // no outpost, the reference point at the origin and the eye looking along +x.
    static void TargetingScene() {
        UseRealCharViews();
        MissionStandInTable table = {};
        table.map = 7;
        MissionStandInSet(table);
        AvMapInit();
        ManagerSetReferencePoint(MathVec3{0, 0, 0});
        const float eye[3] = {-100, 0, -100}, target[3] = {100, 0, 0};
        AvSetEye(eye, target);
    }
    void TearDown() override {
        if (m_agents)
            AvShutdown();
        // Also when a suite's own tear-down already ended the agents: the test's models
        // and the character client would otherwise outlive the test, and the next test
        // of the program would count their models and textures as its own.
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        ModelPurgeUnused();
        if (void* characters = PropContextGetSlot(PROP_SLOT_CHARACTER)) {
            CharCliContextDestroy(characters);
            PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        }
        m_agents.reset();
        // The composites' texture cache is the process's, filled by the characters' looks.
        CpsCacheClear();
        m_archive.reset();
        AvCharSeamReset();
        AvSeamSetRecording(false);
        AvSeamClearCalls();
        AvSeamSetFactories(nullptr);
        LogRemoveSink(LogSink);
        CharCliStandInReset();
        MissionStandInReset();
        FrameTest::TearDown();
    }

    // An agent standing at (x, y) facing the direction, in both worlds.
    static void AddAgent(AgentId agent, float x, float y, float fx = 1, float fy = 0) {
        AgentTestSpec spec;
        spec.agent = agent;
        spec.x = x;
        spec.y = y;
        spec.facing[0] = fx;
        spec.facing[1] = fy;
        AgentTestAdd(spec);
    }
    // A test view of the agent, registered, with a model of the cylinder when radius > 0.
    CTestView* AddView(AgentId agent, uint32_t type = AV_TYPE_CHAR, float radius = 20, float height = 100) {
        CTestView* view = new CTestView(agent, type);
        if (radius > 0) {
            HModel model = AvTestModel(radius, height);
            view->SetModel(model);
            m_models.push_back(model);
        }
        ManagerAddAgent(view);
        return view;
    }
    // For an agent the world just added, a character view (as the character client makes
    // one) with the test's cylinder model, kept in *models; null for other notices or
    // when no view was made. End-to-end scenes hook it to the agents' notices.
    static CTestView* CreateViewOnAdd(const AgentNotifyRecord* note, std::vector<HModel>* models) {
        if (note->type != AGENT_NOTIFY_ADDED)
            return nullptr;
        AvCharCreate(note->agent, 0);
        CTestView* view = (CTestView*)ManagerFindCharView(note->agent);
        if (!view)
            return nullptr;
        HModel model = AvTestModel(20, 100);
        view->SetModel(model);
        models->push_back(model);
        return view;
    }
    static std::vector<AvUiMessage>& Messages() {
        static std::vector<AvUiMessage> s_messages;
        return s_messages;
    }
    static std::vector<uint32_t> MessageIds() {
        std::vector<uint32_t> ids;
        for (const AvUiMessage& m : Messages())
            ids.push_back(m.id);
        return ids;
    }
    static unsigned LogCount(const std::string& text) {
        unsigned n = 0;
        for (const std::string& line : s_log)
            n += line.find(text) != std::string::npos;
        return n;
    }
    static std::vector<std::string> SeamCalls() {
        std::vector<std::string> calls;
        for (unsigned i = 0; i < AvSeamCallCount(); ++i)
            calls.push_back(AvSeamCall(i));
        return calls;
    }

    std::unique_ptr<FrTestArchive> m_archive;
    std::unique_ptr<AgentTestScope> m_agents;
    std::vector<HModel> m_models;
    static inline std::vector<std::string> s_log;

private:
    static int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !msg)
            return FrameDefProc(hdr, msg, result);
        AvUiMessage record = {hdr->msgId, {}};
        // Value messages carry one word; records are read as far as their own size.
        size_t bytes = 4;
        if (hdr->msgId == AV_MSG_LABEL_CREATED || hdr->msgId == AV_MSG_LABEL_CHANGED)
            bytes = sizeof(AvLabelMsg);
        else if (hdr->msgId == AV_MSG_MARKER_OBSERVED)
            bytes = sizeof(AvMarkerMsg);
        else if (hdr->msgId == AV_MSG_FLOAT_MODEL_TEXT)
            bytes = sizeof(AvFloatModelTextMsg);
        else if (hdr->msgId == AV_MSG_CHAR_LEVEL)
            bytes = 8;
        else if (hdr->msgId == AV_MSG_CHAR_STATUS || hdr->msgId == AV_MSG_CHAR_PROFESSIONS)
            bytes = 12;
        memcpy(record.words, msg, bytes);
        Messages().push_back(record);
        return 0;
    }
    static void LogSink(int, const char16_t* text) {
        std::string narrow;
        for (const char16_t* p = text; *p; ++p)
            narrow += (char)*p;
        s_log.push_back(narrow);
    }
};

} // namespace
