// The item records and the bag records: creating, updating, replacing and removing items
// by the general-data and details messages, what survives an update, the refused ids,
// the bag table's free list and the slot operations, and that no slot is left pointing
// at a freed record.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include "Game/AgentView/AvLocal.h"
#include "Game/Const/ConstItem.h"

#include <gtest/gtest.h>

namespace ItemCliItemTestLocal {

using namespace ItemCliTestSupportLocal;

// Feeds server messages to the item client and checks what they leave behind: item records, bag
// slots, UI lines, the model file table and the log. Most tests apply their setup with Receive and
// pass the messages under test to Ui, which gives back the UI lines they caused. The state is then
// read through the getters or straight from the context. The bag table test calls the allocation
// and slot functions directly instead. An item and its bag point at each other, so many checks
// read both sides after a change.
class ItemCliItemTest : public ItemCliTest {};

TEST_F(ItemCliItemTest, GeneralAndDetailMessagesCreateUpdateAndReplace) {
    // The messages in before only set the scene, and their UI lines are not compared. Only the
    // lines caused by messages must equal ui, and detailed says whether the record must carry the
    // detail flag afterwards.
    struct Case {
        const char* what;
        std::vector<PeerMsg> before, messages;
        std::vector<std::string> ui;
        bool detailed;
    };
    const Case cases[] = {
        {"349 of an unknown id creates silently", {}, {General(349, {7})}, {}, false},
        {"349 of a known id updates and notifies", {General(349, {7})}, {General(349, {7, 1001})}, {"104 7"}, false},
        {"350 replaces a known item silently", {General(349, {7})}, {General(350, {7, 1001})}, {}, false},
        {"352 of a known item clears, sets the details and notifies once",
         {Detailed(352, {7}, 1, 2, u"Old")},
         {Detailed(352, {7, 1001}, 3, 4, u"New")},
         {"104 7"},
         true},
        {"353 replaces with details, silently", {General(349, {7})}, {Detailed(353, {7, 1001}, 3, 4, u"New")}, {},
         true},
        {"352 of an unknown id creates silently", {}, {Detailed(352, {7, 1001}, 3, 4, u"New")}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses item 7, so the reset makes that id unknown again; without it the
        // "unknown id" cases would find the previous case's record.
        ItemCliReset();
        ASSERT_TRUE(Receive(c.before));
        EXPECT_EQ(Ui(c.messages), c.ui);
        const ItemData* data = ItemCliGetData(7);
        // The expected file id is taken from the case's own first message, field 1. A new case
        // must therefore start its messages with one about item 7 that has the file id in that
        // place.
        EXPECT_EQ(data->fileId, c.messages[0].fields[1].w[0]);
        EXPECT_EQ((data->internalFlags & ITEM_FLAG_INTERNAL_DETAIL) != 0, c.detailed);
        // These values are fixed, so each detailed case has to send name "New", detail value 3 and
        // quantity 4. The 352 case starts from "Old", 1 and 2, so a value left over from the first
        // message would show.
        if (c.detailed) {
            EXPECT_EQ(std::u16string(data->nameString), u"New");
            EXPECT_EQ(data->quantity, 4);
            EXPECT_EQ(data->detailValue, 3u);
        }
    }
}

TEST_F(ItemCliItemTest, GeneralDataSetsTheFieldsAndKeepsOnlyWhatBelongsToThePlace) {
    // The values follow the message's field order: id, file id, type, material, dye, formula,
    // extra byte, flags, unit value. Formula 11 is stored as 10, and 0x80000123 loses its top bit
    // to become 0x123.
    ASSERT_TRUE(Receive({General(349, {7, 0x80000123, 5, 9, 0x1234, 11, 6, 0x40, 77})}));
    const ItemData* d = ItemCliGetData(7);
    EXPECT_EQ(d->fileId, 0x123u) << "bit 31 is not part of the file id";
    EXPECT_EQ(d->type, 5);
    EXPECT_EQ(d->material, 9);
    EXPECT_EQ(d->dye, 0x1234);
    EXPECT_EQ(d->formula, 10) << "formula plus one";
    EXPECT_EQ(d->formulaExtra, 6);
    EXPECT_EQ(d->flags, 0x40u);
    EXPECT_EQ(d->unitValue, 77u);
    EXPECT_EQ(d->quantity, 1);
    EXPECT_EQ(d->profession, ITEM_PROFESSION_NONE);
    // The extra byte 6 is sent on purpose with formula 0: it has to be dropped, since it means
    // something only beside a formula.
    ASSERT_TRUE(Receive({General(349, {8, 1000, 5, 0, 0, 0, 6})}));
    EXPECT_EQ(ItemCliGetData(8)->formula, ITEM_FORMULA_NONE) << "formula 0: none, and no extra byte";
    EXPECT_EQ(ItemCliGetData(8)->formulaExtra, 0);

    // Bit 31 names the model file for the file table, unless the item is a composite.
    EXPECT_EQ(FileIds(), std::vector<uint32_t>{291});
    // The first item's file, 0x123 or 291, is still in the table. Clearing it lets the next check
    // show that the composite item, which also sends bit 31, adds nothing.
    ItemCliFileTableClear(Ctx());
    ASSERT_TRUE(Receive({General(349, {9, 0x80000124, 0, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE})}));
    EXPECT_TRUE(FileIds().empty());
}

TEST_F(ItemCliItemTest, ListPriceSurvivesAnUpdateButNotAReplacement) {
    // Message 340 gives the item its list price, a value the general-data and details messages do
    // not carry. An update in place must therefore leave it alone, while a replacement starts from
    // 0.
    ASSERT_TRUE(Receive({General(349, {7}), Msg(340, {U32(7), U32(5000)})}));
    EXPECT_EQ(ItemCliGetData(7)->listPrice, 5000u);
    ASSERT_TRUE(Receive({General(349, {7, 1001})}));
    EXPECT_EQ(ItemCliGetData(7)->listPrice, 5000u) << "349 keeps it";
    ASSERT_TRUE(Receive({Detailed(352, {7, 1002}, 0, 1, u"x")}));
    EXPECT_EQ(ItemCliGetData(7)->listPrice, 5000u) << "352 keeps it";
    ASSERT_TRUE(Receive({General(350, {7, 1003})}));
    EXPECT_EQ(ItemCliGetData(7)->listPrice, 0u) << "350 makes a new record";
    // 341 for an unknown id changes nothing and tells nobody.
    EXPECT_TRUE(Ui({Msg(341, {U32(99)})}).empty());
    EXPECT_FALSE(ItemCliValidate(99));
}

TEST_F(ItemCliItemTest, AnItemInABagKeepsItsPlaceAcrossAnUpdateAndOneOutsideLosesIt) {
    PlayerWithBags();
    // Message 317 names inventory, item, bag and slot, so item 7 goes to slot 0 of bag 20. Message
    // 326 then puts it first in weapon set 0, which shows as bit 0 of equipSetMask, the value 1.
    ASSERT_TRUE(Receive({General(349, {7, 1000, 2}), Msg(317, {U32(1), U32(7), U32(20), U32(0)}),
                         Msg(326, {U32(1), U32(0), U32(7), U32(0)})}));
    ASSERT_EQ(ItemCliGetData(7)->equipSetMask, 1);
    ASSERT_TRUE(Receive({General(349, {7, 1001, 2})}));
    uint32_t bagId, bagType, bagSlot, slot;
    ASSERT_TRUE(ItemCliGetPlace(7, &bagId, &bagType, &bagSlot, &slot));
    EXPECT_EQ(bagId, 20u);
    EXPECT_EQ(ItemCliGetData(7)->equipSetMask, 1) << "an item in an inventory keeps its place";

    // A bag that left the inventory no longer keeps its items there.
    ASSERT_TRUE(Receive({Msg(333, {U32(1), U32(20)})}));
    // The same kind of update as before now has the opposite effect, because bag 20 is no longer
    // in an inventory: the item loses its bag, slot and set mask.
    ASSERT_TRUE(Receive({General(349, {7, 1002, 2})}));
    EXPECT_FALSE(ItemCliGetPlace(7, &bagId, &bagType, &bagSlot, &slot));
    EXPECT_EQ(ItemCliGetData(7)->slot, 0);
    EXPECT_EQ(ItemCliGetData(7)->equipSetMask, 0);
    // The bag record can still be found by its id after leaving the inventory, so its slot and
    // count have to be cleared along with the item's side.
    const CBag* bag = ItemCliBagFind(Ctx(), 20);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->GetItem(0), nullptr) << "the slot lets go of an item that no longer names the bag";
    EXPECT_EQ(bag->usedSlots, 0u);
}

TEST_F(ItemCliItemTest, ABookNamesTheFilesOfItsRow) {
    // Modifier 647 with value 2: row 2 of the book table.
    const uint32_t word = (ITEM_MOD_BOOK << 20) | 2;
    ASSERT_TRUE(Receive({Detailed(352, {7, 1000, ITEM_TYPE_BOOK}, 0, 1, u"Book", {0x00100005, word})}));
    EXPECT_EQ(FileIds(), std::vector<uint32_t>{ConstItemGetBook(2)->fileId});
    // Without this the first book's file would still be listed, and the check for an empty table
    // below could not pass.
    ItemCliFileTableClear(Ctx());
    // Value 33 is no book; another type names nothing.
    ASSERT_TRUE(Receive({Detailed(352, {8, 1000, ITEM_TYPE_BOOK}, 0, 1, u"Book", {(ITEM_MOD_BOOK << 20) | 33}),
                         Detailed(352, {9, 1000, 5}, 0, 1, u"Sword", {word})}));
    EXPECT_TRUE(FileIds().empty());
    uint32_t count = 0;
    const uint32_t* code = ItemCliGetCode(7, &count);
    // Two words were sent; the third is the terminator added when the list is stored. Lookups take
    // a fallback as their last argument, here 99, which cannot be confused with the stored values
    // 2 and 0.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(code[2], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(ItemModifierGetValue(code, ITEM_MOD_BOOK, 99), 2u);
    // The word 0x00100005 has id 1 in its top twelve bits. Its 5 sits in the low byte, outside the
    // argument, so the argument reads 0 and not the fallback.
    EXPECT_EQ(ItemModifierGetArg(code, 1, 99), 0u);
    EXPECT_EQ(ItemModifierGetValue(code, 3, 99), 99u) << "not in the list";
}

TEST_F(ItemCliItemTest, ACodeListEndingWithTheTerminatorIsLoggedAndStoredWithASecond) {
    ASSERT_TRUE(Receive({Msg(351, {U32(7), U32(1), U32(2), Text(u"x"), Count(0)})}));
    EXPECT_TRUE(Logged("ItemCliItemSetDetails (item 7): item")) << "details of an unknown item";
    // The sender's list already ends with the terminator. It is logged but not trimmed, and
    // storing adds the usual one, so 5 and one terminator become three words.
    ASSERT_TRUE(Receive({General(349, {7}), Msg(351, {U32(7), U32(1), U32(2), Text(u"x"), Count(2), U32(5),
                                                     U32(ITEM_CODE_TERMINATOR)})}));
    EXPECT_TRUE(Logged("!count || code[count - 1] != ITEM_CODE_TERMINATOR"));
    uint32_t count = 0;
    const uint32_t* code = ItemCliGetCode(7, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(code[1], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(code[2], ITEM_CODE_TERMINATOR);
}

TEST_F(ItemCliItemTest, ItemIdsAtTheLimitAreRefusedAndFileIdZeroIsLoggedButStored) {
    EXPECT_FALSE(ItemCliValidate(0));
    // ITEM_ID_LIMIT is the first refused id and 0xFFFFFFFF the largest a 32-bit field can hold.
    // The test later stores ITEM_ID_LIMIT - 1 to fix the other side of the boundary.
    for (uint32_t id : {ITEM_ID_LIMIT, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        // The log is emptied for each id so that the line found below comes from this round.
        g_logged.clear();
        EXPECT_TRUE(Ui({General(349, {id}), General(350, {id}), Detailed(352, {id}, 0, 1, u"x"),
                        Detailed(353, {id}, 0, 1, u"x"), Msg(351, {U32(id), U32(0), U32(1), Text(u"x"), Count(0)})})
                        .empty());
        EXPECT_FALSE(ItemCliValidate(id));
        // Asking for the data of an unknown id still gives a record that can be read, with file id
        // 0, so callers must use ItemCliValidate to tell whether the item exists.
        EXPECT_EQ(ItemCliGetData(id)->fileId, 0u);
        EXPECT_LT(Ctx()->m_itemArray.Count(), ITEM_ID_LIMIT) << "the table did not grow";
        EXPECT_TRUE(Logged(("message 349: item id " + std::to_string(id)).c_str()));
    }
    ASSERT_TRUE(Receive({General(349, {ITEM_ID_LIMIT - 1, 0, 4})}));
    EXPECT_TRUE(ItemCliValidate(ITEM_ID_LIMIT - 1)) << "the largest id is stored";
    EXPECT_TRUE(Logged("FileId=0, type=4"));
    // The logged number is the name's first two characters read as one little-endian value: 'A' is
    // 0x41 and 'B' is 0x42, giving 0x00420041, which is 4325441.
    ASSERT_TRUE(Receive({Detailed(352, {8, 0, 5}, 0, 1, u"AB")}));
    EXPECT_TRUE(Logged("FileId=0, item name=4325441. type=5")) << "the name's first 32 bits";
    EXPECT_TRUE(ItemCliValidate(8));
}

TEST_F(ItemCliItemTest, ReplacingOrRemovingAPlacedItemLeavesNoSlotPointingAtIt) {
    PlayerWithBags();
    // Items 7 and 8 go to equipment slots 0 and 1 of bag 20. Item 9 goes to slot 2 of backpack bag
    // 10 and is also made the bundle by message 336, so two places refer to it.
    ASSERT_TRUE(Receive({General(349, {7, 1000, 2}), General(349, {8, 1000, 24}), General(349, {9}),
                         Msg(317, {U32(1), U32(7), U32(20), U32(0)}), Msg(317, {U32(1), U32(8), U32(20), U32(1)}),
                         Msg(317, {U32(1), U32(9), U32(10), U32(2)}), Msg(336, {U32(1), U32(9)})}));
    // 353 over the item in equipment slot 0: taken out with its broadcasts, then replaced.
    EXPECT_EQ(Ui({Detailed(353, {7, 1001, 2}, 0, 1, u"New")}),
              (std::vector<std::string>{"F0 1 7 0", "ED 1 8 1 0", "EF 1 7 21 0", "EE 1 7 0", "E9 1 0"}));
    const CBag* equip = ItemCliBagFind(Ctx(), 20);
    EXPECT_EQ(equip->GetItem(0), nullptr);
    EXPECT_EQ(equip->usedSlots, 1u);
    // No message 326 was sent in this test: set 0 was filled by placing items in equipment slots 0
    // and 1. Taking item 7 out empties the first half and leaves item 8 in the second.
    uint32_t first, second;
    ItemCliInvGetWeaponSet(1, 0, &first, &second);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 8u);
    // 348 with the removed id of the bundle item in the backpack.
    EXPECT_EQ(Ui({Msg(348, {U32(0), U32(9)})}), (std::vector<std::string>{"EF 1 9 0 2", "F7 9"}));
    EXPECT_EQ(ItemCliInvGetBundle(1), 0u) << "the bundle lets go of the destroyed item";
    EXPECT_EQ(ItemCliBagFind(Ctx(), 10)->usedSlots, 0u);
    // The second field of 348 is the item to remove. With the same id in both fields the UI gets
    // F9, and with 0 as the removed id only F6 for the first.
    EXPECT_EQ(Ui({Msg(348, {U32(8), U32(8)}), Msg(348, {U32(8), U32(0)})}),
              (std::vector<std::string>{"F9 8", "F6 8"}));
    // An unknown removed id is logged, but the first field is still handled and its F6 still goes
    // out.
    EXPECT_EQ(Ui({Msg(348, {U32(8), U32(77)})}), (std::vector<std::string>{"F6 8"}));
    EXPECT_TRUE(Logged("OnRemove (item 77): item"));
    // Removing the inventory frees its equipment bag too; the reset then empties everything.
    ASSERT_TRUE(Receive({Msg(324, {U32(1)})}));
    EXPECT_EQ(ItemCliBagFind(Ctx(), 20), nullptr);
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 0u);
    // Item 8 outlives the inventory that held it; only its inventory flag is taken away.
    EXPECT_EQ(ItemCliGetData(8)->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY, 0u);
    ItemCliReset();
    EXPECT_EQ(Ctx()->m_itemArray.Count(), 0u);
    EXPECT_EQ(Ctx()->m_bagArray.Count(), 0u);
    EXPECT_EQ(Ctx()->inventoryTable.Head(), nullptr);
    EXPECT_EQ(Ctx()->itemPool.m_chunkList, nullptr) << "no pooled item outlives the reset";
    EXPECT_EQ(Ctx()->bagPool.m_chunkList, nullptr);
}

// The factory is a plain function pointer with no argument for test data, so it reaches the test's
// local vector through this pointer. It has to be set before the first notification.
std::vector<std::pair<AgentId, uintptr_t>>* s_itemViews;

// The item argument is not a real pointer but the item id cast to one, so it is recorded as a
// number and must not be dereferenced.
IAgentView::CAgentView* RecordItemView(AgentId agent, void* item) {
    s_itemViews->push_back({agent, (uintptr_t)item});
    return nullptr;
}

TEST_F(ItemCliItemTest, AnAgentOfKindFourShowsItsItem) {
    std::vector<std::pair<AgentId, uintptr_t>> views;
    s_itemViews = &views;
    AvSeamFactories factories = {};
    factories.itemView = RecordItemView;
    AvSeamSetFactories(&factories);
    ASSERT_TRUE(Receive({General(349, {7})}));
    AgentNotifyFunc notify = nullptr;
    void* user = nullptr;
    // This call only hands back a callback and its user value. The link between agent and item
    // appears when the ADDED notification is delivered and goes again with REMOVED, so the test
    // sends those itself.
    ItemCliAgentCreate(55, 7, 0, &notify, &user, nullptr, nullptr);
    ASSERT_TRUE(notify && user);
    AgentNotifyRecord added = {AGENT_NOTIFY_ADDED, 55, 4, user, 0, 0, nullptr, 0};
    notify(&added);
    EXPECT_EQ(ItemCliGetAgent(7), 55u);
    EXPECT_EQ(views, (std::vector<std::pair<AgentId, uintptr_t>>{{55, 7}})) << "the view's item object is the item id";
    AgentNotifyRecord other = {AGENT_NOTIFY_EVENT, 55, 4, user, 0, 0, nullptr, 0};
    notify(&other);
    AgentNotifyRecord removed = {AGENT_NOTIFY_REMOVED, 55, 4, user, 0, 0, nullptr, 0};
    notify(&removed);
    EXPECT_EQ(ItemCliGetAgent(7), 0u);
    // Server data on the agent, and an agent for an item the client does not know.
    ItemCliAgentCreate(56, 8, 3, &notify, &user, nullptr, nullptr);
    EXPECT_TRUE(Logged("!serverData"));
    // The same record is reused for agent 56, whose item 8 was never created. The notification
    // must log this and ask for no view, which is why the count of views stays at 1 below.
    added.agent = 56;
    added.user = user;
    notify(&added);
    EXPECT_TRUE(Logged("(agent 56, item 8): item"));
    removed.agent = 56;
    removed.user = user;
    notify(&removed);
    EXPECT_EQ(views.size(), 1u);
    AvSeamSetFactories(nullptr);
    s_itemViews = nullptr;
}

TEST_F(ItemCliItemTest, BagTableReusesFreedIndicesAndSlotsCountWhatTheyHold) {
    ItemCliContext* c = Ctx();
    CBag* a = ItemCliBagAlloc(c);
    CBag* b = ItemCliBagAlloc(c);
    CBag* d = ItemCliBagAlloc(c);
    EXPECT_EQ(a->bagType, ITEM_BAG_TYPE_FRESH);
    ItemCliBagFree(c, a); // index 0
    ItemCliBagFree(c, d); // index 2, freed later
    // Freed indices come back last in, first out: 0 was freed, then 2, so the next two bags get 2
    // and then 0. The table stays at three entries because no new index is needed.
    CBag* first = ItemCliBagAlloc(c);
    CBag* next = ItemCliBagAlloc(c);
    EXPECT_EQ(c->m_bagArray.Data()[2], first) << "the later-freed index first";
    EXPECT_EQ(c->m_bagArray.Data()[0], next);
    EXPECT_EQ(c->m_bagArray.Count(), 3u);

    bool existed;
    ItemCliItemSetGeneral(c, 1, 1000, 0, 0, 0, 0, 0, 0, 0, &existed);
    ItemCliItemSetGeneral(c, 2, 1000, 0, 0, 0, 0, 0, 0, 0, &existed);
    ItemCliBagInit(b, 1, 0, 5, 5, nullptr);
    // usedSlots counts occupied slots, so emptying a slot that is already empty must not take one
    // off and wrap below 0.
    ItemCliBagSetItem(b, 3, nullptr);
    EXPECT_EQ(b->usedSlots, 0u) << "null into an empty slot";
    // The link runs both ways: the slot points at the item, and the item names its bag and slot.
    // The loop writes the item's half itself, so the later checks on slot number and parent start
    // from filled values.
    for (auto [slot, id] : {std::pair{1u, 1u}, {4u, 2u}}) {
        CItem* item = Item(id);
        ItemCliBagSetItem(b, slot, item);
        item->parentBag = b;
        item->data.slot = (uint8_t)slot;
    }
    EXPECT_EQ(b->usedSlots, 2u);
    // Compacting closes the gaps: the item in slot 1 moves to 0 and the one in slot 4 moves to 1,
    // with each item's own slot number rewritten to match.
    ItemCliBagCompact(b);
    EXPECT_EQ(b->GetItem(0), Item(1));
    EXPECT_EQ(b->GetItem(1), Item(2)) << "order kept";
    EXPECT_EQ(Item(2)->data.slot, 1) << "renumbered";
    EXPECT_EQ(b->GetItem(4), nullptr);
    ItemCliBagClearSlot(b, 0);
    EXPECT_EQ(b->usedSlots, 1u);
    EXPECT_EQ(Item(1)->parentBag, nullptr);
}

TEST_F(ItemCliItemTest, ShrinkingABagOverOccupiedSlotsEmptiesThemFirst) {
    PlayerWithBags();
    // Item 7 sits in slot 1 and item 8 in slot 3, one on each side of the new size of 2.
    ASSERT_TRUE(Receive({General(349, {7}), General(349, {8}), Msg(317, {U32(1), U32(7), U32(10), U32(1)}),
                         Msg(317, {U32(1), U32(8), U32(10), U32(3)})}));
    // The resize is the only line the UI gets; the item pushed out of slot 3 has no removal line
    // of its own.
    EXPECT_EQ(Ui({Msg(328, {U32(1), U32(10), U32(2)})}), std::vector<std::string>{"E5 1 0 2"});
    const CBag* bag = ItemCliBagFind(Ctx(), 10);
    EXPECT_EQ(bag->SlotCount(), 2u);
    EXPECT_EQ(bag->usedSlots, 1u);
    // Item 8 still exists here, only detached. Had it kept its parent bag, destroying it later
    // would act on a slot the bag no longer has.
    EXPECT_EQ(Item(8)->parentBag, nullptr);
    EXPECT_EQ(Item(8)->data.slot, 0);
    EXPECT_FALSE(Item(8)->IsInInventory());
    EXPECT_EQ(Item(7)->parentBag, bag) << "the slot that stays keeps its item";
    // Growing again gives empty slots; the destroyed item was never reachable from them.
    ASSERT_TRUE(Receive({Msg(348, {U32(0), U32(8)}), Msg(328, {U32(1), U32(10), U32(6)})}));
    // The bag pointer was fetched before the bag grew to 6 slots, so resizing must keep the bag
    // record at the same address.
    EXPECT_EQ(bag->GetItem(3), nullptr);
}

TEST_F(ItemCliItemTest, ItemTypeTable) {
    struct Row {
        uint32_t type, slot, mask, text;
    };
    // For wearable types the mask is one bit shifted by the slot: slot 2 gives 4 and slot 8 gives
    // 256, which no longer fits in a byte. Slot 9 goes with mask 0, meaning the type has no
    // equipment slot, and type 255 gets that answer too.
    const Row rows[] = {{0, 2, 4, 37284},  {3, 9, 0, 100298},  {14, 9, 0, 100298}, {23, 9, 0, 100298},
                        {24, 1, 2, 37316}, {44, 7, 128, 89031}, {45, 8, 256, 89032}, {46, 9, 0, 100298},
                        {255, 9, 0, 100298}};
    for (const Row& r : rows) {
        EXPECT_EQ(ItemTypeGetEquipSlot(r.type), r.slot) << r.type;
        EXPECT_EQ(ItemTypeGetEquipMask(r.type), r.mask) << r.type;
        EXPECT_EQ(ItemTypeGetTextId(r.type), r.text) << r.type;
    }
}

} // namespace ItemCliItemTestLocal
