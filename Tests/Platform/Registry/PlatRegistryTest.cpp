// Tests of the file-backed registry: key and value semantics of the system calls
// (case, sizes, deleted keys, access rights, keys with sub-keys), the machine hive's
// read-only switch, damaged hive files (loaded as far as intact, kept aside on the
// next change), values shared between processes, and a writer process killed with
// SIGKILL at random moments, which must leave an intact tree holding everything it
// reported written.
#include "Platform/Registry/PlatRegistry.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PlatRegistryTestLocal {

namespace {

// Carries the parent's test folder to a child process; SpawnChild sets it and UseParentFolder
// reads it.
const char* kDirVar = "QV_TEST_REGISTRY_DIR";

std::u16string Read(PlatHKey key, const char16_t* name) {
    char16_t buffer[256] = {};
    uint32_t type = 0, bytes = sizeof(buffer);
    if (PlatRegQueryValue(key, name, &type, buffer, &bytes) != PLAT_REG_SUCCESS || type != PLAT_REG_SZ)
        return u"<none>";
    return std::u16string(buffer);
}

// The size is in bytes and includes the terminator: "hello" is stored as 2 * (5 + 1) = 12 bytes.
int32_t Write(PlatHKey key, const char16_t* name, const std::u16string& text) {
    return PlatRegSetValue(key, name, PLAT_REG_SZ, text.c_str(), (uint32_t)(2 * (text.size() + 1)));
}

// Opens the key if it already exists and makes it, with any missing parents, if not. A failure is
// recorded but the test goes on with a null handle. The caller closes the key.
PlatHKey Create(PlatHKey root, const char16_t* path, uint32_t access = PLAT_KEY_ALL_ACCESS) {
    PlatHKey key = nullptr;
    uint32_t disposition = 0;
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegCreateKey(root, path, access, &key, &disposition));
    return key;
}

std::string HivePath(PlatHKey root) {
    char path[4096];
    EXPECT_TRUE(PlatRegGetHivePath(root, path, sizeof(path)));
    return path;
}

// Starts this test binary again running one disabled child test, with the parent's
// folder in kDirVar.
pid_t SpawnChild(const char* test, const std::vector<std::string>& extraEnv = {}) {
    // Copies the environment without an inherited kDirVar, so the child finds just the one
    // definition added below.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, kDirVar, strlen(kDirVar)) != 0)
            env.push_back(*e);
    env.push_back(std::string(kDirVar) + "=" + TestTempDir());
    for (const std::string& e : extraEnv)
        env.push_back(e);
    // These pointers lead into the strings of "env", so that list must be complete first; a later
    // push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // The child tests carry the DISABLED_ prefix to keep them out of normal runs, so the child
    // needs both the filter and the flag that allows disabled tests.
    std::string filter = std::string("--gtest_filter=PlatRegistryChild.") + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()));
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    // A test binary exits with 0 when its tests passed; -1 stands for a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child works on the parent's registry.
void UseParentFolder() {
    // Both children call this before their first registry call, so that every key they touch
    // belongs to the parent's tree.
    const char* dir = getenv(kDirVar);
    ASSERT_NE(nullptr, dir);
    setenv("QV_ROOT", dir, 1);
}

// The blob of a generation: its number first, then bytes that follow from it, so a
// mixture of two generations shows.
std::vector<uint8_t> Blob(uint32_t generation) {
    // The length changes with the generation too: 1 gives 65537 bytes, 2 gives 65538, and 4096 is
    // back at 65536. A blob with a wrong tail therefore also shows by its size.
    std::vector<uint8_t> blob(64 * 1024 + generation % 4096);
    memcpy(blob.data(), &generation, 4);
    // Unsigned arithmetic wraps in a defined way, so parent and child compute the same bytes from
    // the same number.
    uint32_t x = generation * 2654435761u + 1;
    for (size_t i = 4; i < blob.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        blob[i] = (uint8_t)(x >> 24);
    }
    return blob;
}

class PlatRegistryTest : public ::testing::Test {
protected:
    // The switch holds for the whole process, and a failed ASSERT leaves a test before its own
    // reset, so it is turned off here as well.
    void TearDown() override { PlatRegSetMachineReadOnly(false); }
};

TEST_F(PlatRegistryTest, KeysAndValuesKeepTheirCaseAndMatchWithoutIt) {
    PlatHKey key = Create(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun");
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(PLAT_REG_SUCCESS, Write(key, u"Path", u"C:\\Games\\Veldrun"));
    // The same name in other letters must replace the first value, not add a second one.
    EXPECT_EQ(PLAT_REG_SUCCESS, Write(key, u"PATH", u"C:\\Other"));
    PlatRegCloseKey(key);

    PlatHKey again = nullptr;
    uint32_t disposition = 0;
    // The path differs from the one created in case, has a doubled backslash and ends in one, yet
    // it must lead to the same key. The disposition proves that nothing new was made.
    ASSERT_EQ(PLAT_REG_SUCCESS,
              PlatRegCreateKey(PLAT_HKEY_CURRENT_USER, u"SOFTWARE\\\\veldrun\\", PLAT_KEY_READ, &again, &disposition));
    EXPECT_EQ(PLAT_REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ(std::u16string(u"C:\\Other"), Read(again, u"path"));
    PlatRegCloseKey(again);
    // The machine hive is another tree.
    PlatHKey machine = nullptr;
    EXPECT_EQ(PLAT_REG_ERROR_FILE_NOT_FOUND,
              PlatRegOpenKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Veldrun", PLAT_KEY_READ, &machine));
    EXPECT_EQ(nullptr, machine);
}

TEST_F(PlatRegistryTest, QueryReportsSizesAndShortBuffers) {
    PlatHKey key = Create(PLAT_HKEY_CURRENT_USER, u"Software\\Sizes");
    const uint32_t dword = 0x01020304;
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegSetValue(key, u"d", PLAT_REG_DWORD, &dword, 4));
    // A null name and the empty name asked for below mean the same value, and a value of 0 bytes
    // may come with a null data pointer.
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegSetValue(key, nullptr, PLAT_REG_BINARY, nullptr, 0)); // the default value
    uint32_t type = 0, bytes = 0;
    // Without a buffer the query succeeds and reports just the type and the size.
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegQueryValue(key, u"d", &type, nullptr, &bytes));
    EXPECT_EQ(PLAT_REG_DWORD, type);
    EXPECT_EQ(4u, bytes);
    uint8_t small[3];
    bytes = sizeof(small);
    // Three bytes of room for a four-byte value: the call fails but still sets "bytes" to the 4 it
    // needs.
    EXPECT_EQ(PLAT_REG_ERROR_MORE_DATA, PlatRegQueryValue(key, u"d", &type, small, &bytes));
    EXPECT_EQ(4u, bytes);
    uint32_t read = 0;
    bytes = 4;
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegQueryValue(key, u"D", nullptr, &read, &bytes));
    EXPECT_EQ(dword, read);
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegQueryValue(key, u"", &type, nullptr, &bytes));
    EXPECT_EQ(PLAT_REG_BINARY, type);
    EXPECT_EQ(0u, bytes);
    EXPECT_EQ(PLAT_REG_ERROR_FILE_NOT_FOUND, PlatRegQueryValue(key, u"missing", &type, nullptr, &bytes));
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegDeleteValue(key, u"d"));
    EXPECT_EQ(PLAT_REG_ERROR_FILE_NOT_FOUND, PlatRegDeleteValue(key, u"d"));
    PlatRegCloseKey(key);
}

TEST_F(PlatRegistryTest, KeyWithSubKeysIsNotDeleted) {
    PlatHKey leaf = Create(PLAT_HKEY_CURRENT_USER, u"Software\\Parent\\Child");
    ASSERT_EQ(PLAT_REG_SUCCESS, Write(leaf, u"v", u"kept"));
    PlatHKey software = Create(PLAT_HKEY_CURRENT_USER, u"Software");
    // A key that still has a sub-key is refused, and the sub-key's value must survive the attempt.
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, PlatRegDeleteKey(software, u"Parent"));
    EXPECT_EQ(std::u16string(u"kept"), Read(leaf, u"v"));
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegDeleteKey(software, u"parent\\child"));
    // The deleted key's handle names nothing now.
    EXPECT_EQ(std::u16string(u"<none>"), Read(leaf, u"v"));
    // Writing through the stale handle must fail instead of bringing the key back.
    EXPECT_EQ(PLAT_REG_ERROR_KEY_DELETED, Write(leaf, u"v", u"again"));
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegDeleteKey(software, u"Parent"));
    EXPECT_EQ(PLAT_REG_ERROR_FILE_NOT_FOUND, PlatRegDeleteKey(software, u"Parent"));
    // An empty name is a parameter error, so the call cannot be used to delete the key of the
    // handle itself.
    EXPECT_EQ(PLAT_REG_ERROR_INVALID_PARAMETER, PlatRegDeleteKey(software, u""));
    PlatRegCloseKey(leaf);
    PlatRegCloseKey(software);
}

// Sub-keys are listed in the order they were made, with the case they were made
// with; a deleted one closes the gap, and short buffers and missing rights refuse.
TEST_F(PlatRegistryTest, EnumerationListsSubKeysInCreationOrder) {
    PlatHKey parent = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\ASIO");
    for (const char16_t* name : {u"Zeta Driver", u"alpha", u"Mid"})
        PlatRegCloseKey(Create(parent, name));
    PlatRegCloseKey(Create(parent, u"Zeta Driver\\Deeper")); // not a sub-key of the parent
    auto list = [&](PlatHKey key) {
        std::vector<std::u16string> names;
        char16_t name[256];
        for (uint32_t i = 0;; ++i) {
            // Holds the room in characters on the way in and the name's length without its
            // terminator on the way out, so it is set again for each index.
            uint32_t chars = 256;
            const int32_t rc = PlatRegEnumKey(key, i, name, &chars);
            if (rc == PLAT_REG_ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(PLAT_REG_SUCCESS, rc);
            // Any other error ends the loop too; otherwise an index that keeps failing would run
            // for ever.
            if (rc != PLAT_REG_SUCCESS)
                break;
            EXPECT_EQ(std::char_traits<char16_t>::length(name), chars);
            names.push_back(name);
        }
        return names;
    };
    EXPECT_EQ((std::vector<std::u16string>{u"Zeta Driver", u"alpha", u"Mid"}), list(parent));
    // Deleted under another case. "Mid" moves from index 2 to index 1, which the calls below
    // depend on.
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegDeleteKey(parent, u"ALPHA"));
    EXPECT_EQ((std::vector<std::u16string>{u"Zeta Driver", u"Mid"}), list(parent));

    // The filler characters show whether a refused call wrote into the buffer.
    char16_t small[5] = {u'#', u'#', u'#', u'#', u'#'};
    uint32_t chars = 5;
    EXPECT_EQ(PLAT_REG_ERROR_MORE_DATA, PlatRegEnumKey(parent, 0, small, &chars));
    EXPECT_EQ(11u, chars) << "the length the name needs";
    EXPECT_EQ(u'#', small[0]) << "nothing written";
    // Exactly enough: three letters and the terminator.
    chars = 4;
    EXPECT_EQ(PLAT_REG_SUCCESS, PlatRegEnumKey(parent, 1, small, &chars)) << "\"Mid\" and its terminator fit";
    EXPECT_EQ(std::u16string(u"Mid"), std::u16string(small));
    EXPECT_EQ(PLAT_REG_ERROR_INVALID_PARAMETER, PlatRegEnumKey(parent, 0, nullptr, &chars));

    PlatHKey valuesOnly = nullptr;
    ASSERT_EQ(PLAT_REG_SUCCESS,
              PlatRegOpenKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\ASIO", PLAT_KEY_QUERY_VALUE, &valuesOnly));
    chars = 5;
    // The name at index 0 would not fit this buffer either, so the answer shows that the right is
    // checked before the size.
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, PlatRegEnumKey(valuesOnly, 0, small, &chars));
    PlatRegCloseKey(valuesOnly);
    // The root of a hive lists its top keys.
    std::vector<std::u16string> top = list(PLAT_HKEY_LOCAL_MACHINE);
    // Holds because this test made no other top key in the machine hive.
    EXPECT_EQ((std::vector<std::u16string>{u"Software"}), top);
    PlatRegCloseKey(parent);
}

TEST_F(PlatRegistryTest, AccessRightsOfAHandleAreEnforced) {
    PlatRegCloseKey(Create(PLAT_HKEY_CURRENT_USER, u"Software\\Rights"));
    PlatHKey reader = nullptr;
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software\\Rights", PLAT_KEY_READ, &reader));
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, Write(reader, u"v", u"x"));
    PlatHKey sub = nullptr;
    // Making a sub-key is a change of the parent, so the rights of the parent's handle count, not
    // those asked for the new key.
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, PlatRegCreateKey(reader, u"Sub", PLAT_KEY_ALL_ACCESS, &sub, nullptr));
    PlatRegCloseKey(reader);
    EXPECT_EQ(PLAT_REG_ERROR_INVALID_HANDLE, PlatRegQueryValue(nullptr, u"v", nullptr, nullptr, nullptr));
    // One name part of 256 characters is over the limit and is refused as a parameter.
    std::u16string longName(256, u'n');
    EXPECT_EQ(PLAT_REG_ERROR_INVALID_PARAMETER,
              PlatRegCreateKey(PLAT_HKEY_CURRENT_USER, longName.c_str(), PLAT_KEY_ALL_ACCESS, &sub, nullptr));
}

TEST_F(PlatRegistryTest, ReadOnlyMachineHiveRefusesEveryChange) {
    PlatHKey machine = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Veldrun");
    ASSERT_EQ(PLAT_REG_SUCCESS, Write(machine, u"Path", u"before"));
    PlatRegSetMachineReadOnly(true);
    EXPECT_TRUE(PlatRegIsMachineReadOnly());
    // The handle was opened with full access before the switch was set, so the switch must be
    // checked at each change and not only when a key is opened.
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, Write(machine, u"Path", u"after"));
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, PlatRegDeleteValue(machine, u"Path"));
    PlatHKey key = nullptr;
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED,
              PlatRegOpenKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Veldrun", PLAT_KEY_ALL_ACCESS, &key));
    // Read access is all that is asked for, but making a key changes the hive and is refused; the
    // same call on an existing key succeeds below.
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED,
              PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\New", PLAT_KEY_READ, &key, nullptr));
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, PlatRegDeleteKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Veldrun"));
    // Reading goes on, and so does the user's hive.
    ASSERT_EQ(PLAT_REG_SUCCESS,
              PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Veldrun", PLAT_KEY_READ, &key, nullptr));
    EXPECT_EQ(std::u16string(u"before"), Read(key, u"Path"));
    PlatRegCloseKey(key);
    PlatHKey user = Create(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun");
    EXPECT_EQ(PLAT_REG_SUCCESS, Write(user, u"Path", u"user"));
    PlatRegCloseKey(user);
    PlatRegSetMachineReadOnly(false);
    // The environment variable has the same effect with the switch off. It is looked up at each
    // change: the same handle is refused while it is set and may write again once it is gone.
    setenv("QV_REGISTRY_MACHINE_READONLY", "1", 1);
    EXPECT_EQ(PLAT_REG_ERROR_ACCESS_DENIED, Write(machine, u"Path", u"after"));
    unsetenv("QV_REGISTRY_MACHINE_READONLY");
    EXPECT_EQ(PLAT_REG_SUCCESS, Write(machine, u"Path", u"after"));
    PlatRegCloseKey(machine);
}

TEST_F(PlatRegistryTest, DamagedHiveLoadsWhatIsIntactAndIsKeptAside) {
    // Makes the keys Ka to Kt, each holding its own path as its value, so that a value read back
    // also tells which key it came from.
    for (int i = 0; i < 20; ++i) {
        std::u16string path = u"Software\\K" + std::u16string(1, (char16_t)(u'a' + i));
        PlatHKey key = Create(PLAT_HKEY_CURRENT_USER, path.c_str());
        ASSERT_EQ(PLAT_REG_SUCCESS, Write(key, u"v", path));
        PlatRegCloseKey(key);
    }
    std::string hive = HivePath(PLAT_HKEY_CURRENT_USER);
    std::string bytes;
    ASSERT_TRUE(TestReadFile(hive, &bytes));
    unsigned keys = 0, values = 0;
    EXPECT_TRUE(PlatRegParseHive(bytes.data(), bytes.size(), &keys, &values));
    EXPECT_EQ(22u, keys); // the root, Software and twenty below it
    EXPECT_EQ(20u, values);

    std::string cut = bytes.substr(0, bytes.size() / 2);
    EXPECT_FALSE(PlatRegParseHive(cut.data(), cut.size(), &keys, &values));
    // More than the root and Software, fewer than all: the parser must keep the keys before the
    // cut and still report the file as damaged.
    EXPECT_GT(keys, 2u);
    EXPECT_LT(keys, 22u);
    ASSERT_TRUE(TestWriteFile(hive, cut));
    PlatHKey first = nullptr;
    // Ka was made first and is expected in the half that is left.
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software\\Ka", PLAT_KEY_ALL_ACCESS, &first));
    EXPECT_EQ(std::u16string(u"Software\\Ka"), Read(first, u"v"));
    // The first change after the damage sets the damaged file aside and writes a whole one in its
    // place; both are checked below.
    ASSERT_EQ(PLAT_REG_SUCCESS, Write(first, u"w", u"new"));
    PlatRegCloseKey(first);
    std::string kept, rewritten;
    ASSERT_TRUE(TestReadFile(hive + ".damaged", &kept));
    EXPECT_EQ(cut, kept);
    ASSERT_TRUE(TestReadFile(hive, &rewritten));
    EXPECT_TRUE(PlatRegParseHive(rewritten.data(), rewritten.size(), nullptr, nullptr));

    // A flipped byte past the header fails the check; a foreign file loads as empty.
    std::string flipped = rewritten;
    flipped[flipped.size() - 12] ^= 0x40;
    EXPECT_FALSE(PlatRegParseHive(flipped.data(), flipped.size(), nullptr, nullptr));
    EXPECT_FALSE(PlatRegParseHive("not a hive", 10, &keys, &values));
    // The count still held the result of the cut file, so 0 proves that it is set even for a file
    // that is refused.
    EXPECT_EQ(0u, keys);
    // Software existed until now. Not finding it shows that the changed file is read again rather
    // than answered from memory.
    ASSERT_TRUE(TestWriteFile(hive, "not a hive"));
    EXPECT_EQ(PLAT_REG_ERROR_FILE_NOT_FOUND,
              PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software", PLAT_KEY_READ, &first));
}

TEST_F(PlatRegistryTest, FuzzSeedsFollowTheWrittenFormat) {
    // The variable has to name the source tree; without it the test fails instead of being
    // skipped.
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, source);
    std::string bytes;
    ASSERT_TRUE(TestReadFile(std::string(source) + "/Fuzz/corpus/RegistryHive/intact.reg", &bytes));
    unsigned keys = 0, values = 0;
    EXPECT_TRUE(PlatRegParseHive(bytes.data(), bytes.size(), &keys, &values));
    // The root counts as a key, as it does in the test of the damaged hive.
    EXPECT_EQ(4u, keys);
    EXPECT_EQ(4u, values);
    // Placed as the user's hive, the seed reads like one this registry wrote.
    ASSERT_TRUE(TestWriteFile(HivePath(PLAT_HKEY_CURRENT_USER), bytes));
    PlatHKey key = nullptr;
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"software\\veldrun", PLAT_KEY_READ, &key));
    EXPECT_EQ(std::u16string(u"C:\\Games\\Veldrun"), Read(key, u"Path"));
    PlatRegCloseKey(key);
}

// ---- two processes ----------------------------------------------------------------------

TEST(PlatRegistryChild, DISABLED_WritesValues) {
    UseParentFolder();
    PlatHKey key = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Shared");
    ASSERT_NE(nullptr, key);
    std::u16string seen = Read(key, u"FromParent");
    // The answer contains what the child read, so one value proves both directions: parent to
    // child and child to parent.
    ASSERT_EQ(PLAT_REG_SUCCESS, Write(key, u"FromChild", u"child saw " + seen));
    PlatRegCloseKey(key);
}

TEST_F(PlatRegistryTest, ValuesWrittenByOneProcessAreReadByAnother) {
    // The handle stays open while the child writes, so the child's value must become visible
    // without opening the key again.
    PlatHKey key = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Shared");
    ASSERT_EQ(PLAT_REG_SUCCESS, Write(key, u"FromParent", u"hello"));
    EXPECT_EQ(0, WaitChild(SpawnChild("DISABLED_WritesValues")));
    EXPECT_EQ(std::u16string(u"child saw hello"), Read(key, u"FromChild"));
    PlatRegCloseKey(key);
}

// Writes generation after generation of one large value, appending each generation's
// number to "reported" once the write has returned.
TEST(PlatRegistryChild, DISABLED_WritesUntilKilled) {
    UseParentFolder();
    const char* dir = getenv(kDirVar);
    // Appends, because every child of the test adds to the same list and the parent looks at its
    // last line.
    int report = open((std::string(dir) + "/reported").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(report, 0);
    PlatHKey key = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Torn");
    uint32_t generation = 0;
    uint32_t type = 0, bytes = 4;
    // The parent stores here the generation it found after the last kill. On the first run the
    // value is missing, the result is ignored and counting starts from 0.
    PlatRegQueryValue(key, u"generation", &type, &generation, &bytes);
    for (;;) {
        ++generation;
        std::vector<uint8_t> blob = Blob(generation);
        // The write comes before the report. A kill between the two leaves the registry one
        // generation ahead of the list, never behind it.
        ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegSetValue(key, u"blob", PLAT_REG_BINARY, blob.data(), (uint32_t)blob.size()));
        std::string line = std::to_string(generation) + "\n";
        ASSERT_EQ((ssize_t)line.size(), write(report, line.data(), line.size()));
    }
}

uint32_t LastReported(const std::string& path) {
    std::string text;
    if (!TestReadFile(path, &text))
        return 0;
    uint32_t last = 0;
    size_t start = 0;
    // Only lines that end in a newline count, so a number cut off by the kill is ignored: "12\n1"
    // gives 12. A missing file gives 0.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        last = (uint32_t)strtoul(text.c_str() + start, nullptr, 10);
    return last;
}

TEST_F(PlatRegistryTest, WriterKilledAtRandomLeavesAWholeTree) {
    const std::string reported = TestTempDir() + "/reported";
    PlatHKey key = Create(PLAT_HKEY_LOCAL_MACHINE, u"Software\\Torn");
    // The fixed seed repeats the same targets and delays in every run of the test; only the timing
    // of the processes differs.
    std::mt19937 rng(4242);
    for (int run = 0; run < 25; ++run) {
        uint32_t before = LastReported(reported);
        pid_t pid = SpawnChild("DISABLED_WritesUntilKilled");
        // Kill a random moment after the child got going (sometimes before its first write).
        uint32_t target = before + rng() % 4;
        // The child is let run until up to three more generations are reported: with 7 reported
        // before and a draw of 2 the wait ends at 9, and a draw of 0 does not wait. The deadline
        // keeps a stuck child from holding the test for ever.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (LastReported(reported) < target && std::chrono::steady_clock::now() < deadline) {
            int status;
            // With WNOHANG the result is 0 as long as the child runs; its pid here would mean that
            // it failed by itself.
            ASSERT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the writer stopped by itself in run " << run;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Up to 5 ms more, so that the kill falls at different points of a write and not just
        // after a report.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
        kill(pid, SIGKILL);
        int status = 0;
        // The child must be gone before the hive is read, or it could still be changing the file.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "run " << run;

        std::string bytes;
        ASSERT_TRUE(TestReadFile(HivePath(PLAT_HKEY_LOCAL_MACHINE), &bytes));
        ASSERT_TRUE(PlatRegParseHive(bytes.data(), bytes.size(), nullptr, nullptr)) << "torn file in run " << run;
        uint32_t last = LastReported(reported);
        // The size changes with each generation, so it is asked for first and the buffer made to
        // fit.
        uint32_t size = 0;
        ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegQueryValue(key, u"blob", nullptr, nullptr, &size)) << "run " << run;
        std::vector<uint8_t> blob(size);
        ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegQueryValue(key, u"blob", nullptr, blob.data(), &size));
        ASSERT_GE(size, 4u);
        uint32_t generation;
        memcpy(&generation, blob.data(), 4);
        // The newest reported generation, or the one being written when killed.
        EXPECT_TRUE(generation == last || generation == last + 1) << generation << " vs " << last;
        // Computes the whole blob again from the number in its first four bytes, so a mixture of
        // two generations fails in its length or its bytes.
        EXPECT_EQ(Blob(generation), blob) << "run " << run;
        // The next child goes on from here; without this it would start again at 1 and its numbers
        // would no longer match the list.
        PlatRegSetValue(key, u"generation", PLAT_REG_DWORD, &generation, 4);
    }
    PlatRegCloseKey(key);
}

} // namespace

} // namespace PlatRegistryTestLocal
