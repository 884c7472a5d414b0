// The shopping cart: the purchase rules as tables over the account's masks, its unlock
// counts and the cart's contents; the cart's entries, edition item, cascade of removals,
// prices and language variants, with the broadcasts a recorder frame sees.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace StoreShopCartTestLocal {

// The account as a login leaves it: chapter mask, low and high feature words, unlocks.
void SetAccount(uint32_t chapters, uint32_t featureLow, uint32_t featureHigh,
                std::initializer_list<std::pair<uint16_t, uint16_t>> unlocks = {}) {
    // Each unlock becomes four bytes, the key then its count, both low byte first: {87, 1} gives
    // 87, 0, 1, 0.
    std::vector<uint8_t> table;
    for (const auto& [key, count] : unlocks)
        table.insert(table.end(), {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)count, (uint8_t)(count >> 8)});
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined: a high word of 2 becomes 0x200000000. The last argument is the table's size in
    // bytes, so one unlock passes 4. Without unlocks the size is 0.
    GcAccountRightsUpdate(chapters, featureLow | (uint64_t)featureHigh << 32, table.data(), (unsigned)table.size());
}

// Reads the limit from the store table, so expectations written against it stay right when a
// quantity in the table changes. The row is used without a check, so the item must have one.
uint32_t Limit(uint32_t item) {
    return ConstStoreGet(item)->maxQuantity;
}

// The cart's broadcasts, as a page subscribed to them sees them.
std::initializer_list<UiMsgShape> kCartMessages = {
    {STORE_MSG_CART_ADDED, 0},   {STORE_MSG_CART_REMOVED, 0},  {STORE_MSG_CART_QUANTITY, 2},
    {STORE_MSG_CART_VARIANT, 2}, {STORE_MSG_CART_VARIANTS_DONE, 0}, {STORE_MSG_PHONE_ITEM, 0},
};

// Writes the recorded broadcasts one to a line, in the order they arrived, for comparison with a
// golden file. Changing a format here means changing that file as well.
std::string Transcript(const std::vector<UiMsgRecord>& messages) {
    std::string text;
    for (const UiMsgRecord& m : messages) {
        // The longest line has an id of 10 characters and two numbers of up to 10 digits, 36
        // characters with the punctuation and the newline, so 96 leaves room.
        char line[96];
        // These two messages carry a pair of words, the variants-done message carries none, and
        // the rest carry one. That one is printed signed, so the 0xffffffff that ends a clear
        // reads as -1.
        if (m.id == STORE_MSG_CART_QUANTITY || m.id == STORE_MSG_CART_VARIANT)
            snprintf(line, sizeof(line), "0x%08x {%u, %u}\n", m.id, m.words[0], m.words[1]);
        else if (m.id == STORE_MSG_CART_VARIANTS_DONE)
            snprintf(line, sizeof(line), "0x%08x\n", m.id);
        else
            snprintf(line, sizeof(line), "0x%08x %d\n", m.id, (int32_t)m.words[0]);
        text += line;
    }
    return text;
}

// Gives each test an empty cart and an account without rights. The rights and the text language
// are set through free functions and belong to no cart, so they are put back by hand around every
// test.
class StoreShopCartTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        SetAccount(0, 0, 0);
    }
    void TearDown() override {
        // Undoes the login that the language test makes. The rights and the language follow, so
        // that a test which fails halfway still leaves nothing behind for the next one.
        GcAccountResetForTests();
        SetAccount(0, 0, 0);
        TextSetLanguage(0);
        FrameTest::TearDown();
    }
    // Adds one unit of each item in the order given. Adding checks no rule or limit, so a test can
    // build carts that CartCanAdd would refuse. Naming an item twice raises its quantity and makes
    // no second entry.
    void Hold(std::initializer_list<uint32_t> items) {
        for (uint32_t item : items)
            CartAddItem(&m_cart, item);
    }
    // Lists the row ids in the order the entries are stored, without their quantities. The order
    // is part of what the tests compare, since a removal moves the last entry into the freed slot.
    std::vector<uint32_t> Items() const {
        std::vector<uint32_t> items;
        for (const ShopCartEntry* e = m_cart.m_entries.Data(); e != CartEntriesEnd(&m_cart); ++e)
            items.push_back(e->row->rowId);
        return items;
    }
    // GoogleTest builds a new fixture object for each test, so this cart starts empty without
    // being cleared.
    CShopCart m_cart;
};

// ---- the rules ---------------------------------------------------------------------------------------

struct RuleCase {
    // Printed when a check fails; the loop over the table gives no other hint of which row it was
    // on.
    const char* what;
    // Passed to SetAccount as they stand. The chapters are a bit mask: 1, 2 and 4 are the first
    // three, and 3 means the first two together.
    uint32_t chapters, featureLow, featureHigh;
    // Pairs of unlock key and count. Keys are numbered apart from items: key 87 belongs to item 57
    // in the rows below.
    std::initializer_list<std::pair<uint16_t, uint16_t>> unlocks;
    std::initializer_list<uint32_t> cart; // each added once
    // The item asked about. It may also stand in the cart, as item 27 does in one row, and then
    // the two quantities differ.
    uint32_t item;
    int withoutCart, withCart; // available quantities; -k: the item's limit + 1 - k
    // What CartCanAdd returns. It is 0 in the rows where withCart leaves room and gives the cause
    // of the refusal in the others.
    uint32_t reason;
};

// Each expectation follows from the rules by hand; the limit comes from the store table.
const RuleCase kRuleCases[] = {
    // The refusal table, by the reason each row gives when nothing more may be added.
    {"17 without a chapter", 0, 0, 0, {}, {}, 17, 0, 0, 2},
    {"17, the upgrade owned, chapter 1", 1, 0x20000, 0, {}, {}, 17, 0, 0, 1},
    {"17, the upgrade owned, a chapter item in the cart", 0, 0x20000, 0, {}, {14}, 17, 0, 0, 1},
    {"17 with chapter 1", 1, 0, 0, {}, {}, 17, -1, -1, 0},
    {"17 with a chapter edition in the cart", 0, 0, 0, {}, {31}, 17, -1, -1, 0},
    {"17 beside 18", 1, 0, 0, {}, {18}, 17, 0, 0, 1},
    {"56 without a chapter", 0, 0, 0, {}, {}, 56, 0, 0, 2},
    {"56 owned (feature high 2)", 1, 0, 2, {}, {}, 56, 0, 0, 1},
    {"56 with chapter 1", 1, 0, 0, {}, {}, 56, -1, -1, 0},
    {"56 with an edition in the cart", 0, 0, 0, {}, {7}, 56, -1, -1, 0},
    {"57 without a chapter", 0, 0, 0, {}, {}, 57, 0, 0, 2},
    {"57 without a chapter, 17 in the cart", 0, 0, 0, {}, {17}, 57, 0, 0, 1},
    {"57 with chapter 1, not unlocked", 1, 0, 0, {}, {}, 57, -1, -1, 0},
    {"57 with chapter 1, unlocked", 1, 0, 0, {{87, 1}}, {}, 57, 0, 0, 1},
    {"57 with chapter 2, a group item held", 2, 0, 0, {}, {7}, 57, 0, 0, 1},
    {"19 without any chapter", 0, 0, 0, {}, {}, 19, 0, 0, 2},
    {"37 without chapter 1", 0, 0, 0, {}, {}, 37, 0, 0, 3},
    {"37 with chapter 1", 1, 0, 0, {}, {}, 37, -1, -1, 0},
    {"37 owned", 1, 0x80, 0, {}, {}, 37, 0, 0, 1},
    {"49 without a chapter", 0, 0, 0, {}, {}, 49, 0, 0, 4},
    {"49 without a chapter, 54 in the cart", 0, 0, 0, {}, {54}, 49, 1, 1, 0},
    {"49 owned, 54 in the cart", 0, 0, 0, {{28, 1}}, {54}, 49, 0, 0, 1},
    {"49 owned, no chapter, no 54", 0, 0, 0, {{28, 1}}, {}, 49, 0, 0, 4},
    {"49 owned with a chapter", 1, 0, 0, {{28, 1}}, {}, 49, 0, 0, 1},
    {"49 when a campaign is unlocked another way", 1, 0, 0, {{17, 1}}, {}, 49, 0, 0, 1},
    {"50 without its chapter", 0, 0, 0, {}, {}, 50, 0, 0, 4},
    {"50, its chapter's edition in the cart", 0, 0, 0, {}, {31}, 50, 1, 1, 0},
    {"50 owned, its chapter's edition in the cart", 0, 0, 0, {{29, 1}}, {31}, 50, 0, 0, 1},
    {"50 owned with chapter 8", 8, 0, 0, {{29, 1}}, {}, 50, 0, 0, 1},
    {"50 when its campaign is unlocked another way", 8, 0, 0, {{15, 1}}, {}, 50, 0, 0, 1},
    {"51 without its chapter", 0, 0, 0, {}, {}, 51, 0, 0, 4},
    {"51 owned with chapter 0x10", 0x10, 0, 0, {{30, 1}}, {}, 51, 0, 0, 1},
    {"51 with its chapter", 0x10, 0, 0, {}, {}, 51, 1, 1, 0},
    {"52 owned, 54 in the cart", 0, 0, 0, {{31, 1}}, {54}, 52, 0, 0, 1},
    {"52 owned, nothing in the cart", 0, 0, 0, {{31, 1}}, {}, 52, 0, 0, 4},
    {"52 unlocked another way", 0x20, 0, 0, {{18, 1}}, {}, 52, 0, 0, 1},
    {"53 without its feature", 0, 0, 0, {}, {}, 53, 0, 0, 4},
    {"53 with its feature", 0, 0, 1, {}, {}, 53, 1, 1, 0},
    {"53 owned with its feature", 0, 0, 1, {{32, 1}}, {}, 53, 0, 0, 1},
    {"53, its chapter's item in the cart", 0, 0, 0, {}, {17}, 53, 1, 1, 0},
    {"55 without a chapter", 0, 0, 0, {}, {}, 55, 0, 0, 4},
    {"55 with chapter 1", 1, 0, 0, {}, {}, 55, 1, 1, 0},
    {"54 with the campaigns owned", 1, 0, 0, {{15, 1}, {17, 1}, {18, 1}, {32, 1}}, {}, 54, 0, 0, 1},
    {"54 with one campaign missing", 1, 0, 0, {{15, 1}, {17, 1}, {18, 1}}, {}, 54, 1, 1, 0},
    {"54 with campaigns 29, 30, 31 and 32", 1, 0, 0, {{29, 1}, {30, 1}, {31, 1}, {32, 1}}, {}, 54, 0, 0, 1},
    // Items 63 and 67: one chapter of the first three at most, none of their groups.
    {"63 with one chapter", 1, 0, 0, {}, {}, 63, -1, -1, 0},
    {"67 with one chapter", 4, 0, 0, {}, {}, 67, -1, -1, 0},
    {"63 with two chapters", 3, 0, 0, {}, {}, 63, 0, 0, 1},
    {"67 with two chapters", 6, 0, 0, {}, {}, 67, 0, 0, 1},
    {"63 beside a group-2 item", 1, 0, 0, {}, {31}, 63, 0, 0, 1},
    {"67 beside a group-4 item", 0, 0, 0, {}, {7}, 67, 0, 0, 1},
    {"63 beside a group-8 item", 0, 0, 0, {}, {14}, 63, 0, 0, 1},
    // Items 64 to 66: not beside item 17 or their own group.
    {"64 alone", 0, 0, 0, {}, {}, 64, -1, -1, 0},
    {"64 beside 17", 0, 0, 0, {}, {17}, 64, 0, 0, 1},
    {"65 beside 17", 0, 0, 0, {}, {17}, 65, 0, 0, 1},
    {"66 beside 17", 0, 0, 0, {}, {17}, 66, 0, 0, 1},
    {"65 beside a group-4 item", 0, 0, 0, {}, {7}, 65, 0, 0, 1},
    {"66 alone", 0, 0, 0, {}, {}, 66, -1, -1, 0},
    {"64 with chapter 1", 1, 0, 0, {}, {}, 64, 0, 0, 1},
    // The upgrade rows: 18 (chapter 1) and 17 (no chapter).
    {"18 alone", 0, 0, 0, {}, {}, 18, -1, -1, 0},
    {"18 beside 17", 0, 0, 0, {}, {17}, 18, 0, 0, 1},
    {"18 owned", 0, 0x20000, 0, {}, {}, 18, 0, 0, 1},
    {"17 beside 64", 1, 0, 0, {}, {64}, 17, 0, 0, 1},
    {"17 beside 67", 1, 0, 0, {}, {67}, 17, 0, 0, 1},
    // The 0x3f80 rows: with a chapter, not beside item 18; without, only with chapter 1.
    {"43 alone", 0, 0, 0, {}, {}, 43, -1, -1, 0},
    {"43 beside 18", 0, 0, 0, {}, {18}, 43, 0, 0, 1},
    {"43 owned", 0, 0x100, 0, {}, {}, 43, 0, 0, 1},
    {"31 beside 18", 0, 0, 0, {}, {18}, 31, 0, 0, 1},
    {"31 alone", 0, 0, 0, {}, {}, 31, -1, -1, 0},
    {"31 with chapter 1", 1, 0, 0, {}, {}, 31, 0, 0, 1},
    // Unlock keys.
    {"key 1 below two chapters", 1, 0, 0, {{1, 2}}, {}, 19, -3, -3, 0},
    {"key 1, three chapters and the upgrade", 7, 0x20000, 0, {{1, 7}}, {}, 19, -2, -2, 0},
    {"key 1, the count within the allowance", 7, 0x20000, 0, {{1, 3}}, {}, 19, -1, -1, 0},
    {"key 1 without a chapter", 0, 0, 0, {{1, 2}}, {}, 19, 0, 0, 2},
    {"key 15", 0, 0, 0, {}, {}, 27, 1, 1, 0},
    {"key 15 owned", 0, 0, 0, {{15, 1}}, {}, 27, 0, 0, 1},
    {"key 15 in the cart", 0, 0, 0, {}, {27}, 27, 1, 0, 1},
    {"key 17", 0, 0, 0, {{17, 1}}, {}, 28, 0, 0, 1},
    {"key 18", 0, 0, 0, {}, {}, 29, 1, 1, 0},
    {"key 33 with a chapter", 2, 0, 0, {}, {}, 55, 1, 1, 0},
    {"key 89 with room", 1, 0, 0, {{89, 2}}, {}, 60, -3, -3, 0},
    {"key 89 without a chapter", 0, 0, 0, {}, {}, 60, 0, 0, 2},
    {"key 90", 1, 0, 0, {{90, 1}}, {}, 61, -2, -2, 0},
    {"key 91", 1, 0, 0, {{91, 200}}, {}, 58, 0, 0, 1},
    {"key 92 with an edition in the cart", 0, 0, 0, {}, {31}, 59, -1, -1, 0},
    {"key 93 at its limit", 1, 0, 0, {{93, 7}}, {}, 62, 0, 0, 1},
    {"key 98", 1, 0, 0, {}, {}, 68, 1, 1, 0},
    {"key 98, the bundle owned", 1, 0, 0, {{132, 1}}, {}, 68, 0, 0, 1},
    {"key 98, the bundle in the cart", 1, 0, 0, {}, {99}, 68, 0, 0, 1},
    {"key 98, its pair owned", 1, 0, 0, {{101, 1}}, {}, 68, 0, 0, 1},
    {"key 99, its pair in the cart", 1, 0, 0, {}, {70}, 69, 0, 0, 1},
    {"key 98 without a chapter", 0, 0, 0, {}, {}, 68, 0, 0, 2},
    {"key 101", 1, 0, 0, {{99, 1}}, {}, 70, 1, 1, 0},
    {"key 101, both parts owned", 1, 0, 0, {{99, 1}, {98, 1}}, {}, 70, 0, 0, 1},
    {"key 102", 1, 0, 0, {{104, 1}}, {}, 71, 0, 0, 1},
    {"key 103", 1, 0, 0, {}, {}, 72, 1, 1, 0},
    {"key 104, its part owned", 1, 0, 0, {{102, 1}}, {}, 73, 0, 0, 1},
    {"key 104, its part in the cart", 1, 0, 0, {}, {71}, 73, 0, 0, 1},
    {"key 104", 1, 0, 0, {}, {}, 73, 1, 1, 0},
    {"key 105", 1, 0, 0, {}, {76}, 74, 0, 0, 1},
    {"key 106", 1, 0, 0, {}, {}, 75, 1, 1, 0},
    {"key 107", 1, 0, 0, {{106, 1}}, {}, 76, 0, 0, 1},
    {"key 108", 1, 0, 0, {}, {}, 77, 1, 1, 0},
    {"key 109, the bundle owned", 1, 0, 0, {{132, 1}}, {}, 78, 0, 0, 1},
    {"key 110", 1, 0, 0, {{108, 1}, {109, 1}}, {}, 79, 0, 0, 1},
    {"key 110, one part missing", 1, 0, 0, {{109, 1}}, {}, 79, 1, 1, 0},
    {"key 112", 1, 0, 0, {}, {}, 80, 1, 1, 0},
    {"key 114, the set in the cart", 1, 0, 0, {}, {83}, 81, 0, 0, 1},
    {"key 115 owned", 1, 0, 0, {{115, 1}}, {}, 82, 0, 0, 1},
    {"key 117, one part held", 1, 0, 0, {{112, 1}}, {}, 83, 1, 1, 0},
    {"key 117, two parts held", 1, 0, 0, {{112, 1}}, {81}, 83, 0, 0, 1},
    {"key 120", 1, 0, 0, {}, {}, 89, 1, 1, 0},
    {"key 120, a smaller size owned", 1, 0, 0, {{118, 1}}, {}, 89, 0, 0, 1},
    {"key 118, the largest size in the cart", 1, 0, 0, {}, {89}, 87, 0, 0, 1},
    {"key 119, the largest size owned", 1, 0, 0, {{120, 1}}, {}, 88, 0, 0, 1},
    {"key 121", 1, 0, 0, {}, {}, 90, 1, 1, 0},
    {"key 122", 1, 0, 0, {}, {92}, 91, 0, 0, 1},
    {"key 123", 1, 0, 0, {}, {91}, 92, 0, 0, 1},
    {"key 124", 1, 0, 0, {}, {}, 93, 1, 1, 0},
    {"key 125", 1, 0, 0, {{126, 1}}, {}, 94, 0, 0, 1},
    {"key 126", 1, 0, 0, {{124, 1}}, {}, 95, 0, 0, 1},
    {"key 129", 1, 0, 0, {}, {}, 96, 1, 1, 0},
    {"key 130, the bundle in the cart", 1, 0, 0, {}, {99}, 97, 0, 0, 1},
    {"key 131", 1, 0, 0, {{129, 1}, {130, 1}}, {}, 98, 0, 0, 1},
    {"key 131, one part missing", 1, 0, 0, {{129, 1}}, {}, 98, 1, 1, 0},
    {"key 132 at P = 5", 1, 0, 0, {{99, 1}, {98, 1}, {108, 1}, {131, 1}}, {}, 99, 1, 1, 0},
    {"key 132 at P = 6", 1, 0, 0, {{99, 1}, {98, 1}, {108, 1}, {109, 1}, {131, 1}}, {}, 99, 0, 0, 1},
    {"key 132, a part in the cart", 1, 0, 0, {}, {97}, 99, 0, 0, 1},
};

// Asks three questions for each row: the quantity without the item's own held units, the quantity
// with them, and the reason. Leaving out the item's own units does not leave out the other
// entries: item 49 without a chapter is available in both counts only because 54 is in the cart.
// With item 27 already held, the two counts are 1 and 0.
TEST_F(StoreShopCartTest, AvailableQuantitiesAndReasonsFollowTheRules) {
    for (const RuleCase& c : kRuleCases) {
        SetAccount(c.chapters, c.featureLow, c.featureHigh, c.unlocks);
        // A new cart for each row, because contents left from the row before would change the
        // rules' answers. The account needs no reset, since SetAccount replaces its rights.
        CShopCart cart;
        // The contents go in unchecked, and some rows depend on it: item 17 is placed in the cart
        // of an account without a chapter, where CartCanAdd would refuse it.
        for (uint32_t item : c.cart)
            CartAddItem(&cart, item);
        // A negative expectation counts from the limit: -1 is the limit, -2 one less...
        const uint32_t m = Limit(c.item);
        // The minus sign applies to the int before the cast. For -3 the result is m + 1 - 3 = m -
        // 2, which is what the row with two units of key 1 already unlocked expects. The
        // arithmetic is unsigned, so a row must not count further down than its item's limit.
        const uint32_t withoutCart = c.withoutCart < 0 ? m + 1 - (uint32_t)-c.withoutCart : (uint32_t)c.withoutCart;
        const uint32_t withCart = c.withCart < 0 ? m + 1 - (uint32_t)-c.withCart : (uint32_t)c.withCart;
        EXPECT_EQ(withoutCart, CartAvailableQuantity(&cart, c.item, false)) << c.what;
        EXPECT_EQ(withCart, CartAvailableQuantity(&cart, c.item, true)) << c.what;
        EXPECT_EQ(c.reason, CartCanAdd(&cart, c.item)) << c.what;
    }
}

// These items are refused whatever the account holds, and the reason is the limit, not a missing
// chapter.
TEST_F(StoreShopCartTest, ItemsWithoutARuleAreNeverAvailable) {
    // No chapter, the first one, and all six bits of 0x3f.
    for (const uint32_t chapters : {0u, 1u, 0x3fu}) {
        SetAccount(chapters, 0, 0, {{1, 1}});
        CShopCart cart;
        // An edition in the cart counts as a chapter for the packs, so even the account with mask
        // 0 cannot be refused for lack of one.
        CartAddItem(&cart, 31);
        for (const uint32_t item : {20, 21, 22, 23, 24, 25, 26, 30, 84, 85, 86}) {
            EXPECT_EQ(0u, CartAvailableQuantity(&cart, item, false)) << "item " << item << " chapters " << chapters;
            EXPECT_EQ(CART_ADD_LIMIT, CartCanAdd(&cart, item)) << "item " << item << " chapters " << chapters;
        }
    }
}

// Keys 118 and 119 are sizes of one pack: F counts what is owned and held in units of
// the smallest. With the store table's limits.
TEST_F(StoreShopCartTest, TheSizedPacksCountWhatIsOwnedAndHeld) {
    // The values stand on both sides of the steps in the two expectations: 2 and 3, 5 and 6, 8 and
    // 9.
    for (const uint16_t F : {2, 3, 5, 6, 8, 9}) {
        SetAccount(1, 0, 0, {{118, F}});
        const uint32_t m = Limit(87);
        // Item 87 may be bought up to its limit less F, and not at all once F passes 8. The test F
        // < m keeps the unsigned subtraction from wrapping. If the limit were 10, F = 3 would
        // leave 7, while F = 9 gives 0 under any limit.
        const uint32_t sized = F <= 8 && F < m ? m - F : 0;
        EXPECT_EQ(sized, CartAvailableQuantity(&m_cart, 87, false)) << "key 118, F = " << F;
        // Two of item 88 fit at F = 2, one at 3 and 5, none at 6, 8 and 9.
        EXPECT_EQ(F < 6 ? (F > 2 ? 1u : 2u) : 0u, CartAvailableQuantity(&m_cart, 88, false)) << "key 119, F = " << F;
    }
    // Held units count as owned ones: item 88 counts three.
    SetAccount(1, 0, 0);
    // The unlocks were cleared just before, so F comes from this one held unit. It counts although
    // the call below passes false: for the sized packs, held units enter F itself, and F = 3
    // leaves one, as in the loop above.
    Hold({88});
    EXPECT_EQ(1u, CartAvailableQuantity(&m_cart, 88, false)) << "F = 3";
}

// Takes one item to its limit and then one past it. Both states must answer 0 and give the limit
// as the reason.
TEST_F(StoreShopCartTest, ACartAtOrAboveItsLimitAllowsNoMore) {
    const uint32_t m = Limit(16);
    // With a limit of 0 the loop below would add nothing, and with 1 it would never raise the
    // quantity of an entry already held.
    ASSERT_GT(m, 1u);
    for (uint32_t k = 0; k < m; ++k)
        CartAddItem(&m_cart, 16);
    EXPECT_EQ(m, CartGetQuantity(&m_cart, 16));
    EXPECT_EQ(0u, CartAvailableQuantity(&m_cart, 16, true)) << "at the limit";
    EXPECT_EQ(CART_ADD_LIMIT, CartCanAdd(&m_cart, 16));
    CartAddItem(&m_cart, 16);
    EXPECT_EQ(m + 1, CartGetQuantity(&m_cart, 16)) << "adding checks no limit";
    // The held quantity is now m + 1. A plain unsigned m - (m + 1) would wrap to 0xffffffff and
    // offer more than four thousand million units, so the result has to stop at 0.
    EXPECT_EQ(0u, CartAvailableQuantity(&m_cart, 16, true)) << "above the limit";
    EXPECT_EQ(CART_ADD_LIMIT, CartCanAdd(&m_cart, 16));
    // Without the cart's own units the whole limit is available again, however many are held.
    EXPECT_EQ(m, CartAvailableQuantity(&m_cart, 16, false));
}

// The cart's size is counted in units, not in entries: all of these units belong to the single
// entry of item 16.
TEST_F(StoreShopCartTest, TheCartIsFullAbove127Units) {
    // Item 37 needs chapter 1. Without it CartCanAdd would give that reason and say nothing about
    // a full cart.
    SetAccount(1, 0, 0);
    for (unsigned k = 0; k < 127; ++k)
        CartAddItem(&m_cart, 16);
    // The check looks at what is held before the add, so at 127 units one more is allowed and the
    // cart can reach 128.
    EXPECT_EQ(CART_ADD_OK, CartCanAdd(&m_cart, 37)) << "127 units";
    CartAddItem(&m_cart, 16);
    // Item 37 itself still has its whole limit free, so only the total can be the cause.
    EXPECT_EQ(CART_ADD_CART_FULL, CartCanAdd(&m_cart, 37)) << "128 units";
}

// ---- entries and broadcasts ----------------------------------------------------------------------------

TEST_F(StoreShopCartTest, AddingAHeldItemRaisesItsQuantityAndSettingClampsToTheAvailable) {
    // The clamp below goes to the available quantity, which is 0 for item 37 without chapter 1.
    SetAccount(1, 0, 0);
    // Made before the first add, so that the broadcast for the new entry is caught as well.
    UiMsgRecorder recorder(kCartMessages);
    const uint32_t m = Limit(37);
    Hold({37});
    // Hold has added one unit and this loop adds m more, which makes m + 1.
    for (uint32_t k = 0; k < m; ++k)
        CartAddItem(&m_cart, 37);
    EXPECT_EQ(m + 1, CartGetQuantity(&m_cart, 37)) << "beyond the limit";
    // Calling front() or back() on an empty vector is undefined, so the test stops here if nothing
    // was recorded.
    ASSERT_FALSE(recorder.Messages().empty());
    EXPECT_EQ((UiMsgRecord{STORE_MSG_CART_ADDED, {37}}), recorder.Messages().front());
    // The first add announces a new entry by its item alone. Later adds announce the item with its
    // new total, not the amount added.
    EXPECT_EQ((UiMsgRecord{STORE_MSG_CART_QUANTITY, {37, m + 1}}), recorder.Messages().back());
    recorder.Messages().clear();
    // The cart holds m + 1 at this point, so the clamp also brings a quantity down. The units
    // already held are not taken off what is available; otherwise the result would be 0 instead of
    // m.
    CartSetQuantity(&m_cart, 37, 999);
    EXPECT_EQ(m, CartGetQuantity(&m_cart, 37));
    EXPECT_EQ((std::vector<UiMsgRecord>{{STORE_MSG_CART_QUANTITY, {37, m}}}), recorder.Messages());
    EXPECT_TRUE(CartIsPayable(&m_cart));
    // Setting 0 keeps the entry, unlike a removal, but such a cart cannot be paid for.
    CartSetQuantity(&m_cart, 37, 0);
    EXPECT_FALSE(CartIsPayable(&m_cart)) << "an entry of quantity 0";
}

// The recorder's frame runs inside each broadcast: what it sees of the cart then.
std::vector<std::vector<uint32_t>> s_seen;
// The cart that WatcherProc looks into. Tests set it just before the call they watch and clear it
// right after, so that no later message reads a cart that is gone.
const CShopCart* s_watched = nullptr;
// Notes the cart's items at the moment of each removal broadcast. This shows whether the entry is
// still there when its removal is announced, which the recorded messages cannot tell.
int32_t WatcherProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == STORE_MSG_CART_REMOVED && s_watched) {
        // The ids are copied out, because the entries go on changing once the broadcast returns.
        std::vector<uint32_t> items;
        for (const ShopCartEntry& e : s_watched->m_entries)
            items.push_back(e.row->rowId);
        s_seen.push_back(items);
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Removing the edition takes away the chapter that 19, 17, 58 and 68 depended on, so they go too,
// each with a broadcast of its own.
TEST_F(StoreShopCartTest, RemovingAChapterItemRemovesThePacksThatNoLongerQualify) {
    // Without a chapter of its own the account qualifies for packs through the edition.
    SetAccount(0, 0, 0);
    // The order matters: the edition stands in the first slot and 37 in the last, so the swap on
    // removal can be seen.
    Hold({31, 19, 17, 58, 68, 37});
    ASSERT_EQ((std::vector<uint32_t>{31, 19, 17, 58, 68, 37}), Items());
    UiMsgRecorder recorder(kCartMessages);
    s_seen.clear();
    s_watched = &m_cart;
    const uint32_t watcher = FrameCreate(0, 0, 0, WatcherProc, nullptr, nullptr);
    FrameSubscribe(watcher, STORE_MSG_CART_REMOVED);
    CartRemoveItem(&m_cart, 31);
    s_watched = nullptr;
    FrameDestroy(watcher);
    // 37 needs chapter bit 1 only to be bought, not to stay.
    EXPECT_EQ((std::vector<uint32_t>{37}), Items());
    // The golden file fixes the order in which the cascade announces its removals, not just which
    // items go.
    ExpectSourceFile("Tests/Game/Ui/Store/Golden/CartCascade.txt", Transcript(recorder.Messages()));
    ASSERT_FALSE(s_seen.empty());
    // At the first broadcast 31 is already out and the four packs are still in, so the edition is
    // announced before the cascade begins. A clear works the other way round and announces entries
    // that are still present.
    EXPECT_EQ((std::vector<uint32_t>{37, 19, 17, 58, 68}), s_seen.front()) << "the last entry moved into the slot";
}

TEST_F(StoreShopCartTest, TheEditionItemFollowsAddsRemovalsAndClears) {
    // Both are editions. The first one held is the edition item, and when it goes the next one
    // takes its place.
    Hold({7, 31});
    EXPECT_EQ(7u, m_cart.m_editionItem);
    CartRemoveItem(&m_cart, 7);
    EXPECT_EQ(31u, m_cart.m_editionItem);
    CartClear(&m_cart);
    EXPECT_EQ(STORE_ITEM_NONE, m_cart.m_editionItem);
    EXPECT_EQ(2u, m_cart.m_discount) << "an edition given up is offered at its discount";

    // A purchase of a positive amount keeps the discount kind; 0.0 is no purchase.
    const struct {
        // The amount of a purchase reply. Zero and negative amounts leave the discount at 2 after
        // the clear; only 12.5 keeps it at 0.
        float amount;
        uint32_t discount;
    } purchases[] = {{0.0f, 2}, {-1.0f, 2}, {12.5f, 0}};
    for (const auto& p : purchases) {
        CShopCart cart;
        // The cart reads the amount as a float from the last of seven words. It is copied in as
        // bytes, since assigning it to the integer would convert 12.5 to 12.
        uint32_t reply[7] = {};
        memcpy(&reply[6], &p.amount, 4);
        CartNotePurchase(&cart, reply);
        // The clear needs something to give up, or it would have no reason to set the discount to
        // 2. The purchase is noted beforehand, because the clear is where it takes effect.
        CartAddItem(&cart, 14);
        CartClear(&cart);
        EXPECT_EQ(p.discount, cart.m_discount) << "amount " << p.amount;
    }
}

TEST_F(StoreShopCartTest, AClearAnnouncesEachEntryWhileItIsStillThereThenMinusOne) {
    // Item 0 is included because its broadcast carries the word 0, which a listener must not
    // mistake for the 0xffffffff that ends the clear.
    Hold({16, 37, 0});
    UiMsgRecorder recorder(kCartMessages);
    s_seen.clear();
    s_watched = &m_cart;
    const uint32_t watcher = FrameCreate(0, 0, 0, WatcherProc, nullptr, nullptr);
    FrameSubscribe(watcher, STORE_MSG_CART_REMOVED);
    CartClear(&m_cart);
    s_watched = nullptr;
    FrameDestroy(watcher);
    EXPECT_EQ((std::vector<UiMsgRecord>{{STORE_MSG_CART_REMOVED, {16}},
                                        {STORE_MSG_CART_REMOVED, {37}},
                                        {STORE_MSG_CART_REMOVED, {0}},
                                        {STORE_MSG_CART_REMOVED, {0xffffffff}}}),
              recorder.Messages());
    const std::vector<uint32_t> all = {16, 37, 0};
    // Three entries and the closing message make four snapshots. The check must stop the test,
    // since the lines below index up to 3.
    ASSERT_EQ(4u, s_seen.size());
    EXPECT_EQ(all, s_seen[0]);
    EXPECT_EQ(all, s_seen[2]);
    // The entries go only between the third broadcast and the last, so a page that gets the
    // closing message finds an empty cart.
    EXPECT_TRUE(s_seen[3].empty());
    EXPECT_FALSE(CartIsPayable(&m_cart));
}

// ---- prices -------------------------------------------------------------------------------------------

TEST_F(StoreShopCartTest, PricesReachEveryItemOfAProductAndOnlyTableOneIsCleared) {
    // The vector fills the record with zeros, so the slots not set below hold no stray values.
    std::vector<uint8_t> bytes(sizeof(StoreItemList));
    StoreItemList* list = (StoreItemList*)bytes.data();
    list->currency = 2;
    list->discount = 3;
    // Only the first two slots count as filled; the second drops out later just by lowering this
    // number.
    list->itemCount = 2;
    list->productIds[0] = 1;  // items 0..5
    list->productIds[1] = 15; // item 6
    // The outer index is the currency and the inner one the slot. For product 1 the three tables
    // hold 1 to 4, 10 to 13 and 20 to 23, so a mixed-up table or currency gives a wrong number.
    for (unsigned k = 0; k < 4; ++k) {
        list->shown[k][0] = 1 + (float)k;
        list->phone2[k][0] = 10 + (float)k;
        list->phone3[k][0] = 20 + (float)k;
        list->shown[k][1] = 5;
        list->phone2[k][1] = 6;
        list->phone3[k][1] = 7;
    }
    CartSetPrices(&m_cart, list);
    EXPECT_EQ(2u, m_cart.m_currency);
    EXPECT_EQ(3u, m_cart.m_discount);
    for (uint32_t item = 0; item <= 5; ++item) {
        float price[4], half[4], phone2[4], phone3[4];
        CartGetPrice(&m_cart, item, price);
        CartGetHalfPrice(&m_cart, item, half);
        // The phone getters take no item and answer for the one set here, so this call has to come
        // before them.
        CartSetPhoneItem(&m_cart, item);
        CartGetPhonePrice2(&m_cart, phone2);
        CartGetPhonePrice3(&m_cart, phone3);
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_EQ(1 + (float)k, price[k]) << "item " << item << " currency " << k;
            // Halves of small whole numbers are exact in a float, so 3 gives exactly 1.5 and plain
            // equality is enough.
            EXPECT_EQ(0.5f * (1 + (float)k), half[k]) << "item " << item << " currency " << k;
            EXPECT_EQ(10 + (float)k, phone2[k]) << "item " << item << " currency " << k;
            EXPECT_EQ(20 + (float)k, phone3[k]) << "item " << item << " currency " << k;
        }
        EXPECT_EQ(1u, CartGetPhoneProduct(&m_cart));
    }
    // A new list without product 15: item 6 keeps its phone prices, not its shown one.
    list->itemCount = 1;
    // The record still has product 15 in its second slot, but the count of 1 keeps it from being
    // read. Item 6 now has a shown price of 0, while its phone prices stay 6 and 7 from the first
    // list.
    CartSetPrices(&m_cart, list);
    float price[4], phone2[4], phone3[4];
    CartGetPrice(&m_cart, 6, price);
    CartSetPhoneItem(&m_cart, 6);
    CartGetPhonePrice2(&m_cart, phone2);
    CartGetPhonePrice3(&m_cart, phone3);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(0, price[k]);
        EXPECT_EQ(6, phone2[k]);
        EXPECT_EQ(7, phone3[k]);
    }
}

TEST_F(StoreShopCartTest, AListThatClaimsMoreThan128ItemsIsReadWithinTheRecord) {
    // The record alone in its allocation, so that a read past it is caught.
    StoreItemList* list = (StoreItemList*)malloc(sizeof(StoreItemList));
    ASSERT_TRUE(list);
    // malloc leaves the memory unset, and the slots that are not filled here are read too.
    memset(list, 0, sizeof(*list));
    list->currency = 1;
    // The record has 128 slots, so a loop that trusted this count would run far past the
    // allocation. The price in slot 127 shows that the reading does not stop too early either.
    list->itemCount = 500;
    list->productIds[127] = 77; // item 99
    list->shown[1][127] = 4.25f;
    CartSetPrices(&m_cart, list);
    float price[4];
    CartGetPrice(&m_cart, 99, price);
    EXPECT_EQ(4.25f, price[1]) << "the last slot is read";
    free(list);
}

// The list price depends on the currency as well as the price: 4.95 gives 9.95 in currencies 0 and
// 1 but nothing in 2. A result of 0 means there is no list price to show.
TEST_F(StoreShopCartTest, ListPricesStandBesideTheKnownReducedPrices) {
    const struct {
        uint32_t currency;
        float price, list;
    } cases[] = {
        {2, 4.49f, 8.99f}, {2, 6.74f, 8.99f}, {2, 4.95f, 0},    {3, 2.99f, 5.99f}, {3, 4.49f, 5.99f},
        {3, 4.99f, 0},     {0, 4.95f, 9.95f}, {1, 4.95f, 9.95f}, {0, 4.99f, 9.99f}, {1, 7.49f, 9.99f},
        {1, 4.49f, 0},     {0, 5.00f, 0},     {4, 4.99f, 0},    {4, 4.49f, 0},
    };
    for (const auto& c : cases) {
        m_cart.m_currency = c.currency;
        EXPECT_EQ(c.list, CartListPrice(&m_cart, c.price)) << "currency " << c.currency << " price " << c.price;
    }
}

// ---- discounts -----------------------------------------------------------------------------------------

TEST_F(StoreShopCartTest, DiscountsByOfferFlagsItemDiscountKindAndEdition) {
    const struct {
        const char* what;
        uint32_t flags, discount;
        std::initializer_list<uint32_t> cart;
        uint32_t item;
        bool useCart, applies;
    } cases[] = {
        {"edition, flag 0x10", 0x10, 0, {}, 7, true, true},
        {"edition, no flag", 0, 2, {}, 7, false, false},
        {"edition, flag 4 without the cart", 4, 0, {}, 31, false, true},
        {"edition, flag 4, kind 2, none held", 4, 2, {}, 31, true, true},
        {"edition, flag 4, kind 2, the one held", 4, 2, {31}, 31, true, true},
        {"edition, flag 4, kind 2, another held", 4, 2, {7}, 31, true, false},
        {"edition, flag 4, kind 1, the one in use", 4, 1, {7, 31}, 7, true, false},
        {"edition, flag 4, kind 1, the next held", 4, 1, {7, 31}, 31, true, true},
        {"edition, flag 4, kind 1, a later one", 4, 1, {7, 31, 32}, 32, true, false},
        {"edition, flag 4, kind 1, only the one in use held", 4, 1, {7}, 31, true, true},
        {"edition, flag 4, kind 1, none held", 4, 1, {}, 31, true, false},
        {"17, flag 0x10", 0x10, 0, {}, 17, true, true},
        {"63, no flag", 0x2000, 0, {}, 63, true, false},
        {"19, flag 0x2000", 0x2000, 0, {}, 19, true, true},
        {"49, flag 0x800", 0x800, 0, {}, 49, true, true},
        {"53, flag 0x1000", 0x1000, 0, {}, 53, true, false},
        {"87, flag 0x800", 0x800, 0, {}, 87, false, true},
        {"61, flag 8", 8, 0, {}, 61, true, true},
        {"61, flag 0x2000", 0x2000, 0, {}, 61, true, true},
        {"70, flag 0x1000", 0x1000, 0, {}, 70, true, true},
        {"79, flag 0x800", 0x800, 0, {}, 79, true, false},
        {"98, flag 0x1000", 0x1000, 0, {}, 98, true, true},
        {"16, every flag", 0xffffffff, 2, {}, 16, true, false},
    };
    for (const auto& c : cases) {
        CShopCart cart;
        for (uint32_t item : c.cart)
            CartAddItem(&cart, item);
        // The flags and the kind are set after the contents, so the row's values are the ones in
        // force when the question is asked.
        CartSetOfferFlags(&cart, c.flags);
        cart.m_discount = c.discount;
        EXPECT_EQ(c.applies, CartDiscountApplies(&cart, c.item, c.useCart)) << c.what;
    }
    CartSetOfferFlags(&m_cart, 0x1004);
    // The result is the bits in common, not a yes or no: 0x1004 and 0x1010 share only 0x1000.
    EXPECT_EQ(0x1000u, CartTestOfferFlags(&m_cart, 0x1010));
}

// ---- variants ------------------------------------------------------------------------------------------

TEST_F(StoreShopCartTest, ALanguageChangeRepointsEachEntryToItsVariant) {
    // Territory 2: language 2 uses variant 3, language 3 variant 5. Rows 0..5, 7..12 and
    // 37..42 are variants 1..6 of one product each; row 16 serves every language.
    GcAccountLoginForTests(2);
    TextSetLanguage(2);
    // The premise of the test: item 2 is already the variant that language 2 uses. If the table
    // were renumbered, the test would stop here instead of failing further down for no clear
    // reason.
    ASSERT_EQ(3u, ConstStoreGet(2)->variant);
    // Item 37 is variant 1, which is not the one language 2 uses. The first refresh leaves it
    // alone all the same, because it looks at the first entry and finds nothing to do.
    Hold({2, 16, 9, 37});
    // A row of a product its category does not sell in the language: it keeps its entry.
    ConstStoreRow stray = *ConstStoreGet(99);
    stray.category = ConstStoreGet(2)->category;
    // If both rows had the same category, the copy would be an ordinary entry and the case would
    // test nothing.
    ASSERT_NE(stray.category, ConstStoreGet(99)->category);
    // Put in directly, since CartAddItem takes an item number and could not reach this altered
    // copy. The entry only points to the local row, so it must leave the cart while the row still
    // exists.
    ArrayAdd(&m_cart.m_entries, ShopCartEntry{&stray, 1});
    EXPECT_EQ(9u, m_cart.m_editionItem);
    UiMsgRecorder recorder(kCartMessages);
    CartRefreshVariants(&m_cart);
    EXPECT_TRUE(recorder.Messages().empty()) << "the first entry already has the variant in use";

    TextSetLanguage(3);
    // Variant 5 is the fifth row of each product: 0 + 4 = 4, 7 + 4 = 11 and 37 + 4 = 41. This time
    // item 37 is moved too, although it started from another variant than the rest.
    CartRefreshVariants(&m_cart);
    EXPECT_EQ((std::vector<uint32_t>{4, 16, 11, 41, 99}), Items());
    // Compares addresses, since the row in the table has the id 99 as well and the list of ids
    // could not tell them apart.
    EXPECT_EQ(&stray, m_cart.m_entries[4].row);
    EXPECT_EQ(11u, m_cart.m_editionItem) << "the edition item follows its entry";
    // Item 16 is announced with the same id twice although it does not change, while the stray
    // entry gets no message. The closing message carries no words and comes after all the pairs.
    EXPECT_EQ((std::vector<UiMsgRecord>{{STORE_MSG_CART_VARIANT, {2, 4}},
                                        {STORE_MSG_CART_VARIANT, {16, 16}},
                                        {STORE_MSG_CART_VARIANT, {9, 11}},
                                        {STORE_MSG_CART_VARIANT, {37, 41}},
                                        {STORE_MSG_CART_VARIANTS_DONE, {}}}),
              recorder.Messages());
    ArraySetCount(&m_cart.m_entries, 4); // the stray row leaves before the test does
}

// ---- misuse ---------------------------------------------------------------------------------------------

using StoreShopCartDeathTest = StoreShopCartTest;

// The expected text is the asserted expression itself, where (unsigned)-1 stands for an index not
// found. Renaming the variable in the cart's code means changing it here and in the next test.
TEST_F(StoreShopCartDeathTest, RemovingOrSettingAnItemNotHeldIsReported) {
    Hold({16});
    EXPECT_ASSERT_DEATH(CartRemoveItem(&m_cart, 37), "index != (unsigned)-1");
    EXPECT_ASSERT_DEATH(CartSetQuantity(&m_cart, 37, 2), "index != (unsigned)-1");
}

// The same misuse with the report captured, so that the calls return. Both must leave before using
// the index that was not found, and without a broadcast.
TEST_F(StoreShopCartTest, AfterTheReportTheCartIsUnchanged) {
    Hold({16, 37});
    UiMsgRecorder recorder(kCartMessages);
    {
        // The inner block ends the capture before the cart is examined, so an assertion in the
        // checks below is not swallowed.
        AssertCapture reports;
        CartRemoveItem(&m_cart, 18);
        CartSetQuantity(&m_cart, 18, 3);
        EXPECT_TRUE(reports.Saw("index != (unsigned)-1"));
    }
    EXPECT_EQ((std::vector<uint32_t>{16, 37}), Items());
    EXPECT_EQ(1u, CartGetQuantity(&m_cart, 16));
    EXPECT_TRUE(recorder.Messages().empty());
}

// No item is listed by default. The array given for tests is indexed by item and must have
// STORE_ITEMS elements.
TEST_F(StoreShopCartTest, NoItemIsListedExceptForTests) {
    for (uint32_t item = 0; item < STORE_ITEMS; ++item)
        EXPECT_FALSE(CartIsItemListed(&m_cart, item)) << item;
    bool listed[STORE_ITEMS] = {};
    listed[63] = true;
    CartSetListedItemsForTests(listed);
    EXPECT_TRUE(CartIsItemListed(&m_cart, 63));
    EXPECT_FALSE(CartIsItemListed(&m_cart, 64));
    // The setting takes no cart and so would outlast this one. It is withdrawn while the array is
    // still in scope, and the last check confirms that the default is back.
    CartSetListedItemsForTests(nullptr);
    EXPECT_FALSE(CartIsItemListed(&m_cart, 63));
}

} // namespace StoreShopCartTestLocal
