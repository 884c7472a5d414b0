// The login screen drawn on the Direct3D 9 stand-in's rasteriser: the login frame laid
// out by its forms, with an account and a password typed and the login button enabled,
// before it is pressed. The part of the back buffer around the login dialog equals a
// golden PNG exactly.
#include "Tests/Game/Ui/Login/LoginFixture.h"

#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Login/LoginForms.h"

#include <algorithm>
#include <initializer_list>

namespace LoginPictureTestLocal {

using LoginPictureTest = CtlPictureOf<LoginTest>;

// Crops the capture to the rectangle around the frames, grown by a margin (UI units).
void CropAround(std::initializer_list<uint32_t> frames, float margin) {
    FrameRect u = FrameGetFrameRect(*frames.begin());
    for (uint32_t frame : frames) {
        const FrameRect r = FrameGetFrameRect(frame);
        u = FrameRect{std::min(u.left, r.left), std::min(u.bottom, r.bottom), std::max(u.right, r.right),
                      std::max(u.top, r.top)};
    }
    u = FrameRect{u.left - margin, u.bottom - margin, u.right + margin, u.top + margin};
    const FrameVec2 screen = FrameGetScreenDims();
    CtlPicture::left = (uint32_t)(u.left / screen.x * kCanvas);
    CtlPicture::width = (uint32_t)(u.right / screen.x * kCanvas) - CtlPicture::left;
    CtlPicture::top = kCanvas - (uint32_t)(u.top / screen.y * kCanvas);
    CtlPicture::height = kCanvas - (uint32_t)(u.bottom / screen.y * kCanvas) - CtlPicture::top;
}

TEST_F(LoginPictureTest, TheLoginScreenBeforeLoggingIn) {
    Step(); // the canvas's size reaches the frame system
    LoginForms();
    Create();
    TypeLogin(u"mira@example.invalid", u"secret");
    ASSERT_TRUE(FrameIsEnabled(DlgChild(ACT_DLG_CHILD_BTN_LOGIN)));
    PumpIdle();
    Step();
    CropAround({DlgChild(ACT_DLG_CHILD_HOST), DlgChild(ACT_DLG_CHILD_BTN_LOGIN), Account(), Password()}, 20);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_scene, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_frame);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Login/Golden/LoginScreen.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace LoginPictureTestLocal
