// The page flipper of the flipping book on its own: the release rule (corners, the 35 %
// and 65 % bounds, the one-second sound rule), programmatic turns of at most three
// sheets and their sounds, the spring's path at a fixed step, and where a sheet puts its
// halves and shading strips while it turns.
#include "Base/Rtl/File.h"
#include "Game/Ui/Game/Book/BkLocal.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace BkFlipperTestLocal {

// The sound lambda in SetUp captures nothing, so the list it appends to lives at namespace scope;
// each test therefore starts from a cleared list.
std::vector<std::u16string> s_sounds;

// Turns a file id into the path form that uiPlaySound receives, so that recorded sounds can be
// compared with the ids a test expects.
std::u16string Path(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return path;
}

// Replaces the book's sound source with a recorder. The sources are reset before and after each
// test, so the recorder does not outlive the test that installed it.
class BkFlipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_sounds.clear();
        BkSourcesReset();
        BkGetSources()->uiPlaySound = [](const char16_t* path, uint32_t) { s_sounds.push_back(path); };
    }
    void TearDown() override { BkSourcesReset(); }
    // A book of pageCount page indices at rest on page.
    static CPageFlipper At(int32_t page, int32_t pageCount) {
        // Pages count from 0, so a pageCount of 4 has its last page at 3.
        CPageFlipper f;
        f.m_pageCount = pageCount;
        f.Rest(page);
        return f;
    }
    // Steps until nothing moves; the page fronts passed on the way.
    static std::vector<int32_t> Settle(CPageFlipper* f) {
        // The bound of 1000 steps, about 16.7 simulated seconds, ends the loop even if a turn
        // never comes to rest; the caller's comparisons then fail instead of the test hanging. A
        // front is noted only when a step changes it, so a sheet that falls back adds nothing.
        std::vector<int32_t> fronts;
        for (int i = 0; i < 1000 && !f->AtRest(); ++i) {
            const int32_t before = f->m_pageFront;
            f->Step(1.0f / 60);
            if (f->m_pageFront != before)
                fronts.push_back(f->m_pageFront);
        }
        return fronts;
    }
};

// One press and release on an open book 512 units wide, with the fold between its pages at x 256.
struct ReleaseCase {
    const char* name;
    int32_t page;
    float pressX, pressY;
    float releaseX, releaseY;
    uint32_t heldMs;
    bool completes;
    uint32_t sound;
};

TEST_F(BkFlipperTest, ReleaseCompletesByCornerOrBoundAndSoundsByTime) {
    // The bounds are 0.65 * 512 = 332.8 for a right page and 0.35 * 512 = 179.2 for a left one,
    // and landing exactly on a bound does not complete the turn. Releasing in the corner that was
    // pressed completes it whatever the distance: 490 lies well beyond 332.8. In the last timing
    // case the turn still completes, but a drag of a full second gets the drop sound.
    const ReleaseCase cases[] = {
        {"right page to 332.7", 2, 400, 200, 332.7f, 200, 10, true, BK_SOUND_TURN},
        {"right page to 332.8", 2, 400, 200, 332.8f, 200, 10, false, BK_SOUND_DROP},
        {"left page to 179.3", 2, 100, 200, 179.3f, 200, 10, true, BK_SOUND_TURN},
        {"left page to 179.2", 2, 100, 200, 179.2f, 200, 10, false, BK_SOUND_DROP},
        {"same corner, no distance", 2, 500, 440, 490, 430, 10, true, BK_SOUND_TURN},
        {"same left corner", 2, 10, 10, 20, 20, 10, true, BK_SOUND_TURN},
        {"other corner of the side, far", 2, 500, 440, 500, 10, 10, false, BK_SOUND_DROP},
        {"other left corner, far", 2, 10, 10, 10, 440, 10, false, BK_SOUND_DROP},
        {"corner then the distance rule", 2, 500, 440, 300, 10, 10, true, BK_SOUND_TURN},
        {"completed after 999 ms", 2, 400, 200, 100, 200, 999, true, BK_SOUND_TURN},
        {"completed after 1000 ms", 2, 400, 200, 100, 200, 1000, true, BK_SOUND_DROP},
        {"released outside the book", 2, 400, 200, -40, 600, 10, true, BK_SOUND_TURN},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        s_sounds.clear();
        CPageFlipper f = At(c.page, 6);
        // The press is 256 ms before the wrap, so the 999 ms case releases at tick 743. The held
        // time has to come from an unsigned difference; comparing the two ticks directly would go
        // wrong here.
        const uint32_t pressMs = 0xFFFFFF00u; // the tick wraps during the drag
        ASSERT_TRUE(f.Press(c.pressX, c.pressY, pressMs));
        const bool right = c.pressX >= 256;
        f.Release(c.releaseX, c.releaseY, pressMs + c.heldMs);
        const int32_t turned = right ? c.page + 1 : c.page - 1;
        EXPECT_EQ(f.m_pageTarget, c.completes ? turned : c.page);
        // Position 0 is a sheet lying on the left and 512 one lying on the right. A completed
        // right page and a dropped left page both end at 0, the other two combinations at 512.
        EXPECT_EQ(f.target, (c.completes == right) ? 0.0f : 512.0f);
        EXPECT_EQ(f.element, PAGE_ELEMENTS);
        EXPECT_EQ(s_sounds, std::vector<std::u16string>{Path(c.sound)});
        EXPECT_EQ(Settle(&f), c.completes ? std::vector<int32_t>{turned} : std::vector<int32_t>{});
        // A completed turn clears the back page once settled, while a dropped one keeps the
        // neighbour it had uncovered.
        EXPECT_EQ(f.backPage, c.completes ? -1 : turned);
    }
}

// The refused presses come first on the same flipper, so the accepted one also shows that they
// left nothing behind. The sheet then starts from its resting edge at 512, not from the pointer at
// 400.
TEST_F(BkFlipperTest, PressesThatTurnNothingAreIgnored) {
    CPageFlipper first = At(0, 4), last = At(3, 4);
    EXPECT_FALSE(first.Press(100, 200, 0)) << "the first page's left side";
    EXPECT_FALSE(last.Press(400, 200, 0)) << "the last page's right side";
    EXPECT_FALSE(first.Press(600, 200, 0)) << "outside the book";
    EXPECT_TRUE(first.Press(400, 200, 0));
    EXPECT_EQ(first.backPage, 1);
    EXPECT_EQ(first.position, 512.0f);
    first.Drag(-80);
    EXPECT_EQ(first.target, 0.0f) << "the drag is clamped to the book";
}

// From 0 to 15 the front jumps at once to 15 - 3 = 12 and only the last three sheets move; going
// back to 0 it jumps to 3. The whole turn makes a single sound.
TEST_F(BkFlipperTest, FarTurnsJumpFirstAndAnimateThreeSheets) {
    CPageFlipper f = At(0, 19);
    f.TurnToPage(15);
    EXPECT_EQ(f.m_pageFront, 12);
    EXPECT_EQ(f.m_pageTarget, 15);
    EXPECT_EQ(Settle(&f), (std::vector<int32_t>{13, 14, 15}));
    EXPECT_EQ(s_sounds, std::vector<std::u16string>{Path(BK_SOUND_TURN_SEVERAL)});

    s_sounds.clear();
    f.TurnToPage(0);
    EXPECT_EQ(f.m_pageFront, 3);
    EXPECT_EQ(Settle(&f), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(s_sounds, std::vector<std::u16string>{Path(BK_SOUND_TURN_SEVERAL)});
}

// A two-page turn neither jumps nor merges its sounds: each sheet moves and is heard by itself.
TEST_F(BkFlipperTest, NearTurnsSoundOncePerSheet) {
    CPageFlipper f = At(4, 10);
    f.TurnToPage(6);
    EXPECT_EQ(Settle(&f), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(s_sounds, (std::vector<std::u16string>{Path(BK_SOUND_TURN), Path(BK_SOUND_TURN)}));
    s_sounds.clear();
    f.TurnToPage(5);
    EXPECT_EQ(Settle(&f), (std::vector<int32_t>{5}));
    EXPECT_EQ(s_sounds, std::vector<std::u16string>{Path(BK_SOUND_TURN)});
    s_sounds.clear();
    f.TurnToPage(5);
    EXPECT_TRUE(f.AtRest());
    EXPECT_TRUE(s_sounds.empty()) << "the open page turns nothing";
}

// The sheet gathers speed and then eases out: the first step covers about 23 units, the fourth
// about 62. EXPECT_FLOAT_EQ allows only 4 units in the last place, so even reordering the spring's
// arithmetic can fail this test.
TEST_F(BkFlipperTest, SpringFollowsItsPathAtAFixedStep) {
    CPageFlipper f = At(1, 4);
    f.GoToPage(2, false); // from 512 to 0 with the programmatic smoothing
    s_sounds.clear();
    std::vector<float> path;
    for (int i = 0; i < 12; ++i) {
        f.Step(1.0f / 60);
        path.push_back(f.position);
    }
    // Worked out apart from the code, in single precision, from the spring's formula.
    const std::vector<float> expected = {
        489.34509f, 438.46185f, 377.15479f, 315.40817f, 258.38745f, 208.36774f,
        165.95659f, 130.85602f, 102.32666f, 79.461624f, 61.340691f, 47.110577f,
    };
    ASSERT_EQ(path.size(), expected.size());
    for (size_t i = 0; i < path.size(); ++i)
        EXPECT_FLOAT_EQ(path[i], expected[i]) << "step " << i;
    // Twelve steps leave the sheet near 47, so the rest of the path is run here before the exact
    // comparison with 0.
    Settle(&f);
    EXPECT_EQ(f.position, 0.0f) << "snapped within one unit";
    EXPECT_EQ(f.m_pageFront, 2);
}

struct PlaceCase {
    float p;
    uint32_t isFront, side;
    bool shown, leftShown;
    float leftX, rightX, width, rightScroll, stripWidth, opacity;
};

TEST_F(BkFlipperTest, SheetHalvesAndStripsAtSampledPositions) {
    // For a turning sheet on side 1, the width is (512 - p) / 2 and the right half starts at p +
    // width: p 400 gives 56 and 456. On side 0 the width is p / 2, so 300 gives 150. In both, the
    // right half scrolls by width - 256, and a strip is as wide as the half up to 128.
    const PlaceCase cases[] = {
        {300, 1, 1, true, true, 0, 256, 256, 0, 0, 0},
        {512, 0, 1, true, false, 512, 512, 0, -256, 0, 0},
        {400, 0, 1, true, true, 400, 456, 56, -200, 56, 1},
        {100, 0, 1, true, true, 100, 306, 206, -50, 128, 1},
        {496, 0, 1, true, true, 496, 504, 8, -248, 8, 0},
        {300, 0, 0, true, true, 0, 150, 150, -106, 128, 1},
        {300, 0, 2, false, false, 0, 0, 0, 0, 0, 0},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " front " << c.isFront << " side " << c.side);
        const BkSheetPlacement place = BkSheetPlace(BkSheetLayoutMsg{c.p, c.isFront, c.side});
        EXPECT_EQ(place.halvesShown, c.shown);
        // A hidden sheet's other values are not compared; the zeros in its row are only fillers.
        if (!c.shown)
            continue;
        EXPECT_EQ(place.leftShown, c.isFront || c.width > 8);
        EXPECT_FLOAT_EQ(place.leftX, c.leftX);
        EXPECT_FLOAT_EQ(place.rightX, c.rightX);
        EXPECT_FLOAT_EQ(place.width, c.width);
        EXPECT_FLOAT_EQ(place.rightScroll, c.rightScroll);
        EXPECT_EQ(place.stripsShown, !c.isFront);
        if (!c.isFront) {
            EXPECT_FLOAT_EQ(place.stripWidth, c.stripWidth);
            EXPECT_FLOAT_EQ(place.opacity, c.opacity);
            // The strips meet at the fold with half a unit of overlap each: for p 400 the first
            // runs from 400.5 to 456.5 and the second starts at 455.5.
            EXPECT_FLOAT_EQ(place.strip0X, c.rightX - c.stripWidth + 0.5f);
            EXPECT_FLOAT_EQ(place.strip1X, c.rightX - 0.5f);
            EXPECT_EQ(place.mirror, c.side == 1 ? 1u : 0u);
        }
    }
}

// The fade takes 64 units on either side, from 20 to 84 and from 428 to 492. At 68 the opacity is
// (68 - 20) / 64 = 0.75, and at 444 it is (492 - 444) / 64, the same.
TEST_F(BkFlipperTest, StripsFadeLinearlyNearEitherEdge) {
    auto opacity = [](float p) { return BkSheetPlace(BkSheetLayoutMsg{p, 0, 1}).opacity; };
    EXPECT_FLOAT_EQ(opacity(84), 1);
    EXPECT_FLOAT_EQ(opacity(428), 1);
    EXPECT_FLOAT_EQ(opacity(68), 0.75f);
    EXPECT_FLOAT_EQ(opacity(52), 0.5f);
    EXPECT_FLOAT_EQ(opacity(20), 0);
    EXPECT_FLOAT_EQ(opacity(5), 0) << "clamped";
    EXPECT_FLOAT_EQ(opacity(444), 0.75f);
    EXPECT_FLOAT_EQ(opacity(460), 0.5f);
    EXPECT_FLOAT_EQ(opacity(492), 0);
}

} // namespace BkFlipperTestLocal
