// MapFileWriter: builds map files for tests and fuzz seeds.
//
// Written from the map file's format alone, independent of the map module: chunk ids
// are kind | chunk type << 24 | stage << 28; the Header body is {magic, version};
// a dependency list is {u32 signature, u8 version} and then UTF-16 names, each with
// its NUL. The container itself is framed by ChunkFileWriter. Bodies, lists and
// header fields can be given any bytes, to build damaged maps.
#pragma once

#include "Tests/Fixtures/ChunkFileWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MapFileWriter {
public:
    static constexpr uint32_t kHeaderMagic = 0x39871124;
    static constexpr uint32_t kListSignature = 0x29939830;

    // The stage every chunk is written at, and the container type (3: a client map).
    explicit MapFileWriter(unsigned stage = 2, uint8_t riffType = 3);

    static uint32_t Id(unsigned kind, unsigned chunkType, unsigned stage);
    static std::string Le32(uint32_t value);
    // A dependency list body.
    static std::string ListBody(const std::vector<std::u16string>& names, uint32_t signature = kListSignature,
                                uint8_t version = 1);
    // A Map Parameters body: signature, version 2, the rectangle, flags and a zero key.
    static std::string ParamsBody(float x0, float y0, float x1, float y1, uint32_t flags);

    // A Mission body: signature, version 10, the loading view (eye above the origin,
    // looking north), start lists 0 and 1 of whole-unit points (angle and value 0) and
    // start list 2 of float points.
    struct MissionPoint {
        int32_t x, y;
    };
    static std::string MissionBody(const std::vector<MissionPoint>& list0, const std::vector<MissionPoint>& list1,
                                   const std::vector<std::pair<float, float>>& list2 = {});

    MapFileWriter& Header(uint32_t magic = kHeaderMagic, uint32_t version = 3);
    MapFileWriter& Params(float halfSize = 3072, uint32_t flags = 0x03000000);
    MapFileWriter& Body(unsigned kind, const std::string& body);
    MapFileWriter& Dependencies(unsigned kind, const std::vector<std::u16string>& names);
    MapFileWriter& DependencyBytes(unsigned kind, const std::string& body);
    // Any chunk, by full id.
    MapFileWriter& Chunk(uint32_t id, const std::string& body);

    std::vector<uint8_t> Bytes() const { return m_file.Bytes(); }
    std::string String() const { return m_file.String(); }

private:
    unsigned m_stage;
    ChunkFileWriter m_file;
};
