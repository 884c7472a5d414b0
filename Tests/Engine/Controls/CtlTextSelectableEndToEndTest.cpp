// End to end: a selectable list of text rows sorted naturally, under the root of a frame
// system started in the game's interactive context on the recording device. The pointer
// hovers a row and clicks it through the headless game window; the parent hears the list
// move its selection, then the row's own activation; hiding the selected row hands the
// selection to the next shown one. The rendered frame, decoded from the command stream,
// equals a golden text with the rows in natural order (QV_UPDATE_GOLDEN=1 writes it anew
// on a developer's machine; a person read it once).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlTextSelectableRows.h"

namespace CtlTextSelectableEndToEndTestLocal {

namespace {

// What the parent heard: the notification, its data (an item code for 7 and 8) and, for
// a wrapped item notification, the item's own notification id.
struct Heard {
    uint32_t notifyId;
    intptr_t data;
    uint32_t itemNotifyId;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;

class CtlTextSelectableEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_heard.clear();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                const uint32_t inner = n->notifyId == 6 ? ((CtlFrameListItemNotify*)n->notifyData)->notifyId : 0;
                s_heard.push_back(Heard{n->notifyId, n->notifyId == 6 ? 0 : (intptr_t)n->notifyData, inner});
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    // The pointer moved onto the centre of the frame through the game window.
    void HoverOn(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        int width = kSize, height = kSize;
        PlatWindowGetClientSize(m_window, &width, &height);
        PlatWindowInjectMouseMove(m_window, (int)((r.left + r.right) / 2 / screen.x * width),
                                  height - 1 - (int)((r.bottom + r.top) / 2 / screen.y * height));
        Step();
    }
};

TEST_F(CtlTextSelectableEndToEndTest, ASortedListSelectsTheClickedRowAndGivesTheGoldenFrame) {
    const uint32_t parent = Place<2>("parent", 0, 0, 100, 100, 600, 400);
    const uint32_t list = CtlTestSortedRowList(parent, FrameVec2{20, 20}, FrameVec2{300, 360});
    ASSERT_TRUE(PumpIdle());
    Step();

    const uint32_t item9 = CtlFrameListGetItemFrameId(list, 3);
    HoverOn(item9);
    EXPECT_TRUE(FrameHasMouseFocus(item9));
    EXPECT_TRUE(s_heard.empty()) << "hovering alone asks for nothing";
    ClickOn(item9);
    // The list selected item9 (8 with its code), then the row's activation came wrapped.
    EXPECT_EQ((std::vector<Heard>{{8, 3, 0}, {6, 0, 8}}), s_heard);
    int32_t code = -1;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(3, code);

    s_heard.clear();
    CtlFrameListShowItem(list, 3, 0);
    EXPECT_EQ((std::vector<Heard>{{7, 3, 0}, {8, 1, 0}}), s_heard);
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(1, code) << "item10, the next shown row";

    ASSERT_TRUE(PumpIdle());
    Step();
    GrExpectGolden("Tests/Engine/Controls/Golden", "SelectableList", Canonical(RecordFrame(), {}));
}

} // namespace

} // namespace CtlTextSelectableEndToEndTestLocal
