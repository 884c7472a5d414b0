// Frame tree: the two child orders, lookups by code and by name, reordering, the
// active-popup order with its activation messages, and walks that survive changes.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Rtl/Str.h"

namespace FrRelationTestLocal {

namespace {

// "<frame>=<value>" for every activation message, in order.
std::vector<std::string> s_activations;

// Hooked into class 0 by SetUp, so it sees the messages of frames made through Make<0>. The
// activation state travels in the msg pointer itself, which is cast to an integer and not
// dereferenced. Each message still goes on to FrameDefProc, so recording does not replace the
// default handling.
int32_t RecordActivation(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_ACTIVATE)
        s_activations.push_back(FrTestState::Name(hdr->frameId) + "=" + std::to_string((uintptr_t)msg));
    return FrameDefProc(hdr, msg, result);
}

// Names come out from bottom to top: the tests expect an activated popup to move toward the end
// and the tooltip to stay last.
std::vector<std::string> Popups() {
    TArray<Frame*> frames;
    FrameCollectPopups(&frames);
    std::vector<std::string> out;
    for (unsigned i = 0; i < frames.Count(); ++i)
        out.push_back(FrTestState::Name(frames.Data()[i]->msg.m_id));
    return out;
}

class FrTreeTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The log is a file-level variable that outlives a test, so it is emptied before each one.
        s_activations.clear();
        Class(0).on = RecordActivation;
    }
};

} // namespace

// Frames made without a parent hang under the root, which FrameGetRelative takes as 0. A relation
// with nothing to give answers 0, as FRAME_REL_PREV of a does.
TEST_F(FrTreeTest, CreationAndDepthOrdersAnswerTheRelationCodes) {
    const uint32_t a = Make<0>("a"), b = Make<0>("b"), c = Make<0>("c");
    struct Case {
        uint32_t relation, sibling, want;
    };
    const Case before[] = {{FRAME_REL_FIRST, 0, a}, {FRAME_REL_LAST, 0, c}, {FRAME_REL_FIRST_DEPTH, 0, a},
                           {FRAME_REL_NEXT, a, b},  {FRAME_REL_PREV, a, 0}, {FRAME_REL_LAST_DEPTH, 0, c}};
    for (const Case& k : before)
        EXPECT_EQ(FrameGetRelative(0, k.relation, k.sibling), k.want) << k.relation;

    // Layer 1 puts a after the two frames of layer 0: the depth order becomes b, c, a while the
    // creation order stays a, b, c.
    FrameSetDepthLayer(a, 1);
    const Case after[] = {{FRAME_REL_FIRST_DEPTH, 0, b}, {FRAME_REL_LAST_DEPTH, 0, a}, {FRAME_REL_FIRST, 0, a},
                          {FRAME_REL_NEXT_DEPTH, c, a},  {FRAME_REL_PREV_DEPTH, b, 0}, {FRAME_REL_NEXT, a, b}};
    for (const Case& k : after)
        EXPECT_EQ(FrameGetRelative(0, k.relation, k.sibling), k.want) << k.relation;

    // A later child of depth 0 goes before the deeper one.
    const uint32_t d = Make<0>("d");
    // The depth order is now b, c, d, a and the creation order a, b, c, d, so d is the neighbour
    // before a in one and the last in the other.
    EXPECT_EQ(FrameGetRelative(0, FRAME_REL_PREV_DEPTH, a), d);
    EXPECT_EQ(FrameGetRelative(0, FRAME_REL_LAST, 0), d);
}

TEST_F(FrTreeTest, OnlyARealDepthChangeDirtiesTheDrawOrder) {
    // Static, so the hook's lambda can set it without a capture; it keeps its value between runs
    // of the test and is therefore reset by hand.
    static bool s_dirty;
    s_dirty = false;
    FrameGetHooks()->drawOrderDirty = [] { s_dirty = true; };
    const uint32_t a = Make<0>("a");
    FrameSetDepthLayer(a, 0);
    // Covers two steps at once: neither creating a nor setting the layer it already has may raise
    // the flag.
    EXPECT_FALSE(s_dirty);
    FrameSetDepthLayer(a, -2);
    EXPECT_TRUE(s_dirty);
}

TEST_F(FrTreeTest, ChildrenAreFoundByCodeAndByNameIgnoringCase) {
    const uint32_t parent = Make<0>("parent");
    const uint32_t rootChild = Make<0>("rootChild", 0, 0, nullptr, 42);
    EXPECT_EQ(FrameGetChild(0, 42), rootChild);
    EXPECT_EQ(FrameGetChild(parent, 42), 0u);
    // The root's own id is 1, although 0 is accepted in its place as a parent argument; its own
    // parent reads as 0.
    EXPECT_EQ(FrameGetParent(rootChild), 1u);
    EXPECT_EQ(FrameGetParent(1), 0u);

    const uint32_t first = FrameCreate(parent, 0, 1, FrClassProc<0>, nullptr, u"OkButton");
    // Same parent and name but another code: the name lookup keeps answering the first frame,
    // while code 2 still finds this one.
    const uint32_t second = FrameCreate(parent, 0, 2, FrClassProc<0>, nullptr, u"OkButton");
    EXPECT_EQ(FrameGetChildByName(parent, StrHashI(u"OkButton")), first);
    EXPECT_EQ(FrameGetChildByName(parent, StrHashI(u"okbutton")), first);
    EXPECT_EQ(FrameGetChildByName(0, StrHashI(u"OkButton")), 0u) << "names are kept per parent";
    FrameDestroy(first);
    EXPECT_EQ(FrameGetChildByName(parent, StrHashI(u"OkButton")), 0u) << "the second never entered the table";
    EXPECT_EQ(FrameGetChild(parent, 2), second);
    // A frame counts as its own ancestor, and asking about frame 0 gives false.
    EXPECT_TRUE(FrameIsAncestor(parent, second));
    EXPECT_TRUE(FrameIsAncestor(second, second));
    EXPECT_FALSE(FrameIsAncestor(second, parent));
    EXPECT_FALSE(FrameIsAncestor(parent, 0));
}

TEST_F(FrTreeTest, SetOrderMovesWithinTheCreationOrderOnly) {
    const uint32_t a = Make<0>("a"), b = Make<0>("b"), c = Make<0>("c");
    auto order = [] {
        std::string out;
        for (uint32_t f = FrameGetRelative(0, FRAME_REL_FIRST, 0); f; f = FrameGetRelative(0, FRAME_REL_NEXT, f))
            out += FrTestState::Name(f);
        return out;
    };
    // With no sibling given, 2 leaves the order as it was, 1 moves a to the end (abc to bca) and 0
    // moves it to the front (bca to abc).
    FrameSetOrder(a, 2, 0);
    EXPECT_EQ(order(), "abc");
    FrameSetOrder(a, 1, 0);
    EXPECT_EQ(order(), "bca");
    FrameSetOrder(a, 0, 0);
    EXPECT_EQ(order(), "abc");
    // With a sibling, 0 places the frame right after it and 1 right before it: abc becomes acb as
    // c goes after a, then bac as b goes before a.
    FrameSetOrder(c, 0, a);
    EXPECT_EQ(order(), "acb");
    FrameSetOrder(b, 1, a);
    EXPECT_EQ(order(), "bac");
    EXPECT_EQ(FrameGetRelative(0, FRAME_REL_FIRST_DEPTH, 0), a) << "the depth order is apart";
}

TEST_F(FrTreeTest, MisuseIsReported) {
    const uint32_t a = Make<0>("a");
    EXPECT_ASSERT_DEATH(FrameGetRelative(0, 8, 0), "No valid case for switch variable 'relation'");
    EXPECT_ASSERT_DEATH(Make<0>("both", 0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY),
                        "A frame cannot be both a popup and an overlay.");
    const uint32_t other = Make<0>("other");
    // Its parent is other, not the root that holds a, so it cannot mark a place in a's order.
    const uint32_t nephew = Make<0>("nephew", other);
    EXPECT_ASSERT_DEATH(FrameSetOrder(a, 0, nephew), "!sibling || sibling->relation.GetParent() == parent");
    // Frame 1 is the root, which has no parent and so no order to be moved in.
    EXPECT_ASSERT_DEATH(FrameSetOrder(1, 0, 0), "parent");
}

TEST_F(FrTreeTest, AnActivatedPopupGoesBelowTheTooltip) {
    Make<0>("p1", 0, FRAME_STYLE_POPUP);
    Make<0>("p2", 0, FRAME_STYLE_POPUP);
    Make<0>("tip", 0, FRAME_STYLE_POPUP, nullptr, -1);
    EXPECT_EQ(Popups(), (std::vector<std::string>{"p1", "p2", "tip"}));
    s_activations.clear();
    const uint32_t p1 = FrameGetRelative(0, FRAME_REL_FIRST, 0);
    const uint32_t inner = Make<0>("inner", p1);
    s_activations.clear();
    FrameActivate(inner); // climbs to its popup
    // The frame losing activation hears 0 before the new one hears 1. p2 changes its place in the
    // order but gets no message.
    EXPECT_EQ(s_activations, (std::vector<std::string>{"tip=0", "p1=1"}));
    EXPECT_EQ(Popups(), (std::vector<std::string>{"p2", "p1", "tip"}));
}

TEST_F(FrTreeTest, ANewPopupsRegistrationReachesNoProcedure) {
    Make<0>("old", 0, FRAME_STYLE_POPUP);
    s_activations.clear();
    Make<0>("new", 0, FRAME_STYLE_POPUP);
    // The log was emptied after old was made, so a message to either popup during the second
    // creation would show here.
    EXPECT_EQ(s_activations, std::vector<std::string>{});
    EXPECT_EQ(Popups(), (std::vector<std::string>{"old", "new"}));
}

TEST_F(FrTreeTest, DestroyingTheTopPopupActivatesTheOneBelow) {
    const uint32_t low = Make<0>("low", 0, FRAME_STYLE_POPUP);
    const uint32_t top = Make<0>("top", 0, FRAME_STYLE_POPUP);
    Make<0>("overlay", 0, FRAME_STYLE_OVERLAY);
    s_activations.clear();
    FrameDestroy(top);
    // The overlay was created last, yet it takes no part in the popup order: low is the next one
    // down and gets the activation.
    EXPECT_EQ(s_activations, (std::vector<std::string>{"top=0", "low=1"}));
    s_activations.clear();
    const uint32_t again = Make<0>("again", 0, FRAME_STYLE_POPUP);
    FrameDestroy(low); // not the top-most: nobody is told
    EXPECT_EQ(s_activations, std::vector<std::string>{});
    EXPECT_EQ(Popups(), std::vector<std::string>{"again"});
    TArray<Frame*> overlays;
    FrameCollectOverlays(&overlays);
    ASSERT_EQ(overlays.Count(), 1u);
    EXPECT_EQ(FrTestState::Name(overlays.Data()[0]->msg.m_id), "overlay");
    FrameDestroy(again);
}

TEST_F(FrTreeTest, AStepWalkSurvivesTheTreeChangingUnderIt) {
    const uint32_t parent = Make<0>("parent");
    Make<0>("a", parent);
    const uint32_t b = Make<0>("b", parent);
    Make<0>("c", parent);
    Frame* p = Frame::FromId(parent);
    struct Case {
        uint32_t first, next;
        std::vector<std::string> want;
    } cases[] = {
        // Forward: b dies before its turn, e joins the tail and is met.
        {FRAME_REL_FIRST, FRAME_REL_NEXT, {"a", "c", "e"}},
        // Backward over the depth list from the end: the new child is behind the walk.
        {FRAME_REL_LAST_DEPTH, FRAME_REL_PREV_DEPTH, {"c", "a"}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> visited;
        // Carries the walk's position from step to step, so the loop does not depend on the next
        // frame still existing when its turn comes.
        FrRelationPart marker;
        FrameRelationMarkerInit(&marker);
        bool changed = false;
        for (Frame* f = FrameRelationStep(p, k.first, &marker); f; f = FrameRelationStep(p, k.next, &marker)) {
            visited.push_back(FrTestState::Name(f->msg.m_id));
            if (!changed) {
                changed = true;
                // The walk's marker sits beside f in the list; lookups step over it.
                if (k.first == FRAME_REL_FIRST)
                    EXPECT_EQ(FrameGetRelative(parent, FRAME_REL_NEXT, f->msg.m_id), b);
                else
                    EXPECT_EQ(FrameGetRelative(parent, FRAME_REL_LAST_DEPTH, 0), f->msg.m_id);
                // Remove the frame the walk would meet next, and add one.
                const uint32_t next =
                    k.first == FRAME_REL_FIRST ? b : FrameGetRelative(parent, FRAME_REL_PREV_DEPTH, f->msg.m_id);
                // The id in b belongs to the frame made before the loop. The second case runs on
                // rebuilt children, which is why it looks up the frame to destroy through the
                // depth order instead.
                FrameDestroy(next);
                Make<0>("e", parent);
            }
        }
        EXPECT_EQ(visited, k.want);
        // Put the tree back: a, b, c.
        FrameDestroyChildren(parent);
        Make<0>("a", parent);
        Make<0>("b", parent);
        Make<0>("c", parent);
    }
}

TEST_F(FrTreeTest, RelativeLayerTellsWhenTheDepthChanges) {
    const uint32_t a = Make<0>("a"), b = Make<0>("b"), c = Make<0>("c");
    FrameSetDepthLayer(c, 3);
    Frame* root = FrameGetRoot();
    // Starts as true, so the first false must have been written by the call; likewise the true
    // left by the step from b to c must be overwritten at the end.
    bool changed = true;
    EXPECT_EQ(FrameGetRelativeLayer(root, FRAME_REL_NEXT_DEPTH, Frame::FromId(a), &changed), Frame::FromId(b));
    EXPECT_FALSE(changed);
    EXPECT_EQ(FrameGetRelativeLayer(root, FRAME_REL_NEXT_DEPTH, Frame::FromId(b), &changed), Frame::FromId(c));
    EXPECT_TRUE(changed);
    EXPECT_EQ(FrameGetRelativeLayer(root, FRAME_REL_NEXT_DEPTH, Frame::FromId(c), &changed), nullptr);
    EXPECT_FALSE(changed) << "false at the end";
    EXPECT_EQ(RootFrame(), root);
}

} // namespace FrRelationTestLocal
