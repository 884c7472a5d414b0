// UiUrlSeams: STAND-IN for the shell's links (see Ui.h): records the URL ids asked for.
#include "Game/Ui/Ui.h"

namespace {
unsigned s_uiUrlCount;
uint32_t s_uiUrlLast;
} // namespace

void UiOpenUrlId(uint32_t urlId) {
    ++s_uiUrlCount;
    s_uiUrlLast = urlId;
}

unsigned UiUrlSeamCount() {
    return s_uiUrlCount;
}

uint32_t UiUrlSeamLast() {
    return s_uiUrlLast;
}

void UiUrlSeamReset() {
    s_uiUrlCount = 0;
    s_uiUrlLast = 0;
}
