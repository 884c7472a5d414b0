// The animation monitor: it starts hidden, a report for an agent without a row shows it
// (also after a close, which only hides it), the last row removed hides it, a row's four
// texts follow the reports for its agent, the headers and columns stand at their
// fractions of the width, and a row never answers a smaller height than before.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Tests/Game/Ui/Game/GmDiagTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace GmAnimTestLocal {

// Drives the monitor the way the game does, by broadcast messages, and reads the result back from
// its child frames. Report and Remove each send one message and then run a layout pass, so a test
// can look at rows, visibility and rectangles right after the call. Row and Shown ask the monitor
// itself and keep no copy of its state. Coded texts are compared in their unresolved form at once,
// while the tests that read resolved text, or sizes that depend on it, run PumpIdle first. SetUp
// builds a fresh monitor for each test, so no row carries over.
class GmAnimTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        // The two replaced texts differ in length on purpose: the height test needs one name that
        // wraps in a narrow row and one that does not.
        std::map<uint32_t, std::u16string> texts = GmDiagTestSupport::BaseTexts();
        texts[STR_PLAIN] = u"Sword";
        texts[STR_WARRIOR] = u"The warrior waits by the gate";
        GmDiagTestSupport::UseTexts(m_archive.get(), texts);
        m_monitor = FrameCreate(0, 0, 0, GmAnimMonitorProc, nullptr, u"AnimMonitor");
        FrameMove(m_monitor, FrameVec2{100, 100}, FrameVec2{kWidth, 300});
        FrameLayoutPass();
    }
    void TearDown() override {
        // A test may have destroyed the monitor itself, and a frame must not be destroyed twice.
        if (Alive(m_monitor))
            FrameDestroy(m_monitor);
        FrameLayoutPass();
        GmHudTest::TearDown();
    }
    static void Report(uint32_t agent, const char16_t* name, const char16_t* sequence, const char16_t* animation) {
        // The record is a local whose address is sent, so it is good only until Report returns.
        const GmAnimRecord record = {agent, name, sequence, animation};
        FrameBroadcastMessage(UI_MSG_MONITOR_SEQUENCE, &record, nullptr);
        FrameLayoutPass();
    }
    static void Remove(uint32_t agent) {
        // The agent's number itself travels in the pointer argument, where Report sends the
        // address of a record. It must be cast back, not read through.
        FrameBroadcastMessage(UI_MSG_MONITOR_REMOVE, (const void*)(uintptr_t)agent, nullptr);
        FrameLayoutPass();
    }
    uint32_t Row(uint32_t agent) const { return GmAnimMonitorGetRow(m_monitor, agent); }
    bool Shown() const { return FrameIsShown(m_monitor); }

    static constexpr float kWidth = 600;
    uint32_t m_monitor = 0;
};

TEST_F(GmAnimTest, ClosingHidesTheWindowAndTheNextNewAgentShowsItAgain) {
    EXPECT_FALSE(Shown()) << "made hidden";
    Report(7, Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_COINS));
    EXPECT_TRUE(Shown());
    ASSERT_TRUE(Row(7));
    FrameClose(m_monitor);
    ASSERT_TRUE(Alive(m_monitor)) << "a close keeps the window";
    EXPECT_FALSE(Shown());
    // Agent 7 kept its row through the close, so this report only changes a text. Showing hangs on
    // a row being made, not on a report arriving.
    Report(7, Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_PLAIN));
    EXPECT_FALSE(Shown()) << "a report for an agent with a row leaves it hidden";
    Report(123456, Coded(STR_PLAIN), Coded(STR_SHIELD), Coded(STR_COINS));
    EXPECT_TRUE(Shown()) << "a new agent shows it";
    EXPECT_TRUE(Row(7) && Row(123456));
}

TEST_F(GmAnimTest, TheLastRowRemovedHidesTheWindow) {
    Report(1, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    Report(2, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    Remove(99); // an agent without a row changes nothing
    EXPECT_TRUE(Shown());
    Remove(1);
    EXPECT_FALSE(Row(1));
    EXPECT_TRUE(Shown()) << "one row is left";
    Remove(2);
    EXPECT_FALSE(Row(2));
    EXPECT_FALSE(Shown());
    // Agent 2 lost its row above, so it counts as new again and its report shows the window.
    Report(2, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    EXPECT_TRUE(Shown()) << "and comes back with the next report";
}

TEST_F(GmAnimTest, ARowsFourTextsFollowTheReportsForItsAgent) {
    const struct {
        uint32_t agent;
        uint32_t name, sequence, animation;
    } reports[] = {
        {5, STR_PLAIN, STR_SHIELD, STR_COINS},
        {6, STR_SECRET, STR_PLAIN, STR_PLAIN},
        {5, STR_WARRIOR, STR_COINS, STR_SHIELD}, // agent 5 again: its row changes, 6's stays
    };
    for (const auto& r : reports)
        Report(r.agent, Coded(r.name), Coded(r.sequence), Coded(r.animation));
    // The last report for each agent is what counts: agent 5 ends with the third report's texts,
    // none of the first's, and agent 6 keeps those of the second.
    const struct {
        uint32_t agent;
        uint32_t name, sequence, animation;
    } rows[] = {{5, STR_WARRIOR, STR_COINS, STR_SHIELD}, {6, STR_SECRET, STR_PLAIN, STR_PLAIN}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.agent);
        const uint32_t row = Row(r.agent);
        ASSERT_TRUE(row);
        // The unresolved form carries the number as an argument, so agent 5 reads "4(1=5)" here
        // and plain "5" only once the text is resolved below.
        EXPECT_EQ(TextOf(FrameGetChild(row, GM_ANIM_ROW_AGENT)), "4(1=" + std::to_string(r.agent) + ")");
        // The name cell is a markup text and needs its own reader. The other three cells are plain
        // texts.
        EXPECT_EQ(MlTextOf(FrameGetChild(row, GM_ANIM_ROW_NAME)), std::to_string(r.name));
        EXPECT_EQ(TextOf(FrameGetChild(row, GM_ANIM_ROW_SEQUENCE)), std::to_string(r.sequence));
        EXPECT_EQ(TextOf(FrameGetChild(row, GM_ANIM_ROW_ANIMATION)), std::to_string(r.animation));
    }
    // The agent's number as the plain number text shows it.
    ASSERT_TRUE(PumpIdle());
    TArray<char16_t> shown;
    CtlTextGetText(FrameGetChild(Row(5), GM_ANIM_ROW_AGENT), &shown);
    EXPECT_EQ(GmDiagTestSupport::Narrow(shown.Data()), "5");
}

TEST_F(GmAnimTest, HeadersAndColumnsStandAtTheirFractionsOfTheWidth) {
    Report(3, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    const FrameRect client = FrameGetClientRect(m_monitor);
    const float w = client.right - client.left;
    const float font = FrameGetFontHeight(FrameGetChild(m_monitor, GM_ANIM_CHILD_HEADER));
    ASSERT_GT(w, 0);
    ASSERT_GT(font, 0);
    const float fractions[GM_ANIM_COLUMNS] = {0, 0.1f, 0.45f, 0.625f};
    const uint32_t row = Row(3);
    ASSERT_TRUE(row);
    const FrameRect rowRect = FrameGetFrameRect(row);
    const float rw = rowRect.right - rowRect.left;
    // The first three columns end 0.015 of the width before the next one starts. In a row 600
    // wide, column 1 starts at 60, is 201 wide and ends at 261, 9 before column 2 at 270.
    const float widths[GM_ANIM_COLUMNS] = {0.085f * rw, 0.335f * rw, 0.16f * rw, rw - 0.61f * rw};
    for (int32_t c = 0; c < (int32_t)GM_ANIM_COLUMNS; ++c) {
        SCOPED_TRACE(c);
        const FrameRect header = FrameGetFrameRect(FrameGetChild(m_monitor, GM_ANIM_CHILD_HEADER + c));
        EXPECT_NEAR(header.left - client.left, fractions[c] * w, 0.01f);
        EXPECT_NEAR(header.top, client.top, 0.01f) << "the headers stand at the top";
        // Vertical positions grow upwards in these rectangles, so a height is top minus bottom and
        // "below" means a smaller value, as in the view's check further down.
        EXPECT_NEAR(header.top - header.bottom, font, 0.01f);
        // The cells are children 0 to 3 of the row in column order, so the same index picks the
        // header and its cell.
        const FrameRect cell = FrameGetFrameRect(FrameGetChild(row, c));
        EXPECT_NEAR(cell.left - rowRect.left, fractions[c] * rw, 0.01f);
        EXPECT_NEAR(cell.right - cell.left, widths[c], 0.01f);
        EXPECT_NEAR(cell.bottom, rowRect.bottom, 0.01f);
    }
    // The separator and the view lie below the headers' line.
    const FrameRect view = FrameGetFrameRect(FrameGetChild(m_monitor, GM_ANIM_CHILD_VIEW));
    EXPECT_LE(view.top, client.top - font + 0.01f);
    EXPECT_NEAR(view.bottom, client.bottom, 0.01f);
}

TEST_F(GmAnimTest, ARowNeverAnswersASmallerHeightThanBefore) {
    Report(9, Coded(STR_WARRIOR), Coded(STR_PLAIN), Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    const uint32_t row = Row(9);
    ASSERT_TRUE(row);
    // Narrow enough that the long name wraps.
    const FrameVec2 narrow = {60, 1000};
    const float tall = FrameCalcFitDims(row, narrow).y;
    const float oneLine = FrameGetFontHeight(FrameGetChild(row, GM_ANIM_ROW_NAME));
    // Without this check the test could pass for nothing: if the long name took one line, both
    // names would give the same height anyway.
    ASSERT_GT(tall, oneLine * 1.5f) << "the long name takes more than one line";
    Report(9, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(FrameCalcFitDims(row, narrow).y, tall) << "a shorter name keeps the height";
    // The kept height is not tied to the width it was measured at: it also holds at 600, where the
    // short name has ample room.
    EXPECT_EQ(FrameCalcFitDims(row, FrameVec2{kWidth, 1000}).y, tall);
    EXPECT_EQ(FrameCalcFitDims(row, narrow).x, narrow.x) << "the offered width";
}

TEST_F(GmAnimTest, TheWindowIsAPopupDialogTitledAnimationMonitor) {
    EXPECT_TRUE(FrameTestStyles(m_monitor, FRAME_STYLE_POPUP));
    EXPECT_TRUE(FrameHasClass(m_monitor, UiCtlDlgProc));
    Report(2, Coded(STR_PLAIN), Coded(STR_PLAIN), Coded(STR_PLAIN));
    for (int32_t c = 0; c < (int32_t)GM_ANIM_COLUMNS; ++c) {
        const uint32_t header = FrameGetChild(m_monitor, GM_ANIM_CHILD_HEADER + c);
        // Only the start of the coded form is compared. The captions that differ from header to
        // header are checked below, after they are resolved.
        EXPECT_EQ(TextOf(header).substr(0, 4), "8(7=") << c;
        EXPECT_EQ(CtlQueryMsg(header, 71), 0xff80ffffu) << "the headers' colour";
        if (c != GM_ANIM_ROW_NAME) {
            EXPECT_EQ(CtlQueryMsg(FrameGetChild(Row(2), c), 71), 0xffffffffu) << "the cells' colour";
        }
    }
    ASSERT_TRUE(PumpIdle());
    const char* const names[GM_ANIM_COLUMNS] = {"Agent", "Name", "Sequence", "Animation"};
    for (int32_t c = 0; c < (int32_t)GM_ANIM_COLUMNS; ++c) {
        TArray<char16_t> shown;
        CtlTextGetText(FrameGetChild(m_monitor, GM_ANIM_CHILD_HEADER + c), &shown);
        EXPECT_EQ(GmDiagTestSupport::Narrow(shown.Data()), names[c]);
    }
}

} // namespace GmAnimTestLocal
