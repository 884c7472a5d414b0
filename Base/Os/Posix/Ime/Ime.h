// Ime: input-method support for the game window.
//
// The game draws its own edit boxes, candidate lists and reading windows, so the
// input method's own windows stay hidden while the program learns everything it
// produces: composition (text, cursor, clause attributes) mirrored into the focused
// edit box's text, candidate pages, reading strings, open state and selection. Two
// back ends serve it: an IMM32 input method (ImeInput) and the Text Services
// Framework (Ctf), chosen by the active keyboard layout. Both turn their results
// into input records of the input translation (OsInput), each with a payload
// record in the record's data word that the receiver frees.
//
// Guarantees: every payload is handed on exactly once (to a record, or freed when a
// queued message is dropped unread); positions read from an input method are
// checked before they index anything; everything runs on the thread that owns the
// game window, without locks.
#pragma once

#include <cstdint>

struct OsInputMsg;
struct OsInputRecord;

enum : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

// Internal messages queued with OsInputPostMessage (payload in the message's last word).
enum : uint32_t {
    IME_MSG_READING = 0x8002,
    IME_MSG_CHAR = 0x8003,
    IME_MSG_RECORD = 0x8004, // a complete OsInputRecord
    IME_MSG_COMPOSITION = 0x8005,
    IME_MSG_CAND_OPEN = 0x8006,
    IME_MSG_CAND_CHANGE = 0x8007,
    IME_MSG_CAND_CLOSE = 0x8008,
    IME_MSG_READING_OPEN = 0x8009,
    IME_MSG_READING_CLOSE = 0x800A,
};

// ---- payload records ------------------------------------------------------------------------
// Kind 12: this head, then the text (textBytes, terminated) and the runs (runBytes).
struct ImeComposition {
    uint32_t compStart, compEnd, cursor, composing, korean, runCount, textBytes, runBytes;
};
static_assert(sizeof(ImeComposition) == 32);
struct ImeRun {
    int32_t start, end, attribute;
};
static_assert(sizeof(ImeRun) == 12);
constexpr unsigned IME_MAX_RUNS = 256;

// Kinds 4 and 5: a page of candidates.
constexpr unsigned IME_CANDIDATE_CHARS = 2560;
constexpr unsigned IME_PAGE_MAX = 10;
struct ImeCandidates {
    uint32_t vertical, count, readingLayout;
    int32_t selection; // -1: no selection shown
    uint32_t pageStart, pageCount, copied, bytes;
    char16_t strings[IME_CANDIDATE_CHARS]; // each zero-terminated, one after another
};
static_assert(sizeof(ImeCandidates) == 5152);

// Kind 9: this head, then count 32-bit slots (character in the low 16 bits).
struct ImeReading {
    uint32_t horizontal, count;
    int32_t error; // -1: none
    uint32_t bytes;
};
static_assert(sizeof(ImeReading) == 16);

// ---- IMM32 side and the routing into the framework -------------------------------------------
struct ImeState;
ImeState* ImeInit(); // starts the framework when there is one; loads IMM32 otherwise
void ImeAttachWindow(uint32_t window);
void ImeShutdown(uint32_t window);
bool ImeLoadImm();
void ImeEnable(uint32_t window);
void ImeDisable(uint32_t window);
void ImeSetOwnUi(bool drawnByProgram);
void ImeCandidateClose(uint32_t window, uint32_t list);
void ImeCandidateSelect(uint32_t window, uint32_t list, uint32_t candidate);
void ImeCandidateSelectPage(uint32_t window, uint32_t list, uint32_t candidate);
void ImeCandidatePageDown();
void ImeCandidatePageUp();
void ImeCompositionCancel(uint32_t window);
void ImeCompositionComplete(uint32_t window);
bool ImeFilterMessage(OsInputMsg* msg);
bool ImeTranslateMessage(const OsInputMsg* msg, OsInputRecord* record);
bool ImeTranslatePosted(const OsInputMsg* msg, OsInputRecord* record);
bool ImeGetMessage(OsInputMsg* msg, bool* eaten);
bool ImePeekMessage(OsInputMsg* msg);
void ImeOnSetFocus(uint32_t window);
void ImeOnKillFocus();
void ImeSetText(const char16_t* text, unsigned count);
int ImeSetSelection(int32_t cursor, int32_t start, int32_t end);
int ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Language logic.
uint32_t ImeLangFromLayout(uint32_t languageId);
uint32_t ImeGetCurrentLanguage();
bool ImeIsTsfMode();
bool ImeIsReadingHorizontal(uint32_t id);
uint32_t ImeGetChtIndicator();
uint32_t ImeGetChsIndicator();
// The payload of the composition mirror (kind 12); MemFree it.
ImeComposition* ImeMakeCompositionRecord();
// Copies a candidate up to its first character at or below U+0020, at most 255
// characters, terminated; returns the characters copied.
unsigned ImeCopyCandidateText(char16_t* dst, const char16_t* src, unsigned srcChars);
// Reads a page out of CANDIDATELIST bytes (outside data: every offset checked) by
// the page rules of a language; cutByLength: simplified Chinese pages cut by the
// strings' lengths. Returns false for a list that cannot be read.
bool ImeReadCandidateBytes(const void* bytes, uint32_t size, uint32_t language, bool cutByLength, ImeCandidates* out);

// Start-up: registers the hooks with the input translation; the exit step shuts
// down whatever ImeInit started.
void ImeStartup();
void ImeExit();
