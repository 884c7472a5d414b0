// ArchiveBuilder: an independent writer of archive images and the simulated disk.
#include "Tests/Fixtures/ArchiveBuilder.h"

#include "Base/Rtl/Crc.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Grows the image with zeros up to at + n when needed and leaves bytes outside the range alone, so
// pieces may be written in any order: 8 bytes at 1024 into a 512-byte image give 1032 bytes, with
// 512 to 1023 zero.
void Put(ArchiveBytes* image, uint64_t at, const uint8_t* bytes, size_t n) {
    if (image->size() < at + n)
        image->resize(at + n, 0);
    memcpy(image->data() + at, bytes, n);
}

void Put32(uint8_t* p, uint32_t v) {
    // Lowest byte first whatever the host's order: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

void Put64(uint8_t* p, uint64_t v) {
    Put32(p, (uint32_t)v);
    Put32(p + 4, (uint32_t)(v >> 32));
}

uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // shift into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The builder's own entry writer: offset 8, size 4, extra 2, flags 1, stream 1, next 4, crc 4.
void PutEntry(uint8_t* p, const ExeArchiveEntry& e) {
    Put64(p, e.offset);
    Put32(p + 8, e.size);
    p[12] = (uint8_t)e.extraBytes;
    p[13] = (uint8_t)(e.extraBytes >> 8);
    p[14] = e.flags;
    p[15] = e.stream;
    Put32(p + 16, e.nextStream);
    Put32(p + 20, e.crc);
}

// A valid header: magic, size 32, the block size, the CRC of those 12 bytes, then the tail.
void PutHeader(ArchiveBytes* image, uint32_t block, uint64_t mftOffset, uint32_t mftSize, uint32_t flags) {
    uint8_t h[ARCHIVE_HEADER_BYTES] = {};
    Put32(h, ARCHIVE_MAGIC);
    Put32(h + 4, ARCHIVE_HEADER_BYTES);
    Put32(h + 8, block);
    // Only bytes 0 to 11 are summed, so the tail from byte 16 can name another MFT without
    // changing this CRC.
    Put32(h + 12, CrcCompute(0, h, 12));
    Put64(h + 16, mftOffset);
    Put32(h + 24, mftSize);
    Put32(h + 28, flags);
    Put(image, 0, h, sizeof(h));
}

// Rounds up to a multiple of block and keeps exact multiples: with 512, 32 gives 512, 512 stays
// 512 and 513 gives 1024.
uint64_t Up(uint64_t v, uint32_t block) {
    return (v + block - 1) / block * block;
}

} // namespace

uint32_t ArchiveTestCrc(const ArchiveBytes& bytes) {
    return CrcCompute(0, bytes.data(), (uint32_t)bytes.size());
}

// The length is written as given and not checked against the payload, so a test can declare a
// length that does not match.
ArchiveBytes ArchiveTrailerRecord(uint16_t length, uint16_t type, const ArchiveBytes& payload) {
    // Sized once and filled: GCC 12 takes an insert after a four-byte list for a copy
    // past its end.
    ArchiveBytes r(4 + payload.size());
    r[0] = (uint8_t)length;
    r[1] = (uint8_t)(length >> 8);
    r[2] = (uint8_t)type;
    r[3] = (uint8_t)(type >> 8);
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}

void CArchiveBuilder::Add(std::vector<uint32_t> ids, std::vector<ArchiveBuilderStream> streams) {
    m_contents.push_back(ArchiveBuilderContent{std::move(ids), std::move(streams)});
}

void CArchiveBuilder::AddFile(uint32_t id, uint8_t stream, const ArchiveBytes& data) {
    Add({id}, {ArchiveBuilderStream{stream, data, 0}});
}

// Places streams, directory and MFT in that order, each at a block boundary unless an offset is
// set. With the defaults and one 600-byte file, the stream goes to 512, the directory to 1536 and
// the MFT to 2048. The image is not cleared first, so building into a filled image overwrites only
// the ranges written here.
void CArchiveBuilder::Build(ArchiveBytes* image) const {
    const uint32_t block = m_blockSize;
    uint64_t at = m_dataStart ? m_dataStart : Up(ARCHIVE_HEADER_BYTES, block);

    // Entries: reserved ones, then each content's chain in order.
    std::vector<ExeArchiveEntry> entries(ARCHIVE_MIN_ENTRIES, ExeArchiveEntry{});
    std::vector<ExeArchiveDirRecord> dir;
    m_builtFirstIndex.clear();
    for (const ArchiveBuilderContent& c : m_contents) {
        uint32_t first = (uint32_t)entries.size();
        m_builtFirstIndex.push_back(first);
        for (size_t s = 0; s < c.streams.size(); ++s) {
            const ArchiveBuilderStream& st = c.streams[s];
            ExeArchiveEntry e = {};
            e.size = (uint32_t)st.stored.size();
            // An empty stream still gets an entry, but with offset 0 and no space in the image;
            // the write position does not move.
            e.offset = e.size ? at : 0;
            e.extraBytes = st.extraBytes;
            e.flags = s == 0 ? FLAG_ENTRY_USED | FLAG_FIRST_STREAM : FLAG_ENTRY_USED;
            e.stream = st.stream;
            // This entry is not pushed yet, so its own index is entries.size() and the next
            // stream's is one more; 0 ends the chain.
            e.nextStream = s + 1 < c.streams.size() ? (uint32_t)entries.size() + 1 : 0;
            e.crc = ArchiveTestCrc(st.stored);
            if (e.size) {
                Put(image, at, st.stored.data(), st.stored.size());
                at = Up(at + e.size, block);
            }
            entries.push_back(e);
        }
        // All ids of a content point to the entry of its first stream. Records keep the order of
        // the Add calls, unsorted and with duplicates left in.
        for (uint32_t id : c.ids)
            dir.push_back(ExeArchiveDirRecord{id, first});
    }
    while (entries.size() < m_minEntries)
        entries.push_back(ExeArchiveEntry{});
    // A smaller minimum cuts the table to exactly that many entries, content entries included,
    // while their stream bytes and directory records stay. The size checks below exist for such
    // short tables.
    if (m_minEntries < ARCHIVE_MIN_ENTRIES)
        entries.resize(m_minEntries);

    // Runs before the records are serialized, so records added or removed here also change the
    // directory's size and CRC.
    if (m_editDirectory)
        m_editDirectory(dir);
    ArchiveBytes dirBytes(dir.size() * 8);
    for (size_t i = 0; i < dir.size(); ++i) {
        Put32(&dirBytes[i * 8], dir[i].fileId);
        Put32(&dirBytes[i * 8 + 4], dir[i].mftIndex);
    }
    auto reserved = [](ExeArchiveEntry* e) {
        e->extraBytes = 0;
        e->flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
        e->stream = 0;
        e->nextStream = 0;
    };
    if (entries.size() > INDEX_DIRECTORY) {
        reserved(&entries[INDEX_HEADER]);
        entries[INDEX_HEADER].size = ARCHIVE_HEADER_BYTES;
        reserved(&entries[INDEX_DIRECTORY]);
        if (!dirBytes.empty()) {
            // A directory at a fixed offset does not move the layout: the position after the
            // streams is restored, and the MFT goes there unless it has an offset of its own.
            uint64_t end = at;
            if (m_dirOffset)
                at = m_dirOffset;
            entries[INDEX_DIRECTORY].offset = at;
            entries[INDEX_DIRECTORY].size = (uint32_t)dirBytes.size();
            entries[INDEX_DIRECTORY].crc = ArchiveTestCrc(dirBytes);
            Put(image, at, dirBytes.data(), dirBytes.size());
            at = m_dirOffset ? end : Up(at + dirBytes.size(), block);
        }
    }
    uint64_t mftOffset = m_mftOffset ? m_mftOffset : at;
    // Taken before the entry hook runs. If the hook changes the number of entries, the header and
    // m_builtMftSize still carry this size.
    uint32_t mftSize = (uint32_t)entries.size() * ARCHIVE_ENTRY_BYTES + m_mftExtraBytes;
    if (entries.size() > INDEX_MFT) {
        reserved(&entries[INDEX_MFT]);
        entries[INDEX_MFT].offset = mftOffset;
        entries[INDEX_MFT].size = mftSize;
    }
    // Descriptor: signature, generation, zero, count, 8 zero bytes.
    uint8_t d[ARCHIVE_ENTRY_BYTES] = {};
    Put32(d, SIGNATURE);
    Put32(d + 4, m_generation);
    Put32(d + 12, (uint32_t)entries.size());
    ExeArchiveEntry descriptor;
    // The descriptor shares the 24-byte entry layout, so its values are spread over the entry
    // fields that PutEntry writes to the same bytes: signature and generation form the offset, and
    // the count at byte 12 is split over extraBytes, flags and stream. A count of 70000 (0x11170)
    // gives 0x1170, 1 and 0.
    descriptor.offset = (uint64_t)Get32(d) | (uint64_t)Get32(d + 4) << 32;
    descriptor.size = 0;
    descriptor.extraBytes = (uint16_t)entries.size();
    descriptor.flags = (uint8_t)(entries.size() >> 16);
    descriptor.stream = (uint8_t)(entries.size() >> 24);
    descriptor.nextStream = 0;
    descriptor.crc = 0;
    entries[INDEX_DESCRIPTOR] = descriptor;
    // Last chance to change entries, after the descriptor and reserved entries are filled in and
    // before the table is summed, so an edited table still has a matching checksum.
    if (m_editEntries)
        m_editEntries(entries);

    // The extra bytes stay zero at the end; they count in the size but not in the checksum.
    ArchiveBytes mft(entries.size() * ARCHIVE_ENTRY_BYTES + m_mftExtraBytes, 0);
    for (size_t i = 0; i < entries.size(); ++i)
        PutEntry(&mft[i * ARCHIVE_ENTRY_BYTES], entries[i]);
    // The checksum: entries 0 to 2, then 4 on; entry 3 holds it.
    uint32_t crc = CrcCompute(0, mft.data(), std::min<uint32_t>(3, (uint32_t)entries.size()) * ARCHIVE_ENTRY_BYTES);
    if (entries.size() > 4)
        crc =
            CrcCompute(crc, mft.data() + 4 * ARCHIVE_ENTRY_BYTES, (uint32_t)(entries.size() - 4) * ARCHIVE_ENTRY_BYTES);
    // Written after the entries are serialized, so it replaces any CRC the hook gave entry 3. The
    // field is at byte 3 * 24 + 20 = 92 of the table.
    if (entries.size() > INDEX_MFT)
        Put32(&mft[INDEX_MFT * ARCHIVE_ENTRY_BYTES + 20], crc);
    Put(image, mftOffset, mft.data(), mft.size());
    m_builtMftOffset = mftOffset;
    m_builtMftSize = mftSize;

    // Without a header the image's first bytes stay as they were, so a further MFT can be added to
    // an image while its header still names the earlier one. The override changes only what the
    // header names, not the MFT's own entry or the m_built values.
    if (m_writeHeader)
        PutHeader(image, block, m_overrideHeaderMft ? m_headerMftOffset : mftOffset,
                  m_overrideHeaderMft ? m_headerMftSize : mftSize, m_headerFlags);
}

// ---- the simulated device ------------------------------------------------------------------
CArchiveSimDevice::CArchiveSimDevice(const ArchiveBytes& image) : m_image(image), m_durable(image) {}

// The callbacks get the device back through owner, so the device must stay at its address while
// the archive is open.
ExeArchiveIo CArchiveSimDevice::Io(bool writable) {
    ExeArchiveIo io = {};
    io.owner = this;
    io.readProc = Read;
    io.readSyncProc = ReadSync;
    io.progressProc = ProgressProc;
    if (writable) {
        io.flushProc = Flush;
        io.markerProc = Marker;
        io.writeProc = WriteAsync;
        io.writeSyncProc = WriteSync;
    }
    return io;
}

namespace {
// The progress callback has no owner argument, so the device being opened is kept here for the
// length of the open call. Two devices must not open at the same time on different threads.
CArchiveSimDevice* s_progressDevice;
}

ExeArchive* CArchiveSimDevice::Open(bool writable) {
    m_progress.clear();
    s_progressDevice = this;
    m_archive = ExeArchiveOpen(m_image.size(), writable, Io(writable));
    s_progressDevice = nullptr;
    return m_archive;
}

// Requests still queued are not dropped; they can run later, and RunOne then skips the completions
// because m_archive is null.
void CArchiveSimDevice::Close() {
    if (m_archive)
        ExeArchiveClose(m_archive, nullptr);
    m_archive = nullptr;
}

void CArchiveSimDevice::ProgressProc(uint32_t step, uint32_t total) {
    if (s_progressDevice)
        s_progressDevice->m_progress.emplace_back(step, total);
}

void CArchiveSimDevice::Apply(ArchiveBytes* image, uint64_t offset, const ArchiveBytes& data) const {
    Put(image, offset, data.data(), data.size());
}

// Copies the data, so the caller's buffer need not live until the request runs. The hook is called
// before the request joins the queue, so Queued() does not count it yet.
void CArchiveSimDevice::Queue(ArchiveRequestKind kind, uint64_t offset, const void* data, uint32_t bytes) {
    ArchiveRequest r;
    r.kind = kind;
    r.offset = offset;
    if (bytes)
        r.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    r.serial = m_serial++;
    if (m_onQueue)
        m_onQueue(r);
    m_queue.push_back(std::move(r));
}

void CArchiveSimDevice::Flush(void* owner) {
    ((CArchiveSimDevice*)owner)->Queue(REQUEST_FLUSH, 0, nullptr, 0);
}

void CArchiveSimDevice::Marker(void* owner) {
    ((CArchiveSimDevice*)owner)->Queue(REQUEST_MARKER, 0, nullptr, 0);
}

void CArchiveSimDevice::WriteAsync(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ((CArchiveSimDevice*)owner)->Queue(REQUEST_WRITE, offset, data, bytes);
}

// Takes effect at once, ahead of requests already queued. It uses up a serial number even when it
// fails, and m_onQueue and m_onRun do not see it. The write still counts as unflushed, so a crash
// can lose it.
bool CArchiveSimDevice::WriteSync(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    CArchiveSimDevice* d = (CArchiveSimDevice*)owner;
    ArchiveRequest r = {REQUEST_WRITE, offset, ArchiveBytes((const uint8_t*)data, (const uint8_t*)data + bytes),
                        d->m_serial++};
    if (d->m_failRequest && d->m_failRequest(r))
        return false;
    d->Apply(&d->m_image, offset, r.data);
    d->m_unflushed.push_back(Write{offset, r.data});
    return true;
}

void CArchiveSimDevice::Read(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ReadSync(owner, offset, buffer, bytes);
}

bool CArchiveSimDevice::ReadSync(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    CArchiveSimDevice* d = (CArchiveSimDevice*)owner;
    if (d->m_failRead && d->m_failRead(offset, bytes))
        return false;
    // Bytes past the end of the image read as zero: 512 bytes at offset 900 of a 1000-byte image
    // give 100 stored bytes and 412 zeros. The offset test below also keeps the size subtraction
    // from wrapping. An injected failure returns earlier and leaves the buffer untouched.
    memset(buffer, 0, bytes);
    if (offset < d->m_image.size())
        memcpy(buffer, d->m_image.data() + offset, std::min<uint64_t>(bytes, d->m_image.size() - offset));
    return true;
}

bool CArchiveSimDevice::RunOne() {
    if (m_queue.empty())
        return false;
    // Taken off the queue before it runs, because a completion may call back into the device and
    // queue more requests.
    ArchiveRequest r = std::move(m_queue.front());
    m_queue.pop_front();
    bool ok = !(m_failRequest && m_failRequest(r));
    // Called before the request takes effect, so the hook still sees the old m_image and
    // m_durable.
    if (m_onRun)
        m_onRun(r, ok);
    switch (r.kind) {
        case REQUEST_WRITE:
            // A write that succeeds is not reported to the archive; only a failed one is.
            if (ok) {
                Apply(&m_image, r.offset, r.data);
                m_unflushed.push_back(Write{r.offset, r.data});
            } else if (m_archive) {
                ExeArchiveOnIoComplete(m_archive, NOTIFY_FILE_WRITE, false);
            }
            break;
        case REQUEST_FLUSH:
            if (ok) {
                // Covers every write executed so far, synchronous ones included, but none still
                // waiting in the queue. A failed flush leaves the unflushed list as it is.
                m_durable = m_image;
                m_unflushed.clear();
            }
            if (m_archive)
                ExeArchiveOnIoComplete(m_archive, NOTIFY_FILE_FLUSH, ok);
            break;
        case REQUEST_MARKER:
            // A marker changes no data. Its completion tells the archive that everything queued
            // before it has run.
            if (m_archive)
                ExeArchiveOnIoComplete(m_archive, NOTIFY_FILE_MARKER, ok);
            break;
    }
    return true;
}

// Also runs requests that completions add meanwhile, so it ends only once they stop queueing more.
void CArchiveSimDevice::RunAll() {
    while (RunOne()) {
    }
}

ArchiveBytes CArchiveSimDevice::CrashImage(double keep, std::mt19937* rng) const {
    ArchiveBytes image = m_durable;
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    for (const Write& w : m_unflushed) {
        // Each write is kept or dropped whole, and kept ones are applied in their original order,
        // so the later of two overlapping writes wins. rng is used only for keep strictly between
        // 0 and 1 and may be null otherwise; the same seed gives the same image.
        bool kept = keep >= 1.0 ? true : keep <= 0.0 ? false : coin(*rng) < keep;
        if (kept)
            Apply(&image, w.offset, w.data);
    }
    return image;
}

// ---- reading an image back ----------------------------------------------------------------------
bool ArchiveReadAll(const ArchiveBytes& image, ArchiveContents* contents, std::string* why, uint32_t maxId,
                    uint32_t maxStream) {
    CArchiveSimDevice device(image);
    ExeArchive* archive = device.Open(false);
    if (!archive) {
        contents->clear();
        if (why)
            *why = "the archive did not open";
        return false;
    }
    bool ok = ArchiveReadOpened(archive, contents, why, maxId, maxStream);
    // The device is local, so the archive must be closed before it goes out of scope.
    ExeArchiveClose(archive, nullptr);
    return ok;
}

bool ArchiveReadOpened(ExeArchive* archive, ArchiveContents* contents, std::string* why, uint32_t maxId,
                       uint32_t maxStream) {
    std::string local;
    std::string& reason = why ? *why : local;
    contents->clear();
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(archive, &list);
    std::set<uint32_t> ids;
    // A set, so an id that is both in the range and in the listing is read once.
    for (uint32_t id = 1; id <= maxId; ++id)
        ids.insert(id);
    for (const ExeArchiveListRecord& r : list) {
        ids.insert(r.lowestId);
        ids.insert(r.highestId);
    }
    bool ok = true;
    for (uint32_t id : ids) {
        // The counter is wider than a stream number; as a uint8_t it would wrap after 255 and
        // never pass the default maxStream.
        for (uint32_t s = 0; s <= maxStream; ++s) {
            uint32_t index, size, extra;
            if (!ExeArchiveGetStreamInfo(archive, id, (uint8_t)s, &index, &size, &extra))
                continue;
            ArchiveBytes bytes(size);
            uint32_t crc = 0;
            // An empty stream is not read; its crc stays 0, which is the CRC-32 of no bytes, so it
            // passes the check.
            if (size)
                ExeArchiveReadStream(archive, index, bytes.data(), &crc);
            if (ArchiveTestCrc(bytes) != crc && ok) {
                reason = "file " + std::to_string(id) + " stream " + std::to_string(s) + " fails its CRC";
                ok = false;
            }
            (*contents)[id][(uint8_t)s] = bytes;
        }
    }
    // Every listed stream is reachable through the content's highest id.
    for (const ExeArchiveListRecord& r : list) {
        // Looks only at what the loop above collected, so a listed stream numbered above maxStream
        // is reported as not found.
        auto f = contents->find(r.highestId);
        if (f == contents->end() || !f->second.count(r.stream)) {
            reason = "listed stream of " + std::to_string(r.highestId) + " not found";
            ok = false;
        }
    }
    return ok;
}

// Replaces only the first 32 bytes, which lets a test point an existing image at another MFT.
void ArchiveWriteHeader(ArchiveBytes* image, uint64_t mftOffset, uint32_t mftSize, uint32_t flags) {
    PutHeader(image, ARCHIVE_BLOCK_SIZE, mftOffset, mftSize, flags);
}

std::string ArchiveContentsDiff(const ArchiveContents& a, const ArchiveContents& b) {
    std::string diff;
    auto note = [&](const std::string& what) {
        // The limit is tested before adding, so the text can pass 400 characters by one note;
        // later notes are dropped.
        if (diff.size() < 400)
            diff += (diff.empty() ? "" : ", ") + what;
    };
    for (const auto& [id, streams] : a) {
        auto other = b.find(id);
        if (other == b.end()) {
            note("id " + std::to_string(id) + " only in the first");
            continue;
        }
        for (const auto& [stream, bytes] : streams) {
            auto s = other->second.find(stream);
            if (s == other->second.end())
                note("id " + std::to_string(id) + " stream " + std::to_string(stream) + " only in the first");
            else if (s->second != bytes)
                note("id " + std::to_string(id) + " stream " + std::to_string(stream) + " differs");
        }
        for (const auto& [stream, bytes] : other->second)
            if (!streams.count(stream))
                note("id " + std::to_string(id) + " stream " + std::to_string(stream) + " only in the second");
    }
    for (const auto& [id, streams] : b)
        if (!a.count(id))
            note("id " + std::to_string(id) + " only in the second");
    return diff;
}

// Reads the fields where PutHeader puts them without checking magic or CRC; an image shorter than
// a header gives all zeros.
ArchiveTail ArchiveReadTail(const ArchiveBytes& image) {
    ArchiveTail t = {0, 0, 0};
    if (image.size() < ARCHIVE_HEADER_BYTES)
        return t;
    t.mftOffset = (uint64_t)Get32(&image[16]) | (uint64_t)Get32(&image[20]) << 32;
    t.mftSize = Get32(&image[24]);
    t.flags = Get32(&image[28]);
    return t;
}

uint32_t ArchiveReadGeneration(const ArchiveBytes& image, uint64_t mftOffset) {
    // The signature and generation must lie within the image. An MFT built with generation 0
    // cannot be told from a missing one.
    if (mftOffset + 16 > image.size() || Get32(&image[mftOffset]) != SIGNATURE)
        return 0;
    return Get32(&image[mftOffset + 4]);
}
