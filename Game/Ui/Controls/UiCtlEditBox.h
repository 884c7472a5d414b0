// UiCtlEditBox: the hook every game edit box carries (UiCtlEditProc and
// UiCtlEditAutoCompleteProc attach it with FrameSubclass when they are created). It gives
// the edit box its field, caret, selection and input-method indicator.
//
// STAND-IN: until the hook's look exists, UiCtlEditBoxSeams.cpp serves it as a class
// that passes every message on, so game edit boxes keep the engine's plain look. The real
// module replaces UiCtlEditBoxSeams.cpp.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* msg, void* result);
