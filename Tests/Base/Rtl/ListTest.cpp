// Intrusive list and headless ring: linking, moving, unlinking, ranges and misuse.
#include "Base/Rtl/List.h"
#include "Base/Rtl/Ring.h"
#include "Tests/Support/TestSupport.h"

namespace ListTestLocal {

namespace {

// Links small numbered nodes into lists and rings and compares the resulting order with the
// expected one. The links are part of the node and a list finds them by a byte offset, so one node
// can be in one list per link, and linking it again through the same link moves it. The nodes
// belong to the test; unlinking them or destroying a list doesn't delete them. Values is the
// common check for lists: it walks both ways, so a wrong back pointer fails even when the forward
// order is right.
struct Node {
    int value = 0;
    TLink link;  // lists A and B
    TLink other; // list C
};

// Reads the list forwards and checks that walking backwards gives the same.
std::vector<int> Values(const TList<Node>& list) {
    std::vector<int> forward;
    for (Node* n = list.Head(); n; n = list.Next(n))
        forward.push_back(n->value);
    // Each value goes in at the front, which turns the tail-to-head walk round so the two vectors
    // can be compared.
    std::vector<int> backward;
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        backward.insert(backward.begin(), n->value);
    EXPECT_EQ(forward, backward);
    return forward;
}

// value equals the index, so the expected vectors can be read as node numbers.
struct Nodes {
    Node n[8];
    Nodes() {
        for (int i = 0; i < 8; ++i)
            n[i].value = i;
    }
};

} // namespace

TEST(List, AfterWithoutExistingIsFirstAndBeforeWithoutExistingIsLast) {
    Nodes e;
    TList<Node> list(LIST_OFFSET(Node, link));
    EXPECT_EQ(nullptr, list.Head());
    EXPECT_EQ(nullptr, list.Tail());
    // The order grows as 1; 0 1; 0 1 2; 0 1 2 4; then 3 goes in before 4 and 5 after it.
    ListLink(&list, &e.n[1], LIST_LINK_AFTER, nullptr);
    ListLink(&list, &e.n[0], LIST_LINK_AFTER, nullptr);
    ListLink(&list, &e.n[2], LIST_LINK_BEFORE, nullptr);
    ListLink(&list, &e.n[4], LIST_LINK_BEFORE, nullptr);
    ListLink(&list, &e.n[3], LIST_LINK_BEFORE, &e.n[4]);
    ListLink(&list, &e.n[5], LIST_LINK_AFTER, &e.n[4]);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Values(list));
    EXPECT_EQ(nullptr, list.Prev(&e.n[0]));
    EXPECT_EQ(nullptr, list.Next(&e.n[5]));
}

TEST(List, LinkingAnElementAlreadyListedMovesIt) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    TList<Node> b(LIST_OFFSET(Node, link));
    for (int i = 0; i < 4; ++i)
        a.LinkBefore(&e.n[i]);
    // Within the same list: to the front, then just before its own successor.
    a.LinkAfter(&e.n[2]);
    EXPECT_EQ((std::vector<int>{2, 0, 1, 3}), Values(a));
    // Node 0 is already just before 1, so the move must take it out and put it back in the same
    // place.
    a.LinkBefore(&e.n[0], &e.n[1]);
    EXPECT_EQ((std::vector<int>{2, 0, 1, 3}), Values(a));
    a.LinkAfter(&e.n[3], &e.n[1]);
    EXPECT_EQ((std::vector<int>{2, 0, 1, 3}), Values(a));
    a.LinkBefore(&e.n[2], &e.n[3]);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Values(a));
    // Into another list through the same link: it leaves the first list.
    b.LinkBefore(&e.n[1]);
    EXPECT_EQ((std::vector<int>{0, 2, 3}), Values(a));
    EXPECT_EQ((std::vector<int>{1}), Values(b));
}

TEST(List, AnElementSitsInSeveralListsThroughSeveralLinks) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    TList<Node> c(LIST_OFFSET(Node, other));
    for (int i = 0; i < 3; ++i) {
        a.LinkBefore(&e.n[i]);
        c.LinkAfter(&e.n[i]);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Values(a));
    EXPECT_EQ((std::vector<int>{2, 1, 0}), Values(c));
    // Clears only the link that a uses; the one that c uses stays in place.
    a.Unlink(&e.n[1]);
    EXPECT_EQ((std::vector<int>{0, 2}), Values(a));
    EXPECT_EQ((std::vector<int>{2, 1, 0}), Values(c));
}

TEST(List, UnlinkWorksWithoutTheListAndTwice) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    for (int i = 0; i < 3; ++i)
        a.LinkBefore(&e.n[i]);
    e.n[2].link.Unlink(); // the last element: its successor is the terminator
    e.n[0].link.Unlink();
    // The second call must find nothing to undo; it may not disturb node 1, the former neighbour.
    e.n[0].link.Unlink();
    EXPECT_FALSE(e.n[0].link.IsLinked());
    EXPECT_FALSE(a.IsLinked(&e.n[2]));
    EXPECT_EQ((std::vector<int>{1}), Values(a));
}

TEST(List, UnlinkAllLeavesEveryFormerElementUnlinked) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    ListUnlinkAll(&a);
    EXPECT_EQ(nullptr, a.Head());
    for (int i = 0; i < 5; ++i)
        a.LinkBefore(&e.n[i]);
    ListUnlinkAll(&a);
    EXPECT_EQ(nullptr, a.Head());
    EXPECT_EQ(nullptr, a.Tail());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(e.n[i].link.IsLinked()) << i;
    // The list is usable again.
    a.LinkBefore(&e.n[3]);
    EXPECT_EQ((std::vector<int>{3}), Values(a));
}

TEST(List, DestroyingAListUnlinksItsElements) {
    Nodes e;
    {
        // The list ends before the nodes do, so links left set would point into a dead object.
        TList<Node> a(LIST_OFFSET(Node, link));
        a.LinkBefore(&e.n[0]);
        a.LinkBefore(&e.n[1]);
    }
    EXPECT_FALSE(e.n[0].link.IsLinked());
    EXPECT_FALSE(e.n[1].link.IsLinked());
}

TEST(List, MoveRangeKeepsOrder) {
    // The bounds themselves stay behind and only what lies between them moves: after 1 and before
    // 4 takes 2 and 3. With -1 the range runs to that end of the source, so -1 and 2 take 0 and 1.
    struct Case {
        int after, before; // source bounds, -1 for the terminator
        unsigned linkType;
        int destElement; // -1 for none
        std::vector<int> source, dest;
    };
    // Source holds 0..5, destination 6, 7.
    const Case cases[] = {
        {1, 4, LIST_LINK_AFTER, -1, {0, 1, 4, 5}, {2, 3, 6, 7}},
        {1, 4, LIST_LINK_BEFORE, -1, {0, 1, 4, 5}, {6, 7, 2, 3}},
        {1, 4, LIST_LINK_AFTER, 6, {0, 1, 4, 5}, {6, 2, 3, 7}},
        {1, 4, LIST_LINK_BEFORE, 7, {0, 1, 4, 5}, {6, 2, 3, 7}},
        {-1, -1, LIST_LINK_BEFORE, -1, {}, {6, 7, 0, 1, 2, 3, 4, 5}},
        {-1, 2, LIST_LINK_AFTER, 7, {2, 3, 4, 5}, {6, 7, 0, 1}},
        {3, -1, LIST_LINK_BEFORE, 6, {0, 1, 2, 3}, {4, 5, 6, 7}},
        {2, 3, LIST_LINK_AFTER, -1, {0, 1, 2, 3, 4, 5}, {6, 7}}, // nothing between the bounds
    };
    for (const Case& c : cases) {
        Nodes e;
        TList<Node> source(LIST_OFFSET(Node, link));
        TList<Node> dest(LIST_OFFSET(Node, link));
        for (int i = 0; i < 6; ++i)
            source.LinkBefore(&e.n[i]);
        dest.LinkBefore(&e.n[6]);
        dest.LinkBefore(&e.n[7]);
        // Turns -1 into null, which stands for the list end as a bound and for no existing element
        // as destination.
        auto at = [&](int i) { return i < 0 ? nullptr : &e.n[i]; };
        ListMoveRange(&dest, &source, at(c.after), at(c.before), c.linkType, at(c.destElement));
        EXPECT_EQ(c.source, Values(source)) << c.after << " " << c.before;
        EXPECT_EQ(c.dest, Values(dest)) << c.after << " " << c.before;
    }
}

TEST(List, MoveRangeIntoAnEmptyList) {
    Nodes e;
    TList<Node> source(LIST_OFFSET(Node, link));
    TList<Node> dest(LIST_OFFSET(Node, link));
    for (int i = 0; i < 3; ++i)
        source.LinkBefore(&e.n[i]);
    ListMoveRange(&dest, &source, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ((std::vector<int>{}), Values(source));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Values(dest));
    // The moved elements unlink from their new list.
    e.n[2].link.Unlink();
    // Node 2 was last in both lists, so its links must now lead to the terminator of dest, not of
    // source.
    EXPECT_EQ((std::vector<int>{0, 1}), Values(dest));
}

TEST(List, InitAt16UsesTheLinkAtByteSixteen) {
    struct Rec {
        uint64_t a, b;
        TLink link;
        int value;
    };
    // Two 8-byte members come before the link; the check stops the build if the layout shifts.
    static_assert(offsetof(Rec, link) == 16);
    Rec r[2];
    r[0].value = 10;
    r[1].value = 11;
    TListBase list;
    ListInitAt16(&list);
    ListLink(&list, &r[1], LIST_LINK_AFTER, nullptr);
    ListLink(&list, &r[0], LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(&r[0], list.Head());
    EXPECT_EQ(&r[1], list.Next(&r[0]));
    EXPECT_EQ(&r[1], list.Tail());
}

TEST(ListDeath, MisuseIsAnAssertion) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    a.LinkBefore(&e.n[0]);
    EXPECT_ASSERT_DEATH(ListLink(&a, &e.n[0], LIST_LINK_AFTER, &e.n[0]), "node != existingNode");
    EXPECT_ASSERT_DEATH(ListLink(&a, nullptr, LIST_LINK_AFTER, nullptr), "node");
    // Changing the offset with elements linked would make the list look for their links in the
    // wrong place.
    EXPECT_ASSERT_DEATH(a.SetLinkOffset(LIST_OFFSET(Node, other)), "!Head()");
    TList<Node> unset;
    EXPECT_ASSERT_DEATH(ListLink(&unset, &e.n[1], LIST_LINK_AFTER, nullptr), "m_linkOffset != LINK_OFFSET_UNINIT");
    TList<Node> c(LIST_OFFSET(Node, other));
    // Node 0 is in a through link, but not in c through other, so it can't mark a position in c.
    EXPECT_ASSERT_DEATH(ListLink(&c, &e.n[1], LIST_LINK_AFTER, &e.n[0]), "linkOffset == CalcLinkOffset()");
    EXPECT_ASSERT_DEATH(ListMoveRange(&c, &a, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                        "m_linkOffset == list->m_linkOffset");
    EXPECT_ASSERT_DEATH(ListMoveRange(&a, &a, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                        "sourceTerminator != &m_terminator");
}

TEST(ListDeath, UnknownLinkTypeIsReportedAndChangesNothing) {
    Nodes e;
    TList<Node> a(LIST_OFFSET(Node, link));
    a.LinkBefore(&e.n[0]);
    EXPECT_ASSERT_DEATH(ListLink(&a, &e.n[1], 3, nullptr),
                        "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    // From here the failed assertion is recorded and the call returns, which lets the test check
    // that nothing was linked.
    AssertCapture capture;
    ListLink(&a, &e.n[1], 3, nullptr);
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'linkType'"));
    EXPECT_FALSE(e.n[1].link.IsLinked());
    EXPECT_EQ((std::vector<int>{0}), Values(a));
}

TEST(Ring, DetachAllOnARingOfOneOnlyClearsItsOwner) {
    int owner = 0;
    TRingLink node;
    RingInit(&node);
    node.m_owner = &owner;
    // A lone node already points at itself, so only the owner has to change.
    RingDetachAll(&node);
    EXPECT_EQ(&node, node.m_prev);
    EXPECT_EQ(&node, node.m_next);
    EXPECT_EQ(nullptr, node.m_owner);
}

TEST(Ring, SetOwnerReachesEveryNodeAndDetachAllSeparatesThem) {
    int owner = 0;
    TRingLink nodes[4];
    for (TRingLink& n : nodes)
        RingInit(&n);
    // Links 1 after 0, 2 after 1 and 3 after 2, closing the ring back to 0.
    for (int i = 1; i < 4; ++i)
        RingLinkAfter(&nodes[i], &nodes[i - 1]);
    // Starts at node 2 rather than the first, so the call has to reach 0, 1 and 3 from the middle
    // of the ring.
    RingSetOwner(&nodes[2], &owner);
    for (TRingLink& n : nodes)
        EXPECT_EQ(&owner, n.m_owner);
    EXPECT_EQ(&nodes[0], nodes[3].m_next);
    RingDetachAll(&nodes[1]);
    for (TRingLink& n : nodes) {
        EXPECT_EQ(&n, n.m_next);
        EXPECT_EQ(&n, n.m_prev);
        EXPECT_EQ(nullptr, n.m_owner);
    }
}

} // namespace ListTestLocal
