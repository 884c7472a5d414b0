// UiDistrictSeams: STAND-IN for the district counts (see UiDistrict.h).
#include "Game/Ui/UiDistrict.h"

namespace {
// Counts the create, destroy and reset calls; no list or record is made behind them.
UiDistrictSeamCalls s_uiDistrictCalls;
}

void UiDistrictCountsCreate() {
    ++s_uiDistrictCalls.creates;
}

void UiDistrictCountsDestroy() {
    ++s_uiDistrictCalls.destroys;
}

void UiDistrictCountsReset() {
    ++s_uiDistrictCalls.resets;
}

const UiDistrictSeamCalls* UiDistrictSeamGet() {
    return &s_uiDistrictCalls;
}

void UiDistrictSeamReset() {
    // Assigning a fresh value puts every counter back to its start between tests.
    s_uiDistrictCalls = UiDistrictSeamCalls{};
}
