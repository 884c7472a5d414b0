// PlatShell: shortcuts as ".desktop" files, web links as ".url" files, recorded
// folder notifications, and the "open" and "runas" verbs. See PlatShell.h.
#include "Platform/Shell/PlatShell.h"
#include "Platform/Shell/PlatShellLocal.h"

#include "Base/Os/Posix/OsPath.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex s_lock;
std::string s_lastFolder;
std::string s_lastVerb;
std::string s_lastFile;
std::string s_lastParameters;

// The whole text under a temporary name, flushed, then renamed into place.
bool WriteWhole(const char* path, const std::string& text) {
    std::string temp = std::string(path) + ".part";
    FILE* f = OsPathOpenStream(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

bool IsWebAddress(const char* target) {
    static const char* const kSchemes[] = {"http://", "https://", "mailto:", "ftp://"};
    for (const char* scheme : kSchemes)
        if (strncasecmp(target, scheme, strlen(scheme)) == 0)
            return true;
    return false;
}

// One line of a desktop entry may not break; control characters become blanks.
std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
        out += (unsigned char)*p < 0x20 ? ' ' : *p;
    return out;
}

// A quoted argument of an Exec line: '"', '`', '$' and '\' are escaped.
std::string ExecQuote(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\')
            out += '\\';
        out += (unsigned char)*p < 0x20 ? ' ' : *p;
    }
    return out + "\"";
}

// The first bytes of a file ("" when it cannot be read or is shorter).
void ReadMagic(const char* file, char* buffer, size_t bytes) {
    memset(buffer, 0, bytes);
    if (FILE* f = fopen(file, "rb")) {
        if (fread(buffer, 1, bytes, f) < bytes)
            memset(buffer, 0, bytes);
        fclose(f);
    }
}

bool IsElf(const char* magic) {
    return !memcmp(magic,
                   "\x7f"
                   "ELF",
                   4);
}

// "Open" tells programs from documents as the Windows shell does by the name: ".exe",
// ".bat" and ".cmd" files run, and so do ELF images and scripts with a "#!" line;
// every other file is a document for the desktop's viewer, never text to execute.
bool IsLocalProgram(const char* file) {
    struct stat st;
    if (file[0] != '/' || stat(file, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const char* dot = strrchr(file, '.');
    if (dot && !strchr(dot, '/') && (!strcasecmp(dot, ".exe") || !strcasecmp(dot, ".bat") || !strcasecmp(dot, ".cmd")))
        return true;
    char magic[4];
    ReadMagic(file, magic, sizeof(magic));
    return IsElf(magic) || (magic[0] == '#' && magic[1] == '!');
}

int SpawnDetached(const char* program, char* const* argv, const char* directory) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (directory && *directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : (int)pid;
}

} // namespace

bool PlatShellWriteShortcut(const char* path, const char* name, const char* target, const char* arguments) {
    if (!path || !name || !target)
        return false;
    std::string text = "[Desktop Entry]\n";
    text += "Name=" + OneLine(name) + "\n";
    if (IsWebAddress(target)) {
        text += "Type=Link\nURL=" + OneLine(target) + "\n";
    } else {
        text += "Type=Application\nExec=" + ExecQuote(target);
        if (arguments && *arguments)
            text += " " + OneLine(arguments);
        text += "\n";
    }
    return WriteWhole(path, text);
}

bool PlatShellWriteUrl(const char* path, const char* url) {
    if (!path || !url)
        return false;
    return WriteWhole(path, "[InternetShortcut]\r\nURL=" + OneLine(url) + "\r\n");
}

void PlatShellNotifyFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_lastFolder = folder ? folder : "";
}

const char* PlatShellGetLastNotifiedFolder() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lastFolder.c_str();
}

bool PlatShellExecute(const char* verb, const char* file, const char* parameters, const char* directory, int* pid) {
    if (pid)
        *pid = -1;
    if (!verb || !file)
        return false;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lastVerb = verb;
        s_lastFile = file;
        s_lastParameters = parameters ? parameters : "";
    }
    if (!strcmp(verb, "runas")) {
        fprintf(stderr, "shell: runas %s %s (no elevation on this system)\n", file, parameters ? parameters : "");
        return true;
    }
    if (strcmp(verb, "open") != 0)
        return false;
    int started = -1;
    if (IsLocalProgram(file)) {
        // A script runs through the shell whatever its mode bits; a program directly.
        char magic[4];
        ReadMagic(file, magic, sizeof(magic));
        bool elf = IsElf(magic);
        std::string program = elf ? file : "/bin/sh";
        std::string script = file;
        std::string params = parameters ? parameters : "";
        char* argv[4] = {program.data(), nullptr, nullptr, nullptr};
        if (!elf)
            argv[1] = script.data();
        if (!params.empty())
            argv[elf ? 1 : 2] = params.data();
        started = SpawnDetached(program.c_str(), argv, directory);
    } else if (PlatShellIsOnPath("xdg-open")) {
        std::string program = "xdg-open", target = file;
        char* argv[3] = {program.data(), target.data(), nullptr};
        started = SpawnDetached("xdg-open", argv, directory);
    }
    if (pid)
        *pid = started;
    return started >= 0;
}

const char* PlatShellGetLastVerb() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lastVerb.c_str();
}

const char* PlatShellGetLastFile() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lastFile.c_str();
}

const char* PlatShellGetLastParameters() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lastParameters.c_str();
}
