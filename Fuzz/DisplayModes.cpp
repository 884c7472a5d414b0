// Fuzz target for the graphics options' resolution list: an adapter's mode list taken
// from the input (any widths, heights, depths and rates, duplicates, up to a few thousand
// modes) goes through DlgOptGrBuildModes. The list must keep the three windowed entries
// first, then full-screen entries of at least 800 x 600 and 24 bits, sorted by width and
// height with no size twice; every refresh range must lie inside the rate array and
// start with the default rate 0, ascending; nothing may be read out of bounds (ASan).
//
// Input: a flag byte (bit 0: small values, which meet the limits and repeat often), then
// modes of {width, height, bits, rate}: 16-bit fields for small values, else 32-bit.
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Dialog/DlgOptions.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t MAX_MODES = 4096;

struct Mode {
    uint32_t width, height, bits, rate;
};

int Query(void* user, unsigned index, uint32_t* w, uint32_t* h, uint32_t* bits, uint32_t* rate) {
    const std::vector<Mode>& modes = *(const std::vector<Mode>*)user;
    if (index >= modes.size())
        return 0;
    *w = modes[index].width;
    *h = modes[index].height;
    *bits = modes[index].bits;
    *rate = modes[index].rate;
    return 1;
}

void Check(bool condition) {
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    const bool small = in.U8() & 1;
    std::vector<Mode> modes;
    while (!in.AtEnd() && modes.size() < MAX_MODES) {
        Mode m;
        if (small) {
            // Sizes around the limits, depths 8 to 32, a few rates.
            m.width = 640 + (in.U8() % 8) * 80;
            m.height = 480 + (in.U8() % 8) * 60;
            m.bits = 8 + (in.U8() % 4) * 8;
            m.rate = in.U8() % 4 * 15;
        } else {
            m.width = in.U32();
            m.height = in.U32();
            m.bits = in.U32();
            m.rate = in.U32();
        }
        modes.push_back(m);
    }
    DlgOptGrModeList list;
    DlgOptGrBuildModes(Query, &modes, &list);

    Check(list.modes.size() >= DLG_OPT_GR_WINDOWED_ENTRIES);
    for (size_t i = 0; i < list.modes.size(); ++i) {
        const DlgOptGrMode& e = list.modes[i];
        Check(e.refreshCount >= 1);
        Check(e.refreshFirst < list.rates.size() && e.refreshCount <= list.rates.size() - e.refreshFirst);
        Check(list.rates[e.refreshFirst] == 0);
        for (uint32_t r = 1; r < e.refreshCount; ++r)
            Check(list.rates[e.refreshFirst + r - 1] < list.rates[e.refreshFirst + r]);
        if (i < DLG_OPT_GR_WINDOWED_ENTRIES) {
            Check(e.mode == 2 && e.windowKind == i && e.refreshCount == 1);
            continue;
        }
        Check(e.mode == 0 && e.width >= 800 && e.height >= 600);
        if (i > DLG_OPT_GR_WINDOWED_ENTRIES) {
            const DlgOptGrMode& p = list.modes[i - 1];
            Check(p.width < e.width || (p.width == e.width && p.height < e.height));
        }
        // Every rate of the entry was listed for its size at 24 bits or more.
        for (uint32_t r = 1; r < e.refreshCount; ++r) {
            bool listed = false;
            for (const Mode& m : modes)
                listed |= m.width == e.width && m.height == e.height && m.bits >= 24 &&
                          m.rate == list.rates[e.refreshFirst + r];
            Check(listed);
        }
    }
    return 0;
}
