// The matrix-card dialog drawn on the Direct3D 9 stand-in's rasteriser: the card with
// the reply's cells 0, 80 and 40 marked, the keypad dealt by seeds 7 and 11 and three
// digits entered on it. The part of the back buffer under the dialog equals a golden PNG
// exactly.
#include "Tests/Game/Ui/Login/LoginFixture.h"

#include "Base/Rtl/Random.h"
#include "Game/Ui/Account/ActMatrixCard.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"

namespace MatrixCardPictureTestLocal {

using MatrixCardPictureTest = CtlPictureOf<LoginTest>;

TEST_F(MatrixCardPictureTest, TheCardWithItsMarksAndTheDealtKeypad) {
    Step(); // the canvas's size reaches the frame system
    RandomSetSeeds(7, 11);
    const uint32_t cells[3] = {0, 80, 40};
    const uint32_t dialog = FrameCreate(m_scene, 0, 0, ActMatrixCardProc, (void*)cells, u"MatrixCard");
    FrameMove(dialog, FrameVec2{200, 200}, FrameVec2{420, 380});
    FrameLayoutPass();
    for (uintptr_t digit : {5, 0, 7})
        FrameNotifyParent(FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD), 6, (void*)digit, nullptr);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, ACT_MATRIX_CHILD_OK)));
    // Every decode that can finish; one stays pending through any number of updates
    // and frames, so waiting for none (PumpIdle) only spent seconds in vain.
    ASSERT_TRUE(PumpReady(1));
    Step();
    CtlPicture::CropTo(dialog, 10);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_scene, FRAME_MSG_RENDERED);
    FrameInvalidateContent(dialog);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Login/Golden/MatrixCard.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    FrameDestroy(dialog);
}

} // namespace MatrixCardPictureTestLocal
