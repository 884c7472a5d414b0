// ArchiveBuilder: writes data archive images for tests, valid ones and broken ones,
// and a simulated disk on which the archive engine runs.
//
// The builder lays out its own bytes (header, streams, directory, MFT) with its own
// little-endian writer and checksums, so the engine's reader is checked against an
// independent writer. Hooks change entries or directory records before the checksums
// are computed, so that a test reaches the semantic checks behind them.
//
// The simulated device runs the engine's queued requests one at a time, in order, and
// keeps what a disk would: writes land in a volatile image, a completed flush makes
// everything before it durable, and a crash keeps or drops each write no completed
// flush covers. Any request or synchronous read can be made to fail.
#pragma once

#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using ArchiveBytes = std::vector<uint8_t>;

struct ArchiveBuilderStream {
    uint8_t stream;
    ArchiveBytes stored;     // payload and trailer
    uint16_t extraBytes = 0; // trailer length
};

struct ArchiveBuilderContent {
    std::vector<uint32_t> ids; // every id naming the content
    std::vector<ArchiveBuilderStream> streams;
};

class CArchiveBuilder {
public:
    // A content of one or more streams named by ids.
    void Add(std::vector<uint32_t> ids, std::vector<ArchiveBuilderStream> streams);
    // A one-stream content of raw bytes.
    void AddFile(uint32_t id, uint8_t stream, const ArchiveBytes& data);

    // Writes header, streams, directory and MFT into image (grown as needed).
    void Build(ArchiveBytes* image) const;
    ArchiveBytes Build() const {
        ArchiveBytes image;
        Build(&image);
        return image;
    }

    // Layout and identity.
    uint32_t m_blockSize = ARCHIVE_BLOCK_SIZE;
    uint32_t m_generation = 1;
    uint32_t m_headerFlags = 0;
    uint64_t m_dataStart = 0; // 0: the block after the header
    uint64_t m_dirOffset = 0; // 0: the block after the streams
    uint64_t m_mftOffset = 0; // 0: the block after the directory
    uint32_t m_minEntries = ARCHIVE_MIN_ENTRIES;
    bool m_writeHeader = true;
    // Header overrides (applied after layout): the named MFT.
    bool m_overrideHeaderMft = false;
    uint64_t m_headerMftOffset = 0;
    uint32_t m_headerMftSize = 0;
    // Extra bytes written after the MFT's entries and counted in its size (a size that
    // is not a multiple of 24).
    uint32_t m_mftExtraBytes = 0;
    // Hooks run before the checksums: the entries (descriptor included) and the
    // directory records.
    std::function<void(std::vector<ExeArchiveEntry>&)> m_editEntries;
    std::function<void(std::vector<ExeArchiveDirRecord>&)> m_editDirectory;

    // After Build: where things went.
    mutable uint64_t m_builtMftOffset = 0;
    mutable uint32_t m_builtMftSize = 0;
    mutable std::vector<uint32_t> m_builtFirstIndex; // per content

    std::vector<ArchiveBuilderContent> m_contents;
};

// The CRC the builder writes (the standard CRC-32).
uint32_t ArchiveTestCrc(const ArchiveBytes& bytes);
// A stored form whose trailer is the given records {length, type, payload}.
ArchiveBytes ArchiveTrailerRecord(uint16_t length, uint16_t type, const ArchiveBytes& payload = {});

// ---- the simulated device ------------------------------------------------------------
enum ArchiveRequestKind { REQUEST_WRITE, REQUEST_FLUSH, REQUEST_MARKER };

struct ArchiveRequest {
    ArchiveRequestKind kind;
    uint64_t offset;
    ArchiveBytes data;
    size_t serial; // position in the order of all requests queued on the device
};

class CArchiveSimDevice {
public:
    explicit CArchiveSimDevice(const ArchiveBytes& image = {});

    // The procedures for ExeArchiveOpen; writable false leaves the write side out.
    ExeArchiveIo Io(bool writable);
    // Opens the archive over the device's image (and remembers it for completions).
    ExeArchive* Open(bool writable);
    void Close();

    // Runs the first queued request and forwards its completion; false when none.
    bool RunOne();
    // Runs until the queue is empty.
    void RunAll();
    size_t Queued() const { return m_queue.size(); }

    // The file as a crash would leave it: the durable bytes plus each write no completed
    // flush covers, kept with probability keep (1 keeps all, 0 drops all).
    ArchiveBytes CrashImage(double keep, std::mt19937* rng) const;

    ExeArchive* m_archive = nullptr;
    ArchiveBytes m_image;   // every executed write
    ArchiveBytes m_durable; // what the last completed flush made safe
    struct Write {
        uint64_t offset;
        ArchiveBytes data;
    };
    std::vector<Write> m_unflushed;
    std::deque<ArchiveRequest> m_queue;
    size_t m_serial = 0;

    // Fault injection: a request for which failRequest is true completes with an error
    // (a failed write changes nothing); a synchronous read for which failRead is true
    // does not arrive.
    std::function<bool(const ArchiveRequest&)> m_failRequest;
    std::function<bool(uint64_t offset, uint32_t bytes)> m_failRead;
    // Sees every request as it is queued.
    std::function<void(const ArchiveRequest&)> m_onQueue;
    // Sees every request as it runs, with its result.
    std::function<void(const ArchiveRequest&, bool ok)> m_onRun;

    // Progress calls of the last open.
    std::vector<std::pair<uint32_t, uint32_t>> m_progress;

private:
    void Apply(ArchiveBytes* image, uint64_t offset, const ArchiveBytes& data) const;
    static void Flush(void* owner);
    static void Read(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    static bool ReadSync(void* owner, uint64_t offset, void* buffer, uint32_t bytes);
    static void Marker(void* owner);
    static void WriteAsync(void* owner, uint64_t offset, const void* data, uint32_t bytes);
    static bool WriteSync(void* owner, uint64_t offset, const void* data, uint32_t bytes);
    static void ProgressProc(uint32_t step, uint32_t total);
    void Queue(ArchiveRequestKind kind, uint64_t offset, const void* data, uint32_t bytes);
};

// What an archive holds: per file id, per stream, the stored bytes.
using ArchiveContents = std::map<uint32_t, std::map<uint8_t, ArchiveBytes>>;
// "" when a and b hold the same, else a short account of where they differ (for test
// messages that stay readable with large contents).
std::string ArchiveContentsDiff(const ArchiveContents& a, const ArchiveContents& b);

// Opens an image read-only and reads every stream of the ids 1 to maxId and of the ids
// the listing names (all of them, also after a bad one). False when the open fails, a
// stream's bytes do not match their CRC or the listing disagrees with the lookups (the
// first such message in *why).
bool ArchiveReadAll(const ArchiveBytes& image, ArchiveContents* contents, std::string* why = nullptr,
                    uint32_t maxId = 64, uint32_t maxStream = 255);
// The same for an archive already open on a simulated device (its reads run at once).
bool ArchiveReadOpened(ExeArchive* archive, ArchiveContents* contents, std::string* why = nullptr, uint32_t maxId = 64,
                       uint32_t maxStream = 255);

// Writes a valid 32-byte header (block size 512) naming the MFT at (mftOffset, mftSize).
void ArchiveWriteHeader(ArchiveBytes* image, uint64_t mftOffset, uint32_t mftSize, uint32_t flags = 0);

// The header tail of an image: the MFT it names and the flags.
struct ArchiveTail {
    uint64_t mftOffset;
    uint32_t mftSize;
    uint32_t flags;
};
ArchiveTail ArchiveReadTail(const ArchiveBytes& image);
// The generation of the MFT at offset (0 when there is none).
uint32_t ArchiveReadGeneration(const ArchiveBytes& image, uint64_t mftOffset);
