// Channel registry: row arrays indexed by id, merging of modules, the two id
// spaces, refused registrations, the protocol-0 registration plan, the life of a
// channel across unregistration, concurrent holders and the exit teardown.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Net/Msg/Msg.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

namespace MsgChannelTestLocal {

namespace {

// Builds message tables like those of the game's modules, registers them under a protocol number
// and looks the rows up again through an acquired channel. Table owns the field lists its rows
// point to, and Keep stores the tables, because the registry holds pointers and not copies.
// Registration must come before acquiring, needs the registry to be the sole holder, and merges
// with what the protocol already has. A channel is reference counted, so each acquire is paired
// with a release, and unregistering drops the registry's own reference. Asserts are captured where
// a test expects to continue after a refusal.
uint32_t Accept(const void*, void*) {
    return 1;
}

// Rows of a stand-in module: one field list per id, each {id, fields...}.
class Table {
public:
    Table(std::initializer_list<uint32_t> ids, bool recv, std::vector<MsgField> fields = {}) {
        for (uint32_t id : ids)
            Add(id, recv, fields);
    }
    Table() = default;
    // Rows point into the lists; a move keeps every element where it is.
    Table(const Table&) = delete;
    // Moving the deque and the vectors hands over their storage, so the field pointers in m_rows
    // remain valid. In a copy they would still point into the source.
    Table(Table&&) = default;
    Table& operator=(Table&&) = default;
    // The id becomes the first field of the list, so a row's count is the number of its fields
    // plus one. Since the rows are rebuilt, a pointer from Rows() taken earlier may dangle and
    // changes made through MutableRows() are lost: add first, edit afterwards.
    void Add(uint32_t id, bool recv, const std::vector<MsgField>& fields = {}) {
        std::vector<MsgField> cmds = {id};
        cmds.insert(cmds.end(), fields.begin(), fields.end());
        m_lists.push_back(cmds);
        m_recv.push_back(recv);
        Rebuild();
    }
    const MsgDesc* Rows() const { return m_rows.empty() ? nullptr : m_rows.data(); }
    uint32_t Count() const { return (uint32_t)m_rows.size(); }
    std::vector<MsgDesc>& MutableRows() { return m_rows; }

private:
    void Rebuild() {
        m_rows.clear();
        for (size_t i = 0; i < m_lists.size(); ++i)
            m_rows.push_back({m_lists[i].data(), (uint32_t)m_lists[i].size(), m_recv[i] ? Accept : nullptr});
    }
    std::deque<std::vector<MsgField>> m_lists; // stable addresses
    std::vector<bool> m_recv;
    std::vector<MsgDesc> m_rows;
};

// Both ends are included. Ids in except are left out, which makes the gaps that the lookups test
// later.
Table Range(uint32_t first, uint32_t last, bool recv, std::initializer_list<uint32_t> except = {}) {
    Table t;
    for (uint32_t id = first; id <= last; ++id)
        if (std::find(except.begin(), except.end(), id) == except.end())
            t.Add(id, recv);
    return t;
}

// The registry keeps pointers to the rows, as it does to a module's static tables,
// so registered tables stay alive to the end of the process.
typedef std::pair<Table, Table> Tables;
// A deque does not move its elements when it grows at the end, so references returned earlier stay
// good. Nothing is ever removed.
const Tables& Keep(Table&& send, Table&& recv) {
    static std::deque<Tables> s_kept;
    s_kept.emplace_back(std::move(send), std::move(recv));
    return s_kept.back();
}
void Register(uint32_t protocol, const Tables& tables) {
    MsgChannelRegister(protocol, nullptr, tables.first.Rows(), tables.first.Count(), tables.second.Rows(),
                       tables.second.Count());
}
// Tests that count heap blocks call Keep themselves and use the other overload, so that their
// tables are built before the recording starts.
void Register(uint32_t protocol, Table&& send, Table&& recv) {
    Register(protocol, Keep(std::move(send), std::move(recv)));
}

// Live heap blocks recorded since the seam was installed.
int s_liveBlocks;
int CountBlock(void*, int, const char*, size_t, const void*) {
    ++s_liveBlocks;
    return 1;
}
// Resets the counter before each walk; the callback adds to a file-level variable and ignores its
// context pointer.
int LiveBlocks() {
    s_liveBlocks = 0;
    MemWalkBlocks(CountBlock, nullptr);
    return s_liveBlocks;
}

// The heap is given the address of m_seam, so the object must live as long as the recording; its
// destructor takes the seam out again even when an ASSERT leaves the test early.
class HeapRecording {
public:
    HeapRecording() { ExeHeapSetTestSeam(&m_seam); }
    ~HeapRecording() { ExeHeapSetTestSeam(nullptr); }

private:
    ExeHeapTestSeam m_seam = {true, false, nullptr};
};

// The start-up list runs before each test, but there is no matching teardown. Tests therefore
// unregister what they registered and use their own offsets from kProto.
class MsgChannelTest : public ::testing::Test {
protected:
    void SetUp() override { StartupRun(g_startupNet, g_startupNetCount); }
};

// Protocols of these tests; the client itself registers only 0 and 3.
constexpr uint32_t kProto = 100;

} // namespace

// The row array is indexed by id, so one row with id 192 gives a count of 193 and 192 empty
// entries below it. largest starts at 77 to show that it is written even when no receive rows
// exist.
TEST_F(MsgChannelTest, SendRowsAreIndexedByIdWithEmptyGaps) {
    Register(kProto, Table({192}, false), Table());
    uint32_t largest = 77;
    MsgChannel* channel = MsgChannelAcquire(kProto, nullptr, &largest);
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(0u, largest); // no receive rows
    EXPECT_EQ(193u, MsgChannelGetSendCount(channel));
    EXPECT_EQ(0u, MsgChannelGetRecvCount(channel));
    const MsgDesc* row = MsgChannelGetSendMsg(channel, 192);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(192u, row->cmds[0]);
    {
        AssertCapture capture;
        for (uint32_t id = 0; id < 192; ++id)
            EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, id)) << id;
        // One report for each of the ids 0 to 191: asking to send a message that has no row is a
        // caller's error and not a silent null.
        EXPECT_EQ(192u, capture.Reports().size());
        EXPECT_TRUE(capture.Saw("sendMsg->count"));
    }
    {
        // Ids past the end trip another assert than gaps do. 0xFFFFFFFF makes sure that the
        // comparison is unsigned and that nothing wraps.
        AssertCapture capture;
        EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, 193));
        EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, 0xFFFFFFFF));
        EXPECT_TRUE(capture.Saw("messageId < channel->m_sendMsgs.Count()"));
    }
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto, nullptr);
}

TEST_F(MsgChannelTest, ModulesMergeAndDirectionsAreSeparateIdSpaces) {
    const MsgField bigFields[] = {MsgFieldString(200), MsgFieldBlob(600)}; // 4 + 400 + 600
    Table sendA({1, 5}, false), recvA({5, 9}, true, {MsgFieldInt(2)});
    Table sendB({3}, false), recvB({1, 2}, true, {bigFields[0], bigFields[1]});
    {
        AssertCapture capture; // same ids 1 and 5 in both directions: no report
        Register(kProto + 1, std::move(sendA), std::move(recvA));
        Register(kProto + 1, std::move(sendB), std::move(recvB));
        EXPECT_TRUE(capture.Reports().empty());
    }
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(kProto + 1, nullptr, &largest);
    ASSERT_NE(nullptr, channel);
    // The largest receive row over both modules wins. It is id 2's or id 1's from recvB: 4 bytes
    // of id, 200 characters of 2 bytes and 600 blob bytes make 1004.
    EXPECT_EQ(1004u, largest);
    for (uint32_t id : {1u, 3u, 5u})
        EXPECT_NE(nullptr, MsgChannelGetSendMsg(channel, id)) << id;
    for (uint32_t id : {1u, 2u, 5u, 9u}) {
        const MsgDesc* row = MsgChannelGetRecvMsg(channel, id);
        ASSERT_NE(nullptr, row) << id;
        EXPECT_EQ(id, row->cmds[0]);
        EXPECT_EQ(Accept, row->dispatch);
    }
    // No capture is active here: an unknown receive id must give null without an assert, unlike
    // the send side.
    for (uint32_t id : {0u, 3u, 4u, 10u, 1000u})
        EXPECT_EQ(nullptr, MsgChannelGetRecvMsg(channel, id)) << id;
    // A context key is part of the channel's name.
    int key;
    // The key is compared as an address, so its value is never set. The same protocol number with
    // another key is a channel that nobody registered.
    EXPECT_EQ(nullptr, MsgChannelAcquire(kProto + 1, &key, nullptr));
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto + 1, nullptr);
}

// Fifteen blobs of 512 bytes make 7680; with 508 more and the 4-byte id the row reaches 8192 and
// fits, with 509 it reaches 8193. Each blob stays within the 512-byte field limit, so the total
// alone decides.
TEST_F(MsgChannelTest, ABufferSizedRowIsAcceptedAndOneByteMoreIsNot) {
    std::vector<MsgField> fields;
    for (int i = 0; i < 15; ++i)
        fields.push_back(MsgFieldBlob(512));
    std::vector<MsgField> exact = fields, over = fields;
    exact.push_back(MsgFieldBlob(508));
    over.push_back(MsgFieldBlob(509));
    Table send;
    send.Add(1, false, exact);
    send.Add(2, false, over);
    {
        AssertCapture capture;
        Register(kProto + 2, std::move(send), Table());
        ASSERT_EQ(1u, capture.Reports().size());
        EXPECT_EQ("bytes <= MSG_MAX_BUFFER_SIZE", capture.Reports()[0].expression);
    }
    MsgChannel* channel = MsgChannelAcquire(kProto + 2, nullptr, nullptr);
    EXPECT_NE(nullptr, MsgChannelGetSendMsg(channel, 1));
    {
        AssertCapture capture; // the refused row was not stored
        EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, 2));
    }
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto + 2, nullptr);
}

// Under a capture the registration goes on past a refused row, so one call can show three
// refusals, and the good row still has to be usable.
TEST_F(MsgChannelTest, RefusedRowsAreNotStoredAndTheFirstOfAnIdStays) {
    Table send;
    send.Add(4, false, {MsgFieldInt(2)});
    send.Add(4, false, {MsgFieldInt(4), MsgFieldInt(4)}); // duplicate
    send.Add(6, false, {MSG_ARRAY});                      // broken coding
    Table recv({1}, true);
    recv.MutableRows()[0].dispatch = nullptr; // no handler
    {
        AssertCapture capture;
        Register(kProto + 3, std::move(send), std::move(recv));
        EXPECT_TRUE(capture.Saw("!dst->count"));
        EXPECT_TRUE(capture.Saw("lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"));
        EXPECT_TRUE(capture.Saw("src->dispatch"));
    }
    MsgChannel* channel = MsgChannelAcquire(kProto + 3, nullptr, nullptr);
    ASSERT_NE(nullptr, channel);
    const MsgDesc* row = MsgChannelGetSendMsg(channel, 4);
    ASSERT_NE(nullptr, row);
    // Two entries, the id and one integer, identify the first row of id 4; the refused duplicate
    // would have had three.
    EXPECT_EQ(2u, row->count);
    {
        AssertCapture capture;
        // Captured because an empty send entry asserts on lookup; the receive lookup below needs
        // no capture.
        EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, 6));
    }
    EXPECT_EQ(nullptr, MsgChannelGetRecvMsg(channel, 1));
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto + 3, nullptr);
}

TEST_F(MsgChannelTest, RefusedRegistrationsNameTheirExpression) {
    // The repeated id sits inside one table here; the next case repeats it across two
    // registrations. Both must end at the same check.
    EXPECT_ASSERT_DEATH(Register(kProto, Table({7, 8, 7}, false), Table()), "!dst->count");
    EXPECT_ASSERT_DEATH(
        {
            Register(kProto, Table(), Table({7}, true));
            Register(kProto, Table(), Table({7}, true));
        },
        "!dst->count");
    EXPECT_ASSERT_DEATH(
        {
            Table recv({3}, true);
            recv.MutableRows()[0].dispatch = nullptr;
            Register(kProto, Table(), std::move(recv));
        },
        "src->dispatch");
    // A row with no entries lacks even its id, so it has to be refused before the id is read.
    EXPECT_ASSERT_DEATH(
        {
            Table send({3}, false);
            send.MutableRows()[0].count = 0;
            Register(kProto, std::move(send), Table());
        },
        "msgs[i].count");
    // The field limit is the direction's: 512 bytes out, 4,096 in.
    EXPECT_ASSERT_DEATH(Register(kProto, Table({3}, false, {MsgFieldBlob(513)}), Table()),
                        "cmdBytes && (cmdBytes <= maxFieldBytes)");
    EXPECT_ASSERT_DEATH(Register(kProto, Table(), Table({3}, true, {MsgFieldBlob(4097)})),
                        "cmdBytes && (cmdBytes <= maxFieldBytes)");
    // 0x8000 is the first id above the permitted range.
    EXPECT_ASSERT_DEATH(Register(kProto, Table({0x8000}, false), Table()), "id < MSG_ID_LIMIT");
    // The acquire is deliberately not released: with two references the count is no longer 1. Rows
    // must not be added to a channel that a connection may be reading.
    EXPECT_ASSERT_DEATH(
        {
            Register(kProto, Table({3}, false), Table());
            MsgChannelAcquire(kProto, nullptr, nullptr); // a connection holds it
            Register(kProto, Table({4}, false), Table());
        },
        "channel->GetRefCount() == 1");
}

// A 4096-byte blob and the 4-byte id give 4100. The 512-byte send row has no influence, since only
// the receive side is measured.
TEST_F(MsgChannelTest, TheLimitsOfEachDirectionAreAccepted) {
    AssertCapture capture;
    Register(kProto + 4, Table({1}, false, {MsgFieldBlob(512)}), Table({1}, true, {MsgFieldBlob(4096)}));
    EXPECT_TRUE(capture.Reports().empty());
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(kProto + 4, nullptr, &largest);
    EXPECT_EQ(4100u, largest);
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto + 4, nullptr);
}

// The game protocol as the client builds it: the modules' tables in start-up order,
// then the network client's start adds protocol 3 and its game-command rows; its
// shutdown unregisters 3 and then 0.
TEST_F(MsgChannelTest, TheGameProtocolPlanMergesEveryModule) {
    // Send ids of the character module: what the others leave of 13 to 192.
    std::set<uint32_t> others = {99, 98, 10, 8, 9, 11, 12, 44, 117, 150};
    for (uint32_t id = 178; id <= 190; ++id)
        others.insert(id);
    for (uint32_t id = 100; id <= 177; ++id)
        others.insert(id);
    Table charSend;
    for (uint32_t id = 13; id <= 192; ++id)
        if (!others.count(id))
            charSend.Add(id, false);
    // 13 to 192 are 180 ids. Taken away are 44, 98 and 99, the 78 from 100 to 177 and the 13 from
    // 178 to 190, which leaves 86. The entries below 13 in others have no effect.
    ASSERT_EQ(86u, charSend.Count());

    struct Module {
        Table send, recv;
    };
    Module modules[] = {
        {Table({11, 12}, false), Range(30, 47, true)},                 // agent movement
        {Table({99}, false), Table({261}, true)},                      // communication
        {Table({10}, false), Table()},                                 // game commands (static row)
        {Table(), Range(15, 29, true)},                                // account
        {std::move(charSend), Range(48, 252, true, {78, 84, 126})},    // character
        {Table({98}, false), Range(253, 260, true)},                   // cinematic
        {Table(), Range(262, 276, true)},                              // gadget
        {Range(178, 190, false), Range(277, 307, true)},               // guild
        {Range(100, 134, false, {117}), Range(308, 364, true, {329})}, // item
        {Range(135, 149, false), Range(365, 432, true)},               // mission
        {Range(151, 177, false), Range(433, 484, true)},               // party
        {Range(0, 7, false), Range(0, 9, true)},                       // trade
    };
    AssertCapture capture;
    // The first registrations may run before the registry's lock exists.
    MsgChannelShutdown();
    // Registered while the registry is shut down. Start-up must keep these rows, because ids 11
    // and 12 and the receive ids 30 to 47 are looked up below.
    Register(0, std::move(modules[0].send), std::move(modules[0].recv));
    MsgChannelStartup();
    for (size_t i = 1; i < sizeof(modules) / sizeof(modules[0]); ++i)
        Register(0, std::move(modules[i].send), std::move(modules[i].recv));
    Register(3, Table({1, 2}, false), Table({1, 2}, true)); // stand-in authentication table
    // Fills the last holes: send 8 and 9 beside the trade and game-command rows, and receive 10 to
    // 14 between trade's 0 to 9 and account's 15 onwards.
    Register(0, Table({8, 9}, false), Range(10, 14, true));
    EXPECT_TRUE(capture.Reports().empty());

    MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
    ASSERT_NE(nullptr, channel);
    // Highest id plus one in each direction: 192 + 1 and 484 + 1.
    EXPECT_EQ(193u, MsgChannelGetSendCount(channel));
    EXPECT_EQ(485u, MsgChannelGetRecvCount(channel));
    // 44, 117 and 150 belong to no module's send table, and the four receive ids are those left
    // out of the ranges above. A new row for one of them has to change this list as well.
    const std::set<uint32_t> sendGaps = {44, 117, 150}, recvGaps = {78, 84, 126, 329};
    for (uint32_t id = 0; id <= 192; ++id) {
        if (sendGaps.count(id))
            continue;
        const MsgDesc* row = MsgChannelGetSendMsg(channel, id);
        ASSERT_NE(nullptr, row) << id;
        EXPECT_EQ(id, row->cmds[0]);
    }
    // Checked before the gaps are asked for, so the three reports counted afterwards can come from
    // nowhere else.
    EXPECT_TRUE(capture.Reports().empty());
    for (uint32_t id : sendGaps)
        EXPECT_EQ(nullptr, MsgChannelGetSendMsg(channel, id)) << id;
    EXPECT_EQ(3u, capture.Reports().size());
    for (uint32_t id = 0; id <= 484; ++id) {
        const MsgDesc* row = MsgChannelGetRecvMsg(channel, id);
        if (recvGaps.count(id)) {
            EXPECT_EQ(nullptr, row) << id;
        } else {
            ASSERT_NE(nullptr, row) << id;
            EXPECT_EQ(id, row->cmds[0]);
        }
    }
    EXPECT_EQ(nullptr, MsgChannelGetRecvMsg(channel, 485));
    EXPECT_EQ(nullptr, MsgChannelGetRecvMsg(channel, 0x7FFF));
    MsgChannelRelease(channel);

    // Shutdown of the network client: 3, then 0 with every module's rows.
    MsgChannelUnregister(3, nullptr);
    MsgChannelUnregister(0, nullptr);
    EXPECT_EQ(nullptr, MsgChannelAcquire(3, nullptr, nullptr));
    EXPECT_EQ(nullptr, MsgChannelAcquire(0, nullptr, nullptr));
    // A fresh registration starts an empty channel.
    Register(0, Table({5}, false), Table());
    channel = MsgChannelAcquire(0, nullptr, nullptr);
    // 5 + 1 = 6 and not 193: nothing of the earlier channel may survive its unregistration.
    EXPECT_EQ(6u, MsgChannelGetSendCount(channel));
    EXPECT_EQ(0u, MsgChannelGetRecvCount(channel));
    MsgChannelRelease(channel);
    MsgChannelUnregister(0, nullptr);
}

TEST_F(MsgChannelTest, AcquiringAnUnregisteredProtocolGivesNothing) {
    uint32_t largest = 1234;
    EXPECT_EQ(nullptr, MsgChannelAcquire(kProto + 5, nullptr, &largest));
    // The size is cleared even when there is no channel, so a caller cannot go on with a stale
    // value.
    EXPECT_EQ(0u, largest);
    MsgChannelUnregister(kProto + 5, nullptr); // nothing to do
}

// Unregistering takes the channel out of the registry, so new requests fail, but the holder's
// reference keeps its rows readable. The memory goes with the last release.
TEST_F(MsgChannelTest, AHeldChannelOutlivesItsUnregistration) {
    // The registry list exists before the heap starts recording.
    Register(kProto + 6, Table({1}, false), Table());
    MsgChannelUnregister(kProto + 6, nullptr);

    const Tables& tables = Keep(Table({1}, false), Table({2}, true, {MsgFieldString(16)}));
    HeapRecording recording;
    Register(kProto + 6, tables);
    uint32_t largest = 0;
    MsgChannel* held = MsgChannelAcquire(kProto + 6, nullptr, &largest);
    ASSERT_NE(nullptr, held);
    // 4 bytes of id and 16 characters of 2 bytes each: 36.
    EXPECT_EQ(36u, largest);
    MsgChannelUnregister(kProto + 6, nullptr);
    EXPECT_EQ(nullptr, MsgChannelAcquire(kProto + 6, nullptr, nullptr));
    EXPECT_GT(LiveBlocks(), 0);
    // Still readable by its holder.
    ASSERT_NE(nullptr, MsgChannelGetRecvMsg(held, 2));
    EXPECT_EQ(2u, MsgChannelGetRecvMsg(held, 2)->count);
    EXPECT_NE(nullptr, MsgChannelGetSendMsg(held, 1));
    MsgChannelRelease(held);
    // Zero blocks shows that the release freed the channel and its row arrays, not just the
    // reference.
    EXPECT_EQ(0, LiveBlocks());
}

// Eight threads take and return the channel 20000 times each. A lost count would free it under a
// reader; a surplus one would leave a holder behind, which the registration at the end would
// report.
TEST_F(MsgChannelTest, ConcurrentHoldersLeaveOnlyTheRegistrysReference) {
    Register(kProto + 7, Table({1}, false), Table({1}, true));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&go] {
            // The threads wait for the flag so that they start together and overlap as much as
            // possible.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                uint32_t largest = 0;
                MsgChannel* channel = MsgChannelAcquire(kProto + 7, nullptr, &largest);
                if (!channel || largest != 4 || !MsgChannelGetRecvMsg(channel, 1))
                    ADD_FAILURE() << "channel lost";
                if (channel)
                    MsgChannelRelease(channel);
            }
        });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    // Registration needs the registry to be the only holder again.
    AssertCapture capture;
    // This registration asserts a reference count of exactly 1, which makes it the check on all
    // the acquires and releases above.
    Register(kProto + 7, Table({2}, false), Table());
    EXPECT_TRUE(capture.Reports().empty());
    MsgChannel* channel = MsgChannelAcquire(kProto + 7, nullptr, nullptr);
    EXPECT_NE(nullptr, MsgChannelGetSendMsg(channel, 2));
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProto + 7, nullptr);
}

// Both channels are still registered when the shutdown runs, so it has to release them itself,
// including the empty entries below ids 40 and 300.
TEST_F(MsgChannelTest, TheExitTeardownFreesEverything) {
    const Tables& first = Keep(Table({1, 40}, false), Table({3}, true));
    const Tables& second = Keep(Table(), Table({300}, true, {MsgFieldStruct(4), MsgFieldInt(1)}));
    HeapRecording recording;
    Register(kProto + 8, first);
    Register(kProto + 9, second);
    EXPECT_GT(LiveBlocks(), 0);
    MsgChannelShutdown();
    EXPECT_EQ(0, LiveBlocks());
    EXPECT_EQ(nullptr, MsgChannelAcquire(kProto + 8, nullptr, nullptr));
    EXPECT_EQ(nullptr, MsgChannelAcquire(kProto + 9, nullptr, nullptr));
    MsgChannelShutdown(); // twice is harmless
    // Starts the registry again so that tests running later in the process find it in working
    // order.
    MsgChannelStartup();
}

} // namespace MsgChannelTestLocal
