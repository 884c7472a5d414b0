// InInstall: the program installing, updating and uninstalling itself as a list of
// undoable actions, and the program's install registry folder.
//
// Every change to the machine is an InstallAction with apply and undo. Installing
// applies a list in order; the first all-users action that fails switches the run
// to a per-user install (and the other way round), and a failure that stops the run
// undoes, latest first, the failing action and every earlier one the mode does not
// skip. Uninstalling builds the list for the installed path and undoes all of it.
//
// Guarantees: an undo never removes a folder at or above the folder its action's path
// was formed under (the install root recorded when the list is built), nor the
// machine root (QV_ROOT) or anything above it. Registry values live under
// "Software\Tolhaven\<product>"; readers try the user's hive first.
//
// On this system shortcuts are ".desktop" files and web links ".url" files
// (Platform/Shell), the all-users folders lie under the machine root, and a program
// has administrator rights when the machine hive and the machine folders can be
// written.
#pragma once

#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/List.h"

#include <cstdint>

enum : uint32_t {
    INSTALL_ACTION_MACHINE = 1,  // the all-users variant: machine hive, common folders
    INSTALL_ACTION_USER = 2,     // the per-user variant
    INSTALL_ACTION_OPTIONAL = 4, // a failure does not stop the install
    INSTALL_ACTION_NOTIFY = 8,   // a written shortcut's folder is announced to the shell
};

// The folders of InstallGetFolderPath (the system's numbers; 0x8000 asks for the
// folder to be created and is ignored: the folders always are).
enum : int {
    INSTALL_CSIDL_PROGRAMS = 0x02,
    INSTALL_CSIDL_PERSONAL = 0x05,
    INSTALL_CSIDL_DESKTOPDIRECTORY = 0x10,
    INSTALL_CSIDL_COMMON_STARTMENU = 0x16,
    INSTALL_CSIDL_COMMON_PROGRAMS = 0x17,
    INSTALL_CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,
    INSTALL_CSIDL_LOCAL_APPDATA = 0x1C,
    INSTALL_CSIDL_COMMON_APPDATA = 0x23,
    INSTALL_CSIDL_PROGRAM_FILES = 0x26,
    INSTALL_CSIDL_FLAG_CREATE = 0x8000,
};

// ---- actions ------------------------------------------------------------------------------
class InstallAction {
public:
    explicit InstallAction(uint32_t flags) : m_flags(flags) {}
    virtual ~InstallAction() = default; // destroy
    virtual bool Apply() = 0;           // true on success
    virtual void Undo() = 0;
    // One line naming the action and what it works on (the log, the tests).
    virtual void Describe(char16_t* dst, unsigned chars) const;
    InstallAction(const InstallAction&) = delete;
    InstallAction& operator=(const InstallAction&) = delete;

    uint32_t m_flags;
    TLink m_link;
};

// Owns its actions; they are always appended at the end.
class InstallActionList {
public:
    InstallActionList() = default;
    ~InstallActionList() { DestroyAll(); }
    InstallActionList(const InstallActionList&) = delete;
    InstallActionList& operator=(const InstallActionList&) = delete;

    void Append(InstallAction* action);
    InstallAction* Head() const { return m_list.Head(); }
    InstallAction* Tail() const { return m_list.Tail(); }
    InstallAction* Next(const InstallAction* action) const { return m_list.Next(action); }
    InstallAction* Prev(const InstallAction* action) const { return m_list.Prev(action); }
    void DestroyAll();

private:
    TList<InstallAction> m_list;
};

// A folder, created with its parents; undo removes it and the parents it leaves
// empty, stopping below base (the folder the path was formed under; null: the path's
// parent) and below the machine root.
class InstallActionDirectory : public InstallAction {
public:
    InstallActionDirectory(uint32_t flags, const char16_t* path, const char16_t* base);
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

protected:
    char16_t m_path[260];
    char16_t m_base[260];
};

// A folder that is created but never removed (shared shortcut folders).
class InstallActionDirectoryKeep : public InstallActionDirectory {
public:
    InstallActionDirectoryKeep(uint32_t flags, const char16_t* path) : InstallActionDirectory(flags, path, nullptr) {}
    void Undo() override {}
    void Describe(char16_t* dst, unsigned chars) const override;
};

// A file with the given bytes (copied); undo deletes it.
class InstallActionFile : public InstallAction {
public:
    InstallActionFile(uint32_t flags, const char16_t* path, const void* data, unsigned bytes);
    ~InstallActionFile() override;
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    char16_t m_path[260];
    void* m_data;
    unsigned m_bytes;
};

// The program image written over path (a running file is moved aside to ".000" up);
// undo deletes it, and when the running program cannot be deleted leaves a script
// in the temporary folder that deletes it once it has ended.
class InstallActionProgram : public InstallAction {
public:
    InstallActionProgram(uint32_t flags, const void* image, unsigned imageBytes, const char16_t* path);
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    const void* m_image; // the caller's, alive while the list is
    unsigned m_imageBytes;
    char16_t m_path[260];
};

// A shortcut "<folder>\<name>.desktop" to target (a program path or a web address).
class InstallActionShortcut : public InstallAction {
public:
    InstallActionShortcut(uint32_t flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                          const char16_t* arguments);
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    char16_t m_arguments[260];
    char16_t m_path[260];
    char16_t m_name[260];
    char16_t m_target[260];
};

// A web link "<folder>\<name>.url" to url (narrow text).
class InstallActionUrl : public InstallAction {
public:
    InstallActionUrl(uint32_t flags, const char16_t* folder, const char16_t* name, const char* url);
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    char16_t m_path[260];
    char m_url[1024];
};

// A registry key, with a string or 32-bit value when valueName is not empty; undo
// deletes the value (when the key was opened) and the key when it has no sub-keys.
class InstallActionRegString : public InstallAction {
public:
    InstallActionRegString(uint32_t flags, HKEY root, const char16_t* keyName, const char16_t* valueName,
                           const char16_t* string);
    ~InstallActionRegString() override;
    bool Apply() override;
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

protected:
    virtual int32_t WriteValue();
    HKEY m_root;
    char16_t m_keyName[260];
    char16_t m_valueName[260];
    char16_t m_string[260];
    HKEY m_key = nullptr;
};

class InstallActionRegDword : public InstallActionRegString {
public:
    InstallActionRegDword(uint32_t flags, HKEY root, const char16_t* keyName, const char16_t* valueName,
                          uint32_t value);

    void Describe(char16_t* dst, unsigned chars) const override;

protected:
    int32_t WriteValue() override;
    uint32_t m_value;
};

// Nothing on apply; undo deletes every file matching the pattern.
class InstallActionDelete : public InstallAction {
public:
    InstallActionDelete(uint32_t flags, const char16_t* pattern);
    bool Apply() override { return true; }
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    char16_t m_pattern[260];
};

// Nothing on apply; undo removes the game from the system's game list (there is none
// on this system, so it is only logged).
class InstallActionGameExplorer : public InstallAction {
public:
    InstallActionGameExplorer(uint32_t flags, const uint8_t guid[16], const char16_t* programPath);
    bool Apply() override { return true; }
    void Undo() override;
    void Describe(char16_t* dst, unsigned chars) const override;

private:
    uint8_t m_guid[16];
    char16_t m_programPath[260];
};

// ---- running lists ---------------------------------------------------------------------------
// Builds the action list of an install (image given) or uninstall (no image) of
// programPath. Null (the default) is the program's own list, InstallBuildActions
// (InActions.h); tests put lists of their own in its place.
typedef void (*InstallBuildActionsProc)(InstallActionList* list, const char16_t* programPath, const char16_t* imagePath,
                                        const void* image, unsigned imageBytes);
void InstallSetBuildActionsProc(InstallBuildActionsProc proc);

// Installs the image as targetPath and starts it (as ".tmp" beside it when the
// target is the running program). commandLine (may be null) is the command line
// whose arguments the started program gets; null: this process's. True when
// installed and started.
bool InstallApply(const void* image, unsigned imageBytes, const char16_t* targetPath, const char16_t* commandLine);
// Applies a built list by the mode rules; false (everything applied undone) when
// an action stopped it. The list's actions are destroyed either way.
bool InstallApplyActions(InstallActionList* list);
// Undoes from `from` back to the first action, skipping what mode excludes, then
// destroys every action of the list.
void InstallUndoActions(InstallActionList* list, InstallAction* from, uint32_t mode);
// Undoes the installed program's actions, deletes the registry folder under both
// hives and says so in a message box.
void InstallUninstall();

// ---- the registry folder and the folders -------------------------------------------------------
// Once at start-up: the 15 installer strings and the Game Explorer GUID; sets the
// registry folder "Software\Tolhaven\<product>".
void InstallSetRegistryFolder(const char* const strings[15], const uint8_t guid[16]);
// "Path" made absolute: its length, or 0 and "" when missing or unusable.
unsigned InstallGetPath(unsigned chars, char16_t* out);
bool InstallGetCd(char16_t* out, unsigned chars);
// "Territory" from the user's hive, else the machine's; -1 when neither has it.
int InstallGetTerritory();
// Write under every hive whose registry folder holds "Path"; nothing when none does.
void InstallSetTerritory(int territory);
void InstallSetChapter(int chapter);
// The Documents folder joined with the game's name. False and "" when there is no
// Documents folder.
bool InstallGetUserDataPath(char16_t* out, unsigned chars);
// True when the program may write machine-wide. Otherwise a program under its ".exe"
// name asks to be relaunched elevated at exit; any other shows the error box.
bool InstallIsAdmin();
// At exit, when InstallIsAdmin asked for it: starts the program again with "runas".
void InstallRelaunchElevated();
bool InstallGetFolderPath(int csidl, unsigned chars, char16_t* out);
// "Software\Tolhaven\<product>" once set, else "".
const char16_t* InstallGetRegistryFolder();
// The Game Explorer GUID given at start-up (16 bytes, all zero before).
const uint8_t* InstallGetGameExplorerGuid();

// ---- test seams --------------------------------------------------------------------------------
// Forgets the registry folder, the strings and the relaunch flag.
void InstallResetForTests();
// The file deletions of undo go through proc (null: the system's).
typedef bool (*InstallDeleteFileProc)(const char16_t* path);
void InstallSetDeleteFileProc(InstallDeleteFileProc proc);
// Makes the machine folders count as unwritable (as for a user without rights).
void InstallSetMachineFoldersReadOnly(bool readOnly);
