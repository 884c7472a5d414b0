// PlatWindowPresenter: the window model shown on a real desktop through SDL2.
//
// The model stays the only truth: the presenter mirrors what the model shows (one
// desktop window per shown model window, with its title, client rectangle, frame and
// presented picture) and feeds what the desktop says back through the model's own
// injection calls, so a key from the desktop is the same message an injected one is.
// Desktop events are turned into messages only when the owner thread looks at the
// model's queue, and the presenter adds no wake-ups of its own: a wait for a message
// also wakes for a desktop event, and a post from another thread wakes it.
//
// Every desktop call runs on the thread that owns the windows, except the library's
// start and stop, which the program makes before and after its threads run.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"
#include "Platform/Window/PlatWindowSdl.h"

#include "Base/Rtl/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct DesktopWindow {
    uint32_t id = 0;
    bool wantShown = false;
    bool minimized = false;
    sdl::Window* window = nullptr;
    sdl::Renderer* renderer = nullptr;
    sdl::Texture* texture = nullptr;
    uint32_t desktopId = 0;
    int textureWidth = 0, textureHeight = 0;
    unsigned textureLayout = PLAT_PIXELS_BGR24;
    int x = 0, y = 0, width = 0, height = 0; // the client rectangle last given to the desktop
    bool borderless = false;
    bool resizable = false;       // the desktop may size and maximise it
    int limits[4] = {0, 0, 0, 0}; // the size limits last given to the desktop
    uint32_t frontCount = 0;
    bool placing = false;   // made and shown: the desktop's first move still puts it in place
    bool gl = false;        // made as an OpenGL window
    bool wantGl = false;    // frames come from OpenGL (else pictures from host memory)
    int swapInterval = -1;  // last given to the desktop (-1: never)
    bool swapWaits = false; // the desktop took the interval: its swaps wait for the blank
    std::chrono::steady_clock::time_point lastSwap;
    uint32_t glSwaps = 0;
};

// The most a window manager's frame pushes a new window's client area (title bar).
constexpr int kFramePush = 64;

// The refresh rate the Direct3D stand-in reports for a desktop's display.
constexpr auto kBlankPeriod = std::chrono::microseconds(1000000 / 60);

sdl::Api s_sdl;
std::atomic<bool> s_running{false}; // read by posting threads (PresenterWake)
bool s_initialised;                 // the library's video part has started (it is never stopped)
pid_t s_owner;                      // the process that started the presenter: a forked child never touches it
bool s_reportedHeadless;
std::vector<DesktopWindow> s_windows;
// While set, model changes come from the desktop and are not sent back to it.
bool s_fromDesktop;
bool s_pumping;
std::atomic<bool> s_waiting{false};
// The key event a text event belongs to: its repeat state and whether it was a
// system key (Alt without Ctrl or AltGr), which makes its character a system one.
bool s_lastKeyRepeat;
bool s_lastKeySystem;
int s_mouseX, s_mouseY;
// Whether right Alt is AltGr in the desktop's layout (see ReadLayout).
bool s_rightAltIsAltGr;
sdl::Cursor* s_cursor;
uintptr_t s_cursorHandle;
bool s_cursorHidden;
std::chrono::steady_clock::time_point s_nextFrontCheck;
// The desktop's OpenGL context, the hidden window it was made on, and the window its
// framebuffer 0 shows now (the home window when no desktop window took it).
bool s_glTried;
const char* s_glWhy;
char s_glWhyText[200];
sdl::Window* s_glHome;
sdl::GlContext s_glContext;
sdl::Window* s_glDrawable;
bool s_glNoVsyncLogged;
std::atomic<uint32_t> s_repaints; // PlatWindowRepaintCount

DesktopWindow* Find(uint32_t id) {
    for (DesktopWindow& w : s_windows)
        if (w.id == id)
            return &w;
    return nullptr;
}

DesktopWindow* FindDesktop(uint32_t desktopId) {
    for (DesktopWindow& w : s_windows)
        if (w.window && w.desktopId == desktopId)
            return &w;
    return nullptr;
}

DesktopWindow* FindOrAdd(uint32_t id) {
    if (DesktopWindow* w = Find(id))
        return w;
    s_windows.push_back(DesktopWindow{});
    s_windows.back().id = id;
    return &s_windows.back();
}

// UTF-16 to UTF-8 with surrogate pairs joined (the desktop speaks real UTF-8).
std::string ToUtf8(const char16_t* text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate half
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | (c >> 12 & 0x3F));
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 from the desktop to UTF-16; malformed bytes become U+FFFD.
std::u16string FromUtf8(const char* text) {
    std::u16string out;
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        uint32_t c = *p++;
        unsigned more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && !more) {
            out += u'\xFFFD';
            continue;
        }
        if (more)
            c &= 0x3F >> more;
        bool bad = false;
        for (unsigned k = 0; k < more; ++k) {
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            c = c << 6 | (*p++ & 0x3F);
        }
        if (bad || (more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c < 0xE000)) {
            out += u'\xFFFD';
        } else if (c >= 0x10000) {
            out += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)c;
        }
    }
    return out;
}

void ReportHeadless(const char* why) {
    if (s_reportedHeadless)
        return;
    s_reportedHeadless = true;
    LogMsgAnsi(LOG_DEBUG, "Window: no display available (%s): the windows stay headless", why);
}

// The model's screen and work area are the desktop's first display.
void ReadScreen() {
    sdl::Rect full, work;
    if (s_sdl.GetDisplayBounds(0, &full) != 0)
        return;
    PlatWindowSetScreenSize(full.w, full.h);
    if (s_sdl.GetDisplayUsableBounds(0, &work) == 0)
        PlatWindowSetWorkArea(work.x - full.x, work.y - full.y, work.x - full.x + work.w, work.y - full.y + work.h);
}

// SDL tells the layout's unshifted characters but not whether right Alt is AltGr.
// The US layout (and those that type as it does) has no AltGr; the national layouts
// that differ from it use right Alt for their third characters, as the system's
// keyboard layouts do.
void ReadLayout() {
    static const char kUs[] = "abcdefghijklmnopqrstuvwxyz1234567890";
    static const char kUsPunctuation[] = "-=[]\\\0;'`,./"; // usages 45 to 56 (50 is the ISO key)
    bool us = true;
    for (int32_t i = 0; kUs[i] && us; ++i)
        us = s_sdl.GetKeyFromScancode(4 + i) == kUs[i];
    for (int32_t i = 0; i < 12 && us; ++i)
        if (kUsPunctuation[i])
            us = s_sdl.GetKeyFromScancode(45 + i) == kUsPunctuation[i];
    s_rightAltIsAltGr = !us;
}

// A window without a caption has no frame on the desktop either. A window whose
// style was never set (the program's dialogs) is an ordinary framed window.
bool Borderless(uint32_t id) {
    const uint32_t style = PlatWindowGetStyle(id);
    return style && (style & PLAT_WS_CAPTION) != PLAT_WS_CAPTION;
}

// Only a sizing frame lets the desktop size or maximise a window: a fixed dialog keeps
// the size its pixels are drawn for.
bool Resizable(uint32_t id) {
    const uint32_t style = PlatWindowGetStyle(id);
    return !Borderless(id) && (style & PLAT_WS_THICKFRAME);
}

std::string TitleOf(uint32_t id) {
    char16_t title[256];
    const unsigned n = PlatWindowGetTitle(id, title, 256);
    return ToUtf8(title, n);
}

void DropRenderer(DesktopWindow* w) {
    if (w->texture)
        s_sdl.DestroyTexture(w->texture);
    if (w->renderer)
        s_sdl.DestroyRenderer(w->renderer);
    w->texture = nullptr;
    w->renderer = nullptr;
    w->textureWidth = w->textureHeight = 0;
}

void DropWindow(DesktopWindow* w) {
    DropRenderer(w);
    if (w->window && w->window == s_glDrawable) {
        // The context must not be left drawing to a window that is gone.
        s_sdl.GL_MakeCurrent(s_glHome, s_glContext);
        s_glDrawable = s_glHome;
    }
    w->gl = false;
    w->swapInterval = -1;
    if (w->window)
        s_sdl.DestroyWindow(w->window);
    w->window = nullptr;
    w->desktopId = 0;
}

void ShowPicture(DesktopWindow* w, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                 unsigned height);

// The smallest and largest sizes the desktop may give a window it lets the user size.
// The program's own size is always among them: a window the program made smaller or
// larger than its limits keeps that size until the user sizes it.
void ApplyLimits(DesktopWindow* w, int width, int height) {
    int limits[4];
    PlatWindowGetSizeLimits(w->id, limits);
    if (limits[0] > width)
        limits[0] = width;
    if (limits[1] > height)
        limits[1] = height;
    if (limits[2] && limits[2] < width)
        limits[2] = width;
    if (limits[3] && limits[3] < height)
        limits[3] = height;
    if (!w->resizable || !memcmp(limits, w->limits, sizeof(limits)))
        return;
    memcpy(w->limits, limits, sizeof(limits));
    // The library takes no 0 for "none": the smallest and the largest size it knows stand in.
    s_sdl.SetWindowMinimumSize(w->window, limits[0] > 0 ? limits[0] : 1, limits[1] > 0 ? limits[1] : 1);
    s_sdl.SetWindowMaximumSize(w->window, limits[2] > 0 ? limits[2] : 16384, limits[3] > 0 ? limits[3] : 16384);
}

// Brings the desktop window in line with the model: made when the model shows a
// window with a client area, then moved, sized, framed and shown as the model says.
void Sync(DesktopWindow* w) {
    if (!w->wantShown) {
        if (w->window)
            s_sdl.HideWindow(w->window);
        return;
    }
    int width = 0, height = 0, x = 0, y = 0;
    if (!PlatWindowGetClientSize(w->id, &width, &height) || !PlatWindowClientToScreen(w->id, &x, &y))
        return; // no client area yet: the desktop window comes with it
    if (width <= 0 || height <= 0)
        return;
    const bool borderless = Borderless(w->id);
    const bool resizable = Resizable(w->id);
    if (!w->window) {
        uint32_t flags = sdl::WINDOW_HIDDEN;
        if (borderless)
            flags |= sdl::WINDOW_BORDERLESS;
        if (resizable)
            flags |= sdl::WINDOW_RESIZABLE;
        if (w->wantGl)
            flags |= sdl::WINDOW_OPENGL;
        w->window = s_sdl.CreateWindow(TitleOf(w->id).c_str(), x, y, width, height, flags);
        w->gl = w->wantGl && w->window;
        if (!w->window) {
            LogMsgAnsi(LOG_ERROR, "Window: the desktop refused a window: %s", s_sdl.GetError());
            return;
        }
        w->desktopId = s_sdl.GetWindowID(w->window);
        s_repaints.fetch_add(1, std::memory_order_relaxed);
        w->x = x;
        w->y = y;
        w->width = width;
        w->height = height;
        w->borderless = borderless;
        w->resizable = resizable;
        s_sdl.StartTextInput();
        LogMsgAnsi(LOG_DEBUG, "Window: desktop window \"%s\", client %dx%d at (%d, %d), %s, %s", TitleOf(w->id).c_str(),
                   width, height, x, y, borderless ? "borderless" : "framed", resizable ? "resizable" : "fixed size");
    }
    if (borderless != w->borderless) {
        s_sdl.SetWindowBordered(w->window, borderless ? 0 : 1);
        w->borderless = borderless;
    }
    if (resizable != w->resizable) {
        s_sdl.SetWindowResizable(w->window, resizable ? 1 : 0);
        w->resizable = resizable;
    }
    ApplyLimits(w, width, height);
    if (width != w->width || height != w->height) {
        s_sdl.SetWindowSize(w->window, width, height);
        w->width = width;
        w->height = height;
    }
    if (x != w->x || y != w->y) {
        s_sdl.SetWindowPosition(w->window, x, y);
        w->x = x;
        w->y = y;
    }
    if (s_sdl.GetWindowFlags(w->window) & sdl::WINDOW_HIDDEN) {
        s_sdl.ShowWindow(w->window);
        s_repaints.fetch_add(1, std::memory_order_relaxed);
        // The desktop places a new window where it likes: the model's place wins.
        s_sdl.SetWindowPosition(w->window, x, y);
        w->placing = true;
        if (w->minimized)
            s_sdl.MinimizeWindow(w->window);
        // A window that has drawn a picture shows it from its first moment on the
        // desktop: the showing (which waits until the desktop has mapped it) is followed
        // at once by the picture, not by a wait for the next paint.
        const uint8_t* pixels = nullptr;
        unsigned pictureWidth = 0, pictureHeight = 0;
        if (!w->wantGl && PlatWindowGetPresented(w->id, &pixels, &pictureWidth, &pictureHeight))
            ShowPicture(w, pixels, pictureWidth * 3, PLAT_PIXELS_BGR24, pictureWidth, pictureHeight);
    }
}

void ApplyCursor() {
    const bool hidden = PlatWindowGetCursorCount() < 0;
    const uintptr_t handle = PlatWindowGetCursor();
    bool transparent = false;
    if (handle != s_cursorHandle) {
        s_cursorHandle = handle;
        sdl::Cursor* made = nullptr;
        PlatWindowImageInfo info;
        if (handle && PlatWindowGetImageInfo(handle, &info) && info.mask) {
            const size_t maskRow = ((size_t)info.width + 15) / 16 * 2;
            transparent = true;
            for (int y = 0; y < info.height && transparent; ++y)
                for (int x = 0; x < info.width; ++x)
                    if (!(info.mask[y * maskRow + x / 8] & (0x80 >> (x % 8)))) {
                        transparent = false;
                        break;
                    }
            if (!transparent && info.color && info.colorBits == 32) {
                // The mask says which pixels show; the colour plane is blue, green, red.
                std::vector<uint32_t> argb((size_t)info.width * info.height);
                for (int y = 0; y < info.height; ++y)
                    for (int x = 0; x < info.width; ++x) {
                        const uint8_t* c = info.color + ((size_t)y * info.width + x) * 4;
                        const bool shown = !(info.mask[y * maskRow + x / 8] & (0x80 >> (x % 8)));
                        argb[(size_t)y * info.width + x] =
                            (shown ? 0xFF000000u : 0u) | (uint32_t)c[2] << 16 | (uint32_t)c[1] << 8 | c[0];
                    }
                sdl::Surface* surface = s_sdl.CreateRGBSurfaceWithFormatFrom(argb.data(), info.width, info.height, 32,
                                                                             info.width * 4, sdl::PIXELFORMAT_ARGB8888);
                if (surface) {
                    made = s_sdl.CreateColorCursor(surface, (int)info.hotX, (int)info.hotY);
                    s_sdl.FreeSurface(surface);
                }
            }
        }
        if (made)
            s_sdl.SetCursor(made);
        if (s_cursor && made) {
            s_sdl.FreeCursor(s_cursor);
            s_cursor = nullptr;
        }
        if (made)
            s_cursor = made;
        s_cursorHidden = transparent;
    }
    s_sdl.ShowCursor(hidden || s_cursorHidden ? 0 : 1);
    // A confined cursor (the full-screen game while active) holds the window's grab.
    int32_t clip[4];
    const bool clipped = PlatWindowGetClipCursor(clip);
    for (DesktopWindow& w : s_windows)
        if (w.window)
            s_sdl.SetWindowGrab(w.window, clipped && PlatWindowGetActive() == w.id ? 1 : 0);
}

// ---- desktop events -> model messages -------------------------------------------------------------

intptr_t PackPoint(int x, int y) {
    return (intptr_t)(((uint32_t)(uint16_t)(int16_t)x) | ((uint32_t)(uint16_t)(int16_t)y << 16));
}

void OnKey(const sdl::KeyboardEvent& e) {
    DesktopWindow* w = FindDesktop(e.windowID);
    uint32_t scan;
    bool extended;
    if (!w || !PresenterScanOfUsage(e.keysym.scancode, &scan, &extended))
        return;
    const uint16_t mod = e.keysym.mod;
    // The lock keys' state is the desktop's; the model flips a lock key's own state
    // as it is pressed, so that one is set to the state before the press.
    PlatWindowSetKeyToggled(PLAT_VK_NUMLOCK, mod & sdl::KMOD_NUM);
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, mod & sdl::KMOD_CAPS);
    PlatWindowSetKeyToggled(PLAT_VK_SCROLL, mod & sdl::KMOD_SCROLL);
    const uint32_t vk = PlatWindowScanToVirtualKey(scan);
    const bool lockKey = vk == PLAT_VK_CAPITAL || (vk == PLAT_VK_NUMLOCK && extended) || vk == PLAT_VK_SCROLL;
    if (lockKey) {
        // SDL on X11 loses a lock key's release and reports its next press as a
        // repeat: each press is a whole press and release here, and SDL's releases
        // of lock keys are dropped.
        if (e.type != sdl::EV_KEYDOWN)
            return;
        PlatWindowSetKeyToggled(vk, !PlatWindowIsKeyToggled(vk));
        PlatWindowInjectKey(w->id, scan, extended, true, false);
        PlatWindowInjectKey(w->id, scan, extended, false, false);
        s_lastKeyRepeat = s_lastKeySystem = false;
        return;
    }
    const bool down = e.type == sdl::EV_KEYDOWN;
    // Right Alt is AltGr on layouts that have one: it types characters, it is no Alt.
    const bool altGr = (mod & sdl::KMOD_MODE) || (s_rightAltIsAltGr && (mod & sdl::KMOD_RALT));
    const bool alt = (mod & sdl::KMOD_LALT) || ((mod & sdl::KMOD_RALT) && !altGr);
    const bool ctrl = mod & (sdl::KMOD_LCTRL | sdl::KMOD_RCTRL);
    // Alt itself is a system key too, as the system's keyboard reports it.
    const bool altKey = scan == 0x38 && !(extended && s_rightAltIsAltGr);
    const bool system = scan == 0x44 /* F10 */ || (!ctrl && !altGr && (alt || altKey));
    PlatWindowInjectKey(w->id, scan, extended, down, system);
    if (!down)
        return;
    s_lastKeyRepeat = e.repeat != 0;
    s_lastKeySystem = system;
    // Keys whose characters are control characters type them as the system's keyboard
    // does; the desktop's text events carry only printable ones.
    char16_t control = 0;
    switch (e.keysym.scancode) {
        case 40: // Enter
        case 88: // pad Enter
            control = 0x0D;
            break;
        case 41:
            control = 0x1B;
            break;
        case 42:
            control = 0x08;
            break;
        case 43:
            control = 0x09;
            break;
        default:
            break;
    }
    if (control && !system)
        PlatWindowInjectChar(w->id, control, s_lastKeyRepeat);
}

void OnText(const sdl::TextInputEvent& e) {
    DesktopWindow* w = FindDesktop(e.windowID);
    if (!w)
        return;
    for (char16_t c : FromUtf8(e.text)) {
        if (s_lastKeySystem) {
            const uint32_t lParam = 1u | 1u << 29 | (s_lastKeyRepeat ? 1u << 30 : 0u);
            PlatWindowPostMessage(w->id, PLAT_WM_SYSCHAR, c, (intptr_t)(int32_t)lParam);
        } else {
            PlatWindowInjectChar(w->id, c, s_lastKeyRepeat);
        }
    }
}

void OnWindow(const sdl::WindowEvent& e) {
    DesktopWindow* w = FindDesktop(e.windowID);
    if (!w)
        return;
    const uint32_t id = w->id;
    int width = 0, height = 0;
    PlatWindowGetClientSize(id, &width, &height);
    switch (e.event) {
        case sdl::WE_MOVED:
            if (e.data1 == w->x && e.data2 == w->y) {
                w->placing = false;
                return;
            }
            if (w->placing && abs(e.data1 - w->x) <= kFramePush && e.data2 > w->y && e.data2 - w->y <= kFramePush) {
                // A window manager frames a new window around the place asked for, which
                // pushes its client area down by the title bar (and in by the border);
                // that first move is not the player's: the window goes back to the
                // model's place (now that the frame is known), or it would drift at
                // every making.
                w->placing = false;
                s_sdl.SetWindowPosition(w->window, w->x, w->y);
                return;
            }
            w->placing = false;
            w->x = e.data1;
            w->y = e.data2;
            s_fromDesktop = true;
            PlatWindowSetClientRect(id, e.data1, e.data2, width, height);
            s_fromDesktop = false;
            PlatWindowPostMessage(id, PLAT_WM_MOVE, 0, PackPoint(e.data1, e.data2));
            return;
        case sdl::WE_SIZE_CHANGED: {
            if (e.data1 == w->width && e.data2 == w->height)
                return;
            if (!w->resizable) {
                // Without a window manager to keep the size hints (or against one
                // that ignores them), the desktop window goes back to the model's size.
                s_sdl.SetWindowSize(w->window, w->width, w->height);
                return;
            }
            int x = 0, y = 0;
            PlatWindowClientToScreen(id, &x, &y);
            w->width = e.data1;
            w->height = e.data2;
            s_fromDesktop = true;
            PlatWindowSetClientRect(id, x, y, e.data1, e.data2);
            s_fromDesktop = false;
            PlatWindowPostMessage(id, PLAT_WM_SIZE, 0, PackPoint(e.data1, e.data2));
            return;
        }
        case sdl::WE_MAXIMIZED:
            if (!w->resizable)
                s_sdl.RestoreWindow(w->window);
            return;
        case sdl::WE_MINIMIZED:
            w->minimized = true;
            s_fromDesktop = true;
            PlatWindowShowWindow(id, PLAT_SW_MINIMIZE);
            s_fromDesktop = false;
            PlatWindowPostMessage(id, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0);
            return;
        case sdl::WE_RESTORED:
            if (!w->minimized)
                return;
            w->minimized = false;
            s_fromDesktop = true;
            PlatWindowShowWindow(id, PLAT_SW_RESTORE);
            s_fromDesktop = false;
            PlatWindowPostMessage(id, PLAT_WM_SIZE, 0, PackPoint(width, height));
            return;
        case sdl::WE_FOCUS_GAINED:
            PlatWindowSetActive(id);
            PlatWindowSetForeground(id);
            PlatWindowSetFocus(id);
            PlatWindowPostMessage(id, PLAT_WM_ACTIVATEAPP, 1, 0);
            PlatWindowPostMessage(id, PLAT_WM_ACTIVATE, 1, 0);
            PlatWindowPostMessage(id, PLAT_WM_SETFOCUS, 0, 0);
            ApplyCursor();
            return;
        case sdl::WE_FOCUS_LOST:
            PlatWindowPostMessage(id, PLAT_WM_ACTIVATE, 0, 0);
            PlatWindowPostMessage(id, PLAT_WM_ACTIVATEAPP, 0, 0);
            PlatWindowPostMessage(id, PLAT_WM_KILLFOCUS, 0, 0);
            if (PlatWindowGetFocus() == id)
                PlatWindowSetFocus(0);
            if (PlatWindowGetActive() == id)
                PlatWindowSetActive(0);
            if (PlatWindowGetForeground() == id)
                PlatWindowSetForeground(0);
            return;
        case sdl::WE_LEAVE:
            PlatWindowPostMessage(id, PLAT_WM_MOUSELEAVE, 0, 0);
            return;
        case sdl::WE_EXPOSED:
            // The desktop lost the window's pixels: the last picture is shown again, and
            // an OpenGL window, whose frames the desktop keeps nowhere, wants a new one.
            s_repaints.fetch_add(1, std::memory_order_relaxed);
            // No paint message: the game's window never validates itself, and a paint
            // that stays would keep its queue from ever being empty.
            if (w->renderer && w->texture) {
                s_sdl.RenderClear(w->renderer);
                s_sdl.RenderCopy(w->renderer, w->texture, nullptr, nullptr);
                s_sdl.RenderPresent(w->renderer);
            }
            return;
        case sdl::WE_CLOSE:
            PlatWindowPostMessage(id, PLAT_WM_CLOSE, 0, 0);
            return;
        default:
            return;
    }
}

void OnEvent(const sdl::Event& e) {
    switch (e.type) {
        case sdl::EV_KEYDOWN:
        case sdl::EV_KEYUP:
            OnKey(e.key);
            return;
        case sdl::EV_TEXTINPUT:
            OnText(e.text);
            return;
        case sdl::EV_KEYMAPCHANGED:
            ReadLayout();
            return;
        case sdl::EV_WINDOW:
            OnWindow(e.window);
            return;
        case sdl::EV_MOUSEMOTION:
            if (DesktopWindow* w = FindDesktop(e.motion.windowID)) {
                s_mouseX = e.motion.x;
                s_mouseY = e.motion.y;
                PlatWindowInjectMouseMove(w->id, e.motion.x, e.motion.y);
            }
            return;
        case sdl::EV_MOUSEBUTTONDOWN:
        case sdl::EV_MOUSEBUTTONUP:
            // SDL's buttons 1 left, 2 middle, 3 right, 4 and 5 the extra ones.
            if (DesktopWindow* w = FindDesktop(e.button.windowID)) {
                if (e.button.button < 1 || e.button.button > 5)
                    return;
                s_mouseX = e.button.x;
                s_mouseY = e.button.y;
                const bool down = e.type == sdl::EV_MOUSEBUTTONDOWN;
                PlatWindowInjectButton(w->id, e.button.button - 1u, down, down && e.button.clicks == 2, e.button.x,
                                       e.button.y);
            }
            return;
        case sdl::EV_MOUSEWHEEL:
            if (DesktopWindow* w = FindDesktop(e.wheel.windowID)) {
                int delta = e.wheel.y * 120;
                if (e.wheel.direction == sdl::MOUSEWHEEL_FLIPPED)
                    delta = -delta;
                if (delta)
                    PlatWindowInjectWheel(w->id, delta, s_mouseX, s_mouseY);
            }
            return;
        case sdl::EV_DISPLAY: {
            int oldWidth, oldHeight, width, height;
            PlatWindowGetScreenSize(&oldWidth, &oldHeight);
            ReadScreen();
            PlatWindowGetScreenSize(&width, &height);
            if (width != oldWidth || height != oldHeight)
                for (const DesktopWindow& w : s_windows)
                    if (w.window)
                        PlatWindowPostMessage(w.id, PLAT_WM_DISPLAYCHANGE, 24, PackPoint(width, height));
            return;
        }
        default:
            return; // the quit request follows the last window's close, which came already
    }
}

// Another process asked for one of our windows (a second start of the program):
// raise it. The window list is read at most a few times a second.
void CheckFront() {
    const auto now = std::chrono::steady_clock::now();
    if (now < s_nextFrontCheck)
        return;
    s_nextFrontCheck = now + std::chrono::milliseconds(200);
    for (DesktopWindow& w : s_windows) {
        if (!w.window)
            continue;
        const uint32_t count = PlatWindowGetFrontCount(w.id);
        if (count == w.frontCount)
            continue;
        w.frontCount = count;
        w.wantShown = true;
        w.minimized = false;
        Sync(&w);
        s_sdl.RestoreWindow(w.window);
        s_sdl.RaiseWindow(w.window);
    }
}

} // namespace

bool PlatWindowStartPresenter() {
    if (s_running.load())
        return true;
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        ReportHeadless("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    const char* why = nullptr;
    if (!sdl::Load(&s_sdl, &why)) {
        ReportHeadless(why);
        return false;
    }
    // Pictures are shown pixel for pixel; the desktop's compositor is left alone.
    s_sdl.SetHint("SDL_RENDER_SCALE_QUALITY", "0");
    s_sdl.SetHint("SDL_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR", "0");
    s_sdl.SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    s_sdl.SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    if (!s_initialised && s_sdl.Init(sdl::INIT_VIDEO) != 0) {
        std::string reason = std::string("the video library cannot start: ") + s_sdl.GetError();
        ReportHeadless(reason.c_str());
        return false;
    }
    s_initialised = true;
    s_running.store(true);
    s_owner = getpid();
    ReadScreen();
    ReadLayout();
    PlatWindowSetUserPresent(true);
    LogMsgAnsi(LOG_DEBUG, "Window: the windows are shown on the desktop");
    return true;
}

namespace {

// Every desktop window goes, and the presenter forgets what it knew of the keyboard
// and the cursor.
void DropAll() {
    for (DesktopWindow& w : s_windows)
        DropWindow(&w);
    s_windows.clear();
    s_cursorHandle = 0;
    s_lastKeyRepeat = s_lastKeySystem = false;
}

} // namespace

void PlatWindowStopPresenter() {
    if (!PresenterRunning())
        return;
    DropAll();
    if (s_cursor)
        s_sdl.FreeCursor(s_cursor);
    s_cursor = nullptr;
    s_running.store(false);
    // The library stays loaded, with its display connection, until the process ends:
    // its quit unloads the helper libraries it opened, whose allocations would then
    // be lost to the leak checker for nothing. A new start reuses it.
}

bool PlatWindowHasPresenter() {
    return PresenterRunning();
}

uint32_t PlatWindowRepaintCount() {
    return s_repaints.load(std::memory_order_relaxed);
}

namespace {

// The context's and its windows' attributes. The windows' own buffers hold only the
// shown colour: depth and stencil live in the renderer's framebuffer objects.
void SetGlAttributes() {
    s_sdl.GL_SetAttribute(sdl::GL_CONTEXT_MAJOR_VERSION, 3);
    s_sdl.GL_SetAttribute(sdl::GL_CONTEXT_MINOR_VERSION, 3);
    s_sdl.GL_SetAttribute(sdl::GL_CONTEXT_PROFILE_MASK, sdl::GL_CONTEXT_PROFILE_CORE);
    s_sdl.GL_SetAttribute(sdl::GL_DOUBLEBUFFER, 1);
    s_sdl.GL_SetAttribute(sdl::GL_DEPTH_SIZE, 0);
}

} // namespace

PlatWindowGlProc PlatWindowGlStart(const char** why) {
    if (!PresenterRunning()) {
        *why = "no desktop";
        return nullptr;
    }
    if (!s_glTried) {
        s_glTried = true;
        SetGlAttributes();
        s_glHome = s_sdl.CreateWindow("", 0, 0, 16, 16, sdl::WINDOW_OPENGL | sdl::WINDOW_HIDDEN);
        if (s_glHome)
            s_glContext = s_sdl.GL_CreateContext(s_glHome);
        if (!s_glContext) {
            snprintf(s_glWhyText, sizeof(s_glWhyText), "the desktop gives no OpenGL 3.3 context: %s", s_sdl.GetError());
            s_glWhy = s_glWhyText;
            if (s_glHome)
                s_sdl.DestroyWindow(s_glHome);
            s_glHome = nullptr;
            LogMsgAnsi(LOG_DEBUG, "Window: %s", s_glWhy);
        } else {
            s_glDrawable = s_glHome;
        }
    }
    *why = s_glWhy;
    return s_glContext ? s_sdl.GL_GetProcAddress : nullptr;
}

bool PlatWindowGlMakeCurrent() {
    if (!s_glContext)
        return false;
    if (s_sdl.GL_GetCurrentContext() == s_glContext)
        return true;
    return s_sdl.GL_MakeCurrent(s_glDrawable, s_glContext) == 0;
}

bool PlatWindowGlTarget(uint32_t window, int interval, int* width, int* height) {
    *width = *height = 0;
    if (!PresenterRunning() || !s_glContext)
        return false;
    DesktopWindow* w = Find(window);
    if (!w || !w->wantShown || w->minimized)
        return false;
    w->wantGl = true;
    if (w->window && !w->gl)
        DropWindow(w); // it showed pictures from host memory: made again as an OpenGL window
    if (!w->window) {
        SetGlAttributes(); // the library's own renderer may have changed them meanwhile
        Sync(w);
    }
    if (!w->window || !w->gl)
        return false;
    DropRenderer(w); // pictures from host memory would fight over the window's buffers
    if (s_glDrawable != w->window || s_sdl.GL_GetCurrentContext() != s_glContext) {
        if (s_sdl.GL_MakeCurrent(w->window, s_glContext) != 0) {
            LogMsgAnsi(LOG_ERROR, "Window: OpenGL cannot draw to a desktop window: %s", s_sdl.GetError());
            return false;
        }
        s_glDrawable = w->window;
    }
    if (w->swapInterval != interval) {
        w->swapWaits = s_sdl.GL_SetSwapInterval(interval) == 0;
        if (!w->swapWaits && interval && !s_glNoVsyncLogged) {
            s_glNoVsyncLogged = true;
            LogMsgAnsi(LOG_DEBUG,
                       "Window: the desktop cannot wait for the vertical blank: frames are held to its rate");
        }
        w->swapInterval = interval;
    }
    s_sdl.GL_GetDrawableSize(w->window, width, height);
    return *width > 0 && *height > 0;
}

void PlatWindowGlSwap(uint32_t window) {
    DesktopWindow* w = PresenterRunning() ? Find(window) : nullptr;
    if (!w || !w->window || w->window != s_glDrawable)
        return;
    s_sdl.GL_SwapWindow(w->window);
    ++w->glSwaps;
    // A present that asked for the blank returns only at the next one; where the desktop
    // cannot wait, the swap holds the caller for the period itself, or a loop that lets
    // presents pace its frames would spin a core.
    const auto now = std::chrono::steady_clock::now();
    if (w->swapInterval > 0 && !w->swapWaits) {
        const auto due = w->lastSwap + kBlankPeriod * w->swapInterval;
        if (due > now && due - now <= kBlankPeriod * w->swapInterval) {
            usleep((useconds_t)std::chrono::duration_cast<std::chrono::microseconds>(due - now).count());
            w->lastSwap = due;
            return;
        }
    }
    w->lastSwap = now;
}

uint32_t PlatWindowGlSwapCount(uint32_t window) {
    const DesktopWindow* w = PresenterRunning() ? Find(window) : nullptr;
    return w ? w->glSwaps : 0;
}

int PlatWindowGetDesktopText(char16_t* dst, unsigned maxChars) {
    if (!PresenterRunning())
        return -1;
    char* text = s_sdl.GetClipboardText();
    if (!text)
        return 0;
    const std::u16string wide = FromUtf8(text);
    s_sdl.Free(text);
    const unsigned n = wide.size() < maxChars ? (unsigned)wide.size() : maxChars;
    if (n)
        memcpy(dst, wide.data(), n * sizeof(char16_t));
    return (int)wide.size();
}

int PlatWindowSetDesktopText(const char16_t* text, unsigned count) {
    if (!PresenterRunning())
        return -1;
    return s_sdl.SetClipboardText(ToUtf8(text, count).c_str()) == 0 ? 1 : 0;
}

bool PresenterRunning() {
    return s_running.load() && getpid() == s_owner;
}

void PresenterPump() {
    if (!PresenterRunning() || s_pumping)
        return;
    s_pumping = true; // a procedure the injection reaches may look at the queue again
    sdl::Event e;
    while (s_sdl.PollEvent(&e))
        OnEvent(e);
    CheckFront();
    s_pumping = false;
}

void PresenterWait(uint32_t timeoutMs) {
    if (!PresenterRunning())
        return;
    s_waiting.store(true);
    s_sdl.WaitEventTimeout(nullptr, (int)(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
    s_waiting.store(false);
}

void PresenterWake() {
    if (!PresenterRunning() || !s_waiting.load())
        return;
    sdl::Event e;
    memset(&e, 0, sizeof(e));
    e.type = sdl::EV_USER;
    s_sdl.PushEvent(&e);
}

void PresenterWindowShown(uint32_t window, bool visible) {
    if (!PresenterRunning() || s_fromDesktop || !window)
        return;
    DesktopWindow* w = FindOrAdd(window);
    w->wantShown = visible;
    Sync(w);
}

void PresenterWindowChanged(uint32_t window) {
    if (!PresenterRunning() || s_fromDesktop)
        return;
    if (DesktopWindow* w = Find(window))
        Sync(w);
}

void PresenterWindowTitle(uint32_t window, const char16_t* title) {
    if (!PresenterRunning())
        return;
    if (DesktopWindow* w = Find(window))
        if (w->window)
            s_sdl.SetWindowTitle(w->window,
                                 ToUtf8(title, title ? std::char_traits<char16_t>::length(title) : 0).c_str());
}

void PresenterWindowMinimized(uint32_t window, bool minimized) {
    if (!PresenterRunning() || s_fromDesktop)
        return;
    DesktopWindow* w = Find(window);
    if (!w)
        return;
    w->minimized = minimized;
    if (!w->window)
        return;
    if (minimized)
        s_sdl.MinimizeWindow(w->window);
    else
        s_sdl.RestoreWindow(w->window);
}

void PresenterWindowRaised(uint32_t window) {
    if (!PresenterRunning())
        return;
    DesktopWindow* w = Find(window);
    if (!w)
        return; // another process's window: its owner raises it when it pumps
    w->wantShown = true;
    Sync(w);
    if (w->window)
        s_sdl.RaiseWindow(w->window);
    w->frontCount = PlatWindowGetFrontCount(window);
}

void PresenterWindowGone(uint32_t window) {
    if (!PresenterRunning())
        return;
    for (size_t i = 0; i < s_windows.size(); ++i)
        if (s_windows[i].id == window) {
            DropWindow(&s_windows[i]);
            s_windows.erase(s_windows.begin() + (long)i);
            return;
        }
}

void PresenterPresent(uint32_t window, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                      unsigned height) {
    if (!PresenterRunning() || !width || !height)
        return;
    DesktopWindow* w = Find(window);
    if (!w)
        return;
    w->wantGl = false;
    if (w->window && w->gl)
        DropWindow(w); // the library's renderer would remake an OpenGL window its own way
    // A window made and shown here puts this picture on at once: the program may keep
    // no copy of its pictures for the showing to take.
    if (!w->window)
        Sync(w);
    ShowPicture(w, pixels, pitch, layout, width, height);
}

namespace {

void ShowPicture(DesktopWindow* w, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                 unsigned height) {
    if (!w->window)
        return;
    if (!w->renderer) {
        w->renderer = s_sdl.CreateRenderer(w->window, -1, 0);
        if (!w->renderer)
            w->renderer = s_sdl.CreateRenderer(w->window, -1, sdl::RENDERER_SOFTWARE);
        if (!w->renderer) {
            LogMsgAnsi(LOG_ERROR, "Window: no renderer for a desktop window: %s", s_sdl.GetError());
            return;
        }
    }
    if (!w->texture || w->textureWidth != (int)width || w->textureHeight != (int)height || w->textureLayout != layout) {
        if (w->texture)
            s_sdl.DestroyTexture(w->texture);
        // The texture takes the picture's own layout, so its rows are uploaded as they
        // are; the unused fourth byte is no alpha (a texture with alpha would blend).
        w->texture = s_sdl.CreateTexture(
            w->renderer, layout == PLAT_PIXELS_BGRX32 ? sdl::PIXELFORMAT_RGB888 : sdl::PIXELFORMAT_BGR24,
            sdl::TEXTUREACCESS_STREAMING, (int)width, (int)height);
        w->textureWidth = w->texture ? (int)width : 0;
        w->textureHeight = w->texture ? (int)height : 0;
        w->textureLayout = layout;
        if (!w->texture)
            return;
    }
    // Unscaled when the client area has the picture's size, else scaled to fill it.
    s_sdl.UpdateTexture(w->texture, nullptr, pixels, (int)pitch);
    s_sdl.RenderClear(w->renderer);
    s_sdl.RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    s_sdl.RenderPresent(w->renderer);
}

} // namespace

bool PresenterLayoutChar(uint32_t scanCode, char16_t* character) {
    if (!PresenterRunning())
        return false;
    const int32_t usage = PresenterUsageOfScan(scanCode);
    const int32_t key = usage ? s_sdl.GetKeyFromScancode(usage) : 0;
    // Keys without a character (and characters beyond UTF-16's first plane) type nothing.
    *character = key > 0 && key < 0x10000 && !(key & sdl::KEYCODE_SCANCODE_BIT) && key != 0x7F ? (char16_t)key : 0;
    return true;
}

void PresenterCursorChanged() {
    if (PresenterRunning())
        ApplyCursor();
}

void PresenterReset() {
    if (!PresenterRunning())
        return;
    DropAll();
    ReadScreen();
    PlatWindowSetUserPresent(true);
}

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL opens for the desktop's input methods and screen saver, keeps a
// buffer of its own for the process's life, and so does SDL for what its X11 driver
// looked up on the display (the library is never quit, see PlatWindowStopPresenter);
// the sanitizer builds ignore only those libraries' leaks. Mesa's software driver, too,
// leaves blocks at exit that it allocated itself (no frame of ours on their stacks), since
// the executor samples with GL's implicit level where it can: its screen lives as long as
// the display connection, which the process never closes. The C library's newlocale, with
// LOCPATH set (the clock's tests compile the locales they read into a folder of their own),
// does not free the list it splits that path into.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\nleak:swrast_dri.so\nleak:__argz_add_sep\n";
}

// The address checker's bookkeeping of the blocks of thread-local storage that libraries
// loaded at run time get (OpenAL Soft, the sound server's client, the EGL drivers) goes
// wrong with this C library: at exit the leak check then walked a block with nonsense
// bounds for the main thread and crashed ("Tracer caught signal 11", exit 1), about one
// run in four on a loaded machine. Without that bookkeeping the leak check no longer
// takes those blocks as roots; nothing the libraries keep there was reported since.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
