// End to end: a page holds a carousel of five cards whose faces are writer-made
// textures from the test's data archive (the fourth card disabled, the second with a
// vertical label), drawn on the Direct3D 9 stand-in's reference rasteriser at fixed
// frame times through the headless game window. The frames at 0.25 s (cards still
// flying in) and at 2 s (settled, the selection grown and glowing) equal golden
// pictures; then injected keys and a double click pick cards, and every notification
// of the run equals a golden text. QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes the
// goldens anew on a developer's machine; a person looked at each once.
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Game/Ui/CardSelect/CsFixture.h"

#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/GoldenFile.h"

namespace CsEndToEndTestLocal {

namespace {

constexpr uint32_t kFrameMs = 17;

class CsPictureTest : public CtlPictureOf<CsTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CsTest>::SetUp();
        // The page clears the back buffer for the next frame after each one is drawn.
        FrameSubscribe(m_page, FRAME_MSG_RENDERED);
        s_clear = true;
        // The window takes the canvas's size, so injected points land where the
        // picture shows them.
        PlatWindowSetClientRect(m_window, 0, 0, kCanvas, kCanvas);
        PlatWindowPostMessage(m_window, PLAT_WM_SIZE, 0, (intptr_t)(kCanvas << 16 | kCanvas));
        Step();
    }
    void TearDown() override {
        s_clear = false;
        CtlPictureOf<CsTest>::TearDown();
    }
    // Steps frames until the carousel's running clock has seen the given seconds.
    void StepTo(float seconds) {
        while (m_elapsedMs + kFrameMs <= (uint32_t)(seconds * 1000 + 0.5f)) {
            Step(kFrameMs);
            m_elapsedMs += kFrameMs;
        }
    }
    // The next frame's picture of the carousel.
    std::vector<uint8_t> Picture() {
        CtlPicture::CropTo(m_control);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
        Step(kFrameMs);
        m_elapsedMs += kFrameMs;
        CtlPicture::pixels = nullptr;
        return picture;
    }
    static std::string NoticeText(const std::vector<CsNotice>& notices) {
        std::string text;
        for (const CsNotice& n : notices)
            text += GoldenLine("notify %u {%u, %u}", n.id, (unsigned)n.data, (unsigned)n.param);
        return text;
    }

    uint32_t m_elapsedMs = 0;
};

TEST_F(CsPictureTest, FiveCardsFlyInSettleAndArePickedByKeysAndADoubleClick) {
    FrLogCapture log;
    CreateCarousel();
    AddCards(5, {true, true, true, false, true});
    const uint32_t labels[5] = {STR_PLAIN, STR_SHIELD, STR_PACKED, STR_SHIELD, STR_PLAIN};
    for (uint32_t i = 0; i < 5; ++i)
        UiCardSelectSetLabel(m_control, i, i == 1 ? UI_CARD_SELECT_LABEL_VERTICAL : 0, Coded(labels[i]));
    ASSERT_TRUE(PumpIdle());
    FrameSendMessage(m_control, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)2, nullptr);
    std::string run = "-- fly-in\n";

    StepTo(0.25f);
    const std::vector<uint8_t> flying = Picture();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, flying.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/CardSelect/Golden/CarouselFlyIn.png", flying, CtlPicture::width,
                                   CtlPicture::height, false));
    StepTo(2.0f);
    const std::vector<uint8_t> settled = Picture();
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/CardSelect/Golden/CarouselSettled.png", settled, CtlPicture::width,
                                   CtlPicture::height, false));
    run += NoticeText(Take());
    EXPECT_EQ(5u, Plays(UI_CARD_SELECT_SOUND_APPEAR));

    // Right from the selected card skips the disabled fourth; the row glides so the last
    // card stands where the middle one stood. Down steps back over the disabled card.
    FrameSetFocus(m_control);
    run += "-- key 30\n";
    Direction(30);
    StepTo(5.0f);
    EXPECT_NEAR(-0.375f, Ctl()->m_scroll.value, 1e-3f);
    run += NoticeText(Take());
    run += "-- key 28\n";
    Direction(28);
    StepTo(6.0f);
    run += NoticeText(Take());
    run += "-- double click on the last card\n";
    ClickCard(4);
    ClickCard(4, true);
    run += NoticeText(Take());
    run += "-- click on the disabled card\n";
    ClickCard(3);
    run += NoticeText(Take());
    ExpectSourceFile("Tests/Game/Ui/CardSelect/Golden/CarouselRun.txt", run);
    EXPECT_EQ(4, UiCardSelectGetSelected(m_control));
    EXPECT_TRUE(FrLogCapture::Lines().empty()) << FrLogCapture::Lines().front();
}

} // namespace

} // namespace CsEndToEndTestLocal
