// Template codes: fixtures assembled by hand from the bit layout (not by the encoder),
// the text rules, the header forms, every validity rule as a table, and round trips of
// random valid templates whose rows are picked from the constant tables by their fields.
#include "Tests/Game/Account/AccountCliTestSupport.h"

#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstSkill.h"

#include <random>

namespace AccountCliTemplateCodeTestLocal {

namespace {

using AccountCliTemplateCodeTest = AccountCliTest;

// An independent writer of the code: bits least significant first, 6 per character.
struct HandCode {
    std::vector<int> bits;
    // Bits of value above width are cut off. Put(4, 14) appends 0, 1, 1, 1.
    HandCode& Put(unsigned width, uint32_t value) {
        for (unsigned i = 0; i < width; ++i)
            bits.push_back((value >> i) & 1);
        return *this;
    }
    std::u16string Text() const {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Rounds up to whole bytes first and then to whole characters: 19 bits become 24 and four
        // characters, 94 become 96 and sixteen. Bits past the end count as 0.
        const size_t padded = (bits.size() + 7) / 8 * 8;
        std::u16string out;
        for (size_t c = 0; c < (padded + 5) / 6; ++c) {
            unsigned v = 0;
            for (unsigned k = 0; k < 6; ++k)
                if (6 * c + k < bits.size())
                    v |= (unsigned)bits[6 * c + k] << k;
            out.push_back((char16_t)alphabet[v]);
        }
        return out;
    }
};

// A skill body: widths 0 (4-bit professions, 4-bit attributes, 8-bit skills) unless given.
HandCode& SkillBody(HandCode& h, uint32_t primary, uint32_t secondary,
                    const std::vector<std::pair<uint32_t, uint32_t>>& attribs, const std::vector<uint32_t>& skills,
                    unsigned attribWidthCode = 2, unsigned skillWidthCode = 4) {
    // The first field, 2 bits of 0, selects the 4-bit professions. Width codes are offsets: 2
    // means 6-bit attributes and 4 means 12-bit skills, so the defaults have room for values such
    // as 63 and 4095 that the range tests need.
    h.Put(2, 0).Put(4, primary).Put(4, secondary).Put(4, (uint32_t)attribs.size()).Put(4, attribWidthCode);
    for (const auto& a : attribs)
        h.Put(attribWidthCode + 4, a.first).Put(4, a.second);
    h.Put(4, skillWidthCode);
    // A body holds eight skill fields however many are given; slots without a skill are written as
    // 0.
    for (unsigned i = 0; i < 8; ++i)
        h.Put(skillWidthCode + 8, i < skills.size() ? skills[i] : 0);
    return h;
}

// Raw values for EquipCode, which checks none of them. The unlock count is written in two bits, so
// at most three unlocks fit.
struct EquipItem {
    uint32_t slot, item, color;
    std::vector<uint32_t> unlocks;
};
HandCode EquipCode(const std::vector<EquipItem>& items) {
    HandCode h;
    // Header kind 15 with version 0, then 9 bits for item ids and 9 for unlock ids, then the item
    // count in three bits, so up to seven items. Nine bits reach 511, beyond the last valid item
    // 339 and unlock 389.
    h.Put(4, 15).Put(4, 0).Put(4, 9).Put(4, 9).Put(3, (uint32_t)items.size());
    for (const EquipItem& item : items) {
        h.Put(3, item.slot).Put(9, item.item).Put(2, (uint32_t)item.unlocks.size()).Put(4, item.color);
        for (uint32_t u : item.unlocks)
            h.Put(9, u);
    }
    return h;
}

// ---- finders over the constant tables --------------------------------------------------------
uint32_t AttribOf(uint32_t profession, bool primaryOnly) {
    // Takes the lowest matching attribute, so a test does not depend on table positions.
    // primaryOnly chooses between attributes that need the profession as primary and those a
    // secondary may use too.
    for (uint32_t a = 0; a < ATTRIBUTES; ++a)
        if (ConstAttribGetProfession(a) == profession && (ConstAttribIsPrimary(a) == 1) == primaryOnly)
            return a;
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}
uint32_t SkillOf(uint32_t profession, bool player = true) {
    // Starts at 1 because 0 marks an empty slot. Profession 0 finds a skill that belongs to none.
    for (uint32_t s = 1; s < SKILLS; ++s)
        if (ConstSkillGet(s)->profession == profession && (ConstSkillGet(s)->playerSkill == 1) == player)
            return s;
    ADD_FAILURE() << "no skill of profession " << profession;
    return 0;
}

AccountTemplateDataSkill Skill(uint32_t primary, uint32_t secondary,
                               const std::vector<std::pair<uint32_t, uint32_t>>& attribs,
                               const std::vector<uint32_t>& skills) {
    // The zeroed start matters, since tests compare whole structures with memcmp and unused slots
    // have to be 0.
    AccountTemplateDataSkill d = {};
    d.profPrimary = primary;
    d.profSecondary = secondary;
    d.attribCount = (uint32_t)attribs.size();
    for (size_t i = 0; i < attribs.size(); ++i) {
        d.attrib[i] = attribs[i].first;
        d.attribValue[i] = attribs[i].second;
    }
    for (size_t i = 0; i < skills.size(); ++i)
        d.skill[i] = skills[i];
    return d;
}

std::u16string Encode(const AccountTemplateDataSkill& d) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(&d, code);
    return code;
}
std::u16string Encode(const AccountTemplateDataEquip& d) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeEquip(&d, code);
    return code;
}
// Besides the answer, checks the error value in both outcomes and that a refused code leaves the
// output all zero. error starts at 99, so a decoder that leaves it alone fails the check.
bool DecodesAsSkill(const std::u16string& code, AccountTemplateDataSkill* out = nullptr) {
    AccountTemplateDataSkill d;
    uint32_t error = 99;
    const bool ok = AccountCliTemplateDecodeSkill(code.c_str(), &d, &error);
    EXPECT_EQ(ok ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE, error);
    const AccountTemplateDataSkill zero = {};
    if (!ok) {
        EXPECT_EQ(0, memcmp(&d, &zero, sizeof(d))) << "cleared on failure";
    }
    if (out)
        *out = d;
    return ok;
}
// Same checks as DecodesAsSkill, so a test calling both on a bad code also proves that both
// outputs are cleared.
bool DecodesAsEquip(const std::u16string& code, AccountTemplateDataEquip* out = nullptr) {
    AccountTemplateDataEquip d;
    uint32_t error = 99;
    const bool ok = AccountCliTemplateDecodeEquip(code.c_str(), &d, &error);
    EXPECT_EQ(ok ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE, error);
    const AccountTemplateDataEquip zero = {};
    if (!ok) {
        EXPECT_EQ(0, memcmp(&d, &zero, sizeof(d))) << "cleared on failure";
    }
    if (out)
        *out = d;
    return ok;
}
std::string Ascii(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Fields 15, 0, 9, 9 and 0 give the bits 1111 0000 1001 1001 000. In sixes, lowest bit first, that
// is 15, 36, 9 and a padded 0, which the alphabet spells P, k, J, A.
TEST_F(AccountCliTemplateCodeTest, TheEmptyEquipmentTemplateIsNineteenBitsInFourCharacters) {
    HandCode h;
    h.Put(4, 15).Put(4, 0).Put(4, 9).Put(4, 9).Put(3, 0);
    ASSERT_EQ(19u, h.bits.size());
    EXPECT_EQ(u"PkJA", h.Text());
    EXPECT_EQ(u"PkJA", Encode(AccountTemplateDataEquip{}));
    AccountTemplateDataEquip d;
    EXPECT_TRUE(DecodesAsEquip(u"PkJA", &d));
    EXPECT_EQ(0u, d.itemCount);
    EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_EQUIP, AccountCliTemplateCodeGetType(u"PkJA"));
}

// Eight header bits, 18 up to the attribute width, 4 for the skill width and eight 8-bit skills
// make 94. Primary 1 starts at bit 10, which is bit 4 of the second character: 16, or Q.
TEST_F(AccountCliTemplateCodeTest, TheSmallestSkillTemplateIsSixteenCharacters) {
    HandCode h;
    h.Put(4, 14).Put(4, 0);
    SkillBody(h, 1, 0, {}, {}, 0, 0);
    ASSERT_EQ(94u, h.bits.size()); // 12 bytes
    EXPECT_EQ(u"OQAAAAAAAAAAAAAA", h.Text());
    EXPECT_EQ(u"OQAAAAAAAAAAAAAA", Encode(Skill(1, 0, {}, {})));
    AccountTemplateDataSkill d;
    EXPECT_TRUE(DecodesAsSkill(u"OQAAAAAAAAAAAAAA", &d));
    EXPECT_EQ(1u, d.profPrimary);
    EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_SKILL, AccountCliTemplateCodeGetType(u"OQAAAAAAAAAAAAAA"));
}

TEST_F(AccountCliTemplateCodeTest, TheFirstUnitOutsideTheAlphabetEndsTheCode) {
    // Some tails hold alphabet characters after the stop, as in the line break followed by AAAA;
    // they must not be read. PkJA is a whole template by itself, so each of these still decodes.
    for (const char16_t* tail : {u"", u"   ", u"==", u"\n", u"\r\nAAAA", u" trailing words", u"\u00e9Q", u"\xFEFF"}) {
        const std::u16string code = u"PkJA" + std::u16string(tail);
        EXPECT_TRUE(DecodesAsEquip(code)) << Ascii(code);
        EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_EQUIP, AccountCliTemplateCodeGetType(code.c_str()));
    }
    EXPECT_FALSE(DecodesAsEquip(u" PkJA")); // a leading space ends it before it starts
}

// The characters are packed into whole bytes first, so a field may end in the last
// byte's padding ("PkJ" still holds 24 bits); a field past the last byte is invalid.
TEST_F(AccountCliTemplateCodeTest, ACodeThatEndsEarlyIsInvalid) {
    // Pk holds 12 bits, or 16 once packed, short of the 19 an equipment code needs. The
    // fourteen-character skill code holds 84, packed to 88, short of 94; with fifteen characters
    // 90 bits become 96, and that is enough.
    for (const char16_t* code : {u"Pk", u"P", u"", u"OQAAAAAAAAAAAA", u"OQ"}) {
        EXPECT_FALSE(DecodesAsEquip(code)) << Ascii(code);
        EXPECT_FALSE(DecodesAsSkill(code)) << Ascii(code);
        EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_INVALID, AccountCliTemplateCodeGetType(code)) << Ascii(code);
    }
    EXPECT_TRUE(DecodesAsEquip(u"PkJ"));
    EXPECT_TRUE(DecodesAsSkill(u"OQAAAAAAAAAAAAA"));
}

TEST_F(AccountCliTemplateCodeTest, AHeaderWithANonzeroVersionIsInvalidEverywhere) {
    for (uint32_t kind : {14u, 15u}) {
        HandCode h;
        h.Put(4, kind).Put(4, 1);
        if (kind == 14)
            SkillBody(h, 1, 0, {}, {});
        else
            h.Put(4, 9).Put(4, 9).Put(3, 0);
        const std::u16string code = h.Text();
        EXPECT_FALSE(DecodesAsSkill(code)) << kind;
        EXPECT_FALSE(DecodesAsEquip(code)) << kind;
        EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_INVALID, AccountCliTemplateCodeGetType(code.c_str())) << kind;
    }
    EXPECT_FALSE(DecodesAsSkill(u"PkJA")); // the other kind's header
    EXPECT_FALSE(DecodesAsEquip(u"OQAAAAAAAAAAAAAA"));
}

// Kind 1 followed by the body {primary 1}: read as equipment that is 4-bit item ids,
// 0-bit unlock ids and no items, also valid.
TEST_F(AccountCliTemplateCodeTest, AHeaderlessCodeOfKindOneIsEquipmentAndStillASkillTemplate) {
    // No header here: the code opens with kind 1. Read as equipment, the two zero width bits and
    // the start of primary 1 form the bits 0 0 1 0, which is 4 for the item width, and the zeros
    // after it give the unlock width and the item count.
    HandCode h;
    h.Put(4, 1);
    SkillBody(h, 1, 0, {}, {}, 0, 0);
    const std::u16string code = h.Text();
    EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_EQUIP, AccountCliTemplateCodeGetType(code.c_str()));
    AccountTemplateDataSkill skill;
    EXPECT_TRUE(DecodesAsSkill(code, &skill));
    EXPECT_EQ(1u, skill.profPrimary);
    EXPECT_TRUE(DecodesAsEquip(code));

    HandCode other; // any other headerless kind is a skill template
    other.Put(4, 3);
    SkillBody(other, 2, 0, {}, {SkillOf(2)});
    EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_SKILL, AccountCliTemplateCodeGetType(other.Text().c_str()));
    EXPECT_TRUE(DecodesAsSkill(other.Text()));
}

TEST_F(AccountCliTemplateCodeTest, SkillValidityRules) {
    const uint32_t a1 = AttribOf(1, false), a1p = AttribOf(1, true), a2 = AttribOf(2, false), a2p = AttribOf(2, true);
    const uint32_t none = AttribOf(11, false);
    // The encoder accepts these values, as each is in range by itself. The faults lie in how they
    // fit together, and the decoder has to find them.
    struct Case {
        const char* what;
        AccountTemplateDataSkill data;
        bool valid;
    } const cases[] = {
        {"primary attributes and skills", Skill(1, 0, {{a1p, 12}, {a1, 0}}, {SkillOf(1), SkillOf(0)}), true},
        {"secondary attribute and skill", Skill(1, 2, {{a2, 3}}, {SkillOf(2)}), true},
        {"a skill of no profession", Skill(3, 0, {}, {SkillOf(0)}), true},
        {"no secondary, its attribute", Skill(1, 0, {{a2, 3}}, {}), false},
        {"no secondary, its skill", Skill(1, 0, {}, {SkillOf(2)}), false},
        {"primary-only attribute of the secondary", Skill(1, 2, {{a2p, 3}}, {}), false},
        {"attribute of no profession", Skill(1, 0, {{none, 1}}, {}), false},
        {"a skill players do not use", Skill(1, 0, {}, {SkillOf(1, false)}), false},
        {"a skill of a third profession", Skill(1, 2, {}, {SkillOf(4)}), false},
        {"no primary", Skill(0, 2, {}, {}), false},
    };
    for (const Case& c : cases) {
        AccountTemplateDataSkill out;
        EXPECT_EQ(c.valid, DecodesAsSkill(Encode(c.data), &out)) << c.what;
        if (c.valid) {
            EXPECT_EQ(0, memcmp(&out, &c.data, sizeof(out))) << c.what;
        }
        // Classifying validates the body as well as the header: a code with a proper skill header
        // but a skill of the wrong profession is INVALID, not SKILL.
        EXPECT_EQ(c.valid ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID,
                  AccountCliTemplateCodeGetType(Encode(c.data).c_str()))
            << c.what;
    }
}

// Fields out of range, which the encoder refuses to write, come from hand-made codes;
// none of them may reach a table accessor (a bound report fails the test).
TEST_F(AccountCliTemplateCodeTest, SkillFieldsOutOfRangeAreInvalid) {
    const uint32_t a1 = AttribOf(1, false);
    // The table shows limits from both sides: primary 10 passes and 11 does not, eleven attributes
    // pass and twelve do not. The last two cases repeat one valid attribute, so the count is what
    // decides, and repeats are allowed.
    struct Case {
        const char* what;
        uint32_t primary, secondary;
        std::vector<std::pair<uint32_t, uint32_t>> attribs;
        std::vector<uint32_t> skills;
        bool valid;
    } const cases[] = {
        {"in range", 10, 0, {}, {}, true},
        {"primary 11", 11, 0, {}, {}, false},
        {"secondary 11", 1, 11, {}, {}, false},
        {"attribute 51", 1, 0, {{51, 1}}, {}, false},
        {"attribute 63", 1, 0, {{63, 1}}, {}, false},
        {"value 13", 1, 0, {{a1, 13}}, {}, false},
        {"skill 3433", 1, 0, {}, {3433}, false},
        {"skill 4095", 1, 0, {}, {4095}, false},
        {"twelve attributes", 1, 0, std::vector<std::pair<uint32_t, uint32_t>>(12, {a1, 1}), {}, false},
        {"eleven attributes", 1, 0, std::vector<std::pair<uint32_t, uint32_t>>(11, {a1, 1}), {}, true},
    };
    for (const Case& c : cases) {
        HandCode h;
        h.Put(4, 14).Put(4, 0);
        SkillBody(h, c.primary, c.secondary, c.attribs, c.skills);
        EXPECT_EQ(c.valid, DecodesAsSkill(h.Text())) << c.what;
    }
}

TEST_F(AccountCliTemplateCodeTest, EquipmentValidityRules) {
    // Limits the table pins down: items end at 339 and unlocks at 389; colours 0, 2 and 13 pass
    // while 1, 14 and 15 fail.
    struct Case {
        const char* what;
        std::vector<EquipItem> items;
        bool valid;
    } const cases[] = {
        {"colours 0 and 13", {{0, 1, 0, {}}, {7, 2, 13, {389, 0, 5}}}, true},
        {"colour 1", {{0, 1, 1, {}}}, false},
        {"colour 14", {{0, 1, 14, {}}}, false},
        {"colour 15", {{2, 1, 15, {}}}, false},
        {"item 339", {{0, 339, 2, {}}}, true},
        {"item 340", {{0, 340, 2, {}}}, false},
        {"unlock 390", {{0, 5, 2, {1, 390}}}, false},
        {"a bad item after a good one", {{0, 5, 2, {}}, {1, 511, 2, {}}}, false},
    };
    for (const Case& c : cases) {
        const std::u16string code = EquipCode(c.items).Text();
        AccountTemplateDataEquip d;
        EXPECT_EQ(c.valid, DecodesAsEquip(code, &d)) << c.what;
        EXPECT_EQ(c.valid ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID,
                  AccountCliTemplateCodeGetType(code.c_str()))
            << c.what;
        if (c.valid) {
            ASSERT_EQ(c.items.size(), d.itemCount);
            EXPECT_EQ(c.items.back().color, d.item[d.itemCount - 1].color);
            EXPECT_EQ(code, Encode(d)) << c.what; // the encoder writes the same widths
        }
    }
}

TEST_F(AccountCliTemplateCodeTest, RandomValidTemplatesSurviveARoundTrip) {
    // The seed is fixed, and the generator's sequence is set by the C++ standard, so a failing
    // round comes back on the next run.
    std::mt19937 random(2718);
    auto pick = [&](uint32_t n) { return (uint32_t)(random() % n); };
    // The attribute arrays have one slot more than skillsOf, because an attribute without a
    // profession is filed past the last one, while such a skill is filed under 0.
    std::vector<uint32_t> attribsOf[CHAR_PROFESSIONS + 1], primaryOnly[CHAR_PROFESSIONS + 1],
        skillsOf[CHAR_PROFESSIONS];
    for (uint32_t a = 0; a < ATTRIBUTES; ++a)
        (ConstAttribIsPrimary(a) == 1 ? primaryOnly : attribsOf)[ConstAttribGetProfession(a)].push_back(a);
    for (uint32_t s = 1; s < SKILLS; ++s)
        if (ConstSkillGet(s)->playerSkill == 1)
            skillsOf[ConstSkillGet(s)->profession].push_back(s);
    for (int round = 0; round < 300; ++round) {
        // Primary is 1 to 10; secondary is 0 to 10, where 0 means none and a value equal to the
        // primary is allowed.
        const uint32_t primary = 1 + pick(10), secondary = pick(11);
        std::vector<uint32_t> attribs = attribsOf[primary], skills = skillsOf[0];
        // Primary-only attributes are added for the primary alone; the decoder refuses one that
        // belongs to the secondary.
        attribs.insert(attribs.end(), primaryOnly[primary].begin(), primaryOnly[primary].end());
        skills.insert(skills.end(), skillsOf[primary].begin(), skillsOf[primary].end());
        if (secondary) {
            attribs.insert(attribs.end(), attribsOf[secondary].begin(), attribsOf[secondary].end());
            skills.insert(skills.end(), skillsOf[secondary].begin(), skillsOf[secondary].end());
        }
        AccountTemplateDataSkill d = {};
        d.profPrimary = primary;
        d.profSecondary = secondary;
        // At most eleven attributes, the largest count a code may carry. An empty list gives 0, so
        // the loop below does not call pick(0), a remainder by zero.
        d.attribCount = attribs.empty() ? 0 : pick(12);
        for (uint32_t i = 0; i < d.attribCount; ++i) {
            d.attrib[i] = attribs[pick((uint32_t)attribs.size())];
            d.attribValue[i] = pick(13);
        }
        // About three slots in four get a skill; the rest stay 0, so gaps between skills are tried
        // too.
        for (uint32_t& skill : d.skill)
            skill = pick(4) ? skills[pick((uint32_t)skills.size())] : 0;
        AccountTemplateDataSkill back;
        const std::u16string code = Encode(d);
        ASSERT_TRUE(DecodesAsSkill(code, &back)) << Ascii(code);
        ASSERT_EQ(0, memcmp(&d, &back, sizeof(d))) << Ascii(code);
        ASSERT_EQ(ACCOUNT_TEMPLATE_CODE_SKILL, AccountCliTemplateCodeGetType(code.c_str()));

        AccountTemplateDataEquip e = {};
        e.itemCount = pick(8);
        for (uint32_t i = 0; i < e.itemCount; ++i) {
            AccountTemplateEquipItem& item = e.item[i];
            item.slot = pick(8);
            item.pvpItemIndex = pick(ITEM_PVP_ITEM_COUNT);
            item.unlockCount = pick(4);
            for (uint32_t k = 0; k < item.unlockCount; ++k)
                item.unlockId[k] = pick(ITEM_PVP_UNLOCK_COUNT);
            // Colour 1 is drawn again because the decoder refuses it; 0 and 2 to 13 remain.
            do
                item.color = pick(14);
            while (item.color == 1);
        }
        AccountTemplateDataEquip equipBack;
        const std::u16string equipCode = Encode(e);
        ASSERT_TRUE(DecodesAsEquip(equipCode, &equipBack)) << Ascii(equipCode);
        ASSERT_EQ(0, memcmp(&e, &equipBack, sizeof(e))) << Ascii(equipCode);
        ASSERT_EQ(ACCOUNT_TEMPLATE_CODE_EQUIP, AccountCliTemplateCodeGetType(equipCode.c_str()));
    }
}

TEST_F(AccountCliTemplateCodeTest, AnUnusedSecondaryProfessionIsDropped) {
    // A skill of no profession, as SkillOf(0) gives, does not count as using the secondary. The
    // case with the skill in the eighth slot makes sure the search goes to the end.
    struct Case {
        const char* what;
        AccountTemplateDataSkill data;
        bool uses;
    } const cases[] = {
        {"its attribute", Skill(1, 2, {{AttribOf(1, false), 1}, {AttribOf(2, false), 1}}, {}), true},
        {"its skill in the last slot", Skill(1, 2, {}, {0, 0, 0, 0, 0, 0, 0, SkillOf(2)}), true},
        {"only the primary's", Skill(1, 2, {{AttribOf(1, true), 5}}, {SkillOf(1), SkillOf(0)}), false},
        {"no secondary", Skill(1, 0, {}, {SkillOf(1)}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.uses, AccountCliTemplateSkillUsesSecondary(&c.data)) << c.what;
        // Works on a copy because cases is const and the expected value below still needs the
        // original secondary.
        AccountTemplateDataSkill d = c.data;
        AccountCliTemplateSkillDropUnusedSecondary(&d);
        EXPECT_EQ(c.uses ? c.data.profSecondary : 0u, d.profSecondary) << c.what;
    }
}

} // namespace

} // namespace AccountCliTemplateCodeTestLocal
