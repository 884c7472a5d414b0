// UiLocal: what the UI shell's own sources share: the preferences they name and the
// graphics device's start-up, check and error steps.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

// Preferences the shell reads and writes.
enum : unsigned {
    UI_PREF_ENUM_MULTISAMPLE = 1,
    UI_PREF_ENUM_SHADER_QUALITY = 3,
    UI_PREF_ENUM_UI_SCALE = 6,
    UI_PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    UI_PREF_FLAG_WINDOWED = 46,
    UI_PREF_FLAG_VERTICAL_SYNC = 65,
    UI_PREF_FLAG_WINDOWED_FULLSCREEN = 83,
    UI_PREF_FLAG_ENABLE_GAMEPAD = 93,
    UI_PREF_VALUE_DISTRICT_LANGUAGE = 3,
    UI_PREF_VALUE_DISTRICT_TERRITORY = 4,
    UI_PREF_VALUE_FULLSCREEN_GAMMA = 8,
    UI_PREF_VALUE_LANGUAGE = 10,
    UI_PREF_VALUE_LANGUAGE_AUDIO = 11,
    UI_PREF_VALUE_LAST_DEVICE = 12,
    UI_PREF_VALUE_REFRESH = 13,
    UI_PREF_VALUE_SCREEN_SIZE_X = 14,
    UI_PREF_VALUE_SCREEN_SIZE_Y = 15,
    UI_PREF_VALUE_TEX_FILTER_MODE = 23,
    UI_PREF_VALUE_WINDOW_POS_X = 30,
    UI_PREF_VALUE_WINDOW_POS_Y = 31,
    UI_PREF_VALUE_WINDOW_SIZE_X = 32,
    UI_PREF_VALUE_WINDOW_SIZE_Y = 33,
    UI_PREF_VALUE_CAMERA_FOV = 36,
    UI_PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    UI_PREF_VALUE_SCREEN_BORDERLESS = 38,
};

// Device modes.
enum : unsigned {
    UI_MODE_FULLSCREEN = 0,
    UI_MODE_WINDOWED = 2,
};

// Creates the device with its modes and metrics, the full-screen, windowed and
// fallback attempts; null when every attempt is refused (the handle is released).
HGrDevice UiCreateGraphicsDevice(uint32_t safeStart);
// The unsupported-card rule over the device's ids and LastDevice: true when the user
// must be asked (LastDevice is updated as the rule says).
bool UiVideoCardWarns(uint32_t vendor, uint32_t device);
