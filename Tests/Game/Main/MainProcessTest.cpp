// Whole-program tests: Qv.exe runs as a child process in a sandbox folder (its
// QV_ROOT) under the test's own folder, with its log file on, and the tests read
// what it did from its exit code, its files and the order of its log lines.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Profile.h"
#include "Game/Const/ConstText.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/Mp3FrameWriter.h"
#include "Tests/Game/Main/PeerRecord.h"
#include "Tests/Game/Main/SandboxArchive.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"
#include "Tools/ContentPack.h"
#include "Tools/ContentPackSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Bounds only a hung child, so a fault fails the test instead of stalling the suite.
constexpr int kHangGuardMs = 120000;

// A program built beside the tests.
std::string BesideTests(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + name;
}

std::string ProgramPath() {
    return BesideTests("Qv.exe");
}

// ---- the standalone peer program --------------------------------------------------------

// The peer program for one run: file servers, authentication and game on a free port
// of their own, so that two runs of this suite at once never collide. It makes the
// sandbox one it serves (the client installed there, the port in its archive, the
// servers' names in its hosts table); without auth the hosts table names the file
// servers only, so that the client's authentication lookup finds nothing.
class PeerProgram {
public:
    // A new executable (a file) makes the file servers name a newer executable with its bytes.
    explicit PeerProgram(const std::string& root, bool auth = false, const std::string& newExecutable = "") {
        static unsigned s_runs = 0;
        const std::string name = TestTempDir() + "/peer" + std::to_string(++s_runs);
        m_record = name + ".txt";
        m_out = name + ".out";
        mkdir(root.c_str(), 0755);
        std::string program = BesideTests("QvPeer"), port = "0", sandbox = root;
        std::string replacement = newExecutable;
        std::vector<char*> argv = {program.data(), port.data(), m_record.data(), sandbox.data()};
        if (!replacement.empty())
            argv.push_back(replacement.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            std::string out;
            TestReadFile(m_out, &out);
            if (out.find("record in") != std::string::npos) {
                m_listening = true;
                break;
            }
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1; // it could not listen or prepare the sandbox
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_listening && !auth) {
            std::string hosts = "#exclusive\n";
            for (int k = 1; k <= 3; ++k)
                hosts += "127.0.0." + std::to_string(1 + k) + " File" + std::to_string(k) + ".tolhaven.example\n";
            TestWriteFile(root + "/Network/hosts", hosts);
        }
    }
    ~PeerProgram() { Stop(); }
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;
    bool Listening() const { return m_listening; }
    const std::string& Record() const { return m_record; }
    std::string Output() const {
        std::string out;
        TestReadFile(m_out, &out);
        return out;
    }
    // Ends it as Ctrl+C would: its exit code, -1 when it did not end normally.
    int Stop() {
        if (m_pid <= 0)
            return m_code;
        kill(m_pid, SIGINT);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_code;
    }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
    int m_code = -1;
    std::string m_record, m_out;
};

class Child {
public:
    // The child's standard output and error go to outFile (default: child.out beside
    // the root, which must then exist).
    Child(const std::string& root, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
          const std::string& outFile = "") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("QV_ROOT=", 0) != 0 && entry.rfind("QV_TEST_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("QV_ROOT=" + root);
        // The network client starts with the program: its lookups never leave the sandbox
        // (a test that serves the servers writes its own hosts table first).
        mkdir((root + "/Network").c_str(), 0755);
        if (access((root + "/Network/hosts").c_str(), F_OK) != 0)
            TestWriteFile(root + "/Network/hosts", "#exclusive\n");
        env.push_back("QV_CRASH_DIALOG_SCRIPT=");
        for (const std::string& e : extraEnv)
            env.push_back(e);
        std::string program = ProgramPath();
        std::vector<char*> argv = {program.data()};
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = outFile.empty() ? root + "/../child.out" : outFile;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    // Never kill(-1, ...): a child that did not start must not signal every process.
    void Signal(int sig) {
        if (m_pid > 0)
            kill(m_pid, sig);
    }
    // The exit code, or -1 when it did not end normally in time.
    int Wait(int withinMs = kHangGuardMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_waited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    pid_t m_pid = -1;
    bool m_waited = false;
};

std::string Sandbox() {
    std::string root = TestTempDir() + "/sandbox";
    mkdir(root.c_str(), 0755);
    return root;
}

std::string ReadLog(const std::string& root) {
    std::string log;
    TestReadFile(root + "/Qv.log", &log);
    return log;
}

// Waits until the child's output holds the text (it got that far); false when it
// did not get there in time.
bool WaitForOutput(const std::string& root, const std::string& text, const std::string& outFile = "") {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (std::chrono::steady_clock::now() < end) {
        std::string out;
        TestReadFile(outFile.empty() ? root + "/../child.out" : outFile, &out);
        if (out.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// True when the lines appear in this order (others may lie between them).
bool InOrder(const std::string& log, const std::vector<std::string>& lines, std::string* missing) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find(line, at);
        if (found == std::string::npos) {
            *missing = line;
            return false;
        }
        at = found + line.size();
    }
    return true;
}

// How often the text is in the log.
int Occurrences(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

// Starts a run with the log on, waits until its loop runs, ends it with the signal. The
// run is served by the peer program given (one serving root), or by one of its own.
int RunUntilSignal(const std::string& root, int sig, const std::vector<std::string>& extraEnv = {},
                   const std::vector<std::string>& args = {}, const PeerProgram* shared = nullptr) {
    std::vector<std::string> all = {"-log"};
    all.insert(all.end(), args.begin(), args.end());
    std::unique_ptr<PeerProgram> own;
    if (!shared) {
        own = std::make_unique<PeerProgram>(root);
        shared = own.get();
    }
    EXPECT_TRUE(shared->Listening()) << shared->Output();
    Child child(root, all, extraEnv);
    EXPECT_TRUE(child.Started());
    EXPECT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
    child.Signal(sig);
    return child.Wait();
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ProgramFolder() {
    std::string program = ProgramPath();
    return program.substr(0, program.rfind('/'));
}

const std::vector<std::string> kEndOrder = {
    "Main: quit signal",
    "Main: context end",
    "Ui: UiShutdown",
    "Agent: AgentRemoveAll(1)",
    "Composite: CpsShutdown",
    "Model: ModelPurgeUnused",
    "Sound: SndShutdown",
    "Main: shutdown",
};

} // namespace

TEST(MainProcess, ExitWithLogStopsBeforeUserDataPrefsAndContext) {
    std::string root = Sandbox();
    Child child(root, {"-exit", "-log"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    std::string log = ReadLog(root);
    EXPECT_NE(log.find("Main: start-up"), std::string::npos) << "Qv.log in the program folder";
    EXPECT_FALSE(TestFileExists(root + "/Documents")) << "no user-data folder";
    EXPECT_FALSE(TestFileExists(root + "/Qv.dat")) << "no downloader";
    EXPECT_EQ(log.find("Main: main context"), std::string::npos) << "no context";
    EXPECT_EQ(log.find("Main: context end"), std::string::npos);
}

// A client that is killed keeps what it logged: each line is in Qv.log as soon as it
// is logged, not held in a buffer until a clean exit that never comes.
TEST(MainProcess, AKilledClientLeavesItsStartUpLinesInTheLog) {
    std::string root = Sandbox();
    PeerProgram peers(root);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    const auto started = std::chrono::steady_clock::now();
    Child child(root, {"-log"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
    std::this_thread::sleep_until(started + std::chrono::seconds(3));
    std::string running = ReadLog(root);
    child.Signal(SIGKILL);
    EXPECT_EQ(child.Wait(), -1) << "killed, not ended";
    std::string log = ReadLog(root);
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"Debug: Main: start-up\r\n", "Main: main context at 60 frames per second"}, &missing))
        << "missing: " << missing << "\n" << log;
    EXPECT_NE(running.find("Main: main context at 60 frames per second"), std::string::npos)
        << "already in the file while the client runs\n" << running;
}

TEST(MainProcess, DiagRunsTheDiagnosticAndEnds) {
    std::string root = Sandbox();
    Child child(root, {"-diag", "-log"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    std::string report;
    ASSERT_TRUE(TestReadFile(root + "/Documents/Veldrun/NetworkDiag.log", &report));
    EXPECT_EQ(report.rfind("Tolhaven diagnostic utility [", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("\r\nTest complete\r\n<EOF>\r\n")) << report;
    // The sandbox's exclusive hosts table lacks every probe name: no lookup, connect
    // or route trace leaves the machine.
    EXPECT_NE(report.find(" - address lookup failed\r\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("connect succeeded"), std::string::npos) << report;
    EXPECT_FALSE(TestFileExists(root + "/Qv.dat")) << "no downloader";
    std::string log = ReadLog(root);
    EXPECT_EQ(log.find("Main: main context"), std::string::npos) << "no context";
    // Nothing here can show the report: the terminal says where it is.
    std::string out;
    TestReadFile(root + "/../child.out", &out);
    EXPECT_NE(out.find("The report of the network diagnostic is in " + root + "/Documents/Veldrun/NetworkDiag.log"),
              std::string::npos)
        << out;
}

TEST(MainProcess, SignalsEndTheLoopInTheShutdownOrder) {
    for (int sig : {SIGINT, SIGTERM}) {
        std::string root = Sandbox() + (sig == SIGINT ? "/int" : "/term");
        mkdir(root.c_str(), 0755);
        EXPECT_EQ(RunUntilSignal(root, sig), 0) << "signal " << sig;
        std::string log = ReadLog(root);
        EXPECT_TRUE(TestFileExists(root + "/Qv.dat"));
        EXPECT_NE(log.find("Main: main context at 60 frames per second"), std::string::npos);
        // The start-up update brings the sample set's composite data file, which start-up
        // reads whole.
        EXPECT_EQ(log.find("Composite: Failed"), std::string::npos) << log;
        std::string missing;
        EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;
        EXPECT_EQ(log.find("Deadlock on shutdown"), std::string::npos);
        std::string out;
        TestReadFile(root + "/../child.out", &out);
        EXPECT_EQ(out.find("Deadlock on shutdown"), std::string::npos) << out;
        EXPECT_FALSE(TestFileExists(root + "/MemLeak.log"));
    }
}

// Each sound option, and none, starts the client with its device choice logged; with
// no OpenAL library reachable there is no audio output, so every device but "nosound"
// and "mute" (which need none, and do not even look for the library) fails to open and
// sound turns off, saying so once, and the run still ends cleanly in the shutdown order.
TEST(MainProcess, EverySoundOptionStartsAndEndsTheClient) {
    const struct {
        const char* option; // null: none
        unsigned choice;
    } cases[] = {
        {nullptr, 0},    {"-nosound", 4},  {"-mute", 3},       {"-dsound", 2},
        {"-sndasio", 1}, {"-sndwinmm", 1}, {"-sndfastbuf", 0},
    };
    const std::vector<std::string> noOpenAL = {"QV_TEST_OPENAL_LIBRARY=" + TestTempDir() + "/none/libopenal.so.1"};
    // One sandbox and one peer program for every run (each start empties the log): the
    // peer's start costs more than a client's.
    const std::string root = Sandbox() + "/sound";
    mkdir(root.c_str(), 0755);
    const PeerProgram peers(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "no option");
        std::vector<std::string> args;
        if (c.option)
            args.push_back(c.option);
        EXPECT_EQ(RunUntilSignal(root, SIGINT, noOpenAL, args, &peers), 0);
        std::string log = ReadLog(root);
        EXPECT_NE(log.find("Sound: SndInit, device choice " + std::to_string(c.choice)), std::string::npos) << log;
        const bool fails = c.choice != 4 && c.choice != 3;
        EXPECT_EQ(Occurrences(log, "Audio: no sound output ("), 1) << log;
        EXPECT_EQ(Occurrences(log, "Audio: no sound output (OpenAL Soft cannot be loaded"), fails ? 1 : 0) << log;
        EXPECT_EQ(Occurrences(log, "Sound failed to init"), fails ? 1 : 0) << log;
        // The sound engine's device says why once more, once; DirectSound's has its own words.
        EXPECT_EQ(Occurrences(log, "Unable to initialize Tonal."), fails && c.choice != 2 ? 1 : 0) << log;
        std::string missing;
        EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;
    }
}

namespace {

// The samples of what OpenAL Soft's wave-file back end wrote (16-bit stereo); false
// when there is no file or no data chunk.
bool ReadHeard(const std::string& wav, std::vector<int16_t>* samples) {
    std::string bytes;
    if (!TestReadFile(wav, &bytes))
        return false;
    const size_t data = bytes.find("data", 12);
    if (data == std::string::npos)
        return false;
    samples->resize((bytes.size() - (data + 8)) / 2);
    memcpy(samples->data(), bytes.data() + data + 8, samples->size() * 2);
    return true;
}

// A second of a loud pattern: 39 frames of 1,152 samples at 44,100 Hz.
constexpr uint32_t kLoudMp3Frames = 39;
std::vector<uint8_t> LoudMp3() {
    std::vector<uint8_t> mp3;
    for (uint32_t n = 0; n < kLoudMp3Frames; ++n) {
        Mp3WriterFrame f;
        for (uint32_t gr = 0; gr < 2; ++gr)
            for (uint32_t ch = 0; ch < 2; ++ch) {
                Mp3WriterChannel& c = f.ch[gr][ch];
                Mp3FrameWriter::FillPattern(c, 7919 + n * 4 + gr * 2 + ch, 100, 40, 7);
                c.tables[0] = c.tables[1] = c.tables[2] = 10;
                c.globalGain = 165;
            }
        std::vector<uint8_t> frame = Mp3FrameWriter::Write(f);
        mp3.insert(mp3.end(), frame.begin(), frame.end());
    }
    return mp3;
}

// Turns the login screen's music and effects (its ambience) down, as a player may, so
// that a test hears the one sound it plays (a background sound).
bool QuietLoginScreen(const std::string& root) {
    return SandboxStorePrefs(root, {{u"VolMusic", 0}, {u"VolEffect", 0}});
}

// The settings that make OpenAL Soft write what it plays to `wav` (16-bit stereo at
// 44,100 Hz, without the dither it adds to 16-bit output, so that silence is zeros),
// in a file for ALSOFT_CONF.
std::string WaveWriterSettings(const std::string& wav) {
    return "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\ndither = false\n"
           "[wave]\nfile = " +
           wav + "\n";
}

} // namespace

// Each device choice that makes sound is heard through OpenAL Soft: its wave-file back
// end (chosen by the configuration ALSOFT_CONF names) stands in for the speakers, and
// a test-made MP3 the client plays must come out in that file, as long as it is and
// loud, with the log naming the output and the device.
TEST(MainProcess, EverySoundOptionIsHeardThroughOpenALSoft) {
    const struct {
        const char* option; // null: none
        const char* output; // the sound engine's, null for DirectSound's device
    } cases[] = {
        {nullptr, "default (WASAPI)"},
        {"-sndwinmm", "WinMM"},
        {"-dsound", nullptr},
        {"-sndasio", "ASIO"},
    };
    const std::vector<uint8_t> mp3 = LoudMp3();
    const double seconds = kLoudMp3Frames * 1152.0 / 44100.0;
    // One sandbox and one peer program for every run (each start empties the log): the
    // peer's start costs more than a client's.
    const std::string root = Sandbox() + "/heard";
    mkdir(root.c_str(), 0755);
    PeerProgram peers(root);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    ASSERT_TRUE(QuietLoginScreen(root));
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "no option");
        ++run;
        const std::string wav = root + "/../heard" + std::to_string(run) + ".wav";
        const std::string conf = root + "/../alsoft" + std::to_string(run) + ".conf";
        // Each run its own file: no run's client can still hold another's.
        const std::string sound = root + "/../sound" + std::to_string(run) + ".mp3";
        ASSERT_TRUE(TestWriteFile(sound, std::string(mp3.begin(), mp3.end())));
        ASSERT_TRUE(TestWriteFile(conf, WaveWriterSettings(wav)));
        std::vector<std::string> args = {"-log"};
        if (c.option)
            args.push_back(c.option);
        Child child(root, args, {"ALSOFT_CONF=" + conf, "QV_TEST_SOUND=" + sound});
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
        // The sound starts once its file is decoded, behind whatever the start asked
        // for first: until it has been heard and half a second has passed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        for (std::vector<int16_t> so; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            size_t last = 0;
            if (ReadHeard(wav, &so)) {
                for (size_t i = 0; i < so.size(); ++i)
                    if (std::abs((int)so[i]) > 512)
                        last = i;
                if (last && so.size() > last + 44100)
                    break;
            }
        }
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0);

        std::string log = ReadLog(root);
        EXPECT_NE(log.find("Audio: the sound plays through OpenAL Soft on \"Wave File Writer\""), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Sound failed to init"), std::string::npos) << log;
        if (c.output) {
            EXPECT_NE(log.find(std::string("Sound: the sound engine plays through its ") + c.output + " output"),
                      std::string::npos)
                << log;
        }
        EXPECT_NE(log.find("Sound: the device \""), std::string::npos) << log;
        std::string missing;
        EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;

        // The loud part of the recording: from the first to the last sample above
        // 1/64 of full scale, its RMS level.
        std::vector<int16_t> samples;
        ASSERT_TRUE(ReadHeard(wav, &samples)) << "the wave-file back end wrote " << wav;
        const size_t count = samples.size();
        size_t first = count, last = 0;
        for (size_t i = 0; i < count; ++i)
            if (std::abs((int)samples[i]) > 512) {
                first = std::min(first, i);
                last = i;
            }
        ASSERT_LT(first, last) << "the recording is silent\n" << log;
        double sum = 0;
        for (size_t i = first; i <= last; ++i)
            sum += (double)samples[i] * samples[i];
        const double heard = (double)(last - first + 1) / 2 / 44100.0;
        // Real time on a machine other runs load may lose or stretch a few blocks;
        // a missing sound, a repeat or a cut-off one is far outside this.
        EXPECT_NEAR(seconds, heard, 0.25) << "the sound, once, whole";
        EXPECT_GT(std::sqrt(sum / (double)(last - first + 1)) / 32768.0, 0.005) << "well above silence";
    }
}

// -nosound and -mute keep the speakers silent with OpenAL Soft there: a loud sound the
// client is asked to play never reaches the speakers, and the client does not even open
// the desktop's device (OpenAL Soft's wave-file back end makes its file when its device
// opens), since neither the null device nor the mute device plays into one.
TEST(MainProcess, NoSoundAndMuteKeepTheSpeakersSilent) {
    const std::vector<uint8_t> mp3 = LoudMp3();
    const std::string root = Sandbox() + "/silent";
    mkdir(root.c_str(), 0755);
    PeerProgram peers(root); // one for both runs, as above
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    int run = 0;
    for (const char* option : {"-nosound", "-mute"}) {
        SCOPED_TRACE(option);
        ++run;
        const std::string wav = root + "/../silent" + std::to_string(run) + ".wav";
        const std::string conf = root + "/../silent" + std::to_string(run) + ".conf";
        const std::string sound = root + "/../silent" + std::to_string(run) + ".mp3";
        ASSERT_TRUE(TestWriteFile(sound, std::string(mp3.begin(), mp3.end())));
        ASSERT_TRUE(TestWriteFile(conf, WaveWriterSettings(wav)));
        Child child(root, {"-log", option}, {"ALSOFT_CONF=" + conf, "QV_TEST_SOUND=" + sound});
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
        // As long as the sound would play, and its play-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLoudMp3Frames * 1152 * 1000 / 44100 + 1500));
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0);
        const std::string log = ReadLog(root);
        EXPECT_NE(log.find("Main: test entry: sound "), std::string::npos) << "the sound was asked for\n" << log;
        EXPECT_NE(log.find(std::string("Audio: no sound output (") + option + "): the client runs silent"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Audio: the sound plays through"), std::string::npos) << log;
        EXPECT_FALSE(TestFileExists(wav)) << "the desktop's sound device was opened";
    }
}

namespace {

// The power of one frequency in the left channel of stereo frames [from, to) (Goertzel).
double HeardPower(const std::vector<int16_t>& stereo, size_t from, size_t to, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / 44100.0);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && 2 * i < stereo.size(); ++i) {
        const double s0 = stereo[2 * i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double)(to - from);
}

constexpr size_t kBar = (size_t)(CONTENT_PACK_MUSIC_BAR_SECONDS * 44100);

// The music starts with its bass at once: the first loud frame of a recording is its
// start, give or take the ambience's fade-in, far less than the half bar the checks
// allow. Past the end when there is none yet.
size_t MusicOnset(const std::vector<int16_t>& stereo) {
    size_t onset = 0;
    while (2 * onset < stereo.size() && std::abs((int)stereo[2 * onset]) < 2000)
        ++onset;
    return onset;
}

double HeardRms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        sum += (double)samples[i] * samples[i];
    return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
}

} // namespace

// A newcomer's first minute: the login screen plays the content set's music through
// OpenAL Soft (its wave-file back end stands in for the speakers). Every bar of the
// music is heard in its chord at its time (its bass root well above a note of no
// chord), at a level near the set's own, and the log names the output and device.
TEST(MainProcess, TheLoginScreenPlaysTheContentSetsMusic) {
    const std::string root = Sandbox() + "/music";
    mkdir(root.c_str(), 0755);
    const std::string wav = root + "/../music.wav", conf = root + "/../music.conf";
    ASSERT_TRUE(TestWriteFile(conf, WaveWriterSettings(wav)));
    PeerProgram peers(root, true);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    {
        Child child(root, {"-log"}, {"ALSOFT_CONF=" + conf});
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
        // The whole piece and a little more, from its start.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        for (std::vector<int16_t> so; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            if (ReadHeard(wav, &so) && MusicOnset(so) + 8 * kBar + kBar / 4 < so.size() / 2)
                break;
        }
        child.Signal(SIGINT);
        std::string out;
        const int code = child.Wait();
        TestReadFile(root + "/../child.out", &out);
        EXPECT_EQ(code, 0) << out << ReadLog(root);
    }
    EXPECT_EQ(peers.Stop(), 0);
    const std::string log = ReadLog(root);
    EXPECT_NE(log.find("Audio: the sound plays through OpenAL Soft on \"Wave File Writer\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("Sound: the sound engine plays through its default (WASAPI) output"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sound: Failed to load"), std::string::npos) << log;

    std::vector<int16_t> heard;
    ASSERT_TRUE(ReadHeard(wav, &heard)) << "the wave-file back end wrote " << wav;
    const size_t onset = MusicOnset(heard), bar = kBar;
    ASSERT_LE(2 * (onset + 8 * bar), heard.size()) << "the recording holds the whole piece\n" << log;
    for (unsigned b = 0; b < 8; ++b) {
        const double root = g_contentPackMusicRoots[b];
        const size_t from = onset + b * bar + bar / 4, to = onset + (b + 1) * bar - bar / 4;
        EXPECT_GT(HeardPower(heard, from, to, root), 10 * HeardPower(heard, from, to, root * std::pow(2.0, 0.5)))
            << "bar " << b;
    }
    const ContentPackPcm music = ContentPackSoundPcm(CONTENT_PACK_MUSIC);
    const double level =
        20 * std::log10(HeardRms(heard, 2 * onset, 2 * (onset + 8 * bar)) / HeardRms(music.samples, 0, music.samples.size()));
    // The default volumes play it near full scale; the ambience beneath adds a little.
    EXPECT_NEAR(level, 0.0, 6.0) << "dB against the music the set holds";
}

// The self-test's budget a frame is bounded, and a quit ends its slice: a huge
// "stress" value must not keep the loop from seeing the signal.
TEST(MainProcess, SignalEndsAStressRunWithAHugeBudget) {
    for (const char* value : {"4294967295", "-1"}) {
        SCOPED_TRACE(value);
        std::string root = Sandbox() + "/stress" + (value[0] == '-' ? "Minus" : "Max");
        mkdir(root.c_str(), 0755);
        PeerProgram peers(root);
        ASSERT_TRUE(peers.Listening()) << peers.Output();
        Child child(root, {"-log", "-stress", value});
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits."));
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // into the frames
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(10000), 0) << "ended by the signal within 10 s";
        std::string log = ReadLog(root);
        EXPECT_NE(log.find("HwTest: budget of"), std::string::npos) << log;
        std::string missing;
        EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;
    }
}

TEST(MainProcess, SecondStartOpensTheSameArchiveWithoutRepair) {
    std::string root = Sandbox();
    ASSERT_EQ(RunUntilSignal(root, SIGINT), 0);
    struct stat first;
    ASSERT_EQ(stat((root + "/Qv.dat").c_str(), &first), 0);
    ASSERT_EQ(RunUntilSignal(root, SIGINT), 0);
    struct stat second;
    ASSERT_EQ(stat((root + "/Qv.dat").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "the archive was opened, not made anew";
    std::string log = ReadLog(root);
    EXPECT_EQ(log.find("Repairing corrupt archive"), std::string::npos) << log;
}

TEST(MainProcess, OnlyANonEmptyAuthsrvNamesTheAuthenticationServer) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* logged; // null: no server named
    };
    const Case cases[] = {
        {"none", {}, nullptr},
        {"empty", {"-authsrv", ""}, nullptr},
        {"given", {"-authsrv", "127.0.0.1:7000"}, "AuthSrv (127.0.0.1:7000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = Sandbox() + "/" + c.name;
        mkdir(root.c_str(), 0755);
        ASSERT_EQ(RunUntilSignal(root, SIGINT, {}, c.args), 0);
        std::string log = ReadLog(root);
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("AuthSrv ("), std::string::npos) << log;
    }
}

// The first run changes an enum pref through the test entry; the local flush at
// shutdown writes it to the archive and the second run's start-up reads it back.
TEST(MainProcess, LocalPrefsChangedInTheFirstRunAreReadInTheSecond) {
    std::string root = Sandbox();
    const std::vector<std::string> entry = {"QV_TEST_LOCAL_PREF=7:2"}; // FpsLimit: 60
    ASSERT_EQ(RunUntilSignal(root, SIGINT, entry), 0);
    ASSERT_EQ(RunUntilSignal(root, SIGINT, entry), 0);
    EXPECT_NE(ReadLog(root).find("Main: test entry: enum pref 7 is 2"), std::string::npos) << ReadLog(root);
}

// The saved full-screen size is one the stand-in's adapter does not list: the
// interface starts in full screen at 800 x 600 with the adapter's own rate, runs its
// frames at the rate the limit gives (the window is away from the focus, so capped at
// 60; headless, no display shows the frames and none tells a rate, so presents cannot
// pace them and the loop keeps the 60 itself), and a signal ends it in the shutdown order.
TEST(MainProcess, TheInterfaceStartsInFullScreenAtASizeTheAdapterLists) {
    std::string root = Sandbox();
    ASSERT_EQ(RunUntilSignal(root, SIGINT), 0); // the archive and the local prefs file
    ASSERT_TRUE(SandboxStorePrefs(root, {{u"ScreenSizeX", 1280},
                                       {u"ScreenSizeY", 1024},
                                       {u"LastDevice", 0}, // the stand-in's card: no question
                                       {u"Windowed", 0}}));
    ASSERT_EQ(RunUntilSignal(root, SIGINT), 0);
    std::string log = ReadLog(root);
    const size_t second = log.rfind("Main: start-up");
    ASSERT_NE(second, std::string::npos);
    log = log.substr(second);
    std::string missing;
    EXPECT_TRUE(InOrder(log,
                        {"Ui: UiStartup", "Ui: graphics device in mode 0 (full screen), 800x600 at 0 Hz",
                         "Ui: UiCreateRootFrame", "Ui: frame rate 60", "Main: quit signal", "Ui: UiShutdown",
                         "Main: shutdown"},
                        &missing))
        << "missing or out of order: " << missing << "\n" << log;
    EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;
}

// ---- the sandbox root -----------------------------------------------------------------

// A root that does not exist yet is made, and the first run's files land in it, not
// beside the program.
TEST(MainProcess, AMissingRootIsMadeAndHoldsTheFirstRunsFiles) {
    const std::string base = Sandbox();
    const std::string root = base + "/missing/deeper";
    const bool logBesideBefore = TestFileExists(ProgramFolder() + "/Qv.log");
    Child child(root, {"-exit", "-log"}, {}, base + "/child.out");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_NE(ReadLog(root).find("Main: start-up"), std::string::npos) << "Qv.log in the new root";
    if (!logBesideBefore) {
        EXPECT_FALSE(TestFileExists(ProgramFolder() + "/Qv.log")) << "nothing beside the program";
    }
}

// A root that cannot be a folder stops the program before anything starts: a clear
// message, a failure code, and nothing written anywhere.
TEST(MainProcess, ARootThatCannotBeAFolderStopsWithItsReason) {
    const std::string base = Sandbox();
    ASSERT_TRUE(TestWriteFile(base + "/file", "kept"));
    for (const std::string& root : {base + "/file", base + "/file/root"}) {
        SCOPED_TRACE(root);
        Child child(root, {"-log"}, {}, base + "/child.out");
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
        std::string out;
        TestReadFile(base + "/child.out", &out);
        EXPECT_NE(out.find("cannot use the folder QV_ROOT names (" + root + "): Not a directory"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Running; Ctrl+C quits."), std::string::npos) << out;
        std::string content;
        ASSERT_TRUE(TestReadFile(base + "/file", &content));
        EXPECT_EQ(content, "kept");
        EXPECT_EQ(Entries(base), (std::vector<std::string>{"child.out", "file"}));
    }
}

// A root whose name is not UTF-8 keeps every file the client writes: nothing lands in
// a sibling whose name was changed on the way through the program's paths.
TEST(MainProcess, ARootNamedWithBytesThatAreNotUtf8HoldsEveryFile) {
    const std::string base = Sandbox();
    const std::string root = base + "/r\xFF";
    mkdir(root.c_str(), 0755);
    ASSERT_EQ(RunUntilSignal(root, SIGINT), 0);
    EXPECT_EQ(Entries(base), (std::vector<std::string>{"child.out", "r\xFF"}));
    for (const char* name : {"Qv.dat", "Qv.log", "Registry", "Documents"})
        EXPECT_TRUE(TestFileExists(root + "/" + name)) << name;
}

// ---- start-up failures ----------------------------------------------------------------

// An archive that cannot be opened ends the start with its message and a failure code;
// the client never claims to be running.
TEST(MainProcess, AnArchiveThatCannotBeOpenedFailsTheStart) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& root);
    };
    const Case cases[] = {
        {"a folder", [](const std::string& root) { mkdir((root + "/Qv.dat").c_str(), 0755); }},
        {"a pipe", [](const std::string& root) { mkfifo((root + "/Qv.dat").c_str(), 0644); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = Sandbox() + "/" + c.name;
        const std::string root = base + "/root";
        mkdir(base.c_str(), 0755);
        mkdir(root.c_str(), 0755);
        c.prepare(root);
        Child child(root, {}, {}, base + "/child.out");
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
        std::string out;
        TestReadFile(base + "/child.out", &out);
        EXPECT_NE(out.find("Unable To Open Archive File"), std::string::npos) << out;
        // The file as this machine names it, not the program's inner C:\ form.
        EXPECT_NE(out.find("archive file " + root + "/Qv.dat."), std::string::npos) << out;
        EXPECT_EQ(out.find("C:\\"), std::string::npos) << out;
        EXPECT_EQ(out.find("Running; Ctrl+C quits."), std::string::npos) << out;
    }
}

// A second client on the same root stops at the single-instance check, before the
// archive, and brings the first one's game window forward (the window list lives in
// the machine folder the children's QV_ROOT names); the check's one-minute wait for a
// window that never comes, and its "Already Running" message, are the download start's
// own tests (on a test clock).
TEST(MainProcess, ASecondClientBringsTheFirstForwardAndStops) {
    const std::string base = Sandbox();
    const std::string root = base + "/root";
    mkdir(root.c_str(), 0755);
    PeerProgram peers(root);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    Child first(root, {"-log"}, {}, base + "/first.out");
    ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits.", base + "/first.out"));

    const char* saved = getenv("QV_ROOT");
    const std::string savedRoot = saved ? saved : "";
    setenv("QV_ROOT", root.c_str(), 1);
    // The first client's game window, which its graphics device made.
    auto gameWindow = [] {
        PlatWindowInfo found = {};
        PlatWindowEnum(
            [](void* context, const PlatWindowInfo& info) {
                if (std::u16string(info.className).rfind(u"Tolhaven_Dx", 0) != 0)
                    return true;
                *(PlatWindowInfo*)context = info;
                return false;
            },
            &found);
        return found;
    };
    const PlatWindowInfo before = gameWindow();
    ASSERT_NE(before.id, 0u) << "the first client shows its game window";

    Child second(root, {}, {}, base + "/second.out");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(gameWindow().frontCount, before.frontCount + 1);
    if (saved)
        setenv("QV_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("QV_ROOT");

    std::string out;
    TestReadFile(base + "/second.out", &out);
    EXPECT_EQ(out.find("Already Running"), std::string::npos) << out;
    EXPECT_EQ(out.find("Running; Ctrl+C quits."), std::string::npos) << out;
    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(), 0) << "the first client runs on and ends well";
    EXPECT_EQ(peers.Stop(), 0);
}

// A second client with the log on, refused by the single-instance check, leaves the
// running client's log whole: not emptied, no line of its own in it, no hole; the
// first client's later lines follow its earlier ones.
TEST(MainProcess, ARefusedSecondClientLeavesTheFirstClientsLogWhole) {
    const std::string base = Sandbox() + "/twoLogs";
    const std::string root = base + "/root";
    mkdir(base.c_str(), 0755);
    mkdir(root.c_str(), 0755);
    PeerProgram peers(root);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    Child first(root, {"-log"}, {}, base + "/first.out");
    ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits.", base + "/first.out"));
    const std::string before = ReadLog(root);
    ASSERT_NE(before.find("Main: main context at 60 frames per second"), std::string::npos) << before;

    Child second(root, {"-log"}, {}, base + "/second.out");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 1);
    const std::string during = ReadLog(root);
    EXPECT_EQ(during.rfind(before, 0), 0u) << "the first client's lines are all still there\n" << during;
    EXPECT_EQ(during.find('\0'), std::string::npos);
    EXPECT_EQ(during.find("Download: another copy is running"), std::string::npos) << during;

    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(peers.Stop(), 0);
    const std::string log = ReadLog(root);
    EXPECT_EQ(log.rfind(during, 0), 0u) << log;
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_EQ(log.find("Main: start-up"), log.rfind("Main: start-up")) << "one start in the log\n" << log;
    std::string missing;
    EXPECT_TRUE(InOrder(log, kEndOrder, &missing)) << "missing or out of order: " << missing << "\n" << log;
}

// Every file and folder a start makes in a fresh root is one other users may not
// write, and no file is executable: the client installs no program here. Under the
// usual umask the modes are the plain ones; under a umask of 0 they are still closed
// to other users' writes, since the client asks for no more than that.
TEST(MainProcess, NothingAStartCreatesIsWritableByOthersOrExecutable) {
    struct Case {
        const char* name;
        mode_t mask;
    };
    const Case cases[] = {{"umask 022", 022}, {"umask 0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = Sandbox() + "/modes" + std::to_string(c.mask);
        const std::string root = base + "/root";
        mkdir(base.c_str(), 0755);
        mkdir(root.c_str(), 0755);
        // The peer prepares the sandbox under the usual mask, so that only the
        // client's own files answer for the mask under test.
        const mode_t saved = umask(022);
        PeerProgram peers(root);
        ASSERT_TRUE(peers.Listening()) << peers.Output();
        umask(c.mask); // the child inherits it
        Child child(root, {"-log"}, {}, base + "/child.out");
        umask(saved);
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForOutput(root, "Running; Ctrl+C quits.", base + "/child.out"));
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(peers.Stop(), 0);

        std::vector<std::string> folders = {root}, seen;
        while (!folders.empty()) {
            const std::string folder = folders.back();
            folders.pop_back();
            for (const std::string& name : Entries(folder)) {
                const std::string path = folder + "/" + name;
                struct stat st;
                ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
                const mode_t mode = st.st_mode & 07777;
                seen.push_back(path.substr(root.size() + 1));
                if (S_ISDIR(st.st_mode)) {
                    folders.push_back(path);
                    EXPECT_EQ(mode & 022, 0u) << path << " is a folder others may write: " << std::oct << mode;
                    if (c.mask == 022) {
                        EXPECT_EQ(mode, 0755u) << path << ": " << std::oct << mode;
                    }
                } else {
                    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
                    EXPECT_EQ(mode & 0133, 0u) << path << " is writable by others or executable: " << std::oct << mode;
                }
            }
        }
        // The walk saw what a start makes: its log, the archive, the cleared copy's name,
        // the registry, the instance lock and the window list.
        for (const char* made :
             {"Qv.log", "Qv.dat", "Qv.tmp", "Registry", "mutex/KT-Mutex-Window-Veldrun", "windows/list"})
            EXPECT_NE(std::find(seen.begin(), seen.end(), made), seen.end()) << made;
    }
}

// The whole client against the standalone peer program: the start-up update fetches
// the start-up content from its file servers, then the hosts table sends the
// authentication server's name to it, and it records what the client sends. Nobody
// sees the frames of this headless client, so they run at the lowest rate.
TEST(MainProcess, TheClientUpdatesGreetsTheStandalonePeerAndSendsItsFirstKeepAlive) {
    const std::string root = Sandbox();
    PeerProgram peers(root, true);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    const std::string record = peers.Record();

    std::string lines;
    {
        Child child(root, {"-log"});
        ASSERT_TRUE(child.Started());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        while (std::chrono::steady_clock::now() < end) {
            TestReadFile(record, &lines);
            if (lines.find("auth 35 ") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0);
    }
    EXPECT_EQ(peers.Stop(), 0);

    // Nobody sees a headless client's frames, which draw nothing: its loop runs them at
    // the lowest rate the limit allows, not at the 60 its lack of focus gives.
    EXPECT_NE(ReadLog(root).find("Ui: frame rate 15"), std::string::npos) << ReadLog(root);

    // The start-up manifest's files the peer publishes are in the archive now.
    unsigned count = 0;
    const uint32_t* startup = ConstManifestGet(0, &count);
    ASSERT_GE(count, 2u);
    EXPECT_TRUE(SandboxWithArchive(root, [&](HArchive archive) {
        return FileArchiveExists(archive, startup[0], 0) && FileArchiveExists(archive, startup[1], 0);
    })) << ReadLog(root);

    // The names, the hello with the build and the machine id, then at once the first
    // keep-alive (an odd tick) and the filter list's CRC (none cached: 0).
    std::vector<std::vector<std::string>> messages;
    size_t at = 0;
    while (at < lines.size()) {
        size_t next = lines.find('\n', at);
        std::string line = lines.substr(at, next - at);
        at = next == std::string::npos ? lines.size() : next + 1;
        std::vector<std::string> words;
        for (size_t w = 0; w < line.size();) {
            size_t space = line.find(' ', w);
            words.push_back(line.substr(w, space - w));
            w = space == std::string::npos ? line.size() : space + 1;
        }
        messages.push_back(words);
    }
    ASSERT_EQ(messages.size(), 4u) << lines;
    std::vector<std::string> ids;
    for (const auto& m : messages)
        ids.push_back(m[0] + " " + m[1]);
    EXPECT_EQ(ids, (std::vector<std::string>{"auth 1", "auth 2", "auth 0", "auth 35"}));
    ASSERT_EQ(messages[1].size(), 4u);
    EXPECT_EQ(messages[1][2], std::to_string(RtlGetBuildId()));
    EXPECT_EQ(messages[1][3].size(), 32u) << "the 16-byte machine id";
    ASSERT_EQ(messages[2].size(), 3u);
    EXPECT_EQ(std::stoul(messages[2][2]) & 1, 1u) << "the keep-alive's tick is odd";
    EXPECT_EQ(messages[3], (std::vector<std::string>{"auth", "35", "0"}));
}

// The start-up update brings the peer's sample content set into the archive, and the
// login screen the client then shows finds everything it reads: its forms, the fonts
// of its texts and its strings (the presented frames after the hello prove it drew).
TEST(MainProcess, TheStartUpUpdateBringsTheSampleContentTheLoginScreenReads) {
    const std::string root = Sandbox();
    PeerProgram peers(root, true);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    const std::string presents = TestTempDir() + "/presents";
    mkdir(presents.c_str(), 0755);
    {
        Child child(root, {"-log"}, {"QV_PRESENT_DIR=" + presents});
        ASSERT_TRUE(child.Started());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        std::string lines;
        size_t drawnBefore = 0;
        bool greeted = false;
        while (std::chrono::steady_clock::now() < end) {
            if (!greeted && TestReadFile(peers.Record(), &lines) && lines.find("auth 35 ") != std::string::npos) {
                greeted = true;
                drawnBefore = Entries(presents).size();
            }
            if (greeted && Entries(presents).size() >= drawnBefore + 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(greeted) << ReadLog(root);
        EXPECT_GE(Entries(presents).size(), drawnBefore + 3) << "frames drawn after the hello";
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0);
    }
    EXPECT_EQ(peers.Stop(), 0);

    const std::string log = ReadLog(root);
    EXPECT_EQ(log.find("Ui: frame rate 15"), std::string::npos) << "frames written to files are seen: full rate";
    for (const char* missing : {"Failed to load form file", "Failed to load font range", "Font range file",
                                "Text string", "requires a non-zero 'DefSize'", "hashes to"})
        EXPECT_EQ(log.find(missing), std::string::npos) << missing << "\n" << log;
    const ContentPackFiles& set = ContentPackShared();
    ASSERT_FALSE(set.empty());
    const uint32_t formFile = 96337, englishFirst = ContentPackPathFileId(ConstTextGetFileIds(0)[0]),
                   bodyFont = ContentPackPathFileId(ConstFontGet(0)->file[0]);
    EXPECT_TRUE(SandboxWithArchive(root, [&](HArchive archive) {
        for (uint32_t id : {formFile, englishFirst, bodyFont})
            if (!FileArchiveExists(archive, id, 0))
                return false;
        return true;
    })) << log;
}

// The file servers name a newer executable: the start-up update downloads it, writes it
// beside the installed one and starts it with this run's command line, and the run
// that handed over ends normally.
TEST(MainProcess, AStartedSelfUpdateEndsTheOldRunWithExitCodeZero) {
    const std::string root = Sandbox();
    const std::string script = TestTempDir() + "/new-executable.sh";
    TestWriteFile(script, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/handed-over.txt\"\n");
    PeerProgram peers(root, false, script);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    {
        Child child(root, {"-log"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 0) << ReadLog(root);
    }
    std::string ran;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!TestReadFile(root + "/handed-over.txt", &ran) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(ran.find("-log"), std::string::npos) << "the new executable ran with this run's command line";
    EXPECT_EQ(ReadLog(root).find("the content download did not start"), std::string::npos) << ReadLog(root);
    EXPECT_EQ(peers.Stop(), 0);
}

// Without a file server the start-up update shows its connection failure; with nobody
// at the machine that is told and the start stops with a failure code.
TEST(MainProcess, WithoutAFileServerTheStartStopsOnTheConnectionFailure) {
    const std::string root = Sandbox();
    Child child(root, {"-log"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 1);
    std::string out;
    TestReadFile(root + "/../child.out", &out);
    EXPECT_NE(out.find("Unable To Connect"), std::string::npos) << out;
    EXPECT_EQ(out.find("Running; Ctrl+C quits."), std::string::npos) << out;
    EXPECT_NE(ReadLog(root).find("Main: the content download did not start"), std::string::npos) << ReadLog(root);
}

// A file server that is found but refuses every connection keeps the start-up update
// on its connecting screen; Ctrl+C there ends the update and the client cleanly.
TEST(MainProcess, CtrlCAtTheConnectingScreenEndsTheClientCleanly) {
    const std::string root = Sandbox();
    mkdir((root + "/Network").c_str(), 0755);
    TestWriteFile(root + "/Network/hosts", "#exclusive\n127.0.0.77 File1.tolhaven.example\n");
    Child child(root, {"-log"});
    ASSERT_TRUE(child.Started());
    // A loaded machine can take seconds to get there; a signal before it would test the
    // start, not the connecting screen.
    ASSERT_TRUE(WaitForOutput(root, "Download: the start-up update's window is up", root + "/Qv.log"))
        << ReadLog(root);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(child.Wait(0), -1) << "still waiting";
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 0);
    std::string out;
    TestReadFile(root + "/../child.out", &out);
    EXPECT_EQ(out.find("Running; Ctrl+C quits."), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable To Connect"), std::string::npos) << out;
    const std::string log = ReadLog(root);
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"Main: quit signal", "Download: the start-up update stopped at step 0", "Main: shutdown"},
                        &missing))
        << missing << "\n"
        << log;
}

// An image run (-image) fetches every file of the servers' list and then ends: that is
// its success, with exit code 0 and a line of its own, never the failed start's line.
TEST(MainProcess, AnImageRunThatFinishedEndsWithExitCodeZero) {
    const std::string root = Sandbox();
    PeerProgram peers(root);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    {
        Child child(root, {"-log", "-image"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 0) << ReadLog(root);
    }
    const std::string log = ReadLog(root);
    EXPECT_NE(log.find("Main: the image run downloaded the whole content; this run ends"), std::string::npos) << log;
    EXPECT_EQ(log.find("the content download did not start"), std::string::npos) << log;
    EXPECT_EQ(peers.Stop(), 0);
}

// ---- the account's login against the standalone peer program --------------------------

namespace {

// The account the peer program prints at its start.
const char kAccount[] = "demo@tolhaven.example";

// Waits until the file holds the text; false when it does not come in time.
bool WaitForText(const std::string& path, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (std::chrono::steady_clock::now() < end) {
        std::string content;
        TestReadFile(path, &content);
        if (content.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}


} // namespace

// The whole pre-game conversation's first half, as a player has it with the account the
// peer program prints: a wrong password is refused by the authentication server with
// its own code, which the login dialog reports; the right one logs in, and the
// character select lists the account's two characters. The start-up update fetches the
// login-client library, which the client writes out beside itself and binds. The
// peer's record of both runs equals the golden text.
TEST(MainProcess, TheAccountLogsInWithItsPasswordAndSeesItsTwoCharacters) {
    const std::string root = Sandbox();
    PeerProgram peers(root, true);
    ASSERT_TRUE(peers.Listening()) << peers.Output();
    EXPECT_NE(peers.Output().find(std::string("account ") + kAccount + ", password demo"), std::string::npos)
        << peers.Output();

    const auto run = [&](const std::string& password, const std::string& until) {
        Child child(root, {"-log", "-email", kAccount, "-password", password, "-character", "Aldric Vane"});
        ASSERT_TRUE(child.Started());
        EXPECT_TRUE(WaitForText(root + "/Qv.log", until)) << ReadLog(root) << peers.Output();
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 0) << ReadLog(root) << [&] { std::string o; TestReadFile(root + "/../child.out", &o); return o; }();
    };
    run("wrong", "OnAccountLogin err=32");
    std::string log = ReadLog(root);
    EXPECT_NE(log.find("Dll " + root + "/QvLoginClient.dll download success"), std::string::npos) << log;
    EXPECT_EQ(log.find("UiCharSelect:"), std::string::npos) << "a refused login shows no characters\n" << log;

    // The select screen asks its offer query (53) once it is up.
    run("demo", "UiCharSelect: 2 characters listed: Aldric Vane, Mira Tolhaven");
    EXPECT_TRUE(WaitForText(peers.Record(), "auth 53 ")) << peers.Output();
    log = ReadLog(root);
    EXPECT_EQ(log.find("OnAccountLogin err="), std::string::npos) << log;
    EXPECT_EQ(peers.Stop(), 0);

    std::string record;
    ASSERT_TRUE(TestReadFile(peers.Record(), &record));
    ExpectSourceFile("Tests/Game/Main/Golden/AccountLoginRecord.txt", PeerRecordStable(record));
}
