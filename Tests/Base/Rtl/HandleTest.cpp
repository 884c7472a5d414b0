// Handles: record order and late reuse, freeing the chunks, keys, duplicates and
// reference counts, and many threads at once.
#include "Base/Rtl/Handle.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <thread>

namespace HandleTestLocal {

namespace {

// Opens, copies, looks up and closes handles over small counted objects, and checks where records
// land in memory as well as what the lookups return. For this a handle is cast to a record
// pointer, so the tests depend on 256 records lying side by side in a chunk. The fixture demands
// an empty table before and after each test, which makes chunk counts and record positions
// predictable. s_live counts the objects that exist, so a missed or early delete shows up.
HANDLE_TYPE(HThing);

// Atomic because the thread test creates and deletes objects on eight threads.
std::atomic<int> s_live{0};

class CThing : public CHandleObject {
public:
    explicit CThing(int value) : m_value(value) { s_live.fetch_add(1); }
    ~CThing() override { s_live.fetch_sub(1); }
    int m_value;
};

// No callbacks are given. The new object starts without references and the handle takes the first,
// so closing the last handle deletes it.
HThing MakeThing(int value, uint32_t key = HANDLE_KEY_FILE) {
    return (HThing)HandleCreate(new CThing(value), "HThing", key, nullptr, nullptr);
}

// The result is dereferenced unchecked, so h must be an open handle, not null, and the key must
// suit it.
int ValueOf(HThing h, uint32_t key = HANDLE_KEY_FILE) {
    return static_cast<CThing*>(HandleGetObject(h, key))->m_value;
}

// Every test starts and ends with no handle open, so the table is empty.
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0u, HandleGetAllocCount()); }
    void TearDown() override {
        EXPECT_EQ(0u, HandleGetAllocCount());
        EXPECT_EQ(0, s_live.load());
    }
};

TEST_F(HandleTest, NewChunkGivesRecordZeroThenFromTheTop) {
    std::vector<HThing> handles;
    for (int i = 0; i < 258; ++i)
        handles.push_back(MakeThing(i));
    HandleRec* first = (HandleRec*)handles[0];
    // Record 0 went to handles[0]; then k = 1 gives record 255 and k = 255 gives record 1. The
    // loop stops there because the subtraction only has meaning inside one chunk.
    for (int k = 1; k < 256; ++k)
        ASSERT_EQ(256 - k, (HandleRec*)handles[k] - first) << k;
    // The 257th needs a second chunk; its record 0 comes first, then record 255.
    EXPECT_EQ(2u, HandleGetChunkCount());
    HandleRec* second = (HandleRec*)handles[256];
    EXPECT_TRUE(second < first || second >= first + 256);
    EXPECT_EQ(255, (HandleRec*)handles[257] - second);
    for (int i = 0; i < 258; ++i)
        ASSERT_EQ(i, ValueOf(handles[i]));
    for (HThing h : handles)
        HandleClose(h);
    EXPECT_EQ(0u, HandleGetChunkCount());
}

TEST_F(HandleTest, ClosedRecordWaitsUntilTheServingListIsUsedUp) {
    std::vector<HThing> handles;
    // Ten handles take ten of the 256 records; the replacement for the closed one takes another,
    // which leaves 245.
    for (int i = 0; i < 10; ++i)
        handles.push_back(MakeThing(i));
    void* closed = handles[5];
    HandleClose(handles[5]);
    HThing again = MakeThing(100);
    EXPECT_NE(closed, (void*)again);
    // Overwrites the closed handle, so the final loop closes each open handle once.
    handles[5] = again;
    // 245 records remain on the serving list; the closed one comes after them.
    bool reused = false;
    for (int i = 0; i < 245 && !reused; ++i) {
        handles.push_back(MakeThing(200 + i));
        reused = (void*)handles.back() == closed;
    }
    EXPECT_FALSE(reused);
    HThing next = MakeThing(999);
    EXPECT_EQ(closed, (void*)next);
    EXPECT_EQ(1u, HandleGetChunkCount());
    handles.push_back(next);
    for (HThing h : handles)
        HandleClose(h);
}

TEST_F(HandleTest, LastCloseFreesAllChunks) {
    std::vector<HThing> handles;
    for (int i = 0; i < 600; ++i)
        handles.push_back(MakeThing(i));
    EXPECT_EQ(3u, HandleGetChunkCount());
    for (HThing h : handles)
        HandleClose(h);
    EXPECT_EQ(0u, HandleGetChunkCount());
    // The next handle starts a fresh chunk, and lookups work as before.
    HThing h = MakeThing(7);
    EXPECT_EQ(1u, HandleGetChunkCount());
    EXPECT_EQ(7, ValueOf(h));
    HandleClose(h);
}

TEST_F(HandleTest, AccessKeys) {
    HThing file = MakeThing(1, HANDLE_KEY_FILE);
    HThing any = MakeThing(2, HANDLE_KEY_ANY);
    // The four letters pack to 0x66696c65, first letter highest, which is the file key in the
    // messages below.
    EXPECT_EQ(1, ValueOf(file, HandleKey('f', 'i', 'l', 'e')));
    EXPECT_EQ(2, ValueOf(any, HANDLE_KEY_CMD));
    EXPECT_EQ(2, ValueOf(any, 0x12345678));
    EXPECT_EQ(nullptr, HandleGetObject(nullptr, HANDLE_KEY_FILE));
    EXPECT_ASSERT_DEATH(HandleGetObject(file, 0), "accessKey (0x0) != rec->accessKey (0x66696c65),  recObject (0x");
    EXPECT_ASSERT_DEATH(HandleGetObject(file, HANDLE_KEY_CMD), "accessKey (0x636d64) != rec->accessKey (0x66696c65)");
    HandleClose(file);
    HandleClose(any);
}

TEST_F(HandleTest, StaleAndNullHandlesAreReported) {
    // Keeps the chunk allocated. Without it, closing stale would be the last close and would free
    // the memory that the checks below read.
    HThing keep = MakeThing(1);
    HThing stale = MakeThing(2);
    HandleClose(stale);
    EXPECT_ASSERT_DEATH(HandleGetObject(stale, HANDLE_KEY_FILE), "rec->object");
    EXPECT_ASSERT_DEATH(HandleClose(stale), "rec->object");
    EXPECT_ASSERT_DEATH(HandleDuplicate(stale), "rec->object");
    EXPECT_ASSERT_DEATH(HandleClose(nullptr), "handle");
    EXPECT_ASSERT_DEATH(HandleCreate(nullptr, "HThing", 0, nullptr, nullptr), "object");
    HandleCloseSafe(nullptr);
    HandleCloseSafe(keep);
}

std::vector<std::string> s_procCalls;
// Tells whether the record was already wiped when the callback ran: no object, and the key set to
// HANDLE_KEY_FREE.
void CloseProc(HandleRec* rec) {
    s_procCalls.push_back(rec->object == nullptr && rec->accessKey == HANDLE_KEY_FREE ? "close cleared" : "close");
}
void DuplicateProc(HandleRec* oldRec, HandleRec* newRec) {
    s_procCalls.push_back(oldRec != newRec && oldRec->object == newRec->object ? "duplicate" : "duplicate?");
}

TEST_F(HandleTest, DuplicateKeepsTheObjectAlive) {
    s_procCalls.clear();
    CThing* thing = new CThing(42);
    HThing h = (HThing)HandleCreate(thing, "HThing", HANDLE_KEY_FILE, CloseProc, DuplicateProc);
    HThing copy = (HThing)HandleDuplicate(h);
    EXPECT_NE(h, copy);
    EXPECT_EQ(thing, HandleGetObject(copy, HANDLE_KEY_FILE));
    EXPECT_STREQ("HThing", ((HandleRec*)copy)->typeName);
    // One reference for each handle; closing h leaves one, which keeps the object for copy.
    EXPECT_EQ(2, thing->m_refCount.load());
    HandleClose(h);
    EXPECT_EQ(1, s_live.load());
    EXPECT_EQ(42, ValueOf(copy));
    HandleClose(copy);
    EXPECT_EQ(0, s_live.load());
    // Both handles report a close although CloseProc was passed for the first alone, so the copy
    // inherits that callback.
    const std::vector<std::string> expected = {"duplicate", "close cleared", "close cleared"};
    EXPECT_EQ(expected, s_procCalls);
}

TEST_F(HandleTest, ReferenceCountFaults) {
    CThing* thing = new CThing(1);
    HandleObjectAddRef(thing);
    HandleObjectAddRef(thing);
    HandleObjectRelease(thing);
    EXPECT_EQ(1, s_live.load());
    HandleObjectRelease(thing); // the last reference deletes
    EXPECT_EQ(0, s_live.load());

    EXPECT_ASSERT_DEATH(
        {
            CThing orphan(2);
            HandleObjectRelease(&orphan);
        },
        "prevCount");
    // One reference is still held, so a direct delete must be refused.
    EXPECT_ASSERT_DEATH(
        {
            CThing* held = new CThing(3);
            HandleObjectAddRef(held);
            delete held;
        },
        "!m_refCount");
}

// Threads create, duplicate, look up and close handles at once; ASan sees any
// double free or use after free, and every object is gone at the end.
TEST_F(HandleTest, ManyThreadsAtOnce) {
    constexpr int kThreads = 8, kRounds = 200, kPerRound = 40;
    std::atomic<int> wrong{0};
    auto worker = [&](int id) {
        std::vector<HThing> mine;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPerRound; ++i) {
                // The value encodes the thread: i stays below 40, so dividing by 1000 gives id
                // back. ValueOf uses the file key, which both kinds of record accept.
                HThing h = MakeThing(id * 1000 + i, (i & 1) ? HANDLE_KEY_FILE : HANDLE_KEY_ANY);
                mine.push_back(h);
                if (i % 3 == 0)
                    mine.push_back((HThing)HandleDuplicate(h));
            }
            for (HThing h : mine)
                if (ValueOf(h) / 1000 != id)
                    wrong.fetch_add(1);
            // Close in an order that drops originals before their duplicates.
            for (size_t i = 0; i < mine.size(); i += 2)
                HandleClose(mine[i]);
            // Three values and one duplicate fill four places, so originals with a copy sit at 0,
            // 4, 8 and their copies at 1, 5, 9; the first pass has closed those originals.
            for (size_t i = 1; i < mine.size(); i += 2)
                HandleClose(mine[i]);
            mine.clear();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0u, HandleGetChunkCount());
}

} // namespace

} // namespace HandleTestLocal
