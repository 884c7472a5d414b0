// The reference decoder of the MP3 tests: libmpg123 set to decode exactly the frames
// ours decodes (float output, no gapless trimming, the encoder's info frame decoded
// as data), and our own decoder run to the end, both as sample vectors.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"

#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <vector>

struct Mp3Pcm {
    std::vector<float> samples; // interleaved
    long rate = 0;
    int channels = 0;
};

inline Mp3Pcm Mp3ReferenceDecode(const std::vector<uint8_t>& bytes) {
    Mp3Pcm pcm;
    static bool inited = (mpg123_init(), true);
    (void)inited;
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return pcm;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(mh);
    mpg123_feed(mh, bytes.data(), bytes.size());
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        size_t got = 0;
        int r = mpg123_read(mh, buf.data(), buf.size(), &got);
        const float* f = (const float*)buf.data();
        pcm.samples.insert(pcm.samples.end(), f, f + got / sizeof(float));
        if (r == MPG123_NEW_FORMAT) {
            int enc;
            mpg123_getformat(mh, &pcm.rate, &pcm.channels, &enc);
            continue;
        }
        if (r != MPG123_OK)
            break;
    }
    mpg123_delete(mh);
    return pcm;
}

// Our decoder, 4,608 fresh bytes per call until it reports the end.
inline std::vector<int16_t> Mp3OursDecode(const std::vector<uint8_t>& bytes, Mp3WaveFormat* format = nullptr) {
    std::vector<int16_t> out;
    static Mp3Decoder mp; // large; one test thread
    Mp3Startup();
    if (!Mp3Open(&mp, bytes.data(), (uint32_t)bytes.size(), format))
        return out;
    for (;;) {
        uint8_t buf[MP3_MAX_FRAME_PCM_BYTES];
        uint8_t* dst = buf;
        uint32_t left = sizeof(buf);
        if (Mp3Decode(&mp, &dst, &left) != 1)
            break;
        const int16_t* s = (const int16_t*)buf;
        out.insert(out.end(), s, s + (sizeof(buf) - left) / 2);
    }
    return out;
}

struct Mp3Compare {
    int32_t maxDiff = 0;
    double snrDb = 0.0;
    double rmsUnrounded = 0.0;
    size_t compared = 0;
};

// Compares ours with the reference scaled to 16 bits, from reference sample `skip`.
inline Mp3Compare Mp3CompareToReference(const std::vector<int16_t>& ours, const std::vector<float>& ref,
                                        size_t skip = 0) {
    Mp3Compare c;
    double signal = 0.0, noise = 0.0, unrounded = 0.0;
    size_t n = ours.size() < ref.size() - (skip < ref.size() ? skip : ref.size()) ? ours.size() : ref.size() - skip;
    for (size_t i = 0; i < n; ++i) {
        double r = (double)ref[i + skip] * 32767.0;
        double rounded = std::nearbyint(r);
        if (rounded > 32767)
            rounded = 32767;
        if (rounded < -32768)
            rounded = -32768;
        int32_t d = (int32_t)ours[i] - (int32_t)rounded;
        if (d < 0)
            d = -d;
        signal += rounded * rounded;
        // Near clipping the two may saturate at different points.
        if (std::fabs(r) >= 32766.0)
            continue;
        if (d > c.maxDiff)
            c.maxDiff = d;
        noise += (double)d * d;
        unrounded += ((double)ours[i] - r) * ((double)ours[i] - r);
    }
    c.compared = n;
    c.snrDb = noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
    c.rmsUnrounded = n ? std::sqrt(unrounded / (double)n) : 0.0;
    return c;
}
