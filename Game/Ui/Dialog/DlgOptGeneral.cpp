// DlgOptGeneral: the general page of the options window: the text and audio languages,
// the chat filter, the clock, the camera sliders and the switches of mouse, targeting,
// chat and inventory, each written into its preference as the player changes it.
//
// The language lists name every language in the current language and, beside it, in
// itself; those native names are decoded once per page (each in its own language), and
// the lists stay disabled until all eleven have arrived, whatever their order, so a
// list is never shown half labelled.
#include "Game/Ui/Dialog/DlgOptions.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Game/Lang/LangApi.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlText.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

#include <algorithm>
#include <string>

namespace {

// Builds the page from two tables, one pairing labels with drop lists or sliders and one
// describing check boxes, and writes each change to the preferences straight away.
// DlgOptGeneralProc looks up the per-page instance and hands it to the handlers for creation,
// notifications, decoded names and layout. Creation disables the language lists and requests the
// native names; the last one to arrive enables the lists and fills them again. Language choices
// can be refused, in which case the list returns to the setting in force and an error text is
// shown.
enum : uint32_t {
    STR_HEADER = 38702,
    STR_AUDIO_FOLLOWS_TEXT = 56291,
    STR_LANGUAGE_NATIVE = 71289,
    STR_REFUSED_TERRITORY = 1382,
    STR_REFUSED_STORE = 40930,
};
// Two separate numberings: FLAG_ entries go to PrefGetFlag and PrefSetFlag, VALUE_ entries to
// PrefGetValue and PrefSetValue.
enum : uint32_t {
    FLAG_KOREAN_RATINGS = 18,
    FLAG_AUDIO_FOLLOWS_TEXT = 19,
    VALUE_FLOATER_SCALE = 7,
    VALUE_CAMERA_FOV = 36,
    VALUE_CAMERA_ROTATION = 37,
    VALUE_CLOCK_MODE = 40,
};
constexpr int LANGUAGE_TEXT_ONLY = 7; // never offered as a text language of its own
constexpr int TERRITORY_RATINGS = 1;
constexpr uint32_t LABEL_STYLES = CTL_TEXT_STYLE_VCENTER;
constexpr uint32_t LIST_STYLES = CTL_STYLE_TABSTOP;
constexpr uint32_t CHECK_STYLES = CTL_BTN_STYLE_CHECKBOX;
constexpr uint32_t NOTIFY_RESIZED = FRAME_NOTIFY_RESIZE;
// These numbers belong to the kind of control that sends them. An 8 is an unchecked box or a moved
// slider, so the child code has to be looked at first.
constexpr uint32_t NOTIFY_SELECTED = 6, NOTIFY_CHECKED = 7, NOTIFY_UNCHECKED = 8, NOTIFY_SLIDER_SET = 8;
// Also per control: 71 checks a box but positions a slider.
constexpr uint32_t MSG_SET_CHECKED = 71, MSG_LIST_CLEAR = 72, MSG_LIST_SELECT = 81, MSG_SLIDER_SET = 71;
constexpr uint32_t RELAYOUT_TIMER = 0;
constexpr float LABEL_CELL_EXTRA = 10;
constexpr float CHECK_GAP = 3;

// One check box and the flag behind it. With inverted set, the box shows the opposite of the
// stored flag: CheckMouseDisableWalk is checked while flag 23 is 0, and checking it writes 0.
struct CheckRow {
    int32_t code;
    const char16_t* name;
    uint32_t string;
    uint32_t flag;
    bool inverted;
};
// In the order the page lays them out.
const CheckRow s_checks[] = {
    {5, u"CheckCompassLock", 78871, 92, false},
    {7, u"CheckMouseDisableWalk", 1393, 23, true},
    {8, u"CheckMouseInvertVertical", 1394, 22, false},
    {23, u"CheckWalkDoubleTap", 1415, 66, false},
    {6, u"CheckMouseDisableAction", 1392, 21, true},
    {21, u"CheckTargetHighlight", 1405, 59, false},
    {24, u"CheckWindowDisableClose", 55111, 69, false},
    {14, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {13, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {25, u"CheckFloaterSkillShowText", 56289, 17, false},
    {19, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {20, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {22, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {10, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {11, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {12, u"CheckChatTimestamps", 100271, 86, false},
    {15, u"CheckInventoryCollapseBags", 100286, 87, false},
    {16, u"CheckInventoryShowRarity", 100287, 88, false},
    {17, u"CheckNameplatesShowOther", 1476, 89, false},
    {18, u"CheckNameplatesShowTargets", 1478, 90, false},
    {DLG_OPT_GENERAL_KOREAN_RATINGS, u"CheckShowKoreanRatings", 73953, FLAG_KOREAN_RATINGS, false},
};

enum class Control { LIST, SLIDER };
// A label and the control beside it. The range and the value preference are read for sliders only;
// list rows leave them at 0.
struct PairRow {
    int32_t labelCode;
    const char16_t* labelName;
    int32_t controlCode;
    const char16_t* controlName;
    uint32_t string;
    Control kind;
    int32_t min, max; // sliders
    uint32_t value;   // the value pref of a slider
};
const PairRow s_pairs[] = {
    {0, u"LanguagesText", DLG_OPT_GENERAL_LANGUAGES_LIST, u"LanguagesDropList", 1377, Control::LIST, 0, 0, 0},
    {1, u"LanguagesAudioText", DLG_OPT_GENERAL_AUDIO_LIST, u"LanguagesAudioDropList", 56290, Control::LIST, 0, 0, 0},
    {2, u"FilterText", DLG_OPT_GENERAL_FILTER_LIST, u"FilterDropList", 1378, Control::LIST, 0, 0, 0},
    {3, u"ClockText", DLG_OPT_GENERAL_CLOCK_LIST, u"ClockDropList", 78873, Control::LIST, 0, 0, 0},
    {26, u"FloaterScaleLabel", DLG_OPT_GENERAL_FLOATER_SLIDER, u"FloaterScaleSlider", 31686, Control::SLIDER, 0, 100,
     VALUE_FLOATER_SCALE},
    {27, u"CameraFovLabel", DLG_OPT_GENERAL_FOV_SLIDER, u"CameraFovSlider", 100272, Control::SLIDER, 50, 100,
     VALUE_CAMERA_FOV},
    {28, u"CameraRotateLabel", DLG_OPT_GENERAL_ROTATE_SLIDER, u"CameraRotateSlider", 100273, Control::SLIDER, 25, 175,
     VALUE_CAMERA_ROTATION},
};

// Each item's value equals its position. The notification handler depends on that, as it stores
// the reported index directly as the preference.
const DropListItem s_clockItems[] = {{78874, 0}, {78875, 1}, {78876, 2}};
const DropListItem s_filterItems[] = {{1379, 0}, {1380, 1}, {1381, 2}};

// State of one page, reached from its frame; the frame id and the layout come from the base class.
class CDlgOptGeneral final : public CCtlInstance {
public:
    // Indexed by language number. An empty string stands for a name that has not arrived.
    std::u16string m_decodedNativeLanguageNames[DLG_OPT_GENERAL_NATIVE_NAMES];
    // True while a layout timer is outstanding, so that a burst of size changes leads to one new
    // layout.
    bool m_relayoutPending = false;
};

uint32_t Child(uint32_t page, int32_t code) {
    return FrameGetChild(page, code);
}

// Checks the strings instead of counting arrivals, so neither the order nor a repeated arrival
// matters.
bool AllNamesDecoded(const CDlgOptGeneral& g) {
    for (const std::u16string& name : g.m_decodedNativeLanguageNames)
        if (name.empty())
            return false;
    return true;
}

// Also serves as the test whether a child is a check box; null means it is some other control.
const CheckRow* FindCheck(int32_t code) {
    for (const CheckRow& row : s_checks)
        if (row.code == code)
            return &row;
    return nullptr;
}

void SelectIndex(uint32_t list, uint32_t index) {
    CtlSendMsgValue(list, MSG_LIST_SELECT, index);
}

// Shows a message only for the two reasons that have a text; other refusals pass silently.
void DlgOptGeneralShowLanguageError(uint32_t page, uint32_t reason, int32_t language) {
    uint32_t string = 0;
    if (reason == UI_LANGUAGE_REASON_TERRITORY_ONLY)
        string = STR_REFUSED_TERRITORY;
    else if (reason == UI_LANGUAGE_REASON_STORE)
        string = STR_REFUSED_STORE;
    else
        return;
    const char16_t* name = TextMakeCoded(LangGetNameTextId(language));
    UiTextFrameCreate(page, DLG_OPT_GENERAL_ERROR, TextMakeCodedParams(string, {TextParamCoded(10, name)}), 1, 0);
}

// The language's name; for another language than the current one, with its native
// name beside it once that is known.
const char16_t* DlgOptGeneralLanguageLabel(const CDlgOptGeneral& g, int32_t language) {
    const char16_t* name = TextMakeCoded(LangGetNameTextId(language));
    // The current language would only show the same name twice. The range check guards the array
    // index below.
    if (language == UiLanguageGet(0) || language < 0 || language >= (int32_t)DLG_OPT_GENERAL_NATIVE_NAMES)
        return name;
    const std::u16string& native = g.m_decodedNativeLanguageNames[language];
    if (native.empty())
        return name;
    return TextMakeCodedParams(STR_LANGUAGE_NATIVE, {TextParamCoded(10, name), TextParamText(8, native.c_str())});
}

// Rebuilds both lists from nothing, so it may be called at any time: at creation, once the names
// are complete, and after a language change.
void DlgOptGeneralFillLanguages(const CDlgOptGeneral& g) {
    const uint32_t page = g.m_frameId;
    uint32_t reason = 0;
    if (const uint32_t list = Child(page, DLG_OPT_GENERAL_LANGUAGES_LIST)) {
        CtlSendMsgPlain(list, MSG_LIST_CLEAR);
        for (unsigned index = 0; index < LangGetCount(); ++index) {
            const int language = LangGetEnumByIndex(index);
            // Leaves out languages that cannot be set for text at present. The reason is required
            // by the call but of no interest here.
            if (language == LANGUAGE_TEXT_ONLY || !UiLanguageCanSet(language, 0, &reason))
                continue;
            CtlDropListAddItem(list, DlgOptGeneralLanguageLabel(g, language), (uint32_t)language);
        }
        CtlDropListSelectValue(list, (uint32_t)UiLanguageGet(0));
    }
    if (const uint32_t list = Child(page, DLG_OPT_GENERAL_AUDIO_LIST)) {
        CtlSendMsgPlain(list, MSG_LIST_CLEAR);
        // Added first, so following the text language is index 0, which the selection below relies
        // on.
        CtlDropListAddItem(list, TextMakeCoded(STR_AUDIO_FOLLOWS_TEXT), DLG_OPT_GENERAL_AUDIO_FOLLOWS_TEXT);
        for (int language = 0; language <= 5; ++language)
            if (UiLanguageCanSet(language, 1, &reason))
                CtlDropListAddItem(list, DlgOptGeneralLanguageLabel(g, language), (uint32_t)language);
        // While following, the list shows that entry and not the language that results from it.
        if (PrefGetFlag(FLAG_AUDIO_FOLLOWS_TEXT))
            SelectIndex(list, 0);
        else
            CtlDropListSelectValue(list, (uint32_t)UiLanguageGet(1));
    }
}

// Describes the page again as one column: the header, the label and control rows, then the check
// boxes in table order.
void DlgOptGeneralLayout(CDlgOptGeneral* g) {
    using Ui::CLayout;
    const uint32_t page = g->m_frameId;
    float labelWidth = 0;
    // Every label cell gets the width of the widest label plus 10, so the controls line up. Labels
    // of 80 and 120 both get 130.
    for (const PairRow& row : s_pairs)
        if (const uint32_t label = Child(page, row.labelCode))
            labelWidth = std::max(labelWidth, FrameCalcSize(label).x);
    CLayout& layout = g->m_layout;
    // The description is rebuilt from the start; without this, rows from the previous pass would
    // remain.
    layout.Clear();
    layout.SetFrame(page);
    layout.BeginColumn(CLayout::PLACE_FILL, CLayout::PLACE_START, 0);
    layout.AddFrame(DLG_OPT_GENERAL_HEADER, CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
    for (const PairRow& row : s_pairs) {
        layout.BeginRow(CLayout::PLACE_FILL, CLayout::PLACE_START, 1);
        layout.AddFrame(row.labelCode, CLayout::PLACE_START, CLayout::PLACE_CENTER, 1)
            ->SetDims(FrameVec2{labelWidth + LABEL_CELL_EXTRA, 0}, CLayout::DIMS_EXACT);
        layout.AddFrame(row.controlCode, CLayout::PLACE_FILL, CLayout::PLACE_CENTER, 1);
        layout.End();
    }
    for (const CheckRow& row : s_checks) {
        layout.AddCustom(CHECK_GAP, CLayout::PLACE_CENTER, CLayout::PLACE_START);
        layout.AddFrame(row.code, CLayout::PLACE_START, CLayout::PLACE_START, 1);
    }
    layout.End();
    const FrameRect client = FrameGetClientRect(page);
    // Before the page has a size there is nothing to apply. The rectangle is moved to start at 0,
    // 0, keeping only width and height.
    if (client.right > client.left && client.top > client.bottom)
        layout.Apply(FrameRect{0, 0, client.right - client.left, client.top - client.bottom});
    // The contents may now need different room, so the page asks to be measured again.
    FrameRequestResize(page);
}

// Requests each language's name while that language is set for text. The slot number is the
// language, which tells the handler where the result belongs.
void DecodeNativeNames(uint32_t page) {
    const unsigned textLanguage = TextGetLanguage();
    for (int language = (int)DLG_OPT_GENERAL_NATIVE_NAMES - 1; language >= 0; --language) {
        TextSetLanguage((unsigned)language);
        FrameTextDecode(page, TextMakeCoded(LangGetNameTextId(language)), (uint32_t)language);
    }
    // The loop ends with language 0 set. Without restoring, later text would use that instead of
    // the player's language.
    TextSetLanguage(textLanguage);
}

// Creates the instance first, because the handlers for decoded names and notifications need it;
// without one no controls are made.
void DlgOptGeneralCreate(const FrameMsgHdr* hdr) {
    CDlgOptGeneral* g = CtlInstanceCreate<CDlgOptGeneral>(hdr);
    if (!g)
        return;
    const uint32_t page = hdr->frameId;
    FrameCreate(page, 0, DLG_OPT_GENERAL_HEADER, UiCtlHeaderTextProc, (void*)TextMakeCoded(STR_HEADER), u"HeaderText");
    const bool ratings = GcGetAccountTerritory() == TERRITORY_RATINGS;
    for (const PairRow& row : s_pairs) {
        FrameCreate(page, LABEL_STYLES, row.labelCode, CtlTextProc, (void*)TextMakeCoded(row.string), row.labelName);
        if (row.kind == Control::LIST) {
            FrameCreate(page, LIST_STYLES, row.controlCode, UiCtlDropListProc, nullptr, row.controlName);
        } else {
            // The range lies on the stack and is passed by address as the creation parameter; the
            // position is set only once the slider exists.
            CtlSliderRange range = {row.min, row.max};
            const uint32_t slider =
                FrameCreate(page, LIST_STYLES, row.controlCode, UiCtlSliderProc, &range, row.controlName);
            CtlSendMsgValue(slider, MSG_SLIDER_SET, (uintptr_t)(int32_t)PrefGetValue(row.value));
        }
    }
    for (const CheckRow& row : s_checks) {
        // The ratings switch is offered in one territory only; elsewhere its box is not created.
        if (row.code == DLG_OPT_GENERAL_KOREAN_RATINGS && !ratings)
            continue;
        const uint32_t box = FrameCreate(page, CHECK_STYLES, row.code, UiCtlBtnProc,
                                         (void*)TextMakeCoded(row.string), row.name);
        const bool flag = PrefGetFlag(row.flag) != 0;
        // Unequal means checked, which applies the inversion. The notification handler uses the
        // same test in the other direction.
        CtlSendMsgValue(box, MSG_SET_CHECKED, (flag != row.inverted) ? 1 : 0);
    }
    // The language lists wait for the native names.
    FrameEnable(Child(page, DLG_OPT_GENERAL_LANGUAGES_LIST), 0);
    // Disabled before the names are requested, so that the arrival of the last name is what
    // enables them, however early it comes.
    FrameEnable(Child(page, DLG_OPT_GENERAL_AUDIO_LIST), 0);

    DecodeNativeNames(page);

    const uint32_t clock = Child(page, DLG_OPT_GENERAL_CLOCK_LIST);
    DropListAddItems(clock, 3, s_clockItems);
    // Limited to the last of the three items, so a larger stored value still selects an entry.
    SelectIndex(clock, std::min<uint32_t>(PrefGetValue(VALUE_CLOCK_MODE), 2));
    const uint32_t filter = Child(page, DLG_OPT_GENERAL_FILTER_LIST);
    DropListAddItems(filter, 3, s_filterItems);
    // Level 3 is the fixed filter of the territories that allow no choice.
    SelectIndex(filter, std::min<uint32_t>(PrefGetChatFilterLevel(), 2));
    const int territory = GcGetAccountTerritory();
    // In these two territories the filter is shown but cannot be changed.
    if (territory == 5 || territory == 6)
        FrameEnable(filter, 0);
    // Until the names arrive the entries carry just the name in the current language.
    DlgOptGeneralFillLanguages(*g);
    FrameSubscribe(page, FRAME_MSG_LANGUAGE);
}

// Stores one native name under its slot number. Nothing else happens until the set is complete;
// then the lists are enabled and refilled with the full labels.
void DlgOptGeneralOnNameDecoded(CDlgOptGeneral* g, const FrameMsgTextDecoded* decoded) {
    const uint32_t language = decoded->slot;
    ASSERTMSG(language < DLG_OPT_GENERAL_NATIVE_NAMES, "language < arrsize(m_decodedNativeLanguageNames)");
    if (language >= DLG_OPT_GENERAL_NATIVE_NAMES)
        return;
    g->m_decodedNativeLanguageNames[language] = decoded->text ? decoded->text : u"";
    if (!AllNamesDecoded(*g))
        return;
    FrameEnable(Child(g->m_frameId, DLG_OPT_GENERAL_LANGUAGES_LIST), 1);
    FrameEnable(Child(g->m_frameId, DLG_OPT_GENERAL_AUDIO_LIST), 1);
    DlgOptGeneralFillLanguages(*g);
}

// Translates the reported index into the item's value. An index beyond the list, such as -1 read
// as unsigned, gives ~0, which the callers treat as no choice.
uint32_t ChosenValue(const FrameMsgNotify* n) {
    const uint32_t index = (uint32_t)(uintptr_t)n->notifyData;
    return index < CtlDropListGetCount(n->childId) ? CtlDropListGetItemValue(n->childId, index) : ~0u;
}

void OnTextLanguage(uint32_t page, const FrameMsgNotify* n) {
    const int32_t language = (int32_t)ChosenValue(n);
    const int32_t current = UiLanguageGet(0);
    // The ~0 of an invalid choice becomes -1 here and is dropped, as is choosing the language
    // already in use.
    if (language < 0 || language == current)
        return;
    uint32_t reason = 0;
    if (UiLanguageTrySet(language, 0, &reason)) {
        // Carries the audio language along while it is set to follow the text.
        if (PrefGetFlag(FLAG_AUDIO_FOLLOWS_TEXT) && UiLanguageGet(1) != language) {
            // Text languages without speech of their own keep the audio language.
            uint32_t audioReason = 0;
            UiLanguageTrySet(language, 1, &audioReason);
        }
        return;
    }
    // The list already shows the refused entry, so it is put back to the language still in force
    // before the error appears.
    CtlDropListSelectValue(n->childId, (uint32_t)current);
    DlgOptGeneralShowLanguageError(page, reason, language);
}

// Handles two settings at once: whether audio follows the text language, and which audio language
// is in use. Choosing a language outright ends the following.
void OnAudioLanguage(uint32_t page, const FrameMsgNotify* n) {
    const uint32_t value = ChosenValue(n);
    if (value == ~0u)
        return;
    const bool follow = value == DLG_OPT_GENERAL_AUDIO_FOLLOWS_TEXT;
    const bool wasFollowing = PrefGetFlag(FLAG_AUDIO_FOLLOWS_TEXT) != 0;
    if (wasFollowing && follow)
        return;
    PrefSetFlag(FLAG_AUDIO_FOLLOWS_TEXT, follow ? 1 : 0);
    const int32_t wanted = follow ? UiLanguageGet(0) : (int32_t)value;
    // The language is already in use, so the flag was the only thing to change.
    if (wanted == UiLanguageGet(1))
        return;
    uint32_t reason = 0;
    if (UiLanguageTrySet(wanted, 1, &reason))
        return;
    // A refused choice changes nothing, the follow flag included.
    PrefSetFlag(FLAG_AUDIO_FOLLOWS_TEXT, wasFollowing ? 1 : 0);
    // If the page was following and audio language 2 is refused, the flag returns to 1 and index 0
    // is selected again; otherwise the previous language is reselected.
    if (wasFollowing)
        SelectIndex(n->childId, 0);
    else
        CtlDropListSelectValue(n->childId, (uint32_t)UiLanguageGet(1));
    DlgOptGeneralShowLanguageError(page, reason, wanted);
}

// The value is stored as the slider gives it. The two camera settings are also handed to the
// running game at once.
void OnSlider(int32_t code, int32_t value) {
    switch (code) {
        case DLG_OPT_GENERAL_FLOATER_SLIDER:
            PrefSetValue(VALUE_FLOATER_SCALE, (uint32_t)value);
            break;
        case DLG_OPT_GENERAL_FOV_SLIDER:
            PrefSetValue(VALUE_CAMERA_FOV, (uint32_t)value);
            GmApiCamSetFovDegrees((float)value);
            break;
        case DLG_OPT_GENERAL_ROTATE_SLIDER:
            PrefSetValue(VALUE_CAMERA_ROTATION, (uint32_t)value);
            // The slider works in percent: its range of 25 to 175 becomes a sensitivity of 0.25 to
            // 1.75.
            GmApiCamSetSensitivity((float)value / 100.0f);
            break;
        default:
            break;
    }
}

// Sorts notifications in three steps: size changes first, then check boxes by table lookup, then
// the remaining controls by code.
void DlgOptGeneralOnNotify(CDlgOptGeneral* g, const FrameMsgNotify* n) {
    const uint32_t page = g->m_frameId;
    const int32_t code = n->childCode;
    if (n->notifyId == NOTIFY_RESIZED) {
        // Children with codes below the header's start a timer of zero length instead of a layout
        // on the spot; further changes before it fires are covered by the same pass.
        if (code < DLG_OPT_GENERAL_HEADER && !g->m_relayoutPending) {
            g->m_relayoutPending = true;
            FrameSetTimer(page, RELAYOUT_TIMER, 0);
        }
        return;
    }
    if (const CheckRow* row = FindCheck(code)) {
        if (n->notifyId == NOTIFY_CHECKED || n->notifyId == NOTIFY_UNCHECKED) {
            const bool checked = n->notifyId == NOTIFY_CHECKED;
            // Checking an inverted box stores 0 and unchecking it stores 1; for the others it is
            // the reverse.
            PrefSetFlag(row->flag, (checked != row->inverted) ? 1 : 0);
        }
        return;
    }
    switch (code) {
        case DLG_OPT_GENERAL_CLOCK_LIST:
            if (n->notifyId == NOTIFY_SELECTED)
                PrefSetValue(VALUE_CLOCK_MODE, (uint32_t)(uintptr_t)n->notifyData);
            break;
        case DLG_OPT_GENERAL_LANGUAGES_LIST:
            if (n->notifyId == NOTIFY_SELECTED)
                OnTextLanguage(page, n);
            break;
        case DLG_OPT_GENERAL_AUDIO_LIST:
            if (n->notifyId == NOTIFY_SELECTED)
                OnAudioLanguage(page, n);
            break;
        case DLG_OPT_GENERAL_FILTER_LIST:
            if (n->notifyId == NOTIFY_SELECTED) {
                const uint32_t level = (uint32_t)(uintptr_t)n->notifyData;
                PrefSetChatFilterLevel(level);
                // Tells the other frames about the new level after it has been stored, so a
                // listener that reads the preference finds the new value.
                FrameBroadcastMessage(UI_MSG_CHAT_FILTER_LEVEL, &level, nullptr);
            }
            break;
        case DLG_OPT_GENERAL_FLOATER_SLIDER:
        case DLG_OPT_GENERAL_FOV_SLIDER:
        case DLG_OPT_GENERAL_ROTATE_SLIDER:
            if (n->notifyId == NOTIFY_SLIDER_SET)
                OnSlider(code, (int32_t)(intptr_t)n->notifyData);
            break;
        default:
            break;
    }
}

} // namespace

// Looks up the instance for each message that needs it and does nothing of its own when there is
// none. Except for the size query, messages go on to the default procedure afterwards.
int32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DlgOptGeneralCreate(hdr);
            // Creation may have failed to make an instance, so it is looked up before the first
            // layout.
            if (CDlgOptGeneral* g = CtlInstanceGet<CDlgOptGeneral>(hdr))
                DlgOptGeneralLayout(g);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CDlgOptGeneral>(hdr);
            break;
        case FRAME_MSG_NOTIFY:
            if (CDlgOptGeneral* g = CtlInstanceGet<CDlgOptGeneral>(hdr); g && msg)
                DlgOptGeneralOnNotify(g, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        case FRAME_MSG_TEXT_DECODED:
            if (CDlgOptGeneral* g = CtlInstanceGet<CDlgOptGeneral>(hdr); g && msg)
                DlgOptGeneralOnNameDecoded(g, (const FrameMsgTextDecoded*)msg);
            break;
        case FRAME_MSG_TIMER:
            if (CDlgOptGeneral* g = CtlInstanceGet<CDlgOptGeneral>(hdr); g && msg &&
                                                                        ((const FrameMsgTimer*)msg)->code == RELAYOUT_TIMER) {
                // Cleared before the layout runs, so a size change reported during it can schedule
                // another pass.
                g->m_relayoutPending = false;
                DlgOptGeneralLayout(g);
            }
            break;
        case FRAME_MSG_LANGUAGE:
            if (CDlgOptGeneral* g = CtlInstanceGet<CDlgOptGeneral>(hdr)) {
                // The labels depend on the current language, and their widths with them, so the
                // lists are refilled before the layout is measured again.
                DlgOptGeneralFillLanguages(*g);
                DlgOptGeneralLayout(g);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
