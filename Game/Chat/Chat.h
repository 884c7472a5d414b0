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
// The log state also holds the ring of the last 512 chat lines, which a dump writes to
// a numbered file. Process-wide, for the whole run (sections below): the chat edit
// line's memory (sent lines, whisper partners, parked fragments, the completion set)
// and the chat filter's lists.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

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

// ---- the chat log ---------------------------------------------------------------------------------
constexpr unsigned CHAT_LOG_LINES = 512;
constexpr unsigned CHAT_NO_HIDE_PREF = 94; // PREF_FLAGS: a channel without a hide preference
// Files of the dump folder, below the user data folder.
constexpr const char16_t* CHAT_DUMP_FOLDER = u"ChatDumps";
constexpr unsigned CHAT_DUMP_NUMBERS = 1000; // qv001.txt to qv999.txt
// Stores a copy of the coded line (commType 7 is never stored); nothing while stopped.
void ChatLogAddLine(const char16_t* codedText, uint32_t commType);
// The stored lines oldest first: start with *index 0; null past the end (commType 15,
// time 0).
const char16_t* ChatLogNext(uint32_t* index, uint32_t* commType, uint64_t* time);
// The hide preference's value for the channel (0 without one) and the preference id
// (CHAT_NO_HIDE_PREF without one). A channel of 15 or more is refused (logged): 0 and
// CHAT_NO_HIDE_PREF.
uint32_t ChatCommTypeIsHidden(uint32_t commType);
uint32_t ChatCommTypeHidePref(uint32_t commType);
// Writes the lines not hidden to a new file "qv%03u.txt" in the dump folder once the
// text engine has decoded them; tells the player the file's path (string 37650) or
// that every number is taken (37651). A failed write leaves no file and no 37650.
void ChatLogDump();
// The dump's last steps, for the decoded text: picks the file and writes it.
void ChatDumpWrite(const char16_t* decoded);
// The next free dump number (1 to 999) and the folder's path; 0 when the folder cannot
// be made, CHAT_DUMP_NUMBERS when every number is taken.
uint32_t ChatDumpPickFile(char16_t* folder, unsigned folderChars);

// ---- the chat edit line ---------------------------------------------------------------------------
constexpr unsigned CHAT_SENT_HISTORY = 50;
constexpr unsigned CHAT_WHISPER_NAMES = 8;
constexpr uint32_t UI_MSG_CHAT_NAME_SET = 0x1000007d; // ChatNameSetMsg
struct ChatNameSetMsg {
    const char16_t* units; // coded texts one after another, each terminated
    uint32_t count;
};
// ChatStart's part: empties the edit line's memory, parks two empty fragments and
// rebuilds the completion set on the friend replies (posted codes 38 and 44).
void ChatEditStart();
void ChatEditAddSent(const char16_t* text);
const char16_t* ChatEditHistoryOlder();
const char16_t* ChatEditHistoryNewer();
void ChatEditHistoryEndBrowse();
// Remembers a whisper partner (most recent first, at most 8) while names are enabled.
void ChatEditAddWhisperName(const char16_t* name);
const char16_t* ChatEditNewestWhisperName();
void ChatEditSaveFragment(const char16_t* text, uint32_t hadFocus);
void ChatEditSaveWhisperFragment(const char16_t* text, uint32_t hadFocus);
// Copy the parked text, terminator included, and give its flag.
void ChatEditRestoreFragment(TArray<char16_t>* out, uint32_t* hadFocus);
void ChatEditRestoreWhisperFragment(TArray<char16_t>* out, uint32_t* hadFocus);
// The completion set: coded texts (string 8 with the name in slot 7) one after another.
void ChatEditCopyNameSet(TArray<char16_t>* out);
void ChatEditEnableNames();
void ChatEditDisableNames();
void ChatEditRefreshNames();
// Posted codes 38 and 44 (friend replies and reports) rebuild the completion set.
void ChatEditOnPosted(uint32_t code);
void ChatEditReset();

// Copies source up to the blanks before its first word that begins with "(" or "[",
// at most destCharCount - 1 units, and terminates. Blanks: space and 9 to 13.
void ChatCopyNameNoSuffix(char16_t* dest, const char16_t* source, unsigned destCharCount);

// ---- the chat filter ------------------------------------------------------------------------------
// The user's phrase file in the user data folder.
constexpr const char16_t* CHAT_FILTER_FILE = u"ChatFilter.ini";
constexpr uint32_t CHAT_FILTER_ARCHIVE_FILE = 10;
constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;
// Cleans text in place: the built-in rules, the user file's lists and, above level 0,
// the archive's lists. 1 when the last list half that ran was a suppress half that
// matched (the text is then empty).
int ChatFilterApply(char16_t* text, unsigned level);
// One packed match list {kind, phrase, 0}... 0: censor entries overwrite the first
// occurrence of each phrase with "-", a suppress entry empties the text and gives 1.
int ChatFilterMatch(char16_t* text, const TArray<char16_t>* list, int censor);
// Appends the entries of a phrase file (section "ChatFilter") to the two lists, not
// closed. False when the file cannot be read (logged when logFailure).
bool ChatFilterLoad(const char16_t* path, TArray<char16_t>* censorList, TArray<char16_t>* suppressList,
                    int logFailure);
// Forgets every loaded list and check time, as at start (tests).
void ChatFilterResetForTests();
