// OsSysInfo: the SysInfo record from this machine and the user's locale.
//
// Processor identification and features come from cpuid, the clock is measured
// with the time-stamp counter against the platform millisecond clock once per process
// (no priority raise: an ordinary process cannot take real-time priority here, and
// 100 ms of spinning is precise enough for a whole-MHz figure), the processor count from
// sysconf, the system version from uname, the memory from the heap's status query
// (/proc/meminfo). Windows
// files with version resources do not exist here, so the DirectX level is 0.
#include "Base/Os/Posix/OsSysInfo.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Fills a fixed-size record describing the machine, converts it to and from its byte form, and
// maps the user's locale and code page to the program's language, country and group numbers.
// OsGetSysInfo starts from a zeroed record, lets helpers fill in what they can find and adds the
// display and sound data registered beforehand under s_deviceLock. The language calls share one
// path: OsLocaleToLangId turns the locale name into identifiers, which are then looked up in small
// tables. The Windows version calls return constants unless a test has set another value.
#define QV_HAVE_CPUID 1
#endif

// The in-memory record mirrors the wire layout; the wire form itself is written
// field by field below.
static_assert(sizeof(SysInfo) == SYSINFO_BYTES, "SysInfo is 180 bytes");
// OsSysInfoPack and OsSysInfoUnpack spell these offsets out as plain numbers, so moving a field
// means changing both of them along with the assertion.
static_assert(offsetof(SysInfo, processorCount) == 4);
static_assert(offsetof(SysInfo, processorFlags) == 6);
static_assert(offsetof(SysInfo, processorMHz) == 8);
static_assert(offsetof(SysInfo, processorSignature) == 10);
static_assert(offsetof(SysInfo, processorVendor) == 12);
static_assert(offsetof(SysInfo, osMajor) == 24);
static_assert(offsetof(SysInfo, osMinor) == 25);
static_assert(offsetof(SysInfo, osBuild) == 28);
static_assert(offsetof(SysInfo, memoryMB) == 32);
static_assert(offsetof(SysInfo, directXLevel) == 36);
static_assert(offsetof(SysInfo, adapterWord2) == 40);
static_assert(offsetof(SysInfo, adapterWord1) == 44);
static_assert(offsetof(SysInfo, videoMemoryMB) == 48);
static_assert(offsetof(SysInfo, adapterDesc) == 52);
static_assert(offsetof(SysInfo, adapterText) == 116);
static_assert(offsetof(SysInfo, soundName) == 136);
static_assert(offsetof(SysInfo, soundText) == 160);
static_assert(offsetof(SysInfo, soundWord) == 176);
static_assert(sizeof(OsVideoInfo) == 92, "the graphics block is 92 bytes");

namespace {

// ---- registered device data ------------------------------------------------------------
pthread_mutex_t s_deviceLock = PTHREAD_MUTEX_INITIALIZER;
// s_deviceLock guards this and the three sound variables below. They are zero until a device is
// registered, so a record taken earlier carries empty texts.
OsVideoInfo s_video;
char s_soundName[24];
char s_soundText[16];
uint32_t s_soundWord;

// Copies at most dstBytes - 1 bytes, never cutting a UTF-8 sequence, and terminates.
void CopyTextCut(char* dst, const char* src, unsigned dstBytes) {
    unsigned n = 0;
    if (src) {
        while (n + 1 < dstBytes && src[n])
            ++n;
        // Back off to a character boundary when the cut fell inside a sequence.
        if (src[n] && n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) {
            // src[n] is the first byte left out. If a two-byte character would straddle the cut at
            // 15, src[15] is its second byte and n drops to 14, which leaves out the lead byte as
            // well.
            while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80)
                --n;
        }
        memcpy(dst, src, n);
    }
    // Clears the whole tail, not just one byte, so nothing of an earlier, longer text ends up in
    // the record.
    memset(dst + n, 0, dstBytes - n);
}

// ---- processor ---------------------------------------------------------------------------
void IdentifyProcessor(SysInfo* info) {
#ifdef QV_HAVE_CPUID
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return;
    // cpuid returns the vendor text in the order EBX, EDX, ECX. It fills all 12 bytes, so the
    // field has no terminator and must be compared by length.
    memcpy(info->processorVendor + 0, &b, 4);
    memcpy(info->processorVendor + 4, &d, 4);
    memcpy(info->processorVendor + 8, &c, 4);
    if (a < 1)
        return;
    __get_cpuid(1, &a, &b, &c, &d);
    info->processorSignature = (uint16_t)(a & 0xFFF);
    uint16_t flags = 0;
    if (d & (1u << 15))
        flags |= SYSINFO_CPU_CMOV;
    if (c & (1u << 7))
        flags |= SYSINFO_CPU_SPEEDSTEP;
    if (d & (1u << 28))
        flags |= SYSINFO_CPU_HTT;
    if (d & (1u << 23))
        flags |= SYSINFO_CPU_MMX;
    if (d & (1u << 18))
        flags |= SYSINFO_CPU_SERIAL;
    if (d & (1u << 25))
        flags |= SYSINFO_CPU_SSE;
    if (d & (1u << 26))
        flags |= SYSINFO_CPU_SSE2;
    if (c & (1u << 0))
        flags |= SYSINFO_CPU_SSE3;
    if (d & (1u << 4))
        flags |= SYSINFO_CPU_TSC;
    // The extended leaf is read only if the processor reports having it, and its bit is used only
    // for this vendor.
    if (memcmp(info->processorVendor, "AuthenticAMD", 12) == 0 &&
        __get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u) {
        __get_cpuid(0x80000001u, &a, &b, &c, &d);
        if (d & (1u << 31))
            flags |= SYSINFO_CPU_3DNOW;
    }
    info->processorFlags = flags;
#else
    (void)info;
#endif
}

// The measurement reads the machine's monotonic clock, not the program's millisecond
// clock: that one can be a test's frozen clock, and a crash report taken under it
// would spin until the give-up bound.
uint32_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

uint16_t MeasureClockMHz() {
#ifdef QV_HAVE_CPUID
    // Give up after some ten billion counter ticks should the clock stall anyway.
    constexpr uint64_t kGiveUpTicks = 10000000000ull;
    uint64_t guard = __rdtsc();
    uint32_t start = MonotonicMs();
    uint32_t now;
    // Waits for the millisecond to change, so that timing starts at the edge of a tick and not
    // somewhere inside it.
    while ((now = MonotonicMs()) == start)
        if (__rdtsc() - guard > kGiveUpTicks)
            return 0;
    uint64_t counter0 = __rdtsc();
    uint32_t begin = now;
    int32_t elapsed;
    // An unsigned difference read as signed stays right when the millisecond count wraps: begin
    // 0xFFFFFFF0 and a reading of 0x54 give 100.
    while ((elapsed = (int32_t)(MonotonicMs() - begin)) < 100)
        if (__rdtsc() - counter0 > kGiveUpTicks)
            return 0;
    uint64_t counter1 = __rdtsc();
    // Ticks per millisecond divided by 1000 are MHz; the added term lifts the figure by 0.1 MHz
    // before the division cuts it. 299,990,000 ticks in 100 ms give 300,000,000 / 100,000 = 3000
    // instead of 2999.
    uint64_t mhz = (counter1 - counter0 + 100ull * (uint64_t)elapsed) / (1000ull * (uint64_t)elapsed);
    return (uint16_t)(mhz > 0xFFFF ? 0xFFFF : mhz);
#else
    return 0;
#endif
}

// The counter's rate is fixed for the life of the process, so it is measured once: every
// assertion report carries the record, and 100 ms of spinning for each would make a run
// of many reports (a crash handler's, a batch of death tests) wait seconds for the same
// figure. A child forked after the measurement inherits it. The measurement holds the
// figure plus one, so a clock that stalled (0) is not measured again either.
std::atomic<uint32_t> s_clockMHzPlusOne{0};

// Two threads that arrive together may both measure, and the later store stands. Zero in the
// atomic means not yet measured.
uint16_t ClockMHz() {
    uint32_t known = s_clockMHzPlusOne.load(std::memory_order_relaxed);
    if (known)
        return (uint16_t)(known - 1);
    uint16_t mhz = MeasureClockMHz();
    s_clockMHzPlusOne.store((uint32_t)mhz + 1u, std::memory_order_relaxed);
    return mhz;
}

// ---- system ------------------------------------------------------------------------------
// Leading decimal number of *p, advancing past it; saturates.
unsigned ReadNumber(const char** p) {
    unsigned long long value = 0;
    while (**p >= '0' && **p <= '9') {
        // Stops growing once past 32 bits, which keeps the product within 64 bits however many
        // digits follow. They are still skipped, so *p ends after the number.
        if (value < 0xFFFFFFFFull)
            value = value * 10 + (unsigned)(**p - '0');
        ++*p;
    }
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)value;
}

void ReadSystemVersion(SysInfo* info) {
    utsname name;
    if (uname(&name) != 0)
        return;
    const char* p = name.release;
    // A release of "6.8.0-45-generic" gives 6 and 8; what follows is ignored and osBuild stays 0.
    unsigned major = ReadNumber(&p);
    unsigned minor = 0;
    if (*p == '.') {
        ++p;
        minor = ReadNumber(&p);
    }
    info->osMajor = (uint8_t)(major > 255 ? 255 : major);
    info->osMinor = (uint8_t)(minor > 255 ? 255 : minor);
}

// ---- wire form -----------------------------------------------------------------------------
void Put16(uint8_t* p, uint16_t v) {
    // The shifts fix the order as low byte first, so the packed bytes do not depend on the
    // machine.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
bool Terminated(const char* text, unsigned bytes) {
    return memchr(text, 0, bytes) != nullptr;
}

} // namespace

void OsSetVideoInfo(const OsVideoInfo* info) {
    ASSERT(info);
    if (!info)
        return;
    pthread_mutex_lock(&s_deviceLock);
    s_video = *info;
    // The record carries the texts terminated.
    s_video.desc[sizeof(s_video.desc) - 1] = 0;
    s_video.text[sizeof(s_video.text) - 1] = 0;
    pthread_mutex_unlock(&s_deviceLock);
}

void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second, uint32_t third) {
    pthread_mutex_lock(&s_deviceLock);
    CopyTextCut(s_soundName, name, sizeof(s_soundName));
    CopyTextCut(s_soundText, text, sizeof(s_soundText));
    // Packs three numbers into one word: third in bits 0 to 3, first in 4 to 15, second in 16 to
    // 31. 0x123, 0x4567 and 0x8 give 0x45671238. Higher bits of each are lost.
    s_soundWord = (third & 0xF) | ((first & 0xFFF) << 4) | (second << 16);
    pthread_mutex_unlock(&s_deviceLock);
}

// Counts the processors the calling thread may run on, which can be fewer than the online ones
// counted in OsGetSysInfo. If the mask cannot be read the answer is 1, and it is never 0.
unsigned OsGetUsableProcessorCount() {
    cpu_set_t set;
    const int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return count > 0 ? (unsigned)count : 1u;
}

void OsGetSysInfo(SysInfo* info) {
    ASSERT(info);
    if (!info)
        return;
    MemZero(info, sizeof(*info));
    info->version = SYSINFO_VERSION;
    info->size = SYSINFO_BYTES;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->processorCount = (uint16_t)(processors < 1 ? 1 : processors > 0xFFFF ? 0xFFFF : processors);

    IdentifyProcessor(info);
    // Needs the flags from IdentifyProcessor, as the clock is measured with the time-stamp
    // counter. The first call spins for about 100 ms; this happens before s_deviceLock is taken,
    // so registering a device does not wait for it.
    if (info->processorFlags & SYSINFO_CPU_TSC)
        info->processorMHz = ClockMHz();
    ReadSystemVersion(info);
    OsMemStatus memory;
    OsGetMemoryStatus(&memory);
    info->memoryMB = memory.totalPhysMb;

    pthread_mutex_lock(&s_deviceLock);
    info->adapterWord1 = s_video.adapterWord1;
    info->adapterWord2 = s_video.adapterWord2;
    info->videoMemoryMB = s_video.videoMemoryMB;
    // The sizes are those of the registered arrays, so each must fit its field in the record; if
    // one is shorter, the rest keeps the zeros from above.
    memcpy(info->adapterDesc, s_video.desc, sizeof(s_video.desc));
    memcpy(info->adapterText, s_video.text, sizeof(s_video.text));
    memcpy(info->soundName, s_soundName, sizeof(s_soundName));
    memcpy(info->soundText, s_soundText, sizeof(s_soundText));
    info->soundWord = s_soundWord;
    pthread_mutex_unlock(&s_deviceLock);

    static const char16_t* const kFiles[3] = {u"d3d9.dll", u"d3d8.dll", u"ddraw.dll"};
    // Left uninitialised because OsGetFileVersion writes both words even when it returns false.
    uint32_t versions[3][2];
    for (int i = 0; i < 3; ++i)
        OsGetFileVersion(kFiles[i], versions[i]);
    info->directXLevel = OsDirectXLevelFromVersions(versions[0], versions[1], versions[2]);
}

void OsSysInfoPack(const SysInfo* info, uint8_t bytes[SYSINFO_BYTES]) {
    memset(bytes, 0, SYSINFO_BYTES);
    Put16(bytes + 0, info->version);
    Put16(bytes + 2, info->size);
    Put16(bytes + 4, info->processorCount);
    Put16(bytes + 6, info->processorFlags);
    Put16(bytes + 8, info->processorMHz);
    Put16(bytes + 10, info->processorSignature);
    memcpy(bytes + 12, info->processorVendor, 12);
    bytes[24] = info->osMajor;
    bytes[25] = info->osMinor;
    Put16(bytes + 26, info->zero1);
    Put32(bytes + 28, info->osBuild);
    Put32(bytes + 32, info->memoryMB);
    Put16(bytes + 36, info->directXLevel);
    Put16(bytes + 38, info->zero2);
    Put32(bytes + 40, info->adapterWord2);
    Put32(bytes + 44, info->adapterWord1);
    Put32(bytes + 48, info->videoMemoryMB);
    memcpy(bytes + 52, info->adapterDesc, 64);
    memcpy(bytes + 116, info->adapterText, 20);
    memcpy(bytes + 136, info->soundName, 24);
    memcpy(bytes + 160, info->soundText, 16);
    Put32(bytes + 176, info->soundWord);
}

bool OsSysInfoUnpack(const uint8_t* bytes, unsigned byteCount, SysInfo* info) {
    ASSERT(info);
    if (!info)
        return false;
    // Cleared first, so a refused input leaves an empty record and not the caller's old data.
    MemZero(info, sizeof(*info));
    if (!bytes || byteCount < SYSINFO_BYTES)
        return false;
    if (Get16(bytes + 0) != SYSINFO_VERSION || Get16(bytes + 2) != SYSINFO_BYTES)
        return false;
    // The four texts are to be usable as C strings, so one without a terminator makes the whole
    // record invalid. The vendor is not among them, having no room for one.
    if (!Terminated((const char*)bytes + 52, 64) || !Terminated((const char*)bytes + 116, 20) ||
        !Terminated((const char*)bytes + 136, 24) || !Terminated((const char*)bytes + 160, 16))
        return false;
    info->version = Get16(bytes + 0);
    info->size = Get16(bytes + 2);
    info->processorCount = Get16(bytes + 4);
    info->processorFlags = Get16(bytes + 6);
    info->processorMHz = Get16(bytes + 8);
    info->processorSignature = Get16(bytes + 10);
    memcpy(info->processorVendor, bytes + 12, 12);
    info->osMajor = bytes[24];
    info->osMinor = bytes[25];
    info->zero1 = Get16(bytes + 26);
    info->osBuild = Get32(bytes + 28);
    info->memoryMB = Get32(bytes + 32);
    info->directXLevel = Get16(bytes + 36);
    info->zero2 = Get16(bytes + 38);
    info->adapterWord2 = Get32(bytes + 40);
    info->adapterWord1 = Get32(bytes + 44);
    info->videoMemoryMB = Get32(bytes + 48);
    memcpy(info->adapterDesc, bytes + 52, 64);
    memcpy(info->adapterText, bytes + 116, 20);
    memcpy(info->soundName, bytes + 136, 24);
    memcpy(info->soundText, bytes + 160, 16);
    info->soundWord = Get32(bytes + 176);
    return true;
}

// ---- file versions ---------------------------------------------------------------------------
bool OsGetFileVersion(const char16_t* fileName, uint32_t version[2]) {
    (void)fileName;
    version[0] = version[1] = 0;
    return false;
}

// The major number must be equal, not merely higher: 6.0 does not satisfy a request for 5.1. The
// rest compares as one 64-bit number, each part taking 16 bits, so 5.1.2600.881 becomes 0x00050001
// and 0x0A280371.
bool OsVersionAtLeast(const uint32_t version[2], unsigned major, unsigned minor, unsigned build, unsigned revision) {
    if ((version[0] >> 16) != major)
        return false;
    uint64_t have = ((uint64_t)version[0] << 32) | version[1];
    uint64_t want =
        ((uint64_t)((major << 16) | (minor & 0xFFFF)) << 32) | ((build & 0xFFFF) << 16) | (revision & 0xFFFF);
    return have >= want;
}

// The tests run from the highest level down and the first match wins. Each pair holds major and
// minor in its first word, build and revision in its second. A pair of zeros passes no test, so
// three of them give 0.
uint16_t OsDirectXLevelFromVersions(const uint32_t d3d9[2], const uint32_t d3d8[2], const uint32_t ddraw[2]) {
    if (d3d9[0] || d3d9[1])
        return 0x9020;
    uint32_t ms = d3d8[0], ls = d3d8[1];
    // The limits are exclusive: for 4.8 the second word must be above 1.900, for 5.1 above
    // 2600.900. A higher minor number under major 4 or 5 is enough by itself.
    if ((ms == 0x00040008 && ls > 0x00010384) || ((ms >> 16) == 4 && ms > 0x00040008) ||
        (ms == 0x00050001 && ls > 0x0A280384) || ((ms >> 16) == 5 && ms > 0x00050001))
        return 0x8161;
    if ((ms == 0x00040008 && ls > 0x00010370) || OsVersionAtLeast(d3d8, 5, 1, 2600, 881))
        return 0x8120;
    if (OsVersionAtLeast(ddraw, 4, 8, 0, 400) || OsVersionAtLeast(ddraw, 5, 1, 2258, 400))
        return 0x8020;
    return 0;
}

// ---- language and region -----------------------------------------------------------------------
namespace {

// Windows primary language identifiers.
enum : unsigned {
    kLangNeutral = 0x00,
    kLangCatalan = 0x03,
    kLangChinese = 0x04,
    kLangGerman = 0x07,
    kLangEnglish = 0x09,
    kLangSpanish = 0x0A,
    kLangFrench = 0x0C,
    kLangItalian = 0x10,
    kLangJapanese = 0x11,
    kLangKorean = 0x12,
    kLangPolish = 0x15,
    kLangRussian = 0x19,
    kLangBasque = 0x2D,
    kLangGalician = 0x56,
};

struct LanguageCode {
    char code[4];
    unsigned primary;
};
constexpr LanguageCode kLanguageCodes[] = {
    {"en", kLangEnglish},  {"ko", kLangKorean},  {"fr", kLangFrench},  {"de", kLangGerman},   {"it", kLangItalian},
    {"es", kLangSpanish},  {"ca", kLangCatalan}, {"eu", kLangBasque},  {"gl", kLangGalician}, {"zh", kLangChinese},
    {"ja", kLangJapanese}, {"pl", kLangPolish},  {"ru", kLangRussian},
};

struct ChineseRegion {
    char territory[4];
    unsigned sublanguage;
};
constexpr ChineseRegion kChineseRegions[] = {
    {"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5},
};

struct PrimaryIndex {
    unsigned primary;
    int index;
};
// Catalan, Basque and Galician share the Spanish index. English is absent because it is the
// fallback, and Chinese because its sublanguage has to decide.
constexpr PrimaryIndex kPrimaryIndex[] = {
    {kLangKorean, OS_LANG_KOREAN},   {kLangFrench, OS_LANG_FRENCH},    {kLangGerman, OS_LANG_GERMAN},
    {kLangItalian, OS_LANG_ITALIAN}, {kLangSpanish, OS_LANG_SPANISH},  {kLangCatalan, OS_LANG_SPANISH},
    {kLangBasque, OS_LANG_SPANISH},  {kLangGalician, OS_LANG_SPANISH}, {kLangJapanese, OS_LANG_JAPANESE},
    {kLangPolish, OS_LANG_POLISH},   {kLangRussian, OS_LANG_RUSSIAN},
};

struct CodePageGroup {
    uint32_t codePage;
    int group;
};
constexpr CodePageGroup kCodePageGroups[] = {
    {1252, 1}, {949, 2}, {950, 3}, {936, 4}, {932, 5}, {1250, 6}, {1251, 7},
};

// The user's locale name: the first non-empty of LC_ALL, LC_MESSAGES and LANG.
const char* UserLocaleName() {
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

} // namespace

// Splits the name by hand, so the result does not depend on the locales installed. "en_US.UTF-8"
// gives English, sublanguage 1 and country 1; "C" does not start with two lower-case letters and
// gives three zeros. The outputs must not be null; they are set before any return, so callers may
// pass uninitialised variables.
void OsLocaleToLangId(const char* localeName, unsigned* primary, unsigned* sublanguage, unsigned* countryCode) {
    *primary = kLangNeutral;
    *sublanguage = 0;
    *countryCode = 0;
    if (!localeName)
        return;
    // "ll" or "lll", then optionally "_TT"; the codeset and modifier do not matter.
    unsigned n = 0;
    char language[4] = {};
    while (n < 3 && IsLower(localeName[n])) {
        language[n] = localeName[n];
        ++n;
    }
    if (n < 2 || IsLower(localeName[n]))
        return;
    char territory[3] = {};
    // Reading ahead stays within the string, because the terminator is no upper-case letter and
    // ends the chain of tests. A third capital leaves the territory empty.
    if (localeName[n] == '_' && IsUpper(localeName[n + 1]) && IsUpper(localeName[n + 2]) &&
        !IsUpper(localeName[n + 3])) {
        territory[0] = localeName[n + 1];
        territory[1] = localeName[n + 2];
    }
    for (const LanguageCode& entry : kLanguageCodes)
        if (strcmp(entry.code, language) == 0)
            *primary = entry.primary;
    if (*primary == kLangChinese) {
        // Without a territory from the table the sublanguage stays 0, and OsLanguageOfLangId then
        // answers English for a plain "zh".
        for (const ChineseRegion& region : kChineseRegions)
            if (strcmp(region.territory, territory) == 0)
                *sublanguage = region.sublanguage;
    } else if (*primary != kLangNeutral) {
        *sublanguage = 1;
    }
    if (strcmp(territory, "US") == 0)
        *countryCode = 1;
    else if (strcmp(territory, "CA") == 0)
        *countryCode = 2;
    else if (strcmp(territory, "KR") == 0)
        *countryCode = 82;
}

int OsLanguageOfLangId(unsigned primary, unsigned sublanguage) {
    if (primary == kLangChinese) {
        if (sublanguage == 2 || sublanguage == 4)
            return OS_LANG_CHINESE_SIMP;
        if (sublanguage == 1 || sublanguage == 3 || sublanguage == 5)
            return OS_LANG_CHINESE_TRAD;
        return OS_LANG_ENGLISH;
    }
    for (const PrimaryIndex& entry : kPrimaryIndex)
        if (entry.primary == primary)
            return entry.index;
    return OS_LANG_ENGLISH;
}

int OsCodePageGroupOf(uint32_t codePage, int userLanguage) {
    if (codePage == OS_CP_UTF8) {
        // UTF-8 says nothing about the script, so the user's language chooses the group. The index
        // is an OS_LANG_ value: renumbering or adding a language there means changing this array
        // too. Language 1 gives group 2, the same as page 949.
        static const int kGroupOfLanguage[] = {1, 2, 1, 1, 1, 1, 3, 4, 5, 6, 7};
        if (userLanguage >= 0 && userLanguage < (int)(sizeof(kGroupOfLanguage) / sizeof(kGroupOfLanguage[0])))
            return kGroupOfLanguage[userLanguage];
        return 1;
    }
    for (const CodePageGroup& entry : kCodePageGroups)
        if (entry.codePage == codePage)
            return entry.group;
    return 0;
}

int OsGetUserLanguage() {
    unsigned primary, sublanguage, country;
    OsLocaleToLangId(UserLocaleName(), &primary, &sublanguage, &country);
    return OsLanguageOfLangId(primary, sublanguage);
}

int OsGetUserCountryGroup() {
    unsigned primary, sublanguage, country;
    OsLocaleToLangId(UserLocaleName(), &primary, &sublanguage, &country);
    if (country == 1 || country == 2)
        return 0;
    if (country == 82)
        return 1;
    // Stands for any other territory, and also for a locale that names none.
    return -1;
}

int OsGetCodePageGroup() {
    return OsCodePageGroupOf(OsStrGetCodePage(), OsGetUserLanguage());
}

namespace {
std::atomic<unsigned> s_windowsMajorForTests{0};
} // namespace

unsigned OsGetWindowsMajorVersion() {
    const unsigned major = s_windowsMajorForTests.load();
    // Zero stands for no override, so setting 0 brings back 6 and a test cannot ask for major 0.
    return major ? major : 6;
}

void OsSetWindowsMajorVersionForTests(unsigned major) {
    s_windowsMajorForTests.store(major);
}

namespace {
// Major in the lowest byte, minor in the next, build in the upper half: 6, 1 and 7601 make
// 0x1DB10106.
constexpr uint32_t kWindows7Version = 7601u << 16 | 1u << 8 | 6u;
std::atomic<uint32_t> s_versionForTests{0};
} // namespace

uint32_t OsGetVersion() {
    // Separate from the major-version override: a test that changes one has to set the other as
    // well if both are to agree.
    const uint32_t word = s_versionForTests.load();
    return word ? word : kWindows7Version;
}

void OsSetVersionForTests(uint32_t word) {
    s_versionForTests.store(word);
}
