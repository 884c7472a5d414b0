// GmChat: the HUD's chat window: the chat log, six tabs (one outgoing channel each), the
// message and whisper-name edit boxes, the channel filter buttons and the state button.
// Enter turns the typed line into a client command, a game-master command or a chat
// line sent to the game server (message 99). The window's state (closed, open, typing)
// and tab live in value prefs 1 and 2 and its unsent texts in the chat edit module, so a
// new game view reopens it as it was.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

constexpr uint32_t CHAT_TABS = 6; // 6: no tab
constexpr int32_t GM_CHAT_VIEW_CHILD = 12; // the game view's child "Chat"
constexpr unsigned GM_CHAT_MESSAGE_CHARS = 121;
constexpr unsigned GM_CHAT_NAME_CHARS = 20;
constexpr unsigned GM_CHAT_CHECK_CHARS = 122; // the validator's room

enum : uint32_t {
    GM_CHAT_STATE_CLOSED = 0,
    GM_CHAT_STATE_OPEN = 1,
    GM_CHAT_STATE_TYPING = 2,
    GM_CHAT_STATE_UNSET = 3,
};
// Application messages of the window.
enum : uint32_t {
    GM_CHAT_MSG_CLOSE = 70,
    GM_CHAT_MSG_FOCUS = 71,
    GM_CHAT_MSG_IS_CLOSED = 72, // result word
    GM_CHAT_MSG_OPEN = 73,
    GM_CHAT_MSG_TYPE = 74,
    GM_CHAT_MSG_WHISPER = 75, // wide name or null
};
// Child codes (form "GmChat").
enum : int32_t {
    GM_CHAT_CHILD_STATE = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_LOG = 4,
    GM_CHAT_CHILD_TABS = 5,
};
// UI messages the window sends.
enum : uint32_t {
    UI_MSG_CHAT_REPORT_PLAYER = 0x1000006d, // {0, name}
    UI_MSG_CHAT_HELP = 0x10000196,
    UI_MSG_GM_EXAMINE = 0x10000191,
    UI_MSG_GM_TOGGLE_EXAMINE = 0x10000192,
    UI_MSG_CHAT_INSERT = 0x10000189, // wide text
};

// One tab: its channel, designator, hot key, label, colours and filter.
struct GmChatTabRow {
    uint32_t commType;
    char16_t designator;
    uint32_t hotKey;
    uint32_t label;
    uint32_t observerLabel; // 0: the label
    uint32_t disabled;      // GM_CHAT_DISABLED_*
    uint32_t editColor;
};
enum : uint32_t {
    GM_CHAT_DISABLED_NEVER = 0,
    GM_CHAT_DISABLED_OBSERVER = 1,
    GM_CHAT_DISABLED_NO_GUILD = 2,
};
const GmChatTabRow* GmChatGetTab(uint32_t tab); // null for 6 and up
bool GmChatTabIsDisabled(uint32_t tab, bool observer, uint32_t guildFlag);
// The tab a hot key selects (CHAT_TABS when none).
uint32_t GmChatTabOfHotKey(uint32_t key);
// The first tab from the given one that is available, else the first available in
// number order; CHAT_TABS when none.
uint32_t GmChatFirstAvailableOf(uint32_t tab, const bool available[CHAT_TABS]);
// The line a tab sends: a raw text that begins with a designator or "/" as it is;
// otherwise the tab's designator, on tab 5 the whisper name and a comma, then the text.
// outChars includes the terminator; the line is cut to fit.
void GmChatComposeLine(uint32_t tab, const char16_t* raw, const char16_t* name, char16_t* out, unsigned outChars);
// True when the line holds nothing but white space after its first character.
bool GmChatLineIsBlank(const char16_t* line);
// Client and game-master command words of a raw text ("/word argument"): the word's id
// in its table (GM_CHAT_CMD_*) and where the argument starts; GM_CHAT_CMD_NONE for text
// that is no command of that table.
enum : uint32_t {
    GM_CHAT_CMD_WIKI = 0,
    GM_CHAT_CMD_REPORT = 1,
    GM_CHAT_CMD_HELP = 2,
    GM_CHAT_CMD_EXAMINE = 11,
    GM_CHAT_CMD_TOGGLE_EXAMINE = 12,
    GM_CHAT_CMD_CHAT_DUMP = 14,
    GM_CHAT_CMD_NONE = 0xFFFFFFFF,
};
uint32_t GmChatParseCommand(const char16_t* raw, bool gameMaster, const char16_t** argument);

// Whether a key bound to the call command (148) is held; never for an observer.
bool GmChatIsCallKeyDown();

// ---- frame procedures -------------------------------------------------------------------------
int32_t GmChatProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatEditProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatHintProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatFiltersProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatTransparentProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatOpaqueProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t GmChatPageProc(const FrameMsgHdr* hdr, void* msg, void* result);
