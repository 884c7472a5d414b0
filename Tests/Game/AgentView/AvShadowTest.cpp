// The characters' shadows: which shadows get a texture by setting and by distance, the
// fade of a change of the nearest set, the colour by distance and light, the models too
// large for a texture, and a device without render-to-texture. Shadows are made on test
// models and stepped by hand; the map seam makes recording overlays.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Map/Map.h"
#include "Game/Pref/Pref.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRenderToTexture = 0x80000;

uint32_t ShadowTestFloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

class AvShadowTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        MapSeamSetOverlaysMade(true);
        SetLight(0xFFFFFFFF, 0.0f, 0.0f);
        Restart(true);
    }
    void TearDown() override {
        for (HShadow shadow : m_shadows)
            HandleCloseSafe(shadow);
        m_shadows.clear();
        SetCaps(true);
        AvSetPref(0, 0);
        MapSeamSetOverlaysMade(false);
        const uint32_t light[5] = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0x3F800000, 0x3F32B8C2};
        MapSeamSetLight(0, light);
        MapSeamSetLight(1, light);
        AvTest::TearDown();
        PrefResetForTests(); // a test that chose a quality, once its context has ended
    }
    void SetCaps(bool renderToTexture) {
        const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS,
                              renderToTexture ? caps | kRenderToTexture : caps & ~kRenderToTexture, 0);
    }
    // The shadows start again on a device with or without render-to-texture.
    void Restart(bool renderToTexture) {
        SetCaps(renderToTexture);
        ShadowsShutdown();
        ShadowsInitialize();
    }
    // The shadow light: a colour and its two factors.
    static void SetLight(uint32_t color, float factor1, float factor2) {
        const uint32_t light[5] = {color, ShadowTestFloatBits(factor1), 0xFFFFFFFF, ShadowTestFloatBits(factor2),
                                   ShadowTestFloatBits(1.0471976f)};
        MapSeamSetLight(0, light);
    }
    HShadow Make(float x, float radius = 20, float height = 100, bool primary = false) {
        HModel model = AvTestModel(radius, height);
        m_models.push_back(model);
        HShadow shadow = ShadowCreate(model, MathVec3{x, 0, 0}, primary);
        m_shadows.push_back(shadow);
        m_modelOf.push_back(model);
        return shadow;
    }
    ShadowState State(HShadow shadow) {
        ShadowState state = {};
        EXPECT_TRUE(ShadowGetState(shadow, &state));
        return state;
    }
    // One frame: the assignment from the origin, every shadow stepped, the transitions ended.
    void Frame(float seconds, float distance = 0) {
        ShadowsPrepareFrame(0);
        for (size_t i = 0; i < m_shadows.size(); ++i)
            ShadowUpdate(m_shadows[i], m_modelOf[i], m_positions.empty() ? MathVec3{0, 0, 0} : m_positions[i], 0,
                         seconds, 1.0f, distance);
        ShadowsFinishTransitions();
    }
    // Moves shadow i (its next update carries the position).
    void Place(size_t i, float x) {
        if (m_positions.empty())
            for (size_t k = 0; k < m_shadows.size(); ++k)
                m_positions.push_back(MathVec3{0, 0, 0});
        m_positions[i] = MathVec3{x, 0, 0};
        ShadowUpdate(m_shadows[i], m_modelOf[i], m_positions[i], 0, 0.0f, 1.0f, 0);
    }
    void PlaceAll(const std::vector<float>& xs) {
        for (size_t i = 0; i < xs.size(); ++i)
            Place(i, xs[i]);
    }
    std::vector<int32_t> Groups() {
        std::vector<int32_t> groups;
        for (HShadow shadow : m_shadows)
            groups.push_back(State(shadow).group);
        return groups;
    }
    // A choice of the player's: the preferences keep it in the game's event context, which
    // schedules their write.
    void ChooseShadowQuality(int32_t quality) {
        PropContext* caller = PropContextGet();
        PropContextSet(m_context->property);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, quality);
        PropContextSet(caller);
    }
    uint32_t OverlayColor(HShadow shadow) {
        const MapSeamOverlay* overlay = MapSeamGetOverlay(State(shadow).overlay);
        return overlay ? overlay->color : 0;
    }

    std::vector<HShadow> m_shadows;
    std::vector<HModel> m_modelOf;
    std::vector<MathVec3> m_positions;
};

TEST_F(AvShadowTest, EachSettingGivesItsTexturesToTheNearestAndTheLowOnesTurnThemAllIntoBlobs) {
    // Forty shadows in a shuffled order of distance from the origin.
    std::vector<float> xs;
    for (unsigned i = 0; i < 40; ++i)
        xs.push_back(100.0f * (float)((i * 17) % 40 + 1));
    for (float x : xs)
        Make(x);
    PlaceAll(xs);
    const struct {
        uint32_t setting;
        unsigned textures;
    } kCases[] = {{2, 1}, {3, 9}, {4, 32}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        AvSetPref(0, c.setting);
        EXPECT_EQ(AvGetPref(0), c.setting);
        Frame(0.25f); // the fade out ends and the swap follows
        Frame(0.25f); // faded in
        const std::vector<int32_t> groups = Groups();
        std::vector<int32_t> indices;
        for (size_t i = 0; i < xs.size(); ++i) {
            const bool nearest = xs[i] <= 100.0f * (float)c.textures;
            EXPECT_EQ(groups[i], nearest ? 0 : -1) << "at " << xs[i];
            if (nearest)
                indices.push_back(State(m_shadows[i]).textureIndex);
        }
        std::sort(indices.begin(), indices.end());
        EXPECT_EQ(std::unique(indices.begin(), indices.end()), indices.end()) << "a texture serves one shadow";
    }
    for (uint32_t low : {1u, 0u}) {
        AvSetPref(0, 4);
        Frame(0.25f);
        Frame(0.25f);
        AvSetPref(0, low); // at once, without a frame
        for (int32_t group : Groups())
            EXPECT_EQ(group, -1);
    }
}

TEST_F(AvShadowTest, ANewNearestFadesTheOldOneOutBeforeEitherChangesKindThenBothFadeIn) {
    AvSetPref(0, 2);
    HShadow a = Make(100), b = Make(200);
    PlaceAll({100, 200});
    Frame(0.25f);
    Frame(0.25f);
    ASSERT_EQ(State(a).group, 0);
    ASSERT_EQ(State(b).group, -1);
    PlaceAll({300, 200}); // b is the nearest now
    Frame(0.1f);
    for (HShadow s : {a, b}) {
        EXPECT_TRUE(State(s).inTransition);
        EXPECT_FLOAT_EQ(State(s).opacity, 0.6f);
    }
    EXPECT_EQ(State(a).group, 0) << "no kind changes while the old one fades out";
    EXPECT_EQ(State(b).group, -1);
    Frame(0.15f);
    EXPECT_EQ(State(a).group, -1);
    EXPECT_EQ(State(b).group, 0);
    for (HShadow s : {a, b}) {
        EXPECT_FLOAT_EQ(State(s).opacity, 0.0f);
        EXPECT_FLOAT_EQ(State(s).fadeRate, -4.0f);
    }
    Frame(0.25f);
    for (HShadow s : {a, b}) {
        EXPECT_FLOAT_EQ(State(s).opacity, 1.0f);
        EXPECT_FLOAT_EQ(State(s).fadeRate, 0.0f);
    }
    // The texture b took is the one a gave back, shown by b's overlay once it has one.
    EXPECT_EQ(State(a).textureIndex, -1);
    EXPECT_EQ(State(b).textureIndex, 0);
}

TEST_F(AvShadowTest, TheColourFollowsTheDistanceAndTheLight) {
    HShadow shadow = Make(0);
    const struct {
        uint32_t color;
        float factor1, factor2, distance;
        uint32_t expected;
    } kCases[] = {
        // Darkness 0.75 on white: 255 - 191.25 = 63.75.
        {0xFFFFFFFF, 0.0f, 0.0f, 0, 0xFF404040},
        {0xFFFFFFFF, 0.0f, 0.0f, 1000, 0xFF404040},
        {0xFFFFFFFF, 0.0f, 0.0f, 1250, 0xFF202020}, // half strength, 31.875
        {0xFFFFFFFF, 0.0f, 0.0f, 1500, 0xFF000000},
        // A bright light (luminance 255) leaves no darkness: the overlay is white.
        {0xFFFFFFFF, 0.0f, 1.0f, 0, 0xFFFFFFFF},
        // Half the luminance: darkness 0.5.
        {0xFFFFFFFF, 0.0f, 0.5f, 0, 0xFF808080},
        // Darkness never passes 0.75 however dark the light's factor makes it.
        {0xFFFFFFFF, 5.0f, 0.0f, 0, 0xFF404040},
        // Each channel by its own light channel: red 0x80 only.
        {0xFF800000, 0.0f, 0.0f, 0, 0xFF9FFFFF},
        // Factors that make the darkness negative saturate at 255 instead of wrapping.
        {0xFFFFFFFF, -1.0f, 1.0f, 0, 0xFFFFFFFF},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.distance);
        SetLight(c.color, c.factor1, c.factor2);
        ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.016f, 1.0f, c.distance);
        EXPECT_EQ(OverlayColor(shadow), c.expected);
    }
    EXPECT_FLOAT_EQ(ShadowDistanceLimit(), 1500.0f); // the preference of the best quality is not set
}

// With the best shadow quality chosen in the preferences the shadows reach further: they
// fade between 1000 and 2500 units instead of 1500, and a lower choice brings 1500 back.
TEST_F(AvShadowTest, TheBestShadowQualityPreferenceCarriesShadowsToTwoThousandFiveHundred) {
    HShadow shadow = Make(0);
    PrefInitialize();
    const struct {
        int32_t quality;
        float distance;
        uint32_t expected; // 63.75 (darkness 0.75 on white) times the distance's share
    } kCases[] = {
        {4, 1250, 0xFF353535}, // 5/6 of the strength: 53.125
        {4, 2000, 0xFF151515}, // 1/3: 21.25
        {4, 2500, 0xFF000000},
        {3, 1250, 0xFF202020}, // half strength under the near limit
        {3, 2000, 0xFF000000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " at " << c.distance);
        ChooseShadowQuality(c.quality);
        ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.016f, 1.0f, c.distance);
        EXPECT_EQ(OverlayColor(shadow), c.expected);
    }
}

TEST_F(AvShadowTest, AFadedShadowStaysOutAndAFadeOfNoTimeShowsItAgain) {
    HShadow shadow = Make(0);
    ShadowFade(shadow, 0.5f);
    ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.25f, 1, 0);
    EXPECT_EQ(OverlayColor(shadow), 0xFF202020u);
    ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.25f, 1, 0);
    EXPECT_EQ(OverlayColor(shadow), 0xFF000000u);
    ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.25f, 1, 0);
    EXPECT_EQ(OverlayColor(shadow), 0xFF000000u) << "stays out";
    ShadowFade(shadow, 0.0f);
    ShadowUpdate(shadow, m_modelOf[0], MathVec3{0, 0, 0}, 0, 0.25f, 1, 0);
    EXPECT_EQ(OverlayColor(shadow), 0xFF404040u);
}

TEST_F(AvShadowTest, ModelsTooLargeStayBlobsAndSoDoesEveryShadowWithoutRenderToTexture) {
    AvSetPref(0, 3);
    const struct {
        float radius, height;
        int32_t group;
    } kCases[] = {{150, 100, -1}, {20, 200, -1}, {149, 199, 0}};
    for (const auto& c : kCases)
        Make(10, c.radius, c.height);
    PlaceAll({10, 10, 10});
    Frame(0.25f);
    Frame(0.25f);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(State(m_shadows[i]).group, kCases[i].group) << kCases[i].radius << " x " << kCases[i].height;
        const MapSeamOverlay* blob = MapSeamGetOverlay(State(m_shadows[i]).overlay);
        if (kCases[i].group < 0) {
            ASSERT_TRUE(blob);
            EXPECT_TRUE(blob->circle);
            // Three quarters of the bound's radius, at most 150.
            EXPECT_FLOAT_EQ(blob->radius, std::min(150.0f, kCases[i].radius * 0.75f));
        }
    }
    for (HShadow shadow : m_shadows)
        HandleClose(shadow);
    m_shadows.clear();
    m_modelOf.clear();
    m_positions.clear();

    Restart(false);
    AvSetPref(0, 4);
    for (unsigned i = 0; i < 5; ++i)
        Make(100.0f * (float)(i + 1));
    PlaceAll({100, 200, 300, 400, 500});
    Frame(0.25f);
    Frame(0.25f);
    for (int32_t group : Groups())
        EXPECT_EQ(group, -1);
}

TEST_F(AvShadowTest, TheControlledAgentsShadowIsFirstInLineAndAClosedShadowGivesItsTextureBack) {
    AvSetPref(0, 2);
    HShadow near = Make(50);
    PlaceAll({50});
    Frame(0.25f);
    Frame(0.25f);
    ASSERT_EQ(State(near).group, 0);
    // A primary shadow far away takes the one texture at once, without a fade.
    HShadow primary = Make(900, 20, 100, true);
    m_positions.push_back(MathVec3{900, 0, 0});
    EXPECT_EQ(State(primary).group, 0);
    EXPECT_EQ(State(near).group, -1);
    EXPECT_FALSE(State(primary).inTransition);
    HandleClose(primary);
    m_shadows.pop_back();
    m_modelOf.pop_back();
    m_positions.pop_back();
    Frame(0.25f);
    Frame(0.25f);
    EXPECT_EQ(State(near).group, 0) << "the texture came back to the pool";
}

} // namespace
