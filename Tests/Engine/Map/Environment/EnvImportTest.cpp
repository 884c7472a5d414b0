// The Environment chunk's import: the decodings of the setting tables, the sky entry
// of either size, group masks, radii, tags and polygons; and chunks that must fail,
// each logged and leaving nothing interned.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>

namespace EnvImportTestLocal {

namespace {

// Angles in the chunk are bytes with 256 steps to the full turn, so the expected values below take
// the form byte x 2 x kPi / 256.
constexpr float kPi = 3.14159265358979f;

using Writer = EnvChunkWriter;

// One local region per test that overrides the tables' entry 1.
Writer TwoEntries() {
    Writer w;
    w.clouds.push_back({128, 64, 2500, 255, 32, 0});
    w.posts.push_back({51, 128, 255, {1, 2, 3}});
    w.hazes.push_back({{10, 20, 30}, 100, 9000, -5, 7});
    w.lights.push_back({{1, 2, 3}, 128, {4, 5, 6}, 64});
    w.auxes.push_back(1);
    Writer::Sky sky;
    sky.dome2Scale = 64;
    // Texture fields are indexes into kNames: 0 is Water.dds, 1 Aux.dds, 2 Sky0.dds and 3
    // Disc.dds. The order of that list and these numbers have to change together.
    sky.texture0 = 2;
    sky.discTexture = 3;
    sky.hazeHeight = 128;
    sky.scroll0 = 0;
    sky.scroll1 = 49152;
    sky.discSize = 32;
    sky.hazeOffset = 192;
    w.skies.push_back(sky);
    Writer::Water water;
    water.type = 3;
    // Has more bits set than the import keeps, to show that the surplus is masked off.
    water.flags = 0xFD;
    water.level = -120.5f;
    water.color0 = 0x11223344;
    water.texture0 = 0;
    w.waters.push_back(water);
    w.winds.push_back({64, 65, 128, 200});
    Writer::Local local;
    // Index 0 in a row means no override, so pointing the whole row at entry 1 makes the region
    // override the groups its row covers.
    for (uint16_t& index : local.row.index)
        index = 1;
    local.x = -300;
    local.y = 400;
    local.inner = 100;
    local.outer = 500;
    w.locals.push_back(local);
    return w;
}

const std::u16string kNames = Writer::Names({u"Water.dds", u"Aux.dds", u"Sky0.dds", u"Disc.dds"});

TEST_F(EnvTest, EveryTableEntryDecodes) {
    ASSERT_TRUE(Load(TwoEntries(), kNames));
    ASSERT_EQ(m_env->envArray.Count(), 1u);
    const EnvParams& p = m_env->envArray[0]->params;
    // Fractions are a byte over 256, not 255, so a byte of 255 gives 0.996 and never a full 1.
    // Scroll speeds are 16-bit words centred on 32768: 0 becomes -1 and 49152 becomes (49152 -
    // 32768) / 32768 = 0.5. Radii are stored squared, 100 as 10000.
    struct Case {
        const char* field;
        float actual, expected;
    } cases[] = {
        {"cloudOpacity", p.cloudOpacity, 0.5f},
        {"cloudTerrainFade", p.cloudTerrainFade, 0.25f},
        {"cloudAltitude", p.cloudAltitude, 2500},
        {"cloudScale", p.cloudScale, 1 + 255 * 15 / 256.0f},
        {"cloudSpeed", p.cloudSpeed, 0.125f},
        {"bloom", p.bloom, 51 / 256.0f},
        {"tint1", p.tint1, 255 / 256.0f},
        {"hazeFar", p.hazeFar, 9000},
        {"hazeHeight0", p.hazeHeight0, -5},
        {"ambientIntensity", p.ambientIntensity, 0.5f},
        {"sunIntensity", p.sunIntensity, 0.25f},
        {"skyDome2Scale", p.skyDome2Scale, 0.25f},
        {"skyHazeHeight", p.skyHazeHeight, 0.5f},
        {"skyScrollSpeed0", p.skyScrollSpeed0, -1},
        {"skyScrollSpeed1", p.skyScrollSpeed1, 0.5f},
        {"skyHazeOffset (16-byte entry)", p.skyHazeOffset, 0.75f},
        {"sunDiscSize", p.sunDiscSize, 0.125f},
        {"waterLevel", p.waterLevel, -120.5f},
        {"windAzimuth", p.windAzimuth, kPi / 2},
        {"windElevation 65", p.windElevation, 65 * 2 * kPi / 256 - 2 * kPi},
        {"windGust", p.windGust, 0.5f},
        {"windStrength", p.windStrength, 200 * 1000 / 256.0f},
        {"innerRadiusSq", p.innerRadiusSq, 10000},
        {"outerRadiusSq", p.outerRadiusSq, 250000},
        {"centerX", p.centerX, -300},
        {"centerY", p.centerY, 400},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.actual, c.expected) << c.field;
    EXPECT_EQ(p.groupMask, 0x1EFu) << "every group but 0x10";
    EXPECT_EQ(p.waterType, 3u);
    EXPECT_EQ(p.waterFlags, 5u) << "bits 0 and 2 of 0xFD; the rest dropped";
    EXPECT_EQ(p.waterColor0, 0x11223344u);
    // Colours are stored blue first: the haze bytes 10, 20, 30 put 30 in red, and the sun's 4, 5,
    // 6 put 4 in blue.
    EXPECT_EQ((int)p.hazeColor.r, 30);
    EXPECT_EQ((int)p.sunColor.b, 4);
    EXPECT_EQ(std::u16string(p.waterTexture0), u"Water.dds");
    EXPECT_EQ(std::u16string(p.auxTexture), u"Aux.dds");
    EXPECT_EQ(std::u16string(p.skyTexture0), u"Sky0.dds");
    EXPECT_EQ(std::u16string(p.sunDiscTexture), u"Disc.dds");
    // Texture fields that TwoEntries leaves at the writer's default must come out as null, not as
    // the first name.
    EXPECT_EQ(p.skyTexture1, nullptr);
    EXPECT_EQ(p.waterTexture1, nullptr);
    // The sun angle is the global environment's own.
    EXPECT_FLOAT_EQ(m_env->global.params.sunAngle, 32 * 2 * kPi / 256);
    // A full mask for the global settings, where the local region above has only the bits of the
    // groups it overrides.
    EXPECT_EQ(m_env->global.params.groupMask, 0xFFFFFFFFu);
}

TEST_F(EnvTest, MinorVersionChoosesTheSkyEntrySize) {
    // Two sky entries: with the wrong entry size the second would be read shifted.
    for (uint16_t minor : {0, 1, 2}) {
        Writer w = TwoEntries();
        w.minor = minor;
        ASSERT_TRUE(Load(w, kNames)) << minor;
        const EnvParams& p = m_env->envArray[0]->params;
        // Minor version 0 has the shorter entry without a haze offset, so the field must read as 0
        // there. From minor 1 on it is 192 / 256 = 0.75.
        EXPECT_FLOAT_EQ(p.skyHazeOffset, minor ? 0.75f : 0.0f) << minor;
        EXPECT_FLOAT_EQ(p.sunDiscSize, 0.125f) << minor;
        EXPECT_FLOAT_EQ(p.skyScrollSpeed1, 0.5f) << minor;
    }
}

TEST_F(EnvTest, AnAllZeroRowOverridesNothingYetHoldsEntryZero) {
    Writer w = TwoEntries();
    // Index 0 sets no bit in the mask, yet the region's settings are still filled from entry 0.
    // The altitude of 777 shows that they were read from the table and not left blank.
    w.locals[0].row = {};
    w.clouds[0].altitude = 777;
    ASSERT_TRUE(Load(w, kNames));
    const EnvParams& p = m_env->envArray[0]->params;
    EXPECT_EQ(p.groupMask, 0u);
    EXPECT_FLOAT_EQ(p.cloudAltitude, 777);
}

// Bytes up to 64, a quarter turn, are taken as they are; larger ones have a full turn subtracted.
// Thus 64 stays 90 degrees, 65 becomes about 91.4 - 360 = -268.6, and 255 becomes about -1.4, just
// below the horizon.
TEST_F(EnvTest, WindElevationFoldsAboveAQuarterTurn) {
    struct Case {
        uint8_t byte;
        float elevation;
    } cases[] = {{0, 0}, {64, kPi / 2}, {65, 65 * 2 * kPi / 256 - 2 * kPi}, {255, 255 * 2 * kPi / 256 - 2 * kPi}};
    for (const Case& c : cases) {
        Writer w = TwoEntries();
        w.winds[1].elevation = c.byte;
        ASSERT_TRUE(Load(w, kNames));
        EXPECT_FLOAT_EQ(m_env->envArray[0]->params.windElevation, c.elevation) << (int)c.byte;
    }
}

TEST_F(EnvTest, PolygonFieldAbsentOrEmptyLoadsAlike) {
    Writer w = TwoEntries();
    ASSERT_TRUE(Load(w, kNames));
    // Taken by value, because the next Load puts another environment in m_env.
    const EnvParams without = m_env->envArray[0]->params;
    w.polygonField = true;
    ASSERT_TRUE(Load(w, kNames));
    const EnvParams& with = m_env->envArray[0]->params;
    EXPECT_EQ(with.centerX, without.centerX);
    EXPECT_EQ(with.outerRadiusSq, without.outerRadiusSq);
    // A polygon field with no polygons in it must leave the region a plain circle, with the centre
    // and radius of its own entry.
    EXPECT_EQ(m_env->envArray[0]->polygon.Count(), 0u);
}

// The polygon replaces the circle of the entry: centre (-300, 400) gives way to the centroid (200,
// 100), and the outer radius becomes the distance from there to the corners, squared as 40000 +
// 10000 = 50000. The inner radius keeps its 100 squared.
TEST_F(EnvTest, APolygonMovesTheCentreToItsCentroid) {
    Writer w = TwoEntries();
    w.polygons.push_back({0, {0, 0, 400, 0, 400, 200, 0, 200}});
    ASSERT_TRUE(Load(w, kNames));
    const EnvRegion& region = *m_env->envArray[0];
    EXPECT_EQ(region.polygon.Count(), 4u);
    EXPECT_FLOAT_EQ(region.params.centerX, 200);
    EXPECT_FLOAT_EQ(region.params.centerY, 100);
    EXPECT_FLOAT_EQ(region.params.outerRadiusSq, 200 * 200 + 100 * 100);
    EXPECT_FLOAT_EQ(region.params.innerRadiusSq, 10000) << "the fade width stays";
}

TEST_F(EnvTest, TagsPointTheirRegions) {
    Writer w = TwoEntries();
    // A tag is its number, the environment's index and its flags. Index 0xFFFF stands for the
    // global environment and reads back as -1.
    w.tags = {{7, 0, 1}, {9, 0xFFFF, 0}};
    ASSERT_TRUE(Load(w, kNames));
    ASSERT_TRUE(m_env->envArray[0]->tag);
    EXPECT_EQ(m_env->envArray[0]->tag->tag, 7u);
    EXPECT_EQ(m_env->envArray[0]->tag->flags, 1u);
    ASSERT_TRUE(m_env->global.tag);
    EXPECT_EQ(m_env->global.tag->index, -1);
}

// Chunks that must not import: each names its fault in the log and leaves no name
// referenced (TearDown checks the table).
TEST_F(EnvTest, BadChunksFailWithNothingLeft) {
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        const char* logged;
    } cases[] = {
        {"water type 4",
         [] {
             Writer w = TwoEntries();
             w.waters[1].type = 4;
             return w.Bytes();
         },
         "water type 4 is not 0 to 3"},
        {"table index beyond its count",
         [] {
             Writer w = TwoEntries();
             // Both light entries have indexes 0 and 1, so 2 is the first one out of range.
             w.locals[0].row.index[3] = 2;
             return w.Bytes();
         },
         "light index 2 beyond its table of 2"},
        {"truncated table", [] { return TwoEntries().Bytes().substr(0, 60); }, "runs past the end of the chunk"},
        {"missing end tag",
         [] {
             Writer w = TwoEntries();
             w.endTag = false;
             return w.Bytes();
         },
         "end tag is missing"},
        {"end tag replaced",
         [] {
             std::string b = TwoEntries().Bytes();
             // The length is unchanged and only the last byte differs, so the end tag has to be
             // compared by value; a check that bytes remain would let it through.
             b.back() = 0x7F;
             return b;
         },
         "end tag is missing"},
        {"name index beyond the block",
         [] {
             Writer w = TwoEntries();
             // The name block holds four names, so 4 is one past the last index.
             w.waters[1].texture1 = 4;
             return w.Bytes();
         },
         "waterTexture1 names 4, beyond the 4 names"},
        {"polygon of no points on a region without points",
         [] {
             Writer w = TwoEntries();
             w.polygons.push_back({0, {}});
             return w.Bytes();
         },
         "has no points"},
        {"polygon for no region",
         [] {
             Writer w = TwoEntries();
             // There is one local region, index 0, so environment 1 does not exist. The polygon
             // itself is a proper triangle, which leaves the index as the only fault.
             w.polygons.push_back({1, {0, 0, 1, 1, 1, 0}});
             return w.Bytes();
         },
         "names environment 1 of 1"},
        {"tag for no region",
         [] {
             Writer w = TwoEntries();
             w.tags = {{3, 1, 0}};
             return w.Bytes();
         },
         "tag 3 names environment 1 of 1"},
        {"signature",
         [] {
             std::string b = TwoEntries().Bytes();
             b[0] ^= 1;
             return b;
         },
         "no environment signature"},
        {"version 15",
         [] {
             std::string b = TwoEntries().Bytes();
             b[4] = 15;
             return b;
         },
         "version is not 16"},
        {"three bytes", [] { return std::string("\x30\x10\x99", 3); }, "no environment signature"},
        {"reader fails, then 255 follows",
         [] {
             // Keeps the first 8 bytes, with the signature and version intact, so the import gets
             // as far as its first table. The message must then name that table, the cloud one,
             // even though bytes still follow.
             std::string b = TwoEntries().Bytes().substr(0, 8);
             b += "\xFF\xFF";
             return b;
         },
         "cloud (tag 0)"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since several expect the same text and an earlier message could
        // satisfy a later check.
        s_log.clear();
        const std::string bytes = c.bytes();
        Environment* env =
            EnvCreateFromData(kRect, (uint32_t)bytes.size(), bytes.data(), kNames.c_str(), nullptr, nullptr);
        EXPECT_EQ(env, nullptr) << c.what;
        // The check above does not end the test, so an environment created by mistake is released
        // here before the name table is counted.
        EnvDestroy(env);
        EXPECT_TRUE(Logged(c.logged)) << c.what << ": " << (s_log.empty() ? "" : s_log.back());
        EXPECT_EQ(EnvNameTableCount(), 0u) << c.what;
    }
}

// Two points enclose no area. The chunk still loads, but positions lying right on the line between
// them get no weight, and after an update the applied haze distance is the global one instead of
// the region's 9000.
TEST_F(EnvTest, ATwoPointPolygonLoadsAndNeverWeighs) {
    Writer w = TwoEntries();
    w.polygons.push_back({0, {-100, 0, 100, 0}});
    ASSERT_TRUE(Load(w, kNames));
    for (float x : {-50.0f, 0.0f, 50.0f}) {
        float weight = -1;
        EXPECT_FALSE(EnvRegionWeight(*m_env->envArray[0], x, 0, &weight)) << x;
    }
    Update(0, 0);
    EXPECT_EQ(m_env->applied.hazeFar, m_env->global.params.hazeFar);
}

// The two spellings must give the same pointer, so a name can be compared by address after import.
// The count finds the entry under a third spelling.
TEST_F(EnvTest, NamesAreSharedIgnoringCase) {
    Writer w = TwoEntries();
    w.waters[0].texture0 = 4; // "water.DDS", the same name as entry 1's
    ASSERT_TRUE(Load(w, Writer::Names({u"Water.dds", u"Aux.dds", u"Sky0.dds", u"Disc.dds", u"water.DDS"})));
    EXPECT_EQ(m_env->global.params.waterTexture0, m_env->envArray[0]->params.waterTexture0);
    // The global region, the local one's water and cloud textures, and what the attach applied.
    EXPECT_EQ(EnvNameRefCount(u"WATER.dds"), 4u);
}

} // namespace

namespace {

// Every release needs an intern before it; releasing a name that is not in the table stops at the
// assertion on obj instead of passing unnoticed.
TEST(EnvNameDeathTest, ReleasingANameNeverInternedIsReported) {
    EXPECT_ASSERT_DEATH(EnvNameRelease(u"Never.dds"), "obj");
}

} // namespace

} // namespace EnvImportTestLocal
