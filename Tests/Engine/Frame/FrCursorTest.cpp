// The pointer image (the hover frame's own art, system art 0, the current system
// cursor), the hardware cursor updated at render only, the show counter, and the drag
// frame that follows the pointer without taking it.
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <sstream>

namespace FrCursorTestLocal {

namespace {

// With this bit in the device's capability metric the pointer image goes to the device's cursor.
// The software cursor tests write 0 there instead.
constexpr uint32_t HARDWARE_CURSOR = 0x40;

// Tests send pointer events as the system would and then read the recorded command stream of a
// render, so they judge what reached the device and not the cursor's internal state.
class FrCursorTest : public FrameTest {
public:
    void SetUp() override {
        FrameTest::SetUp();
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, HARDWARE_CURSOR);
        Size(1000, 1000);
        FrameLayoutPass();
        // Read after the resize and the layout, because Move divides by it.
        m_dims = FrameGetScreenDims();
        // The game's own context is the interactive one, where cursor images are made.
        PropContextSet(nullptr);
    }
    void TearDown() override {
        // Puts back the fixture's own context that SetUp replaced, before the base teardown runs.
        // The scale is global as well and is recomputed for a fixed size, so that the sizes used
        // here do not carry over.
        PropContextSet(m_context->property);
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // The layout pass gives the frame its rectangle, so that a Move right after it can hit the
    // frame.
    uint32_t Place(const char* name, uint32_t parent, float x, float y, float w, float h) {
        const uint32_t id = Make<0>(name, parent);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        return id;
    }
    // Takes frame coordinates and sends them as fractions of the screen, which is what the event
    // carries: half of m_dims.x is sent as 0.5.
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
                // Looking for the word at position 0 only makes this a test for a prefix, so lines
                // that mention a cursor further on are skipped.
                if (line.rfind("cursor ", 0) != 0)
                    continue;
                // An all-ones texture is how the decoded command shows that the device cursor was
                // set to nothing.
                const bool none = line.find("texture=0xffffffff") != std::string::npos;
                const size_t x = line.find(" x=");
                // Keeps everything from the x to the end of the line, which yields text like "x=3
                // y=4".
                out.push_back(none ? "none" : line.substr(x + 1));
            }
        }
        // Emptying the recording here is what makes each call report only what came after the one
        // before.
        GrRecordingClearBuffers();
        return out;
    }
    // Renders and answers what the render sent to the device's cursor.
    std::vector<std::string> RenderCursors() {
        // Throws away commands recorded earlier, so the answer covers this render alone. An empty
        // answer therefore means that the render left the device's cursor untouched.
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
    // Each art gets a different hot spot, since the position is what tells the arts apart in the
    // recorded commands.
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
    // The inner frame covers 100 to 200 on both axes, so 150 lies in it, 50 and 350 lie only in
    // the outer frame, and 700 lies outside both.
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
    // The pointer does not move again: clearing the art must itself change the image at the next
    // render.
    FrameClearCursor(frame);
    EXPECT_EQ(RenderCursors(), (Lines{"x=1 y=2"}));
    // The frame dies while the pointer is still over it. System art 0 is for a living hover frame
    // without art of its own, so the choice falls to the selected system cursor.
    FrameDestroy(frame);
    FrameSelectSystemCursor(2);
    FrameSetSystemCursorArt(2, u"missing-cross.tga", GrPoint{16, 16});
    EXPECT_EQ(RenderCursors(), (Lines{"x=16 y=16"})) << "a dead hover frame leaves the current system cursor";
}

TEST_F(FrCursorTest, ChangingTheActiveSystemArtReachesTheDeviceAtTheNextRenderOnly) {
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"})) << "the built-in arrow's hot spot is its tip";
    EXPECT_EQ(RenderCursors(), Lines{}) << "an unchanged art is not sent again";
    // Nothing has selected another system cursor and the pointer is over no frame, so number 0 is
    // the active one.
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{5, 6});
    GrRecordingClearBuffers();
    EXPECT_EQ(RenderCursors(), (Lines{"x=5 y=6"})) << "one update at the render";
    // Number 3 is stored but not in use, so the render has nothing new to send.
    FrameSetSystemCursorArt(3, u"missing-other.tga", GrPoint{8, 8});
    EXPECT_EQ(RenderCursors(), Lines{}) << "an art that is not active changes nothing";
}

TEST_F(FrCursorTest, HidingTwiceNeedsTwoShows) {
    // Uses up the first sending of the built-in arrow, so that the later answers show only the
    // effect of hiding and showing.
    RenderCursors();
    FrameShowCursor(0);
    FrameShowCursor(0);
    // The second hide raises the count but does not change what is on screen, so just one command
    // goes out.
    EXPECT_EQ(RenderCursors(), (Lines{"none"})) << "hiding sets an empty device cursor once";
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), Lines{}) << "one show after two hides: still hidden";
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"})) << "shown again: the art is set anew";
}

TEST_F(FrCursorTest, TheCursorEventShowsAndHidesByItsWord) {
    RenderCursors();
    const uint32_t hide = 0, show = 1;
    Dispatch(EVENT_MOUSE_LOOK, &hide, sizeof(hide));
    Dispatch(EVENT_MOUSE_LOOK, &hide, sizeof(hide));
    EXPECT_EQ(RenderCursors(), (Lines{"none"}));
    Dispatch(EVENT_MOUSE_LOOK, &show, sizeof(show));
    EXPECT_EQ(RenderCursors(), Lines{}) << "two hides need two shows";
    FrLogCapture log;
    // Only 2 bytes are given where a whole 32-bit word is needed. The event is logged and must not
    // count as a show, so one full show is still owed afterwards.
    Dispatch(EVENT_MOUSE_LOOK, &show, 2);
    EXPECT_TRUE(log.Saw("too short"));
    EXPECT_EQ(RenderCursors(), Lines{});
    Dispatch(EVENT_MOUSE_LOOK, &show, sizeof(show));
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"}));
}

TEST_F(FrCursorTest, WithoutAHardwareCursorTheDeviceCursorIsNeverSet) {
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, 0);
    FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{5, 6});
    // Changing the art, hiding and showing would each cause a command on a device with a hardware
    // cursor.
    FrameShowCursor(0);
    FrameShowCursor(1);
    EXPECT_EQ(RenderCursors(), Lines{});
}

TEST_F(FrCursorTest, BadSystemCursorNumbersAreReported) {
    // FRAME_CURSORS is the number of system cursors, so as an index it is the first one out of
    // range.
    EXPECT_ASSERT_DEATH(FrameSelectSystemCursor(FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
    const uint32_t frame = Place("frame", 0, 0, 0, 10, 10);
    EXPECT_ASSERT_DEATH(FrameSetCursor(frame, FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
    EXPECT_ASSERT_DEATH(FrameSetSystemCursorArt(0, nullptr, GrPoint{0, 0}), "filename");
}

// ---- the software cursor ----------------------------------------------------------------------------

class FrSoftwareCursorTest : public FrCursorTest {
public:
    void SetUp() override {
        FrCursorTest::SetUp();
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, 0);
    }
    // Where the software model's origin lies on screen after a render.
    static FrameVec2 ModelOrigin() {
        HGrModel model = FrameCursorSoftwareModel();
        EXPECT_TRUE(model);
        // An EXPECT does not leave the function, so a missing model is answered with NAN, which
        // makes the caller's comparisons fail instead of dereferencing nothing.
        if (!model)
            return FrameVec2{NAN, NAN};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(model, 0);
        float point[3] = {0, 0, 0};
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, point);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return FrameVec2{point[0], point[1]};
    }
    // The draw items of one render, as the device got them.
    std::vector<std::string> RenderDraws() {
        GrRecordingClearBuffers();
        Tick(16);
        Render();
        std::vector<std::string> out;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
            std::istringstream lines(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
            for (std::string line; std::getline(lines, line);) {
                if (line.find("draw-geoset") == std::string::npos)
                    continue;
                // View snapshots are numbered anew each frame.
                const size_t view = line.find(" view=");
                // Cuts from " view=" up to the next space. If the field ends the line, the search
                // finds no space and the huge length is clamped by erase to the rest of the line.
                if (view != std::string::npos)
                    line.erase(view, line.find(' ', view + 1) - view);
                out.push_back(line);
            }
        }
        GrRecordingClearBuffers();
        return out;
    }
};

TEST_F(FrSoftwareCursorTest, TheHotTexelsCentreLiesOnThePointer) {
    // The image is 32 texels wide and high, each one screen pixel, so this is its side in frame
    // units.
    const float s = 32 * FramePixelSize();
    struct Case {
        int32_t hotX, hotY;
    };
    for (const Case& c : {Case{0, 0}, Case{16, 16}, Case{31, 31}}) {
        FrameSetSystemCursorArt(0, u"missing-arrow.tga", GrPoint{c.hotX, c.hotY});
        Move(300, 200);
        // Called for its render, which places the model; the answer is not needed here.
        RenderCursors();
        const FrameVec2 origin = ModelOrigin();
        // The half texel to its centre is 1/64 of the side. For hot spot 16 the origin lies 0.5 +
        // 1/64 = 0.515625 sides left of the pointer, and 1 - 0.5 - 1/64 = 0.484375 sides below it,
        // because hot spots count down from the top while frame coordinates go up.
        EXPECT_FLOAT_EQ(origin.x, 300 - ((float)c.hotX / 32 + 1.0f / 64) * s) << c.hotX;
        EXPECT_FLOAT_EQ(origin.y, 200 - (1 - (float)c.hotY / 32 - 1.0f / 64) * s) << c.hotY;
        // The hot texel's centre: column hotX + 0.5 from the left, row hotY + 0.5 from the top.
        EXPECT_FLOAT_EQ(origin.x + ((float)c.hotX + 0.5f) / 32 * s, 300);
        EXPECT_FLOAT_EQ(origin.y + s - ((float)c.hotY + 0.5f) / 32 * s, 200);
    }
}

TEST_F(FrSoftwareCursorTest, IsTheLastDrawOfTheFrameWhileShown) {
    HGrMaterial material = GrBuildSolidMaterial(0xFFFFFFFF, 0x3E0, 0);
    Class(1).on = [material](const FrameMsgHdr* hdr, void* msg, void* result) {
        // Bit 0 stands for layer 0, the only one this class fills.
        if (hdr->msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint*)msg)->layers & 1)) {
            const float rect[4] = {0, 0, 10, 10};
            FrameSetContentMaterial(hdr->frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
        }
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t frame = Make<1>("frame");
    FrameMove(frame, FrameVec2{0, 0}, FrameVec2{400, 400});
    // The render with the cursor hidden is the yardstick: showing it may add one draw at the end
    // and change nothing before it.
    FrameShowCursor(0);
    const std::vector<std::string> hidden = RenderDraws();
    ASSERT_FALSE(hidden.empty()) << "the frame draws";
    EXPECT_FALSE(FrameCursorSoftwareModel()) << "a hidden cursor needs no model";
    FrameShowCursor(1);
    std::vector<std::string> shown = RenderDraws();
    ASSERT_EQ(shown.size(), hidden.size() + 1);
    const std::string cursor = shown.back();
    shown.pop_back();
    EXPECT_EQ(shown, hidden) << "everything else is drawn as before, and first";
    // The frame goes before the material that its handler hands out in paints.
    FrameDestroy(frame);
    HandleClose(material);
}

TEST_F(FrSoftwareCursorTest, AScreenSizeChangeRebuildsItForTheNewPixelSize) {
    RenderCursors();
    HGrModel before = FrameCursorSoftwareModel();
    ASSERT_TRUE(before);
    const float sizeBefore = 32 * FramePixelSize();
    Size(800, 600);
    // The screen's dimensions changed with the size, and Move would turn coordinates into wrong
    // fractions with the old ones.
    m_dims = FrameGetScreenDims();
    // No render has happened since the resize, so the model is dropped by the size change itself
    // and made again by the next render.
    EXPECT_FALSE(FrameCursorSoftwareModel()) << "the old model is gone at once";
    RenderCursors();
    ASSERT_TRUE(FrameCursorSoftwareModel());
    const float sizeAfter = 32 * FramePixelSize();
    EXPECT_NE(sizeBefore, sizeAfter);
    Move(100, 100);
    RenderCursors();
    const FrameVec2 origin = ModelOrigin();
    // The built-in arrow's hot spot is (0, 0), which leaves 1 - 1/64 of the new side between the
    // origin and the pointer.
    EXPECT_FLOAT_EQ(origin.y, 100 - (1 - 1.0f / 64) * sizeAfter) << "placed by the new size";
}

TEST_F(FrSoftwareCursorTest, AHardwareCursorNeedsNoModel) {
    RenderCursors();
    ASSERT_TRUE(FrameCursorSoftwareModel());
    // The capability is switched on while a software model exists. The next render must hand the
    // image to the device and let the model go, or the pointer would appear twice.
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, HARDWARE_CURSOR);
    EXPECT_EQ(RenderCursors(), (Lines{"x=0 y=0"}));
    EXPECT_FALSE(FrameCursorSoftwareModel());
}

// ---- the drag frame ----------------------------------------------------------------------------------

TEST_F(FrCursorTest, DragFrameFollowsThePointerMinusItsGrabOffsetAndIsNeverHit) {
    const uint32_t below = Place("below", 0, 0, 0, 500, 500);
    Move(100, 100);
    // The last two arguments are the frame's size and the point within it, measured from its lower
    // left corner, that stays under the pointer.
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{200, 200}, FrameVec2{20, 30});
    ASSERT_TRUE(drag);
    EXPECT_TRUE(FrameIsDragFrame(drag));
    EXPECT_FALSE(FrameIsDragFrame(below));
    struct Step {
        float x, y;
    };
    // The first step repeats the pointer's current position: 100 - 20 puts the left edge at 80 and
    // 100 - 30 the bottom at 70. For (250, 40) the edges are 230 and 10.
    for (const Step& step : {Step{100, 100}, Step{250, 40}, Step{130, 170}}) {
        Move(step.x, step.y);
        // The rectangle is read only after a layout pass has applied the move.
        FrameLayoutPass();
        const FrameRect rect = FrameGetFrameRect(drag);
        EXPECT_FLOAT_EQ(rect.left, step.x - 20) << step.x << "," << step.y;
        EXPECT_FLOAT_EQ(rect.bottom, step.y - 30) << step.x << "," << step.y;
        EXPECT_FLOAT_EQ(rect.right - rect.left, 200);
        // The pointer is 20 and 30 units inside the drag frame, so an ordinary frame placed there
        // would have taken the hover from the one below.
        EXPECT_EQ(FrameGetPointerFocus(), below) << "the drag frame lies over the pointer but is not hit";
    }
    FrameDestroyDragFrame();
    EXPECT_FALSE(FrameIsValid(drag));
    EXPECT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}))
        << "once destroyed, another may be made";
}

TEST_F(FrCursorTest, ASecondDragFrameIsRefused) {
    // Creation asserts that no drag frame exists, so this one has to succeed for the refusal below
    // to be about the second.
    ASSERT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}));
    EXPECT_ASSERT_DEATH(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}),
                        "frameProc && !s_dragFrame");
    EXPECT_ASSERT_DEATH(FrameCreateDragFrame(0, nullptr, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}),
                        "frameProc && !s_dragFrame");
}

TEST_F(FrCursorTest, DragEndDestroysTheDragFrame) {
    const uint32_t source = Place("source", 0, 0, 0, 100, 100);
    FrameDragStart(source, 0, 0, 1, nullptr, 0);
    // Made after the drag has started, as part of it; cancelling the drag then takes the frame
    // away without a call to FrameDestroyDragFrame.
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0});
    ASSERT_TRUE(FrameIsValid(drag));
    FrameDragCancel();
    EXPECT_FALSE(FrameIsValid(drag));
    EXPECT_FALSE(FrameIsDragFrame(drag));
}

TEST_F(FrCursorTest, DestroyingTheDragFrameByIdLeavesNoDanglingDragFrame) {
    const uint32_t drag = FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0});
    // The general destroy call is used here, not the drag frame's own, so the record of the
    // current drag frame must be cleared by the frame's end itself.
    FrameDestroy(drag);
    EXPECT_FALSE(FrameIsDragFrame(drag));
    Move(50, 50); // would move a dead frame
    // Creation asserts that no drag frame is recorded, so its success shows that the record was
    // cleared.
    EXPECT_TRUE(FrameCreateDragFrame(0, FrClassProc<0>, nullptr, FrameVec2{10, 10}, FrameVec2{0, 0}));
}

} // namespace

} // namespace FrCursorTestLocal
