// PlatWindowMonitor: the model's one monitor (the screen) and its work area.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include <map>

// Describes one monitor and keeps each window's style, topmost flag, parent and size limits in a
// map keyed by window. Outer rectangles are not stored: they are the client rectangle plus the
// frame of the style last laid out, so a new style alters them only once a frame change or a move
// lays the client area out again. Entries appear when a setter first touches a known window;
// getters that find none answer zeros or false. Resetting the monitor also clears the map.
void PlatWindowGeometryReset();

namespace {

// While false, the work area follows the current screen size and s_work is not read.
bool s_workSet;
int32_t s_work[4];

} // namespace

uintptr_t PlatWindowMonitorFromWindow(uint32_t window) {
    return PlatWindowIsWindow(window) ? PLAT_MONITOR_PRIMARY : 0;
}

// For any other monitor handle both output rectangles are left untouched.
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

// The rectangle is kept as given, without clipping to the screen, until PlatWindowMonitorReset.
void PlatWindowSetWorkArea(int left, int top, int right, int bottom) {
    s_workSet = true;
    s_work[0] = left;
    s_work[1] = top;
    s_work[2] = right;
    s_work[3] = bottom;
}

void PlatWindowMonitorReset() {
    s_workSet = false;
    PlatWindowGeometryReset();
}

// ---- styles and frames --------------------------------------------------------------------------

namespace {

struct Geometry {
    uint32_t style = 0;
    uint32_t framedStyle = 0; // the style the client area was last laid out for
    bool topmost = false;
    uint32_t parent = 0;
    // Order: minimum width, minimum height, maximum width, maximum height; 0 where no limit is
    // set.
    int limits[4] = {0, 0, 0, 0}; // smallest and largest client size the user may size to
};
std::map<uint32_t, Geometry> s_geometry;

// left, top, right, bottom frame widths of a style.
void Frame(uint32_t style, int32_t frame[4]) {
    // Every bit of the caption mask must be set; a style with only some of them gets no frame.
    const bool framed = (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION;
    frame[0] = frame[2] = framed ? PLAT_FRAME_SIDE : 0;
    frame[1] = framed ? PLAT_FRAME_TOP : 0;
    frame[3] = framed ? PLAT_FRAME_BOTTOM : 0;
}

bool ClientRect(uint32_t window, int32_t rect[4]) {
    int width = 0, height = 0, x = 0, y = 0;
    if (!PlatWindowGetClientSize(window, &width, &height) || !PlatWindowClientToScreen(window, &x, &y))
        return false;
    rect[0] = x;
    rect[1] = y;
    rect[2] = x + width;
    rect[3] = y + height;
    return true;
}

} // namespace

uint32_t PlatWindowGetStyle(uint32_t window) {
    auto it = s_geometry.find(window);
    return it == s_geometry.end() ? 0 : it->second.style;
}

void PlatWindowSetStyle(uint32_t window, uint32_t style) {
    if (PlatWindowIsWindow(window))
        s_geometry[window].style = style;
}

bool PlatWindowSetWindowPos(uint32_t window, intptr_t insertAfter, uint32_t flags) {
    if (!PlatWindowIsWindow(window))
        return false;
    Geometry& geometry = s_geometry[window];
    // Any other insertAfter value leaves the topmost flag as it was.
    if (insertAfter == PLAT_HWND_TOPMOST || insertAfter == PLAT_HWND_NOTOPMOST)
        geometry.topmost = insertAfter == PLAT_HWND_TOPMOST;
    if (flags & PLAT_SWP_FRAMECHANGED) {
        int32_t outer[4];
        // Must come before framedStyle changes, because the outer rectangle is computed from it.
        // The outer rectangle then stays put and the client area gives way: with frames of 8 at
        // the sides, 31 on top and 8 below, a frameless 800x600 window gets a 784x561 client area.
        PlatWindowGetWindowRect(window, outer);
        geometry.framedStyle = geometry.style;
        int32_t frame[4];
        Frame(geometry.style, frame);
        PlatWindowSetClientRect(window, outer[0] + frame[0], outer[1] + frame[1],
                                outer[2] - outer[0] - frame[0] - frame[2], outer[3] - outer[1] - frame[1] - frame[3]);
    }
    return true;
}

bool PlatWindowIsTopmost(uint32_t window) {
    auto it = s_geometry.find(window);
    return it != s_geometry.end() && it->second.topmost;
}

uint32_t PlatWindowSetParent(uint32_t window, uint32_t parent) {
    // A parent of 0 detaches the window. The result 0 can mean a refused call or no previous
    // parent.
    if (!PlatWindowIsWindow(window) || (parent && (parent == window || !PlatWindowIsWindow(parent))))
        return 0;
    Geometry& geometry = s_geometry[window];
    const uint32_t previous = geometry.parent;
    geometry.parent = parent;
    return previous;
}

uint32_t PlatWindowGetParent(uint32_t window) {
    auto it = s_geometry.find(window);
    return it == s_geometry.end() ? 0 : it->second.parent;
}

bool PlatWindowGetWindowRect(uint32_t window, int32_t rect[4]) {
    int32_t client[4];
    if (!ClientRect(window, client))
        return false;
    int32_t frame[4];
    auto it = s_geometry.find(window);
    Frame(it == s_geometry.end() ? 0 : it->second.framedStyle, frame);
    rect[0] = client[0] - frame[0];
    rect[1] = client[1] - frame[1];
    rect[2] = client[2] + frame[2];
    rect[3] = client[3] + frame[3];
    return true;
}

bool PlatWindowMoveWindow(uint32_t window, int x, int y, int width, int height) {
    if (!PlatWindowIsWindow(window))
        return false;
    Geometry& geometry = s_geometry[window];
    geometry.framedStyle = geometry.style;
    int32_t frame[4];
    Frame(geometry.style, frame);
    const int clientWidth = width - frame[0] - frame[2], clientHeight = height - frame[1] - frame[3];
    // A requested size smaller than the frame gives an empty client area, not a negative one.
    PlatWindowSetClientRect(window, x + frame[0], y + frame[1], clientWidth > 0 ? clientWidth : 0,
                            clientHeight > 0 ? clientHeight : 0);
    // Carries the client origin, not the outer corner. The 16-bit casts keep a negative x out of
    // the y half: x -8 and y 31 pack to 0x001FFFF8.
    PlatWindowSendMessage(window, PLAT_WM_MOVE, 0,
                          (intptr_t)((uint32_t)(uint16_t)(x + frame[0]) | (uint32_t)(uint16_t)(y + frame[1]) << 16));
    PlatWindowSendMessage(window, PLAT_WM_SIZE, 0,
                          (intptr_t)((uint32_t)(uint16_t)clientWidth | (uint32_t)(uint16_t)clientHeight << 16));
    return true;
}

bool PlatWindowSetSizeLimits(uint32_t window, int minWidth, int minHeight, int maxWidth, int maxHeight) {
    if (!PlatWindowIsWindow(window))
        return false;
    int* limits = s_geometry[window].limits;
    const int given[4] = {minWidth, minHeight, maxWidth, maxHeight};
    bool changed = false;
    for (unsigned i = 0; i < 4; ++i) {
        // Compared after negatives become 0 and before the store, so repeating the same limits
        // does not notify the presenter.
        changed = changed || limits[i] != (given[i] > 0 ? given[i] : 0);
        limits[i] = given[i] > 0 ? given[i] : 0;
    }
    if (changed)
        PresenterWindowChanged(window);
    return true;
}

bool PlatWindowGetSizeLimits(uint32_t window, int limits[4]) {
    auto it = s_geometry.find(window);
    for (unsigned i = 0; i < 4; ++i)
        limits[i] = it == s_geometry.end() ? 0 : it->second.limits[i];
    // The array is filled even when the answer is false, which means that no limit is set.
    return it != s_geometry.end() && (limits[0] || limits[1] || limits[2] || limits[3]);
}

void PlatWindowGeometryReset() {
    s_geometry.clear();
}
