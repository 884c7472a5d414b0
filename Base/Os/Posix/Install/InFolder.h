// InFolder: choosing the folder of a first install. Proposes a default folder, shows a
// modal form with an edit box and a tree of folders, and accepts a folder only when it
// can be created, a file can be written in it and its volume has enough free space
// (3,600 MB, where 1 MB is 1,000,000 bytes; 2,000 MB on the older system family). Its
// texts are the installer strings (InString.h): 1, 2, 3, 6 and 7 on the form, 4, 5 and
// 13 in its messages.
//
// Guarantees: every refusal ends in one message box and leaves the form open; trying
// a folder leaves nothing behind: the probe's file is deleted at once and exactly the
// folders the probe created are removed again, deepest first, never a folder that
// existed before it, empty or not.
//
// On this system the tree shows the POSIX directories under the machine root (QV_ROOT,
// else the file-system root), leaving out hidden entries, symbolic links and anything
// that is not a directory; the form is Platform/Dialog's (the terminal, or a test's
// script).
#pragma once

#include <cstdint>

// The folder to propose: the installed program's folder; else, unless the running
// program is "VaDuror.exe" or "VaDurorFull.exe", its own folder; else the first of
// the program-files folder, the documents folder and the registry's
// "ProgramFilesDir" that passes InFolderTryDefault (joined with the game's name);
// else the machine root (the system drive's root when none is set) joined with the
// game's name.
void InFolderGetDefaultPath(unsigned chars, char16_t* out);
// False for an empty folder. Otherwise folder becomes folder + "\" + the game's name,
// which is probed; whatever the probe created is removed again. True when the probe
// succeeded.
bool InFolderTryDefault(unsigned chars, char16_t* folder);
// Creates path (with its parents) and writes and deletes "_temp$.dat" in it. 0, or
// the error: 3 for an empty path, else the system's. full (chars) receives the full
// path whenever it could be formed; createdTop (MAX_PATH, may be null) the outermost
// folder the probe created, "" when it created none.
uint32_t InFolderProbe(unsigned chars, const char16_t* path, char16_t* full, char16_t* createdTop);
// Removes the folders a probe created: from full up to createdTop, each only while
// empty.
void InFolderRemoveCreated(const char16_t* full, const char16_t* createdTop);
// 1 when the folder is usable (path becomes its full path), else 0 after a message
// box (owner: a dialog window; 0 for the most recently created one).
int InFolderValidate(uint32_t owner, unsigned chars, char16_t* path);
// Shows the form with path (chars) as the initial text. 1 with the chosen full path
// in path when confirmed, 0 when cancelled.
int InFolderRunDialog(unsigned chars, char16_t* path);

// The folder of a path (dst: MAX_PATH), without its separator; a drive root keeps it.
void InFolderOf(char16_t* dst, const char16_t* path);

// ---- test seams -------------------------------------------------------------------------
// The running program's path as InFolderGetDefaultPath sees it (null: the real one).
void InFolderSetProgramFileForTests(const char16_t* path);
