// End to end: a dialog holding a label, a letterboxed image, an image-list image and
// three focusable controls, under the root of a frame system started in the game's
// interactive context on the recording device. Keys and clicks go in through the
// headless game window and come out of the event layer as input events; Tab, Shift+Tab
// and clicks move the focus in tab order. After a language change the rendered frame,
// decoded from the command stream, equals a golden text (QV_UPDATE_GOLDEN=1 writes it
// anew on a developer's machine; a person read it once).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

namespace CtlEndToEndTestLocal {

namespace {

TEST_F(CtlEndToEndTest, TabClicksAndALanguageChangeGiveTheGoldenFrame) {
    const uint32_t dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
    const std::u16string coded = Coded(STR_PACKED);
    const uint32_t label = FrameCreate(dialog, CTL_TEXT_STYLE_CENTER, 0, CtlTextProc, (void*)coded.c_str(), nullptr);
    FrameMove(label, FrameVec2{20, 340}, FrameVec2{560, 40});
    const CtlImgImage picture = {m_material, {1, 1}, {0, 0}, {200, 100}};
    const uint32_t image = FrameCreate(dialog, CTL_IMG_STYLE_FIT, 0, CtlImgProc, (void*)&picture, nullptr);
    FrameMove(image, FrameVec2{20, 200}, FrameVec2{120, 120});
    const CtlImageListImage icon = {m_list, FrameImageListAllocIndex(m_list)};
    const uint32_t iconFrame = FrameCreate(dialog, 0, 0, CtlImageListProc, (void*)&icon, nullptr);
    FrameMove(iconFrame, FrameVec2{160, 240}, FrameVec2{32, 32});
    const uint32_t a = Place<1>("A", dialog, CTL_STYLE_TABSTOP, 20, 20, 100, 40);
    Place<1>("B", dialog, CTL_STYLE_TABSTOP, 140, 20, 100, 40);
    const uint32_t c = Place<1>("C", dialog, CTL_STYLE_TABSTOP, 260, 20, 100, 40);
    ASSERT_TRUE(PumpIdle());
    Step();

    FrameSetFocus(dialog);
    EXPECT_EQ("A", Focus()) << "the dialog hands the focus to its first control";
    std::vector<std::string> order;
    for (bool shift : {false, false, false, true, true}) {
        Tab(shift);
        order.push_back(Focus());
    }
    EXPECT_EQ((std::vector<std::string>{"B", "C", "A", "C", "B"}), order);
    ClickOn(c);
    EXPECT_EQ("C", Focus());
    ClickOn(a);
    EXPECT_EQ("A", Focus());

    FrameSetLanguage(0, 3); // the label decodes its text again
    ASSERT_TRUE(PumpIdle());
    GrExpectGolden("Tests/Engine/Controls/Golden", "EndToEnd", Canonical(RecordFrame(), {}));
}

} // namespace

} // namespace CtlEndToEndTestLocal
