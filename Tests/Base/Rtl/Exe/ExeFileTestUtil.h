// Shared helpers of the tests that drive real archives through the file layer.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"

#include <gtest/gtest.h>

#include <string>

inline std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

// Waits until every change is published.
inline void WaitPublished(ExeArchiveMgr* mgr) {
    for (;;) {
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        if (!state.dirty && state.writeState == 0)
            return;
        ExeSleep(1);
    }
}

// A stream's contents through open, lock and close; "<absent>" when it cannot be opened.
inline std::string ReadStream(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream = 0) {
    uint32_t opened = 0;
    if (!ExeFileOpen(mgr, fileId, stream, 1, &opened) || !opened)
        return "<absent>";
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, fileId, stream, &bytes);
    std::string result((const char*)data, bytes);
    ExeFileUnlock(data);
    ExeFileClose(mgr, fileId, stream, &opened);
    return result;
}

// Test bytes: a short repeating run of letters (compressible) or noise, by seed.
inline std::string Pattern(size_t bytes, unsigned seed, bool compressible) {
    std::string s(bytes, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = compressible ? (char)('a' + (i / 7) % 5) : (char)(x >> 24);
    }
    return s;
}
