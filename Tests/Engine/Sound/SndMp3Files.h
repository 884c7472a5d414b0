// SndMp3Files: MP3 sound files for the cache and decode tests, made by our own frame
// writer (no encoder needed, so every size is exact and quick), the decoder's own
// output of a file as the reference, and files on disk under the test's folder.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Sound/SndLocal.h"
#include "Tests/Fixtures/Mp3FrameWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Self-contained 44,100 Hz frames of a loud pattern (320 kbit/s, 1,044 or 1,045 bytes
// each); `seed` makes the files differ.
inline std::vector<uint8_t> SndMp3Frames(uint32_t frames, bool stereo, uint32_t seed = 1) {
    std::vector<uint8_t> file;
    for (uint32_t n = 0; n < frames; ++n) {
        Mp3WriterFrame f;
        f.mode = stereo ? 0 : 3;
        for (uint32_t gr = 0; gr < 2; ++gr)
            for (uint32_t ch = 0; ch < (stereo ? 2u : 1u); ++ch) {
                Mp3WriterChannel& c = f.ch[gr][ch];
                Mp3FrameWriter::FillPattern(c, seed * 7919 + n * 4 + gr * 2 + ch, 100, 40, 7);
                c.tables[0] = c.tables[1] = c.tables[2] = 10;
                c.globalGain = 165;
            }
        std::vector<uint8_t> frame = Mp3FrameWriter::Write(f);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

// Frames until the file holds at least `bytes`.
inline std::vector<uint8_t> SndMp3OfSize(uint32_t bytes, bool stereo, uint32_t seed = 1) {
    return SndMp3Frames((bytes + 1043) / 1044, stereo, seed);
}

// The program's trim header in front of a file.
inline std::vector<uint8_t> SndMp3WithAmp(const std::vector<uint8_t>& file, uint32_t start, uint32_t end) {
    std::vector<uint8_t> out = {'A', 'M', 'P'};
    for (uint32_t v : {start, end})
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// The decoder's whole output for MP3 data, frame after frame.
inline std::vector<uint8_t> SndMp3Reference(const std::vector<uint8_t>& file, SndWaveFormat* format) {
    Mp3Startup();
    Mp3Decoder* mp = new Mp3Decoder;
    std::vector<uint8_t> pcm;
    if (Mp3Open(mp, file.data(), (uint32_t)file.size(), format)) {
        for (;;) {
            size_t old = pcm.size();
            pcm.resize(old + 4608);
            uint8_t* at = pcm.data() + old;
            uint32_t room = 4608;
            int r = Mp3Decode(mp, &at, &room);
            pcm.resize((size_t)(at - pcm.data()));
            if (r != 1)
                break;
        }
    }
    delete mp;
    return pcm;
}

// Writes the bytes into the test's folder; the program's path of the file.
inline std::u16string SndWriteSoundFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string posix = TestTempDir() + "/" + name;
    EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end()))) << posix;
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH)) << posix;
    return wide;
}
