// ImgBmp: Windows bitmap files of one level: 8-bit paletted, 16-, 24- and 32-bit
// images, uncompressed, with bit-field masks or with 8-bit run-length encoding (RLE8).
// "bmp" saves uncompressed; "rle" saves 8-bit images RLE8-encoded when that is smaller.
//
// Guarantees:
// - Identify reads every header field within the data only and accepts only dims
//   whose chain can be allocated; a side with its top bit set (a top-down file) is
//   refused. Every size and offset is computed in 64 bits.
// - Decode never reads outside the data nor writes outside the level: uncompressed rows
//   missing from a file whose image size field is 0 are logged once and left as they
//   were, and RLE8 escapes (runs, literals, deltas) are cut at the end of the image.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

// Turns bitmap files into pixel levels and back. Loading takes two calls: ImgBmpIdentify checks
// the header and answers format and dims, then ImgBmpDecode gets those with the caller's buffers
// and parses the same header again through ReadHeader. Run-length data goes on to
// ImgBmpDecodeRle8, where ByteSource supplies the codes and Rle8Writer places the pixels. Saving
// goes through ImgBmpEncode, which lays out an uncompressed file and lets ImgBmpEncodeRle8 try to
// beat its size. Files hold the bottom row first and levels the top row first, so both directions
// flip the rows.
constexpr size_t BMP_FILE_HEADER_BYTES = 14;
constexpr size_t BMP_INFO_BYTES = 40;
constexpr size_t BMP_MASK_BYTES = 12;
constexpr uint32_t BMP_MAGIC = 0x4D42; // "BM"

enum : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_BITFIELDS = 3,
};

// Byte offsets from the start of the file, so they include the 14-byte file header. Many fields
// are not aligned to their size (the width sits at 18), so a plain struct laid over the data would
// not match.
enum : size_t {
    OFS_FILE_SIZE = 2,
    OFS_RESERVED = 6,
    OFS_OFF_BITS = 10,
    OFS_INFO_SIZE = 14,
    OFS_WIDTH = 18,
    OFS_HEIGHT = 22,
    OFS_PLANES = 26,
    OFS_BIT_COUNT = 28,
    OFS_COMPRESSION = 30,
    OFS_IMAGE_SIZE = 34,
    OFS_COLORS_USED = 46,
    OFS_COLORS_IMPORTANT = 50,
    OFS_RED_MASK = 54,
    OFS_GREEN_MASK = 58,
    OFS_BLUE_MASK = 62,
    OFS_ALPHA_MASK = 66,
};

// Palette index given to pixels that an early end of line or end of bitmap leaves out; pixels
// skipped by a delta get 0 instead.
constexpr uint8_t RLE_FILL = 255;

// Header fields as stored in the file. ReadHeader checks none of their values, so the sums below
// widen to 64 bits before adding or multiplying.
struct BmpHeader {
    uint32_t offBits;
    uint32_t infoSize;
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;
    uint32_t compression; // BI_RGB for info headers of fewer than 40 bytes
    uint32_t imageSize;
    uint32_t colorsUsed;

    // The masks of compression 3 follow a 40-byte info header; a larger one holds them.
    uint64_t HeaderEnd() const {
        // With a 40-byte info header and compression 3 this gives 14 + 40 + 12 = 66; with
        // compression 0 it gives 54.
        return BMP_FILE_HEADER_BYTES + (uint64_t)infoSize +
               (infoSize == BMP_INFO_BYTES && compression == BI_BITFIELDS ? BMP_MASK_BYTES : 0);
    }
    // Bytes between the header and the pixel data, where the palette lies.
    uint64_t PaletteRoom() const { return offBits > HeaderEnd() ? offBits - HeaderEnd() : 0; }
    // Rows are padded to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 bytes of pixels.
    uint64_t RowBytes() const { return ((uint64_t)bitCount * width + 31) / 32 * 4; }
    bool Rle8() const { return infoSize >= BMP_INFO_BYTES && compression == BI_RLE8; }
};

// Reads the header of a file whose first 30 bytes lie in the data; the fields of the
// 40-byte info header are read only when it is there.
bool ReadHeader(const uint8_t* p, size_t bytes, BmpHeader* h) {
    h->offBits = ImgLoad32(p + OFS_OFF_BITS);
    h->infoSize = ImgLoad32(p + OFS_INFO_SIZE);
    h->width = ImgLoad32(p + OFS_WIDTH);
    h->height = ImgLoad32(p + OFS_HEIGHT);
    h->bitCount = ImgLoad16(p + OFS_BIT_COUNT);
    // Defaults for the short info headers, which end before these three fields.
    h->compression = BI_RGB;
    h->imageSize = 0;
    h->colorsUsed = 0;
    if (h->infoSize >= BMP_INFO_BYTES) {
        if (bytes < BMP_FILE_HEADER_BYTES + BMP_INFO_BYTES)
            return false;
        h->compression = ImgLoad32(p + OFS_COMPRESSION);
        h->imageSize = ImgLoad32(p + OFS_IMAGE_SIZE);
        h->colorsUsed = ImgLoad32(p + OFS_COLORS_USED);
    }
    return true;
}

unsigned DefaultFormat(uint32_t bitCount) {
    switch (bitCount) {
        case 8:
            return GR_FORMAT_P8;
        case 16:
            return GR_FORMAT_RGB555;
        default:
            return GR_FORMAT_RGB888;
    }
}

// The format of a header, GR_FORMATS when it has none.
unsigned FormatOf(const uint8_t* p, size_t bytes, const BmpHeader& h) {
    // Short headers count as uncompressed whatever follows them. RLE8 is accepted with 8 bits per
    // pixel only; with another depth it falls through to the refusal below.
    if (h.infoSize < BMP_INFO_BYTES || h.compression == BI_RGB || (h.compression == BI_RLE8 && h.bitCount == 8))
        return DefaultFormat(h.bitCount);
    if (h.compression != BI_BITFIELDS)
        return GR_FORMATS;
    // The three masks take bytes 54 to 65, so 66 bytes are needed before they can be read. A
    // shorter file gets the default format of its bit count.
    if (bytes <= OFS_BLUE_MASK + 3)
        return DefaultFormat(h.bitCount);
    ImgChannelMasks masks;
    masks.red = ImgLoad32(p + OFS_RED_MASK);
    masks.green = ImgLoad32(p + OFS_GREEN_MASK);
    masks.blue = ImgLoad32(p + OFS_BLUE_MASK);
    masks.alpha = 0;
    // An info header of 56 bytes ends at 14 + 56 = 70, just past the alpha mask at 66 to 69.
    // Smaller ones have no such field, and alpha stays 0.
    if (h.infoSize >= 56) {
        if (bytes < OFS_ALPHA_MASK + 4)
            return GR_FORMATS;
        masks.alpha = ImgLoad32(p + OFS_ALPHA_MASK);
    }
    // An 8-bit file may claim bit fields yet leave the masks zero and state a colour count; it is
    // then read as paletted.
    if (h.bitCount == 8 && h.colorsUsed && !masks.red && !masks.green && !masks.blue && !masks.alpha)
        return GR_FORMAT_P8;
    const unsigned format = ImgFmtFindPacked(masks, false);
    // A format may be narrower than the stored pixel, since ImgBmpDecode keeps the low bytes and
    // drops the rest. A wider one would have it read past the end of each source pixel.
    if (format >= GR_FORMATS || ImgFmtGetBitsPerPixel(format) > h.bitCount)
        return GR_FORMATS;
    return format;
}

// ---- RLE8 ------------------------------------------------------------------------------
// The decoder's position and its open row.
class Rle8Writer {
public:
    Rle8Writer(ImgDims dims, uint8_t* level) : m_dims(dims), m_level(level) {}
    bool Done() const { return m_pos.y >= m_dims.y; }
    // The open row is the one that the last end of line opened. Once a row is full the position
    // moves on to the next row but m_openRow stays, so in an image 4 wide a run of 6 writes 4
    // pixels and the last 2 are dropped.
    bool InOpenRow() const { return m_pos.y == m_openRow && !Done(); }
    // One pixel: written only while the position is in the open row.
    void Pixel(uint8_t v) {
        if (!InOpenRow())
            return;
        At(m_pos) = v;
        ImgBmpAdvance(&m_pos, 1, m_dims);
    }
    // Fills the rest of the current row, then opens the row where the position ends up. If the
    // pixels already filled the row, the position is at x 0 of the next one, which is not open
    // yet; nothing is filled then, and a full row followed by its end code does not leave a blank
    // row behind.
    void EndOfLine() {
        if (!Done() && (m_pos.x > 0 || m_pos.y == m_openRow))
            Fill(m_dims.x - m_pos.x, RLE_FILL);
        m_openRow = m_pos.y;
    }
    void EndOfBitmap() { Fill(Remaining(), RLE_FILL); }
    // Sets and skips dy rows and dx pixels, cut at the end of the image.
    void Delta(uint32_t dx, uint32_t dy) { Fill((uint64_t)dy * m_dims.x + dx, 0); }

private:
    // Pixels from the position to the end of the image: in a 4 x 3 image at x 1, y 1 that is (3 -
    // 1) * 4 - 1 = 7.
    uint64_t Remaining() const { return Done() ? 0 : ((uint64_t)m_dims.y - m_pos.y) * m_dims.x - m_pos.x; }
    // Positions count rows from the bottom, as the file does, while the level starts with the top
    // row: with 4 rows, y 0 lands in level row 3. Valid only while Done() is false.
    uint8_t& At(ImgPos pos) { return m_level[(uint64_t)(m_dims.y - 1 - pos.y) * m_dims.x + pos.x]; }
    // Sets count pixels from the position on, cut to what remains. The work is split at row ends
    // because the next image row lies before the current one in memory, so a single MemSet across
    // rows would write to the wrong place.
    void Fill(uint64_t count, uint8_t v) {
        const uint64_t left = Remaining();
        if (count > left)
            count = left;
        while (count) {
            const uint64_t inRow = m_dims.x - m_pos.x;
            const uint64_t n = count < inRow ? count : inRow;
            MemSet(&At(m_pos), v, (size_t)n);
            ImgBmpAdvance(&m_pos, n, m_dims);
            count -= n;
        }
    }

    ImgDims m_dims;
    uint8_t* m_level;
    ImgPos m_pos = {0, 0};
    uint32_t m_openRow = 0;
};

// Bytes past the data read as 0.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t bytes) : m_data(data), m_bytes(bytes) {}
    // The zeros returned past the end let the decoder finish on truncated data: it reads them as
    // pairs 0, 0, which are end-of-line codes, and these close the remaining rows one by one.
    uint8_t Next() { return m_next < m_bytes ? m_data[m_next++] : (++m_next, 0); }
    bool Exhausted() const { return m_next >= m_bytes; }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_next = 0;
};

bool Savable(unsigned format) {
    switch (format) {
        case GR_FORMAT_XRGB8888:
        case GR_FORMAT_RGB888:
        case GR_FORMAT_RGB565:
        case GR_FORMAT_RGB555:
        case GR_FORMAT_P8:
            return true;
    }
    return false;
}

} // namespace

int ImgBmpIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    const uint8_t* p = (const uint8_t*)data;
    // 30 bytes reach to the end of the bit count at 28 and 29, the last field that ReadHeader
    // loads without a further check.
    if (!p || bytes < 30 || ImgLoad16(p) != BMP_MAGIC)
        return 0;
    BmpHeader h;
    if (!ReadHeader(p, bytes, &h))
        return 0;
    // An info header of 16 bytes is the smallest that holds the bit count. The stored file size
    // must equal the data size exactly, so trailing bytes make the file unacceptable.
    if (h.infoSize <= 15 || h.infoSize > bytes || ImgLoad32(p + OFS_FILE_SIZE) != bytes ||
        ImgLoad32(p + OFS_RESERVED) != 0 || h.offBits < (uint64_t)h.infoSize + BMP_FILE_HEADER_BYTES ||
        ImgLoad16(p + OFS_PLANES) != 1)
        return 0;
    if (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32)
        return 0;
    const unsigned fileFormat = FormatOf(p, bytes, h);
    if (fileFormat >= GR_FORMATS)
        return 0;
    // Paletted files need the 40-byte header and room for the colours they claim between the
    // header and the pixels. A colour count of 0 passes here, and ImgBmpDecode then takes what the
    // room holds.
    if (fileFormat == GR_FORMAT_P8 && (h.infoSize < BMP_INFO_BYTES || h.PaletteRoom() < (uint64_t)h.colorsUsed * 4))
        return 0;
    // Also proves offBits <= bytes when the image size is 0, which the subtractions here and in
    // ImgBmpDecode rely on.
    if ((uint64_t)h.offBits + h.imageSize > bytes)
        return 0;
    if (!h.Rle8() && h.imageSize && h.imageSize < h.height * h.RowBytes())
        return 0;
    // Top-down files store a negative height; their rows would come out upside down.
    if ((h.width | h.height) & 0x80000000u)
        return 0;
    const ImgDims fileDims = {h.width, h.height};
    if (!ImgFileDimsFit(fileFormat, fileDims, false))
        return 0;
    // An encoded run describes at most 255 pixels in two bytes. The escapes that fill
    // the rest of a row or of the image would let a few bytes claim any size, so the
    // data must hold the runs of the whole image.
    if (h.Rle8()) {
        // Rounds up to whole runs: 300 x 2 = 600 pixels need (600 + 254) / 255 = 3 runs, so at
        // least 6 bytes of data.
        const uint64_t runs = ((uint64_t)h.width * h.height + 254) / 255;
        if (!ImgFileDataDescribes("ImgBmp", fileDims, bytes - h.offBits, 2 * runs))
            return 0;
    }
    *format = fileFormat;
    *dims = fileDims;
    *levelsProvided = 1;
    return 1;
}

// Moves a position by count pixels in reading order, wrapping at row ends. In an image 10 wide, x
// 8, y 0 moved by 5 gives 13, so x 3, y 1. The end of the image, or anything past it, becomes x 0,
// y dims.y, the state that Rle8Writer::Done tests for.
void ImgBmpAdvance(ImgPos* pos, uint64_t count, ImgDims dims) {
    ASSERT(pos && dims.x);
    if (!pos || !dims.x)
        return;
    const uint64_t linear = (uint64_t)pos->y * dims.x + pos->x + count;
    const uint64_t last = (uint64_t)dims.x * dims.y;
    ASSERTMSG(linear <= last, "pos->y <= dims.y");
    if (linear >= last) {
        *pos = ImgPos{0, dims.y};
        return;
    }
    pos->y = (uint32_t)(linear / dims.x);
    pos->x = (uint32_t)(linear % dims.x);
    ASSERTMSG(pos->x <= dims.x, "pos->x <= dims.x");
}

// Reads pairs of bytes until the image is full or an end-of-bitmap code comes. A nonzero first
// byte is a run length followed by its palette index; a zero makes the second byte an escape: 0
// ends the line, 1 ends the bitmap, 2 is a delta, and 3 to 255 count literal pixels.
void ImgBmpDecodeRle8(const uint8_t* data, size_t bytes, ImgDims dims, uint8_t* level) {
    ASSERT(level && dims.x && dims.y);
    if (!level || !dims.x || !dims.y)
        return;
    ByteSource in(data, data ? bytes : 0);
    Rle8Writer out(dims, level);
    while (!out.Done()) {
        const unsigned count = in.Next();
        const unsigned value = in.Next();
        if (count) {
            for (unsigned i = 0; i < count; ++i)
                out.Pixel((uint8_t)value);
            continue;
        }
        switch (value) {
            case 0:
                out.EndOfLine();
                break;
            case 1:
                out.EndOfBitmap();
                return;
            case 2: {
                const uint32_t dx = in.Next();
                const uint32_t dy = in.Next();
                out.Delta(dx, dy);
                break;
            }
            default:
                // A literal run is read only in the open row.
                if (!out.InOpenRow())
                    break;
                for (unsigned i = 0; i < value; ++i)
                    out.Pixel(in.Next());
                // Literal runs are padded to an even number of bytes. Without skipping the pad
                // byte, the pairs that follow would be read one byte out of step.
                if (value & 1)
                    in.Next();
                break;
        }
    }
}

// The format and dims must be those ImgBmpIdentify answered for the same data, and levels[0] must
// have room for the whole image with no padding between rows. The palette may be null when the
// caller does not want it.
void ImgBmpDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    ASSERTMSG(levelsProvided == 1, "levels == 1");
    ASSERT(data && bytes >= 30 && levels && format < GR_FORMATS);
    if (!data || bytes < 30 || !levels || format >= GR_FORMATS)
        return;
    const uint8_t* p = (const uint8_t*)data;
    BmpHeader h;
    const bool read = ReadHeader(p, bytes, &h);
    ASSERT(read && h.width == dims.x && h.height == dims.y && h.offBits <= bytes);
    if (!read || h.width != dims.x || h.height != dims.y || h.offBits > bytes)
        return;

    if (palette) {
        // Room for at most 256 entries is used: 64 bytes hold 16 colours, and the other 240 become
        // opaque black. Entries are stored as blue, green, red and a fourth byte that is ignored,
        // since alpha is forced to 255.
        const uint64_t room = h.PaletteRoom();
        const uint64_t entries = room / 4 < 256 ? room / 4 : 256;
        const uint8_t* entry = p + h.HeaderEnd();
        for (unsigned i = 0; i < 256; ++i, entry += 4)
            palette[i] = i < entries ? 0xFF000000 | ((uint32_t)entry[2] << 16) | ((uint32_t)entry[1] << 8) | entry[0]
                                     : 0xFF000000;
    }

    uint8_t* level = (uint8_t*)levels[0];
    const unsigned destBpp = ImgFmtGetBitsPerPixel(format) / 8;
    const unsigned sourceBpp = h.bitCount / 8;
    if (h.Rle8()) {
        ASSERTMSG(sourceBpp == 1, "sourceBpp == 1");
        ASSERTMSG(destBpp == 1, "destBpp == 1");
        if (sourceBpp == 1 && destBpp == 1)
            ImgBmpDecodeRle8(p + h.offBits, bytes - h.offBits, dims, level);
        return;
    }

    ASSERT(destBpp && destBpp <= sourceBpp);
    if (!destBpp || destBpp > sourceBpp)
        return;
    const uint64_t rowBytes = h.RowBytes();
    const uint64_t destPitch = (uint64_t)dims.x * destBpp;
    // With an image size of 0 identify could not know how many rows the file holds.
    uint64_t rows = dims.y;
    // Division tells how many whole rows are there, so a row that is only partly in the file is
    // left out as well.
    if ((bytes - h.offBits) / rowBytes < rows) {
        rows = (bytes - h.offBits) / rowBytes;
        ImgFileLog("ImgBmp").Report("pixel data holds fewer rows than the image; rows, height", rows, dims.y);
    }
    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* source = p + h.offBits + r * rowBytes;
        // The first row in the file is the bottom of the image, so it goes to the last row of the
        // level.
        uint8_t* dest = level + (dims.y - 1 - r) * destPitch;
        if (sourceBpp == destBpp) {
            MemCopy(dest, source, (size_t)destPitch);
            continue;
        }
        // Keeps the low bytes of each pixel: a 32-bit pixel read as RGB 888 gives blue, green and
        // red, and its fourth byte is dropped.
        for (uint32_t x = 0; x < dims.x; ++x, source += sourceBpp, dest += destBpp)
            MemCopy(dest, source, destBpp);
    }
}

// Encodes rows from the bottom up and stops storing at bound, so a result equal to bound means the
// data may have been cut. The row 7 7 7 7 7 1 2 3 becomes 5 7, then 0 3 1 2 3 and a pad 0, then
// the end code.
size_t ImgBmpEncodeRle8(const uint8_t* level, ImgDims dims, uint8_t* out, size_t bound) {
    size_t written = 0;
    auto put = [&](uint8_t v) {
        if (written < bound)
            out[written++] = v;
    };
    auto flush = [&](const uint8_t* literals, unsigned n) {
        // A literal run needs at least 3 pixels, because the counts 0, 1 and 2 after a zero byte
        // are the other escapes. One or two pixels go out as runs of length 1.
        if (n >= 3) {
            put(0);
            put((uint8_t)n);
            for (unsigned i = 0; i < n; ++i)
                put(literals[i]);
            if (n & 1)
                put(0);
        } else {
            for (unsigned i = 0; i < n; ++i) {
                put(1);
                put(literals[i]);
            }
        }
    };
    for (uint32_t r = 0; r < dims.y && written < bound; ++r) {
        const uint8_t* row = level + (uint64_t)(dims.y - 1 - r) * dims.x;
        const uint8_t* literals = row;
        unsigned pending = 0;
        for (uint32_t x = 0; x < dims.x;) {
            unsigned run = 1;
            while (run < 255 && x + run < dims.x && row[x + run] == row[x])
                ++run;
            // Shorter runs join the pending literals, since opening another literal run after a
            // break costs two bytes.
            if (run >= 4) {
                flush(literals, pending);
                pending = 0;
                put((uint8_t)run);
                put(row[x]);
                x += run;
                continue;
            }
            if (!pending)
                literals = row + x;
            ++x;
            // 254 is the largest even count that fits in a byte, so a full block needs no pad
            // byte.
            if (++pending == 254) {
                flush(literals, pending);
                pending = 0;
            }
        }
        flush(literals, pending);
        put(0);
        put(r + 1 == dims.y ? 1 : 0);
    }
    return written;
}

int ImgBmpEncode(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                 bool rle, TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || levelCount != 1 || !Savable(format) || !dims.x || !dims.y)
        return 0;
    const bool paletted = format == GR_FORMAT_P8;
    ASSERT(palette || !paletted);
    if (paletted && !palette)
        return 0;
    // These two formats need their masks in the file. RGB 555 and RGB 888 are what DefaultFormat
    // assumes for 16 and 24 bits, so they are saved without any.
    const bool masked = format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB565;
    const unsigned bitCount = ImgFmtGetBitsPerPixel(format);
    const unsigned bpp = bitCount / 8;
    const uint64_t headerSize =
        BMP_FILE_HEADER_BYTES + BMP_INFO_BYTES + (masked ? BMP_MASK_BYTES : 0) + (paletted ? IMG_PALETTE_BYTES : 0);
    // Uncompressed pixels start on a multiple of 4: a 54-byte header puts them at 56, a 66-byte
    // one at 68. RLE8 data follows the header directly.
    const uint64_t pixelOffset = (headerSize + 3) & ~(uint64_t)3;
    const uint64_t rowBytes = ((uint64_t)bitCount * dims.x + 31) / 32 * 4;
    const unsigned plainSize = ImgFileArrayBytes(pixelOffset + rowBytes * dims.y);
    if (!plainSize)
        return 0;
    ArrayResize(fileData, plainSize, plainSize);
    uint8_t* out = fileData->Data();
    // Header fields that are not stored below, such as the reserved ones, must read as 0;
    // ImgBmpIdentify refuses a nonzero reserved field.
    MemZero(out, (size_t)pixelOffset);

    ImgStore16(out, BMP_MAGIC);
    ImgStore32(out + OFS_INFO_SIZE, BMP_INFO_BYTES);
    ImgStore32(out + OFS_WIDTH, dims.x);
    ImgStore32(out + OFS_HEIGHT, dims.y);
    ImgStore16(out + OFS_PLANES, 1);
    ImgStore16(out + OFS_BIT_COUNT, bitCount);
    if (masked) {
        const ImgChannelMasks masks = ImgFmtGetChannelMasks(format);
        ImgStore32(out + OFS_RED_MASK, masks.red);
        ImgStore32(out + OFS_GREEN_MASK, masks.green);
        ImgStore32(out + OFS_BLUE_MASK, masks.blue);
    }
    if (paletted) {
        ImgStore32(out + OFS_COLORS_USED, 256);
        ImgStore32(out + OFS_COLORS_IMPORTANT, 256);
        uint8_t* entry = out + headerSize - IMG_PALETTE_BYTES;
        for (unsigned i = 0; i < 256; ++i, entry += 4) {
            entry[0] = (uint8_t)palette[i];
            entry[1] = (uint8_t)(palette[i] >> 8);
            entry[2] = (uint8_t)(palette[i] >> 16);
            entry[3] = 0;
        }
    }

    const uint8_t* level = (const uint8_t*)levels[0];
    uint32_t compression = masked ? BI_BITFIELDS : BI_RGB;
    uint64_t offset = pixelOffset;
    uint64_t fileSize = plainSize;
    if (rle && bpp == 1) {
        // The encoder works in the buffer of the uncompressed file, with the space after the
        // header as its bound. If it fills that space, headerSize + encoded equals plainSize, the
        // test below fails and the plain rows are written over its output.
        const size_t encoded = ImgBmpEncodeRle8(level, dims, out + headerSize, (size_t)(plainSize - headerSize));
        if (headerSize + encoded < plainSize) {
            compression = BI_RLE8;
            offset = headerSize;
            fileSize = headerSize + encoded;
        }
    }
    if (compression != BI_RLE8) {
        // A failed RLE8 attempt may have left bytes in the gap before the pixels.
        MemZero(out + headerSize, (size_t)(pixelOffset - headerSize));
        const uint64_t pitch = (uint64_t)dims.x * bpp;
        for (uint32_t r = 0; r < dims.y; ++r) {
            uint8_t* row = out + pixelOffset + r * rowBytes;
            MemCopy(row, level + (uint64_t)(dims.y - 1 - r) * pitch, (size_t)pitch);
            MemZero(row + pitch, (size_t)(rowBytes - pitch));
        }
    }
    // These fields depend on which encoding won, so they are stored last. The file size must match
    // the final array size, or ImgBmpIdentify would refuse the file.
    ImgStore32(out + OFS_FILE_SIZE, (uint32_t)fileSize);
    ImgStore32(out + OFS_OFF_BITS, (uint32_t)offset);
    ImgStore32(out + OFS_IMAGE_SIZE, (uint32_t)(fileSize - offset));
    ImgStore32(out + OFS_COMPRESSION, compression);
    ArrayResize(fileData, 0, (unsigned)fileSize);
    return 1;
}

int ImgBmpSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    return ImgBmpEncode(levels, palette, format, dims, levelCount, false, fileData);
}

// Formats other than P 8 give the same file as ImgBmpSave, because ImgBmpEncode tries RLE8 on
// one-byte pixels only.
int ImgBmpSaveRle(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                  TArray<uint8_t>* fileData) {
    return ImgBmpEncode(levels, palette, format, dims, levelCount, true, fileData);
}
