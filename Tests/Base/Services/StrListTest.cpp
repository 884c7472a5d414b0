// String lists: strings come out in order, and a last string whose terminator does
// not lie wholly before the end is never returned (the block's end is a file's end).
#include "Base/Services/StrList.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace StrListTestLocal {

namespace {

TEST(StrList, NarrowListYieldsEachStringThenNull) {
    const char block[] = {'a', 'b', 0, 'c', 0};
    const char* cursor = block;
    const void* end = block + sizeof(block);
    EXPECT_STREQ(StrListNextAnsi(&cursor, end), "ab");
    EXPECT_STREQ(StrListNextAnsi(&cursor, end), "c");
    EXPECT_EQ(cursor, block + sizeof(block));
    EXPECT_EQ(StrListNextAnsi(&cursor, end), nullptr);
    EXPECT_EQ(cursor, block + sizeof(block));
}

TEST(StrList, UnterminatedLastStringIsNotReturned) {
    // The copy on the heap ends exactly at the block's end, so a read past it is caught.
    std::vector<char> narrow = {'a', 0, 'b', 'c'};
    const char* cursor = narrow.data();
    const void* end = narrow.data() + narrow.size();
    EXPECT_STREQ(StrListNextAnsi(&cursor, end), "a");
    const char* before = cursor;
    EXPECT_EQ(StrListNextAnsi(&cursor, end), nullptr);
    EXPECT_EQ(cursor, before);

    std::vector<char16_t> wide = {u'x', 0, u'y', u'z'};
    const char16_t* wcursor = wide.data();
    const void* wend = wide.data() + wide.size();
    EXPECT_EQ(std::u16string(StrListNext(&wcursor, wend)), u"x");
    EXPECT_EQ(StrListNext(&wcursor, wend), nullptr);
    EXPECT_EQ(wcursor, wide.data() + 2);
}

TEST(StrList, WideTerminatorCutByTheEndDoesNotCount) {
    // The end falls inside the terminator: only its first byte is in the block.
    std::vector<uint8_t> bytes = {'q', 0, 0};
    const char16_t* cursor = (const char16_t*)bytes.data();
    EXPECT_EQ(StrListNext(&cursor, bytes.data() + 3), nullptr);
    std::vector<uint8_t> whole = {'q', 0, 0, 0};
    cursor = (const char16_t*)whole.data();
    EXPECT_NE(StrListNext(&cursor, whole.data() + 4), nullptr);
    EXPECT_EQ((const uint8_t*)cursor, whole.data() + 4);
}

TEST(MemCopyDwords, CopiesFirstToLastAlsoWhenShiftingDown) {
    uint32_t words[5] = {1, 2, 3, 4, 5};
    MemCopyDwords(words, words + 1, 4);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{2, 3, 4, 5, 5}));
    uint8_t unaligned[13] = {};
    const uint32_t source[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    MemCopyDwords(unaligned + 1, source, 3);
    EXPECT_EQ(memcmp(unaligned + 1, source, 12), 0);
    EXPECT_EQ(unaligned[0], 0);
}

} // namespace

} // namespace StrListTestLocal
