// The data archive of a client's sandbox, opened by a test between two runs of the
// client, as a player's earlier run leaves it.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Opens the sandbox's archive in this process and hands it to use; false when it
// cannot be opened. The archive is closed, and no longer the default, before it returns.
template <class F>
bool SandboxWithArchive(const std::string& root, F&& use) {
    ExeIoInitialize();
    char16_t path[1024];
    if (!OsPathFromPosix((root + "/Qv.dat").c_str(), path, 1024))
        return false;
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return false;
    ArchiveSetDefault(archive);
    const bool result = use(archive);
    HandleClose(archive);
    while (ExeFileIsPathOpen(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
}

// Stores local preferences (unsigned values) in the sandbox's archive, as a player's
// earlier run or the options screen leaves them; false when they cannot be saved.
inline bool SandboxStorePrefs(const std::string& root,
                              const std::vector<std::pair<const char16_t*, uint32_t>>& values) {
    return SandboxWithArchive(root, [&](HArchive) {
        char16_t file[4];
        FileIdToPath(file, 3);
        HProfile profile = ProfileCreate();
        ProfileAddFile(profile, file);
        for (const auto& [name, value] : values)
            ProfileSetUnsigned(profile, u"Prefs", name, value, 0);
        const bool saved = ProfileSave(profile, file);
        HandleClose(profile);
        return saved;
    });
}
