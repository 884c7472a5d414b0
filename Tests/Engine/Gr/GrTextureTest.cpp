// Two-dimensional textures made from bits, empty and as render targets: the flag
// word, adoption of handed-over blocks, mip completion, what the back end reads
// through the callbacks, and how changes reach the devices.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <cstring>

namespace GrTextureTestLocal {

namespace {

// Fixture that closes the textures handed to Keep and collects trace lines through a hook, putting
// the earlier hook back at the end.
class GrTextureTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        // The list is static and outlives each test, so lines from an earlier one must go before
        // the hook is set.
        s_traces.clear();
        m_previousTrace = GrTraceSetHook([](const char* text) { s_traces.push_back(text); });
    }
    // Textures close while the hook is still in place, and the base fixture is torn down last,
    // after everything built on it.
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        m_textures.clear();
        GrTraceSetHook(m_previousTrace);
        GrTest::TearDown();
    }
    // Returns the handle it records, so a creation call can be wrapped where it stands.
    HGrTexture Keep(HGrTexture texture) {
        m_textures.push_back(texture);
        return texture;
    }
    // Matches a whole line, not a part of one, so the numbers in a message are checked too.
    static bool Traced(const std::string& text) {
        for (const std::string& line : s_traces)
            if (line == text)
                return true;
        return false;
    }

    // Static because the hook is a lambda without captures and has no fixture object to reach.
    static inline std::vector<std::string> s_traces;
    std::vector<HGrTexture> m_textures;
    GrTraceHook m_previousTrace = nullptr;
};

// Each case shows one rule. The transfer flag concerns the call and is not stored, no mips brings
// full detail, a render target or cursor brings no mips and so both, and modification brings the
// blit source flag.
TEST_F(GrTextureTest, TheFlagWordIsNormalisedAtConstruction) {
    struct Case {
        uint32_t given, stored;
    } cases[] = {
        {GR_TEXTURE_TRANSFER_OWNERSHIP, 0},
        {DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL},
        {GR_TEXTURE_CURSOR, GR_TEXTURE_CURSOR | GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL},
        {GR_TEXTURE_NO_MIPS, GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL},
        {GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP,
         GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE},
        {GR_TEXTURE_AVOID_DXT1 | GR_TEXTURE_HIGH_PRIORITY, GR_TEXTURE_AVOID_DXT1 | GR_TEXTURE_HIGH_PRIORITY},
    };
    for (const Case& c : cases) {
        CIGrTexture2dData* data = new CIGrTexture2dData(c.given);
        // The object has no handle here, so the test takes its own reference and drops it at the
        // end of the case.
        HandleObjectAddRef(data);
        EXPECT_EQ(data->GetFlags(), c.stored) << std::hex << c.given;
        const uint32_t shown = data->IsRenderTarget() ? GR_FORMATS : GR_FORMAT_DXT1;
        EXPECT_EQ(data->GetFormat(), shown) << "no bits yet: the placeholder's format, a render target its own";
        HandleObjectRelease(data);
    }
}

// The size is tested before the power of two: 64 x 3 breaks both rules and is reported as too
// small, while 12 x 16 is large enough and reaches the second rule. The sides need not be equal.
TEST_F(GrTextureTest, DimsBelowFourOrNotPowersOfTwoAreErrors) {
    struct Case {
        ImgDims dims;
        const char* error;
    } cases[] = {
        {{4, 4}, nullptr},
        {{2, 64}, "Texture '%s' dimensions too small"},
        {{64, 3}, "Texture '%s' dimensions too small"},
        {{12, 16}, "Texture '%s' dimensions not a power of two"},
        {{1024, 8}, nullptr},
    };
    for (const Case& c : cases) {
        const char* error = CIGrTexture2dData::CheckDimsError(c.dims);
        // A std::string must not be built from a null pointer, so "no error" is mapped to a string
        // on both sides.
        EXPECT_EQ(std::string(error ? error : ""), std::string(c.error ? c.error : "")) << c.dims.x << "x" << c.dims.y;
    }
}

TEST_F(GrTextureTest, AnExactBlockIsAdoptedAnotherCopiedAndARejectedTransferFreed) {
    const ImgDims dims = {8, 8};
    // Four levels are the full chain for 8 x 8: sides 8, 4, 2 and 1. That makes the block exact,
    // and the texture can keep the very pointer it was given.
    void** exact = GrSolidImage(GR_FORMAT_ARGB8888, dims, 4, 0xFF112233);
    HGrTexture adopted = Keep(GrTextureCreate(exact, GR_FORMAT_ARGB8888, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    EXPECT_EQ(GrTextureDataOf(adopted)->m_bits, exact);
    EXPECT_TRUE(s_traces.empty());

    void** partial = GrSolidImage(GR_FORMAT_ARGB8888, dims, 2, 0xFF445566); // freed by the texture
    HGrTexture copied = Keep(GrTextureCreate(partial, GR_FORMAT_ARGB8888, dims, 2, GR_TEXTURE_TRANSFER_OWNERSHIP));
    CIGrTexture2dData* data = GrTextureDataOf(copied);
    ASSERT_TRUE(data->m_bits);
    EXPECT_NE(data->m_bits, partial);
    EXPECT_TRUE(Traced("GrTextureCreate(): Transfer of texture ownership rejected (8x8, 2 levels)"));
    EXPECT_EQ(data->m_levels, 4u);
    // Level 3 is the single 1 x 1 texel. The source is one solid colour, so averaging it down must
    // give that same colour.
    EXPECT_EQ(((uint32_t*)data->m_bits[3])[0], 0xFF445566u) << "the missing levels were generated";

    void** kept = GrSolidImage(GR_FORMAT_ARGB8888, dims, 4, 0xFF000000);
    HGrTexture plain = Keep(GrTextureCreate(kept, GR_FORMAT_ARGB8888, dims, 4, 0));
    EXPECT_NE(GrTextureDataOf(plain)->m_bits, kept) << "without a transfer the caller keeps its block";
    GrImageFree(kept);
}

TEST_F(GrTextureTest, BadArgumentsAreReportedAndAHandedOverBlockIsNotLost) {
    const ImgDims dims = {8, 8}, tiny = {2, 2};
    struct Case {
        bool withBits;
        unsigned format;
        ImgDims dims;
        unsigned levels;
        const char* report;
    } cases[] = {
        {false, GR_FORMAT_ARGB8888, dims, 1, "bits"},
        {true, GR_FORMATS, dims, 1, "format < GR_FORMATS"},
        {true, GR_FORMAT_P8, dims, 1, "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)"},
        {true, GR_FORMAT_ARGB8888, tiny, 1, "!CIGrTexture2dData::CheckDimsError(dims)"},
        {true, GR_FORMAT_ARGB8888, dims, 0, "levels"},
    };
    for (const Case& c : cases) {
        // The block is the same valid 8 x 8 image in each case that has one, so only the argument
        // under test is wrong. The test does not free it, since a refused call has still taken it
        // over.
        void** bits = c.withBits ? GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr) : nullptr;
        // A new capture for each case keeps an earlier report from satisfying this check.
        AssertCapture capture;
        EXPECT_EQ(GrTextureCreate(bits, c.format, c.dims, c.levels, GR_TEXTURE_TRANSFER_OWNERSHIP), nullptr);
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
    // No refused call may leave a data object behind.
    EXPECT_EQ(GrTextureGetDataCount(), 0u);
}

TEST_F(GrTextureTest, ACursorOfSixteenBySixteenIsLoggedAndHasNoBits) {
    const ImgDims dims = {16, 16};
    // A wrong cursor size is logged but not refused: the caller still gets a handle, whose data
    // has no format and no bits.
    HGrTexture empty = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, GR_TEXTURE_CURSOR));
    EXPECT_TRUE(Logged("Cursor dimensions must be 32x32"));
    EXPECT_EQ(GrTextureDataOf(empty)->m_format, (uint32_t)GR_FORMATS);
    // Cleared so that the second creation has to log its own message.
    s_log.clear();
    void** bits = GrSolidImage(GR_FORMAT_ARGB8888, dims, 1, 0xFFFFFFFF);
    HGrTexture made = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_CURSOR));
    GrImageFree(bits);
    EXPECT_TRUE(Logged("Cursor dimensions must be 32x32"));
    EXPECT_EQ(GrTextureDataOf(made)->m_bits, nullptr);
    const ImgDims cursor = {32, 32};
    HGrTexture good = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, cursor, 0, GR_TEXTURE_CURSOR));
    // The levels argument was 0, yet a cursor gets a single level because its flags imply no mips.
    EXPECT_EQ(GrTextureDataOf(good)->m_levels, 1u);
}

// The longer side sets the chain: 64, 32, 16, 8, 4, 2, 1 makes seven levels. A level count counts
// only with the force flag, and 12 is cut down to 7.
TEST_F(GrTextureTest, AnEmptyTextureTakesItsLevelsFromTheFlags) {
    const ImgDims dims = {64, 16};
    struct Case {
        unsigned levels;
        uint32_t flags;
        unsigned expected;
    } cases[] = {{0, 0, 7},
                 {0, GR_TEXTURE_NO_MIPS, 1},
                 {3, GR_TEXTURE_FORCE_MIP_LEVELS, 3},
                 {12, GR_TEXTURE_FORCE_MIP_LEVELS, 7}}; // never a level past 1 x 1
    for (const Case& c : cases) {
        HGrTexture texture = Keep(GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, c.levels, c.flags));
        CIGrTexture2dData* data = GrTextureDataOf(texture);
        EXPECT_EQ(data->m_levels, c.expected) << c.flags;
        // The flag is set although no case passes it: a texture created empty can only get its
        // content by later changes.
        EXPECT_TRUE(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
        EXPECT_EQ(data->IsReady(), 1);
    }
    AssertCapture capture;
    // A level count without the force flag is refused, not ignored.
    EXPECT_EQ(GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, 3, 0), nullptr);
    EXPECT_TRUE(capture.Saw("!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)"));
}

TEST_F(GrTextureTest, ARenderTargetHasNoBitsButTellsItsSizeAndFormat) {
    HGrDevice device = NewDevice();
    const ImgDims dims = {64, 32};
    struct Case {
        HGrTexture texture;
        uint32_t format, flags;
    } cases[] = {
        {Keep(GrTextureCreateRenderTarget(dims, 1)), GR_FORMAT_ARGB8888, 0x10130},
        {Keep(GrTextureCreateRenderTarget(dims, 0)), GR_FORMAT_XRGB8888, 0x10130},
        {Keep(GrTextureCreateRenderTargetEx(dims, GR_FORMAT_RGB565, 1)), GR_FORMAT_RGB565, 0x10330},
    };
    for (const Case& c : cases) {
        CIGrTexture2dData* data = GrTextureDataOf(c.texture);
        uint32_t got[2], levels, flags;
        // With no bits to describe, the answers must come from the stored size, format and flags.
        data->GetDdiInfo(got, &levels, &flags);
        EXPECT_EQ(got[0], 64u);
        EXPECT_EQ(got[1], 32u);
        EXPECT_EQ(levels, 1u);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(data->GetFormat(), c.format);
        EXPECT_EQ(data->m_bits, nullptr);
    }
    CIGrTexture2dData* data = GrTextureDataOf(cases[0].texture);
    ((DdiIdMarkProc)GrDdiGetCallbacks()[DDI_CB_ID_MARK])(Ptr(device)->m_id, DDI_KIND_TEXTURE, data->m_id);
    // The id was marked for the device just before, so the device has something to give up. The
    // resize frees it there, and the texture must be built again with the new size.
    EXPECT_EQ(GrTextureSetRenderTargetSize(cases[0].texture, ImgDims{128, 128}, GR_FORMAT_RGB565), 1);
    EXPECT_EQ(data->m_dims.x, 128u);
    EXPECT_EQ(data->GetFormat(), (uint32_t)GR_FORMAT_RGB565);
    EXPECT_EQ(Queue(device, 0), "free kind=10 id=" + std::to_string(data->m_id) + "\n");

    void** bits = GrSolidImage(GR_FORMAT_ARGB8888, dims, 1, 0);
    // An ordinary texture has bits of a fixed size, so the resize must refuse it and return 0.
    HGrTexture plain = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP));
    AssertCapture capture;
    EXPECT_EQ(GrTextureSetRenderTargetSize(plain, dims, GR_FORMAT_ARGB8888), 0);
    EXPECT_TRUE(capture.Saw("data->GetFlags() & DDI_TEXTURE_RENDER_TARGET"));
}

TEST_F(GrTextureTest, DirtyRectanglesOfOneFrameGoOutAsOneUpdateAndNoneWhileARebuildIsPending) {
    HGrDevice device = NewDevice();
    const ImgDims dims = {64, 64};
    HGrTexture texture = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, 0));
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    // The two rectangles overlap only in part, so each supplies some edges of the union: x0 is
    // min(8, 4) = 4, y0 is min(8, 12) = 8, x1 is max(16, 12) = 16 and y1 is max(16, 40) = 40.
    const uint32_t a[4] = {8, 8, 16, 16}, b[4] = {4, 12, 12, 40};
    data->MarkDirtyRect(a); // the device has not rebuilt it since it was made
    GrTextureFlushUpdates();
    EXPECT_EQ(Queue(device, 1), "");

    // The back end builds the texture: it reads its facts and marks the id realised.
    uint32_t got[2], levels, flags;
    ((DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO])(data->m_id, got, &levels, &flags);
    ((DdiIdMarkProc)GrDdiGetCallbacks()[DDI_CB_ID_MARK])(Ptr(device)->m_id, DDI_KIND_TEXTURE, data->m_id);
    data->MarkDirtyRect(a);
    data->MarkDirtyRect(b);
    GrTextureFlushUpdates();
    const std::string id = std::to_string(data->m_id);
    EXPECT_EQ(Queue(device, 1), "texture-update texture=" + id + " x0=4 y0=8 x1=16 y1=40\n");
    // Sends off what is queued so that the next check sees only what the refresh adds.
    GrDeviceFlush(device);
    Sent();

    // A refresh frees the device's texture. Until the id is marked again, a dirty rectangle is not
    // worth sending, because the rebuild reads the bits in full.
    data->MarkRefresh();
    EXPECT_EQ(Queue(device, 0), "free kind=10 id=" + id + "\n");
    data->MarkDirtyRect(b);
    GrTextureFlushUpdates();
    EXPECT_EQ(Queue(device, 1), "");
}

TEST_F(GrTextureTest, TheBackEndFillsLevelsAndRectanglesFromTheBits) {
    const ImgDims dims = {8, 8};
    void** bits = GrSolidImage(GR_FORMAT_ARGB8888, dims, 4, 0xFFFF0000);
    HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    const uint32_t id = GrTextureDataOf(texture)->m_id;
    // Level 1 is 4 x 4, but each row has room for 6 texels of 2 bytes, hence the pitch of 12
    // passed below. Index 3 * 6 + 3 is its last texel, and index 4 lies in the unused tail of row
    // 0.
    uint16_t level1[4 * 6] = {};
    ((DdiTextureBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT])(id, level1, GR_FORMAT_RGB565, 12, 1);
    EXPECT_EQ(level1[0], 0xF800);
    EXPECT_EQ(level1[3 * 6 + 3], 0xF800);
    EXPECT_EQ(level1[4], 0) << "the pitch leaves the rest of each row alone";

    uint32_t dest[8 * 8] = {};
    void* destLevels[2] = {dest, nullptr};
    // The source square 0 to 4 lands at x = 4, y = 0, so columns 4 to 7 of rows 0 to 3 are
    // written. Index 3 * 8 + 7 is the last of them, and index 3 is just left of the first.
    const uint32_t pos[2] = {4, 0}, destDims[2] = {8, 8}, rect[4] = {0, 0, 4, 4};
    ((DdiTextureBltRectProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT_RECT])(id, destLevels, GR_FORMAT_ARGB8888, pos,
                                                                          destDims, nullptr, rect, 1);
    EXPECT_EQ(dest[4], 0xFFFF0000u);
    EXPECT_EQ(dest[3 * 8 + 7], 0xFFFF0000u);
    EXPECT_EQ(dest[3], 0u);
    AssertCapture capture;
    ((DdiTextureBltRectProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT_RECT])(id + 100, destLevels, GR_FORMAT_ARGB8888, pos,
                                                                          destDims, nullptr, rect, 1);
    EXPECT_TRUE(capture.Reports().empty()) << "an id that names nothing any more is ignored";
}

TEST_F(GrTextureTest, SamplingBeyondTheLastLevelSamplesTheLastLevel) {
    const ImgDims dims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    // A different alpha on each level makes the sampled value tell which level was read.
    const unsigned alphas[4] = {10, 20, 30, 40};
    for (unsigned level = 0; level < 4; ++level) {
        // A DXT5 block covers 4 x 4 texels, so 8 x 8 needs four blocks. The smaller levels still
        // need one whole block, even at 2 x 2 and 1 x 1.
        const unsigned blocks = level == 0 ? 4 : 1;
        for (unsigned i = 0; i < blocks; ++i) {
            uint32_t block[4];
            ImgDxtSolidAlphaBlock(block, alphas[level]);
            // A block is 16 bytes with the alpha half first, so the colour half starts two 32-bit
            // words in.
            ImgDxtSolidColorBlock(block + 2, 0xFFFFFFFF, false);
            memcpy((uint8_t*)bits[level] + 16 * i, block, 16);
        }
    }
    HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, dims, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    const MathVec2 uv = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(texture, uv, 1), 20u);
    // Level 9 does not exist in a chain of four, so level 3 answers with its 40.
    EXPECT_EQ(GrTextureSampleAlpha(texture, uv, 9), 40u);
}

TEST_F(GrTextureTest, TheThrottleSetsTheModificationCostLimit) {
    // A throttle of 0 lifts the limit to the largest 32-bit value, so no cost can exceed it.
    GrTextureSetModifyThrottle(0);
    EXPECT_EQ(GrTextureGetModifyLimit(), 0xFFFFFFFFu);
    GrTextureSetModifyThrottle(1);
    EXPECT_EQ(GrTextureGetModifyLimit(), 60u);
}

TEST_F(GrTextureTest, ATextureWithoutAHandleKeepsItsObjectUntilReleased) {
    const ImgDims dims = {4, 4};
    void** bits = GrSolidImage(GR_FORMAT_ARGB8888, dims, 3, 0xFF00FF00);
    CIGrTexture* object = IGrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 3, GR_TEXTURE_TRANSFER_OWNERSHIP);
    ASSERT_TRUE(object);
    // The one reference belongs to the caller. There is no handle for Keep to close, so the test
    // has to release the object itself, and the data goes with it.
    EXPECT_EQ(object->m_refCount.load(), 1);
    EXPECT_EQ(GrTextureGetDataCount(), 1u);
    HandleObjectRelease(object);
    EXPECT_EQ(GrTextureGetDataCount(), 0u);
}

} // namespace

} // namespace GrTextureTestLocal
