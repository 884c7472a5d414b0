// BitIo: least-significant-bit-first bit streams over byte arrays (see BitIo.h).
//
// The rack is 64 bits wide: a reader adds whole bytes only while it holds fewer bits
// than asked (at most 31 + 8 bits), and a writer holds at most 7 + 32 bits, so the rack
// never overflows.
#include "Base/Services/BitIo.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"

namespace {

constexpr unsigned kRackBits = 8 * sizeof(uint64_t);

// The low bitCount bits set (0 to 32).
constexpr uint64_t BitMask(unsigned bitCount) {
    // The shift runs in 64 bits, so 32 gives 0xFFFFFFFF and 3 gives 7. The first branch keeps a
    // count of 64 or more away from the shift, where it would be undefined.
    return bitCount >= 64 ? ~0ull : (1ull << bitCount) - 1;
}

} // namespace

void BitReaderInit(CBitReader* reader) {
    reader->m_overflow = 0;
    reader->m_rackBitCount = 0;
    reader->m_rackData = 0;
    reader->m_cursor = nullptr;
    reader->m_start = nullptr;
    reader->m_end = nullptr;
}

void BitReaderInitArray(CBitReader* reader, const TArray<uint8_t>* array) {
    BitReaderInitBytes(reader, array->Data(), array->Count());
}

void BitReaderInitBytes(CBitReader* reader, const void* data, unsigned bytes) {
    // Clearing first means null data leaves cursor and end both null, so the reader counts as done
    // and a read of 1 or more bits only sets the overflow flag.
    BitReaderInit(reader);
    ASSERTMSG(data || !bytes, "data || !bytes");
    if (!data)
        return;
    reader->m_start = reader->m_cursor = (const uint8_t*)data;
    reader->m_end = reader->m_start + bytes;
}

uint32_t BitReaderRead(CBitReader* reader, unsigned bitCount) {
    ASSERTMSG(bitCount <= 32, "bitCount <= 32");
    if (bitCount > 32)
        return 0;
    // With the input used up, a read of 0 bits still succeeds; only a request for real bits is an
    // overflow.
    if (!reader->m_rackBitCount && reader->m_cursor == reader->m_end) {
        if (bitCount)
            reader->m_overflow = 1;
        return 0;
    }
    while (reader->m_rackBitCount < bitCount) {
        if (reader->m_cursor == reader->m_end) {
            // The missing high bits read as 0: the rack holds nothing above its count.
            reader->m_overflow = 1;
            // Raising the count to the requested size lets the subtraction below end at 0 instead
            // of wrapping. With 3 bits left and 5 asked, the value holds those 3 bits and the rack
            // ends empty.
            reader->m_rackBitCount = bitCount;
            break;
        }
        ASSERTMSG(reader->m_rackBitCount + 8 <= kRackBits, "m_rackBitCount + 8 <= 8 * sizeof(m_rackData)");
        // The new byte goes above the waiting bits, so earlier bytes supply the lower bits of a
        // value. The cast comes first because the shift can reach 31, too far for a byte promoted
        // to int.
        reader->m_rackData |= (uint64_t)*reader->m_cursor++ << reader->m_rackBitCount;
        reader->m_rackBitCount += 8;
    }
    uint32_t value = (uint32_t)(reader->m_rackData & BitMask(bitCount));
    // Reading 3 bits from a rack holding the byte 0xB5 returns 5 and leaves 0x16 with 5 bits
    // waiting.
    reader->m_rackData >>= bitCount;
    reader->m_rackBitCount -= bitCount;
    return value;
}

bool BitReaderIsDone(const CBitReader* reader) {
    return !reader->m_rackBitCount && reader->m_cursor == reader->m_end;
}

unsigned BitReaderBytesRead(const CBitReader* reader) {
    return (unsigned)(reader->m_cursor - reader->m_start);
}

void BitWriterInit(CBitWriter* writer) {
    writer->m_rackBitCount = 0;
    writer->m_rackData = 0;
    writer->m_targetArray = nullptr;
}

void BitWriterInitTarget(CBitWriter* writer, TArray<uint8_t>* target) {
    BitWriterInit(writer);
    writer->m_targetArray = target;
}

void BitWriterWrite(CBitWriter* writer, unsigned bitCount, uint32_t value) {
    ASSERTMSG(bitCount <= 32, "bitCount <= 32");
    if (bitCount > 32)
        return;
    ASSERTMSG(!(value & ~BitMask(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
    ASSERTMSG(writer->m_targetArray, "m_targetArray");
    ASSERTMSG(writer->m_rackBitCount + bitCount <= kRackBits, "m_rackBitCount + bitCount <= 8 * sizeof(m_rackData)");
    // A rejected write changes neither rack nor target. Stray high bits must not pass, since they
    // would be merged into the bits of the next value.
    if ((value & ~BitMask(bitCount)) || !writer->m_targetArray || writer->m_rackBitCount + bitCount > kRackBits)
        return;
    // Writing 5 in 3 bits, then 0x41 in 7 bits, makes the rack 0x20D with 10 bits: the loop
    // appends 0x0D and keeps the value 2 in 2 bits.
    writer->m_rackData |= (uint64_t)value << writer->m_rackBitCount;
    writer->m_rackBitCount += bitCount;
    while (writer->m_rackBitCount >= 8) {
        ArrayAdd(writer->m_targetArray, (uint8_t)writer->m_rackData);
        writer->m_rackData >>= 8;
        writer->m_rackBitCount -= 8;
    }
}

// The padding makes the next write start on a byte boundary. A reader cannot tell padding from
// data, so it has to know where the values end.
void BitWriterFlush(CBitWriter* writer) {
    ASSERTMSG(writer->m_targetArray, "m_targetArray");
    ASSERTMSG(writer->m_rackBitCount < 8, "m_rackBitCount < 8");
    if (!writer->m_targetArray)
        return;
    // A stream that ended on a byte boundary gets no extra byte, and a second flush in a row
    // appends nothing.
    if (writer->m_rackBitCount)
        ArrayAdd(writer->m_targetArray, (uint8_t)writer->m_rackData);
    writer->m_rackData = 0;
    writer->m_rackBitCount = 0;
}
