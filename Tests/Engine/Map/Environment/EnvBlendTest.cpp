// The per-frame blend: weights of circles and polygons, the mix with the global
// settings, the heaviest region's unblended fields, disabled tags, the haze scale,
// when haze and wind are sent, and the selections handed to the clouds and the sky.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Engine/Map/Water/WaterLocal.h"

#include <cmath>

namespace EnvBlendTestLocal {

namespace {

using Writer = EnvChunkWriter;

// Positions in a region row's index array, so the order must match the chunk's: cloud entries sit
// at 0, haze at 2 and water at 6.
enum { CLOUD, POST, HAZE, LIGHT, AUX, SKY, WATER, WIND };

// Radii are plain distances here, while the weights they lead to are linear in the squared
// distance.
Writer::Local Circle(int32_t x, int32_t y, uint32_t inner, uint32_t outer) {
    Writer::Local local;
    local.x = x;
    local.y = y;
    local.inner = inner;
    local.outer = outer;
    return local;
}

// Haze entry 1 and 2 beside the default entry 0.
Writer HazeRegions() {
    // Colours are listed blue, green, red: entry 1's {0, 0, 200} is read back as r = 200. No test
    // here points a region at the second light entry, so its values must not show up in a result.
    Writer w;
    w.hazes.push_back({{0, 0, 200}, 1000, 3000, -100, -200});
    w.hazes.push_back({{0, 100, 0}, 2000, 5000, -300, -400});
    w.lights.push_back({{9, 9, 9}, 10, {9, 9, 9}, 10});
    return w;
}

// The tolerance grows with the expected value, and the + 1 keeps it from reaching zero when b is
// 0. For b = 2666.67 it allows about 2.67.
bool Near(float a, float b) {
    return std::fabs(a - b) <= 1e-3f * (std::fabs(b) + 1);
}

TEST_F(EnvTest, NoRegionNearGivesTheGlobalSettings) {
    Writer w = HazeRegions();
    w.locals.push_back(Circle(0, 0, 100, 200));
    w.locals[0].row.index[HAZE] = 1;
    w.locals[0].row.index[CLOUD] = 0;
    ASSERT_TRUE(Load(w));
    // The point lies about 4243 from the circle's centre, far beyond the outer radius of 200, so
    // no region takes part.
    Update(3000, 3000);
    // Comparing bytes leaves no room for rounding, and texture names must be the very same
    // pointers, not just equal strings.
    EXPECT_EQ(0, memcmp(&m_env->applied, &m_env->global.params, sizeof(EnvParams)));
    // With no region in reach, each selection still holds one layer: index -1 stands for the
    // global one and carries the whole weight.
    for (const TArray<EnvSelection>* selection : {&m_env->clouds.selection, &m_env->sky.selection}) {
        ASSERT_EQ(selection->Count(), 1u);
        EXPECT_EQ((*selection)[0].index, -1);
        EXPECT_EQ((*selection)[0].weight, 1.0f);
    }
}

TEST_F(EnvTest, ACircleFadesItsGroupsIntoTheGlobalOnes) {
    Writer w = HazeRegions();
    w.locals.push_back(Circle(0, 0, 100, 200));
    w.locals[0].row.index[HAZE] = 1;
    ASSERT_TRUE(Load(w));
    // Linear in the squared distance: (40000 - 22500) / 30000.
    float weight = 0;
    // Squares of the radii bound the fade: 200^2 = 40000 gives 0, 100^2 = 10000 gives 1, and 150^2
    // = 22500 lies between them.
    ASSERT_TRUE(EnvRegionWeight(*m_env->envArray[0], 150, 0, &weight));
    EXPECT_NEAR(weight, 0.58333f, 1e-5f);
    Update(150, 0);
    const float w1 = 17500.0f / 30000.0f;
    // The global settings take up the weight that the region leaves: 0.58333 x 1000 + 0.41667 x
    // 5000 = 2666.67.
    EXPECT_TRUE(Near(m_env->applied.hazeNear, w1 * 1000 + (1 - w1) * 5000)) << m_env->applied.hazeNear;
    EXPECT_TRUE(Near(m_env->applied.hazeHeight1, w1 * -200 + (1 - w1) * -1000));
    // Colour channels are rounded to nearest, not cut off: 116.67 + 40 = 156.67 gives 157.
    EXPECT_EQ((int)m_env->applied.hazeColor.r, (int)std::lround(w1 * 200 + (1 - w1) * 96));
    // The region gives the global light group with its weight: the light stays global.
    EXPECT_EQ(m_env->applied.ambientIntensity, m_env->global.params.ambientIntensity);
    // Three bytes cover the colour channels; a fourth byte, if there is one, is not compared.
    EXPECT_EQ(0, memcmp(&m_env->applied.sunColor, &m_env->global.params.sunColor, 3));
    // Edge of the circle: included with weight 0; beyond it: excluded.
    EXPECT_TRUE(EnvRegionWeight(*m_env->envArray[0], 200, 0, &weight));
    EXPECT_EQ(weight, 0.0f);
    EXPECT_FALSE(EnvRegionWeight(*m_env->envArray[0], 200.5f, 0, &weight));
    EXPECT_TRUE(EnvRegionWeight(*m_env->envArray[0], 0, 99, &weight));
    EXPECT_EQ(weight, 1.0f);
}

// With equal radii the fade's divisor, outer squared minus inner squared, is 0, and on the edge
// the dividend is 0 too. The edge must still count as included with weight 0, as it does for a
// circle with a real fade band.
TEST_F(EnvTest, ACircleOfEqualRadiiWeighsNothingOnItsEdge) {
    Writer w = HazeRegions();
    w.locals.push_back(Circle(0, 0, 200, 200));
    w.locals[0].row.index[HAZE] = 1;
    ASSERT_TRUE(Load(w));
    // Starts at a value that no weight takes, so a call that leaves the output unwritten fails the
    // check below.
    float weight = -1;
    ASSERT_TRUE(EnvRegionWeight(*m_env->envArray[0], 200, 0, &weight));
    EXPECT_EQ(weight, 0.0f);
    Update(200, 0); // no 0 / 0 reaches the colours
    EXPECT_EQ(m_env->applied.hazeNear, 5000.0f);
}

// At (5, 0) both centres are 5 away, so both regions weigh 1. The sum of 2 leaves no share for the
// global settings, and each blended value is the plain mean: (1000 + 2000) / 2 = 1500 for the near
// distance, (3000 + 5000) / 2 = 4000 for the far one.
TEST_F(EnvTest, TwoFullRegionsGiveTheirMean) {
    Writer w = HazeRegions();
    w.locals.push_back(Circle(0, 0, 1000, 1001));
    w.locals.push_back(Circle(10, 0, 1000, 1001));
    w.locals[0].row.index[HAZE] = 1;
    w.locals[1].row.index[HAZE] = 2;
    w.locals[0].row.index[CLOUD] = 1;
    w.clouds.push_back({});
    ASSERT_TRUE(Load(w));
    Update(5, 0);
    EXPECT_FLOAT_EQ(m_env->applied.hazeNear, 1500);
    EXPECT_FLOAT_EQ(m_env->applied.hazeFar, 4000);
    EXPECT_EQ((int)m_env->applied.hazeColor.r, 100);
    EXPECT_EQ((int)m_env->applied.hazeColor.g, 50);
    // Selections are normalised by W = 2: region 0 alone overrides the clouds.
    const TArray<EnvSelection>& clouds = m_env->clouds.selection;
    // Region 1 keeps the global cloud entry, so its half of the weight goes to index -1. In the
    // sky, which neither region overrides, both halves collapse into a single layer of weight 1.
    ASSERT_EQ(clouds.Count(), 2u);
    EXPECT_EQ(clouds[0].index, 0);
    EXPECT_FLOAT_EQ(clouds[0].weight, 0.5f);
    EXPECT_EQ(clouds[1].index, -1);
    EXPECT_FLOAT_EQ(clouds[1].weight, 0.5f);
    ASSERT_EQ(m_env->sky.selection.Count(), 1u);
    EXPECT_FLOAT_EQ(m_env->sky.selection[0].weight, 1.0f);
}

TEST_F(EnvTest, ADisabledTagContributesNothing) {
    Writer w = HazeRegions();
    w.locals.push_back(Circle(0, 0, 100, 200));
    w.locals[0].row.index[HAZE] = 1;
    // The fields are the tag, the region's index and a disabled flag. The viewer stands at the
    // centre of region 0, which would weigh 1 without the flag.
    w.tags = {{5, 0, 1}};
    ASSERT_TRUE(Load(w));
    Update(0, 0);
    EXPECT_EQ(m_env->applied.hazeNear, 5000.0f);
}

// Water fields are not averaged; they are taken whole from one region. Both circles weigh 1 at the
// origin, so the result depends on the order of the regions: type 2 wins over type 3.
TEST_F(EnvTest, WaterComesFromTheFirstOfTheHeaviestRegions) {
    Writer w;
    Writer::Water still = Writer::Water{};
    still.type = 2;
    still.level = 10;
    Writer::Water named = still;
    named.type = 3;
    named.texture0 = 1;
    named.texture1 = 2;
    w.waters[0].texture0 = 0;
    w.waters.push_back(still);
    w.waters.push_back(named);
    w.locals = {Circle(0, 0, 500, 600), Circle(0, 0, 500, 600)};
    w.locals[0].row.index[WATER] = 1;
    w.locals[1].row.index[WATER] = 2;
    ASSERT_TRUE(Load(w, Writer::Names({u"Global0", u"Named0", u"Named1"})));
    Update(0, 0);
    EXPECT_EQ(m_env->applied.waterType, 2u) << "a tie keeps the first candidate";
    EXPECT_FLOAT_EQ(m_env->applied.waterLevel, 10);
    EXPECT_EQ(std::u16string(m_env->applied.waterTexture0), u"Global0") << "no textures: the global ones";
    // Null as well, which rules out a mix with the second region's Named1.
    EXPECT_EQ(m_env->applied.waterTexture1, nullptr);
}

TEST_F(EnvTest, PolygonWeightFadesOverTheInnerWidth) {
    Writer w = HazeRegions();
    // For a polygon region the inner value is the width of the fade inwards from the edges. The
    // outer radius plays no part, so 0 does here.
    w.locals.push_back(Circle(0, 0, 100, 0));
    w.locals[0].row.index[HAZE] = 1;
    // Corners are x, y pairs in order around a square of side 1000, attached to region 0.
    w.polygons.push_back({0, {0, 0, 1000, 0, 1000, 1000, 0, 1000}});
    ASSERT_TRUE(Load(w));
    const EnvRegion& region = *m_env->envArray[0];
    // The weight is the squared distance to the nearest edge over the squared fade width, capped
    // at 1; 50 units in gives 2500 / 10000 = 0.25. The point at x = -5 is as close to the edge as
    // the one at x = 5, so distance alone cannot decide whether a point is included.
    struct Case {
        float x, y;
        bool included;
        float weight;
    } cases[] = {
        {500, 500, true, 1},              // deep inside
        {5, 500, true, 25.0f / 10000.0f}, // 5 units from the left edge: 25 / 100^2
        {500, 50, true, 0.25f},
        {-5, 500, false, 0},
        {1500, 500, false, 0},
    };
    for (const Case& c : cases) {
        float weight = -1;
        EXPECT_EQ(EnvRegionWeight(region, c.x, c.y, &weight), c.included) << c.x << ", " << c.y;
        if (c.included) {
            EXPECT_FLOAT_EQ(weight, c.weight) << c.x << ", " << c.y;
        }
    }
}

TEST_F(EnvTest, HazeScaleAndWhenHazeIsSent) {
    ASSERT_TRUE(Load(Writer{}));
    // Reads off what loading sent, so that the search below sees just what the update sends.
    Flushed();
    Update(0, 0);
    EXPECT_EQ(Flushed().find("haze"), std::string::npos) << "nothing changed";
    // Values below 0.1 are raised to 0.1. The scale then shortens the far distance, 15000 x 0.1 =
    // 1500, and leaves the near distance at 5000.
    EnvSetHazeScale(0.05f);
    EXPECT_FLOAT_EQ(EnvGetHazeScale(), 0.1f);
    Update(0, 0);
    const std::string sent = Flushed();
    EXPECT_NE(sent.find("haze color=0xff608080 near=5000 far=1500"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("haze-height"), std::string::npos) << "the heights did not change";
    EXPECT_FLOAT_EQ(EnvGetFogDistance(m_env), 1500);
    EnvSetHazeScale(2);
    Update(0, 0);
    // Above 1 the scale is not a plain factor: a setting of 2 stretches the far distance by 2.5,
    // to 37500.
    EXPECT_FLOAT_EQ(EnvGetFogDistance(m_env), 15000 * 2.5f);
}

TEST_F(EnvTest, WindIsPushedOnGustsAndChangesOnly) {
    Writer w;
    // The first value is a heading in 256ths of a turn, so 64 points along y. The last is the
    // speed in steps of 1000/256: 200 gives 781.25. The 128 in the next entry makes that wind
    // gusty.
    w.winds[0] = {64, 0, 0, 200};
    w.winds.push_back({0, 0, 128, 100});
    w.locals.push_back(Circle(2000, 0, 100, 200));
    w.locals[0].row.index[WIND] = 1;
    ASSERT_TRUE(Load(w));
    const MathVec3 marker = {9, 9, 9};
    ModelTestState state;
    // No wind in this test has an x of 9, so finding the marker afterwards proves that nothing was
    // pushed over it.
    ModelSetWind(marker);
    Update(0, 0);
    ModelGetTestState(&state);
    EXPECT_EQ(state.wind.x, 9.0f) << "no gust and the wind as attached: nothing pushed";
    // Into the gusty region: a new vector every frame.
    MathVec3 last = marker;
    for (int frame = 0; frame < 3; ++frame) {
        Update(2000, 0);
        ModelGetTestState(&state);
        EXPECT_TRUE(state.wind.x != last.x || state.wind.y != last.y) << frame;
        // A gust turns the vector but keeps its length, here 390.625.
        EXPECT_NEAR(std::sqrt(state.wind.x * state.wind.x + state.wind.y * state.wind.y + state.wind.z * state.wind.z),
                    100 * 1000 / 256.0f, 1e-2f);
        last = state.wind;
    }
    // Back out: the change of settings pushes the still wind once, then nothing.
    Update(0, 0);
    ModelGetTestState(&state);
    EXPECT_NEAR(state.wind.x, 0, 1e-3f);
    EXPECT_NEAR(state.wind.y, 200 * 1000 / 256.0f, 1e-2f);
    // The marker goes back in because the still wind was already pushed; a second push of the same
    // vector could not be seen otherwise.
    ModelSetWind(marker);
    Update(0, 0);
    ModelGetTestState(&state);
    EXPECT_EQ(state.wind.x, 9.0f);
    // Sway is the wind's speed over 800: 781.25 / 800 is about 0.977.
    EXPECT_FLOAT_EQ(EnvGetWindSway(m_env), 200 * 1000 / 256.0f / 800);
}

TEST_F(EnvTest, AVerticalWindGivesTheWaterNoDirection) {
    Writer w;
    // The second value tilts the wind: 64, a quarter turn, makes it fully vertical and leaves no
    // horizontal part to normalise.
    w.winds[0] = {0, 64, 0, 10};
    w.winds.push_back({0, 0, 0, 20});
    w.locals.push_back(Circle(0, 0, 100, 200));
    w.locals[0].row.index[WIND] = 1;
    MapWater* water = MapWaterCreate();
    // The scroll is kept in statics, so it must start from zero here whatever ran before.
    MapWaterResetStatics();
    ASSERT_TRUE(Load(w, u"", water));
    // The pattern scrolls along the wind by wind x seconds x 0.01 x patternSpeed (1).
    float pattern[2], perturb[2];
    Update(0, 0, 0.25f, water); // the region's flat wind
    MapWaterGetScroll(pattern, perturb);
    // The region's speed of 20 does not appear: the water gets a direction of length 1, and 0.25
    // seconds x 0.01 gives 0.0025.
    EXPECT_FLOAT_EQ(pattern[0], 0.25f * 0.01f);
    EXPECT_EQ(pattern[1], 0.0f);
    Update(3000, 0, 0.25f, water); // back to the global, vertical wind
    float after[2];
    MapWaterGetScroll(after, perturb);
    EXPECT_EQ(after[0], pattern[0]) << "a vertical wind moves nothing on the water";
    EXPECT_EQ(after[1], 0.0f);
    // The environment was loaded with this water, so it goes first. Clearing m_env leaves the
    // fixture no pointer to a destroyed object.
    EnvDestroy(m_env);
    m_env = nullptr;
    MapWaterDestroy(water);
    ModelTestState state;
    ModelGetTestState(&state);
    EXPECT_NEAR(state.wind.z, 10 * 1000 / 256.0f, 1e-2f) << "the vertical vector is still pushed";
}

} // namespace

} // namespace EnvBlendTestLocal
