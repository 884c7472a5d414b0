// Geometry builders: solid DXT blocks, the texture op of solid materials, the
// rectangle, box, disc and cylinder geometry through the built geosets' vertices and
// indices, and the refusals that report and build nothing.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <cmath>
#include <vector>

namespace GrBuildTestLocal {

namespace {

// Eight packed floats, 32 bytes: position, normal, one texture coordinate pair. Vertices casts the
// raw buffer to this type and ExpectVertices walks it as a float array from x, so the order and
// the absence of padding must match vertex format 0x105.
struct V { // 0x105
    float x, y, z, nx, ny, nz, u, v;
};

class GrBuildTest : public GrTest {
protected:
    // Closes the kept handles before the base fixture tears down, while its set-up still stands;
    // clearing the list leaves no closed handle behind.
    void TearDown() override {
        for (void* handle : m_handles)
            HandleCloseSafe(handle);
        m_handles.clear();
        GrTest::TearDown();
    }
    // Records a handle for TearDown and passes it on, so a creation call can be wrapped in place.
    // Null is returned unrecorded for the test to check. Pass a handle once only, since TearDown
    // closes one entry per call.
    template <class H>
    H Keep(H handle) {
        if (handle)
            m_handles.push_back(handle);
        return handle;
    }
    // Returns a copy, so the result does not depend on the geoset staying alive. The format check
    // is an EXPECT because gtest's ASSERT macros need a function that returns void.
    static std::vector<V> Vertices(CIGrGeoset* geoset) {
        EXPECT_EQ(geoset->m_data->m_vertexFvf, 0x105u);
        const V* v = (const V*)geoset->m_data->m_vertices.Data();
        return std::vector<V>(v, v + geoset->m_data->m_vertexCount);
    }
    static std::vector<uint16_t> Indices(CIGrGeoset* geoset) {
        return std::vector<uint16_t>(geoset->m_data->m_index.begin(), geoset->m_data->m_index.end());
    }
    static void ExpectVertices(const std::vector<V>& got, const std::vector<V>& want, const char* what) {
        // Fatal, because the loop indexes both vectors by the size of the first. It leaves only
        // this helper; the calling test goes on.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t k = 0; k < got.size(); ++k) {
            // Fields 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the u and v; the failure
            // message gives this number.
            const float* a = &got[k].x;
            const float* b = &want[k].x;
            for (unsigned f = 0; f < 8; ++f)
                EXPECT_FLOAT_EQ(a[f], b[f]) << what << " vertex " << k << " field " << f;
        }
    }
    std::vector<void*> m_handles;
};

TEST_F(GrBuildTest, SolidDxtBlocks) {
    uint8_t block[16];
    unsigned format = 0;
    // The top byte is 0 in these three colours, so the colour bits must not matter. In DXT1 equal
    // endpoints select the mode in which index 3 is transparent, and eight bytes of 0xFF make each
    // texel index 3.
    for (uint32_t colour : {0x00000000u, 0x00FF8040u, 0x00FFFFFFu}) {
        GrBuildSolidDxtBlock(colour, &format, block);
        EXPECT_EQ(format, (unsigned)GR_FORMAT_DXT1);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0xFF)) << std::hex << colour;
    }
    GrBuildSolidDxtBlock(0x80FF8040u, &format, block);
    EXPECT_EQ(format, (unsigned)GR_FORMAT_DXT5);
    // The alpha half has both endpoints at 0x80 and zero index bits, so the sixteen texels take
    // the first endpoint.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), (std::vector<uint8_t>{0x80, 0x80, 0, 0, 0, 0, 0, 0}));
    uint32_t colourBlock[2];
    ImgDxtSolidColorBlock(colourBlock, 0x80FF8040u, false);
    EXPECT_EQ(memcmp(block + 8, colourBlock, 8), 0) << "then the colour half";

    GrBuildSolidDxtBlock(0xFF2080C0u, &format, block);
    EXPECT_EQ(format, (unsigned)GR_FORMAT_DXT1);
    ImgDxtSolidColorBlock(colourBlock, 0xFF2080C0u, true);
    EXPECT_EQ(memcmp(block, colourBlock, 8), 0);
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block, 1, 0);
    // 5:6:5 drops the low 3 bits of red and blue and the low 2 of green, and the mask removes the
    // same bits along with alpha. 0x2080C0 has none of them set, so it must come back whole.
    EXPECT_EQ(texels[5] & 0xF8FCF8, 0x2080C0u & 0xF8FCF8) << "the colour as closely as 5:6:5 holds it";
}

TEST_F(GrBuildTest, SolidTexturesAndTheirMaterialOps) {
    HGrTexture texture = Keep(GrBuildSolidTexture(0x80FF0000u));
    ASSERT_TRUE(texture);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_DXT5);
    EXPECT_EQ(data->m_dims.x, 4u);
    // A 4 texel wide texture is one DXT block across, and its chain runs 4, 2, 1.
    EXPECT_EQ(data->m_levels, 3u);
    EXPECT_TRUE(Keep(GrBuildSolidTextureCube(0xFF00FF00u, 0)));

    // A material keeps the shader its layer op makes: compare with the layer
    // creator's own for op 0 and op 7.
    HGrTexture other = Keep(GrBuildSolidTexture(0xFFFFFFFFu));
    const uint32_t load = GR_TEXOP_LOAD, blend = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    HGrMaterial loadRef = Keep(GrMaterialCreate(1, &other, &load, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    HGrMaterial blendRef = Keep(GrMaterialCreate(1, &other, &blend, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT));
    HGrMaterial opaque = Keep(GrBuildSolidMaterialDefault(0xFF123456u));
    // 0xFE is the highest alpha below opaque, so the two materials sit on either side of the
    // switch between the ops.
    HGrMaterial seeThrough = Keep(GrBuildSolidMaterialDefault(0xFE123456u));
    ASSERT_TRUE(opaque && seeThrough && loadRef && blendRef);
    // The reference uses a different texture from the solid material, so equal shaders show that
    // the op decides the shader and the texture does not.
    EXPECT_EQ(GrMaterialDeref(opaque)->m_shader, GrMaterialDeref(loadRef)->m_shader) << "alpha 255: op 0";
    EXPECT_EQ(GrMaterialDeref(seeThrough)->m_shader, GrMaterialDeref(blendRef)->m_shader) << "alpha 254: op 7";
    HGrMaterial flagged = Keep(GrBuildSolidMaterial(0xFF123456u, GR_MATERIAL_DISABLE_CULLING, 0));
    EXPECT_EQ(GrMaterialDeref(flagged)->m_flags & GR_MATERIAL_DISABLE_CULLING, GR_MATERIAL_DISABLE_CULLING);
}

TEST_F(GrBuildTest, RectanglesInBothUvModes) {
    // Minimum x and y, then maximum x and y; the builder's next argument becomes z for the four
    // corners.
    const float rect[4] = {1, 2, 3, 5};
    HGrGeoset unit = Keep(GrBuildRectGeoset(rect, 0.5f, 1));
    HGrGeoset signedUv = Keep(GrBuildRectGeoset(rect, 0.5f, 0));
    ASSERT_TRUE(unit && signedUv);
    // Mode 1 spans 0 to 1 with v running against y: y = 2 gives v = 1 and y = 5 gives v = 0. Mode
    // 0 below spans -1 to 1 with v rising with y.
    ExpectVertices(Vertices(IGrGeosetDeref(unit)),
                   {{1, 2, 0.5f, 0, 0, -1, 0, 1},
                    {1, 5, 0.5f, 0, 0, -1, 0, 0},
                    {3, 2, 0.5f, 0, 0, -1, 1, 1},
                    {3, 5, 0.5f, 0, 0, -1, 1, 0}},
                   "uv mode 1");
    ExpectVertices(Vertices(IGrGeosetDeref(signedUv)),
                   {{1, 2, 0.5f, 0, 0, -1, -1, -1},
                    {1, 5, 0.5f, 0, 0, -1, -1, 1},
                    {3, 2, 0.5f, 0, 0, -1, 1, -1},
                    {3, 5, 0.5f, 0, 0, -1, 1, 1}},
                   "uv mode 0");
    // The triangles share the edge from 1 to 2 and wind alike. For the first, (0, 3) cross (2, 0)
    // is -6, which points along the stored normal -z.
    EXPECT_EQ(Indices(IGrGeosetDeref(unit)), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    HGrMaterial material = Keep(GrBuildSolidMaterialDefault(0xFFFFFFFFu));
    HGrModel model = Keep(GrBuildRectModel(rect, 0, 1, material));
    ASSERT_TRUE(model);
    EXPECT_EQ(IGrModelDeref(model)->m_submodel.Count(), 1u);
}

TEST_F(GrBuildTest, BoxesByTheTable) {
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 6};
    HGrGeoset box = Keep(GrBuildBoxGeoset(lo, hi));
    ASSERT_TRUE(box);
    const float q = 0.25f, h = 0.5f, t = 0.75f;
    // Vertices 0 to 4 are the centre and corners at the low z, 5 to 9 the same at the high z, then
    // four per side, 26 in all. Corners repeat because normals differ by face. Corner (0, 0) has u
    // = 0 on the first side and u = 1 on the last, which closes the texture wrap.
    ExpectVertices(
        Vertices(IGrGeosetDeref(box)),
        {
            {1, 2, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, -1, 0, q}, {2, 0, 0, 0, 0, -1, q, q}, {2, 4, 0, 0, 0, -1, h, q},
            {0, 4, 0, 0, 0, -1, t, q}, {1, 2, 6, 0, 0, 1, 0, 1},  {0, 0, 6, 0, 0, 1, 0, t},  {2, 0, 6, 0, 0, 1, q, t},
            {2, 4, 6, 0, 0, 1, h, t},  {0, 4, 6, 0, 0, 1, t, t},  {0, 0, 0, 0, -1, 0, 0, q}, {2, 0, 0, 0, -1, 0, q, q},
            {0, 0, 6, 0, -1, 0, 0, t}, {2, 0, 6, 0, -1, 0, q, t}, {2, 0, 0, 1, 0, 0, q, q},  {2, 4, 0, 1, 0, 0, h, q},
            {2, 0, 6, 1, 0, 0, q, t},  {2, 4, 6, 1, 0, 0, h, t},  {2, 4, 0, 0, 1, 0, h, q},  {0, 4, 0, 0, 1, 0, t, q},
            {2, 4, 6, 0, 1, 0, h, t},  {0, 4, 6, 0, 1, 0, t, t},  {0, 4, 0, -1, 0, 0, t, q}, {0, 0, 0, -1, 0, 0, 1, q},
            {0, 4, 6, -1, 0, 0, t, t}, {0, 0, 6, -1, 0, 0, 1, t},
        },
        "box");
    EXPECT_EQ(Indices(IGrGeosetDeref(box)),
              (std::vector<uint16_t>{0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                     7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                     16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25}));

    // Equal bounds on an axis are accepted; only a maximum below the minimum is refused, as the z
    // of -1 under 0 shows next.
    const float flatHi[3] = {2, 0, 6};
    EXPECT_TRUE(Keep(GrBuildBoxGeoset(lo, flatHi))) << "flat in y: built with degenerate faces";

    AssertCapture capture;
    const float below[3] = {2, 4, -1};
    EXPECT_FALSE(GrBuildBoxGeoset(lo, below));
    EXPECT_TRUE(capture.Saw("maxPoint.z >= minPoint.z"));
}

TEST_F(GrBuildTest, DiscsFanFromTheCentre) {
    HGrMaterial material = Keep(GrBuildSolidMaterialDefault(0xFFFFFFFFu));
    const float centre[3] = {1, 1, 2};
    HGrModel disc = Keep(GrBuildDiscModel(centre, 2, 4, 1, material));
    ASSERT_TRUE(disc);
    CIGrGeoset* geoset = IGrModelDeref(disc)->m_submodel[0].geoset;
    // One centre and four rim vertices, with no repeated seam vertex, so the last triangle wraps
    // round to rim vertex 1.
    EXPECT_EQ(Indices(geoset), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4}));
    const std::vector<V> v = Vertices(geoset);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    // The first rim vertex lies one radius along x from the centre: 1 + 2 = 3.
    EXPECT_FLOAT_EQ(v[1].x, 3);
    EXPECT_FLOAT_EQ(v[1].u, 1);
    EXPECT_FLOAT_EQ(v[2].y, 3) << "a quarter turn on";
    EXPECT_FLOAT_EQ(v[2].v, 0);

    AssertCapture capture;
    EXPECT_FALSE(GrBuildDiscModel(centre, 2, 2, 1, material));
    EXPECT_TRUE(capture.Saw("rings >= 3"));
    HGrTexture notMaterial = Keep(GrBuildSolidTexture(0xFFFFFFFFu));
    // A live handle of the wrong kind, cast through void* to get past the typed parameter; the
    // builder has to notice it at run time.
    EXPECT_FALSE(GrBuildDiscModel(centre, 2, 4, 1, (HGrMaterial)(void*)notMaterial));
    EXPECT_TRUE(capture.Saw("materialPtr"));
}

TEST_F(GrBuildTest, CylindersCloseTheirSeam) {
    const float centre[3] = {0, 0, 0}, zRange[2] = {-1, 1};
    HGrGeoset cylinder = Keep(GrBuildCylinderGeoset(centre, 1, zRange, 3));
    ASSERT_TRUE(cylinder);
    const std::vector<V> v = Vertices(IGrGeosetDeref(cylinder));
    const std::vector<uint16_t> indices = Indices(IGrGeosetDeref(cylinder));
    // With 3 segments a ring has 4 columns. Each cap takes a centre and 4 rim vertices, the side 2
    // x 4: 5 + 5 + 8 = 18. Triangles are 3 + 3 + 6, hence 36 indices.
    ASSERT_EQ(v.size(), 18u);
    ASSERT_EQ(indices.size(), 36u);
    const unsigned n = 3;
    EXPECT_FLOAT_EQ(v[1].v, 0.75f) << "top rim: 0.5 + atan2(1, 1) / pi";
    EXPECT_FLOAT_EQ(v[n + 3].v, 0.25f) << "bottom rim";
    EXPECT_FLOAT_EQ(v[0].v, 1);
    EXPECT_FLOAT_EQ(v[n + 2].v, 0);
    // The last column repeats the first exactly, at u = 1.
    EXPECT_EQ(v[1 + n].x, v[1].x);
    // Compared exactly: a last column computed from a full turn could differ in the low bits and
    // leave a crack at the seam.
    EXPECT_EQ(v[1 + n].y, v[1].y);
    EXPECT_FLOAT_EQ(v[1 + n].u, 1);
    // Vertex 2n + 4 = 10 is the first side vertex, after the two caps of n + 2 each.
    EXPECT_FLOAT_EQ(v[2 * n + 4].nx, 1) << "side normals point out";
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 3), (std::vector<uint16_t>{0, 1, 2}));
    // The bottom cap starts at index 9, with its centre at vertex 5, and winds opposite to the top
    // cap so that it faces down.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 9, indices.begin() + 12), (std::vector<uint16_t>{5, 7, 6}));
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 18, indices.begin() + 24),
              (std::vector<uint16_t>{10, 11, 12, 12, 11, 13}));
    for (uint16_t i : indices)
        EXPECT_LT(i, v.size());

    HGrMaterial material = Keep(GrBuildSolidMaterialDefault(0xFFFFFFFFu));
    EXPECT_TRUE(Keep(GrBuildCylinderModel(centre, 1, zRange, 8, material)));
    AssertCapture capture;
    EXPECT_FALSE(GrBuildCylinderGeoset(centre, 1, zRange, 2));
    EXPECT_TRUE(capture.Saw("rings >= 3"));
}

} // namespace

} // namespace GrBuildTestLocal
