// ActDlgConciseSkillTextOffer: the concise skill-text offer (see its header). The
// examples are built from the skill table's name of the example skill and the game
// view's description of it in each form. Layout runs from the top edge (frame y grows
// upward); the size query never answers narrower than 400 units, so the examples stay
// readable in a narrow parent.
#include "Game/Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>

namespace {

// Builds a dialog of two buttons, a question and two example texts, then sizes it, lays it out and
// stores the answer. The procedure routes the frame messages: creation makes the children, while
// the size query and the size message both measure them through CoFit and walk the same row table.
// A press of either button ends in CoAnswer. Nothing is cached between messages, so each
// measurement is taken afresh from the child frames.
constexpr uint32_t kCoButtonStyles = 0x20300;
constexpr uint32_t kCoQuestionStyles = 0x300;
constexpr uint32_t kCoClassStyles = 0x30;
constexpr uint32_t kCoTextConcise = 81865, kCoTextFull = 81866, kCoTextQuestion = 81867;
constexpr uint32_t kCoTextConciseExample = 81868, kCoTextFullExample = 81869;
constexpr float kCoTallest = 4096;

// concise selects the form of the description: 1 for the concise example, 0 for the full one. The
// name and the description become coded parameters inside the text textId.
const char16_t* CoExample(uint32_t textId, uint32_t concise) {
    const ConstSkillData* skill = ConstSkillGet(ACT_CONCISE_EXAMPLE_SKILL);
    const char16_t* description = GmApiSkillGetDescription(ACT_CONCISE_EXAMPLE_SKILL, concise);
    // Without a table row there is no name to read from skill->text, so a plain text parameter is
    // passed instead and the description is still shown.
    if (!skill)
        return TextMakeCodedParams(textId, {TextParamText(PARAM_STR1, u""), TextParamCoded(PARAM_SEG2, description)});
    const char16_t* name = TextMakeCoded(skill->text[0]);
    return TextMakeCodedParams(textId, {TextParamCoded(PARAM_SEG1, name), TextParamCoded(PARAM_SEG2, description)});
}

void CoCreate(uint32_t dialog) {
    FrameCreate(dialog, kCoButtonStyles, ACT_CONCISE_CHILD_BTN_CONCISE, UiCtlBtnProc, (void*)TextMakeCoded(kCoTextConcise),
                u"BtnConcise");
    FrameCreate(dialog, kCoButtonStyles, ACT_CONCISE_CHILD_BTN_FULL, UiCtlBtnProc, (void*)TextMakeCoded(kCoTextFull),
                u"BtnFull");
    FrameCreate(dialog, kCoQuestionStyles, ACT_CONCISE_CHILD_QUESTION, CtlTextMlProc,
                (void*)TextMakeCoded(kCoTextQuestion), u"Question");
    FrameCreate(dialog, kCoQuestionStyles, ACT_CONCISE_CHILD_CONCISE_EXAMPLE, CtlTextMlProc,
                (void*)CoExample(kCoTextConciseExample, 1), u"ConciseExample");
    FrameCreate(dialog, kCoQuestionStyles, ACT_CONCISE_CHILD_FULL_EXAMPLE, CtlTextMlProc,
                (void*)CoExample(kCoTextFullExample, 0), u"FullExample");
}

// Measures one child for a given width, with a height limit large enough for wrapped text. A
// missing child counts as 0 by 0, so it adds nothing to the sums of CoCalcSize.
FrameVec2 CoFit(uint32_t dialog, int32_t code, float width) {
    const uint32_t child = FrameGetChild(dialog, code);
    return child ? FrameCalcFitDims(child, FrameVec2{width, kCoTallest}) : FrameVec2{0, 0};
}

// The rows from the top: {child, gap after it in font heights, a button}.
struct CoRow {
    int32_t code;
    float gapAfter;
    bool button;
};
// The order here is the order on screen, not that of the child codes. The gaps add up to 2 + 1 + 2
// + 1 + 0 = 6 font heights, which CoCalcSize adds as a fixed number: change both together.
const CoRow s_coRows[] = {
    {ACT_CONCISE_CHILD_QUESTION, 2, false},        {ACT_CONCISE_CHILD_FULL_EXAMPLE, 1, false},
    {ACT_CONCISE_CHILD_BTN_FULL, 2, true},         {ACT_CONCISE_CHILD_CONCISE_EXAMPLE, 1, false},
    {ACT_CONCISE_CHILD_BTN_CONCISE, 0, true},
};

void CoLayout(uint32_t dialog, float width, float height) {
    const float h = FrameGetFontHeight(dialog);
    // top is the upper edge of the next row. With height 300, a font height of 10 and a question
    // 40 high, the question goes to y = 260 and the next row starts at 300 - 40 - 20 = 240.
    float top = height;
    for (const CoRow& row : s_coRows) {
        const uint32_t child = FrameGetChild(dialog, row.code);
        // A missing row is skipped together with its gap, so the rows below it move up.
        if (!child)
            continue;
        const FrameVec2 fit = CoFit(dialog, row.code, width);
        // A button keeps its fitted width and is centred: 120 wide in a dialog of 400 gives x =
        // 140. A text takes the full width.
        const float w = row.button ? std::min(fit.x, width) : width;
        const float x = row.button ? (width - w) / 2 : 0;
        FrameMove(child, FrameVec2{x, top - fit.y}, FrameVec2{w, fit.y});
        top -= fit.y + row.gapAfter * h;
    }
}

FrameVec2 CoCalcSize(uint32_t dialog) {
    float width = std::max({CoFit(dialog, ACT_CONCISE_CHILD_BTN_CONCISE, kCoTallest).x,
                            CoFit(dialog, ACT_CONCISE_CHILD_BTN_FULL, kCoTallest).x, ACT_CONCISE_MIN_WIDTH});
    // A text widens the dialog only if its fit comes back wider than the width offered.
    for (int32_t code : {ACT_CONCISE_CHILD_QUESTION, ACT_CONCISE_CHILD_FULL_EXAMPLE, ACT_CONCISE_CHILD_CONCISE_EXAMPLE})
        width = std::max(width, CoFit(dialog, code, width).x);
    const float h = FrameGetFontHeight(dialog);
    float height = 6 * h;
    // The heights are summed once the width is final, because the wrapping of the texts depends on
    // it.
    for (const CoRow& row : s_coRows)
        height += CoFit(dialog, row.code, width).y;
    return FrameVec2{width, height};
}

void CoAnswer(uint32_t dialog, bool concise) {
    // Both flags are written before the parent is told, so its handler already finds the answer
    // stored.
    PrefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT, concise ? 1 : 0);
    PrefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT_OFFER, 0);
    FrameNotifyParent(dialog, concise ? 6 : 7, nullptr, nullptr);
    // The Game frame may have destroyed the dialog while it was told.
    if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
        FrameDestroy(dialog);
}

} // namespace

int32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = CtlDefDlgProc;
        if (query->styles)
            *query->styles |= kCoClassStyles;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CoCreate(dialog);
            return 1;
        case FRAME_MSG_CREATED:
            FrameSubclass(dialog, UiCtlDlgProc, 0);
            break;
        case FRAME_MSG_SIZE:
            if (msg) {
                const FrameMsgSize* size = (const FrameMsgSize*)msg;
                CoLayout(dialog, size->width, size->height);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                *calc->answer = CoCalcSize(dialog);
                return 1;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->notifyId == 6 &&
                (n->childCode == ACT_CONCISE_CHILD_BTN_CONCISE || n->childCode == ACT_CONCISE_CHILD_BTN_FULL)) {
                CoAnswer(dialog, n->childCode == ACT_CONCISE_CHILD_BTN_CONCISE);
                // CoAnswer may have destroyed the dialog, so the message ends here and does not go
                // on to FrameDefProc.
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
