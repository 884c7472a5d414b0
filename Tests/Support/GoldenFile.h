// GoldenFile: a test's output must equal a file of the source tree, which
// QV_UPDATE_GOLDEN=1 writes instead (then read by a person once).
#pragma once

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A byte array as a kept source file defines it: `declaration` (say "const uint8_t
// g_name"), then the bytes sixteen to a line.
inline std::string SourceByteArray(const std::string& declaration, const std::vector<uint8_t>& bytes) {
    std::string text = declaration + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%02x", i == 0 ? "\n    " : i % 16 ? ", " : ",\n    ", bytes[i]);
        text += hex;
    }
    return text + ",\n};\n";
}

// The file at relative (to the source tree) equals actual.
inline void ExpectSourceFile(const std::string& relative, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/" + relative;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_EQ(golden, actual) << "differs from " << path;
}

// One line of a golden text, printf-style, with its newline.
inline std::string GoldenLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string GoldenLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return std::string(text) + "\n";
}
