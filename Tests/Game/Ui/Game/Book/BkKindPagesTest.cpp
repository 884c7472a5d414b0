// The pages of the book kinds on a live frame system. The flipping book's contents: which
// pages each half lists and when a half is the title page, the state of each entry's
// insert button, the dotted leader that gives way in a narrow row, and the open and insert
// notifications. The collection book: three columns, and the pages that drag out. The note:
// page 1, whatever its row's page count.
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <optional>

namespace BkKindPagesTestLocal {

using BkTestBooks::World;

constexpr int32_t SHEET_TOC_LEFT = 4, SHEET_TOC_RIGHT = 5;
constexpr int32_t TOC_PICTURE = 1, TOC_LIST = 2, TOC_DESCRIPTION = 3;
constexpr int32_t ENTRY_INSERT = 0, ENTRY_TITLE = 1, ENTRY_LEADER = 2, ENTRY_NUMBER = 3;
constexpr uint32_t STR_NOTE = 40;

class BkKindPagesTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0;
        m_archive.emplace();
        if (!PrefIsInitialized())
            PrefInitialize();
        World::s_table = &m_table;
        World::Install();
        BkGetSources()->timeMs = [] { return 1000u; };
        FrameScaleRecompute(1000, 1000);
        FrameLayoutPass();
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        BkSourcesReset();
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
        m_archive.reset();
    }
    // Opens a new book item holding the book with the found-page mask, on its contents
    // (opening the item already open would close the window).
    void Open(uint32_t book, uint32_t mask) {
        m_item++;
        World::s_items = {{m_item, {book, mask}}};
        if (!m_window || !FrameIsValid(m_window)) {
            m_window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
            FrameMove(m_window, FrameVec2{100, 100}, FrameVec2{512, 450});
        }
        const uint32_t payload[2] = {m_item, 0};
        FrameSendMessage(m_window, BK_MSG_OPEN, (void*)payload, nullptr);
        FrameLayoutPass();
    }
    // The contents half of a side (0 left, 1 right) on whichever sheet shows page 0.
    uint32_t Half(int side) {
        const uint32_t book = FrameGetChild(m_window, 0);
        for (int32_t code : {0, 1}) {
            const uint32_t sheet = book ? FrameGetChild(book, code) : 0;
            const uint32_t host = sheet ? FrameGetChild(sheet, side ? SHEET_TOC_RIGHT : SHEET_TOC_LEFT) : 0;
            if (const uint32_t content = host ? FrameGetChild(host, 0) : 0)
                return content;
        }
        return 0;
    }
    static uint32_t List(uint32_t half) {
        const uint32_t view = FrameGetChild(half, TOC_LIST);
        return view ? CtlQueryMsg7FFFFFFC(view) : 0;
    }
    // The page indices a half lists, in order.
    static std::vector<int32_t> Listed(uint32_t half) {
        std::vector<int32_t> pages;
        const uint32_t list = List(half);
        for (uint32_t c = list ? FrameGetRelative(list, FRAME_REL_FIRST, 0) : 0; c;
             c = FrameGetRelative(list, FRAME_REL_NEXT, c))
            if (FrameHasClass(c, BkTocEntryProc))
                pages.push_back(FrameGetCode(c));
        return pages;
    }
    static bool Shown(uint32_t half, int32_t code) {
        const uint32_t child = FrameGetChild(half, code);
        return child && FrameIsShown(child);
    }
    BkTestBooks::Table m_table;
    std::optional<FrTestArchive> m_archive;
    uint32_t m_window = 0, m_item = 0;
};

TEST_F(BkKindPagesTest, HalvesListTheirRangesAndAnEmptyRangeIsTheTitlePage) {
    const struct {
        const char* name;
        uint32_t book;
        std::vector<int32_t> left, right;
        bool picture, description; // of the right half, a title page when it lists nothing
    } cases[] = {
        {"four pages, a title page without picture or description", 0, {1, 2, 3, 4}, {}, false, false},
        {"six pages, a title page with its picture and description", 20, {1, 2, 3, 4, 5, 6}, {}, true, true},
        {"thirteen pages split after nine", 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13}, false, false},
        {"eighteen pages: 1 to 9 and 10 to 18", 8, {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {10, 11, 12, 13, 14, 15, 16, 17, 18}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.book, 0);
        const uint32_t left = Half(0), right = Half(1);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(c.left, Listed(left));
        EXPECT_EQ(c.right, Listed(right));
        EXPECT_TRUE(Shown(left, TOC_LIST));
        EXPECT_FALSE(Shown(left, TOC_PICTURE) || Shown(left, TOC_DESCRIPTION)) << "a listing half is no title page";
        EXPECT_EQ(!c.right.empty(), Shown(right, TOC_LIST));
        EXPECT_EQ(c.picture, Shown(right, TOC_PICTURE));
        EXPECT_EQ(c.description, Shown(right, TOC_DESCRIPTION));
    }
}

TEST_F(BkKindPagesTest, EntryButtonsFollowThePageState) {
    // Book 0: page p's loose item has kind 25 + p. Page 1 found; the player holds page 2's
    // loose item; page 3 is missing and not held.
    World::s_inventory[27] = 500;
    Open(0, 0x1);
    const uint32_t list = List(Half(0));
    ASSERT_TRUE(list);
    const struct {
        int32_t page;
        uint32_t kind, state;
        bool enabled;
    } expected[] = {{1, 3, 0, false}, {2, 4, 3, true}, {3, 5, 3, false}};
    for (const auto& e : expected) {
        const uint32_t entry = CtlFrameListGetItemFrameId(list, e.page);
        const uint32_t insert = FrameGetChild(entry, ENTRY_INSERT);
        ASSERT_TRUE(insert) << e.page;
        const uint32_t answer = (uint32_t)FrameSendMessage(insert, BK_SMALL_MSG_QUERY, nullptr, nullptr);
        EXPECT_EQ(e.kind, answer & 0xFFFF) << e.page;
        EXPECT_EQ(e.state, answer >> 16) << e.page;
        EXPECT_EQ(e.enabled, FrameIsEnabled(insert) != 0) << e.page;
        EXPECT_TRUE(Shown(entry, ENTRY_NUMBER)) << e.page;
    }
    // A found page arriving from the server turns the entry's button into the found mark.
    World::s_items[m_item].mask = 0x3;
    BkMainOpenBook(m_window, m_item, false, 0); // as the item module's change message does
    FrameLayoutPass();
    if (const uint32_t again = List(Half(0))) {
        const uint32_t insert = FrameGetChild(CtlFrameListGetItemFrameId(again, 2), ENTRY_INSERT);
        EXPECT_EQ(3u, (uint32_t)FrameSendMessage(insert, BK_SMALL_MSG_QUERY, nullptr, nullptr) & 0xFFFF);
    }
}

TEST_F(BkKindPagesTest, TheLeaderGivesWayInANarrowRow) {
    Open(0, 0);
    const uint32_t entry = CtlFrameListGetItemFrameId(List(Half(0)), 1);
    ASSERT_TRUE(entry);
    const float font = FrameGetFontHeight(entry);
    // Button 22 + 2, the number's width + 4 and half a line: what is left is the leader's.
    const uint32_t number = FrameGetChild(entry, ENTRY_NUMBER);
    const float fixed = 22 + 2 + FrameCalcFitDims(number, FrameVec2{0, 0}).x + 4 + font / 2;
    const struct {
        float left; // room left for the title and leader
        bool shown;
    } cases[] = {{2 * font + 6, true}, {2 * font, false}, {font, false}, {200, true}};
    for (const auto& c : cases) {
        FrameMove(entry, FrameVec2{0, 0}, FrameVec2{fixed + c.left, 40});
        FrameLayoutPass();
        EXPECT_EQ(c.shown, Shown(entry, ENTRY_LEADER)) << c.left;
    }
}

TEST_F(BkKindPagesTest, EntriesNotifyOpenAndInsertWithTheirPage) {
    World::s_inventory[27] = 500;
    Open(0, 0);
    const uint32_t half = Half(0);
    static std::vector<std::pair<uint32_t, intptr_t>> s_heard;
    s_heard.clear();
    FrameSubclass(half, [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && n && (n->notifyId == 6 || n->notifyId == 7))
            s_heard.push_back({n->notifyId, (intptr_t)n->notifyData});
        return FrameDefProc(hdr, msg, result);
    }, 0);
    const uint32_t entry = CtlFrameListGetItemFrameId(List(half), 2);
    CtlSendMsg70(FrameGetChild(entry, ENTRY_TITLE));  // a click on the title
    CtlSendMsg70(FrameGetChild(entry, ENTRY_INSERT)); // and on the insert button
    EXPECT_EQ((std::vector<std::pair<uint32_t, intptr_t>>{{7, 2}, {6, 2}}), s_heard);
}

TEST_F(BkKindPagesTest, TheNoteShowsPageOneWhateverItsPageCount) {
    const struct {
        const char* name;
        uint32_t book; // rows of kind 3: book 1 has three page entries, book 13 one
        uint32_t textPage; // the page index whose text the server sent
        bool shown;
    } cases[] = {
        {"three entries, page 1 has a text", 1, 1, true},
        {"three entries, only page 2 has a text", 1, 2, false},
        {"one entry, page 1 has a text", 13, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World::s_texts.clear();
        World::s_texts[{c.book, c.textPage - 1}] = {u"", u"", TextMakeCoded(STR_NOTE), u""};
        Open(c.book, 0x7);
        const uint32_t note = FrameGetChild(m_window, 0);
        ASSERT_TRUE(note && FrameHasClass(note, BkNoteProc));
        const uint32_t page = FrameGetChild(note, 1);
        const uint32_t view = page ? FrameGetChild(page, 1) : 0;
        ASSERT_TRUE(view);
        EXPECT_EQ(c.shown, FrameIsShown(view) != 0);
        FrameDestroy(m_window); // a new window for the next row
        m_window = 0;
    }
}

// The slots of a collection book's grid by page index.
uint32_t Slot(uint32_t collection, int32_t page) {
    const uint32_t grid = FrameGetChild(collection, 1);
    const uint32_t list = grid ? FrameGetChild(grid, 0) : 0;
    return list ? CtlFrameListGetItemFrameId(list, page) : 0;
}

TEST_F(BkKindPagesTest, TheCollectionGridHasThreeColumns) {
    Open(4, 0); // seven page entries: three rows, the last with one slot
    const uint32_t collection = FrameGetChild(m_window, 0);
    ASSERT_TRUE(collection && FrameHasClass(collection, BkCollectionProc));
    FrameLayoutPass();
    const FrameRect first = FrameGetFrameRect(Slot(collection, 1));
    std::vector<std::pair<float, float>> cells; // column and row from the first slot's top left
    for (int32_t page = 1; page <= 7; ++page) {
        const FrameRect r = FrameGetFrameRect(Slot(collection, page));
        cells.emplace_back((r.left - first.left) / 64, (first.top - r.top) / 64);
    }
    EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}), cells);
    EXPECT_FALSE(Slot(collection, 8)) << "one slot a page entry";
}

TEST_F(BkKindPagesTest, OnlyFoundPagesThatMayBeTakenOutDragFromTheirSlot) {
    const struct {
        const char* name;
        uint32_t book, mask;
        bool drags;
    } cases[] = {
        {"found, may be taken out", 4, 0x1, true},
        {"missing", 4, 0x0, false},
        {"found, may not be taken out", 2, 0x1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.book, c.mask);
        const uint32_t slot = Slot(FrameGetChild(m_window, 0), 1);
        ASSERT_TRUE(slot);
        FrameMsgMouse press = {0, 0, FrameVec2{10, 10}, 1, 1, 0};
        FrameDispatch(FrameRequire(slot), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        FrameMsgMouse near = press;
        near.point = FrameVec2{12, 12}; // 2.8 units: not yet
        FrameDispatch(FrameRequire(slot), FRAME_MSG_MOUSE_MOVE, &near, nullptr);
        EXPECT_EQ(0u, FrameGetDragSource());
        FrameMsgMouse far = press;
        far.point = FrameVec2{13, 10};
        FrameDispatch(FrameRequire(slot), FRAME_MSG_MOUSE_MOVE, &far, nullptr);
        EXPECT_EQ(c.drags ? slot : 0u, FrameGetDragSource());
        FrameDragCancel();
        FrameDestroy(m_window);
        m_window = 0;
    }
}

// A bag of the inventory as the drag machinery sees it: a drop target that takes pages
// (drag kind 1) and asks for their removal into its own bag and slot.
std::vector<uint32_t> s_bagDrop;
int32_t TestBagProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
    if (hdr->frameId && hdr->msgId == FRAME_MSG_DRAG_OVER && drag && drag->result)
        *drag->result = drag->type == 1;
    if (hdr->frameId && hdr->msgId == FRAME_MSG_DROP && drag && drag->type == 1 && drag->data) {
        const uint32_t* data = (const uint32_t*)drag->data;
        s_bagDrop = {data[0], data[1]};
        BkGetSources()->removePage(data[0], data[1], 2, 5);
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(BkKindPagesTest, AFoundPageDragsIntoABag) {
    Open(4, 0x4); // page 3 found
    const uint32_t slot = Slot(FrameGetChild(m_window, 0), 3);
    ASSERT_TRUE(slot);
    const uint32_t bag = FrameCreate(0, FRAME_STYLE_POPUP, 77, TestBagProc, nullptr, nullptr);
    FrameMove(bag, FrameVec2{700, 100}, FrameVec2{100, 100});
    FrameSetMouseFlags(bag, 8 | 16, 0);
    FrameLayoutPass();
    const FrameVec2 dims = FrameGetScreenDims();
    const FrameRect r = FrameGetFrameRect(slot);
    auto mouse = [&](unsigned id, float x, float y, uint32_t buttons) {
        const EventMouse event = {id == EVENT_MOUSE_MOVE ? 5u : 0u, 0, x / dims.x, y / dims.y, buttons, 0};
        Dispatch(id, &event, sizeof(event));
    };
    const float x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
    s_bagDrop.clear();
    World::s_calls.clear();
    mouse(EVENT_MOUSE_DOWN, x, y, 1);
    mouse(EVENT_MOUSE_MOVE, x + 10, y, 1);
    mouse(EVENT_MOUSE_MOVE, 750, 150, 1);
    mouse(EVENT_MOUSE_MOVE, 751, 150, 1);
    mouse(EVENT_MOUSE_UP, 751, 150, 0);
    EXPECT_EQ((std::vector<uint32_t>{m_item, 2}), s_bagDrop) << "the book item and page index - 1";
    EXPECT_EQ((std::vector<std::string>{"remove " + std::to_string(m_item) + " 2 2 5"}), World::s_calls);
    FrameDestroy(bag);
}

TEST_F(BkKindPagesTest, TheCollectionTakesLoosePagesItDoesNotHave) {
    // Book 4: page p's loose item has kind 59 + p. Page 1 is found.
    World::s_inventory[60] = 601; // page 1's, already found
    World::s_inventory[61] = 602; // page 2's
    Open(4, 0x1);
    const uint32_t collection = FrameGetChild(m_window, 0);
    const struct {
        uint32_t type, item;
        int32_t accept;
    } cases[] = {{5, 602, 3}, {5, 601, 0}, {5, 999, 0}, {1, 602, 0}};
    for (const auto& c : cases) {
        int32_t accept = -1;
        FrameMsgDrag over = {FrameVec2{0, 0}, c.type, (const void*)(uintptr_t)c.item, &accept, 0, 0};
        FrameDispatch(FrameRequire(collection), FRAME_MSG_DRAG_OVER, &over, nullptr);
        EXPECT_EQ(c.accept, accept) << c.type << " " << c.item;
    }
    World::s_calls.clear();
    FrameMsgDrag drop = {FrameVec2{0, 0}, 5, (const void*)(uintptr_t)602, nullptr, 0, 0};
    FrameDispatch(FrameRequire(collection), FRAME_MSG_DROP, &drop, nullptr);
    // The request names the page entry (page index - 1).
    EXPECT_EQ((std::vector<std::string>{"insert " + std::to_string(m_item) + " 602 1"}), World::s_calls);
}

} // namespace BkKindPagesTestLocal
