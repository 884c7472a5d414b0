// Fuzz target: the name, e-mail and chat rules and the chat filter on arbitrary
// UTF-16 text, as typed by players or received from others.
//
// Byte 0 picks the destination capacity (1 to 16 units; names 2 up), byte 1 the mode,
// territory, level and flags, byte 2 how many 10-byte nodes of the input form a trie
// for the filter (0 keeps the built-in list); the remaining bytes are little-endian
// text units. Text and destinations lie in allocations of their exact size, so a
// read past the terminator or a write past the capacity is caught. Every copy must be
// terminated inside its destination and the filter may only write '-'.
#include "Fuzz/FuzzCheck.h"
#include "Net/GameLib/GameLib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool TerminatedWithin(const char16_t* dst, unsigned cap) {
    for (unsigned i = 0; i < cap; ++i)
        if (!dst[i])
            return true;
    return false;
}

std::unique_ptr<char16_t[]> CopyText(const std::vector<char16_t>& text) {
    std::unique_ptr<char16_t[]> copy(new char16_t[text.size()]);
    std::memcpy(copy.get(), text.data(), text.size() * sizeof(char16_t));
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096)
        return 0;
    unsigned cap = 1 + data[0] % 16;
    unsigned choice = data[1];
    size_t trieBytes = (size_t)data[2] * 10;
    data += 3;
    size -= 3;
    if (trieBytes > size)
        trieBytes = 0;
    std::vector<uint8_t> trie(data, data + trieBytes);
    data += trieBytes;
    size -= trieBytes;

    std::vector<char16_t> text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    text.push_back(0);
    std::unique_ptr<char16_t[]> src = CopyText(text);

    // Chat text rule.
    {
        std::unique_ptr<char16_t[]> dst(new char16_t[cap]);
        uint32_t failed = 0;
        int result = GmChatTextValidate(dst.get(), src.get(), cap, choice % 10, (choice & 0x80) != 0, &failed);
        FuzzCheck(TerminatedWithin(dst.get(), cap));
        FuzzCheck(result == (failed ? 138 : 0));
    }

    // Names of every type, the e-mail address, the tidy form.
    unsigned nameCap = cap < 2 ? 2 : cap;
    unsigned mode = choice % NAME_MODES;
    for (auto check : {GmNameCheck, GmNameCheckType1, GmNameCheckTag}) {
        std::unique_ptr<char16_t[]> dst(new char16_t[nameCap]);
        uint32_t failed = 0;
        unsigned vacant = 0;
        check(dst.get(), src.get(), nameCap, mode, &failed, &vacant);
        FuzzCheck(TerminatedWithin(dst.get(), nameCap));
        FuzzCheck(!(failed & ~0x7Fu));
    }
    {
        std::unique_ptr<char16_t[]> dst(new char16_t[cap]);
        int result = GmNameCopyEmail(dst.get(), src.get(), cap, choice & 6);
        FuzzCheck(TerminatedWithin(dst.get(), cap));
        FuzzCheck(result == 0 || result == 27 || result == 28 || result == 30);
        std::unique_ptr<char16_t[]> name = CopyText(text);
        result = GmNameNormalize(name.get());
        FuzzCheck(result == 0 || result == 27);
    }

    // Filter, at every level, over the built-in list or the input's own nodes.
    if (!trie.empty())
        ConstFilterSetTrie(trie.data(), (unsigned)(trie.size() / 10), choice);
    for (unsigned level = 0; level <= 3; ++level) {
        std::unique_ptr<char16_t[]> filtered = CopyText(text);
        ConstFilterChatApply(filtered.get(), level);
        for (size_t i = 0; i < text.size(); ++i)
            FuzzCheck(filtered[i] == text[i] || (filtered[i] == u'-' && text[i]));
    }
    ConstFilterSetTrie(nullptr, 0, 0);
    return 0;
}
