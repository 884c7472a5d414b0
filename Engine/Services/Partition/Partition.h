// Partition: a uniform grid of cells over a rectangle of the map, in which every
// registered object is tagged in each cell its rectangle touches, so that finding
// what might touch a rectangle is a walk over a few cells.
//
// Guarantees: after any update an object holds exactly one tag in each cell of its
// cell rectangle and no other; every cell rectangle is clamped to the grid, so a
// rectangle reaching into the strip beyond the last whole cell is tagged in the
// border cells and no tag ever lies outside the grid. Tags come from the
// partition's own pool. Nothing is locked: one thread owns a partition.
//
// Cell rows count downward from the top edge (largest y) of the world rectangle:
// row 0 is the top row. Cell rectangles are half-open {x0, y0, x1, y1}.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"

#include <cstdint>

namespace IPartition {
// One (object, cell) pair in which the object is registered.
struct Tag {
    void* object;
    uint8_t cellX;
    uint8_t cellY;
    TLink objectLink; // in the object's PartitionObject list
    TLink cellLink;   // in the cell's list
};
} // namespace IPartition

// Embedded in every registered object at the partition's object-record offset.
struct PartitionObject {
    PartitionObject() : tags(LIST_OFFSET(IPartition::Tag, objectLink)) {}
    TList<IPartition::Tag> tags;
    uint8_t rect[4] = {};         // cell rectangle x0, y0, x1, y1 the object is tagged in; all 0: nowhere
    uint32_t stamp = 0xFFFFFFFF;  // the owner's query stamp; all ones when the object leaves
    uint32_t owner2 = 0xFFFFFFFF; // a second owner word; all ones when the object leaves
};

struct PartitionCell {
    PartitionCell() : tags(LIST_OFFSET(IPartition::Tag, cellLink)) {}
    TList<IPartition::Tag> tags;
    float rect[4] = {}; // the cell's world rectangle x0, y0, x1, y1
    uint32_t flags = 0; // the last visibility query's answer: 1 seen in the main view, 2 in the reflection
};

struct Partition {
    uint32_t m_created;
    uint32_t m_dims[2]; // columns, rows; each below 256
    float m_inverseCellSize;
    uint32_t m_fullRect[4];
    float m_worldRect[4];
    PartitionCell* m_cells; // m_dims.x x m_dims.y, row-major
    unsigned m_cellCount;
    TPool m_tagPool;
    int m_objectOffset;                  // where the PartitionObject lies inside each registered object
    TArray<PartitionCell*> m_result{64}; // the cells of the last query
    // Kept here for the owner's visibility queries: its gather stamp, the view radius in
    // cells around the eye, and the level of the visibility grid a cell is one bit of.
    uint32_t m_stamp;
    uint32_t m_viewRadius;
    uint32_t m_visLevel;
};

constexpr float PARTITION_TILE_SIZE = 96.0f;

// An empty partition (no cells). The owner then sets m_objectOffset.
void PartitionInit(Partition* partition);
// Builds the cells over the world rectangle; chunkTilesXy is a power of two from 2 to
// 32. Called again to rebuild: the old tags are cleared first.
void PartitionCreate(Partition* partition, const float rect[4], uint32_t chunkTilesXy);
// Every object leaves; the result list, the tag pool and the cells are freed.
void PartitionDestroy(Partition* partition);
// Every object leaves; the grid stays.
void PartitionClear(Partition* partition);
// The cells a world rectangle covers, clamped to the grid ({0, 0, 0, 0} for none).
void PartitionRectToCells(const Partition* partition, const float rect[4], uint32_t cells[4]);
// Makes the non-empty cells of a cell rectangle (clamped to the grid) the result list.
void PartitionQueryRect(Partition* partition, const uint32_t cells[4]);
// Re-tags the object into the cells of its world rectangle; the packed cell rectangle
// (bytes x0, y0, x1, y1 from the low byte up), 0 when the object is tagged nowhere.
uint32_t PartitionUpdateRect(Partition* partition, void* object, const float rect[4]);
uint32_t PartitionUpdateCircle(Partition* partition, void* object, float x, float y, float radius);
void PartitionRemove(Partition* partition, void* object);
