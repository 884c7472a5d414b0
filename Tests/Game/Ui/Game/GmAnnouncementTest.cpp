// The announcement window fills itself with a skinned view whose content is a markup
// text of the coded text it was opened with; a text that is no valid coded text is a log
// line and the view stays empty.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Ui/Controls/UiCtlSkin.h"

#include <gtest/gtest.h>

namespace GmAnnouncementTestLocal {

class GmAnnouncementTest : public GmHudTest {
protected:
    // The markup text somewhere under the window, or 0.
    static uint32_t MarkupUnder(uint32_t frame) {
        for (uint32_t child = FrameGetRelative(frame, FRAME_REL_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_REL_NEXT, child)) {
            if (FrameHasClass(child, CtlTextMlProc))
                return child;
            if (const uint32_t found = MarkupUnder(child))
                return found;
        }
        return 0;
    }
};

TEST_F(GmAnnouncementTest, TheWindowShowsItsCodedTextInASkinnedViewAndLeavesATextThatIsNoCodedTextAway) {
    const struct {
        const char* what;
        bool coded;
        const char* shown;
    } cases[] = {{"a coded text", true, nullptr}, {"a text that is no coded text", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<char16_t> coded;
        const char16_t* text = c.coded ? TextMakeCodedInto(&coded, STR_SHIELD) : u"hello";
        LogCapture log;
        const uint32_t window = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 7, GmAnnouncementProc, (void*)text, nullptr);
        FrameLayoutPass();
        const uint32_t view = FrameGetChild(window, 0);
        ASSERT_TRUE(view);
        EXPECT_TRUE(FrameHasClass(view, UiCtlViewProc)) << "the game's skinned view";
        const uint32_t markup = MarkupUnder(view);
        ASSERT_TRUE(markup) << "the view's content is a markup text";
        EXPECT_EQ(MlTextOf(markup), c.shown ? c.shown : std::to_string(STR_SHIELD));
        EXPECT_EQ(Logged("no valid coded text"), !c.coded);
        FrameDestroy(window);
    }
}

} // namespace GmAnnouncementTestLocal
