// ChunkFileWriter: see ChunkFileWriter.h.
#include "Tests/Fixtures/ChunkFileWriter.h"

#include <cstring>

// Appends each piece to one growing byte buffer, starting with the signature without its
// terminator and the type byte, so the order of calls is the order in the image.
ChunkFileWriter::ChunkFileWriter(uint8_t type, const char* signature) {
    m_bytes.assign(signature, signature + strlen(signature));
    m_bytes.push_back(type);
}

ChunkFileWriter& ChunkFileWriter::Chunk(uint32_t id, const std::string& data) {
    return ChunkDeclaring(id, (uint32_t)data.size(), data);
}

// The declared size is written unchecked: declaring 10 with 4 bytes of data gives a truncated
// chunk if nothing follows.
ChunkFileWriter& ChunkFileWriter::ChunkDeclaring(uint32_t id, uint32_t declared, const std::string& data) {
    Put32(id);
    Put32(declared);
    return Raw(data);
}

ChunkFileWriter& ChunkFileWriter::Raw(const std::string& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

void ChunkFileWriter::Put32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        m_bytes.push_back((uint8_t)(value >> shift));
}
