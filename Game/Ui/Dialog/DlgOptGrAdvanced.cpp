// DlgOptGrAdvanced: the advanced panel of the graphics page: each quality setting on its
// own, the frame-rate limit, gamma, vertical sync and a few switches, with an
// auto-detect button that takes the settings recommended for the device.
//
// The shader quality, texture quality, vertical sync and gamma reach the device only
// when the player changed them (the changed bits), because writing them resets the
// device; everything else is written on every change. After each apply the page above
// is told, so its quality slider shows what the settings amount to.
#include "Game/Ui/Dialog/DlgOptions.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlSmallText.h"
#include "Game/Ui/Controls/UiCtlText.h"
#include "Game/Ui/Ui.h"

#include <algorithm>
#include <cmath>

namespace {

enum : uint32_t {
    STR_TITLE = 1349,
    STR_HEADER = 1366,
    STR_AUTO_DETECT = 1367,
    STR_INTERFACE = 1370,
    STR_INTERFACE_NAME = 1372,
};
// The prefix tells which accessor takes the number: ENUM_ goes to PrefGetEnum and PrefSetEnum,
// VALUE_ to PrefSetValue, and FLAG_ to PrefGetFlag and PrefSetFlag. A number under the wrong
// accessor addresses another preference.
enum : unsigned {
    ENUM_REFLECTIONS = 2,
    ENUM_SHADER = 3,
    ENUM_SHADOWS = 4,
    ENUM_TERRAIN = 5,
    ENUM_FPS_LIMIT = 7,
    VALUE_GAMMA = 8,
    VALUE_TEXTURE_LOD = 22,
    VALUE_TEXTURE_FILTER = 23,
    FLAG_POST_PROCESS = 44,
    FLAG_VERTICAL_SYNC = 65,
    FLAG_PLAYER_RESOLUTION = 82,
    FLAG_NO_LOD = 84,
};
// One bit for each setting that Apply holds back until asked. The notify handler sets a bit just
// before it calls Apply, AutoDetect sets all four, and Apply clears them once it has written.
enum : uint32_t {
    CHANGED_GAMMA = 0x1,
    CHANGED_SHADER = 0x2,
    CHANGED_TEXTURE = 0x4,
    CHANGED_VSYNC = 0x8,
    CHANGED_ALL = 0xF,
};
constexpr unsigned AV_PREF_SHADOWS = 0;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t MSG_TEXT_COLOR = 74;
constexpr uint32_t BUTTON_STYLES = 0x220000; // the skinned face, 4.5 x its height wide
constexpr uint32_t NOTIFY_RESIZED = FRAME_NOTIFY_RESIZE;
// The numbers repeat between kinds of control: 7 is a checked box but also a moved slider, and 6
// is a list selection, a button click and this panel's own notice to its parent. An id therefore
// means something only together with the child code it came from.
constexpr uint32_t NOTIFY_SELECTED = 6, NOTIFY_CHECKED = 7, NOTIFY_UNCHECKED = 8, NOTIFY_SLIDER_MOVED = 7,
                   NOTIFY_CLICKED = 6, NOTIFY_APPLIED = 6;
constexpr uint32_t MSG_SET_CHECKED = 71, MSG_GET_CHECKED = 72, MSG_SLIDER_SET = 71;
constexpr uint32_t INPUT_MODE_DEVICE_RESET = 3;
constexpr uint32_t RELAYOUT_TIMER = 0;
constexpr int32_t GAMMA_SLIDER_MAX = 1000;
constexpr float GAMMA_MIN = 0.5f, GAMMA_SPAN = 3.0f;
// Kept as a float because no whole slider position gives gamma 1.0 exactly: 166 gives 0.998 and
// 167 gives 1.001.
constexpr float GAMMA_ONE_POSITION = (1.0f - GAMMA_MIN) / GAMMA_SPAN * GAMMA_SLIDER_MAX; // 166.67
constexpr float LABEL_CELL_EXTRA = 10;
constexpr float ROW_GAP = 3;

const DropListItem s_terrain[] = {{1389, 1}, {1390, 2}, {1391, 3}};
const DropListItem s_reflections[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The second number is the value written to GR_METRIC_MIN_LOD and the preference, not the place in
// the list, so the first entry carries 2 and the last 0.
const DropListItem s_texture[] = {{1407, 2}, {1408, 1}, {1409, 0}};
const DropListItem s_shadows[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
const DropListItem s_shader[] = {{44169, 1}, {44170, 2}, {44171, 3}};
const DropListItem s_fps[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

struct Row {
    // The notify handler takes codes below DLG_OPT_GR_ADV_TERRAIN as the texts whose resizing
    // calls for a new layout, so label codes must stay below that one.
    int32_t labelCode;
    const char16_t* labelName;
    uint32_t string;
    int32_t controlCode;
    const char16_t* controlName;
    const DropListItem* items; // null: the gamma slider
    unsigned count;
};
// The order here is both the order of creation and the order of the rows from the top. The counts
// are written by hand and have to match the arrays above: a sixth shadow entry would not show
// until its 5 became 6.
const Row s_rows[] = {
    {1, u"TxtTerrainQlty", 1388, DLG_OPT_GR_ADV_TERRAIN, u"CboTerrainQlty", s_terrain, 3},
    {2, u"TxtReflectQlty", 1383, DLG_OPT_GR_ADV_REFLECT, u"CboReflectQlty", s_reflections, 4},
    {3, u"TxtTextureQlty", 1406, DLG_OPT_GR_ADV_TEXTURE, u"CboTextureQlty", s_texture, 3},
    {4, u"TxtShadowQlty", 1400, DLG_OPT_GR_ADV_SHADOW, u"CboShadowQlty", s_shadows, 5},
    {5, u"TxtShaderQlty", 44168, DLG_OPT_GR_ADV_SHADER, u"CboShaderQlty", s_shader, 3},
    {6, u"TxtFps", 78865, DLG_OPT_GR_ADV_FPS, u"CboFpsLimit", s_fps, 4},
    {7, u"TxtGamma", 1368, DLG_OPT_GR_ADV_GAMMA, u"SliderGamma", nullptr, 0},
};
struct Check {
    int32_t code;
    const char16_t* name;
    uint32_t string;
};
// Create and Layout both walk this table, so a new entry gets its box and its place from here, but
// Read, Apply and the notify handler name each box by its code and need a case of their own.
const Check s_checks[] = {
    {DLG_OPT_GR_ADV_FORCE_FILTERING, u"ChkForceFiltering", 73189},
    {DLG_OPT_GR_ADV_POST_PROCESS, u"ChkPostProcess", 1365},
    {DLG_OPT_GR_ADV_VSYNC, u"ChkVsync", 1369},
    {DLG_OPT_GR_ADV_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
    {DLG_OPT_GR_ADV_NO_LOD, u"ChkNoLod", 78869},
};

class CDlgOptGrAdvanced final : public CCtlInstance {
public:
    // Cached by UpdatePostProcessAvailable. While it is false, Apply leaves post-processing and
    // its preference alone.
    bool m_postProcessAvailable = false;
    uint32_t m_changed = 0;
    // True from the first label resize until the timer fires, so that a burst of resizes leads to
    // one layout.
    bool m_relayoutPending = false;
    float m_gammaPosition = GAMMA_ONE_POSITION; // the slider's, or auto-detect's exact 1.0
};

uint32_t Child(uint32_t panel, int32_t code) {
    return FrameGetChild(panel, code);
}

// The display mode whose metrics the panel shows. A value not below GR_MODES falls back to
// fullscreen, so the result can be passed on as a mode without another check.
unsigned ReadMode() {
    const HGrDevice device = GrDeviceGetDefault();
    const unsigned mode = device ? GrDeviceGetMode(device) : GR_MODE_NONE;
    return mode < GR_MODES ? mode : GR_MODE_FULLSCREEN;
}
// Answers 0 without a device. The check boxes then read as off, while DlgOptGrGammaToSlider takes
// a zero gamma as 1.0.
uint32_t Metric(unsigned mode, unsigned metric) {
    const HGrDevice device = GrDeviceGetDefault();
    return device ? GrDeviceGetModeMetric(device, mode, metric) : 0;
}
// Writes fullscreen and windowed alike, so a choice made in one mode also holds in the other.
// Without a device nothing is written here, but the callers still store the preference.
void SetBothModes(unsigned metric, uint32_t value) {
    if (const HGrDevice device = GrDeviceGetDefault()) {
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, value);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value);
    }
}

bool Checked(uint32_t panel, int32_t code) {
    return CtlQueryMsg(Child(panel, code), MSG_GET_CHECKED) != 0;
}
void SetChecked(uint32_t panel, int32_t code, bool checked) {
    CtlSendMsgValue(Child(panel, code), MSG_SET_CHECKED, checked ? 1 : 0);
}
// The value of the selected item; false when nothing is selected.
bool SelectedValue(uint32_t panel, int32_t code, uint32_t* value) {
    return CtlDropListGetSelectedValue(Child(panel, code), value);
}

// Greys the box out and remembers the answer for Read and Apply. The check mark is not touched
// here; Read sets it.
void UpdatePostProcessAvailable(CDlgOptGrAdvanced* a) {
    a->m_postProcessAvailable = DlgOptGrPostProcAvailable();
    FrameEnable(Child(a->m_frameId, DLG_OPT_GR_ADV_POST_PROCESS), a->m_postProcessAvailable ? 1 : 0);
}

// Fills the controls from where each setting lives: the preferences, the device metrics of the
// current mode, the map and the agent view. Nothing is written back, and the changed bits stay as
// they are.
void DlgOptGrAdvancedRead(CDlgOptGrAdvanced* a) {
    const uint32_t panel = a->m_frameId;
    const unsigned mode = ReadMode();
    // Has to run before the post-process box is set below, which uses the availability stored
    // here.
    UpdatePostProcessAvailable(a);
    // The cast to unsigned comes before the limit, so a negative stored value also ends up as 3:
    // -1 becomes 0xFFFFFFFF and is then cut to 3, the last entry of s_fps.
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_FPS), std::min<uint32_t>((uint32_t)PrefGetEnum(ENUM_FPS_LIMIT), 3));
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADER), Metric(mode, GR_METRIC_SHADER_DETAIL));
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADOW), AvGetPref(AV_PREF_SHADOWS));
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_TERRAIN), MapGetPref(MAP_PREF_TEXTURE_QUALITY));
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_REFLECT), MapGetPref(MAP_PREF_REFLECTIONS));
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_TEXTURE), Metric(mode, GR_METRIC_MIN_LOD));
    SetChecked(panel, DLG_OPT_GR_ADV_FORCE_FILTERING, Metric(mode, GR_METRIC_ANISOTROPY) != 0);
    SetChecked(panel, DLG_OPT_GR_ADV_POST_PROCESS, a->m_postProcessAvailable && PostProcIsEnabled());
    SetChecked(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION, PrefGetFlag(FLAG_PLAYER_RESOLUTION) != 0);
    // Gamma is read from the fullscreen mode whatever the current mode is; SetBothModes keeps the
    // two equal when this panel writes it.
    a->m_gammaPosition = (float)DlgOptGrGammaToSlider(Metric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA));
    CtlSendMsgValue(Child(panel, DLG_OPT_GR_ADV_GAMMA), MSG_SLIDER_SET, (uintptr_t)(int32_t)a->m_gammaPosition);
    SetChecked(panel, DLG_OPT_GR_ADV_VSYNC, Metric(mode, GR_METRIC_VSYNC) != 0);
    SetChecked(panel, DLG_OPT_GR_ADV_NO_LOD, PrefGetFlag(FLAG_NO_LOD) != 0);
}

// Takes the state of all the controls, not just the one that changed, and writes each setting to
// its user and to its preference. A list with nothing selected leaves its setting alone, and value
// is read only after SelectedValue has answered true.
void DlgOptGrAdvancedApply(CDlgOptGrAdvanced* a) {
    const uint32_t panel = a->m_frameId;
    uint32_t value = 0;
    if (SelectedValue(panel, DLG_OPT_GR_ADV_FPS, &value)) {
        PrefSetEnum(ENUM_FPS_LIMIT, (int32_t)value);
        UiApplyFpsLimit(0);
    }
    if ((a->m_changed & CHANGED_SHADER) && SelectedValue(panel, DLG_OPT_GR_ADV_SHADER, &value)) {
        SetBothModes(GR_METRIC_SHADER_DETAIL, value);
        PrefSetEnum(ENUM_SHADER, (int32_t)value);
    }
    if (SelectedValue(panel, DLG_OPT_GR_ADV_SHADOW, &value)) {
        AvSetPref(AV_PREF_SHADOWS, value);
        PrefSetEnum(ENUM_SHADOWS, (int32_t)value);
    }
    if (SelectedValue(panel, DLG_OPT_GR_ADV_TERRAIN, &value)) {
        MapSetPref(MAP_PREF_TEXTURE_QUALITY, value);
        PrefSetEnum(ENUM_TERRAIN, (int32_t)value);
    }
    if (SelectedValue(panel, DLG_OPT_GR_ADV_REFLECT, &value)) {
        MapSetPref(MAP_PREF_REFLECTIONS, value);
        PrefSetEnum(ENUM_REFLECTIONS, (int32_t)value);
    }
    const bool noLod = Checked(panel, DLG_OPT_GR_ADV_NO_LOD);
    MapSetPref(MAP_PREF_HIGH_DETAIL, noLod ? 1 : 0);
    PrefSetFlag(FLAG_NO_LOD, noLod ? 1 : 0);
    if ((a->m_changed & CHANGED_TEXTURE) && SelectedValue(panel, DLG_OPT_GR_ADV_TEXTURE, &value)) {
        SetBothModes(GR_METRIC_MIN_LOD, value);
        PrefSetValue(VALUE_TEXTURE_LOD, value);
    }
    const bool filtering = Checked(panel, DLG_OPT_GR_ADV_FORCE_FILTERING);
    SetBothModes(GR_METRIC_ANISOTROPY, filtering ? 1 : 0);
    PrefSetValue(VALUE_TEXTURE_FILTER, filtering ? 1 : 0);
    // An unavailable box is shown unchecked, so storing it would replace the player's saved choice
    // with off. Skipping the block keeps FLAG_POST_PROCESS for a time when the effect is available
    // again.
    if (a->m_postProcessAvailable) {
        const bool post = Checked(panel, DLG_OPT_GR_ADV_POST_PROCESS);
        if (post)
            PostProcEnable();
        else
            PostProcDisable();
        PrefSetFlag(FLAG_POST_PROCESS, post ? 1 : 0);
    }
    // One call after the terrain, reflection and detail values have all been handed to the map, so
    // it must stay below those MapSetPref calls.
    MapApplyTerrainPrefs();
    if (a->m_changed & CHANGED_VSYNC) {
        const bool vsync = Checked(panel, DLG_OPT_GR_ADV_VSYNC);
        SetBothModes(GR_METRIC_VSYNC, vsync ? 1 : 0);
        PrefSetFlag(FLAG_VERTICAL_SYNC, vsync ? 1 : 0);
    }
    if (a->m_changed & CHANGED_GAMMA) {
        // Works from the float position instead of calling DlgOptGrSliderToGamma, which takes a
        // whole number. Position 500 gives 2.0 and is stored as 131072; auto-detect's 166.67 gives
        // 65536, exactly 1.0, where 167 would give 65602.
        const double g = (double)a->m_gammaPosition / GAMMA_SLIDER_MAX * GAMMA_SPAN + GAMMA_MIN;
        const uint32_t fixed = (uint32_t)std::lround(g * 65536.0);
        SetBothModes(GR_METRIC_GAMMA, fixed);
        PrefSetValue(VALUE_GAMMA, fixed);
    }
    PrefSetFlag(FLAG_PLAYER_RESOLUTION, Checked(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION) ? 1 : 0);
    // Cleared after the last guarded block has tested its bit and before the parent is told, so
    // whatever the notice sets off starts with no write pending.
    a->m_changed = 0;
    FrameNotifyParent(panel, NOTIFY_APPLIED, nullptr, nullptr);
}

// Puts the recommended values into the controls and lets Apply read them back from there, so there
// is a single path that writes settings. The frame-rate list is not changed and keeps its
// selection.
void AutoDetect(CDlgOptGrAdvanced* a) {
    const uint32_t panel = a->m_frameId;
    PrefGraphicsDefaults d;
    PrefGetGraphicsDefaults(true, &d);
    // The recommendation's first word is the forced texture filtering.
    SetChecked(panel, DLG_OPT_GR_ADV_FORCE_FILTERING, d.postProcessCapable != 0);
    SetChecked(panel, DLG_OPT_GR_ADV_POST_PROCESS, d.postProcess != 0);
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_REFLECT), d.reflections);
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADOW), d.shadowQuality);
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_TERRAIN), d.terrainQuality);
    CtlDropListSelectValue(Child(panel, DLG_OPT_GR_ADV_TEXTURE), d.textureDetail);
    // These three do not come from the recommendation: auto-detect turns vertical sync on and the
    // other two switches off.
    SetChecked(panel, DLG_OPT_GR_ADV_VSYNC, true);
    SetChecked(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION, false);
    SetChecked(panel, DLG_OPT_GR_ADV_NO_LOD, false);
    // The exact position is kept for Apply, while the slider, which takes whole numbers, is sent
    // 167. Reading the position back from the slider would lose the exact 1.0.
    a->m_gammaPosition = GAMMA_ONE_POSITION;
    CtlSendMsgValue(Child(panel, DLG_OPT_GR_ADV_GAMMA), MSG_SLIDER_SET,
                    (uintptr_t)(int32_t)std::lround(GAMMA_ONE_POSITION));
    // Without the bits Apply would skip shader, texture, vertical sync and gamma, although their
    // controls now show the recommended values.
    a->m_changed = CHANGED_ALL;
    DlgOptGrAdvancedApply(a);
}

void DlgOptGrAdvancedOnNotify(CDlgOptGrAdvanced* a, const FrameMsgNotify* n) {
    const int32_t code = n->childCode;
    const uint32_t id = n->notifyId;
    if (id == NOTIFY_RESIZED) {
        // Only the header and the row labels count, since their text decides the width of the
        // label column. The work is put off to a timer, and further resizes before it fires find
        // the flag set and add nothing.
        if (code < DLG_OPT_GR_ADV_TERRAIN && !a->m_relayoutPending) {
            a->m_relayoutPending = true;
            FrameSetTimer(a->m_frameId, RELAYOUT_TIMER, 0);
        }
        return;
    }
    switch (code) {
        case DLG_OPT_GR_ADV_FORCE_FILTERING:
        case DLG_OPT_GR_ADV_POST_PROCESS:
        case DLG_OPT_GR_ADV_VSYNC:
        case DLG_OPT_GR_ADV_PLAYER_RESOLUTION:
        case DLG_OPT_GR_ADV_NO_LOD:
            // Both directions lead to Apply, which asks the box for its state, so the id itself is
            // not passed on. The vertical sync bit must be set before that call or the new state
            // would not be written.
            if (id == NOTIFY_CHECKED || id == NOTIFY_UNCHECKED) {
                if (code == DLG_OPT_GR_ADV_VSYNC)
                    a->m_changed |= CHANGED_VSYNC;
                DlgOptGrAdvancedApply(a);
            }
            break;
        case DLG_OPT_GR_ADV_TERRAIN:
        case DLG_OPT_GR_ADV_REFLECT:
        case DLG_OPT_GR_ADV_SHADOW:
        case DLG_OPT_GR_ADV_FPS:
        case DLG_OPT_GR_ADV_TEXTURE:
        case DLG_OPT_GR_ADV_SHADER:
            // Only the texture and shader lists need a bit; the other four are written by Apply on
            // each call.
            if (id == NOTIFY_SELECTED) {
                if (code == DLG_OPT_GR_ADV_TEXTURE)
                    a->m_changed |= CHANGED_TEXTURE;
                if (code == DLG_OPT_GR_ADV_SHADER)
                    a->m_changed |= CHANGED_SHADER;
                DlgOptGrAdvancedApply(a);
            }
            break;
        case DLG_OPT_GR_ADV_GAMMA:
            if (id == NOTIFY_SLIDER_MOVED) {
                // The position travels inside the pointer-sized notify data. It replaces the exact
                // value auto-detect may have left, so from here on gamma follows the whole slider
                // steps.
                a->m_gammaPosition = (float)(int32_t)(intptr_t)n->notifyData;
                a->m_changed |= CHANGED_GAMMA;
                DlgOptGrAdvancedApply(a);
            }
            break;
        case DLG_OPT_GR_ADV_AUTO_DETECT:
            if (id == NOTIFY_CLICKED)
                AutoDetect(a);
            break;
        default:
            break;
    }
}

// Builds one column: the header, a label and control for each row, the check boxes, the button and
// the interface text. It measures the labels first, so the children must exist, and it runs again
// whenever the label texts may have changed size.
void DlgOptGrAdvancedLayout(CDlgOptGrAdvanced* a) {
    using Ui::CLayout;
    const uint32_t panel = a->m_frameId;
    float labelWidth = 0;
    for (const Row& row : s_rows)
        if (const uint32_t label = Child(panel, row.labelCode))
            labelWidth = std::max(labelWidth, FrameCalcSize(label).x);
    CLayout& layout = a->m_layout;
    // The layout object lives as long as the panel and this function runs repeatedly; without
    // clearing, each run would add the rows a second time.
    layout.Clear();
    layout.SetFrame(panel);
    layout.BeginColumn(CLayout::PLACE_FILL, CLayout::PLACE_START, 0);
    // Code 0 is the header text made in Create.
    layout.AddFrame(0, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    for (const Row& row : s_rows) {
        layout.AddCustom(ROW_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
        layout.BeginRow(CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
        // Each label cell gets the same exact width, so the controls line up. With labels 80 and
        // 95 wide, the cells are all 95 + 10 = 105.
        layout.AddFrame(row.labelCode, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1)
            ->SetDims(FrameVec2{labelWidth + LABEL_CELL_EXTRA, 0}, CLayout::DIMS_EXACT);
        layout.AddFrame(row.controlCode, CLayout::PLACE_FILL, CLayout::PLACE_CENTER, 1);
        layout.End();
    }
    for (const Check& check : s_checks) {
        layout.AddCustom(ROW_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
        layout.AddFrame(check.code, CLayout::PLACE_START, CLayout::PLACE_START, 1);
    }
    layout.AddCustom(ROW_GAP * 2, CLayout::PLACE_CENTER, CLayout::PLACE_START);
    layout.AddFrame(DLG_OPT_GR_ADV_AUTO_DETECT, CLayout::PLACE_START, CLayout::PLACE_START, 1);
    layout.AddCustom(ROW_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
    // This child exists only when Create found the graphics interface to be 1.
    layout.AddFrame(DLG_OPT_GR_ADV_INTERFACE, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    layout.End();
    const FrameRect client = FrameGetClientRect(panel);
    // A panel without a size yet is not laid out here; the FRAME_MSG_SIZE message applies the same
    // layout later. The rectangle passed on is moved to the origin, and top lies above bottom
    // because y grows upwards.
    if (client.right > client.left && client.top > client.bottom)
        layout.Apply(FrameRect{0, 0, client.right - client.left, client.top - client.bottom});
    // The column may now need a different height, so the panel asks to be measured again.
    FrameRequestResize(panel);
}

// Makes the instance first, then the children from the tables, and reads the settings last. If the
// instance cannot be made, no children are created.
void DlgOptGrAdvancedCreate(const FrameMsgHdr* hdr) {
    CDlgOptGrAdvanced* a = CtlInstanceCreate<CDlgOptGrAdvanced>(hdr);
    if (!a)
        return;
    const uint32_t panel = hdr->frameId;
    FrameSetTitle(panel, TextMakeCoded(STR_TITLE));
    FrameCreate(panel, 0, 0, UiCtlHeaderTextProc, (void*)TextMakeCoded(STR_HEADER), u"TxtHeader");
    for (const Row& row : s_rows) {
        const uint32_t label = FrameCreate(panel, CTL_TEXT_STYLE_VCENTER, row.labelCode, CtlTextProc,
                                           (void*)TextMakeCoded(row.string), row.labelName);
        CtlSendMsgValue(label, MSG_TEXT_COLOR, LABEL_COLOR);
        if (row.items) {
            const uint32_t list =
                FrameCreate(panel, CTL_STYLE_TABSTOP, row.controlCode, UiCtlDropListProc, nullptr, row.controlName);
            DropListAddItems(list, row.count, row.items);
        } else {
            // The range is a local passed by address, so it is valid only while FrameCreate runs.
            CtlSliderRange range = {0, GAMMA_SLIDER_MAX};
            FrameCreate(panel, CTL_STYLE_TABSTOP, row.controlCode, UiCtlSliderProc, &range, row.controlName);
        }
    }
    // A frame rate given on the command line overrides the choice.
    if (ParamGetValue(PARAM_VALUE_FPS))
        FrameEnable(Child(panel, DLG_OPT_GR_ADV_FPS), 0);
    for (const Check& check : s_checks)
        FrameCreate(panel, CTL_BTN_STYLE_CHECKBOX, check.code, UiCtlBtnProc, (void*)TextMakeCoded(check.string),
                    check.name);
    FrameCreate(panel, BUTTON_STYLES, DLG_OPT_GR_ADV_AUTO_DETECT, UiCtlBtnProc, (void*)TextMakeCoded(STR_AUTO_DETECT),
                u"BtnAutoDetect");
    const HGrDevice device = GrDeviceGetDefault();
    if (device && GrDeviceGetInterface(device) == 1) {
        const char16_t* text =
            TextMakeCodedParams(STR_INTERFACE, {TextParamCoded(10, TextMakeCoded(STR_INTERFACE_NAME))});
        FrameCreate(panel, 0, DLG_OPT_GR_ADV_INTERFACE, UiCtlSmallTextProc, (void*)text, u"TxtInterface");
    }
    // Both messages are handled in the window procedure: a language change leads to a new layout,
    // an input mode change to a new look at post-processing.
    FrameSubscribe(panel, FRAME_MSG_LANGUAGE);
    FrameSubscribe(panel, FRAME_MSG_INPUT_MODE);
    // Comes last because it finds the controls by their codes, so all of them must have been
    // created.
    DlgOptGrAdvancedRead(a);
}

} // namespace

// Each item carries its value as well as its text, which lets callers select and read by value
// whatever the order of the entries. The strings are text ids and are turned into coded text here.
void DropListAddItems(uint32_t list, unsigned count, const DropListItem* items) {
    for (unsigned i = 0; i < count; ++i) {
        CtlDropListAddItem(list, TextMakeCoded(items[i].string), items[i].value);
        // The item just added is the last one.
        CtlDropListSetItemValue(list, (uint32_t)-1, items[i].value);
    }
}

// The metric is 16.16 fixed point, and 0 counts as not set and reads as 1.0. So 65536 and 0 both
// give 167, and 131072 gives 500. The result is not limited to the slider's range: 0.25 would give
// -83.
int32_t DlgOptGrGammaToSlider(uint32_t gammaMetric) {
    const double g = gammaMetric ? gammaMetric / 65536.0 : 1.0;
    return (int32_t)std::lround((g - GAMMA_MIN) / GAMMA_SPAN * GAMMA_SLIDER_MAX);
}

// The inverse, with 0 giving 32768 (0.5) and 1000 giving 229376 (3.5). A round trip through whole
// positions is not exact: 65536 goes to 167 and comes back as 65602.
uint32_t DlgOptGrSliderToGamma(int32_t position) {
    const double g = (double)position / GAMMA_SLIDER_MAX * GAMMA_SPAN + GAMMA_MIN;
    return (uint32_t)std::lround(g * 65536.0);
}

int32_t DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DlgOptGrAdvancedCreate(hdr);
            // The instance is fetched again because Create returns nothing and may have failed.
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr))
                DlgOptGrAdvancedLayout(a);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CDlgOptGrAdvanced>(hdr);
            break;
        case FRAME_MSG_NOTIFY:
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr); a && msg)
                DlgOptGrAdvancedOnNotify(a, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            // Applies the layout that DlgOptGrAdvancedLayout last built; the rows are not built
            // again for a mere change of size.
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        case FRAME_MSG_TIMER:
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr);
                a && msg && ((const FrameMsgTimer*)msg)->code == RELAYOUT_TIMER) {
                // Cleared before the layout, so that a label resized by this very pass can ask for
                // another one.
                a->m_relayoutPending = false;
                DlgOptGrAdvancedLayout(a);
            }
            break;
        case FRAME_MSG_LANGUAGE:
            // Texts in another language have other widths, so the label column is measured afresh.
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr))
                DlgOptGrAdvancedLayout(a);
            break;
        case FRAME_MSG_INPUT_MODE:
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr);
                a && msg && ((const FrameMsgInputMode*)msg)->newMode == INPUT_MODE_DEVICE_RESET)
                UpdatePostProcessAvailable(a);
            break;
        case DLG_OPT_GR_ADV_MSG_READ:
            // Sent to make the panel show the current settings again after they were changed
            // outside it. It ends here and does not reach FrameDefProc.
            if (CDlgOptGrAdvanced* a = CtlInstanceGet<CDlgOptGrAdvanced>(hdr))
                DlgOptGrAdvancedRead(a);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
