// The agents' dots, the highlight, the heading arrow, the quest star and its burst on a
// compass of 220 x 242 (the component square (0, 22)-(220, 242)), the player agent 1 at
// the origin.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include "Engine/Gr/GrGeoLocal.h"

#include <gtest/gtest.h>

namespace CompassTargetTestLocal {

// Steps a whole compass and reads back what its target component prepared for drawing. These
// constants are filter words, the keys under which s_game.filters lists matching agents. A test
// fills s_game, calls Make, then Step, then reads, because dots and highlight follow the game with
// a step; clearing the quest and starting a burst take effect at once. Expected positions rest on
// one scale: 0.40625 of the square's side stands for 4500 world units.
constexpr uint32_t kFoes = 0xFC0008, kAllies = 0x1F8D0, kOthers = 0x801;

// Agent 1 is the focus and stands at the origin, so another agent's world position is also its
// offset from the compass's centre.
class CompassTargetTest : public CompassTest {
protected:
    void SetUp() override {
        CompassTest::SetUp();
        s_game.focusAgent = 1;
        s_game.agents[1] = {0, 0};
    }
    // Has to run before Side, Ry or a look at the compass's children, which go through m_compass;
    // that is 0 until then.
    CompassTarget* Make() {
        m_compass = MakeCompass();
        return (CompassTarget*)CompassGet(m_compass)->m_target;
    }
    static std::vector<uint32_t> DotAgents(const CompassTarget* t) {
        std::vector<uint32_t> out;
        for (const CompassTarget::Dot& dot : t->Dots())
            out.push_back(dot.agent);
        return out;
    }
    // The payload ends with this call, so the compass has to take what it needs during the
    // broadcast.
    static void Quest(uint32_t id, float x, float y) {
        const CharCliQuestMsg msg = {id, x, y, 0, 0, 1, 0};
        FrameBroadcastMessage(0x1000014f, &msg, nullptr);
    }
    // The component square's side as laid out (220 in UI units, after the screen's rounding).
    float Side() const {
        const CompassRect& r = CompassGet(m_compass)->m_canvas->Rect();
        return r.x1 - r.x0;
    }
    // The rotation's y as the camera's heading normalised it.
    float Ry() const { return CompassGet(m_compass)->m_heading.y; }
    uint32_t m_compass = 0;
};

// The limit of 4500 is inclusive and measured along the radius: agent 7 has 3181.98 on both axes,
// just under 4500 together. The dots keep the order of the filter's list.
TEST_F(CompassTargetTest, AgentsAtTheRimAreDrawnAndBeyondItNot) {
    s_game.filters[kFoes] = {5, 6, 7};
    s_game.agents[5] = {4500, 0};      // exactly on the rim
    s_game.agents[6] = {0, -4501};     // just beyond
    s_game.agents[7] = {3181.98f, 3181.98f}; // 4499.99 away
    CompassTarget* t = Make();
    Step();
    EXPECT_EQ((std::vector<uint32_t>{5, 7}), DotAgents(t));
    // On the rim x is 0.5 + 0.40625 = 0.90625 of the side, about 199.4 of 220. Ry is a factor
    // because the normalised heading may be a rounding step away from 1.
    EXPECT_NEAR((0.5f + 0.40625f * Ry()) * Side(), t->Dots()[0].x, 0.01f);
}

// The player is listed under kOthers in both cases, so it is the lock that keeps it from becoming
// a dot.
TEST_F(CompassTargetTest, LockedThePlayerIsTheArrowUnlockedADotAtTheCentre) {
    s_game.filters[kOthers] = {1};
    s_game.look[0] = 1;
    s_game.look[1] = 0;
    CompassTarget* t = Make();
    const struct {
        bool locked;
        bool dot, arrow;
    } cases[] = {{true, false, true}, {false, true, false}};
    for (const auto& k : cases) {
        s_game.locked = k.locked;
        Step();
        EXPECT_EQ(k.dot, !t->Dots().empty()) << (k.locked ? "locked" : "unlocked");
        EXPECT_EQ(k.arrow, t->ArrowShown()) << (k.locked ? "locked" : "unlocked");
        if (k.dot) {
            EXPECT_FLOAT_EQ(110, t->Dots()[0].x);
            EXPECT_FLOAT_EQ(110, t->Dots()[0].y);
        }
        if (k.arrow) {
            // The arrow's position includes the square's offset in the frame, 110 + 22 = 132,
            // whereas a dot's y is counted from the square itself.
            EXPECT_FLOAT_EQ(110, t->ArrowAt().x);
            EXPECT_FLOAT_EQ(132, t->ArrowAt().y);
        }
    }
}

// An agent matched by two words is not merged into one dot. The halving goes channel by channel,
// FF to 7F, 80 to 40 and 40 to 20, while the alpha C0 stays.
TEST_F(CompassTargetTest, AnAgentOfTwoFilterWordsIsDrawnTwiceInItsStyles) {
    s_game.filters[kFoes] = {9};
    s_game.filters[kAllies] = {9};
    s_game.agents[9] = {1000, 0};
    s_game.agentColours[9] = 0xC0FF8040;
    CompassTarget* t = Make();
    Step();
    ASSERT_EQ(2u, t->Dots().size());
    EXPECT_EQ(1u, t->Dots()[0].style);
    EXPECT_EQ(0xC07F4020u, t->Dots()[0].colour) << "style bit 0 halves the colour, not the alpha";
    EXPECT_EQ(2u, t->Dots()[1].style);
    EXPECT_EQ(0xC0FF8040u, t->Dots()[1].colour);
}

// Dots keep their size on the canvas whatever the range: agents closer than about 520
// world units (a dot's width) overlap, and each still has its own quad and colour.
TEST_F(CompassTargetTest, CloseAgentsGetAQuadEachOfTheDotsSize) {
    // A foe and an ally are used so that the two quads differ in colour and shape as well as in
    // place.
    s_game.filters[kFoes] = {5};
    s_game.filters[kAllies] = {6};
    s_game.agents[5] = {1000, 0};
    s_game.agents[6] = {1000, 200};
    s_game.agentColours[5] = 0xFFFF8040;
    s_game.agentColours[6] = 0xFF40FF80;
    CompassTarget* t = Make();
    Step();
    ASSERT_EQ(2u, t->Dots().size());
    const CIGrDynaset* d = IGrDynasetDeref(t->DotDynaset());
    ASSERT_EQ(8u, d->m_vertexCount);
    const CompassVertex* v = (const CompassVertex*)d->m_vertices.Data();
    // Half a dot is 6/256 of the side, about 5.16 units. y0 is added below because dots are placed
    // within the square but vertices within the frame.
    const float half = Side() * 6 / 256, y0 = CompassGet(m_compass)->m_canvas->Rect().y0;
    const struct {
        const char* name;
        uint32_t colour;
        float u0;
    } dots[] = {{"the foe: darker, the round shape", 0xFF7F4020, 0}, {"the ally: the second shape", 0xFF40FF80, 0.5f}};
    for (unsigned i = 0; i < 2; ++i) {
        const CompassTarget::Dot& dot = t->Dots()[i];
        const float x[4] = {dot.x - half, dot.x + half, dot.x - half, dot.x + half};
        const float y[4] = {dot.y + y0 + half, dot.y + y0 + half, dot.y + y0 - half, dot.y + y0 - half};
        // The shapes lie side by side, half the texture's width each, so the style picks u alone
        // and both share the same v range.
        const float u[4] = {dots[i].u0, dots[i].u0 + 0.5f, dots[i].u0, dots[i].u0 + 0.5f};
        const float tv[4] = {0, 0, 0.484375f, 0.484375f};
        for (unsigned k = 0; k < 4; ++k) {
            const CompassVertex& w = v[4 * i + k];
            EXPECT_FLOAT_EQ(x[k], w.x) << dots[i].name << ", vertex " << k;
            EXPECT_FLOAT_EQ(y[k], w.y) << dots[i].name << ", vertex " << k;
            EXPECT_EQ(dots[i].colour, w.colour) << dots[i].name;
            EXPECT_EQ(u[k], w.u) << dots[i].name << ", vertex " << k;
            EXPECT_EQ(tv[k], w.v) << dots[i].name << ", vertex " << k;
        }
    }
    // 200 units apart on a compass of 220: about 4 units, less than a dot's width.
    EXPECT_LT(std::hypot(t->Dots()[0].x - t->Dots()[1].x, t->Dots()[0].y - t->Dots()[1].y), 2 * half);
    // Each quad is two triangles sharing the edge 1-2; the second quad repeats the pattern with 4
    // added.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}),
              std::vector<uint16_t>(d->m_index.Data(), d->m_index.Data() + d->m_index.Count()));
}

// In observer mode the selection is passed over: target 5 is still set in the last case, yet the
// highlight sits on agent 1. The agent at -2000 lies 0.1806 of the side from the centre, at about
// 70.3 of 220.
TEST_F(CompassTargetTest, TheHighlightSitsOnTheSelectedTargetOrTheObservedAgent) {
    s_game.filters[kFoes] = {5};
    s_game.filters[kOthers] = {1};
    s_game.agents[5] = {-2000, 0};
    CompassTarget* t = Make();
    const struct {
        const char* name;
        bool observer;
        uint32_t target;
        bool shown;
        float x;
    } cases[] = {
        {"no target", false, 0, false, 0},
        {"the selected target", false, 5, true, -2000 * 0.40625f / 4500},
        {"observing: the focus agent", true, 5, true, 0},
    };
    for (const auto& k : cases) {
        s_game.observer = k.observer;
        s_game.target = k.target;
        Step();
        EXPECT_EQ(k.shown, t->HighlightShown()) << k.name;
        if (k.shown) {
            EXPECT_NEAR((0.5f + k.x * Ry()) * Side(), t->HighlightAt().x, 0.01f) << k.name;
        }
    }
}

// The alpha is 255 * r / 0.1015625, cut to a whole number and capped at 255, so r = 0.05 gives
// 125.5 and then 125. The divisor is a quarter of the rim's 0.40625.
TEST_F(CompassTargetTest, TheQuestStarFadesNearTheCentreAndSitsOnTheRimWhenFar) {
    const struct {
        float r;
        uint32_t alpha;
    } alphas[] = {{0, 0}, {0.05f, 125}, {0.1f, 251}, {0.1015625f, 255}, {0.3f, 255}};
    for (const auto& k : alphas)
        EXPECT_EQ(k.alpha, CompassQuestAlpha(k.r)) << k.r;

    CompassTarget* t = Make();
    // About 11077 world units, so the case r = 0.05 puts the quest some 554 units away.
    const float unit = 4500 / 0.40625f; // world units of one canvas unit
    const struct {
        const char* name;
        float x;
        uint32_t alpha;
        float u;
    } cases[] = {
        {"at the centre", 0, 0, 0},
        {"at r = 0.05", 0.05f * unit, 125, 0},
        {"at a quarter of the radius", 0.1015625f * unit, 255, 0},
        {"outside: the right half, on the rim", 9000, 255, 0.5f},
    };
    for (const auto& k : cases) {
        Quest(4, k.x, 0);
        Step(0.1f);
        // This holds at the centre too: with alpha 0 the star is transparent, not removed.
        EXPECT_TRUE(t->StarShown()) << k.name;
        EXPECT_EQ(k.alpha, t->StarColour() >> 24) << k.name;
        EXPECT_EQ(k.u, t->StarU()) << k.name;
    }
    EXPECT_NEAR((0.5f + 0.40625f * Ry()) * Side(), t->StarAt().x, 0.01f) << "on the rim";
    // The size swings between 1.4 and 1.6. Taking the angle from the star itself keeps the check
    // independent of the time stepped so far.
    EXPECT_NEAR(1.5f + 0.1f * std::sin(12 * t->StarAngle()), t->StarSize(), 1e-5f);
    // The active quest cleared: no star.
    FrameBroadcastMessage(0x1000014b, nullptr, nullptr);
    EXPECT_FALSE(t->StarShown());
}

// The burst is the compass's first child frame. A second message destroys the old one, seen by its
// id no longer resolving, so bursts do not pile up and the new one gets its full second.
TEST_F(CompassTargetTest, ASecondQuestMarkerReplacesTheBurstAndABurstEndsAfterASecond) {
    Make();
    Quest(4, 1000, 0);
    const uint32_t first = FrameGetChild(m_compass, 0);
    ASSERT_NE(0u, first);
    EXPECT_EQ((std::vector<uint32_t>{122702}), s_game.uiSounds);
    Quest(4, 1200, 0);
    const uint32_t second = FrameGetChild(m_compass, 0);
    ASSERT_NE(0u, second);
    EXPECT_EQ(nullptr, CompassQuestEffectGet(first));
    ASSERT_NE(nullptr, CompassQuestEffectGet(second));
    // Four steps of 0.25 add up to exactly 1 in binary, so the limit itself is tested; ten steps
    // of 0.1 would bring in rounding.
    for (int i = 0; i < 4; ++i)
        Step(0.25f);
    EXPECT_NE(0u, FrameGetChild(m_compass, 0)) << "at exactly 1 s it is still there";
    Step(0.05f);
    EXPECT_EQ(0u, FrameGetChild(m_compass, 0));
}

// The spring updates position and speed in place through its pointers. The burst's alpha passes
// half its peak, 108 of 216, at 0.05 and again at 0.95, so it fades in and out alike. Past its end
// it stays 0 instead of wrapping round, and the lower 24 bits do not change.
TEST(CompassQuestEffect, SpringAndColour) {
    float x = 0.0001f, v = 0;
    CompassQuestSpring(&x, &v, 1.0f, 0.1f);
    EXPECT_NEAR(0.060917f, x, 1e-5f);
    EXPECT_NEAR(1.07323f, v, 1e-4f);
    const struct {
        float age;
        uint32_t colour;
    } cases[] = {
        {0, 0x00FF8019},          {0.05f, 0x6CFF8019}, {0.5f, 0xD8FF8019},
        {0.95f, 0x6CFF8019},      {1.2f, 0x00FF8019},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.colour, CompassQuestEffectColour(k.age)) << k.age;
}

} // namespace CompassTargetTestLocal
