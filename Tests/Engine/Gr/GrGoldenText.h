// GrGoldenText: decoded command streams in a form that depends only on the scene, for
// the suites that compare a rendered frame with a golden text, the first lines where
// two texts differ, and the comparison with a golden file (QV_UPDATE_GOLDEN=1 writes
// it anew on a developer's machine, never in CI).
#pragma once

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// Ids are handed out as the process's earlier objects left them: models and geosets
// print by the scene's own names for them, other id fields are numbered by first
// appearance, and residency words become their count of set bits, so the text
// depends only on the scene.
inline std::string Canonical(const std::string& text, const std::map<std::string, std::string>& labels) {
    static const std::set<std::string> ids = {"model",  "geoset", "dynaset", "view",
                                              "shader", "key",    "texture", "graph"};
    std::map<std::string, std::map<std::string, unsigned>> numbers;
    std::istringstream lines(text);
    std::string line, out;
    while (std::getline(lines, line)) {
        const size_t words = line.find("words=(");
        if (words != std::string::npos) {
            const size_t end = line.find(')', words);
            std::istringstream in(line.substr(words + 7, end - words - 7));
            unsigned bits = 0;
            std::string word;
            while (in >> word)
                bits += (unsigned)__builtin_popcount((unsigned)std::stoul(word, nullptr, 16));
            // The word count follows the highest texture id: only the set bits count.
            line = "residency textures=" + std::to_string(bits) + line.substr(end + 1);
        }
        std::istringstream tokens(line);
        std::string token, rebuilt = line.substr(0, line.find_first_not_of(' '));
        bool first = true;
        while (tokens >> token) {
            const size_t eq = token.find('=');
            if (eq != std::string::npos && ids.count(token.substr(0, eq)) &&
                token.find_first_not_of("0123456789", eq + 1) == std::string::npos) {
                const auto label = labels.find(token);
                if (label != labels.end()) {
                    token = token.substr(0, eq + 1) + label->second;
                } else {
                    auto& names = numbers[token.substr(0, eq)];
                    const auto found = names.emplace(token.substr(eq + 1), (unsigned)names.size() + 1).first;
                    token = token.substr(0, eq + 1) + "#" + std::to_string(found->second);
                }
            }
            rebuilt += (first ? "" : " ") + token;
            first = false;
        }
        out += rebuilt + "\n";
    }
    return out;
}

// Line by line, the first lines that differ.
inline std::string Difference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string la, lb, out;
    for (unsigned line = 1;; ++line) {
        const bool moreA = (bool)std::getline(a, la), moreB = (bool)std::getline(b, lb);
        if (!moreA && !moreB)
            break;
        if (la != lb)
            out += "line " + std::to_string(line) + ":\n  golden: " + la + "\n  actual: " + lb + "\n";
        la.clear();
        lb.clear();
    }
    return out;
}

// Compares actual with <source tree>/<folder>/<name>.txt.
inline void GrExpectGolden(const std::string& folder, const std::string& name, const std::string& actual) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/" + folder + "/" + name + ".txt";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    const char* ci = getenv("CI");
    if (update && *update == '1' && !(ci && *ci)) {
        ASSERT_TRUE(TestWriteFile(path, actual)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_TRUE(golden == actual) << "the stream differs from " << path << "\n"
                                  << Difference(golden, actual) << "whole stream:\n"
                                  << actual;
}

} // namespace
