// BenchInputs: real files as benchmark inputs, from a fixed list of files every
// Debian system installs, so that figures from different machines and runs compare.
// Each input is named with the file and its size; when a file is absent the
// program's own synthetic stand-in takes its place and the name says so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct BenchInput {
    std::string name; // "GPL-3, 35149 B", or "synthetic text, 1048576 B"
    std::vector<uint8_t> bytes;
};

// The first of paths (null-terminated list) that reads, up to maxBytes of it; else
// the synthetic bytes under the label "synthetic <what>".
inline BenchInput BenchInputLoad(const char* const* paths, size_t maxBytes, const char* what,
                                 std::vector<uint8_t> (*synthetic)()) {
    BenchInput input;
    for (; *paths; ++paths) {
        FILE* f = fopen(*paths, "rb");
        if (!f)
            continue;
        input.bytes.resize(maxBytes);
        input.bytes.resize(fread(input.bytes.data(), 1, maxBytes, f));
        fclose(f);
        if (input.bytes.empty())
            continue;
        std::string path = *paths;
        input.name = path.substr(path.rfind('/') + 1) + ", " + std::to_string(input.bytes.size()) + " B";
        return input;
    }
    input.bytes = synthetic();
    input.name = std::string("synthetic ") + what + ", " + std::to_string(input.bytes.size()) + " B";
    return input;
}

// The fixed list: a licence text of base-files, an ELF executable, a shared library.
inline const char* const* BenchTextPaths() {
    static const char* const s_paths[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/dict/words", nullptr};
    return s_paths;
}
inline const char* const* BenchExecutablePaths() {
    static const char* const s_paths[] = {"/usr/bin/bash", "/bin/bash", nullptr};
    return s_paths;
}
inline const char* const* BenchLibraryPaths() {
    static const char* const s_paths[] = {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6",
                                          nullptr};
    return s_paths;
}
