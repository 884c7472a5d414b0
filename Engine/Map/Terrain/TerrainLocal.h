// TerrainLocal: the terrain's records and the operations its own files share. Only
// Engine/Map/Terrain includes this header (and the terrain's tests and fuzz target).
#pragma once

#include "Engine/Map/Terrain/Terrain.h"

#include <cstddef>
#include <cstdint>

// ---- shadow data ------------------------------------------------------------------------------------
// One chunk's shadow bitmap: 272 x 272 one-bit texels (8 per cell over the chunk's 32
// cells and one border cell each side), rows of 34 bytes, bit 7 leftmost, 1 = shadow.
constexpr unsigned TRN_SHADOW_TEXELS = 272;
constexpr unsigned TRN_SHADOW_STRIDE = 34;
constexpr unsigned TRN_SHADOW_BITMAP_BYTES = TRN_SHADOW_STRIDE * TRN_SHADOW_TEXELS; // 9,248
constexpr unsigned TRN_SHADOW_MASK_BYTES = 128; // 32 x 32 cell bits
constexpr unsigned TRN_SHADOW_RUN_MAX = 254;

// The compressed bitmap of a chunk (byteCount bytes at bytes, within m_shadowData) and
// its cell mask (within masks). Both pointers are pointer-sized; the stored form keeps
// only {u32 byteCount, bytes, 128 mask bytes}.
struct TrnShadowEntry {
    uint32_t byteCount;
    const uint8_t* bytes;
    uint8_t* mask;
};

struct TrnShadowData {
    TArray<TrnShadowEntry> entries; // one per chunk, row-major
    uint32_t chunks[2] = {};
    TArray<uint8_t> masks;                // 128 bytes per chunk
    TArray<uint8_t> m_shadowData{256};    // the compressed bitmaps, back to back
};

// Row-coded run lengths: each row starts clear; a byte 0..254 is that many texels of the
// current colour, then the colour toggles; 255 is 254 texels and keeps the colour.
// Encode: bytes past capacity are dropped; *size receives the bytes written. Always 1.
int TrnShadowEncode(const uint8_t* bitmap, unsigned width, unsigned stride, unsigned rows, unsigned capacity,
                    uint8_t* output, unsigned* size);
// false as soon as a row does not add up to width or the input ends; rows decoded
// before stay written.
bool TrnShadowDecode(unsigned size, const uint8_t* compressed, uint8_t* bitmap, unsigned width, unsigned stride,
                     unsigned rows);

// The writer of one encoded row: appends while there is room, counts every byte.
struct TrnShadowOut {
    uint8_t* data;
    unsigned capacity;
    unsigned count;
};
void TrnShadowPutRun(TrnShadowOut* out, unsigned run);
void TrnShadowEncodeRow(TrnShadowOut* out, const uint8_t* row, unsigned width);

// The bit writer of the decoder: bits enter the buffer from the top and leave as whole
// bytes, most significant first, never past the row's end.
struct TrnBitStore {
    uint8_t* rowStart;
    uint8_t* rowEnd;
    uint8_t* write;
    unsigned freeBits; // free bits left in buffer
    uint32_t buffer;
};
void TrnBitStoreWrite(TrnBitStore* store, unsigned count, uint32_t value);
// Decodes one row at *cursor (advanced past what it read) into row; true when the runs
// add up to width exactly.
bool TrnShadowDecodeRow(const uint8_t** cursor, const uint8_t* end, uint8_t* row, unsigned width);

void TrnShadowDataConstruct(TrnShadowData* shadow, const uint32_t dims[2]);
void TrnShadowDataDestroy(TrnShadowData* shadow);
// Every chunk shares one all-clear compressed bitmap; every mask is zero.
void TrnShadowDataInit(TrnShadowData* shadow);
// Reads the stored encoding from [*cursor, end); 1 and the cursor past it, or 0 (logged)
// with the shadow data all clear again and the cursor unmoved.
int TrnShadowDataRead(TrnShadowData* shadow, const uint8_t** cursor, const uint8_t* end);
int TrnShadowDataWrite(const TrnShadowData* shadow, TArray<uint8_t>* out);
// The chunk's bitmap (9,248 bytes); false when its compressed form is short or corrupt.
bool TrnShadowDataDecode(const TrnShadowData* shadow, const uint32_t chunk[2], uint8_t* bitmap);

// ---- the per-sample maps ------------------------------------------------------------------------------
struct TrnChunkRange {
    float lowest;
    float highest;
};

// Two bits per cell, dims.x / 4 bytes per row, rows top to bottom, cell x in byte x / 4
// at bit 2 (x mod 4).
struct TrnCellBits {
    uint32_t width = 0;
    uint32_t height = 0;
    TArray<uint8_t> bits;
};

struct TrnMapMgr {
    uint32_t dims[2] = {};
    BlockGrid<float> heights;
    TArray<TrnChunkRange> chunkRanges; // one per chunk, row-major
    BlockGrid<uint8_t> tileIds;
    TArray<uint32_t> tileFlags;
    TArray<uint8_t> tileTypes;
    BlockGrid<uint8_t> intensity;
    TrnShadowData shadow;
    TrnCellBits cellBits;

    unsigned GetTileCount() const { return tileTypes.Count(); }
};

void TrnMapInit(TrnMapMgr* mapMgr, const uint32_t dims[2]);
void TrnMapFree(TrnMapMgr* mapMgr);
void TrnMapSetTileFlags(TrnMapMgr* mapMgr, unsigned count, const uint32_t* values);
void TrnMapSetTileTypes(TrnMapMgr* mapMgr, unsigned count, const uint8_t* values);
// Chunk rectangle {x0, y0, x1, y1}, half-open, in chunks.
void TrnMapUpdateChunkRanges(TrnMapMgr* mapMgr, const uint32_t chunkRect[4]);
void TrnMapUpdateAllChunkRanges(TrnMapMgr* mapMgr);
// box {x0, y0, x1, y1, z0, z1} of a chunk of the terrain rectangle.
void TrnMapChunkBounds(const TrnMapMgr* mapMgr, const float rect[4], const uint32_t chunk[2], float box[6]);
// Needs dims.x * dims.y / 4 bytes in [*cursor, end): reads them from chunk order into
// row order and advances the cursor; false (cursor unmoved) when short.
bool TrnVariantMapRead(TrnCellBits* cellBits, const uint8_t** cursor, const uint8_t* end);

// ---- the terrain's other members ----------------------------------------------------------------------
// Records that hold their fields until the chunk work and texturing land; their init and
// destroy do nothing more.
struct TrnChunkMgr {
    uint32_t gridDims[2] = {};
};
struct TrnTaskQueues {
    uint32_t pending = 0;
};
struct TrnTex {
    uint32_t materialVariant = 0;
    uint32_t texQuality = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    uint32_t shadowColor = 0;
    float lightAngle = 0;
    float lightDir[3] = {};
    uint32_t displayMode = 0;
    TArray<uint16_t> tileColors;
    // The shiny surface: its values and texture name (empty: none).
    float shinyStrength = 0;
    float shinyScale = 0;
    float shinyNScale = 0;
    float shinyHeight = 0;
    TArray<char16_t> shinyTexture;
    // The tile texture names in tile id order, each with its NUL.
    TArray<char16_t> tileNames;
    uint32_t tileCount = 0;
};
constexpr uint32_t TRN_UPDATE_REEVALUATE = 4;
struct TrnUpdate {
    uint32_t flags = 0;
    uint32_t windowRadius = 3; // chunks around the camera
    uint32_t window[4] = {}; // the current window, in chunks
};

struct TrnTerrain {
    uint32_t type;
    uint32_t dims[2];
    uint32_t chunkDims[2];
    uint32_t flags;
    float rect[4];
    TrnMapMgr mapMgr;
    uint32_t debugOverlay;
    TrnChunkMgr chunkMgr;
    TrnTaskQueues tasks;
    TrnTex tex;
    TrnUpdate update;
};

// The record with every member built, the preferences applied and, with flag 0x20, the
// alternate materials selected; the maps are not filled.
TrnTerrain* TrnConstruct(const uint32_t dims[2], const float rect[4], uint32_t flags);

// The parts still to come (TerrainSeams.cpp).
void TrnChunkMgrInit(TrnChunkMgr* mgr, const uint32_t dims[2]);
void TrnChunkMgrDestroy(TrnChunkMgr* mgr);
void TrnTasksInit(TrnTaskQueues* tasks);
void TrnTasksDestroy(TrnTaskQueues* tasks);
void TrnUpdateInit(TrnUpdate* update);
void TrnUpdateFreeLists(TrnUpdate* update);
void TrnTexInit(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
void TrnTexSetQuality(TrnTex* tex, uint32_t value);
void TrnTexSetMaterialVariant(TrnTex* tex, TrnTerrain* terrain, uint32_t value);
void TrnTexSetTileTextures(TrnTex* tex, TrnTerrain* terrain, unsigned count, const char16_t* const* names);
void TrnTexSetShadowColor(TrnTex* tex, TrnTerrain* terrain, const uint8_t bgr[3]);
void TrnInvalidateRect(TrnTerrain* terrain, const uint32_t rect[4], uint32_t requestFlags);
void TrnFlushTasks(TrnTerrain* terrain);
TrnTerrain* TrnImportData(const float mapRect[4], uint32_t flags, uint32_t bytes, const void* data,
                          const char16_t* deps, MsProgress* progress);
void TrnReleaseScratch();
void TrnSeamRecord(const char* format, ...);

// ---- the height codec (TrnHeightCodec.cpp) ----------------------------------------------------------
// Reads a byte range most significant bit first; bits beyond the range read as 0 and a
// position never moves past the range's end.
struct TrnBitReader {
    const uint8_t* data;
    uint32_t length;
    uint64_t pos;   // bits consumed
    uint64_t total; // bits in the range
};
void TrnBitReaderInit(TrnBitReader* reader, const uint8_t* data, uint32_t length);
uint32_t TrnBitReaderPeek(const TrnBitReader* reader, unsigned bitCount); // 1..32 bits
void TrnBitReaderSkip(TrnBitReader* reader, unsigned bitCount);           // 1..31 bits
uint32_t TrnBitReaderRead(TrnBitReader* reader, unsigned bitCount);       // peek, then skip
unsigned TrnBitReaderValidBits(const TrnBitReader* reader);               // 0: exhausted
void TrnBitReaderAlign(TrnBitReader* reader);
uint32_t TrnBitReaderBytesConsumed(const TrnBitReader* reader);

constexpr unsigned TRN_HUFFMAN_MAX_ALPHABET = 1024;
constexpr unsigned TRN_HUFFMAN_MAX_LENGTH = 31;
constexpr unsigned TRN_HEIGHT_ALPHABET = 1024;
constexpr unsigned TRN_HEIGHT_MAX_LENGTH = 18;
constexpr unsigned TRN_HEIGHT_ESCAPE = 1023;

struct TrnHuffmanTable {
    uint32_t alphabet;
    uint32_t total;
    uint32_t maxLength;
    uint32_t counts[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint16_t symbols[TRN_HUFFMAN_MAX_ALPHABET];
};
void TrnHuffmanTableInit(TrnHuffmanTable* table, uint32_t alphabet, uint32_t maxLength);
// false when the stream ends inside the counts, or the table could not be a prefix code
// (a count width above 31 bits, more symbols than the alphabet, lengths beyond Kraft's
// inequality).
bool TrnHuffmanTableRead(TrnHuffmanTable* table, TrnBitReader* reader, unsigned countWidthBits);
void TrnHuffmanTableFree(TrnHuffmanTable* table);

struct TrnHuffmanFirstByte {
    uint16_t symbol;
    uint8_t length; // 0: no code of 8 bits or fewer starts with this byte
};
constexpr uint32_t TRN_HUFFMAN_NO_CODE = 0xFFFFFFFF;
struct TrnHuffmanDecoder {
    const TrnHuffmanTable* table;
    TrnHuffmanFirstByte firstByte[256];
    uint32_t firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t lastCode[TRN_HUFFMAN_MAX_LENGTH + 1]; // TRN_HUFFMAN_NO_CODE: no symbol of the length
};
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanTable* table);
uint32_t TrnHuffmanDecoderDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader);
void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder);

struct TrnValuePair {
    int32_t base;
    uint32_t width; // 1..16 bits
};
// One 4 x 4 block into out (row stride 32 floats).
bool TrnHeightBlockDecode(TrnBitReader* reader, const TrnValuePair& dc, const TrnValuePair& escape,
                          const TrnHuffmanDecoder* decoder, float* out);
// One chunk: its pairs, its table and 64 blocks, into 1,024 floats.
bool TrnHeightChunkDecode(TrnBitReader* reader, float* out);
// All chunks of dims from *cursor: appends dims.x * dims.y floats (little-endian) to out;
// on success the cursor moves past the stream's final padding.
bool TrnCodecHeightDecode(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out);
void TrnHeightsChunkToRows(const uint32_t dims[2], const float* chunks, float* rows);
void TrnHeightsRowsToChunks(const uint32_t dims[2], const float* rows, float* chunks);

// ---- intensity (TrnIntensity.cpp) ----------------------------------------------------------------------
// The share of direct light on a sample from its height and its four neighbours' (up is
// the previous row).
uint8_t TrnIntensityCompute(float h, float up, float left, float right, float down, const float lightDir[3]);
// Appends dims.x * dims.y bytes in chunk order from chunk-ordered heights.
void TrnIntensityBuild(const uint32_t dims[2], const float lightDir[3], const float* heights, TArray<uint8_t>* out);

// ---- the Terrain chunk (TrnTerrainData.cpp) --------------------------------------------------------------
constexpr uint32_t TRN_DATA_SIGNATURE = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;
constexpr unsigned TRN_DATA_HEADER_BYTES = 26;
constexpr unsigned TRN_SHINY_BYTES = 17;
constexpr float TRN_MAX_RANGE = 63.0f * 3072.0f;
constexpr float TRN_MAX_HEIGHT = 1048576.0f; // no stored height field decodes beyond it
enum : unsigned {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TILE_IDS = 2,
    TRN_TAG_CELL_BITS = 3, // and, at its later position, the shiny values
    TRN_TAG_TILE_TYPES = 4,
    TRN_TAG_TILE_FLAGS = 5,
    TRN_TAG_SHADOWS = 7,
    TRN_TAG_INTENSITY = 9,
    TRN_TAG_END = 255,
};

// The bloated header: 26 packed bytes, read and written field by field.
struct TrnDataHeader {
    uint32_t dims[2];
    float range;
    float lightAngle;
    uint16_t shadowColor;
    float ambient;
    float diffuse;
};
void TrnDataHeaderWrite(const TrnDataHeader& header, uint8_t out[TRN_DATA_HEADER_BYTES]);
void TrnDataHeaderRead(const uint8_t in[TRN_DATA_HEADER_BYTES], TrnDataHeader* header);
// Each side a multiple of 32 from 32 to 4,096.
bool TrnDataDimsUsable(const uint32_t dims[2]);

// The texturing's settings the import hands over (TerrainSeams.cpp until the texturing lands).
void TrnTexSetAmbient(TrnTex* tex, TrnTerrain* terrain, float value);
void TrnTexSetDiffuse(TrnTex* tex, TrnTerrain* terrain, float value);
void TrnTexSetLightAngle(TrnTex* tex, TrnTerrain* terrain, float angle);
void TrnTexSetShadowColorWord(TrnTex* tex, TrnTerrain* terrain, uint16_t word);
void TrnTexSetShiny(TrnTex* tex, TrnTerrain* terrain, float strength, float scale, float nScale, float height,
                    const char16_t* texture);
