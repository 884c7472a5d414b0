// GmCharStat: the attribute tooltip and the character stat text (see GmCharStat.h).
//
// Attribute records and statistics come from the server: a negative value shows as 0
// where the rank line shows it, every other number goes into the texts as it came. The
// attribute and statistic numbers come from the windows that host these frames, so a
// number out of range is a broken guard.
#include "Game/Ui/Game/GmCharStat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlStat.h"

#include <algorithm>

namespace {

// Builds the coded texts for one attribute or one statistic and shows them in two frames that each
// fill themselves with a single child control. Each frame creates that child under code
// kGmStatChild, fills it once, and then subscribes to the character client's messages. A message
// goes through OnClassMessage to the instance in the header's param slot, which checks that it
// concerns its own agent, attribute or statistic before it reads the client again. The frames keep
// no copy of the values, so the texts reflect the client's state at the moment they are built.
constexpr uint32_t kGmStatChildStyles = (uint32_t)FRAME_STYLE_FILL_PARENT | (uint32_t)FRAME_STYLE_PARENT_RESIZE;
constexpr int32_t kGmStatChild = 0;

// The separator goes between sections only: never before the first.
const char16_t* AppendSeparator(const char16_t* text) {
    // An empty text comes back unchanged, so the caller that appends the first section gets no
    // leading gap.
    if (!TextCodedLen(text))
        return text;
    text = TextAppendCoded(text, GM_ATTRIB_TEXT_SEPARATOR);
    return TextAppendCoded(text, GM_ATTRIB_TEXT_SEPARATOR);
}

// Attribute tooltip frame. It keeps only the agent and attribute; the sections to show are read
// from the frame's styles at each rebuild.
class CGmTipCharAttribFrame final : public CUiFrame {
public:
    // Returning true means the message was handled here and *answer holds the reply; false leaves
    // it to the caller.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
            *answer = 0;
            return true;
        }
        if (hdr->msgId != UI_MSG_ATTRIB_POINTS && hdr->msgId != UI_MSG_ATTRIB_CHANGED)
            return false;
        // The slot holds a CUiFrame pointer, so the cast goes through that base first and then
        // down to this class. An empty slot skips the instance but still produces an answer.
        if (hdr->param && *hdr->param)
            static_cast<CGmTipCharAttribFrame*>((CUiFrame*)*hdr->param)->OnAttribMessage(hdr->msgId, msg);
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void* record) override {
        // The record points at the create parameter, which is itself a pointer to the
        // GmTipCharAttribCreate, hence the double dereference.
        const GmTipCharAttribCreate* create = record ? *(const GmTipCharAttribCreate* const*)record : nullptr;
        ASSERTMSG(create, "data.createParam");
        if (create) {
            m_agent = create->agent;
            m_attrib = create->attribute;
        }
        ASSERTMSG(m_attrib < (unsigned)CHAR_ATTRIBS, "m_attrib < (unsigned)CHAR_ATTRIBS");
        // The child has to exist before Rebuild, which finds it by code and does nothing without
        // it.
        const uint32_t text = FrameCreate(m_frameId, kGmStatChildStyles, kGmStatChild, CtlTextMlProc, nullptr, nullptr);
        if (text)
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        Rebuild();
        FrameSubscribe(m_frameId, UI_MSG_ATTRIB_POINTS);
        FrameSubscribe(m_frameId, UI_MSG_ATTRIB_CHANGED);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        const uint32_t text = FrameGetChild(m_frameId, kGmStatChild);
        if (!calc || !calc->answer || !text)
            return;
        // A width of zero or less counts as no limit given: 250 stays 250, while 600 and 0 both
        // give 400.
        const float width =
            calc->maxDims.x > 0 ? std::min(calc->maxDims.x, GM_TIP_ATTRIB_MAX_WIDTH) : GM_TIP_ATTRIB_MAX_WIDTH;
        FrameVec2 fit = FrameCalcFitDims(text, FrameVec2{width, calc->maxDims.y});
        // The measured width is clamped again, so the answer stays within the limit even if the
        // child reports more.
        fit.x = std::min(fit.x, width);
        *calc->answer = fit;
    }

private:
    void OnAttribMessage(uint32_t msgId, const void* msg) {
        // Both messages begin with the agent, so the first word can be compared before the message
        // kind is known.
        const uint32_t* words = (const uint32_t*)msg;
        if (!words || words[0] != m_agent)
            return;
        // A change names one attribute record and is ignored for other attributes. A points
        // message carries on to Rebuild, because the increase section compares the available
        // points with the cost.
        if (msgId == UI_MSG_ATTRIB_CHANGED) {
            const CharCliAttribChanged* changed = (const CharCliAttribChanged*)msg;
            if (!changed->record || changed->record->id != m_attrib)
                return;
        }
        Rebuild();
    }

    void Rebuild() {
        if (const uint32_t text = FrameGetChild(m_frameId, kGmStatChild))
            CtlTextMlSetCodedText(text, GmTipCharAttribText(m_agent, m_attrib, FrameTestStyles(m_frameId, GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_DECREASE | GM_TIP_ATTRIB_INCREASE)));
    }

    uint32_t m_agent = 0;
    // Starts out of range, so a frame created without a record trips the assertion in OnCreate and
    // shows the unnamed text.
    uint32_t m_attrib = CHAR_ATTRIBS;
};

// The stat tooltip's content: its text, its refresh test and its one subscription.
class CGmCharStatTip final : public UiTipContent {
public:
    explicit CGmCharStatTip(uint32_t stat) : m_stat(stat) {}
    const char16_t* GetCodedText() override { return GmCharStatTipText(m_stat); }
    bool FilterMessage(const FrameMsgHdr* hdr, void* msg, void*) override {
        // Only the text of statistic 13 contains live numbers; the others are fixed strings and
        // need no refresh.
        if (hdr->msgId != UI_MSG_CHAR_STAT_CHANGED || m_stat != 13)
            return false;
        // The message argument is the statistic number itself, not an address. Both 13 and 14
        // count, since the text prints 14 and the difference between them.
        const uint32_t changed = (uint32_t)(uintptr_t)msg;
        return changed == 13 || changed == 14;
    }
    TArray<uint32_t>* GetMessageIds() override {
        TArray<uint32_t>* ids = new TArray<uint32_t>(64);
        ArrayAdd(ids, (uint32_t)UI_MSG_CHAR_STAT_CHANGED);
        return ids;
    }

private:
    uint32_t m_stat;
};

class CGmCharStatFrame final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId != UI_MSG_CHAR_STAT_CHANGED)
            return false;
        if (hdr->param && *hdr->param)
            static_cast<CGmCharStatFrame*>((CUiFrame*)*hdr->param)->OnStatChanged((uint32_t)(uintptr_t)msg);
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void* record) override {
        // Here the create parameter slot holds the statistic number directly, unlike the attribute
        // tooltip's pointer. A null record gives CHAR_STATS, which fails the assertion.
        m_charStat = record ? (uint32_t)(uintptr_t) * (void* const*)record : CHAR_STATS;
        ASSERTMSG(m_charStat < CHAR_STATS, "m_charStat < CHAR_STATS");
        const uint32_t stat = FrameCreate(m_frameId, kGmStatChildStyles, kGmStatChild, UiCtlStatProc, nullptr, nullptr);
        // Without the child there is nothing to label or update, so the frame is not subscribed
        // either.
        if (!stat)
            return;
        FrameSendMessage(stat, UI_STAT_MSG_SET_LABEL, (void*)TextMakeCoded(NameText(m_charStat)), nullptr);
        GmCharStatTipRecord tip = {{GmCharStatTipCreate}, m_charStat};
        FrameSetTooltip(stat, 0, UiTipFactoryProc, &tip, sizeof(tip));
        SetValue();
        FrameSubscribe(m_frameId, UI_MSG_CHAR_STAT_CHANGED);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        const uint32_t stat = FrameGetChild(m_frameId, kGmStatChild);
        if (calc && calc->answer && stat)
            *calc->answer = FrameCalcFitDims(stat, calc->maxDims);
    }

private:
    static uint32_t NameText(uint32_t stat) {
        switch (stat) {
            case 9:
                return GM_CHAR_STAT_TEXT_NAME_9;
            case 13:
                return GM_CHAR_STAT_TEXT_NAME_13;
            default:
                LogMsgAnsi(LOG_ERROR, "GmCharStat has no name for stat %u.", stat);
                return GM_CHAR_STAT_TEXT_UNNAMED;
        }
    }
    void SetValue() {
        // The number travels in the pointer argument. Going through int32_t and intptr_t keeps the
        // sign, so -5 arrives as -5 on a 64-bit build too.
        if (const uint32_t stat = FrameGetChild(m_frameId, kGmStatChild))
            FrameSendMessage(stat, UI_STAT_MSG_SET_NUMBER, (void*)(intptr_t)(int32_t)CharCliStatGet(m_charStat),
                             nullptr);
    }
    void OnStatChanged(uint32_t changed) {
        if (changed == m_charStat)
            SetValue();
    }

    uint32_t m_charStat = CHAR_STATS;
};

} // namespace

const char16_t* GmTipCharAttribText(uint32_t agent, uint32_t attribute, uint32_t styles) {
    // Checked before the attribute's name and description are looked up by this number.
    if (attribute >= CHAR_ATTRIBS)
        return TextMakeCoded(GM_CHAR_STAT_TEXT_UNNAMED);
    // If the client has no record, the texts are built from zeros instead of failing.
    CharCliAttrib state = {attribute, 0, 0, 0, 0};
    if (const CharCliAttrib* record = CharCliAttribGet(agent, attribute))
        state = *record;
    const char16_t* name = TextMakeCoded(ConstAttribGet(attribute));
    const uint32_t rank = state.baseValue;
    const int32_t value = (int32_t)state.value;
    const char16_t* text = u""; // an empty coded string
    if (styles & GM_TIP_ATTRIB_RANK) {
        // The choice compares the raw value, while the text gets it clamped: rank 9 and value 11
        // give the bonus text with 9 and 11, rank 3 and value -1 give the bonus text with 3 and 0.
        const uint32_t id = state.value == rank ? GM_ATTRIB_TEXT_RANK : GM_ATTRIB_TEXT_RANK_BONUS;
        text = TextAppendCodedParams(text, id,
                                     {TextParamNumber(1, rank), TextParamNumber(2, (uint32_t)std::max(value, 0)),
                                      TextParamCoded(10, name)});
    }
    if (styles & GM_TIP_ATTRIB_DECREASE) {
        text = AppendSeparator(text);
        text = TextAppendCodedParams(text, GM_ATTRIB_TEXT_DECREASE,
                                     {TextParamNumber(1, state.cost), TextParamNumber(2, rank),
                                      TextParamNumber(3, rank - 1), TextParamCoded(10, name)});
        // The extra sentence appears only while a map is loaded and status flag 0 is clear.
        if (MissionCliGetMap() && !MissionCliIsStatusFlag0())
            text = TextAppendCoded(text, GM_ATTRIB_TEXT_DECREASE_FIELD);
    }
    if (styles & GM_TIP_ATTRIB_INCREASE) {
        text = AppendSeparator(text);
        text = TextAppendCodedParams(text, GM_ATTRIB_TEXT_INCREASE,
                                     {TextParamNumber(1, state.nextCost), TextParamNumber(2, rank),
                                      TextParamNumber(3, rank + 1), TextParamCoded(10, name)});
        const uint32_t points = CharCliAttribGetPointsAvailable(agent);
        // The comparison comes first because the subtraction is unsigned: a cost of 7 with 5
        // points reports 2 missing, and 5 or fewer adds nothing.
        if (points < state.nextCost)
            text = TextAppendCodedParams(text, GM_ATTRIB_TEXT_SHORT,
                                         {TextParamCoded(10, name), TextParamNumber(1, state.nextCost - points)});
    }
    // With no section style set, the tooltip is the plain description: name, one separator,
    // description.
    if (!(styles & (GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_DECREASE | GM_TIP_ATTRIB_INCREASE))) {
        text = TextConcatCoded(text, name);
        text = TextAppendCoded(text, GM_ATTRIB_TEXT_SEPARATOR);
        text = TextAppendCoded(text, ConstAttribGetDescription(attribute));
    }
    return text;
}

const char16_t* GmCharStatTipText(uint32_t stat) {
    switch (stat) {
        case 9:
            return TextMakeCoded(GM_CHAR_STAT_TEXT_TIP_9);
        case 13: {
            const uint32_t s13 = CharCliStatGet(13), s14 = CharCliStatGet(14);
            // With statistic 13 at 3 and 14 at 10, the parameters are 7 and 10.
            return TextMakeCodedParams(GM_CHAR_STAT_TEXT_TIP_13,
                                       {TextParamNumber(1, s14 - s13), TextParamNumber(2, s14)});
        }
        default:
            return TextMakeCoded(GM_CHAR_STAT_TEXT_UNNAMED);
    }
}

UiTipContent* GmCharStatTipCreate(const void* record) {
    const GmCharStatTipRecord* tip = (const GmCharStatTipRecord*)record;
    // A null record gives CHAR_STATS, for which GmCharStatTipText returns the unnamed text.
    return new CGmCharStatTip(tip ? tip->stat : CHAR_STATS);
}

int32_t GmTipCharAttribProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmTipCharAttribFrame>(hdr, msg, result);
}

int32_t GmCharStatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CGmCharStatFrame>(hdr, msg, result);
}
