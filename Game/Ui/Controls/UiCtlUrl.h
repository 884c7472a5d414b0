// UiCtlUrl: the link button to one of the game's fixed web pages. Its createParam (a value,
// not a pointer) is a row of the button table below; the row gives the label and the URL id
// the click opens. Rows 26 and up are our own code's error: reported, no label, no page.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_URL_BUTTONS = 26;
// Message 81 {uint32_t row}: the button shows and opens another row.
constexpr uint32_t UI_URL_MSG_SET = 81;

struct UiUrlInfo {
    uint32_t urlId;
    uint32_t stringId;
};
// The row's URL id and label string (null for a row past the table).
const UiUrlInfo* UiUrlInfoGet(uint32_t row);

int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, void* msg, void* result);
