// UiNameCreator: the shell's name entry control, as the rename dialogs use it.
//
// STAND-IN: until the shell's name creator exists, UiNameCreatorSeams.cpp serves it as
// the engine's edit box whose name is valid when the game's name tidying accepts it.
// The real module replaces UiNameCreatorSeams.cpp and this header's seam.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Message 70: the name (tidied when valid) into the caller's buffer.
struct UiNameCreatorGet {
    uint32_t count; // characters, the terminator included
    char16_t* buffer;
};
enum : uint32_t {
    UI_NAME_CREATOR_MSG_GET = 70,
    UI_NAME_CREATOR_MSG_IS_VALID = 72, // writes 1 into the result word when the name is valid
};
// Notifies its parent 6 when the text changed.
int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* msg, void* result);
