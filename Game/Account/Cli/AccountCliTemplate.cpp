// AccountCliTemplate: the local template store: one text file per template under
// "Templates\Skills" and "Templates\Equipment" of the user-data folder, scanned on
// demand, with 32-bit template and folder ids for the windows.
//
// Guarantees: a file is read only through its first 4,096 bytes (no code is longer than
// a few dozen characters); a save reports success only when every character reached the
// disk and was flushed, and otherwise puts back the bytes it replaced (or removes the
// file it created) and leaves every record as it was; every name is cleaned before use,
// and a cleaned name is a relative path with no empty, "." or ".." component, so no name
// reaches a file outside its type's folder. Records change only by load, save, rename,
// delete, unload and clear; each template record that goes is announced with 0x10000003.
#include "Game/Account/Cli/AccountCliLocal.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <atomic>

namespace {

// Indexed by template type, so the order has to follow ACCOUNT_TEMPLATE_TYPE_SKILL (0) and
// ACCOUNT_TEMPLATE_TYPE_EQUIP (1).
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills", u"Templates\\Equipment"};
constexpr unsigned kAcctFileReadLimit = 4096;
constexpr unsigned kAcctNameKeep = ACCOUNT_TEMPLATE_NAME_CHARS - 1;

// Needs a live context in the slot: the pointer is used without a test.
AcctCliTemplate& AcctStore() {
    return AccountCliGetContext()->templates;
}

// The name's hash has to ignore case just as the StrCmpI tests in the two finders do, or a name in
// other capitals would be sought under another hash. Store and type are mixed in so that a skill
// and an equipment template of the same name (keys 0 and 1) differ.
uint32_t AcctRecordHash(const char16_t* name, uint32_t store, uint32_t type) {
    return StrHashI(name) ^ HashKeyDword((store << 8) | type);
}

struct AcctNameKey {
    const char16_t* name;
    uint32_t store, type;
};

// The hash only narrows the search. Different names can share one, so store, type and name are
// compared as well.
AccountTemplateRecord* AcctFindRecord(const char16_t* name, uint32_t store, uint32_t type) {
    const THashKeyVal<AcctNameKey> key = {{name, store, type}, AcctRecordHash(name, store, type)};
    return AcctStore().m_templateHash.Find<AcctNameKey>(key, [](const AccountTemplateRecord* r, const AcctNameKey& k) {
        return r->store == k.store && r->type == k.type && !StrCmpI(r->name, k.name);
    });
}

// Folder records have no store field, so the local store is put into the hash here and again in
// AcctScanFound. Both places must use the same value or no folder would be found.
AccountTemplateDirRecord* AcctFindDir(const char16_t* path, uint32_t type) {
    const THashKeyVal<AcctNameKey> key = {{path, ACCOUNT_TEMPLATE_STORE_LOCAL, type},
                                          AcctRecordHash(path, ACCOUNT_TEMPLATE_STORE_LOCAL, type)};
    return AcctStore().m_dirHash.Find<AcctNameKey>(key, [](const AccountTemplateDirRecord* r, const AcctNameKey& k) {
        return r->type == k.type && !StrCmpI(r->path, k.name);
    });
}

// Does not look for an existing record; callers try AcctFindRecord first, or one name would get
// two ids. The new record starts zeroed, which marks its data as not cached, and owns its copy of
// the name.
AccountTemplateRecord* AcctAddRecord(const char16_t* name, uint32_t store, uint32_t type) {
    AcctCliTemplate& s = AcctStore();
    AccountTemplateRecord* record = new AccountTemplateRecord();
    HashLinkInit(&record->link);
    record->name = StrDup(name);
    record->store = store;
    record->type = type;
    record->templateId = s.m_templateIdManager.Add(record);
    s.m_templateHash.Add(record, AcctRecordHash(name, store, type));
    return record;
}

void AcctDestroyRecord(AcctCliTemplate* s, AccountTemplateRecord* record) {
    // The id is saved because the broadcast comes after the record is freed. By then the template
    // is out of both the hash and the id manager, so listeners no longer find it, and the caller's
    // pointer is dead.
    const uint32_t id = record->templateId;
    s->m_templateHash.Remove(record);
    s->m_templateIdManager.Remove(id);
    MemFree(record->name);
    delete record;
    FrameBroadcastMessage(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, (const void*)(uintptr_t)id, nullptr);
}

// Unlike a template, a folder goes without a broadcast.
void AcctDestroyDir(AcctCliTemplate* s, AccountTemplateDirRecord* record) {
    s->m_dirHash.Remove(record);
    s->m_templateDirIdManager.Remove(record->dirId);
    MemFree(record->path);
    delete record;
}

AccountTemplateRecord* AcctGetRecord(uint32_t templateId) {
    AcctCliTemplate& s = AcctStore();
    ASSERTMSG(s.m_templateIdManager.Validate(templateId), "m_templateIdManager.Validate(templateId)");
    // Validates again after the assertion, so where that lets execution continue, an unknown id
    // becomes null, which the callers test for.
    return s.m_templateIdManager.Validate(templateId) ? s.m_templateIdManager.GetRef(templateId) : nullptr;
}

// True for the terminator as well, so loops that use it have to test for the end of the text
// first.
bool AcctIsSpace(char16_t c) {
    return c <= 32;
}

// These characters are left out, not replaced: "Heal/Solo" becomes "HealSolo". Dropping dots
// everywhere is what rules out "." and ".." components. The backslash is not listed because
// AccountCliTemplateCleanName treats it as the folder separator.
bool AcctIsDropped(char16_t c) {
    if (c < 32)
        return true;
    for (const char16_t* p = u".*:/<>|\"?"; *p; ++p)
        if (c == *p)
            return true;
    return false;
}

void AcctTrimTrailing(char16_t* out, unsigned* n) {
    // Trailing blanks go; so does a trailing backslash, which would name an empty component.
    while (*n && (AcctIsSpace(out[*n - 1]) || out[*n - 1] == '\\'))
        --*n;
    out[*n] = 0;
}

// Full path of a template file: folder, name, ".txt". False when it does not fit.
bool AcctFilePath(uint32_t type, const char16_t* name, char16_t* path) {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolderPath(type, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
    if (!folder[0])
        return false;
    // One for the backslash between folder and name and four for ".txt". A sum equal to MAX_PATH
    // is refused too, since the terminator needs the last place.
    const unsigned need = StrLen(folder) + 1 + StrLen(name) + 4;
    if (need >= MAX_PATH)
        return false;
    char16_t joined[MAX_PATH];
    PathJoin(joined, folder, name, MAX_PATH);
    const unsigned n = StrLen(joined);
    StrCopy(joined + n, u".txt", MAX_PATH - n);
    // The platform's file slots take only resolved paths (a component's trailing blanks
    // are not part of a name there).
    return PathFromString(path, joined, MAX_PATH) != 0;
}

struct AcctFlushWait {
    std::atomic<bool> done{false};
    std::atomic<uint32_t> result{0};
};

void AcctFlushNotify(ExeIoFile*, uint32_t code, void* record, uintptr_t* userArg) {
    if (code != NOTIFY_FILE_FLUSH)
        return;
    AcctFlushWait* wait = (AcctFlushWait*)*userArg;
    wait->result.store(((const W9xFileRecord*)record)->result);
    wait->done.store(true);
}

// The file's first bytes (kAcctFileReadLimit at most), read at once, so a huge file
// costs no more than a small one; *size is the whole file's.
bool AcctReadBytes(const char16_t* path, uint8_t* bytes, uint32_t* n, uint64_t* size) {
    uint32_t error = 0;
    uint64_t time = 0;
    *n = 0;
    *size = 0;
    ExeIoFile* file = ExeIoFileOpen(path, AcctFlushNotify, &error, W9X_FILE_OPEN_NEVER_CREATE | W9X_FILE_OPEN_READ_ONLY,
                                    0, 0, size, &time);
    if (!file)
        return false;
    // A file of 10,000 bytes gives n 4,096 and size 10,000; comparing the two tells a caller
    // whether it holds the whole file. An empty file skips the read and counts as success with n
    // 0.
    const uint32_t want = *size < kAcctFileReadLimit ? (uint32_t)*size : kAcctFileReadLimit;
    const bool ok = !want || ExeIoFileRead(file, bytes, 0, want, W9X_FILE_IO_SYNC, 0) == 0;
    ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
    *n = ok ? want : 0;
    return ok;
}

// The file's code as text, one unit a byte.
bool AcctReadFile(const char16_t* path, char16_t* text) {
    uint8_t bytes[kAcctFileReadLimit];
    uint32_t n = 0;
    uint64_t size = 0;
    const bool ok = AcctReadBytes(path, bytes, &n, &size);
    for (uint32_t i = 0; i < n; ++i)
        text[i] = bytes[i];
    text[n] = 0;
    return ok;
}


// A write that fails leaves what was there: a replaced template file gets its old
// bytes back, a new one is removed.
bool AcctWriteFile(const char16_t* path, const void* data, uint32_t bytes) {
    // A file the program holds open elsewhere is not written behind its back.
    if (ExeFileIsPathOpen(path))
        return false;
    uint8_t old[kAcctFileReadLimit];
    uint32_t oldBytes = 0;
    uint64_t oldSize = 0;
    // The old bytes have to be taken before the write, which replaces them. They count as complete
    // only if the whole file fitted into the buffer.
    const bool hadOld = AcctReadBytes(path, old, &oldBytes, &oldSize) && oldSize == oldBytes;
    if (ExeIoFileWriteFlushed(path, data, bytes))
        return true;
    if (!hadOld || !ExeIoFileWriteFlushed(path, old, oldBytes))
        ExeIoDeleteFile(path);
    return false;
}

// Save: writes the code under the cleaned name and adds or updates the record.
bool AcctSave(uint32_t type, uint32_t store, const char16_t* name, const void* data, bool allowReplace,
              uint32_t* error) {
    // Lets the rest of the function set the error without testing the pointer each time.
    uint32_t local = 0;
    if (!error)
        error = &local;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    ASSERT(store < ACCOUNT_TEMPLATE_STORES);
    ASSERT(name);
    ASSERT(data);
    // A null data pointer or an unknown store is reported as a NAME error too, so that code does
    // not always mean the name was empty.
    if (!name || !data || store >= ACCOUNT_TEMPLATE_STORES) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    if (!AccountCliTemplateCleanName(name, clean, ACCOUNT_TEMPLATE_NAME_CHARS)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateEncodeSkill((const AccountTemplateDataSkill*)data, code);
    else
        AccountCliTemplateEncodeEquip((const AccountTemplateDataEquip*)data, code);
    char narrow[ACCOUNT_TEMPLATE_CODE_CHARS];
    unsigned n = 0;
    // The code is stored one byte a character, which AcctReadFile reverses by widening each byte.
    // The copy has no terminator; n carries the length to the write.
    for (; code[n]; ++n)
        narrow[n] = (char)code[n];
    char16_t path[MAX_PATH];
    // The order matters: the path must exist before its parent folders can be made (a name such as
    // PvE\Solo may need the PvE folder), and the test for a file in the way has to come before the
    // write that would replace it.
    if (!AcctFilePath(type, clean, path) || PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_IS_FILE) != 0 ||
        (!allowReplace && PathFileExists(path)) || !AcctWriteFile(path, narrow, n)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    const size_t bytes =
        type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill) : sizeof(AccountTemplateDataEquip);
    // Records are touched only once the file is written, so a failed save leaves the list alone.
    // Saving over a known template keeps its id and announces a change; otherwise a new record is
    // announced as added. In both cases the data is stored before the broadcast, so a listener can
    // read it at once.
    if (AccountTemplateRecord* record = AcctFindRecord(clean, store, type)) {
        MemCopy(&record->data, data, bytes);
        FrameBroadcastMessage(UI_MSG_ACCOUNT_TEMPLATE_CHANGED, (const void*)(uintptr_t)record->templateId, nullptr);
        return true;
    }
    AccountTemplateRecord* record = AcctAddRecord(clean, store, type);
    MemCopy(&record->data, data, bytes);
    FrameBroadcastMessage(UI_MSG_ACCOUNT_TEMPLATE_ADDED, (const void*)(uintptr_t)record->templateId, nullptr);
    return true;
}

// Get data: the cached data, else the file's, decoded by the record's type.
bool AcctGetData(AccountTemplateRecord* record, void* out, uint32_t* error) {
    const bool skill = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL;
    const size_t bytes = skill ? sizeof(AccountTemplateDataSkill) : sizeof(AccountTemplateDataEquip);
    // Cleared first, so the caller has zeros, not leftovers, if the file cannot be read or
    // decoded.
    MemZero(out, bytes);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // A valid skill template has a primary profession of at least 1, so zero means not cached. For
    // equipment this word is itemCount: a template without items looks uncached and has its file
    // read on each get.
    if (record->data.skill.profPrimary) { // the first word of either kind
        MemCopy(out, &record->data, bytes);
        return true;
    }
    ASSERT(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store);
    char16_t path[MAX_PATH];
    char16_t text[kAcctFileReadLimit + 1];
    if (!AcctFilePath(record->type, record->name, path) || !AcctReadFile(path, text)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    const bool valid = skill ? AccountCliTemplateDecodeSkill(text, &record->data.skill, error)
                             : AccountCliTemplateDecodeEquip(text, &record->data.equip, error);
    if (!valid) {
        // Clears the whole union, so a failed decode cannot leave a nonzero first word that the
        // next get would take for cached data.
        MemZero(&record->data, sizeof(record->data));
        *error = ACCOUNT_TEMPLATE_ERROR_CODE;
        return false;
    }
    MemCopy(out, &record->data, bytes);
    return true;
}

// The typed getters: the record must be of the asked type.
bool AcctGetTyped(uint32_t templateId, uint32_t type, void* data, uint32_t* error) {
    // Success has to be read from the result, not from the error: null data, an unknown id or a
    // record of the other type gives false with the error still NONE.
    uint32_t local = 0;
    if (!error)
        error = &local;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    AccountTemplateRecord* record = data ? AcctGetRecord(templateId) : nullptr;
    if (!record)
        return false;
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        ASSERT(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type);
    else
        ASSERT(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP);
    return record->type == type && AcctGetData(record, data, error);
}

// The filter rule: the text occurs and no backslash follows its first occurrence.
bool AcctFilterMatches(const char16_t* name, const char16_t* filter) {
    if (!filter)
        filter = u"";
    // Limits a listing to one folder level. With the filter "PvE\", "PvE\Solo" matches, but
    // "PvE\Old\Solo" does not, because a backslash follows the match.
    const char16_t* at = StrStrI(name, filter);
    return at && !StrChr(at + StrLen(filter), '\\');
}

// Context for AcctScanFound. One callback serves both passes of AccountCliTemplateLoad, and files
// tells it which records to make.
struct AcctScan {
    const char16_t* folder;
    unsigned folderChars;
    uint32_t type;
    bool files;
};

void AcctScanFound(void* context, const PathFindEntry& entry) {
    const AcctScan& scan = *(const AcctScan*)context;
    // The entry has to lie below the folder: the same beginning is not enough, since "Skills2"
    // also begins with "Skills". The backslash test rules that out, and the folder itself too.
    if (StrCmpI(entry.path, scan.folder, scan.folderChars) || entry.path[scan.folderChars] != '\\')
        return;
    const char16_t* relative = entry.path + scan.folderChars + 1;
    char16_t name[MAX_PATH], clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    if (scan.files)
        PathStripExt(name, relative, MAX_PATH);
    else
        StrCopy(name, relative, MAX_PATH);
    if (!AccountCliTemplateCleanName(name, clean, ACCOUNT_TEMPLATE_NAME_CHARS))
        return;
    AcctCliTemplate& s = AcctStore();
    if (scan.files) {
        // A template saved before the scan already has a record. Keeping it preserves its id and
        // cached data and avoids a second entry.
        if (!AcctFindRecord(clean, ACCOUNT_TEMPLATE_STORE_LOCAL, scan.type))
            AcctAddRecord(clean, ACCOUNT_TEMPLATE_STORE_LOCAL, scan.type);
        return;
    }
    if (AcctFindDir(clean, scan.type))
        return;
    AccountTemplateDirRecord* dir = new AccountTemplateDirRecord();
    HashLinkInit(&dir->link);
    dir->path = StrDup(clean);
    dir->type = scan.type;
    // The record gets its id and then joins the hash under the cleaned path, the same text
    // AcctFindDir looks for.
    dir->dirId = s.m_templateDirIdManager.Add(dir);
    s.m_dirHash.Add(dir, AcctRecordHash(clean, ACCOUNT_TEMPLATE_STORE_LOCAL, scan.type));
}

} // namespace

// ---- names -----------------------------------------------------------------------------------
bool AccountCliTemplateCleanName(const char16_t* name, char16_t* out, unsigned outChars) {
    ASSERT(name && out && outChars);
    if (!out || !outChars)
        return false;
    out[0] = 0;
    if (!name)
        return false;
    // Traced on "  ..\PvE\\Solo?. ": the blanks and dots at the front are passed over, the first
    // backslash is skipped because nothing is kept yet, the second of the pair is skipped, the
    // question mark and dot are dropped and the last blank is trimmed, leaving "PvE\Solo".
    while (*name && AcctIsSpace(*name))
        ++name;
    while (*name == '.')
        ++name;
    // One place is reserved for the terminator, and a larger buffer still gets no more than 259
    // characters. The limit applies to characters kept, so dropped ones do not use it up.
    const unsigned keep = outChars - 1 < kAcctNameKeep ? outChars - 1 : kAcctNameKeep;
    unsigned n = 0;
    for (; *name && n < keep; ++name) {
        const char16_t c = *name;
        if (AcctIsDropped(c))
            continue;
        // A backslash separates folders: never first, never two in a row, so the name
        // stays below its type's folder once mapped to a POSIX path.
        if (c == '\\' && (!n || out[n - 1] == '\\'))
            continue;
        out[n++] = c;
    }
    // Runs after the length limit, because cutting a long name can leave a blank or backslash at
    // its end. It also writes the terminator, so a name of nothing but dropped characters gives an
    // empty text and false.
    AcctTrimTrailing(out, &n);
    return n != 0;
}

// ---- the store -------------------------------------------------------------------------------
void AccountCliTemplateClear(AcctCliTemplate* s) {
    // Takes the head again each time instead of stepping on, since the destroy call unlinks and
    // frees the record it is given.
    while (AccountTemplateDirRecord* dir = s->m_dirHash.Head())
        AcctDestroyDir(s, dir);
    while (AccountTemplateRecord* record = s->m_templateHash.Head())
        AcctDestroyRecord(s, record);
    for (uint32_t& state : s->m_state)
        state = 0;
}

void AccountCliTemplateGetFolderPath(uint32_t type, uint32_t, char16_t* path) {
    ASSERT(path);
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    if (!path)
        return;
    // The empty text is the failure signal: it stays if the type is unknown or there is no
    // user-data folder, and AcctFilePath and AccountCliTemplateLoad test for it.
    path[0] = 0;
    char16_t root[MAX_PATH];
    if (type >= ACCOUNT_TEMPLATE_TYPES || !InstallGetUserDataPath(root, MAX_PATH) || !root[0])
        return;
    PathJoin(path, root, s_directory[type], MAX_PATH);
}

void AccountCliTemplateLoad(uint32_t type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    if (type >= ACCOUNT_TEMPLATE_TYPES)
        return;
    AcctCliTemplate& s = AcctStore();
    // Stops a second load of a ready type and also a call made while its scan is still running
    // (state 1). To scan again, unload the type first.
    if (s.m_state[type] != 0)
        return;
    s.m_state[type] = 1;
    char16_t folder[MAX_PATH], pattern[MAX_PATH];
    AccountCliTemplateGetFolderPath(type, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
    if (folder[0]) {
        // Two passes over the same tree: the first records folders, so that empty ones are listed
        // too, and the second records the text files. Neither opens a file; AcctGetData reads a
        // template when it is first asked for.
        AcctScan scan = {folder, StrLen(folder), type, false};
        PathJoin(pattern, folder, u"*", MAX_PATH);
        PathFindFilesProc(pattern, PATH_FIND_DIRS | PATH_FIND_RECURSE, AcctScanFound, &scan);
        scan.files = true;
        PathJoin(pattern, folder, u"*.txt", MAX_PATH);
        PathFindFilesProc(pattern, PATH_FIND_FILES | PATH_FIND_RECURSE, AcctScanFound, &scan);
    }
    // Set even if there was no folder to scan, so a player without templates gets an empty, ready
    // list. It comes before the broadcast so that a listener asking AccountCliTemplateIsReady
    // hears true.
    s.m_state[type] = 2;
    FrameBroadcastMessage(UI_MSG_ACCOUNT_TEMPLATES_LOADED, (const void*)(uintptr_t)type, nullptr);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    return type < ACCOUNT_TEMPLATE_TYPES && AcctStore().m_state[type] == 2;
}

void AccountCliTemplateUnload(uint32_t type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    if (type >= ACCOUNT_TEMPLATE_TYPES)
        return;
    AcctCliTemplate& s = AcctStore();
    for (AccountTemplateDirRecord* dir = s.m_dirHash.Head(); dir;) {
        // The successor is fetched first because destroying the record frees the link it would be
        // read from.
        AccountTemplateDirRecord* next = s.m_dirHash.Next(dir);
        if (dir->type == type)
            AcctDestroyDir(&s, dir);
        dir = next;
    }
    for (AccountTemplateRecord* record = s.m_templateHash.Head(); record;) {
        AccountTemplateRecord* next = s.m_templateHash.Next(record);
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
            AcctDestroyRecord(&s, record);
        record = next;
    }
    // Back to not loaded, so the next AccountCliTemplateLoad scans the disk again.
    s.m_state[type] = 0;
}

bool AccountCliTemplateNext(uint32_t type, const char16_t* filterPath, uint32_t* templateId) {
    ASSERT(templateId);
    if (!templateId)
        return false;
    AcctCliTemplate& s = AcctStore();
    const unsigned count = s.m_templateIdManager.m_refArray.Count();
    // The id passed in is the cursor: start with 0 and pass back each answer. Ids that are no
    // longer valid are skipped, so the template just returned may be deleted before the next call.
    // At the end the cursor is set to 0, ready for a new round.
    for (uint32_t id = *templateId + 1; id < count; ++id) {
        if (!s.m_templateIdManager.Validate(id))
            continue;
        const AccountTemplateRecord* record = s.m_templateIdManager.GetRef(id);
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
            AcctFilterMatches(record->name, filterPath)) {
            *templateId = id;
            return true;
        }
    }
    *templateId = 0;
    return false;
}

bool AccountCliTemplateDirNext(uint32_t type, const char16_t* filterPath, uint32_t* dirId) {
    ASSERT(dirId);
    if (!dirId)
        return false;
    AcctCliTemplate& s = AcctStore();
    const unsigned count = s.m_templateDirIdManager.m_refArray.Count();
    // The same cursor rule as in AccountCliTemplateNext, over folder ids.
    for (uint32_t id = *dirId + 1; id < count; ++id) {
        if (!s.m_templateDirIdManager.Validate(id))
            continue;
        const AccountTemplateDirRecord* dir = s.m_templateDirIdManager.GetRef(id);
        if (dir->type == type && AcctFilterMatches(dir->path, filterPath)) {
            *dirId = id;
            return true;
        }
    }
    *dirId = 0;
    return false;
}

const char16_t* AccountCliTemplateDirGetPath(uint32_t dirId) {
    AcctCliTemplate& s = AcctStore();
    ASSERTMSG(s.m_templateDirIdManager.Validate(dirId), "m_templateDirIdManager.Validate(dirId)");
    // The text belongs to the folder record and goes with it on unload or clear.
    return s.m_templateDirIdManager.Validate(dirId) ? s.m_templateDirIdManager.GetRef(dirId)->path : u"";
}

const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const AccountTemplateRecord* record = AcctGetRecord(templateId);
    if (!record)
        return u"";
    // Gives the last component only: "PvE\Solo" answers "Solo". The result points into the
    // record's own name, so it ends with the record.
    const char16_t* last = StrRChr(record->name, '\\');
    return last ? last + 1 : record->name;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    const AccountTemplateRecord* record = AcctGetRecord(templateId);
    // The fallback for an unknown id equals a real answer, so a caller cannot tell the two apart
    // here; the same holds for AccountCliTemplateGetType.
    return record ? record->store : ACCOUNT_TEMPLATE_STORE_LOCAL;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    const AccountTemplateRecord* record = AcctGetRecord(templateId);
    return record ? record->type : ACCOUNT_TEMPLATE_TYPE_SKILL;
}

bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error) {
    ASSERT(data);
    // Cleared here as well because AcctGetTyped returns before any clearing if the id is unknown
    // or the type differs.
    if (data)
        *data = {};
    return AcctGetTyped(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, error);
}

bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error) {
    ASSERT(data);
    if (data)
        *data = {};
    return AcctGetTyped(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, error);
}

bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error) {
    // The true lets a save replace a file of the same name; only a rename passes false.
    return AcctSave(ACCOUNT_TEMPLATE_TYPE_SKILL, store, name, data, true, error);
}

bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error) {
    return AcctSave(ACCOUNT_TEMPLATE_TYPE_EQUIP, store, name, data, true, error);
}

bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    uint32_t local = 0;
    if (!error)
        error = &local;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    AccountTemplateRecord* record = AcctGetRecord(templateId);
    if (!record)
        return false;
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[MAX_PATH];
        uint32_t fileError = 0;
        // The file goes first: if it cannot be deleted, the record stays and the template is still
        // listed with its id.
        if (!AcctFilePath(record->type, record->name, path) || !FileDelete(path, &fileError)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    AcctDestroyRecord(&AcctStore(), record);
    return true;
}

bool AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERT(newName);
    ASSERT(templateId);
    uint32_t local = 0;
    if (!error)
        error = &local;
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    if (!newName) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    AccountTemplateRecord* record = AcctGetRecord(templateId);
    if (!record)
        return false;
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data;
    // The data is read before anything changes, so a template whose file cannot be read or decoded
    // is not renamed. The local copy is what gets saved under the new name.
    if (!AcctGetData(record, &data, error))
        return false;
    // The new name counts from the type's folder, not from the template's present one: renaming
    // "PvE\Solo" to "Duo" moves it to the top. A file already there is refused, so giving a
    // template its current name cannot write the file and then delete it below.
    if (!AcctSave(record->type, ACCOUNT_TEMPLATE_STORE_LOCAL, newName, &data, false, error))
        return false;
    // The old template goes last, so a failed save loses nothing. If this deletion fails, the
    // answer is false with error FILE and both names remain.
    return AccountCliTemplateDelete(templateId, error);
}
