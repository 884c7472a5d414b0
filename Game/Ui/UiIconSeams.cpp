// UiIconSeams: STAND-IN for the icon caches (see UiIcon.h): each call is counted.
#include "Game/Ui/UiIcon.h"

namespace {
UiIconSeamCalls s_uiIconCalls;
} // namespace

void UiIconLoadOverlays() {
    ++s_uiIconCalls.overlayLoads;
}

void UiIconReleaseAll() {
    ++s_uiIconCalls.releases;
}

void UiIconForgetItem(uint32_t itemId) {
    ++s_uiIconCalls.forgets;
    s_uiIconCalls.lastForgotten = itemId;
}

const UiIconSeamCalls* UiIconSeamGetCalls() {
    return &s_uiIconCalls;
}

void UiIconSeamReset() {
    s_uiIconCalls = UiIconSeamCalls{};
}
