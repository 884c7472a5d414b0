// UiIcon: the game UI shell's icon caches (item, PvP item, unlock and skill icons) and
// the skill-icon overlay art that the game view and character creation create at their
// start and release at their end.
//
// STAND-IN: until the caches exist, UiIconSeams.cpp records what these calls are asked:
// the overlay list's loads and releases and the items whose cached icon was dropped. The
// real module replaces UiIconSeams.cpp and the seam section of this header.
#pragma once

#include <cstdint>

// Creates the skill-overlay image list (a second load while it exists is reported).
void UiIconLoadOverlays();
// Closes the overlay list and empties every cache.
void UiIconReleaseAll();
// Drops the item's cached icon without telling the windows.
void UiIconForgetItem(uint32_t itemId);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct UiIconSeamCalls {
    unsigned overlayLoads;
    unsigned releases;
    unsigned forgets;
    uint32_t lastForgotten;
};
const UiIconSeamCalls* UiIconSeamGetCalls();
void UiIconSeamReset();
