// MapFileWriter: see MapFileWriter.h.
#include "Tests/Fixtures/MapFileWriter.h"

#include <cstring>

// Builds a map file chunk by chunk: the static helpers lay out ids and little-endian bodies, and
// the chainable methods pair the two and hand them to m_file. Each of those methods ends in Chunk,
// so chunks reach m_file in call order. Except for Chunk itself, which takes a full id, they put
// the stage fixed at construction into the id.
MapFileWriter::MapFileWriter(unsigned stage, uint8_t riffType) : m_stage(stage), m_file(riffType) {}

uint32_t MapFileWriter::Id(unsigned kind, unsigned chunkType, unsigned stage) {
    // The parts are ORed without masks, so kind must stay below 1 << 24 and chunkType below 16 to
    // keep out of each other's bits: kind 12, type 1, stage 2 gives 0x2100000C.
    return kind | chunkType << 24 | stage << 28;
}

std::string MapFileWriter::Le32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back((char)(uint8_t)(value >> shift));
    return bytes;
}

std::string MapFileWriter::ListBody(const std::vector<std::u16string>& names, uint32_t signature, uint8_t version) {
    std::string body = Le32(signature);
    body.push_back((char)version);
    for (const std::u16string& name : names) {
        for (char16_t c : name) {
            body.push_back((char)(uint8_t)c);
            body.push_back((char)(uint8_t)(c >> 8));
        }
        // The terminator is a whole UTF-16 unit, so an empty name still takes two bytes. No name
        // count is written; the list simply ends with the body.
        body.append(2, '\0');
    }
    return body;
}

std::string MapFileWriter::ParamsBody(float x0, float y0, float x1, float y1, uint32_t flags) {
    std::string body = Le32(0x5943EEEF);
    body.push_back(2);
    for (float f : {x0, y0, x1, y1}) {
        uint32_t bits;
        // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, stored
        // as 00 00 80 3F.
        memcpy(&bits, &f, 4);
        body += Le32(bits);
    }
    body += Le32(flags);
    body.append(16, '\0');
    return body;
}

MapFileWriter& MapFileWriter::Header(uint32_t magic, uint32_t version) {
    return Body(0, Le32(magic) + Le32(version));
}

std::string MapFileWriter::MissionBody(const std::vector<MissionPoint>& list0, const std::vector<MissionPoint>& list1,
                                       const std::vector<std::pair<float, float>>& list2) {
    const auto f32 = [](float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return Le32(bits);
    };
    // Two bytes, low byte first: 300 points give 2C 01. A list must stay within 65535 points for
    // its count to match.
    const auto count = [](size_t n) { return std::string{(char)(uint8_t)n, (char)(uint8_t)(n >> 8)}; };
    std::string body = Le32(0x40010020);
    body.push_back(10);
    for (float f : {0.0f, 0.0f, -7000.0f, 0.0f, 1.0f, 0.0f})
        body += f32(f);
    for (const std::vector<MissionPoint>* list : {&list0, &list1}) {
        body += count(list->size());
        for (const MissionPoint& p : *list) {
            body += Le32((uint32_t)p.x) + Le32((uint32_t)p.y);
            body.push_back(0); // angle
            body += Le32(0);   // value
        }
    }
    body += count(list2.size());
    for (const auto& [x, y] : list2)
        body += f32(x) + f32(y);
    return body;
}

MapFileWriter& MapFileWriter::Params(float halfSize, uint32_t flags) {
    return Body(12, ParamsBody(-halfSize, -halfSize, halfSize, halfSize, flags));
}

MapFileWriter& MapFileWriter::Body(unsigned kind, const std::string& body) {
    return Chunk(Id(kind, 0, m_stage), body);
}

MapFileWriter& MapFileWriter::Dependencies(unsigned kind, const std::vector<std::u16string>& names) {
    return DependencyBytes(kind, ListBody(names));
}

MapFileWriter& MapFileWriter::DependencyBytes(unsigned kind, const std::string& body) {
    return Chunk(Id(kind, 1, m_stage), body);
}

MapFileWriter& MapFileWriter::Chunk(uint32_t id, const std::string& body) {
    m_file.Chunk(id, body);
    return *this;
}
