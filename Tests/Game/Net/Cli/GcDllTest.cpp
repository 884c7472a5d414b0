// The loader of outside libraries: a test archive carries a tiny shared library; the
// loader writes it beside the program (or into the temporary folder), leaves an
// identical copy alone, reports a user's missing rights, and the written file loads.
#include "Tests/Game/Net/Cli/GcTestSupport.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsLibrary.h"
#include "Base/Os/Posix/OsPath.h"

#include <cerrno>
#include <sys/stat.h>
#include <utime.h>

namespace GcDllTestLocal {

namespace {

constexpr uint32_t kLibId = 376457;

std::string SampleLibraryBytes() {
    return BuiltBesideTests("libTests_SampleLib.so");
}

// A path that cannot be converted comes back as an empty string, so a comparison with it fails
// instead of reading a buffer that was never filled.
std::string Posix(const char16_t* path) {
    char posix[4096];
    return OsPathToPosix(path, posix, sizeof(posix)) ? posix : "";
}

class GcDllTest : public GcTest {
protected:
    // The base fixture comes first because the archive it provides is written to here. Each test
    // then starts with the sample library stored under kLibId and with no copy of it beside the
    // program.
    void SetUp() override {
        GcTest::SetUp();
        m_image = SampleLibraryBytes();
        ASSERT_FALSE(m_image.empty()) << "the sample library is built beside the tests";
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, kLibId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, m_image.data(), (uint32_t)m_image.size());
        HandleClose(file);
        char16_t program[MAX_PATH], folder[MAX_PATH], target[MAX_PATH], temp[MAX_PATH];
        PathGetProgramFile(program, MAX_PATH);
        PathGetDir(folder, program, MAX_PATH);
        PathJoin(target, folder, u"QvSample.dll", MAX_PATH);
        m_target = Posix(target);
        PathGetTempDir(temp, MAX_PATH);
        m_tempDir = Posix(temp);
        // A copy left by an earlier run would hide whether the loader wrote anything. The result
        // is ignored because a missing file is the usual case.
        unlink(m_target.c_str());
    }
    // The create-file fault and the read-only setting outlive a single test, so both are undone
    // here. The fallback test ends with the folders still read-only and relies on this.
    void TearDown() override {
        OsSetCreateFileFault(nullptr, 0);
        InstallSetMachineFoldersReadOnly(false);
        InstallResetForTests();
        unlink(m_target.c_str());
        GcTest::TearDown();
    }
    bool Load(bool* flag, std::string* path) {
        char16_t out[MAX_PATH];
        bool ok = GcDllLoad(kLibId, u"QvSample.dll", out, MAX_PATH, flag);
        *path = Posix(out);
        return ok;
    }
    std::string m_image, m_target, m_tempDir;
};

TEST_F(GcDllTest, WritesTheLibraryOnceAndLeavesAnIdenticalCopyAlone) {
    // Starting from true makes the check after the failed load prove that the loader itself
    // cleared the flag.
    bool flag = true;
    std::string path;
    char16_t out[MAX_PATH];
    EXPECT_FALSE(GcDllLoad(999999, u"QvSample.dll", out, MAX_PATH, &flag)) << "not in the archive";
    EXPECT_FALSE(flag);

    ASSERT_TRUE(Load(&flag, &path));
    EXPECT_FALSE(flag);
    EXPECT_EQ(path, m_target);
    std::string written;
    ASSERT_TRUE(TestReadFile(m_target, &written));
    EXPECT_EQ(written, m_image);
    EXPECT_EQ(LogLines(LOG_DEBUG, u"Downloading Dll 376457 to QvSample.dll"), 1u);
    EXPECT_EQ(LogLines(LOG_DEBUG, u"download success"), 1u);

    // Identical bytes: no write at all (the old modification time stays).
    utimbuf old = {1000000000, 1000000000};
    // The time is set far in the past because a rewrite within the same second would otherwise
    // leave st_mtime looking unchanged.
    ASSERT_EQ(utime(m_target.c_str(), &old), 0);
    struct stat before, after;
    ASSERT_EQ(stat(m_target.c_str(), &before), 0);
    ASSERT_TRUE(Load(&flag, &path));
    ASSERT_EQ(stat(m_target.c_str(), &after), 0);
    // The inode catches a copy swapped in as a new file, which the modification time alone might
    // not show.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
    // The log is not cleared between loads, so the count is a running total: the load that wrote
    // nothing still reports success, making two.
    EXPECT_EQ(LogLines(LOG_DEBUG, u"download success"), 2u);

    // Different bytes (same size or not) are replaced.
    for (const std::string& other : {std::string(m_image.size(), 'x'), std::string("short")}) {
        // The row of 'x' has the right size and wrong content, so comparing sizes alone would
        // wrongly keep it. "short" covers a copy whose size differs.
        ASSERT_TRUE(TestWriteFile(m_target, other));
        ASSERT_TRUE(Load(&flag, &path));
        ASSERT_TRUE(TestReadFile(m_target, &written));
        EXPECT_EQ(written, m_image);
    }
}

// The flag needs both conditions at once: a permission error and a user who is not an
// administrator. EACCES as administrator and EIO as a plain user each clear it and succeed through
// the temporary folder.
TEST_F(GcDllTest, RefusedProgramFolderFailsForAUserAndFallsBackToTempOtherwise) {
    struct Case {
        int error;
        bool admin;
        bool ok;
        bool flag;
    } cases[] = {
        {EACCES, false, false, true},
        {EACCES, true, true, false},
        {EIO, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SCOPED_TRACE(c.admin);
        InstallSetMachineFoldersReadOnly(!c.admin);
        // The fault is tied to the name QvSample.dll. The fallback file gets a name starting with
        // QvA, so the retry in the temporary folder is not hit by it.
        OsSetCreateFileFault(u"QvSample.dll", c.error);
        // Starting from the opposite of the expected value shows that the loader sets the flag in
        // both directions.
        bool flag = !c.flag;
        std::string path;
        const bool ok = Load(&flag, &path);
        OsSetCreateFileFault(nullptr, 0);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(flag, c.flag);
        EXPECT_FALSE(TestFileExists(m_target));
        if (!c.ok) {
            // EACCES is reported as 5, the Windows code for access denied. There is no written
            // file to inspect in this row, hence the continue.
            EXPECT_EQ(LogLines(LOG_DEBUG, u"load fail err=5"), 1u);
            continue;
        }
        // At least one, not exactly one: two rows fall back and the log keeps the lines of both.
        EXPECT_GE(LogLines(LOG_DEBUG, u"Dll QvSample.dll retrying in temp"), 1u);
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path.substr(0, path.rfind('/') + 1), m_tempDir.back() == '/' ? m_tempDir : m_tempDir + "/");
        EXPECT_EQ(name.rfind("QvA", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".dll");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "every user may read it, only its owner write it";
        std::string written;
        ASSERT_TRUE(TestReadFile(path, &written));
        EXPECT_EQ(written, m_image);
    }
}

// Only a name with both the QvA prefix and the .dll extension is removed: QvA1234.tmp lacks the
// extension and Other.dll the prefix. The clean-up happens even though this load does not need the
// temporary folder.
TEST_F(GcDllTest, LeftoversInTempGoAndTheWrittenLibraryLoads) {
    const std::string leftover = m_tempDir + "/QvA1234.dll", other = m_tempDir + "/QvA1234.tmp",
                      stranger = m_tempDir + "/Other.dll";
    for (const std::string& f : {leftover, other, stranger})
        ASSERT_TRUE(TestWriteFile(f, "old"));
    bool flag = false;
    std::string path;
    ASSERT_TRUE(Load(&flag, &path));
    EXPECT_FALSE(TestFileExists(leftover));
    EXPECT_TRUE(TestFileExists(other));
    EXPECT_TRUE(TestFileExists(stranger));

    char16_t wide[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(path.c_str(), wide, MAX_PATH));
    HOsLibrary library = OsLoadLibrary(wide);
    ASSERT_NE(library, nullptr);
    typedef int (*AnswerProc)();
    AnswerProc answer = (AnswerProc)OsGetProcAddress(library, "QvSampleAnswer");
    ASSERT_NE(answer, nullptr);
    // Calling the function proves that the written file is a working library and not merely one
    // with the right bytes.
    EXPECT_EQ(answer(), 42);
    // The error is preset to 123 so that the 0 below must have been written by the failed lookup.
    OsSetLastError(123);
    EXPECT_EQ(OsGetProcAddress(library, "QvNoSuchSymbol"), nullptr);
    EXPECT_EQ(OsGetLastError(), 0u) << "a missing symbol has no system error";
    EXPECT_TRUE(OsFreeLibrary(library));

    ASSERT_TRUE(OsPathFromPosix((m_tempDir + "/QvNoSuchFile.dll").c_str(), wide, MAX_PATH));
    EXPECT_EQ(OsLoadLibrary(wide), nullptr);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_FILE_NOT_FOUND);
}

// With the flag preset to true, the test shows that the call clears it, fails and leaves no
// steam_api.dll beside the program.
TEST_F(GcDllTest, SteamIsNotPartOfThisBuild) {
    bool flag = true;
    EXPECT_FALSE(GcSteamLoad(&flag));
    EXPECT_FALSE(flag);
    char16_t program[MAX_PATH], folder[MAX_PATH], steam[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    PathGetDir(folder, program, MAX_PATH);
    PathJoin(steam, folder, u"steam_api.dll", MAX_PATH);
    EXPECT_FALSE(TestFileExists(Posix(steam)));
}

} // namespace

} // namespace GcDllTestLocal
