// MaterialFileWriter: writes material data (KMAT, version 4) for the material tests
// and the fuzz corpora: the file header, chunks in order, the material header chunk
// (GRMT) and the fixed-function layer chunk (GRSN). Shader records for a DX9S chunk
// come from ShaderRecordWriter.h.
#pragma once

#include "Tests/Fixtures/ShaderRecordWriter.h"

#include <cstdint>
#include <vector>

struct MaterialChunk {
    uint32_t id;
    std::vector<uint8_t> payload;
    // When set, the size word says this instead of the payload's length (for cut files).
    int64_t sizeOverride = -1;
};

constexpr uint32_t MaterialFourCc(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
           (uint32_t)(uint8_t)s[3] << 24;
}

inline void MaterialPutU32(std::vector<uint8_t>* bytes, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        bytes->push_back((uint8_t)(value >> (8 * i)));
}

inline std::vector<uint8_t> WriteMaterialFile(const std::vector<MaterialChunk>& chunks, uint32_t version = 4,
                                              uint32_t magic = MaterialFourCc("KMAT")) {
    std::vector<uint8_t> bytes;
    MaterialPutU32(&bytes, magic);
    MaterialPutU32(&bytes, version);
    for (const MaterialChunk& c : chunks) {
        MaterialPutU32(&bytes, c.id);
        MaterialPutU32(&bytes, c.sizeOverride >= 0 ? (uint32_t)c.sizeOverride : (uint32_t)c.payload.size());
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
    }
    return bytes;
}

struct MaterialHeaderFields {
    uint8_t texArrayRange = 1;
    uint8_t textureCount = 1;
    uint8_t texTransformRange = 0;
    uint8_t sortCode = 1;
    uint16_t flags = 0;
    uint16_t cubeMask = 0;
    uint32_t levelMasks[4] = {1, 1, 1, 1};
};

inline MaterialChunk MaterialHeaderChunk(const MaterialHeaderFields& h = {}) {
    MaterialChunk c{MaterialFourCc("GRMT"), {}};
    c.payload = {h.texArrayRange,  h.textureCount,          h.texTransformRange, h.sortCode,
                 (uint8_t)h.flags, (uint8_t)(h.flags >> 8), (uint8_t)h.cubeMask, (uint8_t)(h.cubeMask >> 8)};
    for (uint32_t mask : h.levelMasks)
        MaterialPutU32(&c.payload, mask);
    return c;
}

struct MaterialFileLayer {
    uint32_t op = 0;
    int32_t texArray = 0;
    int32_t texTransform = -1;
    uint32_t flags = 0;
    int32_t texture = 0;
};

// The layer chunk: the 24-byte head, then the five arrays in field order. countOverride
// replaces the count word; shiftArray moves one array's offset by shiftBy bytes.
inline MaterialChunk MaterialLayerChunk(const std::vector<MaterialFileLayer>& layers, int64_t countOverride = -1,
                                        int shiftArray = -1, int32_t shiftBy = 0) {
    MaterialChunk c{MaterialFourCc("GRSN"), {}};
    const uint32_t n = (uint32_t)layers.size();
    MaterialPutU32(&c.payload, countOverride >= 0 ? (uint32_t)countOverride : n);
    for (uint32_t a = 0; a < 5; ++a) {
        const uint32_t word = 4 + 4 * a, array = 24 + 4 * n * a;
        MaterialPutU32(&c.payload, array - word + (shiftArray == (int)a ? (uint32_t)shiftBy : 0));
    }
    for (const MaterialFileLayer& l : layers)
        MaterialPutU32(&c.payload, l.op);
    for (const MaterialFileLayer& l : layers)
        MaterialPutU32(&c.payload, (uint32_t)l.texArray);
    for (const MaterialFileLayer& l : layers)
        MaterialPutU32(&c.payload, (uint32_t)l.texTransform);
    for (const MaterialFileLayer& l : layers)
        MaterialPutU32(&c.payload, l.flags);
    for (const MaterialFileLayer& l : layers)
        MaterialPutU32(&c.payload, (uint32_t)l.texture);
    return c;
}
