// Test data for the compressor's suites: random bytes, text, executable code,
// float arrays and near-duplicate versions of a buffer, all from fixed seeds.
#pragma once

#include "Base/Compress/Compress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes CmpRandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(count);
    for (auto& x : b)
        x = (uint8_t)rng();
    return b;
}

// Words drawn with a skewed distribution, with punctuation and line breaks.
inline Bytes CmpText(size_t count, uint32_t seed) {
    static const char* const words[] = {"the",      "of",    "and",    "archive", "block", "window", "match", "length",
                                        "distance", "a",     "player", "server",  "frame", "sound",  "model", "map",
                                        "agent",    "skill", "item",   "to",      "in",    "is",     "that",  "for",
                                        "it",       "with",  "as",     "was",     "on",    "quest"};
    std::mt19937 rng(seed);
    std::geometric_distribution<int> pick(0.12);
    Bytes b;
    b.reserve(count + 16);
    while (b.size() < count) {
        const char* w = words[pick(rng) % 30];
        b.insert(b.end(), w, w + strlen(w));
        unsigned r = rng() % 20;
        b.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
    }
    b.resize(count);
    return b;
}

// The test program's own machine code and data. Only the bytes a case takes are read,
// in one call: the program is many times larger, and a byte-wise read of all of it was
// most of the time of the suites that use it.
inline Bytes CmpExecutable(size_t count) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Bytes all(count);
    in.read((char*)all.data(), (std::streamsize)count);
    all.resize((size_t)in.gcount());
    Bytes b;
    while (b.size() < count && !all.empty())
        b.insert(b.end(), all.begin(), all.begin() + std::min(all.size(), count - b.size()));
    b.resize(count);
    return b;
}

// Little-endian float32 samples of a few sines with a little noise.
inline Bytes CmpFloats(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    Bytes b(count);
    for (size_t i = 0; i + 4 <= count; i += 4) {
        float t = (float)(i / 4);
        float v = 0.5f * __builtin_sinf(t * 0.01f) + 0.25f * __builtin_sinf(t * 0.037f) + noise(rng);
        memcpy(&b[i], &v, 4);
    }
    return b;
}

// A new version of old: about `percent` percent of it replaced, inserted or
// deleted in runs of 1 to 64 bytes.
inline Bytes CmpEdit(const Bytes& old, unsigned percent, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(old.size() + old.size() / 10 + 64);
    size_t i = 0;
    while (i < old.size()) {
        if (rng() % 1000 < percent * 10 / 32 + 1 && percent) {
            unsigned run = 1 + rng() % 64;
            switch (rng() % 3) {
                case 0: // replace
                    for (unsigned k = 0; k < run; ++k)
                        b.push_back((uint8_t)rng());
                    i += run;
                    break;
                case 1: // insert
                    for (unsigned k = 0; k < run; ++k)
                        b.push_back((uint8_t)rng());
                    break;
                default: // delete
                    i += run;
                    break;
            }
            continue;
        }
        size_t keep = std::min<size_t>(old.size() - i, 1 + rng() % 32);
        b.insert(b.end(), old.begin() + i, old.begin() + i + keep);
        i += keep;
    }
    return b;
}

// Compresses with CmpCompress into a buffer of exactly the source's size.
inline Bytes CmpPack(const Bytes& source, const Bytes* old = nullptr) {
    Bytes out(source.size());
    uint32_t bytes = 0xFFFFFFFF;
    CmpCompress(out.data(), &bytes, source.data(), (uint32_t)source.size(), old ? old->data() : nullptr,
                old ? (uint32_t)old->size() : 0, 0);
    out.resize(bytes);
    return out;
}

// Decompresses into exactly `size` bytes; false on failure.
inline bool CmpUnpack(const Bytes& packed, size_t size, Bytes* result, const Bytes* old = nullptr) {
    result->assign(size, 0xCD);
    return CmpDecompress(result->data(), (uint32_t)size, packed.data(), (uint32_t)packed.size(),
                         old ? old->data() : nullptr, old ? (uint32_t)old->size() : 0);
}
