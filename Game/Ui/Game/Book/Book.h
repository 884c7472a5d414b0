// Book: the book window, the game view's child 10. A book item names a row of the book
// table; the window shows that book in one of four kind frames (child 0), of which the
// page-flipping book lives here too. Every change of a book's state is the server's: the
// window only sends requests through the item module and redraws when items change.
//
// Guarantees: a book value or table row that names no book (a server value) opens
// nothing and closes an open window, so nothing indexes the book table, the kind table or
// the art table out of range; found-page bits beyond a book's pages are logged and
// dropped. The context and the art manager live exactly as long as the window.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstItem.h"
#include "Game/Item/Cli/ItemCli.h"

#include <cstdint>

constexpr int32_t PAGE_INDEX_TOC = 0;
constexpr unsigned BOOK_KINDS = 4;      // rows of s_bookProc
constexpr unsigned BOOK_MAX_PAGES = 18; // page entries of the largest row
constexpr uint32_t BOOK_PAGE_NO_KIND = 0xFFFFFFFF;

// Book window messages (the book-kind protocol between the window and child 0).
enum : uint32_t {
    BK_MSG_OPEN = 70,      // window: {item id, sound file id}; kind frame: a new book
    BK_MSG_REFRESH = 71,   // the open book changed (same kind frame)
    BK_MSG_INVENTORY = 72, // the inventory changed: which loose pages the player holds
};
// Notifications of a kind frame to the window.
enum : uint32_t {
    BK_NOTIFY_CLOSE = 6,
    BK_NOTIFY_ACTION = 7,
    BK_NOTIFY_REMOVE_PAGE = 8, // data: page index
    BK_NOTIFY_INSERT_PAGE = 9, // data: page index
};
// Sounds and art file ids.
enum : uint32_t {
    BK_SOUND_TURN = 332789,
    BK_SOUND_DROP = 332785,
    BK_SOUND_TURN_SEVERAL = 332791,
    BK_CURSOR_ART = 134684,
    BK_TEXT_TOC_TITLE = 71972,
};

// One page entry of a book row (four words each).
struct ItemPageDef {
    uint32_t kind;  // definition id of the loose page item; BOOK_PAGE_NO_KIND: none
    uint32_t page;  // 0-based, equal to the entry's position
    uint32_t flags; // 1 composite picture, 2 small picture, 4 may be taken out
    uint32_t fileId;
};
static_assert(sizeof(ItemPageDef) == 16);

struct BookDef {
    uint32_t flags;
    uint32_t fileId;
    uint32_t textId;
    uint32_t bookType; // 4 before the first open
    uint32_t pageCount; // page entries + 1 (page index 0 is the contents page)
    uint32_t pageMask;  // bit n: page index n + 1 was found
};
struct BookContext {
    uint32_t itemId; // 0 before the first open
    uint32_t book;   // ITEM_BOOKS before the first open
    BookDef bookDef;
};
struct BookPageInfo {
    int32_t pageIndex;
    uint32_t itemId; // the loose page item the player holds, 0 none
    bool found;
    const char16_t* title;
    const char16_t* unknownTitle;
    const char16_t* text;
    const char16_t* hint;
    const ItemPageDef* pageDef; // null for the contents page
};

// What the window reads and sends outside itself; tests replace entries.
struct BkSources {
    const ConstItemBook* (*bookRow)(unsigned book);
    uint32_t (*getBook)(uint32_t itemId);
    uint32_t (*getPageMask)(uint32_t itemId);
    bool (*getPageText)(uint32_t itemId, uint32_t page, ItemBookCell* cell);
    uint32_t (*findInventoryItem)(uint32_t defId, uint32_t prevItemId);
    bool (*getItemDefId)(uint32_t itemId, uint32_t* defId);
    const char16_t* (*getBookName)(uint32_t itemId);
    void (*bookAction)(uint32_t itemId);
    void (*insertPage)(uint32_t itemId, uint32_t pageItemId, uint32_t page);
    void (*removePage)(uint32_t itemId, uint32_t page, int32_t bagSlot, uint32_t slot);
    uint32_t (*controlledAgent)();
    void (*agentPlaySound)(uint32_t agent, const char16_t* path, uint32_t flags);
    void (*uiPlaySound)(const char16_t* path, uint32_t flags);
    uint32_t (*missionMap)();
    uint32_t (*timeMs)();
};
BkSources* BkGetSources();
void BkSourcesReset();

// ---- the window (BkMain) ----------------------------------------------------------------
int32_t BkMainProc(const FrameMsgHdr* hdr, void* msg, void* result);
void BkMainOpenBook(uint32_t frameId, uint32_t itemId, bool isNew, uint32_t soundFileId);
void BkContextCreate();
void BkContextDestroy();
BookContext* BkContextGet(); // null (after a report) without a window
// The kind frame procedure of a book kind (null past the table).
FrameProc BkMainKindProc(uint32_t bookType);
// Tests put frames of their own in place of the kinds other windows own.
void BkMainSetKindProc(uint32_t bookType, FrameProc proc);

// ---- page helpers (BkUtil) ----------------------------------------------------------------
BookPageInfo BkUtilGetPageInfo(int32_t pageIndex);
const char16_t* BkUtilGetPageTitle(const BookPageInfo& info);
uint32_t BkUtilGetPageItem(int32_t pageIndex);
const char16_t* BkUtilGetBookName();
uint32_t BkUtilGetPageDefCount();
int32_t BkItemGetPage(uint32_t itemId);
// The row's page entries (null and 0 for a row without them).
const ItemPageDef* BkUtilRowPages(const ConstItemBook* row, uint32_t* count);

// ---- art, buttons and text controls (BkArt, BkControls) ----------------------------------
constexpr unsigned ART_FILES = 11;
struct BkArtRow {
    uint32_t width, height;
    uint32_t kindMask;
    uint32_t fileId;
};
const BkArtRow* BkArtGetRow(uint32_t art); // null past the table
void BkArtLoad(uint32_t kind);
void BkArtFree();
bool BkArtIsLoaded(uint32_t art); // tests: whether the manager holds a material for the row
HGrMaterial BkArtGetMaterial(uint32_t art); // a second handle; the caller closes it
FrameVec2 BkArtGetDims(uint32_t art);
void BkArtDrawCorner(uint32_t frameId, bool mirrored, const float rect[4]);
// The corner's rectangle {x0, y0, x1, y1} in a content rectangle {l, b, r, t} (y up).
void BkArtCornerRect(bool mirrored, const float rect[4], float out[4]);
int32_t BkArtCurlLeftProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkArtCurlRightProc(const FrameMsgHdr* hdr, void* msg, void* result);
bool BkArtCurlMirrored(bool right);

struct BkPictureRecord { // BkPictureProc message 70
    uint32_t fromFile;
    uint32_t fileId;
    uint32_t sizeMode; // 0 small 64 x 64, 1 large 240 x 330
    uint32_t dim;
};
int32_t BkPictureProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkCornerButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t BK_CORNER_STYLE_CLOSE = 0x800000;
constexpr uint32_t BK_CORNER_STYLE_TOC = 0x1000000;
// The corner button's image: 2 disabled or pushed, 1 hovered, else 0.
uint32_t BkCornerButtonImage(bool enabled, bool pushed, bool hovered);
int32_t BkSmallButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : uint32_t { BK_SMALL_MSG_STATE = 81, BK_SMALL_MSG_KIND = 82, BK_SMALL_MSG_QUERY = 83 };
// The small button's image, or -1 when nothing is drawn.
int32_t BkSmallButtonImage(uint32_t state, uint32_t kind, bool enabled, bool pushed, bool hovered);
int32_t BkScrollBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkViewProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkText12Proc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkText13Proc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkText14Proc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkTextMlProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the page-flipping book (BkBook) -------------------------------------------------------
int32_t BkBookProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkSheetProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkPageHostProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkPageBaseProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkPicturePageProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkTextPageProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The contents pages: the flipping book's contents half (message 72: a BkTocRange, listing
// pages first to term - 1, or the title page when the range is empty) and its list entry
// (message 70: the page index). Entries notify 6 (insert the page) and 7 (open it); the
// half passes them on with the page index as data.
int32_t BkTocProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkTocEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The note (book kind 3): one sheet with the text of page 1 and a close button. Its page
// takes message 72 with the page index to show.
int32_t BkNoteProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkNotePageProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The collection book (book kind 2): a dialog with a grid of page slots, three to a row.
// Drops of loose page items (drag kind 5) insert them; a found page that may be taken out
// drags from its slot as kind 1 with {book item, page index - 1}.
int32_t BkCollectionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkCollectionListProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t BkCollectionSlotProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Sheet message 70.
struct BkSheetLayoutMsg {
    float position;
    uint32_t isFront;
    uint32_t side;
};
// The contents pages' range record (message 72 to a contents host).
struct BkTocRange {
    uint32_t first, term, side;
};
