// Frame models: the texture coordinates of art quads and nine-slices (narrow and
// mirrored rectangles included), the outline's stipple texture, the material words of
// each builder, the art cache shared by frames and emptied by FrameFreeModels, and the
// content setters' references and refusals.
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>

namespace FrModelTestLocal {

namespace {

const char16_t kBorder[] = u"Art\\Border.tga"; // never read: the quads only address it

// Five packed floats, 20 bytes, in the order of a position followed by one texture coordinate set.
// Vertices() copies raw vertex memory over an array of these, so a member added or moved here
// misreads what follows it.
struct UiVertex {
    float x, y, z, u, v;
};

// Copies the vertices of the model's first submodel. A model without a submodel or geoset gives an
// empty vector, so callers assert on the size before they index.
std::vector<UiVertex> Vertices(HGrModel model) {
    std::vector<UiVertex> out;
    CIGrModel* object = IGrModelDeref(model);
    if (!object || !object->m_submodel.Count() || !object->m_submodel[0].geoset)
        return out;
    const CIGrGeosetData* data = object->m_submodel[0].geoset->m_data;
    // The memcpy below holds for this vertex format alone. The check is an EXPECT because the
    // ASSERT macros need a function that returns void.
    EXPECT_EQ(data->m_vertexFvf, (uint32_t)(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1)));
    out.resize(data->m_vertexCount);
    memcpy(out.data(), data->m_vertices.Data(), out.size() * sizeof(UiVertex));
    return out;
}

// Borrows the first submodel's material without taking a reference, so callers don't close it.
// Null stands for a missing model, submodel or material.
CIGrMaterial* MaterialOf(HGrModel model) {
    CIGrModel* object = IGrModelDeref(model);
    return object && object->m_submodel.Count() ? object->m_submodel[0].material : nullptr;
}

class FrModelTest : public FrTextFixture {
protected:
    void SetUp() override {
        FrTextFixture::SetUp();
        Size(800, 600);
    }
    // The models are closed before the base teardown. m_onPaint is dropped as well, since the
    // tests' lambdas capture locals of a test body that has already returned.
    void TearDown() override {
        for (HGrModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_onPaint = nullptr;
        FrTextFixture::TearDown();
    }
    // Passes the caller's reference to the fixture, which closes it in TearDown. A test must not
    // close a kept model itself.
    HGrModel Keep(HGrModel model) {
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    // A frame whose paint runs the test's action.
    uint32_t Painted(const char* name) {
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The action is looked up at paint time, so a test may assign m_onPaint after creating
            // the frame, or leave it empty and paint nothing.
            if (hdr->msgId == FRAME_MSG_PAINT && m_onPaint)
                m_onPaint(hdr->frameId, (const FrameMsgPaint*)msg);
            return FrameDefProc(hdr, msg, result);
        };
        const uint32_t id = Make<0>(name);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{100, 50});
        return id;
    }

    std::vector<HGrModel> m_models;
    std::function<void(uint32_t frameId, const FrameMsgPaint* paint)> m_onPaint;
};

// ---- builders ----------------------------------------------------------------------------------------

TEST_F(FrModelTest, AnArtQuadStaysHalfATexelInsideItsSourceAndTakesItsTopAtTheTop) {
    // The source starts at texel 16 and is 64 wide in a texture of 128, so u runs from 16.5 / 128
    // to (16 + 64 - 0.5) / 128. Down the 64-texel height, v runs from 8.5 / 64 to (8 + 32 - 0.5) /
    // 64.
    HGrModel model = Keep(
        FrameModelArt(FrameRect{0, 0, 64, 32}, kBorder, ImgDims{128, 64}, FrameVec2{16, 8}, FrameVec2{64, 32}, 2, 0));
    const std::vector<UiVertex> v = Vertices(model);
    ASSERT_EQ(v.size(), 4u);
    for (const UiVertex& p : v) {
        EXPECT_FLOAT_EQ(p.u, p.x == 0 ? 16.5f / 128 : 79.5f / 128);
        // Frame y grows upwards while v grows downwards, so the vertices at y 32 take the smaller
        // v.
        EXPECT_FLOAT_EQ(p.v, p.y == 32 ? 8.5f / 64 : 39.5f / 64) << "the top edge shows the source's top row";
        EXPECT_EQ(p.z, 0);
    }
    CIGrModel* object = IGrModelDeref(model);
    EXPECT_EQ(object->m_tag, 0x66726D65u);
    EXPECT_EQ(object->m_category, 6u);
    EXPECT_FALSE(
        FrameModelArt(FrameRect{5, 0, 5, 10}, kBorder, ImgDims{128, 64}, FrameVec2{0, 0}, FrameVec2{8, 8}, 2, 0))
        << "an empty rectangle gives no model";
}

TEST_F(FrModelTest, NineSliceGridLinesAndTheirTextureCoordinates) {
    // Half a texel of the 32-texel texture. inner() maps a distance of d texels from an edge into
    // the range c to 1 - c: 0 gives c, 32 gives 1 - c, and 8 gives 0.2578125.
    const float c = 0.5f / 32;
    auto inner = [c](float d) { return c + (1 - 2 * c) * d / 32; };
    struct Case {
        const char* what;
        FrameRect rect;
        FrameSlices slices;
        float xs[4], us[4];
    };
    // In the narrow case the width of 9 is less than 8 + 4, so both inner lines fall at 9 * 8 / 12
    // = 6. The left slice then shows 6 of its 8 texels and the right one 3 of its 4. The mirrored
    // case keeps the u values of the wide one while x runs backwards, which flips the art.
    const Case cases[] = {
        {"wide: the inner lines at x0 + left and x1 - right",
         {0, 0, 100, 60},
         {8, 8, 4, 8},
         {0, 8, 96, 100},
         {c, inner(8), 1 - inner(4), 1 - c}},
        {"narrower than left + right: one line at left / (left + right), the coordinates cut to match",
         {0, 0, 9, 60},
         {8, 8, 4, 8},
         {0, 6, 6, 9},
         {c, inner(6), 1 - inner(3), 1 - c}},
        {"mirrored: x0 > x1 puts the left slice at x0",
         {100, 0, 0, 60},
         {8, 8, 4, 8},
         {100, 92, 4, 0},
         {c, inner(8), 1 - inner(4), 1 - c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HGrModel model = Keep(FrameModelArtSliced(k.rect, k.slices, kBorder, ImgDims{32, 32}, 2, 0));
        const std::vector<UiVertex> v = Vertices(model);
        ASSERT_EQ(v.size(), 16u);
        // The 16 vertices form a grid stored row by row, four to a row, so indices 0 to 3 are the
        // top row and v[4], v[8] and v[12] start the rows below it.
        for (unsigned col = 0; col < 4; ++col) {
            EXPECT_FLOAT_EQ(v[col].x, k.xs[col]) << col;
            EXPECT_FLOAT_EQ(v[col].u, k.us[col]) << col;
        }
        // Rows run from the top edge down: the top slice is 8 texels, the bottom one 8.
        EXPECT_FLOAT_EQ(v[0].y, 60);
        EXPECT_FLOAT_EQ(v[4].y, 52);
        EXPECT_FLOAT_EQ(v[8].y, 8);
        EXPECT_FLOAT_EQ(v[4].v, inner(8));
        EXPECT_FLOAT_EQ(v[12].v, 1 - c);
    }
}

TEST_F(FrModelTest, AnOutlineStipplesItsEdgesFromThePatternEvery32Units) {
    // The low four bits of each pattern byte are clear and the high four set. Texel x follows bit
    // x: x 0 to 3 are transparent, x 4 to 7 take the colour, and so on.
    HGrModel model = Keep(FrameModelOutline(FrameRect{0, 0, 64, 16}, 0xFF00FF00, 0xF0F0F0F0));
    CIGrMaterial* material = MaterialOf(model);
    ASSERT_TRUE(material && material->m_texSet && material->m_texSet->m_texture.Count() == 1);
    const CIGrTexture2dData* data = (const CIGrTexture2dData*)material->m_texSet->m_texture[0]->m_data;
    ASSERT_EQ(data->m_dims.x, 32u);
    // The first and last rows must match, since the pattern varies along x alone.
    for (uint32_t y : {0u, 31u})
        for (uint32_t x = 0; x < 32; ++x)
            EXPECT_EQ(((const uint32_t*)data->m_bits[0])[y * 32 + x], (x / 4) % 2 ? 0xFF00FF00u : 0u) << x;
    // The bottom edge of 64 units runs the pattern twice, the left edge of 16 half.
    const std::vector<UiVertex> v = Vertices(model);
    // Four edges of four vertices each: the bottom edge starts at index 0 and the left edge at
    // index 8. Their far ends have u 64 / 32 = 2 and 16 / 32 = 0.5.
    ASSERT_EQ(v.size(), 16u);
    EXPECT_FLOAT_EQ(v[2].u, 2);
    EXPECT_FLOAT_EQ(v[10].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].y - v[0].y, FramePixelSize()) << "one pixel thick";
}

TEST_F(FrModelTest, TheMaterialWordsOfEachBuilder) {
    struct Case {
        const char* what;
        HGrModel model;
        // The words expected of the single layer and its material. A sortOrder of 0 is not
        // compared as a number: the loop checks it against a material built with the same op and
        // flags.
        uint32_t op, layerFlags, flags, sortOrder;
    };
    const FrameRect r = {0, 0, 16, 16};
    // The builder's 0x12 is or-ed into the caller's flags, so 0x100 becomes 0x112. With 0x100000
    // among the flags they pass through unchanged.
    const Case cases[] = {
        {"art: 0x12 added", FrameModelArt(r, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0x100), 2, 0x112, 0x3E0, 0},
        {"art with 0x100000: nothing added", FrameModelArt(r, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0x100000), 2,
         0x100000, 0x3E0, 0},
        {"art of op 13 sorts late", FrameModelArt(r, kBorder, {32, 32}, {0, 0}, {8, 8}, 13, 0), 13, 0x12, 0x3E0, 12},
        {"nine-slice", FrameModelArtSliced(r, {4, 4, 4, 4}, kBorder, {32, 32}, 7, 0), 7, 0x12, 0x3E0, 0},
        {"outline", FrameModelOutline(r, 0xFFFFFFFF, 0xFFFFFFFF), 7, 0x400312, 0x3E0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Keep(k.model);
        CIGrMaterial* material = MaterialOf(k.model);
        ASSERT_TRUE(material);
        // Other bits of the material flags are outside this test, so they are masked off before
        // comparing.
        EXPECT_EQ(material->m_flags & 0x3E0, k.flags);
        if (k.sortOrder) {
            EXPECT_EQ(material->m_sortOrder, k.sortOrder);
        } else {
            // Sort order 0 asks for the graphics core's default for the op.
            HGrTexture texture = GrBuildSolidTexture(0xFFFFFFFF);
            // The count of 1 lets the addresses of k.op and k.layerFlags stand in for one-element
            // arrays. Both handles made here are closed again within the block.
            HGrMaterial plain = GrMaterialCreate(1, &texture, &k.op, &k.layerFlags, nullptr, nullptr, 0x3E0, 0);
            EXPECT_EQ(material->m_sortOrder, GrMaterialDeref(plain)->m_sortOrder);
            HandleClose(plain);
            HandleClose(texture);
        }
        // The layer words can be read from this shader type alone. The cast gives null for another
        // one and the assertion stops the test there.
        CIGrMatShaderLayers* layers = dynamic_cast<CIGrMatShaderLayers*>(material->m_shader);
        ASSERT_TRUE(layers);
        ASSERT_EQ(layers->m_layers.layerCount, 1u);
        EXPECT_EQ(layers->m_layers.op[0], k.op);
        EXPECT_EQ(layers->m_layers.flags[0], k.layerFlags);
    }
}

TEST_F(FrModelTest, FramesUsingOneArtFileShareOneTextureUntilTheModelsAreFreed) {
    HGrModel a = Keep(FrameModelArt(FrameRect{0, 0, 8, 8}, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0));
    // The path differs from kBorder in letter case alone, so the cache has to ignore case to find
    // the same entry.
    HGrModel b = Keep(FrameModelArtSliced(FrameRect{0, 0, 40, 40}, {4, 4, 4, 4}, u"ART\\border.TGA", {32, 32}, 7, 0));
    ASSERT_TRUE(MaterialOf(a) && MaterialOf(b));
    // Compares the texture data pointers, since equal pointers prove sharing where equal contents
    // would not.
    EXPECT_EQ(MaterialOf(a)->m_texSet->m_texture[0]->m_data, MaterialOf(b)->m_texSet->m_texture[0]->m_data);
    EXPECT_EQ(FrameModelArtCount(), 1u);
    FrameFreeModels();
    EXPECT_EQ(FrameModelArtCount(), 0u);
    EXPECT_EQ(MaterialOf(a)->m_texSet->m_texture.Count(), 1u) << "the models keep their own references";
}

TEST_F(FrModelTest, ShutdownReleasesTheArtCache) {
    Keep(FrameModelArt(FrameRect{0, 0, 8, 8}, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0));
    EXPECT_EQ(FrameModelArtCount(), 1u);
    // The model is still held by the fixture here, so the count falls to 0 because the cache lets
    // go, not because the last user of the art went away.
    FrameShutdown();
    EXPECT_EQ(FrameModelArtCount(), 0u);
}

// ---- the content setters -----------------------------------------------------------------------------

TEST_F(FrModelTest, SettersGiveTheCallerAReferenceOnlyWhenAskedAndAddNothingForAnEmptyArt) {
    const uint32_t f = Painted("f");
    // empty starts as a value other than null, so the later check proves that the setter wrote
    // null for the empty rectangle and did not just leave the handle alone.
    HGrModel asked = nullptr, empty = (HGrModel)1;
    m_onPaint = [&](uint32_t id, const FrameMsgPaint* paint) {
        // Bit n of paint->layers stands for layer n, so 0x2 is layer 1, the layer passed to the
        // setters below.
        if (!(paint->layers & 0x2))
            return;
        // Both are x0, y0, x1, y1. The second has x0 equal to x1 and so no width.
        const float rect[4] = {0, 0, 20, 20}, none[4] = {5, 5, 5, 20};
        FrameSetContentArt(id, rect, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0, 1, &asked);
        FrameSetContentArt(id, rect, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0, 1, nullptr);
        FrameSetContentArt(id, none, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0, 1, &empty);
    };
    Pass();
    EXPECT_FALSE(empty);
    ASSERT_TRUE(asked);
    const std::vector<HGrModel>* layer = FrameContentLayer(Frame::FromId(f), 1);
    ASSERT_TRUE(layer);
    // Three calls leave two models: the one asked for and the one set with a null out pointer. The
    // empty rectangle adds none.
    ASSERT_EQ(layer->size(), 2u);
    EXPECT_EQ(IGrModelDeref(layer->front()), IGrModelDeref(asked));
    // The layer's models survive the caller's close, and go with the next rebuild.
    HandleClose(asked);
    EXPECT_TRUE(IGrModelDeref(layer->front()));
}

TEST_F(FrModelTest, TextAndTheContentBaseClassFillTheirLayers) {
    DescribeBoxFont();
    Class(0).base = FrameContentProc; // content commands nobody answers fill with the layer's colour
    const uint32_t f = Painted("f");
    TArray<HGrModel> mine;
    HGrModel filled = nullptr;
    m_onPaint = [&](uint32_t id, const FrameMsgPaint* paint) {
        // Text goes to layer 6 (bit 0x40) and the colour fill to layer 3 (bit 0x8). Each setter
        // runs only when its own layer is being rebuilt.
        if (paint->layers & 0x40) {
            FrameSetContentText(id, u"two\nlines", 0xFFFFFFFF, FrameRect{0, 0, 100, 50}, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                                0, nullptr, &mine, 6);
            const FrameMsgText record = {u"more", 0xFFFFFFFF, {0, 0, 100, 20}, 0, 0, 0, nullptr, nullptr};
            FrameSetContentTextParams(id, &record);
        }
        if (paint->layers & 0x8) {
            const float rect[4] = {0, 0, 100, 50};
            FrameContentCommand(id, 7, 0, rect, 3, &filled);
        }
    };
    Pass();
    EXPECT_EQ(mine.Count(), 2u) << "one model a line, references of the caller's own";
    // Two lines from the first call and one from the record. The record has no array to receive
    // handles, so mine stays at two.
    EXPECT_EQ(FrameContentLayer(Frame::FromId(f), 6)->size(), 3u);
    for (unsigned i = 0; i < mine.Count(); ++i)
        HandleClose(mine[i]);
    ASSERT_TRUE(filled);
    EXPECT_EQ(IGrModelDeref(filled)->m_submodel[0].material->m_flags & 0x3E0, 0x3E0u);
    EXPECT_EQ(FrameContentLayer(Frame::FromId(f), 3)->size(), 1u);
    HandleClose(filled);
}

TEST_F(FrModelTest, ModelsOfferedOutsideARebuildOfTheirLayerAreRefused) {
    const uint32_t f = Painted("f");
    Pass();
    const float rect[4] = {0, 0, 10, 10};
    // The pass is over and layer 1 is no longer being rebuilt, so the setter stops on the rebuild
    // condition. Layer 12 below must report the range condition instead. Both strings have to
    // match the asserted text, so rewording those conditions breaks this test.
    EXPECT_ASSERT_DEATH(FrameSetContentArt(f, rect, kBorder, {32, 32}, {0, 0}, {8, 8}, 2, 0, 1, nullptr),
                        "s_layerInvalid & 1 << layer");
    EXPECT_ASSERT_DEATH(FrameSetContentArt(f, rect, kBorder, {32, 16}, {0, 0}, {8, 8}, 2, 0, 12, nullptr),
                        "layer < FRAME_CONTENT_LAYERS");
}

} // namespace

namespace {

TEST_F(FrModelTest, AnImageQuadCoversItsImageOfTheListHalfATexelInside) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{32, 32});
    ASSERT_TRUE(list);
    const uint32_t index = FrameImageListAllocIndex(list);
    const uint32_t f = Painted("f");
    m_onPaint = [&](uint32_t id, const FrameMsgPaint* paint) {
        const float rect[4] = {0, 0, 16, 16};
        if (paint->layers & 0x20)
            FrameSetContentImage(id, rect, list, index, 5, nullptr);
    };
    Pass();
    const std::vector<HGrModel>* layer = FrameContentLayer(Frame::FromId(f), 5);
    ASSERT_TRUE(layer && layer->size() == 1);
    FrameVec2 texDims, texPos;
    // Returns a material reference that the test closes below, and fills in the size and position
    // of the image in texture coordinates.
    HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
    const std::vector<UiVertex> v = Vertices(layer->front());
    ASSERT_EQ(v.size(), 4u);
    for (const UiVertex& p : v) { // the rectangle is snapped to pixels: its corners are what they are
        // Vertex 0 serves as the reference corner: vertices sharing its x take the left u, and
        // those sharing its y take the larger v, which is the bottom of the image.
        EXPECT_FLOAT_EQ(p.u, p.x == v[0].x ? texPos.x : texPos.x + texDims.x);
        EXPECT_FLOAT_EQ(p.v, p.y == v[0].y ? texPos.y + texDims.y : texPos.y) << "vertex 0 is the bottom left";
    }
    // The quad must use the list's own material object, not an equal copy of it.
    EXPECT_EQ(MaterialOf(layer->front()), GrMaterialDeref(material));
    HandleClose(material);
    HandleClose(list);
}

} // namespace

} // namespace FrModelTestLocal
