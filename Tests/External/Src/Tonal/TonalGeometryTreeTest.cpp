// The geometry tree: the walk against a brute-force list over random inserts,
// removals and updates, the structure's invariants (boxes, chains, spare
// nodes), the collapse on removal, updates that keep the structure, retiring,
// the stop answer and items whose boxes have no extent.
#include "External/Src/Tonal/src/tonal_geometry_tree.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace TonalGeometryTreeTestLocal {

namespace {

using namespace Tonal;

// The tree's nodes carry no identity of their own, so the tests hang an id on each item; record
// casts back to Item to read it. The spares are plain nodes, so that cast holds only while the
// walk reports items and never an internal node.
struct Item : GeometryNode {
    int id;
};

// A box is stored as low and high per axis: low at 2 * axis, high at 2 * axis + 1. Writing it does
// not tell the tree, so an inserted item needs update() afterwards.
void setBox(GeometryNode* n, float x0, float x1, float y0, float y1, float z0, float z1) {
    const float b[6] = {x0, x1, y0, y1, z0, z1};
    memcpy(n->box, b, sizeof(b));
}

// Slab test in double on the box grown by `grow` on every side.
bool meets(const float box[6], const float a[3], const float b[3], double grow) {
    // The part of the segment a + t (b - a) still inside every slab seen so far; it starts as the
    // whole segment and can only shrink.
    double t0 = 0.0, t1 = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = box[2 * axis] - grow, hi = box[2 * axis + 1] + grow;
        const double d = (double)b[axis] - a[axis];
        // Parallel to this slab: dividing by d is impossible, and the segment lies between the two
        // faces for its whole length or not at all.
        if (d == 0.0) {
            if (a[axis] < lo || a[axis] > hi)
                return false;
            continue;
        }
        // With a slab from 0 to 1 and a segment from -1 to 3, d is 4, so it enters at 0.25 and
        // leaves at 0.5. Run the other way, the two come out reversed, hence the swap.
        double ta = (lo - a[axis]) / d, tb = (hi - a[axis]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Strictly greater, so a segment that touches the box in one point still meets it.
        if (t0 > t1)
            return false;
    }
    return true;
}

// What one walk saw, in visiting order, and how its callback should answer. It reaches record
// through the untyped user pointer of traverse.
struct Visits {
    std::vector<int> ids;
    int stopAfter = -1; // answer 0 (stop) on this visit, counting from 1
    int answer = 1;
};

int record(GeometryNode* n, void* user) {
    Visits* v = (Visits*)user;
    v->ids.push_back(static_cast<Item*>(n)->id);
    // The id is stored before this test, so the visit that stops the walk is itself in the list:
    // stopAfter = 3 leaves three ids. The default of -1 never stops.
    if (v->stopAfter > 0 && (int)v->ids.size() == v->stopAfter)
        return 0x100; // a low byte of 0 stops, whatever the rest says
    return v->answer;
}

// The tree links straight into the two vectors, so neither may grow or be reassigned once an item
// is inserted. Each test therefore calls make once, before its first insert.
class TonalGeometryTree : public ::testing::Test {
protected:
    // One spare per item is enough: check requires two children under every internal node, so n
    // items need at most n - 1 of them.
    void make(int count) {
        m_items.assign((size_t)count, Item{});
        m_spares.assign((size_t)count, GeometryNode{});
        for (int i = 0; i < count; ++i) {
            m_items[(size_t)i].id = i;
            m_tree.addFreeNode(&m_spares[(size_t)i]);
        }
    }
    // Returns the ids in the order visited. ran receives the tree's own answer: true when the walk
    // reached its end, false when a callback stopped it.
    std::vector<int> walk(const float a[3], const float b[3], bool* ran = nullptr) {
        Visits v;
        const bool r = m_tree.traverse(a, b, record, &v);
        if (ran)
            *ran = r;
        return v.ids;
    }
    bool inserted(const Item& it) const { return (it.flags & TONAL_GEOMNODE_INSERTED) != 0; }

    // Walks the structure: parents, chains in ascending size, every internal
    // box the exact union of what lies below; collects items and internal nodes.
    void check(GeometryNode* n, GeometryNode* parent, float under[6], std::set<GeometryNode*>* items,
               std::set<GeometryNode*>* inner) {
        // The root is checked against a null parent. A failed ASSERT leaves only the current call
        // of check, so callers must ask HasFatalFailure.
        ASSERT_EQ(parent, n->parent);
        ASSERT_FALSE(n->flags & TONAL_GEOMNODE_CHAINED);
        ASSERT_FALSE(n->flags & TONAL_GEOMNODE_FREE);
        float box[6];
        if (n->flags & TONAL_GEOMNODE_ITEM) {
            ASSERT_TRUE(items->insert(n).second) << "an item reached twice";
            memcpy(box, n->box, sizeof(box));
        } else {
            ASSERT_TRUE(inner->insert(n).second) << "an internal node reached twice";
            ASSERT_NE(nullptr, n->high);
            ASSERT_NE(nullptr, n->low);
            float h[6], l[6];
            check(n->high, n, h, items, inner);
            check(n->low, n, l, items, inner);
            memcpy(box, h, sizeof(box));
            grow(box, l);
        }
        // In a chain, parent means the previous link, not the node that owns the slot; only the
        // first link points back to n.
        GeometryNode* before = n;
        // An item in the slot counts as the smallest of its chain. An internal node has no such
        // size, so its chain may begin with any.
        uint32_t size = (n->flags & TONAL_GEOMNODE_ITEM) ? n->size : 0;
        for (GeometryNode* c = n->chain; c; before = c, c = c->chain) {
            ASSERT_EQ(before, c->parent);
            ASSERT_TRUE(c->flags & TONAL_GEOMNODE_CHAINED);
            ASSERT_TRUE(c->flags & TONAL_GEOMNODE_ITEM);
            ASSERT_GE(c->size, size) << "chains keep ascending sizes";
            size = c->size;
            ASSERT_TRUE(items->insert(c).second);
            grow(box, c->box);
        }
        // An item's own box stays as its owner set it, even when larger boxes hang in its chain.
        // The chain's extent shows up only in the internal boxes above, through under.
        if (!(n->flags & TONAL_GEOMNODE_ITEM)) {
            // Exact comparison is right here: a union only picks among the stored floats by min
            // and max, so nothing is rounded.
            for (int k = 0; k < 6; ++k)
                ASSERT_EQ(box[k], n->box[k]) << "internal box " << k;
        }
        memcpy(under, box, sizeof(box));
    }
    // Widens into in place to the union of both boxes: 0..1 with 0.5..3 becomes 0..3.
    static void grow(float into[6], const float b[6]) {
        for (int a = 0; a < 3; ++a) {
            into[2 * a] = std::min(into[2 * a], b[2 * a]);
            into[2 * a + 1] = std::max(into[2 * a + 1], b[2 * a + 1]);
        }
    }
    // Every invariant of the whole tree, against what the test inserted.
    void checkAll() {
        std::set<GeometryNode*> items, inner;
        float all[6] = {0, 0, 0, 0, 0, 0};
        if (m_tree.m_root)
            check(m_tree.m_root, nullptr, all, &items, &inner);
        // Stops here if the recursion failed, since the sets would be incomplete and the
        // comparisons below would only bury the first error.
        ASSERT_FALSE(HasFatalFailure());
        std::set<GeometryNode*> want;
        // Stays all zero when nothing is inserted, which is what bounds must report for an empty
        // tree.
        float box[6] = {0, 0, 0, 0, 0, 0};
        bool first = true;
        for (Item& it : m_items)
            if (inserted(it)) {
                want.insert(&it);
                // The first box is copied, not merged, or the zeros above would count as a point:
                // a lone item at 9..10 would give 0..10.
                if (first)
                    memcpy(box, it.box, sizeof(box));
                else
                    grow(box, it.box);
                first = false;
            }
        // Comparing whole sets catches both an inserted item that cannot be reached and a removed
        // one still linked.
        ASSERT_EQ(want, items);
        float bounds[6];
        m_tree.bounds(bounds);
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(box[k], bounds[k]) << "bounds " << k;
        // Spare nodes: in the tree or on the free list, never both, none lost.
        std::set<GeometryNode*> free;
        GeometryNode* before = nullptr;
        // The free list is linked both ways, with chain as next and parent as previous. The set
        // insertion also ends the loop if the list runs in a circle.
        for (GeometryNode* f = m_tree.m_free; f; before = f, f = f->chain) {
            ASSERT_EQ(before, f->parent);
            ASSERT_TRUE(f->flags & TONAL_GEOMNODE_FREE);
            ASSERT_TRUE(free.insert(f).second);
            ASSERT_EQ(0u, inner.count(f));
        }
        std::set<GeometryNode*> spares;
        for (GeometryNode& s : m_spares)
            spares.insert(&s);
        // A retired item has handed its header to the tree, so from then on it has to turn up
        // among the spares.
        for (Item& it : m_items)
            if (it.flags & TONAL_GEOMNODE_RETIRED)
                spares.insert(&it);
        std::set<GeometryNode*> both = free;
        both.insert(inner.begin(), inner.end());
        ASSERT_EQ(spares, both);
    }
    // The brute-force list: every item whose box meets the segment is
    // visited once; a visited item whose box does not meet it must hang in a
    // chain (chains are walked before the clip).
    void checkWalk(const float a[3], const float b[3]) {
        // For a box wider than 2e-3 on every axis, the two margins below leave a band around its
        // faces: a segment that only grazes it may be reported or not.
        const std::vector<int> got = walk(a, b);
        std::map<int, int> seen;
        for (int id : got)
            ASSERT_EQ(1, ++seen[id]) << "item " << id << " visited twice";
        for (Item& it : m_items) {
            if (!inserted(it)) {
                ASSERT_EQ(0u, seen.count(it.id)) << "removed item " << it.id << " visited";
                continue;
            }
            if (meets(it.box, a, b, -1e-3)) {
                ASSERT_EQ(1u, seen.count(it.id)) << "item " << it.id << " on the segment not visited";
            }
            if (seen.count(it.id) && !meets(it.box, a, b, 1e-3)) {
                ASSERT_TRUE(it.flags & TONAL_GEOMNODE_CHAINED) << "item " << it.id << " visited off the segment";
            }
        }
    }

    GeometryTree m_tree;
    std::vector<Item> m_items;
    std::vector<GeometryNode> m_spares;
};

TEST_F(TonalGeometryTree, AnEmptyTreeVisitsNothingAndHasNoBounds) {
    const float a[3] = {-1, -1, -1}, b[3] = {1, 1, 1};
    bool ran = false;
    EXPECT_TRUE(walk(a, b, &ran).empty());
    // Nothing to visit still counts as a completed walk; only a callback can make it false.
    EXPECT_TRUE(ran);
    // Filled with ones so that a bounds call that wrote nothing would be noticed.
    float box[6] = {1, 1, 1, 1, 1, 1};
    m_tree.bounds(box);
    for (float v : box)
        EXPECT_EQ(0.0f, v);
}

TEST_F(TonalGeometryTree, ASegmentMissingTheRootVisitsOnlyTheItemsChainedThere) {
    make(2);
    // The same centre, two sizes: the small one takes the slot, the big one
    // hangs in its chain.
    setBox(&m_items[0], -1, 1, -1, 1, -1, 1);
    setBox(&m_items[1], -0.1f, 0.1f, -0.1f, 0.1f, -0.1f, 0.1f);
    m_tree.insert(&m_items[0]);
    m_tree.insert(&m_items[1]);
    // The large item was inserted first, so the small one had to push it out of the slot and into
    // the chain.
    ASSERT_EQ(&m_items[1], m_tree.m_root);
    ASSERT_EQ(&m_items[0], m_tree.m_root->chain);
    checkAll();
    // This segment misses both boxes, yet item 0 is reported because chains are visited before the
    // clip. Callers must therefore expect items that are off the segment.
    const float farA[3] = {5, 5, 5}, farB[3] = {6, 5, 5};
    EXPECT_EQ(std::vector<int>{0}, walk(farA, farB));
    const float throughA[3] = {-5, 0, 0}, throughB[3] = {5, 0, 0};
    EXPECT_EQ((std::vector<int>{0, 1}), walk(throughA, throughB));
}

TEST_F(TonalGeometryTree, RemovingTheLastItemButOneCollapsesItsInternalNode) {
    make(2);
    // Set while the tree is empty, so that every key is computed under the same scale.
    m_tree.m_scale = 1.0f / 16.0f;
    setBox(&m_items[0], -10, -9, -10, -9, -10, -9);
    setBox(&m_items[1], 9, 10, 9, 10, 9, 10);
    m_tree.insert(&m_items[0]);
    m_tree.insert(&m_items[1]);
    ASSERT_FALSE(m_tree.m_root->flags & TONAL_GEOMNODE_ITEM) << "two items apart need an internal node";
    checkAll();
    m_tree.remove(&m_items[0]);
    EXPECT_EQ(&m_items[1], m_tree.m_root);
    EXPECT_EQ(nullptr, m_items[1].parent);
    EXPECT_EQ(0u, m_items[0].flags & (TONAL_GEOMNODE_INSERTED | TONAL_GEOMNODE_ITEM | TONAL_GEOMNODE_CHAINED));
    // Also shows that the collapsed internal node went back to the free list, as a lost spare
    // would fail the last comparison.
    checkAll();
    m_tree.remove(&m_items[0]); // not inserted: nothing happens
    checkAll();
    m_tree.remove(&m_items[1]);
    EXPECT_EQ(nullptr, m_tree.m_root);
    checkAll();
}

// A snapshot of every link, to show that an operation changed nothing.
struct Links {
    std::vector<GeometryNode*> v;
    bool operator==(const Links&) const = default;
};
// Records links and flags but not boxes or keys, so an update that only refreshes boxes compares
// equal.
Links links(GeometryTree& t, std::vector<Item>& items, std::vector<GeometryNode>& spares) {
    Links l;
    l.v.push_back(t.m_root);
    l.v.push_back(t.m_free);
    auto add = [&](GeometryNode* n) {
        l.v.insert(l.v.end(), {n->parent, n->high, n->low, n->chain});
        // Flags are stored as pointer values just to share the vector; they are compared and never
        // dereferenced.
        l.v.push_back((GeometryNode*)(uintptr_t)n->flags);
    };
    for (Item& it : items)
        add(&it);
    for (GeometryNode& s : spares)
        add(&s);
    return l;
}

TEST_F(TonalGeometryTree, AnUpdateThatKeepsTheCellOnlyRecomputesTheBoxes) {
    make(6);
    m_tree.m_scale = 1.0f / 16.0f;
    const float boxes[6][6] = {{0, 1, 0, 1, 0, 1},    {4, 5, 0, 1, 0, 1}, {0, 1, 4, 5, 0, 1},
                               {-6, -5, 2, 3, -1, 0}, {0, 8, 0, 8, 0, 8}, {3, 3.5f, 3, 3.5f, 3, 3.5f}};
    for (int i = 0; i < 6; ++i) {
        memcpy(m_items[(size_t)i].box, boxes[i], sizeof(boxes[i]));
        m_tree.insert(&m_items[(size_t)i]);
    }
    checkAll();
    const Links before = links(m_tree, m_items, m_spares);
    m_tree.update(&m_items[1]);
    EXPECT_TRUE(before == links(m_tree, m_items, m_spares)) << "an unchanged box moved the item";
    // A slightly smaller box in the same cell: same links, the bounds follow.
    Item probe = m_items[3];
    // The probe is a copy outside the tree. computeKey gives the size and centre the new box would
    // have, without touching the links of the real item.
    setBox(&probe, -6, -5.01f, 2, 3, -1, 0);
    m_tree.computeKey(&probe);
    ASSERT_EQ(m_items[3].size, probe.size);
    // Clears the size bit and all bits below it. For size 4 the mask is ~7, so centres 22 and 17
    // both become 16 and fall in one cell.
    const uint32_t above = ~((probe.size << 1) - 1u);
    for (int a = 0; a < 3; ++a)
        ASSERT_EQ(m_items[3].centre[a] & above, probe.centre[a] & above);
    memcpy(m_items[3].box, probe.box, sizeof(probe.box));
    // The links must stay, but any ancestor box that rested on the old face at -5 has to shrink to
    // match, which checkAll verifies exactly.
    m_tree.update(&m_items[3]);
    EXPECT_TRUE(before == links(m_tree, m_items, m_spares));
    checkAll();
    // Far away: removed and placed again, still a sound tree.
    setBox(&m_items[3], 20, 21, 20, 21, 20, 21);
    m_tree.update(&m_items[3]);
    checkAll();
}

TEST_F(TonalGeometryTree, InsertingAnInsertedItemChangesNothing) {
    make(3);
    setBox(&m_items[0], 0, 1, 0, 1, 0, 1);
    setBox(&m_items[1], 0.5f, 0.6f, 0, 0.1f, 0, 0.1f);
    setBox(&m_items[2], -0.9f, -0.8f, 0, 0.1f, 0, 0.1f);
    for (Item& it : m_items)
        m_tree.insert(&it);
    const Links before = links(m_tree, m_items, m_spares);
    for (Item& it : m_items)
        m_tree.insert(&it);
    EXPECT_TRUE(before == links(m_tree, m_items, m_spares));
    checkAll();
}

TEST_F(TonalGeometryTree, RetiringMarksOnceAndTheHeaderServesAsASpare) {
    make(8);
    m_tree.m_scale = 1.0f / 16.0f;
    for (int i = 0; i < 4; ++i) {
        setBox(&m_items[(size_t)i], (float)i * 3, (float)i * 3 + 1, 0, 1, 0, 1);
        m_tree.insert(&m_items[(size_t)i]);
    }
    // Retiring takes the item out of the tree and puts its header at the front of the free list.
    // Its memory must then outlive that use, as it does in m_items.
    m_tree.retire(&m_items[2]);
    EXPECT_TRUE(m_items[2].flags & TONAL_GEOMNODE_RETIRED);
    EXPECT_EQ(&m_items[2], m_tree.m_free);
    checkAll();
    const Links before = links(m_tree, m_items, m_spares);
    m_tree.retire(&m_items[2]);
    EXPECT_TRUE(before == links(m_tree, m_items, m_spares)) << "retired twice";
    const float a[3] = {-1, 0.5f, 0.5f}, b[3] = {20, 0.5f, 0.5f};
    // Item 2 spans 6..7 on x and lies on this segment, so its absence comes from retiring. The ids
    // are sorted because the visiting order is not what is tested.
    EXPECT_EQ((std::vector<int>{0, 1, 3}), [&] {
        std::vector<int> v = walk(a, b);
        std::sort(v.begin(), v.end());
        return v;
    }());
    // The retired header may now be taken as an internal node.
    for (int i = 4; i < 8; ++i) {
        setBox(&m_items[(size_t)i], (float)i * -3, (float)i * -3 + 1, 0, 1, 0, 1);
        m_tree.insert(&m_items[(size_t)i]);
    }
    // Passes whether the retired header now sits in the tree or still on the free list; it must be
    // in exactly one of them.
    checkAll();
}

TEST_F(TonalGeometryTree, BoxesWithoutExtentTakeTheSmallestCell) {
    make(3);
    m_tree.m_scale = 1.0f / 64.0f;
    setBox(&m_items[0], 1, 1, 2, 2, 3, 3);
    setBox(&m_items[1], 1, 1, 2, 2, 3, 3);
    setBox(&m_items[2], 1, 1, 2, 2, 0, 1e-9f); // rounds to no size at this scale
    for (Item& it : m_items) {
        m_tree.insert(&it);
        // The size never drops to 0, even for a point, and 1 is the smallest cell.
        EXPECT_EQ(1u, it.size) << it.id;
    }
    checkAll();
    // Runs exactly along the flat faces at x = 1 and y = 2, so a clip that left out the boundary
    // would lose all three items.
    const float a[3] = {1, 2, -10}, b[3] = {1, 2, 10};
    std::vector<int> got = walk(a, b);
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), got);
    const float missA[3] = {1.5f, 2, -10}, missB[3] = {1.5f, 2, 10};
    for (int id : walk(missA, missB))
        EXPECT_TRUE(m_items[(size_t)id].flags & TONAL_GEOMNODE_CHAINED) << id;
    // Checked after each removal, since taking out an item that holds a slot forces its chain to
    // be relinked.
    for (Item& it : m_items) {
        m_tree.remove(&it);
        checkAll();
    }
    EXPECT_EQ(nullptr, m_tree.m_root);
}

// A box outside the fixed-point range: the owner refits, every item is
// placed again under the new origin and scale, and the walk still finds them.
TEST_F(TonalGeometryTree, ARefitMakesRoomAndKeepsEveryItem) {
    make(12);
    for (int i = 0; i < 11; ++i) {
        const float x = (float)i * 0.15f - 0.8f;
        setBox(&m_items[(size_t)i], x, x + 0.1f, -0.5f, 0.5f, 0, 0.05f * (float)i);
        m_tree.insert(&m_items[(size_t)i]);
    }
    Item& far = m_items[11];
    setBox(&far, 500, 520, -3, 3, 40, 41);
    ASSERT_FALSE(m_tree.covers(far.box));
    // refit takes the box of an item not yet inserted, and must come before the insert. The check
    // after it expects the eleven old items and not this one.
    m_tree.refit(far.box);
    EXPECT_TRUE(m_tree.covers(far.box));
    checkAll();
    m_tree.insert(&far);
    checkAll();
    const float a[3] = {-10, 0, 0.01f}, b[3] = {600, 0, 40.5f};
    checkWalk(a, b);
    // At x = -0.75 the segment crosses item 0 alone, which spans -0.8 to -0.7 and is flat in z.
    const float c[3] = {-0.75f, 0, -1}, d[3] = {-0.75f, 0, 1};
    checkWalk(c, d);
}

// Random inserts, removals and updates of boxes of every size, each step
// checked against the invariants and the brute-force list.
TEST_F(TonalGeometryTree, RandomOperationsKeepTheWalkEqualToTheBruteForceList) {
    const int count = 160;
    make(count);
    // This test never refits, so the scale must suit all its boxes from the start: a fresh one
    // reaches at most 100 + 100 = 200.
    m_tree.m_scale = 1.0f / 256.0f;
    // A fixed seed, so that a failing step comes back on the next run with the same standard
    // library.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
    std::uniform_real_distribution<float> exponent(-7.0f, 2.0f);
    std::uniform_int_distribution<int> pick(0, count - 1);
    auto randomBox = [&](Item& it) {
        const bool flat = pick(random) % 10 == 0; // no extent at all
        for (int a = 0; a < 3; ++a) {
            const float c = pos(random);
            // Extents run from 1e-7 to 100. The smallest often vanish in float: 50 + 1e-7 is still
            // 50, which gives more flat boxes than the one in ten asked for.
            const float e = flat ? 0.0f : powf(10.0f, exponent(random));
            it.box[2 * a] = c;
            it.box[2 * a + 1] = c + e;
        }
    };
    std::uniform_real_distribution<float> end(-120.0f, 120.0f);
    for (int step = 0; step < 1500; ++step) {
        Item& it = m_items[(size_t)pick(random)];
        // An item outside the tree is inserted whatever op says, while an inserted one is removed
        // one time in four. The tree thus settles at about four fifths full, near 128 items.
        const int op = pick(random) % 4;
        if (!inserted(it)) {
            randomBox(it);
            m_tree.insert(&it);
        } else if (op == 0) {
            m_tree.remove(&it);
        } else if (op == 1) {
            randomBox(it);
            m_tree.update(&it);
        } else {
            // A nudge: mostly within the same cell.
            const float d = (it.box[1] - it.box[0]) * 0.01f;
            // Only x moves, by 1% of the box's width. A flat box does not move at all and tests an
            // update with nothing changed.
            it.box[0] += d;
            it.box[1] += d;
            m_tree.update(&it);
        }
        checkAll();
        ASSERT_FALSE(HasFatalFailure()) << "step " << step << " operation " << op << " on item " << it.id;
        if (step % 10 != 0)
            continue;
        for (int s = 0; s < 8; ++s) {
            const float a[3] = {end(random), end(random), end(random)};
            float b[3] = {end(random), end(random), end(random)};
            // Two axes without any change take the parallel branch in meets, which random end
            // points would hardly ever reach.
            if (s == 0) // along an axis
                b[1] = a[1], b[2] = a[2];
            checkWalk(a, b);
            ASSERT_FALSE(HasFatalFailure()) << "step " << step << " segment " << s;
        }
    }
}

TEST_F(TonalGeometryTree, AStopAnswerEndsTheWalkAtOnce) {
    const int count = 60;
    make(count);
    m_tree.m_scale = 1.0f / 64.0f;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f);
    for (Item& it : m_items) {
        // y is squeezed to -1..1 so that many boxes lie across the segment at y = 0.2; the test
        // needs a long walk.
        const float x = pos(random), y = pos(random) * 0.05f;
        setBox(&it, x, x + 0.5f + (float)(it.id % 7), y, y + 1, -1, 1);
        m_tree.insert(&it);
    }
    const float a[3] = {-30, 0.2f, 0}, b[3] = {30, 0.2f, 0};
    bool ran = false;
    const std::vector<int> all = walk(a, b, &ran);
    ASSERT_TRUE(ran);
    ASSERT_GT(all.size(), 10u);
    // Includes a stop on the very last visit, which must still answer false although nothing was
    // left to walk.
    for (int k = 1; k <= (int)all.size(); ++k) {
        Visits v;
        v.stopAfter = k;
        const bool r = m_tree.traverse(a, b, record, &v);
        EXPECT_FALSE(r) << k;
        // The ids must be the first k of the full walk, so the order has to repeat from walk to
        // walk and nothing may be visited after the stop.
        EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + k), v.ids) << "stopped after " << k;
    }
}

} // namespace

} // namespace TonalGeometryTreeTestLocal
