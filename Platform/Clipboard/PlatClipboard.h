// PlatClipboard: the clipboard of this process, holding UTF-16 text.
//
// Without a window system there is no one to share a clipboard with, so it lives in
// the process (a selection owner of a real presenter can take its place behind the
// same calls). It may be used from any thread. Tests can make it refuse to open, as
// a clipboard held by another program does.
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
