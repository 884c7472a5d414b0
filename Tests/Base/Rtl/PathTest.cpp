// PathTest: the portable path operations.
#include "Base/Rtl/Path.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <string>

namespace PathTestLocal {

namespace {

// Each row runs one operation and compares the whole string. b is null in rows whose operation
// takes no second argument, and a failure prints the operation as its enum number, so kStrip shows
// as 3.
TEST(Path, OperationsTable) {
    enum Op { kJoin, kDir, kName, kStrip, kSetExt, kDefaultExt };
    struct Case {
        Op op;
        const char16_t* a;
        const char16_t* b;
        // Capacity in characters, terminator included: with 6, joining C:\games and x.dat keeps
        // only the five characters C:\ga.
        unsigned dstChars;
        const char16_t* expected;
    } cases[] = {
        {kJoin, u"C:\\games\\", u"x.dat", MAX_PATH, u"C:\\games\\x.dat"},
        {kJoin, u"C:\\games", u"x.dat", MAX_PATH, u"C:\\games\\x.dat"},
        {kJoin, u"c:/a", u"/b", MAX_PATH, u"c:\\a\\b"},
        {kJoin, u"", u"x.dat", MAX_PATH, u"x.dat"},
        {kJoin, u"C:\\games", u"x.dat", 6, u"C:\\ga"},
        {kDir, u"name.ext", nullptr, MAX_PATH, u""},
        {kDir, u"C:\\a\\b.c\\d.e", nullptr, MAX_PATH, u"C:\\a\\b.c\\"},
        {kDir, u"\\\\srv\\share\\f.txt", nullptr, MAX_PATH, u"\\\\srv\\share\\"},
        {kName, u"C:\\dir\\", nullptr, MAX_PATH, u""},
        {kName, u"C:/dir/a.tar.gz", nullptr, MAX_PATH, u"a.tar.gz"},
        {kStrip, u"C:\\dir\\a.tar.gz", nullptr, MAX_PATH, u"C:\\dir\\a.tar"},
        {kStrip, u"a.b\\c", nullptr, MAX_PATH, u"a.b\\c"},
        {kSetExt, u"a.b\\c", u"txt", MAX_PATH, u"a.b\\c.txt"},
        {kSetExt, u"x.dat", u".log", MAX_PATH, u"x.log"},
        {kSetExt, u"x.dat", u"", MAX_PATH, u"x"},
        {kDefaultExt, u"log", u".log", MAX_PATH, u"log.log"},
        {kDefaultExt, u"a.txt", u".log", MAX_PATH, u"a.txt"},
    };
    for (const Case& c : cases) {
        // Left uninitialised, so an operation has to write the terminator itself even when its
        // result is empty, as kDir does for name.ext.
        char16_t dst[MAX_PATH];
        switch (c.op) {
            case kJoin:
                PathJoin(dst, c.a, c.b, c.dstChars);
                break;
            case kDir:
                PathGetDir(dst, c.a, c.dstChars);
                break;
            case kName:
                PathGetName(dst, c.a, c.dstChars);
                break;
            // Only a dot after the last separator starts an extension: a.tar.gz loses .gz, while
            // a.b\c stays whole because its dot belongs to the folder.
            case kStrip:
                PathStripExt(dst, c.a, c.dstChars);
                break;
            // The extension may come with or without its dot, and an empty one removes the old
            // extension, so x.dat becomes x.
            case kSetExt:
                PathSetExt(dst, c.a, c.b, c.dstChars);
                break;
            case kDefaultExt:
                PathDefaultExt(dst, c.a, c.b, c.dstChars);
                break;
        }
        // c has to be a reference into the table, since the row index comes from subtracting
        // addresses.
        EXPECT_EQ(std::u16string(dst), c.expected) << "op " << c.op << " case " << (&c - cases);
    }
}

// Each call starts from the result the one before left in the same buffer, so the order of the
// three calls matters.
TEST(Path, DestinationMayBeTheSource) {
    char16_t path[MAX_PATH] = u"C:\\games";
    PathJoin(path, path, u"x.dat", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\games\\x.dat");
    PathSetExt(path, path, u"log", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\games\\x.log");
    PathGetDir(path, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\games\\");
    // Here the second part shares the destination, so copying C:\a in first would overwrite /b
    // before it was read.
    char16_t name[MAX_PATH] = u"/b";
    PathJoin(name, u"C:\\a", name, MAX_PATH);
    EXPECT_EQ(std::u16string(name), u"C:\\a\\b");
}

// Each call breaks one precondition, and the quoted text names the condition expected in the
// failure output.
TEST(Path, MissingArgumentsAreFatal) {
    char16_t dst[8];
    EXPECT_ASSERT_DEATH(PathGetDir(nullptr, u"x", 8), "dst");
    EXPECT_ASSERT_DEATH(PathGetDir(dst, nullptr, 8), "src");
    EXPECT_ASSERT_DEATH(PathGetDir(dst, u"x", 0), "dstChars");
    // Unlike PathJoin with its second part, PathSetExt refuses a destination that is also the
    // extension.
    char16_t ext[8] = u"txt";
    EXPECT_ASSERT_DEATH(PathSetExt(ext, u"a", ext, 8), "dst != ext");
}

TEST(Path, ProgramDirIsTheFolderOfTheProgramUnderTheRoot) {
    char16_t dir[MAX_PATH], file[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    PathGetProgramFile(file, MAX_PATH);
    // Stops here on an empty folder, because the next line would then index before the start of
    // the buffer.
    ASSERT_NE(dir[0], 0);
    EXPECT_EQ(dir[StrLen(dir) - 1], u'\\');
    // Comparing only the folder's length makes this a prefix check; the program's file name
    // follows it.
    EXPECT_EQ(StrCmp(file, dir, StrLen(dir)), 0);
    // With QV_ROOT set, the program's folder lies under it.
    char16_t root[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(TestTempDir().c_str(), root, MAX_PATH));
    EXPECT_EQ(StrCmpI(dir, root, StrLen(root)), 0) << std::string(dir, dir + StrLen(dir));
}

} // namespace

} // namespace PathTestLocal
