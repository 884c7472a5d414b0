// Fuzz target for the markup text's layout: the decoded text comes from string files and
// servers. Arbitrary UTF-16 runs through the layout as the control's passes use it:
// measuring (images take their place), placing images, and without an image callback;
// each with and without images given, in a narrow or a wide area, over a fixed-pitch
// stand-in for the text layout. Every run must end without a sanitizer report, never
// use more characters than offered, and never place a run outside the text.
//
// Input: u8 switches (bits 0-1: images given, 0 to 3; bit 2: narrow area; bit 3:
// a low area), then the text as little-endian UTF-16 units.
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/CtlTextMlLocal.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzLoader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_scratch; // the data archive's file

struct Span {
    const char16_t* begin;
    const char16_t* end;
};

void Snippet(const CtlTextMlStyle&, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
             const char16_t* text, void* user) {
    const Span* span = (const Span*)user;
    if (text < span->begin || text + *count > span->end)
        abort(); // a run outside the text
    float x = pen[0], top = rect.top + pen[1];
    uint32_t used = 0;
    *bounds = FrameRect{1, 1, 0, 0};
    for (; used < *count; ++used) {
        if (text[used] == 0)
            abort(); // a run across the terminator
        if (x > 0 && rect.left + x + 7 > rect.right) {
            x = 0;
            top -= 10;
        }
        if (top - 8 < rect.bottom)
            break;
        *bounds = FrameRect{rect.left, top - 8, rect.left + x + 7, rect.top};
        x += 7;
    }
    *count = used;
    pen[0] = x;
    pen[1] = top - rect.top;
}

void Image(const CtlTextMlStyle&, HGrMaterial, FrameVec2, FrameVec2, FrameVec2, FrameVec2, FrameVec2, void*) {}

} // namespace

// The start-up tables and an empty default archive, so that an image named by file id
// is looked up (and not found) as in the running program.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&s_scratch, "TextMlMarkup", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    std::vector<char16_t> text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    text.push_back(0);
    // A unit 0 inside the input ends the text early, as a terminator does.
    Span span = {text.data(), text.data() + text.size()};
    const HGrMaterial images[3] = {};
    const uint32_t imageCount = switches & 3;
    const FrameRect area = {0, 0, (switches & 4) ? 40.0f : 1000.0f, (switches & 8) ? 30.0f : 100000.0f};
    const CtlTextMlStyle base;
    FrameRect bounds;
    CtlTextMl::Markup(base, 8, area, &bounds, text.data(), images, imageCount, Image, Snippet, &span);
    CtlTextMl::Markup(base, 8, area, nullptr, text.data(), images, imageCount, Image, Snippet, &span);
    CtlTextMl::Markup(base, 8, area, &bounds, text.data(), nullptr, 0, nullptr, Snippet, &span);
    return 0;
}
