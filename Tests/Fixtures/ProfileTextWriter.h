// ProfileTextWriter: profile (INI) files as the program's data holds them: UTF-16
// little-endian text behind a byte-order mark, written from ASCII lines.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Tests/Support/TestSupport.h"

#include <string>

// The bytes of a UTF-16LE file with its mark holding the text (ASCII only).
inline std::string ProfileTextBytes(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Writes the text as a profile file into the test's folder; the program's path of it.
inline std::u16string ProfileTextWrite(const std::string& name, const std::string& text) {
    const std::string posix = TestTempDir() + "/" + name;
    EXPECT_TRUE(TestWriteFile(posix, ProfileTextBytes(text))) << posix;
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH)) << posix;
    return wide;
}
