// The hero-flag ring: which button lies under a point (the ring's edges and the sector
// borders are no button), where the buttons are drawn, which flags are available, the
// image of each button state, the clear button that needs a placed flag, clicks of
// unavailable buttons, and the tooltip kinds.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace CompassRingTestLocal {

// Checks the ring first as plain geometry, without a frame, and then inside a compass driven by
// Track, Press and Leave. These borders are sines of the angle from straight up, in rising order;
// between neighbours lie buttons 0 to 3 and then the clear button, so a sine of 0 is button 1.
// AI_COMMAND_FLAGS stands both for no button and for no flag held. The frame tests change s_game
// between two actions, and the ring has to follow the new state.
const float kBorders[6] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};

// The floats within n steps of v.
std::vector<float> Around(float v, int n) {
    // The walk takes one step up and one down per round, so n = 200 gives 401 values. The 2 and -2
    // passed to nextafter only set the direction.
    std::vector<float> out = {v};
    float up = v, down = v;
    for (int i = 0; i < n; ++i) {
        out.push_back(up = std::nextafter(up, 2.0f));
        out.push_back(down = std::nextafter(down, -2.0f));
    }
    return out;
}

// A point of the unit panel near the ring's middle radius whose sine from straight up,
// computed as the ring computes it, is exactly t: found among the floats around it.
bool PointWithSine(float t, FrameVec2* out) {
    // 0.42 lies between the ring's radii, 23/64 = 0.359375 and 31/64 = 0.484375, so a point found
    // here can be refused for its sector border but not for an edge.
    const float r = 0.42f;
    for (float x : Around(0.5f + t * r, 200))
        for (float y : Around(0.5f - std::sqrt(r * r - t * r * t * r), 200)) {
            // The float type and the order of operations have to match the ring's own. Another
            // rounding could move the quotient one step off t, and the point would then lie inside
            // a sector for the ring.
            const float nx = x - 0.5f, ny = y - 0.5f;
            if (nx / std::sqrt(nx * nx + ny * ny) == t) {
                *out = FrameVec2{x, y};
                return true;
            }
        }
    return false;
}

// Edges and borders are exclusive. 0.359375 and 0.484375 are exact in binary, so r^2 meets its
// limit exactly, while 0.36 and 0.48 fall just inside. The point in the lower half has sine 0 like
// button 1, so the sine alone cannot reject it.
TEST(CompassRingGeometry, PointsOnTheRingsEdgesAndOnSectorBordersAreNoButton) {
    // The ring's inner and outer radius squared are exactly 529/4096 and 961/4096.
    const struct {
        FrameVec2 point;
        uint32_t button;
        bool clear;
    } cases[] = {
        {{0.5f, 0.5f - 0.359375f}, AI_COMMAND_FLAGS, false}, // r^2 exactly 0.12915039
        {{0.5f, 0.5f - 0.484375f}, AI_COMMAND_FLAGS, false}, // r^2 exactly 0.23461914
        {{0.5f, 0.5f - 0.36f}, 1, false},
        {{0.5f, 0.5f - 0.48f}, 1, false},
        {{0.5f, 0.5f + 0.42f}, AI_COMMAND_FLAGS, false}, // the lower half
        {{0.5f - 0.42f * 0.38589f, 0.5f - 0.42f * 0.92255f}, 0, false},
        {{0.5f + 0.42f * 0.19540f, 0.5f - 0.42f * 0.98072f}, 2, false},
        {{0.5f + 0.42f * 0.47877f, 0.5f - 0.42f * 0.87794f}, 3, false},
        {{0.5f + 0.42f * 0.75352f, 0.5f - 0.42f * 0.65743f}, AI_COMMAND_FLAGS, true},
        {{0.5f + 0.42f * 0.95f, 0.5f - 0.42f * 0.31225f}, AI_COMMAND_FLAGS, false}, // past the clear button
    };
    for (const auto& k : cases) {
        const CompassRingHit hit = CompassRingAt(1, 1, k.point);
        EXPECT_EQ(k.button, hit.button) << k.point.x << ", " << k.point.y;
        EXPECT_EQ(k.clear, hit.clear) << k.point.x << ", " << k.point.y;
    }
    for (float border : kBorders) {
        FrameVec2 point;
        // The search leaves point unset when it fails, so the test must stop here before using it.
        ASSERT_TRUE(PointWithSine(border, &point)) << border;
        const CompassRingHit hit = CompassRingAt(1, 1, point);
        EXPECT_EQ(AI_COMMAND_FLAGS, hit.button) << border;
        EXPECT_FALSE(hit.clear) << border;
    }
}

// The images are 64 wide but 32 apart, so neighbours share half their width and a point can lie in
// two rectangles. That is why the button under a point is found by radius and angle instead. The
// row starts one unit outside the panel, at -1.
TEST(CompassRingGeometry, OnAPanelOf256TheButtonsOverlapByHalf) {
    const float xs[4] = {53, 85, 117, 149};
    for (uint32_t b = 0; b < 4; ++b) {
        float rect[4];
        CompassAIControl::ButtonRect(b, 256, rect);
        EXPECT_EQ(xs[b], rect[0]);
        EXPECT_EQ(xs[b] + 64, rect[2]);
        EXPECT_EQ(-1, rect[1]);
        EXPECT_EQ(63, rect[3]);
    }
    float clear[4];
    CompassAIControl::ClearRect(256, clear);
    EXPECT_EQ(165, clear[0]);
    EXPECT_EQ(14, clear[1]);
    EXPECT_EQ(229, clear[2]);
    EXPECT_EQ(78, clear[3]);
}

// The image is 4 * state + button, with the states plain 0, hovered 1, placed 2, hovered while
// placed or carried 3, carried 4 and unavailable 5. Button 2 hovered with a placed flag is 4 * 3 +
// 2 = 14. Unavailable outranks the rest, and carried outranks placed.
TEST(CompassRingGeometry, TheImageOfEachButtonState) {
    const struct {
        bool unavailable, hovered, carried, placed;
        uint32_t image; // for button 2
    } cases[] = {
        {false, false, false, false, 2}, {false, true, false, false, 6},  {false, false, false, true, 10},
        {false, true, false, true, 14},  {false, true, true, false, 14},  {false, false, true, false, 18},
        {false, false, true, true, 18},  {true, true, true, true, 22},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.image, CompassAIControl::ButtonImage(2, k.unavailable, k.hovered, k.carried, k.placed))
            << k.unavailable << k.hovered << k.carried << k.placed;
}

// Flag 0 is the party's and flags 1 to 7 go to the heroes in list order, so two heroes open flags
// 0 to 2. Without heroes, flag 0 needs both flag7 and a helper. On map 0 nothing is available,
// even with heroes, flag7 and helpers present.
TEST_F(CompassTest, AvailabilityOfTheFlags) {
    const struct {
        const char* name;
        uint32_t map, heroes;
        bool flag7;
        uint32_t helpers;
        const char* available; // flags 0..7
    } cases[] = {
        {"outpost", 0, 3, true, 2, "00000000"},
        {"two heroes", 1, 2, false, 0, "11100000"},
        {"seven heroes", 1, 7, false, 0, "11111111"},
        {"henchmen with flag 7", 1, 0, true, 3, "10000000"},
        {"henchmen without flag 7", 1, 0, false, 3, "00000000"},
        {"flag 7 and nobody", 1, 0, true, 0, "00000000"},
    };
    for (const auto& k : cases) {
        s_game.map = k.map;
        // The heroes share agent 30 and have no placed flag, since their number is what decides
        // here.
        s_game.heroes.assign(k.heroes, {30, {INFINITY, INFINITY, 0, 0}});
        s_game.flag7 = k.flag7;
        s_game.helpers = k.helpers;
        std::string got;
        for (uint32_t f = 0; f < 8; ++f)
            got += CompassAIControl::IsAvailable(f) ? '1' : '0';
        EXPECT_EQ(k.available, got) << k.name;
    }
}

// The flag is picked up while the map still allows it, and then the map changes under the held
// flag. A press on an unavailable button picks nothing up but still ends the carrying, without a
// call.
TEST_F(CompassTest, OnAnOutpostEveryButtonIsUnavailableAndAClickPutsTheCarriedFlagDown) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    Press(compass, ButtonCentre(1));
    ASSERT_EQ(1u, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    s_game.map = 0;
    // Unavailable is state 5, so the images run from 5 * 4 = 20 to 23.
    for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(20 + b, CompassAIControl::ButtonImage(b, !CompassAIControl::IsAvailable(b), false, false, false));
    Press(compass, ButtonCentre(2));
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    EXPECT_TRUE(Calls().empty());
}

// One press removes the placed flags, the party's first, by sending the point (inf, inf), which
// stands for no flag. Hero 22 has no placed flag and gets no call.
TEST_F(CompassTest, TheClearButtonWantsAPlacedFlag) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassAIControl* ring = CompassGet(compass)->m_ring;
    ring->Track(compass, ButtonCentre(4));
    EXPECT_FALSE(ring->ClearHovered()) << "no flag placed";
    Press(compass, ButtonCentre(4));
    EXPECT_TRUE(Calls().empty());

    s_game.heroes[0].second = CharCliPoint{1, 2, 0, 0};
    s_game.party = CharCliPoint{3, 4, 0, 0};
    ring->Track(compass, ButtonCentre(4));
    EXPECT_TRUE(ring->ClearHovered());
    Press(compass, ButtonCentre(4));
    EXPECT_EQ((std::vector<std::string>{"party (inf, inf, 0)", "hero 21 (inf, inf, 0)"}), Calls());
}

// Moving onto an unavailable button keeps the last hovered one instead of clearing it; Leave is
// what resets it.
TEST_F(CompassTest, UnavailableButtonsAreNotHovered) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassAIControl* ring = CompassGet(compass)->m_ring;
    ring->Track(compass, ButtonCentre(2));
    EXPECT_EQ(2u, ring->Hovered());
    ring->Track(compass, ButtonCentre(3));
    EXPECT_EQ(2u, ring->Hovered()) << "button 3 has no hero";
    ring->Leave(compass);
    EXPECT_EQ(AI_COMMAND_FLAGS, ring->Hovered());
}

// Hero 22's flag is placed before the compass is made. It gives button 2 its own tooltip kind, and
// it is also what lets the clear button be hovered in the last case.
TEST_F(CompassTest, TheTooltipKindAndTextFollowTheHoveredButton) {
    TwoHeroes();
    // The heroes' names as the character module codes them: string 7000 + agent.
    CompassGetSources()->agentName = [](uint32_t agent) { return TextMakeCoded(7000 + agent); };
    s_game.heroes[1].second = CharCliPoint{1, 2, 0, 0};
    const uint32_t compass = MakeCompass();
    CompassAIControl* ring = CompassGet(compass)->m_ring;
    const struct {
        uint32_t button;
        bool flag7;
        uint32_t kind;
        const char* text;
    } cases[] = {
        {0, false, 2, "50495"},          {0, true, 3, "51766"},
        {1, false, 4, "50496(10=[7021])"}, // the first hero's name as the argument
        {2, false, 1, "51741"},          // hero 2's flag is placed
        {4, false, 0, "24"},             // the clear button
    };
    for (const auto& k : cases) {
        s_game.flag7 = k.flag7;
        // Leaving and stepping once removes the previous case's tooltip, so the check after Track
        // cannot be met by an old one.
        ring->Leave(compass);
        Step();
        EXPECT_FALSE(FrameHasTooltip(compass));
        ring->Track(compass, ButtonCentre(k.button));
        Step();
        EXPECT_EQ(k.kind, ring->TipKind()) << "button " << k.button;
        EXPECT_TRUE(FrameHasTooltip(compass)) << "button " << k.button;
        EXPECT_EQ(k.text, CodedOutline(ring->TipText())) << "button " << k.button;
    }
}

} // namespace CompassRingTestLocal
