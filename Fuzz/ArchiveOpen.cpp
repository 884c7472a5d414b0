// Fuzz target for the data archive's loader: the input is a whole archive file. The
// engine validates it, repairs it (scanning for MFTs and checking every stream) or
// refuses it; after a successful open every listed stream is read and its trailer
// parsed. A writable open must leave a file that a second open reads the same way (same
// listing, same stream sizes and CRCs), and an open that repaired must list only streams
// whose bytes match their CRCs; the second open then stores, links, deletes and
// publishes, and the file it leaves must reopen as it was left. No input may crash the
// engine, and no allocation may exceed what the input's size justifies (a larger
// request traps).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Fuzz/FuzzArchiveDisk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <tuple>
#include <vector>

namespace {

size_t s_allocLimit;
bool s_progressed;

bool TrapLargeAllocation(size_t bytes) {
    if (bytes > s_allocLimit)
        __builtin_trap();
    return false;
}

// A repair reports its progress; a plain load never does.
void NoteProgress(uint32_t, uint32_t) {
    s_progressed = true;
}

using Disk = FuzzArchiveDisk;

// One listed stream: lowest and highest id, stream, size, the CRC the MFT holds and the
// CRC of the bytes read.
using Listed = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// Reads every listed stream (parsing the trailers of intact ones) and returns the
// listing in a stable order.
std::vector<Listed> ReadEverything(ExeArchive* archive) {
    std::vector<Listed> listed;
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(archive, &list);
    for (const ExeArchiveListRecord& r : list) {
        uint32_t index, size, extra;
        if (!ExeArchiveGetStreamInfo(archive, r.highestId, r.stream, &index, &size, &extra))
            __builtin_trap(); // listed but not found
        uint32_t crc = 0, actual = 0;
        if (size) {
            std::vector<uint8_t> bytes(size);
            ExeArchiveReadStream(archive, index, bytes.data(), &crc);
            actual = CrcCompute(0, bytes.data(), size);
            ExeArchiveTrailerInfo info;
            if (actual == crc)
                ExeArchiveParseTrailer(bytes.data(), size, extra, &info);
        }
        uint32_t lo, hi;
        ExeArchiveGetIdRange(archive, r.lowestId, &lo, &hi);
        listed.emplace_back(r.lowestId, r.highestId, r.stream, size, crc, actual);
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

bool AllValid(const std::vector<Listed>& listed) {
    for (const Listed& l : listed)
        if (std::get<4>(l) != std::get<5>(l))
            return false;
    return true;
}

// Opens the disk's image writable and runs the open's publication; null when it fails.
ExeArchive* OpenWritable(Disk* disk, bool* repaired) {
    ExeArchiveIo io = disk->Io(true);
    io.progressProc = NoteProgress;
    s_progressed = false;
    disk->archive = ExeArchiveOpen(disk->image.size(), true, io);
    *repaired = s_progressed;
    if (disk->archive)
        disk->RunAll();
    return disk->archive;
}

void Close(Disk* disk) {
    ExeArchiveClose(disk->archive, nullptr);
    disk->archive = nullptr;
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
    bool repaired = false;
    if (OpenWritable(&disk, &repaired)) {
        const std::vector<Listed> first = ReadEverything(disk.archive);
        if (repaired && !AllValid(first))
            __builtin_trap(); // a repair kept a stream that fails its check
        Close(&disk);

        // The file the first open left, opened again with nothing read in between.
        bool again = false;
        if (!OpenWritable(&disk, &again) || ReadEverything(disk.archive) != first)
            __builtin_trap();

        const uint8_t bytes[700] = {1, 2, 3};
        uint32_t index;
        ExeArchiveWriteStream(disk.archive, 0x1234, 1, &index, bytes, sizeof(bytes), 0);
        ExeArchiveLinkFile(disk.archive, 0x4321, 0x1234);
        TArray<ExeArchiveListRecord> list;
        ExeArchiveListFiles(disk.archive, &list);
        if (list.Count())
            ExeArchiveDeleteFile(disk.archive, list[0].lowestId);
        disk.RunAll();
        const std::vector<Listed> changed = ReadEverything(disk.archive);
        Close(&disk);
        if (!OpenWritable(&disk, &again) || ReadEverything(disk.archive) != changed)
            __builtin_trap(); // the publication did not keep what was changed
        Close(&disk);
    }
    ExeHeapSetTestSeam(nullptr);
    return 0;
}
