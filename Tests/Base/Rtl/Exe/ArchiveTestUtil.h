// Shared helpers of the archive engine tests.
#pragma once

#include "Tests/Fixtures/ArchiveBuilder.h"

#include <cstring>
#include <functional>
#include <random>
#include <vector>

inline ArchiveBytes TestData(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ArchiveBytes b(n);
    for (uint8_t& x : b)
        x = (uint8_t)rng();
    return b;
}

inline bool IsMftWrite(const ArchiveRequest& r) {
    return r.kind == REQUEST_WRITE && r.offset && r.data.size() >= 16 && r.data[0] == 0x4d && r.data[1] == 0x66 &&
           r.data[2] == 0x74 && r.data[3] == 0x1a;
}

inline bool IsTailWrite(const ArchiveRequest& r) {
    return r.kind == REQUEST_WRITE && r.offset == ARCHIVE_HEADER_TAIL_OFFSET &&
           r.data.size() == ARCHIVE_HEADER_TAIL_BYTES;
}

inline uint64_t TailOffset(const ArchiveRequest& r) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | r.data[i];
    return v;
}

// A new archive, its first publication completed.
inline ExeArchive* OpenFresh(CArchiveSimDevice* device) {
    ExeArchive* a = device->Open(true);
    device->RunAll();
    return a;
}

inline void Write(ExeArchive* a, uint32_t id, uint8_t stream, const ArchiveBytes& data) {
    uint32_t index = 0;
    ExeArchiveWriteStream(a, id, stream, &index, data.data(), (uint32_t)data.size(), 0);
}

// ---- two publications in one image ---------------------------------------------------
// An older complete publication early in the file (its MFT not named by any header).
inline CArchiveBuilder OlderPublication() {
    CArchiveBuilder b;
    b.Add({1}, {{0, TestData(700, 1)}, {1, TestData(100, 2)}});
    b.AddFile(2, 0, TestData(1500, 3));
    b.Add({3, 30}, {{0, TestData(40, 4)}});
    b.m_generation = 41;
    b.m_writeHeader = false;
    return b;
}

// The publication after it, placed from dataStart on and named by the header: content 2
// rewritten, id 3 deleted (30 stays), 4 and 5 new.
inline CArchiveBuilder NewerPublication(uint64_t dataStart) {
    CArchiveBuilder b;
    b.Add({1}, {{0, TestData(700, 1)}, {1, TestData(100, 2)}});
    b.AddFile(2, 0, TestData(1200, 23));
    b.Add({30}, {{0, TestData(40, 4)}});
    b.AddFile(4, 0, TestData(900, 24));
    b.Add({5}, {{2, TestData(64, 25)}, {0, TestData(3000, 26)}});
    b.m_generation = 42;
    b.m_dataStart = dataStart;
    return b;
}

// A way the newer MFT is broken: an edit of its entries before the checksums, or bytes
// changed after it was built (mft: its offset).
struct NewestMftDamage {
    const char* name;
    std::function<void(std::vector<ExeArchiveEntry>&)> edit;
    std::function<void(ArchiveBytes&, uint64_t mft)> damage;
};

inline std::vector<NewestMftDamage> NewestMftDamages() {
    return {
        {"directory CRC wrong", [](std::vector<ExeArchiveEntry>& e) { e[INDEX_DIRECTORY].crc ^= 1; }, nullptr},
        {"MFT checksum wrong", nullptr,
         [](ArchiveBytes& image, uint64_t mft) { image[mft + INDEX_MFT * ARCHIVE_ENTRY_BYTES + 20] ^= 1; }},
        {"chain link beyond the entry count",
         [](std::vector<ExeArchiveEntry>& e) { e[INDEX_FIRST_FILE].nextStream = (uint32_t)e.size() + 3; }, nullptr},
        {"extent past the end of the file",
         [](std::vector<ExeArchiveEntry>& e) { e[INDEX_FIRST_FILE + 2].size += 1 << 20; }, nullptr},
    };
}

// Both publications in one image, the newer one damaged; *older receives the builder of
// the publication a repair must keep.
inline ArchiveBytes BuildTwoPublications(const NewestMftDamage& damage, CArchiveBuilder* older) {
    *older = OlderPublication();
    ArchiveBytes image;
    older->Build(&image);
    CArchiveBuilder newer =
        NewerPublication((image.size() + ARCHIVE_BLOCK_SIZE - 1) / ARCHIVE_BLOCK_SIZE * ARCHIVE_BLOCK_SIZE);
    newer.m_editEntries = damage.edit;
    newer.Build(&image);
    if (damage.damage)
        damage.damage(image, newer.m_builtMftOffset);
    return image;
}
