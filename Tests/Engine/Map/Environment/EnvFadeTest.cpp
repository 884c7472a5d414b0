// The game layer's requests: fades between tagged environments and fireworks shows
// with their night settings; names stay balanced through both.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Engine/Services/PostProc/PostProc.h"

namespace EnvFadeTestLocal {

namespace {

using Writer = EnvChunkWriter;

// Region 0 tagged 10 (haze entry 1, water texture "Lake"), region 1 tagged 20 (haze
// entry 2, water texture "Sea"), the global environment tagged 30 and sky textures.
Writer Tagged() {
    // Entry 0 of each group stays with the global environment, so region i - 1 uses entry i. The
    // regions lie at x = 1000 and 2000 with a radius of 100: the origin is outside both, and
    // (1000, 0) is the centre of region 0.
    Writer w;
    w.hazes.push_back({{1, 1, 1}, 1000, 2000, 0, 0});
    w.hazes.push_back({{2, 2, 2}, 3000, 4000, 0, 0});
    Writer::Water lake, sea;
    lake.texture0 = 0;
    sea.texture0 = 1;
    w.waters.push_back(lake);
    w.waters.push_back(sea);
    w.skies[0].texture0 = 2;
    w.skies[0].texture1 = 3;
    w.skies[0].texture2 = 4;
    for (uint16_t i = 1; i <= 2; ++i) {
        Writer::Local local;
        local.x = 1000 * i;
        local.inner = 50;
        local.outer = 100;
        local.row.index[2] = i;
        local.row.index[6] = i;
        w.locals.push_back(local);
    }
    // Tag, region index, disabled flag; the index 0xFFFF names the global environment.
    w.tags = {{10, 0, 0}, {20, 1, 0}, {30, 0xFFFF, 0}};
    return w;
}

// The order matters: the texture numbers in Tagged() are positions in this list.
const std::u16string kTaggedNames = Writer::Names({u"Lake", u"Sea", u"Sky0", u"Sky1", u"Sky2"});

// Marks both layer sets as built, so that a later invalidation shows.
void MarkLayersBuilt(Environment* env) {
    env->sky.layerKey = {1, {-1, 0}};
    env->clouds.layerKey = {1, {-1, 0}};
}
bool SkyInvalidated(const Environment* env) {
    return env->sky.layerKey.count == -1;
}

bool Called(const char* call) {
    for (unsigned i = 0; i < EnvSeamCallCount(); ++i)
        if (std::string(EnvSeamCall(i)) == call)
            return true;
    return false;
}

// The first tag names the target and the second the source. The settings are copied within the
// call: they are checked without an update in between, although a duration of 2.5 is passed.
TEST_F(EnvTest, FadeCopiesTheSourceSettingsOntoTheTarget) {
    ASSERT_TRUE(Load(Tagged(), kTaggedNames));
    EnvRegion& target = *m_env->envArray[0];
    // A plain copy of the struct takes no reference on the names, as the count of 0 for "Lake"
    // below shows. Its name pointers must not be read after the fade.
    const EnvParams before = target.params;
    MarkLayersBuilt(m_env);
    EnvFade(m_env, 10, 20, 2.5f);
    EXPECT_EQ(target.params.hazeFar, 4000.0f);
    EXPECT_EQ(std::u16string(target.params.waterTexture0), u"Sea");
    EXPECT_EQ(target.params.centerX, before.centerX) << "place and radii stay";
    EXPECT_EQ(target.params.outerRadiusSq, before.outerRadiusSq);
    EXPECT_EQ(target.params.groupMask, before.groupMask);
    EXPECT_EQ(EnvNameRefCount(u"Lake"), 0u) << "the target's old name was released";
    EXPECT_EQ(m_env->clouds.layerKey.count, -1);
    EXPECT_TRUE(SkyInvalidated(m_env));
}

// An unknown source is the one case that leaves the layers alone. In the others the layers are
// invalidated even if nothing is copied, and an unknown target falls back to the global
// environment.
TEST_F(EnvTest, FadeCases) {
    struct Case {
        const char* what;
        uint32_t tagA, tagB;
        float region0Far, globalFar;
        bool invalidates;
        const char* logged;
    } cases[] = {
        {"same tag: nothing copied", 10, 10, 2000, 15000, true, nullptr},
        {"unknown source", 10, 99, 2000, 15000, false, "EnvFade() could not find tagged environment 99"},
        {"global source onto a region", 10, 30, 15000, 15000, true, nullptr},
        {"unknown target: the global one", 77, 20, 2000, 4000, true, nullptr},
        {"global onto itself", 30, 30, 2000, 15000, true, nullptr},
        {"unknown target, global source", 77, 30, 2000, 15000, true, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh load, since a fade overwrites the settings that the next
        // case would compare.
        ASSERT_TRUE(Load(Tagged(), kTaggedNames));
        MarkLayersBuilt(m_env);
        s_log.clear();
        EnvFade(m_env, c.tagA, c.tagB, 0);
        EXPECT_EQ(m_env->envArray[0]->params.hazeFar, c.region0Far) << c.what;
        EXPECT_EQ(m_env->global.params.hazeFar, c.globalFar) << c.what;
        EXPECT_EQ(SkyInvalidated(m_env), c.invalidates) << c.what;
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << c.what;
        }
    }
}

TEST_F(EnvTest, FireworksSwitchToNightAndRestoreEveryByte) {
    ASSERT_TRUE(Load(Tagged(), kTaggedNames));
    // Holds the name pointers too, so the comparison at the end also requires the same names back
    // in place.
    const EnvParams day = m_env->global.params;
    const HGrTexture textures[4] = {};
    EXPECT_EQ(EnvFireworksStart(m_env, textures, nullptr, u"Boom.wav", 1), 1);
    EXPECT_TRUE(Called("EnvSkyLoadTexture(none)")) << "the night sky goes to the sky";
    const EnvParams& night = m_env->global.params;
    EXPECT_FLOAT_EQ(night.ambientIntensity, 0.2f);
    uint32_t sunBits;
    // Compares the exact bits, where EXPECT_FLOAT_EQ would accept neighbouring values.
    memcpy(&sunBits, &night.sunIntensity, 4);
    EXPECT_EQ(sunBits, 0x3F65666Bu);
    EXPECT_EQ((int)night.ambientColor.r, 105);
    EXPECT_EQ((int)night.sunColor.b, 255);
    EXPECT_EQ(night.bloom, 0.6f);
    EXPECT_EQ(night.skyTexture1, nullptr);
    EXPECT_EQ(std::u16string(night.skyTexture0), u"Sky0");
    // The night settings have no second sky texture, so they add no fifth reference. No update has
    // run since the start, so the applied settings still hold the day's name.
    EXPECT_EQ(EnvNameRefCount(u"Sky1"), 4u) << "held by the two regions, the saved settings and what was applied";

    EXPECT_EQ(EnvFireworksStart(m_env, textures, nullptr, u"Boom.wav", 0), 0) << "a show already runs";
    // Lets the night settings reach the applied ones, so that the stop happens after a frame of
    // the show.
    Update(0, 0);
    EnvFireworksStop(m_env);
    EXPECT_EQ(0, memcmp(&m_env->global.params, &day, sizeof(EnvParams))) << "the saved settings, names included";
    EXPECT_EQ(m_env->fireworks, nullptr);
    EnvFireworksStop(m_env); // none runs: only the sky is invalidated
}

TEST_F(EnvTest, DestroyDuringAShowReleasesEverything) {
    ASSERT_TRUE(Load(Tagged(), kTaggedNames));
    const HGrTexture textures[4] = {};
    ASSERT_EQ(EnvFireworksStart(m_env, textures, nullptr, nullptr, 0), 1);
    // Region 1 takes over region 0's settings, so names have changed hands before the environment
    // goes.
    EnvFade(m_env, 20, 10, 0);
    // At the centre of region 0, so the applied settings hold a region's names as well when
    // everything is destroyed.
    Update(1000, 0);
    // Discards what was sent so far; the zeroed haze found below can then come only from the
    // destruction.
    Flushed();
    EnvDestroy(m_env);
    m_env = nullptr;
    EXPECT_EQ(EnvNameTableCount(), 0u);
    EXPECT_NE(Flushed().find("haze color=0x0 near=0 far=0"), std::string::npos);
    PostProcBaseSettings post;
    PostProcGetBaseSettings(&post);
    // The show had set the global bloom to 0.6, and nothing of it may outlive the environment.
    EXPECT_EQ(post.bloom, 0.0f);
}

} // namespace

} // namespace EnvFadeTestLocal
