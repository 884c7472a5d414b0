// End to end: an options window with tabbed pages of two pages, the first holding a
// slider, the second a progress bar the window starts counting at 10 per second when
// its page is selected. A drag of the slider's thumb and a click on the second tab go in
// through the headless game window and come out of the event layer as input; then two
// seconds of frame time pass. The window sees the slider's notifications (passed up by
// its page and wrapped by the control) and the page selection; the rendered frames,
// decoded from the command stream, equal their golden texts (QV_UPDATE_GOLDEN=1 writes
// them anew on a developer's machine).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"

namespace CtlPageEndToEndTestLocal {

namespace {

struct Seen {
    int32_t pageCode; // -1: the control's own notification
    uint32_t id;
    intptr_t data;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.pageCode << ", " << s.id << ", " << s.data << "}";
}

class CtlPageEndToEndTest : public CtlEndToEndTest {
protected:
    // One rendered frame: its stream, then what the bar last drew (the stream names its
    // models but not their geometry, so the counting shows in the fill and the text).
    std::string Frame() {
        const std::string stream = Canonical(RecordFrame(), {});
        char line[160];
        snprintf(line, sizeof(line), "-- bar fill=(%g %g %g %g) text=%s\n", m_fill.left, m_fill.bottom, m_fill.right,
                 m_fill.top, m_barText.c_str());
        return stream + line;
    }
    static void Golden(const char* name, const std::string& frame) {
        GrExpectGolden("Tests/Engine/Controls/Golden", name, frame);
    }
    uint32_t m_pages = 0;
    FrameRect m_fill = {};
    std::string m_barText = "none";
};

TEST_F(CtlPageEndToEndTest, SliderDragTabClickAndCountingGiveTheGoldenFrames) {
    const uint32_t window = Place<0>("window", 0, 0, 100, 100, 600, 400);
    m_pages = FrameCreate(window, 0, 0, CtlPageProc, nullptr, nullptr);
    FrameMove(m_pages, FrameVec2{20, 20}, FrameVec2{560, 360});
    // A page passes its controls' notifications up, as a game's page class does.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n->notifyId >= FRAME_NOTIFY_EX)
                FrameNotifyParent(hdr->frameId, n->notifyId, n->notifyData, n->notifyParam);
        }
        return FrameDefProc(hdr, msg, result);
    };
    const std::u16string sword = Coded(STR_PLAIN), shield = Coded(STR_SHIELD);
    CtlPageItem first = {sword.c_str(), 0, 0, FrClassProc<2>, nullptr};
    CtlPageItem second = {shield.c_str(), 0, 1, FrClassProc<2>, nullptr};
    const uint32_t page0 = CtlQueryMsg70Record(m_pages, &first);
    const uint32_t page1 = CtlQueryMsg70Record(m_pages, &second);
    ASSERT_TRUE(page0 && page1);
    const CtlSliderRange range = {0, 10};
    const uint32_t slider = FrameCreate(page0, 0, 0, CtlSliderProc, (void*)&range, nullptr);
    FrameMove(slider, FrameVec2{40, 200}, FrameVec2{208, 16}); // a track of 200
    const uint32_t bar = FrameCreate(page1, CTL_PROGRESS_STYLE_PERCENT, 0, CtlProgressProc, nullptr, nullptr);
    FrameMove(bar, FrameVec2{40, 200}, FrameVec2{400, 40});
    // A class above the bar that watches what it draws and draws nothing itself.
    FrameSubclass(bar, FrClassProc<3>, 0);
    Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CONTENT && ((const FrameMsgContent*)msg)->kind == 1) {
            const float* r = ((const FrameMsgContent*)msg)->rect;
            m_fill = FrameRect{r[0], r[1], r[2], r[3]};
        }
        if (hdr->msgId == 77) {
            m_barText.clear();
            for (const char16_t* t = ((const FrameMsgText*)msg)->text; *t; ++t)
                m_barText += (char)*t;
        }
        return FrameDefProc(hdr, msg, result);
    };

    std::vector<Seen> seen;
    std::vector<CtlTestNote> notes;
    CtlTestRecordNotes(&m_pages, &notes, [&seen, bar](const FrameMsgNotify* n) {
        if (n->notifyId == 7) {
            const CtlPageNotify* p = (const CtlPageNotify*)n->notifyData;
            seen.push_back({p->pageCode, p->notifyId, (intptr_t)p->notifyData});
        } else if (n->notifyId == 6) {
            seen.push_back({-1, 6, (intptr_t)n->notifyData});
            CtlProgressSetIncrementsPerSecond(bar, 10); // the window starts the bar
        }
    });
    ASSERT_TRUE(PumpIdle());
    Step();
    Step();

    // The thumb dragged by its centre to 47 % of the track, then released.
    const FrameRect s = FrameGetFrameRect(slider);
    const float centreY = (s.bottom + s.top) / 2;
    int x = 0, y = 0, tx = 0, ty = 0;
    Pixel(s.left + 4, centreY, &x, &y);
    Pixel(s.left + 4 + 94, centreY, &tx, &ty);
    PlatWindowInjectButton(m_window, 0, true, false, x, y);
    Step();
    PlatWindowInjectMouseMove(m_window, tx, ty);
    Step();
    PlatWindowInjectButton(m_window, 0, false, false, tx, ty);
    Step();
    EXPECT_EQ(5u, CtlQueryMsg72(slider));
    Golden("PagesAfterDrag", Frame());

    ClickOn(FrameGetChild(m_pages, ~1));
    EXPECT_EQ(1u, CtlQueryMsg73(m_pages));
    EXPECT_TRUE(FrameIsShown(page1));
    EXPECT_FALSE(FrameIsShown(page0));
    Golden("PagesAfterClick", Frame());

    // Two seconds of 17 ms frames: each draws the same scene, with the bar at its count.
    std::string scene;
    for (int frame = 1; frame <= 120; ++frame) {
        const std::string f = Frame();
        const std::string stream = f.substr(0, f.rfind("-- bar"));
        if (scene.empty())
            scene = stream;
        EXPECT_EQ(scene, stream) << "frame " << frame;
        const uint32_t current = CtlQueryMsg(bar, 70);
        EXPECT_EQ(std::to_string(current) + "%", m_barText) << "frame " << frame;
        EXPECT_FLOAT_EQ(400.0f * (float)current / 100, m_fill.right) << "frame " << frame;
        if (frame == 60)
            Golden("PagesCountingOneSecond", f);
        if (frame == 120)
            Golden("PagesCountingTwoSeconds", f);
    }
    EXPECT_NEAR(20, CtlQueryMsg(bar, 70), 1) << "two seconds at 10 per second";

    const std::vector<Seen> expected = {{0, 6, 0}, {0, 7, 5}, {0, 8, 5}, {-1, 6, 1}};
    std::vector<Seen> selected;
    for (const Seen& n : seen)
        if (n.id >= FRAME_NOTIFY_EX)
            selected.push_back(n);
    EXPECT_EQ(expected, selected);
}

} // namespace

} // namespace CtlPageEndToEndTestLocal
