// Id3Writer: builder of ID3 tags for tests and fuzz seeds.
//
// Writes ID3v1 (with or without the v1.1 track byte) and ID3v2.2, 2.3 and 2.4
// tags from the tag format alone: text frames in the four encodings, binary
// frames, padding, an optional footer, and the damaged forms a reader must
// survive (a declared size other than the real one, a frame size other than its
// body's, unprintable identifiers, bytes cut off). Version 2.4 frame sizes and
// every tag size are written syncsafe (7 bits a byte); 2.2 frame headers are 6
// bytes. Header-only and free of GoogleTest, so the fuzz seeds come from the
// same writer as the tests' files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Id3Writer {

typedef std::vector<uint8_t> Bytes;

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- ID3v1 ----------------------------------------------------------------------------

struct V1 {
    std::string title, artist, album, year, comment;
    int track = -1; // 0..255: v1.1, the comment's last two bytes are 0 and the track
    uint8_t genre = 0;
};

inline Bytes v1(const V1& t) {
    Bytes out(128, 0);
    memcpy(out.data(), "TAG", 3);
    auto put = [&](size_t at, const std::string& s, size_t max) {
        memcpy(out.data() + at, s.data(), s.size() < max ? s.size() : max);
    };
    put(3, t.title, 30);
    put(33, t.artist, 30);
    put(63, t.album, 30);
    put(93, t.year, 4);
    put(97, t.comment, t.track >= 0 ? 28 : 30);
    if (t.track >= 0) {
        out[97 + 28] = 0;
        out[97 + 29] = (uint8_t)t.track;
    }
    out[127] = t.genre;
    return out;
}

// ---- ID3v2 ----------------------------------------------------------------------------

struct Frame {
    std::string id; // 3 characters for 2.2, 4 for 2.3 and 2.4 (other lengths: written as given, padded with 0)
    Bytes body;
    int64_t declaredSize = -1; // the size written in the header; -1: the body's
};

// A text frame: the encoding byte (0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE,
// 3 UTF-8) and the text bytes as given.
inline Frame textFrame(const std::string& id, uint8_t encoding, const Bytes& textBytes) {
    Frame f;
    f.id = id;
    f.body.push_back(encoding);
    f.body.insert(f.body.end(), textBytes.begin(), textBytes.end());
    return f;
}

inline Frame binaryFrame(const std::string& id, const Bytes& body) {
    Frame f;
    f.id = id;
    f.body = body;
    return f;
}

// UTF-16 text: little-endian with a byte-order mark, or big-endian without.
inline Bytes utf16(const std::string& ascii, bool bigEndian) {
    Bytes out;
    if (!bigEndian) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (char c : ascii) {
        if (bigEndian) {
            out.push_back(0);
            out.push_back((uint8_t)c);
        } else {
            out.push_back((uint8_t)c);
            out.push_back(0);
        }
    }
    return out;
}

inline void putSyncsafe(Bytes& out, uint32_t v) {
    out.push_back((uint8_t)((v >> 21) & 0x7F));
    out.push_back((uint8_t)((v >> 14) & 0x7F));
    out.push_back((uint8_t)((v >> 7) & 0x7F));
    out.push_back((uint8_t)(v & 0x7F));
}

inline void putBig(Bytes& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

struct V2 {
    int major = 3; // 2, 3 or 4
    std::vector<Frame> frames;
    uint32_t padding = 0;      // zero bytes after the frames
    bool footer = false;       // 2.4 footer ("3DI"), flag 0x10
    int64_t declaredSize = -1; // the tag size written; -1: the real one (frames and padding)
};

inline Bytes v2Frames(const V2& t) {
    Bytes out;
    for (const Frame& f : t.frames) {
        const size_t idLength = t.major == 2 ? 3 : 4;
        for (size_t i = 0; i < idLength; ++i)
            out.push_back(i < f.id.size() ? (uint8_t)f.id[i] : 0);
        const uint32_t size = f.declaredSize >= 0 ? (uint32_t)f.declaredSize : (uint32_t)f.body.size();
        if (t.major == 2) {
            putBig(out, size, 3);
        } else {
            if (t.major == 4)
                putSyncsafe(out, size);
            else
                putBig(out, size, 4);
            out.push_back(0); // flags
            out.push_back(0);
        }
        out.insert(out.end(), f.body.begin(), f.body.end());
    }
    out.insert(out.end(), t.padding, 0);
    return out;
}

inline Bytes v2(const V2& t) {
    const Bytes frames = v2Frames(t);
    const uint32_t size = t.declaredSize >= 0 ? (uint32_t)t.declaredSize : (uint32_t)frames.size();
    Bytes out = text("ID3");
    out.push_back((uint8_t)t.major);
    out.push_back(0);
    out.push_back(t.footer ? 0x10 : 0);
    putSyncsafe(out, size);
    out.insert(out.end(), frames.begin(), frames.end());
    if (t.footer) {
        Bytes f = text("3DI");
        f.push_back((uint8_t)t.major);
        f.push_back(0);
        f.push_back(0x10);
        putSyncsafe(f, size);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// ---- damage and assembly --------------------------------------------------------------

inline Bytes cut(const Bytes& b, size_t length) {
    return Bytes(b.begin(), b.begin() + (length < b.size() ? length : b.size()));
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace Id3Writer
