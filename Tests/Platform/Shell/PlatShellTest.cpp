// PlatShell tests: what the shortcut and link files hold when names and targets carry
// characters with a meaning in a desktop entry, that a file which cannot be written
// leaves nothing behind, and that "open" starts a local script in its own session.
#include "Platform/Shell/PlatShell.h"

#include "Tests/Support/TestSupport.h"

#include <chrono>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace PlatShellTestLocal {

TEST(PlatShell, ShortcutLinesStayWholeAndExecArgumentsQuoted) {
    std::string path = TestTempDir() + "/odd.desktop";
    ASSERT_TRUE(PlatShellWriteShortcut(path.c_str(), "Two\nLines", "/opt/a \"b\" $c\\d`e", "-x \"y z\""));
    std::string text;
    ASSERT_TRUE(TestReadFile(path, &text));
    EXPECT_EQ("[Desktop Entry]\nName=Two Lines\nType=Application\nExec=\"/opt/a \\\"b\\\" \\$c\\\\d\\`e\" -x \"y z\"\n",
              text);
}

TEST(PlatShell, UnwritableFolderFailsWithoutLeftovers) {
    std::string missing = TestTempDir() + "/missing/x.desktop";
    EXPECT_FALSE(PlatShellWriteShortcut(missing.c_str(), "x", "/bin/true", nullptr));
    EXPECT_FALSE(PlatShellWriteUrl((TestTempDir() + "/missing/x.url").c_str(), "https://a.example/"));
    EXPECT_FALSE(TestFileExists(TestTempDir() + "/missing"));
    std::string url = TestTempDir() + "/x.url";
    ASSERT_TRUE(PlatShellWriteUrl(url.c_str(), "https://a.example/\r\nEvil=1"));
    std::string text;
    ASSERT_TRUE(TestReadFile(url, &text));
    EXPECT_EQ("[InternetShortcut]\r\nURL=https://a.example/  Evil=1\r\n", text);
    EXPECT_FALSE(TestFileExists(url + ".part"));
}

TEST(PlatShell, NotificationsAndUnknownVerbsAreOnlyRecorded) {
    PlatShellNotifyFolder("/some/folder");
    EXPECT_STREQ("/some/folder", PlatShellGetLastNotifiedFolder());
    int pid = 0;
    EXPECT_FALSE(PlatShellExecute("print", "/bin/true", nullptr, nullptr, &pid));
    EXPECT_EQ(-1, pid);
    EXPECT_STREQ("print", PlatShellGetLastVerb());
}

TEST(PlatShell, OpenStartsALocalScriptInItsOwnSession) {
    std::string dir = TestTempDir();
    std::string script = dir + "/note.sh";
    // Writes its session id and its process id, then its one argument.
    ASSERT_TRUE(TestWriteFile(script, "#!/bin/sh\necho $(cut -d' ' -f6 /proc/$$/stat) $$ \"$1\" > note.txt\n"));
    int pid = -1;
    ASSERT_TRUE(PlatShellExecute("open", script.c_str(), "arg", dir.c_str(), &pid));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    std::string text;
    ASSERT_TRUE(TestReadFile(dir + "/note.txt", &text));
    std::string id = std::to_string(pid);
    EXPECT_EQ(id + " " + id + " arg\n", text);
}

// "Open" runs programs and scripts but hands documents to the viewer: a report whose
// text happens to be shell commands must never be executed.
TEST(PlatShell, OpenRunsProgramsAndScriptsButNotDocuments) {
    struct Case {
        const char* name;
        const char* marker; // the file its text makes when it runs
        bool runs;
    };
    const Case cases[] = {
        {"run.sh", "ran-sh", true},       {"self.bat", "ran-bat", true}, {"upper.CMD", "ran-cmd", true},
        {"report.log", "ran-log", false}, {"noext", "ran-noext", false},
    };
    std::string dir = TestTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir + "/" + c.name;
        std::string text =
            std::string(c.runs && !strcmp(c.name, "run.sh") ? "#!/bin/sh\n" : "") + "touch " + c.marker + "\n";
        ASSERT_TRUE(TestWriteFile(file, text));
        int pid = -1;
        bool done = PlatShellExecute("open", file.c_str(), nullptr, dir.c_str(), &pid);
        EXPECT_STREQ("open", PlatShellGetLastVerb());
        EXPECT_STREQ(file.c_str(), PlatShellGetLastFile());
        if (c.runs) {
            ASSERT_TRUE(done);
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
        }
        EXPECT_EQ(c.runs, TestFileExists(dir + "/" + c.marker));
    }
}

} // namespace PlatShellTestLocal
