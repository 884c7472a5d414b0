// BkMain: the book window frame. It keeps the book context, picks the kind frame of the
// open book (child 0) and turns the kind frame's notifications into the item module's
// requests. A book value or row the table cannot serve (a server value) opens nothing and
// closes the window, as another open would replace it; the page mask is trimmed to the
// book's pages.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/Book/BkLocal.h"

namespace {

// Runs the outer book window: it fills the shared book context from an item and its book row,
// hosts the kind frame as child 0 and relays between that frame and the data sources. An open
// request or a change of the open item leads to BkMainOpenBook, which writes the context before it
// messages the kind frame, because that message carries no data. What the kind frame asks for
// comes back through OnNotify, and item messages arrive through OnUiMessage. The context lives
// from the frame's create message to its destroy message, and the handlers return early without
// one.
class CBookFrame final : public CCtlInstance {};

constexpr uint32_t KIND_FRAME_STYLES = 0x200;
constexpr uint32_t SERVER_SOUND_FLAGS = 4;

// The kind the scroll window will fill: until it exists, a frame that loads its kind's
// art and answers the book protocol with nothing.
template <uint32_t Kind>
int32_t BkEmptyKindProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE)
        BkArtLoad(Kind);
    return FrameDefProc(hdr, msg, result);
}

// Indexed by bookType, so the order is part of the data format. The table is writable because
// BkMainSetKindProc swaps entries at run time.
FrameProc s_bookProc[BOOK_KINDS] = {BkBookProc, BkEmptyKindProc<1>, BkCollectionProc, BkNoteProc};

// Subscribed one by one on create. Each id also needs its case in BkMainProc and in OnUiMessage,
// or it ends in the default procedure.
const uint32_t s_uiMessages[] = {UI_MSG_ITEM_PUT, UI_MSG_ITEM_TAKEN, UI_MSG_ITEM_309, UI_MSG_ITEM_CHANGED,
                                 UI_MSG_PREF_FLAG};

void PlayOnControlled(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    BkSources* sources = BkGetSources();
    sources->agentPlaySound(sources->controlledAgent(), path, SERVER_SOUND_FLAGS);
}

// The message carries no data, so the kind frame has to read the context again. Before the first
// book is opened there is no child 0 and nothing is sent.
void SendToKind(uint32_t frameId, uint32_t msgId) {
    if (const uint32_t kind = FrameGetChild(frameId, 0))
        FrameSendMessage(kind, msgId, nullptr, nullptr);
}

void OnNotify(uint32_t frameId, const FrameMsgNotify* notify) {
    if (notify->childCode != 0)
        return;
    BookContext* c = BkContextGet();
    if (!c)
        return;
    // The page index travels as a number inside the pointer. It is not an address and must not be
    // dereferenced.
    const int32_t pageIndex = (int32_t)(intptr_t)notify->notifyData;
    switch (notify->notifyId) {
        case BK_NOTIFY_CLOSE:
            FrameClose(frameId);
            break;
        case BK_NOTIFY_ACTION:
            BkGetSources()->bookAction(c->itemId);
            break;
        case BK_NOTIFY_REMOVE_PAGE: {
            ASSERTMSG(pageIndex != PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
            ASSERTMSG(pageIndex < (int32_t)c->bookDef.pageCount, "pageIndex < context->bookDef.pageCount");
            // Repeats the asserted range as a plain test, so a bad index sends no request even
            // where the assert lets execution go on. With 5 entries pageCount is 6: index 5 is the
            // last one accepted and goes out as entry 4.
            if (pageIndex <= PAGE_INDEX_TOC || pageIndex >= (int32_t)c->bookDef.pageCount)
                break;
            // No target slot: the server chooses where the page goes.
            BkGetSources()->removePage(c->itemId, (uint32_t)pageIndex - 1, -1, (uint32_t)-1);
            break;
        }
        case BK_NOTIFY_INSERT_PAGE: {
            // Zero means there is no item to insert for this page, so no request is made.
            const uint32_t pageItem = BkUtilGetPageItem(pageIndex);
            if (!pageItem)
                break;
            ASSERTMSG(pageIndex != PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
            ASSERTMSG(pageIndex < (int32_t)c->bookDef.pageCount, "pageIndex < context->bookDef.pageCount");
            if (pageIndex <= PAGE_INDEX_TOC || pageIndex >= (int32_t)c->bookDef.pageCount)
                break;
            BkGetSources()->insertPage(c->itemId, pageItem, (uint32_t)pageIndex - 1);
            break;
        }
        default:
            break;
    }
}

// The meaning of the words depends on the message: the item id is the second word when an item is
// taken but the first when it is changed. A null pointer is tolerated in each case.
void OnUiMessage(uint32_t frameId, uint32_t msgId, const uint32_t* words) {
    BookContext* c = BkContextGet();
    if (!c)
        return;
    switch (msgId) {
        case UI_MSG_ITEM_PUT:
            SendToKind(frameId, BK_MSG_INVENTORY);
            break;
        case UI_MSG_ITEM_TAKEN:
            if (words && words[1] == c->itemId)
                FrameClose(frameId);
            else
                SendToKind(frameId, BK_MSG_INVENTORY);
            break;
        case UI_MSG_ITEM_309:
            if (words && words[0])
                PlayOnControlled(words[0]);
            FrameClose(frameId);
            break;
        case UI_MSG_ITEM_CHANGED:
            // Passing isNew as false matters: the same item opened as new would close the window.
            // The test for item 0 keeps a change message from opening anything while the context
            // names no item.
            if (words && c->itemId && words[0] == c->itemId)
                BkMainOpenBook(frameId, words[0], false, 0);
            break;
        case UI_MSG_PREF_FLAG:
            if (words && words[0] == UI_DLG_PREF_NO_CLOSE_KEY)
                UiRegisterCloseKey(frameId, true, true);
            break;
        default:
            break;
    }
}

} // namespace

FrameProc BkMainKindProc(uint32_t bookType) {
    return bookType < BOOK_KINDS ? s_bookProc[bookType] : nullptr;
}

// A null proc restores the built-in one from s_defaults, which must therefore match the initial
// s_bookProc. A window already open keeps its kind frame until the next BkMainOpenBook finds that
// its class differs.
void BkMainSetKindProc(uint32_t bookType, FrameProc proc) {
    static const FrameProc s_defaults[BOOK_KINDS] = {BkBookProc, BkEmptyKindProc<1>, BkCollectionProc,
                                                     BkNoteProc};
    if (bookType < BOOK_KINDS)
        s_bookProc[bookType] = proc ? proc : s_defaults[bookType];
}

void BkMainOpenBook(uint32_t frameId, uint32_t itemId, bool isNew, uint32_t soundFileId) {
    BookContext* c = BkContextGet();
    if (!c)
        return;
    BkSources* sources = BkGetSources();
    const uint32_t book = sources->getBook(itemId);
    // Opening the item that is already open works as a toggle and closes the window. Refreshes
    // skip this test.
    if (isNew && itemId == c->itemId) {
        FrameClose(frameId);
        return;
    }
    // The book value is the item's modifier, sent by the server: one the table has no
    // book for (33 stands for none) opens nothing.
    const ConstItemBook* row = book < ITEM_BOOKS ? sources->bookRow(book) : nullptr;
    // figure1 becomes the index into s_bookProc further down, so its range is settled here, before
    // the context is changed or a sound is played.
    if (!row || row->figure1 >= BOOK_KINDS) {
        BkLogBad("item %u names book %u, which has no kind", itemId, book);
        FrameClose(frameId);
        return;
    }
    if (soundFileId)
        PlayOnControlled(soundFileId);

    c->itemId = itemId;
    c->book = book;
    c->bookDef.flags = row->figure2;
    c->bookDef.fileId = row->fileId;
    c->bookDef.textId = row->text;
    c->bookDef.bookType = row->figure1;
    // The count call takes no argument, so the context must already name the new book when it is
    // made.
    const uint32_t entries = BkUtilGetPageDefCount();
    // One more than the entries, because page index p stands for entry p - 1: 5 entries give
    // indices 0 to 5.
    c->bookDef.pageCount = entries + 1;
    uint32_t mask = sources->getPageMask(itemId);
    // One bit per entry: 5 entries give 0x1F. From 32 entries on, the shift would be undefined for
    // a 32-bit value, so the full mask is used. A server mask of 0x43 against 0x1F loses 0x40 and
    // keeps 0x03.
    const uint32_t pagesMask = entries >= 32 ? 0xFFFFFFFFu : (1u << entries) - 1;
    if (mask & ~pagesMask) {
        BkLogBad("item %u: found pages 0x%x beyond the book's %u pages dropped", itemId, mask & ~pagesMask, entries);
        mask &= pagesMask;
    }
    c->bookDef.pageMask = mask;
    ASSERTMSG(MathBitCount(c->bookDef.pageMask) <= c->bookDef.pageCount,
              "MathBitCount(context->bookDef.pageMask) <= context->bookDef.pageCount");

    const FrameProc proc = s_bookProc[c->bookDef.bookType];
    uint32_t kind = FrameGetChild(frameId, 0);
    // A frame of the right class is kept and told to refresh. Another class cannot show this book
    // and has to make way, since both use child code 0.
    if (kind && !FrameHasClass(kind, proc)) {
        FrameDestroy(kind);
        kind = 0;
    }
    // A kind frame made for a refresh (the server changed the open item's book to one of
    // another kind) has shown no book yet: it opens it as new.
    bool created = false;
    if (!kind) {
        kind = FrameCreate(frameId, KIND_FRAME_STYLES, 0, proc, nullptr, nullptr);
        created = true;
    }
    if (kind)
        FrameSendMessage(kind, isNew || created ? BK_MSG_OPEN : BK_MSG_REFRESH, nullptr, nullptr);
}

int32_t BkMainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CBookFrame>(hdr)) {
                BkContextCreate();
                for (uint32_t id : s_uiMessages)
                    FrameSubscribe(frameId, id);
                UiRegisterCloseKey(frameId, true, true);
                FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            // The kind procedures here load art without freeing it, so the one release is this
            // one, when the window goes.
            if (CtlInstanceFind(hdr)) {
                BkArtFree();
                BkContextDestroy();
                CtlInstanceDestroy<CBookFrame>(hdr);
            }
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (msg && ((const FrameMsgKey*)msg)->key == UI_DLG_CLOSE_KEY) {
                FrameClose(frameId);
                return 0;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                OnNotify(frameId, (const FrameMsgNotify*)msg);
            return 0;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t kind = FrameGetChild(frameId, 0))
                    FrameMove(kind, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // The default answer is overwritten by the size the kind frame wants, so the window
            // fits whichever kind is open. Without a kind frame the default stands.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                if (const uint32_t kind = FrameGetChild(frameId, 0))
                    *calc->answer = FrameCalcFitDims(kind, calc->maxDims);
            return answer;
        }
        case BK_MSG_OPEN:
            // Two words: the item id, then the sound file id, where 0 means no sound.
            if (msg) {
                const uint32_t* words = (const uint32_t*)msg;
                BkMainOpenBook(frameId, words[0], true, words[1]);
            }
            return 0;
        case UI_MSG_ITEM_PUT:
        case UI_MSG_ITEM_TAKEN:
        case UI_MSG_ITEM_309:
        case UI_MSG_ITEM_CHANGED:
        case UI_MSG_PREF_FLAG:
            OnUiMessage(frameId, hdr->msgId, (const uint32_t*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
