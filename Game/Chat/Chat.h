// Chat: the chat log state of a game session and its handling of the whispers and
// notices the authentication server sends (posted messages 45, 46, 48 and 50 of event
// 35): filtering, acceptance, the sound of a new whisperer, the whisper partners and
// the lines printed.
//
// The state exists from ChatStart to ChatStop. Whispers that arrive before the log is
// ready wait in arrival order; whispers posted while no log exists are dropped, as no
// handler is registered then. Posted payloads are outside bytes: a short or
// unterminated one is cut to what arrived, never read past.
//
// STAND-IN parts: the chat edit line's whisper partners, the chat filter and the line
// ring are seams (ChatSeams.cpp) until those modules exist.
#pragma once

#include <cstdint>

// Posted message codes the log handles.
enum : uint32_t {
    CHAT_POST_WHISPER = 45,
    CHAT_POST_NOTICE = 46,
    CHAT_POST_FRIEND_ADDED = 48,
    CHAT_POST_FRIENDS_DONE = 50,
};
constexpr uint32_t CHAT_WHISPER_NAME_CHARS = 20;
constexpr uint32_t CHAT_WHISPER_QUIET_MS = 180000; // a sender stays known this long
constexpr uint32_t CHAT_WHISPER_SOUND_FILE = 152357;
constexpr uint32_t CHAT_WHISPER_SOUND_FLAGS = 0x40;
constexpr uint32_t UI_MSG_CHAT_PORTAL_NOTICE = 0x10000146; // {0, 0, 1}

// A whisper as it waits: the word, the sender's name, the text.
struct ChatWhisper {
    uint32_t word;
    char16_t senderName[CHAT_WHISPER_NAME_CHARS];
    char16_t* text; // owned
};

// Creates the log state and registers its handler of event 35 on the current context.
void ChatStart();
// Frees held whispers, senders and the state, and unregisters the handler.
void ChatStop();
bool ChatIsStarted();
// 1: the log is ready; held whispers are passed on in arrival order. 0: new whispers wait.
void ChatLogSetReady(int ready);
// A posted message of event 35 (codes other than 45, 46, 48 and 50 are ignored).
void ChatLogOnPosted(uint32_t code, const void* data, uint32_t bytes);
// An accepted, filtered whisper: acceptance, sender table, sound, partners, line.
void ChatWhisperReceive(const ChatWhisper* whisper);

// ---- seams of the chat edit line and the chat filter (ChatSeams.cpp) ----------------------------
// Adds a name to the whisper partners of the chat edit line (recorded).
void ChatEditAddWhisperName(const char16_t* name);
// Cleans a text in place; 1 when a suppress entry matched (the seam changes nothing
// unless a test installs a filter).
int ChatFilterApply(char16_t* text, unsigned level);

// ---- seams (tests) -------------------------------------------------------------------------------
unsigned ChatStandInGetStops();
void ChatStandInReset();
// The whisper partners added, oldest first (cleared by ChatStandInReset).
unsigned ChatSeamWhisperNameCount();
const char16_t* ChatSeamWhisperName(unsigned index);
// A filter for the seam (null: none).
void ChatSeamSetFilter(int (*filter)(char16_t* text, unsigned level));
