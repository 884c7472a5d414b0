// ImgTga: Truevision TGA files of one level: colour-mapped, true-colour and greyscale
// images, plain or run-length encoded, with the optional version-2 footer. The writer
// always tries run-length encoding and keeps it when it is smaller.
//
// Guarantees:
// - Identify reads only the bytes it is given; it accepts plain pixel data only when
//   all of it lies before the footer's areas, encoded data only when it holds at least
//   one packet of 128 pixels for every 128 pixels of the image, and only dims whose
//   chain can be allocated.
// - Decode never reads past the pixel data's end nor writes outside the level: every
//   run-length packet is cut to the pixels left in the image, and encoded data that
//   ends early is logged once and leaves the rest of the level as it was.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

#include <cstring>

namespace {

constexpr size_t TGA_HEADER_BYTES = 18;
constexpr size_t TGA_FOOTER_BYTES = 26;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE."; // with its terminating zero: 18 bytes
// HasFooter compares and ImgTgaSave writes the zero as well, so a file whose last byte is not zero
// has no footer here.
constexpr size_t TGA_SIGNATURE_BYTES = sizeof(TGA_SIGNATURE);
static_assert(TGA_SIGNATURE_BYTES == 18, "the footer's signature is 18 bytes");

// The first three values are the low three bits of the image type and TGA_TYPE_RLE is a flag on
// top of them: type 10 is encoded true colour. The low seven bits of a packet header hold the
// pixel count minus one, hence the maximum of 128.
enum : unsigned {
    TGA_TYPE_MAPPED = 1,
    TGA_TYPE_TRUE_COLOR = 2,
    TGA_TYPE_GREY = 3,
    TGA_TYPE_RLE = 0x8,
    TGA_DESC_ALPHA_BITS = 0x0F,
    TGA_DESC_RIGHT_TO_LEFT = 0x10,
    TGA_DESC_TOP_TO_BOTTOM = 0x20,
    TGA_PACKET_RUN = 0x80,
    TGA_PACKET_MAX = 128,
};

// The 8- and 16-bit file fields are widened to 32 bits, so a sum such as mapFirst + mapLength
// cannot wrap. Bytes 8 to 11 of the header, the image origin, are not kept.
struct TgaHeader {
    uint32_t idLength;
    uint32_t mapType;
    uint32_t imageType;
    uint32_t mapFirst;
    uint32_t mapLength;
    uint32_t mapEntryBits;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t descriptor;

    bool HasMap() const { return mapType & 1; }
    bool Encoded() const { return imageType & TGA_TYPE_RLE; }
    // Entries take whole bytes, so a 15-bit entry counts as 2; 256 entries of 24 bits make 768
    // bytes.
    uint64_t MapBytes() const { return HasMap() ? (uint64_t)mapLength * ((mapEntryBits + 7) / 8) : 0; }
    // A map is stepped over whatever the image type, even when the pixels do not index it. With a
    // 10-byte id and a 768-byte map the pixels start at 18 + 10 + 768 = 796.
    uint64_t PixelStart() const { return TGA_HEADER_BYTES + idLength + MapBytes(); }
    unsigned BytesPerPixel() const { return (depth + 7) / 8; }
};

// The caller must have checked that TGA_HEADER_BYTES bytes are there. Fields are picked out by
// offset because the 16-bit ones at 3 and 5 are not aligned.
TgaHeader ReadHeader(const uint8_t* p) {
    TgaHeader h;
    h.idLength = p[0];
    h.mapType = p[1];
    h.imageType = p[2];
    h.mapFirst = ImgLoad16(p + 3);
    h.mapLength = ImgLoad16(p + 5);
    h.mapEntryBits = p[7];
    h.width = ImgLoad16(p + 12);
    h.height = ImgLoad16(p + 14);
    h.depth = p[16];
    h.descriptor = p[17];
    return h;
}

// The signature has to be the very last bytes of the data. A true result also promises more than
// 26 bytes, which callers rely on when they subtract TGA_FOOTER_BYTES.
bool HasFooter(const uint8_t* p, size_t bytes) {
    if (bytes <= TGA_FOOTER_BYTES)
        return false;
    const uint8_t* signature = p + bytes - TGA_SIGNATURE_BYTES;
    for (size_t i = 0; i < TGA_SIGNATURE_BYTES; ++i) {
        uint8_t c = signature[i];
        // Only the file's letters are folded, as the constant is already upper case; a signature
        // in mixed case therefore matches too.
        if (c >= 'a' && c <= 'z')
            c = (uint8_t)(c - 'a' + 'A');
        if (c != (uint8_t)TGA_SIGNATURE[i])
            return false;
    }
    return true;
}

// Format of a header, GR_FORMATS when the library has none for it.
unsigned FormatOf(const TgaHeader& h) {
    const unsigned alphaBits = h.descriptor & TGA_DESC_ALPHA_BITS;
    // Masking with 7 drops the run-length flag, so types 2 and 10 give the same format.
    switch (h.imageType & 7) {
        case TGA_TYPE_MAPPED:
            return GR_FORMAT_P8;
        case TGA_TYPE_TRUE_COLOR:
        case TGA_TYPE_GREY:
            switch (h.depth) {
                case 8:
                    // Grey and alpha-only images look alike except for the descriptor's alpha
                    // count; ImgTgaSave writes that count, so the two can be told apart on
                    // reading.
                    return alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
                case 15:
                    return GR_FORMAT_RGB555;
                case 16:
                    return alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
                case 24:
                    return GR_FORMAT_RGB888;
                case 32:
                    return GR_FORMAT_ARGB8888;
            }
    }
    return GR_FORMATS;
}

// Where the pixel data of an identified file ends: before the footer and its areas.
uint64_t PixelEnd(const uint8_t* p, size_t bytes) {
    if (!HasFooter(p, bytes))
        return bytes;
    // A zero offset means the area is absent, and an offset at or past the footer is ignored. With
    // 1000 bytes the footer starts at 974; an extension area at 900 and no developer area give an
    // end of 900.
    const uint64_t footer = bytes - TGA_FOOTER_BYTES;
    const uint64_t extension = ImgLoad32(p + footer);
    const uint64_t developer = ImgLoad32(p + footer + 4);
    uint64_t end = footer;
    if (extension && extension < end)
        end = extension;
    if (developer && developer < end)
        end = developer;
    return end;
}

// Widens a 5-bit field by repeating its top bits.
uint32_t Widen5(uint32_t v) {
    // Full range maps to full range: 31 gives 248 | 7 = 255 and 0 stays 0, while 16 gives 128 | 4
    // = 132. A plain shift would stop at 248.
    return (v << 3) | (v >> 2);
}

// Walks the level in the order pixels are stored, whatever the file's row order.
class PixelCursor {
public:
    PixelCursor(uint8_t* level, ImgDims dims, unsigned bytesPerPixel, uint32_t descriptor)
        : m_level(level), m_dims(dims), m_bpp(bytesPerPixel), m_topDown(descriptor & TGA_DESC_TOP_TO_BOTTOM),
          m_rightToLeft(descriptor & TGA_DESC_RIGHT_TO_LEFT), m_left((uint64_t)dims.x * dims.y) {
        StartRow();
    }
    uint64_t Left() const { return m_left; }
    // Writes one pixel and moves on; the caller checks Left() first.
    void Put(const uint8_t* pixel) {
        // The pixel's bytes are copied unchanged; no channel is reordered on the way into the
        // level.
        std::memcpy(m_dest, pixel, m_bpp);
        --m_left;
        if (++m_column == m_dims.x) {
            m_column = 0;
            ++m_row;
            // After the last pixel m_row equals dims.y, and a bottom-up row number would wrap
            // below zero, so no further row is started.
            if (m_left)
                StartRow();
        } else {
            m_dest += m_step;
        }
    }

private:
    // Example for 4 x 3 pixels of 3 bytes, pitch 12: a bottom-up file starts at row 2, offset 24.
    // If it also runs right to left, it starts 9 bytes further on, at 33, and steps by -3.
    void StartRow() {
        const uint64_t pitch = (uint64_t)m_dims.x * m_bpp;
        const uint64_t row = m_topDown ? m_row : m_dims.y - 1 - m_row;
        m_dest = m_level + row * pitch + (m_rightToLeft ? pitch - m_bpp : 0);
        // The cast comes before the minus sign; negating the unsigned m_bpp would give a huge
        // positive step where pointers are 64 bits wide.
        m_step = m_rightToLeft ? -(ptrdiff_t)m_bpp : (ptrdiff_t)m_bpp;
    }

    uint8_t* m_level;
    ImgDims m_dims;
    unsigned m_bpp;
    bool m_topDown;
    bool m_rightToLeft;
    // Pixels still to be written in the whole image, not in the row; Decode cuts packets to this
    // number.
    uint64_t m_left;
    uint32_t m_column = 0;
    uint32_t m_row = 0;
    uint8_t* m_dest = nullptr;
    ptrdiff_t m_step = 0;
};

// ---- run-length encoding -------------------------------------------------------------
// Encodes `count` pixels (bottom row first) into out[0 .. bound); the bytes written, or
// bound + 1 when the encoding would not fit.
uint64_t EncodeRle(const uint8_t* level, ImgDims dims, unsigned bpp, uint8_t* out, uint64_t bound) {
    // Greedy encoding in one pass: two equal neighbours already make a run, everything else joins
    // a literal packet. One-byte pixels A A A B C become 82 A 01 B C in hex. Packets may cross row
    // ends, since pixels are addressed by stored order.
    const uint64_t pitch = (uint64_t)dims.x * bpp;
    const uint64_t count = (uint64_t)dims.x * dims.y;
    // Pixel i in stored order: rows from the bottom.
    auto pixel = [&](uint64_t i) { return level + (dims.y - 1 - i / dims.x) * pitch + (i % dims.x) * bpp; };
    uint64_t written = 0;
    uint64_t literalHead = 0; // offset of the open literal packet's header
    unsigned literalCount = 0;
    for (uint64_t i = 0; i < count;) {
        const uint8_t* current = pixel(i);
        if (i + 1 < count && !std::memcmp(current, pixel(i + 1), bpp)) {
            // A run closes the open literal packet; its header needs no last touch because it was
            // brought up to date with every pixel.
            literalCount = 0;
            uint64_t run = 2;
            while (run < TGA_PACKET_MAX && i + run < count && !std::memcmp(current, pixel(i + run), bpp))
                ++run;
            // Space is checked before each write, so nothing lands at or past out + bound.
            if (written + 1 + bpp > bound)
                return bound + 1;
            out[written] = (uint8_t)(TGA_PACKET_RUN + run - 1);
            std::memcpy(out + written + 1, current, bpp);
            written += 1 + bpp;
            i += run;
            continue;
        }
        if (!literalCount) {
            if (written + 1 > bound)
                return bound + 1;
            // The header byte is reserved now and filled in as literals arrive.
            literalHead = written++;
        }
        if (written + bpp > bound)
            return bound + 1;
        std::memcpy(out + written, current, bpp);
        written += bpp;
        // This stores the count before it is raised, which is the pixels so far minus one, as the
        // packet format wants.
        out[literalHead] = (uint8_t)literalCount;
        // A full packet has header 127, and the next literal opens a new one. Without the reset
        // the header would reach 0x80 and read as a run.
        if (++literalCount == TGA_PACKET_MAX)
            literalCount = 0;
        ++i;
    }
    return written;
}

bool Savable(unsigned format) {
    switch (format) {
        case GR_FORMAT_ARGB8888:
        case GR_FORMAT_ARGB1555:
        case GR_FORMAT_RGB888:
        case GR_FORMAT_RGB555:
        case GR_FORMAT_L8:
        case GR_FORMAT_A8:
        case GR_FORMAT_P8:
            return true;
    }
    return false;
}

} // namespace

// Returns 1 with all three outputs set, or 0 with none of them touched.
int ImgTgaIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    const uint8_t* p = (const uint8_t*)data;
    if (!p || bytes < TGA_HEADER_BYTES)
        return 0;
    const TgaHeader h = ReadHeader(p);
    switch (h.imageType & 7) {
        case TGA_TYPE_MAPPED:
            if (!h.HasMap() || h.depth != 8)
                return 0;
            break;
        case TGA_TYPE_TRUE_COLOR:
            if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
                return 0;
            break;
        case TGA_TYPE_GREY:
            if (h.depth != 8)
                return 0;
            break;
        default:
            return 0;
    }
    const unsigned alphaBits = h.descriptor & TGA_DESC_ALPHA_BITS;
    if (alphaBits > h.depth || alphaBits > 8)
        return 0;
    // For depth 16 an alpha count of 1 selects ARGB1555 in FormatOf; for 15 and 24 it makes no
    // difference to the format.
    if ((h.depth == 15 || h.depth == 16 || h.depth == 24) && alphaBits > 1)
        return 0;
    // The map is checked for every image type that carries one, because PixelStart depends on its
    // size. First entry 16 with 240 entries just fits the 256 of a palette; 241 would not.
    if (h.HasMap()) {
        if (!h.mapLength || h.mapFirst + h.mapLength > 256)
            return 0;
        if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32)
            return 0;
    }
    // For encoded data this is only where the packets start; whether there are enough of them is
    // judged further down.
    uint64_t minimum = h.PixelStart();
    if (!h.Encoded())
        minimum += (uint64_t)h.width * h.height * h.BytesPerPixel();
    if (bytes < minimum)
        return 0;
    // Areas named by the footer must not begin inside the header, map or plain pixels. A 100 x 100
    // image of 24 bits without id or map needs 30018 bytes, so a developer offset of 30000 is
    // refused. This is what lets Decode expect all plain pixels before PixelEnd.
    if (HasFooter(p, bytes)) {
        const uint64_t footer = bytes - TGA_FOOTER_BYTES;
        const uint64_t extension = ImgLoad32(p + footer);
        const uint64_t developer = ImgLoad32(p + footer + 4);
        if (bytes < minimum + TGA_FOOTER_BYTES || extension >= bytes || developer >= bytes)
            return 0;
        if ((extension && extension < minimum) || (developer && developer < minimum))
            return 0;
    }
    const unsigned fileFormat = FormatOf(h);
    const ImgDims fileDims = {h.width, h.height};
    if (fileFormat >= GR_FORMATS || !ImgFileDimsFit(fileFormat, fileDims, false))
        return 0;
    // A packet describes at most 128 pixels, with its header byte and one pixel.
    if (h.Encoded()) {
        const uint64_t end = PixelEnd(p, bytes);
        const uint64_t data = end > h.PixelStart() ? end - h.PixelStart() : 0;
        // Rounded up: 300 pixels need (300 + 127) / 128 = 3 packets, which at 3 bytes per pixel is
        // at least 12 bytes.
        const uint64_t packets = ((uint64_t)h.width * h.height + TGA_PACKET_MAX - 1) / TGA_PACKET_MAX;
        if (!ImgFileDataDescribes("ImgTga", fileDims, data, packets * (1 + h.BytesPerPixel())))
            return 0;
    }
    *format = fileFormat;
    *dims = fileDims;
    *levelsProvided = 1;
    return 1;
}

// Once the arguments pass, all 256 entries are set, even if the map turns out to be absent or cut
// short.
void ImgTgaReadColorMap(const void* data, size_t bytes, uint32_t* palette) {
    ASSERT(data && bytes >= TGA_HEADER_BYTES && palette);
    if (!data || bytes < TGA_HEADER_BYTES || !palette)
        return;
    const uint8_t* p = (const uint8_t*)data;
    const TgaHeader h = ReadHeader(p);
    // Entries outside the file's map range stay opaque black, so a pixel index the map does not
    // cover still has a defined colour.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000;
    if (!h.HasMap())
        return;
    const unsigned entryBytes = (h.mapEntryBits + 7) / 8;
    const uint64_t start = TGA_HEADER_BYTES + h.idLength;
    ASSERTMSG(start + h.MapBytes() <= bytes, "offset + mapBytes <= bytes");
    if (start + h.MapBytes() > bytes)
        return;
    // The second condition keeps writes inside the palette even for a header that did not go
    // through ImgTgaIdentify.
    for (unsigned i = 0; i < h.mapLength && h.mapFirst + i < 256; ++i) {
        const uint8_t* entry = p + start + (uint64_t)i * entryBytes;
        uint32_t color;
        switch (h.mapEntryBits) {
            case 15:
            case 16: {
                const uint32_t v = ImgLoad16(entry);
                color = (Widen5((v >> 10) & 31) << 16) | (Widen5((v >> 5) & 31) << 8) | Widen5(v & 31);
                // A 15-bit entry is opaque; a 16-bit one takes its alpha from the top bit. At 16
                // bits 0xFC00 becomes 0xFFFF0000 and 0x7C00 becomes 0x00FF0000.
                color |= h.mapEntryBits == 15 || (v & 0x8000) ? 0xFF000000 : 0;
                break;
            }
            case 24:
                // The file stores blue, green, red, in that order.
                color = 0xFF000000 | ((uint32_t)entry[2] << 16) | ((uint32_t)entry[1] << 8) | entry[0];
                break;
            case 32:
                color = ImgLoad32(entry);
                break;
            default:
                ASSERT_UNREACHABLE("No valid case for switch variable 'depth'");
                return;
        }
        palette[h.mapFirst + i] = color;
    }
}

// Only levels[0] is written. Nothing is returned: encoded data that ends early shows up only in
// the log.
void ImgTgaDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    ASSERTMSG(levelsProvided == 1, "levels == 1");
    ASSERT(data && bytes >= TGA_HEADER_BYTES && levels && format < GR_FORMATS);
    if (!data || bytes < TGA_HEADER_BYTES || !levels || format >= GR_FORMATS)
        return;
    const uint8_t* p = (const uint8_t*)data;
    const TgaHeader h = ReadHeader(p);
    // The level was sized by the caller's format and dims, so the header must agree with them
    // before anything is written. Depth is compared in whole bytes, which lets a 15-bit file count
    // as 16 bits per pixel.
    ASSERT(h.width == dims.x && h.height == dims.y && h.BytesPerPixel() * 8 == ImgFmtGetBitsPerPixel(format));
    if (h.width != dims.x || h.height != dims.y || h.BytesPerPixel() * 8 != ImgFmtGetBitsPerPixel(format))
        return;
    if (palette)
        ImgTgaReadColorMap(data, bytes, palette);

    const unsigned bpp = h.BytesPerPixel();
    uint64_t offset = h.PixelStart();
    const uint64_t end = PixelEnd(p, bytes);
    PixelCursor cursor((uint8_t*)levels[0], dims, bpp, h.descriptor);

    if (!h.Encoded()) {
        const uint64_t pixelBytes = (uint64_t)dims.x * dims.y * bpp;
        // This one test covers the whole loop below, which then needs no check per pixel.
        ASSERTMSG(offset + pixelBytes <= end, "offset + dims.y * bytesPerScanLine <= termOffset");
        if (offset + pixelBytes > end)
            return;
        while (cursor.Left()) {
            cursor.Put(p + offset);
            offset += bpp;
        }
        return;
    }

    // Packets run on across row ends, but never past the last pixel of the image.
    ImgFileLog log("ImgTga");
    while (cursor.Left()) {
        if (offset >= end) {
            log.Report("run-length data ends before the image; pixels left, data end", cursor.Left(), end);
            return;
        }
        // Header 0x84 is a run of 5 pixels followed by one stored pixel; 0x04 is a literal packet
        // followed by 5 stored pixels.
        const unsigned head = p[offset++];
        uint64_t count = (head & 0x7F) + 1;
        if (count > cursor.Left())
            count = cursor.Left();
        if (head & TGA_PACKET_RUN) {
            // At least one byte was left before the header was read, so offset is at most end and
            // the subtraction cannot wrap.
            if (end - offset < bpp) {
                log.Report("run packet is cut short at offset; data end", offset, end);
                return;
            }
            for (uint64_t i = 0; i < count; ++i)
                cursor.Put(p + offset);
            // The repeated pixel is stored once, so the offset moves on once, after the loop.
            offset += bpp;
        } else {
            for (uint64_t i = 0; i < count; ++i) {
                // Testing pixel by pixel keeps the whole pixels that come before the cut.
                if (end - offset < bpp) {
                    log.Report("literal packet is cut short at offset; data end", offset, end);
                    return;
                }
                cursor.Put(p + offset);
                offset += bpp;
            }
        }
    }
}

// Each return of 0 comes before the first resize, so a failed save leaves fileData as it was.
int ImgTgaSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || levelCount != 1 || !Savable(format))
        return 0;
    // The header holds 16-bit sides.
    if (!dims.x || !dims.y || dims.x > 0xFFFF || dims.y > 0xFFFF)
        return 0;
    const bool mapped = format == GR_FORMAT_P8;
    ASSERT(palette || !mapped);
    if (mapped && !palette)
        return 0;
    const unsigned bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    const unsigned bpp = bitsPerPixel / 8;
    // Map entries take a fourth byte only when the palette has alpha to keep; otherwise 256 bytes
    // are saved.
    const unsigned mapEntryBits = mapped ? (ImgPalHasAlpha(palette) ? 32 : 24) : 0;
    const uint64_t mapBytes = mapped ? 256 * (mapEntryBits / 8) : 0;
    const uint64_t pixelBytes = (uint64_t)dims.x * dims.y * bpp;
    const uint64_t pixelStart = TGA_HEADER_BYTES + mapBytes;
    // Room is made for the plain image, the largest outcome, since EncodeRle is bounded by the
    // plain size. The last resize cuts off what encoding saved.
    const unsigned size = ImgFileArrayBytes(pixelStart + pixelBytes + TGA_FOOTER_BYTES);
    if (!size)
        return 0;
    ArrayResize(fileData, size, size);
    uint8_t* out = fileData->Data();
    // Fields not set below must be zero: the id length, the first map entry and the image origin.
    MemZero(out, TGA_HEADER_BYTES);

    unsigned imageType = mapped ? TGA_TYPE_MAPPED : (bitsPerPixel == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUE_COLOR);
    out[1] = mapped ? 1 : 0;
    if (mapped) {
        ImgStore16(out + 5, 256);
        out[7] = (uint8_t)mapEntryBits;
        uint8_t* entry = out + TGA_HEADER_BYTES;
        for (unsigned i = 0; i < 256; ++i) {
            entry[0] = (uint8_t)palette[i];
            entry[1] = (uint8_t)(palette[i] >> 8);
            entry[2] = (uint8_t)(palette[i] >> 16);
            if (mapEntryBits == 32)
                entry[3] = (uint8_t)(palette[i] >> 24);
            entry += mapEntryBits / 8;
        }
    }
    ImgStore16(out + 12, dims.x);
    ImgStore16(out + 14, dims.y);
    out[16] = (uint8_t)bitsPerPixel;
    // Both direction bits stay clear, which declares rows from the bottom and pixels from the
    // left, the order in which EncodeRle and the plain copy store them.
    out[17] = (uint8_t)(mapped ? 8 : ImgFmtGetAlphaBits(format));

    const uint8_t* level = (const uint8_t*)levels[0];
    const uint64_t encoded = EncodeRle(level, dims, bpp, out + pixelStart, pixelBytes);
    uint64_t pixelEnd;
    // A tie goes to plain data, as does the bound + 1 of an encoding that did not fit. The copy
    // then overwrites whatever EncodeRle left behind.
    if (encoded < pixelBytes) {
        imageType |= TGA_TYPE_RLE;
        pixelEnd = pixelStart + encoded;
    } else {
        const uint64_t pitch = (uint64_t)dims.x * bpp;
        for (uint32_t r = 0; r < dims.y; ++r)
            MemCopy(out + pixelStart + r * pitch, level + (uint64_t)(dims.y - 1 - r) * pitch, (size_t)pitch);
        pixelEnd = pixelStart + pixelBytes;
    }
    // The type is stored this late because the run-length flag is known only after encoding.
    out[2] = (uint8_t)imageType;
    // Two zero offsets say there is no extension or developer area, so PixelEnd stops at the
    // footer itself.
    MemZero(out + pixelEnd, 8);
    MemCopy(out + pixelEnd + 8, TGA_SIGNATURE, TGA_SIGNATURE_BYTES);
    ArrayResize(fileData, 0, (unsigned)(pixelEnd + TGA_FOOTER_BYTES));
    return 1;
}
