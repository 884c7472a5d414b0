// Arrays: the growth rule, resizes that keep or move the block, sorted records,
// copies, elements that own storage, checked access.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <fstream>

namespace ArrayTestLocal {

namespace {

// Refuses every in-place resize for its lifetime, so blocks must move.
class MovingHeap {
public:
    // The seam is handed over by address, so this object must stay alive for as long as it is
    // installed. The destructor installs null instead of an earlier seam, so two of these must not
    // overlap in one test.
    MovingHeap() { ExeHeapSetTestSeam(&m_seam); }
    ~MovingHeap() { ExeHeapSetTestSeam(nullptr); }

private:
    ExeHeapTestSeam m_seam{false, true, nullptr};
};

struct Record8 {
    uint32_t key;
    uint32_t value;
};

// A record that owns two blocks, as module records do.
struct Owning {
    uint32_t id = 0;
    TOwnedBlock name;
    TOwnedBlock data;
};

// Counts the terminating zero in the size, so the block can be read back as a C string. The result
// is a heap block that someone must free: the test itself, or the element it is stored in.
void* BlockOf(const char* text) {
    size_t n = strlen(text) + 1;
    return MemDuplicate(text, n, 0, __FILE__, __LINE__);
}

} // namespace

TEST(ArrayCalcAlloc, TheGrowthRule) {
    struct Case {
        unsigned request, alloc, chunk, expected, chunkAfter;
    };
    // While the array is small, the result is the larger of the request and twice the old
    // capacity: 4 over 3 gives 6, but 5 over 0 gives 5. Above that, the request is rounded up to
    // the chunk: 700 becomes 11 * 64 = 704. The last two rows both start from 1024. A request for
    // 1025 doubles the chunk to 128 and gives 1152, while 2000 leaves the chunk at 64 and gives
    // 2048.
    const Case cases[] = {
        {5, 0, 64, 5, 64},       {3, 1, 64, 3, 64},       {4, 3, 64, 6, 64},           {100, 64, 64, 128, 64},
        {129, 128, 64, 192, 64}, {700, 600, 64, 704, 64}, {1025, 1024, 64, 1152, 128}, {2000, 1024, 64, 2048, 64},
    };
    for (const Case& c : cases) {
        // The call may change the chunk through the pointer, so each case works on its own copy.
        unsigned chunk = c.chunk;
        EXPECT_EQ(c.expected, ArrayCalcAlloc(c.request, c.alloc, &chunk)) << c.request << " " << c.alloc;
        EXPECT_EQ(c.chunkAfter, chunk) << c.request << " " << c.alloc;
    }
}

TEST(ArrayCalcAlloc, TheDoubledChunkIsStoredInTheArray) {
    TArray<uint32_t> a;
    ArraySetCount4(&a, 1024);
    EXPECT_EQ(1024u, a.Alloc());
    // The same step as the 1025 over 1024 row of the table, but here the new chunk has to land in
    // m_chunkSize, where later growths will find it.
    ArrayResize4(&a, 1025, 1025);
    EXPECT_EQ(1152u, a.Alloc());
    EXPECT_EQ(128u, a.m_chunkSize);
}

TEST(ArrayAdd, SmallArraysDoubleThenGrowAChunkAtATime) {
    TArray<uint32_t> a;
    std::vector<unsigned> allocs;
    for (uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(i, ArrayAdd4(&a, i));
        // Notes a capacity only when it changes, so the list is the sequence of growths. The 129th
        // element takes 128 to 192 and the 193rd takes it to 256.
        if (allocs.empty() || allocs.back() != a.Alloc())
            allocs.push_back(a.Alloc());
    }
    EXPECT_EQ((std::vector<unsigned>{1, 2, 4, 8, 16, 32, 64, 128, 192, 256}), allocs);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(i, *ArrayItemPtr4(&a, i));
}

TEST(ArrayResize, LoweringTheCountKeepsTheBlock) {
    TArray<uint32_t> a;
    ArraySetCount4(&a, 10);
    void* data = a.m_data;
    unsigned alloc = a.Alloc();
    // The first number is the capacity asked for and the second is the count. Both are below the
    // 10 elements held, and this call does not give memory back; the Exact variants do.
    ArrayResize4(&a, 2, 3);
    EXPECT_EQ(3u, a.Count());
    EXPECT_EQ(alloc, a.Alloc());
    EXPECT_EQ(data, a.m_data);
}

TEST(ArrayResize, AMovedBlockKeepsTheElementsInUse) {
    MovingHeap moving;
    TArray<uint32_t> a;
    for (uint32_t i = 0; i < 100; ++i)
        ArrayAdd(&a, i * 3);
    // The 1000 is on top of the 100 elements in use, hence a capacity of at least 1100. The count
    // must not change.
    ArrayReserveMore4(&a, 1000);
    EXPECT_EQ(100u, a.Count());
    EXPECT_GE(a.Alloc(), 1100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(i * 3, a[i]);
    ArrayResizeExact4(&a, 50, 50); // shrinks exactly
    EXPECT_EQ(50u, a.Alloc());
    // Element 49 is the last one that survives the shrink, and it was stored as 49 * 3.
    EXPECT_EQ(147u, a[49]);
    ArraySetCountExact4(&a, 0);
    EXPECT_EQ(nullptr, a.m_data);
}

TEST(ArrayAdd, AddingAnElementOfTheArrayItself) {
    MovingHeap moving;
    TArray<uint32_t> a;
    ArrayAdd(&a, 7u);
    // With capacities 1, 2, 4, 8 and 16, the 2nd, 3rd, 5th and 9th elements force a move while the
    // argument still refers to the old block. An add that read its source after releasing that
    // block would store garbage.
    for (int i = 0; i < 10; ++i)
        ArrayAdd(&a, a[0]); // the source lives in the block that moves
    for (uint32_t v : a)
        EXPECT_EQ(7u, v);
}

TEST(ArrayAddCopy, PointsIntoTheStorageAfterTheAdd) {
    MovingHeap moving;
    TArray<Record8> a; // empty: the first add allocates, later ones move the block
    for (uint32_t i = 0; i < 20; ++i) {
        // The pointer is compared at once because the next add may move the block and leave it
        // dangling.
        Record8* added = ArrayAddCopy(&a, Record8{i, i * 3});
        ASSERT_EQ(&a[i], added);
        EXPECT_EQ(i * 3, added->value);
    }
    ArrayClear(&a);
}

TEST(ArrayAssign, ReplacesTheContents) {
    TArray<char16_t> a;
    const char16_t first[] = u"first text";
    const char16_t second[] = u"a much longer second text that must grow the block";
    ArrayAssign2(&a, first, 10);
    ArrayAppend2(&a, u"!!", 2);
    EXPECT_EQ(std::u16string(u"first text!!"), std::u16string(a.Data(), a.Count()));
    ArrayAssign2(&a, second, 50);
    EXPECT_EQ(std::u16string(second, 50), std::u16string(a.Data(), a.Count()));
    TArray<uint8_t> bytes;
    // The return value is the count before the append, which is the offset where the new bytes
    // begin: 0, then 3.
    EXPECT_EQ(0u, ArrayAppendBytes(&bytes, "abc", 3));
    EXPECT_EQ(3u, ArrayAppendBytes(&bytes, "de", 2));
    EXPECT_EQ(0, memcmp(bytes.Data(), "abcde", 5));
}

TEST(ArrayClear, FreesTheBlockAndKeepsTheChunk) {
    // The constructor argument is the chunk size, not a count. It has to outlive the clear so that
    // later growth follows the same step.
    TArray<uint32_t> a(16);
    ArraySetCount4(&a, 40);
    ArrayClear(&a);
    EXPECT_EQ(nullptr, a.m_data);
    EXPECT_EQ(0u, a.Alloc());
    EXPECT_EQ(0u, a.Count());
    EXPECT_EQ(16u, a.m_chunkSize);
}

TEST(ArrayFindSorted, InsertAtKeepsRecordsSortedAndFindsReportThePlace) {
    TArray<Record8> a;
    const uint32_t keys[] = {50, 10, 30, 0xFFFFFFF0, 20, 40};
    for (uint32_t k : keys) {
        unsigned index;
        // On a miss, index receives the place where the key belongs, and the insert uses it
        // directly. The six keys go in at 0, 0, 1, 3, 1 and 3. As a signed number 0xFFFFFFF0 would
        // be negative and come first.
        EXPECT_EQ(nullptr, ArrayFindSorted(&a, k, &index));
        ArrayInsertAt(&a, k, index)->value = k + 1;
    }
    std::vector<uint32_t> got;
    for (const Record8& r : a)
        got.push_back(r.key);
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40, 50, 0xFFFFFFF0}), got); // unsigned order
    unsigned index = 99;
    Record8* r = ArrayFindSorted(&a, 30, &index);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(31u, r->value);
    EXPECT_EQ(2u, index);
    // 35 belongs before 40, which is at index 3. A key above every record reports the count, 6,
    // which is a valid place to insert but not to read.
    EXPECT_EQ(nullptr, ArrayFindSorted(&a, 35, &index));
    EXPECT_EQ(3u, index);
    EXPECT_EQ(nullptr, ArrayFindSorted(&a, 0xFFFFFFFF, &index));
    EXPECT_EQ(6u, index);

    TArray<uint32_t> values;
    for (uint32_t v : {2u, 4u, 6u})
        ArrayAdd4(&values, v);
    EXPECT_EQ(&values[1], SortedArrayFind4(&values, 4, &index));
    EXPECT_EQ(nullptr, SortedArrayFind4(&values, 5, &index));
    EXPECT_EQ(2u, index);
}

TEST(ArrayCopy, CopiesExactlyTheCountAndTheChunk) {
    TArray<char16_t> a(32);
    ArrayAppend2(&a, u"hello", 5);
    TArray<char16_t> copy = ArrayCopy2(a);
    EXPECT_EQ(5u, copy.Alloc());
    EXPECT_EQ(5u, copy.Count());
    EXPECT_EQ(32u, copy.m_chunkSize);
    EXPECT_NE(a.m_data, copy.m_data);
    EXPECT_EQ(std::u16string(u"hello"), std::u16string(copy.Data(), 5));
    TArray<char16_t> empty;
    TArray<char16_t> emptyCopy(empty);
    EXPECT_EQ(nullptr, emptyCopy.m_data);
}

TEST(ArrayAppendList, AppendsUntilTheZero) {
    TArray<uint32_t> a;
    // The zero ends the list and is not stored, so the 8 behind it must not appear. A list of this
    // form cannot carry a zero as a value.
    const uint32_t list[] = {5, 6, 7, 0, 8};
    ArrayAppendList(&a, list);
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 7}), std::vector<uint32_t>(a.begin(), a.end()));
}

TEST(OwnedBlock, CopyAndAssignFollowTheSourceHeapSize) {
    void* source = BlockOf("owned text");
    // This is not a valid block, so OwnedBlockCopy must overwrite the destination without freeing
    // or reading it. OwnedBlockAssign below starts from a real block instead.
    void* copy = reinterpret_cast<void*>(1);
    OwnedBlockCopy(&copy, source);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    EXPECT_GE(MemSize(copy), MemSize(source));
    EXPECT_STREQ("owned text", (const char*)copy);
    MemFree(copy);
    OwnedBlockCopy(&copy, nullptr);
    EXPECT_EQ(nullptr, copy);

    void* dest = BlockOf("x");
    OwnedBlockAssign(&dest, source);
    EXPECT_STREQ("owned text", (const char*)dest);
    OwnedBlockAssign(&dest, nullptr);
    EXPECT_EQ(nullptr, dest);
    MemFree(source);
}

TEST(ArrayResizeExactOwned, DropsCopiesAndConstructsOwningElements) {
    MovingHeap moving; // every reallocation moves: elements are copy-constructed
    TArray<Owning> a;
    ArrayResizeExactOwned(&a, 3, 3);
    for (unsigned i = 0; i < 3; ++i) {
        a[i].id = i;
        // Storing the pointer hands the block to the element, so the test does not free it.
        a[i].name.m_block = BlockOf(i == 0 ? "zero" : i == 1 ? "one" : "two");
    }
    ArrayResizeExactOwned(&a, 10, 5);
    EXPECT_EQ(10u, a.Alloc());
    EXPECT_STREQ("one", (const char*)a[1].name.m_block);
    EXPECT_EQ(nullptr, a[1].data.m_block);
    EXPECT_EQ(nullptr, a[4].name.m_block); // new elements are empty
    ArrayResizeExactOwned(&a, 2, 2);       // drops the rest (their blocks are freed)
    EXPECT_EQ(2u, a.Count());
    EXPECT_STREQ("zero", (const char*)a[0].name.m_block);
    TArray<Owning> copy(a);
    EXPECT_NE(a[0].name.m_block, copy[0].name.m_block);
    EXPECT_STREQ("zero", (const char*)copy[0].name.m_block);
    // The copy has room for 2, so the growth rule doubles it to 4, where the Exact call would give
    // 3.
    ArrayResizeOwned(&copy, 3, 3); // by the growth rule
    EXPECT_EQ(4u, copy.Alloc());
    EXPECT_STREQ("one", (const char*)copy[1].name.m_block);
}

TEST(ArrayOfArrays, SetAllocKeepsInnerArraysAndDestructEmptiesThem) {
    MovingHeap moving;
    TArray<TArray<uint32_t>> outer;
    ArrayOfArraysSetAlloc(&outer, 2, 2);
    ArrayAdd4(&outer[1], 11u);
    ArrayOfArraysSetAlloc(&outer, 6, 4);
    EXPECT_EQ(64u, outer[3].m_chunkSize);
    EXPECT_EQ(0u, outer[3].Count());
    ASSERT_EQ(1u, outer[1].Count());
    EXPECT_EQ(11u, outer[1][0]);

    alignas(TArray<uint32_t>) unsigned char storage[3 * sizeof(TArray<uint32_t>)];
    // Plain bytes run no constructors or destructors, so ArrayConstructN must come before the
    // first use and ArrayOfArraysDestruct has to release the inner block.
    TArray<uint32_t>* raw = (TArray<uint32_t>*)storage;
    ArrayConstructN(raw, 3);
    ArrayAdd4(&raw[2], 5u);
    ArrayOfArraysDestruct(raw, 3);
    EXPECT_EQ(nullptr, raw[2].m_data);
    EXPECT_EQ(0u, raw[2].m_count);
}

TEST(ArrayOfOwnedFree, FreesEveryBlockAndTheStorage) {
    TArray<TOwnedRecord> a;
    for (uint32_t i = 0; i < 5; ++i)
        ArrayAdd(&a, TOwnedRecord{i, BlockOf("block")});
    ArrayOfOwnedFree(&a);
    EXPECT_EQ(nullptr, a.m_data);
    EXPECT_EQ(0u, a.Alloc());
    EXPECT_EQ(0u, a.Count());
}

TEST(ArrayDeath, OutOfRangeIndexEndsTheProcess) {
    TArray<uint32_t> a;
    ArraySetCount4(&a, 4);
    EXPECT_ASSERT_DEATH(ArrayItemPtr4(&a, 4), "index < m_count");
    uint32_t block[4] = {};
    // The destination starts one element into the source and the copy reaches past that point, so
    // the two ranges overlap.
    EXPECT_ASSERT_DEATH(ArrayCopyBlock(block + 1, block, 8), "(dest + count <= source) || (source + count <= dest)");
}

TEST(ArrayDeath, TheReportHookSeesExpressionFileAndLine) {
    TArray<uint32_t> a;
    ArraySetCount4(&a, 2);
    uint32_t* p;
    {
        // While the capture is alive, a failed check is recorded and the call returns. That is why
        // p is declared outside: its value is checked after the capture ends.
        AssertCapture capture;
        p = ArrayItemPtr4(&a, 7);
        ASSERT_EQ(1u, capture.Reports().size());
        const CapturedAssert& report = capture.Reports()[0];
        EXPECT_EQ("index < m_count", report.expression);
        EXPECT_NE(std::string::npos, report.file.find("Base/Rtl/Array.cpp"));
        // The line is the one in the source that states the check.
        const char* root = getenv("QV_SOURCE_DIR");
        ASSERT_NE(nullptr, root);
        std::ifstream source(std::string(root) + "/Base/Rtl/Array.cpp");
        std::string line;
        unsigned number = 0, found = 0;
        while (std::getline(source, line)) {
            ++number;
            // The expected line is found by searching for the text of the check, so edits
            // elsewhere in that source do not break the test. If the check itself is reworded,
            // found stays 0 and the comparison fails.
            if (line.find("ASSERTMSG(index < count, \"index < m_count\")") != std::string::npos)
                found = number;
        }
        EXPECT_EQ(found, report.line);
    }
    EXPECT_EQ(nullptr, p); // the safe value after the report
}

} // namespace ArrayTestLocal
