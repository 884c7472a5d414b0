// Key tracks, bones, texture animations and the model view stack, against a small
// reference written here in double precision (quaternion products, axis images),
// independent of the code under test.
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace MdlAnimTestLocal {

namespace {

class MdlAnimTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelViewReset();
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        ModelViewReset();
        MdlApiFixture::TearDown();
    }
};

constexpr double kTol = 1e-6;

// ---- the reference -----------------------------------------------------------------------------
struct RefQuat {
    double x, y, z, w;
};
RefQuat Mul(const RefQuat& a, const RefQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// v rotated by q (q v q*), q of any length.
std::array<double, 3> Rotate(const RefQuat& q, const std::array<double, 3>& v) {
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const RefQuat c = {-q.x / n, -q.y / n, -q.z / n, q.w / n};
    const RefQuat r = Mul(Mul(q, {v[0], v[1], v[2], 0}), c);
    return {r.x, r.y, r.z};
}
// The normalised linear blend on the short arc.
RefQuat Nlerp(const RefQuat& a, RefQuat b, double f) {
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0)
        b = {-b.x, -b.y, -b.z, -b.w};
    RefQuat q = {(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z, (1 - f) * a.w + f * b.w};
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
// Blends whose length is near 1 (|q|^2 >= 0.98), where the fast normalisation agrees
// with the exact one to 1e-8, so the reference may normalise exactly.
RefQuat AxisAngle(double ax, double ay, double az, double angle) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle / 2) / n;
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}
// A local transform as rows of four: row r holds the image of axis r with column c
// scaled by s[c] (the scale acts first), and the translation p in the last column.
struct RefMatrix {
    double m[3][4];
};
RefMatrix RefLocal(const RefQuat& q, const std::array<double, 3>& p, const std::array<double, 3>& s) {
    RefMatrix out{};
    for (int r = 0; r < 3; ++r) {
        std::array<double, 3> axis = {0, 0, 0};
        axis[r] = 1;
        const std::array<double, 3> image = Rotate(q, axis);
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = image[c] * s[c];
        out.m[r][3] = p[r];
    }
    return out;
}
void ExpectTop(const RefMatrix& want, const char* what) {
    const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_WORLD);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(top->m[r][c], want.m[r][c], kTol) << what << " [" << r << "][" << c << "]";
}
void ExpectQuat(const float* got, const RefQuat& want, const char* what) {
    EXPECT_NEAR(got[0], want.x, kTol) << what;
    EXPECT_NEAR(got[1], want.y, kTol) << what;
    EXPECT_NEAR(got[2], want.z, kTol) << what;
    EXPECT_NEAR(got[3], want.w, kTol) << what;
}

// A bone with its key block, made in memory.
struct TestBone {
    std::vector<uint32_t> pTimes, rTimes, sTimes;
    std::vector<float> p, r, s;
    ModelKeyBlock keys{};
    ModelBone bone{};
    void Link() {
        keys = {(uint32_t)pTimes.size(),
                (uint32_t)rTimes.size(),
                (uint32_t)sTimes.size(),
                pTimes.data(),
                p.data(),
                rTimes.data(),
                r.data(),
                sTimes.data(),
                s.data()};
        bone.keys = &keys;
    }
};

} // namespace

// ---- key lookup --------------------------------------------------------------------------------

TEST_F(MdlAnimTest, KeyFindGivesTheIntervalAndFraction) {
    const uint32_t keys[] = {100, 200, 400};
    const uint32_t equal[] = {0, 10, 10, 20};
    const uint32_t single[] = {50};
    struct Case {
        const uint32_t* times;
        unsigned count;
        int32_t t;
        unsigned index;
        float fraction;
    } cases[] = {
        {keys, 3, -5, 0, 0},  {keys, 3, 100, 0, 0},   {keys, 3, 150, 0, 0.5f}, {keys, 3, 300, 1, 0.5f},
        {keys, 3, 400, 1, 1}, {keys, 3, 9999, 1, 1},  {equal, 4, 10, 2, 0},    {equal, 4, 15, 2, 0.5f},
        {single, 1, 0, 0, 0}, {single, 1, 900, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned index = 99;
        const float f = ModelKeyFind(c.times, c.count, c.t, &index);
        EXPECT_EQ(index, c.index) << "t " << c.t;
        EXPECT_FLOAT_EQ(f, c.fraction) << "t " << c.t;
    }
}

TEST_F(MdlAnimTest, KeyIntervalGivesTheLastKeyAtOrBeforeTheTime) {
    const uint32_t keys[] = {100, 200, 400};
    struct Case {
        int32_t t;
        unsigned index;
    } cases[] = {{0, 0}, {100, 0}, {199, 0}, {200, 1}, {399, 1}, {400, 2}, {1000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ModelKeyInterval(keys, 3, c.t), c.index) << "t " << c.t;
}

// Times that go backwards in a file are logged, and the lookup answers a fraction inside
// the track instead of dividing by a negative or zero span.
TEST_F(MdlAnimTest, KeyTimesThatDoNotIncreaseAreLoggedAndStayInside) {
    const uint32_t backwards[] = {0, 30, 20, 40};
    unsigned index = 99;
    const float f = ModelKeyFind(backwards, 4, 25, &index);
    EXPECT_LE(index, 2u);
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 1.0f);
}

TEST_F(MdlAnimTest, TracksInterpolateAndAOneKeyTrackGivesItsKey) {
    const uint32_t times[] = {0, 100};
    const float values[] = {0, 10, -4, 2, 20, 4};
    float v[3];
    ModelTrackVector(times, values, 2, 25, v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 12.5f);
    EXPECT_FLOAT_EQ(v[2], -2.0f);
    ModelTrackVector(times, values, 1, 25, v); // never reads the second key
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    EXPECT_FLOAT_EQ(ModelTrackFloat(times, values, 2, 50), 0.0f + 0.5f * (10.0f - 0.0f));

    const uint8_t colors[] = {0, 100, 200, 255, 100, 0, 200, 55};
    uint8_t c[4];
    ModelTrackColor(times, colors, 2, 50, 0.5f, c);
    EXPECT_EQ(c[0], 50);
    EXPECT_EQ(c[1], 50);
    EXPECT_EQ(c[2], 200);
    EXPECT_EQ(c[3], 77); // 0.5 x 155
}

// ---- quaternions -------------------------------------------------------------------------------

TEST_F(MdlAnimTest, QuaternionBlendMatchesTheReferenceOnTheShortArc) {
    const RefQuat a = AxisAngle(0, 0, 1, 0.3), b = AxisAngle(1, 2, 0.5, 2.0);
    const RefQuat minusB = {-b.x, -b.y, -b.z, -b.w}; // the opposite hemisphere, same rotation
    const float fa[4] = {(float)a.x, (float)a.y, (float)a.z, (float)a.w};
    const float fb[4] = {(float)b.x, (float)b.y, (float)b.z, (float)b.w};
    const float fmb[4] = {-fb[0], -fb[1], -fb[2], -fb[3]};
    for (float f : {0.0f, 0.25f, 0.5f, 1.0f}) {
        float q[4], q2[4];
        ModelQuatBlend(fa, fb, f, q);
        ModelQuatBlend(fa, fmb, f, q2);
        // Far apart, the blend takes the fast form or the exact one; the direction is the
        // reference's either way.
        const double n = std::sqrt((double)q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const RefQuat want = Nlerp(a, minusB, f);
        const float unit[4] = {(float)(q[0] / n), (float)(q[1] / n), (float)(q[2] / n), (float)(q[3] / n)};
        ExpectQuat(unit, want, "short arc");
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(q[i], q2[i]) << "either sign of b blends the same way";
    }
}

// |q|^2 = 0.85 lies outside the fast band and is normalised exactly; 0.95 inside it
// takes one Newton step of the inverse root.
TEST_F(MdlAnimTest, QuaternionNormalisationExactOutsideTheBandFastInside) {
    for (double lengthSq : {0.85, 0.95}) {
        const double c = 2 * lengthSq - 1; // |(a + b) / 2|^2 = (1 + cos) / 2
        const float a[4] = {1, 0, 0, 0};
        const float b[4] = {(float)c, (float)std::sqrt(1 - c * c), 0, 0};
        float q[4];
        ModelQuatBlend(a, b, 0.5f, q);
        const double qx = (1.0 + c) / 2, qy = std::sqrt(1 - c * c) / 2;
        const double w = qx * qx + qy * qy;
        const double exact = 1 / std::sqrt(w);
        const double fast = (3 - w) * (12 - w * (3 - w) * (3 - w)) / 16;
        const double want = lengthSq < 0.9 ? exact : fast;
        // The two forms differ by about 1.4e-6 at 0.95: a tolerance well below that tells
        // which one ran.
        EXPECT_NEAR(q[0], qx * want, 3e-7) << lengthSq;
        EXPECT_NEAR(q[1], qy * want, 3e-7) << lengthSq;
        if (lengthSq > 0.9) {
            EXPECT_GT(std::fabs(fast - exact) * qx, 1e-6) << "the fast form is not the exact one";
        }
    }
}

TEST_F(MdlAnimTest, RotationBasisRowsAreTheImagesOfTheAxes) {
    const RefQuat q = AxisAngle(0.3, -1, 2, 1.1);
    const float a[4] = {(float)q.x, (float)q.y, (float)q.z, (float)q.w};
    float rows[3][4];
    ModelRotationBlendMatrix(a, a, 0.5f, rows);
    const RefMatrix want = RefLocal(q, {0, 0, 0}, {1, 1, 1});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], want.m[r][c], 1e-5) << r << "," << c;
}

// ---- bone local transforms ---------------------------------------------------------------------

TEST_F(MdlAnimTest, OneSequenceBoneIsPivotPlusOffsetThenRotationThenScale) {
    const RefQuat q0 = AxisAngle(0, 0, 1, 0.0), q1 = AxisAngle(0, 0, 1, 0.5);
    TestBone b;
    b.bone.pivot[0] = 1, b.bone.pivot[1] = 2, b.bone.pivot[2] = 3;
    b.pTimes = {0, 1000};
    b.p = {0, 0, 0, 10, 0, 0};
    b.rTimes = {0, 1000};
    b.r = {(float)q0.x, (float)q0.y, (float)q0.z, (float)q0.w, (float)q1.x, (float)q1.y, (float)q1.z, (float)q1.w};
    b.sTimes = {0, 1000};
    b.s = {1, 1, 1, 3, 1, 1};
    b.Link();
    ModelBoneTransform(b.bone, 500);
    ExpectTop(RefLocal(Nlerp(q0, q1, 0.5), {6, 2, 3}, {2, 1, 1}), "t 500");

    GrTransformIdentity(GR_TRANSFORM_WORLD);
    TestBone pivotOnly;
    pivotOnly.bone.pivot[2] = 7;
    ModelBoneTransform(pivotOnly.bone, 500);
    ExpectTop(RefLocal({0, 0, 0, 1}, {0, 0, 7}, {1, 1, 1}), "no keys");
}

// Two sequences (and a deformer, which takes the same form) at weights 0, 0.25 and 1:
// positions blend as offsets, rotations on the short arc, scales from 1 without keys.
TEST_F(MdlAnimTest, TwoSequenceBoneBlendsOffsetsRotationsAndScales) {
    const RefQuat qa = AxisAngle(1, 0, 0, 0.3), qb = AxisAngle(0, 1, 0, -0.3);
    TestBone a, b;
    a.bone.pivot[0] = 5;
    a.pTimes = {0, 100};
    a.p = {0, 2, 0, 0, 2, 0};
    a.rTimes = {0, 100};
    a.r = {(float)qa.x, (float)qa.y, (float)qa.z, (float)qa.w, (float)qa.x, (float)qa.y, (float)qa.z, (float)qa.w};
    a.Link();
    b.bone.pivot[0] = 99; // the second record's pivot is not used
    b.pTimes = {0, 100};
    b.p = {0, 0, 4, 0, 0, 4};
    b.rTimes = {0, 100};
    b.r = {(float)qb.x, (float)qb.y, (float)qb.z, (float)qb.w, (float)qb.x, (float)qb.y, (float)qb.z, (float)qb.w};
    b.sTimes = {0, 100};
    b.s = {2, 2, 2, 2, 2, 2};
    b.Link();
    for (double w : {0.0, 0.25, 1.0}) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        ModelBoneTransform2(a.bone, 50, b.bone, 50, (float)w);
        const double s = (1 - w) * 1 + w * 2;
        ExpectTop(RefLocal(Nlerp(qa, qb, w), {5, (1 - w) * 2, w * 4}, {s, s, s}), w == 0   ? "w 0"
                                                                                  : w == 1 ? "w 1"
                                                                                           : "w 0.25");
    }
}

TEST_F(MdlAnimTest, BillboardBonesFaceTheViewOrTurnAboutTheVertical) {
    ModelViewSet(0, 0, 0, 1, 2, -1);
    const ModelViewEntry* view = ModelViewTop();
    for (uint32_t flag : {MODEL_BONE_BILLBOARD_VIEW, MODEL_BONE_BILLBOARD_YAW}) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const float spin[3] = {0, 0, 1};
        GrTransformRotate(GR_TRANSFORM_WORLD, 0.7f, spin); // the parent's rotation goes too
        TestBone b;
        b.bone.pivot[0] = 4;
        b.bone.flags = flag;
        const RefQuat q = AxisAngle(1, 1, 0, 0.5);
        b.rTimes = {0, 10};
        b.r = {(float)q.x, (float)q.y, (float)q.z, (float)q.w, (float)q.x, (float)q.y, (float)q.z, (float)q.w};
        b.Link();
        ModelBoneTransform(b.bone, 0);
        const float(*basis)[4] = flag == MODEL_BONE_BILLBOARD_VIEW ? view->view : view->yaw;
        // The stripped rotation keeps the parent's scale (by the graphics core's fast
        // root), so each row is the basis row up to its length.
        const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_WORLD);
        for (int r = 0; r < 3; ++r) {
            const double n = std::sqrt((double)top->m[r][0] * top->m[r][0] + top->m[r][1] * top->m[r][1] +
                                       top->m[r][2] * top->m[r][2]);
            EXPECT_NEAR(n, 1, 1e-2);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(top->m[r][c] / n, basis[r][c], kTol) << std::hex << flag << " " << r << c;
        }
        // The translation stays where the parent put the pivot.
        EXPECT_NEAR(top->m[0][3], 4 * std::cos(0.7), 1e-5);
        EXPECT_NEAR(std::fabs(top->m[1][3]), 4 * std::sin(0.7), 1e-5);
    }
}

// ---- the model view stack ----------------------------------------------------------------------

TEST_F(MdlAnimTest, ViewBasesFollowTheDirectionAndAVerticalLookKeepsThem) {
    ModelViewSet(1, 2, 3, 0, -1, 0); // d = (0, 1, 0): s = (1, 0), f = (0, 1, 0)
    const ModelViewEntry* v = ModelViewTop();
    const float view[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(v->view[r][c], view[r][c]);
            EXPECT_FLOAT_EQ(v->yaw[r][c], view[r][c]);
        }
    ModelViewSet(0, 0, 0, 0, 1, 0); // looking the other way: yaw by half a turn
    EXPECT_FLOAT_EQ(v->yaw[0][0], -1);
    EXPECT_FLOAT_EQ(v->yaw[1][1], -1);
    ModelViewSet(5, 6, 7, 0, 0, -1); // straight down: only the eye moves
    EXPECT_FLOAT_EQ(v->eye[0], 5);
    EXPECT_FLOAT_EQ(v->yaw[0][0], -1);
}

TEST_F(MdlAnimTest, ViewStackReportsItsAbuseAndNeverLeavesItsEntries) {
    AssertCapture capture;
    for (int i = 0; i < 9; ++i)
        ModelViewPush();
    EXPECT_EQ(ModelViewCount(), 10u);
    EXPECT_TRUE(capture.Saw("s_modelView.Count()<MODEL_VIEW_ABUSE"));
    for (int i = 0; i < 9; ++i)
        ModelViewPop();
    EXPECT_FALSE(capture.Saw("s_modelView.Count()"));
    ModelViewPop();
    EXPECT_TRUE(capture.Saw("s_modelView.Count()"));
    EXPECT_EQ(ModelViewCount(), 0u);
    ModelViewSet(1, 1, 1, 1, 0, 0); // reported, nothing written
    EXPECT_TRUE(capture.Saw("m_count"));
    ModelViewPop();
    EXPECT_TRUE(capture.Saw("this->m_count"));
    EXPECT_FLOAT_EQ(ModelViewTop()->eye[0], 0) << "the default entry";
    ModelViewPush(); // from the default entry
    EXPECT_EQ(ModelViewCount(), 1u);
}

// ---- the bone pass -----------------------------------------------------------------------------

namespace {

// Three bones: a root with a position track, a child without a slot, and a sibling of
// that child (climb 1); a texture animation on the global time.
MdlDesc BonePassDesc() {
    MdlDesc d = MdlTestDesc();
    d.geometry.geosets[0].groupBones = {3};
    d.geometry.geosets[0].boneTable = {0, 1, 2};
    MdlDescBone root;
    root.pivot[0] = 1;
    root.positions = {{0, {0, 0, 0}}, {1000, {10, 0, 0}}};
    MdlDescBone hidden;
    hidden.pivot[1] = 2;
    hidden.flags = MODEL_BONE_NO_SLOT;
    hidden.positions = {{0, {0, 5, 0}}, {1000, {0, 5, 0}}};
    MdlDescBone sibling;
    sibling.flags = 1; // climb one level: a sibling of the bone before
    sibling.positions = {{0, {0, 0, 7}}, {1000, {0, 0, 7}}};
    d.skeleton.bones = {root, hidden, sibling};
    d.skeleton.rootDepth = 2;
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    return d;
}

std::array<float, 3> SlotTranslation(HGrModel model, unsigned slot) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(model, slot);
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_WORLD);
    const std::array<float, 3> t = {m->m[0][3], m->m[1][3], m->m[2][3]};
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return t;
}

} // namespace

TEST_F(MdlAnimTest, BonePassClimbsAndKeepsSlotsConsecutive) {
    HModel handle = Create("bones.mdl", BonePassDesc());
    CModel* model = Rec(handle);
    ASSERT_EQ(model->m_skel->m_s.m_boneCount, 3u);
    model->m_primary.time = 500;
    ModelEvaluateBones(model, 0);
    const std::array<float, 3> slot0 = SlotTranslation(model->m_grModel, 0);
    const std::array<float, 3> slot1 = SlotTranslation(model->m_grModel, 1);
    EXPECT_FLOAT_EQ(slot0[0], 5) << "root: its offset";
    // Slot 1 is the sibling's: the root's offset and its own, none of the hidden bone's.
    EXPECT_FLOAT_EQ(slot1[0], 5);
    EXPECT_FLOAT_EQ(slot1[1], 0);
    EXPECT_FLOAT_EQ(slot1[2], 7);
    // The pass leaves the world transform as it found it.
    const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_WORLD);
    EXPECT_FLOAT_EQ(top->m[0][3], 0);
    EXPECT_FLOAT_EQ(top->m[0][0], 1);
}

// ---- texture animations ------------------------------------------------------------------------

namespace {

MdlDesc TexAnimDesc(uint32_t flags, std::vector<MdlDescPosKey> translations) {
    MdlDesc d = MdlTestDesc();
    MdlDescTexAnim anim;
    anim.flags = flags;
    anim.hash = 0x77;
    anim.translations = std::move(translations);
    d.skeleton.texAnims = {anim};
    return d;
}

std::array<float, 3> TextureTranslation() {
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_TEXTURE);
    return {m->m[0][3], m->m[1][3], m->m[2][3]};
}

} // namespace

TEST_F(MdlAnimTest, TextureAnimationEndsWithTheCentreShiftAndTheProjection) {
    struct Case {
        uint32_t flags;
        float x, y, scaleY;
    } cases[] = {{0, 0.25f - 0.5f, -0.5f, 1}, {MODEL_TEXANIM_PROJECTION, 0.25f - 0.5f + 0.5f, 0, -0.5f}};
    for (const Case& c : cases) {
        HModel handle = Create("tex.mdl", TexAnimDesc(c.flags, {{0, {0, 0, 0}}, {1000, {1, 0, 0}}}));
        CModel* model = Rec(handle);
        model->m_primary.time = 250;
        ModelEvaluateTextureAnimations(model, 0);
        const std::array<float, 3> t = TextureTranslation();
        EXPECT_NEAR(t[0], c.x, kTol) << c.flags;
        EXPECT_NEAR(t[1], c.y, kTol) << c.flags;
        EXPECT_NEAR(GrTransformGetTop(GR_TRANSFORM_TEXTURE)->m[1][1], c.scaleY, kTol) << c.flags;
        Close(handle);
    }
}

TEST_F(MdlAnimTest, GlobalTimeAnimationWithAllKeysAtZeroStaysAtZero) {
    HModel handle = Create("tex0.mdl", TexAnimDesc(MODEL_TEXANIM_GLOBAL_TIME, {{0, {3, 0, 0}}, {0, {9, 0, 0}}}));
    ModelState()->modelTime = 123456;
    ModelEvaluateTextureAnimations(Rec(handle), 0);
    EXPECT_NEAR(TextureTranslation()[0], 3 - 0.5, kTol);
}

// The model time is unsigned; past 2^31 ticks (six hours) a global-time animation keeps
// running instead of standing at its first key.
TEST_F(MdlAnimTest, GlobalTimeAnimationRunsOnPastTwoToTheThirtyOne) {
    HModel handle =
        Create("texwrap.mdl", TexAnimDesc(MODEL_TEXANIM_GLOBAL_TIME, {{0, {0, 0, 0}}, {100000, {1, 0, 0}}}));
    CModel* model = Rec(handle);
    float seen[2];
    const uint32_t times[2] = {0x80000000u - 1000, 0x80000000u + 1000};
    for (int i = 0; i < 2; ++i) {
        ModelState()->modelTime = times[i];
        ModelEvaluateTextureAnimations(model, 0);
        seen[i] = TextureTranslation()[0] + 0.5f;
        EXPECT_NEAR(seen[i], (times[i] % 100000u) / 100000.0, 1e-5) << i;
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_GT(seen[1], 0.0f) << "not frozen at the first key";
}

// ---- what hangs on the bones -------------------------------------------------------------------

namespace {

std::array<double, 3> MapRef(const RefMatrix& m, const std::array<double, 3>& x, double w = 1) {
    std::array<double, 3> y{};
    for (int r = 0; r < 3; ++r)
        y[r] = m.m[r][0] * x[0] + m.m[r][1] * x[1] + m.m[r][2] * x[2] + m.m[r][3] * w;
    return y;
}

void ExpectVec(const MathVec3& got, const std::array<double, 3>& want, const char* what) {
    EXPECT_NEAR(got.x, want[0], 1e-5) << what;
    EXPECT_NEAR(got.y, want[1], 1e-5) << what;
    EXPECT_NEAR(got.z, want[2], 1e-5) << what;
}
void ExpectVec(const float* got, const std::array<double, 3>& want, const char* what) {
    ExpectVec(MathVec3{got[0], got[1], got[2]}, want, what);
}

const uint16_t kTurn[3] = {40000, 30000, 20000}; // angle codes of a rotation about all three axes

// Bone 0 (pivot (2, 0, 0), offset (0, 0, 3), turned) holds action points A and B, a
// cloud emitter and a streak emitter on A; bone 1, its child, holds the third action
// point and the omni light.
MdlDesc HangingDesc() {
    MdlDesc d = MdlTestDesc();
    MdlDescGeometry& g = d.geometry;
    g.geosets[0].groupBones = {2};
    g.geosets[0].boneTable = {0, 1};
    g.lights = {MdlLight{0, 255, 255, 255, 1, 0, 0, {1, 2, 3}}};
    g.clouds = {MdlTestCloud()};
    g.streaks = {MdlStreak{0, 1, -1, 0}};
    MdlStreakEmitter streak = MdlTestStreakEmitter();
    streak.direction1[0] = 1;
    streak.direction2[2] = 1;
    g.streakEmitters = {streak};
    MdlDescBone b0;
    b0.pivot[0] = 2;
    b0.flags = 2u << MODEL_BONE_ACTION_SHIFT;
    b0.positions = {{0, {0, 0, 3}}, {1000, {0, 0, 3}}};
    b0.rotations = {{0, {kTurn[0], kTurn[1], kTurn[2]}}, {1000, {kTurn[0], kTurn[1], kTurn[2]}}};
    MdlDescBone b1;
    b1.flags = (1u << MODEL_BONE_ACTION_SHIFT) | MODEL_BONE_LIGHT;
    d.skeleton.bones = {b0, b1};
    d.skeleton.rootDepth = 2;
    return d;
}

RefMatrix HangingBone0() {
    float q[4];
    MdlDecodeRotation(kTurn, q);
    return RefLocal({q[0], q[1], q[2], q[3]}, {2, 0, 3}, {1, 1, 1});
}

} // namespace

// Action points, the children linked there (placed under the bone, or in world space),
// the light, and the cloud and streak emitters all follow the bone they hang on.
TEST_F(MdlAnimTest, BonePassPlacesWhatHangsOnTheBones) {
    HModel handle = Create("hanging.mdl", HangingDesc());
    HModel under = Create("under.mdl", MdlTestDesc());
    HModel world = Create("world.mdl", MdlTestDesc());
    ModelLink(handle, kKeyA, under, 0);
    ModelLink(handle, kKeyB, world, MODEL_LINK_WORLD_PLACED);
    CModel* model = Rec(handle);
    ASSERT_TRUE(model->m_lights && model->m_lights[0]);
    ASSERT_TRUE(model->m_clouds && model->m_clouds[0].cloud);
    ASSERT_TRUE(model->m_streakState);
    // The cloud draws in the model-space slot: its emitter is placed relative to it.
    const unsigned modelSpace = model->m_geom->m_transformSlotCount;
    GrTransformPush(GR_TRANSFORM_WORLD);
    const float lift[3] = {0, 0, 5};
    GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetTransform(model->m_grModel, modelSpace);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    ModelEvaluateBones(model, 0);

    const RefMatrix m0 = HangingBone0();
    ExpectVec(model->m_actionPoints[0].position, MapRef(m0, {1, 0, 0}), "action point A");
    ExpectVec(model->m_actionPoints[0].direction, MapRef(m0, {0, 1, 0}, 0), "its direction");
    ExpectVec(model->m_actionPoints[1].position, MapRef(m0, {0, 1, 0}), "action point B");
    // Bone 1 hangs under bone 0 less its pivot.
    ExpectVec(model->m_actionPoints[2].position, MapRef(m0, {0 - 2, 0, 1}), "the child bone's point");
    ExpectVec(IGrLightDeref(model->m_lights[0])->m_record.position, MapRef(m0, {1 - 2, 2, 3}), "the light");

    // A child under the bone: slot 0 is the bone's transform moved to the action point.
    const GrMatrix* slot = nullptr;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(Rec(under)->m_grModel, 0);
    slot = GrTransformGetTop(GR_TRANSFORM_WORLD);
    const std::array<double, 3> a = MapRef(m0, {1, 0, 0});
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(slot->m[r][3], a[r], 1e-5) << r;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(slot->m[r][c], m0.m[r][c], 1e-5) << r << c;
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    ExpectVec(Rec(under)->m_position, {1, 0, 0}, "the child's position is the point's");

    // A child placed in world space gets the point and the bone's axes.
    CModel* placed = Rec(world);
    ExpectVec(placed->m_position, MapRef(m0, {0, 1, 0}), "world position");
    ExpectVec(placed->m_forward, MapRef(m0, {0, 1, 0}, 0), "world forward");
    ExpectVec(placed->m_up, MapRef(m0, {0, 0, -1}, 0), "world up");
    EXPECT_EQ(placed->m_flags & (MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED), MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED);

    // The emitter: the action point relative to the lifted model-space slot.
    const GrMatrix& e = IGrCloudDeref(model->m_clouds[0].cloud)->m_emitters.Data()[0].matrix;
    EXPECT_NEAR(e.m[0][3], a[0], 1e-5);
    EXPECT_NEAR(e.m[1][3], a[1], 1e-5);
    EXPECT_NEAR(e.m[2][3], a[2] - 5, 1e-5);
    // The streak's directions, turned with the bone.
    ExpectVec(model->m_streakState[0].direction1, MapRef(m0, {1, 0, 0}, 0), "streak direction 1");
    ExpectVec(model->m_streakState[0].direction2, MapRef(m0, {0, 0, 1}, 0), "streak direction 2");
}

// A cloud drawn in a bone's slot gets its emitter relative to that slot (as the slot
// stood after the last pass), so the particles are born at the action point.
TEST_F(MdlAnimTest, AnEmitterIsPlacedRelativeToTheSlotItsCloudDrawsIn) {
    MdlDesc d = HangingDesc();
    d.geometry.clouds[0].record.slot = 1; // bone 1's slot: bone 0's less its pivot, moved by (0, 5, 0)
    d.skeleton.bones[1].positions = {{0, {0, 5, 0}}, {1000, {0, 5, 0}}};
    HModel handle = Create("slotcloud.mdl", d);
    CModel* model = Rec(handle);
    ASSERT_TRUE(model->m_clouds && model->m_clouds[0].cloud);
    ModelEvaluateBones(model, 0);
    ModelEvaluateBones(model, 0);
    // inverse(M0 · T(-pivot) · T(offset)) · M0 · T(point) = T(pivot + point - offset).
    const GrMatrix& e = IGrCloudDeref(model->m_clouds[0].cloud)->m_emitters.Data()[0].matrix;
    const float want[3][4] = {{1, 0, 0, 3}, {0, 1, 0, -5}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(e.m[r][c], want[r][c], 1e-5) << r << c;
}

// More action points, lights or emitters named by the bones than the records hold: the
// pass logs it and places only what exists.
TEST_F(MdlAnimTest, BonesNamingMoreThanTheRecordsHoldAreLogged) {
    MdlDesc d = HangingDesc();
    d.skeleton.bones[1].flags = (5u << MODEL_BONE_ACTION_SHIFT) | MODEL_BONE_LIGHT;
    d.geometry.lights.clear();
    HModel handle = Create("overflow.mdl", d);
    s_log.clear();
    ModelEvaluateBones(Rec(handle), 0);
    ModelEvaluateBones(Rec(handle), 0);
    EXPECT_EQ(LogCount("beyond the"), 1u) << "once per skeleton";
    ExpectVec(Rec(handle)->m_actionPoints[2].position, MapRef(HangingBone0(), {-2, 0, 1}), "what exists is placed");
}

// Inside the pass, a weight other than 0 blends the secondary sequence, and a bone with
// deformers takes them instead of either.
TEST_F(MdlAnimTest, BonePassBlendsTheSecondSequenceAndDeformersOverrideIt) {
    MdlDesc d = MdlTestDesc();
    MdlDescBone bone;
    bone.positions = {{0, {0, 0, 0}}, {1000, {10, 0, 0}}, {2000, {10, 20, 0}}, {3000, {10, 20, 40}}};
    d.skeleton.bones = {bone};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0},
                            MdlPackedSequence{20, 2000, 3000, 0, 0, 1.0f, 0}};
    d.skeleton.deformers = {MdlDescDeformer{0, 20, 0, {1}}};
    HModel handle = Create("blend.mdl", d);
    CModel* model = Rec(handle);
    model->m_primary = {0, 500, ModelFindSequence(model->m_skel, 10)};    // offset (5, 0, 0)
    model->m_secondary = {0, 2500, ModelFindSequence(model->m_skel, 20)}; // offset (10, 20, 20)
    struct Case {
        float w, deformerWeight;
        bool deformer;
        std::array<double, 3> want;
    } cases[] = {
        {0, 0, false, {5, 0, 0}},
        {0.25f, 0, false, {0.75 * 5 + 0.25 * 10, 0.25 * 20, 0.25 * 20}},
        {1, 0, false, {10, 20, 20}},
        // The deformer's state at 2,000: offset (10, 20, 0), whatever w says.
        {0.25f, 0.5f, true, {0.5 * 5 + 0.5 * 10, 0.5 * 20, 0}},
        {0, 1, true, {10, 20, 0}},
        {1, 0, true, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        ArraySetCount(&model->m_deformers, 0);
        if (c.deformer)
            ModelDeformerAdd(model, ModelFindSequence(model->m_skel, 20), 0, c.deformerWeight, 0);
        ModelEvaluateBones(model, c.w);
        const std::array<float, 3> t = SlotTranslation(model->m_grModel, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(t[k], c.want[k], 1e-5) << "w " << c.w << " deformer " << c.deformer << " axis " << k;
    }
}

} // namespace MdlAnimTestLocal
