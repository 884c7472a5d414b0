// LoginForms: the forms the game's form file gives the login screens (where each child
// of the login frame, the login dialog and the login control sits), for tests that lay
// the screens out and draw them.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/Account/Account.h"

#include <iterator>
#include <vector>

namespace {

// The forms the game's form file gives the login screens: where each child sits.
inline void LoginForms() {
    // Each row is child code, x, y, width, height, in the units of the form's size passed below,
    // here 1000 by 1000. The bottom bar starts at 936 and is 64 high, so it ends at 1000. The
    // dialogs are centred across: the login dialog at 350 + 300 / 2 = 500, the matrix card at 290
    // + 420 / 2 = 500.
    const FrameFormControl frame[] = {
        {ACT_DIALOG_CHILD_FIRST + DLG_LOGIN, 350, 330, 300, 300, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_FR_CHILD_BOTTOM_BAR, 0, 936, 1000, 64, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_FR_CHILD_HIDE_UI, 20, 20, 24, 24, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_FR_CHILD_OPTIONS, 860, 20, 120, 28, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_FR_CHILD_MOTD, 20, 330, 300, 300, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD, 290, 300, 420, 380, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT, 350, 330, 300, 300, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE, 300, 400, 400, 200, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    };
    // This form is 300 by 300, the size the frame's form gives the login dialog, so one unit here
    // equals one there. The links stand in two columns, 10 to 140 and 160 to 290.
    const FrameFormControl dialog[] = {
        {ACT_DLG_CHILD_HOST, 10, 10, 280, 150, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_BTN_LOGIN, 100, 170, 100, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_BTN_CREATE, 10, 210, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_BTN_FORGOT, 160, 210, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_BTN_NETDIAG, 10, 240, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_SUPPORT, 160, 240, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_TERRITORY_TEXT, 10, 270, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_DLG_CHILD_TERRITORY, 160, 270, 130, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    };
    // The rows are stacked without overlap: the account edit runs from 22 to 48, the remember box
    // starts at 52, and the password edit ends at 98 + 26 = 124 within 130.
    const FrameFormControl control[] = {
        {ACT_CTL_CHILD_TXT_ACCOUNT, 0, 0, 280, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_CTL_CHILD_ACCOUNT, 0, 22, 280, 26, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_CTL_CHILD_REMEMBER, 0, 52, 280, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_CTL_CHILD_TXT_PASSWORD, 0, 76, 280, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {ACT_CTL_CHILD_PASSWORD, 0, 98, 280, 26, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    };
    // Adds the child-code flag to a copy of the rows, which keeps the const tables above free of
    // it.
    auto withCodes = [](const FrameFormControl* in, size_t n) {
        std::vector<FrameFormControl> out(in, in + n);
        for (FrameFormControl& c : out)
            c.flags |= FRAME_FORM_CHILD_CODE;
        return out;
    };
    const auto f = withCodes(frame, std::size(frame));
    const auto d = withCodes(dialog, std::size(dialog));
    const auto c = withCodes(control, std::size(control));
    // The name has to match the one the frame is created under; LoginFixture's Create passes the
    // same u"ActFrLogin".
    FrameFormCreate(0, u"ActFrLogin", FrameFormDims{1000, 1000}, (unsigned)f.size(), f.data());
    FrameFormCreate(0, u"ActDlgLogin", FrameFormDims{300, 300}, (unsigned)d.size(), d.data());
    FrameFormCreate(0, u"ActCtlLogin", FrameFormDims{280, 130}, (unsigned)c.size(), c.data());
}

} // namespace
