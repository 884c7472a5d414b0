// GmAnim: the animation monitor, a diagnostic window listing, per agent, the animation
// sequence and the animation its view plays, as the agent views report them.
//
// Guarantees: an agent has at most one row; a report for an agent without a row adds one
// and shows the window (closing the window only hides it), the agent's removal drops its
// row and the window hides with its last row. A row keeps the tallest height it ever
// answered, so rows do not jump while their texts change. The reports come from our own
// agent views; a missing text shows an empty column.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

#include <algorithm>
#include <map>

// Turns animation reports into rows of a table. The monitor's procedure receives the subscribed
// report, finds the agent's row in the list inside its scrolling view or has the list make one,
// then sends that row the record, and the row's own procedure writes it into four text cells.
// Headers and cells take their horizontal starts from this one table, which keeps them aligned at
// any window width. The list finds rows by agent id, while a separate map leads from a row's frame
// id to its controller between the row's create and destroy messages.
const float g_gmAnimColumnX[GM_ANIM_COLUMNS] = {0.0f, 0.1f, 0.45f, 0.625f};

namespace GmAnimLocal {

constexpr uint32_t HEADER_STYLES = 0x80300, SEPARATOR_STYLES = 768, VIEW_STYLES = 0x20300, ROW_STYLES = 768;
constexpr uint32_t CELL_STYLES = 768;
constexpr uint32_t HEADER_COLOR = 0xff80ffff, CELL_COLOR = 0xffffffff;
constexpr uint32_t TEXT_MSG_COLOR = 74, TEXT_MSG_FONT_FLAGS = 75, TEXTML_MSG_COLOR = 78, TEXTML_MSG_FONT_FLAGS = 80;
constexpr uintptr_t CELL_FONT_FLAGS = 8;
constexpr uint32_t DIALOG_FLAGS = 25; // close button, resizable both ways
constexpr uint32_t STR_LITERAL = 8, STR_NUMBER = 4;
// These go to the scrolling view, not to the list it holds; the message that adds an item, 71, is
// written out in MonitorOnRecord.
constexpr uint32_t LIST_MSG_REMOVE = 72, LIST_MSG_ITEM = 75, LIST_MSG_EMPTY = 77;
constexpr uint32_t SEPARATOR_PLACEMENT = 0x130, VIEW_PLACEMENT = 0x60;
const char16_t* const s_headers[GM_ANIM_COLUMNS] = {u"Agent", u"Name", u"Sequence", u"Animation"};
const char16_t s_title[] = u"Animation Monitor";

// The row's column widths as fractions of its width; the animation's is W - 0.61 W.
constexpr float AGENT_WIDTH = 0.085f, NAME_WIDTH = 0.335f, SEQUENCE_WIDTH = 0.16f, ANIMATION_LESS = 0.61f;

struct Row final : public CCtlInstance {
    float tallest = 0;
};

// Allocated on first use and never freed, so no static destructor can take the map away from row
// frames that are destroyed late in shutdown.
std::map<uint32_t, Row*>& Rows() {
    static std::map<uint32_t, Row*>* s_rows = new std::map<uint32_t, Row*>();
    return *s_rows;
}
// Uses find and not the index operator, so asking about an unknown frame leaves no null entry
// behind.
Row* RowOf(uint32_t frameId) {
    auto it = Rows().find(frameId);
    return it == Rows().end() ? nullptr : it->second;
}

const char16_t* Literal(const char16_t* text) {
    return TextMakeCodedParams(STR_LITERAL, {TextParamText(PARAM_STR1, text)});
}

// Both text controls take the colour as the record value itself.
void SetColor(uint32_t text, uint32_t msgId, uint32_t color) {
    FrameSendMessage(text, msgId, (void*)(uintptr_t)color, nullptr);
}

// For the single-line text control only. The name cell is a multi-line control with its own
// message numbers for colour and font flags, so GmAnimRowProc sets it up by hand.
uint32_t MakeText(uint32_t parent, uint32_t styles, int32_t code, uint32_t color) {
    const uint32_t text = FrameCreate(parent, styles, code, CtlTextProc, nullptr, nullptr);
    SetColor(text, TEXT_MSG_COLOR, color);
    FrameSendMessage(text, TEXT_MSG_FONT_FLAGS, (void*)CELL_FONT_FLAGS, nullptr);
    return text;
}

// The columns' x and width in a row of width W.
void Column(int32_t code, float width, float* x, float* w) {
    *x = g_gmAnimColumnX[code] * width;
    // At a row width of 400 the agent cell covers 0 to 34, the name 40 to 174 and the sequence 180
    // to 244, so a gap of 6 separates each of them from the next column.
    switch (code) {
        case GM_ANIM_ROW_AGENT:
            *w = AGENT_WIDTH * width;
            break;
        case GM_ANIM_ROW_NAME:
            *w = NAME_WIDTH * width;
            break;
        case GM_ANIM_ROW_SEQUENCE:
            *w = SEQUENCE_WIDTH * width;
            break;
        default:
            *w = width - ANIMATION_LESS * width;
            break;
    }
    // Only a negative row width can fail this; the callers still clamp the width to 0 before
    // handing it to a frame.
    ASSERTMSG(*w >= 0, "width >= 0");
}

void RowLayout(uint32_t row, float width, float height) {
    for (int32_t code = GM_ANIM_ROW_AGENT; code <= GM_ANIM_ROW_ANIMATION; ++code) {
        float x = 0, w = 0;
        Column(code, width, &x, &w);
        if (const uint32_t cell = FrameGetChild(row, code))
            FrameMove(cell, FrameVec2{x, 0}, FrameVec2{std::max(w, 0.0f), height});
    }
}

// Measures each cell at the width RowLayout will give it. Both must go through Column, or a name
// would wrap differently from what was measured and the row height would not fit it.
FrameVec2 RowCalcSize(Row* r, FrameVec2 maxDims) {
    float tallest = 0;
    for (int32_t code = GM_ANIM_ROW_AGENT; code <= GM_ANIM_ROW_ANIMATION; ++code) {
        float x = 0, w = 0;
        Column(code, maxDims.x, &x, &w);
        if (const uint32_t cell = FrameGetChild(r->m_frameId, code))
            tallest = std::max(tallest, FrameCalcFitDims(cell, FrameVec2{std::max(w, 0.0f), maxDims.y}).y);
    }
    // The maximum only grows while the row lives: cells needing 14, then 28, then 14 again make
    // the row answer 14, 28 and 28. A wider window therefore does not shrink a row that once
    // wrapped.
    r->tallest = std::max(r->tallest, tallest);
    return FrameVec2{maxDims.x, r->tallest};
}

void RowSet(uint32_t row, const GmAnimRecord& record) {
    if (const uint32_t agent = FrameGetChild(row, GM_ANIM_ROW_AGENT))
        CtlTextSetCodedText(agent, TextMakeCodedParams(STR_NUMBER, {TextParamNumber(PARAM_NUM1, record.agentId)}));
    // A null text is written as an empty one, which clears what an earlier report left in the
    // cell.
    if (const uint32_t name = FrameGetChild(row, GM_ANIM_ROW_NAME))
        CtlTextMlSetCodedText(name, record.name ? record.name : u"");
    if (const uint32_t sequence = FrameGetChild(row, GM_ANIM_ROW_SEQUENCE))
        CtlTextSetCodedText(sequence, record.sequence ? record.sequence : u"");
    if (const uint32_t animation = FrameGetChild(row, GM_ANIM_ROW_ANIMATION))
        CtlTextSetCodedText(animation, record.animation ? record.animation : u"");
}

void MonitorCreate(uint32_t frameId) {
    for (int32_t code = 0; code < (int32_t)GM_ANIM_COLUMNS; ++code) {
        const uint32_t header = MakeText(frameId, HEADER_STYLES, GM_ANIM_CHILD_HEADER + code, HEADER_COLOR);
        CtlTextSetCodedText(header, Literal(s_headers[code]));
    }
    FrameCreate(frameId, SEPARATOR_STYLES, GM_ANIM_CHILD_SEPARATOR, UiCtlBackgroundProc, nullptr, nullptr);
    // Tells the view which content to make, here the list of rows. The record is on the stack, so
    // it is valid only until this function returns.
    CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
    const uint32_t view = FrameCreate(frameId, VIEW_STYLES, GM_ANIM_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
    FrameSetMouseFlags(view, 0, 0xFFFFFFFF);
    FrameSubclass(frameId, UiCtlDlgProc, DIALOG_FLAGS);
    FrameSetTitle(frameId, Literal(s_title));
    FrameSubscribe(frameId, UI_MSG_MONITOR_SEQUENCE);
    FrameSubscribe(frameId, UI_MSG_MONITOR_REMOVE);
    // Starts hidden because there are no rows yet; MonitorOnRecord shows the window when it adds
    // one.
    FrameShow(frameId, 0);
}

void MonitorLayout(uint32_t frameId, float width, float height) {
    const uint32_t first = FrameGetChild(frameId, GM_ANIM_CHILD_HEADER);
    // The first header's font height stands for all of them, since MonitorCreate makes them alike.
    // It sets the height of the header strip and the space taken off the top for the separator and
    // view.
    const float font = first ? FrameGetFontHeight(first) : 0;
    for (int32_t code = 0; code < (int32_t)GM_ANIM_COLUMNS; ++code)
        if (const uint32_t header = FrameGetChild(frameId, GM_ANIM_CHILD_HEADER + code)) {
            const float x = g_gmAnimColumnX[code] * width;
            // A header may use all the space up to the window's right edge, not just its column,
            // so a caption is not cut to a narrow column. With a width of 400 the second header
            // starts at 40 and is offered 360.
            const FrameVec2 fit = FrameCalcFitDims(header, FrameVec2{std::max(width - x, 0.0f), font});
            FrameMove(header, FrameVec2{x, height - font}, FrameVec2{fit.x, font});
        }
    // The inset must come before both placements below, or the separator and the view would lie
    // over the headers.
    FrameRect margins = {0, 0, width, height};
    FrameMarginsInset(font, FRAME_MARGINS_TOP, &margins);
    if (const uint32_t separator = FrameGetChild(frameId, GM_ANIM_CHILD_SEPARATOR))
        FrameSetMargins(separator, SEPARATOR_PLACEMENT, &margins, nullptr);
    if (const uint32_t view = FrameGetChild(frameId, GM_ANIM_CHILD_VIEW))
        FrameSetMargins(view, VIEW_PLACEMENT, &margins, nullptr);
}

void MonitorOnRecord(uint32_t frameId, const GmAnimRecord* record) {
    const uint32_t view = FrameGetChild(frameId, GM_ANIM_CHILD_VIEW);
    if (!record || !view)
        return;
    // This lookup is what keeps an agent to one row.
    uint32_t row = GmAnimMonitorGetRow(frameId, record->agentId);
    if (!row) {
        // The agent id becomes the item's code, by which later lookups and the removal find the
        // row. GmAnimRowProc does not read the record on creation; the message sent below fills
        // the cells.
        CtlFrameListItemCreate create = {ROW_STYLES, (int32_t)record->agentId, GmAnimRowProc, (void*)record};
        FrameSendMessage(view, 71, &create, &row);
        // Reached only for an agent without a row, so further reports on listed agents do not
        // bring back a window the player closed.
        FrameShow(frameId, 1);
    }
    if (row)
        FrameSendMessage(row, GM_ANIM_ROW_MSG_SET, (void*)record, nullptr);
}

void MonitorOnRemove(uint32_t frameId, uint32_t agentId) {
    const uint32_t view = FrameGetChild(frameId, GM_ANIM_CHILD_VIEW);
    // An agent that was never listed, or whose row is already going, ends here, so the list is
    // asked to remove only a live row.
    if (!view || !GmAnimMonitorGetRow(frameId, agentId))
        return;
    FrameSendMessage(view, LIST_MSG_REMOVE, (void*)(intptr_t)(int32_t)agentId, nullptr);
    uint32_t empty = 0;
    // Must follow the removal, so that the answer no longer counts the row just dropped.
    FrameSendMessage(view, LIST_MSG_EMPTY, nullptr, &empty);
    if (empty)
        FrameShow(frameId, 0);
}

} // namespace GmAnimLocal

uint32_t GmAnimMonitorGetRow(uint32_t monitor, uint32_t agentId) {
    using namespace GmAnimLocal;
    const uint32_t view = monitor ? FrameGetChild(monitor, GM_ANIM_CHILD_VIEW) : 0;
    uint32_t row = 0;
    if (view)
        FrameSendMessage(view, LIST_MSG_ITEM, (void*)(intptr_t)(int32_t)agentId, &row);
    // A row being destroyed counts as absent, so a report arriving at that moment asks for a new
    // row and does not write into the dying one.
    return row && FrameIsValid(row) && !FrameIsDestroying(row) ? row : 0;
}

int32_t GmAnimRowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmAnimLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    // Handled ahead of the controller lookup because the map has no entry for this frame until the
    // code below adds it.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Without a controller the row gets neither cells nor a map entry, and its later messages
        // all take the default path.
        if (Row* row = CtlInstanceCreate<Row>(hdr)) {
            Rows()[frameId] = row;
            MakeText(frameId, CELL_STYLES, GM_ANIM_ROW_AGENT, CELL_COLOR);
            const uint32_t name = FrameCreate(frameId, CELL_STYLES, GM_ANIM_ROW_NAME, CtlTextMlProc, nullptr, nullptr);
            SetColor(name, TEXTML_MSG_COLOR, CELL_COLOR);
            FrameSendMessage(name, TEXTML_MSG_FONT_FLAGS, (void*)CELL_FONT_FLAGS, nullptr);
            MakeText(frameId, CELL_STYLES, GM_ANIM_ROW_SEQUENCE, CELL_COLOR);
            MakeText(frameId, CELL_STYLES, GM_ANIM_ROW_ANIMATION, CELL_COLOR);
        }
        return FrameDefProc(hdr, msg, result);
    }
    Row* row = RowOf(frameId);
    if (!row)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The entry goes before the controller is destroyed, so the map never holds a dangling
            // pointer.
            Rows().erase(frameId);
            CtlInstanceDestroy<Row>(hdr);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                RowLayout(frameId, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // With no place for the answer, the message falls through to default handling.
            if (calc && calc->answer) {
                *calc->answer = RowCalcSize(row, calc->maxDims);
                return 0;
            }
            break;
        }
        case GM_ANIM_ROW_MSG_SET:
            if (msg)
                RowSet(frameId, *(const GmAnimRecord*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t GmAnimMonitorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmAnimLocal;
    // Answered ahead of the frame id check, so the query also works without a frame. The popup
    // style is added to the styles already there.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* get = (FrameMsgGetClass*)msg;
        if (get && get->styles)
            *get->styles |= FRAME_STYLE_POPUP;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            MonitorCreate(frameId);
            break;
        case FRAME_MSG_CLOSE:
            // The window stays: the next new agent shows it again.
            FrameShow(frameId, 0);
            if (result)
                *(uint32_t*)result = 1;
            // Returning here keeps the close from FrameDefProc. Rows and subscriptions stay, and
            // reports keep updating the hidden rows.
            return 1;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                MonitorLayout(frameId, size->width, size->height);
            break;
        case UI_MSG_MONITOR_SEQUENCE:
            MonitorOnRecord(frameId, (const GmAnimRecord*)msg);
            return 0;
        case UI_MSG_MONITOR_REMOVE:
            // The message pointer is itself the agent id and must not be dereferenced.
            MonitorOnRemove(frameId, (uint32_t)(uintptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
