// UiCtlDistrict: the district selector and its advanced-choice dialog (see UiCtlDistrict.h).
//
// The selector keeps two districts: the current one (where the player is, told by message
// 70) and the selected one (what the list shows). The list is rebuilt from both every time
// either changes, so it always holds the current district and the selection. Anything that
// makes the player wait (counts on their way, a travel, the dialog, the confirmation box)
// sets a wait bit, and the list is enabled only while no bit is set.
//
// The counts are server numbers: the lists never take more than 4095 instances from them
// (the entry value has 12 bits for the instance), and a district language the counts do
// not hold counts as one instance, with a log line each time.
#include "Game/Ui/Controls/UiCtlDistrict.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiGame.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Two frame procedures keep their state, a Selector or a Dialog, in the frame's param slot from
// create to destroy. A pick in the selector's list is decoded by Choose, made the selection by
// Apply and passed on by HandOver, which tells the parent or, in the travel style, asks first. The
// dialog reads its three lists back into one district and notifies the selector, where ChildNotify
// acts on it. A list opened before its counts are ready is closed, the counts are requested, and
// their message reopens it; a reopening flag stops that from starting another round.
constexpr uint32_t MISSIONS_NONE = 877;
// Territories run from 0 to 6, with the shared one apart; 7 marks a region and language that name
// no territory.
constexpr int32_t TERRITORY_NONE = 7;
constexpr uint32_t LANGUAGE_NONE = 18;
// One past the last region, 5, which is the shared one.
constexpr uint32_t REGION_NONE = 6;
// No instance at all, unlike 0, which stands for any instance.
constexpr uint32_t INSTANCE_NONE = 0xFFFFFFFF;
// In a mission of this type, an account that may use the shared region gets no shared or advanced
// entry in the list.
constexpr uint32_t MAP_TYPE_SHARED_REGION = 19;

constexpr uint32_t LIST_STYLES = 0x300;
constexpr float LIST_EXTENT = 150;
constexpr uint32_t DIALOG_STYLES = 0x10;
constexpr uint32_t DIALOG_STYLE_TRAVEL = 0x1000;
constexpr uint32_t DIALOG_ADDED_STYLES = 0x20;
constexpr uint32_t CONFIRM_STYLES = 0x254000;
constexpr uint32_t OK_STYLES = 0x24300, CANCEL_STYLES = 0x22300;

// Drop-list and dialog messages.
constexpr uint32_t LIST_MSG_CLEAR = 72, LIST_MSG_CLOSE = 73, LIST_MSG_OPEN = 79, LIST_MSG_SELECT = 81;
constexpr uint32_t DLG_MSG_TEXT_YES = 78, DLG_MSG_TEXT_NO = 76;
constexpr uint32_t MSG_DISTRICT = 70;
constexpr uint32_t NOTIFY_CHOICE = 6;
// Notifications from the dialog to the selector. DLG_NOTIFY_OK has the same number as
// MSG_DISTRICT, but one travels as a notification and the other as a message.
constexpr uint32_t DLG_NOTIFY_OK = 70, DLG_NOTIFY_CANCEL = 71, DLG_NOTIFY_CHANGED = 72;
constexpr uint32_t BTN_NOTIFY_CLICK = 6;

// Strings.
constexpr uint32_t STR_DISTRICT_ENTRY = 68159, STR_ANY = 68155, STR_INSTANCE = 68157, STR_DISTRICT_NAME = 68160,
                   STR_ADVANCED = 68165, STR_CONFIRM = 1144, STR_YES = 25, STR_NO = 26, STR_TRAVEL = 687,
                   STR_OK = 35, STR_CANCEL = 24, STR_SHARED_LANGUAGE = 3;

// Entries searches these for one district other than the current; the order affects how soon the
// search ends, not its result.
constexpr int32_t WALK_ORDER[] = {0, 2, 1, 4, 3, 6, 5, GAMELIB_TERRITORY_ANY};
// The order in which the dialog lists the regions; each of 0 to 5 appears once.
constexpr uint32_t REGION_ORDER[] = {0, 4, 3, 1, 2, 5};

// ---- the account's reach ----

bool MayUseShared() {
    return GameLibTerritoriesMatch(GcGetAccountTerritory(), GAMELIB_TERRITORY_ANY);
}

bool MayUse(int32_t territory) {
    if (territory == GAMELIB_TERRITORY_ANY)
        return MayUseShared();
    return GameLibTerritoriesMatch(territory, GcGetAccountTerritory());
}

std::vector<uint32_t> Offered(int32_t territory) {
    unsigned count = 0;
    const unsigned* list = GameLibTerritoryLanguages(territory, &count);
    return std::vector<uint32_t>(list, list + count);
}

bool IsOffered(int32_t territory, uint32_t language) {
    for (uint32_t l : Offered(territory))
        if (l == language)
            return true;
    return false;
}

// ---- texts ----

std::u16string Copy(const char16_t* coded) {
    // The string carries its own closing zero, and null gives just that zero, so callers can hand
    // c_str() on without a test.
    return coded ? std::u16string(coded, TextCodedLen(coded)) + u'\0' : std::u16string(1, u'\0');
}

std::u16string NameText(uint32_t stringId) {
    // Id 0 is what UiDistrictRegionName returns for an unknown region; it becomes an empty text.
    if (!stringId || stringId == LANG_NO_TEXT)
        return Copy(nullptr);
    return Copy(TextMakeCoded(stringId));
}

// The district name: region name and the shown language's name; the shared region alone.
std::u16string DistrictName(int32_t territory, uint32_t language) {
    const uint32_t region = UiDistrictRegionOf(territory);
    // The parts are held in local strings because the parameters below point into them until the
    // combined text is made.
    const std::u16string regionName = NameText(UiDistrictRegionName(region));
    if (region == 5)
        return regionName;
    // Uses the language shown for the territory, which can differ from the stored one: territories
    // 5 and 6 show language 7.
    const std::u16string langName = NameText(LangGetNameTextId((int)UiDistrictShownLanguage(territory, language)));
    return Copy(TextMakeCodedParams(STR_DISTRICT_NAME, {TextParamCoded(PARAM_SEG1, regionName.c_str()),
                                                        TextParamCoded(PARAM_SEG2, langName.c_str())}));
}

std::u16string EntryText(uint32_t value) {
    // The advanced entry names no district, so it has to be caught before the value is decoded as
    // one.
    if (value == UI_DISTRICT_ADVANCED_VALUE)
        return NameText(STR_ADVANCED);
    const UiDistrictEntry e = UiDistrictEntryDecode(value);
    const std::u16string name = DistrictName(e.territory, (uint32_t)e.language);
    const std::u16string which = e.kind == UI_DISTRICT_KIND_INSTANCE
                                     ? Copy(TextMakeCodedParams(STR_INSTANCE, {TextParamNumber(PARAM_NUM1, e.instance)}))
                                     : NameText(STR_ANY);
    return Copy(TextMakeCodedParams(STR_DISTRICT_ENTRY, {TextParamCoded(PARAM_SEG1, name.c_str()),
                                                         TextParamCoded(PARAM_SEG2, which.c_str())}));
}

// ---- lists ----

// The entry of a district: one instance, or any instance for 0 and numbers the entry
// value cannot hold.
uint32_t EntryOf(int32_t territory, uint32_t language, uint32_t instance) {
    // Too large a number is listed as any instance because masking it would name a wrong one: 5000
    // cut to 12 bits would become 904.
    if (instance == 0 || instance > UI_DISTRICT_MAX_INSTANCE)
        return UiDistrictEntryValue(territory, (int32_t)language, UI_DISTRICT_KIND_ANY, 0);
    return UiDistrictEntryValue(territory, (int32_t)language, UI_DISTRICT_KIND_INSTANCE, instance);
}

uint32_t EntryOf(const UiDistrict& d) {
    return EntryOf(d.territory, d.language, d.instance);
}

void LogBigInstance(const char* who, uint32_t instance) {
    // INSTANCE_NONE is also above the limit but is a normal state, so it is not logged.
    if (instance != INSTANCE_NONE && instance > UI_DISTRICT_MAX_INSTANCE)
        LogMsgAnsi(LOG_ERROR, "Ui: %s district instance %u is beyond %u, listed as any instance", who, instance,
                   UI_DISTRICT_MAX_INSTANCE);
}

// ---- the selector ----

struct Selector {
    uint32_t frameId = 0;
    UiDistrict current = UI_DISTRICT_NONE;
    UiDistrict selected = UI_DISTRICT_NONE;
    // Bit n stands for wait type n, so waits can overlap and each ends on its own.
    uint32_t wait = 0;
    bool reopening = false; // the list is being opened by us: its "opened" is no user's
};

Selector* Get(const FrameMsgHdr* hdr) {
    // Null before the create message has run and after destroy, which is why the procedure tests
    // the result.
    return hdr->param ? (Selector*)*hdr->param : nullptr;
}

uint32_t List(const Selector* s) {
    return FrameGetChild(s->frameId, UI_DISTRICT_CHILD_LIST);
}

bool Travel(const Selector* s) {
    return FrameTestStyles(s->frameId, UI_DISTRICT_STYLE_TRAVEL) != 0;
}

void UpdateEnable(Selector* s) {
    // The list follows the selector's own enabled state as well as the waits.
    if (const uint32_t list = List(s))
        FrameEnable(list, FrameIsEnabled(s->frameId) && s->wait == 0);
}

bool ListEnabled(const Selector* s) {
    const uint32_t list = List(s);
    return list && FrameIsEnabled(list);
}

void SetWait(Selector* s, uint32_t type, bool on) {
    ASSERTMSG(type < UI_DISTRICT_WAIT_TYPES, "waitType < WAIT_TYPES");
    // A type out of range is refused even where the assertion does not stop, since it would touch
    // a bit that no wait owns.
    if (type >= UI_DISTRICT_WAIT_TYPES)
        return;
    if (on)
        s->wait |= 1u << type;
    else
        s->wait &= ~(1u << type);
    UpdateEnable(s);
}

// The entries the selector's list shows, in order, each once.
std::vector<uint32_t> Entries(const Selector* s) {
    // The order is: any instance of the current district, its instances from 1 up, the current and
    // selected districts where not yet listed, other languages, the shared or own region, and the
    // advanced entry.
    std::vector<uint32_t> entries;
    auto addUnique = [&entries](uint32_t value) {
        if (std::find(entries.begin(), entries.end(), value) == entries.end())
            entries.push_back(value);
    };
    const UiDistrict& cur = s->current;
    addUnique(EntryOf(cur.territory, cur.language, 0));
    const uint32_t count = UiDistrictListCount(cur.mission, cur.territory, cur.language);
    entries.reserve(count + 8);
    // Added without a search, as just the any entry is in the list so far; searching for each of
    // thousands of instances would take quadratic time.
    for (uint32_t i = 1; i <= count; ++i)
        entries.push_back(UiDistrictEntryValue(cur.territory, (int32_t)cur.language, UI_DISTRICT_KIND_INSTANCE, i));
    // The player can be in an instance the counts do not cover: with a count of 3 and instance 7,
    // an entry for 7 follows that for 3. Above 4095 EntryOf yields the any entry, which is already
    // there and is dropped.
    if (cur.instance != INSTANCE_NONE && cur.instance > count) {
        LogBigInstance("current", cur.instance);
        addUnique(EntryOf(cur));
    }

    const UiDistrict& sel = s->selected;
    // The selection needs its own entry when its territory or language differs, or when its
    // instance is beyond the count and is not the current one. The mission test leaves out a
    // selection that was never set.
    if (sel.mission < MISSIONS_NONE &&
        (sel.territory != cur.territory || sel.language != cur.language ||
         (sel.instance > count && sel.instance != cur.instance))) {
        LogBigInstance("selected", sel.instance);
        addUnique(EntryOf(sel));
    }

    const uint32_t uiLanguage = (uint32_t)UiLanguageGetChosen(0);
    for (uint32_t language : Offered(cur.territory))
        if (language != cur.language && (language == 0 || language == uiLanguage))
            addUnique(EntryOf(cur.territory, language, 0));

    const bool shared = MayUseShared();
    const ConstMissionClientData* data = cur.mission < MISSIONS_NONE ? ConstMissionGetClientData(cur.mission) : nullptr;
    if (!(data && data->type == MAP_TYPE_SHARED_REGION && shared)) {
        bool other = false;
        // Looks for anything else the account may choose: another territory, or another language
        // in the current one. If there is none, the advanced entry would offer nothing new and is
        // left out.
        for (int32_t t : WALK_ORDER) {
            if (!MayUse(t))
                continue;
            if (t != cur.territory) {
                other = true;
                break;
            }
            for (uint32_t language : Offered(t))
                other = other || language != cur.language;
            if (other)
                break;
        }
        if (other) {
            // From the shared region the list offers a way back to a territory of the account's
            // own; from elsewhere it offers the shared region.
            if (cur.territory == GAMELIB_TERRITORY_ANY) {
                const int32_t account = GcGetAccountTerritory();
                uint32_t territory = PrefGetValue(6);
                uint32_t language = PrefGetValue(5);
                // The stored preferences may not suit this account, so range, permission and
                // language are all checked before use. If one fails, the account's territory is
                // taken with a language fitted to it.
                if (territory > 6 || language > 10 || !MayUse((int32_t)territory) ||
                    !IsOffered((int32_t)territory, language)) {
                    territory = (uint32_t)account;
                    language = GameLibLanguageForTerritory(account, uiLanguage);
                }
                addUnique(EntryOf((int32_t)territory, language, 0));
            } else if (shared) {
                addUnique(EntryOf(GAMELIB_TERRITORY_ANY, 0, 0));
            }
            addUnique(UI_DISTRICT_ADVANCED_VALUE);
        }
    }
    return entries;
}

// Whether the list holds exactly these entries in this order. An entry's text follows
// from its value alone, so such a list already shows what a rebuild would give it.
bool ListHolds(uint32_t list, const std::vector<uint32_t>& entries) {
    // The order counts as well as the contents, because the list shows its entries in the order
    // they were added.
    if (CtlDropListGetCount(list) != entries.size())
        return false;
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (CtlDropListGetItemValue(list, i) != entries[i])
            return false;
    return true;
}

// Fills the list anew. A list that holds the same entries keeps them: clearing and
// refilling it (thousands of instances, each text made and decoded again) would show the
// same thing; only its popup closes, as emptying it closes it.
void Rebuild(Selector* s) {
    const uint32_t list = List(s);
    if (!list)
        return;
    uint32_t remembered = 0;
    // Read before the list is cleared, because the value is needed to restore the selection
    // afterwards.
    const bool hadSelection = CtlDropListGetSelectedValue(list, &remembered);
    const std::vector<uint32_t> entries = Entries(s);
    if (ListHolds(list, entries)) {
        FrameSendMessage(list, LIST_MSG_CLOSE, nullptr, nullptr);
    } else {
        FrameSendMessage(list, LIST_MSG_CLEAR, nullptr, nullptr);
        for (uint32_t value : entries)
            CtlDropListAddItem(list, EntryText(value).c_str(), value);
    }
    // If the remembered entry is gone, the current district is selected; Entries includes one for
    // it in every case.
    if (!(hadSelection && CtlDropListSelectValue(list, remembered)))
        CtlDropListSelectValue(list, EntryOf(s->current));
}

void Apply(Selector* s, const UiDistrict& d) {
    // Stops a needless rebuild when the choice is unchanged, as when the list is set to what it
    // already shows.
    if (d == s->selected)
        return;
    // Stored before Rebuild, because Entries reads the selection to decide whether it needs an
    // entry of its own. Selecting comes after, when that entry exists.
    s->selected = d;
    Rebuild(s);
    const uint32_t list = List(s);
    // A district the list cannot show is logged; the list keeps what it shows.
    if (list && !CtlDropListSelectValue(list, EntryOf(d)))
        LogMsgAnsi(LOG_ERROR, "Ui: district selector: entryWasFound failed for %#x", EntryOf(d));
}

void SendTravel(Selector* s, const UiDistrict& d) {
    const uint32_t payload[4] = {d.mission, (uint32_t)d.territory, d.language, UiDistrictHandedInstance(d)};
    // The wait is set before the broadcast, so that a cancel arriving during it would clear the
    // bit rather than come too early and leave the list disabled.
    SetWait(s, UI_DISTRICT_WAIT_TRAVEL, true);
    FrameBroadcastMessage(UI_MSG_TRAVEL_DISTRICT, payload, nullptr);
}

bool IsPlayersDistrict(const UiDistrict& d) {
    // Compares with the live mission state instead of the selector's current district, which is as
    // old as the last message 70.
    return d.mission == MissionCliGetMissionId() && d.territory == GcGetTerritory() &&
           d.language == MissionCliGetDistrictLanguage() && d.instance == (uint32_t)MissionCliGetDistrict();
}

// Call Apply with the same district first: the confirmation box does not carry the district, and a
// yes travels to s->selected.
void HandOver(Selector* s, const UiDistrict& d) {
    if (!Travel(s)) {
        // The parent gets a copy, so the instance can be changed to any without altering the
        // caller's district.
        UiDistrict out = d;
        out.instance = UiDistrictHandedInstance(d);
        FrameNotifyParent(s->frameId, NOTIFY_CHOICE, &out, nullptr);
        return;
    }
    // The player is already there, so there is nothing to confirm or to travel to.
    if (IsPlayersDistrict(d))
        return;
    // The box is found by its child code, so an earlier one is removed before another is made
    // under that code.
    if (const uint32_t old = FrameGetChild(s->frameId, UI_DISTRICT_CHILD_CONFIRM))
        FrameDestroy(old);
    const DlgMsgCreate create = {TextMakeCoded(STR_CONFIRM)};
    const uint32_t box =
        FrameCreate(s->frameId, CONFIRM_STYLES, UI_DISTRICT_CHILD_CONFIRM, UiDlgMsgProc, (void*)&create, nullptr);
    FrameSubclass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, DLG_MSG_TEXT_YES, (void*)TextMakeCoded(STR_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_TEXT_NO, (void*)TextMakeCoded(STR_NO), nullptr);
    // The list stays disabled until ChildNotify sees yes, no, cancel or the end of the box.
    SetWait(s, UI_DISTRICT_WAIT_CONFIRM, true);
}

void OpenDialog(Selector* s, const UiDistrict& d) {
    ASSERTMSG(!FrameGetChild(s->frameId, UI_DISTRICT_CHILD_SELECTION_DIALOG),
              "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
    // One dialog at a time: a second request is ignored and the open dialog keeps its choices.
    if (FrameGetChild(s->frameId, UI_DISTRICT_CHILD_SELECTION_DIALOG))
        return;
    // The travel style is handed down so that the dialog's OK button carries the travel text.
    const uint32_t styles = DIALOG_STYLES | (Travel(s) ? DIALOG_STYLE_TRAVEL : 0);
    const uint32_t dialog = FrameCreate(s->frameId, styles, UI_DISTRICT_CHILD_SELECTION_DIALOG,
                                        UiCtlDistrictDialogProc, nullptr, nullptr);
    SetWait(s, UI_DISTRICT_WAIT_DIALOG, true);
    UiDistrict copy = d;
    // Sent after creation because the dialog makes its lists in its create message, and this fills
    // them.
    FrameSendMessage(dialog, MSG_DISTRICT, &copy, nullptr);
}

void Choose(Selector* s, uint32_t index) {
    const uint32_t list = List(s);
    // The index comes from a notification, so it is checked against the list before an entry is
    // read.
    if (!list || index == CTL_DROPLIST_INDEX_NULL || index >= CtlDropListGetCount(list))
        return;
    const UiDistrictEntry e = UiDistrictEntryDecode(CtlDropListGetItemValue(list, index));
    // An entry holds no mission; the choice stays within the mission the selector is set to.
    // Instance 0 means any until the entry says otherwise.
    UiDistrict d = {s->current.mission, e.territory, (uint32_t)e.language, 0};
    switch (e.kind) {
        case UI_DISTRICT_KIND_ANY:
            // Apply goes first in each case because the later steps work from s->selected.
            Apply(s, d);
            HandOver(s, d);
            break;
        case UI_DISTRICT_KIND_ADVANCED:
            // The advanced entry has no district of its own, so the dialog starts from the current
            // territory and language with any instance.
            d.territory = s->current.territory;
            d.language = s->current.language;
            Apply(s, d);
            OpenDialog(s, d);
            break;
        case UI_DISTRICT_KIND_INSTANCE:
            d.instance = e.instance;
            Apply(s, d);
            HandOver(s, d);
            break;
        default:
            LogMsgAnsi(LOG_ERROR, "Ui: No valid case for switch variable '%u'", e.kind);
            break;
    }
}

void Reopen(Selector* s) {
    const uint32_t list = List(s);
    if (!list)
        return;
    // The list is closed, filled with the counts now known and opened again, so the user sees the
    // new entries without another click.
    FrameSendMessage(list, LIST_MSG_CLOSE, nullptr, nullptr);
    Rebuild(s);
    // Opening the list sends its opened notification back to Opened. Without the flag, counts in
    // state 1 would make that call Reopen again, and so on without end.
    s->reopening = true;
    FrameSendMessage(list, LIST_MSG_OPEN, nullptr, nullptr);
    s->reopening = false;
}

void Opened(Selector* s) {
    // With no counts to ask for, the list opens with what it has.
    if (s->reopening || !UiDistrictCountsExists())
        return;
    const uint32_t list = List(s);
    switch (UiDistrictCountsGetState(s->current.mission, s->current.territory)) {
        // In state 1 the counts can be used at once, so the list is rebuilt from them; other
        // states have to request them first.
        case 1:
            Reopen(s);
            break;
        default:
            // Closed while the request runs; the counts message clears the wait bit and reopens
            // it. The user sees the list once it has been filled from the reply.
            FrameSendMessage(list, LIST_MSG_CLOSE, nullptr, nullptr);
            UiDistrictCountsRequest(s->current.mission, s->current.territory);
            SetWait(s, UI_DISTRICT_WAIT_COUNTS, true);
            break;
    }
}

void SetCurrent(Selector* s, const UiDistrict& d) {
    if (!(d == s->current)) {
        s->current = d;
        if (const uint32_t list = List(s))
            FrameSendMessage(list, LIST_MSG_CLOSE, nullptr, nullptr);
        // An enabled list selects the new district next, which fills it again (another
        // selected district's entry goes): it is filled once, there.
        if (!ListEnabled(s) || d == s->selected)
            Rebuild(s);
    }
    // An enabled list follows the player to the new district. While something is waiting, the
    // selection is left alone; TravelEnded or a cancelled dialog or confirmation applies the
    // current district later.
    if (ListEnabled(s))
        Apply(s, s->current);
}

// Ends the travel wait and puts the selection back to where the player is, whether the travel was
// cancelled or ended through a party message.
void TravelEnded(Selector* s) {
    SetWait(s, UI_DISTRICT_WAIT_TRAVEL, false);
    Apply(s, s->current);
}

void ChildNotify(Selector* s, const FrameMsgNotify* n) {
    if (n->childCode == UI_DISTRICT_CHILD_LIST) {
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT)
            Choose(s, (uint32_t)(uintptr_t)n->notifyData);
        else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
            Opened(s);
        return;
    }
    if (n->childCode == UI_DISTRICT_CHILD_SELECTION_DIALOG) {
        const UiDistrict* d = (const UiDistrict*)n->notifyData;
        switch (n->notifyId) {
            case DLG_NOTIFY_OK:
                // The wait ends before the dialog is destroyed. The destroy notification that
                // follows then finds the bit clear and does not set the selection back to the
                // current district.
                SetWait(s, UI_DISTRICT_WAIT_DIALOG, false);
                if (d) {
                    Apply(s, *d);
                    // No confirmation box follows the dialog: in the travel style its OK button
                    // already says so, and the travel is sent directly unless the player is there.
                    // Otherwise the parent is told.
                    if (!Travel(s))
                        HandOver(s, *d);
                    else if (!IsPlayersDistrict(*d))
                        SendTravel(s, *d);
                }
                break;
            case DLG_NOTIFY_CANCEL:
                SetWait(s, UI_DISTRICT_WAIT_DIALOG, false);
                // Undoes what DLG_NOTIFY_CHANGED applied while the dialog was open.
                Apply(s, s->current);
                break;
            case DLG_NOTIFY_CHANGED:
                // The selector's list follows each change in the dialog, before it is confirmed.
                if (d)
                    Apply(s, *d);
                break;
            case FRAME_NOTIFY_DESTROY:
                // Gone without an answer (its owner went away): nothing waits for it any more.
                if (s->wait & (1u << UI_DISTRICT_WAIT_DIALOG)) {
                    SetWait(s, UI_DISTRICT_WAIT_DIALOG, false);
                    Apply(s, s->current);
                }
                break;
            default:
                break;
        }
        return;
    }
    if (n->childCode == UI_DISTRICT_CHILD_CONFIRM) {
        switch (n->notifyId) {
            case DLG_MSG_NOTIFY_YES:
                // The bit is cleared first, as with the dialog, so that the end of the box is not
                // taken for a refusal.
                SetWait(s, UI_DISTRICT_WAIT_CONFIRM, false);
                // The box knows no district; the one it asked about is the selection applied
                // before HandOver.
                SendTravel(s, s->selected);
                break;
            case DLG_MSG_NOTIFY_NO:
            case DLG_MSG_NOTIFY_CANCEL:
                SetWait(s, UI_DISTRICT_WAIT_CONFIRM, false);
                Apply(s, s->current);
                break;
            case FRAME_NOTIFY_DESTROY:
                if (s->wait & (1u << UI_DISTRICT_WAIT_CONFIRM)) {
                    SetWait(s, UI_DISTRICT_WAIT_CONFIRM, false);
                    Apply(s, s->current);
                }
                break;
            default:
                break;
        }
    }
}

void Place(Selector* s, const FrameMsgSize* size) {
    const uint32_t list = List(s);
    if (!list)
        return;
    float width = size->width;
    // The list is as wide as its content wants, up to the frame: in a frame 300 wide, a fit width
    // of 180 gives 180 and one of 350 gives 300. The full-width style skips this.
    if (!FrameTestStyles(s->frameId, UI_DISTRICT_STYLE_FULL_WIDTH))
        width = std::min(width, FrameCalcFitDims(list, FrameVec2{size->width, size->height}).x);
    FrameMove(list, FrameVec2{0, 0}, FrameVec2{width, size->height});
}

// ---- the dialog ----

struct Dialog {
    uint32_t frameId = 0;
    float kept[3] = {0, 0, 0}; // instance, language and region lists
    uint32_t mission = MISSIONS_NONE;
    // Set from the request to the matching counts message; meanwhile all three lists are disabled.
    bool waitingForDistrictCountUpdate = false;
    // Marks an opening made by DlgReopenInstances, so that DlgInstancesOpened ignores it.
    bool reopening = false;
};

Dialog* GetDialog(const FrameMsgHdr* hdr) {
    return hdr->param ? (Dialog*)*hdr->param : nullptr;
}

uint32_t DlgChild(const Dialog* d, int32_t code) {
    return FrameGetChild(d->frameId, code);
}

uint32_t SelectedOr(uint32_t list, uint32_t fallback) {
    // The value starts as the fallback, so a missing list returns it.
    uint32_t value = fallback;
    if (list)
        CtlDropListGetSelectedValue(list, &value);
    return value;
}

int32_t DlgTerritory(const Dialog* d) {
    const uint32_t region = SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_REGIONS), REGION_NONE);
    const uint32_t language = SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_LANGUAGES), 0);
    // The shared region takes language 0, because its language list is hidden and what it holds is
    // no choice of the user.
    return UiDistrictTerritoryOf(region, region == 5 ? 0 : language);
}

// The lists are the dialog's one record of the choice, so a district is put together from them
// each time. Region 3 with language 6, for example, gives territory 3.
UiDistrict DlgRead(const Dialog* d) {
    const uint32_t region = SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_REGIONS), REGION_NONE);
    const uint32_t language = region == 5 ? 0 : SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_LANGUAGES), 0);
    UiDistrict out;
    out.mission = d->mission;
    out.territory = UiDistrictTerritoryOf(region, language);
    // The language list holds shown languages; this gives the language the territory uses. Without
    // a territory there is none to ask for.
    out.language = out.territory == TERRITORY_NONE ? LANGUAGE_NONE : GameLibLanguageForTerritory(out.territory, language);
    out.instance = SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_INSTANCES), INSTANCE_NONE);
    return out;
}

void DlgUpdateEnable(Dialog* d) {
    for (int32_t code :
         {UI_DISTRICT_DLG_CHILD_INSTANCES, UI_DISTRICT_DLG_CHILD_LANGUAGES, UI_DISTRICT_DLG_CHILD_REGIONS})
        if (const uint32_t list = DlgChild(d, code))
            FrameEnable(list, !d->waitingForDistrictCountUpdate && CtlDropListGetCount(list) >= 2);
}

void DlgFillRegions(Dialog* d, int32_t territory) {
    const uint32_t list = DlgChild(d, UI_DISTRICT_DLG_CHILD_REGIONS);
    if (!list)
        return;
    FrameSendMessage(list, LIST_MSG_CLEAR, nullptr, nullptr);
    for (uint32_t region : REGION_ORDER) {
        // The shared region depends on the account's right to it; another region is usable once
        // one of its territories is. Region 3 covers territories 1, 3 and 4, and one allowed is
        // enough.
        bool usable = region == 5 && MayUseShared();
        for (int32_t t = 0; t <= 6 && !usable; ++t)
            usable = UiDistrictRegionOf(t) == region && MayUse(t);
        if (usable)
            CtlDropListAddItem(list, NameText(UiDistrictRegionName(region)).c_str(), region);
    }
    // If the territory's region is not offered, the first row is selected, so that the language
    // and instance lists have a region to work from.
    if (!CtlDropListSelectValue(list, UiDistrictRegionOf(territory)) && CtlDropListGetCount(list))
        FrameSendMessage(list, LIST_MSG_SELECT, (void*)(uintptr_t)0, nullptr);
}

// want: the language to select, or none to keep the list's current one.
void DlgFillLanguages(Dialog* d, const uint32_t* want) {
    const uint32_t list = DlgChild(d, UI_DISTRICT_DLG_CHILD_LANGUAGES);
    if (!list)
        return;
    // The old selection has to be read before the list is cleared.
    uint32_t previous = want ? *want : 0;
    const bool had = want || CtlDropListGetSelectedValue(list, &previous);
    FrameSendMessage(list, LIST_MSG_CLEAR, nullptr, nullptr);
    // Depends on the region list, which must be filled and selected before this runs.
    const uint32_t region = SelectedOr(DlgChild(d, UI_DISTRICT_DLG_CHILD_REGIONS), REGION_NONE);
    if (region == 5) {
        CtlDropListAddItem(list, NameText(STR_SHARED_LANGUAGE).c_str(), 0);
    } else {
        // The set drops languages that several territories share and puts them in ascending order.
        std::set<uint32_t> languages;
        for (int32_t t = 0; t <= 6; ++t) {
            if (UiDistrictRegionOf(t) != region || !MayUse(t))
                continue;
            // Territories 0 and 2 offer their languages as they are. The others have one fixed
            // shown language, so the 0 passed below has no effect.
            if (t == 0 || t == 2)
                for (uint32_t l : Offered(t))
                    languages.insert(l);
            else
                languages.insert(UiDistrictShownLanguage(t, 0));
        }
        for (uint32_t l : languages)
            CtlDropListAddItem(list, NameText(LangGetNameTextId((int)l)).c_str(), l);
    }
    if (!(had && CtlDropListSelectValue(list, previous)) && CtlDropListGetCount(list))
        FrameSendMessage(list, LIST_MSG_SELECT, (void*)(uintptr_t)0, nullptr);
    // The shared region has one language entry, so the list is hidden; DlgPlace then gives its
    // room to the region list.
    FrameShow(list, region != 5);
}

void DlgFillInstances(Dialog* d, const uint32_t* want) {
    const uint32_t list = DlgChild(d, UI_DISTRICT_DLG_CHILD_INSTANCES);
    if (!list)
        return;
    uint32_t previous = want ? *want : 0;
    const bool had = want || CtlDropListGetSelectedValue(list, &previous);
    FrameSendMessage(list, LIST_MSG_CLEAR, nullptr, nullptr);
    // Run this after the region and language lists are filled, since the count depends on the
    // territory and language read from them.
    const UiDistrict now = DlgRead(d);
    // Value 0 is any instance. It is added first and without a condition, so row 0 exists for the
    // fallback below.
    CtlDropListAddItem(list, NameText(STR_ANY).c_str(), 0);
    const uint32_t count =
        now.territory == TERRITORY_NONE ? 1 : UiDistrictListCount(d->mission, now.territory, now.language);
    for (uint32_t i = 1; i <= count; ++i)
        CtlDropListAddItem(
            list, Copy(TextMakeCodedParams(STR_INSTANCE, {TextParamNumber(PARAM_NUM1, i)})).c_str(), i);
    // A wanted instance beyond the count is kept: with a count of 2 and instance 9 wanted, 9
    // follows 2. One above 4095 cannot be held in an entry value, so it is logged and any instance
    // is selected.
    if (had && previous > count && previous != INSTANCE_NONE) {
        if (previous <= UI_DISTRICT_MAX_INSTANCE)
            CtlDropListAddItem(
                list, Copy(TextMakeCodedParams(STR_INSTANCE, {TextParamNumber(PARAM_NUM1, previous)})).c_str(),
                previous);
        else
            LogBigInstance("requested", previous);
    }
    if (!(had && CtlDropListSelectValue(list, previous)))
        FrameSendMessage(list, LIST_MSG_SELECT, (void*)(uintptr_t)0, nullptr);
}

void DlgNotify(Dialog* d, uint32_t id) {
    // Read anew from the lists, so refill the dependent lists before calling this.
    UiDistrict out = DlgRead(d);
    FrameNotifyParent(d->frameId, id, &out, nullptr);
}

void DlgCreate(Dialog* d) {
    const bool travel = FrameTestStyles(d->frameId, DIALOG_STYLE_TRAVEL) != 0;
    const uint32_t ok = FrameCreate(d->frameId, OK_STYLES, UI_DISTRICT_DLG_CHILD_OK, UiCtlBtnProc,
                                    (void*)TextMakeCoded(travel ? STR_TRAVEL : STR_OK), nullptr);
    // Both buttons are raised to at least 100 wide.
    FrameSetClassFlags(ok, UiCtlBtnProc, UI_BTN_FLAG_MIN_100, 0);
    const uint32_t cancel = FrameCreate(d->frameId, CANCEL_STYLES, UI_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc,
                                        (void*)TextMakeCoded(STR_CANCEL), nullptr);
    FrameSetClassFlags(cancel, UiCtlBtnProc, UI_BTN_FLAG_MIN_100, 0);
    for (int32_t code :
         {UI_DISTRICT_DLG_CHILD_INSTANCES, UI_DISTRICT_DLG_CHILD_LANGUAGES, UI_DISTRICT_DLG_CHILD_REGIONS}) {
        const uint32_t list = FrameCreate(d->frameId, LIST_STYLES, code, UiCtlDropListProc, nullptr, nullptr);
        // The instance list can hold thousands of entries, so it gets a fixed extent; the other
        // two stay short.
        if (code == UI_DISTRICT_DLG_CHILD_INSTANCES)
            CtlDropListSetListExtent(list, LIST_EXTENT);
    }
    // Brings in the counts message that ends waitingForDistrictCountUpdate.
    FrameSubscribe(d->frameId, UI_MSG_DISTRICT_COUNTS);
}

void DlgSetDistrict(Dialog* d, const UiDistrict& district) {
    d->mission = district.mission;
    // Regions, languages, instances: each fill reads the selections made by the one before, so the
    // order must stay.
    DlgFillRegions(d, district.territory);
    // The language list holds shown languages, so the stored one is converted first; for territory
    // 5 the row to select is 7.
    const uint32_t shown = UiDistrictShownLanguage(district.territory, district.language);
    DlgFillLanguages(d, &shown);
    DlgFillInstances(d, &district.instance);
    DlgUpdateEnable(d);
    // The new texts can have other widths, so the dialog is laid out again.
    FrameRequestResize(d->frameId);
}

void DlgReopenInstances(Dialog* d) {
    const uint32_t list = DlgChild(d, UI_DISTRICT_DLG_CHILD_INSTANCES);
    if (!list)
        return;
    FrameSendMessage(list, LIST_MSG_CLOSE, nullptr, nullptr);
    // Null keeps the instance the user had picked, if it can still be listed.
    DlgFillInstances(d, nullptr);
    // Enabled again before the list is opened, as the wait had disabled it.
    DlgUpdateEnable(d);
    d->reopening = true;
    FrameSendMessage(list, LIST_MSG_OPEN, nullptr, nullptr);
    d->reopening = false;
}

void DlgInstancesOpened(Dialog* d) {
    if (d->reopening || !UiDistrictCountsExists())
        return;
    // The instance list is disabled while counts are awaited, so it is not expected to open then.
    ASSERTMSG(!d->waitingForDistrictCountUpdate, "!m_waitingForDistrictCountUpdate");
    const int32_t territory = DlgTerritory(d);
    // Counts that are ready are shown at once; otherwise the list closes until the message for
    // this mission and territory arrives.
    if (UiDistrictCountsGetState(d->mission, territory) == 1) {
        DlgReopenInstances(d);
        return;
    }
    FrameSendMessage(DlgChild(d, UI_DISTRICT_DLG_CHILD_INSTANCES), LIST_MSG_CLOSE, nullptr, nullptr);
    UiDistrictCountsRequest(d->mission, territory);
    d->waitingForDistrictCountUpdate = true;
    DlgUpdateEnable(d);
}

void DlgChildNotify(Dialog* d, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case UI_DISTRICT_DLG_CHILD_OK:
            if (n->notifyId == BTN_NOTIFY_CLICK) {
                const UiDistrict out = DlgRead(d);
                // OK has to hand over a complete district. Until message 70 has set a mission and
                // the lists have selections, some parts still have their none values.
                ASSERTMSG(out.mission != MISSIONS_NONE, "MISSIONS != district.mission");
                ASSERTMSG(out.territory != TERRITORY_NONE, "TERRITORIES != district.territory");
                ASSERTMSG(out.language != LANGUAGE_NONE, "LANGUAGES != district.language");
                ASSERTMSG(out.instance != INSTANCE_NONE, "(unsigned)-1 != district.instance");
                // The parent's handler may destroy the dialog during the notification, which
                // deletes d. The id is copied beforehand, and d is not used afterwards.
                const uint32_t frameId = d->frameId;
                UiDistrict copy = out;
                FrameNotifyParent(frameId, DLG_NOTIFY_OK, &copy, nullptr);
                // Destroys the dialog just if the parent has not done so or begun to.
                if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                    FrameDestroy(frameId);
            }
            break;
        case UI_DISTRICT_DLG_CHILD_CANCEL:
            if (n->notifyId == BTN_NOTIFY_CLICK) {
                // As with OK, the id is kept because d may be gone after the notification.
                const uint32_t frameId = d->frameId;
                FrameNotifyParent(frameId, DLG_NOTIFY_CANCEL, nullptr, nullptr);
                if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                    FrameDestroy(frameId);
            }
            break;
        case UI_DISTRICT_DLG_CHILD_REGIONS:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // A new region changes which languages exist, and both change the instance count,
                // so the lists are refilled in that order. The parent is told last, when all three
                // agree.
                DlgFillLanguages(d, nullptr);
                DlgFillInstances(d, nullptr);
                DlgUpdateEnable(d);
                FrameRequestResize(d->frameId);
                DlgNotify(d, DLG_NOTIFY_CHANGED);
            }
            break;
        case UI_DISTRICT_DLG_CHILD_LANGUAGES:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // The regions do not depend on the language, so just the instances are refilled.
                DlgFillInstances(d, nullptr);
                DlgUpdateEnable(d);
                DlgNotify(d, DLG_NOTIFY_CHANGED);
            }
            break;
        case UI_DISTRICT_DLG_CHILD_INSTANCES:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                DlgNotify(d, DLG_NOTIFY_CHANGED);
            else if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                DlgInstancesOpened(d);
            break;
        default:
            break;
    }
}

FrameVec2 Fit(uint32_t frameId, FrameVec2 room) {
    // A missing child takes no room, so the layout code need not test for it.
    return frameId ? FrameCalcFitDims(frameId, room) : FrameVec2{0, 0};
}

// The lists' kept widths grow to the widest fit width seen.
void DlgKeep(Dialog* d, FrameVec2 room) {
    const int32_t codes[3] = {UI_DISTRICT_DLG_CHILD_INSTANCES, UI_DISTRICT_DLG_CHILD_LANGUAGES,
                              UI_DISTRICT_DLG_CHILD_REGIONS};
    // The index must match the order of kept. Example: a kept width of 120 stays 120 when shorter
    // texts fit in 90, so the lists do not shrink as their contents change.
    for (int i = 0; i < 3; ++i)
        d->kept[i] = std::max(d->kept[i], Fit(DlgChild(d, codes[i]), room).x);
}

void DlgMeasure(Dialog* d, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const FrameVec2 room = calc->maxDims;
    DlgKeep(d, room);
    const FrameVec2 ok = Fit(DlgChild(d, UI_DISTRICT_DLG_CHILD_OK), room);
    const FrameVec2 cancel = Fit(DlgChild(d, UI_DISTRICT_DLG_CHILD_CANCEL), room);
    float listHeight = 0;
    for (int32_t code :
         {UI_DISTRICT_DLG_CHILD_INSTANCES, UI_DISTRICT_DLG_CHILD_LANGUAGES, UI_DISTRICT_DLG_CHILD_REGIONS})
        listHeight = std::max(listHeight, Fit(DlgChild(d, code), room).y);
    // The lists stand side by side above the buttons, and the wider row sets the width: kept
    // widths of 80, 60 and 90 make 230, against 200 for two buttons of 100. A hidden language list
    // still counts, which keeps the width steady between regions.
    const float width = std::max(d->kept[0] + d->kept[1] + d->kept[2], ok.x + cancel.x);
    *calc->answer = FrameVec2{width, listHeight + std::max(ok.y, cancel.y)};
}

void DlgPlace(Dialog* d, const FrameMsgSize* size) {
    const FrameVec2 room = {size->width, size->height};
    // Updates the kept widths for this size too, in case the dialog is placed without being
    // measured again.
    DlgKeep(d, room);
    const uint32_t okFrame = DlgChild(d, UI_DISTRICT_DLG_CHILD_OK);
    const uint32_t cancelFrame = DlgChild(d, UI_DISTRICT_DLG_CHILD_CANCEL);
    const FrameVec2 ok = Fit(okFrame, room), cancel = Fit(cancelFrame, room);
    if (cancelFrame)
        FrameMove(cancelFrame, FrameVec2{size->width - cancel.x, 0}, cancel);
    if (okFrame)
        FrameMove(okFrame, FrameVec2{size->width - cancel.x - ok.x, 0}, ok);
    const float buttons = std::max(ok.y, cancel.y);
    // The left edge of what has been placed so far; the lists are set from right to left.
    float right = size->width;
    const uint32_t instances = DlgChild(d, UI_DISTRICT_DLG_CHILD_INSTANCES);
    const uint32_t languages = DlgChild(d, UI_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t regions = DlgChild(d, UI_DISTRICT_DLG_CHILD_REGIONS);
    if (instances) {
        const FrameVec2 fit = Fit(instances, room);
        const float w = std::max(d->kept[0], fit.x);
        right -= w;
        // The list goes at the height less its own, but not lower than the top of the buttons.
        // With buttons 25 high and a list 20 high, a height of 60 gives 40, while a height of 40
        // gives 25 instead of 20.
        FrameMove(instances, FrameVec2{right, std::max(buttons, size->height - fit.y)}, FrameVec2{w, fit.y});
    }
    // A hidden list is skipped and right does not move, so the region list becomes wider.
    if (languages && FrameIsShown(languages)) {
        const FrameVec2 fit = Fit(languages, room);
        const float w = std::max(d->kept[1], fit.x);
        right -= w;
        FrameMove(languages, FrameVec2{right, std::max(buttons, size->height - fit.y)}, FrameVec2{w, fit.y});
    }
    if (regions) {
        const FrameVec2 fit = Fit(regions, room);
        // Takes the width that is left, and 0 when the other lists already need more than there
        // is.
        FrameMove(regions, FrameVec2{0, std::max(buttons, size->height - fit.y)},
                  FrameVec2{std::max(0.0f, right), fit.y});
    }
}

} // namespace

// ---- the rules ----

uint32_t UiDistrictEntryValue(int32_t territory, int32_t language, uint32_t kind, uint32_t instance) {
    // From the top: 8 bits of territory, 8 of language, 4 of kind and 12 of instance. Territory 2,
    // language 5, kind 1 and instance 7 give 0x02051007. The uint8_t casts keep a negative number
    // within its byte, so that it does not spill into the other fields.
    return ((uint32_t)(uint8_t)territory << 24) | ((uint32_t)(uint8_t)language << 16) | ((kind & 0xF) << 12) |
           (instance & UI_DISTRICT_MAX_INSTANCE);
}

UiDistrictEntry UiDistrictEntryDecode(uint32_t value) {
    // The int8_t casts restore the sign: a byte 0xFE comes back as -2, as it was before packing.
    return {(int32_t)(int8_t)(value >> 24), (int32_t)(int8_t)(value >> 16), (value >> 12) & 0xF,
            value & UI_DISTRICT_MAX_INSTANCE};
}

uint32_t UiDistrictRegionOf(int32_t territory) {
    switch (territory) {
        case 0:
            return 0;
        case 6:
            return 1;
        case 5:
            return 2;
        // Three territories share region 3, so the way back in UiDistrictTerritoryOf needs the
        // language too.
        case 1:
        case 3:
        case 4:
            return 3;
        case 2:
            return 4;
        case GAMELIB_TERRITORY_ANY:
            return 5;
        default:
            return REGION_NONE;
    }
}

uint32_t UiDistrictRegionName(uint32_t region) {
    // Regions 1, 2 and 3 share one name text; the language in the district name tells them apart.
    // The 0 for other regions is turned into an empty text by NameText.
    static constexpr uint32_t names[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
    return region < UI_DISTRICT_REGIONS ? names[region] : 0;
}

int32_t UiDistrictTerritoryOf(uint32_t region, uint32_t language) {
    switch (region) {
        case 0:
            return 0;
        case 1:
            return 6;
        case 2:
            return 5;
        case 3:
            // Languages 1, 6 and 8 are those UiDistrictShownLanguage gives for territories 1, 3
            // and 4. Change the two functions together, or a district would not survive the trip
            // through the dialog's lists.
            return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : TERRITORY_NONE;
        case 4:
            return 2;
        case 5:
            return GAMELIB_TERRITORY_ANY;
        default:
            return TERRITORY_NONE;
    }
}

// Territories with a single shown language ignore the one given; the others show it unchanged.
uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t language) {
    switch (territory) {
        case 1:
            return 1;
        case 3:
            return 6;
        case 4:
            return 8;
        case 5:
        case 6:
            return 7;
        default:
            return language;
    }
}

uint32_t UiDistrictListCount(uint32_t mission, int32_t territory, uint32_t language) {
    // The result is between 1 and 4095 in each case, so a list has at least instance 1 even when
    // nothing is known about the district.
    if (!UiDistrictCountsExists() || !UiDistrictCountsFind(mission, territory))
        return 1;
    // Tested before the language is used to look up a count, as it must be below
    // UI_DISTRICT_COUNT_LANGUAGES there.
    if (language >= UI_DISTRICT_COUNT_LANGUAGES) {
        LogMsgAnsi(LOG_ERROR, "Ui: district language %u of mission %u has no count; one instance listed", language,
                   mission);
        return 1;
    }
    const uint32_t count = UiDistrictCountsGet(mission, territory, language);
    if (count == 0)
        return 1;
    // A count of 5000 lists 4095 instances, the most an entry value can number.
    if (count > UI_DISTRICT_MAX_INSTANCE) {
        LogMsgAnsi(LOG_ERROR, "Ui: district count %u of mission %u is beyond %u; %u instances listed", count, mission,
                   UI_DISTRICT_MAX_INSTANCE, UI_DISTRICT_MAX_INSTANCE);
        return UI_DISTRICT_MAX_INSTANCE;
    }
    return count;
}

// Changes the instance to 0, meaning any, when the counts say the language has no instance there;
// otherwise it stays as chosen.
uint32_t UiDistrictHandedInstance(const UiDistrict& d) {
    if (!UiDistrictCountsExists())
        return d.instance;
    const uint32_t state = UiDistrictCountsGetState(d.mission, d.territory);
    // The counts are consulted in states 1 and 2; in other states a 0 would not show that there
    // are no instances.
    if (state != 1 && state != 2)
        return d.instance;
    if (d.language >= UI_DISTRICT_COUNT_LANGUAGES) {
        LogMsgAnsi(LOG_ERROR, "Ui: district language %u of mission %u has no count", d.language, d.mission);
        return d.instance;
    }
    return UiDistrictCountsGet(d.mission, d.territory, d.language) == 0 ? 0 : d.instance;
}

// ---- the selector ----

uint32_t UiDistrictGetWaitBits(uint32_t frameId) {
    // Asked through a message that UiCtlDistrictProc answers; without an answer the bits stay 0.
    uint32_t bits = 0;
    FrameSendMessage(frameId, 0x7FFF0101, nullptr, &bits);
    return bits;
}

UiDistrict UiDistrictGetCurrent(uint32_t frameId) {
    // The handler writes both districts, current first and selected second, so the buffer needs
    // room for two even when one is wanted.
    UiDistrict d[2] = {UI_DISTRICT_NONE, UI_DISTRICT_NONE};
    FrameSendMessage(frameId, 0x7FFF0102, nullptr, d);
    return d[0];
}

UiDistrict UiDistrictGetSelected(uint32_t frameId) {
    UiDistrict d[2] = {UI_DISTRICT_NONE, UI_DISTRICT_NONE};
    FrameSendMessage(frameId, 0x7FFF0102, nullptr, d);
    return d[1];
}

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    Selector* s = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // A slot already filled means the state exists, so a repeated create does not allocate
            // over it.
            if (!hdr->param || *hdr->param)
                break;
            s = new Selector();
            // The state is in the slot before the list is made, so a notification sent during the
            // list's creation finds it.
            s->frameId = frameId;
            *hdr->param = s;
            const uint32_t list =
                FrameCreate(frameId, LIST_STYLES, UI_DISTRICT_CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
            CtlDropListSetListExtent(list, LIST_EXTENT);
            for (uint32_t id : {(uint32_t)UI_MSG_PARTY_STATUS, (uint32_t)UI_MSG_TRAVEL_CANCELLED,
                                (uint32_t)UI_MSG_PARTY_READY, UI_MSG_DISTRICT_COUNTS})
                FrameSubscribe(frameId, id);
            UpdateEnable(s);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is emptied before the delete, so messages that arrive during the rest of
            // the teardown find no state.
            if (s) {
                *hdr->param = nullptr;
                delete s;
            }
            break;
        case FRAME_MSG_ENABLE:
            if (s)
                UpdateEnable(s);
            break;
        case FRAME_MSG_NOTIFY:
            if (s && msg) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                ChildNotify(s, n);
            }
            break;
        case FRAME_MSG_SIZE:
            if (s && msg)
                Place(s, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (s && msg) {
                const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
                if (calc->answer) {
                    const uint32_t list = List(s);
                    *calc->answer = list ? FrameCalcFitDims(list, calc->maxDims) : FrameVec2{0, 0};
                    return 0;
                }
            }
            break;
        case MSG_DISTRICT:
            if (s && msg)
                SetCurrent(s, *(const UiDistrict*)msg);
            return 0;
        case UI_MSG_PARTY_STATUS:
        case UI_MSG_TRAVEL_CANCELLED:
            if (s)
                TravelEnded(s);
            return 0;
        case UI_MSG_PARTY_READY:
            // A first word other than 0 leaves the wait as it is.
            if (s && msg && *(const uint32_t*)msg == 0)
                TravelEnded(s);
            return 0;
        case UI_MSG_DISTRICT_COUNTS:
            if (s && msg) {
                const uint32_t* w = (const uint32_t*)msg;
                // Counts for another mission or territory, or ones nobody waits for, are ignored;
                // otherwise the list would pop open without a click.
                if (w[0] == s->current.mission && (int32_t)w[1] == s->current.territory &&
                    (s->wait & (1u << UI_DISTRICT_WAIT_COUNTS))) {
                    // Cleared first, so that the list is enabled when it is opened.
                    SetWait(s, UI_DISTRICT_WAIT_COUNTS, false);
                    Reopen(s);
                }
            }
            return 0;
        // Queries behind the UiDistrictGet functions; they write copies and leave the state
        // unchanged.
        case 0x7FFF0101:
            if (s && result)
                *(uint32_t*)result = s->wait;
            return 0;
        case 0x7FFF0102:
            if (s && result) {
                ((UiDistrict*)result)[0] = s->current;
                ((UiDistrict*)result)[1] = s->selected;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlDistrictDialogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame test, as a class query may come without a frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlDlgProc;
        if (query->baseFlags)
            *query->baseFlags = 0;
        // Added to the styles the frame was made with, among them the travel style that DlgCreate
        // reads.
        if (query->styles)
            *query->styles |= DIALOG_ADDED_STYLES;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    Dialog* d = GetDialog(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param || *hdr->param)
                break;
            d = new Dialog();
            d->frameId = frameId;
            *hdr->param = d;
            DlgCreate(d);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is emptied before the delete, as in the selector. After OK or Cancel this
            // can run inside the parent's notification, which is why DlgChildNotify keeps the
            // frame id.
            if (d) {
                *hdr->param = nullptr;
                delete d;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (d && msg)
                DlgChildNotify(d, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            if (d && msg)
                DlgPlace(d, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (d && msg && ((const FrameMsgCalcSize*)msg)->answer) {
                DlgMeasure(d, (const FrameMsgCalcSize*)msg);
                return 0;
            }
            break;
        case MSG_DISTRICT:
            if (d && msg)
                DlgSetDistrict(d, *(const UiDistrict*)msg);
            return 0;
        case UI_MSG_DISTRICT_COUNTS:
            if (d && msg && d->waitingForDistrictCountUpdate) {
                const uint32_t* w = (const uint32_t*)msg;
                // The territory is read from the lists now, so a reply to a request for a district
                // no longer shown is ignored.
                if (w[0] == d->mission && (int32_t)w[1] == DlgTerritory(d)) {
                    // Cleared before the reopening, because DlgUpdateEnable keeps the lists
                    // disabled while it is set.
                    d->waitingForDistrictCountUpdate = false;
                    DlgReopenInstances(d);
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
