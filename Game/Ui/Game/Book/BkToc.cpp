// BkToc: the contents pages: the flipping book's two contents halves (a list of entries
// for a range of pages, or the book's title page when the range is empty) and the list
// entry they share, one row per page with its insert button, title, leader and number.
//
// A fill clears the list and adds one entry per page of its range, keyed by page index.
// Ranges come from the book's page count (server data) and are clamped to it by the book,
// so a book with fewer pages simply lists fewer entries.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/Book/BkLocal.h"

namespace {

// Sent by TocFill to the half itself. BkTocProc has no case for it, so it falls through to
// FrameDefProc and on to the base class, BkPageBaseProc.
constexpr uint32_t PAGE_MSG_SIDE = 71;
constexpr uint32_t TOC_SIDE_NONE = 2;
constexpr uint32_t TEXT_PAGE_NUMBER = 4, TEXT_LEADER = 8;
constexpr const char16_t* LEADER_DOTS =
    u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";
constexpr uint32_t TITLE_COLOR = 0xFF054B50, TITLE_HOVER_COLOR = 0xFF09828B;
constexpr uint32_t SMALL_KIND_SCROLL_INSERT = 2, SMALL_KIND_FOUND = 3, SMALL_KIND_INSERT = 4,
                   SMALL_KIND_MISSING = 5;
constexpr uint32_t SMALL_STATE_FIXED = 0, SMALL_STATE_AUTO = 3;
constexpr uint32_t MOUSE_ALL = 0xFFFFFFFF, MOUSE_BUTTON = 0x11;

// Contents half children.
enum : int32_t { TOC_BACKGROUND = 0, TOC_PICTURE = 1, TOC_LIST = 2, TOC_DESCRIPTION = 3, TOC_HEADING = 4 };
// Entry children.
enum : int32_t { ENTRY_INSERT = 0, ENTRY_TITLE = 1, ENTRY_LEADER = 2, ENTRY_NUMBER = 3 };

class CToc final : public CCtlInstance {
public:
    bool m_isTitlePage = false;
    // Written by each fill and read by the paint case, which draws the corner for side 1. The
    // starting value matches no drawn side, so a half that was not filled yet paints no corner.
    uint32_t m_side = TOC_SIDE_NONE;
};
class CTocEntry final : public CCtlInstance {
public:
    int32_t m_page = -1;
};

bool IsScroll() {
    // Without a context this answers false, so a row is then treated as one of an ordinary book
    // with a number and leader.
    const BookContext* c = BkContextGet();
    return c && c->bookDef.bookType == 1;
}

uint32_t Quiet(uint32_t parent, uint32_t styles, int32_t code, FrameProc proc, void* value) {
    const uint32_t frame = FrameCreate(parent, styles, code, proc, value, nullptr);
    // Strips the mouse flags from the new frame, which suits labels, pictures and backgrounds.
    // Children that must react to clicks, such as the insert button and the title, are created
    // with FrameCreate directly.
    FrameSetMouseFlags(frame, 0, MOUSE_ALL);
    return frame;
}

// Shows or hides a child; a change of visibility lays the page out again.
void ShowChild(uint32_t frameId, int32_t code, bool shown) {
    const uint32_t child = FrameGetChild(frameId, code);
    // FrameIsShown is reduced to a bool before the comparison. Returning early when nothing
    // changes keeps repeated fills from invalidating the layout, and a missing child is skipped.
    if (!child || (FrameIsShown(child) != 0) == shown)
        return;
    FrameShow(child, shown);
    FrameInvalidateLayout(frameId);
}


void MeasureChild(uint32_t frameId, int32_t code, uint32_t flags, FrameRect* margins, FrameVec2* occupied,
                  FrameMarginsParams* params = nullptr) {
    const uint32_t child = FrameGetChild(frameId, code);
    // A hidden child adds nothing to the measured size, so a scroll row without a number measures
    // narrower.
    if (!child || !FrameIsShown(child))
        return;
    // FrameCalcMargins gets a zeroed record when the caller has no limits to give, so it is not
    // handed a null pointer here.
    FrameMarginsParams none = {};
    FrameCalcMargins(child, flags, margins, occupied, params ? params : &none);
}

void SetHeading(uint32_t frameId, int32_t code) {
    // With no book name the heading keeps its present text, which after TocCreate is
    // BK_TEXT_TOC_TITLE.
    if (const char16_t* name = BkUtilGetBookName())
        if (const uint32_t heading = FrameGetChild(frameId, code))
            CtlTextSetCodedText(heading, name);
}

// ---- the list entry ---------------------------------------------------------------------------
void EntryCreate(uint32_t frameId) {
    FrameCreate(frameId, 0x20300, ENTRY_INSERT, BkSmallButtonProc, nullptr, nullptr);
    const uint32_t title = FrameCreate(frameId, 0x300, ENTRY_TITLE, CtlTextBtnProc, nullptr, nullptr);
    uint32_t color = TITLE_COLOR, hover = TITLE_HOVER_COLOR;
    // Messages 75 and 77 take the address of a colour, not the colour itself; the first is the
    // normal colour and the second the hover colour.
    FrameSendMessage(title, 75, &color, nullptr);
    FrameSendMessage(title, 77, &hover, nullptr);
    const uint32_t leader = Quiet(frameId, 0x80000, ENTRY_LEADER, BkText12Proc, nullptr);
    // The dots are the same for every row, so they are set once here. EntryRefresh changes the
    // leader's visibility but not its text.
    CtlTextSetCodedText(leader, TextMakeCodedParams(TEXT_LEADER, {TextParamText(PARAM_STR1, LEADER_DOTS)}));
    Quiet(frameId, 0x300, ENTRY_NUMBER, BkText12Proc, nullptr);
    FrameSetMouseFlags(frameId, 0, MOUSE_ALL);
}

void EntryRefresh(uint32_t frameId, CTocEntry* entry, int32_t page) {
    entry->m_page = page;
    const BookPageInfo info = BkUtilGetPageInfo(page);
    const bool scroll = IsScroll();
    if (const uint32_t insert = FrameGetChild(frameId, ENTRY_INSERT)) {
        // The starting values describe a page that is neither in the book nor held as a loose
        // item: the missing image on a disabled button.
        uint32_t kind = SMALL_KIND_MISSING, state = SMALL_STATE_AUTO;
        bool usable = false;
        // Found is tested before the loose item, so a page already in the book stays disabled even
        // when the player holds another copy. Only a page that is not found and has an itemId gets
        // a usable button.
        if (info.found) {
            kind = SMALL_KIND_FOUND;
            state = SMALL_STATE_FIXED;
        } else if (info.itemId) {
            kind = scroll ? SMALL_KIND_SCROLL_INSERT : SMALL_KIND_INSERT;
            usable = true;
        }
        FrameSendMessage(insert, BK_SMALL_MSG_KIND, (void*)(uintptr_t)kind, nullptr);
        FrameSendMessage(insert, BK_SMALL_MSG_STATE, (void*)(uintptr_t)state, nullptr);
        FrameEnable(insert, usable);
        // The mouse flags follow the enabled state. Both branches are needed because the same row
        // can be refreshed from usable to unusable and back.
        if (usable)
            FrameSetMouseFlags(insert, MOUSE_BUTTON, 0);
        else
            FrameSetMouseFlags(insert, 0, MOUSE_ALL);
    }
    ShowChild(frameId, ENTRY_NUMBER, !scroll);
    // A scroll shows neither number nor leader. For other books the leader is not shown here,
    // because EntryPlace decides that from the width left over at each layout.
    if (scroll)
        ShowChild(frameId, ENTRY_LEADER, false);
    else if (const uint32_t number = FrameGetChild(frameId, ENTRY_NUMBER))
        CtlTextSetCodedText(number, TextMakeCodedParams(TEXT_PAGE_NUMBER, {TextParamNumber(PARAM_NUM1, (uint32_t)page)}));
    const char16_t* title = BkUtilGetPageTitle(info);
    if (const uint32_t button = FrameGetChild(frameId, ENTRY_TITLE)) {
        // Message 79 takes the address of the string pointer. A null title is not sent; the button
        // is hidden instead and keeps its old text.
        if (title)
            FrameSendMessage(button, 79, &title, nullptr);
        ShowChild(frameId, ENTRY_TITLE, title != nullptr);
    }
    // Needed even when no child changed visibility, since a new title or number can change the
    // widths and the row's height.
    FrameInvalidateLayout(frameId);
}

// Places (or, with occupied, measures) the row: button, number, title, then the leader in
// what is left when the row is wide enough for it.
void EntryPlace(uint32_t frameId, FrameRect margins, FrameVec2* occupied) {
    // One routine serves both jobs so that measuring and placing apply the same order and flags.
    // The margins are a local copy which the lambda holds by reference, so each step works on what
    // the earlier ones left.
    const bool measuring = occupied != nullptr;
    auto put = [&](int32_t code, uint32_t flags, FrameMarginsParams* params) {
        if (measuring)
            MeasureChild(frameId, code, flags, &margins, occupied, params);
        else
            BkPlaceChild(frameId, code, flags, &margins, params);
    };
    put(ENTRY_INSERT, 0x86, nullptr);
    FrameMarginsInset(2, FRAME_MARGINS_LEFT, &margins);
    const uint32_t number = FrameGetChild(frameId, ENTRY_NUMBER);
    const bool numberShown = number && FrameIsShown(number);
    if (numberShown) {
        // The number gets its fitted size plus 4 units of width: a number 20 wide is given 24. It
        // goes before the title so that a long title cannot take its room.
        const FrameVec2 dims = FrameCalcFitDims(number, FrameVec2{0, 0});
        FrameMarginsParams fixed = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, dims.x + 4,
                                    dims.y, 0, 0, 0, 0};
        put(ENTRY_NUMBER, 0x8A, &fixed);
        if (!measuring)
            FrameMarginsInset(FrameGetFontHeight(frameId) / 2, FRAME_MARGINS_RIGHT, &margins);
    }
    const uint32_t title = FrameGetChild(frameId, ENTRY_TITLE);
    // Caps the title at two font heights, so with a font height of 14 it gets at most 28 and a
    // long title cannot make the row grow without limit.
    FrameMarginsParams titleHeight = {FrameMarginsParams::INPUT_HEIGHT_MAX, 0,
                                      title ? 2 * FrameGetFontHeight(title) : 0, 0, 0, 0, 0};
    put(ENTRY_TITLE, 0x86, &titleHeight);
    // Measuring stops here: the leader only fills spare room and must not add to the row's size,
    // and a size query must not change what is shown.
    if (measuring)
        return;
    const uint32_t leader = FrameGetChild(frameId, ENTRY_LEADER);
    if (!leader)
        return;
    const float font = FrameGetFontHeight(frameId);
    // With a font height of 12 the leader needs more than 24 units left. It then gives up 6 on the
    // left as a gap to the title, which leaves it more than 18.
    const bool room = numberShown && 2 * font < margins.right - margins.left;
    // Calls FrameShow directly because ShowChild would invalidate the layout from within the
    // layout pass.
    FrameShow(leader, room);
    if (room) {
        FrameMarginsInset(font / 2, FRAME_MARGINS_LEFT, &margins);
        BkPlaceChild(frameId, ENTRY_LEADER, 0x22, &margins);
    }
}

// ---- the contents half ----------------------------------------------------------------------
void TocCreate(uint32_t frameId) {
    Quiet(frameId, 0x24000, TOC_DESCRIPTION, BkText13Proc, nullptr);
    Quiet(frameId, 0, TOC_PICTURE, BkPictureProc, nullptr);
    // The contents title is the heading's first text; SetHeading replaces it with the book's name
    // at a fill, if there is one.
    Quiet(frameId, 0, TOC_HEADING, BkText14Proc, (void*)TextMakeCoded(BK_TEXT_TOC_TITLE));
    Quiet(frameId, 0x1100, TOC_BACKGROUND, UiCtlBackgroundProc, nullptr);
    CtlViewFrameRecord list = {0, CtlFrameListProc, nullptr};
    const uint32_t view = Quiet(frameId, 0x20100, TOC_LIST, BkViewProc, &list);
    // Quiet strips the view frame alone. The content frame inside it has mouse flags of its own,
    // which are cleared here so that it does not stand in the way of the rows.
    if (const uint32_t content = CtlQueryMsg7FFFFFFC(view))
        FrameSetMouseFlags(content, 0, MOUSE_ALL);
    FrameSetMouseFlags(frameId, 0, MOUSE_ALL);
}

void TocFill(uint32_t frameId, CToc* toc, const BkTocRange& d) {
    // An empty range means the title page: first 0 and term 0 give the title page, while first 1
    // and term 4 list pages 1, 2 and 3.
    toc->m_isTitlePage = d.first == d.term;
    toc->m_side = d.side;
    FrameSendMessage(frameId, PAGE_MSG_SIDE, (void*)(uintptr_t)d.side, nullptr);
    const BookContext* c = BkContextGet();
    const bool picture = toc->m_isTitlePage && c && c->bookDef.fileId != 0;
    ShowChild(frameId, TOC_PICTURE, picture);
    if (picture)
        if (const uint32_t child = FrameGetChild(frameId, TOC_PICTURE)) {
            // Asks for the book's own art from a file in the large size, mode 1, which is 240 x
            // 330.
            BkPictureRecord record = {1, c->bookDef.fileId, 1, 0};
            FrameSendMessage(child, 70, &record, nullptr);
        }
    const uint32_t view = FrameGetChild(frameId, TOC_LIST);
    if (view) {
        CtlSendMsg70(view);
        ASSERTMSG(d.first <= d.term, "tocDef.pageRange.min <= tocDef.pageRange.max");
        for (uint32_t p = d.first; p < d.term; ++p) {
            // The page index is the item's key. Looking it up first keeps one row per page, and
            // the same key later tells the half which page a notification is about.
            uint32_t entry = CtlFrameListGetItemFrameId(view, (int32_t)p);
            if (!entry)
                entry = CtlFrameListAddItem(view, 0, (int32_t)p, BkTocEntryProc, nullptr);
            // The page index travels in the message pointer itself, so page 0 arrives as null. The
            // entry must therefore not take a null message for a missing one.
            if (entry)
                FrameSendMessage(entry, 70, (void*)(intptr_t)p, nullptr);
        }
    }
    ShowChild(frameId, TOC_LIST, d.first != d.term);
    // Picture and description both require the title page and the list requires a range that is
    // not empty, so the list never shares the half with them after a fill.
    const bool description = toc->m_isTitlePage && c && c->bookDef.textId != TEXT_STRING_ID_NONE;
    ShowChild(frameId, TOC_DESCRIPTION, description);
    if (description)
        if (const uint32_t child = FrameGetChild(frameId, TOC_DESCRIPTION))
            CtlTextSetCodedText(child, TextMakeCoded(c->bookDef.textId));
    SetHeading(frameId, TOC_HEADING);
}

void TocLayout(uint32_t frameId, const FrameMsgSize* size) {
    FrameRect margins = {0, 0, size->width, size->height};
    const float half = FrameGetFontHeight(frameId) / 2;
    BkPlaceChild(frameId, TOC_HEADING, 0x130, &margins);
    BkPlaceChild(frameId, TOC_BACKGROUND, 0x130, &margins);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, &margins);
    const uint32_t list = FrameGetChild(frameId, TOC_LIST);
    // The list keeps 32 units free at the bottom. A hidden list must not take that strip, or the
    // title page would lose it for its description.
    if (list && FrameIsShown(list)) {
        FrameMarginsInset(32, FRAME_MARGINS_BOTTOM, &margins);
        BkPlaceChild(frameId, TOC_LIST, 0x30, &margins);
    }
    const uint32_t picture = FrameGetChild(frameId, TOC_PICTURE);
    if (picture && FrameIsShown(picture)) {
        BkPlaceChild(frameId, TOC_PICTURE, 0x112, &margins);
        // Leaves half a line between picture and description, for example 8 units at a font height
        // of 16. Without a picture the description starts at the first half-line gap.
        FrameMarginsInset(half, FRAME_MARGINS_TOP, &margins);
    }
    BkPlaceChild(frameId, TOC_DESCRIPTION, 0x30, &margins);
}

// The entry's notification inside the list's notification 6: 6 insert, 7 open.
const FrameMsgNotify* EntryNotify(const FrameMsgNotify* n) {
    if (!n || n->childCode != TOC_LIST || n->notifyId != 6 || !n->notifyData)
        return nullptr;
    // The result points into the message's own data, so it is good only while that message is
    // being handled.
    const FrameMsgNotify* inner = (const FrameMsgNotify*)n->notifyData;
    return inner->notifyId == 6 || inner->notifyId == 7 ? inner : nullptr;
}

} // namespace

int32_t BkTocEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    // At creation the instance does not exist yet, so the lookup is skipped; cases that need the
    // entry test it for null.
    CTocEntry* entry = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CTocEntry*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CTocEntry>(hdr))
                EntryCreate(frameId);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CTocEntry>(hdr);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 4, 0, 4};
            return 1;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Both buttons report 6, so the child code tells them apart: the insert button goes up
            // as 6, the title as 7. No data is sent, as the list identifies the row by its key.
            if (n && n->notifyId == 6 && n->childCode == ENTRY_INSERT)
                FrameNotifyParent(frameId, 6, nullptr, nullptr);
            else if (n && n->notifyId == 6 && n->childCode == ENTRY_TITLE)
                FrameNotifyParent(frameId, 7, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_SIZE:
            if (msg) {
                const FrameMsgSize* size = (const FrameMsgSize*)msg;
                EntryPlace(frameId, FrameRect{0, 0, size->width, size->height}, nullptr);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (!calc || !calc->answer)
                break;
            FrameVec2 occupied = {0, 0};
            // A limit of zero or less counts as no limit, and half the book's width or its full
            // height stands in for it.
            const float w = calc->maxDims.x > 0 ? calc->maxDims.x : BOOK_HALF;
            const float h = calc->maxDims.y > 0 ? calc->maxDims.y : BOOK_HEIGHT;
            EntryPlace(frameId, FrameRect{0, 0, w, h}, &occupied);
            const FrameRect border = FrameGetBorder(frameId);
            *calc->answer = FrameVec2{occupied.x + border.left + border.right, occupied.y + border.bottom + border.top};
            return 1;
        }
        case 70:
            if (entry)
                EntryRefresh(frameId, entry, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkTocProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id test, so the base class can be given even when the header
    // carries no frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = BkPageBaseProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    CToc* toc = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CToc*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The base page is created first, so TocCreate adds its children to a frame whose base
            // part has already handled the message.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            if (CtlInstanceCreate<CToc>(hdr))
                TocCreate(frameId);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CToc>(hdr);
            break;
        case BK_MSG_INVENTORY:
            if (toc && msg)
                TocFill(frameId, toc, *(const BkTocRange*)msg);
            return 0;
        case FRAME_MSG_NOTIFY:
            // The inner child code is the page index the row was added with. Other notifications
            // end here and are not passed to the parent.
            if (const FrameMsgNotify* inner = EntryNotify((const FrameMsgNotify*)msg))
                FrameNotifyParent(frameId, inner->notifyId, (void*)(intptr_t)inner->childCode, nullptr);
            return 0;
        case FRAME_MSG_SIZE:
            if (msg)
                TocLayout(frameId, (const FrameMsgSize*)msg);
            return 0;
        case FRAME_MSG_PAINT: {
            // The base paints first so that the corner lands on top of the page. The layer test
            // limits the corner to paint passes that include bit 2.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (toc && toc->m_side == 1 && paint && (paint->layers & 2)) {
                const FrameRect& r = paint->clientRect;
                const float rect[4] = {r.left, r.bottom, r.right, r.top};
                BkArtDrawCorner(frameId, false, rect);
            }
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
