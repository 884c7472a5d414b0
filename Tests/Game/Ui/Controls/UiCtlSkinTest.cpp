// The game's skins of the scroll bar, view, slider, drop list, list and tabbed pages: the
// art each chooses by state (arrow images while pressed, enabled and disabled art, the
// open field), the text colours, and, on live engine controls, the records they answer
// and what the engine makes of them: the scroll bars of a skinned list and view carry the
// skinned bar at the art's width, a drop list opens the skinned popup at its offsets, and
// the pages and tabs of a skinned page control carry the strip and tab classes (none for
// a lone hidden tab), at the record's tab height and with each tab's border by its state.
#include "Game/Ui/Controls/UiCtlSkin.h"

#include "Engine/Controls/Ctl.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace UiCtlSkinTestLocal {

// Kind 1 rests on image 1 and answers only the forward arrow, kind 2 rests on image 0 and answers
// only the back arrow. A press adds 2 to the resting image, so 1 becomes 3 and 0 becomes 2. Any
// other element, such as the thumb or a page area, leaves the resting image.
TEST(UiCtlSkinRules, ScrollArrowImagesFollowThePressedArrow) {
    struct Case {
        uint32_t kind, element, image;
    };
    for (const Case& c : {
             Case{1, CTL_SCROLL_ELEMENT_NONE, 1}, Case{1, CTL_SCROLL_ELEMENT_FORWARD_ARROW, 3},
             Case{1, CTL_SCROLL_ELEMENT_BACK_ARROW, 1}, // the other arrow is pressed
             Case{1, CTL_SCROLL_ELEMENT_THUMB, 1},      // a thumb drag presses no arrow
             Case{2, CTL_SCROLL_ELEMENT_NONE, 0}, Case{2, CTL_SCROLL_ELEMENT_BACK_ARROW, 2},
             Case{2, CTL_SCROLL_ELEMENT_FORWARD_ARROW, 0}, Case{2, CTL_SCROLL_ELEMENT_PAGE_BACK, 0},
         })
        EXPECT_EQ(c.image, UiCtlScrollArrowImage(c.kind, c.element)) << c.kind << " " << c.element;
}

TEST(UiCtlSkinRules, PartArtByStateAndOrientation) {
    // The scroll bar's track and thumb, by the engine's content kinds (3 track, 4 thumb).
    EXPECT_EQ(UI_SCROLL_ART_TRACK, UiCtlScrollPartArt(3, 0));
    EXPECT_EQ(UI_SCROLL_ART_THUMB, UiCtlScrollPartArt(4, 0));
    EXPECT_EQ(UI_SCROLL_ART_TRACK_HORZ, UiCtlScrollPartArt(3, CTL_SCROLL_STYLE_HORIZONTAL));
    EXPECT_EQ(UI_SCROLL_ART_THUMB_HORZ, UiCtlScrollPartArt(4, CTL_SCROLL_STYLE_HORIZONTAL));
    // Kind 1 is an arrow to UiCtlScrollArrowImage, so this function has to answer 0 for it and not
    // some art id.
    EXPECT_EQ(0u, UiCtlScrollPartArt(1, 0)) << "arrows come from the image lists";

    // The two slider parts change art separately: part 1 goes from 134729 to 205451 when the flag
    // turns false, part 2 from 134730 to 205452.
    EXPECT_EQ(134729u, UiCtlSliderArt(1, true));
    EXPECT_EQ(205451u, UiCtlSliderArt(1, false));
    EXPECT_EQ(134730u, UiCtlSliderArt(2, true));
    EXPECT_EQ(205452u, UiCtlSliderArt(2, false));

    // While the second flag is true, the first one picks between 134715 and 134713. With both
    // false a third id, 300838, takes over.
    EXPECT_EQ(134715u, UiCtlDropListArt(true, true));
    EXPECT_EQ(134713u, UiCtlDropListArt(false, true));
    EXPECT_EQ(300838u, UiCtlDropListArt(false, false));

    EXPECT_EQ(134721u, UiCtlPageTabArt(true));
    EXPECT_EQ(134722u, UiCtlPageTabArt(false));
}

TEST(UiCtlSkinRules, ListTextColoursAndHighlight) {
    EXPECT_EQ(0xFFF0F0F0u, UiCtlListTextColor(89)) << "plain rows light";
    EXPECT_EQ(0xFFA0A0A0u, UiCtlListTextColor(90)) << "header cells grey";
    EXPECT_EQ(0xFFFFEAB8u, UiCtlListTextColor(91)) << "the selected row gold";
    // The second member is the lower edge, since y grows upwards here: 20 drops to 19 while 40
    // rises to 41. The highlight is therefore larger than its row on all four sides, here 98 by 22
    // around a row of 90 by 20.
    EXPECT_EQ("{7, 19, 105, 41}", FrameRectText(UiCtlListHighlightRect(FrameRect{10, 20, 100, 40})))
        << "3 left, 1 down, 5 right, 1 up";
}

// The engine controls with their skins, in the interactive context (image lists are made
// at class start there), with decoded labels.
class UiCtlSkinFrameTest : public CtlTextTest {
protected:
    uint32_t Root(const char* name) { return Place<1>(name, 0, 0, 50, 50, 600, 600); }
};

// The skinned and the plain bar share root and style and differ in class and child code, so the
// plain one serves as the reference for the width.
TEST_F(UiCtlSkinFrameTest, ScrollAndSliderRecords) {
    const uint32_t root = Root("root");
    const uint32_t skinned = FrameCreate(root, 0, 0, UiCtlScrollProc, nullptr, nullptr);
    const uint32_t plain = FrameCreate(root, 0, 1, CtlScrollProc, nullptr, nullptr);
    // The record starts zeroed, so the 16s below can only come from the answer to message 70.
    CtlScrollArt art = {};
    FrameSendMessage(skinned, 70, nullptr, &art);
    EXPECT_EQ(16, art.thickness);
    EXPECT_EQ(16, art.arrowLength);
    EXPECT_EQ(16, FrameCalcFitDims(skinned, FrameVec2{100, 300}).x) << "the bar as wide as its arrow art";
    // The engine's own bar measures 12 in the same room, which shows that the 16 above comes from
    // the skin and not from the engine's default.
    EXPECT_EQ(12, FrameCalcFitDims(plain, FrameVec2{100, 300}).x);

    const uint32_t slider = FrameCreate(root, 0, 2, UiCtlSliderProc, nullptr, nullptr);
    CtlSliderMetrics metrics = {};
    FrameSendMessage(slider, 73, nullptr, &metrics);
    EXPECT_EQ(16, metrics.trackThickness);
    EXPECT_EQ(32, metrics.thumbLength);
    EXPECT_EQ(32, metrics.thumbThickness);
}

TEST_F(UiCtlSkinFrameTest, ListAndViewScrollBarsAreSkinned) {
    const uint32_t root = Root("root");
    // With the always-scroll style the bar exists although the list has no rows, so the test needs
    // no items to reach it.
    const uint32_t list = FrameCreate(root, CTL_LIST_STYLE_SCROLL_ALWAYS, 0, UiCtlListProc, nullptr, nullptr);
    FrameMove(list, FrameVec2{10, 10}, FrameVec2{200, 100});
    CtlListMetrics m = {};
    FrameSendMessage(list, 78, nullptr, &m);
    // The list's record names the class for its scroll bar. The check on the live child below
    // proves that the engine really used it.
    EXPECT_TRUE(m.scrollProc == UiCtlScrollProc);
    EXPECT_EQ("{4, 2, 4, 2}", FrameRectText(FrameRect{m.leftBorder, m.topBorder, m.rightBorder, m.bottomBorder}));
    EXPECT_EQ(2, m.rowGap);
    EXPECT_EQ(2, m.columnGap);
    // The list keeps its bar under child code 0, and the popup list of the drop list test is
    // searched the same way.
    const uint32_t listBar = FrameGetChild(list, 0);
    ASSERT_TRUE(listBar);
    EXPECT_TRUE(FrameHasClass(listBar, UiCtlScrollProc));

    // The view takes its content frame through the creation parameter. A bare default procedure is
    // enough, since only the bar is examined.
    CtlViewFrameRecord content = {0, CtlDefProc, nullptr};
    const uint32_t view = FrameCreate(root, CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ALWAYS, 1,
                                      UiCtlViewProc, &content, nullptr);
    FrameMove(view, FrameVec2{250, 10}, FrameVec2{200, 200});
    // The bar's rectangle is read further down, so the layout has to run after the move.
    FrameLayoutPass();
    const uint32_t viewBar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
    ASSERT_TRUE(viewBar);
    EXPECT_TRUE(FrameHasClass(viewBar, UiCtlScrollProc));
    const FrameRect r = FrameGetFrameRect(viewBar);
    EXPECT_EQ(16, r.right - r.left) << "the view lays its bar out at the skin's width";
}

TEST_F(UiCtlSkinFrameTest, DropListOpensTheSkinnedPopupAtItsOffsets) {
    const uint32_t root = Root("root");
    const uint32_t drop = FrameCreate(root, 0, 0, UiCtlDropListProc, nullptr, nullptr);
    FrameMove(drop, FrameVec2{50, 300}, FrameVec2{200, 40});
    // The items carry coded strings, hence the idle pump before the layout pass and the checks
    // that follow.
    CtlDropListAddItem(drop, Coded(1), 1);
    CtlDropListAddItem(drop, Coded(2), 2);
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    EXPECT_EQ("{14, 9, 36, 11}", FrameRectText(FrameGetBorder(drop)));

    CtlDropListPopup record = {};
    FrameSendMessage(drop, 75, nullptr, &record);
    EXPECT_TRUE(record.popupProc == UiCtlDropListPopupProc);
    // The four values are left, width, lower and upper offset in that order. The first three are
    // traced on the open popup below.
    EXPECT_EQ("{4, -4, 5, -5}", FrameRectText(FrameRect{record.leftOffset, record.widthOffset, record.lowerOffset,
                                                        record.upperOffset}));

    FrameSendMessage(drop, 79, nullptr, nullptr); // open
    // Opening creates the popup as a child of the drop list, and this pass places it before its
    // rectangle is compared with the field's.
    FrameLayoutPass();
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    // The popup is found under the child code CTL_LIST of the drop list itself, not under the
    // root.
    const uint32_t popup = FrameGetChild(drop, CTL_LIST);
    EXPECT_TRUE(FrameHasClass(popup, UiCtlDropListPopupProc));
    EXPECT_TRUE(FrameHasClass(popup, UiCtlListProc)) << "the popup is a skinned list";
    EXPECT_EQ("{4, 4, 4, 2}", FrameRectText(FrameGetBorder(popup)));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(popup, 0), UiCtlScrollProc)) << "and its bar a skinned bar";
    // The field's art covers the whole control, its border too: the popup lines up with the art.
    const FrameRect field = FrameGetFrameRect(drop), list = FrameGetFrameRect(popup);
    // The left offset of 4 moves the left edge in, and the width offset of -4 pulls the right edge
    // in as well. A field 200 wide thus gets a list 192 wide.
    EXPECT_EQ(field.left + 4, list.left);
    EXPECT_EQ(field.right - field.left - 8, list.right - list.left) << "4 in from the left, 4 short of the right";
    EXPECT_EQ(field.bottom + 5, list.top) << "below the field, reaching 5 up into its art";
}

TEST_F(UiCtlSkinFrameTest, PagesAndTabsCarryTheirClasses) {
    const uint32_t root = Root("root");
    const uint32_t pages = FrameCreate(root, 0, 0, UiCtlPageProc, nullptr, nullptr);
    FrameMove(pages, FrameVec2{10, 10}, FrameVec2{500, 300});
    for (int32_t code = 0; code < 3; ++code) {
        // The page's code is part of the item, and the string ids run from 1, so code 0 carries
        // string 1.
        const CtlPageItem item = {Coded(1 + code), 0, code, CtlDefProc, nullptr};
        FrameSendMessage(pages, 70, (void*)&item, nullptr);
    }
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    EXPECT_EQ("{0, 0, 0, 0}", FrameRectText(FrameGetBorder(pages)));
    for (int32_t code = 0; code < 3; ++code) {
        // A page sits under its own code and its tab under the complement: code 0 pairs with -1,
        // code 1 with -2. Codes from 0 up can therefore never collide with a tab.
        const uint32_t page = FrameGetChild(pages, code), tab = FrameGetChild(pages, ~code);
        EXPECT_TRUE(FrameHasClass(page, UiCtlPageTabStripProc)) << code;
        EXPECT_TRUE(FrameHasClass(tab, UiCtlPageTabProc)) << code;
        EXPECT_EQ("{8, 8, 8, 12}", FrameRectText(FrameGetBorder(page)));
        const FrameRect r = FrameGetFrameRect(tab);
        EXPECT_EQ(26, r.top - r.bottom) << "the record's tab height";
    }
    EXPECT_EQ(FrameGetFrameRect(pages).left + 8, FrameGetFrameRect(FrameGetChild(pages, ~0)).left)
        << "the record's left margin";
    // No selection has been sent yet, so the first page added is checked by itself. Both borders
    // add up to 16 in height, 4 + 12 and 2 + 14: checking a tab shifts its content by 2 without
    // changing the tab's size.
    EXPECT_EQ("{16, 4, 16, 12}", FrameRectText(FrameGetBorder(FrameGetChild(pages, ~0)))) << "the first is checked";
    EXPECT_EQ("{16, 2, 16, 14}", FrameRectText(FrameGetBorder(FrameGetChild(pages, ~1))));
    // The borders must swap on the message alone, as no layout pass or idle pump comes before they
    // are read.
    FrameSendMessage(pages, 77, (void*)1, nullptr); // select page 1
    EXPECT_EQ("{16, 2, 16, 14}", FrameRectText(FrameGetBorder(FrameGetChild(pages, ~0))));
    EXPECT_EQ("{16, 4, 16, 12}", FrameRectText(FrameGetBorder(FrameGetChild(pages, ~1))));

    // Every field starts out non-zero, so a field the handler failed to clear would show up in the
    // checks below.
    CtlPageMetrics single = {UiCtlPageProc, UiCtlPageProc, 1, 1, 1, 1, 1};
    // The parameter 1 asks for the record of a single tab, which must name no skin classes.
    FrameSendMessage(pages, 78, (void*)1, &single);
    EXPECT_TRUE(single.pageSkinProc == nullptr && single.tabSkinProc == nullptr);
    EXPECT_EQ(0, single.leftMargin + single.tabGap + single.pageInset + single.tabHeight + single.minTabWidth)
        << "zeros for the single-tab record";
}

// The skin depends on the number of pages, so it can't be settled once when a page is created: the
// first page starts without it and has to receive it later.
TEST_F(UiCtlSkinFrameTest, LoneHiddenTabGetsNoSkinUntilASecondPage) {
    const uint32_t root = Root("root");
    const uint32_t pages = FrameCreate(root, CTL_PAGE_STYLE_HIDE_SINGLE_TAB, 0, UiCtlPageProc, nullptr, nullptr);
    FrameMove(pages, FrameVec2{10, 10}, FrameVec2{500, 300});
    const CtlPageItem first = {Coded(1), 0, 0, CtlDefProc, nullptr};
    FrameSendMessage(pages, 70, (void*)&first, nullptr);
    EXPECT_FALSE(FrameHasClass(FrameGetChild(pages, 0), UiCtlPageTabStripProc));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(pages, ~0), UiCtlPageTabProc));
    const CtlPageItem second = {Coded(2), 0, 1, CtlDefProc, nullptr};
    FrameSendMessage(pages, 70, (void*)&second, nullptr);
    // The loop begins at code 0 on purpose: adding the second page must also give the classes to
    // the first page and its tab, which were made without them.
    for (int32_t code = 0; code < 2; ++code) {
        EXPECT_TRUE(FrameHasClass(FrameGetChild(pages, code), UiCtlPageTabStripProc)) << code;
        EXPECT_TRUE(FrameHasClass(FrameGetChild(pages, ~code), UiCtlPageTabProc)) << code;
    }
}

using UiCtlSkinFrameDeathTest = UiCtlSkinFrameTest;

TEST_F(UiCtlSkinFrameDeathTest, ScrollClassStartWithImageListMade) {
    FrameCreate(Root("root"), 0, 0, UiCtlScrollProc, nullptr, nullptr); // the class started with this frame
    // Frame id 0 marks a message to the class and not to a frame. Sending the registration by hand
    // makes the class start a second time while its image list still exists.
    const FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    // The procedure runs in the death test's child process, so the class state of this process
    // stays as it was.
    EXPECT_DEATH(UiCtlScrollProc(&hdr, nullptr, nullptr), TestAssertRegex("!s_imageList"));
}

} // namespace UiCtlSkinTestLocal
