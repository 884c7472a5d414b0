// Str: the program's string functions.
//
// Text inside the program is NUL-terminated UTF-16 in char16_t ("wide"); the
// narrow twins (suffix Ansi) work the same on 8-bit characters. Guarantees:
// - functions that write take the destination's capacity in characters (wide) or
//   bytes (narrow), never write beyond it and always terminate what they write
//   when the capacity is at least 1;
// - case folding, comparisons and hashes know only the ASCII letters A-Z; a narrow
//   character compares and hashes as a signed byte, a wide one as an unsigned
//   16-bit value; there is no surrogate handling (a pair is two characters);
// - only StrDup, StrDupAnsi, the growable-text functions and StrTokenArray allocate;
// - bounded searches, comparisons and hashes never read beyond maxChars characters
//   and stop at the first terminator.
//
// The formatter is printf-style with the conventions of the platform the program
// came from: in a wide format %s/%c take wide and %S/%C narrow arguments, in a
// narrow format the reverse; an h prefix always means narrow (or 16-bit for an
// integer), an l prefix always wide (or a 32-bit integer: l keeps its Windows
// size); ll and I64 take 64-bit integers; pointer-sized values use %p. Numbers are
// formatted in the C locale whatever the user's locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr unsigned STR_UNLIMITED = 0xFFFFFFFFu; // maxChars meaning "up to the terminator"

template <class T>
class TArray; // Base/Rtl/Array.h: growable texts are arrays ending with one terminator

// ---- length and size -------------------------------------------------------------
unsigned StrLen(const char16_t* s);
unsigned StrLenAnsi(const char* s);
unsigned StrBytes(const char16_t* s); // 2 * (length + 1)
unsigned StrBytesAnsi(const char* s); // length + 1

// ---- copy and concatenation ------------------------------------------------------
// Copies at most dstChars - 1 characters and terminates; dstChars 0 writes nothing.
void StrCopy(char16_t* dst, const char16_t* src, unsigned dstChars);
void StrCopyAnsi(char* dst, const char* src, unsigned dstBytes);
// StrCopy that returns the characters copied (terminator not counted).
unsigned StrCopyCount(char16_t* dst, const char16_t* src, unsigned dstChars);
// Appends src after dst's terminator, truncating. When dst holds no terminator in its
// first dstChars - 1 characters, its last character becomes one and nothing is added.
void StrCat(char16_t* dst, const char16_t* src, unsigned dstChars);
void StrCatAnsi(char* dst, const char* src, unsigned dstBytes);
// Heap copies; free with MemFree.
char16_t* StrDup(const char16_t* s);
char* StrDupAnsi(const char* s);
// Folds A-Z to a-z in place, at most maxChars - 1 characters.
void StrLower(char16_t* s, unsigned maxChars);
// StrCopy that folds A-Z to a-z.
void StrCopyLower(char16_t* dst, const char16_t* src, unsigned dstChars);

// ---- search ----------------------------------------------------------------------
// First ch among the first maxChars characters, the terminator included (searching
// for 0 finds the end), or null.
const char16_t* StrChr(const char16_t* s, char16_t ch, unsigned maxChars = STR_UNLIMITED);
const char* StrChrAnsi(const char* s, char ch, unsigned maxChars = STR_UNLIMITED);
// Last ch before the terminator, or null (null for an empty string).
const char16_t* StrRChr(const char16_t* s, char16_t ch);
const char* StrRChrAnsi(const char* s, char ch);
// First occurrence of pattern, or null; an empty pattern matches at s. The I forms
// fold A-Z on both sides.
const char16_t* StrStr(const char16_t* s, const char16_t* pattern);
const char* StrStrAnsi(const char* s, const char* pattern);
const char16_t* StrStrI(const char16_t* s, const char16_t* pattern);
const char* StrStrIAnsi(const char* s, const char* pattern);

inline char16_t* StrChr(char16_t* s, char16_t ch, unsigned maxChars = STR_UNLIMITED) {
    return const_cast<char16_t*>(StrChr(const_cast<const char16_t*>(s), ch, maxChars));
}
inline char* StrChrAnsi(char* s, char ch, unsigned maxChars = STR_UNLIMITED) {
    return const_cast<char*>(StrChrAnsi(const_cast<const char*>(s), ch, maxChars));
}
inline char16_t* StrRChr(char16_t* s, char16_t ch) {
    return const_cast<char16_t*>(StrRChr(const_cast<const char16_t*>(s), ch));
}
inline char* StrRChrAnsi(char* s, char ch) {
    return const_cast<char*>(StrRChrAnsi(const_cast<const char*>(s), ch));
}
inline char16_t* StrStr(char16_t* s, const char16_t* pattern) {
    return const_cast<char16_t*>(StrStr(const_cast<const char16_t*>(s), pattern));
}
inline char16_t* StrStrI(char16_t* s, const char16_t* pattern) {
    return const_cast<char16_t*>(StrStrI(const_cast<const char16_t*>(s), pattern));
}

// ---- comparison (-1, 0 or 1) -----------------------------------------------------
// Compares up to maxChars characters or the first terminator. The I forms fold A-Z
// to a-z on both sides, so '_' sorts before every letter.
int StrCmp(const char16_t* a, const char16_t* b, unsigned maxChars = STR_UNLIMITED);
int StrCmpAnsi(const char* a, const char* b, unsigned maxChars = STR_UNLIMITED);
int StrCmpI(const char16_t* a, const char16_t* b, unsigned maxChars = STR_UNLIMITED);
int StrCmpIAnsi(const char* a, const char* b, unsigned maxChars = STR_UNLIMITED);

// ---- hashes ----------------------------------------------------------------------
// The program's string hash over at most maxChars characters; "" gives 0x325D1EAE.
// StrHashI folds a-z to A-Z first, so it agrees with StrCmpI on equal strings.
uint32_t StrHash(const char16_t* s, unsigned maxChars = STR_UNLIMITED);
uint32_t StrHashI(const char16_t* s, unsigned maxChars = STR_UNLIMITED);
uint32_t StrHashAnsi(const char* s, unsigned maxChars = STR_UNLIMITED);

// ---- conversion ------------------------------------------------------------------
// The value of a hexadecimal digit (0-9, a-f, A-F) of any character width, or -1 for
// any other character (the terminator included, so readers stop there).
template <class C>
constexpr int StrHexDigitValue(C c) {
    if (c >= C('0') && c <= C('9'))
        return (int)(c - C('0'));
    if (c >= C('a') && c <= C('f'))
        return (int)(c - C('a')) + 10;
    if (c >= C('A') && c <= C('F'))
        return (int)(c - C('A')) + 10;
    return -1;
}
// Integer conversions with the standard library's rules at the Windows sizes: a
// 32-bit result, saturated on overflow; base 0 picks 8, 10 or 16 from the prefix.
// end (may be null) receives the first character not used; no number gives 0 with
// end at the start.
int32_t StrToLong(const char16_t* s, const char16_t** end, int base);
int32_t StrToLongAnsi(const char* s, const char** end, int base);
uint32_t StrToUnsigned(const char16_t* s, const char16_t** end, int base);
uint32_t StrToUnsignedAnsi(const char* s, const char** end, int base);
// The standard conversion to double (C locale), rounded to single precision.
float StrToFloat(const char16_t* s, const char16_t** end);
// "0123456789ABCDEF"[n & 15]
char16_t StrHexDigit(unsigned n);
// Latin-1 lower case: +32 for A-Z, U+00C0-U+00D6 and U+00D9-U+00DD; else unchanged.
char16_t CharToLowerLatin1(char16_t ch);

// ---- UTF-8 (each UTF-16 unit on its own; surrogate halves as 3 bytes) --------------
// Writes whole characters only while they and a terminator fit; returns the bytes
// written, terminator not counted.
unsigned StrToUtf8(char* dst, const char16_t* src, unsigned dstBytes);
// Bytes StrToUtf8 needs for src including the terminator (maxChars 0 gives 1).
unsigned StrUtf8Bytes(const char16_t* src, unsigned maxChars = STR_UNLIMITED);
// Decodes 1- to 3-byte sequences; stray continuation bytes and 4-byte sequences are
// skipped. Returns the characters written, terminator not counted.
unsigned StrFromUtf8(char16_t* dst, const char* src, unsigned dstChars);

// ---- tokens ----------------------------------------------------------------------
// Takes the next token at *cursor: leading delimiters skipped, a token that begins
// after a double quote runs to the closing quote (when '"' is a delimiter).
// Characters beyond dstChars - 1 are consumed but not stored; dst may be null with
// dstChars 0. True when a character was taken or the token was quoted.
bool StrToken(const char16_t** cursor, char16_t* dst, unsigned dstChars, const char16_t* delimiters);
// StrToken into an empty growable text, which then ends with its terminator.
bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray, const char16_t* delimiters);

// ---- formatting ------------------------------------------------------------------
// Return the characters written, terminator not counted. Output longer than
// count - 1 is cut there and the result is count - 1; count 0 writes nothing.
int StrPrintf(char16_t* dst, unsigned count, const char16_t* format, ...);
int StrPrintfV(char16_t* dst, unsigned count, const char16_t* format, va_list args);
int StrPrintfAnsi(char* dst, unsigned count, const char* format, ...);
int StrPrintfVAnsi(char* dst, unsigned count, const char* format, va_list args);
// Append formatted output to a growable text (empty, or ending with its one
// terminator), which again ends with exactly one terminator.
void StrPrintfAppend(TArray<char16_t>* text, const char16_t* format, ...);
void StrPrintfAppendV(TArray<char16_t>* text, const char16_t* format, va_list args);
void StrPrintfAppendAnsi(TArray<char>* text, const char* format, ...);
void StrPrintfAppendAnsiV(TArray<char>* text, const char* format, va_list args);
