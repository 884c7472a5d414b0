// Fuzz target: coded strings from outside (server messages, string files).
//
// The bytes are little-endian 16-bit words. TextValidateCoded must accept or refuse
// any words without reading beyond them. Only accepted strings go on to the walks
// that trust their input: the transform (which must keep the string valid), the
// leaf ids and keys, a substitution of every leaf and a literal copy; each result
// must validate again.
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Text/TextLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const char16_t* Replace(uint32_t value) {
    return value & 1 ? nullptr : TextMakeCodedParams(value % 97, {TextParamNumber(PARAM_NUM1, value), TEXT_PARAM_END});
}
bool Valid(const TArray<char16_t>& words) {
    return words.Count() &&
           CParser::Validate(words.Data(), words.Data() + words.Count(), false) == words.Data() + words.Count();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    // An exactly sized block: a read past the last word is caught.
    unsigned count = (unsigned)(size / 2);
    std::vector<char16_t> words(count);
    for (unsigned i = 0; i < count; ++i)
        words[i] = (char16_t)(data[2 * i] | (data[2 * i + 1] << 8));
    const char16_t* coded = count ? words.data() : nullptr;
    if (!TextValidateCoded(coded, count))
        return 0;
    const char16_t* term = coded + count;

    TArray<char16_t> copy;
    ArrayAppend(&copy, coded, count);
    const char16_t* transformed = TextTransformCoded(coded, 1, 3, Replace);
    FuzzCheck(TextValidateCoded(transformed, TextCodedLen(transformed) + 1));

    TArray<uint32_t> ids;
    FuzzCheck(CParser::CollectLeafIds(coded, term, &ids) == term);
    FuzzCheck(ids.Count() > 0);
    TArray<char16_t> current;
    ArrayAppend(&current, coded, count);
    // Substitute leaves until none is left (bounded: every step removes a segment).
    for (unsigned step = 0; step < 64 && ids.Count(); ++step) {
        uint32_t id = ids[0];
        uint64_t key = 0;
        CParser::FindKey(current.Data(), current.Data() + current.Count(), id, &key);
        TArray<char16_t> next;
        TArray<uint32_t> newIds;
        const char16_t* end = current.Data() + current.Count();
        FuzzCheck(CParser::Substitute(current.Data(), end, id, u"t%num1%%str1%[x]%%", &next, &newIds) == end);
        FuzzCheck(Valid(next));
        ArrayAssign(&current, next.Data(), next.Count());
        ids.m_count = 0;
        CParser::CollectLeafIds(current.Data(), current.Data() + current.Count(), &ids);
    }

    const char16_t* literal = TextMakeCodedLiteral(coded, {TextParamText(PARAM_STR1, u"[a]"), TEXT_PARAM_END});
    FuzzCheck(TextValidateCoded(literal, TextCodedLen(literal) + 1));
    // The walks leave their input alone.
    FuzzCheck(!memcmp(copy.Data(), coded, count * sizeof(char16_t)));
    TextRecycleBuffers();
    return 0;
}
