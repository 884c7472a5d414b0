// BkPages: what one sheet of the flipping book shows: the page hosts, the page
// background every page content frame derives from, and the picture (left) and text
// (right) pages. Contents are created on demand and refreshed from the book context.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/Book/BkLocal.h"

#include <algorithm>

namespace {

// Builds what the sheets of the flipping book show. A page host holds one content frame as child
// 0, replaces it on HOST_MSG_CONTENT, hands page messages down to it and passes its notifications
// up. Picture and text pages derive from BkPageBaseProc, which paints the background and which
// they reach through FrameDefProc. A refresh message brings a page index; the page looks up that
// page's data, updates its children and then sends itself PAGE_MSG_DIM, which on a text page also
// switches between the found and missing views. Visibility has to be settled before layout,
// because hidden children are given no room.
constexpr uint32_t HOST_MSG_CONTENT = 0x7FFFFFFF;
// These numbers hold for page frames alone. The same 70 sent to the picture child and 72 sent to
// the image child carry records instead, so the receiver's class decides what a number means.
constexpr uint32_t PAGE_MSG_DIM = 70, PAGE_MSG_SIDE = 71, PAGE_MSG_REFRESH = 72;
constexpr uint32_t PAGE_SIDE_LEFT = 0, PAGE_SIDE_RIGHT = 1, PAGE_SIDE_NONE = 2;
constexpr uint32_t BUTTON_STYLES = 0x20100, PANEL_STYLES = 0x1100;
constexpr uint32_t TEXT_TAKE_OUT = 69950, TEXT_ACTION = 31437, TEXT_MISSING = 69949, TEXT_INSERT = 69948,
                   TEXT_PAGE_NUMBER = 4;
constexpr uint32_t ART_SCROLL_PAGE = 0, ART_LEFT = 3, ART_LEFT_DIM = 4, ART_MISSING = 5, ART_RIGHT = 6;
constexpr uint32_t SMALL_KIND_INSERT = 4;

// Picture page children.
enum : int32_t { PIC_TAKE_OUT = 0, PIC_ACTION = 1, PIC_PANEL = 2, PIC_PICTURE = 3, PIC_NAME = 4 };
// Text page children.
enum : int32_t {
    TXT_INSERT = 0,
    TXT_PANEL = 1,
    TXT_MISSING_IMAGE = 2,
    TXT_BODY = 3,
    TXT_INSERT_TEXT = 4,
    TXT_TITLE = 5,
    TXT_MISSING_TEXT = 6,
    TXT_PAGE_NUMBER = 7,
};

class CPageHost final : public CCtlInstance {};
class CPageBase final : public CCtlInstance {
public:
    uint32_t m_dim = 0;
    // With no side set the base paints nothing. The picture and text pages set theirs at the end
    // of creation.
    uint32_t m_side = PAGE_SIDE_NONE;
};
// State of a text page, kept in the frame's own parameter slot, apart from the CPageBase instance
// of its base class. The page starts at -1, so that the first refresh counts as a change of page.
struct CTextPage {
    int32_t page = -1;
    bool missing = false;
};

// Without a context the answer is BOOK_KINDS, which matches no kind, so a comparison with a real
// kind fails without a separate test.
uint32_t BookKind() {
    const BookContext* c = BkContextGet();
    return c ? c->bookDef.bookType : BOOK_KINDS;
}

void Show(uint32_t frameId, int32_t code, bool shown) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        FrameShow(child, shown);
}

void Place(uint32_t frameId, int32_t code, uint32_t flags, FrameRect* margins, FrameMarginsParams* params = nullptr) {
    BkPlaceChild(frameId, code, flags, margins, params);
}

// Used for texts, pictures and panels. The children that can be clicked are made with plain
// FrameCreate and keep their mouse flags.
uint32_t MakeQuiet(uint32_t parent, uint32_t styles, int32_t code, FrameProc proc, void* value) {
    const uint32_t frame = FrameCreate(parent, styles, code, proc, value, nullptr);
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    return frame;
}

// ---- picture page ---------------------------------------------------------------------------
void PictureCreate(uint32_t frameId) {
    FrameCreate(frameId, BUTTON_STYLES, PIC_TAKE_OUT, UiCtlBtnProc, (void*)TextMakeCoded(TEXT_TAKE_OUT), nullptr);
    FrameCreate(frameId, BUTTON_STYLES, PIC_ACTION, UiCtlBtnProc, (void*)TextMakeCoded(TEXT_ACTION), nullptr);
    MakeQuiet(frameId, 0, PIC_PICTURE, BkPictureProc, nullptr);
    MakeQuiet(frameId, 0, PIC_NAME, BkText13Proc, nullptr);
    MakeQuiet(frameId, PANEL_STYLES, PIC_PANEL, UiCtlBackgroundProc, nullptr);
    // The picture page has no case for this message, so it falls through to the base, whose
    // instance must already exist. That is why the create handler runs the default procedure
    // before it calls this function.
    FrameSendMessage(frameId, PAGE_MSG_SIDE, (void*)(uintptr_t)PAGE_SIDE_LEFT, nullptr);
}

void PictureRefresh(uint32_t frameId, int32_t page) {
    const BookPageInfo info = BkUtilGetPageInfo(page);
    if (const char16_t* name = BkUtilGetBookName())
        if (const uint32_t child = FrameGetChild(frameId, PIC_NAME))
            CtlTextSetCodedText(child, name);
    const ItemPageDef* def = info.pageDef;
    // A page counts as having a picture only if it was found, has a definition and that definition
    // names a file.
    const bool picture = info.found && def && def->fileId;
    Show(frameId, PIC_PICTURE, picture);
    if (picture)
        if (const uint32_t child = FrameGetChild(frameId, PIC_PICTURE)) {
            // The first two flag bits are inverted on the way into the record: flags 0 give true
            // and 1, flags 3 give false and 0.
            BkPictureRecord record = {!(def->flags & 1), def->fileId, !(def->flags & 2) ? 1u : 0u, 0};
            FrameSendMessage(child, 70, &record, nullptr);
        }
    // Sent for a page that was not found and also for a found page without a picture, so both get
    // the dim background.
    FrameSendMessage(frameId, PAGE_MSG_DIM, (void*)(uintptr_t)!picture, nullptr);
    // Taking out needs bit 4 of the page's flags as well as the page itself, while the action
    // button depends on the book's flags.
    Show(frameId, PIC_TAKE_OUT, info.found && def && (def->flags & 4));
    const BookContext* c = BkContextGet();
    Show(frameId, PIC_ACTION, c && (c->bookDef.flags & 2));
    // The action stays visible but is disabled while the sources report a mission map other than
    // 0.
    if (const uint32_t action = FrameGetChild(frameId, PIC_ACTION))
        FrameEnable(action, BkGetSources()->missionMap() == 0);
    FrameInvalidateLayout(frameId);
}

// Each placed child takes its room out of the shared margins, so the order of the calls is the
// layout. The picture comes last and gets what the name, panel and buttons leave. A hidden button
// takes no room, and the picture gains it.
void PictureLayout(uint32_t frameId, const FrameMsgSize* size) {
    FrameRect margins = {0, 0, size->width, size->height};
    Place(frameId, PIC_NAME, 0x130, &margins);
    Place(frameId, PIC_PANEL, 0x130, &margins);
    FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0, 0, 0, 0, 0};
    Place(frameId, PIC_ACTION, 0x103, &margins, &wide);
    // The record was handed over through a non-const pointer, so it is filled again before its
    // second use.
    wide = {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0, 0, 0, 0, 0};
    Place(frameId, PIC_TAKE_OUT, 0x103, &margins, &wide);
    Place(frameId, PIC_PICTURE, 2, &margins);
}

// ---- text page ------------------------------------------------------------------------------
void TextCreate(uint32_t frameId) {
    CtlViewFrameRecord body = {0, BkTextMlProc, nullptr};
    MakeQuiet(frameId, 0, TXT_BODY, BkViewProc, &body);
    MakeQuiet(frameId, 0, TXT_TITLE, BkText13Proc, nullptr);
    MakeQuiet(frameId, PANEL_STYLES, TXT_PANEL, UiCtlBackgroundProc, nullptr);
    const uint32_t image = MakeQuiet(frameId, 0, TXT_MISSING_IMAGE, CtlImgProc, nullptr);
    // If the art is not available, the image child stays without an image and the rest of the page
    // is built as usual.
    if (HGrMaterial material = BkArtGetMaterial(ART_MISSING)) {
        const FrameVec2 dims = BkArtGetDims(ART_MISSING);
        // The image uses 101 by 103 of a 128 square texture, which makes fractions of about 0.789
        // and 0.805.
        CtlImgImage shown = {material, FrameVec2{101.0f / 128, 103.0f / 128}, FrameVec2{0, 0}, dims};
        FrameSendMessage(image, 72, &shown, nullptr);
        // The handle is needed only until the message has been sent.
        HandleClose(material);
    }
    MakeQuiet(frameId, 0, TXT_MISSING_TEXT, BkText13Proc, (void*)TextMakeCoded(TEXT_MISSING));
    const uint32_t insert = FrameCreate(frameId, 0, TXT_INSERT, BkSmallButtonProc, nullptr, nullptr);
    FrameSendMessage(insert, BK_SMALL_MSG_KIND, (void*)(uintptr_t)SMALL_KIND_INSERT, nullptr);
    MakeQuiet(frameId, 0, TXT_INSERT_TEXT, BkText13Proc, (void*)TextMakeCoded(TEXT_INSERT));
    MakeQuiet(frameId, 0, TXT_PAGE_NUMBER, BkText14Proc, nullptr);
    FrameSendMessage(frameId, PAGE_MSG_SIDE, (void*)(uintptr_t)PAGE_SIDE_RIGHT, nullptr);
}

// Switches between two sets of children: title, panel and body for a found page, image and notice
// for a missing one. The insert button and its label also need an item that holds the page. The
// page number belongs to neither set and stays as it is. The page field must be up to date, since
// the item is looked up by it.
void TextShowState(uint32_t frameId, CTextPage* t) {
    const bool missing = t->missing;
    const uint32_t item = BkUtilGetPageItem(t->page);
    Show(frameId, TXT_INSERT, missing && item);
    Show(frameId, TXT_INSERT_TEXT, missing && item);
    Show(frameId, TXT_MISSING_TEXT, missing);
    Show(frameId, TXT_MISSING_IMAGE, missing);
    Show(frameId, TXT_PANEL, !missing);
    Show(frameId, TXT_BODY, !missing);
    Show(frameId, TXT_TITLE, !missing);
    FrameInvalidateLayout(frameId);
}

void TextRefresh(uint32_t frameId, CTextPage* t, int32_t page) {
    const bool changed = t->page != page;
    // Stored before the dim message at the end, because TextShowState looks up the insertable item
    // by this field.
    t->page = page;
    const BookPageInfo info = BkUtilGetPageInfo(page);
    if (const uint32_t body = FrameGetChild(frameId, TXT_BODY))
        if (info.text) {
            CtlTextMlSetCodedText(body, info.text);
            // Sent only when another page is shown, so a refresh of the same page, for example
            // after an inventory change, does not disturb the body's state.
            if (changed)
                CtlSendMsg7FFFFFF4Value(body, 0);
        }
    // Prints the page index, not the entry index: page 3 shows 3 although it is entry 2.
    if (const uint32_t number = FrameGetChild(frameId, TXT_PAGE_NUMBER))
        CtlTextSetCodedText(number,
                            TextMakeCodedParams(TEXT_PAGE_NUMBER, {TextParamNumber(PARAM_NUM1, (uint32_t)page)}));
    if (const char16_t* title = BkUtilGetPageTitle(info))
        if (const uint32_t child = FrameGetChild(frameId, TXT_TITLE))
            CtlTextSetCodedText(child, title);
    // Comes back into BkTextPageProc, which stores the missing state, updates the children and
    // requests the layout. It is sent even when the state has not changed, because the insert
    // button can change on its own.
    FrameSendMessage(frameId, PAGE_MSG_DIM, (void*)(uintptr_t)!info.found, nullptr);
}

// A child that does not exist measures 0 by 0, so the sums in TextLayout still work.
FrameVec2 Fit(uint32_t frameId, int32_t code, FrameVec2 max) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child ? FrameCalcFitDims(child, max) : FrameVec2{0, 0};
}

// Uses two layouts, chosen by the missing state. In both the margins shrink from call to call, so
// moving one line shifts everything placed after it.
void TextLayout(uint32_t frameId, const CTextPage* t, const FrameMsgSize* size) {
    FrameRect margins = {0, 0, size->width, size->height};
    if (!t->missing) {
        Place(frameId, TXT_TITLE, 0x130, &margins);
        Place(frameId, TXT_PANEL, 0x130, &margins);
        // Leaves half a line between the title panel and the body.
        FrameMarginsInset(FrameGetFontHeight(frameId) / 2, FRAME_MARGINS_TOP, &margins);
        Place(frameId, TXT_PAGE_NUMBER, 3, &margins);
        FrameMarginsInset(32, FRAME_MARGINS_BOTTOM, &margins);
        // Placed last with vertical fill, so the body takes the height that remains after the 32
        // units kept free at the bottom.
        Place(frameId, TXT_BODY, 48 | FRAME_MARGINS_FILL_V, &margins);
        return;
    }
    Place(frameId, TXT_PAGE_NUMBER, 3, &margins);
    // A missing page runs from top to bottom: a gap of 100, the image, a gap of 20, the notice,
    // another 20, then the insert button with its label.
    FrameMarginsInset(100, FRAME_MARGINS_TOP, &margins);
    Place(frameId, TXT_MISSING_IMAGE, 0x112, &margins);
    FrameMarginsInset(20, FRAME_MARGINS_TOP, &margins);
    Place(frameId, TXT_MISSING_TEXT, 0x112, &margins);
    FrameMarginsInset(20, FRAME_MARGINS_TOP, &margins);
    const FrameVec2 max = {size->width, size->height};
    const FrameVec2 button = Fit(frameId, TXT_INSERT, max), text = Fit(frameId, TXT_INSERT_TEXT, max);
    // Centres button and label as one group with 10 between them. At a width of 228, a button of
    // 40 and a label of 90, the group is 140 wide and starts at 44, which leaves 44 on the right
    // as well.
    FrameMarginsInset((size->width - (button.x + text.x + 10)) / 2, FRAME_MARGINS_LEFT, &margins);
    Place(frameId, TXT_INSERT, 0x94, &margins);
    FrameMarginsInset(10, FRAME_MARGINS_LEFT, &margins);
    // Centres the label on the button's height: a button 30 high with a label 14 high moves the
    // label down by 8.
    FrameMarginsInset((button.y - text.y) / 2, FRAME_MARGINS_TOP, &margins);
    Place(frameId, TXT_INSERT_TEXT, 0x14, &margins);
}

} // namespace

int32_t BkPageHostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CPageHost>(hdr)) {
                FrameSetScrollOffset(frameId, FrameVec2{0, 0});
                FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CPageHost>(hdr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Passes on the page notifications 6 to 8 with their data unchanged. Those up to 5
            // stop at the host.
            if (n && n->notifyId > 5)
                FrameNotifyParent(frameId, n->notifyId, n->notifyData, n->notifyParam);
            return 0;
        }
        // A host 100 wide gives a page of 100 by 450, and one 300 wide gives 256 by 450. The
        // height does not follow the host.
        case FRAME_MSG_SIZE:
            // The frame system clips a frame's drawing to its own rectangle only, not to
            // its parent's: a page wider than its host would draw past the turning half.
            // The page takes the host's width, so a turning half shows its page squeezed.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t content = FrameGetChild(frameId, 0))
                    FrameMove(content, FrameVec2{0, 0},
                              FrameVec2{size->width < BOOK_HALF ? size->width : BOOK_HALF, BOOK_HEIGHT});
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{BOOK_HALF, BOOK_HEIGHT}))
                return 1;
            break;
        case HOST_MSG_CONTENT: {
            const CtlViewFrameRecord* record = (const CtlViewFrameRecord*)msg;
            // The old content goes first because the new one takes the same child code 0. A null
            // record or one without a procedure just empties the host.
            if (const uint32_t old = FrameGetChild(frameId, 0))
                FrameDestroy(old);
            if (record && record->frameProc)
                FrameCreate(frameId, record->styles, 0, record->frameProc, record->createParam, nullptr);
            return 0;
        }
        default:
            // Lets the owner of a host talk to the page without knowing its frame. The content's
            // answer is returned, or 0 when the host is empty. HOST_MSG_CONTENT has its own case
            // above and is not forwarded.
            if (hdr->msgId >= FRAME_MSG_EX) {
                const uint32_t content = FrameGetChild(frameId, 0);
                return content ? FrameSendMessage(content, hdr->msgId, msg, result) : 0;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Base class of the page contents. Derived pages handle their own messages first and get here
// through FrameDefProc, so a message they answer themselves does not arrive.
int32_t BkPageBaseProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    CPageBase* base = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CPageBase*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<CPageBase>(hdr);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CPageBase>(hdr);
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!base || !paint || !(paint->layers & 1) || base->m_side == PAGE_SIDE_NONE)
                break;
            // The order of the tests matters: kind 1 uses one art for both sides, a right page
            // ignores the dim flag, and only a left page has a dim version.
            const uint32_t art = BookKind() == 1 ? ART_SCROLL_PAGE
                                 : base->m_side == PAGE_SIDE_RIGHT ? ART_RIGHT
                                 : base->m_dim ? ART_LEFT_DIM
                                               : ART_LEFT;
            HGrMaterial material = BkArtGetMaterial(art);
            if (!material)
                break;
            const FrameVec2 dims = BkArtGetDims(art);
            const FrameRect& r = paint->clientRect;
            const float rect[4] = {r.left, r.bottom, r.right, r.top};
            // Shows the top-left 256 by 450 of the art. For art of 512 by 512 the fractions are
            // 0.5 and about 0.879.
            FrameSetContentMaterial(frameId, rect, material, FrameVec2{BOOK_HALF / dims.x, BOOK_HEIGHT / dims.y},
                                    FrameVec2{0, 0}, 0, nullptr);
            HandleClose(material);
            break;
        }
        case FRAME_MSG_GET_BORDER:
            // On a page of 256 by 450 this leaves 228 by 406 inside a right page, 228 by 414
            // inside a left page and 232 by 414 for kind 1. The wider side inset lies at the outer
            // edge of a left or right page.
            if (base && result) {
                // {left, bottom, right, top} insets.
                *(FrameRect*)result = BookKind() == 1                    ? FrameRect{8, 24, 16, 12}
                                      : base->m_side == PAGE_SIDE_RIGHT ? FrameRect{8, 24, 20, 20}
                                                                        : FrameRect{20, 24, 8, 12};
            }
            return 0;
        case PAGE_MSG_DIM:
        case PAGE_MSG_SIDE:
            if (base) {
                uint32_t& field = hdr->msgId == PAGE_MSG_DIM ? base->m_dim : base->m_side;
                // Refreshes send the dim flag every time, so an unchanged value must not cause a
                // repaint.
                if (field != (uint32_t)(uintptr_t)msg) {
                    field = (uint32_t)(uintptr_t)msg;
                    FrameInvalidateContent(frameId);
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkPicturePageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame test, so the class can name its base even when no frame is given.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = BkPageBaseProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The base creates its instance here. PictureCreate ends with a side message to this
            // same frame, which would be lost if it came earlier.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            PictureCreate(frameId);
            return answer;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Turns the clicks into page notifications, 8 for taking out and 7 for the action.
            // Neither carries a page index.
            if (n && n->notifyId == 6 && n->childCode == PIC_TAKE_OUT)
                FrameNotifyParent(frameId, 8, nullptr, nullptr);
            else if (n && n->notifyId == 6 && n->childCode == PIC_ACTION)
                FrameNotifyParent(frameId, 7, nullptr, nullptr);
            return 0;
        }
        case PAGE_MSG_REFRESH:
            PictureRefresh(frameId, (int32_t)(intptr_t)msg);
            return 0;
        case FRAME_MSG_SIZE:
            if (msg)
                PictureLayout(frameId, (const FrameMsgSize*)msg);
            return 0;
        case FRAME_MSG_PAINT: {
            // The base draws the background first, then the corner is added in the layer of bit 2.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & 2)) {
                const FrameRect& r = paint->clientRect;
                const float rect[4] = {r.left, r.bottom, r.right, r.top};
                BkArtDrawCorner(frameId, true, rect);
            }
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkTextPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = BkPageBaseProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    // The state hangs on the parameter slot, so without a slot there is nothing to work with.
    if (!frameId || !hdr->param)
        return 0;
    CTextPage* t = (CTextPage*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The slot is filled before the default procedure and TextCreate run, so messages sent
            // during creation already find the state.
            if (!t)
                *hdr->param = t = new CTextPage();
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            TextCreate(frameId);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            // Clearing the slot makes later messages see null and skip their work. The default
            // procedure then lets the base drop its own instance.
            delete t;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Sends the page index along as a number in the pointer, so the receiver knows which
            // page to insert.
            if (t && n && n->notifyId == 6 && n->childCode == TXT_INSERT)
                FrameNotifyParent(frameId, 6, (void*)(intptr_t)t->page, nullptr);
            return 0;
        }
        case PAGE_MSG_REFRESH:
            if (t)
                TextRefresh(frameId, t, (int32_t)(intptr_t)msg);
            return 0;
        case PAGE_MSG_DIM:
            if (t) {
                // Any value other than 0 means missing.
                t->missing = msg != nullptr;
                TextShowState(frameId, t);
            }
            break; // the background keeps the flag too
        case FRAME_MSG_SIZE:
            if (t && msg)
                TextLayout(frameId, t, (const FrameMsgSize*)msg);
            return 0;
        case FRAME_MSG_PAINT: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const BookContext* c = BkContextGet();
            // The corner appears only if another page follows. With a pageCount of 6, page 4 gets
            // one and page 5, the last, does not.
            if (t && c && paint && (paint->layers & 2) && t->page + 1 < (int32_t)c->bookDef.pageCount) {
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
