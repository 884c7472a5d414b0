// PropRecordWriter: the Bloated prop records of a map's Props chunk, written for tests
// from a description, field by field and little-endian: 48 bytes, then 8 bytes per
// outline vertex {f32 x, f32 y}; and the chunk's Stripped form, as maps are fetched.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PropRecordDesc {
    uint16_t nameIndex = 0;
    float position[3] = {0, 0, 0};
    float up[3] = {0, 0, -1};
    float forward[3] = {0, 1, 0};
    float scale = 1;
    float radius = 0; // 0: from the model
    uint8_t flags = 0;
    std::vector<std::pair<float, float>> outline;
};

inline void PropWriteU16(std::string* out, uint16_t v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8));
}
inline void PropWriteF32(std::string* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((char)(v >> (8 * i)));
}

// One record; the outline count byte is the outline's size taken modulo 256, so a test
// can write a count that disagrees with the vertices that follow.
inline std::string PropWriteRecord(const PropRecordDesc& desc, int outlineCount = -1) {
    std::string out;
    PropWriteU16(&out, desc.nameIndex);
    for (float f : desc.position)
        PropWriteF32(&out, f);
    for (float f : desc.up)
        PropWriteF32(&out, f);
    for (float f : desc.forward)
        PropWriteF32(&out, f);
    PropWriteF32(&out, desc.scale);
    PropWriteF32(&out, desc.radius);
    out.push_back((char)desc.flags);
    out.push_back((char)(outlineCount >= 0 ? outlineCount : (int)desc.outline.size()));
    for (const auto& vertex : desc.outline) {
        PropWriteF32(&out, vertex.first);
        PropWriteF32(&out, vertex.second);
    }
    return out;
}

// A whole Bloated Props body over the records: {u32 signature 0x39583392, u8 version 0x11},
// then tagged fields {u8 tag, u32 size, body}: tag 0 {u16 count, the records}, tags 1 to 3
// (the path data) {u32 count 0} each, tag 4 (the id table) {u16 count 0}, and the empty
// end tag 0xFF. The records' name indices count into the chunk's dependency names.
inline std::string PropWriteBloatedBody(const std::vector<PropRecordDesc>& props) {
    auto u32 = [](std::string* out, uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out->push_back((char)(v >> (8 * i)));
    };
    auto field = [&](std::string* out, uint8_t tag, const std::string& body) {
        out->push_back((char)tag);
        u32(out, (uint32_t)body.size());
        *out += body;
    };
    std::string out;
    u32(&out, 0x39583392);
    out.push_back((char)0x11);
    std::string records;
    PropWriteU16(&records, (uint16_t)props.size());
    for (const PropRecordDesc& p : props)
        records += PropWriteRecord(p);
    field(&out, 0, records);
    const std::string none(4, '\0');
    for (uint8_t tag = 1; tag <= 3; ++tag)
        field(&out, tag, none);
    field(&out, 4, std::string(2, '\0'));
    field(&out, 0xFF, "");
    return out;
}

// ---- the Stripped form ----------------------------------------------------------------------
struct PropStrippedDesc {
    uint16_t nameIndex = 0;
    float position[3] = {0, 0, 0};
    uint8_t angles[3] = {0, 0, 0};
    uint8_t scaleCode = 128;
    uint8_t flags = 0;
    std::vector<std::pair<int16_t, int16_t>> outline;
};

inline void PropWriteU32(std::string* out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((char)(v >> (8 * i)));
}

// A Stripped body (the form a file server sends): {u32 signature 0x39583392, u8 version},
// tag 0 with the props {u16 name index, f32 x, y, z, u8 angles[3], u8 scale code, u8
// flags, u8 outline count, {i16 x, y} each}, tag 4 with the id pairs, tag 6 (when
// textures is not null: its version byte and pairs) and tag 0xFF. Callers cut or splice
// the string to damage it.
inline std::string PropWriteStripped(const std::vector<PropStrippedDesc>& props,
                                     const std::vector<std::pair<uint16_t, uint16_t>>& ids = {},
                                     const std::vector<std::pair<uint16_t, uint16_t>>* textures = nullptr,
                                     uint8_t version = 0x11, uint8_t textureVersion = 0, bool end = true) {
    std::string out;
    PropWriteU32(&out, 0x39583392u);
    out.push_back((char)version);
    out.push_back((char)0);
    PropWriteU16(&out, (uint16_t)props.size());
    for (const PropStrippedDesc& p : props) {
        PropWriteU16(&out, p.nameIndex);
        for (float f : p.position)
            PropWriteF32(&out, f);
        for (uint8_t a : p.angles)
            out.push_back((char)a);
        out.push_back((char)p.scaleCode);
        out.push_back((char)p.flags);
        out.push_back((char)p.outline.size());
        for (const auto& o : p.outline) {
            PropWriteU16(&out, (uint16_t)o.first);
            PropWriteU16(&out, (uint16_t)o.second);
        }
    }
    out.push_back((char)4);
    PropWriteU16(&out, (uint16_t)ids.size());
    for (const auto& id : ids) {
        PropWriteU16(&out, id.first);
        PropWriteU16(&out, id.second);
    }
    if (textures) {
        out.push_back((char)6);
        out.push_back((char)textureVersion);
        PropWriteU16(&out, (uint16_t)textures->size());
        for (const auto& t : *textures) {
            PropWriteU16(&out, t.first);
            PropWriteU16(&out, t.second);
        }
    }
    if (end)
        out.push_back((char)0xFF);
    return out;
}

