// PlatWindow: the top-level window list as a text file, one window per line:
// id, process id, visible, front count, class and title (UTF-8, with tab, line
// feed and backslash escaped), separated by tabs. Reads take a shared flock on the
// lock file, changes an exclusive one and replace the list by a rename.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    PlatWindowInfo info;
};

// Creations still to be refused. The count lives in this process only, so other processes sharing
// the list are unaffected.
unsigned s_failCreations;

// The lock is a file of its own because Write replaces the list by a rename: a lock held on the
// list itself would stay with the replaced file, and the next opener would lock a different one.
bool Paths(std::string* list, std::string* lock) {
    char folder[4096];
    if (!OsPathGetMachineFolder("windows", "/tmp/qv-windows", folder, sizeof(folder)))
        return false;
    *list = std::string(folder) + "/list";
    *lock = std::string(folder) + "/list.lock";
    return true;
}

std::string Escape(const char16_t* text) {
    // 255 UTF-16 units need at most 3 bytes each, 765 in all, so the 1024 bytes hold any className
    // or title with its terminator.
    char utf8[256 * 4];
    OsStrToNarrowCp(OS_CP_UTF8, utf8, text, sizeof(utf8));
    std::string out;
    for (const char* p = utf8; *p; ++p) {
        if (*p == '\t')
            out += "\\t";
        else if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

// Reverses Escape from left to right, taking each backslash together with the character after it.
// The text C:\tmp is stored as C:\\tmp; the pair gives one backslash and the t stays a letter
// instead of becoming a tab. A lone backslash at the end is kept.
void Unescape(const std::string& field, char16_t* dst, unsigned chars) {
    std::string raw;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            char c = field[++i];
            raw += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            raw += field[i];
        }
    }
    OsStrToWideCp(OS_CP_UTF8, dst, raw.c_str(), chars);
}

// Signal 0 delivers nothing and only tests whether the process exists. EPERM also means that it
// exists, under another user. The pid > 0 test comes first because kill takes zero and negative
// values as process groups.
bool Alive(int pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Reads the list (a missing or damaged line is skipped: the file is ours but may
// be from an older run).
std::vector<Entry> Read(const std::string& path) {
    std::vector<Entry> entries;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return entries;
    char line[4096];
    while (fgets(line, sizeof(line), f)) {
        std::vector<std::string> fields;
        std::string current;
        for (const char* p = line; *p && *p != '\n'; ++p) {
            if (*p == '\t') {
                fields.push_back(current);
                current.clear();
            } else {
                current += *p;
            }
        }
        // No tab follows the title, so the sixth field is added here; an empty title still counts
        // as a field.
        fields.push_back(current);
        if (fields.size() != 6)
            continue;
        Entry e{};
        e.info.id = (uint32_t)strtoul(fields[0].c_str(), nullptr, 10);
        e.info.processId = (int)strtol(fields[1].c_str(), nullptr, 10);
        e.info.visible = fields[2] == "1";
        e.info.frontCount = (uint32_t)strtoul(fields[3].c_str(), nullptr, 10);
        Unescape(fields[4], e.info.className, 256);
        Unescape(fields[5], e.info.title, 256);
        // strtoul gives 0 for text that is no number, so such a line is dropped along with those
        // of ended processes. The next successful change then writes the list without them.
        if (e.info.id && Alive(e.info.processId))
            entries.push_back(e);
    }
    fclose(f);
    return entries;
}

bool Write(const std::string& path, const std::vector<Entry>& entries) {
    std::string temp = path + ".new";
    FILE* f = OsPathOpenStream(temp.c_str(), "w");
    if (!f)
        return false;
    for (const Entry& e : entries)
        fprintf(f, "%u\t%d\t%d\t%u\t%s\t%s\n", e.info.id, e.info.processId, e.info.visible ? 1 : 0, e.info.frontCount,
                Escape(e.info.className).c_str(), Escape(e.info.title).c_str());
    bool ok = fflush(f) == 0;
    // fclose stands left of the && so that the stream is closed even when the flush failed. After
    // either failure the rename is skipped and the old list stays in place.
    ok = fclose(f) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// Runs change on the list under the exclusive lock; writes it back when change
// returns true.
template <class F>
bool Change(F change) {
    std::string list, lock;
    if (!Paths(&list, &lock))
        return false;
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, OS_PATH_MODE_DATA);
    if (fd < 0)
        return false;
    flock(fd, LOCK_EX);
    std::vector<Entry> entries = Read(list);
    // Reading, changing and writing happen under one exclusive lock, so two processes cannot
    // overwrite each other's changes. False means that change declined or that the write failed.
    bool ok = change(entries) && Write(list, entries);
    flock(fd, LOCK_UN);
    close(fd);
    return ok;
}

std::vector<Entry> Snapshot() {
    std::string list, lock;
    if (!Paths(&list, &lock))
        return {};
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, OS_PATH_MODE_DATA);
    if (fd < 0)
        return {};
    flock(fd, LOCK_SH);
    std::vector<Entry> entries = Read(list);
    flock(fd, LOCK_UN);
    close(fd);
    return entries;
}

template <class F>
bool ChangeOne(uint32_t window, F change) {
    return Change([&](std::vector<Entry>& entries) {
        for (Entry& e : entries)
            if (e.info.id == window) {
                change(e);
                return true;
            }
        return false;
    });
}

} // namespace

uint32_t PlatWindowCreate(const char16_t* className, const char16_t* title, bool visible) {
    if (s_failCreations) {
        --s_failCreations;
        return 0;
    }
    uint32_t id = 0;
    bool ok = Change([&](std::vector<Entry>& entries) {
        uint32_t highest = 0;
        for (const Entry& e : entries)
            highest = e.info.id > highest ? e.info.id : highest;
        Entry e{};
        // With ids 3 and 7 listed the new one is 8; an empty list gives 1, which keeps 0 free to
        // mean failure.
        e.info.id = id = highest + 1;
        e.info.processId = (int)getpid();
        e.info.visible = visible;
        StrCopy(e.info.className, className ? className : u"", 256);
        StrCopy(e.info.title, title ? title : u"", 256);
        entries.push_back(e);
        return true;
    });
    if (ok && visible)
        PresenterWindowShown(id, true);
    // The lambda sets id before the list is written, so id counts only when ok is true.
    return ok ? id : 0;
}

void PlatWindowFailCreations(unsigned count) {
    s_failCreations = count;
}

// Clears only the pending refusals; the list file keeps its windows.
void PlatWindowListReset() {
    s_failCreations = 0;
}

void PlatWindowDestroy(uint32_t window) {
    // The notification goes out before the model forgets the window, while its procedure can still
    // be reached.
    PlatWindowModelNotifyDestroy(window);
    PresenterWindowGone(window);
    PlatWindowModelForget(window);
    Change([&](std::vector<Entry>& entries) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].info.id == window) {
                entries.erase(entries.begin() + (long)i);
                return true;
            }
        return false;
    });
}

bool PlatWindowSetTitle(uint32_t window, const char16_t* title) {
    if (!ChangeOne(window, [&](Entry& e) { StrCopy(e.info.title, title ? title : u"", 256); }))
        return false;
    PresenterWindowTitle(window, title ? title : u"");
    return true;
}

unsigned PlatWindowGetTitle(uint32_t window, char16_t* dst, unsigned chars) {
    // Leaves an empty string for an unknown window; with chars 0 nothing is written here.
    if (chars)
        dst[0] = 0;
    for (const Entry& e : Snapshot())
        if (e.info.id == window)
            return StrCopyCount(dst, e.info.title, chars);
    return 0;
}

bool PlatWindowShow(uint32_t window, bool visible) {
    if (!ChangeOne(window, [&](Entry& e) { e.info.visible = visible; }))
        return false;
    PresenterWindowShown(window, visible);
    return true;
}

bool PlatWindowBringToFront(uint32_t window) {
    if (!ChangeOne(window, [&](Entry& e) {
            e.info.visible = true;
            ++e.info.frontCount;
        }))
        return false;
    PresenterWindowRaised(window); // a window of another process is raised by its owner
    return true;
}

uint32_t PlatWindowGetFrontCount(uint32_t window) {
    for (const Entry& e : Snapshot())
        if (e.info.id == window)
            return e.info.frontCount;
    return 0;
}

bool PlatWindowIsWindow(uint32_t window) {
    if (!window)
        return false;
    // Asking the model first saves locking and reading the list for windows it knows; the list
    // also covers those of other processes.
    if (PlatWindowModelKnows(window))
        return true;
    for (const Entry& e : Snapshot())
        if (e.info.id == window)
            return true;
    return false;
}

void PlatWindowEnum(PlatWindowEnumProc proc, void* context) {
    // Snapshot has released the lock before the first call, so proc may itself create, change or
    // destroy windows. The walk continues over the copy and does not show such changes.
    for (const Entry& e : Snapshot())
        if (!proc(context, e.info))
            return;
}
