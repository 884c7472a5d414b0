// End to end: an options dialog whose children the layout builder places: a check box, a
// radio group of three, and a row of OK (the default button) and Cancel separated by a
// gap. Clicks and keys go in through the headless game window; the dialog receives the
// buttons' notifications in order, and the rendered frame, decoded from the command
// stream, equals a golden text (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes it anew on a
// developer's machine; a person read it once).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/CtlLayout.h"
#include "Tests/Fixtures/D3dScene.h"

#include <map>

namespace CtlBtnEndToEndTestLocal {

namespace {

constexpr uint32_t SCAN_ALT = 0x38, SCAN_L = 0x26, SCAN_ENTER = 0x1C, SCAN_ESCAPE = 0x01;
enum : int32_t { CODE_MUSIC = 1, CODE_LOW, CODE_MEDIUM, CODE_HIGH, CODE_OK, CODE_CANCEL };

class CtlBtnEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_notes = &m_notes;
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                s_notes->push_back(std::to_string(n->childCode) + ":" + std::to_string(n->notifyId));
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        s_notes = nullptr;
        CtlEndToEndTest::TearDown();
    }
    uint32_t Button(uint32_t dialog, int32_t code, uint32_t styles, const char16_t* label) {
        const uint32_t id = FrameCreate(dialog, styles, code, CtlBtnProc, nullptr, nullptr);
        CtlBtnSetText(id, label);
        return id;
    }
    void Key(uint32_t scan, bool system = false) {
        PlatWindowInjectKey(m_window, scan, false, true, system);
        PlatWindowInjectKey(m_window, scan, false, false, system);
        Step();
    }

    // The dialog and its layout; the layout places the children at once.
    void BuildDialog() {
        using Ui::CLayout;
        m_dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
        const uint32_t dialog = m_dialog;
        m_ids[CODE_MUSIC] = Button(dialog, CODE_MUSIC, CTL_BTN_STYLE_CHECKBOX, u"_Music");
        m_ids[CODE_LOW] = Button(dialog, CODE_LOW, CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP, u"_Low");
        m_ids[CODE_MEDIUM] = Button(dialog, CODE_MEDIUM, CTL_BTN_STYLE_RADIO, u"M_edium");
        m_ids[CODE_HIGH] = Button(dialog, CODE_HIGH, CTL_BTN_STYLE_RADIO, u"_High");
        m_ids[CODE_OK] = Button(dialog, CODE_OK, CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_WIDTH_3, u"OK");
        m_ids[CODE_CANCEL] = Button(dialog, CODE_CANCEL, CTL_BTN_STYLE_CANCEL | CTL_BTN_STYLE_WIDTH_3, u"Cancel");

        CLayout& layout = m_layout;
        layout.SetFrame(dialog);
        layout.BeginColumn(CLayout::PLACE_FILL, CLayout::PLACE_FILL, 0)->SetMargins(FrameRect{20, 20, 20, 20});
        layout.AddFrame(CODE_MUSIC, CLayout::PLACE_START, CLayout::PLACE_START, 1);
        layout.AddCustom(12, CLayout::PLACE_CENTER, CLayout::PLACE_START);
        for (int32_t code : {CODE_LOW, CODE_MEDIUM, CODE_HIGH})
            layout.AddFrame(code, CLayout::PLACE_START, CLayout::PLACE_START, 1);
        layout.BeginRow(CLayout::PLACE_END, CLayout::PLACE_END, 1);
        layout.AddFrame(CODE_OK, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1);
        layout.AddCustom(16, CLayout::PLACE_START, CLayout::PLACE_CENTER);
        layout.AddFrame(CODE_CANCEL, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1);
        layout.End();
        layout.End();
        const FrameRect client = FrameGetClientRect(dialog);
        AssertCapture reports;
        layout.Apply(FrameRect{0, 0, client.right - client.left, client.top - client.bottom});
        EXPECT_TRUE(reports.Reports().empty());
        Step();
    }
    // A click on the check box and on the third radio button, Alt with the first radio
    // button's mnemonic, Enter, then Escape.
    void Operate() {
        ClickOn(m_ids[CODE_MUSIC]);
        ClickOn(m_ids[CODE_HIGH]);
        PlatWindowInjectKey(m_window, SCAN_ALT, false, true, true);
        Key(SCAN_L, true);
        PlatWindowInjectKey(m_window, SCAN_ALT, false, false, true);
        Step();
        Key(SCAN_ENTER);
        Key(SCAN_ESCAPE);
    }

    static inline std::vector<std::string>* s_notes = nullptr;
    std::vector<std::string> m_notes;
    uint32_t m_dialog = 0;
    std::map<int32_t, uint32_t> m_ids;
    Ui::CLayout m_layout;
};

TEST_F(CtlBtnEndToEndTest, AnOptionsDialogPlacedByTheLayoutAnswersClicksAndKeys) {
    BuildDialog();
    const uint32_t music = m_ids[CODE_MUSIC], low = m_ids[CODE_LOW], medium = m_ids[CODE_MEDIUM],
                   high = m_ids[CODE_HIGH];
    Operate();
    EXPECT_EQ((std::vector<std::string>{"1:7", "1:6", "4:7", "4:6", "2:7", "2:6", "5:6", "6:6"}), m_notes);
    EXPECT_EQ(1u, CtlQueryMsg72(music));
    EXPECT_EQ(1u, CtlQueryMsg72(low));
    EXPECT_EQ(0u, CtlQueryMsg72(medium));
    EXPECT_EQ(0u, CtlQueryMsg72(high));

    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    FrameInvalidateContent(m_dialog);
    Step();
    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrExpectGolden("Tests/Engine/Controls/Golden", "OptionsDialog", Canonical(commands, {}));
}

// The same dialog drawn on the Direct3D 9 stand-in at half the window's size: the dialog's
// part of the back buffer after the frame tree equals a golden PNG exactly.
using CtlBtnPictureTest = CtlPictureOf<CtlBtnEndToEndTest>;

TEST_F(CtlBtnPictureTest, TheOptionsDialogGivesTheGoldenPicture) {
    BuildDialog();
    // The state the operated dialog ends in (the stand-in's back buffer is smaller than
    // the window, which the window's pointer mapping does not follow, so no clicks here).
    CtlSendMsg70(m_ids[CODE_MUSIC]);
    CtlSendMsg70(m_ids[CODE_LOW]);
    CtlPicture::CropTo(m_dialog);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_dialog, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_dialog);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Controls/Golden/OptionsDialog.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace

} // namespace CtlBtnEndToEndTestLocal
