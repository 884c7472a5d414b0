// The compass frame: its layout and size, the messages that come before its components
// exist, the flag keys on the frame timers, the drops of a carried flag (on another
// frame, the disc, a button, the 3-D view, a world point) and the flags the server
// places and removes.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include <gtest/gtest.h>

namespace CompassTestLocal {

using Strings = std::vector<std::string>;

// Runs a whole compass frame against a fake game. Painting creates the components; presses, keys
// and messages then change the held flag, and Calls tells what went to the server or the 3-D view.
// Reading Calls also empties it, so the next comparison sees new calls alone. Flag 0 is the
// party's and flag n the nth hero's, here agents 21 and 22 for flags 1 and 2, and the point (inf,
// inf) means not placed. A picked-up flag is held at once, is dragged from the next Step, and a
// drop leaves AI_COMMAND_FLAGS, no flag, in its place.
TEST_F(CompassTest, PaintGivesTheComponentsTheSquareBelowAndTheRingTheSquareAbove) {
    TwoHeroes();
    // The frame is 1.1 times as high as wide, 220 + 22 = 242, so the two squares of 220 overlap
    // except for a strip of 22 at either end.
    const uint32_t compass = MakeCompass(220, 242);
    const Compass* c = CompassGet(compass);
    ASSERT_TRUE(c && c->m_canvas && c->m_ring);
    const CompassRect& rect = c->m_canvas->Rect();
    EXPECT_EQ(0, rect.x0);
    EXPECT_FLOAT_EQ(22, rect.y0);
    EXPECT_FLOAT_EQ(220, rect.x1);
    EXPECT_FLOAT_EQ(242, rect.y1);
    EXPECT_FLOAT_EQ(220, c->m_ring->PanelWidth());
    EXPECT_FLOAT_EQ(220, c->m_ring->PanelHeight());
}

// The tighter limit decides. A box of 300 x 200 is bound by its height and gives a width of 200 /
// 1.1 = 181.8; 200 x 300 is bound by its width and gives a height of 220. A box of the right
// proportion is filled exactly.
TEST_F(CompassTest, CalculatedSizeKeepsTheProportion) {
    const uint32_t compass = MakeCompass();
    const struct {
        FrameVec2 max, want;
    } cases[] = {
        {{300, 200}, {200 / 1.1f, 200}},
        {{200, 300}, {200, 220}},
        {{200, 220}, {200, 220}},
    };
    for (const auto& k : cases) {
        const FrameVec2 got = FrameCalcFitDims(compass, k.max);
        EXPECT_FLOAT_EQ(k.want.x, got.x) << k.max.x << " x " << k.max.y;
        EXPECT_FLOAT_EQ(k.want.y, got.y) << k.max.x << " x " << k.max.y;
    }
}

TEST_F(CompassTest, BeforeTheFirstPaintEveryMessageThatNeedsAComponentIsIgnored) {
    TwoHeroes();
    // The frame is created directly because MakeCompass would also paint it, and the components
    // would then exist.
    const uint32_t compass = FrameCreate(0, 0, 13, CompassProc, nullptr, u"Compass");
    ASSERT_TRUE(CompassGet(compass));
    const CharCliHeroPoint hero = {21, {10, 20, 0, 0}};
    const CharCliPoint point = {30, 40, 0, 0};
    const int32_t ping[3] = {1, 2, (int32_t)0xFFFFFFFF};
    const uint32_t target[3] = {7, 21, 0};
    const CharCliQuestMsg quest = {5, 1, 2, 0, 0, 0, 0};
    const uint32_t removed = 5;
    const int32_t knots[2] = {1, 1};
    const CharCliKnots drawn = {1, 2, 1, knots};
    // Payloads hold usable values, so a handler cannot drop out early over bad data and hide a
    // missing check for the component. 0x1000008f carries its number, 3, in the pointer itself.
    const struct {
        uint32_t id;
        const void* msg;
    } messages[] = {
        {0x1000008e, nullptr}, {0x1000008f, (void*)3}, {0x1000009c, &drawn},  {0x1000009d, ping},
        {0x1000009e, &hero},   {0x1000009f, &point},   {0x10000113, target},  {0x10000119, nullptr},
        {0x10000149, &quest},  {0x1000014b, nullptr},  {0x1000014d, &removed}, {0x1000013f, nullptr},
    };
    for (const auto& m : messages)
        FrameBroadcastMessage(m.id, m.msg, nullptr);
    // Key 1 belongs to an available flag and key 8 puts a flag down, so both kinds of key arrive
    // without a ring.
    for (uint32_t key : {1u, 8u})
        FrameSendMessage(compass, COMPASS_MSG_FLAG_KEY, &key, nullptr);
    const float world[2] = {5, 6};
    FrameSendMessage(compass, COMPASS_MSG_DROP_FLAG_WORLD, (void*)world, nullptr);
    FrameSendMessage(compass, COMPASS_MSG_CLEAR_FLAGS, nullptr, nullptr);
    // 7 is a mark: the message points to it, and a message that nobody answers leaves it
    // unchanged.
    uint32_t hit = 7;
    FrameMsgHitTest test = {{110, 132}, {220, 242}, &hit};
    Send(compass, FRAME_MSG_HIT_TEST_CLIENT, &test);
    EXPECT_EQ(7u, hit) << "no answer without a canvas";
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(0u, s_game.pingSounds);
    const Compass* c = CompassGet(compass);
    EXPECT_FALSE(c->m_canvas || c->m_ring || c->m_markers);
    EXPECT_EQ(AI_COMMAND_FLAGS, c->m_heldFlag);
}

// ---- the flag keys ---------------------------------------------------------------------------------
TEST_F(CompassTest, OnePressPicksTheFlagUpAfterTheKeyTimeAndTwoRemoveAPlacedFlag) {
    TwoHeroes();
    s_game.heroes[0].second = CharCliPoint{300, 400, 0, 0};
    s_game.party = CharCliPoint{-50, 60, 0, 0};
    const uint32_t compass = MakeCompass();
    const Compass* c = CompassGet(compass);

    // Once: held after 0.2 s, and its drag starts with the next rendered frame.
    Key(compass, 1);
    // 0.15 s is still within the 0.2 s in which a second press may follow. The next 0.1 s brings
    // the total to 0.25 s, and the single press takes effect.
    Advance(0.15f);
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    Advance(0.1f);
    EXPECT_EQ(1u, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    // The timer only marks the drag as due; the compass becomes the drag source with the Step
    // below.
    EXPECT_TRUE(c->m_startDrag);
    Step();
    EXPECT_EQ(compass, FrameGetDragSource());
    EXPECT_TRUE(Calls().empty());

    // Once more, alone: the carried flag is put down.
    Key(compass, 1);
    // Putting down waits for the key time as well, since until then a second press could still
    // turn this one into a removal.
    Advance(0.25f);
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));

    // Twice within 0.2 s: the placed flag is removed and nothing is picked up.
    const struct {
        uint32_t key;
        Strings sent;
    } cases[] = {
        {1, {"hero 21 (inf, inf, 0)"}},
        {0, {"party (inf, inf, 0)"}},
        {2, {}}, // hero 2's flag is not placed
    };
    for (const auto& k : cases) {
        Key(compass, k.key);
        // 0.1 s keeps the second press inside the key time. The 0.5 s after it outlast that time,
        // so a leftover timer that still picked the flag up would show in the last check.
        Advance(0.1f);
        Key(compass, k.key);
        Advance(0.5f);
        // A double press on a flag that is not placed sends nothing, and it does not fall back to
        // a pick-up either.
        EXPECT_EQ(k.sent, Calls()) << "key " << k.key;
        EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG)) << "key " << k.key;
    }
}

// Key 8 acts at once, as the check follows it without an Advance. Two heroes leave flags 3, 4 and
// 7 without an owner, so their keys must start nothing even after the key time has passed.
TEST_F(CompassTest, KeyEightPutsTheCarriedFlagDownAndUnavailableKeysDoNothing) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    Key(compass, 2);
    Advance(0.25f);
    ASSERT_EQ(2u, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    Key(compass, 8);
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    for (uint32_t key : {3u, 4u, 7u}) {
        FrameSendMessage(compass, COMPASS_MSG_FLAG_KEY, &key, nullptr);
        Advance(0.25f);
        EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG)) << "key " << key;
    }
}

// ---- drops -------------------------------------------------------------------------------------------------
class CompassDropTest : public CompassTest {
protected:
    // The compass with flag f picked up from its button and its drag running.
    uint32_t Carrying(uint32_t flag) {
        const uint32_t compass = MakeCompass();
        Press(compass, ButtonCentre(flag));
        EXPECT_EQ(flag, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
        // Holding and dragging are separate: the press sets the held flag, and this step begins
        // the drag that the tests then end with a drop.
        Step();
        EXPECT_EQ(compass, FrameGetDragSource());
        return compass;
    }
};

// A drop that nobody takes still ends the carrying: the drag source and the held flag are both
// cleared, so the compass does not go on holding a flag that is no longer dragged.
TEST_F(CompassDropTest, ADropOverAFrameThatTakesNoFlagSendsNothingAndLeavesNoFlagHeld) {
    TwoHeroes();
    const uint32_t compass = Carrying(1);
    const uint32_t other = Place<1>("other", 0, 0, 100, 100, 200, 200);
    FrameSetMouseFlags(other, FRAME_MOUSE_DROP, 0);
    EventMouse down = MouseAt(other, FrameVec2{100, 100});
    // The move goes first, so that the pointer is over the other frame when the button goes down
    // and ends the drag.
    Dispatch(EVENT_MOUSE_MOVE, &down, sizeof(down));
    Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
    EXPECT_EQ(0u, FrameGetDragSource());
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    EXPECT_TRUE(Calls().empty());
}

// The point is turned by the camera and then counted from agent 1. Looking east, 55 of 220 upward
// is 0.25 of the square toward +x, and 27.5 to the right is 0.125 toward -y. At about 11077 world
// units for the whole square, the flag lands near (3769, 615).
TEST_F(CompassDropTest, ADropOnTheDiscSendsTheWorldPointAboutTheCentredAgent) {
    TwoHeroes();
    s_game.agents[1] = {1000, 2000};
    s_game.look[0] = 1; // the camera looks east: east is up on the disc
    s_game.look[1] = 0;
    const uint32_t compass = Carrying(2);
    // 0.125 of the square to the right of the centre and 0.25 above it.
    Press(compass, FrameVec2{110 + 27.5f, 132 + 55});
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    // Within the rounding of the pointer's position to the screen (a UI unit is about 50
    // world units here).
    const float per = COMPASS_WORLD_PER_UNIT;
    // The numbers are read from sent, not from the text in Calls, because they need a tolerance;
    // 25 is half of a UI unit's 50 world units.
    ASSERT_EQ(1u, s_game.sent.size());
    EXPECT_EQ(22u, s_game.sent[0].first);
    EXPECT_NEAR(1000 + 0.25f * per, s_game.sent[0].second.x, 25);
    EXPECT_NEAR(2000 - 0.125f * per, s_game.sent[0].second.y, 25);
    EXPECT_EQ(0u, s_game.sent[0].second.plane);
}

// Neither press places the flag in hand. The single press swaps flag 1 for flag 0 without a call;
// the double click lets flag 0 go and removes the flag that belongs to the button.
TEST_F(CompassDropTest, ADropOnAButtonAndADoubleClickDrop) {
    TwoHeroes();
    s_game.heroes[1].second = CharCliPoint{5, 5, 0, 0};
    const uint32_t compass = Carrying(1);
    // On another button: that flag is picked up instead.
    Press(compass, ButtonCentre(0));
    EXPECT_EQ(0u, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    EXPECT_TRUE(Calls().empty());
    // The newly held flag gets its own drag, so the double click arrives as a drop like the first
    // press did.
    Step();
    // A double click on button 2: its flag is cleared, nothing is held.
    Press(compass, ButtonCentre(2), 1);
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    EXPECT_EQ(Strings{"hero 22 (inf, inf, 0)"}, Calls());
}

// Both messages answer 1 when they used up a held flag, even if the ground was missed and nothing
// was sent; 0 means that no flag was held. The view's drop sends the ground point with its plane,
// 3, while a world point has x and y alone and goes out with plane 0.
TEST_F(CompassDropTest, TheViewAndTheMapWindowDropAtTheirPoints) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    const float world[2] = {-700, 800};
    const FrameMsgDrag drag = {{0.25f, -0.5f}, 0, nullptr, nullptr, 0, 0};
    // Nothing held: nothing sent, answer 0.
    EXPECT_EQ(0u, Ask(compass, COMPASS_MSG_DROP_FLAG_SCREEN, (uintptr_t)&drag));
    s_game.ground = CharCliPoint{12, 34, 3, 9};
    const struct {
        uint32_t flag, msg;
        const void* arg;
        bool hit;
        Strings sent;
    } cases[] = {
        {1, COMPASS_MSG_DROP_FLAG_SCREEN, &drag, true, {"hero 21 (12, 34, 3)"}},
        {0, COMPASS_MSG_DROP_FLAG_SCREEN, &drag, false, {}},
        {0, COMPASS_MSG_DROP_FLAG_WORLD, world, true, {"party (-700, 800, 0)"}},
    };
    for (const auto& k : cases) {
        // No Step follows the press, so the flag is held but not yet dragged: the messages go by
        // the held flag alone.
        Press(compass, ButtonCentre(k.flag));
        ASSERT_EQ(k.flag, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
        s_game.groundHit = k.hit;
        EXPECT_EQ(1u, Ask(compass, k.msg, (uintptr_t)k.arg));
        EXPECT_EQ(k.sent, Calls());
        EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    }
}

// The flag is matched to its hero at the drop, not at the pick-up. With the list shortened in
// between, flag 2 has no entry, and the compass has to let go of the flag without sending
// anything.
TEST_F(CompassDropTest, ACarriedHeroFlagWhoseHeroLeftThePartySendsNothingAndIsLogged) {
    TwoHeroes();
    const uint32_t compass = Carrying(2);
    s_game.heroes.pop_back();
    LogCapture log;
    Press(compass, FrameVec2{110, 150});
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(AI_COMMAND_FLAGS, Ask(compass, COMPASS_MSG_GET_HELD_FLAG));
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("Compass: flag 2 has no activated hero") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---- flags the server places ---------------------------------------------------------------------------------
TEST_F(CompassTest, FlagsFromTheServerAreShownMovedAndRemoved) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    const CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    // The message names an agent, not a flag: 22 is the second hero in the list, which makes it
    // flag 2.
    const CharCliHeroPoint first = {22, {100, 200, 0, 0}};
    FrameBroadcastMessage(0x1000009e, &first, nullptr);
    EXPECT_TRUE(canvas->Flag(2).model);
    EXPECT_EQ(Strings{"3-D flag 2 (100, 200, 0)"}, Calls());

    // A hero that is not activated: logged and ignored.
    LogCapture log;
    // Agent 99 is not in the list, so there is no flag number under which it could be shown.
    const CharCliHeroPoint stranger = {99, {1, 2, 0, 0}};
    FrameBroadcastMessage(0x1000009e, &stranger, nullptr);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(g_logged.empty());

    // (+inf, +inf) removes the party flag's model and the 3-D flag.
    const CharCliPoint party = {5, 6, 0, 0}, none = {INFINITY, INFINITY, 0, 0};
    FrameBroadcastMessage(0x1000009f, &party, nullptr);
    EXPECT_TRUE(canvas->Flag(0).model);
    FrameBroadcastMessage(0x1000009f, &none, nullptr);
    EXPECT_FALSE(canvas->Flag(0).model);
    // The call for hero 22 was taken by the earlier check, so this list holds the party's two
    // calls in their order.
    EXPECT_EQ((Strings{"3-D flag 0 (5, 6, 0)", "3-D flag 0 gone"}), Calls());
}

// The last argument of SetFlag tells that the flag was put on a marker, which gives image 5
// instead of 1. The image is chosen when the flag appears and kept while it moves; removing the
// flag with (inf, inf) lets the next placing choose again.
TEST_F(CompassTest, AFlagPlacedOnAMarkerKeepsItsMarkerImageUntilItIsPlacedAgain) {
    TwoHeroes();
    const uint32_t compass = MakeCompass();
    CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    canvas->SetFlag(21, CharCliPoint{10, 10, 0, 0}, true);
    EXPECT_EQ(5u, canvas->Flag(1).image);
    canvas->SetFlag(21, CharCliPoint{900, 10, 0, 0}, false);
    EXPECT_EQ(5u, canvas->Flag(1).image) << "moved off the marker";
    canvas->SetFlag(21, CharCliPoint{INFINITY, INFINITY, 0, 0}, false);
    canvas->SetFlag(21, CharCliPoint{900, 10, 0, 0}, false);
    EXPECT_EQ(1u, canvas->Flag(1).image);
    // Flags 4 to 7 share flag 1's image.
    s_game.heroes.resize(5, {25, {INFINITY, INFINITY, 0, 0}});
    // The resize keeps agents 21 and 22 and adds three heroes of agent 25. Renaming the last to 26
    // makes the search by agent end at the fifth hero, which is flag 5.
    s_game.heroes[4].first = 26;
    canvas->SetFlag(26, CharCliPoint{1, 1, 0, 0}, false);
    EXPECT_EQ(1u, canvas->Flag(5).image);
}

// These flags were placed before the frame existed and no message announces them, so the compass
// has to read them from the game when it is made. It shows its own models and leaves the 3-D flags
// alone.
TEST_F(CompassTest, CreationShowsTheFlagsAlreadyPlacedWithoutPlacing3DFlags) {
    TwoHeroes();
    s_game.party = CharCliPoint{1, 2, 0, 0};
    s_game.heroes[1].second = CharCliPoint{3, 4, 0, 0};
    const uint32_t compass = MakeCompass();
    const CompassCanvas* canvas = CompassGet(compass)->m_canvas;
    EXPECT_TRUE(canvas->Flag(0).model);
    EXPECT_FALSE(canvas->Flag(1).model);
    EXPECT_TRUE(canvas->Flag(2).model);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(1u, Placed(compass, 2));
    EXPECT_EQ(0u, Placed(compass, 1));
    // Flag 5 would need a fifth hero where there are two; the answer is 0 instead of a read past
    // the list.
    EXPECT_EQ(0u, Placed(compass, 5)) << "a flag without a hero";
}

} // namespace CompassTestLocal
