// CtlPage: tabbed pages: one page shown at a time, each selected by its tab button.
//
// The control's children are its pages (child code c >= 0) and their tabs (child code
// ~c, always negative); both are found by code, so the control keeps nothing but its
// frame id and the current page code. Each page and tab holds, as its user word, the
// index of the skin class the control added to it, so the skins can be exchanged when a
// second page ends single-tab mode.
//
// The layout narrows the widest tabs step by step until the row fits (or gives every
// tab an equal share), or with CTL_PAGE_STYLE_MULTI_ROW starts further rows; the pages
// share the area below the lowest row. Every page notification reaches the parent with
// the page's code attached.
#include "Engine/Controls/CtlLocal.h"

#include <limits>

namespace {

constexpr uint32_t PAGE_EXTRA_STYLES = FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t TAB_STYLES = (uint32_t)CTL_BTN_STYLE_CLICK_ON_PRESS | (uint32_t)FRAME_STYLE_PARENT_RELAYOUT;
constexpr int32_t TAB_DEPTH = -1;
constexpr int32_t SELECTED_TAB_DEPTH = 1;
constexpr CtlPageMetrics DEFAULT_METRICS = {nullptr, nullptr, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f};
// Infinity lets every finite width pass the "natural < cap" test, so the first measurement of a
// row uses the tabs' natural widths.
constexpr float NO_CAP = std::numeric_limits<float>::infinity();

enum : uint32_t { NOTIFY_SELECTED = 6, NOTIFY_PAGE = 7 };

struct CtlPage {
    uint32_t frameId;
    // -1 can never equal a page code, since those are 0 or more, so the first Select always gets
    // past its "already current" test.
    int32_t current; // -1 while no page is selected
};

// Complementing a code switches between a page and its tab: page 0 has tab -1, page 5 has tab -6,
// and ~-6 is 5 again. Codes from 0 up therefore never collide with those of the tabs.
bool IsBtnCode(int32_t code) {
    return code < 0;
}

uint32_t FirstChild(uint32_t frameId) {
    return FrameGetRelative(frameId, FRAME_REL_FIRST, 0);
}
uint32_t NextChild(uint32_t frameId, uint32_t child) {
    return FrameGetRelative(frameId, FRAME_REL_NEXT, child);
}

// Counts tabs whether shown or hidden and stops at the second. With the style set, a control
// without tabs also counts as single-tab; without the style the answer is false even for one tab.
bool SingleTabMode(uint32_t frameId) {
    if (!FrameTestStyles(frameId, CTL_PAGE_STYLE_HIDE_SINGLE_TAB))
        return false;
    unsigned tabs = 0;
    for (uint32_t c = FirstChild(frameId); c && tabs < 2; c = NextChild(frameId, c))
        tabs += IsBtnCode(FrameGetCode(c)) ? 1 : 0;
    return tabs < 2;
}

// Asks the control's own chain, so a skin class above it answers first.
CtlPageMetrics Metrics(uint32_t frameId) {
    CtlPageMetrics metrics = {};
    // The message argument carries the single-tab state, so the answer may depend on how many tabs
    // exist. Metrics read before a tab is added must not be reused after it.
    FrameSendMessage(frameId, 78, (void*)(uintptr_t)(SingleTabMode(frameId) ? 1 : 0), &metrics);
    return metrics;
}

void LookChanged(uint32_t frameId) {
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

// Hides the old page before showing the new one and moves the raised depth layer from the old tab
// to the new. Selecting the current page again does nothing and sends no notification. Only a tab
// press asks for the notification; message 77 and the first added page select silently.
void Select(CtlPage* page, int32_t code, bool notify) {
    const uint32_t frameId = page->frameId;
    if (code == page->current)
        return;
    if (page->current >= 0) {
        FrameShow(FrameGetChild(frameId, page->current), 0);
        const uint32_t tab = FrameGetChild(frameId, ~page->current);
        CtlSendMsg71Value(tab, 0);
        FrameSetDepthLayer(tab, TAB_DEPTH);
    }
    const uint32_t shown = FrameGetChild(frameId, code);
    FrameShow(shown, 1);
    const uint32_t tab = FrameGetChild(frameId, ~code);
    CtlSendMsg71Value(tab, 1);
    FrameSetDepthLayer(tab, SELECTED_TAB_DEPTH);
    LookChanged(frameId);
    // With either style CalcSize answers from the current page instead of the largest one, so a
    // change of page can change the size the control wants.
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        FrameRequestResize(frameId);
    // Stored before the parent is notified, so a parent that asks for the current page with
    // message 73 while handling the notification gets the new code.
    page->current = code;
    FrameActivate(shown);
    if (notify)
        FrameNotifyParent(frameId, NOTIFY_SELECTED, (void*)(intptr_t)code, nullptr);
}

// Creates the page and its tab as a pair and returns the page's frame id, or 0 for a missing item
// or a negative code. The first page is selected at once; later ones stay hidden until selected.
uint32_t AddPage(CtlPage* page, const CtlPageItem* item) {
    if (!item)
        return 0;
    if (IsBtnCode(item->pageCode)) {
        ErrAssertFailed("!IsBtnCode(item.code)", __FILE__, __LINE__);
        return 0; // a negative code would name a tab
    }
    const uint32_t frameId = page->frameId;
    // Read before the two creations below, after which the first page could no longer be told from
    // a later one.
    const bool hadChild = FirstChild(frameId) != 0;
    const bool hideSingle = FrameTestStyles(frameId, CTL_PAGE_STYLE_HIDE_SINGLE_TAB) != 0;
    const uint32_t pageId = FrameCreate(frameId, item->pageStyles | PAGE_EXTRA_STYLES, item->pageCode, item->pageProc,
                                        item->pageCreateParam, nullptr);
    FrameShow(pageId, 0);
    const uint32_t tab = FrameCreate(frameId, TAB_STYLES, ~item->pageCode, CtlBtnProc, (void*)item->tabLabel, nullptr);
    FrameSetDepthLayer(tab, TAB_DEPTH);
    // Asked only now because SingleTabMode must already count the new tab: with the hide style the
    // first page gets the single-tab answer, the second the normal one.
    const CtlPageMetrics metrics = Metrics(frameId);
    FrameSetUserValue(tab, FrameSubclass(tab, metrics.tabSkinProc, 0));
    FrameSetUserValue(pageId, FrameSubclass(pageId, metrics.pageSkinProc, 0));
    if (!hadChild) {
        Select(page, item->pageCode, false);
        if (hideSingle)
            FrameShow(tab, 0);
    } else if (hideSingle) {
        // The older pages and tabs leave their single-tab skins; the first tab shows again.
        for (uint32_t c = FirstChild(frameId); c && c != pageId && c != tab; c = NextChild(frameId, c)) {
            // The walk ends at the children created above, which already have the right skins. It
            // runs for each later page too, not just for the second.
            if (IsBtnCode(FrameGetCode(c))) {
                FrameSetClassProc(c, FrameGetUserValue(c), metrics.tabSkinProc, 0);
                FrameShow(c, 1);
            } else {
                FrameSetClassProc(c, FrameGetUserValue(c), metrics.pageSkinProc, 0);
            }
        }
    }
    LookChanged(frameId);
    return pageId;
}

struct TabRow {
    // Includes the gap after every tab, the last one too.
    float total = 0;
    unsigned count = 0;
    float next = 0; // the largest width strictly below the cap
};

// Measures the row as if no tab could be wider than the cap. Widths 100, 60 and 40 with no gap and
// a cap of 60 give a total of 160, a count of 3 and a next of 40.
TabRow MeasureRow(uint32_t frameId, float cap, float gap) {
    TabRow row;
    for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
        if (!IsBtnCode(FrameGetCode(c)) || !FrameIsShown(c))
            continue;
        const float natural = FrameCalcFitDims(c, FrameVec2{0, 0}).x;
        const float w = natural < cap ? natural : cap;
        row.total += w + gap;
        ++row.count;
        // The comparison is strict so that tabs already cut to the cap are left out; otherwise
        // next could equal the cap and WidthCap would never move on.
        if (w < cap && w > row.next)
            row.next = w;
    }
    return row;
}

// The width no tab may exceed so that one row fits in the available width.
float WidthCap(uint32_t frameId, float available, float gap) {
    // Example with no gap: widths 100, 60 and 40 in 150. The total is 200 with no cap and with a
    // cap of 100, then 160 with a cap of 60. The share of 50 now exceeds the next width, 40, so 50
    // is returned and the row becomes 50, 50, 40. The cap falls strictly on each pass, so the loop
    // ends.
    float cap = NO_CAP;
    for (;;) {
        const TabRow row = MeasureRow(frameId, cap, gap);
        if (row.total <= available)
            return cap;
        // The count is at least 1 here: an empty row totals 0, and Layout passes an available
        // width of 0 or more, so it has already returned.
        const float share = available / (float)row.count;
        if (row.next == 0 || share > row.next)
            return share;
        cap = row.next;
    }
}

// Positions count up from the bottom edge: pages sit at 0 and the first tab row at the top. With a
// height of 300, tabs 20 high and no inset, two rows lie at 280 and 260 and the pages get 260. In
// single-tab mode no tab is moved and the pages take the full height.
void Layout(CtlPage* page, const FrameMsgSize* size) {
    const uint32_t frameId = page->frameId;
    const float W = size->width, H = size->height;
    const CtlPageMetrics m = Metrics(frameId);
    const bool multiRow = FrameTestStyles(frameId, CTL_PAGE_STYLE_MULTI_ROW) != 0;
    float pageHeight = H;
    if (!SingleTabMode(frameId)) {
        float cap = NO_CAP;
        if (!multiRow) {
            const float available = W - m.leftMargin > 0 ? W - m.leftMargin : 0;
            cap = WidthCap(frameId, available, m.tabGap);
        }
        float x = m.leftMargin, y = H - m.tabHeight;
        for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
            if (!IsBtnCode(FrameGetCode(c)) || !FrameIsShown(c))
                continue;
            const float natural = FrameCalcFitDims(c, FrameVec2{0, 0}).x;
            float w = natural < cap ? natural : cap;
            // The minimum is applied after the cap and wins over it, so a row of many tabs can be
            // wider than the space available.
            w = w > m.minTabWidth ? w : m.minTabWidth;
            // The gap after the tab counts too: at x 150 in a width of 200, a tab of 50 stays in
            // the row with no gap but wraps with a gap of 1.
            if (multiRow && W < x + w + m.tabGap) {
                x = m.leftMargin;
                y -= m.tabHeight;
            }
            FrameMove(c, FrameVec2{x, y}, FrameVec2{w, m.tabHeight});
            x += w + m.tabGap;
        }
        pageHeight = y - m.pageInset > 0 ? y - m.pageInset : 0;
    }
    for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
        if (IsBtnCode(FrameGetCode(c)))
            continue;
        // Hidden pages get the same rectangle as the shown one, so Select only has to switch
        // visibility.
        FrameMove(c, FrameVec2{0, 0}, FrameVec2{W, pageHeight});
        // CalcSize derives the number of rows from where the tabs were placed above, so the size
        // has to be worked out again after a multi-row layout.
        if (multiRow)
            FrameRequestResize(frameId);
    }
}

// Starts from the largest width and height over all pages, hidden ones included; each fit style
// replaces one of them by the current page's, which is 0 while none is selected. The height of the
// tab rows is added last.
void CalcSize(CtlPage* page, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const uint32_t frameId = page->frameId;
    const CtlPageMetrics m = Metrics(frameId);
    const bool multiRow = FrameTestStyles(frameId, CTL_PAGE_STYLE_MULTI_ROW) != 0;
    FrameVec2 largest = {0, 0}, current = {0, 0};
    int32_t lowest = 999999, highest = 0, tallest = 0;
    for (uint32_t c = FirstChild(frameId); c; c = NextChild(frameId, c)) {
        const int32_t code = FrameGetCode(c);
        if (!IsBtnCode(code)) {
            const FrameVec2 dims = FrameCalcFitDims(c, calc->maxDims);
            largest.x = dims.x > largest.x ? dims.x : largest.x;
            largest.y = dims.y > largest.y ? dims.y : largest.y;
            if (code == page->current)
                current = dims;
        } else if (multiRow && FrameIsShown(c)) {
            FrameVec2 pos = {0, 0}, dims = {0, 0};
            FrameGetRectInfo(c, &pos, &dims, nullptr, nullptr);
            lowest = (int32_t)pos.y < lowest ? (int32_t)pos.y : lowest;
            highest = (int32_t)pos.y > highest ? (int32_t)pos.y : highest;
            tallest = (int32_t)dims.y > tallest ? (int32_t)dims.y : tallest;
        }
    }
    FrameVec2 answer = largest;
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT))
        answer.y = current.y;
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        answer.x = current.x;
    // Counts only the rows beyond the first: tabs 20 high at 280 and 260 give (280 - 260) / 20 =
    // 1. The first row is added below. A single row has equal positions and is skipped, and the
    // test on tallest keeps the divisor above zero.
    if (multiRow && tallest > 0 && highest > lowest) {
        const uint32_t rows = (uint32_t)((int64_t)highest - lowest) / (uint32_t)tallest;
        answer.y += (float)rows * m.tabHeight;
    }
    if (!SingleTabMode(frameId))
        answer.y += m.tabHeight;
    *calc->answer = answer;
}

void ChildNotified(CtlPage* page, const FrameMsgNotify* notify) {
    if (!notify)
        return;
    if (!IsBtnCode(notify->childCode)) {
        // The record lives on this stack frame, so the parent must copy whatever it wants to keep
        // after the notification returns.
        CtlPageNotify record = {notify->childCode, notify->notifyId, notify->notifyData};
        FrameNotifyParent(page->frameId, NOTIFY_PAGE, &record, nullptr);
    } else if (notify->notifyId == FRAME_NOTIFY_EX) {
        // The tab's code is turned back into its page's: -3 selects page 2. Other notifications
        // from a tab go no further.
        Select(page, ~notify->childCode, true);
    }
}

// Messages 71 to 77 with a page code.
void CodeMessage(CtlPage* page, uint32_t msgId, int32_t code, void* result) {
    const uint32_t frameId = page->frameId;
    switch (msgId) {
        case 71:
        case 72:
            if (IsBtnCode(code)) {
                ErrAssertFailed("!IsBtnCode(pageCode)", __FILE__, __LINE__);
                break;
            }
            // Only the tab button is enabled or disabled. The page itself is untouched, and
            // message 77 can still select it.
            if (const uint32_t tab = FrameGetChild(frameId, ~code))
                FrameEnable(tab, msgId == 72);
            break;
        case 73:
            if (!result)
                ErrAssertFailed("code", __FILE__, __LINE__);
            else
                *(int32_t*)result = page->current;
            break;
        case 74:
            // Here and in message 75 the report does not end the case: a result is still written,
            // which for a tab code is 0 here.
            if (IsBtnCode(code))
                ErrAssertFailed("!IsBtnCode(pageCode)", __FILE__, __LINE__);
            if (!result)
                ErrAssertFailed("itemFrame", __FILE__, __LINE__);
            else
                *(uint32_t*)result = IsBtnCode(code) ? 0 : FrameGetChild(frameId, code);
            break;
        case 75:
            if (!IsBtnCode(code))
                ErrAssertFailed("IsBtnCode(btnCode)", __FILE__, __LINE__);
            if (!result)
                ErrAssertFailed("pageCode", __FILE__, __LINE__);
            else
                *(int32_t*)result = ~code;
            break;
        case 76: {
            if (IsBtnCode(code))
                ErrAssertFailed("!IsBtnCode(pageCode)", __FILE__, __LINE__);
            if (!result) {
                ErrAssertFailed("isEnabled", __FILE__, __LINE__);
                break;
            }
            const uint32_t tab = IsBtnCode(code) ? 0 : FrameGetChild(frameId, ~code);
            if (!tab)
                ErrAssertFailed("btnFrame", __FILE__, __LINE__);
            *(uint32_t*)result = tab && FrameIsEnabled(tab) ? 1 : 0;
            break;
        }
        case 77:
            if (IsBtnCode(code)) {
                ErrAssertFailed("!IsBtnCode(code)", __FILE__, __LINE__);
                break;
            }
            Select(page, code, false);
            break;
        default:
            break;
    }
}

} // namespace

// Class, create, destroy and metrics messages are answered here without the default procedure. The
// control's other messages need the record, and go on to the default procedure once handled.
int32_t CtlPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (!CtlRecordSlotFree(hdr, "!obj"))
                return 0;
            *hdr->param = new CtlPage{frameId, -1};
            return 0;
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CtlPage>(hdr, "obj");
            return 0;
        case 78:
            // The control's own answer; a skin class above it answers first.
            if (result)
                *(CtlPageMetrics*)result = DEFAULT_METRICS;
            return 0;
        default:
            break;
    }
    const uint32_t id = hdr->msgId;
    // Everything else is passed on before the record is looked up, because CtlRecord reports a
    // missing record and such messages may come before the create or after the destroy message.
    const bool ours =
        id == FRAME_MSG_NOTIFY || id == FRAME_MSG_SIZE || id == FRAME_MSG_CALC_SIZE || (id >= 70 && id <= 77);
    if (!ours)
        return FrameDefProc(hdr, msg, result);
    CtlPage* page = CtlRecord<CtlPage>(hdr, "obj");
    if (!page)
        return 0;
    switch (id) {
        case FRAME_MSG_NOTIFY:
            ChildNotified(page, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            Layout(page, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            CalcSize(page, (const FrameMsgCalcSize*)msg);
            break;
        case 70: {
            const uint32_t pageId = AddPage(page, (const CtlPageItem*)msg);
            if (result)
                *(uint32_t*)result = pageId;
            break;
        }
        default:
            // For messages 71 to 77 the msg pointer is the code itself, not an address.
            CodeMessage(page, id, (int32_t)(intptr_t)msg, result);
            break;
    }
    // The handlers above can call into the parent, which may destroy this control. The record
    // would then be freed as well, so page must not be used from here on.
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return 0;
    return FrameDefProc(hdr, msg, result);
}
