// PlatWindowSdl: the part of SDL2's binary interface the presenter calls.
//
// SDL2 is loaded at run time ("libSDL2-2.0.so.0"), so a machine without it runs
// headless and nothing links against it. Only the types, constants and functions
// the presenter uses are declared here, with the layouts of SDL2's stable ABI (the
// event union is 56 bytes; offsets as SDL 2.0.x keeps them for every 2.x release).
#pragma once

#include <cstdint>

namespace sdl {

struct Window;
struct Renderer;
struct Texture;
struct Cursor;
struct Surface;

struct Rect {
    int x, y, w, h;
};

struct Keysym {
    int32_t scancode; // USB usage id (SDL_Scancode)
    int32_t sym;      // the layout's key: a Unicode code point for character keys
    uint16_t mod;
    uint32_t unused;
};

struct WindowEvent {
    uint32_t type, timestamp, windowID;
    uint8_t event, padding1, padding2, padding3;
    int32_t data1, data2;
};
struct KeyboardEvent {
    uint32_t type, timestamp, windowID;
    uint8_t state, repeat, padding2, padding3;
    Keysym keysym;
};
struct TextInputEvent {
    uint32_t type, timestamp, windowID;
    char text[32];
};
struct MouseMotionEvent {
    uint32_t type, timestamp, windowID, which, state;
    int32_t x, y, xrel, yrel;
};
struct MouseButtonEvent {
    uint32_t type, timestamp, windowID, which;
    uint8_t button, state, clicks, padding1;
    int32_t x, y;
};
struct MouseWheelEvent {
    uint32_t type, timestamp, windowID, which;
    int32_t x, y;
    uint32_t direction;
};
union Event {
    uint32_t type;
    WindowEvent window;
    KeyboardEvent key;
    TextInputEvent text;
    MouseMotionEvent motion;
    MouseButtonEvent button;
    MouseWheelEvent wheel;
    uint8_t padding[56];
};
static_assert(sizeof(Event) == 56, "SDL_Event is 56 bytes");
static_assert(sizeof(Keysym) == 16 && sizeof(KeyboardEvent) == 32, "SDL_KeyboardEvent layout");

enum : uint32_t {
    INIT_VIDEO = 0x20,
    EV_QUIT = 0x100,
    EV_DISPLAY = 0x150,
    EV_WINDOW = 0x200,
    EV_KEYDOWN = 0x300,
    EV_KEYUP = 0x301,
    EV_TEXTINPUT = 0x303,
    EV_KEYMAPCHANGED = 0x304,
    EV_MOUSEMOTION = 0x400,
    EV_MOUSEBUTTONDOWN = 0x401,
    EV_MOUSEBUTTONUP = 0x402,
    EV_MOUSEWHEEL = 0x403,
    EV_USER = 0x8000,
};
enum : uint8_t {
    WE_SHOWN = 1,
    WE_HIDDEN = 2,
    WE_EXPOSED = 3,
    WE_MOVED = 4,
    WE_RESIZED = 5,
    WE_SIZE_CHANGED = 6,
    WE_MINIMIZED = 7,
    WE_MAXIMIZED = 8,
    WE_RESTORED = 9,
    WE_ENTER = 10,
    WE_LEAVE = 11,
    WE_FOCUS_GAINED = 12,
    WE_FOCUS_LOST = 13,
    WE_CLOSE = 14,
};
enum : uint32_t {
    WINDOW_SHOWN = 0x4,
    WINDOW_HIDDEN = 0x8,
    WINDOW_BORDERLESS = 0x10,
    WINDOW_RESIZABLE = 0x20,
    WINDOW_MINIMIZED = 0x40,
    WINDOW_OPENGL = 0x2,
    RENDERER_SOFTWARE = 0x1,
    TEXTUREACCESS_STREAMING = 1,
    PIXELFORMAT_BGR24 = 0x17401803,    // bytes blue, green, red
    PIXELFORMAT_ARGB8888 = 0x16362004, // a 32-bit word A8R8G8B8: bytes blue, green, red, alpha
    PIXELFORMAT_RGB888 = 0x16161804,   // a 32-bit word X8R8G8B8: bytes blue, green, red, unused
    MOUSEWHEEL_FLIPPED = 1,
};
enum : uint16_t {
    KMOD_LCTRL = 0x40,
    KMOD_RCTRL = 0x80,
    KMOD_LALT = 0x100,
    KMOD_RALT = 0x200,
    KMOD_NUM = 0x1000,
    KMOD_CAPS = 0x2000,
    KMOD_MODE = 0x4000, // AltGr on layouts that have one
    KMOD_SCROLL = 0x8000,
};
// OpenGL context attributes (SDL_GLattr) and the core profile's bit.
enum : int {
    GL_DOUBLEBUFFER = 5,
    GL_DEPTH_SIZE = 6,
    GL_CONTEXT_MAJOR_VERSION = 17,
    GL_CONTEXT_MINOR_VERSION = 18,
    GL_CONTEXT_PROFILE_MASK = 21,
    GL_CONTEXT_PROFILE_CORE = 0x1,
};
using GlContext = void*;

constexpr int32_t KEYCODE_SCANCODE_BIT = 0x40000000; // keys without a character
constexpr int32_t KEYCODE_MODE = 0x40000101;         // AltGr

// The functions, resolved by name from the library.
struct Api {
    int (*Init)(uint32_t flags);
    void (*Quit)();
    const char* (*GetError)();
    int (*SetHint)(const char* name, const char* value);
    Window* (*CreateWindow)(const char* title, int x, int y, int w, int h, uint32_t flags);
    void (*DestroyWindow)(Window*);
    uint32_t (*GetWindowID)(Window*);
    uint32_t (*GetWindowFlags)(Window*);
    void (*ShowWindow)(Window*);
    void (*HideWindow)(Window*);
    void (*RaiseWindow)(Window*);
    void (*MinimizeWindow)(Window*);
    void (*RestoreWindow)(Window*);
    void (*SetWindowTitle)(Window*, const char*);
    void (*SetWindowPosition)(Window*, int x, int y);
    void (*GetWindowPosition)(Window*, int* x, int* y);
    void (*SetWindowSize)(Window*, int w, int h);
    void (*GetWindowSize)(Window*, int* w, int* h);
    void (*SetWindowBordered)(Window*, int bordered);
    void (*SetWindowResizable)(Window*, int resizable);
    void (*SetWindowMinimumSize)(Window*, int w, int h);
    void (*SetWindowMaximumSize)(Window*, int w, int h);
    void (*SetWindowGrab)(Window*, int grabbed);
    Renderer* (*CreateRenderer)(Window*, int index, uint32_t flags);
    void (*DestroyRenderer)(Renderer*);
    Texture* (*CreateTexture)(Renderer*, uint32_t format, int access, int w, int h);
    void (*DestroyTexture)(Texture*);
    int (*UpdateTexture)(Texture*, const Rect* rect, const void* pixels, int pitch);
    int (*RenderClear)(Renderer*);
    int (*RenderCopy)(Renderer*, Texture*, const Rect* src, const Rect* dst);
    void (*RenderPresent)(Renderer*);
    int (*PollEvent)(Event*);
    int (*WaitEventTimeout)(Event*, int timeoutMs);
    int (*PushEvent)(Event*);
    int (*GetDisplayBounds)(int display, Rect*);
    int (*GetDisplayUsableBounds)(int display, Rect*);
    int32_t (*GetKeyFromScancode)(int32_t scancode);
    uint16_t (*GetModState)();
    void (*StartTextInput)();
    char* (*GetClipboardText)();
    int (*SetClipboardText)(const char*);
    void (*Free)(void*);
    int (*ShowCursor)(int toggle);
    Surface* (*CreateRGBSurfaceWithFormatFrom)(void* pixels, int w, int h, int depth, int pitch, uint32_t format);
    void (*FreeSurface)(Surface*);
    Cursor* (*CreateColorCursor)(Surface*, int hotX, int hotY);
    void (*SetCursor)(Cursor*);
    void (*FreeCursor)(Cursor*);
    int (*GL_SetAttribute)(int attribute, int value);
    GlContext (*GL_CreateContext)(Window*);
    void (*GL_DeleteContext)(GlContext);
    int (*GL_MakeCurrent)(Window*, GlContext);
    GlContext (*GL_GetCurrentContext)();
    void* (*GL_GetProcAddress)(const char* name);
    int (*GL_SetSwapInterval)(int interval);
    void (*GL_SwapWindow)(Window*);
    void (*GL_GetDrawableSize)(Window*, int* w, int* h);
};

// Opens the library and resolves every function; false (nothing kept open) when the
// library or one of the functions is missing. why receives the reason.
bool Load(Api* api, const char** why);
void Unload();

} // namespace sdl
