// Textures read from files: the placeholder while a file is missing or undecodable,
// archive files that arrive later, the per-frame polling and its byte budget, shared
// opens, bits released to the device and read again, and detaching before a write.
//
// Plain files lie in the test's folder; archive files live in a test archive made the
// default one, written "between frames" through the file layer as the downloader does.
#include "Tests/Engine/Gr/GrTextureFileFixture.h"

#include "Base/Rtl/RtlMath.h"

namespace GrTextureFileTestLocal {

namespace {

// Takes the bytes by value, so the caller's vector keeps its length; a size above the current one
// would append zeros instead of cutting. A cut TXTR file keeps a header that promises more texels
// than follow: 8 x 8 needs 8 + 256 = 264 bytes, and at 100 TxtrIdentify returns 0.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Each test gets a fresh fixture with its own archive. Textures must come from Open, and early
// closes must go through Close, because TearDown closes what is still listed and then expects no
// texture data to be left.
class GrTextureFileTest : public GrTextureFileFixture {};

// The path is never written, so the open itself fails. A plain file gets no second chance: the
// record is dropped from the data and from the lookup table alike.
TEST_F(GrTextureFileTest, AMissingPlainFileIsLoggedAndShowsATransparentPlaceholder) {
    const std::string posix = TestTempDir() + "/absent.txtr";
    HGrTexture texture = Open(Wide(posix));
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_TRUE(Logged("Texture '"));
    EXPECT_TRUE(Logged("absent.txtr' file not found"));
    EXPECT_EQ(data->m_valid, 0u);
    EXPECT_EQ(data->m_file, nullptr) << "nothing is left to poll";
    EXPECT_TRUE(ShowsPlaceholder(data));
    EXPECT_EQ(GrTextureFindFile(Wide(posix).c_str(), 1), nullptr);
}

// An archive file may still arrive, so unlike a missing plain file it keeps its record, logs
// nothing and is tried again by counting frames.
TEST_F(GrTextureFileTest, AMissingArchiveFileIsSilentTriedAgainAfterTenFramesAndLoadsOnceItArrives) {
    const uint32_t id = 300;
    HGrTexture texture = Open(PseudoPath(id));
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_TRUE(s_log.empty());
    EXPECT_FALSE(data->IsReady());
    EXPECT_TRUE(ShowsPlaceholder(data)) << "it shows the placeholder meanwhile";
    // Written before the first frame ends, so the file is there during all nine frames that
    // follow; that m_open stays null shows the retry goes by the frame count and not by the file's
    // arrival.
    ArchiveWrite(id, TxtrFile(8, 8, 0xFF123456));
    EndFrames(9);
    EXPECT_EQ(data->m_file->m_open, nullptr) << "not tried before ten frames";
    EXPECT_FALSE(data->IsReady());
    GrTextureEndFrame();
    // Either outcome is right: a worker may finish the small read before the test looks, and then
    // the data can be ready already.
    EXPECT_TRUE(data->m_file->m_open || data->IsReady()) << "the tenth frame opens it";
    ASSERT_TRUE(EndFramesUntilLoaded(data));
    EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_ARGB8888);
    // Index 63 is the last texel of 8 x 8, so the whole image was copied. The codec reports one
    // level; the other three (4, 2 and 1 wide) were generated.
    EXPECT_EQ(((uint32_t*)data->m_bits[0])[63], 0xFF123456u);
    EXPECT_EQ(data->m_levels, 4u) << "the chain was completed";
    EXPECT_EQ(data->m_valid, 1u);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(GrTextureFileTest, OneEndOfFrameReadsFilesOnlyUntilTheByteBudgetIsCrossed) {
    // 8 + 128 x 64 x 4 = 32,776 bytes each: two cross 65,536, one does not. The frame
    // that first finds the files opens them and starts their reads; the test needs the
    // reads still under way then (a worker that wins the race against the open's own
    // look makes the test start over with other files).
    for (uint32_t attempt = 0; attempt < 5; ++attempt) {
        // Attempts use ids 400 to 402, 410 to 412 and so on, so a new attempt never meets a file
        // that an earlier one wrote.
        const uint32_t first = 400 + 10 * attempt;
        CIGrTexture2dData* data[3];
        for (uint32_t i = 0; i < 3; ++i)
            data[i] = GrTextureDataOf(Open(PseudoPath(first + i)));
        // They arrive in the open archive, as the downloader writes them.
        for (uint32_t i = 0; i < 3; ++i)
            ArchiveWrite(first + i, TxtrFile(128, 64, 0xFF000000 | i));
        // Looks only at m_bits and drives nothing, so it can be called between frames without
        // changing what is due.
        auto loaded = [&] {
            unsigned count = 0;
            for (CIGrTexture2dData* d : data)
                count += d->m_bits ? 1 : 0;
            return count;
        };
        EndFrames(9);
        ASSERT_EQ(loaded(), 0u) << "not due before ten frames";
        for (CIGrTexture2dData* d : data)
            ASSERT_EQ(d->m_file->m_open, nullptr);
        GrTextureEndFrame();
        // Bits after the opening frame mean that a read was finished within it; the counts below
        // would then be off, so this attempt is given up.
        if (loaded()) {
            for (CIGrTexture2dData* d : data) // out of the way of the next attempt
                d->Complete();
            continue;
        }
        for (CIGrTexture2dData* d : data) {
            ASSERT_TRUE(d->m_file->m_open) << "the due frame opened every file";
            // With every read in before the next poll, only the budget decides how many files
            // complete, not the speed of the workers.
            while (!FileIsReady(d->m_file->m_open))
                ExeSleep(1);
        }
        // The opening frame started a new wait of ten: nine frames complete nothing, the tenth
        // polls the finished reads.
        EndFrames(9);
        EXPECT_EQ(loaded(), 0u);
        GrTextureEndFrame();
        // After the first file 32,776 bytes are counted, still below 65,536, so the second is
        // taken too; at 65,552 the frame stops and leaves the third.
        EXPECT_EQ(loaded(), 2u) << "the second read crossed the budget and completed";
        EXPECT_FALSE(data[2]->m_bits);
        GrTextureEndFrame();
        EXPECT_EQ(loaded(), 3u) << "the last one, still due, comes with the next frame";
        return;
    }
    FAIL() << "every attempt lost the race";
}

TEST_F(GrTextureFileTest, BadDimsAndUndecodableBytesAreNamedAndShowThePlaceholder) {
    // The cases fail at different checks: "junk" has 4 bytes where the codec wants at least 8,
    // "tiny" and "odd" decode but have refused dimensions, and "cut" lacks most of its texels.
    struct Case {
        std::u16string name;
        std::string message;
    } cases[] = {
        {PlainFile("junk.txtr", {'J', 'U', 'N', 'K'}), "junk.txtr' format unrecognized"},
        {PlainFile("tiny.txtr", TxtrFile(2, 2, 0xFFFFFFFF)), "tiny.txtr' dimensions too small"},
        {PlainFile("odd.txtr", TxtrFile(12, 4, 0xFFFFFFFF)), "odd.txtr' dimensions not a power of two"},
        {PlainFile("cut.txtr", Cut(TxtrFile(8, 8, 0xFFFFFFFF), 100)), "cut.txtr' format unrecognized"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so a message from an earlier file cannot satisfy the check.
        s_log.clear();
        CIGrTexture2dData* data = GrTextureDataOf(Open(c.name));
        // Blocks until the read is in and judged; without it the message might not be logged yet.
        data->Complete();
        EXPECT_TRUE(Logged(c.message)) << c.message;
        EXPECT_EQ(data->m_valid, 0u) << c.message;
        EXPECT_TRUE(ShowsPlaceholder(data)) << c.message;
    }
    s_log.clear();
    // An archive file has no name to log, so its id stands in the message as six hex digits: 12
    // becomes 0x00000c.
    ArchiveWrite(12, {'J', 'U', 'N', 'K'});
    CIGrTexture2dData* data = GrTextureDataOf(Open(PseudoPath(12)));
    data->Complete();
    EXPECT_TRUE(Logged("Texture '0x00000c' format unrecognized"));
}

// A cursor's file of another size than a cursor's is named in the log and shows no
// image; one of the right size is the cursor's.
TEST_F(GrTextureFileTest, ACursorFileOfAnotherSizeIsNamedAndLeavesTheCursorWithoutAnImage) {
    // 64 x 64 is a sound texture size, so it is the cursor flag alone that makes this file
    // unacceptable.
    s_log.clear();
    CIGrTexture2dData* wrong =
        GrTextureDataOf(Open(PlainFile("big.txtr", TxtrFile(64, 64, 0xFFFFFFFF)), GR_TEXTURE_CURSOR));
    wrong->Complete();
    EXPECT_TRUE(Logged("big.txtr' is no cursor: its image is not 32x32"));
    EXPECT_EQ(wrong->m_valid, 0u);
    EXPECT_EQ(wrong->m_bits, nullptr);
    s_log.clear();
    CIGrTexture2dData* right =
        GrTextureDataOf(Open(PlainFile("arrow.txtr", TxtrFile(32, 32, 0xFFFFFFFF)), GR_TEXTURE_CURSOR));
    right->Complete();
    // Searches for the bare file name, so a complaint of whatever wording about the good cursor
    // would fail the test.
    EXPECT_FALSE(Logged("arrow.txtr'"));
    EXPECT_NE(right->m_valid, 0u);
    EXPECT_EQ(right->m_dims.x, GR_CURSOR_DIM);
}

TEST_F(GrTextureFileTest, BitsReleasedToTheDeviceAreReadAgainOnTheNextInfoRequest) {
    HGrTexture texture = Open(PlainFile("released.txtr", TxtrFile(16, 16, 0xFF0000FF)), DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    uint32_t dims[2], levels, flags;
    // The tests call the back end's callbacks through the same table a device uses, with the
    // data's id in place of a handle.
    auto info = (DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO];
    info(data->m_id, dims, &levels, &flags);
    ASSERT_TRUE(data->m_bits) << "the first request completes the read";
    EXPECT_EQ(dims[0], 16u);
    ((DdiTextureReleaseBitsProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_RELEASE_BITS])(data->m_id);
    EXPECT_EQ(data->m_bits, nullptr);
    // The first request blocked until the file was read; this one only starts a reload and answers
    // at once with the 4 x 4 placeholder.
    info(data->m_id, dims, &levels, &flags);
    EXPECT_TRUE(TracedStart("CIGrTexture2dData::Reload() Forcing reload of texture data from file '"));
    EXPECT_FALSE(data->IsReady()) << "the file is wanted again";
    EXPECT_EQ(dims[0], 4u) << "the placeholder until it is read";
    ASSERT_TRUE(EndFramesUntilLoaded(data));
    EXPECT_EQ(((uint32_t*)data->m_bits[0])[0], 0xFF0000FFu);
}

// Opens with equal flags return handles to one object. GR_TEXTURE_NO_MIPS needs a different level
// chain (1 level where 8 x 8 has 4), so it gets data of its own, which makes two in the end.
TEST_F(GrTextureFileTest, PlainOpensShareTheirTextureAndAnotherMipChoiceDoesNot) {
    const std::u16string name = PlainFile("shared.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name);
    HGrTexture second = Open(name);
    EXPECT_EQ(GrTextureDeref(first), GrTextureDeref(second)) << "one handle object";
    HGrTexture single = Open(name, GR_TEXTURE_NO_MIPS);
    EXPECT_NE(GrTextureDataOf(single), GrTextureDataOf(first));
    GrTextureDataOf(single)->Complete();
    EXPECT_EQ(GrTextureDataOf(single)->m_levels, 1u);
    EXPECT_EQ(GrTextureGetDataCount(), 2u);
}

// The transfer flag belongs to the shared data and not to a handle, so the second open changes
// what the first handle's texture does as well.
TEST_F(GrTextureFileTest, ASecondOpenForModificationTakesTheDeviceTransferAway) {
    const std::u16string name = PlainFile("modified.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name, DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData* data = GrTextureDataOf(first);
    EXPECT_TRUE(data->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
    HGrTexture second = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_EQ(GrTextureDataOf(second), data);
    EXPECT_NE(GrTextureDeref(second), GrTextureDeref(first)) << "a modifiable open has its own handle object";
    EXPECT_FALSE(data->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
    EXPECT_TRUE(data->GetFlags() & GR_TEXTURE_BLIT_SOURCE);
}

TEST_F(GrTextureFileTest, PreparingAWriteWaitsForASingleOwnerAndThenDetachesTheFile) {
    const std::u16string name = PlainFile("written.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture second = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = GrTextureDataOf(first);
    // The read has to be over first: a record still reading would be kept, as the next test shows,
    // and m_file would not become null.
    data->Complete();
    EXPECT_EQ(data->PrepareModify(), 0) << "two handle objects own it";
    // Close also takes the handle off the fixture's list; a bare HandleClose would leave it there
    // for TearDown to close a second time.
    Close(second);
    EXPECT_EQ(data->PrepareModify(), 1);
    EXPECT_EQ(data->m_file, nullptr);
    HGrTexture later = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(GrTextureDataOf(later), data) << "a later open reads the file afresh";
}

// The file is not in the archive yet, so its record is still waiting. PrepareModify takes it out
// of the lookup table, so later opens cannot share data about to change, but leaves it attached so
// that the texels still arrive.
TEST_F(GrTextureFileTest, ARecordStillReadingLeavesTheTableButKeepsLoading) {
    const uint32_t id = 500;
    HGrTexture texture = Open(PseudoPath(id), GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_EQ(data->PrepareModify(), 1);
    EXPECT_TRUE(data->m_file) << "kept: its read is still wanted";
    EXPECT_EQ(GrTextureFindFile(PseudoPath(id).c_str(), 1), nullptr);
    ArchiveWrite(id, TxtrFile(4, 4, 0xFF00FF00));
    EXPECT_TRUE(EndFramesUntilLoaded(data));
    HGrTexture again = Open(PseudoPath(id));
    EXPECT_NE(GrTextureDataOf(again), data);
}

TEST_F(GrTextureFileTest, SamplingATextureStillReadingCompletesItFirst) {
    // No frame ends here and the test does not call Complete, so a read still under way has to be
    // finished by the sampler itself.
    std::vector<uint8_t> bytes = TxtrFile(4, 4, 0xFFFFFFFF);
    HGrTexture texture = Open(PlainFile("sampled.txtr", bytes));
    const MathVec2 uv = {0, 0};
    AssertCapture capture; // a plain texture is no DXT5: the sampler says so and answers 255
    EXPECT_EQ(GrTextureSampleAlpha(texture, uv, 0), 255u);
    EXPECT_TRUE(GrTextureDataOf(texture)->IsReady());
}

} // namespace

} // namespace GrTextureFileTestLocal
