// The list control: column widths, the header row, keys, removing and inserting rows,
// scrolling by the bar and the wheel in both origins, and the mouse.
#include "Tests/Engine/Controls/CtlListFixture.h"

#include <cmath>
#include <string>

namespace CtlListTestLocal {

namespace {

constexpr uint32_t KEY_UP = 31, KEY_DOWN = 28, KEY_A = 65, KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27;

// The widths the owner is offered when it measures the cells of each column.
std::vector<float> s_offered;

// Widths are read indirectly: an owner-drawn list asks its parent to measure the cells, and the
// maxWidth it offers is the column's width.
TEST_F(CtlListTest, ColumnWidthsAreFractionsAndBadOnesAreReportedAndClamped) {
    struct Case {
        const char* name;
        uint32_t columns;
        std::vector<float> fractions;
        std::vector<float> widths; // of the list's 400 units
        const char* report;        // null: none
    };
    // There is one fraction fewer than columns, since the last column takes what is left. For 0.8
    // and 0.3 of 400 units the first column gets 320, the second wants 120 but only 80 remain, and
    // the last gets 0. A negative fraction takes nothing, so the whole 400 passes on to the next
    // column.
    const Case cases[] = {
        {"the last column keeps the rest", 3, {0.5f, 0.25f}, {200, 100, 100}, nullptr},
        {"too wide is clamped to what remains", 3, {0.8f, 0.3f}, {320, 80, 0}, "colWidth <= remainingWidth"},
        {"negative is clamped to 0", 2, {-0.5f}, {0, 400}, "colWidth > -FLT_EPSILON"},
        {"no columns give one of the whole width", 0, {}, {400}, "create->columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_offered.clear();
        m_onNote = [](const FrameMsgNotify* n) {
            if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
                const CtlListNotifyMeasureCell* m = (const CtlListNotifyMeasureCell*)n->notifyData;
                // Keeps the first width offered for a column, in column order: a cell measured
                // again has an index below the size and is passed over, so the vector's index is
                // the column.
                if ((size_t)m->column == s_offered.size())
                    s_offered.push_back(m->maxWidth);
                *m->size = FrameVec2{10, 10};
            }
        };
        // Must exist before the list is made, because the checks on the fractions report while it
        // is created.
        AssertCapture reports;
        const CtlListCreate create = {c.columns, c.fractions.data(), nullptr};
        MakeList(CTL_LIST_STYLE_OWNER_DRAW, &create, 400, 300);
        if (c.report)
            EXPECT_TRUE(reports.Saw(c.report));
        else
            EXPECT_TRUE(reports.Reports().empty());
        // Drops anything measured during creation, so that column 0 is recorded anew for the row
        // added next.
        s_offered.clear();
        // The row takes its cell count from the expected widths, not from c.columns: the case with
        // 0 columns still yields a list of one column, which needs one item.
        AddRow((uint32_t)c.widths.size(), Coded(STR_PLAIN));
        Frame();
        // Stops here on a mismatch, as the loop below indexes both vectors by the same i.
        ASSERT_EQ(c.widths.size(), s_offered.size());
        for (size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_FLOAT_EQ(c.widths[i], s_offered[i]) << "column " << i;
        FrameDestroy(m_list);
    }
}

// Adds a two-column list with a header to the list fixture; the header is row 0, so the data row
// filled with value v has index v + 1.
class CtlListHeaderTest : public CtlListTest {
protected:
    void MakeHeaderList(float height) {
        m_header[0].fieldMask = m_header[1].fieldMask = CtlListItem::FIELD_TEXT;
        m_header[0].text = Coded(STR_PACKED);
        m_header[1].text = Coded(STR_PACKED);
        // Two columns need just one fraction, so the address of a single float serves as the
        // array.
        const float half = 0.5f;
        const CtlListCreate create = {2, &half, m_header};
        MakeList(CTL_LIST_STYLE_HEADER, &create, 400, height);
    }
    CtlListItem m_header[2] = {};
};

TEST_F(CtlListHeaderTest, TheHeaderNeverScrollsIsNeverSelectedAndCannotBeRemoved) {
    // Created with height 0, because the font height that the real size depends on can be asked
    // only once m_list exists.
    MakeHeaderList(0);
    // Room for the header and four data rows; the extra 0.1 keeps rounding from costing the fifth
    // row and is far too little for a sixth.
    FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 5 * FontHeight() + 0.1f});
    Fill(2, 20);
    ASSERT_EQ(21, Rows());
    EXPECT_EQ(u"Hello world!", Text(0));
    EXPECT_EQ(0, Hit(RowPoint(0)).row);
    EXPECT_EQ(1, Hit(RowPoint(1)).row);

    // Message 86 takes a row index that counts the header, while First() counts data rows only:
    // row 11 at the top reads back as 10.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)11, nullptr); // row 11 becomes the first
    Frame();
    EXPECT_EQ(10, First());
    EXPECT_EQ(0, Hit(RowPoint(0)).row) << "the header stays on top";
    EXPECT_EQ(11, Hit(RowPoint(1)).row);
    // Row 20 would be data row 19 at the top, but with 20 data rows and 4 visible the furthest
    // start is 20 - 4 = 16.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)20, nullptr);
    EXPECT_EQ(16, First()) << "pinned: the last four data rows fill the page";

    FrameSendMessage(m_list, 88, (void*)(uintptr_t)0, nullptr);
    EXPECT_EQ(-1, Selection()) << "the header is never selected";
    FrameSendMessage(m_list, 88, (void*)(uintptr_t)1, nullptr);
    FrameSetFocus(m_list);
    Key(KEY_UP);
    EXPECT_EQ(1, Selection()) << "Up from the first data row stays";
    m_notes.clear();
    // The press reports the row under the pointer, 0, but the release activates the selection,
    // which is still row 1.
    Press(RowPoint(0));
    Release(RowPoint(0));
    EXPECT_EQ(1, Selection());
    EXPECT_EQ((std::vector<CtlListNote>{{CTL_LIST_NOTIFY_CLICK, 0}, {CTL_LIST_NOTIFY_ACTIVATE, 1}}), m_notes)
        << "a click on the header tells the parent, and selects nothing";

    AssertCapture reports;
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)CTL_LIST_INDEX_HEADER, nullptr);
    EXPECT_TRUE(reports.Saw("!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER"));
    EXPECT_EQ(21, Rows());
    // The reported condition lets a row in at the header's index only while the list is empty;
    // here 21 rows exist, so the insertion is refused and the count stays.
    AddRow(2, Coded(STR_PLAIN), 0, CTL_LIST_INDEX_HEADER);
    EXPECT_TRUE(reports.Saw("!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()"));
    EXPECT_EQ(21, Rows());

    FrameSendMessage(m_list, 71, nullptr, nullptr);
    EXPECT_EQ(1, Rows()) << "clearing keeps the header";
    EXPECT_EQ(-1, Selection());
}

TEST_F(CtlListTest, AnyKeyNotifiesTheSelectionAlsoWhenItDidNotMove) {
    MakeList(CTL_STYLE_TABSTOP, nullptr, 400, 300);
    Fill(1, 3);
    FrameSetFocus(m_list);
    struct Step {
        uint32_t key;
        int32_t selection;
    };
    // The steps build on one another: each starts from the selection the previous one left, so
    // their order matters.
    const Step steps[] = {
        {KEY_A, -1},   // no selection, and a key that moves nothing
        {KEY_UP, 2},   // from none, Up takes the last row
        {KEY_DOWN, 2}, // the end: stays
        {KEY_UP, 1},   {KEY_A, 1},
    };
    for (const Step& s : steps) {
        // Cleared before the press, so the comparison below demands exactly one notification for
        // press and release together.
        m_notes.clear();
        Key(s.key);
        KeyUp(s.key);
        EXPECT_EQ(s.selection, Selection()) << "key " << s.key;
        EXPECT_EQ((std::vector<CtlListNote>{{CTL_LIST_NOTIFY_SELECT, s.selection}}), m_notes) << "key " << s.key;
    }
}

TEST_F(CtlListTest, RemovingRowsMovesTheSelectionAndTellsTheParentBeforeTheCellsGo) {
    MakeList(0, nullptr, 400, 300);
    Fill(1, 5);
    FrameSendMessage(m_list, 88, (void*)(uintptr_t)4, nullptr);
    std::u16string seen;
    // Reads the cell from inside the notification. Row 4 has an even index, so Fill gave it the
    // text "Shield".
    m_onNote = [&](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_ROW_REMOVED)
            seen = Text((uint32_t)(uintptr_t)n->notifyData);
    };
    m_notes.clear();
    FrameSendMessage(m_list, 72, (void*)(intptr_t)-1, nullptr); // the selection, the last row
    EXPECT_EQ((std::vector<CtlListNote>{{CTL_LIST_NOTIFY_ROW_REMOVED, 4}, {CTL_LIST_NOTIFY_SELECT, 3}}), m_notes);
    EXPECT_EQ(u"Shield", seen) << "the handler still reads the removed row's cells";
    EXPECT_EQ(3, Selection());
    EXPECT_EQ(4, Rows());

    // A row before the selection moves it up; inserting before it moves it down.
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)0, nullptr);
    // The selection was 3 after the first removal; taking out row 0 shifts its row to index 2.
    EXPECT_EQ(2, Selection());
    AddRow(1, Coded(STR_PACKED), 9, 1);
    EXPECT_EQ(3, Selection());
    AddRow(1, Coded(STR_PACKED), 9, 3);
    EXPECT_EQ(4, Selection()) << "an insertion at the selection moves it too";
    // The inserted text is coded, so the decoding has to finish before Text() can return it.
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Hello world!", Text(3));

    AssertCapture reports;
    // Five rows are left, so index 9 is out of range: it is reported and nothing is removed.
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)9, nullptr);
    EXPECT_TRUE(reports.Saw("index < m_rowArray.Count()"));
    EXPECT_EQ(5, Rows());
}

// Removal must survive a change of indices during its own notification. With values 0 to 3,
// removing row 2 while the handler removes row 0 leaves 1, 2, 3. Going on with the old index 2
// would then take value 3 instead of value 2.
TEST_F(CtlListTest, ARowRemovedByTheParentWhileItHearsOfAnotherIsNotFreedTwice) {
    MakeList(0, nullptr, 400, 300);
    Fill(1, 4);
    bool once = true;
    m_onNote = [&](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_ROW_REMOVED && once) {
            // Set before the message is sent: the inner removal notifies too and enters this
            // handler again, which would otherwise go on removing rows.
            once = false;
            FrameSendMessage(m_list, 72, (void*)(uintptr_t)0, nullptr); // before the row being removed
        }
    };
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ(2, Rows());
    EXPECT_EQ(1u, Value(0)) << "the rows of values 0 and 2 went";
    EXPECT_EQ(3u, Value(1));
}

// Adds the list's scroll bar, child 0, to the fixture. With 20 rows and 10 shown, the first row
// can range from 0 to 10.
class CtlListScrollTest : public CtlListTest {
protected:
    // Twenty rows in a list exactly ten rows high.
    void MakeTen(uint32_t styles) {
        MakeList(styles, nullptr, 400, 100);
        FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 10 * FontHeight() + 0.1f});
        Fill(1, 20);
        m_bar = FrameGetChild(m_list, 0);
        ASSERT_NE(0u, m_bar);
        ASSERT_TRUE(FrameIsShown(m_bar));
        EXPECT_EQ(10u, CtlQueryMsg72(m_bar)) << "the page size";
    }
    void BarKey(uint32_t key) {
        // The focus goes to the bar rather than the list, so the page keys are handled as
        // scrolling by the bar.
        FrameSetFocus(m_bar);
        Key(key);
        KeyUp(key);
        Frame();
    }
    uint32_t m_bar = 0;
};

TEST_F(CtlListScrollTest, PageDownScrollsOneRowLessThanShownAndPageUpOneMore) {
    MakeTen(0);
    // Starting at 5 makes the step overshoot: 5 + 9 = 14 lies past the last allowed first row, 20
    // - 10 = 10.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)5, nullptr);
    Frame();
    BarKey(KEY_PAGE_DOWN);
    EXPECT_EQ(10, First()) << "5 + 9, pinned at rows - page rows";
    EXPECT_EQ(10u, CtlQueryMsg73(m_bar));
    // From 0 the step is not pinned, so the next result shows its true length: 9 of the 10 rows
    // shown, which leaves one row in view from the page before.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)0, nullptr);
    Frame();
    BarKey(KEY_PAGE_DOWN);
    EXPECT_EQ(9, First());
    BarKey(KEY_PAGE_UP);
    EXPECT_EQ(0, First()) << "9 - 11, pinned at 0";
    // 10 - 11 is pinned at 0 as well; a step as short as page down's 9 would stop at row 1.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)10, nullptr);
    Frame();
    BarKey(KEY_PAGE_UP);
    EXPECT_EQ(0, First());
}

TEST_F(CtlListScrollTest, FromTheBottomTheWheelAndTheBarRunTheOtherWayAndRowZeroIsAtTheBottom) {
    struct Case {
        uint32_t styles;
        int32_t afterWheelDown, afterLineForward;
    };
    // Both cases start at row 5. One notch down and one line forward add a row each in the normal
    // order, 6 then 7, and take one away from the bottom origin, 4 then 3.
    const Case cases[] = {{0, 6, 7}, {CTL_LIST_STYLE_ORIGIN_BOTTOM, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        MakeTen(c.styles);
        const FrameRect client = FrameGetClientRect(m_list);
        // Client coordinates grow upwards from the bottom edge, so half a font height is the
        // middle of the lowest row.
        const FrameVec2 top = {5, client.top - client.bottom - FontHeight() / 2}, bottom = {5, FontHeight() / 2};
        EXPECT_EQ(c.styles ? 0 : 9, Hit(bottom).row);
        EXPECT_EQ(c.styles ? 9 : 0, Hit(top).row);
        // With the origin at the bottom the bar stands at 10 - first row, so first row 0 puts it
        // at its end, 10.
        EXPECT_EQ(c.styles ? 10u : 0u, CtlQueryMsg73(m_bar)) << "the bar's position is mirrored";
        // The middle of the range leaves room both ways, so neither the wheel nor the line step is
        // pinned.
        FrameSendMessage(m_list, 86, (void*)(uintptr_t)5, nullptr);
        Frame();
        Wheel(top, -120);
        EXPECT_EQ(c.afterWheelDown, First());
        Frame();
        // Sent in the bar's name to its parent, the list, which tests the list's answer without
        // clicking on the bar.
        FrameNotifyParent(m_bar, CTL_SCROLL_NOTIFY_LINE_FORWARD, nullptr, nullptr);
        EXPECT_EQ(c.afterLineForward, First());
        FrameNotifyParent(m_bar, CTL_SCROLL_NOTIFY_POSITION, (void*)(uintptr_t)10, nullptr);
        // The mirroring holds in this direction too: position 10 means first row 10 - 10 = 0 from
        // the bottom origin.
        EXPECT_EQ(c.styles ? 0 : 10, First());
        FrameDestroy(m_list);
    }
}

TEST_F(CtlListTest, MouseSelectsActivatesAndTracksTheHover) {
    // The columns meet at x = 200, so x = 5 and 6 fall in the first cell and x = 250 in the
    // second.
    const float half = 0.5f;
    const CtlListCreate create = {2, &half, nullptr};
    MakeList(0, &create, 400, 300);
    Fill(2, 4);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<CtlListNote> notes;
    };
    // One continuous sequence: hover and selection carry over from step to step. Hovering is
    // tracked by cell, not by row, which is why moving to the next column leaves and enters the
    // same row 3.
    const Step steps[] = {
        {"left press selects, notifies and clicks",
         [&] { Press(RowPoint(1)); },
         {{CTL_LIST_NOTIFY_SELECT, 1}, {CTL_LIST_NOTIFY_CLICK, 1}}},
        {"left release activates", [&] { Release(RowPoint(1)); }, {{CTL_LIST_NOTIFY_ACTIVATE, 1}}},
        {"double click",
         [&] { Press(RowPoint(2), 0, 1); },
         {{CTL_LIST_NOTIFY_SELECT, 2}, {CTL_LIST_NOTIFY_DOUBLE_CLICK, 2}, {CTL_LIST_NOTIFY_CLICK, 2}}},
        {"left release", [&] { Release(RowPoint(2)); }, {{CTL_LIST_NOTIFY_ACTIVATE, 2}}},
        {"right press selects without a click", [&] { Press(RowPoint(0), 2); }, {{CTL_LIST_NOTIFY_SELECT, 0}}},
        {"right release", [&] { Release(RowPoint(0), 2); }, {{CTL_LIST_NOTIFY_ACTIVATE2, 0}}},
        {"hover enters", [&] { Move(RowPoint(3)); }, {{CTL_LIST_NOTIFY_HOVER_ENTER, 3}}},
        {"the same cell again", [&] { Move(RowPoint(3, 6)); }, {}},
        {"the next column",
         [&] { Move(RowPoint(3, 250)); },
         {{CTL_LIST_NOTIFY_HOVER_LEAVE, 3}, {CTL_LIST_NOTIFY_HOVER_ENTER, 3}}},
        {"below the rows", [&] { Move(RowPoint(9)); }, {{CTL_LIST_NOTIFY_HOVER_LEAVE, 3}}},
        {"back on a row", [&] { Move(RowPoint(0)); }, {{CTL_LIST_NOTIFY_HOVER_ENTER, 0}}},
        {"out of the list",
         [&] {
             // Keeps the height of row 0 and moves off the left edge, so only the horizontal
             // position takes the pointer out of the list.
             Move(FrameVec2{-50, RowPoint(0).y});
         },
         {{CTL_LIST_NOTIFY_HOVER_LEAVE, 0}}},
        {"a press below the rows", [&] { Press(RowPoint(9)); }, {}},
    };
    for (const Step& s : steps) {
        m_notes.clear();
        s.act();
        EXPECT_EQ(s.notes, m_notes) << s.name;
    }
}

TEST_F(CtlListTest, AClickTellsTheValueAndWhereInTheCell) {
    MakeList(0, nullptr, 400, 300);
    Fill(1, 3);
    CtlListNotifyClick click = {};
    m_onNote = [&](const FrameMsgNotify* n) {
        // Copies the whole record, because the row alone, which is what m_notes keeps, does not
        // show the value or the points.
        if (n->notifyId == CTL_LIST_NOTIFY_CLICK)
            click = *(const CtlListNotifyClick*)n->notifyData;
    };
    // Half way up row 2, so the point within the cell is half a font height; the single column
    // starts at x = 0, so 30 stays 30 there.
    const FrameVec2 p = {30, RowPoint(2).y};
    Press(p);
    EXPECT_EQ(2, click.row);
    EXPECT_EQ(2u, click.value);
    EXPECT_NEAR(30, click.cellPoint.x, 0.01);
    EXPECT_NEAR(FontHeight() / 2, click.cellPoint.y, 0.01);
    EXPECT_FLOAT_EQ(400, click.cellSize.x);
    // The list stands at x = 100 in the parent, so 30 becomes 130.
    EXPECT_NEAR(130, click.point.x, 0.01) << "in the parent's coordinates";
    EXPECT_EQ(1u, click.buttonState);
}

TEST_F(CtlListTest, NoSelectStyleSelectsNothingAndNotifiesNothing) {
    MakeList(CTL_LIST_STYLE_NO_SELECT, nullptr, 400, 300);
    Fill(1, 3);
    FrameSetFocus(m_list);
    m_notes.clear();
    // On an ordinary list even a key that moves nothing notifies the selection; with this style
    // the same path must stay silent.
    Key(KEY_DOWN);
    FrameSendMessage(m_list, 88, (void*)(uintptr_t)1, nullptr);
    EXPECT_EQ(-1, Selection());
    EXPECT_TRUE(m_notes.empty());
}

} // namespace

namespace {

TEST_F(CtlListTest, TheScrollBarShowsWhenRowsDoNotFitOrAlwaysAndOnTheLeftTheCellsStartAfterIt) {
    struct Case {
        const char* name;
        uint32_t styles;
        int rows;
        bool shown;
    };
    const Case cases[] = {
        {"everything fits", 0, 3, false},
        {"too many rows", 0, 12, true},
        {"always", CTL_LIST_STYLE_SCROLL_ALWAYS, 3, true},
        {"on the left", CTL_LIST_STYLE_SCROLL_LEFT | CTL_LIST_STYLE_SCROLL_ALWAYS, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(c.styles, nullptr, 400, 0);
        // Five rows fit, so 3 rows need no bar and 12 do.
        FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 5 * FontHeight() + 0.1f});
        Fill(1, c.rows);
        const uint32_t bar = FrameGetChild(m_list, 0);
        ASSERT_NE(0u, bar);
        EXPECT_EQ(c.shown, FrameIsShown(bar));
        const FrameRect barRect = FrameGetFrameRect(bar), client = FrameGetClientRect(m_list);
        const bool left = c.styles & CTL_LIST_STYLE_SCROLL_LEFT;
        if (c.shown) {
            EXPECT_NEAR(left ? client.left : client.right, left ? barRect.left : barRect.right, 0.01);
        }
        // The cells give up the bar's width and a gap of a quarter of the font height; a hidden
        // bar takes no room, and the cells span all 400 units.
        const float width = c.shown ? barRect.right - barRect.left + FontHeight() / 4 : 0;
        const float start = left ? width : 0, end = left ? 400 : 400 - width;
        // Probes one unit to either side of the computed edges, which pins the cell area down to
        // about a unit.
        EXPECT_EQ(0, Hit(RowPoint(0, start + 1)).row);
        EXPECT_EQ(0, Hit(RowPoint(0, end - 1)).row);
        EXPECT_EQ(-1, Hit(RowPoint(0, left ? start - 1 : end + 1)).row) << "the bar's room holds no cell";
        FrameDestroy(m_list);
    }
}

TEST_F(CtlListTest, ALanguageChangeDecodesEveryCellAgain) {
    MakeList(0, nullptr, 400, 300);
    Fill(1, 3);
    AssertCapture reports;
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Shield", Text(0));
    EXPECT_EQ(u"Sword", Text(1));
    EXPECT_TRUE(reports.Reports().empty());
    const std::u16string absent = Coded(STR_ABSENT);
    // Nothing is pumped between adding this row and changing the language, so its decode is still
    // pending when the change replaces it.
    AddRow(1, absent.c_str());
    FrameSetLanguage(0, 3); // while its first decode still waits
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(u"Faraway", Text(3));
    EXPECT_TRUE(reports.Reports().empty()) << "the replaced decode never reports";
}

} // namespace

namespace {

TEST_F(CtlListTest, DraggingOverAndFromTheListTellsTheRowUnderThePointer) {
    MakeList(0, nullptr, 400, 300);
    Fill(1, 4);
    // The list is both source and target of this drag, so one move brings two notifications: first
    // the row dragged over, then the move told to the source.
    FrameSetMouseFlags(m_list, FRAME_MOUSE_DROP, 0); // a drop target too
    FrameDragStart(m_list, 0, 0, 1, nullptr, 0);
    m_notes.clear();
    Move(RowPoint(1));
    EXPECT_EQ((std::vector<CtlListNote>{{CTL_LIST_NOTIFY_DRAG_OVER, 1}, {CTL_LIST_NOTIFY_DRAG_MOVE, 1}}), m_notes);
    m_notes.clear();
    // Let go on row 2 without a move there first: the release itself brings the row under the
    // pointer up to date before the drag ends.
    Release(RowPoint(2));
    EXPECT_EQ((std::vector<CtlListNote>{{CTL_LIST_NOTIFY_DRAG_OVER, 2}, {CTL_LIST_NOTIFY_DRAG_END, 2}}), m_notes)
        << "nobody accepted the drop";
}

} // namespace

} // namespace CtlListTestLocal
