// The book window on a live frame system over a book table shaped as the game's: opening,
// toggling and replacing books, the kind frame kept or replaced, the inventory and item
// messages, the requests of the kind frame's notifications, the server's close with its
// sound, the close key and pref 69, the book values that open nothing, the trimmed page
// mask, the page helpers, and the art each book kind leaves resident.
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <optional>
#include <set>

namespace BkWindowTestLocal {

using BkTestBooks::PathOf;
using BkTestBooks::World;

// Drives BkMainProc through open messages, broadcasts, key presses and notifications, and checks
// the kind frame, the book context, the recorded requests and the loaded art. The fixture installs
// World's sources and puts recording procs in place of the note and the contents halves, which
// write what they receive into the two vectors here. A test fills World::s_items first and then
// calls Open, since the window looks the item up when it gets the message. The last two tests call
// the image and rectangle functions directly, without a window.
std::vector<std::string> s_kindLog;
std::vector<BkTocRange> s_ranges;

// Kind 3 (the note) as a frame that writes down the book protocol it receives.
int32_t RecordingKindProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A message without a frame is answered here and not passed on to FrameDefProc.
    if (!hdr->frameId)
        return 0;
    // The note's own proc does not run while this one is set, so kind 3's art has to be loaded
    // here.
    if (hdr->msgId == FRAME_MSG_CREATE)
        BkArtLoad(3);
    // Logged in decimal: the tests expect 70 for an opened book, 71 for a change of the open book
    // item and 72 for an inventory change.
    if (hdr->msgId >= BK_MSG_OPEN && hdr->msgId <= BK_MSG_INVENTORY)
        s_kindLog.push_back(std::to_string(hdr->msgId));
    return FrameDefProc(hdr, msg, result);
}

// The contents halves, as a frame that writes down its range.
int32_t RecordingTocProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A contents half gets its range under the same message number that tells a kind frame of an
    // inventory change. The range is copied because the tests read it after the message has
    // returned.
    if (hdr->frameId && hdr->msgId == BK_MSG_INVENTORY && msg)
        s_ranges.push_back(*(const BkTocRange*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class BkWindowTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it has to be checked
        // before anything here uses the frame system.
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0; // the interactive context's: art loads there
        m_archive.emplace();
        if (!PrefIsInitialized())
            PrefInitialize();
        // Preferences are initialized once and outlive a test, so the flag is cleared here and
        // again in TearDown.
        PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
        // The table belongs to the fixture object, so a row reshaped by one test is back in its
        // usual shape for the next.
        World::s_table = &m_table;
        World::Install();
        // Set before a window exists, so the first note or contents half created is already a
        // recording one.
        BkMainSetKindProc(3, RecordingKindProc);
        BkSheetSetContentsProc(RecordingTocProc);
        s_kindLog.clear();
        s_ranges.clear();
    }
    void TearDown() override {
        // The window goes first, while the recording procs, the sources and the archive it was
        // opened with are still in place. A test may have closed it already, hence the validity
        // check.
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
        BkMainSetKindProc(3, nullptr);
        BkSheetSetContentsProc(nullptr);
        BkSourcesReset();
        FrameTest::TearDown();
        m_archive.reset();
    }
    // Reuses a window that is still open, which is how a test toggles or replaces a book; after a
    // close it creates a new one. The payload is the item and a sound's file id, where 0 plays
    // nothing.
    void Open(uint32_t item, uint32_t sound = 0) {
        if (!m_window || !FrameIsValid(m_window)) {
            m_window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
            FrameMove(m_window, FrameVec2{10, 10}, FrameVec2{512, 450});
            FrameShow(m_window, 1);
        }
        const uint32_t payload[2] = {item, sound};
        FrameSendMessage(m_window, BK_MSG_OPEN, (void*)payload, nullptr);
    }
    // Asks the frame system and not just m_window, which keeps its old id after the window closes
    // itself.
    bool Open() const { return m_window && FrameIsValid(m_window); }
    uint32_t Kind() const { return Open() ? FrameGetChild(m_window, 0) : 0; }
    // Taken by value so that a test can pass a braced list and the handlers still get a pointer to
    // writable words.
    static void Broadcast(uint32_t id, std::vector<uint32_t> words) {
        FrameBroadcastMessage(id, words.data(), nullptr);
    }
    // True means that the window is gone, so the next Open(item) creates a new one.
    bool ClosesOnKey() {
        FrameKeyPress(UI_DLG_CLOSE_KEY, 0, 0);
        FrameKeyRelease(UI_DLG_CLOSE_KEY, 0, 0);
        return !Open();
    }
    BkTestBooks::Table m_table;
    std::optional<FrTestArchive> m_archive;
    FrLogCapture m_log;
    uint32_t m_window = 0;
};

TEST_F(BkWindowTest, OpeningTogglesKeepsTheKindFrameOrReplacesIt) {
    // Books 13 and 14 are both kind 3, book 3 is kind 1 and book 0 is kind 0, so the steps below
    // go from the same kind to two other kinds.
    World::s_items = {{1, {13, 0}}, {2, {14, 0}}, {3, {3, 0}}, {4, {0, 0}}};
    Open(1);
    const uint32_t note = Kind();
    ASSERT_TRUE(note);
    EXPECT_TRUE(FrameHasClass(note, RecordingKindProc));
    Open(2);
    EXPECT_EQ(Kind(), note) << "another book of the same kind keeps the kind frame";
    // One message for each book: a newly created kind frame is sent the open message just as a
    // kept one is.
    EXPECT_EQ(s_kindLog, (std::vector<std::string>{"70", "70"}));
    Open(3);
    ASSERT_TRUE(Kind());
    EXPECT_TRUE(FrameHasClass(Kind(), BkMainKindProc(1))) << "a scroll replaces the note";
    Open(4);
    EXPECT_TRUE(FrameHasClass(Kind(), BkBookProc));
    // Book 0's four page entries and the contents page.
    EXPECT_EQ(BkContextGet()->bookDef.pageCount, 5u);
    Open(4);
    EXPECT_FALSE(Open()) << "opening the open book closes the window";
}

TEST_F(BkWindowTest, ContextTakesTheRowAndCountsTheContentsPage) {
    // With no page entries the count below is 0 + 1, the contents page alone.
    m_table.Shape(32, {3, 0, 100298, 0, 0, 0, 0, 0}); // a note without page entries
    // Book 20 has six page entries, so the count is 7. 0x15 sets bits 0, 2 and 4, all within the
    // six, so the mask arrives whole.
    World::s_items = {{1, {32, 0}}, {2, {20, 0x15}}};
    Open(1);
    EXPECT_EQ(BkContextGet()->bookDef.pageCount, 1u);
    Open(2);
    const BookContext* c = BkContextGet();
    EXPECT_EQ(c->itemId, 2u);
    EXPECT_EQ(c->book, 20u);
    EXPECT_EQ(c->bookDef.flags, 3u);
    EXPECT_EQ(c->bookDef.textId, 77031u);
    EXPECT_EQ(c->bookDef.fileId, 339651u);
    EXPECT_EQ(c->bookDef.pageCount, 7u);
    EXPECT_EQ(c->bookDef.pageMask, 0x15u);
}

TEST_F(BkWindowTest, FoundPagesBeyondTheBookAreLoggedAndDropped) {
    // Book 0 has four pages, so only bits 0 to 3 may stay: 0x3F becomes 0xF and bits 4 and 5 are
    // dropped.
    World::s_items = {{1, {0, 0x3F}}};
    Open(1);
    EXPECT_EQ(BkContextGet()->bookDef.pageMask, 0xFu);
    EXPECT_TRUE(m_log.Saw("Book:")) << "the server's extra bits are logged";
}

TEST_F(BkWindowTest, BookValuesWithoutAKindOpenNothing) {
    // 33 and 40 lie past the last row, 32, where bookRow returns null; 5 and 16 are rows that
    // exist but have no kind.
    for (uint32_t book : {33u, 40u, 5u, 16u}) {
        SCOPED_TRACE(book);
        World::s_items = {{1, {13, 0}}, {2, {book, 0xFF}}};
        Open(1);
        ASSERT_TRUE(Open());
        // Without this a line logged in an earlier round would satisfy the check below.
        FrLogCapture::Lines().clear();
        Open(2);
        EXPECT_FALSE(Open()) << "the open window closes";
        EXPECT_TRUE(m_log.Saw("Book:"));
        // The window was closed above, so this goes through a newly created one, with no earlier
        // book to close.
        Open(2);
        EXPECT_FALSE(Open()) << "a new window opens nothing either";
    }
}

TEST_F(BkWindowTest, InventoryAndItemMessages) {
    World::s_items = {{1, {13, 0}}};
    Open(1);
    // Drops the 70 of the opening, leaving only what the broadcasts cause.
    s_kindLog.clear();
    // The second word is the item. Item 9 is not the open book, yet putting or taking it is passed
    // on as 72, while a change to it reaches the kind frame not at all.
    Broadcast(UI_MSG_ITEM_PUT, {5, 9, 0, 3});
    Broadcast(UI_MSG_ITEM_TAKEN, {5, 9, 0, 3});
    Broadcast(UI_MSG_ITEM_CHANGED, {9});
    // The mask changes before the broadcast because the window reads it again while handling the
    // message.
    World::s_items[1].mask = 1;
    Broadcast(UI_MSG_ITEM_CHANGED, {1});
    EXPECT_EQ(s_kindLog, (std::vector<std::string>{"72", "72", "71"}));
    EXPECT_EQ(BkContextGet()->bookDef.pageMask, 1u);
    EXPECT_TRUE(Open());
    Broadcast(UI_MSG_ITEM_TAKEN, {5, 1, 0, 3});
    EXPECT_FALSE(Open()) << "the book item left the inventory";
}

TEST_F(BkWindowTest, ServerCloseSoundsOnTheControlledCharacter) {
    World::s_items = {{1, {13, 0}}};
    // The first round shows that a close with sound 0 records no call at all.
    for (uint32_t sound : {0u, 332999u}) {
        SCOPED_TRACE(sound);
        World::s_calls.clear();
        Open(1);
        ASSERT_TRUE(Open());
        // The message carries only the sound's file id and no item, so it closes the window
        // whichever book is open.
        Broadcast(UI_MSG_ITEM_309, {sound});
        EXPECT_FALSE(Open());
        EXPECT_EQ(World::s_calls, sound ? std::vector<std::string>{"agentSound 77 " + PathOf(sound) + " 4"}
                                        : std::vector<std::string>{});
    }
    World::s_calls.clear();
    // The loop left the window closed, so this opens the book anew and does not toggle it.
    Open(1, 332001);
    EXPECT_EQ(World::s_calls, std::vector<std::string>{"agentSound 77 " + PathOf(332001) + " 4"})
        << "the open message's sound plays the same way";
}

TEST_F(BkWindowTest, CloseKeyFollowsPref69) {
    World::s_items = {{1, {13, 0}}};
    Open(1);
    EXPECT_TRUE(ClosesOnKey());
    Open(1);
    // The flag changes while the window is open, so the window has to follow the preference and
    // not just read it when created.
    PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 1);
    EXPECT_FALSE(ClosesOnKey()) << "pref 69 unregisters the key";
    PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
    EXPECT_TRUE(ClosesOnKey()) << "and clearing it registers the key again";
}

TEST_F(BkWindowTest, NotificationsBecomeRequests) {
    World::s_items = {{1, {0, 0x1}}};
    Open(1);
    const uint32_t kind = Kind();
    ASSERT_TRUE(kind);
    // Notifications count pages with the contents page as 0, requests count page entries from 0.
    // Page index 2 is therefore entry 1, whose loose item has kind 26 + 1 = 27.
    FrameNotifyParent(kind, BK_NOTIFY_INSERT_PAGE, (void*)(intptr_t)2, nullptr);
    EXPECT_TRUE(World::s_calls.empty()) << "no loose page of kind 27 held";
    World::s_inventory[27] = 500;
    FrameNotifyParent(kind, BK_NOTIFY_INSERT_PAGE, (void*)(intptr_t)2, nullptr);
    FrameNotifyParent(kind, BK_NOTIFY_REMOVE_PAGE, (void*)(intptr_t)1, nullptr);
    FrameNotifyParent(kind, BK_NOTIFY_ACTION, nullptr, nullptr);
    // The insert names the book item, the loose item and the entry. The removal of page index 1
    // becomes entry 0, with -1 for bag and slot because the notification carries only a page.
    EXPECT_EQ(World::s_calls, (std::vector<std::string>{"insert 1 500 1", "remove 1 0 -1 -1", "action 1"}));
    FrameNotifyParent(kind, BK_NOTIFY_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(Open());
}

TEST_F(BkWindowTest, PageHelpers) {
    // Mask 0x2 finds page index 2 only, and definition 26 is the loose item of page index 1, so
    // page 1 is missing but held.
    World::s_items = {{1, {0, 0x2}}};
    World::s_inventory[26] = 600;
    // Text keys are zero-based: {0, 1} is book 0's page index 2.
    World::s_texts[{0, 0}] = {u"T0", u"U0", u"X0", u"H0"};
    World::s_texts[{0, 1}] = {u"T1", u"U1", u"X1", u"H1"};
    World::s_texts[{0, 2}] = {u"T2", u"", u"X2", u""};
    Open(1);
    const BookPageInfo toc = BkUtilGetPageInfo(PAGE_INDEX_TOC);
    // The contents page counts as found although the mask has no bit for it.
    EXPECT_TRUE(toc.found);
    EXPECT_EQ(std::u16string(BkUtilGetPageTitle(toc)), std::u16string(TextMakeCoded(BK_TEXT_TOC_TITLE)));
    const BookPageInfo missing = BkUtilGetPageInfo(1), found = BkUtilGetPageInfo(2), bare = BkUtilGetPageInfo(3);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.itemId, 600u);
    EXPECT_EQ(std::u16string(BkUtilGetPageTitle(missing)), u"U0") << "a page not found shows its unknown title";
    EXPECT_TRUE(found.found);
    EXPECT_EQ(std::u16string(BkUtilGetPageTitle(found)), u"T1");
    // Page 3 is not found either, but its unknown title is empty and so arrives as null.
    EXPECT_EQ(std::u16string(BkUtilGetPageTitle(bare)), u"T2") << "no unknown title: the title";
    ASSERT_TRUE(found.pageDef);
    EXPECT_EQ(found.pageDef->kind, 27u);
    // Counts page entries only, one fewer than the context's pageCount of 5.
    EXPECT_EQ(BkUtilGetPageDefCount(), 4u);
    // Item 600 is definition 26, the first entry of book 0, hence page index 1. Item 601 is not in
    // the inventory and gives -1.
    EXPECT_EQ(BkItemGetPage(600), 1);
    EXPECT_EQ(BkItemGetPage(601), -1);
    EXPECT_EQ(BkUtilGetPageItem(PAGE_INDEX_TOC), 0u);
}

TEST_F(BkWindowTest, ArtFollowsTheOpenKind) {
    World::s_items = {{1, {2, 0}}, {2, {0, 0}}, {3, {3, 0}}};
    // Asks for each art file in turn, so art left behind by the previous kind shows up as well as
    // art that failed to load.
    auto loaded = [] {
        std::set<uint32_t> arts;
        for (uint32_t art = 0; art < ART_FILES; ++art)
            if (BkArtIsLoaded(art))
                arts.insert(art);
        return arts;
    };
    Open(1);
    EXPECT_EQ(loaded(), std::set<uint32_t>{}) << "a collection book loads no art";
    Open(2);
    EXPECT_EQ(loaded(), (std::set<uint32_t>{3, 4, 5, 6, 8, 9, 10}));
    Open(3);
    // Of the flipping book's files only 6 remains, which the scroll uses too; 3, 4, 5, 8, 9 and 10
    // have been released.
    EXPECT_EQ(loaded(), (std::set<uint32_t>{0, 1, 2, 6})) << "a scroll after the flipping book";
    FrameDestroy(m_window);
    EXPECT_EQ(loaded(), std::set<uint32_t>{}) << "freed with the window";
}

TEST_F(BkWindowTest, ContentsHalvesShareThePages) {
    World::s_items = {{1, {0, 0}}, {2, {8, 0}}};
    // The halves as the sheet last set them (a reset sends the page twice).
    auto ranges = [] {
        std::vector<std::string> out;
        // Takes the last two records. The size is tested before the subtraction, which would wrap
        // round with fewer than two.
        for (size_t i = s_ranges.size() < 2 ? 0 : s_ranges.size() - 2; i < s_ranges.size(); ++i) {
            const BkTocRange& r = s_ranges[i];
            out.push_back(std::to_string(r.first) + "-" + std::to_string(r.term) + "/" + std::to_string(r.side));
        }
        return out;
    };
    Open(1);
    // The end is exclusive: 1-5 lists pages 1 to 4, and 5-5 lists nothing.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"1-5/0", "5-5/1"})) << "the right half of a short book is empty";
    s_ranges.clear();
    Open(2);
    // Eighteen pages fill both halves with nine each, 1 to 9 and 10 to 18.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"1-10/0", "10-19/1"}));
}

TEST(BkControls, ButtonImages) {
    EXPECT_EQ(BkSmallButtonImage(3, 5, true, false, false), -1) << "kind 5 draws nothing";
    // The arguments start with the state and then the kind. State 2 and a disabled state 3 share
    // image 14 for kind 4.
    EXPECT_EQ(BkSmallButtonImage(2, 4, true, false, false), 14);
    EXPECT_EQ(BkSmallButtonImage(3, 4, false, false, true), 14) << "disabled reads as state 2";
    EXPECT_EQ(BkSmallButtonImage(3, 3, true, false, true), 10);
    EXPECT_EQ(BkSmallButtonImage(0xFFFFFFFF, 0xFFFFFFFF, true, false, false), -1);
    // A false first flag or a true second one gives image 2 whatever the third says; the third
    // only decides between 1 and 0 when neither applies.
    EXPECT_EQ(BkCornerButtonImage(false, false, true), 2u) << "a disabled corner button";
    EXPECT_EQ(BkCornerButtonImage(true, true, false), 2u);
    EXPECT_EQ(BkCornerButtonImage(true, false, true), 1u);
    EXPECT_EQ(BkCornerButtonImage(true, false, false), 0u);
}

TEST(BkControls, CornerArtSitsUnderTheTopEdge) {
    // Left, bottom, right, top, with y growing upwards. The 64-unit art ends 2 below the page's
    // top: 450 - 2 = 448, and 448 - 64 = 384.
    const float page[4] = {0, 0, 256, 450};
    float plain[4], mirrored[4];
    BkArtCornerRect(false, page, plain);
    BkArtCornerRect(true, page, mirrored);
    EXPECT_EQ(std::vector<float>(plain, plain + 4), (std::vector<float>{192, 384, 256, 448}));
    // The left edge is greater than the right, which turns the picture round; it spans 60 down to
    // -4, so it reaches 4 units past the page's left edge.
    EXPECT_EQ(std::vector<float>(mirrored, mirrored + 4), (std::vector<float>{60, 384, -4, 448}));
}

} // namespace BkWindowTestLocal
