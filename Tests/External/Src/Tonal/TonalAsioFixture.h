// TonalAsioFixture: ASIO drivers installed as a device maker's installer would
// install them: an entry in the machine's list ("software\asio"), the class
// library's file named under the classes root, and a fake driver of
// Platform/Asio behind the class id.
#pragma once

#include "External/Src/Tonal/posix/src/asio/asiolist.h"
#include "External/Src/Tonal/posix/src/tonal_output_asio.h"
#include "Platform/Asio/PlatAsio.h"
#include "Platform/Registry/PlatRegistry.h"
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"
#include "Tests/Support/TestSupport.h"

#include <stdio.h>
#include <string>

// The class id of fake driver n, and its registry text.
inline PlatGuid asioClsid(int n) {
    PlatGuid g{0x5A5A0000u + (uint32_t)n, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, (uint8_t)n}};
    return g;
}

inline std::string asioClsidText(int n) {
    char text[48];
    snprintf(text, sizeof(text), "{5A5A%04X-0001-4000-8000-0000000000%02X}", n, n);
    return text;
}

inline std::u16string asioU16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline void asioSetText(PlatHKey key, const char16_t* name, const std::string& text) {
    const std::u16string t = asioU16(text);
    EXPECT_EQ(PLAT_REG_SUCCESS,
              PlatRegSetValue(key, name, PLAT_REG_SZ, t.c_str(), (uint32_t)((t.size() + 1) * sizeof(char16_t))));
}

// An entry of the machine's ASIO list: sub-key `key` naming `clsidText` (and
// `description` unless empty). The classes root lists the class in lower case
// with its library's path in the system's form; the file exists when `library`.
inline void asioRegister(const std::string& key, const std::string& clsidText, const std::string& description,
                         bool library = true) {
    PlatHKey entry = nullptr;
    ASSERT_EQ(PLAT_REG_SUCCESS, PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, asioU16("software\\ASIO\\" + key).c_str(),
                                                 PLAT_KEY_ALL_ACCESS, &entry, nullptr));
    asioSetText(entry, u"CLSID", clsidText);
    if (!description.empty())
        asioSetText(entry, u"Description", description);
    PlatRegCloseKey(entry);
    std::string lower = clsidText;
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    PlatHKey server = nullptr;
    ASSERT_EQ(PLAT_REG_SUCCESS,
              PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE,
                               asioU16("Software\\Classes\\CLSID\\" + lower + "\\InprocServer32").c_str(),
                               PLAT_KEY_ALL_ACCESS, &server, nullptr));
    const std::string path = TestTempDir() + "/" + key + ".dll";
    std::string windowsPath = path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    asioSetText(server, nullptr, windowsPath);
    PlatRegCloseKey(server);
    if (library) {
        ASSERT_TRUE(TestWriteFile(path, "MZ"));
    }
}

// A fake driver: `outputs` output channels and `inputs` input channels of
// `type`, named "Out n" and "In n", 48 kHz, buffers of `bufferSize`.
inline PlatAsioDriverDesc asioDriverDesc(int n, const std::string& name, int inputs = 0, int outputs = 2,
                                         int32_t type = PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB, int32_t bufferSize = 256) {
    PlatAsioDriverDesc d;
    d.clsid = asioClsid(n);
    d.name = name;
    d.version = 0x0203 + n;
    d.errorMessage = name + " is not ready";
    for (int i = 0; i < inputs; ++i)
        d.inputs.push_back(PlatAsioChannelDesc{type, "In " + std::to_string(i)});
    for (int i = 0; i < outputs; ++i)
        d.outputs.push_back(PlatAsioChannelDesc{type, "Out " + std::to_string(i)});
    d.preferredSize = bufferSize;
    return d;
}

// Registers and installs a driver under sub-key `key` with the desc's name as description.
inline void asioInstall(const std::string& key, const PlatAsioDriverDesc& desc, int n) {
    asioRegister(key, asioClsidText(n), desc.name);
    ASSERT_TRUE(PlatAsioInstall(desc));
}

// Every frame holds values[frame % size] in channel 0, + 0.125 a channel after it.
struct AsioPattern {
    std::vector<float> values{0.25f};
    uint64_t frame = 0;
};

inline int asioPatternRead(Tonal::DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    AsioPattern* p = (AsioPattern*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length; ++f, ++p->frame)
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = p->values[p->frame % p->values.size()] + 0.125f * (float)c;
    return Tonal::TONAL_OK;
}

class TonalAsioTest : public TonalDeviceTest {
protected:
    void SetUp() override {
        TonalDeviceTest::SetUp();
        PlatAsioReset();
        Tonal::asioStopDriverUse();
    }
    void TearDown() override {
        TonalDeviceTest::TearDown();
        PlatAsioReset();
        Tonal::asioStopDriverUse();
    }

    // The ASIO output on a system of `channels` float channels at 48 kHz whose
    // blocks are `block` long and whose mix is the pattern.
    Tonal::Output* asioSystem(int channels = 2, unsigned int block = 256) {
        makeSystem(block, channels, 48000, Tonal::TONAL_SOUND_FORMAT_PCMFLOAT);
        Tonal::DSPI* g = makeUnit("pattern", Tonal::TONAL_DSP_CATEGORY_FILTER, asioPatternRead, &m_pattern);
        EXPECT_EQ(Tonal::TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
        return makeOutput(Tonal::outputASIODescription());
    }

    // init as the system calls it; the rate and format written back land in *rate and *format.
    int asioInit(Tonal::Output* o, int driver = 0, int* rate = nullptr, int* format = nullptr, void* window = nullptr) {
        int r = 0, f = 0;
        return o->m_description.init(&o->m_state, driver, 0, rate ? rate : &r, m_system->m_outputChannels,
                                     format ? format : &f, (int)m_system->m_dspBlockLength, m_system->m_dspBufferCount,
                                     window);
    }

    // Moves the test clock until driver n has run `count` more switches.
    void runSwitches(int n, int count) {
        const int target = PlatAsioGetStats(asioClsid(n)).switches + count;
        for (int i = 0; i < 100000 && PlatAsioGetStats(asioClsid(n)).switches < target; ++i)
            PlatAudioClockAdvance(50);
        ASSERT_EQ(target, PlatAsioGetStats(asioClsid(n)).switches);
    }

    AsioPattern m_pattern;
};
