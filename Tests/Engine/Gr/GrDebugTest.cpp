// Debug display modes: the overlay switch each mode sends, the clear override, the
// replacement materials each mode builds and releases, and the look-up that picks
// one of them for a draw.
#include "Tests/Engine/Gr/GrMaterialTestUtil.h"

#include "Engine/Gr/GrMaterialLocal.h"

#include <vector>

namespace GrDebugTestLocal {

namespace {

// Checks what a debug display mode changes on a device and which replacement material a draw gets.
// GrDeviceSetDebugMode sends the overlay switch on queue 1 and, from mode 2 up, leaves a debug
// object on the device; clears show up on queue 2. The material tests create that object directly
// with GrDebugCreate, read its entries and release it themselves. Tests that compare a queue's
// text start from a settled device, since commands left from creation would mix with the expected
// ones.
class GrDebugTest : public GrTest {
protected:
    HGrDevice Settled() {
        HGrDevice device = NewDevice();
        GrDeviceValidate(device);
        GrRecordingClearBuffers();
        return device;
    }
};

// Runs both halves on one device. The frame is ended and the sent commands drained in between, so
// that the second half's queues hold just what mode 2 causes.
TEST_F(GrDebugTest, OnlyModeOneSwitchesTheOverlayOnAndLeavesClearsAlone) {
    HGrDevice device = Settled();
    GrDeviceSetDebugMode(device, 1);
    EXPECT_EQ(Queue(device, 1), "perf-overlay on=1\n");
    EXPECT_EQ(Ptr(device)->m_debugObject, nullptr);
    const uint32_t red = 0xFF0000FF;
    GrDeviceClear(device, GR_CLEAR_DEPTH, red);
    EXPECT_EQ(Queue(device, 2), "clear flags=0x2 color=0xff0000ff\n");
    GrDeviceEndFrame(device);
    Sent();

    GrDeviceSetDebugMode(device, 2);
    EXPECT_EQ(Queue(device, 1), "perf-overlay on=0\n");
    EXPECT_EQ(GrDeviceGetDebugMode(device), 2u);
    GrDeviceClear(device, GR_CLEAR_DEPTH, red);
    // The caller asked for depth alone, 0x2. The mode adds the colour bit 0x1 to make 0x3 and
    // replaces red with 0x80.
    EXPECT_EQ(Queue(device, 2), "clear flags=0x3 color=0x80\n") << "colour cleared too, to dark blue";
}

// Modes 4 and 5 keep the caller's clear; mode 0 drops the object and the override.
TEST_F(GrDebugTest, TheClearOverrideFollowsTheMode) {
    // The order matters, because one device walks through the rows. The closing mode 0 comes after
    // modes with an object and shows that leaving them restores the caller's clear.
    const struct {
        unsigned mode;
        const char* clear;
    } cases[] = {
        {0, "clear flags=0x2 color=0xff0000ff\n"}, {2, "clear flags=0x3 color=0x80\n"},
        {3, "clear flags=0x3 color=0x80\n"},       {4, "clear flags=0x2 color=0xff0000ff\n"},
        {5, "clear flags=0x2 color=0xff0000ff\n"}, {0, "clear flags=0x2 color=0xff0000ff\n"},
    };
    HGrDevice device = Settled();
    for (const auto& c : cases) {
        GrDeviceSetDebugMode(device, c.mode);
        GrDeviceClear(device, GR_CLEAR_DEPTH, 0xFF0000FFu);
        EXPECT_EQ(Queue(device, 2), c.clear) << "mode " << c.mode;
        EXPECT_EQ(Ptr(device)->m_debugObject != nullptr, c.mode >= 2) << "mode " << c.mode;
        GrDeviceEndFrame(device);
        Sent();
    }
}

TEST_F(GrDebugTest, ModeSixIsReportedAndChangesNothing) {
    HGrDevice device = Settled();
    GrDeviceSetDebugMode(device, 3);
    CIGrDebugObject* object = Ptr(device)->m_debugObject;
    // Drops the overlay switch queued by mode 3, so the empty queue checked at the end speaks for
    // mode 6 alone.
    ArrayResize(&Ptr(device)->m_queues[1], 0, 0);
    AssertCapture capture;
    GrDeviceSetDebugMode(device, 6);
    EXPECT_TRUE(capture.Saw("debugMode < GR_DEBUGS"));
    EXPECT_EQ(GrDeviceGetDebugMode(device), 3u);
    // The same pointer means the object was neither released nor built anew.
    EXPECT_EQ(Ptr(device)->m_debugObject, object);
    EXPECT_EQ(Queue(device, 1), "") << "no overlay switch either";
}

// The table of replacement materials: per mode and entry, the layers' operations and
// flags and the pair's material flags give the same interned shader and sort order as
// a material made from those arguments directly; the texture-array entries are unset.
TEST_F(GrDebugTest, EachModeBuildsItsTableOfSolidMaterials) {
    // op and flags hold one value per layer, so their length is also the layer count expected of
    // the material.
    const struct {
        unsigned mode, entries;
        std::vector<uint32_t> op, flags;
    } cases[] = {
        {2, 2, {3}, {0}},
        {3, 2, {3, 3}, {0, 0x400000}},
        {4, 2, {0, 0}, {34, 0x400000}},
        {5, 6, {0}, {34}},
    };
    for (const auto& c : cases) {
        CIGrDebugObject* object = GrDebugCreate(nullptr, c.mode);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(GrDebugGetEntryCount(object), c.entries) << "mode " << c.mode;
        for (unsigned e = 0; e < c.entries; ++e) {
            CIGrMaterial* material = GrDebugGetEntryMaterial(object, e);
            ASSERT_NE(material, nullptr);
            // Odd entries carry 384, which is 256 plus 0x80. That is the bit by which the look-up
            // picks the second of a pair.
            const uint32_t materialFlags = e % 2 ? 384u : 256u;
            EXPECT_EQ(material->m_flags, materialFlags) << "mode " << c.mode << " entry " << e;
            ASSERT_EQ(material->m_texSet->m_texture.Count(), c.op.size());
            std::vector<HGrTexture> handles;
            std::vector<CIGrTexture*> textures;
            for (size_t l = 0; l < c.op.size(); ++l) {
                // The textures merely fill the layers. The shader comparison below holds although
                // these are not the debug object's own textures.
                handles.push_back(GrNewFakeTexture(0));
                textures.push_back(GrTextureDeref(handles.back()));
            }
            // Two values are enough, as no row has more than two layers.
            const int32_t unset[2] = {-1, -1};
            GrRef<CIGrMaterial> reference(GrMaterialCreateLayers((unsigned)c.op.size(), textures.data(), c.op.data(),
                                                                 c.flags.data(), unset, nullptr, materialFlags,
                                                                 GR_SORT_DEFAULT));
            for (HGrTexture handle : handles)
                HandleClose(handle);
            ASSERT_TRUE(reference);
            // Comparing pointers works because shaders are interned: equal arguments give the same
            // object.
            EXPECT_EQ(material->m_shader, reference->m_shader) << "mode " << c.mode << " entry " << e;
            EXPECT_EQ(material->m_sortOrder, reference->m_sortOrder);
            auto* layers = dynamic_cast<CIGrMatShaderLayers*>(material->m_shader);
            ASSERT_NE(layers, nullptr);
            for (unsigned l = 0; l < layers->m_layers.layerCount; ++l)
                EXPECT_EQ(layers->m_layers.texArray[l], -1);
        }
        GrDebugRelease(object);
    }
    // Modes 0 and 1 replace no materials, so there is no object to create and nothing to release.
    EXPECT_EQ(GrDebugCreate(nullptr, 0), nullptr);
    EXPECT_EQ(GrDebugCreate(nullptr, 1), nullptr);
}

// Entry choice: 0x80 picks the second of a pair; in mode 5 sorted materials take the
// third pair and lit shaders the second.
TEST_F(GrDebugTest, TheLookUpPicksTheEntryByMaterialAndShaderFlags) {
    // In mode 5 the entry is twice the pair number, plus one when 0x80 is set. Shader flag
    // 0x4000000 selects pair 1, but material flag 0x20000 or 0x40000 selects pair 2 and wins over
    // it: 0x4000000 with 0x40000 gives entry 4. In mode 4 these flags make no difference and 0x80
    // alone decides.
    const struct {
        unsigned mode;
        uint32_t shaderFlags, materialFlags;
        unsigned entry;
    } cases[] = {
        {2, 0, 0, 0},
        {2, 0x4000000, 0x80, 1},
        {3, 0, 0x80, 1},
        {4, 0x4000000, 0x20000, 0},
        {4, 0, 0xE0080, 1},
        {5, 0, 0, 0},
        {5, 0, 0x80, 1},
        {5, 0x4000000, 0, 2},
        {5, 0x4000000, 0x80, 3},
        {5, 0x4000000, 0x40000, 4},
        {5, 0, 0x20080, 5},
    };
    for (const auto& c : cases) {
        CIGrDebugObject* object = GrDebugCreate(nullptr, c.mode);
        ASSERT_NE(object, nullptr);
        GrMaterialDrawInfo want = {};
        GrMaterialGetDrawInfo(GrDebugGetEntryMaterial(object, c.entry), &want);
        // All four values are read back after the call. The two ids start as odd fillers, so an id
        // the look-up left alone would not match.
        uint32_t shaderId = 0xDEAD, shaderFlags = c.shaderFlags, texSetId = 0xBEEF, materialFlags = c.materialFlags;
        GrDebugLookupMaterial(object, &shaderId, &shaderFlags, &texSetId, &materialFlags);
        const std::vector<uint32_t> got = {shaderId, shaderFlags, texSetId, materialFlags};
        const std::vector<uint32_t> expected = {want.shaderId, want.shaderFlags, want.texSetId, want.materialFlags};
        EXPECT_EQ(got, expected) << "mode " << c.mode << " shader 0x" << std::hex << c.shaderFlags << " material 0x"
                                 << c.materialFlags << " wants entry " << std::dec << c.entry;
        GrDebugRelease(object);
    }
}

// Switching modes gives the previous object's materials back: a reference of our own
// is all that is left of them.
TEST_F(GrDebugTest, SwitchingModesReleasesThePreviousMaterials) {
    HGrDevice device = Settled();
    GrDeviceSetDebugMode(device, 5);
    std::vector<GrRef<CIGrMaterial>> kept;
    for (unsigned e = 0; e < GrDebugGetEntryCount(Ptr(device)->m_debugObject); ++e) {
        CIGrMaterial* material = GrDebugGetEntryMaterial(Ptr(device)->m_debugObject, e);
        // The reference is added by hand because GrRef takes over the one it is given. Without it,
        // the final count of 1 could not belong to the test.
        HandleObjectAddRef(material);
        kept.emplace_back(material);
    }
    ASSERT_FALSE(kept.empty());
    // A switch to another mode with an object must also release the old one, not just a switch to
    // a mode without.
    GrDeviceSetDebugMode(device, 4);
    for (const auto& material : kept)
        EXPECT_EQ(material->m_refCount.load(), 1) << "only the test holds it";
    GrDeviceSetDebugMode(device, 1);
    EXPECT_EQ(Ptr(device)->m_debugObject, nullptr);
}

} // namespace

} // namespace GrDebugTestLocal
