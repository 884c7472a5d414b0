// The whole file client against file peers on 127.0.0.2 to 127.0.0.4 with a real
// archive: tasks expanded through the dependency list, files written with their base
// linked, older versions used as delta bases, failed checks, parking in stream 255, and
// the saved-record parser on damaged trailers, and data read back while its write is
// still held on the disk.
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Engine/Event/Event.h"
#include "Tests/Net/FileCli/FcApiTestSupport.h"

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

namespace FcApiTestLocal {

namespace {

TEST_F(FcApiTest, MainRoadFetchesTheListThenEachFileAfterItsDependencies) {
    const std::vector<FileListRecord> list = {
        {0x6002, 0x5002, {0x5000, 0x5001}}, {0x6000, 0x5000, {}}, {0x6001, 0x5001, {0x5000}}};
    m_versions = {{0x6000, Pattern(40000, 1)}, {0x6001, Pattern(3000, 2)}, {0x6002, Pattern(70000, 3)}};
    StartPeers({Catalogue(list)});
    StartClient();
    const uint32_t bases[3] = {0x5002, 0x5000, 0x5001};
    const uint32_t sequence = FileCliRequestFiles(bases, 3, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();

    const std::vector<FilePeerRequest> requests = AllRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].fileId, DEPS_ID);
    EXPECT_EQ(requests[0].deltaBase, 0u);
    std::vector<uint32_t> order;
    for (size_t k = 1; k < requests.size(); ++k)
        order.push_back(requests[k].fileId);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x6000, 0x6001, 0x6002}));
    for (uint32_t base : {0x5000u, 0x5001u, 0x5002u}) {
        const uint32_t fileId = base + 0x1000;
        EXPECT_EQ(Range(base), std::make_pair(base, fileId));
        EXPECT_EQ(Content(fileId), m_versions[fileId]);
    }
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);
    FileCliProgress progress = {};
    ASSERT_TRUE(WaitFor([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    EXPECT_EQ(progress.totalFileCount, 4u);
    EXPECT_EQ(progress.countUnknown, 0u);
}

TEST_F(FcApiTest, OlderVersionsServeAsDeltaBasesAndNewerOnesGo) {
    const FileBytes oldA = Pattern(50000, 7);
    FileBytes newA = oldA;
    for (size_t k = 1000; k < 1400; ++k)
        newA[k] ^= 0x3C;
    m_versions = {{0x6100, oldA}, {0x6101, newA}, {0x6200, Pattern(900, 8)}, {0x6300, Pattern(2000, 9)}};
    // A older, B newer than the list's, C already current.
    Store(0x6100, oldA);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5100, 0x6100));
    Store(0x6209, Pattern(10, 1));
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5200, 0x6209));
    Store(0x6300, m_versions[0x6300]);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5300, 0x6300));
    const std::vector<FileListRecord> list = {{0x6101, 0x5100, {}}, {0x6200, 0x5200, {}}, {0x6300, 0x5300, {}}};
    StartPeers({Catalogue(list)});
    StartClient();
    const uint32_t bases[3] = {0x5100, 0x5200, 0x5300};
    const uint32_t sequence = FileCliRequestFiles(bases, 3, 2);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();

    bool sawDelta = false;
    for (const FilePeerRequest& served : AllServed()) {
        EXPECT_NE(served.fileId, 0x6300u) << "a current file is never requested";
        if (served.fileId == 0x6101)
            sawDelta = served.deltaBase == 0x6100;
    }
    EXPECT_TRUE(sawDelta);
    EXPECT_EQ(Content(0x6101), newA);
    EXPECT_EQ(Range(0x5100), std::make_pair(0x5100u, 0x6101u));
    EXPECT_EQ(Range(0x5200), std::make_pair(0x5200u, 0x6200u));
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6209, 0));
    EXPECT_EQ(Range(0x5300), std::make_pair(0x5300u, 0x6300u));
}

TEST_F(FcApiTest, WrongCrcIsRequestedAgainWhole) {
    struct Case {
        uint32_t badCount;
        bool serverDropped;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.badCount);
        std::atomic<uint32_t> bad{c.badCount};
        const uint32_t sequence = RequestWithBadCopies(0x6400, 0x5400, Pattern(20000, 4), &bad);
        if (c.serverDropped) {
            // The server that sent both wrong copies is dropped; once it is, it goes away
            // for good, so the copy that completes the task can only come from another.
            ASSERT_TRUE(WaitFor([&] { return bad.load() == 0; })) << m_log.Text() << Describe();
            CFilePeer* culprit = nullptr;
            ASSERT_TRUE(WaitFor([&] { // a copy counts as served once it has gone out
                size_t copies = 0;
                for (CFilePeer& peer : m_peers)
                    for (const FilePeerRequest& r : peer.Served())
                        if (r.fileId == 0x6400) {
                            culprit = &peer;
                            ++copies;
                        }
                return copies >= 2;
            })) << Describe();
            ASSERT_TRUE(WaitFor([&] {
                FcSrvTestState state = {};
                FcSrvGetTestState(&state);
                return !state.hasCurrent || state.currentAddress != culprit->Address();
            })) << m_log.Text()
                << Describe();
            culprit->Stop();
        }
        ASSERT_TRUE(WaitTask(sequence, 60000)) << m_log.Text() << Describe();
        EXPECT_EQ(Content(0x6400), m_versions[0x6400]);
        size_t served = 0, peersServing = 0;
        for (CFilePeer& peer : m_peers) {
            size_t mine = 0;
            for (const FilePeerRequest& r : peer.Served())
                if (r.fileId == 0x6400) {
                    ++mine;
                    EXPECT_EQ(r.deltaBase, 0u);
                }
            served += mine;
            peersServing += mine ? 1 : 0;
        }
        EXPECT_EQ(served, c.badCount + 1);
        EXPECT_EQ(peersServing, c.serverDropped ? 2u : 1u);
        Restart();
    }
}

// A dropped server, like the ones that refused the connection, is tried again only once
// the retry wait has passed: while it lasts no connection is made and the file waits;
// once it has passed, the file comes whole over a new connection.
TEST_F(FcApiTest, ADroppedServerIsTriedAgainOnlyAfterTheRetryWait) {
    FcSrvSetRetryGapForTests(3600000); // an hour: longer than the test
    std::atomic<uint32_t> bad{2};
    const uint32_t sequence = RequestWithBadCopies(0x6410, 0x5410, Pattern(8000, 5), &bad, true);
    ASSERT_TRUE(WaitFor([&] { return bad.load() == 0; })) << m_log.Text() << Describe();
    ASSERT_TRUE(WaitFor([&] {
        FcSrvTestState state = {};
        FcSrvGetTestState(&state);
        return !state.hasCurrent && !state.sockets;
    })) << m_log.Text() << Describe();
    auto connections = [&] {
        size_t n = 0;
        for (CFilePeer& peer : m_peers)
            n += peer.ConnectData().size();
        return n;
    };
    ASSERT_EQ(connections(), 1u) << Describe();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the server timer runs three times
    EXPECT_EQ(connections(), 1u) << Describe();
    EXPECT_NE(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);

    FcSrvSetRetryGapForTests(kRetryGapMs);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text() << Describe();
    EXPECT_GT(connections(), 1u) << Describe();
    EXPECT_EQ(Content(0x6410), m_versions[0x6410]);
}

// The saved old version disappears either before the next start (no delta base is
// found for the parked delta) or after the query named it (opening it fails when the
// parked data is decompressed): either way the check fails and the file comes whole.
TEST_F(FcApiTest, ADeltaBaseThatIsGoneIsDroppedAndTheFileComesWhole) {
    // Noise: the new version compresses only against the old one.
    FileBytes oldA(50000);
    uint32_t noise = 0x1234567u;
    for (uint8_t& byte : oldA) {
        noise = noise * 1664525u + 1013904223u;
        byte = (uint8_t)(noise >> 24);
    }
    FileBytes newA = oldA;
    for (size_t k = 2000; k < 2600; ++k)
        newA[k] ^= 0x5A;
    const uint32_t base = 0x5100;
    auto dropOldVersion = [&] {
        for (uint32_t id : {0x6100u, 0x5100u})
            ExeFileDelete(Mgr(), id | 0x80000000u);
        ASSERT_FALSE(ExeFileExists(Mgr(), 0x6100 | 0x80000000u, 0));
    };
    for (bool goneBeforeRestart : {true, false}) {
        SCOPED_TRACE(goneBeforeRestart ? "gone before the restart" : "gone after the query named it");
        m_versions = {{0x6100, oldA}, {0x6101, newA}};
        Store(0x6100, oldA);
        ASSERT_TRUE(ExeFileLink(Mgr(), 0x5100, 0x6100));
        StartPeers({Catalogue({{0x6101, 0x5100, {}}})});
        StartClient();
        FileCliSetMode(1); // the delta is parked until the floor drops
        FileCliRequestFiles(&base, 1, 0);
        ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6101, 255); })) << m_log.Text();
        ASSERT_EQ(AllServed().size(), 2u);
        EXPECT_EQ(AllServed()[1].deltaBase, 0x6100u);
        // The client stops with the delta parked.
        FileCliShutdown();
        m_started = false;
        ASSERT_TRUE(ExeFileExists(Mgr(), 0x6101, 255));
        if (goneBeforeRestart)
            dropOldVersion();
        const size_t checksBefore = m_log.Count("0x6101 failed its check");
        StartClient();
        FileCliSetMode(1); // the parked record waits below the floor
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 0);
        FileCliProgress progress = {};
        ASSERT_TRUE(WaitFor([&] { return FileCliGetProgress(&progress), progress.skipIndex == 1; })) << m_log.Text();
        if (!goneBeforeRestart)
            dropOldVersion();
        FileCliSetMode(0);
        ASSERT_TRUE(WaitTask(sequence)) << m_log.Text() << Describe();
        EXPECT_EQ(Content(0x6101), newA);
        EXPECT_EQ(Range(0x5100), std::make_pair(0x5100u, 0x6101u));
        EXPECT_EQ(m_log.Count("0x6101 failed its check"), checksBefore + 1) << m_log.Text();
        size_t whole = 0;
        for (const FilePeerRequest& r : AllServed())
            whole += r.fileId == 0x6101 && r.deltaBase == 0;
        EXPECT_EQ(whole, 1u) << Describe();
        Restart();
    }
}

TEST_F(FcApiTest, ANewListDeletesTheBasesThatLeftIt) {
    constexpr uint32_t OLD_LIST = 0x2000;
    const std::vector<FileListRecord> oldList = {{0x6A00, 0x5A00, {}}, {0x6B00, 0x5B00, {}}};
    const std::vector<FileListRecord> newList = {{0x6A01, 0x5A00, {}}};
    m_versions = {{0x6A00, Pattern(3000, 11)},
                  {0x6A01, Pattern(3100, 12)},
                  {0x6B00, Pattern(2000, 13)},
                  {OLD_LIST, FileListBytes(oldList)}};
    Store(OLD_LIST, m_versions[OLD_LIST]);
    ASSERT_TRUE(ExeFileLink(Mgr(), FILECLI_BASE_DEPS, OLD_LIST));
    for (uint32_t fileId : {0x6A00u, 0x6B00u}) {
        Store(fileId, m_versions[fileId]);
        ASSERT_TRUE(ExeFileLink(Mgr(), fileId - 0x1000, fileId));
    }
    StartPeers({Catalogue(newList)});
    StartClient();
    const uint32_t base = 0x5A00;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text() << Describe();
    bool listAsDelta = false;
    for (const FilePeerRequest& r : AllServed())
        listAsDelta |= r.fileId == DEPS_ID && r.deltaBase == OLD_LIST;
    EXPECT_TRUE(listAsDelta) << Describe();
    EXPECT_EQ(Content(0x6A01), m_versions[0x6A01]);
    // The base that left the list goes with every id of it; the one that stayed does not.
    for (uint32_t id : {0x6B00u, 0x5B00u, 0x6B00u | 0x80000000u, 0x5B00u | 0x80000000u})
        EXPECT_FALSE(ExeFileExists(Mgr(), id, 0)) << std::hex << id;
    EXPECT_EQ(Range(0x5A00), std::make_pair(0x5A00u, 0x6A01u));
}

TEST_F(FcApiTest, ParkedDataIsWrittenWhenTheFloorDropsAndAfterARestart) {
    m_versions = {{0x6500, Pattern(30000, 5)}, {0x6501, Pattern(500, 6)}};
    StartPeers({Catalogue({{0x6500, 0x5500, {}}, {0x6501, 0x5501, {}}})});
    StartClient();
    FileCliSetMode(1);
    const uint32_t base = 0x5500;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6500, 255); })) << m_log.Text();
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6500, 0));
    // The parked record: the data, a pad to 4, {crc, output, compressed}.
    const FilePeerFile sent = FilePeerEncode(0x6500, m_versions[0x6500]);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(Mgr(), 0x6500, 255, 1, &opened));
    uint32_t bytes = 0;
    const uint8_t* saved = (const uint8_t*)ExeFileLock(Mgr(), 0x6500, 255, &bytes);
    ASSERT_TRUE(saved);
    const FileBytes parked(saved, saved + bytes);
    ExeFileUnlock(saved);
    ExeFileClose(Mgr(), 0x6500, 255, &opened);
    EXPECT_EQ(parked, FcArchiveBuildSaved(sent.data.data(), (uint32_t)sent.data.size(), sent.crc,
                                          (uint32_t)m_versions[0x6500].size(), (uint32_t)sent.data.size()));
    FileCliSetMode(0);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
    EXPECT_EQ(Content(0x6500), m_versions[0x6500]);
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6500, 255));

    // Parked data of the next file survives a restart and is not fetched again.
    const uint32_t base2 = 0x5501;
    FileCliSetMode(1);
    FileCliRequestFiles(&base2, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6501, 255); }));
    FileCliShutdown();
    m_started = false;
    const size_t servedBefore = AllServed().size();
    StartClient();
    const uint32_t again = FileCliRequestFiles(&base2, 1, 0);
    ASSERT_TRUE(WaitTask(again)) << m_log.Text();
    EXPECT_EQ(Content(0x6501), m_versions[0x6501]);
    EXPECT_EQ(AllServed().size(), servedBefore) << "no new transfer";
    FileCliProgress progress = {};
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.totalFileCount, 1u);
    EXPECT_EQ(progress.skipIndex, 1u) << "counted as downloaded and skipped";
}

// Archive writes held on the disk while the writer parks data and reads it back, and
// while it reads an old version it has just been given as a delta base (its move
// aside held with them): each read waits behind the writes and gets the new bytes, so
// nothing is reported damaged or fetched twice.
std::atomic<bool> s_holdWrites{false};
std::atomic<uint32_t> s_passBytes{0}; // a write of this size is not held
void HoldWrites(uint32_t code, uint64_t, uint32_t bytes) {
    while (code == NOTIFY_FILE_WRITE && s_holdWrites && bytes != s_passBytes)
        ExeSleep(1);
}

TEST_F(FcApiTest, DataReadBackBeforeItsWriteReachedTheDiskIsTheNewData) {
    const FileBytes oldA = Pattern(50000, 7);
    FileBytes newA = oldA;
    for (size_t k = 1000; k < 1400; ++k)
        newA[k] ^= 0x3C;
    m_versions = {{0x6100, oldA}, {0x6101, newA}, {0x6500, Pattern(30000, 5)}};
    StartPeers({Catalogue({{0x6101, 0x5100, {}}, {0x6500, 0x5500, {}}})});
    StartClient(); // reads its settings from the archive: before any write is held
    // A file counts as stored only once its bytes are on the disk, and the files are
    // asked for once the list is: the list's own write is let through, with nothing
    // held ahead of it (no publication, and the archive's change already begun by the
    // old version, whose bytes are on the disk).
    ExeFileSetAutoWriteBack(Mgr(), false);
    ASSERT_TRUE(WaitFor([&] {
        ExeArchiveState state;
        ExeFileArchiveGetState(Mgr(), &state);
        return state.writeState == 0;
    }));
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileWrite(Mgr(), 0x6100, 0, oldA.data(), (uint32_t)oldA.size(), 0, &opened));
    ASSERT_TRUE(ExeFileWaitWritten(Mgr(), 0x6100, 0));
    ExeFileClose(Mgr(), 0x6100, 0, &opened);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5100, 0x6100));
    const FileBytes listBytes = FileListBytes({{0x6101, 0x5100, {}}, {0x6500, 0x5500, {}}});
    FileBytes stored(listBytes.size());
    uint16_t extra = 0;
    s_passBytes = ExeArchiveBuildStoredForm(stored.data(), listBytes.data(), (uint32_t)listBytes.size(), &extra);
    W9xFileSetTrace(HoldWrites);
    W9xFileSetNoWaitReads(2); // cached bytes are read at once, as without a trace
    s_holdWrites = true;
    FileCliSetMode(1); // received data is parked
    const uint32_t bases[2] = {0x5100, 0x5500};
    const uint32_t sequence = FileCliRequestFiles(bases, 2, 0);
    const bool parked = WaitFor([&] { return ExeFileExists(Mgr(), 0x6500, 255); });
    FileCliSetMode(0); // and read back at once, its write still held
    ExeSleep(200);
    s_holdWrites = false;
    W9xFileSetTrace(nullptr);
    W9xFileSetNoWaitReads(0);
    ASSERT_TRUE(parked) << m_log.Text();
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
    ExeFileSetAutoWriteBack(Mgr(), true);
    EXPECT_EQ(Content(0x6101), newA);
    EXPECT_EQ(Content(0x6500), m_versions[0x6500]);
    EXPECT_EQ(m_log.Count("damaged"), 0u) << m_log.Text();
    EXPECT_EQ(m_log.Count("corrupt"), 0u) << m_log.Text();
    EXPECT_EQ(m_log.Count("failed its check"), 0u) << m_log.Text();
    size_t transfers = 0;
    bool sawDelta = false;
    for (const FilePeerRequest& served : AllServed()) {
        transfers += served.fileId == 0x6500 || served.fileId == 0x6101;
        sawDelta |= served.fileId == 0x6101 && served.deltaBase == 0x6100;
    }
    EXPECT_EQ(transfers, 2u) << "each file once";
    EXPECT_TRUE(sawDelta);
}

// Restarts between the cases of a table: a fresh archive and fresh peers.
TEST_F(FcApiTest, DamagedParkedRecordsAreDeletedAndFetchedAgain) {
    m_versions = {{0x6700, Pattern(8000, 12)}};
    const FilePeerFile sent = FilePeerEncode(0x6700, m_versions[0x6700]);
    const uint32_t compressed = (uint32_t)sent.data.size();
    struct Case {
        const char* what;
        uint32_t output, compressed;
    };
    const Case cases[] = {
        {"output 0", 0, compressed},
        {"output one above the largest file", FCSRV_MAX_FILE_BYTES + 1, compressed},
        {"compressed one above the largest file", 8000, FCSRV_MAX_FILE_BYTES + 1},
        {"compressed beyond the record", 8000, compressed + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(0x6700, FcArchiveBuildSaved(sent.data.data(), compressed, sent.crc, c.output, c.compressed), 255,
              EXE_FILE_WRITE_RAW);
        StartPeers({Catalogue({{0x6700, 0x5700, {}}})});
        StartClient();
        const uint32_t base = 0x5700;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
        ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
        EXPECT_EQ(Content(0x6700), m_versions[0x6700]);
        EXPECT_FALSE(ExeFileExists(Mgr(), 0x6700, 255));
        size_t served = 0;
        for (const FilePeerRequest& r : AllServed())
            served += r.fileId == 0x6700;
        EXPECT_EQ(served, 1u);
        Restart();
    }
    EXPECT_EQ(m_log.Count("saved data of file 0x6700 is damaged"), 4u);
}

// A copy that failed its check is asked for again; a server that answers at once must
// not find its new copy refused while the writer is still busy with the bad one, or
// the file and every file behind it wait until the next start. The writer is held right
// after the check, long enough for an early request to be answered and delivered.
TEST_F(FcApiTest, ACopyThatFailedItsCheckIsReplacedEvenWhenTheServerAnswersAtOnce) {
    static CFilePeer* s_peers = nullptr;
    static uint32_t s_bytes = 0;
    s_peers = m_peers;
    FcArchiveSetCheckSeam([](uint32_t fileId) {
        auto copies = [fileId] {
            size_t n = 0;
            for (int k = 0; k < 3; ++k)
                for (const FilePeerRequest& r : s_peers[k].Served())
                    n += r.fileId == fileId;
            return n;
        };
        if (!FcWaitFor([&] { return copies() >= 2; }, 100))
            return; // nothing was asked for while the step runs
        FileCliProgress progress = {};
        FcWaitFor([&] { return FileCliGetProgress(&progress), progress.totalDataBytes >= s_bytes; }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        m_versions = {{0x6900, Pattern(3000, 21)}, {0x6901, Pattern(2500, 22)}, {0x6902, Pattern(2000, 23)}};
        FilePeerConfig config = Catalogue({{0x6900, 0x5900, {}}, {0x6901, 0x5901, {}}, {0x6902, 0x5902, {}}});
        std::atomic<uint32_t> bad{1};
        config.badCrcFile = 0x6900;
        config.badCrcShared = &bad;
        // Every data byte of the list, the files and the second copy of the bad one.
        s_bytes = 0;
        for (uint32_t id : {DEPS_ID, 0x6900u, 0x6900u, 0x6901u, 0x6902u})
            s_bytes += (uint32_t)FilePeerEncode(id, config.catalogue[id]).data.size();
        StartPeers({config});
        StartClient();
        const uint32_t bases[3] = {0x5900, 0x5901, 0x5902};
        const uint32_t sequence = FileCliRequestFiles(bases, 3, FILECLI_REQUEST_NO_DEPS | 1);
        ASSERT_TRUE(WaitTask(sequence, 10000)) << m_log.Text() << Describe();
        for (uint32_t fileId : {0x6900u, 0x6901u, 0x6902u})
            EXPECT_EQ(Content(fileId), m_versions[fileId]);
        EXPECT_EQ(m_log.Count("was not expected"), 0u) << m_log.Text();
        Restart();
    }
    FcArchiveSetCheckSeam(nullptr);
}

TEST_F(FcApiTest, AFileSentTwiceIsDroppedAndTheFirstCopyStays) {
    for (uint32_t floor : {0u, 1u}) {
        SCOPED_TRACE(floor);
        m_versions = {{0x6800, Pattern(6000, 13)}};
        FilePeerConfig config = Catalogue({{0x6800, 0x5800, {}}});
        config.sendTwice = 0x6800;
        StartPeers({config});
        StartClient();
        FileCliSetMode(floor); // 1: the first copy is parked while the second arrives
        const uint32_t base = 0x5800;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 0);
        ASSERT_TRUE(WaitFor([&] { return m_log.Count("0x6800") > 0; })) << m_log.Text();
        FileCliSetMode(0);
        ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
        EXPECT_EQ(Content(0x6800), m_versions[0x6800]);
        EXPECT_EQ(Range(0x5800), std::make_pair(0x5800u, 0x6800u));
        Restart();
    }
}

TEST_F(FcApiTest, ABrokenListIsDeletedAndLogged) {
    FilePeerConfig config = Catalogue({});
    config.catalogue[DEPS_ID] = FileListWords({1, 2, 3});
    StartPeers({config});
    StartClient();
    const uint32_t base = 0x5600;
    FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return m_log.Count("corrupt (2)") > 0; })) << m_log.Text();
    EXPECT_GT(m_log.Count("File 0x2001:0x1001 corrupt (2)"), 0u);
    EXPECT_TRUE(WaitFor([&] { return !ExeFileExists(Mgr(), DEPS_ID, 0); }));
}

// A file whose expansion fails on every server is asked for a bounded number of times:
// whole after the first failure, from another server after the second and third, then
// given up; the task holding it reports the failure state, and other tasks go on.
uint32_t NoExpansionIsMap(uint32_t, const void*) {
    return 0;
}
void FailBadExpansion(uint32_t, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>*, uintptr_t* context) {
    *failed = bytes >= 4 && memcmp(data, "BAD!", 4) == 0;
    *context = 0;
}

TEST_F(FcApiTest, AFileThatNeverExpandsIsGivenUpAfterFourTries) {
    static const FcExpander expander = {NoExpansionIsMap, FailBadExpansion};
    FcArchiveSetExpander(&expander);
    FileBytes bad = Pattern(600, 3);
    memcpy(bad.data(), "BAD!", 4);
    m_versions = {{0x6700, bad}, {0x6701, Pattern(900, 4)}};
    StartPeers({Catalogue({{0x6700, 0x5700, {}}, {0x6701, 0x5701, {}}})});
    StartClient();
    const uint32_t badBase = 0x5700, goodBase = 0x5701;
    const uint32_t badTask = FileCliRequestFiles(&badBase, 1, 1);
    const uint32_t goodTask = FileCliRequestFiles(&goodBase, 1, 1);
    const bool failed = WaitFor([&] { return FileCliGetTaskState(badTask) == FILECLI_STATE_CONNECT_FAILURE; }, 60000);
    FcArchiveSetExpander(nullptr);
    ASSERT_TRUE(failed) << m_log.Text() << Describe();
    EXPECT_TRUE(WaitTask(goodTask)) << m_log.Text();
    EXPECT_EQ(Content(0x6701), m_versions[0x6701]);
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6700, 0));
    EXPECT_EQ(m_log.Count("file 0x6700:0x5700 failed 4 times; given up"), 1u) << m_log.Text();
    // Nothing asks for it again: the fourth request was the last, and it went whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<FilePeerRequest> asked;
    for (const FilePeerRequest& r : AllRequests())
        if (r.fileId == 0x6700)
            asked.push_back(r);
    ASSERT_EQ(asked.size(), 4u) << Describe();
    EXPECT_EQ(asked.back().deltaBase, 0u);
    EXPECT_EQ(FileCliGetTaskState(badTask), FILECLI_STATE_CONNECT_FAILURE);
}

// A file whose write does not reach the disk (a full or failing disk) is not taken as
// stored: it is deleted again and asked for anew, whole, and the copy that is written
// completes the task; what was stored before stays, also through a reopen.
std::atomic<int> s_writeFaultCalls{0};
std::atomic<ExeArchiveMgr*> s_writeFaultMgr{nullptr};
constexpr uint32_t kWriteFaultId = 0x6800;

uint32_t NoMapAtAll(uint32_t, const void*) {
    return 0;
}
// The first expansion of the file arms a fault for the next write of the archive,
// which is the file's own: automatic publication is held, none is in flight, and a
// change is under way already (its start marks the header, which is a write too).
void ArmWriteFaultOnce(uint32_t fileId, uint32_t, const void*, bool* failed, TArray<uint8_t>*, uintptr_t* context) {
    *failed = false;
    *context = 0;
    if (fileId != kWriteFaultId)
        return;
    ExeArchiveMgr* mgr = s_writeFaultMgr.load();
    if (s_writeFaultCalls.fetch_add(1) == 0) {
        ExeFileSetAutoWriteBack(mgr, false);
        for (;;) {
            ExeArchiveState state;
            ExeFileArchiveGetState(mgr, &state);
            if (state.writeState == 0)
                break;
            ExeSleep(1);
        }
        uint32_t opened = 0;
        ExeFileWrite(mgr, 0x7777, 0, "begun", 5, 0, &opened);
        ExeFileWaitWritten(mgr, 0x7777, 0);
        ExeFileClose(mgr, 0x7777, 0, &opened);
        static const W9xFileFault fault = {W9X_FAULT_WRITE, 0, EIO, 0, false, "FcApi"};
        W9xFileInjectFault(&fault);
    } else {
        ExeFileSetAutoWriteBack(mgr, true);
    }
}

TEST_F(FcApiTest, AFileWhoseWriteFailsIsNotStoredAndIsFetchedAgain) {
    static const FcExpander expander = {NoMapAtAll, ArmWriteFaultOnce};
    s_writeFaultCalls = 0;
    s_writeFaultMgr = Mgr();
    const FileBytes earlier = Pattern(5000, 6);
    Store(0x6900, earlier);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5900, 0x6900));
    m_versions = {{kWriteFaultId, Pattern(30000, 5)}};
    StartPeers({Catalogue({{kWriteFaultId, 0x5800, {}}})});
    FcArchiveSetExpander(&expander);
    StartClient();
    const uint32_t base = 0x5800;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    const bool done = WaitTask(sequence, 60000);
    FcArchiveSetExpander(nullptr);
    W9xFileInjectFault(nullptr);
    ASSERT_TRUE(done) << m_log.Text() << Describe();
    EXPECT_EQ(s_writeFaultCalls.load(), 2);
    EXPECT_EQ(m_log.Count("file 0x6800 could not be written"), 1u) << m_log.Text();
    std::vector<FilePeerRequest> asked;
    for (const FilePeerRequest& r : AllRequests())
        if (r.fileId == kWriteFaultId)
            asked.push_back(r);
    ASSERT_EQ(asked.size(), 2u) << Describe();
    EXPECT_EQ(asked.back().deltaBase, 0u);
    EXPECT_EQ(Content(kWriteFaultId), m_versions[kWriteFaultId]);
    EXPECT_EQ(Range(0x5800), std::make_pair(0x5800u, kWriteFaultId));
    EXPECT_EQ(Content(0x6900), earlier);

    FileCliShutdown();
    m_started = false;
    ExeArchiveState state;
    do {
        ExeSleep(1);
        ExeFileArchiveGetState(Mgr(), &state);
    } while (state.dirty || state.writeState != 0);
    CloseArchive();
    OpenArchive();
    EXPECT_EQ(Content(kWriteFaultId), m_versions[kWriteFaultId]);
    EXPECT_EQ(Content(0x6900), earlier);
    EXPECT_EQ(Range(0x5900), std::make_pair(0x5900u, 0x6900u));
}

// ---- the client's own files ----------------------------------------------------------------
// Ids 1, 2, 3 and 10 hold the client's own state; a server naming them as content, as a
// dependency, as its list or as its program file changes none of them.

class FcOwnIdsTest : public FcApiTest {
protected:
    // What the client keeps: the peers' profile is already in 1.
    void StoreOwn() {
        m_own.clear();
        m_own.push_back({1, 0, Stream(1, 0)});
        ASSERT_FALSE(m_own[0].bytes.empty());
        const std::vector<std::pair<uint32_t, uint8_t>> places = {{2, 1}, {2, 2}, {3, 0}, {10, 0}};
        for (const auto& [id, stream] : places) {
            m_own.push_back({id, stream, Pattern(24 + id * 8 + stream, id * 7 + stream)});
            Store(id, m_own.back().bytes, stream);
        }
    }
    void ExpectOwnKept() {
        for (const Own& own : m_own)
            EXPECT_EQ(Stream(own.id, own.stream), own.bytes) << "id " << own.id << " stream " << (int)own.stream;
        for (const FilePeerRequest& request : AllRequests())
            EXPECT_FALSE(FileCliIsOwnId(request.fileId)) << request.fileId;
    }
    FileBytes Stream(uint32_t id, uint8_t stream) {
        uint32_t opened = 0;
        if (!ExeFileOpen(Mgr(), id, stream, 1, &opened))
            return {};
        uint32_t bytes = 0;
        const uint8_t* data = (const uint8_t*)ExeFileLock(Mgr(), id, stream, &bytes);
        FileBytes out = data ? FileBytes(data, data + bytes) : FileBytes();
        if (data)
            ExeFileUnlock(data);
        ExeFileClose(Mgr(), id, stream, &opened);
        return out;
    }
    struct Own {
        uint32_t id;
        uint8_t stream;
        FileBytes bytes;
    };
    std::vector<Own> m_own;
};

TEST_F(FcOwnIdsTest, AListNamingThemLeavesThemAsTheyWere) {
    const std::vector<FileListRecord> list = {
        {0x6001, 1, {}},       {2, 0x5002, {}}, {0x6003, 3, {}}, {10, 10, {}}, {0x6004, 0x5004, {3, 0x5005, 1}},
        {0x6005, 0x5005, {10}}};
    m_versions = {{0x6001, Pattern(500, 1)}, {2, Pattern(500, 2)},      {0x6003, Pattern(500, 3)},
                  {10, Pattern(500, 4)},     {0x6004, Pattern(900, 5)}, {0x6005, Pattern(700, 6)},
                  {1, Pattern(500, 7)},      {3, Pattern(500, 8)}};
    StartPeers({Catalogue(list)});
    StoreOwn();
    StartClient();
    const uint32_t bases[] = {1, 2, 3, 10, 0x5002, 0x5004};
    const uint32_t named = FileCliRequestFiles(bases, 6, 1);
    const uint32_t all = FileCliRequestFiles(nullptr, 0, 1 | FILECLI_REQUEST_ALL);
    ASSERT_TRUE(WaitTask(named)) << m_log.Text();
    ASSERT_TRUE(WaitTask(all)) << m_log.Text();
    EXPECT_EQ(Content(0x6004), m_versions[0x6004]);
    EXPECT_EQ(Content(0x6005), m_versions[0x6005]);
    EXPECT_GT(m_log.Count("names an id the client keeps for itself"), 0u);
    ExpectOwnKept();
}

TEST_F(FcOwnIdsTest, AHelloNamingOneAsListOrProgramIsRefused) {
    const struct {
        const char* name;
        uint32_t depsId, programId, programId28;
    } cases[] = {
        {"the preferences as the list", 3, PROGRAM_ID, 0},
        {"the machine id as the program", DEPS_ID, 2, 0},
        {"the chat filter as the later program", DEPS_ID, PROGRAM_ID, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_versions = {{0x6000, Pattern(500, 1)}};
        FilePeerConfig config = Catalogue({{0x6000, 0x5000, {}}});
        config.depsId = c.depsId;
        config.programId = c.programId;
        config.programId28 = c.programId28;
        config.catalogue[c.depsId] = FileListBytes({{0x6000, 0x5000, {}}});
        StartPeers({config});
        StoreOwn();
        const size_t before = m_log.Count("client-kept id");
        StartClient();
        const uint32_t base = 0x5000;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
        // Every peer said such a hello and was dropped.
        ASSERT_TRUE(WaitFor([&] { return m_log.Count("client-kept id") >= before + 3; })) << m_log.Text();
        uint32_t programId = 0;
        EXPECT_NE(FileCliGetProgramFileId(&programId), FILECLI_STATE_DONE);
        EXPECT_EQ(programId, 0u);
        EXPECT_NE(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);
        ExpectOwnKept();
        Restart();
    }
}

// ---- the game thread -------------------------------------------------------------------
// The game's own event context, pumped by hand on the test thread: the client starts
// inside it, and each of its frames runs the writer's game-thread part. A test expander
// answers "map" (needs the game's context, held back while deferred) for content that
// begins with "MAPF" and records where it ran.

struct ExpanderLog {
    std::mutex lock;
    std::map<uint32_t, uint32_t> isMapAsked; // by the first word of the content
    std::map<uint32_t, uint32_t> expanded;   // file id -> expansions
    std::map<uint32_t, bool> onGameThread;   // file id -> every expansion on the game thread
    std::thread::id gameThread;
};
ExpanderLog s_expander;

uint32_t Tag(const void* data, uint32_t bytes) {
    const uint8_t* p = (const uint8_t*)data;
    const bool tagged = bytes >= 8 && (memcmp(p, "MAPF", 4) == 0 || memcmp(p, "DATA", 4) == 0);
    return tagged ? (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24 : 0;
}
uint32_t TestIsMap(uint32_t bytes, const void* data) {
    std::lock_guard<std::mutex> guard(s_expander.lock);
    ++s_expander.isMapAsked[Tag(data, bytes)];
    return bytes >= 4 && memcmp(data, "MAPF", 4) == 0 ? 3 : 0;
}
void TestExpand(uint32_t fileId, uint32_t, const void*, bool* failed, TArray<uint8_t>*, uintptr_t* context) {
    std::lock_guard<std::mutex> guard(s_expander.lock);
    const bool game = std::this_thread::get_id() == s_expander.gameThread;
    auto [it, made] = s_expander.onGameThread.insert({fileId, game});
    it->second = it->second && game;
    ++s_expander.expanded[fileId];
    *failed = false;
    *context = 0;
}
const FcExpander s_testExpander = {TestIsMap, TestExpand};

// Content that carries its file id at offset 4, so that what the expander saw can be
// told apart; "MAPF" in front for a map file.
FileBytes Tagged(uint32_t fileId, size_t bytes, bool map) {
    FileBytes out = Pattern(bytes, fileId);
    memcpy(out.data(), map ? "MAPF" : "DATA", 4);
    for (int k = 0; k < 4; ++k)
        out[4 + k] = (uint8_t)(fileId >> (8 * k));
    return out;
}

struct GameLoop {
    static inline HArchive s_archive = nullptr;
    static inline bool s_started = false, s_ended = false, s_endNow = false;

    static void OnFrame(EventDispatch*, const void*) {
        if (s_endNow) {
            s_endNow = false;
            EventContextEnd();
            return;
        }
        FileCliArchiveUpdate();
    }
    static void OnEnd(EventDispatch*, const void*) { s_ended = true; }
    static void OnStart(EventDispatch*, const void*) {
        EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
        EventRegisterHandler(EVENT_END, OnEnd, 0);
        FileCliStart(s_archive, 0);
        s_started = true;
    }
    static void NoSleep(uint32_t) {}
    static void NoSignal() {}
    static void NoRegister(bool) {}
};

class FcApiGameTest : public FcApiTest {
protected:
    void SetUp() override {
        FcApiTest::SetUp();
        static const EventHooks hooks = {GameLoop::NoSleep, GameLoop::NoSignal, GameLoop::NoRegister};
        EventSetHooks(&hooks);
        EventResetForTests();
        std::lock_guard<std::mutex> guard(s_expander.lock);
        s_expander.isMapAsked.clear();
        s_expander.expanded.clear();
        s_expander.onGameThread.clear();
        s_expander.gameThread = std::this_thread::get_id();
        FcArchiveSetExpander(&s_testExpander);
    }
    void TearDown() override {
        EndGame();
        FcApiTest::TearDown();
        FcArchiveSetExpander(nullptr);
        EventSetHooks(nullptr);
        EventResetForTests();
    }
    // The client starts inside a new game context.
    void StartGame() {
        GameLoop::s_archive = m_archive;
        GameLoop::s_started = GameLoop::s_ended = GameLoop::s_endNow = false;
        ASSERT_TRUE(EventContextCreate(GameLoop::OnStart, 0, nullptr, nullptr));
        ASSERT_TRUE(Pumping([] { return GameLoop::s_started; }));
        m_started = true;
        m_inGame = true;
    }
    void EndGame() {
        if (!m_inGame)
            return;
        m_inGame = false;
        GameLoop::s_endNow = true;
        EXPECT_TRUE(Pumping([] { return GameLoop::s_ended; }));
        for (int k = 0; k < 100; ++k)
            EventPump(ExeTimeGetMs(), 1);
        EventResetForTests();
    }
    static bool Pumping(const std::function<bool()>& done) {
        return WaitFor([&] {
            EventPump(ExeTimeGetMs(), 1);
            return done();
        });
    }
    static uint32_t IsMapAsked(uint32_t fileId) {
        std::lock_guard<std::mutex> guard(s_expander.lock);
        return s_expander.isMapAsked[fileId];
    }
    static uint32_t Expanded(uint32_t fileId) {
        std::lock_guard<std::mutex> guard(s_expander.lock);
        return s_expander.expanded[fileId];
    }
    static bool ExpandedOnGameThread(uint32_t fileId) {
        std::lock_guard<std::mutex> guard(s_expander.lock);
        return s_expander.onGameThread.count(fileId) && s_expander.onGameThread[fileId];
    }
    // Stream 255 of a file parsed.
    bool Parked(uint32_t fileId, uint32_t* output, uint32_t* compressed, FileBytes* data) {
        uint32_t opened = 0;
        if (!ExeFileOpen(Mgr(), fileId, 255, 1, &opened))
            return false;
        uint32_t bytes = 0, crc = 0, dataBytes = 0;
        const uint8_t* saved = (const uint8_t*)ExeFileLock(Mgr(), fileId, 255, &bytes);
        const bool good = saved && FcArchiveParseSaved(saved, bytes, &crc, output, compressed, &dataBytes);
        if (good)
            data->assign(saved, saved + dataBytes);
        if (saved)
            ExeFileUnlock(saved);
        ExeFileClose(Mgr(), fileId, 255, &opened);
        return good && (*compressed || crc == FcFileCrc(fileId, data->data(), dataBytes));
    }

    bool m_inGame = false;
};

TEST_F(FcApiGameTest, MapFilesAreExpandedOnTheGameThreadAndWaitWhileDeferred) {
    m_versions = {{0x6900, Tagged(0x6900, 9000, true)}, {0x6901, Tagged(0x6901, 7000, false)}};
    StartPeers({Catalogue({{0x6900, 0x5900, {}}, {0x6901, 0x5901, {}}})});
    StartGame();
    FileCliSetMode(FILECLI_MODE_DEFER);
    const uint32_t bases[2] = {0x5900, 0x5901};
    const uint32_t sequence = FileCliRequestFiles(bases, 2, 1);
    // The plain file is written by the timer; the map file has reached the game
    // thread's list and waits there while the defer flag is set, frame after frame.
    ASSERT_TRUE(Pumping([&] { return Range(0x5901) == std::make_pair(0x5901u, 0x6901u) && IsMapAsked(0x6900); }))
        << m_log.Text();
    EXPECT_FALSE(ExpandedOnGameThread(0x6901));
    for (int frame = 0; frame < 200; ++frame) {
        EventPump(ExeTimeGetMs(), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(Expanded(0x6900), 0u);
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6900, 0));
    EXPECT_NE(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);

    FileCliSetMode(0);
    ASSERT_TRUE(Pumping([&] { return FileCliGetTaskState(sequence) == FILECLI_STATE_DONE; })) << m_log.Text();
    EXPECT_EQ(Expanded(0x6900), 1u);
    EXPECT_TRUE(ExpandedOnGameThread(0x6900)) << "written by the game thread's update";
    EXPECT_EQ(Content(0x6900), m_versions[0x6900]);
    EXPECT_EQ(Range(0x5900), std::make_pair(0x5900u, 0x6900u));
    EXPECT_EQ(IsMapAsked(0x6900), 1u);
}

// The game's context ends with a map file waiting on its list: the file is parked in
// stream 255, decompressed; map files that arrive afterwards are parked as well, once
// each, and never expanded by a thread that is not the game's. Shutdown then flushes
// both lists and leaves no record and no lock behind, and the next start, in a new
// game context, writes every parked file without a transfer.
TEST_F(FcApiGameTest, TheGameContextsEndParksItsWorkAndShutdownLeavesNothingBehind) {
    m_versions = {{0x6A10, Tagged(0x6A10, 12000, true)},
                  {0x6A11, Tagged(0x6A11, 5000, true)},
                  {0x6A12, Tagged(0x6A12, 3000, false)}};
    StartPeers({Catalogue({{0x6A10, 0x5A10, {}}, {0x6A11, 0x5A11, {}}, {0x6A12, 0x5A12, {}}})});
    StartGame();
    FileCliSetMode(FILECLI_MODE_DEFER);
    const uint32_t first = 0x5A10;
    FileCliRequestFiles(&first, 1, 1);
    ASSERT_TRUE(Pumping([&] { return IsMapAsked(0x6A10) > 0; })) << m_log.Text();
    EndGame();
    uint32_t output = 0, compressed = 1;
    FileBytes parked;
    ASSERT_TRUE(Parked(0x6A10, &output, &compressed, &parked)) << m_log.Text();
    EXPECT_EQ(compressed, 0u) << "parked as decompressed content";
    EXPECT_EQ(parked, m_versions[0x6A10]);
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6A10, 0));

    // Later game-thread work goes to disk; a plain low-priority file is parked below
    // the floor in the timer's list.
    FileCliSetMode(1);
    const uint32_t later[2] = {0x5A11, 0x5A12};
    const uint32_t plain = FileCliRequestFiles(&later[1], 1, 0);
    const uint32_t map = FileCliRequestFiles(&later[0], 1, 1);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6A11, 255) && ExeFileExists(Mgr(), 0x6A12, 255); }))
        << m_log.Text();
    // Parked once: nothing picks the map file up again at the timer's pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(IsMapAsked(0x6A11), 1u);
    EXPECT_EQ(Expanded(0x6A10) + Expanded(0x6A11), 0u);
    EXPECT_NE(FileCliGetTaskState(map), FILECLI_STATE_DONE);
    EXPECT_NE(FileCliGetTaskState(plain), FILECLI_STATE_DONE);

    FileCliShutdown();
    m_started = false;
    for (uint32_t fileId : {0x6A10u, 0x6A11u, 0x6A12u}) {
        EXPECT_TRUE(ExeFileExists(Mgr(), fileId, 255)) << std::hex << fileId;
        EXPECT_FALSE(ExeFileExists(Mgr(), fileId, 0)) << std::hex << fileId;
    }
    FileCliProgress progress = {};
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    // Every lock is free: another thread takes each of them (bounded wait).
    std::promise<void> took;
    std::thread other([&] {
        FileCliProgress seen = {};
        FileCliGetProgress(&seen);  // the API's and the server side's locks
        FileCliGetTaskState(map);   // the API's
        FcArchiveHasArchive();      // the writer's
        FcDepFind(0x5A10);          // the dependency table's
        FcArchiveSetMode(0, false); // the writer's again
        took.set_value();
    });
    const bool free = took.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(free) << "a lock is still held";
    if (free)
        other.join();
    else
        other.detach();

    const size_t servedBefore = AllServed().size();
    StartGame();
    const uint32_t bases[3] = {0x5A10, 0x5A11, 0x5A12};
    const uint32_t all = FileCliRequestFiles(bases, 3, 1);
    ASSERT_TRUE(Pumping([&] { return FileCliGetTaskState(all) == FILECLI_STATE_DONE; })) << m_log.Text();
    EXPECT_EQ(AllServed().size(), servedBefore) << "no new transfer";
    for (uint32_t fileId : {0x6A10u, 0x6A11u, 0x6A12u}) {
        EXPECT_EQ(Content(fileId), m_versions[fileId]) << std::hex << fileId;
        EXPECT_FALSE(ExeFileExists(Mgr(), fileId, 255)) << std::hex << fileId;
    }
    EXPECT_TRUE(ExpandedOnGameThread(0x6A10));
    EXPECT_TRUE(ExpandedOnGameThread(0x6A11));
    EXPECT_EQ(Expanded(0x6A10), 1u);
    EXPECT_EQ(Expanded(0x6A11), 1u);
}

// A saved record whose trailer does not hold together is refused before anything is
// allocated: sizes are checked against the record and the largest file size.
TEST(FcSavedTest, DamagedTrailersAreRefused) {
    const FileBytes content = Pattern(5000, 3);
    const FilePeerFile file = FilePeerEncode(0x7000, content);
    const uint32_t compressed = (uint32_t)file.data.size();
    struct Case {
        const char* what;
        uint32_t output, compressed;
        bool good;
    };
    const Case cases[] = {
        {"as written", 5000, compressed, true},
        {"output 0", 0, compressed, false},
        {"output above the largest file", FCSRV_MAX_FILE_BYTES + 1, compressed, false},
        {"compressed above the largest file", 5000, FCSRV_MAX_FILE_BYTES + 1, false},
        {"compressed beyond the record", 5000, compressed + 4 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileBytes saved = FcArchiveBuildSaved(file.data.data(), compressed, file.crc, c.output, c.compressed);
        uint32_t crc = 0, output = 0, comp = 0, dataBytes = 0;
        EXPECT_EQ(FcArchiveParseSaved(saved.data(), (uint32_t)saved.size(), &crc, &output, &comp, &dataBytes), c.good);
    }
    const FileBytes saved = FcArchiveBuildSaved(file.data.data(), compressed, file.crc, 5000, compressed);
    for (uint32_t cut : {0u, 12u, 13u, (uint32_t)saved.size() - 1}) {
        uint32_t crc = 0, output = 0, comp = 0, dataBytes = 0;
        FileBytes truncated(saved.begin(), saved.begin() + cut);
        EXPECT_FALSE(FcArchiveParseSaved(truncated.data(), cut, &crc, &output, &comp, &dataBytes)) << cut;
    }
    uint8_t* out = nullptr;
    ASSERT_TRUE(FcArchiveDecompressCheck(0x7000, file.crc, 5000, file.data.data(), compressed, nullptr, 0, &out));
    EXPECT_EQ(FileBytes(out, out + 5000), content);
    MemDelete(out);
    EXPECT_FALSE(FcArchiveDecompressCheck(0x7001, file.crc, 5000, file.data.data(), compressed, nullptr, 0, &out));
    EXPECT_FALSE(out);
}

} // namespace

} // namespace FcApiTestLocal
