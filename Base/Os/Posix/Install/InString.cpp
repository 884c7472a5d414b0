// InString: the installer's strings, kept as copies of what start-up hands over, and
// the shell call that crosses to Platform/Shell.
#include "Base/Os/Posix/Install/InString.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Platform/Shell/PlatShell.h"

namespace {

// Keeps heap copies of the installer's texts and hands them out narrow or as UTF-16.
// InStrSetStrings replaces every copy and rebuilds the wide game name from string 0, so the two
// stay in step; pointers returned earlier by InStrGet or IInStrGetLocalizedGameName are freed by
// it. InAnsiShellExecute uses none of this state: it turns a wide request into narrow text for
// PlatShellExecute.
char* s_installStrings[INSTALL_STRINGS];
char16_t* s_gameName;

// The narrow text of a wide one (UTF-8 by default), in a heap block.
char* Narrow(const char16_t* wide) {
    // In UTF-8 one UTF-16 unit needs at most 3 bytes and a surrogate pair 4, so 4 per unit is
    // enough: "abc" gets 13 bytes. The caller frees the block.
    unsigned bytes = 4 * StrLen(wide) + 1;
    char* narrow = (char*)MEM_ALLOC(bytes, 0);
    OsStrToNarrow(narrow, wide, bytes);
    return narrow;
}

} // namespace

void InStrSetStrings(const char* const strings[INSTALL_STRINGS]) {
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i) {
        MemFree(s_installStrings[i]);
        s_installStrings[i] = StrDupAnsi(strings && strings[i] ? strings[i] : "");
    }
    MemFree(s_gameName);
    // Sized by the narrow bytes, since a UTF-8 byte yields at most one UTF-16 unit.
    unsigned chars = StrLenAnsi(s_installStrings[0]) + 1;
    s_gameName = (char16_t*)MEM_ALLOC(chars * sizeof(char16_t), 0);
    OsStrToWide(s_gameName, s_installStrings[0], chars);
}

const char* InStrGet(unsigned index) {
    ASSERTMSG(index < INSTALL_STRINGS, "index < arrsize(s_installStrings)");
    if (index >= INSTALL_STRINGS || !s_installStrings[index])
        return "";
    return s_installStrings[index];
}

void InStrGetWide(unsigned index, unsigned chars, char16_t* buffer) {
    ASSERT(buffer && chars);
    if (!buffer || !chars)
        return;
    OsStrToWide(buffer, InStrGet(index), chars);
}

void InStrSetDialogTexts(uint32_t dialog, unsigned count, const uint32_t* controlIds, const unsigned* stringIndices) {
    for (unsigned i = 0; i < count; ++i) {
        char16_t text[1024];
        InStrGetWide(stringIndices[i], 1024, text);
        // Control id 0 is the dialog itself: its title.
        if (controlIds[i] == 0)
            OsSetWindowText(dialog, text);
        else
            OsSetDlgItemText(dialog, controlIds[i], text);
    }
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_gameName ? s_gameName : u"";
}

bool InAnsiShellExecute(InShellExecuteInfo* cmd) {
    ASSERTMSG(cmd, "cmd");
    if (!cmd)
        return false;
    ASSERTMSG(cmd->lpVerb, "cmd->lpVerb");
    ASSERTMSG(cmd->fMask & IN_SEE_MASK_UNICODE, "cmd->fMask & SEE_MASK_UNICODE");
    // Set before the first failure return, so a refused call cannot leave an old process id
    // behind.
    cmd->hProcess = -1;
    if (!cmd->lpVerb || !cmd->lpFile)
        return false;
    // Paths cross the boundary; a web address goes as it is.
    char file[4096], directory[4096];
    if (!OsPathToPosix(cmd->lpFile, file, sizeof(file)))
        StrToUtf8(file, cmd->lpFile, sizeof(file));
    directory[0] = 0;
    // A working folder that cannot be mapped is dropped; the call still goes ahead without one.
    if (cmd->lpDirectory && *cmd->lpDirectory && !OsPathToPosix(cmd->lpDirectory, directory, sizeof(directory)))
        directory[0] = 0;
    char* verb = Narrow(cmd->lpVerb);
    char* parameters = cmd->lpParameters ? Narrow(cmd->lpParameters) : nullptr;
    int pid = -1;
    bool ok = PlatShellExecute(verb, file, parameters, directory[0] ? directory : nullptr, &pid);
    MemFree(verb);
    MemFree(parameters);
    // Without this flag the caller gets -1 even though a process was started.
    if (cmd->fMask & IN_SEE_MASK_NOCLOSEPROCESS)
        cmd->hProcess = pid;
    return ok;
}
