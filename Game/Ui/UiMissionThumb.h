// UiMissionThumb: a square picture of a mission with an optional caption, for the
// mission windows. The picture is the mission's thumbnail file from the mission table,
// fetched through the downloader; a mission without one (or a mission id the table does
// not hold, which can arrive from server data) shows a magenta square, so a gap in the
// content is visible rather than a stale picture.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// createParam: a UiMissionThumbCreate record or null (no mission).
struct UiMissionThumbCreate {
    uint32_t mission; // UI_MISSION_THUMB_NONE: none
};
constexpr uint32_t UI_MISSION_THUMB_NONE = 877;
constexpr uint32_t UI_MISSION_THUMB_MSG_SET = 70; // value: the mission id
constexpr uint32_t UI_MISSION_THUMB_STYLE_NO_BORDER = 0x1000;
constexpr uint32_t UI_MISSION_THUMB_STYLE_NO_CAPTION = 0x2000;
constexpr uint32_t UI_MISSION_THUMB_OUTPOST_FILE = 164483; // mission 0's picture
constexpr uint32_t UI_MISSION_THUMB_MISSING_COLOR = 0xFFFF00FF;
constexpr uint32_t UI_MISSION_THUMB_DOWNLOAD_FLAGS = 0x10;
enum : int32_t {
    UI_MISSION_THUMB_CHILD_PICTURE = 0,
    UI_MISSION_THUMB_CHILD_CAPTION = 1,
};

int32_t UiMissionThumbProc(const FrameMsgHdr* hdr, void* msg, void* result);
void UiMissionThumbSetMission(uint32_t frameId, uint32_t mission);
// The picture file of a mission: 0 for none (the magenta square).
uint32_t UiMissionThumbFileOf(uint32_t mission);
