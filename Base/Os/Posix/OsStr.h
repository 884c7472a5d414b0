// OsStr: conversion between the program's UTF-16 text and the narrow code page.
//
// The active narrow code page is a process-wide setting: UTF-8 (65001) by default,
// Windows-1252 from a built-in table (old data and tests), and 932, 936, 949, 950,
// 1250 and 1251 through iconv. Guarantees:
// - the destination is always terminated when its size is at least 1 and never
//   written beyond its size;
// - only whole characters are written: a result that does not fit is cut before the
//   first character that would not fit (never inside a UTF-8 sequence, a double-byte
//   character or a surrogate pair);
// - bytes that are not valid in the page become U+FFFD, characters the page cannot
//   hold become '?'; a UTF-8 round trip of any valid UTF-16 text is exact.
#pragma once

#include <cstdint>

constexpr uint32_t OS_CP_UTF8 = 65001;
constexpr uint32_t OS_CP_1252 = 1252;

// Sets the active narrow code page; false (and no change) for a page not served.
bool OsStrSetCodePage(uint32_t codePage);
uint32_t OsStrGetCodePage();
bool OsStrIsCodePageSupported(uint32_t codePage);

// Convert with the active code page; return the units written without the
// terminator (0 for a size of 0).
unsigned OsStrToNarrow(char* dest, const char16_t* src, unsigned destBytes);
unsigned OsStrToWide(char16_t* dest, const char* src, unsigned destChars);

// The same with an explicit page and a source bounded by srcUnits (or by its
// terminator, whichever comes first; 0xFFFFFFFF: up to the terminator).
unsigned OsStrToNarrowCp(uint32_t codePage, char* dest, const char16_t* src, unsigned destBytes,
                         unsigned srcUnits = 0xFFFFFFFFu);
unsigned OsStrToWideCp(uint32_t codePage, char16_t* dest, const char* src, unsigned destChars,
                       unsigned srcUnits = 0xFFFFFFFFu);
