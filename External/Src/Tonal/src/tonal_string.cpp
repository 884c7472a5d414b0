// tonal_string: the sound engine's own string routines (see tonal_string.h).
//
// The narrow and UTF-16 forms share one template each, so both behave alike.
#include "External/Src/Tonal/src/tonal_string.h"

#include "External/Src/Tonal/src/tonal_memory.h"

namespace Tonal {

namespace {

// Unsigned value of a character, so that bytes above 127 order after ASCII.
inline unsigned code(char c) {
    return (unsigned char)c;
}
inline unsigned code(char16_t c) {
    return c;
}

// Only ASCII A to Z is folded. Accented or other non-ASCII letters pass through unchanged, so the
// case-insensitive compares treat their upper and lower forms as different.
template <typename C>
C lower(C c) {
    return (c >= 'A' && c <= 'Z') ? (C)(c + ('a' - 'A')) : c;
}

template <typename C>
int length(const C* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// The loop tests the value it has just stored, so the terminator is copied before it ends. There
// is no bound: dest needs length(src) + 1 characters.
template <typename C>
C* copy(C* dest, const C* src) {
    C* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

// Stops after copying the terminator, without padding the rest. When src has n or more characters
// no terminator is written: "abcd" with n = 3 stores just a, b, c, and the caller must end the
// string.
template <typename C>
C* copyN(C* dest, const C* src, int n) {
    for (int i = 0; i < n; ++i) {
        dest[i] = src[i];
        if (!src[i])
            break;
    }
    return dest;
}

template <typename C>
C* append(C* dest, const C* src) {
    copy(dest + length(dest), src);
    return dest;
}

// n limits the characters taken from src, not the size of dest. The terminator is written on top
// of that: appending "cdef" to "ab" with n = 2 gives "abcd" and needs room for 5 characters.
template <typename C>
C* appendN(C* dest, const C* src, int n) {
    C* d = dest + length(dest);
    int i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dest;
}

// A negative n means no limit, which is how the unbounded compares call it; n = 0 makes any two
// strings equal.
template <typename C>
int compare(const C* a, const C* b, int n, bool ignoreCase) {
    for (int i = 0; n < 0 || i < n; ++i) {
        unsigned ca = code(ignoreCase ? lower(a[i]) : a[i]);
        unsigned cb = code(ignoreCase ? lower(b[i]) : b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both characters are equal here, so testing one detects the end of both strings. Without
        // this, equal strings would be read past their terminators.
        if (!ca)
            break;
    }
    return 0;
}

template <typename C>
const C* find(const C* s, const C* pattern) {
    if (!*pattern)
        return s;
    for (; *s; ++s) {
        int i = 0;
        // The terminator of s never equals a non-zero pattern character, so a match attempt near
        // the end stops there.
        while (pattern[i] && s[i] == pattern[i])
            ++i;
        if (!pattern[i])
            return s;
    }
    return nullptr;
}

// The size counts the terminator and the character width: a three-character UTF-16 string takes (3
// + 1) * 2 = 8 bytes. Returns null when the allocation fails; otherwise the caller owns the copy.
template <typename C>
C* duplicate(const C* s, const char* tag, int line) {
    unsigned bytes = (unsigned)(length(s) + 1) * sizeof(C);
    C* d = (C*)gGlobal->memory->alloc(bytes, tag, line, 0);
    if (d)
        copy(d, s);
    return d;
}

} // namespace

int strLength(const char* s) {
    return length(s);
}
char* strCopy(char* dest, const char* src) {
    return copy(dest, src);
}
char* strCopyN(char* dest, const char* src, int n) {
    return copyN(dest, src, n);
}
char* strAppend(char* dest, const char* src) {
    return append(dest, src);
}
char* strAppendN(char* dest, const char* src, int n) {
    return appendN(dest, src, n);
}
char charToLower(char c) {
    return lower(c);
}
int strCompare(const char* a, const char* b) {
    return compare(a, b, -1, false);
}
int strCompareN(const char* a, const char* b, int n) {
    return compare(a, b, n, false);
}
int strCompareI(const char* a, const char* b) {
    return compare(a, b, -1, true);
}
int strCompareNI(const char* a, const char* b, int n) {
    return compare(a, b, n, true);
}
const char* strFind(const char* s, const char* pattern) {
    return find(s, pattern);
}
char* strDuplicate(const char* s, const char* tag, int line) {
    return duplicate(s, tag, line);
}

int strLengthW(const char16_t* s) {
    return length(s);
}
char16_t* strCopyW(char16_t* dest, const char16_t* src) {
    return copy(dest, src);
}
char16_t* strCopyNW(char16_t* dest, const char16_t* src, int n) {
    return copyN(dest, src, n);
}
char16_t* strAppendW(char16_t* dest, const char16_t* src) {
    return append(dest, src);
}
char16_t* strAppendNW(char16_t* dest, const char16_t* src, int n) {
    return appendN(dest, src, n);
}
char16_t charToLowerW(char16_t c) {
    return lower(c);
}
int strCompareW(const char16_t* a, const char16_t* b) {
    return compare(a, b, -1, false);
}
int strCompareNW(const char16_t* a, const char16_t* b, int n) {
    return compare(a, b, n, false);
}
int strCompareIW(const char16_t* a, const char16_t* b) {
    return compare(a, b, -1, true);
}
int strCompareNIW(const char16_t* a, const char16_t* b, int n) {
    return compare(a, b, n, true);
}
const char16_t* strFindW(const char16_t* s, const char16_t* pattern) {
    return find(s, pattern);
}
char16_t* strDuplicateW(const char16_t* s, const char* tag, int line) {
    return duplicate(s, tag, line);
}

// Bytes compare as unsigned, so 0x80 orders after 0x7F. With n = 0 the result is 0 and neither
// pointer is read.
int memCompare(const void* a, const void* b, size_t n) {
    const unsigned char* pa = (const unsigned char*)a;
    const unsigned char* pb = (const unsigned char*)b;
    for (size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

void* memMove(void* dest, const void* src, size_t n) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    if (s < d && d < s + n) {
        // The source lies below the destination and overlaps it: copy backwards
        // so no byte is overwritten before it is read.
        while (n--)
            d[n] = s[n];
    } else {
        // When dest lies below an overlapping source, going forwards reads each byte before it is
        // overwritten.
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
    return dest;
}

// A carriage return is not skipped. The terminator matches none of the blanks, so the scan ends
// there at the latest.
const char* strSkipBlanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n')
        ++s;
    return s;
}

// Returns the bytes written without the terminator, or -1 when capacity, which includes the
// terminator, is too small. After -1, dest may hold the characters converted so far, unterminated.
int strUtf16ToUtf8(const char16_t* src, char* dest, int capacity) {
    int out = 0;
    for (int i = 0; src[i]; ++i) {
        unsigned cp = src[i];
        // Looking one unit ahead stays within the string, since src[i] is not the terminator; a
        // terminator in src[i + 1] fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character, so the output
            // stays valid UTF-8.
            cp = 0xFFFD;
        }
        unsigned char bytes[4];
        int count;
        if (cp < 0x80) {
            bytes[0] = (unsigned char)cp;
            count = 1;
        } else if (cp < 0x800) {
            bytes[0] = (unsigned char)(0xC0 | (cp >> 6));
            bytes[1] = (unsigned char)(0x80 | (cp & 0x3F));
            count = 2;
        } else if (cp < 0x10000) {
            // For example 0x20AC becomes E2 82 AC.
            bytes[0] = (unsigned char)(0xE0 | (cp >> 12));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | (cp & 0x3F));
            count = 3;
        } else {
            bytes[0] = (unsigned char)(0xF0 | (cp >> 18));
            bytes[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = (unsigned char)(0x80 | (cp & 0x3F));
            count = 4;
        }
        // Using >= keeps one byte free for the terminator, and testing before the write means no
        // character is stored in part.
        if (out + count >= capacity)
            return -1;
        for (int k = 0; k < count; ++k)
            dest[out++] = (char)bytes[k];
    }
    // Matters for an empty source with a capacity of 0, where the loop never ran its own check.
    if (out >= capacity)
        return -1;
    dest[out] = 0;
    return out;
}

} // namespace Tonal
