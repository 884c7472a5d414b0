// Partition: the grid, its tags and the band-wise re-tagging of moving objects.
//
// Cell rectangles are computed by one routine for queries and updates alike and
// clamped to the grid there: a world rectangle that is not a whole number of cells
// leaves a strip beyond the last cell, and an object in it must land in the border
// cell (where a query over the strip looks) rather than in a cell that does not exist.
#include "Engine/Services/Partition/Partition.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <new>

namespace {

// With the power-of-two check in PartitionCreate, these limits leave chunk sizes 2, 4, 8, 16 and
// 32: the lower bound is 2 and the size must stay below 1 << (1 + 5) = 64.
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY = 2;
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;

using IPartition::Tag;

// The record is found by byte offset alone, so m_objectOffset must be set before the first object
// is tagged and must not change while tags exist: PartitionClear finds the records again from
// tag->object.
PartitionObject* ObjectRecord(const Partition* partition, void* object) {
    return (PartitionObject*)((uint8_t*)object + partition->m_objectOffset);
}

// Equal ends count as empty, which covers the all-zero rectangle of an untagged object; crossed
// ends, as from intersecting two rectangles that lie apart, do too.
bool RectEmpty(const uint32_t r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

void Unpack(const uint8_t packed[4], uint32_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = packed[i];
}

bool InRect(const Tag* tag, const uint32_t r[4]) {
    return tag->cellX >= r[0] && tag->cellX < r[2] && tag->cellY >= r[1] && tag->cellY < r[3];
}

// Leaves the tag list alone, so callers free the tags themselves. The zeroed rectangle makes the
// next PartitionUpdateRect tag the object from scratch.
void ResetRecord(PartitionObject* record) {
    for (uint8_t& b : record->rect)
        b = 0;
    record->stamp = 0xFFFFFFFF;
    record->owner2 = 0xFFFFFFFF;
}

// A tag sits in two lists at once and leaves both before its memory goes back to the pool. It was
// built by placement new, hence the explicit destructor call.
void FreeTag(Partition* partition, Tag* tag) {
    tag->objectLink.Unlink();
    tag->cellLink.Unlink();
    tag->~Tag();
    PoolFree(&partition->m_tagPool, tag);
}

// The world rectangle's cells, clamped to the grid; false when it covers none.
bool WorldToCells(const Partition* p, const float rect[4], uint32_t out[4]) {
    // Zeroed first so that a false return still leaves {0, 0, 0, 0}, which PartitionRectToCells
    // passes on as its answer for no cells.
    out[0] = out[1] = out[2] = out[3] = 0;
    const float ix0 = fmaxf(rect[0], p->m_worldRect[0]), iy0 = fmaxf(rect[1], p->m_worldRect[1]);
    const float ix1 = fminf(rect[2], p->m_worldRect[2]), iy1 = fminf(rect[3], p->m_worldRect[3]);
    // A rectangle without width or height covers nothing. Leaving here on a grid without columns
    // or rows also keeps dim - 1 below from wrapping around.
    if (!(ix0 < ix1) || !(iy0 < iy1) || !p->m_dims[0] || !p->m_dims[1])
        return false;
    const float inv = p->m_inverseCellSize;
    // Rows count down from the top, so the larger y gives the first row. Floor for the start and
    // ceiling for the end take in partly covered cells. With cells of 192 over a world from 0 to
    // 1920, x 100 to 400 gives columns 0 to 3 (exclusive), and y 100 to 400 gives rows 7 to 10.
    uint32_t r[4] = {
        MathFloorToUnsigned((ix0 - p->m_worldRect[0]) * inv), MathFloorToUnsigned((p->m_worldRect[3] - iy1) * inv),
        MathCeilToUnsigned((ix1 - p->m_worldRect[0]) * inv), MathCeilToUnsigned((p->m_worldRect[3] - iy0) * inv)};
    for (int axis = 0; axis < 2; ++axis) {
        const uint32_t dim = p->m_dims[axis];
        // The end may equal dim, but the start must be a real cell. On 10 columns, an object in
        // the strip at 10.1 to 10.3 cells comes out as 10 to 11 and is clamped to 9 to 10, the
        // last column.
        if (r[axis + 2] > dim)
            r[axis + 2] = dim;
        if (r[axis] > dim - 1)
            r[axis] = dim - 1;
    }
    if (RectEmpty(r))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
    return true;
}

// Does not look for a tag already present, so callers pass only cells where the object has none;
// otherwise it would be listed twice. Coordinates fit a byte because PartitionCreate caps both
// dimensions at 255.
void AddTags(Partition* p, void* object, const uint32_t r[4]) {
    PartitionObject* record = ObjectRecord(p, object);
    for (uint32_t y = r[1]; y < r[3]; ++y)
        for (uint32_t x = r[0]; x < r[2]; ++x) {
            Tag* tag = new (PoolAlloc(&p->m_tagPool, sizeof(Tag), "IPartition::Tag")) Tag;
            tag->object = object;
            tag->cellX = (uint8_t)x;
            tag->cellY = (uint8_t)y;
            record->tags.LinkBefore(tag);
            p->m_cells[x + y * p->m_dims[0]].tags.LinkBefore(tag);
        }
}

// Adds tags in the bands of `a` outside `j` (j inside a): the full-height columns
// left and right of j, then within j's columns the rows above and below it.
void AddBandsOutside(Partition* p, void* object, const uint32_t a[4], const uint32_t j[4]) {
    // The bands do not overlap, so no cell is tagged twice. For a = {0, 0, 4, 4} and j = {1, 1, 3,
    // 3} they hold 4 + 4 + 2 + 2 = 12 cells, the 16 of a less the 4 of j.
    const uint32_t bands[4][4] = {
        {a[0], a[1], j[0], a[3]}, {j[2], a[1], a[2], a[3]}, {j[0], a[1], j[2], j[1]}, {j[0], j[3], j[2], a[3]}};
    for (const auto& band : bands)
        if (!RectEmpty(band))
            AddTags(p, object, band);
}

// Removes the object's tags in the cells of `old` outside `keep`.
void RemoveTagsOutside(Partition* p, PartitionObject* record, const uint32_t keep[4]) {
    Tag* next;
    for (Tag* tag = record->tags.Head(); tag; tag = next) {
        // Read before FreeTag, which destroys the link the walk would continue from.
        next = record->tags.Next(tag);
        if (!InRect(tag, keep))
            FreeTag(p, tag);
    }
    if (!record->tags.Head())
        ResetRecord(record);
}

void DestroyCells(Partition* p) {
    delete[] p->m_cells;
    p->m_cells = nullptr;
    p->m_cellCount = 0;
}

} // namespace

void PartitionInit(Partition* partition) {
    partition->m_created = 0;
    partition->m_dims[0] = partition->m_dims[1] = 0;
    partition->m_inverseCellSize = 0;
    for (int i = 0; i < 4; ++i) {
        partition->m_fullRect[i] = 0;
        partition->m_worldRect[i] = 0;
    }
    // PartitionCreate deletes the old cells even on its first call, so the pointer must start out
    // null.
    partition->m_cells = nullptr;
    partition->m_cellCount = 0;
    PoolInit(&partition->m_tagPool);
    partition->m_objectOffset = 0;
    partition->m_stamp = partition->m_viewRadius = partition->m_visLevel = 0;
    ArrayClear(&partition->m_result);
    partition->m_result.m_chunkSize = 64;
}

void PartitionCreate(Partition* partition, const float rect[4], uint32_t chunkTilesXy) {
    ASSERTMSG(MathIsPow2(chunkTilesXy), "MathIsPow2(chunkTilesXy)");
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    const float cellSize = (float)chunkTilesXy * PARTITION_TILE_SIZE;
    // The clear walks the old cells and count, so it has to run before either is replaced.
    if (partition->m_created)
        PartitionClear(partition);
    else
        partition->m_created = 1;
    for (int i = 0; i < 4; ++i)
        partition->m_worldRect[i] = rect[i];
    partition->m_inverseCellSize = 1.0f / cellSize;
    const float w = (rect[2] - rect[0]) * partition->m_inverseCellSize;
    const float h = (rect[3] - rect[1]) * partition->m_inverseCellSize;
    // A rectangle upside down, or too large to address in bytes, gets no cells.
    uint32_t dims[2] = {w > 0 && w < 256 ? MathRoundToUnsigned(w) : 0, h > 0 && h < 256 ? MathRoundToUnsigned(h) : 0};
    ASSERTMSG(w < 256, "m_dims.x < 256");
    ASSERTMSG(h < 256, "m_dims.y < 256");
    // A side just below 256 can still round up to it, as 255.7 does. The cap keeps the exclusive
    // end of a cell rectangle within a byte.
    for (int axis = 0; axis < 2; ++axis)
        if (dims[axis] > 255)
            dims[axis] = 255;
    partition->m_dims[0] = dims[0];
    partition->m_dims[1] = dims[1];
    partition->m_fullRect[0] = partition->m_fullRect[1] = 0;
    partition->m_fullRect[2] = dims[0];
    partition->m_fullRect[3] = dims[1];

    // Every list is empty after the clear, so the cells are simply made anew.
    DestroyCells(partition);
    partition->m_cellCount = dims[0] * dims[1];
    partition->m_cells = partition->m_cellCount ? new PartitionCell[partition->m_cellCount] : nullptr;
    ArrayClear(&partition->m_result);

    // Rows are laid from the top edge down, and a row's bottom is reused as the next row's top, so
    // neighbours share exactly the same value.
    float top = rect[3];
    for (uint32_t y = 0; y < dims[1]; ++y) {
        const float y0 = top - cellSize;
        float x = rect[0];
        for (uint32_t c = 0; c < dims[0]; ++c) {
            float* r = partition->m_cells[c + y * dims[0]].rect;
            r[0] = x;
            r[1] = y0;
            r[2] = x + cellSize;
            r[3] = top;
            x += cellSize;
        }
        top = y0;
    }
}

// Tags are returned while the cells and the pool still exist; only then are those freed.
void PartitionDestroy(Partition* partition) {
    PartitionClear(partition);
    ArrayClear(&partition->m_result);
    DestroyCells(partition);
    PoolDestroy(&partition->m_tagPool);
}

void PartitionClear(Partition* partition) {
    if (!partition->m_created)
        return;
    // The partition keeps no list of objects, so they are reached through the cells' tags, and the
    // objects must still be alive. An object in several cells has its record reset once per tag,
    // which changes nothing after the first.
    for (unsigned i = 0; i < partition->m_cellCount; ++i) {
        TList<Tag>& tags = partition->m_cells[i].tags;
        while (Tag* tag = tags.Head()) {
            ResetRecord(ObjectRecord(partition, tag->object));
            FreeTag(partition, tag);
        }
    }
    ArrayClear(&partition->m_result);
}

void PartitionRectToCells(const Partition* partition, const float rect[4], uint32_t cells[4]) {
    WorldToCells(partition, rect, cells);
}

// The result holds pointers into m_cells, valid until the grid is rebuilt or destroyed. It lists
// cells, not objects, so an object spanning several cells is met once in each of them.
void PartitionQueryRect(Partition* partition, const uint32_t cells[4]) {
    ASSERTMSG(partition->m_created, "m_created");
    ArrayClear(&partition->m_result);
    const uint32_t x1 = cells[2] < partition->m_dims[0] ? cells[2] : partition->m_dims[0];
    const uint32_t y1 = cells[3] < partition->m_dims[1] ? cells[3] : partition->m_dims[1];
    if (cells[0] >= x1 || cells[1] >= y1)
        return;
    for (uint32_t y = cells[1]; y < y1; ++y)
        for (uint32_t x = cells[0]; x < x1; ++x) {
            PartitionCell* cell = &partition->m_cells[x + y * partition->m_dims[0]];
            if (cell->tags.Head())
                ArrayAdd(&partition->m_result, cell);
        }
}

// Moves an object by touching only the cells that differ where it can. Old {2, 2, 5, 5} to new {3,
// 2, 6, 5} frees the 3 tags of column 2, adds 3 in column 5 and keeps the 6 between.
uint32_t PartitionUpdateRect(Partition* partition, void* object, const float rect[4]) {
    ASSERTMSG(partition->m_created, "m_created");
    uint32_t n[4];
    if (!partition->m_created || !WorldToCells(partition, rect, n)) {
        PartitionRemove(partition, object);
        return 0;
    }
    PartitionObject* record = ObjectRecord(partition, object);
    uint32_t o[4];
    Unpack(record->rect, o);
    const bool same = o[0] == n[0] && o[1] == n[1] && o[2] == n[2] && o[3] == n[3];
    if (!same) {
        const uint32_t j[4] = {o[0] > n[0] ? o[0] : n[0], o[1] > n[1] ? o[1] : n[1], o[2] < n[2] ? o[2] : n[2],
                               o[3] < n[3] ? o[3] : n[3]};
        const bool jIsO = j[0] == o[0] && j[1] == o[1] && j[2] == o[2] && j[3] == o[3];
        // Without overlap there is nothing to keep. An old rectangle lying wholly inside the new
        // one is also removed and tagged afresh, which resets the record's stamp and owner2 as
        // well.
        if (RectEmpty(j) || jIsO) {
            if (!RectEmpty(o))
                PartitionRemove(partition, object);
            AddTags(partition, object, n);
        } else {
            RemoveTagsOutside(partition, record, n);
            AddBandsOutside(partition, object, n, j);
        }
        // Stored after the tags are changed, because PartitionRemove zeroes the rectangle on the
        // way.
        for (int i = 0; i < 4; ++i)
            record->rect[i] = (uint8_t)n[i];
    }
    // For example, {3, 2, 6, 5} packs to 0x05060203. An unchanged rectangle arrives here without
    // any tag being touched.
    return (uint32_t)record->rect[0] | (uint32_t)record->rect[1] << 8 | (uint32_t)record->rect[2] << 16 |
           (uint32_t)record->rect[3] << 24;
}

// Registers the bounding square, so corner cells the circle does not reach are tagged too. A
// radius of 0 gives an empty rectangle and removes the object.
uint32_t PartitionUpdateCircle(Partition* partition, void* object, float x, float y, float radius) {
    const float rect[4] = {x - radius, y - radius, x + radius, y + radius};
    return PartitionUpdateRect(partition, object, rect);
}

// May be called for an object that is tagged nowhere: the record is reset and the loop ends at
// once.
void PartitionRemove(Partition* partition, void* object) {
    ASSERTMSG(partition->m_created, "m_created");
    PartitionObject* record = ObjectRecord(partition, object);
    ResetRecord(record);
    while (Tag* tag = record->tags.Head())
        FreeTag(partition, tag);
}
