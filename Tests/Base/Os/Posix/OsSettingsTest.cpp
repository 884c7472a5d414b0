// OsSettings: the x87 precision control and the once-only user-data folder.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <bit>
#include <filesystem>

namespace OsSettingsTestLocal {

namespace {

TEST(OsFpuPrecision, SamePrecisionLeavesTheControlWord) {
    uint16_t before = OsGetFpuControlWord();
    uint32_t current = before & OS_FPU_PRECISION_MASK;
    // Bits outside the precision field are ignored.
    EXPECT_EQ(current, OsSetFpuPrecision(current | 0xFC00));
    EXPECT_EQ(before, OsGetFpuControlWord());
}

TEST(OsFpuPrecision, ChangesOnlyThePrecisionField) {
    uint16_t before = OsGetFpuControlWord();
    uint32_t original = before & OS_FPU_PRECISION_MASK;
    const uint32_t precisions[] = {OS_FPU_PRECISION_24, OS_FPU_PRECISION_53, OS_FPU_PRECISION_64};
    uint32_t expectedFormer = original;
    for (uint32_t p : precisions) {
        EXPECT_EQ(expectedFormer, OsSetFpuPrecision(p));
        uint16_t now = OsGetFpuControlWord();
        EXPECT_EQ(p, now & OS_FPU_PRECISION_MASK);
        EXPECT_EQ(before & ~OS_FPU_PRECISION_MASK, now & ~OS_FPU_PRECISION_MASK);
        expectedFormer = p;
    }
    // Single precision on the x87 leaves the program's SSE arithmetic alone.
    OsSetFpuPrecision(OS_FPU_PRECISION_24);
    volatile double one = 1.0;
    volatile double third = one / 3.0;
    EXPECT_EQ(0x3FD5555555555555ull, std::bit_cast<uint64_t>((double)third));
    OsSetFpuPrecision(original);
    EXPECT_EQ(before, OsGetFpuControlWord());
}

// The user-data folder is set once per process, so each case runs in a child
// process of its own (a fresh start-up) and reports through its exit code.
namespace userdata {

std::u16string WindowsPath(const std::string& posix) {
    char16_t path[MAX_PATH];
    if (!OsPathFromPosix(posix.c_str(), path, MAX_PATH))
        return u"";
    return path;
}

bool IsDirectory(const std::u16string& path) {
    char posix[1024];
    return OsPathToPosix(path.c_str(), posix, sizeof(posix)) && std::filesystem::is_directory(posix);
}

std::u16string Read(unsigned chars = MAX_PATH) {
    char16_t path[MAX_PATH] = u"untouched";
    OsGetUserDataDir(path, chars);
    return path;
}

// 0 when all holds, else the number of the first broken check.
int SetThenSetAgain() {
    std::u16string first = WindowsPath(TestTempDir() + "/data/one");
    std::u16string second = WindowsPath(TestTempDir() + "/data/two");
    OsSetUserDataDir(first.c_str());
    if (!IsDirectory(first))
        return 2; // created with its parents
    OsSetUserDataDir(second.c_str());
    if (Read() != first)
        return 3;
    if (IsDirectory(second))
        return 4;
    if (Read(4) != first.substr(0, 3))
        return 5; // cut to the buffer, terminated
    return 0;
}

int DefaultThenSet() {
    std::u16string defaulted = Read();
    char16_t programDir[MAX_PATH];
    PathGetProgramDir(programDir, MAX_PATH);
    if (defaulted.empty() || defaulted.compare(0, StrLen(programDir), programDir) != 0)
        return 2;
    if (!IsDirectory(defaulted))
        return 3;
    std::u16string later = WindowsPath(TestTempDir() + "/later");
    OsSetUserDataDir(later.c_str());
    if (Read() != defaulted)
        return 4;
    if (IsDirectory(later))
        return 5;
    return 0;
}

TEST(OsUserDataDir, SetOnceThenNeverChanged) {
    EXPECT_EXIT(exit(SetThenSetAgain()), ::testing::ExitedWithCode(0), "");
}

TEST(OsUserDataDir, ReadBeforeSetDefaultsToProgramFolderForGood) {
    EXPECT_EXIT(exit(DefaultThenSet()), ::testing::ExitedWithCode(0), "");
}

} // namespace userdata

} // namespace

} // namespace OsSettingsTestLocal
