// ZnSet: the zone set, its definitions, model tables and zone store: level geometry,
// definition life (ids, references, purge), cluster and prop models, zone add with its
// coverage grid, and the coverage of a placement cell.
//
// A definition lives while a zone refers to it; a purge frees the unreferenced ones and
// recycles their ids. Coverage grids only ever grow the store's byte array, and a zone
// whose box lies wholly outside the map gets an empty grid rather than a huge one.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// One value shared by every zone set in the process. ZnSetDensity keeps it at 1 or more, and the
// level functions below do not read it: they take their multiplier as the argument q.
unsigned s_density = 1;

// At q = 1 each kLevelA entry divides by its kLevelB entry without a remainder (1920 / 96 = 20,
// 4416 / 192 = 23), so LevelHalfSize loses nothing to integer division. Keep that property when
// changing either table.
const uint32_t kLevelA[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
const uint32_t kLevelB[ZONE_LEVEL_COUNT] = {96, 192, 384, 768, 1536};
const uint32_t kLevelC[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
// Indexed by layer class in LayerFadeStart; the last entry serves class 3 and anything above it.
const uint32_t kClassMargin[4] = {500, 1000, 2000, 1000};

// Builds the key for the prop model table, so that lookups ignore case. Only ASCII a to z are
// folded; accented and other letters must match exactly.
std::u16string FoldName(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = (char16_t)(c - u'a' + u'A');
    return key;
}

} // namespace

namespace IZones {

// ---- levels -------------------------------------------------------------------------------------
uint32_t LevelN(unsigned q, unsigned level) {
    if (level >= ZONE_LEVEL_COUNT)
        return 0;
    const uint32_t n = q * kLevelA[level];
    // Level 0 gets an extra doubling once q exceeds 1: q = 1 gives 1920, while q = 2 gives 2 *
    // 1920 * 2 = 7680. The other levels grow linearly with q.
    return level == 0 && q > 1 ? n * 2 : n;
}

uint32_t LevelHalfSize(unsigned q, unsigned level) {
    if (level >= ZONE_LEVEL_COUNT)
        return 0;
    // For level 0, q = 1 gives 1920 / 96 + 4 = 24 and q = 2 gives 7680 / 96 + 4 = 84.
    return LevelN(q, level) / kLevelB[level] + kLevelC[level];
}

float LevelDrawDistance(unsigned q, unsigned level) {
    // This test must come before the subtraction below: LevelHalfSize returns an unsigned 0 for a
    // bad level, and 0 - 1 would wrap to a huge distance.
    if (level >= ZONE_LEVEL_COUNT)
        return 0;
    return (float)(LevelHalfSize(q, level) - 1) * ZONE_SAMPLE * (float)(1u << level);
}

// Picks the first level whose limit lies above the radius. The limits double from 9.6 (9.6, 19.2,
// 38.4 and so on), so a radius of 10 gives level 1. Anything past the last limit falls into the
// coarsest level.
unsigned LayerLevel(float radius) {
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT - 1; ++level)
        if (radius < (float)((1u << level) * 96) * 0.1f)
            return level;
    return ZONE_LEVEL_COUNT - 1;
}

// max(N / 2, N - T) in unsigned arithmetic: a margin above N wraps to a huge start,
// which then wins and keeps the layer from fading.
float LayerFadeStart(unsigned q, unsigned level, unsigned cls) {
    const uint32_t n = LevelN(q, level);
    const uint32_t t = kClassMargin[cls < 3 ? cls : 3];
    // With n = 1920, class 0 gives max(960, 1420) = 1420 and class 1 gives max(960, 920) = 960.
    // Class 2 has a margin of 2000, so the subtraction wraps to 4294967216 and wins.
    const uint32_t half = n / 2, less = n - t;
    return (float)(half > less ? half : less);
}

// ---- definitions ------------------------------------------------------------------------------
CDefs::CDefs() : m_defArray(1, nullptr) {}

CDefs::~CDefs() {
    Purge();
    for (Def* def : m_defArray)
        delete def; // a definition still referenced here means zones outlived the store
}

// Copies the data into a new definition owned by this table and returns it, or returns null when
// the id is out of range or taken. A data.id of 0 asks for an automatic id. The argument q affects
// only the fade start of the layers, which is fixed here and not recomputed later.
Def* CDefs::Create(unsigned q, const DefData& data) {
    uint32_t id = data.id;
    if (!id) {
        // Recycled ids are taken from the back. Purge pushes them in ascending order, so after it
        // frees 3 and 5 the next automatic id is 5. With none to recycle, the id is the array
        // size, which is at least 1 because slot 0 is reserved.
        if (!m_freeIds.empty()) {
            id = m_freeIds.back();
            m_freeIds.pop_back();
        } else {
            id = (uint32_t)m_defArray.size();
        }
    }
    // Checked before the resize below, so an id read from data cannot make the array grow without
    // limit.
    if (id > ZONE_MAX_DEF_ID) {
        LogMsg(LOG_ERROR, u"Zones: definition id %u out of range", id);
        return nullptr;
    }
    if (id < m_defArray.size() && m_defArray[id]) {
        LogMsg(LOG_ERROR, u"Zones: definition id %u used twice (!m_defArray[id])", id);
        return nullptr;
    }
    // An explicit id may leave a gap: id 10 on an array of 4 leaves slots 4 to 9 null. Those ids
    // do not enter m_freeIds, so automatic ids skip them and only an explicit id can fill them.
    if (id >= m_defArray.size())
        m_defArray.resize(id + 1, nullptr);

    // The per-model arrays are flat, with the models of layer 0 first, then those of layer 1, and
    // so on. The cumulative, modelFlags and names inputs must therefore each hold this many
    // entries.
    uint32_t total = 0;
    for (unsigned i = 0; i < data.layerCount; ++i)
        total += data.modelCount[i];
    // An empty definition is only logged. It is still created and keeps its id, so zones can refer
    // to it.
    if (!total) {
        if (data.id)
            LogMsg(LOG_PERF, u"Zones: Zone id #%d has zero models", (int)data.id);
        else
            LogMsg(LOG_PERF, u"Zones: Zone definition %s has zero models", u"");
    }

    Def* def = new Def();
    def->id = id;
    def->layerCount = data.layerCount;
    def->cumulative.assign(data.cumulative, data.cumulative + total);
    def->modelFlags.assign(data.modelFlags, data.modelFlags + total);
    def->nameStore.reserve(total);
    for (unsigned i = 0; i < total; ++i)
        def->nameStore.emplace_back(data.names[i]);
    // Pointers are taken only after nameStore is complete. Growing it later could move the strings
    // and leave modelNames, and the layers that point into it, dangling.
    for (unsigned i = 0; i < total; ++i)
        def->modelNames.push_back(def->nameStore[i].c_str());
    def->models.assign(total, nullptr);
    def->modelFade.assign(total, 0.0f);
    def->layers.resize(data.layerCount);
    // Running offset of the current layer's models in the flat arrays. With layers of 3 and 2
    // models, layer 0 starts at 0 and layer 1 at 3.
    unsigned first = 0;
    for (unsigned i = 0; i < data.layerCount; ++i) {
        Layer& layer = def->layers[i];
        layer.radius = data.radius[i];
        layer.spacing = data.spacing[i];
        layer.density = data.density[i];
        float scale = data.scaleVariance[i];
        // Written as a negated range test so that NaN fails it too. A value of 0.7 becomes 0.5,
        // while -0.1 and NaN become 0.
        if (!(scale >= 0.0f && scale <= 0.5f)) {
            // Outside data: kept within the range the population relies on.
            LogMsg(LOG_ERROR, u"Zones: definition %u layer %u scale variance out of range "
                              u"(curr->scale >= 0 && curr->scale <= 0.5f)",
                   id, i);
            scale = scale > 0.5f ? 0.5f : 0.0f;
        }
        layer.scaleVariance = scale;
        layer.pattern = data.pattern[i];
        layer.cls = data.cls[i];
        layer.modelCount = data.modelCount[i];
        // The level has to be known before the fade start, which is computed from it.
        layer.level = LayerLevel(layer.radius);
        layer.fadeStart = LayerFadeStart(q, layer.level, layer.cls);
        // These five pointers borrow from the definition's own arrays, so those arrays must not be
        // resized while the layers exist.
        layer.cumulative = def->cumulative.data() + first;
        layer.modelFlags = def->modelFlags.data() + first;
        layer.modelNames = def->modelNames.data() + first;
        layer.models = def->models.data() + first;
        layer.modelFade = def->modelFade.data() + first;
        first += layer.modelCount;
    }
    m_defArray[id] = def;
    return def;
}

// Returns null for an unknown, purged or zero id. Create never stores anything in slot 0, so id 0
// safely means no definition.
Def* CDefs::Lookup(uint32_t id) const {
    return id < m_defArray.size() ? m_defArray[id] : nullptr;
}

// Drops one reference but frees nothing: the definition can still be found by Lookup until the
// next Purge. The second test keeps the count from wrapping below zero if the assert does not stop
// execution.
void CDefs::Release(Def* def) {
    ASSERTMSG(def->refCount, "def->refCount");
    if (def->refCount)
        --def->refCount;
}

// Deletes each definition without references, so a Def pointer held without a counted reference
// may dangle afterwards. The array keeps its size; emptied slots become null and their ids go to
// m_freeIds for Create.
void CDefs::Purge() {
    ASSERTMSG(m_defArray.size(), "m_defArray.Count()");
    for (uint32_t id = 1; id < m_defArray.size(); ++id) {
        Def* def = m_defArray[id];
        if (def && !def->refCount) {
            delete def;
            m_defArray[id] = nullptr;
            m_freeIds.push_back(id);
        }
    }
}

// ---- model tables -----------------------------------------------------------------------------
CModels::~CModels() {
    Clear();
}

// Deletes the models of both tables, so pointers obtained from FindClusterModel or GetPropModel
// must not be used afterwards.
void CModels::Clear() {
    for (ClusterModel* model : m_cluster)
        delete model;
    m_cluster.clear();
    for (auto& entry : m_prop)
        delete entry.second;
    m_prop.clear();
}

// Replaces the whole cluster table and leaves the prop models alone. The codes array packs one
// 4-bit size code per name, two to a byte.
void CModels::RegisterClusterModels(unsigned count, const char16_t* const* names, const uint8_t* codes) {
    for (ClusterModel* model : m_cluster)
        delete model;
    m_cluster.clear();
    for (unsigned i = 0; i < count; ++i) {
        // A repeated name, compared without case, is skipped but still uses up its size code. For
        // the names A, a, B, the model B gets index 2, yet its code is the one at position 2.
        if (FindClusterModel(names[i]))
            continue;
        ClusterModel* model = new ClusterModel();
        model->name = names[i];
        model->index = (uint32_t)m_cluster.size() + 1;
        // Even positions use the low half of the byte and odd ones the high half: i = 3 reads the
        // upper four bits of codes[1].
        const unsigned code = (codes[i / 2] >> (i & 1 ? 4 : 0)) & 15;
        model->width = SizeCodeWidth(code);
        model->height = SizeCodeHeight(code);
        m_cluster.push_back(model);
    }
}

const ClusterModel* CModels::FindClusterModel(const char16_t* name) const {
    for (const ClusterModel* model : m_cluster)
        if (!StrCmpI(model->name.c_str(), name))
            return model;
    return nullptr;
}

// Derives the model's size, view distance and flag from its collision shapes. A type 1 shape
// always sets the height, while type 0 only fills in a height that is still 0, so a nonzero type 1
// height wins in either order. Other types are ignored.
void PropModelApplyShapes(PropModel* model, const CollisionShape* shapes, unsigned count, uint32_t flags) {
    for (unsigned i = 0; i < count; ++i) {
        const CollisionShape& shape = shapes[i];
        if (shape.type == 0) {
            if (model->height == 0)
                model->height = shape.b;
            const float s = std::max(shape.b, 2 * shape.a);
            // A size of 1000 gives about 6788. The clamp below takes over under a size of roughly
            // 442 (3000) and above roughly 2357 (16000). With several type 0 shapes the last one
            // decides.
            const float distance = (float)(5.2083335 * s / 0.767327);
            model->viewDistance = std::min(16000.0f, std::max(3000.0f, distance));
        } else if (shape.type == 1) {
            model->collisionRadius = shape.a;
            model->height = shape.b;
        }
    }
    model->flag = flags & 0x40;
}

// Returns the cached model, loading it on first use. The table owns the result, and its name keeps
// the spelling of the first request.
PropModel* CModels::GetPropModel(const char16_t* name) {
    const std::u16string key = FoldName(name);
    auto found = m_prop.find(key);
    if (found != m_prop.end())
        return found->second;
    PropModel* model = new PropModel();
    model->name = name;
    // Stored before the file is opened, so a model without readable collision data is cached with
    // its defaults and not tried again until Clear.
    m_prop.emplace(key, model);
    uint32_t error = 0;
    HFile file = ModelOpenCollisionData(name, &error);
    if (file) {
        TArray<ModelCollisionRecord> records;
        uint32_t skeletonFlags = 0, geometryFlags = 0;
        ModelReadCollisionInfo(file, &skeletonFlags, &geometryFlags, &records, nullptr);
        std::vector<CollisionShape> shapes;
        for (const ModelCollisionRecord& record : records) {
            // The record is copied byte for byte. The assert only compares sizes, so the field
            // order of the two structs must be kept in step by hand.
            static_assert(sizeof(ModelCollisionRecord) == sizeof(CollisionShape));
            CollisionShape shape;
            memcpy(&shape, &record, sizeof(shape));
            shapes.push_back(shape);
        }
        // The header gives the flags word after its first word (bit 6: never blocks the view).
        PropModelApplyShapes(model, shapes.data(), (unsigned)shapes.size(), skeletonFlags);
        HandleClose(file);
    }
    return model;
}

// ---- zone store --------------------------------------------------------------------------------
CZones::CZones(const float rect[4], bool client) : m_client(client) {
    for (unsigned i = 0; i < 4; ++i)
        m_rect[i] = rect[i];
    PartitionInit(&m_partition);
    // Gives the partition the position of its link member inside Zone, which lets the calls below
    // pass plain Zone pointers.
    m_partition.m_objectOffset = (int)offsetof(Zone, partition);
    // Only a client store creates the partition; the others test m_created and skip it.
    if (client)
        PartitionCreate(&m_partition, rect, 16);
}

// Frees the zones but cannot release their definitions, having no access to CDefs. Call Clear
// first where the reference counts matter, as ~CZoneSet does.
CZones::~CZones() {
    for (Zone* zone : m_zones) {
        if (m_partition.m_created)
            PartitionRemove(&m_partition, zone);
        delete zone;
    }
    ArrayClear(&m_zones);
    PartitionDestroy(&m_partition);
}

// Empties the store and gives back the references taken in Add. The purge has to come last, once
// every zone has released its definition. The shared arrays can be emptied because no zone is left
// to index them.
void CZones::Clear(CDefs* defs) {
    for (Zone* zone : m_zones) {
        if (m_partition.m_created)
            PartitionRemove(&m_partition, zone);
        if (zone->def)
            defs->Release(zone->def);
        delete zone;
    }
    ArrayClear(&m_zones);
    ArrayClear(&m_coverage);
    ArrayClear(&m_nodes);
    ArrayClear(&m_vertices);
    defs->Purge();
}

void CZones::Shrink() {
    ArraySetCountExact(&m_coverage, m_coverage.Count());
    ArraySetCountExact(&m_nodes, m_nodes.Count());
    ArraySetCountExact(&m_vertices, m_vertices.Count());
    ArraySetCountExact(&m_zones, m_zones.Count());
}

// Adds a zone that the store owns. An offset of 0xFFFFFFFF asks for a new coverage grid; any other
// value refers to a grid in m_coverage, described by coverageRect. The zone is not entered in the
// partition here: that is the job of Tag.
Zone* CZones::Add(CDefs* defs, uint32_t defId, unsigned vertexCount, const Vertex* vertices, uint32_t seed,
                  float altitude, uint32_t coverageOffset, const int32_t coverageRect[4]) {
    Zone* zone = new Zone();
    zone->seed = seed;
    zone->altitude = altitude;
    zone->vertexCount = vertexCount;
    zone->firstVertex = m_vertices.Count();
    ArrayAppend(&m_vertices, vertices, vertexCount);
    // Must precede BuildCoverage, which classifies its cells through BspSegment and BspPoint.
    BspBuild(zone);
    if (coverageOffset == 0xFFFFFFFF) {
        // The box starts from the first vertex, so this path needs at least one.
        float box[4] = {vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
        for (unsigned i = 1; i < vertexCount; ++i) {
            box[0] = std::min(box[0], vertices[i].x);
            box[1] = std::min(box[1], vertices[i].y);
            box[2] = std::max(box[2], vertices[i].x);
            box[3] = std::max(box[3], vertices[i].y);
        }
        BuildCoverage(zone, box);
    } else {
        zone->coverageOffset = coverageOffset;
        for (unsigned i = 0; i < 4; ++i)
            zone->coverageRect[i] = coverageRect[i];
    }
    if (defId) {
        zone->def = defs->Lookup(defId);
        // A missing definition is logged and the zone is still added with a null def, which is why
        // Clear tests for it.
        if (!zone->def)
            LogMsg(LOG_ERROR, u"Zones: zone names missing definition %u (zone->def)", defId);
        else
            ++zone->def->refCount;
    }
    ArrayAdd(&m_zones, zone);
    return zone;
}

// Enters the zone in the partition under the bounding box of its vertices. Does nothing without a
// partition or for a zone without vertices.
void CZones::Tag(Zone* zone) {
    if (!m_partition.m_created || !zone->vertexCount)
        return;
    // Zones keep an index rather than a pointer because m_vertices may move when it grows; this
    // pointer is good only until the next append.
    const Vertex* v = m_vertices.Data() + zone->firstVertex;
    float box[4] = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (unsigned i = 1; i < zone->vertexCount; ++i) {
        box[0] = std::min(box[0], v[i].x);
        box[1] = std::min(box[1], v[i].y);
        box[2] = std::max(box[2], v[i].x);
        box[3] = std::max(box[3], v[i].y);
    }
    PartitionUpdateRect(&m_partition, zone, box);
}

// One 2-bit code per 192-unit cell: bottom, top, left and right edges are classified in
// that order; the first that is partly but not wholly inside makes the cell partial.
void CZones::BuildCoverage(Zone* zone, const float box[4]) {
    const float x0 = std::max(m_rect[0], box[0]), y0 = std::max(m_rect[1], box[1]);
    const float x1 = std::min(m_rect[2], box[2]), y1 = std::min(m_rect[3], box[3]);
    zone->coverageOffset = m_coverage.Count();
    // The negated form also sends NaN bounds here, before they reach the integer conversions
    // below.
    if (!(x0 <= x1 && y0 <= y1)) {
        // Wholly outside the map: no cells, coverage 0 everywhere.
        for (int32_t& v : zone->coverageRect)
            v = 0;
        return;
    }
    const int32_t cx0 = (int32_t)std::floor(x0 / ZONE_COVERAGE_CELL), cy0 = (int32_t)std::floor(y0 / ZONE_COVERAGE_CELL);
    int32_t cx1 = (int32_t)std::ceil(x1 / ZONE_COVERAGE_CELL);
    const int32_t cy1 = (int32_t)std::ceil(y1 / ZONE_COVERAGE_CELL);
    // The width is rounded up to a multiple of four so that each row starts on a whole byte. A box
    // from x = 100 to 1000 spans cells 0 to 5, six in all, which become eight cells and two bytes
    // per row.
    const int32_t w = (cx1 - cx0 + 3) & ~3;
    cx1 = cx0 + w;
    zone->coverageRect[0] = cx0;
    zone->coverageRect[1] = cy0;
    zone->coverageRect[2] = cx1;
    zone->coverageRect[3] = cy1;
    const unsigned rowBytes = (unsigned)w / 4;
    const unsigned rows = (unsigned)(cy1 - cy0);
    const unsigned at = m_coverage.Count();
    ArraySetCount(&m_coverage, at + rows * rowBytes);
    // Taken after the array has grown, since growing may move its storage.
    uint8_t* grid = m_coverage.Data() + at;
    // The codes are merged in with OR, so the bytes must start at zero.
    std::fill(grid, grid + (size_t)rows * rowBytes, 0);
    for (int32_t cy = cy0; cy < cy1; ++cy)
        for (int32_t cx = cx0; cx < cx1; ++cx) {
            const float X = (float)cx * ZONE_COVERAGE_CELL, Y = (float)cy * ZONE_COVERAGE_CELL;
            const Segment edges[4] = {{X, Y, ZONE_COVERAGE_CELL, 0},
                                      {X, Y + ZONE_COVERAGE_CELL, ZONE_COVERAGE_CELL, 0},
                                      {X, Y + ZONE_COVERAGE_CELL, 0, -ZONE_COVERAGE_CELL},
                                      {X + ZONE_COVERAGE_CELL, Y + ZONE_COVERAGE_CELL, 0, -ZONE_COVERAGE_CELL}};
            unsigned code = 0;
            bool partial = false, allInside = true;
            for (const Segment& edge : edges) {
                bool some, whole;
                BspSegment(zone, edge, &some, &whole);
                if (some && !whole) {
                    partial = true;
                    break;
                }
                allInside = allInside && whole;
            }
            if (partial)
                code = 1;
            else if (allInside)
                code = 3;
            else
                code = BspPoint(zone, X, Y) ? 1 : 0;
            const unsigned i = (unsigned)(cx - cx0);
            // The first of four cells sits in the top two bits. Cell i = 5 goes to byte 1 with a
            // shift of 4, so code 3 adds 0x30. CoverageCode must use the same order.
            grid[(size_t)(cy - cy0) * rowBytes + i / 4] |= (uint8_t)(code << (6 - 2 * (i & 3)));
        }
}

// Reads one cell of the grid: 0 for none, 1 for partial, 3 for full. The upper bounds of the
// rectangle are exclusive, so the all-zero rectangle of an empty grid rejects every cell.
unsigned CZones::CoverageCode(const Zone* zone, int32_t cellX, int32_t cellY) const {
    const int32_t* r = zone->coverageRect;
    if (cellX < r[0] || cellX >= r[2] || cellY < r[1] || cellY >= r[3])
        return 0;
    // Relies on a width that is a multiple of four, which also applies to rectangles passed to
    // Add.
    const unsigned rowBytes = (unsigned)(r[2] - r[0]) / 4;
    const unsigned i = (unsigned)(cellX - r[0]);
    const size_t at = zone->coverageOffset + (size_t)(cellY - r[1]) * rowBytes + i / 4;
    // Add stores a given offset unchecked, so the range is tested here and a cell beyond the array
    // counts as uncovered.
    if (at >= m_coverage.Count())
        return 0;
    return (m_coverage.Data()[at] >> (6 - 2 * (i & 3))) & 3;
}

// Combines the coverage cells under one placement cell into a single code of 0, 1 or 3. A level 0
// cell is half a coverage cell wide, level 1 matches it, and each further level doubles the width.
unsigned CZones::Coverage(const Zone* zone, unsigned level, int32_t cx, int32_t cy) const {
    int64_t range[4];
    if (level == 0) {
        // Halved toward zero, so cell -1 maps to coverage cell 0.
        range[0] = cx / 2;
        range[1] = cy / 2;
        range[2] = range[0] + 1;
        range[3] = range[1] + 1;
    } else {
        // At level 3 f is 4, so cx = 2 covers cells 8 to 11. The 64-bit type keeps the product
        // from overflowing for large cell numbers.
        const int64_t f = (int64_t)1 << (level - 1);
        range[0] = cx * f;
        range[1] = cy * f;
        range[2] = range[0] + f;
        range[3] = range[1] + f;
    }
    const int32_t* r = zone->coverageRect;
    const int64_t clipped[4] = {std::max<int64_t>(range[0], r[0]), std::max<int64_t>(range[1], r[1]),
                                std::min<int64_t>(range[2], r[2]), std::min<int64_t>(range[3], r[3])};
    if (clipped[0] >= clipped[2] || clipped[1] >= clipped[3])
        return 0;
    // Whatever lies outside the grid is uncovered, so a clipped range can be at most partial.
    const bool wasClipped =
        clipped[0] != range[0] || clipped[1] != range[1] || clipped[2] != range[2] || clipped[3] != range[3];
    bool full = false;
    for (int64_t y = clipped[1]; y < clipped[3]; ++y)
        for (int64_t x = clipped[0]; x < clipped[2]; ++x) {
            const unsigned code = CoverageCode(zone, (int32_t)x, (int32_t)y);
            if (code == 1)
                return 1;
            full = full || code == 3;
        }
    if (full)
        return wasClipped ? 1 : 3;
    return 0;
}

// ---- the zone set ------------------------------------------------------------------------------
namespace {

// Treats x0 as the first of four consecutive floats, so MapParams must keep them together in the
// order min x, min y, max x, max y that CZones expects.
const float* ParamsRect(const MapParams* params) {
    return &params->x0;
}

} // namespace

CZoneSet::CZoneSet(const MapParams* params, uint32_t flags, bool client)
    : m_map(ParamsRect(params), flags, client), m_zones(ParamsRect(params), client) {
    // The map points back at its owner, so a set must stay at the address where it was built.
    m_map.m_set = this;
}

CZoneSet::~CZoneSet() {
    // Zones first (they hold references on definitions), then the map, the models and
    // the definitions as the members unwind.
    m_zones.Clear(&m_defs);
}

} // namespace IZones

using namespace IZones;

ZoneSet* ZnCreate(const MapParams* params, uint32_t flags) {
    ASSERT(params);
    if (!params)
        return nullptr;
    return new CZoneSet(params, flags, true);
}

// Builds a set from stored data, or returns null if the arguments or the import fail. Zero bytes
// with null data is accepted. The caller owns the result and frees it with ZnDestroy.
ZoneSet* ZnCreateFromData(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                          const char16_t* names) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    if (!params || (bytes && !data))
        return nullptr;
    CZoneSet* set = new CZoneSet(params, flags, true);
    if (!ChunkImport(set, bytes, (const uint8_t*)data, names)) {
        delete set;
        return nullptr;
    }
    // Runs only after a successful import, since it works on the imported zones, definitions and
    // models.
    set->m_map.Finish(&set->m_zones, &set->m_defs, &set->m_models);
    set->m_map.RefillWindows();
    return set;
}

void ZnDestroy(ZoneSet* zones) {
    ASSERTMSG(zones, "zones");
    delete zones;
}

// The setters accept a map without a zone set (a map file without a Zones chunk).
void ZnSetTerrain(void* zones, TrnTerrain* terrain) {
    // The pointer is only borrowed: ~CZones does not free the terrain. The cast requires that
    // zones really points to a CZoneSet.
    if (zones)
        ((CZoneSet*)zones)->m_zones.m_terrain = terrain;
}

void ZnSetEnvironment(void* zones, Environment* environment) {
    if (zones)
        ((CZoneSet*)zones)->m_zones.m_environment = environment;
}

void ZnSetActive(void* zones, unsigned active) {
    if (!zones)
        return;
    CZoneSet* set = (CZoneSet*)zones;
    // The value is kept as given, so ZnGetActive returns 5 after a call with 5, while the map only
    // receives the inverted 0 or 1. Change both together.
    set->m_active = active;
    set->m_map.m_inactive = active ? 0 : 1;
}

// Raises 0 to 1. Existing definitions are not touched, so their fade starts stay as Create
// computed them.
void ZnSetDensity(unsigned density) {
    s_density = density < 1 ? 1 : density;
}

unsigned ZnGetDensity() {
    return s_density;
}

TrnTerrain* ZnGetTerrain(const ZoneSet* zones) {
    return zones ? zones->m_zones.m_terrain : nullptr;
}

Environment* ZnGetEnvironment(const ZoneSet* zones) {
    return zones ? zones->m_zones.m_environment : nullptr;
}

unsigned ZnGetActive(const ZoneSet* zones) {
    // A missing set reports 0, the same as an inactive one.
    return zones ? zones->m_active : 0;
}
