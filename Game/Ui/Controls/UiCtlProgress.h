// UiCtlProgress: the game's progress bars on the engine bar (CtlProgressProc), which
// keeps the value, maximum and text and asks its class for content with message 78.
//
// - The stat bar (UiCtlProgressProc): a textured fill chosen by skin or team colour, a
//   secondary fill, a frame, the text with rate arrows and a state overlay. Messages 80
//   and 83 set the overlay flags, 81 the secondary value, 82 the rate (arrow count), 84
//   the skin, 85 the team colour id. A change from one fill to another cross-fades 0.2 s.
// - The action bar (UiCtlProgressActionProc): textured fills by action skin (0 to 3 from
//   the action art, 4 a plain two-part bar), the text across a bar tall enough for it, a
//   frame and a blink overlay. Message 33 sets the opacity, 80 and 81 start a blink, 82
//   sets the skin (a change between two fills cross-fades 0.3 s).
// - The fill bar (UiCtlProgressFillProc): a base fill tinted by the fill colour, a marker
//   fill, rate arrows and a frame tinted by the border colour; messages 80 and 81 fade the
//   border and fill colours over 0.5 s, 82 sets the rate.
// - The smooth bar (UiCtlProgressSmoothProc): two flat rectangles, the foreground
//   brightened by a flash (message 80) that springs back; 33 opacity, 81 colour.
// Vertical bars (taller than wide) are built on the transposed rect and turned.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4; // skins 0..3 textured, 4 plain
constexpr uint32_t UI_CTL_PROGRESS_ACTION_FILL_FILES[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421, 205422};
constexpr uint32_t UI_CTL_PROGRESS_ACTION_FRAME_FILE = 205424;
constexpr uint32_t UI_CTL_PROGRESS_BLINK_FILES[2] = {205423, 205425};

constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9; // skins 0..8 have fills; 9 none
constexpr uint32_t COLOR_IDS = 8;                  // team colours 0..7; 8 none
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;
constexpr uint32_t FILL_SOURCE_INDICES = 18; // also "no fill"
constexpr uint32_t UI_CTL_PROGRESS_STAT_FILL_FILES[10] = {205426, 205427, 205428, 205429, 205430,
                                                          205431, 205432, 205433, 205434, 205436};
constexpr uint32_t UI_CTL_PROGRESS_TEAM_FILL_FILE = 205435; // 128 x 16: eight 16 x 16 colours side by side
constexpr uint32_t UI_CTL_PROGRESS_STAT_FRAME_FILE = 205438, UI_CTL_PROGRESS_STAT_WIDE_FRAME_FILE = 205437;
constexpr uint32_t UI_CTL_PROGRESS_STAT_FLAG_FILES[3] = {205439, 205441, 205440}; // bit 0, bit 1, both
constexpr uint32_t UI_CTL_PROGRESS_RATE_ARROW_FILE = 31522;                      // 32 x 16: left, right
constexpr uint32_t UI_CTL_PROGRESS_FILL_BASE_FILE = 198581, UI_CTL_PROGRESS_FILL_MARKER_FILE = 198582;
constexpr uint32_t UI_CTL_PROGRESS_FILL_FRAME_FILE = 198583;

// Frame styles the stat bar reads.
constexpr uint32_t UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS = 0x8000; // text on any bar, unclipped sideways
constexpr uint32_t UI_CTL_PROGRESS_STYLE_WIDE_FRAME = 0x10000; // the 32 x 32 frame, the system's border
constexpr uint32_t UI_CTL_PROGRESS_STYLE_DIM = 0x20000;        // alpha 60, no cross-fades

int32_t UiCtlProgressProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlProgressSmoothProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the bars' arithmetic ---------------------------------------------------------------
// A smoothstep from 0 at the start of a fade to 1 at its end; 1 without a duration.
float UiCtlProgressFade(float remaining, float duration);
// Each 8-bit channel from one colour toward the other by fade(remaining, 0.5), rounded down.
uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float remaining);
// The blink level t seconds after its start, and false once it is over.
bool UiCtlProgressBlinkLevel(float t, float* level);
// The stat bar's fill for a skin and a team colour id (COLOR_IDS: none); FILL_SOURCE_INDICES
// for no fill.
uint32_t UiCtlProgressStatFill(uint32_t skin, uint32_t colorId);

// The fill geometry of a textured fill of an art whose columns slice0..slice1 mark the
// fill's end: the boundary h and the art's pieces across the rect (left, right edges and
// the texel columns each covers; a piece of zero width is absent).
struct UiCtlFillPiece {
    float left, right; // UI units
    float u0, u1;      // art texel columns
};
struct UiCtlFillGeometry {
    float boundary;
    unsigned pieceCount;
    UiCtlFillPiece pieces[2];
};
UiCtlFillGeometry UiCtlProgressFillGeometry(float left, float right, uint32_t value, uint32_t maximum, float artWidth,
                                            float slice0, float slice1);
// Where the plain bar (skin 4) splits: left + width x value / maximum, the left for maximum 0.
float UiCtlProgressPlainSplit(float left, float right, uint32_t value, uint32_t maximum);

// The rate arrows' places across a rect: n arrows of height h (|n| of them, left-pointing
// for n < 0) round a centred text of width textWidth; arrows that would cross the rect's
// sides are dropped. Returns how many were placed (at most max) with their left edges.
struct UiCtlArrowRow {
    unsigned count;
    uint32_t image; // 0 left, 1 right
    float lefts[16];
    float width, bottom, top;
};
UiCtlArrowRow UiCtlProgressArrowRow(const FrameRect& bounds, int32_t arrows, float arrowHeight, float textWidth,
                                    float imageAspect);

// The smooth bar's flash spring: one step of dt seconds toward the target.
struct UiCtlSpring {
    float level, target, velocity;
};
void UiCtlProgressSpringStep(UiCtlSpring* spring, float smoothTime, float dt);
// The smooth bar's foreground width for a bar width w, fraction f and pixel size u.
float UiCtlProgressSmoothWidth(float w, float f, float u);

// ---- what a bar shows now (tests) ------------------------------------------------------
struct UiCtlProgressInfo {
    uint32_t fill;          // stat: the fill shown (FILL_SOURCE_INDICES: none); action: the skin
    uint32_t previousFill;  // the fading one
    float fadeRemaining;    // of the fill's or skin's cross-fade
    uint8_t fadingAlpha;    // the fading model's alpha now (0 without one)
    float blinkLevel;       // action
    uint32_t blinkMode;     // action: 2 none
    uint32_t borderColor;   // fill: the colours shown now
    uint32_t fillColor;
    UiCtlSpring flash;      // smooth
    FrameRect background;   // smooth: the laid-out rectangles (zero when none)
    FrameRect foreground;
    uint32_t foregroundColor, backgroundColor;
};
bool UiCtlProgressGetInfo(uint32_t frameId, UiCtlProgressInfo* info);
