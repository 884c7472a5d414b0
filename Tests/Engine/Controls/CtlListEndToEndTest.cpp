// End to end: a window holds a three-column list with a header and a drop-down list,
// under the root of a frame system started in the game's interactive context on the
// recording device. Clicks, a double click, wheel notches and typed keys go in through
// the headless game window and come out of the event layer as input; the window hears
// the controls' notifications in order, and the rendered frames, decoded from the
// command stream, equal golden texts (QV_UPDATE_GOLDEN=1 writes them anew).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include <string>
#include <vector>

namespace CtlListEndToEndTestLocal {

namespace {

constexpr uint32_t SCAN_S = 0x1F, SCAN_E = 0x12, SCAN_ENTER = 0x1C;

std::vector<std::string> s_heard;

class CtlListEndToEndTest : public CtlEndToEndTest {
protected:
    void Pixel(FrameVec2 screen, int* x, int* y) const {
        const FrameVec2 dims = FrameGetScreenDims();
        int width = kSize, height = kSize;
        PlatWindowGetClientSize(m_window, &width, &height);
        *x = (int)(screen.x / dims.x * width);
        *y = height - 1 - (int)(screen.y / dims.y * height);
    }
    // The centre of the list's n-th laid-out row (the header is row 0) on the screen.
    FrameVec2 ListRow(int n) const {
        const FrameRect c = FrameGetClientRect(m_list);
        return FrameVec2{c.left + 30, c.top - ((float)n + 0.5f) * FrameGetFontHeight(m_list)};
    }
    void Button(FrameVec2 at, bool down, bool twice = false) {
        int x = 0, y = 0;
        Pixel(at, &x, &y);
        PlatWindowInjectButton(m_window, 0, down, twice, x, y);
        Step();
    }
    void Type(uint32_t scan) {
        Press(scan, true);
        Press(scan, false);
        Step();
    }
    std::string Frame() { return Canonical(RecordFrame(), {}); }

    uint32_t m_list = 0, m_drop = 0;
};

TEST_F(CtlListEndToEndTest, ClicksWheelAndTypingGiveTheNotificationsAndTheGoldenFrames) {
    s_heard.clear();
    const uint32_t window = Place<0>("window", 0, 0, 100, 100, 700, 500);
    Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
            const bool plain = n->childId == m_drop || n->notifyId == CTL_LIST_NOTIFY_SELECT ||
                               n->notifyId == CTL_LIST_NOTIFY_ROW_REMOVED;
            const intptr_t row = plain ? (intptr_t)n->notifyData : *(const int32_t*)n->notifyData;
            if (n->notifyId < CTL_LIST_NOTIFY_HOVER_ENTER) // hovering follows the pointer's path
                s_heard.push_back((n->childId == m_list ? "list " : "drop ") + std::to_string(n->notifyId) + ":" +
                                  std::to_string(row));
        }
        return CtlDefDlgProc(hdr, msg, result);
    };
    const std::u16string header = Coded(STR_PACKED);
    CtlListItem headerItems[3] = {};
    for (CtlListItem& item : headerItems) {
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.text = header.c_str();
    }
    const float fractions[2] = {0.4f, 0.3f};
    const CtlListCreate create = {3, fractions, headerItems};
    m_list = FrameCreate(window, CTL_LIST_STYLE_HEADER | CTL_STYLE_TABSTOP, 1, CtlListProc, (void*)&create, nullptr);
    const std::u16string items =
        std::u16string(Coded(STR_PACKED)) + u'\0' + Coded(STR_PLAIN) + u'\0' +
        TextMakeCodedParams(STR_GIVES, {TextParamText(PARAM_STR1, u"Second"), TextParamText(PARAM_STR2, u"")}) + u'\0' +
        Coded(STR_SHIELD) + u'\0' + u'\0';
    m_drop = FrameCreate(window, CTL_STYLE_TABSTOP, 2, CtlDropListProc, (void*)items.c_str(), nullptr);
    FrameMove(m_drop, FrameVec2{420, 440}, FrameVec2{240, 24});
    ASSERT_TRUE(PumpIdle());
    const float row = FrameGetFontHeight(m_list);
    FrameMove(m_list, FrameVec2{20, 40}, FrameVec2{380, 6 * row + 0.1f});

    // Rows are added: ten rows of three texts each.
    const uint32_t texts[3] = {STR_PLAIN, STR_SHIELD, STR_PACKED};
    for (uint32_t r = 0; r < 10; ++r) {
        CtlListItem cells[3] = {};
        for (uint32_t c = 0; c < 3; ++c) {
            cells[c].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
            cells[c].text = Coded(texts[(r + c) % 3]);
            cells[c].value = r;
        }
        FrameSendMessage(m_list, 70, cells, nullptr);
    }
    ASSERT_TRUE(PumpIdle());
    Step();
    Step();
    GrExpectGolden("Tests/Engine/Controls/Golden", "ListRows", Frame());

    // A click selects data row 2, a double click on row 3 activates it, two wheel
    // notches scroll by two rows.
    Button(ListRow(2), true);
    Button(ListRow(2), false);
    EXPECT_EQ(2u, CtlQueryMsg(m_list, 80));
    Button(ListRow(3), true);
    Button(ListRow(3), false);
    Button(ListRow(3), true, true);
    Button(ListRow(3), false);
    int x = 0, y = 0;
    Pixel(ListRow(4), &x, &y);
    for (int notch = 0; notch < 2; ++notch) {
        PlatWindowInjectWheel(m_window, -120, x, y);
        Step();
    }
    EXPECT_EQ(2u, CtlQueryMsg(m_list, 79));
    EXPECT_EQ((std::vector<std::string>{"list 17:2", "list 8:2", "list 10:2", "list 17:3", "list 8:3", "list 10:3",
                                        "list 17:3", "list 6:3", "list 8:3", "list 10:3"}),
              s_heard);
    s_heard.clear();

    // The drop list opened by a click, "se" typed, Enter closes it.
    const FrameRect d = FrameGetFrameRect(m_drop);
    const FrameVec2 face = {(d.left + d.right) / 2, (d.bottom + d.top) / 2};
    Button(face, true);
    Button(face, false);
    ASSERT_TRUE(CtlDropListIsOpen(m_drop));
    ASSERT_TRUE(PumpIdle());
    Step();
    Type(SCAN_S);
    Type(SCAN_E);
    EXPECT_EQ(2u, CtlDropListGetSelection(m_drop));
    Step();
    GrExpectGolden("Tests/Engine/Controls/Golden", "ListDropOpen", Frame());
    Type(SCAN_ENTER);
    EXPECT_FALSE(CtlDropListIsOpen(m_drop));
    EXPECT_EQ((std::vector<std::string>{"drop 8:0", "drop 6:1", "drop 6:2", "drop 7:0"}), s_heard);
    GrExpectGolden("Tests/Engine/Controls/Golden", "ListDropClosed", Frame());
}

} // namespace

} // namespace CtlListEndToEndTestLocal
