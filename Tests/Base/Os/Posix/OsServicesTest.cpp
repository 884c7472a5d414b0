// Small services: GUIDs, machine and user names, anyone access, calendar fields as
// a file time, the x87 precision.
#include "Base/Os/Posix/OsServices.h"

#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsStr.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace OsServicesTestLocal {

namespace {

// Widens each byte to one UTF-16 unit without decoding, so the result is a fair expectation only
// for ASCII names. The unsigned char cast stops sign extension: byte 0xE9 becomes 0x00E9, not
// 0xFFE9.
std::u16string Wide(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out += (char16_t)(unsigned char)*s;
    return out;
}

TEST(OsServicesTest, GuidsDifferAndCarryTheVersion4Bits) {
    OsGuid a, b;
    ASSERT_EQ(OsCreateGuid(&a), 1);
    ASSERT_EQ(OsCreateGuid(&b), 1);
    EXPECT_NE(memcmp(&a, &b, sizeof(a)), 0);
    for (const OsGuid& g : {a, b}) {
        // The version is the top four bits of data3: 0x4ABC >> 12 is 4.
        EXPECT_EQ(g.data3 >> 12, 4);        // version 4
        EXPECT_EQ(g.data4[0] & 0xC0, 0x80); // variant 10
    }
}

TEST(OsServicesTest, GuidIsZeroWhenTheRandomSourceFails) {
    // The hook stays in force until it is reset with nullptr below. The check between them is an
    // EXPECT, so a failure there still reaches the reset.
    OsServicesSetRandomProc([](void*, unsigned) { return false; });
    OsGuid g;
    // A non-zero fill, so the zeros checked at the end must have been written by the failing call.
    memset(&g, 0xAA, sizeof(g));
    EXPECT_EQ(OsCreateGuid(&g), 0);
    OsServicesSetRandomProc(nullptr);
    const OsGuid zero = {};
    EXPECT_EQ(memcmp(&g, &zero, sizeof(g)), 0);
}

TEST(OsServicesTest, ComputerNameIsCutToTheBuffer) {
    // Zeroed and offered one byte short, so the name is terminated even if gethostname fills all
    // it was given.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    std::u16string full = Wide(host).substr(0, 15);
    char16_t out[32];
    // The size counts the terminator: 4 units hold 3 characters.
    OsGetComputerName(4, out);
    EXPECT_EQ(std::u16string(out), full.substr(0, 3));
    OsGetComputerName(32, out);
    EXPECT_EQ(std::u16string(out), full); // at most 15 characters
    // With room for one unit only the terminator fits; the 'x' shows that it is really written.
    out[0] = u'x';
    OsGetComputerName(1, out);
    EXPECT_EQ(out[0], 0);
}

TEST(OsServicesTest, UserNameComesFromThePasswordDatabase) {
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    char16_t out[300];
    OsGetUserName(300, out);
    EXPECT_EQ(std::u16string(out), Wide(pw->pw_name));
    OsGetUserName(2, out);
    EXPECT_EQ(std::u16string(out), Wide(pw->pw_name).substr(0, 1));
}

// Every user may read the file; writing stays with its owner, whatever the file's
// bits were, and execute bits are neither given nor taken.
TEST(OsServicesTest, AnyoneAccessLetsEveryUserReadAndOnlyTheOwnerWrite) {
    // For example 0777 becomes 0755: group and others lose write, execute stays. 0400 becomes
    // 0644: the owner gains write.
    const struct {
        mode_t before, after;
    } cases[] = {{0600, 0644}, {0666, 0644}, {0777, 0755}, {0700, 0744}, {0400, 0644}};
    std::string path = TestTempDir() + "/shared.dat";
    ASSERT_TRUE(TestWriteFile(path, "x"));
    char16_t wide[512];
    OsStrToWide(wide, path.c_str(), 512);
    for (const auto& c : cases) {
        // The trace prints the mode in decimal, so a failure for 0600 shows 384.
        SCOPED_TRACE(c.before);
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        OsSetFileAnyoneAccess(wide);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type bits that stat reports along with the permissions.
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
    OsSetFileAnyoneAccess(u"/no/such/file"); // ignored
}

TEST(OsServicesTest, TimeFromDescTakesTheFieldsAsUtc) {
    struct Case {
        OsTimeDesc desc;
        uint64_t expected;
    };
    // Expected values count 100 ns units from 1601: one day and one second is 86401 s, or
    // 864010000000. Refused fields give 0, which is also the value of the epoch itself.
    const Case cases[] = {
        {{2001, 1, 1, 1, 0, 0, 0}, 126227808000000000ull},
        {{1970, 1, 1, 4, 0, 0, 0}, 116444736000000000ull},
        {{2001, 1, 1, 6 /* ignored */, 0, 0, 0}, 126227808000000000ull},
        {{2000, 2, 29, 2, 23, 59, 59}, 125963423990000000ull},
        {{1601, 1, 2, 0, 0, 0, 1}, 864010000000ull},
        {{2001, 13, 1, 0, 0, 0, 0}, 0},  // month 13
        {{2001, 0, 1, 0, 0, 0, 0}, 0},   // month 0
        {{2001, 2, 29, 0, 0, 0, 0}, 0},  // not a leap year
        {{2001, 1, 1, 0, 24, 0, 0}, 0},  // hour 24
        {{2001, 1, 1, 0, 0, 60, 0}, 0},  // minute 60
        {{1600, 12, 31, 0, 0, 0, 0}, 0}, // before the epoch
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsTimeFromDesc(&c.desc), c.expected)
            << c.desc.year << "-" << c.desc.month << "-" << c.desc.day << " " << c.desc.hour << ":" << c.desc.minute;
}

TEST(OsServicesTest, TimeFromDescInvertsTimeToDesc) {
    const uint64_t times[] = {0, 126227808000000000ull, 133000000000000000ull, 150000000000000000ull};
    for (uint64_t t : times) {
        // Drops anything below a second, which is 10000000 units. The times listed are already
        // whole seconds, so this matters only if a finer one is added.
        uint64_t whole = t / 10000000u * 10000000u;
        OsTimeDesc desc;
        OsTimeToDesc(whole, &desc);
        EXPECT_EQ(OsTimeFromDesc(&desc), whole);
    }
}

TEST(OsServicesTest, FpuPrecisionReadsWhatWasSet) {
    // The precision outlives the test, so the value found here is put back at the end.
    uint32_t saved = OsGetFpuPrecision();
    const uint32_t values[] = {OS_FPU_PRECISION_24, OS_FPU_PRECISION_53, OS_FPU_PRECISION_64};
    for (uint32_t v : values) {
        OsSetFpuPrecision(v);
        EXPECT_EQ(OsGetFpuPrecision(), v);
    }
    OsSetFpuPrecision(saved);
}

} // namespace

} // namespace OsServicesTestLocal
