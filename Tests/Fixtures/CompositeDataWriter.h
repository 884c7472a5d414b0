// CompositeDataWriter: composite data files for tests, whole and broken, and the part
// textures they name.
//
// A file is N selection tables (one per race) of 11 professions x 20 types of id lists,
// then one record per composite id (record 0 included): word 0 (type, profession,
// flags, file bits) and one file id per file bit, lowest slot first. The writer keeps
// the offset where every item ends, so a test or a fuzz seed can cut the file at each
// boundary. Part textures are small uncompressed DDS files in a test archive, each with
// its half-resolution companion under the next file id.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct CpsWriterRecord {
    uint32_t type = 0;
    uint32_t profession = 0;
    bool overlay = false;
    bool tintedSkin = false; // skin layer tinted without a tint mask
    bool development = false;
    std::map<unsigned, uint32_t> files; // file slot (0..10) -> file id
    uint32_t extraWord0 = 0;            // further bits or'ed into word 0

    uint32_t Word0() const {
        uint32_t word = type << 22 | (profession & 0xF) << 18 | extraWord0;
        if (development)
            word |= 0x20000;
        if (overlay)
            word |= 0x4000;
        if (tintedSkin)
            word |= 0x800;
        for (const auto& file : files)
            word |= 1u << file.first;
        return word;
    }
};

using CpsWriterTable = std::array<std::array<std::vector<uint16_t>, 20>, 11>; // [profession][type]

struct CpsWriterFile {
    std::vector<CpsWriterTable> tables;
    std::vector<CpsWriterRecord> records; // record i is composite id i

    // The file's bytes; boundaries (when asked) receives the offset after every item.
    std::vector<uint8_t> Bytes(std::vector<size_t>* boundaries = nullptr) const {
        std::vector<uint8_t> b;
        auto mark = [&] {
            if (boundaries)
                boundaries->push_back(b.size());
        };
        auto put16 = [&](uint32_t v) {
            b.push_back((uint8_t)v);
            b.push_back((uint8_t)(v >> 8));
        };
        auto put32 = [&](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        b.push_back((uint8_t)tables.size());
        mark();
        for (const CpsWriterTable& table : tables) {
            for (const auto& profession : table) {
                for (const std::vector<uint16_t>& list : profession) {
                    put16((uint32_t)list.size());
                    mark();
                    for (uint16_t id : list) {
                        put16(id);
                        mark();
                    }
                }
            }
        }
        for (const CpsWriterRecord& record : records) {
            put32(record.Word0());
            mark();
            for (const auto& file : record.files) {
                put32(file.second);
                mark();
            }
        }
        return b;
    }
};

// The file cut to its first `bytes` bytes.
inline std::vector<uint8_t> CpsWriterCut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep < bytes.size() ? keep : bytes.size());
    return bytes;
}

// The file with `count` bytes after its last record.
inline std::vector<uint8_t> CpsWriterTrailing(std::vector<uint8_t> bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        bytes.push_back((uint8_t)(0xA5 + i));
    return bytes;
}

// A file whose record files are the ids given: record 0 empty, then one record of the
// type and profession per file list.
inline CpsWriterRecord CpsWriterPart(uint32_t type, uint32_t profession, std::map<unsigned, uint32_t> files) {
    CpsWriterRecord record;
    record.type = type;
    record.profession = profession;
    record.files = std::move(files);
    return record;
}

// An uncompressed ARGB DDS file of width x height, each texel's colour from its place.
inline ImgFileBytes CpsWriterTexture(uint32_t width, uint32_t height,
                                     const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    ImgFileBytes pixels;
    pixels.reserve((size_t)width * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, width, height), pixels);
}

// The same as a DXT5 DDS file with its whole mip chain (each level point-sampled from
// the colour function), encoded by the image library: the format the emblem layers'
// alpha-only blends take.
inline ImgFileBytes CpsWriterTextureDxt5(uint32_t width, uint32_t height,
                                         const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    const unsigned levels = ImgCalcLevelCount(ImgDims{width, height});
    ImgFileBytes payload;
    for (unsigned level = 0; level < levels; ++level) {
        const uint32_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        std::vector<uint32_t> texels((size_t)w * h);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                texels[(size_t)y * w + x] = colour(x << level, y << level);
        ImgFileBytes blocks((size_t)((w + 3) / 4) * ((h + 3) / 4) * 16, 0);
        void* dest[1] = {blocks.data()};
        const void* source[1] = {texels.data()};
        GrImageBlt(dest, nullptr, GR_FORMAT_DXT5, source, nullptr, GR_FORMAT_ARGB8888, ImgDims{w, h}, 1, 0);
        payload.insert(payload.end(), blocks.begin(), blocks.end());
    }
    return DdsWrite(DdsDxtSpec("DXT5", width, height, levels), payload);
}

// A part texture of width x height under fileId and its half-resolution companion
// (the same picture at half size) under fileId + 1; DXT5 when asked, else ARGB.
inline void CpsWriterAddPartTexture(CArchiveBuilder* builder, uint32_t fileId, uint32_t width, uint32_t height,
                                    const std::function<uint32_t(unsigned x, unsigned y)>& colour,
                                    bool dxt5 = false) {
    auto write = dxt5 ? CpsWriterTextureDxt5 : CpsWriterTexture;
    builder->AddFile(fileId, 0, write(width, height, colour));
    builder->AddFile(fileId + 1, 0, write(width / 2 ? width / 2 : 1, height / 2 ? height / 2 : 1,
                                          [&](unsigned x, unsigned y) { return colour(2 * x, 2 * y); }));
}
