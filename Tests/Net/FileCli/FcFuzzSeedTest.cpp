// Seeds of the fcsrv, fcdep and fcsaved fuzz targets, from the file peer's encoder and the
// list writer: run with FC_FUZZ_SEEDS=<Fuzz/corpus> and
// --gtest_also_run_disabled_tests to write them.
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace FcFuzzSeedTestLocal {

namespace {

// fopen creates no directories, so the target folder must exist already. A failed ASSERT_TRUE
// returns from this helper only: the test is marked failed, but the caller's loop goes on to the
// next seed.
void WriteSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Joins messages in the order given into one unbroken stream, so a seed holds them back to back as
// a socket would deliver them.
FileBytes Cat(std::vector<FileBytes> parts) {
    FileBytes out;
    for (const FileBytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(FcFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* corpus = getenv("FC_FUZZ_SEEDS");
    if (!corpus)
        GTEST_SKIP() << "FC_FUZZ_SEEDS not set";
    const std::string srv = std::string(corpus) + "/fcsrv", dep = std::string(corpus) + "/fcdep";
    // The cast wraps at 256, so the content counts 0 to 255 over and over: byte 300 is 44.
    FileBytes big(5000);
    for (size_t k = 0; k < big.size(); ++k)
        big[k] = (uint8_t)k;
    // First byte: split count (bits 0-3), files taken (bit 4), requests active (bit 5).
    const struct {
        const char* name;
        uint8_t flags;
        FileBytes stream;
    } srvSeeds[] = {
        {"small-file", 0x10, Cat({FilePeerHeader(0xF1, 0x42, 30, 20, 5), FilePeerData(0xF1, FileBytes(20, 9), 7)})},
        {"long-messages", 0x30, Cat({FilePeerHeader(0xF1, 0x43, 9000, 5000, 1), FilePeerData(0xF1, big, 2000)})},
        {"refused-file", 0x00, Cat({FilePeerHeader(0xF1, 0x44, 4, 4, 1), FilePeerData(0xF1, FileBytes(4, 1), 4)})},
        {"round-trip-and-cancel", 0x10,
         Cat({FilePeerMessage(0xF1, 9, {}), FilePeerMessage(0xF2, 1, FilePeerWords({0})),
              FilePeerMessage(0xF2, 15, FilePeerWords({0x42}))})},
        {"second-header", 0x10, Cat({FilePeerHeader(0xF1, 0x42, 30, 20, 5), FilePeerHeader(0xF1, 0x42, 30, 20, 5)})},
    };
    for (const auto& seed : srvSeeds) {
        // The flags byte leads the seed, and the peer's stream follows it.
        FileBytes bytes = {seed.flags};
        if (seed.flags & 15)
            bytes.insert(bytes.end(), {0x10, 0x00, 0xD0, 0x07}); // cuts at 16 and 2,000
        bytes.insert(bytes.end(), seed.stream.begin(), seed.stream.end());
        WriteSeed(srv, seed.name, bytes);
    }
    const struct {
        const char* name;
        uint8_t noDeps;
        std::vector<uint8_t> list;
    } depSeeds[] = {
        {"chain", 0, FileListBytes({{0x11, 0xE, {0xB}}, {0x12, 0xB, {0xC}}, {0x13, 0xC, {}}})},
        {"shared", 0,
         FileListBytes({{0x11, 0xE, {0xB, 0xC}}, {0x12, 0xB, {0xD}}, {0x13, 0xC, {0xD}}, {0x14, 0xD, {}}})},
        {"cycle", 0, FileListBytes({{0x11, 0xE, {0xB}}, {0x12, 0xB, {0xE}}})},
        {"repeat-and-missing", 1, FileListBytes({{0x11, 0xE, {0x99}}, {0x21, 0xE, {}}})},
        {"unended", 0, FileListWords({0, 0x11, 0xE, 0xB})},
        {"own-ids", 0, FileListBytes({{0x11, 1, {}}, {2, 0xB, {}}, {0x13, 0xE, {3, 0xB, 10}}, {10, 10, {}}})},
    };
    for (const auto& seed : depSeeds) {
        // Same layout idea as the server seeds: one option byte, then the list bytes up to the end
        // of the seed.
        FileBytes bytes = {seed.noDeps};
        bytes.insert(bytes.end(), seed.list.begin(), seed.list.end());
        WriteSeed(dep, seed.name, bytes);
    }
    // Parked records as the writer saves them: {file id, flags, record end} + record (+ old).
    const std::string saved = std::string(corpus) + "/fcsaved";
    FileBytes content(3000), newer(3000);
    for (size_t k = 0; k < content.size(); ++k)
        content[k] = newer[k] = (uint8_t)((k * 7) >> 2);
    // Content and newer start out equal. XOR with 0x55 changes each byte it touches, so exactly
    // the 100 bytes from 500 to 599 differ and the rest can be taken from the old content.
    for (size_t k = 500; k < 600; ++k)
        newer[k] ^= 0x55;
    const FilePeerFile whole = FilePeerEncode(0x6500, content);
    // Passing the old content makes this the encoding against a base. The same bytes must go into
    // the seed as old, or the record could not be applied.
    const FilePeerFile delta = FilePeerEncode(0x6501, newer, &content);
    const FilePeerFile stored = FilePeerEncode(0x6502, FileBytes(40, 1));
    const struct {
        const char* name;
        uint32_t fileId;
        const FilePeerFile* file;
        // Zero in the "decompressed" row is the only difference from "stored"; both rows use the
        // same encoded file.
        uint32_t compressed;
        // Null means a record that stands alone. Otherwise it sets the flag byte to 1 and its
        // bytes are appended after the record.
        const FileBytes* old;
    } savedSeeds[] = {
        {"whole", 0x6500, &whole, (uint32_t)whole.data.size(), nullptr},
        {"delta", 0x6501, &delta, (uint32_t)delta.data.size(), &content},
        {"stored", 0x6502, &stored, (uint32_t)stored.data.size(), nullptr},
        {"decompressed", 0x6502, &stored, 0, nullptr},
    };
    for (const auto& seed : savedSeeds) {
        const FileBytes record = FcArchiveBuildSaved(seed.file->data.data(), (uint32_t)seed.file->data.size(),
                                                     seed.file->crc, seed.file->outputBytes, seed.compressed);
        FileBytes bytes = FilePeerWords({seed.fileId});
        bytes.push_back(seed.old ? 1 : 0);
        // The record size is written as 16 bits, low byte first: 300 is 0x012C and gives 0x2C,
        // 0x01. A record of 65,536 bytes or more would not fit the field.
        bytes.push_back((uint8_t)record.size());
        bytes.push_back((uint8_t)(record.size() >> 8));
        bytes.insert(bytes.end(), record.begin(), record.end());
        // The old content carries no length of its own: it begins where the record ends and runs
        // to the end of the seed.
        if (seed.old)
            bytes.insert(bytes.end(), seed.old->begin(), seed.old->end());
        WriteSeed(saved, seed.name, bytes);
    }
}

} // namespace

} // namespace FcFuzzSeedTestLocal
