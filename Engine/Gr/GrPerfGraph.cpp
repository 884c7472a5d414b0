// GrPerfGraph: the performance graph record (DDI kind 6) as far as the device needs
// it: a titled graph of a few series that keeps the last point it was given.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"

CIGrPerfGraph* GrPerfGraphNew(const char* title, unsigned series, const char* const* names, const uint32_t* colors,
                              float minValue, float maxValue) {
    ASSERT(series <= 4);
    if (series > 4)
        series = 4;
    CIGrPerfGraph* graph = new CIGrPerfGraph;
    StrCopyAnsi(graph->m_title, title, sizeof(graph->m_title));
    graph->m_series = series;
    for (unsigned i = 0; i < series; ++i)
        graph->m_colors[i] = colors[i];
    graph->m_min = minValue;
    graph->m_max = maxValue;
    GrIdAssign(graph, DDI_KIND_PERF_GRAPH);
    HandleObjectAddRef(graph);
    return graph;
}

void GrPerfGraphAddPoint(CIGrPerfGraph* graph, const float* values) {
    for (unsigned i = 0; i < graph->m_series; ++i)
        graph->m_values[i] = values[i];
    ++graph->m_points;
}
