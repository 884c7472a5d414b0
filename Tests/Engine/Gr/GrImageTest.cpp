// The image functions: the codec order, depalettizing, saving by extension, the
// conversions and mip chains over them, and refusals that leave nothing behind.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/KtexWriter.h"
#include "Tests/Support/LogCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace GrImageTestLocal {

namespace {

// ---- a paletted fixture codec: "PAL8", u16 width, u16 height, 256 palette entries,
// then one index per pixel.
std::vector<uint8_t> Pal8File(uint16_t width, uint16_t height, const std::vector<uint32_t>& palette,
                              const std::vector<uint8_t>& indices) {
    // Both sizes are stored low byte first. The whole file is 8 bytes of header, 1024 of palette
    // and one byte per pixel, so a 4 x 4 image takes 1048 bytes.
    std::vector<uint8_t> bytes = {
        'P', 'A', 'L', '8', (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8)};
    // Entries the caller leaves out become opaque black, so a short or empty palette never makes
    // the image count as transparent.
    for (unsigned i = 0; i < 256; ++i) {
        const uint32_t entry = i < palette.size() ? palette[i] : 0xFF000000;
        for (unsigned b = 0; b < 4; ++b)
            bytes.push_back((uint8_t)(entry >> (8 * b)));
    }
    bytes.insert(bytes.end(), indices.begin(), indices.end());
    return bytes;
}

// This is the one place where the file's length is tested: the decoder copies without checks and
// relies on this function having accepted the bytes. A zero side or a single missing pixel byte is
// refused, so a 4 x 4 file of 1047 bytes does not pass.
int Pal8Identify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    const uint8_t* p = (const uint8_t*)data;
    if (bytes < 8 || memcmp(p, "PAL8", 4))
        return 0;
    const uint32_t width = p[4] | p[5] << 8, height = p[6] | p[7] << 8;
    if (!width || !height || bytes < 8 + 1024 + (size_t)width * height)
        return 0;
    *format = GR_FORMAT_P8;
    *dims = ImgDims{width, height};
    *levels = 1;
    *kind = GR_IMAGE_KIND_PLAIN;
    return 1;
}

// The palette is written without a null test, so the loader has to hand over room for 256 entries
// even when its own caller asked for no palette. The level table needs just its first entry, as
// the format has one level.
void Pal8Decode(const void* data, size_t, unsigned, ImgDims dims, unsigned, void* const* bits, uint32_t* palette) {
    const uint8_t* p = (const uint8_t*)data + 8;
    memcpy(palette, p, 1024);
    memcpy(bits[0], p + 1024, (size_t)dims.x * dims.y);
}

// Codecs that accept anything beginning "ANY!" as a 4 x 4 image of their own format.
template <unsigned Format>
int AnyIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    if (bytes < 4 || memcmp(data, "ANY!", 4))
        return 0;
    *format = Format;
    *dims = ImgDims{4, 4};
    *levels = 1;
    *kind = GR_IMAGE_KIND_PLAIN;
    return 1;
}
// The size is worked out from the format that the matching identify function reported, so one
// decoder serves all the slots whatever their bytes per texel.
void AnyDecode(const void*, size_t, unsigned format, ImgDims dims, unsigned, void* const* bits, uint32_t*) {
    memset(bits[0], 0x5A, (size_t)ImgCalcFormatLevelSize(format, dims, 0));
}

// A texture file of the first two levels of random blocks.
KtexFileDesc TwoLevelKtex(unsigned format, uint32_t width, uint32_t height) {
    // Width and height must be at least 2, since the second level is described by halving them; 16
    // x 8 gives a second level of 8 x 4. The result still has to go through KtexBuild to become
    // file bytes.
    KtexFileDesc desc;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    desc.levels.resize(2);
    desc.levels[0].blocks = KtexRandomBlocks(format, width, height, 1);
    desc.levels[1].blocks = KtexRandomBlocks(format, width / 2, height / 2, 2);
    return desc;
}

// Tests derived from this class may replace any codec or encoder. GrImageStartup on the way in and
// on the way out puts the tables back, so the tests do not depend on the order they run in.
class GrImageTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrImageStartup();
    }
    void TearDown() override {
        GrImageStartup();
        GrTest::TearDown();
    }
    // Takes over a slot for the paletted codec until the next GrImageStartup. The third member is
    // null because the codec has no cube maps.
    static void RegisterPal8(unsigned slot = GR_IMAGE_CODEC_BMP) {
        GrImageSetCodec(slot, GrImageCodec{Pal8Identify, Pal8Decode, nullptr});
    }
};

// The members start with values that no load gives back: pointers of 1, sizes of 99 and a result
// of -1. This tells an output that was never touched from one that was cleared to null or zero,
// and the tests check for both.
struct Loaded {
    void** bits = (void**)1;
    uint32_t* palette = (uint32_t*)1;
    unsigned format = 99, levels = 99;
    ImgDims dims = {99, 99};
    int result = -1;
    // The starting value 1 is no block and must not be freed. The palette needs no call of its own
    // because it lies inside the same block as the pixels.
    ~Loaded() {
        if (bits != (void**)1)
            GrImageFree(bits);
    }
};

// An output that is not wanted is passed as null, so its member keeps the starting value 1.
void Load(const std::vector<uint8_t>& bytes, Loaded* out, bool wantBits = true, bool wantPalette = false) {
    out->result = GrImageLoadFromMemory(bytes.size(), bytes.data(), wantBits ? &out->bits : nullptr,
                                        wantPalette ? &out->palette : nullptr, &out->format, &out->dims, &out->levels);
}

// Fits only loads that asked for the pixels: without them bits would still be 1 and not null. The
// palette is left to the caller, who knows whether it was asked for.
void ExpectCleared(const Loaded& loaded) {
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.bits, nullptr);
    EXPECT_EQ(loaded.format, GR_FORMATS);
    EXPECT_EQ(loaded.dims.x, 0u);
    EXPECT_EQ(loaded.dims.y, 0u);
    EXPECT_EQ(loaded.levels, 0u);
}

TEST_F(GrImageTest, APalettedImageLoadsAsRgbUnlessAnEntryIsNotOpaque) {
    RegisterPal8();
    struct Case {
        uint32_t lastEntryAlpha;
        unsigned format;
    } cases[] = {{0xFF, GR_FORMAT_RGB888}, {0xFE, GR_FORMAT_ARGB8888}};
    for (const Case& c : cases) {
        // All sixteen pixels use entry 1, so the altered entry 255 is seen by no pixel. An alpha
        // of 0xFE there still makes the image ARGB 8888, which shows that the whole palette
        // decides and not just the entries in use.
        std::vector<uint32_t> palette(256, 0xFF000000);
        palette[1] = 0xFF102030;
        palette[255] = c.lastEntryAlpha << 24;
        Loaded loaded;
        Load(Pal8File(4, 4, palette, std::vector<uint8_t>(16, 1)), &loaded);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.format, c.format);
        EXPECT_EQ(loaded.palette, (uint32_t*)1) << "no palette asked for, none touched";
        // 0xFF102030 is stored with blue first, so the bytes in memory are 0x30, 0x20, 0x10 in
        // both formats.
        const uint8_t* texel = (const uint8_t*)loaded.bits[0];
        EXPECT_EQ(texel[0], 0x30); // blue
        EXPECT_EQ(texel[1], 0x20);
        EXPECT_EQ(texel[2], 0x10);
    }
}

TEST_F(GrImageTest, AskingOnlyForTheFormatOfAPalettedImageGivesTheDepalettizedFormat) {
    RegisterPal8();
    std::vector<uint32_t> palette(256, 0xFF000000);
    // No pixel refers to entry 7 and no pixels are asked for, yet its alpha of 0x80 has to turn
    // the reported format into ARGB 8888.
    palette[7] = 0x80FFFFFF;
    Loaded loaded;
    Load(Pal8File(4, 4, palette, std::vector<uint8_t>(16, 0)), &loaded, false);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.format, GR_FORMAT_ARGB8888);
}

TEST_F(GrImageTest, APaletteAskedForComesInsideTheBlock) {
    RegisterPal8();
    std::vector<uint32_t> palette(256, 0xFF000000);
    palette[3] = 0xFFABCDEF;
    Loaded loaded;
    // Asking for the palette keeps the image as P8 with its indices, where the same file without
    // that request would be widened. Index 31 below is the last pixel of the 8 x 4 image.
    Load(Pal8File(8, 4, palette, std::vector<uint8_t>(32, 3)), &loaded, true, true);
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.format, GR_FORMAT_P8);
    EXPECT_EQ(loaded.palette[3], 0xFFABCDEFu);
    EXPECT_EQ(((const uint8_t*)loaded.bits[0])[31], 3);
}

TEST_F(GrImageTest, APaletteWithoutBitsIsReportedAndGivesZero) {
    RegisterPal8();
    std::vector<uint8_t> bytes = Pal8File(4, 4, {}, std::vector<uint8_t>(16, 0));
    // Starts at 1 so that the final check proves the output was cleared even though the call was
    // refused for its arguments.
    uint32_t* palette = (uint32_t*)1;
    AssertCapture capture;
    EXPECT_EQ(GrImageLoadFromMemory(bytes.size(), bytes.data(), nullptr, &palette, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(capture.Saw("bits || !palette"));
    EXPECT_EQ(palette, nullptr);
}

// Each slot's "ANY!" codec answers a format of its own.
const GrImageCodec kAny[GR_IMAGE_CODECS] = {
    {AnyIdentify<GR_FORMAT_ARGB8888>, AnyDecode, nullptr}, {AnyIdentify<GR_FORMAT_L8>, AnyDecode, nullptr},
    {AnyIdentify<GR_FORMAT_A8>, AnyDecode, nullptr},       {AnyIdentify<GR_FORMAT_AL88>, AnyDecode, nullptr},
    {AnyIdentify<GR_FORMAT_RGB565>, AnyDecode, nullptr},   {AnyIdentify<GR_FORMAT_ARGB4444>, AnyDecode, nullptr},
    {AnyIdentify<GR_FORMAT_RGB555>, AnyDecode, nullptr},
};

TEST_F(GrImageTest, TheFirstCodecInTheOrderThatAcceptsTheBytesWins) {
    // The slots are listed in the order they are filled, and the winner is deliberately not the
    // first of them: filling TGA before BMP still gives BMP. The order belongs to the loader and
    // not to the registration.
    struct Case {
        std::vector<unsigned> slots;
        unsigned winner;
    } cases[] = {
        {{GR_IMAGE_CODEC_TGA, GR_IMAGE_CODEC_BMP}, GR_IMAGE_CODEC_BMP},
        {{GR_IMAGE_CODEC_PSD, GR_IMAGE_CODEC_PCX, GR_IMAGE_CODEC_DCX}, GR_IMAGE_CODEC_DCX},
        {{GR_IMAGE_CODEC_TGA, GR_IMAGE_CODEC_DDS}, GR_IMAGE_CODEC_DDS},
        {{GR_IMAGE_CODEC_TGA}, GR_IMAGE_CODEC_TGA},
    };
    const std::vector<uint8_t> bytes = {'A', 'N', 'Y', '!'};
    for (const Case& c : cases) {
        // Clears the codecs of the case before; otherwise the last case, with TGA alone, would be
        // answered by a slot that is still filled from an earlier one.
        GrImageStartup();
        for (unsigned slot : c.slots)
            GrImageSetCodec(slot, kAny[slot]);
        Loaded loaded;
        Load(bytes, &loaded);
        ASSERT_EQ(loaded.result, 1) << c.winner;
        unsigned expected, levels, kind;
        ImgDims dims;
        // Asks the winner directly for its format. Since each slot of kAny reports a different
        // one, the format that was loaded tells which codec answered.
        kAny[c.winner].identify(bytes.data(), bytes.size(), &expected, &dims, &levels, &kind);
        EXPECT_EQ(loaded.format, expected) << c.winner;
    }
}

TEST_F(GrImageTest, BytesNoCodecTakesOrThatAreCutShortLeaveTheOutputsCleared) {
    RegisterPal8();
    // A valid file as the starting point, so each cut version fails for its missing bytes and for
    // nothing else. One byte less than the full 1048 is already refused.
    const std::vector<uint8_t> good = Pal8File(4, 4, {}, std::vector<uint8_t>(16, 0));
    KtexFileDesc desc;
    desc.format = GR_FORMAT_DXT5;
    desc.width = desc.height = 8;
    desc.levels.resize(1);
    desc.levels[0].blocks = KtexRandomBlocks(GR_FORMAT_DXT5, 8, 8, 7);
    // The texture cases are made the same way from a valid 8 x 8 file: cut after 10 bytes, or with
    // the 16-bit width at byte 8 set to zero.
    const std::vector<uint8_t> ktex = KtexBuild(desc).bytes;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"unknown", {'J', 'U', 'N', 'K', 0, 0, 0, 0}},
        {"paletted file cut in its pixels", KtexCut(good, good.size() - 1)},
        {"paletted file cut in its header", KtexCut(good, 6)},
        {"texture file cut in its header", KtexCut(ktex, 10)},
        {"texture file with a zero width", KtexPatch16(ktex, 8, 0)},
    };
    for (const Case& c : cases) {
        Loaded loaded;
        // Both the pixels and the palette are asked for, so each output has to be cleared by the
        // failed load and none keeps its starting value.
        Load(c.bytes, &loaded, true, true);
        ExpectCleared(loaded);
        EXPECT_EQ(loaded.palette, nullptr) << c.name;
    }
}

// The largest request the heap saw while a probe was installed.
uint64_t s_largestRequest;
// Keeps the maximum over all requests, so a test has to set s_largestRequest to 0 before the part
// it wants to measure.
bool ProbeRequest(size_t bytes) {
    s_largestRequest = bytes > s_largestRequest ? bytes : s_largestRequest;
    return false;
}

// A 23-byte run-length TGA: one colour-map entry, 30,000 x 30,000 indices, one packet.
std::vector<uint8_t> HugeMappedTga() {
    // An 18-byte header, 3 bytes of colour map and a 2-byte packet make the 23 bytes. The packet
    // 0xFF, 0 repeats index 0 for 128 pixels, a tiny part of the 900 million that the header
    // announces.
    TgaSpec s;
    s.mapType = 1;
    s.imageType = 9;
    s.mapLength = 1;
    s.mapEntryBits = 24;
    s.width = s.height = 30000;
    s.depth = 8;
    return TgaWrite(s, {0, 0, 0xFF}, {0xFF, 0});
}

// A 1,080-byte RLE8 bitmap of 30,000 x 30,000 with a whole palette and an end-of-bitmap escape.
std::vector<uint8_t> HugeRle8Bmp() {
    // The headers take 14 + 40 bytes, the palette 1024 and the escape 2, which makes 1080. The
    // file ends its bitmap without giving a single pixel, so the large dimensions cost it nothing.
    BmpSpec s;
    s.width = s.height = 30000;
    s.bitCount = 8;
    s.compression = 1;
    s.colorsUsed = 256;
    return BmpWrite(s, std::vector<uint32_t>(256, 0xFF102030), {0, 1});
}

// Paletted images whose dims fit as indices but not widened to ARGB: the loader refuses
// them with a log line, asks the heap for nothing of their size and reports nothing.
TEST_F(GrImageTest, APalettedImageTooLargeToWidenIsRefusedSoftly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t size;
    } cases[] = {
        {"run-length TGA", HugeMappedTga(), 23},
        {"RLE8 BMP", HugeRle8Bmp(), 1080},
    };
    // At one byte per pixel the image would take 900 million bytes, and 3.6 billion at the four
    // bytes of ARGB. The probe watches that the refusal comes before any request of that order
    // reaches the heap.
    static const ExeHeapTestSeam probe = {false, false, ProbeRequest};
    for (const Case& c : cases) {
        ASSERT_EQ(c.bytes.size(), c.size) << c.name;
        LogCapture log;
        AssertCapture asserts;
        s_largestRequest = 0;
        Loaded loaded;
        // The probe is installed just around the load, so the building of the files and the test's
        // own strings do not count. It is removed before the checks, which allocate too.
        ExeHeapSetTestSeam(&probe);
        Load(c.bytes, &loaded);
        ExeHeapSetTestSeam(nullptr);
        ExpectCleared(loaded);
        // Bad dimensions in a file are an error of the data and not of the caller, so a log line
        // is expected and an assertion is not.
        EXPECT_TRUE(asserts.Reports().empty()) << c.name;
        EXPECT_FALSE(g_logged.empty()) << c.name;
        // The bound of 64 MiB lies far above what files of 23 and 1080 bytes need and far below
        // the 900 million bytes of the indices alone.
        EXPECT_LT(s_largestRequest, 64u << 20) << c.name;
    }
}

TEST_F(GrImageTest, ATextureFileLoadsThroughItsReader) {
    const KtexBuilt built = KtexBuild(TwoLevelKtex(GR_FORMAT_DXT5, 16, 8));
    Loaded loaded;
    Load(built.bytes, &loaded);
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.format, GR_FORMAT_DXT5);
    EXPECT_EQ(loaded.dims.x, 16u);
    EXPECT_EQ(loaded.dims.y, 8u);
    EXPECT_EQ(loaded.levels, 2u);
    // Both levels are compared with the bytes that the builder recorded as expected, so a reader
    // that took the wrong offset for the second level would fail here.
    for (unsigned level = 0; level < 2; ++level)
        EXPECT_EQ(memcmp(loaded.bits[level], built.levels[level].expected.data(), built.levels[level].expected.size()),
                  0)
            << level;
}

// ---- saving ---------------------------------------------------------------------------------

int FakeJpeg(void* const*, const uint32_t*, unsigned, ImgDims, unsigned levels, TArray<uint8_t>* out) {
    // Ignores the pixels and writes the letters plus one byte with the level count, so a test can
    // see from five bytes what the saving code passed on. It only appends, which leaves the
    // emptying of the array to the caller.
    const char text[] = "JPEG";
    for (const char* p = text; *p; ++p)
        ArrayAdd(out, (uint8_t)*p);
    ArrayAdd(out, (uint8_t)levels);
    return 1;
}

TEST_F(GrImageTest, TheExtensionChoosesTheEncoderWithoutRegardToCase) {
    // GR_IMAGE_ENCODERS, one past the last slot, stands for no encoder. The cases fix the edges: a
    // name without any dot is taken as an extension itself, only the part after the last dot
    // counts, and a dot in a folder name does not.
    struct Case {
        const char16_t* name;
        unsigned slot;
    } cases[] = {
        {u"shot.JPG", GR_IMAGE_ENCODER_JPG},
        {u".jpg", GR_IMAGE_ENCODER_JPG},
        {u"jpg", GR_IMAGE_ENCODER_JPG},
        {u"a.b.Tga", GR_IMAGE_ENCODER_TGA},
        {u"x.png", GR_IMAGE_ENCODERS},
        {u"..jpg", GR_IMAGE_ENCODER_JPG},
        {u"dir.jpg\\name", GR_IMAGE_ENCODERS},
        {u"C:\\out\\t.KTTX", GR_IMAGE_ENCODER_KTTX},
        {u"", GR_IMAGE_ENCODERS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrImageEncoderForName(c.name), c.slot) << (int)c.slot;
}

TEST_F(GrImageTest, SavingWritesWhatTheEncoderMadeAndAnUnknownExtensionWritesNothing) {
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, FakeJpeg);
    const ImgDims dims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    TArray<uint8_t> data;
    // A byte left in the array beforehand shows that saving empties it: the result has to be
    // exactly five bytes long, without the x.
    ArrayAdd(&data, (uint8_t)'x');
    EXPECT_EQ(GrImageSaveToMemory(&data, u"shot.JPG", bits, nullptr, GR_FORMAT_ARGB8888, dims, 0), 1);
    EXPECT_EQ(std::string((const char*)data.Data(), data.Count()), std::string("JPEG\x04", 5))
        << "the array starts empty and the full chain of 8 x 8 is 4 levels";
    const std::string png = TestTempDir() + "/x.png";
    std::u16string widePng(png.begin(), png.end());
    // The extension is judged before the file is created, so a refused name leaves no empty file
    // on the disk.
    EXPECT_EQ(GrImageSaveFile(widePng.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 0), 0);
    EXPECT_FALSE(TestFileExists(png));
    const std::string jpg = TestTempDir() + "/shot.jpg";
    char16_t wideJpg[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(jpg.c_str(), wideJpg, MAX_PATH));
    // An explicit count of 2 reaches the encoder as it is, unlike the 0 above, which was turned
    // into the full chain of 4.
    EXPECT_EQ(GrImageSaveFile(wideJpg, bits, nullptr, GR_FORMAT_ARGB8888, dims, 2), 1);
    while (ExeFileIsPathOpen(wideJpg)) // the write reaches the disk on a worker thread
        ExeSleep(1);
    std::string written;
    ASSERT_TRUE(TestReadFile(jpg, &written));
    EXPECT_EQ(written, std::string("JPEG\x02", 5));
    // A null encoder empties the slot. The name is still recognised after that, but saving gives 0
    // because there is nothing to call.
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, nullptr);
    EXPECT_EQ(GrImageSaveToMemory(&data, u"b.jpg", bits, nullptr, GR_FORMAT_ARGB8888, dims, 0), 0)
        << "no encoder yet in the slot";
    GrImageFree(bits);
}

TEST_F(GrImageTest, AFailedWriteIsAFailureAndLeavesNoFile) {
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, FakeJpeg);
    const ImgDims dims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    struct Case {
        const char* name;
        const char* file;
        W9xFileFaultOp op; // the disk fails this operation
    } cases[] = {
        {"write cut short", "cut.jpg", W9X_FAULT_WRITE},
        {"flush refused", "unflushed.jpg", W9X_FAULT_FLUSH},
        {"folder missing", "missing/shot.jpg", W9X_FAULT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TestTempDir() + "/" + c.file;
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(path.c_str(), wide, MAX_PATH));
        const W9xFileFault fault = {c.op, 0, EIO, 2, false, c.file};
        // The missing folder needs no fault, so none is injected there. In the other cases the
        // fault names the file it is meant for.
        W9xFileInjectFault(c.op == W9X_FAULT_NONE ? nullptr : &fault);
        LogCapture log;
        EXPECT_EQ(GrImageSaveFile(wide, bits, nullptr, GR_FORMAT_ARGB8888, dims, 0), 0);
        // Taken away before the check on the path, so that the check sees the disk as it really is
        // and the next case starts without a fault.
        W9xFileInjectFault(nullptr);
        EXPECT_FALSE(TestFileExists(path)) << "no partial picture stays";
    }
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, nullptr);
    GrImageFree(bits);
}

TEST_F(GrImageTest, APalettedImageIsNotSavedWithoutItsPalette) {
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, FakeJpeg);
    const ImgDims dims = {4, 4};
    uint32_t* palette = nullptr;
    // The image does have a palette, but the save below is given null in its place. The call has
    // to report this and not hand the encoder indices without colours.
    void** bits = GrImageAlloc(GR_FORMAT_P8, dims, 1, &palette);
    TArray<uint8_t> data;
    AssertCapture capture;
    EXPECT_EQ(GrImageSaveToMemory(&data, u"a.jpg", bits, nullptr, GR_FORMAT_P8, dims, 1), 0);
    EXPECT_TRUE(capture.Saw("palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)"));
    GrImageFree(bits);
}

// ---- conversions ----------------------------------------------------------------------------

void Fill(void* level, size_t texels, uint32_t value) {
    // Writes four bytes per texel, so it fits ARGB 8888 levels only; texels is the number of
    // texels and not of bytes.
    for (size_t i = 0; i < texels; ++i)
        ((uint32_t*)level)[i] = value;
}

TEST_F(GrImageTest, GeneratingMipsFromThreeLevelsOfSixtyFourFillsLevelsThreeToSix) {
    const ImgDims dims = {64, 64};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    // The three given levels hold one flat colour and the others hold junk. With a flat source the
    // result does not depend on the filter, so each new texel must be exactly that colour and any
    // junk left over is found.
    for (unsigned level = 0; level < 7; ++level)
        Fill(bits[level], (size_t)(64 >> level) * (64 >> level), level < 3 ? 0xFF336699 : 0xDEADBEEF);
    // Three levels are present, and 0 for the total asks for the full chain, which for 64 x 64 is
    // seven levels. Levels 3 to 6 are therefore made, with sides 8, 4, 2 and 1.
    GrImageGenerateMips(bits, nullptr, GR_FORMAT_ARGB8888, dims, 3, 0, 0.5f);
    for (unsigned level = 3; level < 7; ++level)
        for (size_t i = 0; i < (size_t)(64 >> level) * (64 >> level); ++i)
            ASSERT_EQ(((uint32_t*)bits[level])[i], 0xFF336699u) << level;
    GrImageFree(bits);
}

TEST_F(GrImageTest, GeneratingMipsOfAnotherFormatConvertsOnlyTheNewLevelsBack) {
    const ImgDims dims = {16, 16};
    void** bits = GrImageAlloc(GR_FORMAT_RGB565, dims, 0, nullptr);
    for (unsigned level = 0; level < 5; ++level) {
        uint16_t* texels = (uint16_t*)bits[level];
        // Pure red keeps its exact value through the way to ARGB 8888 and back, so the comparisons
        // below need no tolerance.
        for (unsigned i = 0; i < (16u >> level) * (16u >> level); ++i)
            texels[i] = level < 2 ? 0xF800 : 0x1234; // red above, junk below
    }
    // With two levels present and four in all, only levels 2 and 3 are made. Level 4 exists in the
    // block but has to keep its junk.
    GrImageGenerateMips(bits, nullptr, GR_FORMAT_RGB565, dims, 2, 4, 0.5f);
    EXPECT_EQ(((uint16_t*)bits[1])[0], 0xF800);
    EXPECT_EQ(((uint16_t*)bits[3])[3], 0xF800);
    EXPECT_EQ(((uint16_t*)bits[4])[0], 0x1234) << "level 4 was not asked for";
    GrImageFree(bits);
}

TEST_F(GrImageTest, ScalingFromDxt1MakesAWorkBlockForTheSourceOnly) {
    // A lambda that becomes a plain function pointer cannot capture, so the list is static. It
    // then outlives the test and has to be cleared at the start.
    static std::vector<std::string> traces;
    traces.clear();
    GrTraceHook previous = GrTraceSetHook([](const char* text) { traces.push_back(text); });
    const ImgDims small = {32, 32}, large = {64, 64};
    void** source = GrImageAlloc(GR_FORMAT_DXT1, small, 1, nullptr);
    uint32_t block[2];
    ImgDxtSolidColorBlock(block, 0xFF20C040, false);
    // 32 x 32 texels are 8 x 8 blocks of 8 bytes each, hence 64 copies of the same block.
    for (unsigned i = 0; i < 64; ++i)
        memcpy((uint8_t*)source[0] + 8 * i, block, 8);
    uint32_t decoded[16];
    // DXT1 stores its colours in 16 bits, so 0xFF20C040 may come back rounded. The expected texel
    // is taken from the decoded block and not from the colour that went in.
    ImgDxtDecodeBlock(decoded, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    void** dest = GrImageAlloc(GR_FORMAT_ARGB8888, large, 1, nullptr);
    GrImageScale(dest, nullptr, GR_FORMAT_ARGB8888, large, source, nullptr, GR_FORMAT_DXT1, small, 0.5f);
    // The previous hook goes back before the checks, so later calls no longer add to this test's
    // list.
    GrTraceSetHook(previous);
    // One line only: the DXT1 source needs a block to be decoded into, while the ARGB 8888
    // destination is written directly and needs none.
    EXPECT_EQ(traces, std::vector<std::string>{"GrImageScale(): source work block"});
    EXPECT_EQ(((uint32_t*)dest[0])[64 * 64 - 1], decoded[0]);
    GrImageFree(source);
    GrImageFree(dest);
}

TEST_F(GrImageTest, ScalingRefusesEmptySizesAndFormatsOutOfRange) {
    const ImgDims dims = {4, 4}, empty = {0, 4};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    Fill(bits[0], 16, 0x11111111);
    struct Case {
        unsigned destFormat;
        ImgDims destDims;
        const char* report;
    } cases[] = {{GR_FORMATS, dims, "destFormat < GR_FORMATS"}, {GR_FORMAT_ARGB8888, empty, "destDims.x"}};
    for (const Case& c : cases) {
        AssertCapture capture;
        // The same level serves as source and destination, so a refusal that came too late would
        // show in its texels.
        GrImageScale(bits, nullptr, c.destFormat, c.destDims, bits, nullptr, GR_FORMAT_ARGB8888, dims, 0);
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
    EXPECT_EQ(((uint32_t*)bits[0])[0], 0x11111111u);
    GrImageFree(bits);
}

TEST_F(GrImageTest, ARectangleIsCopiedToItsPlaceOverTheLevels) {
    const ImgDims dims = {8, 8};
    void** source = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    void** dest = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    for (unsigned level = 0; level < 4; ++level) {
        const size_t side = 8 >> level;
        // Each texel holds its level in the upper half and its index in the lower, so a copied
        // value tells exactly where it came from.
        for (size_t i = 0; i < side * side; ++i)
            ((uint32_t*)source[level])[i] = (uint32_t)(level << 16 | i);
        Fill(dest[level], side * side, 0);
    }
    // The rectangle covers columns 0 to 3 and rows 4 to 7; its right and bottom edges are not
    // included. It goes to column 4, row 0, and at each further level both the rectangle and the
    // place are halved.
    GrImageBltRect(dest, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 0}, dims, source, nullptr, GR_FORMAT_ARGB8888,
                   GrImageRect{0, 4, 4, 8}, dims, 2, 0);
    const uint32_t* level0 = (const uint32_t*)dest[0];
    EXPECT_EQ(level0[0 * 8 + 4], 4u * 8 + 0) << "source row 4 lands on row 0 at column 4";
    EXPECT_EQ(level0[3 * 8 + 7], 7u * 8 + 3);
    EXPECT_EQ(level0[0], 0u);
    const uint32_t* level1 = (const uint32_t*)dest[1];
    // At level 1 the copy starts at source row 2, column 0, which is index 2 * 4 + 0 = 8, and
    // lands at column 2.
    EXPECT_EQ(level1[0 * 4 + 2], (1u << 16) | (2 * 4 + 0));
    // A third level would have put its texel exactly here, at column 1 of the 2 x 2 level, so the
    // zero shows that the count was kept.
    EXPECT_EQ(((const uint32_t*)dest[2])[1], 0u) << "two levels only";
    GrImageFree(source);
    GrImageFree(dest);
}

TEST_F(GrImageTest, ARectangleOffTheDestinationsBlocksIsReportedAndNothingCopied) {
    const ImgDims dims = {8, 8}, odd = {6, 8};
    void** source = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    void** dest = GrImageAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
    Fill(source[0], 64, 0xFFFFFFFF);
    // An 8 x 8 DXT1 level is four blocks of 8 bytes. They are zeroed so that the loop at the end
    // can notice a single written byte.
    memset(dest[0], 0, 32);
    // DXT1 blocks are 4 x 4, so positions and edges have to be multiples of 4. The cases break one
    // rule each: column 2 is off the destination's blocks, row 1 is off them in the source
    // rectangle, and a source width of 6 is no power of two.
    struct Case {
        ImgDims destPos;
        GrImageRect rect;
        ImgDims sourceDims;
        const char* report;
    } cases[] = {
        {{2, 0}, {0, 0, 4, 4}, dims, "!((destPos.x | destDims.x) & (destBlock.x - 1))"},
        {{0, 0}, {0, 1, 4, 4}, dims, "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))"},
        {{0, 0}, {0, 0, 4, 4}, odd, "MathIsPow2(sourceDims.x)"},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        GrImageBltRect(dest, nullptr, GR_FORMAT_DXT1, c.destPos, dims, source, nullptr, GR_FORMAT_ARGB8888, c.rect,
                       c.sourceDims, 1, 0);
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_EQ(((uint8_t*)dest[0])[i], 0) << i;
    GrImageFree(source);
    GrImageFree(dest);
}

TEST_F(GrImageTest, WholeLevelsConvertAndAPalettedSideNeedsItsPalette) {
    const ImgDims dims = {4, 4};
    void** source = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    void** dest = GrImageAlloc(GR_FORMAT_RGB565, dims, 0, nullptr);
    for (unsigned level = 0; level < 3; ++level)
        Fill(source[level], (size_t)(4 >> level) * (4 >> level), 0xFF0000FF);
    // The level count of 0 converts the whole chain, here the sides 4, 2 and 1, and the single
    // texel of the last level is the one checked.
    GrImageBlt(dest, nullptr, GR_FORMAT_RGB565, source, nullptr, GR_FORMAT_ARGB8888, dims, 0, 0);
    EXPECT_EQ(((uint16_t*)dest[2])[0], 0x001F) << "blue, down to the last level";
    uint32_t* palette = nullptr;
    void** paletted = GrImageAlloc(GR_FORMAT_P8, dims, 0, &palette);
    AssertCapture capture;
    // The paletted block has its own palette, but the call gets null for it, so the indices could
    // not be turned into colours.
    GrImageBlt(dest, nullptr, GR_FORMAT_RGB565, paletted, nullptr, GR_FORMAT_P8, dims, 0, 0);
    EXPECT_TRUE(capture.Saw("sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)"));
    GrImageFree(paletted);
    GrImageFree(source);
    GrImageFree(dest);
}

} // namespace

namespace {

// ---- cube maps, files and the slow-conversion trace -------------------------------------------

int CubeIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    // The fifth byte decides between cube and plain, so one codec gives both answers and the tests
    // can change just that byte.
    if (bytes < 5 || memcmp(data, "CUBE", 4))
        return 0;
    *format = GR_FORMAT_ARGB8888;
    *dims = ImgDims{4, 4};
    *levels = 1;
    *kind = ((const uint8_t*)data)[4] ? GR_IMAGE_KIND_CUBE : GR_IMAGE_KIND_PLAIN;
    return 1;
}

// The lowest byte of each colour is the number of the face, which lets a test see that the faces
// were not mixed up.
void CubeDecode(const void*, size_t, unsigned, ImgDims, unsigned, void** const* faces) {
    for (unsigned face = 0; face < 6; ++face)
        Fill(faces[face][0], 16, 0xFF000000 | face);
}

// A cube file that ends after its first face: the decoder writes only that face.
void CutCubeDecode(const void*, size_t, unsigned, ImgDims, unsigned, void** const* faces) {
    Fill(faces[0][0], 16, 0xFF000000);
}

TEST_F(GrImageTest, TheFacesACutCubeFileLacksAreBlackNotLeftoverHeap) {
    GrImageSetCodec(GR_IMAGE_CODEC_DDS, GrImageCodec{CubeIdentify, AnyDecode, CutCubeDecode});
    // Fills fresh heap memory with 0xAB, so a face that nobody wrote would show that value.
    // Without this the memory might be zero by chance and the test would pass for the wrong
    // reason.
    static const ExeHeapTestSeam fill = {false, false, nullptr, 0xAB};
    ExeHeapSetTestSeam(&fill);
    const std::vector<uint8_t> cube = {'C', 'U', 'B', 'E', 1};
    void*** faces = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    const int result = GrImageLoadCubeFromMemory(cube.size(), cube.data(), &faces, &format, &dims, &levels);
    ExeHeapSetTestSeam(nullptr);
    ASSERT_EQ(result, 1);
    // Starts at face 1 because face 0 is the one the decoder did write.
    for (unsigned face = 1; face < 6; ++face) {
        SCOPED_TRACE(face);
        // The codec reports one level, but each face has room for the full chain of its 4 x 4
        // image. All three levels have to be zero, not just the one the file speaks of.
        for (unsigned level = 0; level < ImgCalcLevelCount(dims); ++level) {
            const uint8_t* bytes = (const uint8_t*)faces[face][level];
            const size_t size = (size_t)ImgCalcFormatLevelSize(format, dims, level);
            EXPECT_EQ(std::count(bytes, bytes + size, 0), (std::ptrdiff_t)size) << "level " << level;
        }
    }
    // The face tables and the pixels lie in one block, so this single call releases all six faces.
    MemFree(faces);
}

TEST_F(GrImageTest, OnlyACubeMapLoadsAsACube) {
    GrImageSetCodec(GR_IMAGE_CODEC_DDS, GrImageCodec{CubeIdentify, AnyDecode, CubeDecode});
    const std::vector<uint8_t> cube = {'C', 'U', 'B', 'E', 1}, plain = {'C', 'U', 'B', 'E', 0};
    void*** faces = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    ASSERT_EQ(GrImageLoadCubeFromMemory(cube.size(), cube.data(), &faces, &format, &dims, &levels), 1);
    EXPECT_EQ(format, (unsigned)GR_FORMAT_ARGB8888);
    EXPECT_EQ(levels, 1u);
    // The last texel of the last face: face 5 was filled with 0xFF000005, so this value shows that
    // all six faces were decoded in their order.
    EXPECT_EQ(((uint32_t*)faces[5][0])[15], 0xFF000005u);
    MemFree(faces);
    // The plain file is recognised by the codec but refused here for its kind. Since faces still
    // holds the pointer freed above, the null below shows that the failed call cleared it.
    EXPECT_EQ(GrImageLoadCubeFromMemory(plain.size(), plain.data(), &faces, &format, &dims, &levels), 0);
    EXPECT_EQ(faces, nullptr);
    EXPECT_EQ(format, (unsigned)GR_FORMATS);
    Loaded loaded;
    Load(plain, &loaded);
    EXPECT_EQ(loaded.result, 1) << "the plain file loads as a plain image";
}

TEST_F(GrImageTest, AFileLoadsAsItsBytesWouldAndAMissingOneGivesZero) {
    RegisterPal8();
    std::vector<uint32_t> palette(256, 0xFF000000);
    const std::vector<uint8_t> bytes = Pal8File(4, 4, palette, std::vector<uint8_t>(16, 0));
    const std::string posix = TestTempDir() + "/image.pal";
    ASSERT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
    // Widens the path character by character, which is right only for a temporary folder with an
    // ASCII name.
    const std::u16string path(posix.begin(), posix.end());
    void** bits = nullptr;
    unsigned format = 0;
    EXPECT_EQ(GrImageLoadFromFile(path.c_str(), &bits, nullptr, &format, nullptr, nullptr), 1);
    EXPECT_EQ(format, (unsigned)GR_FORMAT_RGB888);
    GrImageFree(bits);
    const std::u16string missing = path + u".gone";
    // The pointer freed just above is still in bits, so the null expected afterwards has to come
    // from the failed load itself.
    EXPECT_EQ(GrImageLoadFromFile(missing.c_str(), &bits, nullptr, &format, nullptr, nullptr), 0);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(format, (unsigned)GR_FORMATS);
}

TEST_F(GrImageTest, AConversionWithoutADirectRoutineIsTracedWithItsCaller) {
    static std::vector<std::string> traces;
    traces.clear();
    GrTraceHook previous = GrTraceSetHook([](const char* text) { traces.push_back(text); });
    const ImgDims dims = {4, 4};
    void** source = GrImageAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    // One DXT5 block of 16 bytes covers the 4 x 4 image. Its contents do not matter here, as only
    // the trace is checked.
    memset(source[0], 0, 16);
    void** dest = GrImageAlloc(GR_FORMAT_RGB565, dims, 1, nullptr);
    GrImageBlt(dest, nullptr, GR_FORMAT_RGB565, source, nullptr, GR_FORMAT_DXT5, dims, 1, 0);
    void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    // The second conversion runs while the hook is still set. DXT5 to ARGB 8888 has a direct
    // routine, so the list must hold the line of the first conversion only.
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, source, nullptr, GR_FORMAT_DXT5, dims, 1, 0);
    GrTraceSetHook(previous);
    EXPECT_EQ(traces, std::vector<std::string>{"GrImageBlt(): no direct conversion to RGB 565 from DXT5"});
    GrImageFree(source);
    GrImageFree(dest);
    GrImageFree(argb);
}

} // namespace

namespace {

// Writes the seed corpus of the GrImageLoad fuzz target. Disabled in normal runs;
// regenerate with
//   Tests_Engine_Gr --gtest_also_run_disabled_tests --gtest_filter='*WriteGrImageLoadSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(GrImageLoadSeeds, DISABLED_WriteGrImageLoadSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    // The seeds go into the source tree itself, over files of the same name, which is why the test
    // has to be asked for by name.
    const std::string dir = std::string(root) + "/Fuzz/corpus/GrImageLoad/";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = KtexSeedFiles();
    const std::vector<uint8_t> bytes = KtexBuild(TwoLevelKtex(GR_FORMAT_DXT1, 16, 16)).bytes;
    seeds.push_back({"chain-16x16-DXT1", bytes});
    // A valid two-level file is cut at two depths: after 9 bytes the header is incomplete, and 5
    // bytes short of the end the last level is.
    seeds.push_back({"cut-in-header", KtexCut(bytes, 9)});
    seeds.push_back({"cut-in-level", KtexCut(bytes, bytes.size() - 5)});
    seeds.push_back({"not-an-image", {'J', 'U', 'N', 'K', 0, 1, 2, 3}});
    // The contents are passed as a range and not as a C string, since the files hold zero bytes
    // that would end the text early.
    for (const auto& seed : seeds)
        ASSERT_TRUE(TestWriteFile(dir + seed.first, std::string(seed.second.begin(), seed.second.end())));
}

} // namespace

} // namespace GrImageTestLocal
