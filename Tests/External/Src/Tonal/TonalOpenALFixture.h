// TonalOpenALFixture: the OpenAL output's tests run on Debian's OpenAL Soft
// with its null back end (or its wave-file back end, chosen by a
// configuration file in the test's temporary folder that the library's
// ALSOFT_CONF names), or on our EAX stand-in library over it, whose
// controls the fixture reaches by name.
#pragma once

#include "External/Src/Tonal/posix/src/tonal_openal.h"
#include "External/Src/Tonal/posix/src/tonal_output_openal.h"
#include "Platform/Eax/PlatEax.h"
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"
#include "Tests/Support/TestSupport.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

class TonalOpenALTest : public TonalOutputTest {
protected:
    void SetUp() override {
        TonalOutputTest::SetUp();
        useBackend("null");
        Tonal::outputOpenALResetForTests();
        Tonal::openALResetEaxSlots();
        m_shim = dlopen(shimPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_shim) << dlerror();
        bindControls();
        reset();
    }
    void TearDown() override {
        TonalOutputTest::TearDown();
        Tonal::unloadOpenAL();
        Tonal::osSetOpenALLibrary(nullptr);
        if (m_shim) {
            reset();
            dlclose(m_shim);
        }
        unsetenv("ALSOFT_CONF");
    }

    // OpenAL Soft's back end for devices opened from now on: "null", or
    // "wave" writing 44,100 Hz stereo 16-bit to `file`.
    void useBackend(const std::string& driver, const std::string& file = "") {
        const std::string conf = TestTempDir() + "/alsoft.conf";
        std::ofstream out(conf);
        out << "[general]\ndrivers = " << driver << "\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n";
        if (!file.empty())
            out << "[wave]\nfile = " << file << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }

    // OpenAL Soft reads its configuration once, when it first starts, and once loaded
    // stays loaded: a test that needs the wave-file back end after another OpenAL test
    // ran in the process loads "openal32.dll" from a copy of Debian's library, which the
    // loader takes for another library and starts afresh under the configuration now
    // in force. Call it after useBackend.
    void useFreshOpenAL() {
        void* system = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, system) << dlerror();
        Dl_info info = {};
        void* entry = dlsym(system, "alcOpenDevice");
        const std::string path = entry && dladdr(entry, &info) && info.dli_fname ? info.dli_fname : "";
        dlclose(system);
        ASSERT_FALSE(path.empty()) << "where the system's OpenAL lies";
        m_freshPath = TestTempDir() + "/libopenal-fresh.so.1";
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(m_freshPath, std::ios::binary);
        out << in.rdbuf();
        out.close();
        ASSERT_TRUE(in && out) << "copying " << path;
        Tonal::osSetOpenALLibrary(m_freshPath.c_str());
    }

    // A library built beside the test programs.
    static std::string besideTests(const char* name) {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        std::string exe(path, n > 0 ? (size_t)n : 0);
        return exe.substr(0, exe.rfind('/') + 1) + name;
    }
    static std::string shimPath() { return besideTests("libQvEax.so"); }
    static std::string lackingPath() { return besideTests("libQvEaxLacking.so"); }

    // The engine's "openal32.dll" becomes the stand-in.
    void useShim() {
        m_shimPath = shimPath();
        Tonal::osSetOpenALLibrary(m_shimPath.c_str());
    }

    template <typename T>
    T control(const char* name) {
        void* p = dlsym(m_shim, name);
        EXPECT_NE(nullptr, p) << name;
        return (T)p;
    }
    void bindControls() {
        reset = control<PlatEaxResetProc>("PlatEaxReset");
        setExtensions = control<PlatEaxSetExtensionsProc>("PlatEaxSetExtensions");
        withhold = control<PlatEaxWithholdProc>("PlatEaxWithhold");
        fail = control<PlatEaxFailProc>("PlatEaxFail");
        answer = control<PlatEaxAnswerProc>("PlatEaxAnswer");
        callCount = control<PlatEaxCallCountProc>("PlatEaxCallCount");
        callAt = control<PlatEaxCallAtProc>("PlatEaxCallAt");
        setDevices = control<PlatEaxSetDevicesProc>("PlatEaxSetDevices");
        blockDevice = control<PlatEaxBlockDeviceProc>("PlatEaxBlockDevice");
        bufferModeCount = control<PlatEaxBufferModeCountProc>("PlatEaxBufferModeCount");
        bufferModeAt = control<PlatEaxBufferModeAtProc>("PlatEaxBufferModeAt");
    }

    // The EAX calls recorded so far.
    std::vector<PlatEaxCall> calls() {
        std::vector<PlatEaxCall> out;
        for (int i = 0; i < callCount(); ++i) {
            PlatEaxCall c;
            callAt(i, &c);
            out.push_back(c);
        }
        return out;
    }
    // The sets of `set` and `property`, in order.
    std::vector<PlatEaxCall> setsOf(int set, uint32_t property) {
        std::vector<PlatEaxCall> out;
        for (const PlatEaxCall& c : calls())
            if (!c.isGet && c.property == property && memcmp(c.set, Tonal::eaxSetId(set), 16) == 0)
                out.push_back(c);
        return out;
    }

    std::string m_shimPath;  // the library table keeps the pointer
    std::string m_freshPath; // likewise
    void* m_shim = nullptr;
    PlatEaxResetProc reset = nullptr;
    PlatEaxSetExtensionsProc setExtensions = nullptr;
    PlatEaxWithholdProc withhold = nullptr;
    PlatEaxFailProc fail = nullptr;
    PlatEaxAnswerProc answer = nullptr;
    PlatEaxCallCountProc callCount = nullptr;
    PlatEaxCallAtProc callAt = nullptr;
    PlatEaxSetDevicesProc setDevices = nullptr;
    PlatEaxBlockDeviceProc blockDevice = nullptr;
    PlatEaxBufferModeCountProc bufferModeCount = nullptr;
    PlatEaxBufferModeAtProc bufferModeAt = nullptr;
};

// The samples of a 16-bit WAV file's data chunk (as OpenAL Soft's wave-file
// back end writes it), read to the file's end when the sizes were never
// written.
inline bool tonalReadWaveData(const std::string& path, std::vector<int16_t>* samples) {
    std::string bytes;
    if (!TestReadFile(path, &bytes))
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* p = (const unsigned char*)bytes.data() + at + 4;
        const uint32_t size = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t start = at + 8;
            size_t length = bytes.size() - start;
            if (size != 0 && size != 0xFFFFFFFFu && size < length)
                length = size;
            samples->resize(length / 2);
            memcpy(samples->data(), bytes.data() + start, samples->size() * 2);
            return true;
        }
        at += 8 + (size_t)size + (size & 1);
    }
    return false;
}

// A device of the bound library with a current context, closed at the end.
struct TonalALContext {
    explicit TonalALContext(const Tonal::OpenALTable& table) : t(table) {
        device = t.alcOpenDevice(nullptr);
        context = device ? t.alcCreateContext(device, nullptr) : nullptr;
        if (context)
            t.alcMakeContextCurrent(context);
    }
    ~TonalALContext() {
        t.alcMakeContextCurrent(nullptr);
        if (context)
            t.alcDestroyContext(context);
        if (device)
            t.alcCloseDevice(device);
    }
    const Tonal::OpenALTable& t;
    Tonal::OpenALDevice* device;
    Tonal::OpenALContext* context;
};
