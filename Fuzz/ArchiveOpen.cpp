// Fuzz target for the data archive's loader: the input is a whole archive file. The
// engine validates it, repairs it (scanning for MFTs and checking every stream) or
// refuses it; after a successful open every listed stream is read and its trailer
// parsed, and a writable open on a copy stores, links and deletes and publishes. No
// input may crash the engine, and no allocation may exceed what the input's size
// justifies (a larger request traps).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Crc.h"
#include "Fuzz/FuzzArchiveDisk.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

size_t s_allocLimit;

bool TrapLargeAllocation(size_t bytes) {
    if (bytes > s_allocLimit)
        __builtin_trap();
    return false;
}

using Disk = FuzzArchiveDisk;

void ReadEverything(ExeArchive* archive) {
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(archive, &list);
    for (const ExeArchiveListRecord& r : list) {
        uint32_t index, size, extra;
        if (!ExeArchiveGetStreamInfo(archive, r.highestId, r.stream, &index, &size, &extra) || !size)
            continue;
        std::vector<uint8_t> bytes(size);
        uint32_t crc;
        ExeArchiveReadStream(archive, index, bytes.data(), &crc);
        ExeArchiveTrailerInfo info;
        if (CrcCompute(0, bytes.data(), size) == crc)
            ExeArchiveParseTrailer(bytes.data(), size, extra, &info);
        uint32_t lo, hi;
        ExeArchiveGetIdRange(archive, r.lowestId, &lo, &hi);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    s_allocLimit = (8u << 20) + 64 * size;
    static const ExeHeapTestSeam seam = {false, false, TrapLargeAllocation};
    ExeHeapSetTestSeam(&seam);

    Disk readOnly;
    readOnly.image.assign(data, data + size);
    if (ExeArchive* a = ExeArchiveOpen(size, false, readOnly.Io(false))) {
        ReadEverything(a);
        ExeArchiveClose(a, nullptr);
    }

    Disk disk;
    disk.image.assign(data, data + size);
    disk.archive = ExeArchiveOpen(size, true, disk.Io(true));
    if (disk.archive) {
        disk.RunAll();
        ReadEverything(disk.archive);
        const uint8_t bytes[700] = {1, 2, 3};
        uint32_t index;
        ExeArchiveWriteStream(disk.archive, 0x1234, 1, &index, bytes, sizeof(bytes), 0);
        ExeArchiveLinkFile(disk.archive, 0x4321, 0x1234);
        TArray<ExeArchiveListRecord> list;
        ExeArchiveListFiles(disk.archive, &list);
        if (list.Count())
            ExeArchiveDeleteFile(disk.archive, list[0].lowestId);
        disk.RunAll();
        ExeArchiveClose(disk.archive, nullptr);
    }
    ExeHeapSetTestSeam(nullptr);
    return 0;
}
