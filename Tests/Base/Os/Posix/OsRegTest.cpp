// Tests of the registry layer over the platform registry: strings cut or refused by
// the destination's size, the type rules of string and DWORD reads, the program
// string's choice between the machine and the user hive, keys with sub-keys, and the
// guards on missing arguments.
#include "Base/Os/Posix/OsReg.h"

#include "Platform/Registry/PlatRegistry.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace OsRegTestLocal {

namespace {

// Each test works on one key in the user's hive, opened in SetUp and closed in TearDown. Closing
// is harmless even when SetUp failed, since OsRegCloseKey takes a null key and returns 0.
class OsRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = OsRegCreateKey(OS_HKEY_CURRENT_USER, u"Software\\Veldrun", OS_KEY_ALL_ACCESS);
        ASSERT_NE(nullptr, m_key);
    }
    void TearDown() override { OsRegCloseKey(m_key); }

    std::u16string ReadString(const char16_t* value, unsigned chars, bool* read = nullptr) {
        // The buffer has exactly the size passed to the call and is filled with a visible
        // character, so a read that fails without clearing its output shows up as a row of #
        // instead of an empty string.
        std::u16string buffer(chars, u'#');
        bool ok = OsRegReadString(m_key, value, chars, buffer.data());
        if (read)
            *read = ok;
        return std::u16string(buffer.c_str());
    }

    HKEY m_key = nullptr;
};

TEST_F(OsRegTest, StringFitsOrReadsAsEmpty) {
    ASSERT_EQ(0, OsRegWriteString(m_key, u"Path", u"0123456789"));
    struct Case {
        unsigned chars;
        const char16_t* expected;
        bool read;
    };
    // Ten characters need eleven places with the terminator. A buffer of 10 gives an empty string
    // and false, not the first nine characters. The loop also reads the value as path although it
    // was written as Path, so names match without case.
    const Case cases[] = {{64, u"0123456789", true}, {11, u"0123456789", true}, {10, u"", false}, {1, u"", false}};
    for (const Case& c : cases) {
        bool read = !c.read;
        EXPECT_EQ(std::u16string(c.expected), ReadString(u"path", c.chars, &read)) << c.chars;
        EXPECT_EQ(c.read, read) << c.chars;
    }
    EXPECT_EQ(u"", ReadString(u"Missing", 64));
}

TEST_F(OsRegTest, StringStoredWithoutTerminatorIsTerminated) {
    const char16_t raw[] = {u'a', u'b', u'c'};
    // Written through the platform layer because it takes a size in bytes: these 6 bytes hold
    // three characters and no terminator.
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegSetValue(m_key, u"Raw", PLAT_REG_SZ, raw, sizeof(raw)));
    EXPECT_EQ(u"abc", ReadString(u"Raw", 8));
    // The destination's 6 bytes are just enough for the stored data, so the read succeeds, but the
    // terminator needs the last place and c is lost.
    EXPECT_EQ(u"ab", ReadString(u"Raw", 3)); // fits in bytes; the last character gives way
}

TEST_F(OsRegTest, TypesMustMatch) {
    ASSERT_EQ(0, OsRegWriteDword(m_key, u"Territory", 3));
    ASSERT_EQ(0, OsRegWriteString(m_key, u"Name", u"42"));
    const char16_t expand[] = u"%TEMP%";
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegSetValue(m_key, u"Expand", PLAT_REG_EXPAND_SZ, expand, sizeof(expand)));
    EXPECT_EQ(u"", ReadString(u"Territory", 64));
    EXPECT_EQ(u"", ReadString(u"Expand", 64));
    // The value 77 reveals whether the output was written. A wrong type or a missing value sets it
    // to 0, while a null key returns before touching it, so callers cannot count on 0 in that
    // case.
    uint32_t result = 77;
    EXPECT_EQ(0, OsRegReadDword(m_key, u"Name", &result));
    EXPECT_EQ(0u, result);
    result = 77;
    EXPECT_EQ(1, OsRegReadDword(m_key, u"Territory", &result));
    EXPECT_EQ(3u, result);
    result = 77;
    EXPECT_EQ(0, OsRegReadDword(m_key, u"Missing", &result));
    EXPECT_EQ(0u, result);
    result = 77;
    EXPECT_EQ(0, OsRegReadDword(nullptr, u"Territory", &result));
    EXPECT_EQ(77u, result);
}

TEST_F(OsRegTest, ProgramStringComesFromTheFirstHiveThatHasTheKey) {
    char16_t dest[64] = u"junk";
    // Neither hive has the key.
    EXPECT_FALSE(OsRegReadProgramString(u"Elsewhere", u"Path", dest, 64));
    EXPECT_EQ(std::u16string(u""), dest);
    // Only the user's hive has it.
    ASSERT_EQ(0, OsRegWriteString(m_key, u"Path", u"user path"));
    EXPECT_TRUE(OsRegReadProgramString(u"Veldrun", u"Path", dest, 64));
    EXPECT_EQ(std::u16string(u"user path"), dest);
    // The machine has the key but not the value: the user's hive is not asked.
    HKEY machine = OsRegCreateKey(OS_HKEY_LOCAL_MACHINE, u"Software\\Veldrun", OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, machine);
    // The choice falls on the key and not on the value: once the machine's hive has the key, a
    // missing value there is a failure, although the user's hive still holds user path.
    EXPECT_FALSE(OsRegReadProgramString(u"Veldrun", u"Path", dest, 64));
    EXPECT_EQ(std::u16string(u""), dest);
    ASSERT_EQ(0, OsRegWriteString(machine, u"Path", u"machine path"));
    EXPECT_TRUE(OsRegReadProgramString(u"Veldrun", u"Path", dest, 64));
    EXPECT_EQ(std::u16string(u"machine path"), dest);
    OsRegCloseKey(machine);
}

TEST_F(OsRegTest, DeletingAKeyWithSubKeysFailsAndLeavesIt) {
    // One call creates both levels, Chapters and One below it.
    HKEY child = OsRegCreateKey(m_key, u"Chapters\\One", OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, child);
    ASSERT_EQ(0, OsRegWriteDword(child, u"Installed", 1));
    OsRegCloseKey(child);
    // The refusal must leave the whole branch as it was, so the sub-key and its value are read
    // again. Deleting therefore has to go from the innermost key outwards, as the two calls
    // further down do.
    EXPECT_NE(0, OsRegDeleteKey(m_key, u"Chapters"));
    HKEY still = OsRegOpenKey(m_key, u"Chapters\\One", OS_KEY_READ);
    ASSERT_NE(nullptr, still);
    uint32_t installed = 0;
    EXPECT_EQ(1, OsRegReadDword(still, u"Installed", &installed));
    OsRegCloseKey(still);
    EXPECT_EQ(0, OsRegDeleteKey(m_key, u"Chapters\\One"));
    EXPECT_EQ(0, OsRegDeleteKey(m_key, u"Chapters"));
    EXPECT_EQ(nullptr, OsRegOpenKey(m_key, u"Chapters", OS_KEY_READ));
    ASSERT_EQ(0, OsRegWriteString(m_key, u"Gone", u"x"));
    EXPECT_EQ(0, OsRegDeleteValue(m_key, u"Gone"));
    EXPECT_EQ(u"", ReadString(u"Gone", 8));
}

TEST_F(OsRegTest, NullKeysDoNothingAndMissingArgumentsAreReported) {
    // Null keys are accepted quietly by these calls: closing succeeds, and writing or deleting
    // returns an error. They run before the capture is set up, because no report is expected from
    // them.
    EXPECT_EQ(0, OsRegCloseKey(nullptr));
    EXPECT_NE(0, OsRegWriteString(nullptr, u"v", u"x"));
    EXPECT_NE(0, OsRegWriteDword(nullptr, u"v", 1));
    EXPECT_NE(0, OsRegDeleteValue(nullptr, u"v"));
    // Filled beforehand to show that a read from a null key still empties the destination.
    char16_t dest[4] = u"abc";
    EXPECT_FALSE(OsRegReadString(nullptr, u"v", 4, dest));
    EXPECT_EQ(std::u16string(u""), dest);
    // From here on failed assertions are recorded and the calls return, so each one can be checked
    // both for its failure result and for the name of the argument it reports.
    AssertCapture capture;
    EXPECT_EQ(nullptr, OsRegOpenKey(nullptr, u"Software", OS_KEY_READ));
    EXPECT_TRUE(capture.Saw("key"));
    EXPECT_EQ(nullptr, OsRegCreateKey(OS_HKEY_CURRENT_USER, nullptr, OS_KEY_READ));
    EXPECT_TRUE(capture.Saw("keyName"));
    // With a size of 0 there is no room even for a terminator, so this is reported as a caller's
    // mistake and not treated as a string that does not fit.
    EXPECT_FALSE(OsRegReadString(m_key, u"v", 0, dest));
    EXPECT_TRUE(capture.Saw("chars"));
    EXPECT_NE(0, OsRegWriteString(m_key, u"v", nullptr));
    EXPECT_TRUE(capture.Saw("string"));
    EXPECT_EQ(0, OsRegReadDword(m_key, u"v", nullptr));
    EXPECT_TRUE(capture.Saw("result"));
    EXPECT_FALSE(OsRegReadProgramString(nullptr, u"v", dest, 4));
    EXPECT_TRUE(capture.Saw("programName"));
    EXPECT_FALSE(OsRegReadProgramString(u"Veldrun", nullptr, dest, 4));
    EXPECT_TRUE(capture.Saw("valueName"));
}

} // namespace

} // namespace OsRegTestLocal
