// ChatFilter: cleans a chat text in place before it is shown. Three word lists run in
// turn: the network client's built-in rules, the user's "ChatFilter.ini" in the user
// data folder and, above filter level 0, the filter file of the data archive. Each list
// has a suppress half (a match empties the whole text) and a censor half (a match is
// overwritten with hyphens of its length).
//
// The user file is looked at no more than once a second and reloaded only when it was
// never loaded or has grown since (a file that only shrinks keeps the lists of its last
// load). The archive's lists are loaded once, after the authentication server's filter
// stream has ended; a missing archive file leaves them empty for the run. Phrase files
// are outside bytes: the profile reader parses them, and an empty phrase is skipped (it
// would match every text).
#include "Game/Chat/Chat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/GameLib/GameLib.h"

namespace {

constexpr char16_t kKindWord = u'w';
constexpr char16_t kKindAnywhere = u'a';
constexpr char16_t kCensorUnit = u'-';
constexpr const char16_t* kSection = u"ChatFilter";

struct FilterState {
    TArray<char16_t> userCensor, userSuppress, archiveCensor, archiveSuppress;
    bool userLoaded = false;
    uint32_t lastCheck = 0;
    uint64_t loadedSize = 0;
    bool archiveLoaded = false;
};

FilterState* s_filter;

FilterState& State() {
    if (!s_filter)
        s_filter = new FilterState();
    return *s_filter;
}

bool IsDelimiter(char16_t c) {
    switch (c) {
        case u' ':
        case u'"':
        case u',':
        case u'-':
        case u'.':
        case u':':
        case u';':
        case u'<':
        case u'>':
            return true;
        default:
            return false;
    }
}

void CloseList(TArray<char16_t>* list) {
    ArrayAdd(list, (char16_t)0);
}

// The user file's full path; false when there is no user data folder.
bool UserFilePath(char16_t* path) {
    char16_t folder[MAX_PATH];
    if (!InstallGetUserDataPath(folder, MAX_PATH) || !folder[0])
        return false;
    char16_t joined[MAX_PATH];
    PathJoin(joined, folder, CHAT_FILTER_FILE, MAX_PATH);
    return PathFromString(path, joined, MAX_PATH) != 0;
}

void IgnoreNotify(ExeIoFile*, uint32_t, void*, uintptr_t*) {}

// Opens the file only to read its size; false when it does not open.
bool UserFileSize(const char16_t* path, uint64_t* size) {
    uint32_t error = 0;
    uint64_t time = 0;
    *size = 0;
    ExeIoFile* file = ExeIoFileOpen(path, IgnoreNotify, &error, W9X_FILE_OPEN_NEVER_CREATE | W9X_FILE_OPEN_READ_ONLY, 0, 0,
                                    size, &time);
    if (!file)
        return false;
    ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
    return true;
}

void CheckUserFile(FilterState& state) {
    const uint32_t now = TimeGetMs();
    if (state.userLoaded && now - state.lastCheck < CHAT_FILTER_CHECK_MS)
        return;
    state.lastCheck = now;
    char16_t path[MAX_PATH];
    uint64_t size = 0;
    if (!UserFilePath(path) || !UserFileSize(path, &size))
        return;
    if (state.userLoaded && size <= state.loadedSize)
        return;
    state.loadedSize = size;
    ArrayClear(&state.userCensor);
    ArrayClear(&state.userSuppress);
    ChatFilterLoad(path, &state.userCensor, &state.userSuppress, 0);
    CloseList(&state.userCensor);
    CloseList(&state.userSuppress);
    state.userLoaded = true;
}

} // namespace

int ChatFilterApply(char16_t* text, unsigned level) {
    ASSERT(text);
    if (!text)
        return 0;
    ConstFilterChatApply(text, level);
    FilterState& state = State();
    CheckUserFile(state);
    int result = 0;
    if (state.userLoaded) {
        result = ChatFilterMatch(text, &state.userSuppress, 0);
        if (!result)
            result = ChatFilterMatch(text, &state.userCensor, 1);
    }
    if (!level)
        return result;
    if (!state.archiveLoaded) {
        // The archive's copy may still be arriving from the authentication server.
        if (GcGetFilterStatus())
            return result;
        char16_t path[4];
        FileIdToPath(path, CHAT_FILTER_ARCHIVE_FILE);
        ChatFilterLoad(path, &state.archiveCensor, &state.archiveSuppress, 1);
        CloseList(&state.archiveCensor);
        CloseList(&state.archiveSuppress);
        state.archiveLoaded = true;
    }
    result = ChatFilterMatch(text, &state.archiveSuppress, 0);
    if (!result)
        result = ChatFilterMatch(text, &state.archiveCensor, 1);
    return result;
}

int ChatFilterMatch(char16_t* text, const TArray<char16_t>* list, int censor) {
    ASSERTMSG(list && list->Count() != 0, "matches.Count() != 0");
    if (!text || !list || !list->Count())
        return 0;
    const char16_t* p = list->Data();
    const char16_t* const end = p + list->Count();
    while (p < end && *p) {
        const char16_t kind = *p++;
        const char16_t* phrase = p;
        while (p < end && *p)
            ++p;
        const unsigned length = (unsigned)(p - phrase);
        if (p == end)
            break; // an entry without its zero: the list is cut, nothing more to match
        ++p; // the phrase's zero
        if (!length)
            continue;
        char16_t* found = StrStrI(text, phrase);
        if (!found)
            continue;
        // Only the first occurrence counts: a whole-word phrase first found inside a
        // longer word leaves the text alone.
        if (kind == kKindWord &&
            ((found > text && !IsDelimiter(found[-1])) || (found[length] && !IsDelimiter(found[length]))))
            continue;
        if (!censor) {
            text[0] = 0;
            return 1;
        }
        for (unsigned i = 0; i < length; ++i)
            found[i] = kCensorUnit;
    }
    return 0;
}

bool ChatFilterLoad(const char16_t* path, TArray<char16_t>* censorList, TArray<char16_t>* suppressList,
                    int logFailure) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        if (logFailure)
            LogMsgAnsi(LOG_PERF, "ChatFilter: the filter file cannot be read");
        HandleClose(profile);
        return false;
    }
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, kSection);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (!*key)
            continue;
        const char16_t* first = ProfileGetString(profile, kSection, key, u"Censor", 0);
        const char16_t* second = ProfileGetString(profile, kSection, key, u"", 1);
        TArray<char16_t>* list = nullptr;
        if (!StrCmpI(first, u"Censor"))
            list = censorList;
        else if (!StrCmpI(first, u"Suppress"))
            list = suppressList;
        if (!list)
            continue;
        ArrayAdd(list, !StrCmpI(second, u"Word") ? kKindWord : kKindAnywhere);
        ArrayAppend(list, key, StrLen(key) + 1);
    }
    HandleClose(keys);
    HandleClose(profile);
    return true;
}

void ChatFilterResetForTests() {
    delete s_filter;
    s_filter = nullptr;
}
