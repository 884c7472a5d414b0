// FIFOs: the capacity rule and wrap-around through both ways of growing.
#include "Base/Rtl/Fifo.h"
#include "Tests/Support/TestSupport.h"

#include <deque>
#include <memory>

namespace FifoTestLocal {

namespace {

class InPlaceRefused {
public:
    InPlaceRefused() { ExeHeapSetTestSeam(&m_seam); }
    ~InPlaceRefused() { ExeHeapSetTestSeam(nullptr); }

private:
    ExeHeapTestSeam m_seam{false, true, nullptr};
};

std::vector<uint32_t> Drain(TFifo<uint32_t>* fifo) {
    std::vector<uint32_t> out;
    uint32_t v;
    while (fifo->Pop(&v))
        out.push_back(v);
    return out;
}

// Gives an empty FIFO a block of `capacity` elements inside a heap block with room
// for `room`, as a heap with slack above its blocks would: growing up to `room`
// then succeeds in place.
void GiveSlack(TFifo<uint32_t>* fifo, unsigned capacity, unsigned room) {
    fifo->m_block = (char*)MemAlloc(room * sizeof(uint32_t), 0, __FILE__, __LINE__);
    fifo->m_capacity = capacity;
    fifo->m_read = fifo->m_write = fifo->m_block;
    fifo->m_end = fifo->m_block + capacity * sizeof(uint32_t);
}

// Fills a FIFO of capacity 8 so that its contents wrap: 3, 4, ... 10 with the read
// position in the middle of the block.
void FillWrapped(TFifo<uint32_t>* fifo) {
    for (uint32_t i = 0; i < 8; ++i)
        fifo->Push(i);
    ASSERT_EQ(8u, fifo->Capacity());
    uint32_t v;
    for (int i = 0; i < 3; ++i)
        fifo->Pop(&v);
    for (uint32_t i = 8; i < 11; ++i)
        fifo->Push(i);
    ASSERT_EQ(8u, fifo->Capacity());
    ASSERT_GT(fifo->m_read, fifo->m_block);
    ASSERT_EQ(fifo->m_read, fifo->m_write); // full and wrapped
}

} // namespace

TEST(Fifo, CapacityTakesOneThenDoublesPastTheChunk) {
    TFifo<uint32_t> fifo;
    std::vector<unsigned> capacities;
    for (uint32_t i = 0; i < 200; ++i) {
        fifo.Push(i);
        if (capacities.empty() || capacities.back() != fifo.Capacity())
            capacities.push_back(fifo.Capacity());
    }
    EXPECT_EQ((std::vector<unsigned>{1, 2, 4, 8, 16, 32, 64, 128, 256}), capacities);
    EXPECT_EQ(64u, fifo.m_chunkSize);
    std::vector<uint32_t> expected(200);
    for (uint32_t i = 0; i < 200; ++i)
        expected[i] = i;
    EXPECT_EQ(expected, Drain(&fifo));
}

TEST(Fifo, WrappedContentsSurviveGrowingInPlace) {
    TFifo<uint32_t> fifo;
    GiveSlack(&fifo, 8, 16);
    FillWrapped(&fifo);
    char* block = fifo.m_block;
    fifo.Push(11); // 8 -> 16 in place: the wrapped part moves to the new end
    ASSERT_EQ(block, fifo.m_block) << "grew in place";
    EXPECT_EQ(16u, fifo.Capacity());
    EXPECT_EQ(block + 16 * sizeof(uint32_t), fifo.m_end);
    fifo.Push(12);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), Drain(&fifo));
}

TEST(Fifo, WrappedContentsSurviveAMovedBlock) {
    TFifo<uint32_t> fifo;
    FillWrapped(&fifo);
    InPlaceRefused refused;
    char* block = fifo.m_block;
    fifo.Push(11);
    EXPECT_NE(block, fifo.m_block);
    EXPECT_EQ(16u, fifo.Capacity());
    EXPECT_EQ(fifo.m_block, fifo.m_read);
    fifo.Push(12);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), Drain(&fifo));
}

TEST(Fifo, GrowingInPlaceWithAFullRingReadFromTheStart) {
    TFifo<uint32_t> fifo;
    GiveSlack(&fifo, 4, 8);
    for (uint32_t i = 0; i < 4; ++i)
        fifo.Push(i);
    ASSERT_EQ(fifo.m_block, fifo.m_read);
    ASSERT_EQ(fifo.m_block, fifo.m_write); // the write position wrapped to the start
    char* block = fifo.m_block;
    fifo.Push(4);
    ASSERT_EQ(block, fifo.m_block);
    fifo.Push(5);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), Drain(&fifo));
}

TEST(Fifo, LoweringTheCountDropsTheOldest) {
    TFifo<uint32_t> fifo;
    for (uint32_t i = 0; i < 6; ++i)
        fifo.Push(i);
    FifoResize4(&fifo, 0, 2);
    EXPECT_EQ(2u, fifo.Count());
    EXPECT_EQ((std::vector<uint32_t>{4, 5}), Drain(&fifo));
    uint32_t v;
    EXPECT_FALSE(fifo.Pop(&v));
}

// Each growth copies the ring, so a deep queue must grow a logarithmic number of
// times: a step of one chunk would regrow it some 1,500 times on the way to 100,000.
TEST(Fifo, ADeepQueueGrowsGeometrically) {
    TFifo<uint32_t> fifo;
    unsigned growths = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        unsigned before = fifo.Capacity();
        fifo.Push(i);
        growths += fifo.Capacity() != before;
    }
    EXPECT_EQ(131072u, fifo.Capacity());
    EXPECT_EQ(18u, growths);
}

// Push and pop patterns, each played on a TFifo and a std::deque side by side: every
// pop and every element in the ring must agree, through wrap-around and growth.
TEST(Fifo, PushPopPatternsMatchADeque) {
    struct Pattern {
        const char* name;
        unsigned rounds;
        unsigned pushes; // per round
        unsigned pops;   // per round
        bool refuseInPlace;
        bool slack; // start with room to grow in place
    };
    const Pattern patterns[] = {
        {"push all, then pop all", 1, 5000, 5000, false, false},
        {"deep: three in, one out", 2000, 3, 1, false, false},
        {"shallow: one in, one out", 3000, 1, 1, false, false},
        {"sawtooth around the chunk", 40, 70, 69, false, false},
        {"wrap then grow, moved block", 300, 7, 5, true, false},
        {"wrap then grow in place", 300, 7, 5, false, true},
        {"drain faster than filled", 500, 2, 3, false, false},
        {"wrapped while growing past a large block", 400, 300, 100, true, false},
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        std::unique_ptr<InPlaceRefused> refused;
        if (p.refuseInPlace)
            refused = std::make_unique<InPlaceRefused>();
        TFifo<uint32_t> fifo;
        if (p.slack)
            GiveSlack(&fifo, 4, 4096);
        std::deque<uint32_t> model;
        uint32_t next = 0;
        for (unsigned r = 0; r < p.rounds; ++r) {
            for (unsigned i = 0; i < p.pushes; ++i, ++next) {
                fifo.Push(next);
                model.push_back(next);
            }
            for (unsigned i = 0; i < p.pops; ++i) {
                uint32_t v = 0;
                ASSERT_EQ(!model.empty(), fifo.Pop(&v));
                if (model.empty())
                    continue;
                ASSERT_EQ(model.front(), v);
                model.pop_front();
            }
            ASSERT_EQ(model.size(), fifo.Count());
            ASSERT_GE(fifo.Capacity(), fifo.Count());
            for (unsigned i = 0; i < fifo.Count(); i += 1 + fifo.Count() / 16)
                ASSERT_EQ(model[i], *fifo.At(i));
        }
        std::vector<uint32_t> rest(model.begin(), model.end());
        EXPECT_EQ(rest, Drain(&fifo));
    }
}

} // namespace FifoTestLocal
