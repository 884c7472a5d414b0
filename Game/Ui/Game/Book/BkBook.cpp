// BkBook: the page-flipping book (book kind 0), an open book of 512 x 450 whose pages
// the player turns with the mouse, and its two sheets. Every tick the flipper decides
// which sheet shows the page lying open and which the page being turned in; a sheet
// shows a page index as a spread of two halves, or the contents halves for page 0.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Game/Book/BkLocal.h"

#include <cmath>

namespace {

// The sheet codes double as indexes into CFlipBookFrame::m_sheets, so they must stay 0 and 1.
constexpr int32_t CHILD_SHEET_0 = 0, CHILD_SHEET_1 = 1, CHILD_CLOSE = 2, CHILD_TOC = 3;
constexpr int32_t SHEET_PICTURE = 0, SHEET_TEXT = 1, SHEET_STRIP_0 = 2, SHEET_STRIP_1 = 3, SHEET_TOC_LEFT = 4,
                  SHEET_TOC_RIGHT = 5;
constexpr uint32_t SHEET_MSG_LAYOUT = 70, SHEET_MSG_PAGE = 71;
constexpr uint32_t HOST_MSG_CONTENT = 0x7FFFFFFF;
constexpr uint32_t CONTENT_STYLES = 0x200;
constexpr uint32_t TOC_PAGES_PER_HALF = 9;

// What the book last assigned to a sheet; page -1 means nothing yet.
struct SheetRecord {
    uint32_t isFront;
    int32_t page;
};

class CFlipBookFrame final : public CCtlInstance {
public:
    CPageFlipper m_flipper;
    // Starting at -1 makes the first real page count as a change, so BookUpdate sends it.
    SheetRecord m_sheets[2] = {{1, -1}, {0, -1}};
};

class CSheetFrame final : public CCtlInstance {
public:
    int32_t m_page = -1;
};

FrameProc s_tocProc = BkTocProc; // the contents halves' procedure (tests put their own)
CFlipBookFrame* s_book;  // the one open book (the window holds one kind frame)
// Frame positions count from the bottom edge: 450 - 380 - 36 = 34, so the 36 tall button reaches
// up to 70, which is 380 below the top.
constexpr float CORNER_BUTTON_Y = BOOK_HEIGHT - 380 - 36; // 380 below the top edge

// Rounds halves upwards, for negative values too: 2.5 gives 3 and -2.5 gives -2.
float Round(float v) {
    return std::floor(v + 0.5f);
}

// The page index travels as the pointer value itself; the signed cast lets -1 survive the trip.
void SendSheetPage(uint32_t sheet, int32_t page) {
    FrameSendMessage(sheet, SHEET_MSG_PAGE, (void*)(intptr_t)page, nullptr);
}

// Advances the flipper, then hands its back and front pages to the two sheets. A sheet that
// already shows one of them keeps it, so its content is not set again. With sheets on pages 2 and
// 3, back page 3 and front page 4, sheet 1 becomes the back and only sheet 0 is sent a new page.
// Without a valid book context the flipper does not advance either.
void BookUpdate(uint32_t frameId, CFlipBookFrame* book, float dt) {
    const BookContext* c = BkContextGet();
    if (!c || c->book >= ITEM_BOOKS)
        return;
    CPageFlipper& f = book->m_flipper;
    f.Step(dt);
    int32_t back = -1, front = -1;
    for (int32_t i = 0; i < 2 && back < 0; ++i)
        if (book->m_sheets[i].page == f.backPage)
            back = i;
    // No sheet shows the back page, so take the one that is not showing the front page; that one
    // can then keep its content.
    if (back < 0)
        back = book->m_sheets[0].page == f.m_pageFront ? 1 : 0;
    // Skipping the back sheet matters when both pages are equal: one sheet must not take both
    // roles.
    for (int32_t i = 0; i < 2 && front < 0; ++i)
        if (i != back && book->m_sheets[i].page == f.m_pageFront)
            front = i;
    if (front < 0)
        front = 1 - back;
    ASSERTMSG(front != back, "sheetCodeFront != sheetCodeBack");
    // Entry 0 is the back and entry 1 the front, in the same order as the codes below.
    const SheetRecord records[2] = {{0, f.backPage}, {1, f.m_pageFront}};
    const int32_t codes[2] = {back, front};
    for (int32_t k = 0; k < 2; ++k) {
        SheetRecord& sheet = book->m_sheets[codes[k]];
        // Compared before the record is overwritten on the next line; afterwards the old page is
        // lost.
        const bool changed = sheet.page != records[k].page;
        sheet = records[k];
        const uint32_t frame = FrameGetChild(frameId, codes[k]);
        if (!frame)
            continue;
        // The page goes before the layout because setting it creates the halves, and SheetLayout
        // returns early while they are missing.
        if (changed)
            SendSheetPage(frame, sheet.page);
        FrameSetDepthLayer(frame, k == 0 ? 0 : -1);
        // Sent on every update, even when the page is unchanged, since the flipper's position and
        // side move the halves during a turn.
        BkSheetLayoutMsg layout = {f.position, sheet.isFront, f.side};
        FrameSendMessage(frame, SHEET_MSG_LAYOUT, &layout, nullptr);
    }
}

// Takes the page count from the current context (0 without one) and puts the flipper at rest on
// the page. Page -1 leaves the flipper where it is and merely sends the sheets their pages again.
void BookReset(uint32_t frameId, CFlipBookFrame* book, int32_t pageIndex) {
    const BookContext* c = BkContextGet();
    book->m_flipper.m_pageCount = c ? (int32_t)c->bookDef.pageCount : 0;
    if (pageIndex != -1) {
        book->m_flipper.Rest(pageIndex);
        BookUpdate(frameId, book, 0);
    }
    // BookUpdate sends a page only when its index changed. A newly opened book can show the same
    // index with other content, so both sheets are told again regardless.
    for (int32_t i = 0; i < 2; ++i)
        if (const uint32_t sheet = FrameGetChild(frameId, i))
            SendSheetPage(sheet, book->m_sheets[i].page);
}

// Builds the sheets and both corner buttons.
void BookCreate(uint32_t frameId) {
    // The art is loaded before the sheets are created because their curl strips fetch it from the
    // manager when they paint, and that asserts while no manager exists.
    BkArtLoad(0);
    FrameCreate(frameId, 0, CHILD_SHEET_0, BkSheetProc, nullptr, nullptr);
    const uint32_t sheet1 = FrameCreate(frameId, 0, CHILD_SHEET_1, BkSheetProc, nullptr, nullptr);
    FrameSetDepthLayer(sheet1, -1);
    const uint32_t close = FrameCreate(frameId, BK_CORNER_STYLE_CLOSE, CHILD_CLOSE, BkCornerButtonProc, nullptr, nullptr);
    FrameSetDepthLayer(close, 1);
    const uint32_t toc = FrameCreate(frameId, BK_CORNER_STYLE_TOC, CHILD_TOC, BkCornerButtonProc, nullptr, nullptr);
    FrameSetDepthLayer(toc, 1);
    // The tick drives BookUpdate; without this subscription a turn would not move on and the
    // sheets would not follow the flipper.
    FrameSubscribe(frameId, FRAME_MSG_TICK);
    char16_t path[8];
    FileIdToPath(path, BK_CURSOR_ART);
    FrameSetCursorArt(frameId, path, GrPoint{7, 14});
}

// Routes what the children report. Page turns are handled here by the flipper, while closing,
// actions, insertion and removal go up to the parent. The sheet numbers are those BkSheetProc
// produces from the halves' own.
void BookNotify(uint32_t frameId, CFlipBookFrame* book, const FrameMsgNotify* n) {
    const intptr_t data = (intptr_t)n->notifyData;
    if (n->childCode == CHILD_CLOSE && n->notifyId == 6) {
        FrameNotifyParent(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
    } else if (n->childCode == CHILD_TOC && n->notifyId == 6) {
        book->m_flipper.TurnToPage(PAGE_INDEX_TOC);
    } else if (n->childCode == CHILD_SHEET_0 || n->childCode == CHILD_SHEET_1) {
        switch (n->notifyId) {
            case 6:
                FrameNotifyParent(frameId, BK_NOTIFY_ACTION, nullptr, nullptr);
                break;
            // 9 comes from a picture or text half and 12 from a contents half; both carry the page
            // to insert in their data.
            case 9:
            case 12:
                FrameNotifyParent(frameId, BK_NOTIFY_INSERT_PAGE, n->notifyData, nullptr);
                break;
            case 10:
                // The page is taken from the sheet's record, not from the notification's data. The
                // child code is 0 or 1 in this branch, so it is a valid index.
                FrameNotifyParent(frameId, BK_NOTIFY_REMOVE_PAGE,
                                  (void*)(intptr_t)book->m_sheets[n->childCode].page, nullptr);
                break;
            // A contents half asks for a page, its index being the data value.
            case 13:
                book->m_flipper.TurnToPage((int32_t)data);
                break;
            default:
                break;
        }
    }
}

// A point of a mouse message in book coordinates (y down from the top edge).
void BookPoint(const FrameMsgMouse* mouse, float* x, float* y) {
    *x = mouse->point.x;
    *y = BOOK_HEIGHT - mouse->point.y;
}

// ---- sheets --------------------------------------------------------------------------------
void SheetDestroyChild(uint32_t sheet, int32_t code) {
    if (const uint32_t child = FrameGetChild(sheet, code))
        FrameDestroy(child);
}

// Finds the host of one half or creates it. The content procedure is installed at creation only,
// so turning from one spread to another reuses the host and its content frame, and the caller just
// sends the new page.
uint32_t SheetHost(uint32_t sheet, int32_t code, FrameProc content) {
    uint32_t host = FrameGetChild(sheet, code);
    if (!host) {
        host = FrameCreate(sheet, 0, code, BkPageHostProc, nullptr, nullptr);
        if (content) {
            CtlViewFrameRecord record = {CONTENT_STYLES, content, nullptr};
            FrameSendMessage(host, HOST_MSG_CONTENT, &record, nullptr);
        }
    }
    return host;
}

// A sheet is in one of three states: empty (-1), the contents halves, or a picture and text
// spread. The halves of the other state are destroyed first, because SheetLayout takes the
// spread's children before it looks for the contents ones. The curl strips stay through all three.
void SheetSetPage(uint32_t sheet, CSheetFrame* s, int32_t page) {
    s->m_page = page;
    if (page == -1) {
        for (int32_t code : {SHEET_PICTURE, SHEET_TEXT, SHEET_TOC_LEFT, SHEET_TOC_RIGHT})
            SheetDestroyChild(sheet, code);
        return;
    }
    if (page == PAGE_INDEX_TOC) {
        SheetDestroyChild(sheet, SHEET_PICTURE);
        SheetDestroyChild(sheet, SHEET_TEXT);
        const uint32_t left = SheetHost(sheet, SHEET_TOC_LEFT, s_tocProc);
        const uint32_t right = SheetHost(sheet, SHEET_TOC_RIGHT, s_tocProc);
        FrameInvalidateLayout(sheet);
        const BookContext* c = BkContextGet();
        const uint32_t count = c ? c->bookDef.pageCount : 0;
        // The ranges exclude their end and start at 1, as page 0 is the contents page itself. With
        // a count of 15 the left half gets 1 to 10 (pages 1 to 9) and the right 10 to 15; with 25
        // the right one ends at 19. With a count of 6 the right range is {6, 6}, empty.
        const uint32_t mid = count < 1 + TOC_PAGES_PER_HALF ? count : 1 + TOC_PAGES_PER_HALF;
        const uint32_t end = count < 1 + 2 * TOC_PAGES_PER_HALF ? count : 1 + 2 * TOC_PAGES_PER_HALF;
        BkTocRange leftRange = {count < 1 ? count : 1, mid, 0};
        BkTocRange rightRange = {mid, end, 1};
        // For a contents half this message points to a range; for a picture or text half, below,
        // the same message carries the page index as the pointer value. Mixing them up would make
        // a half read a number as an address.
        FrameSendMessage(left, BK_MSG_INVENTORY, &leftRange, nullptr);
        FrameSendMessage(right, BK_MSG_INVENTORY, &rightRange, nullptr);
        return;
    }
    SheetDestroyChild(sheet, SHEET_TOC_LEFT);
    SheetDestroyChild(sheet, SHEET_TOC_RIGHT);
    const uint32_t picture = SheetHost(sheet, SHEET_PICTURE, BkPicturePageProc);
    const uint32_t text = SheetHost(sheet, SHEET_TEXT, BkTextPageProc);
    FrameInvalidateLayout(sheet);
    FrameSendMessage(picture, BK_MSG_INVENTORY, (void*)(intptr_t)page, nullptr);
    FrameSendMessage(text, BK_MSG_INVENTORY, (void*)(intptr_t)page, nullptr);
}

// Places the two halves and the curl strips for one moment of a turn. BkSheetPlace does the
// geometry; this applies it to whichever pair of halves the sheet holds.
void SheetLayout(uint32_t sheet, const BkSheetLayoutMsg& layout) {
    uint32_t left = FrameGetChild(sheet, SHEET_PICTURE), right = FrameGetChild(sheet, SHEET_TEXT);
    if (!left)
        left = FrameGetChild(sheet, SHEET_TOC_LEFT);
    if (!right)
        right = FrameGetChild(sheet, SHEET_TOC_RIGHT);
    // An empty sheet has no halves, so there is nothing to place.
    if (!left || !right)
        return;
    uint32_t strips[2] = {FrameGetChild(sheet, SHEET_STRIP_0), FrameGetChild(sheet, SHEET_STRIP_1)};
    const BkSheetPlacement place = BkSheetPlace(layout);
    // With both halves hidden the strips must go too, or they would shade nothing; positions are
    // left as they were.
    if (!place.halvesShown) {
        for (uint32_t frame : {left, right, strips[0], strips[1]})
            if (frame)
                FrameShow(frame, 0);
        return;
    }
    FrameShow(left, place.leftShown);
    FrameShow(right, place.rightShown);
    const float w = Round(place.width);
    // Positions and widths are rounded to whole units, and the left half then sits half a unit
    // further right: a leftX of 10.3 gives 10.5.
    FrameMove(left, FrameVec2{Round(place.leftX) + 0.5f, 0}, FrameVec2{w, BOOK_HEIGHT});
    FrameSetScrollOffset(left, FrameVec2{0, 0});
    FrameMove(right, FrameVec2{Round(place.rightX), 0}, FrameVec2{w, BOOK_HEIGHT});
    // The right half's page takes the half's width (see the page host), so it is shown
    // whole rather than scrolled to its right edge.
    FrameSetScrollOffset(right, FrameVec2{0, 0});
    // For a turn on the left side the two strip frames trade places. Positions and visibility
    // below belong to the place, not the frame, so they are not swapped.
    if (layout.side == FLIP_SIDE_LEFT) {
        const uint32_t first = strips[0];
        strips[0] = strips[1];
        strips[1] = first;
    }
    // A strip is shown only together with the half it shades.
    const bool shown[2] = {place.stripsShown && place.leftShown, place.stripsShown && place.rightShown};
    const float xs[2] = {place.strip0X, place.strip1X};
    for (int k = 0; k < 2; ++k) {
        if (!strips[k])
            continue;
        FrameShow(strips[k], shown[k]);
        // The strip was just hidden, so its position and opacity do not matter.
        if (!place.stripsShown)
            continue;
        FrameSendMessage(strips[k], BK_MSG_OPEN, (void*)(uintptr_t)place.mirror, nullptr);
        FrameMove(strips[k], FrameVec2{xs[k], 0}, FrameVec2{place.stripWidth, BOOK_HEIGHT});
        // The strip procedure invalidates itself only when the mirror flag changes, and the other
        // sheet's strip may have changed that shared flag already. Hence the explicit call.
        FrameInvalidateContent(strips[k]);
        FrameSetOpacity(strips[k], place.opacity);
    }
}

} // namespace

// Null restores the default. Contents hosts that already exist keep the procedure they were
// created with.
void BkSheetSetContentsProc(FrameProc proc) {
    s_tocProc = proc ? proc : BkTocProc;
}

// Procedure of one sheet. It holds no turn logic: the book sends it a page, which builds the
// halves, and then a layout, which places them. Notifications of the halves are renumbered and
// passed up.
int32_t BkSheetProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CSheetFrame>(hdr)) {
                if (!FrameGetChild(frameId, SHEET_STRIP_0))
                    FrameCreate(frameId, 0, SHEET_STRIP_0, BkArtCurlLeftProc, nullptr, nullptr);
                if (!FrameGetChild(frameId, SHEET_STRIP_1))
                    FrameCreate(frameId, 0, SHEET_STRIP_1, BkArtCurlRightProc, nullptr, nullptr);
                for (int32_t code : {SHEET_STRIP_0, SHEET_STRIP_1}) {
                    FrameSetMouseFlags(FrameGetChild(frameId, code), 0, 0xFFFFFFFF);
                    // The strips start hidden; SheetLayout shows them when a placement asks for
                    // them.
                    FrameShow(FrameGetChild(frameId, code), 0);
                }
                FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CSheetFrame>(hdr);
            break;
        case FRAME_MSG_SIZE:
            return 0; // the halves and strips are placed by the layout message
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{BOOK_WIDTH, BOOK_HEIGHT}))
                return 1;
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n)
                return 0;
            uint32_t id = 0;
            // Both kinds of halves use 6 and 7 with different meanings, so they are mapped apart:
            // from picture and text 6, 7 and 8 become 9, 6 and 10; from the contents 6 and 7
            // become 12 and 13. The rest gives 0 and stops here. The data passes through
            // unchanged.
            if (n->childCode == SHEET_PICTURE || n->childCode == SHEET_TEXT)
                id = n->notifyId == 6 ? 9 : n->notifyId == 7 ? 6 : n->notifyId == 8 ? 10 : 0;
            else if (n->childCode == SHEET_TOC_LEFT || n->childCode == SHEET_TOC_RIGHT)
                id = n->notifyId == 6 ? 12 : n->notifyId == 7 ? 13 : 0;
            if (id)
                FrameNotifyParent(frameId, id, n->notifyData, nullptr);
            return 0;
        }
        case SHEET_MSG_LAYOUT:
            if (msg)
                SheetLayout(frameId, *(const BkSheetLayoutMsg*)msg);
            return 0;
        case SHEET_MSG_PAGE:
            // A null message is not an error here: it is page index 0, the contents page.
            if (CSheetFrame* s = (CSheetFrame*)CtlInstanceFind(hdr))
                SheetSetPage(frameId, s, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Procedure of the book frame. Mouse input feeds the flipper, the tick moves it and updates the
// sheets, and the book messages reset it or refresh its pages.
int32_t BkBookProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    // At creation the instance does not exist yet, so it is not looked up.
    CFlipBookFrame* book = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CFlipBookFrame*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CFlipBookFrame* created = CtlInstanceCreate<CFlipBookFrame>(hdr)) {
                s_book = created;
                BookCreate(frameId);
            }
            break;
        case FRAME_MSG_DESTROY:
            // Cleared before the instance is destroyed, so that BkBookGetFlipper cannot return a
            // pointer into freed memory. The comparison keeps a different open book registered.
            if (book == s_book)
                s_book = nullptr;
            CtlInstanceDestroy<CFlipBookFrame>(hdr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // A press is ignored while the target differs from the front page, that is while a
            // turn to another page is still pending.
            if (book && mouse && mouse->button == 0 && book->m_flipper.m_pageTarget == book->m_flipper.m_pageFront) {
                float x, y;
                BookPoint(mouse, &x, &y);
                book->m_flipper.Press(x, y, BkGetSources()->timeMs());
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Dragging follows x alone, so the flipped y of BookPoint is not needed.
            if (book && mouse && (mouse->buttonState & 1))
                book->m_flipper.Drag(mouse->point.x);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (book && mouse && mouse->button == 0) {
                float x, y;
                BookPoint(mouse, &x, &y);
                book->m_flipper.Release(x, y, BkGetSources()->timeMs());
            }
            break;
        }
        case FRAME_MSG_NOTIFY:
            if (book && msg)
                BookNotify(frameId, book, (const FrameMsgNotify*)msg);
            return 0;
        case FRAME_MSG_SIZE:
            // Both sheets cover the whole book, one over the other; the halves move within them.
            for (int32_t code : {CHILD_SHEET_0, CHILD_SHEET_1})
                if (const uint32_t sheet = FrameGetChild(frameId, code))
                    FrameMove(sheet, FrameVec2{0, 0}, FrameVec2{BOOK_WIDTH, BOOK_HEIGHT});
            // From 506 the 64 wide button reaches 570, so 6 units lie over the 512 wide book and
            // the rest hangs outside. The contents button mirrors this on the left, from -58 to 6.
            if (const uint32_t close = FrameGetChild(frameId, CHILD_CLOSE))
                FrameMove(close, FrameVec2{506, CORNER_BUTTON_Y}, FrameVec2{64, 36});
            if (const uint32_t toc = FrameGetChild(frameId, CHILD_TOC))
                FrameMove(toc, FrameVec2{-58, CORNER_BUTTON_Y}, FrameVec2{64, 36});
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{BOOK_WIDTH, BOOK_HEIGHT}))
                return 1;
            break;
        case FRAME_MSG_TICK:
            if (book && msg)
                BookUpdate(frameId, book, ((const FrameMsgTick*)msg)->smoothedElapsed);
            return 0;
        case BK_MSG_OPEN:
            if (book)
                BookReset(frameId, book, PAGE_INDEX_TOC);
            return 0;
        case BK_MSG_REFRESH:
            if (book) {
                const BookContext* c = BkContextGet();
                CPageFlipper& f = book->m_flipper;
                f.m_pageCount = c ? (int32_t)c->bookDef.pageCount : 0;
                // The server may give the open item a book of fewer pages: a page or turn
                // beyond them starts again at rest on the contents page.
                if (f.m_pageFront >= f.m_pageCount || f.m_pageTarget >= f.m_pageCount ||
                    f.backPage >= f.m_pageCount) {
                    // BookReset sends the pages itself, so this case returns instead of falling
                    // through. A page count of 0 ends up here as well, since even page 0 is then
                    // out of range.
                    BookReset(frameId, book, PAGE_INDEX_TOC);
                    return 0;
                }
            }
            // The current pages still exist, so the flipper is left alone and the sheets just
            // reload them, as for an inventory change.
            [[fallthrough]];
        case BK_MSG_INVENTORY:
            if (book)
                for (int32_t i = 0; i < 2; ++i)
                    if (const uint32_t sheet = FrameGetChild(frameId, i))
                        SendSheetPage(sheet, book->m_sheets[i].page);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Null while no book is open; the pointer is valid only until the book frame is destroyed.
CPageFlipper* BkBookGetFlipper() {
    return s_book ? &s_book->m_flipper : nullptr;
}
