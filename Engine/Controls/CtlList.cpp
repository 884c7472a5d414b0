// CtlList: the multi-column list: rows of cells (coded text, images of the list's image
// list, colour, value and caller data) in columns whose widths are fractions of the
// list's width, an optional header row, one selected row, hover tracking, a vertical
// scroll bar (child 0) and optional drawing by the owner.
//
// Rows are as high as their tallest cell, and only the rows that fit are measured, laid
// out and drawn; a cell keeps its models between frames until it is forgotten (its text,
// size or place changed). A cell is one zero-filled block: the record, its image indices
// and its data bytes, so a cell can never be given more images or data than it was
// built with. Every request that names a row or column that is not there is reported and
// refused: the list keeps its state. A caller-supplied pattern is read only within the
// bytes both it and the cell hold.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Index of a bit in the paint message's layers word; Paint draws cells only when that bit is set.
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t SELECT_LAYER = 4;
constexpr uint32_t SELECT_KIND = 1;
constexpr int32_t SCROLL_CHILD = 0;
constexpr uint32_t MOUSE_FLAGS = 0x24;
constexpr uint32_t RULE_LEFT = 0x900, RULE_RIGHT = 0xA00;
constexpr float WIDTH_EPSILON = 1.1920929e-7f;
// Let a row that is too high by a rounding error still count as fitting. The slack for painting is
// wider than the one for the page size, so the two counts can differ for a row right at the edge.
constexpr float PAINT_SLACK = 0.25f;
constexpr float PAGE_SLACK = 0.00001f;
constexpr uint32_t SOLID_FLAGS = 0x3E0;
constexpr uint32_t MSG_METRICS = 78, MSG_TEXT_PLAIN = 89, MSG_TEXT_HEADER = 90, MSG_TEXT_SELECTED = 91;
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

enum : uint32_t { KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31 };
// CELL_MEASURED means width and ownHeight are valid; CELL_DRAWN means the models match the cell's
// current place and height. A cell drawn without producing a model is still marked as drawn.
enum : uint32_t { CELL_DRAWN = 0x1, CELL_MEASURED = 0x2 };

// Process-wide, so a decode id never names two cells of any list.
uint32_t s_decodeCounter = 0;

// Lives in raw zeroed memory, and only the two arrays are constructed, by CellCreate. A further
// member that needs a constructor must be built there and destroyed in CellFree.
struct ListCell {
    FrameVec2 pos;
    float width;
    float height;    // the row's height once the row is measured
    float ownHeight; // the cell's own measured height
    float pitch;     // row height, plus the row gap for rows after the first
    uint32_t state;
    TArray<HGrModel> models;
    uint32_t format;
    uint32_t value;
    uint32_t color;
    uint32_t fontFlags;
    // The fields the cell has been given so far. FIELD_COLOR here decides whether the cell's own
    // colour and font flags are used.
    uint32_t fieldMask;
    // Ties a decode answer to this cell. It changes with each decode started, so an answer to an
    // earlier text matches nothing.
    uint32_t decodeId;
    TArray<char16_t> text; // coded text with its terminator, then the decoded text with its terminator
    // Index in text where the decoded part begins, or NO_INDEX while the answer is still to come.
    uint32_t decodedOffset;
    uint32_t dataBytes;
    // Like images, this points into the cell's own block and is never freed separately.
    uint8_t* data;
    // Can shrink through ChangeCell but never grow, since the block has no room beyond what it was
    // built with.
    uint32_t imageCount;
    uint32_t* images;

    bool HasText() const { return text.Count() != 0; }
    // Null while the decode is pending or when there is no text. An answer of empty text is not
    // null, so such a cell counts as decoded.
    const char16_t* Decoded() const {
        return decodedOffset != NO_INDEX && decodedOffset < text.Count() ? text.Data() + decodedOffset : nullptr;
    }
    const char16_t* Coded() const { return text.Count() ? text.Data() : nullptr; }
};
// The image indices start right behind the record, so its size has to keep them aligned.
static_assert(sizeof(ListCell) % alignof(uint32_t) == 0);

// Closes the cell's references but leaves CELL_DRAWN alone. A caller that wants the models built
// again must clear that bit too, or Paint finds an empty list and draws nothing for the cell.
void ReleaseModels(ListCell* cell) {
    for (HGrModel model : cell->models)
        HandleClose(model);
    ArrayClear(&cell->models);
}

// Has the cell measured and drawn afresh on the next pass; its text, decoded or not, is kept.
void Forget(ListCell* cell) {
    ReleaseModels(cell);
    cell->state = 0;
}

void StartDecode(uint32_t frameId, ListCell* cell) {
    // The id and the cleared offset must be in place before FrameTextDecode, because TextDecoded
    // may run inside that call and looks the cell up by this id.
    cell->decodeId = ++s_decodeCounter;
    cell->decodedOffset = NO_INDEX;
    FrameTextDecode(frameId, cell->text.Data(), cell->decodeId);
}

// Keeps the coded text; the caller starts its decode once the cell can be found, since a
// decode of cached strings reports before FrameTextDecode returns.
void SetText(ListCell* cell, const char16_t* coded) {
    ArrayClear(&cell->text);
    // Null or empty text leaves the array empty, so HasText is false and no decode is started for
    // the cell.
    cell->decodedOffset = NO_INDEX;
    if (coded && *coded)
        ArrayAppend(&cell->text, coded, TextCodedLen(coded) + 1);
}

// The cell, its images and its data in one zero-filled block; its text is not decoded yet.
ListCell* CellCreate(const CtlListItem& item) {
    // The caller must have passed the item through ItemBuffersValid: the copies below rely on each
    // non-zero count having a buffer.
    const uint32_t mask = item.fieldMask;
    const uint32_t imageCount = (mask & CtlListItem::FIELD_IMAGES) ? item.imageCount : 0;
    const uint32_t dataBytes = (mask & CtlListItem::FIELD_DATA) ? item.dataBytes : 0;
    // With 2 images and 5 data bytes the block is the record plus 8 + 5 bytes: the indices right
    // behind the record, the data 8 bytes later.
    const size_t bytes = sizeof(ListCell) + (size_t)imageCount * sizeof(uint32_t) + dataBytes;
    void* block = MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__, __LINE__);
    ListCell* cell = (ListCell*)block;
    // Zeroed memory is not a constructed array, so both arrays are built in place before anything
    // else touches them.
    new (&cell->models) TArray<HGrModel>(64);
    new (&cell->text) TArray<char16_t>(128);
    cell->decodedOffset = NO_INDEX;
    cell->fieldMask = mask;
    cell->images = (uint32_t*)(cell + 1);
    cell->imageCount = imageCount;
    if (imageCount)
        memcpy(cell->images, item.images, (size_t)imageCount * sizeof(uint32_t));
    cell->data = (uint8_t*)(cell->images + imageCount);
    cell->dataBytes = dataBytes;
    if (dataBytes)
        memcpy(cell->data, item.data, dataBytes);
    if (mask & CtlListItem::FIELD_FORMAT)
        cell->format = item.format;
    if (mask & CtlListItem::FIELD_VALUE)
        cell->value = item.value;
    // The font flags have no mask bit of their own and travel with the colour, here as well as in
    // ReadCell and ChangeCell.
    if (mask & CtlListItem::FIELD_COLOR) {
        cell->color = item.color;
        cell->fontFlags = item.fontFlags;
    }
    if (mask & CtlListItem::FIELD_TEXT)
        SetText(cell, item.text);
    return cell;
}

void CellFree(ListCell* cell) {
    if (!cell)
        return;
    // The handles are closed first, then the arrays destroyed by hand, since MemFree runs no
    // destructors. Images and data go with the block.
    ReleaseModels(cell);
    cell->models.~TArray<HGrModel>();
    cell->text.~TArray<char16_t>();
    MemFree(cell);
}

// A caller's item must carry the buffers its counts promise.
bool ItemBuffersValid(const CtlListItem& item) {
    // A count of zero needs no buffer, so null is accepted then.
    if ((item.fieldMask & CtlListItem::FIELD_IMAGES) && item.imageCount && !item.images) {
        ErrAssertFailed("!imageCount || images", __FILE__, __LINE__);
        return false;
    }
    if ((item.fieldMask & CtlListItem::FIELD_DATA) && item.dataBytes && !item.data) {
        ErrAssertFailed("!dataBytes || data", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Holds pointers, so moving a row leaves its cells where they are. RemoveRow and InsertRow rely on
// that when they recognise a row by the address of its first cell.
typedef std::vector<ListCell*> ListRow;

// The list object; the owner-draw class asks the parent to draw and measure the cells.
class CCtlList {
public:
    explicit CCtlList(uint32_t frameId) : m_frame(frameId) {}
    CCtlList(const CCtlList&) = delete;
    CCtlList& operator=(const CCtlList&) = delete;

    // Builds the cell's models in the list's client area at the cell's position.
    virtual void DrawCell(uint32_t row, uint32_t column, ListCell* cell, float columnWidth);
    // Sets the cell's width and own height within the room given.
    virtual void MeasureCell(uint32_t row, uint32_t column, ListCell* cell, float maxWidth, float maxHeight);
    // Virtual because the destroy message deletes the object as a CCtlList, whichever of the two
    // classes was created.
    virtual ~CCtlList() {
        for (ListRow& row : m_rowArray)
            for (ListCell* cell : row)
                CellFree(cell);
        HandleCloseSafe(m_imageList);
    }

    FrameVec2 m_dims = {0, 0};
    // The x part is the width shared out among the columns, without the gaps between them; y is
    // the height for the header and the rows.
    FrameVec2 m_content = {0, 0};
    // A reference of the list's own, duplicated when message 84 sets it and closed here or on
    // replacement.
    HFrameImageList m_imageList = nullptr;
    // Rows that fit when the list is scrolled to its end, at least 1. It sets both the bar's page
    // size and the last allowed first row.
    int32_t m_pageRows = 1;
    // Counts data rows, without the header, whereas m_selection and m_hover index m_rowArray with
    // the header included. HeaderRows converts between the two.
    int32_t m_firstRow = 0;
    std::vector<ListRow> m_rowArray;
    // 0 while the bar is hidden, otherwise its width plus some space beside it.
    float m_scrollWidth = 0;
    int32_t m_selection = -1;
    CtlListCellIndex m_hover = {-1, -1};
    // 0 also means "count again", see Shown. It can lag behind the rows until the next paint or
    // scroll.
    int32_t m_shownRows = 0;
    // One fraction per column, set at creation. Their count is the number of cells in every row.
    TArray<float> m_widths{64};
    uint32_t m_frame;
};

class CCtlListOwnerDraw : public CCtlList {
public:
    using CCtlList::CCtlList;
    void DrawCell(uint32_t row, uint32_t column, ListCell* cell, float columnWidth) override {
        CtlListNotifyDrawCell note = {
            (int32_t)row, (int32_t)column, {0, 0, columnWidth, cell->height}, cell->pos, &cell->models};
        // The parent's content calls put the models into the open layer already; the list
        // keeps the references it is handed and puts them back on later paints.
        FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_DRAW_CELL, &note, nullptr);
    }
    void MeasureCell(uint32_t row, uint32_t column, ListCell* cell, float maxWidth, float maxHeight) override {
        // Stays 0 x 0 when the parent does not answer, which gives the cell no size of its own.
        FrameVec2 size = {0, 0};
        CtlListNotifyMeasureCell note = {(int32_t)row, (int32_t)column, maxWidth, maxHeight, &size};
        FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_MEASURE_CELL, &note, nullptr);
        cell->width = size.x;
        cell->ownHeight = size.y;
    }
};

bool HasHeader(const CCtlList& l) {
    return FrameTestStyles(l.m_frame, CTL_LIST_STYLE_HEADER) != 0;
}
bool FromBottom(const CCtlList& l) {
    return FrameTestStyles(l.m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0;
}
int32_t HeaderRows(const CCtlList& l) {
    // The style alone is not enough: before the header row is inserted, or when its insertion was
    // refused, there is nothing to skip.
    return HasHeader(l) && !l.m_rowArray.empty() ? 1 : 0;
}
int32_t RowCount(const CCtlList& l) {
    return (int32_t)l.m_rowArray.size();
}
int32_t DataRows(const CCtlList& l) {
    return RowCount(l) - HeaderRows(l);
}
bool IsHeaderCell(const ListCell* cell) {
    return cell && (cell->format & CtlListItem::FORMAT_HEADER);
}
bool IsSelectable(const CCtlList& l, int32_t row) {
    // Row 0 is the header when the list has one. Any other row whose first cell carries
    // FORMAT_HEADER is a heading inside the list and is passed over as well.
    if (row < 0 || row >= RowCount(l) || (row == 0 && HeaderRows(l)))
        return false;
    const ListRow& r = l.m_rowArray[(size_t)row];
    return r.empty() || !IsHeaderCell(r[0]);
}

CtlListMetrics Metrics(const CCtlList& l) {
    // Asked for by message on each use, so a procedure in front of the list can supply the values.
    // What nobody fills in stays 0.
    CtlListMetrics metrics = {};
    FrameSendMessage(l.m_frame, MSG_METRICS, nullptr, &metrics);
    return metrics;
}

uint32_t Bar(const CCtlList& l) {
    return FrameGetChild(l.m_frame, SCROLL_CHILD);
}

float ColumnWidth(const CCtlList& l, uint32_t column) {
    // Gaps are not part of the content width: with 400 of content a column of 0.25 is 100 wide.
    return column < l.m_widths.Count() ? l.m_widths[column] * l.m_content.x : 0;
}

void CCtlList::MeasureCell(uint32_t, uint32_t, ListCell* cell, float maxWidth, float maxHeight) {
    const char16_t* decoded = cell->Decoded();
    // While the text is pending the cell is 3 high, which leaves DrawCell room for its placeholder
    // line between 1 and 2 above the cell's bottom.
    if (!decoded) {
        cell->width = 0;
        cell->ownHeight = 3;
        return;
    }
    const float fontHeight = FrameGetFontHeight(m_frame);
    // Each image is a square as high as the font. With a font height of 12, two images and a
    // column of 100, the text is wrapped within 76.
    const float images = fontHeight * (float)cell->imageCount;
    const uint32_t layout = (cell->format & CtlListItem::FORMAT_SINGLE_LINE) ? (uint32_t)FRAME_TEXT_SINGLE_LINE : 0u;
    const uint32_t fontFlags = (cell->fieldMask & CtlListItem::FIELD_COLOR) ? cell->fontFlags : 0;
    FrameVec2 size = {0, 0};
    const float room = maxWidth - images > 0 ? maxWidth - images : 0;
    FrameMeasureText(&size, m_frame, decoded, 0xFFFFFFFF, FrameRect{0, 0, room, maxHeight}, layout, fontFlags);
    cell->width = size.x + images;
    // A line lower than the font, such as empty text, still takes the full font height, so the
    // images fit beside it.
    cell->ownHeight = size.y > fontHeight ? size.y : fontHeight;
}

void CCtlList::DrawCell(uint32_t row, uint32_t, ListCell* cell, float columnWidth) {
    const float x = cell->pos.x, y = cell->pos.y, h = cell->height;
    const char16_t* decoded = cell->Decoded();
    if (!decoded) {
        // A thin line stands for the text that is still coming.
        HGrMaterial black = GrBuildSolidMaterial(0xFF000000, SOLID_FLAGS, 0);
        HGrModel model = nullptr;
        // Rectangles go left, bottom, right, top with y growing upwards, so this line lies just
        // above the bottom edge of the cell.
        const float rect[4] = {x, y + 1, x + columnWidth, y + 2};
        FrameSetContentMaterial(m_frame, rect, black, FrameVec2{1, 1}, FrameVec2{0, 0}, TEXT_LAYER, &model);
        // The list needs the material only for building the model, so it gives up its own
        // reference at once.
        HandleCloseSafe(black);
        if (model)
            ArrayAdd(&cell->models, model);
        return;
    }
    const float fontHeight = FrameGetFontHeight(m_frame);
    float left = x;
    if (m_imageList && fontHeight > 0)
        for (uint32_t i = 0; i < cell->imageCount && left + fontHeight <= x + columnWidth + 0.001f; ++i) {
            // Images sit at the top of the cell, level with the first line of text. The loop stops
            // at the first one that would cross the column's right edge, allowing a tiny rounding
            // error.
            const float rect[4] = {left, y + h - fontHeight, left + fontHeight, y + h};
            HGrModel model = nullptr;
            FrameSetContentImage(m_frame, rect, m_imageList, cell->images[i], TEXT_LAYER, &model);
            if (model)
                ArrayAdd(&cell->models, model);
            left += fontHeight;
        }
    const FrameRect rect = {left, y, x + columnWidth, y + h};
    if (!(rect.right > rect.left))
        return; // the images took the whole column
    const uint32_t layout = (cell->format & CtlListItem::FORMAT_SINGLE_LINE) ? (uint32_t)FRAME_TEXT_SINGLE_LINE : 0u;
    // A cell with its own colour is drawn directly and keeps that colour when its row is selected.
    // The others go through a text message whose number tells how the text is to look.
    if (cell->fieldMask & CtlListItem::FIELD_COLOR) {
        FrameSetContentText(m_frame, decoded, 0xFFFFFFFF, rect, layout, FRAME_TEXT_STYLE_DEFAULT, cell->fontFlags,
                            cell->color, nullptr, &cell->models, TEXT_LAYER);
        return;
    }
    // The selection wins over the header format. Since the choice is fixed in the models, Select
    // has to forget both the old and the new row.
    const uint32_t msgId = (int32_t)row == m_selection ? MSG_TEXT_SELECTED
                           : IsHeaderCell(cell)        ? MSG_TEXT_HEADER
                                                       : MSG_TEXT_PLAIN;
    const float r[4] = {rect.left, rect.bottom, rect.right, rect.top};
    // Sent as a message so that procedures in front of the list can adjust the text. AppMessage
    // does the drawing when it arrives, and the models end up in the cell's array.
    FrameSendTextMessage(m_frame, msgId, decoded, 0xFFFFFFFF, r, layout, 0, 0, nullptr, &cell->models);
}

void ForgetRow(CCtlList& l, int32_t row) {
    // Accepts -1, so callers can pass a selection that may be empty.
    if (row < 0 || row >= RowCount(l))
        return;
    for (ListCell* cell : l.m_rowArray[(size_t)row])
        Forget(cell);
}

void ForgetAll(CCtlList& l) {
    for (int32_t r = 0; r < RowCount(l); ++r)
        ForgetRow(l, r);
}

// Measures the cells not yet measured; every cell of the row takes the row's height.
float MeasureRow(CCtlList& l, int32_t row) {
    // Cheap to call again: only cells without CELL_MEASURED are measured, so callers use it
    // whenever they need a row's height.
    ListRow& cells = l.m_rowArray[(size_t)row];
    float height = 0;
    for (uint32_t c = 0; c < cells.size(); ++c) {
        ListCell* cell = cells[c];
        if (!(cell->state & CELL_MEASURED)) {
            l.MeasureCell((uint32_t)row, c, cell, ColumnWidth(l, c), l.m_content.y);
            // The owner's answer may have destroyed the list; the caller checks.
            cell->state |= CELL_MEASURED;
        }
        // Uses the cell's own height rather than the shared one, so a row can become lower again
        // after its tallest cell was changed.
        if (cell->ownHeight > height)
            height = cell->ownHeight;
    }
    for (ListCell* cell : cells)
        if (cell->height != height) {
            // Text and images are placed from the top of the cell, so models built for another
            // height are no longer right. The measure stays valid.
            cell->height = height;
            ReleaseModels(cell);
            cell->state &= ~CELL_DRAWN;
        }
    return height;
}

// The room for data rows: the content height less the header row and its gap.
float DataRoom(CCtlList& l, float gap) {
    float room = l.m_content.y;
    if (HeaderRows(l))
        room -= MeasureRow(l, 0) + gap;
    // Can be negative when the header is higher than the list; the counting loops then stop at the
    // first row with any height.
    return room;
}

// How many data rows from the first row fit, as the paint lays them out.
int32_t CountShown(CCtlList& l) {
    const float gap = Metrics(l).rowGap;
    const float room = DataRoom(l, gap) + PAINT_SLACK;
    float total = 0;
    int32_t shown = 0;
    for (int32_t r = l.m_firstRow + HeaderRows(l); r < RowCount(l); ++r) {
        // The gap counts from the second row on. With room for 50, rows of 16 and a gap of 1,
        // three rows take 16 + 17 + 17 = 50 and fit; a fourth would need 67.
        const float add = MeasureRow(l, r) + (shown ? gap : 0);
        // A row that fits only partly is not shown, so the result may be 0.
        if (total + add > room)
            break;
        total += add;
        ++shown;
    }
    return shown;
}

int32_t MaxFirst(const CCtlList& l) {
    // With 10 data rows and a page of 4 the last first row is 6, which puts rows 6 to 9 on the
    // final page.
    const int32_t most = DataRows(l) - l.m_pageRows;
    return most > 0 ? most : 0;
}

void SetBarPosition(CCtlList& l) {
    const uint32_t bar = Bar(l);
    if (!bar)
        return;
    int32_t pos = l.m_firstRow;
    // In a list that grows from the bottom the bar runs the other way: with 10 rows and a page of
    // 4, first row 0 is bar position 6.
    if (FromBottom(l)) {
        pos = DataRows(l) - l.m_pageRows - l.m_firstRow;
        if (pos < 0)
            pos = 0;
    }
    CtlSendMsg78Value(bar, (uintptr_t)(intptr_t)pos);
}

void SetBarRange(CCtlList& l) {
    const uint32_t bar = Bar(l);
    if (!bar)
        return;
    const int32_t last = DataRows(l) - 1;
    // An empty list, or one with a single row, gets the range 0 to 0, so the end never falls below
    // the start.
    const CtlScrollRange range = {0, last > 0 ? last : 0};
    CtlSendMsg79Value(bar, (uintptr_t)&range);
    // The mirrored position depends on the number of rows, so it changes with the range even if
    // the first row does not.
    if (FromBottom(l))
        SetBarPosition(l);
}

void Redraw(CCtlList& l) {
    FrameInvalidateContent(l.m_frame);
}

// Keeps f within [0, data rows - page rows]; a change recounts the shown rows.
void ScrollTo(CCtlList& l, int64_t f) {
    // The target is 64 bits wide so that callers can add or subtract without overflow; the clamp
    // here makes any value acceptable.
    const int32_t most = MaxFirst(l);
    const int32_t first = f < 0 ? 0 : f > most ? most : (int32_t)f;
    // Nothing is redrawn and the bar hears nothing when the place stays the same. Callers whose
    // bar may be out of step call SetBarPosition themselves.
    if (first == l.m_firstRow)
        return;
    l.m_firstRow = first;
    l.m_shownRows = CountShown(l);
    Redraw(l);
    SetBarPosition(l);
}

int32_t Shown(CCtlList& l) {
    // A list in which no row fits has a count of 0 and is counted again on each call.
    if (!l.m_shownRows)
        l.m_shownRows = CountShown(l);
    return l.m_shownRows;
}

// From the last row back: how many rows fit; the scroll bar's page size.
void ComputePageRows(CCtlList& l) {
    // Counting from the end matters when row heights differ: the page size must be right for the
    // last page, since MaxFirst uses it to decide how far the list may scroll.
    const float gap = Metrics(l).rowGap;
    const float room = DataRoom(l, gap) + PAGE_SLACK;
    float total = 0;
    int32_t count = 0;
    for (int32_t r = RowCount(l) - 1; r >= HeaderRows(l); --r) {
        const float add = MeasureRow(l, r) + (count ? gap : 0);
        if (total + add > room)
            break;
        total += add;
        ++count;
    }
    // At least one row per page, so even a row higher than the list can be scrolled to.
    if (count < 1)
        count = 1;
    // The bar is told only when the number changes.
    if (count != l.m_pageRows) {
        l.m_pageRows = count;
        if (const uint32_t bar = Bar(l))
            CtlSendMsg77Value(bar, (uintptr_t)(intptr_t)count);
    }
}

// The content size from the last size: less the borders, the column gaps and the bar.
void ComputeContent(CCtlList& l, const CtlListMetrics& m) {
    l.m_content.x =
        l.m_dims.x - m.leftBorder - m.rightBorder - m.columnGap * (float)l.m_widths.Count() - l.m_scrollWidth;
    l.m_content.y = l.m_dims.y - m.topBorder - m.bottomBorder;
    if (l.m_content.x < 0)
        l.m_content.x = 0;
    if (l.m_content.y < 0)
        l.m_content.y = 0;
}

// Shows or hides the bar as the rows need; the content loses the bar's width.
void Relayout(CCtlList& l) {
    // Works in two steps. The page size is first found with the bar width last used, which decides
    // whether the bar is needed; if that changes its width, all is measured again for the new
    // column widths. The decision itself is not repeated.
    const CtlListMetrics m = Metrics(l);
    ComputeContent(l, m);
    ComputePageRows(l);
    const uint32_t bar = Bar(l);
    const bool always = FrameTestStyles(l.m_frame, CTL_LIST_STYLE_SCROLL_ALWAYS) != 0;
    float width = 0;
    if (bar && (always || l.m_pageRows < DataRows(l))) {
        FrameShow(bar, 1);
        // A quarter of the font height is kept free between the bar and the cells.
        width = FrameCalcFitDims(bar, FrameVec2{l.m_dims.x, l.m_dims.y}).x + FrameGetFontHeight(l.m_frame) / 4;
    } else if (bar) {
        FrameShow(bar, 0);
    }
    if (width != l.m_scrollWidth) {
        l.m_scrollWidth = width;
        // Text wraps to the column width, so every measure taken with the old width is stale.
        ForgetAll(l);
        ComputeContent(l, m);
        ComputePageRows(l);
    }
    // The first row stays as it is unless a new page size or row count has pushed it past the last
    // allowed one.
    ScrollTo(l, l.m_firstRow);
    // ScrollTo returns without telling the bar when the first row is unchanged, but the mirrored
    // position may have moved with the page size.
    SetBarPosition(l);
}

// The rows a paint lays out: the header, then the shown data rows.
void ShownIndices(const CCtlList& l, std::vector<int32_t>* rows) {
    // Relies on the last value of m_shownRows and does not count again. Indices are those of
    // m_rowArray, in rising order.
    rows->clear();
    if (HeaderRows(l))
        rows->push_back(0);
    for (int32_t i = 0; i < l.m_shownRows; ++i)
        rows->push_back(l.m_firstRow + HeaderRows(l) + i);
}

// Shown rows that reach beyond the rows (rows were removed since the last paint): the
// list's place in the tree is logged and only the rows that exist are used.
void DropMissing(const CCtlList& l, std::vector<int32_t>* rows) {
    bool beyond = false;
    // The indices rise, so those out of range are all at the end.
    while (!rows->empty() && rows->back() >= RowCount(l)) {
        rows->pop_back();
        beyond = true;
    }
    if (!beyond)
        return;
    TArray<char16_t> chain(64);
    // Collects the frame codes from the list upwards, leaving out the topmost frame, which has no
    // parent.
    for (uint32_t f = l.m_frame; f && FrameGetParent(f); f = FrameGetParent(f))
        StrPrintfAppend(&chain, u",%d", FrameGetCode(f));
    ArrayAdd(&chain, u'\0');
    LogMsg(LOG_ERROR, u"Field out of bounds %s", chain.Data());
}

void Paint(CCtlList& l, const FrameMsgPaint* paint) {
    const CtlListMetrics m = Metrics(l);
    const float gap = m.rowGap;
    // Rows measured from the first row while they fit.
    l.m_shownRows = CountShown(l);
    // With owner drawing, counting asks the parent to measure cells, and its answer may have
    // destroyed the frame.
    if (!FrameIsValid(l.m_frame))
        return;
    std::vector<int32_t> shown;
    ShownIndices(l, &shown);
    // Rows off the page give back their models; they keep everything else.
    std::vector<bool> isShown(l.m_rowArray.size(), false);
    for (int32_t r : shown)
        isShown[(size_t)r] = true;
    for (size_t r = 0; r < l.m_rowArray.size(); ++r)
        if (!isShown[r])
            for (ListCell* cell : l.m_rowArray[r]) {
                // The measure is kept, so scrolling back needs only a new drawing and no new text
                // layout.
                ReleaseModels(cell);
                cell->state &= ~CELL_DRAWN;
            }
    const bool drawText = paint->layers & (1u << TEXT_LAYER);
    const float left = m.leftBorder + (FrameTestStyles(l.m_frame, CTL_LIST_STYLE_SCROLL_LEFT) ? l.m_scrollWidth : 0);
    const bool fromBottom = FromBottom(l);
    // y is the edge from which rows are stacked: the bottom border going up, or the top border
    // going down.
    float y = fromBottom ? m.bottomBorder : l.m_dims.y - m.topBorder;
    bool firstRow = true;
    for (int32_t r : shown) {
        ListRow& cells = l.m_rowArray[(size_t)r];
        // MeasureRow gave every cell of the row the same height, so the first one speaks for all.
        const float height = cells.empty() ? 0 : cells[0]->height;
        // pos holds the bottom edge. With a height of 100, a top border of 2, rows of 12 and a gap
        // of 1, the first row lies at 86 and the second at 73.
        const float rowY = fromBottom ? y : y - height;
        float x = left;
        for (uint32_t c = 0; c < cells.size(); ++c) {
            ListCell* cell = cells[c];
            const float width = ColumnWidth(l, c);
            cell->pitch = height + (firstRow ? 0 : gap);
            // Models are built at fixed coordinates, so a cell that moved, through scrolling for
            // instance, must be drawn again.
            if (cell->pos.x != x || cell->pos.y != rowY) {
                ReleaseModels(cell);
                cell->state &= ~CELL_DRAWN;
                cell->pos = FrameVec2{x, rowY};
            }
            if (drawText) {
                if (!(cell->state & CELL_DRAWN)) {
                    ReleaseModels(cell);
                    l.DrawCell((uint32_t)r, c, cell, width);
                    // An owner's answer to the draw request may have destroyed the list, so the
                    // cell must not be touched before this test.
                    if (!FrameIsValid(l.m_frame))
                        return;
                    cell->state |= CELL_DRAWN;
                } else if (cell->models.Count()) {
                    // An unchanged cell only puts its existing models back into the layer, which
                    // saves laying out its text on every paint.
                    FrameSetContentModels(l.m_frame, cell->models.Count(), cell->models.Data(), TEXT_LAYER);
                }
            }
            x += width + m.columnGap;
        }
        y = fromBottom ? y + height + gap : rowY - gap;
        firstRow = false;
    }
    // Comes after the loop because the rectangle uses the positions assigned there. A selection
    // scrolled out of view is simply not drawn.
    if ((paint->layers & (1u << SELECT_LAYER)) && l.m_selection >= 0)
        for (int32_t r : shown)
            if (r == l.m_selection && !l.m_rowArray[(size_t)r].empty()) {
                const ListCell* cell = l.m_rowArray[(size_t)r][0];
                const float rect[4] = {cell->pos.x, cell->pos.y, cell->pos.x + l.m_content.x,
                                       cell->pos.y + cell->height};
                FrameContentCommand(l.m_frame, SELECT_KIND, 0, rect, SELECT_LAYER, nullptr);
            }
}

// The row and column under a point of the client area, among the header and the shown rows.
CtlListCellIndex HitTest(const CCtlList& l, FrameVec2 p) {
    // Uses the positions left by the last paint, so it answers for what is on screen. The upper
    // bounds are exclusive: a point on a shared edge belongs to one cell, and one in a gap gives
    // -1, -1.
    std::vector<int32_t> shown;
    ShownIndices(l, &shown);
    DropMissing(l, &shown);
    for (int32_t r : shown) {
        const ListRow& cells = l.m_rowArray[(size_t)r];
        for (uint32_t c = 0; c < cells.size(); ++c) {
            const ListCell* cell = cells[c];
            const float width = ColumnWidth(l, c);
            if (p.x >= cell->pos.x && p.x < cell->pos.x + width && p.y >= cell->pos.y &&
                p.y < cell->pos.y + cell->height)
                return {r, (int32_t)c};
        }
    }
    return {-1, -1};
}

const ListCell* CellAt(const CCtlList& l, CtlListCellIndex at) {
    // Accepts the -1, -1 of a failed hit test and answers null.
    if (at.row < 0 || at.row >= RowCount(l))
        return nullptr;
    const ListRow& cells = l.m_rowArray[(size_t)at.row];
    return at.column >= 0 && (size_t)at.column < cells.size() ? cells[(size_t)at.column] : nullptr;
}

FrameVec2 ToParent(const CCtlList& l, FrameVec2 p) {
    // Notifications carry points in the parent's coordinates, while the list's own messages use
    // its client area.
    FrameVec2 out = p;
    FrameMapPoint(&out, l.m_frame, p, FrameGetParent(l.m_frame));
    return out;
}

FrameVec2 InCell(const ListCell* cell, FrameVec2 p) {
    // Measured from the cell's bottom left corner. Without a cell the point is 0, 0.
    return cell ? FrameVec2{p.x - cell->pos.x, p.y - cell->pos.y} : FrameVec2{0, 0};
}

void Notify(const CCtlList& l, uint32_t notifyId, void* data) {
    FrameNotifyParent(l.m_frame, notifyId, data, nullptr);
}

// Selects r (a header or missing row: none) and brings it into view.
void Select(CCtlList& l, int32_t r, bool notify) {
    // Lists with this style also send no select notification, even when the caller asks for one.
    if (FrameTestStyles(l.m_frame, CTL_LIST_STYLE_NO_SELECT))
        return;
    if (r != l.m_selection) {
        ForgetRow(l, l.m_selection); // drawn as a plain row again
        if (!IsSelectable(l, r))
            r = -1;
        l.m_selection = r;
        if (r >= 0) {
            const int32_t data = r - HeaderRows(l);
            // Scrolls as little as needed: a row before the page becomes its first, one after it
            // becomes its last. With first row 0 and 4 shown, selecting data row 6 scrolls to 3,
            // so rows 3 to 6 are visible.
            if (data < l.m_firstRow)
                ScrollTo(l, data);
            else if (data >= l.m_firstRow + Shown(l))
                ScrollTo(l, (int64_t)data - Shown(l) + 1);
            // Drops models that show the row as a plain one, so that it is drawn with the selected
            // text message.
            ForgetRow(l, r);
        }
        Redraw(l);
    }
    // Sent even when the selection did not change, so clicking the selected row again notifies
    // once more.
    if (notify)
        Notify(l, CTL_LIST_NOTIFY_SELECT, (void*)(intptr_t)l.m_selection);
}

void Key(CCtlList& l, const FrameMsgKey* key) {
    // If no selectable row lies in the direction pressed, the selection stays and is announced
    // again.
    int32_t n = l.m_selection;
    const int32_t count = RowCount(l);
    if (key->key == KEY_DOWN || key->key == KEY_RIGHT) {
        // Without a selection (-1) the search starts at row 0, and going up starts at the last
        // row. Headers are stepped over in both directions.
        for (int32_t i = l.m_selection + 1; i < count; ++i)
            if (IsSelectable(l, i)) {
                n = i;
                break;
            }
    } else if (key->key == KEY_UP || key->key == KEY_LEFT) {
        for (int32_t i = l.m_selection < 0 ? count - 1 : l.m_selection - 1; i >= 0; --i)
            if (IsSelectable(l, i)) {
                n = i;
                break;
            }
    }
    Select(l, n, true);
}

void MouseDown(CCtlList& l, const FrameMsgMouse* mouse) {
    // Up to three notifications go out in order: select, double click, click. The parent may
    // destroy the list in any of them, so the frame is tested before going on.
    const CtlListCellIndex at = HitTest(l, mouse->point);
    const ListCell* cell = CellAt(l, at);
    if (!cell)
        return;
    // Kept outside the object, because l must not be read once the frame is gone.
    const uint32_t frameId = l.m_frame;
    // Cells of the header skip the selection but still report their clicks below.
    if (IsSelectable(l, at.row)) {
        Select(l, at.row, true);
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return;
    }
    const FrameVec2 point = ToParent(l, mouse->point);
    if (mouse->button == 0 && (mouse->flag & 1)) {
        CtlListNotifyPoint note = {at.row, at.column, point};
        Notify(l, CTL_LIST_NOTIFY_DOUBLE_CLICK, &note);
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return;
    }
    if (mouse->buttonState == 1) {
        cell = CellAt(l, at); // the rows may have changed meanwhile
        if (!cell)
            return;
        const float width = ColumnWidth(l, (uint32_t)at.column);
        // Carries the point twice, in the parent's coordinates and relative to the cell, together
        // with the cell's size, so the receiver can tell which part was hit.
        CtlListNotifyClick note = {at.row,
                                   at.column,
                                   cell->value,
                                   point,
                                   InCell(cell, mouse->point),
                                   FrameVec2{width, cell->height},
                                   mouse->buttonState,
                                   mouse->modifiers};
        Notify(l, CTL_LIST_NOTIFY_CLICK, &note);
    }
}

void HoverNotify(const CCtlList& l, uint32_t notifyId, CtlListCellIndex at, FrameVec2 p) {
    const ListCell* cell = CellAt(l, at);
    CtlListNotifyHover note = {at.row, at.column, cell ? cell->value : 0, ToParent(l, p), InCell(cell, p)};
    Notify(l, notifyId, &note);
}

void SetHover(CCtlList& l, CtlListCellIndex at, FrameVec2 p) {
    // Mouse moves within one cell send nothing.
    if (at.row == l.m_hover.row && at.column == l.m_hover.column)
        return;
    const CtlListCellIndex old = l.m_hover;
    const uint32_t frameId = l.m_frame;
    // Stored before any notification, so a parent that causes another hover change from its answer
    // meets the new state.
    l.m_hover = at;
    if (old.row >= 0)
        HoverNotify(l, CTL_LIST_NOTIFY_HOVER_LEAVE, old, p);
    // The old cell is left before the new one is entered, and the parent may have destroyed the
    // list in between.
    if (at.row >= 0 && FrameIsValid(frameId) && !FrameIsDestroying(frameId))
        HoverNotify(l, CTL_LIST_NOTIFY_HOVER_ENTER, at, p);
}

void Drag(CCtlList& l, uint32_t notifyId, const FrameMsgDrag* drag) {
    const CtlListCellIndex at = HitTest(l, drag->point);
    const ListCell* cell = CellAt(l, at);
    // Sent even when no cell is under the point; row is then -1 and value 0.
    CtlListNotifyDrag note = {at.row, cell ? cell->value : 0, ToParent(l, drag->point), InCell(cell, drag->point)};
    Notify(l, notifyId, &note);
}

void Activate(CCtlList& l, uint32_t notifyId, const CtlListActivate* record) {
    if (!record)
        return;
    // A row of -1 stands for the selection. If nothing is selected the row is still -1, and the
    // test below drops the request.
    const int32_t row = record->row == -1 ? l.m_selection : record->row;
    if (row < 0 || row >= RowCount(l))
        return;
    CtlListNotifyActivate note = {row, ToParent(l, record->point)};
    Notify(l, notifyId, &note);
}

void Wheel(CCtlList& l, const FrameMsgMouse* mouse) {
    const int32_t g = FromBottom(l) ? -1 : 1;
    // button carries the signed wheel movement here. Each message scrolls one row whatever its
    // size, and a positive movement goes back towards row 0, or the other way in a list that grows
    // from the bottom.
    const int32_t delta = (int32_t)mouse->button;
    ScrollTo(l, (int64_t)l.m_firstRow + (delta <= 0 ? g : -g));
}

void BarNotify(CCtlList& l, const FrameMsgNotify* n) {
    // g turns the bar's direction into that of the rows. Everything is 64 bits wide, so ScrollTo
    // can clamp any sum.
    const int64_t g = FromBottom(l) ? -1 : 1, first = l.m_firstRow, shown = Shown(l);
    switch (n->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            ScrollTo(l, first + g);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            ScrollTo(l, first - g);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            ScrollTo(l, first + g * (shown - 1));
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            ScrollTo(l, first - g * (shown + 1));
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const int64_t pos = (int32_t)(intptr_t)n->notifyData;
            ScrollTo(l, FromBottom(l) ? DataRows(l) - shown - pos : pos);
            SetBarPosition(l); // a clamped position goes back to the bar
            break;
        }
        default:
            break;
    }
}

// After the rows changed: the range, the page rows and the bar.
void RowsChanged(CCtlList& l) {
    // Takes care of the bar, the page size, the drawing and, through the resize request, the
    // frame's own size. Anything that adds, removes or alters rows should end here.
    SetBarRange(l);
    Relayout(l);
    Redraw(l);
    FrameRequestResize(l.m_frame);
}

bool CellInList(const CCtlList& l, const ListCell* cell) {
    // Compares addresses without reading through the given pointer, so it may be asked about a
    // cell that has been freed meanwhile.
    for (const ListRow& row : l.m_rowArray)
        for (const ListCell* c : row)
            if (c == cell)
                return true;
    return false;
}

bool InsertRow(CCtlList& l, const CtlListItem* items) {
    // items must hold one entry per column; the index is taken from the first. False means that
    // nothing was inserted or that the list is gone, and the caller must not touch it in the
    // second case.
    if (!items) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return false;
    }
    const uint32_t columns = l.m_widths.Count();
    const uint32_t count = (uint32_t)RowCount(l);
    // Without FIELD_INDEX the row goes to the end, as it does with an index equal to the row
    // count.
    const uint32_t index = (items[0].fieldMask & CtlListItem::FIELD_INDEX) ? items[0].index : count;
    // The header can only be the first row ever put in, so it is refused once the list has any.
    if (HasHeader(l) && index == CTL_LIST_INDEX_HEADER && count) {
        ErrAssertFailed("!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()", __FILE__, __LINE__);
        return false;
    }
    if (index > count) {
        ErrAssertFailed("index == (unsigned)-1 || IsItem(index)", __FILE__, __LINE__);
        return false;
    }
    // Every item is checked before any cell is created, so a refusal leaves nothing to free.
    for (uint32_t c = 0; c < columns; ++c)
        if (!ItemBuffersValid(items[c]))
            return false;
    ListRow row;
    row.reserve(columns);
    for (uint32_t c = 0; c < columns; ++c)
        row.push_back(CellCreate(items[c]));
    // The row is moved into the list on the next line, so the cells are remembered separately for
    // the decode loop.
    std::vector<ListCell*> cells = row;
    l.m_rowArray.insert(l.m_rowArray.begin() + index, std::move(row));
    // Keeps the same row selected: with row 2 selected, an insertion at 1 makes it row 3.
    if (l.m_selection >= (int32_t)index)
        ++l.m_selection;
    l.m_hover = {-1, -1};
    // A decode that reports at once may reach the parent, which may change the rows.
    const uint32_t frameId = l.m_frame;
    for (ListCell* cell : cells) {
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return false;
        // A cheap test for the usual case that the row is still at its place. Only if that fails
        // does CellInList walk the whole list.
        const bool inPlace =
            index < l.m_rowArray.size() && !l.m_rowArray[index].empty() && l.m_rowArray[index][0] == cells[0];
        if (cell->HasText() && (inPlace || CellInList(l, cell)))
            StartDecode(frameId, cell);
    }
    return FrameIsValid(frameId) && !FrameIsDestroying(frameId);
}

void FreeRow(CCtlList& l, uint32_t index) {
    // Adjusts neither the selection nor the first row; its callers do that.
    for (ListCell* cell : l.m_rowArray[index])
        CellFree(cell);
    l.m_rowArray.erase(l.m_rowArray.begin() + index);
}

// Returns false when the list died in its parent's answer.
bool RemoveRow(CCtlList& l, uint32_t index) {
    const uint32_t frameId = l.m_frame;
    const ListCell* first = l.m_rowArray[index].empty() ? nullptr : l.m_rowArray[index][0];
    // Sent before the row is freed, so the parent can still read its cells while answering.
    Notify(l, CTL_LIST_NOTIFY_ROW_REMOVED, (void*)(uintptr_t)index);
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return false;
    // The parent may have inserted or removed rows meanwhile: find the row again.
    if (index >= l.m_rowArray.size() || (first && (l.m_rowArray[index].empty() || l.m_rowArray[index][0] != first))) {
        index = (uint32_t)l.m_rowArray.size();
        for (uint32_t i = 0; i < l.m_rowArray.size(); ++i)
            if (!l.m_rowArray[i].empty() && l.m_rowArray[i][0] == first)
                index = i;
        if (index == l.m_rowArray.size())
            return true; // removed by the parent itself
    }
    // From here on the index is valid again and names the row that was asked for.
    FreeRow(l, index);
    l.m_hover = {-1, -1};
    const int32_t removed = (int32_t)index;
    if (l.m_selection > removed) {
        --l.m_selection;
    } else if (l.m_selection == removed) {
        // When the selected row goes, the selection passes to the nearest selectable row after it,
        // which now begins at the same index, and failing that to the nearest one before it.
        int32_t next = -1;
        for (int32_t i = removed; i < RowCount(l) && next < 0; ++i)
            if (IsSelectable(l, i))
                next = i;
        for (int32_t i = removed - 1; i >= 0 && next < 0; --i)
            if (IsSelectable(l, i))
                next = i;
        // Cleared first, since the old index now names another row. Select would otherwise see no
        // change if the successor took the same index.
        l.m_selection = -1;
        Select(l, next, true);
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return false;
    }
    // Removing rows can leave the first row past the last allowed one; ScrollTo clamps it.
    if (l.m_firstRow > MaxFirst(l))
        ScrollTo(l, l.m_firstRow);
    return true;
}

bool CellMatches(const ListCell* cell, const CtlListItem& p) {
    // Only the fields named in the pattern's mask are compared, so an empty mask matches any cell.
    const uint32_t mask = p.fieldMask;
    if (mask & CtlListItem::FIELD_TEXT)
        if (!p.text || !cell->Decoded() || StrCmp(cell->Coded(), p.text) != 0)
            return false;
    // Compares the whole format word, so a pattern must name the header and single-line bits as
    // well.
    if ((mask & CtlListItem::FIELD_FORMAT) && cell->format != p.format)
        return false;
    if (mask & CtlListItem::FIELD_IMAGES)
        if (cell->imageCount != p.imageCount ||
            (p.imageCount && memcmp(cell->images, p.images, p.imageCount * sizeof(uint32_t)) != 0))
            return false;
    // A cell holding fewer bytes than the pattern cannot match it, and is never read past its end.
    if (mask & CtlListItem::FIELD_DATA)
        if (cell->dataBytes < p.dataBytes || (p.dataBytes && memcmp(cell->data, p.data, p.dataBytes) != 0))
            return false;
    if ((mask & CtlListItem::FIELD_VALUE) && cell->value != p.value)
        return false;
    if ((mask & CtlListItem::FIELD_COLOR) && (cell->color != p.color || cell->fontFlags != p.fontFlags))
        return false;
    return true;
}

void Find(CCtlList& l, CtlListItem* pattern) {
    if (!pattern) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return;
    }
    // Set before any check, so the caller reads "none" after a refusal as well as after a search
    // without a match.
    pattern->index = NO_INDEX;
    // With a single column the pattern's column is ignored, so callers need not fill it in.
    const uint32_t column = l.m_widths.Count() == 1 ? 0 : pattern->column;
    if (column >= l.m_widths.Count()) {
        ErrAssertFailed("column < m_widths.Count()", __FILE__, __LINE__);
        return;
    }
    if (!ItemBuffersValid(*pattern))
        return;
    // The header is left out, and the first match from the top wins. The index returned counts the
    // header row.
    for (int32_t r = HeaderRows(l); r < RowCount(l); ++r)
        if (CellMatches(l.m_rowArray[(size_t)r][column], *pattern)) {
            pattern->index = (uint32_t)r;
            return;
        }
}

// The cell an item names (row -1: the selection); null after the report when there is none.
ListCell* ItemCell(CCtlList& l, const CtlListItem& item, uint32_t* row) {
    *row = item.index == NO_INDEX ? (uint32_t)l.m_selection : item.index;
    if (*row >= (uint32_t)RowCount(l))
        return nullptr;
    if (item.column >= l.m_widths.Count()) {
        ErrAssertFailed("field.column < m_widths.Count()", __FILE__, __LINE__);
        return nullptr;
    }
    return l.m_rowArray[*row][item.column];
}

void ReadCell(CCtlList& l, CtlListItem* item) {
    if (!item) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return;
    }
    uint32_t row = 0;
    const ListCell* cell = ItemCell(l, *item, &row);
    if (!cell) {
        // Tells the caller that no cell was read, also when the column was the problem.
        item->index = NO_INDEX;
        return;
    }
    // All buffers are checked before the item is written to, so a refused request leaves it
    // unchanged.
    const uint32_t mask = item->fieldMask;
    if (!ItemBuffersValid(*item))
        return;
    if ((mask & CtlListItem::FIELD_TEXT) && item->textChars && !item->text) {
        ErrAssertFailed("!textChars || text", __FILE__, __LINE__);
        return;
    }
    item->index = row;
    if (mask & CtlListItem::FIELD_DATA) {
        // Counts work both ways: on entry they give the room in the caller's buffer, on return the
        // amount copied. Room for 8 bytes and a cell with 5 yields 5.
        const uint32_t n = item->dataBytes < cell->dataBytes ? item->dataBytes : cell->dataBytes;
        if (n)
            memcpy(item->data, cell->data, n);
        item->dataBytes = n;
    }
    if (mask & CtlListItem::FIELD_IMAGES) {
        const uint32_t n = item->imageCount < cell->imageCount ? item->imageCount : cell->imageCount;
        if (n)
            memcpy(item->images, cell->images, n * sizeof(uint32_t));
        item->imageCount = n;
    }
    if (mask & CtlListItem::FIELD_FORMAT)
        item->format = cell->format;
    if (mask & CtlListItem::FIELD_VALUE)
        item->value = cell->value;
    if (mask & CtlListItem::FIELD_COLOR) {
        item->color = cell->color;
        item->fontFlags = cell->fontFlags;
    }
    if ((mask & CtlListItem::FIELD_TEXT) && item->textChars) {
        // Hands out the decoded text, not the coded one the cell was given; it is empty while the
        // decode is pending.
        const char16_t* decoded = cell->Decoded();
        StrCopy((char16_t*)item->text, decoded ? decoded : u"", item->textChars);
    }
}

void ChangeCell(CCtlList& l, const CtlListItem* item) {
    if (!item) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return;
    }
    uint32_t row = 0;
    ListCell* cell = ItemCell(l, *item, &row);
    if (!cell) {
        // ItemCell has already reported a bad column but says nothing about a missing row, so that
        // report is made here.
        if (row >= (uint32_t)RowCount(l))
            ErrAssertFailed("field.row < m_rowArray.Count()", __FILE__, __LINE__);
        return;
    }
    const uint32_t mask = item->fieldMask;
    if (!ItemBuffersValid(*item))
        return;
    // The cell's arrays lie in its own block and can't grow. Once a smaller count has been set,
    // that becomes the new limit.
    if ((mask & CtlListItem::FIELD_IMAGES) && item->imageCount > cell->imageCount) {
        ErrAssertFailed("msg.imageCount <= ptr->imageCount", __FILE__, __LINE__);
        return;
    }
    if ((mask & CtlListItem::FIELD_DATA) && item->dataBytes > cell->dataBytes) {
        ErrAssertFailed("msg.dataBytes <= ptr->dataBytes", __FILE__, __LINE__);
        return;
    }
    if (mask & CtlListItem::FIELD_IMAGES) {
        if (item->imageCount)
            memcpy(cell->images, item->images, item->imageCount * sizeof(uint32_t));
        cell->imageCount = item->imageCount;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        if (item->dataBytes)
            memcpy(cell->data, item->data, item->dataBytes);
        cell->dataBytes = item->dataBytes;
    }
    if (mask & CtlListItem::FIELD_TEXT) {
        SetText(cell, item->text);
        // New text without a format makes the cell an ordinary one again, so a caller that changes
        // a header's text must send its format along.
        if (!(mask & CtlListItem::FIELD_FORMAT))
            cell->format &= ~(uint32_t)(CtlListItem::FORMAT_HEADER | CtlListItem::FORMAT_SINGLE_LINE);
    }
    if (mask & CtlListItem::FIELD_FORMAT)
        cell->format = item->format;
    if (mask & CtlListItem::FIELD_VALUE)
        cell->value = item->value;
    if (mask & CtlListItem::FIELD_COLOR) {
        cell->color = item->color;
        cell->fontFlags = item->fontFlags;
    }
    // Fields add up over several changes, so a colour set once stays in force. The index is part
    // of the request and not of the cell.
    cell->fieldMask |= mask & ~(uint32_t)CtlListItem::FIELD_INDEX;
    // Done before the decode, which may report at once and already measure the row with its new
    // text.
    Forget(cell);
    if ((mask & CtlListItem::FIELD_TEXT) && cell->HasText())
        StartDecode(l.m_frame, cell); // may report at once, and the row is measured again then
    // The decode may have reached the parent, which may have destroyed the list.
    if (FrameIsValid(l.m_frame))
        RowsChanged(l);
}

void ForgetCells(CCtlList& l, const CtlListCellIndex* which) {
    if (!which) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return;
    }
    // Negative numbers stand for every row or every column, so only the upper bounds are refused.
    // Row 2 with column -1 forgets the whole of row 2.
    if (which->row >= RowCount(l) || (which->column >= 0 && (uint32_t)which->column >= l.m_widths.Count())) {
        ErrAssertFailed("IsItem(field)", __FILE__, __LINE__);
        return;
    }
    for (int32_t r = 0; r < RowCount(l); ++r) {
        if (which->row >= 0 && r != which->row)
            continue;
        ListRow& cells = l.m_rowArray[(size_t)r];
        for (uint32_t c = 0; c < cells.size(); ++c)
            if (which->column < 0 || (uint32_t)which->column == c)
                Forget(cells[c]);
    }
    RowsChanged(l);
}

void MoveRow(CCtlList& l, const CtlListMoveRow* move) {
    if (!move) {
        ErrAssertFailed("msg", __FILE__, __LINE__);
        return;
    }
    // Neither index may be the header, so the header stays row 0.
    const int32_t count = RowCount(l), h = HeaderRows(l);
    const int32_t src = (int32_t)move->srcIndex, dst = (int32_t)move->dstIndex;
    if (move->srcIndex >= (uint32_t)count || src < h) {
        ErrAssertFailed("IsItem(msg.srcIndex)", __FILE__, __LINE__);
        return;
    }
    if (move->dstIndex >= (uint32_t)count || dst < h) {
        ErrAssertFailed("IsItem(msg.dstIndex)", __FILE__, __LINE__);
        return;
    }
    ListRow row = std::move(l.m_rowArray[(size_t)src]);
    // dst is the row's index after the move. With rows A B C D, moving 0 to 2 gives B C A D. The
    // cells keep their models until Paint finds them at another position.
    l.m_rowArray.erase(l.m_rowArray.begin() + src);
    l.m_rowArray.insert(l.m_rowArray.begin() + dst, std::move(row));
    int32_t& sel = l.m_selection;
    // The selection follows its row. In the example above, B at index 1 moves to 0, C from 2 to 1,
    // and D at 3 stays.
    if (sel == src)
        sel = dst;
    else if (src < sel && sel <= dst)
        --sel;
    else if (dst <= sel && sel < src)
        ++sel;
    l.m_hover = {-1, -1};
    Redraw(l);
}

void ClearRows(CCtlList& l) {
    const uint32_t frameId = l.m_frame;
    // Goes from the last row to the first, so each index told to the parent is still right when it
    // is sent. The header row stays.
    for (int32_t r = RowCount(l) - 1; r >= HeaderRows(l); --r) {
        Notify(l, CTL_LIST_NOTIFY_ROW_REMOVED, (void*)(intptr_t)r);
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return;
        // The parent may have removed rows during the notification, so the index is tested again.
        if (r < RowCount(l))
            FreeRow(l, (uint32_t)r);
    }
    // Reset without a select notification; the parent has been told of each row already.
    l.m_selection = -1;
    l.m_hover = {-1, -1};
    l.m_firstRow = 0;
    l.m_shownRows = 0;
}

void SetColumns(CCtlList& l, const CtlListCreate* create) {
    if (l.m_widths.Count()) {
        ErrAssertFailed("!m_widths.Count()", __FILE__, __LINE__);
        ArrayClear(&l.m_widths);
    }
    // Without a creation record the list has one column. The loop below then does not run, so
    // create is not read through a null pointer.
    uint32_t columns = create ? create->columns : 1;
    if (!columns) {
        ErrAssertFailed("create->columns", __FILE__, __LINE__);
        columns = 1;
    }
    float remaining = 1.0f;
    // The last column takes what the others leave, so the fractions add up to 1: with 0.5 and 0.3
    // given, the third column gets 0.2. The last width supplied is not read.
    for (uint32_t c = 0; c + 1 < columns; ++c) {
        float width = create->widths ? create->widths[c] : 1.0f / (float)columns;
        // A bad fraction is clamped, so no column is negative and the last keeps the rest.
        if (!(width > -WIDTH_EPSILON)) {
            // The test is written as a negation so that a NaN ends up here too and becomes 0.
            ErrAssertFailed("colWidth > -FLT_EPSILON", __FILE__, __LINE__);
            width = 0;
        }
        if (!(width <= remaining)) {
            ErrAssertFailed("colWidth <= remainingWidth", __FILE__, __LINE__);
            width = remaining;
        }
        if (width < 0)
            width = 0;
        ArrayAdd(&l.m_widths, width);
        remaining -= width;
    }
    ArrayAdd(&l.m_widths, remaining > 0 ? remaining : 0.0f);
}

void Create(uint32_t frameId, uint32_t styles, const CtlListCreate* create, void** slot) {
    CCtlList* l = (styles & CTL_LIST_STYLE_OWNER_DRAW) ? new CCtlListOwnerDraw(frameId) : new CCtlList(frameId);
    *slot = l;
    FrameSetMouseFlags(frameId, MOUSE_FLAGS, 0);
    // Needed for the language message, on which every text is decoded again.
    FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
    const bool always = styles & CTL_LIST_STYLE_SCROLL_ALWAYS;
    // The bar is always created, hidden unless the style wants it shown, so later code only shows
    // or hides it.
    FrameCreate(frameId, always ? 0u : (uint32_t)FRAME_STYLE_HIDDEN, SCROLL_CHILD, CtlScrollProc, nullptr, nullptr);
    FrameAddLayoutRule(frameId, SCROLL_CHILD, (styles & CTL_LIST_STYLE_SCROLL_LEFT) ? RULE_LEFT : RULE_RIGHT, -1);
    // Must come before the header, because InsertRow takes the number of cells from the widths.
    SetColumns(*l, create);
    if (styles & CTL_LIST_STYLE_HEADER) {
        ASSERTMSG(!(styles & CTL_LIST_STYLE_ORIGIN_BOTTOM), "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        if (!create || !create->headerItems) {
            ErrAssertFailed(create ? "create->headerItems" : "create", __FILE__, __LINE__);
        } else {
            const uint32_t columns = l->m_widths.Count();
            // The index and format are set on a copy, so the caller's items stay unchanged.
            // headerItems must hold one entry per column.
            std::vector<CtlListItem> header(create->headerItems, create->headerItems + columns);
            for (CtlListItem& item : header) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = CTL_LIST_INDEX_HEADER;
                if (!(item.fieldMask & CtlListItem::FIELD_FORMAT)) {
                    item.fieldMask |= CtlListItem::FIELD_FORMAT;
                    item.format = CtlListItem::FORMAT_HEADER;
                } else {
                    item.format |= CtlListItem::FORMAT_HEADER;
                }
            }
            InsertRow(*l, header.data());
        }
    }
    ComputePageRows(*l);
}

// Rows are mostly added at the end and decode as they come: the search starts with the
// newest rows, so filling a list does not walk every earlier row for each new one.
void TextDecoded(CCtlList& l, const FrameMsgTextDecoded* decoded) {
    for (auto r = l.m_rowArray.rbegin(); r != l.m_rowArray.rend(); ++r)
        for (ListCell* cell : *r) {
            // An answer to text that has been replaced or removed finds no cell and is dropped.
            if (cell->decodeId != decoded->slot || !cell->HasText())
                continue;
            // Each decode may be answered once; a second answer would append another text behind
            // the first.
            if (cell->decodedOffset != NO_INDEX) {
                ErrAssertFailed("item->offsetResolved == (unsigned)-1", __FILE__, __LINE__);
                return;
            }
            // The decoded text goes behind the coded one and its terminator: 3 coded characters
            // and a terminator put it at offset 4.
            cell->decodedOffset = cell->text.Count();
            const char16_t* text = decoded->text ? decoded->text : u"";
            ArrayAppend(&cell->text, text, StrLen(text) + 1);
            // The placeholder's measure and line go, and RowsChanged gives the row its real
            // height.
            Forget(cell);
            RowsChanged(l);
            return;
        }
}

void Language(CCtlList& l) {
    // Works in two passes. All texts are first cut back to their coded part, and only then are the
    // decodes started, because an answer may reach the parent and change the rows while they are
    // being walked.
    std::vector<ListCell*> cells;
    for (ListRow& row : l.m_rowArray)
        for (ListCell* cell : row)
            if (cell->HasText()) {
                // The coded text lies before this offset, so cutting there removes the old
                // translation only.
                if (cell->decodedOffset != NO_INDEX)
                    ArraySetCount(&cell->text, cell->decodedOffset);
                cell->decodedOffset = NO_INDEX;
                Forget(cell);
                cells.push_back(cell);
            }
    const uint32_t frameId = l.m_frame;
    const size_t rows = l.m_rowArray.size();
    for (ListCell* cell : cells) {
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
            return;
        if (l.m_rowArray.size() == rows || CellInList(l, cell)) // unless the parent changed the rows meanwhile
            StartDecode(frameId, cell);
    }
    RowsChanged(l);
}

void Size(CCtlList& l, const FrameMsgSize* size) {
    // Measures depend on the size, so they are dropped only when it really changed. The layout
    // runs either way, as the bar or the page may need an update.
    if (size->width != l.m_dims.x || size->height != l.m_dims.y) {
        l.m_dims = FrameVec2{size->width, size->height};
        ForgetAll(l);
    }
    Relayout(l);
}

// The rows that fit the offered size, measured from row 0: the widest row and the height.
void CalcSize(CCtlList& l, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const CtlListMetrics m = Metrics(l);
    const float columns = (float)l.m_widths.Count();
    // MeasureRow takes the column widths from m_content, so the offered size is put there for the
    // time being and the real one restored at the end.
    const FrameVec2 saved = l.m_content;
    l.m_content.x = calc->maxDims.x - m.leftBorder - m.rightBorder - (columns - 1) * m.columnGap;
    l.m_content.y = calc->maxDims.y - m.topBorder - m.bottomBorder;
    if (l.m_content.x < 0)
        l.m_content.x = 0;
    if (l.m_content.y < 0)
        l.m_content.y = 0;
    // Measuring here uses the offered room; the rows measured are measured again for the
    // real one. Rows past the room keep their measure: a list that grows by one row per
    // decoded text asks for its size after each, and forgetting every row each time made
    // filling a long list quadratic.
    FrameVec2 answer = {0, 0};
    const float room = l.m_content.y + PAGE_SLACK;
    int32_t measured = 0;
    for (int32_t r = 0; r < RowCount(l); ++r) {
        ForgetRow(l, r);
        // Counts the row that no longer fits too, since it was measured for the offered width like
        // the others.
        measured = r + 1;
        const float add = MeasureRow(l, r) + (r ? m.rowGap : 0);
        if (answer.y + add > room)
            break;
        answer.y += add;
        // The list's width follows from the content: the widest sum of measured cells over the
        // rows that fit, not the offered width.
        float width = 0;
        for (const ListCell* cell : l.m_rowArray[(size_t)r])
            width += cell->width;
        if (width > answer.x)
            answer.x = width;
    }
    answer.x += (columns - 1) * m.columnGap + m.leftBorder + m.rightBorder;
    answer.y += m.topBorder + m.bottomBorder;
    l.m_content = saved;
    for (int32_t r = 0; r < measured; ++r)
        ForgetRow(l, r);
    *calc->answer = answer;
}

// Messages 70 and up; false for numbers the list does not know.
bool AppMessage(CCtlList& l, uint32_t msgId, void* msg, void* result) {
    // The numbers are the list's interface to its owner. Row indices passed here count the header,
    // and requests the list can't serve are reported and left without effect.
    switch (msgId) {
        case 70:
            if (InsertRow(l, (const CtlListItem*)msg))
                RowsChanged(l);
            return true;
        case 71:
            ClearRows(l);
            if (FrameIsValid(l.m_frame))
                RowsChanged(l);
            return true;
        case 72: {
            // An index of -1 stands for the selection. With nothing selected it stays the largest
            // unsigned value and is reported as out of range.
            const uint32_t index =
                (uint32_t)(uintptr_t)msg == NO_INDEX ? (uint32_t)l.m_selection : (uint32_t)(uintptr_t)msg;
            if (index >= (uint32_t)RowCount(l)) {
                ErrAssertFailed("index < m_rowArray.Count()", __FILE__, __LINE__);
                return true;
            }
            if (HasHeader(l) && index == CTL_LIST_INDEX_HEADER) {
                ErrAssertFailed("!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER",
                                __FILE__, __LINE__);
                return true;
            }
            // False means that the list died during a notification or, as with insertion, that it
            // must be left alone.
            if (RemoveRow(l, index))
                RowsChanged(l);
            return true;
        }
        case 73:
            ForgetCells(l, (const CtlListCellIndex*)msg);
            return true;
        case 74:
            Find(l, (CtlListItem*)msg);
            return true;
        case 75: {
            CtlListHit* hit = (CtlListHit*)msg;
            if (!hit) {
                ErrAssertFailed("msg", __FILE__, __LINE__);
                return true;
            }
            const CtlListCellIndex at = HitTest(l, hit->point);
            // Both are -1 when the point is on no cell.
            hit->row = at.row;
            hit->column = at.column;
            return true;
        }
        case 76:
            ReadCell(l, (CtlListItem*)msg);
            return true;
        case 77:
        case 79:
        case 80:
            // The three queries share one 32-bit result: the number of rows with the header, the
            // first data row without it, and the selection, where 0xFFFFFFFF means none.
            if (!result) {
                ErrAssertFailed("result", __FILE__, __LINE__);
                return true;
            }
            *(uint32_t*)result = msgId == 77   ? (uint32_t)RowCount(l)
                                 : msgId == 79 ? (uint32_t)l.m_firstRow
                                               : (uint32_t)l.m_selection;
            return true;
        case 81:
            Activate(l, CTL_LIST_NOTIFY_ACTIVATE, (const CtlListActivate*)msg);
            return true;
        case 82:
            MoveRow(l, (const CtlListMoveRow*)msg);
            return true;
        case 83:
            Activate(l, CTL_LIST_NOTIFY_ACTIVATE2, (const CtlListActivate*)msg);
            return true;
        case 84: {
            HFrameImageList list = (HFrameImageList)msg;
            // The new reference is taken before the old one is closed, so setting the same list
            // again does not lose it. Null removes the images.
            HFrameImageList held = list ? (HFrameImageList)HandleDuplicate(list) : nullptr;
            HandleCloseSafe(l.m_imageList);
            l.m_imageList = held;
            ForgetAll(l);
            Redraw(l);
            return true;
        }
        case 85:
            ChangeCell(l, (const CtlListItem*)msg);
            return true;
        case 86: {
            const uint32_t index = (uint32_t)(uintptr_t)msg;
            if (index >= (uint32_t)RowCount(l)) {
                ErrAssertFailed("index < m_rowArray.Count()", __FILE__, __LINE__);
                return true;
            }
            // Brings the row to the start of the page if the end of the list allows it; the
            // header's index comes out as -1 and is clamped to 0.
            ScrollTo(l, (int64_t)index - HeaderRows(l));
            return true;
        }
        case 87: {
            const uint32_t bar = Bar(l);
            if (!bar) {
                ErrAssertFailed("scroll", __FILE__, __LINE__);
                return true;
            }
            if (msg)
                FrameSubclass(bar, (FrameProc)msg, 0);
            return true;
        }
        case 88:
            // Selecting by message sends no notification, so an owner can do it from its own
            // handlers without being called back.
            Select(l, (int32_t)(intptr_t)msg, false);
            return true;
        case MSG_TEXT_PLAIN:
        case MSG_TEXT_HEADER:
        case MSG_TEXT_SELECTED:
            // The last stop of the text messages sent by DrawCell: procedures in front of the list
            // may have changed the parameters before they arrive here.
            if (msg)
                FrameSetContentTextParams(l.m_frame, (const FrameMsgText*)msg);
            return true;
        default:
            return false;
    }
}

} // namespace

int32_t CtlListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    const uint32_t id = hdr->msgId;
    // Answered before the frame id is looked at, since the question concerns the class and not a
    // particular frame.
    if (id == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    if (!frameId)
        return 0;
    if (id == FRAME_MSG_CREATE) {
        // msg points to a pointer to the creation record, and that pointer may be null; SetColumns
        // and the header code allow for it.
        Create(frameId, hdr->styles, *(const CtlListCreate* const*)msg, hdr->param);
        return CtlDefProc(hdr, msg, result);
    }
    if (id == FRAME_MSG_DESTROY) {
        // The object is taken out of its slot before it is deleted, and the base procedure runs
        // afterwards.
        delete CtlRecordTake<CCtlList>(hdr, "obj");
        return CtlDefProc(hdr, msg, result);
    }
    // Only these messages need the list object; the rest go straight on, whether one exists or
    // not. The metrics request is left out on purpose of the range, because the list asks it of
    // others and has no answer itself.
    const bool ours = id == FRAME_MSG_PAINT || id == FRAME_MSG_CREATED || id == FRAME_MSG_KEY_COMMAND ||
                      id == FRAME_MSG_MOUSE_DOWN || id == FRAME_MSG_MOUSE_HOVER || id == FRAME_MSG_DRAG_END ||
                      id == FRAME_MSG_DRAG_MOVE || id == FRAME_MSG_DROP || id == FRAME_MSG_DRAG_OVER ||
                      id == FRAME_MSG_MOUSE_MOVE || id == FRAME_MSG_MOUSE_UP || id == FRAME_MSG_MOUSE_WHEEL ||
                      id == FRAME_MSG_NOTIFY || id == FRAME_MSG_SIZE || id == FRAME_MSG_CALC_SIZE ||
                      id == FRAME_MSG_TEXT_STYLE || id == FRAME_MSG_TEXT_DECODED || id == FRAME_MSG_LANGUAGE ||
                      (id >= 70 && id <= 91 && id != MSG_METRICS);
    if (!ours)
        return CtlDefProc(hdr, msg, result);
    CCtlList* l = CtlRecord<CCtlList>(hdr, "obj");
    if (!l)
        return 0;
    switch (id) {
        case FRAME_MSG_PAINT:
            Paint(*l, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_CREATED: {
            const CtlListMetrics m = Metrics(*l);
            // Lets whoever answers the metrics request restyle the bar, once, right after
            // creation.
            if (m.scrollProc && Bar(*l))
                FrameSubclass(Bar(*l), m.scrollProc, 0);
            break;
        }
        case FRAME_MSG_KEY_COMMAND:
            Key(*l, (const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            MouseDown(*l, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_HOVER:
            // A null message means that the pointer has left the list, which ends the current
            // hover.
            if (!msg)
                SetHover(*l, CtlListCellIndex{-1, -1}, FrameVec2{0, 0});
            break;
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER: {
            // Indexed by the distance from FRAME_MSG_DRAG_END. The 0 fills the place of a message
            // number that none of these cases lets through.
            static const uint32_t s_notify[] = {CTL_LIST_NOTIFY_DRAG_END, CTL_LIST_NOTIFY_DRAG_MOVE,
                                                CTL_LIST_NOTIFY_DROP, 0, CTL_LIST_NOTIFY_DRAG_OVER};
            if (msg)
                Drag(*l, s_notify[id - FRAME_MSG_DRAG_END], (const FrameMsgDrag*)msg);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // The hover does not change while a button is held down.
            if (!mouse->buttonState)
                SetHover(*l, HitTest(*l, mouse->point), mouse->point);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (l->m_selection >= 0 && (mouse->button == 0 || mouse->button == 2)) {
                CtlListActivate record = {-1, 0, mouse->point};
                // Sent as a message instead of calling Activate directly, so procedures in front
                // of the list see it and can hold it back.
                FrameSendMessage(frameId, mouse->button == 0 ? 81 : 83, &record, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL:
            Wheel(*l, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Bar answers 0 when there is no bar, so the id is tested for 0 first; otherwise a
            // notification without a child would pass for one of the bar's.
            if (n->childId && n->childId == Bar(*l))
                BarNotify(*l, n);
            break;
        }
        case FRAME_MSG_SIZE:
            Size(*l, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            CalcSize(*l, (const FrameMsgCalcSize*)msg);
            break;
        case FRAME_MSG_TEXT_STYLE:
            // Font and text style enter into every measure, so all cells are measured again.
            ForgetAll(*l);
            RowsChanged(*l);
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (msg)
                TextDecoded(*l, (const FrameMsgTextDecoded*)msg);
            break;
        case FRAME_MSG_LANGUAGE:
            Language(*l);
            break;
        default:
            AppMessage(*l, id, msg, result);
            break;
    }
    // l may be dangling at this point, so only the frame id kept in the local is used to find out.
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return 0; // destroyed by the parent's answer to a notification
    return CtlDefProc(hdr, msg, result);
}
