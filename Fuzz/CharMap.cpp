// Fuzz target: the explored-map stream as the server sends it. The input's first 12
// bytes are message 138's {x, y, bytes} (little-endian); the rest is a run of 137
// pieces, each a byte whose value modulo 65 gives its word count followed by up to
// that many words (cut at the input's end). A second stream start may follow a byte
// 0xFF in place of a piece. After the pieces one reveal at the cell named by the last
// two header words is tried.
//
// Checked by the sanitizers, by the report hook (an assertion fails the run) and here:
// the grid never holds more than the bound's words and always exactly x * y / 32 of
// its dimensions, the stream buffer never passes its bound and its offset stays inside
// it.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzCheck.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    if (!PropContextGet())
        PropContextSet(PropContextCreate(0));
    return 0;
}

namespace {

uint32_t Word(const uint8_t* p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void CheckGrid(const CharCliContext* c) {
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    FuzzCheck((uint64_t)dims[0] * dims[1] <= CHAR_MAP_CELL_LIMIT);
    FuzzCheck(c->mapBits.Count() == (uint64_t)dims[0] * dims[1] / 32);
    FuzzCheck(c->accumMapInitData.Count() <= CHAR_MAP_STREAM_LIMIT);
    FuzzCheck(c->accumMapInitOffset <= c->accumMapInitData.Count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CharCliContext* c = CharCliGetContext();
    if (!c || size < 12)
        return 0;
    // Each input starts from no grid and no stream.
    ArrayClear(&c->mapBits);
    c->mapDims[0] = c->mapDims[1] = 0;
    ArrayClear(&c->accumMapInitData);
    c->accumMapInitOffset = 0;

    CharCliMapStreamStart(Word(data), Word(data + 4), Word(data + 8));
    CheckGrid(c);
    const uint8_t* p = data + 12;
    const uint8_t* end = data + size;
    std::vector<uint32_t> words;
    while (p < end) {
        const uint8_t head = *p++;
        if (head == 0xFF && end - p >= 12) {
            CharCliMapStreamStart(Word(p), Word(p + 4), Word(p + 8));
            p += 12;
            CheckGrid(c);
            continue;
        }
        words.clear();
        for (uint32_t n = head % 65; n && end - p >= 4; --n, p += 4)
            words.push_back(Word(p));
        CharCliMapStreamPiece((uint32_t)words.size(), words.data());
        CheckGrid(c);
    }
    CharCliMapReveal(Word(data) % 4096, Word(data + 4) % 4096);
    CheckGrid(c);
    return 0;
}
