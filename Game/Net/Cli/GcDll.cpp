// GcDll: the outside libraries the network client carries in the data archive.
//
// A library is written out beside the program, or, when that folder refuses the
// file for any reason but a user's missing rights, as a fresh temporary file opened
// to every user. The whole image reaches the file or the call fails: a short write
// is continued, and a failed one is reported, never taken for success. A target that
// already holds the same bytes is left untouched, so a running copy is never
// rewritten under another process.
//
// Steam is not part of this build: GcSteamLoad loads nothing and reports no failure,
// which the start accepts as a machine without Steam.
#include "Game/Net/Cli/GcCli.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

const char16_t TEMP_PREFIX[] = u"QvA";

// Deletes what earlier runs left in the temporary folder.
void DeleteLeftovers(const char16_t* tempDir) {
    char16_t pattern[MAX_PATH];
    char16_t name[MAX_PATH];
    StrPrintf(name, MAX_PATH, u"%s*.dll", TEMP_PREFIX);
    PathJoin(pattern, tempDir, name, MAX_PATH);
    OsFindData data;
    HOsFind find = OsFindFirstFile(pattern, &data);
    if (!find)
        return;
    do {
        if (data.attributes & OS_FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char16_t path[MAX_PATH];
        PathJoin(path, tempDir, data.fileName, MAX_PATH);
        OsDeleteFile(path);
    } while (OsFindNextFile(find, &data));
    OsFindClose(find);
}

bool ReadArchiveFile(uint32_t fileId, std::vector<uint8_t>* image) {
    if (!ArchiveHasDefault())
        return false; // a start without a data archive carries no libraries
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (data) {
        image->assign((const uint8_t*)data, (const uint8_t*)data + bytes);
        FileUnlock(file, data);
    }
    HandleClose(file);
    return data != nullptr;
}

bool SameContents(const char16_t* path, const std::vector<uint8_t>& image) {
    OsFile file = OsCreateFile(path, OS_GENERIC_READ, OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE, nullptr,
                               OS_OPEN_EXISTING, OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
    if (file == OS_INVALID_FILE)
        return false;
    std::vector<uint8_t> existing;
    uint8_t buffer[65536];
    bool same = true;
    for (;;) {
        ssize_t n = read(file, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            same = false;
            break;
        }
        if (n == 0)
            break;
        existing.insert(existing.end(), buffer, buffer + n);
        if (existing.size() > image.size()) {
            same = false;
            break;
        }
    }
    OsCloseFile(file);
    return same && existing == image;
}

// Writes the whole image; false (with the errno) when the system refused a part.
bool WriteAll(OsFile file, const std::vector<uint8_t>& image, int* error) {
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = write(file, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

} // namespace

bool GcDllLoad(uint32_t fileId, const char16_t* name, char16_t* path, unsigned pathChars, bool* rightsMissing) {
    LogMsg(LOG_DEBUG, u"Downloading Dll %u to %s", fileId, name ? name : u"");
    if (rightsMissing)
        *rightsMissing = false;
    if (!name || !path || !pathChars)
        return false;
    path[0] = 0;

    char16_t tempDir[MAX_PATH];
    PathGetTempDir(tempDir, MAX_PATH);
    DeleteLeftovers(tempDir);

    std::vector<uint8_t> image;
    if (!ReadArchiveFile(fileId, &image))
        return false;

    char16_t program[MAX_PATH], folder[MAX_PATH], target[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    PathGetDir(folder, program, MAX_PATH);
    PathJoin(target, folder, name, MAX_PATH);
    StrCopy(path, target, pathChars);

    char16_t shown[OS_PATH_SHOWN_CHARS];
    if (!SameContents(target, image)) {
        bool temporary = false;
        OsFile file = OsCreateFile(target, OS_GENERIC_WRITE, OS_FILE_SHARE_READ, nullptr, OS_CREATE_ALWAYS,
                                   OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
        if (file == OS_INVALID_FILE) {
            const uint32_t error = OsGetLastError();
            if (error == OS_ERROR_ACCESS_DENIED && !InstallIsAdmin()) {
                if (rightsMissing)
                    *rightsMissing = true;
                LogMsg(LOG_DEBUG, u"Dll %s load fail err=%u", OsPathForMessage(target, shown, OS_PATH_SHOWN_CHARS), error);
                return false;
            }
            LogMsg(LOG_DEBUG, u"Dll %s retrying in temp", name);
            char16_t temp[MAX_PATH];
            if (!OsCreateTempFile(tempDir, TEMP_PREFIX, u".dll", temp, MAX_PATH)) {
                LogMsg(LOG_ERROR, u"Dll %s: no temporary file err=%u", name, OsGetLastError());
                return false;
            }
            StrCopy(path, temp, pathChars);
            file = OsCreateFile(temp, OS_GENERIC_WRITE, OS_FILE_SHARE_READ, nullptr, OS_OPEN_ALWAYS,
                                OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
            if (file == OS_INVALID_FILE) {
                LogMsg(LOG_ERROR, u"Dll %s load fail err=%u", OsPathForMessage(temp, shown, OS_PATH_SHOWN_CHARS),
                       OsGetLastError());
                OsDeleteFile(temp);
                return false;
            }
            temporary = true;
        }
        int error = 0;
        const bool written = WriteAll(file, image, &error);
        OsCloseFile(file);
        if (!written) {
            // A partial library must not be loaded: it goes, and the caller hears of it.
            LogMsg(LOG_ERROR, u"Dll %s write fail err=%u", OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS), OsErrorFromErrno(error));
            OsDeleteFile(path);
            return false;
        }
        if (temporary)
            OsSetFileAnyoneAccess(path);
    }
    LogMsg(LOG_DEBUG, u"Dll %s download success", OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS));
    return true;
}

bool GcSteamLoad(bool* rightsMissing) {
    if (rightsMissing)
        *rightsMissing = false;
    return false;
}
