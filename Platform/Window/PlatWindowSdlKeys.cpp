// PlatWindowSdlKeys: loading SDL2, and the keyboard's physical keys as SDL names them
// (USB usage ids) against the scan codes of the model's table (set 1, with the
// extended bit), so that a key keeps its virtual key whatever layout is active.
#include "Platform/Window/PlatWindowLocal.h"
#include "Platform/Window/PlatWindowSdl.h"

#include <dlfcn.h>

namespace {

// Translates key numbers between SDL's numbering and set 1 scan codes, and fills a caller's table
// of SDL function pointers from the shared library. Both lookups scan the same constant table from
// the top, so its row order decides which key wins when two share a code. Loading and unloading
// share one library handle: Load opens it if needed and resolves each function through it, and a
// failed lookup goes through Unload. Pointers handed out by Load are usable only until Unload
// closes that handle.
struct KeyRow {
    // Each usage appears in one row only, so the search by usage has at most one answer.
    uint16_t usage;
    // Not unique, even together with the extended flag: usages 49 and 50 both carry 0x2B.
    uint8_t scan;
    // Tells apart keys that share a scan byte: 0x1C is Enter (usage 40) when false and the pad's
    // Enter (usage 88) when true.
    bool extended;
};

// clang-format off
const KeyRow kKeys[] = {
    {4, 0x1E, false}, {5, 0x30, false}, {6, 0x2E, false}, {7, 0x20, false}, {8, 0x12, false}, {9, 0x21, false},
    {10, 0x22, false}, {11, 0x23, false}, {12, 0x17, false}, {13, 0x24, false}, {14, 0x25, false}, {15, 0x26, false},
    {16, 0x32, false}, {17, 0x31, false}, {18, 0x18, false}, {19, 0x19, false}, {20, 0x10, false}, {21, 0x13, false},
    {22, 0x1F, false}, {23, 0x14, false}, {24, 0x16, false}, {25, 0x2F, false}, {26, 0x11, false}, {27, 0x2D, false},
    {28, 0x15, false}, {29, 0x2C, false},
    // 1 to 9, 0
    {30, 0x02, false}, {31, 0x03, false}, {32, 0x04, false}, {33, 0x05, false}, {34, 0x06, false}, {35, 0x07, false},
    {36, 0x08, false}, {37, 0x09, false}, {38, 0x0A, false}, {39, 0x0B, false},
    // Enter, Escape, Backspace, Tab, Space, - = [ ] \ (and the ISO key beside Enter) ; ' ` , . /
    {40, 0x1C, false}, {41, 0x01, false}, {42, 0x0E, false}, {43, 0x0F, false}, {44, 0x39, false}, {45, 0x0C, false},
    {46, 0x0D, false}, {47, 0x1A, false}, {48, 0x1B, false}, {49, 0x2B, false}, {50, 0x2B, false}, {51, 0x27, false},
    {52, 0x28, false}, {53, 0x29, false}, {54, 0x33, false}, {55, 0x34, false}, {56, 0x35, false},
    // Caps Lock, F1 to F12
    {57, 0x3A, false}, {58, 0x3B, false}, {59, 0x3C, false}, {60, 0x3D, false}, {61, 0x3E, false}, {62, 0x3F, false},
    {63, 0x40, false}, {64, 0x41, false}, {65, 0x42, false}, {66, 0x43, false}, {67, 0x44, false}, {68, 0x57, false},
    {69, 0x58, false},
    // Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down, arrows
    {70, 0x37, true}, {71, 0x46, false}, {72, 0x45, false}, {73, 0x52, true}, {74, 0x47, true}, {75, 0x49, true},
    {76, 0x53, true}, {77, 0x4F, true}, {78, 0x51, true}, {79, 0x4D, true}, {80, 0x4B, true}, {81, 0x50, true},
    {82, 0x48, true},
    // Num Lock, pad / * - + Enter 1-9 0 .
    {83, 0x45, true}, {84, 0x35, true}, {85, 0x37, false}, {86, 0x4A, false}, {87, 0x4E, false}, {88, 0x1C, true},
    {89, 0x4F, false}, {90, 0x50, false}, {91, 0x51, false}, {92, 0x4B, false}, {93, 0x4C, false}, {94, 0x4D, false},
    {95, 0x47, false}, {96, 0x48, false}, {97, 0x49, false}, {98, 0x52, false}, {99, 0x53, false},
    // the ISO key left of Z, the menu key
    {100, 0x56, false}, {101, 0x5D, true},
    // Hangul, Hanja
    {144, 0x72, false}, {145, 0x71, false},
    // left Ctrl, Shift, Alt, GUI; right Ctrl, Shift, Alt, GUI
    {224, 0x1D, false}, {225, 0x2A, false}, {226, 0x38, false}, {227, 0x5B, true}, {228, 0x1D, true},
    {229, 0x36, false}, {230, 0x38, true}, {231, 0x5C, true},
};
// clang-format on

void* s_library;

} // namespace

// Linear search by usage. Right Ctrl, usage 228, gives 0x1D with extended true, while left Ctrl,
// 224, gives 0x1D with false.
bool PresenterScanOfUsage(int32_t usage, uint32_t* scanCode, bool* extended) {
    for (const KeyRow& row : kKeys)
        if (row.usage == usage) {
            *scanCode = row.scan;
            *extended = row.extended;
            return true;
        }
    // Both outputs are left untouched for a usage outside the table, so the caller must test the
    // result before reading them.
    return false;
}

// Reverse search over the non-extended rows only, so 0x1D gives 224 (left Ctrl) and never 228.
// Where two rows qualify the earlier one wins: 0x2B gives 49, not 50.
int32_t PresenterUsageOfScan(uint32_t scanCode) {
    for (const KeyRow& row : kKeys)
        if (row.scan == scanCode && !row.extended)
            return row.usage;
    // No row has usage 0, so 0 can only mean that no plain key has this code.
    return 0;
}

// On failure, slots filled before the missing function still hold addresses from the closed
// library, so api must not be used after false. The reason is a string literal the caller does not
// free, and it is written only on failure.
bool sdl::Load(Api* api, const char** why) {
    // A handle left by an earlier Load is reused, so repeated loads hold one reference and a
    // single Unload ends them all. RTLD_NOW makes unresolved symbols fail here rather than at a
    // later call.
    if (!s_library)
        s_library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!s_library) {
        *why = "libSDL2-2.0.so.0 cannot be loaded";
        return false;
    }
    struct Name {
        // Address of the pointer member inside the caller's Api, through which the resolved
        // address is stored.
        void** slot;
        const char* name;
    };
// Builds the slot and the exported name from one word: Init gives &api->Init and "SDL_Init". Free
// is written out in the list because its export, SDL_free, has a lower-case f.
#define SDL_FN(field)                                                                                                  \
    { (void**)&api->field, "SDL_" #field }
    const Name names[] = {
        SDL_FN(Init),
        SDL_FN(Quit),
        SDL_FN(GetError),
        SDL_FN(SetHint),
        SDL_FN(CreateWindow),
        SDL_FN(DestroyWindow),
        SDL_FN(GetWindowID),
        SDL_FN(GetWindowFlags),
        SDL_FN(ShowWindow),
        SDL_FN(HideWindow),
        SDL_FN(RaiseWindow),
        SDL_FN(MinimizeWindow),
        SDL_FN(RestoreWindow),
        SDL_FN(SetWindowTitle),
        SDL_FN(SetWindowPosition),
        SDL_FN(GetWindowPosition),
        SDL_FN(SetWindowSize),
        SDL_FN(GetWindowSize),
        SDL_FN(SetWindowBordered),
        SDL_FN(SetWindowResizable),
        SDL_FN(SetWindowMinimumSize),
        SDL_FN(SetWindowMaximumSize),
        SDL_FN(SetWindowGrab),
        SDL_FN(CreateRenderer),
        SDL_FN(DestroyRenderer),
        SDL_FN(CreateTexture),
        SDL_FN(DestroyTexture),
        SDL_FN(UpdateTexture),
        SDL_FN(RenderClear),
        SDL_FN(RenderCopy),
        SDL_FN(RenderPresent),
        SDL_FN(PollEvent),
        SDL_FN(WaitEventTimeout),
        SDL_FN(PushEvent),
        SDL_FN(GetDisplayBounds),
        SDL_FN(GetDisplayUsableBounds),
        SDL_FN(GetKeyFromScancode),
        SDL_FN(GetModState),
        SDL_FN(StartTextInput),
        SDL_FN(GetClipboardText),
        SDL_FN(SetClipboardText),
        {(void**)&api->Free, "SDL_free"},
        SDL_FN(ShowCursor),
        SDL_FN(CreateRGBSurfaceWithFormatFrom),
        SDL_FN(FreeSurface),
        SDL_FN(CreateColorCursor),
        SDL_FN(SetCursor),
        SDL_FN(FreeCursor),
        SDL_FN(GL_SetAttribute),
        SDL_FN(GL_CreateContext),
        SDL_FN(GL_DeleteContext),
        SDL_FN(GL_MakeCurrent),
        SDL_FN(GL_GetCurrentContext),
        SDL_FN(GL_GetProcAddress),
        SDL_FN(GL_SetSwapInterval),
        SDL_FN(GL_SwapWindow),
        SDL_FN(GL_GetDrawableSize),
    };
#undef SDL_FN
    for (const Name& n : names) {
        *n.slot = dlsym(s_library, n.name);
        if (!*n.slot) {
            *why = "libSDL2-2.0.so.0 lacks a function the presenter needs";
            // Also clears the handle, so a later Load opens the library afresh.
            Unload();
            return false;
        }
    }
    return true;
}

void sdl::Unload() {
    if (s_library)
        dlclose(s_library);
    // Makes a second Unload do nothing and lets the next Load reopen the library.
    s_library = nullptr;
}
