// InTestSupport: the installer's string table and product id the install
// tests give the module, and the text and path conversions they compare with.
#pragma once

#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>

namespace InTest {

// Supplies the fixed table and id along with two helpers that turn module output and POSIX paths
// into standard strings, which gtest can compare by value and print. Table entries are found by
// position, so their order must stay.
inline const char* const kStrings[INSTALL_STRINGS] = {"Veldrun",
                                                      "&Location",
                                                      "&Folders",
                                                      "Select installation folder",
                                                      "Invalid folder name",
                                                      "Error: unable to create folder.",
                                                      "OK",
                                                      "Cancel",
                                                      "C:\\Program Files",
                                                      "Veldrun Website",
                                                      "Veldrun Support",
                                                      "https://www.veldrun.example/",
                                                      "https://support.veldrun.example/",
                                                      "Needs %u MB, %u MB free",
                                                      "Uninstall Successful"};
inline const uint8_t kGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Converts through a 4096-byte stack buffer. The returned string is built from a C string, so it
// ends at the first terminator.
inline std::string Utf8(const char16_t* text) {
    char narrow[4096];
    StrToUtf8(narrow, text, sizeof(narrow));
    return narrow;
}

inline std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string. The capacity counts char16_t units, not bytes.
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

} // namespace InTest
