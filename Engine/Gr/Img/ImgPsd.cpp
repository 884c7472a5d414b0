// ImgPsd: the flattened image of Photoshop documents with 8 bits per channel in
// greyscale, indexed and RGB modes, stored raw or PackBits-compressed, read and
// written (uncompressed); and the "raw" writer, which stores level 0 as it lies in
// memory.
//
// Guarantees:
// - Identify reads the 26 bytes of the header only and accepts only dims whose chain
//   can be allocated and which the file's size could describe (raw, or in PackBits
//   packets of 128 bytes); every offset after it is formed in 64 bits.
// - Decode never reads outside the data nor writes outside the level: sections, a
//   count table or planes that reach past the data are logged once and decoding stops
//   there; PackBits rows that decode long are cut at the row's end, short ones leave
//   the rest of the row; a palette the document lacks stays 0xFF000000.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

constexpr size_t PSD_HEADER_BYTES = 26;
constexpr uint32_t PSD_PALETTE_BYTES = 768;
constexpr unsigned PSD_MAX_PLANES = 4;

enum : uint32_t {
    PSD_MODE_GREY = 1,
    PSD_MODE_INDEXED = 2,
    PSD_MODE_RGB = 3,
    PSD_COMP_RAW = 0,
    PSD_COMP_RLE = 1,
};

uint32_t Be16(const uint8_t* p) {
    return ((uint32_t)p[0] << 8) | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

struct PsdHeader {
    unsigned channels;
    unsigned format;
    ImgDims dims;
};

bool ReadHeader(const uint8_t* p, size_t bytes, PsdHeader* h) {
    if (!p || bytes < PSD_HEADER_BYTES || p[0] != '8' || p[1] != 'B' || p[2] != 'P' || p[3] != 'S')
        return false;
    if (Be16(p + 4) != 1 || Be16(p + 22) != 8)
        return false;
    h->channels = Be16(p + 12);
    h->dims = ImgDims{Be32(p + 18), Be32(p + 14)};
    // A document without a plane has nothing to read.
    if (!h->channels)
        return false;
    switch (Be16(p + 24)) {
        case PSD_MODE_GREY:
            h->format = GR_FORMAT_L8;
            break;
        case PSD_MODE_INDEXED:
            if (h->channels != 1)
                return false;
            h->format = GR_FORMAT_P8;
            break;
        case PSD_MODE_RGB:
            if (h->channels < 3)
                return false;
            h->format = h->channels == 3 ? GR_FORMAT_RGB888 : GR_FORMAT_ARGB8888;
            break;
        default:
            return false;
    }
    return ImgFileDimsFit(h->format, h->dims, false);
}

// The pixel byte plane j goes to: red, green, blue, alpha of colour formats; the one
// byte of 8-bit formats.
unsigned PlaneByte(unsigned format, unsigned plane) {
    if (ImgFmtGetBitsPerPixel(format) == 8)
        return 0;
    static const unsigned s_bytes[PSD_MAX_PLANES] = {2, 1, 0, 3};
    return s_bytes[plane];
}

// A PackBits row from [at, end) into width bytes every `stride` bytes; true when the
// packets end exactly at `end` having made exactly `width` bytes.
bool DecodePackBitsRow(const uint8_t* p, uint64_t at, uint64_t end, uint8_t* out, uint32_t width, unsigned stride) {
    uint64_t x = 0;
    while (at < end) {
        const unsigned h = p[at++];
        if (h < 128) {
            for (unsigned n = 0; n <= h; ++n, ++at) {
                if (at >= end)
                    return false;
                if (x < width)
                    out[x * stride] = p[at];
                ++x;
            }
        } else if (h > 128) {
            if (at >= end)
                return false;
            const uint8_t value = p[at++];
            for (unsigned n = 0; n < 257 - h; ++n, ++x)
                if (x < width)
                    out[x * stride] = value;
        }
    }
    return x == width;
}

bool PsdSavable(unsigned format) {
    return format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_RGB888 || format == GR_FORMAT_L8 ||
           format == GR_FORMAT_P8;
}

} // namespace

int ImgPsdIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    PsdHeader h;
    if (!ReadHeader((const uint8_t*)data, bytes, &h))
        return 0;
    // The fewest bytes after the header that can describe the planes read: three
    // section lengths, the compression word, then either the raw planes or a count
    // table of every row of every channel and PackBits rows of 128 bytes a packet.
    const uint64_t planes = h.channels < ImgFmtGetBitsPerPixel(h.format) / 8 ? h.channels
                                                                              : ImgFmtGetBitsPerPixel(h.format) / 8;
    const uint64_t raw = planes * h.dims.x * h.dims.y;
    const uint64_t packed =
        (uint64_t)h.channels * h.dims.y * 2 + planes * h.dims.y * 2 * (((uint64_t)h.dims.x + 127) / 128);
    if (!ImgFileDataDescribes("ImgPsd", h.dims, bytes - PSD_HEADER_BYTES, 14 + (raw < packed ? raw : packed)))
        return 0;
    *format = h.format;
    *dims = h.dims;
    *levelsProvided = 1;
    return 1;
}

void ImgPsdDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette) {
    ASSERTMSG(levelsProvided == 1, "levels == 1");
    const uint8_t* p = (const uint8_t*)data;
    PsdHeader h;
    const bool read = levels && ReadHeader(p, bytes, &h);
    ASSERT(read && h.format == format && h.dims.x == dims.x && h.dims.y == dims.y);
    if (!read || h.format != format || h.dims.x != dims.x || h.dims.y != dims.y)
        return;
    ImgFileLog log("ImgPsd");
    if (palette)
        for (unsigned n = 0; n < 256; ++n)
            palette[n] = 0xFF000000;

    // Colour-mode data, image resources and layers, each a length and its bytes.
    uint64_t at = PSD_HEADER_BYTES;
    uint64_t sectionStart[3];
    for (unsigned s = 0; s < 3; ++s) {
        if (at + 4 > bytes) {
            log.Report("section length lies past the data; offset, bytes", at, bytes);
            return;
        }
        sectionStart[s] = at + 4;
        at += 4 + (uint64_t)Be32(p + at);
    }
    if (palette) {
        const uint32_t colorModeLength = Be32(p + PSD_HEADER_BYTES);
        if (colorModeLength != PSD_PALETTE_BYTES || sectionStart[0] + PSD_PALETTE_BYTES > bytes) {
            log.Report("colour-mode data is no palette; length, bytes", colorModeLength, bytes);
        } else {
            const uint8_t* table = p + sectionStart[0];
            for (unsigned n = 0; n < 256; ++n)
                palette[n] = 0xFF000000 | ((uint32_t)table[n] << 16) | ((uint32_t)table[256 + n] << 8) | table[512 + n];
        }
    }
    if (at + 2 > bytes) {
        log.Report("image data lies past the data; offset, bytes", at, bytes);
        return;
    }
    const uint32_t compression = Be16(p + at);
    at += 2;
    if (compression != PSD_COMP_RAW && compression != PSD_COMP_RLE)
        log.Report("compression is neither raw nor PackBits; read as PackBits", compression, at);

    uint8_t* level = (uint8_t*)levels[0];
    const unsigned stride = ImgFmtGetBitsPerPixel(format) / 8;
    const unsigned planes = h.channels < stride ? h.channels : stride;
    const uint64_t planeBytes = (uint64_t)dims.x * dims.y;
    if (compression == PSD_COMP_RAW) {
        for (unsigned j = 0; j < planes; ++j) {
            const uint64_t start = at + j * planeBytes;
            if (start + planeBytes > bytes) {
                log.Report("plane lies past the data; plane, bytes", j, bytes);
                return;
            }
            uint8_t* out = level + PlaneByte(format, j);
            for (uint64_t i = 0; i < planeBytes; ++i)
                out[i * stride] = p[start + i];
        }
        return;
    }

    // The count table holds a row count for every row of every channel of the file.
    const uint64_t rows = (uint64_t)h.channels * dims.y;
    if (at + 2 * rows > bytes) {
        log.Report("PackBits count table lies past the data; rows, bytes", rows, bytes);
        return;
    }
    uint64_t rowAt = at + 2 * rows;
    for (unsigned j = 0; j < planes; ++j) {
        uint8_t* out = level + PlaneByte(format, j);
        for (uint32_t y = 0; y < dims.y; ++y) {
            const uint64_t count = Be16(p + at + 2 * ((uint64_t)j * dims.y + y));
            uint64_t rowEnd = rowAt + count;
            if (rowEnd > bytes) {
                log.Report("PackBits row lies past the data; offset, bytes", rowAt, bytes);
                rowEnd = bytes;
            }
            if (rowAt < rowEnd &&
                !DecodePackBitsRow(p, rowAt, rowEnd, out + (uint64_t)y * dims.x * stride, dims.x, stride))
                log.Report("PackBits row does not make one row; plane, row", j, y);
            if (rowEnd >= bytes && y + 1 < dims.y) {
                log.Report("PackBits data ends early; plane, row", j, y);
                return;
            }
            rowAt = rowEnd;
        }
    }
}

int ImgPsdSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || levelCount != 1 || !PsdSavable(format) || !dims.x || !dims.y)
        return 0;
    const bool paletted = format == GR_FORMAT_P8;
    if (paletted && !palette)
        return 0;
    const unsigned stride = ImgFmtGetBitsPerPixel(format) / 8;
    const uint64_t planeBytes = (uint64_t)dims.x * dims.y;
    const unsigned size = ImgFileArrayBytes(40 + planeBytes * stride + (paletted ? PSD_PALETTE_BYTES : 0));
    if (!size)
        return 0;
    ArrayResize(fileData, size, size);
    uint8_t* out = fileData->Data();
    MemZero(out, PSD_HEADER_BYTES);
    out[0] = '8';
    out[1] = 'B';
    out[2] = 'P';
    out[3] = 'S';
    PutBe16(out + 4, 1);
    PutBe16(out + 12, stride);
    PutBe32(out + 14, dims.y);
    PutBe32(out + 18, dims.x);
    PutBe16(out + 22, 8);
    PutBe16(out + 24, format == GR_FORMAT_L8 ? PSD_MODE_GREY : paletted ? PSD_MODE_INDEXED : PSD_MODE_RGB);
    uint64_t at = PSD_HEADER_BYTES;
    PutBe32(out + at, paletted ? PSD_PALETTE_BYTES : 0);
    at += 4;
    if (paletted) {
        for (unsigned n = 0; n < 256; ++n) {
            out[at + n] = (uint8_t)(palette[n] >> 16);
            out[at + 256 + n] = (uint8_t)(palette[n] >> 8);
            out[at + 512 + n] = (uint8_t)palette[n];
        }
        at += PSD_PALETTE_BYTES;
    }
    MemZero(out + at, 10); // no resources, no layers, raw data
    at += 10;
    const uint8_t* level = (const uint8_t*)levels[0];
    for (unsigned j = 0; j < stride; ++j) {
        const uint8_t* in = level + PlaneByte(format, j);
        for (uint64_t i = 0; i < planeBytes; ++i)
            out[at++] = in[i * stride];
    }
    return 1;
}

int ImgRawSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData) {
    ASSERT(levels && fileData);
    if (!levels || !fileData || levelCount != 1 || format >= GR_FORMATS ||
        (ImgFmtClassify(format) & IMG_FMT_PALETTED) || !dims.x || !dims.y)
        return 0;
    // Block formats are written in whole blocks, as the level lies in memory.
    const unsigned size = ImgFileArrayBytes(ImgCalcFormatLevelSize(format, dims, 0));
    if (!size)
        return 0;
    ArrayResize(fileData, size, size);
    MemCopy(fileData->Data(), levels[0], size);
    return 1;
}
