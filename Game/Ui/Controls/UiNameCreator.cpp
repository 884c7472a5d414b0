// UiNameCreator: the name entry control and its rule lines (see UiNameCreator.h).
//
// The control keeps only its creator type and the last valid flag; the mode is the
// drop list's selection and the name the edit box's text, so nothing can drift apart.
// Every change of either validates the name again: the marks go to the edit box, the
// summary and every shown rule line are rewritten, and then the parent is told.
#include "Game/Ui/Controls/UiNameCreator.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>

namespace {

constexpr uint32_t CHILD_STYLES = (uint32_t)FRAME_STYLE_PARENT_RELAYOUT | (uint32_t)FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t EDIT_STYLES_NAME = 0x92E300; // letters, digits, one space between words, capitalised words, IME
constexpr uint32_t EDIT_STYLES_TAG = 0x922300;  // the same, the case as typed
constexpr uint32_t RULE_TEXT_STYLES = CHILD_STYLES | CTL_TEXT_STYLE_VCENTER;
constexpr float EDIT_WIDTH = 250;
// The number given to rule texts that show no length, and while no mode is chosen.
constexpr uint32_t NUMBER_NONE = 0xFFFFFFFF;
// Hands the edit box one mark per character; see Validate.
constexpr uint32_t EDIT_MSG_MARKERS = 73;
constexpr uint32_t DROPLIST_MSG_SELECT = 81;

// Strings.
constexpr uint32_t STR_MODE_LABEL = 1165;
// The mode is added to this id: mode 2 shows 1168.
constexpr uint32_t STR_MODE_FIRST = 1166; // modes 0 to 4
constexpr uint32_t STR_MODE_UNKNOWN = 100298;
// Mode 0 has no text, so the id is this plus mode - 1: mode 3 shows 1177.
constexpr uint32_t STR_MODE_TEXT_FIRST = 1175; // modes 1 to 4
constexpr uint32_t STR_SUMMARY_REMAINING = 1171;
constexpr uint32_t STR_SUMMARY_VALID = 1172;
constexpr uint32_t STR_SUMMARY_TOO_LONG = 1173;
constexpr uint32_t STR_RULE_NOT_SET = 3;
// The rule ids from here on are the texts of a failed rule. The text of the passed rule is the
// next id, so 1179 pairs with 1180, and UiNameRuleTextId relies on that spacing.
constexpr uint32_t STR_RULE_MAX = 1179;
constexpr uint32_t STR_RULE_MIN = 1181;
// Indexed by mode, so the mode must be checked against NAME_MODES first.
constexpr uint32_t STR_RULE_CHARS_BY_MODE[NAME_MODES] = {1193, 1195, 1197, 1199, 1201};
constexpr uint32_t STR_RULE_CHARS_TAG = 1203;
constexpr uint32_t STR_RULE_NATIVE_BY_MODE[NAME_MODES] = {18430, 1185, 0, 1187, 1189}; // 0: none for the mode
constexpr uint32_t STR_RULE_WORDS = 1191;
constexpr uint32_t STR_RULE_SPACES = 1205;

// Rule flags to rule lines, in the order they are searched.
struct RuleCheck {
    // May hold several flags; they then share one line, which fails when one of them fails.
    uint32_t mask;
    // The line's number, which is also its offset from UI_NAME_CREATOR_CHILD_RULE_FIRST.
    unsigned line;
};
constexpr RuleCheck s_nameRuleChecks[] = {
    {NAME_RULE_FLAG_MAXIMUM_CHARS, 0}, {NAME_RULE_FLAG_MINIMUM_CHARS, 1},
    {NAME_RULE_FLAG_NATIVE_CHARS, 3},  {NAME_RULE_FLAG_MULTIPLE_WORDS, 4},
    {NAME_RULE_FLAG_NO_SPACES, 5},     {NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_DIGITS, 2},
};

// Owned by the frame's param slot from create to destroy.
struct NameCreator {
    uint32_t frameId;
    uint32_t creatorType;
    // Written by Validate and only read back by UI_NAME_CREATOR_MSG_IS_VALID, so it is as fresh as
    // the last validation.
    uint32_t nameIsValid;
};

// The state of one rule line. The text depends on the type, the line, the mode and the pass flag
// together, so a change of mode or pass has to be followed by RuleRebuildText.
struct NameRule {
    uint32_t frameId;
    uint32_t creatorType;
    unsigned rulesCheck;
    uint32_t pass;
    uint32_t nameMode;
};

// Shared by all rule lines: made when the class is registered and closed when it is unregistered,
// so no line owns it.
HFrameImageList sm_imageList;

uint32_t Child(uint32_t frameId, int32_t code) {
    return FrameGetChild(frameId, code);
}

// ---- rules -------------------------------------------------------------------------------------

uint32_t RuleFlags(uint32_t creatorType, uint32_t nameMode) {
    // A tag has one set of rules for all modes; the other types, guilds included, take theirs from
    // the mode.
    return creatorType == UI_NAME_CREATOR_TAG ? GmNameGetTagRules() : GmNameGetRules(nameMode);
}

// Must split the types as CheckName does, or the number shown in a rule line would differ from the
// limit the name is checked against.
void Lengths(uint32_t creatorType, uint32_t nameMode, unsigned* cchMin, unsigned* cchMax) {
    switch (creatorType) {
        case UI_NAME_CREATOR_GUILD:
            GmNameGetType1Limits(nameMode, cchMin, cchMax);
            break;
        case UI_NAME_CREATOR_TAG:
            GmNameGetTagLimits(nameMode, cchMin, cchMax);
            break;
        default:
            GmNameGetLimits(nameMode, cchMin, cchMax);
            break;
    }
}

// Calls visit(line, mask) for each rule line the flags name; false when a flag is left
// that no line shows.
template <class Visit>
bool ForEachRuleLine(uint32_t flags, Visit visit) {
    // Each round clears at least one flag, because the mask found overlaps the flags left, so the
    // loop ends.
    while (flags) {
        uint32_t mask = 0;
        const unsigned line = UiNameRuleCheckFor(flags, &mask);
        ASSERTMSG(line < UI_NAME_RULE_CHECKS, "rulesCheck < RULE_CHECKS");
        // No line was found and the mask is 0, so going on would repeat the same round forever.
        if (line >= UI_NAME_RULE_CHECKS)
            return false;
        flags &= ~mask;
        visit(line, mask);
    }
    return true;
}

// ---- the rule line -----------------------------------------------------------------------------

void RuleRebuildText(const NameRule* rule) {
    // Both the text id and the number are worked out again from the rule's fields, so callers
    // update those first.
    const uint32_t text = Child(rule->frameId, UI_NAME_RULE_CHILD_TEXT);
    if (!text)
        return;
    const uint32_t id = UiNameRuleTextId(rule->creatorType, rule->rulesCheck, rule->nameMode, rule->pass != 0);
    const uint32_t number = UiNameRuleTextNumber(rule->creatorType, rule->rulesCheck, rule->nameMode);
    CtlTextSetCodedText(text, TextMakeCodedParams(id, {TextParamNumber(1, number)}));
}

void RuleSetIcon(const NameRule* rule) {
    if (const uint32_t icon = Child(rule->frameId, UI_NAME_RULE_CHILD_ICON))
        CtlImageListSetImage(icon, sm_imageList, rule->pass ? UI_NAME_RULE_IMAGE_PASS : UI_NAME_RULE_IMAGE_FAIL);
}

// The message points to a pointer to the create record. That record is a local of ShowRules, so
// its values are copied and the pointer is not kept.
void RuleCreate(const FrameMsgHdr* hdr, const void* msg) {
    const UiNameRuleCreate* create = msg ? *(const UiNameRuleCreate* const*)msg : nullptr;
    ASSERTMSG(create, "create");
    // A new line counts as failed and has no mode. It shows the placeholder text until ShowRules
    // sends the mode.
    NameRule* rule = new NameRule{hdr->frameId, UI_NAME_CREATOR_CHARACTER, 0, 0, UI_NAME_MODE_NOT_SET};
    if (create) {
        ASSERTMSG(create->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERTMSG(create->rulesCheck < UI_NAME_RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        // An out-of-range type or line falls back to 0, so later lookups work with known values.
        rule->creatorType = create->creatorType < NAME_CREATOR_TYPES ? create->creatorType : 0;
        rule->rulesCheck = create->rulesCheck < UI_NAME_RULE_CHECKS ? create->rulesCheck : 0;
    }
    *hdr->param = rule;
    // The first image must agree with pass = 0: a UI_NAME_RULE_MSG_PASS that brings no change is
    // ignored, so a wrong image would stay.
    CtlImageListImage image = {sm_imageList, UI_NAME_RULE_IMAGE_FAIL};
    FrameCreate(hdr->frameId, CHILD_STYLES, UI_NAME_RULE_CHILD_ICON, CtlImageListProc, sm_imageList ? &image : nullptr,
                nullptr);
    FrameCreate(hdr->frameId, RULE_TEXT_STYLES, UI_NAME_RULE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    RuleRebuildText(rule);
}

// The icon a font height square at the left, the text beside it over the rest.
void RuleLayout(uint32_t frameId, const FrameMsgSize* size) {
    const float fontHeight = FrameGetFontHeight(frameId);
    // The icon shrinks when the line is lower than one font height.
    const float iconSide = std::min(fontHeight, size->height);
    if (const uint32_t icon = Child(frameId, UI_NAME_RULE_CHILD_ICON))
        FrameMove(icon, FrameVec2{0, (size->height - iconSide) / 2}, FrameVec2{iconSide, iconSide});
    const float left = iconSide + fontHeight / 4;
    if (const uint32_t text = Child(frameId, UI_NAME_RULE_CHILD_TEXT))
        FrameMove(text, FrameVec2{left, 0}, FrameVec2{std::max(0.0f, size->width - left), size->height});
}

// Mirrors RuleLayout with a full-size icon. With a font height of 16 and 200 to fill, the text is
// measured in 180; if it needs 120 by 32, the answer is 140 by 32.
void RuleMeasure(uint32_t frameId, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const float fontHeight = FrameGetFontHeight(frameId);
    const float left = fontHeight + fontHeight / 4;
    FrameVec2 text = {0, 0};
    if (const uint32_t t = Child(frameId, UI_NAME_RULE_CHILD_TEXT))
        text = FrameCalcFitDims(t, FrameVec2{std::max(0.0f, calc->maxDims.x - left), calc->maxDims.y});
    *calc->answer = FrameVec2{left + text.x, std::max(fontHeight, text.y)};
}

// ---- the control -------------------------------------------------------------------------------

uint32_t SelectedMode(uint32_t frameId) {
    // Gives the value of the selected item, which is the mode, not its index: the list holds just
    // the modes of the territory, so the two can differ. Callers compare the result with
    // NAME_MODES before they use it.
    const uint32_t list = Child(frameId, UI_NAME_CREATOR_CHILD_MODES);
    if (!list)
        return UI_NAME_MODE_NOT_SET;
    const uint32_t index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? UI_NAME_MODE_NOT_SET : CtlDropListGetItemValue(list, index);
}

// Hides all rule lines, then shows those the selected mode needs. A line is created when first
// needed and afterwards only hidden, so changing modes back and forth reuses it.
void ShowRules(const NameCreator* c) {
    const uint32_t frameId = c->frameId;
    for (unsigned line = 0; line < UI_NAME_RULE_CHECKS; ++line)
        if (const uint32_t f = Child(frameId, UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)line))
            FrameShow(f, 0);
    const uint32_t mode = SelectedMode(frameId);
    ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    if (mode < NAME_MODES) {
        const bool consumed = ForEachRuleLine(RuleFlags(c->creatorType, mode), [&](unsigned line, uint32_t) {
            const int32_t code = UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)line;
            uint32_t f = Child(frameId, code);
            if (!f) {
                UiNameRuleCreate create = {line, c->creatorType};
                f = FrameCreate(frameId, CHILD_STYLES, code, UiNameRuleProc, &create, nullptr);
            }
            FrameShow(f, 1);
            // Sent to new and reused lines alike: a new one has no mode yet, and an old one may
            // hold the limits and texts of the mode before.
            FrameSendMessage(f, UI_NAME_RULE_MSG_MODE, (void*)(uintptr_t)mode, nullptr);
        });
        ASSERTMSG(consumed, "consumedNameRuleFlags");
    }
    // The set of shown lines may have changed, and Column leaves hidden ones out.
    FrameInvalidateLayout(frameId);
}

// The explanation exists for modes 1 to 4 and not for tags; otherwise the text is hidden.
void ShowModeText(const NameCreator* c) {
    const uint32_t text = Child(c->frameId, UI_NAME_CREATOR_CHILD_MODE_TEXT);
    if (!text)
        return;
    const uint32_t mode = SelectedMode(c->frameId);
    const bool show = c->creatorType != UI_NAME_CREATOR_TAG && mode >= 1 && mode < NAME_MODES;
    if (show)
        CtlTextSetCodedText(text, TextMakeCoded(STR_MODE_TEXT_FIRST + mode - 1));
    // The column is laid out again from here only when the text appears or disappears.
    if (FrameIsShown(text) != show) {
        FrameShow(text, show ? 1 : 0);
        FrameInvalidateLayout(c->frameId);
    }
}

// Checks the name by the rules of its type. The callee gets room for a marked copy, the failed
// rule flags and the remaining count, which Validate turns into marks, rule lines and the summary.
void CheckName(uint32_t creatorType, char16_t* marked, const char16_t* name, uint32_t mode, uint32_t* failed,
               unsigned* remaining) {
    switch (creatorType) {
        case UI_NAME_CREATOR_GUILD:
            GmNameCheckType1(marked, name, UI_NAME_CREATOR_NAME_CHARS, mode, failed, remaining);
            break;
        case UI_NAME_CREATOR_TAG:
            GmNameCheckTag(marked, name, UI_NAME_CREATOR_NAME_CHARS, mode, failed, remaining);
            break;
        default:
            GmNameCheck(marked, name, UI_NAME_CREATOR_NAME_CHARS, mode, failed, remaining);
            break;
    }
}

// Reads the name and mode from the child controls, checks them and passes the outcome to the edit
// box, the summary and the rule lines before storing the flag. The rule lines must already match
// the mode, so ShowRules runs first when the mode changes.
uint32_t Validate(NameCreator* c) {
    const uint32_t frameId = c->frameId;
    const uint32_t edit = Child(frameId, UI_NAME_CREATOR_CHILD_EDIT);
    // One place more than the longest name, for the terminator.
    char16_t name[UI_NAME_CREATOR_NAME_CHARS + 1] = {};
    if (edit)
        CtlEditGetText(edit, name, UI_NAME_CREATOR_NAME_CHARS + 1);
    name[UI_NAME_CREATOR_NAME_CHARS] = 0;
    const uint32_t mode = SelectedMode(frameId);
    char16_t marked[UI_NAME_CREATOR_NAME_CHARS] = {};
    // Starts as a failure, so a name without a chosen mode is not valid.
    uint32_t failed = NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    unsigned remaining = 0;
    if (mode < NAME_MODES)
        CheckName(c->creatorType, marked, name, mode, &failed, &remaining);

    // One mark per character of the edit box's text: a refused character, and every
    // place the marked copy does not reach (it was cut at the maximum).
    if (edit) {
        // The terminator forced above keeps chars within UI_NAME_CREATOR_NAME_CHARS, which is the
        // size of marks.
        const uint32_t chars = StrLen(name), markedChars = StrLen(marked);
        uint32_t marks[UI_NAME_CREATOR_NAME_CHARS];
        // For the text "ab1cd" and the marked copy "ab#c" the marks are 0, 0, 1, 0, 1: the third
        // character was refused and the fifth was cut off.
        for (uint32_t i = 0; i < chars; ++i)
            marks[i] = i < markedChars ? (marked[i] == u'#' ? 1u : 0u) : 1u;
        CtlEditMarkers markers = {chars, marks};
        FrameSendMessage(edit, EDIT_MSG_MARKERS, &markers, nullptr);
    }

    if (const uint32_t summary = Child(frameId, UI_NAME_CREATOR_CHILD_SUMMARY)) {
        // Being too long takes precedence over the remaining count.
        if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
            CtlTextMlSetCodedText(summary, TextMakeCoded(STR_SUMMARY_TOO_LONG));
        else if (remaining)
            CtlTextMlSetCodedText(summary, TextMakeCodedParams(STR_SUMMARY_REMAINING, {TextParamNumber(1, remaining)}));
        else
            CtlTextMlSetCodedText(summary, TextMakeCoded(STR_SUMMARY_VALID));
    }

    if (mode < NAME_MODES)
        ForEachRuleLine(RuleFlags(c->creatorType, mode), [&](unsigned line, uint32_t mask) {
            if (const uint32_t f = Child(frameId, UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)line))
                FrameSendMessage(f, UI_NAME_RULE_MSG_PASS, (void*)(uintptr_t)((failed & mask) ? 0 : 1), nullptr);
        });
    // One failed flag of whatever kind makes the name invalid.
    c->nameIsValid = failed == 0 ? 1 : 0;
    return c->nameIsValid;
}

// Builds the children, fills the mode list, and then brings rules, mode text and validity in line
// with the first mode.
void Create(const FrameMsgHdr* hdr, const void* msg) {
    const uint32_t frameId = hdr->frameId;
    // The creator type is the pointer value itself, not something it points to; a null msg gives
    // type 0.
    uint32_t creatorType = msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0;
    ASSERTMSG(creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
    if (creatorType >= NAME_CREATOR_TYPES)
        creatorType = UI_NAME_CREATOR_CHARACTER;
    // Invalid until Validate runs at the end.
    NameCreator* c = new NameCreator{frameId, creatorType, 0};
    *hdr->param = c;

    const uint32_t list =
        FrameCreate(frameId, CHILD_STYLES, UI_NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, nullptr, nullptr);
    const uint32_t editStyles = creatorType == UI_NAME_CREATOR_TAG ? EDIT_STYLES_TAG : EDIT_STYLES_NAME;
    FrameCreate(frameId, editStyles, UI_NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
    FrameCreate(frameId, CHILD_STYLES, UI_NAME_CREATOR_CHILD_MODE_TEXT, CtlTextProc, nullptr, nullptr);
    const uint32_t label = FrameCreate(frameId, CHILD_STYLES, UI_NAME_CREATOR_CHILD_MODE_LABEL, CtlTextProc,
                                       (void*)TextMakeCoded(STR_MODE_LABEL), nullptr);
    FrameCreate(frameId, CHILD_STYLES, UI_NAME_CREATOR_CHILD_SUMMARY, CtlTextMlProc, nullptr, nullptr);

    unsigned count = 0;
    // The territory of the account decides which modes the list offers.
    const int territory = GcGetAccountTerritory();
    const unsigned* modes = creatorType == UI_NAME_CREATOR_TAG ? GmNameGetTagModes((unsigned)territory, &count)
                                                               : GmNameGetModes((unsigned)territory, &count);
    ASSERTMSG(modes, "nameModes");
    ASSERTMSG(count, "nameModeCount");
    for (unsigned i = 0; modes && i < count; ++i) {
        // A mode without a name of its own is still added, under the unknown text.
        uint32_t textId = modes[i] < NAME_MODES ? STR_MODE_FIRST + modes[i] : STR_MODE_UNKNOWN;
        ASSERTMSG(textId != STR_MODE_UNKNOWN, "TEXTSTRS != nameModeTextStr");
        // The mode goes in as the item's value, which is what SelectedMode reads back.
        CtlDropListAddItem(list, TextMakeCoded(textId), modes[i]);
    }
    // Selects the first item, so that the calls below find a mode.
    if (count)
        FrameSendMessage(list, DROPLIST_MSG_SELECT, (void*)(uintptr_t)0, nullptr);
    // With a single mode there is nothing to choose. The list is only hidden, not removed, because
    // its selection remains the source of the mode.
    if (count <= 1) {
        FrameShow(list, 0);
        FrameShow(label, 0);
    }
    // Validate comes last because it sends results to the rule lines that ShowRules creates.
    ShowRules(c);
    ShowModeText(c);
    Validate(c);
}

// One column: label and mode list, the edit box, the summary, the mode text after a
// font height, then the rule lines; a quarter font height between the lines of a part
// and half of one between parts.
struct ColumnItem {
    uint32_t frameId;
    // The space between this item and the one above it; 0 for the first item.
    float gapBefore;
    // Set for the edit box, which takes EDIT_WIDTH instead of the full width.
    bool fixedWidth;
};

// Collects the shown children from top to bottom and returns their count. Layout and Measure both
// use it, so the measured height matches the placed column. The caller's array needs COLUMN_MAX
// places.
unsigned Column(uint32_t frameId, ColumnItem* items) {
    const float font = FrameGetFontHeight(frameId);
    unsigned n = 0;
    auto add = [&](int32_t code, float gap, bool fixed) {
        const uint32_t f = Child(frameId, code);
        // A hidden or absent child drops out together with its gap, so it leaves no hole.
        if (f && FrameIsShown(f))
            items[n++] = ColumnItem{f, n ? gap : 0, fixed};
    };
    add(UI_NAME_CREATOR_CHILD_MODE_LABEL, 0, false);
    add(UI_NAME_CREATOR_CHILD_MODES, font / 4, false);
    add(UI_NAME_CREATOR_CHILD_EDIT, font / 2, true);
    add(UI_NAME_CREATOR_CHILD_SUMMARY, font / 4, false);
    add(UI_NAME_CREATOR_CHILD_MODE_TEXT, font, false);
    for (unsigned line = 0; line < UI_NAME_RULE_CHECKS; ++line)
        add(UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)line, line ? font / 4 : font / 2, false);
    return n;
}

// The five fixed children added in Column plus one place per rule line; another add there needs
// another place here.
constexpr unsigned COLUMN_MAX = 5 + UI_NAME_RULE_CHECKS;

// Positions count from the bottom, so the column starts at the full height and goes down. In a
// height of 100, a first item 20 high lands at y = 80, and a second of 20 with a gap of 4 at y =
// 56.
void Layout(uint32_t frameId, const FrameMsgSize* size) {
    ColumnItem items[COLUMN_MAX];
    const unsigned n = Column(frameId, items);
    float top = size->height;
    for (unsigned i = 0; i < n; ++i) {
        const float width = items[i].fixedWidth ? std::min(EDIT_WIDTH, size->width) : size->width;
        // Measured at the width the item will really get, since wrapped text grows taller as it
        // gets narrower.
        const float height = FrameCalcFitDims(items[i].frameId, FrameVec2{width, size->height}).y;
        top -= items[i].gapBefore + height;
        FrameMove(items[i].frameId, FrameVec2{0, top}, FrameVec2{width, height});
    }
}

void Measure(uint32_t frameId, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    ColumnItem items[COLUMN_MAX];
    const unsigned n = Column(frameId, items);
    // At least EDIT_WIDTH, also when no width is given: 400 stays 400, while 100 and 0 both become
    // 250.
    const float width = std::max(EDIT_WIDTH, calc->maxDims.x > 0 ? calc->maxDims.x : EDIT_WIDTH);
    float height = 0;
    for (unsigned i = 0; i < n; ++i) {
        const float w = items[i].fixedWidth ? EDIT_WIDTH : width;
        height += items[i].gapBefore + FrameCalcFitDims(items[i].frameId, FrameVec2{w, calc->maxDims.y}).y;
    }
    *calc->answer = FrameVec2{width, height};
}

} // namespace

// Finds the first entry that shares a flag with ruleFlags. Without a match, and so also for 0, it
// returns UI_NAME_RULE_CHECKS and a mask of 0, which callers must not use as a line. The mask
// pointer may be null.
unsigned UiNameRuleCheckFor(uint32_t ruleFlags, uint32_t* mask) {
    for (const RuleCheck& check : s_nameRuleChecks)
        if (check.mask & ruleFlags) {
            if (mask)
                *mask = check.mask;
            return check.line;
        }
    if (mask)
        *mask = 0;
    return UI_NAME_RULE_CHECKS;
}

uint32_t UiNameRuleTextId(uint32_t creatorType, unsigned rulesCheck, uint32_t nameMode, bool pass) {
    // Has to come before the switch, which indexes tables by mode.
    if (nameMode >= NAME_MODES)
        return STR_RULE_NOT_SET; // the placeholder until a mode is chosen
    uint32_t fail = STR_RULE_NOT_SET;
    switch (rulesCheck) {
        case 0:
            fail = STR_RULE_MAX;
            break;
        case 1:
            fail = STR_RULE_MIN;
            break;
        case 2:
            // A tag has the same character text in all modes.
            fail = creatorType == UI_NAME_CREATOR_TAG ? STR_RULE_CHARS_TAG : STR_RULE_CHARS_BY_MODE[nameMode];
            break;
        case 3:
            fail = STR_RULE_NATIVE_BY_MODE[nameMode];
            break;
        case 4:
            fail = STR_RULE_WORDS;
            break;
        case 5:
            fail = STR_RULE_SPACES;
            break;
        default:
            break;
    }
    if (!fail)
        return STR_RULE_NOT_SET; // a mode without that rule never shows the line
    // The placeholder has no passed version, so it must not get the + 1 below.
    if (fail == STR_RULE_NOT_SET)
        return fail;
    return pass ? fail + 1 : fail;
}

uint32_t UiNameRuleTextNumber(uint32_t creatorType, unsigned rulesCheck, uint32_t nameMode) {
    if (nameMode >= NAME_MODES || rulesCheck > 1)
        return NUMBER_NONE;
    unsigned cchMin = 0, cchMax = 0;
    Lengths(creatorType, nameMode, &cchMin, &cchMax);
    return rulesCheck == 0 ? cchMax : cchMin;
}

// Runs one rule line. The first switch serves the class, which owns the image list; the second
// serves a single frame and its NameRule.
int32_t UiNameRuleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER: {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            if (!sm_imageList) {
                char16_t art[8];
                FileIdToPath(art, UI_NAME_RULE_ART);
                sm_imageList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{64, 64}, art, 4);
            }
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTER:
            HandleCloseSafe(sm_imageList);
            // Cleared so that registering the class again makes a new list.
            sm_imageList = nullptr;
            return 0;
        default:
            break;
    }
    // Tested after the class messages, which do not need a frame, and before the frame's param
    // slot is read.
    if (!hdr->frameId)
        return 0;
    NameRule* rule = (NameRule*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            RuleCreate(hdr, msg);
            return 0;
        case FRAME_MSG_DESTROY:
            delete rule;
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_SIZE:
            if (msg)
                RuleLayout(hdr->frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (msg) {
                RuleMeasure(hdr->frameId, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        case UI_NAME_RULE_MSG_MODE: {
            // The mode is the pointer value itself, so a null msg is mode 0 and not a missing
            // argument.
            const uint32_t mode = (uint32_t)(uintptr_t)msg;
            ASSERTMSG(mode <= NAME_MODES, "nameMode <= NAME_MODES");
            // The same mode again needs no new text.
            if (!rule || mode > NAME_MODES || mode == rule->nameMode)
                return 0;
            rule->nameMode = mode;
            RuleRebuildText(rule);
            return 0;
        }
        case UI_NAME_RULE_MSG_PASS: {
            // Here too the pointer value is the argument: null means failed.
            const uint32_t pass = msg ? 1 : 0;
            if (!rule || pass == rule->pass)
                return 0;
            rule->pass = pass;
            RuleSetIcon(rule);
            // The text changes along with the icon, because passed and failed have different ids.
            RuleRebuildText(rule);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Runs the whole control. A change in the mode list or the edit box arrives as a notification, is
// validated and is then reported to the parent; the name, its length and its validity are read by
// message.
int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0; // no base, no class resources
    const uint32_t frameId = hdr->frameId;
    NameCreator* c = (NameCreator*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(hdr, msg);
            return 0;
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_ENABLE:
            // Covers the fixed children and the rule lines by code; lines not created so far are
            // skipped.
            for (int32_t code = 0; code < UI_NAME_CREATOR_CHILD_RULE_FIRST + (int32_t)UI_NAME_RULE_CHECKS; ++code)
                if (const uint32_t child = Child(frameId, code))
                    FrameEnable(child, msg != nullptr);
            break;
        case FRAME_MSG_FOCUS:
            // The control passes the focus it gains on to the edit box.
            if (msg)
                if (const uint32_t edit = Child(frameId, UI_NAME_CREATOR_CHILD_EDIT))
                    FrameSetFocus(edit);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!c || !notify || notify->notifyId != FRAME_NOTIFY_EX)
                break;
            if (notify->childCode == UI_NAME_CREATOR_CHILD_MODES) {
                // A new mode brings other rules, so the lines are changed before Validate marks
                // them. Typing leaves the mode alone and needs only Validate.
                ShowRules(c);
                ShowModeText(c);
            } else if (notify->childCode != UI_NAME_CREATOR_CHILD_EDIT) {
                // Notifications from other children go to the default handling.
                break;
            }
            Validate(c);
            // Sent after Validate, so a parent that asks for the validity in its handler gets the
            // new answer.
            FrameNotifyParent(frameId, FRAME_NOTIFY_EX, nullptr, nullptr);
            return 1;
        }
        case FRAME_MSG_SIZE:
            if (msg)
                Layout(frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (msg) {
                Measure(frameId, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        case UI_NAME_CREATOR_MSG_GET: {
            const UiNameCreatorGet* get = (const UiNameCreatorGet*)msg;
            ASSERTMSG(get && get->buffer, "dest");
            if (!get || !get->buffer || !get->count)
                return 0;
            // Emptied first, so the caller gets an empty name when there is no edit box.
            get->buffer[0] = 0;
            if (const uint32_t edit = Child(frameId, UI_NAME_CREATOR_CHILD_EDIT))
                CtlEditGetText(edit, get->buffer, get->count);
            // Ends the text within the caller's count whatever its length; a count of 1 gives an
            // empty name.
            get->buffer[get->count - 1] = 0;
            return 1;
        }
        case UI_NAME_CREATOR_MSG_LENGTH: {
            ASSERTMSG(result, "textLen");
            if (!result)
                return 0;
            // Without an edit box the length is 0.
            const uint32_t edit = Child(frameId, UI_NAME_CREATOR_CHILD_EDIT);
            *(uint32_t*)result = edit ? CtlEditGetTextLength(edit) : 0;
            return 1;
        }
        // Returns the stored flag without checking the name again; 0 when the control has no
        // state.
        case UI_NAME_CREATOR_MSG_IS_VALID:
            ASSERTMSG(result, "nameIsValid");
            if (!result)
                return 0;
            *(uint32_t*)result = c ? c->nameIsValid : 0;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
