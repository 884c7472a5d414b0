// GmCtlSkStat: the skill stat control (see GmCtlSkStat.h).
#include "Game/Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Game/Ui/UiTip.h"

#include <cmath>
#include <new>

namespace GmCtlSkStatLocal {

// Shows one figure of a skill as an icon child beside a text child. Class registration loads the
// image list that the controls share, and creation picks the icon through kInfo, formats the value
// into the text child and attaches a tooltip. The tooltip keeps only the skill and the stat type
// and formats the value again when its text is asked for. Size messages place the two children,
// and size queries add the icon and the gap to the fitted text. The Record hangs on the frame's
// param slot from create to destroy.
constexpr uint32_t CHILD_STYLES = 0x300, VALUE_STYLES = 0x88300;
constexpr int32_t VALUE_TEXT_STYLE = 1;
constexpr uint32_t ICONS = 11;
constexpr float ICON_SIDE = 16;
constexpr uint32_t STRING_PERCENT = 858, STRING_UPKEEP = 5;
constexpr uint32_t SKILL_FLAG_BYTE_SHOWN = 0x1;
constexpr uint32_t ADRENALINE_PER_STRIKE = 25;
constexpr uint32_t PERCENT_FIVE = 5;

// Indexed by stat type, so the rows must stay in the order of the GM_CTL_SK_STAT_ codes. The icon
// column follows the art instead: GM_CTL_SK_STAT_ENERGY is 3, and row 3 picks icon 1 with tip
// string 907.
const GmCtlSkStatInfo kInfo[GM_CTL_SKILL_STAT_TYPES] = {
    {8, GM_SK_STRING_FALLBACK},
    {4, 905},
    {5, 906},
    {1, 907},
    {7, 73188},
    {2, 910},
    {3, 908},
    {0, 909},
    {6, GM_SK_STRING_FALLBACK},
    {10, GM_SK_STRING_FALLBACK},
};

HFrameImageList s_iconImageList;

struct Record {
    uint32_t frameId;
    uint32_t skillId;
    uint32_t statType;
};

const ConstSkillData* Row(uint32_t skill) {
    return GmSkGetRow(skill);
}

const char16_t* Number(uint32_t value) {
    return TextMakeCodedParams(GM_SK_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, value)});
}

// Builds in two steps: the number becomes a coded string in a local array, which is then nested as
// a segment of the percent string. The array must live until the outer string is made.
const char16_t* Percent(uint32_t value) {
    TArray<char16_t> number;
    TextMakeCodedIntoParams(&number, GM_SK_STRING_NUMBER, {TextParamNumber(PARAM_NUM1, value)});
    return TextMakeCodedParams(STRING_PERCENT, {TextParamCoded(PARAM_SEG1, number.Data())});
}

// The stat tooltip's text: the type's string with the value in slot 10.
struct TipRecord {
    // Stays the first member, so that a pointer to the record serves both as a UiTipFactoryCreate
    // and, in TipCreate, as the whole TipRecord.
    UiTipFactoryCreate factory;
    uint32_t skillId;
    uint32_t statType;
};

class CTip final : public UiTipContent {
public:
    CTip(uint32_t skill, uint32_t type) : m_skill(skill), m_type(type) {}
    const char16_t* GetCodedText() override {
        const GmCtlSkStatInfo* info = GmCtlSkStatGetInfo(m_type);
        TArray<char16_t> value;
        // The value text is a scratch string of the text context, so it is copied into an array of
        // its own before the outer string is built around it.
        TextAppendCodedStringInto(&value, GmCtlSkStatValueText(m_skill, m_type));
        return TextMakeCodedParams(info ? info->tipString : GM_SK_STRING_FALLBACK,
                                   {TextParamCoded(PARAM_SEG1, value.Data())});
    }
    bool FilterMessage(const FrameMsgHdr*, void*, void*) override { return false; }
    TArray<uint32_t>* GetMessageIds() override { return nullptr; }

private:
    uint32_t m_skill, m_type;
};

// Copies skill and type into the content object, which therefore needs nothing from the record
// afterwards. The result is null for a null record or a failed allocation.
UiTipContent* TipCreate(const void* record) {
    const TipRecord* r = (const TipRecord*)record;
    ASSERTMSG(r, "!obj");
    return r ? new (std::nothrow) CTip(r->skillId, r->statType) : nullptr;
}

void ClassStart() {
    ASSERTMSG(!s_iconImageList, "!s_iconImageList");
    // A list that already exists is kept; loading over it would lose the only handle that ClassEnd
    // can close.
    if (s_iconImageList)
        return;
    char16_t path[16];
    FileIdToPath(path, GM_CTL_SK_STAT_ART);
    // The 128 x 32 art has room for 8 x 2 = 16 cells of 16 x 16; ICONS limits the list to 11 of
    // them.
    s_iconImageList =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, ImgDims{16, 16}, ImgDims{128, 32}, path, ICONS);
}

void ClassEnd() {
    HandleCloseSafe(s_iconImageList);
    s_iconImageList = nullptr;
}

void Create(Record* r, const GmCtlSkStatCreate* create) {
    r->skillId = create ? create->skillId : 0;
    // Without a create record the type becomes 10, one past the table. Past the assertion that
    // leads to image index -1 and the fallback string.
    r->statType = create ? create->statType : GM_CTL_SKILL_STAT_TYPES;
    ASSERTMSG(r->statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    const GmCtlSkStatInfo* info = GmCtlSkStatGetInfo(r->statType);
    CtlImageListImage image = {s_iconImageList, info ? info->icon : (uint32_t)-1};
    const uint32_t icon =
        FrameCreate(r->frameId, CHILD_STYLES, GM_CTL_SK_STAT_CHILD_ICON, CtlImageListProc, &image, nullptr);
    if (icon)
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    const uint32_t value = FrameCreate(r->frameId, VALUE_STYLES, GM_CTL_SK_STAT_CHILD_VALUE, CtlTextProc,
                                       (void*)GmCtlSkStatValueText(r->skillId, r->statType), nullptr);
    if (value) {
        FrameSetTextStyle(value, VALUE_TEXT_STYLE);
        // Both children give up all their mouse flags, since the tooltip belongs to the parent
        // frame and not to them.
        FrameSetMouseFlags(value, 0, 0xFFFFFFFF);
    }
    TipRecord tip = {{TipCreate}, r->skillId, r->statType};
    FrameSetTooltip(r->frameId, 0, UiTipFactoryProc, &tip, sizeof(tip));
}

// A missing value child measures 0 x 0, which leaves the icon and the gap as the control's width.
FrameVec2 ValueSize(const Record* r, FrameVec2 maxDims) {
    const uint32_t value = FrameGetChild(r->frameId, GM_CTL_SK_STAT_CHILD_VALUE);
    return value ? FrameCalcFitDims(value, maxDims) : FrameVec2{0, 0};
}

void Layout(const Record* r, float width, float height) {
    if (const uint32_t icon = FrameGetChild(r->frameId, GM_CTL_SK_STAT_CHILD_ICON))
        FrameMove(icon, FrameVec2{0, (height - ICON_SIDE) / 2}, FrameVec2{ICON_SIDE, ICON_SIDE});
    if (const uint32_t value = FrameGetChild(r->frameId, GM_CTL_SK_STAT_CHILD_VALUE)) {
        const float left = ICON_SIDE + GM_CTL_SK_STAT_GAP;
        // The value starts at 16 + 4 = 20 and takes the remaining width: 50 leaves 30. A control
        // narrower than 20 gives it 0 instead of a negative width.
        FrameMove(value, FrameVec2{left, 0}, FrameVec2{width > left ? width - left : 0, height});
    }
}

} // namespace GmCtlSkStatLocal

using namespace GmCtlSkStatLocal;

const GmCtlSkStatInfo* GmCtlSkStatGetInfo(uint32_t statType) {
    return statType < GM_CTL_SKILL_STAT_TYPES ? &kInfo[statType] : nullptr;
}

// Used for both the value child and the tooltip, so the two agree. A skill without a row gets the
// fallback string whatever the type; the five percent and the upkeep of 1 are constants that
// ignore the row's contents.
const char16_t* GmCtlSkStatValueText(uint32_t skillId, uint32_t statType) {
    const ConstSkillData* row = Row(skillId);
    if (!row)
        return TextMakeCoded(GM_SK_STRING_FALLBACK);
    switch (statType) {
        case GM_CTL_SK_STAT_ADRENALINE:
            // Rounds up to whole strikes: 100 gives 124 / 25 = 4, while 101 gives 125 / 25 = 5.
            return Number((row->adrenaline + ADRENALINE_PER_STRIKE - 1) / ADRENALINE_PER_STRIKE);
        case GM_CTL_SK_STAT_PERCENT_FIVE:
            return Percent(PERCENT_FIVE);
        case GM_CTL_SK_STAT_ENERGY: {
            // The row holds a key into the energy table, not the cost itself; a key without an
            // entry shows 0.
            const int32_t* energy = ConstSkillGetEnergy(row->energy);
            return Number(energy ? (uint32_t)*energy : 0);
        }
        case GM_CTL_SK_STAT_SACRIFICE:
            return Percent(row->healthSacrifice);
        case GM_CTL_SK_STAT_ACTIVATION:
            return GmSkFormatSeconds(row->activation);
        case GM_CTL_SK_STAT_RECHARGE:
            return Number(row->recharge);
        case GM_CTL_SK_STAT_UPKEEP:
            return TextMakeCodedParams(STRING_UPKEEP, {TextParamNumber(PARAM_NUM1, 1)});
        case GM_CTL_SK_STAT_BYTE:
            return Number(row->displayBits);
        default:
            return TextMakeCoded(GM_SK_STRING_FALLBACK);
    }
}

int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Stays null when the message has no param slot or the slot is still empty, so the size cases
    // test it before use.
    Record* r = hdr->param ? (Record*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ClassStart();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ClassEnd();
            return 0;
        case FRAME_MSG_CREATE: {
            r = new (std::nothrow) Record{hdr->frameId, 0, GM_CTL_SKILL_STAT_TYPES};
            if (!r)
                return -1;
            *hdr->param = r;
            Create(r, msg ? *(const GmCtlSkStatCreate* const*)msg : nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete r;
            // Emptying the slot keeps later messages from reaching the deleted record.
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
                // The icon and gap are added after the text is fitted: a 30 x 12 value answers 16
                // + 4 + 30 = 50 by max(16, 12) = 16.
                const FrameVec2 value = ValueSize(r, calc->maxDims);
                *calc->answer = FrameVec2{ICON_SIDE + GM_CTL_SK_STAT_GAP + value.x, std::fmax(ICON_SIDE, value.y)};
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
