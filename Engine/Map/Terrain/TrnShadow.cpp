// TrnShadow: the run-length codec of the chunks' one-bit shadow bitmaps and the shadow
// data that keeps every chunk's compressed bitmap and cell mask.
//
// Rows are coded alone, so a row decodes straight into its place. The decoder never
// writes outside the row it decodes and never reads past its input; the shadow data reads
// a stored field only after every chunk's record was found to fit inside it, so a short
// or lying field leaves the all-clear data and nothing half read.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

// ---- the encoder ---------------------------------------------------------------------------------
namespace {

// A byte past capacity is dropped and count stays where it is, so no write leaves the output
// buffer.
void PutByte(TrnShadowOut* out, uint8_t value) {
    if (out->count < out->capacity)
        out->data[out->count++] = value;
}

// Texels run from the high bit down: texel 10 is bit 5 of row[1], since 7 - (10 & 7) = 5.
unsigned Bit(const uint8_t* row, unsigned i) {
    return (row[i >> 3] >> (7 - (i & 7))) & 1;
}

} // namespace

// A 255 byte stands for TRN_SHADOW_RUN_MAX texels and keeps the colour; the closing byte holds the
// rest and makes the decoder switch colour. The maximum therefore has to stay below 255, or a
// closing byte could be taken for a continuation.
void TrnShadowPutRun(TrnShadowOut* out, unsigned run) {
    ASSERTMSG(run, "run");
    // The comparison is strict so that the closing byte is never 0. With >=, a row ending in a run
    // of exactly the maximum would become 255, 0; the decoder reaches the width after the 255, and
    // the 0 would be left over as the first byte of the next row.
    while (run > TRN_SHADOW_RUN_MAX) {
        PutByte(out, 255);
        run -= TRN_SHADOW_RUN_MAX;
    }
    PutByte(out, (uint8_t)run);
}

// Writes alternating run lengths, starting with colour 0. For width 8, the row 0xF0 becomes 0, 4,
// 4: no clear texels, four set, four clear. A width of 0 writes nothing, and the decoder likewise
// reads nothing for it.
void TrnShadowEncodeRow(TrnShadowOut* out, const uint8_t* row, unsigned width) {
    if (!width)
        return;
    unsigned colour = 0;
    if (Bit(row, 0)) {
        // An empty run of colour 0, which only flips the decoder to colour 1.
        PutByte(out, 0);
        colour = 1;
    }
    unsigned run = 0;
    for (unsigned i = 0; i < width; ++i) {
        // Whole bytes of the run's colour at once: most rows are long runs.
        if (!(i & 7) && i + 8 <= width && row[i >> 3] == (colour ? 0xFF : 0x00)) {
            run += 8;
            // The loop's own increment adds the eighth texel.
            i += 7;
            continue;
        }
        if (Bit(row, i) == colour) {
            ++run;
            continue;
        }
        // The run is at least 1 here: colour was chosen from texel 0, and after each change the
        // run restarts at 1 with the texel that caused it.
        TrnShadowPutRun(out, run);
        colour ^= 1;
        run = 1;
    }
    TrnShadowPutRun(out, run);
}

// Rows lie stride bytes apart, but only width texels of each are coded, so padding never reaches
// the output. Size receives the number of bytes stored.
int TrnShadowEncode(const uint8_t* bitmap, unsigned width, unsigned stride, unsigned rows, unsigned capacity,
                    uint8_t* output, unsigned* size) {
    TrnShadowOut out = {output, capacity, 0};
    for (unsigned r = 0; r < rows; ++r)
        TrnShadowEncodeRow(&out, bitmap + (size_t)r * stride, width);
    *size = out.count;
    return 1;
}

// ---- the decoder ---------------------------------------------------------------------------------
namespace {

// Writes the buffer's top bits, highest byte first, rounding up to whole bytes: 12 bits give two
// bytes. Stopping at rowEnd is what keeps a full 32-bit write inside a row whose end is nearer
// than four bytes.
void Emit(TrnBitStore* store, unsigned bits) {
    for (unsigned shift = 24; bits && store->write < store->rowEnd; shift -= 8) {
        *store->write++ = (uint8_t)(store->buffer >> shift);
        bits = bits > 8 ? bits - 8 : 0;
    }
}

// Writes out the bits still waiting in the buffer; the unused low bits of the last byte come out
// as 0.
void Flush(TrnBitStore* store) {
    Emit(store, 32 - store->freeBits);
    store->buffer = 0;
    store->freeBits = 32;
}

// count texels of one colour, in pieces the bit writer takes.
void WriteRun(TrnBitStore* store, unsigned count, unsigned colour) {
    while (count) {
        // 31 is the largest count TrnBitStoreWrite takes, and it keeps the mask shift below the
        // word's width. A run of 70 goes out as 31, 31 and 8.
        const unsigned piece = count < 31 ? count : 31;
        TrnBitStoreWrite(store, piece, colour ? (1u << piece) - 1 : 0);
        count -= piece;
    }
}

} // namespace

// Appends the low count bits of value, highest first. Between calls freeBits stays within 1 to 32,
// because a buffer that fills up is written out at once.
void TrnBitStoreWrite(TrnBitStore* store, unsigned count, uint32_t value) {
    ASSERTMSG(count < 8 * sizeof(uint32_t), "bitCount < 8 * sizeof(dword)");
    ASSERTMSG(!(value & ~((1u << count) - 1)), "!(value & ~((1 << bitCount) - 1))");
    if (!count || count >= 32)
        return;
    value &= (1u << count) - 1;
    // Strictly less: an exact fit takes the path below, so freeBits never rests at 0.
    if (count < store->freeBits) {
        store->buffer |= value << (store->freeBits - count);
        store->freeBits -= count;
        return;
    }
    // The buffer's upper bits are completed with the value's upper bits and written out;
    // the value's remaining low bits start the new buffer.
    const unsigned rest = count - store->freeBits;
    store->buffer |= value >> rest;
    Emit(store, 32);
    // With 3 bits free and 5 to write, rest is 2: three bits complete the old buffer, and the last
    // two move to the top of the new one, leaving 30 free. The test for rest avoids a shift by 32,
    // which is undefined.
    store->buffer = rest ? value << (32 - rest) : 0;
    store->freeBits = 32 - rest;
}

// Fails unless the runs add up to exactly width, whether they overshoot or the input ends first.
// The cursor moves past the bytes read in either case; on success it stands at the next row's
// first byte. After a failure the row may be partly written, so its contents must not be used.
bool TrnShadowDecodeRow(const uint8_t** cursor, const uint8_t* end, uint8_t* row, unsigned width) {
    TrnBitStore store = {row, row + (width + 7) / 8, row, 32, 0};
    const uint8_t* in = *cursor;
    unsigned colour = 0;
    unsigned total = 0;
    while (total < width && in < end) {
        const uint8_t v = *in++;
        // A run past the row's width fails the row; what it wrote stays inside the row.
        const unsigned room = width - total;
        if (v == 255) {
            WriteRun(&store, TRN_SHADOW_RUN_MAX < room ? TRN_SHADOW_RUN_MAX : room, colour);
            // The total grows by the full run, not by the clipped one, so that an overshoot shows
            // in the comparison with width.
            total += TRN_SHADOW_RUN_MAX;
        } else {
            WriteRun(&store, v < room ? v : room, colour);
            total += v;
            colour ^= 1;
        }
    }
    *cursor = in;
    if (total != width)
        return false;
    // Up to 31 texels can still be in the buffer, and without this the end of the row would be
    // missing.
    Flush(&store);
    return true;
}

// Stops at the first bad row and leaves the rows before it decoded. Input left over after the last
// row is not an error.
bool TrnShadowDecode(unsigned size, const uint8_t* compressed, uint8_t* bitmap, unsigned width, unsigned stride,
                     unsigned rows) {
    const uint8_t* cursor = compressed;
    // With a null input, end equals the cursor, so the first row of nonzero width fails without a
    // read, whatever size says.
    const uint8_t* end = compressed ? compressed + size : compressed;
    for (unsigned r = 0; r < rows; ++r)
        if (!TrnShadowDecodeRow(&cursor, end, bitmap + (size_t)r * stride, width))
            return false;
    return true;
}

// ---- the shadow data -------------------------------------------------------------------------------
namespace {

unsigned ChunkCount(const TrnShadowData* shadow) {
    return shadow->chunks[0] * shadow->chunks[1];
}

// Entries don't own their masks but point into the one shared array, so this has to run again
// whenever that array may have been reallocated.
void PointMasks(TrnShadowData* shadow) {
    for (unsigned i = 0; i < shadow->entries.Count(); ++i)
        shadow->entries.Data()[i].mask = shadow->masks.Data() + (size_t)i * TRN_SHADOW_MASK_BYTES;
}

} // namespace

void TrnShadowDataConstruct(TrnShadowData* shadow, const uint32_t dims[2]) {
    shadow->chunks[0] = dims[0] / CHUNK_SIZE;
    shadow->chunks[1] = dims[1] / CHUNK_SIZE;
    const unsigned chunks = ChunkCount(shadow);
    ArraySetCount(&shadow->entries, chunks);
    ArraySetCount(&shadow->masks, chunks * TRN_SHADOW_MASK_BYTES);
    memset(shadow->masks.Data(), 0, (size_t)chunks * TRN_SHADOW_MASK_BYTES);
    // Until TrnShadowDataInit or TrnShadowDataRead fills them in, the entries hold no bitmap and
    // decoding one fails.
    for (unsigned i = 0; i < chunks; ++i)
        shadow->entries.Data()[i] = {0, nullptr, nullptr};
    PointMasks(shadow);
}

void TrnShadowDataDestroy(TrnShadowData* shadow) {
    ArrayClear(&shadow->entries);
    ArrayClear(&shadow->masks);
    ArrayClear(&shadow->m_shadowData);
}

// Sets every chunk to unshadowed: one clear bitmap is encoded once and all entries share its
// bytes. It is also the fallback when a stored field is rejected.
void TrnShadowDataInit(TrnShadowData* shadow) {
    uint8_t* clear = (uint8_t*)MEM_ALLOC(TRN_SHADOW_BITMAP_BYTES, MEM_FLAG_ZERO);
    ArraySetCount(&shadow->m_shadowData, TRN_SHADOW_BITMAP_BYTES);
    unsigned count = 0;
    const int result = TrnShadowEncode(clear, TRN_SHADOW_TEXELS, TRN_SHADOW_STRIDE, TRN_SHADOW_TEXELS,
                                       TRN_SHADOW_BITMAP_BYTES, shadow->m_shadowData.Data(), &count);
    ASSERTMSG(result, "result");
    ASSERTMSG(count <= shadow->m_shadowData.Count(), "count <= this->m_count");
    // Shrinks the buffer to the encoded size before the entries take its address, as a resize may
    // move the storage.
    ArrayResizeExact(&shadow->m_shadowData, count, count);
    memset(shadow->masks.Data(), 0, shadow->masks.Count());
    for (unsigned i = 0; i < shadow->entries.Count(); ++i) {
        TrnShadowEntry& entry = shadow->entries.Data()[i];
        entry.byteCount = count;
        entry.bytes = shadow->m_shadowData.Data();
    }
    PointMasks(shadow);
    MemFree(clear);
}

// Each record is a little-endian 32-bit byte count, that many bitmap bytes, then the mask. The
// first pass only measures, the second copies. On failure the cursor stays put, the data is all
// clear and the result is 0. Only sizes are checked here; a malformed bitmap shows up when its
// chunk is decoded.
int TrnShadowDataRead(TrnShadowData* shadow, const uint8_t** cursor, const uint8_t* end) {
    const unsigned chunks = ChunkCount(shadow);
    const uint8_t* start = *cursor;
    const uint64_t available = end > start ? (uint64_t)(end - start) : 0;

    // Every chunk's record must fit in what is left of the field before anything is kept.
    uint64_t offset = 0;
    uint64_t bitmapBytes = 0;
    for (unsigned i = 0; i < chunks; ++i) {
        const uint64_t left = available - offset;
        const uint32_t byteCount = left >= 4 ? LoadLe32(start + offset) : 0;
        // The sum is taken in 64 bits, so a huge count such as 0xFFFFFFFF can't wrap round and
        // seem to fit. Passing this test also keeps offset within available, so left can't
        // underflow for the next chunk.
        if (left < 4 || 4 + (uint64_t)byteCount + TRN_SHADOW_MASK_BYTES > left) {
            LogMsg(LOG_ERROR, u"Terrain: shadow data of chunk %u runs past the end of its field.", i);
            TrnShadowDataInit(shadow);
            return 0;
        }
        offset += 4 + (uint64_t)byteCount + TRN_SHADOW_MASK_BYTES;
        bitmapBytes += byteCount;
    }

    // Sized once for all bitmaps, so the addresses handed to entries in the loop stay valid while
    // it fills.
    ArrayResizeExact(&shadow->m_shadowData, (unsigned)bitmapBytes, (unsigned)bitmapBytes);
    const uint8_t* in = start;
    unsigned at = 0;
    for (unsigned i = 0; i < chunks; ++i) {
        TrnShadowEntry& entry = shadow->entries.Data()[i];
        entry.byteCount = LoadLe32(in);
        in += 4;
        if (entry.byteCount)
            memcpy(shadow->m_shadowData.Data() + at, in, entry.byteCount);
        entry.bytes = shadow->m_shadowData.Data() + at;
        at += entry.byteCount;
        in += entry.byteCount;
        memcpy(shadow->masks.Data() + (size_t)i * TRN_SHADOW_MASK_BYTES, in, TRN_SHADOW_MASK_BYTES);
        in += TRN_SHADOW_MASK_BYTES;
    }
    PointMasks(shadow);
    *cursor = in;
    return 1;
}

// Appends records in the layout TrnShadowDataRead expects, keeping what out already holds. Bitmap
// bytes shared between entries are written out again for each chunk.
int TrnShadowDataWrite(const TrnShadowData* shadow, TArray<uint8_t>* out) {
    for (const TrnShadowEntry& entry : shadow->entries) {
        uint8_t count[4];
        StoreLe32(count, entry.byteCount);
        ArrayAppend(out, count, 4);
        if (entry.byteCount)
            ArrayAppend(out, entry.bytes, entry.byteCount);
        ArrayAppend(out, (const uint8_t*)entry.mask, TRN_SHADOW_MASK_BYTES);
    }
    return 1;
}

bool TrnShadowDataDecode(const TrnShadowData* shadow, const uint32_t chunk[2], uint8_t* bitmap) {
    // Entries are stored row by row: with 4 chunks across, chunk (1, 2) is entry 9.
    const unsigned index = chunk[1] * shadow->chunks[0] + chunk[0];
    ASSERTMSG(index < shadow->entries.Count(), "index < m_count");
    if (index >= shadow->entries.Count())
        return false;
    const TrnShadowEntry& entry = shadow->entries.Data()[index];
    return TrnShadowDecode(entry.byteCount, entry.bytes, bitmap, TRN_SHADOW_TEXELS, TRN_SHADOW_STRIDE,
                           TRN_SHADOW_TEXELS);
}

// ---- texture task phase 1 --------------------------------------------------------------------------
int TrnTexShadowStep(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, int64_t* budget) {
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    constexpr uint32_t kShadowStepCost = 300;
    // Too little budget leaves the task and the budget untouched, so the same step can be tried
    // again later.
    if (*budget < (int64_t)kShadowStepCost)
        return 0;
    *budget -= kShadowStepCost;
    const uint32_t* coord = task->coord;
    const TrnChunkMgr& mgr = terrain->chunkMgr;
    ASSERTMSG(coord[0] < mgr.m_gridDims[0], "coord.x < m_gridDims.x");
    ASSERTMSG(coord[1] < mgr.m_gridDims[1], "coord.y < m_gridDims.y");
    ASSERTMSG(coord[1] * mgr.m_gridDims[0] + coord[0] < mgr.grid.Count(), "index < m_count");
    ASSERTMSG(TrnChunkGet(&mgr, coord), "chunk");
    // A bad entry must not shade the ground with what the last chunk left here.
    if (!TrnShadowDataDecode(&terrain->mapMgr.shadow, coord, tex->shadowBits)) {
        memset(tex->shadowBits, 0, sizeof(tex->shadowBits));
        LogMsg(LOG_ERROR, u"Shadow decompression failure");
    }
    // The task moves on after a failed decode too, with the cleared bitmap, so a bad entry doesn't
    // hold it in this phase.
    task->phase = 2;
    task->step = 0;
    return 1;
}
