// EnvLight: the sun, its zone copy and the viewer light made from a light group; only
// changed values are sent again; the viewer light keeps a unit direction at π/3 from
// looking back along the view, even when the view is vertical.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Base/Rtl/RtlMathRotate.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>

namespace EnvLightTestLocal {

namespace {

// Copies the float's bit pattern unchanged, so 0.5f becomes 0x3F000000. Going through memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t Bits(float value) {
    uint32_t word;
    memcpy(&word, &value, 4);
    return word;
}

// ambient colour, ambient intensity, sun colour, sun intensity, sun angle
struct Group {
    uint32_t ambient = 0x203040;
    float ambientIntensity = 0.5f;
    uint32_t sun = 0xFFE0C0;
    float sunIntensity = 1.0f;
    float sunAngle = 0.7853982f;
    // The order of the words is what EnvLightAttach and EnvLightUpdate receive: the two colours go
    // in as plain integers at 0 and 2, the three floats as bit patterns at 1, 3 and 4.
    void Words(uint32_t out[5]) const {
        out[0] = ambient;
        out[1] = Bits(ambientIntensity);
        out[2] = sun;
        out[3] = Bits(sunIntensity);
        out[4] = Bits(sunAngle);
    }
};

class EnvLightTest : public EnvTest {
protected:
    // The light is freed first, while what the base fixture set up still exists.
    void TearDown() override {
        EnvLightFree(&m_light);
        EnvTest::TearDown();
    }
    void Attach(const Group& group) {
        uint32_t words[5];
        group.Words(words);
        EnvLightAttach(&m_light, kRect, words);
    }
    // Passes both the old and the new group. Giving the same group twice leaves the view as the
    // only input that can differ.
    void Update(const Group& previous, const Group& group, const float view[3]) {
        uint32_t a[5], b[5];
        previous.Words(a);
        group.Words(b);
        EnvLightUpdate(&m_light, view, a, b);
    }
    // Returns a copy, so a record taken before an update can be compared with one taken after it.
    // A handle that gives no object fails the test but yields a default record, so the caller can
    // go on.
    static GrLightRecord Record(HGrLight light) {
        const CIGrLight* ptr = IGrLightDeref(light);
        EXPECT_NE(ptr, nullptr);
        return ptr ? ptr->m_record : GrLightRecord{};
    }
    EnvLight m_light;
};

TEST_F(EnvLightTest, SunAngleGivesTheSunDirection) {
    Attach(Group{});
    const float* d = EnvLightGetDirection(&m_light);
    EXPECT_NEAR(d[0], 0.7071f, 1e-4);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_NEAR(d[2], 0.7071f, 1e-4);
    const GrLightRecord sun = Record(m_light.sunLight), copy = Record(m_light.zoneSunLight);
    EXPECT_NEAR(sun.position[0], 0.7071f, 1e-4) << "the sun light points the same way";
    EXPECT_EQ(memcmp(&sun, &copy, sizeof sun), 0) << "the zone's copy is the sun";
    EXPECT_NEAR(Record(m_light.viewLight).color[0], 0.35f, 1e-6) << "white at 0.35 of the sun";
}

TEST_F(EnvLightTest, SunIntensityAloneChangesTheThreeColoursAndNothingElse) {
    Group before;
    Attach(before);
    const float view[3] = {0, 1, 0};
    // Attach takes no view, so this update with equal groups places the viewer light first. The
    // later position check then sees only what the intensity change does.
    Update(before, before, view);
    const GrLightRecord sun = Record(m_light.sunLight), copy = Record(m_light.zoneSunLight),
                        viewer = Record(m_light.viewLight);
    Group after = before;
    after.sunIntensity = 0.5f;
    Update(before, after, view);
    const GrLightRecord sun2 = Record(m_light.sunLight), copy2 = Record(m_light.zoneSunLight),
                        viewer2 = Record(m_light.viewLight);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(sun2.color[i], sun.color[i] * 0.5f);
        EXPECT_FLOAT_EQ(copy2.color[i], copy.color[i] * 0.5f);
        // White at 0.35 of the new sun intensity: 0.35 * 0.5 = 0.175 in each channel.
        EXPECT_FLOAT_EQ(viewer2.color[i], 0.175f);
    }
    EXPECT_EQ(memcmp(sun2.secondary, sun.secondary, sizeof sun.secondary), 0);
    EXPECT_EQ(memcmp(sun2.position, sun.position, sizeof sun.position), 0);
    EXPECT_EQ(memcmp(copy2.secondary, copy.secondary, sizeof copy.secondary), 0);
    EXPECT_EQ(memcmp(copy2.position, copy.position, sizeof copy.position), 0);
    EXPECT_EQ(memcmp(viewer2.position, viewer.position, sizeof viewer.position), 0);
}

TEST_F(EnvLightTest, ViewerLightStaysAThirdOfPiFromTheView) {
    Group group;
    Attach(group);
    // Each view has length 1 (0.36 + 0.64 for the second), which the cosine check below relies on.
    // The last two are vertical, where a sideways axis can't be derived from the view and the z
    // axis.
    const float views[][3] = {{0, 1, 0}, {0.6f, 0, -0.8f}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& v : views) {
        Update(group, group, v);
        const GrLightRecord record = Record(m_light.viewLight);
        const float* d = record.position;
        // Stops at the first NaN or infinity, before the length and angle are compared.
        ASSERT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]));
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5);
        EXPECT_NEAR(-(d[0] * v[0] + d[1] * v[1] + d[2] * v[2]), 0.5f, 1e-5) << "cos π/3 from -v";
    }
}

TEST_F(EnvLightTest, ZonesAreSelectedByNumber) {
    Attach(Group{});
    EnvLightSelectZone(&m_light, 1);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), IGrLightZoneDeref(m_light.viewZone));
    EnvLightSelectZone(&m_light, 2);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), IGrLightZoneDeref(m_light.sunZone));
    // Selecting 0 after the light's own zones leaves the global zone current before TearDown frees
    // the light.
    EnvLightSelectZone(&m_light, 0);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), GrLightZoneGetGlobalPtr());
    EXPECT_ASSERT_DEATH(EnvLightSelectZone(&m_light, 3), "No valid case for switch variable 'zone'");
}

} // namespace

} // namespace EnvLightTestLocal
