// A weapon streak drawn: a blade swept through a half turn above the ground leaves a
// ribbon whose oldest segments have faded out; on the Direct3D 9 stand-in's rasteriser
// the frame equals Golden/WeaponStreak.png. QV_MILESTONE_PNG=<path> writes the picture
// beside it (look at it before replacing the golden file).
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include "Base/Rtl/Mem.h"

#include <cmath>

namespace AvStreakPictureTestLocal {

constexpr uint32_t kBladePointKey = 0x5D820664;

class AvStreakPictureTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        m_dx.StartInPlaceOf(&m_devices);
        const float eye[3] = {0, -260, -360}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float frustum[4] = {-4000, -3000, 4000, 3000}; // the far plane's rectangle
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
    }
    void TearDown() override {
        StreakShutdown();
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_dx.Stop();
        MdlApiFixture::TearDown();
    }
    // A model whose two blade points the test moves.
    HModel Blade() {
        HModel model = AvTestModel(10, 10);
        m_models.push_back(model);
        CModel* m = Rec(model);
        m->m_actionPoints = (ModelActionSlot*)MemAlloc(sizeof(ModelActionSlot) * 2, 2, __FILE__, __LINE__);
        std::memset((void*)m->m_actionPoints, 0, sizeof(ModelActionSlot) * 2);
        m->m_actionPointCount = 2;
        for (unsigned i = 0; i < 2; ++i) {
            m->m_actionPoints[i].key = kBladePointKey;
            m->m_actionPoints[i].enabled = 1;
        }
        m->m_flags |= MODEL_FLAG_LOADED | MODEL_FLAG_PLACED;
        return model;
    }
    // The blade at angle: from 40 to 110 units out from the hilt, 30 units up.
    static void Swing(HModel blade, float angle) {
        CModel* m = Rec(blade);
        const float c = std::cos(angle), s = std::sin(angle);
        m->m_actionPoints[0].position = MathVec3{110 * c, 110 * s, -30};
        m->m_actionPoints[1].position = MathVec3{40 * c, 40 * s, -30};
    }
    MdlDx9Frames m_dx;
};

TEST_F(AvStreakPictureTest, ABladeSweptThroughAHalfTurnLeavesAFadingRibbon) {
    ASSERT_TRUE(m_dx.m_device);
    HModel blade = Blade();
    Swing(blade, 0);
    // Class 4: solid, shifted towards orange, 128 segments over 0.5 s, each living 0.3 s.
    ASSERT_FALSE(StreakCreate(4, blade, 0.5f, AV_STREAK_FIRE_AND_FORGET));
    ASSERT_EQ(StreakGetCount(), 1u);
    TArray<HGrModel> list;
    constexpr unsigned kFrames = 15;
    for (unsigned frame = 1; frame <= kFrames; ++frame) {
        Swing(blade, 3.1415927f * (float)frame / kFrames);
        ArraySetCount(&list, 0u);
        StreakCollectModels(1.0f / 30, &list);
    }
    ASSERT_EQ(list.Count(), 1u);
    const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
    ArrayClear(&list);
    m_dx.ExpectPicture(m_dx.DrawFrame(models, 0xFF304030), "Tests/Game/AgentView/Golden/WeaponStreak.png",
                       "WeaponStreak");
}

} // namespace AvStreakPictureTestLocal
