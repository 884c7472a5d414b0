// Fuzz target: profile files from outside through the parser. The bytes are a whole
// file, turned into text as the file layer's text lock does it: UTF-16 little-endian
// with its mark as it is, big-endian byte-swapped, anything else converted from the
// narrow code page with a mark put in front. The text is handed over in an exactly
// sized block, so a read beyond it is caught; then every section, key and value is
// read back through the getters.
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Startup.h"
#include "Base/Services/Profile.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

namespace {

std::vector<char16_t> TextOf(const uint8_t* data, size_t size) {
    std::vector<char16_t> text;
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        bool swap = data[0] == 0xFE;
        for (size_t i = 0; i + 1 < size; i += 2)
            text.push_back(swap ? (char16_t)(data[i] << 8 | data[i + 1]) : (char16_t)(data[i] | data[i + 1] << 8));
        return text;
    }
    std::vector<char> narrow(data, data + size);
    narrow.push_back(0);
    text.resize(size + 2);
    text[0] = 0xFEFF;
    unsigned made = OsStrToWide(text.data() + 1, narrow.data(), (unsigned)size + 1);
    text.resize(1 + made);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    std::vector<char16_t> text = TextOf(data, size);
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, text.data(), (uint32_t)(2 * text.size()));
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            for (unsigned index = 0; index < 4; ++index) {
                ProfileGetString(profile, section, key, u"", index);
                ProfileGetInt(profile, section, key, 0, index);
                ProfileGetUnsigned(profile, section, key, 0, index);
                ProfileGetFloat(profile, section, key, 0.0f, index);
            }
        }
        HandleClose(keys);
    }
    HandleClose(sections);
    HandleClose(profile);
    return 0;
}
