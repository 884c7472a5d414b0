// DlgOptions: the options window (see DlgOptions.h): the header with the build, the
// tabbed pages, the tab remembered while the program runs and the window's position.
#include "Game/Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

#include <algorithm>

namespace {

constexpr uint32_t GAMEPAD_FLAGS = 8;
constexpr uint32_t STR_HEADER = 1346;
constexpr uint32_t HEADER_FONT_FLAGS = 16;
constexpr uint32_t MSG_TEXT_FONT_FLAGS = 75;
constexpr uint32_t PAGES_STYLES = CTL_PAGE_STYLE_MULTI_ROW;
constexpr uint32_t VIEW_STYLES = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr uint32_t NOTIFY_TAB_SELECTED = 6;
// Window pref flags: visible (bit 0) and the anchors left and top (bits 2 and 3).
constexpr uint32_t WINDOW_FLAGS_PLACED = 12;
constexpr uint32_t WINDOW_FLAGS_PLACED_VISIBLE = 13;
// Page control messages.
constexpr uint32_t MSG_PAGE_ADD = 70, MSG_PAGE_DISABLE = 71, MSG_PAGE_FRAME = 74, MSG_PAGE_ENABLED = 76,
                   MSG_PAGE_SELECT = 77;

// The window's place while neither its preference nor a form gives one.
constexpr FrameVec2 DEFAULT_DIMS = {650, 560};
constexpr float DEFAULT_MARGIN = 10;

int32_t s_currentPage;

unsigned WindowPref(uint32_t styles) {
    return (styles & DLG_OPTIONS_STYLE_OUTSIDE_WORLD) ? DLG_OPTIONS_WINDOW_PREF_OUTSIDE : DLG_OPTIONS_WINDOW_PREF;
}

void BroadcastCustomize(int32_t tab) {
    const uint32_t shown = tab == DLG_OPTIONS_TAB_CUSTOMIZE ? 1u : 0u;
    FrameBroadcastMessage(UI_MSG_OPTIONS_CUSTOMIZE_PAGE, &shown, nullptr);
}

bool TabPresent(const DlgOptionsPage& page, uint32_t styles) {
    return page.pageProc && (page.outsideWorld || !(styles & DLG_OPTIONS_STYLE_OUTSIDE_WORLD));
}

void AddTab(uint32_t pages, int32_t tab, const DlgOptionsPage& page, bool present) {
    CtlViewFrameRecord list = {0, CtlFrameListProc, nullptr};
    CtlPageItem item = {TextMakeCoded(page.titleString), 0, tab, nullptr, nullptr};
    if (present && page.scrolled) {
        item.pageStyles = VIEW_STYLES;
        item.pageProc = UiCtlViewProc;
        item.pageCreateParam = &list;
    } else if (present) {
        item.pageProc = page.pageProc;
    }
    uint32_t pageFrame = 0;
    FrameSendMessage(pages, MSG_PAGE_ADD, &item, &pageFrame);
    if (!present) {
        FrameSendMessage(pages, MSG_PAGE_DISABLE, (void*)(intptr_t)tab, nullptr);
        return;
    }
    if (page.scrolled && pageFrame) {
        const uint32_t clip = FrameGetChild(pageFrame, CTL_VIEW_CHILD_CLIP);
        if (const uint32_t content = clip ? FrameGetChild(clip, 0) : 0)
            CtlFrameListAddItem(content, 0, 0, page.pageProc, nullptr);
    }
}

bool TabEnabled(uint32_t pages, int32_t tab) {
    uint32_t enabled = 0;
    FrameSendMessage(pages, MSG_PAGE_ENABLED, (void*)(intptr_t)tab, &enabled);
    return enabled != 0;
}

// Where the window goes while nothing else places it: in the middle of its parent, as
// large as its pages want within the parent.
void PlaceDefault(uint32_t window) {
    // The parent as last laid out: the window itself has not been yet.
    FrameVec2 parent = FrameGetScreenDims();
    if (const uint32_t up = FrameGetParent(window)) {
        const FrameRect r = FrameGetFrameRect(up);
        if (r.right > r.left && r.top > r.bottom)
            parent = FrameVec2{r.right - r.left, r.top - r.bottom};
    }
    if (parent.x <= 0 || parent.y <= 0)
        return;
    const FrameVec2 size = {std::min(DEFAULT_DIMS.x, parent.x - 2 * DEFAULT_MARGIN),
                            std::min(DEFAULT_DIMS.y, parent.y - 2 * DEFAULT_MARGIN)};
    if (size.x <= 0 || size.y <= 0)
        return;
    FrameMove(window, FrameVec2{(parent.x - size.x) / 2, (parent.y - size.y) / 2}, size);
}

void PlaceFromPref(uint32_t window, uint32_t styles) {
    PrefWindow stored = {};
    PrefGetWindow(WindowPref(styles), &stored);
    if (stored.flags != WINDOW_FLAGS_PLACED && stored.flags != WINDOW_FLAGS_PLACED_VISIBLE) {
        // Nothing stored: a form opened after creation may still place it, but without
        // one the window would keep the bare size of its decoration.
        PlaceDefault(window);
        return;
    }
    FramePosition position;
    PrefWindowToPosition(&stored, &position); // flags 12 and 13 anchor it left and top
    FrameSetPosition(window, &position);
}

void Create(uint32_t window, uint32_t styles) {
    FrameSetGamepadFlags(window, GAMEPAD_FLAGS, 0);

    const char16_t* header = TextMakeCodedParams(
        STR_HEADER, {TextParamNumber(1, RtlGetBuildId()), TextParamText(7, PropGetProductPrefix())});
    const uint32_t text = FrameCreate(window, 0, DLG_OPTIONS_CHILD_HEADER, CtlTextProc, (void*)header, u"Header");
    CtlSendMsgValue(text, MSG_TEXT_FONT_FLAGS, HEADER_FONT_FLAGS);

    const uint32_t pages = FrameCreate(window, PAGES_STYLES, DLG_OPTIONS_CHILD_PAGES, UiCtlPageProc, nullptr, u"Pages");
    const DlgOptionsPage* table = DlgOptionsGetPageTable();
    for (int32_t tab = 0; tab < DLG_OPTIONS_TABS; ++tab)
        AddTab(pages, tab, table[tab], TabPresent(table[tab], styles));

    if (styles & DLG_OPTIONS_STYLE_CUSTOMIZE) {
        FrameSendMessage(pages, MSG_PAGE_SELECT, (void*)(intptr_t)DLG_OPTIONS_TAB_CUSTOMIZE, nullptr);
        BroadcastCustomize(DLG_OPTIONS_TAB_CUSTOMIZE);
    } else {
        int32_t shown = 0;
        if (s_currentPage >= 0 && s_currentPage < DLG_OPTIONS_TABS && TabEnabled(pages, s_currentPage)) {
            FrameSendMessage(pages, MSG_PAGE_SELECT, (void*)(intptr_t)s_currentPage, nullptr);
            shown = s_currentPage;
        }
        BroadcastCustomize(shown);
    }
    PlaceFromPref(window, styles);
}

void OnTabSelected(uint32_t styles, int32_t tab) {
    if (!(styles & DLG_OPTIONS_STYLE_CUSTOMIZE))
        s_currentPage = tab;
    BroadcastCustomize(tab);
}

void Place(uint32_t window, const FrameMsgSize* size) {
    if (!size->width || !size->height)
        return;
    FrameRect margins = {0, 0, size->width, size->height};
    FrameMarginsParams params = {};
    // The header along the top over the whole width; the tabs take the rest below it.
    if (const uint32_t header = FrameGetChild(window, DLG_OPTIONS_CHILD_HEADER))
        FrameSetMargins(header, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V, &margins, &params);
    if (const uint32_t pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES)) {
        params = {};
        FrameSetMargins(pages, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
    }
}

} // namespace

void DlgOptionsSavePosition(uint32_t window) {
    FrameVec2 pos = {}, dims = {}, parent = {};
    FrameGetRectInfo(window, &pos, &dims, &parent, nullptr);
    const unsigned pref = WindowPref(FrameTestStyles(window, DLG_OPTIONS_STYLE_OUTSIDE_WORLD));
    PrefWindow record;
    record.flags = PrefGetWindowVisible(pref) ? WINDOW_FLAGS_PLACED_VISIBLE : WINDOW_FLAGS_PLACED;
    // Anchored left and top: the left edge from the parent's left, the top edge's
    // distance from the parent's top, the other two edges beside them.
    record.left = pos.x;
    record.right = pos.x + dims.x;
    record.bottom = parent.y - pos.y;
    record.top = parent.y - pos.y - dims.y;
    PrefSetWindow(pref, &record);
}

uint32_t DlgOptionsGetPage(uint32_t window, int32_t tab) {
    if (tab < 0 || tab >= DLG_OPTIONS_TABS)
        return 0;
    const uint32_t pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    uint32_t page = pages ? FrameGetChild(pages, tab) : 0;
    if (!page || !DlgOptionsGetPageTable()[tab].scrolled || !FrameHasClass(page, UiCtlViewProc))
        return page;
    const uint32_t clip = FrameGetChild(page, CTL_VIEW_CHILD_CLIP);
    const uint32_t list = clip ? FrameGetChild(clip, 0) : 0;
    return list ? CtlFrameListGetItemFrameId(list, 0) : 0;
}

int32_t DlgOptionsGetCurrentPage() {
    return s_currentPage;
}

void DlgOptionsResetForTests() {
    s_currentPage = 0;
}

int32_t DlgOptionsProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t window = hdr->frameId;
    if (!window)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(window, hdr->styles);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (notify && notify->childCode == DLG_OPTIONS_CHILD_PAGES && notify->notifyId == NOTIFY_TAB_SELECTED)
                OnTabSelected(hdr->styles, (int32_t)(intptr_t)notify->notifyData);
            break;
        }
        case FRAME_MSG_SIZE:
            if (msg)
                Place(window, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_NC_MOVE_END:
        case FRAME_MSG_NC_SIZE_END:
            DlgOptionsSavePosition(window);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
