// PlatWindowMonitor: the model's one monitor (the screen) and its work area.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

namespace {

bool s_workSet;
int32_t s_work[4];

} // namespace

uintptr_t PlatWindowMonitorFromWindow(uint32_t window) {
    return PlatWindowIsWindow(window) ? PLAT_MONITOR_PRIMARY : 0;
}

bool PlatWindowGetMonitorInfo(uintptr_t monitor, int32_t full[4], int32_t work[4]) {
    if (monitor != PLAT_MONITOR_PRIMARY)
        return false;
    int width, height;
    PlatWindowGetScreenSize(&width, &height);
    const int32_t screen[4] = {0, 0, width, height};
    for (unsigned i = 0; i < 4; ++i) {
        full[i] = screen[i];
        work[i] = s_workSet ? s_work[i] : screen[i];
    }
    return true;
}

void PlatWindowSetWorkArea(int left, int top, int right, int bottom) {
    s_workSet = true;
    s_work[0] = left;
    s_work[1] = top;
    s_work[2] = right;
    s_work[3] = bottom;
}

void PlatWindowMonitorReset() {
    s_workSet = false;
}
