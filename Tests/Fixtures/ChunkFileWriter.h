// ChunkFileWriter: builds chunk-container images byte by byte for tests and seeds.
//
// Independent of the container module: the header (signature and type byte) and
// every chunk header are written here field by field, little-endian, so a test can
// compare what the module saves against bytes it did not produce. Chunks may declare
// a size other than the bytes that follow, and raw bytes may be added, to build
// damaged images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChunkFileWriter {
public:
    explicit ChunkFileWriter(uint8_t type, const char* signature = "ffto");

    // A chunk whose declared size is its data's length.
    ChunkFileWriter& Chunk(uint32_t id, const std::string& data);
    // A chunk header declaring `declared` bytes, followed by `data` (any length).
    ChunkFileWriter& ChunkDeclaring(uint32_t id, uint32_t declared, const std::string& data);
    ChunkFileWriter& Raw(const std::string& bytes);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::string String() const { return std::string(m_bytes.begin(), m_bytes.end()); }

private:
    void Put32(uint32_t value);
    std::vector<uint8_t> m_bytes;
};
