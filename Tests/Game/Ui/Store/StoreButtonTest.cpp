// The store button: its look by style bit, hover, checked and enabled state; clicks by a
// press through the game window and by message 70; the pulse's turns.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Sound/Sound.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <string>
#include <vector>

namespace StoreButtonTestLocal {

TEST(StoreButtonLookTest, ImageListImageAndCornerByStyleHoverCheckedAndEnabled) {
    const struct {
        uint32_t styles, list;
        bool iconRight, showsChecked;
    } looks[] = {
        {0, 0, false, false},               // no look bit: look 0, but without the checked picture
        {0x1000, 0, false, true},           //
        {0x2000, 1, true, false},           //
        {0x4000, 2, true, false},           //
        {0x8000, 3, true, false},           //
        {0x10000, 4, false, true},          //
        {0x1000 | 0x2000, 0, false, true},  // 0x1000 is tested first
        {0x10000 | 0x4000, 4, false, true}, // then 0x10000
        {0x4000 | 0x2000, 2, true, false},  // then 0x4000, 0x2000
        {0x2000 | 0x8000, 1, true, false},
    };
    for (const auto& l : looks)
        for (unsigned bits = 0; bits < 8; ++bits) {
            const bool hovered = bits & 1, checked = bits & 2, enabled = bits & 4;
            uint32_t image = 0;
            if (checked && enabled && !hovered && l.showsChecked)
                image = 2;
            else if (enabled && hovered)
                image = 1;
            const StoreButtonLook look = StoreButtonGetLook(l.styles, hovered, checked, enabled);
            const std::string what = "styles " + std::to_string(l.styles) + " hovered " + std::to_string(hovered) +
                                     " checked " + std::to_string(checked) + " enabled " + std::to_string(enabled);
            EXPECT_EQ(l.list, look.list) << what;
            EXPECT_EQ(image, look.image) << what;
            EXPECT_EQ(l.iconRight, look.iconRight) << what;
        }
}

TEST(StoreButtonLookTest, LabelColours) {
    EXPECT_EQ(0xff808080u, StoreButtonLabelColor(false, false));
    EXPECT_EQ(0xff808080u, StoreButtonLabelColor(false, true)) << "disabled wins over hovered";
    EXPECT_EQ(0xffffffffu, StoreButtonLabelColor(true, true));
    EXPECT_EQ(0xffdcdcdcu, StoreButtonLabelColor(true, false));
}

TEST(StoreButtonLookTest, ThePulseTurnsAt0Point9And0Point1) {
    MathSmoothDampState damp = {0.5f, 0, 1, 0};
    float previous = 0;
    unsigned turnsDown = 0, turnsUp = 0;
    for (unsigned frame = 0; frame < 600; ++frame) {
        const float target = damp.target;
        const uint8_t alpha = StoreButtonPulseStep(&damp, 1.0f / 60);
        EXPECT_EQ((uint8_t)(damp.value * 255), alpha) << "frame " << frame;
        if (target == 1 && damp.target == 0) {
            EXPECT_GT(damp.value, 0.9f);
            EXPECT_LE(previous, 0.9f) << "turned at the first value above 0.9";
            ++turnsDown;
        } else if (target == 0 && damp.target == 1) {
            EXPECT_LT(damp.value, 0.1f);
            EXPECT_GE(previous, 0.1f) << "turned at the first value below 0.1";
            ++turnsUp;
        }
        previous = damp.value;
    }
    EXPECT_GT(turnsDown, 1u) << "it keeps pulsing";
    EXPECT_GT(turnsUp, 1u);
}

int32_t s_notified = 0;

class StoreButtonTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        s_notified = 0;
        SndUseQuietDeviceForTests(true);
        SndInit(1);
        SndObserverStart();
        const RiffWavWriter::Bytes wav =
            RiffWavWriter::wave({RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, 1, 22050, 16)),
                                 RiffWavWriter::chunk("data", RiffWavWriter::Bytes(4410, 0))});
        m_archive->Write(STORE_CLICK_SOUND_FILE, std::string(wav.begin(), wav.end()));
        for (const StoreContentArt& art : StoreContentArtFiles()) {
            const ImgFileBytes bytes = StoreContentArtBytes(art.fileId, art.width, art.height);
            m_archive->Write(art.fileId, std::string(bytes.begin(), bytes.end()));
        }
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg && ((const FrameMsgNotify*)msg)->notifyId == 6)
                ++s_notified;
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    }
    void TearDown() override {
        SndObserverStop();
        SndShutdown();
        CtlEndToEndTest::TearDown();
    }
    static unsigned ClickPlays() {
        char16_t path[16];
        FileIdToPath(path, STORE_CLICK_SOUND_FILE);
        unsigned count = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            count += call->kind == SND_OBSERVED_PLAY && std::u16string(path) == call->name;
        }
        return count;
    }
    // A button labelled with text 1 at (100, 100), laid out and drawn once.
    uint32_t PlacedButton(uint32_t styles) {
        const std::u16string label = TextMakeCoded(1);
        const void* create[1] = {label.c_str()};
        const uint32_t button = FrameCreate(m_parent, styles, 3, StoreButtonProc, (void*)create, nullptr);
        if (button)
            FrameMove(button, FrameVec2{100, 100}, FrameVec2{200, 64});
        FrameLayoutPass();
        Step();
        return button;
    }
    // The flags of the plays of the click sound, in order.
    static std::vector<uint32_t> ClickFlags() {
        char16_t path[16];
        FileIdToPath(path, STORE_CLICK_SOUND_FILE);
        std::vector<uint32_t> flags;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            if (call->kind == SND_OBSERVED_PLAY && std::u16string(path) == call->name)
                flags.push_back(call->flags);
        }
        return flags;
    }
    uint32_t m_parent = 0;
};

TEST_F(StoreButtonTest, APressAndMessage70EachClickOnce) {
    const std::u16string label = TextMakeCoded(1);
    const void* create[1] = {label.c_str()};
    const uint32_t byMouse = FrameCreate(m_parent, 0x1000, 3, StoreButtonProc, (void*)create, nullptr);
    const uint32_t byMessage = FrameCreate(m_parent, 0x2000, 4, StoreButtonProc, (void*)create, nullptr);
    ASSERT_TRUE(byMouse && byMessage);
    FrameMove(byMouse, FrameVec2{100, 100}, FrameVec2{200, 64});
    FrameMove(byMessage, FrameVec2{100, 300}, FrameVec2{200, 64});
    FrameLayoutPass();
    Step();

    ClickOn(byMouse);
    EXPECT_EQ(1, s_notified);
    EXPECT_EQ(1u, ClickPlays());
    FrameSendMessage(byMessage, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(2, s_notified);
    EXPECT_EQ(2u, ClickPlays());
}

TEST_F(StoreButtonTest, ADisabledButtonsLabelIsGreyAndPulsingOffClosesTheOverlay) {
    const uint32_t button = PlacedButton(0x4000);
    ASSERT_TRUE(button);
    const auto colour = [&] {
        uint32_t value = 0;
        FrameSendMessage(FrameGetChild(button, 0), 71, nullptr, &value);
        return value;
    };
    EXPECT_EQ(0xffdcdcdcu, colour());
    FrameEnable(button, 0);
    EXPECT_EQ(0xff808080u, colour());
    FrameEnable(button, 1);
    EXPECT_EQ(0xffdcdcdcu, colour());

    Step();
    const unsigned handles = HandleGetAllocCount();
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, (void*)1, nullptr);
    Step();
    Step();
    // The overlay's model: the content layer's handle and the button's own.
    EXPECT_EQ(handles + 2, HandleGetAllocCount()) << "the overlay model is kept while pulsing";
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, nullptr, nullptr);
    EXPECT_EQ(handles + 1, HandleGetAllocCount()) << "switching the pulse off closes the button's handle";
    Step();
    EXPECT_EQ(handles, HandleGetAllocCount()) << "and the repaint drops the layer's";
}

TEST_F(StoreButtonTest, APressClicksWithTheFlagsOfASoundPlayedWithoutItsFlag) {
    // The flags an interface sound played without its flag gets, beside those with it.
    char16_t path[16];
    FileIdToPath(path, STORE_CLICK_SOUND_FILE);
    HandleCloseSafe(UiPlaySound(path, false));
    HandleCloseSafe(UiPlaySound(path, true));
    const std::vector<uint32_t> reference = ClickFlags();
    ASSERT_EQ(2u, reference.size());
    ASSERT_NE(reference[0], reference[1]);
    SndObserverStart();

    const uint32_t button = PlacedButton(0x1000);
    ASSERT_TRUE(button);
    ClickOn(button);
    FrameSendMessage(button, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{reference[0], reference[0]}), ClickFlags());
}

TEST_F(StoreButtonTest, ADisabledButtonsIconIsTinted) {
    const uint32_t button = PlacedButton(0x4000);
    ASSERT_TRUE(button);
    for (const bool enabled : {false, true, false}) {
        FrameEnable(button, enabled);
        const std::string commands = RecordFrame();
        ASSERT_NE(std::string::npos, commands.find("draw-geoset")) << enabled;
        EXPECT_EQ(!enabled, commands.find("color=0x8f8f8f8f") != std::string::npos) << "enabled " << enabled;
    }
}

TEST_F(StoreButtonTest, OnTheFrameClockThePulsesOverlayRisesPast0Point9ThenFallsBelow0Point1) {
    const uint32_t button = PlacedButton(0x8000);
    ASSERT_TRUE(button);
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, (void*)1, nullptr);
    // The overlay is the one model drawn with a translucent white.
    const auto overlayAlpha = [this]() -> int {
        const std::string commands = RecordFrame();
        for (size_t at = commands.find("color=0x"); at != std::string::npos; at = commands.find("color=0x", at + 1)) {
            const uint32_t color = (uint32_t)std::stoul(commands.substr(at + 8, 8), nullptr, 16);
            if ((color & 0xffffff) == 0xffffff && color >> 24 != 0xff)
                return (int)(color >> 24);
        }
        return -1;
    };
    std::vector<int> alphas;
    for (unsigned frame = 0; frame < 240; ++frame)
        alphas.push_back(overlayAlpha());
    // Rising until the first alpha above 0.9 x 255, falling until the first below
    // 0.1 x 255, and rising again.
    unsigned turnsDown = 0, turnsUp = 0;
    bool rising = true;
    for (size_t k = 1; k < alphas.size(); ++k) {
        ASSERT_GE(alphas[k], 0) << "frame " << k << ": the overlay is drawn while pulsing";
        if (alphas[k] == alphas[k - 1])
            continue;
        // The damp carries its speed past the turn, so a peak is at or after the
        // first value past the turning point, never before it.
        if (rising && alphas[k] < alphas[k - 1]) {
            EXPECT_GT(alphas[k - 1], (int)(0.9f * 255)) << "peak before frame " << k;
            rising = false;
            ++turnsDown;
        } else if (!rising && alphas[k] > alphas[k - 1]) {
            EXPECT_LT(alphas[k - 1], (int)(0.1f * 255) + 1) << "trough before frame " << k;
            rising = true;
            ++turnsUp;
        }
    }
    EXPECT_GE(turnsDown, 2u);
    EXPECT_GE(turnsUp, 2u);
}

} // namespace StoreButtonTestLocal
