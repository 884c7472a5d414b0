// String records: the walk over a string file's bytes (which decides what is stored
// and where a damaged file stops) and the decoding of one record into text.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Prop.h"

#include <cstdlib>
#include <cstring>

namespace TextRecordTestLocal {

namespace {

class TextRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    std::u16string Decode(const StringBytes& record, uint64_t key = 0) {
        return TextDecodeRecord(TextGetContext(), record.data(), key);
    }
    PropContext* m_context = nullptr;
};

TEST_F(TextRecordTest, RecordsDecodeToTheirTexts) {
    struct Case {
        const char* name;
        StringBytes record;
        std::u16string text;
    };
    const Case cases[] = {
        {"plain", StringRecordPlain(u"Sword"), u"Sword"},
        {"plain stops at a character 0", StringRecordPlain(std::u16string(u"ab\0cd", 5)), u"ab"},
        {"empty record", StringRecordEmpty(), u""},
        {"packed over a base", StringRecordCodes(6, 0x0400, {33, 8, 0}), u"\u0401s"},
        {"common characters", StringRecordCodes(5, 0, {1, 7, 8, 13, 14, 27, 31, 30}), u"06sm( \n!"},
        // The base wraps to 16 bits; a code that wraps to 0 ends the text.
        {"base kept to 16 bits", StringRecordCodes(8, 0xFFF0, {32, 47, 48, 49}), u"\uFFF0\uFFFF"},
        {"16-bit codes over a base", StringRecordCodes(16, 0x0100, {0x20, 0x1020}), u"\u0100\u1100"},
        {"1-bit codes", StringRecordCodes(1, 0, {1, 1, 1}), u"000"},
        {"odd plain payload reads as packed", StringRecordRaw(9, 0, 16, {0x81, 0x00, 0x07}), u"a6"},
        // The last code reaches past the payload; what it holds still ends the text.
        {"code across the payload end", StringRecordRaw(7, 0, 5, {0xFF}), u"\n6"},
        {"text fills the payload exactly", StringRecordCodes(8, 0, {8, 9, 10}), u"str"},
        // A bytes field below the payload: only the declared bytes are read.
        {"bytes field shorter than the data", StringRecordRaw(8, 0, 16, {0x41, 0, 0x42, 0}), u"A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.record), c.text);
    }
}

TEST_F(TextRecordTest, EncipheredRecordsNeedTheirKey) {
    const StringBytes plain = StringRecordPlain(u"Secret door");
    const StringBytes packed = StringRecordPacked(u"Hidden cache", 7, u'A');
    EXPECT_EQ(Decode(StringRecordEncipher(plain, STRING_TEST_KEY), STRING_TEST_KEY), u"Secret door");
    EXPECT_EQ(Decode(StringRecordEncipher(packed, 5), 5), u"Hidden cache");
    EXPECT_NE(Decode(StringRecordEncipher(plain, STRING_TEST_KEY)), u"Secret door");
    EXPECT_NE(Decode(StringRecordEncipher(plain, STRING_TEST_KEY), STRING_TEST_KEY + 1), u"Secret door");
    // A key on a record that was stored in the clear scrambles it too.
    EXPECT_NE(Decode(plain, STRING_TEST_KEY), u"Secret door");
}

// ---- the file walk -------------------------------------------------------------------------------

struct Walked {
    std::vector<uint32_t> indices;
};
void Collect(void* param, uint32_t index, const uint8_t*) {
    ((Walked*)param)->indices.push_back(index);
}

uint32_t Walk(const StringBytes& file, uint32_t first, uint32_t end, Walked* walked) {
    // An exactly sized copy, so a read past the end is caught.
    uint8_t* copy = (uint8_t*)malloc(file.size() ? file.size() : 1);
    if (!file.empty())
        memcpy(copy, file.data(), file.size());
    uint32_t failed = TextParseStringFile(copy, (uint32_t)file.size(), first, end, Collect, walked);
    free(copy);
    return failed;
}

StringBytes Join(std::initializer_list<StringBytes> records) {
    StringBytes all;
    for (const StringBytes& r : records)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

TEST_F(TextRecordTest, FileWalkStopsAtTheFirstBadRecord) {
    const StringBytes good = StringRecordPlain(u"Key");
    struct Case {
        const char* name;
        StringBytes file;
        uint32_t failsAt; // 13 when every record passes
    };
    const Case cases[] = {
        {"three good records", Join({good, StringRecordEmpty(), good}), 13},
        {"empty file", {}, 10},
        {"header cut short", Join({good, StringBytes{12, 0, 0, 0, 16}}), 11},
        {"ends inside the payload", Join({good, good, StringRecordRaw(20, 0, 16, {1, 2, 3})}), 12},
        {"bytes field below a header", Join({good, StringRecordRaw(5, 0, 16, {0, 0, 0})}), 11},
        {"bytes field zero", Join({StringRecordRaw(0, 0, 16, {})}), 10},
        {"no bits per character", Join({good, good, StringRecordRaw(6, 0, 0, {})}), 12},
        {"17 bits per character", Join({StringRecordRaw(8, 0, 17, {0, 0})}), 10},
        {"bytes field beyond the file", Join({good, StringRecordRaw(0xFFFF, 0, 8, {65})}), 11},
        {"more bytes after the last record", Join({good, good, good, good}), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walked walked;
        EXPECT_EQ(Walk(c.file, 10, 13, &walked), c.failsAt);
        std::vector<uint32_t> stored;
        for (uint32_t index = 10; index < c.failsAt; ++index)
            stored.push_back(index);
        EXPECT_EQ(walked.indices, stored);
    }
}

TEST_F(TextRecordTest, GeneratedFilesWalkAsTheyWereWritten) {
    StringFileSet set = StringTestLanguageSet(0);
    struct Case {
        unsigned file;
        uint32_t failsAt;
    };
    const Case cases[] = {{0, 8}, {1, 16}, {2, STR_BAD_RECORD}, {3, STR_SHORT_FIRST + 3}, {4, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Walked walked;
        EXPECT_EQ(Walk(set.File(c.file), c.file * 8, c.file * 8 + 8, &walked), c.failsAt);
    }
}

// Writes the seed corpus of the TextStringFile fuzz target with the generator.
// Disabled in normal runs; regenerate with
//   Tests_Engine_Text --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(TextRecordSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/TextStringFile/";
    for (unsigned language = 0; language < 2; ++language) {
        StringFileSet set = StringTestLanguageSet(language);
        for (unsigned k = 0; k < STRING_TEST_FILES; ++k) {
            StringBytes bytes = set.File(k);
            std::string name = "language" + std::to_string(language) + "-file" + std::to_string(k);
            ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
        }
    }
    StringBytes wide = StringRecordCodes(16, 0x0100, {0x20, 0x1020, 0xFFFF, 0});
    StringBytes thin = StringRecordCodes(1, 0, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    StringBytes odd = StringRecordRaw(9, 0, 16, {0x81, 0x00, 0x07});
    StringBytes all = Join({wide, thin, odd, StringRecordEncipher(StringRecordPlain(u"Secret"), 0x1234)});
    ASSERT_TRUE(TestWriteFile(dir + "widths", std::string(all.begin(), all.end())));
}

} // namespace

} // namespace TextRecordTestLocal
