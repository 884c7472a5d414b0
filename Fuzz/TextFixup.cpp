// Fuzz target: the grammar fix-ups over texts from string files.
//
// The bytes are little-endian 16-bit characters of a string text. They are laid out
// as the parser flattens a decoded string (literal runs between CONCAT_LITERAL and
// TERM_INTERMEDIATE, then TERM_FINAL) in an exactly sized block; a character below
// STRING_CHAR_FIRST splits the text into two runs, as a substituted parameter does.
// Every language (and one without rules) with both player sexes must write a
// terminated text without control words and without reading outside the block.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Text/TextLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
const unsigned s_languages[] = {0, 1, 2, 3, 4, 5, 7};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    std::vector<char16_t> words;
    words.push_back(CONCAT_LITERAL);
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t ch = (char16_t)(data[i] | (data[i + 1] << 8));
        if (ch < STRING_CHAR_FIRST) {
            words.push_back(TERM_INTERMEDIATE);
            words.push_back(CONCAT_LITERAL);
            continue;
        }
        words.push_back(ch);
    }
    words.push_back(TERM_INTERMEDIATE);
    words.push_back(TERM_FINAL);
    std::vector<char16_t> copy = words;

    TArray<char16_t> out;
    for (unsigned language : s_languages) {
        for (unsigned sex = 0; sex < 2; ++sex) {
            TextFixupApply(&out, words.data(), language, sex);
            FuzzCheck(out.Count() > 0 && out[out.Count() - 1] == TERM_FINAL);
            for (unsigned i = 0; i + 1 < out.Count(); ++i)
                FuzzCheck(out[i] >= STRING_CHAR_FIRST);
            FuzzCheck(TextGetContext()->m_spanArray.Count() == 0);
        }
    }
    FuzzCheck(copy == words);
    TextRecycleBuffers();
    return 0;
}
