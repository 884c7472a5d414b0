// GmSkHelpers: the texts, ranks, availability and hot-key use shared by the skill windows
// (see GmSkHelpers.h).
#include "Game/Ui/Game/GmSkHelpers.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmChat.h"

#include <cmath>

// Turns a skill's constant row into coded text, works out an agent's rank in it, judges whether
// the current map allows it and picks a target when its hot key is used. Live game state is read
// through the function table s_sources, while label tables and constant names are read directly. A
// description is built from the inside out: each scale pair becomes a number or range, the body
// text takes those three, and a block string joins label, body and attribute line. Row can return
// null, so each column read comes after a null check. The only mutable state is s_sources and the
// log-once flags.
const char16_t FRACTION_WCHAR_LUT[4] = {0, 0x00BC, 0x00BD, 0x00BE};

namespace GmSkHelpersLocal {

constexpr uint32_t STRING_ATTRIBUTE_LINE = 878;
constexpr uint32_t STRING_TITLE_LINE = 97702;
constexpr uint32_t STRING_BLOCK_LABELLED = 876;
constexpr uint32_t STRING_BLOCK_UNLABELLED = 877;
constexpr uint32_t SKILL_TYPE_NO_ATTRIBUTE_LINE = 8;
constexpr uint32_t TITLE_END = 0xFFFFFFFF;
// Stands in for an allegiance when the agent is no character. GmSkTargetIsValid has to test for it
// before comparing allegiances, because any value other than ALLEGIANCE_HOSTILE would otherwise
// count as an ally.
constexpr uint32_t NOT_A_CHARACTER = 0xFFFFFFFF;
constexpr uint32_t ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t TITLE_WORD_TIER = 2;
constexpr uint32_t TITLE_WORD_MAXIMUM = 6;
constexpr unsigned SCALE_TEXT_WORDS = 64;
const char16_t COLOR_ON[] = u"<c=#8fff8f>";
const char16_t COLOR_OFF[] = u"</c>";

// ---- the label tables ---------------------------------------------------------------------------
// A pair is {non-elite, elite}; 0 where the row has no such label.
struct LabelPair {
    uint32_t normal, elite;
};
struct TypeLabel {
    uint32_t type;
    LabelPair plain;
    LabelPair halfRange; // {0, 0}: the type takes no half-range flag
    LabelPair touch;     // {0, 0}: the type takes no touch flag
    bool single;         // one label only: elite is inconsistent too
    LabelPair variant;   // type 6 with SKILLFLAG_TYPE6_VARIANT
};
// Searched from the top for an equal type, so each type needs just one row. The columns are
// positional: plain, half range, touch, single, variant. A type that reaches TypeLabelId without a
// row here is logged and shown with the fallback string.
const TypeLabel s_typeLabels[] = {
    {1, {34036, 34036}, {}, {}, true, {}},
    {2, {931, 931}, {}, {}, true, {}},
    {3, {956, 957}, {}, {}, false, {}},
    {4, {948, 949}, {64890, 71977}, {64891, 64889}, false, {}},
    {5, {946, 947}, {64887, 71976}, {64888, 64886}, false, {}},
    {6, {950, 951}, {}, {}, false, {92313, 92312}},
    {7, {936, 937}, {82819, 82818}, {64885, 64884}, false, {}},
    {8, {940, 941}, {}, {}, false, {}},
    {9, {32224, 32225}, {}, {}, false, {}},
    {10, {960, 961}, {71979, 71978}, {64895, 64894}, false, {}},
    {11, {32222, 32223}, {}, {}, false, {}},
    {12, {952, 953}, {}, {}, false, {}},
    {13, {52243, 52243}, {}, {}, true, {}},
    {15, {944, 945}, {}, {}, false, {}},
    {16, {942, 943}, {}, {}, false, {}},
    {19, {923, 924}, {}, {}, false, {}},
    {20, {938, 939}, {}, {}, false, {}},
    {21, {958, 959}, {}, {}, false, {}},
    {23, {32219, 32219}, {}, {}, true, {}},
    {24, {32220, 32221}, {}, {}, false, {}},
    {25, {954, 955}, {}, {}, false, {}},
    {26, {38863, 39729}, {}, {}, false, {}},
    {27, {36382, 36383}, {}, {}, false, {}},
    {28, {18450, 18451}, {}, {}, false, {}},
    {29, {51773, 51773}, {}, {}, true, {}},
};
// Types that never carry a label.
constexpr uint32_t s_unlabelledTypes[] = {17, 18};
constexpr uint32_t TYPE_NO_LABEL_IN_CHAPTER5 = 29;

// Attack skills that provide no combo state, by weapon compatibility.
struct AttackLabel {
    uint32_t compat;
    LabelPair plain;
    LabelPair halfRange;
    LabelPair touch;
};
// Compatibility is matched as a whole value, not bit by bit: 70 has a row of its own and does not
// fall back to the rows for 2 or 64. A new combination of bits therefore needs a new row, or the
// skill gets the fallback string.
const AttackLabel s_attackLabels[] = {
    {1, {913, 914}, {}, {}},
    {2, {915, 916}, {64883, 71973}, {}},
    {16, {917, 918}, {}, {}},
    {32, {36630, 36631}, {}, {}},
    {64, {36632, 36633}, {}, {71975, 71974}},
    {70, {40705, 40706}, {}, {}},
    {128, {921, 922}, {}, {}},
    {185, {919, 920}, {}, {}},
    {255, {911, 912}, {}, {}},
};
// Attack skills that provide combo state 1..3: with compatibility 8, then with 185.
struct ComboLabel {
    uint32_t compat;
    LabelPair byState[3];
};
// byState is indexed by combo state minus 1, so compatibility 8 with state 3 gives 925, or 926 for
// an elite. The row for 185 repeats one pair because there the state does not change the label; it
// is the same pair s_attackLabels holds for 185.
const ComboLabel s_comboLabels[] = {
    {8, {{927, 928}, {929, 930}, {925, 926}}},
    {185, {{919, 920}, {919, 920}, {919, 920}}},
};

// Skills of type 22: by title first, then by profession.
struct GlobalLabel {
    bool byTitle;
    uint32_t key;
    LabelPair label;
};
// Row order is the precedence. A skill with title 40 and profession 2 matches the title row first
// and gets 73526, not 932.
const GlobalLabel s_globalLabels[] = {
    {true, 40, {73526, 73527}},
    {false, 2, {932, 933}},
    {false, 8, {934, 935}},
};

// Who each target kind takes: the user, a character not hostile, a hostile character.
struct TargetRule {
    bool self, ally, enemy;
};
// Indexed directly by target kind, so the row order is part of the data. Kind 0 takes nobody, kind
// 1 the user alone, kind 2 the user or an ally, and kind 3 a hostile character.
const TargetRule s_targetRules[GM_SK_TARGET_KINDS] = {
    {false, false, false},
    {true, false, false},
    {true, true, false},
    {false, false, true},
};

uint32_t Pick(const LabelPair& pair, uint32_t flags) {
    return flags & SKILLFLAG_ELITE ? pair.elite : pair.normal;
}

// Only the normal id is tested, so a pair that is filled in must carry both ids. With the elite id
// left at 0, Pick would return 0 for an elite skill although the label counts as present.
bool HasLabel(const LabelPair& pair) {
    return pair.normal != 0;
}

// ---- the modules behind the helpers -------------------------------------------------------------
const ConstSkillData* RealRow(uint32_t skill) {
    return skill < SKILLS ? ConstSkillGet(skill) : nullptr;
}

// The level is written in both cases, 0 when the agent has no record, so the return value is what
// tells a missing attribute from one at level 0.
bool RealAttribLevel(uint32_t agent, uint32_t attribute, int32_t* level) {
    const CharCliAttrib* record = CharCliAttribGet(agent, attribute);
    *level = record ? (int32_t)record->value : 0;
    return record != nullptr;
}

// On false neither output is written; the caller must start them at a known value or leave them
// unread.
bool RealTitleTrack(uint32_t title, uint32_t* tier, uint32_t* maximum) {
    if (!CharCliTitleGet(title))
        return false;
    *tier = CharCliTitleGetWord(title, TITLE_WORD_TIER);
    *maximum = CharCliTitleGetWord(title, TITLE_WORD_MAXIMUM);
    return true;
}

uint32_t RealAllegiance(uint32_t agent) {
    return AvCharExists(agent) ? AvCharGetAllegiance(agent) : NOT_A_CHARACTER;
}

// Initialised by position, so the entries must stay in the order of GmSkSources' members. Two
// members with the same signature, such as the manual and the automatic target, would swap without
// a compile error.
const GmSkSources s_realSources = {
    RealRow,
    [](uint32_t pref) { return PrefGetFlag(pref); },
    [](uint32_t pref) { return PrefGetValue(pref); },
    [] { return MissionCliIsChapter5(); },
    [] { return MissionCliGetMissionId(); },
    [](uint32_t mission) { return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr; },
    [] { return CharCliAgentGetControlled(); },
    RealAttribLevel,
    [](uint32_t agent) { return CharCliHeroGet(agent) != nullptr; },
    [](uint32_t* iterator) { return CharCliTitleEnum(iterator); },
    RealTitleTrack,
    [](uint32_t tier, uint32_t* flags, uint32_t* value) { return CharCliTitleTierGetWords(tier, flags, value); },
    [](uint32_t agent) { return CharCliProfessionGetPrimary(agent); },
    [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
        uint32_t copy = 0;
        *skill = 0;
        // An empty hot key is reported as false, the same as a failed lookup, so true implies a
        // skill id other than 0.
        return CharCliSkillGetHotKey(agent, hotKey, skill, &copy) && *skill != 0;
    },
    [] { return GmChatIsCallKeyDown(); },
    [] { return (uint32_t)AvSelectGetManualTarget(); },
    [] { return (uint32_t)AvSelectGetAutoTarget(); },
    [](uint32_t agent) { AvSelectSetManualTarget(agent); },
    [](uint32_t agent) { return agent && AvValidate(agent); },
    RealAllegiance,
    // The character client's use takes the bar's agent first.
    [](uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t callFlag) {
        return CharCliSkillUse(agent, hotKey, target, callFlag);
    },
};
// Points at the table in use and does not own it. A table set for tests has to outlive every call
// made while it is set.
const GmSkSources* s_sources = &s_realSources;

// Titles whose track arrived with a maximum of 0, each logged once.
bool s_zeroMaximumLogged[TITLES];

const ConstSkillData* Row(uint32_t skill) {
    return s_sources->skillRow(skill);
}

bool Concise() {
    return s_sources->prefFlag(GM_SK_PREF_FLAG_CONCISE) != 0;
}

// The title column doubles as the test: a value below TITLES makes this a title skill, and
// anything from TITLES up means it has no title.
bool IsTitleSkill(const ConstSkillData& row) {
    return GmSkRowTitle(row) < TITLES;
}

// Picks the string in a fixed order of precedence: touch, half range, the type 6 variant, then
// plain. The elite flag only chooses within the pair found. GmSkGetTypeStringId has already
// cleared the flags its caller does not want shown, so the checks below see only what is left.
uint32_t TypeLabelId(const ConstSkillData& row, uint32_t flags) {
    const uint32_t type = row.type;
    for (const TypeLabel& entry : s_typeLabels) {
        if (entry.type != type)
            continue;
        const bool half = flags & SKILLFLAG_HALF_RANGE, touch = flags & SKILLFLAG_TOUCH;
        if (entry.single)
            ASSERTMSG(!(flags & SKILLFLAG_ELITE), "!(skillFlags & SKILLFLAG_ELITE)");
        // An empty pair in the table means the type must not carry the flag, so data that
        // disagrees with the table is reported here. The picks below test HasLabel again and skip
        // the empty pair.
        if (half && !HasLabel(entry.halfRange))
            ASSERTMSG(!half, "!(skillFlags & SKILLFLAG_HALF_RANGE)");
        if (touch && !HasLabel(entry.touch))
            ASSERTMSG(!touch, "!(skillFlags & SKILLFLAG_TOUCH)");
        if (half && touch && HasLabel(entry.halfRange) && HasLabel(entry.touch))
            ASSERTMSG(false, "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
        if (touch && HasLabel(entry.touch))
            return Pick(entry.touch, flags);
        if (half && HasLabel(entry.halfRange))
            return Pick(entry.halfRange, flags);
        if ((flags & SKILLFLAG_TYPE6_VARIANT) && HasLabel(entry.variant))
            return Pick(entry.variant, flags);
        return Pick(entry.plain, flags);
    }
    LogMsgAnsi(LOG_ERROR, "GmSkHelpers: There is no string to describe skill %u's type.", row.skillId);
    return GM_SK_STRING_FALLBACK;
}

uint32_t GlobalLabelId(const ConstSkillData& row, uint32_t flags) {
    const uint32_t title = GmSkRowTitle(row), profession = row.profession;
    for (const GlobalLabel& entry : s_globalLabels)
        if (entry.key == (entry.byTitle ? title : profession))
            return Pick(entry.label, flags);
    LogMsgAnsi(LOG_ERROR,
               "GmSkHelpers: There is no string to describe a global skill that is associated with profession %u and "
               "title %u. (skill %u)",
               profession, title, row.skillId);
    return GM_SK_STRING_FALLBACK;
}

// The attribute line's string and the name it shows (GM_SK_STRING_EMPTY and 0 for none).
void AttributeLine(const ConstSkillData& row, uint32_t* stringId, uint32_t* nameId) {
    if (IsTitleSkill(row)) {
        const ConstTitleClientData* title = ConstTitleGetClientData(GmSkRowTitle(row));
        *stringId = STRING_TITLE_LINE;
        *nameId = title ? title->text : GM_SK_STRING_FALLBACK;
    } else if (row.attribute >= GM_SK_ATTRIBUTE_NONE || row.type == SKILL_TYPE_NO_ATTRIBUTE_LINE) {
        *stringId = GM_SK_STRING_EMPTY;
        *nameId = 0;
    } else {
        *stringId = STRING_ATTRIBUTE_LINE;
        *nameId = ConstAttribGet(row.attribute);
    }
}

void AttributeLineInto(TArray<char16_t>* out, const ConstSkillData& row) {
    uint32_t stringId = 0, nameId = 0;
    AttributeLine(row, &stringId, &nameId);
    if (!nameId) {
        TextMakeCodedInto(out, stringId);
        return;
    }
    TArray<char16_t> name;
    TextMakeCodedInto(&name, nameId);
    TextMakeCodedIntoParams(out, stringId, {TextParamCoded(PARAM_SEG1, name.Data())});
}

} // namespace GmSkHelpersLocal

using namespace GmSkHelpersLocal;

// ---- columns --------------------------------------------------------------------------------------
// The title shares the byte that keeps the bar's exclusive pair (titles 5 and 6).
uint32_t GmSkRowTitle(const ConstSkillData& row) {
    return row.barGroup;
}
uint32_t GmSkRowRequiredConditions(const ConstSkillData& row) {
    return row.flags2[0] & 0x1F;
}
uint32_t GmSkRowAttackCompat(const ConstSkillData& row) {
    return row.flags2[1];
}
// word12 packs two columns: the low byte is the combo state and the next byte the target kind. A
// word12 of 0x0302 gives combo state 2 here and target kind 3 in GmSkRowTargetKind.
uint32_t GmSkRowComboProvided(const ConstSkillData& row) {
    return row.word12 & 0xFF;
}
uint32_t GmSkRowTargetKind(const ConstSkillData& row) {
    return (row.word12 >> 8) & 0xFF;
}
// The field names are one letter behind the pair names: pair 1, called B, is read from the scaleA
// fields, and pair 2, called C, from the scaleB fields.
void GmSkRowScalePair(const ConstSkillData& row, unsigned pair, int32_t* atRank0, int32_t* atRank15) {
    // A is the duration pair (its 0x20000 marks an upkeep), B and C the two scaled figures.
    switch (pair) {
        case 0:
            *atRank0 = row.duration0, *atRank15 = row.duration15;
            return;
        case 1:
            *atRank0 = row.scaleA0, *atRank15 = row.scaleA15;
            return;
        default:
            ASSERTMSG(pair == 2, "pair < 3");
            *atRank0 = row.scaleB0, *atRank15 = row.scaleB15;
            return;
    }
}
uint32_t GmSkRowConciseText(const ConstSkillData& row) {
    return row.text[1];
}
uint32_t GmSkRowFullText(const ConstSkillData& row) {
    return row.text[2];
}

// ---- labels ----------------------------------------------------------------------------------------
uint32_t GmSkGetTypeStringId(uint32_t skillId, bool plain) {
    const ConstSkillData* row = Row(skillId);
    if (!row)
        return GM_SK_STRING_FALLBACK;
    for (uint32_t type : s_unlabelledTypes)
        if (row->type == type)
            return GM_SK_STRING_EMPTY;
    if (row->type == TYPE_NO_LABEL_IN_CHAPTER5 && s_sources->isChapter5())
        return GM_SK_STRING_EMPTY;
    // Works on a copy of the flags, since the row is shared constant data. The type 6 variant flag
    // is not cleared in either step, so it still affects the plain label.
    uint32_t flags = row->flags;
    if (plain)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    // Only the concise texts put the range into the label.
    if (!Concise())
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    if (row->type == GM_SK_TYPE_ATTACK)
        return GmSkGetAttackTypeStringId(GmSkRowAttackCompat(*row), GmSkRowComboProvided(*row), flags, skillId);
    if (row->type == GM_SK_TYPE_PROFESSION_TITLE)
        return GlobalLabelId(*row, flags);
    return TypeLabelId(*row, flags);
}

const char16_t* GmSkGetTypeText(uint32_t skillId) {
    return TextMakeCoded(GmSkGetTypeStringId(skillId, true));
}

// A combo state other than 0 looks only in s_comboLabels and never falls back to s_attackLabels,
// even when the compatibility has a row there. Unlike TypeLabelId, a touch or half-range flag
// without its own label is ignored here and the plain pair is used.
uint32_t GmSkGetAttackTypeStringId(uint32_t attackCompat, uint32_t comboState, uint32_t skillFlags, uint32_t skillId) {
    if (comboState) {
        if (comboState <= 3)
            for (const ComboLabel& entry : s_comboLabels)
                if (entry.compat == attackCompat)
                    return Pick(entry.byState[comboState - 1], skillFlags);
        LogMsgAnsi(LOG_ERROR,
                   "GmSkHelpers: There is no string to describe an attack skill that provides combo state %u and has "
                   "attackCompat flags of 0x%04x. (skill %u)",
                   comboState, attackCompat, skillId);
        return GM_SK_STRING_FALLBACK;
    }
    for (const AttackLabel& entry : s_attackLabels) {
        if (entry.compat != attackCompat)
            continue;
        if ((skillFlags & SKILLFLAG_TOUCH) && HasLabel(entry.touch))
            return Pick(entry.touch, skillFlags);
        if ((skillFlags & SKILLFLAG_HALF_RANGE) && HasLabel(entry.halfRange))
            return Pick(entry.halfRange, skillFlags);
        return Pick(entry.plain, skillFlags);
    }
    LogMsgAnsi(
        LOG_ERROR,
        "GmSkHelpers: There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
        attackCompat, skillId);
    return GM_SK_STRING_FALLBACK;
}

// ---- descriptions --------------------------------------------------------------------------------
void GmSkFormatScaledValue(TArray<char16_t>* buffer, int32_t atRank0, int32_t atRank15, uint32_t lowRank,
                           uint32_t highRank) {
    ArrayClear(buffer);
    ArrayReserveMore(buffer, SCALE_TEXT_WORDS);
    const int p = ConstSkillScaleValue((int)lowRank, atRank0, atRank15);
    const int q = ConstSkillScaleValue((int)highRank, atRank0, atRank15);
    // The colour depends on whether the pair scales, not on whether two numbers are shown.
    // GmSkGetDescriptionAtRank passes the same rank twice, so p equals q and one number appears,
    // still coloured if the skill grows with rank. A constant pair stays uncoloured.
    const bool marked = atRank0 != atRank15;
    if (marked)
        TextAppendCodedIntoParams(buffer, GM_SK_STRING_LITERAL, {TextParamText(PARAM_STR1, COLOR_ON)});
    if (p == q)
        TextAppendCodedIntoParams(buffer, GM_SK_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, (uint32_t)q)});
    else
        TextAppendCodedIntoParams(buffer, GM_SK_STRING_RANGE,
                                  {TextParamNumber(PARAM_NUM1, (uint32_t)p), TextParamNumber(PARAM_NUM2, (uint32_t)q)});
    if (marked)
        TextAppendCodedIntoParams(buffer, GM_SK_STRING_LITERAL, {TextParamText(PARAM_STR1, COLOR_OFF)});
}

// The concise argument picks only the body text. The label comes from GmSkGetTypeStringId, which
// reads the preference itself, so a caller passing a value other than the preference gets the
// range words according to the preference.
const char16_t* GmSkFormatDescription(uint32_t skillId, uint32_t lowRank, uint32_t highRank, bool concise) {
    const ConstSkillData* row = Row(skillId);
    if (!row)
        return TextMakeCoded(GM_SK_STRING_EMPTY);
    // Slots 10, 11 and 12 of the body take the pairs B, C and A.
    static const unsigned s_slotPair[3] = {1, 2, 0};
    // The three figures need to be complete before the body is made, because its parameters are
    // taken from these arrays' Data(). They are declared outside the loop so that they are still
    // alive at that point.
    TArray<char16_t> values[3];
    for (unsigned slot = 0; slot < 3; ++slot) {
        int32_t a = 0, b = 0;
        GmSkRowScalePair(*row, s_slotPair[slot], &a, &b);
        GmSkFormatScaledValue(&values[slot], a, b, lowRank, highRank);
    }
    TArray<char16_t> attribute, body, label;
    AttributeLineInto(&attribute, *row);
    TextMakeCodedIntoParams(&body, concise ? GmSkRowConciseText(*row) : GmSkRowFullText(*row),
                            {TextParamCoded(PARAM_SEG1, values[0].Data()), TextParamCoded(PARAM_SEG2, values[1].Data()),
                             TextParamCoded(PARAM_SEG3, values[2].Data())});
    const uint32_t labelId = GmSkGetTypeStringId(skillId, false);
    if (labelId == GM_SK_STRING_EMPTY)
        return TextMakeCodedParams(STRING_BLOCK_UNLABELLED, {TextParamCoded(PARAM_SEG1, body.Data()),
                                                             TextParamCoded(PARAM_SEG2, attribute.Data())});
    TextMakeCodedInto(&label, labelId);
    return TextMakeCodedParams(STRING_BLOCK_LABELLED,
                               {TextParamCoded(PARAM_SEG1, label.Data()), TextParamCoded(PARAM_SEG2, body.Data()),
                                TextParamCoded(PARAM_SEG3, attribute.Data())});
}

const char16_t* GmSkGetDescription(uint32_t skillId) {
    const ConstSkillData* row = Row(skillId);
    // Title ranks run up to 15, the cap in GmSkGetAttributeRank, so their range is shown from 0 to
    // 15; other skills show 0 to 12. An unknown skill gets 12 here, which has no effect because
    // the formatter returns the empty text for it.
    const uint32_t highest = row && IsTitleSkill(*row) ? 15 : 12;
    return GmSkFormatDescription(skillId, 0, highest, Concise());
}

const char16_t* GmSkGetDescriptionAtRank(uint32_t skillId, uint32_t rank) {
    return GmSkFormatDescription(skillId, rank, rank, Concise());
}

const char16_t* GmSkGetAttributeText(uint32_t skillId) {
    const ConstSkillData* row = Row(skillId);
    if (!row)
        return TextMakeCoded(GM_SK_STRING_EMPTY);
    uint32_t stringId = 0, nameId = 0;
    AttributeLine(*row, &stringId, &nameId);
    if (!nameId)
        return TextMakeCoded(stringId);
    TArray<char16_t> name;
    TextMakeCodedInto(&name, nameId);
    return TextMakeCodedParams(stringId, {TextParamCoded(PARAM_SEG1, name.Data())});
}

// Rounds to quarter seconds and writes the rest as a single fraction character. 2.5 becomes 10
// quarters, so whole is 2 and quarter is 2, giving 2 followed by the half sign; 0.75 gives the
// three-quarter sign alone, without a leading 0. Zero gives the empty text.
const char16_t* GmSkFormatSeconds(float seconds) {
    // Recharge and warm-up times from the server reach here.
    if (!std::isfinite(seconds) || seconds < 0) {
        // NaN and infinity are caught along with negative values, because NaN passes a plain test
        // for less than 0 and converting it to an integer further down would be undefined.
        LogMsgAnsi(LOG_ERROR, "GmSkHelpers: value >= 0 (seconds %g)", (double)seconds);
        seconds = 0;
    }
    if (seconds == 0)
        return TextMakeCoded(GM_SK_STRING_EMPTY);
    // Past a billion quarters the text is as long as it gets.
    const double quarters = std::min(std::round(4.0 * seconds), 4.0e9);
    // The cap of 4.0e9 fits in 32 bits, which keeps this conversion defined. The lower bound of 1
    // keeps a short but real time visible: 0.1 seconds rounds to 0 quarters and is shown as one
    // quarter.
    const uint32_t n = std::max<uint32_t>((uint32_t)quarters, 1);
    const uint32_t whole = n / 4, quarter = n % 4;
    const char16_t literal[2] = {FRACTION_WCHAR_LUT[quarter], 0};
    if (!quarter)
        return TextMakeCodedParams(GM_SK_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, whole)});
    if (!whole)
        return TextMakeCodedParams(GM_SK_STRING_LITERAL, {TextParamText(PARAM_STR1, literal)});
    return TextAppendCodedParams(TextMakeCodedParams(GM_SK_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, whole)}),
                                 GM_SK_STRING_LITERAL, {TextParamText(PARAM_STR1, literal)});
}

float GmSkGetActivationTime(uint32_t skillId) {
    const ConstSkillData* row = Row(skillId);
    return row ? row->activation : 0.0f;
}

// ---- ranks ------------------------------------------------------------------------------------------
uint32_t GmSkGetAttributeRank(uint32_t skillId, uint32_t agentId) {
    ASSERTMSG(skillId, "skillId");
    ASSERTMSG(agentId, "agentId");
    const ConstSkillData* row = Row(skillId);
    if (!row || !agentId)
        return 0;
    if (!IsTitleSkill(*row)) {
        int32_t level = 0;
        if (row->attribute >= GM_SK_ATTRIBUTE_NONE || !s_sources->attribLevel(agentId, row->attribute, &level))
            return 0;
        return level < 0 ? 0 : (uint32_t)level;
    }
    if (s_sources->isHero(agentId))
        return 0;
    ASSERTMSG(s_sources->controlledAgent() == agentId, "CharCliAgentGetControlled() == agentId");
    const uint32_t wanted = GmSkRowTitle(*row);
    uint32_t iterator = 0;
    for (uint32_t title = s_sources->titleNext(&iterator); title != TITLE_END;
         title = s_sources->titleNext(&iterator)) {
        if (title != wanted)
            continue;
        uint32_t tier = 0, maximum = 0, flags = 0, value = 0;
        // Two lookups in sequence: the track names the current tier and the maximum, then that
        // tier supplies the value to be measured against the maximum. If either fails there is no
        // rank.
        if (!s_sources->titleTrack(title, &tier, &maximum) || !s_sources->titleTier(tier, &flags, &value))
            return 0;
        if (flags & 1) {
            LogMsgAnsi(LOG_ERROR, "GmSkHelpers: title %u names tier %u, which carries no rank", title, tier);
            return 0;
        }
        // The maximum comes with the server's title records; without one there is no rank.
        if (!maximum) {
            // A rank may be asked for again and again, so the message is limited to one per title.
            // The bound protects the array, which has exactly TITLES entries.
            if (title < TITLES && !s_zeroMaximumLogged[title]) {
                s_zeroMaximumLogged[title] = true;
                LogMsgAnsi(LOG_ERROR, "GmSkHelpers: title %u has a track maximum of 0", title);
            }
            return 0;
        }
        // Half of the maximum already reaches the top rank: with a maximum of 10000, a value of
        // 2000 gives 6, 5000 gives 15, and 8000 gives 24, cut to 15. The product is taken in 64
        // bits because value * 30 leaves 32 bits once value passes 143165576.
        const uint64_t rank = (uint64_t)value * 30 / maximum;
        return rank > 15 ? 15 : (uint32_t)rank;
    }
    return 0;
}

// ---- availability -----------------------------------------------------------------------------------
bool GmSkIsAvailable(uint32_t skillId) {
    if (!skillId)
        return true;
    const ConstSkillData* row = Row(skillId);
    if (!row)
        return false;
    const uint32_t mission = s_sources->missionId();
    const ConstMissionClientData* map = s_sources->missionRow(mission);
    // A mission without client data skips both map limits rather than refusing the skill.
    if (map) {
        if ((row->flags & (SKILLFLAG_LIMITED | SKILLFLAG_MAP_REFUSED)) && (map->flags & GM_SK_MAP_FLAG_RESTRICTED))
            return false;
        if ((row->flags & SKILLFLAG_ELITE) && map->type == 1 && map->figure13 != 20)
            return false;
    }
    if (ConstSealedDeckIsMap2(mission))
        return true;
    const uint32_t seed = s_sources->prefValue(GM_SK_PREF_VALUE_DECK_SEED);
    if (!ConstSealedDeckIsMap(mission) || !seed)
        return true;
    // From here on a linked skill is judged by the skill it links to, so row is replaced too:
    // elite and profession must come from the same skill that is looked up in the deck. A link of
    // 0 or one past the table is ignored and the skill is judged as itself.
    uint32_t judged = skillId;
    if ((row->flags & SKILLFLAG_LINKED) && row->linkedSkill < SKILLS && row->linkedSkill) {
        judged = row->linkedSkill;
        row = Row(judged);
        if (!row)
            return false;
    }
    const bool elite = row->flags & SKILLFLAG_ELITE;
    if (elite && row->profession != s_sources->primaryProfession(s_sources->controlledAgent()))
        return false;
    // The deck is tried under the skill's own profession and then under profession 0; being in
    // either is enough.
    return ConstSealedDeckBuild(judged, seed, row->profession, elite) || ConstSealedDeckBuild(judged, seed, 0, elite);
}

// ---- hot keys -----------------------------------------------------------------------------------------
bool GmSkTargetIsValid(uint32_t targetKind, uint32_t agentId) {
    if (!agentId || !s_sources->agentValid(agentId))
        return false;
    if (targetKind >= GM_SK_TARGET_KINDS)
        return true;
    const TargetRule& rule = s_targetRules[targetKind];
    if (agentId == s_sources->controlledAgent())
        return rule.self;
    const uint32_t allegiance = s_sources->allegiance(agentId);
    if (allegiance == NOT_A_CHARACTER)
        return false;
    return allegiance == ALLEGIANCE_HOSTILE ? rule.enemy : rule.ally;
}

// Tries targets in the order manual, user, automatic, and takes the first that suits the skill's
// target kind. With kind 2 and a hostile manual target, the skill goes to the user. With kind 3
// and an ally selected, it goes to a hostile automatic target if there is one. An empty hot key
// returns 0 without sending a use.
uint32_t GmSkUseHotKey(uint32_t agentId, uint32_t hotKey) {
    ASSERTMSG(agentId, "agentId");
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERTMSG(s_sources->controlledAgent() == agentId, "CharCliAgentGetControlled() == agentId");
    if (!agentId || hotKey >= CHAR_SKILL_HOTKEYS)
        return CHAR_REQUEST_ERR_NO_SKILL;
    uint32_t skill = 0;
    if (!s_sources->hotKeySkill(agentId, hotKey, &skill) || !skill)
        return 0;
    if (skill >= SKILLS) {
        LogMsgAnsi(LOG_ERROR, "GmSkHelpers: hot key %u of agent %u holds skill %u, past the skill table", hotKey,
                   agentId, skill);
        return 0;
    }
    const ConstSkillData* row = Row(skill);
    if (!row)
        return 0;
    const uint32_t callFlag = s_sources->callKeyDown() ? 1 : 0;
    const uint32_t kind = GmSkRowTargetKind(*row);
    if (kind == GM_SK_TARGET_NONE)
        return s_sources->useSkill(agentId, hotKey, 0, callFlag);
    // A target that is no longer a valid agent is treated as no target, so its stale id can never
    // be sent in the last call below.
    uint32_t manual = s_sources->manualTarget();
    if (manual && !s_sources->agentValid(manual))
        manual = 0;
    if (!manual || !GmSkTargetIsValid(kind, manual)) {
        if (GmSkTargetIsValid(kind, agentId))
            return s_sources->useSkill(agentId, hotKey, agentId, callFlag);
        uint32_t automatic = s_sources->autoTarget();
        if (automatic && !s_sources->agentValid(automatic))
            automatic = 0;
        if (automatic && GmSkTargetIsValid(kind, automatic)) {
            // The manual target moves to the agent the skill was used on, whatever the use
            // returned, and the caller still gets the result of the use.
            const uint32_t result = s_sources->useSkill(agentId, hotKey, automatic, callFlag);
            s_sources->setManualTarget(automatic);
            return result;
        }
    }
    // The server judges a target the client cannot.
    return s_sources->useSkill(agentId, hotKey, manual, callFlag);
}

// Id 0 means no skill, so it gives null without asking the table; Row alone would look up entry 0.
const ConstSkillData* GmSkGetRow(uint32_t skillId) {
    return skillId ? Row(skillId) : nullptr;
}

uint32_t GmSkGetPrefFlag(uint32_t pref) {
    return s_sources->prefFlag(pref);
}

// Null restores the real table. The log flags are cleared as well, so a zero maximum already
// logged under the previous table is logged again under the new one.
void GmSkSetSourcesForTests(const GmSkSources* sources) {
    s_sources = sources ? sources : &s_realSources;
    for (bool& logged : s_zeroMaximumLogged)
        logged = false;
}

const GmSkSources& GmSkRealSources() {
    return s_realSources;
}
