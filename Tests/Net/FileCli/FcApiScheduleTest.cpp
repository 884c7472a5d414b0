// The API's scheduling against a hand-attached server whose sends are captured: the
// order of tasks by priority, the window of 32 files, batches of 16, the request word's
// flags, unknown base ids, and cancels with their acknowledgements. The dependency list
// is already in the archive, so nothing is fetched before the tasks are served.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Net/FileCli/FcSrvTestSupport.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

namespace FcApiScheduleTestLocal {

namespace {

constexpr uint32_t DEPS_ID = 0x2001;

class FcApiScheduleTest : public FcSrvTest {
protected:
    void SetUp() override {
        FcSrvTest::SetUp();
        FileCliSetHooks(nullptr); // the real API hears the server side
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        ExeIoInitialize();
        FileDelete(Path().c_str(), nullptr);
        uint32_t error = 0;
        m_archive = ArchiveOpen(Path().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        if (m_started)
            FileCliShutdown();
        HandleClose(m_archive);
        while (ExeFileIsPathOpen(Path().c_str()))
            ExeSleep(1);
        FileDelete(Path().c_str(), nullptr);
        FcSrvTest::TearDown();
    }
    static std::u16string Path() {
        char16_t path[260];
        PathGetProgramDir(path, 260);
        char16_t name[32];
        StrPrintf(name, 32, u"FcSched%u.dat", (unsigned)getpid());
        StrCat(path, name, 260);
        return path;
    }
    // The list: base 0x5000 + k holds file 0x6000 + k; base 0x5100 depends on 0x5000.
    void StoreList(unsigned bases) {
        std::vector<FileListRecord> list;
        for (unsigned k = 0; k < bases; ++k)
            list.push_back({0x6000 + k, 0x5000 + k, {}});
        list.push_back({0x6100, 0x5100, {0x5000}});
        const FileBytes bytes = FileListBytes(list);
        ExeArchiveMgr* mgr = (ExeArchiveMgr*)FileGetImpl(m_archive);
        uint32_t opened = 0;
        ExeFileWrite(mgr, DEPS_ID, 0, bytes.data(), (uint32_t)bytes.size(), 0, &opened);
        ExeFileClose(mgr, DEPS_ID, 0, &opened);
        ExeFileLink(mgr, 0x1001, DEPS_ID);
    }
    void Start() {
        FileCliStart(m_archive, 0);
        m_started = true;
    }
    void Ready() {
        Attach(Host(0), 0, 100);
        ASSERT_TRUE(Hello(Host(0), 0x2002, DEPS_ID, 7));
    }
    static bool WaitFor(const std::function<bool()>& done, uint32_t ms = 10000) { return FcWaitFor(done, ms); }
    // The requested file ids in order, and the batch sizes.
    static std::vector<uint32_t> Requested(std::vector<size_t>* batches = nullptr) {
        std::vector<uint32_t> ids;
        for (const FcSent& sent : SentOfType(3)) {
            const size_t pairs = (sent.msg.size() - 4) / 8;
            if (batches)
                batches->push_back(pairs);
            for (size_t k = 0; k < pairs; ++k)
                ids.push_back(Word(sent.msg, 4 + 8 * k));
        }
        return ids;
    }
    static std::vector<uint32_t> Range(uint32_t from, uint32_t count) {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < count; ++k)
            out.push_back(from + k);
        return out;
    }
    static std::vector<uint32_t> Cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The server sends a file as its peer would.
    void SendFile(uint32_t fileId) {
        const FileBytes content(100, (uint8_t)fileId);
        const FilePeerFile file = FilePeerEncode(fileId, content);
        const uint8_t seq = SentOfType(3).back().msg[0];
        ASSERT_TRUE(Feed(Host(0), FilePeerHeader(seq, fileId, 100, (uint32_t)file.data.size(), file.crc)));
        ASSERT_TRUE(Feed(Host(0), FilePeerData(seq, file.data, 1000)));
    }

    HArchive m_archive = nullptr;
    bool m_started = false;
};

TEST_F(FcApiScheduleTest, PrioritiesWindowAndBatches) {
    StoreList(60);
    Start();
    std::vector<uint32_t> a = Range(0x5000, 10), b = Range(0x5010, 10), c = Range(0x5020, 40);
    FileCliRequestFiles(a.data(), (uint32_t)a.size(), 1 | FILECLI_REQUEST_NO_DEPS);
    FileCliRequestFiles(b.data(), (uint32_t)b.size(), 2 | FILECLI_REQUEST_NO_DEPS);
    FileCliRequestFiles(c.data(), (uint32_t)c.size(), 1 | FILECLI_REQUEST_NO_DEPS);
    Ready();
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 32; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<size_t> batches;
    const std::vector<uint32_t> ids = Requested(&batches);
    // High first, then the two normal tasks first come first served; 32 at most.
    EXPECT_EQ(ids, Cat(Cat(Range(0x6010, 10), Range(0x6000, 10)), Range(0x6020, 12)));
    for (size_t pairs : batches)
        EXPECT_LE(pairs, 16u);

    // Fifteen places free: still nothing; the sixteenth lets a batch go.
    for (uint32_t k = 0; k < 10; ++k)
        SendFile(0x6010 + k);
    for (uint32_t k = 0; k < 5; ++k)
        SendFile(0x6000 + k);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Requested().size(), 32u) << "a batch waits for 16 free places";
    SendFile(0x6005);
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 48; }));
    batches.clear();
    Requested(&batches);
    EXPECT_EQ(batches.back(), 16u);
}

TEST_F(FcApiScheduleTest, RequestWordAndUnknownBases) {
    StoreList(4);
    Start();
    Ready();
    const uint32_t withDeps = 0x5100;
    FileCliRequestFiles(&withDeps, 1, 1 | FILECLI_REQUEST_NO_DEPS);
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 1; }));
    EXPECT_EQ(Requested(), (std::vector<uint32_t>{0x6100})) << "0x20: only the named file";
    FileCliRequestFiles(nullptr, 0, 1 | FILECLI_REQUEST_ALL);
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 5; }));
    std::vector<uint32_t> ids = Requested();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x6000, 0x6001, 0x6002, 0x6003, 0x6100})) << "0x40: every file";
    const uint32_t unknown[2] = {0x5999, 0x5998};
    const uint32_t sequence = FileCliRequestFiles(unknown, 2, 1);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_DONE) << "nothing to fetch: complete";
}

TEST_F(FcApiScheduleTest, CancelLeavesOneMarkerUntilTheAcknowledgement) {
    StoreList(8);
    Start();
    Ready();
    std::vector<uint32_t> bases = Range(0x5000, 8);
    const uint32_t sequence = FileCliRequestFiles(bases.data(), 8, 1 | FILECLI_REQUEST_NO_DEPS);
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 8; }));
    FileCliCancelTask(sequence);
    EXPECT_EQ(SentOfType(15).size(), 1u);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);
    // A new task before the acknowledgement: its files are in flight already.
    const uint32_t again = FileCliRequestFiles(bases.data(), 4, 1 | FILECLI_REQUEST_NO_DEPS);
    EXPECT_EQ(Requested().size(), 8u);
    // The server was sending file 2: it and those before it stay in flight.
    const uint8_t seq = SentOfType(15).back().msg[0];
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(seq, 15, FilePeerWords({0x6002}))));
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 9; }));
    EXPECT_EQ(Requested(), Cat(Range(0x6000, 8), {0x6003})) << "only what was taken out is asked again";
    FileCliCancelTask(again);
    EXPECT_EQ(SentOfType(15).size(), 2u);
}

} // namespace

namespace {

TEST_F(FcApiScheduleTest, TasksBelongToTheirPropertyContext) {
    StoreList(4);
    Start();
    Ready();
    PropContext* other = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(other);
    const uint32_t bases[2] = {0x5000, 0x5001};
    const uint32_t sequence = FileCliRequestFiles(bases, 2, 1);
    EXPECT_NE(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);
    PropContextSet(nullptr);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_DONE) << "another context's task is not ours";
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 2; }));
    EXPECT_TRUE(SentOfType(15).empty());
    PropContextDestroy(other); // its tasks go with it
    EXPECT_EQ(SentOfType(15).size(), 1u);
}

// A task asked for before the client starts, by a context that ends before the start,
// goes with its context. In a process of its own: the first start is what the process
// has not seen yet.
TEST_F(FcApiScheduleTest, ATaskOfAContextThatEndedBeforeTheStartIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this] {
        StoreList(4);
        PropContext* caller = PropContextGet();
        PropContext* other = PropContextCreate(PROP_FLAG_NO_CREATE);
        PropContextSet(other);
        const uint32_t early[2] = {0x5000, 0x5001};
        FileCliRequestFiles(early, 2, 1 | FILECLI_REQUEST_NO_DEPS);
        PropContextSet(caller);
        PropContextDestroy(other);
        Start();
        Ready();
        const uint32_t later = 0x5002;
        FileCliRequestFiles(&later, 1, 1 | FILECLI_REQUEST_NO_DEPS);
        const bool asked = WaitFor([] { return !Requested().empty(); });
        const bool onlyLater = Requested() == Range(0x6002, 1);
        FileCliShutdown();
        m_started = false;
        exit(asked && onlyLater ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FcApiScheduleTest, StaleVersionsAreSavedWhenTheListIsRead) {
    StoreList(2);
    ExeArchiveMgr* mgr = (ExeArchiveMgr*)FileGetImpl(m_archive);
    const FileBytes old(64, 3);
    uint32_t opened = 0;
    ExeFileWrite(mgr, 0x5F00, 0, old.data(), (uint32_t)old.size(), 0, &opened);
    ExeFileClose(mgr, 0x5F00, 0, &opened);
    ASSERT_TRUE(ExeFileLink(mgr, 0x5000, 0x5F00));
    Start();
    const uint32_t base = 0x5001;
    FileCliRequestFiles(&base, 1, 1);
    Ready();
    ASSERT_TRUE(WaitFor([] { return Requested().size() >= 1; }));
    uint32_t lo = 0, hi = 0;
    EXPECT_FALSE(ExeFileGetIdRange(mgr, 0x5000, &lo, &hi));
    ASSERT_TRUE(ExeFileGetIdRange(mgr, 0x5000 | 0x80000000u, &lo, &hi));
    EXPECT_EQ(lo, 0x5000 | 0x80000000u);
    EXPECT_EQ(hi, 0x5F00 | 0x80000000u);
}

} // namespace

} // namespace FcApiScheduleTestLocal
