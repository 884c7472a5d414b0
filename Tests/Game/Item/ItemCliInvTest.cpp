// Inventories as sequences of server messages, each checked against the list of UI
// messages the windows receive: bags attached and detached, items put, taken, moved and
// swapped, the hand slots' shown state, weapon sets, the bundle, gold and the equipment
// template.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include <gtest/gtest.h>

namespace ItemCliInvTestLocal {

using namespace ItemCliTestSupportLocal;
using Lines = std::vector<std::string>;

// Each test feeds server messages to the client and compares the exact list of UI lines that come
// out, so both the order and the absence of a line are checked. State carries over from step to
// step within a test, and a later expectation often depends on an earlier message. Queries and log
// checks then confirm what the lines don't show. PlayerWithBags gives inventory 1 with backpack
// bag 10 in slot 0, supplied by item 500, and equipment bag 20.
class ItemCliInvTest : public ItemCliTest {};

// With item 0 no item supplies the bag, and the E1 line then ends in 0.
PeerMsg Bag(uint32_t inv, uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t slots, uint32_t item = 0) {
    return Msg(318, {U32(inv), U32(type), U32(bagSlot), U32(bagId), U32(slots), U32(item)});
}
// The message names the bag by id, but the UI line names its slot: item 7 placed in bag 10, which
// sits in slot 2, at position 3 gives "EC 1 7 2 3".
PeerMsg Place(uint32_t inv, uint32_t item, uint32_t bagId, uint32_t slot) {
    return Msg(317, {U32(inv), U32(item), U32(bagId), U32(slot)});
}

TEST_F(ItemCliInvTest, CreatingBagsAnnouncesTheBackpackOnly) {
    ASSERT_TRUE(Receive({Msg(323, {U32(1), U32(0)}), General(349, {500, 900, ITEM_TYPE_BAG}), General(349, {7}),
                         General(349, {8})}));
    // A type-1 bag; 318 again with the same bag id replaces it (its items leave it).
    EXPECT_EQ(Ui({Bag(1, 1, 2, 10, 4, 500), Place(1, 7, 10, 3), Place(1, 8, 10, 1)}),
              (Lines{"E1 1 2 500", "EC 1 7 2 3", "EC 1 8 2 1"}));
    EXPECT_TRUE(Item(500)->IsInInventory());
    // Attaching the bag also links its item to it, so the item can be asked for the bag id.
    EXPECT_EQ(ItemCliGetProvidedBag(500), 10u);
    // A type-2 bag is the equipment bag: no announcement.
    EXPECT_EQ(Ui({Bag(1, 2, 0, 20, 9)}), Lines{});
    uint32_t bagId, bagType, slots;
    // The equipment bag is read at index ITEM_BAG_SLOTS, just past the ordinary slots.
    ASSERT_TRUE(ItemCliInvGetBag(1, ITEM_BAG_SLOTS, &bagId, &bagType, &slots));
    EXPECT_EQ(bagId, 20u);
    // Types 3, 4 and 5 fill their own slots; an unknown type is made but attached nowhere.
    EXPECT_EQ(Ui({Bag(1, 3, 0, 30, 2), Bag(1, 4, 9, 40, 2), Bag(1, 5, 0, 50, 2), Bag(1, 6, 3, 60, 2)}), Lines{});
    // Types 3 and 5 were sent with slot 0 but land in 6 and 5, so their place follows from the
    // type. Type 4 keeps the slot from the message, 9.
    for (auto [slot, id] : {std::pair{6u, 30u}, {9u, 40u}, {5u, 50u}}) {
        ASSERT_TRUE(ItemCliInvGetBag(1, slot, &bagId, &bagType, &slots)) << slot;
        EXPECT_EQ(bagId, id);
    }
    // Of the bags attached so far, the type-4 one is what counts as storage.
    EXPECT_EQ(ItemCliInvGetStorageBagCount(1), 1u);
    const CBag* odd = ItemCliBagFind(Ctx(), 60);
    ASSERT_TRUE(odd);
    // ITEM_BAG_SLOTS is also the index that read the equipment bag above, so the null inventory is
    // what shows that this bag is unattached.
    EXPECT_EQ(odd->bagSlot, ITEM_BAG_SLOTS);
    EXPECT_EQ(odd->inventory, nullptr);
    EXPECT_FALSE(ItemCliInvGetBag(1, 3, &bagId, &bagType, &slots)) << "slot 3 stays empty";
    EXPECT_TRUE(ItemCliBagFind(Ctx(), 60)) << "but the bag is in the bag table";
    // A second equipment bag and a taken backpack slot are logged; the bag stays unattached.
    EXPECT_EQ(Ui({Bag(1, 2, 0, 21, 9), Bag(1, 1, 3, 11, 4), Bag(1, 1, 3, 12, 4)}), (Lines{"E1 1 3 0"}));
    EXPECT_TRUE(Logged("!m_bagEquip"));
    EXPECT_TRUE(Logged("!m_bag[bagSlot]"));
    EXPECT_EQ(ItemCliBagFind(Ctx(), 21)->bagSlot, ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliBagFind(Ctx(), 12)->inventory, nullptr);
    // A bag for a missing inventory changes nothing.
    EXPECT_EQ(Ui({Bag(9, 1, 0, 90, 4)}), Lines{});
    // Unlike the unknown type, a missing inventory stops the message before a bag record is made.
    EXPECT_EQ(ItemCliBagFind(Ctx(), 90), nullptr);
    // Replacing bag 10 (same id) lets go of its items before the record goes.
    EXPECT_EQ(Ui({Bag(1, 1, 4, 10, 4)}), (Lines{"E1 1 4 0"}));
    // The items of the replaced bag are let go without EF lines; the new bag's E1 is the whole
    // announcement.
    EXPECT_EQ(Item(7)->parentBag, nullptr);
    EXPECT_FALSE(ItemCliInvGetBag(1, 2, &bagId, &bagType, &slots)) << "the old slot was emptied";
}

// The order matters to a listener: the EF lines still name the bag's old slot, E4 then empties
// that slot, and for message 338 the bag item's EC in its new place comes last.
TEST_F(ItemCliInvTest, DetachingAndTakingOutBagsAnnounceEveryItemThenTheBag) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({General(349, {7}), General(349, {8}), General(349, {600, 901, ITEM_TYPE_BAG}),
                         Bag(1, 1, 1, 11, 3, 600), Place(1, 7, 10, 0), Place(1, 8, 10, 2)}));
    // 338: bag item 500 leaves backpack slot 0 for slot 1 of bag 11.
    EXPECT_EQ(Ui({Msg(338, {U32(1), U32(500), U32(11), U32(1)})}),
              (Lines{"EF 1 7 0 0", "EF 1 8 0 2", "E4 1 0", "EC 1 500 1 1"}));
    // Item 500 now lies in bag 11 as ordinary content and no longer supplies bag 10, whose record
    // lives on detached.
    EXPECT_EQ(ItemCliGetProvidedBag(500), 0u);
    EXPECT_TRUE(ItemCliBagFind(Ctx(), 10)) << "the bag record stays";
    // 333: bag 11 is detached.
    EXPECT_EQ(Ui({Msg(333, {U32(1), U32(11)})}), (Lines{"EF 1 500 1 1", "E4 1 1"}));
    EXPECT_FALSE(Item(500)->IsInInventory());
    EXPECT_EQ(ItemCliGetProvidedBag(600), 0u);
    // 333 of a bag that is not in the inventory any more, and of a missing bag.
    EXPECT_EQ(Ui({Msg(333, {U32(1), U32(11)}), Msg(333, {U32(1), U32(99)})}), Lines{});
    // The two refusals differ: bag 11 still has a record but its slot is empty, while bag 99 has
    // no record.
    EXPECT_TRUE(Logged("m_bag[bagSlot]"));
    EXPECT_TRUE(Logged("(inventory 1, bag 99): bag"));
}

TEST_F(ItemCliInvTest, SwappingBackpackBagsAndCompacting) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({Bag(1, 1, 3, 13, 4), General(349, {7}), Place(1, 7, 13, 2)}));
    EXPECT_EQ(Ui({Msg(331, {U32(1), U32(2), U32(2)})}), Lines{}) << "equal slots";
    // A swap gives one line for both slots and none for the items inside, such as item 7 in bag
    // 13.
    EXPECT_EQ(Ui({Msg(331, {U32(1), U32(0), U32(3)})}), (Lines{"E3 1 0 3"}));
    EXPECT_EQ(ItemCliBagFind(Ctx(), 13)->bagSlot, 0u);
    EXPECT_EQ(ItemCliBagFind(Ctx(), 10)->bagSlot, 3u);
    EXPECT_EQ(Ui({Msg(331, {U32(1), U32(0), U32(7)})}), Lines{}) << "not backpack slots";
    // Bag 13 sits in slot 0 after the swap, hence "E2 1 0". The same message for equipment bag 20
    // announces nothing.
    EXPECT_EQ(Ui({Msg(322, {U32(1), U32(13)}), Msg(322, {U32(1), U32(20)})}), (Lines{"E2 1 0"}));
    // Compacting moved the item from slot 2 to the first free slot, 0.
    EXPECT_EQ(Item(7)->data.slot, 0);
}

TEST_F(ItemCliInvTest, TakingAnItemOutOfEquipmentSlotZero) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({General(349, {7, 1000, 2}), General(349, {8, 1000, 24})}));
    EXPECT_EQ(Ui({Place(1, 7, 20, 0)}), (Lines{"ED 1 7 0 1", "EE 1 7 1", "E9 1 0"}));
    // Filling slot 1 announces slot 0 again, because the shown state of the two hand slots is
    // worked out together.
    EXPECT_EQ(Ui({Place(1, 8, 20, 1)}), (Lines{"ED 1 8 1 1", "ED 1 7 0 1", "EE 1 8 1", "E9 1 0"}));
    EXPECT_EQ(Ui({Msg(330, {U32(1), U32(7), U32(10), U32(0)})}),
              (Lines{"F0 1 7 0", "ED 1 8 1 1", "EF 1 7 21 0", "EE 1 7 0", "E9 1 0", "EC 1 7 0 0"}));
    uint32_t first, second;
    ItemCliInvGetWeaponSet(1, 0, &first, &second);
    // Taking out the first item leaves the second in the set; it does not move up.
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 8u);
}

TEST_F(ItemCliInvTest, ATwoHandedItemHidesSlotOneAndABundleHidesBoth) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({General(349, {7, 1000, 2, 0, 0, 0, 0, ITEM_FLAG_TWO_HANDED}), General(349, {8, 1000, 24}),
                         General(349, {9, 1000, ITEM_TYPE_BUNDLE}), Place(1, 8, 20, 1)}));
    // Item 8 stays in slot 1 but its shown state drops to 0 once the two-handed item 7 is in slot
    // 0.
    EXPECT_EQ(Ui({Place(1, 7, 20, 0)}), (Lines{"ED 1 7 0 1", "ED 1 8 1 0", "EE 1 7 1", "E9 1 0"}));
    EXPECT_EQ(ItemCliInvIsShownById(1, 8), 0u);
    EXPECT_EQ(Ui({Msg(336, {U32(1), U32(9)})}), (Lines{"ED 1 7 0 0", "ED 1 9 0 1", "ED 1 8 1 0"}));
    EXPECT_EQ(ItemCliInvGetBundle(1), 9u);
    // Without the bundle item 7 is shown again, but item 8 stays hidden because item 7 is still
    // two-handed.
    EXPECT_EQ(Ui({Msg(336, {U32(1), U32(0)})}), (Lines{"ED 1 7 0 1", "ED 1 8 1 0"}));
    EXPECT_EQ(ItemCliInvGetBundle(1), 0u);
}

// The last number of an EE line is a mask with bit (1 << set) for each set holding the item: set 2
// gives 4, and sets 2 and 3 together give 4 + 8 = 12. Moving to storage announces the move first
// and the set changes after it; swapping announces the set changes first.
TEST_F(ItemCliInvTest, WeaponSets) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({Bag(1, 4, 7, 70, 4), General(349, {7, 1000, 2}), General(349, {8, 1000, 24}),
                         General(349, {9, 1000, 2}), Place(1, 7, 10, 0), Place(1, 8, 10, 1), Place(1, 9, 10, 2)}));
    EXPECT_EQ(Ui({Msg(326, {U32(1), U32(2), U32(7), U32(8)})}), (Lines{"EE 1 7 4", "EE 1 8 4", "E9 1 2"}));
    EXPECT_EQ(Ui({Msg(326, {U32(1), U32(3), U32(7), U32(12345)})}), (Lines{"EE 1 7 12", "E9 1 3"}))
        << "an unknown id is none";
    // Item 9 takes the place of item 7 in set 2, so the mask of item 7 falls from 12 to 8. Item 8
    // keeps its place and gets no line.
    EXPECT_EQ(Ui({Msg(326, {U32(1), U32(2), U32(9), U32(8)})}), (Lines{"EE 1 7 8", "EE 1 9 4", "E9 1 2"}));
    // The sets run from 0 to 3, so set 4 is refused and logged.
    EXPECT_EQ(Ui({Msg(326, {U32(1), U32(4), U32(7), U32(8)})}), Lines{});
    EXPECT_TRUE(Logged("set < ITEM_PLAYER_EQUIP_SETS"));
    EXPECT_EQ(Ui({Msg(327, {U32(1), U32(2)}), Msg(327, {U32(1), U32(2)})}), (Lines{"E7 1 2"}))
        << "selecting the active set again tells nobody";
    // Moving into a storage bag leaves every set.
    EXPECT_EQ(Ui({Msg(330, {U32(1), U32(7), U32(70), U32(0)})}),
              (Lines{"EF 1 7 0 0", "EC 1 7 7 0", "EE 1 7 0", "E9 1 3"}));
    EXPECT_EQ(Item(7)->data.equipSetMask, 0);
    uint32_t first, second;
    ItemCliInvGetWeaponSet(1, 3, &first, &second);
    // Item 7 was the sole member of set 3, so the set is now empty.
    EXPECT_EQ(first, 0u);
    // Swapping with an item of a storage bag: the item that goes there leaves its sets.
    EXPECT_EQ(Ui({Msg(337, {U32(1), U32(9), U32(7)})}),
              (Lines{"EE 1 9 0", "E9 1 2", "EF 1 9 0 2", "EF 1 7 7 0", "EC 1 9 7 0", "EC 1 7 0 2"}));
}

TEST_F(ItemCliInvTest, ForeignInventoriesIgnoreWeaponSets) {
    ASSERT_TRUE(Receive({Msg(323, {U32(2), U32(1)}), Bag(2, 2, 0, 20, 9), General(349, {7, 1000, 2})}));
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 0u) << "a foreign inventory is not the player's";
    // The equipped item still gets its shown-state line, but no EE, E9 or E7 line follows for an
    // inventory that isn't the player's.
    EXPECT_EQ(Ui({Place(2, 7, 20, 0), Msg(326, {U32(2), U32(0), U32(7), U32(0)}), Msg(327, {U32(2), U32(1)})}),
              (Lines{"ED 2 7 0 1"}));
    EXPECT_EQ(Item(7)->data.equipSetMask, 0);
    EXPECT_EQ(ItemCliInvGetActiveSet(2), 0u);
    // Creating an inventory whose id is already taken is logged and announces nothing.
    EXPECT_EQ(Ui({Msg(323, {U32(2), U32(0)})}), Lines{});
    EXPECT_TRUE(Logged("!inventory"));
}

TEST_F(ItemCliInvTest, GoldWrapsAt32Bits) {
    ASSERT_TRUE(Receive({Msg(323, {U32(1), U32(0)})}));
    // Unsigned arithmetic wraps both ways: 0xFFFFFFF0 + 0x20 gives 16, and 16 - 0x20 gives
    // 4294967280 again. The EB amount starts at 0, so taking 1 gives 4294967295 and adding 3 gives
    // 2.
    EXPECT_EQ(Ui({Msg(319, {U32(1), U32(0xFFFFFFF0)}), Msg(319, {U32(1), U32(0x20)}), Msg(334, {U32(1), U32(0x20)}),
                  Msg(335, {U32(1), U32(1)}), Msg(320, {U32(1), U32(3)})}),
              (Lines{"EA 1 4294967280", "EA 1 16", "EA 1 4294967280", "EB 1 4294967295", "EB 1 2"}));
    // The EB messages change a separate amount and leave the gold as it was.
    EXPECT_EQ(ItemCliInvGetGold(1), 0xFFFFFFF0u);
    EXPECT_EQ(Ui({Msg(319, {U32(5), U32(1)})}), Lines{}) << "no such inventory";
}

TEST_F(ItemCliInvTest, EquipmentTemplate) {
    ASSERT_TRUE(Receive({Msg(323, {U32(1), U32(0)})}));
    // After the inventory id and the entry count, each entry takes seven words; the second to last
    // of them are the PvP item index, the unlock count, three unlock ids and the color.
    std::vector<PeerField> fields = {U32(1), Count(2), U32(0), U32(5), U32(2), U32(11), U32(12), U32(13), U32(3),
                                     U32(4), U32(6), U32(4), U32(21), U32(22), U32(23), U32(9)};
    EXPECT_EQ(Ui({Msg(347, fields)}), Lines{}) << "not requested: ignored";
    ItemEquipSpec spec;
    EXPECT_FALSE(ItemCliGetEquipSpec(1, &spec));
    // The request opens the way for message 347; the same fields ignored above are accepted after
    // it.
    ItemCliEquipSpecRequest(1);
    ASSERT_EQ(s_itemSent.size(), 1u);
    EXPECT_EQ(s_itemSent[0].id, 132u);
    // Sending the request does not count as having the template; the reply must arrive first.
    EXPECT_FALSE(ItemCliHasEquipSpec(1));
    EXPECT_EQ(Ui({Msg(347, fields)}), (Lines{"F8 1"}));
    ASSERT_TRUE(ItemCliGetEquipSpec(1, &spec));
    EXPECT_EQ(spec.itemCount, 2u);
    EXPECT_EQ(spec.entries[0].pvpItemIndex, 5u);
    EXPECT_EQ(spec.entries[0].unlockId[1], 12u);
    // The first entry counts 2 ids, so the third one sent, 13, is dropped and reads as 0.
    EXPECT_EQ(spec.entries[0].unlockId[2], 0u) << "only unlockCount ids";
    // The count is kept as sent, 4, though an entry holds three ids, so code that loops over the
    // ids must stop at three itself.
    EXPECT_EQ(spec.entries[1].unlockCount, 4u);
    EXPECT_EQ(spec.entries[1].unlockId[2], 23u) << "at most three";
    EXPECT_EQ(spec.entries[1].color, 9u);
    EXPECT_FALSE(ItemCliGetEquipSpec(7, &spec));
    EXPECT_FALSE(ItemCliHasEquipSpec(7));
}

TEST_F(ItemCliInvTest, FindingAndCollectingItemsOfABagType) {
    PlayerWithBags();
    // Items 7 and 9 share the value 44 but lie in different bags of type 1, so the search has to
    // cross from bag 10 to bag 11.
    ASSERT_TRUE(Receive({Bag(1, 1, 1, 11, 3), Detailed(352, {7}, 44, 1, u"a"), Detailed(352, {8}, 45, 1, u"b"),
                         Detailed(352, {9}, 44, 1, u"c"), Place(1, 7, 10, 1), Place(1, 8, 10, 2),
                         Place(1, 9, 11, 0)}));
    // The last argument is the item to continue after: 0 starts at the front, 7 leads on to 9, and
    // 9 ends the search with 0.
    EXPECT_EQ(ItemCliInvFindItemByValue(1, 1, 44, 0), 7u);
    EXPECT_EQ(ItemCliInvFindItemByValue(1, 1, 44, 7), 9u);
    EXPECT_EQ(ItemCliInvFindItemByValue(1, 1, 44, 9), 0u);
    EXPECT_EQ(ItemCliInvFindItemByValue(1, 2, 44, 0), 0u);
    uint32_t ids[4] = {}, count = 0;
    // Three items lie in bags of type 1, but the limit of 2 ends the collection before item 9.
    ItemCliInvCollectItems(1, 1, 2, ids, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 7u);
    EXPECT_EQ(ids[1], 8u);
}

} // namespace ItemCliInvTestLocal
