// UiStandIn: STAND-IN for the game UI shell's services to the application core (see
// Ui.h). The frame-rate rule is the shell's own; the display figures and the
// frame-rate preference come from a seam until graphics and preferences exist, and
// the start, end and root-frame calls are recorded and succeed. Replaced by the UI
// shell module.
#include "Game/Ui/Ui.h"

#include "Engine/Event/Event.h"
#include "Game/Param/Param.h"

namespace {

constexpr uint32_t UI_FPS_MIN = 15;
constexpr uint32_t UI_FPS_MAX = 400;
constexpr uint32_t UI_FPS_DEFAULT_REFRESH = 60;

UiStandInDisplay s_display;
UiStandInCalls s_calls;

// The limit of the frame-rate preference, or 0 for none.
uint32_t PrefLimit() {
    switch (s_display.frameRatePref) {
        case 1:
            return 30;
        case 2:
            return 60;
        case 3:
            return s_display.refreshRate ? s_display.refreshRate : UI_FPS_DEFAULT_REFRESH;
        default:
            return 0;
    }
}

} // namespace

bool UiStartup(LogQueue* logQueue, const void* startRecord) {
    ++s_calls.startups;
    s_calls.logQueue = logQueue;
    s_calls.startRecord = startRecord;
    return true;
}

void UiShutdown() {
    ++s_calls.shutdowns;
}

void UiCreateRootFrame() {
    ++s_calls.rootFrames;
}

uint32_t UiApplyFpsLimit(uint32_t cap) {
    uint32_t rate = cap ? cap : UI_FPS_MAX;
    uint32_t limit = ParamGetValue(PARAM_VALUE_FPS);
    if (!limit)
        limit = PrefLimit();
    if (limit && limit < rate)
        rate = limit;
    if (!rate)
        rate = UI_FPS_MAX;
    if (rate < UI_FPS_MIN)
        rate = UI_FPS_MIN;
    if (rate > UI_FPS_MAX)
        rate = UI_FPS_MAX;
    // Presenting in step with the display paces the frames already.
    if (s_display.deviceExists && rate >= s_display.refreshRate && s_display.presentsInStep)
        rate = 0;
    EventSetFrameRate(rate);
    return rate;
}

void UiStandInSetDisplay(const UiStandInDisplay* display) {
    s_display = display ? *display : UiStandInDisplay{};
}

const UiStandInCalls* UiStandInGetCalls() {
    return &s_calls;
}

void UiStandInReset() {
    s_calls = UiStandInCalls{};
    s_display = UiStandInDisplay{};
}
