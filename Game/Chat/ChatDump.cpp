// ChatDump: writes the chat log, as readable text, to a new numbered file
// "ChatDumps\qv%03u.txt" (1 to 999) in the user data folder: UTF-16 little-endian
// without a byte-order mark, CR LF line ends, one final zero unit.
//
// The dump is asynchronous: the lines are decoded by the text engine, which may have
// to read string files first, and the file is written in the decode's completion. A
// file is reported to the player (string 37650) only when every byte reached the disk;
// a failed write or flush removes the partial file, is logged, and leaves its number
// free for the next dump. Files already in the folder are never overwritten.
#include "Game/Chat/Chat.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"

#include <vector>

namespace {

constexpr uint32_t kLineBreakString = 2;
constexpr uint32_t kDumpWritten = 37650, kDumpFolderFull = 37651;
constexpr const char16_t* kDumpPattern = u"qv???.txt";


// The number a listed name carries: the three characters after "qv", read as a
// decimal number (leading digits only).
uint32_t NumberOf(const char16_t* path) {
    char16_t name[MAX_PATH], stem[MAX_PATH];
    PathGetName(name, path, MAX_PATH);
    PathStripExt(stem, name, MAX_PATH);
    if (StrLen(stem) < 5)
        return 0;
    uint32_t number = 0;
    for (unsigned i = 2; i < 5 && stem[i] >= u'0' && stem[i] <= u'9'; ++i)
        number = 10 * number + (uint32_t)(stem[i] - u'0');
    return number;
}

void FilePath(char16_t* path, const char16_t* folder, uint32_t number) {
    char16_t name[16] = u"qv000.txt";
    name[2] = (char16_t)(u'0' + number / 100);
    name[3] = (char16_t)(u'0' + number / 10 % 10);
    name[4] = (char16_t)(u'0' + number % 10);
    PathJoin(path, folder, name, MAX_PATH);
}

void OnDecoded(uintptr_t, const char16_t* text) {
    ChatDumpWrite(text);
}

} // namespace

uint32_t ChatDumpPickFile(char16_t* folder, unsigned folderChars) {
    char16_t data[MAX_PATH], joined[MAX_PATH];
    folder[0] = 0;
    if (!InstallGetUserDataPath(data, MAX_PATH) || !data[0])
        return 0;
    PathJoin(joined, data, CHAT_DUMP_FOLDER, MAX_PATH);
    if (!PathFromString(folder, joined, folderChars) || PathCreateDirectory(folder, PATH_CREATE_PARENTS) != 0) {
        folder[0] = 0;
        return 0;
    }
    bool taken[CHAT_DUMP_NUMBERS] = {true}; // number 0 is never used
    uint32_t highest = 0;
    char16_t pattern[MAX_PATH];
    PathJoin(pattern, folder, kDumpPattern, MAX_PATH);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    for (const PathFindEntry& entry : found) {
        const uint32_t number = NumberOf(entry.path);
        if (number >= CHAT_DUMP_NUMBERS)
            continue;
        taken[number] = true;
        if (number > highest)
            highest = number;
    }
    if (highest + 1 < CHAT_DUMP_NUMBERS)
        return highest + 1;
    for (uint32_t number = 1; number < CHAT_DUMP_NUMBERS; ++number)
        if (!taken[number])
            return number;
    return CHAT_DUMP_NUMBERS;
}

void ChatDumpWrite(const char16_t* decoded) {
    char16_t folder[MAX_PATH];
    const uint32_t number = ChatDumpPickFile(folder, MAX_PATH);
    if (!number)
        return;
    if (number >= CHAT_DUMP_NUMBERS) {
        CommCliPostChat(COMM_TYPE_NOTICE, TextMakeCodedParams(kDumpFolderFull, {TextParamText(7, folder)}));
        return;
    }
    std::vector<uint8_t> bytes;
    auto put = [&bytes](char16_t c) {
        bytes.push_back((uint8_t)c);
        bytes.push_back((uint8_t)(c >> 8));
    };
    for (const char16_t* p = decoded ? decoded : u""; *p; ++p) {
        if (*p == u'\n')
            put(u'\r');
        put(*p);
    }
    put(0);
    char16_t path[MAX_PATH];
    FilePath(path, folder, number);
    if (!ExeIoFileWriteFlushed(path, bytes.data(), (uint32_t)bytes.size())) {
        // A full disk must not pass for a dump: the partial file goes.
        ExeIoDeleteFile(path);
        LogMsg(LOG_ERROR, u"ChatDump: writing %s failed", path);
        return;
    }
    CommCliPostChat(COMM_TYPE_NOTICE, TextMakeCodedParams(kDumpWritten, {TextParamText(7, path)}));
}

void ChatLogDump() {
    TArray<char16_t> text;
    uint32_t index = 0, commType = 0;
    uint64_t time = 0;
    while (const char16_t* line = ChatLogNext(&index, &commType, &time)) {
        if (ChatCommTypeIsHidden(commType))
            continue;
        TextAppendCodedStringInto(&text, line);
        TextAppendCodedInto(&text, kLineBreakString);
        TextAppendCodedInto(&text, kLineBreakString);
    }
    if (text.Count() && text.Data()[0])
        TextDecodeAsync(text.Data(), OnDecoded, 0);
}
