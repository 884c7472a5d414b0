// DlgOptGr: the graphics page of the options window: the display mode (a window kind
// or a full-screen size), its refresh rate, multisampling, the UI scale and the overall
// quality, over the advanced panel.
//
// A display-mode change goes to the device at once. The lists remember the last choice
// the player confirmed (their user values); a change the device cannot use is reverted
// to it at once, and a change it accepts must be confirmed in a 15-second countdown or
// is reverted too. Only when even the confirmed choice fails does the program stop,
// after an alert, because nothing could be drawn any more.
#include "Game/Ui/Dialog/DlgOptions.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/ConstText.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Alert/Alert.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlText.h"
#include "Game/Ui/UiDlgMsg.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

// Ids of coded texts, passed to TextMakeCoded and TextMakeCodedParams.
enum : uint32_t {
    STR_HEADER = 1349,
    STR_WINDOWED = 1351,
    STR_FULLSCREEN_SIZE = 1352,
    STR_REFRESH_RATE = 1354,
    STR_REFRESH_DEFAULT = 1355,
    STR_MODE_REFUSED = 1356,
    STR_CONFIRM = 1373,
    STR_KEEP = 1374,
    STR_REVERT = 30,
    STR_OK = 23,
};
// The prefix names the setter an id belongs to: ENUM_ goes to PrefSetEnum, VALUE_ to PrefSetValue
// and FLAG_ to PrefSetFlag. All share one unsigned type, so the compiler does not catch an id
// handed to the wrong setter.
enum : unsigned {
    ENUM_MULTISAMPLE = 1,
    ENUM_REFLECTIONS = 2,
    ENUM_SHADER = 3,
    ENUM_SHADOWS = 4,
    ENUM_TERRAIN = 5,
    ENUM_UI_SCALE = 6,
    VALUE_REFRESH = 13,
    VALUE_SCREEN_WIDTH = 14,
    VALUE_SCREEN_HEIGHT = 15,
    VALUE_TEXTURE_LOD = 22,
    VALUE_TEXTURE_FILTER = 23,
    VALUE_SCREEN_BORDERLESS = 38,
    FLAG_POST_PROCESS = 44,
    FLAG_WINDOWED = 46,
    FLAG_PLAYER_RESOLUTION = 82,
};
constexpr unsigned AV_PREF_SHADOWS = 0;
constexpr unsigned TXT_MODE_UNUSABLE = 60;
constexpr uint32_t URL_MODE_UNUSABLE = 1;
constexpr uint32_t INPUT_MODE_DEVICE_RESET = 3;
constexpr uint32_t MESSAGE_STYLES = 0x88020; // OK button, warning icon, popup
constexpr uint32_t COUNTDOWN_STYLES = FRAME_STYLE_POPUP;
constexpr uint32_t NOTIFY_RESIZED = FRAME_NOTIFY_RESIZE;
constexpr uint32_t NOTIFY_SELECTED = 6, NOTIFY_SLIDER_MOVED = 7;
constexpr uint32_t MSG_LIST_CLEAR = 72, MSG_LIST_SELECT = 81, MSG_SLIDER_SET = 71;
constexpr uint32_t RELAYOUT_TIMER = 0;
// Sizes both the option table and the level-to-index map, so every level in the table must stay
// below it.
constexpr unsigned MULTISAMPLE_LEVELS = 5;
constexpr unsigned QUALITY_PRESETS = 4;
constexpr float LABEL_CELL_EXTRA = 10;
constexpr float ROW_GAP = 3;

// One multisampling choice: `level` is the metric value and the index into m_multiSampleMap,
// `capability` the device caps bit it needs. A capability of 0 means the choice is offered on
// every device.
struct MultiSampleOption {
    uint32_t level, capability, string;
};
const MultiSampleOption s_multiSampleOptions[MULTISAMPLE_LEVELS] = {
    {0, 0, 1360}, {1, 0x400, 1361}, {2, 0x800, 1362}, {3, 0x1000, 1363}, {4, 0x2000, 100268},
};
// The second field is the text scale as an unsigned item value. The -1 entry survives the round
// trip because DlgOptGrOnNotify casts the value back to int32_t. FillUiScale passes the length of
// this table as a literal 4, so a new row must change that too.
const DropListItem s_uiScaleOptions[] = {
    {1397, (uint32_t)-1}, {1396, 0}, {1398, 1}, {1399, 2},
};
// Indexed by window kind. DlgOptGrBuildModes puts the windowed entries first, in kind order, so
// list row i, window kind i and label i belong together.
const uint32_t s_windowedLabels[DLG_OPT_GR_WINDOWED_ENTRIES] = {STR_WINDOWED, 78864, 100267};

// The settings one position of the quality slider stands for. `terrain` is written to
// MAP_PREF_TEXTURE_QUALITY, the value QualityPosition reads back.
struct QualityPreset {
    uint32_t terrain, reflections, shader, textureFilter, shadows, textureLod;
    bool postProcess;
    uint32_t playerResolution;
};
// Indexed by slider position. QualityPosition recognises these rows again by terrain,
// post-processing, reflections and shadows, so a change to those columns must be matched there.
// For example, row 1 is found by terrain 2 with post-processing off, row 3 by reflections 3 with
// shadows 4.
const QualityPreset s_presets[QUALITY_PRESETS] = {
    {1, 0, 1, 0, 1, 1, false, 0},
    {2, 1, 2, 0, 2, 0, false, 0},
    {3, 2, 3, 0, 3, 0, true, 0},
    {3, 3, 3, 1, 4, 0, true, 1},
};

struct Label {
    int32_t code;
    const char16_t* name;
    uint32_t string;
    uint32_t styles;
};
const Label s_labels[] = {
    {1, u"TxtResolution", 1350, CTL_TEXT_STYLE_VCENTER},  {2, u"TxtRefresh", 1353, CTL_TEXT_STYLE_VCENTER},
    {3, u"TxtMultiSample", 1364, CTL_TEXT_STYLE_VCENTER}, {7, u"TxtScale", 1395, CTL_TEXT_STYLE_VCENTER},
    {4, u"TxtQualityLabel", 1357, CTL_TEXT_STYLE_VCENTER}, {5, u"TxtQualityLow", 1358, 0},
    {6, u"TxtQualityHigh", 1359, CTL_TEXT_STYLE_RIGHT},
};
// Pairs a label with its drop list; the order of the table is the order of the rows on the page.
// The quality label, code 4, is not here because its row holds a slider, so DlgOptGrLayout adds it
// by hand.
struct ListRow {
    int32_t labelCode, listCode;
    const char16_t* name;
};
const ListRow s_lists[] = {
    {1, DLG_OPT_GR_RESOLUTION, u"DropResolution"},
    {2, DLG_OPT_GR_REFRESH, u"DropRefresh"},
    {3, DLG_OPT_GR_MULTISAMPLE, u"DropMultiSample"},
    {7, DLG_OPT_GR_UI_SCALE, u"DropScale"},
};

class CDlgOptGr final : public CCtlInstance {
public:
    // Maps a multisampling level to its row in the drop list, since levels the device lacks get no
    // row. With only capability 0x800 present, level 0 maps to row 0 and level 2 to row 1. Levels
    // without a row keep 0 and so select the first one.
    uint32_t m_multiSampleMap[MULTISAMPLE_LEVELS] = {};
    // Rows of the resolution list are indices into m_modes.modes; rebuilding one without the other
    // breaks EntryAt and the saved selections.
    DlgOptGrModeList m_modes;
    // True while a relayout timer is outstanding, so that a burst of child resizes sets only one.
    bool m_relayoutPending = false;
};

HGrDevice Device() {
    return GrDeviceGetDefault();
}
// Gives 0 when there is no device or the mode is out of range. Callers cannot tell that from a
// real 0, such as the default refresh rate.
uint32_t Metric(unsigned mode, unsigned metric) {
    const HGrDevice device = Device();
    return device && mode < GR_MODES ? GrDeviceGetModeMetric(device, mode, metric) : 0;
}
// Does nothing without a device. Unlike Metric it does not check the mode, so callers must pass a
// valid one.
void SetMetric(unsigned mode, unsigned metric, uint32_t value) {
    if (const HGrDevice device = Device())
        GrDeviceSetModeMetric(device, mode, metric, value);
}
unsigned CurrentMode() {
    const HGrDevice device = Device();
    return device ? GrDeviceGetMode(device) : GR_MODE_NONE;
}
uint32_t Child(uint32_t page, int32_t code) {
    return FrameGetChild(page, code);
}
// Selects by row, not by item value; CtlDropListSelectValue is the counterpart for values.
void Select(uint32_t list, uint32_t index) {
    CtlSendMsgValue(list, MSG_LIST_SELECT, index);
}

// Adapts the device to the query callback of DlgOptGrBuildModes. `user` must be a real device;
// DlgOptGrBuildModeList uses another callback when there is none. A return of 0 ends the
// enumeration.
int QueryDeviceMode(void* user, unsigned index, uint32_t* width, uint32_t* height, uint32_t* bits, uint32_t* rate) {
    const HGrDevice device = (HGrDevice)user;
    return GrDeviceQueryMode(GrDeviceGetInterface(device), 0, index, width, height, bits, rate);
}

// ---- lists ---------------------------------------------------------------------------------
void DlgOptGrBuildModeList(CDlgOptGr* gr) {
    const uint32_t list = Child(gr->m_frameId, DLG_OPT_GR_RESOLUTION);
    gr->m_modes = {};
    if (const HGrDevice device = Device()) {
        DlgOptGrBuildModes(QueryDeviceMode, device, &gr->m_modes);
    } else {
        // Without a device this query fails on its first call, so the list still gets its windowed
        // entries and no full-screen sizes.
        DlgOptGrBuildModes([](void*, unsigned, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }, nullptr,
                           &gr->m_modes);
    }
    CtlSendMsgPlain(list, MSG_LIST_CLEAR);
    // Items are added in mode order and also carry the index as their value, which is what lets a
    // selected row be used directly with EntryAt.
    for (unsigned i = 0; i < gr->m_modes.modes.size(); ++i) {
        const DlgOptGrMode& entry = gr->m_modes.modes[i];
        if (i < DLG_OPT_GR_WINDOWED_ENTRIES) {
            CtlDropListAddItem(list, TextMakeCoded(s_windowedLabels[i]), i);
            continue;
        }
        // snprintf cuts the text to 15 characters and a terminator, so the copy into `size`, which
        // is just as long, cannot overrun. "1920 x 1080" takes 11.
        char narrow[16];
        snprintf(narrow, sizeof(narrow), "%u x %u", entry.width, entry.height);
        char16_t size[16];
        unsigned n = 0;
        // Widening by a cast is enough because the text holds only ASCII digits, spaces and an x.
        for (; narrow[n]; ++n)
            size[n] = (char16_t)narrow[n];
        size[n] = 0;
        CtlDropListAddItem(list, TextMakeCodedParams(STR_FULLSCREEN_SIZE, {TextParamText(7, size)}), i);
    }
}

// Turns a resolution row into its mode, or null when the index is past the end. The pointer goes
// into a vector and dies when DlgOptGrBuildModeList rebuilds the modes.
const DlgOptGrMode* EntryAt(const CDlgOptGr* gr, uint32_t index) {
    return index < gr->m_modes.modes.size() ? &gr->m_modes.modes[index] : nullptr;
}

void DlgOptGrFillRefresh(CDlgOptGr* gr, const DlgOptGrMode& entry) {
    const uint32_t list = Child(gr->m_frameId, DLG_OPT_GR_REFRESH);
    CtlSendMsgPlain(list, MSG_LIST_CLEAR);
    ASSERTMSG(entry.refreshCount, "res.refreshCount");
    const std::vector<uint32_t>& rates = gr->m_modes.rates;
    // An entry owns the slice of the shared rate array that starts at refreshFirst. The second
    // test keeps a bad slice from reading past the array. The rate itself becomes the item value,
    // with 0 shown as the default.
    for (uint32_t i = 0; i < entry.refreshCount && entry.refreshFirst + i < rates.size(); ++i) {
        const uint32_t rate = rates[entry.refreshFirst + i];
        CtlDropListAddItem(list,
                           rate ? TextMakeCodedParams(STR_REFRESH_RATE, {TextParamNumber(1, rate)})
                                : TextMakeCoded(STR_REFRESH_DEFAULT),
                           rate);
    }
    // Row 0 is the default rate, because DlgOptGrBuildModes puts 0 first in every slice. A caller
    // that wants another rate must select it after this call, as the old rows are gone.
    Select(list, 0);
    // A windowed entry has only the default rate, so there is nothing to choose.
    FrameEnable(list, entry.mode == GR_MODE_FULLSCREEN ? 1 : 0);
}

void SelectMultiSample(CDlgOptGr* gr) {
    const uint32_t list = Child(gr->m_frameId, DLG_OPT_GR_MULTISAMPLE);
    const unsigned mode = CurrentMode();
    const uint32_t level = Metric(mode, GR_METRIC_MULTISAMPLE);
    // A level beyond the map falls back to the first row instead of reading outside the array.
    Select(list, level < MULTISAMPLE_LEVELS ? gr->m_multiSampleMap[level] : 0);
    // In full screen the choice is open only while the lockable metric is 0, the same condition
    // under which DlgOptGrApplyMode sets the full-screen level.
    const bool enabled = mode == GR_MODE_WINDOWED || Metric(GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE) == 0;
    FrameEnable(list, enabled ? 1 : 0);
}

void FillUiScale(uint32_t page) {
    const uint32_t list = Child(page, DLG_OPT_GR_UI_SCALE);
    CtlSendMsgPlain(list, MSG_LIST_CLEAR);
    const unsigned mode = CurrentMode();
    // Either dimension is enough to count as small: 1024 x 600 does, 1024 x 768 does not. Without
    // a device both metrics read 0, which also disables the list.
    const bool small = Metric(mode, GR_METRIC_WIDTH) <= 800 || Metric(mode, GR_METRIC_HEIGHT) <= 600;
    const bool enabled = !small && !FrameIsAutoTextScale();
    FrameEnable(list, enabled ? 1 : 0);
    DropListAddItems(list, 4, s_uiScaleOptions);
    // A disabled list shows its first row instead of the scale in use.
    if (enabled)
        CtlDropListSelectValue(list, (uint32_t)FrameGetTextScale());
    else
        Select(list, 0);
}

// Works the slider position out from the live settings, as the reverse of s_presets. Mixed
// settings that match no preset still need a position: terrain 1 gives 0 with post-processing off,
// but 2 with it on.
uint32_t QualityPosition() {
    uint32_t position = 2;
    const uint32_t texPref = MapGetPref(MAP_PREF_TEXTURE_QUALITY);
    switch (texPref) {
        case 1:
            position = PostProcIsEnabled() ? 2 : 0;
            break;
        case 2:
            position = PostProcIsEnabled() ? 2 : 1;
            break;
        case 3:
            position = 2;
            break;
        default:
            // The map takes its terrain quality from the preference file, which holds 0 to 4.
            LogMsgAnsi(LOG_ERROR, "DlgOptGr: No valid case for switch variable 'texPref' (%u)", texPref);
            break;
    }
    // Checked last because it overrides the terrain result. The top preset has terrain 3, which
    // alone gives 2; reflections 3 and shadows 4 together raise it to 3.
    if (MapGetPref(MAP_PREF_REFLECTIONS) == 3 && AvGetPref(AV_PREF_SHADOWS) == 4)
        position = 3;
    return position;
}

void DlgOptGrSelectCurrent(CDlgOptGr* gr) {
    const uint32_t page = gr->m_frameId;
    const unsigned mode = CurrentMode();
    const uint32_t kind = Metric(mode, GR_METRIC_WINDOW_STYLE);
    // Stays 0, the first windowed entry, when the device's mode matches no row.
    uint32_t found = 0;
    for (uint32_t i = 0; i < gr->m_modes.modes.size(); ++i) {
        const DlgOptGrMode& e = gr->m_modes.modes[i];
        if (e.mode != mode)
            continue;
        // Windowed entries carry no size and full-screen entries no window kind, so each is
        // compared by the field that tells it apart.
        if (mode == GR_MODE_WINDOWED ? e.windowKind == kind
                                     : e.width == Metric(mode, GR_METRIC_WIDTH) &&
                                           e.height == Metric(mode, GR_METRIC_HEIGHT)) {
            found = i;
            break;
        }
    }
    Select(Child(page, DLG_OPT_GR_RESOLUTION), found);
    if (const DlgOptGrMode* entry = EntryAt(gr, found)) {
        // The rates of the matching size must be listed before the current one can be selected,
        // since the fill clears the list and goes back to row 0.
        DlgOptGrFillRefresh(gr, *entry);
        const uint32_t refresh = Child(page, DLG_OPT_GR_REFRESH);
        Select(refresh, 0);
        CtlDropListSelectValue(refresh, Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH));
    }
    SelectMultiSample(gr);
    CtlSendMsgValue(Child(page, DLG_OPT_GR_QUALITY), MSG_SLIDER_SET, QualityPosition());
}

// Marks the present rows as the confirmed choice that DlgOptGrRevert returns to. What is saved are
// rows, not values, so the refresh row has meaning only together with the resolution row saved
// beside it.
void DlgOptGrKeepSelection(uint32_t page) {
    for (int32_t code : {DLG_OPT_GR_RESOLUTION, DLG_OPT_GR_REFRESH, DLG_OPT_GR_MULTISAMPLE})
        if (const uint32_t list = Child(page, code))
            FrameSetUserValue(list, CtlDropListGetSelection(list));
}

// ---- applying ------------------------------------------------------------------------------
enum : uint32_t { APPLY_UNUSABLE = 0x1, APPLY_MODE_CHANGED = 0x2 };

// What the device is set to before an apply. Read at once: reading a metric applies the
// changes queued before it, which would validate the device halfway through.
struct DeviceState {
    // The window kind comes from the windowed metrics, and size, rate and lockable from the
    // full-screen ones, whichever mode is active. This lets an apply compare its target with that
    // mode's own settings.
    unsigned mode;
    uint32_t windowKind, width, height, refresh, lockable;
    uint32_t multiSample[GR_MODES];
};
DeviceState ReadDevice() {
    DeviceState s = {};
    s.mode = CurrentMode();
    s.windowKind = Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
    s.width = Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH);
    s.height = Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT);
    s.refresh = Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH);
    s.lockable = Metric(GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE);
    for (unsigned mode = 0; mode < GR_MODES; ++mode)
        s.multiSample[mode] = Metric(mode, GR_METRIC_MULTISAMPLE);
    return s;
}

// Brings the device to what the three lists show, touching only what differs, and returns APPLY_
// flags. With no entry or no device it returns 0, which DlgOptGrApply treats as an accepted
// change. Preferences are written along the way, before the validation at the end; DlgOptGrRevert
// comes back through here with the confirmed rows.
uint32_t DlgOptGrApplyMode(CDlgOptGr* gr) {
    const uint32_t page = gr->m_frameId;
    const uint32_t resIndex = CtlDropListGetSelection(Child(page, DLG_OPT_GR_RESOLUTION));
    ASSERTMSG(resIndex != CTL_DROPLIST_INDEX_NULL, "resIndex != CTL_DROPLIST_INDEX_NULL");
    const DlgOptGrMode* entry = EntryAt(gr, resIndex);
    const HGrDevice device = Device();
    if (!entry || !device)
        return 0;
    // Must come before the first SetMetric; see DeviceState.
    const DeviceState was = ReadDevice();
    uint32_t flags = 0;
    if (entry->mode == GR_MODE_WINDOWED) {
        // A new window kind raises no flag, so it is kept without a countdown.
        if (entry->windowKind != was.windowKind) {
            SetMetric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, entry->windowKind);
            PrefSetValue(VALUE_SCREEN_BORDERLESS, entry->windowKind);
        }
    } else {
        if (entry->width != was.width || entry->height != was.height) {
            SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, entry->width);
            SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, entry->height);
            // The next start opens in the size the player chose.
            PrefSetValue(VALUE_SCREEN_WIDTH, entry->width);
            PrefSetValue(VALUE_SCREEN_HEIGHT, entry->height);
            flags |= APPLY_MODE_CHANGED;
        }
        const uint32_t refresh = Child(page, DLG_OPT_GR_REFRESH);
        const uint32_t refreshIndex = CtlDropListGetSelection(refresh);
        ASSERTMSG(refreshIndex != CTL_DROPLIST_INDEX_NULL, "refreshIndex != CTL_DROPLIST_INDEX_NULL");
        // Repeats the assertion as a test, so that if execution goes on with nothing selected, the
        // rate is left as it is.
        if (refreshIndex != CTL_DROPLIST_INDEX_NULL) {
            // The rate is the item's value, not its row: with rates 0, 60 and 75, row 2 means 75.
            const uint32_t rate = CtlDropListGetItemValue(refresh, refreshIndex);
            if (rate != was.refresh) {
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH, rate);
                PrefSetValue(VALUE_REFRESH, rate);
                flags |= APPLY_MODE_CHANGED;
            }
        }
    }
    // The switch comes after the target mode's own size, rate or window kind has been set.
    if (was.mode != entry->mode) {
        GrDeviceSetMode(device, entry->mode);
        // The choice of a window or the full screen is what the next start opens in.
        PrefSetFlag(FLAG_WINDOWED, entry->mode == GR_MODE_WINDOWED ? 1 : 0);
        // Entering full screen needs confirmation even at an unchanged size and rate; returning to
        // a window does not.
        if (entry->mode == GR_MODE_FULLSCREEN)
            flags |= APPLY_MODE_CHANGED;
    }
    const uint32_t multi = Child(page, DLG_OPT_GR_MULTISAMPLE);
    const uint32_t multiSampleIndex = CtlDropListGetSelection(multi);
    ASSERTMSG(multiSampleIndex != CTL_DROPLIST_INDEX_NULL, "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
    if (multiSampleIndex != CTL_DROPLIST_INDEX_NULL) {
        const uint32_t level = CtlDropListGetItemValue(multi, multiSampleIndex);
        // Compared with the level of the mode being entered, which may differ from that of the
        // mode being left.
        if (level != was.multiSample[entry->mode]) {
            SetMetric(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
            // Uses the snapshot because calling Metric here would apply the changes queued so far,
            // before the validation below.
            if (was.lockable == 0)
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, level);
            PrefSetEnum(ENUM_MULTISAMPLE, (int32_t)level);
        }
    }
    // Tests the whole set of changes in one go, after the last of them is queued.
    if (!GrDeviceValidate(device))
        flags |= APPLY_UNUSABLE;
    return flags;
}

void DlgOptGrRevert(CDlgOptGr* gr) {
    const uint32_t page = gr->m_frameId;
    const uint32_t resolution = Child(page, DLG_OPT_GR_RESOLUTION);
    // The order matters: the resolution row decides which rates are listed, and the saved refresh
    // row counts only within that list. Row 2 may be 75 Hz for the confirmed size and not exist
    // for the refused one.
    Select(resolution, FrameGetUserValue(resolution));
    if (const DlgOptGrMode* entry = EntryAt(gr, FrameGetUserValue(resolution)))
        DlgOptGrFillRefresh(gr, *entry);
    const uint32_t refresh = Child(page, DLG_OPT_GR_REFRESH);
    Select(refresh, FrameGetUserValue(refresh));
    const uint32_t multi = Child(page, DLG_OPT_GR_MULTISAMPLE);
    Select(multi, FrameGetUserValue(multi));
    // Calls DlgOptGrApplyMode and not DlgOptGrApply, so going back starts no new countdown and a
    // failure here cannot revert again.
    if (DlgOptGrApplyMode(gr) & APPLY_UNUSABLE) {
        AlertRun(ConstTxtEmbGet(TXT_MODE_UNUSABLE), URL_MODE_UNUSABLE);
        EventQuit();
    }
}

void DlgOptGrApply(CDlgOptGr* gr) {
    const uint32_t page = gr->m_frameId;
    const uint32_t flags = DlgOptGrApplyMode(gr);
    if (flags & APPLY_UNUSABLE) {
        DlgOptGrRevert(gr);
        // The revert may have ended in the alert and EventQuit, so the page is checked before it
        // gets a new child. `page` was copied beforehand, which spares a read through `gr`, an
        // object destroyed with the page.
        if (!FrameIsValid(page))
            return;
        if (const uint32_t old = Child(page, DLG_OPT_GR_MESSAGE))
            FrameDestroy(old);
        // Lives on the stack and is passed by pointer, so it is good only until this function
        // returns.
        const DlgMsgCreate create = {TextMakeCoded(STR_MODE_REFUSED)};
        const uint32_t box = FrameCreate(page, MESSAGE_STYLES, DLG_OPT_GR_MESSAGE, UiDlgMsgProc, (void*)&create, nullptr);
        FrameSubclass(box, UiCtlDlgProc, 0);
        FrameSendMessage(box, 72, (void*)create.codedText, nullptr);
        FrameSendMessage(box, 77, (void*)TextMakeCoded(STR_OK), nullptr);
    } else if (flags & APPLY_MODE_CHANGED) {
        // A further mode change replaces the running countdown with a fresh one. This branch
        // leaves the saved rows alone, so refusing the new mode returns to the last confirmed one
        // and not to the one in between.
        if (const uint32_t old = Child(page, DLG_OPT_GR_TIMEOUT))
            FrameDestroy(old);
        const DlgMsgCreate create = {TextMakeCoded(STR_CONFIRM)};
        const uint32_t box =
            FrameCreate(page, COUNTDOWN_STYLES, DLG_OPT_GR_TIMEOUT, DlgTimeoutProc, (void*)&create, nullptr);
        FrameSubclass(box, UiCtlDlgProc, 0);
        FrameSendMessage(box, 76, (void*)TextMakeCoded(STR_REVERT), nullptr);
        FrameSendMessage(box, 78, (void*)TextMakeCoded(STR_KEEP), nullptr);
        // The answer comes later, as a notification from the DLG_OPT_GR_TIMEOUT child to
        // DlgOptGrOnNotify, which keeps or reverts the selection.
        DlgTimeoutStart(box, DLG_OPT_GR_TIMEOUT_SECONDS);
    } else {
        // Nothing here needs the player's consent, as with a new window kind or multisampling
        // level, so the choice counts as confirmed at once.
        DlgOptGrKeepSelection(page);
    }
}

// The device holds a separate set of metrics for each mode; writing both makes a setting survive a
// switch between window and full screen.
void SetBothModes(unsigned metric, uint32_t value) {
    SetMetric(GR_MODE_WINDOWED, metric, value);
    SetMetric(GR_MODE_FULLSCREEN, metric, value);
}

// ---- layout and messages -------------------------------------------------------------------
void DlgOptGrLayout(CDlgOptGr* gr) {
    using Ui::CLayout;
    const uint32_t page = gr->m_frameId;
    // All rows share the width of the widest label, the quality label included, so that the lists
    // and the slider start at the same x.
    float labelWidth = 0;
    for (const ListRow& row : s_lists)
        if (const uint32_t label = Child(page, row.labelCode))
            labelWidth = std::max(labelWidth, FrameCalcSize(label).x);
    if (const uint32_t label = Child(page, 4))
        labelWidth = std::max(labelWidth, FrameCalcSize(label).x);
    CLayout& layout = gr->m_layout;
    // The layout is rebuilt from nothing each time, as this also runs after a language change and
    // after child resizes.
    layout.Clear();
    layout.SetFrame(page);
    layout.BeginColumn(CLayout::PLACE_FILL, CLayout::PLACE_START, 0);
    layout.AddFrame(10, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    for (const ListRow& row : s_lists) {
        layout.AddCustom(ROW_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
        layout.BeginRow(CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
        // The exact width makes a column out of separate rows: a widest label of 90 gives every
        // label cell 100.
        layout.AddFrame(row.labelCode, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1)
            ->SetDims(FrameVec2{labelWidth + LABEL_CELL_EXTRA, 0}, CLayout::DIMS_EXACT);
        layout.AddFrame(row.listCode, CLayout::PLACE_FILL, CLayout::PLACE_CENTER, 1);
        layout.End();
    }
    layout.AddCustom(ROW_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
    layout.BeginRow(CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    layout.AddFrame(4, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1)
        ->SetDims(FrameVec2{labelWidth + LABEL_CELL_EXTRA, 0}, CLayout::DIMS_EXACT);
    // A column nested in the quality row puts the slider above its low and high captions. The
    // three End calls that follow close the caption row, this column and the quality row, in that
    // order.
    layout.BeginColumn(CLayout::PLACE_FILL, CLayout::PLACE_CENTER, 1);
    layout.AddFrame(DLG_OPT_GR_QUALITY, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    layout.BeginRow(CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    layout.AddFrame(5, CLayout::PLACE_START, CLayout::PLACE_START, 1);
    layout.AddFrame(6, CLayout::PLACE_END, CLayout::PLACE_START, 1);
    layout.End();
    layout.End();
    layout.End();
    layout.AddCustom(ROW_GAP * 3, CLayout::PLACE_CENTER, CLayout::PLACE_START);
    layout.AddFrame(DLG_OPT_GR_ADVANCED, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    layout.End();
    const FrameRect client = FrameGetClientRect(page);
    // Skips a page that has no area yet. Here y grows upwards, so the height is top minus bottom,
    // and the rectangle is moved to the origin.
    if (client.right > client.left && client.top > client.bottom)
        layout.Apply(FrameRect{0, 0, client.right - client.left, client.top - client.bottom});
    FrameRequestResize(page);
}

void DlgOptGrCreate(const FrameMsgHdr* hdr) {
    CDlgOptGr* gr = CtlInstanceCreate<CDlgOptGr>(hdr);
    if (!gr)
        return;
    const uint32_t page = hdr->frameId;
    FrameCreate(page, 0, 10, UiCtlHeaderTextProc, (void*)TextMakeCoded(STR_HEADER), u"TxtHeader");
    for (const Label& label : s_labels)
        FrameCreate(page, label.styles, label.code, CtlTextProc, (void*)TextMakeCoded(label.string), label.name);
    for (const ListRow& row : s_lists)
        FrameCreate(page, CTL_STYLE_TABSTOP, row.listCode, UiCtlDropListProc, nullptr, row.name);
    // Slider positions run from 0 to 3, one for each row of s_presets.
    CtlSliderRange range = {0, (int32_t)QUALITY_PRESETS - 1};
    FrameCreate(page, CTL_STYLE_TABSTOP, DLG_OPT_GR_QUALITY, UiCtlSliderProc, &range, u"SliderQuality");
    FrameCreate(page, 0, DLG_OPT_GR_ADVANCED, DlgOptGrAdvancedProc, nullptr, u"Advanced");

    // Without these subscriptions the language, input mode and scale cases in DlgOptGrProc would
    // depend on messages the page did not ask for.
    FrameSubscribe(page, FRAME_MSG_LANGUAGE);
    FrameSubscribe(page, FRAME_MSG_INPUT_MODE);
    FrameSubscribe(page, FRAME_MSG_SCALE);

    const HGrDevice device = Device();
    // Without a device the caps are 0, which leaves only the option that needs no capability.
    const uint32_t caps = device ? GrDeviceGetMetric(device, GR_METRIC_CAPS) : 0;
    const uint32_t multi = Child(page, DLG_OPT_GR_MULTISAMPLE);
    for (const MultiSampleOption& option : s_multiSampleOptions) {
        if (option.capability && !(caps & option.capability))
            continue;
        // The count before the insertion is the row the new item gets, so this must come before
        // the add.
        gr->m_multiSampleMap[option.level] = CtlDropListGetCount(multi);
        CtlDropListAddItem(multi, TextMakeCoded(option.string), option.level);
    }
    FillUiScale(page);
    // The mode list and the multisampling map must exist before the current settings can be
    // selected in them. Saving comes last, so that the first revert has the device's starting
    // state to return to.
    DlgOptGrBuildModeList(gr);
    DlgOptGrSelectCurrent(gr);
    DlgOptGrKeepSelection(page);
}

void DlgOptGrOnNotify(CDlgOptGr* gr, const FrameMsgNotify* n) {
    const uint32_t page = gr->m_frameId;
    const int32_t code = n->childCode;
    if (n->notifyId == NOTIFY_RESIZED) {
        // Only children with codes below DLG_OPT_GR_TIMEOUT matter to the layout. The timer puts
        // the work off, so several labels resizing together cause one relayout instead of one
        // each.
        if (code < DLG_OPT_GR_TIMEOUT && !gr->m_relayoutPending) {
            gr->m_relayoutPending = true;
            FrameSetTimer(page, RELAYOUT_TIMER, 0);
        }
        return;
    }
    switch (code) {
        case DLG_OPT_GR_ADVANCED:
            // Reads the settings back from the device and the map, which moves the slider to match
            // what is now in force.
            if (n->notifyId == NOTIFY_SELECTED)
                DlgOptGrSelectCurrent(gr);
            break;
        case DLG_OPT_GR_TIMEOUT:
            if (n->notifyId == DLG_MSG_NOTIFY_YES)
                DlgOptGrKeepSelection(page);
            else if (n->notifyId == DLG_MSG_NOTIFY_NO)
                DlgOptGrRevert(gr);
            break;
        case DLG_OPT_GR_RESOLUTION:
            if (n->notifyId == NOTIFY_SELECTED) {
                // The rates of the new size must be listed before the apply, which reads the
                // selected rate from that list. A new size therefore starts at its default rate.
                if (const DlgOptGrMode* entry = EntryAt(gr, (uint32_t)(uintptr_t)n->notifyData))
                    DlgOptGrFillRefresh(gr, *entry);
                DlgOptGrApply(gr);
            }
            break;
        case DLG_OPT_GR_REFRESH:
        case DLG_OPT_GR_MULTISAMPLE:
            if (n->notifyId == NOTIFY_SELECTED)
                DlgOptGrApply(gr);
            break;
        case DLG_OPT_GR_QUALITY:
            if (n->notifyId == NOTIFY_SLIDER_MOVED)
                DlgOptGrSetQuality(page, (uint32_t)(uintptr_t)n->notifyData);
            break;
        case DLG_OPT_GR_UI_SCALE:
            if (n->notifyId == NOTIFY_SELECTED) {
                const uint32_t list = n->childId;
                const uint32_t index = (uint32_t)(uintptr_t)n->notifyData;
                // Guards the value lookup against a row the list does not have.
                if (index < CtlDropListGetCount(list)) {
                    const int32_t scale = (int32_t)CtlDropListGetItemValue(list, index);
                    FrameSetTextScale(scale);
                    PrefSetEnum(ENUM_UI_SCALE, scale);
                }
            }
            break;
        default:
            break;
    }
}

} // namespace

// ---- the mode list ---------------------------------------------------------------------------
void DlgOptGrBuildModes(DlgOptGrModeQuery query, void* user, DlgOptGrModeList* out) {
    // Each mode refers to a slice of one flat rate array through refreshFirst and refreshCount.
    // With three windowed entries the array starts 0, 0, 0, and a first size with rates 0, 60 and
    // 75 gets refreshFirst 3 and refreshCount 3.
    out->modes.clear();
    out->rates.clear();
    for (uint32_t kind = 0; kind < DLG_OPT_GR_WINDOWED_ENTRIES; ++kind) {
        // The array's size is read before the push below, so it is the index of this entry's own
        // rate.
        out->modes.push_back(DlgOptGrMode{GR_MODE_WINDOWED, kind, 0, 0, (uint32_t)out->rates.size(), 1});
        out->rates.push_back(0);
    }
    // Sizes in the order the adapter first lists them, each with its rates.
    struct Group {
        uint32_t width, height;
        std::vector<uint32_t> rates;
    };
    std::vector<Group> groups;
    // Holds indices into `groups` and not pointers, because the vector may move its elements as it
    // grows.
    std::unordered_map<uint64_t, size_t> bySize;
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    // Ends when the query returns 0 or at the fixed limit, so a query that never fails cannot loop
    // forever.
    for (unsigned index = 0; index < DLG_OPT_GR_MAX_QUERIED_MODES && query(user, index, &width, &height, &bits, &rate);
         ++index) {
        if (bits < 24 || width < 800 || height < 600)
            continue;
        // Width in the upper 32 bits and height in the lower give each size its own key, so 1280 x
        // 1024 and 1024 x 1280 stay apart. The cast must come before the shift.
        const uint64_t key = (uint64_t)width << 32 | height;
        // If the size is already known, emplace changes nothing and returns the existing group's
        // index. Otherwise it stores groups.size(), the index the push below fills.
        auto [at, added] = bySize.emplace(key, groups.size());
        if (added)
            groups.push_back(Group{width, height, {0}}); // 0: the adapter's default rate
        groups[at->second].rates.push_back(rate);
    }
    for (Group& group : groups) {
        // A rate listed for several depths is one choice.
        std::sort(group.rates.begin(), group.rates.end());
        // std::unique drops only neighbouring duplicates, hence the sort before it: 0, 60, 75, 60
        // becomes 0, 60, 75. The sort also keeps 0 in front, which DlgOptGrFillRefresh relies on
        // for its default row.
        group.rates.erase(std::unique(group.rates.begin(), group.rates.end()), group.rates.end());
        out->modes.push_back(DlgOptGrMode{GR_MODE_FULLSCREEN, 0, group.width, group.height,
                                          (uint32_t)out->rates.size(), (uint32_t)group.rates.size()});
        out->rates.insert(out->rates.end(), group.rates.begin(), group.rates.end());
    }
    // The windowed entries stay out of the sort because their rows must match s_windowedLabels.
    // Moving modes does not disturb the rates, as each mode carries its own slice. Equal widths go
    // by height, so 1280 x 720 comes before 1280 x 1024.
    std::sort(out->modes.begin() + DLG_OPT_GR_WINDOWED_ENTRIES, out->modes.end(),
              [](const DlgOptGrMode& a, const DlgOptGrMode& b) {
                  return a.width != b.width ? a.width < b.width : a.height < b.height;
              });
}

bool DlgOptGrPostProcAvailable() {
    return PostProcCanEnable();
}

void DlgOptGrSetQuality(uint32_t page, uint32_t position) {
    ASSERTMSG(position < QUALITY_PRESETS, "No valid case for switch variable 'quality'");
    // The position is unsigned, so this one test also stops a negative value cast on the way in.
    if (position >= QUALITY_PRESETS)
        return;
    const QualityPreset& p = s_presets[position];
    // Most settings are set twice: in the running engine for an immediate effect, and in the
    // preferences to be stored. The two must carry the same value.
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, p.terrain);
    PrefSetEnum(ENUM_TERRAIN, (int32_t)p.terrain);
    MapSetPref(MAP_PREF_REFLECTIONS, p.reflections);
    PrefSetEnum(ENUM_REFLECTIONS, (int32_t)p.reflections);
    SetBothModes(GR_METRIC_SHADER_DETAIL, p.shader);
    PrefSetEnum(ENUM_SHADER, (int32_t)p.shader);
    SetBothModes(GR_METRIC_ANISOTROPY, p.textureFilter);
    PrefSetValue(VALUE_TEXTURE_FILTER, p.textureFilter);
    AvSetPref(AV_PREF_SHADOWS, p.shadows);
    PrefSetEnum(ENUM_SHADOWS, (int32_t)p.shadows);
    SetBothModes(GR_METRIC_MIN_LOD, p.textureLod);
    PrefSetValue(VALUE_TEXTURE_LOD, p.textureLod);
    if (p.postProcess)
        PostProcEnable();
    else
        PostProcDisable();
    PrefSetFlag(FLAG_POST_PROCESS, p.postProcess ? 1 : 0);
    // Only the preference is written here; this setting has no live counterpart in this function.
    PrefSetFlag(FLAG_PLAYER_RESOLUTION, p.playerResolution);
    // Comes after the map preferences above have been set, so that it works with the new values.
    MapApplyTerrainPrefs();
    // The advanced panel shows the same settings one by one and must read them again. The page may
    // lack the panel, in which case there is nothing to tell.
    if (const uint32_t advanced = FrameGetChild(page, DLG_OPT_GR_ADVANCED))
        FrameSendMessage(advanced, DLG_OPT_GR_ADV_MSG_READ, nullptr, nullptr);
}

int32_t DlgOptGrProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DlgOptGrCreate(hdr);
            // The instance is fetched again because DlgOptGrCreate can return without having made
            // one.
            if (CDlgOptGr* gr = CtlInstanceGet<CDlgOptGr>(hdr))
                DlgOptGrLayout(gr);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CDlgOptGr>(hdr);
            break;
        case FRAME_MSG_NOTIFY:
            if (CDlgOptGr* gr = CtlInstanceGet<CDlgOptGr>(hdr); gr && msg)
                DlgOptGrOnNotify(gr, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            // Returns the size calculation's own result, so this message does not reach
            // FrameDefProc.
            return CtlInstanceCalcSize(hdr, msg, result);
        case FRAME_MSG_TIMER:
            if (CDlgOptGr* gr = CtlInstanceGet<CDlgOptGr>(hdr);
                gr && msg && ((const FrameMsgTimer*)msg)->code == RELAYOUT_TIMER) {
                // Cleared before the layout runs, so that a resize the layout itself causes can
                // set the timer again.
                gr->m_relayoutPending = false;
                DlgOptGrLayout(gr);
            }
            break;
        case FRAME_MSG_INPUT_MODE:
            // Only the multisampling list is brought up to date after a device reset; the other
            // selections stay as they are.
            if (CDlgOptGr* gr = CtlInstanceGet<CDlgOptGr>(hdr);
                gr && msg && ((const FrameMsgInputMode*)msg)->newMode == INPUT_MODE_DEVICE_RESET)
                SelectMultiSample(gr);
            break;
        case FRAME_MSG_SCALE:
            FillUiScale(hdr->frameId);
            break;
        case FRAME_MSG_LANGUAGE:
            // Translated labels have new widths, so the shared label column must be measured
            // again.
            if (CDlgOptGr* gr = CtlInstanceGet<CDlgOptGr>(hdr))
                DlgOptGrLayout(gr);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
