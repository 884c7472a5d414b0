// GrImage: the graphics core's face over the image library: image files read from
// memory or disk in any format a codec is registered for, images written by file
// extension, conversions, rescaling and mip chains.
//
// Guarantees: a loader that refuses leaves every requested output cleared (null bits
// and palette, no format, 0 x 0, no levels) and holds no memory; a loader that
// succeeds hands over exactly one block, which the caller frees with GrImageFree. The
// codecs are tried in one fixed order and the first that accepts the bytes decodes
// them. A paletted image is handed out with its palette only when the caller asks for
// the palette; otherwise it is converted to ARGB 8888 when any palette entry is not
// opaque and to RGB 888 when all are.
#include "Engine/Gr/GrImageLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrLocal.h"

namespace {

// The array order is the trial order: Identify walks it from slot 0 and stops at the first match.
// A slot whose identify is null counts as empty and is passed over.
GrImageCodec s_codecs[GR_IMAGE_CODECS];
GrImageEncoderProc s_encoders[GR_IMAGE_ENCODERS];

// One file extension, written without its dot, and the s_encoders slot that writes it. Several
// extensions can name variants of one format: "bmp" and "rle" go to two different bitmap encoders,
// "ktex" and "kttx" to two KTEX ones.
struct ExtensionRow {
    const char16_t* extension;
    unsigned encoder;
};
constexpr ExtensionRow s_saveTable[] = {
    {u"ktex", GR_IMAGE_ENCODER_KTEX}, {u"kttx", GR_IMAGE_ENCODER_KTTX}, {u"bmp", GR_IMAGE_ENCODER_BMP},
    {u"dcx", GR_IMAGE_ENCODER_DCX},   {u"dds", GR_IMAGE_ENCODER_DDS},   {u"jpg", GR_IMAGE_ENCODER_JPG},
    {u"pcx", GR_IMAGE_ENCODER_PCX},   {u"psd", GR_IMAGE_ENCODER_PSD},   {u"raw", GR_IMAGE_ENCODER_RAW},
    {u"rle", GR_IMAGE_ENCODER_RLE},   {u"tga", GR_IMAGE_ENCODER_TGA},
};

// Adapter to the codec table's signature, which has an extra kind output the library call lacks.
// On refusal kind is left untouched, so a caller must not read it after a 0.
int KtexIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    if (!ImgKtexIdentify(data, bytes, format, dims, levels))
        return 0;
    *kind = GR_IMAGE_KIND_PLAIN;
    return 1;
}

void KtexDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levels, void* const* bits,
                uint32_t* palette) {
    ImgKtexDecode(data, bytes, format, dims, levels, bits, palette);
}

// A DDS file says whether it holds a cube; the plain loaders read a cube's first face.
int DdsIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    // Starts as the 2D kind so that the test below has a defined value even if the library leaves
    // this output unset.
    unsigned ddsKind = IMG_DDS_KIND_2D;
    if (!ImgDdsIdentify(data, bytes, format, dims, levels, &ddsKind))
        return 0;
    *kind = ddsKind == IMG_DDS_KIND_CUBE ? GR_IMAGE_KIND_CUBE : GR_IMAGE_KIND_PLAIN;
    return 1;
}

// The file formats without cubes.
template <ImgIdentifyProc identify>
int PlainIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    // The library function is a template argument, not a runtime one, so each instantiation is a
    // plain function whose address fits the codec table and needs no state to know which format it
    // serves.
    if (!identify(data, bytes, format, dims, levels))
        return 0;
    *kind = GR_IMAGE_KIND_PLAIN;
    return 1;
}

// The range test comes first so that GR_FORMATS, the value that stands for no format here, answers
// false instead of reaching ImgFmtClassify.
bool IsPaletted(unsigned format) {
    return format < GR_FORMATS && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
}

unsigned Min(unsigned a, unsigned b) {
    return a < b ? a : b;
}

// levels 0, or more than the chain holds, mean the full chain.
unsigned ClampLevels(const ImgDims& dims, unsigned levels) {
    // With a chain of 9 levels, a request of 0 gives 9, 4 gives 4 and 12 gives 9. The result never
    // exceeds the chain, which is how blocks allocated with a level count of 0 are laid out.
    const unsigned chain = ImgCalcLevelCount(dims);
    return levels && levels < chain ? levels : chain;
}

// Each output is optional, so each pointer is tested by itself. The loaders call this before their
// first check: later refusals can then simply return 0, and only a success writes the outputs
// again. A cleared format is GR_FORMATS, one past the last valid value, because 0 may be a real
// format.
void ClearOutputs(void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims, unsigned* levels) {
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = ImgDims{0, 0};
    if (levels)
        *levels = 0;
}

// Returns a pointer into s_codecs, so the entry must not be replaced while the caller still uses
// it. The four outputs are required and are written only on a match; after a null result they hold
// whatever the caller had put there.
const GrImageCodec* Identify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels,
                             unsigned* kind) {
    for (const GrImageCodec& codec : s_codecs) {
        if (!codec.identify)
            continue;
        // Fresh locals for each codec, so that values half written by one that refuses, or by one
        // whose answer fails the test below, cannot leak into the next trial or out to the caller.
        unsigned f = GR_FORMATS, l = 0, k = GR_IMAGE_KIND_PLAIN;
        ImgDims d = {0, 0};
        if (!codec.identify(data, bytes, &f, &d, &l, &k))
            continue;
        // What a codec accepts must be something the allocator can lay out.
        if (f >= GR_FORMATS || !d.x || !d.y || !l || l > ImgCalcLevelCount(d))
            continue;
        *format = f;
        *dims = d;
        *levels = l;
        *kind = k;
        return &codec;
    }
    return nullptr;
}

} // namespace

// ---- conversions of whole levels ----------------------------------------------------------

// The image library's blits take fewer levels than the longest chain; longer
// conversions go in parts, each an image of its own starting at its first level.
void GrImageConvertLevels(void* const* dest, const uint32_t* destPalette, unsigned destFormat,
                          const size_t* destPitches, const void* const* source, const uint32_t* sourcePalette,
                          unsigned sourceFormat, const size_t* sourcePitches, ImgDims dims, unsigned levels,
                          uint32_t bltFlags, unsigned* passes) {
    // Set before the loop so that a call with no levels still answers 1.
    if (passes)
        *passes = 1;
    for (unsigned first = 0; first < levels;) {
        // Each part takes at most MAX_LEVEL_COUNT - 1 levels, the largest count the blit accepts.
        // A chain of MAX_LEVEL_COUNT levels therefore takes two calls: one for all but the last
        // level, then one for that level alone.
        const unsigned count = levels - first < MAX_LEVEL_COUNT - 1 ? levels - first : MAX_LEVEL_COUNT - 1;
        // The part's level 0 is the image's level first, so its size is shifted down and held at 1
        // or more. For a 64 x 16 image and first 5, that is 2 x 1, since 16 >> 5 is 0. The bit
        // pointers and any pitches move on by the same first, so all the arrays stay in step.
        const ImgDims partDims = {dims.x >> first ? dims.x >> first : 1, dims.y >> first ? dims.y >> first : 1};
        unsigned partPasses = 1;
        ImgBltLevels(dest + first, destPalette, destFormat, destPitches ? destPitches + first : nullptr, source + first,
                     sourcePalette, sourceFormat, sourcePitches ? sourcePitches + first : nullptr, partDims, count,
                     bltFlags, &partPasses);
        // The worst part decides: one part that needed a second pass makes the whole conversion
        // count as slow.
        if (passes && partPasses > *passes)
            *passes = partPasses;
        first += count;
    }
}

// ---- tables --------------------------------------------------------------------------------

GrImageCodec GrImageSetCodec(unsigned slot, const GrImageCodec& codec) {
    ASSERT(slot < GR_IMAGE_CODECS);
    if (slot >= GR_IMAGE_CODECS)
        return GrImageCodec{};
    GrImageCodec previous = s_codecs[slot];
    s_codecs[slot] = codec.identify ? codec : GrImageCodec{};
    return previous;
}

// Also returns the former encoder for a later restore. Passing null disables the slot:
// GrImageSaveToMemory then refuses the extensions that map to it.
GrImageEncoderProc GrImageSetEncoder(unsigned slot, GrImageEncoderProc encoder) {
    ASSERT(slot < GR_IMAGE_ENCODERS);
    if (slot >= GR_IMAGE_ENCODERS)
        return nullptr;
    GrImageEncoderProc previous = s_encoders[slot];
    s_encoders[slot] = encoder;
    return previous;
}

// Returns GR_IMAGE_ENCODERS, which is no valid slot, when nothing matches. "art/wall.old.dds"
// gives "dds", and a bare "dds" or ".dds" gives the same, so callers may pass an extension alone.
// The comparison ignores case.
unsigned GrImageEncoderForName(const char16_t* filename) {
    if (!filename)
        return GR_IMAGE_ENCODERS;
    // The file name's own extension, else the whole text; one leading "." skipped.
    const char16_t* name = filename;
    // The directory part is cut off first, with either slash, so that a dot in a folder name is
    // not taken for an extension: "pack.dds/wall" is looked up as "wall" and finds no encoder.
    for (const char16_t* p = filename; *p; ++p)
        if (*p == u'\\' || *p == u'/')
            name = p + 1;
    const char16_t* extension = name;
    // No early exit: the last dot wins. Without a dot, extension still points at the start of the
    // name.
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.')
            extension = p;
    if (*extension == u'.')
        ++extension;
    for (const ExtensionRow& row : s_saveTable)
        if (!StrCmpI(row.extension, extension))
            return row.encoder;
    return GR_IMAGE_ENCODERS;
}

// Must run before any load or save, because until then both tables are empty and everything is
// refused. It clears each slot before filling the known ones, so a second call also discards
// whatever GrImageSetCodec and GrImageSetEncoder had installed.
void GrImageStartup() {
    for (GrImageCodec& codec : s_codecs)
        codec = GrImageCodec{};
    for (GrImageEncoderProc& encoder : s_encoders)
        encoder = nullptr;
    s_codecs[GR_IMAGE_CODEC_KTEX] = GrImageCodec{KtexIdentify, KtexDecode, nullptr};
    // The only entry here with a cube decoder. GrImageLoadCubeFromMemory goes straight to this
    // slot, while the plain loaders use the same entry's decode for a cube file.
    s_codecs[GR_IMAGE_CODEC_DDS] = GrImageCodec{DdsIdentify, ImgDdsDecode, ImgDdsDecodeCube};
    s_codecs[GR_IMAGE_CODEC_BMP] = GrImageCodec{PlainIdentify<ImgBmpIdentify>, ImgBmpDecode, nullptr};
    s_codecs[GR_IMAGE_CODEC_DCX] = GrImageCodec{PlainIdentify<ImgDcxIdentify>, ImgDcxDecode, nullptr};
    s_codecs[GR_IMAGE_CODEC_PCX] = GrImageCodec{PlainIdentify<ImgPcxIdentify>, ImgPcxDecode, nullptr};
    s_codecs[GR_IMAGE_CODEC_PSD] = GrImageCodec{PlainIdentify<ImgPsdIdentify>, ImgPsdDecode, nullptr};
    s_codecs[GR_IMAGE_CODEC_TGA] = GrImageCodec{PlainIdentify<ImgTgaIdentify>, ImgTgaDecode, nullptr};
    s_encoders[GR_IMAGE_ENCODER_KTEX] = ImgKtexSave;
    s_encoders[GR_IMAGE_ENCODER_KTTX] = ImgKtexSaveTerrain;
    s_encoders[GR_IMAGE_ENCODER_BMP] = ImgBmpSave;
    s_encoders[GR_IMAGE_ENCODER_DCX] = ImgDcxSave;
    s_encoders[GR_IMAGE_ENCODER_DDS] = ImgDdsSave;
    s_encoders[GR_IMAGE_ENCODER_JPG] = ImgJpegSave;
    s_encoders[GR_IMAGE_ENCODER_PCX] = ImgPcxSave;
    s_encoders[GR_IMAGE_ENCODER_PSD] = ImgPsdSave;
    s_encoders[GR_IMAGE_ENCODER_RAW] = ImgRawSave;
    s_encoders[GR_IMAGE_ENCODER_RLE] = ImgBmpSaveRle;
    s_encoders[GR_IMAGE_ENCODER_TGA] = ImgTgaSave;
}

// ---- loading -------------------------------------------------------------------------------

int GrImageLoadFromMemory(size_t bytes, const void* data, void*** bits, uint32_t** palette, unsigned* format,
                          ImgDims* dims, unsigned* levels) {
    ClearOutputs(bits, palette, format, dims, levels);
    ASSERT(bits || !palette);
    // The palette lies inside the image block, so it cannot be handed out without the bits: the
    // caller would have nothing to free it by.
    if (!bits && palette)
        return 0;
    if (!bytes || !data)
        return 0;
    unsigned imageFormat, imageLevels, kind;
    ImgDims imageDims;
    const GrImageCodec* codec = Identify(data, bytes, &imageFormat, &imageDims, &imageLevels, &kind);
    if (!codec)
        return 0;

    const bool paletted = IsPaletted(imageFormat);
    // A paletted image handed out without its palette is widened to three or four
    // bytes a pixel, and the widening blit may need an ARGB 8888 scratch of the whole
    // level: dims that cannot be held so are refused before anything is decoded.
    if (paletted && !palette && bits &&
        ImgMemCalcSize(GR_FORMAT_ARGB8888, imageDims, 0, false) >= MAX_ALLOC) {
        LogMsgAnsi(LOG_ERROR, "GrImage: a paletted image of %u x %u is too large to widen", imageDims.x, imageDims.y);
        return 0;
    }
    void** block = nullptr;
    uint32_t* blockPalette = nullptr;
    // A query without bits normally decodes nothing. The exception is a paletted image whose
    // format is asked for: whether the answer is RGB 888 or ARGB 8888 depends on the alpha of the
    // palette entries, and those are known only after decoding.
    if (bits || (format && paletted)) {
        block = ImgMemAlloc(imageFormat, imageDims, 0, paletted ? &blockPalette : nullptr);
        if (!block)
            return 0;
        // The block has room for the full chain, but only the imageLevels levels found in the file
        // are decoded. The caller learns from the levels output how far the contents go.
        codec->decode(data, bytes, imageFormat, imageDims, imageLevels, block, blockPalette);
    }

    if (paletted && !palette) {
        // The block is null here only when neither bits nor format was asked for, so the RGB 888
        // chosen in that case reaches nobody.
        const unsigned plain = block && ImgPalHasAlpha(blockPalette) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
        if (bits) {
            void** converted = ImgMemAlloc(plain, imageDims, 0, nullptr);
            if (converted) {
                unsigned passes = 1;
                GrImageConvertLevels(converted, nullptr, plain, nullptr, block, blockPalette, imageFormat, nullptr,
                                     imageDims, imageLevels, 0, &passes);
                if (passes > 1)
                    GrImageReportSlow("Depalettize()", plain, imageFormat);
            }
            // The paletted block goes whether or not the second allocation worked. If it failed,
            // block becomes null and the return leaves the outputs as ClearOutputs set them, with
            // no memory held.
            MemFree(block);
            block = converted;
            if (!block)
                return 0;
        } else {
            MemFree(block);
            block = nullptr;
        }
        imageFormat = plain;
        // The palette was part of the block just freed, so the pointer must not survive it.
        blockPalette = nullptr;
    } else if (!bits) {
        MemFree(block);
        block = nullptr;
    }

    // Outputs are written only from here on, after the last step that can refuse, so a caller
    // never sees a mixture of cleared and filled values.
    if (bits)
        *bits = block;
    if (palette)
        *palette = blockPalette;
    if (format)
        *format = imageFormat;
    if (dims)
        *dims = imageDims;
    if (levels)
        *levels = imageLevels;
    return 1;
}

int GrImageLoadFromFile(const char16_t* filename, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims,
                        unsigned* levels) {
    // Cleared here as well as in GrImageLoadFromMemory, since a missing name, a file that does not
    // open or one that cannot be locked returns without ever reaching that function.
    ClearOutputs(bits, palette, format, dims, levels);
    ASSERT(filename);
    if (!filename)
        return 0;
    HFile file = FileOpen(filename, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    // The locked bytes need to last only through the load, which decodes into a block of its own.
    // The unlock then comes before the handle is closed, on success and refusal alike.
    const void* data = FileLock(file, &bytes);
    const int result = data ? GrImageLoadFromMemory(bytes, data, bits, palette, format, dims, levels) : 0;
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return result;
}

// Reads a DDS cube into cube[face][level], six faces with a full chain each. It refuses files that
// are not cubes, and leaves all outputs cleared when it does. With bits null it only reports
// format, size and levels.
int GrImageLoadCubeFromMemory(size_t bytes, const void* data, void**** bits, unsigned* format, ImgDims* dims,
                              unsigned* levels) {
    ClearOutputs(nullptr, nullptr, format, dims, levels);
    if (bits)
        *bits = nullptr;
    // The slot is used directly instead of through Identify, so an earlier codec cannot claim the
    // bytes. That also bypasses the checks made there, which is why they are repeated below.
    const GrImageCodec& dds = s_codecs[GR_IMAGE_CODEC_DDS];
    if (!bytes || !data || !dds.identify)
        return 0;
    unsigned imageFormat = GR_FORMATS, imageLevels = 0, kind = 0;
    ImgDims imageDims = {0, 0};
    if (!dds.identify(data, bytes, &imageFormat, &imageDims, &imageLevels, &kind) || kind != GR_IMAGE_KIND_CUBE)
        return 0;
    // Paletted cubes are refused because this function has no output through which a palette could
    // be returned. A missing decodeCube refuses even a pure query, so a query succeeds only where
    // a load could be attempted.
    if (imageFormat >= GR_FORMATS || IsPaletted(imageFormat) || !imageDims.x || !imageDims.y || !imageLevels ||
        imageLevels > ImgCalcLevelCount(imageDims) || !dds.decodeCube)
        return 0;
    if (bits) {
        void*** cube = ImgMemAllocCube(imageFormat, imageDims, 0);
        if (!cube)
            return 0;
        // A file cut short leaves the faces it lacks as they were allocated: they must
        // reach the device as black, not as whatever the heap held.
        const unsigned chain = ImgCalcLevelCount(imageDims);
        // Clears the full chain of every face, not just imageLevels, and must run before the
        // decode, which would otherwise be wiped out.
        for (unsigned face = 0; face < 6; ++face)
            for (unsigned level = 0; level < chain; ++level)
                memset(cube[face][level], 0, (size_t)ImgCalcFormatLevelSize(imageFormat, imageDims, level));
        dds.decodeCube(data, bytes, imageFormat, imageDims, imageLevels, cube);
        *bits = cube;
    }
    if (format)
        *format = imageFormat;
    if (dims)
        *dims = imageDims;
    if (levels)
        *levels = imageLevels;
    return 1;
}

// ---- saving --------------------------------------------------------------------------------

int GrImageSaveToMemory(TArray<uint8_t>* fileData, const char16_t* filename, void* const* bits, const uint32_t* palette,
                        unsigned format, const ImgDims& dims, unsigned levels) {
    ASSERT(fileData);
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    if (!fileData || (!palette && IsPaletted(format)))
        return 0;
    const unsigned slot = GrImageEncoderForName(filename);
    if (slot >= GR_IMAGE_ENCODERS || !s_encoders[slot])
        return 0;
    fileData->m_chunkSize = 65536;
    // Old contents are dropped before the encoder runs, so an array can be used again for the next
    // image.
    ArrayResize(fileData, 0, 0);
    return s_encoders[slot](bits, palette, format, dims, ClampLevels(dims, levels), fileData) ? 1 : 0;
}

int GrImageSaveFile(const char16_t* filename, void* const* bits, const uint32_t* palette, unsigned format,
                    const ImgDims& dims, unsigned levels) {
    // The whole file is encoded in memory before the target is opened, so an unknown extension or
    // a failing encoder leaves an existing file of that name as it was.
    TArray<uint8_t> data(256);
    if (!GrImageSaveToMemory(&data, filename, bits, palette, format, dims, levels))
        return 0;
    if (ExtractArchiveFileId(filename, nullptr)) {
        // A file of the data archive: the archive keeps what it was given.
        HFile file = FileOpen(filename, FILE_OPEN_WRITE, nullptr);
        if (!file)
            return 0;
        FileWrite(file, data.Data(), data.Count());
        HandleClose(file);
        return 1;
    }
    // A disk file is written and flushed at once, so that a failed write (a full or
    // failing disk) is answered as a failure rather than lost on a worker thread, and a
    // picture cut short does not stay behind looking like a saved one.
    char16_t full[MAX_PATH];
    // A null filename cannot get this far: GrImageEncoderForName finds no encoder for it and the
    // save above has already returned 0.
    if (!*filename || !PathFromString(full, filename, MAX_PATH))
        return 0;
    if (!ExeIoFileWriteFlushed(full, data.Data(), data.Count())) {
        ExeIoDeleteFile(full);
        LogMsg(LOG_ERROR, u"GrImage: writing %s failed", full);
        return 0;
    }
    return 1;
}

// ---- conversions ---------------------------------------------------------------------------

void GrImageBlt(void* const* dest, uint32_t* destPalette, unsigned destFormat, const void* const* source,
                const uint32_t* sourcePalette, unsigned sourceFormat, const ImgDims& dims, unsigned levels,
                uint32_t bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    // The asserts above report the mistake; this test makes the call do nothing when execution
    // carries on past them. A paletted format needs its palette on either side.
    if ((!destPalette && IsPaletted(destFormat)) || (!sourcePalette && IsPaletted(sourceFormat)))
        return;
    unsigned passes = 1;
    GrImageConvertLevels(dest, destPalette, destFormat, nullptr, source, sourcePalette, sourceFormat, nullptr, dims,
                         ClampLevels(dims, levels), bltFlags, &passes);
    // More than one pass means the pair went through an intermediate format. The result is still
    // complete, and the trace only points at a slow pair.
    if (passes > 1)
        GrImageReportSlow("GrImageBlt()", destFormat, sourceFormat);
}

void GrImageBltRect(void* const* dest, uint32_t* destPalette, unsigned destFormat, const ImgDims& destPos,
                    const ImgDims& destDims, const void* const* source, const uint32_t* sourcePalette,
                    unsigned sourceFormat, const GrImageRect& sourceRect, const ImgDims& sourceDims, unsigned levels,
                    uint32_t bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    if ((!destPalette && IsPaletted(destFormat)) || (!sourcePalette && IsPaletted(sourceFormat)))
        return;
    // Block-compressed destinations can be written only in whole 4 x 4 blocks, so positions and
    // sizes must be multiples of 4. For other formats the mask is 1 - 1 = 0 and the alignment
    // checks always pass.
    const uint32_t block = (ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED) ? 4 : 1;
    const ImgDims destBlock = {block, block};
    bool sound = true;
    // Collects instead of returning at the first failure, so every broken condition is reported in
    // one call and the blit is skipped once at the end.
    auto check = [&sound](bool holds, const char* text) {
        ASSERTMSG(holds, text);
        sound = sound && holds;
    };
    // One OR tests both values, as a low bit set in either survives. Position 8 with size 16 gives
    // 24 & 3 = 0 and passes; position 6 with size 16 gives 22 & 3 = 2 and fails.
    check(!((destPos.x | destDims.x) & (destBlock.x - 1)), "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    check(!((destPos.y | destDims.y) & (destBlock.y - 1)), "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    check(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)),
          "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    check(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)),
          "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    check(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    check(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    check(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
    check(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
    // Not in the list above but needed by every level loop: a rectangle inside its image.
    check(sourceRect.x0 <= sourceRect.x1 && sourceRect.y0 <= sourceRect.y1, "sourceRect.x1 >= sourceRect.x0");
    if (!sound)
        return;
    // Both images must have every level that is touched, so the shorter chain sets the limit.
    // Chains of 9 and 7 levels give 7, and a request of 3 lowers that to 3; a request of 0 leaves
    // it alone.
    unsigned count = Min(ImgCalcLevelCount(destDims), ImgCalcLevelCount(sourceDims));
    if (levels)
        count = Min(count, levels);
    // The library's rectangle blit takes fewer levels than the longest chain; its last
    // level then stays as it was.
    count = Min(count, MAX_LEVEL_COUNT - 1);
    unsigned passes = 1;
    ImgBlt(dest, destPalette, destFormat, ImgPos{destPos.x, destPos.y}, destDims, nullptr, source, sourcePalette,
           sourceFormat, ImgRect{sourceRect.x0, sourceRect.y0, sourceRect.x1, sourceRect.y1}, sourceDims, nullptr,
           count, bltFlags, &passes);
    if (passes > 1)
        GrImageReportSlow("GrImageBlt()", destFormat, sourceFormat);
}

// Rescales level 0 only. The scaler works on ARGB 8888, so other formats pass through a one-level
// work block on the way in, on the way out, or both. If a work block cannot be allocated the
// destination stays unchanged.
void GrImageScale(void* const* destBits, uint32_t* destPalette, unsigned destFormat, const ImgDims& destDims,
                  const void* const* sourceBits, const uint32_t* sourcePalette, unsigned sourceFormat,
                  const ImgDims& sourceDims, float sharpness) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(destDims.x);
    ASSERT(destDims.y);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(sourceDims.x);
    ASSERT(sourceDims.y);
    if (destFormat >= GR_FORMATS || !destDims.x || !destDims.y || sourceFormat >= GR_FORMATS || !sourceDims.x ||
        !sourceDims.y || !destBits || !sourceBits)
        return;
    const void* const* source = sourceBits;
    void** sourceWork = nullptr;
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        sourceWork = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        if (!sourceWork)
            return;
        GrTrace("GrImageScale(): source work block");
        GrImageConvertLevels(sourceWork, nullptr, GR_FORMAT_ARGB8888, nullptr, sourceBits, sourcePalette, sourceFormat,
                             nullptr, sourceDims, 1, 0, nullptr);
        source = sourceWork;
    }
    void* const* dest = destBits;
    void** destWork = nullptr;
    if (destFormat != GR_FORMAT_ARGB8888) {
        destWork = ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
        if (!destWork) {
            MemFree(sourceWork);
            return;
        }
        GrTrace("GrImageScale(): destination work block");
        dest = destWork;
    }
    ImgScale((uint32_t*)dest[0], destDims, (const uint32_t*)source[0], sourceDims, sharpness);
    // Only now is the caller's destination touched when it has another format: the scaled work
    // block is converted into it, with destPalette passed along.
    if (destWork)
        GrImageConvertLevels(destBits, destPalette, destFormat, nullptr, destWork, nullptr, GR_FORMAT_ARGB8888, nullptr,
                             destDims, 1, 0, nullptr);
    MemFree(destWork);
    MemFree(sourceWork);
}

// Fills levels levelsProvided up to the clamped request from the ones already there; a request of
// 0 means the full chain. The caller's bits must already have room for all of those levels.
// Nothing happens when enough levels exist.
void GrImageGenerateMips(void* const* bits, uint32_t* palette, unsigned format, const ImgDims& dims,
                         unsigned levelsProvided, unsigned levelsRequested, float sharpness) {
    ASSERT(format < GR_FORMATS);
    ASSERT(levelsProvided);
    if (format >= GR_FORMATS || !levelsProvided || !bits)
        return;
    levelsRequested = ClampLevels(dims, levelsRequested);
    if (levelsProvided >= levelsRequested)
        return;
    void* const* work = bits;
    void** workBlock = nullptr;
    if (format != GR_FORMAT_ARGB8888) {
        // Holds every level up to the request, although only the provided ones are converted in.
        // The rest is filled by the loop, which indexes the work image by the same level numbers
        // as the original.
        workBlock = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levelsRequested, nullptr);
        if (!workBlock)
            return;
        GrImageConvertLevels(workBlock, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, palette, format, nullptr, dims,
                             levelsProvided, 0, nullptr);
        work = workBlock;
    }
    // Each level is made from the one just above it, so the order must run downwards in size.
    // levelsProvided is at least 1, which keeps level - 1 valid. For a 64 x 16 image, level 5 is 2
    // x 1 and is made from level 4 at 4 x 1.
    for (unsigned level = levelsProvided; level < levelsRequested; ++level) {
        const ImgDims above = {dims.x >> (level - 1) ? dims.x >> (level - 1) : 1,
                               dims.y >> (level - 1) ? dims.y >> (level - 1) : 1};
        const ImgDims here = {dims.x >> level ? dims.x >> level : 1, dims.y >> level ? dims.y >> level : 1};
        ImgScale((uint32_t*)work[level], here, (const uint32_t*)work[level - 1], above, sharpness);
    }
    if (workBlock) {
        // The new levels only, as an image of their own whose level 0 is levelsProvided.
        const ImgDims first = {dims.x >> levelsProvided ? dims.x >> levelsProvided : 1,
                               dims.y >> levelsProvided ? dims.y >> levelsProvided : 1};
        // The provided levels are not written back, so the caller's originals do not suffer a
        // round trip through ARGB 8888. An ARGB 8888 image needs no such step, as the loop wrote
        // straight into bits.
        GrImageConvertLevels(bits + levelsProvided, palette, format, nullptr, workBlock + levelsProvided, nullptr,
                             GR_FORMAT_ARGB8888, nullptr, first, levelsRequested - levelsProvided, 0, nullptr);
        MemFree(workBlock);
    }
}

// ---- blocks --------------------------------------------------------------------------------

void** GrImageAlloc(unsigned format, const ImgDims& dims, unsigned levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

unsigned GrImageCalcLevelCount(const ImgDims& dims) {
    return ImgCalcLevelCount(dims);
}

void GrImageFree(void* const* block) {
    // The cast only removes the const of the pointer table. One free is enough because levels and
    // palette are in the same block as the table.
    if (block)
        MemFree((void*)block);
}

// ---- downloaded textures -------------------------------------------------------------------

bool GrImageKtexCompleteMips(uint32_t bytes, const void* data, TArray<uint8_t>* newData, uintptr_t* context) {
    // The length test guards the four-byte comparison that follows it. Data that is not KTEX is
    // refused before the context is looked at, so the context keeps its value.
    if (bytes < 4 || !data || MemCmp(data, "KTEX", 4) != 0)
        return false;
    // The caller holds the job as a plain integer between calls; 0 becomes a null job pointer. The
    // library may change the job, so it is stored back whatever the result. Without a context the
    // library receives no job slot at all.
    ImgKtexBloatJob* job = context ? (ImgKtexBloatJob*)*context : nullptr;
    const int result = ImgKtexBloat(bytes, data, newData, context ? &job : nullptr);
    if (context)
        *context = (uintptr_t)job;
    return result != 0;
}

// ---- reports -------------------------------------------------------------------------------

void GrImageReportSlow(const char* caller, unsigned destFormat, unsigned sourceFormat) {
    auto narrow = [](unsigned format, char* out, size_t size) {
        // An index out of range prints as "?" rather than being looked up.
        const char16_t* name = format < GR_FORMATS ? ImgFmtGetName(format) : u"?";
        size_t i = 0;
        // Copies at most size - 1 characters, leaving room for the terminator: a 32-byte buffer
        // holds 31. Each 16-bit character is cut to a char, which suits plain ASCII names.
        for (; name[i] && i + 1 < size; ++i)
            out[i] = (char)name[i];
        out[i] = 0;
    };
    char dest[32], source[32];
    narrow(destFormat, dest, sizeof(dest));
    narrow(sourceFormat, source, sizeof(source));
    GrTrace("%s: no direct conversion to %s from %s", caller, dest, source);
}
