// GmCtlSkStat: one figure of a skill (a cost, a time, a sacrifice) as a small icon beside
// its value, with a tooltip naming the figure. The skill tooltip and the skill card
// show a row of them.
//
// Guarantees: the icons of every stat control come from one image list, alive from the
// class's first control to the frame system's end; an unknown stat type shows the
// fallback string and no icon.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;
constexpr uint32_t GM_CTL_SK_STAT_ART = 9131; // 128 x 32, eleven 16 x 16 icons
constexpr float GM_CTL_SK_STAT_GAP = 4;       // between icon and value

enum : uint32_t {
    GM_CTL_SK_STAT_FALLBACK = 0,
    GM_CTL_SK_STAT_ADRENALINE = 1,
    GM_CTL_SK_STAT_PERCENT_FIVE = 2,
    GM_CTL_SK_STAT_ENERGY = 3,
    GM_CTL_SK_STAT_SACRIFICE = 4,
    GM_CTL_SK_STAT_ACTIVATION = 5,
    GM_CTL_SK_STAT_RECHARGE = 6,
    GM_CTL_SK_STAT_UPKEEP = 7,
    GM_CTL_SK_STAT_EIGHT = 8,
    GM_CTL_SK_STAT_BYTE = 9,
};

// The create record.
struct GmCtlSkStatCreate {
    uint32_t skillId;
    uint32_t statType;
};
int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The table of the ten types: the icon in the image list and the tooltip string.
struct GmCtlSkStatInfo {
    uint32_t icon;
    uint32_t tipString;
};
const GmCtlSkStatInfo* GmCtlSkStatGetInfo(uint32_t statType); // null past the table
// The coded value a stat of the skill shows (a scratch string of the text context).
const char16_t* GmCtlSkStatValueText(uint32_t skillId, uint32_t statType);
// Child codes.
constexpr int32_t GM_CTL_SK_STAT_CHILD_ICON = 0, GM_CTL_SK_STAT_CHILD_VALUE = 1;
