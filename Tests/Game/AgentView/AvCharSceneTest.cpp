// The character scene of AvCharScene.h played without drawing, its movement messages
// sent by the game peer over loopback: the interface's
// messages frame by frame (views created, levels, professions, status, labels of the
// highlighted and targeted characters) and the views' flags, marker fills and levels
// at the end equal Golden/CharSceneMessages.txt.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Game/AgentView/AvCharScene.h"
#include "Tests/Game/AgentView/AvLoopback.h"

namespace {

using AgentMinute::Format;

// The golden text holds names instead of numeric ids, so renumbering a message leaves it
// unchanged. An id without a case here is still logged, as "other".
const char* MessageName(uint32_t id) {
    switch (id) {
    case AV_MSG_CHAR_CREATED:
        return "char-created";
    case AV_MSG_CHAR_LEVEL:
        return "level";
    case AV_MSG_CHAR_PROFESSIONS:
        return "professions";
    case AV_MSG_CHAR_STATUS:
        return "status";
    case AV_MSG_LABEL_CREATED:
        return "label-created";
    case AV_MSG_LABEL_CHANGED:
        return "label-changed";
    case AV_MSG_LABEL_REMOVED:
        return "label-removed";
    case AV_MSG_CONTROLLED_AGENT:
        return "controlled";
    default:
        return "other";
    }
}

// Words a message carries, by its record.
unsigned MessageWords(uint32_t id) {
    // The result is an index bound into the record's words: 11 means words[0] to words[10] are
    // printed. A message left to the default prints only its first word, so one that gains words
    // needs its own case.
    switch (id) {
    case AV_MSG_CHAR_LEVEL:
        return 2;
    case AV_MSG_CHAR_PROFESSIONS:
    case AV_MSG_CHAR_STATUS:
        return 3;
    case AV_MSG_LABEL_CREATED:
    case AV_MSG_LABEL_CHANGED:
        return 11;
    default:
        return 1;
    }
}

class AvCharSceneTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure())
            return;
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
    }
};

TEST_F(AvCharSceneTest, TheInterfaceHearsOfTheSixCharacters) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(AvCharScene::Script(), &steps, &error)) << error;
    MapSeamSetWalkable(true);
    Messages().clear();
    AvCharScene::Prepare(0); // no figure: nothing here is drawn
    // The hook creates each view while the message that adds its agent is being delivered, so it
    // has to be set before the first step goes out.
    g_agentNoteHook = [](const AgentNotifyRecord* note) {
        if (note->type == AGENT_NOTIFY_ADDED)
            AvCharScene::Create(note->agent);
    };
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 102)) << feed.Error();
    std::string text;
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    // Frame 124, the last, runs at 124 * 16 = 1984 ms, so the script's final time step at 2000 ms
    // is not delivered.
    for (unsigned frame = 0; frame < AvCharScene::FRAMES && delivered; ++frame) {
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        // Frame acts on frame 1 alone. The six agents are added by steps at 0 ms, delivered in
        // frame 0, so their views exist when it looks them up.
        AvCharScene::Frame(frame);
        AvSetEye(AvCharScene::EYE, AvCharScene::TARGET);
        AvUpdate(AvCharScene::FRAME_MS / 1000.0f);
        TArray<HGrModel> list;
        unsigned first = 0, count = 0;
        AvCollectModels(AvCharScene::FRAME_MS / 1000.0f, &list, &first, &count);
        ArrayClear(&list);
        for (const AvUiMessage& m : Messages()) {
            text += Format("frame %u %s", frame, MessageName(m.id));
            for (unsigned w = 0; w < MessageWords(m.id); ++w)
                text += Format(" 0x%x", m.words[w]);
            text += "\n";
        }
        // Cleared after logging so each message appears under one frame. Messages sent by Prepare,
        // after the earlier clear, are logged with frame 0.
        Messages().clear();
        now += AvCharScene::FRAME_MS;
    }
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    feed.Stop();
    // The hook is global and would go on creating scene views for agents added by later tests.
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    for (AgentId id = 1; id <= 6; ++id) {
        const IAgentView::CCharView* view = AvCharFind(id);
        ASSERT_TRUE(view) << id;
        AvCharStats stats;
        AvCharGetStats(id, &stats);
        text += Format("view %u allegiance %u flags 0x%x charFlags 0x%x fill %.3f health %.3f level %u\n", id,
                       view->m_allegiance, view->m_flags, view->m_charFlags, view->m_marker.fill, stats.value,
                       AvCharGetLevel(id));
    }
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharSceneMessages", text);
}

} // namespace
