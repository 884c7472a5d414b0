// StrFormat: the printf-style formatter behind StrPrintf and its narrow twins.
//
// One template serves wide and narrow formats. Strings and characters of the other
// width are converted with the active narrow code page; numbers are converted by the
// C library (in the C locale) without their field width, which is applied here, so
// a huge width never makes the library build a huge text. The output is written
// straight into the caller's buffer and cut at count - 1 characters.
#include "Base/Rtl/Str.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/StrLocal.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Separate bits, because one conversion may carry several flags: "%-+5d" gives 1 | 2 = 3.
enum : unsigned {
    FLAG_LEFT = 1,
    FLAG_PLUS = 2,
    FLAG_SPACE = 4,
    FLAG_ALT = 8,
    FLAG_ZERO = 16,
};

// The length prefix as parsed. For integers kShort, kLong and kLong64 mean 16, 32 and 64 bits; for
// strings and characters kShort selects a narrow argument and kLong a wide one.
enum class Size { kDefault, kShort, kLong, kLong64 };

// The bounded destination that the Put functions write through. pos never exceeds room, which
// leaves the place after the last character free for the terminator that Format writes. Once
// overflow is set it stays set.
template <class C>
struct Output {
    C* dst;
    unsigned room; // count - 1
    unsigned pos;
    bool overflow;

    // overflow marks a character that was dropped, not a full buffer: output that fills room
    // exactly does not set it.
    void Put(C c) {
        if (pos < room)
            dst[pos++] = c;
        else
            overflow = true;
    }
    // Stops at the first dropped character, so a width of 100000000 into a small buffer costs only
    // about the buffer's length.
    void Repeat(C c, unsigned n) {
        while (n-- && !overflow)
            Put(c);
    }
    // Going through the unsigned type of the same size prevents sign extension when narrow text is
    // written to wide output: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    template <class S>
    void PutRun(const S* s, unsigned n) {
        for (unsigned i = 0; i < n && !overflow; ++i)
            Put((C)(std::make_unsigned_t<S>)s[i]);
    }
};

// A scratch buffer on the stack for the usual sizes, on the heap beyond them.
template <class T>
class Scratch {
public:
    // units counts elements of T, not bytes, and the caller includes the terminator's place in it.
    // Up to 256 elements stay on the stack.
    explicit Scratch(size_t units) { m_data = units <= kStack ? m_stack : (T*)MEM_ALLOC(units * sizeof(T), 0); }
    ~Scratch() {
        if (m_data != m_stack)
            MemFree(m_data);
    }
    // A copied object would point into the other's stack array or free the same heap block twice,
    // so copying is ruled out.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* Data() { return m_data; }

private:
    static constexpr size_t kStack = 256;
    T m_stack[kStack];
    T* m_data;
};

// The width is a minimum: a longer body is written whole, and the comparison keeps the unsigned
// subtraction from wrapping. "abc" at width 5 gets two spaces, before it or, with FLAG_LEFT, after
// it. FLAG_ZERO has no effect here.
template <class C, class S>
void PutPadded(Output<C>& out, const S* body, unsigned length, unsigned width, unsigned flags) {
    unsigned pad = width > length ? width - length : 0;
    if (!(flags & FLAG_LEFT))
        out.Repeat(' ', pad);
    out.PutRun(body, length);
    if (flags & FLAG_LEFT)
        out.Repeat(' ', pad);
}

template <class S>
unsigned BoundedLength(const S* s, int precision) {
    unsigned limit = precision < 0 ? 0xFFFFFFFFu : (unsigned)precision;
    unsigned n = 0;
    // The limit is tested before the character is read, so a text without a terminator can be
    // printed when a precision bounds it, as with "%.*s". A negative precision means no limit.
    while (n < limit && s[n])
        ++n;
    return n;
}

// A string argument of the output's own width.
template <class C>
void PutSameString(Output<C>& out, const C* s, int precision, unsigned width, unsigned flags) {
    PutPadded(out, s, BoundedLength(s, precision), width, flags);
}

// A narrow string into wide output. The precision bounds the source read and the
// characters written.
void PutOtherString(Output<char16_t>& out, const char* s, int precision, unsigned width, unsigned flags) {
    unsigned n = BoundedLength(s, precision);
    // Allows one wide character for each source byte, plus the terminator.
    unsigned chars = n + 1;
    if (precision >= 0 && (unsigned)precision + 1 < chars)
        chars = (unsigned)precision + 1;
    Scratch<char16_t> buffer(chars);
    unsigned length = OsStrToWideCp(OsStrGetCodePage(), buffer.Data(), s, chars, n);
    PutPadded(out, buffer.Data(), length, width, flags);
}

// A wide string into narrow output; a character is never cut in half.
void PutOtherString(Output<char>& out, const char16_t* s, int precision, unsigned width, unsigned flags) {
    unsigned n = BoundedLength(s, precision);
    // Three bytes for each UTF-16 unit is the most UTF-8 needs. The precision of narrow output
    // counts bytes, so it may lower the capacity: three characters at precision 4 get 5 bytes
    // instead of 10, terminator included.
    unsigned bytes = 3 * n + 1;
    if (precision >= 0 && (unsigned)precision + 1 < bytes)
        bytes = (unsigned)precision + 1;
    Scratch<char> buffer(bytes);
    unsigned length = OsStrToNarrowCp(OsStrGetCodePage(), buffer.Data(), s, bytes, n);
    PutPadded(out, buffer.Data(), length, width, flags);
}

// Numbers: the C library formats the digits, sign and prefix; the width and the
// zero padding are applied here.
template <class C, class V>
void PutNumber(Output<C>& out, const char* spec, V value, unsigned width, unsigned flags, bool zeroAllowed) {
    char small[128];
    // uselocale changes the calling thread only. The earlier locale must be put back once the
    // formatting is done, or the caller's thread would be left in the C locale.
    locale_t previous = uselocale(StrCLocale());
    int n = snprintf(small, sizeof(small), spec, value);
    char* body = small;
    char* large = nullptr;
    // snprintf returns the full length even when it had to cut, so 128 or more means the small
    // buffer was too short. A "%f" of 1e300 has over 300 digits and takes this path, formatted
    // again into a heap buffer of the exact size.
    if (n >= (int)sizeof(small)) {
        large = (char*)MEM_ALLOC((size_t)n + 1, 0);
        snprintf(large, (size_t)n + 1, spec, value);
        body = large;
    }
    uselocale(previous);
    // A failed conversion counts as an empty body, so that the length below does not turn into a
    // huge unsigned number.
    if (n < 0)
        n = 0;
    unsigned length = (unsigned)n;
    unsigned pad = width > length ? width - length : 0;
    if (flags & FLAG_LEFT) {
        out.PutRun(body, length);
        out.Repeat(' ', pad);
    } else if ((flags & FLAG_ZERO) && zeroAllowed) {
        // Zeros go after the sign and after a 0x prefix; "inf" and "nan" get spaces.
        unsigned prefix = 0;
        // The sign or leading space stays in front of the zeros: 3.5 with "%+09.2f" has the body
        // "+3.50", needs 4 more characters and becomes "+00003.50".
        if (body[0] == '+' || body[0] == '-' || body[0] == ' ')
            prefix = 1;
        // Keeps 0x in front as well: 255 with "%#010x" has the body "0xff" and becomes
        // "0x000000ff".
        if (body[prefix] == '0' && (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
            prefix += 2;
        char first = body[prefix];
        if (first != 'i' && first != 'I' && first != 'n' && first != 'N') {
            out.PutRun(body, prefix);
            out.Repeat('0', pad);
            out.PutRun(body + prefix, length - prefix);
        } else {
            // Infinity with "%06f" therefore comes out as three spaces and "inf".
            out.Repeat(' ', pad);
            out.PutRun(body, length);
        }
    } else {
        out.Repeat(' ', pad);
        out.PutRun(body, length);
    }
    if (large)
        MemFree(large);
}

// Builds "%<flags>[.<precision>]<length><conversion>" for the C library.
void BuildSpec(char* spec, unsigned flags, int precision, const char* length, char conversion) {
    // The left and zero flags are left out on purpose, as PutNumber does that padding itself. The
    // longest result is a percent sign, three flags, a point with ten digits, "ll", the conversion
    // and the terminator: 19 characters, within the caller's 48.
    char* p = spec;
    *p++ = '%';
    if (flags & FLAG_PLUS)
        *p++ = '+';
    if (flags & FLAG_SPACE)
        *p++ = ' ';
    if (flags & FLAG_ALT)
        *p++ = '#';
    // A negative precision means none was given, and the C library then applies its own default.
    if (precision >= 0)
        p += snprintf(p, 16, ".%d", precision);
    while (*length)
        *p++ = *length++;
    *p++ = conversion;
    *p = 0;
}

template <class C>
int Format(C* dst, unsigned count, const C* format, va_list args) {
    // Returns before dst is touched, so dst may be null when count is 0.
    if (!count)
        return 0;
    Output<C> out{dst, count - 1, 0, false};
    const C* p = format;
    // Ends early once a character has been dropped, since nothing further could be stored; the
    // remaining arguments are then not read.
    while (*p && !out.overflow) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Remembers the percent sign so that an unknown conversion can be copied out whole.
        const C* start = p++;
        unsigned flags = 0;
        // Accepts the flags in any order and number. A 0 counts as a flag only here, before the
        // width: in "%010d" the first 0 is the flag and the width is 10.
        for (;; ++p) {
            if (*p == '-')
                flags |= FLAG_LEFT;
            else if (*p == '+')
                flags |= FLAG_PLUS;
            else if (*p == ' ')
                flags |= FLAG_SPACE;
            else if (*p == '#')
                flags |= FLAG_ALT;
            else if (*p == '0')
                flags |= FLAG_ZERO;
            else
                break;
        }
        unsigned width = 0;
        if (*p == '*') {
            int w = va_arg(args, int);
            if (w < 0) {
                // As in standard printf, a negative width argument means left alignment at its
                // absolute value. INT32_MIN has no positive counterpart and is replaced by
                // INT32_MAX.
                flags |= FLAG_LEFT;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            width = (unsigned)w;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                // Growth stops at nine digits, so the width stays at or below 999999999 and cannot
                // overflow; further digits are skipped but still consumed.
                if (width < 100000000u)
                    width = width * 10 + (unsigned)(*p - '0');
                ++p;
            }
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            // A point without digits means precision 0, so "%.s" prints no characters.
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                // A negative precision argument counts as no precision at all, again as in
                // standard printf.
                if (precision < 0)
                    precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    if (precision < 100000000)
                        precision = precision * 10 + (int)(*p - '0');
                    ++p;
                }
            }
        }
        Size size = Size::kDefault;
        if (*p == 'h') {
            size = Size::kShort;
            ++p;
        } else if (*p == 'l') {
            ++p;
            size = Size::kLong;
            if (*p == 'l') {
                size = Size::kLong64;
                ++p;
            }
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            size = Size::kLong64;
            p += 3;
        } else if (*p == 'I' && p[1] == '3' && p[2] == '2') {
            size = Size::kLong;
            p += 3;
        }
        C conversion = *p;
        // The format ended inside a conversion. Leaving the loop here keeps p from stepping over
        // the terminator.
        if (!conversion)
            break;
        ++p;
        // A string or character is of the output's width when written in lower case
        // (s, c) or with the l prefix, of the other width in upper case or with h.
        bool wideOutput = sizeof(C) == 2;
        bool wideArg;
        if (size == Size::kShort)
            wideArg = false;
        else if (size == Size::kLong)
            wideArg = true;
        else
            wideArg = (conversion == 's' || conversion == 'c') ? wideOutput : !wideOutput;
        char spec[48];
        switch (conversion) {
            case 's':
            case 'S': {
                if (wideArg) {
                    // The type fetched follows wideArg alone, so the format must describe the
                    // argument correctly; nothing here can check it.
                    const char16_t* s = va_arg(args, const char16_t*);
                    if (!s)
                        s = u"(null)";
                    // Must be if constexpr: PutOtherString exists only for text of the other
                    // width, so the branch not taken would not compile.
                    if constexpr (sizeof(C) == 2)
                        PutSameString(out, s, precision, width, flags);
                    else
                        PutOtherString(out, s, precision, width, flags);
                } else {
                    const char* s = va_arg(args, const char*);
                    // The replacement text is subject to precision and width like any other:
                    // "%.3s" with a null pointer prints "(nu".
                    if (!s)
                        s = "(null)";
                    if constexpr (sizeof(C) == 1)
                        PutSameString(out, s, precision, width, flags);
                    else
                        PutOtherString(out, s, precision, width, flags);
                }
                break;
            }
            case 'c':
            case 'C': {
                // Small integer types are promoted to int when passed through variable arguments,
                // so int is what must be fetched for either width.
                int value = va_arg(args, int);
                if (wideArg) {
                    char16_t s[2] = {(char16_t)value, 0};
                    if constexpr (sizeof(C) == 2) {
                        // The length is given as 1 instead of being measured, so a zero character
                        // is written and counted too.
                        PutPadded(out, s, 1, width, flags);
                    } else {
                        char narrow[8];
                        // A zero character bypasses the code page conversion and is stored
                        // directly with length 1, so it gives the same output as in the same-width
                        // case. Other characters may become several bytes, all of which count
                        // towards the width.
                        unsigned n = s[0] ? OsStrToNarrowCp(OsStrGetCodePage(), narrow, s, sizeof(narrow), 1) : 1;
                        if (!s[0])
                            narrow[0] = 0;
                        PutPadded(out, narrow, n, width, flags);
                    }
                } else {
                    char s[2] = {(char)value, 0};
                    if constexpr (sizeof(C) == 1) {
                        PutPadded(out, s, 1, width, flags);
                    } else {
                        char16_t wide[4];
                        unsigned n = s[0] ? OsStrToWideCp(OsStrGetCodePage(), wide, s, 4, 1) : 1;
                        if (!s[0])
                            wide[0] = 0;
                        PutPadded(out, wide, n, width, flags);
                    }
                }
                break;
            }
            case 'd':
            case 'i': {
                // Each size is widened to long long so that one spec and one PutNumber call serve
                // them all. The casts cut first: 65535 with "%hd" prints -1.
                long long value;
                if (size == Size::kLong64)
                    value = va_arg(args, long long);
                else if (size == Size::kShort)
                    value = (int16_t)va_arg(args, int);
                else
                    value = (int32_t)va_arg(args, int);
                BuildSpec(spec, flags, precision, "ll", 'd');
                // A precision already sets the minimum number of digits, so the zero flag is then
                // ignored, as in C: 5 with "%08.3d" gives five spaces and 005.
                PutNumber(out, spec, value, width, flags, precision < 0);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                // Widened without a sign, so -1 prints as ffff with "%hx" and as ffffffff with
                // "%x".
                unsigned long long value;
                if (size == Size::kLong64)
                    value = va_arg(args, unsigned long long);
                else if (size == Size::kShort)
                    value = (uint16_t)va_arg(args, unsigned);
                else
                    value = (uint32_t)va_arg(args, unsigned);
                // The plus and space flags apply only to signed conversions and are removed before
                // the C library sees them.
                BuildSpec(spec, flags & ~(FLAG_PLUS | FLAG_SPACE), precision, "ll", (char)conversion);
                PutNumber(out, spec, value, width, flags, precision < 0);
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                // A float argument arrives as a double through the promotion of variable
                // arguments. Unlike for integers, zero padding remains allowed with a precision,
                // which here counts decimals or significant digits.
                double value = va_arg(args, double);
                BuildSpec(spec, flags, precision, "", (char)conversion);
                PutNumber(out, spec, value, width, flags, true);
                break;
            }
            case 'p': {
                // As the platform the program came from prints it: all the
                // pointer's hex digits, upper case, no prefix.
                uintptr_t value = (uintptr_t)va_arg(args, void*);
                // Two digits a byte and no terminator, so the length is passed along explicitly.
                char digits[2 * sizeof(uintptr_t)];
                // Begins with the highest four bits: with 8-byte pointers the first shift is 4 *
                // 15 = 60, and 0x1F prints as fourteen zeros and 1F.
                for (unsigned i = 0; i < sizeof(digits); ++i)
                    digits[i] = "0123456789ABCDEF"[(value >> (4 * (sizeof(digits) - 1 - i))) & 15];
                PutPadded(out, digits, (unsigned)sizeof(digits), width, flags);
                break;
            }
            case '%':
                out.Put('%');
                break;
            // No argument is fetched for the unknown conversion, so the next one reads the
            // argument that stood in its place.
            default:
                // Not a conversion we know (including %n, which is never honoured):
                // written as it stands, so the fault shows in the text.
                out.PutRun(start, (unsigned)(p - start));
                break;
        }
    }
    // pos is at most count - 1, so the terminator lies inside the buffer even after a cut.
    dst[out.pos] = 0;
    return out.overflow ? (int)(count - 1) : (int)out.pos;
}

} // namespace

// Formatting uses up args; a caller that needs the list again must va_copy it first, as Append
// does.
int StrPrintfV(char16_t* dst, unsigned count, const char16_t* format, va_list args) {
    int result = Format(dst, count, format, args);
    ASSERT(result <= (int)count);
    return result;
}

int StrPrintf(char16_t* dst, unsigned count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = StrPrintfV(dst, count, format, args);
    va_end(args);
    return result;
}

int StrPrintfVAnsi(char* dst, unsigned count, const char* format, va_list args) {
    int result = Format(dst, count, format, args);
    ASSERT(result <= (int)count);
    return result;
}

int StrPrintfAnsi(char* dst, unsigned count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = StrPrintfVAnsi(dst, count, format, args);
    va_end(args);
    return result;
}

namespace {

// Formats into the room after the text's characters, doubling the room until the
// output fits with a character to spare (a cut result is exactly room - 1 long).
template <class C>
void Append(TArray<C>* text, const C* format, va_list args) {
    unsigned length = text->Count();
    if (length) {
        ASSERTMSG(!text->Data()[length - 1], "!*dest->Top()");
        // Steps back over the old terminator so that the new output overwrites it: a text "abc"
        // has a count of 4 and is continued at index 3.
        if (!text->Data()[length - 1])
            --length;
    }
    constexpr unsigned kMaxRoom = 1u << 24; // program-made formats never come near
    int written = 0;
    for (unsigned room = 128;; room *= 2) {
        // Data() is asked for again after each resize, because growing may move the characters.
        ArraySetCount(text, length + room);
        va_list copy;
        // Each try reads through the argument list, so it works on a fresh copy and leaves args
        // intact for the next one.
        va_copy(copy, args);
        written = Format(text->Data() + length, room, format, copy);
        va_end(copy);
        // A result of room - 1 could be an exact fit or a cut, so it is tried again: 127
        // characters at room 128 lead to a second pass at 256. At kMaxRoom the result is accepted
        // even if it was cut.
        if ((unsigned)written + 1 < room || room >= kMaxRoom)
            break;
    }
    // Gives back the unused room, keeping the old characters, the new ones and a single
    // terminator.
    ArraySetCount(text, length + (unsigned)written + 1);
}

} // namespace

void StrPrintfAppendV(TArray<char16_t>* text, const char16_t* format, va_list args) {
    Append(text, format, args);
}

// Calls Append directly, so its list is started and ended here, while StrPrintfAppendV leaves
// va_end to its caller.
void StrPrintfAppend(TArray<char16_t>* text, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Append(text, format, args);
    va_end(args);
}

void StrPrintfAppendAnsiV(TArray<char>* text, const char* format, va_list args) {
    Append(text, format, args);
}

void StrPrintfAppendAnsi(TArray<char>* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Append(text, format, args);
    va_end(args);
}
