// The store's shared small controls on live frames: the key filter on a labelled edit box
// typed into through the game window, and the panel decoration's rectangle and border.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <string>
#include <vector>

namespace StoreCtlTestLocal {

constexpr uint32_t kScanA = 0x1E;

class StoreCtlTest : public CtlEndToEndTest {};

TEST_F(StoreCtlTest, AFilteredEditBoxNeverSeesAngleBrackets) {
    const uint32_t parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    UiCtlLabelEditCreate create = {CTL_STYLE_TABSTOP, Coded(1)};
    const uint32_t labelEdit = FrameCreate(parent, 0, 4, UiCtlLabelEditProc, &create, nullptr);
    ASSERT_TRUE(labelEdit);
    FrameMove(labelEdit, FrameVec2{100, 300}, FrameVec2{400, 60});
    FrameLayoutPass();
    const uint32_t edit = FrameGetChild(labelEdit, UI_LABEL_EDIT_CHILD_EDIT);
    ASSERT_TRUE(edit);
    FrameSubclass(edit, StoreEditFilterProc, 0);
    FrameSetFocus(edit);
    Step();
    for (char16_t c : std::u16string(u"a<b>c")) {
        Press(kScanA, true); // the character goes to the frame that has a key down
        PlatWindowInjectChar(m_window, c, false);
        Press(kScanA, false);
        Step();
    }
    char16_t text[64] = {};
    CtlEditGetText(edit, text, 64);
    EXPECT_EQ(u"abc", std::u16string(text));
}

TEST_F(StoreCtlTest, ThePanelHookGrowsThePaintedRectangleAndAnswersItsBorder) {
    // The class below the hook sees the rectangle the hook hands on.
    static std::vector<FrameRect> s_painted;
    s_painted.clear();
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_PAINT && msg && (((const FrameMsgPaint*)msg)->layers & 1))
            s_painted.push_back(((const FrameMsgPaint*)msg)->frameRect);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t panel = Place<3>("panel", 0, 0, 100, 100, 300, 200);
    FrameSubclass(panel, StorePanelProc, 1);
    FrameInvalidateContent(panel);
    Step();
    ASSERT_FALSE(s_painted.empty());
    EXPECT_EQ("{-13, -26, 311, 216}", FrameRectText(s_painted.back())) << "grown for the art's edges and shadow";
    EXPECT_EQ("{5, 5, 5, 5}", FrameRectText(FrameGetBorder(panel)));
}

} // namespace StoreCtlTestLocal
