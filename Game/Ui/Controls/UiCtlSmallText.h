// UiCtlSmallText: a plain text in the small text style (3), for notes set below the
// controls they explain. Everything else is the engine text's.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t UI_SMALL_TEXT_STYLE = 3;

// Base CtlTextProc; createParam as the engine text (a coded string or null).
int32_t UiCtlSmallTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
