// PcmWriter: headerless PCM data for tests of raw sound data.
//
// Every sample's value depends on its frame and channel (and differs between
// neighbouring frames and channels), so data read from a wrong offset, with
// skewed channels or with swapped bytes shows at once. Samples are written
// little-endian in the engine's formats: 1 signed 8-bit, 2 signed 16-bit,
// 3 signed 24-bit, 4 signed 32-bit, 5 32-bit float. Header-only and free of
// GoogleTest.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace PcmWriter {

inline unsigned bytesPerSample(int format) {
    switch (format) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
        case 5:
            return 4;
        default:
            return 0;
    }
}

// The integer value of a sample (in the format's range) before it is written.
inline int32_t sampleValue(int format, uint32_t frame, int channel) {
    const int32_t v = (int32_t)((frame * 7u + (uint32_t)channel * 3u + 1u) & 0x7Fu) - 0x40;
    switch (format) {
        case 1:
            return v;
        case 2:
            return v * 256 + (int32_t)(frame & 0xFF);
        case 3:
            return v * 65536 + (int32_t)((frame * 31u) & 0xFFFF);
        default:
            return v * 16777216 + (int32_t)((frame * 131u) & 0xFFFFFF);
    }
}

// The bytes of one sample.
inline void putSample(std::vector<uint8_t>& out, int format, uint32_t frame, int channel) {
    const int32_t v = sampleValue(format, frame, channel);
    if (format == 5) {
        const float f = (float)v / 2147483648.0f;
        uint32_t u;
        memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(u >> (8 * i)));
        return;
    }
    const unsigned n = bytesPerSample(format);
    for (unsigned i = 0; i < n; ++i)
        out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

// `frames` frames of `channels` interleaved samples.
inline std::vector<uint8_t> pcm(int format, int channels, uint32_t frames) {
    std::vector<uint8_t> out;
    out.reserve((size_t)frames * channels * bytesPerSample(format));
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            putSample(out, format, f, c);
    return out;
}

// The bytes of frame `frame` alone.
inline std::vector<uint8_t> frameBytes(int format, int channels, uint32_t frame) {
    std::vector<uint8_t> out;
    for (int c = 0; c < channels; ++c)
        putSample(out, format, frame, c);
    return out;
}

} // namespace PcmWriter
