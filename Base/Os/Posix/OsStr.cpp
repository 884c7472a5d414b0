// OsStr: UTF-16 <-> narrow code pages. UTF-8 and Windows-1252 are our own code;
// the East Asian and Central/Eastern European pages go through iconv, which stops
// at character boundaries by itself when the output is full.
#include "Base/Os/Posix/OsStr.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <atomic>
#include <cerrno>
#include <iconv.h>

namespace {

// Converts text between UTF-16 and a narrow code page, in both directions. The two Cp functions do
// the work: they measure the source, set one unit aside for the terminator, pick a converter by
// page and terminate at the count it returns. The converters therefore write no terminator
// themselves and must return no more than the room they were given. OsStrToNarrow and OsStrToWide
// only add the active page, held in one atomic that OsStrSetCodePage changes after checking that
// the page can be served.
std::atomic<uint32_t> s_codePage{OS_CP_UTF8};

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 in 0x80-0x9F; the five holes map to the C1 controls of the same
// value, so every byte survives a round trip.
const char16_t s_cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The one list of pages that go through iconv, shared by the support check and both conversions.
// Null covers every other number, including UTF-8 and Windows-1252, which the callers handle
// before asking.
const char* IconvName(uint32_t codePage) {
    switch (codePage) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        case 1250:
            return "CP1250";
        case 1251:
            return "CP1251";
        default:
            return nullptr;
    }
}

// The limit is tested before the character, so a bounded source needs no terminator and src[limit]
// is not read.
unsigned NarrowLength(const char* src, unsigned limit) {
    unsigned n = 0;
    while (n < limit && src[n])
        ++n;
    return n;
}

unsigned WideLength(const char16_t* src, unsigned limit) {
    unsigned n = 0;
    while (n < limit && src[n])
        ++n;
    return n;
}

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// ---- UTF-8 ---------------------------------------------------------------------
unsigned Utf8ToNarrow(char* dst, unsigned room, const char16_t* src, unsigned len) {
    unsigned out = 0;
    for (unsigned i = 0; i < len; ++i) {
        uint32_t c = src[i];
        unsigned step = 1;
        if (IsHigh((char16_t)c) && i + 1 < len && IsLow(src[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            step = 2;
        } else if (IsHigh((char16_t)c) || IsLow((char16_t)c)) {
            c = kReplacement;
        }
        unsigned bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // output is a true prefix of the text.
        if (out + bytes > room)
            break;
        switch (bytes) {
            case 1:
                dst[out] = (char)c;
                break;
            case 2:
                dst[out] = (char)(0xC0 | (c >> 6));
                dst[out + 1] = (char)(0x80 | (c & 0x3F));
                break;
            case 3:
                dst[out] = (char)(0xE0 | (c >> 12));
                dst[out + 1] = (char)(0x80 | ((c >> 6) & 0x3F));
                dst[out + 2] = (char)(0x80 | (c & 0x3F));
                break;
            default:
                dst[out] = (char)(0xF0 | (c >> 18));
                dst[out + 1] = (char)(0x80 | ((c >> 12) & 0x3F));
                dst[out + 2] = (char)(0x80 | ((c >> 6) & 0x3F));
                dst[out + 3] = (char)(0x80 | (c & 0x3F));
                break;
        }
        out += bytes;
        i += step - 1;
    }
    return out;
}

// Strict decoding: each maximal invalid subpart becomes one U+FFFD.
unsigned Utf8ToWide(char16_t* dst, unsigned room, const char* src, unsigned len) {
    const uint8_t* s = (const uint8_t*)src;
    unsigned out = 0, i = 0;
    while (i < len) {
        uint8_t b = s[i];
        uint32_t c;
        unsigned used;
        if (b < 0x80) {
            c = b;
            used = 1;
        } else {
            unsigned follow;
            // Allowed range of the second byte. Narrowing it after E0 and F0 rejects overlong
            // forms, after ED the surrogates D800 to DFFF, and after F4 values above 10FFFF.
            uint8_t lo = 0x80, hi = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                follow = 1;
                c = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                follow = 2;
                c = b & 0x0F;
                if (b == 0xE0)
                    lo = 0xA0;
                else if (b == 0xED)
                    hi = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                follow = 3;
                c = b & 0x07;
                if (b == 0xF0)
                    lo = 0x90;
                else if (b == 0xF4)
                    hi = 0x8F;
            } else {
                // A stray continuation byte, C0, C1 or F5 to FF cannot start a character; it is
                // consumed alone.
                follow = 0;
                c = kReplacement;
            }
            used = 1;
            for (unsigned k = 0; k < follow; ++k) {
                if (i + used >= len) {
                    c = kReplacement;
                    break;
                }
                uint8_t t = s[i + used];
                uint8_t tlo = k == 0 ? lo : 0x80, thi = k == 0 ? hi : 0xBF;
                // The unexpected byte is not counted in used, so it is decoded afresh as a
                // possible start: E2 82 41 gives one U+FFFD and then 'A'.
                if (t < tlo || t > thi) {
                    c = kReplacement;
                    break;
                }
                // Six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                c = (c << 6) | (t & 0x3F);
                ++used;
            }
        }
        unsigned units = c >= 0x10000 ? 2 : 1;
        if (out + units > room)
            break;
        if (units == 2) {
            // The reverse of the pairing in Utf8ToNarrow: 0x1F600 leaves 0xF600, which splits into
            // 0x3D and 0x200, hence D83D DE00.
            c -= 0x10000;
            dst[out] = (char16_t)(0xD800 + (c >> 10));
            dst[out + 1] = (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            dst[out] = (char16_t)c;
        }
        out += units;
        i += used;
    }
    return out;
}

// ---- Windows-1252 --------------------------------------------------------------
unsigned Cp1252ToNarrow(char* dst, unsigned room, const char16_t* src, unsigned len) {
    unsigned out = 0;
    for (unsigned i = 0; i < len && out < room; ++i) {
        char16_t c = src[i];
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = (char)c;
        } else {
            // U+0080 to U+009F also come here: only the five that the table holds keep their byte,
            // while U+0080, for example, stays '?'.
            for (unsigned k = 0; k < 32; ++k)
                if (s_cp1252High[k] == c) {
                    b = (char)(0x80 + k);
                    break;
                }
            // A surrogate pair is one character the page cannot hold: one '?'.
            if (IsHigh(c) && i + 1 < len && IsLow(src[i + 1]))
                ++i;
        }
        dst[out++] = b;
    }
    return out;
}

unsigned Cp1252ToWide(char16_t* dst, unsigned room, const char* src, unsigned len) {
    unsigned out = 0;
    for (unsigned i = 0; i < len && out < room; ++i) {
        uint8_t b = (uint8_t)src[i];
        // Each byte gives one unit, so no character can be cut here. The 32 bytes from 0x80 index
        // the table; the others equal their Unicode value.
        dst[out++] = (b >= 0x80 && b < 0xA0) ? s_cp1252High[b - 0x80] : (char16_t)b;
    }
    return out;
}

// ---- iconv pages ---------------------------------------------------------------
unsigned IconvToNarrow(const char* name, char* dst, unsigned room, const char16_t* src, unsigned len) {
    // Naming the byte order keeps iconv from expecting a byte-order mark. When the page cannot be
    // opened, 0 is returned and the caller leaves an empty string.
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (cd == (iconv_t)-1)
        return 0;
    char* in = (char*)src;
    size_t inLeft = (size_t)len * 2;
    char* out = dst;
    size_t outLeft = room;
    while (inLeft) {
        // iconv moves its pointers and counts past what it converted before it stops, so after an
        // error in points at the offending character and the loop can go on from there.
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1)
            break;
        if (errno == E2BIG)
            break;
        // EILSEQ or EINVAL: a character the page cannot hold (or a lone surrogate).
        if (!outLeft)
            break;
        *out++ = '?';
        --outLeft;
        const char16_t* at = (const char16_t*)in;
        // A pair is skipped whole and so costs one '?'; four bytes must be left before at[1] may
        // be read.
        unsigned skip = (IsHigh(at[0]) && inLeft >= 4 && IsLow(at[1])) ? 4 : 2;
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return (unsigned)(out - dst);
}

unsigned IconvToWide(const char* name, char16_t* dst, unsigned room, const char* src, unsigned len) {
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == (iconv_t)-1)
        return 0;
    char* in = (char*)src;
    size_t inLeft = len;
    char* out = (char*)dst;
    size_t outLeft = (size_t)room * 2;
    while (inLeft) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1)
            break;
        // The second test covers an invalid byte met when there is no room left for its
        // replacement.
        if (errno == E2BIG || outLeft < 2)
            break;
        // EILSEQ: an invalid byte; EINVAL: a character cut short by the end.
        *(char16_t*)out = kReplacement;
        out += 2;
        outLeft -= 2;
        if (errno == EINVAL)
            break;
        // Only one byte is dropped, as the byte after it may start a valid character.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return (unsigned)((out - (char*)dst) / 2);
}

} // namespace

bool OsStrIsCodePageSupported(uint32_t codePage) {
    if (codePage == OS_CP_UTF8 || codePage == OS_CP_1252)
        return true;
    const char* name = IconvName(codePage);
    if (!name)
        return false;
    // Which converters exist depends on the system, so a trial opening decides rather than the
    // name alone.
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (cd == (iconv_t)-1)
        return false;
    iconv_close(cd);
    return true;
}

bool OsStrSetCodePage(uint32_t codePage) {
    if (!OsStrIsCodePageSupported(codePage))
        return false;
    // Relaxed order is enough, as the number stands alone and guards no other data.
    s_codePage.store(codePage, std::memory_order_relaxed);
    return true;
}

uint32_t OsStrGetCodePage() {
    return s_codePage.load(std::memory_order_relaxed);
}

unsigned OsStrToNarrowCp(uint32_t codePage, char* dest, const char16_t* src, unsigned destBytes, unsigned srcUnits) {
    ASSERT(dest != NULL);
    ASSERTMSG(destBytes != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dest || !destBytes || destBytes == (unsigned)-1)
        return 0;
    unsigned len = WideLength(src, srcUnits);
    // A size of 1 leaves no room, and the result is just the terminator.
    unsigned room = destBytes - 1;
    unsigned out;
    if (codePage == OS_CP_UTF8)
        out = Utf8ToNarrow(dest, room, src, len);
    else if (codePage == OS_CP_1252)
        out = Cp1252ToNarrow(dest, room, src, len);
    else if (const char* name = IconvName(codePage))
        out = IconvToNarrow(name, dest, room, src, len);
    else
        out = 0;
    dest[out] = 0;
    return out;
}

unsigned OsStrToWideCp(uint32_t codePage, char16_t* dest, const char* src, unsigned destChars, unsigned srcUnits) {
    ASSERT(dest != NULL);
    ASSERTMSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dest || !destChars || destChars == (unsigned)-1)
        return 0;
    unsigned len = NarrowLength(src, srcUnits);
    unsigned room = destChars - 1;
    unsigned out;
    if (codePage == OS_CP_UTF8)
        out = Utf8ToWide(dest, room, src, len);
    else if (codePage == OS_CP_1252)
        out = Cp1252ToWide(dest, room, src, len);
    else if (const char* name = IconvName(codePage))
        out = IconvToWide(name, dest, room, src, len);
    else
        out = 0;
    dest[out] = 0;
    return out;
}

unsigned OsStrToNarrow(char* dest, const char16_t* src, unsigned destBytes) {
    return OsStrToNarrowCp(OsStrGetCodePage(), dest, src, destBytes);
}

unsigned OsStrToWide(char16_t* dest, const char* src, unsigned destChars) {
    return OsStrToWideCp(OsStrGetCodePage(), dest, src, destChars);
}
