// FuzzNameBlock: a dependency name block read from the head of a fuzz input, for the
// targets whose chunks come with one. Input: a byte (masked to the count), then each
// name as a length byte and that many 16-bit characters; NULs become '?', an empty name
// becomes "n". The block is the names, each with its NUL, and a final empty name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::u16string FuzzReadNameBlock(const uint8_t*& p, const uint8_t* end, unsigned countMask,
                                        std::vector<std::u16string>* list = nullptr) {
    std::u16string names;
    if (p >= end)
        return std::u16string(1, u'\0');
    const unsigned count = *p++ & countMask;
    for (unsigned i = 0; i < count && p < end; ++i) {
        unsigned length = *p++;
        std::u16string name;
        for (; length && end - p >= 2; --length, p += 2) {
            const char16_t c = (char16_t)(p[0] | p[1] << 8);
            name += c ? c : u'?';
        }
        if (name.empty())
            name = u"n";
        if (list)
            list->push_back(name);
        names += name;
        names += u'\0';
    }
    names += u'\0';
    return names;
}
