// PlatClipboard: the clipboard of this process, holding UTF-16 text.
//
// While the window presenter shows the windows on a desktop, the text is the
// desktop's clipboard (on X11 the program owns the selection it set and answers other
// programs' requests for it whenever its windows' thread pumps). Without a desktop
// there is no one to share a clipboard with, so it lives in the process and may be
// used from any thread; the desktop's belongs to the windows' thread. Tests can make
// it refuse to open, as a clipboard held by another program does.
#pragma once

#include <cstdint>

// Whether the clipboard holds text.
bool PlatClipboardHasText();
// Characters of the text (0 without text).
unsigned PlatClipboardGetLength();
// Copies at most maxChars characters of the text (no terminator added); returns the
// characters copied, 0 when there is no text or the clipboard cannot be opened.
unsigned PlatClipboardGetText(char16_t* dst, unsigned maxChars);
// Replaces the contents with count characters; false (contents kept) when the
// clipboard cannot be opened.
bool PlatClipboardSetText(const char16_t* text, unsigned count);
void PlatClipboardClear();

// Tests: while set, every open fails.
void PlatClipboardSetRefuseOpen(bool refuse);
