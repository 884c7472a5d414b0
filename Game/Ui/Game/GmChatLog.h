// GmChatLog: the chat window's log of the last 512 chat lines: each line a frame of its
// own, coloured by channel, hidden while its channel is filtered out, fading 18.5 s after
// it arrived unless the chat window is open, with the sender's name and pasted template
// codes as links.
//
// A player's text arrives as outside data inside a decoded line (after its "<quote>"
// marker). The rewrite keeps it quoted whatever it holds: only the rewrite's own tags are
// live markup, the filter masks the player's characters and never those tags, and a
// template code is read before any masking so a link opens what the player pasted.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct FrameMsgHdr;

constexpr unsigned CHAT_LOG_SIZE = 512;
constexpr float GM_CHAT_LOG_LINE_SECONDS = 18.5f; // a new line's life before it fades
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;
constexpr unsigned GM_CHAT_LOG_TEMPLATE_TYPES = 2; // skill and equipment codes
constexpr unsigned GM_CHAT_LOG_LINK_NAME_CHARS = 128;
constexpr unsigned GM_CHAT_LOG_LINK_CODE_CHARS = 128;
constexpr uint32_t GM_CHAT_LOG_FIRST_LINK_ANCHOR = 2; // anchor 1 is the sender's name

// Messages of the log (beside the frame system's) and of its lines.
enum : uint32_t {
    GM_CHAT_LOG_MSG_ACTIVATE = 70, // {active flag}
    GM_CHAT_LINE_MSG_REBUILD = 70,
    GM_CHAT_LINE_MSG_EXPIRED_GET = 71, // result word
    GM_CHAT_LINE_MSG_EXPIRED_SET = 72, // {flag}
    GM_CHAT_LINE_MSG_SET_CONTENT = 73, // GmChatLogLineContent
    GM_CHAT_LINE_MSG_NOT_EMPTY = 74,   // result word
};
// The log's notification to the chat window: a sender's name was clicked {name}.
constexpr uint32_t GM_CHAT_LOG_NOTIFY_WHISPER = 6;
// UI message of a clicked template link: GmChatLogTemplateOpen.
constexpr uint32_t UI_MSG_TEMPLATE_CODE_OPEN = 0x100001b9;

struct GmChatLogLineContent {
    const char16_t* codedText;
    uint32_t commType;
    uint64_t time; // file time of arrival
};
struct GmChatLogTemplateOpen {
    uint32_t sourceAgent; // 0: from the chat
    uint32_t templateType;
    const char16_t* code;
    const char16_t* name;
};

struct GmChatLogColors {
    uint32_t text;
    uint32_t name;
};
// The channel's colours; a channel of 15 or more takes the colours of "other".
GmChatLogColors GmChatLogGetColors(uint32_t commType);
// The space under a line for a text language: 6.0 for languages 1, 6, 7 and 8, else 2.0.
float GmChatGetLineMargin(uint32_t language);

// ---- the rewrite of a decoded line ------------------------------------------------------------
struct GmChatLogLink {
    uint32_t anchor;
    uint32_t templateType;
    char16_t name[GM_CHAT_LOG_LINK_NAME_CHARS]; // filtered as shown
    char16_t code[GM_CHAT_LOG_LINK_CODE_CHARS]; // as the player pasted it
};
struct GmChatLogRewriteArgs {
    uint32_t commType;
    const char16_t* decoded;                                // terminated
    const char16_t* disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES]; // decoded texts, null = not yet
    unsigned filterLevel;
    int useFilter; // 0 leaves the text unfiltered (the benchmark's baseline)
};
// Rewrites a decoded line into the markup the line shows: the sender's part as it came,
// the player's text as quoted runs, paragraph tags dropped on channel 11, template links
// except on channels 3 and 12. Out is the terminated text (empty when the filter
// suppressed the line); links receive the recognised template links. True when the
// result is not empty.
bool GmChatLogRewrite(const GmChatLogRewriteArgs* args, TArray<char16_t>* out, TArray<GmChatLogLink>* links);

// ---- frame procedures -------------------------------------------------------------------------
int32_t GmChatLogProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatLogLine(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatLogMarginProc(const FrameMsgHdr* hdr, void* msg, void* result);
