// Clipboard text: cut to the caller's room, always terminated, silent failures.
#include "Base/Os/Posix/OsClipboard.h"

#include "Platform/Clipboard/PlatClipboard.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace OsClipboardTestLocal {

namespace {

// The clipboard contents and the refuse-open switch belong to the platform layer rather than to a
// test object, so both are put back before and after each test; otherwise one test's text or
// refusal would leak into the next.
class OsClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatClipboardSetRefuseOpen(false);
        PlatClipboardClear();
    }
    void TearDown() override {
        PlatClipboardSetRefuseOpen(false);
        PlatClipboardClear();
    }
    // The array is created anew on each call because ClipboardGetText asserts that it receives an
    // empty one. The returned string is a copy, since the array that owns the characters dies on
    // return.
    static std::u16string Get(unsigned maxChars) {
        TArray<char16_t> text;
        const char16_t* got = ClipboardGetText(maxChars, &text);
        EXPECT_EQ(got, text.Data());
        EXPECT_GE(text.Count(), 1u);
        EXPECT_EQ(text[text.Count() - 1], 0); // terminator counted
        return std::u16string(got);
    }
};

TEST_F(OsClipboardTest, TextIsCutToTheRoomGiven) {
    ClipboardSetText(u"Veldrun");
    struct Case {
        unsigned maxChars;
        const char16_t* expected;
    };
    // The room includes the terminator: 7 leaves six characters, "Veldru", and 8 is the first size
    // that holds all seven. The largest unsigned value must not overflow any size computed from
    // it.
    const Case cases[] = {
        {1, u""}, {2, u"V"}, {7, u"Veldru"}, {8, u"Veldrun"}, {9, u"Veldrun"}, {0xFFFFFFFF, u"Veldrun"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.maxChars), c.expected) << c.maxChars;
}

TEST_F(OsClipboardTest, SetThenGetRoundTripsUtf16) {
    // The last character lies outside the 16-bit range and takes two char16_t units, so a
    // surrogate pair has to survive as well.
    const char16_t* text = u"Grüße, 世界 \U0001F600";
    ClipboardSetText(text);
    EXPECT_EQ(Get(256), text);
    ClipboardSetText(u"");
    EXPECT_EQ(Get(256), u"");
}

TEST_F(OsClipboardTest, FailuresAreSilent) {
    EXPECT_EQ(Get(16), u""); // nothing on the clipboard
    ClipboardSetText(u"kept");
    PlatClipboardSetRefuseOpen(true);
    EXPECT_EQ(Get(16), u""); // cannot open: empty
    ClipboardSetText(u"lost");
    PlatClipboardSetRefuseOpen(false);
    EXPECT_EQ(Get(16), u"kept"); // the refused write changed nothing
}

TEST(OsClipboardDeathTest, GuardsOfTheArguments) {
    TArray<char16_t> text;
    EXPECT_ASSERT_DEATH(ClipboardGetText(0, &text), "maxChars");
    EXPECT_ASSERT_DEATH(ClipboardGetText(4, nullptr), "text");
    // One element is enough to trip the emptiness guard. It is added only now, so that the calls
    // above fail on their own argument.
    ArrayAdd(&text, u'x');
    EXPECT_ASSERT_DEATH(ClipboardGetText(4, &text), "!text->Count()");
    EXPECT_ASSERT_DEATH(ClipboardSetText(nullptr), "text");
}

} // namespace

} // namespace OsClipboardTestLocal
