// The fireworks show's rules: launches on the first update, the live-event limit, the one
// light carrier, fades and sizes, launch points, the C-runtime random vectors, the squares
// written into the vertex sets, and the show's sound.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Map/Environment/EnvFireworksLocal.h"
#include "Engine/Sound/Sound.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace EnvFireworksTestLocal {

// The fixture drives one show by hand: both random generators are seeded, a show with null
// textures and no sound is created, and the tests step it with Update or feed it through
// EnvFireworksLaunch and EnvFireworksAddParticle. They then read its particle groups, event list,
// light record and vertex sets directly. The live-event count belongs to no single show, so it
// must be zero before and after a test, and a test that makes a second show has to destroy it
// itself. The EnvFireworksParticle and EnvFireworksDraws suites need no show and call the free
// functions alone.
class EnvFireworksTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        // Two separate generators feed the show: this one is behind the launch points, the
        // C-runtime one behind the random vectors. Both are seeded before creation so that a run
        // repeats.
        RandomSetSeeds(0x1234, 0x5678);
        RandomCrtSetSeed(1);
        ASSERT_EQ(EnvFireworksLiveEvents(), 0u);
        const HGrTexture none[4] = {};
        m_show = EnvFireworksCreate(none, nullptr, 0);
        ASSERT_TRUE(m_show);
    }
    void TearDown() override {
        // The show goes first, because the count checked next covers live events whoever owns
        // them.
        EnvFireworksDestroy(m_show);
        EXPECT_EQ(EnvFireworksLiveEvents(), 0u) << "every event dies with its show";
        EnvTest::TearDown();
    }
    // The viewer stands at the origin looking along -y. Height is negative z, so a particle at z =
    // -1000 is above the viewer.
    void Update(float elapsed) {
        const float focus[3] = {0, 0, 0}, view[3] = {0, -1, 0};
        EnvFireworksUpdate(m_show, elapsed, focus, view);
    }
    // No launch for a long while: a test that wants only its own particles.
    void Quiet() {
        for (float& t : m_show->kindTimers)
            t = 1e9f;
    }
    // The record keeps the light's direction in position, and its colour in the order blue, green,
    // red.
    const GrLightRecord& Light() const { return IGrLightDeref(m_show->light)->m_record; }
    // Counts by walking this show's own linked list, which lets a test compare it with the global
    // count from EnvFireworksLiveEvents.
    unsigned Events() const {
        unsigned n = 0;
        for (FireworkEvent* e = m_show->eventsHead; e; e = e->m_next)
            ++n;
        return n;
    }

    EnvFireworks* m_show = nullptr;
};

// Velocity, fadeIn and hold stay zero, so the particle keeps its place and starts to fade from its
// first moment. A test can then work out position, size and alpha from the age alone.
FireworkParticle At(float x, float y, float z, float lifetime) {
    FireworkParticle p = {};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.lifetime = lifetime;
    p.size0 = 100;
    p.size1 = 300;
    p.colour = 0x80FF8040;
    return p;
}

TEST_F(EnvFireworksTest, TheFirstUpdateFiresAllThreeKinds) {
    EXPECT_EQ(Light().color[0] + Light().color[1] + Light().color[2], 0.0f) << "black at creation";
    EXPECT_EQ(Light().position[2], 1.0f) << "facing (0, 0, 1)";
    Update(1.0f / 30);
    // Kind 0 leaves a particle in group 0 and no event behind; kinds 1 and 2 leave a rocket each,
    // whose trail goes to group 2.
    ASSERT_EQ(m_show->particles[0].Count(), 1u) << "one flash particle";
    EXPECT_EQ(m_show->particles[0][0].drivesLight, 1u) << "the flash takes the free light";
    EXPECT_EQ(m_show->particles[0][0].lifetime, 0.6f);
    ASSERT_EQ(Events(), 2u) << "the flash ended at once, the two rockets fly";
    unsigned puffs = 0;
    for (FireworkEvent* e = m_show->eventsHead; e; e = e->m_next) {
        const FireworkRocket* rocket = dynamic_cast<const FireworkRocket*>(e);
        ASSERT_TRUE(rocket);
        EXPECT_EQ(rocket->m_start[2], 0.0f) << "from ground level";
        EXPECT_EQ(rocket->m_start[0], rocket->m_end[0]);
        EXPECT_EQ(rocket->m_start[1], rocket->m_end[1]) << "under its launch point";
        EXPECT_LT(rocket->m_end[2], 0.0f);
        // One puff at the rocket after 1/30 s of its one-second flight.
        const FireworkParticle& puff = m_show->particles[2][puffs++];
        // The rocket climbs in a straight line from z = 0 to its end height, so after 1/30 s of a
        // one-second flight it has covered 1/30 of that height. Puffs lie in group 2 in the same
        // order as the rockets in the list, which is why one counter can index them.
        EXPECT_FLOAT_EQ(puff.position[2], rocket->m_end[2] * (1.0f / 30));
        EXPECT_EQ(puff.colour, 0x30FFFFFFu);
    }
    EXPECT_EQ(m_show->particles[2].Count(), 2u);
    EXPECT_TRUE(dynamic_cast<const FireworkRingRocket*>(m_show->eventsHead)) << "kinds in table order";
    EXPECT_TRUE(dynamic_cast<const FireworkSphereRocket*>(m_show->eventsTail));
    // A timer that has fired must be set again to a positive wait, otherwise its kind would launch
    // on the next update too.
    for (float t : m_show->kindTimers)
        EXPECT_GT(t, 0.0f);
    EXPECT_LT(m_show->kindTimers[0], 5.0f);
    EXPECT_LT(m_show->kindTimers[1], 3.0f);
}

TEST_F(EnvFireworksTest, ANewEventIsKeptOnlyWhileFewerThanTwentyLive) {
    // Nothing launches by itself and Update is not called, so no rocket ends its flight and the
    // count moves only with the calls below.
    Quiet();
    while (EnvFireworksLiveEvents() < 18)
        ASSERT_EQ(EnvFireworksLaunch(m_show, 1), 1);
    EXPECT_EQ(EnvFireworksLaunch(m_show, 2), 1) << "18 live: the 19th is kept";
    EXPECT_EQ(EnvFireworksLiveEvents(), 19u);
    // The newcomer counts itself: 18 live plus one makes 19, which is below twenty and stays,
    // while 19 plus one makes 20 and is refused with a return of 0.
    EXPECT_EQ(EnvFireworksLaunch(m_show, 1), 0) << "19 live: the new one is destroyed at once";
    EXPECT_EQ(EnvFireworksLiveEvents(), 19u);
    EXPECT_EQ(Events(), 19u);
    // The limit holds for the flash kind as well, although it would end at once.
    EXPECT_EQ(EnvFireworksLaunch(m_show, 0), 0);
}

TEST_F(EnvFireworksTest, OneCarrierDrivesTheLightAndItsDeathTurnsItBlack) {
    Quiet();
    // The last argument asks for the light. Both particles ask, and the order of these two calls
    // decides who gets it.
    EnvFireworksAddParticle(m_show, 0, At(0, -1000, -1000, 1.0f), 1);
    EnvFireworksAddParticle(m_show, 1, At(500, 0, -500, 3.0f), 1);
    ASSERT_EQ(m_show->lightOwned, 1u);
    EXPECT_EQ(m_show->particles[0][0].drivesLight, 1u);
    EXPECT_EQ(m_show->particles[1][0].drivesLight, 0u) << "the light was taken";
    Update(0.5f); // fade 1 (no fade-in, no hold: 1 - 0.5)
    // Colour 0x80FF8040 at 2.0 x 0.5: blue 0x40, green 0x80, red 0xFF.
    EXPECT_FLOAT_EQ(Light().color[0], 64.0f / 255);
    EXPECT_FLOAT_EQ(Light().color[1], 128.0f / 255);
    EXPECT_FLOAT_EQ(Light().color[2], 1.0f);
    EXPECT_FLOAT_EQ(Light().position[1], 0.70710677f) << "from the particle towards the viewer";
    EXPECT_FLOAT_EQ(Light().position[2], 0.70710677f);
    // The carrier's age reaches 1.1 s, past its lifetime of 1 s, while the group 1 particle lives
    // for 3 s. Removing the carrier must also clear lightOwned, or no later particle could take
    // the light.
    Update(0.6f);
    EXPECT_EQ(m_show->particles[0].Count(), 0u);
    EXPECT_EQ(m_show->lightOwned, 0u);
    EXPECT_EQ(Light().color[0] + Light().color[1] + Light().color[2], 0.0f) << "black until the next carrier";
    Update(0.1f);
    EXPECT_EQ(Light().color[2], 0.0f) << "the surviving particle never asked again";
    // The light is requested only when a particle is added, so it takes a new particle, in
    // whichever group, to light it again.
    EnvFireworksAddParticle(m_show, 3, At(0, -10, 0, 1.0f), 1);
    EXPECT_EQ(m_show->particles[3][0].drivesLight, 1u) << "the next asker takes it";
}

TEST(EnvFireworksParticle, FadeAndSizeOverTheLife) {
    FireworkParticle p = {};
    p.lifetime = 2.0f;
    p.fadeIn = 0.1f;
    p.hold = 0.3f;
    p.size0 = 100;
    p.size1 = 1000;
    const struct {
        float age, fade, size;
    } cases[] = {
        {0.0f, 0.0f, 100},     {0.1f, 0.5f, 145},  {0.2f, 1.0f, 190}, // opaque from 10 %
        {0.79f, 1.0f, 455.5f}, {0.8f, 1.0f, 460},                    // to 40 %
        {1.4f, 0.5f, 730},     {2.0f, 0.0f, 1000}, {3.0f, 0.0f, 1000}, // linear to 0, clamped after
    };
    for (const auto& c : cases) {
        p.age = c.age;
        EXPECT_NEAR(EnvFireworksParticleFade(p), c.fade, 1e-5) << c.age;
        EXPECT_NEAR(EnvFireworksParticleSize(p), c.size, 1e-3) << c.age;
    }
    FireworkParticle flash = {};
    flash.lifetime = 0.6f;
    flash.age = 0.3f;
    flash.size0 = 250;
    flash.size1 = 5000;
    // Half of its life gone: 250 + 4750 x 0.5 = 2625.
    EXPECT_FLOAT_EQ(EnvFireworksParticleSize(flash), 2625.0f);
}

// The horizontal distance stays at 14036 whatever the elevation, so the points lie on an upright
// half cylinder and not on a dome. Only the height varies, as 14036 times the sine of the
// elevation, from about 2738 to 13349.
TEST(EnvFireworksDraws, LaunchPointsLieAboveOnTheHalfCircle) {
    RandomSetSeeds(7, 11);
    for (unsigned i = 0; i < 2000; ++i) {
        float p[3];
        EnvFireworksLaunchPoint(p);
        const float azimuth = std::atan2(p[1], p[0]);
        EXPECT_LT(p[2], 0.0f);
        EXPECT_LE(p[1], 0.0f);
        EXPECT_GE(azimuth, -3.1415927f);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 14036.0f, 0.02f);
        // Elevation from pi/16 up to 2 pi / 5.
        EXPECT_GE(-p[2], 14036.0f * std::sin(3.1415927f / 16) - 0.01f);
        EXPECT_LT(-p[2], 14036.0f * std::sin(2 * 3.1415927f / 5) + 0.01f);
    }
}

TEST(EnvFireworksDraws, RandomVectorsFollowTheFifteenBitGenerator) {
    uint32_t state = 1;
    // The test's own copy of the generator: the state advances by a multiply and an add, and bits
    // 16 to 30 are the draw. From state 1 the next state is 2745024, which shifted right by 16
    // gives 41.
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    };
    RandomCrtSetSeed(1);
    for (unsigned i = 0; i < 50; ++i) {
        float expected[3];
        // Three draws in the order x, y, z, mapped from 0..32767 to -1..1. The results are
        // compared exactly, so the arithmetic has to run in the same order as in the code under
        // test.
        for (float& c : expected)
            c = (float)next() * 2.0f / 32767.0f - 1.0f;
        // A vector shorter than 0.1 has no dependable direction and is replaced by straight up. No
        // fresh draws are made for it, so the two sequences stay in step for the vectors after it.
        if (expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2] < 0.01f) {
            expected[0] = expected[1] = 0;
            expected[2] = -1;
        }
        float v[3];
        EnvFireworksRandomVector(v);
        EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(expected, expected + 3)) << i;
    }
    // Seed 1's first draws are 41, 18467 and 6334.
    RandomCrtSetSeed(1);
    float v[3];
    EnvFireworksRandomVector(v);
    EXPECT_FLOAT_EQ(v[0], 41.0f * 2 / 32767 - 1);
    EXPECT_FLOAT_EQ(v[1], 18467.0f * 2 / 32767 - 1);
    EXPECT_FLOAT_EQ(v[2], 6334.0f * 2 / 32767 - 1);
}

TEST_F(EnvFireworksTest, SquaresFaceTheViewerWithTheFadedAlpha) {
    Quiet();
    FireworkParticle p = At(0, -5000, -2000, 1.0f);
    p.fadeIn = 0.5f; // at age 0.25: f = 0.5, alpha 0x80 x 127 / 255 = 63
    EnvFireworksAddParticle(m_show, 1, p, 0);
    Update(0.25f); // size 150; viewing along -y: R = (-1, 0, 0), U = (0, 0, -1)
    const CIGrDynaset* set = IGrDynasetDeref(m_show->dynasets[1]);
    ASSERT_EQ(set->m_vertexCount, 4u);
    // The half size is 75. Corner 0 is the centre - 75 R + 75 U, which is x = 75 and z = -2075;
    // the corners then go round by way of +R, and the texture coordinates follow from (0, 0) at
    // the upper left.
    const float corners[4][5] = {{75, -5000, -2075, 0, 0}, {-75, -5000, -2075, 1, 0}, {-75, -5000, -1925, 1, 1},
                                 {75, -5000, -1925, 0, 1}};
    for (unsigned c = 0; c < 4; ++c) {
        // A vertex is raw bytes: position at 0, colour at 12 and texture coordinates at 16, 24
        // bytes in all.
        const uint8_t* v = set->m_vertices.Data() + c * FIREWORK_VERTEX_BYTES;
        float xyz[3], uv[2];
        uint32_t colour;
        memcpy(xyz, v, 12);
        memcpy(&colour, v + 12, 4);
        memcpy(uv, v + 16, 8);
        EXPECT_FLOAT_EQ(xyz[0], corners[c][0]) << c;
        EXPECT_FLOAT_EQ(xyz[1], corners[c][1]) << c;
        EXPECT_FLOAT_EQ(xyz[2], corners[c][2]) << c;
        EXPECT_EQ(uv[0], corners[c][3]) << c;
        EXPECT_EQ(uv[1], corners[c][4]) << c;
        EXPECT_EQ(colour, 0x3FFF8040u) << c;
    }
    // Two triangles that share the edge between corners 1 and 3.
    EXPECT_EQ(std::vector<uint16_t>(set->m_index.begin(), set->m_index.end()),
              (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
}

TEST_F(EnvFireworksTest, RocketsBurstAfterTheirFlightIntoTheirGroups) {
    Quiet();
    // The ring rocket is launched first, so it stands first in the list and its burst asks for the
    // light before the sphere's does.
    ASSERT_EQ(EnvFireworksLaunch(m_show, 1), 1);
    ASSERT_EQ(EnvFireworksLaunch(m_show, 2), 1);
    for (unsigned frame = 0; frame < 30; ++frame)
        Update(1.0f / 30);
    EXPECT_EQ(Events(), 0u) << "both burst at the end of their flight";
    // The ring bursts into group 0 and the sphere into group 1. The trail puffs are in group 2 and
    // don't disturb these counts.
    EXPECT_EQ(m_show->particles[0].Count(), 1u + 60u) << "the ring's flash and its particles";
    EXPECT_EQ(m_show->particles[1].Count(), 100u);
    const FireworkParticle& carrier = m_show->particles[0][60];
    EXPECT_EQ(carrier.drivesLight, 1u) << "the ring's carrier asked first";
    EXPECT_EQ(carrier.size1, 0.0f);
    EXPECT_EQ(m_show->particles[1][99].drivesLight, 0u);
    // The ring's particles fly across its axis at one speed; the sphere's at 2000.
    float speed = 0;
    // Indexes 0 and 60 are left out, the latter being the light's carrier. The ring's speed is
    // drawn at random, so the first particle sets the reference and the tolerance is relative to
    // it.
    for (unsigned i = 1; i < 60; ++i) {
        const float* v = m_show->particles[0][i].velocity;
        const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (i == 1)
            speed = s;
        EXPECT_NEAR(s, speed, speed * 1e-5f) << i;
    }
    EXPECT_GE(speed, 1200.0f);
    EXPECT_LT(speed, 2500.0f);
    const float* v = m_show->particles[1][5].velocity;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 2000.0f, 0.01f);
    const uint32_t colour = m_show->particles[1][0].colour;
    EXPECT_NE(std::find(std::begin(g_fireworkColours[0]), std::end(g_fireworkColours[0]), colour),
              std::end(g_fireworkColours[0]));
}

TEST_F(EnvFireworksTest, TheShowsSoundPlaysOnceWithFlagOne) {
    // The quiet device and the observer must be in place before the show exists, so that its sound
    // is recorded whenever it starts.
    SndUseQuietDeviceForTests(true);
    SndObserverStart();
    const HGrTexture none[4] = {};
    EnvFireworks* show = EnvFireworksCreate(none, u"Show.wav", 1);
    const float focus[3] = {0, 0, 0}, view[3] = {0, -1, 0};
    // One second of updates: the sound must not start again on later ones. The fixture's own show
    // has no sound name, so the single record can only come from this show.
    for (unsigned i = 0; i < 10; ++i)
        EnvFireworksUpdate(show, 0.1f, focus, view);
    ASSERT_EQ(SndObserverCount(), 1u);
    EXPECT_EQ(SndObserverGet(0)->flags, 1u);
    EXPECT_EQ(std::u16string(SndObserverGet(0)->name), u"Show.wav");
    EXPECT_EQ(SndObserverGet(0)->handle, show->sound);
    // This show is destroyed here because TearDown destroys only m_show and then expects no live
    // events.
    EnvFireworksDestroy(show);
    SndObserverStop();
    SndResetForTests();
    SndUseQuietDeviceForTests(false);
}

} // namespace EnvFireworksTestLocal
