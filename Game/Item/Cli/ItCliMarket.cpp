// ItCliMarket: three small stores of the item context: the market lists (rows the
// server lists in six slots; windows learn only which slot changed), the file table
// (the content files items need, requested once each, with a notice per item when a
// batch has arrived) and the book cells (four short texts per row and column).
//
// Rows of the book table come from the server; a row at or above ITEM_BOOK_ROW_LIMIT is
// refused, so one message cannot ask for gigabytes. The file table's callback is with the
// downloader only while the table says so, and a reset takes it back.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Game/Download/Download.h"

using ItemClient::BookCell;
using ItemClient::CFileTable;
using ItemClient::FileDef;
using ItemClient::MarketList;
using ItemClient::MarketRow;

namespace {

constexpr uint32_t kFileRequestFlags = 20;
constexpr const char* kFileDefTag = "ItemClient::CFileTable::FileDef";

void BroadcastList(uint32_t list) {
    const uint32_t payload[1] = {list};
    FrameBroadcastMessage(UI_MSG_ITEM_MARKET_LIST, payload, nullptr);
}

// The downloader's completion of a batch: the waiting items hear that their files are
// there.
int FilesArrived() {
    ItemCliContext* c = ItemCliGetContext();
    if (!c)
        return 0;
    CFileTable& t = c->fileTable;
    if (t.notify)
        for (uint32_t i = 0; i < t.waiting.Count(); ++i) {
            const uint32_t payload[1] = {t.waiting.Data()[i]};
            FrameBroadcastMessage(UI_MSG_ITEM_FILES_ARRIVED, payload, nullptr);
        }
    for (FileDef* def = t.defs.Head(); def; def = t.defs.Next(def))
        def->done = 1;
    ArraySetCount(&t.waiting, 0);
    t.registered = false;
    return 0;
}

void FreeCell(BookCell* cell) {
    for (char16_t*& text : cell->text) {
        MemFree(text);
        text = nullptr;
    }
}

} // namespace

namespace ItemClient {

CFileTable::CFileTable()
    : defs(offsetof(FileDef, link)), pool{}, scratch(16), waiting(64), registered(false), notify(false) {
    PoolInit(&pool);
    HashSetSlotCount(&defs, 8);
}

} // namespace ItemClient

// ---- market lists -----------------------------------------------------------------------------------
void ItemCliMarketAddPending(ItemCliContext* c, uint32_t itemId, uint32_t first, uint32_t second, uint32_t age) {
    ArrayAdd(&c->marketPending, MarketRow{itemId, first, second, TimeGetSeconds() - age});
}

void ItemCliMarketCommit(ItemCliContext* c, uint32_t list, uint32_t value) {
    if (list >= ItemClient::ITEM_MARKET_LISTS) {
        ItemCliRefuse("ItemCliMarketCommit: list %u out of range", list);
        return;
    }
    MarketList*& slot = c->marketLists[list];
    if (!slot)
        slot = new MarketList();
    ArrayClear(&slot->rows);
    slot->value = 0;
    if (c->marketPending.Count()) {
        // The list takes the pending rows' storage over.
        std::swap(slot->rows, c->marketPending);
        ArraySetCount(&c->marketPending, 0);
    }
    slot->value = value;
    BroadcastList(list);
}

void ItemCliMarketRemoveItem(ItemCliContext* c, uint32_t itemId) {
    for (uint32_t list = 0; list < ItemClient::ITEM_MARKET_LISTS; ++list) {
        MarketList* l = c->marketLists[list];
        if (!l)
            continue;
        for (uint32_t i = 0; i < l->rows.Count(); ++i)
            if (l->rows.Data()[i].itemId == itemId) {
                l->rows.Data()[i] = l->rows.Data()[l->rows.Count() - 1];
                ArraySetCount(&l->rows, l->rows.Count() - 1);
                BroadcastList(list);
                break;
            }
    }
}

void ItemCliMarketClear(ItemCliContext* c) {
    for (uint32_t list = 0; list < ItemClient::ITEM_MARKET_LISTS; ++list)
        if (c->marketLists[list]) {
            delete c->marketLists[list];
            c->marketLists[list] = nullptr;
            BroadcastList(list);
        }
    ArrayClear(&c->marketPending);
}

// ---- the file table ---------------------------------------------------------------------------------
void ItemCliFileTableAdd(ItemCliContext* c, uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    CFileTable& t = c->fileTable;
    bool anyNew = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (HashFindDword(&t.defs, fileIds[i]))
            continue;
        FileDef* def = new (PoolAlloc(&t.pool, sizeof(FileDef), kFileDefTag)) FileDef{fileIds[i], 0, {}};
        t.defs.Add(def, HashKeyDword(fileIds[i]));
        anyNew = true;
    }
    if (!anyNew)
        return;
    DownloadRequestFiles(count, fileIds, kFileRequestFlags);
    if (!t.notify)
        return;
    // The item waits first and the table counts the callback as registered before the
    // downloader sees it: a callback that runs at once (no batch open) then gives this
    // item its notice and leaves the table unregistered, ready for the next batch.
    ArrayAdd(&t.waiting, itemId);
    if (!t.registered) {
        t.registered = true;
        DownloadCallWhenDone(FilesArrived, false);
    }
}

void ItemCliFileTableClear(ItemCliContext* c) {
    CFileTable& t = c->fileTable;
    while (FileDef* def = t.defs.Head()) {
        t.defs.Remove(def);
        PoolFree(&t.pool, def);
    }
    if (t.registered) {
        DownloadCancelCallWhenDone(FilesArrived);
        t.registered = false;
    }
    t.notify = false;
    ArrayClear(&t.waiting);
}

void ItemCliEnableFileNotify() {
    if (ItemCliContext* c = ItemCliGetContext())
        c->fileTable.notify = true;
}

// ---- book cells ---------------------------------------------------------------------------------------
void ItemCliBookSetCell(ItemCliContext* c, uint32_t row, uint32_t column, const char16_t* const texts[4]) {
    if (row >= ItemClient::ITEM_BOOK_ROW_LIMIT) {
        ItemCliRefuse("ItemCliBookSetCell: book row %u at or above %u refused", row, ItemClient::ITEM_BOOK_ROW_LIMIT);
        return;
    }
    if (column > 0xFF) {
        ItemCliRefuse("ItemCliBookSetCell: column %u refused", column);
        return;
    }
    while (c->bookCells.Count() <= row)
        ArrayAdd(&c->bookCells, (TArray<BookCell>*)nullptr);
    TArray<BookCell>*& rowCells = c->bookCells.Data()[row];
    if (!rowCells)
        rowCells = new TArray<BookCell>(16);
    TArray<BookCell>& cells = *rowCells;
    while (cells.Count() <= column)
        ArrayAdd(&cells, BookCell{});
    BookCell& cell = cells.Data()[column];
    FreeCell(&cell);
    for (unsigned i = 0; i < 4; ++i)
        cell.text[i] = texts[i] ? StrDup(texts[i]) : nullptr;
}

void ItemCliBooksDestroy(ItemCliContext* c) {
    for (TArray<BookCell>* cells : c->bookCells) {
        if (!cells)
            continue;
        for (BookCell& cell : *cells)
            FreeCell(&cell);
        delete cells;
    }
    ArrayClear(&c->bookCells);
}

bool ItemCliGetBookCell(uint32_t itemId, uint32_t column, ItemBookCell* cell) {
    *cell = {};
    ItemCliContext* c = ItemCliGetContext();
    const uint32_t row = ItemCliGetBook(itemId);
    if (!c || row >= c->bookCells.Count() || !c->bookCells.Data()[row])
        return false;
    const TArray<BookCell>& cells = *c->bookCells.Data()[row];
    if (column >= cells.Count())
        return false;
    const BookCell& stored = cells.Data()[column];
    if (!stored.text[0] && !stored.text[1] && !stored.text[2] && !stored.text[3])
        return false;
    for (unsigned i = 0; i < 4; ++i)
        cell->text[i] = stored.text[i];
    return true;
}
