// Post-processing targets on the recording device: the capability test, sizes after a
// resize (quarter targets by integer division), a failed validation and its fallback
// until targets are enabled again, device restores, and pass models rebuilt only when
// their record or a source texture changes.
#include "Tests/Engine/Services/PostProc/PostProcDeviceFixture.h"

#include "Base/Rtl/Array.h"

namespace postproc {
namespace {

TEST_F(PostProcDeviceTest, CapabilityWordAndVideoMemoryDecide) {
    struct Case {
        uint32_t caps, memory;
        bool targets;
    };
    const Case cases[] = {
        {kCapable, 0x2000000, true},
        {kCapable, 0x1FFFFFF, false},
        {kCapable | 0x200, 0x2000000, false},         // bit 0x200 must be clear
        {kCapable | 0x200, 0x1FFFFFF, false},
        {kCapable & ~0x4000u, 0x40000000, false},     // power-of-two textures only
        {kCapable & ~0x80000u, 0x40000000, false},    // no render target with the depth buffer
        {0x84000, 0x40000000, false},                 // no pixel shaders: the passes could not draw
        {kCapable & ~0x20000u, 0x40000000, false},    // pixel shaders below 2.0, the passes' version
        {kCapable & ~0x8000u, 0x40000000, false},     // pixel shaders withdrawn
        {0xFFFFFDFF, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " with " << c.memory << " bytes");
        ASSERT_TRUE(Open(c.caps, c.memory, 64, 48));
        PostProcInit();
        EXPECT_EQ(1u, PostProcIsInitialized());
        EXPECT_EQ(c.targets, PostProcGetTarget(POSTPROC_TARGET_SCENE) != nullptr);
        EXPECT_EQ(c.targets, PostProcGetTarget(POSTPROC_TARGET_BLOOM_A) != nullptr);
        EXPECT_EQ(c.targets ? 0xFFFFFFFFu : 0u, s_postProc.supportedMask);
        EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SPARE)); // never asked for
        PostProcShutdown();
        EXPECT_EQ(0u, PostProcIsInitialized());
        EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));
        GrTestReset();
    }
}

TEST_F(PostProcDeviceTest, ResizeRecreatesTargetsAtTheNextRender) {
    ASSERT_TRUE(OpenCapable(103, 77));
    PostProcInit();
    EXPECT_EQ(103u, DimsOf(PostProcGetTarget(POSTPROC_TARGET_SCENE)).x);
    EXPECT_EQ(25u, DimsOf(PostProcGetTarget(POSTPROC_TARGET_BLOOM_A)).x); // 103 / 4
    EXPECT_EQ(19u, DimsOf(PostProcGetTarget(POSTPROC_TARGET_BLOOM_B)).y); // 77 / 4

    SetMetric(GR_METRIC_WIDTH, 641);
    SetMetric(GR_METRIC_HEIGHT, 359);
    EXPECT_EQ(103u, DimsOf(PostProcGetTarget(POSTPROC_TARGET_SCENE)).x) << "not before the render";
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(1.0f / 60.0f);
    TArray<HGrModel> none;
    PostProcRender(&none, nullptr, 1, 0xFF000000);
    GrDeviceEndFrame(nullptr);
    const ImgDims scene = DimsOf(PostProcGetTarget(POSTPROC_TARGET_SCENE));
    const ImgDims bloom = DimsOf(PostProcGetTarget(POSTPROC_TARGET_BLOOM_A));
    EXPECT_EQ(641u, scene.x);
    EXPECT_EQ(359u, scene.y);
    EXPECT_EQ(160u, bloom.x);
    EXPECT_EQ(89u, bloom.y);
}

TEST_F(PostProcDeviceTest, CreationRaisesTheRestoreCountOnceAndARestoreKeepsTargetsThatBind) {
    ASSERT_TRUE(OpenCapable());
    const uint32_t before = GrDeviceGetResetCount(nullptr);
    PostProcInit();
    EXPECT_EQ(before + 1, GrDeviceGetResetCount(nullptr));
    const HGrTexture scene = PostProcGetTarget(POSTPROC_TARGET_SCENE);

    // Another holder restores the device: the targets still bind and are kept.
    GrDeviceRestore(nullptr);
    s_stream.clear();
    EXPECT_TRUE(PostProcEnsureTargets());
    EXPECT_EQ(scene, PostProcGetTarget(POSTPROC_TARGET_SCENE));
    EXPECT_EQ(before + 2, GrDeviceGetResetCount(nullptr)) << "validation alone does not raise it";
    EXPECT_NE(std::string::npos, s_stream.find("render-target")) << "they were bound to be checked";
    // With nothing changed, nothing is checked.
    s_stream.clear();
    EXPECT_TRUE(PostProcEnsureTargets());
    EXPECT_EQ(std::string::npos, s_stream.find("render-target"));
}

TEST_F(PostProcDeviceTest, FailedValidationFallsBackUntilTargetsAreEnabled) {
    ASSERT_TRUE(OpenCapable());
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_NO_DEVICE);
    PostProcInit();
    EXPECT_EQ(1u, s_renderTargets.failed);
    EXPECT_EQ(0u, s_renderTargets.wanted);
    EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));

    // Even with the device fine again, frames take the fallback: nothing is retried.
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_OK);
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(1.0f / 60.0f);
    TArray<HGrModel> none;
    s_stream.clear();
    PostProcRender(&none, nullptr, 1, 0xFF000000);
    GrDeviceEndFrame(nullptr);
    EXPECT_EQ(std::string::npos, s_stream.find("render-target"));
    EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));

    PostProcEnableTargets(14);
    EXPECT_EQ(0u, s_renderTargets.failed);
    EXPECT_NE(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));
    s_stream.clear();
    PostProcRender(&none, nullptr, 1, 0xFF000000);
    GrDeviceEndFrame(nullptr);
    EXPECT_NE(std::string::npos, s_stream.find("render-target"));
}

TEST_F(PostProcDeviceTest, ZeroBackBufferMakesNoTargets) {
    ASSERT_TRUE(OpenCapable(0, 0));
    PostProcInit();
    EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));
    EXPECT_FALSE(PostProcEnsureTargets());
    EXPECT_EQ(0u, s_renderTargets.failed) << "a later size makes them";
    SetMetric(GR_METRIC_WIDTH, 32);
    SetMetric(GR_METRIC_HEIGHT, 16);
    EXPECT_TRUE(PostProcEnsureTargets());
    EXPECT_EQ(8u, DimsOf(PostProcGetTarget(POSTPROC_TARGET_BLOOM_A)).x);
}

TEST_F(PostProcDeviceTest, PassModelsAreRebuiltOnlyWhenRecordOrSourceChanges) {
    ASSERT_TRUE(OpenCapable());
    PostProcInit();
    TArray<HGrModel> none;
    auto frame = [&] {
        PostProcUpdate(1.0f / 60.0f);
        PostProcRender(&none, nullptr, 1, 0xFF000000);
        GrDeviceEndFrame(nullptr);
    };
    PostProcSetBloom(0.5f, 0);
    frame();
    const PostProcSlot composite = s_postProcSlots[0], blur = s_postProcSlots[2];
    ASSERT_TRUE(composite.material);
    frame();
    EXPECT_EQ(composite.material, s_postProcSlots[0].material) << "same record, same sources";
    EXPECT_EQ(composite.model, s_postProcSlots[0].model);

    PostProcSetBloom(0.5f, 1); // another record in the composite slot
    frame();
    EXPECT_NE(composite.material, s_postProcSlots[0].material);
    EXPECT_EQ(composite.model, s_postProcSlots[0].model) << "the model stays, its material is swapped";
    EXPECT_EQ(blur.material, s_postProcSlots[2].material);

    // New target textures are new sources.
    const HGrMaterial smooth = s_postProcSlots[0].material;
    PostProcDestroy();
    PostProcEnableTargets(14);
    frame();
    EXPECT_NE(nullptr, s_postProcSlots[2].material);
    EXPECT_NE(smooth, s_postProcSlots[0].material);
}

} // namespace
} // namespace postproc
