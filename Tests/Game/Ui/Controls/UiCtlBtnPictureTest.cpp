// The game's buttons drawn on the Direct3D 9 stand-in, every face art and check-box image
// in its own flat colour. Top row, skinned: normal (teal), emphasised (olive), checked
// (blue, its label one unit right and down), disabled (dark grey, grey label), and the
// alternative skin unchecked (rose) and checked (violet). Bottom row, check boxes with
// their labels: unchecked, checked, disabled checked, disabled unchecked (images 0, 2, 4,
// 5: red, green, blue, yellow), and a push button without the skinned style on the
// engine's own face. The picture equals the golden beside this file.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <functional>
#include <string>

namespace UiCtlBtnPictureTestLocal {

class UiCtlBtnPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        UiTestWriteButtonArt(m_archive.get());
    }
    uint32_t Button(uint32_t parent, uint32_t styles, uint32_t flags, float x, float y, float w, float h) {
        const uint32_t id = FrameCreate(parent, styles, 0, UiCtlBtnProc, (void*)Coded(1), nullptr);
        if (flags)
            FrameSetClassFlags(id, UiCtlBtnProc, flags, 0);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        return id;
    }
};

TEST_F(UiCtlBtnPictureTest, FacesCheckBoxesAndLabels) {
    const uint32_t backdrop = Place<1>("backdrop", 0, 0, 100, 100, 620, 140);
    const uint32_t S = UI_BTN_STYLE_SKINNED, CHECK = CTL_BTN_STYLE_CHECKBOX;
    Button(backdrop, S, 0, 10, 80, 90, 40);
    Button(backdrop, S | CTL_BTN_STYLE_DEFAULT, 0, 110, 80, 90, 40);
    FrameSendMessage(Button(backdrop, S | CHECK, 0, 210, 80, 90, 40), 71, (void*)1, nullptr);
    FrameEnable(Button(backdrop, S, 0, 310, 80, 90, 40), 0);
    Button(backdrop, S, UI_BTN_FLAG_ALT_SKIN, 410, 80, 90, 40);
    FrameSendMessage(Button(backdrop, S | CHECK, UI_BTN_FLAG_ALT_SKIN, 510, 80, 90, 40), 71, (void*)1, nullptr);
    Button(backdrop, CHECK, 0, 10, 20, 110, 30);
    FrameSendMessage(Button(backdrop, CHECK, 0, 130, 20, 110, 30), 71, (void*)1, nullptr);
    const uint32_t offChecked = Button(backdrop, CHECK, 0, 250, 20, 110, 30);
    FrameSendMessage(offChecked, 71, (void*)1, nullptr);
    FrameEnable(offChecked, 0);
    FrameEnable(Button(backdrop, CHECK, 0, 370, 20, 110, 30), 0);
    Button(backdrop, 0, 0, 500, 20, 100, 30);
    ASSERT_TRUE(PumpIdle());
    for (int i = 0; i < 3; ++i)
        Step();

    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/BtnStates.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlBtnPictureTestLocal
