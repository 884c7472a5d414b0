// GmName: the rules for names players type (character names, their short tags and
// e-mail addresses) and the tidy form of a typed name.
//
// Every check copies the typed text into the caller's buffer, never past its
// capacity and never past the text's terminator, replaces each offending character
// by '#' in the copy and reports the failed rules as bits, so a screen can show the
// marked copy beside one message per rule. The typed text is outside data: it only
// ever sets failure bits; assertions guard the caller's own arguments.
#include "Net/GameLib/GameLib.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Services/CharClass.h"

namespace {

// Character classes; a running set of them describes the whole name.
constexpr uint32_t CLASS_OTHER = 0x01;
// Each class is one bit, so a class can be tested against a mask of permitted predecessors and
// or-ed into the set for the whole name. The masks in s_predecessors are written as plain numbers
// built from these bits, so changing a value here means recomputing that table.
constexpr uint32_t CLASS_SPACE = 0x02;
constexpr uint32_t CLASS_LOWER = 0x04;
constexpr uint32_t CLASS_UPPER = 0x08;
constexpr uint32_t CLASS_DIGIT = 0x10;
constexpr uint32_t CLASS_HANGUL = 0x20;
constexpr uint32_t CLASS_IDEOGRAPH = 0x40;
constexpr uint32_t CLASS_KANA = 0x80;
constexpr uint32_t CLASS_MIDDLE_DOT = 0x100;
constexpr uint32_t CLASS_LONG_MARK = 0x200;
constexpr uint32_t CLASS_BAD_SEQUENCE = 0x400; // may not follow its predecessor
// Leaves out CLASS_BAD_SEQUENCE, which Classify never returns; CheckName adds that bit only to the
// running set.
constexpr uint32_t CLASS_ANY = 0x3FF;
// The middle dot and the long mark are not counted as native letters, so a name made of them alone
// does not satisfy the native-letter rule.
constexpr uint32_t CLASS_NATIVE = CLASS_HANGUL | CLASS_IDEOGRAPH | CLASS_KANA;
constexpr uint32_t CLASS_LETTERS = CLASS_LOWER | CLASS_UPPER | CLASS_NATIVE;

// Call flags.
constexpr unsigned CALL_ONE_WORD = 0x01;          // the English two-word rule is off
constexpr unsigned CALL_CAPITALS_ANYWHERE = 0x02; // and the text starts after "other"
constexpr unsigned CALL_ONE_UNIT = 0x04;          // ideographs and kana count one unit

constexpr char16_t MARK = u'#';
constexpr char16_t MIDDLE_DOT = 0x30FB;
constexpr char16_t LONG_MARK = 0x30FC;

enum Family { FAMILY_CHINESE, FAMILY_ENGLISH, FAMILY_JAPANESE, FAMILY_KOREAN };

// The limits count units as Width gives them, not characters: in mode 0 two ideographs already
// reach the minimum of 4 and eight fill the maximum of 16. A cjkBit of 0 makes every ideograph
// CLASS_OTHER.
struct ModeRow {
    Family family;
    uint32_t rules;
    unsigned min[2]; // types 0 and 1
    unsigned max[2];
    uint8_t cjkBit; // the ideographs of the mode's national set
};
// A row's position is the mode number that callers pass and that the territory lists below contain
// (2 is the English row, 4 the Korean one), so rows cannot be reordered without changing those
// lists.
const ModeRow s_modes[NAME_MODES] = {
    {FAMILY_CHINESE, 0x77, {4, 4}, {16, 16}, 0x40}, {FAMILY_CHINESE, 0x77, {3, 3}, {16, 16}, 0x10},
    {FAMILY_ENGLISH, 0x3B, {3, 3}, {19, 31}, 0},    {FAMILY_JAPANESE, 0x77, {4, 4}, {16, 16}, 0x04},
    {FAMILY_KOREAN, 0x17, {3, 3}, {19, 31}, 0},
};
constexpr unsigned TAG_MIN = 2;
constexpr unsigned TAG_MAX = 4;
constexpr uint32_t TAG_RULES = 0x73;
// With these flags a tag may open with a small letter and mix cases freely, and four ideographs
// fit into TAG_MAX because each counts one unit.
constexpr unsigned TAG_CALL_FLAGS = CALL_CAPITALS_ANYWHERE | CALL_ONE_UNIT;

// Modes offered by territory 0 to 6.
const unsigned s_modes0[] = {2};
const unsigned s_modes1[] = {4, 2};
const unsigned s_modes3[] = {1, 2};
const unsigned s_modes4[] = {3, 2};
const unsigned s_modes5[] = {0, 2};
// Indexed by territory; each entry equals the first mode of that territory's list in s_nameModes,
// so the two tables should change together.
const unsigned s_tagModes[] = {2, 4, 2, 1, 3, 0, 0};
struct ModeList {
    const unsigned* modes;
    unsigned count;
};
// The counts are written by hand and must match the array lengths, since callers walk the returned
// list by count alone.
const ModeList s_nameModes[GAMELIB_TERRITORIES] = {
    {s_modes0, 1}, {s_modes1, 2}, {s_modes0, 1}, {s_modes3, 2}, {s_modes4, 2}, {s_modes5, 2}, {s_modes5, 2},
};

// Returns exactly one class bit. What a character is depends on the mode: a Hangul syllable is
// CLASS_HANGUL only in the Korean row, and an ideograph outside the mode's national set is
// CLASS_OTHER, as is punctuation in every mode.
uint32_t Classify(char16_t ch, const ModeRow& mode) {
    if (ch == u' ')
        return CLASS_SPACE;
    if (ch >= u'a' && ch <= u'z')
        return CLASS_LOWER;
    if (ch >= u'A' && ch <= u'Z')
        return CLASS_UPPER;
    if (ch >= u'0' && ch <= u'9')
        return CLASS_DIGIT;
    if (mode.family == FAMILY_KOREAN && ch >= 0xAC00 && ch <= 0xD7A3)
        return CLASS_HANGUL;
    if (mode.cjkBit && ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST)
        return (CharCjkClass(ch) & mode.cjkBit) ? CLASS_IDEOGRAPH : CLASS_OTHER;
    if (mode.family == FAMILY_JAPANESE) {
        if (ch == MIDDLE_DOT)
            return CLASS_MIDDLE_DOT;
        if (ch == LONG_MARK)
            return CLASS_LONG_MARK;
        // The upper bound stops just short of MIDDLE_DOT, so the dot and the long mark keep their
        // own classes and their own predecessor rules.
        if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch < MIDDLE_DOT))
            return CLASS_KANA;
    }
    return CLASS_OTHER;
}

// Units a character of this class counts: ideographs (and in Japanese the kana and
// their marks) take two, except in tags.
unsigned Width(uint32_t cls, const ModeRow& mode, unsigned callFlags) {
    if (callFlags & CALL_ONE_UNIT)
        return 1;
    if (mode.family == FAMILY_CHINESE)
        return cls == CLASS_IDEOGRAPH ? 2 : 1;
    if (mode.family == FAMILY_JAPANESE)
        return (cls & (CLASS_IDEOGRAPH | CLASS_KANA | CLASS_MIDDLE_DOT | CLASS_LONG_MARK)) ? 2 : 1;
    return 1;
}

// The classes each class may follow, per family (indexed by Family); the classes not
// listed may follow anything.
struct PredecessorRow {
    uint32_t space;
    uint32_t upper;
    uint32_t upperCapitalsAnywhere;
    uint32_t lower;
    uint32_t middleDot;
    uint32_t longMark;
};
// CheckName starts a name as if a space came before it. Mask 0x03 (other, space) therefore lets a
// capital open a word but not stand inside it, while the lower masks lack 0x02, so a small letter
// cannot open a word. Removing CLASS_SPACE from the space mask rejects both a leading space and a
// double one.
const PredecessorRow s_predecessors[] = {
    {CLASS_ANY, 0x03, 0x4F, 0x4D, CLASS_ANY, CLASS_ANY},                // Chinese
    {CLASS_ANY & ~CLASS_SPACE, 0x03, 0x0F, 0x0D, CLASS_ANY, CLASS_ANY}, // English
    {CLASS_ANY, 0x03, 0xCF, 0xCD, 0x30FC, 0xC0},                        // Japanese
    {CLASS_ANY & ~CLASS_SPACE, 0x03, 0x2F, 0x3D, CLASS_ANY, CLASS_ANY}, // Korean
};

// The caller ands the result with the single class bit of the preceding character; zero means the
// pair is not allowed. Digits, native letters and foreign characters take the default and may
// follow anything.
uint32_t Predecessors(uint32_t cls, Family family, bool capitalsAnywhere) {
    const PredecessorRow& row = s_predecessors[family];
    switch (cls) {
        case CLASS_SPACE:
            return row.space;
        case CLASS_UPPER:
            return capitalsAnywhere ? row.upperCapitalsAnywhere : row.upper;
        case CLASS_LOWER:
            return row.lower;
        case CLASS_MIDDLE_DOT:
            return row.middleDot;
        case CLASS_LONG_MARK:
            return row.longMark;
        default:
            return CLASS_ANY;
    }
}

// Classes replaced by '#' wherever they stand.
bool Replaced(uint32_t cls, Family family, uint32_t rules) {
    // Only the mark in the copy is decided here. The matching failure bits are set in
    // CheckWholeName from the set of classes, so the digit and space conditions in both places
    // must stay in step, or a character would be marked without a message.
    if (cls == CLASS_OTHER)
        return true;
    switch (family) {
        case FAMILY_ENGLISH:
            return cls == CLASS_DIGIT || (cls == CLASS_SPACE && (rules & NAME_RULE_FLAG_NO_SPACES));
        case FAMILY_KOREAN:
            return (cls == CLASS_SPACE && (rules & NAME_RULE_FLAG_NO_SPACES)) ||
                   (cls == CLASS_DIGIT && (rules & NAME_RULE_FLAG_NO_DIGITS));
        default:
            return cls == CLASS_DIGIT || cls == CLASS_SPACE;
    }
}

// English and the default families need every bit of their mask, while Korean is satisfied by any
// one bit of its own. CheckName uses the answer only in an assertion about the caller's rules.
bool ForcedRulesPresent(Family family, uint32_t rules) {
    switch (family) {
        case FAMILY_ENGLISH:
            return (rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE;
        case FAMILY_KOREAN:
            return (rules & NAME_RULE_FLAGS_KOR_ANY) != 0;
        default:
            return (rules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE;
    }
}

struct NameLimits {
    unsigned cchMin;
    unsigned cchMax;
    uint32_t rules;
    unsigned callFlags;
};

// The checks after the whole name was copied (copied units, the last at copied - 1).
uint32_t CheckWholeName(char16_t* dst, const char16_t* src, unsigned copied, unsigned length, uint32_t all,
                        const ModeRow& mode, const NameLimits& limits) {
    uint32_t failed = 0;
    // The length is in units, so wide characters help to reach the minimum as well as to exceed
    // the maximum.
    if (length < limits.cchMin)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // Returning here also keeps the code below from reading src[copied - 1] when there is no last
    // character.
    if (!copied)
        return failed | (mode.family == FAMILY_ENGLISH ? NAME_RULE_FLAG_MULTIPLE_WORDS : NAME_RULE_FLAG_NATIVE_CHARS);
    if (length > limits.cchMax)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    // A wrong order of characters is reported by the same bit as a foreign character; there is no
    // separate message for it.
    if (all & (CLASS_OTHER | CLASS_BAD_SEQUENCE))
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    if ((all & CLASS_DIGIT) && (mode.family != FAMILY_KOREAN || (limits.rules & NAME_RULE_FLAG_NO_DIGITS)))
        failed |= NAME_RULE_FLAG_NO_DIGITS;

    // Taken from the typed text, because the copy may already hold '#' at this position.
    char16_t last = src[copied - 1];
    bool spacesKept =
        (mode.family == FAMILY_ENGLISH || mode.family == FAMILY_KOREAN) && !(limits.rules & NAME_RULE_FLAG_NO_SPACES);
    if (spacesKept) {
        // The predecessor table cannot catch a trailing space, as it only looks backwards: in "Ab
        // " the space properly follows a letter, so it is marked here once the end is known.
        if (last == u' ') {
            dst[copied - 1] = MARK;
            failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        if (mode.family == FAMILY_ENGLISH && !(all & CLASS_SPACE) && !(limits.callFlags & CALL_ONE_WORD))
            failed |= NAME_RULE_FLAG_MULTIPLE_WORDS;
    } else if (all & CLASS_SPACE) {
        failed |= NAME_RULE_FLAG_NO_SPACES;
    }
    if (mode.family == FAMILY_JAPANESE && (last == MIDDLE_DOT || last == u' ')) {
        dst[copied - 1] = MARK;
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    }
    if ((limits.rules & NAME_RULE_FLAG_NATIVE_CHARS) && !(all & CLASS_NATIVE))
        failed |= NAME_RULE_FLAG_NATIVE_CHARS;
    // A name that broke no rule holds at least one letter; should a text ever get
    // through without one, it is refused rather than trusted.
    if (!failed && !(all & CLASS_LETTERS))
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    return failed;
}

// Copies and classifies in one pass, then lets CheckWholeName judge the collected classes. With
// the mode 2 limits of type 0, "aBc" becomes "##c": the small letter opens the word, the capital
// follows a small letter, and the last letter follows a capital as it should.
void CheckName(char16_t* dst, const char16_t* src, unsigned cchMaxDst, const ModeRow& mode, const NameLimits& limits,
               uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    ASSERTMSG(1 < cchMaxDst, "1 < maxDstChars");
    ASSERTMSG(1 < limits.cchMax, "1 < maxValidChars");
    ASSERT(ForcedRulesPresent(mode.family, limits.rules));
    if (!dst || !src || !failedRuleFlags || !vacantEnglishCount)
        return;
    // One unit holds only the terminator, so the copy is empty and the name counts as too long;
    // with no room at all, nothing is written to dst.
    if (cchMaxDst < 2) {
        if (cchMaxDst)
            dst[0] = 0;
        *failedRuleFlags = NAME_RULE_FLAG_MAXIMUM_CHARS;
        *vacantEnglishCount = 0;
        return;
    }

    bool capitalsAnywhere = (limits.callFlags & CALL_CAPITALS_ANYWHERE) != 0;
    // The assumed predecessor of the first character. CLASS_SPACE demands a capital at the start
    // of a name, while CLASS_OTHER lets a tag start with either case.
    uint32_t previous = capitalsAnywhere ? CLASS_OTHER : CLASS_SPACE;
    uint32_t all = 0;
    unsigned vacant = limits.cchMax, copied = 0, length = 0;
    bool ended = false;
    // The terminator must also fit: a text of cchMaxDst or more units leaves ended false.
    // CheckWholeName is then skipped and only the maximum-length bit is reported, whatever else
    // was marked.
    for (; copied < cchMaxDst; ++copied) {
        char16_t ch = src[copied];
        dst[copied] = ch;
        if (!ch) {
            ended = true;
            break;
        }
        uint32_t cls = Classify(ch, mode);
        // English treats a digit before a letter like any foreign character.
        uint32_t before = (mode.family == FAMILY_ENGLISH && previous == CLASS_DIGIT) ? CLASS_OTHER : previous;
        if (!(Predecessors(cls, mode.family, capitalsAnywhere) & before)) {
            dst[copied] = MARK;
            all |= CLASS_BAD_SEQUENCE;
        }
        if (Replaced(cls, mode.family, limits.rules))
            dst[copied] = MARK;
        unsigned width = Width(cls, mode, limits.callFlags);
        // Stops at zero instead of wrapping: nine ideographs against a maximum of 16 need 18 units
        // and leave 0 vacant.
        for (unsigned unit = 0; unit < width; ++unit)
            if (vacant)
                --vacant;
        length += width;
        all |= cls;
        // Keeps the class as typed even when the copy was marked, so one bad character does not
        // make its successors fail as well.
        previous = cls;
    }

    uint32_t failed =
        ended ? CheckWholeName(dst, src, copied, length, all, mode, limits) : NAME_RULE_FLAG_MAXIMUM_CHARS;
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // Cut to the buffer, then mark from the end what lies beyond the maximum.
        unsigned end = ended ? copied : cchMaxDst - 1;
        dst[end] = 0;
        // Measured again because a text cut by the buffer lost its last copied unit to the
        // terminator. Nine ideographs against a maximum of 16 measure 18; marking the ninth brings
        // the length to 16 and the loop stops, leaving eight unmarked by this step.
        length = 0;
        for (unsigned i = 0; i < end; ++i)
            length += Width(Classify(src[i], mode), mode, limits.callFlags);
        for (unsigned i = end; i > 0 && length > limits.cchMax;) {
            --i;
            length -= Width(Classify(src[i], mode), mode, limits.callFlags);
            dst[i] = MARK;
        }
    }
    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

// A mode out of range is the caller's error: nothing is copied and the name fails.
bool ModeKnown(char16_t* dst, unsigned cchMaxDst, unsigned nameMode, uint32_t* failedRuleFlags,
               unsigned* vacantEnglishCount) {
    // The test is repeated as ordinary code after the assertion, so s_modes is not indexed out of
    // range if execution continues.
    ASSERTMSG(nameMode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    if (nameMode < NAME_MODES)
        return true;
    if (dst && cchMaxDst)
        dst[0] = 0;
    if (failedRuleFlags)
        *failedRuleFlags = NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    if (vacantEnglishCount)
        *vacantEnglishCount = 0;
    return false;
}

// The type selects the column of min and max and must be 0 or 1; it is not checked, as the two
// public callers pass constants.
void CheckNameOfType(unsigned type, char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                     uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    if (!ModeKnown(dst, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount))
        return;
    const ModeRow& mode = s_modes[nameMode];
    NameLimits limits = {mode.min[type], mode.max[type], mode.rules, 0};
    CheckName(dst, src, cchMaxDst, mode, limits, failedRuleFlags, vacantEnglishCount);
}

// An unknown mode gives 0 for both limits. Each output is written separately, so one null pointer
// does not keep the other from being filled.
void GetLimits(bool known, unsigned min, unsigned max, unsigned* cchMin, unsigned* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    if (cchMin)
        *cchMin = known ? min : 0;
    if (cchMax)
        *cchMax = known ? max : 0;
}

// An unknown territory gets the lists of territory 0, so the mode getters always return a valid
// pointer.
unsigned TerritoryIndex(unsigned territory) {
    return territory < GAMELIB_TERRITORIES ? territory : 0;
}

// E-mail pattern: local part, '@', domain, '.', suffix; each state waits for its
// terminator.
enum EmailState { EMAIL_LOCAL, EMAIL_DOMAIN, EMAIL_SUFFIX };

bool IsAsciiLetterOrDigit(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9');
}

bool IsWhiteSpace(char16_t ch) {
    return (ch >= 0x09 && ch <= 0x0D) || ch == u' ';
}

} // namespace

void GmNameCheck(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode, uint32_t* failedRuleFlags,
                 unsigned* vacantEnglishCount) {
    CheckNameOfType(0, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

void GmNameCheckType1(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                      uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    CheckNameOfType(1, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

void GmNameCheckTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    if (!ModeKnown(dst, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount))
        return;
    // Only the mode's character classes and family come from its row; the limits and rules are the
    // same for tags of every mode.
    NameLimits limits = {TAG_MIN, TAG_MAX, TAG_RULES, TAG_CALL_FLAGS};
    CheckName(dst, src, cchMaxDst, s_modes[nameMode], limits, failedRuleFlags, vacantEnglishCount);
}

// Returns 0 for an unknown mode, without an assertion.
uint32_t GmNameGetRules(unsigned nameMode) {
    return nameMode < NAME_MODES ? s_modes[nameMode].rules : 0;
}

uint32_t GmNameGetTagRules() {
    return TAG_RULES;
}

void GmNameGetLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    bool known = nameMode < NAME_MODES;
    // The conditions guard the table reads themselves, since the arguments are evaluated before
    // GetLimits sees that the mode is unknown.
    GetLimits(known, known ? s_modes[nameMode].min[0] : 0, known ? s_modes[nameMode].max[0] : 0, cchMin, cchMax);
}

// Differs from GmNameGetLimits only in the English and Korean modes, where the maximum is 31
// instead of 19.
void GmNameGetType1Limits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    bool known = nameMode < NAME_MODES;
    GetLimits(known, known ? s_modes[nameMode].min[1] : 0, known ? s_modes[nameMode].max[1] : 0, cchMin, cchMax);
}

void GmNameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(nameMode < NAME_MODES, TAG_MIN, TAG_MAX, cchMin, cchMax);
}

// The list is static data in the order of the tables above; the caller must not free it and must
// read no more than the returned count.
const unsigned* GmNameGetModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    const ModeList& list = s_nameModes[TerritoryIndex(territory)];
    if (nameModeCount)
        *nameModeCount = list.count;
    return list.modes;
}

const unsigned* GmNameGetTagModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    if (nameModeCount)
        *nameModeCount = 1;
    // Points into the table at the territory's own entry, so only one element belongs to the
    // caller even though others follow it.
    return &s_tagModes[TerritoryIndex(territory)];
}

// Judges a character without its position. Capital letters are refused, so an address has to be in
// lower case before it gets here.
bool ValidateEmailChar(char16_t ch, unsigned flags) {
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9'))
        return true;
    switch (ch) {
        case u'+':
        case u'-':
        case u'.':
        case u'@':
        case u'_':
            return true;
        case u';':
        case u'\\':
            return (flags & GMNAME_EMAIL_LENIENT) != 0;
        default:
            return false;
    }
}

int GmNameCopyEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned flags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    if (!dst || !src || !cchMaxDst)
        return GMNAME_RESULT_INCOMPLETE;

    EmailState state = EMAIL_LOCAL;
    unsigned stateChars = 0;
    bool emptyPart = false, marked = false, afterAt = false;
    char16_t previous = 0;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        char16_t ch = src[i];
        dst[i] = ch;
        if (!ch) {
            bool complete = stateChars && (state == EMAIL_SUFFIX ||
                                           (state == EMAIL_DOMAIN && (flags & GMNAME_EMAIL_DOMAIN_OPTIONAL)));
            // A missing or empty part outranks marked characters: "a@.c" has its dot marked, yet
            // returns INCOMPLETE because the domain is empty.
            if (!complete || emptyPart)
                return GMNAME_RESULT_INCOMPLETE;
            return marked ? GMNAME_RESULT_INVALID : GMNAME_RESULT_OK;
        }
        // In lenient mode a backslash stands for '@' in every later test, but the copy keeps it as
        // typed.
        bool isAt = ch == u'@' || (ch == u'\\' && (flags & GMNAME_EMAIL_LENIENT));
        bool separatorBefore = previous == u'.' || previous == u'@';
        bool last = src[i + 1] == 0; // src[i] is not the terminator, so src[i + 1] exists

        bool valid = ValidateEmailChar(ch, flags) && (!last || IsAsciiLetterOrDigit(ch));
        // A second at sign, a plus after the at sign and a separator directly after another are
        // all invalid. This relies on afterAt being updated further down, so that the first at
        // sign does not reject itself.
        if (valid && ((ch == u'+' && afterAt) || (isAt && afterAt) || ((isAt || ch == u'.') && separatorBefore)))
            valid = false;
        if (!valid) {
            dst[i] = u'#';
            marked = true;
        }

        // Decided from the typed character even if it was marked. In "a@b..c" the first dot opens
        // the suffix; the second is marked and counts as a suffix character, so the result is
        // INVALID rather than INCOMPLETE.
        bool terminator = (state == EMAIL_LOCAL && isAt) || (state == EMAIL_DOMAIN && ch == u'.');
        if (terminator) {
            if (!stateChars)
                emptyPart = true;
            state = state == EMAIL_LOCAL ? EMAIL_DOMAIN : EMAIL_SUFFIX;
            stateChars = 0;
        } else {
            ++stateChars;
        }
        if (isAt)
            afterAt = true;
        previous = isAt ? u'@' : ch;
    }
    // Reached when no terminator was found within the capacity. The last copied character gives
    // way to the terminator, and TOO_LONG is returned even if characters were marked.
    dst[cchMaxDst - 1] = 0;
    return GMNAME_RESULT_TOO_LONG;
}

// Rewrites the text in place: "  jOHN   sMITH " becomes "John Smith". The write position never
// passes the read position, because a space is written only after at least one white-space unit
// was skipped. The text is changed even when the result is INCOMPLETE.
int GmNameNormalize(char16_t* name) {
    ASSERT(name);
    if (!name)
        return GMNAME_RESULT_INCOMPLETE;
    unsigned out = 0, letters = 0;
    bool pendingSpace = false, wordStart = true;
    for (unsigned in = 0; name[in]; ++in) {
        char16_t ch = name[in];
        if (IsWhiteSpace(ch)) {
            // White space is only remembered here and written before the next visible character,
            // so trailing space is dropped; nothing is remembered while the output is still empty,
            // which drops leading space.
            pendingSpace = out != 0;
            wordStart = true;
            continue;
        }
        if (pendingSpace) {
            name[out++] = u' ';
            pendingSpace = false;
        }
        name[out++] = wordStart ? CharToUpper(ch) : CharToLower(ch);
        wordStart = false;
        // Counts every unit that is not white space, digits and punctuation included, so "a b"
        // gives two and passes while "a" does not.
        ++letters;
    }
    name[out] = 0;
    return letters < 2 ? GMNAME_RESULT_INCOMPLETE : GMNAME_RESULT_OK;
}
