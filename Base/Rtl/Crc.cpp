// Crc: table-driven CRC-32 (reflected 0xEDB88320), sixteen bytes per step.
//
// The tables are built at compile time, so the module needs no start-up work and
// is safe to call from any thread at any time. Sixteen bytes at a time use the
// "slicing" tables (table k advances a byte through k further zero bytes), which
// lets the sixteen lookups of a step run in parallel; the tail goes byte by byte
// through the plain 256-entry table.
#include "Base/Rtl/Crc.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320u;
constexpr unsigned CRC_SLICES = 16;

struct CrcTables {
    uint32_t t[CRC_SLICES][256];
};

constexpr CrcTables CrcBuildTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        tables.t[0][i] = c;
    }
    for (unsigned s = 1; s < CRC_SLICES; ++s)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t prev = tables.t[s - 1][i];
            tables.t[s][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr CrcTables s_crc = CrcBuildTables();

inline uint32_t CrcLoad32(const uint8_t* p) {
    // Little-endian whatever the host: the table layout assumes the first byte lowest.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

} // namespace

uint32_t CrcCompute(uint32_t crc, const void* data, uint32_t bytes) {
    ASSERT(data || !bytes);
    if (!data)
        return crc;

    const uint8_t* p = (const uint8_t*)data;
    uint32_t c = ~crc;
    while (bytes >= 16) {
        uint32_t w0 = c ^ CrcLoad32(p);
        uint32_t w1 = CrcLoad32(p + 4);
        uint32_t w2 = CrcLoad32(p + 8);
        uint32_t w3 = CrcLoad32(p + 12);
        c = s_crc.t[15][w0 & 0xFF] ^ s_crc.t[14][(w0 >> 8) & 0xFF] ^ s_crc.t[13][(w0 >> 16) & 0xFF] ^
            s_crc.t[12][w0 >> 24] ^ s_crc.t[11][w1 & 0xFF] ^ s_crc.t[10][(w1 >> 8) & 0xFF] ^
            s_crc.t[9][(w1 >> 16) & 0xFF] ^ s_crc.t[8][w1 >> 24] ^ s_crc.t[7][w2 & 0xFF] ^
            s_crc.t[6][(w2 >> 8) & 0xFF] ^ s_crc.t[5][(w2 >> 16) & 0xFF] ^ s_crc.t[4][w2 >> 24] ^
            s_crc.t[3][w3 & 0xFF] ^ s_crc.t[2][(w3 >> 8) & 0xFF] ^ s_crc.t[1][(w3 >> 16) & 0xFF] ^ s_crc.t[0][w3 >> 24];
        p += 16;
        bytes -= 16;
    }
    if (bytes >= 8) {
        uint32_t lo = c ^ CrcLoad32(p);
        uint32_t hi = CrcLoad32(p + 4);
        c = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
            s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
            s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
        p += 8;
        bytes -= 8;
    }
    while (bytes--)
        c = (c >> 8) ^ s_crc.t[0][(c ^ *p++) & 0xFF];
    return ~c;
}
