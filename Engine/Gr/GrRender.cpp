// GrRender: render submission: a render call's models culled into 17 sort groups,
// each group sorted by its sort type, the groups chained in ascending order and
// written as draw batches (command 21 with state, second-key and draw items) into
// the device's third queue, a new batch starting where the light slots run out.
//
// Guarantees: the order of the draws is decided here, once per call, and is the same
// on every run: the sort is one fixed quicksort (middle element as pivot, explicit
// stack, smaller side first), so even records that compare equal come out in the same
// order for the same input. A call that yields no draw writes no command. Lights a
// batch's draws need are sent (command 29) before the batch that uses them.
//
// The sort groups and depth tables are process-wide and only grow: render calls
// belong to the one thread that owns the devices.
#include "Engine/Gr/GrModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr unsigned GROUP_CHUNK = 64;

// The sort type of each group.
constexpr uint32_t s_sortType[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

GrSortGroup s_groups[GR_SORTS];
// The nearest depth of the render call's records by first key and by second key.
TArray<float> s_firstKeyDepth;
TArray<float> s_secondKeyDepth;

struct Entry {
    GrSubmodel* record;
    uint32_t group;
};
TArray<Entry> s_sequence;

float DepthOf(const TArray<float>& table, uint32_t key) {
    return key < table.Count() ? table.Data()[key] : INF;
}

// Grows a table to cover key (new entries fill) and returns the entry, or null for a
// key that names no object.
float* Cover(TArray<float>* table, uint32_t key, float fill) {
    if (key == DDI_INVALID_ID)
        return nullptr;
    while (table->Count() <= key)
        ArrayAdd(table, fill);
    return &table->Data()[key];
}

// Front to back by the group of a key: the nearest depth of each record's key, then
// the key itself.
bool KeyGroupBefore(const TArray<float>& table, uint32_t a, uint32_t b) {
    const float da = DepthOf(table, a), db = DepthOf(table, b);
    if (da != db)
        return da < db;
    return a < b;
}

bool StateBefore(const GrSubmodel* a, const GrSubmodel* b) {
    if (a->shaderId != b->shaderId)
        return a->shaderId < b->shaderId;
    if (a->texSetId != b->texSetId)
        return a->texSetId < b->texSetId;
    return a->viewId < b->viewId;
}

bool Before(unsigned sortType, const GrSubmodel* a, const GrSubmodel* b) {
    switch (sortType) {
        case 1:
            if (a->shaderId != b->shaderId)
                return KeyGroupBefore(s_firstKeyDepth, a->shaderId, b->shaderId);
            if (a->texSetId != b->texSetId)
                return KeyGroupBefore(s_secondKeyDepth, a->texSetId, b->texSetId);
            return a->viewId < b->viewId;
        case 2:
            if (a->depth != b->depth)
                return a->depth > b->depth;
            return StateBefore(a, b);
        case 3:
            return StateBefore(a, b);
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 's_sortType[sortGroup]'");
            return false;
    }
}

void Swap(GrSubmodel** v, unsigned i, unsigned j) {
    GrSubmodel* t = v[i];
    v[i] = v[j];
    v[j] = t;
}

void UpdateDepthTables(bool keep) {
    if (!keep) {
        for (float& d : s_firstKeyDepth)
            d = INF;
        for (float& d : s_secondKeyDepth)
            d = INF;
    }
    for (unsigned group = GR_SORTS; group-- > 1;)
        for (GrSubmodel* record : s_groups[group]) {
            float* first = Cover(&s_firstKeyDepth, record->shaderId, keep ? 0 : INF);
            float* second = Cover(&s_secondKeyDepth, record->texSetId, keep ? 0 : INF);
            if (keep)
                continue;
            if (first && record->depth < *first)
                *first = record->depth;
            if (second && record->depth < *second)
                *second = record->depth;
        }
}

// The records' light masks from the current one on; the end of the batch.
unsigned LightPass(CIGrDevice* device, unsigned first) {
    uint32_t used = 0;
    unsigned end = first;
    for (; end < s_sequence.Count(); ++end) {
        GrSubmodel* r = s_sequence.Data()[end].record;
        const bool wantsLights = device->m_debugObject || (r->shaderFlags & GR_SHADER_NEEDS_LIGHTS);
        const bool takesLights = !r->dyn || (r->dyn->GetVertexFvf() & GR_FVF_NORMAL);
        if (!wantsLights || !takesLights) {
            r->lightSelection = 0;
            continue;
        }
        const int fitted =
            GrLightSelect(device->m_id, r->lightZone, r->privateLightZone, r->bound, 1, &r->lightSelection, &used);
        // Out of light slots: the batch ends before this draw, which the next batch
        // lights afresh; a first draw stays, with the lights it got.
        if (!fitted && end != first)
            break;
    }
    return end;
}

uint8_t* Item(CIGrDevice* device, uint32_t type, unsigned bytes) {
    return GrDeviceQueueCmd(device, 2, type, bytes);
}

// The queue holding a record just appended, and the record's offset in it.
bool Locate(CIGrDevice* device, const uint8_t* record, unsigned* queue, unsigned* offset) {
    for (unsigned q = 0; q < GR_QUEUES; ++q) {
        const TArray<uint8_t>& bytes = device->m_queues[q];
        if (record >= bytes.Data() && record < bytes.Data() + bytes.Count()) {
            *queue = q;
            *offset = (unsigned)(record - bytes.Data());
            return true;
        }
    }
    return false;
}

void WriteBatch(CIGrDevice* device, unsigned first, unsigned end, uint32_t ambient) {
    uint8_t* header = Item(device, DDI_CMD_DRAW_BATCH, DdiDrawBatch::SIZE);
    unsigned queue = 0, batchBytesOffset = 0;
    const bool located = header && Locate(device, header, &queue, &batchBytesOffset);
    ASSERTMSG(located, "batchBytesOffset");
    if (!located)
        return;
    DdiPutU32(header, DdiDrawBatch::AMBIENT, ambient);
    uint32_t lastFirst = DDI_INVALID_ID, lastSecond = DDI_INVALID_ID, previousGroup = 0, section = 0;
    for (unsigned i = first; i < end; ++i) {
        const Entry& e = s_sequence.Data()[i];
        const GrSubmodel* r = e.record;
        if (r->shaderId != lastFirst) {
            lastFirst = r->shaderId;
            if (uint8_t* item = Item(device, DDI_ITEM_STATE, DdiState::SIZE)) {
                DdiPutU32(item, DdiState::SHADER, r->shaderId);
                DdiPutU32(item, DdiState::SHADER_FLAGS, r->shaderFlags);
            }
        }
        if (r->texSetId != lastSecond) {
            lastSecond = r->texSetId;
            if (uint8_t* item = Item(device, DDI_ITEM_SECOND_KEY, DdiSecondKey::SIZE)) {
                DdiPutU32(item, DdiSecondKey::KEY, r->texSetId);
                DdiPutF32(item, DdiSecondKey::MIN_DEPTH, DepthOf(s_secondKeyDepth, r->texSetId));
            }
        }
        // Back-to-front neighbours of one group may be drawn as one section.
        if (!(e.group == previousGroup && s_sortType[e.group] == 2))
            ++section;
        previousGroup = e.group;
        const bool dynamic = r->dyn != nullptr;
        uint8_t* draw = Item(device, dynamic ? DDI_ITEM_DRAW_DYNASET : DDI_ITEM_DRAW_GEOSET, DdiDraw::SIZE);
        if (!draw)
            continue;
        const uint32_t color = r->materialFlags & GR_MATERIAL_HALF_COLOR ? (r->color >> 1) & 0x7F7F7F7F : r->color;
        DdiPutU32(draw, DdiDraw::MODEL, r->modelId);
        DdiPutU32(draw, DdiDraw::SUBMODEL, r->index);
        DdiPutU32(draw, DdiDraw::OBJECT, dynamic ? r->dynId : r->geosetId);
        DdiPutU32(draw, DdiDraw::VIEW, r->viewId);
        DdiPutU32(draw, DdiDraw::MATERIAL_FLAGS, r->materialFlags);
        DdiPutU32(draw, DdiDraw::COLOR, color);
        DdiPutU32(draw, DdiDraw::SECTION, section);
        DdiPutU32(draw, DdiDraw::LIGHT_MASK, r->lightSelection);
        DdiPutPtr(draw, DdiDraw::KEYED_PTR, r->keyed.Count() ? r->keyed.Data() : nullptr);
        DdiPutU32(draw, DdiDraw::KEYED_COUNT, r->keyed.Count());
    }
    // Items of this batch went to the queue its header went to.
    TArray<uint8_t>& bytes = device->m_queues[queue];
    DdiPutU32(bytes.Data() + batchBytesOffset, DdiDrawBatch::LENGTH, bytes.Count() - batchBytesOffset);
}

} // namespace

uint32_t GrRenderGetSortType(unsigned group) {
    return group < GR_SORTS ? s_sortType[group] : 0;
}

void GrRenderSortRecords(GrSubmodel** v, unsigned count, unsigned sortType) {
    if (count < 2)
        return;
    // Pending ranges [lo, hi]; the larger side waits, the smaller is sorted next, so
    // the stack stays within the bits of the count.
    struct Range {
        unsigned lo, hi;
    };
    Range stack[64];
    unsigned depth = 0;
    unsigned lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi) {
            Swap(v, lo, lo + (hi - lo) / 2);
            unsigned last = lo;
            for (unsigned i = lo + 1; i <= hi; ++i)
                if (Before(sortType, v[i], v[lo]))
                    Swap(v, ++last, i);
            Swap(v, lo, last);
            // Left [lo, last - 1], right [last + 1, hi].
            const unsigned leftSize = last - lo, rightSize = hi - last;
            if (leftSize < rightSize) {
                if (rightSize > 1)
                    stack[depth++] = {last + 1, hi};
                if (!leftSize)
                    break;
                hi = last - 1;
            } else {
                if (leftSize > 1)
                    stack[depth++] = {lo, last - 1};
                lo = last + 1;
            }
        }
        if (!depth)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

void GrRenderSetDepthTables(unsigned firstCount, const float* firstDepths, unsigned secondCount,
                            const float* secondDepths) {
    ArrayAssign(&s_firstKeyDepth, firstDepths, firstCount);
    ArrayAssign(&s_secondKeyDepth, secondDepths, secondCount);
}

void GrDeviceRender(HGrDevice device, unsigned count, const HGrModel* models, uint32_t flags) {
    CIGrDevice* ptr = GrDeviceDeref(device);
    if (!ptr)
        return;
    GrDeviceBeginSubFrame(ptr);
    GrPerfRaise(GR_COUNTER_RENDER_CALLS, 1);
    GrPerfRaise(GR_COUNTER_MODELS, count);
    for (GrSortGroup& group : s_groups) {
        group.m_chunkSize = GROUP_CHUNK;
        ArrayResize(&group, 0, 0);
    }
    for (unsigned i = 0; i < count; ++i)
        if (CIGrModel* model = IGrModelDeref(models[i]))
            GrModelQueueRender(ptr->m_id, model, ptr->m_triangles, 0xFFFFFFFF, flags, s_groups);

    UpdateDepthTables((flags & GR_RENDER_KEEP_GROUP_DEPTHS) != 0);
    // Materials never keep the default order, so nothing is filed there; were it to
    // happen, those records are not drawn.
    ASSERTMSG(!s_groups[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");
    ArrayResize(&s_sequence, 0, 0);
    for (unsigned group = 1; group < GR_SORTS; ++group) {
        GrSortGroup& records = s_groups[group];
        if (records.Count() > 1)
            GrRenderSortRecords(records.Data(), records.Count(), s_sortType[group]);
        for (GrSubmodel* record : records)
            ArrayAdd(&s_sequence, Entry{record, group});
    }
    if (!s_sequence.Count())
        return;
    const uint32_t ambient = GrLightGetBatchWord();
    for (unsigned first = 0; first < s_sequence.Count();) {
        const unsigned end = LightPass(ptr, first);
        WriteBatch(ptr, first, end, ambient);
        first = end;
    }
}
