// Triggers and the record pools: due times in f32 against the f64 clock, triggers due
// together, delivery to a view and into nothing, cancelling from inside the handler
// (the pool must get the trigger back once), shutdown with triggers still queued, and
// the records' links.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include <set>

namespace avtrigger {
namespace {

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

std::vector<uintptr_t> s_fired;
void Note(CTrigger* trigger) {
    s_fired.push_back(trigger->m_value);
}

// The handler of the first trigger makes a second one, due at once.
void MakeDueNow(CTrigger*) {
    TriggerCreateWithCallback(1, 0.0f, 2, nullptr, Note);
}

void CancelSelf(CTrigger* trigger) {
    s_fired.push_back(trigger->m_value);
    TriggerCancel(trigger);
}

// A view that keeps the types of the triggers it receives.
class CTriggerView : public CTestView {
public:
    using CTestView::CTestView;
    void OnTrigger(void* trigger) override { m_types.push_back(((CTrigger*)trigger)->GetType()); }
    std::vector<uint32_t> m_types;
};

class AvTriggerTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        s_fired.clear();
    }
};

// The clock after the second pump is first + second in f64; the trigger made there
// with delay 0 is due at that sum rounded to f32, which may lie above the clock.
TEST_F(AvTriggerTest, ATriggerMadeDueNowInsideThePumpFiresThereOnlyWhenItsF32DueTimeIsNotAboveTheClock) {
    struct Case {
        float first, second;
        bool sameFrame;
    } cases[] = {
        {1.0f, 1e-8f, true},         // 1.00000001 rounds down to 1
        {1.0f, 1.1e-7f, false},      // rounds up to 1 + 2^-23
        {1.0f, 1.1920929e-7f, true}, // exactly 1 + 2^-23
        {1000.0f, 1e-5f, true},      // rounds down to 1000
        {1000.0f, 5e-5f, false},     // rounds up to 1000 + 2^-14
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        TriggerShutdown();
        TriggerInitialize();
        s_fired.clear();
        TriggerUpdate(c.first);
        TriggerCreateWithCallback(1, 0.0f, 1, nullptr, MakeDueNow);
        TriggerUpdate(c.second);
        EXPECT_EQ(s_fired, c.sameFrame ? std::vector<uintptr_t>{2} : std::vector<uintptr_t>{});
        TriggerUpdate(1e-3f);
        EXPECT_EQ(s_fired, std::vector<uintptr_t>{2}) << "the next frame fires it at the latest";
    }
}

TEST_F(AvTriggerTest, TriggersDueTogetherFireInTheSameFrameAndLaterOnesWait) {
    TriggerCreateWithCallback(1, 0.5f, 1, nullptr, Note);
    TriggerCreateWithCallback(1, 0.5f, 2, nullptr, Note);
    TriggerCreateWithCallback(1, 0.75f, 3, nullptr, Note);
    TriggerUpdate(0.25f);
    EXPECT_TRUE(s_fired.empty());
    TriggerUpdate(0.25f);
    EXPECT_EQ(std::set<uintptr_t>(s_fired.begin(), s_fired.end()), (std::set<uintptr_t>{1, 2}));
    EXPECT_EQ(TriggerGetQueuedCount(), 1u);
    TriggerUpdate(0.25f);
    EXPECT_EQ(s_fired.back(), 3u);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
}

TEST_F(AvTriggerTest, AnAgentsTriggerReachesItsViewAndFiresIntoNothingOnceTheViewWent) {
    CTriggerView* view = new CTriggerView(5, AV_TYPE_CHAR);
    ManagerAddAgent(view);
    TriggerCreateForAgent(21, 0.1f, 0, nullptr, 5);
    TriggerUpdate(0.2f);
    EXPECT_EQ(view->m_types, std::vector<uint32_t>{21});
    ManagerDestroyAgent(view);
    TriggerCreateForAgent(22, 0.1f, 0, nullptr, 5);
    TriggerUpdate(0.2f);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u) << "fired and freed";
}

// A second free would hand one block out twice.
TEST_F(AvTriggerTest, CancellingATriggerInsideItsOwnHandlerFreesItOnce) {
    TriggerCreateWithCallback(1, 0.1f, 7, nullptr, CancelSelf);
    TriggerUpdate(0.2f);
    EXPECT_EQ(s_fired, std::vector<uintptr_t>{7});
    CTrigger* a = TriggerCreateWithCallback(1, 1.0f, 1, nullptr, Note);
    CTrigger* b = TriggerCreateWithCallback(1, 1.0f, 2, nullptr, Note);
    CTrigger* c = TriggerCreateWithCallback(1, 1.0f, 3, nullptr, Note);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    TriggerFireNow(b);
    EXPECT_EQ(s_fired.back(), 2u);
    TriggerCancel(a);
    TriggerUpdate(2.0f);
    EXPECT_EQ(s_fired.back(), 3u) << "the cancelled one never fires";
    EXPECT_EQ(s_fired.size(), 3u);
}

// Shutdown frees the queued triggers unfired; the records they carried stay with their
// owner, unlinked.
TEST_F(AvTriggerTest, ShutdownFreesQueuedTriggersUnfiredAndLeavesTheirRecordsToTheirOwners) {
    CTrigger* trigger = TriggerCreateWithCallback(1, 5.0f, 1, nullptr, Note);
    ActionChar* action = ActionCharAlloc();
    trigger->m_actions.LinkBefore(action);
    TList<CTrigger> owner(TriggerOwnerLinkOffset());
    owner.LinkBefore(TriggerCreateWithCallback(1, 5.0f, 2, nullptr, Note));
    TriggerShutdown();
    EXPECT_TRUE(s_fired.empty());
    EXPECT_FALSE(action->thirdLink.IsLinked());
    EXPECT_FALSE(owner.Head()) << "the owner's list lost the trigger";
    ActionCharFree(action);
    TriggerInitialize();
}

TEST_F(AvTriggerTest, FreeingARecordUnlinksItFromEveryListAndItsEffects) {
    ActionChar* action = ActionCharAlloc();
    TList<ActionChar> queue(LIST_OFFSET(ActionChar, queueLink)), sequence(LIST_OFFSET(ActionChar, sequenceLink));
    queue.LinkBefore(action);
    sequence.LinkBefore(action);
    EffectChar* effects[2] = {EffectCharAlloc(), EffectCharAlloc()};
    TList<EffectChar> effectQueue(LIST_OFFSET(EffectChar, queueLink));
    for (EffectChar* effect : effects) {
        effect->action = action;
        action->effects.LinkBefore(effect);
        effectQueue.LinkBefore(effect);
    }
    ActionCharFree(action);
    EXPECT_FALSE(queue.Head());
    EXPECT_FALSE(sequence.Head());
    for (EffectChar* effect : effects)
        EXPECT_FALSE(effect->actionLink.IsLinked()) << "the effects stay, apart from the action";
    EffectCharFree(effects[0]);
    EXPECT_EQ(effectQueue.Head(), effects[1]);
    EffectCharFree(effects[1]);
    EXPECT_FALSE(effectQueue.Head());
}

} // namespace
} // namespace avtrigger
