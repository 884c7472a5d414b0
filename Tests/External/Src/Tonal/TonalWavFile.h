// TonalWavFile: reads back what the WAV writer wrote: the fields of its
// 68-byte header and the data after it.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

inline uint32_t tonalLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint16_t tonalLe16(const unsigned char* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

struct WavFile {
    bool ok = false; // the file was read and its chunk names are where they belong
    uint32_t riffSize = 0, fmtSize = 0, dataSize = 0, rate = 0, bytesPerSecond = 0;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0, extension = 0, validBits = 0;
    std::string header;
    std::string data;

    // The data as 16-bit samples (whole samples only).
    std::vector<int16_t> pcm16() const {
        std::vector<int16_t> pcm(data.size() / 2);
        if (!pcm.empty())
            memcpy(pcm.data(), data.data(), pcm.size() * 2);
        return pcm;
    }
};

inline WavFile readWav(const std::string& path) {
    WavFile w;
    std::string bytes;
    if (!TestReadFile(path, &bytes) || bytes.size() < 68)
        return w;
    const unsigned char* p = (const unsigned char*)bytes.data();
    if (bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE") || bytes.compare(12, 4, "fmt ") ||
        bytes.compare(60, 4, "data"))
        return w;
    w.riffSize = tonalLe32(p + 4);
    w.fmtSize = tonalLe32(p + 16);
    w.tag = tonalLe16(p + 20);
    w.channels = tonalLe16(p + 22);
    w.rate = tonalLe32(p + 24);
    w.bytesPerSecond = tonalLe32(p + 28);
    w.blockAlign = tonalLe16(p + 32);
    w.bits = tonalLe16(p + 34);
    w.extension = tonalLe16(p + 36);
    w.validBits = tonalLe16(p + 38);
    w.dataSize = tonalLe32(p + 64);
    w.header = bytes.substr(0, 68);
    w.data = bytes.substr(68);
    w.ok = true;
    return w;
}

// Stops the system's WAV writer, so that the header gets its sizes, and reads
// the file back as 16-bit samples.
inline std::vector<int16_t> stopWriterAndRead(Tonal::SystemI* sys, const std::string& path) {
    Tonal::Output* o = sys->m_output;
    EXPECT_EQ(Tonal::TONAL_OK, o->m_description.stop(&o->m_state));
    const WavFile w = readWav(path);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.data.size(), w.dataSize);
    return w.pcm16();
}
