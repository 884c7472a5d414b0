// GmTipSkill: the skill tooltip (see GmTipSkill.h).
#include "Game/Ui/Game/GmTipSkill.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/Controls/GmCtlSkStat.h"
#include "Game/Ui/Game/GmSkHelpers.h"

#include <cmath>
#include <new>

namespace GmTipSkillLocal {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t STRING_HINT_BREAK = 7, STRING_HINT_DISABLE = 54515, STRING_HINT_ENABLE = 56680;
constexpr uint32_t UI_MSG_ATTRIBUTE = 0x10000030, UI_MSG_TITLE = 0x10000065, UI_MSG_PREF = 0x1000013f;
// A skill row with exactly this value at rank 0 of scale pair 0 gets the upkeep control. HasStat
// compares it for equality and does not use it as a number.
constexpr uint32_t UPKEEP_MARK = 0x20000;
// HasStat treats this recharge like 0: the tooltip shows no recharge control for it.
constexpr uint32_t RECHARGE_NEVER = 0x7FFFFFFF;
constexpr float STAT_ROW_OVERLAP = 4, DESCRIPTION_GAP = 5, NAME_GAP = 2, DESCRIPTION_MIN_WIDTH = 200;
constexpr float UNBOUNDED = 10000;

// Right to left along the top.
const uint32_t kStatOrder[] = {GM_CTL_SK_STAT_RECHARGE, GM_CTL_SK_STAT_ACTIVATION, GM_CTL_SK_STAT_ADRENALINE,
                               GM_CTL_SK_STAT_ENERGY,   GM_CTL_SK_STAT_BYTE,       GM_CTL_SK_STAT_SACRIFICE,
                               GM_CTL_SK_STAT_UPKEEP};

// One per tooltip frame, allocated on FRAME_MSG_CREATE, kept in the frame's param slot and deleted
// on FRAME_MSG_DESTROY. The create record is held by value because later refreshes rebuild the
// description from it.
struct Record {
    uint32_t frameId;
    TipSkillMsgCreate create;
};

const ConstSkillData* Row(uint32_t skill) {
    return GmSkGetRow(skill);
}

// Decides from the skill row alone whether a stat control is created; a type without a case yields
// false and so gets no control.
bool HasStat(const ConstSkillData& row, uint32_t type) {
    switch (type) {
        case GM_CTL_SK_STAT_ADRENALINE:
            return row.adrenaline != 0;
        case GM_CTL_SK_STAT_ENERGY: {
            // The column is looked up through ConstSkillGetEnergy, and a null answer counts as no
            // energy cost.
            const int32_t* energy = ConstSkillGetEnergy(row.energy);
            return energy && *energy != 0;
        }
        case GM_CTL_SK_STAT_SACRIFICE:
            return row.healthSacrifice != 0;
        case GM_CTL_SK_STAT_BYTE:
            // Both conditions must hold: nonzero displayBits without flag 0x1 show nothing.
            return row.displayBits != 0 && (row.flags & 0x1);
        case GM_CTL_SK_STAT_RECHARGE:
            return row.recharge != 0 && row.recharge != RECHARGE_NEVER;
        case GM_CTL_SK_STAT_ACTIVATION:
            return row.activation != 0;
        case GM_CTL_SK_STAT_UPKEEP: {
            int32_t a0 = 0, a15 = 0;
            GmSkRowScalePair(row, 0, &a0, &a15);
            return a0 == (int32_t)UPKEEP_MARK;
        }
        default:
            return false;
    }
}

// The name of the first key bound to the toggle command, else the command's own name.
const char16_t* ToggleKeyName(TArray<char16_t>* buffer) {
    unsigned index = 0;
    uint32_t key = 0;
    // With no key bound, the command's own number is passed to ConstKeyGetName in place of a key;
    // if that gives null as well, the fallback string is used.
    const char16_t* name = FrameEnumKeyMapping(GM_TIP_SKILL_KEY_TOGGLE_AI, &index, &key)
                               ? ConstKeyGetName(key)
                               : ConstKeyGetName(GM_TIP_SKILL_KEY_TOGGLE_AI);
    ArrayClear(buffer);
    return TextAppendCodedStringInto(buffer, name ? name : TextMakeCoded(GM_SK_STRING_FALLBACK));
}

// Rebuilds the whole text from the stored create record, so the initial fill and each refresh take
// the same path. Does nothing while the description child does not exist.
void SetDescription(const Record* r) {
    if (const uint32_t child = FrameGetChild(r->frameId, GM_TIP_SKILL_CHILD_DESCRIPTION)) {
        TArray<char16_t> text;
        GmTipSkillDescription(r->create, &text);
        CtlTextMlSetCodedText(child, text.Data());
    }
}

// Copies the parameters, builds the children, fills the description and subscribes to what can
// change it. With a null create the record stays zeroed and the frame gets no children or
// subscriptions.
void Create(Record* r, const TipSkillMsgCreate* create) {
    ASSERTMSG(create, "msg.createParam");
    if (!create)
        return;
    r->create = *create;
    ASSERTMSG(r->create.m_skillId, "m_skillId");
    const ConstSkillData* row = Row(r->create.m_skillId);
    // A skill without a row still gets a tooltip: no stat controls, and the fallback string as its
    // name.
    if (row) {
        uint32_t stats[7];
        const unsigned count = GmTipSkillStats(*row, stats);
        for (unsigned i = 0; i < count; ++i) {
            GmCtlSkStatCreate stat = {r->create.m_skillId, stats[i]};
            // The stat type doubles as the child code, which is how StatRow and Layout find the
            // control again. Stat types must therefore stay distinct from the name and description
            // codes, 12 and 11.
            if (const uint32_t child =
                    FrameCreate(r->frameId, CHILD_STYLES, (int32_t)stats[i], GmCtlSkStatProc, &stat, nullptr))
                FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
        }
    }
    const uint32_t name = FrameCreate(r->frameId, CHILD_STYLES, GM_TIP_SKILL_CHILD_NAME, CtlTextMlProc,
                                      (void*)TextMakeCoded(row ? row->text[0] : GM_SK_STRING_FALLBACK), nullptr);
    if (name)
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    if (const uint32_t description =
            FrameCreate(r->frameId, CHILD_STYLES, GM_TIP_SKILL_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr))
        FrameSetMouseFlags(description, 0, 0xFFFFFFFF);
    // The description child was created without text, so this has to come after its creation.
    SetDescription(r);
    // Only this mode looks up the agent's rank; a given rank or the whole range does not change
    // with the agent's attributes or titles.
    if (r->create.m_powerType == TipSkillMsgCreate::POWER_AGENT_RANK) {
        FrameSubscribe(r->frameId, UI_MSG_ATTRIBUTE);
        FrameSubscribe(r->frameId, UI_MSG_TITLE);
    }
    FrameSubscribe(r->frameId, UI_MSG_PREF);
}

// A missing child measures 0 by 0, so callers can add up sizes without testing for it.
FrameVec2 Fit(uint32_t frameId, int32_t code, FrameVec2 maxDims) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child ? FrameCalcFitDims(child, maxDims) : FrameVec2{0, 0};
}

// The stat row's width and height.
FrameVec2 StatRow(uint32_t frameId) {
    FrameVec2 row = {0, 0};
    for (uint32_t type : kStatOrder) {
        const FrameVec2 d = Fit(frameId, (int32_t)type, FrameVec2{UNBOUNDED, UNBOUNDED});
        // Without this skip, an absent stat would still add the minimum width of 35.
        if (!FrameGetChild(frameId, (int32_t)type))
            continue;
        // Two controls measuring 20 and 50 wide give a row of 35 + 50 = 85.
        row.x += std::fmax(d.x, GM_TIP_SKILL_STAT_MIN_WIDTH);
        row.y = std::fmax(row.y, d.y);
    }
    return row;
}

// The description may reach 4 units into the stat row's height but not into the name's. A name 14
// high beside stats 20 high gives max(14, 16) = 16.
float HeaderHeight(float nameHeight, float statHeight) {
    return std::fmax(std::fmax(nameHeight, statHeight - STAT_ROW_OVERLAP), 0.0f);
}

// Places the stats from the right edge inwards, gives the name what is left beside them and the
// description the rest below. Vertical positions count from the bottom, so height - stats.y is the
// top row and y 0 the lower edge.
void Layout(const Record* r, float width, float height) {
    const uint32_t frameId = r->frameId;
    const FrameVec2 stats = StatRow(frameId);
    float right = width;
    for (uint32_t type : kStatOrder) {
        const uint32_t stat = FrameGetChild(frameId, (int32_t)type);
        if (!stat)
            continue;
        const FrameVec2 d = FrameCalcFitDims(stat, FrameVec2{UNBOUNDED, UNBOUNDED});
        const float w = std::fmax(d.x, GM_TIP_SKILL_STAT_MIN_WIDTH);
        // At width 300 with two controls of 35, the first in kStatOrder starts at 265 and the
        // second at 230, which leaves 230 for the name.
        right -= w;
        FrameMove(stat, FrameVec2{right, height - stats.y}, FrameVec2{w, stats.y});
    }
    const FrameVec2 name = Fit(frameId, GM_TIP_SKILL_CHILD_NAME, FrameVec2{std::fmax(right, 0.0f), UNBOUNDED});
    if (const uint32_t child = FrameGetChild(frameId, GM_TIP_SKILL_CHILD_NAME))
        FrameMove(child, FrameVec2{0, height - name.y}, name);
    // With height 120, a name 14 high and stats 20 high, the header is 16 and the description gets
    // 120 - 16 - 5 = 99.
    const float top = height - HeaderHeight(name.y, stats.y) - DESCRIPTION_GAP;
    if (const uint32_t child = FrameGetChild(frameId, GM_TIP_SKILL_CHILD_DESCRIPTION))
        FrameMove(child, FrameVec2{0, 0}, FrameVec2{width, std::fmax(top, 0.0f)});
}

// Must use the same stat widths, header height and gap as Layout; otherwise the description would
// get a different height from the one measured here.
FrameVec2 DesiredSize(const Record* r) {
    const uint32_t frameId = r->frameId;
    const FrameVec2 stats = StatRow(frameId);
    const FrameVec2 name = Fit(frameId, GM_TIP_SKILL_CHILD_NAME, FrameVec2{UNBOUNDED, UNBOUNDED});
    float width = name.x + NAME_GAP + stats.x;
    // A name of 80, the gap of 2 and stats of 70 give 152. A description that measures 180 widens
    // this to 180, while one of 120 leaves it at 152. From 200 upwards the description no longer
    // affects the width.
    if (width < DESCRIPTION_MIN_WIDTH)
        width = std::fmax(width,
                          Fit(frameId, GM_TIP_SKILL_CHILD_DESCRIPTION, FrameVec2{DESCRIPTION_MIN_WIDTH, UNBOUNDED}).x);
    // Measured again at the final width, because the height depends on where the lines wrap.
    const FrameVec2 description = Fit(frameId, GM_TIP_SKILL_CHILD_DESCRIPTION, FrameVec2{width, UNBOUNDED});
    return FrameVec2{width, HeaderHeight(name.y, stats.y) + DESCRIPTION_GAP + description.y};
}

// Filters the subscribed messages down to those that can change this tooltip's text. A message
// without a payload is ignored.
bool NeedsRefresh(const Record* r, uint32_t msgId, const void* msg) {
    const uint32_t* words = (const uint32_t*)msg;
    if (!words)
        return false;
    const ConstSkillData* row = Row(r->create.m_skillId);
    switch (msgId) {
        case UI_MSG_ATTRIBUTE:
            // The first word is the agent and the second the attribute; both must match, so
            // another agent's change or another attribute of the same agent causes no rebuild.
            return row && words[0] == r->create.m_agentId && words[1] == row->attribute;
        case UI_MSG_TITLE:
            return row && words[0] == GmSkRowTitle(*row);
        case UI_MSG_PREF:
            return words[0] == GM_SK_PREF_FLAG_CONCISE;
        default:
            return false;
    }
}

} // namespace GmTipSkillLocal

using namespace GmTipSkillLocal;

// Each type in kStatOrder is written at most once, so seven slots are enough; a longer kStatOrder
// needs larger arrays here and in Create. A row with only recharge and energy yields those two in
// that order and returns 2.
unsigned GmTipSkillStats(const ConstSkillData& row, uint32_t stats[7]) {
    unsigned n = 0;
    for (uint32_t type : kStatOrder)
        if (HasStat(row, type))
            stats[n++] = type;
    return n;
}

void GmTipSkillDescription(const TipSkillMsgCreate& create, TArray<char16_t>* out) {
    TArray<char16_t>& text = *out;
    ArrayClear(&text);
    const uint32_t skill = create.m_skillId;
    const char16_t* description = nullptr;
    switch (create.m_powerType) {
        case TipSkillMsgCreate::POWER_AGENT_RANK:
            // The rank is looked up at each call, which is how a refresh after an attribute or
            // title message picks up the new numbers.
            description = GmSkGetDescriptionAtRank(skill, GmSkGetAttributeRank(skill, create.m_agentId));
            break;
        case TipSkillMsgCreate::POWER_RANGE:
            description = GmSkGetDescription(skill);
            break;
        case TipSkillMsgCreate::POWER_GIVEN_RANK:
            description = GmSkGetDescriptionAtRank(skill, create.m_rank);
            break;
        default:
            // An unknown power type is asserted, then handled like a given rank.
            ASSERTMSG(false, "No valid case for switch variable 'm_powerType'");
            description = GmSkGetDescriptionAtRank(skill, create.m_rank);
            break;
    }
    TextAppendCodedStringInto(&text, description ? description : TextMakeCoded(GM_SK_STRING_FALLBACK));
    const uint32_t flags = create.m_tipSkillFlags;
    // The two hints exclude each other. If both flags get past the assertion, the test order below
    // picks the disable hint.
    ASSERTMSG(!((flags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT) &&
                (flags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)),
              "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
    uint32_t hint = 0;
    if (flags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT)
        hint = STRING_HINT_DISABLE;
    else if (flags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)
        hint = STRING_HINT_ENABLE;
    if (hint) {
        TArray<char16_t> key;
        ToggleKeyName(&key);
        TextAppendCodedInto(&text, STRING_HINT_BREAK);
        // The key name goes in as a coded parameter, so its buffer must live until this call has
        // returned.
        TextAppendCodedIntoParams(&text, hint, {TextParamCoded(PARAM_SEG1, key.Data())});
    }
}

int32_t GmTipSkillProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the param slot is read, since a class query needs no record.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
        return 0;
    }
    Record* r = hdr->param ? (Record*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            r = new (std::nothrow) Record{hdr->frameId, {}};
            if (!r)
                return -1;
            *hdr->param = r;
            // The message holds a pointer to the create parameter, hence the extra dereference.
            Create(r, msg ? *(const TipSkillMsgCreate* const*)msg : nullptr);
            break;
        }
        // The slot is cleared after the delete so that a later message finds null instead of the
        // freed record. The base class still gets the message.
        case FRAME_MSG_DESTROY:
            delete r;
            if (hdr->param)
                *hdr->param = nullptr;
            break;
        case FRAME_MSG_SIZE:
            if (r && msg)
                Layout(r, ((const FrameMsgSize*)msg)->width, ((const FrameMsgSize*)msg)->height);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (r && calc && calc->answer) {
                *calc->answer = DesiredSize(r);
                // Returning here keeps the base class from replacing the computed size.
                return 1;
            }
            break;
        }
        case UI_MSG_ATTRIBUTE:
        case UI_MSG_TITLE:
        case UI_MSG_PREF:
            // These messages end here whether or not the text was rebuilt; they are not passed to
            // the base class.
            if (r && NeedsRefresh(r, hdr->msgId, msg))
                SetDescription(r);
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
