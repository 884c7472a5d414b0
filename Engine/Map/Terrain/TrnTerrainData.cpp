// TrnTerrainData: the Terrain chunk of a map file: the conversion of its compact stripped
// form into the bloated form the client keeps, and the import of the bloated form into a
// new terrain.
//
// Both run a fixed table of steps, each one task of the load progress. Every step checks
// the bytes it needs against the end of the input before reading them, and the sizes of
// the grids before anything is allocated (each side a multiple of 32 up to 4,096), so
// archive bytes never reach an assertion or an allocation beyond a 4,096 x 4,096 terrain.
// A failing step ends the routine: the conversion keeps what it appended, the import
// destroys the terrain it was building. The failed step's task is dropped unreported,
// so the caller's progress nesting stays as it was.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MapServices.h"

#include <cmath>
#include <cstring>
#include <vector>

// ---- the header --------------------------------------------------------------------------------------
static_assert(4 + 4 + 4 + 4 + 2 + 4 + 4 == TRN_DATA_HEADER_BYTES, "the header's packed fields");

namespace {

// The bits are moved with memcpy because reading a float through an integer pointer would break
// the language's aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

float LoadLeFloat(const uint8_t* p) {
    return BitsFloat(LoadLe32(p));
}

} // namespace

// Stores the fields one by one at packed offsets. The 16-bit colour at 16 puts ambient at 18 and
// diffuse at 22, off any four-byte boundary, so copying the struct whole, with whatever padding it
// has, would not give this layout.
void TrnDataHeaderWrite(const TrnDataHeader& header, uint8_t out[TRN_DATA_HEADER_BYTES]) {
    StoreLe32(out, header.dims[0]);
    StoreLe32(out + 4, header.dims[1]);
    StoreLe32(out + 8, FloatBits(header.range));
    StoreLe32(out + 12, FloatBits(header.lightAngle));
    out[16] = (uint8_t)header.shadowColor;
    out[17] = (uint8_t)(header.shadowColor >> 8);
    StoreLe32(out + 18, FloatBits(header.ambient));
    StoreLe32(out + 22, FloatBits(header.diffuse));
}

// The exact mirror of TrnDataHeaderWrite, and the offsets must change in both together. Nothing is
// validated here; ImportHeader checks the values afterwards.
void TrnDataHeaderRead(const uint8_t in[TRN_DATA_HEADER_BYTES], TrnDataHeader* header) {
    header->dims[0] = LoadLe32(in);
    header->dims[1] = LoadLe32(in + 4);
    header->range = LoadLeFloat(in + 8);
    header->lightAngle = LoadLeFloat(in + 12);
    header->shadowColor = (uint16_t)(in[16] | in[17] << 8);
    header->ambient = LoadLeFloat(in + 18);
    header->diffuse = LoadLeFloat(in + 22);
}

// The lower bound is what refuses 0, since 0 passes the multiple-of-CHUNK_SIZE test. Dims that
// pass hold at most 4,096 x 4,096 = 16,777,216 samples, so even four bytes for each sample,
// 67,108,864, fit the 32-bit field sizes used below.
bool TrnDataDimsUsable(const uint32_t dims[2]) {
    for (unsigned axis = 0; axis < 2; ++axis)
        if (dims[axis] < CHUNK_SIZE || dims[axis] > TRN_MAX_DIMS || dims[axis] % CHUNK_SIZE)
            return false;
    return (uint64_t)dims[0] * dims[1] <= (uint64_t)TRN_MAX_DIMS * TRN_MAX_DIMS;
}

namespace {

// A cursor at or past the end gives 0. Without the comparison a negative difference would turn
// into a huge size_t and pass every length check.
size_t Left(const uint8_t* cursor, const uint8_t* end) {
    return end > cursor ? (size_t)(end - cursor) : 0;
}

uint64_t Samples(const uint32_t dims[2]) {
    return (uint64_t)dims[0] * dims[1];
}

// The comparison is exact, so a map rectangle that does not span whole chunks is a mismatch.
// Neither caller fails on it: BloatHeader only logs it, and ImportHeader also fits the rectangle
// to the dims.
bool RectMatches(const float rect[4], const uint32_t dims[2]) {
    return (float)(dims[0] * XY_DIST) == rect[2] - rect[0] && (float)(dims[1] * XY_DIST) == rect[3] - rect[1];
}

void LogRectMismatch(const float rect[4], const uint32_t dims[2]) {
    LogMsg(LOG_ERROR, u"Terrain: the map rectangle (%g x %g) is not the terrain's %u x %u samples.",
           (double)(rect[2] - rect[0]), (double)(rect[3] - rect[1]), dims[0], dims[1]);
}

// Runs the steps in order, each as a task of its cost; the first failure ends the run.
template <class Step, class Context>
bool RunSteps(const Step* steps, unsigned count, const uint8_t* cursor, const uint8_t* end, Context* context,
              MsProgress* progress) {
    for (unsigned i = 0; i < count; ++i) {
        // Cutting the task array back to this depth on failure removes the step's own task and
        // also any task the step had opened inside it.
        const unsigned depth = progress ? progress->m_tasks.Count() : 0;
        if (progress)
            MsProgressBegin(progress, steps[i].cost);
        // The step advances this function's own copy of the cursor, so the next step starts where
        // this one stopped and the caller's pointer stays put.
        if (!steps[i].run(cursor, end, context)) {
            if (progress)
                ArraySetCount(&progress->m_tasks, depth);
            return false;
        }
        if (progress)
            MsProgressEnd(progress);
    }
    return true;
}

// ---- conversion -----------------------------------------------------------------------------------
struct BloatContext {
    float mapRect[4];
    // Set by BloatHeader once the dims have passed their check; later steps work out the length of
    // their fields from it.
    uint32_t dims[2];
    // Kept from the header because BloatIntensity needs the light's direction long after the
    // header's bytes are behind the cursor.
    float lightAngle;
    // An offset rather than a pointer, because each append to out may move its storage.
    unsigned heightsOffset;
    // Belongs to the caller; steps append to it, and MsChunkPatchSize fills in a size already
    // written.
    TArray<uint8_t>* out;
};

// A step returns false to stop the run, and leaves the cursor on the first byte it did not use.
struct BloatStep {
    float cost;
    bool (*run)(const uint8_t*& cursor, const uint8_t* end, BloatContext* context);
};

// No size is asked for, so each step has to know its body's length from the dims, from a fixed
// count or from the body itself.
bool StripTag(const uint8_t*& cursor, const uint8_t* end, unsigned tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr) == 1;
}

// For bodies that already lie in memory, in the input or in a local buffer. Steps that generate
// their body straight into out write the tag themselves.
void WriteField(BloatContext* context, unsigned tag, uint32_t size, const void* body) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, size, nullptr, context->out);
    if (size)
        ArrayAppend(context->out, (const uint8_t*)body, size);
}

// The version takes one byte in the stripped form and four in the bloated one, so 5 bytes are read
// and 8 written, the 8 that ImportSignature expects.
bool BloatSignature(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    if (Left(cursor, end) < 5 || LoadLe32(cursor) != TRN_DATA_SIGNATURE || cursor[4] != TRN_DATA_VERSION)
        return false;
    cursor += 5;
    uint8_t out[8];
    StoreLe32(out, TRN_DATA_SIGNATURE);
    StoreLe32(out + 4, TRN_DATA_VERSION);
    ArrayAppend(context->out, out, 8);
    return true;
}

bool BloatHeader(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    if (!StripTag(cursor, end, TRN_TAG_HEADER) || Left(cursor, end) < 9)
        return false;
    // One word packs the range in bits 0 to 5, a fixed pattern of binary 10 in bits 6 and 7, the
    // sample spacing in bits 8 to 15, and the two sizes in the upper bytes, dims[1] below dims[0].
    const uint32_t w = LoadLe32(cursor);
    if ((w & 0xC0) != 0x80 || ((w >> 8) & 0xFF) != XY_DIST)
        return false;
    TrnDataHeader header;
    // Sizes are stored in chunks less one: a byte of 3 means 4 chunks, or 128 samples. Zero cannot
    // be expressed, but 255 would mean 8,192 samples, so the check below is still needed.
    header.dims[0] = ((w >> 24) + 1) * CHUNK_SIZE;
    header.dims[1] = (((w >> 16) & 0xFF) + 1) * CHUNK_SIZE;
    if (!TrnDataDimsUsable(header.dims)) {
        LogMsg(LOG_ERROR, u"Terrain: %u x %u samples is beyond the largest terrain.", header.dims[0], header.dims[1]);
        return false;
    }
    header.range = (float)(w & 0x3F) * 3072.0f;
    // The angle comes out in radians, as std::cos in BloatIntensity needs: a byte of 127 gives
    // about 0.785, half a right angle.
    header.lightAngle = (float)(cursor[4] * 282.74334716796875 / 45720.0);
    header.shadowColor = (uint16_t)(cursor[5] | cursor[6] << 8);
    // The byte's range maps to 0 to 2, so lighting can go above 1: 51 gives 0.4 and 255 gives 2.
    header.ambient = (float)cursor[7] * 2.0f / 255.0f;
    header.diffuse = (float)cursor[8] * 2.0f / 255.0f;
    cursor += 9;
    // A rectangle the dims do not cover converts all the same; the import fits it.
    if (!RectMatches(context->mapRect, header.dims))
        LogRectMismatch(context->mapRect, header.dims);
    uint8_t body[TRN_DATA_HEADER_BYTES];
    TrnDataHeaderWrite(header, body);
    WriteField(context, TRN_TAG_HEADER, TRN_DATA_HEADER_BYTES, body);
    context->dims[0] = header.dims[0];
    context->dims[1] = header.dims[1];
    context->lightAngle = header.lightAngle;
    return true;
}

bool BloatHeights(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    if (!StripTag(cursor, end, TRN_TAG_HEIGHTS))
        return false;
    // The decoded size follows from the dims, so it is written before the decoding and needs no
    // patching, unlike in BloatShadows.
    MsChunkWriteTag(MAP_STAGE_BLOAT, TRN_TAG_HEIGHTS, (uint32_t)(Samples(context->dims) * 4), nullptr, context->out);
    // Taken after the tag is written, so it points at the first height and not at the field's tag.
    context->heightsOffset = context->out->Count();
    return TrnCodecHeightDecode(context->dims, &cursor, end, context->out);
}

// Copies a body that is the same in both forms. Its length comes from the dims, as the stripped
// form gives none, and is checked against the input before the copy.
bool BloatCopy(const uint8_t*& cursor, const uint8_t* end, BloatContext* context, unsigned tag, uint64_t bytes) {
    if (!StripTag(cursor, end, tag) || Left(cursor, end) < bytes)
        return false;
    WriteField(context, tag, (uint32_t)bytes, cursor);
    cursor += bytes;
    return true;
}

bool BloatTileIds(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    return BloatCopy(cursor, end, context, TRN_TAG_TILE_IDS, Samples(context->dims));
}

// Unpacks a bit-packed list (an 8-bit count, a 3-bit width, then the values) into a count byte
// followed by one byte for each value, the form ImportList reads.
bool BloatList(const uint8_t*& cursor, const uint8_t* end, BloatContext* context, unsigned tag) {
    if (!StripTag(cursor, end, tag) || Left(cursor, end) < 1)
        return false;
    TrnBitReader reader;
    TrnBitReaderInit(&reader, cursor, (uint32_t)(Left(cursor, end) < 0xFFFFFFFF ? Left(cursor, end) : 0xFFFFFFFF));
    const uint32_t count = TrnBitReaderRead(&reader, 8);
    // An empty list takes just its count byte and writes no field at all; ImportList takes the
    // missing field as a list of one default entry.
    if (!count) {
        cursor += 1;
        return true;
    }
    // Count and width take 11 bits, and adding 7 rounds up to whole bytes, hence the 18 below. Ten
    // 3-bit values use 11 + 30 = 41 bits, and (30 + 18) >> 3 gives the 6 bytes they need. The
    // length is checked before any value is read.
    const uint32_t width = TrnBitReaderRead(&reader, 3);
    // Widths run from 1 to 7 bits; a list of 0-bit values cannot be read.
    if (!width || Left(cursor, end) < ((width * count + 18) >> 3))
        return false;
    // Large enough for the longest list: one count byte and 255 values, as the count has 8 bits.
    uint8_t body[256];
    body[0] = (uint8_t)count;
    for (uint32_t i = 0; i < count; ++i)
        body[1 + i] = (uint8_t)TrnBitReaderRead(&reader, width);
    // The next tag starts on a byte boundary, so the unused bits of the last byte have to be
    // counted as consumed.
    TrnBitReaderAlign(&reader);
    WriteField(context, tag, count + 1, body);
    cursor += TrnBitReaderBytesConsumed(&reader);
    return true;
}

bool BloatTileTypes(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    return BloatList(cursor, end, context, TRN_TAG_TILE_TYPES);
}

bool BloatTileFlags(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    return BloatList(cursor, end, context, TRN_TAG_TILE_FLAGS);
}

// One byte covers four samples. BloatShiny's field carries this same tag, and the two are told
// apart only by their place in the order.
bool BloatCellBits(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    return BloatCopy(cursor, end, context, TRN_TAG_CELL_BITS, Samples(context->dims) / 4);
}

// Reads no input: the stripped form has no intensity, so it is computed from the heights
// BloatHeights has just appended.
bool BloatIntensity(const uint8_t*&, const uint8_t*, BloatContext* context) {
    const uint64_t samples = Samples(context->dims);
    // The heights are copied out of the output buffer first, because the appends below can move
    // its storage and leave a pointer into it dangling.
    std::vector<float> heights(samples);
    const uint8_t* stored = context->out->Data() + context->heightsOffset;
    for (uint64_t i = 0; i < samples; ++i)
        heights[i] = LoadLeFloat(stored + 4 * i);
    MsChunkWriteTag(MAP_STAGE_BLOAT, TRN_TAG_INTENSITY, (uint32_t)samples, nullptr, context->out);
    // The light stays in the plane of x and z: an angle of 0 shines along x, and a right angle
    // comes from straight above.
    const float lightDir[3] = {std::cos(context->lightAngle), 0.0f, std::sin(context->lightAngle)};
    TrnIntensityBuild(context->dims, lightDir, heights.data(), context->out);
    return true;
}

// The stripped field may be missing, but ImportShadows insists on one, so the initial shadow data
// is written in its place.
bool BloatShadows(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    TrnShadowData shadow;
    TrnShadowDataConstruct(&shadow, context->dims);
    TrnShadowDataInit(&shadow);
    bool ok = true;
    // The tag is tried on a copy of the cursor, so a missing field leaves the real one in place
    // for BloatShiny.
    const uint8_t* at = cursor;
    if (StripTag(at, end, TRN_TAG_SHADOWS)) {
        cursor = at;
        ok = TrnShadowDataRead(&shadow, &cursor, end) == 1;
    }
    if (ok) {
        // The written length is not known in advance, so the tag goes out with size 0 and sizePos
        // records where the real size is patched in.
        uint32_t sizePos = 0;
        MsChunkWriteTag(MAP_STAGE_BLOAT, TRN_TAG_SHADOWS, 0, &sizePos, context->out);
        ok = TrnShadowDataWrite(&shadow, context->out) == 1;
        MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, context->out);
    }
    // Failures above only clear ok and do not return, so the shadow data is released on every
    // path.
    TrnShadowDataDestroy(&shadow);
    return ok;
}

// An optional field: a missing tag is success and leaves the cursor alone, while a tag with too
// few bytes behind it is a failure.
bool BloatShiny(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    const uint8_t* at = cursor;
    if (!StripTag(at, end, TRN_TAG_CELL_BITS))
        return true;
    if (Left(at, end) < TRN_SHINY_BYTES)
        return false;
    WriteField(context, TRN_TAG_CELL_BITS, TRN_SHINY_BYTES, at);
    cursor = at + TRN_SHINY_BYTES;
    return true;
}

bool BloatEnd(const uint8_t*& cursor, const uint8_t* end, BloatContext* context) {
    if (!StripTag(cursor, end, TRN_TAG_END))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TRN_TAG_END, 0, nullptr, context->out);
    return true;
}

// The order is that of the fields in the data, and s_importSteps must follow it. BloatHeader has
// to come before every step that uses the dims, and BloatIntensity after BloatHeights, whose
// output it reads back.
const BloatStep s_bloatSteps[] = {
    {0.04f, BloatSignature}, {0.1f, BloatHeader},    {0.1f, BloatHeights},   {0.1f, BloatTileIds},
    {0.1f, BloatTileTypes},  {0.1f, BloatTileFlags}, {0.1f, BloatCellBits},  {0.1f, BloatIntensity},
    {0.1f, BloatShadows},    {0.04f, BloatShiny},    {0.04f, BloatEnd},
};

// ---- import ------------------------------------------------------------------------------------------
struct ImportContext {
    float mapRect[4];
    uint32_t flags;
    // Null until ImportHeader has built the terrain. TrnImportData uses that to tell whether a
    // failed run left anything to destroy.
    TrnTerrain* terrain;
};

struct ImportStep {
    float cost;
    bool (*run)(const uint8_t*& cursor, const uint8_t* end, ImportContext* context);
};

// The field's body, exactly `size` bytes when size is not 0.
bool BloatField(const uint8_t*& cursor, const uint8_t* end, unsigned tag, uint64_t size, const uint8_t** body,
                uint32_t* bytes) {
    // On success body points into the input and is not a copy, so it lasts only as long as the
    // caller's data. On failure neither body nor bytes is written.
    uint32_t found = 0;
    if (MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &found) != 1 || (size && found != size))
        return false;
    *body = cursor;
    if (bytes)
        *bytes = found;
    cursor += found;
    return true;
}

bool ImportSignature(const uint8_t*& cursor, const uint8_t* end, ImportContext*) {
    if (Left(cursor, end) < 8 || LoadLe32(cursor) != TRN_DATA_SIGNATURE || LoadLe32(cursor + 4) != TRN_DATA_VERSION)
        return false;
    cursor += 8;
    return true;
}

// Checks the header, then builds the terrain that all later steps fill, so nothing is allocated
// for a header that is refused. The range and angle tests are negated comparisons, which makes a
// NaN fail them too.
bool ImportHeader(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* body;
    if (!BloatField(cursor, end, TRN_TAG_HEADER, TRN_DATA_HEADER_BYTES, &body, nullptr))
        return false;
    TrnDataHeader header;
    TrnDataHeaderRead(body, &header);
    if (!TrnDataDimsUsable(header.dims)) {
        LogMsg(LOG_ERROR, u"Terrain: %u x %u samples is beyond the largest terrain.", header.dims[0], header.dims[1]);
        return false;
    }
    // Every value a stripped header gives passes; anything else would reach the integer
    // conversions of the detail and lighting code.
    if (!(header.range >= 0 && header.range <= TRN_MAX_RANGE) ||
        !(header.lightAngle >= 0 && header.lightAngle <= 1.5707963705062866f) || !std::isfinite(header.ambient) ||
        !std::isfinite(header.diffuse)) {
        LogMsg(LOG_ERROR, u"Terrain: the header's range, light angle or lighting is out of range.");
        return false;
    }
    float rect[4];
    memcpy(rect, context->mapRect, sizeof(rect));
    // The fit keeps the same corner as TrnAdjustDims, the left x and the upper y, so a loaded
    // terrain and an empty one are anchored alike.
    if (!RectMatches(rect, header.dims)) {
        LogRectMismatch(rect, header.dims);
        rect[2] = rect[0] + (float)(header.dims[0] * XY_DIST);
        rect[1] = rect[3] - (float)(header.dims[1] * XY_DIST);
    }
    TrnTerrain* terrain = TrnConstruct(header.dims, rect, context->flags);
    // Recorded at once, so that a failure in any later step finds the terrain and destroys it.
    context->terrain = terrain;
    TrnSetRange(terrain, header.range);
    // Ambient and diffuse are kept at 0.01 or above. A stripped byte of 1 becomes 2 / 255, about
    // 0.008, and is raised to 0.01.
    TrnTexSetAmbient(&terrain->tex, terrain, header.ambient > 0.01f ? header.ambient : 0.01f);
    TrnTexSetLightAngle(&terrain->tex, terrain, header.lightAngle);
    TrnTexSetShadowColorWord(&terrain->tex, terrain, header.shadowColor);
    TrnTexSetDiffuse(&terrain->tex, terrain, header.diffuse > 0.01f ? header.diffuse : 0.01f);
    return true;
}

// Chunk-ordered cells into the grid's blocks; the extra right column and bottom row repeat
// the last column and row so that every sample from 0 to dims answers.
template <class T, class Load>
void FillGrid(const BlockGrid<T>* grid, const uint8_t* body, unsigned cellBytes, Load load) {
    // Counts of the full blocks, without the extra column and row. A 64 x 64 terrain has 2 x 2
    // full blocks in a grid of 3 x 3.
    const uint32_t bx = grid->blocksX - 1, by = grid->blocksY - 1;
    T* const* blocks = grid->blocks.Data();
    for (uint32_t cy = 0; cy < by; ++cy)
        for (uint32_t cx = 0; cx < bx; ++cx) {
            T* block = blocks[cy * grid->blocksX + cx];
            // The body runs block after block, not along whole terrain rows. It is not checked
            // against an end here: callers have already made BloatField confirm its exact size.
            for (unsigned i = 0; i < CHUNK_SIZE * CHUNK_SIZE; ++i, body += cellBytes)
                block[i] = load(body);
        }
    // Only the first column of each right-hand block is filled, from the last column of its left
    // neighbour. On a 64-sample row, sample 64 therefore repeats sample 63. The full blocks must
    // be filled before this.
    for (uint32_t cy = 0; cy < by; ++cy) {
        const T* left = blocks[cy * grid->blocksX + bx - 1];
        T* edge = blocks[cy * grid->blocksX + bx];
        for (unsigned r = 0; r < CHUNK_SIZE; ++r)
            edge[r * CHUNK_SIZE] = left[r * CHUNK_SIZE + CHUNK_SIZE - 1];
    }
    for (uint32_t cx = 0; cx < bx; ++cx) {
        const T* above = blocks[(by - 1) * grid->blocksX + cx];
        T* edge = blocks[by * grid->blocksX + cx];
        for (unsigned c = 0; c < CHUNK_SIZE; ++c)
            edge[c] = above[(CHUNK_SIZE - 1) * CHUNK_SIZE + c];
    }
    // Neither loop reaches the corner block, whose single value repeats the terrain's last sample.
    blocks[by * grid->blocksX + bx][0] = blocks[(by - 1) * grid->blocksX + bx - 1][CHUNK_SIZE * CHUNK_SIZE - 1];
}

bool ImportHeights(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    const uint64_t samples = Samples(terrain->dims);
    const uint8_t* body;
    if (!BloatField(cursor, end, TRN_TAG_HEIGHTS, samples * 4, &body, nullptr))
        return false;
    // Every height is checked before any is stored. The negated comparison also refuses NaN, which
    // a plain test for values outside the limits would let through.
    for (uint64_t i = 0; i < samples; ++i) {
        const float h = LoadLeFloat(body + 4 * i);
        if (!(h >= -TRN_MAX_HEIGHT && h <= TRN_MAX_HEIGHT)) {
            LogMsg(LOG_ERROR, u"Terrain: height %u is not a usable height.", (unsigned)i);
            return false;
        }
    }
    FillGrid(&terrain->mapMgr.heights, body, 4, LoadLeFloat);
    // The chunk ranges are derived from the heights, so they are updated once the whole grid is
    // filled.
    TrnMapUpdateAllChunkRanges(&terrain->mapMgr);
    return true;
}

// Has the same shape as LoadLeFloat, so FillGrid can take either as its loader.
uint8_t LoadByte(const uint8_t* p) {
    return *p;
}

// The ids cannot be checked yet because the lists they index come later; ImportTileFlags does it.
bool ImportTileIds(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    const uint8_t* body;
    if (!BloatField(cursor, end, TRN_TAG_TILE_IDS, Samples(terrain->dims), &body, nullptr))
        return false;
    FillGrid(&terrain->mapMgr.tileIds, body, 1, LoadByte);
    return true;
}

// A list a stripped count of 0 left out keeps the one default tile.
bool ImportList(const uint8_t*& cursor, const uint8_t* end, unsigned tag, const uint8_t** values, uint32_t* count) {
    if (Left(cursor, end) < 1 || *cursor != tag) {
        // Static because the caller goes on using the pointer after this function returns. The
        // cursor is not moved, since the tag found here belongs to the next field.
        static const uint8_t s_default = 0;
        *values = &s_default;
        *count = 1;
        return true;
    }
    const uint8_t* body;
    uint32_t bytes = 0;
    // The order of the tests matters: body[0] may be read only once the field is known to have a
    // byte. A count of 3 needs at least 4 bytes.
    if (!BloatField(cursor, end, tag, 0, &body, &bytes) || bytes < 1 || bytes < 1u + body[0])
        return false;
    *values = body + 1;
    *count = body[0];
    return true;
}

bool ImportTileTypes(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* values;
    uint32_t count;
    if (!ImportList(cursor, end, TRN_TAG_TILE_TYPES, &values, &count))
        return false;
    TrnMapSetTileTypes(&context->terrain->mapMgr, count, values);
    return true;
}

// Sets the flags and then checks the tile ids, as this is the first step at which the ids and both
// lists are all loaded.
bool ImportTileFlags(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* values;
    uint32_t count;
    if (!ImportList(cursor, end, TRN_TAG_TILE_FLAGS, &values, &count))
        return false;
    // The count comes from a byte, or is 1 for the default list, so 256 entries are enough. The
    // mask loses nothing from converted data, whose values have at most 7 bits.
    uint32_t flags[256];
    for (uint32_t i = 0; i < count; ++i)
        flags[i] = values[i] & 0x7F;
    TrnMapSetTileFlags(&context->terrain->mapMgr, count, flags);

    // Texturing, the surface type and the zones index both lists with every tile id.
    const TrnMapMgr& mgr = context->terrain->mapMgr;
    const BlockGrid<uint8_t>& ids = mgr.tileIds;
    unsigned largest = 0;
    for (uint32_t b = 0; b < ids.blocks.Count(); ++b) {
        if (b % ids.blocksX == ids.blocksX - 1 || b / ids.blocksX == ids.blocksY - 1)
            continue; // edge blocks repeat interior ids
        const uint8_t* block = ids.blocks.Data()[b];
        for (unsigned i = 0; i < CHUNK_SIZE * CHUNK_SIZE; ++i)
            largest = block[i] > largest ? block[i] : largest;
    }
    // An id has to be valid in both lists, so the shorter one sets the limit: a largest id of 5
    // needs six entries in each.
    const unsigned lists = mgr.tileTypes.Count() < mgr.tileFlags.Count() ? mgr.tileTypes.Count() : mgr.tileFlags.Count();
    if (largest >= lists) {
        LogMsg(LOG_ERROR, u"Terrain: tile id %u is beyond the tile lists (%u types, %u flags).", largest,
               mgr.tileTypes.Count(), mgr.tileFlags.Count());
        return false;
    }
    return true;
}

bool ImportCellBits(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* body;
    if (!BloatField(cursor, end, TRN_TAG_CELL_BITS, Samples(context->terrain->dims) / 4, &body, nullptr))
        return false;
    // BloatField has moved the cursor past the body, so it serves here as the end of the bytes to
    // read.
    return TrnVariantMapRead(&context->terrain->mapMgr.cellBits, &body, cursor);
}

bool ImportIntensity(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    TrnTerrain* terrain = context->terrain;
    const uint8_t* body;
    if (!BloatField(cursor, end, TRN_TAG_INTENSITY, Samples(terrain->dims), &body, nullptr))
        return false;
    FillGrid(&terrain->mapMgr.intensity, body, 1, LoadByte);
    return true;
}

// The cursor is already past the field when the shadow data is read, so the next step starts in
// the right place however many of these bytes are used. The end passed on is the field's own, not
// that of the whole input.
bool ImportShadows(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* body;
    uint32_t bytes = 0;
    if (!BloatField(cursor, end, TRN_TAG_SHADOWS, 0, &body, &bytes))
        return false;
    TrnShadowData* shadow = &context->terrain->mapMgr.shadow;
    TrnShadowDataInit(shadow);
    return TrnShadowDataRead(shadow, &body, body + bytes) == 1;
}

// A missing field is success. One of the wrong size is also passed over here, but the cursor stays
// on it, so ImportEnd then meets the wrong tag and the import fails.
bool ImportShiny(const uint8_t*& cursor, const uint8_t* end, ImportContext* context) {
    const uint8_t* at = cursor;
    const uint8_t* body;
    if (!BloatField(at, end, TRN_TAG_CELL_BITS, TRN_SHINY_BYTES, &body, nullptr))
        return true;
    cursor = at;
    TrnTerrain* terrain = context->terrain;
    // The four floats start at byte 1; byte 0 is not read.
    const float nScale = LoadLeFloat(body + 1), height = LoadLeFloat(body + 5), scale = LoadLeFloat(body + 9),
                strength = LoadLeFloat(body + 13);
    // The texture's name is not in this data. ImportNames calls this again with the name once all
    // the steps have run.
    TrnTexSetShiny(&terrain->tex, terrain, strength, scale, nScale, height, nullptr);
    return true;
}

bool ImportEnd(const uint8_t*& cursor, const uint8_t* end, ImportContext*) {
    const uint8_t* body;
    return BloatField(cursor, end, TRN_TAG_END, 0, &body, nullptr);
}

// Keep this in step with s_bloatSteps. ImportHeader creates the terrain, so only ImportSignature
// may come before it, and ImportTileFlags needs the ids and the types loaded first.
const ImportStep s_importSteps[] = {
    {0.04f, ImportSignature}, {0.1f, ImportHeader},    {0.1f, ImportHeights},    {0.1f, ImportTileIds},
    {0.1f, ImportTileTypes},  {0.1f, ImportTileFlags}, {0.1f, ImportCellBits},   {0.12f, ImportIntensity},
    {0.12f, ImportShadows},   {0.04f, ImportShiny},    {0.12f, ImportEnd},
};

// The dependency names: with flag 0x8 the shiny texture first, then the tile textures.
void ImportNames(TrnTerrain* terrain, const char16_t* names) {
    TrnTex* tex = &terrain->tex;
    // The names lie one behind the other, each ended by a zero, and an empty name ends the list;
    // null is treated as an empty list.
    const char16_t* name = names ? names : u"";
    if (terrain->flags & 0x8) {
        if (!*name) { // no shiny texture after all, and no names behind it
            TrnTexSetTileTextures(tex, terrain, 0, nullptr);
            return;
        }
        // The numbers ImportShiny stored are passed back unchanged, so that only the name is new.
        TrnTexSetShiny(tex, terrain, tex->shinyStrength, tex->shinyScale, tex->nScale, tex->shinyHeight, name);
        name += StrLen(name) + 1;
    }
    std::vector<const char16_t*> tiles;
    for (; *name; name += StrLen(name) + 1)
        tiles.push_back(name);
    TrnTexSetTileTextures(tex, terrain, (unsigned)tiles.size(), tiles.data());
}

} // namespace

// Appends the bloated form to whatever the buffer already holds. An empty input may come with a
// null pointer and fails at the signature step, having written nothing.
bool TrnBloatData(const float mapRect[4], uint32_t stripDataLength, const void* stripData, MsProgress* progress,
                  TArray<uint8_t>* buffer) {
    ASSERTMSG(!stripDataLength || stripData, "!stripDataLength || stripData");
    ASSERTMSG(buffer, "buffer");
    if (!buffer || (stripDataLength && !stripData))
        return false;
    BloatContext context = {};
    memcpy(context.mapRect, mapRect, sizeof(context.mapRect));
    context.out = buffer;
    const uint8_t* cursor = (const uint8_t*)stripData;
    return RunSteps(s_bloatSteps, sizeof(s_bloatSteps) / sizeof(s_bloatSteps[0]), cursor, cursor + stripDataLength,
                    &context, progress);
}

TrnTerrain* TrnImportData(const float mapRect[4], uint32_t flags, uint32_t dataLength, const void* data,
                          const char16_t* paths, MsProgress* progress) {
    ASSERTMSG(!dataLength || data, "!dataLength || data");
    ASSERTMSG(paths, "paths");
    if (dataLength && !data)
        return nullptr;
    ImportContext context = {};
    memcpy(context.mapRect, mapRect, sizeof(context.mapRect));
    context.flags = flags;
    const uint8_t* cursor = (const uint8_t*)data;
    if (!RunSteps(s_importSteps, sizeof(s_importSteps) / sizeof(s_importSteps[0]), cursor, cursor + dataLength,
                  &context, progress)) {
        // Still null when the signature or the header was refused.
        if (context.terrain)
            TrnDestroy(context.terrain);
        return nullptr;
    }
    // Names come last because ImportNames reuses the shiny values that ImportShiny has put into
    // the terrain.
    ImportNames(context.terrain, paths);
    return context.terrain;
}
