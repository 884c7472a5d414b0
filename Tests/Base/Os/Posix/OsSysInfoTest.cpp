// System information and user language: the 180-byte wire layout, bad wire
// records, a record from this machine with registered device data, versions, and
// the locale table from environment settings to language, country and code-page
// group.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <sched.h>
#include <thread>

namespace OsSysInfoTestLocal {

namespace {

// Builds the record the wire tests share. Most numbers have differing bytes, so a wrong offset or
// byte order shows up. It starts zeroed because the round trip compares the struct byte by byte,
// including what follows each text's terminator.
SysInfo SampleRecord() {
    SysInfo info = {};
    info.version = SYSINFO_VERSION;
    info.size = SYSINFO_BYTES;
    info.processorCount = 8;
    info.processorFlags = SYSINFO_CPU_SSE2 | SYSINFO_CPU_TSC;
    info.processorMHz = 3200;
    info.processorSignature = 0x6A7;
    // The twelve letters fill wire bytes 12 to 23 completely, leaving no room for a terminator,
    // hence memcpy and not strcpy.
    memcpy(info.processorVendor, "GenuineIntel", 12);
    info.osMajor = 6;
    info.osMinor = 1;
    info.osBuild = 0x01020304;
    info.memoryMB = 16384;
    info.directXLevel = 0x9020;
    // On the wire word 2 comes before word 1: bytes 40 to 43 hold this value and 44 to 47 hold
    // adapterWord1.
    info.adapterWord2 = 0x11223344;
    info.adapterWord1 = 0x55667788;
    info.videoMemoryMB = 2048;
    strcpy(info.adapterDesc, "Test Adapter");
    strcpy(info.adapterText, "rev a1");
    strcpy(info.soundName, "Speakers");
    strcpy(info.soundText, "hda");
    info.soundWord = 0xABCDEF12;
    return info;
}

TEST(SysInfoWire, FieldsSitAtTheirOffsetsLittleEndian) {
    SysInfo info = SampleRecord();
    uint8_t bytes[SYSINFO_BYTES];
    OsSysInfoPack(&info, bytes);
    // Each row gives the bytes expected from one offset on. At offset 8, 3200 MHz is 0x0C80 and is
    // stored as 80 0C, followed by the signature 0x6A7 as A7 06. The processor flags and the
    // memory size have no row, so among the wire tests only the round trip checks them.
    struct Row {
        unsigned offset;
        std::vector<uint8_t> expected;
    } rows[] = {
        {0, {3, 0, 180, 0, 8, 0}},
        {8, {0x80, 0x0C, 0xA7, 0x06}},
        {12, {'G', 'e', 'n', 'u', 'i', 'n', 'e', 'I', 'n', 't', 'e', 'l'}},
        {24, {6, 1, 0, 0, 4, 3, 2, 1}},
        {36, {0x20, 0x90, 0, 0}},
        {40, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x00, 0x08, 0, 0}},
        {52, {'T', 'e', 's', 't'}},
        {116, {'r', 'e', 'v'}},
        {136, {'S', 'p', 'e'}},
        {160, {'h', 'd', 'a', 0}},
        {176, {0x12, 0xEF, 0xCD, 0xAB}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(std::vector<uint8_t>(bytes + row.offset, bytes + row.offset + row.expected.size()), row.expected);
    }
}

TEST(SysInfoWire, PackUnpackRoundTrip) {
    SysInfo info = SampleRecord();
    uint8_t bytes[SYSINFO_BYTES];
    OsSysInfoPack(&info, bytes);
    SysInfo back;
    ASSERT_TRUE(OsSysInfoUnpack(bytes, sizeof(bytes), &back));
    // Compares the whole struct, so unpacking must also set the bytes behind each terminator and
    // any padding, not just the visible values.
    EXPECT_EQ(memcmp(&back, &info, sizeof(info)), 0);
}

TEST(SysInfoWire, BadRecordsAreRefused) {
    SysInfo info = SampleRecord();
    uint8_t good[SYSINFO_BYTES];
    OsSysInfoPack(&info, good);
    // Each row spoils one thing. The truncated row and the two unterminated ones write 3 to byte
    // 0, which is the value already there, so their only fault is the length or the text
    // overwritten below.
    struct Row {
        const char* what;
        unsigned offset; // byte changed (or the length for truncation)
        uint8_t value;
        unsigned length;
    } rows[] = {
        {"truncated", 0, 3, SYSINFO_BYTES - 1},
        {"version 2", 0, 2, SYSINFO_BYTES},
        {"size 181", 2, 181, SYSINFO_BYTES},
        {"adapter description unterminated", 0, 3, SYSINFO_BYTES},
        {"sound text unterminated", 0, 3, SYSINFO_BYTES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint8_t bytes[SYSINFO_BYTES];
        memcpy(bytes, good, sizeof(bytes));
        bytes[row.offset] = row.value;
        // The damage is chosen by words in the row's label, so rewording a label can silently turn
        // its row into a good record. The 64 bytes from 52 reach up to the next text at 116,
        // leaving the description no terminator.
        if (strstr(row.what, "description"))
            memset(bytes + 52, 'x', 64);
        // The 16 bytes from 160 run up to the sound word at 176, so no zero is left inside the
        // text.
        if (strstr(row.what, "sound text"))
            memset(bytes + 160, 'x', 16);
        // Starts as a filled record to show that a refusal clears the output instead of leaving
        // old data in it.
        SysInfo out = SampleRecord();
        EXPECT_FALSE(OsSysInfoUnpack(bytes, row.length, &out));
        SysInfo zero = {};
        EXPECT_EQ(memcmp(&out, &zero, sizeof(out)), 0);
    }
    SysInfo out;
    EXPECT_FALSE(OsSysInfoUnpack(nullptr, 0, &out));
}

// A millisecond clock that moves 7 ms a reading: the processor clock measurement
// ends at once instead of spinning 100 ms of real time.
uint32_t s_fakeTick;
// Adds before returning, so fifteen readings cover 105 ms, enough for a 100 ms wait.
uint32_t FastTick() {
    return s_fakeTick += 7;
}
uint64_t FileTimeZero() {
    return 0;
}
// Reports success with a counter that stands still; in this clock source only FastTick moves.
bool CounterZero(uint64_t* c) {
    *c = 0;
    return true;
}
bool FrequencyOne(uint64_t* f) {
    *f = 1;
    return true;
}
// The entries are positional: millisecond tick, file time, counter, frequency.
const ExeClockSource kFastSource = {FastTick, FileTimeZero, CounterZero, FrequencyOne};

TEST(SysInfoMachine, RecordFromThisMachineCarriesRegisteredDevices) {
    // The fake clock stays installed until the end of the test. All checks in between are EXPECTs,
    // so a failed one does not skip the restoring calls.
    ExeTimeSetClockSource(&kFastSource);
    SysInfo info;
    // Fills the record with 0xCC so that the fields expected to be zero must be written by the
    // call.
    memset(&info, 0xCC, sizeof(info));
    OsGetSysInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.size, 180);
    EXPECT_GT(info.processorCount, 0);
    EXPECT_GT(info.memoryMB, 0u);
    EXPECT_GT(info.osMajor, 0);
#if defined(__x86_64__) || defined(__i386__)
    // Takes exactly 12 bytes, since the vendor text need not be terminated.
    std::string vendor(info.processorVendor, 12);
    EXPECT_TRUE(vendor == "GenuineIntel" || vendor == "AuthenticAMD" ||
                vendor.find_first_not_of(' ') != std::string::npos)
        << vendor;
    // A vendor of twelve zero bytes would pass the check above, because a zero byte is not a
    // space; this one rejects it.
    EXPECT_NE(vendor.find_first_not_of('\0'), std::string::npos);
    EXPECT_TRUE(info.processorFlags & SYSINFO_CPU_SSE2); // every x86-64 processor has it
#endif
    EXPECT_EQ(info.directXLevel, 0);
    // Nothing registered yet: the device fields are zero.
    EXPECT_EQ(info.adapterWord1, 0u);
    EXPECT_EQ(info.adapterWord2, 0u);
    EXPECT_EQ(info.videoMemoryMB, 0u);
    EXPECT_EQ(info.adapterDesc[0], 0);
    EXPECT_EQ(info.soundName[0], 0);
    EXPECT_EQ(info.soundWord, 0u);

    // Registration has to come after the zero checks above, since OsGetSysInfo reports whatever
    // devices are registered at the time of the call. For the same reason those checks need a
    // process in which no earlier test has registered one.
    OsVideoInfo video = {};
    video.adapterWord1 = 0x10DE;
    video.adapterWord2 = 0x1234;
    video.videoMemoryMB = 512;
    strcpy(video.desc, "Software Rasteriser");
    memset(video.text, 'v', sizeof(video.text)); // unterminated: the record still terminates it
    OsSetVideoInfo(&video);
    // Both texts are too long for their fields. The last three numbers end up packed in the sound
    // word.
    OsSetSoundInfo("A very long sound device name", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   0x123, 0x4567, 0x9);
    OsGetSysInfo(&info);
    EXPECT_EQ(info.adapterWord1, 0x10DEu);
    EXPECT_EQ(info.adapterWord2, 0x1234u);
    EXPECT_EQ(info.videoMemoryMB, 512u);
    EXPECT_STREQ(info.adapterDesc, "Software Rasteriser");
    EXPECT_EQ(std::string(info.adapterText), std::string(15, 'v'));
    EXPECT_STREQ(info.soundName, "A very long sound devic"); // 23 bytes
    // 15 bytes would split the eighth two-byte character: it is left out whole.
    EXPECT_STREQ(info.soundText, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // The second number fills the upper half, the first is shifted left by four bits and the third
    // takes the lowest four: 0x45670000 + 0x1230 + 0x9.
    EXPECT_EQ(info.soundWord, 0x45671239u);

    uint8_t bytes[SYSINFO_BYTES];
    OsSysInfoPack(&info, bytes);
    SysInfo back;
    // Unpacking refuses unterminated text, so success here also shows that the shortened texts
    // were terminated in the packed record.
    EXPECT_TRUE(OsSysInfoUnpack(bytes, sizeof(bytes), &back));
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
}

TEST(SysInfoVersions, AtLeastAndDirectXLevel) {
    uint32_t none[2] = {0, 0};
    // Starts non-zero to show that a failed lookup clears both words.
    uint32_t fileVersion[2] = {1, 1};
    EXPECT_FALSE(OsGetFileVersion(u"d3d9.dll", fileVersion));
    EXPECT_EQ(fileVersion[0], 0u);
    EXPECT_EQ(fileVersion[1], 0u);

    // Each word holds two 16-bit parts: 0x0005 and 0x0001 are 5.1, 0x0A28 is 2600 and 0x0452 is
    // 1106.
    uint32_t v5_1_2600_1106[2] = {0x00050001, 0x0A280452};
    EXPECT_TRUE(OsVersionAtLeast(v5_1_2600_1106, 5, 1, 2600, 1106));
    // The parts are compared in order of weight: minor 1 already exceeds 0, so the build 9999 does
    // not count.
    EXPECT_TRUE(OsVersionAtLeast(v5_1_2600_1106, 5, 0, 9999, 0));
    EXPECT_FALSE(OsVersionAtLeast(v5_1_2600_1106, 5, 1, 2600, 1107));
    EXPECT_FALSE(OsVersionAtLeast(v5_1_2600_1106, 4, 0, 0, 0)); // another major number

    struct Row {
        uint32_t d3d9[2], d3d8[2], ddraw[2];
        uint16_t expected;
    } rows[] = {
        {{0x00050003, 0}, {0, 0}, {0, 0}, 0x9020},
        {{0, 0}, {0x00040008, 0x00010385}, {0, 0}, 0x8161},
        {{0, 0}, {0x00040009, 0}, {0, 0}, 0x8161},
        {{0, 0}, {0x00050001, 0x0A280385}, {0, 0}, 0x8161},
        {{0, 0}, {0x00040008, 0x00010371}, {0, 0}, 0x8120},
        {{0, 0}, {0x00050001, 0x0A280371}, {0, 0}, 0x8120},
        {{0, 0}, {0x00040008, 0x00010370}, {0x00040008, 0x00000190}, 0x8020},
        {{0, 0}, {0, 0}, {0x00040008, 0x0000018F}, 0},
        {{0, 0}, {0, 0}, {0, 0}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OsDirectXLevelFromVersions(row.d3d9, row.d3d8, row.ddraw), row.expected);
    EXPECT_EQ(OsDirectXLevelFromVersions(none, none, none), 0);
}

// ---- the user's locale ------------------------------------------------------------------------
class SysInfoLocale : public ::testing::Test {
protected:
    // Clears the three variables so that the locale of whoever runs the tests cannot change the
    // results. Each value is copied before unsetenv, because the pointer from getenv need not stay
    // valid after it.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? value : "", value != nullptr});
            unsetenv(name);
        }
    }
    // Puts each variable back as it was, and resets the code page too, since a test may have
    // switched it.
    void TearDown() override {
        for (const Saved& s : m_saved) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        OsStrSetCodePage(OS_CP_UTF8);
    }
    // The flag tells an unset variable from an empty one, as both are saved with an empty value.
    // The name may be a bare pointer because it refers to a string literal in SetUp.
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
};

TEST_F(SysInfoLocale, EnvironmentToLanguageCountryAndGroup) {
    // LC_ALL wins over LC_MESSAGES, which wins over LANG: the row with ru_RU, it_IT and fr_FR
    // gives language 10, the Russian one. Chinese needs its region to be told apart, so a plain
    // "zh" falls back to language 0.
    struct Row {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int language;
        // 0 for the United States and Canada, 1 for Korea, -1 for the other rows.
        int country;
        int group; // under the default UTF-8 code page
    } rows[] = {
        {nullptr, nullptr, "en_US.UTF-8", 0, 0, 1},
        {nullptr, nullptr, "en_CA.UTF-8", 0, 0, 1},
        {nullptr, nullptr, "ko_KR.UTF-8", 1, 1, 2},
        {nullptr, nullptr, "fr_FR.UTF-8", 2, -1, 1},
        {nullptr, nullptr, "de_DE@euro", 3, -1, 1},
        {nullptr, nullptr, "it_IT", 4, -1, 1},
        {nullptr, nullptr, "es_MX.UTF-8", 5, -1, 1},
        {nullptr, nullptr, "ca_ES.UTF-8", 5, -1, 1},
        {nullptr, nullptr, "eu_ES.UTF-8", 5, -1, 1},
        {nullptr, nullptr, "gl_ES.UTF-8", 5, -1, 1},
        {nullptr, nullptr, "zh_TW.UTF-8", 6, -1, 3},
        {nullptr, nullptr, "zh_HK.UTF-8", 6, -1, 3},
        {nullptr, nullptr, "zh_MO.UTF-8", 6, -1, 3},
        {nullptr, nullptr, "zh_CN.UTF-8", 7, -1, 4},
        {nullptr, nullptr, "zh_SG.GB2312", 7, -1, 4},
        {nullptr, nullptr, "zh", 0, -1, 1},
        {nullptr, nullptr, "ja_JP.UTF-8", 8, -1, 5},
        {nullptr, nullptr, "pl_PL.UTF-8", 9, -1, 6},
        {nullptr, nullptr, "ru_RU.UTF-8", 10, -1, 7},
        {nullptr, nullptr, "pt_BR.UTF-8", 0, -1, 1},
        {nullptr, nullptr, "C.UTF-8", 0, -1, 1},
        {nullptr, nullptr, nullptr, 0, -1, 1},
        {nullptr, nullptr, "english", 0, -1, 1}, // not a locale name
        {"ru_RU.UTF-8", "it_IT", "fr_FR", 10, -1, 7},
        {nullptr, "it_IT", "ko_KR", 4, -1, 1},
        {"", "", "ko_KR", 1, 1, 2}, // empty values count as unset
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " + (row.lcMessages ? row.lcMessages : "-") + " " +
                     (row.lang ? row.lang : "-"));
        const char* values[3] = {row.lcAll, row.lcMessages, row.lang};
        const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        // SetUp runs once per test, not per row, so a null entry must be unset here or the
        // previous row's value would stay in effect.
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        // The environment changes from row to row within one process, so an answer remembered from
        // the first call would fail here.
        EXPECT_EQ(OsGetUserLanguage(), row.language);
        EXPECT_EQ(OsGetUserCountryGroup(), row.country);
        EXPECT_EQ(OsGetCodePageGroup(), row.group);
    }
}

TEST(SysInfoLanguage, ChineseSublanguages) {
    // Indexed by sublanguage: 1, 3 and 5 give language 6, as Taiwan, Hong Kong and Macau do above;
    // 2 and 4 give 7, as mainland China and Singapore do. Values outside 1 to 5 give 0.
    const int expected[] = {0, 6, 7, 6, 7, 6, 0};
    for (unsigned sub = 0; sub < 7; ++sub)
        EXPECT_EQ(OsLanguageOfLangId(0x04, sub), expected[sub]) << sub;
    EXPECT_EQ(OsLanguageOfLangId(0x12, 1), 1);
    // Basque shares number 5 with Spanish, just as eu_ES does in the environment table.
    EXPECT_EQ(OsLanguageOfLangId(0x2D, 1), 5);
    EXPECT_EQ(OsLanguageOfLangId(0x16, 1), 0);
}

TEST(SysInfoLanguage, CodePageGroups) {
    // Outside UTF-8 the page alone decides: 1252 with language 8 is still group 1. Under 65001 the
    // language picks the group, so the same language 8 gives 5. Pages without a group, such as 874
    // and 437, give 0.
    struct Row {
        uint32_t codePage;
        int language;
        int group;
    } rows[] = {
        {1252, 8, 1},  {949, 0, 2},   {950, 0, 3},   {936, 0, 4},   {932, 0, 5},    {1250, 0, 6},
        {1251, 0, 7},  {874, 0, 0},   {437, 0, 0},   {65001, 0, 1}, {65001, 1, 2},  {65001, 2, 1},
        {65001, 6, 3}, {65001, 7, 4}, {65001, 8, 5}, {65001, 9, 6}, {65001, 10, 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OsCodePageGroupOf(row.codePage, row.language), row.group) << row.codePage << " " << row.language;
}

TEST_F(SysInfoLocale, ActiveCodePageDecides) {
    // The variable stays Japanese for both checks, so only the switch of code page can move the
    // group from 1 to 5.
    setenv("LANG", "ja_JP.UTF-8", 1);
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_1252));
    EXPECT_EQ(OsGetCodePageGroup(), 1); // a Western page cannot show Japanese
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_UTF8));
    EXPECT_EQ(OsGetCodePageGroup(), 5);
}

TEST_F(SysInfoLocale, NumbersStayInTheCLocale) {
    // German writes a decimal comma. If one of the queries below switched the process to the
    // user's locale, formatting could give "1234,50" and parsing could stop at the dot.
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(OsGetUserLanguage(), 3);
    EXPECT_EQ(OsGetCodePageGroup(), 1);
    (void)OsGetUserCountryGroup();
    char16_t text[32];
    StrPrintf(text, 32, u"%.2f", 1234.5);
    EXPECT_EQ(std::u16string(text), u"1234.50");
    const char16_t* end = nullptr;
    EXPECT_FLOAT_EQ(StrToFloat(u"2.25x", &end), 2.25f);
    // The end pointer must rest on the 'x', which shows that the dot and both decimals were
    // consumed.
    EXPECT_EQ(*end, u'x');
}

} // namespace

// The usable count follows the affinity, not the machine: a thread held to one
// processor counts one, and the process never counts more than the machine has.
TEST(OsSysInfoTest, TheUsableProcessorCountFollowsTheAffinity) {
    SysInfo info;
    OsGetSysInfo(&info);
    const unsigned usable = OsGetUsableProcessorCount();
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, (unsigned)info.processorCount);
    unsigned pinned = 0;
    // Runs in its own thread because sched_setaffinity with id 0 binds only the calling thread, so
    // the test thread keeps its processors. The join comes before pinned is read. A failed ASSERT
    // leaves only the lambda; pinned then stays 0 and the last check fails as well.
    std::thread([&pinned] {
        cpu_set_t all, one;
        ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
        CPU_ZERO(&one);
        // Takes the first processor the thread is already allowed to use. A fixed choice such as
        // processor 0 may be outside the permitted set, and the call below would then fail.
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        pinned = OsGetUsableProcessorCount();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

} // namespace OsSysInfoTestLocal
