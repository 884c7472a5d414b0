// Mp3Fixtures: see the header.
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Mp3Fixtures {

namespace {
std::string TempPath(const char* suffix) {
    static int counter = 0;
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_mp3_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + suffix;
}
} // namespace

bool Available() {
    static int cached = -1;
    if (cached < 0) {
        std::vector<uint8_t> probe = Make("sine 440", 44100, 1, 0.1, "128");
        cached = probe.empty() ? 0 : 1;
    }
    return cached == 1;
}

std::vector<uint8_t> Make(const std::string& effect, uint32_t rate, uint32_t channels, double seconds,
                          const std::string& compression) {
    std::string path = TempPath(".mp3");
    std::string cmd = "sox -q -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -C " +
                      compression + " " + path + " synth " + std::to_string(seconds) + " " + effect +
                      " >/dev/null 2>&1";
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
}

} // namespace Mp3Fixtures
