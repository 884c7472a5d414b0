// Two-dimensional bit arrays: growth by columns and rows keeps every column the same
// length with zeroed new words, the walk over the columns, and the agents' 2-bit
// relation layout read back for 100 agents.
#include "Engine/Services/BitArray2d/BitArray2d.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace BitArray2dTestLocal {

namespace {

class BitArray2dTest : public testing::Test {
protected:
    ~BitArray2dTest() override { BitArray2dDestroy(&m_array); }

    // Each column's words, in chain order.
    std::vector<std::vector<uint32_t>> Columns() {
        std::vector<std::vector<uint32_t>> columns;
        BitArray2dColumn* cursor = nullptr;
        while (uint32_t* words = BitArray2dNextColumn(&m_array, &cursor))
            columns.emplace_back(words, words + cursor->words.Count());
        return columns;
    }

    BitArray2d m_array;
};

TEST_F(BitArray2dTest, NewColumnsTakeTheFirstColumnsLengthZeroed) {
    BitArray2dSetRows(&m_array, 9); // ten words
    uint32_t* first = BitArray2dGetColumn(&m_array, 0);
    for (unsigned i = 0; i < 10; ++i)
        first[i] = 0xA5A5A5A5u + i;
    BitArray2dAddColumns(&m_array, 3);
    const std::vector<std::vector<uint32_t>> columns = Columns();
    ASSERT_EQ(4u, columns.size());
    EXPECT_EQ(0xA5A5A5A5u + 9, columns[0][9]);
    for (unsigned c = 1; c < 4; ++c)
        EXPECT_EQ(std::vector<uint32_t>(10, 0), columns[c]) << "column " << c;

    // Adding columns that exist changes nothing; a later column extends the chain.
    BitArray2dGetColumn(&m_array, 2)[4] = 7;
    BitArray2dAddColumns(&m_array, 2);
    BitArray2dAddColumns(&m_array, 5);
    EXPECT_EQ(7u, BitArray2dGetColumn(&m_array, 2)[4]);
    EXPECT_EQ(6u, Columns().size());
}

TEST_F(BitArray2dTest, SetRowsGrowsEveryColumnAndZeroesTheNewWords) {
    BitArray2dSetRows(&m_array, 1);
    BitArray2dAddColumns(&m_array, 2);
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned r = 0; r < 2; ++r)
            BitArray2dGetColumn(&m_array, c)[r] = 0xFFFFFFFF;
    BitArray2dSetRows(&m_array, 69); // past the 64-word growth chunk
    for (const std::vector<uint32_t>& column : Columns()) {
        ASSERT_EQ(70u, column.size());
        EXPECT_EQ(0xFFFFFFFFu, column[1]);
        EXPECT_EQ(std::vector<uint32_t>(68, 0), std::vector<uint32_t>(column.begin() + 2, column.end()));
    }
    // A smaller row count never shrinks a column.
    BitArray2dSetRows(&m_array, 3);
    EXPECT_EQ(70u, Columns()[2].size());
}

TEST_F(BitArray2dTest, MissingColumnIsReported) {
    AssertCapture capture;
    EXPECT_EQ(nullptr, BitArray2dGetColumn(&m_array, 1));
    EXPECT_TRUE(capture.Saw("array"));
}

// The agents' layout: agent i's relation to agent j is the two bits (i & 15) * 2 of word
// j in column i >> 4. Agents are created one by one, growing rows then columns.
TEST_F(BitArray2dTest, RelationsOfAHundredAgentsReadBack) {
    const unsigned agents = 100;
    std::vector<std::vector<uint32_t>> expected(agents, std::vector<uint32_t>(agents, 0));
    auto set = [&](unsigned i, unsigned j, uint32_t value) {
        uint32_t& word = BitArray2dGetColumn(&m_array, i >> 4)[j];
        const unsigned shift = (i & 15) * 2;
        word = (word & ~(3u << shift)) | value << shift;
        expected[i][j] = value;
    };
    std::mt19937 random(100);
    for (unsigned i = 0; i < agents; ++i) {
        BitArray2dSetRows(&m_array, i);
        BitArray2dAddColumns(&m_array, i >> 4);
        // The new agent's relations with every earlier one, both ways.
        for (unsigned j = 0; j < i; ++j) {
            set(i, j, random() & 3);
            set(j, i, random() & 3);
        }
    }
    for (unsigned i = 0; i < agents; ++i)
        for (unsigned j = 0; j < agents; ++j) {
            const uint32_t word = BitArray2dGetColumn(&m_array, i >> 4)[j];
            ASSERT_EQ(expected[i][j], word >> ((i & 15) * 2) & 3) << i << " to " << j;
        }
    EXPECT_EQ(7u, Columns().size()); // agents 96 .. 99 opened the seventh column
}

} // namespace

} // namespace BitArray2dTestLocal
