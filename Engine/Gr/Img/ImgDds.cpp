// ImgDds: DirectDraw Surface files: 2-D textures with their stored levels in any
// non-paletted format of the library, and the six faces of cube textures.
//
// Guarantees:
// - Identify reads only the bytes it is given and accepts only headers whose whole
//   chain can be allocated and whose levels (as many as fit, at least one) lie in the
//   data; every offset is computed in 64 bits.
// - Decode copies only levels that lie whole in the data. A cube file holds its faces
//   one after another and identify sizes one face only: a file that ends before its
//   last face is logged once, and the faces it lacks keep what they held.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

// Reads and writes DirectDraw Surface files, whose levels follow a fixed header with no gaps,
// largest first. ImgDdsIdentify checks the header, lets FormatOfHeader turn the pixel format
// fields into a library format, and counts the levels that the data holds. That format, the dims
// and the level count are then passed to a decoder, which finds the pixel data again from the
// stored header size; for cube files CopyFace carries one running offset through the six faces.
// ImgDdsSave builds the same layout in one array, using the same four-character code table in the
// other direction.
constexpr size_t DDS_HEADER_BYTES = 128;
constexpr uint32_t DDS_MAGIC = 0x20534444; // "DDS "

constexpr uint32_t DDSD_REQUIRED = 0x1006; // height, width, pixel format
// Adds the caps and pitch flags to the required ones; the compressed set below has the linear size
// flag in place of the pitch flag.
constexpr uint32_t DDSD_UNCOMPRESSED = 0x100F;
constexpr uint32_t DDSD_COMPRESSED = 0x81007;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_MIPMAP_COMPLEX = 0x400008;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
// One bit per face, 0x400 to 0x8000.
constexpr uint32_t DDSCAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// Offsets from the start of the file, so they include the 4 magic bytes that the stored header
// size leaves out.
enum : size_t {
    OFS_HEADER_SIZE = 4,
    OFS_FLAGS = 8,
    OFS_HEIGHT = 12,
    OFS_WIDTH = 16,
    OFS_PITCH = 20,
    OFS_MIPMAPS = 28,
    OFS_PF_SIZE = 76,
    OFS_PF_FLAGS = 80,
    OFS_FOURCC = 84,
    OFS_BIT_COUNT = 88,
    OFS_RED_MASK = 92,
    OFS_GREEN_MASK = 96,
    OFS_BLUE_MASK = 100,
    OFS_ALPHA_MASK = 104,
    OFS_CAPS = 108,
    OFS_CAPS2 = 112,
};

// The first character goes into the lowest byte, as in the file: DXT1 gives 0x31545844. The casts
// through uint8_t keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | ((uint32_t)(uint8_t)b << 8) | ((uint32_t)(uint8_t)c << 16) |
           ((uint32_t)(uint8_t)d << 24);
}

struct FourccFormat {
    uint32_t fourcc;
    unsigned format;
};
// Searched by code when a header is read and by format when one is written, so a row added here
// serves both directions.
constexpr FourccFormat s_fourccs[] = {
    {FourCc('D', 'X', 'T', '1'), GR_FORMAT_DXT1}, {FourCc('D', 'X', 'T', '2'), GR_FORMAT_DXT2},
    {FourCc('D', 'X', 'T', '3'), GR_FORMAT_DXT3}, {FourCc('D', 'X', 'T', '4'), GR_FORMAT_DXT4},
    {FourCc('D', 'X', 'T', '5'), GR_FORMAT_DXT5}, {FourCc('D', 'X', 'T', 'A'), GR_FORMAT_DXTA},
    {FourCc('D', 'X', 'T', 'L'), GR_FORMAT_DXTL}, {FourCc('D', 'X', 'T', 'N'), GR_FORMAT_DXTN},
};

// The flags are tried in order: a four-character code decides alone, then the signed bump format,
// which is accepted in one layout only, then plain channel masks. Answers GR_FORMATS for a code or
// bump layout that is not supported.
unsigned FormatOfHeader(const uint8_t* p) {
    const uint32_t pfFlags = ImgLoad32(p + OFS_PF_FLAGS);
    if (pfFlags & DDPF_FOURCC) {
        const uint32_t fourcc = ImgLoad32(p + OFS_FOURCC);
        for (const FourccFormat& row : s_fourccs)
            if (row.fourcc == fourcc)
                return row.format;
        return GR_FORMATS;
    }
    if (pfFlags & DDPF_BUMPDUDV) {
        if (ImgLoad32(p + OFS_BIT_COUNT) == 16 && ImgLoad32(p + OFS_RED_MASK) == 0xFF &&
            ImgLoad32(p + OFS_GREEN_MASK) == 0xFF00)
            return GR_FORMAT_VU88;
        return GR_FORMATS;
    }
    const bool alphaOnly = pfFlags & DDPF_ALPHA;
    const bool luminance = pfFlags & DDPF_LUMINANCE;
    ImgChannelMasks masks;
    // Masks that the flags do not vouch for are taken as 0, so leftover values in unused fields
    // cannot spoil the match. A luminance file keeps its luminance mask in the red field, which is
    // why red is dropped for alpha-only files alone.
    masks.blue = alphaOnly || luminance ? 0 : ImgLoad32(p + OFS_BLUE_MASK);
    masks.green = alphaOnly || luminance ? 0 : ImgLoad32(p + OFS_GREEN_MASK);
    masks.red = alphaOnly ? 0 : ImgLoad32(p + OFS_RED_MASK);
    masks.alpha = pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA) ? ImgLoad32(p + OFS_ALPHA_MASK) : 0;
    return ImgFmtFindPacked(masks, luminance);
}

// Byte size of levels 0 to levels - 1 of one face.
uint64_t FaceBytes(unsigned format, ImgDims dims, unsigned levels) {
    uint64_t total = 0;
    for (unsigned n = 0; n < levels; ++n)
        total += ImgCalcFormatLevelSize(format, dims, n);
    return total;
}

// Copies one face's levels from *offset on; false (nothing more copied) at the first
// level that does not lie whole in the data.
bool CopyFace(const uint8_t* p, size_t bytes, uint64_t* offset, unsigned format, ImgDims dims, unsigned levels,
              void* const* out, unsigned* failedLevel) {
    for (unsigned n = 0; n < levels; ++n) {
        const uint64_t size = ImgCalcFormatLevelSize(format, dims, n);
        // Compared by subtraction after the offset is known to be inside the data, so neither side
        // can wrap, however large the offset read from the header is.
        if (*offset > bytes || size > bytes - *offset) {
            *failedLevel = n;
            return false;
        }
        MemCopy(out[n], p + *offset, (size_t)size);
        *offset += size;
    }
    return true;
}

} // namespace

int ImgDdsIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided,
                   unsigned* kind) {
    const uint8_t* p = (const uint8_t*)data;
    if (!p || bytes < DDS_HEADER_BYTES || ImgLoad32(p) != DDS_MAGIC)
        return 0;
    const uint32_t headerSize = ImgLoad32(p + OFS_HEADER_SIZE);
    if (headerSize < 124 && headerSize != 120)
        return 0;
    const uint32_t flags = ImgLoad32(p + OFS_FLAGS);
    if ((flags & DDSD_REQUIRED) != DDSD_REQUIRED)
        return 0;
    const uint32_t mipMaps = ImgLoad32(p + OFS_MIPMAPS);
    if ((flags & DDSD_MIPMAPCOUNT) && !mipMaps)
        return 0;
    if (ImgLoad32(p + OFS_PF_SIZE) != 32)
        return 0;
    // The flag and the code must agree: a code without the flag is refused just like the flag
    // without a code. ImgDdsSave meets this by leaving the code 0 in uncompressed files.
    if (((ImgLoad32(p + OFS_PF_FLAGS) & DDPF_FOURCC) != 0) != (ImgLoad32(p + OFS_FOURCC) != 0))
        return 0;

    const uint32_t caps2 = ImgLoad32(p + OFS_CAPS2);
    unsigned fileKind;
    // A cube must have all six faces, because ImgDdsDecodeCube steps through six in a fixed order.
    // A file flagged as both cube and volume counts as a cube.
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES)
            return 0;
        fileKind = IMG_DDS_KIND_CUBE;
    } else {
        fileKind = caps2 & DDSCAPS2_VOLUME ? IMG_DDS_KIND_VOLUME : IMG_DDS_KIND_2D;
    }

    const unsigned fileFormat = FormatOfHeader(p);
    if (fileFormat >= GR_FORMATS)
        return 0;
    const ImgDims fileDims = {ImgLoad32(p + OFS_WIDTH), ImgLoad32(p + OFS_HEIGHT)};
    if (!ImgFileDimsFit(fileFormat, fileDims, fileKind == IMG_DDS_KIND_CUBE))
        return 0;

    // The levels that fit, no more than the full chain: the same answer as trying the
    // stored count first and dropping levels until they fit, without walking a count
    // of billions.
    const unsigned chain = ImgCalcLevelCount(fileDims);
    const uint32_t stored = flags & DDSD_MIPMAPCOUNT ? mipMaps : 1;
    const unsigned wanted = stored < chain ? (unsigned)stored : chain;
    // The stored size does not count the magic, so a 124-byte header puts the first level at 128.
    const uint64_t dataStart = (uint64_t)headerSize + 4;
    uint64_t end = dataStart;
    unsigned fit = 0;
    // Adds levels until one ends past the data. With levels of 256, 64 and 16 bytes after a
    // 128-byte start, the ends are 384, 448 and 464, so a file of 458 bytes answers 2 levels.
    while (fit < wanted) {
        end += ImgCalcFormatLevelSize(fileFormat, fileDims, fit);
        if (end > bytes)
            break;
        ++fit;
    }
    // Without a whole first level there is nothing to load, so the file is refused.
    if (!fit)
        return 0;

    *format = fileFormat;
    *dims = fileDims;
    *levelsProvided = fit;
    *kind = fileKind;
    return 1;
}

void ImgDdsDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    ASSERTMSG(!palette, "!palette");
    ASSERT(data && bytes >= DDS_HEADER_BYTES && levels);
    if (!data || bytes < DDS_HEADER_BYTES || !levels)
        return;
    const uint8_t* p = (const uint8_t*)data;
    uint64_t offset = (uint64_t)ImgLoad32(p + OFS_HEADER_SIZE) + 4;
    unsigned failed = 0;
    // Identify sized every level it answered: a shortfall is the caller's fault.
    ASSERTMSG(CopyFace(p, bytes, &offset, format, dims, levelsProvided, levels, &failed), "offset + size <= bytes");
}

// Fills faces[f][n] for six faces. levelsProvided must be the count ImgDdsIdentify answered for
// this file: the offset moves on by exactly those levels, so a smaller count would make the second
// face start inside the first one's chain.
void ImgDdsDecodeCube(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                      void** const* faces) {
    ASSERT(data && bytes >= DDS_HEADER_BYTES && faces);
    if (!data || bytes < DDS_HEADER_BYTES || !faces)
        return;
    const uint8_t* p = (const uint8_t*)data;
    uint64_t offset = (uint64_t)ImgLoad32(p + OFS_HEADER_SIZE) + 4;
    for (unsigned f = 0; f < 6; ++f) {
        unsigned failed = 0;
        // The faces lie back to back, so once one is cut short no later one can be whole, and the
        // loop ends there. Levels copied before the failure stay in place.
        if (!CopyFace(p, bytes, &offset, format, dims, levelsProvided, faces[f], &failed)) {
            ImgFileLog("ImgDds").Report("cube file ends before face and level", f, failed);
            return;
        }
    }
}

// Writes a 2-D texture with levelCount levels, from one up to the full chain. The refusals come
// before the array is resized, so a call that returns 0 leaves fileData as it was.
int ImgDdsSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    (void)palette;
    ASSERT(levels && fileData);
    if (!levels || !fileData || format >= GR_FORMATS || !dims.x || !dims.y || !levelCount ||
        levelCount > ImgCalcLevelCount(dims))
        return 0;
    const uint32_t classes = ImgFmtClassify(format);
    if (classes & IMG_FMT_PALETTED)
        return 0;
    const unsigned size = ImgFileArrayBytes(DDS_HEADER_BYTES + FaceBytes(format, dims, levelCount));
    if (!size)
        return 0;
    ArrayResize(fileData, size, size);
    uint8_t* p = fileData->Data();
    // Fields not stored below must read as 0: the level count of a single level, the code of an
    // uncompressed format, the masks of a compressed one and the second caps word, where set bits
    // would mark a cube or volume.
    MemZero(p, DDS_HEADER_BYTES);

    const bool compressed = classes & IMG_FMT_COMPRESSED;
    const bool chain = levelCount > 1;
    const unsigned bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    ImgStore32(p, DDS_MAGIC);
    ImgStore32(p + OFS_HEADER_SIZE, 124);
    // The level count flag is set only along with a count, since ImgDdsIdentify refuses the flag
    // when the count is 0.
    ImgStore32(p + OFS_FLAGS, (compressed ? DDSD_COMPRESSED : DDSD_UNCOMPRESSED) | (chain ? DDSD_MIPMAPCOUNT : 0));
    ImgStore32(p + OFS_HEIGHT, dims.y);
    ImgStore32(p + OFS_WIDTH, dims.x);
    // Compressed files store the byte size of the first level here, others the bytes of one row
    // without padding: 5 pixels of 24 bits give 15.
    ImgStore32(p + OFS_PITCH, compressed ? (uint32_t)ImgCalcFormatLevelSize(format, dims, 0)
                                         : (uint32_t)((uint64_t)bitsPerPixel * dims.x / 8));
    if (chain)
        ImgStore32(p + OFS_MIPMAPS, levelCount);
    ImgStore32(p + OFS_PF_SIZE, 32);

    uint32_t pfFlags = 0;
    if (compressed) {
        pfFlags = DDPF_FOURCC;
        for (const FourccFormat& row : s_fourccs)
            if (row.format == format)
                ImgStore32(p + OFS_FOURCC, row.fourcc);
    } else {
        // Signed formats are tested first because FormatOfHeader looks for the bump flag before it
        // considers masks. A format with alpha but no colour or luminance gets the alpha-only
        // flag; the rest combine their flags.
        if (classes & IMG_FMT_SIGNED)
            pfFlags = DDPF_BUMPDUDV;
        else if ((classes & IMG_FMT_ALPHA) && !(classes & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            pfFlags = DDPF_ALPHA;
        else
            pfFlags = (classes & IMG_FMT_COLOR ? DDPF_RGB : 0) | (classes & IMG_FMT_ALPHA ? DDPF_ALPHAPIXELS : 0) |
                      (classes & IMG_FMT_LUMINANCE ? DDPF_LUMINANCE : 0);
        const ImgChannelMasks masks = ImgFmtGetChannelMasks(format);
        ImgStore32(p + OFS_BIT_COUNT, bitsPerPixel);
        ImgStore32(p + OFS_RED_MASK, masks.red);
        ImgStore32(p + OFS_GREEN_MASK, masks.green);
        ImgStore32(p + OFS_BLUE_MASK, masks.blue);
        ImgStore32(p + OFS_ALPHA_MASK, masks.alpha);
    }
    ImgStore32(p + OFS_PF_FLAGS, pfFlags);
    ImgStore32(p + OFS_CAPS, DDSCAPS_TEXTURE | (chain ? DDSCAPS_MIPMAP_COMPLEX : 0));

    uint64_t offset = DDS_HEADER_BYTES;
    // Steps through the same level sizes that FaceBytes summed for the array, so the last level
    // ends exactly at the end of the file.
    for (unsigned n = 0; n < levelCount; ++n) {
        const uint64_t levelSize = ImgCalcFormatLevelSize(format, dims, n);
        MemCopy(p + offset, levels[n], (size_t)levelSize);
        offset += levelSize;
    }
    return 1;
}
