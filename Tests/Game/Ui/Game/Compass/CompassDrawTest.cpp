// What players draw on the compass, on the injected clock: a click is one knot and a red
// ping; a stroke queues knots at most one per 25 ms and sends them every 250 ms in
// messages of at most 16; a line from another player is replayed one knot per 25 ms and
// fades in the order it was drawn; stroke ids and the ribbon's size.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include <gtest/gtest.h>

namespace CompassDrawTestLocal {

class CompassDrawTest : public CompassTest {
protected:
    void SetUp() override {
        CompassTest::SetUp();
        s_game.focusAgent = 1;
        s_game.agents[1] = {0, 0};
        m_compass = MakeCompass();
        m_canvas = CompassGet(m_compass)->m_canvas;
    }
    // Time passes on the clock and one frame is drawn.
    void Tick(uint32_t ms) {
        s_game.now += ms;
        Step((float)ms / 1000.0f);
    }
    // A point of the disc, d canvas units east of its centre (the disc's centre is at
    // (110, 132) of the 220 x 242 frame).
    static FrameVec2 East(float d) { return FrameVec2{110 + d, 132}; }
    // A stroke of n moves, one every 30 ms, without frames in between.
    void Stroke(unsigned moves) {
        m_canvas->StrokeDown(East(0));
        for (unsigned i = 1; i <= moves; ++i) {
            s_game.now += 30;
            m_canvas->StrokeMove(East((float)i));
        }
        m_canvas->StrokeUp(East((float)moves));
    }
    uint32_t m_compass = 0;
    CompassCanvas* m_canvas = nullptr;
};

TEST_F(CompassDrawTest, AClickSendsOneKnotAndShowsARedPing) {
    Press(m_compass, East(11)); // 11 / 220 of the disc: 553.8 world units east, knot x 6
    EXPECT_TRUE(m_canvas->FindPath(0, 7) == nullptr) << "a click draws no line";
    ASSERT_EQ(1u, m_canvas->Pings().size());
    EXPECT_EQ(COMPASS_CLICK_COLOUR, m_canvas->Pings()[0].colour);
    EXPECT_NEAR(553.8f, m_canvas->Pings()[0].x, 5.0f) << "within a pixel of the mouse";
    Tick(260);
    ASSERT_EQ(1u, s_game.drawn.size());
    EXPECT_EQ(7u, s_game.drawn[0].first);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{6, 0}}), s_game.drawn[0].second);
}

TEST_F(CompassDrawTest, PendingKnotsGoOutInMessagesOfAtMostSixteenInOrder) {
    Stroke(18); // the start point, 18 moves and the release: 20 knots
    ASSERT_EQ(20u, m_canvas->Pending().size());
    Tick(16);
    ASSERT_EQ(2u, s_game.drawn.size());
    EXPECT_EQ(16u, s_game.drawn[0].second.size());
    EXPECT_EQ(4u, s_game.drawn[1].second.size());
    EXPECT_EQ(s_game.drawn[0].first, s_game.drawn[1].first);
    std::vector<std::pair<int32_t, int32_t>> all = s_game.drawn[0].second;
    all.insert(all.end(), s_game.drawn[1].second.begin(), s_game.drawn[1].second.end());
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1].first, all[i].first) << "in the order drawn, knot " << i;
    EXPECT_EQ(all.front().first, 0);
    EXPECT_TRUE(m_canvas->Pending().empty());
}

TEST_F(CompassDrawTest, ATwoSecondStrokeQueuesAKnotEvery26MsAndSendsEvery250Ms) {
    m_canvas->StrokeDown(East(0));
    std::vector<uint32_t> sentAt;
    for (uint32_t t = 1; t <= 2000; ++t) {
        s_game.now += 1;
        m_canvas->StrokeMove(East((float)t / 40));
        if (t % 16 == 0) {
            const size_t before = s_game.drawn.size();
            m_canvas->Update(MathVec2{0, 0}, MathVec2{0, 1}, 0.016f);
            if (s_game.drawn.size() != before)
                sentAt.push_back(t);
        }
    }
    size_t knots = 0;
    for (const auto& message : s_game.drawn) {
        knots += message.second.size();
        EXPECT_LE(message.second.size(), 10u);
    }
    // 2000 ms / 26 ms, and the start point.
    EXPECT_GE(knots, 76u);
    EXPECT_LE(knots, 78u);
    ASSERT_GE(sentAt.size(), 7u);
    for (size_t i = 1; i < sentAt.size(); ++i) {
        EXPECT_GE(sentAt[i] - sentAt[i - 1], 240u);
        EXPECT_LE(sentAt[i] - sentAt[i - 1], 256u);
    }
}

TEST_F(CompassDrawTest, ASecondStrokeWaitsForTheFirstsKnots) {
    Stroke(3);
    m_canvas->StrokeDown(East(5));
    EXPECT_FALSE(m_canvas->Drawing()) << "the first stroke's knots are still pending";
    Tick(260);
    m_canvas->StrokeDown(East(5));
    EXPECT_TRUE(m_canvas->Drawing());
    EXPECT_EQ(6, m_canvas->Stroke());
}

TEST_F(CompassDrawTest, TheFirstEightStrokesUseIdsSevenToZeroAndANinthUsesEight) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i) {
        Stroke(2);
        ids.push_back(m_canvas->Stroke());
        Tick(260);
    }
    EXPECT_EQ((std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0, 8}), ids);
    // Once the paths have faded their ids are free again, at the back.
    Tick(5100);
    EXPECT_EQ(nullptr, m_canvas->Paths().Head());
    EXPECT_EQ(9u, m_canvas->FreeStrokes().size());
    EXPECT_EQ(7, m_canvas->FreeStrokes().front());
}

TEST_F(CompassDrawTest, ARemoteLineIsReplayedOneKnotPer25MsAndFadesInTheSameOrder) {
    int32_t knots[20];
    for (int k = 0; k < 10; ++k) {
        knots[2 * k] = k;
        knots[2 * k + 1] = -3;
    }
    const CharCliKnots line = {5, 3, 10, knots};
    FrameBroadcastMessage(0x1000009c, &line, nullptr);
    const CompassPath* path = m_canvas->FindPath(5, 3);
    ASSERT_TRUE(path);
    ASSERT_EQ(10u, path->points.size());

    Tick(100); // knots 0..3 have appeared, 4 is about to, the rest not yet
    ASSERT_EQ(10u, m_canvas->Intensities().size());
    EXPECT_GT(m_canvas->Intensities()[3], 0.99f);
    EXPECT_EQ(0.0f, m_canvas->Intensities()[5]);
    Tick(150); // 250 ms: all of it
    for (float intensity : m_canvas->Intensities())
        EXPECT_GT(intensity, 0.99f);

    // Each knot lives 5 s from when it appeared (25 ms apart): the first goes at
    // 5025 ms, the last at 5250 ms.
    Tick(4770); // 5020 ms
    EXPECT_EQ(10u, path->points.size());
    Tick(80); // 5100 ms
    EXPECT_EQ(7u, path->points.size());
    Tick(100); // 5200 ms
    EXPECT_EQ(3u, path->points.size());
    Tick(60); // 5260 ms
    EXPECT_EQ(nullptr, m_canvas->FindPath(5, 3)) << "the path ends with its last point";
}

TEST_F(CompassDrawTest, KnotsFromTheServer) {
    LogCapture log;
    // One knot with no path of its key: a red ping on the grid point, no path.
    const int32_t one[2] = {-3, 5};
    const CharCliKnots ping = {9, 1, 1, one};
    FrameBroadcastMessage(0x1000009c, &ping, nullptr);
    EXPECT_EQ(nullptr, m_canvas->FindPath(9, 1));
    ASSERT_EQ(1u, m_canvas->Pings().size());
    EXPECT_EQ(-288.0f, m_canvas->Pings()[0].x);
    EXPECT_EQ(480.0f, m_canvas->Pings()[0].y);
    EXPECT_EQ(COMPASS_CLICK_COLOUR, m_canvas->Pings()[0].colour);
    // More than a message holds: logged, nothing drawn.
    int32_t many[34] = {};
    const CharCliKnots tooMany = {9, 2, 17, many};
    FrameBroadcastMessage(0x1000009c, &tooMany, nullptr);
    EXPECT_EQ(nullptr, m_canvas->FindPath(9, 2));
    EXPECT_FALSE(g_logged.empty());
}

TEST_F(CompassDrawTest, ARouteBeyondTheRimIsDrawnAlongTheInnerCircle) {
    const float route[4][4] = {{20000, 0, 0, 0}, {0, 20000, 0, 0}, {-20000, 0, 0, 0}, {0, -20000, 0, 0}};
    const struct {
        uint32_t count;
        const float* points;
    } message = {4, &route[0][0]};
    FrameSendMessage(m_compass, COMPASS_MSG_SHOW_PATH, (void*)&message, nullptr);
    const CompassPath* path = m_canvas->FindPath(-1, -1);
    ASSERT_TRUE(path);
    EXPECT_EQ(COMPASS_ROUTE_COLOUR, path->colour);
    Tick(16);
    ASSERT_EQ(4u, m_canvas->RibbonPoints().size());
    for (const MathVec2& p : m_canvas->RibbonPoints())
        EXPECT_NEAR(0.375f * 220, std::hypot(p.x - 110, p.y - 110), 0.01f);
}

TEST_F(CompassDrawTest, TheRibbonsSizeFollowsItsPointsAndPaths) {
    const struct {
        const char* name;
        std::vector<unsigned> paths; // points of each
        unsigned vertices, indices;
    } cases[] = {
        {"nothing drawn", {}, 0, 0},
        {"one path of two points", {2}, 10, 24},
        {"paths of 5 and 3 points", {5, 3}, 52, 144},
        {"a single point is not drawn", {1, 4}, 2 * (4 + 9), 72},
    };
    for (const auto& k : cases) {
        int32_t owner = 100;
        for (unsigned n : k.paths) {
            std::vector<int32_t> knots;
            for (unsigned i = 0; i < n; ++i)
                knots.insert(knots.end(), {(int32_t)i * 3, (int32_t)(i % 2)});
            const CharCliKnots line = {(uint32_t)owner++, 1, n, knots.data()};
            if (n == 1)
                continue; // a single knot is a ping; a path of one point comes from fading
            m_canvas->AddKnots(line);
        }
        Tick(300);
        if (k.paths.size() == 2 && k.paths[0] == 1) {
            // One more path that has faded to one point: add a route of a single point.
            const float single[4] = {10, 10, 0, 0};
            m_canvas->ShowPath(1, single);
            Tick(16);
        }
        EXPECT_EQ(k.vertices, m_canvas->RibbonVertices()) << k.name;
        EXPECT_EQ(k.indices, m_canvas->RibbonIndices()) << k.name;
        Tick(5400); // everything fades
    }
}

} // namespace CompassDrawTestLocal
