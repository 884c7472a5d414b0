// Form tests: the terminal form reads its commands from a pseudo-terminal (every
// kind of action, a wrong command asked again, the end of input as Cancel), a script
// answers instead of the terminal, and message boxes keep their last title and text.
#include "Platform/Dialog/PlatDialog.h"

#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace PlatDialogFormTestLocal {

namespace {

// Standard input and standard error on a pseudo-terminal for the test's scope.
class TerminalScope {
public:
    // Swaps the streams only once a pseudo-terminal is open. If openpty fails, both descriptors
    // stay as they were, and the test has to ask Ok() first.
    TerminalScope() {
        struct termios mode = {};
        // Raw mode also leaves echo and output processing off, so Shown() returns only what the
        // form printed, without the typed commands and with newlines unchanged.
        cfmakeraw(&mode);
        mode.c_lflag |= ICANON; // whole lines, as a user types them
        // In line mode this byte ends the input. Sent on an empty line it makes the reader's next
        // read return 0 bytes, which the "\x04" case relies on.
        mode.c_cc[VEOF] = 4;
        if (openpty(&m_master, &m_slave, nullptr, &mode, nullptr) != 0)
            return;
        fflush(stderr);
        // The duplicates keep the original streams open while dup2 replaces them, so the
        // destructor has something to put back.
        m_savedIn = dup(STDIN_FILENO);
        m_savedErr = dup(STDERR_FILENO);
        dup2(m_slave, STDIN_FILENO);
        dup2(m_slave, STDERR_FILENO);
    }
    ~TerminalScope() {
        if (m_master < 0)
            return;
        // Pending output must go out while descriptor 2 still is the terminal, otherwise it would
        // land in the restored standard error.
        fflush(stderr);
        dup2(m_savedIn, STDIN_FILENO);
        dup2(m_savedErr, STDERR_FILENO);
        close(m_savedIn);
        close(m_savedErr);
        close(m_slave);
        close(m_master);
        // The end-of-file mark belongs to the stdio stream, not to the descriptor, so it would
        // outlive the swap back and could end a later read at once.
        clearerr(stdin);
    }
    bool Ok() const { return m_master >= 0; }
    // Returns void because ASSERT_EQ leaves the function with a plain return.
    void Type(const std::string& text) { ASSERT_EQ((ssize_t)text.size(), write(m_master, text.data(), text.size())); }
    // What the form printed so far.
    std::string Shown() {
        std::string out;
        char buffer[4096];
        struct pollfd p = {m_master, POLLIN, 0};
        // A timeout of 0 takes only what is already waiting and never blocks, so this must be
        // called after the form has printed.
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(m_master, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            out.append(buffer, (size_t)n);
        }
        return out;
    }

private:
    int m_master = -1, m_slave = -1, m_savedIn = -1, m_savedErr = -1;
};

// The two flags decide the mark in the printed list: true, true gives "-" (open), true, false
// gives "+" (may be opened), and false, false gives no mark.
const PlatFormRow kRows[] = {{"C:\\root", 0, true, true}, {"Games", 1, true, false}, {"Music", 1, false, false}};

PlatFormView View() {
    // The rows and strings have static storage, so the returned view stays valid. The last two
    // numbers are the row count, 3, and the selected row, 1.
    return PlatFormView{"Select installation folder", "&Location", "&Folders", "OK", "Cancel",
                        "C:\\root\\Veldrun",          kRows,       3,          1};
}

} // namespace

TEST(PlatDialogFormTest, TerminalCommandsBecomeActions) {
    TerminalScope terminal;
    ASSERT_TRUE(terminal.Ok());
    PlatFormView view = View();
    struct Case {
        const char* typed;
        int kind;
        unsigned row;
        const char* text;
    } cases[] = {
        {"+1\n", PLAT_FORM_EXPAND, 1, ""},
        {"-0\n", PLAT_FORM_COLLAPSE, 0, ""},
        {"2\n", PLAT_FORM_SELECT, 2, ""},
        {"3\nx\n1\n", PLAT_FORM_SELECT, 1, ""}, // no row 3, no command x: asked again
        {"=C:\\Games\\My Veldrun\n", PLAT_FORM_EDIT, 0, "C:\\Games\\My Veldrun"},
        {"ok\n", PLAT_FORM_OK, 0, ""},
        {"cancel\n", PLAT_FORM_CANCEL, 0, ""},
        {"\x04", PLAT_FORM_CANCEL, 0, ""}, // the end of input
    };
    for (const Case& c : cases) {
        // The command is typed before the form runs, because both share one thread and the form
        // would otherwise wait for ever for a line.
        terminal.Type(c.typed);
        PlatFormAction action;
        PlatDialogFormNext(&view, &action);
        EXPECT_EQ(c.kind, action.kind) << c.typed;
        // Only expand, collapse and select carry a row; for the other kinds the 0 in the table is
        // a filler.
        if (c.kind != PLAT_FORM_EDIT && c.kind != PLAT_FORM_OK && c.kind != PLAT_FORM_CANCEL) {
            EXPECT_EQ(c.row, action.row) << c.typed;
        }
        EXPECT_STREQ(c.text, action.text) << c.typed;
    }
    std::string shown = terminal.Shown();
    EXPECT_NE(std::string::npos, shown.find("== Select installation folder ==")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Location [C:\\root\\Veldrun]")) << shown; // no mnemonic mark
    EXPECT_NE(std::string::npos, shown.find(">  1   + Games")) << shown;               // selected, may expand
    EXPECT_NE(std::string::npos, shown.find("   0 - C:\\root")) << shown;
    EXPECT_NE(std::string::npos, shown.find("   2     Music")) << shown;
}

TEST(PlatDialogFormTest, ScriptAnswersInsteadOfTheTerminal) {
    struct Seen {
        std::string edit;
        unsigned rows = 0;
    } seen;
    // A lambda without captures converts to a plain function pointer, so what it saw travels
    // through the context pointer. "seen" has to outlive the script's installation.
    PlatDialogSetFormScript(
        [](void* context, const PlatFormView* view, PlatFormAction* action) {
            Seen* s = (Seen*)context;
            s->edit = view->edit;
            s->rows = view->rowCount;
            action->kind = PLAT_FORM_SELECT;
            action->row = 2;
            return true;
        },
        &seen);
    PlatFormView view = View();
    PlatFormAction action;
    PlatDialogFormNext(&view, &action);
    EXPECT_EQ(PLAT_FORM_SELECT, action.kind);
    EXPECT_EQ(2u, action.row);
    EXPECT_EQ("C:\\root\\Veldrun", seen.edit);
    EXPECT_EQ(3u, seen.rows);

    PlatDialogSetFormScript([](void*, const PlatFormView*, PlatFormAction* action) { return false; }, nullptr);
    PlatDialogFormNext(&view, &action);
    EXPECT_EQ(PLAT_FORM_CANCEL, action.kind); // a script that has ended
    // The script is shared by the whole process, so it is removed to let later tests reach the
    // terminal again.
    PlatDialogSetFormScript(nullptr, nullptr);
}

TEST(PlatDialogFormTest, MessageBoxKeepsItsLastTitleAndText) {
    PlatDialogMessageBox("Invalid folder name", "Needs 3600 MB, 3599 MB free", PLAT_MB_OK);
    EXPECT_STREQ("Invalid folder name", PlatDialogGetLastTitle());
    EXPECT_STREQ("Needs 3600 MB, 3599 MB free", PlatDialogGetLastText());
}

} // namespace PlatDialogFormTestLocal
