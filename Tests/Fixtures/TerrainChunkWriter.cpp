// TerrainChunkWriter: see TerrainChunkWriter.h.
#include "Tests/Fixtures/TerrainChunkWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Bits go in from the highest down, filling each byte from its top: Put(5, 3) on an empty stream
// gives 0xA0. m_used is the number of bits taken in the last byte, and 0 means that the next bit
// opens a new one.
void TerrainChunkWriter::Bits::Put(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        if (!m_used)
            m_bytes.push_back(0);
        if (value >> i & 1)
            m_bytes.back() = (char)((uint8_t)m_bytes.back() | 0x80 >> m_used);
        m_used = (m_used + 1) % 8;
    }
}

// The rest of the last byte is already zero, so it is enough to make the next Put open a new byte.
// A repeated call changes nothing.
void TerrainChunkWriter::Bits::Align() {
    m_used = 0;
}

const std::string& TerrainChunkWriter::Bits::Bytes() {
    return m_bytes;
}

// Each chunk is written as its bases and widths, its code table, then its 64 blocks, and both the
// first part and the whole chunk end on a byte boundary. Widths are stored less one in four bits,
// so they run from 1 to 16.
std::string TerrainChunkWriter::HeightStream(const std::vector<TrnFixtureChunk>& chunks, unsigned countWidth) {
    Bits bits;
    for (const TrnFixtureChunk& chunk : chunks) {
        bits.Put((uint32_t)chunk.base0 & 0xFFFF, 16);
        bits.Put(chunk.width0 - 1, 4);
        bits.Put((uint32_t)chunk.base1 & 0xFFFF, 16);
        bits.Put(chunk.width1 - 1, 4);
        bits.Align();
        // The canonical code: symbols by length, then by value; codes counted up.
        uint32_t counts[19] = {};
        std::vector<unsigned> order;
        for (unsigned s = 0; s < 1024; ++s)
            if (chunk.lengths[s]) {
                // Code lengths must not exceed 18, the last index of counts.
                ++counts[chunk.lengths[s]];
                order.push_back(s);
            }
        // The sort has to be stable: symbols were gathered in rising order, and equal lengths must
        // keep it for the codes to be canonical.
        std::stable_sort(order.begin(), order.end(),
                         [&](unsigned a, unsigned b) { return chunk.lengths[a] < chunk.lengths[b]; });
        std::vector<uint32_t> codes(1024, 0);
        uint32_t code = 0;
        size_t next = 0;
        // Codes count up within a length and gain a zero bit at the next one: lengths 1, 2, 2 give
        // 0, 10, 11. Only the counts and the ordered symbols are written, since codes can be
        // rebuilt from them.
        for (unsigned length = 1; length <= 18; ++length) {
            for (uint32_t i = 0; i < counts[length]; ++i)
                codes[order[next++]] = code++;
            code <<= 1;
        }
        bits.Put(countWidth - 1, 8);
        for (unsigned length = 1; length <= 18; ++length)
            bits.Put(counts[length], countWidth);
        for (unsigned s : order)
            bits.Put(s, 10);
        for (const auto& block : chunk.blocks) {
            // The first coefficient skips the code table and is stored as its distance from base0,
            // which must fit width0 bits because Put drops higher ones.
            bits.Put((uint32_t)(block[0] - chunk.base0), chunk.width0);
            for (unsigned i = 1; i < 16; ++i) {
                const int32_t value = block[i];
                const int32_t symbol = value + 512;
                // Symbols 0 to 1022 stand for the values -512 to 510, and 1023 is the escape. A
                // value out of that range, or whose symbol has no code, is written as the escape
                // and its distance from base1, so such a chunk needs a length for 1023.
                if (symbol >= 0 && symbol < 1023 && chunk.lengths[symbol]) {
                    bits.Put(codes[symbol], chunk.lengths[symbol]);
                } else {
                    bits.Put(codes[1023], chunk.lengths[1023]);
                    bits.Put((uint32_t)(value - chunk.base1), chunk.width1);
                }
            }
        }
        bits.Align();
    }
    return bits.Bytes();
}

// Columns are expanded first, then rows. With c[0] = 10, c[4] = 2 and the rest 0, rows 0 and 1
// become 8 and rows 2 and 3 become 12.
void TerrainChunkWriter::BlockHeights(const int32_t c[16], int32_t h[16]) {
    int32_t t[16];
    for (int k = 0; k < 4; ++k) {
        t[k] = c[k] - c[4 + k] - c[8 + k];
        t[4 + k] = c[k] - c[4 + k] + c[8 + k];
        t[8 + k] = c[k] + c[4 + k] - c[12 + k];
        t[12 + k] = c[k] + c[4 + k] + c[12 + k];
    }
    for (int r = 0; r < 4; ++r) {
        const int32_t* a = t + 4 * r;
        h[4 * r] = a[0] - a[1] - a[2];
        h[4 * r + 1] = a[0] - a[1] + a[2];
        h[4 * r + 2] = a[0] + a[1] - a[3];
        h[4 * r + 3] = a[0] + a[1] + a[3];
    }
}

std::vector<float> TerrainChunkWriter::ChunkHeights(const TrnFixtureChunk& chunk) {
    std::vector<float> out(1024);
    for (unsigned b = 0; b < 64; ++b) {
        int32_t h[16];
        BlockHeights(chunk.blocks[b], h);
        // Blocks lie eight to a row in a grid of 32 by 32 heights, so block 9 starts at row 4,
        // column 4, which is index 132.
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned k = 0; k < 4; ++k)
                out[(4 * (b / 8) + r) * 32 + 4 * (b % 8) + k] = (float)h[4 * r + k];
    }
    return out;
}

TrnFixtureChunk TerrainChunkWriter::ChunkOf(const std::vector<float>& heights) {
    // The transform's one-dimensional step maps a0..a3 to a0-a1-a2, a0-a1+a2, a0+a1-a3,
    // a0+a1+a3 along the columns and then along the rows; its inverse runs the other way.
    const auto inverse = [](const double o[4], double a[4]) {
        // Heights 8, 8, 12, 12 give the mean 10, the half step 2 between the pairs, and 0 for the
        // difference inside each pair.
        a[0] = (o[0] + o[1] + o[2] + o[3]) / 4;
        a[1] = (o[2] + o[3] - o[0] - o[1]) / 4;
        a[2] = (o[1] - o[0]) / 2;
        a[3] = (o[3] - o[2]) / 2;
    };
    TrnFixtureChunk chunk;
    // The lowest 16-bit value as base keeps the stored distance from going negative for any 16-bit
    // coefficient.
    chunk.base0 = -32768;
    // Only zero and the escape get a code, one bit each, so any other coefficient takes the escape
    // path in HeightStream.
    chunk.lengths[512] = 1;
    chunk.lengths[1023] = 1;
    // With fewer than 1024 heights the loop does not run and the blocks keep their initial values.
    for (unsigned b = 0; b < 64 && heights.size() >= 1024; ++b) {
        double t[16];
        for (unsigned r = 0; r < 4; ++r) {
            double row[4];
            for (unsigned k = 0; k < 4; ++k)
                row[k] = heights[(4 * (b / 8) + r) * 32 + 4 * (b % 8) + k];
            inverse(row, t + 4 * r);
        }
        for (unsigned k = 0; k < 4; ++k) {
            const double column[4] = {t[k], t[4 + k], t[8 + k], t[12 + k]};
            double a[4];
            // Coefficients are rounded to whole numbers below, so heights return exactly from
            // ChunkHeights only if their coefficients are whole. A row 0, 0, 0, 1 has the mean
            // 0.25 and comes back changed.
            inverse(column, a);
            for (unsigned i = 0; i < 4; ++i)
                chunk.blocks[b][4 * i + k] = (int32_t)std::lround(a[i]);
        }
    }
    return chunk;
}

std::string TerrainChunkWriter::Header(unsigned rangeCode, uint32_t dimsX, uint32_t dimsY, uint8_t angleCode,
                                       uint16_t shadowColor, uint8_t ambientCode, uint8_t diffuseCode) {
    std::string out;
    out.push_back((char)(0x80 | (rangeCode & 0x3F)));
    out.push_back((char)96);
    // A size is stored in units of 32 less one, so 96 becomes 2; sizes should be multiples of 32
    // from 32 to 8192. Y comes before X.
    out.push_back((char)(dimsY / 32 - 1));
    out.push_back((char)(dimsX / 32 - 1));
    out.push_back((char)angleCode);
    out.push_back((char)(shadowColor & 0xFF));
    out.push_back((char)(shadowColor >> 8));
    out.push_back((char)ambientCode);
    out.push_back((char)diffuseCode);
    return out;
}

std::string TerrainChunkWriter::List(const std::vector<uint8_t>& values, unsigned width) {
    Bits bits;
    bits.Put((uint32_t)values.size(), 8);
    // An empty list is the zero count alone, with no width. The width has three bits, so it runs
    // from 1 to 7, and the count allows 255 values.
    if (!values.empty()) {
        bits.Put(width, 3);
        for (uint8_t v : values)
            bits.Put(v, width);
    }
    return bits.Bytes();
}

std::string TerrainChunkWriter::ShadowRow(const uint8_t* row, unsigned width) {
    std::string out;
    unsigned colour = 0, run = 0;
    // Byte 255 means 254 texels with the run going on, so 272 becomes 255, 18, while exactly 254
    // is the single byte 254.
    auto put = [&](unsigned n) {
        for (; n > 254; n -= 254)
            out.push_back((char)255);
        out.push_back((char)n);
    };
    for (unsigned x = 0; x < width; ++x) {
        const unsigned bit = row[x / 8] >> (7 - x % 8) & 1;
        if (bit != colour) {
            put(run); // a first shadow texel writes the 0-run
            colour = bit;
            run = 0;
        }
        ++run;
    }
    put(run);
    return out;
}

// Each bitmap needs 272 rows of 34 bytes and each mask 128 bytes, with a mask for every bitmap.
// The size in front counts the coded rows only, not the mask.
std::string TerrainChunkWriter::ShadowField(const std::vector<std::vector<uint8_t>>& bitmaps,
                                            const std::vector<std::vector<uint8_t>>& masks) {
    std::string out;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        std::string coded;
        for (unsigned r = 0; r < 272; ++r)
            coded += ShadowRow(bitmaps[i].data() + 34 * r, 272);
        out += Le32((uint32_t)coded.size()) + coded;
        out.append((const char*)masks[i].data(), 128);
    }
    return out;
}

std::string TerrainChunkWriter::Le32(uint32_t value) {
    std::string out;
    for (int s = 0; s < 32; s += 8)
        out.push_back((char)(value >> s));
    return out;
}

std::string TerrainChunkWriter::LeFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return Le32(bits);
}

std::string TerrainStripped::Body() const {
    std::string out = TerrainChunkWriter::Le32(0x87821134);
    out.push_back(17);
    // Adding a char to a string keeps the zero tag, which a "\0" literal would lose. These fields
    // carry no sizes.
    out += '\0' + header;
    out += '\1' + heights;
    out += '\2' + tileIds;
    out += '\4' + types;
    out += '\5' + flags;
    out += '\3' + cellBits;
    if (!shadows.empty())
        out += '\7' + shadows;
    // Tag 3 was used for the cell bits already; only its place after them tells this field apart.
    if (!shiny.empty())
        out += '\3' + shiny;
    out.push_back((char)255);
    return out;
}

namespace {

// The size counts the body alone, so the closing field is its tag and four zero bytes.
std::string Field(uint8_t tag, const std::string& body) {
    return std::string(1, (char)tag) + TerrainChunkWriter::Le32((uint32_t)body.size()) + body;
}

} // namespace

std::string TerrainBloated::Body() const {
    using W = TerrainChunkWriter;
    std::string out = W::Le32(0x87821134) + W::Le32(17);
    std::string header = W::Le32(dims[0]) + W::Le32(dims[1]) + W::LeFloat(range) + W::LeFloat(lightAngle);
    header.push_back((char)(shadowColor & 0xFF));
    header.push_back((char)(shadowColor >> 8));
    header += W::LeFloat(ambient) + W::LeFloat(diffuse);
    out += Field(0, header);
    std::string h;
    for (float v : heights)
        h += W::LeFloat(v);
    out += Field(1, h);
    out += Field(2, tileIds);
    if (lists) {
        // The count is one byte, so a list holds at most 255 entries.
        out += Field(4, std::string(1, (char)types.size()) + types);
        out += Field(5, std::string(1, (char)flags.size()) + flags);
    }
    out += Field(3, cellBits);
    out += Field(9, intensity);
    out += Field(7, shadows);
    if (shiny) {
        std::string s(1, '\0');
        for (float v : shinyValues)
            s += W::LeFloat(v);
        out += Field(3, s);
    }
    out += Field(255, "");
    return out;
}

// The sizes should be multiples of 32, as shadows are made per 1024 samples. A 32 by 32 map gets
// 256 bytes of cell bits and one shadow chunk of 4 + 544 + 128 = 676 bytes, laid out as
// ShadowField does.
TerrainBloated TerrainBloated::Flat(uint32_t x, uint32_t y, float height) {
    TerrainBloated t;
    t.dims[0] = x;
    t.dims[1] = y;
    const size_t samples = (size_t)x * y;
    t.heights.assign(samples, height);
    t.tileIds.assign(samples, '\0');
    t.types = std::string(1, '\0');
    t.flags = std::string(1, '\0');
    t.cellBits.assign(samples / 4, '\0');
    t.intensity.assign(samples, (char)200);
    // All-clear chunks: 272 rows of {255, 18}, and zero masks.
    std::string clear;
    for (unsigned r = 0; r < 272; ++r)
        clear += "\xff\x12";
    for (size_t c = 0; c < samples / 1024; ++c)
        t.shadows += TerrainChunkWriter::Le32((uint32_t)clear.size()) + clear + std::string(128, '\0');
    return t;
}
