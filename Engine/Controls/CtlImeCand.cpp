// CtlImeCand: the input method's candidate list, drawn by the interface under the
// edit's caret: up to ten numbered slots, page buttons and a page counter for horizontal
// lists, a scroll bar for vertical ones. A click on a slot selects that candidate and
// closes the list; the page buttons and the bar page through the input method.
//
// Guarantees: the list arrives from the platform's input method, so its sizes are
// clamped to the ten slots (a larger one is logged, never trusted), a page size of 0
// never divides, and the candidate texts are read only within the record's byte count.
#include "Engine/Controls/CtlEditLocal.h"

#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>

namespace {

// The slot codes run from the first up to but not including the end code, so a child code minus
// the first is the slot's index from 0.
constexpr uint32_t MAX_SLOTS = CHILD_CANDIDATE_TERM - CHILD_CANDIDATE_FIRST;
constexpr uint32_t BACKGROUND = 0x80000000;
constexpr uint32_t SLOT_STYLES =
    CTL_TEXTSEL_STYLE_SINGLE_LINE | (uint32_t)FRAME_STYLE_PARENT_RELAYOUT | (uint32_t)FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t COUNTER_STYLES = CTL_TEXT_STYLE_SINGLE_LINE | CTL_TEXT_STYLE_BOTTOM;

// Input-method commands, carried out by the graphics back end in frame order.
enum : uint32_t { IME_CMD_CLOSE_CANDIDATES = 2, IME_CMD_SELECT = 3, IME_CMD_SELECT_PAGE = 4 };

// The candidate list record's words.
enum : uint32_t { W_VERTICAL, W_COUNT, W_FIRST_LABEL, W_SELECTION, W_PAGE_START, W_PAGE_SIZE, W_CUR_PAGE, W_BYTES };

struct CCtlImeCand {
    uint32_t m_frameId;
    // Index in the whole list of the candidate in the first slot. A click knows only its slot, and
    // this turns it into a list index.
    uint32_t m_pageStart = 0;
    // Slot index of the highlighted candidate, or -1 for none; it is relative to the page, not to
    // the list.
    int32_t m_highlight = -1;
    uint32_t m_vertical = 0;
};

CtlImeCandWindow WindowRecord(uint32_t frameId);

int32_t NextButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const int32_t r = CtlBtnProc(hdr, msg, result);
    // The base class runs first, so the button is complete before its caption is set.
    if (hdr->msgId == FRAME_MSG_CREATED)
        CtlBtnSetText(hdr->frameId, u">");
    return r;
}

int32_t PrevButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const int32_t r = CtlBtnProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_CREATED)
        CtlBtnSetText(hdr->frameId, u"<");
    return r;
}

// A selectable text whose number stands centred in its column.
int32_t SlotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == 81 && msg) {
        // The flag is added to a copy, so the sender's text record is left as it was.
        FrameMsgText centred = *(const FrameMsgText*)msg;
        centred.layoutFlags |= FRAME_TEXT_CENTER_H;
        return CtlTextSelectableProc(hdr, &centred, result);
    }
    return CtlTextSelectableProc(hdr, msg, result);
}

CtlImeCandWindow WindowRecord(uint32_t frameId) {
    CtlImeCandWindow record = {
        NextButtonProc, PrevButtonProc, SlotProc, CtlScrollProc, CtlTextProc, 2, 0, 6, 16, 60, 24};
    // The defaults are filled in first, then the window sends itself message 71 so that a derived
    // class can replace procs and measures. That handler is foreign code, which is why callers
    // that go on to change the window check that it still exists.
    FrameSendMessage(frameId, 71, nullptr, &record);
    return record;
}

void Command(uint32_t command, uint32_t value) {
    GrDeviceWindowOp(nullptr, command, value, 0);
}

uint32_t ClampSize(uint32_t size, const char* name) {
    // A size of 12 with ten slots is logged and becomes 10; sizes up to the limit pass unchanged.
    if (size <= MAX_SLOTS)
        return size;
    LogMsgAnsi(LOG_ERROR, "Controls: input-method candidate %s %u is more than the %u slots", name, size, MAX_SLOTS);
    return MAX_SLOTS;
}

void SetCandidates(CCtlImeCand* window, const FrameMsgImeCandidates* list) {
    const uint32_t frameId = window->m_frameId;
    const uint32_t vertical = list->words[W_VERTICAL] != 0;
    const uint32_t count = list->words[W_COUNT];
    const int32_t selection = (int32_t)list->words[W_SELECTION];
    const uint32_t pageStart = list->words[W_PAGE_START];
    const uint32_t pageSize = ClampSize(list->words[W_PAGE_SIZE], "page size");
    const uint32_t curPageSize = ClampSize(list->words[W_CUR_PAGE], "current page size");
    const bool selected = selection != -1;
    const CtlImeCandWindow record = WindowRecord(frameId);
    if (!FrameIsValid(frameId))
        return;

    // 1 and 2: the slots.
    const float labelWidth = vertical ? record.verticalLabelWidth : record.labelWidth;
    // The byte count is halved because the texts are 16-bit characters. Without data the limit is
    // 0 and nothing is read.
    const uint32_t limit = list->data ? list->words[W_BYTES] / 2 : 0; // read within the record's bytes only
    uint32_t at = 0;
    TArray<char16_t> text;
    uint32_t label = list->words[W_FIRST_LABEL];
    for (uint32_t i = 0; i < MAX_SLOTS; ++i, ++label) {
        const uint32_t slot = FrameGetChild(frameId, CHILD_CANDIDATE_FIRST + (int32_t)i);
        if (!slot)
            continue;
        // The page size decides which slots show, the current page size which of them hold a
        // candidate. With 9 and 4, slots 0 to 3 get texts, 4 to 8 stand empty and disabled, and
        // slot 9 is hidden.
        const bool shown = i < pageSize;
        FrameShow(slot, shown);
        if (!shown)
            continue;
        const bool enabled = i < curPageSize;
        FrameEnable(slot, enabled);
        FrameSendMessage(slot, 77, (void*)(uintptr_t)selected, nullptr);
        // The tenth label reads 0: with a first label of 1, the slots are numbered 1 to 9 and then
        // 0.
        CtlTextSelectableSetNumber(slot, label == 10 ? 0 : (int32_t)label, labelWidth);
        if (enabled) {
            // Each call moves the position on past one text, so the calls have to be made in slot
            // order.
            CtlEditNextPackedText((const char16_t*)list->data, limit, &at, &text);
            FrameSendMessage(slot, 79, text.Data(), nullptr);
        } else {
            FrameSendMessage(slot, 79, nullptr, nullptr);
        }
    }

    // 3 and 4: the mode's side children.
    const uint32_t next = FrameGetChild(frameId, CTL_IMECAND_CHILD_NEXT);
    const uint32_t prev = FrameGetChild(frameId, CTL_IMECAND_CHILD_PREV);
    const uint32_t bar = FrameGetChild(frameId, CTL_IMECAND_CHILD_SCROLL);
    const uint32_t counter = FrameGetChild(frameId, CTL_IMECAND_CHILD_COUNTER);
    // A derived window may leave out any of them.
    auto show = [](uint32_t child, bool shown) {
        if (child)
            FrameShow(child, shown);
    };
    auto enable = [](uint32_t child, bool enabled) {
        if (child)
            FrameEnable(child, enabled);
    };
    // The bar and the buttons need a selection as well as the right mode; the counter only needs
    // the horizontal mode.
    show(bar, selected && vertical);
    show(next, selected && !vertical);
    show(prev, selected && !vertical);
    show(counter, !vertical);
    // Added in 64 bits, since a start near the top of the 32-bit range would wrap and look small.
    // With 25 candidates, a start of 20 and 5 on the page, 25 is not below 25 and the button is
    // disabled.
    enable(next, (uint64_t)pageStart + curPageSize < count);
    enable(prev, pageStart != 0);

    // 5: the bar.
    if (bar) {
        // The bar counts in signed 32-bit positions, and the list may claim up to 2^32
        // candidates: a longer list ends the bar at the largest position it holds.
        const uint32_t last = count > 1 ? count - 1 : 0;
        CtlScrollRange range = {0, (int32_t)std::min<uint32_t>(last, INT32_MAX)};
        // The range is sent before the position, so that the position is judged against the new
        // list and not the previous one.
        FrameSendMessage(bar, 79, &range, nullptr);
        FrameSendMessage(bar, 77, (void*)(intptr_t)pageSize, nullptr);
        FrameSendMessage(bar, 78, (void*)(intptr_t)std::min<uint32_t>(pageStart, INT32_MAX), nullptr);
    }

    // 6: the page counter; a page size of 0 counts as 1.
    if (!vertical && counter) {
        const uint32_t perPage = pageSize ? pageSize : 1;
        // With a selection the counter gives the candidate's number: selection 4 of 23 reads 5/23.
        // Without one it gives pages: start 10 with 5 to a page is page 3, and 23 candidates round
        // up to 5 pages, so it reads 3/5.
        const uint32_t page = selected ? (uint32_t)selection : pageStart / perPage;
        const uint32_t pages = selected ? count : (uint32_t)(((uint64_t)count + perPage - 1) / perPage);
        char16_t line[32];
        StrPrintf(line, 32, u"%u/%u", page + 1, pages);
        CtlTextSetText(counter, line);
    }

    // 7: the highlight follows the selection while it is on this page. The page holds
    // the shown slots that have a candidate (only those were made selectable above); a
    // selection the list places beyond them highlights nothing.
    const uint32_t onPage = std::min(pageSize, curPageSize);
    // The start is compared first, so the subtraction cannot wrap below 0. Selection 12 on a page
    // starting at 10 with 5 candidates highlights slot 2.
    const int32_t highlight = selected && (uint32_t)selection >= pageStart && (uint32_t)selection - pageStart < onPage
                                  ? selection - (int32_t)pageStart
                                  : -1;
    // The messages sent above can run handlers that destroy the window, and the record would be
    // gone with it.
    if (!FrameIsValid(frameId))
        return;
    // The old slot is cleared before the new one is lit, and an unchanged highlight sends nothing.
    if (highlight != window->m_highlight) {
        const int32_t old = window->m_highlight;
        window->m_highlight = highlight;
        if (old >= 0)
            if (const uint32_t slot = FrameGetChild(frameId, CHILD_CANDIDATE_FIRST + old))
                FrameSendMessage(slot, 70, nullptr, nullptr);
        if (highlight >= 0)
            if (const uint32_t slot = FrameGetChild(frameId, CHILD_CANDIDATE_FIRST + highlight))
                FrameSendMessage(slot, 71, nullptr, nullptr);
    }

    // 8.
    window->m_pageStart = pageStart;
    // The two modes add up their sizes along different axes, so a switch needs a new size and not
    // just a new layout.
    if (vertical != window->m_vertical) {
        window->m_vertical = vertical;
        FrameRequestResize(frameId);
    }
}

void OnChildNotify(const CCtlImeCand* window, const FrameMsgNotify* notify) {
    const int32_t code = notify->childCode;
    if (code >= CHILD_CANDIDATE_FIRST && code < CHILD_CANDIDATE_TERM) {
        if (notify->notifyId == 8) {
            // Slot 3 on a page starting at 10 selects candidate 13. The selection is sent before
            // the close.
            Command(IME_CMD_SELECT, window->m_pageStart + (uint32_t)(code - CHILD_CANDIDATE_FIRST));
            Command(IME_CMD_CLOSE_CANDIDATES, 0);
        }
        return;
    }
    if (code == CTL_IMECAND_CHILD_NEXT || code == CTL_IMECAND_CHILD_PREV) {
        // The window does not turn the page itself. The key press goes to the input method, and
        // the page changes when a new list arrives as FRAME_MSG_EX.
        if (notify->notifyId == 6)
            code == CTL_IMECAND_CHILD_NEXT ? OsInputPressPageDown() : OsInputPressPageUp();
        return;
    }
    if (code != CTL_IMECAND_CHILD_SCROLL)
        return;
    const uint32_t bar = notify->childId;
    // Stays 1 if the bar gives no answer.
    int32_t pageSize = 1;
    FrameSendMessage(bar, 72, nullptr, &pageSize);
    const int32_t start = (int32_t)window->m_pageStart;
    int32_t position;
    switch (notify->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            position = start + 1;
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            position = start - 1;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            // Paging keeps one candidate in view: from 10 with a page of 5, forward goes to 14 and
            // back to 6.
            position = start + pageSize - 1;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            position = start - pageSize + 1;
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            position = (int32_t)(intptr_t)notify->notifyData;
            break;
        default:
            return;
    }
    // The position may lie outside the list, such as -1 from a line back at the start. The bar is
    // given it and then asked for the position it settled on, and that one goes to the input
    // method.
    FrameSendMessage(bar, 78, (void*)(intptr_t)position, nullptr);
    int32_t clamped = 0;
    FrameSendMessage(bar, 73, nullptr, &clamped);
    Command(IME_CMD_SELECT_PAGE, (uint32_t)clamped);
}

// The side children from the right edge leftwards, with the gap after each.
struct Side {
    int32_t code;
    float gap;
};
void SideChildren(const CtlImeCandWindow& record, Side out[4]) {
    // The order is the placing order, so on screen the counter is rightmost, then the next button,
    // then the previous one to its left.
    out[0] = {CTL_IMECAND_CHILD_COUNTER, record.gapAfterCounter};
    out[1] = {CTL_IMECAND_CHILD_NEXT, 0};
    out[2] = {CTL_IMECAND_CHILD_PREV, record.gapAfterPrev};
    out[3] = {CTL_IMECAND_CHILD_SCROLL, record.gapAfterScroll};
}

uint32_t ShownChild(uint32_t frameId, int32_t code) {
    const uint32_t child = FrameGetChild(frameId, code);
    // A hidden child counts as absent, so it takes neither room nor gap in Layout and CalcSize.
    return child && FrameIsShown(child) ? child : 0;
}

void Layout(const CCtlImeCand* window, const FrameMsgSize* size) {
    const uint32_t frameId = window->m_frameId;
    const float height = size->height;
    float rest = size->width;
    Side sides[4];
    SideChildren(WindowRecord(frameId), sides);
    for (const Side& side : sides) {
        const uint32_t child = ShownChild(frameId, side.code);
        if (!child)
            continue;
        const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{rest, height});
        const float x = rest - dims.x;
        FrameMove(child, FrameVec2{x, 0}, FrameVec2{dims.x, height});
        // What is left of the side children is the width for the slots. With 200 to share, a child
        // 40 wide and a gap of 6 leave 154; it is held at 0 so that no slot gets a negative width.
        rest = x - side.gap;
        rest = rest < 0 ? 0 : rest;
    }
    float x = 0, y = height;
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        const uint32_t slot = ShownChild(frameId, code);
        if (!slot)
            continue;
        if (window->m_vertical) {
            const FrameVec2 dims = FrameCalcFitDims(slot, FrameVec2{rest, height});
            // The y axis points up, so the first candidate goes to the top and the others follow
            // below it.
            y -= dims.y;
            FrameMove(slot, FrameVec2{0, y}, FrameVec2{rest, dims.y});
        } else {
            // The slots placed so far may already have used up the width; later ones are then
            // measured with no room, not with a negative one.
            const float room = rest - x > 0 ? rest - x : 0;
            const FrameVec2 dims = FrameCalcFitDims(slot, FrameVec2{room, height});
            FrameMove(slot, FrameVec2{x, 0}, dims);
            x += dims.x;
        }
    }
}

FrameVec2 CalcSize(const CCtlImeCand* window, FrameVec2 offered) {
    const uint32_t frameId = window->m_frameId;
    const CtlImeCandWindow record = WindowRecord(frameId);
    FrameVec2 size = {window->m_vertical ? record.verticalMinWidth : 0, 0};
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        const uint32_t slot = ShownChild(frameId, code);
        if (!slot)
            continue;
        // Two slots of 30x20 and 50x24 need 80x24 side by side. One above the other they need a
        // height of 44 and a width of 50, or the minimum width if that is larger.
        const FrameVec2 dims = FrameCalcFitDims(slot, offered);
        if (window->m_vertical) {
            size.x = dims.x > size.x ? dims.x : size.x;
            size.y += dims.y;
        } else {
            size.x += dims.x;
            size.y = dims.y > size.y ? dims.y : size.y;
        }
    }
    Side sides[4];
    SideChildren(record, sides);
    // The side children add only width, and the gaps are counted just as Layout leaves them.
    for (const Side& side : sides)
        if (const uint32_t child = ShownChild(frameId, side.code))
            size.x += side.gap + FrameCalcFitDims(child, offered).x;
    return size;
}

void CreateChildren(uint32_t frameId) {
    const CtlImeCandWindow record = WindowRecord(frameId);
    if (!FrameIsValid(frameId))
        return;
    // The procs come from the record, so a derived class can swap a child's class without creating
    // the children itself.
    FrameCreate(frameId, CTL_BTN_STYLE_NO_BOX, CTL_IMECAND_CHILD_NEXT, record.nextProc, nullptr, nullptr);
    FrameCreate(frameId, CTL_BTN_STYLE_NO_BOX, CTL_IMECAND_CHILD_PREV, record.prevProc, nullptr, nullptr);
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        FrameCreate(frameId, SLOT_STYLES, code, record.slotProc, nullptr, nullptr);
    FrameCreate(frameId, 0, CTL_IMECAND_CHILD_SCROLL, record.scrollProc, nullptr, nullptr);
    FrameCreate(frameId, COUNTER_STYLES, CTL_IMECAND_CHILD_COUNTER, record.counterProc, nullptr, nullptr);
}

} // namespace

int32_t CtlImeCandProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED:
            if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
                break;
            *hdr->param = new CCtlImeCand{frameId};
            // The record is stored first, so a notification or size message that arrives while the
            // children are being made already finds it.
            CreateChildren(frameId);
            break;
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlImeCand>(hdr, "ptr");
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & 1)) {
                // The corners are passed as left, bottom, right and top.
                const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                                       paint->frameRect.top};
                CtlEditFillSolid(frameId, rect, BACKGROUND, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_EX:
            // A new list arrives whole in one message, and a null one is ignored.
            if (CCtlImeCand* window = CtlRecord<CCtlImeCand>(hdr, "ptr"); window && msg)
                SetCandidates(window, (const FrameMsgImeCandidates*)msg);
            break;
        case FRAME_MSG_NOTIFY:
            if (const CCtlImeCand* window = CtlRecord<CCtlImeCand>(hdr, "ptr"); window && msg)
                OnChildNotify(window, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (const CCtlImeCand* window = CtlRecord<CCtlImeCand>(hdr, "ptr"); window && msg)
                Layout(window, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            const CCtlImeCand* window = CtlRecord<CCtlImeCand>(hdr, "ptr");
            if (window && size && size->answer)
                *size->answer = CalcSize(window, size->maxDims);
            break;
        }
        default:
            break;
    }
    // Each message also goes on to the base after the window's own work.
    return FrameDefProc(hdr, msg, result);
}
