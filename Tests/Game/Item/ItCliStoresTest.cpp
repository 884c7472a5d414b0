// The item context's smaller stores: assignment timers on the agent world's clock, the
// market lists, the file table with the downloader's completion, and the book cells.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include "Game/Download/Download.h"

#include <gtest/gtest.h>

namespace ItCliStoresTestLocal {

using namespace ItemCliTestSupportLocal;
using Lines = std::vector<std::string>;

// A timer that records its expiries as "first:second".
struct RecordingTimer final : ItemClient::CItemTimer {
    explicit RecordingTimer(std::vector<std::string>* fired) : CItemTimer(0), m_fired(fired) {}
    void Expire(void* first, uint32_t second) override {
        m_fired->push_back(std::to_string((uintptr_t)first) + ":" + std::to_string(second));
    }
    std::vector<std::string>* m_fired;
};

class ItCliStoresTest : public ItemCliTest {
protected:
    void Assign(uint32_t itemId, uint32_t value, float seconds) {
        ASSERT_TRUE(Receive({Msg(308, {U32(itemId), U32(value), F32Bits(seconds)})}));
    }
};

TEST_F(ItCliStoresTest, EntriesFireByDueTimeNewestFirstAmongEqualTimes) {
    std::vector<std::string> fired;
    RecordingTimer* timer = new RecordingTimer(&fired);
    ItemTimerAdd(timer, (void*)1, 100, 10);
    ItemTimerAdd(timer, (void*)2, 100, 20);
    ItemTimerAdd(timer, (void*)3, 50, 30);
    ItemTimerAdd(timer, (void*)4, 0, 40); // 0 ms: at once, nothing stored
    EXPECT_EQ(fired, Lines{"4:40"});
    AdvanceAgentClock(60);
    EXPECT_EQ(fired, (Lines{"4:40", "3:30"}));
    AdvanceAgentClock(60);
    EXPECT_EQ(fired, (Lines{"4:40", "3:30", "2:20", "1:10"})) << "equal due times: the newest first";
    EXPECT_FALSE(timer->IsLinked()) << "an empty list leaves the agent queue";
    // Removing by first argument; an absent one changes nothing.
    ItemTimerAdd(timer, (void*)5, 10, 0);
    ItemTimerAdd(timer, (void*)6, 20, 0);
    ItemTimerRemove(timer, (void*)9);
    ItemTimerRemove(timer, (void*)5);
    EXPECT_EQ(timer->GetTargetMs(), timer->m_list->due) << "re-set to the next entry";
    ItemTimerTick(timer);
    EXPECT_EQ(fired.back(), "6:0");
    ItemTimerTick(timer);
    EXPECT_TRUE(Logged("node")) << "a tick on an empty list is reported";
    ItemTimerAdd(timer, (void*)7, 10, 0);
    ItemTimerDestroy(timer); // entries left: discarded, and the queue forgets the timer
    AdvanceAgentClock(100);
    EXPECT_EQ(fired.back(), "6:0");
}

TEST_F(ItCliStoresTest, AssignmentsRunOnTheAgentClock) {
    ASSERT_TRUE(Receive({Detailed(352, {7, 1000, 5, 0, 0, 0, 0, 0x2000}, 0, 1, u"x")}));
    Assign(7, 5, 5.0f);
    EXPECT_EQ(AssignDueIn(7), 5000);
    Assign(7, 6, 2.0f);
    EXPECT_EQ(AssignDueIn(7), 2000) << "a second 308 cancels the first";
    EXPECT_EQ(Ctx()->timerTable.Count(), 1u);
    AdvanceAgentClock(1999);
    EXPECT_TRUE(Item(7)->IsAssigned());
    AdvanceAgentClock(1);
    EXPECT_FALSE(Item(7)->IsAssigned()) << "expired on the clock";
    EXPECT_EQ(Ctx()->timerTable.Count(), 0u);
    // 344 ends a running one and clears flag 0x2000.
    Assign(7, 5, 5.0f);
    ASSERT_TRUE(Receive({Msg(344, {U32(7), U32(3)})}));
    EXPECT_FALSE(Item(7)->IsAssigned());
    EXPECT_EQ(Ctx()->timerTable.Count(), 0u);
    EXPECT_EQ(ItemCliGetData(7)->flags & ITEM_FLAG_2000, 0u);
    // An agent attaching to an assigned item finds the timer (no "ptr" report).
    Assign(7, 5, 5.0f);
    AgentNotifyFunc notify = nullptr;
    void* user = nullptr;
    ItemCliAgentCreate(55, 7, 0, &notify, &user, nullptr, nullptr);
    AgentNotifyRecord added = {AGENT_NOTIFY_ADDED, 55, 4, user, 0, 0, nullptr, 0};
    notify(&added);
    EXPECT_FALSE(Logged("ptr"));
    AgentNotifyRecord removed = {AGENT_NOTIFY_REMOVED, 55, 4, user, 0, 0, nullptr, 0};
    notify(&removed);
    // Destroying the assigned item leaves nothing in the agent queue (the sanitizer
    // would see a freed timer fire).
    ItemCliItemDestroyById(Ctx(), 7);
    EXPECT_EQ(Ctx()->timerTable.Count(), 0u);
    AdvanceAgentClock(10000);
}

TEST_F(ItCliStoresTest, MarketListsTakePendingRowsAndLoseReplacedItems) {
    ASSERT_TRUE(Receive({General(349, {7}), Msg(342, {U32(7), U32(1), U32(2), U32(30)}), Msg(342, {U32(8), U32(3), U32(4), U32(0)}),
                         Msg(342, {U32(9), U32(5), U32(6), U32(0)})}));
    EXPECT_EQ(Ctx()->marketPending.Count(), 3u);
    EXPECT_EQ(Ui({Msg(343, {U32(6), U32(1)})}), Lines{}) << "list 6 is no list";
    EXPECT_EQ(Ctx()->marketPending.Count(), 3u);
    EXPECT_EQ(Ui({Msg(343, {U32(2), U32(99)})}), Lines{"F3 2"});
    ASSERT_TRUE(Ctx()->marketLists[2]);
    EXPECT_EQ(Ctx()->marketLists[2]->rows.Count(), 3u) << "the pending rows are taken over";
    EXPECT_EQ(Ctx()->marketLists[2]->value, 99u);
    EXPECT_EQ(Ctx()->marketPending.Count(), 0u);
    EXPECT_EQ(Ctx()->marketLists[2]->rows.Data()[1].listedAt - Ctx()->marketLists[2]->rows.Data()[0].listedAt, 30u)
        << "listed at now - age";
    // 350 replaces item 7: its row is filled by the last row.
    EXPECT_EQ(Ui({General(350, {7})}), Lines{"F3 2"});
    ASSERT_EQ(Ctx()->marketLists[2]->rows.Count(), 2u);
    EXPECT_EQ(Ctx()->marketLists[2]->rows.Data()[0].itemId, 9u);
    EXPECT_EQ(Ctx()->marketLists[2]->rows.Data()[1].itemId, 8u);
    // An empty commit empties the list.
    EXPECT_EQ(Ui({Msg(343, {U32(2), U32(1)})}), Lines{"F3 2"});
    EXPECT_EQ(Ctx()->marketLists[2]->rows.Count(), 0u);
    // The reset frees every list with a notice.
    m_ui.clear();
    ItemCliReset();
    EXPECT_EQ(m_ui, Lines{"F3 2"});
    EXPECT_EQ(Ctx()->marketLists[2], nullptr);
}

TEST_F(ItCliStoresTest, FileTableNoticesAndTheReset) {
    DownloadResetForTests();
    // Without notices: new ids are kept, known ones ask for nothing more.
    const uint32_t files[2] = {11, 12};
    ItemCliFileTableAdd(Ctx(), 7, 2, files);
    EXPECT_EQ(FileIds(), (std::vector<uint32_t>{11, 12}));
    EXPECT_TRUE(Ctx()->fileTable.waiting.Count() == 0 && !Ctx()->fileTable.registered) << "notices are off";
    ItemCliEnableFileNotify();
    DownloadResetForTests();
    ItemCliFileTableAdd(Ctx(), 8, 2, files);
    EXPECT_EQ(Ctx()->fileTable.waiting.Count(), 0u) << "only known ids: nothing queued";
    EXPECT_FALSE(DownloadIsBusy()) << "and nothing requested";
    // No batch open (downloads off): the callback runs at once and the item still hears.
    DownloadSetEnabled(false);
    m_ui.clear();
    const uint32_t more[1] = {13};
    ItemCliFileTableAdd(Ctx(), 9, 1, more);
    EXPECT_EQ(m_ui, Lines{"105 9"});
    EXPECT_FALSE(Ctx()->fileTable.registered) << "ready for the next batch";
    EXPECT_EQ(Ctx()->fileTable.waiting.Count(), 0u);
    for (ItemClient::FileDef* def = Ctx()->fileTable.defs.Head(); def; def = Ctx()->fileTable.defs.Next(def))
        EXPECT_EQ(def->done, 1u);
    // A batch open: the item waits, the callback is registered once for the batch.
    DownloadResetForTests();
    const uint32_t batch[2] = {14, 15};
    m_ui.clear();
    ItemCliFileTableAdd(Ctx(), 10, 1, batch);
    ItemCliFileTableAdd(Ctx(), 11, 1, batch + 1);
    EXPECT_TRUE(m_ui.empty());
    EXPECT_TRUE(Ctx()->fileTable.registered);
    EXPECT_EQ(Ctx()->fileTable.waiting.Count(), 2u);
    // The reset takes the callback back, forgets the files and turns notices off.
    ItemCliReset();
    EXPECT_FALSE(Ctx()->fileTable.registered);
    EXPECT_TRUE(FileIds().empty());
    EXPECT_FALSE(Ctx()->fileTable.notify);
    DownloadResetForTests();
}

TEST_F(ItCliStoresTest, BookCellsByRowAndColumn) {
    const char16_t* texts[4] = {u"a", u"", u"c", u"d"};
    ItemCliBookSetCell(Ctx(), 2, 3, texts);
    const char16_t* again[4] = {u"x", u"y", u"z", u"w"};
    ItemCliBookSetCell(Ctx(), 2, 3, again);
    ItemCliBookSetCell(Ctx(), ItemClient::ITEM_BOOK_ROW_LIMIT, 0, texts);
    EXPECT_TRUE(Logged("book row 1024"));
    EXPECT_EQ(Ctx()->bookCells.Count(), 3u) << "row 1024 is refused";
    // Read through an item whose modifier 647 names row 2.
    ASSERT_TRUE(Receive({Detailed(352, {7, 1000, 5}, 0, 1, u"x", {(ITEM_MOD_BOOK << 20) | 2})}));
    ItemBookCell cell;
    ASSERT_TRUE(ItemCliGetBookCell(7, 3, &cell));
    EXPECT_EQ(std::u16string(cell.text[0]), u"x");
    EXPECT_EQ(std::u16string(cell.text[3]), u"w");
    EXPECT_FALSE(ItemCliGetBookCell(7, 2, &cell)) << "an empty cell";
    EXPECT_EQ(cell.text[0], nullptr);
    EXPECT_FALSE(ItemCliGetBookCell(7, 200, &cell));
}

} // namespace ItCliStoresTestLocal
