// CtlBtnSeams: the calls the buttons make into frame-system parts that do not exist yet
// (gamepad navigation). Each is a no-op until its part lands; then the body
// forwards to it and the callers stay as they are.
#pragma once

#include <cstdint>

// The frame takes gamepad actions before its ancestors (0x1) and can hold the gamepad
// focus (0x8).
inline void CtlSeamSetGamepadFlags(uint32_t frameId, uint32_t set, uint32_t clear) {
    (void)frameId, (void)set, (void)clear;
}
// Where the gamepad focus marker sits inside the frame.
inline void CtlSeamSetGamepadFocusPoint(uint32_t frameId, float x, float y) {
    (void)frameId, (void)x, (void)y;
}
