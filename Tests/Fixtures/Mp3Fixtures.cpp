// Mp3Fixtures: see the header.
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Mp3Fixtures {

namespace {
// The process id keeps parallel test runs apart and the counter keeps calls within one run apart.
// Only a name is made; an empty TMPDIR counts as unset.
std::string TempPath(const char* suffix) {
    static int counter = 0;
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_mp3_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + suffix;
}

// Succeeds only on exit status 0, so a tool the shell cannot find reads as a failure.
bool Run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// lame's --resample takes kHz: 11.025, 22.05, 44.1, or whole numbers.
std::string Khz(uint32_t rate) {
    std::string s = std::to_string(rate / 1000);
    if (rate % 1000) {
        // The remainder is padded to three digits before its trailing zeros go: 11025 leaves 25,
        // which becomes "025" and gives "11.025"; 22050 gives "22.05".
        std::string frac = std::to_string(rate % 1000);
        frac = std::string(3 - frac.size(), '0') + frac;
        while (frac.back() == '0')
            frac.pop_back();
        s += "." + frac;
    }
    return s;
}
} // namespace

bool Available() {
    // Probed once per process, since each probe starts a shell.
    static const bool here = Run("command -v sox") && Run("command -v lame");
    return here;
}

bool SpeechAvailable() {
    static const bool here = Available() && Run("command -v espeak-ng");
    return here;
}

std::vector<uint8_t> Make(const std::string& signal, uint32_t rate, uint32_t channels, double seconds,
                          const std::string& lameArgs) {
    std::string wav = TempPath(".wav");
    std::string mp3 = TempPath(".mp3");
    std::string format = " -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 ";
    bool made;
    if (signal == "speech") {
        std::string voice = TempPath(".wav");
        made = Run("espeak-ng -w " + voice +
                   " 'Seven brave travellers crossed the frozen river at dawn, singing quietly.'") &&
               Run("sox -q -D " + voice + format + wav + " trim 0 " + std::to_string(seconds));
        // The speech file goes whether or not sox managed to convert it.
        std::remove(voice.c_str());
    } else {
        made = Run("sox -q -D -n" + format + wav + " synth " + std::to_string(seconds) + " " + signal);
    }
    std::vector<uint8_t> bytes;
    // lame runs only when the signal was made; otherwise bytes stays empty, which is the failure
    // result.
    if (made && Run("lame --quiet --resample " + Khz(rate) + " " + lameArgs + " " + wav + " " + mp3)) {
        std::ifstream in(mp3, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Both names are removed on success and failure alike; removing a file that was never written
    // does no harm.
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    return bytes;
}

} // namespace Mp3Fixtures
