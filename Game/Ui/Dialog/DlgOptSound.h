// DlgOptSound: the sound page of the options window: the master and category volumes,
// the quality preset, the device switches, the active output and the interactive-music
// status. Every change goes at once to the sound module and to its preference.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes of the page.
enum : int32_t {
    DLG_OPT_SOUND_HEADER = 0,
    DLG_OPT_SOUND_MASTER = 2, // sliders: 2, 4, 6, 8, 10, 12, each after its label
    DLG_OPT_SOUND_MUSIC = 4,
    DLG_OPT_SOUND_BACKGROUND = 6,
    DLG_OPT_SOUND_EFFECTS = 8,
    DLG_OPT_SOUND_DIALOG = 10,
    DLG_OPT_SOUND_INTERFACE = 12,
    DLG_OPT_SOUND_FOCUS = 13, // checked while sound stops in the background
    DLG_OPT_SOUND_QUALITY = 17,
    DLG_OPT_SOUND_STEREO = 18,
    DLG_OPT_SOUND_OUTPUT = 19,
    DLG_OPT_SOUND_HARDWARE_3D = 20,
    DLG_OPT_SOUND_EAX = 21,
    DLG_OPT_SOUND_DEFAULTS = 22,
    DLG_OPT_SOUND_MUSIC_STATUS = 23,
};

// The page, bound to its controller through CtlInstance. createParam: unused. Create it
// as the options window creates its pages; it lays itself out on size messages and
// measures itself (message 52) for the scrolling view around it.
int32_t DlgOptSoundProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The interactive-music status icon: an image of art file 153578 and a tooltip by the
// music engine's status, nothing while there is no music engine. Its size is the image's.
int32_t MusicStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t MUSIC_STATUS_ART = 153578;
constexpr int32_t MUSIC_STATUS_CHILD_IMAGE = 0;

// The string naming an output kind (SndGetOutputKind).
uint32_t DlgOptSoundOutputString(uint32_t outputKind);
// The image and tooltip string of a music status; false for a status that shows nothing.
bool MusicStatusImage(int32_t status, uint32_t* image, uint32_t* tooltip);
