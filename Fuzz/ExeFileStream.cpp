// Fuzz target for the lock path of archive streams: the input's stored bytes (payload
// and trailer) are written into a fresh archive as one stream, the archive file is put
// on disk and opened through the archive manager, and the stream is read in the
// background, checked against its CRC, its trailer parsed and its payload decompressed.
// No input may crash the manager or assert, a corrupt stream must lock as empty, and no
// allocation may exceed what the input's size justifies (a larger request traps): the
// archive's tables, and what its bytes can decode to under the compressed format.
//
// Input: byte 0 is the trailer length (clamped to the stored bytes), byte 1 holds
// options (bit 0: flip a stored byte on disk so the CRC check fails; bit 1: open the
// archive writable, so a corrupt stream also marks the archive for repair); the rest
// are the stored bytes.
#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Fuzz/FuzzArchiveDisk.h"
#include "Fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace {

size_t s_allocLimit;
FuzzScratch s_scratch;

bool TrapLargeAllocation(size_t bytes) {
    if (bytes > s_allocLimit)
        __builtin_trap();
    return false;
}

using Disk = FuzzArchiveDisk;

void WaitIdle(ExeArchiveMgr* mgr) {
    for (;;) {
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        if (!state.dirty && state.writeState == 0)
            return;
        ExeSleep(1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExeIoInitialize();
    s_scratch.Make("ExeFileStream", "Qv.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (s_scratch.folder.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint32_t storedBytes = (uint32_t)size - 2;
    const uint32_t extraBytes = data[0] < storedBytes ? data[0] : storedBytes;
    const bool flip = data[1] & 1;
    const bool writable = data[1] & 2;

    // A fresh archive holding the stored bytes as file 1, stream 0.
    Disk disk;
    disk.archive = ExeArchiveOpen(0, true, disk.Io());
    if (!disk.archive)
        return 0;
    disk.RunAll();
    uint32_t index = 0;
    ExeArchiveWriteStream(disk.archive, 1, 0, &index, data + 2, storedBytes, extraBytes);
    disk.RunAll();
    uint32_t mftIndex = 0, streamSize = 0, streamExtra = 0;
    uint64_t streamOffset = 0;
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(disk.archive, &list);
    for (const ExeArchiveListRecord& r : list)
        if (r.lowestId == 1)
            streamOffset = r.offset;
    ExeArchiveGetStreamInfo(disk.archive, 1, 0, &mftIndex, &streamSize, &streamExtra);
    uint64_t logicalEnd = 0;
    ExeArchiveClose(disk.archive, &logicalEnd);
    disk.archive = nullptr;
    if (flip && streamSize && streamOffset + storedBytes <= disk.image.size())
        disk.image[streamOffset + storedBytes / 2] ^= 0x20;

    if (!s_scratch.Write(disk.image.data(), disk.image.size()))
        return 0;
    const char16_t* path = s_scratch.path;

    // What the input justifies: the archive's own tables, and a decoded stream no larger
    // than the format lets its bytes expand to, twice over for its text conversion.
    const uint64_t decoded = 2 * CmpDecompressBound((uint32_t)size) + 4096;
    s_allocLimit = (size_t)std::max<uint64_t>((8u << 20) + 64 * size, decoded);
    static const ExeHeapTestSeam seam = {false, false, TrapLargeAllocation};
    ExeHeapSetTestSeam(&seam);
    uint32_t error = 0;
    ExeArchiveMgr* mgr = ExeFileArchiveOpen(path, writable ? EXE_FILE_OPEN_WRITE : 0u, &error, nullptr);
    if (mgr) {
        uint32_t opened = 0;
        if (ExeFileOpen(mgr, 1, 0, 1, &opened)) {
            uint32_t bytes = 0;
            void* locked = ExeFileLock(mgr, 1, 0, &bytes);
            // A corrupt stream is empty; anything else is fully readable.
            if (ExeFileIsCorrupt(mgr, 1, 0) && bytes)
                __builtin_trap();
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < bytes; ++i)
                sum = sum + ((const uint8_t*)locked)[i];
            if (locked) {
                void* text = ExeFileLockText(locked, bytes, &bytes);
                if (text)
                    ExeFileUnlock(text);
            }
            ExeFileClose(mgr, 1, 0, &opened);
        }
        WaitIdle(mgr);
        ExeFileArchiveRelease(mgr);
    }
    while (ExeFileIsPathOpen(path))
        ExeSleep(1);
    ExeHeapSetTestSeam(nullptr);
    unlink(s_scratch.posix.c_str());
    return 0;
}
