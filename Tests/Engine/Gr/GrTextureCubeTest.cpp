// Cube textures: made from cube blocks or read from DDS cube maps (shared opens, files
// that are no cube map, files that arrive later and their polling), the placeholder
// cube, and the fill of face levels through callback slot 33.
#include "Tests/Engine/Gr/GrTextureFileFixture.h"

#include "Tests/Fixtures/ImgFileWriter.h"

#include <type_traits>

namespace GrTextureCubeTestLocal {

namespace {

// Both kinds keep their shape, source, owners and loading state in one base, declared
// once.
static_assert(std::is_base_of_v<CIGrTextureImageData, CIGrTexture2dData> &&
              std::is_base_of_v<CIGrTextureImageData, CIGrTextureCubeData>);

// Indexed by face. The colours all differ, so swapped faces show up, and all are opaque, so none
// can pass for the transparent placeholder.
const uint32_t FACE_COLORS[GR_CUBE_FACES] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

// A DDS cube map of ARGB 8888 faces, one level, each face of its own colour.
ImgFileBytes CubeFile(uint32_t side) {
    DdsSpec spec = DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, side, side);
    spec.caps2 = 0xFE00; // a cube with all six faces
    ImgFileBytes payload;
    // The faces follow one another in index order, each texel with its low byte first, so
    // 0xFFFF0000 is written as 00 00 FF FF. A side of 4 gives 6 x 16 x 4 = 384 bytes.
    for (uint32_t color : FACE_COLORS)
        for (uint32_t i = 0; i < side * side; ++i)
            for (unsigned b = 0; b < 4; ++b)
                payload.push_back((uint8_t)(color >> (8 * b)));
    return DdsWrite(spec, payload);
}

// Collects the cubes a test opens and closes them at the end. Its helpers reach the data through
// the callback table and the data's id, the way the back end does, so each check also covers the
// lookup by id.
class GrTextureCubeTest : public GrTextureFileFixture {
protected:
    void TearDown() override {
        for (HGrTextureCube cube : m_cubes)
            HandleCloseSafe(cube);
        m_cubes.clear();
        // Counted after the handles are closed and before the base teardown, so a reference left
        // over in any test shows up here.
        EXPECT_EQ(GrTextureCubeGetDataCount(), 0u) << "every cube went with its handles";
        GrTextureFileFixture::TearDown();
    }
    HGrTextureCube OpenCube(const std::u16string& name, uint32_t flags = 0) {
        HGrTextureCube cube = GrTextureCubeCreateFromFile(name.c_str(), flags);
        EXPECT_TRUE(cube);
        m_cubes.push_back(cube);
        return cube;
    }
    // More than a query: for a cube read from a file this call also finishes the pending read, so
    // tests make it before they look at the data's fields.
    static void Info(CIGrTextureCubeData* data, uint32_t dims[2], uint32_t* levels) {
        uint32_t flags;
        ((DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO])(data->m_id, dims, levels, &flags);
    }
    // Level `level` of a face as the back end fills it, in ARGB 8888 (side x side).
    static std::vector<uint32_t> Face(CIGrTextureCubeData* data, unsigned face, unsigned level, uint32_t side) {
        // The filler has an alpha other than 0, so a texel the fill skipped cannot be mistaken for
        // the placeholder or a face colour.
        std::vector<uint32_t> texels(side * side, 0xABABABAB);
        ((DdiTextureCubeBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_CUBE_BLT])(data->m_id, face, texels.data(),
                                                                              GR_FORMAT_ARGB8888, side * 4, level);
        return texels;
    }
    // Transparent black throughout, and the DXT1 placeholder block when asked in DXT1.
    static bool ShowsPlaceholder(CIGrTextureCubeData* data, unsigned level, uint32_t side) {
        // Only alpha is tested, on all six faces; the DXT1 block below is asked of face 0 alone.
        for (unsigned face = 0; face < GR_CUBE_FACES; ++face)
            for (uint32_t texel : Face(data, face, level, side))
                if (texel >> 24)
                    return false;
        // Starts as zeros, so a block that was never written fails the test for 0xFF. In DXT1 a
        // block of all ones has two equal end colours and index 3 throughout, which reads as
        // transparent black.
        uint8_t block[8] = {};
        ((DdiTextureCubeBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_CUBE_BLT])(data->m_id, 0, block, GR_FORMAT_DXT1, 8,
                                                                              level);
        for (uint8_t byte : block)
            if (byte != 0xFF)
                return false;
        return data->GetFormat() == GR_FORMAT_DXT1;
    }

    std::vector<HGrTextureCube> m_cubes;
};

TEST_F(GrTextureCubeTest, AFileThatIsNoUsableCubeMapIsNamedAndDrawsAsTheTransparentPlaceholder) {
    ImgFileBytes headerOnly = CubeFile(4);
    // A DDS file starts with 128 bytes of magic and header, so this one announces a cube but
    // carries no texels.
    headerOnly.resize(128);
    struct Case {
        const char* name;
        ImgFileBytes bytes;
        const char* message;
    } cases[] = {
        {"flat.dds", DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), ImgFileBytes(8, 0)), "format unrecognized"}, // 2-D
        {"junk.dds", ImgFileBytes{'J', 'U', 'N', 'K'}, "format unrecognized"},
        {"empty.dds", headerOnly, "format unrecognized"},
        {"tiny.dds", CubeFile(2), "dimensions too small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases, so the message of an earlier file must not satisfy this
        // one.
        s_log.clear();
        HGrTextureCube cube = OpenCube(PlainFile(c.name, c.bytes));
        CIGrTextureCubeData* data = GrTextureCubeDataOf(cube);
        uint32_t dims[2], levels;
        Info(data, dims, &levels); // completes the read
        EXPECT_TRUE(Logged("Cube texture '"));
        // The log puts the whole path between the quotes, so the start of the line and its end
        // with the file name are looked for separately.
        EXPECT_TRUE(Logged(std::string(c.name) + "' " + c.message));
        EXPECT_EQ(data->m_valid, 0u);
        // The size is that of the placeholder, not of the file: even the 2 x 2 cube reports 4.
        EXPECT_EQ(dims[0], 4u);
        EXPECT_EQ(levels, 3u) << "4 x 4 down to 1 x 1";
        EXPECT_TRUE(ShowsPlaceholder(data, 0, 4));
    }
}

TEST_F(GrTextureCubeTest, AMissingPlainCubeFileIsNamedAndLeavesNothingToPoll) {
    const std::string posix = TestTempDir() + "/absent.dds";
    HGrTextureCube cube = OpenCube(Wide(posix));
    CIGrTextureCubeData* data = GrTextureCubeDataOf(cube);
    // The message is there right after the open, without a call that completes a read.
    EXPECT_TRUE(Logged("absent.dds' file not found"));
    // With no file object kept there is nothing for the end of a frame to try again.
    EXPECT_EQ(data->m_file, nullptr);
    EXPECT_TRUE(ShowsPlaceholder(data, 0, 4));
}

TEST_F(GrTextureCubeTest, OpeningOneCubeFileTwiceGivesTwoHandlesOnOneReadOnlyHandleObject) {
    const std::u16string name = PlainFile("sky.dds", CubeFile(4));
    HGrTextureCube first = OpenCube(name);
    HGrTextureCube second = OpenCube(name);
    EXPECT_NE(first, second);
    // Each open gives its own handle value, while both lead to one object and one data object, so
    // the file is held once.
    EXPECT_EQ(HandleGetObject(first, GR_KEY_TEXTURE), HandleGetObject(second, GR_KEY_TEXTURE));
    EXPECT_EQ(GrTextureCubeGetDataCount(), 1u);
    CIGrTextureCubeData* data = GrTextureCubeDataOf(first);
    uint32_t dims[2], levels;
    // Finishes the read; the valid flag and the texels below depend on it.
    Info(data, dims, &levels);
    EXPECT_EQ(data->m_valid, 1u);
    EXPECT_EQ(levels, 3u) << "the chain was completed";
    for (unsigned face = 0; face < GR_CUBE_FACES; ++face) {
        // Texel 15 is the last of the 4 x 4 level. Level 2 is not in the file but made from level
        // 0, and reducing a face of one colour keeps that colour.
        EXPECT_EQ(Face(data, face, 0, 4)[15], FACE_COLORS[face]) << face;
        EXPECT_EQ(Face(data, face, 2, 1)[0], FACE_COLORS[face]) << face;
    }
    EXPECT_TRUE(s_log.empty());
}

TEST_F(GrTextureCubeTest, AskingForModificationIsAnAssertionReportAndAHandedOverBlockIsNotLost) {
    AssertCapture capture;
    // A level count of 0 allocates the full chain, here 4, 2 and 1.
    void*** bits = ImgMemAllocCube(GR_FORMAT_ARGB8888, ImgDims{4, 4}, 0);
    // The ownership flag hands the block over even though the call returns null, so the test must
    // not free it.
    EXPECT_EQ(GrTextureCubeCreate(bits, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 3,
                                  GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP),
              nullptr);
    EXPECT_TRUE(capture.Saw("!(flags & GR_TEXTURE_ENABLE_MODIFICATION)"));
    EXPECT_EQ(GrTextureCubeCreateFromFile(u"any.dds", GR_TEXTURE_ENABLE_MODIFICATION), nullptr);
    // Neither refused call may leave a data object behind.
    EXPECT_EQ(GrTextureCubeGetDataCount(), 0u);
}

TEST_F(GrTextureCubeTest, ABlockLaidOutAsTheLibraryMakesItIsAdoptedAndAnotherCopied) {
    const ImgDims dims = {8, 8};
    void*** exact = ImgMemAllocCube(GR_FORMAT_ARGB8888, dims, 0);
    // The levels of an 8 x 8 face hold 64, 16, 4 and 1 texels, which is 64 shifted right by two
    // bits per level.
    for (unsigned face = 0; face < GR_CUBE_FACES; ++face)
        for (unsigned level = 0; level < 4; ++level)
            for (unsigned i = 0; i < (64u >> (2 * level) ? 64u >> (2 * level) : 1); ++i)
                ((uint32_t*)exact[face][level])[i] = FACE_COLORS[face];
    HGrTextureCube adopted = GrTextureCubeCreate(exact, GR_FORMAT_ARGB8888, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    m_cubes.push_back(adopted);
    // The same address means the block was taken over as it is, not copied.
    EXPECT_EQ(GrTextureCubeDataOf(adopted)->m_bits, exact);

    void*** partial = ImgMemAllocCube(GR_FORMAT_ARGB8888, dims, 1); // one level: not the full chain
    for (unsigned face = 0; face < GR_CUBE_FACES; ++face)
        for (unsigned i = 0; i < 64; ++i)
            ((uint32_t*)partial[face][0])[i] = FACE_COLORS[face];
    // Ownership goes over here too, although the block cannot be adopted. From here on the pointer
    // serves only for comparing addresses.
    HGrTextureCube copied = GrTextureCubeCreate(partial, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    m_cubes.push_back(copied);
    CIGrTextureCubeData* data = GrTextureCubeDataOf(copied);
    EXPECT_NE(data->m_bits, partial);
    EXPECT_TRUE(TracedStart("GrTextureCubeCreate(): Transfer of cube texture ownership rejected (8x8, 1 levels)"));
    // Level 3 is the single texel at the end of the chain and can only come from the one level
    // handed in.
    EXPECT_EQ(Face(data, 4, 3, 1)[0], FACE_COLORS[4]) << "the missing levels were generated";
}

TEST_F(GrTextureCubeTest, ALevelWithoutBitsIsFilledWithThePlaceholder) {
    // No bits at all: a cube file that has not arrived.
    HGrTextureCube waiting = OpenCube(PseudoPath(700));
    CIGrTextureCubeData* data = GrTextureCubeDataOf(waiting);
    // Nothing is ever written to the archive under this number, so the cube stays in its waiting
    // state for the whole test.
    EXPECT_FALSE(data->IsReady());
    EXPECT_TRUE(ShowsPlaceholder(data, 0, 4));
    EXPECT_TRUE(ShowsPlaceholder(data, 2, 1));
    uint32_t dims[2], levels;
    Info(data, dims, &levels);
    EXPECT_EQ(dims[0], 4u);
    // A waiting cube reports one level, whereas a file found unusable reports the placeholder's
    // full chain of three.
    EXPECT_EQ(levels, 1u);

    // Bits, but one face level missing from the block's table.
    void*** bits = ImgMemAllocCube(GR_FORMAT_ARGB8888, ImgDims{8, 8}, 0);
    // All real texels are opaque white, so an alpha of 0 further down can only come from the
    // placeholder.
    for (unsigned face = 0; face < GR_CUBE_FACES; ++face)
        for (unsigned level = 0; level < 4; ++level)
            for (unsigned i = 0; i < (64u >> (2 * level) ? 64u >> (2 * level) : 1); ++i)
                ((uint32_t*)bits[face][level])[i] = 0xFFFFFFFF;
    HGrTextureCube made =
        GrTextureCubeCreate(bits, GR_FORMAT_ARGB8888, ImgDims{8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    m_cubes.push_back(made);
    CIGrTextureCubeData* madeData = GrTextureCubeDataOf(made);
    // Face 2 loses only its 4 x 4 level; the cube stays valid otherwise, so the fill has to decide
    // for each face and level.
    madeData->m_bits[2][1] = nullptr;
    for (uint32_t texel : Face(madeData, 2, 1, 4))
        EXPECT_EQ(texel >> 24, 0u);
    EXPECT_EQ(Face(madeData, 3, 1, 4)[0], 0xFFFFFFFFu) << "the other faces keep their bits";
}

TEST_F(GrTextureCubeTest, ACubeFileArrivingLaterIsPolledEveryTenFramesWithinTheByteBudget) {
    // 64 x 64 x 4 x 6 = 98,304 bytes cross the budget alone; the small one waits a frame.
    HGrTextureCube big = OpenCube(PseudoPath(710));
    HGrTextureCube small = OpenCube(PseudoPath(711));
    CIGrTextureCubeData* bigData = GrTextureCubeDataOf(big);
    CIGrTextureCubeData* smallData = GrTextureCubeDataOf(small);
    EXPECT_TRUE(s_log.empty()) << "an archive file may still arrive";
    // Written only after both cubes were opened, so the first attempt found nothing and a later
    // poll has to pick the files up.
    ArchiveWrite(710, CubeFile(64));
    ArchiveWrite(711, CubeFile(4));
    // Held reads end only when the test finishes them, so the frame counts below do not depend on
    // the speed of the disk.
    HoldReads();
    for (unsigned i = 0; i < 9; ++i)
        GrTextureCubeEndFrame();
    EXPECT_EQ(bigData->m_file->m_open, nullptr) << "not tried before ten frames";
    GrTextureCubeEndFrame();
    ASSERT_TRUE(bigData->m_file->m_open) << "the tenth frame opens both";
    ASSERT_TRUE(smallData->m_file->m_open);
    FinishRead(bigData->m_file);
    FinishRead(smallData->m_file);
    // The count of ten starts again after the opening frame, so a finished read is not noticed in
    // the nine frames that follow.
    for (unsigned i = 0; i < 9; ++i)
        GrTextureCubeEndFrame();
    EXPECT_FALSE(bigData->IsReady()) << "finished reads wait for their poll";
    GrTextureCubeEndFrame();
    EXPECT_TRUE(bigData->IsReady());
    EXPECT_EQ(bigData->m_dims.x, 64u);
    EXPECT_FALSE(smallData->IsReady()) << "the big read used the frame's budget";
    // The small cube, only 384 bytes, is taken in the very next frame and does not wait for
    // another ten.
    GrTextureCubeEndFrame();
    EXPECT_TRUE(smallData->IsReady());
    EXPECT_EQ(Face(smallData, 5, 0, 4)[0], FACE_COLORS[5]);
}

} // namespace

} // namespace GrTextureCubeTestLocal
