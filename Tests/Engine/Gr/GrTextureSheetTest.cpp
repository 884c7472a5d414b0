// Texture sheets: the rectangle tree (exact fits, splits that keep rows of equal
// height together, merges on release), the free-texel count, the quarter rule of the
// allocation check, rectangles that outlive their sheet, and the font system's sheets
// that receive blits.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <algorithm>
#include <random>

namespace GrTextureSheetTestLocal {

namespace {

// Fixture that owns the handles a test makes. Sheet and Take record them, Give takes one off the
// list early, and TearDown closes the rest, so a test stopped by a failed ASSERT still cleans up.
class GrTextureSheetTest : public GrTest {
protected:
    // The heap seam goes first because a test may have stopped while it was set. The data count is
    // meaningful only once both lists are closed, since a rectangle or a sheet can each keep
    // texture data alive.
    void TearDown() override {
        ExeHeapSetTestSeam(nullptr);
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        m_textures.clear();
        for (HGrTextureSheet sheet : m_sheets)
            HandleCloseSafe(sheet);
        m_sheets.clear();
        EXPECT_EQ(GrTextureGetDataCount(), 0u) << "every texture went with its handles";
        GrTest::TearDown();
    }
    HGrTextureSheet Sheet(uint32_t side) {
        HGrTextureSheet sheet = GrTextureSheetCreate(ImgDims{side, side});
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // handle cannot do.
        EXPECT_TRUE(sheet);
        m_sheets.push_back(sheet);
        return sheet;
    }
    // A rectangle's texture (null when none fits), kept for TearDown.
    HGrTexture Take(HGrTextureSheet sheet, uint32_t w, uint32_t h, uint32_t rect[4] = nullptr) {
        uint32_t scratch[4];
        HGrTexture texture = GrTextureCreateFromSheet(sheet, ImgDims{w, h}, rect ? rect : scratch);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }
    // Forgetting the handle keeps TearDown from closing it a second time. The texture must come
    // from Take and still be listed, because erase needs an element that was found.
    void Give(HGrTexture texture) {
        HandleClose(texture);
        m_textures.erase(std::find(m_textures.begin(), m_textures.end(), texture));
    }
    static CIGrRectangleSheet& Rects(HGrTextureSheet sheet) { return GrTextureSheetPtr(sheet)->m_rects; }
    // Checks the tree as well as the counter: a root handed out whole has no children either, so
    // used and the free texels must also agree.
    static bool Unsplit(HGrTextureSheet sheet) {
        const CIGrRectangleSheet& rects = Rects(sheet);
        return !rects.m_root.child[0] && !rects.m_root.child[1] && !rects.m_root.used &&
               rects.m_freeTexels == rects.m_totalTexels;
    }

    std::vector<HGrTexture> m_textures;
    std::vector<HGrTextureSheet> m_sheets;
};

// Copies the corners x0, y0, x1, y1 into a vector so that they compare and print as one value. The
// second corner is exclusive.
std::vector<uint32_t> RectOf(const uint32_t rect[4]) {
    return std::vector<uint32_t>(rect, rect + 4);
}

TEST_F(GrTextureSheetTest, TheWholeSheetIsTheRootRectangleAndThenNothingElseFits) {
    HGrTextureSheet sheet = Sheet(64);
    uint32_t rect[4];
    ASSERT_TRUE(Take(sheet, 64, 64, rect));
    EXPECT_EQ(RectOf(rect), (std::vector<uint32_t>{0, 0, 64, 64}));
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1);
    EXPECT_EQ(Take(sheet, 1, 1), nullptr);
    EXPECT_EQ(Take(sheet, 64, 64), nullptr);
    EXPECT_EQ(GrTextureSheetCanAllocate(sheet, ImgDims{1, 1}), 0);
}

TEST_F(GrTextureSheetTest, ARectangleGivenBackLeavesASingleUnsplitRoot) {
    HGrTextureSheet sheet = Sheet(64);
    uint32_t rect[4];
    HGrTexture texture = Take(sheet, 16, 16, rect);
    ASSERT_TRUE(texture);
    EXPECT_EQ(RectOf(rect), (std::vector<uint32_t>{0, 0, 16, 16}));
    // Proves that the allocation really split the root, so the check after Give shows a merge and
    // not a tree that was never divided.
    EXPECT_TRUE(Rects(sheet).m_root.child[0]);
    EXPECT_EQ(Rects(sheet).m_freeTexels, 64u * 64 - 16 * 16);
    Give(texture);
    EXPECT_TRUE(Unsplit(sheet));
}

TEST_F(GrTextureSheetTest, RectanglesOfOneHeightPackAlongOneStrip) {
    HGrTextureSheet sheet = Sheet(64);
    const uint32_t widths[] = {8, 16, 4, 20};
    uint32_t x = 0;
    // The left edges come out as 0, 8, 24 and 28, and the strip ends at x = 48.
    for (uint32_t w : widths) {
        uint32_t rect[4];
        ASSERT_TRUE(Take(sheet, w, 16, rect));
        EXPECT_EQ(RectOf(rect), (std::vector<uint32_t>{x, 0, x + w, 16})) << w;
        x += w;
    }
    // An 8 x 8 rectangle would fit in the 16 free columns at the end of the strip, so its place
    // below shows that the height decides.
    uint32_t rect[4];
    ASSERT_TRUE(Take(sheet, 8, 8, rect));
    EXPECT_GE(rect[1], 16u) << "another height starts below the strip";
}

TEST_F(GrTextureSheetTest, AQuarterOfTheSheetIsJudgedByFreeTexelsAloneEvenWhenItCannotBeHad) {
    HGrTextureSheet sheet = Sheet(64);
    // Sixteen tiles of 16 x 16, then every other one given back: half the sheet is
    // free, but no two free tiles touch.
    HGrTexture tiles[4][4];
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned column = 0; column < 4; ++column) {
            uint32_t rect[4];
            tiles[row][column] = Take(sheet, 16, 16, rect);
            ASSERT_TRUE(tiles[row][column]);
            // The positions are asserted because the checkerboard below depends on tile
            // [row][column] really lying at that row and column.
            ASSERT_EQ(RectOf(rect), (std::vector<uint32_t>{16 * column, 16 * row, 16 * column + 16, 16 * row + 16}));
        }
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned column = 0; column < 4; ++column)
            if ((row + column) % 2 == 0)
                Give(tiles[row][column]);
    // Eight tiles of 256 texels came back, which is 2048 of 4096.
    EXPECT_EQ(Rects(sheet).m_freeTexels, 64u * 64 / 2);
    // 4 * 32 * 32 is exactly 4096, the size of the sheet, so this request sits right on the
    // quarter. The next one gives 4 * 24 * 24 = 2304 and falls below it.
    EXPECT_EQ(GrTextureSheetCanAllocate(sheet, ImgDims{32, 32}), 1) << "a quarter: enough texels are free";
    EXPECT_EQ(Take(sheet, 32, 32), nullptr) << "yet no rectangle of it is free";
    EXPECT_EQ(GrTextureSheetCanAllocate(sheet, ImgDims{24, 24}), 0) << "below a quarter the tree is searched";
    EXPECT_EQ(GrTextureSheetCanAllocate(sheet, ImgDims{8, 16}), 1);
    EXPECT_EQ(Rects(sheet).m_freeTexels, 64u * 64 / 2) << "asking allocates nothing";
    EXPECT_EQ(GrTextureSheetCanAllocate(sheet, ImgDims{64, 64}), 0) << "not enough texels at all";
}

TEST_F(GrTextureSheetTest, ARectangleOutlivingItsSheetFreesOnlyItsRecord) {
    // Made directly and not through Sheet, because the test closes this handle itself and TearDown
    // would close it again.
    HGrTextureSheet sheet = GrTextureSheetCreate(ImgDims{32, 32});
    uint32_t rect[4];
    HGrTexture texture = Take(sheet, 8, 8, rect);
    ASSERT_TRUE(texture);
    // A separate handle to the sheet's whole texture. It has to be closed too before the rectangle
    // is the last user of the data.
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    HandleClose(sheet);
    EXPECT_EQ(GrTextureGetDataCount(), 1u) << "the rectangle keeps the sheet's data alive";
    HandleClose(whole);
    Give(texture); // the sanitizer build reports a record left behind
    EXPECT_EQ(GrTextureGetDataCount(), 0u);
}

TEST_F(GrTextureSheetTest, RandomAllocationsNeverOverlapAndKeepTheFreeTexelCount) {
    HGrTextureSheet sheet = Sheet(128);
    // The fixed seed makes every run take the same steps, so a step number in a failure can be
    // reproduced.
    std::mt19937 random(20261213);
    struct Live {
        HGrTexture texture;
        uint32_t rect[4];
    };
    std::vector<Live> live;
    uint64_t handedOut = 0;
    for (unsigned step = 0; step < 3000; ++step) {
        // About two steps in three allocate, so the sheet fills up and refusals occur as well.
        // With nothing live there is nothing to give back, so the step must allocate.
        if (live.empty() || random() % 3 != 0) {
            const uint32_t w = 1 + random() % 40, h = 1 + random() % 40;
            const int judged = GrTextureSheetCanAllocate(sheet, ImgDims{w, h});
            Live entry;
            entry.texture = Take(sheet, w, h, entry.rect);
            // Sides reach at most 40, so the left side is at most 6400 against 16384. Each request
            // is therefore below a quarter and must be judged by searching the tree.
            if (4ull * w * h < 128 * 128) {
                ASSERT_EQ(judged, entry.texture ? 1 : 0) << "the dry search finds what allocation finds";
            }
            if (!entry.texture)
                continue;
            ASSERT_EQ(entry.rect[2] - entry.rect[0], w);
            ASSERT_EQ(entry.rect[3] - entry.rect[1], h);
            ASSERT_LE(entry.rect[2], 128u);
            ASSERT_LE(entry.rect[3], 128u);
            // Two rectangles are apart when one ends at or before the start of the other on either
            // axis. Equality is allowed because ends are exclusive: 0 to 8 and 8 to 24 touch
            // without overlapping.
            for (const Live& other : live)
                ASSERT_TRUE(entry.rect[2] <= other.rect[0] || other.rect[2] <= entry.rect[0] ||
                            entry.rect[3] <= other.rect[1] || other.rect[3] <= entry.rect[1])
                    << "step " << step;
            handedOut += (uint64_t)w * h;
            live.push_back(entry);
        } else {
            const size_t index = random() % live.size();
            handedOut -=
                (uint64_t)(live[index].rect[2] - live[index].rect[0]) * (live[index].rect[3] - live[index].rect[1]);
            Give(live[index].texture);
            live.erase(live.begin() + (ptrdiff_t)index);
        }
        // Splitting and merging must neither lose nor invent texels, so after each allocation or
        // release the free count is the sheet less the live areas.
        ASSERT_EQ(Rects(sheet).m_freeTexels, 128u * 128 - handedOut) << "step " << step;
    }
    for (const Live& entry : live)
        Give(entry.texture);
    // Whatever order the rectangles came back in, the merges must lead to one undivided root.
    EXPECT_TRUE(Unsplit(sheet));
}

TEST_F(GrTextureSheetTest, AFontSheetBlitsItsImagesAndANewBlockIsZeroWhereNothingWasWritten) {
    HGrDevice device = NewDevice();
    static const ExeHeapTestSeam fill = {false, false, nullptr, 0xAB};
    // The seam stays set while the sheet is created and the first image is blitted, then comes off
    // before anything is checked.
    ExeHeapSetTestSeam(&fill);
    CIGrTextureSheet* sheet = IGrTextureSheetCreate(ImgDims{64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIPS);
    void** glyph = GrSolidImage(GR_FORMAT_ARGB8888, ImgDims{8, 8}, 1, 0xFFFFFFFF);
    uint32_t rect[4];
    CIGrTexture* first =
        IGrTextureSheetAllocBlt(sheet, ImgDims{6, 5}, glyph, GR_FORMAT_ARGB8888, ImgDims{8, 8}, 1, rect);
    ExeHeapSetTestSeam(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(RectOf(rect), (std::vector<uint32_t>{0, 0, 6, 5}));
    CIGrTexture2dData* data = (CIGrTexture2dData*)first->m_data;
    ASSERT_TRUE(data->m_bits);
    const uint32_t* texels = (const uint32_t*)data->m_bits[0];
    unsigned written = 0, stray = 0;
    // Walks the whole sheet as rows of 64 texels. The 6 x 5 rectangle accounts for 30 written
    // texels, and a nonzero texel elsewhere counts as stray.
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const bool inside = x < 6 && y < 5;
            written += inside && texels[y * 64 + x] == 0xFFFFFFFF;
            stray += !inside && texels[y * 64 + x] != 0;
        }
    EXPECT_EQ(written, 30u);
    EXPECT_EQ(stray, 0u) << "texels no blit wrote are zero";

    // The device builds the sheet texture; the next glyph reaches it as an update.
    uint32_t dims[2], levels, flags;
    ((DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO])(data->m_id, dims, &levels, &flags);
    ((DdiIdMarkProc)GrDdiGetCallbacks()[DDI_CB_ID_MARK])(Ptr(device)->m_id, DDI_KIND_TEXTURE, data->m_id);
    CIGrTexture* second =
        IGrTextureSheetAllocBlt(sheet, ImgDims{6, 5}, glyph, GR_FORMAT_ARGB8888, ImgDims{8, 8}, 1, rect);
    ASSERT_TRUE(second);
    EXPECT_EQ(RectOf(rect), (std::vector<uint32_t>{6, 0, 12, 5})) << "along the strip of its height";
    GrTextureFlushUpdates();
    // Only the second rectangle is in the update: the first was written before the device marked
    // the texture as built.
    EXPECT_EQ(Queue(device, 1), "texture-update texture=" + std::to_string(data->m_id) + " x0=6 y0=0 x1=12 y1=5\n");
    GrImageFree(glyph);

    HandleObjectRelease(first); // gives its rectangle back
    // The second rectangle is still out, so 30 texels remain taken.
    EXPECT_EQ(sheet->m_rects.m_freeTexels, 64u * 64 - 30);
    EXPECT_EQ(sheet->m_spare.Count(), 1u) << "the record is kept for the next rectangle";
    // The sheet goes before the second texture on purpose, so that release happens with no sheet
    // to return the rectangle to.
    IGrTextureSheetDestroy(sheet);
    HandleObjectRelease(second);
}

} // namespace

} // namespace GrTextureSheetTestLocal
