// The markers on the compass: which are shown (meant for the compass, explored or not
// needing it), how bright by their distance, the icon pages, the explored map changing,
// what lies under a point and near a world point, and marker ids from the server that
// would size the entries beyond reason.
#include "Tests/Game/Ui/Game/Compass/CompassTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace CompassMarkerTestLocal {

// Builds marker components over a fake game state and checks their entries. A test first sets
// s_game and then constructs the component, because construction decides which markers are shown;
// the explored message decides it again. Update places the entries on the compass, so it runs
// before positions, hits or near searches are read. Setting explored[0] to 0 removes the grid and
// keeps exploration out of the tests about other things.
constexpr float kBlock = 32 * 96; // world units of an explored block

class CompassMarkerTest : public CompassTest {
protected:
    void SetUp() override {
        CompassTest::SetUp();
        // A map of 4 x 4 explored blocks at the world map's corner.
        s_game.mapRect[2] = 4 * kBlock;
        s_game.mapRect[3] = 4 * kBlock;
        s_game.hasRow = true;
        // 128 pixels for 4 blocks make 32 pixels a block, and 12288 world units over 128 pixels
        // make 96 units a pixel: the two factors of kBlock.
        s_game.row.rect2[2] = 128;
        s_game.row.rect2[3] = 128;
        s_game.explored[0] = 4;
        s_game.explored[1] = 4;
        // One word holds the grid's 16 bits, cleared so that a test starts with nothing explored.
        s_game.exploredBits = {0};
    }
    static void Marker(uint32_t id, float x, float y, uint32_t flags, uint32_t icon = 5000, uint32_t colour = 0) {
        s_game.markers[id] = CharCliMarker{id, x, y, 0, 0, colour, flags, icon, u"Marker"};
    }
    // The world point in the middle of explored block (bx, by).
    static MathVec2 InBlock(float bx, float by) { return MathVec2{(bx + 0.5f) * kBlock, (4 - by - 0.5f) * kBlock}; }
    // Rows count from the top while world y grows upward, which is why InBlock turns by round.
    // Block (1, 2) is bit 2 * 4 + 1 = 9 and its middle is the world point (4608, 4608).
    static void Explore(uint32_t bx, uint32_t by) { s_game.exploredBits[0] |= 1u << (by * 4 + bx); }
    static std::unique_ptr<CompassMarker> Make() {
        return std::make_unique<CompassMarker>(CompassRect{0, 0, 256, 256});
    }
    // Entries are indexed by marker id, so the bound comes first and an id past the end counts as
    // not shown.
    static bool ShownEntry(const CompassMarker& m, uint32_t id) {
        return id < m.Entries().size() && m.Entries()[id].marker == id && m.Entries()[id].shown;
    }
};

// Bit 1 of the flags admits a marker to the compass; bit 0, a revealed map or a grid of width 0
// lifts the need for an explored block. The first case has bit 0 and a revealed map and still
// fails, so neither replaces bit 1.
TEST_F(CompassMarkerTest, WhichMarkersAreShown) {
    Explore(1, 2);
    const MathVec2 explored = InBlock(1, 2), dark = InBlock(2, 2);
    const struct {
        const char* name;
        MathVec2 at;
        uint32_t flags;
        bool revealed, noGrid;
        bool shown;
    } cases[] = {
        {"without bit 1 never, even on a revealed map", explored, 1, true, false, false},
        {"in an explored block", explored, 2, false, false, true},
        {"in a block not explored", dark, 2, false, false, false},
        {"bit 0 needs no exploration", dark, 3, false, false, true},
        {"a revealed map shows it", dark, 2, true, false, true},
        {"without an explored grid every compass marker", dark, 2, false, true, true},
        {"west of the map (a negative pixel)", {-200, 100}, 2, false, false, false},
        {"beyond the grid", {4 * kBlock + 50, 100}, 2, false, false, false},
    };
    // The last case falls in column 4 of row 3, which would be bit 16 of a grid that ends at bit
    // 15.
    for (const auto& k : cases) {
        s_game.revealed = k.revealed;
        s_game.explored[0] = k.noGrid ? 0 : 4;
        Marker(7, k.at.x, k.at.y, k.flags);
        auto markers = Make();
        EXPECT_EQ(k.shown, ShownEntry(*markers, 7)) << k.name;
    }
}

// The alpha climbs to 191 at the rim, r = 0.40625, and stays there beyond it. The climb is not
// linear: a fifth of the way out it is already 126, not 38. Hovering gives 255 even at the centre,
// where the marker would otherwise be invisible.
TEST_F(CompassMarkerTest, AlphaByDistanceFromTheCentre) {
    const struct {
        float r;
        bool hovered;
        uint32_t alpha;
    } cases[] = {
        {0, false, 0},          {0.08125f, false, 126}, {0.2f, false, 158},
        {0.40625f, false, 191}, {0.6f, false, 191},     {0, true, 255},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.alpha, CompassMarkerAlpha(k.r, k.hovered)) << k.r << (k.hovered ? " hovered" : "");
    // A far marker sits on the rim in its direction.
    s_game.explored[0] = 0;
    // 9000 is twice the 4500 world units that the rim stands for, so the marker is pulled in to
    // 128 + 104 = 232.
    Marker(3, 9000, 0, 2);
    auto markers = Make();
    markers->Update(CompassView{{0, 0}, {0, 1}, {0, 1}, 0});
    EXPECT_NEAR(128 + 0.40625f * 256, markers->Entries()[3].x, 0.01f);
    EXPECT_NEAR(128, markers->Entries()[3].y, 0.01f);
}

// Slots count on across the pages from 0, so the seventeenth marker has slot 16 rather than a
// number that starts again on the second page.
TEST_F(CompassMarkerTest, SeventeenMarkersUseTwoIconPages) {
    s_game.explored[0] = 0;
    for (uint32_t id = 1; id <= 17; ++id)
        Marker(id, (float)id * 10, 0, 2);
    auto markers = Make();
    EXPECT_EQ(2u, markers->Pages().size());
    EXPECT_EQ(16u, markers->Entries()[17].slot);
    // A refresh keeps the slot.
    markers->Refresh(17);
    EXPECT_EQ(16u, markers->Entries()[17].slot);
}

// The shown state is stored: setting the explored bit does not touch it until message 0x1000008e
// makes the component judge its markers again.
TEST_F(CompassMarkerTest, AMarkerInABlockExploredLaterAppearsWithTheExploredMessage) {
    const MathVec2 at = InBlock(3, 0);
    Marker(4, at.x, at.y, 2);
    const uint32_t compass = MakeCompass();
    const CompassMarker* markers = (const CompassMarker*)CompassGet(compass)->m_markers;
    EXPECT_FALSE(ShownEntry(*markers, 4));
    Explore(3, 0);
    EXPECT_FALSE(ShownEntry(*markers, 4)) << "until the message";
    FrameBroadcastMessage(0x1000008e, nullptr, nullptr);
    EXPECT_TRUE(ShownEntry(*markers, 4));
}

// HitTest works in compass units and Near in world units, and they settle ties in opposite ways:
// of markers 2 and 5 on one spot HitTest gives 2 and Near gives 5.
TEST_F(CompassMarkerTest, TheMarkerUnderAPointAndNearAWorldPoint) {
    s_game.explored[0] = 0;
    Marker(2, 1000, 1000, 2);
    Marker(5, 1000, 1000, 2); // the same spot
    Marker(8, -3000, 0, 2);
    auto markers = Make();
    markers->Update(CompassView{{0, 0}, {0, 1}, {0, 1}, 0});
    const float x = markers->Entries()[2].x, y = markers->Entries()[2].y;
    // Near has the same reach in world units: the rim lies 104 units out for 4500, so 12 units are
    // 12 / 104 * 4500 = 519.2, between the 518 and 521 tried below.
    const float reach = 256 * 3.0f / 64; // 12 units of a compass of 256
    const struct {
        const char* name;
        FrameVec2 point;
        uint32_t marker;
    } hits[] = {
        {"of equal distances the first wins", {x, y}, 2},
        {"just within reach", {x + reach - 0.01f, y}, 2},
        {"just beyond", {x + reach + 0.05f, y}, 0},
    };
    for (const auto& k : hits)
        EXPECT_EQ(k.marker, markers->HitTest(k.point).marker) << k.name;
    // The hit carries the marker's own world point, exactly 1000, not the pointer's position
    // turned back into world units.
    EXPECT_EQ(1000.0f, markers->HitTest(FrameVec2{x, y}).point.x);

    const struct {
        const char* name;
        float x, y;
        uint32_t marker;
    } near[] = {
        {"of equal distances the later wins", 1000, 1000, 5},
        {"about 519 units away", 1000 + 518, 1000, 5},
        {"too far", 1000 + 521, 1000, 0},
        {"the other marker", -3000, 100, 8},
    };
    for (const auto& k : near)
        EXPECT_EQ(k.marker, markers->Near(k.x, k.y)) << k.name;
    // A marker that is gone is neither hit nor found.
    s_game.markers.erase(8);
    // No Refresh or Update runs after the erase, so the entry left for marker 8 must not be enough
    // for Near to return it.
    EXPECT_EQ(0u, markers->Near(-3000, 100));
}

TEST_F(CompassMarkerTest, AMarkerIdBeyondTheLimitIsLoggedAndIgnored) {
    s_game.explored[0] = 0;
    Marker(70000, 0, 0, 2);
    // The capture starts before Make, since the complaint is logged while the entries are built.
    LogCapture log;
    auto markers = Make();
    EXPECT_LT(markers->Entries().size(), 70000u);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("marker id 70000") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A missing record does not cost the marker its icon: colour 3 logs nothing, colour 9 logs the one
// line, and marker 2 still gets the slot after marker 1.
TEST_F(CompassMarkerTest, AColourWithoutARecordIsLoggedAndTheIconStillDrawn) {
    s_game.explored[0] = 0;
    s_game.colours[3] = ConstColorShift{0.1f, 1, 0, 1, 1};
    Marker(1, 0, 0, 2, 5000, 3);
    Marker(2, 0, 0, 2, 5000, 9);
    LogCapture log;
    auto markers = Make();
    EXPECT_EQ(1u, g_logged.size());
    EXPECT_NE(std::string::npos, g_logged[0].find("colour 9"));
    EXPECT_EQ(1u, markers->Entries()[2].slot);
}

} // namespace CompassMarkerTestLocal
