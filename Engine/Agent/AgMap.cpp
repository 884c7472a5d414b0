// AgMap: which agents occupy which cells of 2048 units, per world, in two links (the
// agents that are obstacles to others, and every agent in the world), so contact
// tests look only at nearby agents.
//
// Guarantees: every rectangle is clamped to the grid before it touches a cell, so a
// query or a move that reaches outside the grid covers only the cells inside it; a
// cell set drops its trailing zero words, so an emptied cell costs no storage.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/RtlMath.h"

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

// Sets or clears the agent's bit in every cell of the rectangle.
void MarkCells(AgCellGrid* grid, unsigned link, AgentId agent, const CellRectangle& rect, bool set) {
    ASSERT(link < AG_LINKS);
    // An empty rectangle (never placed, or out of the world) occupies no cell.
    if (rect.x0 == rect.x1 || rect.y0 == rect.y1)
        return;
    if (link >= AG_LINKS || !Ordered(rect) || !Inside(grid, rect))
        return;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) {
            TBitArray* cell = &grid->cells[link].Data()[CellIndex(grid, x, y)];
            if (set)
                BitArraySetBit(cell, agent);
            else
                BitArrayClearBit(cell, agent);
        }
}

int8_t Clamp(int8_t value, int8_t low, int8_t high) {
    return value < low ? low : value > high ? high : value;
}

bool SameRect(const CellRectangle& a, const CellRectangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

} // namespace

void CellGridSetDims(AgCellGrid* grid, CellRectangle rect) {
    grid->m_dims = rect;
    unsigned cells = 0;
    if (rect.x1 > rect.x0 && rect.y1 > rect.y0)
        cells = (unsigned)((rect.y1 - rect.y0) * (rect.x1 - rect.x0));
    for (TArray<TBitArray>& link : grid->cells)
        ArrayResizeOwned(&link, cells, cells);
}

CellRectangle CellRect(float x, float y, float radius) {
    CellRectangle rect;
    rect.x0 = (int8_t)(MathCeilToInt((x - radius) * INV_CELL_SIZE) - 1);
    rect.y0 = (int8_t)(MathCeilToInt((y - radius) * INV_CELL_SIZE) - 1);
    rect.x1 = (int8_t)(MathFloorToInt((x + radius) * INV_CELL_SIZE) + 1);
    rect.y1 = (int8_t)(MathFloorToInt((y + radius) * INV_CELL_SIZE) + 1);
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

void CellGridQuery(const AgCellGrid* grid, TBitArray* result, unsigned link, CellRectangle rect) {
    CellRectClamp(grid, &rect);
    // Emptied, not freed: every contact check queries, and a warm set allocates nothing.
    result->m_count = 0;
    ASSERT(link < AG_LINKS);
    if (link >= AG_LINKS)
        return;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            BitArrayUnion(result, &grid->cells[link].Data()[CellIndex(grid, x, y)]);
}

void CellGridCheckPoint(const AgCellGrid* grid, const MapPoint& point) {
    const CellRectangle& m_dims = grid->m_dims;
    ASSERTMSG(point.x >= m_dims.x0 * AG_CELL_SIZE, "point.position.x >= m_dims.x0 * CELL_SIZE");
    ASSERTMSG(point.x <= m_dims.x1 * AG_CELL_SIZE, "point.position.x <= m_dims.x1 * CELL_SIZE");
    ASSERTMSG(point.y >= m_dims.y0 * AG_CELL_SIZE, "point.position.y >= m_dims.y0 * CELL_SIZE");
    ASSERTMSG(point.y <= m_dims.y1 * AG_CELL_SIZE, "point.position.y <= m_dims.y1 * CELL_SIZE");
}
