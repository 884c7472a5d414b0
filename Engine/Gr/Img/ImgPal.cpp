// ImgPal: the inverse palette, a 64K table that turns a colour reduced to 5:6:5 bits
// into the index of a near palette entry, for converting colour images to P 8; and
// the test whether a palette needs alpha.
//
// Guarantees:
// - The table is exact within a 32-value window around each channel of the key: the
//   answer is the nearest entry of alpha 128 or more among those whose colour lies in
//   the key's cell; a cell that holds none answers with the entry nearest its centre.
//   Entries of alpha below 128 are never chosen for a colour.
// - Byte 65,536 names the first entry of the smallest alpha. A palette without any
//   entry of alpha 128 or more still gives a full table: every key answers with that
//   entry.
// - The scratch (cells, links, the squared-difference table) lives only during a build
//   and is freed before it returns; nothing is read outside it.
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr unsigned kEntries = 256;
constexpr unsigned kCellsPerChannel = 15;
constexpr unsigned kCells = kCellsPerChannel * kCellsPerChannel * kCellsPerChannel;
// Every entry can sit in up to 8 overlapping cells; every empty cell takes one more.
constexpr unsigned kLinks = kEntries * 8 + kCells;
constexpr int16_t kNoLink = -1;
constexpr unsigned kOpaqueAlpha = 128;

struct PalLink {
    uint8_t entry;
    int16_t next;
};

struct PalScratch {
    int16_t heads[kCells];
    PalLink links[kLinks];
    uint32_t squares[kEntries][kEntries]; // (i - j)^2
};

unsigned Red(uint32_t color) {
    return (color >> 16) & 0xff;
}
unsigned Green(uint32_t color) {
    return (color >> 8) & 0xff;
}
unsigned Blue(uint32_t color) {
    return color & 0xff;
}

unsigned CellNumber(unsigned red, unsigned green, unsigned blue) {
    return (red * kCellsPerChannel + green) * kCellsPerChannel + blue;
}

unsigned ClampCell(int cell) {
    return cell < 0 ? 0 : (cell > (int)kCellsPerChannel - 1 ? kCellsPerChannel - 1 : (unsigned)cell);
}

// The cells (1 or 2) whose windows of 16c to 16c + 31 contain a channel value.
unsigned CellsOf(unsigned value, unsigned* cells) {
    unsigned low = ClampCell((int)(value / 16) - 1), high = ClampCell((int)(value / 16));
    cells[0] = low;
    cells[1] = high;
    return low == high ? 1 : 2;
}

uint32_t Distance(const PalScratch& s, uint32_t color, unsigned red, unsigned green, unsigned blue) {
    return s.squares[Red(color)][red] + s.squares[Green(color)][green] + s.squares[Blue(color)][blue];
}

unsigned Widen5(unsigned v) {
    return (v << 3) | (v >> 2);
}
unsigned Widen6(unsigned v) {
    return (v << 2) | (v >> 4);
}

} // namespace

uint8_t* ImgPalInverseCreate(const uint32_t* palette) {
    ASSERT(palette);
    if (!palette)
        return nullptr;
    uint8_t* inverse = (uint8_t*)MEM_ALLOC(IMG_PAL_INVERSE_BYTES, 0);
    PalScratch* s = (PalScratch*)MEM_ALLOC(sizeof(PalScratch), 0);
    if (!inverse || !s) {
        MemFree(inverse);
        MemFree(s);
        return nullptr;
    }

    for (unsigned i = 0; i < kEntries; ++i)
        for (unsigned j = 0; j < kEntries; ++j)
            s->squares[i][j] = (uint32_t)((int)i - (int)j) * (uint32_t)((int)i - (int)j);

    // The first entry of the smallest alpha stands for "transparent", and for every
    // colour when no entry is opaque enough to be chosen.
    unsigned transparent = 0;
    for (unsigned i = 1; i < kEntries; ++i)
        if ((palette[i] >> 24) < (palette[transparent] >> 24))
            transparent = i;
    inverse[IMG_PAL_INVERSE_BYTES - 1] = (uint8_t)transparent;

    // Each entry goes into every cell that holds its colour, newest link first, so a
    // walk meets entries from the highest palette index down.
    for (int16_t& head : s->heads)
        head = kNoLink;
    unsigned used = 0;
    bool anyOpaque = false;
    for (unsigned i = 0; i < kEntries; ++i) {
        uint32_t color = palette[i];
        if ((color >> 24) < kOpaqueAlpha)
            continue;
        anyOpaque = true;
        unsigned rc[2], gc[2], bc[2];
        unsigned rn = CellsOf(Red(color), rc), gn = CellsOf(Green(color), gc), bn = CellsOf(Blue(color), bc);
        for (unsigned r = 0; r < rn; ++r)
            for (unsigned g = 0; g < gn; ++g)
                for (unsigned b = 0; b < bn; ++b) {
                    unsigned cell = CellNumber(rc[r], gc[g], bc[b]);
                    s->links[used] = {(uint8_t)i, s->heads[cell]};
                    s->heads[cell] = (int16_t)used++;
                }
    }

    // An empty cell takes the entry nearest its centre; on equal distance the later.
    if (anyOpaque) {
        for (unsigned r = 0; r < kCellsPerChannel; ++r)
            for (unsigned g = 0; g < kCellsPerChannel; ++g)
                for (unsigned b = 0; b < kCellsPerChannel; ++b) {
                    unsigned cell = CellNumber(r, g, b);
                    if (s->heads[cell] != kNoLink)
                        continue;
                    unsigned best = 0;
                    uint32_t bestDistance = UINT32_MAX;
                    for (unsigned i = 0; i < kEntries; ++i) {
                        if ((palette[i] >> 24) < kOpaqueAlpha)
                            continue;
                        uint32_t d = Distance(*s, palette[i], 16 * (r + 1), 16 * (g + 1), 16 * (b + 1));
                        if (d <= bestDistance) {
                            bestDistance = d;
                            best = i;
                        }
                    }
                    s->links[used] = {(uint8_t)best, kNoLink};
                    s->heads[cell] = (int16_t)used++;
                }
    }

    for (unsigned key = 0; key < 65536; ++key) {
        unsigned red = Widen5(key >> 11), green = Widen6((key >> 5) & 0x3f), blue = Widen5(key & 0x1f);
        unsigned cell = CellNumber(ClampCell((int)((red + 8) >> 4) - 1), ClampCell((int)((green + 8) >> 4) - 1),
                                   ClampCell((int)((blue + 8) >> 4) - 1));
        unsigned best = transparent;
        uint32_t bestDistance = UINT32_MAX;
        // Links run from the highest palette index down: the last of equals is the lowest.
        for (int16_t link = s->heads[cell]; link != kNoLink; link = s->links[link].next) {
            unsigned entry = s->links[link].entry;
            uint32_t d = Distance(*s, palette[entry], red, green, blue);
            if (d <= bestDistance) {
                bestDistance = d;
                best = entry;
            }
        }
        inverse[key] = (uint8_t)best;
    }

    MemFree(s);
    return inverse;
}

void ImgPalInverseDestroy(uint8_t* inverse) {
    ASSERT(inverse);
    if (!inverse)
        return;
    MemFree(inverse);
}

int ImgPalHasAlpha(const uint32_t* palette) {
    ASSERT(palette);
    if (!palette)
        return 0;
    for (unsigned i = 0; i < kEntries; ++i)
        if ((palette[i] >> 24) != 0xff)
            return 1;
    return 0;
}
