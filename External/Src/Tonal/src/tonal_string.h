// tonal_string: the sound engine's own string routines.
//
// Narrow (NUL-terminated bytes) routines with UTF-16 twins where the engine
// accepts UTF-16 names, and the UTF-16 to UTF-8 conversion the OS layer uses
// for file names. Comparisons are by unsigned character value; case-insensitive
// forms and the lower-case helper touch the ASCII letters A to Z only.
#pragma once

#include <stddef.h>

namespace Tonal {

int strLength(const char* s);
char* strCopy(char* dest, const char* src);
// Copies at most n characters; stops after a copied terminator and adds none
// when n characters were copied without meeting one.
char* strCopyN(char* dest, const char* src, int n);
char* strAppend(char* dest, const char* src);
// Appends at most n characters and always terminates.
char* strAppendN(char* dest, const char* src, int n);
char charToLower(char c);
int strCompare(const char* a, const char* b);
int strCompareN(const char* a, const char* b, int n);
int strCompareI(const char* a, const char* b);
int strCompareNI(const char* a, const char* b, int n);
// First occurrence of pattern in s; an empty pattern matches at the start; null
// when there is none.
const char* strFind(const char* s, const char* pattern);
int memCompare(const void* a, const void* b, size_t n);
// Copies n bytes correctly whatever the overlap of the two ranges.
void* memMove(void* dest, const void* src, size_t n);
// Skips spaces, tabs and line feeds.
const char* strSkipBlanks(const char* s);
// A copy in memory from the engine's memory manager; null when that fails.
char* strDuplicate(const char* s, const char* tag, int line);

int strLengthW(const char16_t* s);
char16_t* strCopyW(char16_t* dest, const char16_t* src);
char16_t* strCopyNW(char16_t* dest, const char16_t* src, int n);
char16_t* strAppendW(char16_t* dest, const char16_t* src);
char16_t* strAppendNW(char16_t* dest, const char16_t* src, int n);
char16_t charToLowerW(char16_t c);
int strCompareW(const char16_t* a, const char16_t* b);
int strCompareNW(const char16_t* a, const char16_t* b, int n);
int strCompareIW(const char16_t* a, const char16_t* b);
int strCompareNIW(const char16_t* a, const char16_t* b, int n);
const char16_t* strFindW(const char16_t* s, const char16_t* pattern);
char16_t* strDuplicateW(const char16_t* s, const char* tag, int line);

// Converts a UTF-16 string to UTF-8 into dest (capacity bytes, terminator
// included). Unpaired surrogates become U+FFFD. Answers the length written, or
// -1 when dest is too small.
int strUtf16ToUtf8(const char16_t* src, char* dest, int capacity);

} // namespace Tonal
