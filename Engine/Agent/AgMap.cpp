// AgMap: which agents occupy which cells of 2048 units, per world, in two links (the
// agents that are obstacles to others, and every agent in the world), so contact
// tests look only at nearby agents.
//
// Guarantees: every rectangle is clamped to the grid before it touches a cell, so a
// query or a move that reaches outside the grid covers only the cells inside it; cell
// numbers saturate at the 16-bit limits instead of wrapping, for any point and radius.
// A cell holds the ids of its agents, sorted: its storage grows with the agents in it,
// not with their ids (agent 0xFFFFF costs a cell what agent 1 does): a first room of
// AG_CELL_FIRST_ROOM ids, then at most twice the most agents it has held at once. One
// agent covers at most AG_MAX_AGENT_CELLS_A_SIDE squared cells a link.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float INV_CELL_SIZE = 1.0f / AG_CELL_SIZE;

bool Ordered(const CellRectangle& rect) {
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    return rect.x1 >= rect.x0 && rect.y1 >= rect.y0;
}

bool Inside(const AgCellGrid* grid, const CellRectangle& rect) {
    const CellRectangle& m_dims = grid->m_dims;
    ASSERT(rect.x0 >= m_dims.x0);
    ASSERT(rect.y0 >= m_dims.y0);
    ASSERT(rect.x1 <= m_dims.x1);
    ASSERT(rect.y1 <= m_dims.y1);
    return rect.x0 >= m_dims.x0 && rect.y0 >= m_dims.y0 && rect.x1 <= m_dims.x1 && rect.y1 <= m_dims.y1;
}

unsigned CellIndex(const AgCellGrid* grid, int x, int y) {
    const CellRectangle& d = grid->m_dims;
    return (unsigned)((y - d.y0) * (d.x1 - d.x0) + (x - d.x0));
}

void CellAdd(TArray<AgentId>* cell, AgentId agent) {
    unsigned index = 0;
    if (ArrayFindSorted(cell, agent, &index))
        return;
    if (!cell->Alloc())
        ArrayResize(cell, AG_CELL_FIRST_ROOM, 0);
    ArrayInsertAt(cell, agent, index);
}

void CellRemove(TArray<AgentId>* cell, AgentId agent) {
    unsigned index = 0;
    if (!ArrayFindSorted(cell, agent, &index))
        return;
    AgentId* ids = cell->Data();
    memmove(ids + index, ids + index + 1, (cell->Count() - index - 1) * sizeof(AgentId));
    // The room stays: agents keep walking through the same cells, and a warm grid
    // allocates nothing.
    --cell->m_count;
}

// Adds the agent to or removes it from every cell of the rectangle.
void MarkCells(AgCellGrid* grid, unsigned link, AgentId agent, const CellRectangle& rect, bool set) {
    ASSERT(link < AG_LINKS);
    // An empty rectangle (never placed, or out of the world) occupies no cell.
    if (rect.x0 == rect.x1 || rect.y0 == rect.y1)
        return;
    if (link >= AG_LINKS || !Ordered(rect) || !Inside(grid, rect))
        return;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) {
            TArray<AgentId>* cell = &grid->cells[link].Data()[CellIndex(grid, x, y)];
            if (set)
                CellAdd(cell, agent);
            else
                CellRemove(cell, agent);
        }
}

int16_t Clamp(int16_t value, int16_t low, int16_t high) {
    return value < low ? low : value > high ? high : value;
}

// A position in cells, saturated one short of the 16-bit limits (so the rectangle's
// spare cell still fits); NaN goes to the low end.
float Saturate(float cells) {
    constexpr float LIMIT = (float)(AG_CELL_NUMBER_LIMIT - 1);
    if (!(cells >= -LIMIT))
        return -LIMIT;
    if (!(cells <= LIMIT))
        return LIMIT;
    return cells;
}

bool SameRect(const CellRectangle& a, const CellRectangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

} // namespace

void CellGridSetDims(AgCellGrid* grid, CellRectangle rect) {
    if (!(rect.x1 >= rect.x0 && rect.y1 >= rect.y0))
        rect = {};
    grid->m_dims = rect;
    unsigned cells = (unsigned)((rect.y1 - rect.y0) * (rect.x1 - rect.x0));
    for (TArray<TArray<AgentId>>& link : grid->cells)
        ArrayResizeOwned(&link, cells, cells);
}

CellRectangle CellRect(float x, float y, float radius) {
    // A radius that is negative or NaN covers the point's own cells, so the rectangle
    // stays ordered.
    if (!(radius >= 0.0f))
        radius = 0.0f;
    CellRectangle rect;
    rect.x0 = (int16_t)(MathCeilToInt(Saturate((x - radius) * INV_CELL_SIZE)) - 1);
    rect.y0 = (int16_t)(MathCeilToInt(Saturate((y - radius) * INV_CELL_SIZE)) - 1);
    rect.x1 = (int16_t)(MathFloorToInt(Saturate((x + radius) * INV_CELL_SIZE)) + 1);
    rect.y1 = (int16_t)(MathFloorToInt(Saturate((y + radius) * INV_CELL_SIZE)) + 1);
    return rect;
}

void CellRectClamp(const AgCellGrid* grid, CellRectangle* rect) {
    Ordered(*rect);
    const CellRectangle& d = grid->m_dims;
    rect->x0 = Clamp(rect->x0, d.x0, d.x1);
    rect->x1 = Clamp(rect->x1, d.x0, d.x1);
    rect->y0 = Clamp(rect->y0, d.y0, d.y1);
    rect->y1 = Clamp(rect->y1, d.y0, d.y1);
    Ordered(*rect);
}

bool CellGridMove(AgCellGrid* grid, unsigned link, AgentId agent, CellRectangle* stored, CellRectangle rect) {
    CellRectClamp(grid, &rect);
    if (SameRect(rect, *stored))
        return false;
    MarkCells(grid, link, agent, *stored, false);
    MarkCells(grid, link, agent, rect, true);
    *stored = rect;
    return true;
}

void CellGridQuery(const AgCellGrid* grid, TArray<AgentId>* result, unsigned link, CellRectangle rect) {
    CellRectClamp(grid, &rect);
    // Emptied, not freed: every contact check queries, and a warm result allocates nothing.
    result->m_count = 0;
    ASSERT(link < AG_LINKS);
    if (link >= AG_LINKS)
        return;
    unsigned sources = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) {
            const TArray<AgentId>& cell = grid->cells[link].Data()[CellIndex(grid, x, y)];
            if (!cell.Count())
                continue;
            ArrayAppend(result, cell.Data(), cell.Count());
            ++sources;
        }
    // One cell's ids are sorted and distinct already; an agent in several cells comes once.
    if (sources > 1) {
        std::sort(result->begin(), result->end());
        result->m_count = (unsigned)(std::unique(result->begin(), result->end()) - result->begin());
    }
}

void CellGridCheckPoint(const AgCellGrid* grid, const MapPoint& point) {
    const CellRectangle& m_dims = grid->m_dims;
    ASSERTMSG(point.x >= m_dims.x0 * AG_CELL_SIZE, "point.position.x >= m_dims.x0 * CELL_SIZE");
    ASSERTMSG(point.x <= m_dims.x1 * AG_CELL_SIZE, "point.position.x <= m_dims.x1 * CELL_SIZE");
    ASSERTMSG(point.y >= m_dims.y0 * AG_CELL_SIZE, "point.position.y >= m_dims.y0 * CELL_SIZE");
    ASSERTMSG(point.y <= m_dims.y1 * AG_CELL_SIZE, "point.position.y <= m_dims.y1 * CELL_SIZE");
}

size_t CellGridBytes(const AgCellGrid* grid) {
    size_t bytes = 0;
    for (const TArray<TArray<AgentId>>& link : grid->cells) {
        bytes += (size_t)link.Alloc() * sizeof(TArray<AgentId>);
        for (const TArray<AgentId>& cell : link)
            bytes += (size_t)cell.Alloc() * sizeof(AgentId);
    }
    return bytes;
}
