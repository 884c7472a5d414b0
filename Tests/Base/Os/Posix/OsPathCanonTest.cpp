// OsPathCanonTest: names from outside (argument files, profiles, archives, servers)
// going through path resolution and the file open. A resolved path must resolve to
// itself again, and no name, however odd, may reach the I/O front's fatal check of
// canonical paths: the open refuses it with an error instead.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace OsPathCanonTestLocal {

namespace {

std::string U8(const std::u16string& s) {
    std::string out(s.size() * 3 + 1, '\0');
    OsStrToNarrowCp(OS_CP_UTF8, out.data(), s.c_str(), (unsigned)out.size());
    out.resize(strlen(out.c_str()));
    return out;
}

std::u16string Win(const std::string& posix) {
    char16_t out[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), out, MAX_PATH));
    return out;
}

std::u16string Repeat(const std::u16string& part, unsigned times) {
    std::u16string out;
    for (unsigned i = 0; i < times; ++i)
        out += part;
    return out;
}

void WaitClosed(const char16_t* path) {
    while (ExeFileIsPathOpen(path))
        ExeSleep(1);
}

// Runs each test in an empty current folder of its own, so relative names resolve
// to nothing that exists, and puts the old one back afterwards.
class OsPathCanon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(m_saved, sizeof(m_saved)), nullptr);
        m_dir = TestTempDir() + "/cwd";
        std::filesystem::create_directories(m_dir);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(m_saved), 0); }

    char m_saved[4096];
    std::string m_dir;
};

std::vector<std::u16string> NastyNames() {
    return {
        u"/:-@n",    // the name that once ended the process
        u"/:\\-@n",  // its first resolution under the old rules
        u"\\:\\-@n", // and its second
        u"/:",
        u"\\:",
        u"/:/",
        u":",
        u"::x",
        u":\\x",
        u"C:x",
        u"c:",
        u"C:..",
        u"D:x",
        u"D:",
        u"1:x",
        u"a:b:c",
        u"x:\\y:z",
        u"@",
        u"@n",
        u"-@n",
        u"a@b:c",
        u"\\\\?\\",
        u"\\\\?\\C:\\x",
        u"\\\\.\\pipe\\x",
        u"\\\\",
        u"\\\\\\x",
        u"//srv",
        u"//srv/share",
        u"\\\\srv\\share\\..\\..",
        u"\\\\..\\..",
        u"..",
        u"../..",
        u".",
        u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..",
        u"\\..",
        u"C:\\..\\..",
        u"x.",
        u"x. ",
        u"x ",
        u" ",
        u"...",
        u". .",
        u".. ",
        u"x\\.\\",
        u"x\\..\\",
        u"C:/",
        u"*?<>|\"",
        u"\xD800",
        u"a\xDFFF"
        u"b",
        u"\\x\\\\\\y\\",
        Repeat(u"a", 255),
        Repeat(u"a", 259),
        Repeat(u"a", 260),
        Repeat(u"a", 5000),
        u"C:\\" + Repeat(u"b", 256),
        u"C:\\" + Repeat(u"b", 257),
        Repeat(u"..\\", 2100) + u"x",
        Repeat(u"x\\", 3000),
        Repeat(u"\\", 5000),
        Repeat(u":", 300),
        u"/:" + Repeat(u"z", 4200),
    };
}

// Every name either fails to resolve or resolves to a full path that resolves to
// exactly itself; the open refuses each one softly (nothing here exists), both as
// given and in its resolved form.
TEST_F(OsPathCanon, NastyNamesResolveToFixedPointsAndOpenSoftly) {
    for (const std::u16string& name : NastyNames()) {
        SCOPED_TRACE(U8(name.substr(0, 80)));
        char16_t full[MAX_PATH], again[MAX_PATH];
        int resolved = PathFromString(full, name.c_str(), MAX_PATH);
        if (resolved) {
            EXPECT_FALSE(PathIsRelative(full));
            ASSERT_EQ(PathFromString(again, full, MAX_PATH), 1);
            EXPECT_EQ(std::u16string(again), std::u16string(full));
            ASSERT_EQ(PathFromStringInDir(again, full, MAX_PATH, u"C:\\elsewhere"), 1);
            EXPECT_EQ(std::u16string(again), std::u16string(full));
        } else {
            EXPECT_EQ(full[0], 0);
        }
        uint32_t error = 0;
        HFile file = FileOpen(name.c_str(), FILE_OPEN_READ, &error);
        EXPECT_EQ(file, nullptr);
        EXPECT_NE(error, 0u);
        if (!resolved) {
            EXPECT_EQ(error, 3u);
        } else {
            error = 0;
            EXPECT_EQ(FileOpen(full, FILE_OPEN_READ, &error), nullptr);
            EXPECT_NE(error, 0u);
        }
        HandleCloseSafe(file);
    }
}

// A separator before a colon is no drive: the name is the rest of the text in the
// root of the current drive.
TEST_F(OsPathCanon, ASeparatorIsNeverADriveLetter) {
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"/:-@n", u"C:\\:-@n"},      {u"/:\\-@n", u"C:\\:\\-@n"}, {u"\\:\\-@n", u"C:\\:\\-@n"}, {u"/:", u"C:\\:"},
        {u"\\:/x/../y", u"C:\\:\\y"}, {u"c:/", u"c:\\"},           {u"D:x", u"D:\\x"},
    };
    for (const Case& c : cases) {
        char16_t full[MAX_PATH];
        EXPECT_EQ(PathFromString(full, c.name, MAX_PATH), 1) << U8(c.name);
        EXPECT_EQ(std::u16string(full), c.expected) << U8(c.name);
    }
    char16_t drive[MAX_PATH], dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
    PathSplit(u"/:x.y", drive, dir, fname, ext);
    EXPECT_EQ(std::u16string(drive), u"");
    EXPECT_EQ(std::u16string(dir), u"/");
    EXPECT_EQ(std::u16string(fname), u":x");
    EXPECT_EQ(std::u16string(ext), u".y");
}

// Odd but legal names still open: '@' and '-' are ordinary characters, and a name
// reached through "." and ".." opens as its resolved form.
TEST_F(OsPathCanon, OddLegalNamesStillOpen) {
    ASSERT_TRUE(TestWriteFile(m_dir + "/-@n", "x"));
    std::filesystem::create_directories(m_dir + "/sub");
    for (const char16_t* name : {u"-@n", u".\\-@n", u"sub\\..\\-@n", u"SUB/../-@N"}) {
        uint32_t error = 0;
        HFile file = FileOpen(name, FILE_OPEN_READ, &error);
        EXPECT_NE(file, nullptr) << U8(name) << " error " << error;
        HandleCloseSafe(file);
    }
    WaitClosed((Win(m_dir) + u"\\-@n").c_str());
}

// A full path resolves without the current folder, so the file layer's second
// resolution of it cannot fail when the current folder has gone away.
TEST_F(OsPathCanon, FullPathsResolveWithoutTheCurrentFolder) {
    const std::string target = TestTempDir() + "/kept.dat";
    ASSERT_TRUE(TestWriteFile(target, "kept"));
    const std::string gone = m_dir + "/gone";
    std::filesystem::create_directories(gone);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    const std::u16string full = Win(target);
    char16_t again[MAX_PATH];
    EXPECT_EQ(PathFromString(again, full.c_str(), MAX_PATH), 1);
    EXPECT_EQ(std::u16string(again), full);
    uint32_t error = 0;
    HFile file = FileOpen(full.c_str(), FILE_OPEN_READ, &error);
    EXPECT_NE(file, nullptr) << error;
    HandleCloseSafe(file);
    // A relative name needs the folder that is gone: refused, not fatal.
    EXPECT_EQ(PathFromString(again, u"x.dat", MAX_PATH), 0);
    EXPECT_EQ(FileOpen(u"x.dat", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, 3u);
    WaitClosed(full.c_str());
}

} // namespace

} // namespace OsPathCanonTestLocal
