// The windows' queries of the item client over items written by the item writer: the
// defaults that mean "none", the inventory lists, the weapon sets, the stored and the
// composed names, and whether an upgrade component fits an item.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Tests/Fixtures/ItemWriter.h"

#include <gtest/gtest.h>

namespace ItCliApiTestLocal {

using namespace ItemCliTestSupportLocal;

// Each test writes items through the item writer, lets the client take them in as server messages,
// and then asks the client's query functions about them by item id. Tests that need bags call
// PlayerWithBags first, because the 317 placements name bags 10 and 20. The two table tests for
// upgrade rules skip the items and call the rule functions with plain numbers.
class ItCliApiTest : public ItemCliTest {
protected:
    // A fatal assertion in a helper leaves the helper, not the test that called it, so after a
    // failure here the test goes on without the item.
    void Write(const ItemFields& f) { ASSERT_TRUE(Receive({ItemWriterDetailed(f)})); }
    // An empty code list gives an item without modifiers, which the "absent" cases rely on. The
    // name is coded text 500, the same text that the composed-name test expects to find nested.
    static ItemFields Fields(uint32_t id, uint32_t type, std::vector<uint32_t> code = {}, uint32_t flags = 0) {
        ItemFields f;
        f.itemId = id;
        f.type = type;
        f.code = std::move(code);
        f.flags = flags;
        f.name = TextMakeCoded(500);
        return f;
    }
};

TEST_F(ItCliApiTest, ModifierValuesAndTheirNoneDefaults) {
    // Guards the first case below: type 0 does have a slot, so the "not equippable" answer for
    // item 7 cannot come from a missing one.
    ASSERT_EQ(ItemTypeGetEquipSlot(0), 2u) << "type 0 has an equipment slot";
    Write(Fields(7, 0));
    // Item 8 carries the modifiers that item 7 lacks, so the same query can be checked both for
    // its value and for its default.
    Write(Fields(8, 2, {ItemWriterValueWord(590, 3), ItemWriterWord(592, 12), ItemWriterWord(587, 4),
                        ItemWriterValueWord(647, 5), ItemWriterValueWord(648, 2)}));
    Write(Fields(9, ITEM_TYPE_UPGRADE, {ItemWriterWord(603, 12)}));
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and the
        // item ids are written into them.
        uint32_t (*get)();
        uint32_t expected;
    };
    // The component cases pack the result and the out value into one number. With none the result
    // is 14 and the out value 0, giving 14 * 100 + 0 = 1400; a query that left the out value alone
    // would give 1499.
    const Case cases[] = {
        {"type 0 is not equippable", [] { return (uint32_t)ItemCliIsEquippable(7); }, 0},
        {"type 2 is", [] { return (uint32_t)ItemCliIsEquippable(8); }, 1},
        {"components absent: 14", [] { uint32_t c = 99; uint32_t r = ItemCliGetComponents(7, &c); return r * 100 + c; },
         1400},
        {"components 3", [] { uint32_t c = 99; uint32_t r = ItemCliGetComponents(8, &c); return r * 100 + c; }, 303},
        {"element absent", [] { return ItemCliGetElement(7); }, ITEM_ELEMENTS},
        {"element", [] { return ItemCliGetElement(8); }, 12},
        {"damage absent", [] { return ItemCliGetDamageType(7); }, 14},
        {"damage", [] { return ItemCliGetDamageType(8); }, 4},
        {"upgrade target of a non-component", [] { return ItemCliGetUpgradeTargetType(8); }, ITEM_TYPES},
        {"upgrade target", [] { return ItemCliGetUpgradeTargetType(9); }, 12},
        {"606 absent", [] { return ItemCliGetModifier606(7); }, 10},
        {"book absent", [] { return ItemCliGetBook(7); }, ITEM_BOOKS},
        {"book", [] { return ItemCliGetBook(8); }, 5},
        {"book page", [] { return ItemCliGetBookPage(8); }, 2},
        {"not a PvP item", [] { return ItemCliGetPvpItemIndex(8); }, 0},
        {"bag id of slot -1", [] { return ItemCliGetBagId(-1); }, 0},
        {"unknown item", [] { return ItemCliGetDamageType(1234); }, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.get(), c.expected);
    }
    // The element count itself is the "none" answer of ItemCliGetElement, so its text must be
    // obtainable too. The strings are compared by content, not by address.
    EXPECT_EQ(std::u16string(ItemCliGetElementText(ITEM_ELEMENTS)), std::u16string(TextMakeCoded(0)))
        << "element 41 has no name";
}

TEST_F(ItCliApiTest, PvpItemIndexNeedsARowWithAFirstWord) {
    uint32_t empty = ITEM_PVP_ITEM_COUNT, used = ITEM_PVP_ITEM_COUNT;
    // ITEM_PVP_ITEM_COUNT marks "not found yet" for both searches. Row 0 is passed over for the
    // used row because 0 is also the query's answer for "none" and would prove nothing.
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i) {
        if (!ConstItemPvpGetItem(i)->figure && empty == ITEM_PVP_ITEM_COUNT)
            empty = i;
        if (ConstItemPvpGetItem(i)->figure && used == ITEM_PVP_ITEM_COUNT && i)
            used = i;
    }
    ASSERT_LT(used, ITEM_PVP_ITEM_COUNT);
    Write(Fields(7, 2, {ItemWriterValueWord(630, used)}, 0x10000000));
    EXPECT_EQ(ItemCliGetPvpItemIndex(7), used);
    // Same type and flags as item 7, so the index 400 alone causes the 0.
    Write(Fields(8, 2, {ItemWriterValueWord(630, 400)}, 0x10000000));
    EXPECT_EQ(ItemCliGetPvpItemIndex(8), 0u) << "beyond the table";
    // The table may have no empty row, in which case this check is skipped.
    if (empty < ITEM_PVP_ITEM_COUNT) {
        Write(Fields(9, 2, {ItemWriterValueWord(630, empty)}, 0x10000000));
        EXPECT_EQ(ItemCliGetPvpItemIndex(9), 0u) << "a row whose first word is 0";
    }
}

TEST_F(ItCliApiTest, InventoryItemsStopAtMaxBeforeTheEquipment) {
    PlayerWithBags();
    for (uint32_t id = 7; id <= 11; ++id)
        Write(Fields(id, 2));
    // Items 7 to 10 fill slots 0 to 3 of bag 10, and item 11 goes to slot 0 of equipment bag 20.
    ASSERT_TRUE(Receive({Msg(317, {U32(1), U32(7), U32(10), U32(0)}), Msg(317, {U32(1), U32(8), U32(10), U32(1)}),
                         Msg(317, {U32(1), U32(9), U32(10), U32(2)}), Msg(317, {U32(1), U32(10), U32(10), U32(3)}),
                         Msg(317, {U32(1), U32(11), U32(20), U32(0)})}));
    uint32_t ids[8] = {}, count = 0;
    // Five items are present but the limit is 3, so the walk ends inside the backpack and the
    // equipment is not reached.
    ItemCliGetInventoryItems(1, 3, ids, &count);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{7, 8, 9}));
    ItemCliGetInventoryItems(1, 8, ids, &count);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{7, 8, 9, 10, 11}))
        << "the equipment after the backpack";
    uint32_t shown = 9;
    EXPECT_EQ(ItemCliGetEquipped(1, 0, &shown), 11u);
    EXPECT_EQ(ItemCliGetBagId(0), 10u);
    EXPECT_EQ(ItemCliGetBagUsedSlots(0), 4u);
    EXPECT_EQ(ItemCliGetBagItemId(0), 500u);
    EXPECT_EQ(ItemCliGetInventoryId(7), 1u);
    EXPECT_EQ(ItemCliGetEquippedSlot(11), 0u);
    // Slot 0 is a real equipment slot, as item 11 shows, so "not equipped" needs a value of its
    // own.
    EXPECT_EQ(ItemCliGetEquippedSlot(7), ITEM_TYPE_NO_SLOT);
}

TEST_F(ItCliApiTest, WeaponSetHidesTheSecondUnderATwoHandedFirst) {
    PlayerWithBags();
    Write(Fields(7, 2, {}, ITEM_FLAG_TWO_HANDED));
    Write(Fields(8, 24));
    Write(Fields(9, 2));
    ASSERT_TRUE(Receive({Msg(317, {U32(1), U32(7), U32(10), U32(0)}), Msg(317, {U32(1), U32(8), U32(10), U32(1)}),
                         Msg(317, {U32(1), U32(9), U32(10), U32(2)}), Msg(326, {U32(1), U32(0), U32(7), U32(8)}),
                         Msg(326, {U32(1), U32(1), U32(9), U32(8)})}));
    uint32_t first, second;
    // Message 326 named item 8 as second, yet the query answers 0 because item 7 is two-handed.
    ItemCliGetWeaponSet(0, &first, &second);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 0u);
    // The same item 8 is reported here beside the one-handed item 9, so the hiding depends on the
    // first item of the set.
    ItemCliGetWeaponSet(1, &first, &second);
    EXPECT_EQ(first, 9u);
    EXPECT_EQ(second, 8u);
}

TEST_F(ItCliApiTest, StoredTextsWithoutComposingAndTheNotes) {
    ItemFields f = Fields(7, 2, {ItemWriterWord(556, 5)});
    f.quantity = 3;
    Write(f);
    const char16_t *name = nullptr, *description = nullptr;
    // EXPECT_EQ on these pointers compares addresses: the query must hand out the stored text and
    // not an equal copy.
    ItemCliGetNameEx(7, 0xFF, 0, 0, &name, &description);
    EXPECT_EQ(name, ItemCliGetData(7)->nameFull) << "flags 0xFF and quantity 0: the stored texts themselves";
    EXPECT_EQ(description, ItemCliGetData(7)->nameDesc);
    // 0xFD is 0xFF without bit 0x02, which switches the answer to the single name. The description
    // pointer may be null.
    ItemCliGetNameEx(7, 0xFD, 0, 0, &name, nullptr);
    EXPECT_EQ(name, ItemCliGetData(7)->nameSingle);
    // Composed: quantity 2 with the name with quantity.
    ItemCliGetNameEx(7, ITEM_NAME_WITH_QUANTITY, 2, 0, &name, nullptr);
    // The item was written with quantity 3, so the number 2 here shows that the quantity argument
    // is what gets composed.
    EXPECT_EQ(std::u16string(name), std::u16string(TextMakeCodedParams(
                                        2357, {TextParamNumber(1, 2), TextParamCoded(10, TextMakeCoded(500))})));
    // The custom text joins the description as 2503 with argument 7.
    ASSERT_TRUE(Receive({Msg(313, {U32(7), Text(u"mine")})}));
    const std::u16string stored = ItemCliGetData(7)->nameDesc;
    const TextParam custom[] = {TextParamText(7, u"mine"), TEXT_PARAM_END};
    // Builds the expected text in order: stored description, coded text 2, then 2503 holding the
    // custom text.
    const std::u16string expected =
        TextAppendCodedParams(TextAppendCoded(stored.c_str(), 2), 2503, custom);
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xE5, 0)), expected);
}

TEST_F(ItCliApiTest, UpgradeFitsBaseEveryBranch) {
    // flags2: type 2 0x1E9 (bits 0, 3, 5, 6, 7, 8), type 12 0x351 (0, 4, 6, 8, 9), type 22 0x365.
    struct Case {
        uint32_t c, t, b;
        bool strict, fits;
        const char* what;
    };
    // Strict rows come with non-strict partners. For 0x10000 on type 2, 0x42 & 0x442 is 0x42 and
    // is refused, while 0x442 & 0x442 is 0x442 and fits; without strict 0x42 fits too. The 0x4000
    // and 0x8000 rows are refused even when not strict.
    const Case cases[] = {
        {0, 2, 0, true, false, "no kind bit"},
        {0x10000 | 0x100000, 2, 0, true, false, "two kind bits"},
        {0x4000000, 2, 0, true, false, "inscription kind without 0x8000000"},
        {0x4000000, 2, 0x8000000, true, true, "inscription kind: flags2 bit 6"},
        {0x4000000, 4, 0x8000000, true, false, "type 4 lacks bit 6"},
        {0x10000, 2, 0x42, true, false, "strict and (b & 0x442) == 0x42"},
        {0x10000, 2, 0x42, false, true, "not strict"},
        {0x10000, 2, 0x442, true, true, "0x400 set"},
        {0x10000, 2, 0x4000, false, false, "b has 0x4000"},
        {0x10000, 12, 0, true, false, "type 12 lacks bit 7"},
        {0x100000, 12, 0, true, false, "strict, flags2 0x200, b without 0x400"},
        {0x100000, 12, 0x400, true, true, "b with 0x400: flags2 bit 8"},
        {0x100000, 12, 0, false, true, "not strict"},
        {0x100000, 2, 0x8000, false, false, "b has 0x8000"},
        {0x100000, 17, 0, true, false, "type 17 lacks bit 8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemUpgradeFitsBase(c.c, c.t, c.b, c.strict), c.fits) << c.what;
}

TEST_F(ItCliApiTest, TypeAcceptsUpgradeKindByFlags2) {
    // Type 2: 0x1E9 bits 0, 3, 5; type 22: 0x365 bits 0, 2, 5, 6.
    struct Case {
        uint32_t k, type;
        bool accepts;
    };
    // Numbers 37 to 41 each appear with one type that accepts and one that refuses. A small number
    // is matched with the type itself: 2 fits type 2 and 5 does not. 0 is refused for types 2 and
    // 12 but accepted for 44.
    const Case cases[] = {{2, 2, true},   {0, 2, false}, {0, 12, false}, {37, 2, true}, {37, 12, false},
                          {38, 2, true},  {38, 22, false}, {39, 12, true}, {39, 2, false}, {40, 2, true},
                          {40, 17, false}, {41, 22, true}, {41, 2, false}, {5, 2, false}, {0, 44, true}};
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeAcceptsUpgradeKind(c.k, c.type), c.accepts) << "k " << c.k << " type " << c.type;
}

TEST_F(ItCliApiTest, UpgradeFitsNeedsAComponentOfTheRightProfessionAndKind) {
    Write(Fields(7, 2));
    Write(Fields(8, ITEM_TYPE_UPGRADE, {ItemWriterWord(603, 38)}, 0x10000));
    Write(Fields(9, ITEM_TYPE_UPGRADE, {ItemWriterWord(603, 12)}, 0x10000));
    // Same modifier and flags as item 8, which fits; the item type is the difference that makes
    // this one fail.
    Write(Fields(10, 5, {ItemWriterWord(603, 38)}, 0x10000));
    EXPECT_TRUE(ItemCliUpgradeFits(7, 8));
    EXPECT_FALSE(ItemCliUpgradeFits(7, 9)) << "kind 12 names another type";
    EXPECT_FALSE(ItemCliUpgradeFits(7, 10)) << "not a component";
    // No item 99 was written, so the answer is false and the missing component is logged.
    EXPECT_FALSE(ItemCliUpgradeFits(7, 99));
    EXPECT_TRUE(Logged("componentItem"));
}

} // namespace ItCliApiTestLocal
