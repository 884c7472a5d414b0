// Benchmark: decoding UI strings on the whole path of the text engine: cache lookup,
// packed records, RC4 under each record's own key, substitution of nested strings
// and numbers, and the grammar fix-ups. Every string is in the cache (the file reads
// are the file layer's own cost), so each decode completes inside TextDecodeAsync.
// Reported: microseconds per decoded string and strings per millisecond. The cipher
// stage also runs side by side with Nettle's RC4 on the same payloads, with the time
// ratio printed at the end.
#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Text/TextLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStringsPerFile = 1024;
constexpr unsigned kTemplates = 64;
constexpr unsigned kNames = 256;
constexpr uint32_t kNameFirst = 1000;

// A record of 7-bit codes over base 0x20: printable ASCII as itself, the common
// characters as their short codes.
std::vector<uint8_t> PackedRecord(const std::u16string& text) {
    std::vector<uint8_t> record(6, 0);
    uint64_t acc = 0;
    unsigned bits = 0;
    for (char16_t ch : text) {
        uint32_t code = (uint32_t)ch;
        for (uint32_t c = 1; c <= STRING_COMMON_CHARS; ++c)
            if (g_stringCommonChars[c] == ch)
                code = c;
        acc |= (uint64_t)code << bits;
        for (bits += 7; bits >= 8; bits -= 8, acc >>= 8)
            record.push_back((uint8_t)acc);
    }
    if (bits)
        record.push_back((uint8_t)acc);
    record[0] = (uint8_t)record.size();
    record[1] = (uint8_t)(record.size() >> 8);
    record[2] = 0x20;
    record[4] = 7;
    return record;
}

uint64_t TemplateKey(uint32_t id) {
    return 0x9E3779B97F4A7C15ull * (id + 1);
}

std::vector<uint8_t> Encipher(std::vector<uint8_t> record, uint64_t key) {
    uint8_t keyBytes[8];
    for (unsigned i = 0; i < 8; ++i)
        keyBytes[i] = (uint8_t)(key >> (8 * i));
    TArray<uint8_t> material;
    CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, 8, keyBytes, &material);
    CryptRc4State state;
    CryptRc4Init(&state, material.Count(), material.Data());
    CryptRc4Process(&state, record.size() - 6, record.data() + 6, record.data() + 6);
    return record;
}

// The words of a value, as coded strings carry it.
void AddValue(std::vector<char16_t>* words, uint64_t value) {
    std::vector<char16_t> digits;
    do {
        digits.insert(digits.begin(), (char16_t)(value % WORD_DIGIT_BASE + WORD_VALUE_BASE));
        value /= WORD_DIGIT_BASE;
    } while (value);
    for (size_t i = 0; i + 1 < digits.size(); ++i)
        digits[i] |= WORD_BIT_MORE;
    words->insert(words->end(), digits.begin(), digits.end());
}
void AddKey(std::vector<char16_t>* words, uint64_t key) {
    size_t at = words->size();
    AddValue(words, key);
    if (!(words->at(at) & WORD_BIT_MORE)) // a key takes at least two words
        words->insert(words->begin() + (long)at, (char16_t)(WORD_VALUE_BASE | WORD_BIT_MORE));
}

// Template t, enciphered: "%str1% gives you %num1% gold pieces from the chest (t)."
// with a packed name as the nested string and a number with digit groups.
std::vector<char16_t> UiCodedString(unsigned i) {
    uint32_t templateId = i % kTemplates;
    std::vector<char16_t> words;
    AddValue(&words, templateId);
    AddKey(&words, TemplateKey(templateId));
    words.push_back((char16_t)(WORD_VALUE_BASE + PARAM_SEG1));
    AddValue(&words, kNameFirst + (i * 7) % kNames);
    words.push_back(TERM_INTERMEDIATE);
    words.push_back((char16_t)(WORD_VALUE_BASE + PARAM_NUM1));
    AddValue(&words, 1000 + i * 37);
    words.push_back(TERM_FINAL);
    return words;
}

struct Setup {
    PropContext* context = nullptr;
    std::vector<std::vector<char16_t>> coded;
    std::vector<std::vector<uint8_t>> enciphered; // the template records
};

void NoDownload(uint32_t) {}

Setup& TheSetup() {
    static Setup s_setup;
    if (s_setup.context)
        return s_setup;
    s_setup.context = PropContextCreate(0);
    PropContextSet(s_setup.context);
    TextSetDownloadProc(NoDownload, kStringsPerFile);
    const char16_t* paths[2] = {u"\u0164\u0100", u"\u0165\u0100"};
    TextSetLanguageFiles(0, 2, paths);
    TextContext* context = TextGetContext();
    for (uint32_t t = 0; t < kTemplates; ++t) {
        std::u16string text = u"%str1% gives you %num1% gold pieces from the chest (" +
                              std::u16string(1, (char16_t)(u'A' + t % 26)) + u").";
        s_setup.enciphered.push_back(Encipher(PackedRecord(text), TemplateKey(t)));
        TextCacheStoreRecord(context, 0, t, s_setup.enciphered.back().data());
    }
    for (uint32_t n = 0; n < kNames; ++n) {
        std::u16string name = u"Merchant Ilmarin the " + std::u16string(1, (char16_t)(u'a' + n % 26)) + u"th";
        TextCacheStoreRecord(context, 0, kNameFirst + n, PackedRecord(name).data());
    }
    for (unsigned i = 0; i < 4096; ++i)
        s_setup.coded.push_back(UiCodedString(i));
    return s_setup;
}

size_t s_delivered;
void CountResult(uintptr_t, const char16_t* text) {
    s_delivered += text[0] != 0;
}

void UiStringOurs(benchmark::State& state) {
    Setup& setup = TheSetup();
    PropContextSet(setup.context);
    unsigned i = 0;
    s_delivered = 0;
    for (auto _ : state) {
        TextDecodeAsync(setup.coded[i++ & 4095].data(), CountResult, 1);
        if (!(i & 255))
            TextRecycleBuffers();
    }
    if (s_delivered != (size_t)state.iterations())
        state.SkipWithError("a decode did not complete inside TextDecodeAsync");
    PropContextSet(nullptr);
}

// The cipher stage alone: a fresh key per record, over each template's payload; the
// key material is derived the same way for both ciphers.
template <class Cipher>
void Decipher(benchmark::State& state, Cipher cipher) {
    Setup& setup = TheSetup();
    std::vector<uint8_t> out(1024);
    unsigned i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& record = setup.enciphered[i % kTemplates];
        uint64_t key = TemplateKey(i++ % kTemplates);
        uint8_t keyBytes[8];
        for (unsigned b = 0; b < 8; ++b)
            keyBytes[b] = (uint8_t)(key >> (8 * b));
        TArray<uint8_t> material;
        CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, 8, keyBytes, &material);
        cipher(material, record.size() - 6, out.data(), record.data() + 6);
        benchmark::DoNotOptimize(out.data());
    }
}
void DecipherOurs(benchmark::State& state) {
    Decipher(state, [](const TArray<uint8_t>& material, size_t bytes, uint8_t* out, const uint8_t* in) {
        CryptRc4State rc4;
        CryptRc4Init(&rc4, material.Count(), material.Data());
        CryptRc4Process(&rc4, bytes, out, in);
    });
}
void DecipherNettle(benchmark::State& state) {
    Decipher(state, [](const TArray<uint8_t>& material, size_t bytes, uint8_t* out, const uint8_t* in) {
        arcfour_ctx rc4;
        arcfour_set_key(&rc4, material.Count(), material.Data());
        arcfour_crypt(&rc4, bytes, out, in);
    });
}

// ---- ratios ------------------------------------------------------------------------------
// The usual ratios, and the whole-path figure per UI string.
class RatioReporter : public BenchGroupRatioReporter {
protected:
    void PrintExtra() override {
        const double micros = Times().Measured("UiString/ours") * 1e6;
        if (micros > 0)
            printf("\nUI strings, whole path: %.2f us per string, %.1f strings per ms\n", micros, 1000.0 / micros);
    }
};

} // namespace

BENCHMARK(UiStringOurs)->Name("UiString/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(DecipherOurs)->Name("DecipherRecord/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(DecipherNettle)->Name("DecipherRecord/nettle")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (TheSetup().context) {
        PropContextSet(nullptr);
        PropContextDestroy(TheSetup().context);
    }
    StartupShutdown();
    return BenchExitCode();
}
