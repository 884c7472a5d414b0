// CubeMapChunkWriter and OccludersChunkWriter: build CubeMap and Occluders chunk bodies of
// maps for tests and fuzz seeds.
//
// Written from the chunks' format alone, little-endian, fields with one-byte tags:
// CubeMap: u32 signature 0x45425543, u32 version 2, tag 0 {u16 count; count samples of a
// 20-byte head {u32 image bytes; f32 x, y, z; u32 flags} and the image}, tag 0xFF.
// Occluders: u32 signature 0x46554342, u32 version 1, tag 0 {u16 count; count records {u8
// point count; u32 id; points of f32 x, y, z}}, tag 0xFF. Every field can be given any
// value, and the bytes cut anywhere, to build damaged chunks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ChunkWriterBytes {
inline void Le16(std::string* out, uint16_t v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8));
}
inline void Le32(std::string* out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((char)((v >> (8 * i)) & 0xFF));
}
inline void LeFloat(std::string* out, float f) {
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    Le32(out, v);
}
} // namespace ChunkWriterBytes

class CubeMapChunkWriter {
public:
    struct Sample {
        float x = 0, y = 0, z = 0;
        uint32_t flags = 0;
        std::string image;          // the image bytes
        int64_t bytesOverride = -1; // an image byte count written in place of the real one
    };

    uint32_t signature = 0x45425543;
    uint32_t version = 2;
    std::vector<Sample> samples;
    int32_t countOverride = -1;
    bool endTag = true;

    std::string Bytes() const {
        using namespace ChunkWriterBytes;
        std::string out;
        Le32(&out, signature);
        Le32(&out, version);
        out.push_back('\0');
        Le16(&out, countOverride >= 0 ? (uint16_t)countOverride : (uint16_t)samples.size());
        for (const Sample& s : samples) {
            Le32(&out, s.bytesOverride >= 0 ? (uint32_t)s.bytesOverride : (uint32_t)s.image.size());
            LeFloat(&out, s.x);
            LeFloat(&out, s.y);
            LeFloat(&out, s.z);
            Le32(&out, s.flags);
            out += s.image;
        }
        if (endTag)
            out.push_back('\xFF');
        return out;
    }
};

class OccludersChunkWriter {
public:
    struct Occluder {
        uint32_t id = 0;
        std::vector<float> points; // x, y, z of each
        int pointCountOverride = -1;
    };

    uint32_t signature = 0x46554342;
    uint32_t version = 1;
    std::vector<Occluder> occluders;
    int32_t countOverride = -1;
    bool endTag = true;

    // A square of side 2h standing upright in the plane y = cy, centred on (cx, cy, cz).
    static Occluder Wall(uint32_t id, float cx, float cy, float cz, float h) {
        return Occluder{id, {cx - h, cy, cz - h, cx + h, cy, cz - h, cx + h, cy, cz + h, cx - h, cy, cz + h}, -1};
    }

    std::string Bytes() const {
        using namespace ChunkWriterBytes;
        std::string out;
        Le32(&out, signature);
        Le32(&out, version);
        out.push_back('\0');
        Le16(&out, countOverride >= 0 ? (uint16_t)countOverride : (uint16_t)occluders.size());
        for (const Occluder& o : occluders) {
            out.push_back((char)(o.pointCountOverride >= 0 ? o.pointCountOverride : (int)(o.points.size() / 3)));
            Le32(&out, o.id);
            for (float f : o.points)
                LeFloat(&out, f);
        }
        if (endTag)
            out.push_back('\xFF');
        return out;
    }
};
