// UiCtlWebLink: a text button that opens a web page about a game object: a fixed URL id, a
// quest, a guild, a mission, a skill or a profession. Its tooltip shows the address
// without the scheme (a wiki address only up to its first "/").
//
// The values come from the client modules' replicas, that is from the servers: a value
// past its table or an empty guild name is logged and leaves the link as it was.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    UI_WEBLINK_URL = 0,
    UI_WEBLINK_QUEST = 1,
    UI_WEBLINK_GUILD = 2,
    UI_WEBLINK_MISSION = 3,
    UI_WEBLINK_SKILL = 4,
    UI_WEBLINK_PROFESSION = 5,
    UI_WEBLINK_TYPES = 6,
};
constexpr uint32_t UI_WEBLINK_STYLE_TALL = 0x1000; // the calc size 8 units taller
constexpr uint32_t UI_WEBLINK_PAGE_CHARS = 256;

// Messages: 70 {URL id} (1 to 51; others are our own code's error); 71 {quest}; 72 the guild
// name (plain); 73 {mission, map kind}; 74 {skill}; 75 {profession}; 76 the label into a
// TArray<char16_t> (result); 77 whether the page is available (uint32_t* result); 78 {coded
// label}. Notifications: 6 {1} the page became available; 7 the button's notification 8.
// The link's page address now (std::string* result; tests).
constexpr uint32_t UI_WEBLINK_MSG_PAGE = 0x7FFF0301;
int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The page address of a link (empty when it cannot be made) and its tooltip text.
std::string UiWebLinkPage(uint32_t type, uint32_t value, const char16_t* guildName, uint32_t mapKind);
std::u16string UiWebLinkTooltip(const std::string& page);
// The page name of types 1 to 5 before the URL service makes it an address.
std::string UiWebLinkPageName(uint32_t type, uint32_t value, const char16_t* guildName, uint32_t mapKind);
