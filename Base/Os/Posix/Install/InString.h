// InString: the installer's 15 localised strings (narrow, system code page) and the
// shell call of the installer.
//
// Index and role: 0 the game's name, 1 "&Location", 2 "&Folders", 3 "Select
// installation folder", 4 "Invalid folder name", 5 "Error: unable to create
// folder.", 6 "OK", 7 "Cancel", 8 "C:\Program Files", 9 and 10 the names of the web
// and support links, 11 and 12 their addresses, 13 the free-space message (two %u),
// 14 "Uninstall Successful". An index above 14 is an assertion failure; the strings
// read "" until they are set.
#pragma once

#include <cstdint>

enum : unsigned { INSTALL_STRINGS = 15 };

// Copies the strings (null entries read "").
void InStrSetStrings(const char* const strings[INSTALL_STRINGS]);
const char* InStrGet(unsigned index);
// The string as UTF-16, cut to chars - 1 characters.
void InStrGetWide(unsigned index, unsigned chars, char16_t* buffer);
// Sets the texts of a dialog's controls; control id 0 is the dialog itself (its title).
void InStrSetDialogTexts(uint32_t dialog, unsigned count, const uint32_t* controlIds, const unsigned* stringIndices);
// String 0 as UTF-16.
const char16_t* IInStrGetLocalizedGameName();

// The shell call: the caller fills the wide form with IN_SEE_MASK_UNICODE and a verb.
enum : uint32_t {
    IN_SEE_MASK_NOCLOSEPROCESS = 0x40,
    IN_SEE_MASK_FLAG_NO_UI = 0x400,
    IN_SEE_MASK_UNICODE = 0x4000,
    IN_SEE_MASK_NO_CONSOLE = 0x8000,
};
enum : int {
    IN_SW_HIDE = 0,
    IN_SW_SHOWNORMAL = 1,
};
struct InShellExecuteInfo {
    uint32_t fMask;
    const char16_t* lpVerb;
    const char16_t* lpFile;       // a path or a web address
    const char16_t* lpParameters; // may be null
    const char16_t* lpDirectory;  // may be null
    int nShow;
    int hProcess; // the started process (with IN_SEE_MASK_NOCLOSEPROCESS), else -1
};
bool InAnsiShellExecute(InShellExecuteInfo* cmd);
