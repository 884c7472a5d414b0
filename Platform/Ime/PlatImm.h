// PlatImm: stand-in for the system's IMM32 input-method library.
//
// Linux has no IMM32, so this fake back end keeps what an IMM32 input method would
// hold for the game window: the active keyboard layout handle, input contexts and
// which window each belongs to, the open and conversion status, the composition
// strings with their cursor, clause offsets and attribute bytes, the candidate list
// (as the raw CANDIDATELIST bytes an input method hands out), IME file names, file
// versions and the reading functions of an IME's own library. Tests script the
// contents and send the input-method window messages straight to the window's
// procedure (as the system sends them), so the program's filter and translation see
// the contents each message implies. Every notification the program sends to the
// input method is recorded. Everything belongs to the thread that owns the windows.
// A bridge to a real Linux input method can later fill the same table.
#pragma once

#include <cstdint>

typedef uint32_t HIMC; // input context id; 0 for none

// Composition string indices (the lParam flags of the composition message).
enum : uint32_t {
    PLAT_GCS_COMPSTR = 0x0008,
    PLAT_GCS_COMPATTR = 0x0010,
    PLAT_GCS_COMPCLAUSE = 0x0020,
    PLAT_GCS_CURSORPOS = 0x0080,
    PLAT_GCS_RESULTSTR = 0x0800,
};
// Notification codes (wParam of the notify message) and notify actions.
enum : uint32_t {
    PLAT_IMN_CLOSESTATUSWINDOW = 0x0001,
    PLAT_IMN_OPENSTATUSWINDOW = 0x0002,
    PLAT_IMN_CHANGECANDIDATE = 0x0003,
    PLAT_IMN_CLOSECANDIDATE = 0x0004,
    PLAT_IMN_OPENCANDIDATE = 0x0005,
    PLAT_IMN_SETCONVERSIONMODE = 0x0006,
    PLAT_IMN_SETOPENSTATUS = 0x0008,
    PLAT_IMN_PRIVATE = 0x000E,
    PLAT_NI_OPENCANDIDATE = 0x0010,
    PLAT_NI_CLOSECANDIDATE = 0x0011,
    PLAT_NI_SELECTCANDIDATESTR = 0x0012,
    PLAT_NI_COMPOSITIONSTR = 0x0015,
    PLAT_NI_SETCANDIDATE_PAGESTART = 0x0016,
    PLAT_CPS_COMPLETE = 0x0001,
    PLAT_CPS_CANCEL = 0x0004,
    PLAT_IME_CMODE_NATIVE = 0x0001,
};

// The function table the program loads by name. A null member is a function the
// library lacks.
struct PlatImmFunctions {
    HIMC (*getContext)(uint32_t window);
    bool (*releaseContext)(uint32_t window, HIMC context);
    HIMC (*associateContext)(uint32_t window, HIMC context); // returns the previous one
    HIMC (*createContext)();
    bool (*destroyContext)(HIMC context);
    bool (*getConversionStatus)(HIMC context, uint32_t* conversion, uint32_t* sentence);
    bool (*getOpenStatus)(HIMC context);
    // Bytes of the string or array asked for (bytes 0: the size only); negative on error.
    int32_t (*getCompositionString)(HIMC context, uint32_t index, void* buffer, uint32_t bytes);
    // Bytes of the CANDIDATELIST (bytes 0: the size only); 0 when there is none.
    uint32_t (*getCandidateList)(HIMC context, uint32_t index, void* buffer, uint32_t bytes);
    uint32_t (*getImeFileName)(uint32_t layout, char* buffer, uint32_t bytes);
    uint32_t (*getVirtualKey)(uint32_t window);
    bool (*notifyIme)(HIMC context, uint32_t action, uint32_t index, uint32_t value);
    bool (*disableTextFrameService)(uint32_t threadId);
    uint32_t (*hideToolbarWnd)();
    void (*restoreToolbarWnd)(uint32_t status);
};

// Loads the library: its table, or null when it is absent. Unload forgets it.
const PlatImmFunctions* PlatImmLoad();
void PlatImmUnload();
bool PlatImmIsLoaded();

// The IME's own library and its exports (null members when missing).
struct PlatImeLibrary {
    // bufferChars 0: returns the length only; else copies up to bufferChars characters.
    uint32_t (*getReadingString)(HIMC context, uint32_t bufferChars, char16_t* buffer, int32_t* errorIndex,
                                 bool* vertical, uint32_t* maxChars);
    bool (*showReadingWindow)(HIMC context, bool show);
};
const PlatImeLibrary* PlatImeLoadLibrary(const char* fileName); // null: cannot be loaded
void PlatImeFreeLibrary(const PlatImeLibrary* library);
// The file version of an IME file; false when unreadable (or its resource too big).
bool PlatImeGetFileVersion(const char* fileName, uint32_t* major, uint32_t* minor);

// The thread's keyboard layout handle (language in the low word, the input method's
// id above) and the default ANSI code page of a language.
uint32_t PlatImeGetKeyboardLayout();
uint32_t PlatImeCodePageOf(uint32_t languageId);

// ---- scripting (tests, a future bridge) ----------------------------------------------------
void PlatImmReset(); // forgets every context, content, file and record
void PlatImmSetAvailable(bool available);
void PlatImmSetToolbar(bool present, uint32_t hideStatus);
uint32_t PlatImmGetToolbarHidden(); // 1 while hidden by the program
void PlatImeSetKeyboardLayout(uint32_t layout);
void PlatImmSetOpen(bool open, uint32_t conversion);
// The context contents of the next composition message. clauses/attributes may be
// null; the arrays are taken as given (an input method may hand out nonsense).
void PlatImmSetResult(const char16_t* text);
void PlatImmSetComposition(const char16_t* text, int32_t cursor, const uint8_t* attributes, unsigned attributeCount,
                           const uint32_t* clauses, unsigned clauseCount);
void PlatImmSetCandidateBytes(const void* bytes, uint32_t size); // null: no list
// Builds a CANDIDATELIST from its fields.
void PlatImmSetCandidates(uint32_t selection, uint32_t pageStart, uint32_t pageSize, const char16_t* const* strings,
                          unsigned count);
// An IME file for a layout: name, version, whether its library exports GetReadingString.
void PlatImeSetFile(uint32_t layout, const char* fileName, uint32_t major, uint32_t minor, bool readingExport);
void PlatImeSetReading(const char16_t* text, int32_t errorIndex, bool vertical);
void PlatImmSetVirtualKey(uint32_t virtualKey);
// Sends a message to the window's procedure at once (as the system sends them).
intptr_t PlatImmSend(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct PlatImmNotify {
    HIMC context;
    uint32_t action, index, value;
};
unsigned PlatImmGetNotifies(PlatImmNotify* out, unsigned max); // returns the count recorded
HIMC PlatImmGetAssociated(uint32_t window);                    // the window's current context
bool PlatImmIsContextAlive(HIMC context);
