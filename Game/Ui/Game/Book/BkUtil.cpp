// BkUtil: the book window's context, its page helpers and what it reads and sends
// outside itself. The helpers answer from the open book's row and the item module; a
// page index outside the book is reported and answers as a page that was never found.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/Book/BkLocal.h"
#include "Game/Ui/Ui.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Owned here: set by BkContextCreate, freed and cleared by BkContextDestroy, and null in between.
BookContext* s_context;

// The entries are matched to BkSources by position. Several neighbours share a signature, such as
// getBook and getPageMask, so a swapped pair would still compile.
const BkSources s_defaults = {
    ConstItemGetBook,
    ItemCliGetBook,
    ItemCliGetBookPage,
    ItemCliGetBookCell,
    ItemCliFindItemByValue,
    ItemCliGetDetailValue,
    [](uint32_t itemId) -> const char16_t* {
        const char16_t *name = nullptr, *description = nullptr;
        ItemCliGetNameEx(itemId, 0, 0, 0, &name, &description);
        return name;
    },
    ItemCliBookRequest,
    ItemCliBookPutRequest,
    ItemCliBookTakeRequest,
    CharCliAgentGetControlled,
    AvAgentPlaySoundFile,
    [](const char16_t* path, uint32_t flags) { UiPlaySound(path, flags); },
    MissionCliGetMap,
    TimeGetMs,
};
BkSources s_sources = s_defaults;

const ConstItemBook* OpenRow() {
    BookContext* c = BkContextGet();
    // ITEM_BOOKS, the value before the first open, is caught here as well, so the table is not
    // asked for a row past its end.
    if (!c || c->book >= ITEM_BOOKS)
        return nullptr;
    return s_sources.bookRow(c->book);
}

} // namespace

BkSources* BkGetSources() {
    return &s_sources;
}

void BkSourcesReset() {
    s_sources = s_defaults;
}

void BkLogBad(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off. The result is logged through %s, so percent signs in
    // it are not read as formats again.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsgAnsi(LOG_ERROR, "Book: %s", text);
}

void BkPlayUiSound(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    s_sources.uiPlaySound(path, 0);
}

void BkContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    if (s_context)
        return;
    s_context = new BookContext{};
    // Both values lie one past their tables and mean that no book is open; a zero would name the
    // first row.
    s_context->book = ITEM_BOOKS;
    s_context->bookDef.bookType = BOOK_KINDS;
}

void BkContextDestroy() {
    ASSERTMSG(s_context, "s_context");
    delete s_context;
    s_context = nullptr;
}

BookContext* BkContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

const ItemPageDef* BkUtilRowPages(const ConstItemBook* row, uint32_t* count) {
    *count = 0;
    // Both list pointers must be set and in order, since the count is their distance: 40 words
    // apart gives 10 entries of four words. Fewer than four words gives no pages.
    if (!row || !row->list1 || !row->list2 || row->list2 <= row->list1)
        return nullptr;
    *count = (uint32_t)((row->list2 - row->list1) / 4);
    return *count ? (const ItemPageDef*)row->list1 : nullptr;
}

uint32_t BkUtilGetPageDefCount() {
    uint32_t count = 0;
    BkUtilRowPages(OpenRow(), &count);
    return count;
}

BookPageInfo BkUtilGetPageInfo(int32_t pageIndex) {
    BookPageInfo info = {};
    info.pageIndex = pageIndex;
    BookContext* c = BkContextGet();
    if (!c)
        return info;
    // The contents page has no row entry, so pageDef, item and texts stay empty; it counts as
    // found once a book has set pageCount.
    if (pageIndex == PAGE_INDEX_TOC) {
        info.found = c->bookDef.pageCount != 0;
        return info;
    }
    uint32_t count = 0;
    const ItemPageDef* pages = BkUtilRowPages(OpenRow(), &count);
    const bool inBook = pageIndex > 0 && (uint32_t)pageIndex - 1 < count;
    ASSERTMSG(inBook, "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    if (!inBook)
        return info;
    const uint32_t page = (uint32_t)pageIndex - 1;
    // Page index 3 is bit 2, so a mask of 0x5 marks it found and page index 2 not. The test
    // against 32 keeps the shift within the mask's width.
    info.found = page < 32 && (c->bookDef.pageMask >> page) & 1;
    info.pageDef = &pages[page];
    info.itemId = BkUtilGetPageItem(pageIndex);
    ItemBookCell cell = {};
    if (s_sources.getPageText(c->itemId, page, &cell)) {
        info.title = cell.text[0];
        info.unknownTitle = cell.text[1];
        info.text = cell.text[2];
        info.hint = cell.text[3];
    }
    return info;
}

const char16_t* BkUtilGetPageTitle(const BookPageInfo& info) {
    if (info.pageIndex == PAGE_INDEX_TOC)
        return TextMakeCoded(BK_TEXT_TOC_TITLE);
    // A page not yet found prefers its substitute title and falls back to the real one. The result
    // can be null, which callers must handle.
    if (!info.found && info.unknownTitle)
        return info.unknownTitle;
    return info.title;
}

uint32_t BkUtilGetPageItem(int32_t pageIndex) {
    if (pageIndex <= PAGE_INDEX_TOC)
        return 0;
    uint32_t count = 0;
    const ItemPageDef* pages = BkUtilRowPages(OpenRow(), &count);
    // This also covers a null page list, because the count is then 0 and no index passes.
    if ((uint32_t)pageIndex - 1 >= count)
        return 0;
    const uint32_t kind = pages[pageIndex - 1].kind;
    return kind == BOOK_PAGE_NO_KIND ? 0 : s_sources.findInventoryItem(kind, 0);
}

const char16_t* BkUtilGetBookName() {
    BookContext* c = BkContextGet();
    return c && c->itemId ? s_sources.getBookName(c->itemId) : nullptr;
}

int32_t BkItemGetPage(uint32_t itemId) {
    uint32_t defId = 0;
    if (!s_sources.getItemDefId(itemId, &defId))
        return -1;
    uint32_t count = 0;
    const ItemPageDef* pages = BkUtilRowPages(OpenRow(), &count);
    for (uint32_t i = 0; i < count; ++i)
        if (pages[i].kind == defId)
            return (int32_t)pages[i].page + 1;
    return -1;
}
