// Replays a fuzz target's corpus: "FuzzReplay <target> <file or folder>..." puts every
// file named, or every file in every folder named, through that target's entry once.
// Used in the sanitizer build so that CTest runs each corpus.
#include "Tests/Support/FuzzReplay.h"
#include "Base/Os/Posix/OsProgram.h"
#include "Base/Rtl/Startup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <cstring>

static const FuzzReplayTarget* s_target;

static bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s_target->testOneInput((const uint8_t*)bytes.data(), bytes.size());
    return true;
}

int main(int argc, char** argv) {
    if (argc >= 2)
        for (unsigned i = 0; i < g_fuzzReplayTargetCount; ++i)
            if (!strcmp(g_fuzzReplayTargets[i].name, argv[1]))
                s_target = &g_fuzzReplayTargets[i];
    if (!s_target) {
        fprintf(stderr, "usage: %s <target> <file or folder>...; targets:", argv[0]);
        for (unsigned i = 0; i < g_fuzzReplayTargetCount; ++i)
            fprintf(stderr, " %s", g_fuzzReplayTargets[i].name);
        fprintf(stderr, "\n");
        return 2;
    }
    // The target sees its own name as the program and its inputs after it, as under libFuzzer.
    argv[1] = argv[0];
    --argc;
    ++argv;
    OsProgramStartup();
    if (s_target->initialize)
        s_target->initialize(&argc, &argv);
    unsigned files = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> entries;
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    entries.push_back(e.path());
            std::sort(entries.begin(), entries.end());
            for (const auto& e : entries) {
                ok = RunFile(e) && ok;
                ++files;
            }
        } else {
            ok = RunFile(p) && ok;
            ++files;
        }
    }
    // An empty input still exercises the target once.
    s_target->testOneInput(nullptr, 0);
    printf("replayed %u corpus files\n", files);
    StartupShutdown();
    return ok ? 0 : 1;
}
