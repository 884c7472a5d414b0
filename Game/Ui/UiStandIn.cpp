// UiStandIn: STAND-IN for the game UI shell's services to the application core (see
// Ui.h). The frame-rate rule, the mapping tables of the UI's value prefs and the
// once-a-frame hardware self-test of the "stress" option, the network client's
// per-frame flush tick, the downloader's and the sound system's per-frame update are
// the shell's own; the start, end and root-frame calls are logged, recorded and
// succeed. Replaced by the UI shell module.
#include "Game/Ui/Ui.h"

#include "Base/Os/Posix/HwTest.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"

namespace {

constexpr uint32_t UI_FPS_MIN = 15;
constexpr uint32_t UI_FPS_MAX = 400;
constexpr uint32_t UI_FPS_DEFAULT_REFRESH = 60;
constexpr uint32_t UI_NET_FLUSH_MS = 16;

UiStandInCalls s_calls;
bool s_stressRegistered;
bool s_flushRegistered;
UiHwTestRunProc s_hwTestRun = HwTestRun;
UiHwTestFailProc s_hwTestFail = HwTestFail;

// Internal values of the lists and the forms the account blob keeps. The first pair
// of each table is the default and stores as itself.
const PrefMapping s_autoTournPartySort[] = {{0, 0}, {1, 3}, {2, 4}};
const PrefMapping s_skillListFilterRarity[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}};
const PrefMapping s_skillListSortMethod[] = {{0, 0}, {1, 5}, {2, 2}};
const PrefMapping s_skillListViewMode[] = {{0, 0}, {1, 1}, {2, 7}};

template <unsigned N>
const PrefMapping* Table(const PrefMapping (&table)[N], unsigned* count) {
    *count = N;
    return table;
}

const PrefMapping* GetPrefMapping(unsigned pref, unsigned* count) {
    switch (pref) {
        case PREF_VALUE_AUTO_TOURN_PARTY_SORT:
            return Table(s_autoTournPartySort, count);
        case PREF_VALUE_SKILL_LIST_FILTER_RARITY:
            return Table(s_skillListFilterRarity, count);
        case PREF_VALUE_SKILL_LIST_SORT_METHOD:
            return Table(s_skillListSortMethod, count);
        case PREF_VALUE_SKILL_LIST_VIEW_MODE:
            return Table(s_skillListViewMode, count);
        default:
            *count = 0;
            return nullptr;
    }
}

// Once a frame with "stress": the self-test gets the option's value as its budget in
// milliseconds (bounded by the self-test); a failed test ends the program with the
// malfunction message.
void OnFrameStress(EventDispatch*, const void*) {
    if (!s_hwTestRun(ParamGetValue(PARAM_VALUE_STRESS)))
        s_hwTestFail();
}

// Once a frame: the network client's send queue flushes at its interval, and on the
// interactive context the downloader sends its batch and runs the archive work and
// the sound system runs its frame while no map is loaded (a map's update runs it, and
// sound must step once a frame).
void OnFrameFlush(EventDispatch*, const void*) {
    GcFlushTick(UI_NET_FLUSH_MS);
    if (PropIsInteractive()) {
        DownloadUpdate();
        if (!MapIsCreated())
            SndUpdate();
    }
}

} // namespace

void UiRegisterPrefMappings() {
    PrefRegisterUiMappingProc(GetPrefMapping);
}

bool UiStartup(LogQueue* logQueue, const void* startRecord) {
    ++s_calls.startups;
    s_calls.logQueue = logQueue;
    s_calls.startRecord = startRecord;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiStartup");
    if (ParamGetValue(PARAM_VALUE_STRESS) && !s_stressRegistered) {
        EventRegisterHandler(EVENT_FRAME, OnFrameStress, 0);
        // A quit (a signal, the window closed) must not wait for a frame's slice.
        HwTestSetStopProc(EventQuitPending);
        s_stressRegistered = true;
    }
    // The flush tick belongs to the game context; a start outside one has no frames.
    if (!s_flushRegistered && PropContextGet()) {
        EventRegisterHandler(EVENT_FRAME, OnFrameFlush, 0);
        s_flushRegistered = true;
    }
    return true;
}

void UiShutdown() {
    ++s_calls.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiShutdown");
    if (s_stressRegistered) {
        EventUnregisterHandler(EVENT_FRAME, OnFrameStress);
        HwTestSetStopProc(nullptr);
        s_stressRegistered = false;
    }
    if (s_flushRegistered) {
        EventUnregisterHandler(EVENT_FRAME, OnFrameFlush);
        s_flushRegistered = false;
    }
}

void UiCreateRootFrame() {
    ++s_calls.rootFrames;
    LogMsgAnsi(LOG_DEBUG, "Ui: UiCreateRootFrame");
}

uint32_t UiApplyFpsLimit(uint32_t cap) {
    ++s_calls.fpsLimitCalls;
    s_calls.lastFpsCap = cap;
    uint32_t rate = cap ? cap : UI_FPS_MAX;
    const HGrDevice device = GrDeviceGetDefault();
    uint32_t refresh = device ? GrDeviceGetMetric(device, GR_METRIC_DISPLAY_REFRESH) : 0;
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
    // Presenting in step with the display paces the frames already.
    if (device && rate >= refresh && GrDeviceGetMetric(device, GR_METRIC_VSYNC))
        rate = 0;
    EventSetFrameRate(rate);
    return rate;
}

const UiStandInCalls* UiStandInGetCalls() {
    return &s_calls;
}

void UiStandInSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail) {
    s_hwTestRun = run ? run : HwTestRun;
    s_hwTestFail = fail ? fail : HwTestFail;
}

void UiStandInReset() {
    s_calls = UiStandInCalls{};
    s_stressRegistered = false;
    s_flushRegistered = false;
}

// ---- interface sounds and the interface language ---------------------------------------

namespace {
int32_t s_uiLanguage;
}

HSound UiPlaySound(const char16_t* fileName, uint32_t flag) {
    return SndPlay(fileName, flag ? 0x2062 : 0x2042);
}

int32_t UiLanguageGet(uint32_t use) {
    return s_uiLanguage;
}

void UiStandInSetLanguage(int32_t language) {
    s_uiLanguage = language;
}
