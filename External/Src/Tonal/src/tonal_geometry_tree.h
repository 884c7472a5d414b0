// tonal_geometry_tree: the spatial index of occluding geometry.
//
// One tree holds the polygons of a geometry object, another the geometry
// objects of a system. Every item is an owner's record that begins with a
// `GeometryNode` header holding its axis-aligned box. The tree places each
// item in a cell of an implicit grid whose cells halve along x, then y, then
// z, at the level that matches the item's size: positions and sizes are
// mapped to 31-bit fixed point through the tree's origin and scale, and the
// bits in which two centres differ decide where an internal node splits
// them. Items of the same cell hang in a chain, smallest first.
//
// Internal nodes are never allocated here: the owner hands the tree one
// spare node per item (`addFreeNode`) and the tree keeps them on its free
// list, so no operation can fail. Every internal node's box is the union of
// everything below it, which is all the one query needs: `traverse` visits
// every item whose box meets a segment (and every item chained at a node it
// reaches), until the visitor answers a value whose low byte is 0.
#pragma once

#include <stdint.h>

namespace Tonal {

enum : uint32_t {
    TONAL_GEOMNODE_AXIS = 0x3,      // split axis of an internal node: 0 x, 1 y, 2 z
    TONAL_GEOMNODE_ITEM = 0x4,      // an owner's item (a leaf)
    TONAL_GEOMNODE_BOX = 0x8,       // the box has been computed
    TONAL_GEOMNODE_CHAINED = 0x10,  // hangs in another node's chain
    TONAL_GEOMNODE_FREE = 0x20,     // on the free list
    TONAL_GEOMNODE_INSERTED = 0x40, // an item in the tree
    TONAL_GEOMNODE_RETIRED = 0x400, // an item whose header now serves as a spare node
};

// The header every node starts with. `parent` of a chained node is the node
// before it in the chain; `high` holds the side whose coordinate on the split
// axis is not below the centre.
struct GeometryNode {
    float box[6]; // min x, max x, min y, max y, min z, max z
    uint32_t flags;
    uint32_t size;      // cell size, a single bit in fixed point
    uint32_t centre[3]; // cell centre in fixed point
    GeometryNode* parent;
    GeometryNode* high;
    GeometryNode* low;
    GeometryNode* chain;
};

// Told each item reached; a result whose low byte is 0 ends the walk.
typedef int (*GeometryVisitor)(GeometryNode* item, void* user);

class GeometryTree {
public:
    GeometryNode* m_root = nullptr;
    float m_origin[3] = {0.0f, 0.0f, 0.0f};
    float m_scale = 1.0f;
    GeometryNode* m_free = nullptr; // linked through chain, back links through parent

    // Gives the tree a spare internal node (one per item the owner stores).
    void addFreeNode(GeometryNode* node);
    // Takes a spare node back (null when none is free).
    GeometryNode* takeFreeNode();

    // An item already inserted is left alone.
    void insert(GeometryNode* item);
    // Does nothing for an item that is not inserted.
    void remove(GeometryNode* item);
    // After the item's box changed: only the boxes above it are recomputed
    // while its size and the bits of its centre above that size stay; else
    // it is removed and inserted again.
    void update(GeometryNode* item);
    // Removes the item when needed, marks it retired (once) and puts its
    // header on the free list as a spare node.
    void retire(GeometryNode* item);
    // The box of everything stored; zeros when the tree is empty.
    void bounds(float box[6]) const;
    // Whether the walk ran to its end (false: a visitor stopped it).
    bool traverse(const float start[3], const float end[3], GeometryVisitor visit, void* user) const;

    // Whether `box` maps into the fixed-point range of the origin and scale.
    bool covers(const float box[6]) const;
    // Chooses a new origin and scale for everything stored and `extra`, then
    // places every item again. Owners call it before storing a box the
    // current range does not cover.
    void refit(const float extra[6]);

    // Fixed point of a coordinate on one axis, and an item's size and centre.
    uint32_t fixed(int axis, float v) const;
    void computeKey(GeometryNode* item) const;

private:
    void place(GeometryNode* item, GeometryNode* from);
    void split(GeometryNode* item, GeometryNode* node, GeometryNode* inner, int axis, uint32_t d);
    void joinChain(GeometryNode* node, GeometryNode* item);
    void replaceInSlot(GeometryNode* old, GeometryNode* with);
    void recomputeUp(GeometryNode* from);
    void placeChainAgain(GeometryNode* head, GeometryNode* from);
    bool walk(const GeometryNode* node, const float start[3], const float end[3], GeometryVisitor visit,
              void* user) const;
    void collect(GeometryNode* node, GeometryNode** items);
};

} // namespace Tonal
