// InInstall: install actions, the install and uninstall runs with their mode rule,
// the registry folder and the administrator check. See InInstall.h.
#include "Base/Os/Posix/Install/InInstall.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Install/InActions.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Shell/PlatShell.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size in bytes of the POSIX path buffers in this file. ToPosix passes it as the limit for its
// output, so every buffer given to ToPosix must be at least this large.
constexpr unsigned kPosixMax = 4096;
constexpr char16_t kRegistryBase[] = u"Software\\Tolhaven\\";

// Empty until InstallSetRegistryFolder fills it. The functions that read or write the install's
// values assert that it is set, so that call has to come first.
char16_t s_registryFolder[MAX_PATH];
uint8_t s_gameExplorerGuid[16];
// Set by InstallIsAdmin when rights are missing in an ".exe", and read later by
// InstallRelaunchElevated, which does nothing without it.
bool s_relaunchElevated;
InstallBuildActionsProc s_buildActions;
InstallDeleteFileProc s_deleteFile;
bool s_machineFoldersReadOnly;

// The undo steps that remove files go through here, so a procedure set by InstallSetDeleteFileProc
// sees each of those deletions. The result matters to InstallActionProgram::Undo, which takes
// false as a program that is still there.
bool DeleteFile(const char16_t* path) {
    return s_deleteFile ? s_deleteFile(path) : OsDeleteFile(path);
}

// The per-user and all-users variants of an action exclude each other once mode names one of them.
// With mode 0 nothing is skipped, and an action with neither flag runs in both modes.
bool Skipped(uint32_t mode, uint32_t flags) {
    return ((mode & INSTALL_ACTION_MACHINE) && (flags & INSTALL_ACTION_USER)) ||
           ((mode & INSTALL_ACTION_USER) && (flags & INSTALL_ACTION_MACHINE));
}

void CopyPath(char16_t* dst, const char16_t* src) {
    StrCopy(dst, src ? src : u"", MAX_PATH);
}

// The full path without a trailing separator.
void FullPath(char16_t* dst, const char16_t* src) {
    if (!src || !*src || !PathFromString(dst, src, MAX_PATH)) {
        dst[0] = 0;
        return;
    }
    unsigned n = StrLen(dst);
    // Stopping at three characters keeps the separator of a drive root: "C:\" stays as it is,
    // while "C:\Games\" becomes "C:\Games". IsStrictlyInside relies on this form.
    while (n > 3 && (dst[n - 1] == '\\' || dst[n - 1] == '/'))
        dst[--n] = 0;
}

// True when path lies strictly inside folder (both full, without ASCII case).
bool IsStrictlyInside(const char16_t* path, const char16_t* folder) {
    unsigned n = StrLen(folder);
    // An empty folder holds nothing, so a path that could not be formed makes
    // InstallActionDirectory::Undo stop at once instead of removing folders without a limit.
    if (!n || StrCmpI(path, folder, n) != 0)
        return false;
    // A drive root already ends in its separator, so with folder "C:\" and path "C:\Games" the
    // next character, "G", is enough. Otherwise a separator must follow: for "C:\Games",
    // "C:\Games2" fails on the "2" and "C:\Games" itself on the terminator.
    if (folder[n - 1] == '\\')
        return path[n] != 0;
    return path[n] == '\\' && path[n + 1] != 0;
}

// The machine root as a full Windows path, "" when none is set.
void MachineRoot(char16_t* dst) {
    dst[0] = 0;
    char posix[kPosixMax];
    char16_t wide[MAX_PATH];
    if (OsPathGetMachineRoot(posix, sizeof(posix)) && OsPathFromPosix(posix, wide, MAX_PATH))
        FullPath(dst, wide);
}

void ParentOf(char16_t* dst, const char16_t* path) {
    StrCopy(dst, path, MAX_PATH);
    char16_t* slash = StrRChr(dst, '\\');
    // "C:\Games\Sub" is cut to "C:\Games", but in "C:\Games" the separator is at index 2 and is
    // kept, giving "C:\". The parent of "C:\" is "C:\" again, so a loop that climbs with this
    // function needs its own end condition.
    if (slash && slash > dst + 2)
        *slash = 0;
    else if (slash)
        slash[1] = 0;
}

void JoinName(char16_t* dst, const char16_t* folder, const char16_t* name, const char16_t* ext) {
    StrPrintf(dst, MAX_PATH, u"%s\\%s%s", folder, name, ext);
}

bool ToPosix(const char16_t* path, char* posix) {
    return OsPathToPosix(path, posix, kPosixMax);
}

// Reads a string value of the registry folder: the user's hive first (where = 2),
// then the machine's (where = 1).
bool InstallReadString(unsigned chars, char16_t* out, const char16_t* value, uint32_t* where) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    // The output is a valid empty string, and where is 0, until a hive delivers the value. Callers
    // such as InstallUninstall test the text instead of the return value.
    out[0] = 0;
    if (where)
        *where = 0;
    static const HKEY kRoots[] = {OS_HKEY_CURRENT_USER, OS_HKEY_LOCAL_MACHINE};
    // Runs parallel to kRoots: the hive that held the value is reported as the matching action
    // flag, which InstallUninstall uses directly as the mode of its undo run.
    static const uint32_t kWhere[] = {INSTALL_ACTION_USER, INSTALL_ACTION_MACHINE};
    for (unsigned i = 0; i < 2; ++i) {
        HKEY key = OsRegOpenKey(kRoots[i], s_registryFolder, OS_KEY_READ);
        bool found = key && OsRegReadString(key, value, chars, out);
        OsRegCloseKey(key);
        if (found) {
            if (where)
                *where = kWhere[i];
            return true;
        }
    }
    // Cleared again because the failed reads were given this buffer too.
    out[0] = 0;
    return false;
}

// The presence of "Path" marks a hive as belonging to an install. The text itself is not used.
bool RootHoldsPath(HKEY root) {
    HKEY key = OsRegOpenKey(root, s_registryFolder, OS_KEY_READ);
    char16_t path[MAX_PATH];
    bool found = key && OsRegReadString(key, u"Path", MAX_PATH, path);
    OsRegCloseKey(key);
    return found;
}

// Applies one registry action under every hive whose folder holds "Path".
template <class TMake>
void WriteWherePathIs(TMake make) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    static const HKEY kRoots[] = {OS_HKEY_CURRENT_USER, OS_HKEY_LOCAL_MACHINE};
    for (HKEY root : kRoots) {
        if (!RootHoldsPath(root))
            continue;
        InstallAction* action = make(root);
        if (!action->Apply())
            LogMsgAnsi(LOG_ERROR, "InInstall: unable to write the registry folder");
        // Deleting an action does not call Undo; for the registry actions it only closes the key.
        delete action; // the value stays
    }
}

void MessageBox(const char* text, const char* caption, uint32_t flags) {
    // The box would sit over the most recent native dialog window; the stand-in
    // boxes have no owner, so that window is only asked for.
    (void)OsWindowGetLastCreated();
    PlatDialogMessageBox(caption, text, flags);
}

// The script that deletes the program once it has ended, removes its folder and
// itself; written to the temporary folder and started detached at low priority.
void StartSelfDelete(const char16_t* programPath) {
    char16_t temp[MAX_PATH], script[MAX_PATH], folder[MAX_PATH], root[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    PathJoin(script, temp, u"_uninqv$.bat", MAX_PATH);
    ParentOf(folder, programPath);
    MachineRoot(root);
    char program[kPosixMax], dir[kPosixMax], self[kPosixMax];
    if (!ToPosix(programPath, program) || !ToPosix(folder, dir) || !ToPosix(script, self))
        return;
    // The results live in three static buffers used in turn, enough for the three paths that the
    // one snprintf below needs together. A fourth call would overwrite the first result.
    auto quote = [](const char* text) {
        // Single quotes for sh; a quote inside becomes '\''.
        static char buffers[3][2 * kPosixMax + 3];
        static unsigned next;
        char* out = buffers[next++ % 3];
        unsigned n = 0;
        out[n++] = '\'';
        // A quote turns into four characters, so "it's" becomes 'it'\''s'. The margin of six
        // leaves room for those four, the closing quote and the terminator.
        for (const char* p = text; *p && n + 6 < sizeof(buffers[0]); ++p) {
            if (*p == '\'') {
                for (const char* q = "'\\''"; *q; ++q)
                    out[n++] = *q;
            } else {
                out[n++] = *p;
            }
        }
        out[n++] = '\'';
        out[n] = 0;
        return (const char*)out;
    };
    char text[4 * kPosixMax + 256];
    const char* qProgram = quote(program);
    const char* qDir = quote(dir);
    const char* qSelf = quote(self);
    // The folder is removed (when empty) only below the machine root.
    bool removeFolder = !root[0] || IsStrictlyInside(folder, root);
    // The script retries once a second until the program file is gone, and only then removes the
    // folder, because rmdir refuses a folder that still holds something. The script's own file
    // goes last. When the folder must stay, the three middle arguments are empty and that line
    // disappears.
    int n = snprintf(text, sizeof(text), "#!/bin/sh\nwhile [ -e %s ]; do rm -f %s || sleep 1; done\n%s%s%srm -f %s\n",
                     qProgram, qProgram, removeFolder ? "rmdir " : "", removeFolder ? qDir : "",
                     removeFolder ? "\n" : "", qSelf);
    // snprintf returns the length it needed, so a result of at least the buffer's size means cut
    // text. A cut command must not be run, since it could name another path.
    if (n <= 0 || (unsigned)n >= sizeof(text))
        return;
    OsFile file =
        OsCreateFile(script, OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
    if (file == OS_INVALID_FILE)
        return;
    bool written = write(file, text, (size_t)n) == n;
    OsCloseFile(file);
    if (!written)
        return;
    InShellExecuteInfo info = {};
    // IN_SEE_MASK_NOCLOSEPROCESS asks for hProcess to be filled in, which the priority change
    // below depends on.
    info.fMask = IN_SEE_MASK_UNICODE | IN_SEE_MASK_FLAG_NO_UI | IN_SEE_MASK_NOCLOSEPROCESS | IN_SEE_MASK_NO_CONSOLE;
    info.lpVerb = u"open";
    info.lpFile = script;
    info.lpDirectory = temp;
    info.nShow = IN_SW_HIDE;
    // 19 is the lowest scheduling priority, so the waiting loop takes little time from other
    // processes. A failure to set it is ignored, as the script works at any priority.
    if (InAnsiShellExecute(&info) && info.hProcess > 0)
        setpriority(PRIO_PROCESS, (id_t)info.hProcess, 19);
}

const char16_t* RootName(HKEY root) {
    return root == OS_HKEY_LOCAL_MACHINE ? u"HKLM" : root == OS_HKEY_CURRENT_USER ? u"HKCU" : u"?";
}

// The list to build: the registered one, else the program's own.
InstallBuildActionsProc BuildActionsProc() {
    return s_buildActions ? s_buildActions : InstallBuildActions;
}

// The second half of the administrator check: registry access alone does not show that files can
// be placed in the all-users folders. The folder for all-users programs stands for the others
// here, and the test switch is asked first.
bool MachineFoldersWritable() {
    if (s_machineFoldersReadOnly)
        return false;
    char16_t folder[MAX_PATH];
    char posix[kPosixMax];
    return InstallGetFolderPath(INSTALL_CSIDL_COMMON_PROGRAMS, MAX_PATH, folder) && ToPosix(folder, posix) &&
           access(posix, W_OK) == 0;
}

} // namespace

// ---- descriptions ---------------------------------------------------------------------------
void InstallAction::Describe(char16_t* dst, unsigned chars) const {
    StrCopy(dst, u"Action", chars);
}

void InstallActionDirectory::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"Directory %s", m_path);
}

void InstallActionDirectoryKeep::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"DirectoryKeep %s", m_path);
}

void InstallActionFile::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"File %s (%u bytes)", m_path, m_bytes);
}

void InstallActionProgram::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"Program %s (%u bytes)", m_path, m_imageBytes);
}

void InstallActionShortcut::Describe(char16_t* dst, unsigned chars) const {
    // The separating space appears only when there are arguments, so a shortcut without them does
    // not end in a blank.
    StrPrintf(dst, chars, u"Shortcut %s -> %s%s%s", m_path, m_target, m_arguments[0] ? u" " : u"", m_arguments);
}

void InstallActionUrl::Describe(char16_t* dst, unsigned chars) const {
    // The url is narrow text while the path is UTF-16, hence %S beside %s.
    StrPrintf(dst, chars, u"Url %s -> %S", m_path, m_url);
}

void InstallActionRegString::Describe(char16_t* dst, unsigned chars) const {
    // An action without a value name only creates its key, so it is described as a key.
    if (!m_valueName[0])
        StrPrintf(dst, chars, u"RegKey %s\\%s", RootName(m_root), m_keyName);
    else
        StrPrintf(dst, chars, u"RegString %s\\%s [%s] = %s", RootName(m_root), m_keyName, m_valueName, m_string);
}

void InstallActionRegDword::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"RegDword %s\\%s [%s] = %u", RootName(m_root), m_keyName, m_valueName, m_value);
}

void InstallActionDelete::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"Delete %s", m_pattern);
}

void InstallActionGameExplorer::Describe(char16_t* dst, unsigned chars) const {
    StrPrintf(dst, chars, u"GameExplorer %s", m_programPath);
}

// ---- the list ---------------------------------------------------------------------------------
void InstallActionList::Append(InstallAction* action) {
    ASSERT(action);
    if (!action)
        return;
    // The list finds its links by their offset inside the element. It is taken from the first
    // action appended, as m_link belongs to the shared base and has the same offset in the later
    // ones.
    if (m_list.LinkOffset() == LINK_OFFSET_UNINIT)
        m_list.SetLinkOffset((int)((uintptr_t)&action->m_link - (uintptr_t)action));
    m_list.LinkBefore(action); // at the end
}

void InstallActionList::DestroyAll() {
    // A list that never received an action has no link offset, so its head must not be asked for.
    if (m_list.LinkOffset() == LINK_OFFSET_UNINIT)
        return;
    while (InstallAction* action = m_list.Head()) {
        m_list.Unlink(action);
        delete action;
    }
}

// ---- directories -------------------------------------------------------------------------------
InstallActionDirectory::InstallActionDirectory(uint32_t flags, const char16_t* path, const char16_t* base)
    : InstallAction(flags) {
    FullPath(m_path, path);
    // base is the folder at which undo stops. Without one it is the direct parent, so undo removes
    // at most the folder itself; with one, the levels between are removed too.
    if (base && *base)
        FullPath(m_base, base);
    else
        ParentOf(m_base, m_path);
}

bool InstallActionDirectory::Apply() {
    return m_path[0] && PathCreateDirectory(m_path, PATH_CREATE_PARENTS) == 0;
}

void InstallActionDirectory::Undo() {
    if (!m_path[0])
        return;
    char16_t root[MAX_PATH], dir[MAX_PATH];
    MachineRoot(root);
    StrCopy(dir, m_path, MAX_PATH);
    // The folder and the parents it leaves empty, never the install root or the
    // machine root, nor anything above them.
    while (IsStrictlyInside(dir, m_base) && (!root[0] || IsStrictlyInside(dir, root))) {
        if (!OsRemoveDirectory(dir))
            break;
        ParentOf(dir, dir);
    }
}

// ---- files --------------------------------------------------------------------------------------
InstallActionFile::InstallActionFile(uint32_t flags, const char16_t* path, const void* data, unsigned bytes)
    : InstallAction(flags), m_data(nullptr), m_bytes(bytes) {
    CopyPath(m_path, path);
    // The data is copied, so the caller may release its buffer once the action is built. With no
    // bytes m_data stays null and Apply creates an empty file.
    if (bytes) {
        m_data = MEM_ALLOC(bytes, 0);
        MemCopy(m_data, data, bytes);
    }
}

InstallActionFile::~InstallActionFile() {
    MemFree(m_data);
}

bool InstallActionFile::Apply() {
    OsFile file =
        OsCreateFile(m_path, OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
    if (file == OS_INVALID_FILE) {
        m_path[0] = 0; // nothing of ours to undo
        return false;
    }
    // After a short write m_path is kept, so the undo run, which begins with the failed action
    // itself, deletes the incomplete file.
    bool ok = !m_bytes || write(file, m_data, m_bytes) == (ssize_t)m_bytes;
    OsCloseFile(file);
    return ok;
}

void InstallActionFile::Undo() {
    if (m_path[0])
        DeleteFile(m_path);
}

// ---- the program -------------------------------------------------------------------------------
InstallActionProgram::InstallActionProgram(uint32_t flags, const void* image, unsigned imageBytes, const char16_t* path)
    : InstallAction(flags), m_image(image), m_imageBytes(imageBytes) {
    CopyPath(m_path, path);
}

bool InstallActionProgram::Apply() {
    // The open-and-move-aside of the patch relay: a running program cannot be
    // opened for writing but can be moved to ".000" up.
    OsFile file = OsPatchOpenFile(m_path, true, 0);
    if (file == OS_INVALID_FILE) {
        m_path[0] = 0;
        return false;
    }
    bool ok = true;
    const uint8_t* p = (const uint8_t*)m_image;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 100
    // bytes with 60 taken, the next round offers 40. A result of 0 counts as failure, otherwise
    // the loop could run forever.
    for (unsigned done = 0; ok && done < m_imageBytes;) {
        ssize_t n = write(file, p + done, m_imageBytes - done);
        ok = n > 0;
        if (ok)
            done += (unsigned)n;
    }
    // The opened file may be an older, longer program, so it is cut to the new size. fsync then
    // brings the data to disk, so that late write errors are reported here.
    ok = ok && ftruncate(file, m_imageBytes) == 0 && fsync(file) == 0;
    // The close comes first in the expression so that it happens even when ok is already false.
    ok = OsCloseFile(file) && ok;
    OsSetFileAnyoneAccess(m_path);
    char posix[kPosixMax];
    struct stat st;
    // Adds the execute bits for owner, group and others to the current permissions; without them
    // the system would refuse to start the file. The mask drops the file type bits that stat
    // returns in the same field.
    if (ToPosix(m_path, posix) && stat(posix, &st) == 0)
        chmod(posix, (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    return ok;
}

void InstallActionProgram::Undo() {
    // A successful deletion ends the work. When it fails and the file is the running program
    // itself, the script of StartSelfDelete takes over after the process ends.
    if (!m_path[0] || DeleteFile(m_path))
        return;
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    if (StrCmpI(program, m_path) == 0)
        StartSelfDelete(m_path);
}

// ---- shortcuts and links --------------------------------------------------------------------------
InstallActionShortcut::InstallActionShortcut(uint32_t flags, const char16_t* folder, const char16_t* name,
                                             const char16_t* target, const char16_t* arguments)
    : InstallAction(flags) {
    CopyPath(m_arguments, arguments);
    CopyPath(m_name, name);
    CopyPath(m_target, target);
    JoinName(m_path, folder ? folder : u"", m_name, u".desktop");
}

bool InstallActionShortcut::Apply() {
    char path[kPosixMax], target[kPosixMax];
    char name[4 * MAX_PATH], arguments[4 * MAX_PATH];
    StrToUtf8(name, m_name, sizeof(name));
    StrToUtf8(arguments, m_arguments, sizeof(arguments));
    // A program path crosses the boundary; a web address stays as it is.
    bool isPath = StrChr(m_target, '\\') && !StrStr(m_target, u"://");
    // If the conversion fails, the target is written as the plain text it was given, so the
    // shortcut is still made.
    if (!isPath || !ToPosix(m_target, target))
        StrToUtf8(target, m_target, sizeof(target));
    if (!ToPosix(m_path, path) || !PlatShellWriteShortcut(path, name, target, arguments)) {
        // Clearing the path makes Undo leave alone a file of that name that this action did not
        // write. The url action does the same.
        m_path[0] = 0;
        return false;
    }
    // The path is cut to its folder for the notification. This must come after the shortcut is
    // written, because the buffer no longer holds the file's name afterwards.
    if (m_flags & INSTALL_ACTION_NOTIFY) {
        char* slash = StrRChrAnsi(path, '/');
        if (slash)
            *slash = 0;
        PlatShellNotifyFolder(path);
    }
    return true;
}

void InstallActionShortcut::Undo() {
    if (m_path[0])
        DeleteFile(m_path);
}

InstallActionUrl::InstallActionUrl(uint32_t flags, const char16_t* folder, const char16_t* name, const char* url)
    : InstallAction(flags) {
    JoinName(m_path, folder ? folder : u"", name ? name : u"", u".url");
    StrCopyAnsi(m_url, url ? url : "", sizeof(m_url));
}

bool InstallActionUrl::Apply() {
    char path[kPosixMax];
    if (!ToPosix(m_path, path) || !PlatShellWriteUrl(path, m_url)) {
        m_path[0] = 0;
        return false;
    }
    return true;
}

void InstallActionUrl::Undo() {
    if (m_path[0])
        DeleteFile(m_path);
}

// ---- registry values --------------------------------------------------------------------------------
InstallActionRegString::InstallActionRegString(uint32_t flags, HKEY root, const char16_t* keyName,
                                               const char16_t* valueName, const char16_t* string)
    : InstallAction(flags), m_root(root) {
    CopyPath(m_keyName, keyName);
    CopyPath(m_valueName, valueName);
    CopyPath(m_string, string);
}

InstallActionRegString::~InstallActionRegString() {
    OsRegCloseKey(m_key);
}

// The point where the string and number variants differ: Apply calls it with the key open, and
// InstallActionRegDword overrides it. Returns 0 on success.
int32_t InstallActionRegString::WriteValue() {
    return OsRegWriteString(m_key, m_valueName, m_string);
}

bool InstallActionRegString::Apply() {
    // Closes the key of an earlier Apply, so that running the action twice does not lose a handle.
    OsRegCloseKey(m_key);
    m_key = OsRegCreateKey(m_root, m_keyName, OS_KEY_ALL_ACCESS);
    if (!m_key) {
        m_keyName[0] = 0; // nothing of ours to undo
        return false;
    }
    // A value that was not written is a failure, not an install that only looks done;
    // the key stays open so that undo still removes what was made.
    if (m_valueName[0] && WriteValue() != 0) {
        LogMsg(LOG_ERROR, u"InInstall: unable to write %s\\%s", m_keyName, m_valueName);
        return false;
    }
    return true;
}

// The value goes first, through the open key; then the key is closed and deleted by name. When
// Apply could not create the key both parts are skipped, because m_key is null and m_keyName was
// emptied.
void InstallActionRegString::Undo() {
    if (m_key && m_valueName[0])
        OsRegDeleteValue(m_key, m_valueName);
    if (m_keyName[0]) {
        OsRegCloseKey(m_key);
        m_key = nullptr;
        OsRegDeleteKey(m_root, m_keyName);
    }
}

InstallActionRegDword::InstallActionRegDword(uint32_t flags, HKEY root, const char16_t* keyName,
                                             const char16_t* valueName, uint32_t value)
    : InstallActionRegString(flags, root, keyName, valueName, u""), m_value(value) {}

int32_t InstallActionRegDword::WriteValue() {
    return OsRegWriteDword(m_key, m_valueName, m_value);
}

// ---- deletions and the game list -------------------------------------------------------------------
InstallActionDelete::InstallActionDelete(uint32_t flags, const char16_t* pattern) : InstallAction(flags) {
    CopyPath(m_pattern, pattern);
}

// The matches are collected before the first deletion, so the search does not run over a folder
// that is changing. Only files are asked for, hidden ones included, so a folder matching the
// pattern stays.
void InstallActionDelete::Undo() {
    TArray<PathFindEntry> found;
    PathFindFiles(&found, m_pattern, PATH_FIND_FILES | PATH_FIND_HIDDEN);
    for (unsigned i = 0; i < found.Count(); ++i)
        DeleteFile(found[i].path);
}

InstallActionGameExplorer::InstallActionGameExplorer(uint32_t flags, const uint8_t guid[16],
                                                     const char16_t* programPath)
    : InstallAction(flags) {
    MemCopy(m_guid, guid, sizeof(m_guid));
    CopyPath(m_programPath, programPath);
}

void InstallActionGameExplorer::Undo() {
    LogMsg(LOG_DEBUG, u"InInstall: no game list to remove %s from", m_programPath);
}

// ---- running lists ---------------------------------------------------------------------------------
void InstallSetBuildActionsProc(InstallBuildActionsProc proc) {
    s_buildActions = proc;
}

// Walks from the given action back to the head, so that files are gone before the folders that
// were created for them. Afterwards the whole list is destroyed, including actions behind from
// that were never applied; the caller must not use any of them again.
void InstallUndoActions(InstallActionList* list, InstallAction* from, uint32_t mode) {
    for (InstallAction* action = from; action; action = list->Prev(action))
        if (!Skipped(mode, action->m_flags))
            action->Undo();
    list->DestroyAll();
}

// Either applies the list and returns true, or undoes what it did and returns false; the list is
// empty afterwards in both cases. mode starts at 0 and is fixed by the first action with a variant
// flag, so the order of the variants in the list sets which one is tried first.
bool InstallApplyActions(InstallActionList* list) {
    uint32_t mode = 0;
    for (InstallAction* action = list->Head(); action; action = list->Next(action)) {
        uint32_t flags = action->m_flags;
        if (Skipped(mode, flags))
            continue;
        if (action->Apply()) {
            // The first variant that succeeds decides as well: after an all-users action the
            // per-user ones are skipped, and the reverse. Actions without a variant flag leave
            // mode as it is.
            mode |= flags & (INSTALL_ACTION_MACHINE | INSTALL_ACTION_USER);
            continue;
        }
        uint32_t variant = flags & (INSTALL_ACTION_MACHINE | INSTALL_ACTION_USER);
        // For example, when an all-users action fails first, mode becomes INSTALL_ACTION_USER and
        // the remaining all-users actions are skipped. This happens only once: a later failure
        // finds mode set and, unless the action is optional, ends the install.
        if (variant && !mode) {
            // The first variant that fails decides: the install takes the other one.
            mode = (variant & INSTALL_ACTION_MACHINE) ? INSTALL_ACTION_USER : INSTALL_ACTION_MACHINE;
            continue;
        }
        if (flags & INSTALL_ACTION_OPTIONAL)
            continue;
        // Undo starts at the failed action itself, because it may have done part of its work, such
        // as a file written halfway.
        InstallUndoActions(list, action, mode);
        return false;
    }
    list->DestroyAll();
    return true;
}

// image is used twice, by the actions in the list and again when the program is started, so it
// must stay valid until this returns.
bool InstallApply(const void* image, unsigned imageBytes, const char16_t* targetPath, const char16_t* commandLine) {
    ASSERT(targetPath);
    if (!targetPath)
        return false;
    char16_t program[MAX_PATH], imagePath[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    // The running program cannot be written over: its image goes beside it.
    if (StrCmpI(program, targetPath) == 0)
        PathSetExt(imagePath, targetPath, u".tmp", MAX_PATH);
    else
        StrCopy(imagePath, targetPath, MAX_PATH);
    InstallActionList list;
    BuildActionsProc()(&list, targetPath, imagePath, image, imageBytes);
    if (!InstallApplyActions(&list))
        return false;
    // The command line is set only around this one start and taken back afterwards, so it does not
    // reach a later one.
    OsPatchSetCommandLine(commandLine);
    OsPatchWriteAndRun(image, imageBytes, imagePath, false);
    OsPatchSetCommandLine(nullptr);
    return true;
}

void InstallUninstall() {
    char16_t stored[MAX_PATH], path[MAX_PATH];
    uint32_t mode = 0;
    // Has to happen before the undo run, which can remove the registry folder that holds "Path".
    // The hive where it was found tells which variant was installed, so the other variant's
    // actions are skipped.
    InstallReadString(MAX_PATH, stored, u"Path", &mode);
    // Without a usable stored path there is nothing to uninstall, and the function ends without a
    // message.
    if (!stored[0] || !PathFromString(path, stored, MAX_PATH) || !path[0])
        return;
    InstallActionList list;
    // The list is built only to be undone, starting at its tail. The builder therefore has to give
    // the same actions for the same path as it did at install time.
    BuildActionsProc()(&list, path, path, nullptr, 0);
    InstallUndoActions(&list, list.Tail(), mode);
    char16_t key[MAX_PATH];
    StrPrintf(key, MAX_PATH, u"%s%s", kRegistryBase, PropGetProductName());
    // Both hives are cleaned whatever the mode was.
    OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, key);
    OsRegDeleteKey(OS_HKEY_CURRENT_USER, key);
    MessageBox(InStrGet(14), InStrGet(0), PLAT_MB_OK);
}

// ---- the registry folder -------------------------------------------------------------------------------
void InstallSetRegistryFolder(const char* const strings[15], const uint8_t guid[16]) {
    ASSERTMSG(!s_registryFolder[0], "!s_registryFolder[0]");
    InStrSetStrings(strings);
    if (guid)
        MemCopy(s_gameExplorerGuid, guid, sizeof(s_gameExplorerGuid));
    StrPrintf(s_registryFolder, MAX_PATH, u"%s%s", kRegistryBase, PropGetProductName());
}

const char16_t* InstallGetRegistryFolder() {
    return s_registryFolder;
}

const uint8_t* InstallGetGameExplorerGuid() {
    return s_gameExplorerGuid;
}

// Returns the count from StrCopyCount, or 0 with an empty out when no path is stored, it cannot be
// made full or it does not fit. The terminator counts too: a path of 20 characters needs chars of
// at least 21.
unsigned InstallGetPath(unsigned chars, char16_t* out) {
    ASSERT(out && chars);
    if (!out || !chars)
        return 0;
    out[0] = 0;
    char16_t stored[MAX_PATH];
    if (!InstallReadString(MAX_PATH, stored, u"Path", nullptr))
        return 0;
    char16_t full[MAX_PATH];
    if (!PathFromString(full, stored, MAX_PATH) || StrLen(full) + 1 > chars)
        return 0;
    return StrCopyCount(out, full, chars);
}

bool InstallGetCd(char16_t* out, unsigned chars) {
    ASSERT(out && chars);
    if (!out || !chars)
        return false;
    return InstallReadString(chars, out, u"CD", nullptr);
}

// The user's hive wins over the machine's. -1 means that neither holds the value, so a stored
// 0xFFFFFFFF could not be told from a missing one.
int InstallGetTerritory() {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    static const HKEY kRoots[] = {OS_HKEY_CURRENT_USER, OS_HKEY_LOCAL_MACHINE};
    for (HKEY root : kRoots) {
        HKEY key = OsRegOpenKey(root, s_registryFolder, OS_KEY_READ);
        uint32_t territory = 0;
        bool found = key && OsRegReadDword(key, u"Territory", &territory);
        OsRegCloseKey(key);
        if (found)
            return (int)territory;
    }
    return -1;
}

void InstallSetTerritory(int territory) {
    WriteWherePathIs([&](HKEY root) -> InstallAction* {
        return new InstallActionRegDword(0, root, s_registryFolder, u"Territory", (uint32_t)territory);
    });
}

// The chapter is recorded by the value's name alone: chapter 3 creates "Chapter 3" with an empty
// string. Earlier chapters keep their own values.
void InstallSetChapter(int chapter) {
    char16_t name[64];
    StrPrintf(name, 64, u"%s %d", u"Chapter", chapter);
    WriteWherePathIs(
        [&](HKEY root) -> InstallAction* { return new InstallActionRegString(0, root, s_registryFolder, name, u""); });
}

bool InstallGetUserDataPath(char16_t* out, unsigned chars) {
    ASSERTMSG(out, "userDataPath");
    ASSERTMSG(chars, "chars");
    if (!out || !chars)
        return false;
    out[0] = 0;
    char16_t documents[MAX_PATH];
    if (!PathGetPersonalDir(documents, MAX_PATH) || !documents[0])
        return false;
    PathJoin(out, documents, IInStrGetLocalizedGameName(), chars);
    return true;
}

// ---- rights and folders -----------------------------------------------------------------------------------
bool InstallIsAdmin() {
    HKEY key = OsRegCreateKey(OS_HKEY_LOCAL_MACHINE, u"Software", OS_KEY_ALL_ACCESS);
    bool admin = key != nullptr && MachineFoldersWritable();
    OsRegCloseKey(key);
    if (admin)
        return true;
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    // An ".exe" can be started again with more rights, so no message is shown here; the caller is
    // expected to follow with InstallRelaunchElevated. Any other program gets the error box, since
    // no second start is prepared for it.
    if (StrCmpI(PathGetExtension(program), u".exe") == 0) {
        s_relaunchElevated = true;
        return false;
    }
    MessageBox(InStrGet(5), InStrGet(0), PLAT_MB_ICONERROR);
    return false;
}

void InstallRelaunchElevated() {
    if (!s_relaunchElevated)
        return;
    char16_t module[MAX_PATH];
    PathGetModuleFile(module, MAX_PATH);
    if (!module[0])
        return;
    // The arguments follow the program name, which may be quoted and hold spaces.
    const char16_t* p = OsGetCommandLine();
    if (!p)
        p = u"";
    // From "C:\My Games\Play.exe" -a b, with the quotes, the closing quote is found and -a b
    // remains once the blanks are skipped. Without a closing quote no arguments are left; an
    // unquoted name ends at the first space or tab.
    if (*p == '"') {
        const char16_t* close = StrChr(p + 1, '"');
        p = close ? close + 1 : p + StrLen(p);
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    InShellExecuteInfo info = {};
    info.fMask = IN_SEE_MASK_UNICODE;
    // "runas" is the shell verb for starting a program with administrator rights.
    info.lpVerb = u"runas";
    info.lpFile = module;
    info.lpParameters = p;
    info.nShow = IN_SW_SHOWNORMAL;
    InAnsiShellExecute(&info);
}

bool InstallGetFolderPath(int csidl, unsigned chars, char16_t* out) {
    ASSERT(out && chars);
    if (!out || !chars)
        return false;
    out[0] = 0;
    // The create flag is combined with the folder's number, so it must be removed before the
    // comparisons below.
    csidl &= ~INSTALL_CSIDL_FLAG_CREATE;
    if (csidl == INSTALL_CSIDL_PERSONAL) {
        char16_t documents[MAX_PATH];
        if (!PathGetPersonalDir(documents, MAX_PATH))
            return false;
        StrCopy(out, documents, chars);
        return true;
    }
    const char* home = getenv("HOME");
    const char* dataHome = getenv("XDG_DATA_HOME");
    // The fallback buffer is 64 bytes larger so that a userData of full length still fits with
    // "/applications" behind it.
    char userData[kPosixMax], fallback[kPosixMax + 64];
    if (dataHome && *dataHome)
        snprintf(userData, sizeof(userData), "%s", dataHome);
    else
        snprintf(userData, sizeof(userData), "%s/.local/share", home && *home ? home : "/root");
    // Per-user folders follow XDG; the all-users ones lie in a machine folder.
    const char* name = nullptr;
    switch (csidl) {
        case INSTALL_CSIDL_PROGRAMS:
            name = "Applications";
            snprintf(fallback, sizeof(fallback), "%s/applications", userData);
            break;
        case INSTALL_CSIDL_DESKTOPDIRECTORY: {
            const char* desktop = getenv("XDG_DESKTOP_DIR");
            name = "Desktop";
            if (desktop && *desktop)
                snprintf(fallback, sizeof(fallback), "%s", desktop);
            else
                snprintf(fallback, sizeof(fallback), "%s/Desktop", home && *home ? home : "/root");
            break;
        }
        case INSTALL_CSIDL_LOCAL_APPDATA:
            name = "AppData";
            snprintf(fallback, sizeof(fallback), "%s", userData);
            break;
        case INSTALL_CSIDL_COMMON_PROGRAMS:
            name = "Machine/Applications";
            snprintf(fallback, sizeof(fallback), "/usr/local/share/applications");
            break;
        case INSTALL_CSIDL_COMMON_STARTMENU:
            name = "Machine/StartMenu";
            snprintf(fallback, sizeof(fallback), "/usr/local/share/applications");
            break;
        case INSTALL_CSIDL_COMMON_DESKTOPDIRECTORY:
            name = "Machine/Desktop";
            snprintf(fallback, sizeof(fallback), "/usr/local/share/desktop");
            break;
        case INSTALL_CSIDL_COMMON_APPDATA:
            name = "Machine/AppData";
            snprintf(fallback, sizeof(fallback), "/var/lib");
            break;
        case INSTALL_CSIDL_PROGRAM_FILES:
            name = "Machine/Programs";
            snprintf(fallback, sizeof(fallback), "/opt");
            break;
        // An unknown number is refused with out already empty, so no caller gets a made-up folder.
        default:
            return false;
    }
    char posix[kPosixMax];
    char16_t wide[MAX_PATH];
    // One failure path covers a missing folder, a path with no Windows form and a result that does
    // not fit; out is written only after all three checks.
    if (!OsPathGetMachineFolder(name, fallback, posix, sizeof(posix)) || !OsPathFromPosix(posix, wide, MAX_PATH) ||
        StrLen(wide) + 1 > chars)
        return false;
    StrCopy(out, wide, chars);
    return true;
}

// ---- test seams ---------------------------------------------------------------------------------------------
void InstallResetForTests() {
    s_registryFolder[0] = 0;
    MemZero(s_gameExplorerGuid, sizeof(s_gameExplorerGuid));
    s_relaunchElevated = false;
    InStrSetStrings(nullptr);
}

void InstallSetDeleteFileProc(InstallDeleteFileProc proc) {
    s_deleteFile = proc;
}

void InstallSetMachineFoldersReadOnly(bool readOnly) {
    s_machineFoldersReadOnly = readOnly;
}
