// OsSysInfo: the machine description (SysInfo) that reports print and the network
// client sends to the servers, and the locale queries that choose the program's
// language, text encoding and regional behaviour.
//
// Guarantees: the SysInfo record has one fixed 180-byte little-endian layout,
// written and read field by field (OsSysInfoPack/OsSysInfoUnpack), never by copying
// memory; a record is zero-filled before it is written, so fields nobody registered
// are zero. The graphics back end and the sound subsystem register their device
// descriptions beforehand (any thread); a record copies what was registered last.
// The locale is read from LC_ALL, LC_MESSAGES and LANG (in that order of
// precedence) without changing the process locale.
#pragma once

#include <cstdint>

constexpr uint16_t SYSINFO_VERSION = 3;
constexpr unsigned SYSINFO_BYTES = 180;

// Processor feature flags.
enum : uint16_t {
    SYSINFO_CPU_3DNOW = 0x0001, // only with the vendor text "AuthenticAMD"
    SYSINFO_CPU_CMOV = 0x0002,
    SYSINFO_CPU_SPEEDSTEP = 0x0004,
    SYSINFO_CPU_HTT = 0x0008,
    SYSINFO_CPU_MMX = 0x0010,
    SYSINFO_CPU_SERIAL = 0x0020,
    SYSINFO_CPU_SSE = 0x0040,
    SYSINFO_CPU_SSE2 = 0x0080,
    SYSINFO_CPU_SSE3 = 0x0100,
    SYSINFO_CPU_TSC = 0x0200,
};

// In memory the fields sit at their wire offsets (checked in OsSysInfo.cpp), but
// the wire form is only ever produced by OsSysInfoPack.
struct SysInfo {
    uint16_t version; // 3
    uint16_t size;    // 180
    uint16_t processorCount;
    uint16_t processorFlags;     // SYSINFO_CPU_*
    uint16_t processorMHz;       // 0 without a time-stamp counter
    uint16_t processorSignature; // stepping bits 0-3, model 4-7, family 8-11
    char processorVendor[12];    // not terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t zero1;
    uint32_t osBuild;
    uint32_t memoryMB;
    uint16_t directXLevel; // 0x9020, 0x8161, 0x8120, 0x8020 or 0
    uint16_t zero2;
    uint32_t adapterWord2;
    uint32_t adapterWord1;
    uint32_t videoMemoryMB;
    char adapterDesc[64]; // terminated
    char adapterText[20]; // terminated
    char soundName[24];   // terminated
    char soundText[16];   // terminated
    uint32_t soundWord;   // bits 0-3 third, 4-15 first, 16 up second sound value
};

// The graphics back end's 92-byte block.
struct OsVideoInfo {
    uint32_t adapterWord1;
    uint32_t adapterWord2;
    uint32_t videoMemoryMB;
    char desc[64];
    char text[16];
};

// Fills the record from this machine and the registered device data.
void OsGetSysInfo(SysInfo* info);
// The processors this process may run on (its affinity; at least 1), which the record's
// count of the machine's processors may exceed: what sizes a pool of worker threads.
unsigned OsGetUsableProcessorCount();
// The Windows major version this system counts as, for callers that refuse older
// Windows releases: always 6 (the Vista family) here, whatever the kernel's version,
// unless a test has set another (0 undoes it).
unsigned OsGetWindowsMajorVersion();
void OsSetWindowsMajorVersionForTests(unsigned major);
// The Windows version word (GetVersion): the major version in bits 0-7, the minor in
// bits 8-15 and the build in bits 16-30; bit 31 set stands for Windows 95, 98 and Me.
// This system counts as Windows 7 (6.1, build 7601), of the NT6 family the install
// actions report, unless a test has set another word (0 undoes it).
uint32_t OsGetVersion();
void OsSetVersionForTests(uint32_t word);
// Registers the graphics data (copied).
void OsSetVideoInfo(const OsVideoInfo* info);
// Registers the sound data: name at most 23 bytes, text at most 15 (cut at a
// character boundary); the values are packed into the sound word.
void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second, uint32_t third);

// The record's wire form.
void OsSysInfoPack(const SysInfo* info, uint8_t bytes[SYSINFO_BYTES]);
// Reads a wire record: false (and a zeroed *info) when fewer than 180 bytes are
// given, the version is not 3, the size field is not 180 or a text is unterminated.
bool OsSysInfoUnpack(const uint8_t* bytes, unsigned byteCount, SysInfo* info);

// A file's fixed version {most significant, least significant word}; both 0 and
// false when it has none (always, here: there are no version resources).
bool OsGetFileVersion(const char16_t* fileName, uint32_t version[2]);
// True when version has this major number and is at least major.minor.build.revision.
bool OsVersionAtLeast(const uint32_t version[2], unsigned major, unsigned minor, unsigned build, unsigned revision);
// The DirectX level code from the versions of "d3d9.dll", "d3d8.dll" and "ddraw.dll"
// (words 0 for a missing file).
uint16_t OsDirectXLevelFromVersions(const uint32_t d3d9[2], const uint32_t d3d8[2], const uint32_t ddraw[2]);

// ---- language and region ----------------------------------------------------------------
enum : int {
    OS_LANG_ENGLISH = 0,
    OS_LANG_KOREAN = 1,
    OS_LANG_FRENCH = 2,
    OS_LANG_GERMAN = 3,
    OS_LANG_ITALIAN = 4,
    OS_LANG_SPANISH = 5,
    OS_LANG_CHINESE_TRAD = 6,
    OS_LANG_CHINESE_SIMP = 7,
    OS_LANG_JAPANESE = 8,
    OS_LANG_POLISH = 9,
    OS_LANG_RUSSIAN = 10,
};

// Code-page group of the active narrow code page (1 Western, 2 Korean, 3
// traditional Chinese, 4 simplified Chinese, 5 Japanese, 6 Central European, 7
// Cyrillic, 0 other). UTF-8 can show every language: it counts as the group of the
// user's language.
int OsGetCodePageGroup();
// Language index (OS_LANG_*) of the user's locale; 0 for anything not listed.
int OsGetUserLanguage();
// 0 United States and Canada, 1 Korea, -1 otherwise.
int OsGetUserCountryGroup();

// The steps behind the three queries, for callers that hold the values already.
// A Windows code page's group; 65001 (UTF-8) takes the group of userLanguage.
int OsCodePageGroupOf(uint32_t codePage, int userLanguage);
// Language index of a Windows primary language and sublanguage (Chinese uses the
// sublanguage: 2 and 4 simplified, 1, 3 and 5 traditional, any other 0).
int OsLanguageOfLangId(unsigned primary, unsigned sublanguage);
// Splits a POSIX locale name ("ll_TT.codeset@modifier") into the Windows primary
// language and sublanguage and the country code (1 US, 2 Canada, 82 Korea, 0 any
// other); names not recognised give 0.
void OsLocaleToLangId(const char* localeName, unsigned* primary, unsigned* sublanguage, unsigned* countryCode);
