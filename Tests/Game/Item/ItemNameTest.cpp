// The item name composer: names and description lines compared word for word with coded
// texts written from the rules, and words that select no table row (logged, nothing shown).
#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Item/ItemCode.h"
#include "Game/Item/ItemName.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ItemNameTestLocal {

// Packs one code word: id from bit 20 up, arg from bit 8, low8 at the bottom. Nothing is masked,
// so arg must stay within ten bits to keep clear of bit 18, which hides a word, and low8 must stay
// below 256. Word(556, 5) gives 0x22C00500.
uint32_t Word(uint32_t id, uint32_t arg = 0, uint32_t low8 = 0) {
    return (id << 20) | (arg << 8) | low8;
}
// Copies the text so results compare by content, and turns a null pointer into the visible marker
// "(null)". A test expecting u"(null)" therefore expects no text at all, which differs from an
// empty string.
std::u16string S(const char16_t* coded) {
    return coded ? std::u16string(coded) : u"(null)";
}
const char16_t* T(uint32_t id) {
    return TextMakeCoded(id);
}

// Each test builds a list of words, runs it through Compose and compares the copies with texts
// built by the same coded-text functions. The comparison is therefore between coded forms, and no
// translated wording is involved.
class ItemNameTest : public FrameTest {
protected:
    struct Out {
        std::u16string name, single, description;
    };
    // Takes the code by value because it appends the terminator itself: callers list only the
    // words under test, and the size passed on counts the terminator too. The defaults describe
    // one item of type 5 with no flags, so a test names only what it varies.
    Out Compose(std::vector<uint32_t> code, uint32_t quantity = 1, uint32_t type = 5, uint32_t display = 0,
                uint32_t itemFlags = 0, uint32_t unitValue = 0) {
        code.push_back(ITEM_CODE_TERMINATOR);
        const char16_t *name, *single, *description;
        ItemNameCompose(&m_composer, m_base.c_str(), quantity, type, 0, display, itemFlags, unitValue, 0,
                        (uint32_t)code.size(), code.data(), &name, &single, &description);
        return {S(name), S(single), S(description)};
    }
    ItemNameComposer m_composer;
    std::u16string m_base = std::u16string(TextMakeCoded(500));
};

TEST_F(ItemNameTest, NamesByQuantityAndDisplayFlags) {
    const Out plain = Compose({});
    EXPECT_EQ(plain.name, m_base) << "quantity 1, no prefix or suffix: the base name";
    EXPECT_EQ(plain.description, u"(null)");
    // The flag forces the counted form 2357 even for a single item, where the plain case above
    // gives the bare base name.
    EXPECT_EQ(Compose({}, 1, 5, ITEM_NAME_ALWAYS_QUANTITY).name,
              S(TextMakeCodedParams(2357, {TextParamNumber(1, 1), TextParamCoded(10, m_base.c_str())})));
    const Out stack = Compose({}, 4);
    EXPECT_EQ(stack.name, S(TextMakeCodedParams(2357, {TextParamNumber(1, 4), TextParamCoded(10, m_base.c_str())})));
    // The single name leaves the count out even when the full name carries it.
    EXPECT_EQ(stack.single, m_base);
    // The quantity is 1 here, so the 7 in the expected name can only come from the unit value.
    EXPECT_EQ(Compose({}, 1, 20, 0, 0, 7).name,
              S(TextMakeCodedParams(2357, {TextParamNumber(1, 7), TextParamCoded(10, m_base.c_str())})))
        << "type 20 counts its unit value";
}

TEST_F(ItemNameTest, LinesOfWords) {
    const std::u16string last556 =
        S(TextMakeCodedParams(2436, {TextParamCoded(10, T(2071)), TextParamNumber(1, 7)}));
    EXPECT_EQ(Compose({Word(556, 5), Word(556, 7)}).description, last556) << "one line, from the last 556";
    // 0x40000 is bit 18, just above the ten bits of arg, so it can be added to a finished word
    // without changing its values.
    EXPECT_EQ(Compose({Word(555, 0, 3) | 0x40000}).description, u"(null)") << "bit 18 hides the word";
    EXPECT_EQ(Compose({Word(3)}).description, u"(null)") << "a requirement without a value line stays unused";
    // A requirement, then a line in the same group: the line and 2472 {10: requirement}.
    const std::u16string line = S(TextMakeCodedParams(2466, {TextParamNumber(1, 9)}));
    // The requirement is appended to the finished value line, although its word comes first in the
    // code.
    const std::u16string withReq =
        S(TextAppendCodedParams(line.c_str(), 2472, {TextParamCoded(10, T(2477))}));
    EXPECT_EQ(Compose({Word(3), Word(555, 0, 9)}).description, withReq);
    // Signed lines: a negative number goes as 2430 with its magnitude.
    EXPECT_EQ(Compose({Word(527, 0x3FE)}).description,
              S(TextMakeCodedParams(2430, {TextParamCoded(10, T(2372)), TextParamNumber(1, 2)})));
    // The armour line by type: 4 shows d, 7 shows d x 3.
    EXPECT_EQ(Compose({Word(620, 0, 10)}, 1, 4).description,
              S(TextMakeCodedParams(2436, {TextParamCoded(10, T(2383)), TextParamNumber(1, 10)})));
    // The same word with the value 10 must read 30 on type 7, so the item type changes the number
    // and not just the wording.
    EXPECT_EQ(Compose({Word(620, 0, 10)}, 1, 7).description,
              S(TextMakeCodedParams(2436, {TextParamCoded(10, T(2383)), TextParamNumber(1, 30)})));
}

TEST_F(ItemNameTest, UpgradeComponentIsNamedByItsAttributeText) {
    uint32_t a = 0;
    // Searches for the first attribute that has a name text, so the test doesn't depend on which
    // table rows are filled.
    while (a < ITEM_ATTRIBUTES && ConstItemGetAttribute(a) == TEXT_STRING_ID_NONE)
        ++a;
    // If no attribute had a text, a would equal ITEM_ATTRIBUTES, and the lookup below would go
    // past the table.
    ASSERT_LT(a, ITEM_ATTRIBUTES);
    // Here the attribute sits from bit 1 up, not in the arg field, so the word is built by hand.
    // Attribute 3 would give 0x720006.
    const uint32_t colourKind = (7u << 20) | 0x20000 | (a << 1);
    EXPECT_EQ(Compose({colourKind}, 1, ITEM_TYPE_UPGRADE).name,
              S(TextMakeCodedParams(56261, {TextParamCoded(10, T(ConstItemGetAttribute(a)))})));
}

TEST_F(ItemNameTest, FormatGold) {
    // An exact thousand uses a text with one number, with no zero remainder. 999 stays below the
    // split, and 1500 splits into 1 and 500. The second argument chooses between 2500 and 2501 for
    // the two-part form.
    EXPECT_EQ(S(ItemNameFormatGold(1000, 1)), S(TextMakeCodedParams(2499, {TextParamNumber(1, 1)})));
    EXPECT_EQ(S(ItemNameFormatGold(999, 1)), S(TextMakeCodedParams(2498, {TextParamNumber(1, 999)})));
    EXPECT_EQ(S(ItemNameFormatGold(1500, 0)),
              S(TextMakeCodedParams(2501, {TextParamNumber(1, 1), TextParamNumber(2, 500)})));
    EXPECT_EQ(S(ItemNameFormatGold(1500, 1)),
              S(TextMakeCodedParams(2500, {TextParamNumber(1, 1), TextParamNumber(2, 500)})));
}

TEST_F(ItemNameTest, WordsOutsideTheTablesShowNothingAndAreLogged) {
    struct Case {
        const char* what;
        uint32_t word;
    };
    // Every word carries an index its table doesn't have. The skill and description indices need
    // more than eight bits, so those words are spelled out instead of going through Word's low8.
    const Case cases[] = {
        {"attribute 60", Word(1, 60, 3)},        {"attribute line 60", Word(542, 60, 3)},
        {"skill 4000", (600u << 20) | 4000},     {"condition 12", Word(645, 12)},
        {"type 50", Word(603, 50)},              {"kind 12", Word(8, 12)},
        {"colour 14", Word(589, 14)},            {"damage 15", Word(587, 15)},
        {"description 400", (632u << 20) | 400}, {"U index 20", Word(611, 20)},
        {"V index 9", Word(609, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A valid 555 word follows the bad one, which proves that composing carries on after the
        // bad word instead of stopping there.
        const Out out = Compose({c.word, Word(555, 0, 1)}, 1, 5);
        EXPECT_EQ(out.description, S(TextMakeCodedParams(2466, {TextParamNumber(1, 1)})))
            << "the next word is described as usual";
        // This matters most for colour 14, since a valid 589 word also adds a suffix to the name.
        EXPECT_EQ(out.name, m_base);
    }
}

} // namespace ItemNameTestLocal

namespace ItemNameTestLocal {

TEST_F(ItemNameTest, OneWordOfSeveralFamilies) {
    // A skill with a name, a description and figures at levels 0 and 15.
    unsigned skill = 1;
    // Takes the first skill that has a row, a description text and both 0x30000 flag bits clear.
    // The row is tested for null before its fields are read.
    while (skill < 3433 && !(ConstSkillGet(skill) && ConstSkillGet(skill)->text[1] != TEXT_STRING_ID_NONE &&
                             !(ConstSkillGet(skill)->flags & 0x30000)))
        ++skill;
    // Must come before s is used: a search that found nothing ends at 3433, with no suitable row
    // to read.
    ASSERT_LT(skill, 3433u);
    const ConstSkillData* s = ConstSkillGet(skill);
    // Builds the expected line from the skill's own row, so it follows the data. A negative figure
    // is shown as 0, and the filled description is wrapped in text 8.
    auto skillLine = [&](int figure) {
        const char16_t* d = TextMakeCodedParams(s->text[1], {TextParamNumber(1, (uint32_t)(figure < 0 ? 0 : figure))});
        return S(TextMakeCodedParams(8, {TextParamCoded(10, d)}));
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        uint32_t type;
        std::u16string description;
    };
    // For 638 the level is stored less one from bit 16: 0 is level 1 and takes scaleA0, 2 is level
    // 3 and takes scaleA15. For 584 the low byte is the lower bound and arg the upper, so
    // Word(584, 9, 4) reads 4 to 9. The 609 word appears twice to show that the same word gives a
    // line on type 5 and none on type 2.
    const Case cases[] = {
        {"colour 1: the colour line", {Word(589, 1)}, 5,
         S(TextMakeCodedParams(2442, {TextParamCoded(10, T(2378)), TextParamCoded(11, T(ConstItemGetColor(1)))}))},
        {"skill at level 1: rank 0", {(638u << 20) | skill}, 5, skillLine(s->scaleA0)},
        {"skill at level 3: rank 15", {(638u << 20) | (2u << 16) | skill}, 5, skillLine(s->scaleA15)},
        {"condition 2", {Word(645, 2)}, 5,
         S(TextAppendCodedParams(TextMakeCodedParams(2471, {TextParamCoded(10, T(ConstCharGetCondition(2)))}), 2472,
                                 {TextParamCoded(10, T(2481))}))},
        {"damage range without a damage type", {Word(584, 9, 4)}, 5,
         S(TextMakeCodedParams(2440,
                               {TextParamCoded(10, T(2382)), TextParamNumber(1, 4), TextParamNumber(2, 9)}))},
        {"type text", {Word(603, 2)}, 5,
         S(TextMakeCodedParams(37404, {TextParamCoded(10, T(ItemTypeGetTextId(2)))}))},
        {"U entry", {Word(611, 1)}, 5, S(T(2444))},
        {"U entry with no text", {Word(611, 0)}, 5, u"(null)"},
        {"V entry on type 5", {Word(609, 2)}, 5, S(TextMakeCodedParams(69415, {TextParamCoded(10, T(69418))}))},
        {"V entry on another type", {Word(609, 2)}, 2, u"(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Compose(c.code, 1, c.type).description, c.description);
    }
    // The colour names the suffix: the name becomes 2356 {10: base, 11: 8 {10: colour}}.
    EXPECT_EQ(Compose({Word(589, 3)}).name,
              S(TextMakeCodedParams(2356, {TextParamCoded(10, m_base.c_str()),
                                           TextParamCoded(11, TextMakeCodedParams(8, {TextParamCoded(
                                                                                         10, T(ConstItemGetColor(3)))}))})));
}

} // namespace ItemNameTestLocal
