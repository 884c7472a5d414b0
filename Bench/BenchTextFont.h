// BenchTextFont: the box test font for the text benchmarks, written into a temporary
// folder that is removed at exit, described as font 0 with a white text style 0.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct BenchTextFontFiles {
    std::string folder;
    std::vector<std::string> files;
};

inline BenchTextFontFiles& BenchTextFontWritten() {
    static BenchTextFontFiles s_written;
    return s_written;
}

inline void BenchTextFontRemove() {
    BenchTextFontFiles& written = BenchTextFontWritten();
    for (const std::string& file : written.files)
        remove(file.c_str());
    remove(written.folder.c_str());
}

// False when the files cannot be written.
inline bool BenchTextFontDescribe() {
    char folder[] = "/tmp/BenchTextFontXXXXXX";
    if (!mkdtemp(folder))
        return false;
    BenchTextFontWritten().folder = folder;
    atexit(BenchTextFontRemove);
    if (!TextTestDescribeBoxFont(folder, 0, &BenchTextFontWritten().files))
        return false;
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    return true;
}

} // namespace
