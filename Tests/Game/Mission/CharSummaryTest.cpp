// The character summary codec: version-6 blobs packed and unpacked (their bytes, and a
// round trip over records with 0 to 5 items and every field at its limit), blobs of
// versions 3, 4 and 5 upgraded, and blobs that must fail, each handed over in a heap
// block of exactly its size so that the sanitizer sees any read past its end.
#include "Base/Rtl/Array.h"
#include "Game/Mission/CharSummary.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CharSummaryTestLocal {

using Bytes = std::vector<uint8_t>;
using Record = std::vector<uint32_t>;

// A blob written field by field, little-endian.
struct Writer {
    Bytes b;
    // The argument is cut to its low byte, and the reference returned lets calls be chained. U16
    // and U32 rest on that cut: U16(0xBEEF) appends EF and then BE, and U32 sends its low half
    // first.
    Writer& U8(uint32_t v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    Writer& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Writer& U32(uint32_t v) { return U16(v).U16(v >> 16); }
};

// An item {first, second, third}.
struct Item {
    // In a blob, first and second take 16 bits each and third takes 8, so larger values would lose
    // their high bits on the way through Writer.
    uint32_t first, second, third;
};

// The head of versions 4 to 6 up to the count, then the reserved bytes and the items.
Bytes Blob(uint32_t version, uint32_t bits, const std::vector<Item>& items, bool thirdByte, uint32_t count = ~0u,
           uint8_t reserved = 0) {
    Writer w;
    // Offsets: version at 0, then 2, 4, 8, the four fixed values at 12 to 24, the bit word at 28,
    // the count at 32 and the reserved bytes at 33 to 36. Items start at 37, so two five-byte
    // items make a blob of 47 bytes.
    w.U16(version).U16(0xBEEF).U32(0x24242424).U32(0x00800001).U32(0x22).U32(0x33).U32(0x44).U32(0x55).U32(bits);
    // The default ~0u writes the true number of items; another value makes the count byte disagree
    // with the items that follow.
    w.U8(count == ~0u ? (uint32_t)items.size() : count);
    for (int k = 0; k < 4; ++k)
        w.U8(reserved);
    for (const Item& item : items) {
        w.U16(item.first).U16(item.second);
        if (thirdByte)
            w.U8(item.third);
    }
    return w.b;
}

// A version-3 blob: value 0 at 8, a dropped value at 12, values 2 to 5 from 16, the
// count at 32, 4-byte items from 33.
Bytes Blob3(uint32_t value0, const std::vector<Item>& items, uint32_t count = ~0u) {
    Writer w;
    w.U16(3).U16(0xBEEF).U32(0x24242424).U32(value0).U32(0xDDDDDDDD).U32(0x22).U32(0x33).U32(0x44).U32(0x55);
    w.U8(count == ~0u ? (uint32_t)items.size() : count);
    for (const Item& item : items)
        w.U16(item.first).U16(item.second);
    // Without items the bytes end at 33 and are padded to 37; one item reaches 37 by itself, and
    // two give 41 with no padding.
    while (w.b.size() < 37)
        w.U8(0);
    return w.b;
}

struct Unpacked {
    int ok;
    Record record;
    uint32_t upgraded;
};

// Unpacks from an exactly sized heap copy.
Unpacked Unpack(const Bytes& blob) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[blob.size() ? blob.size() : 1]);
    std::copy(blob.begin(), blob.end(), exact.get());
    // The record and the flag start with values that no expected result holds, so a word or flag
    // that CharSummaryUnpack leaves unwritten shows up in the comparison, on failure as well as on
    // success.
    Unpacked u = {0, Record(CHAR_SUMMARY_WORDS, 0xCCCCCCCC), 7};
    u.ok = CharSummaryUnpack((uint32_t)blob.size(), exact.get(), u.record.data(), &u.upgraded);
    return u;
}

Bytes Pack(const Record& record) {
    TArray<uint8_t> out;
    // The two bytes already in the array must survive in front of the blob; they are cut off again
    // below, so callers compare the packed bytes alone.
    ArrayAppend(&out, (const uint8_t*)"xy", 2); // packing appends
    CharSummaryPack(record.data(), &out);
    EXPECT_EQ(out[0], 'x');
    return Bytes(out.begin() + 2, out.end());
}

// A record by its words' names.
Record Make(uint32_t value0, uint32_t value1, std::vector<Item> items, uint32_t value22, uint32_t value23,
            uint32_t value24, uint32_t flag25, uint32_t value26, uint32_t flag27) {
    // Words 7 to 11 hold the items' first values, 12 to 16 the second and 17 to 21 the third,
    // which leaves room for five items at most. Slots past the count stay 0, so comparing whole
    // records also demands zeros there after unpacking.
    Record r(CHAR_SUMMARY_WORDS, 0);
    r[0] = value0;
    r[1] = value1;
    r[2] = 0x22, r[3] = 0x33, r[4] = 0x44, r[5] = 0x55;
    r[6] = (uint32_t)items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        r[7 + i] = items[i].first;
        r[12 + i] = items[i].second;
        r[17 + i] = items[i].third;
    }
    r[22] = value22, r[23] = value23, r[24] = value24, r[25] = flag25, r[26] = value26, r[27] = flag27;
    return r;
}

TEST(CharSummaryTest, AVersionSixBlobIsWrittenFieldByField) {
    const Record r = Make(0x00800001, 9, {{0x1234, 0x5678, 0x9A}}, 17, 0xBEEF, 0x24242424, 1, 6, 1);
    // The bit word holds word 1 in bits 0 to 3, word 22 in 4 to 8, word 25 in bit 9, word 26 in 10
    // to 13 and word 27 in bit 14. Here that is 9 + 272 + 512 + 6144 + 16384 = 0x5B19.
    const uint32_t bits = 9 | 17 << 4 | 1 << 9 | 6 << 10 | 1 << 14;
    EXPECT_EQ(Pack(r), Blob(6, bits, {{0x1234, 0x5678, 0x9A}}, true));
}

TEST(CharSummaryTest, RecordsRoundTripWithEveryFieldAtItsLimits) {
    const std::vector<Item> five = {{0xFFFF, 0xFFFF, 0xFF}, {1, 2, 3}, {0, 0, 0}, {0x8000, 0x7FFF, 0x80}, {9, 8, 7}};
    std::vector<Record> records;
    for (size_t n = 0; n <= 5; ++n) {
        const std::vector<Item> items(five.begin(), five.begin() + (ptrdiff_t)n);
        // Each item count adds two records, one with each field at its largest (15 fills four
        // bits, 31 fills five) and one with zeros. The pair for n items therefore sits at 2n and
        // 2n + 1, which is why records[10] below is the full one with five items.
        records.push_back(Make(0xFFFFFFFF, 15, items, 31, 0xFFFF, 0xFFFFFFFF, 1, 15, 1));
        records.push_back(Make(0, 0, items, 0, 0, 0, 0, 0, 0));
    }
    // Mostly a field's top or bottom bit alone, so a wrong shift or mask spills into a neighbour
    // that differs.
    records.push_back(Make(0x80000000, 1, five, 16, 0x8000, 0x7FFFFFFF, 0, 8, 1));
    for (const Record& r : records) {
        SCOPED_TRACE(::testing::PrintToString(r));
        const Bytes blob = Pack(r);
        ASSERT_EQ(blob.size(), 37u + 5 * r[6]);
        EXPECT_EQ(blob[0] | blob[1] << 8, 6);
        const uint32_t bits = blob[28] | blob[29] << 8 | blob[30] << 16 | (uint32_t)blob[31] << 24;
        EXPECT_EQ(bits >> 15, 0u) << "bits 15-31 reserved";
        EXPECT_EQ(Bytes(blob.begin() + 33, blob.begin() + 37), Bytes(4, 0)) << "reserved bytes";
        const Unpacked u = Unpack(blob);
        EXPECT_EQ(u.ok, 1);
        EXPECT_EQ(u.record, r);
        EXPECT_EQ(u.upgraded, 0u);
    }
    EXPECT_EQ(Pack(records[10]).size(), 62u) << "5 items";
}

TEST(CharSummaryTest, OlderVersionsAreUpgradedStepByStep) {
    const std::vector<Item> items = {{0x1111, 0x2222, 0}, {0x3333, 0x4444, 0}};
    struct Row {
        const char* name;
        Bytes blob;
        Record want;
    };
    // Unpacked, these bits give word 1 = 3, word 22 = 20, word 25 = 1 and word 26 = 5, the values
    // the rows for versions 4 and 5 expect.
    const uint32_t bits5 = 3 | 20 << 4 | 1 << 9 | 5 << 10; // bit 14 clear
    // For version 3, 0x0F700000 has kind 7 and gives value 1 = 2, while kinds 6 and 9 give 1. The
    // version-4 row fills the reserved bytes with 0xAA to show that they do not reach the record.
    const Row rows[] = {
        // Version 3: the kind in bits 20-23 of value 0 gives value 1; 4 to 5 sets flag 27.
        {"3, kind 8", Blob3(0x00800001, items), Make(0x00800001, 2, items, 0, 0xBEEF, 0x24242424, 0, 0, 1)},
        {"3, kind 7", Blob3(0x0F700000, items), Make(0x0F700000, 2, items, 0, 0xBEEF, 0x24242424, 0, 0, 1)},
        {"3, kind 6", Blob3(0x00600000, {}), Make(0x00600000, 1, {}, 0, 0xBEEF, 0x24242424, 0, 0, 1)},
        {"3, kind 9, five items", Blob3(0x00900000, std::vector<Item>(5, {7, 8, 0})),
         Make(0x00900000, 1, std::vector<Item>(5, {7, 8, 0}), 0, 0xBEEF, 0x24242424, 0, 0, 1)},
        // Version 4: its bits kept but 14, which the step sets; items without a third byte.
        {"4", Blob(4, bits5, items, false, ~0u, 0xAA), Make(0x00800001, 3, items, 20, 0xBEEF, 0x24242424, 1, 5, 1)},
        {"5 without bit 14", Blob(5, bits5, items, false), Make(0x00800001, 3, items, 20, 0xBEEF, 0x24242424, 1, 5, 0)},
        {"5 with bit 14", Blob(5, bits5 | 1 << 14, items, false),
         Make(0x00800001, 3, items, 20, 0xBEEF, 0x24242424, 1, 5, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Unpacked u = Unpack(row.blob);
        EXPECT_EQ(u.ok, 1);
        EXPECT_EQ(u.record, row.want);
        EXPECT_EQ(u.upgraded, 1u);
    }
}

TEST(CharSummaryTest, BlobsThatCannotBeReadFailWithoutReadingPastTheirEnd) {
    const std::vector<Item> two = {{1, 2, 3}, {4, 5, 6}};
    Bytes v6 = Blob(6, 0, two, true);
    Bytes v6Short = v6;
    // Two items make 47 bytes in version 6 and 45 in versions 4 and 5, so the short copies have 46
    // and 44: the head is whole and only the last item is cut.
    v6Short.pop_back();
    Bytes v4 = Blob(4, 0, two, false), v5 = Blob(5, 0, two, false);
    Bytes v4Short(v4.begin(), v4.end() - 1), v5Short(v5.begin(), v5.end() - 1);
    Bytes v3 = Blob3(0, two);
    struct Row {
        const char* name;
        Bytes blob;
        uint32_t upgraded;
    };
    // The last column is the upgraded flag, which is 1 for versions 3 to 5 even though the blob is
    // then refused, and 0 for version 6, unknown versions and blobs too short for a version. The
    // rows with count 6 carry all six items, so it is the limit of five that refuses them, not the
    // size.
    const Row rows[] = {
        {"empty", {}, 0},
        {"one byte", {6}, 0},
        {"count 6", Blob(6, 0, std::vector<Item>(6, {1, 1, 1}), true), 0},
        {"one byte short of 37 + 5n", v6Short, 0},
        {"version 6 of 20 bytes", Bytes(v6.begin(), v6.begin() + 20), 0},
        {"version 6 of 36 bytes", Bytes(v6.begin(), v6.begin() + 36), 0},
        {"version 6 of 2 bytes", Bytes(v6.begin(), v6.begin() + 2), 0},
        {"version 7", Writer().U16(7).b, 0},
        {"version 0xFFFF", Blob(0xFFFF, 0, two, true), 0},
        {"version 2", Blob(2, 0, two, false), 0},
        {"version 0", Blob(0, 0, {}, false), 0},
        {"version 3 with count 6", Blob3(0, std::vector<Item>(6, {1, 1, 0})), 1},
        {"version 3 of 36 bytes", Bytes(v3.begin(), v3.begin() + 36), 1},
        {"version 3 with count 5 in 37 bytes", Blob3(0, {}, 5), 1},
        {"version 4 one byte short", v4Short, 1},
        {"version 4 of 36 bytes", Bytes(v4.begin(), v4.begin() + 36), 1},
        {"version 4 of 3 bytes", Bytes(v4.begin(), v4.begin() + 3), 1},
        {"version 4 with count 6", Blob(4, 0, std::vector<Item>(6, {1, 1, 0}), false), 1},
        {"version 5 one byte short", v5Short, 1},
        {"version 5 of 20 bytes", Bytes(v5.begin(), v5.begin() + 20), 1},
    };
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Unpacked u = Unpack(row.blob);
        EXPECT_EQ(u.ok, 0);
        EXPECT_EQ(u.record, Record(CHAR_SUMMARY_WORDS, 0)) << "nothing half-filled";
        EXPECT_EQ(u.upgraded, row.upgraded);
    }
    EXPECT_FALSE(g_logged.empty());
    // The steps themselves refuse and write nothing.
    for (auto step : {CharSummaryUpgrade4To5, CharSummaryUpgrade5To6}) {
        TArray<uint8_t> out;
        uint32_t ran = 0;
        // Both steps get the 44-byte blob, then a size of 36, one less than the head. The v5
        // buffer is really longer, so the second refusal can only come from the size passed in.
        // The ran flag is still set, as it tells that a step was entered and not that it
        // succeeded.
        EXPECT_FALSE(step((unsigned)v4Short.size(), v4Short.data(), &ran, &out));
        EXPECT_FALSE(step(36, v5.data(), &ran, &out));
        EXPECT_EQ(out.Count(), 0u);
        EXPECT_EQ(ran, 1u);
    }
}

} // namespace CharSummaryTestLocal
