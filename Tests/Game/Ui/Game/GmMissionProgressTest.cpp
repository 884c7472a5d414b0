// The mission progress: server values that would leave the meter's range (negative, NaN,
// 1e30), an entry added twice, the meter taking a new value at once and running by the
// rate, mission 467's damped follow against its formula, the bars of wide and tall
// containers in the four quadrants, and an entry the mission client cannot give.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Mission/Cli/MissionCliParts.h"
#include "Tests/Game/Ui/Game/GmViewClients.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GmMissionProgressTestLocal {

// Each test plays the mission client: Entry writes a record into the client's context and
// broadcasts its id, and the container under test fetches the record and makes or updates the bar
// whose child code is that id. Shown reads the meter back as a number from 0 to 2048.
class GmMissionProgressTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        m_clients.Begin();
    }
    void TearDown() override {
        if (FrameIsValid(m_container))
            FrameDestroy(m_container);
        FrameLayoutPass();
        m_clients.End();
        GmHudTest::TearDown();
    }
    // Has to run before the first Entry of a test, since a broadcast reaches just the frames that
    // exist.
    void Make(FrameVec2 pos, FrameVec2 size) {
        m_container = FrameCreate(0, 0, GM_CONTROL_MISSION_PROGRESS, GmMissionProgressProc, nullptr, nullptr);
        FrameMove(m_container, pos, size);
        FrameLayoutPass();
    }
    // The mission client's entry, then its message.
    static void Entry(uint32_t id, float value, float rate = 0, const char16_t* caption = u"") {
        MissionCliContext& c = *MissionCliGetContext();
        // Makes every slot addressable; a null slot means that the client has no such entry. The
        // id must be below MISSION_PROGRESS_BARS.
        c.progress.bars.resize(MISSION_PROGRESS_BARS, nullptr);
        MissionCliBar*& bar = c.progress.bars[id];
        // The first call for an id announces an added entry, later calls a changed one, so a test
        // gets a change simply by calling again.
        const bool added = !bar;
        if (added) {
            bar = new MissionCliBar{0, 0xff00ff00, 0xffffffff, {}, {}, id, 0, 0};
            // The order list holds the same pointer as the slot, so whoever deletes an entry must
            // take it out of both.
            c.progress.order.push_back(bar);
        }
        // An empty caption, the default, becomes the coded text 800 + id, such as 807 for entry 7.
        // A null caption leaves the record's text empty, and any other caption is used as it
        // stands.
        bar->text1 = caption && !*caption ? std::u16string(TextMakeCoded(800 + id)) : (caption ? caption : u"");
        bar->fill = value;
        bar->rate = rate;
        const uint32_t record = id;
        FrameBroadcastMessage(added ? UI_MSG_MISSION_PROGRESS_ADDED : UI_MSG_MISSION_PROGRESS_CHANGED, &record,
                              nullptr);
    }
    uint32_t Bar(uint32_t id) const { return FrameGetChild(m_container, (int32_t)id); }
    uint32_t Fill(uint32_t id) const {
        // The fill lies two levels below the bar, inside the meter.
        return FrameGetChild(FrameGetChild(Bar(id), GM_PROGRESS_CHILD_METER), GM_PROGRESS_CHILD_FILL);
    }
    uint32_t Shown(uint32_t id) const {
        uint32_t current = 0;
        FrameSendMessage(Fill(id), 70, nullptr, &current);
        return current;
    }
    // A frame's tick reaches every frame that follows the ticks.
    static void Tick(float dt) {
        // Sends the tick directly with the given length, so a test can choose uneven frame times.
        const FrameMsgTick tick = {dt, dt};
        FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
    }

    GmViewClients m_clients;
    uint32_t m_container = 0;
};

TEST_F(GmMissionProgressTest, ServerValuesOutsideTheRangeShowAnEmptyOrAFullMeter) {
    const struct {
        // Converting NaN or a float too large for the integer type is undefined in C++, so the
        // range has to be enforced before the conversion. Inside it the scale is plain: 0.5 * 2048
        // = 1024.
        float value;
        uint32_t shown;
    } cases[] = {{-0.25f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 2048},
                 {-std::numeric_limits<float>::infinity(), 0}, {0.5f, 1024}, {1.0f, 2048}};
    Make(FrameVec2{10, 500}, FrameVec2{300, 100});
    for (const auto& c : cases) {
        // The first case goes in as an added entry and the rest as changes to the same one, so
        // both paths meet bad values.
        Entry(3, c.value);
        EXPECT_EQ(Shown(3), c.shown) << c.value;
        EXPECT_EQ(GmMissionProgressScale(c.value), c.shown) << c.value;
    }
}

TEST_F(GmMissionProgressTest, AnEntryAddedTwiceReusesItsBarAndFadesInFromWhereItIs) {
    Make(FrameVec2{10, 500}, FrameVec2{300, 100});
    Entry(4, 0.5f);
    const uint32_t bar = Bar(4);
    ASSERT_TRUE(bar);
    Advance(0.1f);
    const float half = FrameGetOpacity(bar);
    EXPECT_GT(half, 0.0f);
    EXPECT_LT(half, 1.0f);
    const uint32_t again = 4;
    // The message is repeated without touching the client's record, so the container alone has to
    // notice that the bar exists.
    FrameBroadcastMessage(UI_MSG_MISSION_PROGRESS_ADDED, &again, nullptr);
    EXPECT_EQ(Bar(4), bar);
    // The fade in must go on from the present opacity; starting again from 0 would make the bar
    // flicker.
    EXPECT_GE(FrameGetOpacity(bar), half) << "no jump back to 0";
    Advance(0.3f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(bar), 1.0f);
    // Removed: faded out and gone.
    FrameBroadcastMessage(UI_MSG_MISSION_PROGRESS_REMOVED, &again, nullptr);
    Advance(0.5f);
    EXPECT_FALSE(Alive(Bar(4)));
}

TEST_F(GmMissionProgressTest, OutsideMission467TheMeterJumpsThenRunsByTheRate) {
    Enter(12, MISSION_MAP_GAME);
    Make(FrameVec2{10, 500}, FrameVec2{300, 100});
    Entry(2, 0.1f);
    // The first call adds the entry, so the jump is seen on this change: the meter stands at 0.5 *
    // 2048 = 1024 before any tick.
    Entry(2, 0.5f, 0.25f);
    EXPECT_EQ(Shown(2), 1024u);
    for (int i = 0; i < 10; ++i)
        Tick(0.1f);
    // Ten ticks of 0.1 s at a rate of 0.25 add 0.25 * 2048 = 512; the tolerance takes up rounding.
    EXPECT_NEAR((double)Shown(2), 1024 + 512, 2) << "a quarter of the meter a second";
}

TEST_F(GmMissionProgressTest, InMission467AJumpIsFollowedByTheDampedApproach) {
    Enter(GM_PROGRESS_SMOOTH_MISSION, MISSION_MAP_GAME);
    Make(FrameVec2{10, 500}, FrameVec2{300, 100});
    Entry(1, 0.0f);
    // The rate of 5 would fill the meter in a fifth of a second if it were used, so a wrong path
    // shows at once.
    Entry(1, 1.0f, 5.0f);
    EXPECT_EQ(Shown(1), 0u) << "no jump, and the rate is not used";
    // The trace against the approach written out: omega 4, k the Pade factor.
    double x = 0, v = 0;
    // Uneven steps from 16 ms to a whole second check that the approach stays stable whatever the
    // frame time.
    const float dts[] = {0.016f, 0.033f, 0.1f, 0.25f, 0.016f, 0.5f, 1.0f};
    uint32_t last = 0;
    for (const float dt : dts) {
        Tick(dt);
        // w is omega times the step and k approximates exp(-w). In the first step w = 0.064, k is
        // about 0.938, d = -1 and g = -0.064, so x becomes about 0.00196 and the meter shows about
        // 4 of 2048.
        const double w = 4.0 * dt, k = 1 / (1 + w + 0.5 * w * w + w * w * w / 6);
        const double d = x - 1, g = dt * (v + 4 * d);
        x = 1 + k * (d + g);
        v = k * (v - 4 * g);
        EXPECT_NEAR((double)Shown(1), x * 2048, 1.0) << dt;
        EXPECT_GE(Shown(1), last) << "it never turns back on a jump up";
        last = Shown(1);
    }
    // Some 1.9 s have passed in all, and the approach gets closer without having arrived.
    EXPECT_LT(last, 2048u);
}

TEST_F(GmMissionProgressTest, BarsStackFromTheCornerOfTheirQuadrant) {
    const FrameVec2 screen = FrameGetScreenDims();
    struct Row {
        bool wide, low, left;
    };
    const Row rows[] = {{true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
                        {false, false, false}, {false, true, true}};
    for (const Row& row : rows) {
        const FrameVec2 size = row.wide ? FrameVec2{300, 200} : FrameVec2{200, 300};
        // A distance of 10 from two screen edges puts the container clearly into one quadrant,
        // which decides the corner the bars start from.
        const FrameVec2 pos = {row.left ? 10 : screen.x - size.x - 10, row.low ? 10 : screen.y - size.y - 10};
        Make(pos, size);
        Entry(5, 0.5f);
        Entry(6, 0.5f);
        FrameLayoutPass();
        FrameLayoutPass();
        const FrameRect first = FrameGetFrameRect(Bar(5)), second = FrameGetFrameRect(Bar(6));
        const FrameRect box = FrameGetFrameRect(m_container);
        const std::string what = std::to_string(row.wide) + std::to_string(row.low) + std::to_string(row.left);
        if (row.wide) {
            EXPECT_FLOAT_EQ(row.left ? first.left : first.right, row.left ? box.left : box.right) << what;
            EXPECT_FLOAT_EQ(row.low ? first.bottom : first.top, row.low ? box.bottom : box.top) << what;
            // Wide containers stack their bars vertically, 3 apart: upwards from the bottom in the
            // lower half, downwards from the top in the upper half.
            EXPECT_FLOAT_EQ(row.low ? second.bottom - first.top : first.bottom - second.top, 3) << what;
            EXPECT_FLOAT_EQ(first.top - first.bottom, second.top - second.bottom) << what;
            EXPECT_TRUE(FrameIsShown(FrameGetChild(Bar(5), GM_PROGRESS_CHILD_CAPTION))) << what;
        } else {
            EXPECT_FLOAT_EQ(row.low ? first.bottom : first.top, row.low ? box.bottom : box.top) << what;
            EXPECT_FLOAT_EQ(row.left ? first.left : first.right, row.left ? box.left : box.right) << what;
            // Tall containers put the bars side by side, 2 apart, going away from the screen edge
            // they are near.
            EXPECT_FLOAT_EQ(row.left ? second.left - first.right : first.left - second.right, 2) << what;
            EXPECT_FLOAT_EQ(first.right - first.left, 16) << what << ": a vertical meter alone";
            EXPECT_FALSE(FrameIsShown(FrameGetChild(Bar(5), GM_PROGRESS_CHILD_CAPTION))) << what;
        }
        FrameDestroy(m_container);
        FrameLayoutPass();
        MissionCliContext& c = *MissionCliGetContext();
        // The slots are emptied by hand so that the next row's Entry calls announce added entries
        // again and the new container gets its bars. The order list is cleared with them, as it
        // holds the same pointers.
        for (MissionCliBar*& bar : c.progress.bars) {
            delete bar;
            bar = nullptr;
        }
        c.progress.order.clear();
    }
}

TEST_F(GmMissionProgressTest, AnEntryWithoutCaptionOrRecordKeepsWhatTheBarShows) {
    Make(FrameVec2{10, 500}, FrameVec2{300, 100});
    Entry(7, 0.5f);
    const uint32_t caption = FrameGetChild(Bar(7), GM_PROGRESS_CHILD_CAPTION);
    const std::string before = TextOf(caption);
    LogCapture log;
    // A change with an empty text logs the failed check and leaves the old caption, yet the value
    // is taken over: 0.25 * 2048 = 512.
    Entry(7, 0.25f, 0, nullptr);
    EXPECT_TRUE(Logged("progressData.codedContentText"));
    EXPECT_EQ(TextOf(caption), before);
    EXPECT_EQ(Shown(7), 512u) << "the value still moves";
    // The entry is gone from the mission client but its change arrives.
    MissionCliContext& c = *MissionCliGetContext();
    // The pointer is taken out of the order list before the entry is deleted, while it can still
    // be looked up through its slot.
    c.progress.order.erase(std::find(c.progress.order.begin(), c.progress.order.end(), c.progress.bars[7]));
    delete c.progress.bars[7];
    c.progress.bars[7] = nullptr;
    const uint32_t id = 7;
    FrameBroadcastMessage(UI_MSG_MISSION_PROGRESS_CHANGED, &id, nullptr);
    // With no record to fetch, the failure is logged and both the meter and the caption stay as
    // they were.
    EXPECT_TRUE(Logged("success"));
    EXPECT_EQ(Shown(7), 512u);
    EXPECT_EQ(TextOf(caption), before);
}

} // namespace GmMissionProgressTestLocal
