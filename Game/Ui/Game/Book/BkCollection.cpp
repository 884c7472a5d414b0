// BkCollection: the collection book, the book kind of a grid of page slots, three to a
// row, each showing its page's picture (dimmed while the page is missing). Loose page
// items dropped on the book are inserted; found pages that may be taken out are dragged
// from their slot (drag kind 1, data {book item, page index - 1}) to an inventory bag,
// which asks the server to remove them. Every change comes back from the server.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/Book/BkLocal.h"

#include <cmath>

namespace {

constexpr int32_t COLL_BACKGROUND = 0, COLL_GRID = 1;
constexpr int32_t GRID_LIST = 0;
constexpr int32_t SLOT_FRAME = 0, SLOT_PICTURE = 3;
// Pages leave the book as kind 1 and loose items arrive as kind 5, so a page dragged from a slot
// is not accepted back by the book.
constexpr uint32_t DRAG_KIND_PAGE = 1, DRAG_KIND_ITEM = 5;
constexpr uint32_t ACCEPT_INSERT = 3;
constexpr uint32_t ART_BACKGROUND = 332773;
constexpr uint32_t DIALOG_FLAGS = 65;
constexpr uint32_t PAGE_FLAG_TAKE_OUT = 4;
// The drag distance is kept squared, so no root is needed: 9 stands for 3 units.
constexpr float SLOT_SIZE = 64, DRAG_DISTANCE_SQ = 9;

class CCollection final : public CCtlInstance {};
class CCollectionList final : public CCtlInstance {};
// State of one slot: the page it shows and a press that may still become a drag.
class CCollectionSlot final : public CCtlInstance {
public:
    // Where the button went down; meaningful only while m_pressing is set.
    FrameVec2 m_press = {0, 0};
    bool m_pressing = false;
    // Page index, or -1 until message 70 assigns one; -1 counts as not draggable.
    int32_t m_page = -1;
};

// Counts index 0 too, so the slots run from 1 to the count less 1. Without a context it is 0.
uint32_t PageCount() {
    const BookContext* c = BkContextGet();
    return c ? c->bookDef.pageCount : 0;
}

// The page of this book a loose page item fills when it is not found yet; -1 otherwise.
int32_t InsertablePage(uint32_t item) {
    // An item without a page and page 0 both end as -1, as the grid has no slot for index 0.
    const int32_t page = BkItemGetPage(item);
    if (page <= 0)
        return -1;
    return BkUtilGetPageInfo(page).found ? -1 : page;
}

// Without a page definition the file id is 0, which SlotShow takes as no picture. The last value
// is 1 for a page not found yet.
BkPictureRecord SlotPicture(int32_t page) {
    const BookPageInfo info = BkUtilGetPageInfo(page);
    const ItemPageDef* def = info.pageDef;
    return {def && !(def->flags & 1) ? 1u : 0u, def ? def->fileId : 0u, 0, info.found ? 0u : 1u};
}

// Binds the slot to a page and sets its look from the page's current state.
void SlotShow(uint32_t frameId, CCollectionSlot* slot, int32_t page) {
    slot->m_page = page;
    const BookPageInfo info = BkUtilGetPageInfo(page);
    if (const uint32_t picture = FrameGetChild(frameId, SLOT_PICTURE)) {
        // Rows without page pictures exist: their slots show the frame alone.
        BkPictureRecord record = SlotPicture(page);
        FrameShow(picture, record.fileId != 0);
        if (record.fileId)
            FrameSendMessage(picture, 70, &record, nullptr);
        // The size handler skips a hidden picture, so one that has just been shown still needs its
        // margins set by a new layout.
        FrameInvalidateLayout(frameId);
    }
    // The opacity applies to the slot as a whole, so a missing page halves the frame image too.
    FrameSetOpacity(frameId, info.found ? 1.0f : 0.5f);
}

// A page can leave the book only when it was found and its definition carries the take-out flag.
bool SlotDraggable(int32_t page) {
    if (page <= 0)
        return false;
    const BookPageInfo info = BkUtilGetPageInfo(page);
    return info.found && info.pageDef && (info.pageDef->flags & PAGE_FLAG_TAKE_OUT);
}

// Creates the picture that follows the cursor, then starts the drag with this slot as its source.
// The slot's FRAME_MSG_DRAG_END removes that frame again.
void SlotStartDrag(uint32_t frameId, CCollectionSlot* slot) {
    // Cleared first, even if no drag follows, so that later mouse moves do not start another one
    // from the same press.
    slot->m_pressing = false;
    const BookContext* c = BkContextGet();
    if (!c)
        return;
    const uint32_t drag = FrameCreateDragFrame(0, BkPictureProc, nullptr, FrameVec2{SLOT_SIZE, SLOT_SIZE},
                                               FrameVec2{SLOT_SIZE / 2, SLOT_SIZE / 2});
    BkPictureRecord record = SlotPicture(slot->m_page);
    if (drag && record.fileId)
        FrameSendMessage(drag, 70, &record, nullptr);
    // The page goes out counted from 0: the slot of page 5 sends 4. A receiver has to add 1 to get
    // the page index back.
    const uint32_t data[2] = {c->itemId, (uint32_t)(slot->m_page - 1)};
    FrameDragStart(frameId, 0, 0, DRAG_KIND_PAGE, data, sizeof(data));
}

} // namespace

// Layout handler of the grid's frame list: three slots to a row, filled from the top left. Items
// are in page order, so item i is page i + 1.
void BkCollectionGridPlace(TArray<uint32_t>* items, const FrameMsgSize* size) {
    if (!items || !size || !items->Count())
        return;
    // The first slot is measured for all of them, as every slot asks for the same size.
    const FrameVec2 slot = FrameCalcFitDims((*items)[0], FrameVec2{0, 0});
    float x = 0, y = size->rect.top;
    // The test avoids an unsigned wrap when there is no book and the count is 0.
    const uint32_t count = PageCount() > 1 ? PageCount() - 1 : 0;
    for (uint32_t i = 0; i < count && i < items->Count(); ++i) {
        // The row drops before its first slot is placed, because y is the slot's bottom edge. With
        // 64 unit slots and a top of 256, items 0 to 2 sit at y 192 and item 3 starts again at x
        // 0, y 128.
        if (i % 3 == 0) {
            x = 0;
            y -= slot.y;
        }
        FrameMove((*items)[i], FrameVec2{x, y}, slot);
        x += slot.x;
    }
}

// Measure handler matching BkCollectionGridPlace; both must use the same count and row length, or
// slots would fall outside the measured area. An empty list leaves the answer untouched.
void BkCollectionGridSize(TArray<uint32_t>* items, const FrameMsgCalcSize* size) {
    if (!items || !size || !size->answer || !items->Count())
        return;
    const FrameVec2 slot = FrameCalcFitDims((*items)[0], FrameVec2{0, 0});
    // Adding 2 before dividing by 3 rounds the rows up: 7 pages need 3 rows, which is 192 x 192
    // with 64 unit slots.
    const uint32_t count = PageCount() > 1 ? PageCount() - 1 : 0;
    *size->answer = FrameVec2{3 * slot.x, (float)((count + 2) / 3) * slot.y};
}

// Procedure of one slot. It shows the page given by message 70 and turns a press followed by
// enough movement into a drag.
int32_t BkCollectionSlotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    CCollectionSlot* slot = hdr->msgId == FRAME_MSG_CREATE ? nullptr : (CCollectionSlot*)CtlInstanceFind(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CCollectionSlot>(hdr)) {
                const uint32_t image = FrameCreate(frameId, 0x300, SLOT_FRAME, CtlImgProc, nullptr, nullptr);
                FrameSetDepthLayer(image, 0);
                FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
                const uint32_t picture = FrameCreate(frameId, 0x300, SLOT_PICTURE, BkPictureProc, nullptr, nullptr);
                FrameSetDepthLayer(picture, 1);
                FrameSetMouseFlags(picture, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CCollectionSlot>(hdr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            // Only a press on a draggable page is remembered, so moves over other slots do
            // nothing.
            if (slot && m && m->button == 0 && SlotDraggable(slot->m_page)) {
                slot->m_press = m->point;
                slot->m_pressing = true;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            // Releasing before the drag distance is reached drops the press.
            if (slot && m && m->button == 0)
                slot->m_pressing = false;
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            if (!slot || !m || !slot->m_pressing)
                break;
            const float dx = m->point.x - slot->m_press.x, dy = m->point.y - slot->m_press.y;
            // Moving by (2, 2) gives 8 and is still a click; (3, 0) gives 9 and starts the drag.
            // The page is tested again because it may have changed since the press.
            if (dx * dx + dy * dy >= DRAG_DISTANCE_SQ && SlotDraggable(slot->m_page))
                SlotStartDrag(frameId, slot);
            break;
        }
        case FRAME_MSG_DRAG_END:
            FrameDestroyDragFrame();
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                FrameRect margins = {0, 0, size->width, size->height};
                FrameMarginsParams none = {};
                if (const uint32_t image = FrameGetChild(frameId, SLOT_FRAME))
                    FrameSetMargins(image, 0x60, &margins, &none);
                // Both structures went to the first call by non-const address, so they are filled
                // afresh for the picture.
                margins = {0, 0, size->width, size->height};
                const uint32_t picture = FrameGetChild(frameId, SLOT_PICTURE);
                if (picture && FrameIsShown(picture)) {
                    none = {};
                    FrameSetMargins(picture, 2, &margins, &none);
                }
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{SLOT_SIZE, SLOT_SIZE}))
                return 1;
            break;
        // The message value is the page index itself, not a pointer.
        case 70:
            if (slot)
                SlotShow(frameId, slot, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Procedure of the grid: it wraps a frame list, gives it the handlers above, and refills it on
// message 70.
int32_t BkCollectionListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CCollectionList>(hdr)) {
                const uint32_t list = FrameCreate(frameId, 0x300, GRID_LIST, CtlFrameListProc, nullptr, nullptr);
                // The list calls these to place and measure its items, which is where the rows of
                // three come from.
                CtlSendMsg82Value(list, (uintptr_t)(CtlFrameListLayoutHandler)BkCollectionGridPlace);
                CtlSendMsg83Value(list, (uintptr_t)(CtlFrameListMeasureHandler)BkCollectionGridSize);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CCollectionList>(hdr);
            break;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t list = FrameGetChild(frameId, GRID_LIST))
                    FrameMove(list, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t list = FrameGetChild(frameId, GRID_LIST);
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The list's fitted size, computed for the space on offer, becomes the grid's own
            // answer.
            if (list && calc && BkAnswerSize(msg, FrameCalcFitDims(list, calc->maxDims)))
                return 1;
            break;
        }
        case 70: {
            const uint32_t list = FrameGetChild(frameId, GRID_LIST);
            if (!list)
                return 0;
            // Sent ahead of the refill below, which adds a slot for every page again rather than
            // updating the old ones.
            CtlSendMsg70(list);
            // Starts at 1 because index 0 has no slot. The page number serves as the item's code
            // and is also sent to the slot, which then shows its picture.
            for (uint32_t p = 1; p < PageCount(); ++p)
                if (const uint32_t slot =
                        CtlFrameListAddItem(list, 0x300, (int32_t)p, BkCollectionSlotProc, nullptr))
                    FrameSendMessage(slot, 70, (void*)(intptr_t)p, nullptr);
            // The number of rows may have changed with the page count, so the size is asked for
            // again.
            FrameRequestResize(frameId);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Procedure of the book frame: it owns the background and the grid, takes dropped page items, and
// refills the grid whenever the book's state changes.
int32_t BkCollectionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id is tested, so the query also works with a header that names no
    // frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        if (query->styles)
            *query->styles |= 0x20;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CCollection>(hdr)) {
                // No art row has the mask bit of kind 2, so this loads nothing; its effect is to
                // release the art of the book shown before.
                BkArtLoad(2);
                const uint32_t background = FrameCreate(frameId, 0, COLL_BACKGROUND, CtlImgProc, nullptr, nullptr);
                FrameSetMouseFlags(background, 0, 0xFFFFFFFF);
                char16_t path[8];
                FileIdToPath(path, ART_BACKGROUND);
                // If the texture is missing the background stays empty, and the grid is still
                // created.
                if (HGrTexture texture = GrTextureCreateFromFile(path, 0x30)) {
                    const uint32_t op = 7, layer = 0x192;
                    CtlImgImage shown = {};
                    shown.material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0x3E0, 0);
                    shown.texSize = FrameVec2{1, 0.5f};
                    shown.dims = FrameVec2{256, 512};
                    FrameSendMessage(background, 72, &shown, nullptr);
                    // Both handles belong to this block and are closed once the background has
                    // been sent the image.
                    HandleCloseSafe(shown.material);
                    HandleClose(texture);
                }
                FrameCreate(frameId, 0x300, COLL_GRID, BkCollectionListProc, nullptr, nullptr);
                FrameSubclass(frameId, UiCtlDlgProc, DIALOG_FLAGS);
                FrameSetMouseFlags(frameId, 8, 0);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CCollection>(hdr);
            break;
        case FRAME_MSG_CLOSE:
            // The window decides: it closes itself and this frame with it.
            FrameNotifyParent(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
            return 1;
        case FRAME_MSG_DROP: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            // The drag's data is the item's id held in the pointer, not an address. The drop only
            // notifies the parent; no slot is changed here.
            if (drag && drag->type == DRAG_KIND_ITEM) {
                const int32_t page = BkItemGetPage((uint32_t)(uintptr_t)drag->data);
                if (page != -1)
                    FrameNotifyParent(frameId, BK_NOTIFY_INSERT_PAGE, (void*)(intptr_t)page, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            // Accepts a loose item only when its page belongs to this book and has not been found
            // yet; otherwise 0 refuses the drop.
            if (drag && drag->result)
                *drag->result = drag->type == DRAG_KIND_ITEM &&
                                        InsertablePage((uint32_t)(uintptr_t)drag->data) != -1
                                    ? ACCEPT_INSERT
                                    : 0;
            return 0;
        }
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                FrameRect margins = {0, 0, size->width, size->height};
                FrameMarginsParams none = {};
                if (const uint32_t background = FrameGetChild(frameId, COLL_BACKGROUND))
                    FrameSetMargins(background, 0x60, &margins, &none);
                margins = {0, 0, size->width, size->height};
                none = {};
                if (const uint32_t grid = FrameGetChild(frameId, COLL_GRID))
                    FrameSetMargins(grid, 2, &margins, &none);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{256, 256}))
                return 1;
            break;
        case BK_MSG_OPEN:
            if (const char16_t* name = BkUtilGetBookName())
                FrameSetTitle(frameId, name);
            // Opening differs from a refresh only by setting the title; the grid is filled in the
            // same way.
            [[fallthrough]];
        case BK_MSG_REFRESH:
        case BK_MSG_INVENTORY:
            // The whole grid is rebuilt, so the number of slots, their pictures and their dimming
            // all follow the current book data.
            if (const uint32_t grid = FrameGetChild(frameId, COLL_GRID)) {
                FrameEnable(grid, 1);
                FrameSendMessage(grid, 70, nullptr, nullptr);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
