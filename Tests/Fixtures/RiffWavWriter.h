// RiffWavWriter: RIFF WAVE files built chunk by chunk for tests of WAV readers.
//
// Chunks go in any order and nesting ("LIST" holds chunks), odd-sized bodies
// get their filler byte, and any size may lie (a chunk's or the RIFF size set
// to a value of the test's choosing). Helpers build the bodies of "fmt "
// (plain, with extension bytes, or extensible), "cue ", "labl", "smpl" and
// "fact"; cutting the result at any byte is the caller's resize. Header-only
// and free of GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RiffWavWriter {

typedef std::vector<uint8_t> Bytes;

inline void put16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}
inline void putId(Bytes& b, const std::string& id) {
    for (size_t i = 0; i < 4; ++i)
        b.push_back(i < id.size() ? (uint8_t)id[i] : (uint8_t)' ');
}

struct Chunk {
    std::string id;
    Bytes body;
    int64_t sizeOverride = -1; // the size written in the header, when >= 0
    bool pad = true;           // an odd body gets its filler byte
};

// A chunk with a body.
inline Chunk chunk(const std::string& id, const Bytes& body, int64_t sizeOverride = -1) {
    Chunk c;
    c.id = id;
    c.body = body;
    c.sizeOverride = sizeOverride;
    return c;
}

// The bytes of one chunk: header, body and filler.
inline Bytes bytes(const Chunk& c) {
    Bytes out;
    putId(out, c.id);
    put32(out, c.sizeOverride >= 0 ? (uint32_t)c.sizeOverride : (uint32_t)c.body.size());
    out.insert(out.end(), c.body.begin(), c.body.end());
    if (c.pad && (c.body.size() & 1))
        out.push_back(0);
    return out;
}

// A "LIST" chunk of `type` holding `children` in order.
inline Chunk list(const std::string& type, const std::vector<Chunk>& children, int64_t sizeOverride = -1) {
    Bytes body;
    putId(body, type);
    for (const Chunk& c : children) {
        const Bytes b = bytes(c);
        body.insert(body.end(), b.begin(), b.end());
    }
    return chunk("LIST", body, sizeOverride);
}

// "RIFF", its size (the true one unless given), "WAVE" and the chunks.
inline Bytes wave(const std::vector<Chunk>& chunks, int64_t riffSizeOverride = -1) {
    Bytes body;
    for (const Chunk& c : chunks) {
        const Bytes b = bytes(c);
        body.insert(body.end(), b.begin(), b.end());
    }
    Bytes out;
    putId(out, "RIFF");
    put32(out, riffSizeOverride >= 0 ? (uint32_t)riffSizeOverride : (uint32_t)(body.size() + 4));
    putId(out, "WAVE");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A plain "fmt " body (16 bytes, or 18 and the extension when `extension`
// is given or `withExtraSize` is set). blockAlign < 0: channels x bits / 8.
inline Bytes fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1,
                 const Bytes* extension = nullptr, bool withExtraSize = false, int extraSizeOverride = -1) {
    Bytes b;
    const uint16_t align = blockAlign >= 0 ? (uint16_t)blockAlign : (uint16_t)(channels * bits / 8);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    if (extension || withExtraSize || extraSizeOverride >= 0) {
        put16(b, extraSizeOverride >= 0 ? (uint32_t)extraSizeOverride : (uint32_t)(extension ? extension->size() : 0));
        if (extension)
            b.insert(b.end(), extension->begin(), extension->end());
    }
    return b;
}

// An extensible "fmt " body (40 bytes) with the sub-format whose first word
// is `subTag` (1 PCM, 3 float).
inline Bytes fmtExtensible(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t channelMask, uint16_t subTag) {
    Bytes ext;
    put16(ext, bits);
    put32(ext, channelMask);
    put16(ext, subTag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    ext.insert(ext.end(), tail, tail + 14);
    return fmt(0xFFFE, channels, rate, bits, -1, &ext);
}

struct CuePoint {
    uint32_t id;
    uint32_t offset; // samples
};

// A "cue " body; `countOverride` >= 0 writes that count instead of the true one.
inline Bytes cue(const std::vector<CuePoint>& points, int64_t countOverride = -1) {
    Bytes b;
    put32(b, countOverride >= 0 ? (uint32_t)countOverride : (uint32_t)points.size());
    for (const CuePoint& p : points) {
        put32(b, p.id);
        put32(b, p.offset); // position
        putId(b, "data");
        put32(b, 0);
        put32(b, 0);
        put32(b, p.offset); // sample offset
    }
    return b;
}

// A "labl" body: the cue identifier and the text with its terminator.
inline Bytes labl(uint32_t id, const std::string& text) {
    Bytes b;
    put32(b, id);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

// A "smpl" body whose loop count is `loops`, with at least one loop record
// (each from start to end), so a count of 0 still has a loop behind it.
inline Bytes smpl(uint32_t loops, uint32_t start, uint32_t end) {
    Bytes b;
    for (int i = 0; i < 7; ++i)
        put32(b, 0); // manufacturer ... SMPTE offset
    put32(b, loops);
    put32(b, 0); // sampler data
    for (uint32_t i = 0; i < (loops ? loops : 1); ++i) {
        put32(b, i); // identifier
        put32(b, 0); // type: forward
        put32(b, start);
        put32(b, end);
        put32(b, 0); // fraction
        put32(b, 0); // play count
    }
    return b;
}

inline Bytes fact(uint32_t samples) {
    Bytes b;
    put32(b, samples);
    return b;
}

} // namespace RiffWavWriter
