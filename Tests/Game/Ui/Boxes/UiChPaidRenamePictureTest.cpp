// The paid rename dialog drawn on the Direct3D 9 stand-in's rasteriser, with the old
// name confirmed and a new name typed (rename enabled): the part of the back buffer
// under the dialog equals a golden PNG exactly. The shell's dialog art, the step icons'
// art and the dialog's strings are game data this project lacks, so the picture shows
// the engine's plain controls where the dialog places them.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/Char/UiChDialogs.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

namespace UiChPaidRenamePictureTestLocal {

using UiChPaidRenamePictureTest = CtlPictureOf<CtlEndToEndTest>;

TEST_F(UiChPaidRenamePictureTest, TheDialogReadyToRename) {
    GcAccountResetForTests();
    const uint8_t table[4] = {89, 0, 1, 0}; // one paid rename bought
    GcLoginData login = {};
    login.accountName = u"player@example.invalid";
    login.characterName = u"Ann";
    login.unlockTable = table;
    login.unlockBytes = sizeof(table);
    GcAccountStoreLogin(login);
    UiTestWriteButtonArt(m_archive.get());
    Step(); // the canvas's size reaches the frame system
    const FrameVec2 screen = FrameGetScreenDims();
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t host = Place<2>("host", 0, 0, 0, 0, screen.x, screen.y);
    FrameSubscribe(host, FRAME_MSG_RENDERED);
    const char16_t* name = u"Ann";
    const uint32_t dialog = FrameCreate(host, 0x30, UI_CHSEL_RENAME_PAID_DLG, UiChPaidRenameProc, (void*)name, nullptr);
    FrameSubclass(dialog, UiCtlDlgProc, 0);
    const FrameVec2 size = FrameCalcSize(dialog);
    FrameMove(dialog, FrameVec2{(screen.x - size.x) / 2, (screen.y - size.y) / 2}, size);
    FrameLayoutPass();
    CtlEditSetText(FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_OLD), u"ann");
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_OLD), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    // Typed into the name entry's own edit box, which tells the name entry.
    const uint32_t nameEdit = FrameGetChild(FrameGetChild(dialog, UI_CH_RENAME_PAID_NAME), UI_NAME_CREATOR_CHILD_EDIT);
    CtlEditSetText(nameEdit, u"Ann Bell");
    FrameNotifyParent(nameEdit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_OK)));
    FrameSetFocus(0); // no caret blinking into the picture
    PumpIdle();
    Step();
    CtlPicture::CropTo(dialog, 10);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    FrameInvalidateContent(dialog);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Boxes/Golden/PaidRenameDialog.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    FrameDestroy(host);
    GcAccountResetForTests();
}

} // namespace UiChPaidRenamePictureTestLocal
