// FuzzBoxFont: the test box font as font 0 and text style 0 for fuzz targets that lay
// out text, described once per process in a temporary folder removed at exit.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_box_font {
inline std::string s_folder;
inline std::vector<std::string> s_files;
inline void Remove() {
    for (const std::string& file : s_files)
        remove(file.c_str());
    remove(s_folder.c_str());
}
} // namespace fuzz_box_font

// Describes the font on the first call; later calls do nothing.
inline void FuzzBoxFontDescribe() {
    using namespace fuzz_box_font;
    if (!s_folder.empty())
        return;
    char folder[] = "/tmp/FuzzBoxFontXXXXXX";
    if (!mkdtemp(folder))
        abort();
    s_folder = folder;
    atexit(Remove);
    if (!TextTestDescribeBoxFont(s_folder, 0, &s_files))
        abort();
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, u"body");
}
