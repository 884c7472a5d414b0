// UiDistrict: the district counts the district selector offers (how many districts a
// mission has in a territory for each district language), kept in a context the UI
// context creates and destroys and resets when the account changes.
//
// STAND-IN: until the district counts exist, UiDistrictSeams.cpp serves these calls and
// records them. The real module replaces UiDistrictSeams.cpp and the seam section of
// this header.
#pragma once

void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
void UiDistrictCountsReset();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct UiDistrictSeamCalls {
    unsigned creates, destroys, resets;
};
const UiDistrictSeamCalls* UiDistrictSeamGet();
void UiDistrictSeamReset();
