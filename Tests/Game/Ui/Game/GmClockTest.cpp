// The recharge sweep: the five triangles at the start, the first one's start just before
// the first corner, the sweep kept once the time has run out, a total of zero that
// divides by nothing, the shared material's life, and the guards on the time and the
// clock count.
#include "Game/Ui/Game/GmClock.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace GmClockTestLocal {

namespace {

const MathRect kSquare = {10, 20, 14, 24}; // centre (12, 22)

std::vector<GmClockVertex> Vertices(const CGmClock& clock) {
    const CIGrDynaset* d = IGrDynasetDeref(clock.Dynaset());
    const GmClockVertex* v = (const GmClockVertex*)d->m_vertices.Data();
    return std::vector<GmClockVertex>(v, v + d->m_vertexCount);
}

struct Point {
    float x, y;
};
std::vector<Point> Points(const std::vector<GmClockVertex>& vertices) {
    std::vector<Point> points;
    for (const GmClockVertex& v : vertices)
        points.push_back({v.x, v.y});
    return points;
}
void ExpectPoints(const std::vector<Point>& expected, const std::vector<Point>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].x, actual[i].x) << "vertex " << i;
        EXPECT_EQ(expected[i].y, actual[i].y) << "vertex " << i;
    }
}

} // namespace

class GmClockTest : public GrTest {};

TEST_F(GmClockTest, AtTheStartFiveTrianglesFanFromTheBottomMiddleRoundTheWholeSquare) {
    CGmClock clock(8);
    HGrModel model = clock.CreateModel(kSquare);
    ASSERT_TRUE(model);
    // From the middle of y = y1 through x = x1, y = y0, x = x0 and back.
    ExpectPoints({{12, 22}, {12, 24}, {14, 24},
                  {12, 22}, {14, 24}, {14, 20},
                  {12, 22}, {14, 20}, {10, 20},
                  {12, 22}, {10, 20}, {10, 24},
                  {12, 22}, {10, 24}, {12, 24}},
                 Points(Vertices(clock)));
    for (const GmClockVertex& v : Vertices(clock)) {
        EXPECT_EQ(0.0f, v.z);
        EXPECT_EQ(0xFFFFFFFFu, v.diffuse);
        EXPECT_EQ(0.5f, v.u);
        EXPECT_EQ(0.5f, v.v);
    }
    const CIGrDynaset* d = IGrDynasetDeref(clock.Dynaset());
    // The bound is the rectangle's box at depth 0.
    EXPECT_EQ(12.0f, d->m_bound.centre[0]);
    EXPECT_EQ(22.0f, d->m_bound.centre[1]);
    EXPECT_EQ(0.0f, d->m_bound.centre[2]);
    EXPECT_EQ(2.0f, d->m_bound.m_boxExtent[0]);
    EXPECT_EQ(2.0f, d->m_bound.m_boxExtent[1]);
    const CIGrModel* m = IGrModelDeref(model);
    EXPECT_EQ(GM_CLOCK_MODEL_CATEGORY, m->m_category);
    ASSERT_EQ(1u, m->m_submodel.Count());
    HandleClose(model);
}

TEST_F(GmClockTest, TheSweepShrinksCornerByCornerAndBeginsOnTheEdgeItHasReached) {
    // elapsed of 8 s: an eighth of the cycle is the first corner (pi / 4).
    struct Case {
        float elapsed;
        size_t vertices;
        Point first; // where the first triangle starts
    } cases[] = {
        {0.99f, 15, {0, 24}},  // just below the first corner: on y = y1, right of the middle
        {1.01f, 12, {14, 0}},  // past it: on x = x1
        {3.5f, 9, {0, 20}},    // on y = y0
        {5.5f, 6, {10, 0}},    // on x = x0
        {7.5f, 3, {0, 24}},    // the last wedge, back on y = y1, left of the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        CGmClock clock(8);
        HGrModel model = clock.CreateModel(kSquare);
        clock.SetTime(c.elapsed, 8);
        const std::vector<Point> p = Points(Vertices(clock));
        ASSERT_EQ(c.vertices, p.size());
        EXPECT_EQ(12.0f, p[0].x);
        EXPECT_EQ(22.0f, p[0].y);
        if (c.first.x) {
            EXPECT_EQ(c.first.x, p[1].x);
        }
        if (c.first.y) {
            EXPECT_EQ(c.first.y, p[1].y);
        }
        // The last triangle always closes at the bottom middle.
        EXPECT_EQ(12.0f, p.back().x);
        EXPECT_EQ(24.0f, p.back().y);
        HandleClose(model);
    }
    CGmClock clock(8);
    HGrModel model = clock.CreateModel(kSquare);
    clock.SetTime(0.99f, 8);
    const float x = Points(Vertices(clock))[1].x;
    EXPECT_GT(x, 13.9f) << "near the corner";
    EXPECT_LT(x, 14.0f);
    clock.SetTime(7.5f, 8);
    EXPECT_LT(Points(Vertices(clock))[1].x, 12.0f);
    HandleClose(model);
}

TEST_F(GmClockTest, OnceTheTimeHasRunOutAdvanceAnswersFalseAndTheLastSweepStays) {
    CGmClock clock(8);
    HGrModel model = clock.CreateModel(kSquare);
    clock.SetTime(7.9f, 8);
    const std::vector<Point> last = Points(Vertices(clock));
    ASSERT_EQ(3u, last.size());
    EXPECT_TRUE(clock.Advance(0.05f));
    const std::vector<Point> later = Points(Vertices(clock));
    EXPECT_FALSE(clock.Advance(0.5f));
    EXPECT_EQ(8.0f, clock.Elapsed()) << "never past the total";
    ExpectPoints(later, Points(Vertices(clock)));
    EXPECT_FALSE(clock.Advance(1));
    ExpectPoints(later, Points(Vertices(clock)));
    {
        AssertCapture capture;
        clock.SetTime(8, 8); // equal: run out, accepted
        EXPECT_TRUE(capture.Reports().empty());
    }
    EXPECT_FALSE(clock.Advance(0));
    HandleClose(model);
}

TEST_F(GmClockTest, ATotalOfZeroIsRunOutAndWritesNoVertex) {
    CGmClock clock(0);
    HGrModel model = clock.CreateModel(MathRect{0, 0, 1, 1});
    ASSERT_TRUE(model);
    EXPECT_TRUE(Vertices(clock).empty());
    EXPECT_FALSE(clock.Advance(0.2f));
    EXPECT_EQ(0.0f, clock.Elapsed());
    EXPECT_TRUE(Vertices(clock).empty());
    // A new timer brings the sweep.
    clock.SetTime(0, 2);
    EXPECT_EQ(15u, Vertices(clock).size());
    HandleClose(model);
}

TEST_F(GmClockTest, TheMaterialIsMadeByTheFirstClockAndClosedByTheLast) {
    const unsigned before = HandleGetAllocCount();
    ASSERT_EQ(0u, CGmClock::Count());
    {
        CGmClock first(1);
        HGrMaterial material = CGmClock::SharedMaterial();
        ASSERT_TRUE(material);
        EXPECT_EQ(before + 2, HandleGetAllocCount()) << "its dynaset and the material";
        {
            CGmClock second(1);
            EXPECT_EQ(material, CGmClock::SharedMaterial());
            EXPECT_EQ(before + 3, HandleGetAllocCount()) << "a dynaset more, no second material";
        }
        EXPECT_EQ(material, CGmClock::SharedMaterial());
        EXPECT_EQ(before + 2, HandleGetAllocCount());
    }
    EXPECT_FALSE(CGmClock::SharedMaterial());
    EXPECT_EQ(before, HandleGetAllocCount());
}

using GmClockDeathTest = GmClockTest;

TEST_F(GmClockDeathTest, ElapsedAboveTheTotalAndAClockTooManyAreBrokenGuards) {
    EXPECT_ASSERT_DEATH(
        {
            CGmClock clock(8);
            clock.SetTime(8.5f, 8);
        },
        "elapsedSeconds <= seconds");
    EXPECT_ASSERT_DEATH(
        {
            alignas(CGmClock) unsigned char block[sizeof(CGmClock)];
            CGmClock* clock = new (block) CGmClock(1);
            clock->~CGmClock();
            clock->~CGmClock();
        },
        "s_count");
    EXPECT_ASSERT_DEATH(
        {
            CGmClock clock(8);
            HandleClose(clock.CreateModel(MathRect{4, 0, 1, 1}));
        },
        "MathRectIsValid(rect)");
}

} // namespace GmClockTestLocal
