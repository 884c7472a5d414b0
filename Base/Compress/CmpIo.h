// CmpIo: bit input and output of the compressed stream.
//
// The stream is a sequence of 32-bit words, each kept little-endian in memory and
// read from bit 31 down. The reader never touches a byte past the last whole word
// of its buffer: beyond it, it yields zero bits for ever. The writer never stores a
// word past the end of its buffer: it drops such words and remembers that it did.
#pragma once

#include <cstdint>

inline uint32_t CmpLoadWord(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void CmpStoreWord(uint8_t* p, uint32_t w) {
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
    p[3] = (uint8_t)(w >> 24);
}

// The bit rack: the next stream bits left-aligned in 64 bits, of which at least 33
// are valid between calls, so a peek of 32 bits always has them.
class CmpBitReader {
public:
    void Open(const void* data, uint32_t bytes) {
        m_start = (const uint8_t*)data;
        m_next = m_start;
        m_end = m_next + (bytes & ~3u);
        m_zeroBytes = 0;
        m_rack = 0;
        m_rackBits = 0;
        Refill();
        Refill();
    }

    // The whole words of the buffer and the stream position in bits from its start
    // (past the last word, the zeros read count as well): a faster reader of the
    // same stream takes over here and hands back with SeekBits.
    const uint8_t* Data() const { return m_start; }
    uint32_t WholeBytes() const { return (uint32_t)(m_end - m_start); }
    uint64_t BitPosition() const { return ((uint64_t)(m_next - m_start) + m_zeroBytes) * 8 - m_rackBits; }

    void SeekBits(uint64_t bit) {
        const uint64_t wordBytes = bit / 32 * 4, whole = (uint64_t)(m_end - m_start);
        m_next = m_start + (wordBytes < whole ? wordBytes : whole);
        m_zeroBytes = wordBytes < whole ? 0 : wordBytes - whole;
        m_rack = 0;
        m_rackBits = 0;
        Refill();
        Refill();
        Skip((unsigned)(bit % 32));
    }

    // The next 32 bits, not consumed.
    uint32_t Peek32() const { return (uint32_t)(m_rack >> 32); }

    // Consumes n bits (0 to 32).
    void Skip(unsigned n) {
        m_rack <<= n;
        m_rackBits -= n;
        Refill();
    }

    // Reads an n-bit field (0 to 31), most significant bit first.
    uint32_t Read(unsigned n) {
        if (!n)
            return 0;
        uint32_t v = Peek32() >> (32 - n);
        Skip(n);
        return v;
    }

private:
    void Refill() {
        if (m_rackBits > 32)
            return;
        uint32_t w = 0;
        if (m_next < m_end) {
            w = CmpLoadWord(m_next);
            m_next += 4;
        } else {
            m_zeroBytes += 4;
        }
        m_rack |= (uint64_t)w << (32 - m_rackBits);
        m_rackBits += 32;
    }

    const uint8_t* m_start;
    const uint8_t* m_next;
    const uint8_t* m_end;
    uint64_t m_zeroBytes; // zero bytes yielded past the last whole word
    uint64_t m_rack;
    unsigned m_rackBits;
};

class CmpBitWriter {
public:
    // Opens over the whole words of bytes at data.
    void Open(void* data, uint32_t bytes) {
        m_start = (uint8_t*)data;
        m_next = m_start;
        m_end = m_start + (bytes & ~3u);
        m_word = 0;
        m_free = 32;
        m_overflow = false;
    }

    // Writes value (below 2^n) in n bits, n at most 31.
    void Write(uint32_t value, unsigned n) {
        if (!n)
            return;
        if (n < m_free) {
            m_free -= n;
            m_word |= value << m_free;
            return;
        }
        unsigned rest = n - m_free;
        m_word |= value >> rest;
        StoreWord();
        m_word = rest ? value << (32 - rest) : 0;
        m_free = 32 - rest;
    }

    // Stores a partly filled last word, zero in its unused low bits.
    void Finish() {
        if (m_free < 32) {
            StoreWord();
            m_word = 0;
            m_free = 32;
        }
    }

    uint32_t BytesWritten() const { return (uint32_t)(m_next - m_start); }
    bool Overflowed() const { return m_overflow; }

private:
    void StoreWord() {
        if (m_next < m_end) {
            CmpStoreWord(m_next, m_word);
            m_next += 4;
        } else {
            m_overflow = true;
        }
    }

    uint8_t* m_start;
    uint8_t* m_next;
    uint8_t* m_end;
    uint32_t m_word;
    unsigned m_free;
    bool m_overflow;
};
