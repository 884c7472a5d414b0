// View snapshots: sharing, recycling through the spare list, the frustum of a known
// projection, occluder planes, and the device matrices served by id.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>

namespace GrViewTestLocal {

namespace {

// Follows snapshots of the current view from request to recycling and checks the geometry and
// matrices they hold. The tests set the view and projection stacks, usually through Standard, and
// then ask GrViewGetCurrent, which builds a snapshot or returns the one still current. Changing
// either stack drops it: a snapshot with an outside reference lives on until GrViewRelease, while
// one held by nobody goes straight to the spare list and serves the next request. Stacks, current
// snapshot and spares are global state, so the order of calls within a test matters.
class GrViewTest : public GrViewTestBase {
protected:
    // Identity view and a centred 90-degree frustum of depth 1.
    static void Standard() {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        // Half a width of 1 at depth 1 is a half angle of 45 degrees, which is why the side planes
        // below have components of 0.7071.
        const float rect[4] = {-1, -1, 1, 1};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1);
    }
};

const float kMove[3] = {0, 0, 5};

// Checks four side planes and the far plane. The tolerance is absolute for values up to 1 and
// relative above: with 0.01, a distance of -10 may be off by 0.1.
void ExpectPlanes(const float (*planes)[4], const float (*expected)[4], float tolerance, const char* what) {
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(planes[p][i], expected[p][i], tolerance * fmaxf(1.0f, fabsf(expected[p][i])))
                << what << " plane " << p << " value " << i;
}

} // namespace

TEST_F(GrViewTest, OneSnapshotPerUnchangedView) {
    Standard();
    GrViewSnapshot* a = GrViewGetCurrent();
    EXPECT_EQ(GrViewGetCurrent(), a);
    EXPECT_EQ(a->m_type, DDI_KIND_VIEW);
    EXPECT_TRUE(GrIdMgrIsValid(DDI_KIND_VIEW, a->m_id));
}

TEST_F(GrViewTest, AHeldSnapshotSurvivesAChangeAndAFreeOneIsRecycled) {
    Standard();
    GrViewSnapshot* held = GrViewGetCurrent();
    HandleObjectAddRef(held); // a model's reference
    const uint32_t heldId = held->m_id;
    // Changing the view drops the current snapshot. The reference taken above is what keeps it off
    // the spare list.
    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    EXPECT_EQ(held->m_id, heldId) << "still live for the model";
    EXPECT_EQ(GrViewGetSpareCount(), 0u);
    GrViewSnapshot* next = GrViewGetCurrent();
    EXPECT_NE(next, held);
    EXPECT_NE(next->m_id, heldId);

    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    EXPECT_EQ(GrViewGetSpareHead(), next) << "held by nobody: straight to the spares";
    // The id is given up on recycling, so an old id cannot lead to the object once it describes
    // another view.
    EXPECT_EQ(next->m_id, DDI_INVALID_ID);
    EXPECT_EQ(next->m_type, DDI_IDS);
    EXPECT_EQ(GrViewGetCurrent(), next) << "the spare comes back";
    // The same object as before, but with a valid id again.
    EXPECT_TRUE(GrIdMgrIsValid(DDI_KIND_VIEW, next->m_id));

    GrViewRelease(held); // the model lets go: recycled, not freed
    EXPECT_EQ(GrViewGetSpareHead(), held);
    EXPECT_EQ(held->m_id, DDI_INVALID_ID);
}

TEST_F(GrViewTest, TheStandardFrustum) {
    Standard();
    GrViewSnapshot* s = GrViewGetCurrent();
    // One over the root of 2. Normals point outwards, and the side planes pass through the eye at
    // the origin, so their distances are 0.
    const float r = 0.70710678f;
    const float expected[5][4] = {{-r, 0, -r, 0}, {0, -r, -r, 0}, {r, 0, -r, 0}, {0, r, -r, 0}, {0, 0, 1, -1}};
    ExpectPlanes(s->m_planes, expected, 0.01f, "standard");
    // Corner 0 is the eye; the other four go round the far rectangle.
    const float corners[5][3] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s->m_corners[c][i], corners[c][i], 1e-6f) << c << i;
    // The distance between the near plane at 1/1024 of the depth and the far plane at 1.
    EXPECT_FLOAT_EQ(s->m_depth, 1 - 1.0f / 1024);
    // A point inside is on the negative side of every plane.
    const float inside[3] = {0.2f, -0.3f, 0.6f};
    for (int p = 0; p < 5; ++p)
        EXPECT_LT(s->m_planes[p][0] * inside[0] + s->m_planes[p][1] * inside[1] + s->m_planes[p][2] * inside[2] +
                      s->m_planes[p][3],
                  0.0f)
            << p;
}

TEST_F(GrViewTest, AnOrthographicFrustumHasParallelSides) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float rect[4] = {-2, -1, 2, 1};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 10);
    GrViewSnapshot* s = GrViewGetCurrent();
    // The planes face the axes, and the distances are the half sizes 2 and 1 and the depth 10. For
    // the first, -x - 2 is negative as long as x is above -2.
    const float expected[5][4] = {{-1, 0, 0, -2}, {0, -1, 0, -1}, {1, 0, 0, -2}, {0, 1, 0, -1}, {0, 0, 1, -10}};
    ExpectPlanes(s->m_planes, expected, 0.01f, "orthographic");
}

TEST_F(GrViewTest, AnOccluderFacingAwayGivesTheSamePlanesAsTheOtherWinding) {
    Standard();
    // The same four corners of a square at z = 5, listed in opposite directions from the same
    // start.
    const float towards[12] = {-1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1, 5};
    const float away[12] = {-1, -1, 5, -1, 1, 5, 1, 1, 5, 1, -1, 5};
    GrViewSetOccluders(1, towards);
    GrViewSnapshot* s = GrViewGetCurrent();
    // Five planes of four values each: the quad itself and one for each edge.
    ASSERT_EQ(s->m_occluders.Count(), 20u);
    // Copied, because the second call replaces the occluders within the same snapshot.
    std::vector<float> first(s->m_occluders.begin(), s->m_occluders.end());
    GrViewSetOccluders(1, away);
    ASSERT_EQ(s->m_occluders.Count(), 20u);
    // The quad plane is the same; the edge planes are the same set in another order.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(s->m_occluders.Data()[i], first[i], 1e-3f) << i;
    // Each edge plane of the first winding is looked up among all four of the second.
    for (int a = 1; a < 5; ++a) {
        bool found = false;
        for (int b = 1; b < 5 && !found; ++b) {
            bool same = true;
            for (int i = 0; i < 4; ++i)
                same = same && fabsf(s->m_occluders.Data()[4 * b + i] - first[4 * a + i]) < 1e-3f;
            found = same;
        }
        EXPECT_TRUE(found) << "edge plane " << a;
    }
    // The eye is on the positive side of the quad plane.
    EXPECT_GT(first[3], 0.0f);
    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    EXPECT_EQ(GrViewGetCurrent()->m_occluders.Count(), 0u) << "gone after a change of the view";
}

TEST_F(GrViewTest, DeviceMatricesByIdAndAFreedId) {
    Standard();
    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    GrViewSnapshot* s = GrViewGetCurrent();
    float view[4][4], projection[4][4], eye[3];
    // Fetched from the callback table, so the test takes the way of the back end and also proves
    // that the slot is filled.
    auto slot = (DdiViewDeviceMatricesProc)GrDdiGetCallbacks()[DDI_CB_VIEW_DEVICE_MATRICES];
    ASSERT_EQ(slot(s->m_id, view, projection, eye), 1) << "served to the back end through its slot";
    EXPECT_EQ(view[3][2], 5.0f) << "the translation in the fourth row";
    // The view adds 5 to z, so the point it maps to the origin, the eye, is at z = -5.
    EXPECT_NEAR(eye[2], -5.0f, 1e-6f);
    EXPECT_EQ(projection[2][3], 1.0f);
    // Saved first, since invalidating resets the id inside the snapshot.
    const uint32_t id = s->m_id;
    GrViewInvalidate();
    AssertCapture capture;
    EXPECT_EQ(GrViewGetDeviceMatrices(id, view, projection, eye), 0);
    EXPECT_TRUE(Logged("Dereferenced id object of type 3 is null.\n"));
}

TEST_F(GrViewTest, ShutdownDeletesTheSpares) {
    Standard();
    GrViewGetCurrent();
    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    GrViewGetCurrent();
    GrTransformTranslate(GR_TRANSFORM_VIEW, kMove);
    // One, not two: the second request took the first snapshot back from the spares.
    EXPECT_EQ(GrViewGetSpareCount(), 1u);
    GrViewShutdown();
    EXPECT_EQ(GrViewGetSpareCount(), 0u);
    EXPECT_EQ(GrViewGetSpareHead(), nullptr);
}

} // namespace GrViewTestLocal
