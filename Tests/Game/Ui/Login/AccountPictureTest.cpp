// The e-mail page of account creation drawn on the Direct3D 9 stand-in's rasteriser:
// the page laid out by its form, the address typed twice alike and a password too short
// and mistyped, so the two address fields show the valid image and the two password
// fields the invalid one with their error texts. The part of the back buffer around the
// page equals a golden PNG exactly.
#include "Tests/Game/Ui/Login/AccountForms.h"

#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"

namespace AccountPictureTestLocal {

using AccountPictureTest = CtlPictureOf<AccountTest>;

// The page's 64 x 64 art of four 32 x 32 images: 0 grey, 1 green (valid), 2 blue,
// 3 red (invalid), left to right and top to bottom.
std::string StateArt() {
    const uint32_t colors[4] = {0xFF808080, 0xFF20C040, 0xFF3050D0, 0xFFD03020};
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t c = colors[(y / 32) * 2 + x / 32];
            pixels.insert(pixels.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)});
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 64, 64), pixels);
    return std::string(dds.begin(), dds.end());
}

TEST_F(AccountPictureTest, TheEmailPageWithTwoInvalidFields) {
    Step(); // the canvas's size reaches the frame system
    m_archive->Write(ACT_CREMAIL_ART, StateArt());
    Open(1, ActCreateProc, (void*)(intptr_t)0);
    const uint32_t page = Screen(ACT_CREATE_CHILD_EMAIL);
    ASSERT_NE(page, 0u);
    Type(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL), u"mira@example.invalid");
    Type(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL_VERIFY), u"mira@example.invalid");
    Type(FrameGetChild(page, ACT_CREMAIL_CHILD_PASSWORD), u"abc");
    Type(FrameGetChild(page, ACT_CREMAIL_CHILD_PASSWORD_VERIFY), u"abd");
    ASSERT_FALSE(FrameIsEnabled(Screen(ACT_CREATE_CHILD_BTN_CREATE)));
    FrameLayoutPass();
    // Every decode that can finish; one stays pending through any number of updates
    // and frames, so waiting for none (PumpIdle) only spent seconds in vain.
    ASSERT_TRUE(PumpReady(1));
    Step();
    // The four fields with their images, and a margin.
    const FrameRect first = FrameGetFrameRect(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL));
    const FrameRect last = FrameGetFrameRect(FrameGetChild(page, ACT_CREMAIL_CHILD_IMAGE_FIRST + 3));
    const FrameVec2 screen = FrameGetScreenDims();
    const float margin = 8;
    CtlPicture::left = (uint32_t)((first.left - margin) / screen.x * kCanvas);
    CtlPicture::width = (uint32_t)((last.right + margin) / screen.x * kCanvas) - CtlPicture::left;
    CtlPicture::top = kCanvas - (uint32_t)((first.top + margin) / screen.y * kCanvas);
    CtlPicture::height = kCanvas - (uint32_t)((last.bottom - margin) / screen.y * kCanvas) - CtlPicture::top;
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_scene, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_screen);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Login/Golden/AccountCreateEmail.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace AccountPictureTestLocal
