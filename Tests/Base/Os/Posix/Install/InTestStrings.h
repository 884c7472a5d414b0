// InTestStrings: the installer's string table and product id the install
// tests give the module, one copy for all of them.
#pragma once

#include "Base/Os/Posix/Install/InString.h"

#include <stdint.h>

namespace InTest {

// Gives tests a fixed string table and a 16-byte id to compare against. Both are inline, so the
// source files that include this header share one object instead of each holding a copy. Strings
// are looked up by position, so a new or moved entry shifts the index of those after it.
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
// The bytes are all different and none is zero, so a copy that drops, swaps or clears one no
// longer compares equal.
inline const uint8_t kGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

} // namespace InTest
