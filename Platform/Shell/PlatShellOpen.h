// PlatShellOpen: the shell verb "open" for web addresses: hands a URL to the
// desktop's default browser.
//
// The URL goes to xdg-open, started through posix_spawn by a short-lived shell that
// puts it in the background, so the caller never waits for the browser and leaves
// no child behind. When xdg-open is not on the PATH nothing is started and the call
// fails. Tests install a recorder instead: it sees every URL and nothing runs.
#pragma once

// Opens a URL (UTF-8); true when the opener was started (or the recorder took it).
bool PlatShellOpenUrl(const char* url);

// Tests: while set, every URL goes to the recorder, whose result is returned.
typedef bool (*PlatShellOpenRecorder)(const char* url);
void PlatShellSetOpenRecorder(PlatShellOpenRecorder recorder);
