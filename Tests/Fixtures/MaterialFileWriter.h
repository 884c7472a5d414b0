// MaterialFileWriter: writes material data (KMAT, version 4) for the material tests
// and the fuzz corpora: the file header, chunks in order, the material header chunk
// (GRMT), the fixed-function layer chunk (GRSN) and the Direct3D 9 shader chunk (DX9S)
// with its sampler blocks, shader records (ShaderRecordWriter.h), techniques and passes.
#pragma once

#include "Tests/Fixtures/ShaderRecordWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds material files in memory, in two steps that meet in MaterialChunk: the payload builders
// turn plain structs into bytes, and WriteMaterialFile frames the chunks behind an eight-byte file
// header. Offsets in the layer and shader payloads hold the distance from their own word to the
// target, so they do not depend on where the payload lands in the file. The size and count
// overrides change just the written word and leave the data after it as it is.
// WriteMaterialShaderPayload returns bare bytes, which the caller wraps in a chunk.
struct MaterialChunk {
    uint32_t id;
    std::vector<uint8_t> payload;
    // When set, the size word says this instead of the payload's length (for cut files).
    int64_t sizeOverride = -1;
};

// The parameter type accepts four characters plus their NUL. The first character lands in the low
// byte, so a little-endian write puts the letters in reading order: "KMAT" is 0x54414D4B. The
// uint8_t casts keep a negative char from sign-extending over the higher bytes.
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
        // Zero is a valid override; a negative value selects the real length. The payload is
        // written in full either way and without padding, so an odd length leaves the next chunk's
        // id unaligned.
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
    // The 16-bit fields are split low byte first, so flags 0x1234 gives 34 12. With the four masks
    // the payload is 24 bytes.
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
        // Here word is where this offset sits and array is where its data starts. With two layers,
        // array 1 starts at 32 and its word sits at 8, so 24 is stored. Both use the real n, so
        // countOverride does not move the arrays. A negative shiftBy works through unsigned
        // wraparound, and the default shiftArray of -1 matches no array.
        const uint32_t word = 4 + 4 * a, array = 24 + 4 * n * a;
        MaterialPutU32(&c.payload, array - word + (shiftArray == (int)a ? (uint32_t)shiftBy : 0));
    }
    // Each field gets its own run of n words instead of one record per layer. The order of these
    // loops must match the index a used for the offsets above.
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

// ---- the Direct3D 9 shader chunk ---------------------------------------------------------
struct MaterialSamplerBlock {
    uint32_t texture = 0;
    uint32_t mask = 0;
    std::vector<uint32_t> values;
    int64_t valueCountOverride = -1;
};
struct MaterialPass {
    std::vector<uint32_t> renderStates; // {low mask, high mask, values}
    std::vector<uint32_t> samplers;     // sampler-block indices
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0xFFFFFFFF;
    std::vector<uint32_t> texGen;
    std::vector<int32_t> texTransform; // one per texGen word (missing ones are -1)
    uint32_t lighting = 0;
    uint32_t flags = 0;
    uint32_t id = MaterialFourCc("PASS");
};
struct MaterialTechnique {
    std::string name;
    uint16_t minPixelShader = 0;
    uint16_t minVertexShader = 0;
    std::vector<MaterialPass> passes;
    uint32_t id = MaterialFourCc("TECH");
};
struct MaterialShaderData {
    std::vector<MaterialSamplerBlock> samplers;
    std::vector<std::vector<uint8_t>> shaders; // WriteShaderRecord's output
    std::vector<MaterialTechnique> techniques;
};

// A growing byte buffer addressed by position. Positions stay valid when the vector reallocates,
// where pointers would not, so a table can be reserved first and filled in once its targets exist.
class MaterialPayload {
public:
    size_t Reserve(size_t bytes) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + bytes, 0);
        return at;
    }
    void Put(size_t at, uint32_t value) { ShaderRecordPut(&m_bytes, at, value); }
    // The stored value is relative to the word itself: a word at 4 that refers to 24 holds 20. A
    // target before the word gives a negative distance in two's complement.
    void PutRef(size_t word, size_t target) { Put(word, (uint32_t)(int32_t)((int64_t)target - (int64_t)word)); }
    // An empty list adds nothing and returns the current end, so a reference to it points at
    // whatever is appended next.
    size_t Words(const std::vector<uint32_t>& words) {
        const size_t at = Reserve(4 * words.size());
        for (size_t i = 0; i < words.size(); ++i)
            Put(at + 4 * i, words[i]);
        return at;
    }
    size_t Bytes(const std::vector<uint8_t>& bytes) {
        const size_t at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return at;
    }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Lays out a 24-byte head of three count and reference pairs, then the three tables, then the
// blocks they refer to. With two samplers, one shader and one technique the tables start at 24, 32
// and 36, and the first sampler block starts at 40.
inline std::vector<uint8_t> WriteMaterialShaderPayload(const MaterialShaderData& d) {
    MaterialPayload out;
    out.Reserve(24);
    out.Put(0, (uint32_t)d.samplers.size());
    out.Put(8, (uint32_t)d.shaders.size());
    out.Put(16, (uint32_t)d.techniques.size());
    const size_t samplerTable = out.Reserve(4 * d.samplers.size());
    const size_t shaderTable = out.Reserve(4 * d.shaders.size());
    const size_t techniqueTable = out.Reserve(4 * d.techniques.size());
    out.PutRef(4, samplerTable);
    out.PutRef(12, shaderTable);
    out.PutRef(20, techniqueTable);
    for (size_t i = 0; i < d.samplers.size(); ++i) {
        const MaterialSamplerBlock& b = d.samplers[i];
        const size_t block = out.Reserve(12);
        out.PutRef(samplerTable + 4 * i, block);
        out.Put(block, b.texture);
        out.Put(block + 4, b.valueCountOverride >= 0 ? (uint32_t)b.valueCountOverride : (uint32_t)b.values.size());
        // The mask goes in front of the values but is not part of the count written above, so
        // three values give a count of 3 and a list of four words.
        std::vector<uint32_t> list = {b.mask};
        list.insert(list.end(), b.values.begin(), b.values.end());
        out.PutRef(block + 8, out.Words(list));
    }
    for (size_t i = 0; i < d.shaders.size(); ++i)
        out.PutRef(shaderTable + 4 * i, out.Bytes(d.shaders[i]));
    for (size_t i = 0; i < d.techniques.size(); ++i) {
        const MaterialTechnique& t = d.techniques[i];
        // Reserve fills with zeros, so the words at +4 and +12, which are not set below, stay
        // zero. The same holds for +4 in each pass.
        const size_t tech = out.Reserve(28);
        out.PutRef(techniqueTable + 4 * i, tech);
        out.Put(tech, t.id);
        std::vector<uint8_t> name(t.name.begin(), t.name.end());
        // The NUL is stored with the name and nothing pads it, so the name's length decides the
        // alignment of all that follows.
        name.push_back(0);
        out.PutRef(tech + 8, out.Bytes(name));
        out.Put(tech + 16, (uint32_t)t.passes.size());
        // The pixel shader minimum takes the low half and the vertex one the high half: 0x0300 and
        // 0x0200 give 0x02000300.
        out.Put(tech + 24, (uint32_t)t.minPixelShader | (uint32_t)t.minVertexShader << 16);
        const size_t passTable = out.Reserve(4 * t.passes.size());
        out.PutRef(tech + 20, passTable);
        for (size_t k = 0; k < t.passes.size(); ++k) {
            const MaterialPass& p = t.passes[k];
            const size_t pass = out.Reserve(52);
            out.PutRef(passTable + 4 * k, pass);
            out.Put(pass, p.id);
            // Unlike a sampler block's count, this one includes the two mask words, since they are
            // part of renderStates.
            out.Put(pass + 8, (uint32_t)p.renderStates.size());
            out.PutRef(pass + 12, out.Words(p.renderStates));
            out.Put(pass + 16, (uint32_t)p.samplers.size());
            out.PutRef(pass + 20, out.Words(p.samplers));
            out.Put(pass + 24, p.pixelShader);
            out.Put(pass + 28, p.vertexShader);
            out.Put(pass + 32, (uint32_t)p.texGen.size());
            out.PutRef(pass + 36, out.Words(p.texGen));
            // Sized by texGen so that both arrays share the one count at +32. Three texGen words
            // with texTransform {5} give 5, -1, -1; surplus transforms are dropped.
            std::vector<uint32_t> transforms(p.texGen.size(), 0xFFFFFFFF);
            for (size_t j = 0; j < transforms.size() && j < p.texTransform.size(); ++j)
                transforms[j] = (uint32_t)p.texTransform[j];
            out.PutRef(pass + 40, out.Words(transforms));
            out.Put(pass + 44, p.lighting);
            out.Put(pass + 48, p.flags);
        }
    }
    // Data returns a reference to a member, so this copies the bytes out before the local buffer
    // is destroyed.
    return out.Data();
}
