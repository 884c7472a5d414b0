// Dependency lists: what a list body reads as, what is refused (and then left as it
// was), and that the writer's bodies read back to the same names.
#include "Engine/Map/MapLocal.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace MapPathTestLocal {

namespace {

// Splits a block at its NULs. A name that runs to the end of the block without a NUL is returned
// too, and a lone NUL gives an empty name, so "a\0\0" reads as "a" and "". A stray terminator
// therefore makes a comparison fail instead of passing unseen.
std::vector<std::u16string> Names(const TArray<char16_t>& block) {
    std::vector<std::u16string> names;
    for (unsigned at = 0; at < block.Count();) {
        std::u16string name;
        while (at < block.Count() && block[at])
            name.push_back(block[at++]);
        ++at;
        names.push_back(name);
    }
    return names;
}

// Compares whole lines, so an expected message has to be given in full.
bool Logged(const std::string& text) {
    return std::find(g_logged.begin(), g_logged.end(), text) != g_logged.end();
}

// A refused row has no names, since only "keep" may remain. A null logged field means that no
// particular line is checked; a refusal must still log something.
struct ReadCase {
    const char* name;
    std::string body;
    int expected;
    std::vector<std::u16string> names; // appended after the caller's "keep"
    const char* logged;                // the error line, or null
};

TEST(MapPath, ReadTable) {
    const std::u16string longest(259, u'n'), tooLong(260, u'n');
    // Its first 5 bytes are the signature and version, so the 4-byte cut below is one short of a
    // header. Characters take two bytes each, low byte first, and the extra bytes appended in the
    // table are given with a length because they contain NULs.
    const std::string list = MapFileWriter::ListBody({u"a", u"bb"});
    const ReadCase cases[] = {
        {"header only: an empty list", MapFileWriter::ListBody({}), 1, {}, nullptr},
        {"names in order", MapFileWriter::ListBody({u"a", u"bb", u"\u0101\u0100"}), 1, {u"a", u"bb", u"\u0101\u0100"},
         nullptr},
        {"other signature", MapFileWriter::ListBody({u"a"}, 0x76981124), 1, {u"a"}, nullptr},
        {"259 characters", MapFileWriter::ListBody({longest}), 1, {longest}, nullptr},
        {"a name without its NUL ends the list", list + std::string("c\0d\0", 4), 1, {u"a", u"bb"}, nullptr},
        {"an odd byte at the end ends the list", list + "x", 1, {u"a", u"bb"}, nullptr},
        {"two NULs in a row", list + std::string("\0\0c\0\0\0", 6), 0, {}, "MapPath: Invalid filename ''"},
        {"260 characters", MapFileWriter::ListBody({u"a", tooLong}), 0, {}, nullptr},
        {"fewer than 5 bytes", list.substr(0, 4), 0, {}, "MapPath: Invalid size"},
        {"bad signature", MapFileWriter::ListBody({u"a"}, 0x12345678), 0, {},
         "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"bad version", MapFileWriter::ListBody({u"a"}, MapFileWriter::kListSignature, 2), 0, {},
         "MapPath: Invalid version (found 2, expected 1)"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<uint8_t> bytes(c.body.begin(), c.body.end());
        TArray<char16_t> block;
        // The count of 5 includes the NUL, without which the first name read would join onto
        // "keep".
        ArrayAppend(&block, u"keep", 5);
        EXPECT_EQ(c.expected, MapPathRead((uint32_t)bytes.size(), bytes.data(), &block));
        std::vector<std::u16string> expected = {u"keep"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        // In the rows with an empty or a 260-character name, valid names come first, and they too
        // must be gone after the refusal.
        EXPECT_EQ(expected, Names(block)) << "a refused list leaves the caller's names as they were";
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << (g_logged.empty() ? "nothing logged" : g_logged.back());
        }
        if (!c.expected) {
            EXPECT_FALSE(g_logged.empty()) << "every refusal is logged";
        }
    }
}

TEST(MapPath, WrittenListsReadBack) {
    const std::vector<std::u16string> names = {u"\u0101\u0100", u"textures\\grass.dds", u"x"};
    TArray<char16_t> block;
    for (const std::u16string& name : names)
        ArrayAppend(&block, name.c_str(), (unsigned)name.size() + 1);
    // MapPathWrite gets a pointer and no length, so this empty name is what marks the end of the
    // block.
    ArrayAdd(&block, (char16_t)0);
    TArray<uint8_t> body;
    MapPathWrite(block.Data(), &body);
    const std::string written((const char*)body.Data(), body.Count());
    EXPECT_EQ(MapFileWriter::ListBody(names), written) << "header, names with their NULs, no final empty name";

    TArray<char16_t> read;
    ASSERT_EQ(1, MapPathRead(body.Count(), body.Data(), &read));
    EXPECT_EQ(names, Names(read));
}

// The writer reports a 260-character name but still writes it whole, although MapPathRead refuses
// a list that holds one.
TEST(MapPath, ATooLongNameIsReportedAndWritten) {
    const std::u16string tooLong(260, u'n');
    TArray<char16_t> block;
    ArrayAppend(&block, tooLong.c_str(), (unsigned)tooLong.size() + 1);
    ArrayAdd(&block, (char16_t)0);
    TArray<uint8_t> body;
    {
        LogCapture log;
        // Records the assertion so that the call can carry on and finish the body, which is
        // compared after both captures have ended.
        AssertCapture asserts;
        MapPathWrite(block.Data(), &body);
        EXPECT_TRUE(asserts.Saw("pathValid"));
        ASSERT_FALSE(g_logged.empty());
        // Position 0 means that the line begins with this text; the rest of the long name is not
        // compared.
        EXPECT_EQ(0u, g_logged.back().find("MapPath: Invalid filename 'nnn")) << g_logged.back();
    }
    EXPECT_EQ(MapFileWriter::ListBody({tooLong}), std::string((const char*)body.Data(), body.Count()));
}

} // namespace

} // namespace MapPathTestLocal
