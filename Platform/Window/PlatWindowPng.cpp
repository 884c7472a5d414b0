// PlatWindowPng: writes what a window shows as a PNG file, so tests can keep small
// golden pictures and people can look at them.
//
// The file is signature, IHDR (8-bit RGB or RGBA, no interlace), one IDAT holding a
// zlib stream, IEND. Each row takes the filter whose bytes sum smallest as signed
// values (the usual guess at what compresses best); the rows then go through a
// deflate encoder of our own (hash chains over the 32 KB window, lazy matching,
// each block coded with its own Huffman codes, fixed codes or stored, whichever is
// shortest). Nothing here depends on a library's version: the bytes depend only on
// the picture, and a picture compares equal exactly when its file does. The file is
// written under a temporary name and renamed, so a reader never sees half of it.
#include "Platform/Window/PlatWindow.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Crc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    size_t i = 0;
    while (i < data.size()) {
        // 5,552 bytes is the longest run whose sums cannot pass 32 bits.
        const size_t end = std::min(data.size(), i + 5552);
        for (; i < end; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back((uint8_t)(v >> 24));
    out->push_back((uint8_t)(v >> 16));
    out->push_back((uint8_t)(v >> 8));
    out->push_back((uint8_t)v);
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& body) {
    PutBe32(out, (uint32_t)body.size());
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), body.begin(), body.end());
    PutBe32(out, CrcCompute(0, out->data() + start, (uint32_t)(out->size() - start)));
}

// ---- row filters ---------------------------------------------------------------------------

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = a + b - c;
    const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Appends each row (rowBytes of pixel bytes, bpp bytes a pixel) as its filter byte
// and filtered bytes, choosing per row the filter of the smallest sum of magnitudes.
std::vector<uint8_t> FilterRows(const std::vector<uint8_t>& pixels, size_t rowBytes, unsigned height, unsigned bpp) {
    std::vector<uint8_t> out;
    out.reserve((size_t)height * (rowBytes + 1));
    const std::vector<uint8_t> zero(rowBytes, 0);
    std::vector<uint8_t> trial[5];
    for (auto& t : trial)
        t.resize(rowBytes);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + (size_t)y * rowBytes;
        const uint8_t* up = y ? row - rowBytes : zero.data();
        uint64_t best = ~0ull;
        unsigned chosen = 0;
        for (unsigned f = 0; f < 5; ++f) {
            uint64_t sum = 0;
            for (size_t i = 0; i < rowBytes; ++i) {
                const uint8_t a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
                uint8_t predict = 0;
                switch (f) {
                    case 1:
                        predict = a;
                        break;
                    case 2:
                        predict = b;
                        break;
                    case 3:
                        predict = (uint8_t)((a + b) / 2);
                        break;
                    case 4:
                        predict = Paeth(a, b, c);
                        break;
                    default:
                        break;
                }
                const uint8_t v = (uint8_t)(row[i] - predict);
                trial[f][i] = v;
                sum += v < 128 ? v : 256 - v;
            }
            if (sum < best) {
                best = sum;
                chosen = f;
            }
        }
        out.push_back((uint8_t)chosen);
        out.insert(out.end(), trial[chosen].begin(), trial[chosen].end());
    }
    return out;
}

// ---- deflate -------------------------------------------------------------------------------

constexpr unsigned kWindow = 32768;
constexpr unsigned kMinMatch = 3, kMaxMatch = 258;
constexpr unsigned kHashBits = 15;
constexpr unsigned kMaxChain = 4096;   // candidates tried at a position
constexpr unsigned kQuickChain = 8;    // the same for pictures written every frame
constexpr unsigned kGoodMatch = 32;    // a match this long already: try a quarter as many
constexpr unsigned kBlockSymbols = 16384;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
const uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

unsigned LengthCode(unsigned length) { // 0..28 for lengths 3..258
    unsigned c = 0;
    while (c < 28 && kLengthBase[c + 1] <= length)
        ++c;
    return c;
}

unsigned DistCode(unsigned dist) { // 0..29 for distances 1..32768
    unsigned c = 0;
    while (c < 29 && kDistBase[c + 1] <= dist)
        ++c;
    return c;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : m_out(out) {}
    void Put(uint32_t value, unsigned bits) {
        m_acc |= (uint64_t)value << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_out->push_back((uint8_t)m_acc);
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void PutCode(uint32_t code, unsigned bits) {
        uint32_t reversed = 0;
        for (unsigned i = 0; i < bits; ++i)
            reversed |= (code >> i & 1) << (bits - 1 - i);
        Put(reversed, bits);
    }
    void Align() {
        if (m_count)
            Put(0, 8 - m_count);
    }

private:
    std::vector<uint8_t>* m_out;
    uint64_t m_acc = 0;
    unsigned m_count = 0;
};

// Code lengths of at most maxBits for the frequencies; every symbol that occurs gets
// a length, and at least two symbols do, so each code is complete. Ties break by
// symbol, so the same frequencies always give the same lengths.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq, unsigned maxBits) {
    const size_t n = freq.size();
    unsigned used = 0;
    for (uint32_t f : freq)
        used += f != 0;
    for (size_t s = 0; used < 2 && s < n; ++s)
        if (!freq[s]) {
            freq[s] = 1;
            ++used;
        }
    for (;;) {
        // Leaves sorted by frequency, then two queues: leaves and merged nodes.
        std::vector<unsigned> leaves;
        for (unsigned s = 0; s < n; ++s)
            if (freq[s])
                leaves.push_back(s);
        std::stable_sort(leaves.begin(), leaves.end(), [&](unsigned a, unsigned b) { return freq[a] < freq[b]; });
        std::vector<uint64_t> weight;
        std::vector<int> parent;
        for (unsigned s : leaves) {
            weight.push_back(freq[s]);
            parent.push_back(-1);
        }
        size_t nextLeaf = 0, nextNode = leaves.size();
        auto take = [&]() {
            if (nextLeaf < leaves.size() && (nextNode >= weight.size() || weight[nextLeaf] <= weight[nextNode]))
                return nextLeaf++;
            return nextNode++;
        };
        for (size_t merges = 1; merges < leaves.size(); ++merges) {
            const size_t a = take(), b = take();
            weight.push_back(weight[a] + weight[b]);
            parent.push_back(-1);
            parent[a] = parent[b] = (int)weight.size() - 1;
        }
        std::vector<unsigned> depth(weight.size(), 0);
        for (size_t i = weight.size() - 1; i-- > 0;)
            depth[i] = depth[(size_t)parent[i]] + 1;
        std::vector<uint8_t> lengths(n, 0);
        bool fits = true;
        for (size_t i = 0; i < leaves.size(); ++i) {
            fits = fits && depth[i] <= maxBits;
            lengths[leaves[i]] = (uint8_t)depth[i];
        }
        if (fits)
            return lengths;
        // Too deep: flatten the frequencies and build again.
        for (uint32_t& f : freq)
            if (f)
                f = (f >> 1) | 1;
    }
}

// Canonical codes for the lengths.
std::vector<uint16_t> Codes(const std::vector<uint8_t>& lengths) {
    unsigned count[16] = {}, next[16] = {};
    for (uint8_t l : lengths)
        ++count[l];
    count[0] = 0;
    unsigned code = 0;
    for (unsigned bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = (uint16_t)next[lengths[s]]++;
    return codes;
}

// A literal (dist 0, value the byte) or a match (length, dist).
struct Symbol {
    uint16_t length;
    uint16_t dist;
};

// The code-length sequence of a dynamic block header as code-length symbols (0..18)
// with their extra-bit values.
void RunLengths(const std::vector<uint8_t>& lengths, std::vector<uint8_t>* symbols, std::vector<uint8_t>* extras) {
    size_t i = 0;
    while (i < lengths.size()) {
        const uint8_t l = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == l)
            ++run;
        if (l == 0 && run >= 3) {
            const size_t take = std::min<size_t>(run, 138);
            symbols->push_back(take >= 11 ? 18 : 17);
            extras->push_back((uint8_t)(take >= 11 ? take - 11 : take - 3));
            i += take;
        } else if (l != 0 && run >= 4) {
            symbols->push_back(l);
            extras->push_back(0);
            const size_t take = std::min<size_t>(run - 1, 6);
            symbols->push_back(16);
            extras->push_back((uint8_t)(take - 3));
            i += 1 + take;
        } else {
            symbols->push_back(l);
            extras->push_back(0);
            ++i;
        }
    }
}

class Deflater {
public:
    // `quick`: a short search and no lazy matching, for pictures written as fast as
    // frames come; the bytes are a few percent larger.
    Deflater(const std::vector<uint8_t>& data, std::vector<uint8_t>* out, bool quick = false)
        : m_data(data), m_bits(out), m_head((size_t)1 << kHashBits, -1), m_prev(kWindow, -1),
          m_maxChain(quick ? kQuickChain : kMaxChain), m_lazy(!quick) {}

    void Run() {
        const size_t n = m_data.size();
        size_t i = 0;
        while (i < n) {
            unsigned length = 0, dist = 0;
            Find(i, kMinMatch - 1, &length, &dist);
            if (length < kMinMatch) {
                Literal(i++);
                continue;
            }
            // Lazy matching: a longer match one byte on is worth a literal first.
            while (m_lazy && length < kMaxMatch && i + 1 < n) {
                unsigned nextLength = 0, nextDist = 0;
                Find(i + 1, length, &nextLength, &nextDist);
                if (nextLength <= length)
                    break;
                Literal(i++);
                length = nextLength;
                dist = nextDist;
            }
            Match(i, length, dist);
            i += length;
        }
        Flush(true);
        m_bits.Align();
    }

private:
    uint32_t Hash(size_t at) const {
        return ((uint32_t)m_data[at] << 10 ^ (uint32_t)m_data[at + 1] << 5 ^ m_data[at + 2]) & ((1u << kHashBits) - 1);
    }

    // Puts every position before `at` that has three bytes into the chains.
    void InsertBefore(size_t at) {
        for (; m_inserted < at && m_inserted + kMinMatch <= m_data.size(); ++m_inserted) {
            const uint32_t h = Hash(m_inserted);
            m_prev[m_inserted % kWindow] = m_head[h];
            m_head[h] = (int64_t)m_inserted;
        }
        m_inserted = std::max(m_inserted, at);
    }

    // The longest match at `at` longer than `atLeast` within the window.
    void Find(size_t at, unsigned atLeast, unsigned* length, unsigned* dist) {
        InsertBefore(at);
        *length = 0;
        if (at + kMinMatch > m_data.size())
            return;
        const size_t limit = std::min<size_t>(kMaxMatch, m_data.size() - at);
        if (atLeast >= limit)
            return;
        unsigned chain = atLeast >= kGoodMatch ? std::max(1u, m_maxChain / 4) : m_maxChain;
        unsigned best = atLeast;
        const uint8_t* here = m_data.data() + at;
        int64_t candidate = m_head[Hash(at)];
        while (candidate >= 0 && at - (size_t)candidate <= kWindow && chain-- > 0) {
            const uint8_t* there = m_data.data() + candidate;
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                unsigned l = 2;
                while (l < limit && there[l] == here[l])
                    ++l;
                if (l > best) {
                    best = l;
                    *length = l;
                    *dist = (unsigned)(at - (size_t)candidate);
                    if (l >= limit)
                        break;
                }
            }
            const int64_t earlier = m_prev[(size_t)candidate % kWindow];
            if (earlier >= candidate)
                break;
            candidate = earlier;
        }
    }

    void Literal(size_t at) {
        m_symbols.push_back({m_data[at], 0});
        Grow(1);
    }
    void Match(size_t, unsigned length, unsigned dist) {
        m_symbols.push_back({(uint16_t)length, (uint16_t)dist});
        Grow(length);
    }
    void Grow(size_t bytes) {
        m_blockBytes += bytes;
        if (m_symbols.size() >= kBlockSymbols)
            Flush(false);
    }

    // Writes the gathered symbols as one block in the shortest of the three forms.
    void Flush(bool last) {
        std::vector<uint32_t> litFreq(286, 0), distFreq(30, 0);
        uint64_t extraBits = 0;
        for (const Symbol& s : m_symbols) {
            if (!s.dist) {
                ++litFreq[s.length];
                continue;
            }
            const unsigned lc = LengthCode(s.length), dc = DistCode(s.dist);
            ++litFreq[257 + lc];
            ++distFreq[dc];
            extraBits += kLengthExtra[lc] + kDistExtra[dc];
        }
        litFreq[256] = 1;

        // Dynamic codes and their header.
        const std::vector<uint8_t> litLen = CodeLengths(litFreq, 15), distLen = CodeLengths(distFreq, 15);
        size_t hlit = 286, hdist = 30;
        while (hlit > 257 && !litLen[hlit - 1])
            --hlit;
        while (hdist > 1 && !distLen[hdist - 1])
            --hdist;
        std::vector<uint8_t> all(litLen.begin(), litLen.begin() + (long)hlit);
        all.insert(all.end(), distLen.begin(), distLen.begin() + (long)hdist);
        std::vector<uint8_t> clSymbols, clExtras;
        RunLengths(all, &clSymbols, &clExtras);
        std::vector<uint32_t> clFreq(19, 0);
        for (uint8_t s : clSymbols)
            ++clFreq[s];
        const std::vector<uint8_t> clLen = CodeLengths(clFreq, 7);
        size_t hclen = 19;
        while (hclen > 4 && !clLen[kClOrder[hclen - 1]])
            --hclen;
        uint64_t dynamicBits = 5 + 5 + 4 + 3 * hclen;
        for (uint8_t s : clSymbols)
            dynamicBits += clLen[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
        uint64_t fixedBits = extraBits;
        for (unsigned s = 0; s < 286; ++s) {
            dynamicBits += (uint64_t)litFreq[s] * litLen[s];
            fixedBits += (uint64_t)litFreq[s] * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        }
        for (unsigned s = 0; s < 30; ++s) {
            dynamicBits += (uint64_t)distFreq[s] * distLen[s];
            fixedBits += (uint64_t)distFreq[s] * 5;
        }
        dynamicBits += extraBits;
        // Stored: aligned headers of 4 bytes for each 65,535 bytes or part of it.
        const uint64_t storedBits = 3 + 7 + 8 * (m_blockBytes + 5 * ((m_blockBytes + 65534) / 65535 + !m_blockBytes));

        if (storedBits < dynamicBits && storedBits < fixedBits) {
            size_t done = 0;
            do {
                const size_t n = std::min<size_t>(m_blockBytes - done, 65535);
                const bool end = last && done + n == m_blockBytes;
                m_bits.Put(end ? 1 : 0, 3);
                m_bits.Align();
                m_bits.Put((uint32_t)n, 16);
                m_bits.Put((uint32_t)~n & 0xFFFF, 16);
                for (size_t k = 0; k < n; ++k)
                    m_bits.Put(m_data[m_blockStart + done + k], 8);
                done += n;
            } while (done < m_blockBytes);
        } else if (fixedBits <= dynamicBits) {
            std::vector<uint8_t> fixedLit(288), fixedDist(30, 5);
            for (unsigned s = 0; s < 288; ++s)
                fixedLit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            m_bits.Put(last ? 1 : 0, 1);
            m_bits.Put(1, 2);
            Body(fixedLit, Codes(fixedLit), fixedDist, Codes(fixedDist));
        } else {
            m_bits.Put(last ? 1 : 0, 1);
            m_bits.Put(2, 2);
            m_bits.Put((uint32_t)(hlit - 257), 5);
            m_bits.Put((uint32_t)(hdist - 1), 5);
            m_bits.Put((uint32_t)(hclen - 4), 4);
            for (size_t k = 0; k < hclen; ++k)
                m_bits.Put(clLen[kClOrder[k]], 3);
            const std::vector<uint16_t> clCodes = Codes(clLen);
            for (size_t k = 0; k < clSymbols.size(); ++k) {
                const uint8_t s = clSymbols[k];
                m_bits.PutCode(clCodes[s], clLen[s]);
                if (s >= 16)
                    m_bits.Put(clExtras[k], s == 16 ? 2 : s == 17 ? 3 : 7);
            }
            Body(litLen, Codes(litLen), distLen, Codes(distLen));
        }
        m_blockStart += m_blockBytes;
        m_blockBytes = 0;
        m_symbols.clear();
    }

    void Body(const std::vector<uint8_t>& litLen, const std::vector<uint16_t>& litCodes,
              const std::vector<uint8_t>& distLen, const std::vector<uint16_t>& distCodes) {
        for (const Symbol& s : m_symbols) {
            if (!s.dist) {
                m_bits.PutCode(litCodes[s.length], litLen[s.length]);
                continue;
            }
            const unsigned lc = LengthCode(s.length), dc = DistCode(s.dist);
            m_bits.PutCode(litCodes[257 + lc], litLen[257 + lc]);
            m_bits.Put(s.length - kLengthBase[lc], kLengthExtra[lc]);
            m_bits.PutCode(distCodes[dc], distLen[dc]);
            m_bits.Put(s.dist - kDistBase[dc], kDistExtra[dc]);
        }
        m_bits.PutCode(litCodes[256], litLen[256]);
    }

    const std::vector<uint8_t>& m_data;
    BitWriter m_bits;
    std::vector<int64_t> m_head, m_prev;
    size_t m_inserted = 0;
    std::vector<Symbol> m_symbols;
    size_t m_blockStart = 0, m_blockBytes = 0;
    const unsigned m_maxChain;
    const bool m_lazy;
};

// Writes filtered rows as a PNG of the colour type (2 RGB, 6 RGBA).
bool WritePng(const char* path, const std::vector<uint8_t>& raw, unsigned width, unsigned height, uint8_t colourType,
              bool quick) {
    // zlib header: deflate with a 32 KB window, no preset dictionary, the level's flag
    // (the most compressing or the fastest), check bits.
    std::vector<uint8_t> zlib = {0x78, (uint8_t)(quick ? 0x01 : 0xDA)};
    Deflater(raw, &zlib, quick).Run();
    PutBe32(&zlib, Adler32(raw));

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(&header, width);
    PutBe32(&header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0}); // 8 bits, deflate, adaptive filters, no interlace
    PutChunk(&file, "IHDR", header);
    PutChunk(&file, "IDAT", zlib);
    PutChunk(&file, "IEND", {});

    std::string temp = std::string(path) + ".new";
    FILE* f = OsPathOpenStream(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        remove(temp.c_str());
        return false;
    }
    return true;
}

// Red, green, blue (and alpha) rows from top-down pixels of blue, green, red (and
// alpha) bytes, filtered and written.
bool WritePixels(const char* path, const uint8_t* pixels, unsigned width, unsigned height, unsigned bytes,
                 bool quick = false) {
    if (!path || !pixels || !width || !height)
        return false;
    const size_t rowBytes = (size_t)width * bytes;
    std::vector<uint8_t> rgb((size_t)height * rowBytes);
    for (size_t i = 0; i < rgb.size(); i += bytes) {
        rgb[i] = pixels[i + 2];
        rgb[i + 1] = pixels[i + 1];
        rgb[i + 2] = pixels[i];
        if (bytes == 4)
            rgb[i + 3] = pixels[i + 3];
    }
    return WritePng(path, FilterRows(rgb, rowBytes, height, bytes), width, height, bytes == 4 ? 6 : 2, quick);
}

} // namespace

bool PlatWindowWritePng(const char* path, const uint8_t* pixels, unsigned width, unsigned height) {
    return WritePixels(path, pixels, width, height, 3);
}

bool PlatWindowWritePngQuick(const char* path, const uint8_t* pixels, unsigned width, unsigned height) {
    return WritePixels(path, pixels, width, height, 3, true);
}

bool PlatWindowWritePngRgba(const char* path, const uint8_t* pixels, unsigned width, unsigned height) {
    return WritePixels(path, pixels, width, height, 4);
}
