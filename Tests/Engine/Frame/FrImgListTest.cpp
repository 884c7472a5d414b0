// Frame image lists: index reuse, texture rectangles half a texel inside every image,
// pages and page materials made on demand, texels written into the right slot, image
// textures, the argument reports, and image dims too large for a page.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>

namespace FrImgListTestLocal {

namespace {

constexpr uint32_t ART_OP = 2;
const char16_t kArt[] = u"Art\\Icons.tga"; // never read here: the lists only address it

// A source texture whose texel (x, y) holds 0xFF000000 | tag << 16 | y << 8 | x.
HGrTexture Pattern(ImgDims dims, uint32_t tag) {
    // GrTextureCreate below takes these bits over through its ownership flag, so nothing here
    // frees them. Each coordinate has one byte of the texel, so dims above 256 would make values
    // repeat and spill y into the tag.
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            ((uint32_t*)bits[0])[y * dims.x + x] = 0xFF000000u | tag << 16 | y << 8 | x;
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                           GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPS);
}

// Uses the texture's own width as the row length and reads 32-bit texels from level 0. It checks
// no bounds, so x and y must lie inside m_dims.
uint32_t Texel(const CIGrTexture2dData* data, uint32_t x, uint32_t y) {
    return ((const uint32_t*)data->m_bits[0])[y * data->m_dims.x + x];
}

// The textures of a material, in layer order.
std::vector<CIGrTexture2dData*> MaterialTextures(HGrMaterial material) {
    std::vector<CIGrTexture2dData*> out;
    CIGrMaterial* object = GrMaterialDeref(material);
    // A null material, or one without a texture set, gives an empty vector, which must not be
    // indexed. The pointers in a filled one are borrowed and hold only while the material is open.
    if (!object || !object->m_texSet)
        return out;
    for (CIGrTexture* texture : object->m_texSet->m_texture)
        out.push_back((CIGrTexture2dData*)texture->m_data);
    return out;
}

// Keep records the handles a test makes, and TearDown closes them before the base fixture is torn
// down, so page data read through a kept material stays valid to the end of the test. A test that
// closes a handle itself must not pass it to Keep, or it would be closed twice.
class FrameImageListTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_context->property->flags = 0; // the game's interactive context, where graphics objects are made
        // With no throttle a test can read a page's texels right after the blit call. The setting
        // outlives the fixture, which is why TearDown puts 1 back.
        GrTextureSetModifyThrottle(0);  // every blit runs at once
    }
    void TearDown() override {
        for (void* handle : m_handles)
            HandleClose(handle);
        GrTextureSetModifyThrottle(1);
        FrameTest::TearDown();
    }
    template <class H>
    H Keep(H handle) {
        // A null handle fails the test without stopping it and is not stored, so TearDown has only
        // real handles to close.
        EXPECT_TRUE(handle);
        if (handle)
            m_handles.push_back(handle);
        return handle;
    }
    // A list of 4 x 4 images on 16 x 16 pages: page 0 is the (unread) art, later pages are made.
    HFrameImageList ArtList(unsigned imageCount) {
        // A page holds 4 x 4 = 16 images, so index 16 is the first on page 1. Index 21 is number 5
        // there: column 5 % 4 = 1 and row 5 / 4 = 1, which puts it at texel (4, 4).
        return Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{4, 4}, ImgDims{16, 16}, kArt,
                                                imageCount));
    }
    HGrMaterial Image(HFrameImageList list, uint32_t index, FrameVec2* texDims = nullptr, FrameVec2* texPos = nullptr) {
        FrameVec2 dims, pos;
        // FrameImageListGetImage reports a null output pointer, so locals take the results a
        // caller does not want. The returned handle is kept per call, and tests compare the
        // objects behind the handles rather than the handles.
        HGrMaterial material = FrameImageListGetImage(list, index, texDims ? texDims : &dims, texPos ? texPos : &pos);
        return Keep(material);
    }

    std::vector<void*> m_handles;
};

} // namespace

TEST_F(FrameImageListTest, AFreedIndexIsHandedOutBeforeAnyNewOne) {
    HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{8, 8}));
    for (uint32_t expected = 0; expected < 3; ++expected)
        EXPECT_EQ(FrameImageListAllocIndex(list), expected);
    // Freed indices come back last in, first out: freeing 1 and then 0 leaves 0 on top, so the
    // next three calls give 0, 1 and then 3, the first index not yet used.
    FrameImageListFreeIndex(list, 1);
    FrameImageListFreeIndex(list, 0);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u) << "the most recently freed first";
    EXPECT_EQ(FrameImageListAllocIndex(list), 1u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 3u);
}

TEST_F(FrameImageListTest, TextureRectanglesStayHalfATexelInsideEveryImage) {
    struct Case {
        ImgDims img, art; // art 0 x 0: a list without art (textures are at least 4 x 4)
        uint32_t index;
        FrameVec2 pageDims, pos; // texels
    };
    // Without art the page dims follow from the image. 20 x 12 gets a 32 x 16 page with room for
    // one image, so index 3 is again at (0, 0); 512 x 1 gets 512 x 4, where index 1 is the second
    // row. With art only whole images count as columns: 128 / 24 = 5, so index 6 is column 1, row
    // 1, at (24, 16).
    const Case cases[] = {
        {{32, 32}, {0, 0}, 0, {32, 32}, {0, 0}},
        {{20, 12}, {0, 0}, 3, {32, 16}, {0, 0}},
        {{512, 1}, {0, 0}, 1, {512, 4}, {0, 1}},
        {{32, 32}, {256, 256}, 9, {256, 256}, {32, 32}},
        {{32, 32}, {256, 256}, 63, {256, 256}, {224, 224}},
        {{24, 16}, {128, 64}, 6, {128, 64}, {24, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.img.x << "x" << c.img.y << " on " << c.pageDims.x << "x" << c.pageDims.y << " #" << c.index);
        HFrameImageList list =
            c.art.x ? Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, c.img, c.art, kArt, 64))
                    : Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, c.img));
        // A list without art has no index in use until it is allocated, and asking for an unused
        // one is reported. A list with art skips the loop, since its image count of 64 already
        // covers the indices in the table.
        while (!c.art.x && FrameImageListAllocIndex(list) < c.index) {
        }
        FrameVec2 texDims = {}, texPos = {};
        ASSERT_TRUE(Image(list, c.index, &texDims, &texPos));
        // For the 20 x 12 image on 32 x 16, x starts at 0.5 / 32 and ends at 19.5 / 32, a width of
        // 19 / 32. Linear filtering between those edges does not blend in texels of a neighbouring
        // image.
        EXPECT_FLOAT_EQ(texPos.x, (c.pos.x + 0.5f) / c.pageDims.x);
        EXPECT_FLOAT_EQ(texPos.y, (c.pos.y + 0.5f) / c.pageDims.y);
        // The far edge is half a texel inside the image's last texel too.
        EXPECT_FLOAT_EQ(texPos.x + texDims.x, (c.pos.x + c.img.x - 0.5f) / c.pageDims.x);
        EXPECT_FLOAT_EQ(texPos.y + texDims.y, (c.pos.y + c.img.y - 0.5f) / c.pageDims.y);
    }
}

TEST_F(FrameImageListTest, AnArtOf256With32PixelImagesAddressesSixtyFourImagesOnItsFirstPage) {
    // 256 / 32 = 8 columns and 8 rows make 64 images a page. The count of 65 makes index 64 valid
    // without an allocation, and it is the first that needs a second page.
    HFrameImageList list =
        Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{32, 32}, ImgDims{256, 256}, kArt, 65));
    HGrMaterial first = Image(list, 0);
    EXPECT_EQ(GrMaterialDeref(Image(list, 63)), GrMaterialDeref(first)) << "index 63 is on page 0";
    FrameVec2 texDims, texPos;
    HGrMaterial next = Image(list, 64, &texDims, &texPos);
    EXPECT_NE(GrMaterialDeref(next), GrMaterialDeref(first)) << "index 64 starts page 1";
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 256);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 256);
    const std::vector<CIGrTexture2dData*> page1 = MaterialTextures(next);
    ASSERT_EQ(page1.size(), 1u);
    EXPECT_EQ(page1[0]->m_dims.x, 256u) << "a page made on demand has the art's dims";
}

TEST_F(FrameImageListTest, ANewPageTextureReplacesThePageMaterialAndTwoLayersKeepTheirOrder) {
    HFrameImageList list = ArtList(16);
    const uint32_t index = 21; // page 1, at (4, 4)
    // A new index is handed out on each call, so the loop ends when 21 itself has been returned
    // and is in use.
    while (FrameImageListAllocIndex(list) < index) {
    }
    HGrTexture red = Keep(Pattern(ImgDims{4, 4}, 0x11));
    HGrTexture green = Keep(Pattern(ImgDims{4, 4}, 0x22));
    FrameImageListBltImage(list, index, red, ImgDims{0, 0}, 0, 0);
    HGrMaterial oneLayer = Image(list, index);
    ASSERT_EQ(MaterialTextures(oneLayer).size(), 1u);

    // The layer is added after the page material was made with one texture, so the blit into layer
    // 1 has to bring about a new material.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 3, 0);
    FrameImageListBltImage(list, index, green, ImgDims{0, 0}, 0, 2); // layer 1
    HGrMaterial twoLayers = Image(list, index);
    // The first material is still held by its handle, so both objects exist at once and different
    // pointers do mean different materials.
    EXPECT_NE(GrMaterialDeref(twoLayers), GrMaterialDeref(oneLayer)) << "made anew with the new page texture";
    const std::vector<CIGrTexture2dData*> textures = MaterialTextures(twoLayers);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(Texel(textures[0], 4, 4) >> 16 & 0xFF, 0x11u) << "layer 0 first";
    EXPECT_EQ(Texel(textures[1], 4, 4) >> 16 & 0xFF, 0x22u);
    CIGrMaterial* object = GrMaterialDeref(twoLayers);
    EXPECT_EQ(object->m_flags & 0x3E0u, 0x3E0u);
}

TEST_F(FrameImageListTest, BlitsAndCopiesPutTheirTexelsIntoTheirSlotOnly) {
    HFrameImageList dst = ArtList(16);
    HFrameImageList src = ArtList(16);
    // Allocating up to 21 also puts index 20 in use, which the SetImage call below writes to.
    while (FrameImageListAllocIndex(dst) < 21) {
    }
    while (FrameImageListAllocIndex(src) < 18) {
    }
    HGrTexture pattern = Keep(Pattern(ImgDims{8, 8}, 0x33));
    FrameImageListBltImage(src, 18, pattern, ImgDims{2, 3}, 0, 0);                          // page 1 at (8, 0)
    FrameImageListCopyImage(dst, 21, src, 18, 0);                                           // page 1 at (4, 4)
    // Slot (0, 4) plus the offset (1, 2) starts at page texel (1, 6). The 3 x 3 source has only
    // rows 6 and 7 left in the slot; unclipped, its third row would land in the slot below.
    FrameImageListSetImage(dst, 20, ImgDims{1, 2}, pattern, GrImageRect{5, 5, 8, 8}, 0, 0); // (0, 4), clipped

    const CIGrTexture2dData* srcPage = MaterialTextures(Image(src, 18))[0];
    const CIGrTexture2dData* dstPage = MaterialTextures(Image(dst, 21))[0];
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            const bool inSrcSlot = x >= 8 && x < 12 && y < 4;
            // The blit starts at pattern texel (2, 3), so page texel (8, 0) holds 0xFF330302.
            // Texels outside the slot must still be 0, the content of a fresh page.
            EXPECT_EQ(Texel(srcPage, x, y), inSrcSlot ? 0xFF330000u | (y + 3) << 8 | (x - 8 + 2) : 0u);
            const bool inCopy = x >= 4 && x < 8 && y >= 4 && y < 8;
            const bool inSet = x >= 1 && x < 4 && y >= 6 && y < 8; // 3 x 3 source cut to the slot's 3 x 2
            uint32_t expected = 0;
            // The two areas cannot overlap, since one ends before x = 4 and the other starts
            // there. The copy carries over the source slot's texels, so (4, 4) is 0xFF330302 as
            // well, while (1, 6) comes from pattern texel (5, 5) and is 0xFF330505.
            if (inCopy)
                expected = 0xFF330000u | (y - 4 + 3) << 8 | (x - 4 + 2);
            if (inSet)
                expected = 0xFF330000u | (y - 6 + 5) << 8 | (x - 1 + 5);
            EXPECT_EQ(Texel(dstPage, x, y), expected);
        }
}

TEST_F(FrameImageListTest, AnImageTextureHasPowerOfTwoDimsAndItsOwnRectangle) {
    HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{20, 12}));
    const uint32_t index = FrameImageListAllocIndex(list);
    HGrTexture pattern = Keep(Pattern(ImgDims{32, 32}, 0x44));
    FrameImageListBltImage(list, index, pattern, ImgDims{1, 1}, 0, 0);
    FrameVec2 texDims, texPos;
    HGrTexture texture = Keep(FrameImageListCreateImageTexture(list, index, &texDims, &texPos));
    ASSERT_TRUE(texture);
    const CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_EQ(data->m_dims.x, 32u);
    EXPECT_EQ(data->m_dims.y, 16u);
    EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_ARGB8888);
    // The rectangle spans one texel less than the image in each direction, half a texel at either
    // edge: 20 - 1 = 19 of 32 and 12 - 1 = 11 of 16.
    EXPECT_FLOAT_EQ(texDims.x, 19.0f / 32);
    EXPECT_FLOAT_EQ(texDims.y, 11.0f / 16);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 32);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 16);
    // The blit began at pattern texel (1, 1), so image texel (19, 11) comes from (20, 12), which
    // is 0x14 and 0x0C in the low bytes.
    EXPECT_EQ(Texel(data, 0, 0), 0xFF440101u);
    EXPECT_EQ(Texel(data, 19, 11), 0xFF440C14u);
    EXPECT_EQ(Texel(data, 20, 0), 0u) << "beyond the image";
}

TEST_F(FrameImageListTest, ImagesLargerThanAPageAreRefused) {
    // While the capture lives a report returns, so the null result can be checked too. The limit
    // is 512 a side: 513 is refused here, and 512 x 1 is accepted in the rectangle test. A zero
    // side is refused as well.
    AssertCapture reports;
    EXPECT_FALSE(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{600, 32}));
    EXPECT_TRUE(reports.Saw("imgDims.x"));
    EXPECT_FALSE(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{32, 513}));
    EXPECT_TRUE(reports.Saw("imgDims.y"));
    EXPECT_FALSE(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{0, 32}));
}

TEST_F(FrameImageListTest, ArgumentReports) {
    HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{8, 8}));
    HFrameImageList other = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{16, 8}));
    FrameImageListAllocIndex(list);
    FrameImageListAllocIndex(list);
    FrameImageListAllocIndex(other);
    // This leaves index 0 in use, 1 freed and 2 never handed out, one state for each of the index
    // reports below.
    FrameImageListFreeIndex(list, 1);
    FrameVec2 dims, pos;
    EXPECT_ASSERT_DEATH(FrameImageListCopyImage(list, 0, other, 0, 0), "m_imgDims == srcList.m_imgDims");
    EXPECT_ASSERT_DEATH(FrameImageListGetImage(list, 2, &dims, &pos), "index < m_nextIndex");
    EXPECT_ASSERT_DEATH(FrameImageListGetImage(list, 1, &dims, &pos), "index != *ptr");
    EXPECT_ASSERT_DEATH(FrameImageListGetImage(list, 0, nullptr, &pos), "texDims");
    EXPECT_ASSERT_DEATH(FrameImageListGetImage(nullptr, 0, &dims, &pos), "imgList");
    // A list starts with one layer and this call adds the second, so the next one runs into the
    // limit.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, ART_OP, 0);
    EXPECT_ASSERT_DEATH(FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, ART_OP, 0), "layer < LAYERS");
    EXPECT_ASSERT_DEATH(
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{32, 32}, ImgDims{16, 64}, kArt, 1),
        "artDims.x >= imgDims.x");
}

TEST_F(FrameImageListTest, AClosedListIsReportedAndLeftAlone) {
    // Not passed to Keep, because the test closes the list itself.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{8, 8});
    HandleClose(list);
    AssertCapture reports; // the reports return, so the calls go on past them
    // 0 is also a valid index, so the result alone does not tell a failed call from a good one;
    // the report does.
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    EXPECT_EQ(FrameImageListGetImageDims(list).x, 0u);
    EXPECT_TRUE(reports.Saw("ptr"));
}

} // namespace FrImgListTestLocal
