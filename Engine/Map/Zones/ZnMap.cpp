// ZnMap: the zone map's level windows: the ring-buffered cells of each level around the
// eye, the instance records in five pooled arrays by run length, the window moves that
// release the leaving strips and populate the entering ones, the gather of the visible
// cells from the map's visibility bitmaps, and the per-frame animation and fades.
//
// Guarantees: a cell is populated exactly when it enters its level's window and released
// when it leaves, so what a window holds depends only on where the eye is, never on the
// path it took there (the population is deterministic). Records are recycled through
// free lists; a released instance's model is closed at once. The visible lists are
// rebuilt by an update that marks them stale; a render in between draws what they hold.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IZones {

namespace {

constexpr float kTwoPi = 6.2831854820251465f;
// Render picks one of these rates by a running counter, so models that advance in the same frame
// get slightly different time steps and drift out of lockstep. A step of 0.1 becomes 0.1, 0.101,
// 0.099 or 0.1005.
const float kAnimationScale[4] = {1.0f, 1.01f, 0.99f, 1.005f};

// A window rectangle with no cells.
bool RectEmpty(const int32_t r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

// Rounds down rather than toward zero, so the cells on both sides of zero keep the same size: half
// a sample below zero is cell -1, where a plain cast would give 0.
int32_t FloorCell(float v) {
    return (int32_t)std::floor(v / ZONE_SAMPLE);
}

// Division truncating toward zero, as the level-0 window steps are measured.
int32_t Quarter(int32_t v) {
    return v / 4;
}

} // namespace

// ---- creation -----------------------------------------------------------------------------------
void CMap::CreateWindows() {
    // m_props[n] pools runs of n + 1 records. A map that is not a client holds no cells, so its
    // arrays grow in small steps.
    for (unsigned n = 0; n < SLOTS_PER_CHUNK; ++n)
        m_props[n].m_chunkSize = m_client ? 8192 : 4;
    for (unsigned i = 0; i < 2; ++i) {
        m_visibleProps[i].m_chunkSize = 64;
        m_visibleClusters[i].m_chunkSize = 64;
    }
    // The eye starts outside the map so that the first update always moves the windows.
    m_eye[0] = m_rect[0] - (m_rect[2] - m_rect[0]);
    // Together with the x above, this puts the eye one map width left of the map and one map
    // height past its upper edge. For a map spanning 0 to 1000 on both axes that is (-1000, 2000).
    m_eye[1] = m_rect[3] + (m_rect[3] - m_rect[1]);
    m_eye[2] = 0;
    if (!m_client)
        return;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        // Each level's cells form a square ring buffer, twice the half size on a side. A word of 0
        // means an empty cell, so the memset below is what makes the new window readable.
        LevelWindow& w = m_levels[level];
        w.width = w.height = 2 * LevelHalfSize(m_q, level);
        ArraySetCount(&w.cells, w.width * w.height);
        memset(w.cells.Data(), 0, sizeof(uint32_t) * w.cells.Count());
    }
    float d[3] = {m_target[0] - m_eye[0], m_target[1] - m_eye[1], m_target[2] - m_eye[2]};
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    m_viewDist = std::sqrt(lengthSquared);
    // MathFastRecipSqrt works in place: it takes the squared length and leaves the factor that
    // scales d to unit length.
    float recip = lengthSquared;
    MathFastRecipSqrt(&recip);
    for (unsigned i = 0; i < 3; ++i)
        m_viewDir[i] = d[i] * recip;
}

void CMap::DestroyWindows() {
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        LevelWindow& w = m_levels[level];
        // Releasing comes first because it needs the cell words and the records to find and close
        // the models. Once the arrays are cleared, the handles could no longer be reached.
        if (!RectEmpty(w.active))
            Release(level, w.active);
        memset(w.active, 0, sizeof(w.active));
        ArrayClear(&w.cells);
    }
    for (unsigned n = 0; n < SLOTS_PER_CHUNK; ++n) {
        ArrayClear(&m_props[n]);
        // The free lists hold indices into the arrays just cleared, so they must be emptied with
        // them. A kept head would hand out a run past the end of the array.
        m_freeHead[n] = ZONE_NO_RUN;
    }
    for (unsigned i = 0; i < 2; ++i) {
        ArrayClear(&m_visibleProps[i]);
        ArrayClear(&m_visibleClusters[i]);
    }
}

// After the chunk is read the windows are emptied and filled again, coarse levels first,
// so that finer cells find the coarser instances they must keep clear of.
void CMap::RefillWindows() {
    // The counter is signed because level 0 is part of the loop: an unsigned one would wrap
    // instead of falling below 0.
    for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= 0; --level) {
        LevelWindow& w = m_levels[level];
        if (RectEmpty(w.active))
            continue;
        // The active rectangle, origin and ring start stay as they are. Only the contents of the
        // cells are replaced, so each new word lands in the ring position its cell had before.
        Release((unsigned)level, w.active);
        Fill((unsigned)level, w.active);
    }
    // The visible lists hold pointers to records and clusters that were just released and rebuilt,
    // so they must be gathered again before the next render.
    m_propsInvalid = 1;
}

// ---- cells and records ----------------------------------------------------------------------------
uint32_t* CMap::CellWord(unsigned level, int32_t cx, int32_t cy) {
    LevelWindow& w = m_levels[level];
    if (!w.width || !w.height)
        return nullptr;
    // A cell outside the active rectangle is not held; its ring position belongs to another.
    if (cx < w.active[0] || cx >= w.active[2] || cy < w.active[1] || cy >= w.active[3])
        return nullptr;
    // The origin is the active rectangle's low corner and is stored at the ring start, so one wrap
    // is enough. With width 8, origin 10 and ring start 6, cell 13 gives 13 - 10 + 6 = 9, which
    // wraps to 1. The 64-bit sum cannot overflow on large coordinates.
    int64_t ux = (int64_t)cx - w.origin[0] + w.ring[0];
    int64_t uy = (int64_t)cy - w.origin[1] + w.ring[1];
    if (ux >= (int64_t)w.width)
        ux -= w.width;
    if (uy >= (int64_t)w.height)
        uy -= w.height;
    if (ux < 0 || uy < 0 || ux >= (int64_t)w.width || uy >= (int64_t)w.height)
        return nullptr;
    return w.cells.Data() + (size_t)uy * w.width + (size_t)ux;
}

unsigned CMap::CellRead(unsigned level, int32_t cx, int32_t cy, const Prop** first, uint32_t* occupied) {
    const uint32_t* word = CellWord(level, cx, cy);
    const uint32_t value = word ? *word : 0;
    // The top three bits hold the record count, the next five the occupied slots and the low 24
    // the index of the run's first record. A cell that is empty or not held reads as count 0 with
    // a null first pointer, so callers can loop without a test.
    const unsigned count = value >> 29;
    *occupied = (value >> 24) & 31;
    *first = count ? m_props[count - 1].Data() + (value & 0xFFFFFF) : nullptr;
    return count;
}

uint32_t CMap::Allocate(unsigned count) {
    ASSERTMSG(count, "propCount");
    TArray<Prop>& array = m_props[count - 1];
    uint32_t& head = m_freeHead[count - 1];
    // A free run of the same length is reused first. The list is threaded through the model field
    // of each free run's first record, so taking the head means reading the next index out of that
    // record.
    if (head != ZONE_NO_RUN) {
        const uint32_t index = head;
        head = (uint32_t)array.Data()[index].model;
        return index;
    }
    // The index counts records, not runs: in the array for runs of three, the first run starts at
    // 0 and the next at 3. The array grows by exactly one run.
    const uint32_t index = array.Count();
    ArraySetCount(&array, index + count);
    return index;
}

void CMap::CellStore(unsigned level, int32_t cx, int32_t cy, unsigned count, const uint8_t occupied[SLOTS_PER_CHUNK],
                     const Prop* records) {
    ASSERTMSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ASSERTMSG(count, "propCount");
    uint32_t* word = CellWord(level, cx, cy);
    if (!count || count > SLOTS_PER_CHUNK || !word)
        return;
    // A word that still holds a run is released before it is overwritten, which closes its models.
    // Its run goes to the free list, where the allocation below can take it up again if the length
    // matches.
    if (*word)
        CellRelease(word);
    const uint32_t index = Allocate(count);
    if (index > 0xFFFFFF) {
        // Beyond what a cell word can address: the run goes back and the cell stays empty.
        LogMsg(LOG_ERROR, u"Zones: instance records exceed the cell index range");
        m_props[count - 1].Data()[index].model = m_freeHead[count - 1];
        m_freeHead[count - 1] = index;
        return;
    }
    // One bit per taken slot. Two records in slots 0 and 3 give bits 9; with count 2 the top byte
    // is 2 * 32 + 9 = 73, or 0x49, so a run at index 0x10 is stored as 0x49000010.
    uint32_t bits = 0;
    for (unsigned s = 0; s < SLOTS_PER_CHUNK; ++s)
        if (occupied[s])
            bits |= 1u << s;
    memcpy(m_props[count - 1].Data() + index, records, sizeof(Prop) * count);
    *word = (((uint32_t)count << 5 | bits) << 24) | index;
}

void CMap::CellRelease(uint32_t* word) {
    if (!*word)
        return;
    // The word is unpacked before it is cleared, since it is the only link from the cell to its
    // run.
    const unsigned count = *word >> 29;
    const uint32_t index = *word & 0xFFFFFF;
    *word = 0;
    if (!count || count > SLOTS_PER_CHUNK)
        return;
    Prop* records = m_props[count - 1].Data() + index;
    // Level 0 records are passed over because their model field holds a cluster model's index, not
    // a handle. Closing that number as a handle would hit an unrelated object or none.
    for (unsigned i = 0; i < count; ++i)
        if (records[i].mipLevel && records[i].model) {
            HandleClose((HModel)records[i].model);
            records[i].model = 0;
        }
    // The link must be written after the loop, which reads the same field as a model handle and
    // zeroes it.
    records[0].model = m_freeHead[count - 1];
    m_freeHead[count - 1] = index;
}

// The cluster record of the 4 x 4 group whose first cell is (cx0, cy0).
Cluster* CMap::GroupCluster(int32_t cx0, int32_t cy0) {
    const LevelWindow& w = m_levels[0];
    const uint32_t* word = CellWord(0, cx0, cy0);
    if (!word)
        return nullptr;
    // Clusters are stored by ring position, not by map position, so a cluster record stays put
    // while the window slides. For a width of 64, ring position (8, 4) gives (64 * 4 >> 4) + (8 >>
    // 2) = 18: row 1 of 16 groups, column 2. The formula needs a ring row that is a multiple of 4.
    const size_t at = (size_t)(word - w.cells.Data());
    const uint32_t ux = (uint32_t)(at % w.width), uy = (uint32_t)(at / w.width);
    const uint32_t index = ((w.width * uy) >> 4) + (ux >> 2);
    return index < m_clusters.Count() ? m_clusters.Data() + index : nullptr;
}

void CMap::Fill(unsigned level, const int32_t rect[4]) {
    if (RectEmpty(rect))
        return;
    for (int32_t cy = rect[1]; cy < rect[3]; ++cy)
        for (int32_t cx = rect[0]; cx < rect[2]; ++cx)
            ZnPopulateCell(m_set, level, cx, cy);
    // Clusters are built in a second pass because a group needs all of its cells populated first.
    // While placements are being collected nothing is drawn, so no clusters are made.
    if (level != 0 || m_set->m_zones.m_collect)
        return;
    std::vector<Prop> records;
    for (int32_t gy = rect[1]; gy < rect[3]; gy += 4)
        for (int32_t gx = rect[0]; gx < rect[2]; gx += 4) {
            records.clear();
            for (int32_t cy = gy; cy < std::min(gy + 4, rect[3]); ++cy)
                for (int32_t cx = gx; cx < std::min(gx + 4, rect[2]); ++cx) {
                    const Prop* first;
                    uint32_t occupied;
                    const unsigned count = CellRead(0, cx, cy, &first, &occupied);
                    // The runs of a group lie scattered over the five pools, so they are copied
                    // into one list for BuildCluster. An empty cell adds nothing, as its range is
                    // null with length 0.
                    records.insert(records.end(), first, first + count);
                }
            if (Cluster* cluster = GroupCluster(gx, gy))
                BuildCluster(&m_set->m_zones, gx, gy, (unsigned)records.size(), records.data(), cluster);
        }
}

void CMap::Release(unsigned level, const int32_t rect[4]) {
    if (RectEmpty(rect))
        return;
    // The rectangle must still lie inside the active one when this runs, because CellWord returns
    // null for cells outside it and their models would stay open.
    for (int32_t cy = rect[1]; cy < rect[3]; ++cy)
        for (int32_t cx = rect[0]; cx < rect[2]; ++cx)
            if (uint32_t* word = CellWord(level, cx, cy))
                CellRelease(word);
    if (level != 0)
        return;
    // The groups start at the rectangle's low corner and step by 4, the same walk as in Fill, so
    // the cluster found here is the one that was built there.
    for (int32_t gy = rect[1]; gy < rect[3]; gy += 4)
        for (int32_t gx = rect[0]; gx < rect[2]; gx += 4)
            if (Cluster* cluster = GroupCluster(gx, gy))
                ClusterRelease(cluster);
}

// ---- window moves -------------------------------------------------------------------------------
void CMap::MoveWindow(unsigned level, int32_t cx, int32_t cy) {
    LevelWindow& w = m_levels[level];
    const int32_t* map = m_levelRect[level];
    const int32_t d = (int32_t)LevelHalfSize(m_q, level);
    // The window reaches d cells to each side and is clipped to the level's map rectangle. With d
    // = 16, a centre at 5 and a map starting at 0, the columns -11 to 21 become 0 to 21.
    int32_t next[4] = {std::max(cx - d, map[0]), std::max(cy - d, map[1]), std::min(cx + d, map[2]),
                       std::min(cy + d, map[3])};
    const bool nextEmpty = RectEmpty(next);
    // Every empty result is written as zeros, so two empty windows compare equal below whatever
    // coordinates they were clipped from, and the move ends at once.
    if (nextEmpty)
        memset(next, 0, sizeof(next));
    int32_t* active = w.active;
    if (!memcmp(active, next, sizeof(next)))
        return;
    // The cells common to the old and the new window. They are kept with their words and records
    // untouched.
    const int32_t I[4] = {std::max(active[0], next[0]), std::max(active[1], next[1]), std::min(active[2], next[2]),
                          std::min(active[3], next[3])};
    if (!RectEmpty(active) && !nextEmpty && !RectEmpty(I)) {
        // The leaving strips: one column strip over the active rows, one row strip within
        // the kept columns.
        if (active[0] != I[0]) {
            // One side per axis is enough: the window size is fixed and clipping keeps the order
            // of the edges, so a window moving right can lose columns only on its left. Going from
            // columns 0..32 to 4..36 releases 0..4 and later fills 32..36.
            const int32_t strip[4] = {active[0], active[1], I[0], active[3]};
            Release(level, strip);
        } else if (active[2] != I[2]) {
            const int32_t strip[4] = {I[2], active[1], active[2], active[3]};
            Release(level, strip);
        }
        if (active[1] != I[1]) {
            // The rows are limited to the kept columns because the column strip above already took
            // the corner.
            const int32_t strip[4] = {I[0], active[1], I[2], I[1]};
            Release(level, strip);
        } else if (active[3] != I[3]) {
            const int32_t strip[4] = {I[0], I[3], I[2], active[3]};
            Release(level, strip);
        }
        // The ring start moves by the same amount as the origin, so a kept cell maps to the same
        // word. With width 8, origin 10 and ring start 6, cell 15 sits at 11 - 8 = 3; after a
        // shift of 4, origin 14 and ring start 2 give 3 again. This must happen after the
        // releases, which need the old mapping, and before the fills, which need the new one.
        const int32_t shift[2] = {next[0] - active[0], next[1] - active[1]};
        const int32_t size[2] = {(int32_t)w.width, (int32_t)w.height};
        for (unsigned a = 0; a < 2; ++a) {
            w.origin[a] += shift[a];
            w.ring[a] = (int32_t)(((int64_t)w.ring[a] + shift[a]) % size[a]);
            // The remainder of a negative number is negative: a ring start of 1 shifted by -4 in a
            // ring of 8 gives -3, which becomes 5.
            if (w.ring[a] < 0)
                w.ring[a] += size[a];
        }
        // The new rectangle must be in force before the fills, or CellWord would refuse the
        // entering cells and their records could not be stored.
        memcpy(active, next, sizeof(next));
        if (next[0] != I[0]) {
            const int32_t strip[4] = {next[0], next[1], I[0], next[3]};
            Fill(level, strip);
        } else if (next[2] != I[2]) {
            const int32_t strip[4] = {I[2], next[1], next[2], next[3]};
            Fill(level, strip);
        }
        if (next[1] != I[1]) {
            const int32_t strip[4] = {I[0], next[1], I[2], I[1]};
            Fill(level, strip);
        } else if (next[3] != I[3]) {
            const int32_t strip[4] = {I[0], I[3], I[2], next[3]};
            Fill(level, strip);
        }
        return;
    }
    // With no common cells the whole window is replaced, and the ring can start again at 0 because
    // no word has to keep its place.
    if (!RectEmpty(active))
        Release(level, active);
    w.origin[0] = next[0];
    w.origin[1] = next[1];
    w.ring[0] = w.ring[1] = 0;
    memcpy(active, next, sizeof(next));
    if (!nextEmpty)
        Fill(level, next);
}

// ---- the update ---------------------------------------------------------------------------------
void CMap::Update(const float eye[3], const float target[3]) {
    // A move is judged by the eye's plan position. A change of height alone does not replace the
    // stored eye.
    if (eye[0] == m_eye[0] && eye[1] == m_eye[1]) {
        if (target[0] != m_target[0] || target[1] != m_target[1] || target[2] != m_target[2]) {
            memcpy(m_target, target, sizeof(m_target));
            m_propsInvalid = 1;
        }
    } else {
        // The old cell has to be taken before the stored eye is overwritten, since the window
        // moves below compare the two.
        const int32_t ox = FloorCell(m_eye[0]), oy = FloorCell(m_eye[1]);
        // The target of a frame that moves the eye is left as it was.
        memcpy(m_eye, eye, sizeof(m_eye));
        m_propsInvalid = 1;
        const int32_t nx = FloorCell(eye[0]), ny = FloorCell(eye[1]);
        if (m_client && (nx != ox || ny != oy)) {
            // Up to 32 cells on both axes counts as a step, where a level moves only if its own
            // cell changed. A longer jump sends every level through MoveWindow.
            const bool step = std::abs((int64_t)nx - ox) <= 32 && std::abs((int64_t)ny - oy) <= 32;
            // Coarse levels go first because a finer cell checks its candidates against the
            // coarser instances already in place. The shift rounds down, so level-0 cells 8 to 15
            // share cell 1 at level 3.
            for (unsigned level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
                if (!step || (nx >> level) != (ox >> level) || (ny >> level) != (oy >> level))
                    MoveWindow(level, nx >> level, ny >> level);
            // Level 0 is centred on a multiple of 4, so its window advances by whole cluster
            // groups: going from cell 7 to cell 8 moves the centre from 4 to 8, while going from 5
            // to 6 moves nothing.
            if (!step)
                MoveWindow(0, nx & ~3, ny & ~3);
            else if (Quarter(ox) != Quarter(nx) || Quarter(oy) != Quarter(ny))
                MoveWindow(0, Quarter(nx) * 4, Quarter(ny) * 4);
        }
    }
    if (!m_propsInvalid)
        return;
    const float d[3] = {m_target[0] - m_eye[0], m_target[1] - m_eye[1], m_target[2] - m_eye[2]};
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float recip = lengthSquared;
    MathFastRecipSqrt(&recip);
    for (unsigned i = 0; i < 3; ++i)
        m_viewDir[i] = d[i] * recip;
    m_viewDist = std::sqrt(lengthSquared);
    // The eye is clamped to the map so that an eye outside still selects a visibility block on its
    // edge.
    const float px = std::min(std::max(m_eye[0], m_rect[0]), m_rect[2]);
    const float py = std::min(std::max(m_eye[1], m_rect[1]), m_rect[3]);
    // Blocks are 32 samples wide, counted from the left edge and from the upper y edge downward.
    // An eye 40 samples from the left is in block 1.
    const int32_t bx = FloorCell(px - m_rect[0]) >> 5, by = FloorCell(m_rect[3] - py) >> 5;
    for (unsigned i = 0; i < 2; ++i) {
        ArraySetCount(&m_visibleProps[i], 0);
        ArraySetCount(&m_visibleClusters[i], 0);
    }
    if (m_client) {
        for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level)
            Gather(level, bx, by);
        // Level 0 is gathered as clusters rather than as single records, because its instances are
        // drawn merged.
        GatherClusters(bx, by);
    }
    m_propsInvalid = 0;
}

// The level-L cells against vis level L - 1, one bit per cell, the bitmaps covering
// 25 x 25 terrain chunks around the visibility block (bx, by).
void CMap::Gather(unsigned level, int32_t bx, int32_t by) {
    const LevelWindow& w = m_levels[level];
    if (RectEmpty(w.active))
        return;
    const unsigned visLevel = level - 1;
    ASSERTMSG(visLevel < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
    const uint32_t *normalEnd = nullptr, *reflectEnd = nullptr;
    const uint32_t* visMapNormal = MapVisGetLevel(0, visLevel, &normalEnd);
    const uint32_t* visMapReflect = MapVisGetLevel(1, visLevel, &reflectEnd);
    if (!visMapNormal || !visMapReflect)
        return;
    // A bitmap row is padded to whole words: 400 bits take 13 words, 200 take 7 and 100 take 4.
    const unsigned words = ((400u >> visLevel) + 31) / 32;
    // A block of 32 samples holds 2^k cells of this level on a side: 16 at level 1, and 25 such
    // blocks make the 400 bits of a row.
    const int32_t k = 5 - (int32_t)level;
    const int32_t mask = (1 << k) - 1;
    const int32_t* map = m_levelRect[level];
    const int32_t dx = w.active[0] - map[0], dy = map[3] - w.active[3];
    // Position of the window's first column in the bitmap, whose middle block, number 12 of 25, is
    // the eye's. At level 1 with dx = 37 and bx = 2, the column is 5 within block 2, so X = 5 +
    // (12 << 4) = 197.
    const int64_t X = (dx & mask) + ((int64_t)((dx >> k) - bx + 12) << k);
    const int64_t Y = (dy & mask) + ((int64_t)((dy >> k) - by + 12) << k);
    const int64_t cols = w.active[2] - w.active[0], rows = w.active[3] - w.active[1];
    const int64_t side = 400 >> visLevel;
    if (X < 0 || Y < 0 || X + cols > side || Y + rows > side) {
        // The window reaches past the bitmaps: nothing of it can be seen this frame.
        ASSERTMSG(false, "visNrmPtr >= visMapNormal && visNrmPtr < visMapNormalTerm");
        return;
    }
    for (int64_t row = 0; row < rows; ++row) {
        // The bitmap rows run from high y to low y, so the first row is the window's topmost one.
        const int32_t cy = w.active[3] - 1 - (int32_t)row;
        const uint32_t* normalRow = visMapNormal + (size_t)(Y + row) * words;
        const uint32_t* reflectRow = visMapReflect + (size_t)(Y + row) * words;
        for (int64_t col = 0; col < cols; ++col) {
            const int64_t bit = X + col;
            const bool normal = (normalRow[bit >> 5] >> (bit & 31)) & 1;
            const bool reflect = (reflectRow[bit >> 5] >> (bit & 31)) & 1;
            if (!normal && !reflect)
                continue;
            const Prop* first;
            uint32_t occupied;
            const unsigned count = CellRead(level, w.active[0] + (int32_t)col, cy, &first, &occupied);
            for (unsigned i = 0; i < count; ++i) {
                // The record is changed later, when Render fades and animates it, so the list
                // needs a writable pointer. A record visible in both views goes into both lists.
                Prop* prop = const_cast<Prop*>(first + i);
                if (normal)
                    ArrayAdd(&m_visibleProps[0], prop);
                if (reflect)
                    ArrayAdd(&m_visibleProps[1], prop);
            }
        }
    }
}

// The clusters against vis level 1: one bit per 4 x 4 group of level-0 cells.
void CMap::GatherClusters(int32_t bx, int32_t by) {
    const LevelWindow& w = m_levels[0];
    if (RectEmpty(w.active))
        return;
    const uint32_t* visMapNormal = MapVisGetLevel(0, 1, nullptr);
    const uint32_t* visMapReflect = MapVisGetLevel(1, 1, nullptr);
    if (!visMapNormal || !visMapReflect)
        return;
    const int32_t* map = m_levelRect[0];
    const int32_t gx = (w.active[0] - map[0]) / 4, gy = (map[3] - w.active[3]) / 4;
    // The block difference is shifted clear of the low three bits, so the bitwise or acts as an
    // addition even for negative values: gx = 21 with bx = 3 gives 5 | -8 = -3, and -3 + 96 = 93.
    // The 96 is 12 blocks of 8 groups, which centres the eye's block.
    const int64_t X = ((gx & 7) | (int64_t)((gx >> 3) - bx) << 3) + 96;
    const int64_t Y = ((gy & 7) | (int64_t)((gy >> 3) - by) << 3) + 96;
    const int64_t cols = (w.active[2] - w.active[0] + 3) / 4, rows = (w.active[3] - w.active[1] + 3) / 4;
    if (X < 0 || Y < 0 || X + cols > 200 || Y + rows > 200)
        return;
    for (int64_t row = 0; row < rows; ++row) {
        // Groups are counted down from the window's top edge: with active rows 0 to 32, row 0
        // starts at cell 28. The clamp below keeps a last group cut short by the window on a cell
        // that is held.
        const int32_t cy0 = w.active[3] - 4 * (int32_t)(row + 1);
        for (int64_t col = 0; col < cols; ++col) {
            const int64_t bit = X + col;
            const size_t at = (size_t)(Y + row) * 7 + (size_t)(bit >> 5);
            const bool normal = (visMapNormal[at] >> (bit & 31)) & 1;
            const bool reflect = (visMapReflect[at] >> (bit & 31)) & 1;
            if (!normal && !reflect)
                continue;
            Cluster* cluster = GroupCluster(w.active[0] + 4 * (int32_t)col, std::max(cy0, w.active[1]));
            if (!cluster || !cluster->model)
                continue;
            if (normal)
                ArrayAdd(&m_visibleClusters[0], cluster);
            if (reflect)
                ArrayAdd(&m_visibleClusters[1], cluster);
        }
    }
}

// ---- rendering ----------------------------------------------------------------------------------
void CMap::FadeProp(Prop* prop, float step, const HGrModel* appended, unsigned count) {
    const Layer* layer = prop->layer;
    const unsigned level = prop->mipLevel;
    // The fade starts at the larger of the layer's and the model's distance; an infinite model
    // distance is ignored.
    float r0 = layer->fadeStart;
    const float modelFade = layer->modelFade[prop->modelIndex];
    if (!std::isinf(modelFade))
        r0 = std::max(r0, modelFade);
    // Opacity reaches 0 one cell short of the half size, so an instance has faded out before its
    // cell can leave the window. A half size of 16 at level 2 gives 4 * 15 = 60 samples.
    const float R = (float)(1u << level) * ZONE_SAMPLE * (float)(LevelHalfSize(m_q, level) - 1);
    const float dx = m_eye[0] - prop->position[0], dy = m_eye[1] - prop->position[1];
    float d2 = dx * dx + dy * dy;
    const float before = prop->opacity;
    // Squares are compared so that the root is taken only inside the fade band. From there d2
    // holds the plain distance: with r0 = 1000 and R = 2000, an instance at 1500 gets opacity 0.5.
    if (d2 > r0 * r0) {
        MathFastSqrt(&d2);
        prop->opacity = std::min(1.0f, std::max(0.0f, (R - d2) / (R - r0)));
    } else if (level < 2) {
        prop->opacity = 1.0f;
    } else {
        bool blocked = false;
        const PropModel* model = (const PropModel*)layer->models[prop->modelIndex];
        // From level 2 up, a tall model that stands between the eye and its target is faded. The
        // circle test on the plan comes first, as it is far cheaper than a ray against each
        // appended model.
        if (count && !m_inactive && model && !model->flag && model->height > 36.0f) {
            const MathCircle circle = {prop->position[0], prop->position[1], model->height};
            const MathVec2 p = {m_eye[0], m_eye[1]};
            const MathVec2 d = {m_target[0] - m_eye[0], m_target[1] - m_eye[1]};
            float t1, t2;
            if (MathIntersectSegmentCircle2(circle, p, d, &t1, &t2))
                for (unsigned i = 0; i < count && !blocked; ++i) {
                    // The distance is passed by address, so each model starts from a fresh copy of
                    // the view distance.
                    float dist = m_viewDist;
                    blocked = GrModelIntersectRay(appended[i], m_eye, m_viewDir, 0, &dist, 0) != 0;
                }
        }
        // The timer delays both directions. A blocking instance first runs its timer down to 0,
        // then fades to 0.2. Once clear, the timer must climb to 0.5 before opacity rises, and
        // full opacity sets it to 1.5. With step 0.1, an instance at 0.2 with timer 0 waits five
        // frames, then goes to 0.6 and 1.0.
        float& timer = prop->fadeTimer;
        if (!blocked) {
            if (timer >= 0.5f) {
                if (prop->opacity < 1.0f) {
                    prop->opacity += 4 * step;
                    if (prop->opacity >= 1.0f) {
                        prop->opacity = 1.0f;
                        timer = 1.5f;
                    }
                }
            } else {
                timer = std::min(timer + step, 0.5f);
            }
        } else if (timer == 0) {
            if (prop->opacity > 0.2f)
                prop->opacity = std::max(prop->opacity - 2 * step, 0.2f);
        } else {
            // The clamp makes the timer land on exactly 0, which the equality test above relies
            // on.
            timer = std::max(timer - step, 0.0f);
        }
    }
    ASSERTMSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERTMSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
    prop->opacity = std::min(1.0f, std::max(0.0f, prop->opacity));
    if (prop->opacity != before && prop->model)
        ModelSetAlpha((HModel)prop->model, (uint8_t)MathRoundToInt(prop->opacity * 255.0f));
}

void CMap::Render(unsigned pass, float step, float swayRate, uint32_t frame, TArray<HGrModel>* models) {
    // Stale lists may point at released records, so an update has to run between a change of the
    // windows and a render.
    ASSERTMSG(!m_propsInvalid, "!m_propsInvalid");
    const unsigned which = pass ? 1 : 0;
    uint32_t o = frame;
    for (Prop* prop : m_visibleProps[which]) {
        if (!which) {
            ASSERTMSG(prop->mipLevel > 0, "prop->mipLevel > 0");
            // The reflected pass skips this test. An instance rejected here keeps its old
            // lastFrame, so another pass of the same frame can still advance it.
            const float D = LevelDrawDistance(m_q, prop->mipLevel);
            const float dx = m_eye[0] - prop->position[0], dy = m_eye[1] - prop->position[1];
            if (!(dx * dx + dy * dy < D * D))
                continue;
        }
        // An instance already advanced in this frame gets time 0, so being drawn in both passes
        // does not animate it twice.
        float time = 0;
        if (prop->lastFrame != frame) {
            ++o;
            time = step * kAnimationScale[o & 3];
        }
        // The count before the call marks where this instance's own models begin. FadeProp tests
        // the sight line against just those.
        const unsigned first = models->Count();
        if (prop->model)
            ModelAnimate((HModel)prop->model, time, models, which ? MODEL_ANIMATE_NO_DETAIL : 0);
        // Fading is tied to the first pass so that the timers advance at most once per pass pair.
        if (!which)
            FadeProp(prop, step, models->Data() + first, models->Count() - first);
        prop->lastFrame = frame;
    }
    for (Cluster* cluster : m_visibleClusters[which]) {
        ClusterFade(cluster, m_eye);
        if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
            ClusterTextureTransform(cluster);
        // A fully faded cluster, or one without a model, is not submitted.
        if (cluster->alpha && cluster->model)
            ArrayAdd(models, cluster->model);
    }
    // Wrapping at a full turn keeps the phase small, so adding a tiny step does not get lost in
    // float rounding.
    m_swayPhase = (float)std::fmod((double)m_swayPhase + (double)(step * swayRate), (double)kTwoPi);
    // The constant's id is looked up on the first render and kept; 0xFFFFFFFF stands for not
    // looked up yet.
    if (m_afsId == 0xFFFFFFFF)
        m_afsId = GrMatConstGetId("znAfs");
    const float afs[4] = {16.0f, 0.2f, 0.0f, m_swayPhase};
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, m_afsId, afs);
}

} // namespace IZones

using namespace IZones;

// A map without a Zones chunk has no zone set; its frame calls pass through.
void ZnUpdate(void* zones, const float eye[3], const float target[3]) {
    if (!zones || !eye || !target)
        return;
    ((CZoneSet*)zones)->m_map.Update(eye, target);
}

void ZnRender(void* zones, int pass, float step, float swayRate, uint32_t frame, TArray<HGrModel>* models) {
    ASSERTMSG(models, "models");
    if (!zones || !models)
        return;
    ((CZoneSet*)zones)->m_map.Render(pass ? 1 : 0, step, swayRate, frame, models);
}
