// Tagged chunk fields and load progress: bounds that cannot wrap, headers consumed on a
// mismatch, sizes patched in place, and spans that nest and follow one another.
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace MapServicesTestLocal {

namespace {

// Builds a field header by hand: one tag byte, then the size as four bytes, lowest first, so
// Field(7, 3) is 07 03 00 00 00. The size is not tied to what the caller appends, which lets a
// case claim more bytes than it has.
std::string Field(uint8_t tag, uint32_t size) {
    std::string s(1, (char)tag);
    for (int shift = 0; shift < 32; shift += 8)
        s.push_back((char)(uint8_t)(size >> shift));
    return s;
}

struct ReadCase {
    const char* name;
    unsigned stage;
    std::string body;
    unsigned tag;        // the tag asked for
    int expected;        // MsChunkReadTag's answer
    // Both readers are held to this one value, so they must consume the same header bytes whether
    // or not they accept the field.
    ptrdiff_t advance;   // where the cursor stands afterwards
    // Stays 0 where no size is read: the header is cut short or the stage is Strip. A size that
    // runs past the end is still reported, though the answer is 0.
    uint32_t size;       // the size reported (Raw and Bloated)
    int any;             // MsChunkReadAnyTag's answer
};

TEST(MsChunk, ReadTagChecksEveryBound) {
    // In the 0xFFFFFFFF case one byte follows the 5-byte header; a 32-bit sum 5 + 0xFFFFFFFF would
    // wrap to 4 and seem to fit in the 6 bytes.
    const ReadCase cases[] = {
        {"field that fits exactly", MAP_STAGE_BLOAT, Field(7, 3) + "abc", 7, 1, 5, 3, 1},
        {"size runs past the end", MAP_STAGE_BLOAT, Field(7, 10) + "abc", 7, 0, 5, 10, 0},
        {"size 0xFFFFFFFF near the end", MAP_STAGE_BLOAT, Field(7, 0xFFFFFFFF) + "a", 7, 0, 5, 0xFFFFFFFF, 0},
        {"other tag still consumes its header", MAP_STAGE_RAW, Field(8, 0) + "abc", 7, 0, 5, 0, 1},
        {"header cut short", MAP_STAGE_BLOAT, std::string("\x07\x01\x00", 3), 7, 0, 0, 0, 0},
        {"stripped tag byte", MAP_STAGE_STRIP, "\x07z", 7, 1, 1, 0, 1},
        {"stripped other tag", MAP_STAGE_STRIP, "\x08z", 7, 0, 1, 0, 1},
        {"stripped empty body", MAP_STAGE_STRIP, "", 7, 0, 0, 0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy, so ASan sees any read past the end.
        std::vector<uint8_t> bytes(c.body.begin(), c.body.end());
        const uint8_t* begin = bytes.data();
        const uint8_t* end = begin + bytes.size();
        const uint8_t* cursor = begin;
        uint32_t size = 0;
        // A stripped header is the tag byte alone, and passing a size pointer for it asserts,
        // hence the null.
        EXPECT_EQ(c.expected, MsChunkReadTag(c.stage, cursor, end, c.tag, c.stage == MAP_STAGE_STRIP ? nullptr : &size));
        EXPECT_EQ(c.advance, cursor - begin);
        EXPECT_EQ(c.size, size);

        cursor = begin;
        // 999 cannot come from a tag byte, so a tag left unwritten fails the comparison below.
        unsigned tag = 999;
        const int any = MsChunkReadAnyTag(c.stage, cursor, end, &tag, nullptr);
        EXPECT_EQ(c.advance, cursor - begin);
        // With no header consumed there is no tag to compare.
        if (c.advance) {
            EXPECT_EQ((unsigned)(uint8_t)c.body[0], tag);
        }
        EXPECT_EQ(c.any, any);
    }
}

TEST(MsChunk, SkipFieldStopsAtTheEnd) {
    const std::string body = Field(1, 2) + "ab" + Field(2, 9) + "cd";
    std::vector<uint8_t> bytes(body.begin(), body.end());
    const uint8_t* cursor = bytes.data();
    const uint8_t* end = cursor + bytes.size();
    EXPECT_EQ(1, MsChunkSkipField(MAP_STAGE_BLOAT, cursor, end));
    // Five header bytes plus the two of the body.
    EXPECT_EQ(7, cursor - bytes.data());
    EXPECT_EQ(0, MsChunkSkipField(MAP_STAGE_BLOAT, cursor, end)) << "the second field claims 9 bytes of 2";
    // After a failure only the bound is required, not an exact cursor position.
    EXPECT_LE(cursor, end);
}

TEST(MsChunk, WriteThenPatchGivesTheBodySize) {
    TArray<uint8_t> buffer;
    const uint8_t before[3] = {0xAA, 0xBB, 0xCC};
    ArrayAppend(&buffer, before, 3);
    uint32_t sizePos = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 9, 0, &sizePos, &buffer);
    // Three bytes already there plus the tag byte put the size word at offset 4.
    EXPECT_EQ(4u, sizePos);
    const uint8_t body[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ArrayAppend(&buffer, body, 10);
    // The size is what follows the size word: 18 bytes in the buffer less 4 + 4 gives 10.
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, &buffer);
    const std::string written((const char*)buffer.Data(), buffer.Count());
    EXPECT_EQ(std::string("\xAA\xBB\xCC", 3) + Field(9, 10), written.substr(0, 8));

    // Read back: the field's body is what was appended.
    const uint8_t* cursor = buffer.Data() + 3;
    uint32_t size = 0;
    EXPECT_EQ(1, MsChunkReadTag(MAP_STAGE_BLOAT, cursor, buffer.Data() + buffer.Count(), 9, &size));
    EXPECT_EQ(10u, size);

    TArray<uint8_t> stripped;
    // The size 1234 must leave no trace, since this stage writes only the tag.
    MsChunkWriteTag(MAP_STAGE_STRIP, 9, 1234, nullptr, &stripped);
    ASSERT_EQ(1u, stripped.Count());
    EXPECT_EQ(9, stripped[0]);
}

TEST(MsChunkDeathTest, MisusesAreReported) {
    const uint8_t bytes[2] = {7, 0};
    EXPECT_ASSERT_DEATH(
        {
            const uint8_t* cursor = bytes;
            uint32_t size = 0;
            MsChunkReadTag(MAP_STAGE_STRIP, cursor, bytes + 2, 7, &size);
        },
        "bytes == NULL");
    EXPECT_ASSERT_DEATH(
        {
            TArray<uint8_t> buffer;
            MsChunkWriteTag(MAP_STAGE_BLOAT, 256, 0, nullptr, &buffer);
        },
        "tag < 256");
    // The stripped buffer holds one byte and no size word, so there is nothing to patch.
    EXPECT_ASSERT_DEATH(
        {
            TArray<uint8_t> buffer;
            MsChunkWriteTag(MAP_STAGE_STRIP, 1, 0, nullptr, &buffer);
            MsChunkPatchSize(MAP_STAGE_STRIP, 0, &buffer);
        },
        "stage != MAP_STAGE_STRIP");
}

// ---- progress ----------------------------------------------------------------------------------

struct Seen {
    std::vector<float> fractions;
};

// The value is the pointer given to MsProgressInit, so it must point to a Seen.
void Record(void* value, float fraction) {
    ((Seen*)value)->fractions.push_back(fraction);
}

TEST(MsProgress, NestedSpansAndEnds) {
    for (bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback ? "callback" : "no callback");
        Seen seen;
        MsProgress progress;
        MsProgressInit(&progress, withCallback ? Record : nullptr, &seen);
        MsProgressBegin(&progress, 0.5f);
        MsProgressBegin(&progress, 0.5f);
        // The root span 0 to 1 counts as the first task. Each Begin takes its share of the
        // enclosing span: half of 1 is 0.5, half of that 0.25.
        ASSERT_EQ(3u, progress.m_tasks.Count());
        EXPECT_EQ(0.0f, progress.m_tasks[0].start);
        EXPECT_EQ(1.0f, progress.m_tasks[0].end);
        EXPECT_EQ(0.0f, progress.m_tasks[1].start);
        EXPECT_EQ(0.5f, progress.m_tasks[1].end);
        EXPECT_EQ(0.0f, progress.m_tasks[2].start);
        EXPECT_EQ(0.25f, progress.m_tasks[2].end);
        // Ending a span moves progress to its end, first 0.25, then 0.5.
        MsProgressEnd(&progress);
        MsProgressEnd(&progress);
        EXPECT_EQ(0.5f, progress.m_current);
        // The next task follows the ended ones without a gap.
        MsProgressBegin(&progress, 0.5f);
        EXPECT_EQ(0.5f, progress.m_tasks[1].start);
        // The share is of the parent's whole length, not of what remains: 0.5 + 0.5 * 1 = 1, not
        // 0.75.
        EXPECT_EQ(1.0f, progress.m_tasks[1].end);
        MsProgressSet(&progress, 0.5f);
        // Halfway through the span 0.5 to 1.
        EXPECT_EQ(0.75f, progress.m_current);
        if (withCallback) {
            // The two Ends and the Set report; the three Begins add nothing.
            EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f}), seen.fractions);
            EXPECT_EQ(0.75f, progress.m_lastReported);
        } else {
            EXPECT_TRUE(seen.fractions.empty());
        }
    }
}

TEST(MsProgressDeathTest, TheRootSpanStays) {
    // Init leaves just the root span, so an End without its own Begin asserts.
    EXPECT_ASSERT_DEATH(
        {
            MsProgress progress;
            MsProgressInit(&progress, nullptr, nullptr);
            MsProgressEnd(&progress);
        },
        "m_tasks.Count() > 1");
}

} // namespace

} // namespace MapServicesTestLocal
