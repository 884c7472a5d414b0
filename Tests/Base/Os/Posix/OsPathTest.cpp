// OsPathTest: composing, splitting and resolving paths, the POSIX boundary, and
// directory chains and file finding in a temporary tree.
#include "Base/Os/Posix/OsPath.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace OsPathTestLocal {

namespace {

// The fixed buffer takes 4096 bytes with the terminator, which is ample for the short paths
// printed in failure messages. It is not meant for text of any length.
std::string U8(const char16_t* s) {
    char out[4096];
    OsStrToNarrowCp(OS_CP_UTF8, out, s, sizeof(out));
    return out;
}

// EXPECT is used because googletest's ASSERT macros return without a value and so cannot stand in
// a function that returns one. A failed conversion marks the test as failed, but the caller still
// goes on with the returned string.
std::u16string Win(const std::string& posix) {
    char16_t out[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), out, MAX_PATH));
    return out;
}

// Filled by CaptureLog while the OsPathTree fixture has it installed. SetUp empties it, so a test
// sees only the lines logged since its own start.
std::vector<std::string> s_logLines;
bool CaptureLog(int severity, const char* text) {
    s_logLines.push_back(std::to_string(severity) + " " + text);
    return true;
}

// ---- composing and splitting ------------------------------------------------------

TEST(OsPathCompose, PathMakeTable) {
    // A null part is simply absent. The first two rows differ only in the dot of the extension and
    // give the same path, so the dot is added when it is missing and never doubled.
    struct Case {
        const char16_t *drive, *dir, *fname, *ext;
        unsigned dstChars;
        const char16_t* expected;
    } cases[] = {
        {nullptr, u"dir", u"\\name", u"txt", MAX_PATH, u"dir\\name.txt"},
        {nullptr, u"dir", u"\\name", u".txt", MAX_PATH, u"dir\\name.txt"},
        {u"C:", u"/a/b/", u"f", u"", MAX_PATH, u"C:\\a\\b\\f"},
        {u"C:", nullptr, u"\\", nullptr, MAX_PATH, u"C:\\"}, // a lone slash stays
        {u"\\\\srv\\share", u"\\dir\\", u"f.tar", u".gz", MAX_PATH, u"\\\\srv\\share\\dir\\f.tar.gz"},
        {u"C:", u"\\dir", u"name", u"ext", 8, u"C:\\dir\\"},
        {nullptr, nullptr, nullptr, nullptr, MAX_PATH, u""},
    };
    for (const Case& c : cases) {
        char16_t dst[MAX_PATH];
        // A path that does not fit is cut, not refused: with room for 8 characters the parts C:,
        // \dir, name and ext give C:\dir\, which is seven characters and the terminator.
        PathMake(dst, c.dstChars, c.drive, c.dir, c.fname, c.ext);
        // The row's index labels a failure, because the parts themselves may be null and could not
        // be turned into text.
        EXPECT_EQ(std::u16string(dst), c.expected) << (&c - cases);
    }
    char16_t drive[4] = u"C:\\";
    char16_t dst[MAX_PATH];
    EXPECT_ASSERT_DEATH(PathMake(dst, MAX_PATH, drive, nullptr, nullptr, nullptr), "!IsSlash(path[-1])");
    // The output buffer may not also be an input part: composing would overwrite the folder while
    // it is still to be read.
    EXPECT_ASSERT_DEATH(PathMake(dst, MAX_PATH, nullptr, dst, nullptr, nullptr), "path != dir");
}

TEST(OsPathCompose, PathSplitTable) {
    // In each row the four expected parts joined together give the path back unchanged, slashes
    // included. The extension starts at the last dot of the last component, so a\b.c\d has none,
    // while .profile is all extension and no name.
    struct Case {
        const char16_t* path;
        const char16_t *drive, *dir, *fname, *ext;
    } cases[] = {
        {u"\\\\srv\\share\\dir\\f.tar.gz", u"\\\\srv\\share", u"\\dir\\", u"f.tar", u".gz"},
        {u"a\\b.c\\d", u"", u"a\\b.c\\", u"d", u""},
        {u"C:x.txt", u"C:", u"", u"x", u".txt"},
        {u"C:/a/b/", u"C:", u"/a/b/", u"", u""},
        {u".profile", u"", u"", u"", u".profile"},
        {u"\\\\srv", u"", u"\\\\", u"srv", u""}, // no share: not a UNC root
    };
    for (const Case& c : cases) {
        char16_t drive[MAX_PATH], dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
        PathSplit(c.path, drive, dir, fname, ext);
        EXPECT_EQ(std::u16string(drive), c.drive) << U8(c.path);
        EXPECT_EQ(std::u16string(dir), c.dir) << U8(c.path);
        EXPECT_EQ(std::u16string(fname), c.fname) << U8(c.path);
        EXPECT_EQ(std::u16string(ext), c.ext) << U8(c.path);
    }
    // Each part keeps at most 255 characters.
    std::u16string longName(300, u'n');
    char16_t fname[MAX_PATH];
    // Null may be passed for parts the caller does not want. The name has 300 characters, so the
    // limit of 255 cuts it although the buffer's own size is not what stops it.
    PathSplit(longName.c_str(), nullptr, nullptr, fname, nullptr);
    EXPECT_EQ(StrLen(fname), 255u);
}

TEST(OsPathCompose, RelativeExtensionAndFileName) {
    // A drive letter is enough to make a path count as not relative. C:x does so even though
    // FullPathsAreLexical shows that C:rel is resolved against the current folder, so a result of
    // 0 does not mean that the path is complete.
    struct Rel {
        const char16_t* path;
        int expected;
    } rels[] = {{u"C:x", 0}, {u"x:\\", 0}, {u"", 1}, {u"\\x", 0}, {u"/x", 0}, {u"x\\y", 1}, {u".", 1}};
    for (const Rel& r : rels)
        EXPECT_EQ(PathIsRelative(r.path), r.expected) << U8(r.path);

    const char16_t* p = u"C:\\a.b\\c";
    // Without an extension the result points at the path's terminator and is not null, so callers
    // can read it as an empty string. The dot in the folder a.b must not be taken for the start of
    // an extension.
    EXPECT_EQ(PathGetExtension(p), p + StrLen(p));
    p = u"C:\\a\\f.tar.gz";
    EXPECT_EQ(std::u16string(PathGetExtension(p)), u".gz");
    // The server and share form the root, so the share's name is not handed out as a file name.
    // Only what follows the root counts.
    EXPECT_EQ(std::u16string(PathGetFileName(u"\\\\srv\\share")), u"");
    EXPECT_EQ(std::u16string(PathGetFileName(u"\\\\srv\\share\\x.txt")), u"x.txt");
    EXPECT_EQ(std::u16string(PathGetFileName(u"C:name")), u"name");
    EXPECT_EQ(std::u16string(PathGetFileName(u"a/b\\c")), u"c");
}

TEST(OsPathCompose, MakeRelativeTable) {
    // Without PATH_REL_IS_DIR the last component of the start path is a file and is dropped first.
    // From C:\a\b\file.txt the start is C:\a\b, the common part with C:\a\c\x.dat is C:\a, one
    // step up leaves b, and the result is ..\c\x.dat. With the flag, b itself is the start and the
    // result begins with a single dot.
    struct Case {
        uint32_t fromFlags;
        const char16_t* from;
        const char16_t* to;
        int result;
        const char16_t* expected;
    } cases[] = {
        {0, u"C:\\a\\b\\file.txt", u"C:\\a\\c\\x.dat", 1, u"..\\c\\x.dat"},
        {0, u"c:/A/b/file.txt", u"C:\\a\\c\\x.dat", 1, u"..\\c\\x.dat"}, // without case
        {PATH_REL_IS_DIR, u"C:\\a\\b", u"C:\\a\\b\\x.dat", 1, u".\\x.dat"},
        {0, u"C:\\a\\b\\c\\f", u"C:\\a", 1, u"..\\.."},
        {0, u"C:\\a\\f", u"C:\\b\\x", 1, u"..\\b\\x"},
        {0, u"C:\\a\\f", u"D:\\a\\x", 0, u""},
        {0, u"C:\\ab\\f", u"C:\\abc\\x", 1, u"..\\abc\\x"}, // components, not characters
    };
    for (const Case& c : cases) {
        // The old content shows that a failure clears the output: paths on two different drives
        // have no relative form, so the result is 0 and the string must be empty, not junk.
        char16_t dst[MAX_PATH] = u"junk";
        EXPECT_EQ(PathMakeRelative(dst, c.fromFlags, c.from, 0, c.to, MAX_PATH), c.result) << U8(c.to);
        EXPECT_EQ(std::u16string(dst), c.expected) << U8(c.from) << " -> " << U8(c.to);
    }
}

// ---- full paths and the boundary ----------------------------------------------------

TEST(OsPathResolve, FullPathsAreLexical) {
    // The relative rows are expected under whatever folder the test was started in, so that folder
    // is read here and not assumed.
    char16_t cwd[MAX_PATH];
    ASSERT_GT(GetDir(MAX_PATH, cwd), 0u);
    struct Case {
        const char16_t* path;
        std::u16string expected;
    } cases[] = {
        {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
        {u"c:/a//b/", u"c:\\a\\b\\"},
        {u"\\x\\..\\..\\y", u"C:\\y"},
        {u"rel\\f.txt", std::u16string(cwd) + u"\\rel\\f.txt"},
        {u"C:rel", std::u16string(cwd) + u"\\rel"},
        {u"\\\\srv\\share\\a\\..\\b", u"\\\\srv\\share\\b"},
    };
    // Dots are worked out on the text alone, as none of these folders has to exist. In \x\..\..\y
    // the first pair of dots removes x and the second has nothing left to remove at the root,
    // which gives C:\y. Doubled slashes collapse, while a slash at the end and the case of the
    // drive letter are kept.
    for (const Case& c : cases) {
        char16_t dst[MAX_PATH];
        EXPECT_EQ(PathFromString(dst, c.path, MAX_PATH), 1) << U8(c.path);
        EXPECT_EQ(std::u16string(dst), c.expected) << U8(c.path);
    }
    char16_t dst[MAX_PATH] = u"junk";
    EXPECT_EQ(PathFromString(dst, u"", MAX_PATH), 0);
    EXPECT_EQ(dst[0], 0);
    StrCopy(dst, u"junk", MAX_PATH);
    // Unlike PathMake, resolving does not cut a path that is too long. It fails and leaves an
    // empty string, so a caller cannot go on with a shortened path that names something else.
    EXPECT_EQ(PathFromString(dst, u"C:\\a\\long\\path", 8), 0); // does not fit
    EXPECT_EQ(dst[0], 0);
    char16_t same[MAX_PATH] = u"C:\\a\\..\\b";
    // Source and destination may be the same buffer, so the input must not be lost before it has
    // been read.
    EXPECT_EQ(PathFromString(same, same, MAX_PATH), 1);
    EXPECT_EQ(std::u16string(same), u"C:\\b");
}

TEST(OsPathResolve, BoundaryMapsTheDriveAndFallsBackWithoutCase) {
    const std::string root = TestTempDir();
    std::filesystem::create_directories(root + "/Data/Sub");
    ASSERT_TRUE(TestWriteFile(root + "/Data/Sub/File.TXT", "x"));
    char posix[4096];
    // Each component differs in case from the name on disk, so an exact lookup of Data, Sub and
    // File.TXT would fail at every step and only the search without case can find them.
    std::u16string win = Win(root) + u"\\data\\SUB\\file.txt";
    ASSERT_TRUE(OsPathToPosix(win.c_str(), posix, sizeof(posix)));
    EXPECT_EQ(std::string(posix), root + "/Data/Sub/File.TXT");
    // A new name keeps its case; the folders on the way are still found.
    win = Win(root) + u"\\DATA\\sub\\New.Txt";
    ASSERT_TRUE(OsPathToPosix(win.c_str(), posix, sizeof(posix)));
    EXPECT_EQ(std::string(posix), root + "/Data/Sub/New.Txt");
    EXPECT_TRUE(PathFileExists((Win(root) + u"\\DATA\\SUB\\FILE.txt").c_str()));
    EXPECT_FALSE(PathFileExists((Win(root) + u"\\data").c_str())); // a folder is no file

    ASSERT_TRUE(OsPathToPosix(u"c:\\", posix, sizeof(posix)));
    EXPECT_STREQ(posix, "/");
    // Only paths that have a place under the POSIX root can be mapped. The two refusals set
    // different errors, so a caller can tell another drive from a network share.
    EXPECT_FALSE(OsPathToPosix(u"D:\\x", posix, sizeof(posix)));
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(OsPathToPosix(u"\\\\srv\\share\\x", posix, sizeof(posix)));
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_BAD_NETPATH);
    char16_t back[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix("/home/u/Qv.exe", back, MAX_PATH));
    EXPECT_EQ(std::u16string(back), u"C:\\home\\u\\Qv.exe");
}

// A message names a file as this machine does: the POSIX path, found in its case on
// disk; a path with no POSIX form stays as given; the reason of an earlier failure
// is kept for the message's own caller.
TEST(OsPathResolve, MessagesShowThePathAsThisMachineNamesIt) {
    const std::string root = TestTempDir();
    std::filesystem::create_directories(root + "/Caf\xC3\xA9");
    // The second row mixes both rules: the folder is found on disk and shown with its capital C,
    // while the log file does not exist and keeps the name it was given.
    const struct {
        std::u16string path;
        std::string shown; // UTF-8
    } cases[] = {
        {Win(root) + u"\\Qv.dat", root + "/Qv.dat"},
        {Win(root) + u"\\caf\u00e9\\NetworkDiag.log", root + "/Caf\xC3\xA9/NetworkDiag.log"},
        {u"D:\\elsewhere\\x.log", "D:\\elsewhere\\x.log"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        char16_t shown[OS_PATH_SHOWN_CHARS];
        // This error is set as a marker. Looking up names that do not exist can fail inside the
        // call, and the marker must still be there afterwards.
        OsSetLastError(OS_ERROR_ACCESS_DENIED);
        OsPathForMessage(c.path.c_str(), shown, OS_PATH_SHOWN_CHARS);
        // Three bytes for each UTF-16 unit is the most UTF-8 can need, since a surrogate pair
        // takes four bytes for its two units.
        char narrow[OS_PATH_SHOWN_CHARS * 3];
        OsStrToNarrowCp(OS_CP_UTF8, narrow, shown, sizeof(narrow));
        EXPECT_EQ(std::string(narrow), c.shown);
        EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_ACCESS_DENIED);
    }
}

// Bytes of a name that are not UTF-8 survive the trip into the program's UTF-16 and
// back unchanged; valid UTF-8 never becomes a lone surrogate.
TEST(OsPathResolve, NamesThatAreNotUtf8RoundTripByteForByte) {
    // A byte that cannot be decoded becomes the unit 0xDC00 plus its value, so 0xFF turns into
    // 0xDCFF. Every byte of a bad sequence is mapped singly; the overlong slash thus becomes
    // 0xDCC0 and 0xDCAF and never a separator. Some literals are split in two because a hex escape
    // would otherwise take the following b as another digit.
    struct Case {
        const char* what;
        std::string name;
        const char16_t* wide; // null: not checked
    } cases[] = {
        {"a lone 0xFF", "r\xFF", u"r\xDCFF"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         u"a\xDC80"
         u"b"},
        {"a cut sequence", "\xE2\x82", u"\xDCE2\xDC82"},
        {"an overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", nullptr},
        {"valid two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        {"valid text beside a bad byte", "\xC3\xA9\xFF\xC3\xA9", u"\u00E9\xDCFF\u00E9"},
        {"Windows-1252 text", "caf\xE9 na\xEFve", u"caf\xDCE9 na\xDCEFve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name stands once as a folder and once at the end, so a cut sequence is tried both
        // before a slash and before the terminator. Neither may be swallowed as a missing
        // continuation byte.
        const std::string posix = "/nowhere-" + c.name + "/" + c.name;
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        if (c.wide) {
            EXPECT_EQ(std::u16string(wide), u"C:\\nowhere-" + std::u16string(c.wide) + u"\\" + c.wide);
        }
        char back[4096];
        ASSERT_TRUE(OsPathToPosix(wide, back, sizeof(back)));
        EXPECT_EQ(std::string(back), posix);
    }
    // A lone surrogate no POSIX name maps to is written as U+FFFD, not dropped.
    char back[64];
    // 0xD800 lies outside the range 0xDC80 to 0xDCFF that stands for raw bytes, so there is no
    // original byte to restore.
    ASSERT_TRUE(OsPathToPosix(u"\\x\xD800y", back, sizeof(back)));
    EXPECT_EQ(std::string(back), "/x\xEF\xBF\xBDy");
}

// The root QV_ROOT names is made when missing; one that cannot be a folder is
// refused with its reason, and nothing is made in its place.
TEST(OsPathResolve, MachineRootIsMadeOrRefusedWithItsReason) {
    const std::string base = TestTempDir();
    ASSERT_TRUE(TestWriteFile(base + "/file", "x"));
    // The order of the rows matters: the second one needs the folder base/new, which the first one
    // creates as a missing parent. ENOTDIR is expected both when the root itself is a file and
    // when one of its parents is.
    struct Case {
        const char* what;
        std::string root;
        int error; // 0: usable
    } cases[] = {
        {"missing, with missing parents", base + "/new/deeper/root", 0},
        {"existing, with a trailing slash", base + "/new/", 0},
        {"a regular file", base + "/file", ENOTDIR},
        {"under a regular file", base + "/file/root", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("QV_ROOT", c.root.c_str(), 1);
        char root[4096];
        // A start value of -1 is neither success nor an expected reason, so the check below proves
        // that the call wrote the error in both outcomes.
        int error = -1;
        EXPECT_EQ(OsPathPrepareMachineRoot(root, sizeof(root), &error), c.error == 0);
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            EXPECT_TRUE(std::filesystem::is_directory(c.root));
        }
    }
    std::string content;
    // Refusing the file as a root must not have replaced or emptied it.
    ASSERT_TRUE(TestReadFile(base + "/file", &content));
    EXPECT_EQ(content, "x");
    setenv("QV_ROOT", "", 1);
    char root[16];
    int error = -1;
    EXPECT_TRUE(OsPathPrepareMachineRoot(root, sizeof(root), &error)) << "no root set: nothing to do";
    // The environment belongs to the whole process, so the root is pointed at the test's folder
    // again instead of being left empty for whatever runs next.
    setenv("QV_ROOT", base.c_str(), 1);
}

// A death test's child runs the test again from its start: it must write in a folder
// of its own, inside the test's (removed with it), with the machine root there too;
// never in the file system's root, where children running side by side would meet.
TEST(OsPathResolve, ADeathTestChildWorksInItsOwnFolderInsideTheTests) {
    ASSERT_FALSE(TestTempDir().empty());
    // The child's folder lies in the folder of the test process that started it.
    EXPECT_EXIT(
        {
            const std::filesystem::path own = TestTempDir();
            const std::string container = own.parent_path().filename().string();
            const std::string prefix = "qvtest." + std::to_string((int)getppid()) + ".";
            const bool inside = container.compare(0, prefix.size(), prefix) == 0;
            char root[4096];
            const bool rooted = OsPathGetMachineRoot(root, sizeof(root)) && own.string() == root;
            const bool usable = TestWriteFile(own.string() + "/probe", "x");
            fprintf(stderr, "inside=%d rooted=%d usable=%d\n", inside, rooted, usable);
            _exit(inside && rooted && usable ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "inside=1 rooted=1 usable=1");
}

// Resolving against a folder must not move the process's current directory:
// threads resolving relative paths at the same time would see the wrong folder.
TEST(OsPathResolve, InDirNeverChangesTheCurrentDirectory) {
    char16_t cwd[MAX_PATH];
    ASSERT_GT(GetDir(MAX_PATH, cwd), 0u);
    const std::u16string expectedHere = std::u16string(cwd) + u"\\rel\\x.dat";
    const std::u16string base = Win(TestTempDir()) + u"\\base";
    const std::u16string expectedThere = base + u"\\rel\\x.dat";
    // Both values are shared between the main thread and the workers without a lock, so they have
    // to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // The workers keep resolving a relative name while the loop below resolves the same name
    // against another folder. If that call switched the current directory even for a moment, a
    // worker could get base\rel\x.dat and would count it as wrong.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                char16_t dst[MAX_PATH];
                if (!PathFromString(dst, u"rel\\x.dat", MAX_PATH) || expectedHere != dst)
                    ++wrong;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        char16_t dst[MAX_PATH];
        ASSERT_EQ(PathFromStringInDir(dst, u"rel\\x.dat", MAX_PATH, base.c_str()), 1);
        ASSERT_EQ(std::u16string(dst), expectedThere);
    }
    // The workers run until they see this flag, so it must be set before the joins or they would
    // never return.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // The workers could miss a short switch, so the current folder is also compared once they have
    // ended. This catches a change that was never undone.
    char16_t after[MAX_PATH];
    GetDir(MAX_PATH, after);
    EXPECT_EQ(std::u16string(after), std::u16string(cwd));

    char16_t dst[MAX_PATH];
    // The given folder matters only for relative names: a full path ignores it, and a folder that
    // is itself relative is first resolved against the current one, so sub in rel ends up under
    // the current folder.
    EXPECT_EQ(PathFromStringInDir(dst, u"..\\y", MAX_PATH, u"C:\\a\\b"), 1);
    EXPECT_EQ(std::u16string(dst), u"C:\\a\\y");
    EXPECT_EQ(PathFromStringInDir(dst, u"C:\\abs", MAX_PATH, u"C:\\a\\b"), 1);
    EXPECT_EQ(std::u16string(dst), u"C:\\abs");
    EXPECT_EQ(PathFromStringInDir(dst, u"sub", MAX_PATH, u"rel"), 1);
    EXPECT_EQ(std::u16string(dst), std::u16string(cwd) + u"\\rel\\sub");
}

// ---- directories and finding files in a temporary tree --------------------------------

class OsPathTree : public ::testing::Test {
protected:
    // The hook is swapped for the length of one test, and the previous one is kept so that
    // TearDown can put it back.
    void SetUp() override {
        m_root = Win(TestTempDir());
        m_previousHook = OsSetLogSeamHook(CaptureLog);
        s_logLines.clear();
    }
    void TearDown() override { OsSetLogSeamHook(m_previousHook); }
    // P and X name the same place in the two notations: P goes to the functions under test, and X
    // lets the standard library prepare the tree and check the result independently.
    std::u16string P(const char16_t* rel) { return m_root + u"\\" + rel; }
    std::string X(const char* rel) { return TestTempDir() + "/" + rel; }

    std::u16string m_root;
    OsLogSeamHook m_previousHook = nullptr;
};

// Without PATH_CREATE_SYSTEM_ERROR the result is a small code of the function's own: 0 for a
// folder that was made or is already there, 1 for a missing parent, 3 for a file in the way and 4
// for an existing folder the caller did not want. With the flag the system's error is returned
// instead.
TEST_F(OsPathTree, CreateDirectoryResults) {
    EXPECT_EQ(PathCreateDirectory(P(u"x\\y\\z").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(X("x/y/z")));
    EXPECT_EQ(PathCreateDirectory(P(u"x\\y\\z").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_EQ(PathCreateDirectory(P(u"x\\y\\z").c_str(), PATH_CREATE_PARENTS | PATH_CREATE_EXIST_ERROR), 4u);
    EXPECT_EQ(PathCreateDirectory(P(u"x\\y\\z").c_str(), PATH_CREATE_SYSTEM_ERROR), 0u);
    EXPECT_EQ(PathCreateDirectory(P(u"x\\y\\z").c_str(), PATH_CREATE_SYSTEM_ERROR | PATH_CREATE_EXIST_ERROR),
              (uint32_t)OS_ERROR_ALREADY_EXISTS);
    // Only the last folder without flag 1.
    EXPECT_EQ(PathCreateDirectory(P(u"p\\q").c_str(), 0), 1u);
    EXPECT_EQ(PathCreateDirectory(P(u"p\\q").c_str(), PATH_CREATE_SYSTEM_ERROR), (uint32_t)OS_ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(TestWriteFile(X("file"), "x"));
    EXPECT_EQ(PathCreateDirectory(P(u"file").c_str(), 0), 3u);
    // With PATH_CREATE_IS_FILE the last component is taken as a file name and left out, so only f
    // and g are made.
    EXPECT_EQ(PathCreateDirectory(P(u"f\\g\\name.txt").c_str(), PATH_CREATE_PARENTS | PATH_CREATE_IS_FILE), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(X("f/g")));
    EXPECT_FALSE(std::filesystem::exists(X("f/g/name.txt")));
}

TEST_F(OsPathTree, RemoveDirectoryWithParents) {
    ASSERT_TRUE(TestWriteFile(X("keep.txt"), "x"));
    std::filesystem::create_directories(X("a/b/c"));
    std::filesystem::create_directories(X("a/other"));
    // Without flags only the named folder goes, even though b is empty afterwards.
    PathRemoveDirectory(P(u"a\\b\\c").c_str(), 0);
    EXPECT_FALSE(std::filesystem::exists(X("a/b/c")));
    EXPECT_TRUE(std::filesystem::exists(X("a/b")));
    std::filesystem::create_directories(X("a/b/c"));
    // The file name is dropped first and need not exist. Then c is removed, then b, which has
    // become empty, and the walk ends at a because it still holds other.
    PathRemoveDirectory(P(u"a\\b\\c\\file.txt").c_str(), PATH_REMOVE_PARENTS | PATH_REMOVE_IS_FILE);
    EXPECT_FALSE(std::filesystem::exists(X("a/b")));
    EXPECT_TRUE(std::filesystem::exists(X("a/other"))); // a is not empty: the walk stops
    EXPECT_TRUE(std::filesystem::exists(X("keep.txt")));
    // A link to a folder is not removed as a folder, nor is the folder behind it.
    std::filesystem::create_directories(X("target"));
    std::filesystem::create_directory_symlink(X("target"), X("link"));
    PathRemoveDirectory(P(u"link").c_str(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(X("link")));
    EXPECT_TRUE(std::filesystem::exists(X("target")));
}

// The context is the vector that the caller handed to PathFindFilesProc. The path is copied into a
// string of its own, so the results remain valid after the search has ended.
void Collect(void* context, const PathFindEntry& entry) {
    ((std::vector<std::pair<std::u16string, uint32_t>>*)context)->push_back({entry.path, entry.kind});
}

TEST_F(OsPathTree, FindFilesRecursesWithTheHiddenAndDirectoryRules) {
    std::filesystem::create_directories(X("d/sub/deep"));
    std::filesystem::create_directories(X("d/.hid"));
    ASSERT_TRUE(TestWriteFile(X("d/a.txt"), "1"));
    ASSERT_TRUE(TestWriteFile(X("d/b.TXT"), "22"));
    ASSERT_TRUE(TestWriteFile(X("d/c.dat"), "3"));
    ASSERT_TRUE(TestWriteFile(X("d/.h.txt"), "4"));
    ASSERT_TRUE(TestWriteFile(X("d/sub/e.txt"), "5"));
    ASSERT_TRUE(TestWriteFile(X("d/sub/deep/f.txt"), "6"));
    ASSERT_TRUE(TestWriteFile(X("d/.hid/g.txt"), "7"));
    std::u16string d = P(u"d");
    // The results are sorted because a directory is read in no guaranteed order. The expected
    // lists are therefore written in the order of their UTF-16 units, with names that start with a
    // dot first.
    auto find = [&](const std::u16string& pattern, uint32_t flags) {
        std::vector<std::pair<std::u16string, uint32_t>> found;
        PathFindFilesProc(pattern.c_str(), flags, Collect, &found);
        std::sort(found.begin(), found.end());
        return found;
    };
    using R = std::vector<std::pair<std::u16string, uint32_t>>;
    // The extension matches without case, which lets b.TXT in, and .h.txt is left out because
    // hidden entries must be asked for.
    EXPECT_EQ(find(d + u"\\*.txt", PATH_FIND_FILES),
              (R{{d + u"\\a.txt", PATH_KIND_FILE}, {d + u"\\b.TXT", PATH_KIND_FILE}}));
    // Recursion does not enter .hid without PATH_FIND_HIDDEN, so g.txt is missing although its own
    // name is not hidden.
    EXPECT_EQ(find(d + u"\\*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE),
              (R{{d + u"\\a.txt", 1}, {d + u"\\b.TXT", 1}, {d + u"\\sub\\deep\\f.txt", 1}, {d + u"\\sub\\e.txt", 1}}));
    // A doubled star recurses without PATH_FIND_RECURSE. The hidden mark describes only the
    // entry's own name, so g.txt inside .hid is reported as a plain file.
    EXPECT_EQ(find(d + u"\\**.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN),
              (R{{d + u"\\.h.txt", PATH_KIND_FILE | PATH_KIND_HIDDEN},
                 {d + u"\\.hid\\g.txt", PATH_KIND_FILE},
                 {d + u"\\a.txt", 1},
                 {d + u"\\b.TXT", 1},
                 {d + u"\\sub\\deep\\f.txt", 1},
                 {d + u"\\sub\\e.txt", 1}}));
    EXPECT_EQ(find(d + u"\\*", PATH_FIND_DIRS | PATH_FIND_HIDDEN),
              (R{{d + u"\\.hid", PATH_KIND_DIR | PATH_KIND_HIDDEN}, {d + u"\\sub", PATH_KIND_DIR}}));
    // The four are a.txt, b.TXT, c.dat and sub; the two hidden entries are not counted.
    EXPECT_EQ(find(d + u"\\*.*", PATH_FIND_FILES | PATH_FIND_DIRS).size(), 4u); // "*.*" takes "sub" too
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, (d + u"\\sub\\*.txt").c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    EXPECT_GE(entries.m_chunkSize, 64u);
    ASSERT_EQ(entries.Count(), 2u);
    // The two files found, e.txt and f.txt, hold one byte each, so the sum is right in whichever
    // order they come.
    EXPECT_EQ(entries[0].fileSize + entries[1].fileSize, 2u);
    EXPECT_TRUE(find(P(u"missing\\*.txt"), PATH_FIND_FILES).empty());
    EXPECT_TRUE(find(d + u"\\*.none", PATH_FIND_FILES).empty());
    EXPECT_TRUE(s_logLines.empty()); // not-found is no error
    // A drive that has no POSIX form behaves like an empty folder and is not logged either.
    EXPECT_TRUE(find(u"D:\\*.txt", PATH_FIND_FILES).empty());
    EXPECT_TRUE(s_logLines.empty());
}

TEST_F(OsPathTree, NamesOutsideTheActiveCodePageRoundTrip) {
    // Code page 1252 has no Japanese characters and no emoji, so the name survives only if file
    // names do not pass through the active code page.
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_1252));
    const char16_t* name = u"\u65E5\u672C\u8A9E-\U0001F600-\u00E9.txt";
    std::u16string path = P(name);
    OsFile f = OsCreateFile(path.c_str(), OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_NEW, 0, OS_INVALID_FILE);
    ASSERT_NE(f, OS_INVALID_FILE);
    OsCloseFile(f);
    std::vector<std::pair<std::u16string, uint32_t>> found;
    PathFindFilesProc(P(u"*.txt").c_str(), PATH_FIND_FILES, Collect, &found);
    // Set back before the checks below, because a failing ASSERT leaves the test at once.
    OsStrSetCodePage(OS_CP_UTF8);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, path);
    EXPECT_TRUE(PathFileExists(found[0].first.c_str()));
    EXPECT_TRUE(PathDeleteFile(path.c_str()));
    EXPECT_FALSE(PathFileExists(path.c_str()));
}

TEST_F(OsPathTree, FoldersLieUnderTheRoot) {
    char16_t temp[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    EXPECT_EQ(std::u16string(temp), P(u"tmp\\"));
    EXPECT_TRUE(std::filesystem::is_directory(X("tmp")));
    char16_t small[5];
    // This path is cut to the buffer: four characters and the terminator fit. The expected text
    // relies on the test's root lying under a folder whose name starts with t, such as /tmp.
    PathGetTempDir(small, 5);
    EXPECT_EQ(std::u16string(small), u"C:\\t");

    char16_t docs[MAX_PATH];
    unsigned length = PathGetPersonalDir(docs, MAX_PATH);
    EXPECT_EQ(length, StrLen(docs));
    EXPECT_EQ(std::u16string(docs), P(u"Documents"));
    EXPECT_TRUE(std::filesystem::is_directory(X("Documents")));
    // A buffer shorter than MAX_PATH is a caller's mistake and stops at an assertion, whereas
    // PathGetTempDir takes a small one and cuts.
    EXPECT_ASSERT_DEATH(PathGetPersonalDir(docs, 100), "chars>=MAX_PATH");

    char16_t program[MAX_PATH], module[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    PathGetModuleFile(module, MAX_PATH);
    EXPECT_EQ(std::u16string(program), std::u16string(module));
    // One character more than the root is compared, so the separator is included and a
    // neighbouring folder whose name merely starts like the root would not pass.
    EXPECT_EQ(StrCmp(program, (m_root + u"\\").c_str(), (unsigned)m_root.size() + 1), 0);

    // The call below moves the current directory of the whole process, so the old one is saved
    // here and restored at the end.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    OsSetCurrentDirToProgramDir();
    char now[4096];
    ASSERT_TRUE(getcwd(now, sizeof(now)));
    EXPECT_EQ(std::string(now), TestTempDir());
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace

} // namespace OsPathTestLocal
