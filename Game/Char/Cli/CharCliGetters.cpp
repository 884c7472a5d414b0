// CharCliGetters: what the windows read of the character client beside the stores'
// own getters: the account-name record, stats and their visibility, factions, the
// server's plain values and lists, titles and title tiers with their rank texts, the
// controlled character's object, and the search of player skills by chapter and
// profession.
//
// Every getter answers its empty value (0, null, false) when there is no character
// context or the record asked for does not exist; the arguments that only our own
// windows choose (a stat, a visibility bit, a rotation) are checked by assertion.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstSkill.h"

#include <cmath>

namespace {

constexpr uint32_t kRankDecimalString = 33145; // {1: whole part, 2: tenths}
constexpr uint32_t kRankNumberString = 4;      // {1: number}
constexpr uint32_t kTierWithRankString = 33146; // {10: tier name, 11: rank}
// Marks the end of the title enumeration. It cannot be 0, because 0 is a valid title index.
constexpr uint32_t kTitleEnd = 0xFFFFFFFF;

// Folds two cases into one null: no context, and a context without a controlled character, as
// after CharCliReset. The callers below therefore need a single test.
CCharCliChar* Controlled() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->playerControlledChar : nullptr;
}

} // namespace

// ---- account name, stats, factions, plain values ------------------------------------------------

const CharCliAcctName* CharCliGetAcctNameData() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->acctNameData : nullptr;
}

// Reads one bit of the player flags: with flags 6 (binary 110), bit 1 answers 1 and bit 0 answers
// 0. The range is tested again after the assertion, so an index that gets past it yields 0 instead
// of an oversized shift.
uint32_t CharCliStatsVisible(uint32_t vis) {
    ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    const CharCliContext* c = CharCliGetContext();
    return c && vis < CHAR_STATS_VIS ? (c->playerFlags >> vis) & 1 : 0;
}

uint32_t CharCliGetPlayerFlags() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->playerFlags : 0;
}

namespace {
// The index is not checked; the four getters below pass only 0 to 3.
uint32_t Faction(unsigned word) {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->faction[word] : 0;
}
} // namespace

uint32_t CharCliFactionGet0() {
    return Faction(0);
}
uint32_t CharCliFactionGet1() {
    return Faction(1);
}
uint32_t CharCliFactionGet2() {
    return Faction(2);
}
uint32_t CharCliFactionGet3() {
    return Faction(3);
}

// Compares stats 1 and 3, not the faction words. Equal values answer 4, a greater stat 3 answers 1
// and a greater stat 1 answers 0, so 0 here is a real result and not an empty one.
uint32_t CharCliFactionCompare() {
    const uint32_t first = CharCliStatGet(1), third = CharCliStatGet(3);
    if (first == third)
        return 4;
    return third > first ? 1 : 0;
}

uint32_t CharCliGetServerUiValue() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->serverUiValue : 0;
}

uint32_t CharCliGetFormationMode() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->formationMode : 0;
}

// The text belongs to the context and is freed at the next reset, so a caller that needs it longer
// must copy it.
const char16_t* CharCliGetControlledName() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->controlledCharName : nullptr;
}

uint32_t CharCliGetLastEvent64Agent() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->lastEvent64Agent : 0;
}

uint32_t CharCliGetEffectsBarValue0() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->effectsBarValue[0] : 0;
}

uint32_t CharCliGetEffectsBarValue1() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->effectsBarValue[1] : 0;
}

// ---- the server's lists ---------------------------------------------------------------------------

uint32_t CharCliTextValueEnum(uint32_t* iterator, const char16_t** text, uint32_t* value) {
    // The iterator is the index of the next entry, so a walk starts at 0. At the end both outputs
    // are emptied and the iterator stays put, so further calls keep answering 0.
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->textValueList.Count()) {
        *text = nullptr;
        *value = 0;
        return 0;
    }
    const CharCliTextValue& entry = c->textValueList.Data()[(*iterator)++];
    *text = entry.text;
    *value = entry.value;
    return 1;
}

// Searches from the front and answers the first match. A result of 0 can mean either no entry or a
// stored 0.
uint32_t CharCliAgentValueGet(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    if (!c)
        return 0;
    for (const CharCliAgentValue& entry : c->agentValueList)
        if (entry.agent == agent)
            return entry.value;
    return 0;
}

// ---- titles ---------------------------------------------------------------------------------------

uint32_t CharCliTitleEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    // Without a context the count is 0, which also keeps the loop from touching the null pointer.
    const uint32_t count = c ? c->titleArray.Count() : 0;
    // Titles whose words[1], the value CharCliTitleGetValue answers, is 0 are passed over. With
    // values 0, 5, 0, 7 the calls give title 1 (iterator 2), title 3 (iterator 4) and then the end
    // mark.
    for (uint32_t title = *iterator; title < count; ++title)
        if (c->titleArray.Data()[title].words[1]) {
            *iterator = title + 1;
            return title;
        }
    *iterator = count;
    return kTitleEnd;
}

// The pointer leads into the array itself. CharCliReset clears that array, so it must not be kept
// across a change of server.
const CharCliTitle* CharCliTitleGet(uint32_t title) {
    const CharCliContext* c = CharCliGetContext();
    return c && title < c->titleArray.Count() ? c->titleArray.Data() + title : nullptr;
}

const char16_t* CharCliTitleGetName(uint32_t title) {
    const CharCliTitle* record = CharCliTitleGet(title);
    return record ? record->name : nullptr;
}

const char16_t* CharCliTitleGetText(uint32_t title) {
    const CharCliTitle* record = CharCliTitleGet(title);
    return record ? record->text : nullptr;
}

uint32_t CharCliTitleGetValue(uint32_t title) {
    const CharCliTitle* record = CharCliTitleGet(title);
    return record ? record->words[1] : 0;
}

// Points at the context's own array, which the reset keeps, so it is good until the context is
// destroyed.
const TBitArray* CharCliTitleBits() {
    const CharCliContext* c = CharCliGetContext();
    return c ? &c->titleBits : nullptr;
}

// Tiers survive the reset, unlike titles, so an index may still find its tier before the next
// server has sent anything.
const CharCliTitleTier* CharCliTitleTierGet(uint32_t index) {
    const CharCliContext* c = CharCliGetContext();
    return c && index < c->titleTierArray.Count() ? c->titleTierArray.Data() + index : nullptr;
}

// Checks both the title and the word; an index of 8 or more answers 0, as a missing title does.
uint32_t CharCliTitleGetWord(uint32_t title, unsigned word) {
    const CharCliTitle* record = CharCliTitleGet(title);
    return record && word < 8 ? record->words[word] : 0;
}

// The result tells a missing tier from one whose words are both 0, since the outputs are 0 in
// either case. Both output pointers must be valid.
bool CharCliTitleTierGetWords(uint32_t index, uint32_t* flags, uint32_t* value) {
    const CharCliTitleTier* tier = CharCliTitleTierGet(index);
    *flags = tier ? tier->flags : 0;
    *value = tier ? tier->value : 0;
    return tier != nullptr;
}

const char16_t* CharCliRankText(uint32_t flags, uint32_t value) {
    // Bit 0 of the flags says the value counts tenths: 125 gives 12 and 5 as the two parts. With
    // the bit clear the same value is given as the plain number 125.
    if (flags & 1)
        return TextMakeCodedParams(kRankDecimalString,
                                   {TextParamNumber(1, value / 10), TextParamNumber(2, value % 10)});
    return TextMakeCodedParams(kRankNumberString, {TextParamNumber(1, value)});
}

const char16_t* CharCliTitleTierText(uint32_t index, uint32_t flag, uint32_t withRank) {
    const CharCliTitleTier* tier = CharCliTitleTierGet(index);
    // A tier the server named with an empty text has nothing to show.
    if (!tier || !tier->name || !*tier->name)
        return nullptr;
    // This is the tier's stored text, owned by the context, whereas the path below returns a newly
    // built one.
    if (!withRank)
        return tier->name;
    // The rank is built first because it becomes a parameter of the outer text. That text opens
    // with coded string 10 when flag is set and 11 when it is not.
    const char16_t* rank = CharCliRankText(tier->flags, tier->value);
    // The rank text lives in a scratch buffer of its own, so the next builder cannot reuse it.
    return TextAppendCodedParams(TextMakeCoded(10 + (flag ? 0 : 1)), kTierWithRankString,
                                 {TextParamCoded(10, tier->name), TextParamCoded(11, rank)});
}

// ---- the controlled character's object ----------------------------------------------------------

void CharCliControlledGetWords(float out[2]) {
    const CCharCliChar* self = Controlled();
    out[0] = self ? self->m_walkDirection[0] : 0.0f;
    out[1] = self ? self->m_walkDirection[1] : 0.0f;
}

void CharCliControlledGetFacing(float out[2]) {
    const CCharCliChar* self = Controlled();
    out[0] = self ? self->m_facing[0] : 0.0f;
    out[1] = self ? self->m_facing[1] : 0.0f;
}

void CharCliControlledSetFacing(const float direction[2]) {
    // A dead character keeps its facing, and the request is dropped without a sign to the caller.
    // CharCliControlledRotate follows the same rule.
    CCharCliChar* self = Controlled();
    if (self && !(self->m_status & CHAR_STATUS_DEAD))
        self->SetFacing(direction);
}

void CharCliControlledSetHidden(uint32_t hidden) {
    if (CCharCliChar* self = Controlled())
        self->m_flags = hidden ? self->m_flags | CCharCliChar::FLAG_HIDDEN : self->m_flags & ~CCharCliChar::FLAG_HIDDEN;
}

uint32_t CharCliControlledIsHidden() {
    const CCharCliChar* self = Controlled();
    return self && (self->m_flags & CCharCliChar::FLAG_HIDDEN) ? 1 : 0;
}

uint32_t CharCliControlledRecent() {
    const CCharCliChar* self = Controlled();
    // A time of 0 stands for no movement recorded, so it must not be taken as a moment to measure
    // from.
    if (!self || !self->m_lastMovement)
        return 0;
    // Agent time wraps; the difference says how long ago.
    const int32_t ago = (int32_t)(AgentGetTimeMs() - self->m_lastMovement);
    return ago < (int32_t)CHAR_CONTROLLED_RECENT_MS ? 1 : 0;
}

// Answers the masked bit as it stands in the flags, not reduced to 1 as CharCliControlledIsHidden
// does. Test it for nonzero.
uint32_t CharCliControlledFlag0() {
    const CCharCliChar* self = Controlled();
    return self ? self->m_flags & CCharCliChar::FLAG_TURN_SUSPENDED : 0;
}

uint32_t CharCliControlledQuery(const CharCliPoint& point) {
    CCharCliChar* self = Controlled();
    if (!self)
        return 0;
    if (self->m_status & CHAR_STATUS_DEAD)
        return ~(self->m_status >> 4);
    return self->MoveToPoint(MapPoint{point.x, point.y, point.plane, point.pathHint});
}

void CharCliControlledSet(uint32_t enable) {
    if (CCharCliChar* self = Controlled())
        self->EnableTurn(enable != 0);
}

void CharCliControlledRotate(float rotation) {
    ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    // Written as a negated range so that NaN, which fails both comparisons, is turned away along
    // with values outside -1 to 1.
    if (!(rotation >= -1.0f && rotation <= 1.0f))
        return;
    CCharCliChar* self = Controlled();
    if (self && !(self->m_status & CHAR_STATUS_DEAD))
        self->Rotate(rotation);
}

void CharCliStop() {
    if (CCharCliChar* self = Controlled())
        self->ClearMoveCommand();
}

// Needs bit 0 of the path flags and a real first point. A point with both coordinates at positive
// infinity counts as empty; one finite coordinate is enough to make it real.
bool CharCliControlledIsPathing() {
    const CCharCliChar* self = Controlled();
    return self && (self->m_pathFlags & 1) && (self->m_path[0].x != HUGE_VALF || self->m_path[0].y != HUGE_VALF);
}

// ---- skill search ---------------------------------------------------------------------------------

uint32_t CharCliSkillFind(uint32_t key, uint32_t key2, uint32_t* iterator, uint32_t* skill) {
    // The iterator holds the last skill found, so a search starts at 0 and skill 0 itself is never
    // answered. The second condition stops an iterator of 0xFFFFFFFF, whose successor wraps to 0
    // and would begin the search again.
    for (uint32_t id = *iterator + 1; id < SKILLS && *iterator < SKILLS; ++id) {
        const ConstSkillData* row = ConstSkillGet(id);
        if (row && row->playerSkill == 1 && row->chapter == key && row->profession == key2) {
            *iterator = id;
            *skill = id;
            return 1;
        }
    }
    // Nothing more matches. The iterator and the skill output keep their earlier values, so
    // callers must go by the result.
    return 0;
}
