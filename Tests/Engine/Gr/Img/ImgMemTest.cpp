// Image memory layout: level counts, sizes and pitches; the block layout of images and
// cubes with pointer-sized slots; the checks against small hand-built blocks; level
// count changes on the in-place and the moving path; exact 64-bit sizes for huge
// sides; and the assertions of bad arguments.
#include "Engine/Gr/Img/Img.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace ImgMemTestLocal {

namespace {

// The expected offsets below are written for 8-byte slots: a 12-slot level table takes 96 bytes
// and a cube's head of 6 face pointers takes 48.
constexpr uint64_t SLOT = sizeof(void*);

// The result is unsigned, so a null pointer or one below the base wraps to a huge value and fails
// the equality checks instead of passing by chance.
uint64_t Offset(const void* base, const void* p) {
    return (uint64_t)((const uint8_t*)p - (const uint8_t*)base);
}

// A heap block of `bytes` with a level table at `tableAt`: pointers at the given
// offsets (relative to the table), null up to `slots`.
void BuildTable(uint8_t* block, uint64_t tableAt, const std::vector<uint64_t>& offsets, uint64_t slots) {
    // The offsets count from the table, not from the block, so one list describes a lone image
    // (tableAt 0) and each face of a cube. The caller must leave room in the block for all `slots`
    // entries.
    void** table = (void**)(block + tableAt);
    for (uint64_t i = 0; i < slots; ++i)
        table[i] = i < offsets.size() ? block + tableAt + offsets[i] : nullptr;
}

// The blocks come from the real heap because the checks judge a block by its heap size as well as
// by its pointers. Each one has to go back through MemFree.
uint8_t* NewBlock(uint64_t bytes) {
    return (uint8_t*)MemAlloc((size_t)bytes, MEM_FLAG_ZERO, __FILE__, __LINE__);
}

// ARGB 8888 at 4 x 4: 12 slots of 8 bytes, then levels 2, 1, 0 of 4, 16 and 64 bytes.
const std::vector<uint64_t> kArgb4x4 = {116, 100, 96};
// 96 bytes of table + 4 + 16 + 64. Level 2 starts at 96, level 1 at 100 and level 0 at 116, and
// the block ends at 180.
constexpr uint64_t kArgb4x4Bytes = 180;

// Fills every level of an image with a byte naming its distance from the smallest.
void MarkLevels(void** image, unsigned format, ImgDims dims, unsigned levels) {
    // The mark follows the distance from the smallest level because a level's index shifts when
    // the count changes. In a 16 x 16 chain of 5 levels the 8 x 8 level is index 1; after
    // shrinking to 8 x 8 with 4 levels it is index 0. Both times its mark is 0x43.
    for (unsigned i = 0; i < levels; ++i)
        MemSet(image[i], 0x40 + (int)(levels - 1 - i), (size_t)ImgCalcFormatLevelSize(format, dims, i));
}

// True when the `common` smallest levels still carry their marks.
bool LevelsKeptByDistance(void** image, unsigned format, ImgDims dims, unsigned levels, unsigned common) {
    // `common` must not exceed `levels`, or the unsigned index below wraps. Every byte is
    // compared, so a level that was copied only in part fails too.
    for (unsigned d = 0; d < common; ++d) {
        const unsigned i = levels - 1 - d;
        const uint8_t* p = (const uint8_t*)image[i];
        for (uint64_t b = 0; b < ImgCalcFormatLevelSize(format, dims, i); ++b)
            if (p[b] != 0x40 + d)
                return false;
    }
    return true;
}

} // namespace

TEST(ImgMemSizes, LevelCounts) {
    struct Case {
        ImgDims dims;
        unsigned levels;
    };
    // The longer side sets the count, rounded to the nearest power of two by its second-highest
    // bit. 5 (binary 101) counts as 4 and gives 3 levels, while 6 (110) counts as 8 and gives 4.
    // 0xFFFFFFFF counts as 2^32 and gives 33, one more than a plain bit count would.
    const Case cases[] = {
        {{256, 256}, 9},
        {{256, 1}, 9},
        {{3, 1}, 3},
        {{5, 5}, 3},
        {{6, 2}, 4},
        {{1, 1}, 1},
        {{1, 4096}, 13},
        {{0x80000000u, 1}, 32},
        {{7, 1}, 4},
        {{0xFFFFFFFFu, 1}, 33},
        {{0xBFFFFFFFu, 5}, 32}, // top bits 10: rounds down
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.levels, ImgCalcLevelCount(c.dims)) << c.dims.x << " x " << c.dims.y;
}

TEST(ImgMemSizes, LevelBytes) {
    struct Case {
        unsigned format;
        ImgDims dims;
        unsigned level;
        uint64_t bytes;
    };
    // Sides are halved per level and held at 1, then rounded up to whole blocks. DXT1 at 16 x 16
    // is 4 x 4 blocks of 8 bytes, so 128. DXT5 at 0xFFFFFFFF x 4 is 2^30 blocks of 16 bytes, so
    // 2^34. ARGB 8888 with both sides at the maximum would need nearly 2^66 bytes, which no longer
    // fits 64 bits.
    const Case cases[] = {
        {GR_FORMAT_DXT1, {16, 16}, 0, 128},
        {GR_FORMAT_DXT1, {16, 16}, 2, 8}, // 4 x 4
        {GR_FORMAT_DXT1, {16, 16}, 3, 8}, // 2 x 2, a whole block
        {GR_FORMAT_DXT1, {1, 1}, 0, 8},
        {GR_FORMAT_DXT5, {1, 1}, 0, 16},
        {GR_FORMAT_DXT5, {4, 32}, 3, 16},          // 1 x 4 still one block
        {GR_FORMAT_RGB888, {5, 3}, 0, 45},         // no row padding in a level
        {GR_FORMAT_ARGB8888, {8, 2}, 2, 8},        // 2 x 1
        {GR_FORMAT_ARGB8888, {64, 64}, 32, 16384}, // the shift is taken modulo 32
        {GR_FORMAT_ARGB8888, {64, 64}, 33, 4096},
        {GR_FORMAT_DXT5, {65536, 65536}, 0, 4294967296ull},                      // not 0: no 32-bit wrap
        {GR_FORMAT_DXT5, {0xFFFFFFFFu, 4}, 0, 17179869184ull},                   // width rounds up to 2^32
        {GR_FORMAT_DXT1, {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 9223372036854775808ull}, // 2^63
        {GR_FORMAT_ARGB8888, {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, UINT64_MAX},         // saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, ImgCalcFormatLevelSize(c.format, c.dims, c.level))
            << c.format << " " << c.dims.x << " x " << c.dims.y << " level " << c.level;
    // 16 x 16 pixels at 4 bits each are 1,024 bits, which gives the same 128 bytes as the DXT1
    // case above.
    EXPECT_EQ(128u, ImgCalcLevelSize(4, {4, 4}, {16, 16}, 0)); // the (bits, block) form
}

TEST(ImgMemSizes, Pitches) {
    struct Case {
        unsigned format;
        uint32_t width;
        std::vector<size_t> pitches;
    };
    // A pitch is the bytes of one row at each level, and the width stops halving at 1. RGB 888 at
    // width 5 goes 5, 2, 1, 1 pixels, hence 15, 6, 3, 3. DXT5 at width 16 goes 4, 2, 1, 1, 1
    // blocks of 16 bytes.
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, 256, {1024, 512, 256}}, {GR_FORMAT_RGB888, 5, {15, 6, 3, 3}},
        {GR_FORMAT_DXT5, 16, {64, 32, 16, 16, 16}}, // one row of blocks, at least one block
        {GR_FORMAT_DXT1, 16, {32, 16, 8}},           {GR_FORMAT_DXT5, 0xFFFFFFFFu, {17179869184ull}}, // no 32-bit wrap
    };
    for (const Case& c : cases) {
        // One extra element holds a guard value, so a write beyond the requested level count shows
        // up. It is popped before the comparison because vectors of different lengths are never
        // equal.
        std::vector<size_t> got(c.pitches.size() + 1, 0xAB);
        ImgBltCalcPitches(c.format, c.width, (unsigned)c.pitches.size(), got.data());
        EXPECT_EQ(0xABu, got.back()) << "written past the levels";
        got.pop_back();
        EXPECT_EQ(c.pitches, got) << c.format << " width " << c.width;
    }
}

TEST(ImgMemAlloc, ImageLayoutWithPointerSlots) {
    // A level count of 0 asks for the full chain, here 3 levels. The smallest level lies first,
    // straight behind the table, and level 0 lies last.
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 0, nullptr);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(96u, Offset(image, image[2]));
    EXPECT_EQ(100u, Offset(image, image[1]));
    EXPECT_EQ(116u, Offset(image, image[0]));
    // The table has 12 slots even for 3 levels, and the unused ones must be null: the level count
    // of an existing image is found from its table.
    for (unsigned i = 3; i < 12; ++i)
        EXPECT_EQ(nullptr, image[i]) << "slot " << i;
    // The heap may hand out more than was asked for, so the block size has only a lower bound,
    // while the calculated size is exact.
    EXPECT_GE(MemSize(image), kArgb4x4Bytes);
    EXPECT_EQ(kArgb4x4Bytes, ImgMemCalcSize(GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    EXPECT_EQ(1, ImgMemCheck(image, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    MemFree(image);

    // The palette takes 1,024 bytes between table and levels: 96 + 1,024 = 1,120. Level 1 is a
    // single byte, yet level 0 starts at 1,124 because levels are padded to 4 bytes.
    uint32_t* palette = nullptr;
    image = ImgMemAlloc(GR_FORMAT_P8, {2, 2}, 0, &palette);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(96u, Offset(image, palette));
    EXPECT_EQ(1120u, Offset(image, image[1]));
    EXPECT_EQ(1124u, Offset(image, image[0]));
    EXPECT_EQ(1128u, ImgMemCalcSize(GR_FORMAT_P8, {2, 2}, 0, true));
    EXPECT_EQ(1, ImgMemCheck(image, GR_FORMAT_P8, {2, 2}, 0, true));
    // Without a palette the smallest level would have to start at 96 rather than 1,120, so the
    // same block fails.
    EXPECT_EQ(0, ImgMemCheck(image, GR_FORMAT_P8, {2, 2}, 0, false));
    MemFree(image);

    // A palette asked for a format without one: null comes back, and no room is made.
    palette = (uint32_t*)image;
    // The pointer is non-null before the call, so finding null afterwards proves that the call
    // wrote it. Its old value is never read through.
    image = ImgMemAlloc(GR_FORMAT_ARGB8888, {2, 2}, 0, &palette);
    EXPECT_EQ(nullptr, palette);
    EXPECT_EQ(96u, Offset(image, image[1]));
    MemFree(image);

    // More levels than the chain has means the full chain.
    image = ImgMemAlloc(GR_FORMAT_A8, {64, 64}, 16, nullptr);
    // 64 x 64 has 7 levels, so slot 6 is the last one in use although 16 were requested.
    EXPECT_NE(nullptr, image[6]);
    EXPECT_EQ(nullptr, image[7]);
    EXPECT_EQ(1, ImgMemCheck(image, GR_FORMAT_A8, {64, 64}, 7, false));
    MemFree(image);

    // 13 levels need 18 slots.
    image = ImgMemAlloc(GR_FORMAT_A8, {4096, 1}, 0, nullptr);
    // The smallest level starts at 18 * 8 = 144, which shows that the table grew beyond its usual
    // 12 slots.
    EXPECT_EQ(18 * SLOT, Offset(image, image[12]));
    EXPECT_EQ(1, ImgMemCheck(image, GR_FORMAT_A8, {4096, 1}, 0, false));
    MemFree(image);
}

TEST(ImgMemAlloc, CubeFacesFollowTheHead) {
    struct Case {
        unsigned format;
        ImgDims dims;
        uint64_t faceBytes;
    };
    // The DXT1 face adds up to 152 bytes, already a multiple of 8, so it needs no padding.
    // Unpadded ARGB faces would put the second table at 48 + 180 = 228, which is not aligned for
    // pointers.
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {4, 4}, 184}, // 180 rounded up so that every face table is aligned
        {GR_FORMAT_DXT1, {8, 8}, 96 + 32 + 8 + 8 + 8},
    };
    for (const Case& c : cases) {
        // Head, face tables and pixels share a single block, so one MemFree at the end releases
        // the whole cube.
        void*** cube = ImgMemAllocCube(c.format, c.dims, 0);
        ASSERT_NE(nullptr, cube);
        const unsigned levels = ImgCalcLevelCount(c.dims);
        for (unsigned f = 0; f < 6; ++f) {
            EXPECT_EQ(48 + f * c.faceBytes, Offset(cube, cube[f])) << "face " << f;
            // Each face has its own 12-slot table, and its levels follow that table, not the head
            // of the cube.
            EXPECT_EQ(96u, Offset(cube[f], cube[f][levels - 1]));
            EXPECT_EQ(0u, (uintptr_t)cube[f] % SLOT);
        }
        EXPECT_EQ(48 + 6 * c.faceBytes, ImgMemCalcCubeSize(c.format, c.dims, 0));
        EXPECT_EQ(1, ImgMemCheckCube(cube, c.format, c.dims, 0));
        MemFree(cube);
    }
}

TEST(ImgMemCheck, HandBuiltImageBlocks) {
    struct Case {
        const char* name;
        uint64_t bytes;
        std::vector<uint64_t> offsets;
        uint64_t slots;
        int expect;
    };
    // A surplus of up to 4,096 bytes is accepted and one byte more is not. The 13-slot case is
    // valid because its levels start at 13 * 8 = 104 and keep their spacing: 104, 108, 124, ending
    // at 188. Moving level 1 alone from 100 to 104 breaks that spacing.
    const Case cases[] = {
        {"exact", kArgb4x4Bytes, kArgb4x4, 12, 1},
        {"4,096 bytes larger", kArgb4x4Bytes + 4096, kArgb4x4, 12, 1},
        {"4,097 bytes larger", kArgb4x4Bytes + 4097, kArgb4x4, 12, 0},
        {"a level moved", kArgb4x4Bytes, {116, 104, 96}, 12, 0},
        {"a larger slot table is read back", kArgb4x4Bytes + 8, {124, 108, 104}, 13, 1},
        {"levels out of order", kArgb4x4Bytes, {96, 100, 116}, 12, 0},
    };
    for (const Case& c : cases) {
        uint8_t* block = NewBlock(c.bytes);
        BuildTable(block, 0, c.offsets, c.slots);
        EXPECT_EQ(c.expect, ImgMemCheck((void**)block, GR_FORMAT_ARGB8888, {4, 4}, 0, false)) << c.name;
        MemFree(block);
    }

    // These are the first, a middle and the last spare slot of the table. The address written is a
    // valid one inside the block, so the slot being non-null is the only thing wrong.
    for (uint64_t slot : {3u, 7u, 11u}) {
        uint8_t* block = NewBlock(kArgb4x4Bytes);
        BuildTable(block, 0, kArgb4x4, 12);
        ((void**)block)[slot] = block + 100;
        EXPECT_EQ(0, ImgMemCheck((void**)block, GR_FORMAT_ARGB8888, {4, 4}, 0, false)) << "slot " << slot;
        MemFree(block);
    }

    // A null image is an ordinary negative answer here, not an assertion.
    EXPECT_EQ(0, ImgMemCheck(nullptr, GR_FORMAT_ARGB8888, {4, 4}, 0, false));

    uint8_t* small = NewBlock(kArgb4x4Bytes - 1);
    BuildTable(small, 0, kArgb4x4, 12);
    // If the heap rounds the block up to 180 bytes or more, the missing byte cannot be seen from
    // its size, and the expectation would test nothing.
    const bool rounded = MemSize(small) >= kArgb4x4Bytes;
    if (!rounded) {
        EXPECT_EQ(0, ImgMemCheck((void**)small, GR_FORMAT_ARGB8888, {4, 4}, 0, false)) << "one byte smaller";
    }
    // The block is freed before the skip below, because GTEST_SKIP returns from the test at once.
    MemFree(small);
    if (rounded)
        GTEST_SKIP() << "the allocator rounds a block's usable size up";
}

TEST(ImgMemCheck, HandBuiltCubeBlocks) {
    constexpr uint64_t F = 184; // ARGB 8888 at 4 x 4
    struct Case {
        const char* name;
        uint64_t extra;
        int face;       // face to spoil, or -1
        int spoilLevel; // level whose pointer moves, or -1 for a non-null spare slot
        int64_t faceShift;
        int expect;
    };
    // Only one thing is spoiled per case, while the other faces stay correct, so a check that
    // looked at face 0 alone would fail here. The size tolerance applies to the whole cube block
    // of 48 + 6 * 184 = 1,152 bytes, not to each face.
    const Case cases[] = {
        {"exact", 0, -1, 0, 0, 1},
        {"4,096 bytes larger", 4096, -1, 0, 0, 1},
        {"4,097 bytes larger", 4097, -1, 0, 0, 0},
        {"a level moved in face 3", 0, 3, 1, 0, 0},
        {"a spare slot set in face 5", 0, 5, -1, 0, 0},
        {"face 2 moved", 0, 2, 0, 8, 0},
    };
    for (const Case& c : cases) {
        uint8_t* block = NewBlock(48 + 6 * F + c.extra);
        for (unsigned f = 0; f < 6; ++f) {
            ((void**)block)[f] = block + 48 + f * F;
            BuildTable(block, 48 + f * F, kArgb4x4, 12);
        }
        if (c.face >= 0) {
            void** table = (void**)(block + 48 + c.face * F);
            // A face shift takes priority over the level fields. It moves only the head's pointer
            // by 8 bytes and leaves the table where it was, so the pointer stays aligned and only
            // its position is wrong. Without a shift, a level pointer moves by 4 bytes, or spare
            // slot 9 receives a non-null pointer.
            if (c.faceShift)
                ((void**)block)[c.face] = (uint8_t*)((void**)block)[c.face] + c.faceShift;
            else if (c.spoilLevel >= 0)
                table[c.spoilLevel] = (uint8_t*)table[c.spoilLevel] + 4;
            else
                table[9] = table[0];
        }
        EXPECT_EQ(c.expect, ImgMemCheckCube((void***)block, GR_FORMAT_ARGB8888, {4, 4}, 0)) << c.name;
        MemFree(block);
    }
    uint8_t* small = NewBlock(48 + 6 * F - 1);
    for (unsigned f = 0; f < 6; ++f) {
        ((void**)small)[f] = small + 48 + f * F;
        BuildTable(small, 48 + f * F, kArgb4x4, 12);
    }
    // As with the single image, the one-byte shortfall can be tested only when the heap reports
    // it.
    const bool rounded = MemSize(small) >= 48 + 6 * F;
    if (!rounded) {
        EXPECT_EQ(0, ImgMemCheckCube((void***)small, GR_FORMAT_ARGB8888, {4, 4}, 0)) << "one byte smaller";
    }
    MemFree(small);
    if (rounded)
        GTEST_SKIP() << "the allocator rounds a block's usable size up";
}

TEST(ImgMemSetLevelCount, SameCountLeavesTheBlockUntouched) {
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 0, nullptr);
    // The snapshot covers the 12-slot table, so any rewritten level pointer would show in the
    // comparison.
    std::vector<uint8_t> before((uint8_t*)image, (uint8_t*)image + 12 * SLOT);
    EXPECT_EQ(image, ImgMemSetLevelCount(image, GR_FORMAT_ARGB8888, {16, 16}, 5));
    EXPECT_EQ(image, ImgMemSetLevelCount(image, GR_FORMAT_ARGB8888, {16, 16}, 0)); // 0: the full 5
    EXPECT_EQ(0, memcmp(before.data(), image, before.size()));
    MemFree(image);
}

// Each case starts from a fresh image, optionally first changed once, and checks the
// path taken (same block or a new one), the layout and the kept contents.
TEST(ImgMemSetLevelCount, KeepsLevelsByDistanceOnBothPaths) {
    struct Step {
        ImgDims dims;
        unsigned levels;
        bool inPlace;
    };
    struct Case {
        const char* name;
        unsigned format;
        Step start;
        std::vector<Step> steps;
        bool refuseInPlace;
    };
    // In ARGB 8888, 16 x 16 with 5 levels takes 1,460 bytes and 8 x 8 with 4 takes 436, so that
    // shrink frees 1,024 and stays in place. From 64 x 64 to 16 x 16 frees 20,480 and moves. DXT5
    // at 64 x 64 drops a level of 256 blocks of 16 bytes, exactly 4,096, which still stays. The A8
    // case moves because 13 levels need 18 slots. In the partial chain the smallest level is 2 x 2
    // before and after, so distances still match sizes.
    const Case cases[] = {
        {"shrink within 4,096 bytes", GR_FORMAT_ARGB8888, {{16, 16}, 5, true}, {{{8, 8}, 4, true}}, false},
        {"grow back within the usable size",
         GR_FORMAT_ARGB8888,
         {{16, 16}, 5, true},
         {{{8, 8}, 4, true}, {{16, 16}, 5, true}},
         false},
        {"shrink freeing more than 4,096 bytes",
         GR_FORMAT_ARGB8888,
         {{64, 64}, 7, true},
         {{{16, 16}, 5, false}},
         false},
        {"grow past the usable size", GR_FORMAT_ARGB8888, {{8, 8}, 4, true}, {{{32, 32}, 6, false}}, false},
        {"grow past the slot table", GR_FORMAT_A8, {{64, 1}, 7, true}, {{{4096, 1}, 13, false}}, false},
        {"shrink freeing exactly 4,096 bytes", GR_FORMAT_DXT5, {{64, 64}, 7, true}, {{{32, 32}, 6, true}}, false},
        {"in-place resize refused by the heap", GR_FORMAT_ARGB8888, {{16, 16}, 5, true}, {{{8, 8}, 4, false}}, true},
        {"partial chain grows on top", GR_FORMAT_ARGB8888, {{4, 4}, 2, true}, {{{16, 16}, 4, false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seam makes the heap refuse to resize in place, which forces the moving path for a
        // shrink that would otherwise stay. It is static, so the pointer handed to the heap stays
        // valid.
        static const ExeHeapTestSeam refuse = {false, true, nullptr};
        void** image = ImgMemAlloc(c.format, c.start.dims, c.start.levels, nullptr);
        ASSERT_NE(nullptr, image);
        MarkLevels(image, c.format, c.start.dims, c.start.levels);
        unsigned levels = c.start.levels;
        for (const Step& s : c.steps) {
            if (c.refuseInPlace)
                ExeHeapSetTestSeam(&refuse);
            void** changed = ImgMemSetLevelCount(image, c.format, s.dims, s.levels);
            // The seam is removed right after the call, so the checks and the following cases run
            // on the normal heap.
            ExeHeapSetTestSeam(nullptr);
            // After a move the old pointer serves only for this comparison of addresses; from here
            // on the image is reached through `changed`.
            EXPECT_EQ(s.inPlace, changed == image) << "to " << s.levels << " levels";
            EXPECT_EQ(1, ImgMemCheck(changed, c.format, s.dims, s.levels, false));
            EXPECT_NE(nullptr, changed[s.levels - 1]);
            // The slot after the last level must be null, or a later call would count too many
            // levels. The tables here always have a spare slot: 12 for up to 7 levels, 18 for 13.
            EXPECT_EQ(nullptr, changed[s.levels]);
            // Only levels present both before and after can keep their contents. Growing from 4 to
            // 6 levels compares the 4 smallest and ignores the two new ones.
            const unsigned common = levels < s.levels ? levels : s.levels;
            EXPECT_TRUE(LevelsKeptByDistance(changed, c.format, s.dims, s.levels, common));
            // Levels added by growth have no marks yet, so all are marked again before the next
            // step compares them.
            MarkLevels(changed, c.format, s.dims, s.levels);
            image = changed;
            levels = s.levels;
        }
        MemFree(image);
    }
}

TEST(ImgMemSetLevelCount, PalettedOrEmptyImagesAreReportedAndKept) {
    uint32_t* palette = nullptr;
    void** image = ImgMemAlloc(GR_FORMAT_P8, {8, 8}, 0, &palette);
    {
        // The capture lets the call continue past the assertion, so its return value can be
        // tested: the same image, still owned by the caller.
        AssertCapture capture;
        EXPECT_EQ(image, ImgMemSetLevelCount(image, GR_FORMAT_P8, {4, 4}, 3));
        EXPECT_TRUE(capture.Saw("!(ImgFmtClassify(format) & IMG_FMT_PALETTED)"));
    }
    // The block still passes for its old size and palette, so the refused call changed neither.
    EXPECT_EQ(1, ImgMemCheck(image, GR_FORMAT_P8, {8, 8}, 0, true));
    MemFree(image);

    // A zeroed table holds no level pointers, so the previous level count comes out as 0 and there
    // is nothing to keep.
    uint8_t* empty = NewBlock(12 * SLOT);
    {
        AssertCapture capture;
        EXPECT_EQ((void**)empty, ImgMemSetLevelCount((void**)empty, GR_FORMAT_ARGB8888, {4, 4}, 0));
        EXPECT_TRUE(capture.Saw("prevLevels"));
    }
    MemFree(empty);
}

// Headers of outside files reach these sizes; the query answers them exactly and
// softly, and an allocation of them is refused before the heap sees a request.
TEST(ImgMemHuge, SizeQueryIsExactAndAllocationIsRefusedBeforeTheHeap) {
    // 65,535 rounds up to 16,384 blocks per side, and 16,384 * 16,384 * 16 bytes is exactly 2^32.
    // The table and the smaller levels push the total above that.
    const uint64_t chain = ImgMemCalcSize(GR_FORMAT_DXT5, {65535, 65535}, 0, false);
    EXPECT_GT(chain, 4294967296ull); // level 0 alone rounds to 65,536 x 65,536
    EXPECT_GE(chain, (uint64_t)MAX_ALLOC);
    // DXT1 needs half as much per face, but six faces still take more than 12 GiB.
    EXPECT_GE(ImgMemCalcCubeSize(GR_FORMAT_DXT1, {65535, 65535}, 0), (uint64_t)MAX_ALLOC);
    EXPECT_LT(ImgMemCalcSize(GR_FORMAT_DXT5, {4096, 4096}, 0, false), (uint64_t)MAX_ALLOC);
    {
        AssertCapture capture;
        // A format past the end, a zero side, a paletted cube and a block width that is not a
        // power of two each give the invalid size. The same arguments are assertions in the
        // allocating calls, so callers can ask for the size first.
        EXPECT_EQ(IMG_SIZE_INVALID, ImgMemCalcSize(GR_FORMATS, {4, 4}, 0, false));
        EXPECT_EQ(IMG_SIZE_INVALID, ImgMemCalcSize(GR_FORMAT_DXT5, {0, 4}, 0, false));
        EXPECT_EQ(IMG_SIZE_INVALID, ImgMemCalcSize(GR_FORMAT_DXT5, {4, 0}, 0, false));
        EXPECT_EQ(IMG_SIZE_INVALID, ImgMemCalcCubeSize(GR_FORMAT_P8, {4, 4}, 0));
        EXPECT_EQ(IMG_SIZE_INVALID, ImgMemCalcSize(8, {3, 4}, {4, 4}, 0, false));
        EXPECT_TRUE(capture.Reports().empty()) << "the size query never reports";
    }

    // The report capture allocates a little itself; an image request would be huge.
    static uint64_t s_largest;
    // The callback records the largest request the heap sees. It has no captures, so it can be a
    // plain function pointer, and the value it updates has to be static.
    static const ExeHeapTestSeam probe = {false, false, [](size_t bytes) {
                                              s_largest = bytes > s_largest ? bytes : s_largest;
                                              return false;
                                          }};
    // The static value outlives one run of the test, so it is cleared for repeated runs in the
    // same process.
    s_largest = 0;
    AssertCapture capture;
    LogCapture log;
    ExeHeapSetTestSeam(&probe);
    void** image = ImgMemAlloc(GR_FORMAT_DXT5, {65535, 65535}, 0, nullptr);
    void*** cube = ImgMemAllocCube(GR_FORMAT_DXT5, {65535, 65535}, 0);
    // The heap is back to normal before the expectations, so their own allocations are not
    // measured.
    ExeHeapSetTestSeam(nullptr);
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(nullptr, cube);
    // File dims reach here through the loaders: a refusal is a log line, not a report.
    EXPECT_TRUE(capture.Reports().empty());
    // This must stop the test on failure, since the next lines index both log entries.
    ASSERT_EQ(2u, g_logged.size());
    EXPECT_NE(std::string::npos, g_logged[0].find("ImgMem: an image of 65535 x 65535")) << g_logged[0];
    EXPECT_NE(std::string::npos, g_logged[1].find("ImgMem: a cube of 65535 x 65535")) << g_logged[1];
    // The limit of 1 MiB leaves room for small allocations by logging and capture, yet lies far
    // below the 4 GiB image.
    EXPECT_LT(s_largest, 1u << 20) << "the heap was asked for the image";
}

TEST(ImgMemDeathTest, BadArgumentsAreAssertions) {
    struct Case {
        const char* expression;
        void (*run)();
    };
    // Each string is the source text of the asserted expression, so renaming a parameter in such
    // an assertion means changing it here too.
    const Case cases[] = {
        {"format < GR_FORMATS", [] { ImgFmtClassify(GR_FORMATS); }},
        {"format < GR_FORMATS",
         [] {
             ImgMemAlloc(GR_FORMATS, {4, 4}, 0, nullptr);
         }},
        {"!(ImgFmtClassify(format) & IMG_FMT_PALETTED)",
         [] {
             ImgMemAllocCube(GR_FORMAT_P8, {4, 4}, 0);
         }},
        {"!(ImgFmtClassify(format) & IMG_FMT_PALETTED)",
         [] {
             // The table lies on the stack, so the format has to be rejected before anything
             // treats it as a heap block.
             void* table[12] = {};
             ImgMemSetLevelCount(table, GR_FORMAT_P8, {4, 4}, 0);
         }},
        {"!(ImgFmtClassify(format) & IMG_FMT_PALETTED)",
         [] {
             // The paletted format is an assertion even with a null cube, so the format is tested
             // before null can be answered with 0.
             ImgMemCheckCube(nullptr, GR_FORMAT_P8, {4, 4}, 0);
         }},
        {"dims.x",
         [] {
             ImgCalcLevelCount({0, 4});
         }},
        {"dims.y",
         [] {
             ImgCalcLevelCount({4, 0});
         }},
        {"dims.x",
         [] {
             // With both sides at 0, the width is the one reported.
             ImgMemAlloc(GR_FORMAT_ARGB8888, {0, 0}, 0, nullptr);
         }},
        {"MathIsPow2(blockSize.x)",
         [] {
             ImgCalcLevelSize(8, {3, 4}, {16, 16}, 0);
         }},
        {"MathIsPow2(blockSize.y)",
         [] {
             ImgMemAlloc(8, {4, 6}, {16, 16}, 0, nullptr);
         }},
        {"MathIsPow2(multiple)",
         [] {
             size_t pitch;
             ImgBltCalcPitches(8, {3, 1}, 16, 1, &pitch);
         }},
        {"multiple",
         [] {
             size_t pitch;
             ImgBltCalcPitches(8, {0, 1}, 16, 1, &pitch);
         }},
        {"prevLevels",
         [] {
             // The block is not freed because the next call is expected to end the process.
             void** empty = (void**)MemAlloc(12 * SLOT, MEM_FLAG_ZERO, __FILE__, __LINE__);
             ImgMemSetLevelCount(empty, GR_FORMAT_ARGB8888, {4, 4}, 0);
         }},
    };
    for (const Case& c : cases)
        EXPECT_ASSERT_DEATH(c.run(), c.expression) << c.expression;
}

} // namespace ImgMemTestLocal
