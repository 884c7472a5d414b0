// The pointer image (the hover frame's own art, system art 0, the current system
// cursor), the hardware cursor updated at render only, the show counter, and the drag
// frame that follows the pointer without taking it.
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <sstream>

namespace {

constexpr uint32_t HARDWARE_CURSOR = 0x40;

class FrCursorTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, HARDWARE_CURSOR);
        Size(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
        // The game's own context is the interactive one, where cursor images are made.
        PropContextSet(nullptr);
    }
    void TearDown() override {
        PropContextSet(m_context->property);
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    uint32_t Place(const char* name, uint32_t parent, float x, float y, float w, float h) {
        const uint32_t id = Make<0>(name, parent);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        return id;
    }
    void Move(float x, float y) {
        const EventMouse event = {5, 0, x / m_dims.x, y / m_dims.y, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &event, sizeof(event));
    }
    // The cursor commands sent since the last call, as "x,y" of the hot spot or "none".
    static std::vector<std::string> CursorsSent() {
        std::vector<std::string> out;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
            std::istringstream lines(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("cursor ", 0) != 0)
                    continue;
                const bool none = line.find("texture=0xffffffff") != std::string::npos;
                const size_t x = line.find(" x=");
                out.push_back(none ? "none" : line.substr(x + 1));
            }
        }
        GrRecordingClearBuffers();
        return out;
    }
    // Renders and answers what the render sent to the device's cursor.
    std::vector<std::string> RenderCursors() {
        CursorsSent();
        Tick(16);
        Render();
        return CursorsSent();
    }

    FrameVec2 m_dims = {};
};

using Lines = std::vector<std::string>;

// ---- the active art --------------------------------------------------------------------------------

TEST_F(FrCursorTest, HoverChoosesOwnArtElseSystemArtZeroElseCurrentSystemCursor) {
    const uint32_t outer = Place("outer", 0, 0, 0, 400, 400);
    Place("inner", outer, 100, 100, 100, 100);
    FrameSetCursorArt(outer, u"missing-hand.tga", GrPoint{7, 9});
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{1, 2});
    FrameSetSystemCursorArt(4, u"missing-wait.tga", GrPoint{3, 4});
    FrameSelectSystemCursor(4);
    EXPECT_EQ(RenderCursors(), (Lines{"x=3 y=4"})) << "over no frame: the current system cursor";

    struct Step {
        const char* what;
        float x, y;
        Lines expected;
    };
    const Step steps[] = {
        {"over the frame with its own art", 50, 50, {"x=7 y=9"}},
        {"over its child without one: system art 0, not the ancestor's", 150, 150, {"x=1 y=2"}},
        {"back over the frame", 350, 350, {"x=7 y=9"}},
        {"over no frame", 700, 700, {"x=3 y=4"}},
    };
    for (const Step& step : steps) {
        Move(step.x, step.y);
        EXPECT_EQ(RenderCursors(), step.expected) << step.what;
    }
}

TEST_F(FrCursorTest, ClearingTheHoverFramesArtShowsSystemArtZero) {
    const uint32_t frame = Place("frame", 0, 0, 0, 400, 400);
    FrameSetCursorArt(frame, u"missing-hand.tga", GrPoint{7, 9});
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{1, 2});
    Move(50, 50);
    EXPECT_EQ(RenderCursors(), (Lines{"x=7 y=9"}));
    FrameClearCursor(frame);
    EXPECT_EQ(RenderCursors(), (Lines{"x=1 y=2"}));
    FrameDestroy(frame);
    FrameSelectSystemCursor(2);
    FrameSetSystemCursorArt(2, u"missing-cross.tga", GrPoint{16, 16});
    EXPECT_EQ(RenderCursors(), (Lines{"x=16 y=16"})) << "a dead hover frame leaves the current system cursor";
}

TEST_F(FrCursorTest, ChangingTheActiveSystemArtReachesTheDeviceAtTheNextRenderOnly) {
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"})) << "the built-in arrow's hot spot is its tip";
    EXPECT_EQ(RenderCursors(), Lines{}) << "an unchanged art is not sent again";
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{5, 6});
    GrRecordingClearBuffers();
    EXPECT_EQ(RenderCursors(), (Lines{"x=5 y=6"})) << "one update at the render";
    FrameSetSystemCursorArt(3, u"missing-other.tga", GrPoint{8, 8});
    EXPECT_EQ(RenderCursors(), Lines{}) << "an art that is not active changes nothing";
}

TEST_F(FrCursorTest, HidingTwiceNeedsTwoShows) {
    RenderCursors();
    FrameShowCursor(0);
    FrameShowCursor(0);
    EXPECT_EQ(RenderCursors(), (Lines{"none"})) << "hiding sets an empty device cursor once";
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), Lines{}) << "one show after two hides: still hidden";
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"})) << "shown again: the art is set anew";
}

TEST_F(FrCursorTest, WithoutAHardwareCursorTheDeviceCursorIsNeverSet) {
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, 0);
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{5, 6});
    FrameShowCursor(0);
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), Lines{});
}

TEST_F(FrCursorTest, BadSystemCursorNumbersAreReported) {
    EXPECT_ASSERT_DEATH(FrameSelectSystemCursor(FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
    const uint32_t frame = Place("frame", 0, 0, 0, 10, 10);
    EXPECT_ASSERT_DEATH(FrameSetCursor(frame, FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
    EXPECT_ASSERT_DEATH(FrameSetSystemCursorArt(0, nullptr, GrPoint{0, 0}), "filename");
}

// ---- the drag frame ----------------------------------------------------------------------------------

TEST_F(FrCursorTest, DragFrameFollowsThePointerMinusItsGrabOffsetAndIsNeverHit) {
    const uint32_t below = Place("below", 0, 0, 0, 500, 500);
    Move(100, 100);
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{200, 200}, FrameVec2{20, 30});
    ASSERT_TRUE(drag);
    EXPECT_TRUE(FrameIsDragFrame(drag));
    EXPECT_FALSE(FrameIsDragFrame(below));
    struct Step {
        float x, y;
    };
    for (const Step& step : {Step{100, 100}, Step{250, 40}, Step{130, 170}}) {
        Move(step.x, step.y);
        FrameLayoutPass();
        const FrameRect rect = FrameGetFrameRect(drag);
        EXPECT_FLOAT_EQ(rect.left, step.x - 20) << step.x << "," << step.y;
        EXPECT_FLOAT_EQ(rect.bottom, step.y - 30) << step.x << "," << step.y;
        EXPECT_FLOAT_EQ(rect.right - rect.left, 200);
        EXPECT_EQ(FrameGetPointerFocus(), below) << "the drag frame lies over the pointer but is not hit";
    }
    FrameDestroyDragFrame();
    EXPECT_FALSE(FrameIsValid(drag));
    EXPECT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}))
        << "once destroyed, another may be made";
}

TEST_F(FrCursorTest, ASecondDragFrameIsRefused) {
    ASSERT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}));
    EXPECT_ASSERT_DEATH(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}),
                        "frameProc && !s_dragFrame");
    EXPECT_ASSERT_DEATH(FrameCreateDragFrame(0, nullptr, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}),
                        "frameProc && !s_dragFrame");
}

TEST_F(FrCursorTest, DragEndDestroysTheDragFrame) {
    const uint32_t source = Place("source", 0, 0, 0, 100, 100);
    FrameDragStart(source, 0, 0, 1, nullptr, 0);
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0});
    ASSERT_TRUE(FrameIsValid(drag));
    FrameDragCancel();
    EXPECT_FALSE(FrameIsValid(drag));
    EXPECT_FALSE(FrameIsDragFrame(drag));
}

TEST_F(FrCursorTest, DestroyingTheDragFrameByIdLeavesNoDanglingDragFrame) {
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0});
    FrameDestroy(drag);
    EXPECT_FALSE(FrameIsDragFrame(drag));
    Move(50, 50); // would move a dead frame
    EXPECT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}));
}

} // namespace
