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
