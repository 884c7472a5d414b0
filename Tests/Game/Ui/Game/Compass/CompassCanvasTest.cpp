// The canvas: world points on the disc and back (far points on the rim), the centre and
// the rotation each frame (the camera's heading, the lock, an observer's glide), and the
// pings: their life of 3 s, the agent they follow, the limit of eight, the sound only
// while the compass is seen, and how they look as they age.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include "Engine/Frame/Frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace CompassCanvasTestLocal {

TEST(CompassGeometry, AWorldPointOnTheCanvasAndFarPointsOnTheRim) {
    const CompassRect rect = {0, 0, 256, 256};
    const MathVec2 centre = {1000, -500}, north = {0, 1}, east = {1, 0};
    const struct {
        const char* name;
        MathVec2 rotation, world;
        float limit;
        bool inside;
        MathVec2 want;
    } cases[] = {
        {"the centre", north, {1000, -500}, COMPASS_FLAG_LIMIT, true, {128, 128}},
        {"4500 east at the rim", north, {5500, -500}, COMPASS_FLAG_LIMIT, true, {232, 128}},
        {"6000 north", north, {1000, 5500}, COMPASS_FLAG_LIMIT, false, {128, 232}},
        {"6000 south-west", north, {1000 - 4242.6407f, -500 - 4242.6407f}, COMPASS_FLAG_LIMIT, false,
         {128 - 73.539105f, 128 - 73.539105f}},
        {"looking east, north is left", east, {1000, 2000}, COMPASS_FLAG_LIMIT, true, {128 - 57.7778f, 128}},
        {"a ping's limit is smaller", north, {1000, 3400}, COMPASS_PING_LIMIT, true, {128, 128 + 90.1333f}},
        {"a ping beyond it", north, {1000, 3700}, COMPASS_PING_LIMIT, false, {128, 128 + 96}},
    };
    for (const auto& k : cases) {
        MathVec2 got;
        EXPECT_EQ(k.inside, CompassWorldToCanvas(rect, centre, k.rotation, k.world, k.limit, &got)) << k.name;
        EXPECT_NEAR(k.want.x, got.x, 0.01f) << k.name;
        EXPECT_NEAR(k.want.y, got.y, 0.01f) << k.name;
    }
    // A flag 6000 units away is drawn 104 units from the disc's centre, in its direction.
    MathVec2 rim;
    CompassWorldToCanvas(rect, centre, north, MathVec2{1000 + 3600, -500 + 4800}, COMPASS_FLAG_LIMIT, &rim);
    EXPECT_NEAR(104, std::hypot(rim.x - 128, rim.y - 128), 0.001f);
    EXPECT_NEAR(0.6f, (rim.x - 128) / 104, 0.0001f);
}

TEST(CompassGeometry, AFramePointInTheWorldAndTheDisc) {
    const CompassRect rect = {0, 22, 220, 242};
    const MathVec2 c = {100, 200};
    for (const MathVec2 r : {MathVec2{0, 1}, MathVec2{0.6f, 0.8f}}) {
        // Out and back.
        const MathVec2 world = CompassCanvasToWorld(rect, c, r, FrameVec2{150, 180});
        MathVec2 back;
        CompassWorldToCanvas(rect, c, r, world, COMPASS_FLAG_LIMIT, &back);
        EXPECT_NEAR(150, back.x, 0.01f);
        EXPECT_NEAR(180 - 22, back.y, 0.01f);
    }
    EXPECT_TRUE(CompassDiscHit(rect, FrameVec2{110, 132}));
    EXPECT_TRUE(CompassDiscHit(rect, FrameVec2{110 + 89, 132}));
    EXPECT_FALSE(CompassDiscHit(rect, FrameVec2{110 + 89.4f, 132}));
    EXPECT_FALSE(CompassDiscHit(rect, FrameVec2{2, 24}));
}

TEST_F(CompassTest, TheRotationFollowsTheCameraUnlessLockedAndTheObserversCentreGlides) {
    TwoHeroes();
    s_game.agents[1] = {300, 400};
    const uint32_t compass = MakeCompass();
    Compass* c = CompassGet(compass);
    EXPECT_EQ(300, c->m_centre.x) << "the player's centre jumps";
    EXPECT_EQ(400, c->m_centre.y);

    s_game.look[0] = 3;
    s_game.look[1] = 4;
    Step();
    EXPECT_NEAR(0.6f, c->m_heading.x, 0.01f);
    EXPECT_NEAR(0.8f, c->m_heading.y, 0.01f);
    // A look straight down keeps the last heading.
    s_game.look[0] = 0.01f;
    s_game.look[1] = 0.01f;
    Step();
    EXPECT_NEAR(0.6f, c->m_heading.x, 0.01f);

    // Rotation as the canvas draws it: a flag 1000 east of the player.
    c->m_canvas->SetFlag(21, CharCliPoint{1300, 400, 0, 0}, false);
    const auto flagAt = [&] {
        MathVec2 p;
        const MathVec2 r = s_game.locked ? MathVec2{0, 1} : c->m_heading;
        CompassWorldToCanvas(c->m_canvas->Rect(), MathVec2{c->m_centre.x, c->m_centre.y}, r, MathVec2{1300, 400},
                             COMPASS_FLAG_LIMIT, &p);
        return p;
    };
    const MathVec2 turned = flagAt();
    s_game.locked = true;
    Step();
    const MathVec2 locked = flagAt();
    EXPECT_GT(locked.x, turned.x + 2) << "locked, east is right";

    // An observer's centre glides towards the target.
    s_game.observer = true;
    s_game.agents[1] = {1300, 400};
    Step(0.1f);
    EXPECT_GT(c->m_centre.x, 300);
    EXPECT_LT(c->m_centre.x, 1300);
}

TEST_F(CompassTest, APingOfAgeThreeSecondsIsStillDrawnAndGoesOnTheNextFrame) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    const int32_t ping[3] = {2, 3, (int32_t)0xFF00FF00};
    FrameBroadcastMessage(0x1000009d, ping, nullptr);
    ASSERT_EQ(1u, canvas->Pings().size());
    EXPECT_EQ(192, canvas->Pings()[0].x);
    EXPECT_EQ(288, canvas->Pings()[0].y);
    for (int i = 0; i < 6; ++i)
        canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.5f);
    ASSERT_EQ(1u, canvas->Pings().size());
    EXPECT_EQ(3.0f, canvas->Pings()[0].age);
    canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.0001f);
    EXPECT_TRUE(canvas->Pings().empty());
}

TEST_F(CompassTest, AFollowingPingGoesWithItsAgentInTheSameFrame) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    const uint32_t change[3] = {7, 22, 0};
    FrameBroadcastMessage(0x10000113, change, nullptr);
    const uint32_t cleared[3] = {7, 0, 22};
    FrameBroadcastMessage(0x10000113, cleared, nullptr);
    ASSERT_EQ(1u, canvas->Pings().size()) << "a cleared target pings nothing";
    EXPECT_EQ(COMPASS_PING_AGENT_COLOUR, canvas->Pings()[0].colour);
    s_game.agents[22] = {40, 50};
    canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.1f);
    EXPECT_EQ(40, canvas->Pings()[0].x) << "it follows";
    s_game.agents.erase(22);
    canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.1f);
    EXPECT_TRUE(canvas->Pings().empty());
}

TEST_F(CompassTest, NinePingsShowEightAndTheSoundPlaysOnlyWhileTheCompassIsSeen) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t ping[3] = {i, 0, (int32_t)0xFFFFFFFF};
        FrameBroadcastMessage(0x1000009d, ping, nullptr);
        canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.3f);
    }
    EXPECT_EQ(8u, canvas->Pings().size());
    EXPECT_EQ(8u, s_game.pingSounds);
    for (int i = 0; i < 4; ++i)
        canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 1.0f);
    ASSERT_TRUE(canvas->Pings().empty());
    FrameShow(compass, 0);
    const int32_t ping[3] = {0, 0, (int32_t)0xFFFFFFFF};
    FrameBroadcastMessage(0x1000009d, ping, nullptr);
    EXPECT_EQ(1u, canvas->Pings().size());
    EXPECT_EQ(8u, s_game.pingSounds) << "hidden: no sound";
}

TEST(CompassPingLook, RingSizeAlphaAndSpotAsThePingAges) {
    const uint32_t colour = 0xC8102030; // alpha 200
    const struct {
        float age;
        bool follows;
        CompassPingLook want;
    } cases[] = {
        // f = 0.5: fade 0.75; the ring is half the disc, a followed one a quarter.
        {0.5f, false, {150, 1 / 0.5f, 200}},
        {0.5f, true, {150, 2 / 0.5f, 200}},
        // After the first second the ring grows to 0.4 of the disc.
        {1.5f, false, {150, 1 / (0.5f * 0.4f), 200}},
        // After two seconds the spot fades with the ring.
        {2.5f, false, {150, 1 / (0.5f * 0.4f), 150}},
        // f = 0: the smallest ring.
        {0.0f, false, {200, 1 / 0.001f, 200}},
    };
    for (const auto& k : cases) {
        const CompassPingLook got = CompassPingLookAt(k.age, k.follows, colour);
        EXPECT_EQ(k.want.ringAlpha, got.ringAlpha) << k.age;
        EXPECT_FLOAT_EQ(k.want.ringScale, got.ringScale) << k.age;
        EXPECT_EQ(k.want.spotAlpha, got.spotAlpha) << k.age;
    }
}

} // namespace CompassCanvasTestLocal
