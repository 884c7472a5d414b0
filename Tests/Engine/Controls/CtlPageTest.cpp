// Tabbed pages: adding and selecting pages, single-tab mode and the re-skinning when a
// second page arrives, the tab row's width cap and the rows of the multi-row style, the
// natural size, tab clicks, the page notifications passed up, and the reports of the
// page-code messages.
//
// Test class 1 is a skin above the control that may answer the metrics (per single-tab
// flag); class 3 is the tab skin it names, whose natural width the test sets per tab;
// class 2 is the page class, whose natural size the test sets per page; classes 4 to 6
// are further skins to tell single-tab skins from the others.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include <map>
#include <optional>
#include <vector>

namespace CtlPageTestLocal {

namespace {

using Note = CtlTestNote;
constexpr uint32_t HIDE = CTL_PAGE_STYLE_HIDE_SINGLE_TAB;
constexpr uint32_t MULTI = CTL_PAGE_STYLE_MULTI_ROW;
constexpr uint32_t FIT_H = CTL_PAGE_STYLE_FIT_PAGE_HEIGHT;
constexpr uint32_t FIT_W = CTL_PAGE_STYLE_FIT_PAGE_WIDTH;

// The control's own metrics, with the tab skin that lets the test set natural widths.
CtlPageMetrics Defaults() {
    // With a gap of 1 and a tab height of 20, one tab row takes 20 off the top of the control, so
    // a control 200 high leaves its page 180.
    return CtlPageMetrics{nullptr, FrClassProc<3>, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f};
}

constexpr float kTabBorders = 8; // a button's insets of 4 on either side

// Position and size in the parent's space, y growing upwards: in a control 200 high the top tab
// row has y 180. The comparison is exact, so expected values must be the very floats the layout
// yields.
struct Rect {
    float x, y, w, h;
    bool operator==(const Rect&) const = default;
};
// Lets a failed EXPECT_EQ print the numbers. It has to stay in Rect's own namespace, where the
// lookup by argument type finds it.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

// Holds one control at a time in m_pages. The class handlers set in SetUp look up the fixture's
// maps at each message, so a test steers skins and natural sizes by changing the maps, before the
// step that makes the control ask for them.
class CtlPageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The recorder gets the address of m_pages, not its value, so it follows each new control
        // that Pages creates and needs no second registration. The page notification is copied
        // out, so tests need not rely on notifyData after the call.
        CtlTestRecordNotes(&m_pages, &m_notes, [this](const FrameMsgNotify* n) {
            if (n->notifyId == 7)
                m_pageNotes.push_back(*(const CtlPageNotify*)n->notifyData);
        });
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == 78) {
                const uint32_t flag = (uint32_t)(uintptr_t)msg;
                // Every request is logged, also one the skin then leaves to the control, so
                // m_flags shows which flag was asked for first.
                m_flags.push_back(flag);
                auto it = m_metrics.find(flag);
                // Without an entry for the flag, or without a place for the answer, the message
                // goes on to FrameDefProc below and the control answers for itself. Erasing an
                // entry is thus how a test makes the skin silent.
                if (it != m_metrics.end() && result) {
                    *(CtlPageMetrics*)result = it->second;
                    return 0;
                }
            }
            return FrameDefProc(hdr, msg, result);
        };
        // Makes a handler that answers the natural size from a map by the frame's own code. It
        // keeps a pointer to the map, so sizes that Add enters later are seen. A frame without an
        // entry falls back to the default.
        auto natural = [](const std::map<int32_t, FrameVec2>* dims) {
            return [dims](const FrameMsgHdr* hdr, void* msg, void* result) {
                if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                    const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
                    auto it = dims->find(FrameGetCode(hdr->frameId));
                    if (it != dims->end() && calc->answer) {
                        *calc->answer = it->second;
                        return 0;
                    }
                }
                return FrameDefProc(hdr, msg, result);
            };
        };
        Class(2).on = natural(&m_pageDims);
        Class(3).on = natural(&m_tabDims);
        // Both flags get the same metrics, so a test that is not about skins sees no difference
        // between one tab and several.
        m_metrics[0] = m_metrics[1] = Defaults();
        m_parent = Place<0>("parent", 0, 0, 0, 0, 900, 900);
    }

    // Creates the control and puts the class 1 skin above it before any page exists, so the
    // metrics requests made while adding pages meet the skin first. It overwrites m_pages: a test
    // with several cases destroys the old control itself.
    uint32_t Pages(uint32_t styles, float w, float h) {
        m_pages = FrameCreate(m_parent, styles, 0, CtlPageProc, nullptr, nullptr);
        FrameSubclass(m_pages, FrClassProc<1>, 0);
        FrameMove(m_pages, FrameVec2{50, 50}, FrameVec2{w, h});
        FrameLayoutPass();
        return m_pages;
    }
    // Adds a page through message 70 and lays out, so positions can be read at once. Returns the
    // new page's frame, or 0 if the control wrote none.
    uint32_t Add(int32_t code, float tabWidth = 50, FrameVec2 pageDims = {100, 100}) {
        // The sizes go in before the message, since the new frames may be asked for them from then
        // on. A tab's code is the complement of its page's: page 4 has tab ~4 = -5. A tabWidth of
        // 50 is entered as 42, which the borders bring back to 50.
        m_tabDims[~code] = FrameVec2{tabWidth - kTabBorders, 12}; // the button adds its borders
        m_pageDims[code] = pageDims;
        CtlPageItem item = {nullptr, 0, code, FrClassProc<2>, nullptr};
        uint32_t page = 0;
        FrameSendMessage(m_pages, 70, &item, &page);
        FrameLayoutPass();
        return page;
    }
    uint32_t Tab(int32_t code) const { return FrameGetChild(m_pages, ~code); }
    uint32_t Page(int32_t code) const { return FrameGetChild(m_pages, code); }
    static Rect At(uint32_t frameId) {
        FrameVec2 pos = {}, dims = {};
        FrameGetRectInfo(frameId, &pos, &dims, nullptr, nullptr);
        return Rect{pos.x, pos.y, dims.x, dims.y};
    }
    int32_t Current() const {
        // -2 is no page code, so a message 73 that writes nothing cannot pass for a selected page.
        int32_t code = -2;
        FrameSendMessage(m_pages, 73, nullptr, &code);
        return code;
    }
    // Only the selection notes, whose data is the page code. The raw list also holds others, such
    // as the resize requests of a layout.
    std::vector<Note> Selections() const {
        std::vector<Note> selections;
        for (const Note& n : m_notes)
            if (n.id == 6)
                selections.push_back(n);
        return selections;
    }

    uint32_t m_parent = 0, m_pages = 0;
    std::vector<Note> m_notes;
    std::vector<CtlPageNotify> m_pageNotes;
    // The flag of each metrics request in order: 1 asks for the single-tab look, 0 for the one
    // with several tabs.
    std::vector<uint32_t> m_flags;
    // Keyed by that same flag.
    std::map<uint32_t, CtlPageMetrics> m_metrics;
    // Pages are keyed by page code, tabs by its complement, as FrameGetCode returns them.
    std::map<int32_t, FrameVec2> m_pageDims, m_tabDims;
};

// ---- adding pages ------------------------------------------------------------------------------

TEST_F(CtlPageTest, FirstPageIsSelectedSilentlyAndAloneFillsTheControlUnderHideSingleTab) {
    struct Case {
        uint32_t styles;
        bool tabShown;
        Rect page;
        float naturalHeight;
    };
    // The page is 120 high by nature. With its tab shown the control wants 120 + 20 = 140 and the
    // page gets 200 - 20 = 180; with the tab hidden the row costs nothing, giving 120 and the full
    // 200.
    const Case cases[] = {
        {0, true, {0, 0, 300, 180}, 140},
        {HIDE, false, {0, 0, 300, 200}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        Pages(c.styles, 300, 200);
        // Code 4 for the first page tells the page code from its index, which would be 0.
        const uint32_t page = Add(4, 50, {90, 120});
        EXPECT_EQ(page, Page(4));
        EXPECT_EQ(4, Current());
        EXPECT_TRUE(Selections().empty());
        EXPECT_TRUE(FrameIsShown(page));
        EXPECT_EQ(c.tabShown, FrameIsShown(Tab(4)));
        EXPECT_EQ(1u, CtlQueryMsg72(Tab(4))) << "the tab is checked";
        EXPECT_EQ(c.page, At(page));
        EXPECT_FLOAT_EQ(c.naturalHeight, FrameCalcSize(m_pages).y);
        FrameDestroy(m_pages);
    }
}

TEST_F(CtlPageTest, SecondPageUnderHideSingleTabShowsTheFirstTabAndTakesTheMultiTabSkins) {
    // Four different classes, so each check below can tell page skin from tab skin and the
    // single-tab set (5 and 4) from the other (6 and 3).
    m_metrics[1] = CtlPageMetrics{FrClassProc<5>, FrClassProc<4>, 0, 1, 0, 20, 0};
    m_metrics[0] = CtlPageMetrics{FrClassProc<6>, FrClassProc<3>, 0, 1, 0, 20, 0};
    Pages(HIDE, 300, 200);
    const uint32_t first = Add(0);
    EXPECT_TRUE(FrameHasClass(first, FrClassProc<5>));
    EXPECT_TRUE(FrameHasClass(Tab(0), FrClassProc<4>));
    EXPECT_EQ((std::vector<uint32_t>{1}), std::vector<uint32_t>(m_flags.begin(), m_flags.begin() + 1));

    const uint32_t second = Add(1);
    // The old skin must be gone, not merely covered by the new one, hence the check that class 5
    // is absent as well. The second page never was alone and must carry the same skin.
    for (uint32_t frame : {first, second}) {
        EXPECT_TRUE(FrameHasClass(frame, FrClassProc<6>));
        EXPECT_FALSE(FrameHasClass(frame, FrClassProc<5>));
    }
    for (int32_t code : {0, 1}) {
        EXPECT_TRUE(FrameHasClass(Tab(code), FrClassProc<3>));
        EXPECT_FALSE(FrameHasClass(Tab(code), FrClassProc<4>));
        EXPECT_TRUE(FrameIsShown(Tab(code)));
    }
    EXPECT_EQ(FrameGetUserValue(first), FrameGetUserValue(second)) << "the skin sits at the same index";
    EXPECT_EQ(0, Current());
    EXPECT_FALSE(FrameIsShown(second));
    EXPECT_EQ((Rect{0, 0, 300, 180}), At(first)) << "a tab row again";
}

TEST_F(CtlPageTest, NegativePageCodeIsReportedAndAddsNothing) {
    Pages(0, 300, 200);
    AssertCapture reports;
    // -3 is the tab code of page 2 (~2), so as a page code it would clash with the tabs' half of
    // the range.
    CtlPageItem item = {nullptr, 0, -3, FrClassProc<2>, nullptr};
    // Starts at a value other than 0, so the 0 expected below proves that the refused call still
    // wrote its result.
    uint32_t page = 77;
    FrameSendMessage(m_pages, 70, &item, &page);
    EXPECT_TRUE(reports.Saw("!IsBtnCode(item.code)"));
    EXPECT_EQ(0u, page);
    EXPECT_EQ(0u, FrameGetRelative(m_pages, FRAME_REL_FIRST, 0));
}

// ---- layout --------------------------------------------------------------------------------------

TEST_F(CtlPageTest, TabRowIsNarrowedToFitOrStartsFurtherRows) {
    struct Case {
        uint32_t styles;
        float width;
        float margin, minWidth;
        std::vector<Rect> tabs;
        float pageHeight;
    };
    // The natural widths 100, 60 and 40 with two gaps need 202. At 300 they fit; at 150 tabs are
    // cut to 50, a third of the width, and the 40 stays. At 10 the minimum of 15 wins and the row
    // runs past the edge. In multi-row style nothing is cut: at 150, 100 + 1 + 60 is too wide, so
    // the 60 starts a row. At 80 even the first tab moves down, leaving the row at 180 empty and
    // the page 200 - 4 * 20 = 120.
    const Case cases[] = {
        {0, 300, 0, 0, {{0, 180, 100, 20}, {101, 180, 60, 20}, {162, 180, 40, 20}}, 180},
        {0, 150, 0, 0, {{0, 180, 50, 20}, {51, 180, 50, 20}, {102, 180, 40, 20}}, 180},
        {0, 10, 10, 15, {{10, 180, 15, 20}, {26, 180, 15, 20}, {42, 180, 15, 20}}, 180},
        {MULTI, 150, 0, 0, {{0, 180, 100, 20}, {0, 160, 60, 20}, {61, 160, 40, 20}}, 160},
        {MULTI, 300, 0, 0, {{0, 180, 100, 20}, {101, 180, 60, 20}, {162, 180, 40, 20}}, 180},
        {MULTI, 80, 0, 0, {{0, 160, 100, 20}, {0, 140, 60, 20}, {0, 120, 40, 20}}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " width " << c.width);
        CtlPageMetrics m = Defaults();
        m.leftMargin = c.margin;
        m.minTabWidth = c.minWidth;
        m_metrics[0] = m_metrics[1] = m;
        Pages(c.styles, c.width, 200);
        Add(0, 100);
        Add(1, 60);
        Add(2, 40);
        // Adding the pages has laid out already. Clearing the notes and forcing one more layout
        // makes sure that a resize request seen below comes from this pass.
        m_notes.clear();
        FrameInvalidateLayout(m_pages);
        FrameLayoutPass();
        for (int32_t code = 0; code < 3; ++code) {
            EXPECT_EQ(c.tabs[code], At(Tab(code))) << "tab " << code;
            EXPECT_EQ((Rect{0, 0, c.width, c.pageHeight}), At(Page(code))) << "page " << code;
        }
        bool askedResize = false;
        for (const Note& n : m_notes)
            askedResize |= n.id == FRAME_NOTIFY_RESIZE;
        // The multi-row style asks even when its tabs fit in one row, as the case of width 300
        // shows.
        EXPECT_EQ((c.styles & MULTI) != 0, askedResize) << "the parent is asked to resize";
        FrameDestroy(m_pages);
    }
}

TEST_F(CtlPageTest, HiddenTabsTakeNoPlaceInTheRow) {
    Pages(0, 150, 200);
    Add(0, 100);
    Add(1, 60);
    Add(2, 40);
    FrameShow(Tab(1), 0);
    FrameInvalidateLayout(m_pages);
    FrameLayoutPass();
    // The two shown tabs need 100 + 1 + 40 = 141, which fits in 150, so tab 0 keeps its full
    // width. Were tab 1 counted, the row would need 202 and tab 0 would be cut to 50.
    EXPECT_EQ((Rect{0, 180, 100, 20}), At(Tab(0)));
    EXPECT_EQ((Rect{101, 180, 40, 20}), At(Tab(2)));
}

TEST_F(CtlPageTest, NaturalSizeFollowsTheLargestOrTheCurrentPageAndTheTabRows) {
    struct Case {
        uint32_t styles;
        float width; // of the control
        FrameVec2 natural;
    };
    // The height is a page height plus 20 for each tab row: 130 + 20 = 150, or 50 + 20 = 70 for
    // the current page 0, and 130 + 40 = 170 or 50 + 60 = 110 with more rows. The tabs' own 202
    // does not enter the width, which stays at the widest page's 200.
    const Case cases[] = {
        {0, 300, {200, 150}},    // the widest and the tallest page, one tab row
        {FIT_H, 300, {200, 70}}, // the current page's height
        {FIT_W, 300, {80, 150}}, // the current page's width
        {FIT_H | FIT_W, 300, {80, 70}},
        {MULTI, 150, {200, 170}},        // two rows
        {MULTI | FIT_H, 80, {200, 110}}, // three rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles);
        Pages(c.styles, c.width, 400);
        Add(0, 100, {80, 50});
        Add(1, 60, {200, 130});
        Add(2, 40, {60, 20});
        FrameSendMessage(m_pages, 77, (void*)(intptr_t)0, nullptr);
        const FrameVec2 natural = FrameCalcSize(m_pages);
        EXPECT_FLOAT_EQ(c.natural.x, natural.x);
        EXPECT_FLOAT_EQ(c.natural.y, natural.y);
        FrameDestroy(m_pages);
    }
}

// ---- selection, clicks and notifications -------------------------------------------------------

TEST_F(CtlPageTest, TabClicksSelectWithNotificationExceptTheCurrentOrADisabledTab) {
    Pages(0, 300, 200);
    Add(0);
    Add(1);
    Add(2);
    Click(Tab(0));
    EXPECT_TRUE(Selections().empty()) << "the current page's tab";
    Click(Tab(2));
    EXPECT_EQ(2, Current());
    EXPECT_EQ((std::vector<Note>{{6, 2}}), Selections());
    EXPECT_TRUE(FrameIsShown(Page(2)));
    EXPECT_FALSE(FrameIsShown(Page(0)));
    EXPECT_EQ(0u, CtlQueryMsg72(Tab(0)));
    EXPECT_EQ(1u, CtlQueryMsg72(Tab(2)));

    // Message 71 disables a page's tab, 72 enables it again and 76 reads the state. The click in
    // between must leave page 2 current; that it sent no note either shows in the list checked
    // after the second click.
    CtlSendMsg71Value(m_pages, 1);
    EXPECT_EQ(0u, CtlQueryMsg76Value(m_pages, 1));
    Click(Tab(1));
    EXPECT_EQ(2, Current());
    CtlSendMsg72Value(m_pages, 1);
    EXPECT_EQ(1u, CtlQueryMsg76Value(m_pages, 1));
    Click(Tab(1));
    EXPECT_EQ(1, Current());
    EXPECT_EQ((std::vector<Note>{{6, 2}, {6, 1}}), Selections());

    // Selecting by message changes the page as a click does, but the count of notes stays at the
    // two from the clicks.
    CtlSendMsg77Value(m_pages, 0);
    EXPECT_EQ(0, Current());
    EXPECT_EQ(2u, Selections().size()) << "message 77 selects silently";
}

TEST_F(CtlPageTest, SelectedTabIsDrawnInFrontOfThePagesAndTheOthersBehind) {
    Pages(0, 300, 200);
    Add(0);
    Add(1);
    CtlSendMsg77Value(m_pages, 1);
    // Depth order: the tabs at -1 first, then the pages, then the selected tab.
    std::vector<uint32_t> order;
    for (uint32_t c = FrameGetRelative(m_pages, FRAME_REL_FIRST_DEPTH, 0); c;
         c = FrameGetRelative(m_pages, FRAME_REL_NEXT_DEPTH, c))
        order.push_back(c);
    // Stops the test here on a wrong count, since order[3] below would otherwise read past the
    // end.
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ(Tab(0), order[0]);
    EXPECT_EQ(Tab(1), order[3]);
}

TEST_F(CtlPageTest, PageNotificationsReachTheParentWithThePageCode) {
    Pages(0, 300, 200);
    Add(0);
    // The second page, not the current one: page 0 stays selected, so this also shows that a page
    // need not be visible for its notifications to pass.
    const uint32_t page = Add(5);
    // Drops whatever the adding and its layout passed up, so the indices below count from the two
    // calls that follow.
    m_pageNotes.clear();
    FrameNotifyParent(page, 9, (void*)(intptr_t)1234, nullptr);
    FrameRequestResize(page);
    ASSERT_EQ(2u, m_pageNotes.size());
    EXPECT_EQ(5, m_pageNotes[0].pageCode);
    EXPECT_EQ(9u, m_pageNotes[0].notifyId);
    EXPECT_EQ(1234, (intptr_t)m_pageNotes[0].notifyData);
    EXPECT_EQ(5, m_pageNotes[1].pageCode);
    EXPECT_EQ((uint32_t)FRAME_NOTIFY_RESIZE, m_pageNotes[1].notifyId);
}

// ---- messages ------------------------------------------------------------------------------------

TEST_F(CtlPageTest, MetricsAreTheSkinsWhenItAnswersElseTheDefaults) {
    Pages(HIDE, 300, 200);
    struct Case {
        std::optional<CtlPageMetrics> skin;
        float tabHeight;
    };
    // With the map empty the control's own tab height of 20 and gap of 1 come through. In the
    // second case the skin's 33 and 4 replace them.
    const Case cases[] = {{std::nullopt, 20}, {CtlPageMetrics{nullptr, nullptr, 3, 4, 5, 33, 7}, 33}};
    for (const Case& c : cases) {
        m_metrics.clear();
        if (c.skin)
            m_metrics[1] = *c.skin;
        // Zeroed for each case, so figures left from the case before cannot satisfy the checks.
        CtlPageMetrics m = {};
        FrameSendMessage(m_pages, 78, (void*)(uintptr_t)1, &m);
        EXPECT_FLOAT_EQ(c.tabHeight, m.tabHeight);
        EXPECT_FLOAT_EQ(c.skin ? 4.0f : 1.0f, m.tabGap);
    }
}

TEST_F(CtlPageTest, PageCodeMessagesReportBadCodesAndNullResults) {
    Pages(0, 300, 200);
    const uint32_t page = Add(3);
    struct Case {
        uint32_t msgId;
        intptr_t code;
        bool withResult;
        const char* report; // null: none
        uint32_t answer;
    };
    // Only page 3 exists, with the tab code ~3 = -4. An unknown page 9 is a quiet 0 for message 74
    // but a report for 76, which needs the tab. Message 75 turns a tab code into a page code by
    // complement, so given 3 it reports and still answers ~3. A missing result pointer is reported
    // for 73 to 76.
    const Case cases[] = {
        {71, -1, false, "!IsBtnCode(pageCode)", 0},
        {72, -1, false, "!IsBtnCode(pageCode)", 0},
        {73, 0, false, "code", 0},
        {73, 0, true, nullptr, 3},
        {74, 3, true, nullptr, page},
        {74, 9, true, nullptr, 0},
        {74, -4, true, "!IsBtnCode(pageCode)", 0},
        {74, 3, false, "itemFrame", 0},
        {75, ~3, true, nullptr, 3},
        {75, 3, true, "IsBtnCode(btnCode)", (uint32_t)~3},
        {75, ~3, false, "pageCode", 0},
        {76, 3, true, nullptr, 1},
        {76, 9, true, "btnFrame", 0},
        {76, -4, true, "!IsBtnCode(pageCode)", 0},
        {76, 3, false, "isEnabled", 0},
        {77, -4, false, "!IsBtnCode(code)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.msgId << " code " << c.code);
        AssertCapture reports;
        // A filler that no case expects, so an answer of 0 has to be written by the control and is
        // not just left over.
        uint32_t answer = 0xDEADBEEF;
        FrameSendMessage(m_pages, c.msgId, (void*)c.code, c.withResult ? &answer : nullptr);
        if (c.report) {
            EXPECT_TRUE(reports.Saw(c.report));
        } else {
            EXPECT_TRUE(reports.Reports().empty());
        }
        if (c.withResult) {
            EXPECT_EQ(c.answer, answer);
        }
    }
    // The refused calls changed nothing: 77 with a bad code did not move the selection, and 71
    // with one did not disable the tab.
    EXPECT_EQ(3, Current());
    EXPECT_TRUE(FrameIsEnabled(Tab(3)));
}

} // namespace

} // namespace CtlPageTestLocal
