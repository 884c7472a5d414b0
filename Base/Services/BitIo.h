// BitIo: packing and unpacking values of 0 to 32 bits into byte arrays, least
// significant bit first.
//
// The first value written occupies the lowest bits of the first byte, a value's own
// bits go least significant first, and a value may span bytes. Template codes and the
// preference blobs are written and read this way.
//
// Guarantees: a reader never touches a byte outside the input it was given; a read
// that needs more bits than remain sets the overflow flag and delivers the missing
// high bits as 0. A writer keeps fewer than 8 bits waiting between calls and appends
// every whole byte to its target at once.
#pragma once

#include <cstdint>

template <class T>
class TArray;

struct CBitReader {
    uint32_t m_overflow;     // a read needed more bits than the input held
    uint32_t m_rackBitCount; // bits waiting in the rack
    uint64_t m_rackData;     // its lowest bits are the next bits of the stream
    const uint8_t* m_cursor; // next input byte
    const uint8_t* m_start;  // first input byte
    const uint8_t* m_end;    // one past the last input byte
};

struct CBitWriter {
    uint32_t m_rackBitCount;        // bits waiting in the rack (below 8 between calls)
    uint64_t m_rackData;            // the rack
    TArray<uint8_t>* m_targetArray; // where whole bytes go; not owned
};

// Clears every field: a reader with no input.
void BitReaderInit(CBitReader* reader);
// Reads the array's bytes (the array must outlive the reads and not change).
void BitReaderInitArray(CBitReader* reader, const TArray<uint8_t>* array);
void BitReaderInitBytes(CBitReader* reader, const void* data, unsigned bytes);
// The next value of bitCount (0 to 32) bits.
uint32_t BitReaderRead(CBitReader* reader, unsigned bitCount);
// True when no bit waits in the rack and every input byte was taken.
bool BitReaderIsDone(const CBitReader* reader);
// Bytes taken from the input so far, including those whose bits still wait.
unsigned BitReaderBytesRead(const CBitReader* reader);

// An empty rack and no target.
void BitWriterInit(CBitWriter* writer);
// An empty rack appending to target.
void BitWriterInitTarget(CBitWriter* writer, TArray<uint8_t>* target);
// Appends the low bitCount (0 to 32) bits of value, which must have no higher bits.
void BitWriterWrite(CBitWriter* writer, unsigned bitCount, uint32_t value);
// Appends the last partial byte, if any (its unused high bits 0), and empties the rack.
void BitWriterFlush(CBitWriter* writer);
