// BkTestBooks: a book table shaped as the game's (the kinds, flags and page counts of its
// rows, the empty rows 5 and 16 to 19) and a small world of items around the book window:
// which item holds which book and found pages, the loose pages the inventory holds, the
// page texts the server sent, and a record of every request and sound the window makes.
#pragma once

#include "Base/Rtl/File.h"
#include "Game/Ui/Game/Book/BkLocal.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BkTestBooks {

// Builds an in-memory book table and answers the book window's data queries from static maps.
// Table expands each compact row into page entries and a ConstItemBook that points at them;
// World::Install then points the callbacks of BkGetSources at that table and at the maps. A test
// sets World::s_table, calls Install, fills the maps, drives a window and compares what s_calls or
// s_sounds recorded. Install empties the maps and records, so a test has to fill them after it.
struct RowShape {
    uint32_t bookType, flags, textId, fileId, pages, firstKind, pageFlags, firstFile;
};
// Marks a row whose pages have no loose item; Shape copies it to each page instead of counting up
// from it.
constexpr uint32_t NONE = BOOK_PAGE_NO_KIND;
// Rows 0 to 32; an empty row is {4, ...} with no pages.
inline const RowShape kRows[ITEM_BOOKS] = {
    {0, 1, 100298, 0, 4, 26, 4, 301},       {3, 0, 100298, 0, 3, 40, 0, 0},
    {2, 0, 100298, 0, 3, 2982, 0, 0},       {1, 0, 100298, 0, 1, 50, 0, 311},
    {2, 0, 100298, 0, 7, 60, 7, 321},       {4, 0, 0, 0, 0, 0, 0, 0},
    {2, 1, 100298, 0, 6, 70, 5, 331},       {0, 1, 100298, 0, 13, NONE, 0, 341},
    {0, 0, 100298, 0, 18, NONE, 0, 371},    {0, 0, 100298, 0, 18, NONE, 0, 371},
    {0, 0, 100298, 0, 16, NONE, 0, 411},    {0, 0, 100298, 0, 16, NONE, 0, 411},
    {1, 0, 100298, 0, 9, 80, 5, 451},       {3, 0, 100298, 0, 1, NONE, 0, 0},
    {3, 0, 100298, 0, 1, NONE, 0, 0},       {3, 0, 100298, 0, 1, NONE, 0, 0},
    {4, 0, 0, 0, 0, 0, 0, 0},               {4, 0, 0, 0, 0, 0, 0, 0},
    {4, 0, 0, 0, 0, 0, 0, 0},               {4, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 77031, 339651, 6, NONE, 0, 501}, {0, 3, 77195, 339653, 6, NONE, 0, 521},
    {0, 3, 76972, 339655, 6, NONE, 0, 541}, {0, 3, 77149, 339657, 6, NONE, 0, 561},
    {0, 3, 82779, 346497, 5, NONE, 0, 581}, {0, 0, 100298, 0, 11, NONE, 0, 601},
    {0, 0, 100298, 0, 11, NONE, 0, 601},    {0, 0, 100298, 0, 17, NONE, 0, 631},
    {0, 0, 100298, 0, 17, NONE, 0, 631},    {0, 0, 100298, 0, 18, NONE, 0, 671},
    {0, 0, 100298, 0, 18, NONE, 0, 671},    {0, 0, 100298, 0, 13, NONE, 0, 711},
    {3, 0, 100298, 0, 1, NONE, 0, 0},
};

// The rows hold raw pointers into words, so a copied Table would still point at the original's
// page entries, and the table must outlive its use through World::s_table.
struct Table {
    std::vector<uint32_t> words[ITEM_BOOKS];
    ConstItemBook rows[ITEM_BOOKS];
    // Row book's shape; the kinds run from firstKind (each kind's page in order; row 12
    // has three kinds of three pages), pictures are consecutive odd file ids.
    void Shape(uint32_t book, const RowShape& s) {
        // A row can be shaped again: the old entries go, and the pointers in rows are taken again
        // at the end because the inserts may reallocate.
        std::vector<uint32_t>& w = words[book];
        w.clear();
        for (uint32_t p = 0; p < s.pages; ++p) {
            // Row 0 counts 26, 27, 28, 29; row 12 gives 80 to its first three pages, then 81, then
            // 82.
            const uint32_t kind = s.firstKind == NONE ? NONE : s.firstKind + (book == 12 ? p / 3 : p);
            // Four words a page, the second a zero-based page number. Row 0's files are 301, 303,
            // 305 and 307; a row without a first file keeps 0 on each page.
            w.insert(w.end(), {kind, p, s.pageFlags, s.firstFile ? s.firstFile + 2 * p : 0});
        }
        const bool empty = s.bookType >= BOOK_KINDS;
        // The last two fields are the begin and end of the page words, both null for a row without
        // pages. An empty row carries ITEM_BOOKS in place of its own number.
        rows[book] = {empty ? ITEM_BOOKS : book, s.bookType, s.flags, s.textId, s.fileId,
                      w.empty() ? nullptr : w.data(), w.empty() ? nullptr : w.data() + w.size()};
    }
    Table() {
        for (uint32_t b = 0; b < ITEM_BOOKS; ++b)
            Shape(b, kRows[b]);
    }
};

// Bit 0 of the mask is page index 1, so 0x4 means that page 3 is found. The book is not
// range-checked, which lets a test hand the window a number beyond the table.
struct Item {
    uint32_t book;
    uint32_t mask;
};
// The source lambdas capture nothing, so all they read or record has to be static.
struct World {
    static inline Table* s_table;
    static inline std::map<uint32_t, Item> s_items;           // book items
    static inline std::map<uint32_t, uint32_t> s_inventory;   // definition id -> loose page item
    // The page is zero-based. Each vector needs four strings, since getPageText reads entries 0 to
    // 3 without looking at the size.
    static inline std::map<std::pair<uint32_t, uint32_t>, std::vector<std::u16string>> s_texts; // (book, page)
    static inline std::vector<std::string> s_calls;
    static inline std::vector<std::u16string> s_sounds;

    // Cuts each unit to its low byte, which is enough to compare with PathOf because that narrows
    // through this same function. Null gives an empty string.
    static std::string Path(const char16_t* path) {
        std::string s;
        for (; path && *path; ++path)
            s += (char)*path;
        return s;
    }
    static void Install() {
        s_items.clear();
        s_inventory.clear();
        s_texts.clear();
        s_calls.clear();
        s_sounds.clear();
        BkSourcesReset();
        BkSources* s = BkGetSources();
        // The table is read at the time of the call, so a row reshaped after Install is seen by
        // the next book opened.
        s->bookRow = [](unsigned book) -> const ConstItemBook* {
            return book < ITEM_BOOKS ? &s_table->rows[book] : nullptr;
        };
        // An unknown item answers ITEM_BOOKS, for which bookRow returns null. The count comes
        // first because operator[] would add the item to the map.
        s->getBook = [](uint32_t item) { return s_items.count(item) ? s_items[item].book : ITEM_BOOKS; };
        s->getPageMask = [](uint32_t item) { return s_items.count(item) ? s_items[item].mask : 0u; };
        // Texts are keyed by the item's book, so two items of one book share them. The cell is
        // cleared first, leaving null texts on failure.
        s->getPageText = [](uint32_t item, uint32_t page, ItemBookCell* cell) {
            *cell = {};
            if (!s_items.count(item))
                return false;
            auto it = s_texts.find({s_items[item].book, page});
            if (it == s_texts.end())
                return false;
            // An empty string is handed out as null. The other pointers lead into s_texts and hold
            // only until that entry is changed or cleared.
            for (unsigned i = 0; i < 4; ++i)
                cell->text[i] = it->second[i].empty() ? nullptr : it->second[i].c_str();
            return true;
        };
        // Holds at most one item per definition id, so a search continued from a previous item
        // ends: 27 after 0 may give 500, 27 after 500 gives 0.
        s->findInventoryItem = [](uint32_t defId, uint32_t prev) -> uint32_t {
            return !prev && s_inventory.count(defId) ? s_inventory[defId] : 0;
        };
        s->getItemDefId = [](uint32_t item, uint32_t* defId) {
            for (const auto& [def, id] : s_inventory)
                if (id == item) {
                    *defId = def;
                    return true;
                }
            *defId = 0;
            return false;
        };
        s->getBookName = [](uint32_t) -> const char16_t* { return nullptr; };
        // Requests are only written down; s_items and s_inventory stay as they are, so a test
        // makes the server's change itself.
        s->bookAction = [](uint32_t item) { s_calls.push_back("action " + std::to_string(item)); };
        s->insertPage = [](uint32_t item, uint32_t pageItem, uint32_t page) {
            s_calls.push_back("insert " + std::to_string(item) + " " + std::to_string(pageItem) + " " +
                              std::to_string(page));
        };
        // The slot is cast to signed so that 0xFFFFFFFF reads as -1 in the record.
        s->removePage = [](uint32_t item, uint32_t page, int32_t bag, uint32_t slot) {
            s_calls.push_back("remove " + std::to_string(item) + " " + std::to_string(page) + " " +
                              std::to_string(bag) + " " + std::to_string((int32_t)slot));
        };
        s->controlledAgent = []() -> uint32_t { return 77; };
        s->agentPlaySound = [](uint32_t agent, const char16_t* path, uint32_t flags) {
            s_calls.push_back("agentSound " + std::to_string(agent) + " " + Path(path) + " " + std::to_string(flags));
        };
        // Kept apart from s_calls, so interface sounds do not disturb a test that compares the
        // exact list of requests.
        s->uiPlaySound = [](const char16_t* path, uint32_t) { s_sounds.push_back(path); };
        s->missionMap = []() -> uint32_t { return 0; };
    }
};

// Gives the path text as agentPlaySound records it, so a test can build the expected line from the
// file id it sent.
inline std::string PathOf(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return World::Path(path);
}

} // namespace BkTestBooks
