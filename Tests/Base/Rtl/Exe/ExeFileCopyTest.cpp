// Tests of the archive copy between two real archives laid out by the archive builder:
// only missing streams travel, byte for byte in their stored form; a content's ids
// switch to it only after its last stream in file order; streams the destination already
// held stay in the committed content; cancelling keeps the destination's contents and
// still publishes; write-back always comes back on; while a copy runs, the I/O queued
// by it and by every other archive user stays within about 64 MiB.
#include "Base/Rtl/Exe/ExeFile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ExeFileCopyTestLocal {

namespace {

constexpr uint32_t kTemp = 0x80000000;

std::string Text(size_t bytes, unsigned seed) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        s[i] = (char)('a' + (i / (3 + seed)) % 7);
    return s;
}

// The stream's stored form as the file layer would write it (compressed with its
// trailer when that pays).
ArchiveBuilderStream Stored(uint8_t stream, const std::string& text) {
    ArchiveBuilderStream s;
    s.stream = stream;
    s.stored.resize(text.size());
    uint16_t extra = 0;
    s.stored.resize(ExeArchiveBuildStoredForm(s.stored.data(), text.data(), (uint32_t)text.size(), &extra));
    s.extraBytes = extra;
    return s;
}
ArchiveBuilderStream Raw(uint8_t stream, const std::string& text) {
    return {stream, ArchiveBytes(text.begin(), text.end()), 0};
}

void Write(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, const std::string& data, uint32_t flags = 0) {
    uint32_t opened = 0;
    ExeFileWrite(mgr, fileId, stream, data.data(), (uint32_t)data.size(), flags, &opened);
    ExeFileClose(mgr, fileId, stream, &opened);
}

// The listed record of (id, stream), or a record of size 0.
ExeArchiveListRecord Listed(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    uint32_t lowest = 0, highest = 0;
    if (ExeFileGetIdRange(mgr, fileId, &lowest, &highest)) {
        TArray<ExeArchiveListRecord> list;
        ExeFileListFiles(mgr, &list);
        for (const ExeArchiveListRecord& r : list)
            if (r.lowestId == lowest && r.highestId == highest && r.stream == stream)
                return r;
    }
    return ExeArchiveListRecord{};
}

// The streams present under an id.
std::set<uint8_t> StreamsOf(ExeArchiveMgr* mgr, uint32_t fileId) {
    std::set<uint8_t> streams;
    for (unsigned s = 0; s < 8; ++s)
        if (ExeFileExists(mgr, fileId, (uint8_t)s))
            streams.insert((uint8_t)s);
    return streams;
}

using ProgressFn = std::function<bool(uint64_t, uint64_t)>;
bool ProgressThunk(void* param, uint64_t done, uint64_t total) {
    return (*(ProgressFn*)param)(done, total);
}

// Source: content {10, 11} of three compressed streams laid out in the file in the
// order 2, 0, 1, and content {20}. Destination: its own contents {20} and {30}.
const unsigned kFileOrder[3] = {2, 0, 1};
std::string SourceText(unsigned stream) {
    return Text(3000 + 500 * stream, stream);
}
CArchiveBuilder SourceArchive() {
    CArchiveBuilder b;
    std::vector<ArchiveBuilderStream> streams;
    for (unsigned s : kFileOrder)
        streams.push_back(Stored((uint8_t)s, SourceText(s)));
    b.Add({10, 11}, streams);
    b.Add({20}, {Stored(0, Text(800, 9))});
    return b;
}
CArchiveBuilder DestinationArchive() {
    CArchiveBuilder b;
    b.Add({20}, {Raw(0, "destination twenty")});
    b.Add({30}, {Raw(0, "destination thirty")});
    return b;
}

// ---- the stalled disk --------------------------------------------------------------------
// The platform's two I/O workers are plugged: each takes a write of kPlugBytes to a file
// of its own and holds it while the gate is closed. Nothing queued after them runs, so
// every read and write queued meanwhile stays in flight. (Each plug has a file to
// itself: a worker waiting for a file that the other holds would hold up the queue.)
constexpr uint32_t kPlugBytes = 4097;
std::atomic<bool> s_gateClosed{false};
std::atomic<int> s_plugged{0};
void GateTrace(uint32_t code, uint64_t, uint32_t bytes) {
    if (code != NOTIFY_FILE_WRITE || bytes != kPlugBytes)
        return;
    ++s_plugged;
    while (s_gateClosed.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --s_plugged;
}

class CPluggedWorkers {
public:
    // Closes the gate and waits until both workers hold a plug. A worker may sleep
    // through the wake-up of a plug queued while it was finishing other work; another
    // plug wakes it (plugs left over run once the gate opens).
    void Plug() {
        s_gateClosed = true;
        while (s_plugged < 2) {
            AddPlug();
            for (int i = 0; i < 50 && s_plugged < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Unplug() {
        s_gateClosed = false;
        for (ExeStandaloneFile* file : m_files)
            ExeFileStandaloneRelease(file);
        m_files.clear();
    }
    ~CPluggedWorkers() { Unplug(); }

private:
    void AddPlug() {
        std::string plug(kPlugBytes, 'p');
        uint32_t error = 0;
        std::u16string path = Wide(TestTempDir() + "/Plug" + std::to_string(m_count++));
        ExeStandaloneFile* file = ExeFileStandaloneOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        ExeFileStandaloneWrite(file, plug.data(), kPlugBytes, false);
        m_files.push_back(file);
    }

    std::vector<ExeStandaloneFile*> m_files;
    int m_count = 0;
};

// Another archive user: queues raw writes of kPiece bytes to its own archive on a thread.
class CBulkWriter {
public:
    static constexpr uint32_t kPiece = 4u << 20;
    static constexpr unsigned kPieces = 24; // 96 MiB, well past the copy's limit

    void Start(ExeArchiveMgr* mgr, uint32_t firstId) {
        m_thread = std::thread([this, mgr, firstId] {
            std::string piece(kPiece, 'w');
            for (unsigned i = 0; i < kPieces; ++i) {
                Write(mgr, firstId + i, 0, piece, EXE_FILE_WRITE_RAW);
                m_queued += kPiece;
            }
            m_finished = true;
        });
        m_started = true;
    }
    // The bytes queued once the writer has finished or has queued nothing more for a
    // while (held back). A slow machine can only make the count smaller.
    uint64_t QueuedWhenHeld() {
        while (!m_started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint64_t last = m_queued;
        auto quietSince = std::chrono::steady_clock::now();
        while (!m_finished && std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(1500)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_queued != last) {
                last = m_queued;
                quietSince = std::chrono::steady_clock::now();
            }
        }
        return m_queued;
    }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
    std::atomic<uint64_t> m_queued{0};
    std::thread m_thread;
};

class ExeFileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_srcPath = Wide(TestTempDir() + "/Src.dat");
        m_dstPath = Wide(TestTempDir() + "/Dst.dat");
    }
    void TearDown() override {
        s_gateClosed = false;
        while (s_plugged)
            ExeSleep(1);
        W9xFileSetTrace(nullptr);
        W9xFileInjectFault(nullptr);
        Close(m_src, m_srcPath);
        Close(m_dst, m_dstPath);
    }
    static ExeArchiveMgr* Open(const std::u16string& path) {
        uint32_t error = 0;
        return ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
    }
    static void Close(ExeArchiveMgr*& mgr, const std::u16string& path) {
        if (mgr)
            ExeFileArchiveRelease(mgr);
        mgr = nullptr;
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    // Writes both images to disk and opens them.
    void Start(const CArchiveBuilder& src, const CArchiveBuilder& dst) {
        ArchiveBytes srcImage = src.Build(), dstImage = dst.Build();
        ASSERT_TRUE(TestWriteFile(TestTempDir() + "/Src.dat", std::string(srcImage.begin(), srcImage.end())));
        ASSERT_TRUE(TestWriteFile(TestTempDir() + "/Dst.dat", std::string(dstImage.begin(), dstImage.end())));
        m_src = Open(m_srcPath);
        m_dst = Open(m_dstPath);
        ASSERT_TRUE(m_src && m_dst);
        WaitPublished(m_src);
        WaitPublished(m_dst);
    }
    void MakeArchives() { Start(SourceArchive(), DestinationArchive()); }
    void Reopen() {
        WaitPublished(m_dst);
        Close(m_dst, m_dstPath);
        m_dst = Open(m_dstPath);
        ASSERT_TRUE(m_dst);
    }
    bool Copy(ProgressFn fn) {
        TArray<ExeArchiveListRecord> list;
        ExeFileListFiles(m_src, &list);
        bool canceled = true;
        ExeFileCopy(m_src, m_dst, &list, ProgressThunk, &fn, &canceled);
        return canceled;
    }
    void ExpectDestinationOwnContents() {
        EXPECT_EQ(ReadStream(m_dst, 20, 0), "destination twenty");
        EXPECT_EQ(ReadStream(m_dst, 30, 0), "destination thirty");
    }
    void ExpectWriteBackOn() {
        ExeArchiveState state;
        ExeFileArchiveGetState(m_dst, &state);
        EXPECT_TRUE(state.autoWriteBack);
    }

    std::u16string m_srcPath, m_dstPath;
    ExeArchiveMgr* m_src = nullptr;
    ExeArchiveMgr* m_dst = nullptr;
};

TEST_F(ExeFileCopyTest, CopiesOnlyMissingStreamsByteForByteInStoredForm) {
    MakeArchives();
    uint64_t lastDone = 0, lastTotal = 0;
    EXPECT_FALSE(Copy([&](uint64_t done, uint64_t total) {
        EXPECT_GT(done, lastDone);
        lastDone = done;
        lastTotal = total;
        return true;
    }));
    EXPECT_EQ(lastDone, lastTotal);
    ExpectWriteBackOn();
    Reopen();

    // The stored bytes in the destination's file are the builder's, trailer included.
    std::string dstFile;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/Dst.dat", &dstFile));
    for (uint8_t s = 0; s < 3; ++s) {
        ArchiveBuilderStream stored = Stored(s, SourceText(s));
        ASSERT_NE(stored.extraBytes, 0) << "the fixture's streams are compressed";
        ExeArchiveListRecord rec = Listed(m_dst, 10, s);
        ASSERT_EQ(rec.size, stored.stored.size());
        ASSERT_LE(rec.offset + rec.size, dstFile.size());
        EXPECT_EQ(dstFile.substr(rec.offset, rec.size), std::string(stored.stored.begin(), stored.stored.end()));
        for (uint32_t id : {10u, 11u})
            EXPECT_EQ(ReadStream(m_dst, id, s), SourceText(s));
        EXPECT_FALSE(ExeFileExists(m_dst, 11 | kTemp, s));
    }
    // (20, 0) exists on both sides: the destination keeps its own.
    ExpectDestinationOwnContents();
}

// A source stream whose trailer claims a size its payload could never decode to
// would read corrupt: it is not spread into the destination, and the rest of its
// content still arrives and is committed.
TEST_F(ExeFileCopyTest, StreamsWhoseTrailersCannotDecodeAreNotCopied) {
    CArchiveBuilder src;
    src.Add({40}, {Stored(0, SourceText(0)), ArchiveBuilderStream{1, {0x08, 0, 0x01, 0x80, 0xc0, 0x17, 0, 0x40}, 8}});
    Start(src, DestinationArchive());
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    Reopen();
    EXPECT_EQ(ReadStream(m_dst, 40, 0), SourceText(0));
    EXPECT_FALSE(ExeFileExists(m_dst, 40, 1));
    EXPECT_FALSE(ExeFileExists(m_dst, 40 | kTemp, 0));
    ExeArchiveState state;
    ExeFileArchiveGetState(m_dst, &state);
    EXPECT_EQ(0u, state.headerFlags & HEADER_FLAG_CORRUPT);
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, NothingMissingCopiesNothingAndReenablesWriteBack) {
    MakeArchives();
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    WaitPublished(m_dst);
    // A second copy finds every (lowest id, stream) present.
    bool called = false;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
    ExpectWriteBackOn();
    ExpectDestinationOwnContents();
}

TEST_F(ExeFileCopyTest, ContentVisibleUnderItsIdsOnlyAfterItsLastStreamInFileOrder) {
    MakeArchives();
    std::set<uint8_t> copied;
    unsigned calls = 0;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        // The streams arrive in file order, each under the temporary id only.
        EXPECT_LT(calls, 3u);
        if (calls < 3)
            copied.insert((uint8_t)kFileOrder[calls]);
        ++calls;
        EXPECT_EQ(StreamsOf(m_dst, 11 | kTemp), copied);
        EXPECT_TRUE(StreamsOf(m_dst, 10).empty());
        EXPECT_TRUE(StreamsOf(m_dst, 11).empty());
        // The destination publishes once, at the end.
        ExeArchiveState state;
        ExeFileArchiveGetState(m_dst, &state);
        EXPECT_FALSE(state.autoWriteBack);
        return true;
    }));
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(StreamsOf(m_dst, 10), (std::set<uint8_t>{0, 1, 2}));
    EXPECT_EQ(StreamsOf(m_dst, 11), (std::set<uint8_t>{0, 1, 2}));
    EXPECT_TRUE(StreamsOf(m_dst, 11 | kTemp).empty());
}

TEST_F(ExeFileCopyTest, CancelAtFirstProgressKeepsContentsAndPublishesTheTemporaryOne) {
    MakeArchives();
    EXPECT_TRUE(Copy([](uint64_t, uint64_t) { return false; }));
    ExpectWriteBackOn();
    Reopen();
    ExpectDestinationOwnContents();
    EXPECT_TRUE(StreamsOf(m_dst, 10).empty());
    // The first stream in file order, under the temporary id.
    EXPECT_EQ(StreamsOf(m_dst, 11 | kTemp), (std::set<uint8_t>{(uint8_t)kFileOrder[0]}));
    EXPECT_EQ(ReadStream(m_dst, 11 | kTemp, (uint8_t)kFileOrder[0]), SourceText(kFileOrder[0]));
}

TEST_F(ExeFileCopyTest, IdOfAnOlderContentSwitchesToTheCopiedOne) {
    // The destination's id 11 names an older content of its own, id 12 a link to it.
    CArchiveBuilder dst = DestinationArchive();
    dst.Add({11, 12}, {Raw(0, "old eleven")});
    Start(SourceArchive(), dst);
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    for (uint32_t id : {10u, 11u})
        EXPECT_EQ(ReadStream(m_dst, id, 0), SourceText(0));
    EXPECT_EQ(ReadStream(m_dst, 12, 0), "old eleven");
    ExpectDestinationOwnContents();
}

// The old content's range ends at the copied content's highest id, so clearing that
// range reaches the id whose temporary id holds the copy: the copy must survive it.
TEST_F(ExeFileCopyTest, CommitKeepsTheCopyWhenTheOldContentEndsAtTheSameId) {
    CArchiveBuilder dst = DestinationArchive();
    dst.Add({10, 11}, {Raw(5, "old five")});
    Start(SourceArchive(), dst);
    EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
    Reopen();
    for (uint32_t id : {10u, 11u})
        for (uint8_t s = 0; s < 3; ++s)
            EXPECT_EQ(ReadStream(m_dst, id, s), SourceText(s)) << id << ":" << (int)s;
    EXPECT_TRUE(StreamsOf(m_dst, 11 | kTemp).empty());
}

// A destination that already holds some streams of a content: the copied streams join
// them, and every stream the content held before is still there after the switch.
TEST_F(ExeFileCopyTest, StreamsAlreadyPresentStayInTheCommittedContent) {
    struct Case {
        const char* name;
        std::vector<uint32_t> dstIds;
        std::vector<uint8_t> dstStreams;
    };
    const Case cases[] = {
        {"same ids", {10, 11}, {1}},
        {"older content, lowest id only", {10}, {1, 7}},
        {"newer content", {10, 12}, {0}},
        // Stream 1 comes last in the file and is present; stream 0, copied, comes after
        // stream 2 in the file.
        {"newer content, a present stream between copied ones", {10, 12}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CArchiveBuilder dst = DestinationArchive();
        std::vector<ArchiveBuilderStream> streams;
        for (uint8_t s : c.dstStreams)
            streams.push_back(Raw(s, "kept " + std::to_string(s)));
        dst.Add(c.dstIds, streams);
        Start(SourceArchive(), dst);
        EXPECT_FALSE(Copy([](uint64_t, uint64_t) { return true; }));
        Reopen();
        std::set<uint8_t> expected = {0, 1, 2};
        expected.insert(c.dstStreams.begin(), c.dstStreams.end());
        for (uint32_t id : {10u, 11u}) {
            EXPECT_EQ(StreamsOf(m_dst, id), expected) << id;
            for (uint8_t s : expected) {
                bool kept = std::find(c.dstStreams.begin(), c.dstStreams.end(), s) != c.dstStreams.end();
                EXPECT_EQ(ReadStream(m_dst, id, s), kept ? "kept " + std::to_string(s) : SourceText(s))
                    << id << ":" << (int)s;
            }
        }
        EXPECT_TRUE(StreamsOf(m_dst, 11 | kTemp).empty());
        ExpectDestinationOwnContents();
        TearDown();
    }
}

TEST_F(ExeFileCopyTest, CancelBeforeTheCommitLeavesAPartialContentAsItWas) {
    CArchiveBuilder dst = DestinationArchive();
    dst.Add({10, 11}, {Raw(1, "kept 1")});
    Start(SourceArchive(), dst);
    EXPECT_TRUE(Copy([](uint64_t, uint64_t) { return false; }));
    Reopen();
    for (uint32_t id : {10u, 11u}) {
        EXPECT_EQ(StreamsOf(m_dst, id), (std::set<uint8_t>{1}));
        EXPECT_EQ(ReadStream(m_dst, id, 1), "kept 1");
    }
}

TEST_F(ExeFileCopyTest, UnreadableSourceStreamsAreSkipped) {
    MakeArchives();
    W9xFileFault fault = {W9X_FAULT_READ, 0, EIO, 0, true, "Src.dat"};
    W9xFileInjectFault(&fault);
    bool called = false;
    EXPECT_FALSE(Copy([&](uint64_t, uint64_t) {
        called = true;
        return true;
    }));
    W9xFileInjectFault(nullptr);
    EXPECT_TRUE(called);
    for (uint32_t id : {10u, 11u, 11u | kTemp})
        EXPECT_TRUE(StreamsOf(m_dst, id).empty()) << id;
    ExpectDestinationOwnContents();
}

// With the disk stalled after the copy's first stream, another archive user queues
// 96 MiB of writes: it is held back once about 64 MiB are in flight. Once the copy has
// ended, nothing holds it back.
TEST_F(ExeFileCopyTest, IoInFlightStaysNearTheLimitWhileACopyRuns) {
    MakeArchives();
    std::u16string otherPath = Wide(TestTempDir() + "/Other.dat");
    ExeArchiveMgr* other = Open(otherPath);
    ASSERT_TRUE(other);
    WaitPublished(other);
    W9xFileSetTrace(GateTrace);
    constexpr uint64_t kLimit = 64ull << 20;

    CPluggedWorkers plugs;
    CBulkWriter during;
    std::thread copy([&] {
        bool first = true;
        Copy([&](uint64_t, uint64_t) {
            if (first) {
                plugs.Plug();
                during.Start(other, 1000);
            }
            first = false;
            return true;
        });
    });
    uint64_t queuedDuring = during.QueuedWhenHeld();
    plugs.Unplug();
    copy.join();
    during.Join();
    // Held back at the limit (give or take the piece that found the count just below it
    // and the copy's own small streams), not before it.
    EXPECT_LE(queuedDuring, kLimit + CBulkWriter::kPiece);
    EXPECT_GE(queuedDuring, kLimit - CBulkWriter::kPiece);
    EXPECT_EQ(StreamsOf(m_dst, 11), (std::set<uint8_t>{0, 1, 2}));

    CBulkWriter after;
    plugs.Plug();
    after.Start(other, 2000);
    uint64_t queuedAfter = after.QueuedWhenHeld();
    plugs.Unplug();
    after.Join();
    EXPECT_EQ(queuedAfter, (uint64_t)CBulkWriter::kPiece * CBulkWriter::kPieces);

    W9xFileSetTrace(nullptr);
    WaitPublished(other);
    Close(other, otherPath);
}

TEST_F(ExeFileCopyTest, MissingArgumentsAssert) {
    MakeArchives();
    TArray<ExeArchiveListRecord> empty;
    bool canceled = false;
    EXPECT_ASSERT_DEATH(ExeFileCopy(m_src, m_dst, &empty, ProgressThunk, nullptr, &canceled), "srcFiles");
}

} // namespace

} // namespace ExeFileCopyTestLocal
