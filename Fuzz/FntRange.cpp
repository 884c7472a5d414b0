// Fuzz target for a font range file: loading it into a font (every record measured
// and entered, bad records ending the range with a log line), the levels from its
// histograms, the glyphs' profiles, measuring, and building a model, which blits
// every glyph into its bands and colours them with the effects asked for.
//
// Input: u8 switches (bit 0: automatic levels; the other bits become the build
// flags' low byte), u8 cell height - 1 (1 to 256), u8 glyph count of the range, then
// the file's bytes. The file is written to a private temporary folder and read back
// through the program's file layer, as a font reads its ranges.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzLoader.h"

#include <cstdint>
#include <cstdlib>

namespace {

FuzzScratch s_scratch;

} // namespace

// The graphics start-up tables (the glyph converters among them) and the file layer,
// which no replay main has set up under libFuzzer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&s_scratch, "FntRange", "range.bin"))
            abort();
        atexit(StartupShutdown);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 3)
        return 0;
    if (!s_scratch.Write(data + 3, size - 3))
        abort();

    const uint32_t switches = data[0];
    const uint32_t cellHeight = data[1] + 1u;
    const uint16_t glyphs = (uint16_t)(data[2] + 1);
    HGrFont font = GrFontCreate(switches & 1, ImgDims{8, cellHeight});
    GrFontAddRange(font, 33, (uint16_t)(33 + glyphs), s_scratch.path);

    char16_t text[64];
    unsigned count = 0;
    for (uint16_t ch = 32; ch < 33 + glyphs + 2 && count < 63; ++ch)
        text[count++] = ch;
    text[count] = 0;
    unsigned chars = 0;
    float width = 0;
    GrFontMeasure(font, text, count, 40.0f, 16.0f, switches, &chars, &width);
    const float position[3] = {0, 0, 0};
    const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    const uint32_t flags = (switches & 0xFE) | (switches & 0x80 ? 0x100 : 0);
    HGrModel model = GrFontBuildModel(font, text, count, 16.0f, position, clip, 0xFFFFFFFF, flags);
    if (model)
        HandleClose(model);
    HandleClose(font);

    // The histogram of the raw bytes, however they end.
    uint32_t counts[256];
    FntHistogram(data + 3, data + size, counts);
    return 0;
}
