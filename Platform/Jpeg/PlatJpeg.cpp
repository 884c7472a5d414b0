// PlatJpeg: the GDI+ stand-in and its baseline JPEG encoder.
//
// The encoder works on 8 x 8 blocks of Y, Cb and Cr at full resolution (no chroma
// subsampling); blocks at the right and bottom edges repeat the last column and row.
// The forward DCT is the separable cosine sum in double precision, so every run gives
// the same bytes. The file is SOI, JFIF APP0, the two quantisation tables, SOF0, the
// four Huffman tables, SOS, the entropy-coded data (0xFF bytes stuffed) and EOI.
#include "Platform/Jpeg/PlatJpeg.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// ---- tables of the standard's examples ---------------------------------------------------
constexpr uint8_t s_zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Natural (row-major) order.
constexpr uint8_t s_lumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t s_chromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The values are listed in code order, shortest codes first, and their number must equal the sum
// of the counts.
struct HuffSpec {
    uint8_t counts[16]; // codes of lengths 1 to 16
    const uint8_t* values;
    unsigned valueCount;
};

constexpr uint8_t s_dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// An AC symbol holds the number of zeros skipped in its high four bits and the bit size of the
// next coefficient in its low four. 0x00 ends a block and 0xF0 stands for sixteen zeros.
constexpr uint8_t s_acLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t s_acChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr HuffSpec s_dcLuma = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, s_dcValues, 12};
constexpr HuffSpec s_dcChroma = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, s_dcValues, 12};
constexpr HuffSpec s_acLuma = {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, s_acLumaValues, 162};
constexpr HuffSpec s_acChroma = {{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, s_acChromaValues, 162};

// HuffTable reads one value per code, so counts adding up to more than the list would run past its
// end. For s_dcLuma the sum is 1 + 5 + 6 = 12.
constexpr bool CountsMatch(const HuffSpec& spec) {
    unsigned total = 0;
    for (uint8_t c : spec.counts)
        total += c;
    return total == spec.valueCount;
}
static_assert(CountsMatch(s_dcLuma) && CountsMatch(s_dcChroma) && CountsMatch(s_acLuma) && CountsMatch(s_acChroma),
              "every Huffman table lists as many values as it has codes");

struct HuffCode {
    uint16_t code;
    uint8_t length;
};

// Canonical codes by value.
struct HuffTable {
    HuffCode byValue[256] = {};
    // Codes count upwards within a length and double on the way to the next. For s_dcLuma, value 0
    // gets 00; the counter goes from 1 to 2, so values 1 to 5 get 010 to 110; then 7 becomes 14
    // and value 6 gets 1110.
    explicit HuffTable(const HuffSpec& spec) {
        unsigned code = 0, k = 0;
        for (unsigned length = 1; length <= 16; ++length) {
            for (unsigned i = 0; i < spec.counts[length - 1]; ++i, ++k)
                byValue[spec.values[k]] = HuffCode{(uint16_t)code++, (uint8_t)length};
            // Needed for lengths without codes too, or the longer codes would come out wrong.
            code <<= 1;
        }
    }
};

// ---- output --------------------------------------------------------------------------------
class Writer {
public:
    void Byte(uint8_t b) { m_bytes.push_back(b); }
    // High byte first, the byte order of JPEG markers and lengths.
    void Word(unsigned w) {
        Byte((uint8_t)(w >> 8));
        Byte((uint8_t)w);
    }
    void Bytes(const void* data, size_t n) {
        const uint8_t* p = (const uint8_t*)data;
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    // Entropy-coded bits, most significant first, with 0xFF stuffed.
    void Bits(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            m_acc = (uint8_t)((m_acc << 1) | ((value >> i) & 1));
            if (++m_accBits == 8) {
                Byte(m_acc);
                // A decoder takes 0xFF inside the coded data for the start of a marker unless a
                // zero follows. Headers go through Byte directly and so get no stuffing.
                if (m_acc == 0xFF)
                    Byte(0);
                m_acc = 0;
                m_accBits = 0;
            }
        }
    }
    // Pads the last byte with ones: pending bits 101 become 10111111. Does nothing when the output
    // already ends on a whole byte.
    void FlushBits() {
        while (m_accBits)
            Bits(1, 1);
    }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint8_t m_acc = 0;
    unsigned m_accBits = 0;
};

void WriteHuffTable(Writer& w, unsigned classAndId, const HuffSpec& spec) {
    w.Word(0xFFC4);
    // The length counts itself, the class byte, the 16 counts and the values, but not the marker:
    // 2 + 1 + 16 + 12 = 31 for a DC table.
    w.Word(2 + 1 + 16 + spec.valueCount);
    w.Byte((uint8_t)classAndId);
    w.Bytes(spec.counts, 16);
    w.Bytes(spec.values, spec.valueCount);
}

// The example tables scaled for a quality of 1 to 100.
void ScaleQuant(const uint8_t* base, unsigned quality, uint16_t* out) {
    // Also keeps a quality of 0 from dividing by zero below.
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    // Quality 50 gives 100 and leaves the tables as they are. Quality 75 gives 50, so an entry of
    // 16 becomes (16 * 50 + 50) / 100 = 8. Quality 100 gives 0, and the clamp below turns every
    // entry into 1.
    const unsigned scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (unsigned i = 0; i < 64; ++i) {
        unsigned q = (base[i] * scale + 50) / 100;
        // The lower bound matters because EncodeBlock divides by the entry, the upper because
        // Encode writes it as a single byte.
        out[i] = (uint16_t)(q < 1 ? 1 : (q > 255 ? 255 : q));
    }
}

struct Dct {
    double c[8][8]; // c[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16)
    Dct() {
        for (unsigned u = 0; u < 8; ++u)
            for (unsigned x = 0; x < 8; ++x)
                c[u][x] = (u ? 0.5 : 0.5 / std::sqrt(2.0)) * std::cos((2.0 * x + 1.0) * u * M_PI / 16.0);
    }
    // Transforms the rows first and then the columns of that result, which takes 1024 products
    // instead of the 4096 of the direct sum. A flat block of value 10 gives 80 in out[0] and
    // practically zero elsewhere.
    void Forward(const double* in, double* out) const {
        double rows[64];
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned u = 0; u < 8; ++u) {
                double s = 0;
                for (unsigned x = 0; x < 8; ++x)
                    s += c[u][x] * in[y * 8 + x];
                rows[y * 8 + u] = s;
            }
        for (unsigned u = 0; u < 8; ++u)
            for (unsigned v = 0; v < 8; ++v) {
                double s = 0;
                for (unsigned y = 0; y < 8; ++y)
                    s += c[v][y] * rows[y * 8 + u];
                out[v * 8 + u] = s;
            }
    }
};

// Number of bits in the magnitude: 0 gives 0, 1 gives 1, -3 gives 2 and 5 gives 3.
unsigned Category(int v) {
    unsigned a = (unsigned)(v < 0 ? -v : v), n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    return n;
}

// Transforms, quantises and writes one block. lastDc carries the previous DC value of the same
// component, so blocks must be encoded in the order they stand in the file.
void EncodeBlock(Writer& w, const double* samples, const uint16_t* quant, const Dct& dct, int* lastDc,
                 const HuffTable& dc, const HuffTable& ac) {
    double coefficients[64];
    dct.Forward(samples, coefficients);
    int q[64];
    for (unsigned k = 0; k < 64; ++k) {
        // samples and quant are in row order while q is in zigzag order, which gathers the high
        // frequencies, often zero, into long runs at the end.
        const unsigned i = s_zigzag[k];
        q[k] = (int)std::lround(coefficients[i] / quant[i]);
    }
    // The DC value is coded as the change from the previous block; the decoder adds the changes up
    // again.
    const int diff = q[0] - *lastDc;
    *lastDc = q[0];
    unsigned size = Category(diff);
    w.Bits(dc.byValue[size].code, dc.byValue[size].length);
    // A negative value is written as the low bits of value - 1, so its first bit is 0 where a
    // positive one has 1. With size 2, 3 becomes 11 and -3 becomes 00. A difference of 0 has no
    // extra bits.
    if (size)
        w.Bits((uint32_t)(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1), size);
    unsigned run = 0;
    for (unsigned k = 1; k < 64; ++k) {
        if (!q[k]) {
            ++run;
            continue;
        }
        // The symbol has four bits for the run. Twenty zeros before a 5 become one 0xF0 and then
        // symbol 0x43, for a run of 4 and a size of 3. Waiting for a non-zero coefficient keeps
        // trailing zeros from producing 0xF0 codes.
        while (run > 15) {
            w.Bits(ac.byValue[0xF0].code, ac.byValue[0xF0].length);
            run -= 16;
        }
        size = Category(q[k]);
        const unsigned symbol = (run << 4) | size;
        w.Bits(ac.byValue[symbol].code, ac.byValue[symbol].length);
        w.Bits((uint32_t)(q[k] < 0 ? q[k] - 1 : q[k]) & ((1u << size) - 1), size);
        run = 0;
    }
    // Ends the block early when zeros remain. If the last coefficient is non-zero, run is 0 and
    // the end code must be left out, as the decoder already has all 64.
    if (run)
        w.Bits(ac.byValue[0].code, ac.byValue[0].length);
}

// Baseline JPEG of 32-bit pixels (blue first).
std::vector<uint8_t> Encode(const uint8_t* scan0, int32_t stride, uint32_t width, uint32_t height, unsigned quality) {
    // Built once, on the first call, and shared by later ones; nothing changes them afterwards.
    static const Dct s_dct;
    static const HuffTable s_tables[4] = {HuffTable(s_dcLuma), HuffTable(s_acLuma), HuffTable(s_dcChroma),
                                          HuffTable(s_acChroma)};
    uint16_t quant[2][64];
    ScaleQuant(s_lumaQuant, quality, quant[0]);
    ScaleQuant(s_chromaQuant, quality, quant[1]);

    Writer w;
    w.Word(0xFFD8);
    static const uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    w.Word(0xFFE0);
    w.Word(2 + sizeof(jfif));
    w.Bytes(jfif, sizeof(jfif));
    for (unsigned t = 0; t < 2; ++t) {
        w.Word(0xFFDB);
        // One byte for the table number and 64 for the entries, besides the length itself.
        w.Word(2 + 65);
        w.Byte((uint8_t)t);
        // The segment lists its entries in zigzag order, while quant is kept in row order.
        for (unsigned k = 0; k < 64; ++k)
            w.Byte((uint8_t)quant[t][s_zigzag[k]]);
    }
    w.Word(0xFFC0);
    w.Word(8 + 3 * 3);
    w.Byte(8);
    // Height comes before width. Word keeps 16 bits, which is why GdipSaveImageToStream refuses
    // larger sides.
    w.Word(height);
    w.Word(width);
    w.Byte(3);
    for (unsigned c = 0; c < 3; ++c) {
        w.Byte((uint8_t)(c + 1));
        // One block per component in each 8 x 8 area, matching the block loop below.
        w.Byte(0x11);
        // Table 0 for Y and 1 for both colour components; the block loop must quantise with the
        // same choice.
        w.Byte(c ? 1 : 0);
    }
    // Class in the high four bits (0 for DC, 1 for AC) and table number in the low four; the scan
    // header below refers to these numbers.
    WriteHuffTable(w, 0x00, s_dcLuma);
    WriteHuffTable(w, 0x10, s_acLuma);
    WriteHuffTable(w, 0x01, s_dcChroma);
    WriteHuffTable(w, 0x11, s_acChroma);
    w.Word(0xFFDA);
    w.Word(6 + 2 * 3);
    w.Byte(3);
    for (unsigned c = 0; c < 3; ++c) {
        w.Byte((uint8_t)(c + 1));
        // DC table number in the high four bits, AC in the low four: Y uses the pair 0, Cb and Cr
        // the pair 1.
        w.Byte(c ? 0x11 : 0x00);
    }
    w.Byte(0);
    w.Byte(63);
    w.Byte(0);

    // One running DC value per component, starting at zero as the decoder's do and kept across the
    // whole image.
    int lastDc[3] = {0, 0, 0};
    double blocks[3][64];
    for (uint32_t by = 0; by < height; by += 8) {
        for (uint32_t bx = 0; bx < width; bx += 8) {
            for (unsigned i = 0; i < 64; ++i) {
                // Repeats the last column or row beyond the edge: at width 10 the second block
                // reads columns 8, 9, 9, 9 and so on.
                const uint32_t x = bx + i % 8 < width ? bx + i % 8 : width - 1;
                const uint32_t y = by + i / 8 < height ? by + i / 8 : height - 1;
                // The 64-bit products matter for big images: 65534 rows of 262140 bytes do not fit
                // in 32 bits.
                const uint8_t* p = scan0 + (int64_t)y * stride + (int64_t)x * 4;
                const double b = p[0], g = p[1], r = p[2];
                // The shift by 128 centres Y on zero for the transform. The colour differences are
                // centred already, so white gives 127, 0, 0.
                blocks[0][i] = 0.299 * r + 0.587 * g + 0.114 * b - 128.0;
                blocks[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b;
                blocks[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b;
            }
            // Y, Cb, Cr in turn, the order the scan header announces.
            for (unsigned c = 0; c < 3; ++c)
                EncodeBlock(w, blocks[c], quant[c ? 1 : 0], s_dct, &lastDc[c], s_tables[c ? 2 : 0],
                            s_tables[c ? 3 : 1]);
        }
    }
    // Must come before the end marker, which has to start on a whole byte.
    w.FlushBits();
    w.Word(0xFFD9);
    return w.Data();
}

// ---- the library's state --------------------------------------------------------------------
std::atomic<bool> s_absent{false};
std::atomic<uint32_t> s_loadAttempts{0};
std::atomic<uint32_t> s_startups{0};
// Holds the status the stream's seek returned, not a position.
std::atomic<int32_t> s_lastSeek{0};
int s_libraryHandle; // its address is the handle

constexpr PlatGuid s_bmpClsid = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr PlatGuid s_jpegClsid = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

struct EncoderText {
    const char16_t* name;
    const char16_t* extension;
    const char16_t* mime;
};
constexpr EncoderText s_encoderTexts[] = {
    {u"Built-in BMP Codec", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {u"Built-in JPEG Codec", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg"},
};
// Must equal the number of entries in s_encoderTexts: the size is summed over the array, but the
// list is filled by this count.
constexpr uint32_t ENCODERS = 2;

// Size including the terminator: the 9 characters of "image/bmp" take 20 bytes.
size_t TextBytes(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return (n + 1) * sizeof(char16_t);
}

uint32_t EncoderListBytes() {
    size_t total = ENCODERS * sizeof(PlatImageCodecInfo);
    for (const EncoderText& t : s_encoderTexts)
        total += TextBytes(t.name) + TextBytes(t.extension) + TextBytes(t.mime);
    return (uint32_t)total;
}

// Borrows the pixels: scan0 must stay valid until the last save, and GdipDisposeImage frees this
// record without touching them.
struct Bitmap {
    uint32_t width;
    uint32_t height;
    int32_t stride;
    const uint8_t* scan0;
};

bool AsciiEqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both must end together, so a mere prefix does not match.
    return !*a && !*b;
}

struct NamedProc {
    const char* name;
    void* proc;
};

} // namespace

// The token is the running number of successful startups, so the first is 1. A refused call is not
// counted.
PlatGpStatus GdiplusStartup(uintptr_t* token, const PlatGdiplusStartupInput* input, void* output) {
    if (!token || !input || input->version != 1)
        return PLAT_GP_INVALID_PARAMETER;
    *token = (uintptr_t)++s_startups;
    return PLAT_GP_OK;
}

void GdiplusShutdown(uintptr_t) {}

PlatGpStatus GdipGetImageEncodersSize(uint32_t* count, uint32_t* size) {
    if (!count || !size)
        return PLAT_GP_INVALID_PARAMETER;
    *count = ENCODERS;
    *size = EncoderListBytes();
    return PLAT_GP_OK;
}

PlatGpStatus GdipGetImageEncoders(uint32_t count, uint32_t size, PlatImageCodecInfo* encoders) {
    // Expects exactly the numbers GdipGetImageEncodersSize returned; a larger buffer is refused
    // too.
    if (!encoders || count != ENCODERS || size != EncoderListBytes())
        return PLAT_GP_INVALID_PARAMETER;
    // The texts lie right behind the array in the caller's block, so the pointers in the entries
    // last as long as that block.
    uint8_t* text = (uint8_t*)(encoders + ENCODERS);
    // Copies one text, moves the write position past it and returns where it landed. It measures
    // with TextBytes as EncoderListBytes does, so the texts fill the block exactly.
    auto place = [&](const char16_t* s) {
        const size_t n = TextBytes(s);
        std::memcpy(text, s, n);
        const char16_t* at = (const char16_t*)text;
        text += n;
        return at;
    };
    for (uint32_t i = 0; i < ENCODERS; ++i) {
        PlatImageCodecInfo& e = encoders[i];
        std::memset(&e, 0, sizeof(e));
        // Index 0 is BMP and 1 is JPEG, the order of s_encoderTexts.
        e.clsid = i ? s_jpegClsid : s_bmpClsid;
        e.codecName = place(s_encoderTexts[i].name);
        e.filenameExtension = place(s_encoderTexts[i].extension);
        e.mimeType = place(s_encoderTexts[i].mime);
        e.flags = 0x10007;
        e.version = 1;
    }
    return PLAT_GP_OK;
}

PlatGpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, int32_t pixelFormat,
                                       uint8_t* scan0, PlatGpBitmap** bitmap) {
    // Rows may be padded but must hold four bytes per pixel; a negative stride, for rows stored
    // bottom-up, fails the same test.
    if (!bitmap || width <= 0 || height <= 0 || pixelFormat != PLAT_PIXEL_FORMAT_32BPP_RGB || !scan0 ||
        stride < width * 4)
        return PLAT_GP_INVALID_PARAMETER;
    Bitmap* b = new (std::nothrow) Bitmap{(uint32_t)width, (uint32_t)height, stride, scan0};
    if (!b)
        return PLAT_GP_OUT_OF_MEMORY;
    *bitmap = (PlatGpBitmap*)b;
    return PLAT_GP_OK;
}

PlatGpStatus GdipSaveImageToStream(PlatGpBitmap* image, PlatStream* stream, const PlatGuid* clsid,
                                   const PlatEncoderParameters* parameters) {
    // JPEG is the one encoder accepted for saving, although the list names BMP as well.
    if (!image || !stream || !stream->ops || !clsid || !PlatGuidEqual(*clsid, s_jpegClsid))
        return PLAT_GP_INVALID_PARAMETER;
    const Bitmap* b = (const Bitmap*)image;
    // A JPEG frame holds 16-bit sides.
    if (b->width > 0xFFFF || b->height > 0xFFFF)
        return PLAT_GP_INVALID_PARAMETER;
    unsigned quality = 75;
    // Parameters of another kind are passed over, not refused. The last matching quality wins, and
    // ScaleQuant brings it into range.
    if (parameters)
        for (uint32_t i = 0; i < parameters->count; ++i) {
            const PlatEncoderParameter& p = parameters->parameter[i];
            if (PlatGuidEqual(p.guid, PLAT_ENCODER_QUALITY) && p.type == PLAT_ENCODER_PARAMETER_LONG &&
                p.numberOfValues == 1 && p.value)
                quality = *(const uint32_t*)p.value;
        }
    // Where the stream stands, as the real library asks before writing.
    uint64_t position = 0;
    // Origin 1 with offset 0 asks for the current position without moving. The answer is kept for
    // PlatJpegLastSeekAnswer, and a failed seek does not stop the save.
    s_lastSeek = stream->ops->seek(stream, 0, 1, &position);
    const std::vector<uint8_t> file = Encode(b->scan0, b->stride, b->width, b->height, quality);
    // In pieces, as a real encoder writes its segments.
    constexpr size_t PIECE = 4096;
    // A file of 10000 bytes goes out as 4096, 4096 and 1808.
    for (size_t at = 0; at < file.size(); at += PIECE) {
        const uint32_t n = (uint32_t)(file.size() - at < PIECE ? file.size() - at : PIECE);
        uint32_t written = 0;
        // A short write counts as a failure. Pieces written before it stay in the stream.
        if (stream->ops->write(stream, file.data() + at, n, &written) != PLAT_S_OK || written != n)
            return PLAT_GP_WIN32_ERROR;
    }
    return PLAT_GP_OK;
}

PlatGpStatus GdipDisposeImage(PlatGpBitmap* image) {
    if (!image)
        return PLAT_GP_INVALID_PARAMETER;
    delete (Bitmap*)image;
    return PLAT_GP_OK;
}

void* PlatJpegLoadLibrary(const char* name) {
    // Counted before the checks, so failed loads are included.
    ++s_loadAttempts;
    if (s_absent || !name || !AsciiEqualNoCase(name, "gdiplus.dll"))
        return nullptr;
    return &s_libraryHandle;
}

void* PlatJpegGetProcAddress(void* library, const char* name) {
    // Names must match exactly here, unlike the library name. The addresses are untyped, so the
    // caller has to cast each one back to its own signature.
    static const NamedProc s_procs[] = {
        {"GdiplusStartup", (void*)GdiplusStartup},
        {"GdiplusShutdown", (void*)GdiplusShutdown},
        {"GdipGetImageEncodersSize", (void*)GdipGetImageEncodersSize},
        {"GdipGetImageEncoders", (void*)GdipGetImageEncoders},
        {"GdipCreateBitmapFromScan0", (void*)GdipCreateBitmapFromScan0},
        {"GdipSaveImageToStream", (void*)GdipSaveImageToStream},
        {"GdipDisposeImage", (void*)GdipDisposeImage},
    };
    if (library != &s_libraryHandle || !name)
        return nullptr;
    for (const NamedProc& p : s_procs)
        if (!std::strcmp(p.name, name))
            return p.proc;
    return nullptr;
}

// The handle is the address of a static variable, so there is nothing to free and it still works
// in PlatJpegGetProcAddress.
void PlatJpegFreeLibrary(void*) {}

void PlatJpegSetAbsent(bool absent) {
    // Affects later loads; a handle already given out keeps working.
    s_absent = absent;
}

uint32_t PlatJpegLoadAttempts() {
    return s_loadAttempts;
}

uint32_t PlatJpegStartups() {
    return s_startups;
}

PlatHResult PlatJpegLastSeekAnswer() {
    return s_lastSeek;
}
