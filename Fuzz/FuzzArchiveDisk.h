// An in-memory disk for the archive engine, shared by the fuzz targets: reads are
// served at once, writes, flushes and markers are queued and run in order by RunAll,
// which reports flush and marker completions to the attached archive.
#pragma once

#include "Base/Rtl/Exe/ExeArchive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

struct FuzzArchiveDisk {
    std::vector<uint8_t> image;
    struct Request {
        int kind; // 0 write, 1 flush, 2 marker
        uint64_t offset;
        std::vector<uint8_t> data;
    };
    std::deque<Request> queue;
    ExeArchive* archive = nullptr;

    static FuzzArchiveDisk* Of(void* owner) { return (FuzzArchiveDisk*)owner; }
    void Put(uint64_t offset, const void* data, uint32_t bytes) {
        if (offset + bytes > (64u << 20))
            return; // the engine never asks for that much on inputs this small
        if (image.size() < offset + bytes)
            image.resize(offset + bytes);
        memcpy(image.data() + offset, data, bytes);
    }
    static bool ReadSync(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
        FuzzArchiveDisk* d = Of(owner);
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
    ExeArchiveIo Io(bool writable = true) {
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
