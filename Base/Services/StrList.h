// StrList: walking a block of consecutive NUL-terminated strings (as the model and
// map loaders keep their names), and a forward copy of 32-bit words.
//
// The block comes from a file, so a walk never reads at or beyond its end: a string
// whose terminator does not lie wholly before the end is not returned.
#pragma once

#include <cstdint>

// The string at *cursor, moving the cursor past its terminator; null with the cursor
// unchanged when no terminator lies wholly before end (a byte address).
const char16_t* StrListNext(const char16_t** cursor, const void* end);
const char* StrListNextAnsi(const char** cursor, const void* end);

// Copies count 32-bit words from the first to the last (any alignment).
void MemCopyDwords(void* dest, const void* source, unsigned count);
