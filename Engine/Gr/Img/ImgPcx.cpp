// ImgPcx: ZSoft PCX files of one level (24-bit colour in three planes, 8-bit
// greyscale, 8-bit paletted) and DCX files, the multi-page container of PCX images,
// which the library uses to store a whole mip chain: page n holds level n.
//
// Guarantees:
// - Identify reads only the bytes it is given and accepts only dims whose chain can
//   be allocated; a DCX file is accepted only when every page is a PCX file of the
//   same kind at exactly the halved dims, lying wholly in the data, and it answers no
//   more levels than the chain of its dims holds.
// - Decode never reads outside the data nor writes outside a level: runs are cut at
//   the end of their scan line, and bytes past the encoded data read as 0.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

constexpr size_t PCX_HEADER_BYTES = 128;
constexpr size_t PCX_PALETTE_BLOCK_BYTES = 769;
constexpr uint8_t PCX_PALETTE_MARKER = 12;
// A byte with both top bits set opens a run: its low six bits are the count, which is why one run
// covers at most 63 bytes, and the byte after it is the value.
constexpr uint8_t PCX_RUN = 0xC0;
constexpr unsigned PCX_MAX_RUN = 63;
constexpr uint32_t DCX_MAGIC = 0x3ADE68B1;
constexpr unsigned DCX_MAX_PAGES = 1024;

enum : size_t {
    OFS_MANUFACTURER = 0,
    OFS_VERSION = 1,
    OFS_ENCODING = 2,
    OFS_BITS = 3,
    OFS_XMIN = 4,
    OFS_YMIN = 6,
    OFS_XMAX = 8,
    OFS_YMAX = 10,
    OFS_HRES = 12,
    OFS_VRES = 14,
    OFS_PALETTE16 = 16,
    OFS_RESERVED = 64,
    OFS_PLANES = 65,
    OFS_BYTES_PER_LINE = 66,
    OFS_PALETTE_INFO = 68,
};

// Filled by ReadHeader and complete only when that returns true; Identify, Decode and the DCX page
// check all work from it.
struct PcxHeader {
    unsigned planes;
    unsigned format;
    ImgDims dims;
};

// The length test comes first so that the subtraction cannot wrap, and being strict it leaves at
// least one byte of image data between header and palette block.
bool HasPaletteBlock(const uint8_t* p, size_t bytes) {
    return bytes > PCX_HEADER_BYTES + PCX_PALETTE_BLOCK_BYTES &&
           p[bytes - PCX_PALETTE_BLOCK_BYTES] == PCX_PALETTE_MARKER;
}

// The header's rules and kind; false for anything the decoder cannot read.
bool ReadHeader(const uint8_t* p, size_t bytes, PcxHeader* h) {
    if (!p || bytes < PCX_HEADER_BYTES)
        return false;
    if (p[OFS_MANUFACTURER] != 10 || p[OFS_VERSION] < 5 || p[OFS_ENCODING] != 1 || p[OFS_BITS] != 8 ||
        p[OFS_RESERVED] != 0)
        return false;
    // The 16-bit bounds are widened to 32 bits, so the inclusive size xMax - xMin + 1 can reach
    // 65536 without wrapping.
    const uint32_t xMin = ImgLoad16(p + OFS_XMIN), yMin = ImgLoad16(p + OFS_YMIN);
    const uint32_t xMax = ImgLoad16(p + OFS_XMAX), yMax = ImgLoad16(p + OFS_YMAX);
    if (xMax < xMin || yMax < yMin)
        return false;
    const unsigned planes = p[OFS_PLANES];
    const uint32_t paletteInfo = ImgLoad16(p + OFS_PALETTE_INFO);
    // A scan line must hold exactly as many bytes as the image is wide. DecodeScanLine relies on
    // this, as it skips no padding; a width of 5 stored with 6 bytes per line is refused.
    if ((planes != 1 && planes != 3) || ImgLoad16(p + OFS_BYTES_PER_LINE) != xMax - xMin + 1 ||
        (paletteInfo != 1 && paletteInfo != 2))
        return false;
    h->planes = planes;
    h->dims = ImgDims{xMax - xMin + 1, yMax - yMin + 1};
    // The order of the cases matters: a greyscale file may also end in a palette block, as
    // EncodePcx writes one, so the palette kind decides first and the block is looked for only
    // when the file is not marked grey.
    if (planes == 3)
        h->format = GR_FORMAT_RGB888;
    else if (paletteInfo == 2)
        h->format = GR_FORMAT_L8;
    else if (HasPaletteBlock(p, bytes))
        h->format = GR_FORMAT_P8;
    else
        return false;
    // A code byte describes at most 63 bytes of one scan line.
    const uint64_t perLine = (h->dims.x + 62) / 63;
    const uint64_t palette = h->format == GR_FORMAT_P8 ? PCX_PALETTE_BLOCK_BYTES : 0;
    // Each scan line of each plane needs at least one byte. Passing this test also means the
    // subtraction in the next statement cannot wrap, nor can those in ImgPcxDecode.
    if (bytes < PCX_HEADER_BYTES + planes * h->dims.y + palette || !ImgFileDimsFit(h->format, h->dims, false))
        return false;
    // The last argument is the fewest code bytes the image can take. For 640 x 480 in three
    // planes, a line needs (640 + 62) / 63 = 11 codes, so the whole needs 3 * 480 * 11 = 15840.
    return ImgFileDataDescribes("ImgPcx", h->dims, bytes - PCX_HEADER_BYTES - palette,
                                (uint64_t)planes * h->dims.y * perLine);
}

// Bytes past the end read as 0.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t bytes) : m_data(data), m_bytes(bytes) {}
    uint8_t Next() {
        if (m_next >= m_bytes)
            return 0;
        return m_data[m_next++];
    }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_next = 0;
};

// One scan line of `width` bytes into every `stride`-th byte of `out`.
void DecodeScanLine(ByteSource& in, uint8_t* out, uint32_t width, unsigned stride) {
    // The loop ends even on exhausted data: Next then answers 0, which is a literal and moves x on
    // by one.
    for (uint32_t x = 0; x < width;) {
        const uint8_t b = in.Next();
        if (b < PCX_RUN) {
            out[(uint64_t)x++ * stride] = b;
            continue;
        }
        // The value is taken as it stands, even at 0xC0 or above. It is consumed before the count
        // is looked at, so a run of length 0 uses up two bytes and writes nothing.
        const uint8_t value = in.Next();
        // What a run has left at the end of the line is dropped, not carried into the next line or
        // plane.
        for (unsigned n = b & 0x3F; n && x < width; --n)
            out[(uint64_t)x++ * stride] = value;
    }
}

// Both savers ask this before encoding; EncodePcx needs a format of one or three whole bytes per
// pixel, and writes colour planes only in the three-byte case.
bool PcxSavable(unsigned format) {
    return format == GR_FORMAT_RGB888 || format == GR_FORMAT_L8 || format == GR_FORMAT_P8;
}

// Writes a PCX file of one level at `out` (room for the worst case) and answers its
// length.
uint64_t EncodePcx(const uint8_t* level, const uint32_t* palette, unsigned format, ImgDims dims, uint8_t* out) {
    const unsigned planes = ImgFmtGetBitsPerPixel(format) / 8;
    MemZero(out, PCX_HEADER_BYTES);
    out[OFS_MANUFACTURER] = 10;
    out[OFS_VERSION] = 5;
    out[OFS_ENCODING] = 1;
    out[OFS_BITS] = 8;
    ImgStore16(out + OFS_XMAX, dims.x - 1);
    ImgStore16(out + OFS_YMAX, dims.y - 1);
    ImgStore16(out + OFS_HRES, 72);
    ImgStore16(out + OFS_VRES, 72);
    out[OFS_PLANES] = (uint8_t)planes;
    ImgStore16(out + OFS_BYTES_PER_LINE, dims.x);
    ImgStore16(out + OFS_PALETTE_INFO, format == GR_FORMAT_L8 ? 2 : 1);

    uint64_t at = PCX_HEADER_BYTES;
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = level + (uint64_t)y * dims.x * planes;
        for (unsigned j = 0; j < planes; ++j) {
            // Pixels lie in memory as blue, green, red, while the file stores the red plane first,
            // so plane 0 takes byte 2. ImgPcxDecode reverses the order in the same way.
            const unsigned byte = planes - 1 - j;
            for (uint32_t x = 0; x < dims.x;) {
                const uint8_t value = row[(uint64_t)x * planes + byte];
                unsigned count = 1;
                // Runs stop at the end of the line, because the decoder cuts them there. A line of
                // 100 bytes of 0x20 becomes FF 20 (63 bytes) and E5 20 (37 bytes).
                while (count < PCX_MAX_RUN && x + count < dims.x && row[(uint64_t)(x + count) * planes + byte] == value)
                    ++count;
                // A single byte of 0xC0 or more would read back as a run code, so it is written as
                // a run of one: 0xC5 becomes C1 C5. Smaller single bytes go out bare.
                if (count > 1 || value >= PCX_RUN)
                    out[at++] = (uint8_t)(PCX_RUN | count);
                out[at++] = value;
                x += count;
            }
        }
    }
    if (planes == 1) {
        uint8_t* block = out + at;
        block[0] = PCX_PALETTE_MARKER;
        for (unsigned n = 0; n < 256; ++n) {
            // Greyscale gets a ramp with equal channels, such as 0x808080 for entry 128.
            const uint32_t c = format == GR_FORMAT_P8 ? palette[n] : n * 0x010101u;
            block[1 + 3 * n] = (uint8_t)(c >> 16);
            block[2 + 3 * n] = (uint8_t)(c >> 8);
            block[3 + 3 * n] = (uint8_t)c;
        }
        // The header's 16-colour palette receives entries 240 to 255 of the block, so the block
        // must be filled first.
        MemCopy(out + OFS_PALETTE16, block + 1 + 3 * 240, 48);
        at += PCX_PALETTE_BLOCK_BYTES;
    }
    return at;
}

// The bound is two bytes per pixel byte, reached when no neighbours in a plane are equal and every
// value is 0xC0 or more. EncodePcx checks no bounds, so the savers must reserve this much.
uint64_t PcxWorstCase(unsigned format, ImgDims dims) {
    const unsigned planes = ImgFmtGetBitsPerPixel(format) / 8;
    return PCX_HEADER_BYTES + 2 * (uint64_t)dims.x * dims.y * planes + (planes == 1 ? PCX_PALETTE_BLOCK_BYTES : 0);
}

ImgDims HalvedDims(ImgDims dims, unsigned n) {
    // Shifting a 32-bit value by 32 or more is undefined, and page numbers can go up to 1023, so
    // the shift stops at 31. Sides that reach 0 become 1: 10 x 4 gives 5 x 2, 2 x 1, 1 x 1.
    const unsigned shift = n < 32 ? n : 31;
    const uint32_t x = dims.x >> shift, y = dims.y >> shift;
    return ImgDims{x ? x : 1, y ? y : 1};
}

// The DCX page table: count and the page bounds; false when it is not one.
struct DcxPages {
    unsigned count;
    uint64_t offset[DCX_MAX_PAGES + 1]; // offset[count] is the end of the last page
};

bool ReadPages(const uint8_t* p, size_t bytes, DcxPages* pages) {
    // Twelve bytes hold the magic, one offset and the closing zero. Requiring a first offset other
    // than zero means that count is at least 1 on success, which ImgDcxIdentify needs for its
    // first page.
    if (!p || bytes < 12 || ImgLoad32(p) != DCX_MAGIC || !ImgLoad32(p + 4))
        return false;
    unsigned count = 0;
    uint64_t previous = 0;
    // The table ends at a zero entry, or without one after 1024 pages.
    while (count < DCX_MAX_PAGES) {
        const uint64_t at = 4 + 4 * (uint64_t)count;
        if (at + 4 > bytes)
            return false;
        const uint32_t offset = ImgLoad32(p + at);
        if (!offset)
            break;
        // Offsets must rise strictly, since each page ends where the next begins.
        if (offset <= previous)
            return false;
        pages->offset[count++] = offset;
        previous = offset;
    }
    pages->count = count;
    pages->offset[count] = bytes;
    // Only now is the count known, so only now can pages overlapping the offsets be refused: with
    // two pages the first may not start before byte 12. The closing entry makes the same test
    // cover the last page.
    for (unsigned i = 0; i < count; ++i)
        if (pages->offset[i] < 4 + 4 * (uint64_t)count || pages->offset[i + 1] > bytes ||
            pages->offset[i] >= pages->offset[i + 1])
            return false;
    return true;
}

} // namespace

// ---- PCX ------------------------------------------------------------------------------

int ImgPcxIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    PcxHeader h;
    if (!ReadHeader((const uint8_t*)data, bytes, &h))
        return 0;
    *format = h.format;
    *dims = h.dims;
    *levelsProvided = 1;
    return 1;
}

void ImgPcxDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    ASSERTMSG(levelsProvided == 1, "levels == 1");
    const uint8_t* p = (const uint8_t*)data;
    PcxHeader h;
    // The header is read again because nothing is kept from Identify; h is filled only if this
    // succeeds.
    const bool read = levels && ReadHeader(p, bytes, &h);
    ASSERT(read && h.format == format && h.dims.x == dims.x && h.dims.y == dims.y);
    if (!read || h.format != format || h.dims.x != dims.x || h.dims.y != dims.y)
        return;
    const bool paletted = format == GR_FORMAT_P8;
    // Stopping the source before the palette block keeps a short pixel stream from taking palette
    // bytes as pixels.
    const size_t end = paletted ? bytes - PCX_PALETTE_BLOCK_BYTES : bytes;
    // One source serves all lines and planes, because the encoded lines follow each other with no
    // index to find them by.
    ByteSource in(p + PCX_HEADER_BYTES, end - PCX_HEADER_BYTES);
    uint8_t* level = (uint8_t*)levels[0];
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = level + (uint64_t)y * dims.x * h.planes;
        for (unsigned j = 0; j < h.planes; ++j)
            DecodeScanLine(in, row + (h.planes - 1 - j), dims.x, h.planes);
    }
    if (paletted && palette) {
        const uint8_t* block = p + end;
        ASSERTMSG(block[0] == PCX_PALETTE_MARKER, "footer.signature2 == SIGNATURE2");
        for (unsigned n = 0; n < 256; ++n)
            palette[n] =
                0xFF000000 | ((uint32_t)block[1 + 3 * n] << 16) | ((uint32_t)block[2 + 3 * n] << 8) | block[3 + 3 * n];
    }
}

int ImgPcxSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || levelCount != 1 || !PcxSavable(format))
        return 0;
    // The header holds 16-bit sides.
    if (!dims.x || !dims.y || dims.x > 0x10000 || dims.y > 0x10000 || (format == GR_FORMAT_P8 && !palette))
        return 0;
    const unsigned size = ImgFileArrayBytes(PcxWorstCase(format, dims));
    if (!size)
        return 0;
    // The array is sized for the worst case before encoding and cut to the length actually written
    // afterwards.
    ArrayResize(fileData, size, size);
    const uint64_t written = EncodePcx((const uint8_t*)levels[0], palette, format, dims, fileData->Data());
    ArrayResize(fileData, 0, (unsigned)written);
    return 1;
}

// ---- DCX ------------------------------------------------------------------------------

int ImgDcxIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    const uint8_t* p = (const uint8_t*)data;
    DcxPages pages;
    if (!ReadPages(p, bytes, &pages))
        return 0;
    PcxHeader first = {};
    for (unsigned i = 0; i < pages.count; ++i) {
        PcxHeader h;
        // Each page is handed over as a file of its own, so a palette block is looked for at the
        // end of the page, not of the container.
        if (!ReadHeader(p + pages.offset[i], (size_t)(pages.offset[i + 1] - pages.offset[i]), &h))
            return 0;
        if (!i) {
            first = h;
            continue;
        }
        // The expected size is derived from page 0, not from the page before.
        const ImgDims halved = HalvedDims(first.dims, i);
        if (h.format != first.format || h.dims.x != halved.x || h.dims.y != halved.y)
            return 0;
    }
    // Pages past 1 x 1 repeat it; no image holds more levels than its chain.
    const unsigned chain = ImgCalcLevelCount(first.dims);
    *format = first.format;
    *dims = first.dims;
    *levelsProvided = pages.count < chain ? pages.count : chain;
    return 1;
}

void ImgDcxDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    const uint8_t* p = (const uint8_t*)data;
    DcxPages pages;
    const bool read = levels && ReadPages(p, bytes, &pages);
    ASSERT(read && levelsProvided <= pages.count);
    if (!read || levelsProvided > pages.count)
        return;
    for (unsigned i = 0; i < levelsProvided; ++i) {
        // ImgPcxDecode expects an array of levels, so this level is wrapped in one of its own.
        void* level[2] = {levels[i], nullptr};
        ImgPcxDecode(p + pages.offset[i], (size_t)(pages.offset[i + 1] - pages.offset[i]), format, HalvedDims(dims, i),
                     1, level, palette);
    }
}

int ImgDcxSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || !levelCount || levelCount > DCX_MAX_PAGES || !PcxSavable(format))
        return 0;
    if (!dims.x || !dims.y || dims.x > 0x10000 || dims.y > 0x10000 || (format == GR_FORMAT_P8 && !palette))
        return 0;
    // The table is the magic, one offset per level and a closing zero: 20 bytes for three levels.
    // With 1024 levels the zero is left out, as ReadPages stops there by count.
    const uint64_t tableBytes = 4 + 4 * (uint64_t)levelCount + (levelCount < DCX_MAX_PAGES ? 4 : 0);
    uint64_t total = tableBytes;
    for (unsigned n = 0; n < levelCount; ++n)
        total += PcxWorstCase(format, HalvedDims(dims, n));
    const unsigned size = ImgFileArrayBytes(total);
    if (!size)
        return 0;
    ArrayResize(fileData, size, size);
    uint8_t* out = fileData->Data();
    // Clearing the table also writes its closing zero.
    MemZero(out, (size_t)tableBytes);
    ImgStore32(out, DCX_MAGIC);
    uint64_t at = tableBytes;
    for (unsigned n = 0; n < levelCount; ++n) {
        ImgStore32(out + 4 + 4 * n, (uint32_t)at);
        // Pages are packed without gaps, since ReadPages takes the next offset as the end of a
        // page and the palette block must be the last thing in it.
        at += EncodePcx((const uint8_t*)levels[n], palette, format, HalvedDims(dims, n), out + at);
    }
    ArrayResize(fileData, 0, (unsigned)at);
    return 1;
}
