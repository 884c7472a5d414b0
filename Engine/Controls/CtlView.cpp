// CtlView: the scrolling view: one content frame seen through a clipping child, with a
// scroll bar on each enabled axis while the content does not fit, and an optional header
// row that stays above the content.
//
// The view is the parent that decides for its bars: every bar request becomes an eased
// smooth scroll of that bar, and the positions the bar notifies are applied back to it
// and to the clip frame's scroll offset, so bar and content never disagree. Ordinary
// control messages pass on to the content and its notifications pass up unchanged, so
// callers can treat a view around a control as the control itself.
#include "Engine/Controls/CtlLocal.h"

#include <cmath>

namespace {

constexpr int32_t DEFAULT_STEP = 32;
// Content may exceed its area by this much before it gets a bar, so 200.05 in an area of 200 does
// not.
constexpr float FIT_SLACK = 0.1f;
constexpr float BAR_GAP = 4;
constexpr uint32_t CHILD_STYLES = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t MARGINS_HEADER = 0x130;
constexpr uint32_t MARGINS_VBAR_LEFT = 0xC4;
constexpr uint32_t MARGINS_VBAR_RIGHT = 0xC8;
constexpr uint32_t MARGINS_HBAR_BOTTOM = 0x121;
constexpr uint32_t MARGINS_HBAR_TOP = 0x130;
constexpr uint32_t MARGINS_FILL = 0x60;
// FamilyMessage takes these ids for the view itself, except MSG_BAR_SKIN, which has no case there
// and so reaches the content. A content control should not use the others for messages of its own,
// since sent to the view they would stop there.
constexpr uint32_t MSG_SHOW_HEADER = 0x7FFFFFF3, MSG_SET_SCROLL_Y = 0x7FFFFFF4, MSG_SET_CONTENT = 0x7FFFFFF5,
                   MSG_SET_STEP = 0x7FFFFFF6, MSG_SET_SCROLL_X = 0x7FFFFFF7, MSG_SET_HEADER = 0x7FFFFFF8,
                   MSG_ENSURE_VISIBLE = 0x7FFFFFF9, MSG_SET_BARS_SHOWN = 0x7FFFFFFA, MSG_VSCROLL_STATE = 0x7FFFFFFB,
                   MSG_CONTENT_ID = 0x7FFFFFFC, MSG_BAR_SKIN = 0x7FFFFFFD, MSG_HSCROLL_STATE = 0x7FFFFFFE,
                   MSG_HEADER_ID = 0x7FFFFFFF;

struct CCtlView {
    int32_t step = DEFAULT_STEP;
    uint32_t frameId = 0;
    int32_t barsShown = 1;
    FrameVec2 contentDims = {0, 0}; // of the last layout
};

// The clip frame only passes the content's notifications up to the view.
int32_t CtlViewClipProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The content is a child of the clip, so its notifications arrive here first. Sent on as the
    // clip's own, they reach the view with the clip's child code, and Notified passes them to the
    // view's parent. Ids below FRAME_NOTIFY_EX are not relayed.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(hdr->frameId, n->notifyId, n->notifyData, n->notifyParam);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

uint32_t Clip(uint32_t view) {
    return FrameGetChild(view, CTL_VIEW_CHILD_CLIP);
}
uint32_t Content(uint32_t view) {
    const uint32_t clip = Clip(view);
    return clip ? FrameGetChild(clip, 0) : 0;
}

CtlViewScrollState StateOf(uint32_t bar) {
    CtlViewScrollState s = {0, 0, 0, 0};
    if (!bar)
        return s;
    CtlScrollRange range = {0, 0};
    CtlSendMsg74Out(bar, &range);
    s.size = (int32_t)CtlQueryMsg72(bar);
    s.min = range.min;
    s.max = range.max;
    s.pos = (int32_t)CtlQueryMsg73(bar);
    return s;
}

// Without a bar an axis is at 0, so content whose bar was dropped returns to its start at the next
// ApplyOffsets.
int32_t Position(uint32_t bar) {
    return bar ? (int32_t)CtlQueryMsg73(bar) : 0;
}

void ApplyOffsets(uint32_t view) {
    const uint32_t clip = Clip(view);
    if (!clip)
        return;
    const float x = (float)Position(FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL));
    const float y = (float)Position(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL));
    // Vertical coordinates grow upwards: scrolling 50 right and 40 down gives an offset of -50 and
    // +40.
    FrameSetScrollOffset(clip, FrameVec2{-x, y});
}

FrameVec2 Dims(const FrameRect& r) {
    return FrameVec2{r.right - r.left, r.top - r.bottom};
}

bool RectValid(const FrameRect& r) {
    return r.right >= r.left && r.top >= r.bottom;
}

// Makes, keeps or drops one bar; returns the bar or 0.
uint32_t PlaceBar(const CCtlView& v, int32_t code, bool needed, uint32_t styles, FrameProc skin, uint32_t marginsFlags,
                  uint32_t edge, FrameRect* margins) {
    // The margins are the space still free and are narrowed as bars are placed, so the order of
    // the calls matters. Destroying a bar loses its position, while a kept bar holds it from one
    // layout to the next. The skin is attached once, when the bar is made.
    uint32_t bar = FrameGetChild(v.frameId, code);
    if (!needed) {
        if (bar)
            FrameDestroy(bar);
        return 0;
    }
    if (!bar) {
        bar = FrameCreate(v.frameId, styles, code, CtlScrollProc, nullptr, nullptr);
        if (skin)
            FrameSubclass(bar, skin, 0);
    }
    FrameShow(bar, v.barsShown);
    FrameSetMargins(bar, marginsFlags, margins, nullptr);
    FrameMarginsInset(BAR_GAP, edge, margins);
    return bar;
}

void SetBar(uint32_t bar, float page, float content) {
    if (!bar)
        return;
    // The page is rounded to the nearest unit, but the range is rounded up so that a last fraction
    // can still be scrolled to: a page of 99.6 and content of 300.2 give 100 and 0 to 301.
    CtlSendMsg77Value(bar, (uintptr_t)(intptr_t)std::lround(page));
    const CtlScrollRange range = {0, (int32_t)std::ceil(content)};
    CtlSendMsg79Value(bar, (uintptr_t)&range);
}

// Runs in a fixed order, since each step uses what the one before left over: reserve the header
// row, fit the content, place the bars, place the header, fit again if the area shrank, then set
// the ranges and move the content. The parent is told last. Without content nothing is laid out.
void Layout(CCtlView& v) {
    const uint32_t view = v.frameId, content = Content(view);
    if (!content)
        return;
    const uint32_t styles = FrameTestStyles(view, 0xFFFFFFFF);
    const FrameRect client = FrameGetClientRect(view);
    const FrameVec2 whole = Dims(client);
    FrameRect margins = {0, 0, whole.x, whole.y};
    const uint32_t header = FrameGetChild(view, CTL_VIEW_CHILD_HEADER);
    const bool headerShown = header && FrameIsShown(header);
    // Just reserves the row; the header is placed after the bars, when its final width is known.
    if (headerShown)
        FrameCalcMargins(header, MARGINS_HEADER, &margins, nullptr, nullptr);
    const float belowHeader = margins.top;
    if (!RectValid(margins))
        ErrAssertFailed("MathRectIsValid(rect)", __FILE__, __LINE__);
    const bool scrollH = styles & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    const bool scrollV = styles & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const bool always = styles & CTL_VIEW_STYLE_SCROLL_ALWAYS;
    FrameVec2 area = Dims(margins);
    // A limit of 0 means unlimited, so a scrolling axis reports the content's full size while the
    // other axis is held to the area. area is captured by reference, so the second call below sees
    // its new value.
    auto fit = [&] { return FrameCalcFitDims(content, FrameVec2{scrollH ? 0 : area.x, scrollV ? 0 : area.y}); };
    FrameVec2 dims = fit();
    FrameProc skin = nullptr;
    // The view sends this to itself. With no case in FamilyMessage it goes on to the content,
    // which may fill in a procedure; if skin stays null, the bars are not subclassed.
    FrameSendMessage(view, MSG_BAR_SKIN, nullptr, &skin);

    const bool left = styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT;
    // The vertical bar comes first, and the horizontal one is judged by the width it leaves. With
    // an area of 200 by 100, content of 195 by 300 and a vertical bar that takes 20, the 195 no
    // longer fits in 180 and a horizontal bar follows.
    const uint32_t vbar = PlaceBar(v, CTL_VIEW_CHILD_VSCROLL, scrollV && (always || dims.y > area.y + FIT_SLACK),
                                   FRAME_STYLE_PARENT_RELAYOUT, skin, left ? MARGINS_VBAR_LEFT : MARGINS_VBAR_RIGHT,
                                   left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT, &margins);
    const bool top = styles & CTL_VIEW_STYLE_SCROLL_ON_TOP;
    const FrameVec2 afterV = Dims(margins);
    const uint32_t hbar = PlaceBar(v, CTL_VIEW_CHILD_HSCROLL, scrollH && (always || dims.x > afterV.x + FIT_SLACK),
                                   (uint32_t)CTL_SCROLL_STYLE_HORIZONTAL | (uint32_t)FRAME_STYLE_PARENT_RELAYOUT, skin,
                                   top ? MARGINS_HBAR_TOP : MARGINS_HBAR_BOTTOM,
                                   top ? FRAME_MARGINS_TOP : FRAME_MARGINS_BOTTOM, &margins);
    if (headerShown) {
        // Above the content, over the width the bars left, where the first step reserved it.
        FrameRect row = {margins.left, belowHeader, margins.right, whole.y};
        FrameSetMargins(header, MARGINS_HEADER, &row, nullptr);
    }
    const FrameVec2 now = Dims(margins);
    // The bars took space, so an axis that does not scroll now has a smaller limit: text that
    // wrapped at 200 must wrap again at 180, which can change its height.
    if (now.x != area.x || now.y != area.y) {
        area = now;
        dims = fit();
    }
    SetBar(vbar, area.y, dims.y);
    SetBar(hbar, area.x, dims.x);
    if (const uint32_t clip = Clip(view))
        FrameSetMargins(clip, MARGINS_FILL, &margins, nullptr);
    const float x = (styles & CTL_VIEW_STYLE_ALIGN_RIGHT) && dims.x < area.x ? area.x - dims.x : 0;
    // With y growing upwards, 0 is the area's bottom. Content 60 high in an area of 100 goes to
    // 40, against the top; content 300 high goes to -200, with its top at the area's top and the
    // rest hanging below.
    const float y = (styles & CTL_VIEW_STYLE_ALIGN_BOTTOM) && dims.y < area.y ? 0 : area.y - dims.y;
    FrameMove(content, FrameVec2{x, y}, dims);
    ApplyOffsets(view);
    const bool barShown = (vbar && FrameIsShown(vbar)) || (hbar && FrameIsShown(hbar));
    const uint32_t wheel = FRAME_MOUSE_WHEEL;
    // The view takes the wheel while a shown bar can use it, and gives the flag up otherwise.
    FrameSetMouseFlags(view, barShown ? wheel : 0, barShown ? 0 : wheel);
    if (dims.x != v.contentDims.x || dims.y != v.contentDims.y) {
        // Stored before the notification, so a layout the parent causes in answer does not notify
        // again for the same size.
        v.contentDims = dims;
        CtlViewScrollNotify note = {dims.x, dims.y, StateOf(hbar), StateOf(vbar)};
        FrameNotifyParent(view, CTL_VIEW_NOTIFY_SCROLL, &note, nullptr);
    }
}

void CreateContent(uint32_t view, const CtlViewFrameRecord* record) {
    const uint32_t clip = Clip(view);
    // A null record returns before anything is destroyed, so the old content stays. Otherwise the
    // old content goes first, because Content looks the new one up by the same child code.
    if (!clip || !record)
        return;
    FrameDestroyChildren(clip);
    FrameCreate(clip, record->styles | CHILD_STYLES, 0, record->frameProc, record->createParam, nullptr);
}

void BarRequest(const CCtlView& v, uint32_t bar, uint32_t notifyId, void* data) {
    const int32_t page = (int32_t)CtlQueryMsg72(bar);
    switch (notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            CtlSendMsg75Value(bar, (uintptr_t)(intptr_t)v.step);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            CtlSendMsg75Value(bar, (uintptr_t)(intptr_t)-v.step);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            // A page moves one step less than the visible size, so part of the old view stays in
            // sight: a page of 100 with a step of 32 moves 68.
            CtlSendMsg75Value(bar, (uintptr_t)(intptr_t)(page - v.step));
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            CtlSendMsg75Value(bar, (uintptr_t)(intptr_t)(v.step - page));
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            // The bar gets the position first, because ApplyOffsets asks the bars for it and does
            // not see data.
            CtlSendMsg78Value(bar, (uintptr_t)data);
            ApplyOffsets(v.frameId);
            break;
        default:
            break;
    }
}

void Notified(CCtlView& v, FrameMsgNotify* n) {
    if (n->childCode == CTL_VIEW_CHILD_CLIP) {
        if (n->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(v.frameId, n->notifyId, n->notifyData, n->notifyParam);
        return;
    }
    if (n->childCode == CTL_VIEW_CHILD_HSCROLL || n->childCode == CTL_VIEW_CHILD_VSCROLL)
        BarRequest(v, n->childId, n->notifyId, n->notifyData);
}

void EnsureVisible(const CCtlView& v, const FrameRect* r) {
    if (!r)
        return;
    if (!RectValid(*r)) {
        ErrAssertFailed("MathRectIsValid(data)", __FILE__, __LINE__);
        return;
    }
    if (const uint32_t hbar = FrameGetChild(v.frameId, CTL_VIEW_CHILD_HSCROLL)) {
        // Rounded outwards so that partly covered units count as well: 10.4 to 20.2 becomes 10 to
        // 21.
        const CtlScrollRange span = {(int32_t)std::floor(r->left), (int32_t)std::ceil(r->right)};
        CtlSendMsg76Value(hbar, (uintptr_t)&span);
    }
    if (const uint32_t vbar = FrameGetChild(v.frameId, CTL_VIEW_CHILD_VSCROLL)) {
        // Vertical positions count from the content's top.
        const int32_t max = StateOf(vbar).max;
        // The rectangle is measured upwards from the content's bottom and the bar downwards from
        // its top, so the ends swap: in content 300 high, a top of 270 and a bottom of 250 become
        // 30 to 50.
        const CtlScrollRange span = {max - (int32_t)std::ceil(r->top), max - (int32_t)std::floor(r->bottom)};
        CtlSendMsg76Value(vbar, (uintptr_t)&span);
    }
}

void SetScroll(uint32_t view, int32_t code, int32_t position) {
    const uint32_t bar = FrameGetChild(view, code);
    if (bar && Position(bar) != position)
        CtlSendMsg78Value(bar, (uintptr_t)(intptr_t)position);
    ApplyOffsets(view);
}

void ScrollStateOut(uint32_t view, int32_t code, void* result) {
    if (!result) {
        ErrAssertFailed("scrollData", __FILE__, __LINE__);
        return;
    }
    *(CtlViewScrollState*)result = StateOf(FrameGetChild(view, code));
}

void IdOut(uint32_t id, void* result, const char* name) {
    if (!result) {
        ErrAssertFailed(name, __FILE__, __LINE__);
        return;
    }
    *(uint32_t*)result = id;
}

// The view's own messages; false for the ids it passes on to the content.
bool FamilyMessage(CCtlView& v, uint32_t msgId, void* msg, void* result) {
    // The result is true even when an argument is rejected, so a bad call to the view is not
    // passed on to the content.
    const uint32_t view = v.frameId;
    switch (msgId) {
        case MSG_SHOW_HEADER: {
            const uint32_t header = FrameGetChild(view, CTL_VIEW_CHILD_HEADER);
            if (!header) {
                ErrAssertFailed("headerId", __FILE__, __LINE__);
                return true;
            }
            FrameShow(header, (int)(uintptr_t)msg);
            Layout(v);
            return true;
        }
        case MSG_SET_SCROLL_Y:
            SetScroll(view, CTL_VIEW_CHILD_VSCROLL, (int32_t)(intptr_t)msg);
            return true;
        case MSG_SET_CONTENT:
            CreateContent(view, (const CtlViewFrameRecord*)msg);
            Layout(v);
            return true;
        case MSG_SET_STEP:
            v.step = (int32_t)(intptr_t)msg;
            return true;
        case MSG_SET_SCROLL_X:
            SetScroll(view, CTL_VIEW_CHILD_HSCROLL, (int32_t)(intptr_t)msg);
            return true;
        case MSG_SET_HEADER: {
            // The old header goes first, as both use one child code. A null msg just removes it,
            // unlike MSG_SET_CONTENT, where null keeps the content.
            if (const uint32_t old = FrameGetChild(view, CTL_VIEW_CHILD_HEADER))
                FrameDestroy(old);
            if (const CtlViewFrameRecord* record = (const CtlViewFrameRecord*)msg)
                FrameCreate(view, record->styles | CHILD_STYLES, CTL_VIEW_CHILD_HEADER, record->frameProc,
                            record->createParam, nullptr);
            Layout(v);
            return true;
        }
        case MSG_ENSURE_VISIBLE:
            EnsureVisible(v, (const FrameRect*)msg);
            return true;
        case MSG_SET_BARS_SHOWN:
            v.barsShown = (int32_t)(intptr_t)msg;
            Layout(v);
            return true;
        case MSG_VSCROLL_STATE:
            ScrollStateOut(view, CTL_VIEW_CHILD_VSCROLL, result);
            return true;
        case MSG_HSCROLL_STATE:
            ScrollStateOut(view, CTL_VIEW_CHILD_HSCROLL, result);
            return true;
        case MSG_CONTENT_ID:
            IdOut(Content(view), result, "pageId");
            return true;
        case MSG_HEADER_ID:
            IdOut(FrameGetChild(view, CTL_VIEW_CHILD_HEADER), result, "headerId");
            return true;
        default:
            return false;
    }
}

} // namespace

int32_t CtlViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t view = hdr->frameId;
    if (!view)
        return 0; // a root class
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
            return FrameDefProc(hdr, msg, result);
        // Opposite styles together are reported, but creation goes on; Layout then lets left win
        // over right, and top over bottom.
        if ((hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) && (hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_RIGHT))
            ErrAssertFailed("!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
                            "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))",
                            __FILE__, __LINE__);
        if ((hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && (hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_TOP))
            ErrAssertFailed("!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && "
                            "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP))",
                            __FILE__, __LINE__);
        CCtlView* v = new CCtlView();
        v->frameId = view;
        *hdr->param = v;
        // The record is in its slot before the children are made, so a message they cause finds
        // it. The clip comes before the content because it is the content's parent.
        const uint32_t clip = FrameCreate(view, CHILD_STYLES, CTL_VIEW_CHILD_CLIP, CtlViewClipProc, nullptr, nullptr);
        FrameSetScrollOffset(clip, FrameVec2{0, 0});
        FrameSetMouseFlags(clip, 0, 0xFFFFFFFF);
        // msg points to the record pointer. With either one null the view starts empty and can get
        // its content later through CtlViewSetContent.
        CreateContent(view, msg ? *(const CtlViewFrameRecord* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete CtlRecordTake<CCtlView>(hdr, "ptr");
        return FrameDefProc(hdr, msg, result);
    }
    CCtlView* v = CtlRecord<CCtlView>(hdr, "ptr");
    if (!v)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_SIZE:
            Layout(*v);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t content = Content(view);
            // Answers with the content's size and returns without FrameDefProc. A limit of 0 is no
            // limit, so the clamp skips it: a width of 250 becomes 200 against a limit of 200 and
            // stays 250 against 0.
            if (calc->answer && content) {
                FrameVec2 d = FrameCalcFitDims(content, calc->maxDims);
                if (calc->maxDims.x > 0 && d.x > calc->maxDims.x)
                    d.x = calc->maxDims.x;
                if (calc->maxDims.y > 0 && d.y > calc->maxDims.y)
                    d.y = calc->maxDims.y;
                *calc->answer = d;
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            const FrameMsgMouse* wheel = (const FrameMsgMouse*)msg;
            uint32_t bar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
            if (!bar)
                bar = FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL);
            // For this message button carries a signed amount; a positive one scrolls back towards
            // the start.
            if (bar)
                CtlSendMsg75Value(bar, (uintptr_t)(intptr_t)((int32_t)wheel->button > 0 ? -v->step : v->step));
            break;
        }
        case FRAME_MSG_NOTIFY:
            Notified(*v, (FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_FOCUS:
            // The view itself takes no keys: a focus given to it belongs to what it shows.
            // A loss needs no passing on, since the content hears its own when it is the
            // focused one.
            if ((uintptr_t)msg)
                if (const uint32_t content = Content(view); content && FrameIsVisible(content))
                    FrameSetFocus(content);
            break;
        default:
            // Three outcomes: ids below FRAME_MSG_EX go to FrameDefProc alone, the view's own
            // messages end with 0, and the rest go to the content and then to FrameDefProc as
            // well.
            if (hdr->msgId >= FRAME_MSG_EX && !FamilyMessage(*v, hdr->msgId, msg, result)) {
                if (const uint32_t content = Content(view))
                    FrameSendMessage(content, hdr->msgId, msg, result);
            } else if (hdr->msgId >= FRAME_MSG_EX) {
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// clang-format off
void CtlViewShowHeader(uint32_t f, int shown) { CtlSendMsgValue(f, MSG_SHOW_HEADER, (uintptr_t)shown); }
void CtlViewSetContent(uint32_t f, const CtlViewFrameRecord* c) { CtlSendMsgValue(f, MSG_SET_CONTENT, (uintptr_t)c); }
// Signed values go through intptr_t, so a negative one is sign-extended to pointer width and
// FamilyMessage gets the same number back.
void CtlViewSetScrollStep(uint32_t f, int32_t step) { CtlSendMsgValue(f, MSG_SET_STEP, (uintptr_t)(intptr_t)step); }
void CtlViewSetScrollX(uint32_t f, int32_t pos) { CtlSendMsgValue(f, MSG_SET_SCROLL_X, (uintptr_t)(intptr_t)pos); }
void CtlViewSetHeader(uint32_t f, const CtlViewFrameRecord* h) { CtlSendMsgValue(f, MSG_SET_HEADER, (uintptr_t)h); }
void CtlViewEnsureVisible(uint32_t f, const FrameRect* r) { CtlSendMsgValue(f, MSG_ENSURE_VISIBLE, (uintptr_t)r); }
void CtlViewSetScrollBarsShown(uint32_t f, int shown) { CtlSendMsgValue(f, MSG_SET_BARS_SHOWN, (uintptr_t)shown); }
// clang-format on
