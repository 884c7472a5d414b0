// PlatWindow: stand-in for the system's list of top-level windows.
//
// There is no window system to ask, so the top-level windows (class, title, owning
// process, visible) are kept in a small file under the machine root (QV_ROOT when
// set), shared by every process on it: a second copy of the program can find the
// first one's window and bring it to the front, which is recorded in the file.
// Windows of processes that have ended are never listed. Every change rewrites the
// file atomically under an flock, so readers never see half a list.
#pragma once

#include <cstdint>

// Adds a window of this process; returns its id (never 0), or 0 on failure.
uint32_t PlatWindowCreate(const char16_t* className, const char16_t* title, bool visible);
void PlatWindowDestroy(uint32_t window);
bool PlatWindowSetTitle(uint32_t window, const char16_t* title);
// Copies the title (cut at chars - 1); returns the characters copied, 0 for none.
unsigned PlatWindowGetTitle(uint32_t window, char16_t* dst, unsigned chars);
bool PlatWindowShow(uint32_t window, bool visible);
// Records that the window was brought to the front (and shows it).
bool PlatWindowBringToFront(uint32_t window);
// How often the window has been brought to the front.
uint32_t PlatWindowGetFrontCount(uint32_t window);

struct PlatWindowInfo {
    uint32_t id;
    int processId;
    bool visible;
    uint32_t frontCount;
    char16_t className[256];
    char16_t title[256];
};
// Calls proc for each window of a live process, oldest first, until it returns
// false.
typedef bool (*PlatWindowEnumProc)(void* context, const PlatWindowInfo& info);
void PlatWindowEnum(PlatWindowEnumProc proc, void* context);
