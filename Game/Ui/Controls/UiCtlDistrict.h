// UiCtlDistrict: the district selector, a drop list that shows which district (map copy
// per territory, district language and instance number) the player is in and lets them
// pick another one, plus the small popup dialog of the advanced choice (region, language
// and instance lists).
//
// The instance counts come from the district-count context (UiDistrict.h): opening the
// list with counts missing or older than 31 s asks for fresh ones and keeps the list
// disabled until they arrive. In travel mode a choice asks for confirmation and then
// broadcasts UI_MSG_TRAVEL_DISTRICT; otherwise the parent hears notification 6.
//
// Guarantees: the counts a server reports never make a list grow past 4095 instances (the
// entry value keeps the instance in 12 bits); a language the counts cannot hold counts as
// one instance; every entry value decodes to kind 0, 2 or 3.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The district record (messages 70, notifications 6 and 70 to 72, UI_MSG_TRAVEL_DISTRICT).
struct UiDistrict {
    uint32_t mission;  // 877: none
    int32_t territory; // 0..6, -2 the shared region; 7: none
    uint32_t language; // the district language; 18: none
    uint32_t instance; // 0: any; 0xFFFFFFFF: none
};
constexpr UiDistrict UI_DISTRICT_NONE = {877, 7, 18, 0xFFFFFFFF};
inline bool operator==(const UiDistrict& a, const UiDistrict& b) {
    return a.mission == b.mission && a.territory == b.territory && a.language == b.language &&
           a.instance == b.instance;
}

// Styles of the selector.
enum : uint32_t {
    UI_DISTRICT_STYLE_FULL_WIDTH = 0x1000,
    UI_DISTRICT_STYLE_TRAVEL = 0x2000,
};
// Children of the selector and of the dialog.
enum : int32_t {
    UI_DISTRICT_CHILD_LIST = 0,
    UI_DISTRICT_CHILD_SELECTION_DIALOG = 1,
    UI_DISTRICT_CHILD_CONFIRM = 2,
    UI_DISTRICT_DLG_CHILD_OK = 0,
    UI_DISTRICT_DLG_CHILD_CANCEL = 1,
    UI_DISTRICT_DLG_CHILD_INSTANCES = 2,
    UI_DISTRICT_DLG_CHILD_LANGUAGES = 3,
    UI_DISTRICT_DLG_CHILD_REGIONS = 4,
};
// The selector's wait bits.
enum : uint32_t {
    UI_DISTRICT_WAIT_COUNTS = 0,
    UI_DISTRICT_WAIT_TRAVEL = 1,
    UI_DISTRICT_WAIT_DIALOG = 2,
    UI_DISTRICT_WAIT_CONFIRM = 3,
    UI_DISTRICT_WAIT_TYPES = 4,
};
// Entry kinds of the list.
enum : uint32_t {
    UI_DISTRICT_KIND_ANY = 0,
    UI_DISTRICT_KIND_ADVANCED = 2,
    UI_DISTRICT_KIND_INSTANCE = 3,
};
constexpr uint32_t UI_DISTRICT_MAX_INSTANCE = 0xFFF;
constexpr uint32_t UI_DISTRICT_ADVANCED_VALUE = 0x07122000;
constexpr uint32_t UI_DISTRICT_REGIONS = 6;

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlDistrictDialogProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the lists are built by (open to tests and the fuzz target) ----
// The entry value: territory bits 24-31, language 16-23 (both signed), kind 12-15,
// instance 0-11.
uint32_t UiDistrictEntryValue(int32_t territory, int32_t language, uint32_t kind, uint32_t instance);
struct UiDistrictEntry {
    int32_t territory;
    int32_t language;
    uint32_t kind;
    uint32_t instance;
};
UiDistrictEntry UiDistrictEntryDecode(uint32_t value);
// The region of a territory (6: none) and its name string.
uint32_t UiDistrictRegionOf(int32_t territory);
uint32_t UiDistrictRegionName(uint32_t region);
// The territory of a region (and, for region 3, of the shown language); 7 for none.
int32_t UiDistrictTerritoryOf(uint32_t region, uint32_t language);
// The language shown for a territory and a district language.
uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t language);
// The number of instances to list for a district: the reported count when the context
// has an answer above 0 for (mission, territory), else 1; at most 4095.
uint32_t UiDistrictListCount(uint32_t mission, int32_t territory, uint32_t language);
// The instance handed over: 0 when the counts report none of that language.
uint32_t UiDistrictHandedInstance(const UiDistrict& district);

// ---- the selector's state (tests) ----
uint32_t UiDistrictGetWaitBits(uint32_t frameId);
UiDistrict UiDistrictGetCurrent(uint32_t frameId);
UiDistrict UiDistrictGetSelected(uint32_t frameId);
