// Memory front: compare and the global operators.
#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

namespace MemTestLocal {

TEST(MemCmp, OrdersByFirstDifferingUnsignedByte) {
    struct Case {
        const char* a;
        const char* b;
        size_t bytes;
        int expect;
    };
    const Case cases[] = {
        {"1234567", "1234567", 7, 0},
        {"999999\x01", "999999\xFF", 7, -1}, // unsigned: 0x01 < 0xFF
        {"999999\xFF", "999999\x01", 7, 1},
        {"\x80\0\0\0", "\x7F\0\0\0", 4, 1}, // first word differs in its first byte
        {"abcdXbcd", "abcdAbcd", 8, 1},     // equal first word, differing second
        {"a", "b", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, MemCmp(c.a, c.b, c.bytes)) << c.a << " / " << c.b;
}

TEST(MemFront, GlobalOperatorsUseTheHeap) {
    static const ExeHeapTestSeam seam = {true, false, nullptr};
    ExeHeapSetTestSeam(&seam);
    int* p = new int[3];
    struct Probe {
        static int Walk(void* ctx, int, const char*, size_t size, const void* block) {
            if (block == *(void**)ctx)
                *(void**)ctx = nullptr;
            return 1;
        }
    };
    void* seen = p;
    MemWalkBlocks(Probe::Walk, &seen);
    ExeHeapSetTestSeam(nullptr);
    EXPECT_EQ(nullptr, seen); // the array came from the recorded heap
    delete[] p;
}

TEST(MemFront, FillsUseTheLowByte) {
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    MemSet(bytes, 0x1AB, 4);
    EXPECT_EQ(0xAB, bytes[3]);
    EXPECT_EQ(5, bytes[4]);
    MemZero(bytes, 2);
    EXPECT_EQ(0, bytes[1]);
    EXPECT_EQ(0xAB, bytes[2]);
}

} // namespace MemTestLocal
