// ImgAdj: colour adjustment. Brightness, contrast, channel scaling and hue changes are
// affine colour matrices; this file builds and composes them and applies one, in place,
// to every level of an image through a routine chosen by the format.
//
// Guarantees:
// - Matrices are built in single precision in a fixed order of operations (the build
//   forbids contraction and fast math), so the same calls give the same bits.
// - Applying a matrix uses integers only: the matrix in 16.16 fixed point, sums formed
//   in 64 bits so that no matrix, however large, can wrap a bright sum into black.
// - Alpha is never changed (alpha bytes, nibbles and bits, DXT alpha blocks), except in
//   AL 8, whose one byte is grey and alpha at once. RGB 555 writes its free bit as 0.
// - DXT colour blocks keep their meaning: a DXT1 block keeps its three- or four-colour
//   mode, the other formats end with the larger endpoint first, and swapped endpoints
//   get their indices renumbered so every texel keeps its place on the line.
// - A refused call (format without colour or grey, paletted, no routine, no matrix, no
//   levels) is reported and changes nothing.
#include "Engine/Gr/Img/ImgAdjLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <bit>
#include <cmath>
#include <new>

namespace {

constexpr unsigned ROWS = 3;
constexpr unsigned COLS = 4;

// ---- the per-pixel rule ------------------------------------------------------------

uint32_t Limit(int64_t sum) {
    if (sum < 0)
        return 0;
    if (sum > 0xffffff)
        return 255;
    return (uint32_t)(sum >> 16);
}

uint32_t Widen(unsigned bits, uint32_t value) {
    switch (bits) {
        case 4:
            return EQ_UP(8, 4, value);
        case 5:
            return EQ_UP(8, 5, value);
        case 6:
            return EQ_UP(8, 6, value);
        default:
            return value;
    }
}

uint32_t Narrow(unsigned bits, uint32_t value) {
    switch (bits) {
        case 4:
            return EQ_DN(4, 8, value);
        case 5:
            return EQ_DN(5, 8, value);
        case 6:
            return EQ_DN(6, 8, value);
        default:
            return value;
    }
}

// ---- packed formats ----------------------------------------------------------------

// A packed pixel: blue, green and red from bit 0 (a grey format has its grey in the
// red slot at bit 0), and the bits kept as they were.
struct PackedLayout {
    uint32_t format;
    uint8_t bytes;
    uint8_t blueBits, greenBits, redBits;
    bool grey;
    uint32_t keptMask;
};
// clang-format off
constexpr PackedLayout s_packed[] = {
    {GR_FORMAT_ARGB8888, 4, 8, 8, 8, false, 0xff000000},
    {GR_FORMAT_XRGB8888, 4, 8, 8, 8, false, 0xff000000},
    {GR_FORMAT_ARGB4444, 2, 4, 4, 4, false, 0xf000},
    {GR_FORMAT_ARGB1555, 2, 5, 5, 5, false, 0x8000},
    {GR_FORMAT_RGB888,   3, 8, 8, 8, false, 0},
    {GR_FORMAT_RGB565,   2, 5, 6, 5, false, 0},
    {GR_FORMAT_RGB555,   2, 5, 5, 5, false, 0}, // the free bit is written as 0
    {GR_FORMAT_AL88,     2, 0, 0, 8, true,  0xff00},
    {GR_FORMAT_AL44,     1, 0, 0, 4, true,  0xf0},
    {GR_FORMAT_AL8,      1, 0, 0, 8, true,  0},
    {GR_FORMAT_L8,       1, 0, 0, 8, true,  0},
};
// clang-format on

const PackedLayout* PackedLayoutOf(uint32_t format) {
    for (const PackedLayout& layout : s_packed)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

uint32_t AdjustPacked(const PackedLayout& l, const int32_t* m, uint32_t v) {
    const uint32_t kept = v & l.keptMask;
    if (l.grey) {
        const uint32_t mask = (1u << l.redBits) - 1;
        return kept | Narrow(l.redBits, ImgAdjApplyGrey(m, Widen(l.redBits, v & mask)));
    }
    const unsigned greenShift = l.blueBits, redShift = l.blueBits + l.greenBits;
    uint32_t bgr[3] = {Widen(l.blueBits, v & ((1u << l.blueBits) - 1)),
                       Widen(l.greenBits, (v >> greenShift) & ((1u << l.greenBits) - 1)),
                       Widen(l.redBits, (v >> redShift) & ((1u << l.redBits) - 1))};
    ImgAdjApplyBgr(m, bgr);
    return kept | Narrow(l.blueBits, bgr[0]) | Narrow(l.greenBits, bgr[1]) << greenShift |
           Narrow(l.redBits, bgr[2]) << redShift;
}

void AdjustPackedLevel(const ImgAdjRoutine* routine, void* levelBits, ImgDims dims, const int32_t* m) {
    const PackedLayout* layout = PackedLayoutOf(routine->m_format);
    ASSERT(layout);
    if (!layout)
        return;
    uint8_t* pixel = (uint8_t*)levelBits;
    const size_t count = (size_t)dims.x * dims.y;
    for (size_t i = 0; i < count; ++i, pixel += layout->bytes) {
        uint32_t v = 0;
        for (unsigned b = 0; b < layout->bytes; ++b)
            v |= (uint32_t)pixel[b] << (8 * b);
        v = AdjustPacked(*layout, m, v);
        for (unsigned b = 0; b < layout->bytes; ++b)
            pixel[b] = (uint8_t)(v >> (8 * b));
    }
}

// ---- block formats -----------------------------------------------------------------

uint32_t Adjust565(const int32_t* m, uint32_t c) {
    uint32_t bgr[3] = {EQ_UP(8, 5, c & 31), EQ_UP(8, 6, (c >> 5) & 63), EQ_UP(8, 5, c >> 11)};
    ImgAdjApplyBgr(m, bgr);
    return EQ_DN(5, 8, bgr[0]) | EQ_DN(6, 8, bgr[1]) << 5 | EQ_DN(5, 8, bgr[2]) << 11;
}

// Adjusts the endpoints of one 8-byte colour block. keepMode: the block keeps its three-
// or four-colour mode (DXT1); otherwise it ends with the larger endpoint first.
void AdjustColorBlock(uint8_t* block, const int32_t* m, bool keepMode) {
    const uint32_t c0 = block[0] | (uint32_t)block[1] << 8, c1 = block[2] | (uint32_t)block[3] << 8;
    uint32_t indices = block[4] | (uint32_t)block[5] << 8 | (uint32_t)block[6] << 16 | (uint32_t)block[7] << 24;
    uint32_t n0 = Adjust565(m, c0), n1 = Adjust565(m, c1);
    const bool fourColors = keepMode ? c0 > c1 : true;
    const bool swap = fourColors ? n0 < n1 : n0 > n1;
    if (swap) {
        const uint32_t t = n0;
        n0 = n1;
        n1 = t;
    }
    if (fourColors && n0 == n1)
        indices = 0; // one colour left: every texel shows color0
    else if (swap && fourColors)
        indices ^= 0x55555555; // 0 and 1, 2 and 3 exchange
    else if (swap)
        indices ^= ~(indices >> 1) & 0x55555555; // 0 and 1 exchange; 2 and transparent 3 stay
    const uint8_t out[8] = {(uint8_t)n0,
                            (uint8_t)(n0 >> 8),
                            (uint8_t)n1,
                            (uint8_t)(n1 >> 8),
                            (uint8_t)indices,
                            (uint8_t)(indices >> 8),
                            (uint8_t)(indices >> 16),
                            (uint8_t)(indices >> 24)};
    MemCopy(block, out, sizeof(out));
}

size_t BlockCount(ImgDims dims) {
    return (size_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

void AdjustDxt1Level(const ImgAdjRoutine* routine, void* levelBits, ImgDims dims, const int32_t* m) {
    uint8_t* block = (uint8_t*)levelBits;
    for (size_t b = BlockCount(dims); b; --b, block += 8)
        AdjustColorBlock(block, m, true);
}

void AdjustDxtAlphaLevel(const ImgAdjRoutine* routine, void* levelBits, ImgDims dims, const int32_t* m) {
    uint8_t* block = (uint8_t*)levelBits;
    for (size_t b = BlockCount(dims); b; --b, block += 16)
        AdjustColorBlock(block + 8, m, false);
}

void AdjustDxtlLevel(const ImgAdjRoutine* routine, void* levelBits, ImgDims dims, const int32_t* m) {
    uint8_t* block = (uint8_t*)levelBits;
    for (size_t b = BlockCount(dims); b; --b, block += 16) {
        uint32_t texels[IMG_DXT_TEXELS];
        ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT);
        for (uint32_t& t : texels) {
            uint32_t bgr[3] = {t & 0xff, (t >> 8) & 0xff, (t >> 16) & 0xff};
            ImgAdjApplyBgr(m, bgr);
            t = (t & 0xff000000) | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
        }
        uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
        unsigned count = 0;
        ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT);
        ASSERT(count == 4);
        if (count == 4)
            MemCopy(block, words, 16);
    }
}

// ---- the registry ------------------------------------------------------------------

// The registry and its routines live in static storage and are constructed by the
// start-up step, not by global constructors.
struct AdjRegistry {
    THash<ImgAdjRoutine> table{HASH_OFFSET(ImgAdjRoutine, m_link)};
    ImgAdjRoutine routines[17] = {
        {GR_FORMAT_ARGB8888, AdjustPackedLevel, {}}, {GR_FORMAT_XRGB8888, AdjustPackedLevel, {}},
        {GR_FORMAT_ARGB4444, AdjustPackedLevel, {}}, {GR_FORMAT_ARGB1555, AdjustPackedLevel, {}},
        {GR_FORMAT_RGB888, AdjustPackedLevel, {}},   {GR_FORMAT_RGB565, AdjustPackedLevel, {}},
        {GR_FORMAT_RGB555, AdjustPackedLevel, {}},   {GR_FORMAT_AL88, AdjustPackedLevel, {}},
        {GR_FORMAT_AL44, AdjustPackedLevel, {}},     {GR_FORMAT_AL8, AdjustPackedLevel, {}},
        {GR_FORMAT_L8, AdjustPackedLevel, {}},       {GR_FORMAT_DXT1, AdjustDxt1Level, {}},
        {GR_FORMAT_DXT2, AdjustDxtAlphaLevel, {}},   {GR_FORMAT_DXT3, AdjustDxtAlphaLevel, {}},
        {GR_FORMAT_DXT4, AdjustDxtAlphaLevel, {}},   {GR_FORMAT_DXT5, AdjustDxtAlphaLevel, {}},
        {GR_FORMAT_DXTL, AdjustDxtlLevel, {}},
    };
};
alignas(AdjRegistry) unsigned char s_registryStorage[sizeof(AdjRegistry)];
AdjRegistry* s_registry;

bool RoutineMatches(const ImgAdjRoutine* routine, const uint32_t& format) {
    return routine->m_format == format;
}

// ---- matrices ----------------------------------------------------------------------

void SetDiagonal(float* matrix, float b, float g, float r) {
    for (unsigned i = 0; i < IMG_ADJ_MATRIX_FLOATS; ++i)
        matrix[i] = 0.0f;
    matrix[0 * COLS + 0] = b;
    matrix[1 * COLS + 1] = g;
    matrix[2 * COLS + 2] = r;
}

// The opponent colour space of the hue change (rows, columns blue, green, red).
const float s_opponent[ROWS][ROWS] = {
    {std::bit_cast<float>(0x3f3504f7u), 0.0f, std::bit_cast<float>(0xbf3504f7u)},
    {std::bit_cast<float>(0xbed105e2u), std::bit_cast<float>(0x3f5105f3u), std::bit_cast<float>(0xbed105e2u)},
    {std::bit_cast<float>(0x3f13cd36u), std::bit_cast<float>(0x3f13cd36u), std::bit_cast<float>(0x3f13cd36u)},
};

} // namespace

// ---- the fixed-point matrix and the pixel rules ---------------------------------------

void ImgAdjMatrixToFixed(const float* matrix, int32_t* fixedMatrix) {
    for (unsigned i = 0; i < IMG_ADJ_MATRIX_FLOATS; ++i) {
        const float v = matrix[i] * 65536.0f;
        if (v != v)
            fixedMatrix[i] = 0;
        else if (v >= 2147483648.0f)
            fixedMatrix[i] = INT32_MAX;
        else if (v <= -2147483648.0f)
            fixedMatrix[i] = INT32_MIN;
        else
            fixedMatrix[i] = (int32_t)v; // truncates towards zero
    }
}

void ImgAdjApplyBgr(const int32_t* m, uint32_t* bgr) {
    const int64_t b = bgr[0], g = bgr[1], r = bgr[2];
    for (unsigned row = 0; row < ROWS; ++row) {
        const int32_t* k = m + row * COLS;
        bgr[row] = Limit(k[0] * b + k[1] * g + k[2] * r + k[3]);
    }
}

uint32_t ImgAdjApplyGrey(const int32_t* m, uint32_t grey) {
    uint32_t out[ROWS];
    for (unsigned row = 0; row < ROWS; ++row) {
        const int32_t* k = m + row * COLS;
        out[row] = Limit(((int64_t)k[0] + k[1] + k[2]) * grey + k[3]);
    }
    return (46649 * out[1] + 14443 * out[2] + 4701 * out[0]) >> 16;
}

// ---- matrices ------------------------------------------------------------------------

void ImgAdjMatrixIdentity(float* matrix) {
    SetDiagonal(matrix, 1.0f, 1.0f, 1.0f);
}

void ImgAdjMatrixConcat(const float* first, float* matrix) {
    float out[IMG_ADJ_MATRIX_FLOATS];
    for (unsigned i = 0; i < ROWS; ++i) {
        const float* f = first + i * COLS;
        for (unsigned j = 0; j < COLS; ++j) {
            float v = f[0] * matrix[0 * COLS + j];
            v += f[1] * matrix[1 * COLS + j];
            v += f[2] * matrix[2 * COLS + j];
            if (j == COLS - 1)
                v += f[3]; // the constant column composes as an affine transform
            out[i * COLS + j] = v;
        }
    }
    MemCopy(matrix, out, sizeof(out));
}

void ImgAdjMatrixBrightnessContrast(float brightnessB, float brightnessG, float brightnessR, float contrast,
                                    float* matrix) {
    float change[IMG_ADJ_MATRIX_FLOATS];
    SetDiagonal(change, contrast, contrast, contrast);
    const float brightness[ROWS] = {brightnessB, brightnessG, brightnessR};
    for (unsigned i = 0; i < ROWS; ++i)
        change[i * COLS + 3] = (2.0f * brightness[i] + 1.0f - contrast) * 128.0f;
    ImgAdjMatrixConcat(change, matrix);
}

void ImgAdjMatrixBrightnessContrastGrey(float brightness, float contrast, float* matrix) {
    ImgAdjMatrixBrightnessContrast(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjMatrixScale(float scaleB, float scaleG, float scaleR, float* matrix) {
    float change[IMG_ADJ_MATRIX_FLOATS];
    SetDiagonal(change, scaleB, scaleG, scaleR);
    ImgAdjMatrixConcat(change, matrix);
}

void ImgAdjMatrixHue(float angle, float saturation, float lightness, float* matrix) {
    float into[IMG_ADJ_MATRIX_FLOATS] = {}, back[IMG_ADJ_MATRIX_FLOATS] = {};
    for (unsigned i = 0; i < ROWS; ++i)
        for (unsigned j = 0; j < ROWS; ++j) {
            into[i * COLS + j] = s_opponent[i][j];
            back[i * COLS + j] = s_opponent[j][i];
        }
    const float c = saturation * std::cos(angle), s = saturation * std::sin(angle);
    const float rotate[IMG_ADJ_MATRIX_FLOATS] = {c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, lightness, 0.0f};
    ImgAdjMatrixConcat(into, matrix);
    ImgAdjMatrixConcat(rotate, matrix);
    ImgAdjMatrixConcat(back, matrix);
}

// ---- the registry ------------------------------------------------------------------------

const ImgAdjRoutine* ImgAdjRegistryFind(uint32_t format) {
    if (!s_registry)
        return nullptr;
    THashKeyVal<uint32_t> key{format, HashKeyDword(format)};
    return s_registry->table.Find(key, RoutineMatches);
}

const ImgAdjRoutine* ImgAdjFirst() {
    return s_registry ? s_registry->table.Head() : nullptr;
}

const ImgAdjRoutine* ImgAdjNext(const ImgAdjRoutine* routine) {
    return s_registry && routine ? s_registry->table.Next(routine) : nullptr;
}

void ImgAdjStartup() {
    if (s_registry)
        return;
    s_registry = new (s_registryStorage) AdjRegistry;
    for (ImgAdjRoutine& routine : s_registry->routines)
        s_registry->table.Add(&routine, HashKeyDword(routine.m_format));
}

void ImgAdjShutdown() {
    if (!s_registry)
        return;
    s_registry->~AdjRegistry();
    s_registry = nullptr;
}

// ---- applying ------------------------------------------------------------------------------

void ImgAdjustColor(void* const* levelBits, unsigned format, ImgDims dims, unsigned levels, const float* matrix) {
    const uint32_t flags = ImgFmtClassify(format);
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(matrix);
    ASSERT(levelBits);
    if (!(flags & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)) || (flags & IMG_FMT_PALETTED) || !levels || !matrix ||
        !levelBits)
        return;
    const ImgAdjRoutine* adj = ImgAdjRegistryFind(format);
    ASSERT(adj);
    if (!adj)
        return;
    int32_t fixedMatrix[IMG_ADJ_MATRIX_FLOATS];
    ImgAdjMatrixToFixed(matrix, fixedMatrix);
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT(levelBits[level]);
        if (!levelBits[level])
            return;
        adj->Adjust(levelBits[level], dims, fixedMatrix);
        dims = {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1};
    }
}
