// Dx9Window: the game window. It is created with the device context, kept in step
// with the core's three display modes (full screen, hidden, windowed), and its
// messages add presentation behaviour (moving, sizing, display changes, the
// Alt+Enter and maximise switches to full screen) before every message goes on to
// the platform input layer.
//
// Guarantees: an update never nests (a nested one is reported and refused); while an
// update or a destruction runs, window messages write no metrics; a failed switch to
// full screen falls back to the default refresh rate and then to the previous mode;
// the last shown game window to go posts quit and puts the priority back to normal.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"

#include <cstring>
#include <vector>

namespace {

// Raised for the length of IDxDeviceUpdate, and by callers of IDxDeviceSetUpdating. Move and size
// messages then leave the metrics alone, and a display change only leaves its flags behind. There
// is one flag for the process, so an update of one context also silences the messages of another
// context's window.
uint32_t s_updating;
// The number of contexts whose mode is not hidden. A mode change must subtract under the old mode
// and add under the new one, or the quit in the destroy message comes too early or not at all.
uint32_t s_shownCount;
// Written by IDxDeviceCreateWindow before the class is registered. Its top bit picks the narrow
// calls, both for the class and for the default window procedure.
uint32_t s_versionWord;

constexpr char16_t kClassName[] = u"Tolhaven_Dx_Window_Class";
// Any one of these bits (0x2000, 0x800, 0x200, 0x100, 0x80, 0x8, 0x4, 0x1) sends an update down
// the path that restyles the window and resets the device. Bits outside it, such as 0x10, 0x400 or
// 0x1000, do not by themselves.
constexpr uint32_t kFullPathFlags = 0x2B8D;
// All three bits lie inside kFullPathFlags, so a display change resets the device. Its 0x2000 also
// has the clip planes, cursor, gamma and viewport applied again.
constexpr uint32_t kDisplayChangeFlags = 0x2005;

// Reads devMode at the moment of the call, so the order around a mode change matters: -1 before
// the write, +1 after it. From windowed to hidden, the first call counts down and the second does
// nothing. The count stops at zero instead of wrapping.
void CountShown(const DxContext* context, int delta) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    if (delta > 0)
        ++s_shownCount;
    else if (s_shownCount)
        --s_shownCount;
}

// Another program's window that would stand in front of the game.
void HideForeignWindow() {
    uint32_t found = 0;
    PlatWindowEnum(
        [](void* context, const PlatWindowInfo& info) {
            const char16_t mom[] = u"MOM Class";
            // The comparison takes in the terminator, ten units in all, so a longer name with the
            // same beginning does not match. It ends at the first difference and so does not read
            // past the end of a shorter name.
            for (unsigned i = 0; i < sizeof(mom) / sizeof(mom[0]); ++i)
                if (info.className[i] != mom[i])
                    return true;
            *(uint32_t*)context = info.id;
            return false;
        },
        &found);
    if (!found)
        return;
    PlatWindowShow(found, false);
    PlatWindowSendMessage(found, PLAT_WM_DESTROY, 0, 0);
    PlatWindowSendMessage(found, PLAT_WM_NCDESTROY, 0, 0);
}

// The class of the game window, registered once per process: narrow calls on Windows
// 95, 98 and Me, wide ones otherwise. Its cursor is fully transparent (the game draws
// its own or sets the hardware one) and lives as long as the class.
void RegisterClass() {
    // A second window in the same process finds the class already there and shares it, cursor
    // included.
    PlatWindowClass existing;
    if (PlatWindowGetClass(kClassName, &existing))
        return;
    const int width = PlatWindowGetSystemMetrics(PLAT_SM_CXCURSOR),
              height = PlatWindowGetSystemMetrics(PLAT_SM_CYCURSOR);
    // One bit per pixel, rounded up to whole bytes and then to four bytes: a width of 32 gives 4
    // bytes a row, a width of 48 gives 6 and then 8.
    const size_t rowBytes = ((size_t)(width + 7) / 8 + 3) / 4 * 4;
    // A set AND bit keeps the screen pixel and a clear XOR bit leaves it unchanged, which is what
    // makes every pixel transparent.
    std::vector<uint8_t> andPlane(rowBytes * height, 0xFF), xorPlane(rowBytes * height, 0);
    const uintptr_t cursor = PlatWindowCreateCursor(0, 0, width, height, andPlane.data(), xorPlane.data());
    uintptr_t icon = PlatWindowLoadIcon(false, 1);
    if (!icon)
        icon = PlatWindowLoadIcon(true, PLAT_IDI_WINLOGO);
    const bool narrow = (s_versionWord & 0x80000000) != 0;
    // Once registration succeeds the cursor belongs to the class. Only a failure leaves it without
    // an owner, so only then is it destroyed here.
    if (!PlatWindowRegisterClass(kClassName, !narrow, PLAT_CS_VREDRAW | PLAT_CS_HREDRAW | PLAT_CS_DBLCLKS, icon,
                                 cursor))
        PlatWindowDestroyCursor(cursor);
}

// The pointer is stored when PLAT_WM_CREATE arrives. The window procedure therefore checks for
// null before it uses the context.
DxContext* ContextOf(uint32_t window) {
    return (DxContext*)PlatWindowGetUserData(window);
}

// Coordinates in a message are signed 16-bit halves. A window left of or above the primary monitor
// has negative ones: 0xFFF6 must become -10, not 65526.
int16_t LowWord(intptr_t value) {
    return (int16_t)(value & 0xFFFF);
}

int16_t HighWord(intptr_t value) {
    return (int16_t)((value >> 16) & 0xFFFF);
}

// Switches the core to a mode and updates; false when the update failed.
bool SwitchMode(DxContext* context, unsigned mode) {
    // The update reads its mode back from the core, so the core has to be told first. The 0x80 bit
    // forces the full path and a fresh display mode query even when nothing else is pending.
    DxSetCoreMode(context, mode, 0);
    return IDxDeviceUpdate(context, context->pendingFlags | 0x80) != 0;
}

// Does nothing for a hidden window. Going to full screen takes up to three updates: with the set
// refresh rate, with rate 0, and back to the old mode. Going to windowed is tried once, with no
// fallback.
void AltEnter(DxContext* context) {
    const unsigned old = context->devMode;
    if (old != GR_MODE_FULLSCREEN && old != GR_MODE_WINDOWED)
        return;
    const unsigned target = old == GR_MODE_FULLSCREEN ? GR_MODE_WINDOWED : GR_MODE_FULLSCREEN;
    if (SwitchMode(context, target) || target != GR_MODE_FULLSCREEN)
        return;
    // The mode's refresh rate may be what the display refuses: try its default.
    uint32_t refresh = 0;
    DxGetMetric(context, GR_METRIC_REFRESH, &refresh);
    DxSetMetric(context, target, GR_METRIC_REFRESH, 0, 0);
    if (SwitchMode(context, target))
        return;
    // The rate is put back before the return to the old mode, so a refused switch does not cost
    // full screen its configured refresh rate.
    DxSetMetric(context, target, GR_METRIC_REFRESH, refresh, 0);
    SwitchMode(context, old);
}

void Maximize(DxContext* context, uint32_t window) {
    // The restore has to come first: an update of a minimised window skips the restyling and the
    // reset yet still returns 1, so the switch would count as done without having happened.
    if (PlatWindowIsMinimized(window))
        PlatWindowShowWindow(window, PLAT_SW_RESTORE);
    const unsigned old = context->devMode;
    if (!SwitchMode(context, GR_MODE_FULLSCREEN))
        SwitchMode(context, old);
}

// Sticky Keys' hot key (five Shift presses) would pull the player out of the game:
// it is off while the game is active and back as it was afterwards. Full screen keeps
// the cursor inside the window.
void Activate(DxContext* context, uint32_t window, bool active) {
    // The context holds the settings as plain storage and both directions copy them with memcpy,
    // so the sizes must agree.
    static_assert(sizeof(PlatStickyKeys) == sizeof(context->stickyKeys));
    if (active) {
        PlatStickyKeys keys = {sizeof(PlatStickyKeys), 0};
        if (PlatWindowGetStickyKeys(&keys)) {
            // The settings are saved as found, before the hot key bit is cleared in a separate
            // copy. Saving the changed copy would lose the fact that the hot key was on.
            memcpy(context->stickyKeys, &keys, sizeof(keys));
            if (keys.flags & PLAT_SKF_HOTKEYACTIVE) {
                PlatStickyKeys off = keys;
                off.flags &= ~PLAT_SKF_HOTKEYACTIVE;
                PlatWindowSetStickyKeys(&off);
            }
        }
        if (context->devMode == GR_MODE_FULLSCREEN) {
            int width = 0, height = 0, x = 0, y = 0;
            PlatWindowGetClientSize(window, &width, &height);
            PlatWindowClientToScreen(window, &x, &y);
            // The client origin turned into screen coordinates, then the exclusive far edges: a
            // 1280x720 client at (0, 0) gives {0, 0, 1280, 720}.
            const int32_t rect[4] = {x, y, x + width, y + height};
            PlatWindowClipCursor(rect);
            return;
        }
        PlatWindowClipCursor(nullptr);
        return;
    }
    PlatStickyKeys saved;
    memcpy(&saved, context->stickyKeys, sizeof(saved));
    // Without this bit in the saved copy the hot key was not switched off here, so there is
    // nothing to restore. Clearing the copy afterwards keeps a second deactivation from writing
    // old settings over newer ones.
    if (saved.flags & PLAT_SKF_HOTKEYACTIVE) {
        PlatWindowSetStickyKeys(&saved);
        memset(context->stickyKeys, 0, sizeof(context->stickyKeys));
    }
    PlatWindowClipCursor(nullptr);
}

// A framed window may be sized by the player between the smallest and the largest
// display mode the adapter lists (the back buffer follows the client size); every
// other kind keeps the size the mode gives it.
void ApplySizeLimits(DxContext* context, bool framed) {
    IDirect3D9* d3d = DxBindGetD3D();
    // Zero also means "no value yet" for the two minima. All four stay zero when the window is not
    // framed or the library is not loaded.
    int limits[4] = {0, 0, 0, 0};
    if (framed && d3d) {
        const UINT count = d3d->GetAdapterModeCount(context->adapter.ordinal, D3DFMT_X8R8G8B8);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode = {};
            if (FAILED(d3d->EnumAdapterModes(context->adapter.ordinal, D3DFMT_X8R8G8B8, i, &mode)))
                continue;
            const int width = (int)mode.Width, height = (int)mode.Height;
            // Width and height are tracked apart, so a limit need not be a listed mode: 720x480
            // and 640x576 give a minimum of 640x480 and a maximum of 720x576.
            if (!limits[0] || width < limits[0])
                limits[0] = width;
            if (!limits[1] || height < limits[1])
                limits[1] = height;
            if (width > limits[2])
                limits[2] = width;
            if (height > limits[3])
                limits[3] = height;
        }
    }
    PlatWindowSetSizeLimits(context->devWindow, limits[0], limits[1], limits[2], limits[3]);
}

const char* KindOf(const DxContext* context) {
    if (context->devMode == GR_MODE_FULLSCREEN)
        return "full screen";
    if (context->devMode != GR_MODE_WINDOWED)
        return "hidden";
    uint32_t style = 0;
    DxGetMetric(context, GR_METRIC_WINDOW_STYLE, &style);
    return style == 1 ? "borderless over the work area" : style == 2 ? "borderless over the screen" : "framed window";
}

// The presentation behaviour of a message; true when the back end handled it.
bool Handle(DxContext* context, uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
            intptr_t* result) {
    // The result counts only when this returns true. With false the message goes on to the default
    // procedure, unless the input layer takes it.
    switch (message) {
        case PLAT_WM_DESTROY:
            if (context->devMode != GR_MODE_HIDDEN) {
                // The count must drop while devMode still holds the shown mode, because a hidden
                // context is not counted. With the mode then hidden, the window procedure does not
                // pass this message to the input layer.
                CountShown(context, -1);
                context->devMode = GR_MODE_HIDDEN;
                if (!s_shownCount) {
                    OsWindowSetPriorityClass(OS_WINDOW_PRIORITY_NORMAL);
                    PlatWindowPostQuit(0);
                }
            }
            ImeShutdown(window);
            // With the handle gone, a later IDxDeviceUpdate returns 0 at once and
            // IDxDeviceDestroyGameWindow has nothing left to do.
            context->devWindow = 0;
            context->monitor = 0;
            PlatWindowClipCursor(nullptr);
            return false;
        case PLAT_WM_MOVE:
            // A minimised window reports a position far off the screen, which would otherwise be
            // stored as the player's chosen place.
            if (s_updating || PlatWindowIsMinimized(window))
                return false;
            DxSetMetric(context, DxCurrentMode(context), GR_METRIC_WINDOW_X, (uint32_t)(int32_t)LowWord(lParam), 1);
            DxSetMetric(context, DxCurrentMode(context), GR_METRIC_WINDOW_Y, (uint32_t)(int32_t)HighWord(lParam), 1);
            if (context->devMode == GR_MODE_WINDOWED && PlatWindowMonitorFromWindow(window) != context->monitor) {
                // On another monitor the core must send a size change.
                uint32_t width = 0;
                DxGetMetric(context, GR_METRIC_WIDTH, &width);
                // The width is written back unchanged. The context's monitor is not touched here;
                // IDxDeviceCalcWindowRect sets it, so further moves on the new monitor repeat this
                // until an update has run.
                DxSetMetric(context, DxCurrentMode(context), GR_METRIC_WIDTH, width, 1);
            }
            return false;
        case PLAT_WM_SIZE:
            // Minimising would store an empty client area. The maximised kind is what
            // IDxDevicePlaceWindow sends itself in full screen, with a size taken from the
            // metrics.
            if (s_updating || wParam == PLAT_SIZE_MINIMIZED || wParam == PLAT_SIZE_MAXIMIZED)
                return false;
            DxSetMetric(context, DxCurrentMode(context), GR_METRIC_WIDTH, (uint32_t)(int32_t)LowWord(lParam), 1);
            DxSetMetric(context, DxCurrentMode(context), GR_METRIC_HEIGHT, (uint32_t)(int32_t)HighWord(lParam), 1);
            return false;
        case PLAT_WM_CLOSE:
            *result = 0;
            // Reporting it as handled keeps the default procedure from destroying the window.
            // While the game is shown, the input layer still gets the message and can act on it.
            return true;
        case PLAT_WM_ACTIVATEAPP:
            Activate(context, window, wParam != 0);
            return false;
        case PLAT_WM_CHAR:
            // With the overlay on, Tab passes 0 and Shift+Tab passes 1. The character still goes
            // on to the input layer.
            if (context->perfHud && wParam == u'\t')
                g_dxDeviceHooks.overlaySelect(context, PlatWindowIsKeyDownAsync(PLAT_VK_SHIFT) ? 1 : 0);
            return false;
        case PLAT_WM_SYSCHAR:
            if (context->perfHud)
                g_dxDeviceHooks.overlayKey(context, (char16_t)wParam);
            return false;
        case PLAT_WM_MOUSEMOVE:
            if (context->cursor)
                PlatWindowSetCursor(context->cursor);
            return false;
        case PLAT_WM_ERASEBKGND:
            *result = 1;
            return true;
        case PLAT_WM_SETCURSOR:
            if (!(context->adapter.compatFlags & DX_COMPAT_SWALLOW_SET_CURSOR))
                return false;
            *result = 0;
            return true;
        case PLAT_WM_DISPLAYCHANGE:
            if (context->devMode == GR_MODE_WINDOWED) {
                // A change that arrives during an update cannot start another one. Its flags wait
                // in pendingFlags, which the next IDxDeviceUpdate merges into its own.
                if (s_updating)
                    context->pendingFlags = kDisplayChangeFlags;
                else if (context->devWindow)
                    IDxDeviceUpdate(context, context->pendingFlags | kDisplayChangeFlags);
            } else if (context->devMode == GR_MODE_FULLSCREEN) {
                // Full screen only refreshes the stored mode and starts no reset. A hidden window
                // ignores the change.
                IDxDeviceQueryDisplayMode(context);
            }
            return false;
        case PLAT_WM_NCHITTEST:
            // In full screen each point counts as client area, so no edge or corner offers moving
            // or sizing.
            if (context->devMode != GR_MODE_FULLSCREEN)
                return false;
            *result = PLAT_HTCLIENT;
            return true;
        case PLAT_WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself. A double click on the title
            // bar sends 0xF032, which matches PLAT_SC_MAXIMIZE (0xF030) only after the mask.
            switch (wParam & 0xFFF0) {
                case PLAT_SC_MAXIMIZE:
                    Maximize(context, window);
                    *result = 0;
                    return true;
                case PLAT_SC_KEYMENU:
                    // The system menu never opens from the keyboard.
                    if ((uint32_t)lParam == PLAT_VK_RETURN)
                        AltEnter(context);
                    *result = 0;
                    return true;
            }
            return false;
        default:
            return false;
    }
}

} // namespace

// ---- process-wide state --------------------------------------------------------------------

uint32_t IDxDeviceGetShownCount() {
    return s_shownCount;
}

uint32_t IDxDeviceIsUpdating() {
    return s_updating;
}

// Raises the same flag an update uses. Whoever sets it must clear it again, since IDxDeviceUpdate
// refuses to run while it is set.
void IDxDeviceSetUpdating(uint32_t updating) {
    s_updating = updating;
}

// Only adds to the count, so the context must not be counted already. The mode is written first
// because CountShown ignores a hidden context.
void IDxDeviceSetShown(DxContext* context, uint32_t mode) {
    context->devMode = mode;
    CountShown(context, 1);
}

void IDxDeviceResetWindowState() {
    s_updating = 0;
    s_shownCount = 0;
}

// ---- creation and destruction -----------------------------------------------------------------

uint32_t IDxDeviceCreateWindow(DxContext* context) {
    HideForeignWindow();
    int width, height;
    PlatWindowGetScreenSize(&width, &height);
    // The whole screen stands in for the work area in case the monitor query fills in nothing.
    int32_t full[4], work[4] = {0, 0, width, height};
    PlatWindowGetMonitorInfo(PLAT_MONITOR_PRIMARY, full, work);
    for (unsigned i = 0; i < 4; ++i)
        context->workArea[i] = work[i];
    ImeInit();

    // Has to come before RegisterClass, which reads the top bit to choose between narrow and wide.
    s_versionWord = OsGetVersion();
    RegisterClass();
    auto titleProc = (DdiDeviceTitleProc)Dx9GetCallbacks()[DDI_CB_DEVICE_TITLE];
    const char* title = titleProc ? titleProc(context->ddiIndex) : nullptr;
    char16_t wideTitle[256];
    OsStrToWide(wideTitle, title && *title ? title : "Untitled", 256);
    const uint32_t window = PlatWindowCreate(kClassName, wideTitle, false);
    if (!window)
        return 0;
    // The procedure must be in place before PLAT_WM_CREATE is sent below: that message carries the
    // context, and the procedure stores it as the window's user data and queries the display mode.
    PlatWindowSetProc(window, IDxDeviceWndProc);
    // The window covers the work area, its frame included.
    PlatWindowSetStyle(window, PLAT_WS_OVERLAPPEDWINDOW);
    PlatWindowSetClientRect(window, work[0], work[1], work[2] - work[0], work[3] - work[1]);
    PlatWindowSetWindowPos(window, PLAT_HWND_NOTOPMOST, PLAT_SWP_FRAMECHANGED | PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE);
    PlatWindowSendMessage(window, PLAT_WM_CREATE, 0, (intptr_t)context);
    context->devWindow = window;
    ImeAttachWindow(window);
    // The frame widths, measured once: client origin less window origin, window far
    // edge less client far edge.
    int32_t outer[4];
    int clientWidth = 0, clientHeight = 0, left = 0, top = 0;
    PlatWindowGetWindowRect(window, outer);
    PlatWindowGetClientSize(window, &clientWidth, &clientHeight);
    PlatWindowClientToScreen(window, &left, &top);
    // Left, top, right, bottom, measured while the window has its full frame. With an outer
    // rectangle of {0, 0, 1280, 984}, a client origin of (4, 23) and a client of 1272x957, the
    // widths are 4, 23, 4 and 4. Fitting and placing the window both rely on them.
    context->frameWidths[0] = left - outer[0];
    context->frameWidths[1] = top - outer[1];
    context->frameWidths[2] = outer[2] - (left + clientWidth);
    context->frameWidths[3] = outer[3] - (top + clientHeight);
    return 1;
}

void IDxDeviceDestroyGameWindow(DxContext* context) {
    if (!context->devWindow)
        return;
    // The destroy message clears devWindow while PlatWindowDestroy runs, so the handle is kept in
    // a local for the check afterwards.
    const uint32_t window = context->devWindow;
    PlatWindowDestroy(window);
    // A window the model no longer knew sends nothing; the context lets it go anyway.
    if (context->devWindow == window && !PlatWindowIsWindow(window))
        context->devWindow = 0;
}

// ---- display mode, rectangle, placement ---------------------------------------------------

void IDxDeviceQueryDisplayMode(DxContext* context) {
    IDirect3D9* d3d = DxBindGetD3D();
    D3DDISPLAYMODE mode = {};
    const HRESULT result = d3d ? d3d->GetAdapterDisplayMode(context->adapter.ordinal, &mode) : D3DERR_NOTAVAILABLE;
    if (result == D3DERR_DEVICELOST) {
        mode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    } else if (FAILED(result)) {
        DxReportFailure(result, __FILE__, __LINE__);
        mode = {context->displayMode[0], context->displayMode[1], context->displayMode[2],
                (D3DFORMAT)context->displayMode[3]};
    }
    context->displayMode[0] = mode.Width;
    context->displayMode[1] = mode.Height;
    context->displayMode[2] = mode.RefreshRate;
    context->displayMode[3] = mode.Format;
    int32_t full[4], work[4];
    if (PlatWindowGetMonitorInfo(PLAT_MONITOR_PRIMARY, full, work))
        for (unsigned i = 0; i < 4; ++i)
            context->workArea[i] = work[i];
    DxSetMetric(context, DxCurrentMode(context), GR_METRIC_DISPLAY_REFRESH, mode.RefreshRate, 0);
}

// Settles the client rectangle in layers: a 256x256 default, then the present client or display
// size, then the stored metrics, then the limits for a windowed game. The outcome goes into
// clientRect and back into the metrics, which IDxDevicePlaceWindow reads, so this must run first.
void IDxDeviceCalcWindowRect(DxContext* context, uint32_t flags) {
    int32_t width = 256, height = 256, x = 0, y = 0;
    uint32_t value;
    if (context->devMode == GR_MODE_WINDOWED) {
        int w = 0, h = 0;
        if (PlatWindowGetClientSize(context->devWindow, &w, &h)) {
            width = w;
            height = h;
        }
        if (DxGetMetric(context, GR_METRIC_WINDOW_X, &value))
            x = (int32_t)value;
        if (DxGetMetric(context, GR_METRIC_WINDOW_Y, &value))
            y = (int32_t)value;
    } else if (context->devMode == GR_MODE_FULLSCREEN) {
        width = (int32_t)context->displayMode[0];
        height = (int32_t)context->displayMode[1];
    }
    if (DxGetMetric(context, GR_METRIC_WIDTH, &value))
        width = (int32_t)value;
    if (DxGetMetric(context, GR_METRIC_HEIGHT, &value))
        height = (int32_t)value;

    context->monitor = PlatWindowMonitorFromWindow(context->devWindow);
    if (context->devMode == GR_MODE_WINDOWED) {
        // The stored display mode and work area serve when the window is on no known monitor.
        int32_t full[4] = {0, 0, (int32_t)context->displayMode[0], (int32_t)context->displayMode[1]};
        int32_t work[4] = {context->workArea[0], context->workArea[1], context->workArea[2], context->workArea[3]};
        if (context->monitor)
            PlatWindowGetMonitorInfo(context->monitor, full, work);
        uint32_t style = 0;
        DxGetMetric(context, GR_METRIC_WINDOW_STYLE, &style);
        // Styles 1 and 2 take position and size wholly from the monitor, whatever the metrics say.
        const int32_t* cover = style == 1 ? work : style == 2 ? full : nullptr;
        if (cover) {
            x = cover[0];
            y = cover[1];
            width = cover[2] - cover[0];
            height = cover[3] - cover[1];
        } else {
            // A child window has no frame of its own to keep on screen.
            const int32_t top = DxGetParentWindow(context) ? 0 : context->frameWidths[1];
            const int32_t workWidth = work[2] - work[0];
            const int32_t storedWidth = context->workArea[2] - context->workArea[0];
            // The wider of this monitor's work area and the stored one sets the limit: with 1280
            // here and 1920 stored, a 1600 wide window keeps its width. The height is held to this
            // monitor alone.
            const int32_t widest = workWidth > storedWidth ? workWidth : storedWidth;
            if (width > widest)
                width = widest;
            if (height > work[3] - work[1] - top)
                height = work[3] - work[1] - top;
            if (flags & 0x80000) {
                y = work[1] + top;
            } else {
                // A strip as wide as the top frame stays inside the work area.
                if (context->monitor) {
                    // With a work area from 0 to 1920, a top frame of 30 and a width of 800, x
                    // stays between -770 and 1890, so 30 pixels can still be grabbed at either
                    // side.
                    if (x < work[0] + top - width)
                        x = work[0] + top - width;
                    if (x > work[2] - top)
                        x = work[2] - top;
                }
                if (y < work[1] + top)
                    y = work[1] + top;
                // The title bar lies above y, so even at the lowest allowed position it is still
                // inside the work area.
                if (y > work[3])
                    y = work[3];
            }
        }
    }
    context->clientRect[0] = x;
    context->clientRect[1] = y;
    context->clientRect[2] = x + width;
    context->clientRect[3] = y + height;
    const unsigned mode = context->devMode;
    DxSetMetric(context, mode, GR_METRIC_WINDOW_X, (uint32_t)x, 0);
    DxSetMetric(context, mode, GR_METRIC_WINDOW_Y, (uint32_t)y, 0);
    DxSetMetric(context, mode, GR_METRIC_WIDTH, (uint32_t)width, 0);
    DxSetMetric(context, mode, GR_METRIC_HEIGHT, (uint32_t)height, 0);
}

// The metrics describe the client area. Only a framed window without a parent is enlarged by the
// frame widths: a client of 800x600 at (100, 100) with widths 4, 23, 4 and 4 becomes a window of
// 808x627 at (96, 77).
void IDxDevicePlaceWindow(DxContext* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    DxGetMetric(context, GR_METRIC_WINDOW_X, &x);
    DxGetMetric(context, GR_METRIC_WINDOW_Y, &y);
    DxGetMetric(context, GR_METRIC_WIDTH, &width);
    DxGetMetric(context, GR_METRIC_HEIGHT, &height);
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERT(!x);
        ASSERT(!y);
        PlatWindowSetClientRect(context->devWindow, 0, 0, (int)width, (int)height);
        // Width goes in the low half and height in the high half: 1280x720 gives 0x02D00500.
        // Marked as maximised, it leaves the metrics alone but still reaches the input layer.
        PlatWindowSendMessage(context->devWindow, PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED,
                              (intptr_t)((height & 0xFFFF) << 16 | (width & 0xFFFF)));
        return;
    }
    uint32_t style = 0;
    DxGetMetric(context, GR_METRIC_WINDOW_STYLE, &style);
    const int32_t* frame = context->frameWidths;
    if (context->devMode == GR_MODE_WINDOWED && style == 0 && !DxGetParentWindow(context))
        PlatWindowMoveWindow(context->devWindow, (int32_t)x - frame[0], (int32_t)y - frame[1],
                             (int)width + frame[0] + frame[2], (int)height + frame[1] + frame[3]);
    else
        PlatWindowMoveWindow(context->devWindow, (int32_t)x, (int32_t)y, (int)width, (int)height);
}

// ---- the hardware cursor ---------------------------------------------------------------------

void IDxDeviceDestroyCursor(DxContext* context) {
    if (!context->cursor)
        return;
    PlatWindowDestroyCursor(context->cursor);
    context->cursor = 0;
    // The class must not keep a handle that no longer exists, or the system would go on using it
    // for the window.
    if (context->devWindow)
        PlatWindowSetClassCursor(context->devWindow, 0);
    PlatWindowSetCursor(0);
}

// Builds the cursor anew from the stored texture, for the cursor command and again after updates
// that may have changed the back buffer format. The old one goes first, so an invalid texture or a
// missing callback leaves no hardware cursor.
void IDxDeviceApplyCursor(DxContext* context) {
    IDxDeviceDestroyCursor(context);
    if (context->cursorTexture == DDI_INVALID_ID)
        return;
    auto blt = (DdiTextureBltProc)Dx9GetCallbacks()[DDI_CB_TEXTURE_BLT];
    if (!blt)
        return;
    constexpr unsigned kSize = 32;
    const uint32_t backFormat = IDxDeviceGetBackBufferFormat(context);
    const bool trueColor =
        backFormat == D3DFMT_R8G8B8 || backFormat == D3DFMT_A8R8G8B8 || backFormat == D3DFMT_X8R8G8B8;
    const uint32_t colorFormat = trueColor ? 0 : 5; // ARGB 8888 or RGB 565
    const unsigned bits = trueColor ? 32 : 16;
    const unsigned pitch = kSize * bits / 8;
    uint8_t alpha[kSize * kSize];
    uint8_t color[kSize * kSize * 4];
    // Should the copy write nothing, alpha 0 makes the whole cursor transparent instead of showing
    // stack contents.
    memset(alpha, 0, sizeof(alpha));
    memset(color, 0, sizeof(color));
    blt(context->cursorTexture, alpha, 12, kSize, 0); // A 8
    blt(context->cursorTexture, color, colorFormat, pitch, 0);
    uint8_t mask[kSize * kSize / 8];
    memset(mask, 0, sizeof(mask));
    const unsigned bytesPerPixel = bits / 8;
    for (unsigned y = 0; y < kSize; ++y)
        for (unsigned x = 0; x < kSize; ++x) {
            // The mask has one bit per pixel, so alpha is cut at the middle: 127 is fully
            // transparent, 128 fully opaque.
            if (alpha[y * kSize + x] >= 128)
                continue;
            // A transparent pixel shows the screen: colour 0, mask bit set (leftmost
            // pixel in the first byte's top bit).
            memset(color + y * pitch + x * bytesPerPixel, 0, bytesPerPixel);
            // Four mask bytes per row: the pixel at x 10, y 2 is in byte 2 * 4 + 1 = 9, bit 0x80
            // >> 2 = 0x20.
            mask[y * (kSize / 8) + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        }
    const uintptr_t maskBitmap = PlatWindowCreateBitmap(kSize, kSize, 1, 1, mask);
    const uintptr_t colorBitmap = PlatWindowCreateBitmap(kSize, kSize, 1, bits, color);
    context->cursor =
        PlatWindowCreateIconIndirect(false, context->cursorHotX, context->cursorHotY, maskBitmap, colorBitmap);
    // The cursor has its own copies of both bitmaps, so they are released whether or not it was
    // created.
    PlatWindowDeleteObject(maskBitmap);
    PlatWindowDeleteObject(colorBitmap);
    if (!context->cursor)
        return;
    PlatWindowSetCursor(context->cursor);
    if (context->devWindow)
        PlatWindowSetClassCursor(context->devWindow, context->cursor);
}

// ---- the update --------------------------------------------------------------------------------

uint32_t IDxDeviceUpdate(DxContext* context, uint32_t flags) {
    if (!context->devWindow)
        return 0;
    flags |= context->pendingFlags;
    // Cleared before the work starts, so flags left by a display change during this update survive
    // for the next one.
    context->pendingFlags = 0;
    IDxDeviceEndScene(context);
    ASSERTMSG(!s_updating, "!s_updating");
    if (s_updating)
        return 0;
    s_updating = 1;
    // Taken off under the old mode and added again below under the new one, which keeps the count
    // right when the mode changes between shown and hidden.
    CountShown(context, -1);
    const unsigned coreMode = DxGetCoreMode(context);
    if (coreMode < GR_MODES)
        context->devMode = coreMode;
    if ((context->adapter.compatFlags & DX_COMPAT_NO_WINDOWED_MODE) && context->devMode == GR_MODE_WINDOWED)
        context->devMode = GR_MODE_FULLSCREEN;
    // Writes the mode actually used back to the core. On an adapter without windowed mode, a
    // request for windowed ends as full screen in both places.
    DxSetCoreMode(context, context->devMode, 0);
    CountShown(context, 1);

    // Comes before the rectangle is worked out, which depends on the display size and work area
    // stored here.
    if (context->devMode == GR_MODE_WINDOWED || (flags & (0x80 | 0x800)))
        IDxDeviceQueryDisplayMode(context);
    if (flags & 0x1000)
        g_dxDeviceHooks.releaseShaders(context);
    if (flags & 0x10000) {
        auto titleProc = (DdiDeviceTitleProc)Dx9GetCallbacks()[DDI_CB_DEVICE_TITLE];
        const char* title = titleProc ? titleProc(context->ddiIndex) : nullptr;
        char16_t wideTitle[256];
        OsStrToWide(wideTitle, title && *title ? title : "Untitled", 256);
        PlatWindowSetTitle(context->devWindow, wideTitle);
    }
    if (flags & 0x10) {
        uint32_t fps = 0;
        DxGetMetric(context, GR_METRIC_FPS_LIMIT, &fps);
        // Whole milliseconds, rounded down: a limit of 60 gives 16. No limit gives 0.
        context->frameInterval = fps ? 1000 / fps : 0;
    }

    if ((flags & kFullPathFlags) && !PlatWindowIsMinimized(context->devWindow)) {
        ASSERTMSG(context->devWindow, "context->devWindow");
        ASSERTMSG(PlatWindowIsWindow(context->devWindow), "IsWindow(context->devWindow)");
        // The visible bit is carried over so that restyling neither shows nor hides the window;
        // that waits until the reset has succeeded.
        const uint32_t visible = PlatWindowGetStyle(context->devWindow) & PLAT_WS_VISIBLE;
        uint32_t style = visible;
        intptr_t zOrder = PLAT_HWND_NOTOPMOST;
        // A parent takes precedence over the mode: the window becomes its child even in full
        // screen and is not made topmost.
        if (const uint32_t parent = DxGetParentWindow(context)) {
            PlatWindowSetParent(context->devWindow, parent);
            style |= PLAT_WS_CHILD;
        } else if (context->devMode == GR_MODE_WINDOWED) {
            PlatWindowClipCursor(nullptr);
            uint32_t windowStyle = 0;
            DxGetMetric(context, GR_METRIC_WINDOW_STYLE, &windowStyle);
            if (!windowStyle)
                style |= PLAT_WS_OVERLAPPEDWINDOW;
        } else if (context->devMode == GR_MODE_FULLSCREEN) {
            style |= PLAT_WS_POPUP | PLAT_WS_SYSMENU;
            zOrder = PLAT_HWND_TOPMOST;
        }
        if (context->devMode != GR_MODE_HIDDEN) {
            PlatWindowSetStyle(context->devWindow, style);
            PlatWindowSetWindowPos(context->devWindow, zOrder,
                                   PLAT_SWP_FRAMECHANGED | PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE);
        }
        // The metrics are fitted before the reset, but the window is moved only once the reset has
        // succeeded.
        IDxDeviceCalcWindowRect(context, flags);
        const uint32_t reset = IDxDeviceReset(context);
        context->backBufferWidth = context->backBufferHeight = 0;
        if (context->device) {
            IDirect3DSurface9* backBuffer = nullptr;
            if (SUCCEEDED(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
                D3DSURFACE_DESC desc = {};
                backBuffer->GetDesc(&desc);
                // GetBackBuffer adds a reference. Keeping it would make the next device reset
                // fail.
                backBuffer->Release();
                context->backBufferWidth = desc.Width;
                context->backBufferHeight = desc.Height;
                // The size the device really gave replaces the requested one, so the window placed
                // below matches the back buffer.
                DxSetMetric(context, DxCurrentMode(context), GR_METRIC_WIDTH, desc.Width, 0);
                DxSetMetric(context, DxCurrentMode(context), GR_METRIC_HEIGHT, desc.Height, 0);
            }
        }
        if (!reset) {
            ASSERTMSG(context->devLost, "context->devLost");
            // The flag has to be cleared on this exit too, or all later updates would be refused.
            // The 0 is what makes AltEnter and Maximize fall back.
            s_updating = 0;
            return 0;
        }
        IDxDevicePlaceWindow(context);
        const bool show = context->devMode != GR_MODE_HIDDEN;
        // The frame style is several bits and shares PLAT_WS_SYSMENU with the full-screen style,
        // so all of them must be present. A test for any bit would give full screen size limits.
        ApplySizeLimits(context, (style & PLAT_WS_OVERLAPPEDWINDOW) == PLAT_WS_OVERLAPPEDWINDOW);
        const uint32_t current = PlatWindowGetStyle(context->devWindow);
        PlatWindowSetStyle(context->devWindow, show ? current | PLAT_WS_VISIBLE : current & ~PLAT_WS_VISIBLE);
        PlatWindowShow(context->devWindow, show);
        int clientWidth = 0, clientHeight = 0;
        PlatWindowGetClientSize(context->devWindow, &clientWidth, &clientHeight);
        LogMsgAnsi(LOG_DEBUG, "Dx9: game window %s, client %dx%d, back buffer %ux%u, drawn by %s", KindOf(context),
                   clientWidth, clientHeight, context->backBufferWidth, context->backBufferHeight,
                   PlatD3d9ExecutorName(context->device));
    } else {
        // Reached without a full-path bit or while minimised: the window is fitted and placed
        // without a device reset.
        if (flags & 0x400) {
            IDxDeviceCalcWindowRect(context, flags);
            IDxDevicePlaceWindow(context);
        }
        if (flags & 0x1000)
            g_dxDeviceHooks.recreateShaders(context);
    }

    // These settings live on the device, so a lost one gets none of them.
    if (!context->devLost) {
        if (flags & (0x2 | 0x80 | 0x2000))
            g_dxDeviceHooks.applyClipPlanes(context);
        if (flags & (0x80 | 0x2000))
            IDxDeviceApplyCursor(context);
        if (flags & (0x20 | 0x80 | 0x2000))
            g_dxDeviceHooks.applyGamma(context);
        if (flags & (0x40000 | 0x80 | 0x2000))
            g_dxDeviceHooks.applyViewport(context);
    }
    uint32_t value = 0;
    if (flags & (0x4000 | 0x20000)) {
        DxGetMetric(context, GR_METRIC_SHADER_SWITCH, &value);
        // The feature needs both the player's setting and the adapter's capability. The shaders
        // are then released and built again so that they follow the new value.
        context->shaderFeature = value && (context->adapter.devCaps & DX_CAPS_TRILINEAR);
        g_dxDeviceHooks.releaseShaders(context);
        g_dxDeviceHooks.recreateShaders(context);
    }
    if (flags & 0x1000) {
        // Detail 3 holds when the metric has no value.
        context->shaderDetail = 3;
        if (DxGetMetric(context, GR_METRIC_SHADER_DETAIL, &value))
            context->shaderDetail = value;
    }
    if (flags & 0x8000) {
        DxGetMetric(context, GR_METRIC_MIN_LOD, &value);
        g_dxDeviceHooks.setMinTextureLod(context, value);
    }
    s_updating = 0;
    return 1;
}

// ---- the window procedure ----------------------------------------------------------------------

intptr_t IDxDeviceWndProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Messages run with 24-bit floating-point precision. The caller's setting is put back at the
    // single exit, so no path may return early.
    const uint32_t precision = OsSetFpuPrecision(OS_FPU_PRECISION_24);
    if (message == PLAT_WM_CREATE) {
        PlatWindowSetUserData(window, (uintptr_t)lParam);
        if (auto* created = (DxContext*)lParam)
            IDxDeviceQueryDisplayMode(created);
    }
    DxContext* context = ContextOf(window);
    intptr_t result = 0;
    bool handled = false;
    if (context && message != PLAT_WM_CREATE)
        handled = Handle(context, window, message, wParam, lParam, &result);
    bool consumed = false;
    // Read after Handle, which may just have hidden the context. The input layer sees handled
    // messages too; only the default procedure is skipped for them.
    if (context && context->devMode != GR_MODE_HIDDEN)
        consumed = g_dxDeviceHooks.inputMessage(window, message, wParam, lParam) != 0;
    if (!handled && !consumed)
        result = (s_versionWord & 0x80000000) ? PlatWindowDefWindowProcA(window, message, wParam, lParam)
                                              : PlatWindowDefWindowProc(window, message, wParam, lParam);
    OsSetFpuPrecision(precision);
    return result;
}

// ---- commands 2, 4, 11 and 17 ------------------------------------------------------------------

namespace {

uint32_t DestroyWindow(DxContext* context, const uint8_t*) {
    IDxDeviceDestroyGameWindow(context);
    ASSERTMSG(!context->devWindow, "!context->devWindow");
    return DDI_OK;
}

uint32_t SetCursor(DxContext* context, const uint8_t* record) {
    if (!(context->adapter.devCaps & DX_CAPS_HARDWARE_DEVICE))
        return DDI_FAILED;
    // Kept in the context, not just passed on, because later updates rebuild the cursor from these
    // fields.
    context->cursorTexture = DdiGetU32(record, DdiCursor::TEXTURE);
    context->cursorHotX = DdiGetU32(record, DdiCursor::HOT_X);
    context->cursorHotY = DdiGetU32(record, DdiCursor::HOT_Y);
    IDxDeviceApplyCursor(context);
    return DDI_OK;
}

uint32_t ImeCommand(DxContext* context, const uint8_t* record) {
    const uint32_t window = context->devWindow;
    // Without a window there is no input method state to change, and the command still counts as
    // done. So does an unknown operation, after its assertion.
    if (!window)
        return DDI_OK;
    const uint32_t first = DdiGetU32(record, DdiWindowOp::FIRST), second = DdiGetU32(record, DdiWindowOp::SECOND);
    switch (DdiGetU32(record, DdiWindowOp::OPERATION)) {
        case 0:
            ImeDisable(window);
            break;
        case 1:
            ImeEnable(window);
            break;
        case 2:
            ImeCandidateClose(window, first);
            break;
        case 3:
            ImeCandidateSelect(window, first, second);
            break;
        case 4:
            ImeCandidateSelectPage(window, first, second);
            break;
        case 5:
            ImeCompositionCancel(window);
            break;
        case 6:
            ImeCompositionComplete(window);
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'command'");
            break;
    }
    return DDI_OK;
}

uint32_t ApplyMode(DxContext* context, const uint8_t* record) {
    if (!DxBindGetD3D()) {
        ASSERTMSG(false, "d3d");
        return DDI_NO_LIBRARY;
    }
    // Checked here because IDxDeviceUpdate returns 0 for a missing window, which would be reported
    // as a failed change.
    if (!context->devWindow)
        return DDI_OK;
    return IDxDeviceUpdate(context, DdiGetU32(record, DdiApplyChanges::BITS)) ? (uint32_t)DDI_OK : 1u;
}

} // namespace

void IDxDeviceRegisterWindowCommands() {
    Dx9SetCmdHandler(DDI_CMD_DESTROY_WINDOW, DestroyWindow);
    Dx9SetCmdHandler(DDI_CMD_CURSOR, SetCursor);
    Dx9SetCmdHandler(DDI_CMD_WINDOW_OP, ImeCommand);
    Dx9SetCmdHandler(DDI_CMD_APPLY_CHANGES, ApplyMode);
}
