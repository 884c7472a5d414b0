// UiStartup: the start and end of the user interface on the interactive context, the
// graphics device with its display modes and fallbacks, the video-card check, the
// driver-error alert, the root frame and the frame-rate limit.
//
// Guarantees: a start that fails has shown its alert, released the device it made and
// ended the context; the end undoes only what the start did, so it is safe after a
// failed start. The display-mode table lives only inside the device's creation. A
// metric read from the preferences is written as the preferences give it: their clamp
// rules are the only range check.
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameRedraw.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/ConstText.h"
#include "Game/Main/Main.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Alert/Alert.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiRoot.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t UI_FPS_MIN = 15;
constexpr uint32_t UI_FPS_MAX = 400;
constexpr uint32_t UI_FPS_DEFAULT_REFRESH = 60;
// The rate while nobody can see the window (a headless run): its frames draw nothing,
// and what still runs in them (timers, the connections, sound, fades) keeps time by the
// frame's elapsed time at any rate. The lowest rate the player's limit allows: the
// frames are no longer worth a wake-up each display refresh once no picture comes of
// them, as a minimised game's are not.
constexpr uint32_t UI_FPS_UNSEEN = UI_FPS_MIN;
constexpr uint32_t UI_EVENT_DRIVER_ERROR = 8;
constexpr uint32_t UI_NO_SHADER_CAPS = 0xC08000;
constexpr uint32_t UI_FULLSCREEN_DEPTH = 24;
constexpr uint32_t UI_FORM_FILE = 96337;
constexpr uint32_t UI_POINTER_ART = 134682;
constexpr uint32_t UI_MARKUP_BULLET_ART = 192402;
constexpr unsigned UI_GAMEPAD_BUTTONS = 17;
// Sound types.
constexpr unsigned UI_SND_BACKGROUND = 0, UI_SND_EFFECT = 1, UI_SND_UI = 2, UI_SND_DIALOG = 4;

// Embedded texts and URL ids of the alerts.
enum : unsigned {
    TXT_QUESTION = 56,
    TXT_UNSUPPORTED_CARD = 57,
    TXT_DRIVER_ERROR = 58,
    TXT_NO_DEVICE = 59,
    URL_NO_DEVICE = 1,
    URL_UNSUPPORTED_CARD = 2,
    URL_DRIVER_ERROR = 6,
};

// Gamepad button maps by modifier, buttons 0 to 16.
const uint32_t s_gamepadMod0[UI_GAMEPAD_BUTTONS] = {0,   128, 302, 304, 205, 303, 0,   0,  134,
                                                     0,   0,   183, 301, 202, 306, 203, 305};
const uint32_t s_gamepadMod9[UI_GAMEPAD_BUTTONS] = {0,   167, 166, 165, 164, 136, 161, 0, 0,
                                                     160, 0,   183, 0,   196, 0,   197, 0};
const uint32_t s_gamepadMod10[UI_GAMEPAD_BUTTONS] = {0,   171, 170, 169, 168, 139, 140, 0,  0,
                                                      159, 0,   183, 0,   132, 130, 129, 131};
struct GamepadMap {
    uint32_t modifier;
    const uint32_t* table;
};
const GamepadMap s_gamepadMaps[] = {{0, s_gamepadMod0}, {9, s_gamepadMod9}, {10, s_gamepadMod10}};

// Video cards: {vendor, lowest device, highest device}.
struct CardRange {
    uint32_t vendor, low, high;
};
const CardRange s_cardsAlwaysWarn[] = {
    {0x10DE, 0x20, 0x20},     {0x10DE, 0x28, 0x2D},     {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0},     {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
const uint32_t s_knownVendors[] = {0x1002, 0x10DE, 0x8086};
const CardRange s_cardsWarnWhenChanged[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};

// The fallback display modes, tried in order after full screen and windowed failed.
struct FallbackMode {
    uint32_t width, height, depth;
};
const FallbackMode s_fallbackModes[] = {
    {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
};

MainStartRecord s_startRecord;
UiTestRecord s_record;
uint32_t s_lastRate = 0xFFFFFFFF;
// What the start did, so the end undoes that and no more.
bool s_deviceErrorRegistered;
bool s_frameSystemUp;
bool s_postProcUp;
bool s_impostorsUp;
bool s_bulletSet;
bool s_soundWindowSet;
HGrDevice s_frameDevice;

template <size_t N>
bool Matches(const CardRange (&table)[N], uint32_t vendor, uint32_t device) {
    for (const CardRange& row : table)
        if (row.vendor == vendor && device >= row.low && device <= row.high)
            return true;
    return false;
}

// {width, height, depth} -> the refresh rates the adapter lists, sorted.
typedef std::tuple<uint32_t, uint32_t, uint32_t> ModeKey;
typedef std::map<ModeKey, std::vector<uint32_t>> ModeTable;

void EnumerateModes(HGrDevice device, ModeTable* table) {
    const unsigned interfaceId = GrDeviceGetInterface(device);
    uint32_t width, height, bits, refresh;
    for (unsigned index = 0; GrDeviceQueryMode(interfaceId, 0, index, &width, &height, &bits, &refresh); ++index) {
        std::vector<uint32_t>& rates = (*table)[ModeKey{width, height, bits}];
        const auto at = std::lower_bound(rates.begin(), rates.end(), refresh);
        if (at == rates.end() || *at != refresh)
            rates.insert(at, refresh);
    }
}

void SetBoth(HGrDevice device, unsigned metric, uint32_t value) {
    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, metric, value);
}

bool TryMode(HGrDevice device, unsigned mode, const char* what) {
    GrDeviceSetMode(device, mode);
    if (!GrDeviceValidate(device))
        return false;
    LogMsgAnsi(LOG_DEBUG, "Ui: graphics device in mode %u (%s), %ux%u at %u Hz", mode, what,
               GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH),
               GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT),
               GrDeviceGetModeMetric(device, mode, GR_METRIC_REFRESH));
    return true;
}

void EndWithoutDevice(HGrDevice device) {
    if (device)
        HandleClose(device);
    EventContextEnd();
}

// Event 8: the driver failed beyond repair.
void UiOnDeviceError(EventDispatch*, const void*) {
    AlertRun(ConstTxtEmbGet(TXT_DRIVER_ERROR), URL_DRIVER_ERROR);
    LogMsgAnsi(LOG_ERROR, "Driver internal error encountered.");
    EventContextEnd();
}

// Step 4: the unsupported-card question; false ends the start.
bool CheckVideoCard(HGrDevice device) {
    const uint32_t deviceId = GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID);
    const uint32_t vendor = GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID);
    if (!UiVideoCardWarns(vendor, deviceId))
        return true;
    const uint32_t window = (uint32_t)GrDeviceGetWindow(device);
    OsWindowMinimize(window);
    if (!AlertRunQuestion(ConstTxtEmbGet(TXT_UNSUPPORTED_CARD), ConstTxtEmbGet(TXT_QUESTION), URL_UNSUPPORTED_CARD))
        return false;
    OsWindowRestore(window);
    return GrDeviceValidate(device) != 0;
}

// Steps 8 and 9: the saved language, else the first of 0 to 10 the use accepts.
void StartLanguage(uint32_t use, int32_t saved) {
    uint32_t reason = 0;
    if (UiLanguageTrySet(saved, use, &reason))
        return;
    for (int32_t language = 0; language <= 10; ++language)
        if (UiLanguageTrySet(language, use, &reason))
            return;
}

void RegisterFontsAndStyles() {
    const ConstGlyphRange* glyphRanges = ConstFontGetGlyphRanges();
    FrameCharRange ranges[FONT_GLYPH_RANGES];
    for (unsigned i = 0; i < FONT_GLYPH_RANGES; ++i)
        ranges[i] = FrameCharRange{glyphRanges[i].first, glyphRanges[i].end};
    for (unsigned row = 0; row < FONTS; ++row) {
        const ConstFontData* font = ConstFontGet(row);
        FrameFontRegister(font->figure0, font->figure1, font->figure2, font->flag,
                          FrameFontExtents{font->height[0], font->height[1]}, FONT_FILES, font->file, ranges);
    }
    for (unsigned row = 0; row < TEXT_STYLES; ++row) {
        const ConstTextStyle* style = ConstTxtStyleGet(row);
        // The row keeps blue, green and red; the colour word is those bytes with alpha 255.
        const uint8_t bytes[4] = {(uint8_t)style->blue, (uint8_t)style->green, (uint8_t)style->red, 0xFF};
        uint32_t colour;
        memcpy(&colour, bytes, sizeof(colour));
        FrameTextStyleRegister((int32_t)style->styleId, style->font, style->flags, colour, style->name);
    }
}

float Percent(uint32_t value) {
    return (float)value / 100.0f;
}

} // namespace

bool UiVideoCardWarns(uint32_t vendor, uint32_t device) {
    if (Matches(s_cardsAlwaysWarn, vendor, device))
        return true;
    if (PrefGetValue(UI_PREF_VALUE_LAST_DEVICE) == device)
        return false;
    PrefSetValue(UI_PREF_VALUE_LAST_DEVICE, device);
    const bool known = std::find(std::begin(s_knownVendors), std::end(s_knownVendors), vendor) != std::end(s_knownVendors);
    return !known || Matches(s_cardsWarnWhenChanged, vendor, device);
}

HGrDevice UiCreateGraphicsDevice(uint32_t safeStart) {
    HGrDevice device = GrDeviceCreate(0, 0, nullptr);
    if (!device) {
        LogMsgAnsi(LOG_ERROR, "Ui: no graphics device could be created");
        return nullptr;
    }

    uint32_t width = PrefGetValue(UI_PREF_VALUE_SCREEN_SIZE_X);
    uint32_t height = PrefGetValue(UI_PREF_VALUE_SCREEN_SIZE_Y);
    uint32_t refresh = PrefGetValue(UI_PREF_VALUE_REFRESH);
    {
        ModeTable modes;
        EnumerateModes(device, &modes);
        const auto found = modes.find(ModeKey{width, height, UI_FULLSCREEN_DEPTH});
        if (found == modes.end() || safeStart) {
            width = 800;
            height = 600;
            refresh = 0; // the adapter's default rate
        } else if (!std::binary_search(found->second.begin(), found->second.end(), refresh)) {
            refresh = 0;
        }
    }

    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(UI_PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(UI_PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_WIDTH, PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_HEIGHT, PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_HEIGHT, height);
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_REFRESH, refresh);
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, UI_FULLSCREEN_DEPTH);
    SetBoth(device, GR_METRIC_GAMMA, PrefGetValue(UI_PREF_VALUE_FULLSCREEN_GAMMA));
    SetBoth(device, GR_METRIC_VSYNC, PrefGetFlag(UI_PREF_FLAG_VERTICAL_SYNC));
    SetBoth(device, GR_METRIC_MULTISAMPLE, (uint32_t)PrefGetEnum(UI_PREF_ENUM_MULTISAMPLE));
    SetBoth(device, GR_METRIC_SHADER_DETAIL, (uint32_t)PrefGetEnum(UI_PREF_ENUM_SHADER_QUALITY));
    SetBoth(device, GR_METRIC_ANISOTROPY, PrefGetValue(UI_PREF_VALUE_TEX_FILTER_MODE));
    GrDeviceSetTitle(device, u"Veldrun");

    const bool windowed = PrefGetFlag(UI_PREF_FLAG_WINDOWED) || ParamGetFlag(PARAM_FLAG_WINDOWED);
    if ((ParamGetFlag(PARAM_FLAG_MCE) || !windowed) && TryMode(device, UI_MODE_FULLSCREEN, "full screen"))
        return device;

    // The borderless window once was a flag of its own.
    if (PrefGetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN)) {
        PrefSetValue(UI_PREF_VALUE_SCREEN_BORDERLESS, 2);
        PrefSetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE,
                          PrefGetValue(UI_PREF_VALUE_SCREEN_BORDERLESS));
    if (TryMode(device, UI_MODE_WINDOWED, "windowed"))
        return device;

    SetBoth(device, GR_METRIC_MULTISAMPLE, 0);
    GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_REFRESH, 0);
    for (const FallbackMode& mode : s_fallbackModes) {
        GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_WIDTH, mode.width);
        GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_HEIGHT, mode.height);
        GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, mode.depth);
        if (TryMode(device, UI_MODE_FULLSCREEN, "fallback"))
            return device;
    }
    LogMsgAnsi(LOG_ERROR, "Ui: the graphics device refused every display mode");
    HandleClose(device);
    return nullptr;
}

bool UiStartup(LogQueue*, const void* startRecord) {
    ++s_record.startups;
    s_record.startRecord = startRecord;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiStartup");
    UiContextCreate();
    if (startRecord)
        memcpy(&s_startRecord, startRecord, sizeof(s_startRecord));
    else
        s_startRecord = MainStartRecord{};
    const MainStartRecord& start = s_startRecord;

    HGrDevice device = UiCreateGraphicsDevice(start.modifierChord);
    if (!device) {
        AlertRun(ConstTxtEmbGet(TXT_NO_DEVICE), URL_NO_DEVICE);
        EndWithoutDevice(nullptr);
        return false;
    }
    if (!CheckVideoCard(device)) {
        LogMsgAnsi(LOG_ERROR, "Ui: the video card was not accepted");
        EndWithoutDevice(device);
        return false;
    }

    EventRegisterHandler(UI_EVENT_DRIVER_ERROR, UiOnDeviceError, 0);
    s_deviceErrorRegistered = true;
    GrDeviceMakeDefault(device);
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, UI_NO_SHADER_CAPS);
    FrameInit(device);
    s_frameSystemUp = true;

    StartLanguage(0, (int32_t)PrefGetValue(UI_PREF_VALUE_LANGUAGE));
    StartLanguage(1, (int32_t)PrefGetValue(PrefGetFlag(UI_PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)
                                               ? UI_PREF_VALUE_LANGUAGE
                                               : UI_PREF_VALUE_LANGUAGE_AUDIO));
    UiLanguageRegisterStringFiles();
    FrameSetTextScale(PrefGetEnum(UI_PREF_ENUM_UI_SCALE));

    SndSetWindow((uint32_t)GrDeviceGetWindow(device));
    s_soundWindowSet = true;
    // The frame system draws through the very handle it was given: it is released when
    // the frame system has shut down.
    s_frameDevice = device;

    if (ParamGetFlag(PARAM_FLAG_NOUI)) {
        FrameDrawAllPush(0);
        AvSelectDisable();
    }
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultBindings());
    if (PrefGetFlag(UI_PREF_FLAG_ENABLE_GAMEPAD))
        for (const GamepadMap& map : s_gamepadMaps)
            FrameSetGamepadMapping(map.modifier, UI_GAMEPAD_BUTTONS, map.table);

    if (start.flagPref44) {
        PostProcInit();
        s_postProcUp = true;
    }
    MapSetPref(1, start.enumPref2);
    MapSetPref(2, start.enumPref5);
    MapSetPref(3, start.flagPref84 ? 1 : 0);
    MapApplyTerrainPrefs();

    GmApiCamSetFovDegrees((float)PrefGetValue(UI_PREF_VALUE_CAMERA_FOV));
    GmApiCamSetSensitivity(Percent(PrefGetValue(UI_PREF_VALUE_CAMERA_ROTATION_SPEED)));
    AvSetPref(0, start.enumPref4);

    SndSetMasterVolume(Percent(start.valuePref39));
    SndSetVolume(SND_TYPE_MUSIC, Percent(start.valuePref27));
    SndSetVolume(UI_SND_BACKGROUND, Percent(start.valuePref24));
    SndSetVolume(UI_SND_EFFECT, Percent(start.valuePref26));
    SndSetVolume(UI_SND_DIALOG, Percent(start.valuePref25));
    SndSetVolume(UI_SND_UI, Percent(start.valuePref28));
    SndSelectPreset((int)start.valuePref19);
    SndSetForceStereo(start.flagPref78);
    SndSetHardwareVoices(start.flagPref56);
    SndSetReverb(start.flagPref54);
    SndSetBackgroundSound(start.flagPref55);

    if (device) {
        GrDeviceSetModeMetric(device, UI_MODE_WINDOWED, GR_METRIC_MIN_LOD, start.valuePref22);
        GrDeviceSetModeMetric(device, UI_MODE_FULLSCREEN, GR_METRIC_MIN_LOD, start.valuePref22);
    }
    ImpostorStartup();
    s_impostorsUp = true;
    ModelEffectsStartup(MODEL_EFFECTS_FILE_ID, nullptr);
    RegisterFontsAndStyles();

    char16_t bullet[16];
    FileIdToPath(bullet, UI_MARKUP_BULLET_ART);
    CtlTextMlSetBulletImage(bullet, FrameVec2{16, 16}, FrameVec2{0, 0}, FrameVec2{16, 16}, FrameVec2{0, 3});
    s_bulletSet = true;

    char16_t form[16];
    FileIdToPath(form, UI_FORM_FILE);
    FrameLoadForms(form);
    return true;
}

void UiShutdown() {
    ++s_record.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiShutdown");
    if (s_bulletSet) {
        CtlTextMlSetBulletImage(nullptr, FrameVec2{}, FrameVec2{}, FrameVec2{}, FrameVec2{});
        s_bulletSet = false;
    }
    if (s_deviceErrorRegistered) {
        EventUnregisterHandler(UI_EVENT_DRIVER_ERROR, UiOnDeviceError);
        s_deviceErrorRegistered = false;
    }
    if (s_soundWindowSet) {
        SndSetWindow(0);
        s_soundWindowSet = false;
    }
    if (s_postProcUp) {
        PostProcShutdown();
        s_postProcUp = false;
    }
    if (s_impostorsUp) {
        ImpostorReleaseAll();
        s_impostorsUp = false;
    }
    if (s_frameSystemUp) {
        FrameShutdown();
        s_frameSystemUp = false;
    }
    if (s_frameDevice) {
        HandleClose(s_frameDevice);
        s_frameDevice = nullptr;
    }
    UiContextDestroy();
}

void UiCreateRootFrame() {
    ++s_record.rootFrames;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiCreateRootFrame");
    char16_t art[16];
    FileIdToPath(art, UI_POINTER_ART);
    FrameSetGamepadCursor(art, FrameVec2{32, 32}, FrameVec2{8, 0});
    FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    FrameFormOpen(0, u"SCREEN");
}

const MainStartRecord* UiGetStartRecord() {
    return &s_startRecord;
}

uint32_t UiApplyFpsLimit(uint32_t cap) {
    ++s_record.fpsLimitCalls;
    s_record.lastFpsCap = cap;
    uint32_t rate = cap ? cap : UI_FPS_MAX;
    const HGrDevice device = GrDeviceGetDefault();
    const uint32_t displayRefresh = device ? GrDeviceGetMetric(device, GR_METRIC_DISPLAY_REFRESH) : 0;
    uint32_t refresh = displayRefresh;
    if (!refresh)
        refresh = UI_FPS_DEFAULT_REFRESH;
    uint32_t limit = ParamGetValue(PARAM_VALUE_FPS);
    if (!limit) {
        switch (PrefGetEnum(PREF_ENUM_FPS_LIMIT)) {
            case 1:
                limit = 30;
                break;
            case 2:
                limit = 60;
                break;
            case 3:
                limit = refresh;
                break;
            default:
                break;
        }
    }
    if (limit && limit < rate)
        rate = limit;
    if (!rate || rate > UI_FPS_MAX)
        rate = UI_FPS_MAX;
    if (rate < UI_FPS_MIN)
        rate = UI_FPS_MIN;
    if (FrameIsUnseen())
        rate = UI_FPS_UNSEEN;
    // Presenting in step with the display paces the frames already. A device that cannot
    // tell the display's rate (no display shows its frames: a headless run) has no blank
    // to wait for, so its presents return at once and an unpaced loop would spin a core.
    if (device && displayRefresh && rate >= refresh && GrDeviceGetMetric(device, GR_METRIC_VSYNC))
        rate = 0;
    // Every frame asks: only a change is worth a line.
    if (rate != s_lastRate) {
        s_lastRate = rate;
        LogMsgAnsi(LOG_DEBUG, "Ui: frame rate %u", rate);
    }
    EventSetFrameRate(rate);
    return rate;
}

const UiTestRecord* UiTestGetRecord() {
    return &s_record;
}

void UiTestReset() {
    s_record = UiTestRecord{};
    s_lastRate = 0xFFFFFFFF;
    UiRootSeamReset();
}
