// MsProgress: the load progress of a map (see MapServices.h). A task's span is a share
// of its parent's span that begins at the cursor; ending a task moves the cursor to the
// task's end, so the next task of the same parent follows it without a gap, and what a
// parent's tasks leave of its span is skipped when the parent ends.
#include "Engine/Map/Services/MapServices.h"

namespace {

constexpr unsigned kReservedSpans = 4;

void Report(MsProgress* progress) {
    if (!progress->m_callback)
        return;
    progress->m_lastReported = progress->m_current;
    progress->m_callback(progress->m_value, progress->m_current);
}

} // namespace

void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* value) {
    progress->m_callback = callback;
    progress->m_value = value;
    progress->m_current = progress->m_cursor = progress->m_lastReported = 0;
    ArrayResize(&progress->m_tasks, kReservedSpans, 0);
    ArrayAdd(&progress->m_tasks, MsProgressSpan{0, 1});
}

void MsProgressBegin(MsProgress* progress, float cost) {
    ASSERT(cost <= 1.0f);
    ASSERTMSG(progress->m_tasks.Count(), "m_tasks.Count()");
    if (!progress->m_tasks.Count())
        ArrayAdd(&progress->m_tasks, MsProgressSpan{0, 1});
    const MsProgressSpan top = progress->m_tasks[progress->m_tasks.Count() - 1];
    ArrayAdd(&progress->m_tasks, MsProgressSpan{progress->m_cursor, progress->m_cursor + (top.end - top.start) * cost});
}

void MsProgressEnd(MsProgress* progress) {
    ASSERTMSG(progress->m_tasks.Count() > 1, "m_tasks.Count() > 1");
    if (progress->m_tasks.Count() <= 1)
        return;
    const unsigned top = progress->m_tasks.Count() - 1;
    progress->m_current = progress->m_cursor = progress->m_tasks[top].end;
    ArraySetCount(&progress->m_tasks, top);
    Report(progress);
}

void MsProgressSet(MsProgress* progress, float fraction) {
    ASSERTMSG(progress->m_tasks.Count(), "m_tasks.Count()");
    if (!progress->m_tasks.Count())
        return;
    const MsProgressSpan top = progress->m_tasks[progress->m_tasks.Count() - 1];
    progress->m_current = top.start + (top.end - top.start) * fraction;
    Report(progress);
}
