// The store's shared small controls on live frames: the key filter on a labelled edit box
// typed into through the game window, and the panel decoration's rectangle and border.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Store/StoreLocal.h"

#include <string>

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
    const uint32_t panel = Place<2>("panel", 0, 0, 100, 100, 300, 200);
    FrameSubclass(panel, StorePanelProc, 1);
    const struct {
        uint32_t layers;
        FrameRect painted;
    } cases[] = {
        {0, {0, 0, 300, 200}},     // its layer is not being rebuilt: as it was
        {1, {-13, -26, 311, 216}}, // grown for the art's edges and shadow
        {3, {-13, -26, 311, 216}}, // with the art drawn in layer 1
        {2, {0, 0, 300, 200}},     // layer 1 alone: the rectangle is another class's
    };
    for (const auto& c : cases) {
        FrameMsgPaint paint = {};
        paint.layers = c.layers;
        paint.width = 300;
        paint.height = 200;
        paint.frameRect = FrameRect{0, 0, 300, 200};
        FrameSendMessage(panel, FRAME_MSG_PAINT, &paint, nullptr);
        EXPECT_EQ(FrameRectText(c.painted), FrameRectText(paint.frameRect)) << "layers " << c.layers;
    }
    FrameRect border = {};
    FrameSendMessage(panel, FRAME_MSG_GET_BORDER, nullptr, &border);
    EXPECT_EQ("{5, 5, 5, 5}", FrameRectText(border));
}

} // namespace StoreCtlTestLocal
