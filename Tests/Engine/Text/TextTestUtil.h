// Helpers of the text module's tests: coded strings as word vectors.
#pragma once

#include "Engine/Text/TextLocal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<uint16_t> Words;

// The words of a zero-terminated coded string, its TERM_FINAL included.
inline Words CodedWords(const char16_t* coded) {
    Words words;
    do
        words.push_back(*coded);
    while (*coded++);
    return words;
}

// Characters of a text as words (no terminator).
inline Words TextWords(const std::u16string& text) {
    return Words(text.begin(), text.end());
}

inline Words Concat(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The value words the encoder writes for a 32-bit value.
inline Words ValueWords(uint32_t value) {
    TArray<char16_t> buffer;
    WordsAddValue(&buffer, value);
    return Words(buffer.begin(), buffer.end());
}

// A 64-bit key as a value of at least two words (a leading zero digit when needed).
inline Words KeyWords(uint64_t key) {
    Words digits;
    do {
        digits.insert(digits.begin(), (uint16_t)(key % WORD_DIGIT_BASE + WORD_VALUE_BASE));
        key /= WORD_DIGIT_BASE;
    } while (key);
    if (digits.size() < 2)
        digits.insert(digits.begin(), WORD_VALUE_BASE);
    for (size_t i = 0; i + 1 < digits.size(); ++i)
        digits[i] |= WORD_BIT_MORE;
    return digits;
}

inline const char16_t* Ptr(const Words& words) {
    return (const char16_t*)words.data();
}
inline const char16_t* End(const Words& words) {
    return Ptr(words) + words.size();
}
inline std::u16string AsText(const TArray<char16_t>& buffer) {
    return std::u16string(buffer.begin(), buffer.end());
}

// Scratch buffers of one test go back to the pool afterwards.
class TextTest : public ::testing::Test {
protected:
    void TearDown() override { TextRecycleBuffers(); }
};
