// UiSkinCtl: the game-skinned controls and dialog decorations of the UI shell that the
// screens build their windows from.
//
// STAND-IN: until the shell's skins exist, UiSkinCtlSeams.cpp serves each class as the
// engine's plain control it derives from (button, page control, drop list, edit box,
// text button), so the screens behave and draw plainly. The real module replaces
// UiSkinCtlSeams.cpp and the seam section of this header.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlUrl.h"

#include <cstdint>

// The dialog decoration, the tip panel and the border art: UiCtlDlg.h.
// The game-skinned button: UiCtlBtn.h.
// The skinned scroll bar, view, slider, drop list, list and pages: UiCtlSkin.h.
// The link button to a fixed web page: UiCtlUrl.h.
// The skinned page control.
int32_t UiCtlSkinBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The game-skinned edit box; notification 9 when Enter is pressed.
int32_t UiCtlEditProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The title text: a text control in white, size 16, text style 8 (createParam: the coded
// text).
int32_t UiCtlTitleTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The hide-interface button (UiCtlHideUi.h): a check box; checking notifies 7, unchecking 8.
int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, void* msg, void* result);
