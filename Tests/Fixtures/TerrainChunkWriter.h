// TerrainChunkWriter: builds Terrain chunk bodies for tests and fuzz seeds, written from
// the chunk's formats alone and independent of the terrain's readers: its own MSB-first
// bit writer, a canonical Huffman encoder from chosen code lengths, height chunks written
// in coefficient space (a DC and 15 coefficients a block, escapes where a value has no
// code), bit-packed lists, its own shadow row encoder, and both the Stripped and the
// Bloated form. A body goes into a map with MapFileWriter::Body(2, body).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One 32 x 32 chunk of the height stream. lengths[s] is the code length of symbol s (0:
// no code); the lengths must satisfy Kraft's inequality and stay at most 18. blocks[b] holds
// block b's 16 values (row-major blocks of 4 x 4, blocks row by row): [0] the DC, written
// as dc - base0 in width0 bits; [1..15] coefficients, written as their symbol (value +
// 512) when it has a code, else as the escape (symbol 1023) and value - base1 in width1 bits.
struct TrnFixtureChunk {
    int32_t base0 = 0;
    uint32_t width0 = 16;
    int32_t base1 = -32768;
    uint32_t width1 = 16;
    std::vector<uint8_t> lengths = std::vector<uint8_t>(1024, 0);
    int32_t blocks[64][16] = {};
};

class TerrainChunkWriter {
public:
    // MSB-first bits.
    class Bits {
    public:
        void Put(uint32_t value, unsigned count);
        void Align();
        const std::string& Bytes();

    private:
        std::string m_bytes;
        unsigned m_used = 0; // bits used in the last byte (0: none)
    };

    // The bit stream of the chunks, ending on a byte boundary.
    static std::string HeightStream(const std::vector<TrnFixtureChunk>& chunks, unsigned countWidth = 8);
    // The 16 heights of a block from its values, by the codec's difference transform.
    static void BlockHeights(const int32_t values[16], int32_t heights[16]);
    // The chunk's 1,024 heights, row-major.
    static std::vector<float> ChunkHeights(const TrnFixtureChunk& chunk);
    // A chunk whose heights are the given 1,024 (row-major) within a unit: each block's
    // values by the inverse of the difference transform, rounded; zero has a one-bit
    // code and every other coefficient is escaped.
    static TrnFixtureChunk ChunkOf(const std::vector<float>& heights);

    // The 9-byte stripped header.
    static std::string Header(unsigned rangeCode, uint32_t dimsX, uint32_t dimsY, uint8_t angleCode,
                              uint16_t shadowColor, uint8_t ambientCode, uint8_t diffuseCode);
    // A bit-packed list: 8-bit count, 3-bit width, the values, padding.
    static std::string List(const std::vector<uint8_t>& values, unsigned bits);
    // The stored shadow field: per chunk {u32 count, the coded rows, 128 mask bytes};
    // bitmaps are 272 rows of 34 bytes.
    static std::string ShadowField(const std::vector<std::vector<uint8_t>>& bitmaps,
                                   const std::vector<std::vector<uint8_t>>& masks);
    static std::string ShadowRow(const uint8_t* row, unsigned width);
    static std::string Le32(uint32_t value);
    static std::string LeFloat(float value);
};

// The fields of a stripped chunk, each written as given (empty optional fields left out).
struct TerrainStripped {
    std::string header;   // 9 bytes
    std::string heights;  // the height stream
    std::string tileIds;  // dims.x * dims.y bytes, chunk order
    std::string types;    // a List
    std::string flags;    // a List
    std::string cellBits; // dims.x * dims.y / 4 bytes
    std::string shadows;  // optional: the shadow field
    std::string shiny;    // optional: 17 bytes
    std::string Body() const;
};

// The fields of a bloated chunk.
struct TerrainBloated {
    uint32_t dims[2] = {32, 32};
    float range = 3072;
    float lightAngle = 0.7f;
    uint16_t shadowColor = 0;
    float ambient = 0.5f;
    float diffuse = 0.5f;
    std::vector<float> heights;    // chunk order
    std::string tileIds;           // chunk order
    bool lists = true;             // false: no tile type or flag field
    std::string types, flags;      // the bytes (without the count)
    std::string cellBits;
    std::string intensity;         // chunk order
    std::string shadows;           // the shadow field
    bool shiny = false;
    float shinyValues[4] = {};     // nScale, height, scale, strength
    std::string Body() const;
    // A flat terrain of dims with one tile and all-clear shadows.
    static TerrainBloated Flat(uint32_t x, uint32_t y, float height);
};
