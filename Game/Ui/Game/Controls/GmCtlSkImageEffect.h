// GmCtlSkImageEffect: the overlays a skill icon puts over itself, one child frame per
// state (disabled, adrenaline, capture flash, duration, unavailable, mark, bound key,
// download placeholder, hover, active, in use, ready glow, recharge sweep, requirements,
// drop target). Each class keeps its art in a class-wide image list made on the frame
// system's first meeting with the class and closed when the frame system ends; the icon
// decides which children exist, this module what each draws and which messages it takes.
//
// Guarantees: every overlay ignores the mouse and draws in its own content layer 0 (the
// flash in layer 4) over the whole icon, the key label excepted; timed overlays run on
// the frame system's ticks and timers, so they follow the injected clock; the animated
// fills start at a random frame of the context's seeded generator.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes; each class's depth among the icon's children is in the row table.
enum : int32_t {
    GM_CTL_SK_OVERLAY_DISABLED = 0,
    GM_CTL_SK_OVERLAY_ADRENALINE = 1,
    GM_CTL_SK_OVERLAY_CAPTURE = 2,
    GM_CTL_SK_OVERLAY_DURATION = 3,
    GM_CTL_SK_OVERLAY_UNAVAILABLE = 4,
    GM_CTL_SK_OVERLAY_MARK = 5,
    GM_CTL_SK_OVERLAY_KEY = 6,
    GM_CTL_SK_OVERLAY_DOWNLOAD = 7,
    GM_CTL_SK_OVERLAY_HOVER = 8,
    GM_CTL_SK_OVERLAY_ACTIVE = 9,
    GM_CTL_SK_OVERLAY_IN_USE = 10,
    GM_CTL_SK_OVERLAY_READY = 11,
    GM_CTL_SK_OVERLAY_RECHARGE = 12,
    GM_CTL_SK_OVERLAY_REQUIREMENTS = 13,
    GM_CTL_SK_OVERLAY_DROP = 14,
    GM_CTL_SK_OVERLAYS = 15,
};

struct GmCtlSkOverlayRow {
    int32_t child;
    int32_t depth;
    FrameProc proc;
};
// The row of a child code (null past the table).
const GmCtlSkOverlayRow* GmCtlSkOverlayGet(int32_t child);
// Creates the overlay under the icon with its code, depth and cleared mouse flags.
uint32_t GmCtlSkOverlayCreate(uint32_t icon, int32_t child, void* createParam);
// The key label in the icon's lower right corner at its desired size (at most 24 x 24);
// the icon calls it again at every change of its size.
void GmCtlSkKeyLabelPlace(uint32_t label);

// Messages of the overlays.
enum : uint32_t {
    GM_CTL_SK_MSG_SET = 70,      // adrenaline: const float* fill; duration: const uint32_t* colour;
                                 // key: uint32_t key; recharge: const GmCtlSkTimeMsg*;
                                 // requirements: uint32_t* failed (out)
    GM_CTL_SK_MSG_TIMER = 71,    // adrenaline: const float* seconds; duration: const GmCtlSkTimeMsg*;
                                 // requirements: GmCtlSkRequirementsMsg* (changed out)
    GM_CTL_SK_MSG_GET_FILL = 90, // the fills: GmCtlSkFill* (out), their state as it stands
};
constexpr uint32_t GM_CTL_SK_NOTIFY_SWEEP_DONE = 6;
struct GmCtlSkTimeMsg {
    float remaining, total;
};
constexpr uint32_t SKILL_STIPULATIONS_WEAPON_TYPES = 9;
struct GmCtlSkRequirementsMsg {
    uint32_t providedComboLink;  // 6: none
    uint32_t requiredComboLink;  // 6: none
    uint32_t requiredWeaponType; // 9: none
    uint32_t failed;
    uint32_t changed; // out
};

// ---- the rules each overlay follows (open to tests) --------------------------------------------
constexpr uint32_t GM_CTL_SK_KEY_NONE = 117;
// The image of a key label (-1: the key draws nothing).
int32_t GmCtlSkKeyLabelImage(uint32_t key);
// The flash's grey (0..1) at t seconds of its three.
float GmCtlSkCaptureBrightness(float seconds);
constexpr float GM_CTL_SK_CAPTURE_SECONDS = 3.0f;

// An animated fill: sixteen frames, one every sixteenth of a second, with an optional
// countdown that blinks the fill over its last seconds and hides it at 0.
constexpr unsigned GM_CTL_SK_FILL_FRAMES = 16;
constexpr float GM_CTL_SK_FILL_STEP = 0.0625f;
struct GmCtlSkFill {
    float ratio;      // 0..1
    uint32_t frame;   // 0..15
    float untilStep;  // seconds to the next frame
    float countdown;  // seconds; infinity: none
    float blink;      // the blinking window's length
    float nextToggle; // seconds to the next toggle while blinking
    bool hidden;
};
// A fill at a random frame with its first step a random part of a step away.
void GmCtlSkFillStart(GmCtlSkFill* fill, uint32_t random1, uint32_t random2);
void GmCtlSkFillSetCountdown(GmCtlSkFill* fill, float seconds);
void GmCtlSkFillAdvance(GmCtlSkFill* fill, float seconds);
// The interval between toggles with this much time left.
float GmCtlSkFillBlinkInterval(float remaining);

// The capture flash's procedure (GmCtlSkCapture.cpp); the others are reached by the row table.
int32_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* msg, void* result);
