// UiCtlSmall: small game controls the windows use as children: the collapsible group
// header, the bullet, the shy text that makes way for the pointer, and the hover-fade
// container.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The group header: child 0 the expand button "CheckOpen", child 1 the name "TxtName".
// createParam: the coded name. Styles: 0x1000 no button and a disabled name; 0x2000 the
// name ignores the mouse. Messages: 70 whether open (uint32_t* result); 71 the decoded
// name into a TArray<char16_t> (result); 72 {flag} open or close; 73 {coded name}.
// Notifications: 6 {1 opened, 0 closed}; 7 the name's notification 8.
enum : uint32_t {
    UI_GROUP_HEADER_STYLE_FIXED = 0x1000,
    UI_GROUP_HEADER_STYLE_NO_MOUSE = 0x2000,
};
int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The bullet: image 0 (on) or 1 (off) of a 2-image list; message 74 {on}.
int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t UI_BULLET_ART = 108147;

// The shy text: a text that fades to 0.2 while the pointer is over the sibling whose child
// code message 78 names, and back to 1 when it leaves.
int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr float UI_SHY_FADED = 0.2f, UI_SHY_FADE_OUT = 0.2f, UI_SHY_FADE_IN = 0.6f;

// The hover-fade container: opacity 0.7, 1 while the pointer is inside it.
int32_t UiCtlHoverFadeProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr float UI_HOVER_FADE_REST = 0.7f, UI_HOVER_FADE_SECONDS = 0.2f;
