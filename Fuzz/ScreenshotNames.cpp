// Fuzz target: the screenshot numbering over a folder listing taken from the input. Each
// name lies in a block of its exact size, so a read past a name's end is caught. The
// answer must be 0 only when every number from 1 to 999 is used, else a number from 1 to
// 999 that no name uses: the largest used plus one, or the lowest free one after 999.
//
// Input: UTF-16 little-endian units; a 0 unit ends a name (at most 4,000 names).
#include "Game/Ui/UiScreen.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The number a name holds, read independently: the three units before the last dot (or
// the end) as decimal digits; 0 when they are not.
uint32_t Reference(const std::vector<char16_t>& name) {
    size_t stem = name.size();
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == u'.')
            stem = i;
    if (stem < 3)
        return 0;
    uint32_t n = 0;
    for (size_t i = stem - 3; i < stem; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        n = n * 10 + (name[i] - u'0');
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<std::vector<char16_t>> names(1);
    for (size_t i = 0; i + 1 < size && names.size() <= 4000; i += 2) {
        const char16_t unit = (char16_t)(data[i] | data[i + 1] << 8);
        if (unit)
            names.back().push_back(unit);
        else
            names.emplace_back();
    }
    std::vector<std::unique_ptr<char16_t[]>> blocks;
    std::vector<const char16_t*> listing;
    bool used[UI_SCREENSHOT_NUMBERS] = {};
    uint32_t highest = 0;
    for (const std::vector<char16_t>& name : names) {
        std::unique_ptr<char16_t[]> block(new char16_t[name.size() + 1]);
        for (size_t i = 0; i < name.size(); ++i)
            block[i] = name[i];
        block[name.size()] = 0;
        listing.push_back(block.get());
        blocks.push_back(std::move(block));
        const uint32_t n = Reference(name);
        if (n && n < UI_SCREENSHOT_NUMBERS) {
            used[n] = true;
            highest = n > highest ? n : highest;
        }
    }
    const uint32_t next = UiScreenshotPickNumber((unsigned)listing.size(), listing.data());
    if (next >= UI_SCREENSHOT_NUMBERS)
        __builtin_trap();
    if (!next) {
        for (uint32_t n = 1; n < UI_SCREENSHOT_NUMBERS; ++n)
            if (!used[n])
                __builtin_trap(); // a free number was refused
        return 0;
    }
    if (used[next])
        __builtin_trap();
    if (highest + 1 < UI_SCREENSHOT_NUMBERS && next != highest + 1)
        __builtin_trap();
    return 0;
}
