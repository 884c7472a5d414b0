// OsClipboard: UTF-16 text between the program and the clipboard.
//
// Guarantees: reading always yields a terminated string (empty when the clipboard
// holds no text or cannot be opened), never longer than the caller allows; a
// failed write leaves the clipboard as it was. Failures are silent.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Fills the empty array `text` with the clipboard's text cut to maxChars - 1
// characters and a terminator (counted); returns its characters. Asserts
// "maxChars", "text" and "!text->Count()".
const char16_t* ClipboardGetText(unsigned maxChars, TArray<char16_t>* text);
// Puts the zero-terminated string on the clipboard. Asserts "text".
void ClipboardSetText(const char16_t* text);
