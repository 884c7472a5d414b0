// Replays a fuzz target's corpus: every file named, or every file in every folder
// named, goes through LLVMFuzzerTestOneInput once. Used in the sanitizer build so
// that CTest runs each corpus.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Game/Startup/GameStartup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

static bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput((const uint8_t*)bytes.data(), bytes.size());
    return true;
}

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupGame, g_startupGameCount);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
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
    LLVMFuzzerTestOneInput(nullptr, 0);
    printf("replayed %u corpus files\n", files);
    StartupShutdown();
    return ok ? 0 : 1;
}
