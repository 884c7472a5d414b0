// The store kit's product ids and price texts, the texts decoded through the text engine
// from the store's labelled string files.
#include "Tests/Engine/Frame/FrTextArchiveFixture.h"

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <string>
#include <vector>

namespace StoreFileTestLocal {

// Several items can share a product: items 0 to 5 all give 1, and item 6 gives 15. The expected
// values are written out in full, so a wrong range boundary shows at its exact item.
TEST(StoreProductIdTest, EveryItemAndValuesOutsideTheTable) {
    // The table written out item by item, shared products repeated.
    const uint32_t expected[100] = {
        1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  4,  5,  6,  7,  8,
        9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 24,
        25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52,
        53, 54, 55, 56, 57, 59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,
    };
    for (uint32_t item = 0; item < 100; ++item)
        EXPECT_EQ(expected[item], StoreProductId(item)) << "item " << item;
    // 100 is the first index past the table. The answer 31 occurs nowhere in the table, so it can
    // only come from the handling of outside values.
    for (uint32_t outside : {100u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(31u, StoreProductId(outside)) << outside;
}

// Puts the store's string files into an archive and opens them for the text engine, so Decode can
// turn the coded prices into the words shown.
class StorePriceTest : public FrTextArchiveTest {
protected:
    void SetUp() override {
        CArchiveBuilder builder;
        StoreContentAddTo(&builder);
        OpenTextArchive(builder, STORE_CONTENT_STRINGS_PER_FILE, StoreContentStrings().Paths());
    }
};

// Each record fills the price slot of its own currency. In the currency 0 case the 99 and 98 must
// not appear. An old price of -1 counts as none, just as 0 does.
TEST_F(StorePriceTest, PricesDecodeByCurrency) {
    const std::u16string comma = StoreContentDecoded(34889, {u"12,50"});
    const std::u16string third = StoreContentDecoded(34891, {u"7.25"});
    const struct {
        StorePriceRecord record;
        std::u16string shown;
    } cases[] = {
        {{{0, 9.99f, 0, 0}, 1, 0}, StoreContentDecoded(33142, {u"9.99"})},
        {{{0, 0, 12.5f, 0}, 2, 0}, comma},
        {{{0, 0, 0, 7.25f}, 3, 0}, third},
        // Currency 0 shows the second and third currencies' prices, joined by string 2.
        {{{99, 98, 12.5f, 7.25f}, 0, 0}, comma + StoreContentDecoded(2) + third},
        // A reduced price shows the old price first; oldPrice 0 means none.
        {{{0, 9.99f, 0, 0}, 1, 19.99f},
         StoreContentDecoded(78936, {StoreContentDecoded(33142, {u"19.99"}), StoreContentDecoded(33142, {u"9.99"})})},
        {{{0, 0, 12.5f, 0}, 2, 15}, StoreContentDecoded(78936, {StoreContentDecoded(34889, {u"15,00"}), comma})},
        {{{0, 0, 0, 7.25f}, 3, -1}, third},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, Decode(StoreFormatPriceRecord(&c.record)))
            << "currency " << c.record.currency << " old " << c.record.oldPrice;
}

// 1234.567 is rounded to 1234,57 with no thousands separator, and -2.5 keeps its sign. Currency 7,
// which has no string of its own, uses 33142 as currency 1 does.
TEST_F(StorePriceTest, APriceIsPrintedWithTwoDecimalsWhateverItsValue) {
    const struct {
        uint32_t currency;
        float value;
        std::u16string shown;
    } cases[] = {
        {1, 0, StoreContentDecoded(33142, {u"0.00"})},
        {2, 1234.567f, StoreContentDecoded(34889, {u"1234,57"})},
        {3, -2.5f, StoreContentDecoded(34891, {u"-2.50"})},
        {7, 1, StoreContentDecoded(33142, {u"1.00"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, Decode(StoreFormatPrice(c.currency, c.value))) << c.currency << " " << c.value;
}

} // namespace StoreFileTestLocal
