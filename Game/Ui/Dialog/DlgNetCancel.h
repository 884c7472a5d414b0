// DlgNetCancel: the wait box many screens open while a network request runs. It stays
// hidden for its first three seconds, so a quick request never shows it, then shows
// itself with the keyboard focus and offers one button with which the player gives the
// request up (the parent hears the message dialog's cancel notification, 7).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float DLG_NET_CANCEL_DELAY = 3.0f;         // seconds before it shows
constexpr uint32_t DLG_NET_CANCEL_STYLES = 0x101001; // cancel button, kept open, hidden

int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* msg, void* result);
