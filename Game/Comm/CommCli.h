// CommCli: the communication client: the chat lines the player sends (game message 99)
// with the ring of the last sixteen sent texts that the game server may ask to have
// forwarded to the authentication server (message 261), the chat line every module
// prints with (UI message 0x1000007e), and the table of the server's notice codes.
//
// The ring is process-wide: it lives for the whole run and is emptied on entering or
// leaving the world. Everything runs on the game thread.
#pragma once

#include <cstdint>

struct GcGameModuleRows;

constexpr uint32_t COMM_TYPES = 15;         // channels of a chat line
constexpr uint32_t COMM_SENT_SLOTS = 16;    // the ring of sent texts
constexpr uint32_t COMM_CHAT_UNITS = 138;   // message 99's text field
enum : uint32_t {
    COMM_TYPE_FRIEND = 7,
    COMM_TYPE_NOTICE = 10,
    COMM_TYPE_WHISPER = 14,
};
constexpr uint32_t UI_MSG_CHAT_LINE = 0x1000007e; // {commType, coded text}

// The 284-byte record of message 99, as the sender hands it to the connection.
struct CommChatRecord {
    uint32_t id; // 99
    uint32_t targetAgent;
    char16_t text[COMM_CHAT_UNITS];
};
static_assert(sizeof(CommChatRecord) == 284);

// Start-up row: the rows on the game protocol (send 99, receive 261).
void CommCliStartup();
const GcGameModuleRows* CommCliGetRows();

// Keeps a copy of text in the ring and sends it to the game server (cut to 137 units).
void CommCliSendChat(const char16_t* text, uint32_t targetAgent);
// Sends the ring's text of a slot to the authentication server; nothing for a slot of
// 16 or more or an empty one.
void CommCliForwardSent(uint32_t slot);
// Empties the ring; the index keeps its value.
void CommCliClearSent();
// Empties the ring and sets the index to 0 (the end of a game connection).
void CommCliResetSent();
// The ring's text of a slot (null for none) and the next slot to be written.
const char16_t* CommCliGetSent(uint32_t slot);
uint32_t CommCliGetSentIndex();
// Prints a coded text the program built as a chat line of a channel.
void CommCliPostChat(uint32_t commType, const char16_t* codedText);
// The string id of a server notice code; 0 for a code outside the table.
uint32_t CommCliNoticeStringId(uint32_t code);

// ---- seams (tests) --------------------------------------------------------------------------------
// Every record the module hands the game connection, before it is sent.
void CommCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record));
