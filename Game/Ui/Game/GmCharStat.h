// GmCharStat: two small frames the attributes window places over its controls. The
// attribute tooltip explains one attribute of a character (its name and description,
// its rank and value, or what lowering or raising it costs, by the tooltip styles its
// control gives); the character stat text shows one statistic as a label and a live
// value with a tooltip of its own. Both follow the character client's UI messages.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/UiTip.h"

#include <cstdint>

// Tooltip styles of the attribute tooltip: the control it belongs to. Set together, the
// sections follow one another in this order.
enum : uint32_t {
    GM_TIP_ATTRIB_RANK = 0x1000,     // rank display: rank and value
    GM_TIP_ATTRIB_DECREASE = 0x2000, // decrease button: the refund of one rank down
    GM_TIP_ATTRIB_INCREASE = 0x4000, // increase button: the cost of one rank up
};
constexpr float GM_TIP_ATTRIB_MAX_WIDTH = 400;

// The attribute tooltip's create record (the tooltip's create argument: FrameSetTooltip
// with this record and its size).
struct GmTipCharAttribCreate {
    uint32_t agent;
    uint32_t attribute; // below CHAR_ATTRIBS
};
int32_t GmTipCharAttribProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The stat text: createParam is the statistic number itself (below CHAR_STATS).
int32_t GmCharStatProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The stat tooltip's record for UiTipFactoryProc and its factory.
struct GmCharStatTipRecord {
    UiTipFactoryCreate head; // GmCharStatTipCreate
    uint32_t stat;
};
UiTipContent* GmCharStatTipCreate(const void* record);

// The strings the frames show.
enum : uint32_t {
    GM_ATTRIB_TEXT_SEPARATOR = 2, // appended twice between sections
    GM_CHAR_STAT_TEXT_UNNAMED = 3,
    GM_ATTRIB_TEXT_RANK = 707,       // {1 rank, 2 value, 10 name}
    GM_ATTRIB_TEXT_RANK_BONUS = 708, // the same, when the value differs from the rank
    GM_ATTRIB_TEXT_DECREASE = 709,   // {1 refund, 2 rank, 3 rank - 1, 10 name}
    GM_ATTRIB_TEXT_DECREASE_FIELD = 710,
    GM_ATTRIB_TEXT_INCREASE = 711,   // {1 cost, 2 rank, 3 rank + 1, 10 name}
    GM_ATTRIB_TEXT_SHORT = 712,      // {10 name, 1 points missing}
    GM_CHAR_STAT_TEXT_NAME_9 = 768,
    GM_CHAR_STAT_TEXT_TIP_9 = 769,
    GM_CHAR_STAT_TEXT_NAME_13 = 772,
    GM_CHAR_STAT_TEXT_TIP_13 = 773, // {1 stat 14 - stat 13, 2 stat 14}
};

// The coded texts, open to tests: the attribute tooltip's for an agent, attribute and
// styles, and the stat tooltip's. Scratch strings of the text context.
const char16_t* GmTipCharAttribText(uint32_t agent, uint32_t attribute, uint32_t styles);
const char16_t* GmCharStatTipText(uint32_t stat);
