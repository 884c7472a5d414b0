// Chunk container: the header check, opening in place or as a copy, the walk over
// damaged images (zero-size chunks, sizes past the end, repeated ids), writing chunks
// under the two write modes, saving after existing bytes, and the caller errors.
// Expected images are built by the chunk-file writer of Tests/Fixtures, never by the
// module under test.
#include "Base/Services/Riff.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Tests/Fixtures/ChunkFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <mutex>

namespace RiffTestLocal {

namespace {

// Held by both capture sinks while they append, so log calls from different threads cannot corrupt
// the lists.
std::mutex s_logLock;
std::vector<std::u16string> s_logLines;

// Keeps only LOG_PERF lines, the severity at which a discarded zero-size chunk is logged. The
// error lines go to a second sink further down.
void CaptureLog(int severity, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    if (severity == LOG_PERF)
        s_logLines.push_back(text);
}

// Widens char by char, which is right for ASCII only: other bytes would need decoding.
std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Puts the prefix into the buffer first, so the result also shows whether RiffSave leaves earlier
// bytes alone. The string is built from pointer and count because images contain zero bytes.
std::string Saved(HRiff riff, const std::string& prefix = "") {
    TArray<uint8_t> buffer;
    ArrayAppend(&buffer, (const uint8_t*)prefix.data(), (unsigned)prefix.size());
    RiffSave(riff, &buffer);
    return std::string((const char*)buffer.Data(), buffer.Count());
}

// Copies the chunk's bytes out before unlocking, so the result stays usable after later writes or
// the close. A null from the lock means that no lock was taken, so that path must not unlock.
std::string Chunk(HRiff riff, uint32_t id) {
    // Starts at a value that is neither 0 nor a likely size, to show that a failed lock really
    // sets it to 0.
    uint32_t bytes = 99;
    const void* data = RiffChunkLock(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(0u, bytes);
        return "<absent>";
    }
    std::string result((const char*)data, bytes);
    RiffChunkUnlock(riff, id);
    return result;
}

// The buffer handed out replaces the old data rather than extending it, and an empty string
// therefore leaves the chunk empty. A failed ASSERT leaves only this helper; the calling test runs
// on.
void Write(HRiff riff, uint32_t id, const std::string& data) {
    TArray<uint8_t>* buffer = RiffChunkWriteBegin(riff, id);
    ASSERT_NE(nullptr, buffer);
    ArrayAppend(buffer, (const uint8_t*)data.data(), (unsigned)data.size());
    RiffChunkWriteEnd(riff, id);
}

// Without RIFF_CREATE_NOCOPY the container takes its own copy, which is why a test may pass a
// temporary string. With that flag the image would have to outlive the handle.
HRiff Open(const std::string& image, uint32_t flags = 0) {
    return RiffOpen(flags, (uint32_t)image.size(), image.data());
}

class RiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the sink is added, so a test sees only its own lines.
        s_logLines.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override { LogRemoveSink(CaptureLog); }
};

// ---- header ------------------------------------------------------------------------------

TEST(RiffHeader, TypeComesFromAValidHeaderOnly) {
    // The explicit length of 5 matters most for the zero type byte, which a plain literal would
    // lose as its terminator. Types 1 to 8 count as valid; 0, 9 and 0xFF do not, and the signature
    // is case-sensitive.
    struct Case {
        std::string bytes;
        uint32_t type;
    } cases[] = {
        {"ffto", 0},
        {std::string("ffto\x08", 5), 8},
        {std::string("ffto\x01", 5), 1},
        {std::string("ffto\x09", 5), 0},
        {std::string("ffto\xFF", 5), 0},
        {std::string("ffto\x00", 5), 0},
        {std::string("fftO\x02", 5), 0},
        {std::string("otff\x02", 5), 0},
        {ChunkFileWriter(3).Chunk(1, "abc").String(), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, RiffGetType((uint32_t)c.bytes.size(), c.bytes.data())) << c.bytes.size();
    EXPECT_EQ(0u, RiffGetType(5, nullptr));
    // The type byte is there in memory, but the given size of 4 excludes it, so it must not be
    // read.
    EXPECT_EQ(0u, RiffGetType(4, "ffto\x08"));
}

// ---- opening -------------------------------------------------------------------------------

TEST_F(RiffTest, AFiveByteImageOpensEmptyAndSavesBackTheSame) {
    std::string image = ChunkFileWriter(7).String();
    ASSERT_EQ(5u, image.size());
    HRiff riff = Open(image);
    ASSERT_NE(nullptr, riff);
    // Id 0 is an ordinary id, not a marker for "none", so looking it up in an empty container is a
    // plain miss without a report.
    EXPECT_EQ("<absent>", Chunk(riff, 0));
    EXPECT_EQ(image, Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, NothingToOpenGivesNull) {
    std::string image = ChunkFileWriter(2).String();
    // Either half missing is enough: a valid pointer with size 0, or a plausible size with a null
    // pointer.
    EXPECT_EQ(nullptr, RiffOpen(0, 0, image.data()));
    EXPECT_EQ(nullptr, RiffOpen(0, 5, nullptr));
}

std::vector<std::u16string> s_errorLines;
// Runs beside CaptureLog, which the fixture has already added; each sink filters for its own
// severity.
void CaptureErrors(int severity, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    if (severity == LOG_ERROR)
        s_errorLines.push_back(text);
}

// Images come from the archive and downloads: a header that is not a container's is
// refused softly, with a line in the log, whatever the caller checked before.
TEST_F(RiffTest, AnImageWithABadHeaderIsRefusedSoftly) {
    const std::string cases[] = {
        "ffto",
        std::string("ffto\x09", 5),
        std::string("ffto\x00", 5),
        std::string("otff\x02", 5),
        "not a chunk file at all",
    };
    LogAddSink(CaptureErrors);
    for (const std::string& image : cases) {
        SCOPED_TRACE(image.size());
        // Hooks assertion reports, so the empty list checked below proves that a bad image is not
        // treated as a caller error.
        AssertCapture capture;
        s_errorLines.clear();
        // Both ways of opening must refuse the image, in place as well as copied.
        for (uint32_t flags : {0u, (uint32_t)RIFF_CREATE_NOCOPY})
            EXPECT_EQ(nullptr, RiffOpen(flags, (uint32_t)image.size(), image.data()));
        EXPECT_TRUE(capture.Reports().empty());
        // Two equal lines, one for each flag value tried. The count in the text is the image size:
        // the last case logs 23 bytes.
        EXPECT_EQ(s_errorLines, (std::vector<std::u16string>(2, u"Riff: not a chunk container (" +
                                                                    Utf16(std::to_string(image.size())) + u" bytes)")));
    }
    LogRemoveSink(CaptureErrors);
}

TEST_F(RiffTest, NoCopyPointsIntoTheCallersBufferAndACopyOutlivesIt) {
    std::vector<uint8_t> image = ChunkFileWriter(2).Chunk(10, "first").Chunk(11, "second").Bytes();
    HRiff inPlace = RiffOpen(RIFF_CREATE_NOCOPY, (uint32_t)image.size(), image.data());
    uint32_t bytes = 0;
    const uint8_t* data = (const uint8_t*)RiffChunkLock(inPlace, 11, &bytes);
    // Offset 26: 5 bytes of container header, 8 of id and size for chunk 10, 5 for its data
    // "first", then 8 for the header of chunk 11.
    EXPECT_EQ(image.data() + 5 + 8 + 5 + 8, data);
    EXPECT_EQ(6u, bytes);
    RiffChunkUnlock(inPlace, 11);
    HandleClose(inPlace);

    // A separate heap image, so that it can be freed while the container is still open.
    auto* heapImage = new std::vector<uint8_t>(image);
    HRiff copy = RiffOpen(0, (uint32_t)heapImage->size(), heapImage->data());
    data = (const uint8_t*)RiffChunkLock(copy, 11, &bytes);
    // The data must lie wholly outside the caller's buffer, before its start or from its end on.
    EXPECT_TRUE(data < heapImage->data() || data >= heapImage->data() + heapImage->size());
    RiffChunkUnlock(copy, 11);
    delete heapImage; // the caller may free its buffer at once
    EXPECT_EQ("first", Chunk(copy, 10));
    EXPECT_EQ("second", Chunk(copy, 11));
    EXPECT_EQ(std::string(image.begin(), image.end()), Saved(copy));
    HandleClose(copy);
}

TEST_F(RiffTest, AZeroSizeChunkIsDroppedWithOneLogLineAndTheRestKept) {
    std::string image = ChunkFileWriter(1).Chunk(1, "one").Chunk(7, "").Chunk(3, "three").String();
    HRiff riff = Open(image);
    EXPECT_EQ("one", Chunk(riff, 1));
    EXPECT_EQ("<absent>", Chunk(riff, 7));
    EXPECT_EQ("three", Chunk(riff, 3));
    // Comparing the whole list also proves that the lookups above, including the one for the
    // missing chunk 7, log nothing at this severity.
    EXPECT_EQ(std::vector<std::u16string>{u"Riff: Discarding zero byte chunk 7"}, s_logLines);
    // The dropped chunk's eight header bytes are gone too, so this image does not save back
    // unchanged.
    EXPECT_EQ(ChunkFileWriter(1).Chunk(1, "one").Chunk(3, "three").String(), Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, DamageEndsTheWalkAndKeepsTheChunksBeforeIt) {
    const std::string good = ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").String();
    // Each tail follows the same two good chunks, so one expected image serves all cases. The
    // declared size exceeds what is left: 6 against the 5 bytes of "gamma", or 20 against 14 (5 of
    // data, 8 of the next header, 1 of "x"). With 0xFFFFFFFF, a 32-bit sum of offset and size
    // would wrap round to a small number and seem to fit.
    struct Case {
        const char* what;
        std::string image;
    } cases[] = {
        {"size one past the end",
         ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").ChunkDeclaring(3, 6, "gamma").String()},
        {"size far past the end",
         ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").ChunkDeclaring(3, 0xFFFFFFFF, "g").String()},
        {"header cut short", ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").Raw("\x03\x00\x00").String()},
        {"header without data",
         ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").ChunkDeclaring(3, 1, "").String()},
        {"size runs into a later chunk's place",
         ChunkFileWriter(4).Chunk(1, "alpha").Chunk(2, "beta").ChunkDeclaring(3, 20, "gamma").Chunk(4, "x").String()},
    };
    for (const Case& c : cases) {
        HRiff riff = Open(c.image);
        ASSERT_NE(nullptr, riff) << c.what;
        EXPECT_EQ("alpha", Chunk(riff, 1)) << c.what;
        EXPECT_EQ("beta", Chunk(riff, 2)) << c.what;
        EXPECT_EQ("<absent>", Chunk(riff, 3)) << c.what;
        EXPECT_EQ(good, Saved(riff)) << c.what;
        HandleClose(riff);
    }
    // Cut-off chunks must not be logged as discarded zero-size ones. Lines of other severities do
    // not reach this list.
    EXPECT_TRUE(s_logLines.empty());
}

TEST_F(RiffTest, ARepeatedIdKeepsTheLaterDataAtTheFirstPlace) {
    std::string image = ChunkFileWriter(8).Chunk(5, "old").Chunk(6, "middle").Chunk(5, "newer data").String();
    HRiff riff = Open(image);
    EXPECT_EQ("newer data", Chunk(riff, 5));
    // The order comes from the first appearance of each id, the data from the last: 5 stays ahead
    // of 6.
    EXPECT_EQ(ChunkFileWriter(8).Chunk(5, "newer data").Chunk(6, "middle").String(), Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, OpenThenSaveOfAWrittenImageIsByteIdentical) {
    for (uint8_t type = 1; type < RIFF_TYPES; ++type) {
        ChunkFileWriter writer(type);
        // The ids are unsorted and include both ends of the range, so sorting on save or reserving
        // an id value would show. The length id % 300 + 1 is at least 1, because an empty chunk
        // would be dropped: id 3000 gets 1 byte, id 3001 gets 2.
        for (uint32_t id : {3000u, 0u, 1u, 0xFFFFFFFFu, 3001u})
            writer.Chunk(id, std::string(id % 300 + 1, (char)('a' + id % 26)));
        // More than 65,535 bytes, so the size field needs more than its low two bytes.
        writer.Chunk(77, std::string(70000, '\xA5'));
        HRiff riff = Open(writer.String());
        EXPECT_EQ(writer.String(), Saved(riff)) << (int)type;
        HandleClose(riff);
    }
}

// ---- writing --------------------------------------------------------------------------------

TEST_F(RiffTest, RewritingAnExistingIdSavesAtItsOldPosition) {
    std::string image = ChunkFileWriter(2).Chunk(1, "one").Chunk(2, "two").Chunk(3, "three").String();
    HRiff riff = Open(image, RIFF_CREATE_WRITE);
    Write(riff, 2, "a longer second chunk");
    // An id the image does not have goes after all the chunks that were opened.
    Write(riff, 9, "nine");
    EXPECT_EQ("a longer second chunk", Chunk(riff, 2));
    EXPECT_EQ(ChunkFileWriter(2)
                  .Chunk(1, "one")
                  .Chunk(2, "a longer second chunk")
                  .Chunk(3, "three")
                  .Chunk(9, "nine")
                  .String(),
              Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, AChunkWrittenEmptyIsNeitherSavedNorReturned) {
    std::string image = ChunkFileWriter(2).Chunk(1, "one").Chunk(2, "two").String();
    HRiff riff = Open(image, RIFF_CREATE_WRITE);
    // The chunk loses its data but not its place in the order, which is what the later write
    // relies on.
    Write(riff, 1, "");
    EXPECT_EQ("<absent>", Chunk(riff, 1));
    EXPECT_EQ(ChunkFileWriter(2).Chunk(2, "two").String(), Saved(riff));
    Write(riff, 1, "back"); // keeps its first place
    EXPECT_EQ(ChunkFileWriter(2).Chunk(1, "back").Chunk(2, "two").String(), Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, AppendModeTakesNewIdsOnly) {
    std::string image = ChunkFileWriter(3).Chunk(1, "one").String();
    HRiff riff = Open(image, RIFF_CREATE_APPEND);
    Write(riff, 2, "two");
    {
        // With the report hooked, the refused call returns null and the test can go on to check
        // the container.
        AssertCapture capture;
        EXPECT_EQ(nullptr, RiffChunkWriteBegin(riff, 1));
        EXPECT_TRUE(capture.Saw("!(m_flags & RIFF_CREATE_APPEND)"));
    }
    // The refused call left chunk 1 with its data and without a write lock, which would have
    // blocked this save.
    EXPECT_EQ(ChunkFileWriter(3).Chunk(1, "one").Chunk(2, "two").String(), Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, ACreatedContainerSavesWhatWasWritten) {
    HRiff riff = RiffCreate(5);
    ASSERT_NE(nullptr, riff);
    // Saving does not finish a container: it can be written to and saved again afterwards. Without
    // chunks the image is just the header.
    EXPECT_EQ(ChunkFileWriter(5).String(), Saved(riff));
    Write(riff, 3000, std::string(1000, 'x'));
    Write(riff, 3001, "y");
    EXPECT_EQ(ChunkFileWriter(5).Chunk(3000, std::string(1000, 'x')).Chunk(3001, "y").String(), Saved(riff));
    HandleClose(riff);
}

TEST_F(RiffTest, SaveAppendsAfterDataAlreadyInTheBuffer) {
    std::string image = ChunkFileWriter(6).Chunk(4, "four").String();
    HRiff riff = Open(image);
    // 12 bytes of prefix followed by the 17 of the image (5 + 8 + 4).
    EXPECT_EQ("prefix bytes" + image, Saved(riff, "prefix bytes"));
    HandleClose(riff);
}

// ---- caller errors -----------------------------------------------------------------------------

TEST(RiffCallerErrors, CreateOutsideTheTypesReportsAndGivesNull) {
    EXPECT_ASSERT_DEATH(RiffCreate(0), "type && type < RIFF_TYPES");
    EXPECT_ASSERT_DEATH(RiffCreate(9), "type && type < RIFF_TYPES");
    // The same calls again with the report hooked, to see what a caller gets when execution
    // continues.
    AssertCapture capture;
    EXPECT_EQ(nullptr, RiffCreate(0));
    EXPECT_EQ(nullptr, RiffCreate(9));
    EXPECT_TRUE(capture.Saw("type && type < RIFF_TYPES"));
}

TEST(RiffCallerErrors, ReadingAndWritingExcludeEachOther) {
    std::string image = ChunkFileWriter(2).Chunk(1, "one").String();
    HRiff riff = Open(image, RIFF_CREATE_WRITE);
    uint32_t bytes = 0;
    {
        AssertCapture capture;
        // This read lock stays held across the write attempt below.
        ASSERT_NE(nullptr, RiffChunkLock(riff, 1, &bytes));
        EXPECT_EQ(nullptr, RiffChunkWriteBegin(riff, 1)); // locked for reading
        EXPECT_TRUE(capture.Saw("!chunk->readLock"));
        RiffChunkUnlock(riff, 1);
        RiffChunkUnlock(riff, 1); // not locked any more
        EXPECT_TRUE(capture.Saw("chunk->readLock"));
    }
    {
        AssertCapture capture;
        ASSERT_NE(nullptr, RiffChunkWriteBegin(riff, 1));
        EXPECT_EQ(nullptr, RiffChunkLock(riff, 1, &bytes)); // being written
        // The earlier successful lock had set this to 3, so the refused one must have cleared it.
        EXPECT_EQ(0u, bytes);
        EXPECT_EQ(nullptr, RiffChunkWriteBegin(riff, 1));
        TArray<uint8_t> buffer;
        RiffSave(riff, &buffer);
        // A save during a write produces nothing at all, not even the five header bytes.
        EXPECT_EQ(0u, buffer.Count());
        EXPECT_TRUE(capture.Saw("!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)"));
        // Ends the one write that was granted; the refused second begin needs no end of its own.
        // Nothing was appended, so the old "one" is gone.
        RiffChunkWriteEnd(riff, 1);
    }
    EXPECT_EQ(ChunkFileWriter(2).String(), Saved(riff)); // written empty
    HandleClose(riff);

    HRiff readOnly = Open(image);
    EXPECT_ASSERT_DEATH(RiffChunkWriteBegin(readOnly, 1), "m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    // Id 2 is not in the image. Locking a missing id is a quiet miss, but unlocking one is a
    // caller error.
    EXPECT_ASSERT_DEATH(RiffChunkUnlock(readOnly, 2), "chunk");
    EXPECT_ASSERT_DEATH(RiffChunkLock(nullptr, 1, &bytes), "ptr");
    HandleClose(readOnly);
}

} // namespace

} // namespace RiffTestLocal
