// End to end: the server's movement messages, sent by the game peer over loopback,
// add twelve characters and walk eleven of them through the controlled one for 600
// frames; every frame sets the eye, runs the views and collects their models. The views follow their agents (positions, facings
// and what each drew at frames 0, 300 and 599) and the interface hears of labels as
// agents come near and go, and of one view highlighted and another targeted; the
// whole run is kept as one golden text.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Game/AgentView/AvLoopback.h"
#include "Tests/Game/AgentView/AvTestScene.h"


namespace {

const char* MessageName(uint32_t id) {
    switch (id) {
    case AV_MSG_CHAR_CREATED:
        return "char-created";
    case AV_MSG_LABEL_CREATED:
        return "label-created";
    case AV_MSG_LABEL_REMOVED:
        return "label-removed";
    case AV_MSG_LABEL_CHANGED:
        return "label-changed";
    case AV_MSG_CONTROLLED_AGENT:
        return "controlled";
    default:
        return "other";
    }
}

// The agent id is the first word of each message; the label details are added only for created and
// changed labels, so a removed label gives just its frame, name and agent. The kind is cast to
// signed so that a word of 0xffffffff prints as -1.
std::string MessageLine(unsigned frame, const AvUiMessage& m) {
    std::string line = Format("frame %u %s agent %u", frame, MessageName(m.id), m.words[0]);
    if (m.id == AV_MSG_LABEL_CREATED || m.id == AV_MSG_LABEL_CHANGED)
        line += Format(" full %u content %u kind %d style %u highlight 0x%x", m.words[1], m.words[3],
                       (int32_t)m.words[4], m.words[5], m.words[7]);
    return line + "\n";
}

// Goes by ascending id, so the order of the lines does not depend on how the manager keeps its
// views; an agent without a view leaves no line. Positions are rounded to one decimal and facings
// to three, so smaller differences never reach the golden text.
std::string ViewsLine(unsigned frame) {
    std::string text = Format("frame %u views\n", frame);
    for (AgentId id = 1; id <= kAgents; ++id) {
        const IAgentView::CAgentView* view = ManagerFindAgent(id);
        if (!view)
            continue;
        text += Format("  %u at %.1f,%.1f,%.1f facing %.3f alpha %u flags 0x%x drew %u from %u\n", id,
                       view->m_position.x, view->m_position.y, view->m_position.z, view->m_facingAngle,
                       view->m_alpha, view->m_flags, view->m_frameModelCount, view->m_frameModelStart);
    }
    return text;
}

// A failed ASSERT returns from this function only, not from the test that called it.
void ExpectGolden(const std::string& text, const char* name) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(root) + "/Tests/Game/AgentView/Golden/" + name;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    // Only the first character counts, so "10" rewrites the file too. The file is then read back
    // and compared like any other run.
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, text));
    }
    std::string kept;
    ASSERT_TRUE(TestReadFile(path, &kept)) << path;
    EXPECT_EQ(kept, text) << "differs from " << path << " (QV_UPDATE_GOLDEN=1 rewrites it)";
}

class AvRunTest : public AvTest {
protected:
    static void OnNote(const AgentNotifyRecord* note) {
        CTestView* view = CreateViewOnAdd(note, s_models);
        if (!view)
            return;
        view->m_label[0] = 1000 + note->agent;
        view->m_label[2] = 1;
        view->m_label[3] = 2;
    }
    // Static because OnNote has no fixture instance; it must be set before the hook is installed.
    static inline std::vector<HModel>* s_models;
};

TEST_F(AvRunTest, ViewsFollowTheirAgentsAndTheInterfaceHearsOfLabels) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(Script(), &steps, &error)) << error;
    MapSeamSetWalkable(true);
    s_models = &m_models;
    // Installed before the feed delivers its first step, so that agents added in frame 0 get
    // views.
    g_agentNoteHook = OnNote;
    AvSetNearLabelMask(AV_TYPE_CHAR);
    Messages().clear();

    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 101)) << feed.Error();

    std::string text;
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    for (unsigned frame = 0; frame < kFrames && delivered; ++frame) {
        // Stops at the first step still ahead of the clock, so the steps must be in order of time.
        // A failed delivery ends both loops, but the current frame is still played out.
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        if (frame == 1)
            AvSetControlledAgent(1);
        // Set ahead of the update and the views dump, so frame 300's lines already show both
        // marks. Agents 5 and 7 must have views by now.
        if (frame == 300) {
            ManagerFindAgent(5)->SetHighlighted(true);
            ManagerFindAgent(7)->SetTargeted(true);
        }
        AvSetEye(kSceneEye, kSceneTarget);
        AvUpdate(kFrameMs / 1000.0f);
        if (const IAgentView::CAgentView* controlled = ManagerFindAgent(AvGetControlledAgent()))
            ManagerSetReferencePoint(controlled->m_position);
        TArray<HGrModel> list;
        unsigned first = 0, count = 0;
        AvCollectModels(kFrameMs / 1000.0f, &list, &first, &count);
        ArrayClear(&list);
        for (const AvUiMessage& m : Messages())
            text += MessageLine(frame, m);
        // Cleared each frame, or the next frame would list the same messages again under its own
        // number.
        Messages().clear();
        if (frame == 0 || frame == 300 || frame == kFrames - 1)
            text += ViewsLine(frame);
        now += kFrameMs;
    }
    // EXPECT rather than ASSERT, so that the feed is stopped and the global hook and map setting
    // are reset even after a failed delivery.
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    feed.Stop();
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    ExpectGolden(text, "AgentViewRun.txt");
}

} // namespace
