// PlatShell: stand-in for the system shell's shortcuts, web links, folder
// notifications and "open"/"runas" verbs.
//
// - A shortcut is a freedesktop ".desktop" entry: Type=Application with an Exec line
//   of the quoted target and its arguments, or Type=Link with a URL line when the
//   target is a web address. A web link is an Internet-shortcut ".url" text file
//   ("[InternetShortcut]" and a URL line). Both are written whole to a temporary
//   name and renamed into place, so a reader never sees half a file.
// - A folder notification is only recorded (the last folder is kept for tests).
// - "runas" is logged to stderr and does nothing: there is no elevation here.
// - "open" of a local program or script starts it detached (its own session, no
//   descriptors but the standard three); anything else goes to xdg-open when that
//   exists.
// Paths are POSIX paths in UTF-8.
#pragma once

#include <cstdint>

// Writes a ".desktop" shortcut named name. target is a POSIX path of a program (or
// a web address); arguments may be null. False when the file cannot be written.
bool PlatShellWriteShortcut(const char* path, const char* name, const char* target, const char* arguments);
// Writes an Internet shortcut holding url.
bool PlatShellWriteUrl(const char* path, const char* url);
// Records that the folder's contents changed.
void PlatShellNotifyFolder(const char* folder);
// The last folder notified ("" when none); for tests.
const char* PlatShellGetLastNotifiedFolder();

// Performs verb on file (parameters and directory may be null). The process id of a
// started program goes to *pid (-1 when none). False when nothing could be done.
bool PlatShellExecute(const char* verb, const char* file, const char* parameters, const char* directory, int* pid);
// The verb and file of the last PlatShellExecute ("" when none); for tests.
const char* PlatShellGetLastVerb();
const char* PlatShellGetLastFile();
const char* PlatShellGetLastParameters();
