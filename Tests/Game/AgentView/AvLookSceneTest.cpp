// The looks scene of AvLookScene.h played without drawing, its movement messages sent by
// the game peer over loopback while the test calls the agent-view API as the clients
// will: the interface's messages frame by frame (views created, the loot's pick-up
// message 0x100000F4, labels) and, at the scene's five moments, the views' state (model
// file, weapon style and hand items, transformation, flags, links, the loot's flags and
// the composite's hand items) equal Golden/LookSceneMessages.txt; the sound system's
// play requests (the loot's drop and pick-up among them) equal Golden/LookSceneSounds.txt.
// AvRenderTest draws the same scene. QV_UPDATE_GOLDEN=1 writes them anew.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Game/AgentView/AvLookScene.h"
#include "Tests/Game/AgentView/AvLoopback.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include <optional>

namespace AvLookSceneTestLocal {

using AgentMinute::Format;
using IAgentView::CCharView;

// Gives the short name printed in the golden text. An id without a case is printed as eight hex
// digits, so an unexpected message still shows up as a difference instead of being dropped.
std::string MessageName(uint32_t id) {
    switch (id) {
    case AV_MSG_CHAR_CREATED:
        return "char-created";
    case AV_MSG_CHAR_DESTROYED:
        return "char-destroyed";
    case AV_MSG_LABEL_CREATED:
        return "label-created";
    case AV_MSG_LABEL_CHANGED:
        return "label-changed";
    case AV_MSG_LABEL_REMOVED:
        return "label-removed";
    case AV_MSG_CONTROLLED_AGENT:
        return "controlled";
    case AV_MSG_ITEM_PICKED_UP:
        return "item-picked-up";
    default:
        return Format("0x%08x", id);
    }
}

// How many words of a record go into the golden text. An id without a case gets one, which suits
// the pick-up message, since PickUpListener fills one word. A count given here must not exceed the
// size of AvUiMessage::words, because the caller indexes that array up to it.
unsigned MessageWords(uint32_t id) {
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

// Asks the model for its file name and turns that into the archive file's number, so the golden
// text does not depend on handle values. A null handle gives "none", a name that yields number 0
// gives "?".
std::string ModelFile(HModel model) {
    if (!model)
        return "none";
    char16_t name[64] = {};
    ModelGetFileName(model, 64, name);
    const uint32_t id = ExtractArchiveFileId(name, nullptr);
    return id ? Format("%u", id) : std::string("?");
}

// The views at a moment.
std::string State(unsigned frame) {
    std::string text = Format("moment %u\n", frame);
    for (AgentId id : {AvLookScene::PLAYER, AvLookScene::BEAST, AvLookScene::GUARD}) {
        const CCharView* view = AvCharFind(id);
        if (!view) {
            text += Format("  char %u none\n", id);
            continue;
        }
        // The transformation's composite comes first when there is one; the hand items below are
        // read from its slots 0 and 1, and a view with neither composite prints 0,0.
        const void* composite = view->m_transformComposite ? view->m_transformComposite : view->m_composite;
        text += Format("  char %u model %s style %u hands %u,%u composite %u,%u transform 0x%x charFlags 0x%x links",
                       id, ModelFile(view->m_model).c_str(), view->m_weaponStyle, view->m_weaponItem,
                       view->m_offhandItem, composite ? CpsGetSlotItem(composite, 0) : 0u,
                       composite ? CpsGetSlotItem(composite, 1) : 0u, view->m_transformClassId, view->m_charFlags);
        for (IAgentView::LinkObject* link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
            text += Format(" %u:%s", link->kind, ModelFile(link->model[0]).c_str());
        text += "\n";
    }
    // The flags are masked to the two bits under test, so a change in another bit leaves the
    // golden text alone. A chest without a view writes no line, while missing loot is written out
    // as gone.
    if (const IAgentView::CGadgetView* chest = GadgetViewFind(AvLookScene::CHEST))
        text += Format("  chest flags 0x%x model %s\n", chest->m_flags & (AV_FLAG_SHOWN | AV_FLAG_UNSELECTABLE),
                       ModelFile(chest->m_model).c_str());
    // The drop effect and the marker are printed as 1 or 0 for present or absent, since their own
    // values would not be stable text.
    if (const IAgentView::CItemView* loot = ItemViewFind(AvLookScene::LOOT))
        text += Format("  loot flags 0x%x drop effect %u marker %u\n", loot->m_flags & (AV_FLAG_SHOWN | AV_FLAG_HELD),
                       loot->m_dropEffect ? 1u : 0u, loot->m_marker ? 1u : 0u);
    else
        text += "  loot gone\n";
    const Ghost* flag = AvFlagGetGhost(AvLookScene::FLAG);
    text += flag ? Format("  flag %u at %.0f,%.0f\n", AvLookScene::FLAG, (double)flag->position.x,
                          (double)flag->position.y)
                 : Format("  flag %u none\n", AvLookScene::FLAG);
    text += Format("  mannequin %u model %s\n", AvLookScene::MANNEQUIN,
                   MannequinGetModel(AvLookScene::MANNEQUIN) ? "built" : "none");
    return text;
}

// Walks the observer's record in call order and writes the play requests and script values; calls
// of another kind are passed over. It covers the calls since the last SndObserverClear, so it is
// read once at the end of the scene.
std::string SoundText() {
    std::string text;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        if (call->kind == SND_OBSERVED_PLAY)
            text += Format("sound play %u flags 0x%x at %.1f,%.1f,%.1f\n", ExtractArchiveFileId(call->name, nullptr),
                           call->flags, (double)call->info.position[0], (double)call->info.position[1],
                           (double)call->info.position[2]);
        else if (call->kind == SND_OBSERVED_SET_SCRIPT_VALUE)
            text += Format("sound value 0x%08x = %d\n", call->key, call->value);
    }
    return text;
}

// Adds to the base fixture what this scene needs: real view factories, an item context, a frame
// that listens for the pick-up message and the sound observer.
class AvLookSceneTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it is checked
        // here before more is built on a half-made fixture.
        if (HasFatalFailure())
            return;
        AvSeamSetFactories(nullptr); // every view of the real kind
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        FrameSubscribe(FrameCreate(0, 0, 0, PickUpListener, nullptr, nullptr), AV_MSG_ITEM_PICKED_UP);
        m_sound.emplace();
    }
    void TearDown() override {
        // The views are shut down while the agents they follow still exist; m_agents goes right
        // after.
        if (m_agents)
            AvShutdown();
        m_agents.reset();
        ModelPreloadShutdown(); // a preload holds its archive file open
        ModelPurgeUnused();
        // The context is destroyed first and the slot then emptied, so that the base TearDown does
        // not find a stale pointer in it.
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        AvLookScene::Unprepare();
        AvTest::TearDown();
        // The observer is released last, so it is still in place while the base fixture tears
        // down.
        m_sound.reset();
    }
    // Puts the pick-up message into the same Messages() list as the others, so it appears in the
    // golden text in its place among them. Messages below FRAME_MSG_EX, and those without data, go
    // to the default procedure.
    static int32_t PickUpListener(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !msg)
            return FrameDefProc(hdr, msg, result);
        AvUiMessage record = {hdr->msgId, {}};
        // Copies one word; the rest of the record stays zero.
        memcpy(record.words, msg, 4);
        Messages().push_back(record);
        return 0;
    }
    std::optional<AvSoundObserved> m_sound;
};

TEST_F(AvLookSceneTest, TheLooksSceneTellsTheInterfaceAndPlaysItsSounds) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(AvLookScene::Script(), &steps, &error)) << error;
    MapSeamSetWalkable(true);
    AvLookScene::Prepare();
    // Cleared after Prepare, so that messages and sounds from the setup stay out of the golden
    // texts.
    Messages().clear();
    SndObserverClear();
    // Creates the scene's part of an agent as soon as its added notice arrives. It is set before
    // the feed starts, so the first delivered step already finds it.
    g_agentNoteHook = [](const AgentNotifyRecord* note) {
        if (note->type == AGENT_NOTIFY_ADDED)
            AvLookScene::Create(note->agent);
    };
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 105)) << feed.Error();
    std::string text;
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    unsigned moment = 0;
    for (unsigned frame = 0; frame < AvLookScene::FRAMES && delivered; ++frame) {
        // Sends each step that is due before the frame runs. Several steps may fall into one
        // frame; a failed delivery ends this loop and the frame loop with it.
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        AvLookScene::Frame(frame);
        AvSetEye(AvLookScene::EYE, AvLookScene::TARGET);
        AvUpdate(AvLookScene::FRAME_MS / 1000.0f);
        CompositePollPending();
        TArray<HGrModel> list;
        unsigned first = 0, count = 0;
        AvCollectModels(AvLookScene::FRAME_MS / 1000.0f, &list, &first, &count);
        // Nothing is drawn, so the list is dropped; the collecting itself is the part of the frame
        // that has to run.
        ArrayClear(&list);
        // Takes in what arrived during delivery as well as during the update, all under this
        // frame's number.
        for (const AvUiMessage& m : Messages()) {
            text += Format("frame %u %s", frame, MessageName(m.id).c_str());
            for (unsigned w = 0; w < MessageWords(m.id); ++w)
                text += Format(" 0x%x", m.words[w]);
            text += "\n";
        }
        Messages().clear();
        // MOMENTS must rise, since each frame is compared with the next awaited moment alone. The
        // bound is tested first to keep the index within the five entries.
        if (moment < 5 && frame == AvLookScene::MOMENTS[moment]) {
            text += State(frame);
            ++moment;
        }
        now += AvLookScene::FRAME_MS;
    }
    // Does not end the test, so the cleanup below still runs. As next was already raised, the step
    // number shown counts from one.
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    feed.Stop();
    // The hook and the walkable setting are global and would otherwise carry over into the next
    // test.
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    GrExpectGolden("Tests/Game/AgentView/Golden", "LookSceneMessages", text);
    GrExpectGolden("Tests/Game/AgentView/Golden", "LookSceneSounds", SoundText());
}

} // namespace AvLookSceneTestLocal
