// tonal_geometry_tree: placing, removing and walking items (see tonal_geometry_tree.h).
#include "External/Src/Tonal/src/tonal_geometry_tree.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Indexes boxed items in a binary tree keyed by fixed-point centre and size, and walks it along a
// segment. Inserting computes an item's key and descends from the root until the item splits a
// node or joins a chain; removing unlinks it and collapses a parent left with one child. Both
// refresh the union boxes upward, and the walk skips subtrees by those boxes, so an item whose box
// changed must go through the tree's update before the next walk. Keys depend on the origin and
// scale, so changing either means placing the items again.
constexpr double kUnit = 1073741824.0; // 2^30: half the fixed-point range

// The value of the highest set bit (0 for 0).
uint32_t highestBit(uint32_t x) {
    // The builtin is undefined for 0, hence the separate answer. 0x30000000 has two leading zeros
    // and gives 1 << 29, 0x20000000.
    return x ? 1u << (31 - __builtin_clz(x)) : 0u;
}

bool isItem(const GeometryNode* n) {
    return (n->flags & TONAL_GEOMNODE_ITEM) != 0;
}

void unite(float into[6], const float box[6]) {
    for (int a = 0; a < 3; ++a) {
        if (box[2 * a] < into[2 * a])
            into[2 * a] = box[2 * a];
        if (box[2 * a + 1] > into[2 * a + 1])
            into[2 * a + 1] = box[2 * a + 1];
    }
}

// The fixed-point number nearest to v, clamped to 32 bits (NaN reads as 0).
uint32_t toFixed(double v) {
    // Written as a negation so that NaN, which fails every comparison, takes this branch too.
    if (!(v > 0.0))
        return 0;
    // Without the clamp, 4294967296 would wrap to 0 in the cast below.
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32_t)llround(v);
}

} // namespace

// ---- spare nodes -------------------------------------------------------------------------------

void GeometryTree::addFreeNode(GeometryNode* node) {
    // Adding a node that is already listed would link the list into a loop.
    if (!node || (node->flags & TONAL_GEOMNODE_FREE))
        return;
    // The retired mark survives here and in takeFreeNode, so a second retire of the same header
    // does nothing even while it serves as an internal node.
    node->flags = TONAL_GEOMNODE_FREE | (node->flags & TONAL_GEOMNODE_RETIRED);
    node->high = node->low = nullptr;
    node->parent = nullptr;
    node->chain = m_free;
    if (m_free)
        m_free->parent = node;
    m_free = node;
}

GeometryNode* GeometryTree::takeFreeNode() {
    GeometryNode* node = m_free;
    if (!node)
        return nullptr;
    m_free = node->chain;
    if (m_free)
        m_free->parent = nullptr;
    node->chain = node->parent = nullptr;
    node->flags &= TONAL_GEOMNODE_RETIRED;
    return node;
}

// ---- fixed point -------------------------------------------------------------------------------

uint32_t GeometryTree::fixed(int axis, float v) const {
    // The origin lands on 2^30, and scaled offsets of -1 and 1 land on 0 and 2^31. With origin 0
    // and scale 0.5, v = 1 gives 1.5 x 2^30, 0x60000000.
    return toFixed(((double)v - (double)m_origin[axis]) * (double)m_scale * kUnit + kUnit);
}

// The size is the highest bit of the largest extent: at scale 1 an extent of 0.75 maps to
// 0x30000000 and gives 0x20000000. The centre keeps all its bits; place and update ignore those
// too low to matter for the size.
void GeometryTree::computeKey(GeometryNode* item) const {
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float e = item->box[2 * a + 1] - item->box[2 * a];
        if (e > extent)
            extent = e;
    }
    // A box without extent (or one too small for the scale) still needs a
    // cell: it takes the smallest.
    const uint32_t size = highestBit(toFixed((double)m_scale * (double)extent * kUnit));
    item->size = size ? size : 1u;
    for (int a = 0; a < 3; ++a)
        item->centre[a] = fixed(a, (item->box[2 * a] + item->box[2 * a + 1]) * 0.5f);
}

bool GeometryTree::covers(const float box[6]) const {
    for (int a = 0; a < 3; ++a)
        for (int side = 0; side < 2; ++side) {
            const double t = ((double)box[2 * a + side] - (double)m_origin[a]) * (double)m_scale;
            // The negated range test also rejects NaN coordinates.
            if (!(t >= -1.0 && t <= 1.0))
                return false;
        }
    return true;
}

// ---- structure ---------------------------------------------------------------------------------

// `old` is the root or sits in its parent's child slot (never in a chain).
void GeometryTree::replaceInSlot(GeometryNode* old, GeometryNode* with) {
    // Reads the old node's parent link, so it has to run before the caller relinks that node. The
    // old node's own links are left for the caller to set.
    GeometryNode* parent = old->parent;
    if (!parent)
        m_root = with;
    else if (parent->high == old)
        parent->high = with;
    else
        parent->low = with;
    if (with) {
        with->parent = parent;
        with->flags &= ~TONAL_GEOMNODE_CHAINED;
    }
}

// Climbs through parent links, which for a chained item lead back along the chain to its head and
// then up. Items are skipped because their boxes belong to the owner.
void GeometryTree::recomputeUp(GeometryNode* from) {
    for (GeometryNode* n = from; n; n = n->parent) {
        if (isItem(n))
            continue;
        memcpy(n->box, n->high->box, sizeof(n->box));
        unite(n->box, n->low->box);
        for (GeometryNode* c = n->chain; c; c = c->chain)
            unite(n->box, c->box);
        // An item's box covers only itself, so the chain behind a child item is added separately.
        // An internal child's box already includes its own chain.
        for (GeometryNode* child = n->high; child; child = child == n->high ? n->low : nullptr)
            if (isItem(child))
                for (GeometryNode* c = child->chain; c; c = c->chain)
                    unite(n->box, c->box);
        n->flags |= TONAL_GEOMNODE_BOX;
    }
}

// Keeps the chain in ascending size: an item of size 8 joining sizes 4 and 16 goes between them.
// Among equal sizes the newcomer goes first. The caller refreshes the boxes afterwards.
void GeometryTree::joinChain(GeometryNode* node, GeometryNode* item) {
    item->chain = nullptr;
    if (!isItem(node) && !node->chain) {
        node->chain = item;
        item->parent = node;
        item->flags |= TONAL_GEOMNODE_CHAINED;
        return;
    }
    GeometryNode* at = isItem(node) ? node : node->chain;
    while (at->size < item->size && at->chain)
        at = at->chain;
    if (at->size < item->size) {
        // Larger than every node of the chain: it goes last.
        at->chain = item;
        item->parent = at;
        item->flags |= TONAL_GEOMNODE_CHAINED;
        return;
    }
    if (at->flags & TONAL_GEOMNODE_CHAINED) {
        // In a chain, parent is the predecessor, which may be an item or the internal node owning
        // the chain; either way its chain link is the one to redirect.
        GeometryNode* before = at->parent;
        before->chain = item;
        item->parent = before;
        item->flags |= TONAL_GEOMNODE_CHAINED;
    } else {
        // Before the item that heads the chain: the new one takes its slot.
        replaceInSlot(at, item);
        at->flags |= TONAL_GEOMNODE_CHAINED;
    }
    item->chain = at;
    at->parent = item;
}

// The items still carry the inserted flag, so they go through place directly and keep their keys.
// A null start means the node concerned was the root, so placing begins at the current root.
void GeometryTree::placeChainAgain(GeometryNode* head, GeometryNode* from) {
    while (head) {
        // Saved first, because placing the item rewrites its chain link.
        GeometryNode* next = head->chain;
        head->chain = head->parent = nullptr;
        head->flags &= ~TONAL_GEOMNODE_CHAINED;
        place(head, from ? from : m_root);
        head = next;
    }
}

void GeometryTree::split(GeometryNode* item, GeometryNode* node, GeometryNode* inner, int axis, uint32_t d) {
    inner->flags = (inner->flags & TONAL_GEOMNODE_RETIRED) | (uint32_t)axis;
    inner->size = d;
    for (int a = 0; a < 3; ++a) {
        // Axes before the split axis have already been halved at this level, so their cells are
        // half as large. place only splits on a bit above the item's size, so d is at least 2 and
        // the shift never gives 0.
        const uint32_t s = a >= axis ? d : d >> 1;
        // Keeps the bits above s, sets s and clears the rest. With d = 0x40000000, an item at
        // 0x60000000 on the split axis gets a centre of 0x40000000 and goes high, while an old
        // node at 0x30000000 goes low.
        inner->centre[a] = (item->centre[a] & ~(s - 1)) | s;
    }
    GeometryNode* chained = node->chain;
    // The chain was hung by its relation to the old node alone; with a new split above, its items
    // may belong elsewhere, so they are detached and placed again at the end.
    node->chain = nullptr;
    if (chained)
        chained->parent = nullptr;
    inner->chain = nullptr;
    replaceInSlot(node, inner);
    if (item->centre[axis] & d) {
        inner->high = item;
        inner->low = node;
    } else {
        inner->high = node;
        inner->low = item;
    }
    item->parent = node->parent = inner;
    item->chain = nullptr;
    // From the old node: an internal one lost its chain.
    recomputeUp(node);
    placeChainAgain(chained, inner->parent);
}

// Descends until the item's centre leaves the node's cell, which calls for a split, or until it
// reaches a leaf or a node no larger than itself, where it is chained. Each step down needs an
// item smaller than the node.
void GeometryTree::place(GeometryNode* item, GeometryNode* node) {
    for (;;) {
        const bool leaf = isItem(node);
        const int nodeAxis = (int)(node->flags & TONAL_GEOMNODE_AXIS);
        uint32_t best = 0;
        int bestAxis = 0;
        for (int a = 0; a < 3; ++a) {
            const uint32_t differ = node->centre[a] ^ item->centre[a];
            uint32_t c;
            if (leaf) {
                c = highestBit(differ);
                // A difference no larger than either item's size does not separate them. Two items
                // of size 4 centred at 0x20 and 0x23 differ at bit 2, so they share a chain.
                if (c <= item->size || c <= node->size)
                    continue;
            } else {
                // Bits below the node's size are decided further down and masked out. At the same
                // bit, x splits above y and y above z, so an equal bit counts only on an earlier
                // axis.
                c = highestBit(differ & ~(node->size - 1));
                if (c <= item->size || !(c > node->size || (c == node->size && a < nodeAxis)))
                    continue;
            }
            // The strict comparison lets the earlier axis win a tie, which keeps the x, y, z order
            // of splits.
            if (c > best) {
                best = c;
                bestAxis = a;
            }
        }
        if (best) {
            if (GeometryNode* inner = takeFreeNode()) {
                split(item, node, inner, bestAxis, best);
                return;
            }
            // No spare node: the chain still keeps the item reachable.
        }
        if (best || leaf || item->size >= node->size) {
            joinChain(node, item);
            recomputeUp(item);
            return;
        }
        // No split was needed, so the item lies inside this node's cell and its side follows from
        // the centre alone, matching the side chosen in split.
        node = item->centre[nodeAxis] < node->centre[nodeAxis] ? node->low : node->high;
    }
}

void GeometryTree::insert(GeometryNode* item) {
    if (!item || (item->flags & TONAL_GEOMNODE_INSERTED))
        return;
    item->flags = (item->flags & ~(TONAL_GEOMNODE_AXIS | TONAL_GEOMNODE_CHAINED | TONAL_GEOMNODE_FREE)) |
                  TONAL_GEOMNODE_ITEM | TONAL_GEOMNODE_INSERTED;
    // Stale links must go before placing, since refit passes items whose chain still served as its
    // list.
    item->parent = item->high = item->low = item->chain = nullptr;
    computeKey(item);
    if (!m_root) {
        m_root = item;
        return;
    }
    place(item, m_root);
}

void GeometryTree::remove(GeometryNode* item) {
    if (!item || !(item->flags & TONAL_GEOMNODE_INSERTED))
        return;
    // Four cases follow: the item is the root, hangs in a chain, heads a chain whose next item
    // takes its slot, or stands alone, so its parent collapses.
    GeometryNode* next = item->chain;
    GeometryNode* parent = item->parent;
    GeometryNode* recompute = nullptr;
    GeometryNode* replace = nullptr; // chain of a collapsed node, placed again
    GeometryNode* replaceFrom = nullptr;
    if (!parent) {
        m_root = next;
        if (next) {
            next->parent = nullptr;
            next->flags &= ~TONAL_GEOMNODE_CHAINED;
        }
    } else if (item->flags & TONAL_GEOMNODE_CHAINED) {
        parent->chain = next;
        if (next)
            next->parent = parent;
        recompute = parent;
    } else if (next) {
        replaceInSlot(item, next);
        recompute = parent;
    } else {
        // The parent keeps one child: that child takes its place.
        GeometryNode* other = parent->high == item ? parent->low : parent->high;
        // Read before addFreeNode clears the parent's links. The collapsed node's chain is placed
        // again from here, once the boxes above are refreshed.
        replaceFrom = parent->parent;
        replaceInSlot(parent, other);
        replace = parent->chain;
        if (replace)
            replace->parent = nullptr;
        parent->chain = nullptr;
        addFreeNode(parent);
        recompute = replaceFrom;
    }
    item->parent = item->chain = item->high = item->low = nullptr;
    item->flags &= ~(TONAL_GEOMNODE_AXIS | TONAL_GEOMNODE_ITEM | TONAL_GEOMNODE_BOX | TONAL_GEOMNODE_CHAINED |
                     TONAL_GEOMNODE_INSERTED);
    recomputeUp(recompute);
    placeChainAgain(replace, replaceFrom);
}

void GeometryTree::update(GeometryNode* item) {
    if (!item || !(item->flags & TONAL_GEOMNODE_INSERTED))
        return;
    const uint32_t oldSize = item->size;
    const uint32_t oldCentre[3] = {item->centre[0], item->centre[1], item->centre[2]};
    computeKey(item);
    // Bits at or below the size never decide a split for this item. With size 0x10, moving the
    // centre from 0x105 to 0x11A keeps its place, while 0x120 changes bit 0x20 and moves it.
    const uint32_t above = ~((item->size << 1) - 1u);
    bool same = item->size == oldSize;
    for (int a = 0; a < 3 && same; ++a)
        same = ((oldCentre[a] ^ item->centre[a]) & above) == 0;
    if (same) {
        recomputeUp(item);
        return;
    }
    // Removal follows links only, so the key already overwritten above does no harm.
    remove(item);
    insert(item);
}

void GeometryTree::retire(GeometryNode* item) {
    if (!item || (item->flags & TONAL_GEOMNODE_RETIRED))
        return;
    // Unlinking comes first, because addFreeNode overwrites the links and flags that removal
    // needs. The header's memory must outlive its use as a spare node.
    remove(item);
    item->flags |= TONAL_GEOMNODE_RETIRED;
    addFreeNode(item);
}

void GeometryTree::bounds(float box[6]) const {
    if (!m_root) {
        memset(box, 0, 6 * sizeof(float));
        return;
    }
    memcpy(box, m_root->box, 6 * sizeof(float));
    // When the root is an item, its box leaves out the items chained behind it.
    for (const GeometryNode* c = m_root->chain; c; c = c->chain)
        unite(box, c->box);
}

// ---- refitting ---------------------------------------------------------------------------------

// Moves every item below `node` onto the list at *items (through chain) and
// every internal node onto the free list.
void GeometryTree::collect(GeometryNode* node, GeometryNode** items) {
    for (GeometryNode* c = node->chain; c;) {
        GeometryNode* next = c->chain;
        c->chain = *items;
        *items = c;
        c = next;
    }
    if (isItem(node)) {
        node->chain = *items;
        *items = node;
        return;
    }
    // Both children are read before addFreeNode clears the links.
    GeometryNode* high = node->high;
    GeometryNode* low = node->low;
    node->chain = nullptr;
    addFreeNode(node);
    collect(high, items);
    collect(low, items);
}

void GeometryTree::refit(const float extra[6]) {
    GeometryNode* items = nullptr;
    float box[6];
    if (extra)
        memcpy(box, extra, sizeof(box));
    if (m_root) {
        bounds(box);
        if (extra)
            unite(box, extra);
        // From here the chain links serve as one flat list, and the freed internal nodes are
        // reused by the insertions below.
        collect(m_root, &items);
        m_root = nullptr;
    } else if (!extra) {
        return;
    }
    // One scale serves all axes, taken from the largest half extent. A box from -10 to 30 gives
    // origin 10, half 20 and scale 0.025, so the range then reaches from -30 to 50. A zero or
    // infinite half falls back to scale 1.
    float half = 0.0f;
    for (int a = 0; a < 3; ++a) {
        m_origin[a] = (box[2 * a] + box[2 * a + 1]) * 0.5f;
        const float h = (box[2 * a + 1] - box[2 * a]) * 0.5f;
        if (h > half)
            half = h;
    }
    // The stored boxes fill half the range, leaving room to grow.
    m_scale = half > 0.0f && isfinite(half) ? 0.5f / half : 1.0f;
    while (items) {
        GeometryNode* next = items->chain;
        // insert ignores items still marked as inserted, so the mark is cleared first.
        items->flags &= ~(TONAL_GEOMNODE_INSERTED | TONAL_GEOMNODE_CHAINED);
        insert(items);
        items = next;
    }
}

// ---- the walk ----------------------------------------------------------------------------------

bool GeometryTree::walk(const GeometryNode* node, const float start[3], const float end[3], GeometryVisitor visit,
                        void* user) const {
    // Chained items are reported without a box test of their own, so the visitor has to do any
    // exact check itself.
    for (GeometryNode* c = node->chain; c; c = c->chain)
        if ((visit(c, user) & 0xFF) == 0)
            return false;
    float a[3] = {start[0], start[1], start[2]};
    float b[3] = {end[0], end[1], end[2]};
    for (int bound = 0; bound < 6; ++bound) {
        const int axis = bound >> 1;
        const float v = node->box[bound];
        const bool upper = (bound & 1) != 0;
        const bool aOut = upper ? a[axis] > v : a[axis] < v;
        const bool bOut = upper ? b[axis] > v : b[axis] < v;
        // Missing this box only ends this branch; true lets the walk go on elsewhere.
        if (aOut && bOut)
            return true;
        if (aOut || bOut) {
            float* moved = aOut ? a : b;
            // Exactly one end is outside, so the two coordinates differ and the divisor is not
            // zero. For a box from 2 to 4 and a segment from 0 to 8, the start moves to 2 with t =
            // 0.25, then the end to 4 with t = 1/3.
            const float t = (v - a[axis]) / (b[axis] - a[axis]);
            float at[3];
            for (int k = 0; k < 3; ++k)
                at[k] = a[k] + t * (b[k] - a[k]);
            // Set exactly, so rounding cannot leave the moved end just outside the bound.
            at[axis] = v;
            memcpy(moved, at, sizeof(at));
        }
    }
    if (isItem(node))
        return (visit(const_cast<GeometryNode*>(node), user) & 0xFF) != 0;
    // The children get the clipped segment, which loses nothing because their boxes lie within
    // this one.
    if (!walk(node->high, a, b, visit, user))
        return false;
    return walk(node->low, a, b, visit, user);
}

bool GeometryTree::traverse(const float start[3], const float end[3], GeometryVisitor visit, void* user) const {
    // With nothing to visit, the walk counts as having run to its end.
    if (!m_root || !visit)
        return true;
    return walk(m_root, start, end, visit, user);
}

} // namespace Tonal
