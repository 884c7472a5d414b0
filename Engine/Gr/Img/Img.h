// Img: the image library's face: the pixel formats and their properties, the channel
// precision and 4-bit alpha tables, and the layout of images in memory.
//
// Guarantees:
// - Every format service answers a format number outside the table with a safe value
//   after reporting it (flags 0, 0 bits, 1 x 1 block, empty name, zero masks, pixel 0)
//   and never reads past the table's rows.
// - The precision and alpha tables are constant data proved equal to their formulas
//   when the library is compiled; widening and narrowing are one indexed load.
// - Every size and offset of an image layout is computed exactly in 64 bits. No image
//   is ever allocated at a size that wrapped: a layout of MAX_ALLOC bytes or more is
//   logged and refused (a null block) before the heap is asked. Readers of outside
//   files ask ImgMemCalcSize first, which never reports, so their bad headers fail
//   softly.
//
// An image is passed around as its level table: an array of level pointers (level 0
// the largest) ended by a null entry, at the start of the one heap block that also
// holds an optional palette (P 8) and the level data, smallest level first. The block
// is freed whole with MemFree by whoever allocated it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- pixel formats ----------------------------------------------------------------
// The numbers are stored in texture files and registry keys: never renumber.
enum : unsigned {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMATS = 23, // the count, and the answer meaning "no format"
};

// Classification bits returned by ImgFmtClassify.
enum : uint32_t {
    IMG_FMT_COMPRESSED = 0x1,       // 4 x 4 block format
    IMG_FMT_PACKED_COLOR = 0x2,     // packed B, G, R, A channels from bit 0
    IMG_FMT_PACKED_LUMINANCE = 0x4, // packed luminance (red slot) and alpha
    IMG_FMT_PALETTED = 0x8,         // palette indices; a palette accompanies the image
    IMG_FMT_COLOR = 0x10,           // carries colour
    IMG_FMT_ALPHA = 0x20,           // carries alpha
    IMG_FMT_ALPHA_1BIT = 0x40,      // alpha is transparent or opaque
    IMG_FMT_ALPHA_MULTIBIT = 0x80,  // alpha of more than one bit
    IMG_FMT_LUMINANCE = 0x100,      // one grey or scalar channel
    IMG_FMT_NORMAL_MAP = 0x200,     // two-channel normal map
    IMG_FMT_SIGNED = 0x400,         // signed two-channel format
};

struct ImgDims {
    uint32_t x;
    uint32_t y;
};

struct ImgChannelMasks {
    uint32_t blue;
    uint32_t green;
    uint32_t red;
    uint32_t alpha;
};

// Flag word of a format.
uint32_t ImgFmtClassify(unsigned format);
// Bits per pixel; for block formats the average over a block (4 or 8).
unsigned ImgFmtGetBitsPerPixel(unsigned format);
// Alpha bits (8 for XRGB 8888, whose top byte is unused alpha).
unsigned ImgFmtGetAlphaBits(unsigned format);
// 4 x 4 for block formats, else 1 x 1.
ImgDims ImgFmtGetBlockDims(unsigned format);
// Display name ("ARGB 8888" ... "DXTN"); static text.
const char16_t* ImgFmtGetName(unsigned format);
// Channel masks {blue, green, red, alpha} of a packed pixel.
ImgChannelMasks ImgFmtGetChannelMasks(unsigned format);
// First packed format (luminance ones when asked, else colour ones) whose masks equal
// the given four exactly; GR_FORMATS when none does.
unsigned ImgFmtFindPacked(const ImgChannelMasks& masks, bool luminance);
// One packed pixel converted between two packed formats.
uint32_t ImgFmtConvertPixel(unsigned destFormat, unsigned sourceFormat, uint32_t value);

// ---- channel precision ------------------------------------------------------------
// Twelve sub-tables, each indexed by the input value. EQ_UP(to, from, a) widens an
// a of `from` bits by repeating its top bits; EQ_DN(to, from, a) narrows with rounding.
enum : unsigned {
    IMG_PREC_UP_5_4 = 0,
    IMG_PREC_UP_6_4 = 16,
    IMG_PREC_UP_8_4 = 32,
    IMG_PREC_DN_4_5 = 48,
    IMG_PREC_UP_6_5 = 80,
    IMG_PREC_UP_8_5 = 112,
    IMG_PREC_DN_4_6 = 144,
    IMG_PREC_DN_5_6 = 208,
    IMG_PREC_UP_8_6 = 272,
    IMG_PREC_DN_4_8 = 336,
    IMG_PREC_DN_5_8 = 592,
    IMG_PREC_DN_6_8 = 848,
    IMG_PREC_TABLE_ENTRIES = 1104,
};
extern const uint32_t g_imgPrecTable[IMG_PREC_TABLE_ENTRIES];

#define EQ_UP(to, from, a) (g_imgPrecTable[IMG_PREC_UP_##to##_##from + (a)])
#define EQ_DN(to, from, a) (g_imgPrecTable[IMG_PREC_DN_##to##_##from + (a)])

// ---- 4-bit alpha ------------------------------------------------------------------
// [alpha][value]: rows 0 to 7 are (value x alpha + 8) / 15, rows 8 to 15 are
// value - row[15 - alpha][value], so rows alpha and 15 - alpha always add up to value.
extern const uint32_t g_alphaBlendTable[16][256];
// [alpha]: alpha widened to 8 bits and placed in the top byte of an ARGB 8888 value.
extern const uint32_t g_alphaExpandTable[16];

// ---- image memory layout ----------------------------------------------------------
constexpr unsigned MAX_LEVEL_COUNT = 13;     // the blit services take fewer levels
constexpr uint32_t IMG_PALETTE_BYTES = 1024; // 256 ARGB 8888 entries
constexpr uint64_t IMG_SIZE_INVALID = UINT64_MAX;

// Levels of a full chain: 1 + log2 of the larger side, rounded to nearest by its top
// two bits (3 gives 3, 5 gives 3, 6 gives 4).
unsigned ImgCalcLevelCount(ImgDims dims);
// Exact bytes of one level (sides shifted by level modulo 32, at least 1, rounded up to
// the block). Saturates at UINT64_MAX for sizes no machine holds.
uint64_t ImgCalcLevelSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned level);
uint64_t ImgCalcFormatLevelSize(unsigned format, ImgDims dims, unsigned level);
// pitches[0 .. levels-1]: bytes from one row of blocks to the next at each level.
void ImgBltCalcPitches(unsigned format, uint32_t width, unsigned levels, size_t* pitches);
void ImgBltCalcPitches(unsigned bitsPerPixel, ImgDims blockSize, uint32_t width, unsigned levels, size_t* pitches);

// Exact bytes of the block ImgMemAlloc (with or without a palette) or ImgMemAllocCube
// would allocate; levels 0 or above the full chain mean the full chain. Never reports:
// a format out of range, a zero side or a block size that is no power of two gives
// IMG_SIZE_INVALID. A result of MAX_ALLOC or more cannot be allocated.
uint64_t ImgMemCalcSize(unsigned format, ImgDims dims, unsigned levels, bool withPalette);
uint64_t ImgMemCalcSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels, bool withPalette);
uint64_t ImgMemCalcCubeSize(unsigned format, ImgDims dims, unsigned levels);
uint64_t ImgMemCalcCubeSize(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels);

// Allocates an image block and returns its level table (not zero-filled). levels 0 or
// above the full chain mean the full chain. paletteOut is optional: for a paletted
// format the block then carries a palette whose address is stored there; for any other
// format null is stored. The (bits, block) form makes a palette whenever paletteOut is
// given. Null after a report (bad arguments) or a log line (a layout of MAX_ALLOC
// bytes or more, which file dims can ask for).
void** ImgMemAlloc(unsigned format, ImgDims dims, unsigned levels, uint32_t** paletteOut);
void** ImgMemAlloc(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels, uint32_t** paletteOut);
// Allocates a cube: a head of six face pointers, each face a level table followed by
// its level data. Not for paletted formats.
void*** ImgMemAllocCube(unsigned format, ImgDims dims, unsigned levels);
void*** ImgMemAllocCube(unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels);
// Changes the level count of an image block without a palette; dims are those of level
// 0 after the change. Levels keep their contents by their distance from the smallest
// level. Returns the (possibly moved) level table; after a report, the image as given.
void** ImgMemSetLevelCount(void** image, unsigned format, ImgDims dims, unsigned levels);
void** ImgMemSetLevelCount(void** image, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels);
// 1 when the block is laid out exactly as the allocation rules make it (its size at
// most 4,096 bytes above the need, unused slots null), else 0. hasPalette counts only
// for a paletted format in the format form.
int ImgMemCheck(void* const* image, unsigned format, ImgDims dims, unsigned levels, bool hasPalette);
int ImgMemCheck(void* const* image, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels,
                bool hasPalette);
int ImgMemCheckCube(void** const* cube, unsigned format, ImgDims dims, unsigned levels);
int ImgMemCheckCube(void** const* cube, unsigned bitsPerPixel, ImgDims blockSize, ImgDims dims, unsigned levels);

// ---- DXT blocks -------------------------------------------------------------------
// The one encoder and decoder of 4 x 4 blocks that every converting, blending, mip-map
// and texture-file routine uses. Texels are 16 ARGB 8888 values, texel i at row i / 4,
// column i mod 4. Blocks are read and written as little-endian 32-bit words (the
// alpha block first); nothing is allocated and the results are the same on every run
// and in every build.

// Block kind: how alpha is stored.
enum : unsigned {
    IMG_DXT_ALPHA_NONE = 0,     // four-colour block, every texel opaque (light data blended into DXT1)
    IMG_DXT_ALPHA_1BIT = 1,     // alpha below 128 is transparent, in the colour block
    IMG_DXT_ALPHA_EXPLICIT = 2, // 4-bit alpha per texel, then the colour block
    IMG_DXT_ALPHA_INTERP = 3,   // interpolated alpha block, then the colour block
};
// Alpha mode: how colour and alpha relate.
enum : unsigned {
    IMG_DXT_MODE_STRAIGHT = 0,
    IMG_DXT_MODE_PREMULTIPLIED = 1, // colour premultiplied by alpha
    IMG_DXT_MODE_LIGHT = 2,         // alpha holds max(R, G, B), the colour block the colour divided by it
    IMG_DXT_MODE_ALPHA_ONLY = 3,    // no colour block
};
constexpr unsigned IMG_DXT_TEXELS = 16;
constexpr unsigned IMG_DXT_MAX_BLOCK_WORDS = 4;

// Block kind and alpha mode of the eight block formats; false (and kind 0, mode 0)
// for any other format.
bool ImgDxtGetFormatCoding(unsigned format, unsigned* alphaEnc, unsigned* alphaMode);

// Encodes 16 texels (which may be changed) into out[] and sets *outCount to the words
// written: 2 for the alpha block (kinds 2 and 3) plus 2 for the colour block (all
// modes but alpha only).
void ImgDxtEncodeBlock(uint32_t* out, unsigned* outCount, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode);
// Decodes one block of kind 1 to 3 into 16 texels. A block kind of 0 is reported and
// its bytes are decoded as a lone colour block.
void ImgDxtDecodeBlock(uint32_t* texels, const void* block, unsigned alphaEnc, unsigned alphaMode);

// Alpha blocks (2 words each). The decoders replace only the texels' alpha bytes.
void ImgDxtEncodeAlphaExplicit(uint32_t* alphaBlock, const uint32_t* texels);
void ImgDxtDecodeAlphaExplicit(uint32_t* texels, const void* alphaBlock);
void ImgDxtEncodeAlphaInterp(uint32_t* alphaBlock, const uint32_t* texels);
void ImgDxtDecodeAlphaInterp(uint32_t* texels, const void* alphaBlock);
inline void ImgDxtEncodeAlpha(uint32_t* alphaBlock, const uint32_t* texels) {
    ImgDxtEncodeAlphaInterp(alphaBlock, texels);
}
inline void ImgDxtDecodeAlpha(uint32_t* texels, const void* alphaBlock) {
    ImgDxtDecodeAlphaInterp(texels, alphaBlock);
}

// The colour block of 16 texels: texels whose alpha is below `threshold` become
// transparent (a three-colour block); threshold 0 makes every texel opaque.
// *colorOut holds color0 in its low and color1 in its high 16 bits.
void ImgDxtEncodeColor(uint32_t* colorOut, uint32_t* indicesOut, const uint32_t* texels, unsigned threshold);

// An interpolated alpha block (2 words) showing one alpha (0 to 255) on every texel.
void ImgDxtSolidAlphaBlock(uint32_t* alphaBlock, unsigned alpha);
// A colour block (2 words) whose 16 texels all show the nearest colour one block can
// give to the RGB of `color`; alpha is ignored.
void ImgDxtSolidColorBlock(uint32_t* colorBlock, uint32_t color, bool threeColorAllowed);

// ---- alpha unpacking --------------------------------------------------------------
// Stretches one half of the 8-bit alpha range over the full range, in place, on
// levels 0 to levels - 1 of an image (its level table; level 0 is `dims`, halved per
// level, at least 1). lowerHalf non-zero: a < 128 becomes 2a, the rest 255; zero:
// a < 128 becomes 0, the rest 2 (a - 128). Colour is never touched. ARGB 8888 and
// DXT5 have routines (a DXT5 block whose alpha0 byte is 0 is left as it is); any
// other format is reported ("unpack") and left unchanged.
void ImgUnpackApply(void* const* levelBits, unsigned format, ImgDims dims, unsigned levels, unsigned lowerHalf);

// ---- texel alpha sampling ---------------------------------------------------------
// The alpha (0 to 255) of a DXT5 level at texture coordinate uv (both 0 to 1), read
// from the texel's block without decoding it: texel (floor(uv.x x (dims.x - 1)),
// floor(uv.y x (dims.y - 1))). Blocks run row by row, (dims.x + 3) / 4 to a row.
// Six-value blocks round their four inner values with +3 where the block decoder uses
// +2, so those can read one above the decoded block. Null bits, another format, a
// zero side or a coordinate outside 0 to 1 are reported and answered with 255.
struct MathVec2;
unsigned ImgSampleUv(const void* bits, unsigned format, ImgDims dims, const MathVec2& uv);

// ---- inverse palette --------------------------------------------------------------
// Byte k (0 to 65,535), k read as a 5:6:5 colour, holds the index of a near palette
// entry of alpha 128 or more; the last byte the first entry of the smallest alpha.
constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;

// Builds the inverse of 256 ARGB 8888 entries (owned by the caller, freed with
// ImgPalInverseDestroy). The search is exact within the 32-value window of the key's
// cell in each channel. Null only when memory ran out.
uint8_t* ImgPalInverseCreate(const uint32_t* palette);
void ImgPalInverseDestroy(uint8_t* inverse);
// 1 when any of the 256 entries has an alpha other than 255, else 0.
int ImgPalHasAlpha(const uint32_t* palette);

// ---- flips ------------------------------------------------------------------------
// Mirrors levels 0 to levels - 1 of an image (its level table; level 0 is width x
// height, halved per level, at least 1) in place: left to right when flipX, top to
// bottom when flipY (each 0 or 1). Pixel formats move whole pixels; block formats move
// whole blocks and reorder the indices inside them, and levels that are not on whole
// blocks (and larger than one block) go through ARGB 8888 and the block encoder. DXTN
// is reported ("No valid case for switch variable 'format'") and left unflipped.
void ImgFlip(void* const* levelBits, unsigned format, uint32_t width, uint32_t height, unsigned levels, unsigned flipX,
             unsigned flipY);

// ---- colour adjustment ------------------------------------------------------------
// A colour matrix: 12 floats, three rows of four. Rows give the output blue, green and
// red; columns multiply the input blue, green and red, and the fourth column adds a
// constant in 8-bit channel units. All arithmetic is single precision in a fixed order,
// so a matrix is the same on every run and build.
constexpr unsigned IMG_ADJ_MATRIX_FLOATS = 12;

void ImgAdjMatrixIdentity(float* matrix);
// matrix := first x matrix: the colour change that applies `matrix`, then `first`.
void ImgAdjMatrixConcat(const float* first, float* matrix);
// Appends contrast (on the diagonal) and a brightness per output channel: a mid-grey
// of 128 becomes 128 + 256 x brightness.
void ImgAdjMatrixBrightnessContrast(float brightnessB, float brightnessG, float brightnessR, float contrast,
                                    float* matrix);
void ImgAdjMatrixBrightnessContrastGrey(float brightness, float contrast, float* matrix);
// Appends a scaling of each channel.
void ImgAdjMatrixScale(float scaleB, float scaleG, float scaleR, float* matrix);
// Appends a hue rotation by `angle` radians with a saturation and a lightness factor.
void ImgAdjMatrixHue(float angle, float saturation, float lightness, float* matrix);
// Applies a matrix in place to levels 0 to levels - 1 of an image (level 0 is `dims`,
// halved per level, at least 1). Alpha never changes, except in AL 8, whose one byte
// is grey and alpha at once. Block formats keep their blocks' meaning (DXTL blocks are
// decoded and encoded again). Formats without colour or grey (A 8, VU 88, DXTA, DXTN),
// P 8 and R 32F are reported and left unchanged, as are a null matrix and 0 levels.
void ImgAdjustColor(void* const* levelBits, unsigned format, ImgDims dims, unsigned levels, const float* matrix);

// ---- mip-map generation -----------------------------------------------------------
// Fills levels levelsProvided to levelsRequested - 1 of an image from the level above
// each, by the format's reduction rule (DXT levels are decoded, reduced and encoded
// again). dims are those of level 0, a power of two in each side; pitches (indexed
// like levels, rows of blocks for DXT) may be null for packed levels, and an entry of
// 0 also means packed. Paletted formats, bad level counts, odd sides above 1 and
// levels past 1 x 1 are reported; a format without a rule is reported ("shrink") and
// nothing is written.
void ImgMipGenerate(void* const* levels, unsigned format, ImgDims dims, const size_t* pitches, unsigned levelsProvided,
                    unsigned levelsRequested);
// True when the format has a reduction rule: all but R 32F, P 8, VU 88 and DXTN. Ask
// before rebuilding levels of an image of any format.
bool ImgMipHasRule(unsigned format);

// ---- bicubic scaling ---------------------------------------------------------------
// Resamples one ARGB 8888 level (rows top first, no padding, both sides of both images
// not 0) to other dims with the cubic convolution kernel of a = -sharpness (0.5 gives
// Catmull-Rom, 0 never overshoots). Edges wrap: the image is a tile. Colour is
// weighted by the taps' alphas where the result is partly transparent, so transparent
// taps add no colour. Single precision in a fixed order: the same result on every run.
// An exact 2:1 reduction of a power-of-two image takes a shorter path with fixed
// weights equal to the general kernel's at the half-way point.
void ImgScale(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness);
void ImgScaleGeneral(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness);
// Destination sides powers of two, source sides exactly twice them.
void ImgScaleHalve(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness);
// True when ImgScale takes the halving path for these dims.
bool ImgScaleIsHalving(ImgDims destDims, ImgDims sourceDims);
// The kernel's weight of tap k (0 to 3 for taps n - 1 to n + 2) at fraction u.
float ImgScaleKernel(unsigned k, float u, float sharpness);

// ---- blits -------------------------------------------------------------------------
// A blit copies a rectangle between two images of any formats, through one routine of
// the registry for (destination format, source format, flags) or, when there is none
// (or two paletted images of one format have different palettes), through an ARGB 8888
// scratch: source to ARGB 8888, then ARGB 8888 to destination. Every level of the
// destination that the blit touches is kept consistent: levels the rectangle still
// covers in whole blocks are blitted, the rest is rebuilt from the level above by the
// format's mip reduction (formats without one keep their lower levels as they were).
enum : uint32_t {
    GR_BLT_ALPHA_BLEND = 0x1,         // blend the source over the destination by its alpha
    GR_BLT_PRESERVE_DEST_ALPHA = 0x2, // write colour only
    GR_BLT_PRESERVE_DEST_RGB = 0x4,   // write alpha only
};

struct ImgPos {
    uint32_t x;
    uint32_t y;
};

// Pixels x0 to x1 - 1 and y0 to y1 - 1 (blocks, where a service says so).
struct ImgRect {
    uint32_t x0;
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
};

// Blits sourceRect (level-0 pixels, on whole source blocks) to destPos of the
// destination, clipped to both images, on levels 0 to levels - 1 (1 to 12). Sizes are
// powers of two and multiples of the block; pitches (per level, rows of blocks for
// DXT) may be null for packed levels. A paletted format needs its palette. passesOut
// (optional) receives 1 for one routine, 2 for two passes, 0 when nothing was blitted.
// Bad arguments are reported and nothing is written; a pair without a routine is
// reported as "*passOne" or "*passTwo".
void ImgBlt(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, ImgPos destPos, ImgDims destDims,
            const size_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
            unsigned sourceFormat, ImgRect sourceRect, ImgDims sourceDims, const size_t* sourcePitches, unsigned levels,
            uint32_t bltFlags, unsigned* passesOut);
// True when ImgBlt has a way from sourceFormat to destFormat under bltFlags (one
// routine or two passes through ARGB 8888) and the flags suit the destination: for
// callers whose formats come from files and that skip a pair rather than report it.
bool ImgBltSupported(unsigned destFormat, unsigned sourceFormat, uint32_t bltFlags);
// Converts whole images of equal size (`dims` at level 0, halved per level, at least
// 1) level by level; default pitches are computed from dims.x.
void ImgBltLevels(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, const size_t* destPitches,
                  const void* const* sourceBits, const uint32_t* sourcePalette, unsigned sourceFormat,
                  const size_t* sourcePitches, ImgDims dims, unsigned levels, uint32_t bltFlags, unsigned* passesOut);
// Rebuilds `rect` (destination blocks at `level`, at least 1) from the matching region
// of level - 1 by the format's mip reduction; a format without one is left alone.
void ImgBltRebuildRect(void* const* destBits, unsigned destFormat, ImgDims destDims, const size_t* destPitches,
                       ImgDims blockSize, unsigned blockBytes, ImgRect rect, unsigned level);

// ---- start-up ---------------------------------------------------------------------
// The image library's start-up table (its routine registries), run after the
// runtime's table by the program's main and every test main that uses the library.
struct StartupEntry;
extern const StartupEntry g_startupImg[];
extern const unsigned g_startupImgCount;

template <class T>
class TArray;

// ---- compressed texture files -----------------------------------------------------
// The program's own texture file: a 12-byte header ("KTEX" or "KTTX", a DXT fourcc,
// u16 width and height) and a chain of level records, each an 8-byte head (u32 record
// bytes, u32 flags) and the level's blocks with runs of solid block parts coded in a
// bit stream and every other part stored verbatim, plane by plane. All fields are
// little-endian.

// Level flags: which run sections a level's bit stream holds.
enum : uint32_t {
    KTEX_LEVEL_TRANSPARENT_RUNS = 0x01,    // DXT1: fully transparent blocks
    KTEX_LEVEL_EXPLICIT_ALPHA_RUNS = 0x02, // DXT2, DXT3: solid 4-bit alpha
    KTEX_LEVEL_INTERP_ALPHA_RUNS = 0x04,   // DXT4, DXT5, DXTA, DXTL: solid interpolated alpha
    KTEX_LEVEL_COLOR_RUNS = 0x08,          // every format with a colour part: solid colour
    KTEX_LEVEL_TERRAIN_BORDERS = 0x10,     // 256 x 256 DXT2, DXT3: border blocks left out
    KTEX_LEVEL_FLAGS_ALL = 0x1f,
};
// Block positions (modulo 32) of the border columns and rows of a terrain level:
// {0, 1, 30, 31}. A border block is rebuilt from the block at position XOR 3.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;
constexpr uint32_t KTEX_HEADER_BYTES = 12;
constexpr uint32_t KTEX_LEVEL_HEAD_BYTES = 8;

// 1 when the bytes are a texture file this reader can decode, with its format
// (GR_FORMAT_DXT1 to GR_FORMAT_DXTN), level-0 dims and the number of level records
// present (at least 1); else 0, and nothing is written. Never asserts on the bytes:
// once the magic matched, the reason for a refusal goes to the log. A header with a
// zero side, or whose full chain would need MAX_ALLOC bytes or more, is refused.
int ImgKtexIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
// Decodes levels 0 to levelsProvided - 1 into `levels` (a level table with room for
// each level's DXT blocks, as ImgMemAlloc makes it). The values must be those
// ImgKtexIdentify gave for the same bytes; `palette` must be null. A damaged level
// decodes to wrong blocks but never reads outside the data nor writes outside a level.
void ImgKtexDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                   void* const* levels, const uint32_t* palette);

// Writes a DXT image (format GR_FORMAT_DXT1 to GR_FORMAT_DXTN, its level table, level-0
// dims) as a texture file with magic "KTEX" or "KTTX" (4 bytes) into fileData, whose
// count becomes the file's length. Each run section is written only when it saves
// bits, so no level record exceeds 8 bytes plus the level's DXT blocks. A "KTTX" file
// leaves out the border blocks of a 256 x 256 DXT2 or DXT3 level 0. 1 when written;
// 0, with fileData untouched, for a format without blocks, a side of 0 or of 65,536
// or more, a level count of 0 or a file too large to hold.
int ImgKtexEncode(void* const* levels, unsigned format, ImgDims dims, unsigned levelCount, const char* magic,
                  TArray<uint8_t>* fileData);
// The writers of the extensions "ktex" and "kttx" (the palette is not used).
int ImgKtexSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                TArray<uint8_t>* fileData);
int ImgKtexSaveTerrain(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                       TArray<uint8_t>* fileData);

// Completes the mip chain of a stored "KTEX" file (bytes, data) and writes the whole
// chain as a "KTEX" file into fileData, through the graphics core's image functions.
// With a null job everything runs in this call. Otherwise *job (null at the first
// call) holds the work between calls, one step per call: load; the ARGB 8888 working
// image; one call per level made (bicubic, sharpness 1); one call per level converted
// back; save. Every call but the last answers 1 and leaves *job set; the last sets
// *job to null and answers the saver's result, or 0 when the data would not load. A
// texture of more than one level that is not DXTN is logged and completed from its
// last level.
struct ImgKtexBloatJob;
int ImgKtexBloat(size_t bytes, const void* data, TArray<uint8_t>* fileData, ImgKtexBloatJob** job);

// ---- image files -------------------------------------------------------------------
// Every readable file format offers an identify and a decode operation, every writable
// one a save operation, all over files held in memory. Identify answers 1 when the
// bytes are a file of its format that its decoder can read safely (then it writes the
// format, level-0 dims and the levels stored), else 0, and never asserts on the bytes.
// Decode is called only with identify's answers for the same bytes, into a level table
// ImgMemAlloc made for them (with a palette for P 8, else a null palette): it never
// reads outside `bytes` nor writes outside a level, and data that ends early is logged
// once with the module's name and leaves the rest of the level as it was. Save writes
// a whole file into `fileData` (count set to the file's length) and answers 1, or 0
// for a format, level count or dims it cannot write.
typedef int (*ImgIdentifyProc)(const void* data, size_t bytes, unsigned* format, ImgDims* dims,
                               unsigned* levelsProvided);
typedef void (*ImgDecodeProc)(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                              void* const* levels, uint32_t* palette);
typedef int (*ImgSaveProc)(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims,
                           unsigned levelCount, TArray<uint8_t>* fileData);

struct ImgCodec {
    const char* name;
    ImgIdentifyProc identify;
    ImgDecodeProc decode;
};
// The readable formats in the order the loaders try them (the first that identifies
// the bytes decodes them): compressed texture, DDS, BMP, DCX, PCX, PSD, TGA. Codecs
// not built yet have no row.
extern const ImgCodec g_imgCodecs[];
extern const unsigned g_imgCodecCount;

struct ImgSaver {
    const char16_t* extension; // lower case, without the dot
    ImgSaveProc save;
};
// The writers by extension, in the order they are tested.
extern const ImgSaver g_imgSavers[];
extern const unsigned g_imgSaverCount;
// The writer a file name selects by the text after its last dot (the whole name when
// it has none), ASCII case ignored; null when no writer takes that extension.
const ImgSaver* ImgCodecFindSaver(const char16_t* filename);

// ---- DDS files ---------------------------------------------------------------------
// DirectDraw Surface files: 2-D textures with their stored levels in any non-paletted
// format, and cube textures of six faces.
enum : unsigned {
    IMG_DDS_KIND_2D = 0,
    IMG_DDS_KIND_VOLUME = 1,
    IMG_DDS_KIND_CUBE = 2,
};
// A truncated file is accepted with the levels that fit (for one face); the level
// count is at most the dims' full chain. kind is one of IMG_DDS_KIND_*.
int ImgDdsIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided,
                   unsigned* kind);
// The 2-D levels (the first face of a cube file); palette must be null.
void ImgDdsDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
// The six faces of a cube file into a cube from ImgMemAllocCube; a file that ends
// before its last face is logged, and the faces it lacks keep what they held.
void ImgDdsDecodeCube(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                      void** const* faces);
int ImgDdsSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);

// ---- TGA files ---------------------------------------------------------------------
// Truevision files of one level: colour-mapped, true-colour and greyscale, plain or
// run-length encoded, with the optional footer.
int ImgTgaIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
void ImgTgaDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
// The colour map of an identified file as 256 palette entries (0xFF000000 outside the map).
void ImgTgaReadColorMap(const void* data, size_t bytes, uint32_t* palette);
// Saves ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 and P 8; run-length encoded
// when that is smaller.
int ImgTgaSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);

// ---- BMP files ---------------------------------------------------------------------
// Windows bitmaps of one level: 8-bit paletted, 16-, 24- and 32-bit, plain, with bit
// fields or RLE8. Top-down files (the top bit of a side set) are refused.
int ImgBmpIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
void ImgBmpDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
// RLE8 data (`bytes` from the pixel data offset; bytes past them read as 0) into an
// 8-bit level of `dims`, rows bottom row first in the file.
void ImgBmpDecodeRle8(const uint8_t* data, size_t bytes, ImgDims dims, uint8_t* level);
// Steps a position (x, y counted from the bottom-left pixel) by `count` pixels along
// the rows.
void ImgBmpAdvance(ImgPos* pos, uint64_t count, ImgDims dims);
// RLE8 encoding of an 8-bit level into at most `bound` bytes at `out`; the bytes written.
size_t ImgBmpEncodeRle8(const uint8_t* level, ImgDims dims, uint8_t* out, size_t bound);
// Saves XRGB 8888, RGB 888, RGB 565, RGB 555 and P 8; with `rle` an 8-bit image is
// RLE8-encoded when that makes the file smaller.
int ImgBmpEncode(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                 bool rle, TArray<uint8_t>* fileData);
int ImgBmpSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);
int ImgBmpSaveRle(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                  TArray<uint8_t>* fileData);

// ---- PCX and DCX files -------------------------------------------------------------
// PCX files of one level: RGB 888 in three planes, L 8 and P 8 (with the palette
// block at the end). DCX files hold one PCX page per level, each at the halved dims.
int ImgPcxIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
void ImgPcxDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
int ImgPcxSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);
// levelsProvided is the page count, at most the dims' full chain.
int ImgDcxIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
void ImgDcxDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
int ImgDcxSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);

// ---- PSD and raw files -------------------------------------------------------------
// Photoshop documents of 8 bits per channel: greyscale (L 8, from the first plane),
// indexed (P 8) and RGB (RGB 888, or ARGB 8888 from the first four of four or more
// channels), raw or PackBits; saved uncompressed from ARGB 8888, RGB 888, L 8 and P 8.
int ImgPsdIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided);
void ImgPsdDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                  void* const* levels, uint32_t* palette);
int ImgPsdSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);
// Level 0 as it lies in memory (block formats in whole blocks); not for P 8.
int ImgRawSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
               TArray<uint8_t>* fileData);

// ---- JPEG files --------------------------------------------------------------------
// Writes one XRGB 8888 level (quality 95) through the platform's image encoder, set
// up once per process on first use; 0 for another format, level count or empty dims,
// or when no encoder is available. JPEG files are never read.
int ImgJpegSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                TArray<uint8_t>* fileData);
