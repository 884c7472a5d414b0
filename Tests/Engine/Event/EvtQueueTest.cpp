// Event queues: node sizes, closing, batches and posts from other threads.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace EvtQueueTestLocal {

namespace {

// Checks the event queue on its own, then through the public posting call. The fixture gives each
// direct test an empty open queue, and Drain takes the whole batch, copies every event out and
// ends the batch, so the checks don't depend on queue memory. The post tests run a context on the
// fake clock instead: its start handler installs OnPost, which checks each message and appends it
// to two global vectors. Those vectors outlive a test, so a test clears the ones it reads before
// it posts.
struct EvtQueueFixture : ::testing::Test {
    EvtQueue queue;
    void SetUp() override { EvtQueueInit(&queue, true); }
    void TearDown() override { EvtQueueDestroy(&queue); }

    struct Got {
        unsigned id;
        uint32_t bytes;
        bool live;
        std::vector<uint8_t> data;
    };
    std::vector<Got> Drain() {
        std::vector<Got> got;
        EvtQueueIter iter;
        EvtQueueTakeAll(&queue, &iter);
        Got g;
        // A null return ends the loop, so an event without payload must still yield a non-null
        // pointer. The round trip test relies on this with its zero-byte event.
        while (const void* data = EvtQueueNext(&iter, &g.id, &g.bytes, &g.live)) {
            g.data.assign((const uint8_t*)data, (const uint8_t*)data + g.bytes);
            got.push_back(g);
        }
        EvtQueueEnd(&iter);
        return got;
    }
};

TEST_F(EvtQueueFixture, NodeSizes) {
    struct Case {
        uint32_t payload;
        uint32_t capacity;
        unsigned nodesAfterSecond; // after a second, small event
    };
    // The 20,000-byte case needs 20,004 with its header, which rounds up to 20 x 1,024 = 20,480.
    // That leaves 476 bytes, enough for the small event's 8, so one node holds both; the
    // 9,216-byte node has 1,020 left for the same reason.
    const Case cases[] = {
        {8188, 8192, 2}, // exactly fills a fresh node with its 4-byte header
        {8189, 9216, 1}, // needs 8,196: rounded up to a multiple of 1,024
        {100, 8192, 1},  // the second small event shares the node
        {20000, 20480, 1},
    };
    for (const Case& c : cases) {
        // Each case needs a queue without nodes from the case before, or the tail capacity would
        // not depend on this payload alone. TearDown destroys the last one.
        EvtQueueDestroy(&queue);
        EvtQueueInit(&queue, true);
        std::vector<uint8_t> payload(c.payload, 0x5A);
        ASSERT_EQ(EvtQueueAppend(&queue, 31, c.payload, payload.data(), 0, nullptr, true), 1);
        EXPECT_EQ(EvtQueueTailCapacity(&queue), c.capacity) << c.payload;
        EXPECT_EQ(EvtQueueFilledNodes(&queue), 1u) << c.payload;
        // The count includes the header and the padding to a multiple of 4: a payload of 8,189
        // counts as 4 + 8,192 = 8,196.
        EXPECT_EQ(EvtQueueByteCount(&queue), 4 + ((c.payload + 3) & ~3u)) << c.payload;
        uint32_t small = 7;
        ASSERT_EQ(EvtQueueAppend(&queue, 1, 4, &small, 0, nullptr, false), 1);
        EXPECT_EQ(EvtQueueFilledNodes(&queue), c.nodesAfterSecond) << c.payload;
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].data, payload);
        EXPECT_TRUE(got[0].live);
        EXPECT_EQ(got[1].id, 1u);
        EXPECT_FALSE(got[1].live);
    }
}

TEST_F(EvtQueueFixture, TwoPiecePayloadAndPaddingRoundTrip) {
    const char head[3] = {'a', 'b', 'c'};
    const char tail[2] = {'d', 'e'};
    // The 3 and 2 bytes must come back joined as 5, without the padding in the reported size. The
    // empty event behind them shows that reading still steps over that padding.
    ASSERT_EQ(EvtQueueAppend(&queue, 9, 3, head, 2, tail, true), 1);
    ASSERT_EQ(EvtQueueAppend(&queue, 8, 0, nullptr, 0, nullptr, true), 1);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::string(got[0].data.begin(), got[0].data.end()), "abcde");
    EXPECT_EQ(got[1].id, 8u);
    EXPECT_EQ(got[1].bytes, 0u);
    EXPECT_TRUE(EvtQueueIsEmpty(&queue));
}

TEST_F(EvtQueueFixture, EndEventClosesTheQueue) {
    uint32_t word = 1;
    ASSERT_EQ(EvtQueueAppend(&queue, EVENT_END, 0, nullptr, 0, nullptr, true), 1);
    EXPECT_EQ(EvtQueueAppend(&queue, 31, 4, &word, 0, nullptr, true), 0);
    EXPECT_EQ(EvtQueueAppend(&queue, EVENT_END, 0, nullptr, 0, nullptr, true), 0);
    // This way of posting takes parallel arrays of sizes and pointers, one entry here. It must
    // honor the closed state just as the plain append does.
    const uint32_t sizes[1] = {4};
    const void* const datas[1] = {&word};
    EXPECT_EQ(EvtQueuePostMsg(&queue, 0, 5, 1, sizes, datas), 0);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u); // nothing after the end was kept
    EXPECT_EQ(got[0].id, (unsigned)EVENT_END);
}

TEST_F(EvtQueueFixture, UnreadEventsGoBackBeforeLaterAppends) {
    for (uint32_t i = 0; i < 3; ++i)
        EvtQueueAppend(&queue, 10 + i, 4, &i, 0, nullptr, true);
    EvtQueueIter iter;
    EvtQueueTakeAll(&queue, &iter);
    unsigned id;
    uint32_t bytes;
    bool live;
    ASSERT_TRUE(EvtQueueNext(&iter, &id, &bytes, &live));
    ASSERT_TRUE(EvtQueueNext(&iter, &id, &bytes, &live));
    EXPECT_EQ(id, 11u);
    // The id, size and live flag passed here must be those of the event read last.
    EvtQueuePushBack(&iter, id, bytes, live); // 11 is next again
    uint32_t late = 99;
    EvtQueueAppend(&queue, 20, 4, &late, 0, nullptr, true); // arrives during the batch
    // Ending the batch puts the unread 11 and 12 in front of 20, which was appended meanwhile.
    // Event 10 was consumed and does not return.
    EvtQueueEnd(&iter);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 11u);
    EXPECT_EQ(got[1].id, 12u);
    EXPECT_EQ(got[2].id, 20u);
}

TEST_F(EvtQueueFixture, OversizedEventIsRefused) {
    // 0x10000 is one byte more than the largest size the append accepts.
    std::vector<uint8_t> big(0x10000);
    EXPECT_ASSERT_DEATH(EvtQueueAppend(&queue, 3, (uint32_t)big.size(), big.data(), 0, nullptr, true),
                        "bytes <= 0xFFFF");
    EXPECT_ASSERT_DEATH(EvtQueueAppend(&queue, 3, 4, nullptr, 0, nullptr, true), "!bytes || data");
}

// ---- posts through the public face ------------------------------------------------------

std::vector<uint32_t> s_posted;
std::vector<uintptr_t> s_targets;

void OnPost(EventDispatch* d, const void* data) {
    EventPostMsg msg;
    const void* tail = EventPostRead(data, &msg);
    // The event's size covers the message head as well as the data behind it.
    EXPECT_EQ(d->bytes, sizeof(msg) + msg.bytes);
    uint32_t value = 0;
    // Tests send the message id as the 4-byte data, so a mix-up between messages shows here. Any
    // other size leaves the value at 0 and fails the next check for a non-zero id.
    if (msg.bytes == 4)
        MemCopy(&value, tail, 4);
    EXPECT_EQ(value, msg.messageId);
    s_posted.push_back(msg.messageId);
    s_targets.push_back(msg.target);
}

void RegisterOnPost(EventDispatch*, const void*) {
    EventRegisterHandler(EVENT_POST, OnPost, 0);
}

using EvtPostTest = EvtTest;

TEST_F(EvtPostTest, PostsFromAnotherThreadArriveOnceAndInOrder) {
    s_posted.clear();
    s_targets.clear();
    EventContext* context = EventContextCreate(RegisterOnPost, 0, nullptr, nullptr);
    ASSERT_TRUE(context);
    constexpr uint32_t kPosts = 10000;
    // The producer just counts refusals, and the test thread checks the count after the join.
    std::atomic<uint32_t> refused{0};
    std::atomic<bool> done{false};
    std::thread producer([context, &refused, &done] {
        for (uint32_t i = 1; i <= kPosts; ++i)
            if (EventPost(context, (uintptr_t)&s_posted + i, i, &i, sizeof(i)) != 1)
                refused.fetch_add(1);
        done.store(true);
    });
    // Pump beside the producer until it has finished, however the two threads are
    // scheduled; the last pump then takes whatever it queued since.
    for (unsigned round = 0; !done.load(); ++round) {
        EventPump(Now(), 1);
        AdvanceMs(1);
        if (round % 64 == 0)
            std::this_thread::yield();
    }
    producer.join();
    EventPump(Now(), 1);
    // The context is ended before any check, so a failed check reports itself alone.
    EventQuit();
    PumpToEnd();
    EXPECT_EQ(refused.load(), 0u);
    ASSERT_EQ(s_posted.size(), kPosts);
    for (uint32_t i = 0; i < kPosts; ++i) {
        ASSERT_EQ(s_posted[i], i + 1);
        ASSERT_EQ(s_targets[i], (uintptr_t)&s_posted + i + 1); // the whole pointer-sized target
    }
}

TEST_F(EvtPostTest, PostsAfterTheEndAreRefused) {
    s_posted.clear();
    EventContext* context = EventContextCreate(RegisterOnPost, 0, nullptr, nullptr);
    EventPump(Now(), 1); // started
    // EventContextEnd takes no context and acts on the current one, so the context's property is
    // made current around the call.
    PropContextSet(context->property);
    EventContextEnd();
    PropContextSet(nullptr);
    uint32_t word = 3;
    // The refusal comes at once, before another pump has had a chance to deliver the end.
    EXPECT_EQ(EventPost(context, 1, 3, &word, 4), 0);
    PumpToEnd();
    EXPECT_TRUE(s_posted.empty());
    EXPECT_ASSERT_DEATH(EventPost(nullptr, 1, 3, &word, 4), "context");
}

} // namespace

} // namespace EvtQueueTestLocal
