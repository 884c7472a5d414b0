// Fuzz target for the data archive's loader: the input is a whole archive file. The
// engine validates it, repairs it (scanning for MFTs and checking every stream) or
// refuses it; after a successful open every listed stream is read and its trailer
// parsed, and a writable open on a copy stores, links and deletes and publishes. No
// input may crash the engine, and no allocation may exceed what the input's size
// justifies (a larger request traps).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Crc.h"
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

struct Disk {
    std::vector<uint8_t> image;
    struct Request {
        int kind; // 0 write, 1 flush, 2 marker
        uint64_t offset;
        std::vector<uint8_t> data;
    };
    std::deque<Request> queue;
    ExeArchive* archive = nullptr;

    static Disk* Of(void* owner) { return (Disk*)owner; }
    void Put(uint64_t offset, const void* data, uint32_t bytes) {
        if (offset + bytes > (64u << 20))
            return; // the engine never asks for that much on inputs this small
        if (image.size() < offset + bytes)
            image.resize(offset + bytes);
        memcpy(image.data() + offset, data, bytes);
    }
    static bool ReadSync(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
        Disk* d = Of(owner);
        memset(buffer, 0, bytes);
        if (offset < d->image.size())
            memcpy(buffer, d->image.data() + offset, (size_t)std::min<uint64_t>(bytes, d->image.size() - offset));
        return true;
    }
    static void Read(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
        ReadSync(owner, offset, buffer, bytes);
    }
    static void Flush(void* owner) { Of(owner)->queue.push_back({1, 0, {}}); }
    static void Marker(void* owner) { Of(owner)->queue.push_back({2, 0, {}}); }
    static void Write(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
        Of(owner)->queue.push_back(
            {0, offset, std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + bytes)});
    }
    static bool WriteSync(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
        Of(owner)->Put(offset, data, bytes);
        return true;
    }
    ExeArchiveIo Io(bool writable) {
        ExeArchiveIo io = {};
        io.owner = this;
        io.readProc = Read;
        io.readSyncProc = ReadSync;
        if (writable) {
            io.flushProc = Flush;
            io.markerProc = Marker;
            io.writeProc = Write;
            io.writeSyncProc = WriteSync;
        }
        return io;
    }
    void RunAll() {
        while (!queue.empty()) {
            Request r = std::move(queue.front());
            queue.pop_front();
            if (r.kind == 0)
                Put(r.offset, r.data.data(), (uint32_t)r.data.size());
            else if (archive)
                ExeArchiveOnIoComplete(archive, r.kind == 1 ? NOTIFY_FILE_FLUSH : NOTIFY_FILE_MARKER, true);
        }
    }
};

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
