// Models and their submission: creation defaults, colours, the bad-transform rule,
// slots zero-filled, changes refused while queued, transforms across a geometry
// change, keyed values, clones, the merged creation, destruction messages, the ray
// test's skip flag; categories, the pass filter, triangle counts, render counts and
// the back-end accessors.
#include "Tests/Engine/Gr/GrModelTestUtil.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace GrModelTestLocal {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Sets no flag for the offset: the flags stay as GrMatrixIdentity leaves them.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// Compares the bits of the entries and leaves out the flags. A NaN equals the same NaN here, and
// -0 differs from 0.
bool SameMatrix(const GrMatrix& a, const GrMatrix& b) {
    return memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

// Covers the flags as well as the entries, so an identity matrix does not pass as an empty slot.
bool IsZero(const GrMatrix& m) {
    const GrMatrix zero = {};
    return memcmp(&m, &zero, sizeof(m)) == 0;
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class GrModelTest : public GrModelFixture {};

} // namespace

// Two submodels are used so that a change to one can be told from a change to the whole model.
TEST_F(GrModelTest, CreationDefaultsAndColours) {
    HGrMaterial material = Material();
    HGrModel model = Model({{Quad(0, 0, 10), material}, {Quad(2, 0, 10), material}});
    for (unsigned k = 0; k < 2; ++k) {
        EXPECT_EQ(Rec(model, k).color, 0xFFFFFFFFu);
        EXPECT_EQ(Rec(model, k).visible, 1u);
        EXPECT_EQ(Rec(model, k).viewId, DDI_INVALID_ID);
        EXPECT_EQ(Rec(model, k).index, k);
    }
    const uint32_t other = 0x12345678;
    GrModelSetSubmodelColor(model, 1, &other);
    // Replaces the top byte in every submodel and keeps the rest: 0x12345678 becomes 0x80345678,
    // and the white default becomes 0x80FFFFFF.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(Rec(model, 0).color, 0x80FFFFFFu);
    EXPECT_EQ(Rec(model, 1).color, 0x80345678u);

    // A handle that does not resolve: null, after the report.
    const void* geometry[1] = {material};
    AssertCapture capture;
    EXPECT_FALSE(GrModelCreate(1, geometry, &material, nullptr, nullptr));
    EXPECT_TRUE(capture.Saw("result"));
}

// The limit is reached at exactly 1,000,000 in either direction, and 999,999 still passes. The
// test counts reports, so it relies on none having been used up before it starts.
TEST_F(GrModelTest, BadTransformsAreLoggedEightTimesAndStoredAsIdentity) {
    HGrModel model = Model({{Quad(0, 0, 10), Material()}});
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    struct Row {
        const char* name;
        GrMatrix matrix;
        bool bad;
    };
    GrMatrix nan = Translation(0, 0, 0);
    nan.m[1][1] = std::nanf("");
    GrMatrix infinite = Translation(0, 0, 0);
    infinite.m[2][0] = INF;
    const Row rows[] = {
        {"a translation of 1,000,000", Translation(1000000, 0, 0), true},
        {"a translation of -1,000,000 in z", Translation(0, 0, -1000000), true},
        {"a translation of 999,999", Translation(999999, 0, 0), false},
        {"a NaN entry passes the comparisons against infinity", nan, false},
        {"an infinite row", infinite, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so the line counts below belong to one call.
        s_log.clear();
        GrTransformLoad(GR_TRANSFORM_WORLD, row.matrix);
        GrModelSetTransform(model, 0);
        // Overwrites the matrix just loaded, so what is read back must come from the model and not
        // from the transform stack.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelGetTransform(model, 0);
        const GrMatrix& stored = *GrTransformGetTop(GR_TRANSFORM_WORLD);
        // A rejected matrix must read back as identity, an accepted one bit for bit. The last part
        // lets the NaN row pass on its NaN entry alone.
        EXPECT_TRUE(SameMatrix(stored, row.bad ? identity : row.matrix) || (!row.bad && std::isnan(stored.m[1][1])));
        EXPECT_EQ(Logged("Bad transform (index 0) set on model 0x0."), row.bad);
        // One rejected matrix writes four lines, an accepted one none.
        EXPECT_EQ(s_log.size(), row.bad ? 4u : 0u);
        if (row.bad) {
            // The pattern stops before the fourth number because the rejected matrices differ
            // there; their first three numbers agree.
            EXPECT_NE(s_log[1].find("(1.000000, 0.000000, 0.000000, "), std::string::npos) << s_log[1];
        }
    }
    // Three bad ones so far: five more are logged, the ninth is not.
    GrTransformLoad(GR_TRANSFORM_WORLD, Translation(2000000, 0, 0));
    for (int i = 0; i < 5; ++i) {
        s_log.clear();
        GrModelSetTransform(model, 0);
        EXPECT_TRUE(Logged("Bad transform"));
    }
    s_log.clear();
    // The ninth bad matrix is silent but still replaced. The stack holds the 2,000,000 translation
    // at this point, so the identity found below can only have come from the model.
    GrModelSetTransform(model, 0);
    EXPECT_TRUE(s_log.empty());
    GrModelGetTransform(model, 0);
    EXPECT_TRUE(SameMatrix(*GrTransformGetTop(GR_TRANSFORM_WORLD), identity));
}

TEST_F(GrModelTest, SlotsThatGrowAreZero) {
    // The last argument, 1, yields a range of two slots, and 7 further down yields eight: the
    // range is one more than the highest slot used.
    HGrMaterial twoSlots = Material(0, 0, 1);
    ASSERT_EQ(GrMaterialGetTexTransformRange(GrMaterialDeref(twoSlots)), 2u);
    HGrModel model = Model({{Quad(0, 0, 10), twoSlots}});
    CIGrModel* obj = Obj(model);
    ASSERT_EQ(obj->m_texture.Count(), 2u);
    EXPECT_TRUE(IsZero(obj->m_texture[0]) && IsZero(obj->m_texture[1])) << "creation's slots";

    GrTransformLoad(GR_TRANSFORM_TEXTURE, Translation(0.5f, 0.25f, 0));
    // Setting slot 5 on an array of two grows it to six. Slots 2 to 4 were never set and must hold
    // zeros, not leftover memory and not identity.
    GrModelSetTextureTransform(model, 5);
    ASSERT_EQ(obj->m_texture.Count(), 6u);
    for (unsigned k = 2; k <= 4; ++k)
        EXPECT_TRUE(IsZero(obj->m_texture[k])) << k;
    EXPECT_TRUE(SameMatrix(obj->m_texture[5], Translation(0.5f, 0.25f, 0)));

    HGrMaterial eightSlots = Material(0, 0, 7);
    // A change of material can grow the arrays too. Both the texture and the perturb array reach
    // eight slots, and the matrix already in slot 5 has to survive the growth.
    GrModelSetMaterial(model, 0, eightSlots);
    ASSERT_EQ(obj->m_texture.Count(), 8u);
    ASSERT_EQ(obj->m_perturb.Count(), 8u);
    EXPECT_TRUE(IsZero(obj->m_texture[6]) && IsZero(obj->m_texture[7])) << "a material change's slots";
    // No perturb transform was ever set on this model, so every slot must still be zero.
    for (const GrMatrix& m : obj->m_perturb)
        EXPECT_TRUE(IsZero(m));
    EXPECT_TRUE(SameMatrix(obj->m_texture[5], Translation(0.5f, 0.25f, 0)));
}

TEST_F(GrModelTest, ChangesOfAQueuedModelAreRefused) {
    HGrMaterial material = Material();
    HGrModel model = Placed(0, 0, 10, material);
    HGrGeoset before = (HGrGeoset)m_handles.back();
    // Rendering queues the model and raises its render count, which is what blocks the changes
    // below.
    GrDeviceRender(nullptr, 1, &model, 0);
    ASSERT_EQ(Obj(model)->m_renderRefCount, 1u);
    // Copies of the ids, to show later that the refused calls left the record alone.
    const uint32_t geosetId = Rec(model, 0).geosetId;
    const uint32_t shaderId = Rec(model, 0).shaderId;
    // The geoset and material are created outside the captures, so the report count below does not
    // include their creation.
    HGrGeoset other = Quad(5, 0, 10);
    HGrMaterial otherMaterial = Material(0, 0x80);
    {
        AssertCapture capture;
        GrModelSetGeoset(model, 0, other);
        EXPECT_TRUE(capture.Saw("m_renderRefCount == 0"));
    }
    {
        AssertCapture capture;
        GrModelSetMaterial(model, 0, otherMaterial);
        GrModelSetView(model);
        GrModelsSetLightZone(1, &model, Zone(0));
        // One report for each of the three refused calls; a fourth would mean that one of them
        // reported twice.
        EXPECT_EQ(capture.Reports().size(), 3u);
    }
    EXPECT_EQ(Rec(model, 0).geosetId, geosetId);
    EXPECT_EQ(Rec(model, 0).shaderId, shaderId);
    EXPECT_EQ(Obj(model)->m_lightZone, nullptr);
    // The end of the frame releases the model; the change then goes through.
    GrDeviceEndFrame(nullptr);
    EXPECT_EQ(Obj(model)->m_renderRefCount, 0u);
    // The same call that was refused above, now with the count at 0.
    GrModelSetGeoset(model, 0, other);
    EXPECT_NE(Rec(model, 0).geosetId, geosetId);
    (void)before;
}

TEST_F(GrModelTest, WorldMatricesSurviveAGeometryChange) {
    struct V {
        float p[3];
        uint32_t group;
    };
    // Two groups: group 0 follows world index 0 alone, group 1 blends 0 and 1.
    auto blended = [&]() {
        const V v[2] = {{{0, 0, 10}, 0}, {{1, 0, 10}, 1}};
        // Group 0 takes the first index (0) and group 1 the next two (0 and 1), so the counts must
        // add up to the three indices passed.
        const uint32_t counts[2] = {1, 2}, indices[3] = {0, 0, 1};
        HGrGeoset g = GrGeosetCreateGroups(2, GR_FVF_POSITION | GR_FVF_GROUP, v, 0, nullptr, 2, counts, 3, indices, 0);
        // Handed to the fixture's list, so every geoset made by this lambda is closed with the
        // test.
        m_handles.push_back(g);
        return g;
    };
    HGrModel model = Model({{blended(), Material()}});
    const GrMatrix a = Translation(1, 2, 3), b = Translation(5, 6, 7);
    GrTransformLoad(GR_TRANSFORM_WORLD, a);
    GrModelSetTransform(model, 0);
    GrTransformLoad(GR_TRANSFORM_WORLD, b);
    GrModelSetTransform(model, 1);

    // The new geoset has the same grouping but is a separate object, so the matrices have to be
    // carried over to it.
    GrModelSetGeoset(model, 0, blended());
    GrModelGetTransform(model, 0);
    EXPECT_TRUE(SameMatrix(*GrTransformGetTop(GR_TRANSFORM_WORLD), a)) << "an index owning its slot";
    GrModelGetTransform(model, 1);
    EXPECT_TRUE(SameMatrix(*GrTransformGetTop(GR_TRANSFORM_WORLD), b)) << "before any update";

    // Index 1 is stored in the blended group's slot: once an update has run, that slot
    // holds the group's mean, and so does the index after the next change.
    unsigned count;
    // Called for its effect: it runs the update that writes the group's mean into the shared slot.
    // The count it returns is not used.
    GrModelGetCombinedMatrices(Obj(model), 0, &count);
    GrModelSetGeoset(model, 0, blended());
    GrModelGetTransform(model, 1);
    // The mean of (1, 2, 3) and (5, 6, 7). The value set for index 1 is gone.
    EXPECT_TRUE(SameMatrix(*GrTransformGetTop(GR_TRANSFORM_WORLD), Translation(3, 4, 5)));
}

TEST_F(GrModelTest, KeyedValuesStaySortedAndAreReplacedByKey) {
    HGrModel model = Model({{Quad(0, 0, 10), Material()}});
    const float v7[4] = {7, 7, 7, 7}, v3[4] = {3, 3, 3, 3}, v5[4] = {5, 5, 5, 5}, v5b[4] = {-5, 0, 0, 1};
    // Keys go in as 7, 3, 5, so order of insertion differs from sorted order. The second value for
    // 5 has to replace the first in place, leaving three entries and not four.
    GrModelSetSubmodelValue(model, 0, 7, v7);
    GrModelSetSubmodelValue(model, 0, 3, v3);
    GrModelSetSubmodelValue(model, 0, 5, v5);
    GrModelSetSubmodelValue(model, 0, 5, v5b);
    const TArray<GrKeyedValue>& keyed = Rec(model, 0).keyed;
    ASSERT_EQ(keyed.Count(), 3u);
    EXPECT_EQ(keyed[0].key, 3u);
    EXPECT_EQ(keyed[1].key, 5u);
    EXPECT_EQ(keyed[2].key, 7u);
    EXPECT_EQ(memcmp(keyed[1].value, v5b, sizeof(v5b)), 0);
    EXPECT_EQ(keyed[2].value[0], 7);
}

TEST_F(GrModelTest, AClonesStartsUntaggedAndHoldsItsOwnReferences) {
    HGrMaterial material = Material();
    HGrGeoset geoset = Quad(0, 0, 10);
    HGrModel model = Model({{geoset, material}});
    GrModelSetTag(model, 0x41424344);
    GrModelSetCategory(model, 5);
    const float v[4] = {1, 2, 3, 4};
    GrModelSetSubmodelValue(model, 0, 9, v);
    // Gives the model a view, so the comparison of m_frustum below is about a view that was set.
    GrModelSetView(model);
    CIGrGeoset* geo = IGrGeosetDeref(geoset);
    CIGrMaterial* mat = GrMaterialDeref(material);
    // Read after the model exists and before the clone, so the differences below are the clone's
    // own references.
    const uint32_t geoRefs = geo->m_refCount.load(), matRefs = mat->m_refCount.load();
    HGrModel clone = Keep(GrModelClone(model));
    EXPECT_EQ(Obj(clone)->m_tag, 0u);
    EXPECT_EQ(Obj(clone)->m_category, 0u);
    EXPECT_NE(Obj(clone)->m_id, Obj(model)->m_id);
    // The record must be renumbered to the clone's id; a plain copy would still name the source
    // model.
    EXPECT_EQ(Rec(clone, 0).modelId, Obj(clone)->m_id);
    EXPECT_EQ(geo->m_refCount.load(), geoRefs + 2) << "geoset and draw geoset";
    EXPECT_EQ(mat->m_refCount.load(), matRefs + 1);
    // The view is shared by pointer, unlike the keyed values, which need their own storage so that
    // a change to one model does not reach the other.
    EXPECT_EQ(Obj(clone)->m_frustum, Obj(model)->m_frustum);
    ASSERT_EQ(Rec(clone, 0).keyed.Count(), 1u);
    EXPECT_NE(Rec(clone, 0).keyed.Data(), Rec(model, 0).keyed.Data());
}

// Two single-group geosets merged: each moved by its world rows, texture set 0 moved
// by its texture rows, set 1 filled with the world translation (mode 1) and set 2
// zeroed (mode 2).
TEST_F(GrModelTest, MergedCreationMovesVerticesAndAppliesTheModes) {
    // Each vertex is a position followed by one texture coordinate pair, five floats. Both geosets
    // are built from the same data, so any difference in the result comes from the rows.
    const float a[3][5] = {{0, 0, 0, 0.25f, 0.5f}, {1, 0, 0, 0.75f, 0.5f}, {0, 1, 0, 0.25f, 1}};
    const uint16_t tri[3] = {0, 1, 2};
    HGrGeoset first = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), a, 3, tri, 0);
    HGrGeoset second = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), a, 3, tri, 0);
    m_handles.push_back(first);
    m_handles.push_back(second);
    const HGrGeoset sources[2] = {first, second};
    // Indexed by source first: x[i], y[i] and z[i] are the three world rows of source i. The
    // second source is doubled and moved by (-4, 6, 0).
    const float x[2][4] = {{1, 0, 0, 10}, {2, 0, 0, -4}};
    const float y[2][4] = {{0, 1, 0, 20}, {0, 2, 0, 6}};
    const float z[2][4] = {{0, 0, 1, 30}, {0, 0, 2, 0}};
    const float u[2][3] = {{1, 0, 0}, {2, 0, 1}};
    const float v[2][3] = {{0, 1, 0}, {0, 1, 0}};
    // The modes are packed one hex digit per texture set, lowest first: 0 for set 0, 1 for set 1,
    // 2 for set 2.
    HGrModel model = Keep(GrModelCreateEx(2, sources, Material(), x, y, z, u, v, 0x210));
    ASSERT_TRUE(model);
    const CIGrGeoset* merged = Rec(model, 0).geoset;
    const CIGrGeosetData* data = merged->m_data;
    // The merged format has a normal and three texture sets, though the sources have no normal and
    // only one set.
    ASSERT_EQ(data->m_vertexFvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(3));
    ASSERT_EQ(data->m_vertexCount, 6u);
    const std::vector<uint16_t> indices(data->m_index.begin(), data->m_index.end());
    // The second source's indices are raised by the three vertices of the first.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // position, normal, set 0, set 1, set 2: 3 + 3 + 2 + 2 + 2 floats.
    const float expected[6][12] = {
        {10, 20, 30, 0, 0, 0, 0.25f, 0.5f, 10, 20, 0, 0}, {11, 20, 30, 0, 0, 0, 0.75f, 0.5f, 10, 20, 0, 0},
        {10, 21, 30, 0, 0, 0, 0.25f, 1, 10, 20, 0, 0},    {-4, 6, 0, 0, 0, 0, 1.5f, 0.5f, -4, 6, 0, 0},
        {-2, 6, 0, 0, 0, 0, 2.5f, 0.5f, -4, 6, 0, 0},     {-4, 8, 0, 0, 0, 0, 1.5f, 1, -4, 6, 0, 0},
    };
    // Twelve floats of four bytes. The loop below steps by this size, so it must hold before any
    // vertex is read.
    ASSERT_EQ(data->m_vertexSize, 48u);
    for (unsigned i = 0; i < 6; ++i) {
        const float* got = (const float*)(data->m_vertices.Data() + 48 * i);
        for (unsigned k = 0; k < 12; ++k) {
            if (k >= 3 && k < 6)
                continue; // the sources have no normals
            EXPECT_FLOAT_EQ(got[k], expected[i][k]) << "vertex " << i << " float " << k;
        }
    }
}

TEST_F(GrModelTest, ClosingAQueuedOrCachedModelIsReported) {
    HGrModel model = Placed(0, 0, 10, Material());
    GrModelSetTag(model, 0xBEEF);
    GrDeviceRender(nullptr, 1, &model, 0);
    GrModelsCacheAddRef(1, &model);
    // The test closes this handle itself, so the fixture has to forget it first or it would be
    // closed a second time at teardown.
    m_models.clear();
    AssertCapture capture;
    HandleClose(model);
    // The tag set above names the model in the message, in lower-case hex.
    EXPECT_TRUE(Logged("Model 0xbeef closed while queued for render.\n"));
    EXPECT_TRUE(Logged("Model 0xbeef closed while cached.\n"));
    EXPECT_TRUE(capture.Saw("Model closed while in render queue"));
    EXPECT_TRUE(capture.Saw("Model closed while cached"));
    // The device's list no longer names it.
    GrDeviceEndFrame(nullptr);
}

TEST_F(GrModelTest, TheRayTestSkipsTranslucentSubmodelsWhenAsked) {
    HGrMaterial opaque = Material();
    HGrModel model = Model({{Quad(0, 0, 10), opaque}, {Quad(0, 0, 5), opaque}});
    // Set straight on the record, so the nearer quad counts as translucent although both share one
    // opaque material.
    Rec(model, 1).shaderFlags |= GR_SHADER_TRANSLUCENT;
    const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    struct Row {
        uint32_t flags;
        float dist;
    };
    // With flags 0 the nearer quad at 5 is hit; with 1 it is skipped and the ray goes on to the
    // one at 10.
    for (const Row& row : {Row{0, 5}, Row{1, 10}}) {
        // Reset for every row, so a distance left by the row before cannot satisfy the check.
        float dist = INF;
        EXPECT_TRUE(GrModelIntersectRay(model, origin, up, 0, &dist, row.flags));
        EXPECT_FLOAT_EQ(dist, row.dist) << row.flags;
    }
    // Invisible submodels take no part; a transform moves the quads off the ray.
    GrModelSetSubmodelFlag(model, 0);
    float dist = INF;
    EXPECT_FALSE(GrModelIntersectRay(model, origin, up, 0, &dist, 0));
    GrModelSetSubmodelFlag(model, 1);
    GrTransformLoad(GR_TRANSFORM_WORLD, Translation(10, 0, 0));
    GrModelSetTransform(model, 0);
    EXPECT_FALSE(GrModelIntersectRay(model, origin, up, 0, &dist, 0));
    // Same model, ray and transform as the miss above; only the cone argument changes, from 0 to
    // 1.2.
    EXPECT_TRUE(GrModelIntersectRay(model, origin, up, 1.2f, &dist, 0)) << "a cone reaches the moved quad";
}

TEST_F(GrModelTest, TheCylinderAroundModels) {
    // Filled with other values, so the call must write its results even when there are no models.
    float radius = 7, range[2] = {1, 2};
    GrBoundModelsCylinder(0, nullptr, std::array<float, 3>{0, 0, 0}.data(), &radius, range);
    EXPECT_EQ(radius, 0);
    // An empty result is a reversed range, from infinity down to minus infinity, which any real
    // range will replace when the two are merged by minimum and maximum.
    EXPECT_EQ(range[0], INF);
    EXPECT_EQ(range[1], -INF);
    HGrModel model = Model({{Quad(3, 4, 10), Material()}});
    GrTransformLoad(GR_TRANSFORM_WORLD, Translation(0, 0, 0));
    GrModelSetTransform(model, 0);
    const float point[3] = {0, 0, 0};
    GrBoundModelsCylinder(1, &model, point, &radius, range);
    // The quad's centre lies sqrt(3 * 3 + 4 * 4) = 5 from the axis, and its bounding sphere adds
    // sqrt(2). The range extends by the same amount on both sides of 10 although the quad is flat,
    // so it comes from the sphere and not from the vertices.
    EXPECT_NEAR(radius, 5 + sqrtf(2), 0.05f);
    EXPECT_NEAR(range[0], 10 - sqrtf(2), 0.05f);
    EXPECT_NEAR(range[1], 10 + sqrtf(2), 0.05f);
}

// ---- submission --------------------------------------------------------------------------------

TEST_F(GrModelTest, CategoryMaskAndPassFilter) {
    // Bit n of the mask admits category n: 0xFFFFFFF7 lacks bit 3, and 0x8 is bit 3 alone.
    HGrModel model = Placed(0, 0, 10, Material());
    HGrModel last = Placed(0, 0, 20, Material());
    // Written straight into the record, so the model belongs to group 16 whatever its material
    // says.
    Rec(last, 0).sortOrder = 16;
    GrModelSetCategory(model, 3);
    const uint32_t deviceId = GrDeviceGetDefaultId();
    struct Row {
        const char* name;
        HGrModel model;
        uint32_t mask, passFlags;
        int group; // -1: not bucketed
    };
    const Row rows[] = {
        {"category 3 skipped by 0xFFFFFFF7", model, 0xFFFFFFF7, 0, -1},
        {"category 3 submitted by 0x8", model, 0x8, 0, 2},
        {"the pass of group 16 skips the others", model, 0xFFFFFFFF, GR_RENDER_LAST_GROUP_ONLY, -1},
        {"the pass of group 16 takes its records", last, 0xFFFFFFFF, GR_RENDER_LAST_GROUP_ONLY, 16},
        {"other passes leave group 16 out", last, 0xFFFFFFFF, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, since submission adds to both the groups and the totals.
        GrSortGroup groups[GR_SORTS];
        float totals[GR_TRIANGLE_CATEGORIES] = {};
        GrModelSubmit(Obj(row.model), deviceId, totals, row.mask, row.passFlags, groups);
        // Every group is checked, so a record in a wrong or second group fails as well as a
        // missing one.
        for (unsigned g = 0; g < GR_SORTS; ++g)
            EXPECT_EQ(groups[g].Count(), (int)g == row.group ? 1u : 0u) << g;
        // A quad counts as two triangles, under its model's own category. A skipped model must add
        // nothing.
        EXPECT_EQ(totals[Obj(row.model)->m_category], row.group < 0 ? 0.0f : 2.0f);
    }
}

TEST_F(GrModelTest, ADynamicSubmodelWithoutIndicesCountsItsVertices) {
    HGrDynaset dyn = GrDynasetCreate(GR_FVF_POSITION, 0);
    m_handles.push_back(dyn);
    // Room for 7 vertices of three floats, which is the 21 values written below.
    float* v = (float*)GrDynasetLockVertices(dyn, 7);
    // Every vertex becomes (0, 1, 11). The triangles have no area, but only their number matters
    // here.
    for (int i = 0; i < 21; ++i)
        v[i] = (float)(i % 3) + (i % 3 == 2 ? 9.0f : 0.0f);
    // The bounds are supplied by the caller and have to enclose the vertices; (0, 1, 11) lies
    // within them.
    const float lo[3] = {0, 0, 9}, hi[3] = {1, 1, 11};
    GrDynasetUnlockVertices(dyn, lo, hi);
    const void* geometry = dyn;
    HGrMaterial material = Material();
    HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    GrModelSetView(model);
    GrModelSetCategory(model, 4);
    GrSortGroup groups[GR_SORTS];
    float totals[GR_TRIANGLE_CATEGORIES] = {};
    GrModelSubmit(Obj(model), GrDeviceGetDefaultId(), totals, 0xFFFFFFFF, 0, groups);
    // Seven vertices make two whole triangles, and the one left over is not counted.
    EXPECT_EQ(totals[4], 2.0f);
}

TEST_F(GrModelTest, RenderCallsCountAndTheReleaseGivesBack) {
    HGrModel model = Placed(0, 0, 10, Material());
    GrDeviceRender(nullptr, 1, &model, 0);
    GrDeviceRender(nullptr, 1, &model, 0);
    EXPECT_EQ(Obj(model)->m_renderRefCount, 2u);
    // One release gives back both counts at once, not one for each call.
    GrModelsReleaseRender(GrDeviceGetDefaultId());
    EXPECT_EQ(Obj(model)->m_renderRefCount, 0u);
    // A model without a view is reported and not drawn.
    HGrModel blind = Model({{Quad(0, 0, 10), Material()}});
    AssertCapture capture;
    GrSortGroup groups[GR_SORTS];
    float totals[GR_TRIANGLE_CATEGORIES] = {};
    // Submitted directly and without a view: the missing m_frustum is reported and the call
    // returns with nothing queued.
    GrModelSubmit(Obj(blind), GrDeviceGetDefaultId(), totals, 0xFFFFFFFF, 0, groups);
    EXPECT_TRUE(capture.Saw("m_frustum"));
    // Group 2 is where the category test above finds a model with this default material.
    EXPECT_EQ(groups[2].Count(), 0u);
}

TEST_F(GrModelTest, StageWordsSelectSlots) {
    HGrModel model = Model({{Quad(0, 0, 10), Material()}});
    GrMatrix m = Translation(0.5f, 0.75f, 0);
    // Four different values, so that a transposed result cannot pass for the right one.
    m.m[0][0] = 2;
    m.m[0][1] = 3;
    m.m[1][0] = 4;
    m.m[1][1] = 5;
    GrTransformLoad(GR_TRANSFORM_TEXTURE, m);
    GrModelSetTextureTransform(model, 5);
    GrTransformLoad(GR_TRANSFORM_PERTURB, m);
    GrModelSetPerturbTransform(model, 5);
    const uint32_t id = Obj(model)->m_id;
    // The low part of the first word selects slot 5; the second word selects no slot, so its
    // output must stay untouched.
    const uint32_t words[2] = {0x105, 0xFFFFFFFF}, projected[2] = {0, 0};
    float bump[2][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    GrModelGetPerturbMatrices(id, 2, words, bump);
    // Read down the columns: the rows (2, 3) and (4, 5) come out as 2, 4, 3, 5.
    EXPECT_EQ(std::vector<float>(bump[0], bump[0] + 4), (std::vector<float>{2, 4, 3, 5}));
    EXPECT_EQ(std::vector<float>(bump[1], bump[1] + 4), (std::vector<float>{9, 9, 9, 9}));
    float tex[2][4][4];
    // Every float gets the same finite bit pattern. A NaN pattern would make the equality check on
    // the untouched matrix fail.
    memset(tex, 0x7F, sizeof(tex));
    GrModelGetTextureMatrices(id, 2, words, projected, tex);
    // The 2x2 part is transposed as above, and the offset (0.5, 0.75) goes into the third row.
    const float two[16] = {2, 4, 0, 0, 3, 5, 0, 0, 0.5f, 0.75f, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(tex[0], two, sizeof(two)), 0);
    EXPECT_EQ(tex[1][0][0], tex[1][3][3]) << "left as it was";
    AssertCapture capture;
    // Setting slot 5 left six slots, 0 to 5, so slot 6 is the first one out of range.
    const uint32_t beyond = 0x106;
    GrModelGetPerturbMatrices(id, 1, &beyond, bump);
    EXPECT_TRUE(capture.Saw("index < transformCount"));
}

// For model-space points, the plane of each group gives w' as the snapshot's own
// matrices do: view, then projection, of the world point.
TEST_F(GrModelTest, DepthPlanesGiveTheProjectedDepth) {
    const float eye[3] = {3, 2, -5}, target[3] = {0, 0, 20}, up[3] = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    HGrModel model = Placed(0, 0, 10, Material());
    GrMatrix world = Translation(1, -2, 4);
    // A quarter turn about z is written into the translation by hand, so the rotation flag has to
    // be set by hand too.
    world.m[0][0] = 0;
    world.m[0][1] = -1;
    world.m[1][0] = 1;
    world.m[1][1] = 0;
    world.flags = GR_MATRIX_ROTATION;
    GrTransformLoad(GR_TRANSFORM_WORLD, world);
    GrModelSetTransform(model, 0);
    const GrViewSnapshot* view = Obj(model)->m_frustum;
    uint32_t count;
    const float* planes = GrModelGetDepthPlanes(view->m_id, Obj(model)->m_id, 0, &count);
    // The model's geoset has a single group, so there is one plane, and the four values read below
    // are all there are.
    ASSERT_EQ(count, 1u);
    for (const auto& p : {std::array<float, 3>{0, 0, 0}, {1, 2, 3}, {-4, 5, 30}}) {
        double w[3], v[3];
        // The point (1, 2, 3) lands at (-2 + 1, 1 - 2, 3 + 4) = (-1, -1, 7) in the world. Doubles
        // keep the reference's own rounding well below the tolerance.
        for (int r = 0; r < 3; ++r)
            w[r] = (double)world.m[r][0] * p[0] + (double)world.m[r][1] * p[1] + (double)world.m[r][2] * p[2] +
                   world.m[r][3];
        for (int r = 0; r < 3; ++r)
            v[r] = view->m_view.m[r][0] * w[0] + view->m_view.m[r][1] * w[1] + view->m_view.m[r][2] * w[2] +
                   view->m_view.m[r][3];
        const GrMatrix& proj = view->m_projection;
        // Uses only the projection's third row, with the fourth coordinate of the view-space point
        // taken as 1.
        const double expected = proj.m[2][0] * v[0] + proj.m[2][1] * v[1] + proj.m[2][2] * v[2] + proj.m[2][3];
        // The plane takes the point in model space, so world, view and projection must already be
        // folded into its four numbers.
        const double got = planes[0] * p[0] + planes[1] * p[1] + planes[2] * p[2] + planes[3];
        EXPECT_NEAR(got, expected, 1e-5) << p[0] << " " << p[1] << " " << p[2];
    }
}

} // namespace GrModelTestLocal
