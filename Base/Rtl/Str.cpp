// Str: length, copy, search, comparison, hash, number conversion, UTF-8 and token
// functions over wide (char16_t) and narrow text. The wide and narrow twins share
// one template each; the only difference between them is how a character widens
// for comparison and hashing (unsigned 16-bit wide, signed byte narrow).
#include "Base/Rtl/Str.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/StrLocal.h"

#include <cstdlib>
#include <locale.h>

namespace {

// The value a character compares and hashes as.
inline int32_t CharValue(char16_t c) {
    // Going through uint16_t keeps a wide character in 0 to 65535, so 0xFFFF ranks above every
    // letter rather than becoming -1.
    return (int32_t)(uint16_t)c;
}
inline int32_t CharValue(char c) {
    // The explicit signed char makes the result independent of whether the compiler's plain char
    // is signed: byte 0xE9 is -23 on either kind, so order and hashes stay the same.
    return (int32_t)(signed char)c;
}

// Upper and lower case ASCII letters lie 32 apart, so 'A' (65) becomes 'a' (97). Bytes from 0x80
// up and wide characters beyond ASCII fail the range test and pass through unchanged.
template <class C>
inline C FoldLower(C c) {
    return (c >= 'A' && c <= 'Z') ? (C)(c + 32) : c;
}

template <class C>
inline C FoldUpper(C c) {
    return (c >= 'a' && c <= 'z') ? (C)(c - 32) : c;
}

// Walks to the terminator and takes the pointer difference, so s must be non-null and terminated.
template <class C>
unsigned Len(const C* s) {
    const C* p = s;
    while (*p)
        ++p;
    return (unsigned)(p - s);
}

// The shared bounded copy. The test n + 1 < dstChars holds one place back for the terminator: with
// a capacity of 4, "abcdef" is stored as "abc" and 3 is returned. With a capacity of 1 only the
// terminator is written.
template <class C>
unsigned CopyCount(C* dst, const C* src, unsigned dstChars) {
    if (!dstChars)
        return 0;
    unsigned n = 0;
    while (n + 1 < dstChars && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

template <class C>
void Cat(C* dst, const C* src, unsigned dstChars) {
    if (!dstChars)
        return;
    unsigned n = 0;
    // Stops at dst's terminator or at the last position, whichever comes first, so the test that
    // follows never reads outside the capacity.
    while (n + 1 < dstChars && dst[n])
        ++n;
    if (dst[n]) {
        // No terminator within the capacity: terminate at the last position.
        dst[dstChars - 1] = 0;
        return;
    }
    // The copy gets only the capacity that is left. With "ab" in a buffer of 5, CopyCount is given
    // 3 places and adds at most two characters and the terminator.
    CopyCount(dst + n, src, dstChars - n);
}

template <class C>
C* Dup(const C* s) {
    // The size is in bytes and covers the terminator: wide "abc" needs (3 + 1) * 2 = 8.
    unsigned bytes = (Len(s) + 1) * sizeof(C);
    return (C*)MEM_DUP(s, bytes, 0);
}

template <class C>
const C* Chr(const C* s, C ch, unsigned maxChars) {
    for (unsigned i = 0; i < maxChars; ++i) {
        // The match is tested before the terminator check, which is what lets a search for 0
        // return the end of the text. Swapping the two tests would break that.
        if (s[i] == ch)
            return s + i;
        if (!s[i])
            break;
    }
    return nullptr;
}

// Keeps overwriting found until the text ends, leaving the last match. The terminator itself is
// not examined, so a search for 0 gives null, unlike Chr.
template <class C>
const C* RChr(const C* s, C ch) {
    const C* found = nullptr;
    for (; *s; ++s)
        if (*s == ch)
            found = s;
    return found;
}

// Tries the pattern at each position in turn without a table, so the worst case costs the product
// of both lengths. kFold is a template constant, which settles the choice of comparison at compile
// time.
template <class C, bool kFold>
const C* Find(const C* s, const C* pattern) {
    if (!*pattern)
        return s;
    for (; *s; ++s) {
        // i counts the characters matched from this position. For "aab" in "aaab", position 0
        // stops with i at 2 and position 1 matches in full.
        unsigned i = 0;
        while (pattern[i] && s[i] && (kFold ? FoldLower(s[i]) == FoldLower(pattern[i]) : s[i] == pattern[i]))
            ++i;
        if (!pattern[i])
            return s;
        if (!s[i])
            break; // the rest of s is shorter than the pattern
    }
    return nullptr;
}

// Neither text is read past the shorter one's end, because a terminator against any other
// character differs and returns at once. A maxChars of 0 gives 0. In narrow text a byte of 0x80 or
// more is negative and so sorts even before the terminator.
template <class C, bool kFold>
int Cmp(const C* a, const C* b, unsigned maxChars) {
    for (unsigned i = 0; i < maxChars; ++i) {
        C ca = kFold ? FoldLower(a[i]) : a[i];
        C cb = kFold ? FoldLower(b[i]) : b[i];
        int32_t va = CharValue(ca), vb = CharValue(cb);
        if (va != vb)
            return va > vb ? 1 : -1;
        // Both characters are equal here, so a zero in ca means both texts ended together.
        if (!ca)
            break;
    }
    return 0;
}

// Hash picks an entry with the low four bits of h. The values are part of the hash's definition,
// so changing one changes the results for texts that reach it.
const uint32_t s_hashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// h mixes the characters, a sums table entries and r gathers both; all three wrap at 32 bits.
// ASCII text hashes alike in wide and narrow form, but a narrow byte from 0x80 up is sign-extended
// and sets the high bits of h, so such texts differ between the widths.
template <class C, bool kFold>
uint32_t Hash(const C* s, unsigned maxChars) {
    uint32_t h = 0xE2C15C9D, r = 0x325D1EAE, a = 0x2170A28A;
    for (unsigned i = 0; i < maxChars && s[i]; ++i) {
        C c = kFold ? FoldUpper(s[i]) : s[i];
        // The shift clears the low three bits, so the newest character sets them alone. For a
        // first character 'A' (0x41) the start value shifts to 0x160AE4E8, h becomes 0x160AE4A9
        // and table entry 9 is used.
        h = (h << 3) ^ (uint32_t)CharValue(c);
        a += s_hashTable[h & 15];
        r ^= a + h;
    }
    return r;
}

template <class C>
inline bool IsSpace(C c) {
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= 9 && c <= 13);
}

// Letters of either case count on from 10, so 'z' is 35, the highest digit of base 36. The 99 for
// other characters, the terminator included, is above every accepted base and therefore ends the
// digit loop in ScanInteger.
template <class C>
inline int DigitValue(C c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The standard library's strtoul/strtol scanning at 32 bits. Returns the magnitude
// (saturated at 2^32 - 1 + 1 to flag overflow) and the sign.
template <class C>
bool ScanInteger(const C* s, const C** end, int base, bool* negative, uint64_t* magnitude) {
    const C* p = s;
    *negative = false;
    *magnitude = 0;
    // Set before any scanning, so each failing return leaves end at the start of the text, even
    // when spaces or a sign were already passed.
    if (end)
        *end = s;
    if (base < 0 || base == 1 || base > 36)
        return false;
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-') {
        *negative = *p == '-';
        ++p;
    }
    // The prefix is taken only when a hexadecimal digit follows it. In "0xg" just the "0" is the
    // number, and end is left at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, as it is itself an octal digit: "0" alone still counts as
        // a number, and "017" gives 15.
        base = p[0] == '0' ? 8 : 10;
    }
    const C* digits = p;
    uint64_t value = 0;
    while (DigitValue(*p) < base) {
        // Accumulation stops once the value passes 32 bits, so it cannot overflow: the largest
        // step is 0xFFFFFFFF * 36 + 35, far below 2^64. The remaining digits are still consumed,
        // which puts end after the whole number.
        if (value <= 0xFFFFFFFFull)
            value = value * base + DigitValue(*p);
        ++p;
    }
    if (p == digits)
        return false;
    if (end)
        *end = p;
    *magnitude = value > 0xFFFFFFFFull ? 0x100000000ull : value;
    return true;
}

template <class C>
int32_t ToLong(const C* s, const C** end, int base) {
    bool negative;
    uint64_t m;
    if (!ScanInteger(s, end, base, &negative, &m))
        return 0;
    // The negative side reaches one further than the positive: a magnitude of 0x80000000 is
    // exactly INT32_MIN, and only larger ones saturate. The negation is done at 64 bits because
    // that magnitude has no positive int32_t.
    if (negative)
        return m > 0x80000000ull ? INT32_MIN : (int32_t)(0 - (int64_t)m);
    return m > 0x7FFFFFFFull ? INT32_MAX : (int32_t)m;
}

template <class C>
uint32_t ToUnsigned(const C* s, const C** end, int base) {
    bool negative;
    uint64_t m;
    if (!ScanInteger(s, end, base, &negative, &m))
        return 0;
    // Overflow is tested before the sign, so "-4294967296" saturates to 0xFFFFFFFF. A negative
    // number within range wraps instead, as strtoul does: "-2" gives 0xFFFFFFFE.
    if (m > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return negative ? (uint32_t)(0 - (uint32_t)m) : (uint32_t)m;
}

} // namespace

locale_t StrCLocale() {
    // Created on the first call, with the language making that initialisation safe between
    // threads, and shared from then on. Callers must not free it; StrToFloat and the number
    // formatter both use it.
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_locale;
}

// ---- length and size -------------------------------------------------------------
unsigned StrLen(const char16_t* s) {
    return Len(s);
}
unsigned StrLenAnsi(const char* s) {
    return Len(s);
}
unsigned StrBytes(const char16_t* s) {
    return (Len(s) + 1) * 2;
}
unsigned StrBytesAnsi(const char* s) {
    return Len(s) + 1;
}

// ---- copy and concatenation ------------------------------------------------------
void StrCopy(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CopyCount(dst, src, dstChars);
}
void StrCopyAnsi(char* dst, const char* src, unsigned dstBytes) {
    CopyCount(dst, src, dstBytes);
}
unsigned StrCopyCount(char16_t* dst, const char16_t* src, unsigned dstChars) {
    return CopyCount(dst, src, dstChars);
}
void StrCat(char16_t* dst, const char16_t* src, unsigned dstChars) {
    Cat(dst, src, dstChars);
}
void StrCatAnsi(char* dst, const char* src, unsigned dstBytes) {
    Cat(dst, src, dstBytes);
}
char16_t* StrDup(const char16_t* s) {
    return Dup(s);
}
char* StrDupAnsi(const char* s) {
    return Dup(s);
}

void StrLower(char16_t* s, unsigned maxChars) {
    // Writing the test as i + 1 < maxChars makes a maxChars of 0 or 1 change nothing, without the
    // wrap that maxChars - 1 would have at 0.
    for (unsigned i = 0; i + 1 < maxChars && s[i]; ++i)
        s[i] = FoldLower(s[i]);
}

// Follows CopyCount's loop with folding added. Each character is read before its place is written,
// so dst may be src itself.
void StrCopyLower(char16_t* dst, const char16_t* src, unsigned dstChars) {
    if (!dstChars)
        return;
    unsigned n = 0;
    while (n + 1 < dstChars && src[n]) {
        dst[n] = FoldLower(src[n]);
        ++n;
    }
    dst[n] = 0;
}

// ---- search ----------------------------------------------------------------------
const char16_t* StrChr(const char16_t* s, char16_t ch, unsigned maxChars) {
    return Chr(s, ch, maxChars);
}
const char* StrChrAnsi(const char* s, char ch, unsigned maxChars) {
    return Chr(s, ch, maxChars);
}
const char16_t* StrRChr(const char16_t* s, char16_t ch) {
    return RChr(s, ch);
}
const char* StrRChrAnsi(const char* s, char ch) {
    return RChr(s, ch);
}
const char16_t* StrStr(const char16_t* s, const char16_t* pattern) {
    return Find<char16_t, false>(s, pattern);
}
const char* StrStrAnsi(const char* s, const char* pattern) {
    return Find<char, false>(s, pattern);
}
const char16_t* StrStrI(const char16_t* s, const char16_t* pattern) {
    return Find<char16_t, true>(s, pattern);
}
const char* StrStrIAnsi(const char* s, const char* pattern) {
    return Find<char, true>(s, pattern);
}

// ---- comparison ------------------------------------------------------------------
int StrCmp(const char16_t* a, const char16_t* b, unsigned maxChars) {
    return Cmp<char16_t, false>(a, b, maxChars);
}
int StrCmpAnsi(const char* a, const char* b, unsigned maxChars) {
    return Cmp<char, false>(a, b, maxChars);
}
int StrCmpI(const char16_t* a, const char16_t* b, unsigned maxChars) {
    return Cmp<char16_t, true>(a, b, maxChars);
}
int StrCmpIAnsi(const char* a, const char* b, unsigned maxChars) {
    return Cmp<char, true>(a, b, maxChars);
}

// ---- hashes ----------------------------------------------------------------------
uint32_t StrHash(const char16_t* s, unsigned maxChars) {
    return Hash<char16_t, false>(s, maxChars);
}
uint32_t StrHashI(const char16_t* s, unsigned maxChars) {
    return Hash<char16_t, true>(s, maxChars);
}
uint32_t StrHashAnsi(const char* s, unsigned maxChars) {
    return Hash<char, false>(s, maxChars);
}

// ---- conversion ------------------------------------------------------------------
int32_t StrToLong(const char16_t* s, const char16_t** end, int base) {
    return ToLong(s, end, base);
}
int32_t StrToLongAnsi(const char* s, const char** end, int base) {
    return ToLong(s, end, base);
}
uint32_t StrToUnsigned(const char16_t* s, const char16_t** end, int base) {
    return ToUnsigned(s, end, base);
}
uint32_t StrToUnsignedAnsi(const char* s, const char** end, int base) {
    return ToUnsigned(s, end, base);
}

float StrToFloat(const char16_t* s, const char16_t** end) {
    // A number is ASCII; copy the ASCII run (bounded) and let the C library scan it
    // in the C locale, so a user's decimal comma never changes what a file means.
    char buffer[512];
    unsigned n = 0;
    // Takes at most 511 characters and stops at the first one outside ASCII, so the cast to char
    // loses nothing.
    while (n + 1 < sizeof(buffer) && s[n] && s[n] < 0x80) {
        buffer[n] = (char)s[n];
        ++n;
    }
    buffer[n] = 0;
    char* stop = buffer;
    double value = strtod_l(buffer, &stop, StrCLocale());
    // One buffer character stands for one source character, so the offset carries over to s
    // directly. When no number is found strtod_l leaves stop at the buffer's start, and end
    // becomes s.
    if (end)
        *end = s + (stop - buffer);
    return (float)value;
}

char16_t StrHexDigit(unsigned n) {
    return (char16_t)"0123456789ABCDEF"[n & 15];
}

char16_t CharToLowerLatin1(char16_t ch) {
    // The gap between the two Latin-1 ranges keeps the multiplication sign U+00D7 from being
    // treated as a letter. U+00C9 becomes U+00E9.
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return (char16_t)(ch + 32);
    return ch;
}

// ---- UTF-8 -----------------------------------------------------------------------
static unsigned Utf8Length(char16_t c) {
    // One, two and three bytes carry 7, 11 and 16 bits. StrToUtf8 and StrUtf8Bytes both measure
    // with this function, so the size reported matches what is written.
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

unsigned StrToUtf8(char* dst, const char16_t* src, unsigned dstBytes) {
    if (!dstBytes)
        return 0;
    unsigned n = 0;
    for (; *src; ++src) {
        char16_t c = *src;
        unsigned len = Utf8Length(c);
        // The 1 is the terminator's place. With 4 bytes, U+20AC alone fits (3 + 1), but after an
        // 'a' it would need 5 and the loop ends. Ending, rather than trying the next character,
        // keeps the output a true prefix of src.
        if (n + len + 1 > dstBytes)
            break;
        if (len == 1) {
            dst[n] = (char)c;
        } else if (len == 2) {
            // U+00E9 splits into its top 5 and low 6 bits and gives the bytes C3 A9.
            dst[n] = (char)(0xC0 | (c >> 6));
            dst[n + 1] = (char)(0x80 | (c & 0x3F));
        } else {
            // The 16 bits are split 4, 6 and 6: U+20AC gives E2 82 AC.
            dst[n] = (char)(0xE0 | (c >> 12));
            dst[n + 1] = (char)(0x80 | ((c >> 6) & 0x3F));
            dst[n + 2] = (char)(0x80 | (c & 0x3F));
        }
        n += len;
    }
    dst[n] = 0;
    return n;
}

unsigned StrUtf8Bytes(const char16_t* src, unsigned maxChars) {
    unsigned bytes = 1;
    for (unsigned i = 0; i < maxChars && src[i]; ++i)
        bytes += Utf8Length(src[i]);
    return bytes;
}

unsigned StrFromUtf8(char16_t* dst, const char* src, unsigned dstChars) {
    if (!dstChars)
        return 0;
    // Read as unsigned bytes, so that the comparison with 0x80 works even where char is signed.
    const uint8_t* s = (const uint8_t*)src;
    unsigned n = 0;
    while (*s && n + 1 < dstChars) {
        uint8_t b = *s++;
        uint32_t c;
        unsigned follow;
        if (b < 0x80) {
            c = b;
            follow = 0;
        } else if ((b & 0xE0) == 0xC0) {
            // The lead byte's payload bits come first and each continuation byte adds six more: C3
            // A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            c = b & 0x1F;
            follow = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            follow = 2;
        } else {
            continue; // stray continuation byte or a 4-byte lead: skipped
        }
        // The test of *s stops a sequence cut short by the end of the text from reading past the
        // terminator.
        for (unsigned i = 0; i < follow && *s; ++i) {
            uint8_t t = *s++;
            if ((t & 0xC0) == 0x80)
                c = (c << 6) | (t & 0x3F);
        }
        // At most 4 + 6 + 6 = 16 bits were gathered, so the cast drops nothing.
        dst[n++] = (char16_t)c;
    }
    dst[n] = 0;
    return n;
}

// ---- tokens ----------------------------------------------------------------------
bool StrToken(const char16_t** cursor, char16_t* dst, unsigned dstChars, const char16_t* delimiters) {
    const char16_t* p = *cursor;
    bool quoted = false;
    // The test of *p must come first: StrChr finds the terminator of delimiters when asked for 0,
    // so without it the loop would run past the end of the text.
    while (*p && StrChr(delimiters, *p)) {
        char16_t c = *p++;
        // An opening quote ends the skipping at once, so a second quote right after it closes an
        // empty token instead of being skipped as another delimiter.
        if (c == '"') {
            quoted = true;
            break;
        }
    }
    unsigned offset = 0;
    bool took = false;
    for (; *p; ++p) {
        // Inside quotes only the closing quote ends the token, so the other delimiters are kept as
        // text. With space and quote as delimiters, a "b c" d yields a, then b c, then d.
        if (quoted ? *p == '"' : StrChr(delimiters, *p) != nullptr)
            break;
        if (offset + 1 < dstChars)
            dst[offset++] = *p;
        took = true;
    }
    // The closing quote is consumed here, or the next call would take it for an opening one. The
    // delimiter after an unquoted token is left for the next call to skip.
    if (quoted && *p == '"')
        ++p;
    if (dstChars) {
        ASSERT(offset < dstChars);
        dst[offset] = 0;
    }
    *cursor = p;
    // An empty quoted token counts as a token, which lets a caller's loop tell it from the end of
    // the text.
    return took || quoted;
}

// Scans exactly as StrToken does, but grows the array instead of cutting. The array must be
// emptied before each further call, since characters are appended.
bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray, const char16_t* delimiters) {
    ASSERTMSG(!destArray->Count(), "!destArray->Count()");
    const char16_t* p = *cursor;
    bool quoted = false;
    while (*p && StrChr(delimiters, *p)) {
        char16_t c = *p++;
        if (c == '"') {
            quoted = true;
            break;
        }
    }
    bool took = false;
    for (; *p; ++p) {
        if (quoted ? *p == '"' : StrChr(delimiters, *p) != nullptr)
            break;
        ArrayAdd(destArray, *p);
        took = true;
    }
    if (quoted && *p == '"')
        ++p;
    // Added even when no token was found, so the array still holds a valid empty text when the
    // result is false.
    ArrayAdd(destArray, (char16_t)0);
    *cursor = p;
    return took || quoted;
}
