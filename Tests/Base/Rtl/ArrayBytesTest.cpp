// Byte appends and the zero-filling growth: returned offsets, growth by the shared
// rule without shrinking, and the overlap assertion.
#include "Base/Rtl/ArrayBytes.h"

#include "Tests/Support/TestSupport.h"

#include <vector>

namespace ArrayBytesTestLocal {

namespace {

std::vector<uint8_t> Bytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.Data(), a.Data() + a.Count());
}

TEST(ArrayBytes, AppendsReturnTheOldCountForLaterPatches) {
    TArray<uint8_t> blob(4);
    const uint8_t tag = 'f', zero = 0;
    EXPECT_EQ(ArrayAppendByte(&blob, &tag), 0u);
    EXPECT_EQ(ArrayAppendByte(&blob, &zero), 1u);
    TArray<uint8_t> body;
    for (uint8_t b = 1; b <= 200; ++b) // crosses several growths of the destination
        ArrayAppendByte(&body, &b);
    EXPECT_EQ(ArrayAppendArray(&blob, &body), 2u);
    ASSERT_EQ(blob.Count(), 202u);
    EXPECT_EQ(blob[0], 'f');
    EXPECT_EQ(blob[2], 1);
    EXPECT_EQ(blob[201], 200);
    TArray<uint8_t> empty;
    EXPECT_EQ(ArrayAppendArray(&blob, &empty), 202u);
    EXPECT_EQ(blob.Count(), 202u);
}

TEST(ArrayBytes, AppendingAnArrayToItselfIsAnAssertion) {
    TArray<uint8_t> blob;
    const uint8_t b = 7;
    ArrayAppendByte(&blob, &b);
    EXPECT_ASSERT_DEATH(ArrayAppendArray(&blob, &blob), "source and destination do not overlap");
    {
        AssertCapture capture;
        EXPECT_EQ(ArrayAppendArray(&blob, &blob), 1u); // nothing appended after the assertion
    }
    EXPECT_EQ(Bytes(blob), std::vector<uint8_t>{7});
}

TEST(ArrayBytes, GrowZeroedFillsOnlyNewElementsAndNeverShrinks) {
    struct Case {
        unsigned start, n;
        bool zero;
        unsigned count;
    } cases[] = {{3, 10, true, 10}, {3, 3, true, 3}, {10, 4, true, 10}, {0, 1000, true, 1000}};
    for (const Case& c : cases) {
        TArray<uint32_t> words;
        for (unsigned i = 0; i < c.start; ++i)
            ArrayAdd(&words, 0xA0000000u + i);
        ArrayGrowZeroed4(&words, c.n, c.zero);
        ASSERT_EQ(words.Count(), c.count) << c.start << " to " << c.n;
        EXPECT_GE(words.Alloc(), c.count);
        for (unsigned i = 0; i < c.count; ++i)
            EXPECT_EQ(words[i], i < c.start ? 0xA0000000u + i : 0u) << i;
    }
    // Without zero the new elements are only made room for: the old ones stay.
    TArray<uint32_t> words;
    ArrayAdd(&words, 5u);
    ArrayGrowZeroed4(&words, 3, false);
    EXPECT_EQ(words.Count(), 3u);
    EXPECT_EQ(words[0], 5u);
}

} // namespace

} // namespace ArrayBytesTestLocal
