// DlgDev: the developer windows of the game view's window table: the positioned-sound
// tuner and the text-style viewer. Both are floating windows for people working on the
// game; they change nothing but the sound module's 3-D settings and what they show.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct ConstTextStyle;

// ---- the sound tuner -------------------------------------------------------------------------
// One window at a time. Slider codes: 1 fall-off, 4 minimum distance, 7 maximum distance,
// 10 default distance; each sound kind k (0 to 22) has its slider at 15 + 3k.
constexpr unsigned DLG_DEV_SOUND_KINDS = 23;
constexpr float DLG_DEV_SOUND_WIDTH = 404;
int32_t DlgDevSoundProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct DlgDevSoundKind {
    const char* name;
    uint32_t id;
    int32_t value; // an attenuation, -4000 to 0
};
const DlgDevSoundKind* DlgDevSoundGetKind(unsigned index); // null past the end
// The settings as the sliders keep them: fall-off (hundredths), minimum and maximum (per
// cent of the default distance), default distance.
struct DlgDevSoundSettings {
    uint32_t falloff, minimum, maximum, distance;
};
const DlgDevSoundSettings* DlgDevSoundGetSettings();
// Where the tuner sends the 3-D settings (null: SndSet3dSettings).
typedef void (*DlgDevSound3dProc)(float rolloff, float minScale, float maxScale, float defaultRadius);
void DlgDevSoundSet3dProc(DlgDevSound3dProc proc);

// ---- the text-style viewer ----------------------------------------------------------------------
constexpr unsigned DLG_DEV_TEXT_STYLES = 15;
int32_t DlgDevTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A style's description (a coded string: the text as the literal of string 8).
const char16_t* DlgDevTextStyleInfo(unsigned index);
// The description of a style row with its font height, into out (chars with the terminator).
void DlgDevTextStyleDescribe(unsigned index, const ConstTextStyle* row, float height, char16_t* out, unsigned chars);
