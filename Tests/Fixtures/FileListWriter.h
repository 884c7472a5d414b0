// FileListWriter: dependency list files as the file servers publish them (u32 words,
// little-endian: a first 0, then {file id, base id, dependency base ids..., 0} per
// record), and pieces of them for the damaged-list cases.
#pragma once

#include <cstdint>
#include <vector>

struct FileListRecord {
    uint32_t fileId;
    uint32_t baseId;
    std::vector<uint32_t> deps;
};

inline void FileListPut(std::vector<uint8_t>* out, uint32_t word) {
    for (int k = 0; k < 4; ++k)
        out->push_back((uint8_t)(word >> (8 * k)));
}

inline std::vector<uint8_t> FileListBytes(const std::vector<FileListRecord>& records) {
    std::vector<uint8_t> out;
    FileListPut(&out, 0);
    for (const FileListRecord& rec : records) {
        FileListPut(&out, rec.fileId);
        FileListPut(&out, rec.baseId);
        for (uint32_t dep : rec.deps)
            FileListPut(&out, dep);
        FileListPut(&out, 0);
    }
    return out;
}

// The words as they stand, for lists that break the format.
inline std::vector<uint8_t> FileListWords(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t word : words)
        FileListPut(&out, word);
    return out;
}
