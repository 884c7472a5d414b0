// GrPerf: the frame cost counters with their short history, and the performance
// graphs that the back end's overlay draws.
//
// Guarantees: the counters are running totals since start; the history always holds
// at least the start snapshot, its snapshots are one frame apart, and it covers a
// little more than the last second (the oldest one is dropped only while the one
// after it is itself a second old). A query outside the counters or periods answers 0.
// A graph point is sent as the address of the graph's current values, so every point
// of a flush shows the values as they are when the queue reaches the back end; the
// graph therefore lives until the back end was told to free it (command 28, sent by
// the id object when the last reference goes).
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

namespace {

struct GrSnapshot {
    uint32_t counter[GR_COUNTERS];
    uint32_t time;
    GrSnapshot* next; // towards the newest; the free list reuses it
};

struct GrFrameHistory {
    GrSnapshot* head = nullptr; // oldest kept
    GrSnapshot* tail = nullptr; // newest
    GrSnapshot* prev = nullptr; // the one before the newest (null with one snapshot)
    GrSnapshot* free = nullptr;
};

uint32_t s_counters[GR_COUNTERS];
GrFrameHistory s_history;

GrSnapshot* NewSnapshot() {
    GrSnapshot* node = s_history.free;
    if (node)
        s_history.free = node->next;
    else
        node = new GrSnapshot;
    node->next = nullptr;
    return node;
}

void RecycleSnapshot(GrSnapshot* node) {
    node->next = s_history.free;
    s_history.free = node;
}

void ClearHistory() {
    while (GrSnapshot* node = s_history.head) {
        s_history.head = node->next;
        RecycleSnapshot(node);
    }
    s_history.tail = s_history.prev = nullptr;
}

void DropHistory() {
    ClearHistory();
    while (GrSnapshot* node = s_history.free) {
        s_history.free = node->next;
        delete node;
    }
}

bool CounterAddable(unsigned counter) {
    return counter == GR_COUNTER_DRAW_CALLS || counter == GR_COUNTER_MATERIALS ||
           counter == GR_COUNTER_MATERIAL_PASSES || counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM ||
           counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM || counter == GR_COUNTER_VIDMEM_RESOURCES ||
           counter == GR_COUNTER_VIDMEM_TOTAL;
}

char16_t** CopyTexts(unsigned count, const char16_t* const* texts) {
    if (!count)
        return nullptr;
    char16_t** copies = new char16_t*[count];
    for (unsigned i = 0; i < count; ++i)
        copies[i] = StrDup(texts[i] ? texts[i] : u"");
    return copies;
}

void FreeTexts(char16_t** texts, unsigned count) {
    if (!texts)
        return;
    for (unsigned i = 0; i < count; ++i)
        MemFree(texts[i]);
    delete[] texts;
}

} // namespace

// ---- counters ----------------------------------------------------------------------------

void GrPerfReset() {
    ClearHistory();
    MemZero(s_counters, sizeof(s_counters));
    GrSnapshot* start = NewSnapshot();
    MemZero(start->counter, sizeof(start->counter));
    start->time = TimeGetMs();
    s_history.head = s_history.tail = start;
}

void GrPerfRaise(unsigned counter, uint32_t amount) {
    ASSERT(counter < GR_COUNTERS);
    if (counter < GR_COUNTERS)
        s_counters[counter] += amount;
}

void GrPerfAddCounter(unsigned counter, uint32_t amount) {
    ASSERTMSG(CounterAddable(counter),
              "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || (counter == "
              "GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || (counter == "
              "GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == "
              "GR_COUNTER_VIDMEM_TOTAL)");
    // The back end's word is taken even when the counter is not one it should raise:
    // a wrong index inside the table costs a wrong figure, not a lost one.
    if (counter < GR_COUNTERS)
        s_counters[counter] += amount;
}

uint32_t GrPerfGetCounter(unsigned counter, unsigned period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    if (counter >= GR_COUNTERS || period >= GR_PERIODS || !s_history.tail)
        return 0;
    const GrSnapshot* newest = s_history.tail;
    const GrSnapshot* oldest = s_history.head;
    const uint32_t t = newest->counter[counter];
    switch (period) {
        case 0: {
            const uint32_t frames = newest->counter[GR_COUNTER_FRAMES] - oldest->counter[GR_COUNTER_FRAMES];
            ASSERT(frames);
            if (!frames)
                return 0;
            return (t - oldest->counter[counter] + frames / 2) / frames;
        }
        case 1:
            return s_counters[counter] - t;
        case 2:
            return s_history.prev ? t - s_history.prev->counter[counter] : t - t;
        case 3:
            return t - oldest->counter[counter];
        default:
            return t;
    }
}

void GrPerfFrameEnd() {
    if (!s_history.tail)
        GrPerfReset();
    s_counters[GR_COUNTER_FRAMES] += 1;
    ASSERTMSG(s_counters[GR_COUNTER_FRAMES] == s_history.tail->counter[GR_COUNTER_FRAMES] + 1,
              "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    GrSnapshot* node = NewSnapshot();
    MemCopy(node->counter, s_counters, sizeof(s_counters));
    node->time = TimeGetMs();
    s_history.prev = s_history.tail;
    s_history.tail->next = node;
    s_history.tail = node;
    while (s_history.head->next && (int32_t)(node->time - s_history.head->next->time) >= 1000) {
        GrSnapshot* oldest = s_history.head;
        s_history.head = oldest->next;
        if (s_history.prev == oldest)
            s_history.prev = nullptr;
        RecycleSnapshot(oldest);
    }
}

void GrPerfShutdown() {
    DropHistory();
}

// ---- graphs ------------------------------------------------------------------------------

CIGrPerfGraph::~CIGrPerfGraph() {
    MemFree(m_title);
    FreeTexts(m_seriesNames, m_seriesCount);
    FreeTexts(m_toggleNames, m_toggleCount);
    delete[] m_seriesColors;
    delete[] m_values;
}

CIGrPerfGraph* GrPerfGraphNew(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
                              const uint32_t* seriesColors, const float range[2], unsigned toggleCount,
                              const char16_t* const* toggleNames) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERTMSG(seriesNames, "seriesName");
    ASSERTMSG(seriesColors, "seriesColor");
    ASSERT(toggleCount <= 32);
    if (!title || !seriesCount || !seriesNames || !seriesColors || toggleCount > 32)
        return nullptr;
    ASSERT(toggleNames || !toggleCount);
    if (!toggleNames)
        toggleCount = 0;
    CIGrPerfGraph* graph = new CIGrPerfGraph;
    graph->m_title = StrDup(title);
    graph->m_seriesCount = seriesCount;
    graph->m_seriesNames = CopyTexts(seriesCount, seriesNames);
    graph->m_seriesColors = new uint32_t[seriesCount];
    MemCopy(graph->m_seriesColors, seriesColors, seriesCount * sizeof(uint32_t));
    graph->m_min = range ? range[0] : 0.0f;
    graph->m_max = range ? range[1] : 0.0f;
    graph->m_toggleCount = toggleCount;
    graph->m_toggleNames = CopyTexts(toggleCount, toggleNames);
    graph->m_values = new float[seriesCount]();
    GrIdAssign(graph, DDI_KIND_PERF_GRAPH);
    HandleObjectAddRef(graph);
    return graph;
}

void GrPerfGraphAddPointObject(CIGrPerfGraph* graph, const float* values) {
    ASSERTMSG(graph, "ptr");
    ASSERT(values);
    if (!graph || !values)
        return;
    MemCopy(graph->m_values, values, graph->m_seriesCount * sizeof(float));
    CIGrDevice* device = GrDeviceGetDefaultPtr();
    if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_PERF_VALUES, DdiPerfValues::SIZE)) {
        DdiPutU32(cmd, DdiPerfValues::GRAPH, graph->m_id);
        DdiPutPtr(cmd, DdiPerfValues::VALUES_PTR, graph->m_values);
    }
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColors, const float range[2], unsigned toggleCount,
                               const char16_t* const* toggleNames) {
    CIGrPerfGraph* graph =
        GrPerfGraphNew(title, seriesCount, seriesNames, seriesColors, range, toggleCount, toggleNames);
    if (!graph)
        return nullptr;
    HGrPerfGraph handle = (HGrPerfGraph)GrHandleCreate(graph, "HGrPerfGraph", GR_KEY_PERF_GRAPH);
    HandleObjectRelease(graph); // the handle holds it now
    return handle;
}

void GrPerfGraphAddPoint(HGrPerfGraph graph, const float* values) {
    CIGrIdObject* ptr = GrIdDerefHandle(graph, GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
    GrPerfGraphAddPointObject(ptr && ptr->m_type == DDI_KIND_PERF_GRAPH ? (CIGrPerfGraph*)ptr : nullptr, values);
}

// ---- back-end callbacks --------------------------------------------------------------------

int GrPerfGraphGetInfo(uint32_t graphId, DdiPerfGraphInfo* info) {
    MemZero(info, sizeof(*info));
    if (!GrIdMgrIsValid(DDI_KIND_PERF_GRAPH, graphId))
        return 0;
    const CIGrPerfGraph* graph = (const CIGrPerfGraph*)GrIdDerefId(DDI_KIND_PERF_GRAPH, graphId);
    if (!graph)
        return 0;
    info->title = graph->m_title;
    info->seriesCount = graph->m_seriesCount;
    info->seriesNames = graph->m_seriesNames;
    info->seriesColors = graph->m_seriesColors;
    info->minValue = graph->m_min;
    info->maxValue = graph->m_max;
    info->toggleCount = graph->m_toggleCount;
    info->toggleNames = graph->m_toggleNames;
    info->toggleState = graph->m_toggleState;
    return 1;
}

void GrPerfGraphSetToggles(uint32_t graphId, uint32_t toggleState) {
    if (!GrIdMgrIsValid(DDI_KIND_PERF_GRAPH, graphId))
        return;
    if (CIGrPerfGraph* graph = (CIGrPerfGraph*)GrIdDerefId(DDI_KIND_PERF_GRAPH, graphId))
        graph->m_toggleState = toggleState;
}

void GrPerfStartup() {
    GrPerfReset();
    GrDdiSetCallback(DDI_CB_PERF_ADD_COUNTER, (DdiCallback)GrPerfAddCounter);
    GrDdiSetCallback(DDI_CB_PERF_GRAPH_INFO, (DdiCallback)GrPerfGraphGetInfo);
    GrDdiSetCallback(DDI_CB_PERF_GRAPH_TOGGLES, (DdiCallback)GrPerfGraphSetToggles);
}
