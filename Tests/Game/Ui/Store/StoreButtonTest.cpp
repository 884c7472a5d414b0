// The store button: its look by style bit, hover, checked and enabled state; clicks by a
// press through the game window and by message 70; the pulse's turns.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Sound/Sound.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <algorithm>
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
    // The ten style sets run through the eight hover, checked and enabled states, 80 cases in all.
    // The table holds what depends on the styles, and the expected image is worked out from the
    // state.
    for (const auto& l : looks)
        for (unsigned bits = 0; bits < 8; ++bits) {
            // Bit 0 is hover, bit 1 checked and bit 2 enabled. With bits 6 the button is checked,
            // enabled and not hovered, so image 2 is due if the look has a checked picture and
            // image 0 if not. With bits 7 hover wins over checked and image 1 is due.
            const bool hovered = bits & 1, checked = bits & 2, enabled = bits & 4;
            uint32_t image = 0;
            if (checked && enabled && !hovered && l.showsChecked)
                image = 2;
            else if (enabled && hovered)
                image = 1;
            const StoreButtonLook look = StoreButtonGetLook(l.styles, hovered, checked, enabled);
            // The styles are printed in decimal, so 0x1000 reads as 4096 in a failure.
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
    // The first argument is enabled and the second hovered; hover changes the colour of an enabled
    // label and leaves a disabled one grey.
    EXPECT_EQ(0xffffffffu, StoreButtonLabelColor(true, true));
    EXPECT_EQ(0xffdcdcdcu, StoreButtonLabelColor(true, false));
}

TEST(StoreButtonLookTest, ThePulseTurnsAt0Point9And0Point1) {
    // The nonzero fields are the smoothing time of half a second and the target 1; the damp starts
    // at rest at 0.
    MathSmoothDampState damp = {0.5f, 0, 1, 0};
    float previous = 0;
    unsigned turnsDown = 0, turnsUp = 0;
    // 600 frames of 1/60 second are ten seconds of pulsing, long enough for more than one turn at
    // either end.
    for (unsigned frame = 0; frame < 600; ++frame) {
        // The step may change the target, so it is read beforehand; a difference afterwards marks
        // a turn made in this very frame.
        const float target = damp.target;
        const uint8_t alpha = StoreButtonPulseStep(&damp, 1.0f / 60);
        // The cast truncates, so a value of 0.5 gives 127 and not 128.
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
        // Updated after the checks, so that during a turn it still holds the value of the frame
        // before. That is what shows the threshold was crossed just now and not some frames
        // earlier.
        previous = damp.value;
    }
    EXPECT_GT(turnsDown, 1u) << "it keeps pulsing";
    EXPECT_GT(turnsUp, 1u);
}

// Counts the notifications with id 6 that reach a parent's handler. It stands outside the fixture
// because the handler is a lambda without captures, and SetUp resets it for the next test.
int32_t s_notified = 0;

// Gives the tests a quiet sound device, an archive holding the click sound and the store's art,
// and a parent frame that counts clicks. A click thus leaves two independent traces, a
// notification in s_notified and a play in the sound observer, and the tests compare both with the
// number of presses.
class StoreButtonTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        s_notified = 0;
        // The quiet device is asked for before SndInit starts the sound system, and the observer
        // starts after it, so that the plays of the test are recorded.
        SndUseQuietDeviceForTests(true);
        SndInit(1);
        SndObserverStart();
        // A mono 16-bit sound at 22050 Hz. Its 4410 zero bytes are 2205 samples, a tenth of a
        // second of silence.
        const RiffWavWriter::Bytes wav =
            RiffWavWriter::wave({RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, 1, 22050, 16)),
                                 RiffWavWriter::chunk("data", RiffWavWriter::Bytes(4410, 0))});
        m_archive->Write(STORE_CLICK_SOUND_FILE, std::string(wav.begin(), wav.end()));
        for (const StoreContentArt& art : StoreContentArtFiles()) {
            const ImgFileBytes bytes = StoreContentArtBytes(art.fileId, art.width, art.height);
            m_archive->Write(art.fileId, std::string(bytes.begin(), bytes.end()));
        }
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The message body is tested before it is cast, and other notifications are not
            // counted. Counted or not, the message still goes on to the default handling.
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg && ((const FrameMsgNotify*)msg)->notifyId == 6)
                ++s_notified;
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    }
    void TearDown() override {
        // The reverse of SetUp: the observer, then the sound system, then the base fixture they
        // were started on.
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
            // The comparison yields 0 or 1, which is added to the count. Building a string from
            // the path makes it compare the characters and not the two pointers.
            count += call->kind == SND_OBSERVED_PLAY && std::u16string(path) == call->name;
        }
        return count;
    }
    // A button labelled with text 1 at (100, 100), laid out and drawn once.
    uint32_t PlacedButton(uint32_t styles) {
        const std::u16string label = TextMakeCoded(1);
        // The button takes its label as the first entry of an array of pointers. Label and array
        // are locals, so these pointers are valid no longer than this helper runs.
        const void* create[1] = {label.c_str()};
        const uint32_t button = FrameCreate(m_parent, styles, 3, StoreButtonProc, (void*)create, nullptr);
        // A failed creation gives 0, which is passed on to the caller; the tests assert on it
        // before they use the button.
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
    // The buttons are 64 high and start at y 100 and y 300, so they do not overlap and the press
    // on the first cannot land on the second.
    FrameMove(byMouse, FrameVec2{100, 100}, FrameVec2{200, 64});
    FrameMove(byMessage, FrameVec2{100, 300}, FrameVec2{200, 64});
    FrameLayoutPass();
    Step();

    ClickOn(byMouse);
    EXPECT_EQ(1, s_notified);
    EXPECT_EQ(1u, ClickPlays());
    // Sent straight to the button, with no pointer involved. The counts run on from the press
    // above, so 2 means that this message added exactly one notification and one sound.
    FrameSendMessage(byMessage, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(2, s_notified);
    EXPECT_EQ(2u, ClickPlays());
}

TEST_F(StoreButtonTest, ADisabledButtonsLabelIsGreyAndPulsingOffClosesTheOverlay) {
    const uint32_t button = PlacedButton(0x4000);
    ASSERT_TRUE(button);
    // Asks the label, child 0 of the button, for its colour through message 71. The value starts
    // at 0, which is none of the expected colours, so a message left unanswered fails the
    // comparison.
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

    // Draws the button in its enabled state again before the baseline is taken, so that this
    // repaint is not mixed up with what the pulse allocates.
    Step();
    // The count covers handles of other owners too, so the checks below are relative to it: two
    // more while pulsing, one more right after the pulse is switched off, and none after the next
    // repaint.
    const unsigned handles = HandleGetAllocCount();
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, (void*)1, nullptr);
    Step();
    Step();
    // The overlay's model: the content layer's handle and the button's own.
    EXPECT_EQ(handles + 2, HandleGetAllocCount()) << "the overlay model is kept while pulsing";
    // The parameter is the switch: nonzero starts the pulse and null stops it.
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, nullptr, nullptr);
    EXPECT_EQ(handles + 1, HandleGetAllocCount()) << "switching the pulse off closes the button's handle";
    Step();
    EXPECT_EQ(handles, HandleGetAllocCount()) << "and the repaint drops the layer's";
}

TEST_F(StoreButtonTest, APressClicksWithTheFlagsOfASoundPlayedWithoutItsFlag) {
    // The flags an interface sound played without its flag gets, beside those with it.
    char16_t path[16];
    FileIdToPath(path, STORE_CLICK_SOUND_FILE);
    // The handles are not needed and are closed at once; the observer has already recorded the
    // plays and their flags.
    HandleCloseSafe(UiPlaySound(path, false));
    HandleCloseSafe(UiPlaySound(path, true));
    const std::vector<uint32_t> reference = ClickFlags();
    ASSERT_EQ(2u, reference.size());
    // If both ways of playing gave the same flags, the comparison at the end could not tell which
    // one the button uses.
    ASSERT_NE(reference[0], reference[1]);
    // Starting the observer again drops the two reference plays, so ClickFlags afterwards returns
    // the button's own.
    SndObserverStart();

    const uint32_t button = PlacedButton(0x1000);
    ASSERT_TRUE(button);
    ClickOn(button);
    FrameSendMessage(button, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    // A press and message 70 are expected to play alike. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<uint32_t>{reference[0], reference[0]}), ClickFlags());
}

TEST_F(StoreButtonTest, ADisabledButtonsIconIsTinted) {
    const uint32_t button = PlacedButton(0x4000);
    ASSERT_TRUE(button);
    // Disabled comes first and last, so the test sees the tint appear, go away on enabling and
    // come back.
    for (const bool enabled : {false, true, false}) {
        FrameEnable(button, enabled);
        const std::string commands = RecordFrame();
        // Without this check a frame that drew nothing would pass as untinted in the enabled case.
        ASSERT_NE(std::string::npos, commands.find("draw-geoset")) << enabled;
        EXPECT_EQ(!enabled, commands.find("color=0x8f8f8f8f") != std::string::npos) << "enabled " << enabled;
    }
}

// The frame clock's elapsed times, as every subscriber of message 67 gets them.
std::vector<float> s_elapsed;
int32_t ElapsedWitnessProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDERED && msg)
        s_elapsed.push_back(((const FrameMsgRendered*)msg)->renderElapsed);
    // A message without a frame id is answered with 0 and not handed to the default handling.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

TEST_F(StoreButtonTest, OnLiveFramesThePulsesOverlayAlphaIsTheDampsValueTimes255) {
    const uint32_t button = PlacedButton(0x8000);
    ASSERT_TRUE(button);
    s_elapsed.clear();
    // The witness is a frame of its own, with parent 0, that has to subscribe to message 67 to be
    // sent the elapsed times. It does so before the pulse is switched on, so that the model misses
    // no step.
    const uint32_t witness = FrameCreate(0, 0, 0, ElapsedWitnessProc, nullptr, nullptr);
    ASSERT_TRUE(witness);
    FrameSubscribe(witness, FRAME_MSG_RENDERED);
    FrameSendMessage(button, STORE_BUTTON_MSG_PULSE, (void*)1, nullptr);
    // The overlay is the one model drawn with a translucent white.
    const auto overlayAlpha = [this]() -> int {
        const std::string commands = RecordFrame();
        for (size_t at = commands.find("color=0x"); at != std::string::npos; at = commands.find("color=0x", at + 1)) {
            // Skips the 8 characters of the search text and reads the next 8 hex digits as alpha,
            // red, green and blue. 7fffffff gives alpha 127, while ffffffff is opaque white and is
            // passed over.
            const uint32_t color = (uint32_t)std::stoul(commands.substr(at + 8, 8), nullptr, 16);
            if ((color & 0xffffff) == 0xffffff && color >> 24 != 0xff)
                return (int)(color >> 24);
        }
        return -1;
    };
    // The pulse as its description has it: from 0 towards 1 with a smoothing time of half
    // a second, the target turning to 0 above 0.9 and back to 1 below 0.1; each frame's
    // alpha is the value after that frame's step, times 255.
    MathSmoothDampState model = {0.5f, 0, 1, 0};
    unsigned turnsDown = 0, turnsUp = 0;
    for (unsigned frame = 0; frame < 240; ++frame) {
        const size_t before = s_elapsed.size();
        const int alpha = overlayAlpha();
        // The model takes one step per recorded frame with the last elapsed time. With two
        // messages in a frame it would skip one and drift away from the button's damp.
        ASSERT_EQ(before + 1, s_elapsed.size()) << "one message 67 a frame";
        MathSmoothDamp(&model, s_elapsed.back());
        // The value is stepped first and the target turned afterwards, so a turn affects the next
        // frame's step and not this frame's alpha.
        if (model.value > 0.9f && model.target == 1) {
            model.target = 0;
            ++turnsDown;
        } else if (model.value < 0.1f && model.target == 0) {
            model.target = 1;
            ++turnsUp;
        }
        // A damp that overshoots gives a full or an empty overlay.
        const int expected = (int)(uint8_t)(std::clamp(model.value, 0.0f, 1.0f) * 255);
        if (alpha == -1 && expected == 0)
            continue; // a fully transparent overlay may be left out of the stream
        ASSERT_EQ(expected, alpha) << "frame " << frame;
    }
    EXPECT_GE(turnsDown, 2u) << "it rose past 0.9 and fell below 0.1 more than once";
    EXPECT_GE(turnsUp, 2u);
    // It was created with parent 0, so it does not go with the fixture's parent and is removed
    // here.
    FrameDestroy(witness);
}

// A press checks the button: once the pointer has left, a left-cornered look shows its
// checked picture and a right-cornered one its normal picture.
using StoreButtonPictureTest = CtlPictureOf<StoreButtonTest>;

TEST_F(StoreButtonPictureTest, PressedThenLeftButtonsShowTheirCheckedLook) {
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    Class(3).on = Class(2).on; // the row counts its buttons' clicks
    const uint32_t row = FrameCreate(m_parent, 0, 5, FrClassProc<3>, nullptr, nullptr);
    ASSERT_TRUE(row);
    // 148 is the width of two 64-wide buttons and the gap of 20 between them, which is why the
    // right one starts at 84.
    FrameMove(row, FrameVec2{100, 100}, FrameVec2{148, 64});
    const std::u16string label = TextMakeCoded(1);
    const void* create[1] = {label.c_str()};
    const uint32_t left = FrameCreate(row, 0x1000, 1, StoreButtonProc, (void*)create, nullptr);
    const uint32_t right = FrameCreate(row, 0x2000, 2, StoreButtonProc, (void*)create, nullptr);
    ASSERT_TRUE(left && right);
    // Square buttons whose icons fill them; the labels are hidden, so the picture does not
    // depend on how far their texts have been decoded.
    FrameMove(left, FrameVec2{0, 0}, FrameVec2{64, 64});
    FrameMove(right, FrameVec2{84, 0}, FrameVec2{64, 64});
    for (const uint32_t button : {left, right})
        FrameShow(FrameGetChild(button, 0), false);
    FrameLayoutPass();
    Step();
    // The window's pointer maps over the device's back buffer, the canvas.
    const FrameVec2 screen = FrameGetScreenDims();
    const auto pointAt = [&](float sx, float sy, bool press) {
        // Scales from screen units to canvas pixels and flips y, since frames count upwards from
        // the bottom and the window downwards from the top: sy 0 becomes the last row, kCanvas -
        // 1.
        const int x = (int)(sx / screen.x * kCanvas), y = (int)kCanvas - 1 - (int)(sy / screen.y * kCanvas);
        PlatWindowInjectMouseMove(m_window, x, y);
        // The move is handled in a step of its own, so the button under the pointer is known
        // before the press arrives.
        Step();
        if (press) {
            PlatWindowInjectButton(m_window, 0, true, false, x, y);
            PlatWindowInjectButton(m_window, 0, false, false, x, y);
            Step();
        }
    };
    for (const uint32_t button : {left, right}) {
        const FrameRect r = FrameGetFrameRect(button);
        pointAt((r.left + r.right) / 2, (r.bottom + r.top) / 2, true);
    }
    EXPECT_EQ(2, s_notified) << "each press clicked";
    // Far outside the row. The pointer has to leave, because hover wins over checked and would
    // hide the picture this test is about.
    pointAt(900, 900, false);
    ASSERT_FALSE(FrameHasMouseFocus(left) || FrameHasMouseFocus(right));

    CtlPicture::CropTo(row, 4);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    // Installed after the presses, so that the steps before this one are not captured.
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    // Both buttons are marked for repainting, so the captured step draws them in their present
    // state.
    FrameInvalidateContent(left);
    FrameInvalidateContent(right);
    Step();
    // Three bytes a pixel. The size is checked before the comparison, which is told only the width
    // and height.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Store/Golden/ButtonPressed.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace StoreButtonTestLocal
